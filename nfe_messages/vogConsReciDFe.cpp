/*
 * Writes the receipt query for a document family, with the root name, namespace and version fixed
 * at construction and the receipt number set later.
 */
#include "nfe_messages/vogConsReciDFe.h"

#include "foundation/VrelUtil_Strings.h"
#include "nfe_messages/MessageFields.h"

namespace vrel {

TConsReciDFe::TConsReciDFe(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg)
    : FVersao(std::move(AVersao)), FNameSpace(std::move(ANameSpace)), FtagGrupoMsg(std::move(AtagGrupoMsg)) {}

bool TConsReciDFe::GerarXML() {
    TGerador& g = FGerador;
    g.ArquivoFormatoXML.clear();
    // FNameSpace already holds the complete attribute, so it needs just a separating space. The
    // suffix "NFe" makes the root consReciNFe, and the closing tag below must be built from the
    // same suffix.
    g.wGrupo("consReci" + FtagGrupoMsg + " " + FNameSpace + AtributoXml("versao", FVersao));
    g.wCampo(tcStr, "BP03", "tpAmb", 1, 1, 1, TipoAmbienteToCode(tpAmb), "Identificação do Ambiente");
    g.wCampo(tcEsp, "BP04", "nRec", 15, 15, 1, nRec, "Numero do recibo");
    g.wGrupo("/consReci" + FtagGrupoMsg);
    return g.ListaDeAlertas.Count() == 0;
}

std::string TConsReciDFe::ObterNomeArquivo() const { return DigitsOnly(nRec) + "-ped-rec.xml"; }

}  // namespace vrel
