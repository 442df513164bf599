// Decimal digit strings: the common ground of the number formatters. A value is
// held as sign, significant digits and the position of the decimal point, so
// that rounding happens on decimal digits (half away from zero), as the
// formatting rules require, never on binary fractions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

struct TDecimalDigits {
    bool negative = false;
    // Significant digits without leading or trailing zeros; empty for zero.
    std::string digits;
    // value = 0.digits x 10^exponent (1234.5 is "12345" with exponent 4).
    int exponent = 0;

    bool IsZero() const { return digits.empty(); }
};

// The value's decimal expansion limited to `significant` digits (at most 18),
// correctly rounded from the binary value. The value must be finite.
TDecimalDigits DecimalFromFloat(long double value, int significant = 18);
// The exact digits of raw / 10^scale.
TDecimalDigits DecimalFromScaled(std::int64_t raw, int scale);

// Keeps `decimals` digits after the decimal point, half away from zero.
void RoundDecimalsAt(TDecimalDigits& d, int decimals);
// Keeps `count` significant digits, half away from zero.
void RoundSignificantAt(TDecimalDigits& d, int count);

// Parses [blanks] [sign] digits [separator digits] [(E|e) [sign] digits]
// [blanks] into exact decimal digits. Returns false for any other text.
bool ParseDecimalText(std::string_view text, char decimalSeparator, TDecimalDigits& out);

// The digits as a plain text with "." and no exponent ("-0.0005", "1200").
std::string DecimalToPlainText(const TDecimalDigits& d);

}  // namespace vrel
