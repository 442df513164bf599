// Claims of invoices between installations on one database: two
// connections to one SQLite file stand for two installations (embedded,
// and one of them through the SQLite ODBC driver), times are given by the
// test. Then the e-mail workflow against aiosmtpd: an invoice another
// installation holds is left alone until its claim runs out, and the claim
// is gone once the invoice is booked; a database without the claim table
// is served as before, and says so once. Correction letters and the daily
// stuck-invoice alert are claimed the same way in a table of their own:
// a letter, its invoice and the day never take each other's claim.
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"
#include "app/InvoiceClaim.h"

namespace vrel::test {
namespace {

const std::string kThis = "maquina-a:/opt/a/ZorvNFeEmail.ini";
const std::string kOther = "maquina-b:/opt/b/ZorvNFeEmail.ini";

class InvoiceClaimTest : public AppDatabase {
protected:
    void OpenSecond(bool odbc) {
        if (odbc) {
            // A data source of this test's own: one name stands for one file per process.
            static int serial = 0;
            const std::string dsn = "VrelClaims" + std::to_string(++serial);
            OdbcTestConfig::Instance().AddDataSource(dsn, db_);
            second_.DriverKind = dkODBC;
            second_.Params.Add("DSN=" + dsn);
        } else {
            second_.DriverKind = dkSQLite;
            second_.Params.Add("Database=" + db_.string());
        }
        second_.Open();
    }
    std::string Claims() const { return Rows("select numord, instalacao, validade from TRAVAEMAILNFE order by 1"); }

    TSQLConnection second_;
};

TEST_F(InvoiceClaimTest, TheTableIsFoundThroughTheCatalogue) {
    EXPECT_TRUE(ClaimTableExists(connection_, 0));
    Sql("drop table TRAVAEMAILNFE;");
    EXPECT_FALSE(ClaimTableExists(connection_, 0));
    // Without the table a claim is an error, never "held by another".
    EXPECT_THROW(ClaimInvoice(connection_, 1000, kThis, 5000), std::exception);
}

TEST_F(InvoiceClaimTest, IdentityNamesTheHostAndTheSettingsFile) {
    const std::string a = InstallationIdentity("/opt/a/ZorvNFeEmail.ini");
    EXPECT_NE(a, InstallationIdentity("/opt/b/ZorvNFeEmail.ini"));
    EXPECT_EQ(a, InstallationIdentity("/opt/a/./ZorvNFeEmail.ini"));
    EXPECT_EQ(a.substr(a.find(':')), ":/opt/a/ZorvNFeEmail.ini");
    const std::string deep = "/" + std::string(300, 'p') + "/ZorvNFeEmail.ini";
    const std::string cut = InstallationIdentity(deep);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut, deep.substr(deep.size() - 255));
}

class InvoiceClaimRoads : public InvoiceClaimTest, public ::testing::WithParamInterface<bool> {};

// One installation embedded, the other embedded or over ODBC: the same outcomes.
TEST_P(InvoiceClaimRoads, LiveClaimHeldExpiredTakenOverReleasedOnlyByItsOwner) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    OpenSecond(GetParam());
    // Taken, then held against the other installation while it lasts.
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, 5000, 600), TClaimOutcome::Claimed);
    EXPECT_EQ(Claims(), "1000|'" + kThis + "'|5600\n");
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, 5599, 600), TClaimOutcome::HeldByOther);
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, 5600, 600), TClaimOutcome::HeldByOther) << "valid to its last second";
    // Renewed by its owner (after a restart too: the identity is the same).
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, 5500, 600), TClaimOutcome::Claimed);
    EXPECT_EQ(Claims(), "1000|'" + kThis + "'|6100\n");
    // Its owner gone quiet: taken over once it ran out, and then held against the former owner.
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, 6101, 600), TClaimOutcome::Claimed);
    EXPECT_EQ(Claims(), "1000|'" + kOther + "'|6701\n");
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, 6102, 600), TClaimOutcome::HeldByOther);
    // Another invoice is free for the first.
    EXPECT_EQ(ClaimInvoice(connection_, 1001, kThis, 6102, 600), TClaimOutcome::Claimed);
    // Releasing removes only the releasing installation's claim.
    ReleaseInvoiceClaim(connection_, 1000, kThis);
    EXPECT_EQ(Claims(), "1000|'" + kOther + "'|6701\n1001|'" + kThis + "'|6702\n");
    ReleaseInvoiceClaim(second_, 1000, kOther);
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, 6103, 600), TClaimOutcome::Claimed);
    EXPECT_EQ(ClaimInvoice(second_, 1001, kOther, 6103, 600), TClaimOutcome::HeldByOther);
}

