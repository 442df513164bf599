// The tag index answers group extractions and field reads exactly as the
// XML reader's text searches do: random texts made of tag fragments (names
// of different case and length, prefixes, attributes, tags left open, stray
// "<", multi-byte characters) are read both ways, level by level.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/XmlTagIndex.h"
#include "foundation/vogLeitor.h"

namespace vrel {
namespace {

std::string RandomText(std::mt19937& random, int pieces) {
    static const std::vector<std::string> kPieces = {
        "<a>",  "</a>", "<a ",  "<a:",  "</a:", "<A>", "</A>", "<ab>", "</ab>", "<b>", "</b>", "<b k=\"1\">",
        "<b:x>", "</b:x>", "<a/>", "x",  " ",    "\t",  "\r\n", "<",   ">",     ":",   "/",   "é",
        "1.5",  "&amp;", "<a\t>", "</a >", "<ab ", "<<", "</",  "<ab:", "</b>\n", "<c>", "</c>",
        // Names around the length the index packs into its keys.
        "<abcdefg>", "</abcdefg>", "<abcdefgh>", "</ABCDEFGH>", "<abcdefgX>", "</abcdefgh>", "<ABCDEFGHI>", "</abcdefghi>",
    };
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::string text;
    for (int k = 0; k < pieces; ++k) text += kPieces[pick(random)];
    return text;
}

std::string_view SpanText(const TXmlTagIndex& index, const TXmlSpan& span) {
    return index.Text().substr(span.begin, span.end - span.begin);
}

TEST(XmlTagIndex, AgreesWithTheReaderOnRandomTexts) {
    const std::vector<std::string> names = {"a", "A", "ab", "b", "c", "abcdefg", "abcdefgh", "ABCDEFGH", "abcdefghi"};
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomText(random, length(random));
        SCOPED_TRACE(testing::Message() << "text: " << text);
        TLeitor leitor;
        leitor.SetArquivo(text);
        TXmlTagIndex index;
        index.Build(leitor.Arquivo());
        std::vector<TXmlTagIndex::TSkipMemo> memos(3);
        TXmlSpan levels[3] = {index.Whole()};

        // Field reads of the whole text.
        leitor.Grupo = leitor.Arquivo();
        for (const std::string& tag : names)
            ASSERT_EQ(index.FieldText(levels[0], TXmlName(tag)), leitor.rCampo(tcEsp, tag).AsString()) << "field " << tag;

        // Two levels deep, items walked forward (the skip memo) and then
        // out of order.
        for (const std::string& outer : names) {
            for (const int item : {1, 2, 3, 2, 1, 4}) {
                const std::string expected = leitor.rExtrai(1, outer, "", item);
                TXmlSpan group;
                const bool found = index.Extract(levels[0], TXmlName(outer), item, memos[0], group);
                ASSERT_EQ(found, !expected.empty()) << outer << " item " << item;
                if (!found) continue;
                ASSERT_EQ(SpanText(index, group), expected) << outer << " item " << item;
                levels[1] = group;
                for (const std::string& tag : names)
                    ASSERT_EQ(index.FieldText(group, TXmlName(tag)), leitor.rCampo(tcEsp, tag).AsString())
                        << outer << " item " << item << " field " << tag;
                for (const std::string& inner : names) {
                    const std::string expectedInner = leitor.rExtrai(2, inner, "", 2);
                    TXmlSpan innerGroup;
                    const bool innerFound = index.Extract(levels[1], TXmlName(inner), 2, memos[1], innerGroup);
                    ASSERT_EQ(innerFound, !expectedInner.empty()) << outer << "/" << inner;
                    if (innerFound) {
                        ASSERT_EQ(SpanText(index, innerGroup), expectedInner) << outer << "/" << inner;
                    }
                }
            }
        }
    }
}

TEST(XmlTagIndex, KeysOfTheTagsAreTheKeysOfTheirNames) {
    // Every byte value, at every place of names of 1 to 20 bytes, with the
    // text ending right after the name or going on.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(1, 20);
    for (int round = 0; round < 20000; ++round) {
        std::string name;
        for (int k = length(random); k > 0; --k) {
            char c = static_cast<char>(byte(random));
            if (c == '>' || c == ' ' || c == ':' || c == '<' || (name.empty() && c == '/')) c = name.empty() ? 'q' : "q/\t\r\n"[k % 5];
            name += c;
        }
        const std::string text = "<" + name + (round % 2 == 0 ? ">" : "> and more text after it");
        TXmlTagIndex index;
        index.Build(text);
        ASSERT_EQ(index.Count(), 1u);
        ASSERT_EQ(index.Name(0), name);
        ASSERT_EQ(index.Key(0), XmlNameKey(name)) << name;
        ASSERT_EQ(index.Delimiter(0), '>');
        ASSERT_EQ(index.NameHoldsSlashOrBreak(0), name.find_first_of("/\t\r\n") != std::string::npos) << name;
    }
}

TEST(XmlTagIndex, NamesItCannotAnswerFor) {
    struct Case {
        std::string name;
        bool indexable;
    };
    const std::vector<Case> cases = {
        {"det", true},      {"", false},         {"ds:Signature", false}, {"det nItem", false},
        {"a>", false},      {"/det", false},     {"é", false},            {std::string(128, 'x'), true},
        {std::string(129, 'x'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(XmlIndexableName(c.name), c.indexable) << c.name;
}

TEST(XmlTagIndex, RunsOfOpenAnglesAndLongNamesStayCheap) {
    // Every "<" starts a tag whose name would run to the end of the text: the
    // name scan is bounded, and long names never match a short one.
    const std::string text = std::string(200000, '<') + "a>" + std::string(300, 'n') + "></a>";
    TXmlTagIndex index;
    index.Build(text);
    TXmlTagIndex::TSkipMemo memo;
    TXmlSpan group;
    ASSERT_TRUE(index.Extract(index.Whole(), "a", 1, memo, group));
    EXPECT_EQ(index.Text().substr(group.begin, group.end - group.begin), "<a>" + std::string(300, 'n') + "></a>");
    EXPECT_EQ(index.FieldText(index.Whole(), "a"), std::string(300, 'n') + ">");
    EXPECT_FALSE(index.Extract(index.Whole(), TXmlName(std::string(100, 'n')), 1, memo, group));
}

// The tags named from a prefix are the places of "<prefix" and "</prefix" in
// the text, whatever follows the prefix and wherever the text ends.
TEST(XmlTagIndex, TagsNamedFromAPrefixAreWhereTheTextHoldsIt) {
    std::mt19937 random(20261213);
    const std::vector<std::string> prefixes = {"a", "ab", "A", "det", "total", "abcdefg"};
    for (int round = 0; round < 2000; ++round) {
        std::string text = RandomText(random, static_cast<int>(random() % 60));
        text += std::vector<std::string>{"<det", "</tot", "<total", "<Total\t", "<de", ""}[random() % 6];
        TXmlTagIndex index;
        index.Build(text);
        for (const std::string& prefix : prefixes) {
            std::vector<std::size_t> expected;
            for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
                const std::size_t name = at + (text.compare(at, 2, "</") == 0 ? 2 : 1);
                if (text.compare(name, prefix.size(), prefix) == 0) expected.push_back(at);
            }
            std::vector<std::size_t> found;
            for (const std::size_t tag : index.TagsNamedFrom(prefix)) found.push_back(index.TagAt(tag));
            ASSERT_EQ(found, expected) << prefix << " in " << text;
        }
    }
}

// Random texts where the literals' first bytes are frequent, each literal
// sometimes placed in them (at block edges, in the tail, straddling the
// end): `check(text, literal)` for every pair.
template <typename Check>
void ForRandomTextsAndLiterals(Check check) {
    const std::vector<std::string> literals = {"<t", "<total", "det", "<det nItem=", "aa", "\xC3\xA9x"};
    const std::string alphabet = "<tdeoal a>\xC3\xA9x";
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> length(0, 90);
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    for (int round = 0; round < 4000; ++round) {
        std::string text(length(random), ' ');
        for (char& c : text) c = alphabet[letter(random)];
        for (const std::string& literal : literals) {
            std::string placed = text;
            if (!placed.empty() && round % 3 == 0) placed.replace(random() % placed.size(), 0, literal);
            check(placed, literal);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// XmlFindLiteral finds what std::string_view::find finds: literals of two
// bytes and more, from every starting point.
TEST(XmlFindLiteral, AgreesWithFindOnRandomTexts) {
    ForRandomTextsAndLiterals([](const std::string& placed, const std::string& literal) {
        for (std::size_t from = 0; from <= placed.size() + 1; ++from)
            ASSERT_EQ(XmlFindLiteral(placed, literal, from), std::string_view(placed).find(literal, from))
                << "text [" << placed << "] literal [" << literal << "] from " << from;
    });
    // A literal of one byte or none falls back to find.
    EXPECT_EQ(XmlFindLiteral("abc", "c"), 2u);
    EXPECT_EQ(XmlFindLiteral("abc", ""), 0u);
}

// XmlFindLastLiteral finds the last occurrence std::string_view::rfind
// finds, kept only when it begins at or after the starting point, for
// every starting point, and nothing in a text cut before it.
TEST(XmlFindLastLiteral, AgreesWithRfindOnRandomTexts) {
    ForRandomTextsAndLiterals([](const std::string& placed, const std::string& literal) {
        const std::size_t last = std::string_view(placed).rfind(literal);
        for (std::size_t from = 0; from <= placed.size() + 1; ++from)
            ASSERT_EQ(XmlFindLastLiteral(placed, literal, from),
                      last != std::string_view::npos && last >= from ? last : std::string_view::npos)
                << "text [" << placed << "] literal [" << literal << "] from " << from;
        for (std::size_t size = 0; size <= placed.size(); ++size)
            ASSERT_EQ(XmlFindLastLiteral(std::string_view(placed).substr(0, size), literal),
                      std::string_view(placed).substr(0, size).rfind(literal))
                << "text [" << placed.substr(0, size) << "] literal [" << literal << "]";
    });
    EXPECT_EQ(XmlFindLastLiteral("cabc", "c"), 3u);
    EXPECT_EQ(XmlFindLastLiteral("cabc", "c", 4), std::string_view::npos);
    EXPECT_EQ(XmlFindLastLiteral("abc", ""), 3u);
}

}  // namespace
}  // namespace vrel
