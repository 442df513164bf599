// The HTTP client against real peers: nginx (keep-alive, ranges, gzip,
// basic authentication, TLS), the scripted python server of this folder
// (chunked bodies with trailers, close-delimited and old-style replies,
// cookies, "Expect: 100-continue"), tinyproxy (absolute URIs and CONNECT),
// and a raw loop-back peer that records the exact request bytes.
#include "net/Quibhttp.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpPeers.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelCompress.h"
#include "net/Quibssl.h"

namespace vrel {
namespace {

using test::CountContaining;
using test::LoopbackServer;
using test::NginxServer;
using test::PythonPeer;
using test::ReadFile;
using test::RunCommand;
using test::SelfSignedCertificate;
using test::ShellQuote;
using test::TempDir;
using test::TinyproxyServer;
using test::WriteFile;

constexpr int kWaitMs = 10000;

#define REQUIRE_PEER(peer)                                                 \
    do {                                                                   \
        if (!(peer).Ready()) GTEST_SKIP() << "skipped: the peer did not start"; \
    } while (0)

// A client with bounded waits.
struct Client {
    THTTPSend http;
    explicit Client(const std::string& protocol = "1.1") {
        http.Protocol = protocol;
        http.Timeout = kWaitMs;
        http.Sock()->ConnectionTimeout = kWaitMs;
    }
    std::string Body() const { return http.Document().Bytes(); }
    bool Get(const std::string& url) {
        http.Clear();
        return http.HTTPMethod("GET", url);
    }
};

std::string Pattern(int size, int step) {
    std::string data(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>((i * step) % 251);
    return data;
}

// One request read from a raw connection: the header block and the body its
// Content-Length announces, or, for a request line without a version
// (HTTP/0.9), that line. Empty when nothing (complete) arrives in time.
std::string ReadRequestFd(int fd) {
    // The request is complete at the empty line, or, for a request line
    // without a version, at the end of that line.
    auto headComplete = [](const std::string& data) {
        if (data.find("\r\n\r\n") != std::string::npos) return true;
        const std::size_t eol = data.find("\r\n");
        return eol != std::string::npos && data.substr(0, eol).find(" HTTP/") == std::string::npos;
    };
    std::string data;
    while (!headComplete(data)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0) return {};
        char buf[65536];
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) return {};
        data.append(buf, static_cast<std::size_t>(r));
    }
    if (data.find("\r\n\r\n") == std::string::npos) return data;
    const std::size_t headerEnd = data.find("\r\n\r\n") + 4;
    std::size_t length = 0;
    const std::size_t cl = data.find("Content-Length: ");
    if (cl != std::string::npos && cl < headerEnd) length = std::stoul(data.substr(cl + 16));
    if (data.size() < headerEnd + length) data += test::RecvFd(fd, headerEnd + length - data.size(), kWaitMs);
    return data;
}

// A raw peer: records every request (header block and body) and answers
// each with the same bytes.
class RecordingPeer {
public:
    explicit RecordingPeer(std::string reply, int connections = 1)
        : reply_(std::move(reply)), server_([this](int fd) { Serve(fd); }, connections) {}

