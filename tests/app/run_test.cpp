// The install and update run from the first click to its last line, against
// the test server on 127.0.0.1 with archives built here, and the links page.
#include "tests/app/app_fixture.h"
#include "tests/platform/temp_folder.h"
#include "tests/zip/zip_test_support.h"
#include "tools/httpd/http_server.h"

#include "platform/files.h"
#include "platform/win/shell.h"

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

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        LogRecorder& self = *instance_;
        if (message == EM_SETSEL)
            self.selection_start_ = static_cast<long long>(wparam);
        // A line replaced in place (the folder line) is not an appended one.
        if (message == EM_REPLACESEL && self.selection_start_ == GetWindowTextLengthA(window)) {
            std::string text = reinterpret_cast<const char*>(lparam);
            if (text.starts_with("\r\n")) text.erase(0, 2);
            if (text.ends_with("\r\n")) text.erase(text.size() - 2);
            self.lines.push_back(text);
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
// next step takes over once it no longer holds.
class Script {
public:
    using Step = std::pair<std::function<bool()>, std::function<void()>>;
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps))
    {
        timer_.OnTimer = [this](Object&) {
            if (next_ >= steps_.size()) return;
            if (steps_[next_].first()) {
                steps_[next_].second();
                acted_ = true;
            } else if (acted_) {
                ++next_;
                acted_ = false;
            }
        };
        timer_.set_interval(50);
        timer_.set_enabled(true);
    }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool acted_ = false;
    platform::win::Timer timer_;
};

std::string Zip(const std::vector<ziptest::TestEntry>& entries) { return ziptest::build_zip(entries); }

