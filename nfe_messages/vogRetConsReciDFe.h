// The receipt-query reply (retConsReci + family suffix): the batch's status
// and, once the batch is processed (104), one protocol per document.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/VrelBase.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "platform/DateTime.h"

namespace vrel {

// One protocol (prot + family suffix).
struct TProtDFeCollectionItem {
    std::string Id;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    std::string chDFe;
    TDateTime dhRecbto = 0;
    std::string nProt;
    std::string digVal;
    int cStat = 0;
    std::string xMotivo;
    int cMSg = 0;
    std::string xMsg;
    // The whole protocol element, start tag to end tag.
    std::string XMLprotDFe;
};

class TProtDFeCollection : public TVrelObjectList<TProtDFeCollectionItem> {};

class TRetConsReciDFe {
public:
    explicit TRetConsReciDFe(std::string AtagGrupoMsg);
    TRetConsReciDFe(const TRetConsReciDFe&) = delete;
    TRetConsReciDFe& operator=(const TRetConsReciDFe&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    std::string versao;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    std::string nRec;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    int cMsg = 0;
    std::string xMsg;
    // Appended to by every read (never emptied here).
    TProtDFeCollection ProtDFe;

    // False when the root is missing or a value cannot be read (protocols
    // appended so far stay).
    bool LerXML();

private:
    TLeitorNFe FLeitor;
    std::string FtagGrupoMsg;
};

}  // namespace vrel
