// The libxml2 signer through the facade, against xmlsec1 and xmllint:
// signatures that xmlsec1 accepts and that match its own byte for byte,
// verification verdicts equal to xmlsec1's, validation verdicts equal to
// xmllint's, and the inputs that used to go wrong (indented documents,
// external entities).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DFeCertMaterial.h"
#include "NFeSampleText.h"
#include "TestSupport.h"
#include "dfe_core/bindings/VrelLibXml2.h"
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::DFeCertMaterial;
using test::ErrorTextOf;
using test::RunCommand;
using test::ShellQuote;
namespace fs = std::filesystem;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::unique_ptr<TDFeSSL> Signer(const DFeCertMaterial& m, TSSLDgst digest = dgstSHA1) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryOpenSSL);
    ssl->SetSSLXmlSignLib(xsLibXml2);
    ssl->SetArquivoPFX(m.Pfx("company").string());
    ssl->SetSenha(test::kPfxPassword);
    ssl->SetSSLDgst(digest);
    return ssl;
}

std::string Sample(const char* name) { return test::ReadFile(test::SamplesDir() / name); }

std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// The text from the first start tag of name to the first "</name>" that follows, both included.
std::string Element(const std::string& xml, const std::string& name) {
    auto start = xml.find("<" + name);
    while (start != std::string::npos && xml[start + name.size() + 1] != ' ' && xml[start + name.size() + 1] != '>')
        start = xml.find("<" + name, start + 1);
    const auto end = start == std::string::npos ? start : xml.find("</" + name + ">", start);
    if (start == std::string::npos || end == std::string::npos) return {};
    return xml.substr(start, end + name.size() + 3 - start);
}

std::string WithoutElement(std::string xml, const std::string& name) {
    const std::string element = Element(xml, name);
    if (!element.empty()) xml.erase(xml.find(element), element.size());
    return xml;
}

// Sample 01's NFe without its signature and protocol, on one line without
// the blanks between its tags.
std::string UnsignedNFe() {
    return test::UnsignedNFeOf(Sample("01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml"));
}

