// The gzip member format (RFC 1952) written and read over the raw deflate
// streams of VrelZLibEx; zlib is used only for the deflate data and CRC-32.
#pragma once

#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "foundation/VrelZLibEx.h"
#include "platform/Streams.h"

namespace vrel {

// Writes one gzip member holding `input` from its position to its end. The
// file name and comment are stored when not empty; the modification time
// when `dateTime` is not 0 (taken as it is, no zone conversion). `input` is
// read twice (once for the CRC, once to compress), so it must be seekable.
void GzipCompressStream(TStream& input, TStream& output, std::string_view fileName, std::string_view comment,
                        TDateTime dateTime);
// GzipCompressStream without name, comment or time.
void GzipStream(TStream& input, TStream& output);

// Reads one gzip member from `input`'s position and appends its data to
// `output`, which must be readable and seekable (the data is read back for
// the CRC check). Returns the stored name, comment and time (0 without one).
// Bytes after the member's trailer are left unread. Every format fault raises
// EZDecompressionError "Data error"; more than `maxOutput` bytes of data raise
// EZOutputLimitError.
void GzipDecompressStream(TStream& input, TStream& output, std::string& fileName, std::string& comment,
                          TDateTime& dateTime, std::int64_t maxOutput = kNoOutputLimit);

}  // namespace vrel
