// Processed invoices (nfeProc) as the tax authority authorised them, for
// the demo and the tests: the NFe signed with a certificate made for the
// occasion and the protocol's digVal naming the new digest, so the e-mail
// road's check that a file matches its authorisation accepts them.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"

namespace vrel::sample {

// A signer holding the PKCS#12 file's certificate (OpenSSL and libxml2).
inline std::unique_ptr<TDFeSSL> InvoiceSigner(const std::string& pfxFile, const std::string& password) {
    auto signer = std::make_unique<TDFeSSL>();
    signer->SetSSLCryptLib(cryOpenSSL);
    signer->SetSSLXmlSignLib(xsLibXml2);
    signer->SetArquivoPFX(pfxFile);
    signer->SetSenha(password);
    return signer;
}

// The text of the element's first occurrence in the text ("" when absent).
inline std::string ElementText(const std::string& xml, const std::string& name, std::size_t& start,
                               std::size_t& end) {
    const std::string open = "<" + name + ">";
    start = xml.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    end = xml.find("</" + name + ">", start);
    if (end == std::string::npos) throw std::runtime_error("no end tag of " + name);
    return xml.substr(start, end - start);
}

// The invoice text with its NFe signed (an existing signature replaced) and,
// when it carries a protocol with a digVal, that digVal set to the new
// DigestValue. The indentation between elements goes first, as an issuer's
// system writes an NF-e without it.
inline std::string SignProcessedInvoice(TDFeSSL& signer, const std::string& xml) {
    const std::string compact = SemBrancosEntreElementos(xml);
    if (compact.empty()) throw std::runtime_error("the invoice is not well-formed XML");
    std::string signedXml = signer.Assinar(compact, "NFe", "infNFe");
    std::size_t start = 0, end = 0;
    const std::string digest = ElementText(signedXml, "DigestValue", start, end);
    if (digest.empty()) throw std::runtime_error("the signed invoice has no DigestValue");
    ElementText(signedXml, "digVal", start, end);
    if (start != std::string::npos) signedXml.replace(start, end - start, digest);
    return signedXml;
}

}  // namespace vrel::sample
