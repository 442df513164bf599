// One pass of the correction-letter e-mail workflow: every registered
// correction letter not yet e-mailed gets a fixed-form text and its event
// XML, one message per address, and its EMAIL flag: 1 when every address
// was sent, 2 when a send failed for good, the event file or the access key
// is bad, or the letter has no address. A transient failure of the server
// leaves the letter at 0 and ends the pass (MailRetryRule); a recipient
// whose mailbox defers it (4xx to RCPT TO) keeps only that letter waiting,
// with a wait of its own, while its other addresses and the other letters
// go on. Each accepted address is recorded before the next is tried: in
// the journal the invoices' pass keeps, and in the letter's claim, so
// neither a restart nor another installation sends it again. A letter
// delivered whose flag 1 cannot be written is remembered: nothing more is
// sent until that flag is written, and the letter is never sent again in
// the run. Each letter is claimed in the database before it is sent
// (InvoiceClaim, by the letter's OID): one another installation holds is
// skipped in this pass, and one flagged by another installation after the
// list was read is let go. The claim is kept while the letter has
// addresses delivered and is not flagged, and removed otherwise. Before
// each further address, and before the rows, records and flag that follow
// a send, the claim is proven still this start's: a letter whose claim was
// lost (taken over while this start was stopped) is left to its holder,
// with nothing more sent or written about it.
#pragma once

#include <map>
#include <set>
#include <string>

#include "app/InvoiceClaim.h"
#include "app/InvoiceEmailWorkflow.h"
#include "app/LogFiles.h"
#include "app/MailRetryRule.h"
#include "app/SendMailMessage.h"
#include "net/VrelMail.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

class TVrelNFe;

// What the letters' pass keeps between passes for the program's run.
struct TCorrectionLetterState {
    // Letters (by OID) delivered whose EMAIL = 1 could not be written.
    std::set<std::string> deliveredNotFlagged;
    // Addresses of a pending letter that already got it, by LetterJournalKey,
    // when the pass has no journal (TCorrectionLetterInputs::journal).
    std::map<std::string, std::set<std::string>> deliveredAddresses;
    // The request each of those letters' addresses were delivered for.
    std::map<std::string, std::int64_t> deliveryRequests;
    // The request table (EmailRequests) was found; its absence was told.
    bool requestTableFound = false;
    bool requestTableMissingTold = false;
    // The letters' claim table was found (its absence is logged once per run).
    TClaimTableWatch claims;
};

struct TCorrectionLetterInputs {
    TVrelNFe& nfe;
    TVrelMail& mail;
    TSQLConnection& connection;
    int databaseType = 0;  // 0 SQL Server, 1 Oracle
    std::string letterLog;
    std::string branchSetting;
    std::string user = "1";
    TSmtpAccount account;
    std::string auditAddress;
    TMemo& mCartaCorrecao;
    // The run's memory; without it (null) a pass remembers nothing.
    TCorrectionLetterState* state = nullptr;
    // Shared with the invoices' pass: the server is one.
    TMailRetryState* retry = nullptr;
    TMailRetryPolicy retryPolicy{};
    // This installation's identity in the claims (InvoiceClaim); empty:
    // letters are sent without a claim.
    std::string installation = {};
    // The invoices' pass state, whose journal (`journalFile`) keeps the
    // letters' delivered addresses too; null: this run's memory only.
    // Nothing is sent while that journal has not been read.
    TInvoiceEmailState* journal = nullptr;
    std::string journalFile = {};
    // The local database file the connection opened (empty: none): the
    // pass stops when its name was removed or stands for another file.
    TOpenedDatabaseFile database = {};
};

// Errors of the selection and of the EMAIL = 2 updates reach the caller.
void RunCorrectionLetterWorkflow(const TCorrectionLetterInputs& in);

std::string CorrectionLetterQuery(int databaseType, const std::string& branchSetting);
// The body lines of a letter.
TStringList CorrectionLetterBody(const std::string& numnota, const std::string& key, const std::string& protocolo,
                                 TDateTime dataProtocolo, const std::string& correcao);

}  // namespace vrel
