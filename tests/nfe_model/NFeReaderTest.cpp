// The NF-e reader on small documents: the frame, the version conditions, the
// reading rules of single groups, the invoice lines, and the lenient handling
// of malformed values.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "NFeModelDump.h"
#include "TestSupport.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

// A 44-digit access key. Document writes it after "NFe" to form the Id attribute, while the tests
// on references and protocols use the bare digits as a field value and expect them back unchanged.
const std::string kKey = "35240112345678000195550010000012341123456780";

// An NF-e of the given version whose infNFe holds `body`.
std::string Document(const std::string& versao, const std::string& body) {
    // The body is inserted as it stands, so a test can pass an empty string, ill-formed text or
    // single bytes that are not UTF-8. The closing tags are fixed; a test that needs something
    // between infNFe and the end of NFe has to build its own text.
    return "<NFe><infNFe versao=\"" + versao + "\" Id=\"NFe" + kKey + "\">" + body + "</infNFe></NFe>";
}

// One invoice line with nItem as the only attribute of det. The imposto element is written even
// when nothing is passed for it, so tests about a line lacking prod or imposto write their det by
// hand.
std::string Line(int nItem, const std::string& prod, const std::string& imposto = "") {
    return "<det nItem=\"" + std::to_string(nItem) + "\"><prod>" + prod + "</prod><imposto>" + imposto +
           "</imposto></det>";
}

// Turns the outcome of a read into a text that can be compared. EVrelDFeException gets a handler
// of its own, placed first, and a fixed text that equals none of the expected messages, so a test
// waiting for a plain Exception fails if the other type is raised. A read that succeeds returns
// "no error" and fails the comparison in the same way.
std::string MessageOf(TNFe& nfe, const std::string& xml) {
    try {
        nfe.SetXMLString(xml);
    } catch (const EVrelDFeException&) {
        return "unexpected EVrelDFeException";
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no error";
}

// The same model is filled by both ways in: first through SetXMLString, then through a TNFeR bound
// to it. The version going from 4.0 to 3.1 shows that the second read really wrote to the model.
TEST(NFeReader, ReadsTheRootAttributes) {
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", ""));
    EXPECT_EQ(nfe.infNFe.ID, "NFe" + kKey);
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 4.0);

    TNFeR reader(&nfe);
    const std::string text = Document("3.10", "<ide><cUF>41</cUF></ide>");
    reader.Leitor().SetArquivo(text);
    EXPECT_TRUE(reader.LerXml());
    EXPECT_EQ(reader.NFe(), &nfe);
    // The reader must hand back its source text exactly as it was set, even after the read has
    // worked through it.
    EXPECT_EQ(reader.Leitor().Arquivo(), text);
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 3.1);
    EXPECT_EQ(nfe.Ide.cUF, 41);
}

// An attribute that is present but useless counts as missing: an Id of just "NFe" has no key after
// the prefix, and a versao of "x" is not a number. Both give the same message as leaving the
// attribute out.
TEST(NFeReader, MissingIdOrVersionRaisesThePlainException) {
    const struct {
        const char* root;
        const char* message;
    } cases[] = {
        {"<infNFe versao=\"4.00\">", "Não encontrei o atributo: Id"},
        {"<infNFe versao=\"4.00\" Id=\"NFe\">", "Não encontrei o atributo: Id"},
        {"<infNFe Id=\"NFe35240112345678000195550010000012341123456780\">", "Não encontrei o atributo: versao"},
        {"<infNFe Id=\"NFe35240112345678000195550010000012341123456780\" versao=\"x\">",
         "Não encontrei o atributo: versao"},
    };
    for (const auto& c : cases) {
        TNFe nfe;
        // Values the document would overwrite (cUF 35, xNome "new"). If the reader started on the
        // groups before checking the root attributes, these would change although the read was
        // refused.
        nfe.Ide.cUF = 99;
        nfe.Emit.xNome = "kept";
        const std::string xml =
            std::string("<NFe>") + c.root + "<ide><cUF>35</cUF></ide><emit><xNome>new</xNome></emit></infNFe></NFe>";
        // The message is compared whole, so its wording is part of what the reader promises to its
        // callers.
        EXPECT_EQ(MessageOf(nfe, xml), c.message) << c.root;
        // Nothing but the Id changed.
        EXPECT_EQ(nfe.Ide.cUF, 99) << c.root;
        EXPECT_EQ(nfe.Emit.xNome, "kept") << c.root;
    }
}

// A cNF made only of zeros is stored as -2, which keeps it distinct from a plain 0 in the model.
// The second read into the same object shows that the marker is replaced by the next real code.
TEST(NFeReader, NumericCodeZeroIsKeptAsMinusTwo) {
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", "<ide><cNF>00000000</cNF></ide>"));
    EXPECT_EQ(nfe.Ide.cNF, -2);
    nfe.SetXMLString(Document("4.00", "<ide><cNF>12345678</cNF></ide>"));
    EXPECT_EQ(nfe.Ide.cNF, 12345678);
}