// The event of sample 12 without its signature: an envelope around one evento.
std::string UnsignedEvent() {
    std::string evento =
        WithoutElement(Element(Sample("12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml"), "evento"), "Signature");
    evento.replace(0, std::string("<evento").size(), "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
    return std::string(kDeclaration) +
           "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>" + evento +
           "</envEvento>";
}

std::string UnsignedVoiding() {
    return std::string(kDeclaration) +
           "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
           "<infInut Id=\"ID35241122233300018155001000000001000000010\"><tpAmb>2</tpAmb>"
           "<xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>24</ano><CNPJ>11222333000181</CNPJ><mod>55</mod>"
           "<serie>1</serie><nNFIni>1</nNFIni><nNFFin>10</nNFFin>"
           "<xJust>Numeracao pulada por falha do sistema emissor</xJust></infInut></inutNFe>";
}

// xmlsec1's verdict on the document (with the certificate trusted, or with
// the embedded certificate taken as it is).
bool XmlsecVerifies(const std::string& xml, const std::string& idNode, const fs::path& trustedPem = {}) {
    test::TempDir dir;
    test::WriteFile(dir / "doc.xml", xml);
    const std::string trust =
        trustedPem.empty() ? std::string("--insecure") : "--trusted-pem " + ShellQuote(trustedPem.string());
    const std::string idAttr = idNode.empty() ? std::string() : " --id-attr:Id " + idNode;
    return RunCommand("xmlsec1 --verify " + trust + idAttr + " " +
                      ShellQuote((dir / "doc.xml").string()) + " 2>/dev/null")
               .exitCode == 0;
}

std::string XmlsecSigns(const std::string& templateXml, const fs::path& pfx, const std::string& idNode) {
    test::TempDir dir;
    test::WriteFile(dir / "tmpl.xml", templateXml);
    const auto run = RunCommand("xmlsec1 --sign --pkcs12 " + ShellQuote(pfx.string()) + " --pwd " +
                                test::kPfxPassword + " --id-attr:Id " + idNode + " --output " +
                                ShellQuote((dir / "out.xml").string()) + " " +
                                ShellQuote((dir / "tmpl.xml").string()) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return test::ReadFile(dir / "out.xml");
}

std::string C14n(const std::string& xml) {
    test::TempDir dir;
    test::WriteFile(dir / "doc.xml", xml);
    return RunCommand("xmllint --c14n " + ShellQuote((dir / "doc.xml").string())).output;
}

std::string Tag(const std::string& xml, const char* name) {
    std::string content = ExtractTagContent(xml, name, false, true, false);
    std::erase_if(content, [](char c) { return c == '\r' || c == '\n' || c == ' '; });
    return content;
}

#define VREL_REQUIRE_PEERS()                                  \
    VREL_REQUIRE_PROGRAM("xmlsec1");                          \
    VREL_REQUIRE_PROGRAM("xmllint");                          \
    VREL_REQUIRE_PATH(test::SamplesDir())

TEST(XsLibXml2Test, SignedInvoiceVerifiesAndEqualsXmlsecsOwnSignature) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    const std::string unsignedXml = UnsignedNFe();
    for (TSSLDgst digest : {dgstSHA1, dgstSHA256}) {
        SCOPED_TRACE(digest == dgstSHA1 ? "SHA-1" : "SHA-256");
        auto ssl = Signer(*m, digest);
        const std::string ours = ssl->Assinar(unsignedXml, "NFe", "infNFe", "", "", "", "Id");
        EXPECT_EQ(ours.find('\n'), std::string::npos);
        EXPECT_EQ(ours.rfind(kDeclaration, 0), 0u);
        EXPECT_TRUE(XmlsecVerifies(ours, "infNFe", m->Cert("company")));

        const std::string tmpl =
            ssl->SSLXmlSignClass()->AdicionarModeloAssinatura(unsignedXml, true, "NFe", "", "Id");
        const std::string theirs = XmlsecSigns(tmpl, m->Pfx("company"), "infNFe");
        ASSERT_FALSE(theirs.empty());
        for (const char* tag : {"DigestValue", "SignatureValue", "X509Certificate"})
            EXPECT_EQ(Tag(ours, tag), Tag(theirs, tag)) << tag;
        EXPECT_FALSE(Tag(ours, "SignatureValue").empty());
        // Apart from xmlsec1's line breaks inside base64 values and its "/>"
        // for empty elements, the two documents are the same.
        const std::string canonical = C14n(ours);
        EXPECT_FALSE(canonical.empty());
        EXPECT_TRUE(canonical == C14n(WithoutLineBreaks(theirs))) << "documents differ after Canonical XML";
        EXPECT_NE(theirs.find("/>"), std::string::npos);
        // RSA PKCS#1 v1.5 is deterministic: the same input signs to the same bytes.
        EXPECT_EQ(ssl->Assinar(unsignedXml, "NFe", "infNFe", "", "", "", "Id"), ours);
        // Signing again replaces the signature instead of adding one.
        const std::string again = ssl->Assinar(ours, "NFe", "infNFe", "", "", "", "Id");
        EXPECT_EQ(again, ours);
    }
}

TEST(XsLibXml2Test, EventsAndVoidingsVerifyWithXmlsec) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    struct Case {
        std::string xml;
        const char* docElement;
        const char* infElement;
    };
    const Case cases[] = {{UnsignedEvent(), "evento", "infEvento"}, {UnsignedVoiding(), "inutNFe", "infInut"}};
    auto ssl = Signer(*m);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.infElement);
        const std::string signedXml = ssl->Assinar(c.xml, c.docElement, c.infElement, "", "", "", "Id");
        EXPECT_TRUE(XmlsecVerifies(signedXml, c.infElement, m->Cert("company")));
        // The signature closes the document element, after the signed element.
        EXPECT_NE(signedXml.find("</Signature></" + std::string(c.docElement) + ">"), std::string::npos);
        std::string msg;
        EXPECT_TRUE(ssl->VerificarAssinatura(signedXml, msg, c.infElement)) << msg;
    }
}

