// Number formatting and parsing that does not depend on the user's regional
// settings, and the trivial emptiness and zero tests used across the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Currency.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

// The routines that depend on the user's number conventions take them as a
// last argument (by default the process's DefaultFormatSettings()).

// ---- Formatting ---------------------------------------------------------
// The value with a FormatFloat mask, "," as decimal and "." as thousands
// separator whatever the user's settings; an empty mask means ",0.00".
std::string FormatFloatBrazilian(long double value, std::string_view mask = {},
                                 const TFormatSettings& user = DefaultFormatSettings());
// FormatFloatBrazilian(value, ",0.00") of a currency value, taken from its
// exact fixed-point digits (a DANFE formats hundreds of amounts).
std::string FormatCurrencyBrazilian(Currency value);
// N <= 0: "0"; otherwise "0." and N zeros, preceded by "," when grouping.
std::string DecimalsMask(int decimals, bool group);
// FormatFloatBrazilian with one of the preset masks 0..8 (see the table in
// the source); any other preset means the empty mask (",0.00").
std::string FormatFloatPresetMask(long double value, int preset,
                                  const TFormatSettings& user = DefaultFormatSettings());
// The value with the mask (empty: general format) under the user's
// separators, then without thousands separators and with `decimalSeparator`
// as decimal separator. The XML writer uses it with ".".
std::string FormatFloatWithSeparator(double value, char decimalSeparator = '.', std::string_view mask = {},
                                     const TFormatSettings& user = DefaultFormatSettings());
// IntToZeroFilled: the decimal form left-padded with "0" to n characters.
std::string PadNumberWithZeros(std::int64_t value, int n);

// ---- Parsing ------------------------------------------------------------
// Accepts "." and "," in any mix: the last one is the decimal separator, the
// others are dropped (1.234,56 and 1,234.56 are both 1234.56). Raises
// EConvertError when what remains is not a number.
long double ParseFloatLenient(std::string_view text, const TFormatSettings& user = DefaultFormatSettings());
// The default for an empty text or any failure of ParseFloatLenient.
long double ParseFloatDef(std::string_view text, double def,
                          const TFormatSettings& user = DefaultFormatSettings());
// Digits with `decimals` implied decimal places: "12345" with 2 is 123.45,
// "5" with 2 is 0.05. Raises EConvertError when the text is not a number.
long double ParseImpliedDecimals(std::string_view digits, int decimals,
                                 const TFormatSettings& user = DefaultFormatSettings());
// Both byte strings read as ANSI text (UTF-8, or code page 1252 when not
// valid UTF-8); the 1-based character position of the pattern at or after
// `offset`, 0 when absent.
std::size_t PosExInBytes(const RawByteString& pattern, const RawByteString& bytes, std::size_t offset = 1);

// ---- Tests ----------------------------------------------------------------
inline bool IsEmptyText(std::string_view text) { return text.empty(); }
// No trimming: a blank text is not empty.
inline bool IsNotEmptyText(std::string_view text) { return !text.empty(); }
inline bool IsZeroInt(std::int64_t value) { return value == 0; }
inline bool IsZeroFloat(long double value) { return value == 0; }
inline bool IsNonZeroFloat(long double value) { return value != 0; }

}  // namespace vrel
