// One pass of the invoice e-mail workflow: the daily alert about invoices
// stuck without a protocol, then every authorised invoice whose e-mail is
// pending, sent to each of its recipients through the command processor,
// its outcome booked as the invoice's e-mail status, history and
// inconsistency rows, memo lines and e-mail log lines.
//
// Status codes: 1, 7, 8 pending (8: the carrier only), 2 sent to every
// address, 3 no address, 4 XML missing or not an invoice, 5 access key
// missing or malformed, 6 sending failed. An invoice is booked as sent
// only when the server accepted the message for every address.
#pragma once

#include <set>
#include <string>

#include "app/LogFiles.h"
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
    // Invoices delivered to every address whose status 2 could not be
    // written: not sent again in this run, only their status write retried.
    std::set<std::string> deliveredNotBooked;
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
};

// Errors of the queue query reach the caller; everything per invoice is booked.
void RunInvoiceEmailWorkflow(const TInvoiceEmailInputs& in);

// The outcome of one address of an invoice.
enum class TAddressOutcome { Sent, Failed, NotBooked };

// Sends one invoice to one address and books a failure (status 4, 5 or 6
// with its rows and lines). A success writes no status: the caller writes 2
// once every address succeeded. `sentLogLine` receives the log line of a
// success. `sameInvoice`: the previous call sent this invoice to another
// address, so the invoice it loaded is used again.
TAddressOutcome EmailInvoiceToAddress(const TInvoiceEmailInputs& in, const std::string& address,
                                      const std::string& numord, const std::string& nnf, const std::string& subject,
                                      const std::string& cancelFlag, int tpnf, std::string& sentLogLine,
                                      bool sameInvoice = false);

// The stuck-invoice alert's count query.
std::string StuckInvoiceQuery(const std::string& branchSetting);
// The queue query of the pending invoices.
std::string InvoiceQueueQuery(const std::string& branchSetting);

}  // namespace vrel
