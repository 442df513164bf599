/*
 * Opens the business database by the road its settings choose, checks its schema and closes it
 * again, writing the end of the application run. ConnectDatabase has ConfigureDatabaseConnection
 * set driver and parameters, opens the connection and runs the catalogue probes until they have
 * passed once; schemaChecked remembers that for the whole process. A second group of functions
 * works out which local file stands behind the same settings: OpenedDatabaseFile notes it, and
 * DatabaseFileChange later compares the note with what the name stands for on disk.
 */
#include "app/DatabaseConnection.h"

#include "app/TerminationRequest.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/db/SQLDrivers.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// Belongs to the process, not to a connection: once true, later calls of ConnectDatabase skip the
// probes until SetSchemaChecked(false).
bool schemaChecked = false;

// The first installed driver that the predicate accepts, in the order of `wanted`
// (or of installation when `wanted` is empty).
std::string FirstInstalled(const std::vector<std::string>& installed, const std::vector<std::string>& wanted) {
    // The outer loop follows `wanted`, so preference beats the order of installation: with FreeTDS
    // listed before "ODBC Driver 17 for SQL Server" among the installed drivers, the latter is
    // still chosen. The name is returned as the installation spells it.
    for (const std::string& w : wanted)
        for (const std::string& name : installed)
            if (SameText(name, w)) return name;
    // Reached when nothing matches, and also when `wanted` is empty, since the outer loop then has
    // no turn. The caller reads the empty text as "no driver".
    return {};
}

bool IsDataSource(const std::string& name) {
    if (name.empty()) return false;
    for (const std::string& dsn : ODBCDataSourceNames())
        if (SameText(dsn, name)) return true;
    return false;
}

// A data source over the SQLite ODBC driver names a file that the driver
// creates, empty, when it is missing; the business database is never made
// here, so the driver is told not to create it and a missing file is refused
// with the same words as on the direct SQLite road.
bool UsesSQLiteDriver(const std::string& dataSource) {
    // Two places are searched because a driver may be registered under a name of its own: its
    // "Driver" entry, the library's path, can still contain "sqlite".
    const std::string driver = ODBCDataSourceDriver(dataSource);
    return ContainsText(driver, "sqlite") || ContainsText(ODBCDriverSetting(driver, "Driver"), "sqlite");
}

void AddDataSource(TSQLConnection& connection, const std::string& dataSource) {
    connection.Params.Add("DSN=" + dataSource);
    // For other drivers the DSN is enough; the file check below makes sense only where the
    // database is a local file.
    if (!UsesSQLiteDriver(dataSource)) return;
    connection.Params.Add("NoCreat=1");
    const std::string file = Trim(ODBCDataSourceSetting(dataSource, "Database"));
    // A data source without a "Database" entry passes this check, as there is no name to look for.
    if (!file.empty() && !FileExists(file))
        throw EDatabaseError("fonte de dados ODBC \"" + dataSource + "\": o arquivo do banco de dados \"" + file +
                             "\" não existe.");
}

// Joins names as a Portuguese sentence does: three names give "a, b ou c", two give "a ou b", one
// stands alone and none gives an empty text.
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " ou " : ", ") + names[i];
    return text;
}

// The name in the settings is neither a data source nor reachable through a
// driver the program knows for the database type.
EDatabaseError NoRoadTo(const std::string& name, const char* setting, const std::string& driversLookedFor) {
    // The exception is built and returned, and the caller throws it. The configured sources are
    // listed so that a misspelt name can be seen in the message; the word "nenhuma" stands in when
    // there are none, where Listed would leave a gap.
    const std::vector<std::string> sources = ODBCDataSourceNames();
    return EDatabaseError(std::string(setting) + " \"" + name +
                          "\" não é uma fonte de dados ODBC configurada (fontes configuradas: " +
                          (sources.empty() ? std::string("nenhuma") : Listed(sources)) +
                          ") e nenhum driver ODBC para chegar a ele está instalado (procurado: " + driversLookedFor +
                          ").");
}

