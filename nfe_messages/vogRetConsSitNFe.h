// The protocol-query reply (retConsSitNFe): the query status, the invoice's
// authorisation protocol, a cancellation result group and every processed
// event registered for the invoice.
#pragma once

#include <memory>
#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/VrelBase.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "nfe_messages/vogRetEnvEventoNFe.h"
#include "nfe_model/vogProcNFe.h"
#include "platform/DateTime.h"

namespace vrel {

// The cancellation result group (infCanc) of older replies.
struct TRetCancNFe {
    std::string versao;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    std::string chNFE;
    TDateTime dhRecbto = 0;
    std::string nProt;
};

// One processed event of the reply, read by its own event reader.
class TRetEventoNFeCollectionItem {
public:
    TRetEventoNFe RetEventoNFe;
};
class TRetEventoNFeCollection : public TVrelObjectList<TRetEventoNFeCollectionItem> {};

class TRetConsSitNFe {
public:
    TRetConsSitNFe();
    TRetConsSitNFe(const TRetConsSitNFe&) = delete;
    TRetConsSitNFe& operator=(const TRetConsSitNFe&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    std::string versao;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    TDateTime dhRecbto = 0;
    std::string chNfe;
    std::string nRec;
    // The protocol fields of the invoice's protNFe.
    TProcNFe protNFe;
    std::string XMLprotNFe;
    TRetCancNFe retCancNFe;
    // The processed events: empty before the first read, replaced by each
    // read that gets past the root.
    TRetEventoNFeCollection& procEventoNFe() { return *FprocEventoNFe; }

    // False when the root is missing (nothing changes) or a value cannot be
    // read (what was read stays).
    bool LerXml();

private:
    TLeitorNFe FLeitor;
    std::unique_ptr<TRetEventoNFeCollection> FprocEventoNFe;
};

}  // namespace vrel
