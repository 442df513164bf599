// Charset names, code pages and conversions, on the iconv road and on the
// built-in one, cross-checked with Python's codecs.
#include "net/Quibchar.h"
#include "net/Quibicnv.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "foundation/Quibutil.h"

namespace vrel {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

// Reads two digits at a time. A single digit left at the end is ignored, so "-", the oracle's mark
// for no answer, would come out as an empty text rather than as an error; callers must test for it
// first.
std::string Unhex(std::string_view hex) {
    std::string out;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16));
    }
    return out;
}

// Makes the conversions use the built-in tables and codecs for its lifetime.
class BuiltInRoad {
public:
    // With false the guard does nothing, which lets a parameterized test hold one in either mode.
    explicit BuiltInRoad(bool active) : active_(active) {
        if (active_) SetIconvLoadFailed(true);
    }
    ~BuiltInRoad() {
        // Sets the flag to false rather than to its former value, so two active guards must not
        // overlap: the first one destroyed would end the built-in mode for the other.
        if (active_) SetIconvLoadFailed(false);
    }
    // A copy would clear the flag in its own destructor while the first guard is still in use.
    BuiltInRoad(const BuiltInRoad&) = delete;
    BuiltInRoad& operator=(const BuiltInRoad&) = delete;

private:
    bool active_;
};

// Answers of the Python codec oracle, one per command line.
std::vector<std::string> AskPython(const std::vector<std::string>& commands) {
    // Has to outlive the command below, which reads its input from this directory.
    TempDir dir;
    std::string input;
    // One command per line, so a command must not contain a line break. Texts to encode are sent
    // as hexadecimal for this reason too.
    for (const std::string& c : commands) input += c + "\n";
    WriteFile(dir / "commands", input);
    const std::string tool = std::string(VREL_SOURCE_DIR) + "/tests/net/charset_oracle.py";
    const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(tool) + " < " + ShellQuote((dir / "commands").string()));
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), commands.size());
    // Callers index the answers by command number. If the oracle failed or stopped early, the
    // missing answers become empty strings, which fail the comparisons instead of being read past
    // the end.
    lines.resize(commands.size());
    return lines;
}

// ---- Names and code pages ----------------------------------------------------

TEST(CharsetNames, NamesAndAliasesInAnyCase) {
    // Blanks around a name are ignored, and several aliases may lead to one charset. An unknown or
    // empty name is not an error: it gives ISO_8859_1.
    const std::vector<std::pair<std::string, TMimeChar>> cases = {
        {"windows-1252", CP1252}, {"CP1252", CP1252},       {"cp1252", CP1252},         {"latin1", ISO_8859_1},
        {"utf-8", UTF_8},         {"UTF8", UTF_8},          {" utf-8 ", UTF_8},          {"us-ascii", ISO_8859_1},
        {"ISO-8859-15", ISO_8859_15}, {"iso_8859-2", ISO_8859_2}, {"koi8-r", KOI8_R},   {"GBK", CP936},
        {"Kamenicky", CP895},     {"x-cp895", CP895},       {"mUTF-7", UTF_7mod},        {"utf-7", UTF_7},
        {"ucs-2le", UCS_2LE},     {"utf-16", UTF_16},       {"shift_jis", SHIFT_JIS},    {"unknown-charset", ISO_8859_1},
        {"", ISO_8859_1},         {"ISO-8859-1 UTF-8", ISO_8859_1},
    };
    for (const auto& [name, charset] : cases) EXPECT_EQ(CharsetFromName(name), charset) << name;
}

