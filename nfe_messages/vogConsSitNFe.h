// The protocol query (consSitNFe): asks for the current situation of one
// invoice by its access key.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogGerador.h"

namespace vrel {

class TConsSitNFe {
public:
    TConsSitNFe() = default;
    TConsSitNFe(const TConsSitNFe&) = delete;
    TConsSitNFe& operator=(const TConsSitNFe&) = delete;

    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    TvogTipoAmbiente tpAmb = taProducao;
    std::string chNFe;
    std::string Versao;

    bool GerarXML();
    // The digits of chNFe followed by "-ped-sit.xml".
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
};

}  // namespace vrel
