// The correction-letter workflow end to end: letters registered in the
// database, their event XML (sample 12) under its own name, aiosmtpd.
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"
#include "app/MailRetryRule.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

class CorrectionLetterWorkflowTest : public EmailRoad {
protected:
    // A work tick with the journal: the invoices' pass (which reads it), then the letters'.
    void WorkTick(const std::string& journal) {
        TInvoiceEmailInputs invoices = InvoiceInputs();
        invoices.journalFile = journal;
        RunInvoiceEmailWorkflow(invoices);
        TCorrectionLetterInputs letters = LetterInputs();
        letters.journal = &state_;
        letters.journalFile = journal;
        RunCorrectionLetterWorkflow(letters);
    }
};

TEST_F(CorrectionLetterWorkflowTest, SendsLettersAndMarksEachOne) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer({"--fail-rcpt", "recusado@cliente.example|550|mailbox unavailable|-1"});
    const auto n = Seed({"03", "04", "06", "07"}, 1000);
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    SetPartyEmails(n.at("04"), {"recusado@cliente.example"});
    SetPartyEmails(n.at("06"), {"compras@cliente.example"});
    SetPartyEmails(n.at("07"), {});
    std::string badKey = kLetterKey;
    badKey.replace(4, 2, "73");
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    Letter(2002, n.at("04"), kLetterKey, "1", "2018-10-02 10:00:00");
    Letter(2003, n.at("06"), Samples().at("06").key, "12", "2018-10-03 10:00:00");
    Letter(2004, n.at("07"), kLetterKey, "1", "2018-10-04 10:00:00");
    Letter(2005, n.at("03"), badKey, "1", "2018-10-05 10:00:00");
    const std::filesystem::path event = PlaceEvent(kLetterKey, "201810", "01");

    RunLetterPass();

    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Email(2002), "2");  // refused by the server
    EXPECT_EQ(Email(2003), "2");  // no event file
    EXPECT_EQ(Email(2004), "2");  // no address
    EXPECT_EQ(Email(2005), "2");  // month 73
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_EQ(r.at("envelope.rcpt"), "compras@cliente.example");
    EXPECT_EQ(r.at("header.subject"), "Carta correção: 47649");
    EXPECT_EQ(r.at("part.2.filename"), event.filename().string());
    EXPECT_EQ(ReadFile(std::filesystem::path(r.at("parts")) / "part-2.bin"), ReadFile(event));
    EXPECT_TRUE(StartsStr(
        "Nota Fiscal : 47649 foi corrigida conforme arquivo XML anexo\\r\\n\\r\\nNota Fiscal: 47649\\r\\nChave NFe: " +
            std::string(kLetterKey) +
            "\\r\\nProtocolo: 153180000123456\\r\\nData Protocolo: 01/10/2018 10:00:00\\r\\nCorreção: Endereço do "
            "destinatário corrigido.\\r\\n\\r\\nA Carta de Correcao e disciplinada",
        r.at("part.1.text")))
        << r.at("part.1.text");

    const auto history03 = History(n.at("03"));
    ASSERT_GE(history03.size(), 3u);
    // A history row keeps its first 254 characters when longer than 255 (a
    // long temporary folder makes the path so).
    const std::string sending =
        "Enviando e-mail Carta Correção nº: CC-2001. Nota Fiscal : 47649 - Email: compras@cliente.example - Arquivo:" +
        event.string();
    EXPECT_EQ(history03[0], "'" + (Length(sending) <= 255 ? sending : LeftStr(sending, 254)) + "'");
    // The row ending the letter's request comes with its flag, before the row telling it.
    EXPECT_EQ(history03[1],
              "'Envio da Carta Correção nº: CC-2001 encerrado; um novo pedido de envio vai a todos os endereços.'");
    EXPECT_EQ(history03[2], "'E-mail enviado Carta Correção nº: CC-2001'");
    EXPECT_EQ(History(n.at("04")).back(), "'E-mail não enviado Carta Correção nº: CC-2002'");
    const auto history06 = History(n.at("06"));
    ASSERT_GE(history06.size(), 3u);
    EXPECT_EQ(history06[history06.size() - 3],
              "'Arquivo da Carta Correção não encontrado: " +
                  (eventDir_ / "201808" / ("110110" + Samples().at("06").key + "12-procEventoNFe.xml")).string() + "'");
    EXPECT_EQ(History(n.at("07")).back(), "'Não encontrou e-mail para envio'");
    const std::string memo = mCarta_.Lines.Text();
    EXPECT_NE(memo.find(" OK] E-mail enviado Carta Correção nº: CC-2001\r\n"), std::string::npos) << memo;
    EXPECT_NE(memo.find(" ERROR] E-mail não enviado enviado Carta Correção nº: CC-2002\r\n"), std::string::npos);
    EXPECT_NE(memo.find("] Não encontrou e-mail para envio: Carta Correção nº: CC-2004\r\n"), std::string::npos);

    // No letter is selected again.
    RunLetterPass();
    EXPECT_EQ(Received().size(), 1u);
}