// Many spellings are accepted, but one comes back: "cp1252" and "windows-1252" both read as
// CP1252, whose name is then "WINDOWS-1252".
TEST(CharsetNames, CanonicalNames) {
    EXPECT_EQ(CharsetToName(UTF_8), "UTF-8");
    EXPECT_EQ(CharsetToName(CP1252), "WINDOWS-1252");
    EXPECT_EQ(CharsetToName(ISO_8859_1), "ISO-8859-1");
    EXPECT_EQ(CharsetToName(UCS_2), "ISO-10646-UCS-2");
    EXPECT_EQ(CharsetToName(CP895), "CP-895");
    EXPECT_EQ(CharsetToName(UTF_7mod), "mUTF-7");
    EXPECT_EQ(CharsetToName(UTF_7), "UNICODE-1-1-UTF-7");
}

TEST(CharsetNames, EveryCharsetComesBackFromItsName) {
    // A charset added to or taken from the name table must change this count too.
    EXPECT_EQ(CharsetNameTable().size(), 113u);
    for (std::size_t k = 0; k < kMimeCharCount; ++k) {
        // The cast needs enumerators that run from 0 without gaps. The round trip also proves that
        // no two charsets share a canonical name, since a name leads back to only one of them.
        const auto charset = static_cast<TMimeChar>(k);
        EXPECT_EQ(CharsetFromName(CharsetToName(charset)), charset) << CharsetToName(charset);
    }
}

TEST(CharsetNames, CodePagesAndSystemCharset) {
    // 1200 is the little-endian form and 1201 the big-endian one. An unknown page such as 9999
    // gives CP1252, unlike an unknown name, which gives ISO_8859_1.
    const std::vector<std::pair<int, TMimeChar>> cases = {
        {65001, UTF_8}, {1252, CP1252},   {1200, UCS_2LE},    {1201, UCS_2},   {28591, ISO_8859_1}, {850, ISO_8859_1},
        {708, ISO_8859_6}, {38598, ISO_8859_8}, {895, CP895}, {20866, KOI8_R}, {54936, GB18030},    {9999, CP1252},
    };
    for (const auto& [page, charset] : cases) EXPECT_EQ(CharsetOfCodePage(page), charset) << page;
    EXPECT_EQ(SystemCharset(), UTF_8);
}

TEST(CharsetNames, Signatures) {
    EXPECT_EQ(CharsetSignature(UTF_8), "\xEF\xBB\xBF");
    EXPECT_EQ(CharsetSignature(UCS_2), std::string("\xFE\xFF", 2));
    // The length is passed because the mark holds zero bytes; without it the string would end
    // after FF FE, which would look like a two-byte mark.
    EXPECT_EQ(CharsetSignature(UCS_4LE), std::string("\xFF\xFE\x00\x00", 4));
    EXPECT_EQ(CharsetSignature(CP1252), "");
}

// ---- Tables --------------------------------------------------------------------

TEST(CharsetTables, MatchPythonCodecs) {
    const std::vector<std::pair<TMimeChar, std::string>> codecs = {
        {ISO_8859_1, "latin_1"},    {ISO_8859_2, "iso8859_2"},   {ISO_8859_3, "iso8859_3"}, {ISO_8859_4, "iso8859_4"},
        {ISO_8859_5, "iso8859_5"},  {ISO_8859_6, "iso8859_6"},   {ISO_8859_7, "iso8859_7"}, {ISO_8859_8, "iso8859_8"},
        {ISO_8859_9, "iso8859_9"},  {ISO_8859_10, "iso8859_10"}, {ISO_8859_13, "iso8859_13"},
        {ISO_8859_14, "iso8859_14"}, {ISO_8859_15, "iso8859_15"}, {CP1250, "cp1250"},       {CP1251, "cp1251"},
        {CP1252, "cp1252"},         {CP1253, "cp1253"},          {CP1254, "cp1254"},        {CP1255, "cp1255"},
        {CP1256, "cp1256"},         {CP1257, "cp1257"},          {CP1258, "cp1258"},        {KOI8_R, "koi8_r"},
        {CP852, "cp852"},
    };
    std::vector<std::string> commands;
    for (const auto& entry : codecs) commands.push_back("table " + entry.second);
    // One run of the oracle serves all the codecs. Its answers come in the order of the commands,
    // so k indexes both lists.
    const auto answers = AskPython(commands);
    for (std::size_t k = 0; k < codecs.size(); ++k) {
        const TCodePageTable& table = CodePageTable(codecs[k].first);
        std::string ours;
        // Writes the table the way the oracle answers: four hexadecimal digits per entry, with a
        // space between entries. A char16_t never needs more than four digits, so space, digits
        // and the closing zero take 6 of the 8 bytes.
        for (char16_t u : table) {
            char text[8];
            std::snprintf(text, sizeof text, "%s%04X", ours.empty() ? "" : " ", static_cast<unsigned>(u));
            ours += text;
        }
        EXPECT_EQ(ours, answers[k]) << codecs[k].second;
    }
}

