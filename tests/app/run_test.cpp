// The install and update run from the first click to its last line, against
// the test server on 127.0.0.1 with archives built here, and the links page.
#include "tests/app/app_fixture.h"
#include "tests/platform/temp_folder.h"
#include "tests/zip/zip_test_support.h"
#include "tools/httpd/http_server.h"

#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/win/shell.h"

#include <algorithm>
#include <deque>
#include <filesystem>

namespace {

using httpd::Reply;
using imu_test::read_whole_file;
using imu_test::TempFolder;
using Lines = std::vector<std::string>;

// Every line the run appends to the log, in order, with "<clear>" where the
// log was emptied: the memo is watched through its window procedure.
class LogRecorder {
public:
    explicit LogRecorder(HWND memo) : memo_(memo)
    {
        instance_ = this;
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(memo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LogRecorder::proc)));
    }
    ~LogRecorder()
    {
        SetWindowLongPtrA(memo_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        instance_ = nullptr;
    }
    Lines lines;
    // Runs as each line is appended, before the memo shows it.
    std::function<void(const std::string&)> on_line;

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        LogRecorder& self = *instance_;
        if (message == EM_SETSEL)
            self.selection_start_ = static_cast<long long>(wparam);
        // A line replaced in place (the folder line) is not an appended one.
        if (message == EM_REPLACESEL && self.selection_start_ == GetWindowTextLengthA(window)) {
            std::string text = reinterpret_cast<const char*>(lparam);
            if (text.starts_with("\r\n"))
                text.erase(0, 2);
            if (text.ends_with("\r\n"))
                text.erase(text.size() - 2);
            self.lines.push_back(text);
            if (self.on_line)
                self.on_line(text);
        } else if (message == WM_SETTEXT && *reinterpret_cast<const char*>(lparam) == '\0') {
            self.lines.push_back("<clear>");
        }
        return CallWindowProcA(self.previous_, window, message, wparam, lparam);
    }
    static inline LogRecorder* instance_ = nullptr;
    HWND memo_;
    WNDPROC previous_;
    long long selection_start_ = 0;
};

// Acts for the user while the run waits. A step acts on every tick while its
// condition holds (a press before the wait began would not count), and the
// next step takes over once it no longer holds. Each step, and the run's end
// after the last, has the deadline of a wait.
class Script {
public:
    struct Step {
        std::string what;  // what the step waits for
        std::function<bool()> condition;
        std::function<void()> action;
    };
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps)), deadline_(Waiting())
    {
        timer_.OnTimer = [this](Object&) {
            if (next_ >= steps_.size())
                return;
            if (steps_[next_].condition()) {
                if (!acted_)
                    deadline_.restart(steps_[next_].what + " to be done with after its action");
                steps_[next_].action();
                acted_ = true;
            } else if (acted_) {
                ++next_;
                acted_ = false;
                deadline_.restart(Waiting());
            }
        };
        timer_.set_interval(50);
        timer_.set_enabled(true);
    }

private:
    [[nodiscard]] std::string Waiting() const
    {
        if (next_ < steps_.size())
            return steps_[next_].what + " (step " + std::to_string(next_ + 1) + " of " + std::to_string(steps_.size()) +
                ")";
        return steps_.empty() ? "the run to end" : "the run to end after its last step";
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool acted_ = false;
    Deadline deadline_;
    platform::win::Timer timer_;
};

std::string Zip(const std::vector<ziptest::TestEntry>& entries) { return ziptest::build_zip(entries); }

std::string Sha256(const std::string& bytes)
{
    platform::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hex_digest();
}

// The headers by which a file is known as a Windows program, then `tag`.
std::string Program(const std::string& tag)
{
    std::string headers(0x40 + 24 + 0xE0, '\0');
    headers.replace(0, 2, "MZ");
    headers[0x3C] = 0x40;
    headers.replace(0x40, 4, std::string("PE\0\0", 4));
    headers[0x40 + 20] = static_cast<char>(0xE0);  // the optional header's size
    return headers + tag;
}

