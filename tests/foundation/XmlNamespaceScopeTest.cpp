// An element cut out of a reply takes the declarations it relies on from
// its ancestors and nothing else: the result parses on its own with its
// namespaces bound as they were. Elements are found by the namespace they
// are in, whatever prefix they are written with, and a text is read with
// the prefixes of one namespace taken off, every element keeping its
// expanded name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The expanded names ("{uri}local") of the elements of each text in
// document order, as Python's parser reads them (one line a text; "error"
// for one that does not parse).
std::vector<std::string> NomesExpandidos(const std::vector<std::string>& textos) {
    const test::TempDir d;
    std::string arquivos;
    for (std::size_t i = 0; i < textos.size(); ++i) {
        const std::string arquivo = (d / (std::to_string(i) + ".xml")).string();
        test::WriteFile(arquivo, textos[i]);
        arquivos += " " + test::ShellQuote(arquivo);
    }
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "for f in sys.argv[1:]:\n"
        "    try: print(' '.join(e.tag for e in E.parse(f).iter()))\n"
        "    except Exception: print('error')\n";
    test::WriteFile(d / "nomes.py", script);
    const std::string saida =
        test::RunCommand("python3 " + test::ShellQuote((d / "nomes.py").string()) + arquivos + " 2>&1").output;
    std::vector<std::string> linhas;
    for (std::size_t inicio = 0; inicio < saida.size();) {
        const std::size_t fim = saida.find('\n', inicio);
        linhas.push_back(saida.substr(inicio, fim - inicio));
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
    return linhas;
}

TEST(XmlNamespaceScope, ElementsAreFoundByTheNamespaceTheyAreIn) {
    const std::string texto =
        std::string("<e:Envelope xmlns:e=\"urn:soap\" xmlns:n=\"") + kNfe + "\"><e:Body><r xmlns=\"urn:wsdl\">" +
        "<ret xmlns=\"" + kNfe + "\"><protNFe versao=\"1\"><infProt><protNFe/></infProt></protNFe>" +
        "<n:protNFe><n:infProt/></n:protNFe><x:protNFe xmlns:x=\"urn:outro\"/><protNFe xmlns=\"urn:outro\"/>" +
        "<!-- <protNFe/> --><p:protNFe xmlns:p=\"" + kNfe + "\"/><n:retorno>&lt;protNFe/&gt;</n:retorno></ret>" +
        "</r></e:Body></e:Envelope>";
    // Each copy carries the default namespace in force where it stood, so
    // that its in-scope namespaces are the same wherever it goes.
    const std::string padrao = " xmlns=\"" + std::string(kNfe) + "\"";
    const std::vector<std::string> esperados = {
        "<protNFe versao=\"1\"" + padrao + "><infProt><protNFe/></infProt></protNFe>",
        "<n:protNFe" + padrao + " xmlns:n=\"" + kNfe + "\"><n:infProt/></n:protNFe>",
        "<p:protNFe xmlns:p=\"" + std::string(kNfe) + "\"" + padrao + "/>",
    };
    EXPECT_EQ(XmlElementsNamed(texto, kNfe, "protNFe"), esperados);
    EXPECT_EQ(XmlElementsNamed(texto, kNfe, "protNFe", 1), std::vector<std::string>{esperados.front()});
    const auto spans = XmlElementSpans(texto, kNfe, "protNFe");
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(texto.substr(spans[1].first, spans[1].second - spans[1].first), "<n:protNFe><n:infProt/></n:protNFe>");
    EXPECT_EQ(XmlElementsNamed(texto, "urn:outro", "protNFe"),
              (std::vector<std::string>{"<x:protNFe xmlns:x=\"urn:outro\"" + padrao + "/>",
                                        "<protNFe xmlns=\"urn:outro\"/>"}));
    // Where no default namespace is in force, the copy says so.
    EXPECT_EQ(XmlElementsNamed("<n:ret xmlns:n=\"" + std::string(kNfe) + "\"><n:prot/></n:ret>", kNfe, "prot"),
              std::vector<std::string>{"<n:prot xmlns=\"\" xmlns:n=\"" + std::string(kNfe) + "\"/>"});
    EXPECT_TRUE(XmlElementsNamed(texto, kNfe, "nada").empty());
    EXPECT_TRUE(XmlElementsNamed("<a><b>", kNfe, "b").empty());  // never closed
    if (test::HasProgram("xmllint")) {
        for (const std::string& copia : esperados) EXPECT_EQ(Xmllint(copia), "");
    }
}

TEST(XmlNamespaceScope, PrefixesOfANamespaceAreTakenOffKeepingEveryExpandedName) {
    const std::string n = kNfe;
    struct Caso {
        const char* nome;
        std::string texto;
        std::string esperado;
    } casos[] = {
        {"the whole reply under a prefix",
         "<n:ret xmlns:n=\"" + n + "\" versao=\"4.00\"><n:cStat>1</n:cStat><n:x a=\"1\"/></n:ret>",
         "<ret xmlns=\"" + n + "\" xmlns:n=\"" + n + "\" versao=\"4.00\"><cStat>1</cStat><x a=\"1\"/></ret>"},
        {"prefixed elements under the same default namespace",
         "<ret xmlns=\"" + n + "\" xmlns:n=\"" + n + "\"><n:cStat>1</n:cStat></ret>",
         "<ret xmlns=\"" + n + "\" xmlns:n=\"" + n + "\"><cStat>1</cStat></ret>"},
        {"only the protocol, declaring its own prefix",
         "<ret xmlns=\"" + n + "\"><cStat>104</cStat><p:protNFe xmlns:p=\"" + n +
             "\"><p:infProt Id=\"ID1\"><p:cStat>100</p:cStat></p:infProt></p:protNFe></ret>",
         "<ret xmlns=\"" + n + "\"><cStat>104</cStat><protNFe xmlns:p=\"" + n +
             "\"><infProt Id=\"ID1\"><cStat>100</cStat></infProt></protNFe></ret>"},
        {"an element in no namespace below one made unprefixed",
         "<n:a xmlns:n=\"" + n + "\"><b>t</b></n:a>", "<a xmlns=\"" + n + "\" xmlns:n=\"" + n + "\"><b xmlns=\"\">t</b></a>"},
        {"a default declaration of its own that names another namespace",
         "<n:a xmlns:n=\"" + n + "\" xmlns=\"urn:x\"><b/><n:c/></n:a>",
         "<a xmlns:n=\"" + n + "\" xmlns=\"" + n + "\"><b xmlns=\"urn:x\"/><c/></a>"},
        {"other prefixes and the XML-DSig default stay",
         "<n:a xmlns:n=\"" + n + "\"><ds:Signature xmlns:ds=\"" + kDsig + "\"><ds:X/></ds:Signature><Signature xmlns=\"" +
             kDsig + "\"><Y/></Signature></n:a>",
         "<a xmlns=\"" + n + "\" xmlns:n=\"" + n + "\"><ds:Signature xmlns:ds=\"" + kDsig + "\"><ds:X/></ds:Signature>" +
             "<Signature xmlns=\"" + kDsig + "\"><Y/></Signature></a>"},
        {"the prefix bound to another namespace below",
         "<n:a xmlns:n=\"" + n + "\"><n:b xmlns:n=\"urn:y\"><n:c/></n:b><n:d/></n:a>",
         "<a xmlns=\"" + n + "\" xmlns:n=\"" + n + "\"><n:b xmlns:n=\"urn:y\"><n:c/></n:b><d/></a>"},
        {"comments, CDATA and escaped text stay as written",
         "<n:a xmlns:n=\"" + n + "\"><!-- <n:b/> --><n:t>&lt;n:c&gt;<![CDATA[<n:d>]]></n:t></n:a >",
         "<a xmlns=\"" + n + "\" xmlns:n=\"" + n + "\"><!-- <n:b/> --><t>&lt;n:c&gt;<![CDATA[<n:d>]]></t></a>"},
        {"no prefix bound to the namespace: the text as it is",
         "<ret xmlns=\"" + n + "\"><x:a xmlns:x=\"urn:x\"/></ret>", "<ret xmlns=\"" + n + "\"><x:a xmlns:x=\"urn:x\"/></ret>"},
    };
    std::vector<std::string> textos;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string lido = XmlWithoutPrefixesOf(caso.texto, n);
        EXPECT_EQ(lido, caso.esperado);
        textos.push_back(caso.texto);
        textos.push_back(lido);
    }
    // Every element keeps its expanded name.
    if (test::HasProgram("python3")) {
        const std::vector<std::string> nomes = NomesExpandidos(textos);
        ASSERT_EQ(nomes.size(), textos.size());
        for (std::size_t i = 0; i < nomes.size(); i += 2) {
            SCOPED_TRACE(casos[i / 2].nome);
            EXPECT_NE(nomes[i], "error");
            EXPECT_EQ(nomes[i + 1], nomes[i]);
        }
    }
    EXPECT_TRUE(XmlBindsPrefixTo("<a xmlns:p = '" + n + "'/>", n));
    EXPECT_FALSE(XmlBindsPrefixTo("<a xmlns=\"" + n + "\" xmlns:p=\"" + n + "/x\"/>", n));
}

