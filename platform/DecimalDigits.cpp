/*
 * Builds sign, digits and exponent from floats, scaled integers or text, rounds them, and writes
 * them as plain text. Nonzero results pass through Normalize, so equal magnitudes get equal digits
 * and exponent, and zero is an empty string with exponent 0. Both public rounding functions reduce
 * to KeepDigits, which works out how many leading digits survive.
 */
#include "platform/DecimalDigits.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace vrel {

namespace {

void Normalize(TDecimalDigits& d) {
    std::size_t lead = 0;
    while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
    if (lead > 0) {
        d.digits.erase(0, lead);
        // Each leading zero removed shifts the point: "0012" with exponent 3 becomes "12" with
        // exponent 1, still 1.2. Trailing zeros go without any change to the exponent.
        d.exponent -= static_cast<int>(lead);
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exponent = 0;
}

// Keeps the first `keep` digits, rounding half away from zero on the next one.
void KeepDigits(TDecimalDigits& d, long keep) {
    if (d.digits.empty() || keep >= static_cast<long>(d.digits.size())) return;
    // The rounding place lies beyond even the first digit's neighbour, so nothing can round up:
    // 0.00004 at 2 decimals gives keep -2, hence zero.
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        // All kept digits were nines, or none were kept. 99.96 at one decimal turns "999" into
        // "1000" with exponent 3, which is 100; 0.00005 at four decimals has keep 0 and becomes
        // 0.0001.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    Normalize(d);
}

}  // namespace

TDecimalDigits DecimalFromFloat(long double value, int significant) {
    TDecimalDigits d;
    d.negative = std::signbit(value);
    // NaN and infinities yield the same empty digits as zero, so callers must test for them
    // beforehand.
    if (value == 0 || !std::isfinite(value)) return d;
    if (significant < 1) significant = 1;
    if (significant > 18) significant = 18;
    // A whole number of no more digits than asked for is its own digits:
    // exact, and without formatting the binary value (quantities and prices
    // on documents are mostly whole).
    const long double magnitude = std::fabs(value);
    // The bound keeps the cast within 64 bits. A whole number with more digits than requested
    // falls through to be rounded below.
    if (magnitude < 1e18L && magnitude == std::trunc(magnitude)) {
        std::string whole = std::to_string(static_cast<std::uint64_t>(magnitude));
        if (static_cast<int>(whole.size()) <= significant) {
            d.exponent = static_cast<int>(whole.size());
            d.digits = std::move(whole);
            Normalize(d);
            return d;
        }
    }
    // "%.*Le" rounds the exact binary value to the requested digits. Only the
    // digits and the exponent are read, so the locale's radix does not matter.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Le", significant - 1, std::fabs(value));
    const char* p = buf;
    for (; *p && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
    int exp10 = 0;
    if (*p) exp10 = std::atoi(p + 1);
    // Scientific notation has one digit before the point, this form has none: 1234.5 prints as
    // 1.2345e+03 and gets exponent 4.
    d.exponent = exp10 + 1;
    Normalize(d);
    return d;
}

TDecimalDigits DecimalFromScaled(std::int64_t raw, int scale) {
    TDecimalDigits d;
    d.negative = raw < 0;
    // Negating in unsigned arithmetic also covers the lowest int64, whose magnitude has no signed
    // counterpart.
    std::uint64_t magnitude = raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    if (magnitude == 0) return d;
    d.digits = std::to_string(magnitude);
    // With scale 4, raw 12345 gets exponent 1 (1.2345) and raw 5 gets exponent -3 (0.0005).
    d.exponent = static_cast<int>(d.digits.size()) - scale;
    Normalize(d);
    return d;
}

void RoundDecimalsAt(TDecimalDigits& d, int decimals) {
    if (d.digits.empty()) return;
    // Digits to keep are those before the point plus the decimals: 2.675 at 2 keeps 3 of "2675"
    // and rounds to 2.68.
    KeepDigits(d, static_cast<long>(d.exponent) + decimals);
}

void RoundSignificantAt(TDecimalDigits& d, int count) { KeepDigits(d, count); }

bool ParseDecimalText(std::string_view text, char decimalSeparator, TDecimalDigits& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < n && blank(text[i])) ++i;
    TDecimalDigits d;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        d.negative = text[i] == '-';
        ++i;
    }
    long pointPos = -1;
    bool anyDigit = false;
    long intDigits = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            d.digits.push_back(c);
            if (pointPos < 0) ++intDigits;
        } else if (c == decimalSeparator && pointPos < 0) {
            // Only the first separator is taken; a second one ends the loop and fails the
            // end-of-text check.
            pointPos = intDigits;
        } else {
            break;
        }
    }
    // ".5" and "5." pass, a lone separator does not.
    if (!anyDigit) return false;
    long exp10 = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        bool expDigit = false;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            expDigit = true;
            // Stops growing at six digits, so the sum below fits an int while the remaining digits
            // are still consumed.
            if (exp10 < 100000) exp10 = exp10 * 10 + (text[i] - '0');
        }
        if (!expDigit) return false;
        if (expNegative) exp10 = -exp10;
    }
    while (i < n && blank(text[i])) ++i;
    if (i != n) return false;
    // "12.5e2" has 2 integer digits plus 2, so "125" gets exponent 4, which is 1250. out is
    // written only on success.
    d.exponent = static_cast<int>(intDigits + exp10);
    Normalize(d);
    out = std::move(d);
    return true;
}

std::string DecimalToPlainText(const TDecimalDigits& d) {
    // Tested before the sign, so a negative value rounded to zero prints "0", not "-0".
    if (d.IsZero()) return "0";
    std::string s;
    if (d.negative) s.push_back('-');
    const long len = static_cast<long>(d.digits.size());
    // Three layouts by point position: "5" with exponent -3 is 0.0005, "12" with 4 is 1200,
    // "12345" with 4 is 1234.5.
    if (d.exponent <= 0) {
        s += "0.";
        s.append(static_cast<std::size_t>(-d.exponent), '0');
        s += d.digits;
    } else if (d.exponent >= len) {
        s += d.digits;
        s.append(static_cast<std::size_t>(d.exponent - len), '0');
    } else {
        s.append(d.digits, 0, static_cast<std::size_t>(d.exponent));
        s.push_back('.');
        s.append(d.digits, static_cast<std::size_t>(d.exponent), std::string::npos);
    }
    return s;
}

}  // namespace vrel