class Run : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        platform::win::set_message_box_hook(
            [this](const std::string& text, const std::string& caption, unsigned flags) {
                messages.push_back({text, caption, flags});
                if (answers.empty())
                    return IDOK;
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            });
        platform::win::set_shell_open_hook([this](const std::string& path) { opened.push_back(path); });
        SetTermsAcknowledged(1);
        std::filesystem::create_directory(temp.file("app"));
        Restart();
        server.require_basic_auth("kwmharbor", "turnips");
        server.set_reply("/", Reply::text(200, "<html>ARVELON downloads</html>"));
        server.set_reply(
            "/arvelon/arvelon.zip",
            Reply::text(
                200,
                Zip({ziptest::deflated("arvelon.exe", "new decoder"), ziptest::stored("1_release.txt", "Release 2\r\n"),
                     ziptest::deflated("2_changes.txt", "Changes\n"), ziptest::stored("readme.txt", "read me"),
                     ziptest::stored("arvelon_adsb.dll", "plug-in 1"),
                     ziptest::deflated("arvelon_mlat.dll", "plug-in 2"),
                     ziptest::stored("terms_of_use.pdf", "%PDF-1.4"), ziptest::stored("msvcr100.dll", "runtime")})));
        drivers_zip = Zip({ziptest::stored("rtl-sdr-release/x32/rtlsdr.dll", "rtlsdr"),
                           ziptest::deflated("rtl-sdr-release/x32/libusb-1.0.dll", "libusb")});
        server.set_reply("/manuals/RelWithDebInfo.zip", Reply::text(200, drivers_zip));
        server.set_reply("/arvelon/zadig-2.4.exe", Reply::text(200, Program("zadig 2.4")));
        server.set_reply("/arvelon/zadig_xp-2.2.exe", Reply::text(200, Program("zadig xp")));
    }

    // A new program life in the same process, installing from our server.
    void Restart()
    {
        Form3.reset();
        Form2.reset();
        Form1.reset();
        platform::win::application().reset_terminated();
        CloseRequested = false;
        messages.clear();
        opened.clear();
        Start();
        ApplicationFolder = temp.file("app") + "\\";
        Form1->DownloadServer = server.url("");
        Form1->ManualsServer = server.url("");
        Form1->ZadigSha256.clear();
        Form1->ZadigXpSha256.clear();
        Form1->DriversSha256.clear();
    }

    void TearDown() override
    {
        platform::win::set_shell_open_hook({});
        platform::win::set_shell_move_hook({});
        AppTest::TearDown();
    }

    static void SetRemembered(const std::string& folder)
    {
        auto key = platform::win::RegistryKey::open_current_user(RegistryKeyPath);
        key->write_string("imudir", folder);
    }
    static std::string Remembered()
    {
        return platform::win::RegistryKey::open_current_user(RegistryKeyPath)->read_string("imudir");
    }

    // The first line of each request the server received.
    Lines RequestLines() const
    {
        Lines lines;
        for (const std::string& request : server.requests()) lines.push_back(request.substr(0, request.find("\r\n")));
        return lines;
    }

    // Clicks a start button and runs the run to its end, the script acting
    // for the user during its waits.
    void RunWith(platform::win::SpeedButton& button, std::vector<Script::Step> steps,
                 std::function<void(const std::string&)> on_line = {})
    {
        Script script(std::move(steps));
        LogRecorder recorder(Form1->Memo1.handle());
        recorder.on_line = std::move(on_line);
        ClickControl(button);
        log = recorder.lines;
    }

    static Script::Step ConfirmVersion(int index = -1)
    {
        return {"the \"Confirm Windows version\" button", [] { return Form1->speedbutton3.visible(); },
                [index] {
                    if (index >= 0)
                        Form1->ComboBox1.set_item_index(index);
                    Form1->speedbutton3.click();
                }};
    }
    static Script::Step ConfirmFolder(const std::string& choose = {})
    {
        return {"the folder step's OK button", [] { return Form1->Button3.visible(); },
                [choose] {
                    if (!choose.empty())
                        Form1->stvw1.set_root(choose);
                    Form1->Button3.click();
                }};
    }
    static Script::Step PressYes()
    {
        return {"the YES button", [] { return Form1->Button1.visible(); }, [] { Form1->Button1.click(); }};
    }
    static Script::Step CloseWhen(std::string what, std::function<bool()> condition)
    {
        return {std::move(what), std::move(condition), [] {
                    if (!CloseRequested)
                        Form1->close();
                }};
    }
    // A run that must stop before the driver guide is closed there if it
    // does not, instead of waiting for YES for ever.
    static Script::Step NoGuide()
    {
        return CloseWhen("the guide's first YES button", [] { return Form1->Button1.visible(); });
    }

    TempFolder temp;
    httpd::HttpServer server;
    std::string drivers_zip;
    std::deque<int> answers;
    Lines opened;
    Lines log;
};

