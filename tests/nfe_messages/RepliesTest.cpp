// The reply readers against hand-written fixtures that each validate against
// the authority's schema, so none can drift from the layout. Read values are
// compared with the same fixture's values as xmllint's XPath gives them.
#include <gtest/gtest.h>

#include <string>

#include "MessagesTestSupport.h"
#include "nfe_messages/vogEnvEventoNFe.h"
#include "nfe_messages/vogInutNFe.h"
#include "nfe_messages/vogRetAdmCSCNFCe.h"
#include "nfe_messages/vogRetConsCad.h"
#include "nfe_messages/vogRetConsReciDFe.h"
#include "nfe_messages/vogRetConsSitNFe.h"
#include "nfe_messages/vogRetConsStatServ.h"
#include "nfe_messages/vogRetEnvEventoNFe.h"
#include "nfe_messages/vogRetEnvNFe.h"
#include "nfe_messages/vogRetInutNFe.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

using test::MessageFixture;
using test::XPathText;

// Looked up under SamplesDir() and optional: ConsSitWithEvents returns "" without it, and the
// tests built on that reply skip their part.
const char* const kSample12 = "12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml";

// Makes a whole document fit for embedding in another one, since XML allows a declaration only at
// the very start of a document. Cuts through the first "?>" and trims line breaks at both ends;
// text without "?>" loses only those line breaks. Spaces and tabs stay, so the element's own text
// is unchanged.
std::string WithoutDeclaration(const std::string& xml) {
    const std::size_t end = xml.find("?>");
    std::string rest = end == std::string::npos ? xml : xml.substr(end + 2);
    while (!rest.empty() && (rest.front() == '\n' || rest.front() == '\r')) rest.erase(0, 1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    return rest;
}

// The protocol-query reply with the cancellation fixture and sample 12 put
// in place of its two markers; "" when sample 12 is absent.
std::string ConsSitWithEvents() {
    // Checked before any fixture is read, so that a missing sample gives "" and the caller decides
    // whether to skip.
    const auto sample = test::SamplesDir() / kSample12;
    if (!std::filesystem::exists(sample)) return {};
    std::string xml = MessageFixture("retConsSitNFe_events.xml");
    const std::string cancel = WithoutDeclaration(MessageFixture("procEventoNFe_cancel.xml"));
    // 31 is the length of the marker comment, as 16 is for the next one; change a marker and its
    // number together. A marker absent from the fixture makes find return npos and replace throw
    // std::out_of_range. The order of the markers in the fixture, not of these two calls, decides
    // which event comes first.
    xml.replace(xml.find("<!--procEventoNFe_cancel.xml-->"), 31, cancel);
    xml.replace(xml.find("<!--sample 12-->"), 16, WithoutDeclaration(test::ReadFile(sample)));
    return xml;
}

// The n-th element of a name as it stands in the text, start to end tag.
std::string ElementText(const std::string& xml, const std::string& name, int n = 1) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
        // The space after the name keeps longer names with the same beginning from matching, but
        // it also means that only a start tag with attributes is found. From the second round on,
        // the search begins one character after the last hit, so the same tag is not counted
        // twice.
        start = xml.find("<" + name + " ", i == 0 ? 0 : start + 1);
        if (start == std::string::npos) return {};
    }
    const std::string close = "</" + name + ">";
    // Runs to the first end tag after the start tag, so the element must be closed and must not
    // contain another of its own name. The slice keeps the exact characters, which lets tests
    // compare it with the XML the readers store.
    return xml.substr(start, xml.find(close, start) + close.size() - start);
}

// An element that is missing reads as "" and makes std::stoi throw, so the test fails instead of
// comparing against a silent 0.
int XPathInt(const std::string& xml, const std::string& name, int index = 1) {
    return std::stoi(XPathText(xml, name, index));
}