TEST(NFeReader, RecipientAndAddressDefaults) {
    TNFe nfe;
    // Set to values the reader would not leave by accident: after a document without dest,
    // indIEDest must have been rewritten while xNome must still be there.
    nfe.Dest.indIEDest = inContribuinte;
    nfe.Dest.xNome = "previous";
    nfe.SetXMLString(Document("4.00", "<emit><enderEmit><xLgr>Rua</xLgr></enderEmit></emit>"
                                      "<retirada><xLgr>Rua</xLgr></retirada>"));
    // Without dest the recipient is a non-contributor; nothing else changes.
    EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);
    EXPECT_EQ(nfe.Dest.xNome, "previous");
    // The issuer's address has no cPais or xPais and is given Brazil's, 1058 and "BRASIL". The
    // retirada address lacks them too but gets no default, so 0 and an empty text remain.
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nfe.Retirada.cPais, 0);
    EXPECT_EQ(nfe.Retirada.xPais, "");

    // Now dest exists but has no indIEDest: the field takes whatever the conversion gives for an
    // empty code, not the non-contributor value used when the whole group is absent. A cPais of 0
    // is treated like a missing one and becomes 1058.
    nfe.SetXMLString(Document("4.00", "<dest><xNome>Novo</xNome><enderDest><cPais>0</cPais></enderDest></dest>"));
    bool ok = true;
    EXPECT_EQ(nfe.Dest.indIEDest, CodeToindIEDest(ok, ""));
    EXPECT_EQ(nfe.Dest.xNome, "Novo");
    EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
}

// The ide holds the fields of the old and the new layouts together, with different years, so the
// value read tells which tag the reader chose: 2010 from dEmi or 2019 from dhEmi.
TEST(NFeReader, FieldsOfLaterLayoutsDependOnTheVersion) {
    const std::string ide =
        "<ide><dEmi>2010-05-20</dEmi><dSaiEnt>2010-05-21</dSaiEnt><hSaiEnt>08:30:15</hSaiEnt>"
        "<dhEmi>2019-05-20T14:30:00-03:00</dhEmi><idDest>2</idDest><indFinal>1</indFinal>"
        "<indPres>1</indPres><indIntermed>1</indIntermed></ide>";
    TNFe nfe;
    // Set beforehand because the field must be left alone at version 3.10, although the document
    // carries an indIntermed.
    nfe.Ide.indIntermed = iiOperacaoSemIntermediador;
    nfe.SetXMLString(Document("3.10", ide));
    // The time stays 14:30 as written; the -03:00 offset does not shift the stored value.
    EXPECT_DOUBLE_EQ(nfe.Ide.dEmi, EncodeDateTime(2019, 5, 20, 14, 30, 0, 0));
    EXPECT_EQ(nfe.Ide.idDest, doInterestadual);
    EXPECT_EQ(nfe.Ide.indIntermed, iiOperacaoSemIntermediador);

    // A new model with its own starting values: at 2.00 the reader must not touch idDest, indFinal
    // and indPres, even though the ide contains all three.
    TNFe old;
    old.Ide.idDest = doExterior;
    old.Ide.indFinal = cfConsumidorFinal;
    old.Ide.indPres = pcNao;
    old.SetXMLString(Document("2.00", ide));
    EXPECT_DOUBLE_EQ(old.Ide.dEmi, EncodeDate(2010, 5, 20));
    EXPECT_DOUBLE_EQ(old.Ide.dSaiEnt, EncodeDate(2010, 5, 21));
    // In the old layout the exit time is a field of its own, kept as a time of day apart from the
    // dSaiEnt date.
    EXPECT_DOUBLE_EQ(old.Ide.hSaiEnt, EncodeTime(8, 30, 15, 0));
    EXPECT_EQ(old.Ide.idDest, doExterior);
    EXPECT_EQ(old.Ide.indFinal, cfConsumidorFinal);
    EXPECT_EQ(old.Ide.indPres, pcNao);
}

// Version 4.00 has one pag holding several detPag and the change; 3.10 repeats pag itself, one for
// each payment. The three reads share a model, so whatever one version does not read remains from
// the read before.
TEST(NFeReader, PaymentsFollowTheLayoutVersion) {
    const std::string v4 =
        "<pag><detPag><tPag>01</tPag><vPag>10.00</vPag></detPag>"
        "<detPag><tPag>03</tPag><vPag>5.00</vPag><card><tBand>01</tBand></card></detPag>"
        "<vTroco>1.50</vTroco></pag>";
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", v4));
    ASSERT_EQ(nfe.pag.Count(), 2);
    EXPECT_EQ(nfe.pag.vTroco, Currency::Parse("1.5"));
    EXPECT_EQ(nfe.pag.Items(0)->tPag, fpDinheiro);
    // The enum is cast to int because a payment without a card group holds 255, a value compared
    // here by number and not by name.
    EXPECT_EQ(static_cast<int>(nfe.pag.Items(0)->tBand), 255);  // no card
    EXPECT_EQ(nfe.pag.Items(1)->tBand, bcVisa);

    // Version 3.10 has no change to read, so the 7 set here must come through the next read.
    nfe.pag.vTroco = Currency(7);
    nfe.SetXMLString(Document("3.10", "<pag><tPag>01</tPag><vPag>1.00</vPag></pag>"
                                      "<pag><tPag>02</tPag><vPag>2.00</vPag></pag>"));
    ASSERT_EQ(nfe.pag.Count(), 2);
    EXPECT_EQ(nfe.pag.Items(1)->vPag, Currency(2));
    EXPECT_EQ(nfe.pag.vTroco, Currency(7));

    // At 2.00 payments are not read at all. The document's second payment is 5.00, so finding 2.00
    // there proves that the list is still the one from the 3.10 read.
    nfe.SetXMLString(Document("2.00", v4));
    EXPECT_EQ(nfe.pag.Count(), 2);
    EXPECT_EQ(nfe.pag.Items(1)->vPag, Currency(2));
}

