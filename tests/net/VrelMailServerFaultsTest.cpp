// The mail component and its SMTP client against servers that misbehave or
// that the client's settings must refuse: replies over the limits (a huge
// greeting, endless continuation lines), a reply dripped byte by byte, an
// EHLO that is never answered, a server that stops reading in the middle of
// the data, certificate checks against the configured host name (also on
// the component's own thread), addresses outside ASCII, and line breaks in
// the values that end up in header words.
#include "net/VrelMail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "net/Quibssl.h"
#include "net/SmtpPeers.h"

namespace vrel {
namespace {

using test::HostileSmtpPeer;
using test::ScriptedSmtpPeer;
using test::SmtpServer;
using test::TempDir;

class MailServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterOpenSSLPlugin();
        if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd needed";
    }

    static void Fill(TVrelMail& mail, const std::string& port, int timeout = 5000) {
        mail.SetHost("127.0.0.1");
        mail.SetPort(port);
        mail.TimeOut = timeout;
        mail.SetAttempts(10);
        mail.From = "nfe@empresa.test";
        mail.AddAddress("ana@cliente.test");
        mail.AltBody().Add("Segue a NF-e.");
    }

    // Sends and returns the exception text ("" when none was raised).
    static std::string SendText(TVrelMail& mail) {
        try {
            mail.Send(false);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }
};

// ---- Replies over the limits -----------------------------------------------------

TEST_F(MailServerFaults, HugeGreetingLineFailsFastAndIsNotRetried) {
    // One 64 MiB line: the client stops after a few KB plus a packet, says
    // why, and does not try again (the server would answer the same way).
    HostileSmtpPeer peer("huge-greeting");
    ASSERT_TRUE(peer.Ready()) << peer.Errors();
    TVrelMail mail;
    Fill(mail, peer.Port());
    const std::string text = SendText(mail);
    EXPECT_EQ(text.rfind("SMTP Error: Unable to Login.\r\nThe server's reply has a line longer than 4096 bytes", 0), 0u)
        << text;
    EXPECT_NE(text.find("10055 - "), std::string::npos) << text;
    ASSERT_TRUE(peer.WaitForLog("conn=1 sent=")) << peer.Log();
    // What the peer could write is what the client read plus the socket
    // buffers of both ends: far below the 64 MiB of the line.
    EXPECT_GT(peer.SentOn(1), 4096);
    EXPECT_LT(peer.SentOn(1), 16LL * 1024 * 1024) << peer.Log();
    EXPECT_EQ(peer.Log().find("conn=2 "), std::string::npos) << peer.Log();
}

TEST_F(MailServerFaults, EndlessContinuationLinesAreRefused) {
    std::string ehlo;
    for (int i = 0; i < 300; ++i) ehlo += "250-CAPABILITY" + std::to_string(i) + "\r\n";
    ehlo += "250 LAST\r\n";
    ScriptedSmtpPeer peer("220 ready\r\n", {ehlo});
    TSMTPSend smtp;
    smtp.TargetHost = "127.0.0.1";
    smtp.TargetPort = peer.Port();
    smtp.Timeout = 5000;
    EXPECT_FALSE(smtp.Login());
    EXPECT_EQ(smtp.FailureText(), "The server's reply has more than 256 lines");
    EXPECT_EQ(smtp.Sock()->LastError(), WSAENOBUFS);
    EXPECT_EQ(smtp.ESMTPcap().Count(), 0);
    // The same reply with fewer lines is read whole.
    std::string shortEhlo;
    for (int i = 0; i < 200; ++i) shortEhlo += "250-CAPABILITY" + std::to_string(i) + "\r\n";
    shortEhlo += "250 LAST\r\n";
    ScriptedSmtpPeer good("220 ready\r\n", {shortEhlo});
    smtp.TargetPort = good.Port();
    EXPECT_TRUE(smtp.Login()) << smtp.FailureText();
    EXPECT_EQ(smtp.ESMTPcap().Count(), 200);
}

// ---- Time-outs -------------------------------------------------------------------------

TEST_F(MailServerFaults, ReplyMustBeCompleteWithinTheTimeout) {
    // One byte every 300 ms, never a line end: each byte arrives well within
    // the 1.5 s time-out, but the reply as a whole does not.
    HostileSmtpPeer peer("drip", {"--interval", "0.3", "--size", "40"});
    ASSERT_TRUE(peer.Ready()) << peer.Errors();
    TSMTPSend smtp;
    smtp.TargetHost = "127.0.0.1";
    smtp.TargetPort = peer.Port();
    smtp.Timeout = 1500;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(smtp.Login());
    EXPECT_LT(test::ElapsedMs(start), 6000);
    // A time-out of ours, not the peer giving up after its 40 bytes.
    EXPECT_EQ(smtp.Sock()->LastError(), WSAETIMEDOUT);
    smtp.Sock()->CloseSocket();
    ASSERT_TRUE(peer.WaitForLog("closed-by")) << peer.Log();
    EXPECT_NE(peer.Log().find("closed-by-client"), std::string::npos) << peer.Log();
    EXPECT_LT(peer.SentOn(1), 40);
}

TEST_F(MailServerFaults, UnansweredEhloEndsTheAttemptWithoutHelo) {
    HostileSmtpPeer peer("ehlo-stall");
    ASSERT_TRUE(peer.Ready()) << peer.Errors();
    TVrelMail mail;
    Fill(mail, peer.Port(), 1000);
    mail.SetAttempts(2);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = SendText(mail);
    EXPECT_EQ(text.rfind("SMTP Error: Unable to Login.", 0), 0u) << text;
    EXPECT_NE(text.find("10060 - "), std::string::npos) << text;
    // Two attempts of one time-out each, not two time-outs per attempt.
    EXPECT_LT(test::ElapsedMs(start), 3800);
    ASSERT_TRUE(peer.WaitForLog("conn=2 recv EHLO")) << peer.Log();
    EXPECT_EQ(peer.Log().find("HELO"), std::string::npos) << peer.Log();
}

TEST_F(MailServerFaults, ServerThatStopsReadingDuringTheDataEndsTheSend) {
    // DATA is accepted, then nothing more is read while 20 MiB are on their
    // way: the send gives up after the time-out instead of waiting for the
    // peer (which would close only after 60 s).
    HostileSmtpPeer peer("stop-reading", {"--hold", "60"});
    ASSERT_TRUE(peer.Ready()) << peer.Errors();
    TempDir dir;
    test::WriteFile(dir / "big.pdf", test::RandomBytes(20 * 1024 * 1024, 5));
    TVrelMail mail;
    Fill(mail, peer.Port(), 2000);
    mail.AddAttachment((dir / "big.pdf").string(), "", adAttachment);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = SendText(mail);
    EXPECT_LT(test::ElapsedMs(start), 30000);
    EXPECT_EQ(text.rfind("SMTP Error: Unable to send Mail data.", 0), 0u) << text;
    EXPECT_NE(text.find("10060 - "), std::string::npos) << text;
    // The message may be partly on the server: it is not sent again.
    EXPECT_NE(text.find("not delivered twice"), std::string::npos) << text;
    EXPECT_EQ(mail.SMTP().Sock()->Socket(), -1);
    const std::string log = peer.Log();
    EXPECT_EQ(log.find("conn=2 "), std::string::npos) << log;
}

// ---- Certificates against the configured host name -----------------------------------------

// A self-signed certificate whose only name is `name` (no address), so that
// checking it against 127.0.0.1 fails while checking it against the name
// the client was configured with succeeds.
struct NamedCert {
    TempDir dir;
    bool ok = false;
    explicit NamedCert(const std::string& name) {
        ok = test::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
                              " -addext subjectAltName=DNS:" + name + " -keyout " +
                              test::ShellQuote((dir / "key.pem").string()) + " -out " +
                              test::ShellQuote((dir / "cert.pem").string()) + " 2>/dev/null")
                 .exitCode == 0;
    }
    std::string Cert() const { return (dir / "cert.pem").string(); }
    std::string Key() const { return (dir / "key.pem").string(); }
};

