// What the database routines of the application share: quoting, the check
// of values spliced into statements, the complement table of a direction
// letter and the booking of a failure as inconsistency, history and log line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/db/SQLConnection.h"

namespace vrel {

class TSQLQuery;

// One booking of an invoice (its history and inconsistency rows and its
// status, or a status and the rows that tell its failure) waits for a busy
// database once: after one of its statements failed because another
// process held the database past the driver's bounded wait, its other
// writes fail at once (each still leaves its log line) instead of waiting
// in turn; its reads still run. A booking opened inside another is part of it.
class TBookingScope {
public:
    explicit TBookingScope(TSQLConnection& connection);

private:
    TSQLBusyGroup group_;
};

// What a write must find in its own statement to be made: a row of
// `table` meeting `where` (its parameters bound by `bind`). An insert takes
// its values from that row (the condition names one row at most), an
// update changes its rows only while that row is there. A write that
// changed no row calls `refused`, where the maker of the condition learns
// whether its row is gone. Made by the caller that knows the row (a claim:
// InvoiceClaim's ClaimWriteCondition).
struct TWriteCondition {
    std::string table;
    std::string where;
    std::function<void(TSQLQuery&)> bind;
    std::function<void()> refused;
    // " select <values> from <table> where <where>": the tail of an insert
    // whose values would follow "values".
    std::string InsertTail(const std::string& values) const;
    // " and exists (select 1 from <table> where <where>)".
    std::string UpdateTail() const;
    // Binds the condition's parameters, runs the write and calls `refused`
    // when it changed no row; the rows changed.
    std::int64_t Execute(TSQLQuery& query) const;
};

// "<head> values (<values>)", or with a condition "<head> select <values>
// from <table> where <where>": an insert's text, its columns named once.
std::string InsertStatement(const std::string& head, const std::string& values, const TWriteCondition* condition);
// Runs a write: with the condition, through it (TWriteCondition::Execute),
// else as it stands; the rows changed.
std::int64_t ExecuteWrite(TSQLQuery& query, const TWriteCondition* condition);

// Runs a statement that returns no rows, in a query object of its own.
void ExecuteStatement(TSQLConnection& connection, const std::string& statement);
// Runs a reading statement: the column of its first row as text (true), or
// false when it returns no row. Database errors are raised to the caller.
bool FirstRowText(TSQLConnection& connection, const std::string& statement, const char* column, std::string& value);

// "E" (inbound) chooses complementonfentra, every other letter complementonfsaida.
std::string ComplementTable(const std::string& direction);
// True when the value may be spliced into a statement: decimal digits only,
// with at most one decimal point where `allowPoint` is set.
bool IsSpliceableNumber(const std::string& value, bool allowPoint = false);
// The numbers of the authority's answers in the forms the layout allows
// them: a protocol has 15 or 17 digits, a receipt 15, a batch 1 to 15.
// Anything else is refused before it reaches a statement.
bool IsLayoutProtocol(const std::string& value);
bool IsLayoutReceipt(const std::string& value);
bool IsLayoutBatch(const std::string& value);

// A database error of a routine: inconsistency (when `withInconsistency`)
// and history with the message immediately followed by the statement, and
// the log line failureHead + statement + errorJoin + message.
void BookDatabaseError(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& code, const std::string& numord, const std::string& user,
                       const std::string& failureHead, const std::string& statement, const std::string& message,
                       bool withInconsistency = true, const std::string& errorJoin = ".Erro: ");
// One text booked everywhere: inconsistency (when a code is given), history and log line.
void BookText(TSQLConnection& connection, int databaseType, const std::string& logFile, const std::string& code,
              const std::string& text, const std::string& numord, const std::string& user);
// A value that may not be spliced: "Valor inválido: " + the value, booked
// with the routine's failure code; no statement runs.
void BookInvalidValue(TSQLConnection& connection, int databaseType, const std::string& logFile,
                      const std::string& code, const std::string& value, const std::string& numord,
                      const std::string& user);

}  // namespace vrel