// The nodes directly inside an element, each where the walk met it: an
// element whose very text also stands earlier in the document (a header
// holding a copy) is reported at its own place, under the namespace its
// prefix has there.
TEST(XmlNamespaceScope, ChildNodesAreWhereTheWalkMetThem) {
    const std::string copia = "<n:ret v=\"1\"><n:cStat>107</n:cStat></n:ret>";
    const std::string texto = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"urn:soap\"><e:Header><eco xmlns:n=\"urn:eco\">" +
                              copia + "</eco></e:Header><e:Body><r xmlns:n=\"" + kNfe + "\"> " + copia +
                              "<!-- c --><![CDATA[<x/>]]>&lt;y/&gt;<vazio/></r></e:Body></e:Envelope>";
    using Kind = XmlChildNode::Kind;
    const std::vector<XmlChildNode> topo = XmlChildNodes(texto);
    ASSERT_EQ(topo.size(), 2u);
    EXPECT_EQ(topo[0].kind, Kind::Other);
    EXPECT_EQ(topo[1].kind, Kind::Element);
    EXPECT_EQ(topo[1].name, "e:Envelope");
    EXPECT_EQ(topo[1].uri, "urn:soap");
    EXPECT_EQ(topo[1].end, texto.size());

    const std::vector<XmlChildNode> envelope = XmlChildNodes(texto, topo[1].begin);
    ASSERT_EQ(envelope.size(), 2u);
    EXPECT_EQ(envelope[1].name, "e:Body");
    const std::vector<XmlChildNode> corpo = XmlChildNodes(texto, envelope[1].begin);
    ASSERT_EQ(corpo.size(), 1u);
    const std::vector<XmlChildNode> r = XmlChildNodes(texto, corpo[0].begin);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].kind, Kind::Text);
    EXPECT_EQ(texto.substr(r[0].begin, r[0].end - r[0].begin), " ");
    EXPECT_EQ(r[1].kind, Kind::Element);
    EXPECT_EQ(r[1].begin, texto.rfind(copia));
    EXPECT_NE(r[1].begin, texto.find(copia));
    EXPECT_EQ(texto.substr(r[1].begin, r[1].end - r[1].begin), copia);
    EXPECT_EQ(texto.substr(r[1].contentBegin, r[1].contentEnd - r[1].contentBegin), "<n:cStat>107</n:cStat>");
    EXPECT_EQ(r[1].uri, kNfe);
    EXPECT_EQ(r[2].kind, Kind::Other);
    EXPECT_EQ(r[3].kind, Kind::CData);
    EXPECT_EQ(texto.substr(r[3].contentBegin, r[3].contentEnd - r[3].contentBegin), "<x/>");
    EXPECT_EQ(r[4].kind, Kind::Text);
    EXPECT_EQ(texto.substr(r[4].begin, r[4].end - r[4].begin), "&lt;y/&gt;");
    EXPECT_EQ(r[5].name, "vazio");
    EXPECT_EQ(r[5].uri, "");
    EXPECT_EQ(r[5].contentBegin, r[5].contentEnd);
    EXPECT_TRUE(XmlChildNodes(texto, r[5].begin).empty());

    // The header's copy is under the namespace its own prefix has there.
    const std::vector<XmlChildNode> eco = XmlChildNodes(texto, XmlChildNodes(texto, envelope[0].begin)[0].begin);
    ASSERT_EQ(eco.size(), 1u);
    EXPECT_EQ(eco[0].begin, texto.find(copia));
    EXPECT_EQ(eco[0].uri, "urn:eco");
}


