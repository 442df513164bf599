#include "report/graphics/PngImage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/Streams.h"

namespace vrel {

namespace {

[[noreturn]] void Bad(const std::string& why) { throw EInvalidGraphic("Invalid PNG image: " + why); }

std::uint32_t Be32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// zlib's deflate never packs more than 1032 bytes into one compressed byte
// (258-byte matches of one bit each, plus the stream's few bytes of frame):
// image data that would need more is refused before the room for it is
// reserved.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateFrameBytes = 64;

struct THeader {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    int Channels() const {
        switch (colorType) {
            case 0: return 1;
            case 2: return 3;
            case 3: return 1;
            case 4: return 2;
            case 6: return 4;
        }
        return 0;
    }
    int BitsPerPixel() const { return Channels() * depth; }
    std::size_t RowBytes(std::uint32_t w) const { return (static_cast<std::size_t>(w) * BitsPerPixel() + 7) / 8; }
};

std::uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Undoes the filters of one pass in place (rows of 1 + rowBytes bytes).
void Unfilter(std::uint8_t* data, std::size_t rows, std::size_t rowBytes, std::size_t bpp) {
    std::vector<std::uint8_t> zero(rowBytes, 0);
    const std::uint8_t* prior = zero.data();
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint8_t* row = data + r * (rowBytes + 1);
        std::uint8_t* cur = row + 1;
        const std::size_t first = std::min(bpp, rowBytes);
        switch (row[0]) {
            case 0: break;
            case 1:
                for (std::size_t i = bpp; i < rowBytes; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - bpp]);
                break;
            case 2:
                for (std::size_t i = 0; i < rowBytes; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prior[i]);
                break;
            case 3:
                for (std::size_t i = 0; i < first; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prior[i] / 2);
                for (std::size_t i = bpp; i < rowBytes; ++i)
                    cur[i] = static_cast<std::uint8_t>(cur[i] + (cur[i - bpp] + prior[i]) / 2);
                break;
            case 4:
                for (std::size_t i = 0; i < first; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prior[i]);
                for (std::size_t i = bpp; i < rowBytes; ++i)
                    cur[i] = static_cast<std::uint8_t>(cur[i] + PaethPredictor(cur[i - bpp], prior[i], prior[i - bpp]));
                break;
            default: Bad("unknown filter " + std::to_string(row[0]));
        }
        prior = cur;
    }
}

std::uint16_t Sample(const std::uint8_t* row, std::size_t index, int depth) {
    switch (depth) {
        case 16: return static_cast<std::uint16_t>((row[2 * index] << 8) | row[2 * index + 1]);
        case 8: return row[index];
        default: {
            const std::size_t bit = index * static_cast<std::size_t>(depth);
            const int shift = 8 - depth - static_cast<int>(bit % 8);
            return static_cast<std::uint16_t>((row[bit / 8] >> shift) & ((1 << depth) - 1));
        }
    }
}

std::uint8_t To8(std::uint16_t v, int depth) {
    switch (depth) {
        case 16: return static_cast<std::uint8_t>(v >> 8);
        case 8: return static_cast<std::uint8_t>(v);
        default: return static_cast<std::uint8_t>(v * 255 / ((1 << depth) - 1));
    }
}

}  // namespace

TColor TPngImage::Color(int x, int y) const {
    const std::size_t i = Index(x, y);
    return static_cast<TColor>(rgba_[i] | (rgba_[i + 1] << 8) | (rgba_[i + 2] << 16));
}

TColor TPngImage::PixelAt(int x, int y) const { return Alpha(x, y) == 0 ? clNone : Color(x, y); }

void TPngImage::SaveToStream(TStream& stream) const { stream.WriteString(bytes_); }

void TPngImage::LoadFromStream(TStream& stream) { LoadFromBytes(stream.ReadString(stream.Size() - stream.Position())); }

