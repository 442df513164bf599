// The reader of every document that carries events or event results: the
// reply to an event batch (retEnvEvento), a processed event (procEventoNFe:
// the signed evento and its retEvento) and a bare evento as sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/VrelBase.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "nfe_messages/vogEventoNFe.h"
#include "nfe_model/vogSignature.h"

namespace vrel {

class TRetInfEventoCollectionItem {
public:
    TRetInfEvento RetInfEvento;
};
class TRetInfEventoCollection : public TVrelObjectList<TRetInfEventoCollectionItem> {};

class TRetEventoNFe {
public:
    TRetEventoNFe() = default;
    TRetEventoNFe(const TRetEventoNFe&) = delete;
    TRetEventoNFe& operator=(const TRetEventoNFe&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    // The batch status, or for a processed event its result's values.
    std::int64_t idLote = 0;
    std::string versao;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    // One entry per result read; every read appends.
    TRetInfEventoCollection retEvento;
    // The sent event and the values of its signature.
    TInfEvento InfEvento;
    TSignature signature;
    // Not set by the reader: callers keep the read text here.
    std::string XML;

    // True when an evento or a result group was read; False when the text
    // holds neither (nothing changes) or a value cannot be read (what was
    // read stays).
    bool LerXml();

private:
    void LerEvento();
    void LerDetEvento();
    bool LerResultados();

    TLeitorNFe FLeitor;
};

}  // namespace vrel
