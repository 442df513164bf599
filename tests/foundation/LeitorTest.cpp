// The XML reader: group extraction into levels, typed field reads,
// attributes, the group stack, file loading, and a real NF-e sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/vogLeitor.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

// The item number counts closing tags: item 2 is the text after the first "</det>", up to the next
// one. After two closing tags only "</infNFe>" is left, so item 3 gives an empty text. That is
// what loops over repeated groups rely on to stop.
TEST(LeitorExtract, RepeatedGroupsByItem) {
    TLeitor r;
    r.SetArquivo("<infNFe><det nItem=\"1\"><x>a</x></det>\r\n<det nItem=\"2\"><x>b</x></det></infNFe>");
    EXPECT_EQ(r.rExtrai(1, "det", "", 2), "<det nItem=\"2\"><x>b</x></det>");
    // An extraction gives its result in three places at once: the return value, Grupo and the
    // level. The field reads that follow work on Grupo, so they need no group argument.
    EXPECT_EQ(r.Grupo, r.Nivel(1));
    EXPECT_EQ(r.rCampo(tcStr, "x").AsString(), "b");
    EXPECT_EQ(r.rExtrai(1, "det", "", 3), "");
    EXPECT_EQ(r.Grupo, "");
    EXPECT_EQ(r.Nivel(1), "<det nItem=\"2\"><x>b</x></det>");  // a failed extraction keeps the level
    // A start tag named whole, attribute included, with the bare name as end tag.
    EXPECT_EQ(r.rExtrai(1, "det nItem=\"1\"", "det"), "<det nItem=\"1\"><x>a</x></det>");
    // Both names are trimmed first. An end tag that is blank after trimming counts as not given,
    // and the start name closes the group.
    EXPECT_EQ(r.rExtrai(1, " det ", " "), "<det nItem=\"1\"><x>a</x></det>");
}

// The search is on text, not on a parsed tree. These cases fix what it gives where a real XML
// parser would answer differently, because callers see exactly these results.
TEST(LeitorExtract, LiteralMatchingRules) {
    struct Case {
        const char* name;
        std::string text, tag;
        std::string group;
    };
    // The group ends at closing tag position + name length + 2. For "<a:b>x</a:b>" the form "</a:"
    // is found at 7, so 7 + 1 + 2 = 10 characters remain and the last "b>" is lost. Without a
    // closing tag the position is 0, and 0 + 1 + 2 = 3 characters leave just "<a>". The closing
    // tag is looked for before the start tag, so in "</a><a>x</a>" the text is cut before the
    // start tag is reached and nothing is found.
    const std::vector<Case> cases = {
        {"nested names are not balanced", "<a><a>x</a></a>", "a", "<a><a>x</a>"},
        {"start tag with attributes", "<r><a k=\"1\">x</a></r>", "a", "<a k=\"1\">x</a>"},
        {"colon after the name", "<a:b>x</a:b>", "a", "<a:b>x</a:"},
        {"prefixed element not found by bare name", "<ns:a>x</ns:a>", "a", ""},
        {"prefixed element found by prefixed name", "<ns:a>x</ns:a>", "ns:a", "<ns:a>x</ns:a>"},
        {"self-closing element not found", "<r><a/></r>", "a", ""},
        {"case-sensitive", "<A>x</A>", "a", ""},
        {"longer name not taken", "<ab>x</ab><a>y</a>", "a", "<a>y</a>"},
        {"trailing blanks removed", "<a>x</a>  \r\n", "a", "<a>x</a>"},
        {"no closing tag", "<a>xyz", "a", "<a>"},
        {"no closing tag, wide characters", "<a>éé", "a", "<a>"},
        {"closing tag before start tag", "</a><a>x</a>", "a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case, since a failed extraction keeps the level of the one before.
        TLeitor r;
        r.SetArquivo(c.text);
        EXPECT_EQ(r.rExtrai(1, c.tag), c.group);
    }
}

// A reader made with a namespace finds that namespace's elements by their
// local names under any prefix, and nothing of another namespace in their
// place: the escaped markup in a text and an element of the same name in a
// foreign namespace do not count.
TEST(LeitorExtract, ElementsOfItsNamespaceUnderAnyPrefix) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    // The text holds four candidates for cStat: 999 as escaped markup inside verAplic, 998 under a
    // foreign namespace, 997 inside a comment, and 107 as the real element. The decoys come before
    // the real one, so a reader that took the first textual match would give one of them.
    const std::string texto = "<?xml version=\"1.0\"?><n:ret xmlns:n=\"" + ns +
                              "\" versao=\"4.00\"><n:verAplic>SP&lt;n:cStat&gt;999&lt;/n:cStat&gt;</n:verAplic>"
                              "<x:cStat xmlns:x=\"urn:outro\">998</x:cStat><!-- <n:cStat>997</n:cStat> -->"
                              "<n:cStat>107</n:cStat></n:ret>";
    TLeitor r{ns};
    r.SetArquivo(texto);
    ASSERT_FALSE(r.rExtrai(1, "ret").empty());
    EXPECT_EQ(r.rAtributo("versao", "ret"), "4.00");
    // Decoding happens when the field is read and leaves the group alone. The markup that appears
    // in this result therefore cannot be taken for an element by the cStat read that follows.
    EXPECT_EQ(r.rCampo(tcStr, "verAplic").AsString(), "SP<n:cStat>999</n:cStat>");
    EXPECT_EQ(r.rCampo(tcInt, "cStat").AsInteger(), 107);
    // A reader without a namespace compares names as written.
    TLeitor literal;
    literal.SetArquivo(texto);
    // The document has only "<n:ret ", which matches none of the forms "<ret>", "<ret " and
    // "<ret:".
    EXPECT_TRUE(literal.rExtrai(1, "ret").empty());
}

