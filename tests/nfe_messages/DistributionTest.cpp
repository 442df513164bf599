// The distribution reply: documents packed by gzip and base64 (the tools
// nobody here wrote) into a schema-valid reply are unpacked and read into
// their records; a bad schema name, bad base64 or bad compressed data raise
// and keep the documents read before; a document that unpacks past the
// bound is refused without being unpacked in full.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "MemoryGrowth.h"
#include "MessagesTestSupport.h"
#include "nfe_messages/vogRetDistDFeInt.h"
#include "nfe_model/NFeServiceLayouts.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

using test::XPathText;

// One docZip entry of a reply. Both strings go into the XML exactly as given, the schema as an
// attribute and the base64 as element text, so a test can hand over a bad schema name or bad
// base64 and have it reach the reader unchanged.
struct Doc {
    std::string schema;
    std::string base64;
};

// gzip -c | base64 -w0 of a file.
std::string Packed(const std::filesystem::path& file) {
    // -w0 stops base64 from wrapping its lines, so the result can stand as one unbroken text
    // inside docZip; gzip -c writes to standard output and leaves the sample file as it is.
    return test::RunCommand("gzip -c " + test::ShellQuote(file.string()) + " | base64 -w0").output;
}

// Builds the whole reply text around the packed documents. The head is the same whatever the list
// holds: ultNSU is fixed at 104, which agrees with the last document's number when exactly four
// are given (101 to 104).
std::string Reply(const std::vector<Doc>& docs, int cStat = 138) {
    std::string xml =
        "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>1</tpAmb>"
        "<verAplic>1.5.11</verAplic><cStat>" +
        std::to_string(cStat) +
        "</cStat><xMotivo>Documento localizado</xMotivo><dhResp>2023-12-20T08:00:00-03:00</dhResp>"
        "<ultNSU>000000000000104</ultNSU><maxNSU>000000000000110</maxNSU>";
    // An empty list leaves the loteDistDFeInt element out altogether instead of writing it empty,
    // which is the reply that goes with cStat 137 below.
    if (!docs.empty()) {
        xml += "<loteDistDFeInt>";
        // The twelve zeros in front are literal, so the counter has to stay at three digits to
        // give the 15-digit NSU: 101 becomes 000000000000101, the next one 000000000000102.
        int nsu = 101;
        for (const Doc& d : docs)
            xml += "<docZip NSU=\"000000000000" + std::to_string(nsu++) + "\" schema=\"" + d.schema + "\">" +
                   d.base64 + "</docZip>";
        xml += "</loteDistDFeInt>";
    }
    return xml + "</retDistDFeInt>";
}

class DistributionTest : public ::testing::Test {
protected:
    // Runs before each test. The event codes are registered before any reply is read, as the tests
    // expect codes such as 210210 to come back as enum values; a missing gzip or base64 skips the
    // test, since the replies cannot be packed without them.
    void SetUp() override {
        RegisterNFeEventCodes();
        VREL_REQUIRE_PROGRAM("gzip");
        VREL_REQUIRE_PROGRAM("base64");
    }
    // Loads the reply and gives back the error text of the read, or "<no exception>" when nothing
    // was raised. The boolean result of LerXml is dropped, so a read that merely returns false
    // also looks like success here. The caller owns ret and can still look at the documents it
    // holds after a failure.
    std::string Read(TRetDistDFeInt& ret, const std::string& xml) {
        ret.Leitor().SetArquivo(xml);
        return test::ErrorTextOf<Exception>([&] { ret.LerXml(); });
    }
};