    std::string PortText() const { return server_.PortText(); }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The lines of the first request's header block.
    std::vector<std::string> HeaderLines() {
        const std::vector<std::string> all = Requests();
        std::vector<std::string> lines;
        if (all.empty()) return lines;
        const std::string head = all[0].substr(0, all[0].find("\r\n\r\n"));
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = head.find("\r\n", start);
            lines.push_back(head.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 2;
        }
        return lines;
    }

private:
    void Serve(int fd) {
        const std::string request = ReadRequestFd(fd);
        if (request.empty()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        test::SendAllFd(fd, reply_);
    }

    std::string reply_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    LoopbackServer server_;
};

// The connection number the python peer logged for a request.
int ConnectionOf(const std::string& logLine) {
    const std::size_t at = logLine.find("\"conn\": ");
    return at == std::string::npos ? -1 : std::stoi(logLine.substr(at + 8));
}

// True when every logged request came over one connection.
bool OneConnection(const std::vector<std::string>& log) {
    for (const std::string& line : log)
        if (ConnectionOf(line) != ConnectionOf(log.front())) return false;
    return !log.empty();
}

const char* const kShortReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// ---- The request ------------------------------------------------------------------

TEST(HttpSendRequest, HeaderBlockOrderAndContent) {
    RecordingPeer peer(kShortReply);
    Client c("1.0");
    c.http.ProxyHost = "127.0.0.1";
    c.http.ProxyPort = peer.PortText();
    c.http.ProxyUser = "proxy";
    c.http.ProxyPass = "pp";
    c.http.Cookies().Add("a=1");
    c.http.Cookies().Add("b=2");
    c.http.RangeStart = 10;
    c.http.RangeEnd = 5;  // below the start: an open range
    c.http.MimeType = "application/x-www-form-urlencoded";
    c.http.Headers().Add("X-Extra: yes");
    c.http.Document().WriteString("k=v");
    ASSERT_TRUE(c.http.HTTPMethod("post", "http://us%40er:p%3Ass@example.test/path/doc?x=1&y=2"))
        << c.http.Sock()->LastErrorDesc();
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.Body(), "ok");

    const std::vector<std::string> expected{
        "POST http://example.test:80/path/doc?x=1&y=2 HTTP/1.0",
        "Host: example.test",
        "Proxy-Authorization: Basic " + Base64Encode("proxy:pp"),
        "Authorization: Basic " + Base64Encode("us@er:p:ss"),
        "Proxy-Keep-Alive: 300",
        "Proxy-Connection: keep-alive",
        "Cookie: a=1; b=2",
        "Range: bytes=10-",
        "User-Agent: Mozilla/4.0 (compatible; Quib)",
        "Content-Type: application/x-www-form-urlencoded",
        "Content-Length: 3",
        "X-Extra: yes"};
    EXPECT_EQ(peer.HeaderLines(), expected);
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_TRUE(peer.Requests()[0].ends_with("\r\n\r\nk=v"));
    // A small body travels with the header block and is counted with it.
    EXPECT_EQ(c.http.UploadSize(), static_cast<std::int64_t>(peer.Requests()[0].size()));
}

TEST(HttpSendRequest, RequestLineAndHostThroughProxy) {
    struct Case {
        std::string url;
        std::string requestLine;
        std::string host;
    };
    const std::vector<Case> cases{
        {"http://example.test/a", "GET http://example.test:80/a HTTP/1.0", "Host: example.test"},
        {"HTTP://example.test:8080/a", "GET HTTP://example.test:8080/a HTTP/1.0", "Host: example.test:8080"},
        {"http://[2001:db8::1]:8080/", "GET http://[2001:db8::1]:8080/ HTTP/1.0", "Host: [2001:db8::1]:8080"},
        {"ftp://example.test:2121/f", "GET ftp://example.test:2121/f HTTP/1.0", "Host: example.test"},
    };
    for (const Case& tc : cases) {
        RecordingPeer peer(kShortReply);
        Client c("1.0");
        c.http.ProxyHost = "127.0.0.1";
        c.http.ProxyPort = peer.PortText();
        c.http.KeepAlive = false;
        ASSERT_TRUE(c.Get(tc.url)) << tc.url;
        const std::vector<std::string> lines = peer.HeaderLines();
        ASSERT_GE(lines.size(), 3u) << tc.url;
        EXPECT_EQ(lines[0], tc.requestLine);
        EXPECT_EQ(lines[1], tc.host);
        EXPECT_EQ(lines[2], "Proxy-Connection: close");
    }
}

TEST(HttpSendRequest, DirectRequestLines) {
    RecordingPeer peer(kShortReply, 3);
    {
        Client c("0.9");
        ASSERT_TRUE(c.Get("http://127.0.0.1:" + peer.PortText() + "/old"));
    }
    {
        Client c("1.1");
        c.http.AddPortNumberToHost = false;
        c.http.UserAgent.clear();
        c.http.Status100 = true;  // no body: no Expect line
        ASSERT_TRUE(c.Get("http://127.0.0.1:" + peer.PortText() + "/*"));
    }
    const std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // HTTP/0.9: the request line alone.
    EXPECT_EQ(requests[0], "GET /old\r\n");
    EXPECT_EQ(requests[1],
              "GET * HTTP/1.1\r\nHost: 127.0.0.1\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n\r\n");
}

TEST(HttpSendRequest, DecodeStatus) {
    struct Case {
        std::string line;
        int code;
        std::string text;
    };
    const std::vector<Case> cases{{"HTTP/1.1 200 OK", 200, "OK"},
                                  {"HTTP/1.0   404   Not  Found  ", 404, "Not  Found"},
                                  {"HTTP/1.1 204", 204, ""},
                                  {"HTTP/1.1 abc Odd", 0, "Odd"},
                                  {"garbage", 0, ""}};
    THTTPSend http;
    for (const Case& tc : cases) {
        http.DecodeStatus(tc.line);
        EXPECT_EQ(http.ResultCode(), tc.code) << tc.line;
        EXPECT_EQ(http.ResultString(), tc.text) << tc.line;
    }
}

// ---- Connections: keep-alive against nginx -------------------------------------------

TEST(HttpSendConnection, KeepAliveReusesOneConnectionOnlyWithHttp11) {
    VREL_REQUIRE_PROGRAM("nginx");
    NginxServer nginx;
    const std::string content = Pattern(5000, 7);
    WriteFile(nginx.Root() / "file.bin", content);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
    const std::string url = "http://127.0.0.1:" + nginx.PortText() + "/file.bin";

    Client kept("1.1");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(kept.Get(url));
        EXPECT_EQ(kept.http.ResultCode(), 200);
        EXPECT_EQ(kept.Body(), content);
        EXPECT_EQ(kept.http.DownloadSize(), 5000);
    }
    Client closing("1.0");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(closing.Get(url));

