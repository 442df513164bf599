// Reaching a target through proxies: SOCKS 5 through microsocks, SOCKS 4/4a
// through a small python proxy, the HTTP CONNECT tunnel through tinyproxy,
// and scripted proxies for the exact bytes and the answers real proxies do
// not give.
#include <future>
#include <memory>

#include "SocketTestSupport.h"
#include "TestSupport.h"
#include "foundation/Quibblock.h"
#include "foundation/Quibcode.h"
#include "foundation/Quibip.h"

namespace vrel {
namespace {

using test::LoopbackServer;
using test::ProcessGuard;
using test::RecvFd;
using test::RecvUntilClosedFd;
using test::SendAllFd;

// A proxy program on a free port, stopped when the object goes.
struct ProxyProcess {
    // The port is picked while the object is built, so PortText() can already go into the argument
    // list that Start() receives.
    int port = test::FreeLoopbackPort();
    std::unique_ptr<ProcessGuard> process;
    bool ready = false;

    // A failed start is not reported here. It only leaves ready false, so a test has to check with
    // REQUIRE_READY before it connects.
    void Start(const std::vector<std::string>& argv) {
        process = std::make_unique<ProcessGuard>(argv);
        ready = process->Started() && test::WaitForTcpPort(port, 5000);
    }
    std::string PortText() const { return std::to_string(port); }
};

// With an empty user neither -u nor -P is passed and pass is ignored, so the proxy then asks for
// no login. The returned object owns the process and must live as long as the test uses the proxy.
std::unique_ptr<ProxyProcess> StartMicrosocks(const std::string& user = "", const std::string& pass = "") {
    auto p = std::make_unique<ProxyProcess>();
    std::vector<std::string> argv{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", p->PortText()};
    if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", pass});
    p->Start(argv);
    return p;
}

// This has to be a macro, because GTEST_SKIP returns from the function it stands in and a helper
// function would only leave itself. It uses ->, so a proxy held as a plain object is passed by
// address.
#define REQUIRE_READY(proxy) \
    if (!(proxy)->ready) GTEST_SKIP() << "skipped: the proxy did not start"

// The line must come without its line end: CR LF is added for sending, and RecvString() hands the
// echo back without it.
void ExpectEcho(TTCPBlockSocket& s, const std::string& line) {
    s.SendString(line + "\r\n");
    EXPECT_EQ(s.RecvString(3000), line);
    EXPECT_EQ(s.LastError(), 0) << s.LastErrorDesc();
}

// A scripted peer that hands what it read to the test.
struct RecordingProxy {
    // The order of these members matters. The future is taken from the promise, and the server,
    // whose handler fills the promise, is built last and destroyed first.
    std::promise<std::string> promise;
    std::future<std::string> future = promise.get_future();
    std::unique_ptr<LoopbackServer> server;

    // The script's return value is what Read() later delivers. A promise can be set only once, so
    // one object serves one connection, and the handler holds a pointer to the object, which
    // therefore must not be moved.
    explicit RecordingProxy(std::function<std::string(int)> script)
        : server(std::make_unique<LoopbackServer>([this, script](int fd) { promise.set_value(script(fd)); })) {}
    // The value arrives only when the script has returned, so tests close their socket first. The
    // six seconds outlast a single 3000 ms wait in a script, and a script that hangs gives a
    // failed comparison instead of a blocked test. It can be called once, as get() empties the
    // future.
    std::string Read() {
        if (future.wait_for(std::chrono::seconds(6)) != std::future_status::ready) return "<nothing>";
        return future.get();
    }
    std::string PortText() const { return server->PortText(); }
};

// Appending value by value keeps zero bytes, at which a string built from a plain literal would
// end. Values above 127, such as 0xBB, are narrowed to the char with the same bits.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// ---- SOCKS 5 ---------------------------------------------------------------------

TEST(Socks, Socks5ThroughMicrosocks) {
    VREL_REQUIRE_PROGRAM("microsocks");
    // The 3 matches the three cases below, each of which opens its own connection through the
    // proxy.
    LoopbackServer echo(test::EchoHandler(), 3);
    auto proxy = StartMicrosocks();
    REQUIRE_READY(proxy);
    struct Case {
        const char* host;
        bool proxyResolves;
    } cases[] = {{"127.0.0.1", true}, {"localhost", true}, {"localhost", false}};
    for (const Case& c : cases) {
        TTCPBlockSocket s;
        s.SocksIP = "127.0.0.1";
        s.SocksPort = proxy->PortText();
        s.SocksResolver = c.proxyResolves;
        s.Connect(c.host, echo.PortText());
        ASSERT_EQ(s.LastError(), 0) << c.host << ": " << s.LastErrorDesc();
        EXPECT_TRUE(s.UsingSocks());
        EXPECT_EQ(s.SocksLastError(), 0);
        // The remote address is expected to be the host as it was passed, so "localhost" comes
        // back as a name even in the case where the proxy does not resolve it.
        EXPECT_EQ(s.GetRemoteSinIP(), c.host);
        EXPECT_EQ(s.GetRemoteSinPort(), echo.Port());
        EXPECT_TRUE(IsIPv4Address(s.GetLocalSinIP())) << s.GetLocalSinIP();  // as the proxy announces it
        ExpectEcho(s, std::string("via socks5 to ") + c.host);
    }
}

TEST(Socks, Socks5AuthenticationThroughMicrosocks) {
    VREL_REQUIRE_PROGRAM("microsocks");
    LoopbackServer echo(test::EchoHandler());
    auto proxy = StartMicrosocks("alice", "s3cret");
    REQUIRE_READY(proxy);
    // The socket is returned on the heap so that its error state, and for the good login its open
    // connection, can still be examined after the attempt.
    auto attempt = [&](const std::string& user, const std::string& pass) {
        auto s = std::make_unique<TTCPBlockSocket>();
        s->SocksIP = "127.0.0.1";
        s->SocksPort = proxy->PortText();
        s->SocksUsername = user;
        s->SocksPassword = pass;
        s->SocksTimeout = 3000;
        s->Connect("127.0.0.1", echo.PortText());
        return s;
    };
    auto wrong = attempt("alice", "wrong");
    EXPECT_EQ(wrong->LastError(), 10091);
    EXPECT_EQ(wrong->LastErrorDesc(), "Network subsystem is unusable");
    auto none = attempt("", "");  // the proxy accepts no unauthenticated client
    EXPECT_EQ(none->LastError(), 10091);
    EXPECT_FALSE(none->UsingSocks());
    // A user name longer than a one-byte length can carry is refused before
    // anything is sent for it.
    auto tooLong = attempt(std::string(300, 'u'), "s3cret");
    EXPECT_EQ(tooLong->LastError(), 10040);
    EXPECT_EQ(tooLong->LastErrorDesc(), "Message too long");
    // 256 is one more than the 255 a length byte can hold, so this checks the password limit
    // exactly at its edge.
    auto longPassword = attempt("alice", std::string(256, 'p'));
    EXPECT_EQ(longPassword->LastError(), 10040);

    // This is the first attempt to get as far as the echo server. The ones before it end during
    // the exchange with the proxy.
    auto ok = attempt("alice", "s3cret");
    ASSERT_EQ(ok->LastError(), 0) << ok->LastErrorDesc();
    ExpectEcho(*ok, "authenticated");
}

TEST(Socks, Socks5RequestBytesAndAnnouncedAddress) {
    // The script plays the proxy's side in step with the client: greeting, choice of method,
    // request, reply. Each read asks for the exact number of bytes due at that step, so an answer
    // is sent only after the client's message is in.
    RecordingProxy proxy([](int fd) {
        std::string seen = RecvFd(fd, 3, 3000);
        SendAllFd(fd, Bytes({5, 0}));
        // Five bytes of version, command, reserved byte, address type and name length, then the
        // seven letters of "example" and two port bytes: 14 in all.
        seen += RecvFd(fd, 5 + 7 + 2, 3000);
        SendAllFd(fd, Bytes({5, 0, 0, 1, 10, 1, 2, 3, 0x1F, 0x90}));
        // Waiting for the close keeps the connection open while the test looks at the socket.
        RecvUntilClosedFd(fd, 3000);
        return seen;
    });
    TTCPBlockSocket s;
    s.SocksIP = "127.0.0.1";
    s.SocksPort = proxy.PortText();
    s.Connect("example", "25");
    EXPECT_EQ(s.LastError(), 0) << s.LastErrorDesc();
    // The local side shows what the proxy announced in its reply, while the remote side keeps the
    // target that was asked for.
    EXPECT_EQ(s.GetLocalSinIP(), "10.1.2.3");
    EXPECT_EQ(s.GetLocalSinPort(), 8080);
    EXPECT_EQ(s.GetRemoteSinIP(), "example");
    EXPECT_EQ(s.GetRemoteSinPort(), 25);
    // The script is still waiting for the connection to end, so closing comes before Read().
    s.CloseSocket();
    EXPECT_EQ(proxy.Read(), Bytes({5, 1, 0}) + Bytes({5, 1, 0, 3, 7}) + "example" + Bytes({0, 25}));
}

TEST(Socks, Socks5CredentialLengthsAreByteCounts) {
    const std::string user = "jo\xC3\xA3o";  // five bytes of UTF-8, four characters
    RecordingProxy proxy([](int fd) {
        // With a user name set the greeting grows from three bytes to four, since it offers two
        // methods: 2 for user name and password, and 0 for none.
        std::string seen = RecvFd(fd, 4, 3000);
        SendAllFd(fd, Bytes({5, 2}));
        // Version, user length, five user bytes, password length and two password bytes. A client
        // that counted characters would send 4 as the user length and the comparison at the end
        // would fail.
        seen += RecvFd(fd, 1 + 1 + 5 + 1 + 2, 3000);
        SendAllFd(fd, Bytes({1, 0}));
        // Four header bytes, the 16 bytes of an IPv6 address and the port.
        seen += RecvFd(fd, 4 + 16 + 2, 3000);
        const std::string name = "proxy.local";
        // Address type 3 carries a length byte and a name, here 11 bytes, so the client cannot
        // assume a reply of fixed size.
        SendAllFd(fd, Bytes({5, 0, 0, 3, static_cast<int>(name.size())}) + name + Bytes({0, 80}));
        RecvUntilClosedFd(fd, 3000);
        return seen;
    });
    TTCPBlockSocket s;
    s.SocksIP = "127.0.0.1";
    s.SocksPort = proxy.PortText();
    s.SocksUsername = user;
    s.SocksPassword = "pw";
    s.Connect("::1", "443");
    EXPECT_EQ(s.LastError(), 0) << s.LastErrorDesc();
    EXPECT_EQ(s.GetLocalSinIP(), "proxy.local");
    EXPECT_EQ(s.GetLocalSinPort(), 80);
    s.CloseSocket();
    // The IPv6 literal travels as address type 4 in binary form. Port 443 is sent as 1, 0xBB,
    // since 1 * 256 + 187 = 443.
    EXPECT_EQ(proxy.Read(), Bytes({5, 2, 2, 0}) + Bytes({1, 5}) + user + Bytes({2}) + "pw" +
                                Bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0xBB}));
}

TEST(Socks, Socks5AnswersThatFail) {
    struct Case {
        std::string answer;
        int socksError;
    } cases[] = {
        {Bytes({5, 0, 0, 2, 0, 0, 0, 0, 0, 0}), -1},  // unknown address type
        {Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), 5},   // connection refused by the target
        {Bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0}), -1},  // not a SOCKS 5 answer
    };
    for (const Case& c : cases) {
        // The handler refers to the case by reference, which holds because the array outlives each
        // server made in the loop.
        LoopbackServer proxy([&c](int fd) {
            RecvFd(fd, 3, 3000);
            SendAllFd(fd, Bytes({5, 0}));
            // A request for an IPv4 address has ten bytes: four of header, four of address and two
            // of port.
            RecvFd(fd, 10, 3000);
            SendAllFd(fd, c.answer);
            RecvUntilClosedFd(fd, 3000);
        });
        TTCPBlockSocket s;
        s.SocksIP = "127.0.0.1";
        s.SocksPort = proxy.PortText();
        s.SocksTimeout = 2000;
        s.Connect("127.0.0.1", "25");
        EXPECT_EQ(s.LastError(), 10091);
        // LastError() is the same for all three cases. SocksLastError() tells them apart: the
        // proxy's own code when it sent one, and -1 when the answer could not be used.
        EXPECT_EQ(s.SocksLastError(), c.socksError);
    }
}

