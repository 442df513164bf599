// One pass of the invoice e-mail workflow: the daily alert about invoices
// stuck without a protocol, then every authorised invoice whose e-mail is
// pending, sent to each of its recipients through the command processor,
// its outcome booked as the invoice's e-mail status, history and
// inconsistency rows, memo lines and e-mail log lines.
//
// Status codes: 1, 7, 8 pending (8: the carrier only), 2 sent to every
// address, 3 no usable customer address (the audit or carrier copy may
// have gone out), 4 XML missing or not an invoice, 5 access key missing or
// malformed, 6 sending failed for good, or with an uncertain outcome. An
// invoice is booked as sent only when the server accepted the message for
// every address. A transient failure of the server leaves the invoice
// pending and ends the pass (MailRetryRule says when the next try is); a
// recipient whose mailbox defers the message (4xx to RCPT TO) keeps only
// its invoice pending, with a wait of its own, and the pass goes on. Each
// accepted address is written to the journal before the next is tried,
// so a restart never sends it again. Once termination is requested no new
// invoice is started; a part-delivered one may finish within the grace.
// Once a message is out and its invoice's status cannot be written,
// nothing more is sent until that booking is done. Each invoice is claimed
// in the database before it is sent (InvoiceClaim): one another
// installation holds is skipped in this pass, neither failed nor booked.
// The claim is kept while the invoice has addresses delivered and is not
// booked (renewed at each pass), and removed otherwise; a take-over of
// another installation's claim is told once (log, memo, history row).
// Before each further address and each row or booking that follows a
// send, the pass checks that the database file is still the one it opened
// and proves that the invoice's claim is still this start's (InvoiceClaim's
// ProveClaim): otherwise nothing more is written about the invoice (and,
// for the file, nothing more is sent in the pass); a lost claim is never
// made again while the invoice is in hand. The day's
// stuck-invoice alert is claimed the same way, by its day: one
// installation on the database sends it.
#pragma once

#include <map>
#include <set>
#include <string>

#include "app/DatabaseConnection.h"
#include "app/InvoiceClaim.h"
#include "app/LogFiles.h"
#include "app/MailRetryRule.h"
#include "app/NFeCommandProcessor.h"
#include "app/SendMailMessage.h"
#include "net/VrelMail.h"
#include "platform/StringList.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

class TVrelNFe;

// What the workflow keeps between passes for the program's run.
struct TInvoiceEmailState {
    // Time of the last stuck-invoice alert (0: none yet).
    TDateTime lastAlert = 0;
    // Invoices delivered whose final status (2, or 3 when no customer
    // address was usable) could not be written, by numord: nothing is sent
    // while one of them is not booked; each pass first tries the booking again.
    struct TUnbooked {
        std::string nnf;
        std::string status;
    };
    std::map<std::string, TUnbooked> deliveredNotBooked;
    // Addresses of a pending invoice that already got their message (a
    // later try skips them), kept in the journal with the retry state; a
    // correction letter's under LetterJournalKey.
    std::map<std::string, std::set<std::string>> deliveredAddresses;
    // The request (EmailRequests: the invoice's sending, a letter's
    // likewise) those addresses were delivered for: they spare an address a
    // message only while that request is the one open. Kept in the journal
    // beside them.
    std::map<std::string, std::int64_t> deliveryRequests;
    // The request table (EmailRequests) was found; its absence was told.
    bool requestTableFound = false;
    bool requestTableMissingTold = false;
    // Invoices whose messages of this run carry the valid invoice (no
    // cancellation): booked only while no cancellation was booked since.
    std::set<std::string> mailingValidCopy;
    // Transient failures of the mail server (shared with the letters' pass).
    TMailRetryState retry;
    // The journal was read (at the first pass of the run that could).
    bool journalRead = false;
    // Why it could not be read, as last logged (told once until it changes).
    std::string journalRefused;
    // The journal's text as last written.
    std::string journalText;
    // The claim tables (InvoiceClaim): invoices, and the daily alert, are
    // claimed before they are sent once their table was found. A table's
    // absence is logged once per run.
    TClaimTableWatch invoiceClaims;
    TClaimTableWatch alertClaims;
};

struct TInvoiceEmailInputs {
    TVrelNFe& nfe;
    TVrelMail& mail;
    TSQLConnection& connection;
    int databaseType = 0;
    std::string emailLog;
    std::string branchSetting;
    std::string user = "1";
    std::string xmlFolder;  // localNfe
    std::string pdfFolder;  // localPdf
    TSmtpAccount account;
    std::string responsible;  // usuarioResponsavel
    std::string auditAddress; // emailAuditoria
    std::string subject;      // assuntoEmail
    const TStringList* bodyLines = nullptr;
    bool carrierFlag = false;        // transportadoraEmail
    bool carrierSimpleFlag = false;  // transportadoraSimplesEmail
    bool saveXml = false;
    TMemo& mEmail;
    TInvoiceEmailState& state;
    TCommandMemos* commandMemos = nullptr;
    TMailRetryPolicy retryPolicy{};
    // The journal file (MailJournal); empty: the state lives in memory only.
    std::string journalFile = {};
    // The local database file the connection opened (empty: none): before
    // each invoice, send and booking the pass checks that its name still
    // stands for that file, and stops when it was removed or replaced.
    TOpenedDatabaseFile database = {};
    // This installation's identity in the claims of invoices (InvoiceClaim);
    // empty: invoices are sent without a claim.
    std::string installation = {};
};

// Errors of the queue query reach the caller; everything per invoice is booked.
void RunInvoiceEmailWorkflow(const TInvoiceEmailInputs& in);

// Writes the journal (MailJournal) of the state when it changed since it
// was last written; false, with a line in the memo and the log, when it
// cannot be written. An empty file name: nothing to write.
bool SaveMailJournal(TInvoiceEmailState& state, const std::string& journalFile, TMemo& memo,
                     const std::string& log);
// The journal also keeps the delivered addresses of correction letters,
// under "CC <OID>" (the retry rule's name of the letter) beside the
// invoices' numords.
std::string LetterJournalKey(const std::string& oid);
bool IsLetterJournalKey(const std::string& key);

// The stuck-invoice alert's count query.
std::string StuckInvoiceQuery(const std::string& branchSetting);
// The queue query of the pending invoices.
std::string InvoiceQueueQuery(const std::string& branchSetting);

}  // namespace vrel
