// The processed-invoice envelope: assembling given texts, gathering the
// protocol from reply files or the object's own fields, the alerts, and a
// real invoice checked against the official schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "XmlLint.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/vogProcNFe.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace vrel {
namespace {

// These tests drive TProcNFe, which joins an invoice text and its protocol text into one nfeProc
// document. Each test fills the public fields, calls GerarXML once per object, then reads the
// gathered texts, the alert list and the finished document. The protocol can be given outright,
// picked out of a receipt reply, rebuilt from a situation reply, or built from the object's own
// fields. A true result means that no alert stopped the work, not that a document was written, so
// several tests check the output text as well.
const std::string kKey = "35180834128745000152550010000476491552806942";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The line breaks matter: one test expects them back as CR LF in XML_NFe. The cUF stays 35
// whatever key is passed, so a key starting with 13 disagrees with it on purpose in the time-zone
// cases.
std::string SmallNFe(const std::string& key) {
    return kDeclaration + "\n<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n  <infNFe versao=\"4.00\" Id=\"NFe" +
           key + "\"><ide><cUF>35</cUF></ide></infNFe>\n</NFe>\n";
}

// The entries compare as "XR01 PROTOCOLO/NFe" only if Prepare set the alert format before GerarXML
// ran. Objects whose alert texts are not compared do without Prepare.
std::vector<std::string> AlertIds(const TProcNFe& p) { return p.Gerador().ListaDeAlertas.ToVector(); }

// The shared time-zone setting on the state table for one test.
class StateTableZones {
public:
    // The old mode is saved in the initialiser, before the body overwrites it. The destructor puts
    // it back even when an assertion leaves the test early, so later tests in the same process see
    // the setting they expect.
    StateTableZones() : saved_(SharedTimeZoneConf().ModoDeteccao()) { SharedTimeZoneConf().SetModoDeteccao(tzVOG); }
    ~StateTableZones() { SharedTimeZoneConf().SetModoDeteccao(saved_); }

private:
    TTimeZoneModoDeteccao saved_;
};

class ProcNFeFiles : public ::testing::Test {
protected:
    // Returns the full path, ready for one of the Path fields. Writing the same name again
    // replaces the text, which the case loop below relies on for nfe.xml.
    std::string Write(const std::string& name, const std::string& text) {
        test::WriteFile(dir_ / name, text);
        return (dir_ / name).string();
    }
    // The alert list shows the ids and tags only.
    void Prepare(TProcNFe& p) { p.Gerador().Opcoes.FormatoAlerta = "%ID% %TAG%"; }
    // googletest builds a new fixture for each test, so equal file names in different tests do not
    // collide.
    test::TempDir dir_;
};

TEST(ProcNFeAssemble, GivenTextsOnlyAssembled) {
    TProcNFe p;
    p.Versao = "4.00";
    // The invoice arrives inside another envelope, with its own declaration and a sibling element.
    // Only the NFe element may reach the output; a second declaration in the middle would make the
    // document malformed.
    p.XML_NFe = "<?xml version=\"1.0\"?><nfeProc><NFe xmlns=\"urn:x\"><a>1</a></NFe><other/></nfeProc>";
    p.XML_prot = "<protNFe versao=\"4.00\"><infProt><nProt>1</nProt></infProt></protNFe>";
    EXPECT_TRUE(p.GerarXML());
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML,
              kDeclaration + "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                             "<NFe xmlns=\"urn:x\"><a>1</a></NFe>" + p.XML_prot + "</nfeProc>");
    EXPECT_EQ(test::XmlLintErrors(p.Gerador().ArquivoFormatoXML), "");

    // Only one of the two texts: nothing gathered, nothing written, no alert.
    TProcNFe half;
    half.XML_NFe = p.XML_NFe;
    // With no paths set and XML_prot empty, the call still returns true, so a caller has to look
    // at the output text to know whether an envelope exists.
    EXPECT_TRUE(half.GerarXML());
    EXPECT_EQ(half.Gerador().ArquivoFormatoXML, "");
}

