/*
 * Writes the CSC request into the generator's text from the public fields, which must be set
 * before GerarXML is called, and reports through its result whether the generator holds no alert.
 */
#include "nfe_messages/vogAdmCSCNFCe.h"

#include "foundation/vogAuxiliar.h"
#include "nfe_messages/MessageFields.h"
#include "nfe_model/vogProcNFe.h"

namespace vrel {

bool TAdmCSCNFCe::GerarXML() {
    TGerador& g = FGerador;
    g.ArquivoFormatoXML.clear();
    g.wGrupo("admCscNFCe" + AtributoXml("xmlns", std::string(kNFeNamespaceURI)) + AtributoXml("versao", Versao));
    g.wCampo(tcStr, "AP03", "tpAmb", 1, 1, 1, TipoAmbienteToCode(tpAmb), "Identificação do Ambiente");
    g.wCampo(tcStr, "AP04", "indOp", 1, 1, 1, IndOperacaoToCode(indOP), "Indicador de Operação");
    g.wCampo(tcStr, "AP05", "raizCNPJ", 8, 8, 1, raizCNPJ, "Raiz do CNPJ");
    // A query or a request for a new code ends after raizCNPJ; just a revocation has to name the
    // code it concerns.
    if (indOP == ioRevogaCSC) {
        g.wGrupo("dadosCsc");
        // Padding meets the fixed size of six: idCsc 7 is written as "000007".
        g.wCampo(tcStr, "AP07", "idCsc", 6, 6, 1, IntToFixedWidth(idCsc, 6), "Identificador do CSC");
        g.wCampo(tcStr, "AP08", "codigoCsc", 16, 16, 1, codigoCsc, "Código do CSC");
        g.wGrupo("/dadosCsc");
    }
    g.wGrupo("/admCscNFCe");
    return g.ListaDeAlertas.Count() == 0;
}

std::string TAdmCSCNFCe::ObterNomeArquivo() const { return NomeArquivoComDataHora("-ped-csc.xml"); }

}  // namespace vrel