TEST(Socks, SilentProxyTimesOut) {
    LoopbackServer proxy([](int fd) { RecvUntilClosedFd(fd, 3000); });
    TTCPBlockSocket s;
    s.SocksIP = "127.0.0.1";
    s.SocksPort = proxy.PortText();
    // The limit is far below the 3000 ms the server stays silent, so the client's own timeout ends
    // the wait and not a closed connection.
    s.SocksTimeout = 300;
    s.Connect("127.0.0.1", "25");
    EXPECT_EQ(s.LastError(), 10060);
}

TEST(Socks, ListenAndAcceptThroughTheProxy) {
    // Listening through a proxy takes two replies on one connection. The first answers Listen()
    // with the address the proxy listens on, the second answers Accept() with the peer that came
    // in.
    RecordingProxy proxy([](int fd) {
        std::string seen = RecvFd(fd, 3, 3000);
        SendAllFd(fd, Bytes({5, 0}));
        seen += RecvFd(fd, 10, 3000);
        SendAllFd(fd, Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0x15, 0xB3}));  // listening on 0.0.0.0:5555
        test::SleepMs(100);
        SendAllFd(fd, Bytes({5, 0, 0, 1, 10, 0, 0, 9, 0x11, 0x5C}));  // 10.0.0.9:4444 came in
        // The peer's data follows the second reply directly, so Accept() must take only the reply
        // and leave these bytes for RecvString().
        SendAllFd(fd, "hello\r\n");
        RecvUntilClosedFd(fd, 3000);
        return seen;
    });
    TTCPBlockSocket s;
    s.SocksIP = "127.0.0.1";
    s.SocksPort = proxy.PortText();
    s.Bind("127.0.0.1", "0");
    // The port the system chose has to be read before Listen(), because afterwards
    // GetLocalSinPort() gives the proxy's port 5555.
    const int localPort = s.GetLocalSinPort();
    s.Listen();
    ASSERT_EQ(s.LastError(), 0) << s.LastErrorDesc();
    EXPECT_TRUE(s.UsingSocks());
    EXPECT_EQ(s.GetLocalSinIP(), "127.0.0.1");  // the proxy's 0.0.0.0 means the proxy itself
    EXPECT_EQ(s.GetLocalSinPort(), 5555);
    // No new descriptor appears: the connection to the proxy itself now carries the peer's data.
    EXPECT_EQ(s.Accept(), s.Socket());
    EXPECT_EQ(s.LastError(), 0);
    EXPECT_EQ(s.GetRemoteSinIP(), "10.0.0.9");
    EXPECT_EQ(s.GetRemoteSinPort(), 4444);
    EXPECT_EQ(s.RecvString(2000), "hello");
    s.CloseSocket();
    // Command 2 asks the proxy to listen. The bound port is split into high and low byte, so 50000
    // would be sent as 195, 80.
    EXPECT_EQ(proxy.Read(), Bytes({5, 1, 0}) + Bytes({5, 2, 0, 1, 127, 0, 0, 1, localPort >> 8, localPort & 0xFF}));
}