Lines Downloaded(const std::string& url) { return {"Downloading.....: " + url, "Download completed.", ""}; }
Lines Unzipped(const std::string& archive, const std::string& folder)
{
    return {"Unzipping: " + archive, "Unzip completed: " + folder, ""};
}
Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(Run, NewInstallFromTheFirstClickToTheReleaseNotes)
{
    // Letters beyond ASCII, in the ANSI code page 1252.
    const std::string target = temp.file("") + "ARVELON Jos\xE9 \xFC\xDF";
    ASSERT_TRUE(platform::create_directory(target));
    const std::string T = target + "\\";
    std::vector<Script::Step> steps{ConfirmVersion(), ConfirmFolder(target)};
    for (int step = 1; step <= 7; ++step) steps.push_back(PressYes());
    // Pinned files that match pass; the pin of the other driver tool variant
    // is not the one that counts.
    Form1->ZadigSha256 = Sha256(Program("zadig 2.4"));
    Form1->DriversSha256 = Sha256(drivers_zip);
    Form1->ZadigXpSha256 = Sha256(Program("zadig xp"));
    server.set_reply("/arvelon/zadig_xp-2.2.exe", Reply::text(200, Program("zadig xq")));
    RunWith(Form1->SpeedButton1, std::move(steps));

    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(platform::win::application().terminated());
    // The folder line shows what the tree had selected before the run set
    // its root; the browser's tests follow it from there.
    ASSERT_GT(log.size(), 8u);
    EXPECT_EQ(log,
              Join({{"Starting installation run...", "", "Please confirm your Windows version from the listbox now.",
                     "", "<clear>", "",
                     "Please confirm/select the installation target folder now. You can create a new folder with "
                     "a right click popup menu.",
                     "", log[8], "<clear>", "", "Thank you. We will continue downloading the required files ...",
                     "The target folder is: " + T, ""},
                    Downloaded(server.url("/arvelon/arvelon.zip")),
                    Unzipped(T + "tmp\\arvelon.zip", T + "tmp"),
                    Downloaded(server.url("/manuals/RelWithDebInfo.zip")),
                    Unzipped(T + "tmp\\rtlsdr.zip", T + "tmp"),
                    Downloaded(server.url("/arvelon/zadig-2.4.exe")),
                    {"Moving files...", "", "msvcr100.dll", "rtlsdr.dll", "libusb-1.0.dll", "terms_of_use.pdf",
                     "zadig.exe", "arvelon.exe", "txt files", "plug-in files", "1_release.txt", "2_changes.txt",
                     "Executing zadig.exe...", "", "Install completed.", "", "<clear>"}}));

    EXPECT_EQ(RequestLines(),
              (Lines{"GET / HTTP/1.1", "GET /arvelon/arvelon.zip HTTP/1.1", "GET /manuals/RelWithDebInfo.zip HTTP/1.1",
                     "GET /arvelon/zadig-2.4.exe HTTP/1.1"}));
    for (const std::string& request : server.requests())
        EXPECT_NE(request.find("\r\nAuthorization: Basic a3dtaGFyYm9yOnR1cm5pcHM=\r\n"), std::string::npos);

    for (const auto& [name, content] :
         std::vector<std::pair<std::string, std::string>>{{"arvelon.exe", "new decoder"},
                                                          {"msvcr100.dll", "runtime"},
                                                          {"rtlsdr.dll", "rtlsdr"},
                                                          {"libusb-1.0.dll", "libusb"},
                                                          {"terms_of_use.pdf", "%PDF-1.4"},
                                                          {"zadig.exe", Program("zadig 2.4")},
                                                          {"1_release.txt", "Release 2\r\n"},
                                                          {"readme.txt", "read me"},
                                                          {"arvelon_mlat.dll", "plug-in 2"}})
        EXPECT_EQ(read_whole_file(T + name), content) << name;
    // The work folder keeps the archives and what was not moved.
    EXPECT_TRUE(platform::file_exists(T + "tmp\\arvelon.zip"));
    EXPECT_TRUE(platform::file_exists(T + "tmp\\rtlsdr.zip"));
    EXPECT_TRUE(platform::directory_exists(T + "tmp\\rtl-sdr-release\\x32"));
    EXPECT_FALSE(platform::file_exists(T + "tmp\\arvelon.exe"));

    EXPECT_EQ(Remembered(), target);
    // The driver tool first; the decoder once the guide is through.
    EXPECT_EQ(opened, (Lines{T + "zadig.exe", T + "arvelon.exe"}));
    EXPECT_EQ(Form1->Memo2.lines().at(0), "You may close ZADIG now.");
    EXPECT_EQ(Form1->memo4.lines(), (Lines{"Release 2", "", "Changes", ""}));
    EXPECT_EQ(Form1->PageControl1.active_page_index(), 2);
    EXPECT_FALSE(Form1->SpeedButton1.visible());
    EXPECT_FALSE(Form1->ProgressBar1.visible());
    EXPECT_FALSE(Form1->stvw1.visible());
}