// Guards the other tests in this file: a reader that agrees with a malformed fixture would prove
// nothing.
TEST(ReplyFixturesTest, EveryFixtureValidatesAgainstItsSchema) {
    VREL_REQUIRE_SCHEMAS();
    // retConsSitNFe_events.xml is not in the table because it holds only markers where the events
    // go; it is validated below once they are filled in.
    const std::pair<const char*, const char*> fixtures[] = {
        {"retConsStatServ_running.xml", "retConsStatServ_v4.00.xsd"},
        {"retConsStatServ_down.xml", "retConsStatServ_v4.00.xsd"},
        {"retEnviNFe_receipt.xml", "retEnviNFe_v4.00.xsd"},
        {"retEnviNFe_sync104.xml", "retEnviNFe_v4.00.xsd"},
        {"retConsReciNFe_105.xml", "retConsReciNFe_v4.00.xsd"},
        {"retConsReciNFe_104.xml", "retConsReciNFe_v4.00.xsd"},
        {"procEventoNFe_cancel.xml", "procEventoNFe_v1.00.xsd"},
        {"retInutNFe.xml", "retInutNFe_v4.00.xsd"},
        {"procInutNFe.xml", "procInutNFe_v4.00.xsd"},
        {"retConsCad_none.xml", "retConsCad_v2.00.xsd"},
        {"retConsCad_one.xml", "retConsCad_v2.00.xsd"},
        {"retConsCad_three.xml", "retConsCad_v2.00.xsd"},
        {"retEnvEvento_128.xml", "retEnvEvento_v1.00.xsd"},
        {"retEnvEvento_epec.xml", "retEnvEPEC_v1.00.xsd"},
        {"resNFe.xml", "resNFe_v1.01.xsd"},
        {"resEvento.xml", "resEvento_v1.01.xsd"},
    };
    for (const auto& [file, schema] : fixtures)
        EXPECT_EQ(test::SchemaErrors(MessageFixture(file), schema), "") << file;
    // The CSC reply has no published schema: well-formed, shaped by the layout's table.
    EXPECT_EQ(test::XmlLintErrors(MessageFixture("retAdmCscNFCe.xml")), "");
    // Without the optional sample only this check is left out; the table above has been validated
    // by then.
    const std::string sit = ConsSitWithEvents();
    if (!sit.empty()) {
        EXPECT_EQ(test::SchemaErrors(sit, "retConsSitNFe_v4.00.xsd"), "");
    }
}

// Compares the common fields of both replies with what xmllint reads, then checks dates and
// decoded text against literals, and last a reply that is no status answer at all.
TEST(RetConsStatServTest, RunningAndDownServicesAreRead) {
    VREL_REQUIRE_PROGRAM("xmllint");
    for (const char* file : {"retConsStatServ_running.xml", "retConsStatServ_down.xml"}) {
        const std::string xml = MessageFixture(file);
        TRetConsStatServ ret;
        ret.Leitor().SetArquivo(xml);
        ASSERT_TRUE(ret.LerXml()) << file;
        EXPECT_EQ(ret.versao, "4.00");
        // The reply's "1" is production; the other value is taken as the test environment.
        EXPECT_EQ(ret.tpAmb, XPathText(xml, "tpAmb") == "1" ? taProducao : taHomologacao);
        EXPECT_EQ(ret.verAplic, XPathText(xml, "verAplic"));
        EXPECT_EQ(ret.cStat, XPathInt(xml, "cStat"));
        EXPECT_EQ(ret.xMotivo, XPathText(xml, "xMotivo"));
        EXPECT_EQ(ret.cUF, XPathInt(xml, "cUF"));
        EXPECT_EQ(ret.tMed, XPathInt(xml, "tMed"));
        // XPath's string() gives "" for an absent element, so the comparison also demands an empty
        // field from the reader when the fixture has no such element.
        EXPECT_EQ(ret.xObs, XPathText(xml, "xObs"));
    }
    TRetConsStatServ running;
    running.Leitor().SetArquivo(MessageFixture("retConsStatServ_running.xml"));
    running.LerXml();
    EXPECT_EQ(running.dhRecbto, EncodeDateTime(2023, 12, 18, 10, 20, 30, 0));
    // 0 means no return time; a caller must test for it before showing the date. The reply of the
    // stopped service below carries a real one.
    EXPECT_EQ(running.dhRetorno, 0);

    TRetConsStatServ down;
    down.Leitor().SetArquivo(MessageFixture("retConsStatServ_down.xml"));
    down.LerXml();
    EXPECT_EQ(down.dhRetorno, EncodeDateTime(2023, 12, 19, 1, 30, 0, 0));
    // A bare ampersand is not legal in XML text, so this matches only if the reader decodes it,
    // and it keeps the accented letters intact.
    EXPECT_EQ(down.xObs, "Manutenção programada & atualização");

    // A SOAP fault is well-formed XML without the expected root. LerXml reports false and cStat
    // stays 0, so a transport fault cannot be mistaken for a status from the service.
    TRetConsStatServ fault;
    fault.Leitor().SetArquivo(
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
        "<soap:Reason><soap:Text>Server was unable to process request</soap:Text></soap:Reason>"
        "</soap:Fault></soap:Body></soap:Envelope>");
    EXPECT_FALSE(fault.LerXml());
    EXPECT_EQ(fault.cStat, 0);
}

