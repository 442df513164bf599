/*
 * Writes the service-status request, whose root name, namespace, version and use of cUF are fixed
 * at construction, while the environment and state are read from the public fields at each
 * GerarXML call.
 */
#include "nfe_messages/vogConsStatServ.h"

#include "nfe_messages/MessageFields.h"

namespace vrel {

TConsStatServ::TConsStatServ(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg, bool AGerarcUF)
    : FVersao(std::move(AVersao)),
      FNameSpace(std::move(ANameSpace)),
      FtagGrupoMsg(std::move(AtagGrupoMsg)),
      FGerarcUF(AGerarcUF) {}

bool TConsStatServ::GerarXML() {
    TGerador& g = FGerador;
    g.ArquivoFormatoXML.clear();
    g.wGrupo("consStatServ" + FtagGrupoMsg + " " + FNameSpace + AtributoXml("versao", FVersao));
    g.wCampo(tcStr, "FP03", "tpAmb", 1, 1, 1, TipoAmbienteToCode(tpAmb), "Identificação do Ambiente");
    // When the flag is off, the element is left out whatever cUF holds; when it is on, cUF must be
    // set first, as its default of 0 is no state code.
    if (FGerarcUF) g.wCampo(tcInt, "FP04", "cUF", 2, 2, 1, cUF, "Código do UF (Unidade da Federação)");
    g.wCampo(tcStr, "FP05", "xServ", 6, 6, 1, "STATUS", "Descrição do serviço");
    // The closing name repeats the suffix but none of the attributes.
    g.wGrupo("/consStatServ" + FtagGrupoMsg);
    return g.ListaDeAlertas.Count() == 0;
}

std::string TConsStatServ::ObterNomeArquivo() const { return NomeArquivoComDataHora("-ped-sta.xml"); }

}  // namespace vrel