// A letter is claimed apart from its invoice (the same number), a day's
// alert apart from letters and other days; run-out alert claims are purged,
// nothing else is.
TEST_P(InvoiceClaimRoads, LettersInvoicesAndDaysAreClaimedApart) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    OpenSecond(GetParam());
    const std::string letter = LetterClaimKey("1000");
    const std::string monday = DailyAlertClaimKey(EncodeDate(2026, 12, 14));
    const std::string tuesday = DailyAlertClaimKey(EncodeDate(2026, 12, 15));
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, 5000, 600), TClaimOutcome::Claimed);
    // The invoice's claim does not hold its letter, nor the letter's the invoice.
    EXPECT_EQ(Claim(second_, kMailClaims, letter, kOther, 5000, 600), TClaimOutcome::Claimed);
    EXPECT_EQ(Claim(connection_, kMailClaims, letter, kThis, 5001, 600), TClaimOutcome::HeldByOther);
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, 5001, 600), TClaimOutcome::HeldByOther);
    // A day's alert is held for the day against the other installation; the next day is free.
    EXPECT_EQ(Claim(second_, kMailClaims, monday, kOther, 5000, kDailyAlertClaimSeconds), TClaimOutcome::Claimed);
    EXPECT_EQ(Claim(connection_, kMailClaims, monday, kThis, 5000 + kDailyAlertClaimSeconds, 600),
              TClaimOutcome::HeldByOther);
    EXPECT_EQ(Claim(connection_, kMailClaims, tuesday, kThis, 5000 + kDailyAlertClaimSeconds, 600),
              TClaimOutcome::Claimed);
    EXPECT_EQ(Rows("select chave, instalacao from TRAVAEMAILENVIO order by 1"),
              "'" + monday + "'|'" + kOther + "'\n'" + tuesday + "'|'" + kThis + "'\n'" + letter + "'|'" + kOther +
                  "'\n");
    // Once Monday's ran out, the purge takes it alone: the letter's claim,
    // run out as well, is the letters' business.
    PurgeRunOutClaims(connection_, kMailClaims, kDailyAlertClaimPrefix, 5001 + kDailyAlertClaimSeconds);
    EXPECT_EQ(Rows("select chave from TRAVAEMAILENVIO order by 1"), "'" + tuesday + "'\n'" + letter + "'\n");
    ReleaseClaim(connection_, kMailClaims, letter, kThis);
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILENVIO"), "2\n");
    ReleaseClaim(second_, kMailClaims, letter, kOther);
    EXPECT_EQ(Rows("select chave from TRAVAEMAILENVIO"), "'" + tuesday + "'\n");
    EXPECT_EQ(Claims(), "1000|'" + kThis + "'|5600\n");
}

INSTANTIATE_TEST_SUITE_P(Embedded, InvoiceClaimRoads, ::testing::Values(false),
                         [](const auto&) { return std::string("Embedded"); });
INSTANTIATE_TEST_SUITE_P(Odbc, InvoiceClaimRoads, ::testing::Values(true),
                         [](const auto&) { return std::string("OverOdbc"); });

class InvoiceClaimWorkflow : public EmailRoad {
protected:
    // One invoice pass of the installation, with its own state when given
    // one, and the stuck-invoice alert's address when given one.
    void RunAs(const std::string& installation, TInvoiceEmailState* state = nullptr,
               const std::string& responsible = "") {
        // The fixture's state stands for the installation's while it runs.
        if (state != nullptr) std::swap(state_, *state);
        TInvoiceEmailInputs in = InvoiceInputs();
        in.installation = installation;
        in.responsible = responsible;
        RunInvoiceEmailWorkflow(in);
        if (state != nullptr) std::swap(state_, *state);
    }
    void RunLettersAs(const std::string& installation, TCorrectionLetterState* state = nullptr) {
        TCorrectionLetterInputs in = LetterInputs();
        in.installation = installation;
        if (state != nullptr) in.state = state;
        RunCorrectionLetterWorkflow(in);
    }
    // Letters 2001 (sequence 1 of invoice 03) and 2002 (sequence 2 of invoice 04), their events in place.
    void SeedLetters(const std::map<std::string, std::string>& n) {
        Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
        Letter(2002, n.at("04"), kLetterKey, "2", "2018-10-02 10:00:00");
        PlaceEvent(kLetterKey, "201810", "01");
        PlaceEvent(kLetterKey, "201810", "02");
    }
    std::string LetterLog() const { return std::filesystem::exists(letterLog_) ? ReadFile(letterLog_) : ""; }
    std::string LetterMemo() const { return mCarta_.Lines.Text(); }
    static void ExpectSaidOnce(const std::string& log, const std::string& warning) {
        const auto first = log.find(warning);
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "said once per run";
    }
    // Samples 03 and 04 (just 03 with `one`), each in its folder with one customer address.
    std::map<std::string, std::string> SeedInvoices(bool one = false) {
        const std::vector<std::string> samples = one ? std::vector<std::string>{"03"}
                                                     : std::vector<std::string>{"03", "04"};
        const auto n = Seed(samples, 1000);
        for (const auto& sample : samples) {
            PlaceXml(sample);
            SetPartyEmails(n.at(sample), {"cliente" + n.at(sample) + "@cliente.example"});
        }
        return n;
    }
};

