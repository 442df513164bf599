// The libxml2 signer working on the text itself (canonical form and result
// taken from the bytes of a text in the serialiser's form) gives the very
// bytes it gives working on the tree, for the invoices the system writes and
// for texts near the edge of that form; what it signs verifies with xmlsec1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DFeCertMaterial.h"
#include "NFeSampleText.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"
#include "dfe_core/ssl/VrelDFeXsTextoAssinavel.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "nfe_model/vogNFeW.h"

namespace vrel {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Passed to AnalisarTextoAssinavel as the namespace of the signature; Assinar is called without
// it.
constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";

// Both signers of the test come from here with the same certificate, password and digest, so the
// peloTexto switch is the one setting that can make their output differ. The library is selected
// before SSLXmlSignClass is asked for its object, because the cast looks for the libxml2 class. If
// the cast gives null the switch is skipped without an error.
std::unique_ptr<TDFeSSL> Signer(const test::DFeCertMaterial& m, bool peloTexto) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryOpenSSL);
    ssl->SetSSLXmlSignLib(xsLibXml2);
    ssl->SetArquivoPFX(m.Pfx("company").string());
    ssl->SetSenha(test::kPfxPassword);
    ssl->SetSSLDgst(dgstSHA256);
    auto* signer = dynamic_cast<TDFeSSLXmlSignLibXml2*>(ssl->SSLXmlSignClass());
    if (signer) signer->SetAssinarPeloTexto(peloTexto);
    return ssl;
}

// Changes the first occurrence only. When `from` is absent the text comes back unchanged, so a
// case built on a missed edit would be the plain invoice again.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Cuts out one element, tags included. The space or ">" after the name keeps "NFe" from matching a
// longer name that starts the same way. The end is the first closing tag after the start, and the
// 3 added to the name covers "</" and ">": for NFe, 6 characters. A missing tag gives an empty
// string.
std::string Element(const std::string& xml, const std::string& name) {
    auto start = xml.find("<" + name + " ");
    if (start == std::string::npos) start = xml.find("<" + name + ">");
    const auto end = xml.find("</" + name + ">", start);
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                   : xml.substr(start, end + name.size() + 3 - start);
}

