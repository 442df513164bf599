// The query layer against real SQLite, embedded and through unixODBC with
// the SQLite ODBC driver; both roads must give the same results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DatabaseTestSupport.h"
#include "platform/DateTime.h"
#include "platform/db/SQLDrivers.h"
#include "platform/db/SQLQuery.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;
using test::CreateDatabase;
using test::PythonQuery;
using test::TempDir;

// These tests run SQL through TSQLQuery and TSQLConnection and check parameters, typed field
// reads, errors, write tallies and statement life. Road chooses how the QueryLayer fixture
// connects, and each TEST_P runs once for each road against the same expectations. SetUp creates a
// new database file with the tables t and log, fills in the connection's parameters and opens it;
// test bodies then use Exec for one-off statements and their own TSQLQuery for reading.
// PythonQuery takes the file's path rather than the connection, so what was stored can be checked
// apart from the layer's own reads. Placeholder parsing and failed connections are tested outside
// the fixture.
enum class Road { Embedded, Odbc };

class QueryLayer : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override {
        db_ = dir_ / "layer.db";
        // A failed assertion returns from SetUp, and GoogleTest then leaves out the test body, so
        // no test runs on a half-made database.
        ASSERT_TRUE(CreateDatabase(db_,
                                   "create table t (i integer, r real, s text, b blob, d datetime, n integer, m text);"
                                   "create table log (k integer primary key, txt text, at datetime);"));
        if (GetParam() == Road::Odbc) {
            VREL_REQUIRE_ODBC_SQLITE();
            static int serial = 0;
            // The static counter gives every ODBC test its own data source name, vrel_layer_1,
            // vrel_layer_2 and so on, so none reaches the database registered by an earlier test.
            const std::string dsn = "vrel_layer_" + std::to_string(++serial);
            test::OdbcTestConfig::Instance().AddDataSource(dsn, db_);
            connection_.DriverKind = dkODBC;
            connection_.Params.Add("DSN=" + dsn);
        } else {
            connection_.DriverKind = dkSQLite;
            connection_.Params.Add("Database=" + db_.string());
        }
        // The driver kind and parameters must be set before this point, as Open is what uses them.
        connection_.Open();
    }

    std::int64_t Exec(const std::string& sql) {
        // The query lives only for this call, so it leaves no statement behind on the connection.
        // The result is the number of rows changed, and errors pass to the caller.
        TSQLQuery q(connection_);
        q.SetSQL(sql);
        return q.ExecSQL();
    }

    // Members are destroyed in reverse order: the connection goes first, and the folder holding
    // its database file goes last.
    TempDir dir_;
    fs::path db_;
    TSQLConnection connection_;
};

TEST(SQLPlaceholders, FoundOutsideLiteralsAndCommentsOnly) {
    struct Case {
        const char* sql;
        const char* driverSql;
        std::vector<std::string> names;
    } cases[] = {
        {"values (:_numOrd , :_descricao , :_usuario )", "values (? , ? , ? )", {"_numOrd", "_descricao", "_usuario"}},
        {"WHERE NOME_APLICATIVO =:_NOME ", "WHERE NOME_APLICATIVO =? ", {"_NOME"}},
        {"set dh = to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where x = :a",
         "set dh = to_date(?,'dd/mm/yyyy hh24:mi:ss') where x = ?", {"_dataOcorrencia", "a"}},
        {"select ':x', \"a:b\", 'it''s :y' from t where a = :x", "select ':x', \"a:b\", 'it''s :y' from t where a = ?",
         {"x"}},
        {"select 1 -- :c\n, :d /* :e */", "select 1 -- :c\n, ? /* :e */", {"d"}},
        {"select a::int, :1x, : y", "select a::int, :1x, : y", {}},
    };
    // Each accepted placeholder becomes one "?" and its name is listed without the colon, in order
    // of appearance. A doubled quote does not end a literal, a line break ends a "--" comment, and
    // "::int", ":1x" and ": y" stay as they are because no name starts directly after a single
    // colon.
    for (const Case& c : cases) {
        const TSQLPlaceholders p = ParseSQLPlaceholders(c.sql);
        EXPECT_EQ(p.DriverSQL, c.driverSql) << c.sql;
        EXPECT_EQ(p.Names, c.names) << c.sql;
    }
}

