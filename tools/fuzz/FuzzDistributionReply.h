// The distribution reply with its packed documents: any text reads or raises
// the library's error, never unpacking past the bounds of a document or of
// the reply.
#pragma once

#include <string>

#include "nfe_messages/vogRetDistDFeInt.h"
#include "platform/Exception.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzDistributionReply(const std::uint8_t* data, std::size_t size) {
    TRetDistDFeInt reply("NFe");
    reply.Leitor().SetArquivo(std::string(AsText(data, size)));
    try {
        reply.LerXml();
    } catch (const Exception&) {
    }
    // A document's text may have gained an XML declaration in front (under 64 bytes).
    std::int64_t total = 0;
    for (int i = 0; i < reply.docZip.Count(); ++i) {
        const auto unpacked = static_cast<std::int64_t>(reply.docZip[i].XML.size());
        Require(unpacked <= kDocZipMaxBytes + 64, "a document unpacked past its bound");
        total += unpacked;
    }
    Require(total <= kDistDFeMaxTotalBytes + 64 * reply.docZip.Count(), "a reply unpacked past its bound");
}

}  // namespace vrel::fuzz
