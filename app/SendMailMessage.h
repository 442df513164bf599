// The one place where the program sets up the mail component: every
// message (invoice, stuck-invoice alert, correction letter) starts from a
// cleared message and gets every server property again.
#pragma once

#include <string>

#include "net/VrelMail.h"
#include "platform/StringList.h"

namespace vrel {

class TVrelNFe;

// The program sends with a 30 s time-out per step and 10 attempts; tests
// with a silent server lower both.
struct TMailSendLimits {
    int timeOutMs = 30000;
    std::uint8_t attempts = 10;
};

// Clears the invoice collection and the message, loads the XML into the
// collection when one is given, fills subject and plain body, attaches the
// XML and PDF when they exist and the third file whenever it is given,
// sets the server, the recipient as To and blind copy, the login, sender,
// TLS options and limits, and sends on this thread. Nothing is caught: a
// refused attachment, a damaged XML or a failed send raises to the caller.
void SendMailMessage(TVrelNFe& nfe, TVrelMail& mail, const std::string& server, const std::string& port,
                     const std::string& login, const std::string& password, const std::string& sender,
                     const std::string& recipient, const std::string& subject, const std::string& xmlFile,
                     const std::string& pdfFile, const std::string& thirdFile, const TStringList* bodyLines,
                     bool ssl, bool tls, const TMailSendLimits& limits = {});

}  // namespace vrel
