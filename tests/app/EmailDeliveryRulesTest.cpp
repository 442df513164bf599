// Who gets an invoice and when it is tried again: unusable addresses are
// booked and an invoice without a usable customer address is status 3 even
// when its audit copy went out; a server that refuses for now leaves the
// invoice pending, is left alone for a growing wait and gets the invoice
// later; a refusal that lasts beyond the retry window is status 6; a
// session the server refuses for good (a wrong password) stops the pass
// and waits like a server that is down, instead of failing every invoice; a
// resend the business system asks for reaches every address.
#include <gtest/gtest.h>

#include <algorithm>

#include "EmailRoadFixture.h"
#include "app/MailRetryRule.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

class EmailDeliveryRules : public EmailRoad {};

TEST_F(EmailDeliveryRules, UnusableAddressesAreBookedAndNoCustomerAddressLeftIsStatus3) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03", "04", "06"}, 1000);
    PlaceXml("03");
    PlaceXml("04");
    PlaceXml("06");
    audit_ = "auditoria@emitente.example";
    struct Case {
        std::string numord;
        std::vector<std::string> party;
        std::vector<std::string> dropped;
        std::string status;
        std::multiset<std::string> delivered;
    };
    const std::vector<Case> cases{
        {n.at("03"), {"compras.cliente.example", "fiscal@cliente.example"}, {"compras.cliente.example"}, "2",
         {"fiscal@cliente.example", "auditoria@emitente.example"}},
        {n.at("04"), {"joao silva@cliente.example"}, {"joao silva@cliente.example"}, "3",
         {"auditoria@emitente.example"}},
        {n.at("06"), {"a@b", "c@@d.example"}, {"a@b", "c@@d.example"}, "3", {"auditoria@emitente.example"}},
    };
    for (const auto& c : cases) SetPartyEmails(c.numord, c.party);

    RunInvoicePass();

    std::map<std::string, std::multiset<std::string>> delivered;  // subject -> recipients
    for (const auto& r : Received()) delivered[r.at("header.subject")].insert(r.at("envelope.rcpt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numord);
        EXPECT_EQ(Status(c.numord), c.status);
        const std::string nnf = Trim(Rows("SELECT nnf FROM dadosnotanfe WHERE numord = " + c.numord));
        EXPECT_EQ(delivered["NF-e " + nnf], c.delivered);
        std::vector<std::string> expected;
        for (const auto& a : c.dropped) {
            expected.push_back("'E03'|'Erro ao enviar NFe via e-mail. Mensagem: Endereço de e-mail inválido "
                               "descartado: " + a + "'");
        }
        EXPECT_EQ(Inconsistencies(c.numord), expected);
        const auto history = History(c.numord);
        for (const auto& a : c.dropped) {
            EXPECT_EQ(CountRows(history, "'Erro ao enviar NFe via e-mail. Mensagem: Endereço de e-mail inválido "
                                         "descartado: " + a + "'"),
                      1);
        }
        EXPECT_EQ(CountRows(history, "'Não encontrou e-mail para envio'"), c.status == "3" ? 1 : 0);
    }
    // Nothing is tried again.
    const std::size_t count = Received().size();
    RunInvoicePass();
    EXPECT_EQ(Received().size(), count);
}

