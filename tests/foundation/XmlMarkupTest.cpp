// Comments, processing instructions and CDATA sections taken out of the text
// the XML reader searches: nothing inside them is found as an element or an
// attribute, and a CDATA section reads as its characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/XmlMarkup.h"
#include "foundation/vogLeitor.h"

namespace vrel {
namespace {

// A text as pieces: plain text, and markup (M) that the blanked text holds
// as blanks of the same length.
struct Piece {
    bool markup;
    std::string text;
};
Piece M(std::string text) { return {true, std::move(text)}; }
Piece P(std::string text) { return {false, std::move(text)}; }

struct MarkupCase {
    const char* name;
    std::vector<Piece> pieces;
    std::string without;  // XmlWithoutMarkup
};

TEST(XmlMarkup, RemovedEscapedOrBlanked) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::vector<MarkupCase> cases = {
        {"no markup", {P("<a><b>1</b></a>")}, "<a><b>1</b></a>"},
        {"declaration kept", {P(decl + "<a/>")}, decl + "<a/>"},
        {"declaration after a byte-order mark and blanks", {P("\xEF\xBB\xBF \n" + decl + "<a/>")},
         "\xEF\xBB\xBF \n" + decl + "<a/>"},
        {"comment", {P("<a>"), M("<!--<b>9</b>-->"), P("<b>1</b></a>")}, "<a><b>1</b></a>"},
        {"comment inside a value", {P("<b>1"), M("<!-- x -->"), P("00</b>")}, "<b>100</b>"},
        {"comment holding markup openers", {P("<a>"), M("<!-- <?x?> <![CDATA[ -->"), P("<b/></a>")}, "<a><b/></a>"},
        {"instruction", {P("<a>"), M("<?x <b>9</b>?>"), P("<b>1</b></a>")}, "<a><b>1</b></a>"},
        {"declaration-like instruction later", {P("<a/>"), M("<?xml-stylesheet href=\"s\"?>")}, "<a/>"},
        {"CDATA as escaped text", {P("<b>"), M("<![CDATA[A & B <x>]]>"), P("</b>")}, "<b>A &amp; B &lt;x&gt;</b>"},
        {"CDATA holding a comment opener", {P("<b>"), M("<![CDATA[<!--]]>"), P("</b><c/>")}, "<b>&lt;!--</b><c/>"},
        {"comment left open runs to the end", {P("<a><b>1</b>"), M("<!--<c>")}, "<a><b>1</b>"},
        {"CDATA left open runs to the end", {P("<a>"), M("<![CDATA[x<y")}, "<a>x&lt;y"},
        {"instruction left open runs to the end", {P("<a>"), M("<?pi <b>")}, "<a>"},
        {"document type declaration is left alone", {P("<!DOCTYPE a><a/>")}, "<!DOCTYPE a><a/>"},
        {"bang and question mark in text", {P("<a>!?</a><b>?!</b>")}, "<a>!?</a><b>?!</b>"},
        {"many pieces", {M("<!--1-->"), P("<a/>"), M("<!--2-->"), M("<?p?>"), P("<b/>"), M("<![CDATA[3]]>")},
         "<a/><b/>3"},
    };
    for (const MarkupCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text, blanked;
        for (const Piece& piece : c.pieces) {
            text += piece.text;
            blanked += piece.markup ? std::string(piece.text.size(), ' ') : piece.text;
        }
        EXPECT_EQ(XmlWithoutMarkup(text), c.without);
        EXPECT_EQ(XmlMarkupBlanked(text), blanked);
        EXPECT_EQ(XmlHoldsMarkup(text), text != c.without);
    }
}

TEST(XmlMarkup, ReaderFindsNothingInsideMarkup) {
    TLeitor leitor;
    leitor.SetArquivo(
        "<?xml version=\"1.0\"?><NFe><!--<infNFe Id=\"NFe999\"><nNF>999</nNF></infNFe>-->"
        "<?pi <infNFe Id=\"NFe888\">?><infNFe Id=\"NFe123\" versao=\"4.00\"><ide><!--<nNF>7</nNF>--><nNF>1</nNF>"
        "<xNome><![CDATA[A & B <Ltda>]]></xNome><vNF>5<!---->00.00</vNF></ide></infNFe></NFe>");
    EXPECT_EQ(TLeitor::AtributoEm(leitor.Arquivo(), "Id=", "infNFe"), "NFe123");
    leitor.rExtrai(1, "ide");
    EXPECT_EQ(leitor.rCampo(tcInt, "nNF").AsInteger(), 1);
    EXPECT_EQ(leitor.rCampo(tcStr, "xNome").AsString(), "A & B <Ltda>");
    EXPECT_EQ(leitor.rCampo(tcDe2, "vNF").AsFloat(), 500.0);
}

TEST(XmlMarkup, ManyPiecesCostOnePass) {
    // Each piece is found from where the last ended: a text of many comments
    // and a far instruction is not searched again for every comment.
    std::string text;
    for (int k = 0; k < 200000; ++k) text += "<!--c-->";
    text += "<a/><?p?>";
    EXPECT_EQ(XmlWithoutMarkup(text), "<a/>");
}

}  // namespace
}  // namespace vrel