// Level n is searched in the text held by level n-1, with level 0 being the document. Filling one
// level leaves the others as they are, so callers must extract from the outside in.
TEST(LeitorExtract, LevelsAreIndependent) {
    TLeitor r;
    r.SetArquivo("<infNFe><ide><cNF>1</cNF></ide><emit><xNome>E</xNome><ender><xMun>M</xMun></ender></emit></infNFe>");
    ASSERT_NE(r.rExtrai(1, "infNFe"), "");
    EXPECT_EQ(r.rExtrai(2, "emit"), "<emit><xNome>E</xNome><ender><xMun>M</xMun></ender></emit>");
    EXPECT_EQ(r.rExtrai(3, "ender"), "<ender><xMun>M</xMun></ender>");
    EXPECT_EQ(r.rCampo(tcStr, "xMun").AsString(), "M");
    // Level 2 searches level 1, which still holds infNFe.
    EXPECT_EQ(r.rExtrai(2, "ide"), "<ide><cNF>1</cNF></ide>");
    // Level 3 still holds the ender of emit although level 2 is now ide. A deeper level is not
    // emptied when the one above it changes, so it can hold text of a group that is no longer
    // current.
    EXPECT_EQ(r.Nivel(3), "<ender><xMun>M</xMun></ender>");
    // Level 1 is searched in the document, not in what level 1 held.
    const std::string emit = r.rExtrai(1, "emit");
    EXPECT_EQ(emit, r.Nivel(1));
    EXPECT_EQ(r.Nivel(0), r.Arquivo());
    // A group absent from the level below is not found, even though the document has it.
    EXPECT_EQ(r.rExtrai(2, "ide"), "");
    EXPECT_EQ(r.Nivel(2), "<ide><cNF>1</cNF></ide>");

    // Extraction takes levels 1 to 10, as level 0 is the document and has nothing below it to
    // search. Reading a level also allows 0.
    EXPECT_THROW(r.rExtrai(0, "emit"), EListError);
    EXPECT_THROW(r.rExtrai(11, "emit"), EListError);
    EXPECT_THROW(r.Nivel(11), EListError);
    // Level 10 searches level 9, which was not filled here. An empty level to search gives an
    // empty result, not an error.
    EXPECT_NO_THROW(r.rExtrai(10, "emit"));
}

