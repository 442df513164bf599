// Documents entering the model from outside: damaged copies of real invoices,
// documents that are no invoice, and documents not in UTF-8 or holding a NUL
// byte (refused by name) are refused before anything of the model changes; an otherwise UTF-8 file with a stray code page 1252 byte keeps its
// accents; a signature written with a namespace prefix is read, and a
// signature that would be lost on writing raises an alert.
#include <gtest/gtest.h>
#include <iconv.h>

#include <functional>
#include <string>

#include "TestSupport.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Convert.h"

namespace vrel {
namespace {

const char* const kSample41Items = "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml";
const char* const kSampleAccents = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
const char* const kSampleSigned = "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml";

std::string Sample(const char* name) { return test::ReadFile(test::SamplesDir() / name); }

std::size_t Find(const std::string& text, const std::string& what, std::size_t from = 0) {
    const std::size_t at = text.find(what, from);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? 0 : at;
}

int LineOf(const std::string& text, std::size_t offset) {
    int line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

// The line number in a "XML mal formado na linha N: ..." message; 0 when the
// message has another form.
int ReportedLine(const std::string& message) {
    const std::string lead = "XML mal formado na linha ";
    if (message.rfind(lead, 0) != 0) return 0;
    return StrToIntDef(message.substr(lead.size(), message.find(':') - lead.size()), 0);
}

// The UTF-8 document in UTF-16 of the byte order named, without a
// byte-order mark, behind a declaration of that encoding.
std::string InUtf16(const std::string& document, const char* encoding) {
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + document;
    const iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no conversion to " << encoding;
        return {};
    }
    std::string in = utf8, out(utf8.size() * 2 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size(), room = out.size();
    const std::size_t done = iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    EXPECT_NE(done, static_cast<std::size_t>(-1)) << "the sample is UTF-8";
    out.resize(out.size() - room);
    return out;
}

struct TRefusal {
    const char* name;
    // Makes the damaged document from sample 01.
    std::function<std::string(const std::string&)> make;
    // A part of the message.
    std::string message;
    // The first line the reported line may be (0: not checked).
    std::function<int(const std::string&)> firstLine;
};

TEST(NFeHardening, DamagedOrForeignDocumentsAreRefusedBeforeTheModelChanges) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kSample41Items);
    const std::string sample = Sample(kSample41Items);
    const auto cutAfter = [](const std::string& marker, std::size_t extra) {
        return [marker, extra](const std::string& xml) { return xml.substr(0, Find(xml, marker) + extra); };
    };
    const auto lineOf = [](const std::string& marker) {
        return [marker](const std::string& xml) { return LineOf(xml, Find(xml, marker)); };
    };
    const TRefusal cases[] = {
        // A copy interrupted inside the fourth item: it read as three items
        // and vNF 0.
        {"cut inside the fourth item", cutAfter("<det nItem=\"4\">", 250), "XML mal formado na linha ",
         lineOf("<det nItem=\"4\">")},
        // Cut inside ide: it read as an empty invoice.
        {"cut inside ide", cutAfter("<natOp>", 10), "XML mal formado na linha ", lineOf("<ide>")},
        // A lost closing tag made the next item disappear.
        {"first item without its closing tag",
         [](const std::string& xml) {
             std::string damaged = xml;
             damaged.erase(Find(damaged, "</det>"), 6);
             return damaged;
         },
         "Opening and ending tag mismatch", lineOf("<det nItem=\"2\">")},
        // A query reply holding the invoice's protocol: it read as a blank
        // invoice with status 100.
        {"query reply",
         [](const std::string& xml) {
             const std::size_t from = Find(xml, "<protNFe");
             const std::size_t to = Find(xml, "</protNFe>") + 10;
             return "<retConsSitNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>1</tpAmb>"
                    "<verAplic>SP_NFE_PL009_V4</verAplic><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e"
                    "</xMotivo><cUF>35</cUF>" +
                    xml.substr(from, to - from) + "</retConsSitNFe>";
         },
         "o elemento raiz é <retConsSitNFe>", nullptr},
        // Entities declared in a document type could expand without bound.
        {"document type with an entity",
         [](const std::string& xml) {
             return "<!DOCTYPE nfeProc [<!ENTITY a \"aaaaaaaaaa\">]>\n" + xml;
         },
         "DOCTYPE", nullptr},
        {"empty text", [](const std::string&) { return std::string(); }, "XML mal formado", nullptr},
        {"text after the root", [](const std::string& xml) { return xml + "<NFe/>"; }, "XML mal formado", nullptr},
        // The parser would switch to the encoding the first bytes show, or
        // stop at a NUL and take the document before it as the whole.
        {"UTF-16LE without a byte-order mark", [](const std::string& xml) { return InUtf16(xml, "UTF-16LE"); },
         "XML em codificação UTF-16LE não é aceito", nullptr},
        {"UTF-16BE without a byte-order mark", [](const std::string& xml) { return InUtf16(xml, "UTF-16BE"); },
         "XML em codificação UTF-16BE não é aceito", nullptr},
        {"a NUL inside the emitter's name",
         [](const std::string& xml) {
             std::string damaged = xml;
             damaged.insert(Find(damaged, "<xNome>") + 7, 1, '\0');
             return damaged;
         },
         "XML com byte nulo na posição " + std::to_string(Find(sample, "<xNome>") + 7) + " não é aceito", nullptr},
        {"a NUL after the root, another invoice after it",
         [](const std::string& xml) { return xml + std::string(1, '\0') + "<NFe/>"; },
         "XML com byte nulo na posição " + std::to_string(sample.size()) + " não é aceito", nullptr},
    };
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = c.make(sample);
        TNFe nfe;
        nfe.Ide.natOp = "antes";
        nfe.Det.New()->Prod.cProd = "antes";
        std::string message;
        try {
            nfe.SetXMLString(damaged);
        } catch (const EVrelDFeException& e) {
            message = e.Message();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        if (c.firstLine) {
            const int line = ReportedLine(message);
            EXPECT_GE(line, c.firstLine(damaged)) << message;
            EXPECT_LE(line, LineOf(damaged, damaged.size())) << message;
        }
        // Nothing of the model was touched.
        EXPECT_EQ(nfe.Ide.natOp, "antes");
        ASSERT_EQ(nfe.Det.Count(), 1);
        EXPECT_EQ(nfe.Det.Items(0)->Prod.cProd, "antes");
        EXPECT_TRUE(nfe.infNFe.ID.empty());
    }
}

TEST(NFeHardening, InvoiceRootsAreAcceptedWithOrWithoutPrefix) {
    const struct {
        const char* xml;
        const char* root;
    } cases[] = {
        {"<NFe/>", "NFe"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><nfeProc versao=\"4.00\"><NFe/></nfeProc>", "nfeProc"},
        {"<n:NFe xmlns:n=\"http://www.portalfiscal.inf.br/nfe\"/>", "n:NFe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WellFormedXmlRoot(c.xml), c.root);
        EXPECT_NO_THROW(CheckNFeDocument(c.xml)) << c.xml;
    }
    EXPECT_THROW(CheckNFeDocument("<nfe/>"), EVrelDFeException);  // names are case-sensitive
}

TEST(NFeHardening, AStray1252ByteLeavesTheUtf8AccentsAlone) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kSampleAccents);
    std::string xml = Sample(kSampleAccents);
    // "Atenção" in code page 1252 put into the recipient's name of a UTF-8
    // file.
    const std::size_t dest = Find(xml, "<dest>");
    xml.insert(Find(xml, "<xNome>", dest) + 7, "Aten\xE7\xE3o ");
    TNFe nfe;
    nfe.SetXMLString(xml);
    EXPECT_EQ(nfe.Ide.natOp, "Venda de Mercadoria Sujeita a Substituição Tributária");
    EXPECT_EQ(nfe.Dest.xNome.rfind("Atenção ", 0), 0u) << nfe.Dest.xNome;
}