TEST(XsLibXml2Test, IndentedInputIsSignedAsReturned) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    test::TempDir dir;
    test::WriteFile(dir / "one.xml", UnsignedNFe());
    const std::string indented = RunCommand("xmllint --format " + ShellQuote((dir / "one.xml").string())).output;
    ASSERT_NE(indented.find("\n  <infNFe"), std::string::npos);
    auto ssl = Signer(*m);
    const std::string signedXml = ssl->Assinar(indented, "NFe", "infNFe", "", "", "", "Id");
    EXPECT_EQ(signedXml.find('\n'), std::string::npos);
    EXPECT_TRUE(XmlsecVerifies(signedXml, "infNFe", m->Cert("company")));
}

// What a reference to the signed element digests is that element as it
// stands in the document: namespaces declared on any ancestor and the xml:
// attributes in scope are part of it. A digest over a copy of the element
// that carries only the root's namespaces does not verify.
TEST(XsLibXml2Test, ContextAboveTheSignedElementIsDigested) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    const std::string nfe = UnsignedNFe();
    const std::string corpo = nfe.substr(nfe.find("<NFe"));
    struct Case {
        const char* name;
        std::string xml;
        const char* docElement;
    };
    const Case cases[] = {
        {"xml:lang on the root", kDeclaration + std::string("<NFe xml:lang=\"pt-BR\"") + corpo.substr(4), "NFe"},
        {"namespace declared between the root and the signed element",
         kDeclaration + std::string("<lote xmlns=\"http://www.portalfiscal.inf.br/nfe\"><grupo xmlns:x=\"urn:vrel:x\">") +
             corpo + "</grupo></lote>",
         "NFe"},
    };
    auto ssl = Signer(*m);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string signedXml = ssl->Assinar(c.xml, c.docElement, "infNFe", "", "", "", "Id");
        EXPECT_TRUE(XmlsecVerifies(signedXml, "infNFe", m->Cert("company")));
        std::string msg;
        EXPECT_TRUE(ssl->VerificarAssinatura(signedXml, msg, "infNFe")) << msg;
    }
}

TEST(XsLibXml2Test, ExternalEntitiesAreNeverLoaded) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    test::TempDir dir;
    const std::string secret = "conteudo-secreto-do-arquivo-local";
    test::WriteFile(dir / "secret.txt", secret);
    const std::string xml = std::string(kDeclaration) + "<!DOCTYPE NFe [<!ENTITY x SYSTEM \"file://" +
                            (dir / "secret.txt").string() +
                            "\">]><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\">"
                            "<infCpl>&x;</infCpl></infNFe></NFe>";
    test::WriteFile(dir / "doc.xml", xml);
    // A parser that substitutes entities reads the file into the document.
    ASSERT_NE(RunCommand("xmllint --noent " + ShellQuote((dir / "doc.xml").string())).output.find(secret),
              std::string::npos);

    auto ssl = Signer(*m);
    std::string signedXml;
    try {
        signedXml = ssl->Assinar(xml, "NFe", "infNFe", "", "", "", "Id");
    } catch (const EVrelDFeException&) {
        signedXml.clear();  // refusing the document is as good as not reading the file
    }
    EXPECT_EQ(signedXml.find(secret), std::string::npos);
    std::string msg;
    ssl->Validar(xml, (test::SchemasDir() / "PL_009_V4" / "nfe_v4.00.xsd").string(), msg);
    EXPECT_EQ(msg.find(secret), std::string::npos);
    ssl->VerificarAssinatura(xml, msg, "infNFe");
    EXPECT_EQ(msg.find(secret), std::string::npos);
}

