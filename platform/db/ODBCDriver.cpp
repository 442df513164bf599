// The ODBC back-end of the query layer (unixODBC driver manager).
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "platform/db/SQLDrivers.h"

namespace vrel {

namespace {

// Every diagnostic record of the handle: "<text> (SQLSTATE <state>)", joined
// by "; ". `rowRefused` tells whether a record says a constraint refused
// the row: SQLSTATE class 23 (integrity constraint violation), or, from the
// SQLite ODBC driver, which reports a general error, SQLite's own
// constraint code (19) with its text.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, bool* rowRefused = nullptr) {
    std::string out;
    // Records are numbered from 1 and the call stops succeeding after the last one; the cap of 20
    // bounds the message. A text longer than the buffer is cut to 1023 bytes and still counts as
    // success.
    for (SQLSMALLINT rec = 1; rec <= 20; ++rec) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {0};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, rec, state, &native, text, sizeof text, &length);
        if (!SQL_SUCCEEDED(rc)) break;
        const std::string_view stateText(reinterpret_cast<const char*>(state));
        const std::string_view message(reinterpret_cast<const char*>(text));
        // The flag is only ever raised here, so the caller has to start it at false, and one
        // matching record among several is enough. Native code 19 counts only together with the
        // words "constraint failed", because native codes are driver-specific and 19 can mean
        // something else elsewhere.
        if (rowRefused != nullptr &&
            (stateText.starts_with("23") || (native == 19 && message.find("constraint failed") != std::string::npos)))
            *rowRefused = true;
        if (!out.empty()) out += "; ";
        out += message;
        out += " (SQLSTATE ";
        out += stateText;
        out += ')';
    }
    // The result is never empty, even when the handle holds no record; End relies on this, since
    // it takes an empty message as success.
    return out.empty() ? "ODBC call failed" : out;
}

// The handle must be the one that holds the diagnostics: for a failed allocation that is the
// parent, as the child does not exist yet. SQL_SUCCESS_WITH_INFO and SQL_NO_DATA pass silently, so
// a caller that must tell "no row" apart looks at the code first, as Fetch does.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    bool rowRefused = false;
    std::string message = Diagnostics(type, handle, &rowRefused);
    if (rowRefused) throw EDatabaseRowRefused(std::move(message));
    throw EDatabaseError(std::move(message));
}

// The environment of the process: made once, kept for the run.
SQLHENV Environment() {
    // Initialisation of a local static runs once even with several threads; if the lambda throws,
    // the static stays unset and the next call tries again.
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e)))
            throw EDatabaseError("Cannot allocate the ODBC environment");
        // The version has to be declared before a connection handle is allocated from this
        // environment, otherwise the driver manager refuses the allocation.
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

enum class ReadAs { Integer, Float, Decimal, Timestamp, Text, Binary };

// Picks the C type a column is fetched as. DECIMAL and NUMERIC are kept apart from the floating
// types because a double cannot hold every large whole number exactly. Types without a case of
// their own, such as SQL_TYPE_TIME, are read as text.
ReadAs ReadAsFor(SQLSMALLINT type) {
    switch (type) {
        case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: case SQL_BIT: return ReadAs::Integer;
        case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return ReadAs::Float;
        case SQL_DECIMAL: case SQL_NUMERIC: return ReadAs::Decimal;
        case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: case SQL_DATE: case SQL_TIMESTAMP: return ReadAs::Timestamp;
        case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return ReadAs::Binary;
        default: return ReadAs::Text;
    }
}

