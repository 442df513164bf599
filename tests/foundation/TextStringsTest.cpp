// Free text routines: widths, cuts, searching, character classes, accents,
// line breaks, wrapping and delimited fields.
#include "foundation/VrelUtil_Strings.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/StringList.h"

namespace vrel {
namespace {

TEST(TextConversions, BytesAndTexts) {
    EXPECT_EQ(ToNativeText("Não encontrei"), "Não encontrei");
    EXPECT_EQ(EncodeUtf8Bytes("ç"), "\xC3\xA7");
    EXPECT_EQ(ByteAsChar(65), 'A');
    EXPECT_EQ(ByteAsChar(0xE7), '\xE7');

    // ANSI text is UTF-8 here; bytes that are not valid UTF-8 are read as 1252.
    EXPECT_EQ(AnsiBytesToText("ação"), "ação");
    EXPECT_EQ(AnsiBytesToText("a\xE7\xE3o"), "ação");
    EXPECT_EQ(TextToAnsiBytes("ação"), "ação");
    EXPECT_EQ(KeepAnsiRepresentable("ç €"), "ç €");

    // UTF-8 decoding replaces ill-formed sequences instead of guessing.
    EXPECT_EQ(DecodeUtf8OrAnsi(""), "");
    EXPECT_EQ(DecodeUtf8OrAnsi("ação"), "ação");
    EXPECT_EQ(DecodeUtf8OrAnsi("S\xE3o"), "S\uFFFDo");
    EXPECT_EQ(DecodeBytesToString("S\xE3o", true), "S\uFFFDo");
    EXPECT_EQ(DecodeBytesToString("S\xE3o", false), "São");
    EXPECT_EQ(DecodeBytesToString("São", false), "São");
}

// Mostly UTF-8 with bytes carried over from code page 1252: only the bytes
// that belong to no UTF-8 sequence are read as 1252.
TEST(TextConversions, MixedBytesKeepTheirUtf8) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"Bonifica\xC3\xA7\xC3\xA3o", "Bonificação"},                // valid UTF-8 stays
        {"Bonifica\xC3\xA7\xC3\xA3o \x96 Jos\xE9", "Bonificação – José"},  // two stray 1252 bytes
        {"a\xE7\xE3o", "ação"},                                       // a lead byte without its continuation
        {"\xC3", "Ã"},                                                 // a sequence cut at the end
        {"\xED\xA0\x80", "í\xC2\xA0€"},                             // a surrogate is no UTF-8
        {"\xEF\xBB\xBF<a/>\x81", "\xEF\xBB\xBF<a/>\xC2\x81"},        // BOM kept; an undefined byte maps to C1
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MixedBytesToText(c.bytes), c.text) << c.bytes;
}

TEST(TextConversions, LengthsCountCharacters) {
    EXPECT_EQ(TextLength(""), 0);
    EXPECT_EQ(TextLength("ação"), 4);
    EXPECT_EQ(TextLength("€1"), 2);
    EXPECT_EQ(LeftChars("ação", 2), "aç");
    EXPECT_EQ(LeftChars("ab", 5), "ab");
    EXPECT_EQ(LeftChars("ab", 0), "");
    EXPECT_EQ(LeftChars("ab", -3), "");
}

