#include "foundation/VrelUtil_Math.h"

#include <cmath>

#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

long double RoundToPowerOfTen(std::int8_t exponent, long double value) {
    const long double half = value >= 0 ? 0.5L : -0.5L;
    if (exponent < 0) {
        // Scaling by the exact power 10^-e instead of dividing by the inexact
        // 10^e keeps decimal ties such as 1.125 at -2 on the tie (1.13).
        const long double q = std::pow(10.0L, static_cast<long double>(-exponent));
        return std::trunc(value * q + half) / q;
    }
    const long double p = std::pow(10.0L, static_cast<long double>(exponent));
    return p * std::trunc(value / p + half);
}

std::int64_t TruncAfterRounding(long double value) {
    return static_cast<std::int64_t>(std::trunc(RoundToPowerOfTen(-9, value)));
}

int CompareWithTolerance(double a, double b, double tolerance) {
    double d = std::fabs(a - b);
    // Rounded to 9 decimals through a 64-bit integer; differences too large
    // for that integer are already far beyond any tolerance and stay as they are.
    constexpr double kLimit = 9.0e9;
    if (d < kLimit) d = static_cast<double>(static_cast<std::int64_t>(d * 1e9 + 0.5)) / 1e9;
    if (d <= tolerance) return 0;
    return a >= b ? 1 : -1;
}

RawByteString HexToBytes(std::string_view text) {
    const std::string t = Trim(text);
    RawByteString out;
    out.reserve(t.size() / 2);
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
        const int hi = HexDigitValue(t[i]);
        const int lo = HexDigitValue(t[i + 1]);
        if (hi < 0 || lo < 0) throw EConvertError("'$" + t.substr(i, 2) + "' is not a valid integer value");
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

bool TryHexToBytes(std::string_view text, RawByteString& bytes) {
    try {
        bytes = HexToBytes(text);
        return true;
    } catch (const EConvertError&) {
        bytes.clear();
        return false;
    }
}

RawByteString HexToBytesDef(std::string_view text, const RawByteString& def) {
    RawByteString bytes;
    return TryHexToBytes(text, bytes) ? bytes : def;
}

std::string BytesToUpperHex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

RawByteString DecodeBackslashXEscapes(std::string_view text) {
    // Our ANSI text is UTF-8: the text's bytes are its ANSI form.
    RawByteString r(text);
    std::size_t p = r.find("\\x");
    while (p != std::string::npos) {
        std::size_t next;
        if (p + 3 < r.size() && HexDigitValue(r[p + 2]) >= 0 && HexDigitValue(r[p + 3]) >= 0) {
            const std::string escape = r.substr(p, 4);
            const char byte = static_cast<char>(HexDigitValue(r[p + 2]) * 16 + HexDigitValue(r[p + 3]));
            r = ReplaceAll(r, escape, std::string_view(&byte, 1));
            next = p + 1;
        } else {
            next = p + 4;
        }
        p = next < r.size() ? r.find("\\x", next) : std::string::npos;
    }
    return r;
}

}  // namespace vrel
