// What the NF-e reader takes from a document is what a signature over it
// covers: comments, processing instructions and CDATA sections (which
// canonical XML drops or reads as text, so a signature still verifies when
// they are added) change nothing read; a document the reads would take for
// less than it holds (elements under a namespace prefix, an item they would
// not find) is refused; and date-times keep their own UTC offsets from read
// to write.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "NFeModelDump.h"
#include "NFeWriterSupport.h"
#include "TestSupport.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

using test::TNFeDump;

const char* const kSample07 = "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml";

// The text with `insertion` placed right before the first `anchor`.
std::string InsertedBefore(const std::string& text, const std::string& anchor, const std::string& insertion) {
    const std::size_t at = text.find(anchor);
    EXPECT_NE(at, std::string::npos) << anchor;
    return at == std::string::npos ? text : text.substr(0, at) + insertion + text.substr(at);
}

// The text with the first `from` replaced by `to`.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

TNFeDump::Fields Read(const std::string& xml) {
    TNFe nfe;
    nfe.SetXMLString(xml);
    return TNFeDump::Of(nfe);
}

// Every field read as expected, and no other.
void ExpectSameFields(const TNFeDump::Fields& read, const TNFeDump::Fields& expected) {
    for (const auto& [path, value] : expected) {
        const auto found = read.find(path);
        EXPECT_TRUE(found != read.end() && found->second == value)
            << path << ": " << (found == read.end() ? "<absent>" : found->second) << " instead of " << value;
    }
    EXPECT_EQ(read.size(), expected.size());
}

// The document is read, and every field as expected.
void ExpectReadAs(const std::string& xml, const TNFeDump::Fields& expected) {
    TNFeDump::Fields read;
    try {
        read = Read(xml);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "refused: " << e.what();
        return;
    }
    ExpectSameFields(read, expected);
}

struct HostileCase {
    const char* name;
    std::string anchor;     // inserted before its first occurrence
    std::string insertion;
};

TEST(NFeReaderMarkup, SignedSampleWithMarkupAddedReadsAsTheOriginal) {
    const auto file = test::SamplesDir() / kSample07;
    VREL_REQUIRE_PATH(file);
    const std::string original = test::ReadFile(file);
    const TNFeDump::Fields expected = Read(original);
    const std::string fakeInvoice =
        "<infNFe Id=\"NFe35990911111111000191550010000009991000009990\" versao=\"4.00\"><ide><nNF>999</nNF>"
        "</ide><emit><CNPJ>11111111000191</CNPJ><xNome>OUTRO EMITENTE</xNome></emit><total><ICMSTot>"
        "<vNF>999999.00</vNF></ICMSTot></total></infNFe>";
    const std::vector<HostileCase> cases = {
        {"comment with another invoice before infNFe", "<infNFe", "<!--" + fakeInvoice + "-->"},
        {"comment with another number", "<nNF>", "<!--<nNF>999</nNF>-->"},
        {"comment with another issuer", "<CNPJ>06929383000163", "<!--<CNPJ>11111111000191</CNPJ><xNome>X</xNome>-->"},
        {"comment with another total", "<ICMSTot>", "<!--<ICMSTot><vNF>999999.00</vNF></ICMSTot>-->"},
        {"comment with another item", "<det nItem=\"1\">",
         "<!--<det nItem=\"1\"><prod><cProd>X</cProd><vProd>1.00</vProd></prod></det>-->"},
        {"comment with another protocol key", "<chNFe>", "<!--<chNFe>35990911111111000191550010000009991000009990</chNFe>-->"},
        {"comment splitting a value", "00</vNF>", "<!-- -->"},
        {"comment before the document", "<nfeProc", "<!-- <NFe><infNFe Id=\"NFe1\" versao=\"1.10\"> -->\n"},
        {"instruction with another invoice", "<infNFe", "<?nota " + fakeInvoice + "?>"},
        {"instruction with another total", "<vNF>", "<?x <vNF>999999.00</vNF>?>"},
        {"CDATA around a value", "<vNF>500.00", ""},  // replaced below: the value written as CDATA
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string variant = c.insertion.empty()
                                        ? Replaced(original, "<vNF>500.00</vNF>", "<vNF><![CDATA[500.00]]></vNF>")
                                        : InsertedBefore(original, c.anchor, c.insertion);
        ASSERT_NE(variant, original);
        ExpectReadAs(variant, expected);
    }
}

