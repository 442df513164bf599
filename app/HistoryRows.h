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

}  // namespace vrel
