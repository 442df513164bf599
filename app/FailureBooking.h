// Three routines the command processor calls at almost every step: booking
// one failure of an invoice everywhere it is looked for, writing back what
// the tax authority returned, and storing its average response time.
#pragma once

#include <string>

#include "app/LogFiles.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

// The schema validator's English turned into Portuguese; `forLogLine` leaves
// the period off "é inválido de acordo com seu tipo de dados".
std::string TranslateSchemaText(const std::string& text, bool forLogLine);

// History, inconsistency (translated message), queue removal, return queue,
// situation letter, the translated log line in the log file and the memo.
void TranslateSchemaMessage(TSQLConnection& connection, int databaseType, const std::string& numord,
                            const std::string& direction, const std::string& branchSetting, const std::string& user,
                            const std::string& logFile, const std::string& situation, const std::string& code,
                            const std::string& logLine, const std::string& message, const std::string& historyText,
                            TMemo& memo);
// How an authorisation's data are written: a refusal of an authorisation
// is also an inconsistency (G07); the stored key it may replace (another key
// of the same invoice that the key booking let it take the place of), whose
// cancellation columns are emptied when that key was cancelled.
struct TAuthorisationWrite {
    bool authorisation = false;
    std::string replacing;
    bool clearCancellation = false;
};

// The history and inconsistency text of authorisation data left unwritten:
// the numbers first (the key, protocol, receipt and batch, then the other
// key and its protocol), so that a row cut at 254 characters never cuts
// one, then why.
std::string AuthorisationNotWrittenText(const std::string& key, const std::string& protocol,
                                        const std::string& receipt, const std::string& batch,
                                        const std::string& otherKey, const std::string& otherProtocol,
                                        const std::string& why);

// Writes key, protocol, receipt, batch and protocol date-time into the
// complement row, unless a guard forgets the key (the number is not in the
// key, a DPEC key would be overwritten, another key is stored that `how`
// does not replace); then nothing is written and a history row and a log
// line name the guard and the values (with `how.authorisation` also an
// inconsistency G07). True when the row was written.
bool WriteAuthorizationData(TSQLConnection& connection, int databaseType, const std::string& numord,
                            const std::string& direction, const std::string& protocol, const std::string& receipt,
                            const std::string& batch, const std::string& accessKey, const std::string& logFile,
                            const std::string& user, TDateTime protocolDateTime, const TAuthorisationWrite& how = {});
void UpdateEstimatedTime(TSQLConnection& connection, int databaseType, const std::string& numord,
                         const std::string& timeText, const std::string& logFile, const std::string& user);

}  // namespace vrel
