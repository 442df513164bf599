// gzip and zlib: any input decompresses or raises the decompression error,
// never more than the bound; compressing then decompressing gives the input.
#pragma once

#include "foundation/VrelCompress.h"
#include "foundation/VrelZLibEx.h"
#include "foundation/VrelZLibExGZ.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

// Small enough that a fuzzer's decompression bombs stay cheap.
inline constexpr std::int64_t kFuzzUnzipLimit = 16 * 1024 * 1024;

inline void FuzzCompression(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    try {
        const RawByteString out = UnzipBytes(input, kFuzzUnzipLimit);
        Require(static_cast<std::int64_t>(out.size()) <= kFuzzUnzipLimit, "decompressed past the bound");
    } catch (const EZLibError&) {
    }
    // Raw deflate, as inside a gzip member.
    try {
        TStringStream source{std::string(input)};
        TMemoryStream target;
        InflateStreamWith(source, target, -15, kFuzzUnzipLimit);
        Require(target.Size() <= kFuzzUnzipLimit, "inflated past the bound");
    } catch (const EZLibError&) {
    }
    Require(UnzipBytes(GzipBytes(input)) == input, "gzip round trip");
}

}  // namespace vrel::fuzz
