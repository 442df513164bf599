// The signature group: its exact output, size alerts, indentation, copying,
// and a round trip of a real signed invoice's group.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "XmlLint.h"
#include "foundation/vogLeitor.h"
#include "nfe_model/vogSignature.h"

namespace vrel {
namespace {

// Drives TSignature through GerarXML and compares the text left in its Gerador with a literal copy
// of the whole group, so a change of element order, attribute or spacing fails a test.
// ExpectedGroup joins the compact form and escapes nothing, so its callers pass values already
// trimmed and free of markup; awkward values are read back through xmllint and TLeitor instead.
// Options and alerts live in the signature's own Gerador: options are set before GerarXML, output
// and alerts are read after it. In these tests GerarXML returns false when it leaves an alert in
// the list and true when it leaves none.
std::string ExpectedGroup(const std::string& uri, const std::string& digest, const std::string& value,
                          const std::string& certificate) {
    // The algorithm identifiers are literals and only the four parameters vary, so a change to
    // them in the generator must be repeated here and in the indented text further down.
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
           "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
           "<Reference URI=\"" + uri + "\"><Transforms>"
           "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
           "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
           "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
           "<DigestValue>" + digest + "</DigestValue></Reference></SignedInfo>"
           "<SignatureValue>" + value + "</SignatureValue>"
           "<KeyInfo><X509Data><X509Certificate>" + certificate + "</X509Certificate></X509Data></KeyInfo>"
           "</Signature>";
}

// Empty texts count as sound: no element is dropped or shortened to a self-closing tag, so the
// digest comes out as an opening tag directly followed by its closing tag.
TEST(SignatureXml, EmptyObjectWritesACompleteGroup) {
    TSignature s;
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML, ExpectedGroup("", "", "", ""));
    EXPECT_EQ(test::XmlLintErrors(s.Gerador().ArquivoFormatoXML), "");
}

TEST(SignatureXml, ValuesTrimmedAndBase64Unchanged) {
    TSignature s;
    s.URI = "#NFe35180834128745000152550010000476491552806942";
    s.DigestValue = "  kiyBDSye9wNYinWvW7mz7Kws+Ik=  ";
    s.SignatureValue = "\tAb+/==\r\n";
    s.X509Certificate = " MIIB ";
    EXPECT_TRUE(s.GerarXML());
    // URI is passed as it stands because it has no blanks around it. Tab, carriage return and line
    // feed are trimmed like spaces, while the base64 signs +, / and = must come through without
    // being escaped.
    const std::string expected =
        ExpectedGroup(s.URI, "kiyBDSye9wNYinWvW7mz7Kws+Ik=", "Ab+/==", "MIIB");
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML, expected);
    EXPECT_EQ(test::XmlLintErrors(expected), "");

    // A second call replaces the output instead of appending to it.
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML, expected);
}