TEST(Socks, FailedProxyListenAndAcceptGive11003) {
    LoopbackServer proxy([](int fd) {
        RecvFd(fd, 3, 3000);
        SendAllFd(fd, Bytes({5, 0}));
        RecvFd(fd, 10, 3000);
        SendAllFd(fd, Bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0}));  // command not supported
        RecvUntilClosedFd(fd, 3000);
    });
    TTCPBlockSocket s;
    s.SocksIP = "127.0.0.1";
    s.SocksPort = proxy.PortText();
    s.Bind("127.0.0.1", "0");
    s.Listen();
    // A refused listen has its own error, 11003, where a refused Connect() gives 10091. The
    // proxy's code 7 stays readable in SocksLastError().
    EXPECT_EQ(s.LastError(), 11003);
    EXPECT_EQ(s.SocksLastError(), 7);
}

// ---- SOCKS 4 and 4a -----------------------------------------------------------------

TEST(Socks, Socks4And4aThroughAPythonProxy) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    // Two connections are enough, because the attempt as "mallory" is refused by the proxy and
    // never reaches the echo server.
    LoopbackServer echo(test::EchoHandler(), 2);
    auto proxy = std::make_unique<ProxyProcess>();
    proxy->Start({"/usr/bin/python3", std::string(VREL_SOURCE_DIR) + "/tests/foundation/socks4_server.py",
                  proxy->PortText(), "bob"});
    REQUIRE_READY(proxy);
    for (const char* host : {"127.0.0.1", "localhost"}) {  // plain and 4a
        TTCPBlockSocket s;
        s.SocksType = ST_Socks4;
        s.SocksIP = "127.0.0.1";
        s.SocksPort = proxy->PortText();
        s.SocksUsername = "bob";
        s.Connect(host, echo.PortText());
        ASSERT_EQ(s.LastError(), 0) << host << ": " << s.LastErrorDesc();
        // SOCKS 4 reports success as 90, not as 0 like SOCKS 5, and a refusal as 91.
        EXPECT_EQ(s.SocksLastError(), 90);
        EXPECT_TRUE(s.UsingSocks());
        ExpectEcho(s, std::string("via socks4 to ") + host);
    }
    TTCPBlockSocket s;
    s.SocksType = ST_Socks4;
    s.SocksIP = "127.0.0.1";
    s.SocksPort = proxy->PortText();
    s.SocksUsername = "mallory";
    s.Connect("127.0.0.1", echo.PortText());
    EXPECT_EQ(s.LastError(), 10091);
    EXPECT_EQ(s.SocksLastError(), 91);
}

