// Applying the settings file's values to the fiscal component's
// configuration tree, and the values the main window gives that tree before
// any setting is read. The NF-e-specific steps (document version and model,
// invoice-block and rejection-938 options, the NF-e folders) and the DANFE
// printer's steps join when the NF-e component and the DANFE printer exist.
#pragma once

#include <string>

#include "app/SettingsFile.h"
#include "dfe_core/VrelDFeConfiguracoes.h"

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

}  // namespace vrel
