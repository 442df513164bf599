// The SQLite back-end of the query layer.
#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "platform/DateTime.h"
#include "platform/db/SQLDrivers.h"

namespace vrel {

namespace {

// getdate(): the local time as ISO text, the form date-times travel in here.
void GetDateFunction(sqlite3_context* context, int, sqlite3_value**) {
    // The text is local to this call, so SQLITE_TRANSIENT makes SQLite take its own copy before
    // the string is destroyed.
    const std::string text = SQLDateTimeText(Now());
    sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// FVALIDAREGIMEESPECIAL(...): the business system's check; here it always answers 0.
void ValidaRegimeEspecialFunction(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 0); }

// Has the signature SQLite expects of an extension entry point. SQLite calls it for a connection
// while that connection is being opened, so the functions exist before the first statement is
// prepared.
int RegisterShims(sqlite3* db, const char**, const sqlite3_api_routines*) {
    const int flags = SQLITE_UTF8;
    sqlite3_create_function(db, "getdate", 0, flags, nullptr, GetDateFunction, nullptr, nullptr);
    // An argument count of -1 lets SQL call the function with any number of arguments.
    sqlite3_create_function(db, "FVALIDAREGIMEESPECIAL", -1, flags, nullptr, ValidaRegimeEspecialFunction, nullptr,
                            nullptr);
    return SQLITE_OK;
}

// Without a handle there is no connection to ask, so the text comes from the result code alone.
// With a handle the message is the one of its latest failed call, so this must run before another
// call on the same connection.
std::string ErrorText(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return msg ? msg : sqlite3_errstr(rc);
}

// Owns the prepared statement and borrows the connection handle. Execute binds the values and
// takes the first step. Fetch then moves row by row, and Column reads the current row lazily into
// row_.
class SQLiteStatement final : public TSQLDriverStatement {
public:
    SQLiteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {
        // Zero for a statement that returns no columns, such as an INSERT, which leaves the three
        // vectors empty.
        const int n = sqlite3_column_count(stmt_);
        names_.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(stmt_, i);
            names_.emplace_back(name ? name : "");
        }
        row_.resize(static_cast<std::size_t>(n));
        loaded_.assign(static_cast<std::size_t>(n), false);
    }
    ~SQLiteStatement() override { sqlite3_finalize(stmt_); }

    void Execute(const std::vector<const TSQLValue*>& values) override {
        if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt_))
            throw EDatabaseError("Parameter count mismatch");
        // SQLite numbers parameters from 1, the vector from 0.
        for (std::size_t i = 0; i < values.size(); ++i) Bind(static_cast<int>(i) + 1, *values[i]);
        // The first step runs the statement; a row it yields is kept for Fetch.
        Step();
        // Execute already stands on the first row, so the next Fetch must report it without
        // stepping, or that row would be lost.
        pendingFirst_ = hasRow_;
        // -1 stands for "no count" while the statement is still yielding rows.
        changes_ = hasRow_ ? -1 : sqlite3_changes64(db_);
    }

    bool Fetch() override {
        if (pendingFirst_) {
            pendingFirst_ = false;
            return true;
        }
        // Stepping a finished statement would make SQLite reset it and run it again, so the end of
        // the rows has to be remembered here.
        if (!hasRow_) return false;
        Step();
        return hasRow_;
    }

    int ColumnCount() const override { return static_cast<int>(names_.size()); }
    const std::string& ColumnName(int index) const override { return names_.at(static_cast<std::size_t>(index)); }

    // Converts a column on its first request and keeps it until the next step. The returned
    // reference points into row_, so a later row overwrites the value behind it.
    const TSQLValue& Column(int index) override {
        const auto i = static_cast<std::size_t>(index);
        // at() checks the range. row_ has the same size, so the unchecked access after it is
        // within bounds.
        if (loaded_.at(i)) return row_[i];
        TSQLValue& v = row_[i];
        v.Text.clear();
        switch (sqlite3_column_type(stmt_, index)) {
            case SQLITE_INTEGER: v.Kind = svInteger; v.Integer = sqlite3_column_int64(stmt_, index); break;
            case SQLITE_FLOAT: v.Kind = svFloat; v.Float = sqlite3_column_double(stmt_, index); break;
            case SQLITE_TEXT: {
                v.Kind = svText;
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
                // The length is asked for after the text, since fetching the text may convert the
                // value. Using the byte count keeps embedded zero bytes.
                v.Text.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
                break;
            }
            case SQLITE_BLOB: {
                v.Kind = svBlob;
                const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
                // SQLite returns a null pointer for an empty blob, and assign then gets an empty
                // string with length 0.
                v.Text.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
                break;
            }
            default: v.Kind = svNull; break;
        }
        loaded_[i] = true;
        return v;
    }

    std::int64_t RowsAffected() const override { return changes_; }