// One thing the schema must have. With a column, `table` is the table that holds it; without one,
// `table` is the beginning of the name of a database object.
struct Probe {
    const char* column;  // nullptr: the function probe
    const char* table;
    // Must begin with " ERRO] ": ConnectDatabase cuts that many characters off to get the reason
    // it hands back.
    const char* logText;
    const char* memoText;
};

// The function comes first because its absence ends the round. A missing table is found by asking
// for one of its columns, as NUMORD is for DADOSOBSERVACAO. Names stay upper-case, since
// TableColumnQuery compares them with upper-cased catalogue names on Oracle.
const Probe kProbes[] = {
    {nullptr, "FVALIDAREGIMEESPECIAL", " ERRO] Erro na base de dados falta a function fValidaRegimeEspecial. ",
     " ERRO] Erro na base de dados falta a function fValidaRegimeEspecial. "},
    {"XNEMP", "DADOSITEMNFE", " ERRO] Erro na base de dados falta a coluna XNEMP da tabela DADOSITEMNFE. ",
     " ERRO] Erro na base de dados falta a coluna XNEMP da tabela DADOSITEMNFE. "},
    {"VICMSEFET", "DADOSITEMNFE", " ERRO] Erro na base de dados falta a coluna VICMSEFET da tabela DADOSITEMNFE. ",
     " ERRO] Erro na base de dados falta a coluna VICMSEFET da tabela DADOSITEMNFE. "},
    {"PDEVOL", "DADOSITEMNFE", " ERRO] Erro na base de dados falta a coluna PDEVOL da tabela DADOSITEMNFE. ",
     " ERRO] Erro na base de dados falta a coluna PDEVOL da tabela DADOSITEMNFE. "},
    {"NUMORD", "DADOSAUTORIZACAOXML", " ERRO] Erro na base de dados falta a tabela DADOSAUTORIZACAOXML. ",
     " ERRO] Erro na base de dados falta a tabela DADOSAUTORIZACAOXML. "},
    {"NUMORD", "DADOSOBSERVACAO", " ERRO] Erro na base de dados falta a tabela DADOSOBSERVACAO. ",
     " ERRO] Erro na base de dados falta a tabela DADOSOBSERVACAO. "},
    {"INFCPL_XML", "DADOSNOTANFE", " ERRO] Erro na base de dados falta coluna INFCPL_XML da tabela DADOSNOTANFE. ",
     " ERRO] Erro na base de dados falta a coluna INFCPL_XML da tabela DADOSNOTANFE. "},
};

void Report(const std::string& generalLog, TMemo& memo, const char* logText, const char* memoText) {
    AppendLogText(generalLog, TimeStamped(logText));
    memo.Add(TimeStamped(memoText));
}

// True when the statement returns at least one row; the caller books errors.
bool ReturnsRow(TSQLConnection& connection, const std::string& statement) {
    TSQLQuery query(connection);
    query.SetSQL(statement);
    query.Open();
    return !query.Eof();
}

}  // namespace

bool SchemaChecked() { return schemaChecked; }
void SetSchemaChecked(bool value) { schemaChecked = value; }

