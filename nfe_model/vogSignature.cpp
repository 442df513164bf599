#include "nfe_model/vogSignature.h"

#include "foundation/vogAuxiliar.h"
#include "platform/Text.h"

namespace vrel {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A value as it may stand between tags or inside a double-quoted attribute:
// the five markup characters as entities, characters XML cannot carry left
// out, bytes that are not UTF-8 read as code page 1252. Base64 values (the
// digest, the signature and the certificate as a signer writes them) come
// out unchanged.
std::string XmlEscaped(const std::string& value) {
    const std::string text = AnsiToUtf8(value);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = DecodeUtf8Char(text, i);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (IsXmlChar(c)) out.append(text, start, i - start);
                break;
        }
    }
    return out;
}

}  // namespace

void TSignature::Clear() {
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
    LidaNoDocumento = false;
}

void TSignature::Assign(const TSignature& Source) {
    if (&Source == this) return;
    URI = Source.URI;
    DigestValue = Source.DigestValue;
    SignatureValue = Source.SignatureValue;
    X509Certificate = Source.X509Certificate;
    LidaNoDocumento = Source.LidaNoDocumento;
}

bool TSignature::GerarXML() {
    TGerador& g = FGerador;
    g.ArquivoFormatoXML.clear();
    // Each call reports on its own values: alerts of an earlier call would
    // otherwise pile up and keep the result False for ever, and the group path
    // would grow by the attribute-carrying start tags, whose closing tags do
    // not take them out again.
    g.ListaDeAlertas.Clear();
    g.TagNivel.clear();
    g.Opcoes.TagVaziaNoFormatoResumido = false;
    // The self-closing method and transform elements raise the writer's level
    // like opening groups; these entries take it back, so that with
    // indentation every element lines up under its parent.
    const std::string c14nTransform = "Transform Algorithm=\"http://www.w3.org/TR";
    g.IgnorarTagIdentacao = "|Reference URI|SignatureMethod|" + c14nTransform + "|/Transforms|/Reference|";

    g.wGrupo("Signature xmlns=" + Quoted(kXmlDSigNamespace), "XS01");
    g.wGrupo("SignedInfo", "XS02");
    g.wGrupo("CanonicalizationMethod Algorithm=" + Quoted(kXmlC14N) + "/", "XS03");
    g.wGrupo("SignatureMethod Algorithm=" + Quoted(kXmlDSigRsaSha1) + "/", "XS05");
    g.wGrupo("Reference URI=" + Quoted(XmlEscaped(URI)), "XS07");
    g.wGrupo("Transforms", "XS10");
    g.wGrupo("Transform Algorithm=" + Quoted(kXmlDSigEnvelopedSignature) + "/", "SX12");
    g.wGrupo("Transform Algorithm=" + Quoted(kXmlC14N) + "/", "SX12");
    g.wGrupo("/Transforms");
    g.wGrupo("DigestMethod Algorithm=" + Quoted(kXmlDSigSha1) + "/", "XS15");
    g.wCampo(tcStr, "XS17", "DigestValue", 0, 999, 1, XmlEscaped(DigestValue), "Digest Value", false);
    g.wGrupo("/Reference");
    g.wGrupo("/SignedInfo");
    g.wCampo(tcStr, "XS18", "SignatureValue", 0, 999, 1, XmlEscaped(SignatureValue), "Signature Value", false);
    g.wGrupo("KeyInfo", "XS19");
    g.wGrupo("X509Data", "XS20");
    g.wCampo(tcStr, "XS21", "X509Certificate", 0, 999, 1, XmlEscaped(X509Certificate), "X509 Certificate", false);
    g.wGrupo("/X509Data");
    g.wGrupo("/KeyInfo");
    g.wGrupo("/Signature");

    return g.ListaDeAlertas.Count() == 0;
}

}  // namespace vrel
