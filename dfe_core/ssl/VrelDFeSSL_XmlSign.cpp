// The XML-signature back-end base: refusals of the do-nothing back-end and
// the text surgery every signer shares (template insertion, tidying of a
// signed text, digest of a signed text).
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/Text.h"

namespace vrel {

TDFeSSLXmlSignClass::TDFeSSLXmlSignClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}

TDFeSSLXmlSignClass::~TDFeSSLXmlSignClass() = default;

// The base has no signing engine, so each call raises; ClassName() puts the name of the actual
// back-end in the text, and a back-end that signs overrides this.
std::string TDFeSSLXmlSignClass::Assinar(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&,
                                         const std::string&) {
    throw EVrelDFeException(ClassName() + ".Assinar, não implementado");
}

// MsgErro is emptied before the raise, so a caller that catches the exception does not read a text
// left by an earlier check.
bool TDFeSSLXmlSignClass::Validar(const std::string&, const std::string&, std::string& MsgErro) {
    MsgErro.clear();
    throw EVrelDFeException("\"Validar\" não suportado em: " + ClassName());
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(const std::string&, std::string& MsgErro, const std::string&,
                                              const std::string&, const std::string&, const std::string&,
                                              const std::string&) {
    MsgErro.clear();
    throw EVrelDFeException("\"ValidarAssinatura\" não suportado em: " + ClassName());
}

// Puts an unsigned signature template inside docElement as its last child and returns the new
// text; the argument stays as it was. The reference URI is taken from the element's IdAttr and the
// digest from the facade's SSLDgst.
std::string TDFeSSLXmlSignClass::AdicionarModeloAssinatura(const std::string& ConteudoXML, bool AdicionarX509Data,
                                                           const std::string& docElement,
                                                           const std::string& IdSignature,
                                                           const std::string& IdAttr) {
    const std::string uri = ExtractSignatureURI(ConteudoXML, docElement, IdAttr);
    const std::string fechamento = "</" + docElement + ">";
    // The last closing tag is the one that counts. In "<a><b/></a>" with docElement "a" it lies at
    // 7, so the template lands between "<b/>" and "</a>". A text without that tag is refused.
    const auto pos = ConteudoXML.rfind(fechamento);
    if (pos == std::string::npos) throw EVrelDFeException("Não encontrei final do elemento: " + fechamento);
    std::string result = ConteudoXML;
    result.insert(pos, BuildSignatureTemplate(uri, AdicionarX509Data, IdSignature, FpDFeSSL.SSLDgst()));
    return result;
}

namespace {

// Replaces the content of the element `name` whose start tag lies after
// `from` (end tag at its last occurrence); false when there is no such
// element or its end tag lies before the start tag.
bool ReplaceElementContent(std::string& xml, std::string_view name, std::size_t from, const std::string& content) {
    const std::string startTag = "<" + std::string(name);
    const std::string endTag = "</" + std::string(name) + ">";
    auto start = xml.find(startTag, from);
    while (start != std::string::npos) {
        // A longer name with the same beginning must not match: for "KeyInfo" the text
        // "<KeyInfoX>" is passed over and the search goes on. A tag cut off at the end of the text
        // reads as '\0' and does not match either.
        const char next = start + startTag.size() < xml.size() ? xml[start + startTag.size()] : '\0';
        if (next == '>' || next == ' ' || next == '/') break;
        start = xml.find(startTag, start + 1);
    }
    if (start == std::string::npos) return false;
    const auto startEnd = xml.find('>', start);
    // The end tag is sought from the end of the whole text, so it may belong to an earlier
    // element; the order test below refuses that case, as well as a self-closed element with no
    // end tag.
    const auto end = xml.rfind(endTag);
    if (startEnd == std::string::npos || end == std::string::npos || end < startEnd) return false;
    // Only what lies between the tags goes. In "<X509Data>ab</X509Data>" startEnd is 9 and end is
    // 12, so 12 - 9 - 1 = 2 characters are replaced from position 10.
    xml.replace(startEnd + 1, end - startEnd - 1, content);
    return true;
}

// True for UTF-8 in upper or lower case, sought after the word "encoding". A declaration that
// gives no encoding is false, which makes the caller strip it.
bool DeclarationNamesUtf8(const std::string& declaration) {
    const std::string lower = LowerCase(declaration);
    const auto enc = lower.find("encoding");
    return enc != std::string::npos && lower.find("utf-8", enc) != std::string::npos;
}

}  // namespace

std::string TDFeSSLXmlSignClass::NormalizarXMLAssinado(const std::string& ConteudoXML,
                                                       const std::string& X509Base64) {
    std::string xml = ConteudoXML;
    const std::string declaration = GetXmlDeclaration(xml);
    if (!declaration.empty() && !DeclarationNamesUtf8(declaration)) xml = StripXmlDeclaration(xml, false);

    // Line breaks go from the whole text, not just from the signature, and before the tag
    // searches, so that wrapped base64 is already joined when they run.
    std::erase(xml, '\n');
    std::erase(xml, '\r');

    // Works on the last signature in the text. One without a SignatureValue start tag in exactly
    // this form returns here, with only the declaration and line breaks treated.
    const auto sigValue = xml.rfind("<SignatureValue>");
    if (sigValue == std::string::npos) return xml;

    // The given certificate replaces all that X509Data held. Without an X509Data the whole content
    // of KeyInfo is replaced by a new one; with neither element the text stays unchanged.
    if (!X509Base64.empty()) {
        const std::string certificado = "<X509Certificate>" + X509Base64 + "</X509Certificate>";
        if (!ReplaceElementContent(xml, "X509Data", sigValue, certificado))
            ReplaceElementContent(xml, "KeyInfo", sigValue, "<X509Data>" + certificado + "</X509Data>");
    } else {
        // With no certificate given, only the last one listed is kept. If the first starts at 100
        // and the last at 900, the 800 characters from 100 on go; with a single one, first equals
        // last and nothing is erased.
        const auto first = xml.find("<X509Certificate>", sigValue);
        if (first != std::string::npos) {
            const auto last = xml.rfind("<X509Certificate>");
            xml.erase(first, last - first);
        }
    }

    // Blanks inside the signature value and the key info come from wrapped
    // base64, never from content.
    const auto from = xml.rfind("<SignatureValue>");
    const auto to = xml.find("</KeyInfo>", from);
    if (to != std::string::npos) {
        std::string middle = xml.substr(from, to - from);
        std::erase(middle, ' ');
        xml.replace(from, to - from, middle);
    }
    return xml;
}

// Reads the digest out of the SignatureMethod algorithm, not out of DigestMethod, and from the
// first signature in the text. Every step that finds nothing leaves algoritmo empty, so all those
// cases end in the one raise below.
TSSLDgst TDFeSSLXmlSignClass::ObterDigestAssinatura(const std::string& ConteudoXML) {
    std::string algoritmo;
    const auto metodo = ConteudoXML.find("SignatureMethod");
    if (metodo != std::string::npos) {
        const auto attr = ConteudoXML.find("Algorithm=", metodo);
        const auto tagEnd = ConteudoXML.find('>', metodo);
        // The attribute must belong to this same tag; an Algorithm= found beyond its '>' is
        // another element's.
        if (attr != std::string::npos && attr < tagEnd) {
            // "Algorithm=" has 10 characters, so attr + 10 is the quote, single or double, and the
            // value starts at attr + 11.
            const char quote = ConteudoXML[attr + 10];
            const auto close = ConteudoXML.find(quote, attr + 11);
            if (close != std::string::npos) {
                const std::string valor = ConteudoXML.substr(attr + 11, close - attr - 11);
                // The name is what follows the '#': a value ending in "xmldsig-more#rsa-sha256"
                // gives "rsa-sha256". Neither prefix is contained in the other, so their order
                // does not matter.
                for (const std::string_view prefixo : {"xmldsig#", "xmldsig-more#"}) {
                    const auto p = valor.find(prefixo);
                    if (p != std::string::npos) {
                        algoritmo = LowerCase(valor.substr(p + prefixo.size()));
                        break;
                    }
                }
            }
        }
    }
    if (algoritmo.empty()) throw EVrelDFeException("Não foi possivel recuperar o \"Digest Algorithm\" do XML");
    if (algoritmo == "rsa-sha1") return dgstSHA1;
    if (algoritmo == "rsa-sha256") return dgstSHA256;
    if (algoritmo == "rsa-sha512") return dgstSHA512;
    throw EVrelDFeException("Digest Algorithm, \"" + algoritmo + "\" não suportado");
}

}  // namespace vrel
