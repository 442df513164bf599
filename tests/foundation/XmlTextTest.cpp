// XML handled as text: entities, declarations, cutting elements by tag name
// and removing markup.
#include "foundation/VrelUtil_XMLHTML.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrel {
namespace {

// Held as a std::string so the tests below can join it with + to build their expected texts.
const std::string kDecl(kUtf8XmlDeclaration);

// Escapes five characters: the two angles, the ampersand and both quotes. Encoding is not
// idempotent: an ampersand is escaped even where it already begins an entity, so a second run over
// the same text changes it again.
TEST(XmlTextEntities, Encode) {
    const std::pair<const char*, const char*> cases[] = {
        {"a<b&\"c'", "a&lt;b&amp;&quot;c&#39;"},
        {"x>y", "x&gt;y"},
        {"&amp;", "&amp;amp;"},
        {"Ação", "Ação"},
        {"a\xE7", "aç"},  // bytes that are not UTF-8 are read as code page 1252
        {"", ""},
    };
    // Both values of the last flag must give the same result here. The flag matters only when
    // decoding, as DecodeReadsBytesByFlag shows; for encoding, the lone byte E7 becomes "ç" either
    // way.
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(ConvertXmlEntities(bytes, false, true), expected) << bytes;
        EXPECT_EQ(ConvertXmlEntities(bytes, false, false), expected) << bytes;
    }
}

