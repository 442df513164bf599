// IPv4 and IPv6 address texts.
#include "foundation/Quibip.h"

#include "foundation/Quibutil.h"

#include <cstddef>
#include <string_view>

namespace vrel {

namespace {

// A hexadecimal number 0 to FFFF (digits only).
bool ReadHexGroup(std::string_view s, std::uint16_t& value) {
    if (s.empty()) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        const int d = HexDigitValue(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<std::uint32_t>(d);
        // Testing after each digit keeps v far from overflow however long the text is. value is
        // written only on success.
        if (v > 0xFFFF) return false;
    }
    value = static_cast<std::uint16_t>(v);
    return true;
}

// A decimal integer with an optional sign; 0 when the text is not one.
long long DecimalOrZero(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return 0;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
        // The limit is tested per digit, so v cannot overflow; a number above it counts as 0, just
        // like text that is no number.
        if (v > 0xFFFFFFFFLL) return 0;
    }
    return negative ? -v : v;
}

}  // namespace

bool IsIPv4Part(const std::string& Value) {
    if (Value.empty()) return false;
    int v = 0;
    for (char c : Value) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Stopping at the first value above 255 also keeps a long run of digits from overflowing
        // v.
        if (v > 255) return false;
    }
    return true;
}

bool IsIPv4Address(const std::string& Value) {
    std::string rest = Value;
    for (int i = 0; i < 3; ++i)
        if (!IsIPv4Part(FetchTrimmed(rest, "."))) return false;
    // The remainder is tested whole, so a further dot in it fails as a non-digit.
    return IsIPv4Part(rest);
}

bool IsIP6Address(const std::string& Value) {
    // Needs its own case: the loop would find only empty parts and end in the false below.
    if (Value == "::") return true;
    std::string rest = Value;
    int parts = 0;
    int nonEmpty = 0;
    int empties = 0;
    while (!rest.empty()) {
        std::string part = FetchTrimmed(rest, ":");
        ++parts;
        if (part.empty()) {
            // In "::1" the first empty part is passed over and the second counted, so empties is 1
            // as in "1::2". A second "::", as in "1::2::3", makes it 2 and is refused.
            if (parts > 1) ++empties;  // a leading empty part belongs to "::"
            if (empties > 1) return false;
            continue;
        }
        if (++nonEmpty > 8) return false;
        std::uint16_t group = 0;
        if (rest.empty()) {
            // The last group may carry a numeric zone after "%".
            const std::size_t pct = part.find('%');
            // Without "%" zone is the part itself and is merely checked twice. In "fe80::1%4" the
            // zone "4" and then the group "1" are read, both as hexadecimal.
            const std::string zone = pct == std::string::npos ? part : part.substr(pct + 1);
            if (!ReadHexGroup(zone, group)) return false;
            if (pct != std::string::npos) part.resize(pct);
            if (!ReadHexGroup(part, group)) return false;
            // A lone group without any colon, such as "12", is no address.
            return !(parts == 1 && empties == 0);
        }
        if (!ReadHexGroup(part, group)) return false;
    }
    return false;  // ended with an empty part
}

// Does not validate: a part that is no number gives 0, and larger numbers keep their low byte, so
// 300 becomes 44.
TIp4Bytes IPv4ToBytes(const std::string& Value) {
    TIp4Bytes bytes{};
    std::string rest = Value;
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(DecimalOrZero(FetchTrimmed(rest, ".")) & 0xFF);
    return bytes;
}

// Writes out "::" as zero groups; other text passes through. "::1" has 2 colons and becomes
// "0::1"; the filler holds 8 - 2 = 6 zeros, giving "0:0:0:0:0:0:0:1", eight groups. More than 7
// colons give an empty string.
std::string ExpandIPv6(const std::string& Value) {
    if (Value.empty()) return {};
    int colons = 0;
    for (char c : Value)
        if (c == ':') ++colons;
    if (colons > 7) return {};
    std::string s;
    s.reserve(Value.size() + 2);
    if (Value.front() == ':') s.push_back('0');
    s.append(Value);
    if (Value.back() == ':') s.push_back('0');
    std::string filler;
    for (int i = 0; i < 8 - colons; ++i) filler += ":0";
    filler += ':';
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "::") == 0) {
            out += filler;
            i += 2;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Any failure returns 16 zero bytes, the same as for "::", so callers who must tell them apart
// need to check the text first. Groups are collected in result so that a late failure leaks no
// partial address.
TIp6Bytes IPv6ToBytes(const std::string& Value) {
    TIp6Bytes bytes{};
    std::string rest = ExpandIPv6(Value);
    if (rest.empty()) return bytes;
    TIp6Bytes result{};
    int index = 0;
    while (!rest.empty()) {
        // Tested before the write, as a ninth group would run past the 16 bytes.
        if (index > 7) return bytes;
        const std::string part = FetchTrimmed(rest, ":");
        std::uint16_t group = 0;
        if (!part.empty() && !ReadHexGroup(part, group)) return bytes;
        // High byte first, the network order: 20ab is stored as 0x20, 0xab.
        result[static_cast<std::size_t>(index * 2)] = static_cast<std::uint8_t>(group >> 8);
        result[static_cast<std::size_t>(index * 2 + 1)] = static_cast<std::uint8_t>(group & 0xFF);
        ++index;
    }
    return result;
}

std::string IPv6ToText(const TIp6Bytes& Value) {
    std::uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<std::uint16_t>(Value[static_cast<std::size_t>(i * 2)] << 8 |
                                               Value[static_cast<std::size_t>(i * 2 + 1)]);
    // The longest run of zero groups; of equal runs the first.
    int bestStart = -1, bestLength = 0, runStart = 0, runLength = 0;
    for (int i = 0; i < 8; ++i) {
        if (groups[i] != 0) {
            runLength = 0;
            continue;
        }
        if (runLength == 0) runStart = i;
        // The strict comparison keeps the first of equal runs. A single zero group counts as a run
        // too.
        if (++runLength > bestLength) {
            bestLength = runLength;
            bestStart = runStart;
        }
    }
    const bool runAtEnd = bestLength > 0 && bestStart + bestLength == 8;
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (bestLength > 0 && i >= bestStart && i < bestStart + bestLength) {
            if (i == bestStart) {
                // Each group written before already left its ":", so one more completes "::". With
                // nothing before it the run writes both, and an address of zeros only becomes
                // "::0".
                if (runAtEnd)
                    out += out.empty() ? "::0" : ":";
                else
                    out += out.empty() ? "::" : ":";
            }
            continue;
        }
        std::string digits;
        std::uint16_t g = groups[i];
        // The body runs at least once, so a zero group outside the chosen run still prints "0".
        do {
            digits.insert(digits.begin(), kHex[g & 0xF]);
            g = static_cast<std::uint16_t>(g >> 4);
        } while (g != 0);
        out += digits;
        out += ':';
    }
    // Drops the separator after the last group; when the run is at the end, the final colon
    // belongs to "::" and stays, as in "1::".
    if (!runAtEnd && !out.empty()) out.pop_back();
    return out;
}

}  // namespace vrel
