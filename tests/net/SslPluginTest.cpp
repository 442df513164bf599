// The OpenSSL TLS plug-in against real peers: openssl s_server and s_client
// on loop-back ports, plus an in-process server built on the plug-in's own
// Accept. Key material is generated in each run with the openssl tool.
#include "net/Quibssl.h"

#include "TlsPeers.h"
#include "foundation/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vrel {
namespace {

using test::ChildProcess;
using test::OpenSSLServer;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::TlsMaterial;

// Upper bound for steps that are expected to succeed. Tests that want a time-out to happen use
// short values of their own.
constexpr int kWaitMs = 10000;

// A TCP socket carrying the OpenSSL plug-in, connected to 127.0.0.1.
struct TlsClient {
    // The plug-in class is passed to the socket directly, so these clients do not depend on which
    // class is registered globally; the registration test changes that.
    TTCPBlockSocket sock{&SSLClassOf<TSSLOpenSSL>};

    TlsClient() { sock.ConnectionTimeout = kWaitMs; }
    // The cast is valid because the initializer of sock fixes the plug-in's class.
    TSSLOpenSSL& ssl() { return static_cast<TSSLOpenSSL&>(*sock.SSL()); }

    // TCP connect, then the TLS handshake; True when both succeeded.
    bool Open(const std::string& port) {
        // The handshake is started only on a connected socket. Everything it depends on (SSLType,
        // SNIHost, certificates, VerifyCert) has to be set on ssl() before Open is called.
        sock.Connect("127.0.0.1", port);
        if (sock.LastError() != 0) return false;
        sock.SSLDoConnect();
        return sock.LastError() == 0;
    }

    // One line to a line-reversing server and its answer.
    std::string Echo(const std::string& line) {
        // A failed send returns a text that no test expects, so the error number shows up in the
        // failure message. The answer comes without its line feed: "hello" gives "olleh".
        sock.SendString(line + "\n");
        if (sock.LastError() != 0) return "<send error " + std::to_string(sock.LastError()) + ">";
        return sock.RecvTerminated(kWaitMs, "\n");
    }
};

long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Gives upper-case pairs joined by colons, the form in which openssl prints fingerprints: the
// bytes 0A FF become "0A:FF". The loop variable is unsigned because a negative char would be
// widened and print as eight digits.
std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : ":%02X", c);
        out += buf;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Without a peer.

TEST(SslPluginRegistration, StoresTheOpenSSLClassWithoutLoadingTheLibrary) {
    // Starts from the class without TLS, so the result does not depend on what earlier tests in
    // this process registered.
    SetSslPluginClass(&SSLClassOf<TSSLNone>);
    {
        TTCPBlockSocket plain;
        EXPECT_EQ(plain.SSL()->LibName(), "ssl_none");
    }
    // Another test may have loaded the library already. Without this the check that registration
    // loads nothing would depend on the test order.
    UnloadOpenSSLLibrary();
    RegisterOpenSSLPlugin();
    TTCPBlockSocket sock;
    EXPECT_FALSE(IsOpenSSLLoaded());
    auto* plugin = dynamic_cast<TSSLOpenSSL*>(sock.SSL());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->LibName(), "Quibssl");
    EXPECT_EQ(plugin->Ciphers, "DEFAULT");
    EXPECT_TRUE(plugin->AllowUnsafeLegacyRenegotiation);
    EXPECT_FALSE(plugin->VerifyCert);
    // Kept after the IsOpenSSLLoaded check, because a version text can only come from a loaded
    // library.
    EXPECT_EQ(plugin->LibVersion(), CallOpenSSLVersion(OPENSSL_VERSION_TYPE_TEXT));
    EXPECT_NE(plugin->LibVersion(), "");
}

TEST(SslPluginOffline, APluginThatNeverConnectedAnswersItsDefaults) {
    TTCPBlockSocket sock(&SSLClassOf<TSSLOpenSSL>);
    TCustomSSL& ssl = *sock.SSL();
    // No handle yet: the handshake is refused without touching the error.
    EXPECT_FALSE(ssl.Connect());
    EXPECT_FALSE(ssl.Accept());
    EXPECT_EQ(ssl.LastError(), 0);
    EXPECT_FALSE(ssl.SSLEnabled());
    // Zero is the library's value for a verified certificate, so a plug-in without a session must
    // answer something else.
    EXPECT_EQ(ssl.GetVerifyCert(), 1);
    EXPECT_EQ(ssl.GetSSLVersion(), "");
    EXPECT_EQ(ssl.GetPeerSubject(), "");
    EXPECT_EQ(ssl.GetPeerName(), "");
    EXPECT_EQ(ssl.GetPeerSerialNo(), -1);
    EXPECT_EQ(ssl.GetPeerNameHash(), 0u);
    EXPECT_EQ(ssl.GetPeerFingerprint(), "");
    EXPECT_EQ(ssl.GetCertInfo(), "");
    EXPECT_EQ(ssl.GetCipherBits(), 0);
    EXPECT_EQ(ssl.GetCipherAlgBits(), 0);
    EXPECT_EQ(ssl.WaitingData(), 0);
    // Closing a session that never existed counts as success, so callers can shut down without
    // asking first.
    EXPECT_TRUE(ssl.Shutdown());
    EXPECT_TRUE(ssl.BiShutdown());
}