TEST_F(ProcNFeFiles, ReceiptReplyProtocolOfTheKeyWins) {
    TProcNFe p;
    Prepare(p);
    p.Versao = "4.00";
    p.PathNFe = Write("nfe.xml", SmallNFe(kKey));
    // The matching group stands between two others, so taking simply the first or the last one
    // would fail the test.
    p.PathRetConsReciNFe = Write("reci.xml",
                                 "<retConsReciNFe versao=\"4.00\"><cStat>104</cStat>\n"
                                 "<protNFe versao=\"4.00\"><infProt><chNFe>1</chNFe><nProt>111</nProt></infProt></protNFe>\n"
                                 "<protNFe versao=\"4.00\"><infProt><chNFe>" + kKey +
                                     "</chNFe><nProt>135000000000002</nProt><cStat>100</cStat></infProt></protNFe>\n"
                                 "<protNFe versao=\"4.00\"><infProt><chNFe>3</chNFe><nProt>333</nProt></infProt></protNFe>\n"
                                 "</retConsReciNFe>\n");
    EXPECT_TRUE(p.GerarXML());
    EXPECT_EQ(AlertIds(p), std::vector<std::string>{});
    // The key was never set by hand: it comes from the Id attribute of the invoice file, without
    // the "NFe" prefix.
    EXPECT_EQ(p.chNFe, kKey);
    EXPECT_EQ(p.nProt, "135000000000002");
    EXPECT_EQ(p.XML_prot, "<protNFe versao=\"4.00\"><infProt><chNFe>" + kKey +
                              "</chNFe><nProt>135000000000002</nProt><cStat>100</cStat></infProt></protNFe>");
    const std::string& xml = p.Gerador().ArquivoFormatoXML;
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
    EXPECT_EQ(xml.rfind(kDeclaration + "<nfeProc versao=\"4.00\"", 0), 0u);
    EXPECT_NE(xml.find("Id=\"NFe" + kKey + "\""), std::string::npos);
    // The digits 333 do not occur in the key, so finding them could only mean that another group's
    // protocol leaked in.
    EXPECT_EQ(xml.find("333"), std::string::npos);
    EXPECT_EQ(test::XmlLintErrors(xml), "");
}

TEST_F(ProcNFeFiles, ReceiptReplyWithoutTheKey) {
    TProcNFe p;
    Prepare(p);
    p.PathNFe = Write("nfe.xml", SmallNFe(kKey));
    p.PathRetConsReciNFe = Write("reci.xml",
                                 "<protNFe><chNFe>1</chNFe><nProt>1</nProt></protNFe>"
                                 "<protNFe><chNFe>2</chNFe><nProt>2</nProt></protNFe>"
                                 "<protNFe><chNFe>3</chNFe><nProt>3</nProt></protNFe>");
    EXPECT_FALSE(p.GerarXML());
    // Three groups, none with the invoice's key, and three equal alerts.
    EXPECT_EQ(AlertIds(p), std::vector<std::string>(3, "XR01 PROTOCOLO/NFe"));
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML, "");

    // A protocol number known before the call makes the first group win.
    TProcNFe known;
    known.nProt = "999";
    known.PathNFe = p.PathNFe;
    known.PathRetConsReciNFe = p.PathRetConsReciNFe;
    EXPECT_TRUE(known.GerarXML());
    // The group is taken although its key is not the invoice's and its number 1 differs from the
    // 999 set before.
    EXPECT_EQ(known.XML_prot, "<protNFe><chNFe>1</chNFe><nProt>1</nProt></protNFe>");
}