TEST(Socks, Socks4aRequestBytes) {
    RecordingProxy proxy([](int fd) {
        // Eight fixed bytes, "user" with its closing zero (5) and "example" with its closing zero
        // (8).
        const std::string seen = RecvFd(fd, 8 + 5 + 8, 3000);
        // In a SOCKS 4 reply the port stands before the address, the other way round from SOCKS 5:
        // port 25, then 1.2.3.4.
        SendAllFd(fd, Bytes({0, 90, 0, 25, 1, 2, 3, 4}));
        RecvUntilClosedFd(fd, 3000);
        return seen;
    });
    TTCPBlockSocket s;
    s.SocksType = ST_Socks4;
    s.SocksIP = "127.0.0.1";
    s.SocksPort = proxy.PortText();
    s.SocksUsername = "user";
    s.Connect("example", "25");
    EXPECT_EQ(s.LastError(), 0) << s.LastErrorDesc();
    EXPECT_EQ(s.GetLocalSinIP(), "1.2.3.4");
    EXPECT_EQ(s.GetLocalSinPort(), 25);
    s.CloseSocket();
    EXPECT_EQ(proxy.Read(), Bytes({4, 1, 0, 25, 0, 0, 0, 1}) + "user" + Bytes({0}) + "example" + Bytes({0}));
}