TEST(CharsetTables, KamenickyAndFallbackTables) {
    const TCodePageTable& kamenicky = CodePageTable(CP895);
    // A table covers just the upper half of the bytes, so byte b is found at index b - 0x80.
    EXPECT_EQ(kamenicky[0x80 - 0x80], u'Č');
    EXPECT_EQ(kamenicky[0x87 - 0x80], u'č');
    EXPECT_EQ(kamenicky[0x9B - 0x80], u'Š');
    EXPECT_EQ(kamenicky[0xA0 - 0x80], u'á');
    EXPECT_EQ(kamenicky[0xB0 - 0x80], u'░');  // the upper rows are those of code page 437
    EXPECT_EQ(kamenicky[0xE1 - 0x80], u'ß');
    // Charsets without a table of their own read bytes as ISO-8859-1.
    EXPECT_EQ(&CodePageTable(MAC), &CodePageTable(ISO_8859_1));
}

// ---- Conversions on both roads -------------------------------------------------

class CharsetConvert : public ::testing::TestWithParam<bool> {
protected:
    // Each test gets a fresh fixture, so the mode is set before its body runs and undone after it,
    // even when an assertion ends the body early.
    BuiltInRoad road_{GetParam()};
};

// Runs each test below twice, with false on iconv and with true on the built-in codecs. The two
// names end up in the test names and so must differ.
INSTANTIATE_TEST_SUITE_P(Charset, CharsetConvert, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BuiltIn" : "Iconv"; });

TEST_P(CharsetConvert, Cp1252AndUtf8BothWays) {
    EXPECT_EQ(TranscodeBytes("\x61\xE7\xE3\x6F", CP1252, UTF_8), "\x61\xC3\xA7\xC3\xA3\x6F");
    EXPECT_EQ(TranscodeBytes("\x61\xC3\xA7\xC3\xA3\x6F", UTF_8, CP1252), "\x61\xE7\xE3\x6F");
    // These three bytes are printable in code page 1252 but control codes in ISO-8859-1, so mixing
    // up the two tables would show here.
    EXPECT_EQ(TranscodeBytes("\x80\x93\x94", CP1252, UTF_8), "€“”");
}

TEST_P(CharsetConvert, SameCharsetLeavesBytesAlone) {
    const std::string invalid = "\xFF\xFE\xC3 not utf-8";
    // Equal charsets mean no decoding at all, so even bytes that are invalid in that charset pass
    // unchanged.
    EXPECT_EQ(TranscodeBytes(invalid, UTF_8, UTF_8), invalid);
}

TEST_P(CharsetConvert, ByteOrderMarkOfTheSourceIsDropped) {
    // The literal is split because a hexadecimal escape takes in all the digits that follow, and
    // "a" is one.
    EXPECT_EQ(TranscodeBytes("\xEF\xBB\xBF" "a\xC3\xA7", UTF_8, CP1252), "a\xE7");
    // The target gets no mark of its own: three characters make exactly six bytes, high byte
    // first.
    EXPECT_EQ(TranscodeBytes("\xEF\xBB\xBF" "abc", UTF_8, UCS_2), std::string("\0a\0b\0c", 6));
}

TEST_P(CharsetConvert, CharactersBeyondTheBasicPlaneSurvive) {
    const std::string smile = "nota \xF0\x9F\x98\x80 ok";
    const std::string utf16 = TranscodeBytes(smile, UTF_8, UTF_16);
    // U+1F600 needs a surrogate pair. Less 0x10000 it is F600; its upper ten bits, 3D, give D83D
    // and its lower ten, 200, give DE00. The output is big-endian and has no byte order mark.
    EXPECT_EQ(BytesToLowerHex(utf16), "006e006f007400610020d83dde000020006f006b");
    EXPECT_EQ(TranscodeBytes(utf16, UTF_16, UTF_8), smile);
    EXPECT_EQ(BytesToLowerHex(TranscodeBytes("\xF0\x9F\x98\x80", UTF_8, UCS_4)), "0001f600");
    EXPECT_EQ(TranscodeBytes(TranscodeBytes(smile, UTF_8, UTF_32LE), UTF_32LE, UTF_8), smile);
}

TEST_P(CharsetConvert, Utf7BothForms) {
    // "AOk" is base64 for the UTF-16 bytes 00 E9: three characters carry 18 bits, of which the
    // last two are padding. The "-" ends the shifted run and is not part of the text.
    EXPECT_EQ(TranscodeBytes("+AOk-", UTF_7, UTF_8), "é");
    // A shift character directly followed by "-" stands for itself, which is also why a plain "+"
    // has to be written as "+-".
    EXPECT_EQ(TranscodeBytes("a+-b", UTF_7, UTF_8), "a+b");
    EXPECT_EQ(TranscodeBytes("pre+AOkA4w-pos", UTF_7, UTF_8), "preéãpos");
    EXPECT_EQ(TranscodeBytes("é", UTF_8, UTF_7), "+AOk-");
    EXPECT_EQ(TranscodeBytes("1+1", UTF_8, UTF_7), "1+-1");
    const std::string mixed = "ação 2+2 ok";
    EXPECT_EQ(TranscodeBytes(TranscodeBytes(mixed, UTF_8, UTF_7), UTF_7, UTF_8), mixed);
    // The mailbox-name form shifts with "&" and uses "," in its alphabet.
    EXPECT_EQ(TranscodeBytes("&AOk-", UTF_7mod, UTF_8), "é");
    EXPECT_EQ(TranscodeBytes("a&-b", UTF_7mod, UTF_8), "a&b");
    EXPECT_EQ(TranscodeBytes("Entrada &-", UTF_7mod, UTF_8), "Entrada &");
    EXPECT_EQ(TranscodeBytes("日本", UTF_8, UTF_7mod), "&ZeVnLA-");
    EXPECT_EQ(TranscodeBytes("&ZeVnLA-", UTF_7mod, UTF_8), "日本");
}

TEST_P(CharsetConvert, UnrepresentableCharactersAreReplaced) {
    // Only the eight bytes before the euro sign are compared exactly, so the two modes may differ
    // in what they put for it. LenientDecodingAndByteOrderSwitch checks the built-in substitute.
    const std::string out = TranscodeBytes("preço 10€", UTF_8, ISO_8859_1);
    EXPECT_EQ(out.substr(0, 8), "pre\xE7o 10");
    EXPECT_NE(out.size(), 8u);  // something stands for the euro sign
    // 0x80 is the euro sign of code page 1252 and must not slip into ISO-8859-1 text.
    EXPECT_EQ(out.find('\x80'), std::string::npos);
}

TEST_P(CharsetConvert, AgainstPythonCodecs) {
    const std::vector<std::string> texts = {
        "Nota fiscal eletrônica nº 123: emissão de João, coração e pão",
        "“Emissão” — R$ 1.234,56 € • ok",
        "Příliš žluťoučký kůň úpěl ďábelské ódy",
        "Съешь же ещё этих мягких французских булок",
        "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία",
        "Größe Übermaß äöü ß",
        "nota \xF0\x9F\x98\x80 ok",
    };
    const std::vector<std::pair<TMimeChar, std::string>> charsets = {
        {ISO_8859_1, "latin_1"}, {ISO_8859_2, "iso8859_2"}, {ISO_8859_5, "iso8859_5"}, {ISO_8859_7, "iso8859_7"},
        {ISO_8859_15, "iso8859_15"}, {CP1250, "cp1250"},    {CP1251, "cp1251"},       {CP1252, "cp1252"},
        {KOI8_R, "koi8_r"},      {CP852, "cp852"},          {UTF_16, "utf_16_be"},    {UTF_16LE, "utf_16_le"},
        {UCS_4, "utf_32_be"},    {UTF_32LE, "utf_32_le"},   {UCS_2LE, "utf_16_le"},
    };
    std::vector<std::string> commands;
    // This nesting, charsets outside and texts inside, must stay the same as in the loop below,
    // which matches answers to commands by position alone.
    for (const auto& [charset, codec] : charsets) {
        for (const std::string& text : texts) commands.push_back("encode " + codec + " " + BytesToLowerHex(text));
    }
    const auto answers = AskPython(commands);
    std::map<std::string, int> compared;
    std::size_t k = 0;
    for (const auto& [charset, codec] : charsets) {
        for (const std::string& text : texts) {
            // k moves on before either continue; otherwise a skipped text would shift the answers
            // of all that follow.
            const std::string& answer = answers[k++];
            if (answer == "-") continue;  // the charset cannot hold this text
            // UCS-2 holds no surrogate pairs: only texts of the basic plane count there.
            if (charset == UCS_2LE && text.find('\xF0') != std::string::npos) continue;
            const std::string expected = Unhex(answer);
            // Compared as hexadecimal so that a failure prints readable bytes.
            EXPECT_EQ(BytesToLowerHex(TranscodeBytes(text, UTF_8, charset)), BytesToLowerHex(expected))
                << codec << ": " << text;
            EXPECT_EQ(TranscodeBytes(expected, charset, UTF_8), text) << codec << ": " << text;
            ++compared[codec];
        }
    }
    // Without this check a codec whose texts were all skipped would pass unnoticed. UTF_16LE and
    // UCS_2LE share one count, as both use the codec "utf_16_le".
    for (const auto& [charset, codec] : charsets) EXPECT_GT(compared[codec], 0) << codec;
}

TEST_P(CharsetConvert, BestCharsetFor) {
    EXPECT_EQ(BestCharsetFor("plain ascii text", UTF_8, IdealCharsets()), ISO_8859_1);
    EXPECT_EQ(BestCharsetFor("emissão de nota", UTF_8, IdealCharsets()), ISO_8859_1);
    EXPECT_EQ(BestCharsetFor("Příliš žluťoučký kůň", UTF_8, IdealCharsets()), ISO_8859_2);
    EXPECT_EQ(BestCharsetFor("Съешь же ещё", UTF_8, IdealCharsets()), ISO_8859_5);
    EXPECT_EQ(BestCharsetFor("Ξεσκεπάζω", UTF_8, IdealCharsets()), ISO_8859_7);
    // Candidates are tried in enumeration order, not in the order written.
    EXPECT_EQ(BestCharsetFor("Съешь", UTF_8, TMimeSetChar{KOI8_R, CP1251}), CP1251);
    // Without candidates the answer is ISO_8859_1.
    EXPECT_EQ(BestCharsetFor("anything", UTF_8, TMimeSetChar{}), ISO_8859_1);
    // No candidate holds everything: the one that keeps the most wins.
    EXPECT_EQ(BestCharsetFor("Съешь ž", UTF_8, TMimeSetChar{ISO_8859_1, ISO_8859_5}), ISO_8859_5);
}

TEST(CharsetBuiltIn, LenientDecodingAndByteOrderSwitch) {
    // Fixed to the built-in mode, as the results below, such as the substitute "_", are details of
    // that mode.
    BuiltInRoad road(true);
    // A UCS-2 big-endian source that starts with a little-endian mark.
    EXPECT_EQ(TranscodeBytes(std::string("\xFF\xFE" "a\0b\0", 6), UCS_2, UTF_8), "ab");
    // A trailing odd byte of a two-byte charset is ignored.
    EXPECT_EQ(TranscodeBytes(std::string("\0a\0", 3), UCS_2, UTF_8), "a");
    // The euro sign has no ISO-8859-1 byte: "_" stands for it.
    EXPECT_EQ(TranscodeBytes("\x80", CP1252, ISO_8859_1), "_");
    // Unassigned bytes decode to U+FFFD.
    EXPECT_EQ(TranscodeBytes("\x81", CP1252, UTF_8), "\xEF\xBF\xBD");
    // Charsets that are only names here (no table) pass bytes through as ISO-8859-1.
    EXPECT_EQ(TranscodeBytes("\xE9", MACCE, UTF_8), "é");
}

// ---- The iconv binding ---------------------------------------------------------

TEST(CharsetIconv, BindingOperations) {
    ASSERT_TRUE(IconvLoad());
    EXPECT_TRUE(IconvLoaded());
    // An unknown charset is reported by the invalid descriptor.
    EXPECT_EQ(IconvOpen("UTF-8", "NO-SUCH-CHARSET"), kIconvInvalid);

    // The target charset comes first and the source second.
    TIconvDescriptor d = IconvOpenIgnore("UTF-8", "WINDOWS-1252");
    ASSERT_NE(d, kIconvInvalid);
    std::string out;
    // The result counts the bytes read from the input, including dropped ones. It equals the
    // output length here only by chance, since "ç" grows by one byte and 0x81 disappears.
    EXPECT_EQ(IconvConvert(d, "a\xE7\x81z", out), 4u);
    EXPECT_EQ(out, "a\xC3\xA7z");  // the undefined byte 0x81 is dropped
    EXPECT_EQ(IconvClose(d), 0);
    // Closing also resets the caller's variable, so closing a second time does no harm and again
    // returns 0.
    EXPECT_EQ(d, kIconvInvalid);
    EXPECT_EQ(IconvClose(d), 0);

    // Without //IGNORE the conversion stops at the first bad byte.
    d = IconvOpen("UTF-8", "UTF-8");
    ASSERT_NE(d, kIconvInvalid);
    // The count tells where the conversion stopped: two good bytes before FF. The output replaces
    // what the variable held from the earlier conversion.
    EXPECT_EQ(IconvConvert(d, "ab\xFF" "cd", out), 2u);
    EXPECT_EQ(out, "ab");
    IconvClose(d);

    // A large input with many bad bytes is converted whole.
    std::string big;
    for (int k = 0; k < 20000; ++k) big += "\xC3\xA7\xFF";
    d = IconvOpenIgnore("UTF-16BE", "UTF-8");
    // All 60000 input bytes are counted, although a third of them are dropped. Each of the 20000
    // letters takes two bytes in UTF-16, hence 40000 bytes of output.
    EXPECT_EQ(IconvConvert(d, big, out), big.size());
    EXPECT_EQ(out.size(), 40000u);
    IconvClose(d);

    // The descriptors opened above are closed by now. Once unloaded, opening fails rather than
    // loading the library again, and converting with the invalid descriptor reads nothing.
    ASSERT_TRUE(IconvUnload());
    EXPECT_FALSE(IconvLoaded());
    EXPECT_EQ(IconvOpen("UTF-8", "WINDOWS-1252"), kIconvInvalid);
    EXPECT_EQ(IconvConvert(kIconvInvalid, "abc", out), 0u);
    // The next conversion loads the binding again.
    EXPECT_EQ(TranscodeBytes("\xE7", CP1252, UTF_8), "\xC3\xA7");
    EXPECT_TRUE(IconvLoaded());
}

}  // namespace
}  // namespace vrel