TEST(TextWidth, FillAndCut) {
    struct Case {
        const char* text;
        int width;
        char32_t fill;
        const char* left;   // FillLeftToWidth
        const char* right;  // FillRightToWidth
    };
    const Case cases[] = {
        {"12345", 3, U'0', "123", "123"},  // both cuts keep the first characters
        {"42", 5, U'0', "00042", "42000"},
        {"abc", 3, U' ', "abc", "abc"},
        {"", 2, U'.', "..", ".."},
        {"ação", 6, U'*', "**ação", "ação**"},
        {"ação", 2, U' ', "aç", "aç"},
        {"x", 0, U'0', "", ""},
        {"x", -1, U'0', "", ""},
        {"ab", 4, U'\u00FF', "ÿÿab", "abÿÿ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.width));
        EXPECT_EQ(FillLeftToWidth(c.text, c.width, c.fill), c.left);
        EXPECT_EQ(FillRightToWidth(c.text, c.width, c.fill), c.right);
    }
}

TEST(TextWidth, ZeroFilledNumbers) {
    EXPECT_EQ(ZeroFillLeft("  42 ", 5), "00042");
    EXPECT_EQ(ZeroFillLeft("\t7\r\n", 3), "007");
    EXPECT_EQ(ZeroFillLeft("123456", 4), "1234");
    EXPECT_EQ(IntToZeroFilled(-5, 3), "0-5");
    EXPECT_EQ(IntToZeroFilled(123456, 4), "1234");
    EXPECT_EQ(IntToZeroFilled(7, 3), "007");
    EXPECT_EQ(IntToZeroFilled(0, 1), "0");
    EXPECT_EQ(IntToZeroFilled(INT64_MAX, 19), "9223372036854775807");
    EXPECT_EQ(IntToZeroFilled(INT64_MIN, 21), "0-9223372036854775808");
    EXPECT_EQ(SpaceString(3), "   ");
    EXPECT_EQ(SpaceString(0), "");
    EXPECT_EQ(SpaceString(-2), "");
}

TEST(TextWidth, StripLeadingZerosKeepsLastCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {"000", "0"}, {"0012", "12"}, {"", ""},     {"0", "0"},     {"100", "100"},
        {"00a", "a"}, {"0 1", " 1"},  {"00ç", "ç"}, {"0012300", "12300"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(StripLeadingZeros(text), expected) << text;
}

TEST(TextWidth, JustifyOnSeparator) {
    struct Case {
        const char* text;
        int width;
        const char* separator;
        char32_t fill;
        bool trim;
        const char* expected;
    };
    const Case cases[] = {
        {"A|B|C", 10, "|", U' ', false, "A   B    C"},  // the leftover goes to the rightmost gap
        {"A|B|C", 9, "|", U' ', false, "A   B   C"},
        {"A|B|C|D", 11, "|", U'_', false, "A__B__C___D"},
        {"A|B|C|D", 12, "|", U'_', false, "A__B___C___D"},
        {"ABC", 6, "|", U' ', false, "ABC   "},            // no separator: filled on the right
        {"AB|CD|EF", 5, "|", U' ', false, "AB CD"},        // cut first, then justified
        {"  A-B  ", 9, "-", U'.', true, "A.......B"},      // trimmed before spreading
        {"  A-B  ", 9, "-", U'.', false, "  A...B  "},
        {"A B C", 9, " ", U' ', false, "A   B   C"},      // separator equal to the fill
        {" A B ", 7, " ", U' ', true, " A  B  "},         // those separators survive the trim
        {"A\u00FFB C", 7, " ", U' ', false, "A  B  C"},   // the stand-in counts as a separator
        {"ç|ã", 5, "|", U'·', false, "ç···ã"},
        {"A|B", 4, "", U' ', false, "A|B "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.width));
        EXPECT_EQ(JustifyOnSeparator(c.text, c.width, c.separator, c.fill, c.trim), c.expected);
    }
}

TEST(TextSearch, TextBetweenMarkers) {
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        bool include;
        const char* expected;
    };
    const Case cases[] = {
        {"x<a>1</a>", "<a>", "</a>", false, "1"},
        {"x<a>1</a>", "<a>", "</a>", true, "<a>1</a>"},
        {"x<b>1</b>", "<a>", "</a>", false, ""},
        {"x<b>1</b>", "<a>", "</a>", true, ""},
        {"x<a>123", "<a>", "</a>", false, ""},
        {"x<a>123", "<a>", "</a>", true, "<a>"},  // as many characters as the end marker less one
        {"</a>x<a>2</a>", "<a>", "</a>", false, "2"},  // the end marker is searched after the start
        {"<a>1</a><a>2</a>", "<a>", "</a>", false, "1"},
        {"çã[é]õ", "[", "]", false, "é"},
        {"çã[é]õ", "[", "]", true, "[é]"},
        {"<NFe Id=\"1\"><x/></NFe>", "<NFe", "</NFe>", false, " Id=\"1\"><x/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.include ? " with markers" : ""));
        EXPECT_EQ(TextBetweenMarkers(c.text, c.start, c.end, c.include), c.expected);
    }
}

TEST(TextSearch, CountingIncludesOverlaps) {
    EXPECT_EQ(CountOccurrences("aaa", "aa"), 2);
    EXPECT_EQ(CountOccurrences("ababab", "aba"), 2);
    EXPECT_EQ(CountOccurrences("abc", ""), 0);
    EXPECT_EQ(CountOccurrences("", "a"), 0);
    EXPECT_EQ(CountOccurrences("ãããb", "ãã"), 2);

    EXPECT_EQ(LastPosOf("aa", "aaa"), 2);
    EXPECT_EQ(LastPosOf("x", "abc"), 0);
    EXPECT_EQ(LastPosOf("", "abc"), 0);
    EXPECT_EQ(LastPosOf("ã", "ããb"), 2);  // a character position, not a byte offset
    EXPECT_EQ(LastPosOf("b", "ããb"), 3);

    EXPECT_EQ(RemoveAllOccurrences("ab", "xabyab"), "xy");
    EXPECT_EQ(RemoveAllOccurrences("", "xy"), "xy");
    EXPECT_EQ(RemoveAllOccurrences(".", "1.234.567"), "1234567");
}

TEST(TextSearch, DefaultIfBlank) {
    EXPECT_EQ(DefaultIfBlank("  ", "x", true), "x");
    EXPECT_EQ(DefaultIfBlank("  ", "x", false), "  ");
    EXPECT_EQ(DefaultIfBlank(" a ", "x", true), " a ");  // never the trimmed text
    EXPECT_EQ(DefaultIfBlank("", "x", false), "x");
    EXPECT_EQ(DefaultIfBlank("\t\r\n", "x", true), "x");
}

TEST(TextClasses, SingleCharacters) {
    EXPECT_TRUE(IsLetterChar(U'Z'));
    EXPECT_TRUE(IsLetterChar(U'a'));
    EXPECT_FALSE(IsLetterChar(U'\u00E9'));  // accented letters are not letters here
    EXPECT_FALSE(IsLetterChar(U'1'));
    EXPECT_TRUE(IsDigitChar(U'9'));
    EXPECT_FALSE(IsDigitChar(U'\u0661'));  // other scripts' digits
    EXPECT_TRUE(IsLetterOrDigitChar(U'q'));
    EXPECT_FALSE(IsLetterOrDigitChar(U'_'));
    EXPECT_TRUE(IsHexDigitChar(U'f'));
    EXPECT_TRUE(IsHexDigitChar(U'A'));
    EXPECT_FALSE(IsHexDigitChar(U'g'));
    EXPECT_TRUE(IsBase64Char(U'+'));
    EXPECT_TRUE(IsBase64Char(U'/'));
    EXPECT_FALSE(IsBase64Char(U'='));
    EXPECT_FALSE(IsBase64Char(U'-'));
}

TEST(TextClasses, WholeTexts) {
    struct Case {
        const char* text;
        bool allDigits;
        bool lettersOrDigits;
        bool hex;
    };
    const Case cases[] = {
        {"", false, true, true}, {"123", true, true, true},  {"12a", false, true, true},
        {"0F", false, true, true}, {"G1", false, true, false}, {"é1", false, false, false},
        {"1 2", false, false, false}, {"12\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsAllDigits(c.text), c.allDigits);
        EXPECT_EQ(IsAllLettersOrDigits(c.text), c.lettersOrDigits);
        EXPECT_EQ(IsHexText(c.text), c.hex);
    }
}

TEST(TextClasses, Base64Text) {
    const std::pair<const char*, bool> cases[] = {
        {"QQ==", true},     {"Q===", false}, {"QQ=A", false}, {"", false},
        {"QUJD", true},     {"QUJ", false},  {"QU+/", true},  {"QU-_", false},
        {"====", false},    {"QUJDQQ==", true}, {"QQ==QUJD", false}, {"QUJDç", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(IsBase64Text(text), expected) << text;
}

TEST(TextClasses, Filters) {
    EXPECT_EQ(DigitsOnly("12.345.678/0001-90"), "12345678000190");
    EXPECT_EQ(DigitsOnly("1ª2º ³"), "12");
    EXPECT_EQ(DigitsOnly("abc"), "");
    EXPECT_EQ(LettersAndDigitsOnly("AB-12 çx"), "AB12x");
    EXPECT_EQ(LettersAndDigitsOnly("ISENTO"), "ISENTO");
}

TEST(TextAccents, LatinOneTable) {
    // Every position 192..255 of the accent table, in order.
    EXPECT_EQ(StripAccents("ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ"),
              "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbBaaaaaaaceeeeiiiionooooo/0uuuuyby");
    EXPECT_EQ(AccentToAsciiByte(65), 65);
    EXPECT_EQ(AccentToAsciiByte(186), 186);
    EXPECT_EQ(AccentToAsciiByte(191), 191);
    EXPECT_EQ(AccentToAsciiByte(199), 'C');
    EXPECT_EQ(AccentToAsciiByte(216), '0');
    EXPECT_EQ(AccentToAsciiByte(255), 'y');
}

TEST(TextAccents, StripAccents) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ação", "Acao"},
        {"São Paulo", "Sao Paulo"},
        {"Coração de Jesus", "Coracao de Jesus"},
        {"Nº 1", "N  1"},          // the ordinal sign is outside the table and 32-126
        {"a\tb", "a b"},
        {"a\r\nb\bc", "a\r\nb\bc"},  // backspace, CR and LF stay
        {"\x01x\x7F", " x "},
        {"€5 – 6", " 5   6"},       // in code page 1252 but not printable ASCII
        {"Łódź", "Lodz"},          // best-fit letters for what 1252 lacks
        {"Ærø", "Ar0"},
        {"中", "?"},
        {"a\u0303o", "ao"},         // a decomposed accent is dropped with its letter kept
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(StripAccents(text), expected) << text;
}

TEST(TextLines, NormalizeLineBreaks) {
    struct Case {
        const char* text;
        const char* lineBreak;
        const char* expected;
    };
    const Case cases[] = {
        {"a\rb\r\nc", "\r\n", "a\r\nb\r\nc"},
        {"a\r\nb", "\n", "a\nb"},
        {"a\r\r\nb", "\n", "a\n\nb"},
        {"a\nb\rc", "<br>", "a<br>b<br>c"},
        {"a\nb", ";", "a;b"},
        {"a\r", ";", "a;"},
        {"\r\nx\n", "", "x"},
        {"x\n\ry", "|", "x||y"},
        {"abc", ";", "abc"},
        {"  \r\n ", "\n", "  \r\n "},  // a blank text comes back unchanged
        {"", "\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeLineBreaks(c.text, c.lineBreak), c.expected) << c.text;
}

TEST(TextLines, WrapToWidth) {
    struct Case {
        const char* text;
        int width;
        int maxLines;
        bool pad;
        const char* expected;
    };
    const Case cases[] = {
        {"", 10, 0, false, "\n"},
        {"", 10, 0, true, "          \n"},
        {"abcdef", 4, 0, false, "abcd\nef\n"},
        {"abcdef", 4, 0, true, "abcd\nef  \n"},
        {"ab\r\ncd", 10, 0, false, "ab\ncd\n"},       // CR LF ends a line, no empty line
        {"abcd\nef", 4, 0, false, "abcd\nef\n"},     // LF right after a full line is consumed
        {"abcd\r\nef", 4, 0, false, "abcd\nef\n"},
        {"a\n\nb", 10, 0, false, "a\n\nb\n"},
        {"aaaabbbbcccc", 4, 2, false, "aaaa\nbbbb\n"},
        {"aaaabbbbcccc", 4, 0, false, "aaaa\nbbbb\ncccc\n"},
        {"abc<def", 4, 0, false, "abc<de\nf\n"},     // never cut right after "<"
        {"ab</cd", 4, 0, false, "ab</cd\n"},         // nor right after "</"
        {"ação!", 2, 0, false, "aç\não\n!\n"},       // widths count characters
        {"Ol\xE1 mundo", 20, 0, false, "Olá mundo\n"},  // bytes that are not UTF-8 are read as 1252
        {"abc", 0, 0, false, "a\nb\nc\n"},           // a zero width still advances
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.width));
        EXPECT_EQ(WrapToWidth(c.text, c.width, c.maxLines, c.pad), c.expected);
    }
}

TEST(TextLines, WrapToWidthLongReply) {
    // An error page wrapped at 80 columns and 20 lines, as replies are shown.
    std::string page;
    for (int i = 0; i < 50; ++i) page += std::string(100, static_cast<char>('a' + i % 26)) + "\r\n";
    const std::string wrapped = WrapToWidth(page, 80, 20, false);
    int lines = 0;
    std::size_t from = 0;
    for (std::size_t lf = wrapped.find('\n'); lf != std::string::npos; lf = wrapped.find('\n', from)) {
        EXPECT_LE(lf - from, 80u);
        ++lines;
        from = lf + 1;
    }
    EXPECT_EQ(lines, 20);
    EXPECT_EQ(from, wrapped.size());
    EXPECT_EQ(wrapped.substr(0, 81), std::string(80, 'a') + "\n");
    EXPECT_EQ(wrapped.substr(81, 21), std::string(20, 'a') + "\n");
}

TEST(TextDelimited, DetectDelimiter) {
    EXPECT_EQ(DetectDelimiter("a,b;c", ""), ';');  // candidate order, not text order
    EXPECT_EQ(DetectDelimiter("a,b", ""), ',');
    EXPECT_EQ(DetectDelimiter("a|b", ""), '|');
    EXPECT_EQ(DetectDelimiter("abc", ""), ' ');
    EXPECT_EQ(DetectDelimiter("", ""), ' ');
    EXPECT_EQ(DetectDelimiter("a,b;c", ",;"), ',');
    EXPECT_EQ(DetectDelimiter("a\tb", "\t"), '\t');
}

TEST(TextDelimited, SplitToArray) {
    struct Case {
        char delimiter;
        const char* text;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {';', "a;\"b;c\";", {"a", "b;c", ""}},
        {',', "", {}},
        {',', "a", {"a"}},
        {',', "a,,b", {"a", "", "b"}},
        {',', ",a", {"", "a"}},
        {',', ",", {"", ""}},
        {',', " a , b ", {" a ", " b "}},     // strict: spaces are ordinary characters
        {',', "\"x\"\"y\",z", {"x\"y", "z"}},  // doubled quotes stand for one
        {',', "\"ab\"cd,e", {"ab", "cd", "e"}},  // text after the closing quote is a further field
        {',', "\"open,rest", {"open,rest"}},   // an unclosed quote runs to the end
        {',', "\"\",x", {"", "x"}},
        {',', "a\"b,c", {"a\"b", "c"}},        // a quote inside a field is ordinary
        {'|', "ç|ã", {"ç", "ã"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitToArray(c.delimiter, c.text), c.fields) << c.text;
}

TEST(TextDelimited, AppendDelimitedFieldsAppends) {
    TStringList list;
    list.Add("kept");
    EXPECT_EQ(AppendDelimitedFields("a@x.com; b@y.com", ';', list, '"'), 2);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "kept");
    EXPECT_EQ(list[1], "a@x.com");
    EXPECT_EQ(list[2], " b@y.com");

    EXPECT_EQ(AppendDelimitedFields("", ';', list, '"'), 0);
    EXPECT_EQ(list.Count(), 3);
}

TEST(TextDelimited, AppendDelimitedFieldsQuoteCharacters) {
    TStringList noQuote;
    // Replies separated by vertical bars are parsed without quoting.
    EXPECT_EQ(AppendDelimitedFields("\"a|b\"|c", '|', noQuote, '\0'), 3);
    ASSERT_EQ(noQuote.Count(), 3);
    EXPECT_EQ(noQuote[0], "\"a");
    EXPECT_EQ(noQuote[1], "b\"");
    EXPECT_EQ(noQuote[2], "c");

    TStringList apostrophe;
    EXPECT_EQ(AppendDelimitedFields("'a|b'|c|", '|', apostrophe, '\''), 3);
    ASSERT_EQ(apostrophe.Count(), 3);
    EXPECT_EQ(apostrophe[0], "a|b");
    EXPECT_EQ(apostrophe[1], "c");
    EXPECT_EQ(apostrophe[2], "");
}

}  // namespace
}  // namespace vrel
