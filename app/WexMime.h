// Base64 text of byte strings: 57 input bytes per output line of 76
// characters, CR LF between lines and none after the last; decoding skips
// every byte outside the alphabet ("=", blanks and line breaks included).
#pragma once

#include <string>
#include <string_view>

namespace vrel {

std::string EncodeBase64Text(std::string_view bytes);
std::string DecodeBase64Text(std::string_view text);

}  // namespace vrel
