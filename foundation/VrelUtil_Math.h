// Rounding to a power of ten, a tolerant comparison of money values and
// hexadecimal conversions between texts and byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace vrel {

// Half away from zero at the power 10^exponent: with p = 10^exponent,
// p * int(value / p + 0.5) for value >= 0 and p * int(value / p - 0.5)
// otherwise; the integral part is taken in floating point, so large values
// do not overflow. For negative exponents the value is scaled by 10^-e
// (exact) rather than divided by 10^e (inexact), so ties stay ties:
// RoundToPowerOfTen(-2, 1.125) is 1.13.
long double RoundToPowerOfTen(std::int8_t exponent, long double value);
// Integer part (towards zero) of the value rounded at the ninth decimal:
// 2.9999999999 gives 3, 2.9999 gives 2, -2.5 gives -2.
std::int64_t TruncAfterRounding(long double value);
// 0 when |a - b|, rounded to 9 decimals, is at most the tolerance;
// otherwise 1 when a >= b and -1 when a < b.
int CompareWithTolerance(double a, double b, double tolerance);

// The trimmed text read as pairs of hexadecimal digits; a last lone digit is
// ignored; an invalid pair raises EConvertError.
RawByteString HexToBytes(std::string_view text);
// False and an empty result when the text is not valid hexadecimal.
bool TryHexToBytes(std::string_view text, RawByteString& bytes);
RawByteString HexToBytesDef(std::string_view text, const RawByteString& def);
// Two upper-case hexadecimal digits per byte.
std::string BytesToUpperHex(std::string_view bytes);
// Turns every backslash-x escape with two hexadecimal digits ("\x41") into
// the byte it names; other backslash-x sequences stay as written.
RawByteString DecodeBackslashXEscapes(std::string_view text);

}  // namespace vrel