TEST(XsLibXml2Test, MissingElementsAreReported) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    auto ssl = Signer(*m);
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>(
                  [&] { ssl->Assinar(UnsignedNFe(), "NaoExiste", "infNFe", "", "", "", "Id"); }),
              "Nenhum elemento encontrado");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl->Assinar("<NFe><infNFe Id=\"1\">", "NFe", "infNFe"); })
                  .rfind("Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> ", 0),
              0u);
}

// The text between "<name>" and "</name>" of the first such element replaced.
std::string WithTagText(std::string xml, const std::string& name, const std::string& text) {
    const auto start = xml.find("<" + name + ">");
    const auto end = xml.find("</" + name + ">", start);
    if (start == std::string::npos || end == std::string::npos) return {};
    const auto from = start + name.size() + 2;
    return xml.replace(from, end - from, text);
}

std::string Replaced(std::string xml, const std::string& from, const std::string& to) {
    const auto at = xml.find(from);
    if (at == std::string::npos) return {};
    return xml.replace(at, from.size(), to);
}

// The document with its SignatureValue made again, with the signer's key,
// over its SignedInfo as it now stands (what a signer would do after editing
// the Reference).
std::string Resigned(TDFeSSL& ssl, const std::string& xml) {
    namespace lx = VrelLibXml2;
    xmlDoc* doc = lx::xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
    if (!doc) return {};
    xmlNode* signedInfo =
        FindElement(lx::xmlDocGetRootElement(doc), "SignedInfo", "http://www.w3.org/2000/09/xmldsig#");
    const std::string canonical = signedInfo ? CanonicalNodeText(doc, signedInfo) : std::string();
    lx::xmlFreeDoc(doc);
    if (canonical.empty()) return {};
    return WithTagText(xml, "SignatureValue", ssl.CalcHash(canonical, dgstSHA1, outBase64, true));
}

// The document without the blank text between its tags (what pretty-printing added).
std::string WithoutBlanks(const std::string& xml) {
    test::TempDir dir;
    test::WriteFile(dir / "doc.xml", xml);
    return RunCommand("xmllint --noblanks " + ShellQuote((dir / "doc.xml").string())).output;
}

