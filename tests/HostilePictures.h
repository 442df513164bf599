// Small picture files that declare large pictures a decoder would have to
// put together whole, or go over many times, before it could reduce them to
// a box: an interlaced PNG, a run-length coded bitmap that ends at once, and
// flat JPEGs coded arithmetically (a few hundred bytes for 16 megapixels).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "JpegFiles.h"

namespace vrel::test {

namespace detail {
inline std::string Be32(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}
inline std::string Le32(std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}
inline std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return Be32(static_cast<std::uint32_t>(data.size())) + body +
           Be32(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
}  // namespace detail

// A black interlaced (Adam7) PNG of width x height, one bit of grey a pixel:
// every row of its seven passes unfiltered and empty.
inline std::string InterlacedBlackPng(std::uint32_t width, std::uint32_t height) {
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t raw = 0;
    for (const Pass& p : passes) {
        const std::uint64_t w = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
        const std::uint64_t h = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
        if (w && h) raw += (1 + (w + 7) / 8) * h;
    }
    const std::string zeros(static_cast<std::size_t>(raw), '\0');
    uLongf size = compressBound(static_cast<uLong>(zeros.size()));
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
              static_cast<uLong>(zeros.size()), 9);
    z.resize(size);
    const std::string header = detail::Be32(width) + detail::Be32(height) + std::string("\x01\x00\x00\x00\x01", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + detail::PngChunk("IHDR", header) + detail::PngChunk("IDAT", z) +
           detail::PngChunk("IEND", "");
}

// A run-length coded (RLE8) bitmap of width x height whose data ends the
// picture at once: every pixel is left as the decoder fills it.
inline std::string EmptyRunLengthBmp(std::uint32_t width, std::uint32_t height) {
    std::string info = detail::Le32(40) + detail::Le32(width) + detail::Le32(height) + std::string("\x01\x00\x08\x00", 4) +
                       detail::Le32(1) /* RLE8 */ + detail::Le32(2) + detail::Le32(3780) + detail::Le32(3780) +
                       detail::Le32(256) + detail::Le32(0);
    std::string palette;
    for (int i = 0; i < 256; ++i) palette += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), '\0'};
    const std::string pixels("\x00\x01", 2);  // end of the bitmap
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + palette.size());
    return "BM" + detail::Le32(offset + static_cast<std::uint32_t>(pixels.size())) + detail::Le32(0) +
           detail::Le32(offset) + info + palette + pixels;
}

// A small progressive grey JPEG (8 x 8 pixels of data) whose frame header
// declares width x height.
inline std::string ProgressiveJpegDeclaring(std::uint16_t width, std::uint16_t height) {
    std::string jpeg = MakeJpeg({JpegKind::Gray, true}, 8, 8, [](int, int, unsigned char rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 100; });
    const std::size_t sof = jpeg.find("\xFF\xC2");
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xFF);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

// A flat grey JPEG coded arithmetically, sequential or progressive.
inline std::string FlatArithmeticJpeg(int width, int height, bool progressive) {
    return MakeJpeg({JpegKind::Gray, progressive, true}, width, height,
                    [](int, int, unsigned char rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 128; });
}

// The file with the last coefficient its first scan header names set to
// `last` (a sequential scan is decoded whole whatever it names).
inline std::string WithFirstScanEndingAt(std::string jpeg, int last) {
    const std::size_t sos = jpeg.find("\xFF\xDA");
    if (sos == std::string::npos || sos + 5 >= jpeg.size()) return {};
    const std::size_t components = static_cast<unsigned char>(jpeg[sos + 4]);
    const std::size_t se = sos + 5 + 2 * components + 1;
    if (se >= jpeg.size()) return {};
    jpeg[se] = static_cast<char>(last);
    return jpeg;
}

// A run-length coded bitmap of width x height (RLE8, or RLE4 when `rle4`)
// whose coded pixels are `data`; palette entry i is grey i * 16 (RLE4) or i.
inline std::string RunLengthBmp(std::uint32_t width, std::uint32_t height, const std::string& data, bool rle4 = false) {
    const int colours = rle4 ? 16 : 256;
    std::string info = detail::Le32(40) + detail::Le32(width) + detail::Le32(height) + std::string("\x01\x00", 2) +
                       std::string{static_cast<char>(rle4 ? 4 : 8), '\0'} + detail::Le32(rle4 ? 2 : 1) +
                       detail::Le32(static_cast<std::uint32_t>(data.size())) + detail::Le32(3780) + detail::Le32(3780) +
                       detail::Le32(static_cast<std::uint32_t>(colours)) + detail::Le32(0);
    std::string palette;
    for (int i = 0; i < colours; ++i) {
        const char grey = static_cast<char>(rle4 ? i * 16 : i);
        palette += std::string{grey, grey, grey, '\0'};
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + palette.size());
    return "BM" + detail::Le32(offset + static_cast<std::uint32_t>(data.size())) + detail::Le32(0) +
           detail::Le32(offset) + info + palette + data;
}

// `count` copies of `piece`.
inline std::string Repeated(const std::string& piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// An icon file whose one image is the bitmap file's picture (its info
// header, palette and pixels; an icon image's header counts the mask's rows
// too, so its height is doubled).
inline std::string IconOfBmp(const std::string& bmp) {
    std::string dib = bmp.substr(14);
    const std::uint32_t height = static_cast<std::uint8_t>(dib[8]) | (static_cast<std::uint8_t>(dib[9]) << 8) |
                                 (static_cast<std::uint8_t>(dib[10]) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<std::uint8_t>(dib[11])) << 24);
    dib.replace(8, 4, detail::Le32(2 * height));
    return std::string("\0\0\1\0\1\0", 6) + std::string(8, '\0') + detail::Le32(static_cast<std::uint32_t>(dib.size())) +
           detail::Le32(22) + dib;
}

// Run-length data (RLE8, or RLE4 when `rle4`) of width x height with runs
// of many colours, absolute runs, and deltas right and down, row after row.
inline std::string VariedRunLengthData(int width, int height, bool rle4) {
    std::string data;
    for (int row = 0; row < height;) {
        int x = 0;
        for (int k = 0; x < width; ++k) {
            const int n = std::min(width - x, 1 + (row * 7 + k * 3) % 23);
            const int colour = (row * 5 + k * 11) % (rle4 ? 16 : 256);
            if (k % 5 == 3 && n >= 3) {  // an absolute run
                data += std::string{0, static_cast<char>(n)};
                std::string run;
                for (int i = 0; i < n; ++i) run.push_back(static_cast<char>((colour + i) % (rle4 ? 16 : 256)));
                if (rle4) {
                    std::string packed;
                    for (int i = 0; i < n; i += 2)
                        packed.push_back(static_cast<char>((run[i] << 4) | (i + 1 < n ? run[i + 1] : 0)));
                    run = packed;
                }
                if (run.size() % 2) run.push_back('\0');
                data += run;
            } else if (k % 7 == 6) {  // a delta right
                data += std::string{0, 2, static_cast<char>(n), 0};
            } else {
                data += std::string{static_cast<char>(n), static_cast<char>(rle4 ? colour * 17 : colour)};
            }
            x += n;
        }
        if (row % 9 == 4 && row + 3 < height) {  // a delta down from the row's end
            data += std::string{0, 2, 0, 3};
            row += 3;
        } else {
            data += std::string(2, '\0');
            ++row;
        }
    }
    return data + std::string("\x00\x01", 2);
}

}  // namespace vrel::test