// The ide around the reference has its own cUF 35 and mod 55. They are bait: a search for the
// reference's missing groups that spilled over into the ide would put 35 in RefNF.cUF, where 0 is
// expected.
TEST(NFeReader, ReferencedDocumentWithOnlyAnAccessKey) {
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", "<ide><cUF>35</cUF><mod>55</mod><NFref><refNFe>" + kKey +
                                          "</refNFe></NFref></ide>"));
    ASSERT_EQ(nfe.Ide.NFref.Count(), 1);
    const TNFrefCollectionItem& ref = *nfe.Ide.NFref.Items(0);
    EXPECT_EQ(ref.refNFe, kKey);
    EXPECT_EQ(ref.RefNF.cUF, 0);
    EXPECT_EQ(ref.RefNFP.CNPJCPF, "");
    bool ok = true;
    // The expected value comes from the same conversion applied to an empty code, so the test does
    // not depend on which enum value stands for an absent one.
    EXPECT_EQ(ref.RefECF.modelo, CodeToECFModRef(ok, ""));
}

// An NFe without a protocol leaves procNFe as it was, so a protocol already in the model is not
// lost when the bare invoice is read again. In the second document protNFe stands beside the NFe
// inside nfeProc.
TEST(NFeReader, ProtocolIsReadOnlyFromAProcessedInvoice) {
    TNFe nfe;
    nfe.procNFe.nProt = "previous";
    nfe.SetXMLString(Document("4.00", ""));
    EXPECT_EQ(nfe.procNFe.nProt, "previous");

    nfe.SetXMLString("<nfeProc versao=\"4.00\">" + Document("4.00", "") +
                     "<protNFe versao=\"4.00\"><infProt Id=\"ID1\"><tpAmb>2</tpAmb><chNFe>" + kKey +
                     "</chNFe><dhRecbto>2024-01-15T10:21:00-03:00</dhRecbto><nProt>135</nProt>"
                     "<cStat>100</cStat></infProt></protNFe></nfeProc>");
    EXPECT_EQ(nfe.procNFe.nProt, "135");
    EXPECT_EQ(nfe.procNFe.cStat, 100);
    EXPECT_EQ(nfe.procNFe.tpAmb, taHomologacao);
    EXPECT_EQ(nfe.procNFe.chNFe, kKey);
    // As with the issue date, the clock time is kept as written and the offset does not move it.
    EXPECT_DOUBLE_EQ(nfe.procNFe.dhRecbto, EncodeDateTime(2024, 1, 15, 10, 21, 0, 0));
}

// Each read must empty the lists before filling them. If items were appended instead, the second
// read would leave 8 lines rather than 4, and the field dumps of the two models would differ.
TEST(NFeReader, ReadingTwiceRebuildsTheLists) {
    const std::string xml = test::ReadFile(test::TestDataDir() / "nfe_model" / "rich_nfe.xml");
    TNFe once;
    once.SetXMLString(xml);
    TNFe twice;
    twice.SetXMLString(xml);
    twice.SetXMLString(xml);
    EXPECT_EQ(test::TNFeDump::Of(twice), test::TNFeDump::Of(once));
    EXPECT_EQ(twice.Det.Count(), 4);
}

// Reading is a merge at the level of groups: transp, cobr and infAdic are absent here, so what the
// program had set in them stays. The list of lines is the exception, being emptied even when the
// document has none.
TEST(NFeReader, GroupsTheDocumentLacksKeepTheirValues) {
    TNFe nfe;
    nfe.Transp.Vol.New()->esp = "CAIXA";
    nfe.Cobr.Fat.nFat = "F1";
    nfe.InfAdic.infCpl = "kept";
    nfe.SetXMLString(Document("4.00", "<ide><cUF>35</cUF></ide>"));
    EXPECT_EQ(nfe.Transp.Vol.Count(), 1);
    EXPECT_EQ(nfe.Cobr.Fat.nFat, "F1");
    EXPECT_EQ(nfe.InfAdic.infCpl, "kept");
}

// Only the field tags vary in case here; the groups emit, det and prod keep their usual spelling.
// The name also shows that a text is trimmed at both ends and has its entities decoded, so "
// Fulano &amp; Cia " becomes "Fulano & Cia".
TEST(NFeReader, FieldTagsMatchWithoutRegardToCase) {
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", "<emit><XNOME> Fulano &amp; Cia </XNOME><cnpj>12345678000195</cnpj></emit>" +
                                          Line(1, "<CPROD>A</CPROD><VPROD>1.50</VPROD>") + "<total/>"));
    EXPECT_EQ(nfe.Emit.xNome, "Fulano & Cia");
    EXPECT_EQ(nfe.Emit.CNPJCPF, "12345678000195");
    EXPECT_EQ(nfe.Det.Items(0)->Prod.cProd, "A");
    EXPECT_EQ(nfe.Det.Items(0)->Prod.vProd, Currency::Parse("1.5"));
}

TEST(NFeReader, GroupsAmongTheLinesAreFoundInTheWholeDocument) {
    // Groups outside the lines are searched in the whole document, also
    // when a document puts one of them between its lines.
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", Line(1, "<cProd>A</cProd>") +
                                          "<infAdic><infCpl>entre as linhas</infCpl></infAdic>" +
                                          Line(2, "<cProd>B</cProd>") + "<total><ICMSTot><vNF>2.00</vNF></ICMSTot></total>"));
    ASSERT_EQ(nfe.Det.Count(), 2);
    EXPECT_EQ(nfe.Det.Items(1)->Prod.cProd, "B");
    EXPECT_EQ(nfe.InfAdic.infCpl, "entre as linhas");
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency(2));
}