TEST_F(EmailDeliveryRules, RefusedForNowStaysPendingWithGrowingWaitsAndIsSentLater) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer({"--fail-data", "451|try again later|2"});
    const auto n = Seed({"03", "04"}, 1000);
    PlaceXml("03");
    PlaceXml("04");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    SetPartyEmails(n.at("04"), {"fiscal@outro.example"});
    retryPolicy_ = {.firstWaitSeconds = 60, .maxWaitSeconds = 600, .windowHours = 24};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });
    const auto seconds = [](int s) { return s / 86400.0; };
    const auto tries = [&] { return server_->CountCommands("DATA"); };

    // 09:00:00 refused for now: both invoices pending, the pass ends at once.
    RunInvoicePass();
    EXPECT_EQ(tries(), 1);
    EXPECT_EQ(Status(n.at("03")), "1");
    EXPECT_EQ(Status(n.at("04")), "1");
    EXPECT_NEAR(state_.retry.nextTry, now + seconds(60), seconds(1));
    // Within the wait nothing is tried.
    now += seconds(59);
    RunInvoicePass();
    EXPECT_EQ(tries(), 1);
    // After it: refused again, the next wait is twice as long.
    now += seconds(2);
    RunInvoicePass();
    EXPECT_EQ(tries(), 2);
    EXPECT_NEAR(state_.retry.nextTry, now + seconds(120), seconds(1));
    now += seconds(119);
    RunInvoicePass();
    EXPECT_EQ(tries(), 2);
    // The server takes messages again: both invoices go, each once.
    now += seconds(2);
    RunInvoicePass();
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Status(n.at("04")), "2");
    EXPECT_EQ(Received().size(), 2u);
    EXPECT_EQ(state_.retry.failuresInARow, 0);
    for (const auto& numord : {n.at("03"), n.at("04")}) EXPECT_TRUE(Inconsistencies(numord).empty());
    // The history says what happened to the invoice tried first.
    int transient = 0;
    for (const auto& numord : {n.at("03"), n.at("04")}) {
        transient += CountRows(History(numord), "'Falha temporária no envio do e-mail; a nota continua pendente.");
    }
    EXPECT_EQ(transient, 2);
    EXPECT_NE(EmailLog().find(" ERRO] Numord: "), std::string::npos);
}

// A customer's mailbox that defers (4xx to RCPT TO) holds that invoice
// alone: the other invoice goes in the same pass, the server's wait does
// not start, the invoice's other address (the audit copy) goes out, and
// the deferred invoice is tried again only after its own doubling wait.
TEST_F(EmailDeliveryRules, ADeferredRecipientHoldsOnlyItsInvoiceWithAWaitOfItsOwn) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    audit_ = "auditoria@empresa.example";
    StartServer({"--fail-rcpt", "compras@cliente.example|450|4.2.2 mailbox full|-1"});
    const auto n = Seed({"03", "04"}, 1000);
    PlaceXml("03");
    PlaceXml("04");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    SetPartyEmails(n.at("04"), {"fiscal@outro.example"});
    retryPolicy_ = {.firstWaitSeconds = 60, .maxWaitSeconds = 600, .windowHours = 24};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });
    const auto seconds = [](int s) { return s / 86400.0; };
    const auto deferredTries = [&] { return server_->CountCommands("RCPT TO:<compras@cliente.example>"); };

    RunInvoicePass();
    EXPECT_EQ(Status(n.at("03")), "1");
    EXPECT_EQ(Status(n.at("04")), "2");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 2) << "both audit copies";
    EXPECT_TRUE(MaySendNow(state_.retry, now)) << "the server is not waited for";
    const std::vector<std::string> history = History(n.at("03"));
    EXPECT_EQ(CountRows(history, "'Entrega para compras@cliente.example adiada pelo servidor de e-mail; a nota "
                                 "continua pendente."),
              1)
        << ::testing::PrintToString(history);
    EXPECT_EQ(CountRows(history, "'Falha temporária"), 0);
    const int first = deferredTries();
    // Its own wait: 60 s, then 120 s; the audit copy is not sent again.
    now += seconds(59);
    RunInvoicePass();
    EXPECT_EQ(deferredTries(), first);
    now += seconds(2);
    RunInvoicePass();
    EXPECT_GT(deferredTries(), first);
    const int second = deferredTries();
    now += seconds(119);
    RunInvoicePass();
    EXPECT_EQ(deferredTries(), second);
    now += seconds(2);
    RunInvoicePass();
    EXPECT_GT(deferredTries(), second);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 2);
    EXPECT_EQ(Status(n.at("03")), "1");
}

