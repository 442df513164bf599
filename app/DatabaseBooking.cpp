/*
 * Builds and runs the write statements of the database routines and books what failed.
 * InsertStatement and UpdateTail make the text of a write, and ExecuteWrite runs it; both steps
 * must be given the same condition, or the parameters named in the text stay unbound. The Book
 * routines carry one failure to the inconsistency rows, the history and the log file, in that
 * order. The IsLayout checks decide which numbers may be spliced into a statement.
 */
#include "app/DatabaseBooking.h"

#include "app/DatabaseConnection.h"
#include "app/HistoryRows.h"
#include "app/LogFiles.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

TBookingScope::TBookingScope(TSQLConnection& connection) : group_(connection, IsDatabaseBusyError) {}

std::string TWriteCondition::InsertTail(const std::string& values) const {
    return " select " + values + " from " + table + " where " + where;
}

// Starts with " and ", so the update it is appended to must already have a where clause.
std::string TWriteCondition::UpdateTail() const { return " and exists (select 1 from " + table + " where " + where + ")"; }

std::int64_t TWriteCondition::Execute(TSQLQuery& query) const {
    if (bind) bind(query);
    // An exception from here leaves before `refused` is asked: that call is kept for a write that
    // ran and changed nothing.
    const std::int64_t rows = query.ExecSQL();
    if (rows == 0 && refused) refused();
    return rows;
}

std::string InsertStatement(const std::string& head, const std::string& values, const TWriteCondition* condition) {
    return head + (condition != nullptr ? condition->InsertTail(values) : " values (" + values + ")");
}

std::int64_t ExecuteWrite(TSQLQuery& query, const TWriteCondition* condition) {
    return condition != nullptr ? condition->Execute(query) : query.ExecSQL();
}

void ExecuteStatement(TSQLConnection& connection, const std::string& statement) {
    TSQLQuery query(connection);
    query.SetSQL(statement);
    query.ExecSQL();
}

bool FirstRowText(TSQLConnection& connection, const std::string& statement, const char* column, std::string& value) {
    TSQLQuery query(connection);
    query.SetSQL(statement);
    query.Open();
    // With no row, `value` keeps what the caller had put there.
    if (query.Eof()) return false;
    value = query.FieldByName(column).AsString();
    return true;
}

std::string ComplementTable(const std::string& direction) {
    return direction == "E" ? "complementonfentra" : "complementonfsaida";
}

// With `allowPoint` "12.5" passes and "1.2.3" fails at its second point, because the count is
// raised in the test itself. Signs and spaces are refused too, so "-5" is no number here.
bool IsSpliceableNumber(const std::string& value, bool allowPoint) {
    if (value.empty()) return false;
    int points = 0, digits = 0;
    for (char c : value) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && allowPoint && ++points == 1) {
            continue;
        } else {
            return false;
        }
    }
    // A lone "." gets through the loop but has no digit, and is refused here.
    return digits > 0;
}

bool IsLayoutProtocol(const std::string& value) {
    return (value.size() == 15 || value.size() == 17) && IsSpliceableNumber(value);
}

bool IsLayoutReceipt(const std::string& value) { return value.size() == 15 && IsSpliceableNumber(value); }

// An empty batch number meets the length limit; IsSpliceableNumber is what refuses it.
bool IsLayoutBatch(const std::string& value) { return value.size() <= 15 && IsSpliceableNumber(value); }

void BookDatabaseError(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& code, const std::string& numord, const std::string& user,
                       const std::string& failureHead, const std::string& statement, const std::string& message,
                       bool withInconsistency, const std::string& errorJoin) {
    const std::string text = message + statement;
    // The rows telling of a failure book nothing: a database that refuses
    // every booking must not look as if it took writes.
    const TSQLWritesBookNothing bookkeeping(connection);
    if (withInconsistency) InsertInconsistency(connection, databaseType, logFile, code, text, numord, user);
    InsertHistory(connection, databaseType, logFile, text, numord, user);
    AppendLogText(logFile, failureHead + statement + errorJoin + message);
}

void BookText(TSQLConnection& connection, int databaseType, const std::string& logFile, const std::string& code,
              const std::string& text, const std::string& numord, const std::string& user) {
    // Lives until the function returns, so it covers both inserts below.
    const TSQLWritesBookNothing bookkeeping(connection);
    if (!code.empty()) InsertInconsistency(connection, databaseType, logFile, code, text, numord, user);
    InsertHistory(connection, databaseType, logFile, text, numord, user);
    AppendLogText(logFile, text);
}

void BookInvalidValue(TSQLConnection& connection, int databaseType, const std::string& logFile,
                      const std::string& code, const std::string& value, const std::string& numord,
                      const std::string& user) {
    BookText(connection, databaseType, logFile, code, "Valor inválido: " + value, numord, user);
}

}  // namespace vrel
