// The CSC administration request (admCscNFCe): query the issuer's active
// consumer-invoice security codes, ask for a new one or revoke one.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/vogGerador.h"

namespace vrel {

class TAdmCSCNFCe {
public:
    TAdmCSCNFCe() = default;
    TAdmCSCNFCe(const TAdmCSCNFCe&) = delete;
    TAdmCSCNFCe& operator=(const TAdmCSCNFCe&) = delete;

    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    std::string Versao;
    TvogTipoAmbiente tpAmb = taProducao;
    TvogIndOperacao indOP = ioConsultaCSC;
    // The first eight digits of the issuer's CNPJ.
    std::string raizCNPJ;
    // The code to revoke (written only for a revocation).
    int idCsc = 0;
    std::string codigoCsc;

    bool GerarXML();
    // "yyyymmddhhnnss-ped-csc.xml" of the current local time.
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
};

}  // namespace vrel
