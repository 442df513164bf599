// PNG files made by the tests and benchmarks: every colour type and depth
// the decoder reads, plain or interlaced (Adam7), each row with one filter
// (none, sub, up, average or Paeth, in turn from row to row), deflated as
// the rows are made, so that a large picture is never held whole.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "HostilePictures.h"

namespace vrel::test {

struct PngForm {
    int ColorType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int Depth = 8;
    bool Interlaced = false;
    bool Filtered = true;  // rows filtered in turn; false: every row unfiltered
};

// Sample `channel` of pixel (x, y), within the depth (a palette index for
// colour type 3).
using PngSample = std::function<std::uint16_t(std::uint32_t x, std::uint32_t y, int channel)>;

inline int PngChannels(int colorType) {
    return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// The file; `chunks` (a palette, transparency) go between the header and
// the image data, which comes in IDAT chunks of up to 64 KB.
inline std::string MakePng(const PngForm& form, std::uint32_t width, std::uint32_t height, const PngSample& sample,
                           const std::string& chunks = "") {
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    constexpr Pass kPlain[] = {{0, 0, 1, 1}};
    const int channels = PngChannels(form.ColorType);
    const std::size_t bitsPerPixel = static_cast<std::size_t>(channels) * static_cast<std::size_t>(form.Depth);
    const std::size_t bpp = bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1;
    std::string out = std::string("\x89PNG\r\n\x1A\n", 8) +
                      detail::PngChunk("IHDR", detail::Be32(width) + detail::Be32(height) +
                                                   std::string{static_cast<char>(form.Depth),
                                                               static_cast<char>(form.ColorType), 0, 0,
                                                               static_cast<char>(form.Interlaced ? 1 : 0)}) +
                      chunks;
    z_stream z{};
    deflateInit(&z, 1);
    std::string packed(65536, '\0');
    const auto deflateSome = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = reinterpret_cast<Bytef*>(packed.data());
            z.avail_out = static_cast<uInt>(packed.size());
            deflate(&z, flush);
            const std::size_t made = packed.size() - z.avail_out;
            if (made > 0) out += detail::PngChunk("IDAT", packed.substr(0, made));
        } while (z.avail_out == 0);
    };
    const Pass* passes = form.Interlaced ? kAdam7 : kPlain;
    const int passCount = form.Interlaced ? 7 : 1;
    int rowNumber = 0;
    for (int k = 0; k < passCount; ++k) {
        const Pass& p = passes[k];
        const std::uint32_t pw = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
        const std::uint32_t ph = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
        if (!pw || !ph) continue;
        const std::size_t rowBytes = (static_cast<std::size_t>(pw) * bitsPerPixel + 7) / 8;
        std::vector<std::uint8_t> prior(rowBytes, 0), raw(rowBytes), filtered(rowBytes + 1);
        for (std::uint32_t r = 0; r < ph; ++r) {
            std::fill(raw.begin(), raw.end(), 0);
            const std::uint32_t y = p.y0 + r * p.dy;
            for (std::uint32_t c = 0; c < pw; ++c)
                for (int ch = 0; ch < channels; ++ch) {
                    const std::uint16_t v = sample(p.x0 + c * p.dx, y, ch);
                    const std::size_t index = static_cast<std::size_t>(c) * static_cast<std::size_t>(channels) +
                                              static_cast<std::size_t>(ch);
                    if (form.Depth == 16) {
                        raw[2 * index] = static_cast<std::uint8_t>(v >> 8);
                        raw[2 * index + 1] = static_cast<std::uint8_t>(v);
                    } else if (form.Depth == 8) {
                        raw[index] = static_cast<std::uint8_t>(v);
                    } else {
                        const std::size_t bit = index * static_cast<std::size_t>(form.Depth);
                        raw[bit / 8] |= static_cast<std::uint8_t>(v << (8 - form.Depth - static_cast<int>(bit % 8)));
                    }
                }
            const int filter = form.Filtered ? rowNumber++ % 5 : 0;
            filtered[0] = static_cast<std::uint8_t>(filter);
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const int a = i >= bpp ? raw[i - bpp] : 0, b = prior[i], cc = i >= bpp ? prior[i - bpp] : 0;
                int predicted = 0;
                switch (filter) {
                    case 1: predicted = a; break;
                    case 2: predicted = b; break;
                    case 3: predicted = (a + b) / 2; break;
                    case 4: {
                        const int pp = a + b - cc, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - cc);
                        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : cc;
                        break;
                    }
                    default: break;
                }
                filtered[i + 1] = static_cast<std::uint8_t>(raw[i] - predicted);
            }
            deflateSome(filtered.data(), filtered.size(), Z_NO_FLUSH);
            prior.swap(raw);
        }
    }
    deflateSome(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out + detail::PngChunk("IEND", "");
}

}  // namespace vrel::test