SmtpServer TlsServer(const NamedCert& cert, bool implicit) {
    return SmtpServer(SmtpServer::Plain, {"--tls", implicit ? "implicit" : "starttls", "--cert", cert.Cert(), "--key",
                                          cert.Key(), "--log-sni"});
}

void FillVerified(TVrelMail& mail, const std::string& port, const NamedCert& ca, bool implicit) {
    mail.SetHost("localhost");
    mail.SetPort(port);
    mail.TimeOut = 5000;
    mail.SetAttempts(1);
    mail.SetSetSSL(implicit);
    mail.SetSetTLS(!implicit);
    mail.SMTP().Sock()->SSL()->VerifyCert = true;
    mail.SMTP().Sock()->SSL()->SetCertCAFile(ca.Cert());
    mail.From = "nfe@empresa.test";
    mail.AddAddress("ana@cliente.test");
    mail.AltBody().Add("x");
}

// A server that passes its side of the TLS handshake (implicit TLS, or after
// STARTTLS), or a multi-line EHLO reply, one byte every half second would
// hold each attempt for a minute if each piece were waited for on its own.
// Connecting with the handshake, and every reply, end by a deadline of one
// time-out each: the send fails within
// attempts × time-out (the greeting and the short replies come at once) and
// says why.
TEST_F(MailServerFaults, TrickledHandshakeOrReplyEndsEachAttemptByItsDeadline) {
    const NamedCert cert("localhost");
    ASSERT_TRUE(cert.ok);
    struct Case {
        const char* mode;
        bool implicitTls;
        bool startTls;
        const char* reason;
    };
    const Case cases[] = {
        {"trickle-tls", true, false,
         "The connection and its TLS handshake did not complete within the time-out (2000 ms)"},
        {"trickle-starttls", false, true, "STARTTLS failed: The TLS handshake did not complete within the time-out (2000 ms)"},
        {"trickle-ehlo", false, false, "The server's reply did not come whole within the time-out (2000 ms)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        HostileSmtpPeer peer(c.mode, {"--interval", "0.5", "--hold", "60", "--cert", cert.Cert(), "--key", cert.Key()});
        ASSERT_TRUE(peer.Ready()) << peer.Errors();
        TVrelMail mail;
        Fill(mail, peer.Port(), 2000);
        mail.SetAttempts(2);
        mail.SetSetSSL(c.implicitTls);
        mail.SetSetTLS(c.startTls);
        const auto start = std::chrono::steady_clock::now();
        const std::string text = SendText(mail);
        // Two attempts of about 2 s each; the peer would hold them 2 minutes.
        EXPECT_LT(test::ElapsedMs(start), 20000) << text;
        EXPECT_EQ(text.rfind("SMTP Error: Unable to Login.", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find("10060 - "), std::string::npos) << text;
        // Each attempt is one connection, and there were two.
        ASSERT_TRUE(peer.WaitForLog("conn=2 open")) << peer.Log();
        EXPECT_EQ(peer.Log().find("conn=3 "), std::string::npos) << peer.Log();
    }
}

TEST_F(MailServerFaults, VerifiedTlsChecksTheConfiguredHostAndNamesIt) {
    const NamedCert good("localhost");
    const NamedCert other("other.test");
    ASSERT_TRUE(good.ok && other.ok) << "openssl could not make the certificates";
    for (const bool implicit : {true, false}) {
        SCOPED_TRACE(implicit ? "implicit TLS" : "STARTTLS");
        {
            // The certificate names the host the client was given: accepted,
            // and the handshake told the server that name.
            SmtpServer server = TlsServer(good, implicit);
            ASSERT_TRUE(server.Ready()) << server.Log();
            TVrelMail mail;
            FillVerified(mail, server.Port(), good, implicit);
            EXPECT_EQ(SendText(mail), "") << server.Log();
            EXPECT_EQ(server.WaitForMessages(1).size(), 1u);
            EXPECT_EQ(server.CountCommands("SNI localhost"), 1) << server.Commands();
        }
        {
            // A valid certificate for another name is refused.
            SmtpServer server = TlsServer(other, implicit);
            ASSERT_TRUE(server.Ready()) << server.Log();
            TVrelMail mail;
            FillVerified(mail, server.Port(), other, implicit);
            const std::string text = SendText(mail);
            EXPECT_EQ(text.rfind("SMTP Error: Unable to Login.", 0), 0u) << text;
            EXPECT_EQ(server.CountCommands("MAIL FROM"), 0) << server.Commands();
            EXPECT_EQ(server.Messages().size(), 0u);
        }
    }
}

TEST_F(MailServerFaults, ThreadedSendKeepsTheTlsSettings) {
    // What the caller's thread refuses, the component's own thread refuses too.
    const NamedCert other("other.test");
    ASSERT_TRUE(other.ok) << "openssl could not make the certificate";
    SmtpServer server = TlsServer(other, true);
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    FillVerified(mail, server.Port(), other, true);
    mail.SMTP().Sock()->SSL()->SSLType = LT_TLSv1_2;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string error;
    TSSLType threadType = LT_all;
    bool threadVerify = false;
    mail.OnMailProcess = [&](TVrelMail* m, TMailStatus s) {
        if (s != pmsLoginSMTP) return;
        std::lock_guard<std::mutex> lock(mutex);
        threadType = m->SMTP().Sock()->SSL()->SSLType;
        threadVerify = m->SMTP().Sock()->SSL()->VerifyCert;
    };
    const auto finish = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        error = text;
        finished = true;
        done.notify_all();
    };
    mail.OnAfterMailProcess = [&](TVrelMail*) { finish(""); };
    mail.OnMailException = [&](TVrelMail*, const Exception& e, bool&) { finish(e.Message()); };
    mail.Send(true);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }));
    }
    TCriticalSectionGuard guard(MailSendLock());  // the thread has let its copy go
    EXPECT_EQ(error.rfind("SMTP Error: Unable to Login.", 0), 0u) << error;
    EXPECT_TRUE(threadVerify);
    EXPECT_EQ(threadType, LT_TLSv1_2);
    EXPECT_EQ(server.Messages().size(), 0u);
}

