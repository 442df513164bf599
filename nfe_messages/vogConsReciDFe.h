// The receipt query (consReci + family suffix, consReciNFe for NF-e): asks
// for the result of a batch by its receipt number.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogGerador.h"

namespace vrel {

class TConsReciDFe {
public:
    // ANameSpace is the whole namespace attribute text; AtagGrupoMsg the
    // family suffix ("NFe").
    TConsReciDFe(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg);
    TConsReciDFe(const TConsReciDFe&) = delete;
    TConsReciDFe& operator=(const TConsReciDFe&) = delete;

    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    TvogTipoAmbiente tpAmb = taProducao;
    std::string nRec;

    bool GerarXML();
    // The digits of nRec followed by "-ped-rec.xml".
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
    std::string FVersao;
    std::string FNameSpace;
    std::string FtagGrupoMsg;
};

}  // namespace vrel
