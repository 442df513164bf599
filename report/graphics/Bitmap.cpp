/*
 * Keeps bitmaps as one flat array of colours, reads and writes them as BMP data, and decodes the
 * first image of an icon together with a transparency mask. Reading goes through ReadDib, which
 * checks the header and palette before any pixels are allocated; after that either DibPixel reads
 * an uncompressed row or DecodeRunLength plays back the runs. DecodeDib gathers the rows into a
 * bitmap, while the ForEach functions hand them to a callback one at a time without building a
 * bitmap. The BytesNeeded functions work out from the start of the data how far it can reach. Bad
 * input is reported by throwing EInvalidGraphic, whose fault code tells damaged, incomplete,
 * unsupported and oversized data apart.
 */
#include "report/graphics/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/Streams.h"
#include "report/graphics/Canvas.h"
#include "report/graphics/Reduction.h"

namespace vrel {

namespace {

// Builds the value byte by byte, lowest first, so neither the machine's byte order nor the
// alignment of p matters. The caller must have checked that four bytes are there.
std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Appends the lowest byte first, the order Get32 reads: 54 becomes the bytes 36 00 00 00 in
// hexadecimal.
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Does not return, so the checks that call it need no else branch. The fault defaults to
// gfDamaged; callers pass another one when the data is merely cut short or of an unsupported kind.
[[noreturn]] void Bad(const std::string& why, EInvalidGraphic::TFault fault = EInvalidGraphic::gfDamaged) {
    throw EInvalidGraphic("Invalid bitmap: " + why, fault);
}

constexpr int kMaxDimension = static_cast<int>(kMaxPictureSide);

// Red sits in the lowest byte and blue in the third, so pure red is 0x0000FF. BMP data stores blue
// first, which is why callers pass its bytes in reverse.
TColor Rgb(unsigned r, unsigned g, unsigned b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }

// A colour as red, green and blue bytes at `to`.
void PutRgb(TColor c, std::uint8_t* to) {
    to[0] = static_cast<std::uint8_t>(c & 0xFF);
    to[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
    to[2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
}

// Value of a masked field scaled to 8 bits.
unsigned MaskedChannel(std::uint32_t pixel, std::uint32_t mask) {
    // An empty mask must leave here: the loop below looks for the lowest set bit and would find
    // none.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    const std::uint32_t value = (pixel & mask) >> shift;
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Adding max / 2 rounds to the nearest value, and the 64-bit product leaves room for a 32-bit
    // field. With a 5-bit mask max is 31, so 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
    return static_cast<unsigned>((static_cast<std::uint64_t>(value) * 255 + max / 2) / max);
}

}  // namespace

// Records the declared size beside the message, so a handler can read the numbers without parsing
// text. The fault is a parameter because run-length limits and TooMuchWork report through here
// too.
EInvalidGraphic EInvalidGraphic::TooLarge(std::string message, std::uint64_t width, std::uint64_t height,
                                          TFault fault) {
    EInvalidGraphic e(std::move(message), fault);
    e.width_ = width;
    e.height_ = height;
    return e;
}

EInvalidGraphic EInvalidGraphic::TooMuchWork(std::string message, std::uint64_t width, std::uint64_t height,
                                             int scans) {
    EInvalidGraphic e = TooLarge(std::move(message), width, height, gfTooMuchWork);
    e.scans_ = scans;
    return e;
}

EInvalidGraphic EInvalidGraphic::Precision(std::string message, int bits) {
    EInvalidGraphic e(std::move(message), gfPrecision);
    e.bits_ = bits;
    return e;
}

// The mask drops the top byte of the fill, leaving just the three colour bytes that PutRgb and
// AppendBmp take apart.
TBitmap::TBitmap(int width, int height, TColor fill) { Allocate(width, height, fill & 0xFFFFFF); }

// Exchanges the size and the pixels without copying them. The transparency settings and the canvas
// stay with their own object, so DecodeDib can replace a target's picture and leave those as they
// were.
void TBitmap::SwapPixels(TBitmap& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    pixels_.swap(other.pixels_);
}

void TBitmap::Allocate(int width, int height, TColor fill) {
    // Negative sizes are refused before the casts to unsigned, which would turn them into huge
    // numbers. Zero is allowed and gives an empty picture.
    if (width < 0 || height < 0)
        throw EInvalidGraphic("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    if (width > kMaxDimension || height > kMaxDimension)
        throw EInvalidGraphic::TooLarge("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height),
                                        static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    // The vector is filled before the size is recorded, so a failed allocation does not leave a
    // new width and height over the old pixels.
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    width_ = width;
    height_ = height;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

// The members start from their defaults and the move assignment does the rest, so the new object
// starts with no canvas and makes its own on demand.
TBitmap::TBitmap(TBitmap&& other) noexcept { *this = std::move(other); }

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this != &other) {
        Transparent = other.Transparent;
        TransparentColor = other.TransparentColor;
        TransparentMode = other.TransparentMode;
        width_ = other.width_;
        height_ = other.height_;
        pixels_ = std::move(other.pixels_);
        // The source becomes a 0 x 0 picture, to match the pixel vector it has just given up.
        other.width_ = other.height_ = 0;
        // References obtained earlier from this object's Canvas() are invalid after this.
        canvas_.reset();  // a canvas belongs to the object it was made for
    }
    return *this;
}

// Copies the pixels and the transparency settings but, unlike the move, keeps this object's
// canvas, so references to it stay valid.
void TBitmap::Assign(const TBitmap& other) {
    if (this == &other) return;
    Transparent = other.Transparent;
    TransparentColor = other.TransparentColor;
    TransparentMode = other.TransparentMode;
    width_ = other.width_;
    height_ = other.height_;
    pixels_ = other.pixels_;
}

void TBitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0)
        throw EInvalidGraphic("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    if (width > kMaxDimension || height > kMaxDimension)
        throw EInvalidGraphic::TooLarge("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height),
                                        static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    // A second buffer is needed because a pixel's place depends on the width. What overlaps stays
    // at the top left and the rest is white: going from 3 x 2 to 5 x 1 keeps the three pixels of
    // the first row and adds two white ones.
    std::vector<TColor> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), clWhite);
    for (int y = 0; y < std::min(height, height_); ++y)
        for (int x = 0; x < std::min(width, width_); ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                Pixel(x, y);
    // The old size has to stay in force until here, since Pixel(x, y) in the loop above still
    // reads the old buffer with it.
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
}

// The canvas is made at the first call and points back at this bitmap. The bitmap owns it, so the
// reference must not outlive the bitmap.
TCanvas& TBitmap::Canvas() {
    if (!canvas_) canvas_ = std::make_unique<TCanvas>(this);
    return *canvas_;
}

void TBitmap::SaveToStream(TStream& stream) const {
    std::string out;
    AppendBmp(out);
    stream.WriteString(out);
}

// Appends to whatever `out` already holds, so a caller can put its own prefix first. The
// transparency settings are not written.
void TBitmap::AppendBmp(std::string& out) const {
    // Four bytes a pixel make each row a multiple of four, so rows need no padding. A 2 x 2
    // picture has 16 bytes of pixels and a file size of 54 + 16 = 70.
    const std::uint32_t imageSize = static_cast<std::uint32_t>(width_) * static_cast<std::uint32_t>(height_) * 4;
    out.reserve(out.size() + 54 + imageSize);
    out += "BM";
    Put32(out, 54 + imageSize);
    Put32(out, 0);
    // The pixels start after the 14-byte file header and the 40-byte information header.
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width_));
    // A positive height declares the rows to be stored from the bottom up, which the loop below
    // must match.
    Put32(out, static_cast<std::uint32_t>(height_));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, imageSize);
    // The resolution across and down in pixels per metre, about 96 per inch.
    Put32(out, 3780);
    Put32(out, 3780);
    Put32(out, 0);
    Put32(out, 0);
    // Rows from the bottom, each pixel as blue, green, red and a zero byte,
    // written in place.
    const std::size_t header = out.size();
    out.resize(header + imageSize);
    char* sample = out.data() + header;
    // The test on the width keeps Index(0, y) from being used on an empty pixel vector when the
    // picture has height but no width.
    for (int y = height_ - 1; width_ > 0 && y >= 0; --y) {
        const TColor* row = &pixels_[Index(0, y)];
        for (int x = 0; x < width_; ++x) {
            const TColor c = row[x];
            sample[0] = static_cast<char>((c >> 16) & 0xFF);
            sample[1] = static_cast<char>((c >> 8) & 0xFF);
            sample[2] = static_cast<char>(c & 0xFF);
            sample[3] = '\0';
            sample += 4;
        }
    }
}