TEST_P(QueryLayer, ParametersMatchWithoutCaseAndEveryOccurrenceIsBound) {
    TSQLQuery q(connection_);
    q.SetSQL("insert into t (i, s, m) values (:_numord, :_Texto, :_NUMORD || ':x')");
    // :_numord and :_NUMORD are one parameter, so three placeholders give a count of 2. The ':x'
    // inside the literal is not counted.
    EXPECT_EQ(q.ParamCount(), 2);
    q.ParamByName("_numOrd").SetAsInteger(42);
    q.ParamByName("_texto").SetAsString("a'b:c");
    EXPECT_EQ(q.ExecSQL(), 1);
    // The value 42 reached both of its places: column i holds the number, and m holds it joined to
    // the literal as "42:x". The quote and colon in the text arrive unchanged because the value is
    // bound, not pasted into the SQL.
    EXPECT_EQ(PythonQuery(db_, "select i, s, m from t"), "42|\"a'b:c\"|'42:x'\n");
}

TEST_P(QueryLayer, ParameterWithoutValueRaisesInsteadOfBindingNull) {
    TSQLQuery q(connection_);
    q.SetSQL("insert into t (i, s) values (:a, :b)");
    q.ParamByName("a").SetAsInteger(1);
    // Parameter a has a value and b has none. The error names the one left out and comes before
    // anything is stored, which the row count of 0 confirms.
    EXPECT_EQ(test::ErrorTextOf<EDatabaseError>([&] { q.ExecSQL(); }), "No value for parameter 'b'");
    EXPECT_EQ(test::ErrorTextOf<EDatabaseError>([&] { q.ParamByName("zz"); }), "Parameter 'zz' not found");
    EXPECT_EQ(PythonQuery(db_, "select count(*) from t"), "0\n");
}

TEST_P(QueryLayer, TypedReadsOfEveryStorageClassAndNull) {
    Exec("insert into t (i, r, s, b, d, n, m) values (7, 2.5, '12', x'00ff', '2023-12-18 14:05:09.250', null, "
         "'texto')");
    // The columns not listed stay null. The blanks around 3.75 are there to show that a
    // text-to-number read ignores them.
    Exec("insert into t (i, r, s) values (135000000000000, 135000000000000.0, ' 3.75 ')");
    TSQLQuery q(connection_);
    q.SetSQL("select i, r, s, b, d, n, m from t order by rowid");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("I").AsInteger(), 7);
    EXPECT_EQ(q.FieldByName("i").AsString(), "7");
    EXPECT_DOUBLE_EQ(q.FieldByName("r").AsFloat(), 2.5);
    EXPECT_EQ(q.FieldByName("r").AsCurrency(), Currency::FromDouble(2.5));
    EXPECT_EQ(q.FieldByName("r").AsString(), "2.5");
    EXPECT_EQ(q.FieldByName("s").AsInteger(), 12);
    // The length is given because the value starts with a zero byte, where a string built from the
    // bare literal would end.
    EXPECT_EQ(q.FieldByName("b").AsString(), std::string("\0\xff", 2));
    EXPECT_EQ(q.FieldByName("d").AsDateTime(), EncodeDateTime(2023, 12, 18, 14, 5, 9, 250));
    EXPECT_TRUE(q.FieldByName("n").IsNull());
    // A null reads as the zero value of the type asked for and raises nothing, so only IsNull
    // tells it from a stored 0 or empty text.
    EXPECT_EQ(q.FieldByName("n").AsString(), "");
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("n").AsDateTime(), 0);
    EXPECT_EQ(q.FieldByName("n").AsCurrency(), Currency());
    EXPECT_EQ(q.FieldByName("m").AsString(), "texto");
    // Text that is no number raises instead of reading as 0, unlike the null above.
    EXPECT_THROW(q.FieldByName("m").AsInteger(), EDatabaseError);
    EXPECT_THROW(q.FieldByName("nope"), EDatabaseError);
    q.Next();
    ASSERT_FALSE(q.Eof());
    // Whole numbers read as their digits, never with an exponent or ".0".
    EXPECT_EQ(q.FieldByName("i").AsString(), "135000000000000");
    // The column is a float, yet a whole value must give the same digits as the integer column.
    EXPECT_EQ(q.FieldByName("r").AsString(), "135000000000000");
    EXPECT_EQ(q.FieldByName("s").AsCurrency(), Currency::FromDouble(3.75));
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldByName("i").AsString(), "");  // no current row
}

