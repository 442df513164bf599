/*
 * Turns byte strings into base64 text broken into lines, and back, through the table coder.
 */
#include "app/WexMime.h"

#include "foundation/Quibcode.h"

namespace vrel {

std::string EncodeBase64Text(std::string_view bytes) {
    constexpr std::size_t kLineBytes = 57;
    std::string out;
    if (bytes.empty()) return out;
    // For 60 bytes: 80 characters plus one CR LF makes 82.
    out.reserve((bytes.size() + 2) / 3 * 4 + (bytes.size() - 1) / kLineBytes * 2);
    for (std::size_t at = 0; at < bytes.size(); at += kLineBytes) {
        if (at) out += "\r\n";
        out += Base64Encode(bytes.substr(at, kLineBytes));
    }
    return out;
}

std::string DecodeBase64Text(std::string_view text) { return DecodeWithTable(text); }

}  // namespace vrel
