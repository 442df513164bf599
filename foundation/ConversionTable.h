// The one lookup mechanism behind every fiscal code conversion.
//
// Each coded enumeration has a constant table of {value, code} entries. The
// value-to-code direction returns the code of the LAST entry holding the value
// (empty text when none does); the code-to-value direction returns the value of
// the LAST entry whose code matches without regard to ASCII letter case, with
// ok = true, or the value of the table's FIRST entry with ok = false when no
// entry matches. Nothing is trimmed: " 2" is not "2". Neither direction throws.
//
// Three enumerations may also hold the ordinal 255 ("the field is absent"); their
// tables end with an entry {AbsentValue<E>, ""} so that the absent value and the
// empty code convert into each other.
#pragma once

#include "platform/Text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vrel {

template <typename E>
struct TCodeEntry {
    E Value;
    std::string_view Code;
};

// A constant table of N entries for the enumeration E.
template <typename E, std::size_t N>
using TCodeTable = std::array<TCodeEntry<E>, N>;

// Builds a table from a braced list: CodeTable<TvogX>({{a, "1"}, {b, "2"}}).
template <typename E, std::size_t N>
constexpr TCodeTable<E, N> CodeTable(const TCodeEntry<E> (&entries)[N]) {
    TCodeTable<E, N> table{};
    for (std::size_t i = 0; i < N; ++i) table[i] = entries[i];
    return table;
}

// The storable ordinal 255 of an enumeration whose field may be absent.
template <typename E>
inline constexpr E AbsentValue = static_cast<E>(255);

// Value to code: the code of the last entry holding the value, or "".
template <typename E, std::size_t N>
std::string LookupCodeByEnum(std::type_identity_t<E> value, const TCodeTable<E, N>& table) {
    std::string_view result;
    for (const TCodeEntry<E>& entry : table)
        if (entry.Value == value) result = entry.Code;
    return std::string(result);
}

// Code to value: the value of the last entry whose code equals the text
// (ASCII case-insensitive); otherwise the first entry's value and ok = false.
template <typename E, std::size_t N>
E LookupEnumByCode(bool& ok, std::string_view text, const TCodeTable<E, N>& table) {
    static_assert(N > 0, "a code table needs at least one entry");
    ok = false;
    E result = table[0].Value;
    for (const TCodeEntry<E>& entry : table) {
        if (SameText(entry.Code, text)) {
            result = entry.Value;
            ok = true;
        }
    }
    return result;
}

// Compile-time check for tables written in declaration order: the entries hold
// the values 0 .. last in turn, and any further entry is the absent value 255.
template <typename E, std::size_t N>
consteval bool ListsValuesInOrder(const TCodeTable<E, N>& table, E last) {
    const std::size_t count = static_cast<std::size_t>(last) + 1;
    if (count > N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const auto ordinal = static_cast<std::size_t>(table[i].Value);
        if (i < count ? ordinal != i : ordinal != 255) return false;
    }
    return true;
}

}  // namespace vrel