// Sample 07 with its signature group written under the prefix ns1.
std::string WithPrefixedSignature(const std::string& xml) {
    const std::size_t from = Find(xml, "<Signature");
    const std::size_t to = Find(xml, "</Signature>") + 12;
    std::string group = xml.substr(from, to - from);
    std::string prefixed;
    for (std::size_t i = 0; i < group.size(); ++i) {
        prefixed += group[i];
        if (group[i] == '<') prefixed += group[i + 1] == '/' ? (++i, "/ns1:") : "ns1:";
    }
    const std::string plainNs = "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"";
    prefixed.replace(Find(prefixed, plainNs), 5, "xmlns:ns1");
    return xml.substr(0, from) + prefixed + xml.substr(to);
}

TEST(NFeHardening, PrefixedSignatureIsReadAndWrittenBack) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kSampleSigned);
    const std::string plainXml = Sample(kSampleSigned);
    const std::string prefixedXml = WithPrefixedSignature(plainXml);
    ASSERT_NE(prefixedXml.find("<ns1:DigestValue>"), std::string::npos);

    TNFe plain;
    plain.SetXMLString(plainXml);
    TNFe prefixed;
    prefixed.SetXMLString(prefixedXml);
    ASSERT_FALSE(plain.signature.SignatureValue.empty());
    EXPECT_EQ(prefixed.signature.URI, plain.signature.URI);
    EXPECT_EQ(prefixed.signature.DigestValue, plain.signature.DigestValue);
    EXPECT_EQ(prefixed.signature.SignatureValue, plain.signature.SignatureValue);
    EXPECT_EQ(prefixed.signature.X509Certificate, plain.signature.X509Certificate);
    EXPECT_TRUE(prefixed.signature.LidaNoDocumento);

    TNFeW writer(&prefixed);
    writer.GerarXml();
    EXPECT_NE(writer.Gerador().ArquivoFormatoXML.find("<DigestValue>" + plain.signature.DigestValue),
              std::string::npos);
}

TEST(NFeHardening, SignatureLostOnWritingRaisesAnAlert) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kSampleSigned);
    const std::string xml = Sample(kSampleSigned);
    const std::string alert = "O documento lido era assinado e a assinatura não foi gerada";
    const struct {
        const char* name;
        std::function<void(TNFe&, TNFeW&)> change;
        bool alerted;
    } cases[] = {
        {"signature kept", [](TNFe&, TNFeW&) {}, false},
        {"a value lost", [](TNFe& nfe, TNFeW&) { nfe.signature.X509Certificate.clear(); }, true},
        {"written only for unsigned documents",
         [](TNFe&, TNFeW& w) { w.Opcoes().GerarTagAssinatura = taSomenteParaNaoAssinada; }, true},
        {"removed on purpose", [](TNFe& nfe, TNFeW&) { nfe.signature.Clear(); }, false},
        {"never written by option", [](TNFe& nfe, TNFeW& w) {
             nfe.signature.X509Certificate.clear();
             w.Opcoes().GerarTagAssinatura = taNunca;
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TNFe nfe;
        nfe.SetXMLString(xml);
        TNFeW writer(&nfe);
        c.change(nfe, writer);
        writer.GerarXml();
        const bool alerted = writer.Gerador().ListaDeAlertas.Text().find(alert) != std::string::npos;
        EXPECT_EQ(alerted, c.alerted) << writer.Gerador().ListaDeAlertas.Text();
    }
}

}  // namespace
}  // namespace vrel
