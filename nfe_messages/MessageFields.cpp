/*
 * Pairs each typed read with the rCampo kind and the value conversion that belong together, so a
 * change to one needs the other, and builds the small texts that the request writers share.
 */
#include "nfe_messages/MessageFields.h"

#include "platform/FormatDateTime.h"

namespace vrel {

std::string LerStr(const TLeitor& leitor, const std::string& tag) { return leitor.rCampo(tcStr, tag).AsString(); }

int LerInt(const TLeitor& leitor, const std::string& tag) { return leitor.rCampo(tcInt, tag).AsInteger(); }

std::int64_t LerInt64(const TLeitor& leitor, const std::string& tag) {
    return leitor.rCampo(tcInt64, tag).AsInt64();
}

TDateTime LerDataHora(const TLeitor& leitor, const std::string& tag) {
    return leitor.rCampo(tcDatHor, tag).AsDateTime();
}

TDateTime LerData(const TLeitor& leitor, const std::string& tag) { return leitor.rCampo(tcDat, tag).AsDateTime(); }

Currency LerDe2(const TLeitor& leitor, const std::string& tag) { return leitor.rCampo(tcDe2, tag).AsCurrency(); }

double LerDe6(const TLeitor& leitor, const std::string& tag) { return leitor.rCampo(tcDe6, tag).AsFloat(); }

TvogTipoAmbiente LerTipoAmbiente(const TLeitor& leitor, const std::string& tag) {
    // The converter needs this flag, but its result is not passed on: callers see just the value
    // it returned.
    bool ok = false;
    return CodeToTipoAmbiente(ok, LerStr(leitor, tag));
}

void LerValoresAssinatura(const TLeitor& leitor, TSignature& signature) {
    // The URI is an attribute of Reference, while the other three values are element text.
    signature.URI = leitor.rAtributo("URI", "Reference");
    signature.DigestValue = LerStr(leitor, "DigestValue");
    signature.SignatureValue = LerStr(leitor, "SignatureValue");
    signature.X509Certificate = LerStr(leitor, "X509Certificate");
}

// The value goes in unescaped, so it must hold no quote or markup character.
std::string AtributoXml(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + value + "\"";
}

// In this pattern nn is the minutes, since mm is the month: 5 March 2024, 14:07:09 gives
// "20240305140709".
std::string NomeArquivoComDataHora(const std::string& suffix) {
    return FormatDateTime("yyyymmddhhnnss", Now()) + suffix;
}

}  // namespace vrel
