// The service-status reply (retConsStatServ): status code, reason, the
// authority's clock and the service's mean processing time.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "platform/DateTime.h"

namespace vrel {

class TRetConsStatServ {
public:
    explicit TRetConsStatServ(std::string AtagGrupoMsg = "");
    TRetConsStatServ(const TRetConsStatServ&) = delete;
    TRetConsStatServ& operator=(const TRetConsStatServ&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    std::string versao;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    TDateTime dhRecbto = 0;
    int tMed = 0;
    TDateTime dhRetorno = 0;
    std::string xObs;

    // Reads Leitor().Arquivo; False when the root is missing (nothing
    // changes) or a value cannot be read (what was read stays).
    bool LerXml();

private:
    TLeitorNFe FLeitor;
    std::string FtagGrupoMsg;
};

}  // namespace vrel
