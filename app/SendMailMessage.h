// The one place where the program sets up the mail component: every
// message (invoice, stuck-invoice alert, correction letter) starts from a
// cleared message and gets every server property again.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "net/VrelMail.h"
#include "platform/StringList.h"

namespace vrel {

class TNotasFiscais;
class TVrelNFe;

// The program sends with a 30 s time-out per step and 10 attempts; tests
// with a silent server lower both.
struct TMailSendLimits {
    int timeOutMs = 30000;
    std::uint8_t attempts = 10;
};

// The account every message goes out through, as the settings give it.
struct TSmtpAccount {
    std::string server{}, port{};
    std::string sender{};  // the From address
    // The display name beside the From address. The settings page has no
    // field for it, so the program sends as "ZorvNFe".
    std::string senderName = "ZorvNFe";
    std::string login{}, password{};  // empty: no login
    bool ssl = false, tls = false;
    TMailSendLimits limits{};
};

// Clears the invoice collection and the message, loads the XML into the
// collection when one is given (kept as it is when the collection already
// holds the one invoice loaded from that file, as the e-mail command leaves
// it: the XML is parsed once per send, not twice), fills subject and plain body, attaches the
// XML and PDF when they exist and the third file whenever it is given,
// sets the account's server, the recipient as To and blind copy, the
// account's login, sender (address and display name), TLS options and
// limits, gives the message a Message-ID of its own in the sender's domain
// (its Date is the time it is built), and sends on this thread. Nothing is caught: a refused attachment, a damaged XML or a
// failed send raises to the caller.
// Whether the collection holds exactly one invoice, loaded from the file.
bool HoldsInvoiceFrom(TNotasFiscais& notas, const std::string& xmlFile);

void SendMailMessage(TVrelNFe& nfe, TVrelMail& mail, const TSmtpAccount& account, const std::string& recipient,
                     const std::string& subject, const std::string& xmlFile, const std::string& pdfFile,
                     const std::string& thirdFile, const TStringList* bodyLines);

// One SMTP session for the messages sent while the scope lives (an
// invoice's addresses: the customer's copy and the audit copy), instead of
// a connection, greeting and QUIT per message. Each message keeps its own
// transaction and its own outcome. At the end the session is closed; a QUIT
// left without answer is written to the log as the invoice's SMTP warning
// (its messages were delivered all the same).
class TMailSessionScope {
public:
    TMailSessionScope(TVrelMail& mail, std::string logFile, std::string numord);
    ~TMailSessionScope();
    TMailSessionScope(const TMailSessionScope&) = delete;
    TMailSessionScope& operator=(const TMailSessionScope&) = delete;

private:
    TVrelMail& mail_;
    const std::string logFile_, numord_;
};

// While it lives, `check` is the mail component's last word before each
// message's data goes out (TVrelMail::BeforeMessageData): what it raises
// withholds the message. The earlier one is put back at the end.
class TBeforeMessageDataScope {
public:
    TBeforeMessageDataScope(TVrelMail& mail, std::function<void()> check);
    ~TBeforeMessageDataScope();
    TBeforeMessageDataScope(const TBeforeMessageDataScope&) = delete;
    TBeforeMessageDataScope& operator=(const TBeforeMessageDataScope&) = delete;

private:
    TVrelMail& mail_;
    std::function<void()> earlier_;
};

// Raised by a last word before the data that withholds the message: the
// caller knows why.
class EMessageWithheld : public std::runtime_error {
public:
    EMessageWithheld() : std::runtime_error("mensagem retida antes do envio") {}
};

// Writes to `logFile` that invoice `numord`'s messages were delivered with
// the SMTP warning `warning` (told in Portuguese). A log that cannot be
// written is passed over: the messages are delivered all the same.
void LogDeliveredWithSmtpWarning(const std::string& logFile, const std::string& numord, const std::string& warning);

// A Message-ID (without the angle brackets) unique to one message: the
// time, the process, a count of the process's messages and a random part,
// "@" the domain of the sender address (the host name when it has none).
std::string NewMessageId(const std::string& senderAddress);

}  // namespace vrel