TEST(NFeReader, GroupsInsideALineAreFoundLikeAnyOther) {
    // The searches made outside the lines may skip the lines only when no
    // line holds what they look for: a group or field of theirs inside a
    // line is still found there, written in any of the forms a tag takes.
    struct Case {
        const char* name;
        std::string outside;  // after the totals
        std::string inLine;   // inside the second line
        // Brings each checked field to a text, so that one table can cover strings, list counts
        // and flags.
        std::function<std::string(const TNFe&)> read;
        std::string expected;
    };
    // The billing cases keep an empty cobr after the totals and put fat or dup in the line. In the
    // last case the reference is plain text within infAdProd, not an element, and its URI is still
    // picked up.
    const std::vector<Case> cases = {
        {"billing in a line", "<cobr></cobr>", "<fat><nFat>F1</nFat></fat>",
         [](const TNFe& n) { return n.Cobr.Fat.nFat; }, "F1"},
        {"instalment in a line", "<cobr></cobr>", "<dup><nDup>001</nDup></dup>",
         [](const TNFe& n) { return std::to_string(n.Cobr.Dup.Count()); }, "1"},
        {"authorised reader in a line", "", "<autXML><CNPJ>12345678000195</CNPJ></autXML>",
         [](const TNFe& n) { return n.autXML.Count() == 1 ? n.autXML.Items(0)->CNPJCPF : "none"; }, "12345678000195"},
        {"digest in a line", "", "<DigestValue>abc=</DigestValue>",
         [](const TNFe& n) { return n.signature.DigestValue; }, "abc="},
        {"digest with an attribute in a line", "", "<DigestValue a=\"1\">abc=</DigestValue>",
         [](const TNFe& n) { return n.signature.DigestValue; }, "abc="},
        {"signature in a line", "", "<Signature></Signature>",
         [](const TNFe& n) { return n.signature.LidaNoDocumento ? "read" : "absent"; }, "read"},
        {"signature reference in a line's text", "", "<infAdProd>Reference URI=\"#x\"</infAdProd>",
         [](const TNFe& n) { return n.signature.URI; }, "#x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNFe nfe;
        // The second line is written by hand because the inserted piece has to follow prod
        // directly, in a det without imposto.
        nfe.SetXMLString(Document("4.00", Line(1, "<cProd>A</cProd>") + "<det nItem=\"2\"><prod><cProd>B</cProd></prod>" +
                                              c.inLine + "</det><total><ICMSTot><vNF>2.00</vNF></ICMSTot></total>" + c.outside));
        ASSERT_EQ(nfe.Det.Count(), 2);
        EXPECT_EQ(nfe.Det.Items(1)->Prod.cProd, "B");
        EXPECT_EQ(c.read(nfe), c.expected);
        // Finding something inside a line must not disturb the rest: the line's product and the
        // totals after it are read as usual.
        EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency(2));
    }
}

