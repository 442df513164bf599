/*
 * Writes the taxpayer register query for one state, choosing a single search key from the
 * identifiers that are filled in.
 */
#include "nfe_messages/vogConsCad.h"

#include "nfe_messages/MessageFields.h"
#include "nfe_model/vogProcNFe.h"

namespace vrel {

bool TConsCad::GerarXML() {
    TGerador& g = FGerador;
    g.ArquivoFormatoXML.clear();
    g.wGrupo("ConsCad" + AtributoXml("xmlns", std::string(kNFeNamespaceURI)) + AtributoXml("versao", Versao));
    g.wGrupo("infCons");
    g.wCampo(tcStr, "GP04", "xServ", 8, 8, 1, "CONS-CAD", "Descrição do serviço");
    g.wCampo(tcStr, "GP05", "UF", 2, 2, 1, UF, "Sigla da UF");
    // The chain keeps the keys exclusive: with both IE and CNPJ set, the IE alone is written. With
    // all three empty, infCons closes right after UF.
    if (!IE.empty())
        g.wCampo(tcStr, "GP06", "IE", 2, 14, 1, IE, "Inscrição Estadual");
    else if (!CNPJ.empty())
        g.wCampoCNPJCPF("GP07", "CNPJ", CNPJ, true, true);
    else if (!CPF.empty())
        g.wCampoCNPJCPF("GP08", "CPF", CPF, true, true);
    g.wGrupo("/infCons");
    g.wGrupo("/ConsCad");
    return g.ListaDeAlertas.Count() == 0;
}

}  // namespace vrel
