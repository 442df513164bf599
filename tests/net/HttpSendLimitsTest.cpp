// The HTTP client refuses requests that would carry a line break onto the
// wire, and replies whose head breaks its limits (one endless header line,
// too many header or interim lines), against the scripted python peer,
// which logs the raw head of every request it gets; it gives up a body
// that a server stops reading, ends a call that a server keeps alive by
// trickling bytes, and keeps no reply body over its bound.
#include "net/Quibhttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HttpPeers.h"
#include "foundation/SocketTestSupport.h"

namespace vrel {
namespace {

using test::PythonPeer;

constexpr int kWaitMs = 10000;

struct Client {
    THTTPSend http;
    Client() {
        http.Protocol = "1.1";
        http.Timeout = kWaitMs;
        http.Sock()->ConnectionTimeout = kWaitMs;
    }
};

// The number after "key": in the first log line that has it; -1 when none.
long long LoggedNumber(const std::vector<std::string>& log, const std::string& key) {
    const std::string quoted = "\"" + key + "\": ";
    for (const std::string& line : log) {
        const std::size_t at = line.find(quoted);
        if (at != std::string::npos) return std::stoll(line.substr(at + quoted.size()));
    }
    return -1;
}

TEST(HttpSendLimits, LineBreaksInTheMethodOrUrlAreRefused) {
    PythonPeer peer("http_peer.py");
    if (!peer.Ready()) GTEST_SKIP() << "skipped: the python peer did not start";
    struct Case {
        std::string method;
        std::string path;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"GET", "/hello?a=1\r\nX-Injected: yes", "The URL contains a line break"},
        {"GET", "/hello\nX-Injected: yes", "The URL contains a line break"},
        {"GET", "/hello\rX-Injected: yes", "The URL contains a line break"},
        {"GET\r\nX-Injected: yes\r\n", "/hello", "The method contains a line break"},
        {"POST\n", "/hello", "The method contains a line break"},
    };
    Client c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method + " " + k.path);
        c.http.Clear();
        EXPECT_FALSE(c.http.HTTPMethod(k.method, peer.Url(k.path)));
        EXPECT_EQ(c.http.FailureText(), k.failure);
        EXPECT_EQ(c.http.Sock()->LastError(), WSAEINVAL);
        EXPECT_EQ(c.http.ResultCode(), 500);
    }
    // Nothing reached the server; the next clean request goes out as usual.
    EXPECT_TRUE(peer.Requests().empty()) << peer.Requests().front();
    c.http.Clear();
    ASSERT_TRUE(c.http.HTTPMethod("GET", peer.Url("/hello?a=1")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.http.FailureText(), "");
    const std::vector<std::string> log = peer.Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"head\": \"GET /hello?a=1 HTTP/1.1\\r\\nHost: "), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("X-Injected"), std::string::npos) << log[0];
}

// The log line of the `count`-th request that logged `key`, waiting up to
// 15 s for the peer to write it; "" when it does not come.
std::string NthLogged(const PythonPeer& peer, const std::string& key, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        std::vector<std::string> found;
        for (const std::string& line : peer.Requests())
            if (line.find("\"" + key + "\": ") != std::string::npos) found.push_back(line);
        if (found.size() >= count) return found[count - 1];
        if (std::chrono::steady_clock::now() > deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(HttpSendLimits, ATricklingServerCannotStretchTheCall) {
    PythonPeer peer("http_peer.py");
    if (!peer.Ready()) GTEST_SKIP() << "skipped: the python peer did not start";
    // Each wait gets its bytes in time: the bound of the whole call or the
    // count of empty lines ends the call, long before the peer's own 60 s,
    // whatever the framing of the body.
    const std::string overall = "The call took longer than 3 times its time-out (3000 ms)";
    struct Case {
        std::string query;
        int error;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"framing=status", WSAETIMEDOUT, overall},
        {"framing=chunks", WSAETIMEDOUT, overall},
        {"framing=close", WSAETIMEDOUT, overall},
        {"framing=length", WSAETIMEDOUT, overall},
        {"framing=chunked&every=0.1", WSAENOBUFS, "More than 8 empty lines before a chunk size"},
    };
    std::size_t n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.query);
        Client c;
        c.http.Timeout = 1000;
        EXPECT_FALSE(c.http.HTTPMethod("GET", peer.Url("/trickle?" + k.query)));
        EXPECT_EQ(c.http.Sock()->LastError(), k.error);
        EXPECT_EQ(c.http.FailureText(), k.failure);
        const std::string log = NthLogged(peer, "trickled", ++n);
        EXPECT_NE(log.find("\"ended\": false"), std::string::npos) << log;
    }
    // Empty lines all at once before a chunk size: refused by their count.
    Client c;
    c.http.Timeout = 1000;
    EXPECT_FALSE(c.http.HTTPMethod("GET", peer.Url("/trickle?framing=chunked&n=5000&every=30")));
    EXPECT_EQ(c.http.FailureText(), "More than 8 empty lines before a chunk size");
    EXPECT_EQ(c.http.Sock()->LastError(), WSAENOBUFS);
    EXPECT_EQ(c.http.Sock()->Socket(), -1);
}