void TPngImage::LoadFromBytes(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) Bad("missing signature");
    THeader h;
    std::vector<std::uint8_t> palette;  // RGBA entries
    std::string idat;
    bool haveHeader = false, haveEnd = false;
    std::uint16_t keyGray = 0, keyR = 0, keyG = 0, keyB = 0;
    bool haveKey = false;
    std::size_t pos = 8;
    while (pos < n && !haveEnd) {
        if (n - pos < 12) Bad("truncated chunk");
        const std::uint32_t length = Be32(p + pos);
        if (length > 0x7FFFFFFFu || length > n - pos - 12) Bad("chunk length past the end");
        const unsigned char* type = p + pos + 4;
        const unsigned char* data = type + 4;
        const std::uint32_t crc = Be32(data + length);
        if (crc32(crc32(0L, Z_NULL, 0), type, length + 4) != crc) Bad("chunk CRC mismatch");
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (name == "IHDR") {
            if (length != 13) Bad("bad header");
            h.width = Be32(data);
            h.height = Be32(data + 4);
            h.depth = data[8];
            h.colorType = data[9];
            h.interlace = data[12];
            const bool depthOk = (h.colorType == 0 && (h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 ||
                                                      h.depth == 16)) ||
                                 (h.colorType == 3 && (h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8)) ||
                                 ((h.colorType == 2 || h.colorType == 4 || h.colorType == 6) &&
                                  (h.depth == 8 || h.depth == 16));
            if (!depthOk || data[10] != 0 || data[11] != 0 || h.interlace > 1) Bad("unsupported header values");
            if (h.width == 0 || h.height == 0 || h.width > 32768 || h.height > 32768 ||
                static_cast<std::uint64_t>(h.width) * h.height > kMaxPicturePixels)
                Bad("bad dimensions");
            haveHeader = true;
        } else if (!haveHeader) {
            Bad("first chunk is not the header");
        } else if (name == "PLTE") {
            if (length % 3 != 0 || length / 3 > 256) Bad("bad palette");
            palette.clear();
            for (std::uint32_t i = 0; i < length / 3; ++i) {
                palette.insert(palette.end(), {data[3 * i], data[3 * i + 1], data[3 * i + 2], 255});
            }
        } else if (name == "tRNS") {
            if (h.colorType == 3) {
                if (length > palette.size() / 4) Bad("transparency longer than the palette");
                for (std::uint32_t i = 0; i < length; ++i) palette[4 * i + 3] = data[i];
            } else if (h.colorType == 0 && length == 2) {
                keyGray = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
                haveKey = true;
            } else if (h.colorType == 2 && length == 6) {
                keyR = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
                keyG = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
                keyB = static_cast<std::uint16_t>((data[4] << 8) | data[5]);
                haveKey = true;
            }
        } else if (name == "IDAT") {
            idat.append(reinterpret_cast<const char*>(data), length);
        } else if (name == "IEND") {
            haveEnd = true;
        } else if ((type[0] & 0x20) == 0) {
            Bad("unknown critical chunk " + name);
        }
        pos += 12 + length;
    }
    if (!haveHeader || !haveEnd) Bad("missing header or end");
    if (h.colorType == 3 && palette.empty()) Bad("missing palette");

    // The passes: one for plain images, seven for Adam7.
    struct TPass {
        int x0, y0, dx, dy;
    };
    static const TPass kPlain[] = {{0, 0, 1, 1}};
    static const TPass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const TPass* passes = h.interlace ? kAdam7 : kPlain;
    const int passCount = h.interlace ? 7 : 1;
    std::size_t expected = 0;
    for (int k = 0; k < passCount; ++k) {
        const std::uint32_t pw = (h.width + passes[k].dx - 1 - passes[k].x0) / passes[k].dx;
        const std::uint32_t ph = (h.height + passes[k].dy - 1 - passes[k].y0) / passes[k].dy;
        if (h.width > static_cast<std::uint32_t>(passes[k].x0) && h.height > static_cast<std::uint32_t>(passes[k].y0) &&
            pw && ph)
            expected += (h.RowBytes(pw) + 1) * ph;
    }
    if (expected > (static_cast<std::uint64_t>(idat.size()) + kInflateFrameBytes) * kMaxInflateRatio)
        Bad("image data too short for " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels");
    std::vector<std::uint8_t> raw(expected + 1);
    uLongf rawLength = static_cast<uLongf>(raw.size());
    const int z = uncompress(raw.data(), &rawLength, reinterpret_cast<const Bytef*>(idat.data()),
                             static_cast<uLong>(idat.size()));
    if ((z != Z_OK && z != Z_BUF_ERROR) || rawLength != expected) Bad("image data of the wrong size or damaged");

    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(h.width) * h.height * 4, 0);
    const std::size_t bpp = std::max<std::size_t>(1, static_cast<std::size_t>(h.BitsPerPixel()) / 8);
    std::size_t offset = 0;
    for (int k = 0; k < passCount; ++k) {
        const TPass& pass = passes[k];
        if (h.width <= static_cast<std::uint32_t>(pass.x0) || h.height <= static_cast<std::uint32_t>(pass.y0)) continue;
        const std::uint32_t pw = (h.width + pass.dx - 1 - pass.x0) / pass.dx;
        const std::uint32_t ph = (h.height + pass.dy - 1 - pass.y0) / pass.dy;
        if (!pw || !ph) continue;
        const std::size_t rowBytes = h.RowBytes(pw);
        Unfilter(raw.data() + offset, ph, rowBytes, bpp);
        for (std::uint32_t r = 0; r < ph; ++r) {
            const std::uint8_t* row = raw.data() + offset + r * (rowBytes + 1) + 1;
            const std::size_t y = pass.y0 + static_cast<std::size_t>(r) * pass.dy;
            if (h.depth == 8 && pass.dx == 1 && (h.colorType == 2 || h.colorType == 6) && !haveKey) {
                std::uint8_t* out = &rgba[y * h.width * 4];
                if (h.colorType == 6) {
                    std::memcpy(out, row, static_cast<std::size_t>(pw) * 4);
                } else {
                    for (std::uint32_t c = 0; c < pw; ++c, out += 4) {
                        out[0] = row[3 * c];
                        out[1] = row[3 * c + 1];
                        out[2] = row[3 * c + 2];
                        out[3] = 255;
                    }
                }
                continue;
            }
            for (std::uint32_t c = 0; c < pw; ++c) {
                const std::size_t x = pass.x0 + static_cast<std::size_t>(c) * pass.dx;
                std::uint8_t* out = &rgba[(y * h.width + x) * 4];
                const std::size_t ch = static_cast<std::size_t>(h.Channels());
                switch (h.colorType) {
                    case 0: {
                        const std::uint16_t g = Sample(row, c, h.depth);
                        out[0] = out[1] = out[2] = To8(g, h.depth);
                        out[3] = (haveKey && g == keyGray) ? 0 : 255;
                        break;
                    }
                    case 2: {
                        const std::uint16_t rr = Sample(row, c * ch, h.depth), gg = Sample(row, c * ch + 1, h.depth),
                                            bb = Sample(row, c * ch + 2, h.depth);
                        out[0] = To8(rr, h.depth);
                        out[1] = To8(gg, h.depth);
                        out[2] = To8(bb, h.depth);
                        out[3] = (haveKey && rr == keyR && gg == keyG && bb == keyB) ? 0 : 255;
                        break;
                    }
                    case 3: {
                        const std::size_t idx = Sample(row, c, h.depth);
                        if (idx * 4 >= palette.size()) Bad("palette index out of range");
                        std::memcpy(out, &palette[idx * 4], 4);
                        break;
                    }
                    case 4: {
                        out[0] = out[1] = out[2] = To8(Sample(row, c * 2, h.depth), h.depth);
                        out[3] = To8(Sample(row, c * 2 + 1, h.depth), h.depth);
                        break;
                    }
                    case 6: {
                        for (std::size_t i = 0; i < 4; ++i) out[i] = To8(Sample(row, c * 4 + i, h.depth), h.depth);
                        break;
                    }
                }
            }
        }
        offset += (rowBytes + 1) * ph;
    }
    width_ = static_cast<int>(h.width);
    height_ = static_cast<int>(h.height);
    rgba_ = std::move(rgba);
    bytes_ = bytes;
}

}  // namespace vrel
