/*
 * Turns numbers into text and back by the rules of the Pascal run-time, with separators and
 * currency layout taken from the settings passed in. Floating and Currency values first become
 * TDecimalDigits: a sign, a digit string and an exponent, read as 0.digits times ten to that
 * power. Rounding and layout then work on those digits. FloatToStrF offers a fixed set of layouts,
 * FormatFloat splits and applies a mask, and Format walks a template whose conversions call back
 * into FloatToStrF and the hexadecimal writer. The Try readers report failure by False, and the
 * Def forms turn that into the caller's default.
 */
#include "platform/Convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/DecimalDigits.h"
#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

namespace {

[[noreturn]] void InvalidInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// Builds the digits from the lowest four bits up, and the loop runs at least once, so zero gives
// "0". The digits argument is a minimum, capped at 32, and does not cut: 0xABC with 2 stays "ABC",
// with 5 it becomes "00ABC".
std::string HexDigits(std::uint64_t v, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), kHex[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    if (digits > 32) digits = 32;
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<std::size_t>(digits) - s.size(), '0');
    return s;
}

// The run-time's integer reader: leading blanks, sign, decimal or
// hexadecimal ("$", "0x", "x") digits, nothing after. The magnitude must fit
// `maxPositive` (decimal) or `maxHex` (hexadecimal, which may wrap into the
// negative range as the run-time allows).
bool ParseInteger(std::string_view text, std::uint64_t maxPositive, std::uint64_t maxHex, std::int64_t& out,
                  bool narrow) {
    // Only leading spaces are skipped: " 42" reads as 42, while "42 " fails in the digit loop. The
    // result is written on success only.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    }
    // An empty text, or a sign or prefix without digits such as "-" or "$", is not a number.
    if (i >= text.size()) return false;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        const std::uint64_t base = hex ? 16 : 10;
        // A negative decimal may reach one more than the positive maximum, as two's complement
        // does: for 32 bits 2147483648 passes after a "-" but not without it.
        const std::uint64_t limit = hex ? maxHex : maxPositive + (negative ? 1 : 0);
        // Tested before multiplying, so v cannot overflow. With limit 2147483647 and v at
        // 214748364, digit 7 gives (2147483647 - 7) / 10 = 214748364 and passes; digit 8 gives
        // 214748363 and fails.
        if (v > (limit - static_cast<std::uint64_t>(digit)) / base) return false;
        v = v * base + static_cast<std::uint64_t>(digit);
    }
    // For 32 bits "$FFFFFFFF" becomes -1 by sign extension, and a leading "-" then negates that,
    // so "-$FFFFFFFF" gives 1.
    if (hex) {
        // Hexadecimal texts are bit patterns of the target width.
        std::int64_t s = narrow ? static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)))
                                : static_cast<std::int64_t>(v);
        out = negative ? -s : s;
        return true;
    }
    // Negating in unsigned arithmetic also yields the lowest int64, whose magnitude
    // 9223372036854775808 does not fit the signed type.
    out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

// ---- Decimal text assembly ------------------------------------------------

std::string GroupDigits(const std::string& intDigits, char sep) {
    // The variable left counts the digits still to come, so groups align from the right: "1234567"
    // gets a separator after the 1 and after the 4.
    std::string out;
    const std::size_t n = intDigits.size();
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(intDigits[i]);
        const std::size_t left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out.push_back(sep);
    }
    return out;
}

// Integer digits of a rounded value ("" when below 1).
std::string IntegerDigits(const TDecimalDigits& d) {
    // The point stands exponent places into the digits: "12345" with exponent 3 gives "123", and
    // "12" with exponent 4 is filled up to "1200".
    if (d.IsZero() || d.exponent <= 0) return {};
    std::string s = d.digits.substr(0, static_cast<std::size_t>(std::min<long>(d.exponent, static_cast<long>(d.digits.size()))));
    if (static_cast<long>(s.size()) < d.exponent) s.append(static_cast<std::size_t>(d.exponent) - s.size(), '0');
    return s;
}

// Fraction digits of a rounded value, without trailing zeros.
std::string FractionDigits(const TDecimalDigits& d) {
    // Takes what lies right of the point: "12345" with exponent 3 gives "45", "5" with exponent -2
    // gives "005", and an exponent at or past the digit count leaves nothing.
    if (d.IsZero()) return {};
    if (d.exponent >= static_cast<int>(d.digits.size())) return {};
    if (d.exponent >= 0) return d.digits.substr(static_cast<std::size_t>(d.exponent));
    return std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
}