// Whether the invoice holds its signature element is told by a start tag
// of that very name ("<Signature>", or followed by a blank), wherever it
// stands and whatever follows it; names that only begin like it do not
// count. Long field texts are decoded like short ones.
TEST(NFeReader, SignatureStartTagAndLongFieldTexts) {
    // Left open on purpose: each case that uses it adds its own value and the two closing tags.
    const std::string signature = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>";
    // 90 characters as written and 82 once read: the five characters of &amp; become one, and so
    // do the five of &#67;, which is a C. One reference lies in the middle and one at the very
    // end.
    const std::string longValue = std::string(40, 'A') + "&amp;" + std::string(40, 'B') + "&#67;";
    const std::string longRead = std::string(40, 'A') + "&" + std::string(40, 'B') + "C";
    struct Case {
        const char* name;
        std::string tail;  // after the totals, before the end of infNFe
        std::string after;  // after infNFe, before the end of NFe
        bool present;
        std::string value;  // SignatureValue read
    };
    // Presence and value are independent. SignatureValue is read even when no Signature element
    // surrounds it, as in the case of names that only begin like it, which expects "abc" together
    // with present set to false. Escaped as &lt;Signature&gt; the name is text and does not count.
    const std::vector<Case> cases = {
        {"after infNFe", "", signature + "abc</SignatureValue></Signature>", true, "abc"},
        {"followed by later tags", "", signature + "abc</SignatureValue></Signature><SignatureX/><Signatures>x</Signatures>",
         true, "abc"},
        {"a tab after the name", "", "<Signature\t><SignatureValue>abc</SignatureValue></Signature>", true, "abc"},
        {"a line break after the name", "", "<Signature\n><SignatureValue>abc</SignatureValue></Signature>", true,
         "abc"},
        {"names that only begin like it", "<Signatures></Signatures>", "<SignatureValue>abc</SignatureValue><SignatureX/>",
         false, "abc"},
        {"inside the invoice's groups", "<infAdic><Signature></Signature></infAdic>", "", true, ""},
        {"written as text", "<infAdic><infCpl>&lt;Signature&gt;</infCpl></infAdic>", "", false, ""},
        {"long value with references", "", signature + longValue + "</SignatureValue></Signature>", true, longRead},
        {"long value without references", "", signature + std::string(300, 'Z') + "</SignatureValue></Signature>",
         true, std::string(300, 'Z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNFe nfe;
        // Built without Document because the signature goes after the end of infNFe but still
        // inside NFe.
        nfe.SetXMLString("<NFe><infNFe versao=\"4.00\" Id=\"NFe" + kKey + "\">" + Line(1, "<cProd>A</cProd>") +
                         "<total><ICMSTot><vNF>2.00</vNF></ICMSTot></total>" + c.tail + "</infNFe>" + c.after +
                         "</NFe>");
        EXPECT_EQ(nfe.signature.LidaNoDocumento, c.present);
        EXPECT_EQ(nfe.signature.SignatureValue, c.value);
    }
}

// Random field texts and signature tags: the NF-e reader's field text (read
// through its tag index) is the XML reader's general reading of the same
// field, and it finds the signature group exactly when a forward search of
// the document finds a start tag of that name, at any length of text around
// the short and long paths.
TEST(NFeReader, FieldTextsAndSignaturePresenceReadAsTheGeneralReadings) {
    // Up to 24 of these are joined. The longest is the 17-character CDATA section, so a field runs
    // from empty to 408 characters before decoding.
    const std::vector<std::string> textPieces = {"A", "bc", " ", "&amp;", "&#67;", "&#x44;", "&lt;x&gt;",
                                                 "<![CDATA[x&y<z]]>", "\xC3\xA9", "0123456789"};
    // Some pieces are unfinished or unmatched tags, so many of the documents are not well formed.
    // That is why they go to TNFeR directly and not through SetXMLString.
    const std::vector<std::string> tagPieces = {
        "<Signature>", "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">", "<Signature\t>", "<Signature\n>",
        "<Signatures>", "<SignatureX/>", "<SignatureValue>v</SignatureValue>", "</Signature>", "<Signature", "x",
        "<Signature/>", "<ds:Signature>"};
    // The fixed seed makes the run repeatable with the same standard library.
    std::mt19937 random(4096);
    const auto pick = [&random](const std::vector<std::string>& pieces, int most) {
        std::string text;
        // The count may be 0, which yields an empty text: an empty infCpl and a document without
        // any tag piece are among the inputs.
        for (int n = std::uniform_int_distribution<int>(0, most)(random); n > 0; --n)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        return text;
    };
    for (int round = 0; round < 600; ++round) {
        const std::string field = pick(textPieces, 24);
        // Only one round in five puts tag pieces inside infAdic, next to the field; the other
        // rounds have them just after infNFe.
        const std::string inside = round % 5 == 0 ? pick(tagPieces, 2) : "";
        const std::string after = pick(tagPieces, 4);
        const std::string document = "<NFe><infNFe versao=\"4.00\" Id=\"NFe" + kKey + "\">" +
                                     Line(1, "<cProd>A</cProd>") + "<total><ICMSTot><vNF>2.00</vNF></ICMSTot></total>" +
                                     "<infAdic><infCpl>" + field + "</infCpl>" + inside + "</infAdic></infNFe>" +
                                     after + "</NFe>";
        // The whole document is traced, since a failing round can then be replayed from the test
        // output alone.
        SCOPED_TRACE(document);
        TNFe nfe;
        TNFeR reader(&nfe);
        reader.Leitor().SetArquivo(document);
        reader.LerXml();

        TLeitor general;
        general.SetArquivo(document);
        // This call has to come before rCampo: it selects the group in which rCampo then looks for
        // the field.
        ASSERT_NE(general.rExtrai(1, "infAdic"), "");
        EXPECT_EQ(nfe.InfAdic.infCpl, general.rCampo(tcStr, "infCpl").AsString());
        bool present = false;
        // The search the reader is measured against. "<Signature" has 10 characters, so at + 10 is
        // the one that follows the name: '>' or a blank means a real start tag, while the X of
        // "<SignatureX/>" or the slash of "<Signature/>" does not. A "<ds:Signature>" is not
        // matched by the search at all. At the end of the text the next character is taken as
        // '\0', which does not count either.
        for (std::size_t at = document.find("<Signature"); at != std::string::npos && !present;
             at = document.find("<Signature", at + 1)) {
            const char next = at + 10 < document.size() ? document[at + 10] : '\0';
            present = next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
        }
        EXPECT_EQ(nfe.signature.LidaNoDocumento, present);
    }
}

// The form of the lines is checked wherever a det tag stands: before the
// lines, among them and after the totals; tags that only begin like a line
// or the totals change nothing, and a tag named from the totals inside a
// line ends the lines there, as the first "<total" does.
TEST(NFeReader, LineTagsAreCheckedBeforeAmongAndAfterTheLines) {
    const std::string totals = "<total><ICMSTot><vNF>2.00</vNF></ICMSTot></total>";
    const std::string lines = Line(1, "<cProd>A</cProd>") + Line(2, "<cProd>B</cProd>");
    struct Case {
        const char* name;
        std::string body;
        std::string message;  // "" : read, with these products
        std::string products;
    };
    const std::vector<Case> cases = {
        {"closing tag before the lines", "<ide></det></ide>" + lines + totals,
         "Item 0 da NF-e: fechamento </det> fora do lugar ou malformado", ""},
        {"line without nItem after the totals", lines + totals + "<det><prod/></det>",
         "Item 3 da NF-e: elemento <det> sem o atributo nItem", ""},
        {"closing tag after the totals", lines + totals + "<cobr></det></cobr>",
         "Item 2 da NF-e: fechamento </det> fora do lugar ou malformado", ""},
        {"empty line among the lines", Line(1, "<cProd>A</cProd>") + "<det nItem=\"2\"/>" + totals,
         "Item 2 da NF-e: elemento <det> vazio", ""},
        {"line start ended by a tab", Line(1, "<cProd>A</cProd>") + "<det\tnItem=\"2\"></det>" + totals,
         "Item 2 da NF-e: elemento <det> sem o atributo nItem", ""},
        {"line start ended by another control character",
         Line(1, "<cProd>A</cProd>") + "<det\x01nItem=\"2\"></det>" + totals,
         "Item 2 da NF-e: elemento <det> sem o atributo nItem", ""},
        {"closing tag with a slash", Line(1, "<cProd>A</cProd></det/>") + totals,
         "Item 1 da NF-e: fechamento </det> fora do lugar ou malformado", ""},
        {"names that begin like a line", Line(1, "<cProd>A</cProd><detX>1</detX><DET>2</DET>") + Line(2, "<cProd>B</cProd>") + totals,
         "", "A B"},
        {"names that begin like the totals after them", lines + "<totalX/>" + totals, "", "A B"},
        {"a tag named from the totals inside a line", Line(1, "<cProd>A</cProd><totalizador>1</totalizador>") +
             Line(2, "<cProd>B</cProd>") + totals, "", ""},
        {"no totals", lines, "", "A B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader alone: most of these texts are not well formed.
        TNFe nfe;
        TNFeR reader(&nfe);
        reader.Leitor().SetArquivo(Document("4.00", c.body));
        std::string message;
        try {
            reader.LerXml();
        } catch (const Exception& e) {
            message = e.Message();
        }
        if (!c.message.empty()) {
            // Only the beginning is compared, because the message may go on after the part given
            // in the table.
            EXPECT_TRUE(message.starts_with(c.message)) << message;
            continue;
        }
        EXPECT_EQ(message, "");
        std::string products;
        // Joins the products with single blanks, so that "A B" checks number, order and content of
        // the lines at once.
        for (int k = 0; k < nfe.Det.Count(); ++k) products += (k > 0 ? " " : "") + nfe.Det.Items(k)->Prod.cProd;
        EXPECT_EQ(products, c.products);
    }
}

// A comma is accepted as decimal separator with points between thousands, so "1.234,56" reads as
// 1234.56. A text that is no number reads as 0. Values are kept with four decimals: 0.00005 lies
// halfway and is rounded up to 0.0001.
TEST(NFeReader, DecimalsInOtherWritingsAreReadLeniently) {
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", "<total><ICMSTot><vBC>1.234,56</vBC><vICMS>1,5</vICMS><vST>abc</vST>"
                                      "<vProd>0.00005</vProd><vNF>-2.5</vNF></ICMSTot></total>"));
    EXPECT_EQ(nfe.Total.ICMSTot.vBC, Currency::Parse("1234.56"));
    EXPECT_EQ(nfe.Total.ICMSTot.vICMS, Currency::Parse("1.5"));
    EXPECT_EQ(nfe.Total.ICMSTot.vST, Currency(0));
    EXPECT_EQ(nfe.Total.ICMSTot.vProd, Currency::Parse("0.0001"));
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency::Parse("-2.5"));
}