TEST_F(Run, UpdateReplacesTheDecoderInTheRememberedFolder)
{
    const std::string target = temp.file("installed");
    std::filesystem::create_directory(target);
    temp.write("installed\\arvelon.exe", "old decoder, longer than the new one");
    temp.write("installed\\1_release.txt", "Release 1");
    temp.write("installed\\rtlsdr.dll", "old rtlsdr");
    // What this run does not write stays in the work folder: a plug-in the
    // new release dropped, and the user's own notes.
    std::filesystem::create_directory(target + "\\tmp");
    temp.write("installed\\tmp\\arvelon_dropped.dll", "old plug-in");
    temp.write("installed\\tmp\\mine.txt", "the user's");
    SetRemembered(target);
    const std::string T = target + "\\";
    RunWith(Form1->SpeedButton2, {ConfirmFolder()});

    EXPECT_TRUE(messages.empty());
    ASSERT_GT(log.size(), 6u);
    EXPECT_EQ(log,
              Join({{"Starting update/maintenance run...", "", "<clear>", "",
                     "Please confirm/select the installation target folder now. You can create a new folder with "
                     "a right click popup menu.",
                     "", log[6], "<clear>", "", "Thank you. We will continue downloading the required files ...",
                     "The target folder is: " + T, ""},
                    Downloaded(server.url("/arvelon/arvelon.zip")),
                    Unzipped(T + "tmp\\arvelon.zip", T + "tmp"),
                    {"arvelon.exe", "txt files", "plug-in files", "1_release.txt", "2_changes.txt", "Update completed.",
                     "", "<clear>", "Update completed."}}));
    EXPECT_EQ(RequestLines(), (Lines{"GET / HTTP/1.1", "GET /arvelon/arvelon.zip HTTP/1.1"}));
    EXPECT_EQ(read_whole_file(T + "arvelon.exe"), "new decoder");
    EXPECT_EQ(read_whole_file(T + "1_release.txt"), "Release 2\r\n");
    EXPECT_EQ(read_whole_file(T + "rtlsdr.dll"), "old rtlsdr");
    // Only the archive's own files are placed by an update.
    EXPECT_FALSE(platform::file_exists(T + "msvcr100.dll"));
    EXPECT_TRUE(platform::file_exists(T + "tmp\\msvcr100.dll"));
    for (const char* name : {"arvelon_dropped.dll", "mine.txt"}) {
        EXPECT_FALSE(platform::file_exists(T + name)) << name;
        EXPECT_TRUE(platform::file_exists(T + "tmp\\" + name)) << name;
    }
    EXPECT_EQ(Remembered(), target);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(Form1->Memo1.lines(), Lines{"Update completed."});
    EXPECT_EQ(Form1->PageControl1.active_page_index(), 2);
    EXPECT_TRUE(Form1->ProgressBar1.visible());
}

TEST_F(Run, MaskMovesLogTheirLinesAlsoWithNothingToMove)
{
    const std::string target = temp.file("installed");
    std::filesystem::create_directory(target);
    temp.write("installed\\arvelon.exe", "old decoder");
    SetRemembered(target);
    server.set_reply("/arvelon/arvelon.zip", Reply::text(200, Zip({ziptest::stored("arvelon.exe", "decoder only")})));
    RunWith(Form1->SpeedButton2, {ConfirmFolder()});
    EXPECT_TRUE(messages.empty());
    const Lines tail(log.end() - 7, log.end());
    EXPECT_EQ(
        tail,
        (Lines{"arvelon.exe", "txt files", "plug-in files", "Update completed.", "", "<clear>", "Update completed."}));
    EXPECT_EQ(read_whole_file(target + "\\arvelon.exe"), "decoder only");
}

TEST_F(Run, SingleMovesLogAfterTheMoveOnlyWhatWasThereAndBeforeItAlways)
{
    // No runtime and no terms in the decoder's archive; the driver libraries,
    // which a new installation cannot do without, are there.
    const std::string target = temp.file("ARVELON");
    std::filesystem::create_directory(target);
    server.set_reply("/arvelon/arvelon.zip", Reply::text(200, Zip({ziptest::stored("arvelon.exe", "decoder only")})));
    RunWith(Form1->SpeedButton1,
            {ConfirmVersion(), ConfirmFolder(target),
             CloseWhen("the guide's first YES button", [] { return Form1->Button1.visible(); })});
    EXPECT_TRUE(messages.empty());
    const auto moving = std::find(log.begin(), log.end(), "Moving files...");
    ASSERT_GE(std::distance(moving, log.end()), 10);
    EXPECT_EQ(Lines(moving, moving + 10),
              (Lines{"Moving files...", "", "rtlsdr.dll", "libusb-1.0.dll", "terms_of_use.pdf", "zadig.exe",
                     "arvelon.exe", "txt files", "plug-in files", "Executing zadig.exe..."}));
    EXPECT_FALSE(platform::file_exists(target + "\\terms_of_use.pdf"));
    EXPECT_EQ(read_whole_file(target + "\\zadig.exe"), Program("zadig 2.4"));
}

