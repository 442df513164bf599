// Number <-> text conversions with the rules of the Pascal run-time:
// IntToStr/StrToInt, StrToFloat/FloatToStr, FloatToStrF, FormatFloat with its
// mask language, and the Format family ("%s %d %.2f ...").
//
// Every routine that depends on separators takes a TFormatSettings; the
// default argument is DefaultFormatSettings(). Errors raise EConvertError with
// the run-time's texts.
//
// Floating values are formatted from their 18 significant decimal digits
// (long double), and rounding is half away from zero on those digits, so
// FormatFloat("0", 2.5) is "3" and FormatFloat("0", -2.5) is "-3". Currency
// values are formatted from their exact digits.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Currency.h"
#include "platform/FormatSettings.h"

namespace vrel {

// ---- Integers -----------------------------------------------------------
std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint64_t value);
// Upper-case hexadecimal, at least `digits` digits (zero-padded). Negative
// values print their two's complement at the width of their type:
// IntToHex(-1, 2) is "FFFFFFFF" for an int, 16 digits for an int64_t.
std::string IntToHex(std::int32_t value, int digits = 0);
std::string IntToHex(std::int64_t value, int digits = 0);
std::string IntToHex(std::uint32_t value, int digits = 0);
std::string IntToHex(std::uint64_t value, int digits = 0);

// Leading blanks, an optional sign, then decimal digits or a hexadecimal
// number ("$1F", "0x1F", "x1F"); nothing may follow. StrToInt is the 32-bit
// form (out of range is an error), StrToInt64 the 64-bit one. Errors:
// EConvertError "'%s' is not a valid integer value".
int StrToInt(std::string_view text);
int StrToIntDef(std::string_view text, int def);
bool TryStrToInt(std::string_view text, int& value);
std::int64_t StrToInt64(std::string_view text);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t def);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// ---- Floating point -----------------------------------------------------
// Blanks around the number are allowed; optional sign, digits with at most one
// settings.DecimalSeparator, optional exponent (E/e, optional sign, digits).
// No thousands separators. Errors: EConvertError "'%s' is not a valid
// floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& settings = DefaultFormatSettings());
double StrToFloatDef(std::string_view text, double def,
                     const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToFloat(std::string_view text, double& value,
                   const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToFloat(std::string_view text, long double& value,
                   const TFormatSettings& settings = DefaultFormatSettings());

// Same syntax, read exactly into the fixed-point type.
Currency StrToCurr(std::string_view text, const TFormatSettings& settings = DefaultFormatSettings());
Currency StrToCurrDef(std::string_view text, Currency def,
                      const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToCurr(std::string_view text, Currency& value,
                  const TFormatSettings& settings = DefaultFormatSettings());

enum TFloatFormat : std::uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ffGeneral: shortest text of at most `precision` significant digits, in
//   exponent form ("1.5E-7", "1E20") when the value needs more integer digits
//   than `precision` or is below 0.0001.
// ffExponent: "-d.dddE+ddd" with `precision` significant digits and at least
//   `digits` (0..4) exponent digits.
// ffFixed: `digits` decimals, no grouping; exponent form when the value has
//   more than `precision` integer digits.
// ffNumber: like ffFixed with thousands separators.
// ffCurrency: like ffNumber inside the settings' currency layout.
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = DefaultFormatSettings());
std::string FloatToStrF(Currency value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = DefaultFormatSettings());

// General format with 15 significant digits ("0.1", "1234.5", "1E20", "INF").
std::string FloatToStr(long double value, const TFormatSettings& settings = DefaultFormatSettings());
// Exact general format of a money value ("1234.5", "-0.0001").
std::string CurrToStr(Currency value, const TFormatSettings& settings = DefaultFormatSettings());

// ---- FormatFloat --------------------------------------------------------
// Mask language: "0" digit always printed, "#" digit printed when significant,
// the first "." is the decimal point, a "," anywhere turns on grouping in
// threes, "E+"/"E-"/"e+"/"e-" followed by "0"s selects exponent form, '...'
// and "..." are literals, any other character is copied. Up to three
// sections separated by ";": positive;negative;zero. The negative section
// prints the absolute value (its own text shows the sign); without one, a
// "-" leads the text. A value that rounds to zero uses the zero section when
// there is one and never prints a minus. An empty mask gives FloatToStr; a
// value of 1E18 or more in a non-exponent mask gives the general format.
std::string FormatFloat(std::string_view mask, long double value,
                        const TFormatSettings& settings = DefaultFormatSettings());
// The same mask language over the exact digits of a money value.
std::string FormatFloat(std::string_view mask, Currency value,
                        const TFormatSettings& settings = DefaultFormatSettings());
inline std::string FormatCurr(std::string_view mask, Currency value,
                              const TFormatSettings& settings = DefaultFormatSettings()) {
    return FormatFloat(mask, value, settings);
}

// ---- Format -------------------------------------------------------------
// One argument of Format: an integer (remembering whether it came from a
// 32-bit type, for %x and %u of negative values), a floating value, a money
// value or a text.
class TVarRec {
public:
    template <std::signed_integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    TVarRec(T v) : value_(static_cast<std::int64_t>(v)), narrow_(sizeof(T) <= 4) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    TVarRec(T v) : value_(static_cast<std::uint64_t>(v)), narrow_(sizeof(T) <= 4) {}
    TVarRec(bool) = delete;
    TVarRec(char c) : value_(std::string(1, c)) {}
    TVarRec(double v) : value_(static_cast<long double>(v)) {}
    TVarRec(float v) : value_(static_cast<long double>(v)) {}
    TVarRec(long double v) : value_(v) {}
    TVarRec(Currency v) : value_(v) {}
    TVarRec(const char* s) : value_(std::string(s ? s : "")) {}
    TVarRec(std::string s) : value_(std::move(s)) {}
    TVarRec(std::string_view s) : value_(std::string(s)) {}

    using Value = std::variant<std::int64_t, std::uint64_t, long double, Currency, std::string>;
    const Value& value() const { return value_; }
    // True when the integer came from a type of 32 bits or fewer.
    bool narrow() const { return narrow_; }

private:
    Value value_;
    bool narrow_ = false;
};

// Pascal Format: "%" [index ":"] ["-"] [width] ["." precision] type, with
// width and precision as digits or "*" (taken from the next integer
// argument). Types: d (integer; precision = minimum digits), u (unsigned),
// x (upper-case hexadecimal; precision = minimum digits), e (exponent,
// precision = significant digits, default 15), f (fixed, precision =
// decimals, default 2), g (general, precision = significant digits, default
// 15), n (fixed with thousands separators), m (money in the settings'
// currency layout, default CurrencyDecimals), s (text; precision = maximum
// characters). "%%" is a percent sign. Width and precision count characters
// (code points). The float types also take integers; %d and %x need an
// integer, %s a text. Errors: EConvertError "Format '%s' invalid or
// incompatible with argument" and "No argument for format '%s'".
std::string Format(std::string_view format, std::span<const TVarRec> args,
                   const TFormatSettings& settings = DefaultFormatSettings());
inline std::string Format(std::string_view format, std::initializer_list<TVarRec> args,
                          const TFormatSettings& settings = DefaultFormatSettings()) {
    return Format(format, std::span<const TVarRec>(args.begin(), args.size()), settings);
}
inline std::string Format(std::string_view format) {
    return Format(format, std::span<const TVarRec>{}, DefaultFormatSettings());
}

}  // namespace vrel
