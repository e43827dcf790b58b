// DownloadFile and the progress handlers of the main window, against the test
// server on 127.0.0.1, with the real window under Wine.
#include "app/Unit1.h"
#include "platform/win/application.h"
#include "tests/platform/temp_folder.h"
#include "tools/httpd/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using httpd::Fault;
using httpd::Framing;
using httpd::HttpServer;
using httpd::Reply;
using platform::win::application;
using Clock = std::chrono::steady_clock;

// The bar as a handler left it: its maximum and position.
struct BarState {
    bool begin;
    int max;
    int position;
    bool operator==(const BarState&) const = default;
};

class Download : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        application().initialize();
        application().set_title("ARVELON IMU");
        Form1 = std::make_unique<TForm1>();
    }
    static void TearDownTestSuite() { Form1.reset(); }

    void SetUp() override
    {
        Form1->Memo1.clear();
        Form1->ProgressBar1.set_max(100);
        Form1->ProgressBar1.set_position(0);
        Form1->IdHTTP1.idle_timeout = 60s;
        // Each handler runs as wired, and the bar is read back after it.
        Form1->IdHTTP1.OnWorkBegin = [this](Object& Sender, platform::WorkMode AWorkMode, std::int32_t AWorkCountMax) {
            Form1->IdHTTP1WorkBegin(Sender, AWorkMode, AWorkCountMax);
            bar.push_back({true, Form1->ProgressBar1.max(), Form1->ProgressBar1.position()});
        };
        Form1->IdHTTP1.OnWork = [this](Object& Sender, platform::WorkMode AWorkMode, std::int32_t AWorkCount) {
            Form1->IdHTTP1Work(Sender, AWorkMode, AWorkCount);
            bar.push_back({false, Form1->ProgressBar1.max(), Form1->ProgressBar1.position()});
        };
    }

    void TearDown() override { platform::win::set_message_box_hook(nullptr); }

    static std::vector<std::string> log() { return Form1->Memo1.lines(); }

    static std::vector<std::string> failed_log(const std::string& url)
    {
        return {"Downloading.....: " + url, "Downloaded failed: " + url, ""};
    }

    static std::vector<std::string> completed_log(const std::string& url)
    {
        return {"Downloading.....: " + url, "Download completed.", ""};
    }

    // Runs one download that must fail, and checks its log and the file.
    void expect_failure(const std::string& url, const std::string& file_content)
    {
        Form1->Memo1.clear();
        const std::string file = temp.file("out.bin");
        EXPECT_FALSE(Form1->DownloadFile(url, file)) << url;
        EXPECT_EQ(log(), failed_log(url));
        EXPECT_EQ(imu_test::read_whole_file(file), file_content) << url;
    }

    imu_test::TempFolder temp;
    HttpServer server;
    std::vector<BarState> bar;
};

// --- Log lines and the file ----------------------------------------------------

TEST_F(Download, ASuccessLogsThreeLinesStoresTheBodyAndWaitsHalfASecond)
{
    server.set_reply("/arvelon/arvelon.zip", Reply::text(200, "PK archive bytes"));
    const std::string url = server.url("/arvelon/arvelon.zip");
    const std::string file = temp.file("arvelon.zip");
    const auto start = Clock::now();
    EXPECT_TRUE(Form1->DownloadFile(url, file));
    EXPECT_GE(Clock::now() - start, 500ms);
    EXPECT_EQ(log(), completed_log(url));
    EXPECT_EQ(imu_test::read_whole_file(file), "PK archive bytes");
}

TEST_F(Download, TheRequestCarriesExactlyTheInstallersHeaders)
{
    server.set_reply("/arvelon/zadig-2.4.exe", Reply::text(200, "MZ"));
    ASSERT_TRUE(Form1->DownloadFile(server.url("/arvelon/zadig-2.4.exe"), temp.file("zadig.exe")));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "GET /arvelon/zadig-2.4.exe HTTP/1.1\r\n"
              "Host: 127.0.0.1\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "Authorization: Basic a3dtaGFyYm9yOnR1cm5pcHM=\r\n"
              "\r\n");
}