// Walking items in order invites keeping the position of the last one found. This test changes the
// item, the tag, the level above and the document in turn, so a position kept past any of those
// changes would give a wrong group.
TEST(LeitorExtract, WalkingItemsForwardBackAndAfterChanges) {
    std::string doc = "<infNFe>";
    for (int i = 1; i <= 300; ++i)
        doc += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>P" + std::to_string(i) + "</cProd></prod></det>";
    doc += "<total/></infNFe>";
    TLeitor r;
    r.SetArquivo(doc);
    ASSERT_NE(r.rExtrai(1, "infNFe"), "");
    int found = 0;
    // The walk ends at item 301: after 300 closing tags only the total element is left, and the
    // result is empty.
    for (int item = 1; !r.rExtrai(2, "det", "", item).empty(); ++item) {
        ASSERT_EQ(r.rCampo(tcStr, "cProd").AsString(), "P" + std::to_string(item));
        // An extraction into level 3 in the middle of the walk replaces Grupo, but must not
        // disturb the walk over level 2's items.
        ASSERT_NE(r.rExtrai(3, "prod"), "");
        ++found;
    }
    EXPECT_EQ(found, 300);
    // Going back, skipping ahead and another end tag all give the right group.
    r.rExtrai(2, "det", "", 7);
    EXPECT_EQ(r.rCampo(tcStr, "cProd").AsString(), "P7");
    r.rExtrai(2, "det", "", 250);
    EXPECT_EQ(r.rCampo(tcStr, "cProd").AsString(), "P250");
    // The third "</prod>" belongs to the third det, so a count made for "det" cannot be carried
    // over to "prod".
    r.rExtrai(2, "prod", "", 3);
    EXPECT_EQ(r.rCampo(tcStr, "cProd").AsString(), "P3");
    // A new level 1 (or a new document) is walked from its start.
    r.rExtrai(1, "det", "", 10);
    EXPECT_EQ(r.rExtrai(2, "cProd", "", 1), "<cProd>P10</cProd>");
    r.SetArquivo("<det><cProd>N1</cProd></det><det><cProd>N2</cProd></det>");
    r.rExtrai(1, "det", "", 2);
    EXPECT_EQ(r.rCampo(tcStr, "cProd").AsString(), "N2");
    // This document has the same length and layout as the one before. A position kept from the old
    // one would still fit, and only the letter in the value shows which document was read.
    r.SetArquivo("<det><cProd>Z1</cProd></det><det><cProd>Z2</cProd></det>");
    r.rExtrai(1, "det", "", 2);
    EXPECT_EQ(r.rCampo(tcStr, "cProd").AsString(), "Z2");
}

// One typed read. The expected value is built from the literal in the table, so the literal's type
// is part of the check: 0 and 0.0L are different expectations.
struct FieldCase {
    const char* name;
    std::string group;
    TvogTipoCampo tipo;
    std::string tag;
    TFieldValue expected;
};

// Compares the kind first and then the value through the getter of the expected kind. Without the
// kind check, an integer 0 returned for an empty date could pass for a date of value 0. Floats and
// dates are compared as doubles with the small tolerance of EXPECT_DOUBLE_EQ.
void ExpectSame(const TFieldValue& actual, const TFieldValue& expected) {
    EXPECT_EQ(actual.Kind(), expected.Kind());
    switch (expected.Kind()) {
        case fvkString:
            EXPECT_EQ(actual.AsString(), expected.AsString());
            break;
        case fvkFloat:
        case fvkDateTime:
            EXPECT_DOUBLE_EQ(actual.AsFloat(), expected.AsFloat());
            break;
        default:
            EXPECT_EQ(actual.AsInt64(), expected.AsInt64());
            break;
    }
}

