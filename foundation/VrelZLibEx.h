// Deflate and inflate between byte streams over zlib, in fixed 32 KB blocks,
// and the exceptions that carry zlib's result codes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"
#include "platform/Streams.h"

namespace vrel {

// zlib failure kinds; ZErrorCode gives the zlib result code of each.
enum TZError : std::uint8_t {
    zeError,          // -1
    zeStreamError,    // -2
    zeDataError,      // -3
    zeMemoryError,    // -4
    zeBufferError,    // -5
    zeVersionError    // -6
};

int ZErrorCode(TZError error);
// The text of a zlib result code ("Data error" for -3, "Stream end" for 1 ...);
// empty for a code zlib does not define.
std::string ZErrorMessage(int code);

// A zlib failure: ErrorCode is zlib's result code, the message its text.
class EZLibError : public Exception {
public:
    explicit EZLibError(int code);
    explicit EZLibError(TZError error);
    EZLibError(int code, std::string message) : Exception(std::move(message)), FErrorCode(code) {}

    int ErrorCode() const { return FErrorCode; }
    void SetErrorCode(int code) { FErrorCode = code; }

protected:
    int FErrorCode = 0;
};

class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// Decompressed data would pass the output bound the caller set: the input
// came from outside and inflates to more than the caller accepts. The error
// code is zlib's buffer error; Limit is the bound in bytes.
class EZOutputLimitError : public EZDecompressionError {
public:
    explicit EZOutputLimitError(std::int64_t limit);
    std::int64_t Limit() const { return FLimit; }

private:
    std::int64_t FLimit;
};

// No bound on the decompressed size (data the program made itself).
inline constexpr std::int64_t kNoOutputLimit = INT64_MAX;

// Raises EZCompressionError for a negative code; returns the code otherwise.
int CompressCheck(int code);
// Raises EZDecompressionError for a negative code, except a buffer error (-5)
// when `strict` is off; returns the code otherwise.
int DecompressCheck(int code, bool strict = true);

// Compresses `input` from its position to its end into `output` with the
// given zlib parameters (method deflate). Negative window bits give raw
// deflate data without the zlib header.
void DeflateStreamWith(TStream& input, TStream& output, int level, int windowBits, int memLevel, int strategy);
// Decompresses from `input`'s position into `output`. When the compressed
// data ends, `input` is left right after it. Input that runs out before the
// end of the compressed data ends the call without an error (callers check
// what follows, such as the gzip trailer). More than `maxOutput` bytes of
// decompressed data raise EZOutputLimitError (nothing past the bound is written).
void InflateStreamWith(TStream& input, TStream& output, int windowBits, std::int64_t maxOutput = kNoOutputLimit);

}  // namespace vrel