    const std::vector<std::string> log = nginx.AccessLog(5);
    ASSERT_EQ(log.size(), 5u);
    auto connectionOf = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    EXPECT_EQ(connectionOf(log[0]), connectionOf(log[1]));
    EXPECT_EQ(connectionOf(log[1]), connectionOf(log[2]));
    EXPECT_NE(connectionOf(log[3]), connectionOf(log[4]));
    EXPECT_NE(connectionOf(log[2]), connectionOf(log[3]));
    // The keep-alive requests count up on their connection.
    EXPECT_EQ(log[2].substr(log[2].find(' ') + 1, 1), "3");
}

// A raw peer whose first connection answers requests as a kept connection
// until request `closeAt`, which it reads and then closes without answering
// (as a server does whose idle time-out ends just as a request arrives).
// Every other connection answers each request with "answer N", N being the
// connection's number.
class ClosingPeer {
public:
    explicit ClosingPeer(int closeAt) : closeAt_(closeAt), server_([this](int fd) { Serve(fd); }, 3) {}

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + server_.PortText() + path; }
    // "connection: request line" per request received, and the requests.
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve(int fd) {
        const int connection = ++connections_;
        for (int n = 1;; ++n) {
            const std::string request = ReadRequestFd(fd);
            if (request.empty()) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(std::to_string(connection) + ": " + request.substr(0, request.find("\r\n")));
                requests_.push_back(request);
            }
            if (connection == 1 && n == closeAt_) return;
            const std::string body = "answer " + std::to_string(connection);
            test::SendAllFd(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                    body);
        }
    }

    const int closeAt_;
    int connections_ = 0;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    std::vector<std::string> requests_;
    LoopbackServer server_;
};