TEST_P(QueryLayer, FieldsFoundByNameInAnyOrderAcrossWideRowsAndReopens) {
    // 60 columns (more than the name index's first size), read backwards
    // and in mixed case; two columns with one name give the first of them.
    std::string sql = "select ";
    // Column i holds i * 3, so a lookup that lands on the wrong column shows in the value: Col59
    // must read 177.
    for (int i = 0; i < 60; ++i) sql += std::to_string(i * 3) + " as Col" + std::to_string(i) + ", ";
    sql += "'primeiro' as dup, 'segundo' as DUP";
    TSQLQuery q(connection_);
    q.SetSQL(sql);
    q.Open();
    ASSERT_EQ(q.FieldCount(), 62);
    for (int i = 59; i >= 0; --i) {
        const std::string name = (i % 2 ? "COL" : "col") + std::to_string(i);
        ASSERT_NE(q.FindField(name), nullptr) << name;
        EXPECT_EQ(q.FieldByName(name).AsInteger(), i * 3) << name;
    }
    EXPECT_EQ(q.FieldByName("Dup").AsString(), "primeiro");
    // One past the last number, and below a bare prefix of sixty names: the lookup must match
    // whole names only.
    EXPECT_EQ(q.FindField("col60"), nullptr);
    EXPECT_EQ(q.FindField("col"), nullptr);
    EXPECT_EQ(q.FindField(""), nullptr);
    // A new statement's fields replace the old ones.
    q.SetSQL("select 5 as outra");
    q.Open();
    EXPECT_EQ(q.FindField("col1"), nullptr);
    EXPECT_EQ(q.FieldByName("OUTRA").AsInteger(), 5);
}

TEST_P(QueryLayer, CurrencyReadsOfFloatsRoundAsTheExactConversion) {
    const double values[] = {2.5, 0.1, 100.25, 1.00005, -1.00005, -3.14159, 123456789.1234, 987654321012.5, 1e-9};
    for (double v : values) {
        TSQLQuery w(connection_);
        w.SetSQL("insert into t (r) values (:v)");
        w.ParamByName("v").SetAsFloat(v);
        w.ExecSQL();
    }
    TSQLQuery q(connection_);
    // Ordering by rowid returns the rows as they were inserted, which keeps them in step with the
    // values array below.
    q.SetSQL("select r from t order by rowid");
    q.Open();
    for (double v : values) {
        ASSERT_FALSE(q.Eof());
        // The expected value comes from Currency::FromDouble itself, so the test demands that both
        // conversions agree, not a particular rounding.
        EXPECT_EQ(q.FieldByName("r").AsCurrency(), Currency::FromDouble(v)) << v;
        q.Next();
    }
}

TEST_P(QueryLayer, DateTimeParametersRoundTripAsIsoText) {
    const TDateTime when = EncodeDateTime(2023, 12, 18, 14, 5, 9, 0);
    TSQLQuery w(connection_);
    w.SetSQL("insert into log (k, at) values (1, :_dataOcorrencia)");
    w.ParamByName("_dataOcorrencia").SetAsDateTime(when);
    w.ExecSQL();
    // The milliseconds are written even when they are zero, so every stored value has the same
    // width.
    EXPECT_EQ(PythonQuery(db_, "select at from log"), "'2023-12-18 14:05:09.000'\n");
    TSQLQuery r(connection_);
    // SQLite compares these values as text, so the row is found only if the parameter is written
    // exactly as it was stored.
    r.SetSQL("select at from log where at = :d");
    r.ParamByName("d").SetAsDateTime(when);
    r.Open();
    ASSERT_FALSE(r.Eof());
    EXPECT_EQ(r.FieldByName("at").AsDateTime(), when);
}