TEST(LeitorField, TypedReads) {
    // Milliseconds are fixed at 0, since none of the forms below carries them.
    const auto dt = [](int y, int mo, int d, int h, int mi, int s) {
        return TFieldValue::FromDateTime(EncodeDateTime(y, mo, d, h, mi, s, 0));
    };
    // The kind decides what a separator means: "1.234" read as an integer gives 1234, while
    // "1.234,56" read as a decimal gives 1234.56. An integer outside 32 bits, such as 99999999999,
    // gives 0 instead of an error. A zone offset is dropped, not applied: 14:30:00-03:00 stays
    // 14:30. References are decoded in one pass, so "&amp;lt;" ends as "&lt;" and not as "<".
    const std::vector<FieldCase> cases = {
        {"text, tag case and blanks", "<XNOME>  A &amp; B  </XNOME>", tcStr, "xNome", "A & B"},
        {"decoded once", "<x>&amp;lt;b&amp;gt; &lt;c&gt; &quot;&#39;</x>", tcStr, "x", "&lt;b&gt; <c> \"'"},
        {"hex references", "<x>&#x41;&amp;#x42;caf&#xE9;</x>", tcStr, "x", "A&#x42;café"},
        {"decimal references", "<x>Bonifica&#231;&#227;o &amp;#233;</x>", tcStr, "x", "Bonificação &#233;"},
        {"cdata beside escaped text", "<x><![CDATA[A]]> &amp; B</x>", tcStr, "x", "A & B"},
        {"cdata unwrapped", "<qrCode><![CDATA[http://a?b=1&c=2]]></qrCode>", tcStr, "qrCode", "http://a?b=1&c=2"},
        {"cdata kept by esp", "<qrCode><![CDATA[x&y]]></qrCode>", tcEsp, "qrCode", "<![CDATA[x&y]]>"},
        {"esp not decoded", "<x> a&amp;b </x>", tcEsp, "x", "a&amp;b"},
        {"absent text", "<y>1</y>", tcStr, "x", ""},
        {"self-closing", "<x/>", tcStr, "x", ""},
        {"start tag with attributes", "<x a=\"1\">v</x>", tcStr, "x", "v"},
        {"no closing tag", "<x>v", tcStr, "x", ""},
        {"int", "<cMun>3550308</cMun>", tcInt, "cMun", 3550308},
        {"int keeps its sign", "<v>-12</v>", tcInt, "v", -12},
        {"int empty", "<cMun></cMun>", tcInt, "cMun", 0},
        {"int absent", "<a/>", tcInt, "cMun", 0},
        {"int digits only", "<v>1.234</v>", tcInt, "v", 1234},
        {"int no digits", "<v>abc</v>", tcInt, "v", 0},
        {"int too large", "<v>99999999999</v>", tcInt, "v", 0},
        {"int lowest", "<v>-2147483648</v>", tcInt, "v", std::int32_t{-2147483647 - 1}},
        {"int64 negative", "<v>-99999999999</v>", tcInt64, "v", std::int64_t{-99999999999}},
        {"decimal point", "<vProd>10.5</vProd>", tcDe2, "vProd", 10.5L},
        {"decimal brazilian", "<vProd>1.234,56</vProd>", tcDe2, "vProd", 1234.56L},
        {"decimal negative comma", "<v>-3,5</v>", tcDe4, "v", -3.5L},
        {"decimal no digits", "<vProd>abc</vProd>", tcDe2, "vProd", 0.0L},
        {"decimal absent", "<a/>", tcDe10, "vProd", 0.0L},
        {"dathor national form", "<dhEmi>2019-05-20T14:30:00-03:00</dhEmi>", tcDatHor, "dhEmi", dt(2019, 5, 20, 14, 30, 0)},
        {"dathor slashes and blank", "<dhEmi>20/05/2019 14:30</dhEmi>", tcDatHor, "dhEmi", dt(2019, 5, 20, 14, 30, 0)},
        {"dathor slashes and T", "<dhEmi>20/05/2019T14:30:15</dhEmi>", tcDatHor, "dhEmi", dt(2019, 5, 20, 14, 30, 15)},
        {"dathor slashes joined", "<dhEmi>20/05/201914:30:15</dhEmi>", tcDatHor, "dhEmi", dt(2019, 5, 20, 14, 30, 15)},
        {"dat", "<dVenc>2019-05-20</dVenc>", tcDat, "dVenc", dt(2019, 5, 20, 0, 0, 0)},
        {"dat empty is integer 0", "<dVenc></dVenc>", tcDat, "dVenc", 0},
        {"dathor empty is integer 0", "<a/>", tcDatHor, "dhEmi", 0},
        {"hor", "<h>14:30:05</h>", tcHor, "h", TFieldValue::FromDateTime(EncodeTime(14, 30, 5, 0))},
        {"datcfe", "<d>20190520</d>", tcDatCFe, "d", dt(2019, 5, 20, 0, 0, 0)},
        {"horcfe", "<h>143005</h>", tcHorCFe, "h", TFieldValue::FromDateTime(EncodeTime(14, 30, 5, 0))},
        {"datvcto", "<d>20/05/2019</d>", tcDatVcto, "d", dt(2019, 5, 20, 0, 0, 0)},
        {"dathorcfe", "<d>20190520143005</d>", tcDatHorCFe, "d", dt(2019, 5, 20, 14, 30, 5)},
        {"datbol", "<d>20052019</d>", tcDatBol, "d", dt(2019, 5, 20, 0, 0, 0)},
        // A number or a date written with character references is the same
        // document: read from the characters they stand for.
        {"int from a reference", "<nNF>2&#54;</nNF>", tcInt, "nNF", 26},
        {"int from a reference with leading zeros", "<nNF>2&#000000054;</nNF>", tcInt, "nNF", 26},
        {"money from a reference with leading zeros", "<vNF>&#000000053;00.00</vNF>", tcDe2, "vNF", 500.0L},
        {"text with an apostrophe entity", "<xNome>D&apos;Avila</xNome>", tcStr, "xNome", std::string("D'Avila")},
        {"int64 from a hex reference", "<v>&#x31;0</v>", tcInt64, "v", std::int64_t{10}},
        {"money from a reference", "<vNF>&#53;00.00</vNF>", tcDe2, "vNF", 500.0L},
        {"quantity from references", "<qCom>1&#46;5&#48;00</qCom>", tcDe4, "qCom", 1.5L},
        {"date from a reference", "<dVenc>2019-0&#53;-20</dVenc>", tcDat, "dVenc", dt(2019, 5, 20, 0, 0, 0)},
        {"dathor from a reference", "<dhEmi>2019-05-20T1&#52;:30:00-03:00</dhEmi>", tcDatHor, "dhEmi",
         dt(2019, 5, 20, 14, 30, 0)},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLeitor r;
        // Grupo can be set directly, and field reads then work without a document or an
        // extraction.
        r.Grupo = c.group;
        ExpectSame(r.rCampo(c.tipo, c.tag), c.expected);
    }
}