void ConfigureDatabaseConnection(TSQLConnection& connection, int databaseType, const std::string& host,
                                 const std::string& password, const std::string& user,
                                 const std::string& databaseName) {
    // The same connection object is configured again at every reopening; without the clearing, the
    // parameters of the previous attempt would pile up.
    connection.Params.Clear();
    connection.LoginTimeout = 30;
    if (databaseType == 0 && SameText(host, "sqlite")) {
        connection.DriverKind = dkSQLite;
        connection.Params.Add("Database=" + databaseName);
        // Leaves before UID and PWD are added: the SQLite road uses neither.
        return;
    }
    // Any other type ends here with empty parameters and the driver kind the connection already
    // had.
    if (databaseType != 0 && databaseType != 1) return;
    connection.DriverKind = dkODBC;
    // The data source is named by a different setting for each type. With type 0 and a host "ERP"
    // that is a configured source, the parameters become DSN=ERP, UID and PWD; `databaseName` is
    // then not passed on, and the source's own database applies.
    const std::string& dsnName = databaseType == 0 ? host : databaseName;
    if (IsDataSource(dsnName)) {
        AddDataSource(connection, dsnName);
    } else if (databaseType == 0) {
        // In order of preference; FirstInstalled takes the earliest one that is present.
        const std::vector<std::string> wanted = {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server",
                                                 "FreeTDS"};
        const std::string driver = FirstInstalled(ODBCDriverNames(), wanted);
        if (driver.empty()) throw NoRoadTo(host, "Servidor", "driver do SQL Server: " + Listed(wanted));
        connection.Params.Add("DRIVER=" + driver);
        connection.Params.Add("SERVER=" + host);
        connection.Params.Add("DATABASE=" + databaseName);
        // Asks FreeTDS to exchange text with the program as UTF-8. The key is FreeTDS's own, so
        // the other drivers do not get it.
        if (SameText(driver, "FreeTDS")) connection.Params.Add("ClientCharset=UTF-8");
    } else {
        std::string driver;
        // Oracle's driver names vary with the installed client, so the beginning of the name
        // decides, and the first match in the order of ODBCDriverNames is taken.
        for (const std::string& name : ODBCDriverNames())
            if (StartsText("Oracle", name)) { driver = name; break; }
        if (driver.empty())
            throw NoRoadTo(databaseName, "DataBase", "driver do Oracle: um cujo nome comece com \"Oracle\"");
        connection.Params.Add("DRIVER=" + driver);
        connection.Params.Add("DBQ=" + databaseName);
    }
    connection.Params.Add("UID=" + user);
    connection.Params.Add("PWD=" + password);
}

bool ConnectDatabase(TSQLConnection& connection, int databaseType, const std::string& host, int& /*applicationRunId*/,
                     const std::string& generalLog, const std::string& password, const std::string& user,
                     const std::string& databaseName, TMemo& memo, std::string* reason, bool* busy) {
    // Set before anything can return, so the caller's flag is defined on every way out. `reason`,
    // by contrast, is written only on failure.
    if (busy != nullptr) *busy = false;
    try {
        // An open connection is taken as usable as it stands; neither the session set-up nor the
        // probes run again.
        if (connection.Connected()) return true;
        ConfigureDatabaseConnection(connection, databaseType, host, password, user, databaseName);
        connection.Open();
        // Makes the point the decimal sign and the comma the group sign, so that a number such as
        // 12.5 in a statement reads the same under any server locale. The setting lasts only for
        // the Oracle session, hence it follows each opening.
        if (connection.Connected() && databaseType == 1) {
            TSQLQuery session(connection);
            session.SetSQL("ALTER SESSION SET NLS_NUMERIC_CHARACTERS=" + QuotedStr(".,"));
            session.ExecSQL();
        }
        if (schemaChecked) return true;
        bool result = true;
        for (const Probe& probe : kProbes) {
            const bool present = probe.column
                                     ? TableColumnExists(connection, databaseType, generalLog, probe.column, probe.table)
                                     : DatabaseObjectExists(connection, databaseType, generalLog, probe.table);
            if (present) continue;
            Report(generalLog, memo, probe.logText, probe.memoText);
            // Drops the 7 characters of " ERRO] " and the blank at the end, leaving for example
            // "Erro na base de dados falta a tabela DADOSOBSERVACAO." When several probes fail,
            // each gets its log and memo line but the reason keeps the last one.
            if (reason) *reason = Trim(std::string(probe.logText).substr(std::string(" ERRO] ").size()));
            result = false;
            if (!probe.column) break;  // without the function no further probe runs
        }
        if (result) {
            schemaChecked = true;
        } else {
            // Work must not run on an incomplete schema: the next call probes again.
            connection.Close();
        }
        return result;
    } catch (const std::exception& e) {
        const std::string text = std::string(" ERRO] Erro ao tentar conectar na base de dados. Erro: ") + e.what();
        if (reason) *reason = "Erro ao tentar conectar na base de dados. Erro: " + std::string(e.what());
        // Decided from the message text, so the driver's wording must still be in it.
        if (busy != nullptr) *busy = IsDatabaseBusyError(e.what());
        // The failure may have come after the opening, in the session set-up or a probe. Left
        // open, the connection would pass the first test of the next call and count as usable.
        connection.Close();
        try {
            AppendLogText(generalLog, TimeStamped(text));
        } catch (const std::exception&) {
            // The memo line below still tells the operator.
        }
        memo.Add(TimeStamped(text));
        return false;
    }
}