class Run : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        platform::win::set_message_box_hook([this](const std::string& text, const std::string& caption,
                                                   unsigned flags) {
            messages.push_back({text, caption, flags});
            if (answers.empty()) return IDOK;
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
        server.set_reply("/arvelon/arvelon.zip", Reply::text(200, Zip({
            ziptest::deflated("arvelon.exe", "new decoder"), ziptest::stored("1_release.txt", "Release 2\r\n"),
            ziptest::deflated("2_changes.txt", "Changes\n"), ziptest::stored("readme.txt", "read me"),
            ziptest::stored("arvelon_adsb.dll", "plug-in 1"), ziptest::deflated("arvelon_mlat.dll", "plug-in 2"),
            ziptest::stored("terms_of_use.pdf", "%PDF-1.4"), ziptest::stored("msvcr100.dll", "runtime")})));
        server.set_reply("/manuals/RelWithDebInfo.zip", Reply::text(200, Zip({
            ziptest::stored("rtl-sdr-release/x32/rtlsdr.dll", "rtlsdr"),
            ziptest::deflated("rtl-sdr-release/x32/libusb-1.0.dll", "libusb")})));
        server.set_reply("/arvelon/zadig-2.4.exe", Reply::text(200, "zadig 2.4"));
        server.set_reply("/arvelon/zadig_xp-2.2.exe", Reply::text(200, "zadig xp"));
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
        Start();
        ApplicationFolder = temp.file("app") + "\\";
        Form1->DownloadServer = server.url("");
        Form1->ManualsServer = server.url("");
    }

    void TearDown() override
    {
        platform::win::set_shell_open_hook({});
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
    void RunWith(platform::win::SpeedButton& button, std::vector<Script::Step> steps)
    {
        Script script(std::move(steps));
        LogRecorder recorder(Form1->Memo1.handle());
        button.click();
        log = recorder.lines;
    }

    static Script::Step ConfirmVersion(int index = -1)
    {
        return {[] { return Form1->speedbutton3.visible(); }, [index] {
                    if (index >= 0) Form1->ComboBox1.set_item_index(index);
                    Form1->speedbutton3.click();
                }};
    }
    static Script::Step ConfirmFolder(const std::string& choose = {})
    {
        return {[] { return Form1->Button3.visible(); }, [choose] {
                    if (!choose.empty()) Form1->stvw1.set_root(choose);
                    Form1->Button3.click();
                }};
    }
    static Script::Step PressYes()
    {
        return {[] { return Form1->Button1.visible(); }, [] { Form1->Button1.click(); }};
    }
    static Script::Step CloseWhen(std::function<bool()> condition)
    {
        return {std::move(condition), [] {
                    if (!CloseRequested) Form1->close();
                }};
    }

    TempFolder temp;
    httpd::HttpServer server;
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
    RunWith(Form1->SpeedButton1, std::move(steps));

    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(platform::win::application().terminated());
    // The folder line shows what the tree had selected before the run set
    // its root; the browser's tests follow it from there.
    ASSERT_GT(log.size(), 8u);
    EXPECT_EQ(log, Join({{"Starting installation run...", "", "Please confirm your Windows version from the listbox now.",
                          "", "<clear>", "",
                          "Please confirm/select the installation target folder now. You can create a new folder with "
                          "a right click popup menu.",
                          "", log[8], "<clear>", "",
                          "Thank you. We will continue downloading the required files ...",
                          "The target folder is: " + T, ""},
                         Downloaded(server.url("/arvelon/arvelon.zip")), Unzipped(T + "tmp\\arvelon.zip", T + "tmp"),
                         Downloaded(server.url("/manuals/RelWithDebInfo.zip")),
                         Unzipped(T + "tmp\\rtlsdr.zip", T + "tmp"), Downloaded(server.url("/arvelon/zadig-2.4.exe")),
                         {"Moving files...", "", "msvcr100.dll", "rtlsdr.dll", "libusb-1.0.dll", "terms_of_use.pdf",
                          "zadig.exe", "arvelon.exe", "txt files", "plug-in files", "1_release.txt", "2_changes.txt",
                          "Executing zadig.exe...", "", "Install completed.", "", "<clear>"}}));

    EXPECT_EQ(RequestLines(), (Lines{"GET / HTTP/1.1", "GET /arvelon/arvelon.zip HTTP/1.1",
                                     "GET /manuals/RelWithDebInfo.zip HTTP/1.1", "GET /arvelon/zadig-2.4.exe HTTP/1.1"}));
    for (const std::string& request : server.requests())
        EXPECT_NE(request.find("\r\nAuthorization: Basic a3dtaGFyYm9yOnR1cm5pcHM=\r\n"), std::string::npos);

    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"arvelon.exe", "new decoder"}, {"msvcr100.dll", "runtime"}, {"rtlsdr.dll", "rtlsdr"},
             {"libusb-1.0.dll", "libusb"}, {"terms_of_use.pdf", "%PDF-1.4"}, {"zadig.exe", "zadig 2.4"},
             {"1_release.txt", "Release 2\r\n"}, {"readme.txt", "read me"}, {"arvelon_mlat.dll", "plug-in 2"}})
        EXPECT_EQ(read_whole_file(T + name), content) << name;
    // The work folder keeps the archives and what was not moved.
    EXPECT_TRUE(platform::file_exists(T + "tmp\\arvelon.zip"));
    EXPECT_TRUE(platform::file_exists(T + "tmp\\rtlsdr.zip"));
    EXPECT_TRUE(platform::directory_exists(T + "tmp\\rtl-sdr-release\\x32"));
    EXPECT_FALSE(platform::file_exists(T + "tmp\\arvelon.exe"));

    EXPECT_EQ(Remembered(), target);
    // The driver tool first; the decoder once the guide is through.
    EXPECT_EQ(opened, (Lines{T + "zadig.exe", T + "arvelon.exe"}));
    EXPECT_EQ(Form1->Memo2.line(0), "You may close ZADIG now.");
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
    SetRemembered(target);
    const std::string T = target + "\\";
    RunWith(Form1->SpeedButton2, {ConfirmFolder()});

    EXPECT_TRUE(messages.empty());
    ASSERT_GT(log.size(), 6u);
    EXPECT_EQ(log, Join({{"Starting update/maintenance run...", "", "<clear>", "",
                          "Please confirm/select the installation target folder now. You can create a new folder with "
                          "a right click popup menu.",
                          "", log[6], "<clear>", "", "Thank you. We will continue downloading the required files ...",
                          "The target folder is: " + T, ""},
                         Downloaded(server.url("/arvelon/arvelon.zip")), Unzipped(T + "tmp\\arvelon.zip", T + "tmp"),
                         {"arvelon.exe", "txt files", "plug-in files", "1_release.txt", "2_changes.txt",
                          "Update completed.", "", "<clear>", "Update completed."}}));
    EXPECT_EQ(RequestLines(), (Lines{"GET / HTTP/1.1", "GET /arvelon/arvelon.zip HTTP/1.1"}));
    EXPECT_EQ(read_whole_file(T + "arvelon.exe"), "new decoder");
    EXPECT_EQ(read_whole_file(T + "1_release.txt"), "Release 2\r\n");
    EXPECT_EQ(read_whole_file(T + "rtlsdr.dll"), "old rtlsdr");
    // Only the archive's own files are placed by an update.
    EXPECT_FALSE(platform::file_exists(T + "msvcr100.dll"));
    EXPECT_TRUE(platform::file_exists(T + "tmp\\msvcr100.dll"));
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
    EXPECT_EQ(tail, (Lines{"arvelon.exe", "txt files", "plug-in files", "Update completed.", "", "<clear>",
                           "Update completed."}));
    EXPECT_EQ(read_whole_file(target + "\\arvelon.exe"), "decoder only");
}