TEST(SslPluginOffline, PeerNameIsTheCommonNameOfTheSubject) {
    struct Case {
        const char* subject;
        const char* name;
    };
    // The name runs from "/CN=" to the next slash or to the end of the text, without surrounding
    // spaces. A subject with no CN gives an empty name.
    const Case cases[] = {
        {"/C=BR/O=Vrel/CN=mail.example.com/emailAddress=x@y", "mail.example.com"},
        {"/C=BR/CN= spaced name ", "spaced name"},
        {"/O=Vrel/CN=last.example.com", "last.example.com"},
        {"/C=BR/O=Vrel", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TSSLOpenSSL::PeerNameFromSubject(c.subject), c.name) << c.subject;
}

TEST(SslPluginOffline, SelfSignedCertificateIsAValidPairForTheHost) {
    VREL_REQUIRE_PROGRAM("openssl");
    TTCPBlockSocket sock(&SSLClassOf<TSSLOpenSSL>);
    TCustomSSL& ssl = *sock.SSL();
    // The call leaves the certificate and its key in the plug-in's in-memory fields, both as DER.
    // The openssl tool then examines them from outside, independently of the plug-in.
    ASSERT_TRUE(ssl.MakeSelfSignedCertificate("self.test"));
    ASSERT_FALSE(ssl.Certificate.empty());
    ASSERT_FALSE(ssl.PrivateKey.empty());

    TempDir dir;
    test::WriteFile(dir / "cert.der", ssl.Certificate);
    test::WriteFile(dir / "key.der", ssl.PrivateKey);
    const std::string d = "cd " + ShellQuote(dir.path().string()) + " && ";
    // Subject and issuer are the same, as they must be in a certificate that signs itself.
    EXPECT_EQ(RunCommand(d + "openssl x509 -inform DER -in cert.der -noout -subject -issuer").output,
              "subject=C = CZ, CN = self.test\nissuer=C = CZ, CN = self.test\n");
    // Signed by its own key (verifies against itself), with SHA-256, RSA 2048.
    EXPECT_EQ(RunCommand(d + "openssl x509 -inform DER -in cert.der -out cert.pem && "
                             "openssl verify -CAfile cert.pem -partial_chain cert.pem")
                  .output,
              "cert.pem: OK\n");
    const std::string text = RunCommand(d + "openssl x509 -in cert.pem -noout -text").output;
    EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos);
    EXPECT_NE(text.find("(2048 bit)"), std::string::npos);
    EXPECT_NE(text.find("Version: 3"), std::string::npos);
    // About sixty days of validity, starting a day ago.
    EXPECT_EQ(RunCommand(d + "openssl x509 -in cert.pem -noout -checkend 4320000 >/dev/null").exitCode, 0);
    // The two limits are 50 days (4320000 s) and 61 days (5270400 s). With -checkend the tool
    // exits with 0 if the certificate is still valid after that time, so the expiry must lie
    // between them.
    EXPECT_NE(RunCommand(d + "openssl x509 -in cert.pem -noout -checkend 5270400 >/dev/null").exitCode, 0);
    // The private key belongs to the certificate.
    const auto certModulus = RunCommand(d + "openssl x509 -in cert.pem -noout -modulus").output;
    // An RSA certificate and its private key share one modulus. The check that it is not empty
    // matters because two failed commands would also print equal, empty outputs.
    const auto keyModulus = RunCommand(d + "openssl rsa -inform DER -in key.der -noout -modulus").output;
    EXPECT_FALSE(certModulus.empty());
    EXPECT_EQ(certModulus, keyModulus);
}

TEST(SslPluginOffline, AMissingLibraryFailsTheHandshakeWithItsText) {
    // A TCP peer that never speaks TLS: the listen queue completes the connect.
    TTCPBlockSocket listener;
    // Port 0 lets the system choose a free port, which GetLocalSinPort reads back below.
    listener.Bind("127.0.0.1", "0");
    listener.Listen();
    ASSERT_EQ(listener.LastError(), 0);

    TempDir empty;
    // The library has to be unloaded first, as one that is already in memory would not be looked
    // for in the new folder.
    UnloadOpenSSLLibrary();
    SetOpenSSLLibraryFolder(empty.path().string());
    TlsClient client;
    client.sock.Connect("127.0.0.1", std::to_string(listener.GetLocalSinPort()));
    ASSERT_EQ(client.sock.LastError(), 0);
    client.sock.SSLDoConnect();
    // The folder is put back before the checks, so that the reload at the end and the tests that
    // follow no longer look in the empty folder.
    SetOpenSSLLibraryFolder("");
    EXPECT_EQ(client.ssl().LastError(), -1);
    EXPECT_EQ(client.ssl().LastErrorDesc(), "Error loading OpenSSL lib");
    // Two levels of error: the plug-in keeps its own code, here -1, while the socket reports 10091
    // for a failed TLS start and takes over the plug-in's text.
    EXPECT_EQ(client.sock.LastError(), 10091);
    EXPECT_EQ(client.sock.LastErrorDesc(), "Error loading OpenSSL lib");
    EXPECT_TRUE(LoadOpenSSLLibrary());
}

// The plug-in with its protected set-up reachable, to load keys without a peer.
class KeyLoader : public TSSLOpenSSL {
public:
    // There is no socket behind this object, so only the context set-up and its release may be
    // called on it, not a handshake.
    KeyLoader() : TSSLOpenSSL(nullptr) {}
    using TSSLOpenSSL::PrepareContext;
    using TSSLOpenSSL::ReleaseContext;
};

// ---------------------------------------------------------------------------
// Against openssl s_server / s_client.

class SslPluginPeers : public ::testing::Test {
protected:
    // The keys and certificates are generated once and shared by the whole suite. Without the
    // openssl program the pointer stays null and SetUp skips each test.
    static void SetUpTestSuite() {
        if (test::HasProgram("openssl")) material_ = new TlsMaterial();
    }
    static void TearDownTestSuite() {
        delete material_;
        // Reset so that a repeated run of the suite does not find a dangling pointer.
        material_ = nullptr;
    }
    void SetUp() override {
        // A missing tool skips the test, but a tool that is there and fails to make the keys is a
        // failure. The library is loaded here again because other tests unload it.
        VREL_REQUIRE_PROGRAM("openssl");
        ASSERT_TRUE(material_ && material_->ok) << "key material could not be generated";
        ASSERT_TRUE(LoadOpenSSLLibrary());
    }

    static std::string P(const char* name) { return material_->Path(name); }
    static const std::filesystem::path& Logs() { return material_->dir.path(); }

    static TlsMaterial* material_;
};
TlsMaterial* SslPluginPeers::material_ = nullptr;

TEST_F(SslPluginPeers, VersionPinningOnBothSides) {
    struct Case {
        const char* serverVersion;
        TSSLType clientType;
        const char* negotiated;  // empty: the handshake must fail
    };
    // LT_all takes the version the server offers. The rows without a version pin the two sides to
    // different ones, which leaves nothing to agree on.
    const Case cases[] = {
        {"-tls1_2", LT_all, "TLSv1.2"},     {"-tls1_2", LT_TLSv1_2, "TLSv1.2"}, {"-tls1_2", LT_TLSv1_3, ""},
        {"-tls1_3", LT_all, "TLSv1.3"},     {"-tls1_3", LT_TLSv1_3, "TLSv1.3"}, {"-tls1_3", LT_TLSv1_2, ""},
        {"-tls1_3", LT_TLSv1_1, ""},
    };
    // Both servers serve all the cases. s_server handles one connection at a time, so each client
    // must be gone before the next round; it is local to the loop body for that reason.
    OpenSSLServer tls12(Logs(), {"-cert", P("server.pem"), "-key", P("server.key"), "-tls1_2"});
    OpenSSLServer tls13(Logs(), {"-cert", P("server.pem"), "-key", P("server.key"), "-tls1_3"});
    ASSERT_TRUE(tls12.Listening() && tls13.Listening()) << tls12.Log() << tls13.Log();

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.serverVersion) + " client type " + std::to_string(c.clientType));
        const std::string port = std::string(c.serverVersion) == "-tls1_2" ? tls12.Port() : tls13.Port();
        TlsClient client;
        client.ssl().SSLType = c.clientType;
        const bool ok = client.Open(port);
        if (*c.negotiated) {
            ASSERT_TRUE(ok) << client.sock.LastErrorDesc();
            EXPECT_TRUE(client.ssl().SSLEnabled());
            EXPECT_EQ(client.ssl().GetSSLVersion(), c.negotiated);
            EXPECT_EQ(client.Echo("pinned"), "dennip");
        } else {
            // On a failed handshake the socket gives the general 10091 and the plug-in the
            // library's own code. The rfind at position 0 tests that the text begins with
            // "error:", the library's format, and the socket must pass on the same text.
            EXPECT_FALSE(ok);
            EXPECT_FALSE(client.ssl().SSLEnabled());
            EXPECT_EQ(client.sock.LastError(), 10091);
            EXPECT_NE(client.ssl().LastError(), 0);
            EXPECT_EQ(client.ssl().LastErrorDesc().rfind("error:", 0), 0u) << client.ssl().LastErrorDesc();
            EXPECT_EQ(client.sock.LastErrorDesc(), client.ssl().LastErrorDesc());
        }
    }
}