// Zeros go between the sign and the digits, so -3 with minDigits 2 gives "-03"; a plus appears
// only when alwaysSign is set.
std::string ExponentText(int exponent, bool alwaysSign, int minDigits) {
    std::string s;
    if (exponent < 0) s.push_back('-');
    else if (alwaysSign) s.push_back('+');
    std::string digits = std::to_string(exponent < 0 ? -static_cast<long>(exponent) : exponent);
    if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    return s + digits;
}

// General format of decimal digits: up to `precision` significant digits,
// exponent form when the value needs more integer digits than that or is
// below 0.0001.
std::string GeneralText(TDecimalDigits d, int precision, int expDigits, char decimalSep) {
    // Rounding comes before the choice of form because it can carry into a further integer digit:
    // 999.9 at three digits becomes 1000, whose exponent 4 exceeds 3 and selects the exponent
    // form.
    RoundSignificantAt(d, precision);
    if (d.IsZero()) return "0";
    std::string s = d.negative ? "-" : "";
    // 0.0001 has exponent -3 and stays in plain form, while 0.00001 has -4 and is written "1E-5".
    // The printed exponent is one lower than the stored one because one digit moves in front of
    // the point.
    if (d.exponent > precision || d.exponent < -3) {
        s.push_back(d.digits[0]);
        if (d.digits.size() > 1) {
            s.push_back(decimalSep);
            s.append(d.digits, 1, std::string::npos);
        }
        s.push_back('E');
        s += ExponentText(d.exponent - 1, false, expDigits);
        return s;
    }
    const std::string intPart = IntegerDigits(d);
    const std::string frac = FractionDigits(d);
    s += intPart.empty() ? "0" : intPart;
    if (!frac.empty()) {
        s.push_back(decimalSep);
        s += frac;
    }
    return s;
}

// Writes exactly precision mantissa digits, filled up with zeros, and signs the exponent even when
// positive: 1234.5 with precision 6 and three exponent digits gives "1.23450E+003". The precision
// must be at least 1, since the first mantissa digit is read without a test; FormatDecimal clamps
// it.
std::string ExponentFormText(TDecimalDigits d, int precision, int expDigits, char decimalSep) {
    RoundSignificantAt(d, precision);
    std::string mantissa = d.digits;
    mantissa.resize(static_cast<std::size_t>(precision), '0');
    std::string s = d.negative && !d.IsZero() ? "-" : "";
    s.push_back(mantissa[0]);
    if (precision > 1) {
        s.push_back(decimalSep);
        s.append(mantissa, 1, std::string::npos);
    }
    s.push_back('E');
    s += ExponentText(d.IsZero() ? 0 : d.exponent - 1, true, expDigits);
    return s;
}

// Fixed format without sign: integer digits (grouped when asked), then
// exactly `decimals` decimals.
std::string FixedMagnitude(const TDecimalDigits& rounded, int decimals, bool grouping, const TFormatSettings& s) {
    // The value must already be rounded to the wanted decimals, because the resize below would cut
    // surplus digits instead of rounding them. 0.5 with two decimals is put together from "0" and
    // "50".
    std::string intPart = IntegerDigits(rounded);
    if (intPart.empty()) intPart = "0";
    std::string out = grouping ? GroupDigits(intPart, s.ThousandSeparator) : intPart;
    if (decimals > 0) {
        std::string frac = FractionDigits(rounded);
        frac.resize(static_cast<std::size_t>(decimals), '0');
        out.push_back(s.DecimalSeparator);
        out += frac;
    }
    return out;
}

// The amount comes without a sign, which the chosen layout adds. With "R$" and "5,00", negative
// code 14 gives "(R$ 5,00)" and code 1 gives "-R$5,00". Codes not listed share the default, so
// positive code 2 gives "R$ 5,00".
std::string CurrencyLayout(const std::string& amount, bool negative, const TFormatSettings& s) {
    const std::string& c = s.CurrencyString;
    if (!negative) {
        switch (s.CurrencyFormat) {
            case 0: return c + amount;
            case 1: return amount + c;
            case 3: return amount + " " + c;
            default: return c + " " + amount;
        }
    }
    switch (s.NegCurrFormat) {
        case 0: return "(" + c + amount + ")";
        case 1: return "-" + c + amount;
        case 2: return c + "-" + amount;
        case 3: return c + amount + "-";
        case 4: return "(" + amount + c + ")";
        case 5: return "-" + amount + c;
        case 6: return amount + "-" + c;
        case 7: return amount + c + "-";
        case 8: return "-" + amount + " " + c;
        case 10: return amount + " " + c + "-";
        case 11: return c + " " + amount + "-";
        case 12: return c + " -" + amount;
        case 13: return amount + "- " + c;
        case 14: return "(" + c + " " + amount + ")";
        case 15: return "(" + amount + " " + c + ")";
        default: return "-" + c + " " + amount;
    }
}