TEST(HttpSendConnection, AKeptConnectionClosedUnderTheRequestIsRetriedOnlyWhenThatIsSafe) {
    // The server takes the second request on the kept connection and closes
    // it without a word. It may have processed the request: a method that is
    // safe to repeat is made again, body included, on a new connection; a
    // POST (a SOAP request, say) is not submitted twice.
    for (const std::string method : {"PUT", "GET", "POST"}) {
        SCOPED_TRACE(method);
        const bool repeated = method != "POST";
        ClosingPeer peer(2);
        Client c;
        ASSERT_TRUE(c.Get(peer.Url("/first")));
        EXPECT_EQ(c.Body(), "answer 1");
        c.http.Clear();
        c.http.Document().WriteString("the body");
        const std::string line = method + " /second HTTP/1.1";
        std::vector<std::string> expected{"1: GET /first HTTP/1.1", "1: " + line};
        if (repeated) {
            ASSERT_TRUE(c.http.HTTPMethod(method, peer.Url("/second"))) << c.http.Sock()->LastErrorDesc();
            EXPECT_EQ(c.http.ResultCode(), 200);
            EXPECT_EQ(c.Body(), "answer 2");
            expected.push_back("2: " + line);
        } else {
            EXPECT_FALSE(c.http.HTTPMethod(method, peer.Url("/second")));
            EXPECT_EQ(c.http.Sock()->LastError(), WSAECONNRESET);
            EXPECT_EQ(c.http.ResultCode(), 500);
        }
        EXPECT_EQ(peer.Seen(), expected);
        const std::vector<std::string> requests = peer.Requests();
        ASSERT_EQ(requests.size(), expected.size());
        EXPECT_TRUE(requests[1].ends_with("\r\n\r\nthe body"));
        if (!repeated) continue;
        EXPECT_EQ(requests[2], requests[1]);
        EXPECT_EQ(c.http.UploadSize(), static_cast<std::int64_t>(requests[2].size()));
        // The new connection is kept in turn.
        ASSERT_TRUE(c.Get(peer.Url("/third")));
        EXPECT_EQ(c.Body(), "answer 2");
    }
}

TEST(HttpSendConnection, ANewConnectionClosedWithoutAnswerIsAFailure) {
    ClosingPeer peer(1);
    Client c;
    EXPECT_FALSE(c.Get(peer.Url("/only")));
    EXPECT_EQ(c.http.ResultCode(), 500);
    EXPECT_EQ(c.http.Sock()->LastError(), WSAECONNRESET);
    EXPECT_EQ(peer.Seen(), std::vector<std::string>{"1: GET /only HTTP/1.1"});
}

TEST(HttpSendConnection, RangesAndBasicAuthenticationWithNginx) {
    VREL_REQUIRE_PROGRAM("nginx");
    NginxServer nginx;
    const std::string content = Pattern(1000, 3);
    WriteFile(nginx.Root() / "data.bin", content);
    WriteFile(nginx.Root() / "private" / "secret.txt", "for your eyes only\n");
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
    const std::string base = "http://127.0.0.1:" + nginx.PortText();

    Client c;
    c.http.Clear();
    c.http.RangeStart = 100;
    c.http.RangeEnd = 199;
    ASSERT_TRUE(c.http.HTTPMethod("GET", base + "/data.bin"));
    EXPECT_EQ(c.http.ResultCode(), 206);
    EXPECT_EQ(c.Body(), content.substr(100, 100));

    c.http.Clear();
    c.http.RangeStart = 900;
    ASSERT_TRUE(c.http.HTTPMethod("GET", base + "/data.bin"));
    EXPECT_EQ(c.http.ResultCode(), 206);
    EXPECT_EQ(c.Body(), content.substr(900));
    EXPECT_EQ(CountContaining(nginx.AccessLog(2), "\"bytes=900-\""), 1);

    // Credentials in the URL, then from the client's properties; wrong ones.
    ASSERT_TRUE(c.Get("http://user:secret@127.0.0.1:" + nginx.PortText() + "/private/secret.txt"));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.Body(), "for your eyes only\n");
    c.http.UserName = "user";
    c.http.Password = "secret";
    ASSERT_TRUE(c.Get(base + "/private/secret.txt"));
    EXPECT_EQ(c.http.ResultCode(), 200);
    c.http.Password = "wrong";
    ASSERT_TRUE(c.Get(base + "/private/secret.txt"));
    EXPECT_EQ(c.http.ResultCode(), 401);
    EXPECT_EQ(c.http.ResultString(), "Unauthorized");
}