// The two shapes of the answer to a sent batch: 103 hands out a receipt number to query later, 104
// means the batch was processed at once.
TEST(RetEnvNFeTest, ReceiptAndSynchronousAnswers) {
    VREL_REQUIRE_PROGRAM("xmllint");
    TretEnvNFe receipt;
    const std::string xml = MessageFixture("retEnviNFe_receipt.xml");
    receipt.Leitor().SetArquivo(xml);
    ASSERT_TRUE(receipt.LerXml());
    EXPECT_EQ(receipt.cStat, 103);
    EXPECT_EQ(receipt.infRec.nRec, XPathText(xml, "nRec"));
    EXPECT_EQ(receipt.infRec.tMed, 2);
    EXPECT_EQ(receipt.infRec.dhRecbto, EncodeDateTime(2023, 12, 18, 10, 20, 31, 0));
    EXPECT_EQ(receipt.cUF, 35);

    TretEnvNFe sync;
    sync.Leitor().SetArquivo(MessageFixture("retEnviNFe_sync104.xml"));
    ASSERT_TRUE(sync.LerXml());
    EXPECT_EQ(sync.cStat, 104);
    // No receipt comes with a synchronous answer, so there is nothing to poll for. The protocol in
    // this same fixture is read through TRetConsSitNFe in
    // SynchronousAuthorisationWithItsRootRenamed.
    EXPECT_EQ(sync.infRec.nRec, "");
}

TEST(RetConsReciDFeTest, ProtocolsOnlyForAProcessedBatchAndInDocumentOrder) {
    VREL_REQUIRE_PROGRAM("xmllint");
    TRetConsReciDFe pending("NFe");
    pending.Leitor().SetArquivo(MessageFixture("retConsReciNFe_105.xml"));
    ASSERT_TRUE(pending.LerXML());
    EXPECT_EQ(pending.cStat, 105);
    EXPECT_EQ(pending.ProtDFe.Count(), 0);
    // A status other than 104 ignores any protocol that came along.
    TRetConsReciDFe stray("NFe");
    std::string strayXml = MessageFixture("retConsReciNFe_104.xml");
    // Only the first match is changed, and that is the batch's own status. The protocols stay in
    // the text, so the empty list below comes from the status and not from missing elements.
    strayXml.replace(strayXml.find("<cStat>104</cStat>"), 18, "<cStat>105</cStat>");
    stray.Leitor().SetArquivo(strayXml);
    ASSERT_TRUE(stray.LerXML());
    EXPECT_EQ(stray.ProtDFe.Count(), 0);

    const std::string xml = MessageFixture("retConsReciNFe_104.xml");
    TRetConsReciDFe done("NFe");
    done.Leitor().SetArquivo(xml);
    ASSERT_TRUE(done.LerXML());
    EXPECT_EQ(done.nRec, XPathText(xml, "nRec"));
    EXPECT_EQ(done.cMsg, 200);
    EXPECT_EQ(done.xMsg, "Mensagem da SEFAZ");
    ASSERT_EQ(done.ProtDFe.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TProtDFeCollectionItem& p = done.ProtDFe[i];
        // Compared with the raw slice and not with an XPath value, because the stored protocol has
        // to keep its markup character by character.
        EXPECT_EQ(p.XMLprotDFe, ElementText(xml, "protNFe", i + 1));
        // Id is an attribute of infProt, which XPathText cannot reach since it selects elements
        // only.
        EXPECT_EQ(p.Id, test::XPathOf(xml, "(//*[local-name()='infProt'])[" + std::to_string(i + 1) + "]/@Id"));
        EXPECT_EQ(p.chDFe, XPathText(xml, "chNFe", i + 1));
        EXPECT_EQ(p.nProt, XPathText(xml, "nProt", i + 1));
        EXPECT_EQ(p.digVal, XPathText(xml, "digVal", i + 1));
        EXPECT_EQ(p.cStat, XPathInt(xml, "cStat", i + 2));  // the first cStat is the batch's
        EXPECT_EQ(p.xMotivo, XPathText(xml, "xMotivo", i + 2));
        // The fixture's times differ by one second per protocol, 10:21:01 to 10:21:03, so a
        // swapped order would show here.
        EXPECT_EQ(p.dhRecbto, EncodeDateTime(2023, 12, 18, 10, 21, i + 1, 0));
    }
    EXPECT_EQ(done.ProtDFe[2].xMotivo, "Uso Denegado: Irregularidade fiscal do destinatário");
    // Every read appends.
    done.LerXML();
    // Three from the first read plus three from the second. Use a new reader for each reply;
    // TRetConsSitNFe behaves differently and replaces its events.
    EXPECT_EQ(done.ProtDFe.Count(), 6);
}