TEST_F(SslPluginPeers, DataAndPeerCertificateQueries) {
    OpenSSLServer server(Logs(), {"-cert", P("server.pem"), "-key", P("server.key")});
    ASSERT_TRUE(server.Listening()) << server.Log();

    TlsClient client;
    client.sock.ConnectionTimeout = 0;  // the blocking handshake
    ASSERT_TRUE(client.Open(server.Port())) << client.sock.LastErrorDesc();
    TSSLOpenSSL& ssl = client.ssl();
    EXPECT_EQ(client.Echo("hello"), "olleh");
    // The single "y" moves from the end to the front, so an answer that was cut short or not
    // reversed cannot pass.
    EXPECT_EQ(client.Echo(std::string(5000, 'x') + "y"), "y" + std::string(5000, 'x'));

    EXPECT_EQ(ssl.GetSSLVersion(), "TLSv1.3");
    EXPECT_EQ(ssl.GetPeerSubject(), "/O=Vrel/CN=good.test");
    EXPECT_EQ(ssl.GetPeerIssuer(), "/O=Vrel/CN=Vrel Test CA");
    EXPECT_EQ(ssl.GetPeerName(), "good.test");
    EXPECT_EQ(ssl.GetPeerSerialNo(), 1001);

    const std::string x509 = "openssl x509 -in " + ShellQuote(P("server.pem")) + " -noout ";
    char hash[16];
    // Eight digits with leading zeros, as openssl prints a subject hash; without the padding a
    // small hash would not match.
    std::snprintf(hash, sizeof hash, "%08x", ssl.GetPeerNameHash());
    EXPECT_EQ(RunCommand(x509 + "-subject_hash").output, std::string(hash) + "\n");
    const std::string fingerprint = RunCommand(x509 + "-fingerprint -sha1").output;
    // The plug-in returns the SHA-1 fingerprint as 20 raw bytes. Hex turns them into the tool's
    // notation, which follows the "=" in its output.
    EXPECT_EQ(ssl.GetPeerFingerprint().size(), 20u);
    EXPECT_EQ(fingerprint.substr(fingerprint.find('=') + 1), Hex(ssl.GetPeerFingerprint()) + "\n");

    const std::string info = ssl.GetCertInfo();
    EXPECT_EQ(info.rfind("Certificate:\r\n", 0), 0u);
    EXPECT_NE(info.find("Subject: O=Vrel, CN=good.test\r\n"), std::string::npos);
    // The library writes its certificate text with bare line feeds; the plug-in must have turned
    // every one of them into CR LF.
    for (std::size_t i = 0; i < info.size(); ++i) {
        if (info[i] == '\n') {
            ASSERT_TRUE(i > 0 && info[i - 1] == '\r') << "bare LF at " << i;
        }
    }

    // The cipher the server reports for this connection.
    const std::string log = server.Log();
    // 13 is the length of "Ciphersuite: ", so the piece taken is the rest of that line. The log is
    // read after the Echo calls, when the server has surely finished its side of the handshake.
    const auto at = log.find("Ciphersuite: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(ssl.GetCipherName(), log.substr(at + 13, log.find('\n', at) - at - 13));
    EXPECT_GT(ssl.GetCipherBits(), 0);
    EXPECT_EQ(ssl.GetCipherAlgBits(), ssl.GetCipherBits());

    // Verification is off: the unknown CA is reported but not refused.
    EXPECT_NE(ssl.GetVerifyCert(), 0);

    // After the close the queries give the same answers as on a plug-in that never connected. The
    // reference stays valid because the plug-in lives as long as its socket.
    client.sock.CloseSocket();
    EXPECT_FALSE(ssl.SSLEnabled());
    EXPECT_EQ(ssl.GetSSLVersion(), "");
    EXPECT_EQ(ssl.GetPeerSerialNo(), -1);
}

TEST_F(SslPluginPeers, ServerNameIndicationSelectsTheCertificate) {
    OpenSSLServer server(Logs(), {"-cert", P("server.pem"), "-key", P("server.key"), "-servername", "sni.test",
                                  "-cert2", P("sni.pem"), "-key2", P("sni.key")});
    OpenSSLServer strict(Logs(), {"-cert", P("server.pem"), "-key", P("server.key"), "-servername", "sni.test",
                                  "-cert2", P("sni.pem"), "-key2", P("sni.key"), "-servername_fatal"});
    // Both servers hold two certificates and present the second one when the client asks for
    // "sni.test". For another name the first server falls back on its main certificate, while the
    // strict one refuses the handshake.
    ASSERT_TRUE(server.Listening() && strict.Listening()) << server.Log() << strict.Log();

    struct Case {
        const OpenSSLServer* server;
        const char* sni;
        const char* peerName;  // empty: the handshake must fail
    };
    const Case cases[] = {
        {&server, "sni.test", "sni.test"},
        {&server, "", "good.test"},
        {&server, "other.test", "good.test"},
        {&strict, "sni.test", "sni.test"},
        {&strict, "other.test", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("SNI '") + c.sni + "' strict " + (c.server == &strict ? "yes" : "no"));
        TlsClient client;
        client.ssl().SNIHost = c.sni;
        const bool ok = client.Open(c.server->Port());
        if (*c.peerName) {
            ASSERT_TRUE(ok) << client.sock.LastErrorDesc();
            EXPECT_EQ(client.ssl().GetPeerName(), c.peerName);
            EXPECT_EQ(client.Echo("sni"), "ins");
        } else {
            EXPECT_FALSE(ok);
            // This is the text of the TLS alert for a refused name, so it shows that the server
            // turned the name down and that the handshake did not fail for another reason.
            EXPECT_NE(client.ssl().LastErrorDesc().find("unrecognized name"), std::string::npos)
                << client.ssl().LastErrorDesc();
        }
    }
}

TEST_F(SslPluginPeers, ClientCertificateInEveryForm) {
    // The server demands a client certificate signed by the test CA.
    OpenSSLServer server(Logs(), {"-cert", P("server.pem"), "-key", P("server.key"), "-Verify", "1", "-CAfile",
                                  P("ca.pem"), "-tls1_2"});
    // The "-tls1_2" above matters: in TLS 1.3 a client finishes its handshake before the server
    // has judged the client's certificate, so Open would succeed even without one and the failure
    // would only show in a later read.
    ASSERT_TRUE(server.Listening()) << server.Log();

    // Each case fills in the key fields of a fresh client. The failing cases name a piece of the
    // error text, which tells apart a refusal by the server and an error while loading the key.
    struct Case {
        const char* name;
        std::function<void(TCustomSSL&)> configure;
        const char* error;  // empty: must succeed; else a piece of the library's error text
    };
    const Case cases[] = {
        {"PEM files",
         [](TCustomSSL& s) {
             s.CertificateFile = P("client.pem");
             s.PrivateKeyFile = P("client.key");
         },
         ""},
        {"DER files",
         [](TCustomSSL& s) {
             // The same two fields take PEM and DER files, and no setting says which it is; the
             // plug-in has to find out by itself.
             s.CertificateFile = P("client.der");
             s.PrivateKeyFile = P("client.key.der");
         },
         ""},
        {"DER in memory",
         [](TCustomSSL& s) {
             // Certificate and PrivateKey hold the bytes themselves, while the fields ending in
             // "File" hold paths.
             s.Certificate = ReadFile(P("client.der"));
             s.PrivateKey = ReadFile(P("client.key.der"));
         },
         ""},
        {"encrypted PEM key",
         [](TCustomSSL& s) {
             s.CertificateFile = P("client.pem");
             s.PrivateKeyFile = P("client-enc.key");
             // KeyPassword opens an encrypted PEM key here and the PKCS#12 containers in the cases
             // below.
             s.KeyPassword = "keypass";
         },
         ""},
        {"PKCS#12 file",
         [](TCustomSSL& s) {
             // The container brings the certificate and the key together, so no other key field is
             // set.
             s.PFXfile = P("client.pfx");
             s.KeyPassword = "pfxpass";
         },
         ""},
        {"PKCS#12 in memory",
         [](TCustomSSL& s) {
             s.PFX = ReadFile(P("client.pfx"));
             s.KeyPassword = "pfxpass";
         },
         ""},
        // Nothing else in this process loads OpenSSL 3's legacy provider.
        {"PKCS#12 of the legacy algorithms",
         [](TCustomSSL& s) {
             // These algorithms need that provider in OpenSSL 3, so the case can only pass if the
             // plug-in loads it itself.
             s.PFX = ReadFile(P("client-legacy.pfx"));
             s.KeyPassword = "pfxpass";
         },
         ""},
        {"PKCS#12 without a MAC",
         [](TCustomSSL& s) {
             // The password is normally checked against the MAC. A container without one leaves
             // nothing to compare, and the load must go on instead of taking that for a wrong
             // password.
             s.PFXfile = P("client-nomac.pfx");
             s.KeyPassword = "pfxpass";
         },
         ""},
        {"no certificate", [](TCustomSSL&) {}, "alert"},
        {"PKCS#12 with a wrong password",
         [](TCustomSSL& s) {
             s.PFXfile = P("client.pfx");
             s.KeyPassword = "wrong";
         },
         "mac verify failure"},
        {"encrypted key with a wrong password",
         [](TCustomSSL& s) {
             s.CertificateFile = P("client.pem");
             s.PrivateKeyFile = P("client-enc.key");
             s.KeyPassword = "wrong";
         },
         "error:"},
        {"missing certificate file",
         [](TCustomSSL& s) {
             s.CertificateFile = P("absent.pem");
             s.PrivateKeyFile = P("client.key");
         },
         "error:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsClient client;
        c.configure(client.ssl());
        const bool ok = client.Open(server.Port());
        if (!*c.error) {
            ASSERT_TRUE(ok) << client.sock.LastErrorDesc();
            EXPECT_EQ(client.Echo("client cert"), "trec tneilc");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(client.sock.LastError(), 10091);
            EXPECT_NE(client.ssl().LastError(), 0);
            // "alert" comes from the server, which refused a client without a certificate. The
            // other texts come from the library on the client's side, while it loads the key
            // material.
            EXPECT_NE(client.ssl().LastErrorDesc().find(c.error), std::string::npos) << client.ssl().LastErrorDesc();
            EXPECT_EQ(client.sock.LastErrorDesc(), client.ssl().LastErrorDesc());
        }
    }
    // The server saw the client's certificate.
    EXPECT_NE(server.Log().find("CN = client.test"), std::string::npos);
}

TEST_F(SslPluginPeers, VerificationChecksTheChainAndTheHostName) {
    OpenSSLServer withIp(Logs(), {"-cert", P("server.pem"), "-key", P("server.key")});
    OpenSSLServer dnsOnly(Logs(), {"-cert", P("noip.pem"), "-key", P("noip.key")});
    ASSERT_TRUE(withIp.Listening() && dnsOnly.Listening()) << withIp.Log() << dnsOnly.Log();

    // The host name sent as SNI is also the name the certificate must carry; with no name set, the
    // address the client connected to is checked instead. Without a CA file the system store is
    // used, which SSL_CERT_FILE redirects.
    struct Case {
        const char* name;
        const OpenSSLServer* server;
        bool verify;
        bool caFile;
        const char* envCaFile;  // SSL_CERT_FILE for the system store, or null
        const char* sni;
        bool accepted;
    };
    const Case cases[] = {
        {"matching name", &withIp, true, true, nullptr, "good.test", true},
        {"other name", &withIp, true, true, nullptr, "bad.test", false},
        {"target address in the certificate", &withIp, true, true, nullptr, "", true},
        {"target address not in the certificate", &dnsOnly, true, true, nullptr, "", false},
        {"name without address", &dnsOnly, true, true, nullptr, "good.test", true},
        {"system store without the test CA", &withIp, true, false, "/nonexistent/ca.pem", "good.test", false},
        {"system store holding the test CA", &withIp, true, false, "ca.pem", "good.test", true},
        {"verification off", &withIp, false, false, nullptr, "bad.test", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that begins with a slash is used as it stands; any other is a file of the
        // generated key material. So "ca.pem" makes the test CA look like one of the system's
        // authorities.
        if (c.envCaFile)
            ::setenv("SSL_CERT_FILE", *c.envCaFile == '/' ? c.envCaFile : P(c.envCaFile).c_str(), 1);
        TlsClient client;
        client.ssl().VerifyCert = c.verify;
        if (c.caFile) client.ssl().SetCertCAFile(P("ca.pem"));
        client.ssl().SNIHost = c.sni;
        // The variable is cleared straight after the handshake, before a failing check can leave
        // the test, so that later cases and tests do not inherit the changed store.
        const bool ok = client.Open(c.server->Port());
        ::unsetenv("SSL_CERT_FILE");
        if (c.accepted) {
            ASSERT_TRUE(ok) << client.sock.LastErrorDesc();
            EXPECT_EQ(client.Echo("verified"), "deifirev");
            // With verification off the handshake succeeds but the library's result stays non-zero
            // for the unknown CA, so 0 is expected only when verification was asked for.
            if (c.verify) {
                EXPECT_EQ(client.ssl().GetVerifyCert(), 0);
            }
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(client.sock.LastError(), 10091);
            EXPECT_NE(client.ssl().LastErrorDesc().find("certificate verify failed"), std::string::npos)
                << client.ssl().LastErrorDesc();
        }
    }
}

TEST_F(SslPluginPeers, TheVerifyHookHasTheLastWord) {
    OpenSSLServer server(Logs(), {"-cert", P("server.pem"), "-key", P("server.key")});
    ASSERT_TRUE(server.Listening()) << server.Log();
    // Chain and host name are in order in both rounds, so the hook's answer alone decides the
    // result.
    for (const bool verdict : {true, false}) {
        SCOPED_TRACE(verdict ? "hook accepts" : "hook refuses");
        TlsClient client;
        TSSLOpenSSL& ssl = client.ssl();
        ssl.VerifyCert = true;
        ssl.SetCertCAFile(P("ca.pem"));
        ssl.SNIHost = "good.test";
        std::string seenPeer;
        TCustomSSL* seenSender = nullptr;
        ssl.OnVerifyCert = [&](TCustomSSL* sender) {
            seenSender = sender;
            // The peer's certificate can already be queried inside the hook, which is what lets a
            // caller base its decision on it.
            seenPeer = sender->GetPeerName();
            return verdict;
        };
        EXPECT_EQ(client.Open(server.Port()), verdict);
        EXPECT_EQ(seenSender, &ssl);
        EXPECT_EQ(seenPeer, "good.test");
        if (!verdict) {
            // A refusal by the caller carries no library error.
            EXPECT_EQ(ssl.LastError(), 0);
            EXPECT_EQ(client.sock.LastError(), 10091);
            // With no text from the library to pass on, the socket falls back on its own text for
            // 10091.
            EXPECT_EQ(client.sock.LastErrorDesc(), "Network subsystem is unusable");
        }
    }
}

TEST_F(SslPluginPeers, HandshakeTimesOutAgainstASilentPeer) {
    TTCPBlockSocket silent;  // listens, never accepts, never speaks
    silent.Bind("127.0.0.1", "0");
    silent.Listen();
    ASSERT_EQ(silent.LastError(), 0);
    // Connect and handshake are called one by one, not through Open, to show that the TCP connect
    // succeeds and only the TLS part runs out of time.
    TlsClient client;
    client.sock.ConnectionTimeout = 300;
    client.sock.Connect("127.0.0.1", std::to_string(silent.GetLocalSinPort()));
    ASSERT_EQ(client.sock.LastError(), 0);
    client.sock.SSLDoConnect();
    // The library itself saw no error; the time-out belongs to the socket, which is where it is
    // reported.
    EXPECT_EQ(client.ssl().LastError(), 0);
    // A handshake the peer never answers is a time-out, and says so.
    EXPECT_EQ(client.sock.LastError(), 10060);
    EXPECT_EQ(client.sock.LastErrorDesc(), "Connection timed out");
    EXPECT_FALSE(client.sock.NonBlockMode());  // restored after the handshake
}

TEST_F(SslPluginPeers, SessionTicketsDoNotDefeatTheReceiveTimeout) {
    // In TLS 1.3 the session tickets arrive after the handshake. They make the socket readable
    // without bringing any data for the caller, so a read that trusts readability alone would
    // consume them and then block for more.
    OpenSSLServer server(Logs(), {"-cert", P("server.pem"), "-key", P("server.key"), "-tls1_3"});
    ASSERT_TRUE(server.Listening()) << server.Log();
    TlsClient client;
    ASSERT_TRUE(client.Open(server.Port())) << client.sock.LastErrorDesc();

    // Should the read block in the library, stopping the server ends it (and the test fails).
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The 15 seconds are far above the 500 ms the read should take. Stopping the server closes the
    // connection, which frees a blocked read, so the test fails instead of hanging.
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(15), [&] { return done; })) server.Stop();
    });
    // The server sends its session tickets and then nothing.
    const std::string line = client.sock.RecvTerminated(500, "\n");
    // Saved at once, because the Echo below uses the same socket and changes its last error.
    const int error = client.sock.LastError();
    {
        // The flag is set under the lock so that the watchdog cannot miss the change between
        // testing it and going to sleep.
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    // Joined before the checks, since a std::thread that is destroyed while still joinable ends
    // the whole program.
    watchdog.join();
    EXPECT_EQ(line, "");
    EXPECT_EQ(error, 10060);
    // The connection is still usable afterwards.
    EXPECT_EQ(client.Echo("later"), "retal");
}