// A value written with a character reference is the same document (its
// canonical form and so its signature are the original's): every field
// reads as in the original, numbers, dates and codes as well as texts.
TEST(NFeReaderMarkup, SignedSampleWithCharacterReferencesReadsAsTheOriginal) {
    const auto file = test::SamplesDir() / kSample07;
    VREL_REQUIRE_PATH(file);
    const std::string original = test::ReadFile(file);
    const TNFeDump::Fields expected = Read(original);
    struct ReferenceCase {
        const char* name;
        std::string from, to;
    };
    const std::vector<ReferenceCase> cases = {
        {"total (money)", "<vNF>500.00</vNF>", "<vNF>&#53;00.00</vNF>"},
        {"number (integer)", "<nNF>26</nNF>", "<nNF>2&#54;</nNF>"},
        {"quantity, hexadecimal reference", "<qCom>10.0000</qCom>", "<qCom>1&#x30;.0000</qCom>"},
        {"unit price", "<vUnCom>50</vUnCom>", "<vUnCom>&#53;0</vUnCom>"},
        {"item value", "<vProd>500.00</vProd>", "<vProd>50&#48;.00</vProd>"},
        {"date-time and its offset", "<dhEmi>2018-09-25T00:00:00-03:00</dhEmi>",
         "<dhEmi>2018-09-2&#53;T00:00:00&#45;03:00</dhEmi>"},
        {"operation code", "<CFOP>6101</CFOP>", "<CFOP>6&#49;01</CFOP>"},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string variant = Replaced(original, c.from, c.to);
        ASSERT_NE(variant, original);
        const TNFeDump::Fields read = Read(variant);
        ExpectSameFields(read, expected);
    }
}

TEST(NFeReaderMarkup, TextInsideCDataReadsAsText) {
    const auto file = test::SamplesDir() / kSample07;
    VREL_REQUIRE_PATH(file);
    const std::string variant = Replaced(test::ReadFile(file), "<xNome>UMA RAZAO SOCIAL DE TESTE QUALQUER</xNome>",
                                         "<xNome><![CDATA[A & B <Ltda> &amp;]]></xNome>");
    TNFe nfe;
    nfe.SetXMLString(variant);
    // Inside CDATA an entity is text as it stands.
    EXPECT_EQ(nfe.Emit.xNome, "A & B <Ltda> &amp;");
    EXPECT_EQ(nfe.Ide.nNF, 26);
}

struct RefusedCase {
    const char* name;
    std::string from, to;  // the edit of the sample
    std::string message;   // a part of the refusal
};