// One reply carrying a protocol and two events, then the same reader fed with a foreign reply and
// with one that has no events, to pin down what a reused reader keeps.
TEST(RetConsSitNFeTest, ProtocolCancellationAndEveryProcessedEvent) {
    const std::string xml = ConsSitWithEvents();
    if (xml.empty()) GTEST_SKIP() << "skipped: sample 12 is absent (the shared samples are optional)";
    VREL_REQUIRE_PROGRAM("xmllint");

    TRetConsSitNFe ret;
    EXPECT_EQ(ret.procEventoNFe().Count(), 0) << "readable before any reply";
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    // The outer status tells the present state, cancelled, while the protocol below still says 100
    // from the original authorisation. Code that wants to know whether the document stands must
    // look at this one.
    EXPECT_EQ(ret.cStat, 101);
    EXPECT_EQ(ret.chNfe, XPathText(xml, "chNFe"));
    EXPECT_EQ(ret.protNFe.cStat, 100);
    EXPECT_EQ(ret.protNFe.nProt, "135230001234567");
    EXPECT_EQ(ret.protNFe.digVal, "8505jqAtQHMa3p3MeE9817tVRGs=");
    EXPECT_EQ(ret.protNFe.dhRecbto, EncodeDateTime(2023, 12, 18, 10, 20, 31, 0));
    EXPECT_EQ(ret.XMLprotNFe, ElementText(xml, "protNFe"));
    // Here the cancellation arrives as an event, so the older group stays at its defaults;
    // CancellationGroupOfAnOlderReply covers the other form.
    EXPECT_EQ(ret.retCancNFe.cStat, 0) << "no infCanc in the reply";

    ASSERT_EQ(ret.procEventoNFe().Count(), 2);
    const TRetEventoNFe& cancel = ret.procEventoNFe()[0].RetEventoNFe;
    // Each event keeps its own slice of the reply, from its start tag to its end tag, not the
    // whole text.
    EXPECT_EQ(cancel.XML, ElementText(xml, "procEventoNFe", 1));
    EXPECT_EQ(cancel.InfEvento.tpEvento, teCancelamento);
    EXPECT_EQ(cancel.InfEvento.detEvento.xJust, "Pedido cancelado pelo cliente");
    ASSERT_EQ(cancel.retEvento.Count(), 1);
    EXPECT_EQ(cancel.retEvento[0].RetInfEvento.nProt, "135230009876543");
    const TRetEventoNFe& cce = ret.procEventoNFe()[1].RetEventoNFe;
    EXPECT_EQ(cce.XML, ElementText(xml, "procEventoNFe", 2));
    EXPECT_EQ(cce.InfEvento.tpEvento, teCCe);
    EXPECT_EQ(cce.retEvento[0].RetInfEvento.nProt, "353180043800804");

    // A second reply replaces the events.
    ret.Leitor().SetArquivo(MessageFixture("retConsStatServ_running.xml"));
    // The false result is the only sign that the read failed: the two events of the previous reply
    // are still there, so callers must check it before using the collection.
    EXPECT_FALSE(ret.LerXml());
    EXPECT_EQ(ret.procEventoNFe().Count(), 2) << "a reply without the root changes nothing";
    // Cuts everything from the protocol on, events included, and closes the root by hand to stay
    // well-formed.
    std::string plain = xml.substr(0, xml.find("<protNFe")) + "</retConsSitNFe>";
    plain.replace(plain.find("<cStat>101</cStat>"), 18, "<cStat>217</cStat>");
    TRetConsSitNFe none;
    // A fresh reader shows the defaults when no protocol comes; the reused one below shows that
    // the old events go away.
    none.Leitor().SetArquivo(plain);
    ASSERT_TRUE(none.LerXml());
    EXPECT_EQ(none.protNFe.cStat, 0);
    // This reader still holds two events, so the count of 0 proves that a successful read clears
    // them even when the reply brings none.
    ret.Leitor().SetArquivo(plain);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.procEventoNFe().Count(), 0);
}

