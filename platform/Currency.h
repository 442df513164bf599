// Fixed-point decimal with four decimal places over a 64-bit integer: the money
// and quantity type of the invoice model. Parsing, formatting and arithmetic
// are exact; every rounding is half away from zero at the fourth decimal.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

class Currency {
public:
    static constexpr std::int64_t kScale = 10000;  // units per 1.0000
    static constexpr int kDecimals = 4;

    constexpr Currency() = default;

    // Whole numbers convert implicitly and exactly (5 is 5.0000); a number
    // beyond the range (about 9.2E14) raises EOverflow.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    constexpr Currency(T whole) : raw_(RawFromWhole(whole)) {}

    // Floating values convert only explicitly: rounded half away from zero at
    // the fourth decimal, working on the value's 18 significant digits (so
    // Currency(1.00005) is 1.0001). Raises EOverflow when out of range and
    // EMathError for NaN and infinities.
    template <std::floating_point T>
    explicit Currency(T value) : raw_(RawFromFloat(static_cast<long double>(value))) {}

    // The value whose internal count of ten-thousandths is `raw`.
    static constexpr Currency FromRaw(std::int64_t raw) {
        Currency c;
        c.raw_ = raw;
        return c;
    }
    constexpr std::int64_t Raw() const { return raw_; }

    static Currency FromDouble(double value) { return Currency(value); }
    double ToDouble() const;
    long double ToExtended() const;
    explicit operator double() const { return ToDouble(); }

    // Integer part (towards zero) and the value rounded half away from zero.
    constexpr std::int64_t Trunc() const { return raw_ / kScale; }
    std::int64_t Round() const;

    // The value rounded half away from zero to `decimals` places (0..4;
    // values outside that range are clamped): Currency 1.005 at 2 gives 1.01.
    Currency RoundTo(int decimals) const;

    // Exact text with "." as decimal separator and only the needed decimals:
    // "1234.5", "-0.0001", "10".
    std::string ToString() const;

    // Exact parse of a decimal text: optional blanks, sign, digits with at most
    // one `decimalSeparator`, optional exponent (E/e); more than four decimals
    // are rounded half away from zero. No thousands separators.
    static bool TryParse(std::string_view text, Currency& out, char decimalSeparator = '.');
    // Raises EConvertError "'%s' is not a valid floating point value".
    static Currency Parse(std::string_view text, char decimalSeparator = '.');

    // Arithmetic; results are rounded half away from zero at the fourth decimal.
    // Overflow raises EOverflow, division by zero EZeroDivide.
    friend Currency operator+(Currency a, Currency b);
    friend Currency operator-(Currency a, Currency b);
    friend Currency operator*(Currency a, Currency b);
    friend Currency operator/(Currency a, Currency b);
    Currency operator-() const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }
    Currency& operator*=(Currency o) { return *this = *this * o; }
    Currency& operator/=(Currency o) { return *this = *this / o; }

    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

private:
    static std::int64_t RawFromFloat(long double value);
    [[noreturn]] static void RaiseWholeOverflow();
    template <std::integral T>
    static constexpr std::int64_t RawFromWhole(T whole) {
        std::int64_t raw = 0;
        if (__builtin_mul_overflow(whole, kScale, &raw)) RaiseWholeOverflow();
        return raw;
    }
    std::int64_t raw_ = 0;
};

// Free form of Currency::RoundTo.
inline Currency RoundTo(Currency value, int decimals) { return value.RoundTo(decimals); }

}  // namespace vrel
