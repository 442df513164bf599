// The invoice's history rows (historiconfe) and inconsistency rows
// (inconsistencianfe). Neither routine lets a database error escape: a
// failure becomes a line in the caller's log file.
#pragma once

#include <string>

#include "app/DatabaseBooking.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

// The text is stored as given, on one line (each line break a blank); one
// longer than 255 characters keeps its first 254.
// With a condition, the row is written only in the statement that finds
// the condition's row (TWriteCondition).
void InsertHistory(TSQLConnection& connection, int databaseType, const std::string& logFile, const std::string& text,
                   const std::string& numord, const std::string& user, const TWriteCondition* condition = nullptr);
// The text loses every "'", is put on one line as a history row's text is
// (each line break a blank) and is cut to 500 characters.
// The user names the history row written when the insert itself fails.
void InsertInconsistency(TSQLConnection& connection, int databaseType, const std::string& logFile,
                         const std::string& code, const std::string& text, const std::string& numord,
                         const std::string& user, const TWriteCondition* condition = nullptr);

// An item's requests to send it (the business system's e-mail status set
// to send, again after a booking or a take-back) are numbered by the
// history rows that end them, `endText` (one text per item: an invoice's,
// or a correction letter's naming it): the request in progress is one more
// than those rows. Every record of a delivery names the request it was
// made for, so a delivery of an earlier request never spares an address a
// message of a later one. Database errors are raised.
std::int64_t RequestInProgress(TSQLConnection& connection, const std::string& numord, const std::string& endText);
// Writes the row `endText` that ends the request numbered `request`, in
// one statement that finds `condition`'s row (the item's claim, or a row
// of the item's own with what must still hold) and finds that request
// still the one in progress (as many such rows as requests before it): the
// row is written once per request, whoever writes it, and never ends a
// request asked for since. Nothing for a request not known (below 1).
void InsertRequestEnd(TSQLConnection& connection, int databaseType, const std::string& logFile,
                      const std::string& endText, const std::string& numord, const std::string& user,
                      std::int64_t request, TWriteCondition condition);

}  // namespace vrel