TEST_F(CorrectionLetterWorkflowTest, AuditAddressGetsOneMessageAndEventFoundInALaterMonth) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03"}, 1000);
    SetPartyEmails(n.at("03"), {"Auditoria@emitente.example", "compras@cliente.example"});
    audit_ = "auditoria@emitente.example";
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    // Registered a month after the key's month.
    const std::filesystem::path event = PlaceEvent(kLetterKey, "201811", "01");
    const TClockOverride clock(EncodeDate(2019, 1, 15));

    RunLetterPass();

    EXPECT_EQ(Trim(Rows("SELECT EMAIL FROM CARTACORRECAO WHERE OID = 2001")), "1");
    std::multiset<std::string> to;
    for (const auto& r : Received()) {
        to.insert(r.at("envelope.rcpt"));
        EXPECT_EQ(ReadFile(std::filesystem::path(r.at("parts")) / "part-2.bin"), ReadFile(event));
    }
    EXPECT_EQ(to, (std::multiset<std::string>{"Auditoria@emitente.example", "compras@cliente.example"}));
}

TEST_F(CorrectionLetterWorkflowTest, ADeliveredLetterWhoseFlagCannotBeWrittenIsNotSentAgain) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03", "04"}, 1000);
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    SetPartyEmails(n.at("04"), {"fiscal@outro.example", "sem-arroba.example"});
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    Letter(2002, n.at("04"), kLetterKey, "1", "2018-10-02 10:00:00");
    PlaceEvent(kLetterKey, "201810", "01");
    Sql("CREATE TRIGGER bloqueia_carta BEFORE UPDATE OF EMAIL ON CARTACORRECAO WHEN NEW.EMAIL = 1 "
        "BEGIN SELECT RAISE(ABORT, 'gravação bloqueada'); END;");

    RunLetterPass();
    RunLetterPass();
    // The first letter went out once; the second waits for its flag.
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].at("envelope.rcpt"), "compras@cliente.example");
    EXPECT_EQ(Email(2001), "0");
    EXPECT_EQ(Email(2002), "0");
    EXPECT_NE(mCarta_.Lines.Text().find("a marca de enviado não foi gravada"), std::string::npos);

    Sql("DROP TRIGGER bloqueia_carta;");
    RunLetterPass();
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Email(2002), "1");
    std::multiset<std::string> to;
    for (const auto& r : Received()) to.insert(r.at("envelope.rcpt"));
    EXPECT_EQ(to, (std::multiset<std::string>{"compras@cliente.example", "fiscal@outro.example"}));
    const std::string history = Rows("SELECT historico FROM historiconfe WHERE numord = '" + n.at("04") + "'");
    EXPECT_NE(history.find("Endereço de e-mail inválido descartado: sem-arroba.example"), std::string::npos);
}

TEST_F(CorrectionLetterWorkflowTest, ALetterRefusedForNowStaysPendingAndGoesLater) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer({"--fail-data", "421|service not available|1"});
    const auto n = Seed({"03"}, 1000);
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    PlaceEvent(kLetterKey, "201810", "01");
    retryPolicy_ = {.firstWaitSeconds = 60, .maxWaitSeconds = 600, .windowHours = 24};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });

    RunLetterPass();
    EXPECT_EQ(Email(2001), "0");
    EXPECT_TRUE(Received().empty());
    now += 30 / 86400.0;
    RunLetterPass();
    EXPECT_EQ(server_->CountCommands("DATA"), 1) << "nothing tried within the wait";
    now += 31 / 86400.0;
    RunLetterPass();
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Received().size(), 1u);
}

