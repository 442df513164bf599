// Byte-string codecs and digests of the socket library: quoted-printable and
// URL escapes, base64 (standard and comma alphabet), single UU and XX lines,
// MD5, HMAC-MD5 and SHA-1. Every function takes and returns raw 8-bit byte
// strings and keeps no state; digests are raw bytes (16 for MD5, 20 for SHA-1).
// TSha1 is the SHA-1 of bytes that come piece by piece (a file read in
// chunks).
// Nothing here breaks output into lines.
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace vrel {

// A set of byte values, for the escaping functions.
using TByteSet = std::bitset<256>;

// ---- Building blocks -----------------------------------------------------

// Every byte in `specials` becomes `escape` followed by two upper-case
// hexadecimal digits; every other byte is copied.
RawByteString TripletEncode(std::string_view value, char escape, const TByteSet& specials);
// Reverses TripletEncode: "<escape>XY" (either case) becomes the byte XY; an
// escape followed by CR or LF is a soft line break and vanishes with the
// line end; an escape among the last two bytes ends the decoding; any other
// escape is kept as it is.
RawByteString TripletDecode(std::string_view value, char escape);

// Base64-style encoding with a 65-character alphabet whose last character is
// the pad. Output length is 4 * ceil(n / 3).
RawByteString EncodeWithAlphabet(std::string_view value, std::string_view alphabet);
// Standard base64 decoding: characters outside the standard alphabet (the pad,
// line breaks and anything else) are skipped.
RawByteString DecodeWithTable(std::string_view value);
// Decodes groups of four characters by their index in `alphabet` (64
// characters, or 65 with the pad last); characters past the end count as pads,
// characters outside the alphabet as 0.
RawByteString DecodeWithAlphabet(std::string_view value, std::string_view alphabet);

// ---- Escapes -------------------------------------------------------------

RawByteString QPDecode(std::string_view value);
RawByteString URLDecode(std::string_view value);  // "+" stays "+"
RawByteString QPEncode(std::string_view value);
// Quoted-printable that also escapes the characters special in header words.
RawByteString QPEncodeSafe(std::string_view value);
RawByteString URLEncode(std::string_view value);

// ---- Base64, UU, XX ------------------------------------------------------

RawByteString Base64Encode(std::string_view value);
RawByteString Base64Decode(std::string_view value);
// Base64 with "," in place of "/".
RawByteString Base64ModEncode(std::string_view value);
RawByteString Base64ModDecode(std::string_view value);
// One line of a UU-encoded body; empty for BEGIN/END/TABLE lines.
RawByteString UUDecodeLine(std::string_view line);
// One line of an XX-encoded body; empty for BEGIN/END lines.
RawByteString XXDecodeLine(std::string_view line);

// ---- Digests (raw bytes) -------------------------------------------------

RawByteString MD5Digest(std::string_view value);
RawByteString HmacMD5(std::string_view text, std::string_view key);
RawByteString SHA1Digest(std::string_view value);

// The SHA-1 of the pieces given to Update, in turn: Final gives what
// SHA1Digest gives for them joined, and ends the digest.
class TSha1 {
public:
    TSha1();
    ~TSha1();
    TSha1(const TSha1&) = delete;
    TSha1& operator=(const TSha1&) = delete;
    void Update(std::string_view piece);
    RawByteString Final();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

namespace detail {
// SHA-1 through the portable compression function even where the processor
// has SHA instructions, so that the road taken by machines without them is
// checked too.
RawByteString SHA1DigestPortable(std::string_view value);
}  // namespace detail

}  // namespace vrel