TEST(RetConsSitNFeTest, SynchronousAuthorisationWithItsRootRenamed) {
    std::string xml = MessageFixture("retEnviNFe_sync104.xml");
    // Renames start and end tag alike, one per round. The loop ends because the new name does not
    // contain the old one.
    for (std::size_t p; (p = xml.find("retEnviNFe")) != std::string::npos;) xml.replace(p, 10, "retConsSitNFe");
    // Placed before the first cStat, which is the batch's, so the number becomes a direct child of
    // the root.
    xml.insert(xml.find("<cStat>"), "<nRec>351000012345678</nRec>");
    TRetConsSitNFe ret;
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.nRec, "351000012345678");
    EXPECT_EQ(ret.cStat, 104);
    // 104 speaks of the batch and 100 of the document inside it; both must be read from their own
    // level.
    EXPECT_EQ(ret.protNFe.cStat, 100);
    EXPECT_EQ(ret.protNFe.chNFe, "35150300822602000124550010009923461099234656");
}

TEST(RetConsSitNFeTest, CancellationGroupOfAnOlderReply) {
    // Expected values are literals taken from this text, so the test needs neither schemas nor
    // xmllint. The date has no zone offset and is read as it is written.
    const std::string xml =
        "<retConsSitNFe versao=\"2.01\"><tpAmb>1</tpAmb><cStat>101</cStat><xMotivo>Cancelamento homologado"
        "</xMotivo><cUF>35</cUF><chNFe>35150300822602000124550010009923461099234656</chNFe>"
        "<retCancNFe versao=\"2.00\"><infCanc Id=\"ID135230000000099\"><tpAmb>1</tpAmb><verAplic>SP-2.0</verAplic>"
        "<cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF>"
        "<chNFe>35150300822602000124550010009923461099234656</chNFe><dhRecbto>2012-05-02T10:11:12</dhRecbto>"
        "<nProt>135120000000099</nProt></infCanc></retCancNFe></retConsSitNFe>";
    TRetConsSitNFe ret;
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.retCancNFe.cStat, 101);
    EXPECT_EQ(ret.retCancNFe.nProt, "135120000000099");
    EXPECT_EQ(ret.retCancNFe.chNFE, "35150300822602000124550010009923461099234656");
    EXPECT_EQ(ret.retCancNFe.dhRecbto, EncodeDateTime(2012, 5, 2, 10, 11, 12, 0));
    EXPECT_EQ(ret.protNFe.cStat, 0) << "no protNFe in the reply";
}

// Reads the voiding answer alone and wrapped with its request, first with the reply reader and
// then with the request class, and ends with a round trip through the writer.
TEST(RetInutNFeTest, BareAndProcessedVoidingReplies) {
    VREL_REQUIRE_PROGRAM("xmllint");
    const std::string bare = MessageFixture("retInutNFe.xml");
    TRetInutNFe ret;
    ret.Leitor().SetArquivo(bare);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.Id, "");
    EXPECT_EQ(ret.cStat, 102);
    EXPECT_EQ(ret.nProt, XPathText(bare, "nProt"));
    EXPECT_EQ(ret.CNPJ, "00822602000124");
    EXPECT_EQ(ret.Modelo, 55);
    EXPECT_EQ(ret.nNFFin, 15);
    EXPECT_EQ(ret.dhRecbto, EncodeDateTime(2023, 12, 18, 11, 0, 0, 0));

    const std::string proc = MessageFixture("procInutNFe.xml");
    TRetInutNFe processed;
    processed.Leitor().SetArquivo(proc);
    ASSERT_TRUE(processed.LerXml());
    // Built from the request's data: 35, year 23, the CNPJ, model 55, 001, then the range 10 to 15
    // as 000000010 and 000000015.
    EXPECT_EQ(processed.Id, "ID35230082260200012455001000000010000000015") << "the request's identifier";
    EXPECT_EQ(processed.xJust, XPathText(proc, "xJust"));
    EXPECT_EQ(processed.cStat, 102);
    EXPECT_EQ(processed.nProt, "135230000000042");

    TinutNFe inut;
    ASSERT_TRUE(inut.LerXMLFromString(proc));
    EXPECT_EQ(inut.ID, processed.Id);
    EXPECT_EQ(inut.cUF, 35);
    EXPECT_EQ(inut.ano, 23);
    EXPECT_EQ(inut.CNPJ, "00822602000124");
    EXPECT_EQ(inut.nNFIni, 10);
    // An XML signature points at the signed element by "#" and its Id; a mismatch would leave the
    // reference without a target.
    EXPECT_EQ(inut.signature.URI, "#" + inut.ID);
    EXPECT_EQ(inut.signature.DigestValue, XPathText(proc, "DigestValue"));
    EXPECT_EQ(inut.RetInutNFe.nProt, "135230000000042");
    EXPECT_EQ(inut.RetInutNFe.dhRecbto, EncodeDateTime(2023, 12, 18, 11, 0, 0, 0));
    EXPECT_EQ(inut.XML, proc);

    // A reply without the request still counts as read: only RetInutNFe is filled.
    TinutNFe fromBare;
    ASSERT_TRUE(fromBare.LerXMLFromString(bare));
    EXPECT_EQ(fromBare.RetInutNFe.cStat, 102);
    EXPECT_EQ(fromBare.RetInutNFe.nProt, "135230000000042");

    // A request read back and written again gives the same request, signature included.
    TinutNFe again;
    ASSERT_TRUE(again.LerXMLFromString(proc));
    again.Versao = "4.00";
    ASSERT_TRUE(again.GerarXML()) << test::AlertsOf(again.Gerador());
    // Compares the whole text, so attribute order and spacing count too. "<inutNFe " is 9
    // characters long, which puts the namespace ahead of the other attributes, where the writer
    // places it; the slice from the processed file does not declare it itself.
    EXPECT_EQ(again.Gerador().ArquivoFormatoXML,
              ElementText(proc, "inutNFe").insert(9, "xmlns=\"http://www.portalfiscal.inf.br/nfe\" "));
}