// These texts ignore settings and masks. The NaN test must come first, because a NaN is not less
// than zero and would otherwise read as "INF".
std::string NonFinite(long double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string FormatDecimal(const TDecimalDigits& value, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& s, int maxPrecision) {
    // Arguments out of range are clamped, not refused. The digits argument has two meanings: the
    // least number of exponent digits for the general and exponent formats, the number of decimals
    // for the other three.
    precision = std::clamp(precision, 1, maxPrecision);
    switch (format) {
        case ffGeneral:
            return GeneralText(value, precision, std::clamp(digits, 0, 4), s.DecimalSeparator);
        case ffExponent:
            return ExponentFormText(value, precision, std::clamp(digits, 0, 4), s.DecimalSeparator);
        case ffFixed:
        case ffNumber:
        case ffCurrency: {
            digits = std::clamp(digits, 0, 18);
            TDecimalDigits r = value;
            RoundSignificantAt(r, precision);
            // A value with more integer digits than the precision allows goes to exponent form:
            // 12345 with precision 3 has exponent 5 and becomes "1.23E+4". The unrounded value is
            // passed on, since the callee rounds for itself.
            if (!r.IsZero() && r.exponent > precision)
                return ExponentFormText(value, precision, 0, s.DecimalSeparator);
            RoundDecimalsAt(r, digits);
            const std::string amount = FixedMagnitude(r, digits, format != ffFixed, s);
            // The sign is decided after rounding, so -0.001 with two decimals gives "0.00" without
            // a minus.
            const bool negative = r.negative && !r.IsZero();
            if (format == ffCurrency) return CurrencyLayout(amount, negative, s);
            return negative ? "-" + amount : amount;
        }
    }
    return {};
}

// ---- FormatFloat masks ------------------------------------------------------

std::vector<std::string_view> SplitSections(std::string_view mask) {
    // The sections are views into the mask, which must outlive them. At least one comes back. A
    // ";" inside quotes is literal, and empty sections keep their place, so "0.00;;none" gives
    // "0.00", an empty one and "none".
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(mask.substr(start, i - start));
            start = i + 1;
            // After two cuts the rest of the mask is the third section, which is trimmed
            // separately below.
            if (sections.size() == 2) break;
        }
    }
    sections.push_back(mask.substr(start));
    // A third section ends at a further ";" as well.
    if (sections.size() == 3) {
        std::string_view& z = sections[2];
        quote = 0;
        for (std::size_t i = 0; i < z.size(); ++i) {
            if (quote) {
                if (z[i] == quote) quote = 0;
            } else if (z[i] == '\'' || z[i] == '"') {
                quote = z[i];
            } else if (z[i] == ';') {
                z = z.substr(0, i);
                break;
            }
        }
    }
    return sections;
}

// Counts that ApplyMask needs before it can print the first character. "#,##0.00" gives intCount
// 4, firstIntZero 3, decCount 2, lastDecZero 1 and grouping; an index of -1 means there is no "0"
// on that side.
struct MaskInfo {
    int intCount = 0;       // digit placeholders before the point
    int firstIntZero = -1;  // index of the first "0" among them
    int decCount = 0;       // digit placeholders after the point
    int lastDecZero = -1;   // index of the last "0" among them
    bool grouping = false;
    bool scientific = false;
};

// True when position i starts an exponent specifier ("E+", "e-" ...).
bool IsExponentAt(std::string_view m, std::size_t i) {
    return (m[i] == 'E' || m[i] == 'e') && i + 1 < m.size() && (m[i + 1] == '+' || m[i + 1] == '-');
}

