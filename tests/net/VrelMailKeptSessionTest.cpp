// The mail component keeping its SMTP session between sends (an invoice's
// customer copy and audit copy), against aiosmtpd: each message keeps its
// own transaction, envelope and outcome, the session ends with one QUIT, a
// session the server no longer holds is replaced by a new connection, and
// a failed send ends the session so that the next one starts afresh.
#include "net/VrelMail.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/Quibssl.h"
#include "net/SmtpPeers.h"

namespace vrel {
namespace {

class MailKeptSession : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterOpenSSLPlugin();
        if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd needed";
    }

    // One message to the address, with short waits and two attempts.
    static void SendTo(TVrelMail& mail, const std::string& port, const std::string& address) {
        mail.Clear();
        mail.SetHost("127.0.0.1");
        mail.SetPort(port);
        mail.TimeOut = 1500;
        mail.SetAttempts(2);
        mail.From = "nfe@empresa.test";
        mail.Subject = "NF-e para " + address;
        mail.AddAddress(address);
        mail.AltBody().Add("Segue a NF-e.");
        mail.Send(false);
    }

    // The distinct connection numbers of the server's command log.
    static std::set<std::string> Connections(const test::SmtpServer& server) {
        std::set<std::string> connections;
        std::istringstream log(server.Commands());
        for (std::string line; std::getline(log, line);)
            if (line.rfind("conn=", 0) == 0) connections.insert(line.substr(0, line.find(' ')));
        return connections;
    }
};

TEST_F(MailKeptSession, TheMessagesShareOneSessionEachWithItsOwnEnvelope) {
    test::SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    mail.KeepSession = true;
    SendTo(mail, server.Port(), "ana@cliente.test");
    SendTo(mail, server.Port(), "auditoria@empresa.test");
    EXPECT_EQ(server.CountCommands("QUIT"), 0) << "the session stays open between the messages";
    EXPECT_EQ(mail.EndSession(), "");
    EXPECT_EQ(mail.EndSession(), "") << "a second end has nothing to close";

    const auto messages = server.WaitForMessages(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].Envelope().find("ana@cliente.test"), std::string::npos);
    EXPECT_EQ(messages[0].Envelope().find("auditoria@"), std::string::npos);
    EXPECT_NE(messages[1].Envelope().find("auditoria@empresa.test"), std::string::npos);
    EXPECT_EQ(messages[1].Envelope().find("ana@"), std::string::npos);
    EXPECT_NE(messages[1].Bytes().find("auditoria@empresa.test"), std::string::npos) << "its own message";
    EXPECT_EQ(messages[0].Bytes().find("auditoria@"), std::string::npos);
    EXPECT_EQ(server.CountCommands("EHLO"), 1);
    EXPECT_EQ(server.CountCommands("MAIL FROM"), 2);
    EXPECT_EQ(server.CountCommands("QUIT"), 1);
    EXPECT_EQ(Connections(server).size(), 1u);
}

TEST_F(MailKeptSession, WithoutKeepingEverySendHasItsOwnSession) {
    test::SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    SendTo(mail, server.Port(), "ana@cliente.test");
    SendTo(mail, server.Port(), "auditoria@empresa.test");
    EXPECT_EQ(mail.EndSession(), "");
    ASSERT_EQ(server.WaitForMessages(2).size(), 2u);
    EXPECT_EQ(server.CountCommands("QUIT"), 2);
    EXPECT_EQ(Connections(server).size(), 2u);
}