TEST_F(InvoiceClaimWorkflow, AnInvoiceHeldByAnotherInstallationWaitsUntilItsClaimRunsOut) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices();
    const std::string held = n.at("03"), free = n.at("04");
    const std::string live = std::to_string(ClaimClockNow() + 600);
    Sql("insert into TRAVAEMAILNFE (numord, instalacao, validade) values (" + held + ", '" + kOther + "', " + live +
        ");");

    RunAs(kThis);
    // The held one is neither sent, nor failed, nor booked; the other goes out.
    EXPECT_EQ(Status(held), "1");
    EXPECT_TRUE(History(held).empty());
    EXPECT_TRUE(Inconsistencies(held).empty());
    EXPECT_EQ(Status(free), "2");
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_NE(MemoText().find("Numord: " + held + ". Número: 47649. Nota em envio por outra instalação do programa; "
                              "ignorada nesta passagem."),
              std::string::npos)
        << MemoText();
    // Booked: its claim is gone; the other installation's stays.
    EXPECT_EQ(Rows("select numord, instalacao from TRAVAEMAILNFE"), held + "|'" + kOther + "'\n");

    // The other installation crashed: once its claim ran out, the invoice is sent and booked.
    Sql("update TRAVAEMAILNFE set validade = " + std::to_string(ClaimClockNow() - 1) + ";");
    RunAs(kThis);
    EXPECT_EQ(Status(held), "2");
    EXPECT_EQ(Received().size(), 2u);
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILNFE"), "0\n");
}

TEST_F(InvoiceClaimWorkflow, AnInvoiceBookedByAnotherInstallationAfterTheQueueWasReadIsNotSent) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices();
    // The other installation books the invoice still pending while this one sends the first.
    Sql("create trigger other_installation after update of femail on dadosnotanfe when new.femail = 2 begin "
        "update dadosnotanfe set femail = 2 where femail = 1; end;");
    RunAs(kThis);
    EXPECT_EQ(Received().size(), 1u);
    EXPECT_EQ(Rows("select count(*) from historiconfe where historico = 'Nota selecionada para envio via e-mail "
                   "com êxito'"),
              "1\n");
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Status(n.at("04")), "2");
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILNFE"), "0\n");
}

TEST_F(InvoiceClaimWorkflow, WithoutTheClaimTableInvoicesAreSentAsBeforeAndTheLogSaysSoOnce) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices(true);
    Sql("drop table TRAVAEMAILNFE;");
    RunAs(kThis);
    RunAs(kThis);
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Received().size(), 1u);
    const std::string warning = "A tabela TRAVAEMAILNFE não existe no banco de dados: as notas são enviadas sem "
                                "reserva, e duas instalações do programa neste banco de dados podem enviar a mesma "
                                "nota duas vezes até que ela seja criada.";
    ExpectSaidOnce(EmailLog(), warning);
}

TEST_F(InvoiceClaimWorkflow, ALetterHeldByAnotherInstallationWaitsUntilItsClaimRunsOut) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices();
    SeedLetters(n);
    const std::string live = std::to_string(ClaimClockNow() + 600);
    // The other installation holds letter 2001, and the invoice of letter 2002.
    Sql("insert into TRAVAEMAILENVIO (chave, instalacao, validade) values ('CARTA 2001', '" + kOther + "', " + live +
        ");");
    Sql("insert into TRAVAEMAILNFE (numord, instalacao, validade) values (" + n.at("04") + ", '" + kOther + "', " +
        live + ");");

    RunLettersAs(kThis);
    EXPECT_EQ(Email(2001), "0");
    EXPECT_EQ(Email(2002), "1") << "the invoice's claim does not hold its letter";
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].at("envelope.rcpt"), "cliente" + n.at("04") + "@cliente.example");
    EXPECT_TRUE(History(n.at("03")).empty()) << ::testing::PrintToString(History(n.at("03")));
    EXPECT_NE(LetterMemo().find("Numord: " + n.at("03") + ". Número: 47649. Carta Correção sequência 1 em envio por "
                                "outra instalação do programa; ignorada nesta passagem."),
              std::string::npos)
        << LetterMemo();
    // Flagged: its claim is gone; the other installation's claims stay.
    EXPECT_EQ(Rows("select chave, instalacao from TRAVAEMAILENVIO"), "'CARTA 2001'|'" + kOther + "'\n");
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILNFE"), "1\n");

    // The other installation crashed: once its claim ran out, the letter is sent and flagged.
    Sql("update TRAVAEMAILENVIO set validade = " + std::to_string(ClaimClockNow() - 1) + ";");
    RunLettersAs(kThis);
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Received().size(), 2u);
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILENVIO"), "0\n");
}

