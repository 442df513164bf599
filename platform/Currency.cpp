/*
 * Does exact fixed-point money arithmetic on a signed 64-bit count of ten-thousandths. Operators
 * widen to 128 bits, round half away from zero where they divide, and narrow through one range
 * check that throws EOverflow. Floating values and text instead become decimal digits first, and
 * both pass through the same digit-to-raw conversion, so they round alike.
 */
#include "platform/Currency.h"

#include <cmath>
#include <limits>

#include "platform/DecimalDigits.h"
#include "platform/Exception.h"

namespace vrel {

namespace {

using Wide = __int128;

constexpr Wide kMaxRaw = std::numeric_limits<std::int64_t>::max();
constexpr Wide kMinRaw = std::numeric_limits<std::int64_t>::min();

std::int64_t Checked(Wide v) {
    if (v > kMaxRaw || v < kMinRaw) throw EOverflow("Floating point overflow");
    return static_cast<std::int64_t>(v);
}

// num / den rounded half away from zero (den != 0).
Wide DivRound(Wide num, Wide den) {
    const bool negative = (num < 0) != (den < 0);
    const Wide a = num < 0 ? -num : num;
    const Wide b = den < 0 ? -den : den;
    Wide q = a / b;
    if ((a % b) * 2 >= b) ++q;
    return negative ? -q : q;
}

// Exact raw value (ten-thousandths) of decimal digits, rounded half away
// from zero at the fourth decimal. False when out of range.
bool RawFromDecimal(TDecimalDigits d, std::int64_t& raw) {
    RoundDecimalsAt(d, Currency::kDecimals);
    if (d.IsZero()) {
        raw = 0;
        return true;
    }
    const long places = static_cast<long>(d.exponent) + Currency::kDecimals;  // digits left of the raw point
    // Twenty or more digits cannot fit in 64 bits, and stopping here also bounds the loop.
    // Nineteen digits may still be too large, hence the second check below.
    if (places > 19) return false;
    Wide v = 0;
    for (long i = 0; i < places; ++i) {
        // Pads with zeros when fewer digits are stored than the scale needs: 1.5 held as "15" with
        // exponent 1 gives five places, so 15000.
        const char c = i < static_cast<long>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0';
        v = v * 10 + (c - '0');
    }
    if (d.negative) v = -v;
    if (v > kMaxRaw || v < kMinRaw) return false;
    raw = static_cast<std::int64_t>(v);
    return true;
}

}  // namespace

std::int64_t Currency::RawFromFloat(long double value) {
    if (!std::isfinite(value)) throw EMathError("Invalid floating point operation");
    std::int64_t raw = 0;
    if (!RawFromDecimal(DecimalFromFloat(value, 18), raw)) throw EOverflow("Floating point overflow");
    return raw;
}

void Currency::RaiseWholeOverflow() { throw EOverflow("Floating point overflow"); }

double Currency::ToDouble() const { return static_cast<double>(ToExtended()); }

long double Currency::ToExtended() const { return static_cast<long double>(raw_) / kScale; }

std::int64_t Currency::Round() const { return static_cast<std::int64_t>(DivRound(raw_, kScale)); }

Currency Currency::RoundTo(int decimals) const {
    if (decimals < 0) decimals = 0;
    if (decimals >= kDecimals) return *this;
    std::int64_t unit = 1;
    for (int i = decimals; i < kDecimals; ++i) unit *= 10;
    // The multiplication can push a value near the limit out of range, so the check follows it.
    // With two decimals the unit is 100, and raw 12350 becomes 12400.
    return FromRaw(Checked(DivRound(raw_, unit) * unit));
}

std::string Currency::ToString() const { return DecimalToPlainText(DecimalFromScaled(raw_, kDecimals)); }

bool Currency::TryParse(std::string_view text, Currency& out, char decimalSeparator) {
    TDecimalDigits d;
    if (!ParseDecimalText(text, decimalSeparator, d)) return false;
    std::int64_t raw = 0;
    // On failure `out` keeps its previous value; out-of-range numbers fail just like malformed
    // text.
    if (!RawFromDecimal(d, raw)) return false;
    out = FromRaw(raw);
    return true;
}

Currency Currency::Parse(std::string_view text, char decimalSeparator) {
    Currency c;
    if (!TryParse(text, c, decimalSeparator))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return c;
}

Currency operator+(Currency a, Currency b) { return Currency::FromRaw(Checked(Wide(a.raw_) + b.raw_)); }

Currency operator-(Currency a, Currency b) { return Currency::FromRaw(Checked(Wide(a.raw_) - b.raw_)); }

Currency operator*(Currency a, Currency b) {
    // The raw product carries the scale twice, so one factor is divided out: 1.5 * 2 is 15000 *
    // 20000 / 10000 = 30000.
    return Currency::FromRaw(Checked(DivRound(Wide(a.raw_) * b.raw_, Currency::kScale)));
}

Currency operator/(Currency a, Currency b) {
    if (b.raw_ == 0) throw EZeroDivide("Division by zero");
    return Currency::FromRaw(Checked(DivRound(Wide(a.raw_) * Currency::kScale, b.raw_)));
}

// Widening before negating matters for the lowest raw value, whose positive counterpart does not
// fit in 64 bits and therefore throws.
Currency Currency::operator-() const { return FromRaw(Checked(-Wide(raw_))); }

}  // namespace vrel
