// The CSC administration reply (retAdmCscNFCe): status and the codes.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelBase.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"

namespace vrel {

struct TRetdadosCscCollectionItem {
    int idCsc = 0;
    std::string codigoCsc;
};
class TRetdadosCscCollection : public TVrelObjectList<TRetdadosCscCollectionItem> {};

class TRetAdmCSCNFCe {
public:
    TRetAdmCSCNFCe() = default;
    TRetAdmCSCNFCe(const TRetAdmCSCNFCe&) = delete;
    TRetAdmCSCNFCe& operator=(const TRetAdmCSCNFCe&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    std::string versao;
    TvogTipoAmbiente tpAmb = taProducao;
    TvogIndOperacao indOP = ioConsultaCSC;
    int cStat = 0;
    std::string xMotivo;
    TRetdadosCscCollection dadosCsc;

    // False when the root is missing or a value cannot be read. A read that
    // finds no code appends one empty entry.
    bool LerXml();

private:
    TLeitorNFe FLeitor;
};

}  // namespace vrel
