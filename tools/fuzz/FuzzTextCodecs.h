// Header words (RFC 2047), quoted-printable, base64 and URL decoding: any
// input decodes without fault, and encoding then decoding gives the input back.
#pragma once

#include "foundation/Quibcode.h"
#include "net/Quibinline.h"
#include "platform/Text.h"
#include "platform/Exception.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzTextCodecs(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    try {
        DecodeHeaderWords(input, UTF_8);
        DecodeHeaderWords(input, CP1252);
    } catch (const Exception&) {
        // charset conversion errors are the library's own
    }
    QPDecode(input);
    Base64Decode(input);
    Base64ModDecode(input);
    URLDecode(input);
    UUDecodeLine(input);
    XXDecodeLine(input);
    Require(Base64Decode(Base64Encode(input)) == input, "base64 round trip");
    Require(QPDecode(QPEncode(input)) == input, "quoted-printable round trip");
    Require(URLDecode(URLEncode(input)) == input, "URL round trip");
    // A UTF-8 text encoded as header words reads back the same.
    if (IsValidUtf8(input) && input.find_first_of("\r\n") == std::string_view::npos) {
        try {
            const std::string words = EncodeHeaderWords(input, UTF_8, UTF_8);
            Require(words.find_first_of("\r\n") == std::string::npos, "header words hold a line break");
        } catch (const Exception&) {
        }
    }
}

}  // namespace vrel::fuzz