bool DisconnectDatabase(TSQLConnection& connection, int databaseType, const std::string& generalLog,
                        int applicationRunId) {
    // Makes a repeated call harmless: with nothing open there is no session end to write, and the
    // answer is success.
    if (!connection.Connected()) return true;
    bool ended = true;
    try {
        // Ids up to 7 write no session end; the connection is simply closed.
        if (applicationRunId > 7) {
            // Once the program is asked to end, the session's end is written
            // only if the database is free at once: a stop that already
            // waited for a lock another process holds does not wait again.
            if (TerminationRequested()) connection.SetBusyTimeout(0);
            TSQLQuery query(connection);
            query.SetSQL(std::string("UPDATE SESSAOAPLICATIVO SET TERMINO = ") +
                         (databaseType == 1 ? "  SYSDATE " : " GETDATE() ") +
                         " WHERE OID = " + std::to_string(applicationRunId));
            query.ExecSQL();
        }
    } catch (const std::exception& e) {
        AppendLogText(generalLog, LogLine(false, std::string("Erro ao tentar desconectar o banco de dados. Erro: ") +
                                                     e.what()));
        // False says only that the session's end was not written; the connection is closed all the
        // same.
        ended = false;
    }
    // Closed even when the session's end could not be written: a second
    // disconnection (the window's close, then its destruction) must not
    // try, and wait, again.
    connection.Close();
    return ended;
}

// Matches parts of the message because callers have only the text. HYT00 and HYT01 are the ODBC
// states for an expired time-out, ORA-00054 is Oracle's busy resource. Both TBookingScope and
// ConnectDatabase rely on this test, so a marker added here changes how each of them treats the
// error.
bool IsDatabaseBusyError(const std::string& text) {
    for (const char* marker : {"database is locked", "database table is locked", "Lock request time out",
                               "HYT00", "HYT01", "ORA-00054"}) {
        if (ContainsText(text, marker)) return true;
    }
    return false;
}

std::string LocalDatabaseFile(int databaseType, const std::string& host, const std::string& databaseName) {
    std::string file;
    if (databaseType == 0 && SameText(host, "sqlite")) {
        file = Trim(databaseName);
    } else if (databaseType == 0 || databaseType == 1) {
        // The data source the connection goes through, as ConfigureDatabaseConnection
        // picks it: over the SQLite driver, its "Database" names the file.
        const std::string& dataSource = databaseType == 0 ? host : databaseName;
        if (IsDataSource(dataSource) && UsesSQLiteDriver(dataSource))
            file = Trim(ODBCDataSourceSetting(dataSource, "Database"));
    }
    // An in-memory database and a "file:" URI give no plain path that could be looked up on disk,
    // so they count as having no local file.
    if (file.empty() || file == ":memory:" || StartsStr("file:", file)) return {};
    return file;
}

std::string RemovedDatabaseFile(int databaseType, const std::string& host, const std::string& databaseName) {
    // A data source's file missing before the connection opened is the
    // connection's to refuse, with the data source's own reason.
    if (databaseType != 0 || !SameText(host, "sqlite")) return {};
    const std::string file = LocalDatabaseFile(databaseType, host, databaseName);
    // Empty covers two cases the caller need not tell apart: no local file to watch, or the file
    // is in its place.
    return file.empty() || FileExists(file) ? std::string() : file;
}