// Takes everything from the current position to the end, so the bitmap must be the last thing in
// the stream.
void TBitmap::LoadFromStream(TStream& stream) {
    LoadFromBytes(stream.ReadString(stream.Size() - stream.Position()), WholePictureLimit(TPictureBound{}));
}

void TBitmap::LoadFromBytes(const std::string& data, std::uint64_t runLengthLimit) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 14 || p[0] != 'B' || p[1] != 'M') Bad("missing BM signature");
    const std::uint32_t offset = Get32(p + 10);
    // The file counts the pixel offset from its own start, but DecodeDib gets a pointer past the
    // 14-byte file header, so 54 becomes 40. An offset below 14 is passed as 0, which makes
    // ReadDib work out the place itself.
    DecodeDib(p + 14, data.size() - 14, offset >= 14 ? offset - 14 : 0, *this, false, nullptr, runLengthLimit);
}

namespace {

// What the pixels of a device-independent bitmap are made of, read from its
// header and checked against the bytes there.
struct TDib {
    // `bits` below points into the caller's data, so a TDib must not outlive the buffer it was
    // read from. It stays null when just the header was read.
    int w = 0, h = 0, bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t masks[3] = {0, 0, 0};
    bool topDown = false;
    std::vector<TColor> palette;
    std::size_t pixelOffset = 0;          // where the pixel data starts
    const unsigned char* bits = nullptr;  // the pixel data
    std::size_t available = 0;            // its bytes
    std::size_t stride = 0;               // of an uncompressed row
    bool Compressed() const { return compression == 1 || compression == 2; }
    // The picture row of a row of the file, and the file row of a picture
    // row: the same reflection.
    int RowOf(int fileRow) const { return topDown ? fileRow : h - 1 - fileRow; }
};

// `headerOnly`: `size` bytes are the start of the data, enough for the
// header and the palette; the pixels are not looked for.
TDib ReadDib(const unsigned char* p, std::size_t size, std::size_t pixelOffset, bool iconImage,
             std::uint64_t runLengthLimit, bool headerOnly = false) {
    if (size < 12) Bad("short header");
    const std::uint32_t headerSize = Get32(p);
    if (headerSize < 12 || headerSize > size) Bad("bad header size");
    TDib dib;
    // Kept in 64 bits so that negating the most negative 32-bit height further down cannot
    // overflow.
    std::int64_t width = 0, height = 0;
    int& bitCount = dib.bitCount;
    std::uint32_t& compression = dib.compression;
    std::uint32_t colorsUsed = 0;
    std::uint32_t* masks = dib.masks;
    // The 12-byte header has 16-bit dimensions and three-byte palette entries; the longer ones
    // have 32-bit dimensions and four-byte entries.
    const bool core = headerSize == 12;
    if (core) {
        width = Get16(p + 4);
        height = static_cast<std::int16_t>(Get16(p + 6));
        bitCount = Get16(p + 10);
    } else {
        if (headerSize < 40) Bad("bad header size");
        width = static_cast<std::int32_t>(Get32(p + 4));
        height = static_cast<std::int32_t>(Get32(p + 8));
        bitCount = Get16(p + 14);
        compression = Get32(p + 16);
        colorsUsed = Get32(p + 32);
        if (compression == 3) {
            // From 52 bytes on, the header itself contains the three masks. A shorter one is
            // followed by them, so they have to be checked against the data size separately.
            if (headerSize >= 52) {
                for (int i = 0; i < 3; ++i) masks[i] = Get32(p + 40 + 4 * i);
            } else {
                if (size < headerSize + 12) Bad("missing bit fields");
                for (int i = 0; i < 3; ++i) masks[i] = Get32(p + headerSize + 4 * i);
            }
        }
    }
    if (iconImage) height /= 2;  // icon images hold the colour and the mask
    // A negative height means that the first row of the file is the top one. The sign is noted
    // here and removed, and RowOf applies it later.
    dib.topDown = height < 0;
    if (dib.topDown) height = -height;
    if (width < 0 || height < 0) Bad("bad dimensions");
    if (width > kMaxDimension || height > kMaxDimension)
        throw EInvalidGraphic::TooLarge("Invalid bitmap: bad dimensions", static_cast<std::uint64_t>(width),
                                        static_cast<std::uint64_t>(height));
    const bool validDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                            bitCount == 32;
    if (!validDepth) Bad("unsupported depth " + std::to_string(bitCount), EInvalidGraphic::gfUnsupported);
    if (compression > 3 || (compression == 1 && bitCount != 8) || (compression == 2 && bitCount != 4) ||
        (compression == 3 && bitCount != 16 && bitCount != 32))
        Bad("unsupported compression " + std::to_string(compression), EInvalidGraphic::gfUnsupported);
    // Uncompressed 16-bit pixels carry no masks of their own, so they get the standard five bits
    // each for red, green and blue.
    if (compression == 0 && bitCount == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }

    // Palette.
    std::vector<TColor>& palette = dib.palette;
    if (bitCount <= 8) {
        // Zero colours used means a full table, such as 256 entries for 8 bits. The limit of 256
        // also keeps the size computed below small.
        std::size_t entries = colorsUsed ? colorsUsed : (1u << bitCount);
        if (entries > 256) Bad("bad palette size");
        const std::size_t entrySize = core ? 3 : 4;
        std::size_t start = headerSize + (compression == 3 ? 12 : 0);
        if (start + entries * entrySize > size) Bad("palette past the end", EInvalidGraphic::gfIncomplete);
        for (std::size_t i = 0; i < entries; ++i) {
            const unsigned char* e = p + start + i * entrySize;
            palette.push_back(Rgb(e[2], e[1], e[0]));
        }
        // Filling up to 256 with black lets decoders index with any byte without a check, even
        // when the file declares fewer colours than its pixels refer to.
        palette.resize(256, clBlack);
    }
    // For icon images the given offset is ignored. With a 40-byte header, 8-bit pixels and a full
    // palette the pixels start at 40 + 256 * 4 = 1064.
    if (pixelOffset == 0 || iconImage) {
        const std::size_t paletteBytes =
            bitCount <= 8 ? (colorsUsed ? colorsUsed : (1u << bitCount)) * (core ? 3u : 4u) : 0;
        pixelOffset = headerSize + (compression == 3 && headerSize < 52 ? 12 : 0) + paletteBytes;
    }
    dib.pixelOffset = pixelOffset;
    if (!headerOnly) {
        if (pixelOffset > size) Bad("pixel data past the end", EInvalidGraphic::gfIncomplete);
        dib.bits = p + pixelOffset;
        dib.available = size - pixelOffset;
    }
    const int w = dib.w = static_cast<int>(width), h = dib.h = static_cast<int>(height);
    // A header may declare any size: refuse what exceeds the pixel limit or
    // the pixel data present before the pixels are allocated.
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPicturePixels)
        throw EInvalidGraphic::TooLarge("Invalid bitmap: dimensions " + std::to_string(w) + " x " + std::to_string(h) +
                                            " exceed the picture size limit",
                                        static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    // Run-length data can describe a vast picture in a few bytes, so its size cannot be checked
    // against the data present as uncompressed rows are. The caller's limit takes the place of
    // that check.
    if (dib.Compressed() && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > runLengthLimit)
        throw EInvalidGraphic::TooLarge("Invalid bitmap: run-length coded picture of " + std::to_string(w) + " x " +
                                            std::to_string(h) + " pixels, more than its box needs",
                                        static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                                        EInvalidGraphic::gfRunLengthTooLarge);
    // Rows are padded to whole groups of 32 bits: three pixels of 24 bits are 72 bits, which take
    // three groups, or 12 bytes.
    dib.stride = ((static_cast<std::size_t>(w) * static_cast<std::size_t>(bitCount) + 31) / 32) * 4;
    if (!headerOnly && !dib.Compressed() && dib.stride * static_cast<std::size_t>(h) > dib.available)
        Bad("pixel data past the end", EInvalidGraphic::gfIncomplete);
    return dib;
}

// Pixel x of an uncompressed row of the file.
TColor DibPixel(const TDib& d, const unsigned char* line, int x) {
    switch (d.bitCount) {
        // The leftmost pixel is in the highest bit, so x = 10 is bit 5 of the second byte.
        case 1: return d.palette[(line[x / 8] >> (7 - x % 8)) & 1];
        case 4: return d.palette[(x % 2 == 0) ? (line[x / 2] >> 4) : (line[x / 2] & 15)];
        case 8: return d.palette[line[x]];
        case 16: {
            const std::uint32_t v = Get16(line + 2 * x);
            return Rgb(MaskedChannel(v, d.masks[0]), MaskedChannel(v, d.masks[1]), MaskedChannel(v, d.masks[2]));
        }
        case 24: return Rgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
        case 32: {
            // With explicit masks the channels may lie anywhere in the pixel. Otherwise they are
            // blue, green and red, and the fourth byte is ignored here; DecodeDib looks at it for
            // icons.
            if (d.compression == 3) {
                const std::uint32_t v = Get32(line + 4 * x);
                return Rgb(MaskedChannel(v, d.masks[0]), MaskedChannel(v, d.masks[1]), MaskedChannel(v, d.masks[2]));
            }
            return Rgb(line[4 * x + 2], line[4 * x + 1], line[4 * x]);
        }
    }
    return clBlack;
}

// Decodes run-length coded pixels (RLE8, RLE4) row by row in the file's
// order, from the picture's bottom: `row` gets each of the h file rows once,
// in order, as w colours (what the data skips or leaves out is black), the
// picture never held. The column never passes the row's end: pixels a run,
// an absolute run or a delta would put past it are dropped, and only an end
// of line or a delta downwards leaves it, so however many runs a file holds
// the column stays within 0..w and the work within the bytes.
void DecodeRunLength(const TDib& dib, const std::function<void(int, const TColor*)>& row) {
    if (dib.topDown) Bad("compressed bitmaps cannot be top-down");
    const int w = dib.w, h = dib.h;
    const bool rle8 = dib.compression == 1;
    const unsigned char* bits = dib.bits;
    std::vector<TColor> line(static_cast<std::size_t>(w), clBlack);
    int x = 0, current = 0;
    // Hands on the current row and `rows` - 1 black ones after it.
    auto advance = [&](int rows) {
        // The test against h matters because a delta can ask for up to 255 rows near the top. The
        // line is cleared after each row, so the next one starts black.
        for (int k = 0; k < rows && current < h; ++k) {
            row(current++, line.data());
            std::fill(line.begin(), line.end(), clBlack);
        }
    };
    std::size_t i = 0;
    // No byte past what the picture can need is read (see RunLengthBytesNeeded).
    const std::uint64_t most = RunLengthBytesNeeded(w, h);
    // Must run before each read of `bits`. Skipping a padding byte can leave i one past the data,
    // and the next call then reports it.
    auto need = [&](std::size_t n) {
        if (i + n > most) Bad("more run-length data than its picture needs");
        if (i + n > dib.available) Bad("compressed data past the end", EInvalidGraphic::gfIncomplete);
    };
    // The pixels of a run of `count` that fall within the row.
    auto shown = [&](unsigned count) { return static_cast<int>(std::min<unsigned>(count, static_cast<unsigned>(w - x))); };
    auto put = [&](unsigned index) { line[static_cast<std::size_t>(x++)] = dib.palette[index]; };
    while (current < h) {
        need(2);
        const unsigned count = bits[i], value = bits[i + 1];
        i += 2;
        if (count > 0) {
            const int n = shown(count);
            // In RLE4 the two halves of the byte alternate, so count 5 with value 0x12 gives 1, 2,
            // 1, 2, 1.
            for (int k = 0; k < n; ++k) put(rle8 ? value : (k % 2 == 0) ? (value >> 4) : (value & 15));
        } else if (value == 0) {
            x = 0;
            advance(1);
        } else if (value == 1) {
            // End of the picture: the rows not yet handed on are delivered after the loop.
            break;
        } else if (value == 2) {
            need(2);
            // A delta moves right and up the picture without returning to column 0. With 3 across
            // and 2 rows, the current row is handed on, one black row follows, and drawing resumes
            // 3 columns further along.
            x += shown(bits[i]);
            advance(bits[i + 1]);
            i += 2;
        } else {
            // Values from 3 up announce that many literal pixels. Five RLE4 pixels take (5 + 1) /
            // 2 = 3 bytes, and one padding byte follows. All the bytes are consumed even if the
            // row has no room for the pixels.
            const std::size_t bytes = rle8 ? value : (value + 1) / 2;
            need(bytes);
            const unsigned char* run = bits + i;
            const int n = shown(value);
            for (int k = 0; k < n; ++k) put(rle8 ? run[k] : (k % 2 == 0) ? (run[k / 2] >> 4) : (run[k / 2] & 15));
            i += bytes;
            if (bytes % 2) ++i;  // runs are word-aligned
        }
    }
    // Delivers a row that was begun but not ended, then black ones, so the callback gets exactly h
    // rows. After a loop that reached the top this does nothing.
    advance(h - current);
}

}  // namespace