private:
    void Bind(int position, const TSQLValue& v) {
        int rc = SQLITE_OK;
        switch (v.Kind) {
            case svNull: rc = sqlite3_bind_null(stmt_, position); break;
            case svInteger: rc = sqlite3_bind_int64(stmt_, position, v.Integer); break;
            case svFloat: rc = sqlite3_bind_double(stmt_, position, v.Float); break;
            case svDateTime: {
                // A date-time is held as a number in Float and bound as text, in the same form
                // getdate() returns, so the two compare as strings.
                const std::string text = SQLDateTimeText(v.Float);
                rc = sqlite3_bind_text64(stmt_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            // Copied: a parameter may change while rows are still being read.
            case svText:
                rc = sqlite3_bind_text64(stmt_, position, v.Text.data(), v.Text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case svBlob: rc = sqlite3_bind_blob64(stmt_, position, v.Text.data(), v.Text.size(), SQLITE_TRANSIENT); break;
        }
        if (rc != SQLITE_OK) throw EDatabaseError(ErrorText(db_, rc));
    }

    void Step() {
        // Marks the cached columns stale before stepping, so that even a failed step leaves no
        // value of the previous row readable.
        std::fill(loaded_.begin(), loaded_.end(), false);
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            hasRow_ = true;
        } else if (rc == SQLITE_DONE) {
            hasRow_ = false;
        } else {
            hasRow_ = false;
            // A key or column constraint decided on the row; a trigger's
            // RAISE is a rule of the database refusing writes, as a
            // read-only database does, and stays an ordinary failure.
            if ((rc & 0xff) == SQLITE_CONSTRAINT && sqlite3_extended_errcode(db_) != SQLITE_CONSTRAINT_TRIGGER)
                throw EDatabaseRowRefused(ErrorText(db_, rc));
            throw EDatabaseError(ErrorText(db_, rc));
        }
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    std::vector<std::string> names_;
    std::vector<TSQLValue> row_;
    // One flag per column: true while row_ holds that column's value for the current row.
    std::vector<bool> loaded_;
    bool hasRow_ = false;
    bool pendingFirst_ = false;
    std::int64_t changes_ = -1;
};

class SQLiteConnection final : public TSQLDriverConnection {
public:
    explicit SQLiteConnection(const std::string& fileName) {
        // Must come before the open, because SQLite runs registered extensions only for
        // connections opened afterwards.
        RegisterSQLiteShims();
        // Without SQLITE_OPEN_CREATE a missing file is an error and no empty database appears.
        // NOMUTEX means two threads must not use this connection at the same time.
        const int rc = sqlite3_open_v2(fileName.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // The message is built before closing because its text belongs to the handle. SQLite
            // usually hands out a handle even when opening fails, so it still has to be closed.
            std::string message = ErrorText(db_, rc) + ": " + fileName;
            sqlite3_close_v2(db_);
            throw EDatabaseError(message);
        }
        // Calls return primary codes only. Step asks for the extended code separately to tell a
        // trigger from other constraints.
        sqlite3_extended_result_codes(db_, 0);
        sqlite3_busy_timeout(db_, 5000);
        // The destructor does not run when a constructor throws, so the handle is closed here.
        try {
            Run("PRAGMA journal_mode=WAL");
            Run("PRAGMA synchronous=NORMAL");
        } catch (...) {
            sqlite3_close_v2(db_);
            throw;
        }
    }
    // With statements still open, sqlite3_close_v2 puts off the real closing until the last one is
    // finalized.
    ~SQLiteConnection() override { sqlite3_close_v2(db_); }

    void SetBusyTimeout(int milliseconds) override { sqlite3_busy_timeout(db_, milliseconds); }

    // IMMEDIATE: the write lock is taken at the start, so a busy database
    // refuses the transaction before any of its statements ran.
    void StartTransaction() override { Run("BEGIN IMMEDIATE"); }
    void Commit() override { Run("COMMIT"); }
    void Rollback() override {
        // Some errors make SQLite roll back by itself. It is then in autocommit mode again, where
        // a ROLLBACK would fail.
        if (!sqlite3_get_autocommit(db_)) Run("ROLLBACK");
    }

    std::unique_ptr<TSQLDriverStatement> Prepare(const std::string& sql) override {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
        if (rc != SQLITE_OK) throw EDatabaseError(ErrorText(db_, rc));
        // Empty text or text with only comments prepares without error but yields no statement.
        if (!stmt) throw EDatabaseError("No SQL statement to execute");
        return std::make_unique<SQLiteStatement>(db_, stmt);
    }

private:
    void Run(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "SQLite error";
            // SQLite allocated the text. It is copied into message first and must be released with
            // sqlite3_free.
            sqlite3_free(error);
            throw EDatabaseError(message);
        }
    }
    sqlite3* db_ = nullptr;
};

}  // namespace

void RegisterSQLiteShims() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The API takes a plain function pointer without parameters, though SQLite calls it with
        // the three that RegisterShims declares.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RegisterShims));
    });
}

std::unique_ptr<TSQLDriverConnection> OpenSQLiteDriver(const std::string& fileName) {
    return std::make_unique<SQLiteConnection>(fileName);
}

}  // namespace vrel