// A child whose own start tag declares the namespace it is in (the result
// and reply elements of every authority's answer) is named under that
// namespace: its own default declaration, its own prefix, or one declared
// beside others on it. Long values, so that a namespace read from memory
// the walk let go of cannot pass for the right one.
TEST(XmlNamespaceScope, ChildDeclaringItsOwnNamespaceIsInIt) {
    const std::string longo = std::string(kNfe) + "/wsdl/NFeStatusServico4/" + std::string(64, 'x');
    const std::string texto = "<e:Envelope xmlns:e=\"urn:soap\"><e:Body>"
                              "<nfeResultMsg xmlns=\"" + longo + "\"/>"
                              "<p:ret xmlns:a=\"urn:a\" xmlns:p=\"" + longo + "/p\" xmlns:b=\"urn:b\"></p:ret>"
                              "<q:ret xmlns:q='" + longo + "/q'><x xmlns=\"urn:inner\"/></q:ret>"
                              "<semPrefixo/><z:naoDeclarado/>"
                              "</e:Body></e:Envelope>";
    const std::vector<XmlChildNode> envelope = XmlChildNodes(texto, 0);
    ASSERT_EQ(envelope.size(), 1u);
    std::vector<std::string> uris;
    ForEachXmlChildNode(texto, envelope[0].begin, [&uris](const XmlChildNode& no) { uris.push_back(no.uri); });
    const std::vector<std::string> esperados = {longo, longo + "/p", longo + "/q", "", ""};
    EXPECT_EQ(uris, esperados);
}
// Where a text first goes past a bound, with small bounds: attributes are
// those of one tag (declarations among them, a tag the text ends inside
// included); declarations are those in force there, its own and its open
// ancestors', so that siblings and empty elements do not add up; names are
// the distinct names of elements, attributes, processing instructions,
// entities referred to (not characters) and declared namespaces. Markup
// inside comments, CDATA sections and attribute values is not a tag.
TEST(XmlNamespaceScope, WhereATextFirstGoesPastABoundIsNamedWithItsCount) {
    using Kind = XmlBoundExceeded::Kind;
    const XmlBounds tres{3, 3, 100}, nomes{100, 100, 4};
    const struct {
        const char* nome;
        XmlBounds limites;
        std::string texto;
        Kind kind;
        std::string_view element;
        std::size_t count;
    } casos[] = {
        {"three attributes", tres, "<a x='1' y='2' xmlns:z='3'/>", Kind::None, "", 0},
        {"four attributes", tres, "<r><a><p:b w='0' x='1' y='2' z='3' v='4'></p:b></a></r>", Kind::Attributes, "p:b", 4},
        {"four, the text ending inside the tag", tres, "<r><b w='0' x='1' y='2' z='3'", Kind::Attributes, "b", 4},
        {"three declarations in force", tres, "<a xmlns:p='1' xmlns='2'><b><c xmlns:r='3'/></b></a>", Kind::None, "",
         0},
        {"four in force", tres, "<a xmlns:p='1' xmlns:q='2'><b xmlns='d'><c xmlns:r='3'/></b></a>",
         Kind::Declarations, "c", 4},
        {"siblings do not add up", tres,
         "<a xmlns:p='1'><b xmlns:q='2' xmlns:r='3'/><c xmlns:q='2' xmlns:r='3'></c><d xmlns:s='4' xmlns:t='5'/></a>",
         Kind::None, "", 0},
        {"markup that is no tag", tres,
         "<a t='x>y' u='<b c=\"1\" d=\"2\" e=\"3\" f=\"4\">'><!-- <c w='0' x='1' y='2' z='3'/> -->"
         "<![CDATA[<d w='0' x='1' y='2' z='3'/>]]><?pi <e w='0' x='1' y='2' z='3'/>?></a>",
         Kind::None, "", 0},
        {"four names, each met again", nomes, "<a b='1'><a b='2'/><c/><?t x?><?t?></a>", Kind::None, "", 0},
        {"a fifth: an element", nomes, "<a b='1'><c/><?t?><a/><d/></a>", Kind::Names, "d", 5},
        {"a fifth: a declared namespace", nomes, "<a xmlns:p='urn:p'><p:b/><p:b xmlns:p='urn:q'/></a>", Kind::Names,
         "urn:q", 5},
        {"a fifth: a processing instruction", nomes, "<a b='1'><c/><?t?><?u?></a>", Kind::Names, "u", 5},
        {"a fifth: an entity", nomes, "<a b='&x;&#65;'>&amp;&#x41; &x;&y;</a>", Kind::Names, "y", 5},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const XmlBoundExceeded excess = XmlFirstBoundExceeded(caso.texto, caso.limites);
        EXPECT_EQ(excess.kind, caso.kind);
        EXPECT_EQ(excess.element, caso.element);
        EXPECT_EQ(excess.count, caso.count);
    }
}

}  // namespace
}  // namespace vrel