TEST(NFeReaderMarkup, DocumentsReadForLessThanTheyHoldAreRefused) {
    const auto file = test::SamplesDir() / kSample07;
    VREL_REQUIRE_PATH(file);
    const std::string original = test::ReadFile(file);
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::vector<RefusedCase> cases = {
        {"item without nItem", "<det nItem=\"1\">", "<det>", "Item 1 da NF-e: elemento <det> sem o atributo nItem"},
        {"item with another attribute first", "<det nItem=\"1\">", "<det x=\"1\" nItem=\"1\">", "Item 1 da NF-e"},
        {"item left empty", "<det nItem=\"1\">", "<det nItem=\"1\"/><det nItem=\"2\">", "Item 1 da NF-e: elemento <det> vazio"},
        {"closing tag with a blank", "</det>", "</det >", "Item 1 da NF-e: fechamento </det>"},
        {"second item inside the first", "</det>", "<det nItem=\"2\"><prod/></det></det>",
         "Item 1 da NF-e: elemento <det> sem o fechamento"},
        {"an element under a prefix of the NF-e namespace", "<nNF>26</nNF>",
         "<n:nNF xmlns:n=\"" + ns + "\">26</n:nNF>", "prefixo de namespace (<n:...>)"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TNFe nfe;
        const std::string message =
            test::ErrorTextOf<Exception>([&] { nfe.SetXMLString(Replaced(original, c.from, c.to)); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(NFeReaderMarkup, WhollyPrefixedInvoiceIsRefusedNotReadEmpty) {
    const std::string xml =
        "<nfe:NFe xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"><nfe:infNFe "
        "Id=\"NFe43180906929383000163550010000000261000010301\" versao=\"4.00\"><nfe:ide><nfe:nNF>26</nfe:nNF>"
        "</nfe:ide><nfe:det nItem=\"1\"><nfe:prod><nfe:cProd>1</nfe:cProd></nfe:prod></nfe:det></nfe:infNFe>"
        "</nfe:NFe>";
    TNFe nfe;
    const std::string message = test::ErrorTextOf<Exception>([&] { nfe.SetXMLString(xml); });
    EXPECT_NE(message.find("prefixo de namespace (<nfe:...>)"), std::string::npos) << message;
    EXPECT_EQ(nfe.Ide.nNF, 0);
    // A prefix declared and never used changes nothing.
    nfe.SetXMLString(
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
        "Id=\"NFe43180906929383000163550010000000261000010301\" versao=\"4.00\"><ide><nNF>26</nNF></ide>"
        "</infNFe></NFe>");
    EXPECT_EQ(nfe.Ide.nNF, 26);
}

// The stretch of the text from `from` through `to` (both included) with
// every element written under the prefix p.
std::string Prefixed(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t begin = text.find(from);
    const std::size_t end = text.find(to, begin) + to.size();
    std::string out = text.substr(0, begin);
    for (std::size_t i = begin; i < end; ++i) {
        out += text[i];
        if (text[i] == '<') out += text[i + 1] == '/' ? (++i, "/p:") : "p:";
    }
    return out + text.substr(end);
}

// An authority may write its protocol under a prefix bound to the NF-e
// namespace (declared on the protocol, or on the processed envelope): it is
// the same protocol and reads as the one written without it. The invoice
// itself under such a prefix stays refused.
TEST(NFeReaderMarkup, ProtocolUnderAPrefixReadsAsWrittenWithout) {
    const auto file = test::SamplesDir() / kSample07;
    VREL_REQUIRE_PATH(file);
    const std::string original = test::ReadFile(file);
    const TNFeDump::Fields expected = Read(original);
    ASSERT_EQ(expected.at("protNFe.nProt"), "143180006932433");
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::string protocol = Prefixed(original, "<protNFe", "</protNFe>");
    const std::vector<std::string> variants = {
        Replaced(protocol, "<p:protNFe versao=\"4.00\">", "<p:protNFe versao=\"4.00\" xmlns:p=\"" + ns + "\">"),
        Replaced(protocol, "<nfeProc xmlns=", "<nfeProc xmlns:p=\"" + ns + "\" xmlns="),
        Replaced(Replaced(Prefixed(protocol, "<nfeProc", "<nfeProc"), "</nfeProc>", "</p:nfeProc>"),
                 "<p:nfeProc xmlns=", "<p:nfeProc xmlns:p=\"" + ns + "\" xmlns="),
    };
    for (const std::string& variant : variants) {
        SCOPED_TRACE(variant.substr(variant.find("nfeProc") - 3, 120));
        ASSERT_NO_THROW(WellFormedXmlRoot(variant));
        ExpectReadAs(variant, expected);
    }
    // A prefix bound to another namespace is not the NF-e's: no protocol.
    const std::string foreign =
        Replaced(protocol, "<p:protNFe versao=\"4.00\">", "<p:protNFe versao=\"4.00\" xmlns:p=\"urn:outro\">");
    EXPECT_EQ(Read(foreign).at("protNFe.nProt"), "");
    // The invoice under the prefix is refused as before.
    const std::string invoice = Replaced(Prefixed(original, "<infNFe", "</infNFe>"), "<nfeProc xmlns=",
                                         "<nfeProc xmlns:p=\"" + ns + "\" xmlns=");
    TNFe nfe;
    const std::string message = test::ErrorTextOf<Exception>([&] { nfe.SetXMLString(invoice); });
    EXPECT_NE(message.find("prefixo de namespace (<p:...>)"), std::string::npos) << message;
}

struct OffsetCase {
    const char* name;
    std::string machineOffset;  // the configured zone when writing
    std::string dhEmi, dhSaiEnt, dhRecbto;
};

TEST(NFeReaderMarkup, DateTimesKeepTheirOffsetsFromReadToWrite) {
    const auto file = test::SamplesDir() / kSample07;
    VREL_REQUIRE_PATH(file);
    const std::string original = test::ReadFile(file);
    const std::vector<OffsetCase> cases = {
        {"the sample's own, written on a UTC machine", "+00:00", "2018-09-25T00:00:00-03:00",
         "2018-09-25T15:14:00-03:00", "2018-09-25T16:21:05-03:00"},
        {"minus zero stays minus zero", "-03:00", "2018-09-25T00:00:00-00:00", "2018-09-25T15:14:00+00:00",
         "2018-09-25T16:21:05-00:00"},
        {"other offsets", "-03:00", "2018-09-25T00:00:00-04:00", "2018-09-25T15:14:00-02:00",
         "2018-09-25T16:21:05+05:30"},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = Replaced(original, "<dhEmi>2018-09-25T00:00:00-03:00", "<dhEmi>" + c.dhEmi);
        xml = Replaced(xml, "<dhSaiEnt>2018-09-25T15:14:00-03:00", "<dhSaiEnt>" + c.dhSaiEnt);
        xml = Replaced(xml, "<dhRecbto>2018-09-25T16:21:05-03:00", "<dhRecbto>" + c.dhRecbto);
        test::TTimeZoneGuard zone(c.machineOffset);
        TNFe nfe;
        nfe.SetXMLString(xml);
        TNFeW writer(&nfe);
        test::KeepTexts(writer);
        writer.GerarXml();
        const std::string written = writer.Gerador().ArquivoFormatoXML;
        EXPECT_NE(written.find("<dhEmi>" + c.dhEmi + "</dhEmi>"), std::string::npos) << written.substr(0, 800);
        EXPECT_NE(written.find("<dhSaiEnt>" + c.dhSaiEnt + "</dhSaiEnt>"), std::string::npos);
        EXPECT_NE(written.find("<dhRecbto>" + c.dhRecbto + "</dhRecbto>"), std::string::npos);
    }
    // A value set by the program (no offset read) gets the configured zone's.
    test::TTimeZoneGuard zone("-02:00");
    TNFe nfe;
    nfe.SetXMLString(original);
    nfe.Ide.dEmiOffset.clear();
    TNFeW writer(&nfe);
    test::KeepTexts(writer);
    writer.GerarXml();
    EXPECT_NE(writer.Gerador().ArquivoFormatoXML.find("<dhEmi>2018-09-25T00:00:00-02:00</dhEmi>"), std::string::npos);
}

}  // namespace
}  // namespace vrel