// Text without digits gives 0 for a number, but a date or time that is present and cannot be read
// raises an error. An empty date is not an error and gives integer 0.
TEST(LeitorField, MalformedAndUnreadable) {
    TLeitor r;
    r.Grupo = "<dhEmi>2019-05-20</dhEmi><d>2019-02-30</d><h>25:00:00</h><x>abc</x>";
    EXPECT_THROW(r.rCampo(tcDatHor, "dhEmi"), EConvertError);  // a date without time
    EXPECT_THROW(r.rCampo(tcDat, "d"), EConvertError);         // an impossible date
    EXPECT_THROW(r.rCampo(tcHor, "h"), EConvertError);
    // These kinds have no reading here, so even ordinary content is refused. The message names the
    // tag trimmed and in upper case, followed by the content: " x " becomes <X>.
    for (TvogTipoCampo tipo : {tcBoolStr, tcStrOrig, tcNumStr, tcDe1}) {
        try {
            r.rCampo(tipo, " x ");
            // Reached only if the call did not throw; without it a kind that is silently accepted
            // would pass the test.
            ADD_FAILURE() << "no error for kind " << int(tipo);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Tag <X> com conteúdo inválido. abc");
        }
    }
    // A failed read leaves the group as it was, so the caller can go on reading other fields.
    EXPECT_EQ(r.Grupo, "<dhEmi>2019-05-20</dhEmi><d>2019-02-30</d><h>25:00:00</h><x>abc</x>");
}

// With FloatIsIntString the digits are a whole number and the kind gives the number of decimals:
// "12345" as tcDe2 is 12345 / 100 = 123.45, and "5" as tcDe3 is 5 / 1000 = 0.005. This mode is
// stricter than the usual one: "12a" raises an error, while "abc" gives 0 without the flag.
TEST(LeitorField, ImpliedDecimals) {
    TLeitor r;
    r.FloatIsIntString = true;
    r.Grupo = "<a>12345</a><b>5</b><c></c><d>12a</d><e>1234567</e>";
    EXPECT_DOUBLE_EQ(r.rCampo(tcDe2, "a").AsFloat(), 123.45);
    EXPECT_DOUBLE_EQ(r.rCampo(tcDe2, "b").AsFloat(), 0.05);
    EXPECT_DOUBLE_EQ(r.rCampo(tcDe3, "b").AsFloat(), 0.005);
    EXPECT_DOUBLE_EQ(r.rCampo(tcDe2, "c").AsFloat(), 0);
    EXPECT_DOUBLE_EQ(r.rCampo(tcDe7, "e").AsFloat(), 0.1234567);
    EXPECT_THROW(r.rCampo(tcDe2, "d"), EConvertError);
}