TEST(HttpSendLimits, NoReplyBodyOverTheBoundIsKept) {
    PythonPeer peer("http_peer.py");
    if (!peer.Ready()) GTEST_SKIP() << "skipped: the python peer did not start";
    constexpr std::int64_t kBound = 1024 * 1024;
    std::size_t n = 0;
    for (const char* framing : {"length", "chunked", "close"}) {
        SCOPED_TRACE(framing);
        Client within;
        within.http.MaxReplyBody = kBound;
        EXPECT_TRUE(within.http.HTTPMethod("GET", peer.Url(std::string("/big?n=1048576&framing=") + framing)))
            << within.http.Sock()->LastErrorDesc() << within.http.FailureText();
        EXPECT_EQ(within.http.Document().Size(), kBound);
        ++n;

        Client over;
        over.http.MaxReplyBody = kBound;
        EXPECT_FALSE(over.http.HTTPMethod("GET", peer.Url(std::string("/big?n=64000000&framing=") + framing)));
        EXPECT_EQ(over.http.Sock()->LastError(), WSAENOBUFS);
        EXPECT_EQ(over.http.FailureText(), "The reply body is larger than 1048576 bytes");
        EXPECT_LE(over.http.Document().Size(), kBound);
        EXPECT_EQ(over.http.Sock()->Socket(), -1);
        // The peer could write only what the client took plus what the
        // socket buffers hold, far from the 64 MB it offered.
        const std::string log = NthLogged(peer, "sent", ++n);
        ASSERT_FALSE(log.empty());
        EXPECT_LT(std::stoll(log.substr(log.find("\"sent\": ") + 8)), 32LL * 1024 * 1024) << log;
    }
    EXPECT_EQ(THTTPSend().MaxReplyBody, kHttpMaxReplyBody);
}

// A reply without a status line (HTTP/0.9) is body from its first line on:
// that line counts against the bound like every byte kept.
TEST(HttpSendLimits, TheFirstLineOfAReplyWithoutStatusCountsAgainstTheBound) {
    PythonPeer peer("http_peer.py");
    if (!peer.Ready()) GTEST_SKIP() << "skipped: the python peer did not start";
    // The reply is "line one\r\nline two\r\n": 20 bytes, 10 in its first line.
    for (const std::int64_t bound : {20, 15, 10}) {
        SCOPED_TRACE(bound);
        Client c;
        c.http.MaxReplyBody = bound;
        const bool ok = c.http.HTTPMethod("GET", peer.Url("/http09"));
        if (bound >= 20) {
            EXPECT_TRUE(ok) << c.http.Sock()->LastErrorDesc();
            EXPECT_EQ(c.http.Document().Bytes(), "line one\r\nline two\r\n");
            EXPECT_EQ(c.http.DownloadSize(), 20);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(c.http.Sock()->LastError(), WSAENOBUFS);
            EXPECT_EQ(c.http.FailureText(), "The reply body is larger than " + std::to_string(bound) + " bytes");
            EXPECT_LE(c.http.Document().Size(), bound);
        }
    }
}

TEST(HttpSendLimits, ReplyHeadsOverTheLimitsFailWithAClearReason) {
    PythonPeer peer("http_peer.py");
    if (!peer.Ready()) GTEST_SKIP() << "skipped: the python peer did not start";
    struct Case {
        std::string path;
        std::string failure;  // "" when the reply is within the limits
    };
    const std::vector<Case> cases = {
        {"/huge-header", "A line of the reply is longer than 32768 bytes"},
        {"/huge-header?n=30000", ""},
        {"/many-headers?n=300", "The reply has more than 256 header lines"},
        {"/many-headers?n=120&fold=1", ""},  // 240 lines, continuation lines included
        {"/interim-flood?n=1000", "The reply has more than 256 header lines"},
        {"/interim-flood?n=100", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        Client c;
        const bool ok = c.http.HTTPMethod("GET", peer.Url(k.path));
        EXPECT_EQ(c.http.FailureText(), k.failure);
        if (k.failure.empty()) {
            EXPECT_TRUE(ok) << c.http.Sock()->LastErrorDesc();
            EXPECT_EQ(c.http.ResultCode(), 200);
            EXPECT_EQ(c.http.Document().Bytes(), k.path.starts_with("/interim") ? "final" : "ok");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(c.http.Sock()->LastError(), WSAENOBUFS);
            // The broken connection is not kept.
            EXPECT_EQ(c.http.Sock()->Socket(), -1);
        }
    }
    // The 64 MiB line was not read whole: the peer could write only what the
    // client took before giving up plus what the socket buffers hold.
    const long long sent = LoggedNumber(peer.Requests(), "sent");
    EXPECT_GT(sent, 32768);
    EXPECT_LT(sent, 16LL * 1024 * 1024);
}

TEST(HttpSendLimits, ServerThatStopsReadingTheBodyEndsTheRequest) {
    // The peer takes the connection and reads nothing: the 64 MiB body
    // cannot go out, and the send gives up after the 1 s time-out.
    test::HoldingPeer peer;
    Client c;
    c.http.Timeout = 1000;
    c.http.Document().WriteString(std::string(64 * 1024 * 1024, 'b'));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.http.HTTPMethod("POST", "http://127.0.0.1:" + peer.PortText() + "/upload"));
    EXPECT_EQ(c.http.Sock()->LastError(), WSAETIMEDOUT);
    EXPECT_LT(test::ElapsedMs(start), test::HoldingPeer::kGiveUpBoundMs);
}

}  // namespace
}  // namespace vrel