TEST(RetConsCadTest, NoneOneAndThreeEntries) {
    VREL_REQUIRE_PROGRAM("xmllint");
    TRetConsCad none;
    none.Leitor().SetArquivo(MessageFixture("retConsCad_none.xml"));
    ASSERT_TRUE(none.LerXML());
    EXPECT_EQ(none.cStat, 259);
    EXPECT_EQ(none.CNPJ, "00822602000124") << "a short CNPJ is zero-filled";
    // A reply that finds nobody still yields one entry, with cSit 0 and no name. Judge by cStat,
    // not by Count().
    ASSERT_EQ(none.InfCad.Count(), 1);
    EXPECT_EQ(none.InfCad[0].cSit, 0);
    EXPECT_EQ(none.InfCad[0].xNome, "");

    TRetConsCad one;
    one.Leitor().SetArquivo(MessageFixture("retConsCad_one.xml"));
    ASSERT_TRUE(one.LerXML());
    EXPECT_EQ(one.IE, "110042490114");
    EXPECT_EQ(one.CNPJ, "") << "the query was by IE";

    const std::string xml = MessageFixture("retConsCad_three.xml");
    TRetConsCad three;
    three.Leitor().SetArquivo(xml);
    ASSERT_TRUE(three.LerXML());
    EXPECT_EQ(three.versao, "2.00");
    EXPECT_EQ(three.cStat, 112);
    EXPECT_EQ(three.dhCons, EncodeDateTime(2023, 12, 18, 12, 0, 0, 0));
    EXPECT_EQ(three.CNPJ, "00822602000124");
    EXPECT_EQ(three.CPF, "") << "the reply keeps its own identifier, not the last entry's";
    ASSERT_EQ(three.InfCad.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TInfCadCollectionItem& c = three.InfCad[i];
        // The trailing slash joins the one that starts the path below into "//", which searches
        // all levels under the entry, so fields in a nested group such as the address are found as
        // well.
        const std::string path = "(//*[local-name()='infCad'])[" + std::to_string(i + 1) + "]/";
        const auto at = [&](const std::string& name) { return test::XPathOf(xml, path + "/*[local-name()='" + name + "']"); };
        EXPECT_EQ(c.IE, at("IE"));
        EXPECT_EQ(c.CNPJ, at("CNPJ"));
        // Where an entry has only one of the two identifiers, the other reads as "" on both sides.
        EXPECT_EQ(c.CPF, at("CPF"));
        EXPECT_EQ(c.cSit, std::stoi(at("cSit")));
        EXPECT_EQ(c.indCredNFe, std::stoi(at("indCredNFe")));
        EXPECT_EQ(c.xNome, at("xNome"));
        EXPECT_EQ(c.xRegApur, at("xRegApur"));
        EXPECT_EQ(c.CNAE, std::stoi(at("CNAE")));
        EXPECT_EQ(c.xLgr, at("xLgr"));
        EXPECT_EQ(c.xMun, at("xMun"));
        EXPECT_EQ(c.cMun, std::stoi(at("cMun")));
        EXPECT_EQ(c.CEP, std::stoi(at("CEP")));
        // The entries start on 1, 2 and 3 May 2001, which ties each date to its position.
        EXPECT_EQ(c.dIniAtiv, EncodeDate(2001, 5, i + 1));
        EXPECT_EQ(c.dBaixa, 0);
    }
    EXPECT_EQ(three.InfCad[0].xNome, "Transportes Ávila & Filhos Ltda");
}

