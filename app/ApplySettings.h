// Applying the settings file's values to the NF-e component's configuration
// tree and to the DANFE printer, and the values the main window gives its
// components before any setting is read.
#pragma once

#include <string>

#include "app/SettingsFile.h"
#include "dfe_core/VrelDFeConfiguracoes.h"
#include "net/VrelMail.h"
#include "nfe_component/VrelNFe.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "nfe_component/VrelNFeDANFEClass.h"

namespace vrel {

// The responsible-technician flag handed to the NF-e builder.
bool ResponsibleTechnicianFlag();

// The initial values of the window's components for the configuration tree:
// OpenSSL back-ends (libOpenSSL, cryOpenSSL, httpOpenSSL, xsLibXml2), the
// alert pattern, state "SP", no wait before the receipt query, "|" as line
// break of the services and technical-contact id 0.
void SetConfigurationFormDefaults(TConfiguracoes& configuracoes);

// Certificate, validity check, exchange folder (a "Logs" folder in the
// program folder when none is set), the stored back-end preset then the
// three individual back-ends, TLS protocol, file options, state, environment,
// time-zone mode, receipt polling, proxy; empties the branch-list cache.
// Waits below 1,000 are seconds, 1,000 and above milliseconds. A back-end
// or protocol ordinal outside its list raises EArgumentOutOfRangeException.
void ApplySettingsToConfiguration(TConfiguracoes& configuracoes, const TSettings& settings,
                                  const std::string& applicationFolder);

// The DANFE printer's initial values: margins of 0.7 mm, no logo expansion
// box, integer decimals 2 with ",0.00" masks, no invoice block.
void SetDANFEFormDefaults(TVrelNFeDANFEClass& danfe);
// The printer's own options: font sizes of the company name, the address and
// the other fields, the height of common lines and the watermark.
void ApplyDANFePrinterSettings(TVrelNFeDANFeRL& printer, const TSettings& settings);
// The mail component's initial values: loopback host, port "25", no TLS,
// TLS 1.2, 30 s time-out, 3 attempts, UTF-8 as sent and as held.
void SetMailFormDefaults(TVrelMail& mail);

// Every step: the configuration tree as ApplySettingsToConfiguration does,
// then document version 4.00 and model 55, the invoice-block and
// rejection-938 options, the NF-e folders, and the DANFE printer given its
// options and fonts and linked to the component as its DANFE. The mail
// component is set up before each message instead.
void ApplySettings(TVrelNFe& nfe, TVrelNFeDANFeRL& danfe, const TSettings& settings,
                   const std::string& applicationFolder);

}  // namespace vrel