TEST_P(QueryLayer, FiveMegabyteTextParameter) {
    std::string big(5 * 1024 * 1024, 'x');
    // A letter that varies is set every 977 bytes, 'p' at offset 977 for example (977 % 26 is 15),
    // so a lost or misplaced piece of the 5242880 bytes would show in the comparison.
    for (std::size_t i = 0; i < big.size(); i += 977) big[i] = static_cast<char>('a' + i % 26);
    TSQLQuery w(connection_);
    w.SetSQL("insert into log (k, txt) values (2, :_arq_xml)");
    w.ParamByName("_arq_xml").SetAsMemo(big);
    w.ExecSQL();
    TSQLQuery r(connection_);
    r.SetSQL("select txt, length(txt) as n from log where k = 2");
    r.Open();
    ASSERT_FALSE(r.Eof());
    // SQLite's length counts characters of a text; all of these are ASCII, so it equals the byte
    // count.
    EXPECT_EQ(r.FieldByName("n").AsInteger(), static_cast<std::int64_t>(big.size()));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both five-megabyte strings.
    EXPECT_TRUE(r.FieldByName("txt").AsString() == big);
}

TEST_P(QueryLayer, ErrorsCarryTheDriversMessage) {
    // Only part of the message is matched, which leaves room for text a driver puts around
    // SQLite's own words.
    EXPECT_NE(test::ErrorTextOf<EDatabaseError>([&] { Exec("select * from nope"); }).find("no such table: nope"),
              std::string::npos);
    EXPECT_NE(test::ErrorTextOf<EDatabaseError>([&] { Exec("insert into t (zz) values (1)"); })
                  .find("no column named zz"),
              std::string::npos);
}

// A row a key or a column constraint refuses is told apart from a write
// the database failed to take (a trigger refusing every write, as a
// read-only database does): the write tally counts only the second.
TEST_P(QueryLayer, ARowAConstraintRefusesIsToldFromAWriteTheDatabaseRefused) {
    // Taking the tally also clears it, so the counts read later start from here.
    connection_.TakeWriteTally();
    Exec("insert into log (k, txt) values (1, 'a')");
    EXPECT_THROW(Exec("insert into log (k, txt) values (1, 'b')"), EDatabaseRowRefused);
    Exec("create table obrigatorio (k integer not null)");
    EXPECT_THROW(Exec("insert into obrigatorio (k) values (null)"), EDatabaseRowRefused);
    TSQLConnection::TWriteTally tally = connection_.TakeWriteTally();
    // Only the first insert counts as taken. The two refused rows appear in neither number, and
    // creating the table is not tallied as a write.
    EXPECT_EQ(tally.taken, 1);
    EXPECT_EQ(tally.failed, 0) << tally.lastError;
    Exec("create trigger somente_leitura before insert on log begin select raise(abort, 'banco somente leitura'); "
         "end");
    // Clears the tally again after the trigger is made, so the single failure expected below can
    // come only from the next insert.
    connection_.TakeWriteTally();
    try {
        // Key 2 is not in use, so no constraint can be the cause of the refusal, only the trigger.
        Exec("insert into log (k, txt) values (2, 'c')");
        ADD_FAILURE() << "the trigger let the row in";
    } catch (const EDatabaseRowRefused& e) {
        ADD_FAILURE() << "a trigger refusing writes taken for a row refused: " << e.what();
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("banco somente leitura"), std::string::npos) << e.what();
    }
    tally = connection_.TakeWriteTally();
    EXPECT_EQ(tally.failed, 1);
    EXPECT_NE(tally.lastError.find("banco somente leitura"), std::string::npos) << tally.lastError;
}

TEST_P(QueryLayer, ShimFunctionsAreOnEveryConnection) {
    TSQLQuery q(connection_);
    // Neither function is built into SQLite, so the statement can run only if they were registered
    // on this connection, whichever road opened it.
    q.SetSQL("select getdate() as agora, FVALIDAREGIMEESPECIAL(1, 'x') as r");
    const TDateTime before = Now();
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("r").AsInteger(), 0);
    const TDateTime at = q.FieldByName("agora").AsDateTime();
    // A TDateTime counts days, so 5.0 / 86400 allows five seconds between the two clock readings.
    EXPECT_NEAR(at, before, 5.0 / 86400);
}

