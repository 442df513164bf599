/*
 * Replaces the first or every occurrence of a pattern in a UTF-8 text, optionally ignoring case.
 * The work runs in two passes: matches are first collected as byte offsets, then the result is
 * built from the original text in one allocation. Case-insensitive search runs on an upper-cased
 * copy, so that copy must keep every byte offset of the original.
 */
#include "foundation/StrUtilsEx.h"

#include <cstring>
#include <vector>

namespace vrel {

namespace {

// Upper-cased copy whose every character keeps its UTF-8 byte length, so that
// byte offsets found in it are valid in the original text.
std::string UpperSameLength(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 32);
            ++i;
            continue;
        }
        const std::size_t before = i;
        const char32_t c = DecodeUtf8Char(s, i);
        const char32_t u = AnsiUpperChar(c);
        if (u == c || c == kReplacementChar) continue;
        char mapped[4];
        std::size_t width = 0;
        // Only code points below 0x800 are re-encoded: U+00C9 gives C3 89. For larger ones width
        // stays 0, the length test below fails and the character keeps its original bytes.
        if (u < 0x800) {
            mapped[0] = static_cast<char>(0xC0 | (u >> 6));
            mapped[1] = static_cast<char>(0x80 | (u & 0x3F));
            width = 2;
        }
        if (width == i - before) std::memcpy(out.data() + before, mapped, width);
    }
    return out;
}

bool HasCasedChar(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = DecodeUtf8Char(s, i);
        if (AnsiUpperChar(c) != c || AnsiLowerChar(c) != c) return true;
    }
    return false;
}

// Byte offsets of the non-overlapping matches of pattern in text.
std::vector<std::size_t> FindMatches(std::string_view text, std::string_view pattern, bool all) {
    std::vector<std::size_t> matches;
    matches.reserve(32);
    std::size_t from = 0;
    // The pattern must not be empty, or from would never advance; ReplaceTextFast returns early
    // for that case.
    while (from + pattern.size() <= text.size()) {
        const void* hit = ::memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
        if (!hit) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        matches.push_back(at);
        if (!all) break;
        // Resuming after the match keeps matches apart: "aa" in "aaa" is found only at 0.
        from = at + pattern.size();
    }
    return matches;
}

}  // namespace

std::string ReplaceTextFast(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                            TReplaceFlags flags) {
    if (text.empty()) return {};
    if (oldPattern.empty()) return std::string(text);
    const bool all = flags.Contains(rfReplaceAll);

    std::vector<std::size_t> matches;
    if (flags.Contains(rfIgnoreCase)) {
        const std::string pattern = UpperSameLength(oldPattern);
        if (HasCasedChar(oldPattern)) {
            matches = FindMatches(UpperSameLength(text), pattern, all);
        } else {
            // A pattern without cased characters equals its upper-cased form, so the text is
            // searched without copying it.
            matches = FindMatches(text, pattern, all);
        }
    } else {
        matches = FindMatches(text, oldPattern, all);
    }
    if (matches.empty()) return std::string(text);

    // With equal lengths the offsets stay valid while the copy is overwritten in place.
    if (newPattern.size() == oldPattern.size()) {
        std::string out(text);
        for (std::size_t at : matches) out.replace(at, newPattern.size(), newPattern);
        return out;
    }

    std::string out;
    // Exact final size: "a-b-c" with "-" replaced by "::" gives 5 - 2 + 4 = 7. The copies below
    // rely on it, having no bounds checks.
    out.resize(text.size() - matches.size() * oldPattern.size() + matches.size() * newPattern.size());
    char* dst = out.data();
    std::size_t from = 0;
    for (std::size_t at : matches) {
        std::memcpy(dst, text.data() + from, at - from);
        dst += at - from;
        std::memcpy(dst, newPattern.data(), newPattern.size());
        dst += newPattern.size();
        from = at + oldPattern.size();
    }
    std::memcpy(dst, text.data() + from, text.size() - from);
    return out;
}

}  // namespace vrel
