/*
 * Reads a service-status reply into plain fields by making the root the reader's current group and
 * then taking each value from it.
 */
#include "nfe_messages/vogRetConsStatServ.h"

#include "nfe_messages/MessageFields.h"

namespace vrel {

TRetConsStatServ::TRetConsStatServ(std::string AtagGrupoMsg) : FtagGrupoMsg(std::move(AtagGrupoMsg)) {}

bool TRetConsStatServ::LerXml() {
    try {
        TLeitor& l = FLeitor;
        // Puts the whole text back as the current group, replacing one left by an earlier read.
        l.Grupo = l.Arquivo();
        // An empty suffix gives "retConsStatServ"; the suffix "CTe" gives "retConsStatServCTe".
        const std::string root = "retConsStatServ" + FtagGrupoMsg;
        if (l.rExtrai(1, root).empty()) return false;
        versao = l.rAtributo("versao", root);
        tpAmb = LerTipoAmbiente(l);
        verAplic = LerStr(l, "verAplic");
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        cUF = LerInt(l, "cUF");
        dhRecbto = LerDataHora(l, "dhRecbto");
        tMed = LerInt(l, "tMed");
        dhRetorno = LerDataHora(l, "dhRetorno");
        xObs = LerStr(l, "xObs");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vrel
