// What the command processor records about an invoice's way through the tax
// authority: the transmission and return queues, the situation letter, the
// cancellation, voiding and DPEC protocols, the voiding justification and
// the XML archive; the invoice number and situation read back. No routine
// raises a database error: each books its failures (inconsistency, history,
// log line without time stamp).
#pragma once

#include <string>

#include "platform/db/SQLConnection.h"

namespace vrel {

void DeleteFromQueue(TSQLConnection& connection, int databaseType, const std::string& logFile,
                     const std::string& numord, const std::string& branchSetting, const std::string& direction,
                     const std::string& user);
void UpsertReturnQueue(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& situation, const std::string& numord, const std::string& direction,
                       const std::string& user);
// The letter is changed unless it is R, S, T or V; an empty (NULL) letter is changed too.
void UpdateInvoiceSituation(TSQLConnection& connection, int databaseType, const std::string& logFile,
                            const std::string& situation, const std::string& numord, const std::string& direction,
                            const std::string& user);
std::string SelectInvoiceSituation(TSQLConnection& connection, int databaseType, const std::string& logFile,
                                   const std::string& numord, const std::string& direction, const std::string& user);
// True when the protocol was written (a failure is booked, G13/G14).
bool WriteCancellationProtocol(TSQLConnection& connection, int databaseType, const std::string& numord,
                               const std::string& direction, const std::string& protocol, const std::string& logFile,
                               const std::string& user, TDateTime eventDateTime);
void WriteVoidingProtocol(TSQLConnection& connection, int databaseType, const std::string& numord,
                          const std::string& direction, const std::string& protocol, const std::string& logFile,
                          const std::string& user, TDateTime eventDateTime);
void WriteDpecReceipt(TSQLConnection& connection, int databaseType, const std::string& numord,
                      const std::string& direction, const std::string& receipt, const std::string& logFile,
                      const std::string& user, TDateTime receiptDateTime);
// The invoice number as nine digits, or empty.
std::string SelectInvoiceNumber(TSQLConnection& connection, int databaseType, const std::string& logFile,
                                const std::string& numord, const std::string& user);
// True when the Oracle session turns numbers into text as the program does
// (always true for SQL Server).
bool SelectInvoiceValueText(TSQLConnection& connection, int databaseType, const std::string& logFile,
                            const std::string& numord, const std::string& user);
void WriteVoidingJustification(TSQLConnection& connection, int databaseType, const std::string& numord,
                               const std::string& justification, const std::string& logFile, const std::string& user);
void StoreInvoiceXmlRecord(TSQLConnection& connection, int databaseType, int xmlKind, const std::string& logFile,
                           const std::string& numord, const std::string& user, const std::string& accessKey,
                           const std::string& direction, const std::string& xmlFileName, bool storeAlways);

}  // namespace vrel