TEST_F(EmailDeliveryRules, RefusalBeyondTheRetryWindowIsStatus6AndPermanentRefusalIsNotRetried) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer({"--fail-data", "451|try again later|-1"});
    const auto n = Seed({"03"}, 1000);
    PlaceXml("03");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    // Passes 15 minutes apart, the longest wait: each counts whole for the window.
    retryPolicy_ = {.firstWaitSeconds = 60, .maxWaitSeconds = 900, .windowHours = 2};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });

    for (int minutes = 0; minutes < 150; minutes += 15) {
        now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0) + minutes / 1440.0;
        RunInvoicePass();
        if (Status(n.at("03")) != "1") break;
    }
    EXPECT_EQ(Status(n.at("03")), "6");
    EXPECT_GE(now, EncodeDateTime(2026, 3, 2, 11, 0, 0, 0)) << "not given up before the window ended";
    const auto rows = Inconsistencies(n.at("03"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(StartsStr("'E07'|'Erro ao enviar NFe via e-mail. Mensagem: Falha conexão SMTP.", rows[0])) << rows[0];
    EXPECT_EQ(CountRows(History(n.at("03")), "'Falha temporária no envio do e-mail há mais de 2 horas"), 1);
    const int tries = server_->CountCommands("DATA");
    now += 1.0;
    RunInvoicePass();
    EXPECT_EQ(server_->CountCommands("DATA"), tries);
}

TEST_F(EmailDeliveryRules, ASessionRefusedForGoodLeavesTheQueuePendingAndWaits) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer({"--auth-clear", "--auth-required", "--user", "nfe@emitente.example:certa"});
    const auto n = Seed({"03", "04", "06"}, 1000);
    for (const auto& [sample, numord] : n) {
        PlaceXml(sample);
        SetPartyEmails(numord, {"compras" + sample + "@cliente.example"});
    }
    login_ = "nfe@emitente.example";
    password_ = "errada";
    retryPolicy_ = {.firstWaitSeconds = 60, .maxWaitSeconds = 600, .windowHours = 24};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });

    RunInvoicePass();
    int refused = 0;
    for (const auto& [sample, numord] : n) {
        SCOPED_TRACE(sample);
        EXPECT_EQ(Status(numord), "1");
        EXPECT_TRUE(Inconsistencies(numord).empty());
        EXPECT_EQ(CountRows(History(numord), "'Recusa definitiva"), 0);
        refused += CountRows(History(numord), "'Sessão recusada pelo servidor de e-mail; a nota continua pendente. "
                                              "Próxima tentativa após ");
    }
    EXPECT_EQ(refused, 1) << "the pass stops at the first invoice";
    EXPECT_NE(EmailLog().find(": Sessão recusada pelo servidor de e-mail; envio interrompido até "), std::string::npos)
        << EmailLog();
    EXPECT_TRUE(Received().empty());

    // The password put right, after the wait: every invoice goes, once.
    password_ = "certa";
    now += 61.0 / 86400.0;
    RunInvoicePass();
    for (const auto& [sample, numord] : n) EXPECT_EQ(Status(numord), "2") << sample;
    EXPECT_EQ(Received().size(), 3u);
}

// A resend the business system asks for is a new request: an invoice once
// delivered in part (its audit copy greylisted, then delivered at a retry
// of that deferral, which writes no "Nota selecionada" row) and booked 2,
// or taken back (status 0) while delivered in part, and then set to 1
// again, goes to every address, its customer's included. The history row
// of the earlier sending's customer copy is not read as the resend's.
struct ResendCase {
    const char* name;
    bool claims;    // invoices claimed in TRAVAEMAILNFE (its delivered addresses kept there too)
    bool takeBack;  // taken back while delivered in part, instead of finished and booked
    // The history row ending the first request deleted before the resend
    // (a purge of old history): the resend is still a request of its own.
    bool endRowDeleted = false;
};
void PrintTo(const ResendCase& c, std::ostream* os) { *os << c.name; }
class EmailResend : public EmailRoad, public ::testing::WithParamInterface<ResendCase> {};