TEST(RetEnvEventoNFeTest, BatchReplyWithAResultAndARejection) {
    VREL_REQUIRE_PROGRAM("xmllint");
    const std::string xml = MessageFixture("retEnvEvento_128.xml");
    TRetEventoNFe ret;
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    // 128 concerns the batch only; each event has its own status, here 135 for one and 573 for the
    // other, so success must be judged per entry.
    EXPECT_EQ(ret.cStat, 128);
    EXPECT_EQ(ret.idLote, 4711);
    EXPECT_EQ(ret.versao, "1.00");
    ASSERT_EQ(ret.retEvento.Count(), 2);
    const TRetInfEvento& ok = ret.retEvento[0].RetInfEvento;
    const TRetInfEvento& refused = ret.retEvento[1].RetInfEvento;
    EXPECT_EQ(ok.Id, "ID135230009876544");
    EXPECT_EQ(ok.cStat, 135);
    EXPECT_EQ(ok.xEvento, XPathText(xml, "xEvento"));
    EXPECT_EQ(ok.CNPJDest, XPathText(xml, "CNPJDest"));
    EXPECT_EQ(ok.emailDest, XPathText(xml, "emailDest"));
    EXPECT_EQ(ok.nSeqEvento, 2);
    EXPECT_EQ(ok.dhRegEvento, EncodeDateTime(2023, 12, 19, 9, 20, 2, 0));
    EXPECT_EQ(refused.cStat, 573);
    // Third in the text: the batch's reason comes first, then that of the accepted event.
    EXPECT_EQ(refused.xMotivo, XPathText(xml, "xMotivo", 3));
    // A refused event gets no protocol number, so an empty nProt is normal here.
    EXPECT_EQ(refused.nProt, "");
    EXPECT_NE(ok.XML, refused.XML);
    EXPECT_NE(ok.XML.find("<nProt>135230009876544</nProt>"), std::string::npos);
    EXPECT_NE(refused.XML.find("<cStat>573</cStat>"), std::string::npos);
    EXPECT_EQ(ret.InfEvento.id, "") << "no sent event in a batch reply";

    TRetEventoNFe epec;
    epec.Leitor().SetArquivo(MessageFixture("retEnvEvento_epec.xml"));
    ASSERT_TRUE(epec.LerXml());
    const TRetInfEvento& r = epec.retEvento[0].RetInfEvento;
    EXPECT_EQ(r.tpEvento, teEPECNFe);
    EXPECT_EQ(r.cOrgaoAutor, 35);
    // This reply also lists keys still pending, collected per event in document order.
    ASSERT_EQ(r.chNFePend.Count(), 2);
    EXPECT_EQ(r.chNFePend[1].ChavePend, "53181011028793000173550010000066701204276800");
}