// The position in this list decides the index in docZip: 0 is the invoice summary, 1 the event
// summary, 2 the full invoice and 3 the full event. Most expected values are taken from the source
// documents by XPath, so a changed sample moves the expectation with it.
TEST_F(DistributionTest, FourKindsOfDocumentAreUnpackedAndRead) {
    const auto sample07 = test::SamplesDir() / "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml";
    const auto sample12 = test::SamplesDir() / "12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml";
    VREL_REQUIRE_PATH(sample07);
    VREL_REQUIRE_PATH(sample12);
    VREL_REQUIRE_SCHEMAS();
    const auto data = test::MessagesDataDir();
    const std::string xml = Reply({{"resNFe_v1.01.xsd", Packed(data / "resNFe.xml")},
                                   {"resEvento_v1.01.xsd", Packed(data / "resEvento.xml")},
                                   {"procNFe_v4.00.xsd", Packed(sample07)},
                                   {"procEventoNFe_v1.00.xsd", Packed(sample12)}});
    // The hand-built reply is held against the schema first, so that a failure further down points
    // at the reader and not at a malformed input.
    EXPECT_EQ(test::SchemaErrors(xml, "retDistDFeInt_v1.01.xsd"), "");

    TRetDistDFeInt ret("NFe");
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.XML, xml);
    EXPECT_EQ(ret.cStat, 138);
    EXPECT_EQ(ret.ultNSU, "000000000000104");
    EXPECT_EQ(ret.maxNSU, "000000000000110");
    // The expected value is the clock time as the reply writes it, 08:00, and not the 11:00 it
    // would be in UTC.
    EXPECT_EQ(ret.dhResp, EncodeDateTime(2023, 12, 20, 8, 0, 0, 0));
    // Fatal on purpose: the checks below index entries 0 to 3 and would reach outside the
    // collection if fewer had been read.
    ASSERT_EQ(ret.docZip.Count(), 4);

    const std::string resNFe = test::ReadFile(data / "resNFe.xml");
    const TdocZipCollectionItem& r0 = ret.docZip[0];
    EXPECT_EQ(r0.NSU, "000000000000101");
    EXPECT_EQ(r0.schema, schresNFe);
    EXPECT_EQ(r0.XML, resNFe) << "the document's own bytes";
    EXPECT_EQ(r0.resDFe.chDFe, XPathText(resNFe, "chNFe"));
    EXPECT_EQ(r0.resDFe.CNPJCPF, XPathText(resNFe, "CNPJ"));
    EXPECT_EQ(r0.resDFe.xNome, XPathText(resNFe, "xNome"));
    // A literal besides the XPath comparison above: it pins down that the accents arrive as UTF-8
    // and that the escaped ampersand is read as a single "&".
    EXPECT_EQ(r0.resDFe.xNome, "Indústria Ávila & Cia Ltda");
    EXPECT_EQ(r0.resDFe.vNF, Currency::Parse(XPathText(resNFe, "vNF")));
    EXPECT_EQ(r0.resDFe.tpNF, tnSaida);
    EXPECT_EQ(r0.resDFe.cSitDFe, snCancelado);
    EXPECT_EQ(r0.resDFe.dhEmi, EncodeDateTime(2023, 12, 18, 10, 0, 0, 0));
    // Each entry has room for a summary, an event summary and a processed event. Here the summary
    // was filled, and the event part has to stay empty.
    EXPECT_EQ(r0.procEvento.Id, "");

    const std::string resEvento = test::ReadFile(data / "resEvento.xml");
    const TdocZipCollectionItem& r1 = ret.docZip[1];
    EXPECT_EQ(r1.schema, schresEvento);
    EXPECT_EQ(r1.resEvento.tpEvento, teCancelamento);
    EXPECT_EQ(r1.resEvento.cOrgao, 35);
    EXPECT_EQ(r1.resEvento.xEvento, XPathText(resEvento, "xEvento"));
    EXPECT_EQ(r1.resEvento.nProt, XPathText(resEvento, "nProt"));
    EXPECT_EQ(r1.resEvento.dhRecbto, EncodeDateTime(2023, 12, 19, 9, 15, 2, 0));

    const std::string nfe = test::ReadFile(sample07);
    const TdocZipCollectionItem& r2 = ret.docZip[2];
    EXPECT_EQ(r2.schema, schprocNFe);
    EXPECT_EQ(r2.XML, nfe);
    // A full invoice is read into the same resDFe record as a summary, so code that lists
    // documents can treat both alike. The values come from different places of the invoice: key,
    // issuer and total from the note, protocol number and digest from the authority's answer.
    EXPECT_EQ(r2.resDFe.chDFe, XPathText(nfe, "chNFe"));
    // The path names the parent element because an invoice can carry CNPJ and xNome for other
    // parties too; the record is expected to hold those of the issuer.
    EXPECT_EQ(r2.resDFe.CNPJCPF, test::XPathOf(nfe, "//*[local-name()='emit']/*[local-name()='CNPJ']"));
    EXPECT_EQ(r2.resDFe.xNome, test::XPathOf(nfe, "//*[local-name()='emit']/*[local-name()='xNome']"));
    EXPECT_EQ(r2.resDFe.vNF, Currency::Parse(test::XPathOf(nfe, "//*[local-name()='ICMSTot']/*[local-name()='vNF']")));
    EXPECT_EQ(r2.resDFe.nProt, XPathText(nfe, "nProt"));
    EXPECT_EQ(r2.resDFe.digVal, XPathText(nfe, "digVal"));
    EXPECT_EQ(r2.resDFe.cSitDFe, snAutorizado);

    const std::string cce = test::ReadFile(sample12);
    const TdocZipCollectionItem& r3 = ret.docZip[3];
    EXPECT_EQ(r3.schema, schprocEventoNFe);
    EXPECT_EQ(r3.procEvento.Id, test::XPathOf(cce, "//*[local-name()='infEvento']/@Id"));
    EXPECT_EQ(r3.procEvento.cOrgao, 53);
    EXPECT_EQ(r3.procEvento.tpEvento, teCCe);
    EXPECT_EQ(r3.procEvento.verEvento, "1.00");
    EXPECT_EQ(r3.procEvento.detEvento.versao, "1.00");
    EXPECT_EQ(r3.procEvento.detEvento.xCorrecao, XPathText(cce, "xCorrecao"));
    // RetinfEvento is the authority's answer to the event, kept apart from the request fields
    // checked above. The status and the protocol exist only on this side.
    EXPECT_EQ(r3.procEvento.RetinfEvento.cStat, 135);
    EXPECT_EQ(r3.procEvento.RetinfEvento.nProt, "353180043800804");
    EXPECT_EQ(r3.procEvento.RetinfEvento.CNPJDest, "45453214002448");
}