// The constructor only allocates the handle; Execute prepares, binds, runs and describes the
// result, and each Fetch then refills row_. Column hands out a reference into row_, so its value
// lasts until the next Fetch. A statement must be destroyed before its connection, because
// SQLDisconnect frees the statement handles that are still allocated on it.
class ODBCStatement final : public TSQLDriverStatement {
public:
    ODBCStatement(SQLHDBC dbc, const std::string& sql) {
        vrel::Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc);
        sql_ = sql;
    }
    ~ODBCStatement() override {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }

    void Execute(const std::vector<const TSQLValue*>& values) override {
        Check(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(sql_.data()), static_cast<SQLINTEGER>(sql_.size())));
        bound_.resize(values.size());
        // SQLBindParameter stores addresses that SQLExecute reads later, so bound_ gets its full
        // size first; growing it between these calls would move the buffers away from under the
        // driver. Text and blobs are bound straight to the caller's values, which must stay alive
        // and unchanged until SQLExecute returns.
        for (std::size_t i = 0; i < values.size(); ++i) Bind(static_cast<SQLUSMALLINT>(i + 1), *values[i], bound_[i]);
        const SQLRETURN rc = SQLExecute(stmt_);
        // Under ODBC 3 an UPDATE or DELETE that matches no row returns SQL_NO_DATA, which is a
        // success here.
        if (rc != SQL_NO_DATA) Check(rc);
        SQLLEN rows = -1;
        // When the driver gives no count, changes_ keeps its earlier value, at first -1 for
        // "unknown".
        if (SQL_SUCCEEDED(SQLRowCount(stmt_, &rows))) changes_ = rows;
        SQLSMALLINT count = 0;
        Check(SQLNumResultCols(stmt_, &count));
        names_.clear();
        kinds_.clear();
        for (SQLSMALLINT c = 1; c <= count; ++c) {
            SQLCHAR name[256] = {0};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            Check(SQLDescribeCol(stmt_, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable));
            names_.emplace_back(reinterpret_cast<const char*>(name));
            kinds_.push_back(ReadAsFor(type));
        }
        row_.assign(names_.size(), TSQLValue{});
    }

    bool Fetch() override {
        // A statement without result columns has no cursor, and SQLFetch on it would be an error
        // rather than "no row".
        if (names_.empty()) return false;
        const SQLRETURN rc = SQLFetch(stmt_);
        if (rc == SQL_NO_DATA) return false;
        Check(rc);
        // Columns are read in order once per row, as every driver allows.
        for (std::size_t i = 0; i < names_.size(); ++i) ReadColumn(static_cast<SQLUSMALLINT>(i + 1), kinds_[i], row_[i]);
        return true;
    }

    int ColumnCount() const override { return static_cast<int>(names_.size()); }
    const std::string& ColumnName(int index) const override { return names_.at(static_cast<std::size_t>(index)); }
    const TSQLValue& Column(int index) override { return row_.at(static_cast<std::size_t>(index)); }
    std::int64_t RowsAffected() const override { return changes_; }