// Must follow the same quote and exponent rules as ApplyMask, or the counts would not match the
// placeholders met while printing. An unclosed quote ends the scan because the rest is literal.
MaskInfo ScanMask(std::string_view m) {
    MaskInfo info;
    bool point = false;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const char c = m[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = m.find(c, i + 1);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '0' || c == '#') {
            if (!point) {
                if (c == '0' && info.firstIntZero < 0) info.firstIntZero = info.intCount;
                ++info.intCount;
            } else {
                if (c == '0') info.lastDecZero = info.decCount;
                ++info.decCount;
            }
        } else if (c == '.') {
            point = true;
        } else if (c == ',') {
            // A comma counts wherever it stands outside quotes; its place does not decide where
            // separators are printed.
            info.grouping = true;
        } else if (IsExponentAt(m, i)) {
            info.scientific = true;
            break;  // what follows the exponent's digits is literal text
        }
    }
    return info;
}

std::string ApplyMask(std::string_view m, const MaskInfo& info, const TDecimalDigits& value, bool minus,
                      const TFormatSettings& s) {
    std::string intDigits;
    std::string decDigits;
    int exponent = 0;
    if (info.scientific) {
        // The placeholders set the number of significant digits. With "0.00E+00" and 12345, sig is
        // 3, the digits become "123" with exponent 5, the integer part takes "1" and the decimals
        // "23", and the printed exponent is 5 - 1 = 4: "1.23E+04".
        const int sig = std::clamp(info.intCount + info.decCount, 1, 19);
        TDecimalDigits r = value;
        RoundSignificantAt(r, sig);
        if (!r.IsZero()) {
            exponent = r.exponent - info.intCount;
            std::string all = r.digits;
            all.resize(static_cast<std::size_t>(std::max(sig, info.intCount)), '0');
            intDigits = all.substr(0, static_cast<std::size_t>(info.intCount));
            // Trailing zeros are stripped again so that "#" decimals stay empty; those demanded by
            // a "0" come back through printedDec.
            decDigits = all.substr(static_cast<std::size_t>(info.intCount));
            while (!decDigits.empty() && decDigits.back() == '0') decDigits.pop_back();
            const std::size_t nz = intDigits.find_first_not_of('0');
            intDigits = nz == std::string::npos ? std::string() : intDigits.substr(nz);
        }
    } else {
        intDigits = IntegerDigits(value);
        decDigits = FractionDigits(value);
    }
    // The first "0" and the integer placeholders after it each demand a digit: "0##" forces three,
    // so 5 prints as "005", while "#,##0" forces one.
    const int forced = info.firstIntZero >= 0 ? info.intCount - info.firstIntZero : 0;
    if (static_cast<int>(intDigits.size()) < forced)
        intDigits.insert(0, static_cast<std::size_t>(forced) - intDigits.size(), '0');
    // Decimals run to the last "0" of the mask or to the value's own last digit, whichever is
    // further, within the mask's count: with "0.0##", 3 prints as "3.0" and 1.25 as "1.25".
    const int printedDec =
        std::min(info.decCount, std::max(info.lastDecZero + 1, static_cast<int>(decDigits.size())));

    std::string out;
    if (minus) out.push_back('-');
    const int n = static_cast<int>(intDigits.size());
    std::size_t nextInt = 0;  // next integer digit to print
    // Prints the digits before position upTo and resumes where the last call stopped, so repeating
    // a bound adds nothing. Separators depend on how many integer digits remain.
    auto emitIntDigits = [&](std::size_t upTo) {
        for (; nextInt < upTo; ++nextInt) {
            out.push_back(intDigits[nextInt]);
            const std::size_t left = static_cast<std::size_t>(n) - 1 - nextInt;
            if (info.grouping && left > 0 && left % 3 == 0) out.push_back(s.ThousandSeparator);
        }
    };
    int intSeen = 0;
    int decSeen = 0;
    bool point = false;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const char c = m[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = m.find(c, i + 1);
            if (close == std::string_view::npos) {
                out.append(m.substr(i + 1));
                break;
            }
            out.append(m.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '0' || c == '#') {
            if (!point) {
                ++intSeen;
                // Placeholder k (1-based) ends at digit n - (intCount - k); the
                // first one also prints every digit beyond the mask's width.
                const int upTo = n - (info.intCount - intSeen);
                // With 12345 and "000" the first placeholder has upTo 5 - 2 = 3 and prints "123",
                // the next two print "4" and "5". With 1234 and "00/00" the literal falls in
                // between: "12/34". A bound of zero or less leaves a surplus "#" blank.
                if (upTo > 0) emitIntDigits(static_cast<std::size_t>(upTo));
            } else {
                // Placeholders past printedDec print nothing, and those past the value's own
                // digits print "0".
                if (decSeen < printedDec)
                    out.push_back(decSeen < static_cast<int>(decDigits.size()) ? decDigits[static_cast<std::size_t>(decSeen)] : '0');
                ++decSeen;
            }
        } else if (c == '.' && !point) {
            // Only the first point separates; a later one falls through to the literal branch.
            point = true;
            emitIntDigits(intDigits.size());  // masks without integer placeholders
            // Without decimals to print the separator goes too, so "0.##" turns 3 into "3".
            if (printedDec > 0) out.push_back(s.DecimalSeparator);
        } else if (c == ',') {
            // grouping flag only
        } else if (info.scientific && IsExponentAt(m, i)) {
            emitIntDigits(intDigits.size());
            out.push_back(c);
            // The sign in the mask decides whether a positive exponent shows a plus: "E-00" writes
            // exponent 4 as "E04". The zeros after it set the least number of digits, up to four.
            const bool alwaysSign = m[i + 1] == '+';
            std::size_t j = i + 2;
            int minDigits = 0;
            while (j < m.size() && m[j] == '0') {
                ++minDigits;
                ++j;
            }
            out += ExponentText(exponent, alwaysSign, std::min(minDigits, 4));
            out.append(m.substr(j));  // the rest of the section is literal
            break;
        } else {
            out.push_back(c);
        }
    }
    if (info.intCount + info.decCount > 0) emitIntDigits(intDigits.size());
    return out;
}