TEST_P(EmailResend, AResendReachesEveryAddress) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    audit_ = "auditoria@empresa.example";
    StartServer({"--fail-rcpt", audit_ + "|451|4.7.1 greylisted|-1"});
    const auto n = Seed({"03"}, 1000);
    const std::string numord = n.at("03"), customer = "compras@cliente.example";
    PlaceXml("03");
    SetPartyEmails(numord, {customer});
    limits_ = {3000, 1};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });
    const std::string journal = (dir_ / "vrel.envios").string();
    const auto pass = [&] {
        TInvoiceEmailInputs in = InvoiceInputs();
        in.journalFile = journal;
        if (GetParam().claims) in.installation = "maquina:/opt/zorv/ZorvNFeEmail.ini#0123456789abcdef";
        RunInvoiceEmailWorkflow(in);
    };

    pass();  // the customer's copy out, the audit copy deferred
    ASSERT_EQ(Status(numord), "1");
    ASSERT_EQ(CountRows(History(numord), "'E-mail entregue para " + customer + "; a nota continua pendente"), 1);
    now += 60.0 / 86400;
    if (GetParam().takeBack) {
        Sql("update dadosnotanfe set femail = 0;");
        pass();
    }
    StartServer();
    pass();  // the audit copy delivered (or nothing: taken back)
    EXPECT_EQ(Status(numord), GetParam().takeBack ? "0" : "2");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 0);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), GetParam().takeBack ? 0 : 1);

    if (GetParam().endRowDeleted)
        Sql("delete from historiconfe where historico like 'Envio da nota por e-mail encerrado%';");
    // Asked for again: every address gets it.
    StartServer();
    Sql("update dadosnotanfe set femail = 1;");
    now += 1.0 / 24;
    pass();
    EXPECT_EQ(Status(numord), "2");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 1) << "the customer asked for it again";
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 1);
    // One row with each booking (a take-back writes none), and no request left open.
    EXPECT_EQ(CountRows(History(numord), "'Envio da nota por e-mail encerrado; um novo pedido de envio vai a todos "
                                         "os endereços.'"),
              GetParam().takeBack || GetParam().endRowDeleted ? 1 : 2)
        << ::testing::PrintToString(History(numord));
    EXPECT_EQ(Rows("select count(*) from PEDIDOENVIOEMAIL"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Sendings, EmailResend,
                         ::testing::Values(ResendCase{"Booked", false, false}, ResendCase{"TakenBack", false, true},
                                           ResendCase{"BookedWithClaims", true, false},
                                           ResendCase{"TakenBackWithClaims", true, true},
                                           ResendCase{"BookedEndRowDeleted", false, false, true},
                                           ResendCase{"BookedEndRowDeletedWithClaims", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MailRetryRule, WaitsDoubleUpToTheCeiling) {
    const TMailRetryPolicy policy{.firstWaitSeconds = 60, .maxWaitSeconds = 300, .windowHours = 24};
    const std::vector<std::pair<int, int>> cases{{1, 60}, {2, 120}, {3, 240}, {4, 300}, {40, 300}};
    for (const auto& [failures, wait] : cases) EXPECT_EQ(RetryWaitSeconds(policy, failures), wait) << failures;
}

// An address the server cannot take (outside ASCII, no SMTPUTF8 offered)
// is refused by the program itself before anything is sent: the history
// says so and does not blame the server.
TEST_F(EmailDeliveryRules, TheProgramsOwnRefusalIsNotCalledTheServers) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03"}, 1000);
    PlaceXml("03");
    SetPartyEmails(n.at("03"), {"joão@cliente.example"});
    RunInvoicePass();
    EXPECT_EQ(Status(n.at("03")), "6");
    EXPECT_TRUE(Received().empty());
    const auto history = History(n.at("03"));
    EXPECT_EQ(CountRows(history, "'Recusa definitiva do servidor de e-mail"), 0);
    EXPECT_EQ(CountRows(history, "'Envio recusado pelo programa: o servidor de e-mail não oferece o que a mensagem "
                                 "exige; a nota não é reenviada.'"),
              1);
}

}  // namespace
}  // namespace vrel::test