TEST(HttpSendConnection, GzipBodyArrivesAsSentAndInflatesWithGzip) {
    VREL_REQUIRE_PROGRAM("nginx");
    VREL_REQUIRE_PROGRAM("gzip");
    NginxServer nginx;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "linha " + std::to_string(i) + " de texto para comprimir\n";
    std::filesystem::create_directories(nginx.Root() / "gz");
    WriteFile(nginx.Root() / "gz" / "text.txt", text);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();

    Client c;
    c.http.Clear();
    c.http.Headers().Add("Accept-Encoding: gzip");
    ASSERT_TRUE(c.http.HTTPMethod("GET", "http://127.0.0.1:" + nginx.PortText() + "/gz/text.txt"));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(CountContaining(c.http.Headers().ToVector(), "Content-Encoding: gzip"), 1);
    // nginx sends a compressed body chunked; the whole body is here.
    EXPECT_EQ(CountContaining(c.http.Headers().ToVector(), "Transfer-Encoding: chunked"), 1);
    EXPECT_EQ(c.http.DownloadSize(), c.http.Document().Size());
    EXPECT_TRUE(UnzipBytes(c.Body()) == text);
    TempDir dir;
    WriteFile(dir / "body.gz", c.Body());
    EXPECT_TRUE(RunCommand("gzip -dc " + ShellQuote((dir / "body.gz").string())).output == text);
}

// ---- Bodies: the scripted peer ---------------------------------------------------------

