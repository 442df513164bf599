// The connection to the business database: choosing and opening the driver,
// the Oracle session set-up, the schema checks run once per program run,
// closing with the application-run update, and the two catalogue probes.
//
// Which driver opens (no settings key of its own):
//   type 0, server "sqlite" (any case): the SQLite file named by DataBase;
//   type 0, server naming a configured ODBC data source: that DSN;
//   type 0, any other server: the first installed of "ODBC Driver 18 for SQL
//           Server", "ODBC Driver 17 for SQL Server", "FreeTDS";
//   type 1: the DSN named by DataBase, else the first installed driver whose
//           name begins "Oracle", with DBQ = DataBase.
#pragma once

#include <optional>
#include <string>

#include "app/LogFiles.h"
#include "platform/FileSystem.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

// The schema-checked flag of the run: set once every probe has passed.
bool SchemaChecked();
void SetSchemaChecked(bool value);

// Sets the connection's driver and parameters for the database type.
// Raises EDatabaseError when the name is neither a configured data source
// nor reachable through an installed driver, and when a data source over the
// SQLite driver names a file that does not exist (the driver would create it).
void ConfigureDatabaseConnection(TSQLConnection& connection, int databaseType, const std::string& host,
                                 const std::string& password, const std::string& user,
                                 const std::string& databaseName);

// True when the connection is usable. Opens it when closed and, until the
// schema has been checked once, runs the seven probes; a failed probe writes
// its line to the general log and the memo, and the connection is closed
// again so that the next call probes anew. When it fails and `reason` is
// given, the reason (the line's text without its stamp) is stored there;
// `busy` (when given) tells a failure because another process held the
// database's lock.
bool ConnectDatabase(TSQLConnection& connection, int databaseType, const std::string& host, int& applicationRunId,
                     const std::string& generalLog, const std::string& password, const std::string& user,
                     const std::string& databaseName, TMemo& memo, std::string* reason = nullptr,
                     bool* busy = nullptr);
bool DisconnectDatabase(TSQLConnection& connection, int databaseType, const std::string& generalLog,
                        int applicationRunId);
// Whether a database error says another process holds a lock the statement
// waited for in vain (SQLite "database is locked", a lock or query time-out
// of a server): the database works, it is busy.
bool IsDatabaseBusyError(const std::string& text);
// The file of a local SQLite database, opened by the program itself or
// through an ODBC data source over the SQLite driver (the file its
// "Database" names); empty for any other database.
std::string LocalDatabaseFile(int databaseType, const std::string& host, const std::string& databaseName);
// The file of the SQLite database the program opens itself that is gone
// from its folder (removed or renamed while the program runs); empty for
// any other database (a data source's removed file is told by
// DatabaseFileChange once its connection opened), or when the file is there.
std::string RemovedDatabaseFile(int databaseType, const std::string& host, const std::string& databaseName);
// Which file a local SQLite database's name stands for now (noted when the
// connection opens); none for any other database.
std::optional<TFileIdentity> LocalDatabaseFileIdentity(int databaseType, const std::string& host,
                                                       const std::string& databaseName);

// The local SQLite database file a connection opened, and which file its
// name stood for then; an empty name for any other database.
struct TOpenedDatabaseFile {
    std::string file;
    std::optional<TFileIdentity> identity;
};
TOpenedDatabaseFile OpenedDatabaseFile(int databaseType, const std::string& host, const std::string& databaseName);
// What became of the opened file's name since: nothing (or no local file),
// gone (removed or renamed), or standing for another file (a restore). A
// stat of the name, cheap enough to ask before every send and booking.
enum class TDatabaseFileChange { None, Removed, Replaced };
TDatabaseFileChange DatabaseFileChange(const TOpenedDatabaseFile& opened);
// The line a workflow's pass ends with when the name no longer stands for
// the opened file: "O arquivo do banco de dados <file> não existe mais;
// envio interrompido." (or "… foi substituído por outro; …"); empty while
// it does.
std::string DatabaseFileChangeText(const TOpenedDatabaseFile& opened);

bool DatabaseObjectExists(TSQLConnection& connection, int databaseType, const std::string& logFile,
                          const std::string& namePrefix);
// The catalogue query that returns a row when the table has the column
// (names upper-case).
std::string TableColumnQuery(int databaseType, const std::string& column, const std::string& table);
bool TableColumnExists(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& column, const std::string& table);

}  // namespace vrel
