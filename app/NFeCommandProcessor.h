// The command processor: runs one parsed command against the NF-e
// component and leaves its outcome in the command's Resposta. The e-mail
// method ("enviaremail") is here; the other 22 methods (tax-authority
// services, invoices built from the business database, contingency modes)
// are in the *Commands.cpp units of this folder.
#pragma once

#include <string>

#include "app/CmdUnitNFe.h"
#include "app/CommandReplies.h"
#include "app/NFeBuilder.h"
#include "app/LogFiles.h"
#include "app/SendMailMessage.h"
#include "platform/Exception.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

class TVrelNFe;

// The invoice XML named by a command could not be loaded, or holds no
// invoice: the caller books it like a missing file.
class EInvalidInvoiceFile : public Exception {
public:
    EInvalidInvoiceFile(std::string fileName, const std::string& reason)
        : EInvalidInvoiceFile(std::move(fileName), "Arquivo XML inválido [", reason) {}
    const std::string& FileName() const { return fileName_; }

protected:
    // The message: head + file name + "]: " + reason.
    EInvalidInvoiceFile(std::string fileName, const std::string& head, const std::string& reason)
        : Exception(head + fileName + "]: " + reason), fileName_(std::move(fileName)) {}

private:
    std::string fileName_;
};

// The inputs of one call, in their fixed order.
struct TNFeCommandInputs {
    TVrelNFe& nfe;
    TSQLConnection& connection;
    int databaseType = 0;  // 0 SQL Server, 1 Oracle
    std::string logFile;
    std::string numord;
    std::string direction;  // "E" inbound, any other letter outbound
    std::string user;
    std::string branchSetting;
    std::string pdfFolder;
    std::string smtpHost;
    std::string smtpPort;
    std::string smtpUser;   // sender address
    std::string smtpUser2;  // login
    std::string smtpPassword;
    std::string subject;
    const TStringList* bodyLines = nullptr;
    bool ssl = false;
    bool tls = false;
    bool synchronous = false;
    bool oneHourBack = false;
    TVrelNFeCmd& command;
    bool storeAlways = false;
    TVrelMail& mail;
    // Beside the inputs: the window's memos (a scratch set when null) and
    // the mail limits of the send.
    TCommandMemos* memos = nullptr;
    TMailSendLimits mailLimits{};
    // The caller sends the same invoice again (its next address): the e-mail
    // command keeps the invoice the collection holds from that XML instead
    // of parsing the file again.
    bool reuseLoadedInvoice = false;
    // The program's folder: "Logs" for signed files when saving is off, and
    // "MunIBGE" with the municipality files of the invoice builder.
    std::string programFolder{};
    // The responsible-technician group the builder writes when enabled.
    TResponsibleTechnician technician{};
    // The access key the command's answers are about, once it is known (the
    // built invoice's, the queried or cancelled one): a failure about it is
    // booked on the row only while the row may take it (KeyBooking).
    std::string answerKey{};
};

// The memos the call writes into (the window's, or the dispatcher's scratch set).
TCommandMemos& MemosOf(const TNFeCommandInputs& in);

// Dispatches the command's method. Raises "Comando inválido (" + the
// command text + ")" for an unknown method and EInvalidInvoiceFile from the
// e-mail method when its XML does not load an invoice or does not match
// its authorisation (EInvoiceNotAuthorised); the file methods
// raise for a missing file and let signing and validation errors pass.
// Every other outcome is the Resposta and the database booking.
void ProcessNFeCommand(const TNFeCommandInputs& in);

// Books one failure of a method through TranslateSchemaMessage: history,
// inconsistency, queues, situation letter, and the failure line
// "[time ERRO] Numord: " + numord + detail in the log and the memo. A
// failure about `in.answerKey` while the row holds another valid key, or
// about the row's key while the row holds the authority's decision on it,
// is booked without touching the row (BookedBesideTheRow).
void BookCommandFailure(const TNFeCommandInputs& in, TMemo& memo, const std::string& situation,
                        const std::string& code, const std::string& detail, const std::string& message,
                        const std::string& historyText);

// The 23 method names in the order they are compared.
const std::vector<std::string>& CommandMethodNames();

// A PDF worth attaching: not empty, beginning "%PDF-", with "%%EOF" in its
// last 1,024 bytes.
bool IsSoundPdfFile(const std::string& fileName);

// Replies of the e-mail method.
inline constexpr const char* kEmailSentReply = "Email enviado com sucesso";

}  // namespace vrel