// Formats decimal digits with a mask; `general` produces the empty-mask text.
template <typename GeneralFn>
std::string FormatWithMask(std::string_view mask, const TDecimalDigits& value, bool allowGeneralFallback,
                           const TFormatSettings& s, GeneralFn general) {
    if (mask.empty()) return general();
    const std::vector<std::string_view> sections = SplitSections(mask);
    // An empty section counts as absent: with "0.00;;none", -5 falls back to the first section and
    // prints "-5.00", while zero prints "none".
    auto present = [&](std::size_t k) { return k < sections.size() && !sections[k].empty(); };
    std::size_t index = 0;
    if (value.IsZero()) index = present(2) ? 2 : 0;
    else if (value.negative) index = present(1) ? 1 : 0;
    std::string_view section = sections[index];
    // Only the first section can be empty here, since the other two are chosen just when present.
    if (section.empty()) return general();
    MaskInfo info = ScanMask(section);
    TDecimalDigits rounded = value;
    if (!info.scientific) {
        // From 10^18 on, which is exponent 19, a floating value outgrows the 18 digits taken from
        // it, so the general text replaces the mask. The Currency overload passes False and is not
        // diverted here.
        if (allowGeneralFallback && !value.IsZero() && value.exponent > 18) return general();
        RoundDecimalsAt(rounded, info.decCount);
        // With "0.00;(0.00)", -0.001 first selects the second section, then rounds to zero and is
        // printed by the first as "0.00".
        if (rounded.IsZero() && !value.IsZero()) {
            // Rounds to zero: the zero section when there is one, otherwise
            // the first section without a minus.
            index = present(2) ? 2 : 0;
            section = sections[index];
            info = ScanMask(section);
            rounded = TDecimalDigits{};
        }
    }
    // Only the first section gets an automatic minus. A negative section brings its own marks, so
    // "0.00;(0.00)" prints -5 as "(5.00)".
    const bool minus = index == 0 && value.negative && !rounded.IsZero() &&
                       !(info.scientific && value.IsZero());
    return ApplyMask(section, info, rounded, minus, s);
}

}  // namespace

// ---- Integers -----------------------------------------------------------

std::string IntToStr(std::int64_t value) { return std::to_string(value); }
std::string UIntToStr(std::uint64_t value) { return std::to_string(value); }

std::string IntToHex(std::int32_t value, int digits) {
    // Going through 32 unsigned bits keeps the width: -1 gives "FFFFFFFF", where widening directly
    // would give sixteen digits.
    return HexDigits(static_cast<std::uint32_t>(value), digits);
}
std::string IntToHex(std::int64_t value, int digits) {
    return HexDigits(static_cast<std::uint64_t>(value), digits);
}
std::string IntToHex(std::uint32_t value, int digits) { return HexDigits(value, digits); }
std::string IntToHex(std::uint64_t value, int digits) { return HexDigits(value, digits); }