TEST(RetEnvEventoNFeTest, ProcessedCancellationBareEventAndNothing) {
    VREL_REQUIRE_PROGRAM("xmllint");
    const std::string xml = MessageFixture("procEventoNFe_cancel.xml");
    TRetEventoNFe ret;
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.InfEvento.tpEvento, teCancelamento);
    // The first nProt in the text is the one being cancelled, inside the sent event; the
    // cancellation's own number belongs to the result.
    EXPECT_EQ(ret.InfEvento.detEvento.nProt, XPathText(xml, "nProt"));
    EXPECT_EQ(ret.InfEvento.detEvento.xJust, XPathText(xml, "xJust"));
    EXPECT_EQ(ret.signature.SignatureValue, XPathText(xml, "SignatureValue"));
    EXPECT_EQ(ret.signature.X509Certificate, XPathText(xml, "X509Certificate"));
    ASSERT_EQ(ret.retEvento.Count(), 1);
    EXPECT_EQ(ret.retEvento[0].RetInfEvento.CNPJDest, "52998224725") << "the recipient's CPF";
    EXPECT_EQ(ret.idLote, 0);
    // No batch surrounds a processed event, so these reply-level fields carry the values of its
    // single result, while idLote stays 0.
    EXPECT_EQ(ret.cStat, 135);
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    EXPECT_EQ(ret.verAplic, "SP_EVENTOS_PL_100");

    // The sent event alone, without its result: it reads successfully and leaves retEvento empty,
    // so a true result does not mean that an answer was there.
    const std::string evento = ElementText(xml, "evento");
    TRetEventoNFe bare;
    bare.Leitor().SetArquivo(evento);
    ASSERT_TRUE(bare.LerXml());
    EXPECT_EQ(bare.InfEvento.chNFe, "35150300822602000124550010009923461099234656");
    EXPECT_EQ(bare.retEvento.Count(), 0);

    // An author identified by CPF, and a letter without its conditions of use.
    std::string cpf = evento;
    cpf.replace(cpf.find("<CNPJ>00822602000124</CNPJ>"), 27, "<CPF>52998224725</CPF>");
    // Only the start tag and the code are matched, 10 + 6 = 16 characters, and the end tag stays.
    // The details remain those of a cancellation, so no conditions of use are in the text and the
    // getter has to supply the standard wording.
    cpf.replace(cpf.find("<tpEvento>110111"), 16, "<tpEvento>110110");
    TRetEventoNFe byCpf;
    byCpf.Leitor().SetArquivo(cpf);
    ASSERT_TRUE(byCpf.LerXml());
    // The author's CPF lands in the CNPJ field; its 11 digits against 14 tell the two apart.
    EXPECT_EQ(byCpf.InfEvento.CNPJ, "52998224725");
    EXPECT_EQ(byCpf.InfEvento.tpEvento, teCCe);
    EXPECT_EQ(byCpf.InfEvento.detEvento.xCondUso(), kCondUsoCartaCorrecao);

    TRetEventoNFe nothing;
    nothing.Leitor().SetArquivo(MessageFixture("retConsStatServ_running.xml"));
    EXPECT_FALSE(nothing.LerXml());
    EXPECT_EQ(nothing.retEvento.Count(), 0);

    // A batch reads one event per call, even one it could not read.
    TEventoNFe batch;
    EXPECT_FALSE(batch.LerXMLFromString(MessageFixture("retConsStatServ_running.xml")));
    EXPECT_TRUE(batch.LerXMLFromString(xml));
    // The failed read left an entry at index 0, so the event read afterwards is at index 1. Do not
    // take the count as the number of events read.
    ASSERT_EQ(batch.Evento.Count(), 2);
    EXPECT_EQ(batch.Evento[1].InfEvento.tpEvento, teCancelamento);
    EXPECT_EQ(batch.Evento[1].RetInfEvento.nProt, "135230009876543");
    EXPECT_EQ(batch.Evento[1].XML, xml);
}

// Needs no xmllint, as all expected values are literals.
TEST(RetAdmCSCNFCeTest, CodesInOrderOrOneEmptyEntry) {
    const std::string xml = MessageFixture("retAdmCscNFCe.xml");
    TRetAdmCSCNFCe ret;
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 150);
    EXPECT_EQ(ret.indOP, ioConsultaCSC);
    ASSERT_EQ(ret.dadosCsc.Count(), 2);
    EXPECT_EQ(ret.dadosCsc[0].idCsc, 1);
    EXPECT_EQ(ret.dadosCsc[1].codigoCsc, "FEDCBA9876543210");

    // Cuts from the first code on and closes the root again, leaving a valid answer without codes.
    std::string none = xml.substr(0, xml.find("<dadosCsc>")) + "</retAdmCscNFCe>";
    none.replace(none.find("<indOp>1"), 8, "<indOp>3");
    TRetAdmCSCNFCe empty;
    empty.Leitor().SetArquivo(none);
    ASSERT_TRUE(empty.LerXml());
    EXPECT_EQ(empty.indOP, ioRevogaCSC);
    // As with an empty registry query, one blank entry stands in the list, so test idCsc or
    // codigoCsc before using it.
    ASSERT_EQ(empty.dadosCsc.Count(), 1);
    EXPECT_EQ(empty.dadosCsc[0].idCsc, 0);
    EXPECT_EQ(empty.dadosCsc[0].codigoCsc, "");
}

}  // namespace
}  // namespace vrel
