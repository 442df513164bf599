/*
 * Exercises the text helpers: UTF-8 decoding and validation, code page 1252 conversion, positions,
 * case, trimming, replacing and quoting. Text is held as UTF-8 bytes in std::string, but positions
 * and lengths count code points from 1. Broken input does not raise: the decoder yields U+FFFD and
 * the 1252 encoder writes a fallback byte. The tests share no state, and the helpers return new
 * values except Delete, Insert and AnsiExtractQuotedStr, which change an argument.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace vrel {
namespace {

TEST(TextUtf8, DecodeHandlesIllFormedSequences) {
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    // After a failed sequence, decoding resumes at the very next byte, so these broken cases give
    // one U+FFFD for each byte: ED A0 80 gives three. The first literal is split because b is a
    // hex digit and would join the escape before it.
    const Case cases[] = {
        {"a\xC3\xA7" "b", U"a\u00E7b"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC3", U"\uFFFD"},                    // truncated at the end
        {"\xE2\x82", U"\uFFFD\uFFFD"},          // truncated three-byte sequence
        {"\xC0\xAF", U"\uFFFD\uFFFD"},          // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xFF", U"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToUtf32(c.bytes), c.expected) << c.bytes;
    // EF BF BD is the proper encoding of U+FFFD itself, so finding that character in decoded text
    // does not prove the input was broken.
    EXPECT_TRUE(IsValidUtf8("a\xC3\xA7\xEF\xBF\xBD"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("caf\xE9"));
    EXPECT_EQ(SanitizeUtf8("caf\xE9"), "caf\xEF\xBF\xBD");
}

// The validity check passes ASCII eight bytes at a time: a sequence placed
// at every offset of long ASCII runs (across the eight-byte steps, at the
// very end) is judged as the character decoder judges it.
TEST(TextUtf8, ValidityAgreesWithTheDecoderAtEveryOffset) {
    const std::string sequences[] = {"\xC3\xA7", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD",
                                     "\xC3",     "\xE2\x82",     "\xC0\xAF",         "\xED\xA0\x80",
                                     "\xFF",     "\x80"};
    for (const std::string& sequence : sequences) {
        std::size_t i = 0;
        // U+FFFD means failure unless the sequence really encodes it, hence the exception for EF
        // BF BD.
        const bool decoded = DecodeUtf8Char(sequence, i) != U'\uFFFD' || sequence == "\xEF\xBF\xBD";
        // DecodeUtf8Char advances i past what it consumed, so a valid sequence must also end
        // exactly there.
        const bool valid = decoded && i == sequence.size();
        // Twenty offsets run through two full eight-byte steps and into a third. The tails put the
        // sequence at the very end, one byte before it, or ahead of another full step.
        for (std::size_t before = 0; before < 20; ++before) {
            for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
                const std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
                EXPECT_EQ(IsValidUtf8(text), valid) << before << " " << after;
            }
        }
    }
    // 33 bytes make four full steps and one byte left over.
    EXPECT_TRUE(IsValidUtf8(std::string(33, 'x')));
    EXPECT_TRUE(IsValidUtf8(""));
}

TEST(TextCp1252, RoundTripsEveryDefinedByte) {
    // The loop also takes the bytes that code page 1252 leaves unassigned, such as 0x81. They too
    // must map to a code point that maps back, or a round trip would lose data.
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = Cp1252ToUnicode(static_cast<unsigned char>(b));
        EXPECT_EQ(UnicodeToCp1252(cp), b) << b;
    }
    EXPECT_EQ(Cp1252ToUnicode(0x80), U'\u20AC');
    EXPECT_EQ(Cp1252ToUnicode(0x93), U'\u201C');
    EXPECT_EQ(Cp1252ToUtf8("S\xE3o Paulo \x80"), "São Paulo €");
    // The euro sign has a 1252 byte, 0x80, but Ā has none and becomes the default fallback, a
    // question mark.
    EXPECT_EQ(Utf8ToCp1252("São €Ā"), "S\xE3o \x80?");
    // ANSI files: valid UTF-8 stays, anything else is code page 1252.
    EXPECT_EQ(AnsiToUtf8("ação"), "ação");
    // E7 would need continuation bytes after it and E3 is not one, so the text is not UTF-8 and is
    // read as 1252.
    EXPECT_EQ(AnsiToUtf8("a\xE7\xE3o"), "ação");
}

// ASCII runs are copied as they are, around characters that are converted,
// fall back, or are broken sequences (one fallback byte for each byte that
// starts no whole character).
TEST(TextCp1252, TextsMixingAsciiAndOtherCharactersConvertByCharacter) {
    // A whole character without a 1252 byte costs one fallback however long it is, so the
    // four-byte emoji gives one mark, while the two bytes of a truncated sequence give two.
    const struct {
        std::string utf8;
        std::string cp1252;
    } cases[] = {
        {"", ""},
        {"plain ASCII text, 0123456789 ~", "plain ASCII text, 0123456789 ~"},
        {std::string("tab\tcontrol\x01\x7F end", 18), std::string("tab\tcontrol\x01\x7F end", 18)},
        {"ação São Paulo", "a\xE7\xE3o S\xE3o Paulo"},
        {"€100 – “citação”", "\x80" "100 \x96 \x93" "cita\xE7\xE3o\x94"},
        {"Ā at the start", "? at the start"},
        {"a\xC3", "a?"},
        {"\xE2\x82 b", "?? b"},
        {"x\xFFy\x80z", "x?y?z"},
        {"😀!", "?!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
    // A caller's fallback replaces Ā alone, since the euro sign converts.
    EXPECT_EQ(Utf8ToCp1252("Ā€x", '#'), "#\x80x");
}

TEST(TextPositions, CountCodePointsOneBased) {
    // The word takes 6 bytes but counts as 4 code points.
    EXPECT_EQ(Length("ação"), 4u);
    EXPECT_EQ(Pos("ç", "ação"), 2u);
    EXPECT_EQ(Pos("o", "ação"), 4u);
    EXPECT_EQ(Pos("x", "ação"), 0u);
    EXPECT_EQ(Pos("", "abc"), 0u);
    // The letter stands at 2 and 4, so a search from 3 finds 4. A start past the end or below 1
    // returns 0, the same as no match.
    EXPECT_EQ(PosEx("a", "ãa-a", 3), 4u);
    EXPECT_EQ(PosEx("a", "ãa-a", 5), 0u);
    EXPECT_EQ(PosEx("a", "abc", 0), 0u);
    EXPECT_EQ(Copy("ação", 2, 2), "çã");
    // A start below 1 is treated as 1 and the count is not shortened, so two characters still come
    // back.
    EXPECT_EQ(Copy("ação", 0, 2), "aç");
    EXPECT_EQ(Copy("ação", 3, 100), "ão");
    EXPECT_EQ(Copy("ação", 9, 1), "");
    EXPECT_EQ(Copy("ação", 2, 0), "");
    EXPECT_EQ(CopyFrom("ação", 3), "ão");
    EXPECT_EQ(RightStr("ação", 2), "ão");
    EXPECT_EQ(LeftStr("ação", 9), "ação");
    std::string s = "ação";
    // Both calls edit s in place. Delete removes code points 2 and 3, and Insert puts the text
    // before code point 2, which restores the word.
    Delete(s, 2, 2);
    EXPECT_EQ(s, "ao");
    Insert("çã", s, 2);
    EXPECT_EQ(s, "ação");
    EXPECT_EQ(CharAt("ação", 3), U'ã');
    EXPECT_EQ(CharAt("ação", 5), 0u);
    EXPECT_EQ(StringOfChar(U'é', 3), "ééé");
    EXPECT_EQ(ReverseString("ação"), "oãça");
}

TEST(TextCase, AsciiOnlyUnlessAnsi) {
    // Only a, o and x change here, because the plain functions leave non-ASCII letters alone. The
    // Ansi versions convert those as well.
    EXPECT_EQ(UpperCase("ação x"), "AçãO X");
    EXPECT_EQ(LowerCase("AÇÃO X"), "aÇÃo x");
    EXPECT_EQ(AnsiUpperCase("ação ÿ"), "AÇÃO Ÿ");
    EXPECT_EQ(AnsiLowerCase("AÇÃO ŠŽ"), "ação šž");
    EXPECT_TRUE(SameText("Accept", "ACCEPT"));
    EXPECT_FALSE(SameText("Accept", "Accept-Charset"));
    EXPECT_FALSE(SameText("ação", "AÇÃO"));
    EXPECT_TRUE(AnsiSameText("ação", "AÇÃO"));
    // The order is decided after folding case. By raw bytes, lower case a would sort after A and
    // the result would be reversed.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
    EXPECT_TRUE(StartsText("content-", "Content-Type"));
    EXPECT_TRUE(EndsText(".XML", "nota.xml"));
}

TEST(TextTrimReplaceQuote, PascalSemantics) {
    // Control characters are trimmed along with blanks, and the inner space stays.
    EXPECT_EQ(Trim("\t\r\n x y \x01"), "x y");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x \n"), "  x");
    EXPECT_EQ(Trim(" \u00A0x"), "\u00A0x");  // only <= U+0020 is trimmed

    EXPECT_EQ(StringReplace("aAaA", "a", "b", {}), "bAaA");
    EXPECT_EQ(StringReplace("aAaA", "a", "b", {rfReplaceAll}), "bAbA");
    EXPECT_EQ(StringReplace("aAaA", "a", "b", {rfReplaceAll, rfIgnoreCase}), "bbbb");
    // The first two letters become one a, and the search goes on after them. Rescanning the result
    // would shrink it to a single a.
    EXPECT_EQ(StringReplace("aaa", "aa", "a", {rfReplaceAll}), "aa");  // no rescanning
    EXPECT_EQ(StringReplace("abc", "", "x", {rfReplaceAll}), "abc");

    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
    // Dequoting halves doubled quotes, accepts a missing closing quote and returns unquoted text
    // unchanged. A bare pair of quotes also comes back as it is, not as an empty string.
    EXPECT_EQ(AnsiDequotedStr("\"a\"\"b\"", '"'), "a\"b");
    EXPECT_EQ(AnsiDequotedStr("\"open", '"'), "open");
    EXPECT_EQ(AnsiDequotedStr("plain", '"'), "plain");
    EXPECT_EQ(AnsiDequotedStr("\"\"", '"'), "\"\"");
    // The view is moved past the closing quote, so the caller can go on parsing from the tail.
    std::string_view rest = "'x''y' tail";
    EXPECT_EQ(AnsiExtractQuotedStr(rest, '\''), "x'y");
    EXPECT_EQ(rest, " tail");

    EXPECT_EQ(SplitString("a;;b", ";"), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace vrel