// ---- HTTP CONNECT tunnel ------------------------------------------------------------

struct Tinyproxy : ProxyProcess {
    test::TempDir dir;
    // The base is built first, so its port is known here, and the configuration has to be on disk
    // before Start() runs the program. ConnectPort limits tunnels to this one port, which the
    // refused case in the test below relies on.
    Tinyproxy(int connectPort, const std::string& basicAuth = "") {
        std::string conf = "Port " + PortText() + "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n" +
                           "ConnectPort " + std::to_string(connectPort) + "\nMaxClients 10\nLogLevel Error\n";
        if (!basicAuth.empty()) conf += "BasicAuth " + basicAuth + "\n";
        test::WriteFile(dir / "tinyproxy.conf", conf);
        // With -d tinyproxy stays in the foreground, so the guarded process is the proxy itself
        // and not a parent that has already ended.
        Start({"tinyproxy", "-d", "-c", (dir / "tinyproxy.conf").string()});
    }
};

TEST(Socks, HttpTunnelThroughTinyproxy) {
    VREL_REQUIRE_PROGRAM("tinyproxy");
    LoopbackServer echo(test::EchoHandler(), 2);
    Tinyproxy proxy(echo.Port());
    REQUIRE_READY(&proxy);
    TTCPBlockSocket s;
    s.HTTPTunnelIP = "127.0.0.1";
    s.HTTPTunnelPort = proxy.PortText();
    s.Connect("127.0.0.1", echo.PortText());
    ASSERT_EQ(s.LastError(), 0) << s.LastErrorDesc();
    EXPECT_TRUE(s.HTTPTunnel());
    EXPECT_EQ(s.GetRemoteSinIP(), "127.0.0.1");
    EXPECT_EQ(s.GetRemoteSinPort(), echo.Port());
    ExpectEcho(s, "through the tunnel");

    // A port the proxy does not tunnel to is refused.
    TTCPBlockSocket refused;
    refused.HTTPTunnelIP = "127.0.0.1";
    refused.HTTPTunnelPort = proxy.PortText();
    // Any port other than the echo server's is outside ConnectPort, so the refusal comes from the
    // proxy.
    refused.Connect("127.0.0.1", std::to_string(test::FreeLoopbackPort()));
    EXPECT_EQ(refused.LastError(), 10061);
    EXPECT_EQ(refused.LastErrorDesc(), "Connection refused");
    EXPECT_FALSE(refused.HTTPTunnel());
}