void DecodeDib(const unsigned char* p, std::size_t size, std::size_t pixelOffset, TBitmap& target, bool iconImage,
               std::vector<std::uint8_t>* mask, std::uint64_t runLengthLimit) {
    const TDib dib = ReadDib(p, size, pixelOffset, iconImage, runLengthLimit);
    const int w = dib.w, h = dib.h;
    const std::uint32_t compression = dib.compression;
    const int bitCount = dib.bitCount;
    const unsigned char* bits = dib.bits;
    const std::size_t available = dib.available, stride = dib.stride;
    // Decoding goes into a separate bitmap, so if an exception interrupts it the target keeps its
    // old picture.
    TBitmap result(w, h, clBlack);
    auto rowOf = [&](int fileRow) { return dib.RowOf(fileRow); };

    if (dib.Compressed()) {
        DecodeRunLength(dib, [&](int fileRow, const TColor* pixels) {
            // The decoder reuses its line buffer, so the row must be copied during the callback.
            if (w > 0) std::memcpy(result.ScanLine(rowOf(fileRow)), pixels, static_cast<std::size_t>(w) * sizeof(TColor));
        });
        // An icon image may be compressed: it has no mask of its own there,
        // so every pixel is opaque.
        if (mask) mask->assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    } else {
        for (int fy = 0; fy < h; ++fy) {
            const unsigned char* line = bits + stride * static_cast<std::size_t>(fy);
            const int y = rowOf(fy);
            for (int x = 0; x < w; ++x) result.SetPixel(x, y, DibPixel(dib, line, x));
        }
        if (mask) {
            mask->assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
            // The mask has one bit a pixel, padded to four bytes like the colour rows, and lies
            // directly behind them. A width of 48 gives (48 + 31) / 32 = 2 groups, or 8 bytes.
            const std::size_t maskStride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
            const std::size_t maskStart = stride * static_cast<std::size_t>(h);
            // A mask that does not fit completely in the data is ignored as a whole, not read in
            // part.
            const bool hasMask = maskStart + maskStride * static_cast<std::size_t>(h) <= available;
            for (int fy = 0; fy < h; ++fy)
                for (int x = 0; x < w; ++x) {
                    bool transparent = false;
                    // Without a mask, a 32-bit pixel counts as transparent when its fourth byte is
                    // 0; other values count as opaque, as there is no partial transparency.
                    if (bitCount == 32 && compression == 0)
                        transparent = bits[stride * static_cast<std::size_t>(fy) + 4 * static_cast<std::size_t>(x) + 3] == 0 &&
                                      !hasMask;
                    if (hasMask) {
                        const unsigned char* m = bits + maskStart + maskStride * static_cast<std::size_t>(fy);
                        // When the mask is there it alone decides, and a set bit means
                        // transparent.
                        transparent = ((m[x / 8] >> (7 - x % 8)) & 1) != 0;
                    }
                    (*mask)[static_cast<std::size_t>(rowOf(fy)) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                        transparent ? 1 : 0;
                }
        }
    }
    // the decoded pixels become the target's, without a copy of them
    target.SwapPixels(result);
}

std::uint64_t RunLengthBytesNeeded(int width, int height) {
    const std::uint64_t w = static_cast<std::uint64_t>(std::max(width, 0)), h = static_cast<std::uint64_t>(std::max(height, 0));
    // Four bytes a pixel covers a delta that moves on by just one column; the rest allows for row
    // ends and the end of the picture. A 2 x 1 picture may use 8 + 4 + 2 = 14 bytes.
    // DecodeRunLength enforces the same bound, so the two must agree.
    return 4 * w * h + 4 * h + 2;
}

std::uint64_t BmpBytesNeeded(std::string_view head, std::uint64_t runLengthLimit) {
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() < 14 || p[0] != 'B' || p[1] != 'M') Bad("missing BM signature");
    const std::uint32_t offset = Get32(p + 10);
    const TDib dib = ReadDib(p + 14, head.size() - 14, offset >= 14 ? offset - 14 : 0, false, runLengthLimit, true);
    // The pixel offset counts from behind the file header, hence the 14. A 24-bit picture of 3 x 2
    // with its pixels at 40 there needs 14 + 40 + 2 * 12 = 78 bytes.
    return 14 + dib.pixelOffset +
           (dib.Compressed() ? RunLengthBytesNeeded(dib.w, dib.h) : dib.stride * static_cast<std::uint64_t>(dib.h));
}