TEST(HttpSendBody, ChunkedBodyIsReadToItsEndSoTheConnectionCarriesOn) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    ASSERT_TRUE(c.Get(peer.Url("/chunked")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.Body(), "hello, chunky trailers!\n");
    EXPECT_EQ(c.http.DownloadSize(), 24);
    // The trailer and the final CR LF were consumed: the next response on
    // the same connection is read correctly.
    ASSERT_TRUE(c.Get(peer.Url("/hello")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.Body(), "hello world\n");
    ASSERT_TRUE(c.Get(peer.Url("/chunked-with-length")));
    EXPECT_EQ(c.Body(), "0123456789");  // chunked wins over Content-Length
    ASSERT_TRUE(c.Get(peer.Url("/hello")));
    EXPECT_EQ(c.Body(), "hello world\n");

    const std::vector<std::string> log = peer.Requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(OneConnection(log));
}

TEST(HttpSendBody, MalformedChunkIsAFailureAndDropsTheConnection) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    EXPECT_FALSE(c.Get(peer.Url("/chunked-broken")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.Body(), "abcd");
    // The failure says why (the socket itself saw nothing wrong).
    EXPECT_EQ(c.http.FailureText(), "A chunk-size line of the reply is not a hexadecimal number");
    ASSERT_TRUE(c.Get(peer.Url("/hello")));
    EXPECT_EQ(c.Body(), "hello world\n");
}

TEST(HttpSendBody, CloseDelimitedAndSizedBodies) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    ASSERT_TRUE(c.Get(peer.Url("/close-delimited?n=70000")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.http.DownloadSize(), 70000);
    EXPECT_EQ(c.Body(), Pattern(70000, 7));
    EXPECT_EQ(c.http.Sock()->LastError(), 0);
    // The next request opens a new connection.
    ASSERT_TRUE(c.Get(peer.Url("/sized?n=200000")));
    EXPECT_EQ(c.http.DownloadSize(), 200000);
    ASSERT_EQ(c.Body().size(), 200000u);
    EXPECT_EQ(static_cast<unsigned char>(c.Body()[199999]), (199999 * 13) % 256);
    const std::vector<std::string> log = peer.Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(ConnectionOf(log[0]), ConnectionOf(log[1]));
}

TEST(HttpSendBody, ResponsesWithoutBody) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    c.http.Clear();
    ASSERT_TRUE(c.http.HTTPMethod("HEAD", peer.Url("/hello")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.Body(), "");
    EXPECT_EQ(CountContaining(c.http.Headers().ToVector(), "Content-Length: 12"), 1);
    ASSERT_TRUE(c.Get(peer.Url("/no-content")));
    EXPECT_EQ(c.http.ResultCode(), 204);
    ASSERT_TRUE(c.Get(peer.Url("/not-modified")));
    EXPECT_EQ(c.http.ResultCode(), 304);
    ASSERT_TRUE(c.Get(peer.Url("/hello")));
    EXPECT_EQ(c.Body(), "hello world\n");
    // None of them waited for a body that never came: one connection throughout.
    EXPECT_EQ(peer.Requests().size(), 4u);
    EXPECT_TRUE(OneConnection(peer.Requests()));
}

TEST(HttpSendBody, OldStyleInterimAndFoldedReplies) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    // HTTP/1.0 reply without keep-alive: read by length, connection closed.
    ASSERT_TRUE(c.Get(peer.Url("/http10")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.Body(), "old!");
    EXPECT_EQ(c.http.Sock()->Socket(), -1);
    // HTTP/0.9: no status line, the body up to the close.
    ASSERT_TRUE(c.Get(peer.Url("/http09")));
    EXPECT_EQ(c.http.ResultCode(), 0);
    EXPECT_EQ(c.http.Headers().Count(), 0);
    EXPECT_EQ(c.Body(), "line one\r\nline two\r\n");
    // An interim 103 is passed over.
    ASSERT_TRUE(c.Get(peer.Url("/interim")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.http.Headers()[0], "HTTP/1.1 200 OK");
    EXPECT_EQ(c.Body(), "final");
    // A folded field is joined.
    ASSERT_TRUE(c.Get(peer.Url("/folded")));
    EXPECT_EQ(c.http.Headers()[1], "X-Folded: first second");
    EXPECT_EQ(c.Body(), "ok");
}

TEST(HttpSendBody, LargeAndSmallUploads) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    const std::string big(100000, 'x');
    c.http.Clear();
    c.http.Document().WriteString(big);
    ASSERT_TRUE(c.http.HTTPMethod("PUT", peer.Url("/echo")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_EQ(c.http.UploadSize(), 100000);
    EXPECT_EQ(c.http.MimeType, "application/json");
    EXPECT_NE(c.Body().find("\"body\": \"" + big + "\""), std::string::npos);

    // The request body from InputStream, the response into OutputStream.
    TStringStream in("from a stream");
    TMemoryStream out;
    c.http.Clear();
    c.http.InputStream = &in;
    c.http.OutputStream = &out;
    ASSERT_TRUE(c.http.HTTPMethod("POST", peer.Url("/echo")));
    EXPECT_NE(out.Bytes().find("\"body\": \"from a stream\""), std::string::npos);
    EXPECT_EQ(c.http.Document().Size(), 0);
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(c.http.DownloadSize(), out.Size());
}

TEST(HttpSendBody, ExpectContinue) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    c.http.Status100 = true;
    c.http.Document().WriteString("payload");
    ASSERT_TRUE(c.http.HTTPMethod("POST", peer.Url("/expect")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_NE(c.Body().find("\"body\": \"payload\""), std::string::npos);
    EXPECT_EQ(c.http.UploadSize(), 7);

    // A final answer instead of 100: no body is sent and that answer, with
    // its header fields and body, is the response.
    c.http.Clear();
    c.http.Document().WriteString("unwanted");
    ASSERT_TRUE(c.http.HTTPMethod("POST", peer.Url("/expect-reject")));
    EXPECT_EQ(c.http.ResultCode(), 417);
    EXPECT_EQ(c.Body(), "no thanks");
    EXPECT_EQ(c.http.UploadSize(), 0);

    // HTTP/1.0 never sends the Expect line.
    Client old("1.0");
    old.http.Status100 = true;
    old.http.Document().WriteString("x");
    ASSERT_TRUE(old.http.HTTPMethod("POST", peer.Url("/echo")));
    const std::vector<std::string> log = peer.Requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("\"Expect\": \"100-continue\""), std::string::npos);
    EXPECT_NE(log[1].find("\"body\": \"\""), std::string::npos);
    EXPECT_EQ(log[2].find("Expect"), std::string::npos);
}

TEST(HttpSendBody, CookiesGoBackOnlyToTheHostThatSetThem) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    c.http.Cookies().Add("mine=caller");
    ASSERT_TRUE(c.Get(peer.Url("/cookie/set")));
    EXPECT_EQ(c.http.Cookies().Values("session"), "abc123");
    EXPECT_EQ(c.http.Cookies().Values("theme"), "dark");

    ASSERT_TRUE(c.Get(peer.Url("/echo")));
    EXPECT_NE(c.Body().find("\"cookie\": \"mine=caller; session=abc123; theme=dark\""), std::string::npos)
        << c.Body();
    // "localhost" is another host name for the same server.
    ASSERT_TRUE(c.Get("http://localhost:" + peer.PortText() + "/echo"));
    EXPECT_NE(c.Body().find("\"cookie\": \"mine=caller\""), std::string::npos) << c.Body();
    // An empty value removes the cookie.
    ASSERT_TRUE(c.Get(peer.Url("/cookie/clear")));
    EXPECT_EQ(c.http.Cookies().IndexOfName("theme"), -1);
    EXPECT_EQ(c.http.Cookies().Count(), 2);
}

// ---- Failures --------------------------------------------------------------------------

TEST(HttpSendFailure, RefusedAndTimedOutRequestsReturnFalse) {
    Client c;
    const int port = test::FreeLoopbackPort();
    EXPECT_FALSE(c.Get("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_EQ(c.http.ResultCode(), 500);
    EXPECT_EQ(c.http.Sock()->LastError(), 10061);

    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    c.http.Timeout = 300;
    EXPECT_FALSE(c.Get(peer.Url("/slow?s=3")));
    EXPECT_EQ(c.http.Sock()->LastError(), 10060);
    EXPECT_EQ(c.http.ResultCode(), 500);
    // A request that went out and got no answer leaves no request behind:
    // headers and body are those of the (missing) reply.
    c.http.Clear();
    c.http.Headers().Add("X-Request: yes");
    c.http.Document().WriteString("request body");
    EXPECT_FALSE(c.http.HTTPMethod("POST", peer.Url("/slow?s=3")));
    EXPECT_EQ(c.http.ResultCode(), 500);
    EXPECT_EQ(c.http.Headers().Count(), 0);
    EXPECT_EQ(c.http.Document().Size(), 0);
    // The client recovers on a new connection.
    c.http.Timeout = kWaitMs;
    ASSERT_TRUE(c.Get(peer.Url("/hello")));
    EXPECT_EQ(c.Body(), "hello world\n");
}

TEST(HttpSendFailure, SilentTlsPeerIsBoundedByTheTimeout) {
    RegisterOpenSSLPlugin();
    // Accepts the connection and never answers the TLS handshake.
    test::HoldingPeer silent;
    THTTPSend http;
    http.Timeout = 800;  // the socket has no connection time-out of its own
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(http.HTTPMethod("GET", "https://127.0.0.1:" + silent.PortText() + "/"));
    EXPECT_LT(test::ElapsedMs(start), test::HoldingPeer::kGiveUpBoundMs);
    EXPECT_NE(http.Sock()->LastError(), 0);
    EXPECT_EQ(http.Sock()->ConnectionTimeout, 0);
}

TEST(HttpSendFailure, AbortStopsTheRunningRequest) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Client c;
    // The socket looks at its stop flag between waits of this length.
    c.http.Sock()->HeartbeatRate = 50;
    std::thread stopper([&] {
        test::SleepMs(300);
        c.http.Abort();
    });
    // Without the stop the server's answer would come after 6 s, within the wait.
    const bool ok = c.Get(peer.Url("/slow?s=6"));
    stopper.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.http.ResultCode(), 500);
    // The flag was used up: the next request runs normally.
    ASSERT_TRUE(c.Get(peer.Url("/hello")));
    EXPECT_EQ(c.Body(), "hello world\n");
}

// ---- Proxies and TLS -------------------------------------------------------------------

TEST(HttpSendProxy, PlainRequestsThroughTinyproxy) {
    VREL_REQUIRE_PROGRAM("tinyproxy");
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    TinyproxyServer proxy(peer.Port());
    if (!proxy.Ready()) GTEST_SKIP() << "skipped: tinyproxy did not start";
    Client c;
    c.http.ProxyHost = "127.0.0.1";
    c.http.ProxyPort = proxy.PortText();
    ASSERT_TRUE(c.Get(peer.Url("/echo?via=proxy")));
    EXPECT_EQ(c.http.ResultCode(), 200);
    EXPECT_NE(c.Body().find("\"path\": \"/echo?via=proxy\""), std::string::npos) << c.Body();
    EXPECT_NE(c.Body().find("\"host\": \"127.0.0.1:" + peer.PortText() + "\""), std::string::npos);
    ASSERT_TRUE(c.Get(peer.Url("/chunked")));
    EXPECT_EQ(c.Body(), "hello, chunky trailers!\n");
    EXPECT_NE(proxy.Log().find("/echo?via=proxy"), std::string::npos);
}

class HttpSendTls : public ::testing::Test {
protected:
    void SetUp() override { RegisterOpenSSLPlugin(); }
};

TEST_F(HttpSendTls, HttpsDirectAndThroughConnectTunnel) {
    VREL_REQUIRE_PROGRAM("nginx");
    VREL_REQUIRE_PROGRAM("tinyproxy");
    SelfSignedCertificate cert;
    ASSERT_TRUE(cert.ok);
    NginxServer nginx(&cert);
    const std::string content = Pattern(20000, 11);
    WriteFile(nginx.Root() / "secure.bin", content);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
    const std::string url = "HTTPS://127.0.0.1:" + nginx.PortText() + "/secure.bin";

    Client direct;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(direct.Get(url)) << direct.http.Sock()->LastErrorDesc();
        EXPECT_EQ(direct.http.ResultCode(), 200);
        EXPECT_EQ(direct.Body(), content);
    }
    EXPECT_TRUE(direct.http.Sock()->SSL()->SSLEnabled());
    EXPECT_EQ(direct.http.Sock()->SSL()->SNIHost, "");

    TinyproxyServer proxy(nginx.Port());
    if (!proxy.Ready()) GTEST_SKIP() << "skipped: tinyproxy did not start";
    Client tunnelled;
    tunnelled.http.ProxyHost = "127.0.0.1";
    tunnelled.http.ProxyPort = proxy.PortText();
    ASSERT_TRUE(tunnelled.Get(url)) << tunnelled.http.Sock()->LastErrorDesc();
    EXPECT_EQ(tunnelled.http.ResultCode(), 200);
    EXPECT_EQ(tunnelled.Body(), content);
    EXPECT_TRUE(tunnelled.http.Sock()->HTTPTunnel());
    EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos);

    const std::vector<std::string> log = nginx.AccessLog(3);
    ASSERT_EQ(log.size(), 3u);
    // The direct requests shared one TLS connection.
    EXPECT_EQ(log[0].substr(0, log[0].find(' ')), log[1].substr(0, log[1].find(' ')));
}

}  // namespace
}  // namespace vrel