// Covers three inputs outside the usual gzip case: a reply without documents, a text with another
// root element, and a document compressed as a zlib stream.
TEST_F(DistributionTest, NoDocumentsAndAZlibStream) {
    TRetDistDFeInt none("NFe");
    none.Leitor().SetArquivo(Reply({}, 137));
    // A reply with nothing in it still counts as read: the result is true and the collection is
    // empty, so callers have to look at cStat or Count() and not at the return value to learn
    // whether documents came.
    ASSERT_TRUE(none.LerXml());
    EXPECT_EQ(none.cStat, 137);
    EXPECT_EQ(none.docZip.Count(), 0);

    TRetDistDFeInt missing("NFe");
    missing.Leitor().SetArquivo("<retConsStatServ/>");
    // An unrelated root element makes the read return false without raising; an exception here
    // would fail the test.
    EXPECT_FALSE(missing.LerXml());

    // zlib instead of gzip, made by Python's zlib.
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    test::TempDir dir;
    // The event name in code page 1252 bytes, as an older system may have sent it.
    test::WriteFile(dir / "a.xml",
                    "<resEvento versao=\"1.01\"><cOrgao>91</cOrgao><tpEvento>210210</tpEvento>"
                    "<xEvento>Ci\xEAncia da Opera\xE7\xE3o &amp; aceite</xEvento></resEvento>");
    // zlib.compress writes a zlib header where gzip would write its own, so the reader has to
    // accept both wrappings under the same docZip element.
    const std::string b64 = test::RunCommand("/usr/bin/python3 -c 'import sys,zlib,base64;"
                                             "print(base64.b64encode(zlib.compress(open(sys.argv[1],\"rb\").read())).decode())' " +
                                             test::ShellQuote((dir / "a.xml").string()))
                                .output;
    TRetDistDFeInt ret("NFe");
    ASSERT_EQ(Read(ret, Reply({{"resEvento_v1.01.xsd", b64}})), "<no exception>");
    EXPECT_EQ(ret.docZip[0].resEvento.tpEvento, teManifDestCiencia);
    // The bytes EA, E7 and E3 of code page 1252 must come out as the UTF-8 letters ê, ç and ã,
    // although the document declares no encoding.
    EXPECT_EQ(ret.docZip[0].resEvento.xEvento, "Ciência da Operação & aceite");
    // rfind with start position 0 can match only at the beginning, so this is a "starts with"
    // test.
    EXPECT_EQ(ret.docZip[0].XML.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resEvento", 0), 0u)
        << "a declaration is put in front of a document without one";
}

// Goes through LerXMLFromFile instead of a text set on the reader. The two itensAverbados differ
// in item number, quantity and registration date, so the checks on index 1 would notice if the
// first item's values were repeated or overwritten.
TEST_F(DistributionTest, ExportRegistrationEventWithItsItemsFromAFile) {
    test::TempDir dir;
    test::WriteFile(dir / "averb.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe versao=\"1.00\"><evento versao=\"1.00\">"
                    "<infEvento Id=\"ID7907003515030082260200012455001000992346109923465601\"><cOrgao>91</cOrgao>"
                    "<tpAmb>1</tpAmb><CNPJ>00822602000124</CNPJ><chNFe>35150300822602000124550010009923461099234656"
                    "</chNFe><dhEvento>2023-12-20T10:00:00-03:00</dhEvento><tpEvento>790700</tpEvento>"
                    "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                    "<descEvento>Averbação para Exportação</descEvento><tpAutor>5</tpAutor>"
                    "<verAplic>RFB-1</verAplic><itensAverbados><dhEmbarque>2023-12-15T08:00:00-03:00</dhEmbarque>"
                    "<dhAverbacao>2023-12-16T09:00:00-03:00</dhAverbacao><nDue>23BR0000012345</nDue><nItem>1</nItem>"
                    "<nItemDue>1</nItemDue><qItem>10</qItem><motAlteracao>1</motAlteracao></itensAverbados>"
                    "<itensAverbados><dhEmbarque>2023-12-15T08:00:00-03:00</dhEmbarque><dhAverbacao>"
                    "2023-12-17T09:00:00-03:00</dhAverbacao><nDue>23BR0000012345</nDue><nItem>2</nItem><nItemDue>2"
                    "</nItemDue><qItem>4</qItem><motAlteracao>2</motAlteracao></itensAverbados></detEvento>"
                    "</infEvento></evento><retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><verAplic>AN-1"
                    "</verAplic><cOrgao>91</cOrgao><cStat>135</cStat><xMotivo>Evento registrado</xMotivo><chNFe>"
                    "35150300822602000124550010009923461099234656</chNFe><tpEvento>790700</tpEvento><nSeqEvento>1"
                    "</nSeqEvento><dhRegEvento>2023-12-20T10:00:01-03:00</dhRegEvento><nProt>891230000000077</nProt>"
                    "</infEvento></retEvento></procEventoNFe>");
    test::WriteFile(dir / "reply.xml", Reply({{"procEventoNFe_v1.00.xsd", Packed(dir / "averb.xml")}}));

    TRetDistDFeInt ret("NFe");
    ASSERT_TRUE(ret.LerXMLFromFile((dir / "reply.xml").string()));
    ASSERT_EQ(ret.docZip.Count(), 1);
    const TprocEvento& p = ret.docZip[0].procEvento;
    EXPECT_EQ(p.tpEvento, teAverbacaoExportacao);
    EXPECT_EQ(p.detEvento.descEvento, "Averbação para Exportação");
    EXPECT_EQ(p.detEvento.tpAutor, 5);
    ASSERT_EQ(p.detEvento.itensAverbados.Count(), 2);
    EXPECT_EQ(p.detEvento.itensAverbados[1].nItem, 2);
    EXPECT_EQ(p.detEvento.itensAverbados[1].qItem, 4);
    EXPECT_EQ(p.detEvento.itensAverbados[1].dhAverbacao, EncodeDateTime(2023, 12, 17, 9, 0, 0, 0));
    EXPECT_EQ(p.RetinfEvento.nProt, "891230000000077");
}

TEST_F(DistributionTest, FailuresRaiseAndKeepTheDocumentsReadBefore) {
    const std::string good = Packed(test::MessagesDataDir() / "resNFe.xml");
    // Correct base64 around plain text: decoding it succeeds, and the failure has to come from the
    // decompression step.
    const std::string notGzip = test::RunCommand("printf 'not compressed at all' | base64 -w0").output;
    struct Case {
        const char* name;
        Doc bad;
        std::string message;
    };
    // Only the first case asks for a particular text. The empty message of the others is found in
    // any string, so for them the test fixes that an error is raised but not its wording. The
    // unknown schema case carries good data, which leaves the name as its only fault.
    const Case cases[] = {
        {"unknown schema", {"resFoo_v1.00.xsd", good}, "TSchemaDFe"},
        {"not base64", {"resNFe_v1.01.xsd", "%%%%-*-*-*-%%%%"}, ""},
        {"not compressed", {"resNFe_v1.01.xsd", notGzip}, ""},
        {"cut gzip", {"resNFe_v1.01.xsd", good.substr(0, good.size() / 2)}, ""},
    };
    for (const Case& c : cases) {
        TRetDistDFeInt ret("NFe");
        // The good document goes first and the bad one second, so the entry at index 0 shows what
        // survives a failure in a later document.
        const std::string error = Read(ret, Reply({{"resNFe_v1.01.xsd", good}, c.bad}));
        EXPECT_NE(error, "<no exception>") << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        // At least one and not exactly one: whether the refused document leaves an entry of its
        // own is not fixed by this test.
        ASSERT_GE(ret.docZip.Count(), 1) << c.name;
        EXPECT_EQ(ret.docZip[0].resDFe.cSitDFe, snCancelado) << c.name << ": the first document stays read";
        EXPECT_EQ(ret.docZip[0].resDFe.nProt, "135230001234567") << c.name;
    }
}

TEST_F(DistributionTest, CharacterReferencesInSummariesAreDecoded) {
    test::TempDir dir;
    test::WriteFile(dir / "res.xml",
                    "<resNFe versao=\"1.01\"><chNFe>35231211222333000181550010000001231000001230</chNFe>"
                    "<CNPJ>11222333000181</CNPJ><xNome>Ind&#250;stria &#xC1;vila &amp; Cia &#x00E7;</xNome>"
                    "<tpNF>1</tpNF><vNF>10.00</vNF><cSitNFe>1</cSitNFe></resNFe>");
    test::WriteFile(dir / "ev.xml",
                    "<resEvento versao=\"1.01\"><cOrgao>91</cOrgao><tpEvento>210210</tpEvento>"
                    "<xEvento>Ci&#234;ncia da Opera&#231;&#xE3;o <![CDATA[&#231;]]></xEvento></resEvento>");
    TRetDistDFeInt ret("NFe");
    ASSERT_EQ(Read(ret, Reply({{"resNFe_v1.01.xsd", Packed(dir / "res.xml")},
                               {"resEvento_v1.01.xsd", Packed(dir / "ev.xml")}})),
              "<no exception>");
    ASSERT_EQ(ret.docZip.Count(), 2);
    // Decimal and hexadecimal references must both work, also with leading zeros: &#250; gives ú,
    // &#xC1; gives Á and &#x00E7; gives ç.
    EXPECT_EQ(ret.docZip[0].resDFe.xNome, "Indústria Ávila & Cia ç");
    // A CDATA section is text as it stands.
    EXPECT_EQ(ret.docZip[1].resEvento.xEvento, "Ciência da Operação &#231;");
}

TEST_F(DistributionTest, DocumentsThatTogetherUnpackPastTheReplysBoundAreRefused) {
    // Five documents of 15,000,000 bytes each: every one is under the bound of
    // a document, the five together are over the bound of a reply.
    static_assert(15000000LL < kDocZipMaxBytes && 4 * 15000000LL < kDistDFeMaxTotalBytes &&
                  5 * 15000000LL > kDistDFeMaxTotalBytes);
    const std::string each = test::RunCommand("head -c 15000000 /dev/zero | gzip -c | base64 -w0").output;
    // Zero bytes compress so well that each document travels as less than 100,000 characters. The
    // size of the reply itself therefore says nothing about what it unpacks to, and the bound has
    // to be enforced while unpacking.
    ASSERT_LT(each.size(), 100000u);
    const std::vector<Doc> docs(5, Doc{"resNFe_v1.01.xsd", each});
    TRetDistDFeInt ret("NFe");
    const std::string error = Read(ret, Reply(docs));
    // The exact text names the bound of the reply, which separates this refusal from the one for a
    // single oversized document.
    EXPECT_EQ(error, "Data error: the reply's documents unpack to more than " +
                         std::to_string(kDistDFeMaxTotalBytes) + " bytes");
    // The refused document already has its entry when the error is raised, so the count is 5 and
    // not 4.
    EXPECT_EQ(ret.docZip.Count(), 5) << "the four read before stay; the fifth is the refused one";

    // Four fit.
    TRetDistDFeInt four("NFe");
    // 4 × 15,000,000 = 60,000,000 bytes stay under the reply's bound. The content is only zero
    // bytes, with no resNFe element to find, and this is still not an error.
    EXPECT_EQ(Read(four, Reply(std::vector<Doc>(4, Doc{"resNFe_v1.01.xsd", each}))), "<no exception>");
}

// One document of 100,000,000 zero bytes, over the bound of a single document. The first half
// checks the error, the second half checks that the refusal comes before the memory is spent.
TEST_F(DistributionTest, ADocumentUnpackingPastTheBoundIsRefused) {
    const std::string bomb = test::RunCommand("head -c 100000000 /dev/zero | gzip -c | base64 -w0").output;
    ASSERT_LT(bomb.size(), 300000u);
    const std::string xml = Reply({{"resNFe_v1.01.xsd", bomb}});
    TRetDistDFeInt ret("NFe");
    const std::string error = Read(ret, xml);
    EXPECT_NE(error.find("Data error"), std::string::npos) << error;
    // The number in the message must be the bound of one document, not that of the whole reply.
    EXPECT_NE(error.find(std::to_string(kDocZipMaxBytes)), std::string::npos) << error;

    // The peak memory of a fresh child process that reads the same reply:
    // it grows by far less than the 100 MB the document would unpack to.
    const long growth = test::PeakGrowthKiBInChild([&] {
        // A new object inside the child, so that nothing from the read above counts as growth. If
        // LerXml returns normally, _exit ends the child at once and the parent sees a negative
        // growth, which the first check below reports.
        TRetDistDFeInt again("NFe");
        again.Leitor().SetArquivo(xml);
        try {
            again.LerXml();
            ::_exit(2);
        } catch (const Exception&) {
        }
    });
    EXPECT_GE(growth, 0) << "the read raised nothing";
    // 64 × 1024 KiB is 67,108,864 bytes, well below the 100,000,000 the document would take if it
    // were unpacked in full.
    EXPECT_LT(growth, 64L * 1024) << "KiB grown";
}

}  // namespace
}  // namespace vrel
