// Fast replace: first match or all matches, case-insensitive search, and a
// cross-check against the plain run-time replace on generated texts.
#include "foundation/StrUtilsEx.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace vrel {
namespace {

const TReplaceFlags kNone{};
const TReplaceFlags kAll{rfReplaceAll};
const TReplaceFlags kIgnore{rfIgnoreCase};
const TReplaceFlags kAllIgnore{rfReplaceAll, rfIgnoreCase};

TEST(TextReplaceFast, Cases) {
    struct Case {
        const char* text;
        const char* oldPattern;
        const char* newPattern;
        TReplaceFlags flags;
        const char* expected;
    };
    const Case cases[] = {
        {"aXbx", "x", "yy", kAllIgnore, "ayybyy"},
        {"aXbx", "x", "yy", kIgnore, "ayybx"},  // only the first match (the X)
        {"aXbx", "x", "yy", kAll, "aXbyy"},
        {"aXbx", "x", "yy", kNone, "aXbyy"},
        {"", "x", "y", kAll, ""},
        {"abc", "", "y", kAll, "abc"},
        {"abc", "z", "y", kAll, "abc"},
        {"aaaa", "aa", "b", kAll, "bb"},  // matches never overlap
        {"aaa", "aa", "b", kAll, "ba"},
        {"abcabc", "b", "X", kAll, "aXcaXc"},  // same length: written over a copy
        {"abc", "abc", "", kAll, ""},
        {"1.000.000,00", ".", "", kAll, "1000000,00"},
        {"a&b&c", "&", "&amp;", kAll, "a&amp;b&amp;c"},
        {"Hello hello", "HELLO", "Hi", kAllIgnore, "Hi Hi"},
        {"AbA", "b", "c", kAllIgnore, "AcA"},  // the result is built from the original text
        {"São são SÃO", "são", "x", kAllIgnore, "x x x"},  // Latin-1 letters fold too
        {"São são", "SÃO", "x", kAll, "São são"},
        {"ÿ-Ÿ", "Ÿ", "y", kAllIgnore, "y-y"},
        {"1-2-3", "-", "--", kIgnore, "1--2-3"},  // a pattern without letters
        {"ação", "ç", "c", kAll, "acão"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " : " + c.oldPattern + " -> " + c.newPattern);
        EXPECT_EQ(ReplaceTextFast(c.text, c.oldPattern, c.newPattern, c.flags), c.expected);
    }
}

TEST(TextReplaceFast, AgreesWithPlainReplaceOnLargeTexts) {
    std::mt19937 gen(20240501);
    // No upper-case "Ç" among the tokens: the plain replace folds ASCII only.
    const std::string tokens[] = {"a", "b", "A", "B", "<", "&", ";", "ç", " "};
    for (int round = 0; round < 40; ++round) {
        std::string text;
        const std::size_t length = 2000 + gen() % 50000;
        while (text.size() < length) text += tokens[gen() % std::size(tokens)];
        const std::string patterns[] = {"a", "ab", "&;", "b<", "A", "ç "};
        const std::string replacements[] = {"", "x", "&amp;", "XYZW"};
        const std::string& pattern = patterns[round % 6];
        const std::string& replacement = replacements[round % 4];
        for (const TReplaceFlags& flags : {kAll, kNone, kAllIgnore, kIgnore}) {
            SCOPED_TRACE("round " + std::to_string(round) + " pattern " + pattern);
            EXPECT_EQ(ReplaceTextFast(text, pattern, replacement, flags),
                      StringReplace(text, pattern, replacement, flags));
        }
    }
}

}  // namespace
}  // namespace vrel