std::uint64_t IconBytesNeeded(std::string_view head) {
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() < 6 || Get16(p) != 0 || Get16(p + 2) != 1 || Get16(p + 4) == 0)
        throw EInvalidGraphic("Invalid icon: bad header");
    const std::size_t count = Get16(p + 4);
    if (count > kMaxIconImages)
        throw EInvalidGraphic("Invalid icon: " + std::to_string(count) + " images", EInvalidGraphic::gfUnsupported);
    // Checked before the loop reads the 16-byte entries. gfIncomplete tells the caller that the
    // head given was too short for the directory.
    if (6 + 16 * count > head.size())
        throw EInvalidGraphic("Invalid icon: directory past the end", EInvalidGraphic::gfIncomplete);
    std::uint64_t most = 6 + 16 * count;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = p + 6 + 16 * i;
        // The furthest end of an image decides, since entries need not be in order. The sum is
        // made in 64 bits because two 32-bit fields could wrap. One image of 744 bytes at offset
        // 22 gives 766.
        most = std::max<std::uint64_t>(most, std::uint64_t{Get32(entry + 12)} + Get32(entry + 8));
    }
    return most;
}

bool ForEachBmpRow(const std::string& data, const std::function<bool(int, int)>& size,
                   const std::function<void(const std::uint8_t*)>& row) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 14 || p[0] != 'B' || p[1] != 'M') Bad("missing BM signature");
    const std::uint32_t offset = Get32(p + 10);
    // a run-length coded picture is refused past its own limit by LoadFromBytes
    const TDib dib = ReadDib(p + 14, data.size() - 14, offset >= 14 ? offset - 14 : 0, false, kMaxPicturePixels);
    // Returning false means that no row was delivered, either because the picture is run-length
    // coded, in which case `size` is not even called, or because `size` declined it.
    if (dib.Compressed() || !size(dib.w, dib.h)) return false;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(dib.w) * 3);
    for (int y = 0; y < dib.h; ++y) {
        // Rows are delivered from the top of the picture. In a bottom-up file of height 4 the
        // first row delivered is file row 3.
        const unsigned char* line = dib.bits + dib.stride * static_cast<std::size_t>(dib.RowOf(y));
        for (int x = 0; x < dib.w; ++x) {
            PutRgb(DibPixel(dib, line, x), &rgb[3 * static_cast<std::size_t>(x)]);
        }
        // The same buffer is refilled for each row, so the callback must use or copy it before
        // returning.
        row(rgb.data());
    }
    return true;
}

