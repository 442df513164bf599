/*
 * Opens a SQLite or ODBC driver from the connection's parameters and keeps track of the queries
 * that use it. Queries attach themselves by raw pointer, so closing the connection closes them
 * before the driver goes, and destroying it also clears their back pointers. The connection also
 * holds state shared by its statements: a tally of writes, and a remembered busy error that stops
 * further non-select statements while a busy group is alive. Transactions are scoped objects that
 * roll back unless committed.
 */
#include "platform/db/SQLConnection.h"

#include <algorithm>
#include <utility>

#include "platform/Text.h"
#include "platform/db/SQLDrivers.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// One ODBC attribute: values that would end or open an attribute are braced.
std::string OdbcAttribute(const std::string& name, const std::string& value) {
    // Outer spaces are braced too, as they could otherwise be trimmed. Inside braces a closing
    // brace is doubled: a}b becomes {a}}b}, and a;b becomes {a;b}.
    const bool brace = value.find_first_of(";{}") != std::string::npos ||
                       (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!brace) return name + "=" + value;
    return name + "={" + ReplaceAll(value, "}", "}}") + "}";
}

}  // namespace

TSQLConnection::TSQLConnection() = default;

TSQLConnection::~TSQLConnection() {
    Close();
    // Queries that outlive the connection must not reach back into it.
    for (TSQLQuery* q : queries_) q->connection_ = nullptr;
}

void TSQLConnection::Open() {
    if (driver_) return;
    switch (DriverKind) {
        case dkSQLite: {
            const std::string file = Params.Values("Database");
            if (file.empty()) throw EDatabaseError("No database file given");
            driver_ = OpenSQLiteDriver(file);
            break;
        }
        case dkODBC: {
            RegisterSQLiteShims();  // an SQLite data source gets the same functions
            std::string text;
            for (int i = 0; i < Params.Count(); ++i) {
                const std::string name = Params.Names(i);
                if (name.empty()) continue;
                if (!text.empty()) text += ';';
                // Parameters DSN=Main and PWD=a;b give DSN=Main;PWD={a;b}.
                text += OdbcAttribute(name, Params.ValueFromIndex(i));
            }
            driver_ = OpenODBCDriver(text, LoginTimeout);
            break;
        }
        default:
            throw EDatabaseError("No database driver selected");
    }
}

void TSQLConnection::Close() {
    if (!driver_) return;
    // Queries are closed while the driver still exists, since statement handles depend on the
    // connection handle that reset() gives up. They stay attached for a later Open.
    for (TSQLQuery* q : queries_) q->Close();
    driver_.reset();
}

void TSQLConnection::SetBusyTimeout(int milliseconds) {
    if (driver_) driver_->SetBusyTimeout(milliseconds);
}

TSQLDriverConnection& TSQLConnection::Driver() {
    if (!driver_) throw EDatabaseError("Database connection is closed");
    return *driver_;
}

void TSQLConnection::Attach(TSQLQuery* query) { queries_.push_back(query); }

void TSQLConnection::Detach(TSQLQuery* query) {
    queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

void TSQLConnection::CheckStatementMayStart(const TSQLQuery* starting) const {
    // After a busy error, statements not starting with "select" fail at once with that same error,
    // without reaching the database.
    if (!busyError_.empty() && !StartsText("select", TrimLeft(starting->SQL()))) throw EDatabaseError(busyError_);
    if (!SingleActiveStatement) return;
    for (const TSQLQuery* q : queries_) {
        // Another query blocks only while it has unread rows; one read to its end does not.
        if (q != starting && q->Active() && !q->Eof())
            throw EDatabaseError("Connection is busy with results for another hstmt");
    }
}

void TSQLConnection::NoteStatementError(const std::string& error) {
    // Only the first error that the group's test accepts is kept; outside a busy group there is no
    // test and nothing is remembered.
    if (busyTest_ != nullptr && busyError_.empty() && busyTest_(error)) busyError_ = error;
}

void TSQLConnection::NoteWrite(std::int64_t rowsAffected) {
    // An unknown count of -1 is booked as a write; only an exact 0 is not. The counter, unlike a
    // flag, lets TSQLWritesBookNothing scopes nest.
    if (rowsAffected != 0 && writesBookingNothing_ == 0) ++writes_.taken;
}

void TSQLConnection::NoteWriteFailed(const std::string& error) {
    ++writes_.failed;
    writes_.lastError = error;
}

TSQLConnection::TWriteTally TSQLConnection::TakeWriteTally() { return std::exchange(writes_, TWriteTally{}); }

TSQLWritesBookNothing::TSQLWritesBookNothing(TSQLConnection& connection) : connection_(connection) {
    ++connection_.writesBookingNothing_;
}

TSQLWritesBookNothing::~TSQLWritesBookNothing() { --connection_.writesBookingNothing_; }

TSQLBusyGroup::TSQLBusyGroup(TSQLConnection& connection, bool (*isBusy)(const std::string&))
    : connection_(connection), outermost_(connection.busyTest_ == nullptr) {
    if (outermost_) connection_.busyTest_ = isBusy;
}

TSQLBusyGroup::~TSQLBusyGroup() {
    if (!outermost_) return;
    connection_.busyTest_ = nullptr;
    connection_.busyError_.clear();
}

void TSQLConnection::Trace(const std::string& sql, const std::vector<TSQLTraceBinding>& bindings) const {
    if (OnTrace) OnTrace(sql, bindings);
}

void TSQLConnection::StartTransaction() { Driver().StartTransaction(); }

void TSQLConnection::Commit() { Driver().Commit(); }

void TSQLConnection::Rollback() { Driver().Rollback(); }

TSQLTransaction::TSQLTransaction(TSQLConnection& connection) : connection_(connection) {
    connection_.StartTransaction();
}

TSQLTransaction::~TSQLTransaction() {
    // Errors are swallowed below because an exception leaving a destructor would end the program.
    if (!open_ || !connection_.Connected()) return;
    try {
        connection_.Rollback();
    } catch (...) {
        // The connection's own error; the statements were not kept either way.
    }
}

void TSQLTransaction::Commit() {
    // Cleared before the attempt, so the destructor does not roll back a second time if the commit
    // throws.
    open_ = false;
    try {
        connection_.Commit();
    } catch (...) {
        // A commit refused (a busy database) leaves nothing half kept.
        try {
            connection_.Rollback();
        } catch (...) {
        }
        // Rethrows the commit's error; one from the rollback has been dropped by the inner
        // handler.
        throw;
    }
}

}  // namespace vrel
