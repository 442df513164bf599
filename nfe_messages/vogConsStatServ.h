// The service-status request (consStatServ): asks the authority whether its
// NF-e service of one state is operating.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogGerador.h"

namespace vrel {

class TConsStatServ {
public:
    // AVersao: the versao attribute; ANameSpace: the whole namespace
    // attribute text, written as given; AtagGrupoMsg: suffix of the root
    // element's name; AGerarcUF: whether cUF is written.
    TConsStatServ(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg, bool AGerarcUF);
    TConsStatServ(const TConsStatServ&) = delete;
    TConsStatServ& operator=(const TConsStatServ&) = delete;

    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    TvogTipoAmbiente tpAmb = taProducao;
    int cUF = 0;

    // Writes the request into Gerador().ArquivoFormatoXML; True when no alert
    // was raised (the text is written either way).
    bool GerarXML();
    // "yyyymmddhhnnss-ped-sta.xml" of the current local time.
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
    std::string FVersao;
    std::string FNameSpace;
    std::string FtagGrupoMsg;
    bool FGerarcUF;
};

}  // namespace vrel