TEST_F(Run, ProbeAndUpdateQuestionEndTheProgram)
{
    // A 200 reply with nothing in it is no download server.
    server.set_reply("/", Reply::text(200, ""));
    Form1->SpeedButton2.click();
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
    EXPECT_EQ(messages[0].text, "Warning for update: your ARVELON.EXE file was NOT FOUND in your installation "
                                "folder. Continue?");
    EXPECT_EQ(messages[0].flags, unsigned(MB_ICONWARNING | MB_YESNO));
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_EQ(RequestLines(), (Lines{"GET / HTTP/1.1", "GET / HTTP/1.1"}));
    // A first run that confirms the program's own folder remembers nothing.
    EXPECT_FALSE(platform::win::RegistryKey::open_current_user(RegistryKeyPath)->value_exists("imudir"));
}

TEST_F(Run, UnusableRememberedFoldersFallBackToTheProgramFolder)
{
    for (const std::string& remembered : {temp.file("gone"), std::string("\\\\?\\") + temp.file("app")}) {
        SetRemembered(remembered);
        RunWith(Form1->SpeedButton2, {CloseWhen([] { return Form1->Button3.visible(); })});
        EXPECT_EQ(Form1->stvw1.root(), ApplicationFolder) << remembered;
        Restart();
    }
    // A value of another type counts as none.
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, RegistryKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const DWORD number = 7;
    RegSetValueExA(key, "imudir", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    RegCloseKey(key);
    RunWith(Form1->SpeedButton2, {CloseWhen([] { return Form1->Button3.visible(); })});
    EXPECT_EQ(Form1->stvw1.root(), ApplicationFolder);
    EXPECT_TRUE(messages.empty());

    // A program folder that the code page cannot name: the step starts at the computer.
    Restart();
    platform::win::application().set_exe_path_override(L"C:\\\u0141\u00f3d\u017a\\arvelon-imu.exe");
    Form1->FormCreate(*Form1);
    platform::win::application().set_exe_path_override({});
    RunWith(Form1->SpeedButton2, {CloseWhen([] { return Form1->Button3.visible(); })});
    EXPECT_EQ(Form1->stvw1.root(), "rfMyComputer");
    EXPECT_TRUE(messages.empty());
}

TEST_F(Run, ClosingTheWindowDuringAWaitEndsTheRun)
{
    RunWith(Form1->SpeedButton1, {CloseWhen([] { return Form1->speedbutton3.visible(); })});
    EXPECT_TRUE(platform::win::application().terminated());
    EXPECT_EQ(RequestLines(), Lines{"GET / HTTP/1.1"});
    EXPECT_EQ(log.back(), "");

    Restart();
    RunWith(Form1->SpeedButton1, {ConfirmVersion(), CloseWhen([] { return Form1->Button3.visible(); })});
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

    // An archive that is no archive, and one without the decoder.
    for (const auto& [zip, message] : std::vector<std::pair<std::string, std::string>>{
             {"<html>moved</html>", "Aborting: tmp\\arvelon.zip could not be unpacked."},
             {Zip({ziptest::stored("1_release.txt", "notes")}),
              "Aborting: arvelon.exe could not be placed in the target folder."}}) {
        Restart();
        std::filesystem::remove_all(target + "\\tmp");
        server.set_reply("/arvelon/arvelon.zip", Reply::text(200, zip));
        RunWith(Form1->SpeedButton2, {ConfirmFolder(target)});
        ASSERT_EQ(messages.size(), 2u);  // the missing decoder's question first
        EXPECT_EQ(messages[1].text, message);
        EXPECT_TRUE(platform::win::application().terminated());
        EXPECT_FALSE(platform::file_exists(T + "1_release.txt"));
    }
}

// The decoder stand-in, started as a separate program that the run finds by
// its window title.
class Decoder {
public:
    explicit Decoder(const std::string& arguments)
    {
        std::string command = "\"";
        command += WindowsPath(IMU_DECODER_STANDIN_EXE);
        command += "\" ";
        command += arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
            for (int i = 0; i < 2000 && FindWindowA(nullptr, "arvelon - melqary") == nullptr; ++i) Sleep(10);
    }
    ~Decoder()
    {
        if (process_.hProcess == nullptr) return;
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
        Decoder decoder("");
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
        Decoder decoder("");
        RunWith(Form1->SpeedButton2, {ConfirmFolder()});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_FALSE(decoder.running());
        EXPECT_EQ(read_whole_file(target + "\\arvelon.exe"), "new decoder");
        EXPECT_EQ(Form1->Memo1.lines(), Lines{"Update completed."});
    }
    {  // OK, but it does not end: nothing is fetched or replaced.
        Restart();
        temp.write("installed\\arvelon.exe", "old decoder");
        Decoder decoder("--ignore-quit");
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
