// The small database routines of the e-mail road: the invoice's e-mail
// status, its recipients' addresses, its access key and DPEC receipt, the
// monitor's liveness mark and the branch list of the queue queries. None
// raises a database error: each books its own (inconsistency, history, log).
#pragma once

#include <string>

#include "app/DatabaseBooking.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

// With a condition, the status (and a failure's rows) is written only in a
// statement that finds the condition's row (TWriteCondition).
void UpdateEmailStatus(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& numord, const std::string& user, const std::string& status,
                       const TWriteCondition* condition = nullptr);
void SelectPartyEmails(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& numord, const std::string& user, int tpnf, std::string& addresses);
void SelectOrderEmails(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& numord, const std::string& user, int tpnf, std::string& address);
void SelectCarrierEmails(TSQLConnection& connection, int databaseType, const std::string& logFile,
                         const std::string& numord, const std::string& user, std::string& address);
void SelectAccessKey(TSQLConnection& connection, int databaseType, const std::string& logFile,
                     const std::string& numord, const std::string& direction, const std::string& user,
                     std::string& key);
void SelectDpecReceipt(TSQLConnection& connection, int databaseType, const std::string& numord,
                       const std::string& direction, const std::string& logFile, const std::string& user,
                       std::string& receipt);
void MarkMonitorAlive(TSQLConnection& connection, int databaseType, const std::string& logFile,
                      const std::string& databaseUser, const std::string& monitorName);

// "( 'a', 'b' )" from the branch setting; the list of the last setting asked
// for is kept in a program-wide cache until ClearBranchListCache (the
// settings were applied again, or the program ends), another setting gets
// its own list.
std::string BranchListText(const std::string& branchSetting);
void ClearBranchListCache();

}  // namespace vrel
