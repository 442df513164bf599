// Helpers for tests that run against real SQLite: files made and read by
// Python's sqlite3 module (an independent reader), and one ODBC set-up per
// test process (the driver manager reads ODBCSYSINI only once) in which
// each test registers the data sources it needs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "TestSupport.h"

namespace vrel::test {

// Runs a Python snippet with the database file as sys.argv[1] and the extra
// text as sys.argv[2]; its standard output.
inline CommandResult RunPythonOnDatabase(const std::filesystem::path& file, const std::string& code,
                                         const std::string& argument = {}) {
    return RunCommand("/usr/bin/python3 -c " + ShellQuote(code) + " " + ShellQuote(file.string()) + " " +
                      ShellQuote(argument) + " 2>&1");
}

// Creates (or extends) an SQLite file with a script.
inline bool CreateDatabase(const std::filesystem::path& file, const std::string& script) {
    return RunPythonOnDatabase(file,
                               "import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\nc.executescript(sys.argv[2])\n"
                               "c.commit()\n",
                               script)
               .exitCode == 0;
}

// Rows of a query as Python prints them: values as repr(), joined by "|", one line per row.
inline std::string PythonQuery(const std::filesystem::path& file, const std::string& sql) {
    return RunPythonOnDatabase(file,
                               "import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\nfor r in c.execute(sys.argv[2]):\n"
                               "  print('|'.join(repr(x) for x in r))\n",
                               sql)
        .output;
}

inline std::string FindSQLiteOdbcDriver() {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                            "/usr/lib64"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / "libsqlite3odbc.so";
        if (std::filesystem::exists(p)) return p.string();
    }
    return {};
}

// The test folder of the ODBC driver manager: a driver "VrelSQLite3" over
// the SQLite ODBC driver and the data sources registered so far.
class OdbcTestConfig {
public:
    static OdbcTestConfig& Instance() {
        static OdbcTestConfig config;
        return config;
    }
    bool Available() const { return !driver_.empty(); }
    // Adds a data source over an SQLite file. By default the driver is told
    // not to create a missing file; `driverMayCreate` leaves that out, as a
    // data source set up by hand often does. A name stands for one file for
    // the life of the process: once connected to, a data source's definition
    // is not read again, so a name pointed at another file later (the next
    // test's) still opened the first one. Repointing a name raises; each
    // test names its own data source.
    void AddDataSource(const std::string& name, const std::filesystem::path& database, bool driverMayCreate = false) {
        const auto known = sources_.find(name);
        if (known != sources_.end() && known->second.first != database.string())
            throw std::logic_error("data source " + name + " already names " + known->second.first +
                                   "; a test needs a name of its own");
        sources_[name] = {database.string(), driverMayCreate};
        std::string ini;
        for (const auto& [dsn, source] : sources_)
            ini += "[" + dsn + "]\nDriver=VrelSQLite3\nDatabase=" + source.first + "\nTimeout=5000\n" +
                   (source.second ? "" : "NoCreat=1\n") + "SyncPragma=NORMAL\n\n";
        WriteFile(dir_.path() / "odbc.ini", ini);
    }
    const std::filesystem::path& Folder() const { return dir_.path(); }

private:
    OdbcTestConfig() : driver_(FindSQLiteOdbcDriver()) {
        WriteFile(dir_.path() / "odbcinst.ini", driver_.empty() ? "" : "[VrelSQLite3]\nDriver=" + driver_ + "\n");
        WriteFile(dir_.path() / "odbc.ini", "");
        ::setenv("ODBCSYSINI", dir_.path().c_str(), 1);
    }
    TempDir dir_;
    std::string driver_;
    std::map<std::string, std::pair<std::string, bool>> sources_;
};

#define VREL_REQUIRE_ODBC_SQLITE()                                                             \
    do {                                                                                       \
        if (!::vrel::test::OdbcTestConfig::Instance().Available())                             \
            GTEST_SKIP() << "skipped: the SQLite ODBC driver (libsqliteodbc) is not installed"; \
    } while (0)

}  // namespace vrel::test
