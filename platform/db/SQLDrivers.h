// The two database back-ends of the query layer and the ODBC catalogue
// queries the connection set-up needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/SQLValue.h"

namespace vrel {

// Opens an SQLite file read-write (never creating it) in WAL mode with
// synchronous NORMAL and a 5 s busy time-out. Every SQLite connection of the
// process, this one and those an ODBC driver opens over the same library,
// has the functions getdate() (local time as "yyyy-mm-dd hh:nn:ss.zzz") and
// FVALIDAREGIMEESPECIAL(...) (always 0).
std::unique_ptr<TSQLDriverConnection> OpenSQLiteDriver(const std::string& fileName);
// Registers those two functions for every SQLite connection opened later in
// this process; safe to call more than once.
void RegisterSQLiteShims();

// Connects through the ODBC driver manager with the connection string,
// autocommit on, read-committed isolation where the driver offers it and the
// login time-out in seconds.
std::unique_ptr<TSQLDriverConnection> OpenODBCDriver(const std::string& connectionString, int loginTimeoutSeconds);
// Names of the installed ODBC drivers and of the configured data sources.
std::vector<std::string> ODBCDriverNames();
std::vector<std::string> ODBCDataSourceNames();
// The driver a configured data source uses (empty when there is no such
// source), and one setting of a data source (odbc.ini, the user's and the
// system's) or of an installed driver (odbcinst.ini); empty when not set.
std::string ODBCDataSourceDriver(const std::string& dataSource);
std::string ODBCDataSourceSetting(const std::string& dataSource, const std::string& key);
std::string ODBCDriverSetting(const std::string& driver, const std::string& key);

}  // namespace vrel
