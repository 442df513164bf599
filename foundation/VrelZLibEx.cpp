/*
 * Runs zlib's deflate and inflate between two byte streams and turns its negative result codes
 * into exceptions. The two public stream functions initialize a z_stream and pass it to a loop,
 * which also releases it on success and on failure. Each loop reads a block, lets zlib fill the
 * output buffer as often as needed and writes what was produced before reusing the buffer.
 * Inflating also counts the output against the caller's bound and steps the input back over bytes
 * zlib did not take.
 */
#include "foundation/VrelZLibEx.h"

#include <zlib.h>

#include <vector>

namespace vrel {

namespace {

constexpr std::int64_t kBlockSize = 32768;

// Ends the zlib stream record on every path out of a loop.
class DeflateGuard {
public:
    explicit DeflateGuard(z_stream& z) : z_(z) {}
    ~DeflateGuard() {
        // The result is ignored because this may run while another exception is unwinding, when a
        // second throw would end the program.
        if (active_) deflateEnd(&z_);
    }
    // Ends the stream now, checking the result.
    void End() {
        // Cleared before the check, so that if CompressCheck throws, the destructor does not end
        // the stream again.
        active_ = false;
        CompressCheck(deflateEnd(&z_));
    }
    DeflateGuard(const DeflateGuard&) = delete;
    DeflateGuard& operator=(const DeflateGuard&) = delete;

private:
    z_stream& z_;
    bool active_ = true;
};

void WriteProduced(TStream& output, const std::vector<unsigned char>& buffer, const z_stream& z) {
    // zlib counts avail_out down from the buffer size: 32000 left of 32768 means 768 bytes to
    // write.
    const auto produced = static_cast<std::int64_t>(buffer.size() - z.avail_out);
    if (produced > 0) output.WriteBuffer(buffer.data(), produced);
}

void DeflateStreamLoop(z_stream& z, TStream& input, TStream& output) {
    DeflateGuard guard(z);
    std::vector<unsigned char> in(kBlockSize);
    std::vector<unsigned char> out(kBlockSize);
    int result = Z_OK;
    std::int64_t got = input.Read(in.data(), kBlockSize);
    while (got > 0) {
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
        // Stops once the block is consumed. Output that zlib still holds comes out in later calls,
        // at the latest in the finishing loop.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = CompressCheck(deflate(&z, Z_NO_FLUSH));
            WriteProduced(output, out, z);
        } while (result != Z_STREAM_END && z.avail_in > 0);
        got = input.Read(in.data(), kBlockSize);
    }
    // Finish, also for empty input: the output is always a complete stream.
    z.next_in = in.data();
    z.avail_in = 0;
    // One call may not have room for all pending output, so finishing repeats with an emptied
    // buffer until zlib reports the stream end.
    do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = CompressCheck(deflate(&z, Z_FINISH));
        WriteProduced(output, out, z);
    } while (result != Z_STREAM_END);
    guard.End();
}

// Writes what inflate produced, counting it against the bound first.
void WriteBounded(TStream& output, const std::vector<unsigned char>& buffer, const z_stream& z,
                  std::int64_t& written, std::int64_t maxOutput) {
    const auto produced = static_cast<std::int64_t>(buffer.size() - z.avail_out);
    // Written as a subtraction because written + produced could overflow when the bound is
    // INT64_MAX. With a bound of 40000 and 32768 written, a second full block exceeds the
    // remaining 7232 and throws before any of it is written.
    if (produced > maxOutput - written) throw EZOutputLimitError(maxOutput);
    written += produced;
    WriteProduced(output, buffer, z);
}

void InflateStreamLoop(z_stream& z, TStream& input, TStream& output, std::int64_t maxOutput) {
    std::int64_t written = 0;
    std::vector<unsigned char> in(kBlockSize);
    std::vector<unsigned char> out(kBlockSize);
    try {
        int result = Z_OK;
        std::int64_t got = input.Read(in.data(), kBlockSize);
        while (result != Z_STREAM_END && got > 0) {
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(got);
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                // Not strict, because after output that exactly filled the buffer the extra call
                // may find nothing to do and return Z_BUF_ERROR, which here just means more input
                // is needed.
                result = DecompressCheck(inflate(&z, Z_NO_FLUSH), false);
                WriteBounded(output, out, z, written, maxOutput);
                // A stream that asks for a preset dictionary cannot go on:
                // reading the same bytes again would never end.
                if (result == Z_NEED_DICT) throw EZDecompressionError(Z_NEED_DICT);
            } while (result != Z_STREAM_END && z.avail_out == 0);
            // Give back what zlib did not take, so that after the end of the
            // compressed data the input stands right after it.
            if (z.avail_in > 0) input.Seek(-static_cast<std::int64_t>(z.avail_in), soCurrent);
            // No read after the stream end: it would move the input past the position just
            // restored.
            if (result != Z_STREAM_END) got = input.Read(in.data(), kBlockSize);
        }
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    // Outside the try block, so a failure here does not lead to a second inflateEnd.
    DecompressCheck(inflateEnd(&z));
}

}  // namespace

// Relies on the declaration order of TZError: zeDataError is 2 and gives -3.
int ZErrorCode(TZError error) { return -1 - static_cast<int>(error); }

std::string ZErrorMessage(int code) {
    switch (code) {
        case 2: return "Need dictionary";
        case 1: return "Stream end";
        case 0: return "OK";
        case -1: return "File error";
        case -2: return "Stream error";
        case -3: return "Data error";
        case -4: return "Insufficient memory";
        case -5: return "Buffer error";
        case -6: return "Incompatible version";
        default: return {};
    }
}

EZLibError::EZLibError(int code) : Exception(ZErrorMessage(code)), FErrorCode(code) {}

EZLibError::EZLibError(TZError error) : EZLibError(ZErrorCode(error)) {}

// Derives from the decompression error, so handlers for that type catch it as well.
EZOutputLimitError::EZOutputLimitError(std::int64_t limit)
    : EZDecompressionError(Z_BUF_ERROR,
                           "Decompressed data exceeds the limit of " + std::to_string(limit) + " bytes"),
      FLimit(limit) {}

int CompressCheck(int code) {
    // Positive codes are passed on because the loops need them, such as Z_STREAM_END.
    if (code < 0) throw EZCompressionError(code);
    return code;
}

int DecompressCheck(int code, bool strict) {
    if (code < 0 && (strict || code != Z_BUF_ERROR)) throw EZDecompressionError(code);
    return code;
}

void DeflateStreamWith(TStream& input, TStream& output, int level, int windowBits, int memLevel, int strategy) {
    // Zeroed fields make zlib use its default allocators. If initialization fails, the exception
    // leaves before the loop takes over the stream.
    z_stream z{};
    CompressCheck(deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, strategy));
    DeflateStreamLoop(z, input, output);
}

void InflateStreamWith(TStream& input, TStream& output, int windowBits, std::int64_t maxOutput) {
    z_stream z{};
    DecompressCheck(inflateInit2(&z, windowBits));
    InflateStreamLoop(z, input, output, maxOutput);
}

}  // namespace vrel
