// Connection set-up and the schema checks against databases built by the
// schema scripts, with one object or column removed at a time.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "AppDatabaseFixture.h"
#include "app/DatabaseConnection.h"

namespace vrel {
namespace {

using test::AppSqlScript;

// Opens, refuses and closes connections over SQLite files and ODBC data sources, and compares the
// result with the log file, the memo and the SQL that was run. The SchemaChecked flag lives
// outside any one connection: a connection that passes the probes sets it and later ones skip
// them, so a case that needs the probes clears it first. Statements reach trace_ only from
// connections given the fixture connection's OnTrace.
class ConnectDatabaseTest : public test::AppDatabase {
protected:
    // The oid handed over is a local that starts at zero and is dropped on return, so no test here
    // depends on what the call leaves in it.
    bool Connect(TSQLConnection& c, int type, const std::string& host, const std::string& database) {
        int oid = 0;
        return ConnectDatabase(c, type, host, oid, General(), "senha", "usuario", database, memo_);
    }
    std::string General() const { return (dir_ / "ZorvNFeEmailGeral.txt").string(); }
    // The file's lines without their "[dd/mm/yyyy hh:nn:ss" stamp.
    static std::vector<std::string> Unstamped(const std::string& text) {
        std::vector<std::string> out;
        // The pattern takes the opening bracket and the time but not the closing bracket:
        // "[02/03/2026 09:00:00 ERRO] x" becomes " ERRO] x". That is why the expected lines below
        // start with a space.
        static const std::regex stamp(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find("\r\n", at);
            // A last line without CRLF runs to the end of the text; at then passes the size and
            // the loop stops. Empty text gives an empty list.
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            // A line without a stamp fails the test but is still returned, so the caller's
            // comparison shows it too.
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            out.push_back(std::regex_replace(line, stamp, ""));
            at = end + 2;
        }
        return out;
    }
    TMemo memo_;
};

TEST_F(ConnectDatabaseTest, FullSchemaPassesAndLaterConnectionsSkipTheProbes) {
    TSQLConnection c;
    c.OnTrace = connection_.OnTrace;
    ASSERT_TRUE(Connect(c, 0, "SQLite", db_.string()));
    EXPECT_TRUE(SchemaChecked());
    // One statement for each of the seven objects that the next test takes away: one function,
    // four columns and two tables.
    EXPECT_EQ(trace_.size(), 7u);
    EXPECT_EQ(trace_[0].sql, "SELECT NAME FROM SYSOBJECTS WHERE NAME LIKE 'FVALIDAREGIMEESPECIAL%'");
    EXPECT_EQ(trace_[1].sql,
              "SELECT 1 FROM SYSCOLUMNS WHERE name = 'XNEMP' and syscolumns.id IN (SELECT ID FROM SYSOBJECTS WHERE "
              "xtype='U' AND name='DADOSITEMNFE')");
    // Open: nothing runs. Closed and reopened: the probes are not repeated, even on a changed schema.
    EXPECT_TRUE(Connect(c, 0, "sqlite", db_.string()));
    c.Close();
    // Without this column a repeated probe would refuse the connection, so the success below shows
    // that the flag, not the schema, decided.
    Sql("ALTER TABLE DADOSITEMNFE DROP COLUMN XNEMP;");
    trace_.clear();
    EXPECT_TRUE(Connect(c, 0, "sqlite", db_.string()));
    EXPECT_TRUE(trace_.empty());
    EXPECT_EQ(memo_.Count(), 0);
}

TEST_F(ConnectDatabaseTest, EachMissingObjectGivesItsLineAndLeavesTheConnectionClosed) {
    // The log and the memo have separate expectations because their wording can differ: for
    // INFCPL_XML the log says "falta coluna" and the memo "falta a coluna".
    struct Case {
        const char* change;
        std::vector<std::string> log;
        std::vector<std::string> memo;
    } cases[] = {
        {"DELETE FROM vrel_catalogo_funcoes;",
         {" ERRO] Erro na base de dados falta a function fValidaRegimeEspecial. "},
         {" ERRO] Erro na base de dados falta a function fValidaRegimeEspecial. "}},
        {"ALTER TABLE DADOSITEMNFE DROP COLUMN XNEMP;",
         {" ERRO] Erro na base de dados falta a coluna XNEMP da tabela DADOSITEMNFE. "},
         {" ERRO] Erro na base de dados falta a coluna XNEMP da tabela DADOSITEMNFE. "}},
        {"ALTER TABLE DADOSITEMNFE DROP COLUMN VICMSEFET; ALTER TABLE DADOSITEMNFE DROP COLUMN PDEVOL;",
         {" ERRO] Erro na base de dados falta a coluna VICMSEFET da tabela DADOSITEMNFE. ",
          " ERRO] Erro na base de dados falta a coluna PDEVOL da tabela DADOSITEMNFE. "},
         {" ERRO] Erro na base de dados falta a coluna VICMSEFET da tabela DADOSITEMNFE. ",
          " ERRO] Erro na base de dados falta a coluna PDEVOL da tabela DADOSITEMNFE. "}},
        {"DROP TABLE DADOSAUTORIZACAOXML;", {" ERRO] Erro na base de dados falta a tabela DADOSAUTORIZACAOXML. "},
         {" ERRO] Erro na base de dados falta a tabela DADOSAUTORIZACAOXML. "}},
        {"DROP TABLE DADOSOBSERVACAO;", {" ERRO] Erro na base de dados falta a tabela DADOSOBSERVACAO. "},
         {" ERRO] Erro na base de dados falta a tabela DADOSOBSERVACAO. "}},
        // Only the last probe missing: false, although the others passed.
        {"ALTER TABLE DADOSNOTANFE DROP COLUMN INFCPL_XML;",
         {" ERRO] Erro na base de dados falta coluna INFCPL_XML da tabela DADOSNOTANFE. "},
         {" ERRO] Erro na base de dados falta a coluna INFCPL_XML da tabela DADOSNOTANFE. "}},
    };
    int n = 0;
    for (const Case& k : cases) {
        const auto file = dir_ / ("probe" + std::to_string(++n) + ".db");
        // The change is appended after both scripts, so it works on a complete schema and removes
        // just what its case names.
        ASSERT_TRUE(test::CreateDatabase(file, AppSqlScript("schema-sqlserver.sql") +
                                                   AppSqlScript("sqlite-catalogue.sql") + k.change));
        // Log, memo and flag are all reset for each case. Old lines would spoil the exact
        // comparisons, and a flag left true would skip the probes and let the damaged database
        // pass.
        std::filesystem::remove(General());
        memo_.Clear();
        SetSchemaChecked(false);
        TSQLConnection c;
        EXPECT_FALSE(Connect(c, 0, "sqlite", file.string())) << k.change;
        EXPECT_FALSE(SchemaChecked()) << k.change;
        EXPECT_FALSE(c.Connected()) << k.change;
        // The whole list is compared, so the case that drops VICMSEFET and PDEVOL needs two lines
        // in that order: the first missing column does not end the checks.
        EXPECT_EQ(Unstamped(test::ReadFile(General())), k.log) << k.change;
        EXPECT_EQ(Unstamped(memo_.Lines.Text()), k.memo) << k.change;
        // The next call probes again and still refuses.
        memo_.Clear();
        EXPECT_FALSE(Connect(c, 0, "sqlite", file.string())) << k.change;
        EXPECT_EQ(memo_.Count(), static_cast<int>(k.memo.size()));
    }
    // A database made without the catalogue script fails the first probe.
    const auto bare = dir_ / "bare.db";
    ASSERT_TRUE(test::CreateDatabase(bare, AppSqlScript("schema-sqlserver.sql")));
    TSQLConnection c;
    memo_.Clear();
    EXPECT_FALSE(Connect(c, 0, "sqlite", bare.string()));
    // A single line is expected here: the other six objects are not reported after the first probe
    // fails.
    ASSERT_EQ(memo_.Count(), 1);
}

TEST_F(ConnectDatabaseTest, ConnectionErrorsGiveTheConnectLine) {
    VREL_REQUIRE_ODBC_SQLITE();  // fixes the driver manager's folder: no SQL Server or Oracle driver there
    // A data source set up by hand, without the driver's no-create switch,
    // over a file that does not exist: the driver would make it empty.
    test::OdbcTestConfig::Instance().AddDataSource("vrel_sem_arquivo", dir_ / "absent-dsn.db", true);
    // Each text in causes must occur somewhere in the one logged line; their order is not checked.
    struct Case {
        int type;
        const char* host;
        std::string database;
        std::vector<std::string> causes;
    } cases[] = {
        {0, "sqlite", (dir_ / "absent.db").string(), {"unable to open database file"}},
        {0, "NoSuchDsn", "erp",
         {"Servidor \"NoSuchDsn\" não é uma fonte de dados ODBC configurada", "vrel_sem_arquivo",
          "nenhum driver ODBC para chegar a ele está instalado",
          "ODBC Driver 18 for SQL Server, ODBC Driver 17 for SQL Server ou FreeTDS"}},
        {1, "", "ORCL_NOWHERE",
         {"DataBase \"ORCL_NOWHERE\" não é uma fonte de dados ODBC configurada", "driver do Oracle"}},
        {0, "vrel_sem_arquivo", "erp",
         {"fonte de dados ODBC \"vrel_sem_arquivo\": o arquivo do banco de dados \"" +
              (dir_ / "absent-dsn.db").string() + "\" não existe."}},
    };
    for (const Case& k : cases) {
        std::filesystem::remove(General());
        memo_.Clear();
        TSQLConnection c;
        EXPECT_FALSE(Connect(c, k.type, k.host, k.database));
        const auto log = Unstamped(test::ReadFile(General()));
        ASSERT_EQ(log.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(log[0].rfind(" ERRO] Erro ao tentar conectar na base de dados. Erro: ", 0), 0u) << log[0];
        for (const std::string& cause : k.causes) EXPECT_NE(log[0].find(cause), std::string::npos) << log[0];
        ASSERT_EQ(memo_.Count(), 1);
        // Both sides are compared without stamps, as the two may be written in different seconds.
        EXPECT_EQ(Unstamped(memo_.Lines.Text()), log);
        EXPECT_FALSE(c.Connected());
    }
    // SQLite by default creates a missing file when it opens it, so a refused connection alone is
    // not enough: no empty file may be left behind either.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.db"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent-dsn.db")) << "the driver made the business database";
}

TEST_F(ConnectDatabaseTest, DataSourceRoadForBothTypes) {
    VREL_REQUIRE_ODBC_SQLITE();
    test::OdbcTestConfig::Instance().AddDataSource("vrel_negocio", db_);
    TSQLConnection c;
    c.OnTrace = connection_.OnTrace;
    // For type 0 the host names the data source, so the database argument can be any text.
    ASSERT_TRUE(Connect(c, 0, "vrel_negocio", "ignored"));
    EXPECT_EQ(c.Params.Values("DSN"), "vrel_negocio");
    EXPECT_EQ(c.Params.Values("UID"), "usuario");
    EXPECT_TRUE(SchemaChecked());
    // Type 1: DataBase names the DSN; the session statement runs first (and SQLite refuses it).
    trace_.clear();
    TSQLConnection o;
    o.OnTrace = connection_.OnTrace;
    // The flag is already true here, yet the session statement still runs: skipping the probes
    // does not skip it, and its failure refuses the connection.
    EXPECT_FALSE(Connect(o, 1, "", "vrel_negocio"));
    ASSERT_FALSE(trace_.empty());
    EXPECT_EQ(trace_[0].sql, "ALTER SESSION SET NLS_NUMERIC_CHARACTERS='.,'");
    EXPECT_FALSE(o.Connected());
}

// The file a data source over the SQLite ODBC driver names is watched as
// the program's own SQLite file is: a restore renamed over it, or its
// removal, is told. Other names stand for no file.
TEST_F(ConnectDatabaseTest, TheFileOfADataSourceOverTheSQLiteDriverIsWatched) {
    VREL_REQUIRE_ODBC_SQLITE();
    const std::filesystem::path file = dir_ / "vigiado.db";
    // The test overwrites, replaces and deletes this file, so it works on a copy and keeps db_ as
    // the source for each restore.
    std::filesystem::copy_file(db_, file);
    test::OdbcTestConfig::Instance().AddDataSource("vrel_vigiado", file);
    EXPECT_EQ(LocalDatabaseFile(0, "vrel_vigiado", "ignorado"), file.string());
    EXPECT_EQ(LocalDatabaseFile(1, "", "vrel_vigiado"), file.string());
    EXPECT_EQ(LocalDatabaseFile(0, "sqlite", file.string()), file.string());
    // Neither name is a configured data source, so the answer is an empty string.
    EXPECT_EQ(LocalDatabaseFile(0, "servidor-sql", "erp"), "");
    EXPECT_EQ(LocalDatabaseFile(1, "", "ORCL"), "");
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        const std::string host = type == 0 ? "vrel_vigiado" : "";
        const std::string name = type == 0 ? "ignorado" : "vrel_vigiado";
        // The first round finds the file in place and the second finds it removed by the first;
        // overwriting covers both.
        std::filesystem::copy_file(db_, file, std::filesystem::copy_options::overwrite_existing);
        // The state is taken while the file is intact, and both later changes are judged against
        // it.
        const TOpenedDatabaseFile opened = OpenedDatabaseFile(type, host, name);
        EXPECT_EQ(DatabaseFileChange(opened), TDatabaseFileChange::None);
        std::filesystem::copy_file(db_, dir_ / "restaurado.db");
        // The new file has the same bytes as the old one, so Replaced cannot come from comparing
        // contents. The rename also frees the name restaurado.db for the next round, where the
        // plain copy would fail if it still existed.
        std::filesystem::rename(dir_ / "restaurado.db", file);
        EXPECT_EQ(DatabaseFileChange(opened), TDatabaseFileChange::Replaced);
        std::filesystem::remove(file);
        EXPECT_EQ(DatabaseFileChange(opened), TDatabaseFileChange::Removed);
        // Before a connection opened, a missing file is the connection's to refuse.
        EXPECT_EQ(RemovedDatabaseFile(type, host, name), "");
    }
}

TEST_F(ConnectDatabaseTest, DisconnectUpdatesTheApplicationRunAboveSeven) {
    Sql("INSERT INTO SESSAOAPLICATIVO (OID) VALUES (7); INSERT INTO SESSAOAPLICATIVO (OID) VALUES (8);");
    for (int id : {7, 8}) {
        TSQLConnection c;
        c.OnTrace = connection_.OnTrace;
        ASSERT_TRUE(Connect(c, 0, "sqlite", db_.string()));
        // Drops what connecting ran, so the count below covers the disconnection alone: none for
        // 7, one for 8.
        trace_.clear();
        EXPECT_TRUE(DisconnectDatabase(c, 0, General(), id));
        EXPECT_FALSE(c.Connected());
        EXPECT_EQ(trace_.size(), id > 7 ? 1u : 0u);
    }
    // trace_ still holds the statement of the last round, so 8 has to come last in the loop.
    EXPECT_EQ(trace_[0].sql, "UPDATE SESSAOAPLICATIVO SET TERMINO =  GETDATE()  WHERE OID = 8");
    EXPECT_EQ(Rows("select OID, TERMINO is not null from SESSAOAPLICATIVO order by OID"), "7|0\n8|1\n");
    TSQLConnection closed;
    // A connection that was never opened still gives true, even with 9, which is above the limit.
    EXPECT_TRUE(DisconnectDatabase(closed, 0, General(), 9));
}

TEST_F(ConnectDatabaseTest, ProbeErrorsAreLoggedWithTheStatement) {
    TSQLConnection c;
    c.DriverKind = dkSQLite;
    c.Params.Add("Database=" + db_.string());
    // Opened directly rather than through ConnectDatabase, so no schema check runs and each probe
    // can be called alone.
    c.Open();
    // Type 1 asks Oracle's catalogue views, which SQLite lacks. The failed query gives false, as a
    // missing object does, and only the log tells the two apart.
    EXPECT_FALSE(DatabaseObjectExists(c, 1, log_, "FVALIDA"));
    EXPECT_FALSE(TableColumnExists(c, 1, log_, "X'Y", "T"));
    const std::string log = Log();
    EXPECT_NE(log.find("Erro ao tentar consultar função no banco de dados. Script:SELECT OBJECT_NAME FROM "
                       "USER_OBJECTS WHERE OBJECT_NAME LIKE 'FVALIDA%' .Erro: no such table: USER_OBJECTS\r\n"),
              std::string::npos)
        << log;
    // The quote in X'Y is doubled to 'X''Y' in the statement, so it stays inside the SQL string.
    EXPECT_NE(log.find("Erro ao tentar consultar coluna da tabela no banco de dados. Script:SELECT 1 FROM "
                       "USER_TAB_COLUMNS WHERE UPPER(table_name) = 'T' and UPPER(column_name) = 'X''Y' .Erro: "),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace vrel
