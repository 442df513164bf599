/*
 * Writes and reads gzip data: a header with optional name and comment, raw deflate data, and a
 * trailer with the CRC-32 and length of the uncompressed bytes. The uncompressed side is passed
 * over twice, so it must be seekable and readable: compression reads its input for the checksum
 * before deflating it, and decompression reads its output back to verify it. Format errors surface
 * as EZDecompressionError.
 */
#include "foundation/VrelZLibExGZ.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/VrelZLibEx.h"

namespace vrel {

namespace {

constexpr std::int64_t kBlockSize = 32768;

constexpr unsigned char kId1 = 0x1F;
constexpr unsigned char kId2 = 0x8B;
constexpr unsigned char kMethodDeflate = 8;
constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kReservedFlags = 0xE0;

[[noreturn]] void DataError() { throw EZDecompressionError(zeDataError); }

void PutLE32(unsigned char* p, std::uint32_t v) {
    // Lowest byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t GetLE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Seconds since 1970-01-01 of the value taken as it is, rounded.
std::uint32_t UnixSeconds(TDateTime value) {
    // Rounding keeps a product that falls slightly below a whole second from losing that second.
    return static_cast<std::uint32_t>(std::llround((value - kUnixDateDelta) * kSecsPerDay));
}

// CRC-32 of the stream from `from` to `to` (block by block).
std::uint32_t StreamCrc(TStream& stream, std::int64_t from, std::int64_t to) {
    std::vector<unsigned char> buffer(kBlockSize);
    uLong crc = crc32(0, Z_NULL, 0);
    // Moves the stream's position, so both callers set it again afterwards.
    stream.SetPosition(from);
    std::int64_t left = to - from;
    while (left > 0) {
        const std::int64_t got = stream.Read(buffer.data(), left < kBlockSize ? left : kBlockSize);
        if (got <= 0) break;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        left -= got;
    }
    return static_cast<std::uint32_t>(crc);
}

// A zero-terminated field: bytes up to a 0 byte or the end of the input.
std::string ReadZeroTerminated(TStream& input) {
    std::string text;
    unsigned char c;
    while (input.Read(&c, 1) == 1 && c != 0) text += static_cast<char>(c);
    return text;
}

}  // namespace

void GzipCompressStream(TStream& input, TStream& output, std::string_view fileName, std::string_view comment,
                        TDateTime dateTime) {
    unsigned char header[10] = {kId1, kId2, kMethodDeflate, 0, 0, 0, 0, 0, 0, 0};
    if (!fileName.empty()) header[3] |= kFlagName;
    if (!comment.empty()) header[3] |= kFlagComment;
    // A dateTime of 0 leaves the field zero, which GzipDecompressStream reads back as 0, meaning
    // no time.
    if (dateTime != 0) PutLE32(header + 4, UnixSeconds(dateTime));

    // Only the bytes from the current position to the end are compressed, and the checksum and
    // size cover the same range.
    const std::int64_t start = input.Position();
    const std::int64_t end = input.Size();
    const std::uint32_t crc = StreamCrc(input, start, end);
    input.SetPosition(start);
    // The trailer holds the length modulo 2^32: 5368709120 bytes are recorded as 1073741824.
    const auto size = static_cast<std::uint32_t>(end - start);

    output.WriteBuffer(header, sizeof header);
    const char zero = 0;
    if (!fileName.empty()) {
        output.WriteString(fileName);
        output.WriteBuffer(&zero, 1);
    }
    if (!comment.empty()) {
        output.WriteString(comment);
        output.WriteBuffer(&zero, 1);
    }
    // Window bits of -15 give raw deflate data with a 32 KB window; a zlib header here would break
    // the gzip layout.
    DeflateStreamWith(input, output, Z_DEFAULT_COMPRESSION, -15, 9, Z_DEFAULT_STRATEGY);

    unsigned char trailer[8];
    PutLE32(trailer, crc);
    PutLE32(trailer + 4, size);
    output.WriteBuffer(trailer, sizeof trailer);
}

void GzipStream(TStream& input, TStream& output) { GzipCompressStream(input, output, {}, {}, 0); }

void GzipDecompressStream(TStream& input, TStream& output, std::string& fileName, std::string& comment,
                          TDateTime& dateTime, std::int64_t maxOutput) {
    unsigned char header[10];
    if (input.Read(header, sizeof header) != sizeof header) DataError();
    const unsigned char flags = header[3];
    if (header[0] != kId1 || header[1] != kId2 || header[2] != kMethodDeflate || (flags & kReservedFlags) != 0) {
        DataError();
    }
    const std::uint32_t mtime = GetLE32(header + 4);
    dateTime = mtime != 0 ? mtime / kSecsPerDay + kUnixDateDelta : 0;

    // The optional parts follow in a fixed order (extra field, name, comment, header checksum), so
    // each one flagged must be consumed to reach the deflate data.
    if (flags & kFlagExtra) {
        unsigned char len[2];
        if (input.Read(len, 2) != 2) DataError();
        // The length is little-endian: bytes 5 and 1 mean 5 + 256 = 261 bytes to skip.
        input.Seek(len[0] | len[1] << 8, soCurrent);
    }
    fileName = (flags & kFlagName) ? ReadZeroTerminated(input) : std::string();
    comment = (flags & kFlagComment) ? ReadZeroTerminated(input) : std::string();
    if (flags & kFlagHeaderCrc) input.Seek(2, soCurrent);
    // Also catches a header cut short, since the reads and seeks above do not report it
    // themselves.
    if (input.Position() >= input.Size()) DataError();

    // The output may already hold earlier data, so the checksum and length are taken from here on.
    const std::int64_t start = output.Position();
    InflateStreamWith(input, output, -15, maxOutput);
    const std::int64_t end = output.Position();

    unsigned char trailer[8];
    // Works because InflateStreamWith leaves the input right after the compressed data. Data cut
    // short raises no error there and is caught here, with no full trailer left to read.
    if (input.Read(trailer, sizeof trailer) != sizeof trailer) DataError();
    const std::uint32_t crc = StreamCrc(output, start, end);
    output.SetPosition(end);
    // By now the data has been written, so a caller that gets this exception must discard the
    // output itself.
    if (crc != GetLE32(trailer) || static_cast<std::uint32_t>(end - start) != GetLE32(trailer + 4)) DataError();
}

}  // namespace vrel
