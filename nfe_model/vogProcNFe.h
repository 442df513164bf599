// The processed invoice (nfeProc): the signed NF-e joined with the tax
// authority's authorisation protocol (protNFe). TProcNFe holds the protocol's
// fields and builds the document, either from the two XML texts or from the
// NF-e file and a reply file (or its own fields) from which the protocol is
// taken. Missing files, keys or protocols are alerts, never errors.
#pragma once

#include <string>
#include <string_view>

#include "foundation/FiscalCodes.h"
#include "foundation/vogGerador.h"
#include "platform/DateTime.h"

namespace vrel {

// Namespace URI of the NF-e documents of the national layout.
inline constexpr std::string_view kNFeNamespaceURI = "http://www.portalfiscal.inf.br/nfe";

class TProcNFe {
public:
    TProcNFe() = default;
    virtual ~TProcNFe() = default;
    TProcNFe(const TProcNFe&) = delete;
    TProcNFe& operator=(const TProcNFe&) = delete;

    // Output (ArquivoFormatoXML) and alerts (ListaDeAlertas).
    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    std::string PathNFe;             // the signed NF-e file
    std::string PathRetConsReciNFe;  // a receipt-query reply (protNFe groups)
    std::string PathRetConsSitNFe;   // a situation-query reply (infProt or infCanc)
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    std::string chNFe;  // 44-digit access key
    TDateTime dhRecbto = 0;
    // The UTC offset dhRecbto carried in the document read ("" otherwise),
    // written back in place of the configured zone's.
    std::string dhRecbtoOffset;
    std::string nProt;
    std::string digVal;
    int cStat = 0;
    std::string xMotivo;
    std::string Versao;  // layout version text ("4.00")
    int cMsg = 0;
    std::string xMsg;
    // The processed document carried, beside its authorisation, a
    // cancellation event of this invoice that the authority registered
    // (retEvento 110111 with status 135 or 155): the invoice is cancelled.
    bool CancelamentoRegistrado = false;
    std::string XML_NFe;   // the NF-e document text
    std::string XML_prot;  // the protNFe text

    // Copies every field except the writer.
    void Assign(const TProcNFe& Source);

    // With XML_NFe and XML_prot both set, only assembles them; with both
    // empty, first reads PathNFe and takes the protocol from the reply path
    // set (or, without one, from the own fields). True when no alert remains;
    // the document is in Gerador().ArquivoFormatoXML.
    bool GerarXML();

private:
    void ProtocolFromReceiptReply();
    void ProtocolFromSituationReply();
    void ProtocolFromOwnFields();

    TGerador FGerador;
};

}  // namespace vrel