// A customer's mailbox that defers a letter (4xx to RCPT TO) is not the
// server: that letter waits alone with a wait of its own, its audit copy
// and the other letters go out in the same pass, and the invoices' pass is
// not held up.
TEST_F(CorrectionLetterWorkflowTest, ALetterWhoseMailboxDefersWaitsAloneWhileTheOthersGo) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    audit_ = "auditoria@empresa.example";
    StartServer({"--fail-rcpt", "compras@cliente.example|450|4.2.2 mailbox full|-1"});
    const auto n = Seed({"03", "04"}, 1000);
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    SetPartyEmails(n.at("04"), {"fiscal@outro.example"});
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    Letter(2002, n.at("04"), kLetterKey, "2", "2018-10-02 10:00:00");
    PlaceEvent(kLetterKey, "201810", "01");
    PlaceEvent(kLetterKey, "201810", "02");
    retryPolicy_ = {.firstWaitSeconds = 60, .maxWaitSeconds = 600, .windowHours = 24};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });
    const auto deferredTries = [&] { return server_->CountCommands("RCPT TO:<compras@cliente.example>"); };

    RunLetterPass();
    EXPECT_EQ(Email(2001), "0");
    EXPECT_EQ(Email(2002), "1");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 2) << "both audit copies";
    EXPECT_TRUE(MaySendNow(state_.retry, now)) << "the server is not waited for";
    const std::string history = Rows("SELECT historico FROM historiconfe WHERE numord = '" + n.at("03") + "'");
    EXPECT_NE(history.find("Entrega para compras@cliente.example adiada pelo servidor de e-mail; a carta continua "
                           "pendente."),
              std::string::npos)
        << history;
    EXPECT_EQ(history.find("Falha temporária"), std::string::npos) << history;
    EXPECT_NE(mCarta_.Lines.Text().find("Carta Correção sequência 1. Envio para compras@cliente.example: Entrega "
                                        "adiada pelo servidor de e-mail"),
              std::string::npos)
        << mCarta_.Lines.Text();
    // Within its own wait it is not tried; after it, only the deferred address is.
    const int first = deferredTries();
    now += 59 / 86400.0;
    RunLetterPass();
    EXPECT_EQ(deferredTries(), first);
    now += 2 / 86400.0;
    RunLetterPass();
    EXPECT_GT(deferredTries(), first);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 2) << "the audit copy is not sent again";
    EXPECT_EQ(Email(2001), "0");
    // Its tries are in the memo and the log; the history has one row when
    // the deferral starts and one when it ends, not two at every try.
    now += 200 / 86400.0;
    RunLetterPass();
    EXPECT_EQ(CountRows(History(n.at("03")), "'Enviando e-mail Carta Correção nº: CC-2001."), 1);
    EXPECT_EQ(CountRows(History(n.at("03")), "'Entrega para compras@cliente.example adiada"), 1);
    StartServer();
    now += 1.0 / 24;
    RunLetterPass();
    EXPECT_EQ(Email(2001), "1");
    const std::vector<std::string> rows = History(n.at("03"));
    EXPECT_EQ(CountRows(rows, "'Enviando e-mail Carta Correção nº: CC-2001."), 1);
    EXPECT_EQ(CountRows(rows, "'Entrega para compras@cliente.example adiada"), 1);
    EXPECT_EQ(CountRows(rows, "'E-mail da Carta Correção nº: CC-2001 entregue para compras@cliente.example após "
                              "adiamento pelo servidor de e-mail.'"),
              1);
}

// A letter that leaves the selection (flagged by another installation, or
// by the business system) leaves the journal with its waits and windows: set
// to be sent again a day later, its mailbox deferring still, it starts a new
// deferral instead of being given up at its first try.
TEST_F(CorrectionLetterWorkflowTest, ALetterThatLeavesTheSelectionTakesItsWaitsAlong) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer({"--fail-rcpt", "compras@cliente.example|450|4.2.2 mailbox full|-1"});
    const auto n = Seed({"03"}, 1000);
    Sql("update dadosnotanfe set femail = 2;");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    PlaceEvent(kLetterKey, "201810", "01");
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });

    RunLetterPass();
    ASSERT_EQ(state_.retry.itemWaits.count("CC 2001"), 1u);
    Sql("UPDATE CARTACORRECAO SET EMAIL = 1 WHERE OID = 2001;");
    now += 60 / 86400.0;
    RunLetterPass();
    EXPECT_EQ(state_.retry.itemWaits.count("CC 2001"), 0u);
    EXPECT_TRUE(state_.retry.windows.empty());
    Sql("UPDATE CARTACORRECAO SET EMAIL = 0 WHERE OID = 2001;");
    now += 1.0;
    RunLetterPass();
    EXPECT_EQ(Email(2001), "0");
    EXPECT_EQ(CountRows(History(n.at("03")), "'Entrega para compras@cliente.example adiada pelo servidor de e-mail; a "
                                             "carta continua pendente."),
              2);
}

// A letter delivered to its customer while its audit copy is deferred is
// kept in the journal: after a restart (the run's state read back from the
// file) only the audit copy goes.
TEST_F(CorrectionLetterWorkflowTest, ALetterDeliveredInPartIsNotSentAgainAfterARestart) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    audit_ = "auditoria@empresa.example";
    StartServer({"--fail-rcpt", audit_ + "|451|4.7.1 greylisted|-1"});
    const auto n = Seed({"03"}, 1000);
    Sql("update dadosnotanfe set femail = 2;");  // the invoice itself was sent earlier
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    PlaceEvent(kLetterKey, "201810", "01");
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });
    const std::string journal = (dir_ / "vrel.envios").string();
    const auto tick = [&] { WorkTick(journal); };

    tick();
    EXPECT_EQ(Email(2001), "0");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<compras@cliente.example>"), 1);
    // Restarted, on a healthy server.
    state_ = {};
    letterState_ = {};
    StartServer();
    now += 1.0 / 24;
    tick();
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<compras@cliente.example>"), 0) << "no second copy";
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 1);
}

