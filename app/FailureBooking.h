// Three routines the command processor calls at almost every step: booking
// one failure of an invoice everywhere it is looked for, writing back what
// the tax authority returned, and storing its average response time.
#pragma once

#include <cstdint>
#include <functional>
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
// What the tax authority answered when asked about a key.
struct TKeyAtAuthority {
    enum TAnswer : std::uint8_t { NotAuthorised, Authorised, Unanswered };
    TAnswer answer = Unanswered;
    std::string protocol;  // the authorisation's, when authorised
    std::string text;      // status and reason, or why no answer came
};
// Asks the authority about a key once (a bounded query by key).
using TAskAuthority = std::function<TKeyAtAuthority(const std::string& key)>;

// Books (a history row naming the key, "Chave <key> recusada " + why) that
// the invoice under this key was refused: before it was sent, or by the
// authority without authorising it (656 or 452 before processing, a
// schema failure, a synchronous rejection). Another key of the invoice may
// take its place later without asking the authority about this one.
void RecordKeyRefused(TSQLConnection& connection, int databaseType, const std::string& logFile,
                      const std::string& numord, const std::string& user, const std::string& key,
                      const std::string& why);

// Writes key, protocol, receipt, batch and protocol date-time into the
// complement row, unless a guard forgets the key (the number is not in the
// key, a DPEC key would be overwritten, another key is stored); then nothing
// is written and a history row and a log line name the guard and the values.
// With `authorisation` (the protocol authorised the invoice) another stored
// key of the same invoice number that has no protocol is replaced (a history
// row says so), and a refusal is also booked as inconsistency G07. A stored
// key that may have reached the authority (it was not booked as refused)
// is first asked about through `ask`: authorised there, it is
// kept and G07 names both keys and protocols; not authorised, it is
// replaced; without an answer (or without `ask`) it is replaced and G07
// names it as transmitted with unknown outcome, to be queried again.
// True when the row was written.
bool WriteAuthorizationData(TSQLConnection& connection, int databaseType, const std::string& numord,
                            const std::string& direction, const std::string& protocol, const std::string& receipt,
                            const std::string& batch, const std::string& accessKey, const std::string& logFile,
                            const std::string& user, TDateTime protocolDateTime, bool authorisation = false,
                            const TAskAuthority& ask = {});
void UpdateEstimatedTime(TSQLConnection& connection, int databaseType, const std::string& numord,
                         const std::string& timeText, const std::string& logFile, const std::string& user);

}  // namespace vrel