// The string value xmllint reads at the XPath expression.
std::string XPathString(const std::string& xml, const std::string& expression) {
    test::TempDir dir;
    test::WriteFile(dir / "doc.xml", xml);
    // Wrapping the expression in string() makes xmllint print the decoded text instead of the
    // node's markup. A path that matches nothing also gives an empty string, so this helper cannot
    // tell a missing element from an empty one.
    const test::CommandResult result = test::RunCommand("xmllint --xpath " + test::ShellQuote("string(" + expression + ")") +
                                                        " - < " + test::ShellQuote((dir / "doc.xml").string()));
    std::string text = result.output;
    // Only the one line feed that xmllint puts after its result is removed; further line ends
    // would belong to the value.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Whatever the four texts hold, the group stays well formed and an XML
// parser reads each value back as it was given (trimmed, without the
// characters XML cannot carry).
TEST(SignatureXml, HostileValuesAreEscaped) {
    VREL_REQUIRE_PROGRAM("xmllint");
    struct Case {
        const char* name;
        std::string value;
        std::string readBack;
    };
    // The control character row is split into several literals because a hex escape takes in every
    // hex digit that follows: "\x01b" would be a single character. In the last row the lone byte
    // E9 must come back as the two UTF-8 bytes C3 A9.
    const std::vector<Case> cases = {
        {"markup", "a&b<c>d", "a&b<c>d"},
        {"closing tag", "</X509Certificate><x>", "</X509Certificate><x>"},
        {"quotes end the attribute", "#x\" Type=\"y", "#x\" Type=\"y"},
        {"apostrophe", "it's", "it's"},
        {"entity text stays text", "&amp;", "&amp;"},
        {"control characters left out", "a\x01" "b\x1F" "c", "abc"},
        {"code page 1252 byte", "caf\xE9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSignature s;
        s.URI = c.value;
        s.DigestValue = c.value;
        s.SignatureValue = c.value;
        s.X509Certificate = c.value;
        // Escaping, dropping a control character and re-encoding a byte raise no alert, so the
        // result stays true for each row.
        EXPECT_TRUE(s.GerarXML());
        const std::string& xml = s.Gerador().ArquivoFormatoXML;
        ASSERT_EQ(test::XmlLintErrors(xml), "") << xml;
        // The group declares a default namespace, and a plain element name in XPath 1.0 would
        // match nothing there; local-name() gets round that.
        EXPECT_EQ(XPathString(xml, "//*[local-name()='Reference']/@URI"), c.readBack);
        for (const char* element : {"DigestValue", "SignatureValue", "X509Certificate"})
            EXPECT_EQ(XPathString(xml, std::string("//*[local-name()='") + element + "']"), c.readBack) << element;

        // Our own reader, which decodes the entities, gets the values back too.
        TLeitor r;
        r.SetArquivo(xml);
        ASSERT_NE(r.rExtrai(1, "Signature"), "");
        // Here element and attribute name travel together in the first argument and the second is
        // empty; the signed invoice test passes them separately, so both ways of asking are
        // exercised.
        EXPECT_EQ(r.rAtributo("Reference URI=", ""), c.readBack);
        EXPECT_EQ(r.rCampo(tcStr, "X509Certificate").AsString(), c.readBack);
    }
}

// Each call reports on its own values: an oversized certificate raises its
// alert once per call, and a later call with sound values succeeds.
TEST(SignatureXml, AlertsBelongToTheirCall) {
    TSignature s;
    // Bars between the fields let the check below compare the end of the alert and leave the
    // leading level path open.
    s.Gerador().Opcoes.FormatoAlerta = "%TAGNIVEL%|%ID%|%DESCRICAO%|%MSG%";
    const std::string certificate(1000, 'A');
    s.X509Certificate = certificate;
    EXPECT_FALSE(s.GerarXML());
    // An alert does not hold back the output: the oversized value is still written in full.
    EXPECT_NE(s.Gerador().ArquivoFormatoXML.find("<X509Certificate>" + certificate + "</X509Certificate>"),
              std::string::npos);
    ASSERT_EQ(s.Gerador().ListaDeAlertas.Count(), 1);
    const std::string alert = s.Gerador().ListaDeAlertas[0];
    EXPECT_TRUE(alert.ends_with("|XS21|X509 Certificate|Tamanho maior que o máximo permitido [" + certificate + "]"))
        << alert;

    // The same values again: the same single alert, its group path included.
    EXPECT_FALSE(s.GerarXML());
    ASSERT_EQ(s.Gerador().ListaDeAlertas.Count(), 1);
    EXPECT_EQ(s.Gerador().ListaDeAlertas[0], alert);

    s.X509Certificate = "short";
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(s.Gerador().ListaDeAlertas.Count(), 0);
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML, ExpectedGroup("", "", "", "short"));
}

TEST(SignatureXml, IndentedGroupLinesUpAndEndsWhereItBegan) {
    TSignature s;
    s.URI = "#x";
    s.DigestValue = "d";
    s.SignatureValue = "v";
    s.X509Certificate = "c";
    s.Gerador().Opcoes.IdentarXML = true;
    s.Gerador().Opcoes.NivelIdentacao = 1;
    // Level 1 times size 2 puts two blanks before the opening tag, and SignedInfo, one level down,
    // gets four. Each line ends in CR LF, the last one included.
    s.Gerador().Opcoes.TamanhoIdentacao = 2;
    EXPECT_TRUE(s.GerarXML());
    const std::string expected =
        "  <Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\r\n"
        "    <SignedInfo>\r\n"
        "      <CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\r\n"
        "      <SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>\r\n"
        "      <Reference URI=\"#x\">\r\n"
        "        <Transforms>\r\n"
        "          <Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>\r\n"
        "          <Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\r\n"
        "        </Transforms>\r\n"
        "        <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>\r\n"
        "          <DigestValue>d</DigestValue>\r\n"
        "      </Reference>\r\n"
        "    </SignedInfo>\r\n"
        "    <SignatureValue>v</SignatureValue>\r\n"
        "    <KeyInfo>\r\n"
        "      <X509Data>\r\n"
        "        <X509Certificate>c</X509Certificate>\r\n"
        "      </X509Data>\r\n"
        "    </KeyInfo>\r\n"
        "  </Signature>\r\n";
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML, expected);
    // The level lives in the options, which outlast the call, so it must be back at its starting
    // value or the next group written would begin further to the right.
    EXPECT_EQ(s.Gerador().Opcoes.NivelIdentacao, 1);
    EXPECT_EQ(test::XmlLintErrors(expected), "");
}

