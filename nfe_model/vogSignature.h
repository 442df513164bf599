// The XML-DSig signature group of a signed fiscal document: the reference
// URI, the digest, the signature value and the signer's certificate, as read
// from a document that a signing back-end already signed, written back out as
// a Signature element. This class neither signs nor computes digests.
#pragma once

#include <string>
#include <string_view>

#include "foundation/vogGerador.h"

namespace vrel {

// The algorithm identifiers written in the group.
inline constexpr std::string_view kXmlDSigNamespace = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr std::string_view kXmlC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr std::string_view kXmlDSigEnvelopedSignature = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr std::string_view kXmlDSigRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
inline constexpr std::string_view kXmlDSigSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";

class TSignature {
public:
    TSignature() = default;
    virtual ~TSignature() = default;
    TSignature(const TSignature&) = delete;
    TSignature& operator=(const TSignature&) = delete;

    // The group's own writer: output in Gerador().ArquivoFormatoXML, alerts
    // in Gerador().ListaDeAlertas. The embedding writer copies its IdentarXML
    // option into Gerador().Opcoes before GerarXML.
    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    // Value of the URI attribute of Reference, as written ("#NFe" + key).
    std::string URI;
    // Base64 digest of the referenced element.
    std::string DigestValue;
    // Base64 signature value.
    std::string SignatureValue;
    // Base64 DER certificate of the signer.
    std::string X509Certificate;

    // Set by the NF-e reader when the document it read held a signature
    // group. A writer that then writes the document without one raises an
    // alert, so a signature is never dropped silently. Clear() resets it (a
    // signature taken away on purpose).
    bool LidaNoDocumento = false;

    // Empties the four texts (and LidaNoDocumento).
    void Clear();
    // Copies the four texts and LidaNoDocumento (not the writer nor its
    // options).
    virtual void Assign(const TSignature& Source);

    // Writes the Signature group into Gerador().ArquivoFormatoXML (replacing
    // the output of an earlier call). The four texts are written escaped
    // (markup characters as entities, characters XML cannot hold left out),
    // so no value can break the document; base64 values come out unchanged.
    // The alert list and the group path are emptied first, so the result
    // (True when no alert was raised) speaks of this call only.
    bool GerarXML();

private:
    TGerador FGerador;
};

}  // namespace vrel
