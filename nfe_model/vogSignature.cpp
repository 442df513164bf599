#include "nfe_model/vogSignature.h"

namespace vrel {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

void TSignature::Clear() {
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
}

void TSignature::Assign(const TSignature& Source) {
    if (&Source == this) return;
    URI = Source.URI;
    DigestValue = Source.DigestValue;
    SignatureValue = Source.SignatureValue;
    X509Certificate = Source.X509Certificate;
}

bool TSignature::GerarXML() {
    TGerador& g = FGerador;
    g.ArquivoFormatoXML.clear();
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
    g.wGrupo("Reference URI=\"" + URI + "\"", "XS07");
    g.wGrupo("Transforms", "XS10");
    g.wGrupo("Transform Algorithm=" + Quoted(kXmlDSigEnvelopedSignature) + "/", "SX12");
    g.wGrupo("Transform Algorithm=" + Quoted(kXmlC14N) + "/", "SX12");
    g.wGrupo("/Transforms");
    g.wGrupo("DigestMethod Algorithm=" + Quoted(kXmlDSigSha1) + "/", "XS15");
    g.wCampo(tcStr, "XS17", "DigestValue", 0, 999, 1, DigestValue, "Digest Value", false);
    g.wGrupo("/Reference");
    g.wGrupo("/SignedInfo");
    g.wCampo(tcStr, "XS18", "SignatureValue", 0, 999, 1, SignatureValue, "Signature Value", false);
    g.wGrupo("KeyInfo", "XS19");
    g.wGrupo("X509Data", "XS20");
    g.wCampo(tcStr, "XS21", "X509Certificate", 0, 999, 1, X509Certificate, "X509 Certificate", false);
    g.wGrupo("/X509Data");
    g.wGrupo("/KeyInfo");
    g.wGrupo("/Signature");

    return g.ListaDeAlertas.Count() == 0;
}

}  // namespace vrel