TEST(SignatureCopy, AssignAndClearTouchOnlyTheFourTexts) {
    TSignature source;
    source.URI = "#u";
    source.DigestValue = "d";
    source.SignatureValue = "s";
    source.X509Certificate = "c";
    source.Gerador().Opcoes.IdentarXML = true;

    TSignature target;
    // Source and target each change a different option, so the test notices both an option carried
    // over from the source and one of the target's being reset.
    target.Gerador().Opcoes.TamanhoIdentacao = 7;
    target.Assign(source);
    EXPECT_EQ(target.URI, "#u");
    EXPECT_EQ(target.DigestValue, "d");
    EXPECT_EQ(target.SignatureValue, "s");
    EXPECT_EQ(target.X509Certificate, "c");
    EXPECT_FALSE(target.Gerador().Opcoes.IdentarXML);
    EXPECT_EQ(target.Gerador().Opcoes.TamanhoIdentacao, 7);

    // The alert is added by hand, without any GerarXML call, so its survival shows that Clear
    // leaves the list alone.
    target.Gerador().ListaDeAlertas.Add("kept");
    target.Clear();
    EXPECT_EQ(target.URI + target.DigestValue + target.SignatureValue + target.X509Certificate, "");
    EXPECT_EQ(target.Gerador().ListaDeAlertas.Count(), 1);
}

// The group read from a signed invoice and written again equals the
// invoice's own group (without the layout blanks between its elements), and
// validates against the XML-DSig schema.
TEST(SignatureSample, RoundTripOfASignedInvoice) {
    const auto sample = test::SamplesDir() / "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
    const auto schema = test::SchemasDir() / "PL_009_V4" / "xmldsig-core-schema_v1.01.xsd";
    VREL_REQUIRE_PATH(sample);
    VREL_REQUIRE_PATH(schema);
    VREL_REQUIRE_PROGRAM("xmllint");
    TLeitor r;
    r.CarregarArquivo(sample.string());
    const std::string group = r.rExtrai(1, "Signature");
    ASSERT_NE(group, "");

    TSignature s;
    // Four texts are enough to rebuild the group because everything else in it is constant, which
    // also means the invoice must use the same algorithms as the generator.
    s.URI = r.rAtributo("URI", "Reference");
    s.DigestValue = r.rCampo(tcStr, "DigestValue").AsString();
    s.SignatureValue = r.rCampo(tcStr, "SignatureValue").AsString();
    s.X509Certificate = r.rCampo(tcStr, "X509Certificate").AsString();
    // The certificate is longer than 999 characters: one alert, however often
    // the group is written.
    for (int run = 0; run < 3; ++run) {
        // False here reports only the certificate's length; the text is complete, which is why it
        // can still be compared and validated below.
        EXPECT_FALSE(s.GerarXML());
        EXPECT_EQ(s.Gerador().ListaDeAlertas.Count(), 1);
    }

    // Only blanks between a closing and an opening angle bracket go away. Text inside an element
    // keeps its blanks, unless the element holds nothing else.
    const std::string compact = std::regex_replace(group, std::regex(">\\s+<"), "><");
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML, compact);
    EXPECT_EQ(test::XmlLintErrors(s.Gerador().ArquivoFormatoXML, schema), "");
}

}  // namespace
}  // namespace vrel