bool ForEachRunLengthRow(const std::string& data, std::uint64_t runLengthLimit,
                         const std::function<bool(int, int)>& size, const std::function<void(const std::uint8_t*)>& row) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 14 || p[0] != 'B' || p[1] != 'M') Bad("missing BM signature");
    const std::uint32_t offset = Get32(p + 10);
    const TDib dib = ReadDib(p + 14, data.size() - 14, offset >= 14 ? offset - 14 : 0, false, runLengthLimit);
    // The counterpart of ForEachBmpRow: uncompressed data is turned down here, so the two accept
    // opposite kinds of picture.
    if (!dib.Compressed() || !size(dib.w, dib.h)) return false;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(dib.w) * 3);
    // The rows come in the file's order, bottom row first, and the callback gets no row number.
    // Damage found midway throws after earlier rows have already been passed on.
    DecodeRunLength(dib, [&](int, const TColor* pixels) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(dib.w); ++x) PutRgb(pixels[x], &rgb[3 * x]);
        row(rgb.data());
    });
    return true;
}

// Writes back the bytes that were loaded, so images of the icon that were never decoded are
// preserved too.
void TIcon::SaveToStream(TStream& stream) const { stream.WriteString(bytes_); }

void TIcon::LoadFromStream(TStream& stream) {
    std::string data = stream.ReadString(stream.Size() - stream.Position());
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 6 || Get16(p) != 0 || Get16(p + 2) != 1 || Get16(p + 4) == 0)
        throw EInvalidGraphic("Invalid icon: bad header");
    const std::size_t count = Get16(p + 4);
    if (count > kMaxIconImages)
        throw EInvalidGraphic("Invalid icon: " + std::to_string(count) + " images", EInvalidGraphic::gfUnsupported);
    if (6 + 16 * count > data.size())
        throw EInvalidGraphic("Invalid icon: directory past the end", EInvalidGraphic::gfIncomplete);
    // The first directory entry is the one that gets decoded, whatever sizes the others offer.
    const unsigned char* entry = p + 6;
    const std::uint32_t bytes = Get32(entry + 8), offset = Get32(entry + 12);
    // The offset is tested first so that the subtraction cannot go below zero. Adding the two
    // 32-bit fields instead could wrap and let a bad entry through.
    if (offset > data.size() || bytes > data.size() - offset)
        throw EInvalidGraphic("Invalid icon: image past the end", EInvalidGraphic::gfIncomplete);
    // The length test comes first, so the comparison stays inside the image's own bytes.
    if (bytes >= 8 && std::memcmp(p + offset, "\x89PNG", 4) == 0)
        throw EInvalidGraphic("Invalid icon: PNG-compressed icon images are not supported",
                              EInvalidGraphic::gfUnsupported);
    TBitmap image;
    std::vector<std::uint8_t> mask;
    DecodeDib(p + offset, bytes, 0, image, true, &mask, WholePictureLimit(TPictureBound{}));
    // The members change only after decoding has succeeded, so a failed load leaves the previous
    // icon in place. `data` may be moved now because the decoded image and mask hold no pointers
    // into it.
    bytes_ = std::move(data);
    image_ = std::move(image);
    mask_ = std::move(mask);
}

}  // namespace vrel