private:
    // Storage for one parameter between Bind and SQLExecute. The indicator is needed for every
    // kind, as it carries the null mark or the byte length; of the others only the member matching
    // the value's kind is used.
    struct Bound {
        SQLLEN indicator = 0;
        SQLBIGINT integer = 0;
        SQLDOUBLE real = 0;
        SQL_TIMESTAMP_STRUCT timestamp{};
    };

    void Check(SQLRETURN rc) { vrel::Check(rc, SQL_HANDLE_STMT, stmt_); }

    void Bind(SQLUSMALLINT position, const TSQLValue& v, Bound& b) {
        SQLRETURN rc = SQL_SUCCESS;
        switch (v.Kind) {
            case svNull:
                // The null mark in the indicator makes the driver ignore the data pointer, which
                // may therefore be null. VARCHAR is a neutral choice, since a null value carries
                // no type of its own.
                b.indicator = SQL_NULL_DATA;
                rc = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                                      &b.indicator);
                break;
            case svInteger:
                b.integer = v.Integer;
                b.indicator = 0;
                rc = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.integer, 0,
                                      &b.indicator);
                break;
            case svFloat:
                b.real = v.Float;
                b.indicator = 0;
                rc = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b.real, 0,
                                      &b.indicator);
                break;
            case svDateTime: {
                int y, mo, d, h, mi, s, ms;
                DecodeDateTime(v.Float, y, mo, d, h, mi, s, ms);
                // ODBC counts the fraction in nanoseconds, so 250 ms becomes 250000000.
                b.timestamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(mo),
                                                   static_cast<SQLUSMALLINT>(d), static_cast<SQLUSMALLINT>(h),
                                                   static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s),
                                                   static_cast<SQLUINTEGER>(ms) * 1000000u};
                b.indicator = sizeof b.timestamp;
                // Size 23 and scale 3 describe "yyyy-mm-dd hh:mm:ss.fff": 19 characters up to the
                // seconds, the point and three digits.
                rc = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23,
                                      3, &b.timestamp, sizeof b.timestamp, &b.indicator);
                break;
            }
            case svText:
            case svBlob: {
                const bool binary = v.Kind == svBlob;
                // The limit is in bytes, not characters: 4000 bytes still go as VARCHAR or
                // VARBINARY, 4001 as the long type. Memo forces the long type whatever the size.
                const bool longValue = v.Memo || v.Text.size() > 4000;
                b.indicator = static_cast<SQLLEN>(v.Text.size());
                const SQLSMALLINT sqlType = binary ? (longValue ? SQL_LONGVARBINARY : SQL_VARBINARY)
                                                   : (longValue ? SQL_LONGVARCHAR : SQL_VARCHAR);
                // The length travels in the indicator, so the data needs no terminator and may
                // contain zero bytes. An empty value is declared with column size 1, because size
                // 0 can be refused, while its indicator still says 0. The const_cast is tolerable
                // because an input parameter is only read.
                rc = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, binary ? SQL_C_BINARY : SQL_C_CHAR, sqlType,
                                      std::max<SQLULEN>(v.Text.size(), 1), 0,
                                      const_cast<char*>(v.Text.data()), static_cast<SQLLEN>(v.Text.size()),
                                      &b.indicator);
                break;
            }
        }
        Check(rc);
    }

    // Reads a long value in pieces until the driver has no more.
    bool ReadChunks(SQLUSMALLINT column, SQLSMALLINT cType, std::string& out) {
        out.clear();
        char buffer[8192];
        // For character data the driver ends each piece with a zero byte inside the buffer, so a
        // full piece carries 8191 bytes of text but 8192 of binary.
        const SQLLEN terminator = cType == SQL_C_CHAR ? 1 : 0;
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN rc = SQLGetData(stmt_, column, cType, buffer, sizeof buffer, &length);
            if (rc == SQL_NO_DATA) break;
            Check(rc);
            // False means SQL null; an empty value returns true with `out` empty, which keeps the
            // two apart for the callers.
            if (length == SQL_NULL_DATA) return false;
            // The reported length is what remained before this call, not what was delivered, so a
            // truncated piece is recognised by it and taken at full buffer size. A text of 20000
            // bytes arrives as 8191, 8191 and 3618. SQL_NO_TOTAL means that the driver cannot tell
            // how much is left.
            if (rc == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof buffer) - terminator)) {
                out.append(buffer, sizeof buffer - static_cast<std::size_t>(terminator));
                continue;
            }
            out.append(buffer, static_cast<std::size_t>(length));
            break;
        }
        return true;
    }

    void ReadColumn(SQLUSMALLINT column, ReadAs kind, TSQLValue& v) {
        // The same value object serves row after row, so old text is dropped first. Other members
        // may keep data from an earlier row; Kind decides which one counts.
        v.Text.clear();
        SQLLEN length = 0;
        switch (kind) {
            case ReadAs::Integer: {
                SQLBIGINT i = 0;
                Check(SQLGetData(stmt_, column, SQL_C_SBIGINT, &i, 0, &length));
                v.Kind = length == SQL_NULL_DATA ? svNull : svInteger;
                v.Integer = i;
                return;
            }
            case ReadAs::Float: {
                SQLDOUBLE d = 0;
                Check(SQLGetData(stmt_, column, SQL_C_DOUBLE, &d, 0, &length));
                v.Kind = length == SQL_NULL_DATA ? svNull : svFloat;
                v.Float = d;
                return;
            }
            case ReadAs::Timestamp: {
                SQL_TIMESTAMP_STRUCT t{};
                Check(SQLGetData(stmt_, column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &length));
                if (length == SQL_NULL_DATA) { v.Kind = svNull; return; }
                TDateTime value = 0;
                // Nanoseconds are cut to whole milliseconds, not rounded: 123999999 gives 123.
                TryEncodeDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second,
                                  static_cast<int>(t.fraction / 1000000u), value);
                v.Kind = svDateTime;
                v.Float = value;
                return;
            }
            case ReadAs::Decimal: {
                // Exact text first: a whole number stays an integer.
                if (!ReadChunks(column, SQL_C_CHAR, v.Text)) { v.Kind = svNull; return; }
                std::string t = Trim(v.Text);
                const std::size_t dot = t.find('.');
                // Drops a fraction made only of zeros: "12.00" becomes "12" and ends as the
                // integer 12, while "12.50" keeps its fraction and ends as the float 12.5.
                if (dot != std::string::npos && t.find_first_not_of('0', dot + 1) == std::string::npos) t.erase(dot);
                std::int64_t i = 0;
                // The character check lets only plain decimal digits and minus signs through to
                // the conversion. A number that TryStrToInt64 refuses falls to the float branch,
                // and so does ".00", which is empty by now and yields 0.
                if (!t.empty() && t.find_first_not_of("-0123456789") == std::string::npos && TryStrToInt64(t, i)) {
                    v.Kind = svInteger;
                    v.Integer = i;
                } else {
                    v.Kind = svFloat;
                    v.Float = std::strtod(t.c_str(), nullptr);
                }
                v.Text.clear();
                return;
            }
            case ReadAs::Binary:
                v.Kind = ReadChunks(column, SQL_C_BINARY, v.Text) ? svBlob : svNull;
                return;
            case ReadAs::Text:
                v.Kind = ReadChunks(column, SQL_C_CHAR, v.Text) ? svText : svNull;
                return;
        }
    }

    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    std::string sql_;
    std::vector<Bound> bound_;
    std::vector<std::string> names_;
    std::vector<ReadAs> kinds_;
    std::vector<TSQLValue> row_;
    std::int64_t changes_ = -1;
};