TEST_F(ProcNFeFiles, SituationReplyAuthorisedOrCancelled) {
    const std::string authorised =
        "<retConsSitNFe versao=\"4.00\"><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>100</cStat>"
        "<xMotivo>Autorizado o uso da NF-e</xMotivo><chNFe>" + kKey + "</chNFe>\r\n"
        "<protNFe versao=\"4.00\"><infProt Id=\"ID1\"><dhRecbto>2018-08-17T09:07:11-03:00</dhRecbto>"
        "<nProt>135180555849149</nProt><digVal>kiy=</digVal></infProt></protNFe></retConsSitNFe>";
    TProcNFe p;
    Prepare(p);
    p.Versao = "4.00";
    p.PathNFe = Write("nfe.xml", SmallNFe(kKey));
    p.PathRetConsSitNFe = Write("sit.xml", authorised);
    EXPECT_TRUE(p.GerarXML());
    // The protocol is rebuilt, not copied. Environment, application version, key, status and
    // reason come from the outer reply; date, number and digest come from its protNFe. The Id is
    // made from the number, so ID1 becomes ID135180555849149, and the two message elements are
    // written empty.
    EXPECT_EQ(p.XML_prot,
              "<protNFe versao=\"4.00\"><infProt Id=\"ID135180555849149\"><tpAmb>1</tpAmb>"
              "<verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" + kKey + "</chNFe>"
              "<dhRecbto>2018-08-17T09:07:11-03:00</dhRecbto><nProt>135180555849149</nProt><digVal>kiy=</digVal>"
              "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo><cMsg></cMsg><xMsg></xMsg>"
              "</infProt></protNFe>");
    EXPECT_EQ(test::XmlLintErrors(p.Gerador().ArquivoFormatoXML), "");

    // Status 101 comes with two dates and two numbers. Those of retCancNFe must win over those of
    // protNFe, so 222 is expected in the Id, in nProt and in the envelope, not 111.
    const std::string cancelled =
        "<retConsSitNFe versao=\"4.00\"><tpAmb>1</tpAmb><verAplic>SP</verAplic><cStat>101</cStat>"
        "<xMotivo>Cancelamento homologado</xMotivo><chNFe>" + kKey + "</chNFe>"
        "<protNFe><infProt><dhRecbto>2018-08-17T09:07:11-03:00</dhRecbto><nProt>111</nProt></infProt></protNFe>"
        "<retCancNFe><infCanc><dhRecbto>2018-09-01T10:00:00-03:00</dhRecbto><nProt>222</nProt></infCanc>"
        "</retCancNFe></retConsSitNFe>";
    TProcNFe c;
    c.Versao = "4.00";
    c.PathNFe = p.PathNFe;
    c.PathRetConsSitNFe = Write("canc.xml", cancelled);
    EXPECT_TRUE(c.GerarXML());
    EXPECT_NE(c.XML_prot.find("<infProt Id=\"ID222\">"), std::string::npos);
    EXPECT_NE(c.XML_prot.find("<dhRecbto>2018-09-01T10:00:00-03:00</dhRecbto><nProt>222</nProt>"), std::string::npos);
    EXPECT_NE(c.XML_prot.find("<cStat>101</cStat>"), std::string::npos);
    EXPECT_NE(c.Gerador().ArquivoFormatoXML.find("<nProt>222</nProt>"), std::string::npos);
}

