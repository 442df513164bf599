// RFC 2047 encoded words: when a header text is encoded, how it is split
// into words, how addresses are written, and decoding of "B" and "Q" words.
#include "net/Quibinline.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrel {
namespace {

TEST(Rfc2047, WhichTextsNeedEncoding) {
    // Plain ASCII can need encoding too: the colon, quote, at sign, equals sign, bracket and
    // control characters all trigger it. An underscore alone does not, as it has a special meaning
    // only inside a "Q" word.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Nota fiscal 123-A", false}, {"under_score", false},  {"a:b", true},   {"Re: nota", true},
        {"emissão", true},            {"tab\there", true},     {"\"quoted\"", true}, {"a@b", true},
        {"x=y", true},                {"del\x7F", true},       {"(c)", true},   {"", false},
    };
    for (const auto& [text, needs] : cases) EXPECT_EQ(HeaderNeedsEncoding(text), needs) << text;
}

TEST(Rfc2047, EncodesOnlyWhenNeeded) {
    EXPECT_EQ(EncodeHeaderText("Nota fiscal 123-A", UTF_8, UTF_8), "Nota fiscal 123-A");
    // The text is converted to the target charset before it is escaped: the single CP1252 byte E7
    // becomes C3 A7 and is written as =C3=A7. The ISO-8859-1 case below goes the other way, from
    // two bytes to one.
    EXPECT_EQ(EncodeHeaderText("\x61\xE7\xE3\x6F", CP1252, UTF_8), "=?UTF-8?Q?a=C3=A7=C3=A3o?=");
    EXPECT_EQ(EncodeHeaderText("Nota: 1", UTF_8, UTF_8), "=?UTF-8?Q?Nota=3A_1?=");
    EXPECT_EQ(EncodeHeaderText("emissão", UTF_8, ISO_8859_1), "=?ISO-8859-1?Q?emiss=E3o?=");
    // Inside a "Q" word an underscore stands for a space, so a real one has to be written as =5F
    // or it would decode as a space.
    EXPECT_EQ(EncodeHeaderText("a_b: c", UTF_8, UTF_8), "=?UTF-8?Q?a=5Fb=3A_c?=");
}

