// The SMTP client against a scripted peer (reply formats, exact command
// texts on the wire) and against aiosmtpd (greeting, STARTTLS, implicit TLS,
// the AUTH mechanisms, whole transactions).
#include "net/Quibsmtp.h"

#include <gtest/gtest.h>

#include "foundation/Quibcode.h"
#include "net/Quibssl.h"
#include "net/SmtpPeers.h"

namespace vrel {
namespace {

using test::ScriptedSmtpPeer;
using test::SmtpServer;

// This reply offers SIZE, so MailFrom may add its SIZE parameter, and AUTH, which stays unused in
// the tests that share it because they set no user name and Login then sends nothing after EHLO.
// The space after the last 250 marks the end of the reply.
constexpr const char* kEhloReply = "250-smtp.test\r\n250-SIZE 1000\r\n250-AUTH=LOGIN PLAIN\r\n250 8BITMIME\r\n";

// Must run before Login. Both time-outs are 5 seconds, so a reply that never comes fails the test
// instead of hanging it; user, password and TLS options are left for the test to set.
void Target(TSMTPSend& smtp, const std::string& port) {
    smtp.TargetHost = "127.0.0.1";
    smtp.TargetPort = port;
    smtp.Timeout = 5000;
    smtp.Sock()->ConnectionTimeout = 5000;
}

// After the greeting the script holds two replies, one for EHLO and one for AUTH. One reply is
// enough for the login because AUTH PLAIN carries the credentials in the command itself.
TEST(SmtpReply, ReadsMultiLineRepliesAndCapabilities) {
    // Greeting in two lines, EHLO reply with an LF-only last line.
    ScriptedSmtpPeer peer("220-first line\r\n220 smtp.test ready\r\n",
                          {"250-smtp.test greets you\r\n250-SIZE 1000\r\n250-AUTH=LOGIN PLAIN\r\n250 8BITMIME\n",
                           "235 2.7.0 Accepted\r\n"});
    TSMTPSend smtp;
    Target(smtp, peer.Port());
    smtp.SystemName = "client.test";
    smtp.UserName = "user";
    smtp.Password = "pw";
    ASSERT_TRUE(smtp.Login()) << smtp.ResultString() << " / " << smtp.Sock()->LastErrorDesc();
    EXPECT_TRUE(smtp.ESMTP());
    // Four reply lines give three capabilities: the first line is the server's greeting and is
    // left out, and the rest are stored without their "250" prefix.
    ASSERT_EQ(smtp.ESMTPcap().Count(), 3);
    EXPECT_EQ(smtp.ESMTPcap()[0], "SIZE 1000");
    EXPECT_EQ(smtp.ESMTPcap()[1], "AUTH=LOGIN PLAIN");
    EXPECT_EQ(smtp.ESMTPcap()[2], "8BITMIME");
    EXPECT_TRUE(smtp.ESMTPSize());
    EXPECT_EQ(smtp.MaxSize(), 1000);
    // FindCap compares the start of each capability without regard to case and returns the whole
    // entry, so "auth=" finds "AUTH=LOGIN PLAIN". No match gives an empty string.
    EXPECT_EQ(smtp.FindCap("auth="), "AUTH=LOGIN PLAIN");
    EXPECT_EQ(smtp.FindCap("STARTTLS"), "");
    // "AUTH=" is used when no capability begins with "AUTH "; PLAIN goes first.
    EXPECT_TRUE(smtp.AuthDone());
    EXPECT_EQ(smtp.ResultCode(), 235);
    // The peer records the bytes it read before it answers them, so a command whose reply has
    // arrived is already in Received() and needs no wait.
    const std::string wire = peer.Received();
    EXPECT_NE(wire.find("EHLO client.test\r\n"), std::string::npos);
    // The explicit length 8 (1 + 4 + 1 + 2) keeps the two NUL bytes; a string built from the bare
    // literal would end at the first NUL.
    EXPECT_NE(wire.find("AUTH PLAIN " + Base64Encode(std::string("\0user\0pw", 8)) + "\r\n"), std::string::npos);
    EXPECT_EQ(wire.find("AUTH LOGIN"), std::string::npos);
}

TEST(SmtpReply, ContinuationLineThenFinalLineIsOneReply) {
    // The second reply belongs to NoOp, since Login without a user name sends EHLO alone. If the
    // client took "250-first part" for a complete reply, the second line would be left over for
    // the next command.
    ScriptedSmtpPeer peer("220 ready\r\n", {"250-smtp.test\r\n250 HELP\r\n", "250-first part\r\n250 second part\r\n"});
    TSMTPSend smtp;
    Target(smtp, peer.Port());
    ASSERT_TRUE(smtp.Login());
    ASSERT_TRUE(smtp.NoOp());
    EXPECT_EQ(smtp.ResultCode(), 250);
    // ResultString holds the last line of a reply, while FullResult keeps every line with its
    // code.
    EXPECT_EQ(smtp.ResultString(), "250 second part");
    ASSERT_EQ(smtp.FullResult().Count(), 2);
    EXPECT_EQ(smtp.FullResult()[0], "250-first part");
}

TEST(SmtpReply, EnhancedStatusCodes) {
    // One reply line and what the client must make of it: the command's result, the three-digit
    // code, the three parts of the enhanced code (all zero when it is not well formed) and the
    // text built as "class-detail".
    struct Case {
        const char* reply;
        bool ok;
        int code, e1, e2, e3;
        const char* text;
    };
    const Case cases[] = {
        {"550 5.1.1 No such user", false, 550, 5, 1, 1, "Permanent Failure-Bad destination mailbox address"},
        {"250 2.1.5 Ok", true, 250, 2, 1, 5, "Success-Destination mailbox address valid"},
        {"451 4.7.0 Try later", false, 451, 4, 7, 0, "Persistent Transient Failure-Other or undefined security status"},
        {"452 4.3.1 Mail system full", false, 452, 4, 3, 1, "Persistent Transient Failure-Mail system full"},
        {"550 5.9.9 Odd", false, 550, 5, 9, 9, "Permanent Failure-"},
        {"550 No such user", false, 550, 0, 0, 0, "?\?\?-Other undefined Status"},
        {"550 5.1.1234 Too long detail", false, 550, 0, 0, 0, "?\?\?-Other undefined Status"},
        {"550 55.1.1 Class too long", false, 550, 0, 0, 0, "?\?\?-Other undefined Status"},
        {"550 0.1.1 Class zero", false, 550, 0, 0, 0, "?\?\?-Other undefined Status"},
        {"25", false, 0, 0, 0, 0, "?\?\?-Other undefined Status"},
        {"abc no number", false, 0, 0, 0, 0, "?\?\?-Other undefined Status"},
    };
    // The first reply answers EHLO and the others follow in table order, so the loop below must
    // send exactly one command for each case, in the same order.
    std::vector<std::string> replies{"250 smtp.test\r\n"};
    for (const Case& c : cases) replies.push_back(std::string(c.reply) + "\r\n");
    ScriptedSmtpPeer peer("220 ready\r\n", replies);
    TSMTPSend smtp;
    Target(smtp, peer.Port());
    ASSERT_TRUE(smtp.Login());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // MailTo serves only to fetch the next reply; the scripted peer does not mind that no MAIL
        // FROM came before. The result is true just for the 250 row.
        EXPECT_EQ(smtp.MailTo("x@y.test"), c.ok);
        EXPECT_EQ(smtp.ResultCode(), c.code);
        EXPECT_EQ(smtp.EnhCode1(), c.e1);
        EXPECT_EQ(smtp.EnhCode2(), c.e2);
        EXPECT_EQ(smtp.EnhCode3(), c.e3);
        EXPECT_EQ(smtp.EnhCodeString(), c.text);
    }
}

TEST(SmtpReply, HeloWhenEhloIsRefused) {
    // The 502 answers EHLO and the 250 answers the HELO that follows on the same connection. Login
    // succeeds without AUTH although a user name is set, because a server greeted with HELO has
    // announced no mechanisms.
    ScriptedSmtpPeer peer("220 old server\r\n", {"502 Command not implemented\r\n", "250 hello\r\n"});
    TSMTPSend smtp;
    Target(smtp, peer.Port());
    smtp.SystemName = "client.test";
    smtp.UserName = "user";
    ASSERT_TRUE(smtp.Login());
    EXPECT_FALSE(smtp.ESMTP());
    EXPECT_EQ(smtp.ESMTPcap().Count(), 0);
    EXPECT_FALSE(smtp.AuthDone());
    EXPECT_NE(peer.Received().find("HELO client.test\r\n"), std::string::npos);
}

TEST(SmtpCommands, EnvelopeParametersAndDotStuffing) {
    // The 354 answers DATA, "<data>" makes the peer read up to the lone dot, and "250 queued"
    // answers that body. The order must match the calls below.
    ScriptedSmtpPeer peer("220 ready\r\n", {kEhloReply, "250 sender ok\r\n", "250 rcpt ok\r\n", "354 go ahead\r\n",
                                            "<data>", "250 queued\r\n", "221 bye\r\n"});
    TSMTPSend smtp;
    Target(smtp, peer.Port());
    ASSERT_TRUE(smtp.Login());
    // Set before MailFrom because it shapes both envelope commands: RET=FULL on MAIL FROM, NOTIFY
    // and ORCPT on RCPT TO.
    smtp.DeliveryStatusNotification = TDeliveryStatusNotification{dsnSucecess, dsnFailure};
    // 4321 is more than the 1000 the peer announced. MailFrom sends the value all the same and
    // leaves it to the server to refuse.
    EXPECT_TRUE(smtp.MailFrom("from@x.test", 4321));
    EXPECT_TRUE(smtp.MailTo("to@y.test"));
    TStringList lines;
    lines.Add("Subject: dots");
    lines.Add("");
    // Sent as it is, this line would end the message early, and the rest of the body would be read
    // as commands. MailData doubles a leading dot, so "." goes out as ".." and ".hidden" as
    // "..hidden".
    lines.Add(".");
    lines.Add(".hidden");
    lines.Add(std::string(70000, 'a'));  // longer than one buffer
    lines.Add("end");
    EXPECT_TRUE(smtp.MailData(lines));
    EXPECT_TRUE(smtp.Logout());
    const std::string wire = peer.Received();
    EXPECT_NE(wire.find("MAIL FROM:<from@x.test> SIZE=4321 RET=FULL\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("RCPT TO:<to@y.test> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;to@y.test\r\n"), std::string::npos);
    // One search for the whole stretch from DATA to the final dot also shows that nothing was put
    // in between, such as a break inside the 70000-character line.
    EXPECT_NE(wire.find("DATA\r\nSubject: dots\r\n\r\n..\r\n..hidden\r\n" + std::string(70000, 'a') + "\r\nend\r\n.\r\n"),
              std::string::npos);
    EXPECT_NE(wire.find("QUIT\r\n"), std::string::npos);
}

TEST(SmtpCommands, LineBreaksInArgumentsAndDataCannotStartCommands) {
    ScriptedSmtpPeer peer("220 ready\r\n", {kEhloReply, "501 bad sender\r\n", "250 rcpt ok\r\n",
                                            "354 go ahead\r\n", "<data>", "250 queued\r\n"});
    TSMTPSend smtp;
    Target(smtp, peer.Port());
    ASSERT_TRUE(smtp.Login());
    // The CR and the LF each become a space, which is why the expected command has two spaces and
    // stays a single line. With size 0 no SIZE parameter is added, although the peer offers the
    // capability.
    EXPECT_FALSE(smtp.MailFrom("from@x.test>\r\nRCPT TO:<evil@z.test", 0));
    EXPECT_TRUE(smtp.MailTo("to@y.test\nDATA"));
    TStringList lines;
    // Each entry is split at CR LF, at a lone CR and at a lone LF, and only then dot-stuffed. In
    // the last entry "s\r\r\nt" is a lone CR followed by a CR LF pair, so it gives "s", an empty
    // line and "t".
    lines.Add("a\n.\nRCPT TO:<evil@z.test>");
    lines.Add("b\r.\r\nc");
    lines.Add(".x\r\n.y");
    lines.Add("p\rq\nr\rs\r\r\nt");
    EXPECT_TRUE(smtp.MailData(lines));
    const std::string wire = peer.Received();
    EXPECT_NE(wire.find("MAIL FROM:<from@x.test>  RCPT TO:<evil@z.test>\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("RCPT TO:<to@y.test DATA>\r\n"), std::string::npos) << wire;
    // Every piece of an entry is a line of its own, dot-stuffed.
    EXPECT_NE(wire.find("DATA\r\na\r\n..\r\nRCPT TO:<evil@z.test>\r\nb\r\n..\r\nc\r\n..x\r\n..y\r\np\r\nq\r\nr\r\ns\r\n\r\nt\r\n.\r\n"),
              std::string::npos)
        << wire;
    // No bare CR or LF anywhere, and no command line the caller did not send.
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\r') {
            // At the very end of the text substr yields just the CR, so a trailing bare CR fails
            // the comparison as well.
            EXPECT_EQ(wire.substr(i, 2), "\r\n") << i;
        } else if (wire[i] == '\n') {
            EXPECT_EQ(wire[i - 1], '\r') << i;
        }
    }
    // The body rightly contains a line that begins with "RCPT TO:<evil", so only the part before
    // the DATA command is searched.
    const std::string commands = wire.substr(0, wire.find("\r\nDATA\r\n"));
    EXPECT_EQ(commands.find("\r\nRCPT TO:<evil"), std::string::npos) << commands;
}

TEST(SmtpCommands, NoSizeWithoutTheCapabilityAndNoDsnParametersByDefault) {
    // The size passed is the same 4321 as in the envelope test, but this peer offers no SIZE. The
    // expected commands run up to their CR LF, so any extra parameter would break the match.
    ScriptedSmtpPeer peer("220 ready\r\n", {"250-smtp.test\r\n250 8BITMIME\r\n", "250 ok\r\n", "250 ok\r\n"});
    TSMTPSend smtp;
    Target(smtp, peer.Port());
    ASSERT_TRUE(smtp.Login());
    EXPECT_FALSE(smtp.ESMTPSize());
    EXPECT_TRUE(smtp.MailFrom("from@x.test", 4321));
    EXPECT_TRUE(smtp.MailTo("to@y.test"));
    const std::string wire = peer.Received();
    EXPECT_NE(wire.find("MAIL FROM:<from@x.test>\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("RCPT TO:<to@y.test>\r\n"), std::string::npos) << wire;
}

TEST(SmtpCommands, CramMD5AnswersTheChallenge) {
    const std::string challenge = "<1896.697170952@postoffice.example.net>";
    // CRAM-MD5 is the only mechanism offered, so the client has to choose it. The exchange takes
    // two replies: the 334 with the challenge in Base64, then the verdict on the client's answer.
    ScriptedSmtpPeer peer("220 ready\r\n", {"250-smtp.test\r\n250 AUTH CRAM-MD5\r\n",
                                            "334 " + Base64Encode(challenge) + "\r\n", "235 ok\r\n"});
    TSMTPSend smtp;
    Target(smtp, peer.Port());
    smtp.UserName = "joe";
    smtp.Password = "tanstaaftanstaaf";
    ASSERT_TRUE(smtp.Login());
    EXPECT_TRUE(smtp.AuthDone());
    // The worked example of RFC 2195.
    EXPECT_NE(peer.Received().find(Base64Encode("joe 3dbc88f0624776a737b39093f6eb6427") + "\r\n"), std::string::npos);
}

TEST(SmtpCommands, ConnectionRefusedIsASocketError) {
    TSMTPSend smtp;
    // Nothing listens on this port, so the connect itself fails, and Login reports that through
    // the socket's error and not through an SMTP reply.
    Target(smtp, std::to_string(test::FreeLoopbackPort()));
    EXPECT_FALSE(smtp.Login());
    EXPECT_EQ(smtp.Sock()->LastError(), 10061);
}

TEST(SmtpCommands, SilentTlsPeerIsBoundedByTheTimeout) {
    RegisterOpenSSLPlugin();
    test::HoldingPeer silent;
    TSMTPSend smtp;
    // Target() is not used here because it would set the socket's ConnectionTimeout. That stays 0,
    // so Timeout alone has to bound the TLS handshake.
    smtp.TargetHost = "127.0.0.1";
    smtp.TargetPort = silent.PortText();
    smtp.Timeout = 800;  // no connection time-out of the socket's own
    smtp.FullSSL = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(smtp.Login());
    EXPECT_LT(test::ElapsedMs(start), test::HoldingPeer::kGiveUpBoundMs);
    EXPECT_NE(smtp.Sock()->LastError(), 0);
    // Whatever limit Login applies to the handshake, the caller's own setting must read the same
    // afterwards.
    EXPECT_EQ(smtp.Sock()->ConnectionTimeout, 0);
}

// ---- Against aiosmtpd ---------------------------------------------------------------

class SmtpLogin : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. The plug-in is registered before a test
    // makes its client, and the certificate, generated on first use, is asked for last so that a
    // machine without aiosmtpd does not make one.
    void SetUp() override {
        RegisterOpenSSLPlugin();
        if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd needed";
        if (!test::TestCert().ok) GTEST_SKIP() << "skipped: openssl could not make a certificate";
    }
};

TEST_F(SmtpLogin, PlainGreetingCapabilitiesAndSize) {
    SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    TSMTPSend smtp;
    Target(smtp, server.Port());
    smtp.SystemName = "client.test";
    ASSERT_TRUE(smtp.Login()) << smtp.ResultString();
    EXPECT_TRUE(smtp.ESMTP());
    EXPECT_FALSE(smtp.AuthDone());
    EXPECT_TRUE(smtp.ESMTPSize());
    // 32 MiB (32 * 1024 * 1024), as announced by the server in its SIZE capability.
    EXPECT_EQ(smtp.MaxSize(), 33554432);
    EXPECT_EQ(smtp.FindCap("8bit"), "8BITMIME");
    // A server may answer VRFY with 252, meaning it cannot verify the address but would accept
    // mail for it. The test passes whether or not Verify counts that as success.
    EXPECT_TRUE(smtp.Verify("someone@x.test") || smtp.ResultCode() == 252);
    EXPECT_TRUE(smtp.Reset());
    EXPECT_TRUE(smtp.Logout());
    // Logout also closes the connection; -1 is the handle of a closed socket.
    EXPECT_EQ(smtp.Sock()->Socket(), -1);
    EXPECT_EQ(server.CountCommands("EHLO client.test"), 1);
}

TEST_F(SmtpLogin, StartTlsGreetsAgainWithItsNameThenAuthenticates) {
    SmtpServer server(SmtpServer::StartTls, {"--user", "ana:s3cret"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TSMTPSend smtp;
    Target(smtp, server.Port());
    smtp.SystemName = "client.test";
    smtp.AutoTLS = true;
    smtp.UserName = "ana";
    smtp.Password = "s3cret";
    ASSERT_TRUE(smtp.Login()) << smtp.FailureText() << " / " << smtp.ResultString() << " / "
                              << smtp.Sock()->LastErrorDesc();
    EXPECT_TRUE(smtp.AuthDone());
    EXPECT_TRUE(smtp.Sock()->SSL()->SSLEnabled());
    EXPECT_TRUE(smtp.FindCap("STARTTLS").empty());  // the capabilities after TLS
    EXPECT_FALSE(smtp.FindCap("AUTH ").empty());
    smtp.Logout();
    // The command log marks each command with the TLS state of its connection, so these searches
    // show which commands went out before the upgrade and which after it. The last one shows that
    // no AUTH was sent in clear text.
    const std::string log = server.Commands();
    EXPECT_NE(log.find("tls=0 EHLO client.test"), std::string::npos) << log;
    EXPECT_NE(log.find("tls=0 STARTTLS"), std::string::npos) << log;
    EXPECT_NE(log.find("tls=1 EHLO client.test"), std::string::npos) << log;
    EXPECT_NE(log.find("tls=1 AUTH PLAIN"), std::string::npos) << log;
    EXPECT_EQ(log.find("tls=0 AUTH"), std::string::npos) << log;
}

TEST_F(SmtpLogin, EachMechanismAcceptsGoodAndRefusesBadCredentials) {
    // The server is limited to a single mechanism in each round, so the client cannot fall back on
    // another one.
    for (const char* mechanism : {"PLAIN", "LOGIN", "CRAM-MD5", "XOAUTH2"}) {
        SCOPED_TRACE(mechanism);
        SmtpServer server(SmtpServer::StartTls, {"--user", "ana:s3cret", "--auth-mechs", mechanism});
        ASSERT_TRUE(server.Ready()) << server.Log();
        for (const bool good : {true, false}) {
            TSMTPSend smtp;
            Target(smtp, server.Port());
            smtp.AutoTLS = true;
            smtp.UserName = "ana";
            smtp.Password = good ? "s3cret" : "wrong";
            EXPECT_EQ(smtp.Login(), good) << smtp.FailureText() << " / " << smtp.ResultString();
            EXPECT_EQ(smtp.AuthDone(), good);
            if (!good) {
                EXPECT_NE(smtp.FailureText().find("Authentication failed"), std::string::npos);
                EXPECT_EQ(smtp.ResultCode(), 535) << smtp.ResultString();
            }
            smtp.Logout();
        }
        // One AUTH command from the good login and one from the bad: a refused client does not try
        // again.
        EXPECT_EQ(server.CountCommands("AUTH " + std::string(mechanism)), 2) << server.Commands();
    }
}

TEST_F(SmtpLogin, TlsAskedButNotOfferedFailsBeforeAnyCredentialLeaves) {
    // With "--auth-clear" the server would accept a login without TLS, so the missing AUTH
    // commands below are the client's own doing.
    SmtpServer server(SmtpServer::Plain, {"--user", "ana:s3cret", "--auth-clear"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TSMTPSend smtp;
    Target(smtp, server.Port());
    smtp.AutoTLS = true;
    smtp.UserName = "ana";
    smtp.Password = "s3cret";
    EXPECT_FALSE(smtp.Login());
    EXPECT_NE(smtp.FailureText().find("STARTTLS"), std::string::npos) << smtp.FailureText();
    EXPECT_FALSE(smtp.AuthDone());
    smtp.Logout();
    EXPECT_EQ(server.CountCommands("AUTH"), 0) << server.Commands();
    // Without the TLS demand the same server authenticates in clear text.
    smtp.AutoTLS = false;
    // The same object logs in again after a failed Login and a Logout, so nothing of the first
    // failure may stay behind.
    EXPECT_TRUE(smtp.Login()) << smtp.FailureText();
    EXPECT_TRUE(smtp.AuthDone());
    smtp.Logout();
}

TEST_F(SmtpLogin, ImplicitTlsNeverAsksForStartTls) {
    SmtpServer server(SmtpServer::Implicit, {"--user", "ana:s3cret"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TSMTPSend smtp;
    Target(smtp, server.Port());
    smtp.FullSSL = true;
    // AutoTLS must have no effect when the connection is encrypted from its first byte: the client
    // neither sends STARTTLS nor fails because it is not offered.
    smtp.AutoTLS = true;
    smtp.UserName = "ana";
    smtp.Password = "s3cret";
    ASSERT_TRUE(smtp.Login()) << smtp.FailureText() << " / " << smtp.Sock()->LastErrorDesc();
    EXPECT_TRUE(smtp.AuthDone());
    EXPECT_TRUE(smtp.Sock()->SSL()->SSLEnabled());
    EXPECT_TRUE(smtp.Logout());
    EXPECT_EQ(server.CountCommands("STARTTLS"), 0);
    EXPECT_EQ(server.CountCommands("tls=1 AUTH PLAIN"), 1) << server.Commands();
}

TEST_F(SmtpLogin, TlsAgainstAPlainServerFails) {
    SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    TSMTPSend smtp;
    Target(smtp, server.Port());
    // The server greets in plain text where the client expects a TLS record, so the handshake
    // fails before any SMTP is spoken.
    smtp.FullSSL = true;
    EXPECT_FALSE(smtp.Login());
    EXPECT_EQ(smtp.Sock()->LastError(), 10091);
}

TEST_F(SmtpLogin, WholeTransactionArrivesIntact) {
    SmtpServer server(SmtpServer::Plain, {"--fail-rcpt", "nobody@y.test|550|5.1.1 No such user|-1"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TSMTPSend smtp;
    Target(smtp, server.Port());
    ASSERT_TRUE(smtp.Login());
    TStringList lines;
    for (const char* line : {"From: from@x.test", "To: to@y.test", "Subject: dots", "", ".", "..two", "last"})
        lines.Add(line);
    // The body is only 67 bytes long; 100 is just the value declared on MAIL FROM, and the
    // envelope check at the end looks for it.
    ASSERT_TRUE(smtp.MailFrom("from@x.test", 100));
    ASSERT_TRUE(smtp.MailTo("to@y.test"));
    // A refused recipient does not end the transaction: the data still goes to the accepted one,
    // and the stored envelope lists that address alone.
    EXPECT_FALSE(smtp.MailTo("nobody@y.test"));
    EXPECT_EQ(smtp.ResultCode(), 550);
    EXPECT_EQ(smtp.EnhCodeString(), "Permanent Failure-Bad destination mailbox address");
    ASSERT_TRUE(smtp.MailData(lines)) << smtp.ResultString();
    ASSERT_TRUE(smtp.Logout());
    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    // The server has taken the added dots off again: "..two" travelled as "...two" and arrives as
    // it was given.
    EXPECT_EQ(messages[0].Bytes(), "From: from@x.test\r\nTo: to@y.test\r\nSubject: dots\r\n\r\n.\r\n..two\r\nlast\r\n");
    EXPECT_NE(messages[0].Envelope().find("\"rcpt_tos\": [\"to@y.test\"]"), std::string::npos);
    EXPECT_NE(messages[0].Envelope().find("SIZE=100"), std::string::npos);
}

}  // namespace
}  // namespace vrel
