// The register query (ConsCad): asks a state's taxpayer register for the
// entries of one taxpayer by IE, CNPJ or CPF (the first one given).
#pragma once

#include <string>

#include "foundation/vogGerador.h"

namespace vrel {

class TConsCad {
public:
    TConsCad() = default;
    TConsCad(const TConsCad&) = delete;
    TConsCad& operator=(const TConsCad&) = delete;

    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    std::string UF;
    std::string IE;
    std::string CNPJ;
    std::string CPF;
    std::string Versao;

    bool GerarXML();

private:
    TGerador FGerador;
};

}  // namespace vrel