class ODBCConnection final : public TSQLDriverConnection {
public:
    ODBCConnection(const std::string& connectionString, int loginTimeoutSeconds) {
        SQLHENV env = Environment();
        vrel::Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc_), SQL_HANDLE_ENV, env);
        // The login timeout acts on the connecting call itself, so it has to be set before
        // SQLDriverConnect.
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        std::string text = connectionString;
        // NOPROMPT with no window handle makes an incomplete connection string fail instead of
        // opening a dialogue.
        const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                              static_cast<SQLSMALLINT>(text.size()), out, sizeof out, &outLength,
                                              SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            // The diagnostics belong to the handle and must be read before it is freed. It is
            // freed here because a destructor does not run for an object whose constructor throws.
            std::string message = Diagnostics(SQL_HANDLE_DBC, dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
            throw EDatabaseError(message);
        }
        // Each statement commits on its own; read committed where offered.
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0);
    }
    ~ODBCConnection() override {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }

    std::unique_ptr<TSQLDriverStatement> Prepare(const std::string& sql) override {
        return std::make_unique<ODBCStatement>(dbc_, sql);
    }

    // Autocommit off until the transaction ends, then on again.
    void StartTransaction() override {
        // ODBC has no call to begin a transaction: with autocommit off, the next statement opens
        // one, and it lasts until SQLEndTran in End.
        vrel::Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                    SQL_HANDLE_DBC, dbc_);
    }
    void Commit() override { End(SQL_COMMIT); }
    void Rollback() override { End(SQL_ROLLBACK); }

private:
    void End(SQLSMALLINT how) {
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
        // The message is fetched before autocommit is touched, because the next call on the same
        // handle discards its diagnostics.
        const std::string message = SQL_SUCCEEDED(rc) ? std::string() : Diagnostics(SQL_HANDLE_DBC, dbc_);
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        if (!message.empty()) throw EDatabaseError(message);
    }
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Each installed driver or configured data source with its description
// (for a data source, the name of the driver it uses).
std::vector<std::pair<std::string, std::string>> ListEntries(bool drivers) {
    std::vector<std::pair<std::string, std::string>> entries;
    SQLHENV env = Environment();
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The first call asks for the first entry and later ones for the next. Any failure ends the
    // loop just like the regular end of the list, so an error shows as a shorter or empty list;
    // the guard stops a driver manager that never reports the end.
    for (int guard = 0; guard < 1000; ++guard) {
        SQLCHAR name[512] = {0};
        SQLCHAR description[1024] = {0};
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        const SQLRETURN rc = drivers ? SQLDrivers(env, direction, name, sizeof name, &nameLength, description,
                                                  sizeof description, &descriptionLength)
                                     : SQLDataSources(env, direction, name, sizeof name, &nameLength, description,
                                                      sizeof description, &descriptionLength);
        if (!SQL_SUCCEEDED(rc)) break;
        entries.emplace_back(reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(description));
        direction = SQL_FETCH_NEXT;
    }
    return entries;
}

std::vector<std::string> ListNames(bool drivers) {
    std::vector<std::string> names;
    for (auto& entry : ListEntries(drivers)) names.push_back(std::move(entry.first));
    return names;
}

std::string ProfileString(const std::string& section, const std::string& key, const char* file) {
    char value[4096] = {0};
    const int length = SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", value, sizeof value, file);
    // The length is limited to 4095 so that a larger reported value cannot read past the buffer. A
    // length of zero or less gives an empty string, so callers cannot tell a failed lookup from an
    // empty setting.
    return length > 0 ? std::string(value, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof value - 1))
                      : std::string();
}

}  // namespace

std::unique_ptr<TSQLDriverConnection> OpenODBCDriver(const std::string& connectionString, int loginTimeoutSeconds) {
    return std::make_unique<ODBCConnection>(connectionString, loginTimeoutSeconds);
}

std::vector<std::string> ODBCDriverNames() { return ListNames(true); }
std::vector<std::string> ODBCDataSourceNames() { return ListNames(false); }

std::string ODBCDataSourceDriver(const std::string& dataSource) {
    // Data source names are compared without regard to ASCII case, and the first match wins; an
    // unknown name gives an empty string.
    for (const auto& [name, driver] : ListEntries(false))
        if (SameText(name, dataSource)) return driver;
    return {};
}

std::string ODBCDataSourceSetting(const std::string& dataSource, const std::string& key) {
    return ProfileString(dataSource, key, "odbc.ini");
}

std::string ODBCDriverSetting(const std::string& driver, const std::string& key) {
    return ProfileString(driver, key, "odbcinst.ini");
}

}  // namespace vrel