TEST_F(Run, ProbeAndUpdateQuestionEndTheProgram)
{
    // A 200 reply with nothing in it is no download server.
    server.set_reply("/", Reply::text(200, ""));
    RunWith(Form1->SpeedButton2, {});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Aborting: an internet connection must be present, but was not found.");
    EXPECT_EQ(messages[0].caption, "ARVELON IMU");
    EXPECT_EQ(messages[0].flags, unsigned(MB_ICONERROR | MB_OK));
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_TRUE(Form1->SpeedButton1.enabled());

    // Update into a folder without the decoder, answered No.
    platform::win::application().reset_terminated();
    messages.clear();
    server.set_reply("/", Reply::text(200, "up"));
    answers = {IDNO};
    RunWith(Form1->SpeedButton2, {ConfirmFolder()});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Warning for update: your ARVELON.EXE file was NOT FOUND in your installation "
              "folder. Continue?");
    EXPECT_EQ(messages[0].flags, unsigned(MB_ICONWARNING | MB_YESNO));
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_EQ(RequestLines(), (Lines{"GET / HTTP/1.1", "GET / HTTP/1.1"}));
    // A first run that confirms the program's own folder remembers nothing.
    EXPECT_FALSE(regtest::CurrentUserValueExists(RegistryKeyPath, "imudir"));
}