// Two letters of one invoice carry the same NOME (the invoice's number):
// each is a request of its own, by its OID. The audit address defers both;
// the customer has each letter once, and booking one letter leaves the
// other's delivered customer spared, with or without a restart between.
TEST_F(CorrectionLetterWorkflowTest, TwoLettersOfOneInvoiceAreTwoRequests) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted between the passes" : "one run");
        audit_ = "auditoria@empresa.example";
        StartServer({"--fail-rcpt", audit_ + "|451|4.7.1 greylisted|-1"});
        Sql("DELETE FROM CARTACORRECAO; DELETE FROM historiconfe;");
        state_ = {};
        letterState_ = {};
        const auto n = Seed({"03"}, restart ? 2000 : 1000);
        Sql("update dadosnotanfe set femail = 2;");
        SetPartyEmails(n.at("03"), {"compras@cliente.example"});
        Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
        Letter(2002, n.at("03"), kLetterKey, "2", "2018-10-02 10:00:00");
        Sql("UPDATE CARTACORRECAO SET NOME = '47649';");
        PlaceEvent(kLetterKey, "201810", "01");
        PlaceEvent(kLetterKey, "201810", "02");
        TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
        const TClockOverride clock([&] { return now; });
        const std::string journal = (dir_ / (restart ? "b.envios" : "a.envios")).string();
        const auto tick = [&] { WorkTick(journal); };

        tick();
        ASSERT_EQ(server_->CountCommands("RCPT TO:<compras@cliente.example>"), 2);
        EXPECT_EQ(Email(2001), "0");
        EXPECT_EQ(Email(2002), "0");
        if (restart) {
            state_ = {};
            letterState_ = {};
        }
        StartServer();
        now += 1.0 / 24;
        tick();
        EXPECT_EQ(Email(2001), "1");
        EXPECT_EQ(Email(2002), "1");
        EXPECT_EQ(server_->CountCommands("RCPT TO:<compras@cliente.example>"), 0) << "no second copy";
        EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 2);
    }
}

// The memo and log line of a letter's failed address, for now or for
// good, names the invoice (numord and number), the letter's sequence and
// the address.
TEST_F(CorrectionLetterWorkflowTest, EveryFailedAddressLineNamesTheInvoiceTheLetterAndTheAddress) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    struct Case {
        const char* name;
        std::vector<std::string> server;
        std::string kind;  // a text only the failure's line holds
    };
    const std::vector<Case> cases{
        {"transient", {"--fail-data", "451|4.3.0 try again later|-1"}, "Falha temporária do servidor de e-mail"},
        {"permanent", {"--fail-rcpt", "compras@cliente.example|550|5.1.1 mailbox unavailable|-1"},
         "Erro ao enviar e-mail da Carta Correção nº: CC-2001"},
    };
    const std::string numord = Seed({"03"}, 1000).at("03");
    SetPartyEmails(numord, {"compras@cliente.example"});
    Letter(2001, numord, kLetterKey, "3", "2018-10-01 10:00:00");
    PlaceEvent(kLetterKey, "201810", "03");
    limits_ = {1500, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sql("UPDATE CARTACORRECAO SET EMAIL = 0; DELETE FROM historiconfe;");
        std::filesystem::remove(letterLog_);
        mCarta_.Clear();
        letterState_ = {};
        state_ = {};
        StartServer(c.server);
        RunLetterPass();
        const std::string named = " ERRO] Numord: " + numord + ". Número: 47649. Carta Correção sequência 3. Envio "
                                  "para compras@cliente.example: ";
        const auto failures = [&](const std::vector<std::string>& lines) {
            int found = 0;
            for (const std::string& line : lines) {
                if (line.find(c.kind) == std::string::npos) continue;
                ++found;
                EXPECT_NE(line.find(named), std::string::npos) << line;
            }
            return found;
        };
        const std::string log = std::filesystem::exists(letterLog_) ? ReadFile(letterLog_) : "";
        EXPECT_EQ(failures(Lines(log)), 1) << log;
        EXPECT_EQ(failures(std::vector<std::string>(mCarta_.Lines.begin(), mCarta_.Lines.end())), 1)
            << mCarta_.Lines.Text();
    }
}

}  // namespace
}  // namespace vrel::test