bool TryStrToInt(std::string_view text, int& value) {
    std::int64_t v = 0;
    if (!ParseInteger(text, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()), 0xFFFFFFFFULL, v,
                      true))
        return false;
    // A hexadecimal text can leave the int range once its sign is applied: "-$80000000" comes back
    // as 2147483648 and is refused here.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view text) {
    int v = 0;
    if (!TryStrToInt(text, v)) InvalidInteger(text);
    return v;
}

int StrToIntDef(std::string_view text, int def) {
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    // Hexadecimal may use all 64 bits, so sixteen "F" digits read as -1, while decimals stop at
    // the int64 limits. On failure the caller's variable keeps its value.
    return ParseInteger(text, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
                        std::numeric_limits<std::uint64_t>::max(), value, false);
}

std::int64_t StrToInt64(std::string_view text) {
    std::int64_t v = 0;
    if (!TryStrToInt64(text, v)) InvalidInteger(text);
    return v;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t def) {
    std::int64_t v = 0;
    return TryStrToInt64(text, v) ? v : def;
}

// ---- Floating point -----------------------------------------------------

bool TryStrToFloat(std::string_view text, long double& value, const TFormatSettings& settings) {
    // The settings' decimal separator is dealt with in this first parse, so the numeric reader
    // below only meets a point. The caller's variable is written on success only.
    TDecimalDigits d;
    if (!ParseDecimalText(text, settings.DecimalSeparator, d)) return false;
    // Zero skips the numeric reader and keeps the parsed sign as a negative zero.
    if (d.IsZero()) {
        value = d.negative ? -0.0L : 0.0L;
        return true;
    }
    // Rebuilt as "0.<digits>e<exponent>" for the locale-independent reader.
    std::string canonical = d.negative ? "-0." : "0.";
    // For 12.5 the digits are "125" and the exponent is 2, which gives "0.125e2".
    canonical += d.digits;
    canonical += 'e';
    canonical += std::to_string(d.exponent);
    long double v = 0;
    const auto res = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow is an error; underflow reads as zero.
        if (d.exponent > 0) return false;
        value = d.negative ? -0.0L : 0.0L;
        return true;
    }
    if (res.ec != std::errc()) return false;
    value = v;
    return true;
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings) {
    long double v = 0;
    if (!TryStrToFloat(text, v, settings)) return false;
    // Where long double is wider than double, a text such as "1e400" parses above but has no
    // finite double, so it is refused instead of turning into infinity.
    if (std::fabs(v) > std::numeric_limits<double>::max()) return false;
    value = static_cast<double>(v);
    return true;
}

double StrToFloat(std::string_view text, const TFormatSettings& settings) {
    double v = 0;
    if (!TryStrToFloat(text, v, settings)) InvalidFloat(text);
    return v;
}

double StrToFloatDef(std::string_view text, double def, const TFormatSettings& settings) {
    double v = 0;
    return TryStrToFloat(text, v, settings) ? v : def;
}

bool TryStrToCurr(std::string_view text, Currency& value, const TFormatSettings& settings) {
    // Of the settings, only the decimal separator reaches the Currency reader.
    return Currency::TryParse(text, value, settings.DecimalSeparator);
}

Currency StrToCurr(std::string_view text, const TFormatSettings& settings) {
    return Currency::Parse(text, settings.DecimalSeparator);
}

Currency StrToCurrDef(std::string_view text, Currency def, const TFormatSettings& settings) {
    Currency v;
    return TryStrToCurr(text, v, settings) ? v : def;
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
    // Infinities and NaN have no decimal digits, so they must leave before the conversion to 18
    // significant digits.
    if (!std::isfinite(value)) return NonFinite(value);
    return FormatDecimal(DecimalFromFloat(value, 18), format, precision, digits, settings, 18);
}

std::string FloatToStrF(Currency value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
    // Starts from the raw scaled integer with no detour through floating point, and allows 19
    // significant digits where the floating overload stops at 18.
    return FormatDecimal(DecimalFromScaled(value.Raw(), Currency::kDecimals), format, precision, digits, settings,
                         19);
}

std::string FloatToStr(long double value, const TFormatSettings& settings) {
    // Fifteen digits hide binary noise: 0.1 + 0.2 computed in double prints as "0.3". The zero
    // means no padding of the exponent, so 1e15 prints as "1E15".
    return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
    return FloatToStrF(value, ffGeneral, 19, 0, settings);
}

