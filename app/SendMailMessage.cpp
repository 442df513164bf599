#include "app/SendMailMessage.h"

#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/FileSystem.h"

namespace vrel {

bool HoldsInvoiceFrom(TNotasFiscais& notas, const std::string& xmlFile) {
    return !xmlFile.empty() && notas.Count() == 1 && notas.Items(0)->NomeArq() == xmlFile;
}

void SendMailMessage(TVrelNFe& nfe, TVrelMail& mail, const TSmtpAccount& account, const std::string& recipient,
                     const std::string& subject, const std::string& xmlFile, const std::string& pdfFile,
                     const std::string& thirdFile, const TStringList* bodyLines) {
    TNotasFiscais& notas = nfe.NotasFiscais();
    if (!HoldsInvoiceFrom(notas, xmlFile)) {
        notas.Clear();
        if (!xmlFile.empty()) notas.LoadFromFile(xmlFile, false);
    }
    mail.Clear();
    mail.Subject = subject;
    if (bodyLines != nullptr) mail.AltBody().Assign(*bodyLines);

    if (!xmlFile.empty() && FileExists(xmlFile)) mail.AddAttachment(xmlFile, "", adAttachment);
    if (!pdfFile.empty() && FileExists(pdfFile)) mail.AddAttachment(pdfFile, "", adAttachment);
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
    mail.FromName = "ZorvNFe";
    mail.SetAttempts(account.limits.attempts);
    mail.TimeOut = account.limits.timeOutMs;
    mail.Send(false);
}

}  // namespace vrel
