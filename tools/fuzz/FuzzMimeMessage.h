// Received mail: any message text decomposes (as lines and as bytes) and
// every part's body decodes; only the nesting bound may refuse a message.
#pragma once

#include "net/Quibmimemess.h"
#include "net/Quibmimepart.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void DecodeEveryPart(TMimePart& part) {
    part.DecodePart();
    for (int i = 0; i < part.GetSubPartCount(); ++i) DecodeEveryPart(*part.GetSubPart(i));
}

inline void FuzzMimeMessage(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    try {
        TMimeMess mess;
        mess.Lines().SetText(text);
        mess.DecodeMessage();
        DecodeEveryPart(mess.MessagePart());
    } catch (const EMimeLimitError&) {
    }
    try {
        const std::size_t split = text.find("\r\n\r\n");
        TStringList header;
        header.SetText(text.substr(0, split == std::string_view::npos ? text.size() : split + 2));
        TMemoryStream body;
        if (split != std::string_view::npos) body.WriteString(text.substr(split + 4));
        TMimeMess mess;
        mess.DecodeMessageBinary(header, body);
        DecodeEveryPart(mess.MessagePart());
    } catch (const EMimeLimitError&) {
    }
}

}  // namespace vrel::fuzz
