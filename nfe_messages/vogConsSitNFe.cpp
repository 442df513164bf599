/*
 * Writes the situation query for one invoice and derives the request's file name from the same
 * access key.
 */
#include "nfe_messages/vogConsSitNFe.h"

#include "foundation/VrelUtil_Strings.h"
#include "nfe_messages/MessageFields.h"
#include "nfe_model/vogProcNFe.h"

namespace vrel {

bool TConsSitNFe::GerarXML() {
    TGerador& g = FGerador;
    g.ArquivoFormatoXML.clear();
    g.wGrupo("consSitNFe" + AtributoXml("xmlns", std::string(kNFeNamespaceURI)) + AtributoXml("versao", Versao));
    g.wCampo(tcStr, "EP03", "tpAmb", 1, 1, 1, TipoAmbienteToCode(tpAmb), "Identificação do Ambiente");
    g.wCampo(tcStr, "EP04", "xServ", 9, 9, 1, "CONSULTAR", "Descrição do serviço");
    // The key is declared with an exact size of 44, so minimum and maximum are equal.
    g.wCampo(tcEsp, "EP05", "chNFe", 44, 44, 1, chNFe, "Chave da NFe");
    g.wGrupo("/consSitNFe");
    return g.ListaDeAlertas.Count() == 0;
}

// Characters other than digits are dropped from the name, so a key typed with spaces or
// punctuation still gives a plain file name.
std::string TConsSitNFe::ObterNomeArquivo() const { return DigitsOnly(chNFe) + "-ped-sit.xml"; }

}  // namespace vrel
