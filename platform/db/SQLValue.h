// Values that travel between the query layer and a database driver: one
// parameter or column value with its kind, the database error, and the small
// driver interface that the SQLite and ODBC back-ends implement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace vrel {

using TDateTime = double;

// A failure reported by the database or its driver. The message is the
// driver's own text (SQLite's message, or ODBC's diagnostic records).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};
// A key or another constraint of the database refused the row (a second
// row under a primary key, a NOT NULL column left empty): the database
// took the statement and decided against it, which says nothing about
// whether it takes writes.
class EDatabaseRowRefused : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

enum TSQLValueKind : std::uint8_t { svNull, svInteger, svFloat, svText, svBlob, svDateTime };

struct TSQLValue {
    TSQLValueKind Kind = svNull;
    std::int64_t Integer = 0;
    double Float = 0;      // svFloat, and the day count of svDateTime
    std::string Text;      // svText and svBlob bytes
    bool Memo = false;     // a long text parameter (bound as a long value where the driver tells them apart)

    static TSQLValue OfInteger(std::int64_t v) { TSQLValue r; r.Kind = svInteger; r.Integer = v; return r; }
    static TSQLValue OfFloat(double v) { TSQLValue r; r.Kind = svFloat; r.Float = v; return r; }
    static TSQLValue OfText(std::string v) { TSQLValue r; r.Kind = svText; r.Text = std::move(v); return r; }
    static TSQLValue OfBlob(std::string v) { TSQLValue r; r.Kind = svBlob; r.Text = std::move(v); return r; }
    static TSQLValue OfDateTime(TDateTime v) { TSQLValue r; r.Kind = svDateTime; r.Float = v; return r; }
};

// Date-times travel as this text where a driver has no date type.
std::string SQLDateTimeText(TDateTime value);      // "yyyy-mm-dd hh:nn:ss.zzz"
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fff]]" (or with "T"); false otherwise.
bool TryParseSQLDateTime(std::string_view text, TDateTime& value);

// ---- Driver interface -------------------------------------------------------

class TSQLDriverStatement {
public:
    virtual ~TSQLDriverStatement() = default;
    // Runs the statement with one value per "?" placeholder, in order. A
    // statement that returns rows is left positioned before its first row.
    virtual void Execute(const std::vector<const TSQLValue*>& values) = 0;
    // Advances to the next row; false when there is none.
    virtual bool Fetch() = 0;
    virtual int ColumnCount() const = 0;
    virtual const std::string& ColumnName(int index) const = 0;
    // The value of a column of the current row.
    virtual const TSQLValue& Column(int index) = 0;
    // Rows changed by the last write (-1 when unknown).
    virtual std::int64_t RowsAffected() const = 0;
};

class TSQLDriverConnection {
public:
    virtual ~TSQLDriverConnection() = default;
    // Prepares a statement whose placeholders are "?".
    virtual std::unique_ptr<TSQLDriverStatement> Prepare(const std::string& sql) = 0;
    // How long a statement waits for a lock another connection holds
    // (a driver without such a setting ignores it).
    virtual void SetBusyTimeout(int /*milliseconds*/) {}
    // One transaction at a time: the statements between StartTransaction and
    // Commit are kept or dropped together (Rollback drops them).
    virtual void StartTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
};

}  // namespace vrel
