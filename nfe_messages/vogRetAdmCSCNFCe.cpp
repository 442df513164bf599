/*
 * Reads the CSC administration reply into its fields, first the status values of the root, then
 * one entry per dadosCsc group, turning exceptions into a False result.
 */
#include "nfe_messages/vogRetAdmCSCNFCe.h"

#include "nfe_messages/MessageFields.h"

namespace vrel {

bool TRetAdmCSCNFCe::LerXml() {
    try {
        TLeitor& l = FLeitor;
        l.Grupo = l.Arquivo();
        if (l.rExtrai(1, "retAdmCscNFCe").empty()) return false;
        bool ok = false;
        versao = l.rAtributo("versao");
        tpAmb = LerTipoAmbiente(l);
        indOP = CodeToIndOperacao(ok, LerStr(l, "indOp"));
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        int lidos = 0;
        for (int i = 1; !l.rExtraiView(2, "dadosCsc", "", i).empty(); ++i, ++lidos) {
            TRetdadosCscCollectionItem& item = *dadosCsc.New();
            item.idCsc = LerInt(l, "idCsc");
            item.codigoCsc = LerStr(l, "codigoCsc");
        }
        // The placeholder has idCsc 0 and an empty code, so a non-empty list does not prove that a
        // code came back.
        if (lidos == 0) dadosCsc.New();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vrel
