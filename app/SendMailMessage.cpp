/*
 * Prepares the caller's mail component for one message and sends it, with two scope objects that
 * change how a run of such messages goes out. A TMailSessionScope is opened before the first
 * SendMailMessage call and ends after the last, while a TBeforeMessageDataScope swaps a hook on
 * the same component. Both keep a reference to that component, so it must outlive them. Send
 * errors reach the caller; standard exceptions from closing the session or logging its warning are
 * swallowed, which lets the destructor finish.
 */
#include "app/SendMailMessage.h"

#include "app/CommandReplies.h"
#include "app/LogFiles.h"
#include "app/MailFailureText.h"

#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/FileSystem.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

#include "foundation/Quibsock.h"
#include "platform/Text.h"

namespace vrel {

std::string NewMessageId(const std::string& senderAddress) {
    static std::atomic<unsigned> count{0};
    std::string domain;
    if (const std::size_t at = senderAddress.rfind('@'); at != std::string::npos) domain = Trim(senderAddress.substr(at + 1));
    // A domain fit for the right-hand side of the identifier: no blank,
    // bracket or second "@".
    if (domain.empty() || domain.find_first_of(" \t<>@\"()[],;:\\") != std::string::npos) domain = HostName();
    if (domain.empty()) domain = "localhost";
    std::random_device device;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // At most 16 hex digits, 20 characters of process id, 10 digits of count, 8 random hex digits,
    // three dots and the terminator: 58 of the 96 bytes. The atomic increment gives two threads
    // different counts within the same microsecond.
    char text[96];
    std::snprintf(text, sizeof text, "%llx.%ld.%u.%08x", static_cast<unsigned long long>(micros),
                  static_cast<long>(::getpid()), ++count, static_cast<unsigned>(device()));
    return std::string(text) + "@" + domain;
}

bool HoldsInvoiceFrom(TNotasFiscais& notas, const std::string& xmlFile) {
    return !xmlFile.empty() && notas.Count() == 1 && notas.Items(0)->NomeArq() == xmlFile;
}

void SendMailMessage(TVrelNFe& nfe, TVrelMail& mail, const TSmtpAccount& account, const std::string& recipient,
                     const std::string& subject, const std::string& xmlFile, const std::string& pdfFile,
                     const std::string& thirdFile, const TStringList* bodyLines) {
    TNotasFiscais& notas = nfe.NotasFiscais();
    // With an empty xmlFile the test is false as well, so the collection is emptied and no invoice
    // of an earlier message stays in it.
    if (!HoldsInvoiceFrom(notas, xmlFile)) {
        notas.Clear();
        if (!xmlFile.empty()) notas.LoadFromFile(xmlFile, false);
    }
    mail.Clear();
    mail.Subject = subject;
    if (bodyLines != nullptr) mail.AltBody().Assign(*bodyLines);

    if (!xmlFile.empty() && FileExists(xmlFile)) mail.AddAttachment(xmlFile, "", adAttachment);
    if (!pdfFile.empty() && FileExists(pdfFile)) mail.AddAttachment(pdfFile, "", adAttachment);
    // Not tested for existence like the other two, so a missing third file reaches AddAttachment
    // instead of being left out silently.
    if (!thirdFile.empty()) mail.AddAttachment(thirdFile, "", adAttachment);

    mail.SetHost(account.server);
    mail.AddAddress(recipient, "");
    mail.AddBCC(recipient);
    mail.SetPort(account.port);
    mail.SetUsername(account.login);
    mail.SetPassword(account.password);
    mail.From = account.sender;
    mail.SetSetSSL(account.ssl);
    mail.SetSetTLS(account.tls);
    mail.ReadingConfirmation = false;
    mail.UseThread = false;
    mail.FromName = account.senderName;
    mail.MIMEMess().Header().MessageID = NewMessageId(account.sender);
    mail.SetAttempts(account.limits.attempts);
    mail.TimeOut = account.limits.timeOutMs;
    mail.Send(false);
}

TMailSessionScope::TMailSessionScope(TVrelMail& mail, std::string logFile, std::string numord)
    : mail_(mail), logFile_(std::move(logFile)), numord_(std::move(numord)) {
    mail_.KeepSession = true;
}

TMailSessionScope::~TMailSessionScope() {
    // Reset before EndSession, so the flag is off on every way out, also when the farewell throws.
    mail_.KeepSession = false;
    std::string warning;
    try {
        warning = mail_.EndSession();
    } catch (const std::exception&) {
        // The messages are delivered; a farewell that fails must not undo that.
        return;
    }
    if (!warning.empty() && !logFile_.empty()) LogDeliveredWithSmtpWarning(logFile_, numord_, warning);
}

// The initialisers run first, so the old hook is in earlier_ before the body overwrites it. Nested
// scopes must end in reverse order for the right hook to come back.
TBeforeMessageDataScope::TBeforeMessageDataScope(TVrelMail& mail, std::function<void()> check)
    : mail_(mail), earlier_(std::move(mail.BeforeMessageData)) {
    mail_.BeforeMessageData = std::move(check);
}

TBeforeMessageDataScope::~TBeforeMessageDataScope() { mail_.BeforeMessageData = std::move(earlier_); }

void LogDeliveredWithSmtpWarning(const std::string& logFile, const std::string& numord, const std::string& warning) {
    try {
        AppendLogText(logFile, CommandSuccessLine(numord, ". E-mail entregue; aviso SMTP: " + MailFailureText(warning)));
    } catch (const std::exception&) {
        // The message is delivered; a log that cannot be written must not undo that.
    }
}

}  // namespace vrel