std::string FormatFloat(std::string_view mask, long double value, const TFormatSettings& settings) {
    if (!std::isfinite(value)) return NonFinite(value);
    // The callback supplies the text when the mask or its first section is empty, or when the
    // value is too large for a mask.
    return FormatWithMask(mask, DecimalFromFloat(value, 18), true, settings,
                          [&] { return FloatToStr(value, settings); });
}

std::string FormatFloat(std::string_view mask, Currency value, const TFormatSettings& settings) {
    return FormatWithMask(mask, DecimalFromScaled(value.Raw(), Currency::kDecimals), false, settings,
                          [&] { return CurrToStr(value, settings); });
}

// ---- Format -------------------------------------------------------------

namespace {

// One pass over a format text. The argument position ties the conversions together: a value or a
// "*" takes the next argument, and an index prefix moves the position. The object holds only views
// and a reference, so format, arguments and settings must outlive it; Format builds and runs it
// within one expression.
class FormatRunner {
public:
    FormatRunner(std::string_view format, std::span<const TVarRec> args, const TFormatSettings& s)
        : format_(format), args_(args), s_(s) {}

    std::string Run() {
        std::string out;
        std::size_t i = 0;
        while (i < format_.size()) {
            const char c = format_[i];
            if (c != '%') {
                out.push_back(c);
                ++i;
                continue;
            }
            ++i;
            // A "%" at the very end raises, while "%%" yields one percent sign and takes no
            // argument.
            if (i >= format_.size()) Invalid();
            if (format_[i] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            out += Conversion(i);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + std::string(format_) + "' invalid or incompatible with argument");
    }
    [[noreturn]] void Missing() const {
        throw EConvertError("No argument for format '" + std::string(format_) + "'");
    }

    const TVarRec& NextArg() {
        // This test also catches an index prefix that points past the list, since Conversion
        // stores it unchecked.
        if (argIndex_ >= args_.size()) Missing();
        return args_[argIndex_++];
    }

    // Digits or "*" (an integer argument); -1 when neither is present.
    long ReadNumber(std::size_t& i) {
        if (i < format_.size() && format_[i] == '*') {
            ++i;
            // Width and precision arguments stand before the value they shape: "%*.*f" takes the
            // width, the precision and then the number.
            const TVarRec& a = NextArg();
            if (const auto* v = std::get_if<std::int64_t>(&a.value())) return *v;
            if (const auto* u = std::get_if<std::uint64_t>(&a.value())) return static_cast<long>(*u);
            Invalid();
        }
        if (i >= format_.size() || format_[i] < '0' || format_[i] > '9') return -1;
        long v = 0;
        while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
            // The value stops growing at six digits, so a long run cannot overflow; the remaining
            // digits are still consumed.
            if (v < 100000) v = v * 10 + (format_[i] - '0');
            ++i;
        }
        return v;
    }

