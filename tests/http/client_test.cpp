// The HTTP client against the test server on 127.0.0.1.
#include "platform/http/http_client.h"
#include "platform/http/socket.h"
#include "tools/httpd/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using httpd::Fault;
using httpd::Framing;
using httpd::HttpServer;
using httpd::Reply;
using platform::HttpClient;
using platform::HttpError;
using platform::WorkMode;
using Clock = std::chrono::steady_clock;

const char* const expected_authorization = "Authorization: Basic a3dtaGFyYm9yOnR1cm5pcHM=\r\n";

HttpClient::Settings installer_settings()
{
    HttpClient::Settings s;
    s.user_agent = "Mozilla/3.0 (compatible; Indy Library)";
    s.username = "kwmharbor";
    s.password = "turnips";
    return s;
}

// Records the notifications in order: a begin as {true, max}, progress as {false, count}.
struct Event {
    bool begin;
    std::int64_t value;
    bool operator==(const Event&) const = default;
};

struct Download {
    HttpClient client{installer_settings()};
    std::string body;
    std::vector<Event> events;
    platform::HttpResult result;

    Download()
    {
        client.on_work_begin = [this](WorkMode mode, std::int64_t max) {
            EXPECT_EQ(mode, WorkMode::read);
            events.push_back({true, max});
        };
        client.on_work = [this](WorkMode mode, std::int64_t count) {
            EXPECT_EQ(mode, WorkMode::read);
            events.push_back({false, count});
        };
    }

    platform::HttpResult get(const std::string& url)
    {
        body.clear();
        events.clear();
        result = client.get(url, [this](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
        return result;
    }

    // The begins with their byte counts, checking that progress inside each
    // transfer rises and ends at its announced size (when there is one).
    std::vector<std::int64_t> transfers() const
    {
        std::vector<std::int64_t> begins;
        std::int64_t last = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].begin) {
                if (!begins.empty() && begins.back() > 0) {
                    EXPECT_EQ(last, begins.back());
                }
                begins.push_back(events[i].value);
                last = 0;
            } else {
                EXPECT_FALSE(begins.empty()) << "progress before any begin";
                EXPECT_GT(events[i].value, last);
                last = events[i].value;
            }
        }
        if (!begins.empty() && begins.back() > 0 && result.ok()) {
            EXPECT_EQ(last, begins.back());
        }
        return begins;
    }

    std::int64_t last_count() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (!it->begin)
                return it->value;
        return 0;
    }
};

// --- URLs and the request ---------------------------------------------------

TEST(HttpUrl, TakesHostPortPathAndQueryAndDefaultsToPort80)
{
    const auto u = platform::parse_http_url("http://downloads.example:8080/arvelon/a.zip?v=2#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host, "downloads.example");
    EXPECT_EQ(u->port, 8080);
    EXPECT_EQ(u->target, "/arvelon/a.zip?v=2");

    const auto plain = platform::parse_http_url("HTTP://127.0.0.1");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port, 80);
    EXPECT_EQ(plain->target, "/");
    EXPECT_EQ(platform::parse_http_url("http://h?q=1")->target, "/?q=1");
}

TEST(HttpUrl, RejectsOtherSchemesAndMalformedAuthorities)
{
    for (const char* bad : {"https://h/", "ftp://h/", "http://", "http:///x", "http://h:0/", "http://h:70000/",
                            "http://h:8x/", "http://user:pw@h/", "h/x", "http://a b/"})
        EXPECT_FALSE(platform::parse_http_url(bad)) << bad;
}