// The server let the session go between the messages: the next message
// goes out on a new connection, nothing of the lost session in its outcome.
TEST_F(MailKeptSession, ASessionTheServerNoLongerHoldsIsReplaced) {
    test::SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    mail.KeepSession = true;
    SendTo(mail, server.Port(), "ana@cliente.test");
    ASSERT_NE(mail.SMTP().Sock()->Socket(), -1);
    ::shutdown(mail.SMTP().Sock()->Socket(), SHUT_RDWR);
    SendTo(mail, server.Port(), "auditoria@empresa.test");
    EXPECT_EQ(mail.LastFailureKind(), mfkNone);
    EXPECT_EQ(mail.GetLastSmtpWarning(), "");
    EXPECT_EQ(mail.EndSession(), "");
    const auto messages = server.WaitForMessages(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].Envelope().find("auditoria@empresa.test"), std::string::npos);
    EXPECT_EQ(Connections(server).size(), 2u);
}

// A refused message ends the kept session (politely): the next message
// starts a session of its own, and each outcome is the message's own.
TEST_F(MailKeptSession, AFailedSendEndsTheSessionAndTheNextStartsAfresh) {
    test::SmtpServer server(test::SmtpServer::Plain, {"--fail-rcpt", "bia@cliente.test|550|no such user|-1"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    mail.KeepSession = true;
    SendTo(mail, server.Port(), "ana@cliente.test");
    EXPECT_THROW(SendTo(mail, server.Port(), "bia@cliente.test"), Exception);
    EXPECT_EQ(mail.LastFailureKind(), mfkPermanent);
    SendTo(mail, server.Port(), "auditoria@empresa.test");
    EXPECT_EQ(mail.LastFailureKind(), mfkNone);
    EXPECT_EQ(mail.EndSession(), "");
    const auto messages = server.WaitForMessages(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].Envelope().find("ana@cliente.test"), std::string::npos);
    EXPECT_NE(messages[1].Envelope().find("auditoria@empresa.test"), std::string::npos);
    EXPECT_EQ(Connections(server).size(), 2u);
    EXPECT_EQ(server.CountCommands("QUIT"), 2);
}

// The caller's last word before a message's data: it is asked at every
// attempt of the data step (a message refused for now and sent again on a
// new connection is asked again), after the envelope and before DATA. What
// it raises ends the send as raised, with no DATA sent and the session
// ended; the next message starts on a new connection.
TEST_F(MailKeptSession, TheLastWordBeforeTheDataIsAskedAtEveryAttemptAndCanWithholdTheMessage) {
    test::SmtpServer server(test::SmtpServer::Plain, {"--fail-data", "451|4.3.0 try again|1"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    mail.KeepSession = true;
    std::vector<int> asked;  // the DATA commands the server had seen each time it was asked
    mail.BeforeMessageData = [&] { asked.push_back(server.CountCommands("DATA")); };
    SendTo(mail, server.Port(), "ana@cliente.test");
    EXPECT_EQ(asked, (std::vector<int>{0, 1})) << "asked before each of the two attempts' DATA";

    struct EWithheld : std::runtime_error {
        EWithheld() : std::runtime_error("withheld") {}
    };
    mail.BeforeMessageData = [&] {
        asked.push_back(server.CountCommands("DATA"));
        throw EWithheld();
    };
    EXPECT_THROW(SendTo(mail, server.Port(), "bia@cliente.test"), EWithheld);
    EXPECT_EQ(mail.LastFailureKind(), mfkNone);
    EXPECT_EQ(server.CountCommands("DATA"), 2) << "no DATA for the message withheld";
    for (int i = 0; i < 500 && server.CountCommands("QUIT") == 0; ++i) test::SleepMs(20);
    EXPECT_EQ(server.CountCommands("QUIT"), 1) << "its session ended:\n" << server.Commands();

    mail.BeforeMessageData = nullptr;
    SendTo(mail, server.Port(), "auditoria@empresa.test");
    EXPECT_EQ(mail.EndSession(), "");
    const auto messages = server.WaitForMessages(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].Envelope().find("ana@cliente.test"), std::string::npos);
    EXPECT_NE(messages[1].Envelope().find("auditoria@empresa.test"), std::string::npos);
    for (const auto& message : messages) EXPECT_EQ(message.Envelope().find("bia@"), std::string::npos);
}

}  // namespace
}  // namespace vrel
