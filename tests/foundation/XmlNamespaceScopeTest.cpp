// An element cut out of a reply takes the declarations it relies on from
// its ancestors and nothing else: the result parses on its own with its
// namespaces bound as they were.
#include <gtest/gtest.h>

#include <string>

#include "TempFiles.h"
#include "TestSupport.h"
#include "foundation/XmlNamespaceScope.h"

namespace vrel {
namespace {

constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kNfe = "http://www.portalfiscal.inf.br/nfe";

// What xmllint says of the text on its own ("" when it parses with every
// prefix bound).
std::string Xmllint(const std::string& xml) {
    const test::TempDir d;
    test::WriteFile(d / "e.xml", xml);
    const test::CommandResult r = test::RunCommand("xmllint --noout " + test::ShellQuote((d / "e.xml").string()) + " 2>&1");
    return r.exitCode == 0 && r.output.empty() ? std::string() : r.output;
}

TEST(XmlNamespaceScope, ElementCutOutTakesOnlyTheDeclarationsItUses) {
    const std::string envelope = std::string("<soap:Envelope xmlns:soap=\"urn:soap\" xmlns:xsi=\"urn:xsi\"><soap:Body>") +
                                 "<nfeResultMsg xmlns=\"urn:wsdl\"><retConsSitNFe versao=\"4.00\" xmlns=\"" + kNfe +
                                 "\" xmlns:ns0=\"" + kDsig + "\">";
    const std::string fim = "</retConsSitNFe></nfeResultMsg></soap:Body></soap:Envelope>";
    struct Caso {
        const char* nome;
        std::string elemento;  // cut out of envelope + elemento + fim
        std::string esperado;
    } casos[] = {
        {"prefix declared once on the reply element",
         "<protNFe versao=\"4.00\"><infProt Id=\"ID1\"><cStat>100</cStat></infProt><ns0:Signature>"
         "<ns0:SignatureValue>AA==</ns0:SignatureValue></ns0:Signature></protNFe>",
         "<protNFe versao=\"4.00\" xmlns=\"" + std::string(kNfe) + "\" xmlns:ns0=\"" + kDsig +
             "\"><infProt Id=\"ID1\"><cStat>100</cStat></infProt><ns0:Signature>"
             "<ns0:SignatureValue>AA==</ns0:SignatureValue></ns0:Signature></protNFe>"},
        {"its own declarations are enough: unchanged",
         "<protNFe xmlns=\"" + std::string(kNfe) + "\"><Signature xmlns=\"" + kDsig +
             "\"><x:a xmlns:x=\"urn:x\" x:b=\"1\"/></Signature></protNFe>",
         "<protNFe xmlns=\"" + std::string(kNfe) + "\"><Signature xmlns=\"" + kDsig +
             "\"><x:a xmlns:x=\"urn:x\" x:b=\"1\"/></Signature></protNFe>"},
        {"a prefixed attribute and an empty element",
         "<a ns0:Id='1'/>", "<a ns0:Id='1' xmlns=\"" + std::string(kNfe) + "\" xmlns:ns0=\"" + kDsig + "\"/>"},
        {"a prefix used only inside a child that does not declare it",
         "<b xmlns=\"" + std::string(kNfe) + "\"><c xmlns:ns0=\"urn:own\"><ns0:d/></c><ns0:e/></b>",
         "<b xmlns=\"" + std::string(kNfe) + "\" xmlns:ns0=\"" + kDsig +
             "\"><c xmlns:ns0=\"urn:own\"><ns0:d/></c><ns0:e/></b>"},
        {"an undeclared prefix stays as it is", "<f><zz:g/></f>", "<f xmlns=\"" + std::string(kNfe) + "\"><zz:g/></f>"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string texto = envelope + caso.elemento + fim;
        const std::string copia = XmlElementWithScope(texto, caso.elemento);
        EXPECT_EQ(copia, caso.esperado);
        // Neither the envelope's nor the service's namespace comes along.
        EXPECT_EQ(copia.find("urn:soap"), std::string::npos);
        EXPECT_EQ(copia.find("urn:wsdl"), std::string::npos);
        if (copia.find("zz:") == std::string::npos && test::HasProgram("xmllint")) {
            EXPECT_EQ(Xmllint(copia), "");
        }
    }
}

TEST(XmlNamespaceScope, ContentOfAnElementGetsItsScopeOnEachTopElement) {
    const std::string texto = std::string("<e:Envelope xmlns:e=\"urn:soap\" xmlns:n=\"") + kNfe +
                              "\"><e:Body><r xmlns=\"urn:wsdl\">\n  <n:ret><!-- c --><n:cStat>1</n:cStat></n:ret>"
                              " <n:prot/>\n</r></e:Body></e:Envelope>";
    const std::size_t inicio = texto.find("\n  <n:ret>");
    const std::size_t fim = texto.find("</r>");
    EXPECT_EQ(XmlContentWithScope(texto, inicio, fim),
              "\n  <n:ret xmlns:n=\"" + std::string(kNfe) + "\"><!-- c --><n:cStat>1</n:cStat></n:ret> <n:prot xmlns:n=\"" +
                  kNfe + "\"/>\n");
    // Text that is not markup, and stretches out of range, come back as they are.
    EXPECT_EQ(XmlContentWithScope("&lt;ret&gt;", 0, 11), "&lt;ret&gt;");
    EXPECT_EQ(XmlElementWithScope("<a>", 0, 10), "");
    EXPECT_EQ(XmlElementWithScope("<a><b/></a>", "<c/>"), "<c/>");
}

}  // namespace
}  // namespace vrel