TEST(XsLibXml2Test, VerificationGivesXmlsecsVerdict) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    auto ssl = Signer(*m);
    const std::string ours = ssl->Assinar(UnsignedNFe(), "NFe", "infNFe", "", "", "", "Id");
    std::string changedContent = ours;
    changedContent.replace(changedContent.find("<natOp>") + 7, 1, "X");
    std::string changedSignature = ours;
    const auto sigAt = changedSignature.find("<SignatureValue>") + 16;
    changedSignature[sigAt] = changedSignature[sigAt] == 'A' ? 'B' : 'A';

    // Content changed, with the digest of the changed content (no key needed
    // for that) in the signature, and the genuine SignedInfo and signature
    // kept elsewhere for a checker that takes them from the wrong place.
    const std::string signedInfo = Element(ours, "SignedInfo");
    const std::string genuineSignature = Element(ours, "Signature");
    const std::string forged = WithTagText(
        changedContent, "DigestValue",
        Tag(ssl->Assinar(WithoutElement(changedContent, "Signature"), "NFe", "infNFe", "", "", "", "Id"),
            "DigestValue"));
    const std::string dsig = "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"";
    const std::string wrapped =
        Replaced(forged, "<infNFe", Replaced(signedInfo, "<SignedInfo", "<SignedInfo " + dsig) + "<infNFe");
    const std::string twoSignatures = Replaced(forged, "<infNFe", genuineSignature + "<infNFe");
    // The Reference names another element while its digest is infNFe's.
    std::string otherUri = ours;
    otherUri.replace(otherUri.find("URI=\"#NFe") + 9, 2, "99");
    otherUri = Resigned(*ssl, otherUri);
    // An element of the signed one's name in another namespace, before it.
    const std::string otherNamespace =
        Replaced(ours, "<infNFe", "<x:infNFe xmlns:x=\"urn:outro\" Id=\"NFe1\"><x:natOp>X</x:natOp></x:infNFe><infNFe");
    // A signature whose Reference is digested with SHA-1 and SignedInfo signed
    // with RSA-SHA256, made by xmlsec1.
    auto ssl256 = Signer(*m, dgstSHA256);
    std::string mixedTemplate =
        ssl256->SSLXmlSignClass()->AdicionarModeloAssinatura(UnsignedNFe(), true, "NFe", "", "Id");
    mixedTemplate = Replaced(mixedTemplate, "http://www.w3.org/2001/04/xmlenc#sha256",
                             "http://www.w3.org/2000/09/xmldsig#sha1");
    const std::string mixed = XmlsecSigns(mixedTemplate, m->Pfx("company"), "infNFe");
    ASSERT_NE(mixed.find("xmldsig-more#rsa-sha256"), std::string::npos);
    ASSERT_NE(mixed.find("xmldsig#sha1"), std::string::npos);
    // A signature over the whole document (empty Reference URI), made by xmlsec1.
    std::string wholeTemplate = ssl->SSLXmlSignClass()->AdicionarModeloAssinatura(UnsignedNFe(), true, "NFe", "", "Id");
    wholeTemplate.replace(wholeTemplate.find("URI=\"#"), wholeTemplate.find('"', wholeTemplate.find("URI=\"#") + 5) -
                                                              wholeTemplate.find("URI=\"#") + 1,
                          "URI=\"\"");
    const std::string whole = XmlsecSigns(wholeTemplate, m->Pfx("company"), "infNFe");
    const std::string wholeChanged = Replaced(whole, "<natOp>", "<natOp>X");

    struct Case {
        const char* name;
        std::string xml;
        const char* infElement;
        bool valid;
        const char* message;  // start of MsgErro
    };
    const Case cases[] = {
        {"ours", ours, "infNFe", true, ""},
        {"content changed", changedContent, "infNFe", false,
         "DigestValue não confere. Conteúdo de \"infNFe\" foi alterado"},
        {"signature value changed", changedSignature, "infNFe", false, "SignatureValue não confere"},
        {"wrapped: changed content and digest, genuine SignedInfo before it", wrapped, "infNFe", false,
         "Erro: o documento tem mais de um nó SignedInfo"},
        {"two Signature elements, the genuine one first", twoSignatures, "infNFe", false,
         "Erro: o documento tem mais de uma assinatura"},
        {"Reference URI is not the Id of infNFe", otherUri, "infNFe", false, "Erro: a referência \"#NFe99"},
        {"infNFe of another namespace before the signed one", otherNamespace, "infNFe", true, ""},
        {"SHA-1 reference under an RSA-SHA256 signature", mixed, "infNFe", true, ""},
        {"comment inside the signed element", Replaced(ours, "<natOp>", "<!-- nota --><natOp>"), "infNFe", true,
         ""},
        {"comment outside the signed element", Replaced(ours, "<Signature", "<!-- fim --><Signature"), "infNFe",
         true, ""},
        {"whole-document signature", whole, "infNFe", true, ""},
        {"whole-document signature, no element named", whole, "", true, ""},
        {"whole-document signature, content changed", wholeChanged, "infNFe", false, "DigestValue não confere"},
        {"sample 07 as published (pretty-printed after signing)",
         Sample("07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml"), "infNFe", false, "DigestValue"},
        {"sample 07 without the blanks added after signing",
         WithoutBlanks(Sample("07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml")), "infNFe", true, ""},
        {"sample 09 without the blanks added after signing",
         WithoutBlanks(Sample("09_NFe65_NFCe_qrcode_signed_sigOK.xml")), "infNFe", true, ""},
        {"sample 12", Sample("12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml"), "infEvento", true, ""},
        {"sample 14", Sample("14_soap12_envEvento_cancel110111_signed_byteexact.xml"), "infEvento", true, ""},
        {"sample 01 (Id edited, Reference kept)", Sample("01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml"),
         "infNFe", false, "Erro: a referência"},
        {"sample 03", Sample("03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml"), "infNFe", false, "DigestValue"},
        {"sample 04", Sample("04_nfeProc55_prod_PE_ICMS40_2dup.xml"), "infNFe", false, "DigestValue"},
        {"sample 06", Sample("06_nfeProc55_prod_ICMS20_semPagamento90.xml"), "infNFe", false, "DigestValue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.xml.empty());
        EXPECT_EQ(XmlsecVerifies(c.xml, c.infElement), c.valid) << "xmlsec1's verdict";
        ssl->CarregarCertificado();
        std::string msg = "stale";
        EXPECT_EQ(ssl->VerificarAssinatura(c.xml, msg, c.infElement), c.valid) << msg;
        EXPECT_EQ(msg.rfind(c.message, 0), 0u) << msg;
        if (!c.valid) {
            EXPECT_FALSE(msg.empty());
        }
        EXPECT_FALSE(ssl->CertificadoLido());
        EXPECT_TRUE(ssl->SSLCryptClass()->DadosCertificado().NumeroSerie().empty());
        // Who signed stays readable after an accepted signature, and only then.
        EXPECT_EQ(ssl->DadosAssinante().NumeroSerie().empty(), !c.valid);
    }
    std::string msg;
    ASSERT_TRUE(ssl->VerificarAssinatura(ours, msg, "infNFe")) << msg;
    EXPECT_EQ(ssl->DadosAssinante().CNPJ(), test::kCompanyCnpj);
    EXPECT_EQ(ssl->DadosAssinante().DERBase64(), Tag(ours, "X509Certificate"));
    EXPECT_GT(ssl->DadosAssinante().DataVenc(), ssl->DadosAssinante().DataInicioValidade());
    EXPECT_FALSE(ssl->DadosAssinante().IssuerName().empty());
}

