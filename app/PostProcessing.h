// What closes the work on an invoice after it was created, sent or issued
// in contingency: its DANFE printed to PDF, its way through the queue
// tables and its situation letter, and the authorisation data, e-mail
// status and XML archive row with the report line.
#pragma once

#include <string>

#include "app/CommandReplies.h"
#include "app/FailureBooking.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

class TVrelNFe;

// Prints the collection's invoices to PDF in the folder and reports the
// file on mCriacao (modes "criacao" and "dpec") or mContingencia. A sound
// PDF that exists is kept unless the invoice is authorised (so a PDF made
// before the authorisation is printed again and shows the protocol). A DPEC
// invoice prints with its DPEC receipt as protocol; the printer's Protocolo
// is put back afterwards. Raises nothing: a failure is an ERRO memo line.
void PrintDanfeAfterProcessing(TVrelNFe& nfe, TSQLConnection& connection, int databaseType, const std::string& mode,
                               const std::string& pdfFolder, const std::string& numord, const std::string& direction,
                               const std::string& logFile, const std::string& user, TCommandMemos& memos);

// History, queue removal, return queue and situation letter, in this order.
void FinishQueueEntry(TSQLConnection& connection, int databaseType, const std::string& historyText,
                      const std::string& situation, const std::string& logFile, const std::string& branchSetting,
                      const std::string& direction, const std::string& numord, const std::string& user);

struct TPostProcessing {
    std::string situation;
    std::string historyText;
    std::string reportText;
    std::string receipt;
    std::string protocol;
    std::string accessKey;
    std::string emailStatus = "1";  // empty: the e-mail status is left as it is
    std::string mode;  // "criacao" or a contingency mode
    std::string xmlFile;
    bool storeAlways = false;
    TDateTime protocolDateTime = 0;
    // The row's other key this authorisation takes the place of (decided
    // by the key booking), and whether that key's cancellation columns are
    // emptied (the row's key now is a valid one).
    std::string replacing;
    bool clearCancellation = false;
};

// The authorisation data first; only when they were written the queue,
// situation letter, report line, e-mail status and XML archive follow, so an
// invoice is never booked as authorised without its protocol. Callers pass
// only authorisations (100/150) the key booking let the row take: the data
// are written as an authorisation (`replacing` may be replaced, a refusal is
// booked G07). False when the authorisation data could not be written (the
// failure is booked).
bool PostProcessCreation(TSQLConnection& connection, int databaseType, const std::string& logFile,
                         const std::string& numord, const std::string& direction, const std::string& user,
                         const std::string& branchSetting, const TPostProcessing& what, TCommandMemos& memos);

}  // namespace vrel
