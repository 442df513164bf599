// One pass of the correction-letter e-mail workflow: every registered
// correction letter not yet e-mailed gets a fixed-form text and its event
// XML, one message per address, and its EMAIL flag: 1 when every address
// was sent, 2 when a send failed, the event file or the access key is bad,
// or the letter has no address.
#pragma once

#include <string>

#include "app/LogFiles.h"
#include "app/SendMailMessage.h"
#include "net/VrelMail.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

class TVrelNFe;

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
};

// Errors of the selection and of the EMAIL updates reach the caller.
void RunCorrectionLetterWorkflow(const TCorrectionLetterInputs& in);

std::string CorrectionLetterQuery(int databaseType, const std::string& branchSetting);
// The body lines of a letter.
TStringList CorrectionLetterBody(const std::string& numnota, const std::string& key, const std::string& protocolo,
                                 TDateTime dataProtocolo, const std::string& correcao);

}  // namespace vrel
