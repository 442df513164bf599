// Checks shared by the tests of the fiscal code conversions: every value of a
// code table converts to its code and back, codes are read without regard to
// letter case, and an unlisted code gives ok = false and the fallback value.
#pragma once

#include "foundation/ConversionTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>

namespace vrel::test {

inline std::string FlipCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    return out;
}

// Round trip of every value held by the table through the named pair, plus the
// reading rules: case-insensitive, no trimming, fallback for unlisted codes.
template <typename E, std::size_t N>
void CheckConversionPair(const char* name, const TCodeTable<E, N>& table, std::string (*toCode)(E),
                         E (*codeTo)(bool&, std::string_view), E fallback) {
    SCOPED_TRACE(name);
    std::set<int> seen;
    for (const TCodeEntry<E>& entry : table) {
        if (!seen.insert(static_cast<int>(entry.Value)).second) continue;
        SCOPED_TRACE("ordinal " + std::to_string(static_cast<int>(entry.Value)));
        const std::string code = toCode(entry.Value);
        bool ok = false;
        EXPECT_EQ(codeTo(ok, code), entry.Value) << "code \"" << code << "\"";
        EXPECT_TRUE(ok);

        ok = false;
        EXPECT_EQ(codeTo(ok, FlipCase(code)), entry.Value) << "code \"" << FlipCase(code) << "\"";
        EXPECT_TRUE(ok);

        if (!code.empty()) {
            ok = true;
            EXPECT_EQ(codeTo(ok, " " + code), fallback) << "a surrounding blank must not match";
            EXPECT_FALSE(ok);
        }
    }
    bool ok = true;
    EXPECT_EQ(codeTo(ok, "#unlisted#"), fallback);
    EXPECT_FALSE(ok);
}

}  // namespace vrel::test