// Two installations that read the same list: the second mails only what
// the first has not flagged since (here flagged while the first is sent).
TEST_F(InvoiceClaimWorkflow, ALetterFlaggedByAnotherInstallationAfterTheListWasReadIsNotSent) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices();
    SeedLetters(n);
    Sql("create trigger other_installation after update of EMAIL on CARTACORRECAO when new.EMAIL = 1 begin "
        "update CARTACORRECAO set EMAIL = 1 where EMAIL = 0; end;");
    RunLettersAs(kThis);
    EXPECT_EQ(Received().size(), 1u);
    EXPECT_EQ(Rows("select count(*) from historiconfe where historico like 'Enviando e-mail Carta Correção%'"), "1\n");
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Email(2002), "1");
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILENVIO"), "0\n");
}

TEST_F(InvoiceClaimWorkflow, WithoutTheLettersClaimTableLettersAreSentAsBeforeAndTheLogSaysSoOnce) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices(true);
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    PlaceEvent(kLetterKey, "201810", "01");
    Sql("drop table TRAVAEMAILENVIO;");
    RunLettersAs(kThis);
    RunLettersAs(kThis);
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Received().size(), 1u);
    const std::string warning = "A tabela TRAVAEMAILENVIO não existe no banco de dados: as cartas de correção são "
                                "enviadas sem reserva, e duas instalações do programa neste banco de dados podem "
                                "enviar a mesma carta duas vezes até que ela seja criada.";
    ExpectSaidOnce(LetterLog(), warning);
}

// Two installations, each with its own run's state, pass after pass over
// two days: the day's alert goes out once, from whichever came first.
TEST_F(InvoiceClaimWorkflow, TheDailyAlertIsSentByOneInstallationADay) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    Seed({"03", "04"}, 1000);
    Sql("UPDATE complementonfsaida SET numeroprotocolo = 0;");
    TDateTime now = EncodeDateTime(2024, 5, 6, 8, 0, 0, 0);
    const TClockOverride clock([&now] { return now; });
    TInvoiceEmailState a, b;
    const std::string responsible = "gerente@emitente.example";
    const auto alerts = [&] { return server_->CountCommands("RCPT TO:<" + responsible + ">"); };

    RunAs(kThis, &a, responsible);
    RunAs(kOther, &b, responsible);
    EXPECT_EQ(alerts(), 1);
    EXPECT_NE(MemoText().find("] E-mail para responsável (notas paradas) de hoje enviado por outra instalação do "
                              "programa"),
              std::string::npos)
        << MemoText();
    now = EncodeDateTime(2024, 5, 6, 23, 59, 0, 0);
    RunAs(kOther, &b, responsible);
    RunAs(kThis, &a, responsible);
    EXPECT_EQ(alerts(), 1);
    // The next day the other installation comes first.
    now = EncodeDateTime(2024, 5, 7, 0, 1, 0, 0);
    RunAs(kOther, &b, responsible);
    RunAs(kThis, &a, responsible);
    EXPECT_EQ(alerts(), 2);
    EXPECT_EQ(Rows("select chave, instalacao from TRAVAEMAILENVIO order by 1"),
              "'ALERTA 2024-05-06'|'" + kThis + "'\n'ALERTA 2024-05-07'|'" + kOther + "'\n");
}

TEST_F(InvoiceClaimWorkflow, WithoutTheClaimTableTheAlertIsSentAsBeforeAndTheLogSaysSoOnce) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    Seed({"03"}, 1000);
    Sql("UPDATE complementonfsaida SET numeroprotocolo = 0; drop table TRAVAEMAILENVIO;");
    TDateTime now = EncodeDateTime(2024, 5, 6, 8, 0, 0, 0);
    const TClockOverride clock([&now] { return now; });
    RunAs(kThis, nullptr, "gerente@emitente.example");
    now = EncodeDateTime(2024, 5, 7, 8, 0, 0, 0);
    RunAs(kThis, nullptr, "gerente@emitente.example");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<gerente@emitente.example>"), 2);
    const std::string warning = "A tabela TRAVAEMAILENVIO não existe no banco de dados: o aviso diário de notas "
                                "paradas é enviado sem reserva, e cada instalação do programa neste banco de dados "
                                "pode enviá-lo até que ela seja criada.";
    ExpectSaidOnce(EmailLog(), warning);
}

}  // namespace
}  // namespace vrel::test