// Only the indentation between elements goes: a leaf's text, blank or not,
// mixed text and attributes stay; the published samples indented after
// signing verify again once it is gone, for xmlsec1 as for the verifier,
// and the ones edited after signing still do not.
TEST(XsLibXml2Test, BlanksBetweenElementsAreDroppedAndNothingElse) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    EXPECT_EQ(SemBrancosEntreElementos("<a x=\" 1 \">\n  <b> </b>\n\t<c>\n x \n</c>\r\n  <d/> <e>t <f/> u</e>\n</a>"),
              std::string(kDeclaration) + "\n<a x=\" 1 \"><b> </b><c>\n x \n</c><d></d><e>t <f></f> u</e></a>\n");
    EXPECT_EQ(SemBrancosEntreElementos("<a><b>"), "");
    auto ssl = Signer(*m);
    const struct {
        const char* file;
        bool valid;
    } samples[] = {{"07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml", true},
                   {"09_NFe65_NFCe_qrcode_signed_sigOK.xml", true},
                   {"03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml", false},
                   {"04_nfeProc55_prod_PE_ICMS40_2dup.xml", false},
                   {"06_nfeProc55_prod_ICMS20_semPagamento90.xml", false}};
    for (const auto& c : samples) {
        SCOPED_TRACE(c.file);
        const std::string compact = SemBrancosEntreElementos(Sample(c.file));
        ASSERT_FALSE(compact.empty());
        EXPECT_EQ(XmlsecVerifies(compact, "infNFe"), c.valid) << "xmlsec1's verdict";
        std::string msg;
        EXPECT_EQ(ssl->VerificarAssinatura(compact, msg, "infNFe"), c.valid) << msg;
    }
}

