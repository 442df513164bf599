#include "app/InvoiceAuthorisationCheck.h"

#include "app/DatabaseBooking.h"
#include "app/KeyBooking.h"

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

EInvoiceNotAuthorised::EInvoiceNotAuthorised(std::string fileName, const std::string& reason)
    : EInvalidInvoiceFile(std::move(fileName), "O arquivo XML não confere com a autorização da SEFAZ [",
                          reason) {}

namespace {

// True when the signature of infNFe verifies in the text; the verifier's
// reason otherwise.
bool SignatureVerifies(TDFeSSL& verifier, const std::string& xml, std::string& reason) {
    try {
        return verifier.VerificarAssinatura(xml, reason, "infNFe");
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
}

}  // namespace

void CheckInvoiceAuthorisation(const NotaFiscal& nota, const std::string& fileName) {
    // A verifier of its own: the component's may have no signing back-end
    // chosen, and verifying there would unload the company's certificate.
    TDFeSSL verifier;
    verifier.SetSSLCryptLib(cryOpenSSL);
    verifier.SetSSLXmlSignLib(xsLibXml2);
    const std::string& xml = nota.XMLOriginal();
    std::string reason;
    if (!SignatureVerifies(verifier, xml, reason)) {
        // Read by the invoice reader but not by the verifier's XML parser:
        // the file is beyond that parser's limits (a comment or text too
        // big), which says nothing of its signature.
        if (StartsStr(kLibXml2ParseFailure, reason)) {
            std::string detail = reason.substr(std::string(kLibXml2ParseFailure).size());
            if (StartsStr(" --> ", detail)) detail.erase(0, 5);
            throw EInvalidInvoiceFile(fileName, "o arquivo excede os limites do leitor de XML (" +
                                                    (detail.empty() ? std::string("sem detalhe") : detail) +
                                                    "); a assinatura digital não pôde ser verificada");
        }
        std::string ignored;
        const std::string compact = SemBrancosEntreElementos(xml);
        if (compact.empty() || !SignatureVerifies(verifier, compact, ignored))
            throw EInvoiceNotAuthorised(fileName, "assinatura digital inválida (" + reason + ")");
    }
    // Only the issuer's certificate authorises: anyone can sign a changed
    // copy with a certificate of their own and set the digVal to match.
    if (const std::string notIssuer = AssinanteNaoEmitente(nota.NFe().Emit.CNPJCPF, verifier.DadosAssinante());
        !notIssuer.empty())
        throw EInvoiceNotAuthorised(fileName, notIssuer);
    const std::string digVal = Trim(nota.NFe().procNFe.digVal);
    const std::string digest = Trim(nota.NFe().signature.DigestValue);
    if (!digVal.empty() && !DigestConfere(digVal, digest))
        throw EInvoiceNotAuthorised(fileName, "o DigestValue da assinatura (" + digest +
                                                  ") difere do digVal do protocolo de autorização (" + digVal + ")");
}

void CheckRowProtocolInFile(TSQLConnection& connection, const std::string& numord, const std::string& direction,
                            const std::string& key, const std::string& fileName) {
    if (!IsSpliceableNumber(numord)) return;
    std::string protocol;
    try {
        FirstRowText(connection,
                     "select numeroprotocolo from " + ComplementTable(direction) + " where numord = " + numord,
                     "numeroprotocolo", protocol);
    } catch (const Exception&) {
        return;  // the pass's own reading of the row books that failure
    }
    protocol = Trim(protocol);
    if (!IsLayoutProtocol(protocol) || FileHoldsProtocol(fileName, key, protocol)) return;
    try {
        // A file that is no well-formed invoice is refused by the loading, which says so.
        const std::string text = LoadFileBytes(fileName);
        const std::string root = XmlLocalName(WellFormedXmlRoot(text));
        if (root != "nfeProc" && root != "NFe") return;
        // Only an invoice of an online form (normal, SVC) is mailed after its
        // authorisation; a contingency one (FS, DPEC, EPEC, FS-DA) goes
        // before it, with its signature alone.
        const std::size_t at = text.find("tpEmis>");
        const char form = at == std::string::npos || at + 7 >= text.size() ? '1' : text[at + 7];
        if (form != '1' && form != '3' && form != '6' && form != '7') return;
    } catch (const std::exception&) {
        return;
    }
    throw EInvoiceNotAuthorised(fileName, "o arquivo não traz o protocolo de autorização " + protocol +
                                              " da chave " + Trim(key) + " registrado na nota");
}

}  // namespace vrel
