/*
 * Turns numbers into text and text into numbers while keeping the separators under control. The
 * Brazilian formatters overlay "," and "." on a copy of the caller's settings, and currency
 * amounts normally bypass floating point by building their digits from the scaled integer. The
 * parsers work the other way: they rewrite the text to use the caller's decimal separator and then
 * hand it to TryStrToFloat with those same settings. No state is kept between calls.
 */
#include "foundation/VrelUtil_Base.h"

#include <algorithm>
#include <string>

#include "foundation/VrelUtil_Strings.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"

namespace vrel {

namespace {

// The user's settings with the Brazilian number separators.
TFormatSettings WithBrazilianSeparators(const TFormatSettings& user) {
    TFormatSettings s = user;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    return s;
}

std::string RemoveChar(std::string s, char c) {
    std::erase(s, c);
    return s;
}

}  // namespace

std::string FormatFloatBrazilian(long double value, std::string_view mask, const TFormatSettings& user) {
    return FormatFloat(mask.empty() ? std::string_view(",0.00") : mask, value, WithBrazilianSeparators(user));
}

std::string FormatCurrencyBrazilian(Currency value) {
    static_assert(Currency::kScale == 10000);
    const std::int64_t raw = value.Raw();
    // Beyond 15 integer digits the float path decides the digits.
    constexpr std::int64_t kExactLimit = 1'000'000'000'000'000'000;
    // This check also keeps the negation below from overflowing, because the lowest 64-bit value
    // takes the float path.
    if (raw <= -kExactLimit || raw >= kExactLimit) return FormatFloatBrazilian(value.ToExtended(), ",0.00");
    // Two decimals, the half rounded away from zero; a negative amount that
    // rounds to zero prints without its sign.
    const std::uint64_t cents = (static_cast<std::uint64_t>(raw < 0 ? -raw : raw) + 50) / 100;
    // Filled from the end backwards, since digits come out lowest first. The longest result here
    // takes 23 characters.
    char buffer[40];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    *--p = static_cast<char>('0' + cents % 10);
    *--p = static_cast<char>('0' + cents / 10 % 10);
    *--p = ',';
    // Raw 12345650 (1234.565) gives cents 123457, so "57" and "," are already written and 1234
    // remains, ending as "1.234,57".
    std::uint64_t whole = cents / 100;
    int group = 0;
    // Runs at least once so that amounts below one still get their "0" before the comma.
    do {
        if (group == 3) {
            *--p = '.';
            group = 0;
        }
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
        ++group;
    } while (whole != 0);
    // Raw -49 gives 0 cents and prints "0,00", while -50 gives 1 cent and prints "-0,01".
    if (raw < 0 && cents != 0) *--p = '-';
    return std::string(p, end);
}

std::string DecimalsMask(int decimals, bool group) {
    if (decimals <= 0) return "0";
    return std::string(group ? "," : "") + "0." + std::string(static_cast<std::size_t>(decimals), '0');
}

std::string FormatFloatPresetMask(long double value, int preset, const TFormatSettings& user) {
    static constexpr const char* kPresets[] = {
        "#,##0.00",         "#,###,##0.00",         "###,###,##0.00", "#,###,###,##0.00",
        "#,###,###,###,##0.00", "###,###,###,###,##0.00", ",0.000",       ",0.0000",
        "#00%",
    };
    // An index outside the table becomes an empty mask, which FormatFloatBrazilian replaces with
    // its default.
    const bool known = preset >= 0 && preset < static_cast<int>(std::size(kPresets));
    return FormatFloatBrazilian(value, known ? kPresets[preset] : "", user);
}

std::string FormatFloatWithSeparator(double value, char decimalSeparator, std::string_view mask,
                                     const TFormatSettings& user) {
    const TFormatSettings& s = user;
    std::string text = FormatFloat(mask, value, s);
    // Thousands separators must go before the decimal one is swapped: "1.234,50" becomes
    // "1234,50", then "1234.50". In the reverse order both dots would be removed. When the two
    // separators are equal, removal is skipped to keep the decimal one.
    if (s.DecimalSeparator != s.ThousandSeparator) text = RemoveChar(std::move(text), s.ThousandSeparator);
    std::ranges::replace(text, s.DecimalSeparator, decimalSeparator);
    return text;
}

std::string PadNumberWithZeros(std::int64_t value, int n) { return IntToZeroFilled(value, n); }

long double ParseFloatLenient(std::string_view text, const TFormatSettings& user) {
    const TFormatSettings& s = user;
    const char d = s.DecimalSeparator;
    std::string t = Trim(text);
    std::ranges::replace(t, '.', d);
    std::ranges::replace(t, ',', d);
    // Only the last separator stays: it is the decimal one.
    const std::size_t last = t.rfind(d);
    // With "," as separator, "1.234,56" is "1,234,56" here and leaves as "1234,56". A lone
    // separator counts as decimal, so "1.234" means 1.234, not 1234.
    if (last != std::string::npos) {
        std::string kept;
        kept.reserve(t.size());
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] != d || i == last) kept.push_back(t[i]);
        t = std::move(kept);
    }
    long double v = 0;
    if (!TryStrToFloat(t, v, s)) throw EConvertError("'" + t + "' is not a valid floating point value");
    return v;
}

long double ParseFloatDef(std::string_view text, double def, const TFormatSettings& user) {
    if (text.empty()) return def;
    try {
        return ParseFloatLenient(text, user);
    } catch (...) {
        return def;
    }
}

long double ParseImpliedDecimals(std::string_view digits, int decimals, const TFormatSettings& user) {
    const TFormatSettings& s = user;
    std::string t(digits);
    if (decimals > 0) {
        // Padding keeps the insert position below from going negative: "5" with 2 decimals becomes
        // "05", then the separator goes in front.
        if (static_cast<int>(t.size()) < decimals) t.insert(0, static_cast<std::size_t>(decimals) - t.size(), '0');
        t.insert(t.size() - static_cast<std::size_t>(decimals), 1, s.DecimalSeparator);
    }
    long double v = 0;
    if (!TryStrToFloat(t, v, s)) throw EConvertError("'" + t + "' is not a valid floating point value");
    return v;
}

std::size_t PosExInBytes(const RawByteString& pattern, const RawByteString& bytes, std::size_t offset) {
    return PosEx(AnsiToUtf8(pattern), AnsiToUtf8(bytes), offset);
}

}  // namespace vrel
