// The value of one field of a fiscal XML layout: what the XML writer takes
// and what the XML reader gives back. It holds nothing, a text, a 32-bit or
// 64-bit integer, a floating-point number, a fixed-point money value, a
// date-time or a Boolean, and converts between them the way a dynamically
// typed value does (a text "12" read as an integer is 12, the integer 0 read
// as a date-time is 30 December 1899 00:00).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Currency.h"
#include "platform/DateTime.h"

namespace vrel {

enum TFieldValueKind : std::uint8_t {
    fvkEmpty,
    fvkString,
    fvkInteger,
    fvkInt64,
    fvkFloat,
    fvkCurrency,
    fvkDateTime,
    fvkBoolean
};

class TFieldValue {
public:
    // A missing value: reads as "", 0, False or the zero date.
    TFieldValue() = default;

    TFieldValue(const char* text) : kind_(fvkString), value_(std::string(text ? text : "")) {}
    TFieldValue(std::string text) : kind_(fvkString), value_(std::move(text)) {}
    TFieldValue(std::string_view text) : kind_(fvkString), value_(std::string(text)) {}

    // Signed types of up to 32 bits are 32-bit integers; wider ones and
    // unsigned 32-bit values are 64-bit integers.
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    TFieldValue(T value)
        : kind_(std::signed_integral<T> && sizeof(T) <= 4 ? fvkInteger : fvkInt64),
          value_(static_cast<std::int64_t>(value)) {}
    TFieldValue(char) = delete;  // a character is not a number: pass a text

    TFieldValue(bool value) : kind_(fvkBoolean), value_(static_cast<std::int64_t>(value ? 1 : 0)) {}
    TFieldValue(double value) : kind_(fvkFloat), value_(static_cast<long double>(value)) {}
    TFieldValue(float value) : kind_(fvkFloat), value_(static_cast<long double>(value)) {}
    TFieldValue(long double value) : kind_(fvkFloat), value_(value) {}
    TFieldValue(Currency value) : kind_(fvkCurrency), value_(value) {}

    // TDateTime is a double, so a date-time is made explicitly.
    static TFieldValue FromDateTime(TDateTime value);

    TFieldValueKind Kind() const { return kind_; }
    bool IsEmpty() const { return kind_ == fvkEmpty; }

    // The value as text: integers in decimal, floating-point numbers in the
    // general format with "." as decimal separator, money values exactly,
    // date-times with DateTimeToStr, Booleans as "True" or "False"; "" when
    // empty.
    std::string AsString() const;
    // Integers from texts follow StrToInt; floating-point values are rounded
    // to the nearest integer. Raise EConvertError when the value has no
    // integer form (a text that is not a number, a value out of range).
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    // Texts are read with "." or "," as decimal separator (the last one of
    // the two that occurs). Raise EConvertError for a text that is no number.
    double AsFloat() const;
    long double AsExtended() const;
    Currency AsCurrency() const;
    // Numbers are date-times already; texts are read by StrToDateTime.
    TDateTime AsDateTime() const;
    // Numbers: not 0; texts: "true"/"false" in any case, or a number.
    bool AsBoolean() const;

private:
    TFieldValueKind kind_ = fvkEmpty;
    std::variant<std::monostate, std::string, std::int64_t, long double, Currency> value_;
};

}  // namespace vrel
