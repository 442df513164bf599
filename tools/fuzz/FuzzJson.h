// JSON parser: any input either parses or raises the parser's error; what
// parses writes out as valid UTF-8 that parses back to the same text.
#pragma once

#include "net/Plix_Vrel.h"
#include "platform/Text.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzJson(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    std::unique_ptr<TJsonBaseObject> document;
    try {
        document = TJsonBaseObject::ParseUtf8(input);
    } catch (const Exception&) {
        return;  // the parser's own errors (syntax, depth, conversions)
    }
    if (!document) return;
    const std::string written = document->ToUtf8JSON();
    Require(IsValidUtf8(written), "JSON written from a parsed document is not valid UTF-8");
    std::unique_ptr<TJsonBaseObject> again;
    try {
        again = TJsonBaseObject::ParseUtf8(written);
    } catch (const Exception&) {
        Require(false, "JSON written from a parsed document does not parse");
    }
    Require(again && again->ToUtf8JSON() == written, "JSON parse and write round trip is not stable");
    // The text entry point reads the same document.
    try {
        TJsonBaseObject::Parse(written);
    } catch (const Exception&) {
        Require(false, "JSON text entry refuses what the UTF-8 entry wrote");
    }
}

}  // namespace vrel::fuzz
