#include "app/SendMailMessage.h"

#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/FileSystem.h"

namespace vrel {

void SendMailMessage(TVrelNFe& nfe, TVrelMail& mail, const std::string& server, const std::string& port,
                     const std::string& login, const std::string& password, const std::string& sender,
                     const std::string& recipient, const std::string& subject, const std::string& xmlFile,
                     const std::string& pdfFile, const std::string& thirdFile, const TStringList* bodyLines,
                     bool ssl, bool tls, const TMailSendLimits& limits) {
    nfe.NotasFiscais().Clear();
    mail.Clear();
    if (!xmlFile.empty()) nfe.NotasFiscais().LoadFromFile(xmlFile, false);
    mail.Subject = subject;
    if (bodyLines != nullptr) mail.AltBody().Assign(*bodyLines);

    if (!xmlFile.empty() && FileExists(xmlFile)) mail.AddAttachment(xmlFile, "", adAttachment);
    if (!pdfFile.empty() && FileExists(pdfFile)) mail.AddAttachment(pdfFile, "", adAttachment);
    if (!thirdFile.empty()) mail.AddAttachment(thirdFile, "", adAttachment);

    mail.SetHost(server);
    mail.AddAddress(recipient, "");
    mail.AddBCC(recipient);
    mail.SetPort(port);
    mail.SetUsername(login);
    mail.SetPassword(password);
    mail.From = sender;
    mail.SetSetSSL(ssl);
    mail.SetSetTLS(tls);
    mail.ReadingConfirmation = false;
    mail.UseThread = false;
    mail.FromName = "ZorvNFe";
    mail.SetAttempts(limits.attempts);
    mail.TimeOut = limits.timeOutMs;
    mail.Send(false);
}

}  // namespace vrel