// The bytes C7 and C3 are Ç and Ã in code page 1252 but do not form valid UTF-8 here, as neither
// is followed by a continuation byte. The reader recognises this and gives the model UTF-8 text.
TEST(NFeReader, AnsiTextInCodePage1252IsConverted) {
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", "<emit><xNome>A\xC7\xC3O</xNome></emit>"));
    EXPECT_EQ(nfe.Emit.xNome, "AÇÃO");
}

// ---- Invoice lines -------------------------------------------------------------

TEST(NFeReader, LinesSeparatedByLineBreaksAreReadInOrder) {
    // The line breaks stand between the det elements, and one more precedes the first. They must
    // neither count as lines nor stop the search for the next one.
    std::string lines;
    for (int n = 1; n <= 3; ++n) lines += Line(n, "<cProd>P" + std::to_string(n) + "</cProd>") + "\r\n";
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", "\r\n" + lines + "<total><ICMSTot><vNF>9.00</vNF></ICMSTot></total>"));
    ASSERT_EQ(nfe.Det.Count(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(nfe.Det.Items(k)->Prod.nItem, k + 1);
        EXPECT_EQ(nfe.Det.Items(k)->Prod.cProd, "P" + std::to_string(k + 1));
    }
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency(9));
}

TEST(NFeReader, DocumentWithoutLinesStillReadsTheRest) {
    TNFe nfe;
    // A line left from earlier use. It must be gone after the read: lines are always those of the
    // document, even if there are none.
    nfe.Det.New();
    nfe.SetXMLString(Document("4.00", "<total><ICMSTot><vNF>1.00</vNF></ICMSTot></total>"));
    EXPECT_EQ(nfe.Det.Count(), 0);
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency(1));
}

TEST(NFeReader, AttributeQuotesMayDiffer) {
    // Apostrophes throughout, and each mix of quote characters between the
    // version and the line numbers.
    const struct {
        const char* versao;
        const char* nItem;
    } cases[] = {{"'", "'"}, {"\"", "'"}, {"'", "\""}, {"\"", "\""}};
    for (const auto& c : cases) {
        // The version's quote character serves for the Id too; only nItem uses the other one. A
        // reader that settled on one character from the start of the document would lose the lines
        // in the two mixed cases.
        const std::string q = c.versao;
        const std::string n = c.nItem;
        const std::string xml = "<NFe><infNFe versao=" + q + "4.00" + q + " Id=" + q + "NFe" + kKey + q + ">" +
                                "<det nItem=" + n + "1" + n + "><prod><cProd>A</cProd></prod></det>" +
                                "<det nItem=" + n + "2" + n + "><prod><cProd>B</cProd></prod></det>" +
                                "<det nItem=" + n + "3" + n + "><prod><cProd>C</cProd></prod></det>" +
                                "<total></total></infNFe></NFe>";
        TNFe nfe;
        ASSERT_NO_THROW(nfe.SetXMLString(xml)) << c.versao << c.nItem;
        EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 4.0);
        ASSERT_EQ(nfe.Det.Count(), 3) << c.versao << c.nItem;
        EXPECT_EQ(nfe.Det.Items(0)->Prod.nItem, 1);
        EXPECT_EQ(nfe.Det.Items(2)->Prod.nItem, 3);
        EXPECT_EQ(nfe.Det.Items(2)->Prod.cProd, "C");
    }
}

