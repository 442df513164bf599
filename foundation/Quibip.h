// IPv4 and IPv6 address texts: recognising, converting to bytes and printing.
// Address bytes are in network order (most significant first).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vrel {

using TIp4Bytes = std::array<std::uint8_t, 4>;
using TIp6Bytes = std::array<std::uint8_t, 16>;

// Decimal digits only, value 0 to 255.
bool IsIPv4Part(const std::string& Value);
// Four dot-separated parts (spaces around parts ignored), each an IPv4 part.
bool IsIPv4Address(const std::string& Value);
// Colon-separated hexadecimal groups with at most one "::" and an optional
// numeric zone ("%12") on the last group; "::" alone is an address.
bool IsIP6Address(const std::string& Value);
// Each of the four parts' number (0 when not a number) as its low byte.
TIp4Bytes IPv4ToBytes(const std::string& Value);
// Writes out "::" as the zero groups it stands for; empty when the text has
// more than seven colons (or is empty).
std::string ExpandIPv6(const std::string& Value);
// The 16 bytes of an IPv6 text; all zeros when the text is not readable.
TIp6Bytes IPv6ToBytes(const std::string& Value);
// Lower-case text with the longest run of zero groups compressed to "::"
// (the first of equally long runs); all zeros print as "::0".
std::string IPv6ToText(const TIp6Bytes& Value);

}  // namespace vrel