// A text validated right after it was signed is checked on the tree it was
// signed on: the verdict and message must be those of the returned text,
// also for a line break written as a character reference, which the
// returned text does not hold: the signature verifies on the returned text.
TEST(XsLibXml2Test, TextJustSignedGetsTheVerdictOfItsOwnBytes) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    const std::string schema = (test::SchemasDir() / "PL_009_V4" / "nfe_v4.00.xsd").string();
    const std::string nfe = UnsignedNFe();
    const auto trocar = [&](const std::string& de, const std::string& para) {
        std::string xml = nfe;
        xml.replace(xml.find(de), de.size(), para);
        return xml;
    };
    struct Case {
        const char* name;
        std::string xml;
    };
    const Case cases[] = {
        {"valid", nfe},
        {"invalid model", trocar("<mod>55</mod>", "<mod>99</mod>")},
        {"line break by reference", trocar("<xNome>", "<xNome>A&#10;")},
        {"line breaks by hexadecimal references", trocar("<xNome>", "<xNome>A&#xD;&#xa;")},
    };
    auto ssl = Signer(*m);
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string signedXml = ssl->Assinar(c.xml, "NFe", "infNFe", "", "", "", "Id");
        test::WriteFile(dir / "doc.xml", signedXml);
        const bool xmllint = RunCommand("xmllint --noout --schema " + ShellQuote(schema) + " " +
                                        ShellQuote((dir / "doc.xml").string()) + " 2>/dev/null")
                                 .exitCode == 0;
        std::string logo, depois;
        EXPECT_EQ(ssl->Validar(signedXml, schema, logo), xmllint) << logo;
        EXPECT_EQ(ssl->Validar(signedXml, schema, depois), xmllint) << depois;
        EXPECT_EQ(logo, depois);
        EXPECT_TRUE(XmlsecVerifies(signedXml, "infNFe", m->Cert("company")));
    }
}

TEST(XsLibXml2Test, ValidationGivesXmllintsVerdict) {
    VREL_REQUIRE_PEERS();
    VREL_REQUIRE_CERT_MATERIAL(m);
    const fs::path schemas = test::SchemasDir() / "PL_009_V4";
    const std::string proc = (schemas / "procNFe_v4.00.xsd").string();
    const std::string nfe = (schemas / "nfe_v4.00.xsd").string();
    auto ssl = Signer(*m);
    const std::string signedNFe = ssl->Assinar(UnsignedNFe(), "NFe", "infNFe", "", "", "", "Id");
    std::string badValue = Sample("04_nfeProc55_prod_PE_ICMS40_2dup.xml");
    badValue.replace(badValue.find("<mod>55</mod>"), 13, "<mod>99</mod>");
    struct Case {
        const char* name;
        std::string xml;
        std::string schema;
    };
    const Case cases[] = {
        {"sample 01", Sample("01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml"), proc},
        {"sample 03", Sample("03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml"), proc},
        {"sample 06", Sample("06_nfeProc55_prod_ICMS20_semPagamento90.xml"), proc},
        {"signed NFe", signedNFe, nfe},
        {"bad value", badValue, proc},
        {"unsigned NFe", UnsignedNFe(), nfe},
    };
    test::TempDir dir;
    for (int round = 0; round < 2; ++round) {  // the second round uses the compiled schemas again
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            test::WriteFile(dir / "doc.xml", c.xml);
            const bool xmllint = RunCommand("xmllint --noout --schema " + ShellQuote(c.schema) + " " +
                                            ShellQuote((dir / "doc.xml").string()) + " 2>/dev/null")
                                     .exitCode == 0;
            std::string msg;
            EXPECT_EQ(ssl->Validar(c.xml, c.schema, msg), xmllint) << msg;
            EXPECT_EQ(msg.empty(), xmllint) << msg;
            if (!xmllint) {
                EXPECT_EQ(msg.rfind(" --> ", 0), 0u) << msg;
            }
        }
    }
    test::WriteFile(dir / "broken.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element");
    std::string msg;
    EXPECT_FALSE(ssl->Validar(signedNFe, (dir / "broken.xsd").string(), msg));
    EXPECT_EQ(msg.rfind("Erro: Schema inválido --> ", 0), 0u) << msg;
}

}  // namespace
}  // namespace vrel
