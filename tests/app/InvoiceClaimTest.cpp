// Claims of invoices between installations on one database: two
// connections to one SQLite file stand for two installations (embedded,
// and one of them through the SQLite ODBC driver), times are given by the
// test. Then the e-mail workflow against aiosmtpd: an invoice another
// installation holds is left alone until its claim runs out, and the claim
// is gone once the invoice is booked; a database without the claim table
// is served as before, and says so once.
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
            OdbcTestConfig::Instance().AddDataSource("VrelClaims", db_);
            second_.DriverKind = dkODBC;
            second_.Params.Add("DSN=VrelClaims");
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

INSTANTIATE_TEST_SUITE_P(Embedded, InvoiceClaimRoads, ::testing::Values(false),
                         [](const auto&) { return std::string("Embedded"); });
INSTANTIATE_TEST_SUITE_P(Odbc, InvoiceClaimRoads, ::testing::Values(true),
                         [](const auto&) { return std::string("OverOdbc"); });

class InvoiceClaimWorkflow : public EmailRoad {
protected:
    void RunAs(const std::string& installation) {
        TInvoiceEmailInputs in = InvoiceInputs();
        in.installation = installation;
        RunInvoiceEmailWorkflow(in);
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
    const std::string log = EmailLog();
    const auto first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "said once per run";
}

}  // namespace
}  // namespace vrel::test
