/*
 * Copies the fields of a reply's retEnviNFe group into public members, turning a standard
 * exception raised during reading into a false result.
 */
#include "nfe_messages/vogRetEnvNFe.h"

#include "nfe_messages/MessageFields.h"

namespace vrel {

bool TretEnvNFe::LerXml() {
    try {
        TLeitor& l = FLeitor;
        l.Grupo = l.Arquivo();
        if (l.rExtrai(1, "retEnviNFe").empty()) return false;
        versao = l.rAtributo("versao");
        tpAmb = LerTipoAmbiente(l);
        verAplic = LerStr(l, "verAplic");
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        cUF = LerInt(l, "cUF");
        infRec.nRec = LerStr(l, "nRec");
        infRec.dhRecbto = LerDataHora(l, "dhRecbto");
        infRec.tMed = LerInt(l, "tMed");
        return true;
    } catch (const std::exception&) {
        // Members assigned before the exception keep their new values.
        return false;
    }
}

}  // namespace vrel