// ---- Addresses outside ASCII ---------------------------------------------------------------

TEST_F(MailServerFaults, AddressOutsideAsciiNeedsSmtpUtf8) {
    const std::string address = "jo\xC3\xA3o@cliente.test";
    {
        SmtpServer server;
        ASSERT_TRUE(server.Ready()) << server.Log();
        TVrelMail mail;
        Fill(mail, server.Port());
        mail.AddAddress(address);
        const std::string text = SendText(mail);
        EXPECT_EQ(text, "SMTP Error: The address \"" + address +
                            "\" has characters outside ASCII and the SMTP Server does not support SMTPUTF8");
        EXPECT_EQ(server.CountCommands("MAIL FROM"), 0) << server.Commands();
        EXPECT_EQ(server.CountCommands("QUIT"), 1) << server.Commands();
    }
    {
        SmtpServer server(SmtpServer::Plain, {"--smtputf8"});
        ASSERT_TRUE(server.Ready()) << server.Log();
        TVrelMail mail;
        Fill(mail, server.Port());
        mail.AddAddress(address);
        EXPECT_EQ(SendText(mail), "") << server.Commands();
        const auto messages = server.WaitForMessages(1);
        ASSERT_EQ(messages.size(), 1u);
        TempDir out;
        auto r = test::CheckMessage(messages[0].eml, messages[0].json, out / "parts");
        EXPECT_EQ(r["envelope.rcpt"], "ana@cliente.test," + address);
        EXPECT_NE(r["envelope.mail_options"].find("SMTPUTF8"), std::string::npos) << r["envelope.mail_options"];
    }
    {
        // Plain ASCII envelopes never carry the parameter.
        SmtpServer server(SmtpServer::Plain, {"--smtputf8"});
        ASSERT_TRUE(server.Ready()) << server.Log();
        TVrelMail mail;
        Fill(mail, server.Port());
        EXPECT_EQ(SendText(mail), "") << server.Commands();
        EXPECT_EQ(server.CountCommands("SMTPUTF8"), 0) << server.Commands();
    }
}