TEST(XmlTextEntities, DecodeOnce) {
    // Text that comes out of one replacement must not be read again. A decoder that replaced the
    // escaped ampersand first and the other entities afterwards would turn the second case into a
    // bare "<" and fail. The later rows fix the edges: an ampersand that starts no known entity
    // stays as it is, and it does not swallow the entity right behind it.
    const std::pair<const char*, const char*> cases[] = {
        {"&lt;&aacute;", "<á"},
        {"&amp;lt;", "&lt;"},  // an escaped entity stays escaped text
        {"&amp;amp;", "&amp;"},
        {"&amp;#39;", "&#39;"},
        {"&amp;aacute;", "&aacute;"},
        {"&Ccedil;&atilde;o &ecirc; &Uuml;", "Ção ê Ü"},
        {"&aacute;&Aacute;&acirc;&Acirc;&atilde;&Atilde;&agrave;&Agrave;", "áÁâÂãÃàÀ"},
        {"&eacute;&Eacute;&ecirc;&Ecirc;&iacute;&Iacute;", "éÉêÊíÍ"},
        {"&oacute;&Oacute;&otilde;&Otilde;&ocirc;&Ocirc;", "óÓõÕôÔ"},
        {"&uacute;&Uacute;&uuml;&Uuml;&ccedil;&Ccedil;", "úÚüÜçÇ"},
        {"&apos;&#39;&#45;&quot;&gt;", "''-\">"},
        {"&#233;&#x41;&nbsp;", "&#233;&#x41;&nbsp;"},  // no other entity is decoded
        {"a & b", "a & b"},
        {"&amp", "&amp"},
        {"&&lt;", "&<"},
        {"", ""},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(ConvertXmlEntities(bytes, true, true), expected) << bytes;
}

// With the last flag false, text that is valid UTF-8 is kept and other text is read as code page
// 1252, so the byte E7 and the two-byte "ç" give the same letter. With it true the bytes are taken
// as UTF-8 without that fallback: E7 announces a three-byte character, "&" cannot continue it, and
// U+FFFD stands in its place.
TEST(XmlTextEntities, DecodeReadsBytesByFlag) {
    EXPECT_EQ(ConvertXmlEntities("\xE7&lt;", true, false), "ç<");
    EXPECT_EQ(ConvertXmlEntities("ç&lt;", true, false), "ç<");
    EXPECT_EQ(ConvertXmlEntities("ç&lt;", true, true), "ç<");
    EXPECT_EQ(ConvertXmlEntities("\xE7&lt;", true, true), "\uFFFD<");
}

TEST(XmlTextEntities, RoundTrip) {
    const char* texts[] = {"a<b>&c\"d'e", "&lt;", "&amp;lt;", "Ação & Cia <Ltda>", "&&;;<<>>", "", "x"};
    for (const char* text : texts) {
        const std::string escaped = ConvertXmlEntities(text, false, true);
        // The ampersand is left out of this set because the escaped text is itself full of them.
        EXPECT_EQ(escaped.find_first_of("<>\"'"), std::string::npos) << text;
        EXPECT_EQ(ConvertXmlEntities(escaped, true, true), text);
    }
}

TEST(XmlTextDeclaration, ReplaceIfPresent) {
    EXPECT_EQ(ReplaceIfPresent("abc", "x", "y"), "abc");
    // All occurrences are replaced, not just the first.
    EXPECT_EQ(ReplaceIfPresent("abab", "a", "x"), "xbxb");
    // An empty search text matches nothing, so the text comes back unchanged.
    EXPECT_EQ(ReplaceIfPresent("abc", "", "y"), "abc");
}

TEST(XmlTextDeclaration, DeclaresUtf8) {
    // The front part is 19 characters and the padding 30, and one more space follows, so
    // "encoding" begins at offset 50, just past the fifty characters that are searched.
    const std::string farAway = "<?xml version=\"1.0\"" + std::string(30, ' ') + " encoding=\"UTF-8\"?>";
    // Fifty characters, not fifty bytes: "ç" takes two bytes each.
    const std::string wideFront = std::string("çççççççççççççççççççççççççççççç") + "encoding=\"utf-8\"";
    // Letter case and the kind of quote do not matter, but order does: "utf-8" has to come after
    // "encoding". The comment case holds both words the wrong way round and is therefore false.
    const std::pair<std::string, bool> cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
        {"<?xml version='1.0' encoding='utf-8'?><a/>", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
        {"<!-- utf-8 --><?xml encoding=\"x\"?>", false},
        {"<?xml version=\"1.0\"?><a>encoding utf-8</a>", true},  // only the words are searched
        {farAway, false},
        {wideFront, true},
        {"", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(DeclaresUtf8(text), expected) << text;
}

TEST(XmlTextDeclaration, EnsureAndDecodeUtf8) {
    const std::string plain = "<a>ç</a>";
    const std::string declared = EnsureUtf8XmlDeclared(plain);
    EXPECT_EQ(declared, kDecl + "<a>\xC3\xA7</a>");  // the ç travels as its two UTF-8 bytes
    // Decoding undoes both steps: the declaration is dropped and the text is the plain one again.
    EXPECT_EQ(DecodeUtf8XmlText(declared), plain);

    // Already declared: unchanged, and not encoded twice.
    EXPECT_EQ(EnsureUtf8XmlDeclared(declared), declared);

    // Another declaration is replaced, not kept behind the new one; its
    // 1252 bytes are decoded once, UTF-8 content is not decoded twice.
    const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>";
    EXPECT_EQ(EnsureUtf8XmlDeclared(latin), kDecl + "<a/>");
    // E7 80 is not valid UTF-8, since E7 needs two continuation bytes and "<" follows the first.
    // The bytes are therefore read as code page 1252, "ç" and "€", which become C3 A7 and E2 82
    // AC.
    const std::string latinBytes = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE7\x80</a>";
    EXPECT_EQ(EnsureUtf8XmlDeclared(latinBytes), kDecl + "<a>\xC3\xA7\xE2\x82\xAC</a>");
    // The content decides, not the declared charset: C3 A7 is already valid UTF-8 and is kept,
    // although the declaration says ISO-8859-1.
    EXPECT_EQ(EnsureUtf8XmlDeclared("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA7</a>"),
              kDecl + "<a>\xC3\xA7</a>");
    EXPECT_EQ(EnsureUtf8XmlDeclared("<?xml version=\"1.0\"?><a/>"), kDecl + "<a/>");

    // Texts without a UTF-8 declaration are not touched.
    EXPECT_EQ(DecodeUtf8XmlText("<a>ç</a>"), "<a>ç</a>");
    // Even the declaration stays here, because it names another charset than UTF-8.
    EXPECT_EQ(DecodeUtf8XmlText(latin), latin);
    // Only the first declaration goes.
    EXPECT_EQ(DecodeUtf8XmlText(kDecl + "<a/>" + kDecl), "<a/>" + kDecl);
}

TEST(XmlTextDeclaration, GetStripPrepend) {
    EXPECT_EQ(GetXmlDeclaration("<?xml a?><r/>"), "<?xml a?>");
    EXPECT_EQ(GetXmlDeclaration("<r/>"), "");
    EXPECT_EQ(GetXmlDeclaration("<?xml a"), "");
    // The end mark counts only after an opening mark, so the stray one at the front is skipped.
    // The declaration need not stand at the start of the text.
    EXPECT_EQ(GetXmlDeclaration("x?><?a?>"), "<?a?>");

    // The flag chooses between removing the first declaration alone and removing each repetition
    // of it. Only exact copies of the first go: in the third case the one in the middle differs
    // and stays. An opening mark without its end leaves the text untouched.
    EXPECT_EQ(StripXmlDeclaration("<?x?><a/><?x?>", false), "<a/><?x?>");
    EXPECT_EQ(StripXmlDeclaration("<?x?><a/><?x?>", true), "<a/>");
    EXPECT_EQ(StripXmlDeclaration("<?x?><?y?><?x?>", true), "<?y?>");
    EXPECT_EQ(StripXmlDeclaration("<?xml a<r/>", true), "<?xml a<r/>");

    // The declaration is added only if it has both its opening and its end mark, and only if the
    // text has no declaration yet. In the other cases the text is returned as it came.
    EXPECT_EQ(PrependXmlDeclaration("<a/>", "<?xml v?>"), "<?xml v?><a/>");
    EXPECT_EQ(PrependXmlDeclaration("<a/>", "<?xml v"), "<a/>");
    EXPECT_EQ(PrependXmlDeclaration("<a/>", "xml v?>"), "<a/>");
    EXPECT_EQ(PrependXmlDeclaration("<?o?><a/>", "<?xml v?>"), "<?o?><a/>");
}

TEST(XmlTextTags, ExtractTagContent) {
    const std::string ret = "<retEnviNFe versao=\"4.00\" xmlns=\"http://x\">1</retEnviNFe>";
    const std::string soap =
        "<soap:Envelope xmlns:soap=\"s\"><soap:Body><r>ok</r></soap:Body></soap:Envelope>";
    // The three flags follow the order of the function's parameters: whole keeps the element's own
    // tags around the content, ns accepts a prefix before the name, and ignoreCase compares names
    // without regard to case.
    struct Case {
        std::string text;
        const char* name;
        bool whole;
        bool ns;
        bool ignoreCase;
        std::string expected;
    };
    // The search takes the first opening tag with exactly this name, attributes allowed, and ends
    // at the first closing tag after it. Nested elements of the same name are thus cut at the
    // inner closing tag, and a closing tag that stands before the opening one does not count. An
    // absent element and an empty one both give an empty string.
    const Case cases[] = {
        {ret, "retEnviNFe", false, false, false, "1"},
        {ret, "retEnviNFe", true, false, false, ret},
        {ret, "ret", false, false, false, ""},
        {ret, "RETENVINFE", false, false, true, "1"},
        {ret, "RETENVINFE", false, false, false, ""},
        {soap, "Body", false, true, false, "<r>ok</r>"},
        {soap, "Body", true, true, false, "<soap:Body><r>ok</r></soap:Body>"},
        {soap, "Body", false, false, false, ""},
        {soap, "body", false, true, true, ""},  // the prefix search is case-sensitive
        {"<a/><a>x</a>", "a", false, false, false, "x"},       // self-closing elements are skipped
        {"<ab>1</ab><a>2</a>", "a", false, false, false, "2"},  // a longer name is another element
        {"<a><a>x</a></a>", "a", false, false, false, "<a>x"},  // no balancing of nested names
        {"</a><a>x", "a", false, false, false, ""},
        {"<a>xyz", "a", true, false, false, ""},                // no closing tag: nothing
        {"<a>xyz", "a", false, false, false, ""},
        {"<n>ção</n>", "n", false, false, false, "ção"},
        {"<N>ção</N>", "n", false, false, true, "ção"},
        {"<a>x</a>", "", false, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.name);
        EXPECT_EQ(ExtractTagContent(c.text, c.name, c.whole, c.ns, c.ignoreCase), c.expected);
    }
}

TEST(XmlTextTags, ExtractFirstTagContent) {
    const std::string text = "<a> </a><b> 2 </b><c>3</c>";
    // The order of the names decides, not the order in the text. "x" is absent and "a" holds just
    // a space, which counts as empty, so the search goes on to "b", whose " 2 " is returned
    // trimmed.
    EXPECT_EQ(ExtractFirstTagContent({"x", "a", "b", "c"}, text, false, false, false), "2");
    // "c" is asked for first and wins, although "b" stands earlier in the text.
    EXPECT_EQ(ExtractFirstTagContent({"c", "b"}, text, false, false, false), "3");
    EXPECT_EQ(ExtractFirstTagContent({"x", "y"}, text, false, false, false), "");
    EXPECT_EQ(ExtractFirstTagContent({}, text, false, false, false), "");
    // A whole element keeps the blanks inside its tags.
    EXPECT_EQ(ExtractFirstTagContent({"b"}, text, true, false, false), "<b> 2 </b>");
}

TEST(XmlTextTags, FindNextTag) {
    // Starts at a value no search here can give, so the checks prove that the call writes it.
    std::size_t position = 99;
    // Positions count from 1, both for the start and for the result. The "<" at 3 is followed by a
    // space and is no tag, so the tag at 7 is found. The tag is returned in lower case, whatever
    // the text holds.
    EXPECT_EQ(FindNextTag("a < b <I>c", 1, position), "<i>");
    EXPECT_EQ(position, 7u);
    // A start at 2 lies inside the first tag, which is then no longer found; the search goes on to
    // the tag at 5.
    EXPECT_EQ(FindNextTag("<a>x<B>", 2, position), "<b>");
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(FindNextTag("<a>x<B>", 1, position), "<a>");
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(FindNextTag("abc", 1, position), "");
    EXPECT_EQ(position, 0u);
    // Set again because the previous search left 0, which would hide a call that does not write
    // the position when it finds nothing.
    position = 99;
    EXPECT_EQ(FindNextTag("a<b", 1, position), "");
    EXPECT_EQ(position, 0u);
    // A start beyond the end of the text finds nothing and reports position 0, like any failed
    // search.
    EXPECT_EQ(FindNextTag("<a>", 9, position), "");
    EXPECT_EQ(position, 0u);
}

// Uses the same idea of a tag as FindNextTag: an angle followed by a space is text and stays.
// Nothing is put where a tag was, so a heading and the paragraph after it run together, as in
// "Erro 500Falha".
TEST(XmlTextTags, StripMarkupTags) {
    const std::pair<const char*, const char*> cases[] = {
        {"a < b <i>c</i> d", "a < b c d"},
        {"<html><body><h1>Erro 500</h1><p>Falha <b>interna</b></p></body></html>", "Erro 500Falha interna"},
        {"x > y", "x > y"},
        {"ação <br/>ok", "ação ok"},
        {"<a>", ""},
        {"sem tags", "sem tags"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(StripMarkupTags(text), expected) << text;
}

}  // namespace
}  // namespace vrel