// A line without indTot reads like one with 0: it is not added to the invoice total.
TEST(NFeReader, LineTotalIndicator) {
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", Line(1, "<indTot>1</indTot>") + Line(2, "<indTot>0</indTot>") +
                                          Line(3, "<cProd>x</cProd>") + "<total/>"));
    ASSERT_EQ(nfe.Det.Count(), 3);
    EXPECT_EQ(nfe.Det.Items(0)->Prod.IndTot, itSomaTotalNFe);
    EXPECT_EQ(nfe.Det.Items(1)->Prod.IndTot, itNaoSomaTotalNFe);
    EXPECT_EQ(nfe.Det.Items(2)->Prod.IndTot, itNaoSomaTotalNFe);
}

// The CST code alone does not decide the situation; the group around it does. Code 10 gives
// cstPart10 inside ICMSPart but cst10 inside ICMS10, and 60 gives cstRep60 inside ICMSST but cst60
// inside ICMS60. A group that carries a CSOSN instead leaves CST at cstVazio.
TEST(NFeReader, IcmsVariantRefinesTheSituation) {
    const struct {
        const char* icms;
        TvogCSTIcms cst;
    } cases[] = {
        {"<ICMSPart><CST>10</CST></ICMSPart>", cstPart10},
        {"<ICMSPart><CST>90</CST></ICMSPart>", cstPart90},
        {"<ICMSST><CST>60</CST></ICMSST>", cstRep60},
        {"<ICMSST><CST>41</CST></ICMSST>", cstRep41},
        {"<ICMS60><CST>60</CST></ICMS60>", cst60},
        {"<ICMS10><CST>10</CST></ICMS10>", cst10},
        {"<ICMSSN202><CSOSN>202</CSOSN></ICMSSN202>", cstVazio},
    };
    for (const auto& c : cases) {
        TNFe nfe;
        nfe.SetXMLString(Document("4.00", Line(1, "", std::string("<ICMS>") + c.icms + "</ICMS>") + "<total/>"));
        ASSERT_EQ(nfe.Det.Count(), 1);
        EXPECT_EQ(nfe.Det.Items(0)->Imposto.ICMS.CST, c.cst) << c.icms;
    }
}

// With neither IPITrib nor IPINT the CST comes from tpNF: 1 gives ipi03 and 0 gives ipi53. A
// subgroup's own CST takes precedence, so tpNF 1 with CST 53 stays ipi53. The ide must therefore
// be read before the lines.
TEST(NFeReader, IpiSituationWithoutSubGroupFollowsTheDirection) {
    const struct {
        const char* tpNF;
        const char* ipi;
        TvogCstIpi cst;
    } cases[] = {
        {"1", "<cEnq>999</cEnq>", ipi03},
        {"0", "<cEnq>999</cEnq>", ipi53},
        {"1", "<cEnq>999</cEnq><IPINT><CST>53</CST></IPINT>", ipi53},
        {"0", "<IPITrib><CST>50</CST><vIPI>1.00</vIPI></IPITrib>", ipi50},
    };
    for (const auto& c : cases) {
        TNFe nfe;
        nfe.SetXMLString(Document("4.00", std::string("<ide><tpNF>") + c.tpNF + "</tpNF></ide>" +
                                              Line(1, "", std::string("<IPI>") + c.ipi + "</IPI>") + "<total/>"));
        EXPECT_EQ(nfe.Det.Items(0)->Imposto.IPI.CST, c.cst) << c.tpNF << c.ipi;
    }
}

TEST(NFeReader, LineDetailsOfTheFullFixture) {
    TNFe nfe;
    nfe.SetXMLString(test::ReadFile(test::TestDataDir() / "nfe_model" / "rich_nfe.xml"));
    ASSERT_EQ(nfe.Det.Count(), 4);
    const TDetCollectionItem& first = *nfe.Det.Items(0);
    EXPECT_EQ(first.Prod.rastro.Count(), 2);
    EXPECT_EQ(first.Prod.med.Count(), 1);
    // The count is asserted, not merely expected, since the next checks reach into the second
    // entry. There nRE and chNFe must be empty while nDraw has its value.
    ASSERT_EQ(first.Prod.detExport.Count(), 2);
    EXPECT_EQ(first.Prod.detExport.Items(1)->nDraw, "20240000003");
    EXPECT_EQ(first.Prod.detExport.Items(1)->nRE, "");
    EXPECT_EQ(first.Prod.detExport.Items(1)->chNFe, "");
    EXPECT_EQ(first.obsCont.xCampo, "Lote");
    EXPECT_EQ(first.obsCont.xTexto, "123");
    EXPECT_EQ(first.Imposto.ICMS.CST, cstPart10);
    EXPECT_EQ(nfe.Det.Items(1)->Imposto.ICMS.CST, cstRep60);
    EXPECT_EQ(nfe.Det.Items(1)->Prod.veicProd.CombDescricao(), "16 - ALCOOL/GASOLINA");
    const TComb& comb = nfe.Det.Items(2)->Prod.comb;
    EXPECT_EQ(comb.pMixGN, Currency::Parse("0.5"));
    EXPECT_EQ(comb.UFcons, "SP");
    EXPECT_EQ(comb.ICMSCons.UFcons, "SP");
    // The QR code text must arrive without its CDATA wrapper, otherwise the marker would end up in
    // the address.
    EXPECT_EQ(nfe.infNFeSupl.qrCode.find("CDATA"), std::string::npos);
    // Seven decimals are expected back exactly, more than the four a money field keeps.
    EXPECT_EQ(nfe.cana.qTotMes, 1234.5678901);
}