// Our own server side (Accept) in a thread, an openssl s_client as the peer.
TEST_F(SslPluginPeers, AcceptServesOpenSSLClients) {
    // In the first case the server makes its own certificate and the client only prints what it
    // sees. In the second both sides present a certificate and verify the other's, so the server
    // must also learn the client's name.
    struct Case {
        const char* name;
        bool ownCertificate;  // else a self-signed certificate is made on the fly
        std::vector<std::string> clientArgs;
        const char* expectInClientOutput;
        const char* serverSeesPeer;
    };
    const Case cases[] = {
        {"self-signed", false, {}, "subject=C = CZ, CN = ", ""},
        {"verified both ways",
         true,
         {"-cert", P("client.pem"), "-key", P("client.key"), "-CAfile", P("ca.pem"), "-verify_return_error",
          "-verify_hostname", "good.test"},
         "Verify return code: 0 (ok)",
         "client.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTCPBlockSocket listener;
        listener.Bind("127.0.0.1", "0");
        listener.Listen();
        ASSERT_EQ(listener.LastError(), 0);
        const std::string port = std::to_string(listener.GetLocalSinPort());

        TempDir io;
        test::WriteFile(io / "in.txt", "ping\n");
        // With "-ign_eof" the client goes on after its input file has ended. Otherwise it could
        // quit after sending "ping" and never print the answer.
        std::vector<std::string> argv{"openssl", "s_client", "-connect", "127.0.0.1:" + port, "-ign_eof"};
        argv.insert(argv.end(), c.clientArgs.begin(), c.clientArgs.end());
        ChildProcess client(argv, io / "out.txt", io / "err.txt", (io / "in.txt").string());

        // Waiting with a limit comes first because Accept would block for good if the client did
        // not start.
        ASSERT_TRUE(listener.CanRead(kWaitMs));
        TTCPBlockSocket conn(&SSLClassOf<TSSLOpenSSL>);
        conn.ConnectionTimeout = kWaitMs;
        // This takes over the bare TCP connection. The handshake waits for SSLAcceptConnection,
        // which leaves room to set the certificate and the CA file in between.
        conn.SetSocket(listener.Accept());
        auto& ssl = static_cast<TSSLOpenSSL&>(*conn.SSL());
        if (c.ownCertificate) {
            ssl.CertificateFile = P("server.pem");
            ssl.PrivateKeyFile = P("server.key");
            ssl.VerifyCert = true;  // ask for the client's certificate
            ssl.SetCertCAFile(P("ca.pem"));
        }
        ASSERT_TRUE(conn.SSLAcceptConnection()) << conn.LastErrorDesc();
        EXPECT_TRUE(ssl.SSLEnabled());
        EXPECT_EQ(conn.RecvTerminated(kWaitMs, "\n"), "ping");
        conn.SendString("pong\n");
        EXPECT_EQ(ssl.GetPeerName(), c.serverSeesPeer);
        if (*c.serverSeesPeer) {
            EXPECT_EQ(ssl.GetVerifyCert(), 0);
        }
        // The client ignores the end of its input and quits only when the connection closes, so
        // the close has to come before the wait for its exit.
        conn.CloseSocket();

        EXPECT_EQ(client.Wait(kWaitMs), 0) << ReadFile(io / "err.txt");
        const std::string out = ReadFile(io / "out.txt");
        EXPECT_NE(out.find("pong"), std::string::npos) << out;
        EXPECT_NE(out.find(c.expectInClientOutput), std::string::npos) << out;
    }
}

// Client and server both on the plug-in, in one process.
TEST_F(SslPluginPeers, CloseNotifyEndsTheStreamWithoutError) {
    TTCPBlockSocket listener;
    listener.Bind("127.0.0.1", "0");
    listener.Listen();
    ASSERT_EQ(listener.LastError(), 0);
    const std::string port = std::to_string(listener.GetLocalSinPort());

    std::atomic<bool> serverOk{false};
    std::thread server([&] {
        if (!listener.CanRead(kWaitMs)) return;
        TTCPBlockSocket conn(&SSLClassOf<TSSLOpenSSL>);
        conn.ConnectionTimeout = kWaitMs;
        conn.SetSocket(listener.Accept());
        // The server's key pair comes from a PKCS#12 container with its CA.
        conn.SSL()->PFXfile = P("client.pfx");
        conn.SSL()->KeyPassword = "pfxpass";
        // Returning here leaves serverOk false, so a failed handshake on the server's side is
        // reported after the join.
        if (!conn.SSLAcceptConnection()) return;
        conn.SendString("bye\n");
        conn.SSLDoShutdown();  // close notification both ways
        serverOk = !conn.SSL()->SSLEnabled();
    });

    TlsClient client;
    client.ssl().VerifyCert = true;
    client.ssl().SetCertCAFile(P("ca.pem"));
    // The server uses the client's key container, so the name in its certificate is client.test.
    client.ssl().SNIHost = "client.test";
    const bool opened = client.Open(port);
    EXPECT_TRUE(opened) << client.sock.LastErrorDesc();
    if (opened) {
        EXPECT_EQ(client.sock.RecvTerminated(kWaitMs, "\n"), "bye");
        ASSERT_TRUE(client.sock.CanRead(kWaitMs));
        char buf[16];
        // Reads from the plug-in directly: 0 bytes together with error 0 is an orderly end of the
        // stream, as distinct from a broken connection.
        EXPECT_EQ(client.ssl().RecvBuffer(buf, sizeof buf), 0);
        EXPECT_EQ(client.ssl().LastError(), 0);
        // Closed before the join, because the server thread may still be waiting for the client's
        // half of the close notification.
        client.sock.CloseSocket();
    }
    server.join();
    EXPECT_TRUE(serverOk);
}

// The CA certificates that come with a PKCS#12 container are released after
// they went into the context's store: loading the same container again and
// again must not make the heap grow.
TEST_F(SslPluginPeers, PkcsTwelveCaListIsReleased) {
    const std::string pfx = ReadFile(P("client.pfx"));
    auto loadOnce = [&] {
        // A new loader in each round takes the container through the complete path of loading and
        // releasing, without any connection.
        KeyLoader loader;
        loader.PFX = pfx;
        loader.KeyPassword = "pfxpass";
        const bool ok = loader.PrepareContext(false);
        loader.ReleaseContext();
        return ok;
    };
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(loadOnce());  // warm the library's caches
    // uordblks is the number of heap bytes in use as glibc counts them, so memory that was freed
    // but kept by the allocator does not count as growth.
    const std::size_t before = ::mallinfo2().uordblks;
    constexpr int kRounds = 60;
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(loadOnce());
    const std::size_t after = ::mallinfo2().uordblks;
    // The heap may also have shrunk, and the unsigned difference would then wrap to a huge number,
    // hence the comparison first. Over 60 rounds a leak of 4 KB each adds up to about 240 KB, well
    // clear of the noise.
    const std::size_t perRound = after > before ? (after - before) / kRounds : 0;
    // One leaked CA certificate costs about 4 KB per round; the library's own
    // caches move by a few hundred bytes.
    EXPECT_LT(perRound, 2048u) << "heap grew by " << (after - before) << " bytes";
}

// Closing the socket lets go of what the handshake took, also when the
// handshake failed: the context holding the client identity's key is freed,
// and with it the identity's owner (for a token key, the token's login and
// module session, which a reload must find released).
TEST_F(SslPluginPeers, ClosingReleasesTheClientIdentityAfterAFailedHandshakeToo) {
    OpenSSLServer server(Logs(), {"-cert", P("server.pem"), "-key", P("server.key")});
    ASSERT_TRUE(server.Listening()) << server.Log();
    // The client's certificate and key as library objects.
    const std::string pfx = ReadFile(P("client.pfx"));
    // The container is parsed through a memory BIO. That is freed as soon as the parse is over and
    // before the result is checked, so it does not leak when the check fails.
    Bio* bio = BioNew(BioSMem());
    ASSERT_EQ(BioWrite(bio, pfx.data(), static_cast<int>(pfx.size())), static_cast<int>(pfx.size()));
    Pkcs12* p12 = D2iPKCS12Bio(bio);
    BioFreeAll(bio);
    ASSERT_NE(p12, nullptr);
    EvpPkey* key = nullptr;
    X509Cert* cert = nullptr;
    OsslStack* ca = nullptr;
    // On success the caller owns the key, the certificate and the CA list; they are freed at the
    // end of the test, after both clients are gone.
    ASSERT_EQ(PKCS12Parse(p12, "pfxpass", &key, &cert, &ca), 1);
    PKCS12Free(p12);

    // The value does not matter. The shared pointer's use count is the measure: it shows how many
    // holders the identity has at each step.
    const auto owner = std::make_shared<int>(0);
    // Checking the server against the system's authorities refuses it.
    for (const bool handshakeFails : {true, false}) {
        SCOPED_TRACE(handshakeFails ? "failed handshake" : "session");
        TlsClient client;
        // One flag drives both rounds: with verification on and no CA file set, the test CA is
        // unknown and the handshake fails; with it off the session opens.
        client.ssl().VerifyCert = handshakeFails;
        client.ssl().ClientIdentity.Certificate = cert;
        client.ssl().ClientIdentity.Key = key;
        client.ssl().ClientIdentity.Owner = owner;
        EXPECT_EQ(client.Open(server.Port()), !handshakeFails) << client.sock.LastErrorDesc();
        // Drops the copy held in the plug-in's own field. Of the two references then left, one is
        // the local variable and the other belongs to the context, and CloseSocket must release
        // that one.
        client.ssl().ClientIdentity = {};
        EXPECT_EQ(owner.use_count(), 2);  // the context holds it
        client.sock.CloseSocket();
        EXPECT_EQ(owner.use_count(), 1);
    }
    if (ca) SkX509PopFree(ca);
    X509Free(cert);
    EvpPkeyFree(key);
}

// A relay between a client and a TLS server. Records from the server are
// handed on whole until the relay is armed; then only the first half of the
// next record goes through and nothing more, as on a network that stalls
// in the middle of a record. The relay gives up after a minute (at once when
// the test ends), closing both connections, so that a client stuck in a read
// is freed.
class StallingRelay {
public:
    // The address is zeroed, so port 0 is bound and the system chooses one; getsockname then
    // writes the real port into the same structure. The thread starts last, once the listening
    // socket and the port are set.
    explicit StallingRelay(int serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(listen_, 1) != 0)
            throw std::runtime_error("relay cannot listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, serverPort] { Run(serverPort); });
    }
    ~StallingRelay() {
        // Run looks at this flag at least every 50 ms or so, which keeps the join short. The
        // listening socket is closed after the join because the thread may still be polling it.
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    StallingRelay(const StallingRelay&) = delete;
    StallingRelay& operator=(const StallingRelay&) = delete;

    std::string Port() const { return std::to_string(port_); }
    // Called from the test's thread while Run works on its own, hence the atomic flag. It takes
    // effect on the next whole record from the server.
    void Arm() { armed_ = true; }

private:
    // send may take only part of the data, so the rest is sent in a loop. MSG_NOSIGNAL turns a
    // closed connection into an error return; the signal raised otherwise would end the test
    // program.
    static bool SendAll(int fd, const char* data, std::size_t n) {
        while (n > 0) {
            const ssize_t r = ::send(fd, data, n, MSG_NOSIGNAL);
            if (r <= 0) return false;
            data += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

    void Run(int serverPort) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test::HoldingPeer::kHoldMs);
        auto running = [&] { return !stop_ && std::chrono::steady_clock::now() < deadline; };
        int client = -1;
        // Polls in short steps instead of blocking in accept, so that the destructor can end the
        // thread even if no client ever connects.
        while (client < 0 && running()) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) client = ::accept(listen_, nullptr, nullptr);
        }
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(serverPort));
        bool open = ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        std::string pending;  // from the server, not handed on yet
        bool stalled = false;
        char buf[16384];
        while (open && running()) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0) continue;
            // Any event leads to a read, not only POLLIN: after a hang-up or an error recv returns
            // 0 or less, and that ends the relay.
            if (fds[0].revents != 0) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                open = n > 0 && SendAll(server, buf, static_cast<std::size_t>(n));
            }
            // The server is still read after the stall. Its bytes just pile up in pending, and
            // traffic from the client to the server goes on as before.
            if (open && fds[1].revents != 0) {
                const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                open = n > 0;
                if (open) pending.append(buf, static_cast<std::size_t>(n));
            }
            // Whole records only (5-byte header with the body length last).
            while (open && !stalled && pending.size() >= 5) {
                // The length is two bytes, high byte first: 0x01 0x2C is 256 + 44 = 300, so the
                // whole record takes 305 bytes. The casts keep bytes above 0x7F from turning
                // negative.
                const std::size_t body =
                    static_cast<unsigned char>(pending[3]) << 8 | static_cast<unsigned char>(pending[4]);
                // The record has not arrived completely; it stays in pending until the next read
                // adds to it.
                if (pending.size() < 5 + body) break;
                if (armed_) {
                    // The header goes out whole with half of the body: for a body of 300 bytes
                    // that is 155 of 305. The client then knows how much is to come and waits for
                    // a remainder that is never sent.
                    SendAll(client, pending.data(), 5 + body / 2);
                    stalled = true;
                } else {
                    open = SendAll(client, pending.data(), 5 + body);
                    // One read can bring several records, so the loop goes on with whatever is
                    // left.
                    pending.erase(0, 5 + body);
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(SslPluginPeers, ARecordCutShortTimesOutInsteadOfBlocking) {
    // Pinned to TLS 1.2 because a TLS 1.3 server sends session tickets after the handshake, and
    // the relay might then cut a ticket instead of the answer.
    OpenSSLServer server(Logs(), {"-cert", P("server.pem"), "-key", P("server.key"), "-tls1_2"});
    ASSERT_TRUE(server.Listening()) << server.Log();
    StallingRelay relay(std::stoi(server.Port()));
    TlsClient client;
    ASSERT_TRUE(client.Open(relay.Port())) << client.sock.LastErrorDesc();
    // Armed only after the handshake, which needs its records whole, and before the line is sent,
    // so that the server's answer is the record that gets cut.
    relay.Arm();
    client.sock.SendString("stalled\n");
    ASSERT_EQ(client.sock.LastError(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.sock.RecvTerminated(500, "\n"), "");
    const auto elapsed = ElapsedMs(start);
    EXPECT_EQ(client.sock.LastError(), 10060) << client.sock.LastErrorDesc();
    // The lower bound shows that the read really waited and did not fail at once; 450 instead of
    // 500 allows for timer rounding.
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, test::HoldingPeer::kGiveUpBoundMs);  // far before the relay gives up
}

// An in-process TLS server on the plug-in's Accept, for one client; the
// handler runs on the server's thread once the handshake succeeded.
class PluginServer {
public:
    using Handler = std::function<void(TTCPBlockSocket&)>;

    // The socket listens before the thread starts, so Port() is valid at once and a client can
    // connect even if the thread is not running yet. A failure to listen throws before there is a
    // thread to join.
    explicit PluginServer(Handler handler) : handler_(std::move(handler)) {
        listener_.Bind("127.0.0.1", "0");
        listener_.Listen();
        if (listener_.LastError() != 0) throw std::runtime_error("cannot listen");
        thread_ = std::thread([this] { Run(); });
    }
    // The join waits for the handler to return. The tests declare their client after the server,
    // so the client is destroyed first, and its closing connection ends a handler that waits for
    // it.
    ~PluginServer() { thread_.join(); }
    PluginServer(const PluginServer&) = delete;
    PluginServer& operator=(const PluginServer&) = delete;

    std::string Port() { return std::to_string(listener_.GetLocalSinPort()); }
    bool HandshakeDone() const { return accepted_; }

private:
    void Run() {
        if (!listener_.CanRead(kWaitMs)) return;
        TTCPBlockSocket conn(&SSLClassOf<TSSLOpenSSL>);
        conn.ConnectionTimeout = kWaitMs;
        conn.SetSocket(listener_.Accept());
        // The thread reads the static material_ pointer, so a test must set it before it creates
        // the server.
        conn.SSL()->CertificateFile = material_->Path("server.pem");
        conn.SSL()->PrivateKeyFile = material_->Path("server.key");
        if (!conn.SSLAcceptConnection()) return;
        accepted_ = true;
        // The connection is a local of Run, so it is open only while the handler runs; a handler
        // that returns early closes it on the client.
        handler_(conn);
    }

    Handler handler_;
    TTCPBlockSocket listener_;
    std::atomic<bool> accepted_{false};
    std::thread thread_;

public:
    static TlsMaterial* material_;
};
TlsMaterial* PluginServer::material_ = nullptr;

TEST_F(SslPluginPeers, ASendToAPeerThatStopsReadingEndsWithAnError) {
    PluginServer::material_ = material_;
    // Declared before the server, because its thread reads the flag until the server's destructor
    // has joined it.
    std::atomic<bool> release{false};
    PluginServer server([&release](TTCPBlockSocket&) {
        // Reads nothing; holds the connection open until released, for at most a minute.
        const auto start = std::chrono::steady_clock::now();
        while (!release && ElapsedMs(start) < test::HoldingPeer::kHoldMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    TlsClient client;
    // Limits how long a send waits for room in the socket's buffer.
    client.sock.NonblockSendTimeout = 300;
    ASSERT_TRUE(client.Open(server.Port())) << client.sock.LastErrorDesc();
    const std::string chunk(1 << 20, 's');
    const auto start = std::chrono::steady_clock::now();
    // Offers up to 256 MiB in pieces of 1 MiB, far more than the socket buffers on both sides
    // hold, so the sends must get stuck. The loop ends at the first error.
    for (int i = 0; i < 256 && client.sock.LastError() == 0; ++i) client.sock.SendString(chunk);
    const auto elapsed = ElapsedMs(start);
    // Lets the handler return, as the server's destructor would otherwise wait until the handler
    // gives up by itself.
    release = true;
    // The wait for room ran out: a time-out of the socket.
    EXPECT_EQ(client.sock.LastError(), 10060);
    EXPECT_NE(client.ssl().LastError(), 0);
    EXPECT_LT(elapsed, test::HoldingPeer::kGiveUpBoundMs);
}

TEST_F(SslPluginPeers, ExactReadsOfEverySizeThroughTls) {
    PluginServer::material_ = material_;
    std::string payload = test::RandomBytes(3u << 20, 11);
    // The line is put exactly where the first read of 70000 bytes ends, so the test goes from an
    // exact read to a line read and back. Bytes buffered by one kind of read must not be lost to
    // the other.
    payload.insert(70000, "a line\r\n");
    PluginServer server([&payload](TTCPBlockSocket& conn) {
        conn.SendString(payload);
        conn.RecvTerminated(kWaitMs, "\n");  // until the client closes
    });
    TlsClient client;
    ASSERT_TRUE(client.Open(server.Port())) << client.sock.LastErrorDesc();
    std::string got;
    std::vector<char> buf(200000);
    ASSERT_EQ(client.sock.RecvBufferEx(buf.data(), 70000, kWaitMs), 70000);
    got.append(buf.data(), 70000);
    // RecvString returns the line without its CR LF, so the full line is added to the collected
    // data by hand to keep it comparable with the payload.
    EXPECT_EQ(client.sock.RecvString(kWaitMs), "a line");
    got += "a line\r\n";
    // A TLS record carries at most 16384 bytes, so the sizes include exactly one record, one byte
    // more, tiny reads inside a record and reads across many. The list is repeated until the
    // payload is used up.
    const int sizes[] = {1, 5, 16384, 16385, 3, 70000, 200000, 65536, 100};
    for (std::size_t i = 0; got.size() < payload.size(); ++i) {
        // The last read is cut to what is left, since asking for more would only wait for the
        // time-out.
        const int want = std::min(sizes[i % std::size(sizes)], static_cast<int>(payload.size() - got.size()));
        ASSERT_EQ(client.sock.RecvBufferEx(buf.data(), want, kWaitMs), want)
            << "at " << got.size() << ": " << client.sock.LastErrorDesc();
        got.append(buf.data(), static_cast<std::size_t>(want));
    }
    // Compared as a plain truth value so that a failure does not print megabytes of random bytes.
    EXPECT_TRUE(got == payload) << "the stream came out changed";
    // The counter covers the bytes handed to the caller, without what TLS adds on the wire.
    EXPECT_EQ(client.sock.RecvCounter(), payload.size());
    client.sock.CloseSocket();
}

TEST_F(SslPluginPeers, PlainDataAfterTheTlsCloseReadsAsOnAPlainSocket) {
    PluginServer::material_ = material_;
    PluginServer server([](TTCPBlockSocket& conn) {
        // The client's close notification ends the TLS reads; answer it, then
        // go on in plain text a little later.
        conn.RecvTerminated(kWaitMs, "\n");
        // Answers the client's close notification and ends TLS on this side, so the text sent next
        // goes out unencrypted on the same connection.
        conn.SSLDoShutdown();
        // The pause gives the client time to enter its receive before there is anything to read,
        // which is the case under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        conn.SendString("plain\n");
        conn.RecvPacket(kWaitMs);  // until the client closes
    });
    TlsClient client;
    ASSERT_TRUE(client.Open(server.Port())) << client.sock.LastErrorDesc();
    // Ends TLS but keeps the TCP connection open, and the socket's receive must then read the raw
    // bytes.
    client.sock.SSLDoShutdown();
    EXPECT_FALSE(client.ssl().SSLEnabled());
    // A plain receive on a blocking socket waits for the bytes.
    char buf[6] = {};
    EXPECT_EQ(client.sock.RecvBuffer(buf, sizeof buf), 6) << client.sock.LastErrorDesc();
    EXPECT_EQ(std::string(buf, sizeof buf), "plain\n");
    client.sock.CloseSocket();
}

}  // namespace
}  // namespace vrel