std::optional<TFileIdentity> LocalDatabaseFileIdentity(int databaseType, const std::string& host,
                                                       const std::string& databaseName) {
    const std::string file = LocalDatabaseFile(databaseType, host, databaseName);
    TFileIdentity identity;
    // Also none when the file exists in the settings but its identity cannot be read.
    if (file.empty() || !GetFileIdentity(file, identity)) return std::nullopt;
    return identity;
}

// To be called when the connection opens: taken later, the note would record a file put in its
// place meanwhile as the opened one, and DatabaseFileChange would see no change.
TOpenedDatabaseFile OpenedDatabaseFile(int databaseType, const std::string& host, const std::string& databaseName) {
    return {LocalDatabaseFile(databaseType, host, databaseName),
            LocalDatabaseFileIdentity(databaseType, host, databaseName)};
}

TDatabaseFileChange DatabaseFileChange(const TOpenedDatabaseFile& opened) {
    if (opened.file.empty()) return TDatabaseFileChange::None;
    TFileIdentity now;
    // Any failure to read the identity counts as removal, not just a missing name.
    if (!GetFileIdentity(opened.file, now)) return TDatabaseFileChange::Removed;
    // If a restore moves another file onto the name, the identities differ and the answer is
    // Replaced. Where no identity could be noted at the opening there is nothing to compare, and
    // an existing file counts as unchanged.
    return opened.identity && now != *opened.identity ? TDatabaseFileChange::Replaced : TDatabaseFileChange::None;
}

std::string DatabaseFileChangeText(const TOpenedDatabaseFile& opened) {
    const TDatabaseFileChange change = DatabaseFileChange(opened);
    if (change == TDatabaseFileChange::None) return {};
    return "O arquivo do banco de dados " + opened.file +
           (change == TDatabaseFileChange::Removed ? " não existe mais" : " foi substituído por outro") +
           "; envio interrompido.";
}

bool DatabaseObjectExists(TSQLConnection& connection, int databaseType, const std::string& logFile,
                          const std::string& namePrefix) {
    // Matches by beginning, so any kind of object whose name starts with the prefix satisfies the
    // probe, a longer name included.
    const std::string pattern = QuotedStr(namePrefix + "%");
    const std::string statement = databaseType == 1
                                      ? "SELECT OBJECT_NAME FROM USER_OBJECTS WHERE OBJECT_NAME LIKE " + pattern
                                      : "SELECT NAME FROM SYSOBJECTS WHERE NAME LIKE " + pattern;
    try {
        return ReturnsRow(connection, statement);
    } catch (const Exception& e) {
        AppendLogText(logFile, "Erro ao tentar consultar função no banco de dados. Script:" + statement + "\r\n" +
                                   ".Erro: " + e.what());
        // A failed query counts as "not there": ConnectDatabase then reports the object as
        // missing, and the real cause stands only in the log line above.
        return false;
    }
}

// On Oracle only the catalogue's side is upper-cased, so lower-case arguments would never match.
// The other branch accepts user tables alone (xtype 'U'), leaving out a view with the same column.
// That branch also serves the SQLite road, where SYSOBJECTS and SYSCOLUMNS must therefore be
// available to queries.
std::string TableColumnQuery(int databaseType, const std::string& column, const std::string& table) {
    return databaseType == 1
               ? "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = " + QuotedStr(table) +
                     " and UPPER(column_name) = " + QuotedStr(column)
               : "SELECT 1 FROM SYSCOLUMNS WHERE name = " + QuotedStr(column) +
                     " and syscolumns.id IN (SELECT ID FROM SYSOBJECTS WHERE xtype='U' AND name=" +
                     QuotedStr(table) + ")";
}

bool TableColumnExists(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& column, const std::string& table) {
    const std::string statement = TableColumnQuery(databaseType, column, table);
    try {
        return ReturnsRow(connection, statement);
    } catch (const Exception& e) {
        AppendLogText(logFile, "Erro ao tentar consultar coluna da tabela no banco de dados. Script:" + statement +
                                   "\r\n" + ".Erro: " + e.what());
        return false;
    }
}

}  // namespace vrel