// ---- Malformed values are read as empty values ---------------------------------

TEST(NFeReader, MalformedValuesDoNotStopTheRead) {
    // Each bad value sits beside good ones: month 13 in dhEmi, a text in dFab, nItem "x", an empty
    // cMunFG and month 31 in dVenc. The good fields after them show that the read carried on to
    // the last group.
    const std::string body =
        "<ide><cUF>35</cUF><dhEmi>2024-13-45T99:00:00-03:00</dhEmi><natOp>Venda</natOp></ide>" +
        Line(1, "<cProd>A</cProd><rastro><nLote>L</nLote><dFab>not a date</dFab><dVal>2025-01-31</dVal></rastro>") +
        "<det nItem=\"x\"><prod><cProd>B</cProd></prod></det>" + Line(3, "<cProd>C</cProd>") +
        "<total><ICMSTot><vNF>3.00</vNF></ICMSTot></total>"
        "<transp><modFrete>9</modFrete><retTransp><vServ>5.00</vServ><cMunFG></cMunFG></retTransp>"
        "<vol><qVol>2</qVol></vol></transp>"
        "<cobr><dup><nDup>001</nDup><dVenc>31/31/2024</dVenc><vDup>3.00</vDup></dup></cobr>"
        "<infAdic><infCpl>fim</infCpl></infAdic>";
    TNFe nfe;
    // Starting values other than 0 prove that a bad or empty field is really set to 0, not just
    // skipped.
    nfe.Ide.dEmi = 123;
    nfe.Transp.retTransp.cMunFG = 77;
    ASSERT_NO_THROW(nfe.SetXMLString(Document("4.00", body)));

    EXPECT_DOUBLE_EQ(nfe.Ide.dEmi, 0);
    EXPECT_EQ(nfe.Ide.natOp, "Venda");
    ASSERT_EQ(nfe.Det.Count(), 3);
    const TRastroCollectionItem& rastro = *nfe.Det.Items(0)->Prod.rastro.Items(0);
    EXPECT_DOUBLE_EQ(rastro.dFab, 0);
    EXPECT_DOUBLE_EQ(rastro.dVal, EncodeDate(2025, 1, 31));
    // The line with the unreadable number is kept and gets 0; it is neither dropped nor numbered
    // by its position.
    EXPECT_EQ(nfe.Det.Items(1)->Prod.nItem, 0);
    EXPECT_EQ(nfe.Det.Items(1)->Prod.cProd, "B");
    EXPECT_EQ(nfe.Det.Items(2)->Prod.cProd, "C");
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency(3));
    EXPECT_EQ(nfe.Transp.retTransp.cMunFG, 0);
    EXPECT_EQ(nfe.Transp.retTransp.vServ, Currency(5));
    ASSERT_EQ(nfe.Transp.Vol.Count(), 1);
    ASSERT_EQ(nfe.Cobr.Dup.Count(), 1);
    EXPECT_DOUBLE_EQ(nfe.Cobr.Dup.Items(0)->dVenc, 0);
    EXPECT_EQ(nfe.Cobr.Dup.Items(0)->vDup, Currency(3));
    EXPECT_EQ(nfe.InfAdic.infCpl, "fim");
}

// Twenty digits before the point exceed what the money type can hold. The result is 0, not the
// largest possible value and not an error, and the next field is read normally.
TEST(NFeReader, NumbersOutOfTheFixedPointRangeReadAsZero) {
    TNFe nfe;
    nfe.SetXMLString(Document("4.00", "<total><ICMSTot><vBC>99999999999999999999.00</vBC><vNF>2.50</vNF></ICMSTot></total>"));
    EXPECT_EQ(nfe.Total.ICMSTot.vBC, Currency(0));
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency::Parse("2.5"));
}

TEST(NFeReader, ALineWithoutProductTakesNothingFromThePreviousLine) {
    // The first line ends with its product group; the second has none.
    TNFe nfe;
    nfe.SetXMLString(Document("4.00",
                              "<det nItem=\"1\"><prod><cProd>A</cProd><rastro><nLote>L1</nLote></rastro>"
                              "<NVE>AA0001</NVE></prod></det>"
                              "<det nItem=\"2\"><imposto><vTotTrib>1.00</vTotTrib></imposto></det><total/>"));
    ASSERT_EQ(nfe.Det.Count(), 2);
    const TProd& second = nfe.Det.Items(1)->Prod;
    EXPECT_EQ(second.cProd, "");
    EXPECT_EQ(second.rastro.Count(), 0);
    EXPECT_EQ(second.NVE.Count(), 0);
    EXPECT_EQ(nfe.Det.Items(1)->Imposto.vTotTrib, Currency(1));
}

}  // namespace
}  // namespace vrel
