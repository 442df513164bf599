#include "report/graphics/PngImage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/Streams.h"
#include "report/graphics/Reduction.h"

namespace vrel {

namespace {

[[noreturn]] void Bad(const std::string& why, EInvalidGraphic::TFault fault = EInvalidGraphic::gfDamaged) {
    throw EInvalidGraphic("Invalid PNG image: " + why, fault);
}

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
// What the image data is inflated into at a time: whole rows of about 1 MB.
constexpr std::size_t kInflatedBatch = std::size_t{1} << 20;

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

// What the chunks of a file tell: the header, the palette and colour key,
// and where the compressed image data lies: its chunks, checked, are found
// again in the file's bytes as they are inflated (a file of millions of
// chunks takes no memory for them).
struct TPngFile {
    THeader h;
    std::vector<std::uint8_t> palette;  // RGBA entries
    std::uint16_t keyGray = 0, keyR = 0, keyG = 0, keyB = 0;
    bool haveKey = false;
    std::string_view bytes;     // the file
    std::size_t firstData = 0;  // where its first image data chunk starts
    std::size_t idatBytes = 0;
    std::size_t end = 0;  // where the end chunk ends: what follows is not the picture's
};

// One pass of the picture: every dx-th pixel from x0 of every dy-th row
// from y0 (one pass of all pixels for plain images, seven for Adam7).
struct TPass {
    int x0, y0, dx, dy;
    std::uint32_t Width(const THeader& h) const {
        return h.width > static_cast<std::uint32_t>(x0) ? (h.width - x0 + dx - 1) / dx : 0;
    }
    std::uint32_t Height(const THeader& h) const {
        return h.height > static_cast<std::uint32_t>(y0) ? (h.height - y0 + dy - 1) / dy : 0;
    }
};
constexpr TPass kPlain[] = {{0, 0, 1, 1}};
constexpr TPass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The header chunk's 13 bytes, checked: a form the reader takes, and a
// size within the limits.
THeader ReadHeader(const unsigned char* data) {
    THeader h;
    h.width = Be32(data);
    h.height = Be32(data + 4);
    h.depth = data[8];
    h.colorType = data[9];
    h.interlace = data[12];
    const bool depthOk = (h.colorType == 0 && (h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 ||
                                              h.depth == 16)) ||
                         (h.colorType == 3 && (h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8)) ||
                         ((h.colorType == 2 || h.colorType == 4 || h.colorType == 6) && (h.depth == 8 || h.depth == 16));
    if (!depthOk || data[10] != 0 || data[11] != 0 || h.interlace > 1)
        Bad("unsupported header values", EInvalidGraphic::gfUnsupported);
    if (h.width == 0 || h.height == 0) Bad("bad dimensions");
    if (h.width > kMaxPictureSide || h.height > kMaxPictureSide ||
        static_cast<std::uint64_t>(h.width) * h.height > kMaxPicturePixels)
        throw EInvalidGraphic::TooLarge("Invalid PNG image: bad dimensions", h.width, h.height);
    return h;
}

// The bytes the image data inflates to: every row of every pass with its
// filter byte.
std::uint64_t RawBytes(const THeader& h) {
    const TPass* passes = h.interlace ? kAdam7 : kPlain;
    const int passCount = h.interlace ? 7 : 1;
    std::uint64_t raw = 0;
    for (int k = 0; k < passCount; ++k) {
        const std::uint32_t pw = passes[k].Width(h), ph = passes[k].Height(h);
        if (pw && ph) raw += (static_cast<std::uint64_t>(h.RowBytes(pw)) + 1) * ph;
    }
    return raw;
}

// The most bytes a file of this header needs: its image data stored
// without compression, twice over (deflate's stored blocks cost 5 bytes in
// 64 KB, chunks of any sensible size 12 more each), and 16 MiB for every
// other chunk (texts, a colour profile, Exif data) and the file's frame.
constexpr std::uint64_t kOtherChunkBytes = std::uint64_t{16} << 20;
std::uint64_t PngBytesOf(const THeader& h) { return 2 * RawBytes(h) + kOtherChunkBytes; }

TPngFile ReadChunks(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) Bad("missing signature", EInvalidGraphic::gfUnknownFormat);
    TPngFile f;
    THeader& h = f.h;
    bool haveHeader = false, haveEnd = false;
    std::uint64_t most = 0;  // PngBytesOf the header
    std::size_t pos = 8;
    while (pos < n && !haveEnd) {
        if (n - pos < 12) Bad("truncated chunk", EInvalidGraphic::gfIncomplete);
        const std::uint32_t length = Be32(p + pos);
        if (haveHeader && pos + 12 + length > most) Bad("more data than its picture needs");
        if (length > 0x7FFFFFFFu || length > n - pos - 12) Bad("chunk length past the end", EInvalidGraphic::gfIncomplete);
        const unsigned char* type = p + pos + 4;
        const unsigned char* data = type + 4;
        const std::uint32_t crc = Be32(data + length);
        if (crc32(crc32(0L, Z_NULL, 0), type, length + 4) != crc) Bad("chunk CRC mismatch");
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (name == "IHDR") {
            if (length != 13) Bad("bad header");
            h = ReadHeader(data);
            most = PngBytesOf(h);
            haveHeader = true;
        } else if (!haveHeader) {
            Bad("first chunk is not the header");
        } else if (name == "PLTE") {
            if (length % 3 != 0 || length / 3 > 256) Bad("bad palette");
            f.palette.clear();
            for (std::uint32_t i = 0; i < length / 3; ++i) {
                f.palette.insert(f.palette.end(), {data[3 * i], data[3 * i + 1], data[3 * i + 2], 255});
            }
        } else if (name == "tRNS") {
            if (h.colorType == 3) {
                if (length > f.palette.size() / 4) Bad("transparency longer than the palette");
                for (std::uint32_t i = 0; i < length; ++i) f.palette[4 * i + 3] = data[i];
            } else if (h.colorType == 0 && length == 2) {
                f.keyGray = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
                f.haveKey = true;
            } else if (h.colorType == 2 && length == 6) {
                f.keyR = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
                f.keyG = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
                f.keyB = static_cast<std::uint16_t>((data[4] << 8) | data[5]);
                f.haveKey = true;
            }
        } else if (name == "IDAT") {
            if (f.firstData == 0) f.firstData = pos;
            f.idatBytes += length;
        } else if (name == "IEND") {
            haveEnd = true;
        } else if ((type[0] & 0x20) == 0) {
            Bad("unknown critical chunk " + name, EInvalidGraphic::gfUnsupported);
        }
        pos += 12 + length;
    }
    if (!haveHeader || !haveEnd) Bad("missing header or end", EInvalidGraphic::gfIncomplete);
    if (h.colorType == 3 && f.palette.empty()) Bad("missing palette");
    f.end = pos;
    f.bytes = std::string_view(bytes).substr(0, pos);
    if (f.firstData == 0) f.firstData = pos;
    return f;
}

// An interlaced picture kept whole, without a box, is put together from
// its seven passes: past the limit (16 megapixels) it is refused before its
// data is inflated. Under a box it is reduced pass by pass into the sums of
// the pixels it keeps, which the box bounds.
void RefuseWholeOver(const THeader& h, const TPictureBound& bound) {
    const bool boxed = bound.MaxWidth > 0 || bound.MaxHeight > 0;
    if (!h.interlace || boxed || static_cast<std::uint64_t>(h.width) * h.height <= WholePictureLimit(bound)) return;
    throw EInvalidGraphic::TooLarge("Invalid PNG image: interlaced picture of " + std::to_string(h.width) + " x " +
                                        std::to_string(h.height) + " pixels, more than its box needs",
                                    h.width, h.height, EInvalidGraphic::gfInterlacedTooLarge);
}

std::uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Undoes the filter of one row in place: `row` is the filter byte and
// rowBytes bytes, `prior` the row above, unfiltered (zeros for the first).
void UnfilterRow(std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes, std::size_t bpp) {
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

// The pixels of one unfiltered row of a pass as RGBA, 16-bit samples
// reduced to their high byte.
void ConvertRow(const TPngFile& f, const std::uint8_t* row, std::uint32_t pw, std::uint8_t* out) {
    const THeader& h = f.h;
    if (h.depth == 16 && (h.colorType == 2 || h.colorType == 6) && !f.haveKey) {
        // each sample's high byte, the first of its two
        const std::size_t ch = h.colorType == 6 ? 4 : 3;
        for (std::uint32_t c = 0; c < pw; ++c, out += 4, row += 2 * ch) {
            out[0] = row[0];
            out[1] = row[2];
            out[2] = row[4];
            out[3] = ch == 4 ? row[6] : 255;
        }
        return;
    }
    if (h.depth == 8 && (h.colorType == 2 || h.colorType == 6) && !f.haveKey) {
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
        return;
    }
    const std::size_t ch = static_cast<std::size_t>(h.Channels());
    for (std::uint32_t c = 0; c < pw; ++c, out += 4) {
        switch (h.colorType) {
            case 0: {
                const std::uint16_t g = Sample(row, c, h.depth);
                out[0] = out[1] = out[2] = To8(g, h.depth);
                out[3] = (f.haveKey && g == f.keyGray) ? 0 : 255;
                break;
            }
            case 2: {
                const std::uint16_t rr = Sample(row, c * ch, h.depth), gg = Sample(row, c * ch + 1, h.depth),
                                    bb = Sample(row, c * ch + 2, h.depth);
                out[0] = To8(rr, h.depth);
                out[1] = To8(gg, h.depth);
                out[2] = To8(bb, h.depth);
                out[3] = (f.haveKey && rr == f.keyR && gg == f.keyG && bb == f.keyB) ? 0 : 255;
                break;
            }
            case 3: {
                const std::size_t idx = Sample(row, c, h.depth);
                if (idx * 4 >= f.palette.size()) Bad("palette index out of range");
                std::memcpy(out, &f.palette[idx * 4], 4);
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

// The image data inflated piece by piece into the caller's buffers, so
// that a large picture is never held inflated whole.
class TInflater {
public:
    explicit TInflater(const TPngFile& f) : file_(f.bytes), next_(f.firstData) {
        if (inflateInit(&z_) != Z_OK) Bad("cannot inflate the image data");
    }
    ~TInflater() { inflateEnd(&z_); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Fills the buffer whole; data that ends first is refused.
    void Read(std::uint8_t* into, std::size_t size) {
        z_.next_out = into;
        z_.avail_out = static_cast<uInt>(size);
        while (z_.avail_out > 0)
            if (!Step()) Bad("image data of the wrong size or damaged", EInvalidGraphic::gfIncomplete);
    }
    // After the last row: data that goes on is refused (a stream that ends
    // without its check value is taken, as its rows are all there).
    void ExpectEnd() {
        std::uint8_t extra = 0;
        z_.next_out = &extra;
        z_.avail_out = 1;
        while (z_.avail_out > 0 && Step()) {
        }
        if (z_.avail_out == 0) Bad("image data of the wrong size or damaged");
    }

private:
    // One call of inflate, fed with the next piece when the last one is
    // used up; false when the data ends (or the stream does).
    bool Step() {
        if (ended_) return false;
        if (z_.avail_in == 0) {
            // the next image data chunk (the chunks were checked whole)
            const auto* p = reinterpret_cast<const unsigned char*>(file_.data());
            while (next_ + 12 <= file_.size() && std::memcmp(p + next_ + 4, "IDAT", 4) != 0) next_ += 12 + Be32(p + next_);
            if (next_ + 12 > file_.size()) return false;
            const std::uint32_t length = Be32(p + next_);
            z_.next_in = const_cast<Bytef*>(p + next_ + 8);
            z_.avail_in = static_cast<uInt>(length);
            next_ += 12 + length;
            return true;
        }
        const int r = inflate(&z_, Z_NO_FLUSH);
        if (r == Z_STREAM_END) ended_ = true;
        else if (r != Z_OK && r != Z_BUF_ERROR) Bad("image data of the wrong size or damaged");
        return true;
    }
    std::string_view file_;
    std::size_t next_;  // where the chunk after the one being inflated starts
    z_stream z_{};
    bool ended_ = false;
};

// Hands every row of every pass (the one pass of a plain picture, the
// seven of an interlaced one, in the file's order) to `row` as it is
// inflated: the pass, the picture's row y, the pass's pixels of it as RGBA.
// Holds a row and the one above it, never the picture.
using TPassRow = std::function<void(const TPass& pass, std::uint32_t y, std::uint32_t count, const std::uint8_t* rgba)>;
void ForEachPassRow(const TPngFile& f, const TPassRow& row) {
    const THeader& h = f.h;
    const TPass* passes = h.interlace ? kAdam7 : kPlain;
    const int passCount = h.interlace ? 7 : 1;
    const std::uint64_t expected = RawBytes(h);
    if (expected > (static_cast<std::uint64_t>(f.idatBytes) + kInflateFrameBytes) * kMaxInflateRatio)
        Bad("image data too short for " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels",
            EInvalidGraphic::gfIncomplete);
    const std::size_t bpp = std::max<std::size_t>(1, static_cast<std::size_t>(h.BitsPerPixel()) / 8);
    TInflater inflater(f);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(h.width) * 4);
    for (int k = 0; k < passCount; ++k) {
        const TPass& pass = passes[k];
        const std::uint32_t pw = pass.Width(h), ph = pass.Height(h);
        if (!pw || !ph) continue;
        // Rows are inflated a batch of about kInflatedBatch bytes at a time:
        // zlib copies the last 32 KB of what each call gives into its window,
        // which for a call a row would be most of every row again.
        const std::size_t rowBytes = h.RowBytes(pw), stride = rowBytes + 1;
        const std::uint32_t batch = static_cast<std::uint32_t>(std::clamp<std::size_t>(kInflatedBatch / stride, 1, ph));
        std::vector<std::uint8_t> rows(stride * batch), prior(stride, 0);
        const std::uint8_t* above = prior.data();
        for (std::uint32_t first = 0; first < ph; first += batch) {
            const std::uint32_t count = std::min(batch, ph - first);
            if (first > 0) {
                // the last row of the batch before, which the next one follows
                std::memcpy(prior.data(), rows.data() + stride * (batch - 1), stride);
                above = prior.data();
            }
            inflater.Read(rows.data(), stride * count);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint8_t* current = rows.data() + stride * i;
                UnfilterRow(current, above + 1, rowBytes, bpp);
                ConvertRow(f, current + 1, pw, rgba.data());
                row(pass, pass.y0 + (first + i) * pass.dy, pw, rgba.data());
                above = current;
            }
        }
    }
    inflater.ExpectEnd();
}

}  // namespace

TColor TPngImage::Color(int x, int y) const {
    const std::size_t i = Index(x, y);
    return static_cast<TColor>(rgba_[i] | (rgba_[i + 1] << 8) | (rgba_[i + 2] << 16));
}

TColor TPngImage::PixelAt(int x, int y) const { return Alpha(x, y) == 0 ? clNone : Color(x, y); }

void TPngImage::SaveToStream(TStream& stream) const { stream.WriteString(bytes_); }

void TPngImage::LoadFromStream(TStream& stream) { LoadFromBytes(stream.ReadString(stream.Size() - stream.Position())); }

void TPngImage::LoadFromBytes(const std::string& bytes, const TPictureBound& bound) {
    const TPngFile f = ReadChunks(bytes);
    RefuseWholeOver(f.h, bound);
    const std::size_t rgbaRow = static_cast<std::size_t>(f.h.width) * 4;
    // made when the first row comes: a header may declare more rows than
    // its data holds, which is refused before
    std::vector<std::uint8_t> rgba;
    ForEachPassRow(f, [&](const TPass& pass, std::uint32_t y, std::uint32_t count, const std::uint8_t* row) {
        if (rgba.empty()) rgba.resize(rgbaRow * f.h.height);
        std::uint8_t* line = &rgba[y * rgbaRow];
        if (pass.dx == 1) {
            std::memcpy(line, row, static_cast<std::size_t>(count) * 4);
            return;
        }
        for (std::uint32_t c = 0; c < count; ++c)
            std::memcpy(line + (static_cast<std::size_t>(pass.x0) + static_cast<std::size_t>(c) * pass.dx) * 4, row + 4 * c, 4);
    });
    width_ = static_cast<int>(f.h.width);
    height_ = static_cast<int>(f.h.height);
    rgba_ = std::move(rgba);
    bytes_ = bytes.substr(0, f.end);
}

std::uint64_t PngBytesNeeded(std::string_view head, const TPictureBound& bound) {
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0)
        Bad("missing signature", EInvalidGraphic::gfUnknownFormat);
    if (head.size() < 33) Bad("truncated chunk", EInvalidGraphic::gfIncomplete);
    if (Be32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) Bad("first chunk is not the header");
    const THeader h = ReadHeader(p + 16);
    RefuseWholeOver(h, bound);
    return PngBytesOf(h);
}

std::size_t PngEndOfFile(std::string_view bytes, std::size_t& pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    while (pos + 8 <= bytes.size()) {
        const std::size_t end = pos + 12 + Be32(p + pos);
        if (std::memcmp(p + pos + 4, "IEND", 4) == 0) return end;
        pos = end;
    }
    return 0;
}

std::unique_ptr<TGraphic> ReadPng(const std::string& bytes, const TPictureBound& bound) {
    // A picture the bound keeps whole is read as the file's own: its size
    // is taken from the header before the chunks are checked, which the
    // reading does.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 24 && std::memcmp(p + 12, "IHDR", 4) == 0 && Be32(p + 16) <= kMaxPictureSide &&
        Be32(p + 20) <= kMaxPictureSide) {
        const int width = static_cast<int>(Be32(p + 16)), height = static_cast<int>(Be32(p + 20));
        const TPoint kept = BoundedSize(width, height, bound);
        if (kept.X == width && kept.Y == height) {
            auto png = std::make_unique<TPngImage>();
            png->LoadFromBytes(bytes, bound);
            return png;
        }
    }
    const TPngFile f = ReadChunks(bytes);
    RefuseWholeOver(f.h, bound);
    const int width = static_cast<int>(f.h.width), height = static_cast<int>(f.h.height);
    const TPoint kept = BoundedSize(width, height, bound);
    // Reduced as the rows come, each as the page records show it: fully
    // transparent pixels white, the others their colour. A plain picture's
    // rows come in order, through the reducer of two target rows; an
    // interlaced one's pass by pass, into the sums of the kept picture.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    const auto opaque = [&](std::uint32_t count, const std::uint8_t* rgba) {
        for (std::size_t x = 0; x < count; ++x) {
            const std::uint8_t* p = rgba + 4 * x;
            const bool clear = p[3] == 0;
            for (std::size_t c = 0; c < 3; ++c) rgb[3 * x + c] = clear ? 255 : p[c];
        }
        return rgb.data();
    };
    if (!f.h.interlace) {
        TAreaReducer reducer(width, height, kept.X, kept.Y);
        ForEachPassRow(f, [&](const TPass&, std::uint32_t, std::uint32_t count, const std::uint8_t* rgba) {
            reducer.AddRow(opaque(count, rgba));
        });
        return std::make_unique<TBitmap>(reducer.Result());
    }
    TPassReducer reducer(width, height, kept.X, kept.Y);
    ForEachPassRow(f, [&](const TPass& pass, std::uint32_t y, std::uint32_t count, const std::uint8_t* rgba) {
        reducer.AddPixels(static_cast<int>(y), pass.x0, pass.dx, static_cast<int>(count), opaque(count, rgba));
    });
    return std::make_unique<TBitmap>(reducer.Result());
}

}  // namespace vrel