// A stop tag limits a read to what comes before it. It keeps an optional field missing from one
// group from being filled with the field of the same name in a later group.
TEST(LeitorField, StopTag) {
    TLeitor r;
    r.Grupo = "<infNFe><emit><CNPJ>111</CNPJ><xNome>E</xNome></emit><dest><CPF>222</CPF><email>d</email></dest></infNFe>";
    EXPECT_EQ(r.rCampo(tcStr, "CNPJ", "dest").AsString(), "111");  // before the stop
    EXPECT_EQ(r.rCampo(tcStr, "CPF", "dest").AsString(), "");      // only after it
    EXPECT_EQ(r.rCampo(tcStr, "email", "absent").AsString(), "d");  // stop absent: read anywhere
    // Only the emitter's CNPJ lies before dest. In the next group there is no CNPJ, and the same
    // call falls back to the CPF.
    EXPECT_EQ(r.rCampoCNPJCPF("dest"), "111");
    r.Grupo = "<dest><CPF>222</CPF></dest>";
    EXPECT_EQ(r.rCampoCNPJCPF(), "222");
    // A stop tag written with attributes is not recognised.
    r.Grupo = "<a>1</a><dest x=\"1\"><b>2</b></dest>";
    EXPECT_EQ(r.rCampo(tcStr, "b", "dest").AsString(), "2");
}