TEST_F(Download, TheServersPasswordCheckIsPassedAtTheFirstRequest)
{
    server.require_basic_auth("kwmharbor", "turnips");
    server.set_reply("/f", Reply::text(200, "ok"));
    EXPECT_TRUE(Form1->DownloadFile(server.url("/f"), temp.file("f")));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Download, AnExistingLongerFileIsReplacedFromItsFirstByte)
{
    const std::string file = temp.write("arvelon.zip", std::string(5000, 'x'));
    server.set_reply("/short", Reply::text(200, "new"));
    ASSERT_TRUE(Form1->DownloadFile(server.url("/short"), file));
    EXPECT_EQ(imu_test::read_whole_file(file), "new");

    // The same holds when the download fails before any byte arrives.
    temp.write("arvelon.zip", std::string(5000, 'x'));
    HttpServer gone;
    const std::string url = gone.url("/x");
    gone.stop();
    EXPECT_FALSE(Form1->DownloadFile(url, file));
    EXPECT_EQ(imu_test::read_whole_file(file), "");
}

TEST_F(Download, NotFoundFailsAndLeavesTheErrorBodyInTheFile)
{
    server.set_reply("/arvelon/arvelon.zip", Reply::text(404, "<html>no such file</html>"));
    expect_failure(server.url("/arvelon/arvelon.zip"), "<html>no such file</html>");
}

TEST_F(Download, ARedirectFailsAndIsNotFollowed)
{
    server.set_reply("/new", Reply::text(200, "real content"));
    server.set_reply("/old", Reply::redirect(302, server.url("/new")));
    expect_failure(server.url("/old"), "<html><body>Moved</body></html>");
    server.set_reply("/old", Reply::redirect(301, server.url("/new")));
    expect_failure(server.url("/old"), "<html><body>Moved</body></html>");
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.rfind("GET /old ", 0), 0u);
    }
}

TEST_F(Download, NotModifiedAndServerErrorsFail)
{
    Reply not_modified;
    not_modified.status = 304;
    server.set_reply("/304", not_modified);
    server.set_reply("/503", Reply::text(503, "busy"));
    expect_failure(server.url("/304"), "");
    expect_failure(server.url("/503"), "busy");
}

