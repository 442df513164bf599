/*
 * Reads the reply to a receipt query, with element names built from the document tag given to the
 * constructor. The status fields come first and decide whether the protocols are read at all.
 */
#include "nfe_messages/vogRetConsReciDFe.h"

#include "nfe_messages/MessageFields.h"

namespace vrel {

TRetConsReciDFe::TRetConsReciDFe(std::string AtagGrupoMsg) : FtagGrupoMsg(std::move(AtagGrupoMsg)) {}

bool TRetConsReciDFe::LerXML() {
    try {
        TLeitor& l = FLeitor;
        l.Grupo = l.Arquivo();
        // With the tag "NFe" the root is retConsReciNFe, the protocols are protNFe and their key
        // is chNFe.
        if (l.rExtrai(1, "retConsReci" + FtagGrupoMsg).empty()) return false;
        versao = l.rAtributo("versao");
        tpAmb = LerTipoAmbiente(l);
        verAplic = LerStr(l, "verAplic");
        nRec = LerStr(l, "nRec");
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        cUF = LerInt(l, "cUF");
        cMsg = LerInt(l, "cMsg");
        xMsg = LerStr(l, "xMsg");
        // Any other status is still a successful read, but leaves ProtDFe untouched.
        if (cStat != 104) return true;

        const std::string protTag = "prot" + FtagGrupoMsg;
        for (int i = 1;; ++i) {
            std::string prot = l.rExtrai(1, protTag, "", i);
            if (prot.empty()) break;
            TProtDFeCollectionItem& item = *ProtDFe.New();
            item.XMLprotDFe = std::move(prot);
            // The entry already holds its XML, so a protocol without infProt stays in the list
            // with its other fields at their defaults.
            if (l.rExtrai(2, "infProt").empty()) continue;
            item.Id = l.rAtributo("Id", "infProt");
            item.tpAmb = LerTipoAmbiente(l);
            item.verAplic = LerStr(l, "verAplic");
            item.chDFe = LerStr(l, "ch" + FtagGrupoMsg);
            item.dhRecbto = LerDataHora(l, "dhRecbto");
            item.nProt = LerStr(l, "nProt");
            item.digVal = LerStr(l, "digVal");
            item.cStat = LerInt(l, "cStat");
            item.xMotivo = LerStr(l, "xMotivo");
            item.cMSg = LerInt(l, "cMsg");
            item.xMsg = LerStr(l, "xMsg");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vrel