TEST(Socks, HttpTunnelWithProxyAuthentication) {
    VREL_REQUIRE_PROGRAM("tinyproxy");
    LoopbackServer echo(test::EchoHandler());
    Tinyproxy proxy(echo.Port(), "tunnel pass-word");
    REQUIRE_READY(&proxy);
    auto attempt = [&](const std::string& user, const std::string& pass) {
        auto s = std::make_unique<TTCPBlockSocket>();
        s->HTTPTunnelIP = "127.0.0.1";
        s->HTTPTunnelPort = proxy.PortText();
        s->HTTPTunnelUser = user;
        s->HTTPTunnelPass = pass;
        s->HTTPTunnelTimeout = 3000;
        s->Connect("127.0.0.1", echo.PortText());
        return s;
    };
    // A rejected login to an HTTP proxy gives 10061, the same error as a refused port, while a
    // SOCKS proxy gives 10091. The temporary socket lives until the end of the statement.
    EXPECT_EQ(attempt("", "")->LastError(), 10061);
    EXPECT_EQ(attempt("tunnel", "wrong")->LastError(), 10061);
    auto ok = attempt("tunnel", "pass-word");
    ASSERT_EQ(ok->LastError(), 0) << ok->LastErrorDesc();
    ExpectEcho(*ok, "authorised");
}

TEST(Socks, HttpTunnelRequestAndStatusLines) {
    struct Case {
        std::string answer;
        bool open;
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\nProxy-agent: test\r\n\r\n", true},
        {"HTTP/1.0 200 OK\n\n", true},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
        {"HTTP/1.1 20\n\n", false},  // eleven characters: not a status line
    };
    for (const Case& c : cases) {
        RecordingProxy proxy([&c](int fd) {
            std::string seen;
            // Reading one byte at a time stops exactly at the blank line that ends the request. An
            // empty read, on timeout or close, ends the loop so that a short request still reaches
            // the comparison.
            while (seen.find("\r\n\r\n") == std::string::npos) {
                const std::string piece = RecvFd(fd, 1, 3000);
                if (piece.empty()) break;
                seen += piece;
            }
            SendAllFd(fd, c.answer);
            RecvUntilClosedFd(fd, 3000);
            return seen;
        });
        TTCPBlockSocket s;
        s.HTTPTunnelIP = "127.0.0.1";
        s.HTTPTunnelPort = proxy.PortText();
        s.HTTPTunnelUser = "u";
        s.HTTPTunnelPass = "p";
        // An IPv6 target needs brackets in the CONNECT line, and the service name must be turned
        // into its number, so this becomes [::1]:25.
        s.Connect("::1", "smtp");
        EXPECT_EQ(s.HTTPTunnel(), c.open) << c.answer;
        EXPECT_EQ(s.LastError(), c.open ? 0 : 10061) << c.answer;
        if (c.open) {
            EXPECT_EQ(s.GetRemoteSinIP(), "[::1]");
            EXPECT_EQ(s.GetRemoteSinPort(), 25);
        }
        s.CloseSocket();
        // The request is the same in every case, including the 407 one: the credentials go out
        // with the first request and not only after the proxy asks for them.
        EXPECT_EQ(proxy.Read(),
                  "CONNECT [::1]:25 HTTP/1.0\r\nProxy-Authorization: Basic " + Base64Encode("u:p") + "\r\n\r\n");
    }
}

}  // namespace
}  // namespace vrel