TEST_P(QueryLayer, CloseClosesOpenQueries) {
    Exec("insert into t (i) values (1)");
    TSQLQuery q(connection_);
    q.SetSQL("select i from t");
    q.Open();
    // Closing the connection also closes the query that is still on its row. Opening that query
    // again raises; it does not reconnect by itself.
    connection_.Close();
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(connection_.Connected());
    EXPECT_THROW(q.Open(), EDatabaseError);
}

TEST_P(QueryLayer, SingleActiveStatementRefusesASecondStatementWhileRowsRemain) {
    Exec("insert into t (i) values (1)");
    Exec("insert into t (i) values (2)");
    // Set after the two inserts; from here on, a statement with unread rows blocks any other on
    // this connection.
    connection_.SingleActiveStatement = true;
    TSQLQuery reader(connection_);
    reader.SetSQL("select i from t order by i");
    reader.Open();
    TSQLQuery other(connection_);
    other.SetSQL("update t set n = 1");
    try {
        other.ExecSQL();
        ADD_FAILURE() << "a second statement ran while rows remained";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Connection is busy with results for another hstmt");
    }
    // Rows read to their end free the connection, and so does closing.
    reader.Next();
    // The first Next moves to the second row and this one runs past it. Reaching Eof is what frees
    // the connection, though reader is not closed, and the update then changes both rows.
    reader.Next();
    ASSERT_TRUE(reader.Eof());
    EXPECT_EQ(other.ExecSQL(), 2);
    // Reopening puts reader back on its first row with more to come, so the delete is refused
    // until Close.
    reader.Open();
    EXPECT_THROW(Exec("delete from t where i = 1"), EDatabaseError);
    reader.Close();
    EXPECT_EQ(Exec("delete from t where i = 1"), 1);
    // Off (the default), both run at once.
    connection_.SingleActiveStatement = false;
    reader.Open();
    // Only the row with i = 2 is left after the delete, hence a count of 1.
    EXPECT_EQ(Exec("update t set n = 2"), 1);
}

// The lambda ends each test's name with its road instead of an index, so a failure shows at once
// which connection it came from.
INSTANTIATE_TEST_SUITE_P(Roads, QueryLayer, ::testing::Values(Road::Embedded, Road::Odbc),
                         [](const auto& info) { return info.param == Road::Embedded ? "Embedded" : "Odbc"; });

TEST(SQLConnectionErrors, MissingFileUnknownDsnAndMissingDriver) {
    TempDir dir;
    TSQLConnection embedded;
    embedded.DriverKind = dkSQLite;
    // Opening must fail for a file that is not there. SQLite can create a missing database on
    // opening, so the check below also makes sure no empty file was left.
    embedded.Params.Add("Database=" + (dir / "absent.db").string());
    EXPECT_NE(test::ErrorTextOf<EDatabaseError>([&] { embedded.Open(); }).find("unable to open database file"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "absent.db"));

    test::OdbcTestConfig::Instance();  // no data source of that name there
    TSQLConnection dsn;
    dsn.DriverKind = dkODBC;
    dsn.Params.Add("DSN=vrel_nowhere");
    EXPECT_NE(test::ErrorTextOf<EDatabaseError>([&] { dsn.Open(); }).find("Data source name not found"),
              std::string::npos);
    TSQLConnection driver;
    driver.DriverKind = dkODBC;
    // This names a driver directly with no data source. The driver manager fails when it loads the
    // library, so the test needs no server at the given address.
    driver.Params.Add("DRIVER=No Such Driver 99");
    driver.Params.Add("SERVER=127.0.0.1");
    EXPECT_NE(test::ErrorTextOf<EDatabaseError>([&] { driver.Open(); }).find("Can't open lib 'No Such Driver 99'"), std::string::npos)
        << test::ErrorTextOf<EDatabaseError>([&] { driver.Open(); });
}

}  // namespace
}  // namespace vrel
