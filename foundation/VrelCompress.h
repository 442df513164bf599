// Compression shortcuts for documents and HTTP bodies: gzip a byte string,
// decompress gzip or zlib data, and tell the format of a compressed stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/VrelZLibEx.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

// Format of a stream as told by its first bytes.
enum TCompressionFormat : std::uint8_t { cfUnknown, cfZLib, cfGZip, cfZipArchive };

// Bound on the decompressed size of the byte-string forms below, which hold
// the whole result in memory and serve data from outside (service replies,
// documents of the distribution service): a few hundred KB of hostile gzip
// could otherwise inflate to gigabytes.
inline constexpr std::int64_t kDefaultUnzipLimit = 64 * 1024 * 1024;

// One gzip member holding the bytes, without name, comment or time.
RawByteString GzipBytes(std::string_view bytes);
// Decompresses a gzip member or a zlib stream (see DecompressStream); more
// than `maxOutput` bytes of data raise EZOutputLimitError.
RawByteString UnzipBytes(std::string_view bytes, std::int64_t maxOutput = kDefaultUnzipLimit);
// DecompressStream of the whole stream, returned as bytes (same bound).
RawByteString UnzipStreamBytes(TStream& stream, std::int64_t maxOutput = kDefaultUnzipLimit);

// Examines the first bytes of the stream (from position 0) and puts the
// position back: gzip for 1F 8B 08, zlib for 78 9C, zip archive for
// 50 4B 03 04, unknown otherwise (also when the stream is too short to hold
// a signature).
TCompressionFormat DetectCompression(TStream& stream);

// Decompresses the whole source (from position 0) into the destination: a
// gzip member when the source starts with the gzip signature, otherwise a
// zlib stream (RFC 1950). Always returns true; failures raise
// EZDecompressionError, and more than `maxOutput` bytes of data
// EZOutputLimitError.
bool DecompressStream(TStream& source, TStream& destination, std::int64_t maxOutput = kNoOutputLimit);

}  // namespace vrel