TEST(LeitorAttribute, Values) {
    struct Case {
        const char* name;
        std::string group, attribute, tag, value;
    };
    // With a tag given, the search starts at that element, so "b" yields 2 although "a" has an Id
    // earlier. A value ends at the same kind of quote that opened it, which is why "it's" survives
    // inside double quotes. If that quote is missing the result is empty, not the rest of the
    // text. The groups need no closing tag.
    const std::vector<Case> cases = {
        {"versao", "<infNFe Id=\"NFe35\" versao=\"4.00\">", "versao", "infNFe", "4.00"},
        {"blanks and apostrophes", "<infNFe Id = ' NFe35 ' versao=\"4.00\">", "Id", "", "NFe35"},
        {"named element wins", "<a Id=\"1\"><b Id=\"2\"/></a>", "Id", "b", "2"},
        {"first one without tag", "<a Id=\"1\"><b Id=\"2\"/></a>", "Id", "", "1"},
        {"name ending in equals", "<a Id=\"1\">", "Id=", "", "1"},
        {"absent", "<a Id=\"1\">", "versao", "", ""},
        {"empty value", "<a Id=\"\">", "Id", "", ""},
        {"no closing quote", "<a Id=\"1>", "Id", "", ""},
        {"decoded once", "<a x=\"&amp;lt;&amp;\">", "x", "", "&lt;&"},
        {"blank name", "<a Id=\"1\">", "  ", "", ""},
        {"apostrophe inside double quotes", "<a x=\"it's\">", "x", "", "it's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLeitor r;
        r.Grupo = c.group;
        EXPECT_EQ(r.rAtributo(c.attribute, c.tag), c.value);
    }
}

TEST(LeitorState, GroupStackAndPosLast) {
    TLeitor r;
    r.SetArquivo("<doc/>");
    r.Grupo = "g";
    r.GroupRestore(false);  // an empty stack gives the document
    EXPECT_EQ(r.Grupo, "<doc/>");
    r.Grupo = "one";
    r.GroupStore();
    r.Grupo = "two";
    r.GroupStore();
    r.Grupo = "x";
    // The flag tells whether the entry is removed. With "one" and "two" stored, false gives "two"
    // and keeps it, the first true gives "two" again and drops it, and the second true gives "one"
    // and leaves the stack empty.
    r.GroupRestore(false);
    EXPECT_EQ(r.Grupo, "two");
    r.GroupRestore(true);
    EXPECT_EQ(r.Grupo, "two");
    r.GroupRestore(true);
    EXPECT_EQ(r.Grupo, "one");
    EXPECT_TRUE(r.Group().empty());

    EXPECT_EQ(r.PosLast(">", "<a>b>c"), 5);
    // Positions count from 1 and matches may overlap: the last "aa" in "aaa" starts at 2. A text
    // that is not found gives 0.
    EXPECT_EQ(r.PosLast("aa", "aaa"), 2);
    EXPECT_EQ(r.PosLast("x", "abc"), 0);
    EXPECT_EQ(r.PosLast(">", "é>é>"), 4);  // characters, not bytes
}

TEST(LeitorLoad, FilesAndStreams) {
    test::TempDir dir;
    // The three files differ in how they must be read: plain line feeds, a UTF-8 byte order mark,
    // and a byte 0xE7 that is not valid UTF-8 here and is taken as an ANSI "ç".
    test::WriteFile(dir / "lf.xml", "<a>\n<b>ç</b>\n</a>");
    test::WriteFile(dir / "bom.xml", "\xEF\xBB\xBF<a>1</a>");
    test::WriteFile(dir / "ansi.xml", "<a>\xE7</a>");
    TLeitor r;
    EXPECT_TRUE(r.CarregarArquivo((dir / "lf.xml").string()));
    // Loading from a file goes line by line in effect: each break becomes CR LF and one is added
    // at the end. Comparisons with the file's bytes must allow for that.
    EXPECT_EQ(r.Arquivo(), "<a>\r\n<b>ç</b>\r\n</a>\r\n");
    EXPECT_EQ(r.rExtrai(1, "b"), "<b>ç</b>");
    r.CarregarArquivo((dir / "bom.xml").string());
    EXPECT_EQ(r.Arquivo(), "<a>1</a>\r\n");
    r.CarregarArquivo((dir / "ansi.xml").string());
    EXPECT_EQ(r.Arquivo(), "<a>ç</a>\r\n");
    EXPECT_THROW(r.CarregarArquivo((dir / "missing.xml").string()), EFOpenError);

    // A stream is taken as it stands, with its lone line feed kept and no final break added.
    TStringStream stream("<a>\n1</a>");
    EXPECT_TRUE(r.CarregarArquivo(stream));
    EXPECT_EQ(r.Arquivo(), "<a>\n1</a>");
    EXPECT_EQ(r.rExtrai(1, "a"), "<a>\n1</a>");
}

TEST(LeitorSample, ReadsAProcessedInvoice) {
    const auto path = test::SamplesDir() / "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
    VREL_REQUIRE_PATH(path);
    TLeitor r;
    r.CarregarArquivo(path.string());
    ASSERT_NE(r.rExtrai(1, "infNFe"), "");
    EXPECT_EQ(r.rAtributo("Id", "infNFe"), "NFe35180834128745000152550010000476491552806942");
    EXPECT_EQ(r.rAtributo("versao", "infNFe"), "4.00");
    ASSERT_NE(r.rExtrai(2, "ide"), "");
    EXPECT_EQ(r.rCampo(tcInt, "cNF").AsInteger(), 55280694);
    EXPECT_EQ(r.rCampo(tcStr, "natOp").AsString(), "Venda de Mercadoria Sujeita a Substituição Tributária");
    EXPECT_DOUBLE_EQ(r.rCampo(tcDatHor, "dhEmi").AsDateTime(), EncodeDateTime(2018, 8, 17, 9, 6, 43, 0));
    // Level 1 still holds infNFe, so ide and emit can be extracted into level 2 one after the
    // other.
    ASSERT_NE(r.rExtrai(2, "emit"), "");
    EXPECT_EQ(r.rCampoCNPJCPF(), "34128745000152");
    ASSERT_NE(r.rExtrai(3, "enderEmit"), "");
    EXPECT_EQ(r.rCampo(tcStr, "xMun").AsString(), "São João da Boa Vista");
    int items = 0;
    // The attribute is compared with the item number, so a skipped or repeated det fails here. The
    // count after the loop catches a walk that ends too early.
    while (!r.rExtrai(2, "det", "", items + 1).empty()) {
        EXPECT_EQ(r.rAtributo("nItem", "det"), std::to_string(items + 1));
        ++items;
    }
    EXPECT_EQ(items, 16);
    // The protocol is not inside infNFe, so it is asked for at level 1, which searches the whole
    // document. This replaces infNFe there, and further level 2 reads would search the protocol.
    ASSERT_NE(r.rExtrai(1, "infProt"), "");
    EXPECT_EQ(r.rCampo(tcStr, "nProt").AsString(), "135180555849149");
    EXPECT_EQ(r.rCampo(tcInt, "cStat").AsInteger(), 100);
}

}  // namespace
}  // namespace vrel
