// How a failed send of the mail component ended, as a caller reads it to
// decide on another try: transient (nothing delivered, the server may take
// it later), permanent (refused for good) or uncertain (the message may have
// been delivered), against aiosmtpd injecting each fault, and no failure
// after a success or a new message.
#include "net/VrelMail.h"

#include <gtest/gtest.h>

#include "net/Quibssl.h"
#include "net/SmtpPeers.h"

namespace vrel {
namespace {

struct KindCase {
    const char* name;
    std::vector<std::string> serverArgs;  // empty and `down`: nobody listens
    bool down;
    TMailFailureKind kind;
    std::size_t stored;
    // The recipient told as deferred by its mailbox (empty: the fault is not one recipient's).
    std::string deferred = {};
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class MailFailureKind : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override {
        RegisterOpenSSLPlugin();
        if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd needed";
    }
};

// A message to one address on the loop-back server at `port`, with short
// waits and two attempts.
void Prepare(TVrelMail& mail, const std::string& port) {
    mail.SetHost("127.0.0.1");
    mail.SetPort(port);
    mail.TimeOut = 1500;
    mail.SetAttempts(2);
    mail.From = "nfe@empresa.test";
    mail.AddAddress("ana@cliente.test");
}

TEST_P(MailFailureKind, EachFaultIsToldApart) {
    const KindCase& c = GetParam();
    auto server = std::make_unique<test::SmtpServer>(test::SmtpServer::Plain, c.serverArgs);
    ASSERT_TRUE(server->Ready()) << server->Log();
    const std::string port = server->Port();
    if (c.down) server.reset();
    TVrelMail mail;
    Prepare(mail, port);
    mail.AltBody().Add("Segue a NF-e.");
    EXPECT_THROW(mail.Send(false), Exception);
    EXPECT_EQ(mail.LastFailureKind(), c.kind);
    EXPECT_EQ(mail.LastDeferredRecipient(), c.deferred);
    if (server) {
        EXPECT_EQ(server->Messages().size(), c.stored);
    }
    mail.Clear();
    EXPECT_EQ(mail.LastFailureKind(), mfkNone) << "a new message has no failure yet";
    EXPECT_EQ(mail.LastDeferredRecipient(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MailFailureKind,
    ::testing::Values(KindCase{"ConnectionRefused", {}, true, mfkTransient, 0},
                      KindCase{"RecipientRefusedForNow", {"--fail-rcpt", "ana@cliente.test|450|busy|-1"}, false,
                               mfkTransient, 0, "ana@cliente.test"},
                      KindCase{"Greylisted", {"--fail-rcpt", "ana@cliente.test|451|4.7.1 greylisted|-1"}, false,
                               mfkTransient, 0, "ana@cliente.test"},
                      KindCase{"SenderRefusedForNow", {"--fail-mail", "451|local error|-1"}, false, mfkTransient, 0},
                      KindCase{"RecipientRefused", {"--fail-rcpt", "ana@cliente.test|550|no such user|-1"}, false,
                               mfkPermanent, 0},
                      KindCase{"MessageRefusedForNow", {"--fail-data", "451|try later|-1"}, false, mfkTransient, 0},
                      KindCase{"MessageRefused", {"--fail-data", "554|rejected|-1"}, false, mfkPermanent, 0},
                      KindCase{"DroppedAfterTheData", {"--drop-after-data", "1"}, false, mfkUncertain, 1},
                      KindCase{"NoAnswerToTheDot", {"--stall-after-data", "1"}, false, mfkUncertain, 1}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(MailFailureKindAfterSuccess, ASuccessfulSendHasNoFailure) {
    RegisterOpenSSLPlugin();
    if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd needed";
    test::SmtpServer server(test::SmtpServer::Plain, {"--fail-data", "451|try later|1"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    mail.SetHost("127.0.0.1");
    mail.SetPort(server.Port());
    mail.TimeOut = 1500;
    mail.SetAttempts(1);
    mail.From = "nfe@empresa.test";
    mail.AddAddress("ana@cliente.test");
    EXPECT_THROW(mail.Send(false), Exception);
    ASSERT_EQ(mail.LastFailureKind(), mfkTransient);
    mail.AddAddress("ana@cliente.test");
    mail.Send(false);
    EXPECT_EQ(mail.LastFailureKind(), mfkNone);
    EXPECT_EQ(server.Messages().size(), 1u);
}

// A server gone after a good session: the refusal is told by itself, with
// nothing of the earlier session's replies (its "221" farewell) in it.
TEST(MailFailureKindAfterSuccess, ARefusedConnectionCarriesNoEarlierReply) {
    RegisterOpenSSLPlugin();
    if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd needed";
    auto server = std::make_unique<test::SmtpServer>(test::SmtpServer::Plain);
    ASSERT_TRUE(server->Ready()) << server->Log();
    const std::string port = server->Port();
    TVrelMail mail;
    Prepare(mail, port);
    mail.Send(false);
    EXPECT_EQ(mail.SMTP().ResultCode(), 221);
    server.reset();
    mail.AddAddress("ana@cliente.test");
    EXPECT_THROW(mail.Send(false), Exception);
    EXPECT_EQ(mail.LastFailureKind(), mfkTransient);
    EXPECT_EQ(mail.GetLastSmtpError(), "SMTP Error: conexão recusada por 127.0.0.1:" + port);
}

}  // namespace
}  // namespace vrel