TEST_F(Download, ABodyCutShortFailsAndKeepsThePartThatArrived)
{
    Reply r;
    r.body = httpd::generated_body(100'000);
    r.fault = Fault::cut_short;
    r.fault_after = 30'000;
    server.set_reply("/cut", r);
    expect_failure(server.url("/cut"), r.body.substr(0, 30'000));

    r.framing = Framing::chunked;
    r.chunk_size = 8192;
    server.set_reply("/cut-chunked", r);
    expect_failure(server.url("/cut-chunked"), r.body.substr(0, 30'000));
}

TEST_F(Download, AResetConnectionFails)
{
    Reply r;
    r.body = httpd::generated_body(50'000);
    r.fault = Fault::reset;
    r.fault_after = 10'000;
    server.set_reply("/reset", r);
    const std::string url = server.url("/reset");
    Form1->Memo1.clear();
    EXPECT_FALSE(Form1->DownloadFile(url, temp.file("out.bin")));
    EXPECT_EQ(log(), failed_log(url));
}

TEST_F(Download, ARefusedConnectionFailsWithAnEmptyFile)
{
    HttpServer gone;
    const std::string url = gone.url("/arvelon/arvelon.zip");
    gone.stop();
    expect_failure(url, "");
}

TEST_F(Download, AServerThatStaysSilentFailsAfterTheIdleLimitWhileTheWindowStaysAlive)
{
    Reply r;
    r.fault = Fault::silent;
    server.set_reply("/silent", r);
    Form1->IdHTTP1.idle_timeout = 700ms;

    // A thread timer fires only when someone dispatches messages.
    static std::vector<Clock::time_point> ticks;
    ticks.clear();
    const UINT_PTR timer =
        SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) CALLBACK { ticks.push_back(Clock::now()); });
    ASSERT_NE(timer, 0u);
    const auto start = Clock::now();
    expect_failure(server.url("/silent"), "");
    const auto elapsed = Clock::now() - start;
    KillTimer(nullptr, timer);

    EXPECT_GE(elapsed, 700ms);
    EXPECT_LT(elapsed, 3s);
    ASSERT_GE(ticks.size(), 4u);
    // Loose bounds on single gaps for a loaded machine; the average holds the
    // window to the 100 ms of the idle handler.
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_LE(ticks[i] - ticks[i - 1], 350ms) << "messages waited too long at tick " << i;
    }
    EXPECT_LE((ticks.back() - ticks.front()) / static_cast<int>(ticks.size() - 1), 140ms);
}

TEST_F(Download, AStallInTheMiddleOfTheBodyFailsAfterTheIdleLimit)
{
    Reply r;
    r.body = httpd::generated_body(20'000);
    r.fault = Fault::stall;
    r.fault_after = 5000;
    server.set_reply("/stall", r);
    Form1->IdHTTP1.idle_timeout = 400ms;
    expect_failure(server.url("/stall"), r.body.substr(0, 5000));
}

TEST_F(Download, ASlowTrickleSucceedsWhileNoGapReachesTheIdleLimit)
{
    Reply r;
    r.body = httpd::generated_body(45);
    r.fault = Fault::trickle;
    r.trickle_bytes = 3;
    r.trickle_delay = 60ms;
    server.set_reply("/slow", r);
    Form1->IdHTTP1.idle_timeout = 450ms;
    const std::string file = temp.file("slow.bin");
    EXPECT_TRUE(Form1->DownloadFile(server.url("/slow"), file));
    EXPECT_EQ(imu_test::read_whole_file(file), r.body);
    EXPECT_EQ(log(), completed_log(server.url("/slow")));
}

TEST_F(Download, TheIdleLimitIsAMinuteByDefault)
{
    TIdHTTP client(*Form1);
    EXPECT_EQ(client.idle_timeout, 60s);
}

// --- The file that cannot be created --------------------------------------------

TEST_F(Download, AFileThatCannotBeCreatedRaisesCannotCreateFile)
{
    server.set_reply("/f", Reply::text(200, "x"));
    const std::string file = temp.file("missing-folder") + "\\f.zip";
    try {
        (void)Form1->DownloadFile(server.url("/f"), file);
        ADD_FAILURE() << "no error raised";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + file);
    }
    EXPECT_EQ(log(), std::vector<std::string>{"Downloading.....: " + server.url("/f")});
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent without a file";
}

TEST_F(Download, TheTopLevelHandlerShowsCannotCreateFile)
{
    std::vector<std::string> shown;
    platform::win::set_message_box_hook([&](const std::string& text, const std::string& caption, unsigned) {
        shown.push_back(caption + "|" + text);
        return IDOK;
    });
    const std::string file = temp.file("no-such-folder") + "\\zadig.exe";
    application().guard([&] { (void)Form1->DownloadFile(server.url("/f"), file); });
    EXPECT_EQ(shown, std::vector<std::string>{"ARVELON IMU|Cannot create file " + file});
}

TEST_F(Download, AFileInUseByAnotherProgramCannotBeCreated)
{
    const std::string file = temp.write("busy.zip", "old");
    const HANDLE other = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_THROW((void)Form1->DownloadFile(server.url("/f"), file), std::runtime_error);
    CloseHandle(other);
    EXPECT_EQ(imu_test::read_whole_file(file), "old");
}

TEST_F(Download, NoOtherProgramCanOpenTheFileDuringTheTransfer)
{
    Reply r;
    r.body = httpd::generated_body(200'000);
    r.framing = Framing::chunked;
    r.chunk_size = 50'000;
    server.set_reply("/big", r);
    const std::string file = temp.file("big.bin");
    int opened = 0;
    int refused = 0;
    Form1->IdHTTP1.OnWork = [&](Object&, platform::WorkMode, std::int32_t) {
        const HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            ++refused;
        } else {
            ++opened;
            CloseHandle(h);
        }
    };
    ASSERT_TRUE(Form1->DownloadFile(server.url("/big"), file));
    EXPECT_GT(refused, 0);
    EXPECT_EQ(opened, 0);
    // Closed on the way out.
    const HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

// --- The progress bar -----------------------------------------------------------

TEST_F(Download, AnnouncedLengthFillsTheBarOnceFromEmptyToFull)
{
    Reply r;
    r.generated_size = 1'500'000;
    server.set_reply("/zip", r);
    Form1->ProgressBar1.set_position(50);
    ASSERT_TRUE(Form1->DownloadFile(server.url("/zip"), temp.file("zip")));
    ASSERT_GE(bar.size(), 2u);
    EXPECT_EQ(bar.front(), (BarState{true, 1'500'000, 0}));
    int last = 0;
    for (std::size_t i = 1; i < bar.size(); ++i) {
        EXPECT_FALSE(bar[i].begin);
        EXPECT_EQ(bar[i].max, 1'500'000);
        EXPECT_GT(bar[i].position, last);
        last = bar[i].position;
    }
    EXPECT_EQ(last, 1'500'000);
}

TEST_F(Download, AChunkedBodyRestartsTheBarForEveryChunk)
{
    Reply r;
    r.body = httpd::generated_body(2500);
    r.framing = Framing::chunked;
    r.chunk_size = 1000;
    server.set_reply("/chunks", r);
    ASSERT_TRUE(Form1->DownloadFile(server.url("/chunks"), temp.file("chunks")));
    std::vector<BarState> begins;
    std::vector<int> ends;
    for (const auto& s : bar) {
        if (s.begin) {
            begins.push_back(s);
            ends.push_back(0);
        } else {
            ends.back() = s.position;
        }
    }
    EXPECT_EQ(begins, (std::vector<BarState>{{true, 1000, 0}, {true, 1000, 0}, {true, 500, 0}}));
    EXPECT_EQ(ends, (std::vector<int>{1000, 1000, 500}));
    EXPECT_EQ(imu_test::read_whole_file(temp.file("chunks")), r.body);
}

TEST_F(Download, ABodyReadUntilCloseSetsTheMaximumToZero)
{
    Reply r;
    r.generated_size = 300'000;
    r.framing = Framing::close;
    server.set_reply("/stream", r);
    ASSERT_TRUE(Form1->DownloadFile(server.url("/stream"), temp.file("stream")));
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.front(), (BarState{true, 0, 0}));
    for (std::size_t i = 1; i < bar.size(); ++i) {
        EXPECT_FALSE(bar[i].begin);
        EXPECT_EQ(bar[i].max, 0);
    }
    EXPECT_EQ(imu_test::read_whole_file(temp.file("stream")).size(), 300'000u);
}

// A message-only window that notes the bar's position whenever a message
// reaches it.
std::vector<int> positions_seen;

LRESULT CALLBACK NotingWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_APP) {
        positions_seen.push_back(Form1->ProgressBar1.position());
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(Download, ProgressProcessesPendingMessagesBeforeMovingTheBar)
{
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = NotingWindowProc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "DownloadTestNoting";
    RegisterClassA(&window_class);
    const HWND noting = CreateWindowA("DownloadTestNoting", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(noting, nullptr);

    Reply r;
    r.body = httpd::generated_body(4000);
    r.framing = Framing::chunked;
    r.chunk_size = 1000;
    server.set_reply("/zip", r);
    positions_seen.clear();
    std::vector<int> positions_before;
    Form1->IdHTTP1.OnWork = [&](Object& Sender, platform::WorkMode AWorkMode, std::int32_t AWorkCount) {
        positions_before.push_back(Form1->ProgressBar1.position());
        PostMessageA(noting, WM_APP, 0, 0);
        Form1->IdHTTP1Work(Sender, AWorkMode, AWorkCount);
        EXPECT_EQ(Form1->ProgressBar1.position(), AWorkCount);
    };
    ASSERT_TRUE(Form1->DownloadFile(server.url("/zip"), temp.file("zip")));
    DestroyWindow(noting);
    EXPECT_FALSE(positions_before.empty());
    EXPECT_EQ(positions_seen, positions_before) << "each message was handled before the bar moved";
}

// --- The probe's text GET ---------------------------------------------------------

TEST_F(Download, TheTextGetReturnsTheRootPage)
{
    server.set_reply("/", Reply::text(200, "<html>download server</html>"));
    std::string text;
    EXPECT_TRUE(Form1->IdHTTP1.get_text(server.url("/"), text).ok());
    EXPECT_EQ(text, "<html>download server</html>");
    EXPECT_FALSE(Form1->IdHTTP1.get_text(server.url("/nothing-here"), text).ok());
}

}  // namespace
