// Small pieces shared by the request writers and reply readers of the NF-e
// service messages: typed field reads over a TLeitor, the values of a read
// signature, the time-stamped file name of a request and the quoted
// attribute text of a start tag.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogLeitor.h"
#include "nfe_model/vogSignature.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

namespace vrel {

// Field reads of the current group of a reader (rCampo by kind).
std::string LerStr(const TLeitor& leitor, const std::string& tag);
int LerInt(const TLeitor& leitor, const std::string& tag);
std::int64_t LerInt64(const TLeitor& leitor, const std::string& tag);
TDateTime LerDataHora(const TLeitor& leitor, const std::string& tag);
TDateTime LerData(const TLeitor& leitor, const std::string& tag);
Currency LerDe2(const TLeitor& leitor, const std::string& tag);
double LerDe6(const TLeitor& leitor, const std::string& tag);
// tpAmb through CodeToTipoAmbiente: an unknown code gives taProducao.
TvogTipoAmbiente LerTipoAmbiente(const TLeitor& leitor, const std::string& tag = "tpAmb");

// The reference URI, digest, signature value and certificate of the
// Signature element held in the reader's current group.
void LerValoresAssinatura(const TLeitor& leitor, TSignature& signature);

// " name=\"value\"": an attribute for the text of a start tag.
std::string AtributoXml(const std::string& name, const std::string& value);
// The current local date and time as "yyyymmddhhnnss" followed by suffix.
std::string NomeArquivoComDataHora(const std::string& suffix);

}  // namespace vrel