// ---- Line breaks in header words --------------------------------------------------------------

TEST_F(MailServerFaults, LineBreaksLeaveSubjectNamesAndFileNames) {
    TempDir dir;
    TVrelMail mail;
    mail.From = "nfe@empresa.test";
    mail.FromName = "Empresa\r\nBcc: evil@x.test";
    mail.Subject = "NF-e 1234\r\nBcc: evil@x.test";
    mail.AddAddress("ana@cliente.test", "Ana\nBcc: evil@x.test");
    mail.AltBody().Add("x");
    TStringStream content("<nfe/>");
    mail.AddAttachment(&content, "nota\r\n.xml", adAttachment);
    const auto eml = dir / "built.eml";
    mail.SaveToFile(eml.string());
    auto r = test::CheckMessage(eml, "-", dir / "parts");
    EXPECT_EQ(r["defects"], "0");
    EXPECT_EQ(r.count("header.bcc"), 0u);
    // mail_check writes a line break as "\n": none is left.
    EXPECT_EQ(r["header.subject"], "NF-e 1234 Bcc: evil@x.test");
    EXPECT_EQ(r["header.from"], "\"Empresa Bcc: evil@x.test\" <nfe@empresa.test>");
    EXPECT_EQ(r["header.to"], "\"Ana Bcc: evil@x.test\" <ana@cliente.test>");
    EXPECT_EQ(r["part.2.filename"], "nota .xml");
    EXPECT_EQ(r["part.2.description"].find('\\'), std::string::npos) << r["part.2.description"];
}

}  // namespace
}  // namespace vrel