TEST_F(ProcNFeFiles, OwnFieldsWithTheStateZone) {
    // Must live until the loop ends, because the expected offsets depend on the shared mode while
    // GerarXML runs.
    StateTableZones zones;
    struct Case {
        const char* name;
        std::string key, verAplic, versao, nProt;
        std::string dhRecbto, id;
    };
    // In the second case verAplic names no state, so the leading 13 of the key gives -04:00. Its
    // number already starts with ID, so the Id stays ID77 and is not doubled to IDID77. In the
    // third, number 5 becomes ID5 and layout 2.00 drops the offset.
    const std::vector<Case> cases = {
        {"state from verAplic", kKey, "SP_NFE_PL009_V4", "4.00", "135230000000001", "2023-03-01T10:00:00-03:00",
         "ID135230000000001"},
        {"virtual authoriser: state from the key", "13" + kKey.substr(2), "SVAN_4.00", "4.00", "ID77",
         "2023-03-01T10:00:00-04:00", "ID77"},
        {"before layout 3.10 no offset", kKey, "SP_NFE", "2.00", "5", "2023-03-01T10:00:00", "ID5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProcNFe p;
        Prepare(p);
        p.PathNFe = Write("nfe.xml", SmallNFe(c.key));
        p.tpAmb = taHomologacao;
        p.verAplic = c.verAplic;
        p.Versao = c.versao;
        p.nProt = c.nProt;
        // The same clock time is expected in every case: the offset is appended to it, and the
        // hour is not converted.
        p.dhRecbto = EncodeDateTime(2023, 3, 1, 10, 0, 0, 0);
        p.digVal = "d+=";
        p.cStat = 100;
        p.xMotivo = "Autorizado";
        p.cMsg = 7;
        p.xMsg = "m";
        EXPECT_TRUE(p.GerarXML());
        EXPECT_EQ(p.XML_prot, "<protNFe versao=\"" + c.versao + "\"><infProt Id=\"" + c.id +
                                  "\"><tpAmb>2</tpAmb><verAplic>" + c.verAplic + "</verAplic><chNFe>" + c.key +
                                  "</chNFe><dhRecbto>" + c.dhRecbto + "</dhRecbto><nProt>" + c.nProt +
                                  "</nProt><digVal>d+=</digVal><cStat>100</cStat><xMotivo>Autorizado</xMotivo>"
                                  "<cMsg>7</cMsg><xMsg>m</xMsg></infProt></protNFe>");
        EXPECT_EQ(test::XmlLintErrors(p.Gerador().ArquivoFormatoXML), "");
    }
}

TEST_F(ProcNFeFiles, MissingInputsAreAlerts) {
    TProcNFe none;
    Prepare(none);
    none.PathNFe = (dir_ / "absent.xml").string();
    EXPECT_FALSE(none.GerarXML());
    // The alerts add up instead of stopping at the first: no file, hence no key, and neither a
    // reply nor a protocol number to build from.
    EXPECT_EQ(AlertIds(none), (std::vector<std::string>{"XR04 NFE", "XR01 ID/NFE", "XR06 RECIBO/SITUAÇÃO"}));
    EXPECT_EQ(none.Gerador().ArquivoFormatoXML, "");

    const std::string nfe = Write("nfe.xml", SmallNFe(kKey));
    TProcNFe receipt;
    Prepare(receipt);
    receipt.PathNFe = nfe;
    receipt.PathRetConsReciNFe = (dir_ / "absent.xml").string();
    EXPECT_FALSE(receipt.GerarXML());
    EXPECT_EQ(AlertIds(receipt), std::vector<std::string>{"XR06 PROTOCOLO"});

    TProcNFe situation;
    Prepare(situation);
    situation.PathNFe = nfe;
    situation.PathRetConsSitNFe = (dir_ / "absent.xml").string();
    EXPECT_FALSE(situation.GerarXML());
    EXPECT_EQ(AlertIds(situation), std::vector<std::string>{"XR06 SITUAÇÃO"});

    // A file without a key.
    TProcNFe keyless;
    Prepare(keyless);
    keyless.PathNFe = Write("keyless.xml", "<NFe xmlns=\"x\"></NFe>");
    // A protocol number is enough to choose the object's own fields as the source, so XR06 does
    // not appear and the missing key is the only alert.
    keyless.nProt = "1";
    EXPECT_FALSE(keyless.GerarXML());
    EXPECT_EQ(AlertIds(keyless), std::vector<std::string>{"XR01 ID/NFE"});

    // Both reply paths: no protocol gathered, nothing written, no alert.
    TProcNFe both;
    both.PathNFe = nfe;
    // Both paths name an existing file, so a missing file cannot be what leaves the protocol
    // empty.
    both.PathRetConsReciNFe = nfe;
    both.PathRetConsSitNFe = nfe;
    EXPECT_TRUE(both.GerarXML());
    EXPECT_EQ(both.XML_NFe, ReplaceAll(SmallNFe(kKey), "\n", "\r\n"));  // read as lines of text
    EXPECT_EQ(both.XML_prot, "");
    EXPECT_EQ(both.Gerador().ArquivoFormatoXML, "");
}

// The text values are all different, so the joined comparisons also catch swapped fields:
// exchanging chNFe and nProt would give "vnkdxm". A field added to the class has to be added here
// by hand.
TEST(ProcNFeCopy, AssignCopiesEveryField) {
    TProcNFe source;
    source.PathNFe = "a";
    source.PathRetConsReciNFe = "b";
    source.PathRetConsSitNFe = "c";
    source.tpAmb = taHomologacao;
    source.verAplic = "v";
    source.chNFe = "k";
    source.dhRecbto = 45000.5;
    source.nProt = "n";
    source.digVal = "d";
    source.cStat = 100;
    source.xMotivo = "x";
    source.Versao = "4.00";
    source.cMsg = 3;
    source.xMsg = "m";
    source.XML_NFe = "<NFe/>";
    source.XML_prot = "<protNFe/>";
    source.Gerador().ListaDeAlertas.Add("not copied");
    TProcNFe target;
    target.Assign(source);
    EXPECT_EQ(target.PathNFe + target.PathRetConsReciNFe + target.PathRetConsSitNFe, "abc");
    EXPECT_EQ(target.tpAmb, taHomologacao);
    EXPECT_EQ(target.verAplic + target.chNFe + target.nProt + target.digVal + target.xMotivo + target.xMsg, "vkndxm");
    EXPECT_DOUBLE_EQ(target.dhRecbto, 45000.5);
    EXPECT_EQ(target.cStat, 100);
    EXPECT_EQ(target.cMsg, 3);
    EXPECT_EQ(target.Versao, "4.00");
    EXPECT_EQ(target.XML_NFe + target.XML_prot, "<NFe/><protNFe/>");
    // Alerts belong to each object's own generator and stay behind.
    EXPECT_EQ(target.Gerador().ListaDeAlertas.Count(), 0);
}

// The envelope built from a real invoice's NFe and protNFe validates against
// the official processed-invoice schema.
TEST(ProcNFeSample, EnvelopeOfARealInvoiceValidates) {
    const auto sample = test::SamplesDir() / "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
    const auto schema = test::SchemasDir() / "PL_009_V4" / "procNFe_v4.00.xsd";
    VREL_REQUIRE_PATH(sample);
    VREL_REQUIRE_PATH(schema);
    VREL_REQUIRE_PROGRAM("xmllint");
    const std::string text = test::ReadFile(sample);
    TProcNFe p;
    p.Versao = "4.00";
    p.XML_NFe = text;
    // XML_prot goes into the envelope as it stands, so it is cut out here with its tags kept.
    // XML_NFe may be the whole file, since GerarXML extracts the NFe element itself.
    p.XML_prot = TextBetweenMarkers(text, "<protNFe", "</protNFe>", true);
    // Stops the test early: an empty protocol would still let GerarXML return true, with no
    // document to validate.
    ASSERT_EQ(p.XML_prot.rfind("<protNFe", 0), 0u);
    ASSERT_TRUE(p.GerarXML());
    const std::string& xml = p.Gerador().ArquivoFormatoXML;
    EXPECT_EQ(xml.rfind(kDeclaration + "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                       "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">", 0),
              0u);
    // With a schema as second argument the check covers the layout rules too, not just well-formed
    // XML as in the tests above.
    EXPECT_EQ(test::XmlLintErrors(xml, schema), "");
}

}  // namespace
}  // namespace vrel
