// The number-voiding reply (retInutNFe), also read from a processed voiding
// document that holds the request and the reply.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "platform/DateTime.h"

namespace vrel {

// The voided range as a request or a reply states it.
struct TFaixaInutilizacao {
    TvogTipoAmbiente tpAmb = taProducao;
    int cUF = 0;
    int ano = 0;
    // The issuer's CNPJ; for state 51, its CPF when no CNPJ is given.
    std::string CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
};
// Reads the range from the reader's current group.
TFaixaInutilizacao LerFaixaInutilizacao(const TLeitor& leitor);

class TRetInutNFe {
public:
    TRetInutNFe() = default;
    TRetInutNFe(const TRetInutNFe&) = delete;
    TRetInutNFe& operator=(const TRetInutNFe&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    std::string versao;
    std::string Id;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    std::string xJust;
    int cUF = 0;
    int ano = 0;
    std::string CNPJ;
    int Modelo = 0;
    int Serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    TDateTime dhRecbto = 0;
    std::string nProt;

    // False when neither retInutNFe nor infInut is present, or a value
    // cannot be read.
    bool LerXml();

private:
    TLeitorNFe FLeitor;
};

}  // namespace vrel
