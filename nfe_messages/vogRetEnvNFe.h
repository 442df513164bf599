// The reply to a batch of invoices sent for authorisation (retEnviNFe): its
// status and the receipt under which the batch is processed.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "platform/DateTime.h"

namespace vrel {

// The receipt of an asynchronous batch.
struct TInfREC {
    std::string nRec;
    TDateTime dhRecbto = 0;
    int tMed = 0;
};

class TretEnvNFe {
public:
    TretEnvNFe() = default;
    TretEnvNFe(const TretEnvNFe&) = delete;
    TretEnvNFe& operator=(const TretEnvNFe&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    std::string versao;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    TInfREC infRec;

    // False when there is no retEnviNFe or a value cannot be read.
    bool LerXml();

private:
    TLeitorNFe FLeitor;
};

}  // namespace vrel
