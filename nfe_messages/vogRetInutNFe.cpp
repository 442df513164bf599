#include "nfe_messages/vogRetInutNFe.h"

#include "nfe_messages/MessageFields.h"

namespace vrel {

bool TRetInutNFe::LerXml() {
    try {
        TLeitor& l = FLeitor;
        // In a processed document the identifier is the request's.
        if (!l.rExtrai(1, "inutNFe").empty()) Id = l.rAtributo("Id");
        if (l.rExtrai(1, "retInutNFe").empty() && l.rExtrai(1, "infInut").empty()) return false;

        versao = l.rAtributo("versao");
        tpAmb = LerTipoAmbiente(l);
        verAplic = LerStr(l, "verAplic");
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        cUF = LerInt(l, "cUF");
        ano = LerInt(l, "ano");
        CNPJ = LerStr(l, "CNPJ");
        if (cUF == 51 && CNPJ.empty()) CNPJ = LerStr(l, "CPF");
        Modelo = LerInt(l, "mod");
        Serie = LerInt(l, "serie");
        nNFIni = LerInt(l, "nNFIni");
        nNFFin = LerInt(l, "nNFFin");
        dhRecbto = LerDataHora(l, "dhRecbto");
        nProt = LerStr(l, "nProt");

        if (!l.rExtrai(1, "infInut").empty()) xJust = LerStr(l, "xJust");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vrel