    std::string Conversion(std::size_t& i) {
        // [index ":"] ["-"] [width] ["." precision] type
        long number = ReadNumber(i);
        if (i < format_.size() && format_[i] == ':') {
            // An index left out, as in "%:d", means argument 0.
            if (number < 0) number = 0;
            // The new position holds for later conversions too: after "%1:s" a plain "%s" takes
            // argument 2.
            argIndex_ = static_cast<std::size_t>(number);
            ++i;
            number = -2;  // consumed as index
        }
        bool left = false;
        // A number without ":" was already the width, so "%5d" skips this block. Otherwise a "-"
        // and a width may still follow: "%0:-8s" reads index 0, left alignment and width 8.
        if (number == -2 || number == -1) {
            if (i < format_.size() && format_[i] == '-') {
                left = true;
                ++i;
            }
            number = ReadNumber(i);
        }
        const long width = number;
        long precision = -1;
        if (i < format_.size() && format_[i] == '.') {
            ++i;
            precision = ReadNumber(i);
            // A bare "." means precision 0, unlike the -1 of no precision at all: "%.f" prints no
            // decimals, "%f" prints two.
            if (precision < 0) precision = 0;
        }
        if (i >= format_.size()) Invalid();
        // Type letters count in either case, so "%D" equals "%d", and "%X" and "%x" both write
        // capital digits.
        const char type = static_cast<char>(format_[i] >= 'A' && format_[i] <= 'Z' ? format_[i] + 32 : format_[i]);
        ++i;
        std::string text = Convert(type, precision);
        // The width is a minimum, measured by Length like the cut in the "s" conversion; longer
        // text stays whole.
        const long len = static_cast<long>(Length(text));
        if (width > len) {
            const std::string pad(static_cast<std::size_t>(width - len), ' ');
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    std::string Convert(char type, long precision) {
        // The argument is taken before the type letter is examined, so when none is left the
        // missing-argument error comes ahead of the one for an unknown letter.
        const TVarRec& arg = NextArg();
        const TVarRec::Value& v = arg.value();
        switch (type) {
            case 'd': {
                std::string digits;
                bool negative = false;
                if (const auto* p = std::get_if<std::int64_t>(&v)) {
                    negative = *p < 0;
                    // Negating as unsigned gives the right magnitude even for the lowest int64,
                    // which has no positive counterpart.
                    digits = std::to_string(negative ? 0 - static_cast<std::uint64_t>(*p) : static_cast<std::uint64_t>(*p));
                } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
                    digits = std::to_string(*u);
                } else {
                    Invalid();
                }
                // Zeros are added before the sign, so "%.5d" turns -42 into "-00042".
                if (precision > static_cast<long>(digits.size()))
                    digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
                return negative ? "-" + digits : digits;
            }
            case 'u':
            case 'x': {
                // A negative argument is shown as its bit pattern, cut to 32 bits when it is
                // narrow: -1 then gives "FFFFFFFF" for "x" and 4294967295 for "u".
                std::uint64_t bits;
                if (const auto* p = std::get_if<std::int64_t>(&v))
                    bits = arg.narrow() ? static_cast<std::uint32_t>(*p) : static_cast<std::uint64_t>(*p);
                else if (const auto* u = std::get_if<std::uint64_t>(&v))
                    bits = *u;
                else
                    Invalid();
                std::string digits = type == 'x' ? HexDigits(bits, 0) : std::to_string(bits);
                if (precision > static_cast<long>(digits.size()))
                    digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
                return digits;
            }
            case 'e': case 'f': case 'g': case 'n': case 'm': {
                // A precision in the format sets the significant digits for "e" and "g" but the
                // decimals for the rest: 1234.5 gives "1.23E+003" with "%.3e" and "1234.500" with
                // "%.3f". For "e" the digits variable holds the least number of exponent digits.
                TFloatFormat ff = ffFixed;
                int prec = 18;
                int digits = 0;
                switch (type) {
                    case 'e': ff = ffExponent; prec = precision < 0 ? 15 : static_cast<int>(precision); digits = 3; break;
                    case 'f': ff = ffFixed; digits = precision < 0 ? 2 : static_cast<int>(precision); break;
                    case 'g': ff = ffGeneral; prec = precision < 0 ? 15 : static_cast<int>(precision); break;
                    case 'n': ff = ffNumber; digits = precision < 0 ? 2 : static_cast<int>(precision); break;
                    default: ff = ffCurrency; digits = precision < 0 ? s_.CurrencyDecimals : static_cast<int>(precision); break;
                }
                // Currency goes to its own overload, with 19 significant digits in the fixed
                // layouts against 18 for the other types.
                if (const auto* c = std::get_if<Currency>(&v)) return FloatToStrF(*c, ff, ff == ffExponent || ff == ffGeneral ? prec : 19, digits, s_);
                if (const auto* f = std::get_if<long double>(&v)) return FloatToStrF(*f, ff, prec, digits, s_);
                // Integers are accepted by the floating conversions as well, so "%f" prints 5 as
                // "5.00".
                if (const auto* p = std::get_if<std::int64_t>(&v))
                    return FloatToStrF(static_cast<long double>(*p), ff, prec, digits, s_);
                if (const auto* u = std::get_if<std::uint64_t>(&v))
                    return FloatToStrF(static_cast<long double>(*u), ff, prec, digits, s_);
                Invalid();
            }
            case 's': {
                // Only a string argument fits here; a number raises. A precision cuts the text:
                // "%.3s" of "abcdef" gives "abc".
                const auto* p = std::get_if<std::string>(&v);
                if (!p) Invalid();
                if (precision >= 0 && static_cast<long>(Length(*p)) > precision) return LeftStr(*p, precision);
                return *p;
            }
            default:
                Invalid();
        }
    }

    std::string_view format_;
    std::span<const TVarRec> args_;
    const TFormatSettings& s_;
    std::size_t argIndex_ = 0;
};

}  // namespace

std::string Format(std::string_view format, std::span<const TVarRec> args, const TFormatSettings& settings) {
    return FormatRunner(format, args, settings).Run();
}

}  // namespace vrel