TEST(XsLibXml2TextoAssinavelTest, SigningOnTheTextGivesTheTreesBytes) {
    VREL_REQUIRE_PROGRAM("xmlsec1");
    VREL_REQUIRE_PATH(test::SamplesDir());
    VREL_REQUIRE_CERT_MATERIAL(m);
    auto pelaArvore = Signer(*m, false);
    auto peloTexto = Signer(*m, true);
    // Signer ignores a failed cast, and then both signers would run alike and the comparison would
    // prove nothing.
    ASSERT_NE(dynamic_cast<TDFeSSLXmlSignLibXml2*>(peloTexto->SSLXmlSignClass()), nullptr);

    const std::string nfe01 = test::WrittenWithoutSignature(
        test::ReadFile(test::SamplesDir() / "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml"));
    const std::string nfe07 = test::WrittenWithoutSignature(
        test::ReadFile(test::SamplesDir() / "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml"));
    const std::string nfe03 =
        test::UnsignedNFeOf(test::ReadFile(test::SamplesDir() / "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml"));
    // Signed on the tree, so the cases that start from an old signature do not depend on the text
    // path under test.
    const std::string assinado01 = pelaArvore->Assinar(nfe01, "NFe", "infNFe", "", "", "", "Id");
    // Written from the model with the sample's signature group (its empty
    // elements as "/>"): the signature the send replaces.
    TNFe modelo;
    // Reader and writer share modelo by pointer: LerXml has to fill it before GerarXml writes it
    // out.
    TNFeR leitor(&modelo);
    const std::string amostra07 =
        test::ReadFile(test::SamplesDir() / "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml");
    leitor.Leitor().SetArquivo(Element(amostra07, "NFe"));
    ASSERT_TRUE(leitor.LerXml());
    TNFeW escritor(&modelo);
    escritor.GerarXml();
    const std::string comAssinaturaDoModelo = escritor.Gerador().ArquivoFormatoXML;
    // Without the group this case would be just one more unsigned invoice.
    ASSERT_NE(comAssinaturaDoModelo.find("<Signature"), std::string::npos);
    const std::string semDeclaracao = nfe07.substr(nfe07.find("<NFe"));
    // The literal is split before "car" because c is a hexadecimal digit and would be read as part
    // of the \xBA escape.
    const std::string acentos =
        Replaced(nfe01, "<xProd>", "<xProd>A\xC3\xA7\xC3\xBA" "car &amp; caf\xC3\xA9 &lt;1kg&gt; 'x' \"y\" ");

    struct Caso {
        const char* nome;
        std::string xml;
        bool pelaForma;  // in the form the text is signed on (the tree may still refuse it)
    };
    // The refused texts differ from their own canonical form or structure: canonical XML writes
    // &#233; as the character itself, <xCpl/> as a start and end tag, and 'Id' style single quotes
    // as double ones. Signing their bytes directly would digest something else.
    const Caso casos[] = {
        {"written by the system, 41 items", nfe01, true},
        {"written by the system, Simples Nacional", nfe07, true},
        {"a sample as issued", nfe03, true},
        {"already signed: the signature is replaced", assinado01, true},
        {"no declaration", semDeclaracao, true},
        {"signature group written from the model", comAssinaturaDoModelo, true},
        {"something after the old signature", Replaced(assinado01, "</Signature></NFe>", "</Signature><!--x--></NFe>"),
         true},
        {"two old signatures", Replaced(assinado01, "</infNFe>", "</infNFe>" + Element(assinado01, "Signature")), true},
        {"accents, entities and quotes in text", acentos, true},
        {"character reference", Replaced(nfe01, "<xProd>", "<xProd>&#233;"), false},
        {"empty-element tag", Replaced(nfe01, "</ide>", "<xCpl/></ide>"), false},
        {"attributes out of canonical order", Replaced(nfe01, "<det nItem=\"1\">", "<det nItem=\"1\" a=\"2\">"), false},
        {"namespace declared below", Replaced(nfe01, "<ide>", "<ide xmlns=\"http://www.portalfiscal.inf.br/nfe\">"),
         false},
        {"comment", Replaced(nfe01, "<ide>", "<ide><!-- x -->"), false},
        {"line break in text", Replaced(nfe01, "<xProd>", "<xProd>&#10;"), false},
        {"text beside the signed element", Replaced(nfe01, "</infNFe>", "</infNFe> "), false},
        {"single quotes", Replaced(nfe01, "<det nItem=\"1\">", "<det nItem='1'>"), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string xml = c.xml;
        // The analysis gets the text with a UTF-8 declaration in front, any other one being
        // dropped first. Assinar below still receives the case untouched.
        if (!DeclaresUtf8(xml)) xml = std::string(kUtf8XmlDeclaration) + StripXmlDeclaration(xml, false);
        EXPECT_EQ(AnalisarTextoAssinavel(xml, "NFe", "infNFe", kDsig).has_value(), c.pelaForma);
        const std::string esperado = pelaArvore->Assinar(c.xml, "NFe", "infNFe", "", "", "", "Id");
        const std::string obtido = peloTexto->Assinar(c.xml, "NFe", "infNFe", "", "", "", "Id");
        // Holds for refused forms too: switching the text path on must not change the result
        // there.
        EXPECT_EQ(obtido, esperado);
        // Two old signatures: the tree's way keeps one of them.
        if (c.xml.find("<Signature") == c.xml.rfind("<Signature")) {
            std::string msg;
            EXPECT_TRUE(peloTexto->VerificarAssinatura(obtido, msg, "infNFe")) << msg;
        }
    }

    // xmlsec1 takes what was signed on the text, accents and all.
    const std::string assinado = peloTexto->Assinar(acentos, "NFe", "infNFe", "", "", "", "Id");
    test::TempDir dir;
    test::WriteFile(dir / "nfe.xml", assinado);
    // Without a DTD xmlsec1 does not know that Id is an identifier, so --id-attr names it;
    // otherwise the signature's reference to infNFe would not resolve. The company certificate
    // serves as trust anchor, and 2>&1 brings the tool's errors into the failure message.
    const auto run = RunCommand("xmlsec1 --verify --trusted-pem " + ShellQuote(m->Cert("company").string()) +
                                " --id-attr:Id infNFe " + ShellQuote((dir / "nfe.xml").string()) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace vrel
