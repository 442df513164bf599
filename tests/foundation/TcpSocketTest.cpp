// The TCP socket's TLS plug-in routing and the plug-in base. A small plug-in
// that "encrypts" by flipping bit 5 of every byte shows which path the bytes
// take; its failure modes show how the socket reports plug-in errors.
#include <future>

#include "SocketTestSupport.h"
#include "TestSupport.h"
#include "foundation/Quibblock.h"

namespace vrel {
namespace {

using test::LoopbackServer;
using test::RecvUntilClosedFd;
using Clock = std::chrono::steady_clock;

// Flipping the same bit twice restores the byte, so one function serves both directions. "secret"
// becomes "SECRET", since 's' is 0x73 and 'S' is 0x53.
std::string Flip(std::string s) {
    for (char& c : s) c = static_cast<char>(c ^ 0x20);
    return s;
}

// There is no handshake on the wire: Connect() only marks TLS as active, and from then on the
// socket's traffic is expected to pass through SendBuffer() and RecvBuffer(). The tests switch the
// mode after connecting, and it affects sending only.
class TFlipSSL : public TCustomSSL {
public:
    enum Mode { Normal, Stall, Fail };
    using TCustomSSL::TCustomSSL;
    Mode mode = Normal;
    int shutdowns = 0;

    std::string LibName() override { return "flip"; }
    bool Connect() override {
        lastError_ = 0;
        sslEnabled_ = true;
        return true;
    }
    bool Shutdown() override {
        ++shutdowns;
        sslEnabled_ = false;
        return true;
    }
    // Both ways of ending TLS count in shutdowns, so a test can require exactly one without
    // knowing which the socket picks.
    bool BiShutdown() override { return Shutdown(); }
    int SendBuffer(const void* Buffer, int Len) override {
        if (mode == Stall) return 0;  // accepts nothing and reports nothing
        if (mode == Fail) {
            lastError_ = 42;
            lastErrorDesc_ = "flip: record overflow";
            return -1;
        }
        // The bytes are flipped in a copy, so the caller's buffer stays as it was. Flipping keeps
        // the length, so the count returned by the send is also the count of plain bytes accepted.
        const std::string out = Flip(std::string(static_cast<const char*>(Buffer), static_cast<std::size_t>(Len)));
        return sock::Send(socket_->Socket(), out.data(), Len, 0);
    }
    int RecvBuffer(void* Buffer, int Len) override {
        const int r = sock::Recv(socket_->Socket(), Buffer, Len, 0);
        // Only the bytes really received are flipped back. Zero or a negative result goes to the
        // socket untouched.
        if (r > 0) {
            char* p = static_cast<char*>(Buffer);
            for (int i = 0; i < r; ++i) p[i] = static_cast<char>(p[i] ^ 0x20);
        }
        return r;
    }
    // Nothing is held back inside the plug-in: each received byte is handed over at once.
    int WaitingData() override { return 0; }
};

// The cast to a reference throws std::bad_cast if the socket was made with another plug-in, so a
// wrong setup cannot go unnoticed.
TFlipSSL& Flipper(TTCPBlockSocket& s) { return dynamic_cast<TFlipSSL&>(*s.SSL()); }

// Restores the plug-in class of new sockets.
struct PluginClassGuard {
    // The class is saved when the guard is built, so the guard has to be declared before
    // SetSslPluginClass() is called. The destructor also runs when an ASSERT leaves the test
    // early.
    TSSLClass saved = SslPluginClass();
    ~PluginClassGuard() { SetSslPluginClass(saved); }
};

struct CapturePeer {
    std::promise<std::string> promise;
    std::future<std::string> future = promise.get_future();
    // The server comes after the promise it fills. The capture is complete only when the client
    // closes, and the promise allows for just one connection.
    LoopbackServer server{[this](int fd) { promise.set_value(RecvUntilClosedFd(fd, 5000)); }};
    std::string Captured() {
        if (future.wait_for(std::chrono::seconds(6)) != std::future_status::ready) return "<no capture>";
        return future.get();
    }
};

TEST(TcpSocket, WithoutATlsLibraryEveryTlsRequestFails) {
    PluginClassGuard guard;
    // The class is set explicitly so that the test does not depend on which plug-in is registered
    // by default.
    SetSslPluginClass(&SSLClassOf<TSSLNone>);
    TTCPBlockSocket s;
    ASSERT_NE(dynamic_cast<TSSLNone*>(s.SSL()), nullptr);
    EXPECT_EQ(s.SSL()->LibName(), "ssl_none");
    EXPECT_EQ(s.SSL()->LibVersion(), "Without SSL support");
    s.SSLDoConnect();
    EXPECT_EQ(s.LastError(), 10091);
    EXPECT_EQ(s.LastErrorDesc(), "SSL/TLS support is not compiled!");
    EXPECT_FALSE(s.SSLAcceptConnection());
    EXPECT_EQ(s.LastError(), 10091);
    EXPECT_FALSE(s.SSL()->SSLEnabled());
    EXPECT_EQ(s.SSL()->GetVerifyCert(), 1);
    EXPECT_EQ(s.SSL()->GetPeerSerialNo(), -1);
    EXPECT_EQ(s.SSL()->GetCipherBits(), 0);
    EXPECT_FALSE(s.SSL()->MakeSelfSignedCertificate("host"));
}

TEST(TcpSocket, AssignCopiesSettingsButNotTheHook) {
    TTCPBlockSocket a(&SSLClassOf<TSSLNone>), b(&SSLClassOf<TSSLNone>);
    TCustomSSL& from = *a.SSL();
    TCustomSSL& to = *b.SSL();
    from.SSLType = LT_TLSv1_2;
    from.Username = "u";
    from.KeyPassword = "k";
    from.Ciphers = "DEFAULT";
    // The length is given because the value ends in a zero byte, at which a plain literal would be
    // cut to two bytes.
    from.PFX = std::string("\x30\x82\0", 3);
    from.SetCertCAFile("/ca.pem");
    from.VerifyCert = true;
    from.SNIHost = "mail.example";
    from.CertComplianceLevel = 3;
    from.SSHChannelType = "session";
    from.OnVerifyCert = [](TCustomSSL*) { return false; };
    bool targetHookRan = false;
    // The two hooks return opposite values, so the result of RunVerifyCertHook() alone shows which
    // one is installed after Assign().
    to.OnVerifyCert = [&targetHookRan](TCustomSSL*) { return targetHookRan = true; };
    to.Assign(from);
    EXPECT_EQ(to.SSLType, LT_TLSv1_2);
    EXPECT_EQ(to.Username, "u");
    EXPECT_EQ(to.KeyPassword, "k");
    EXPECT_EQ(to.Ciphers, "DEFAULT");
    EXPECT_EQ(to.PFX, from.PFX);
    EXPECT_EQ(to.CertCAFile(), "/ca.pem");
    EXPECT_TRUE(to.VerifyCert);
    EXPECT_EQ(to.SNIHost, "mail.example");
    EXPECT_EQ(to.CertComplianceLevel, 3);
    // The SSH channel type is not copied either, although it was set on the source.
    EXPECT_EQ(to.SSHChannelType, "");
    EXPECT_TRUE(to.RunVerifyCertHook());
    EXPECT_TRUE(targetHookRan);
    EXPECT_FALSE(from.RunVerifyCertHook());
}

TEST(TcpSocket, ThePluginClassDecidesNewSockets) {
    PluginClassGuard guard;
    SetSslPluginClass(&SSLClassOf<TFlipSSL>);
    EXPECT_EQ(SslPluginClass(), &SSLClassOf<TFlipSSL>);
    TTCPBlockSocket s;
    EXPECT_EQ(s.SSL()->LibName(), "flip");
    EXPECT_EQ(s.SSL()->Socket(), &s);
    // The class is read when a socket is built, so this change shows on the next socket, t.
    SetSslPluginClass(nullptr);  // back to the plug-in without TLS
    TTCPBlockSocket t;
    EXPECT_EQ(t.SSL()->LibName(), "ssl_none");
}

TEST(TcpSocket, TrafficGoesThroughThePluginOnceTlsIsActive) {
    CapturePeer peer;
    {
        TTCPBlockSocket s(&SSLClassOf<TFlipSSL>);
        s.Connect("127.0.0.1", peer.server.PortText());
        ASSERT_EQ(s.LastError(), 0);
        s.SendString("plain;");
        s.SSLDoConnect();
        ASSERT_EQ(s.LastError(), 0);
        s.SendString("secret");
        EXPECT_EQ(s.LastError(), 0);
        // The counter takes in both paths: 6 bytes of "plain;" sent directly and 6 of "secret"
        // sent through the plug-in.
        EXPECT_EQ(s.SendCounter(), 12u);
        // Closing must shut TLS down exactly once, and it also lets the peer finish its capture.
        s.CloseSocket();
        EXPECT_EQ(Flipper(s).shutdowns, 1);
        EXPECT_FALSE(s.SSL()->SSLEnabled());
    }
    // The peer sees "plain;SECRET", so only what was sent after SSLDoConnect() went through the
    // plug-in.
    EXPECT_EQ(peer.Captured(), "plain;" + Flip("secret"));
}

TEST(TcpSocket, ReceivesGoThroughThePlugin) {
    LoopbackServer server(test::EchoHandler());
    TTCPBlockSocket s(&SSLClassOf<TFlipSSL>);
    s.Connect("127.0.0.1", server.PortText());
    ASSERT_EQ(s.LastError(), 0);
    s.SSLDoConnect();
    s.SendString("line one\r\n");  // flipped out, echoed, flipped back
    EXPECT_EQ(s.RecvString(2000), "line one");
    // Eight characters and the line end make 10, although RecvString() returns only the eight.
    EXPECT_EQ(s.RecvCounter(), 10u);
}

TEST(TcpSocket, StalledTlsSendEndsWithAnError) {
    LoopbackServer server(test::EchoHandler());
    TTCPBlockSocket s(&SSLClassOf<TFlipSSL>);
    s.Connect("127.0.0.1", server.PortText());
    s.SSLDoConnect();
    Flipper(s).mode = TFlipSSL::Stall;
    const auto start = Clock::now();
    // A plug-in that takes nothing and reports no error must not keep the socket trying. The send
    // ends with 10054 well within a second, not after the 15000 of NonblockSendTimeout.
    EXPECT_EQ(s.SendBuffer("abc", 3), 0);
    EXPECT_EQ(s.LastError(), 10054);
    EXPECT_LT(test::ElapsedMs(start), 1000);
}

TEST(TcpSocket, PluginErrorsAreReportedWithThePluginText) {
    LoopbackServer server(test::EchoHandler());
    TTCPBlockSocket s(&SSLClassOf<TFlipSSL>);
    s.Connect("127.0.0.1", server.PortText());
    s.SSLDoConnect();
    Flipper(s).mode = TFlipSSL::Fail;
    std::string reported;
    // The status hook receives the code and the text joined by a comma.
    s.OnStatus = [&reported](TBlockSocket*, THookSocketReason r, const std::string& v) {
        if (r == HR_Error) reported = v;
    };
    s.SendString("abc");
    // The plug-in's own number 42 does not appear as the socket's error. That is always 10091
    // here, and the plug-in's text tells what happened.
    EXPECT_EQ(s.LastError(), 10091);
    EXPECT_EQ(s.LastErrorDesc(), "flip: record overflow");
    EXPECT_EQ(reported, "10091,flip: record overflow");
}

TEST(TcpSocket, AfterConnectHookRunsOnlyOnSuccess) {
    LoopbackServer server(test::EchoHandler());
    TTCPBlockSocket s;
    int calls = 0;
    s.OnAfterConnect = [&calls](TBlockSocket*) { ++calls; };
    // Nothing is expected to listen on a free port, so this connection fails and the hook must
    // stay silent.
    s.Connect("127.0.0.1", std::to_string(test::FreeLoopbackPort()));
    EXPECT_EQ(calls, 0);
    s.CloseSocket();
    s.Connect("127.0.0.1", server.PortText());
    EXPECT_EQ(s.LastError(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.GetSocketType(), SOCK_STREAM);
    EXPECT_EQ(s.GetSocketProtocol(), IPPROTO_TCP);
}

TEST(TcpSocket, SocketReconnectsAfterClose) {
    LoopbackServer server(test::EchoHandler(), 3);
    TTCPBlockSocket s;
    // The family is set once, before the loop, and must survive each CloseSocket(), while the
    // descriptor goes back to -1.
    s.SetFamily(SF_IP4);
    for (int i = 0; i < 3; ++i) {
        s.Connect("127.0.0.1", server.PortText());
        ASSERT_EQ(s.LastError(), 0) << i;
        s.SendString("round\r\n");
        EXPECT_EQ(s.RecvString(2000), "round");
        s.CloseSocket();
        EXPECT_EQ(s.Socket(), -1);
        EXPECT_EQ(s.Family(), SF_IP4);
    }
}

// No connection is made. Code that leaves these fields alone depends on the values, so changing a
// default alters its behaviour.
TEST(TcpSocket, ProtocolClientDefaults) {
    TQuibClient c;
    EXPECT_EQ(c.TargetHost, "127.0.0.1");
    EXPECT_EQ(c.TargetPort, "0");
    EXPECT_EQ(c.IPInterface, "0.0.0.0");
    EXPECT_EQ(c.Timeout, 5000);
    EXPECT_EQ(c.UserName, "");
    EXPECT_EQ(c.Password, "");
    TTCPBlockSocket s;
    EXPECT_EQ(s.HTTPTunnelTimeout, 30000);
    EXPECT_FALSE(s.HTTPTunnel());
    EXPECT_EQ(s.SocksPort, "1080");
    EXPECT_EQ(s.SocksTimeout, 60000);
    EXPECT_TRUE(s.SocksResolver);
    EXPECT_EQ(s.SocksType, ST_Socks5);
    EXPECT_EQ(s.SendMaxChunk, 65536);
    EXPECT_EQ(s.NonblockSendTimeout, 15000);
    EXPECT_TRUE(s.PreferIP4);
    EXPECT_TRUE(s.InterPacketTimeout);
}

}  // namespace
}  // namespace vrel
