// A database connection: which driver opens it, its name=value parameters,
// opening and closing, and a trace hook that sees every statement with the
// values bound to it.
//
// Drivers and their parameters:
//   dkSQLite  Database=<file>  (opened read-write; a missing file is an error)
//   dkODBC    every parameter is passed on as one ODBC connection-string
//             attribute in list order ("DSN=...", "DRIVER=...", "UID=..."),
//             values holding ";" or braces are braced.
// LoginTimeout (seconds) bounds the ODBC connect; KeepConnection and
// LoginPrompt are kept for callers and have no effect.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/StringList.h"
#include "platform/db/SQLValue.h"

namespace vrel {

class TSQLQuery;
class TSQLBusyGroup;
class TSQLWritesBookNothing;

enum TSQLDriverKind : std::uint8_t { dkNone, dkSQLite, dkODBC };

// One bound value as the trace shows it: the parameter name and its text.
struct TSQLTraceBinding {
    std::string Name;
    std::string Value;
};
using TSQLTraceEvent = std::function<void(const std::string& sql, const std::vector<TSQLTraceBinding>& bindings)>;

class TSQLConnection {
public:
    TSQLConnection();
    ~TSQLConnection();
    TSQLConnection(const TSQLConnection&) = delete;
    TSQLConnection& operator=(const TSQLConnection&) = delete;

    TSQLDriverKind DriverKind = dkNone;
    TStringList Params;
    int LoginTimeout = 30;
    bool KeepConnection = false;
    bool LoginPrompt = false;
    // Called before each statement runs, with its text as the caller wrote it.
    TSQLTraceEvent OnTrace;
    // One statement at a time, as SQL Server through ODBC without multiple
    // active result sets works: while a query of this connection has rows
    // not yet read to their end, any other statement raises EDatabaseError
    // ("Connection is busy with results for another hstmt"). Off by default;
    // the tests turn it on to hold the program to that rule on SQLite.
    bool SingleActiveStatement = false;

    // Opens with the current driver and parameters; raises EDatabaseError
    // with the driver's message. Opening an open connection does nothing.
    void Open();
    // Closes every open query first. Closing a closed connection does nothing.
    void Close();
    bool Connected() const { return driver_ != nullptr; }
    // How long each statement of the open connection waits for a lock
    // another connection holds (SQLite; 5 s from the opening); nothing
    // when closed or for a driver without such a setting.
    void SetBusyTimeout(int milliseconds);
    void SetConnected(bool value) { value ? Open() : Close(); }
    // The statements that follow StartTransaction are kept together by
    // Commit or dropped together by Rollback (TSQLTransaction holds one);
    // raise EDatabaseError when the database refuses.
    void StartTransaction();
    void Commit();
    void Rollback();

    // Used by TSQLQuery: the open driver (raises when closed) and the list of
    // queries that Close must close.
    TSQLDriverConnection& Driver();
    void Attach(TSQLQuery* query);
    void Detach(TSQLQuery* query);
    void Trace(const std::string& sql, const std::vector<TSQLTraceBinding>& bindings) const;
    // Raises the busy error when SingleActiveStatement is on and a query
    // other than `starting` still has rows to read, and, for a statement
    // that writes, the error of a busy group's failed statement once the
    // group met a busy database.
    void CheckStatementMayStart(const TSQLQuery* starting) const;
    // A statement failed with this error (the busy group keeps it when it
    // says the database was busy).
    void NoteStatementError(const std::string& error);

    // What the writes (ExecSQL) did since the tally was last taken: a
    // database that takes none of them (its file replaced under an ODBC
    // driver, a read-only database) is told from one that refused a row. A
    // write that changed no row, and one a key or constraint refused
    // (EDatabaseRowRefused: a claim another installation holds), are in
    // neither count: they show nothing.
    struct TWriteTally {
        int taken = 0;   // writes that changed rows (or could not say how many)
        int failed = 0;
        std::string lastError;  // the last failure's text
    };
    void NoteWrite(std::int64_t rowsAffected);
    void NoteWriteFailed(const std::string& error);
    // The tally so far; the next one starts from nothing.
    TWriteTally TakeWriteTally();

private:
    friend class TSQLBusyGroup;
    friend class TSQLWritesBookNothing;
    // TSQLWritesBookNothing scopes open now.
    int writesBookingNothing_ = 0;
    std::unique_ptr<TSQLDriverConnection> driver_;
    std::vector<TSQLQuery*> queries_;
    // The open busy group's test and the busy error it met ("" none yet).
    bool (*busyTest_)(const std::string&) = nullptr;
    std::string busyError_;
    TWriteTally writes_;
};

// Statements that belong together (one booking: its rows and a status)
// wait for a busy database once: after one of them failed with an error
// `isBusy` accepts (the driver's bounded wait is over), the group's later
// writes raise that error at once instead of each waiting again. Reads
// ("select ...") still run: another process's write lock does not hold
// them up, and a read refused would be taken for a missing value. A
// group opened inside another joins it.
class TSQLBusyGroup {
public:
    TSQLBusyGroup(TSQLConnection& connection, bool (*isBusy)(const std::string&));
    ~TSQLBusyGroup();
    TSQLBusyGroup(const TSQLBusyGroup&) = delete;
    TSQLBusyGroup& operator=(const TSQLBusyGroup&) = delete;

private:
    TSQLConnection& connection_;
    bool outermost_;
};

// While one lives, the connection's writes that are taken are left out of
// its tally (TakeWriteTally): they keep the caller's own records (a claim's
// row) and book nothing, so they must not make a database that refuses
// every booking look as if it took writes. One refused still counts: a
// database that refuses those refuses everything.
class TSQLWritesBookNothing {
public:
    explicit TSQLWritesBookNothing(TSQLConnection& connection);
    ~TSQLWritesBookNothing();
    TSQLWritesBookNothing(const TSQLWritesBookNothing&) = delete;
    TSQLWritesBookNothing& operator=(const TSQLWritesBookNothing&) = delete;

private:
    TSQLConnection& connection_;
};

// A transaction for its scope: Commit keeps its statements; left
// without a commit (an exception, an early return) it is rolled back.
class TSQLTransaction {
public:
    explicit TSQLTransaction(TSQLConnection& connection);
    ~TSQLTransaction();
    TSQLTransaction(const TSQLTransaction&) = delete;
    TSQLTransaction& operator=(const TSQLTransaction&) = delete;
    void Commit();

private:
    TSQLConnection& connection_;
    bool open_ = true;
};

}  // namespace vrel