TEST_F(Run, UnusableRememberedFoldersFallBackToTheProgramFolder)
{
    for (const std::string& remembered : {temp.file("gone"), std::string("\\\\?\\") + temp.file("app")}) {
        SetRemembered(remembered);
        RunWith(Form1->SpeedButton2,
                {CloseWhen("the folder step's OK button", [] { return Form1->Button3.visible(); })});
        EXPECT_EQ(Form1->stvw1.root_path(), ApplicationFolder) << remembered;
        Restart();
    }
    // A value of another type counts as none.
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, RegistryKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const DWORD number = 7;
    RegSetValueExA(key, "imudir", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    RegCloseKey(key);
    RunWith(Form1->SpeedButton2, {CloseWhen("the folder step's OK button", [] { return Form1->Button3.visible(); })});
    EXPECT_EQ(Form1->stvw1.root_path(), ApplicationFolder);
    EXPECT_TRUE(messages.empty());

    // A program folder that the code page cannot name: the step starts at the computer.
    Restart();
    platform::win::application().set_exe_path_override(L"C:\\\u0141\u00f3d\u017a\\arvelon-imu.exe");
    Form1->FormCreate(*Form1);
    platform::win::application().set_exe_path_override({});
    RunWith(Form1->SpeedButton2, {CloseWhen("the folder step's OK button", [] { return Form1->Button3.visible(); })});
    EXPECT_EQ(Form1->stvw1.root(), platform::win::ShellTreeView::Root::computer);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Run, ClosingTheWindowDuringAWaitEndsTheRun)
{
    // A click on the other start button while the probe takes its second is
    // refused: one run, one probe.
    Reply slow = Reply::text(200, "<html>ARVELON downloads</html>");
    slow.fault = httpd::Fault::trickle;
    slow.trickle_bytes = 3;
    slow.trickle_delay = std::chrono::milliseconds(100);
    server.set_reply("/", slow);
    bool clicked_again = false;
    Later again(300, [&] {
        ClickControl(Form1->SpeedButton2);
        clicked_again = true;
    });
    // A second run would wait at its folder step.
    RunWith(Form1->SpeedButton1, {CloseWhen("the version or folder step of a second run", [] {
                return Form1->speedbutton3.visible() || Form1->Button3.visible();
            })});
    EXPECT_TRUE(clicked_again);
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_EQ(RequestLines(), Lines{"GET / HTTP/1.1"});
    EXPECT_EQ(log.back(), "");

    Restart();
    RunWith(Form1->SpeedButton1,
            {ConfirmVersion(), CloseWhen("the folder step's OK button", [] { return Form1->Button3.visible(); })});
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_EQ(RequestLines(), (Lines{"GET / HTTP/1.1", "GET / HTTP/1.1"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Run, AFailedFetchOrUnpackingMovesNothing)
{
    const std::string target = temp.file("ARVELON");
    std::filesystem::create_directory(target);
    const std::string T = target + "\\";

    // The XP variant of the driver tool is chosen by the list; here it is
    // missing on the server.
    server.set_reply("/arvelon/zadig_xp-2.2.exe", Reply::text(404, "Not Found"));
    RunWith(Form1->SpeedButton1, {ConfirmVersion(0), ConfirmFolder(target)});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Aborting: tmp\\zadig.exe could not be downloaded.");
    EXPECT_EQ(messages[0].flags, unsigned(MB_ICONERROR | MB_OK));
    EXPECT_TRUE(platform::win::application().terminated());
    const std::string url = server.url("/arvelon/zadig_xp-2.2.exe");
    EXPECT_EQ(Lines(log.end() - 3, log.end()), (Lines{"Downloading.....: " + url, "Downloaded failed: " + url, ""}));
    EXPECT_EQ(RequestLines().back(), "GET /arvelon/zadig_xp-2.2.exe HTTP/1.1");
    EXPECT_FALSE(platform::file_exists(T + "arvelon.exe"));
    EXPECT_TRUE(platform::file_exists(T + "tmp\\arvelon.exe"));
    EXPECT_TRUE(opened.empty());

    // A page, and a program cut short before its headers, saved as the tool.
    for (const std::string& body : {std::string("<html>Please log in</html>"), Program("zadig").substr(0, 0x50)}) {
        Restart();
        server.set_reply("/arvelon/zadig-2.4.exe", Reply::text(200, body));
        RunWith(Form1->SpeedButton1, {ConfirmVersion(), ConfirmFolder(target), NoGuide()});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Aborting: tmp\\zadig.exe could not be downloaded.");
        EXPECT_FALSE(platform::file_exists(T + "zadig.exe"));
        EXPECT_TRUE(opened.empty());
    }

    // An archive that is no archive, and one without the decoder: the
    // tmp\arvelon.exe that the runs before left there is none of this run's.
    for (const auto& [zip, message] : std::vector<std::pair<std::string, std::string>>{
             {"<html>moved</html>", "Aborting: tmp\\arvelon.zip could not be unpacked."},
             {Zip({ziptest::stored("1_release.txt", "notes")}),
              "Aborting: arvelon.exe could not be placed in the target folder."}}) {
        Restart();
        server.set_reply("/arvelon/arvelon.zip", Reply::text(200, zip));
        RunWith(Form1->SpeedButton2, {ConfirmFolder(target)});
        ASSERT_EQ(messages.size(), 2u);  // the missing decoder's question first
        EXPECT_EQ(messages[1].text, message);
        EXPECT_TRUE(platform::win::application().terminated());
        EXPECT_FALSE(platform::file_exists(T + "1_release.txt"));
        EXPECT_FALSE(platform::file_exists(T + "arvelon.exe"));
    }
}

TEST_F(Run, APinnedFileThatDiffersIsDeletedAndNothingIsMoved)
{
    const std::string target = temp.file("ARVELON");
    std::filesystem::create_directory(target);
    const std::string T = target + "\\";

    // The XP variant changed by one byte. The other variant's pin would let
    // it through, and the driver archive's empty pin checks nothing.
    server.set_reply("/arvelon/zadig_xp-2.2.exe", Reply::text(200, Program("zadig xq")));
    Form1->ZadigXpSha256 = Sha256(Program("zadig xp"));
    Form1->ZadigSha256 = Sha256(Program("zadig xq"));
    // A run that got as far as the guide would wait there: it is closed.
    const auto guide = CloseWhen("the guide's first step", [] { return Form1->Button1.visible(); });
    RunWith(Form1->SpeedButton1, {ConfirmVersion(0), ConfirmFolder(target), guide});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Aborting: tmp\\zadig.exe did not pass its integrity check.");
    EXPECT_EQ(messages[0].caption, "ARVELON IMU");
    EXPECT_EQ(messages[0].flags, unsigned(MB_ICONERROR | MB_OK));
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_EQ(Lines(log.end() - 3, log.end()), Downloaded(server.url("/arvelon/zadig_xp-2.2.exe")));
    EXPECT_FALSE(platform::file_exists(T + "tmp\\zadig.exe"));
    EXPECT_TRUE(platform::file_exists(T + "tmp\\rtl-sdr-release\\x32\\rtlsdr.dll"));
    EXPECT_FALSE(platform::file_exists(T + "arvelon.exe"));
    EXPECT_TRUE(opened.empty());

    // The driver archive refused: it is neither unpacked nor followed by the tool.
    Restart();
    std::filesystem::remove_all(T + "tmp");
    Form1->DriversSha256 = Sha256(drivers_zip + " ");
    RunWith(Form1->SpeedButton1, {ConfirmVersion(), ConfirmFolder(target), guide});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Aborting: tmp\\rtlsdr.zip did not pass its integrity check.");
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_EQ(RequestLines().back(), "GET /manuals/RelWithDebInfo.zip HTTP/1.1");
    EXPECT_FALSE(platform::file_exists(T + "tmp\\rtlsdr.zip"));
    EXPECT_FALSE(platform::directory_exists(T + "tmp\\rtl-sdr-release"));
    EXPECT_FALSE(platform::file_exists(T + "arvelon.exe"));
}

// A stand-in (by default the decoder's), started as a separate program that
// the run finds by its window title.
class StandIn {
public:
    explicit StandIn(const std::string& arguments, const std::string& program = WindowsPath(IMU_DECODER_STANDIN_EXE),
                     const char* title = "arvelon - melqary")
    {
        std::string command = "\"" + program + "\" " + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
            WaitUntil(std::string("the window \"") + title + "\"",
                      [title] { return FindWindowA(nullptr, title) != nullptr; });
    }
    ~StandIn()
    {
        if (process_.hProcess == nullptr)
            return;
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    [[nodiscard]] bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

private:
    PROCESS_INFORMATION process_{};
};

TEST_F(Run, ARunningDecoderIsStoppedBeforeItsFilesAreReplaced)
{
    LeaveUnmanaged("decoder-standin.exe");
    const std::string target = temp.file("installed");
    std::filesystem::create_directory(target);
    temp.write("installed\\arvelon.exe", "old decoder");
    SetRemembered(target);
    const std::string question = "Aborting: an instance of ARVELON.EXE file was found. Can we shut it down?.";

    {  // Cancel: the program ends and the decoder runs on.
        StandIn decoder("");
        answers = {IDCANCEL};
        RunWith(Form1->SpeedButton2, {ConfirmFolder()});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, question);
        EXPECT_EQ(messages[0].flags, unsigned(MB_ICONERROR | MB_OKCANCEL));
        EXPECT_TRUE(platform::win::application().terminated());
        EXPECT_TRUE(decoder.running());
        EXPECT_EQ(RequestLines(), Lines{"GET / HTTP/1.1"});
    }
    {  // OK: the decoder ends, then its file is replaced.
        Restart();
        StandIn decoder("");
        RunWith(Form1->SpeedButton2, {ConfirmFolder()});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_FALSE(decoder.running());
        EXPECT_EQ(read_whole_file(target + "\\arvelon.exe"), "new decoder");
        EXPECT_EQ(Form1->Memo1.lines(), Lines{"Update completed."});
    }
    {  // OK, but it does not end: nothing is fetched or replaced.
        Restart();
        temp.write("installed\\arvelon.exe", "old decoder");
        StandIn decoder("--ignore-quit");
        const std::size_t requests = server.requests().size();
        RunWith(Form1->SpeedButton2, {ConfirmFolder()});
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].text, "Aborting: ARVELON.EXE did not shut down. Please close it and start again.");
        EXPECT_EQ(messages[1].flags, unsigned(MB_ICONERROR | MB_OK));
        EXPECT_TRUE(platform::win::application().terminated());
        EXPECT_TRUE(decoder.running());
        EXPECT_EQ(server.requests().size(), requests + 1);
        EXPECT_EQ(read_whole_file(target + "\\arvelon.exe"), "old decoder");
    }
    {  // The window closed while the run waits for it to end: the program ends, without a word.
        Restart();
        StandIn decoder("--ignore-quit");
        const std::size_t requests = server.requests().size();
        RunWith(Form1->SpeedButton2, {ConfirmFolder(), CloseWhen("the question to shut the decoder down", [this] {
                                          return messages.size() == 1;
                                      })});
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_TRUE(platform::win::application().terminated());
        EXPECT_EQ(server.requests().size(), requests + 1);
    }
}

TEST_F(Run, ANewInstallationWithoutItsDriverFilesOrToolMustNotComplete)
{
    const std::string target = temp.file("ARVELON");
    const std::string T = target + "\\";
    // An earlier run's library is no stand-in for the one the archive lacks.
    std::filesystem::create_directories(target + "\\tmp\\rtl-sdr-release\\x32");
    temp.write("ARVELON\\tmp\\rtl-sdr-release\\x32\\rtlsdr.dll", "old rtlsdr");
    const std::string drivers = Zip({ziptest::stored("rtl-sdr-release/x32/rtlsdr.dll", "rtlsdr"),
                                     ziptest::stored("rtl-sdr-release/x32/libusb-1.0.dll", "libusb")});
    server.set_reply("/manuals/RelWithDebInfo.zip",
                     Reply::text(200, Zip({ziptest::stored("rtl-sdr-release/x32/libusb-1.0.dll", "libusb")})));
    RunWith(Form1->SpeedButton1, {ConfirmVersion(), ConfirmFolder(target), NoGuide()});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Aborting: rtlsdr.dll could not be placed in the target folder.");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 1) << "anything beside tmp";
    EXPECT_TRUE(opened.empty());

    // The driver tool of an earlier run, still running from the target
    // folder: its file cannot be replaced.
    Restart();
    server.set_reply("/manuals/RelWithDebInfo.zip", Reply::text(200, drivers));
    LeaveUnmanaged("zadig.exe");
    std::filesystem::copy_file(WindowsPath(IMU_ZADIG_STANDIN_EXE), T + "zadig.exe");
    StandIn tool("", T + "zadig.exe", "Zadig");
    RunWith(Form1->SpeedButton1, {ConfirmVersion(), ConfirmFolder(target), NoGuide()});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Aborting: zadig.exe could not be placed in the target folder.");
    EXPECT_EQ(std::find(log.begin(), log.end(), "Install completed."), log.end());
    EXPECT_TRUE(opened.empty());
}

TEST_F(Run, AFileTheMovesByMaskCannotPlaceEndsTheRun)
{
    const std::string target = temp.file("installed");
    std::filesystem::create_directory(target);
    const std::string T = target + "\\";
    temp.write("installed\\arvelon.exe", "old decoder");
    SetRemembered(target);
    // The user cancels the shell's error box on the first notes file: it is
    // named, and nothing more moves.
    Lines shell_moves;
    platform::win::set_shell_move_hook([&](const std::string& sources, const std::string&) {
        shell_moves.push_back(sources.c_str());
        return platform::win::ShellMoveResult{ERROR_CANCELLED, true};
    });
    RunWith(Form1->SpeedButton2, {ConfirmFolder()});
    ASSERT_EQ(shell_moves.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Aborting: " + shell_moves[0].substr(T.size() + 4) + " could not be placed in the target folder.");
    for (const char* name : {"1_release.txt", "2_changes.txt", "readme.txt", "arvelon_adsb.dll"})
        EXPECT_FALSE(platform::file_exists(T + name)) << name;

    // A plug-in locked in the target folder (Wine's shell then leaves the
    // file and reports success; the file's own move fails).
    Restart();
    platform::win::set_shell_move_hook({});
    platform::File lock = platform::File::create(T + "arvelon_mlat.dll");
    RunWith(Form1->SpeedButton2, {ConfirmFolder()});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Aborting: arvelon_mlat.dll could not be placed in the target folder.");
}

TEST_F(Run, ClosingTheWindowDuringTheMovesOrADownloadEndsTheProgram)
{
    // A close while the files move: they all arrive, then nothing starts.
    const std::string moved = temp.file("moved");
    std::filesystem::create_directory(moved);
    RunWith(Form1->SpeedButton1, {ConfirmVersion(), ConfirmFolder(moved)}, [](const std::string& line) {
        if (line == "Moving files...")
            PostMessageA(Form1->handle(), WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(platform::win::application().terminated());
    for (const char* name : {"rtlsdr.dll", "zadig.exe", "arvelon.exe", "1_release.txt", "arvelon_mlat.dll"})
        EXPECT_TRUE(platform::file_exists(moved + "\\" + name)) << name;
    EXPECT_EQ(std::find(log.begin(), log.end(), "Install completed."), log.end());
    EXPECT_TRUE(opened.empty());

    // The server holds the archive back after its first bytes: the close
    // ends the download at once, and the program without a word.
    Restart();
    const std::string held = temp.file("held");
    std::filesystem::create_directory(held);
    Reply stalled = Reply::text(200, Zip({ziptest::stored("arvelon.exe", std::string(5000, 'x'))}));
    stalled.fault = httpd::Fault::stall;
    stalled.fault_after = 1000;
    server.set_reply("/arvelon/arvelon.zip", stalled);
    RunWith(Form1->SpeedButton1,
            {ConfirmVersion(), ConfirmFolder(held), CloseWhen("the decoder archive's request", [this] {
                 return RequestLines().back() == "GET /arvelon/arvelon.zip HTTP/1.1";
             })});
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_EQ(RequestLines().back(), "GET /arvelon/arvelon.zip HTTP/1.1");
    EXPECT_TRUE(platform::File::create(held + "\\tmp\\arvelon.zip").is_open()) << "held open";
    EXPECT_TRUE(opened.empty());
}

TEST_F(Run, LinksOpenTheirPagesAndTheProgramStays)
{
    ClickTab(3);
    ASSERT_EQ(Form1->PageControl1.active_page_index(), 3);
    Form1->SpeedButton6.click();
    Form1->SpeedButton8.click();
    Form1->SpeedButton9.click();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_TRUE(opened[0].starts_with("https://")) << opened[0];
    EXPECT_EQ(opened[0].find('/', 8), std::string::npos) << opened[0];
    EXPECT_TRUE(opened[1].starts_with("https://")) << opened[1];
    EXPECT_EQ(opened[1].find('/', 8), std::string::npos) << opened[1];
    EXPECT_TRUE(opened[2].starts_with("http://")) << opened[2];
    EXPECT_TRUE(opened[2].ends_with("/neo/groups/arvelon_english/info")) << opened[2];
    EXPECT_EQ(Form1->PageControl1.active_page_index(), 3);
    EXPECT_FALSE(platform::win::application().terminated());
    EXPECT_FALSE(Form1->SpeedButton6.caption().empty());
    EXPECT_TRUE(Form1->SpeedButton9.caption().empty());
}

}  // namespace