TEST(Base64, EncodesTheRfc4648TestVectors)
{
    EXPECT_EQ(platform::base64_encode(""), "");
    EXPECT_EQ(platform::base64_encode("f"), "Zg==");
    EXPECT_EQ(platform::base64_encode("fo"), "Zm8=");
    EXPECT_EQ(platform::base64_encode("foo"), "Zm9v");
    EXPECT_EQ(platform::base64_encode("foob"), "Zm9vYg==");
    EXPECT_EQ(platform::base64_encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(platform::base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(platform::base64_encode("\xff\xfe\x00"), "//4=");
    EXPECT_EQ(platform::base64_encode("kwmharbor:turnips"), "a3dtaGFyYm9yOnR1cm5pcHM=");
}

TEST(HttpRequest, GoesOnTheWireWithExactlyTheFixedHeaders)
{
    HttpServer server;
    server.set_reply("/arvelon/arvelon.zip", Reply::text(200, "zip"));
    Download d;
    ASSERT_TRUE(d.get(server.url("/arvelon/arvelon.zip?a=1&b=2")).ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              std::string("GET /arvelon/arvelon.zip?a=1&b=2 HTTP/1.1\r\n"
                          "Host: 127.0.0.1\r\n"
                          "Accept: text/html, */*\r\n"
                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n") +
                  expected_authorization + "\r\n");
}

TEST(HttpRequest, AsksForTheRootWhenTheUrlHasNoPath)
{
    HttpServer server;
    server.set_reply("/", Reply::text(200, "home"));
    Download d;
    ASSERT_TRUE(d.get("http://127.0.0.1:" + std::to_string(server.port())).ok());
    EXPECT_EQ(server.requests().at(0).substr(0, 16), "GET / HTTP/1.1\r\n");
    EXPECT_EQ(d.body, "home");
}

TEST(HttpRequest, ReachesLocalhostByName)
{
    HttpServer server;
    server.set_reply("/x", Reply::text(200, "named"));
    Download d;
    ASSERT_TRUE(d.get("http://localhost:" + std::to_string(server.port()) + "/x").ok());
    EXPECT_EQ(d.body, "named");
    EXPECT_NE(server.requests().at(0).find("\r\nHost: localhost\r\n"), std::string::npos);
}

TEST(HttpRequest, SendsTheCredentialsBeforeAnyChallenge)
{
    HttpServer server;
    server.require_basic_auth("kwmharbor", "turnips");
    server.set_reply("/f", Reply::text(200, "secret"));
    Download d;
    EXPECT_TRUE(d.get(server.url("/f")).ok());
    EXPECT_EQ(d.body, "secret");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpRequest, FailsWhenTheServerRefusesTheCredentials)
{
    HttpServer server;
    server.require_basic_auth("kwmharbor", "parsnips");
    server.set_reply("/f", Reply::text(200, "secret"));
    Download d;
    const auto r = d.get(server.url("/f"));
    EXPECT_EQ(r.error, HttpError::status);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(server.requests().size(), 1u) << "no second attempt after the challenge";
}

// --- Status -----------------------------------------------------------------

TEST(HttpStatus, AnyTwoHundredIsSuccess)
{
    HttpServer server;
    server.set_reply("/ok", Reply::text(200, "a"));
    server.set_reply("/partial", Reply::text(206, "b"));
    server.set_reply("/empty", Reply::text(204, ""));
    Download d;
    EXPECT_TRUE(d.get(server.url("/ok")).ok());
    EXPECT_TRUE(d.get(server.url("/partial")).ok());
    EXPECT_EQ(d.result.status, 206);
    EXPECT_TRUE(d.get(server.url("/empty")).ok());
    EXPECT_TRUE(d.events.empty()) << "204 has no body to read";
}

TEST(HttpStatus, RedirectsAreFailuresAndAreNotFollowed)
{
    HttpServer server;
    server.set_reply("/target", Reply::text(200, "moved here"));
    for (int status : {301, 302, 303, 307}) {
        server.set_reply("/old", Reply::redirect(status, server.url("/target")));
        Download d;
        const auto r = d.get(server.url("/old"));
        EXPECT_EQ(r.error, HttpError::status) << status;
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(d.body, "<html><body>Moved</body></html>") << "the redirect's own body reaches the sink";
    }
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.rfind("GET /old ", 0), 0u);
    }
}

TEST(HttpStatus, NotModifiedAndServerErrorsAreFailures)
{
    HttpServer server;
    Reply not_modified;
    not_modified.status = 304;
    server.set_reply("/304", not_modified);
    server.set_reply("/500", Reply::text(500, "boom"));
    Download d;
    EXPECT_EQ(d.get(server.url("/304")).error, HttpError::status);
    const auto r = d.get(server.url("/500"));
    EXPECT_EQ(r.error, HttpError::status);
    EXPECT_EQ(d.body, "boom");
}

TEST(HttpStatus, NotFoundIsAFailureWhoseBodyStillReachesTheSink)
{
    HttpServer server;
    server.set_reply("/missing", Reply::text(404, "<h1>404 here</h1>"));
    Download d;
    const auto r = d.get(server.url("/missing"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(d.body, "<h1>404 here</h1>");
    EXPECT_EQ(d.transfers(), std::vector<std::int64_t>{17});
}

// --- Body framing and notifications ------------------------------------------

TEST(HttpBody, ContentLengthGivesOneBeginWithTheLengthAndRisingProgress)
{
    HttpServer server;
    Reply r;
    r.generated_size = 3'000'000;
    server.set_reply("/big", r);
    Download d;
    ASSERT_TRUE(d.get(server.url("/big")).ok());
    EXPECT_EQ(d.body, httpd::generated_body(3'000'000));
    EXPECT_EQ(d.transfers(), std::vector<std::int64_t>{3'000'000});
    EXPECT_EQ(d.last_count(), 3'000'000);
}

TEST(HttpBody, ZeroContentLengthGivesABeginOfZeroAndNoProgress)
{
    HttpServer server;
    server.set_reply("/nothing", Reply::text(200, ""));
    Download d;
    ASSERT_TRUE(d.get(server.url("/nothing")).ok());
    EXPECT_EQ(d.events, (std::vector<Event>{{true, 0}}));
}

TEST(HttpBody, ChunkedBodyBeginsAgainForEveryChunkWithItsSize)
{
    HttpServer server;
    Reply r;
    r.body = httpd::generated_body(2500);
    r.framing = Framing::chunked;
    r.chunk_size = 1000;
    server.set_reply("/chunks", r);
    Download d;
    ASSERT_TRUE(d.get(server.url("/chunks")).ok());
    EXPECT_EQ(d.body, r.body);
    EXPECT_EQ(d.transfers(), (std::vector<std::int64_t>{1000, 1000, 500}));
}

TEST(HttpBody, LargeChunksSpanManyReads)
{
    HttpServer server;
    Reply r;
    r.generated_size = 2'000'000;
    r.framing = Framing::chunked;
    r.chunk_size = 700'001;
    server.set_reply("/chunks", r);
    Download d;
    ASSERT_TRUE(d.get(server.url("/chunks")).ok());
    EXPECT_EQ(d.body, httpd::generated_body(2'000'000));
    EXPECT_EQ(d.transfers(), (std::vector<std::int64_t>{700'001, 700'001, 599'998}));
}

TEST(HttpBody, BodyUntilCloseGivesABeginOfZeroAndCountsEveryByte)
{
    HttpServer server;
    Reply r;
    r.generated_size = 1'000'000;
    r.framing = Framing::close;
    server.set_reply("/stream", r);
    Download d;
    ASSERT_TRUE(d.get(server.url("/stream")).ok());
    EXPECT_EQ(d.body.size(), 1'000'000u);
    EXPECT_EQ(d.transfers(), std::vector<std::int64_t>{0});
    EXPECT_EQ(d.last_count(), 1'000'000);
}

TEST(HttpBody, ASinkThatRefusesEndsTheTransferAsAFailure)
{
    HttpServer server;
    Reply r;
    r.generated_size = 5'000'000;
    server.set_reply("/big", r);
    HttpClient client(installer_settings());
    int calls = 0;
    const auto result = client.get(server.url("/big"), [&](const char*, std::size_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(result.error, HttpError::sink);
    EXPECT_EQ(calls, 1);
}

TEST(HttpText, ReturnsTheBodyAsText)
{
    HttpServer server;
    server.set_reply("/", Reply::text(200, "<html>probe</html>"));
    server.set_reply("/gone", Reply::text(404, "gone"));
    HttpClient client(installer_settings());
    std::string text;
    EXPECT_TRUE(client.get_text(server.url("/"), text).ok());
    EXPECT_EQ(text, "<html>probe</html>");
    EXPECT_FALSE(client.get_text(server.url("/gone"), text).ok());
}

TEST(HttpText, HoldsAtMostOneMebibyteOfBody)
{
    HttpServer server;
    Reply fits;
    fits.generated_size = 1 << 20;
    server.set_reply("/fits", fits);
    Reply endless;
    endless.generated_size = 64 << 20;
    endless.framing = Framing::close;
    server.set_reply("/endless", endless);
    Reply one_more;
    one_more.generated_size = (1 << 20) + 1;
    server.set_reply("/one-more", one_more);
    HttpClient client(installer_settings());
    std::string text;
    EXPECT_TRUE(client.get_text(server.url("/fits"), text).ok());
    EXPECT_EQ(text, httpd::generated_body(1 << 20));
    EXPECT_FALSE(client.get_text(server.url("/one-more"), text).ok());
    EXPECT_LE(text.size(), 1u << 20);
    EXPECT_FALSE(client.get_text(server.url("/endless"), text).ok());
    EXPECT_LE(text.size(), 1u << 20);
}

// --- Faults ------------------------------------------------------------------

TEST(HttpFault, ABodyCutShortIsAFailureAndKeepsWhatArrived)
{
    HttpServer server;
    Reply r;
    r.body = httpd::generated_body(10'000);
    r.fault = Fault::cut_short;
    r.fault_after = 4000;
    server.set_reply("/cut", r);
    Download d;
    EXPECT_EQ(d.get(server.url("/cut")).error, HttpError::truncated);
    EXPECT_EQ(d.body, r.body.substr(0, 4000));
}

TEST(HttpFault, AChunkedBodyCutShortIsAFailure)
{
    HttpServer server;
    Reply r;
    r.body = httpd::generated_body(10'000);
    r.framing = Framing::chunked;
    r.chunk_size = 3000;
    r.fault = Fault::cut_short;
    r.fault_after = 6000;
    server.set_reply("/cut", r);
    Download d;
    EXPECT_EQ(d.get(server.url("/cut")).error, HttpError::truncated);
    EXPECT_EQ(d.body.size(), 6000u);
}

TEST(HttpFault, AResetConnectionIsAFailure)
{
    HttpServer server;
    Reply r;
    r.body = httpd::generated_body(10'000);
    r.fault = Fault::reset;
    r.fault_after = 2000;
    server.set_reply("/reset", r);
    r.framing = Framing::close;
    server.set_reply("/reset-unframed", r);
    Download d;
    const auto counted = d.get(server.url("/reset"));
    EXPECT_FALSE(counted.ok());
    EXPECT_LE(d.body.size(), 2000u);
#ifndef _WIN32
    // Wine's closesocket ends the connection in order despite a zero linger,
    // so only the native server can stage a real reset.
    EXPECT_EQ(counted.error, HttpError::receive);
    EXPECT_EQ(d.get(server.url("/reset-unframed")).error, HttpError::receive)
        << "a reset is no end of a body read until close";
#endif
}

TEST(HttpFault, ARefusedConnectionIsAFailure)
{
    std::uint16_t port;
    {
        HttpServer server;
        port = server.port();
    }
    Download d;
    EXPECT_EQ(d.get("http://127.0.0.1:" + std::to_string(port) + "/x").error, HttpError::connect);
    EXPECT_TRUE(d.events.empty());
}

TEST(HttpFault, ASilentServerFailsAfterTheIdleLimitWhileTheIdleHandlerRunsEvery100ms)
{
    HttpServer server;
    Reply r;
    r.fault = Fault::silent;
    server.set_reply("/silent", r);
    Download d;
    d.client.idle_timeout = 600ms;
    std::vector<Clock::time_point> idles;
    d.client.on_idle = [&] { idles.push_back(Clock::now()); };
    const auto start = Clock::now();
    EXPECT_EQ(d.get(server.url("/silent")).error, HttpError::timeout);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 600ms);
    EXPECT_LT(elapsed, 2s);
    // Loose bounds on single gaps, so that a loaded machine does not fail the
    // test; the average holds the handler to its 100 ms.
    ASSERT_GE(idles.size(), 4u);
    EXPECT_LE(idles.front() - start, 300ms);
    for (std::size_t i = 1; i < idles.size(); ++i) EXPECT_LE(idles[i] - idles[i - 1], 300ms);
    EXPECT_LE((idles.back() - idles.front()) / static_cast<int>(idles.size() - 1), 130ms);
}

TEST(HttpFault, AStallInTheMiddleOfTheBodyFailsAfterTheIdleLimit)
{
    HttpServer server;
    Reply r;
    r.body = httpd::generated_body(10'000);
    r.fault = Fault::stall;
    r.fault_after = 3000;
    server.set_reply("/stall", r);
    Download d;
    d.client.idle_timeout = 300ms;
    int idles = 0;
    d.client.on_idle = [&] { ++idles; };
    EXPECT_EQ(d.get(server.url("/stall")).error, HttpError::timeout);
    EXPECT_EQ(d.body, r.body.substr(0, 3000));
    EXPECT_GE(idles, 2);
}

TEST(HttpFault, ASlowTrickleSucceedsWhenNoGapReachesTheIdleLimit)
{
    HttpServer server;
    Reply r;
    r.body = httpd::generated_body(40);
    r.fault = Fault::trickle;
    r.trickle_bytes = 2;
    r.trickle_delay = 40ms;
    server.set_reply("/slow", r);
    Download d;
    d.client.idle_timeout = 400ms;
    int idles = 0;
    d.client.on_idle = [&] { ++idles; };
    const auto start = Clock::now();
    ASSERT_TRUE(d.get(server.url("/slow")).ok());
    EXPECT_GT(Clock::now() - start, 600ms) << "longer in total than the idle limit";
    EXPECT_EQ(d.body, r.body);
    EXPECT_GE(idles, 3);
    EXPECT_EQ(d.transfers(), std::vector<std::int64_t>{40});
}

// A loopback listener whose queue is full answers no further connection.
struct DeadAddress {
    platform::Socket listener = platform::Socket::listen_loopback(0, 0);
    std::vector<platform::Socket> fillers;
    platform::SocketAddress address;

    DeadAddress()
    {
        address = platform::resolve("127.0.0.1", listener.local_port()).at(0);
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(platform::Socket::open(address));
            (void)fillers.back().start_connect(address);
        }
        std::this_thread::sleep_for(200ms);
    }
};

TEST(HttpFault, AnAddressThatDoesNotAnswerLeavesTimeForTheNext)
{
    HttpServer server;
    server.set_reply("/x", Reply::text(200, "second address"));
    DeadAddress dead;
    Download d;
    d.client.idle_timeout = 3s;
    const auto good = platform::resolve("127.0.0.1", server.port());
    d.client.resolve_host = [&](const std::string& host, std::uint16_t) {
        EXPECT_EQ(host, "imu-test-host");
        return std::vector<platform::SocketAddress>{dead.address, good.at(0)};
    };
    int idles = 0;
    d.client.on_idle = [&] { ++idles; };
    ASSERT_TRUE(d.get("http://imu-test-host/x").ok());
    EXPECT_EQ(d.body, "second address");
    EXPECT_GE(idles, 3) << "the window stays alive while the dead address is tried";

    d.client.resolve_host = [&](const std::string&, std::uint16_t) {
        return std::vector<platform::SocketAddress>{dead.address};
    };
    d.client.idle_timeout = 500ms;
    EXPECT_EQ(d.get("http://imu-test-host/x").error, HttpError::timeout);
}

TEST(HttpFault, AnUnusableUrlFailsWithoutConnecting)
{
    Download d;
    EXPECT_EQ(d.get("https://127.0.0.1/").error, HttpError::bad_url);
    EXPECT_EQ(d.get("not a url").error, HttpError::bad_url);
}

}  // namespace