TEST(Rfc2047, LongTextIsSplitAfterEncodedSpaces) {
    const std::string text =
        "Nota fiscal eletrônica número 123456 emitida por Comércio de Alimentos São João Ltda: confira";
    const std::string encoded = EncodeHeaderWords(text, UTF_8, UTF_8);
    std::vector<std::string> words;
    std::size_t start = 0;
    // Spaces of the text are written as underscores, so a real space can only be the gap between
    // two words.
    while (start < encoded.size()) {
        std::size_t end = encoded.find(' ', start);
        if (end == std::string::npos) end = encoded.size();
        words.push_back(encoded.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_GT(words.size(), 2u);
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string& w = words[k];
        // The opening "=?UTF-8?Q?" takes 10 characters and the closing "?=" takes 2, so a size
        // above 12 means the word carries data.
        ASSERT_TRUE(w.rfind("=?UTF-8?Q?", 0) == 0 && w.size() > 12 && w.substr(w.size() - 2) == "?=") << w;
        const std::string data = w.substr(10, w.size() - 12);
        if (k + 1 < words.size()) {
            // Each word but the last ends with an encoded space, so no word of the text and no
            // multi-byte character is cut in two.
            EXPECT_EQ(data.back(), '_') << w;
            EXPECT_GT(data.size(), 32u) << w;
        }
        // RFC 2047 allows at most 75 characters for an encoded word, delimiters included.
        EXPECT_LT(w.size(), 76u) << w;
    }
    // The decoder drops the gaps between neighbouring words, so the spaces that come back are
    // those encoded at the word ends.
    EXPECT_EQ(DecodeHeaderWords(encoded, UTF_8), text);
}

TEST(Rfc2047, DecodesWords) {
    // Charset and encoding letter are matched in either case, and a language suffix such as
    // "*pt-BR" is ignored. White space between two words vanishes, but the space between a word
    // and plain text stays. Malformed words and unknown encodings come back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=?UTF-8?Q?a=C3=A7=C3=A3o?=", "ação"},
        {"=?utf-8?q?a=C3=A7=C3=A3o?=", "ação"},
        {"=?ISO-8859-1?B?Yefjbw==?=", "ação"},
        {"=?windows-1252?Q?=93aspas=94_e_=80?=", "“aspas” e €"},
        {"=?UTF-8?Q?Nota_?= =?UTF-8?Q?fiscal?=", "Nota fiscal"},
        {"=?UTF-8?Q?a?=  \t =?UTF-8?Q?b?=", "ab"},
        {"Re: =?UTF-8?Q?emiss=C3=A3o?= ok", "Re: emissão ok"},
        {"  =?UTF-8?Q?x?=", "x"},
        {"=?UTF-8*pt-BR?Q?ol=C3=A1?=", "olá"},
        {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
        {"=?broken?= tail", "=?broken?= tail"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& [encoded, decoded] : cases) EXPECT_EQ(DecodeHeaderWords(encoded, UTF_8), decoded) << encoded;
    // Into a single-byte charset.
    EXPECT_EQ(DecodeHeaderWords("=?UTF-8?Q?a=C3=A7=C3=A3o?=", CP1252), "\x61\xE7\xE3\x6F");
}

TEST(Rfc2047, EncodedWordEndCountsCharacters) {
    // Positions start at 1 and the result is that of the question mark in the closing "?=". This
    // word has 13 characters, so the answer is 12.
    EXPECT_EQ(EncodedWordEnd("=?UTF-8?Q?a?=", 1), 12u);
    // Positions count characters: "é" before the word is one character.
    EXPECT_EQ(EncodedWordEnd("é =?a?q?b?=", 3), 10u);
    // Since positions start at 1, the value 0 is free to mean that no closing mark was found.
    EXPECT_EQ(EncodedWordEnd("=?UTF-8?Q?abc", 1), 0u);
    EXPECT_EQ(EncodedWordEnd("=?a?b?", 1), 0u);
}

TEST(Rfc2047, Addresses) {
    // A bare address passes unchanged and a plain display name gains quotes. The comma forces
    // encoding although the name was quoted: the encoded form has no quotes, and a raw comma would
    // separate two addresses.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"joao@empresa.com.br", "joao@empresa.com.br"},
        {"\"Joao Silva\" <joao@x.com>", "\"Joao Silva\" <joao@x.com>"},
        {"Joao Silva <joao@x.com>", "\"Joao Silva\" <joao@x.com>"},
        // An encoded display name stands bare, never inside double quotes.
        {"\"João Silva\" <joao@x.com>", "=?UTF-8?Q?Jo=C3=A3o_Silva?= <joao@x.com>"},
        {"\"Silva, Maria\" <m@x.com>", "=?UTF-8?Q?Silva=2C_Maria?= <m@x.com>"},
    };
    for (const auto& [address, header] : cases) EXPECT_EQ(EncodeAddressHeader(address, UTF_8, UTF_8), header) << address;
}

TEST(Rfc2047, LineBreaksCannotStartHeaderLines) {
    // The breaks stand after a bare address, inside a quoted name and inside the angle brackets,
    // and come as CRLF, LF alone and CR alone.
    const std::vector<std::string> attacks = {
        "victim@x.com\r\nBcc: evil@y.com",
        "\"Name\r\nBcc: evil@y.com\" <victim@x.com>",
        "Name <victim@x.com\nBcc: evil@y.com>",
        "victim@x.com\rBcc: evil@y.com",
    };
    for (const std::string& attack : attacks) {
        const std::string header = EncodeAddressHeader(attack, UTF_8, UTF_8);
        EXPECT_EQ(header.find_first_of("\r\n"), std::string::npos) << header;
    }
    EXPECT_EQ(EncodeHeaderText("Assunto\r\nBcc: evil@y.com", UTF_8, UTF_8).find_first_of("\r\n"), std::string::npos);
    // A CRLF pair counts as one break and gives one space, not two.
    EXPECT_EQ(SingleLineHeaderText("a\r\nb\nc\rd"), "a b c d");
}

}  // namespace
}  // namespace vrel
