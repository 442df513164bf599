// The request record of the e-mail road (app/EmailRequests) and the
// transactions that book with it, embedded and through the SQLite ODBC
// driver: an item has at most one open request, opened only by a
// statement that finds its holder's row, ended only by its own identifier,
// and any installation ends the requests of items that left the queue.
#include <gtest/gtest.h>

#include "AppDatabaseFixture.h"
#include "app/EmailRequests.h"
#include "app/InvoiceClaim.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

class EmailRequestsTest : public AppDatabase, public ::testing::WithParamInterface<bool> {
protected:
    // The connection under test: the fixture's own (embedded) or one
    // through the SQLite ODBC driver on the same file.
    TSQLConnection& Road() {
        if (!GetParam()) return connection_;
        if (!odbc_.Connected()) {
            static int serial = 0;
            const std::string dsn = "VrelRequests" + std::to_string(++serial);
            OdbcTestConfig::Instance().AddDataSource(dsn, db_);
            odbc_.DriverKind = dkODBC;
            odbc_.Params.Add("DSN=" + dsn);
            odbc_.Open();
        }
        return odbc_;
    }
    std::string Open() const { return Rows("select chave, pedido from PEDIDOENVIOEMAIL order by chave"); }

    TSQLConnection odbc_;
};

TEST_P(EmailRequestsTest, ATransactionKeepsItsStatementsTogether) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    Sql("insert into dadosnotanfe (numord, femail) values (10, 1);");
    TSQLConnection& road = Road();
    {
        TSQLTransaction transaction(road);
        ExecuteStatement(road, "update dadosnotanfe set femail = 2 where numord = 10");
        EndRequest(road, "NOTA 10", 1);
        // Left without a commit: nothing of it is kept.
    }
    EXPECT_EQ(Trim(Rows("select femail from dadosnotanfe")), "1");
    {
        TSQLTransaction transaction(road);
        ExecuteStatement(road, "update dadosnotanfe set femail = 2 where numord = 10");
        transaction.Commit();
    }
    EXPECT_EQ(Trim(Rows("select femail from dadosnotanfe")), "2");
    // The connection writes on its own again after the transaction.
    ExecuteStatement(road, "update dadosnotanfe set femail = 3 where numord = 10");
    EXPECT_EQ(Trim(Rows("select femail from dadosnotanfe")), "3");
}

TEST_P(EmailRequestsTest, AnItemHasOneOpenRequestEndedOnlyByItsOwnIdentifier) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    TSQLConnection& road = Road();
    EXPECT_EQ(OpenRequest(road, "NOTA 10"), 0);
    const TRequestId first = TakeRequest(road, "NOTA 10", nullptr);
    EXPECT_GE(first, TRequestId{1} << 52) << "no count of sendings is ever an identifier";
    EXPECT_EQ(TakeRequest(road, "NOTA 10", nullptr), first);
    // A letter of that invoice is an item of its own.
    const TRequestId letter = TakeRequest(road, LetterClaimKey("2001"), nullptr);
    EXPECT_NE(letter, first);
    EXPECT_NE(TakeRequest(road, LetterClaimKey("2002"), nullptr), letter);

    ASSERT_TRUE(EndRequest(road, "NOTA 10", first));
    const TRequestId second = TakeRequest(road, "NOTA 10", nullptr);
    EXPECT_NE(second, first);
    // A booking that served the first request ends nothing opened since.
    EXPECT_FALSE(EndRequest(road, "NOTA 10", first));
    EXPECT_EQ(OpenRequest(road, "NOTA 10"), second);
}

TEST_P(EmailRequestsTest, ARequestIsOpenedOnlyWhileItsHolderHoldsTheClaim) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    TSQLConnection& road = Road();
    TClaimTableWatch watch;
    watch.found = watch.shared = true;
    const std::string installation = "maquina-a:/opt/a/ZorvNFeEmail.ini#0123456789abcdef";
    ASSERT_EQ(ClaimInvoice(road, 10, installation, watch, ClaimClockNow()), TClaimOutcome::Claimed);
    const auto held = ClaimWriteCondition(road, kInvoiceClaims, std::int64_t{10}, installation, watch);
    ASSERT_TRUE(held);
    const TRequestId request = TakeRequest(road, "NOTA 10", &*held);
    EXPECT_NE(request, 0);

    // Taken over meanwhile by another installation: no request is opened.
    ASSERT_TRUE(EndRequest(road, "NOTA 10", request));
    Sql("update TRAVAEMAILNFE set instalacao = 'outra', contador = contador + 1;");
    EXPECT_EQ(TakeRequest(road, "NOTA 10", &*held), 0);
    EXPECT_EQ(Open(), "");
}

TEST_P(EmailRequestsTest, RequestsOfItemsThatLeftTheQueueAreEndedByAnyInstallation) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    Sql("insert into dadosnotanfe (numord, femail) values (10, 1); insert into dadosnotanfe (numord, femail) values "
        "(11, 0); insert into dadosnotanfe (numord, femail) values (12, 2); insert into CARTACORRECAO (OID, EMAIL) "
        "values (2001, 0); insert into CARTACORRECAO (OID, EMAIL) values (2002, 1);");
    TSQLConnection& road = Road();
    for (const char* key : {"NOTA 10", "NOTA 11", "NOTA 12", "NOTA 13", "CARTA 2001", "CARTA 2002"})
        ASSERT_NE(TakeRequest(road, key, nullptr), 0) << key;
    // Taken back (0), booked (2), gone (13), a letter flagged: ended; the queued ones stay.
    EXPECT_EQ(EndRequestsOutOfQueue(road), 4);
    const std::string open = Open();
    EXPECT_NE(open.find("NOTA 10"), std::string::npos) << open;
    EXPECT_NE(open.find("CARTA 2001"), std::string::npos) << open;
    EXPECT_EQ(open.find("NOTA 11"), std::string::npos) << open;
    EXPECT_EQ(open.find("CARTA 2002"), std::string::npos) << open;
    EXPECT_EQ(EndRequestsOutOfQueue(road), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, EmailRequestsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Odbc" : "Embedded"; });

}  // namespace
}  // namespace vrel::test
