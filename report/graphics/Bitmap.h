// Pictures without a screen: the class library's graphic base, a bitmap of
// 32-bit pixels with its BMP file form, and an icon kept as its ICO bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "report/graphics/Graphics.h"

namespace vrel {

class TStream;
class TCanvas;

// Damaged or unsupported picture data. The message is the engine's own
// text; the fault tells a caller that words the refusal for people why.
class EInvalidGraphic : public Exception {
public:
    enum TFault : std::uint8_t {
        gfDamaged,        // data that does not decode
        gfIncomplete,     // the file ends before its picture does
        gfUnknownFormat,  // no picture format the engine reads
        gfUnsupported,    // a form of a format the engine does not read
        gfPrecision,      // JPEG samples of Bits() bits (8 are read)
        gfTooLarge,       // Width() x Height() pixels, more than a page holds
        // a progressive JPEG of Width() x Height() pixels, more than its box
        // is worth decoding whole (WholePictureLimit)
        gfProgressiveTooLarge,
        // a progressive or arithmetic-coded JPEG of Width() x Height()
        // pixels whose Scans() scans would cost more decoding than its box
        // and its bytes are worth (JpegWorkLimit)
        gfTooMuchWork,
        // an interlaced PNG or a run-length coded bitmap of Width() x
        // Height() pixels, more than its box is worth putting together
        // whole (WholePictureLimit)
        gfInterlacedTooLarge,
        gfRunLengthTooLarge,
    };
    explicit EInvalidGraphic(std::string message, TFault fault = gfDamaged)
        : Exception(std::move(message)), fault_(fault) {}
    static EInvalidGraphic TooLarge(std::string message, std::uint64_t width, std::uint64_t height,
                                    TFault fault = gfTooLarge);
    static EInvalidGraphic Precision(std::string message, int bits);
    static EInvalidGraphic TooMuchWork(std::string message, std::uint64_t width, std::uint64_t height, int scans);
    TFault Fault() const { return fault_; }
    std::uint64_t Width() const { return width_; }
    std::uint64_t Height() const { return height_; }
    int Bits() const { return bits_; }
    int Scans() const { return scans_; }

private:
    TFault fault_;
    std::uint64_t width_ = 0, height_ = 0;
    int bits_ = 0;
    int scans_ = 0;
};

// The largest picture the decoders accept (64 megapixels, 32,768 pixels a
// side, what a bitmap holds): a file whose header declares more is refused
// before any pixel memory is reserved.
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 26;
constexpr std::uint32_t kMaxPictureSide = 32768;

enum TTransparentMode : std::uint8_t { tmAuto, tmFixed };

class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
    // Pixel (x, y) as a colour; alpha 0 pixels of icons read as clNone.
    virtual TColor PixelAt(int x, int y) const = 0;
    virtual void SaveToStream(TStream& stream) const = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    // Class name the picture data form writes ("TBitmap", "TIcon", ...).
    virtual const char* ClassName() const = 0;
    bool Transparent = false;

protected:
    TGraphic() = default;
};

class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int width, int height, TColor fill = clWhite);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;
    // Copies size, pixels and transparency settings.
    void Assign(const TBitmap& other);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Resizes, keeping the pixels of the common area; new pixels are white.
    void SetSize(int width, int height);
    TColor PixelAt(int x, int y) const override { return pixels_[Index(x, y)]; }
    TColor Pixel(int x, int y) const { return pixels_[Index(x, y)]; }
    void SetPixel(int x, int y, TColor color) { pixels_[Index(x, y)] = color & 0xFFFFFF; }
    std::uint32_t* ScanLine(int y) { return reinterpret_cast<std::uint32_t*>(&pixels_[Index(0, y)]); }
    const std::uint32_t* ScanLine(int y) const { return reinterpret_cast<const std::uint32_t*>(&pixels_[Index(0, y)]); }

    // The whole picture as a BMP file (32 bits, bottom-up).
    void SaveToStream(TStream& stream) const override;
    // The bitmap file (32 bits a pixel, rows from the bottom) appended to `out`.
    void AppendBmp(std::string& out) const;
    // Reads a BMP file: 1, 4, 8, 16, 24 and 32 bits, RLE4/RLE8, bit fields,
    // bottom-up and top-down; raises EInvalidGraphic for damaged data. A
    // run-length coded picture (whose few bytes may declare any size, drawn
    // whole before it can be reduced) of more than 16 megapixels is refused
    // (gfRunLengthTooLarge), as LoadFromBytes does past its limit.
    void LoadFromStream(TStream& stream) override;
    void LoadFromBytes(const std::string& bytes, std::uint64_t runLengthLimit);
    const char* ClassName() const override { return "TBitmap"; }

    TCanvas& Canvas();
    // Takes the other's size and pixels, giving it this one's; transparency
    // settings and canvas stay with each object.
    void SwapPixels(TBitmap& other) noexcept;

    TColor TransparentColor = clDefault;
    TTransparentMode TransparentMode = tmAuto;

private:
    // The checks of SetSize; the pixels, all of `fill`, replace the old.
    void Allocate(int width, int height, TColor fill);
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }
    int width_ = 0;
    int height_ = 0;
    std::vector<TColor> pixels_;
    std::unique_ptr<TCanvas> canvas_;
};

// The most images an icon file may name: its directory fits in the first
// 64 KB of the file, the piece a picture file's header is read from.
constexpr std::size_t kMaxIconImages = 4095;

// An icon: the ICO file's bytes are kept unchanged for saving; the first
// image of the file is decoded for drawing (BMP images with their mask).
// A file naming more than kMaxIconImages images is refused (gfUnsupported).
class TIcon : public TGraphic {
public:
    int Width() const override { return image_.Width(); }
    int Height() const override { return image_.Height(); }
    TColor PixelAt(int x, int y) const override {
        return mask_[static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.Width()) + static_cast<std::size_t>(x)]
                   ? clNone
                   : image_.Pixel(x, y);
    }
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    const char* ClassName() const override { return "TIcon"; }

private:
    std::string bytes_;
    TBitmap image_;
    std::vector<std::uint8_t> mask_;  // 1 = transparent
};

// Decodes a device-independent bitmap (info header, palette, pixels) into a
// bitmap; `size` bounds every read. Used for BMP files and icon images. The
// declared size is checked against kMaxPicturePixels and, for uncompressed
// pixels, against the bytes present before anything is allocated; `mask`,
// when given, always receives one entry per pixel (compressed images are
// opaque). A compressed image of more than `runLengthLimit` pixels is
// refused (gfRunLengthTooLarge) before its pixels are allocated.
void DecodeDib(const unsigned char* data, std::size_t size, std::size_t pixelOffset, TBitmap& target,
               bool iconImage, std::vector<std::uint8_t>* mask, std::uint64_t runLengthLimit);

// The most run-length coded data (RLE4, RLE8) a picture of width x height
// needs: four bytes a pixel (a delta of one column for each, the costliest
// way to cover one), four a row (an end of line or a delta down) and the
// end of the bitmap. DecodeDib reads no byte past it and refuses data that
// goes on: runs beyond a row's end or the page draw nothing, only cost work.
std::uint64_t RunLengthBytesNeeded(int width, int height);

// The most bytes of a BMP file whose start (its headers and palette) is
// `head` that its picture can be read from: the pixel data an uncompressed
// picture of its size holds, or RunLengthBytesNeeded of a run-length coded
// one; what follows is never read. A header that declares more than the
// decoders take (kMaxPicturePixels, `runLengthLimit` for run-length coded
// data) raises EInvalidGraphic as LoadFromBytes does.
std::uint64_t BmpBytesNeeded(std::string_view head, std::uint64_t runLengthLimit);
// The most bytes of an icon file whose start is `head` that hold its
// images (every image its directory names, which must lie within `head`).
std::uint64_t IconBytesNeeded(std::string_view head);

// The picture of an uncompressed BMP file handed row by row, from the top,
// as red, green and blue bytes (3 a pixel), straight from the file's bytes:
// the picture is never held. `size` is told the picture's width and height
// (checked as LoadFromBytes checks them) and says whether the rows are
// wanted. False, nothing handed, for a run-length coded file (drawn whole
// by LoadFromBytes, under its own limit) or when `size` says no; damaged
// data raises EInvalidGraphic as LoadFromBytes does.
bool ForEachBmpRow(const std::string& bytes, const std::function<bool(int, int)>& size,
                   const std::function<void(const std::uint8_t*)>& row);
// The picture of a run-length coded BMP file (RLE8, RLE4) handed row by row
// in the file's order, from the bottom, as red, green and blue bytes (3 a
// pixel), each row decoded as it comes: the picture is never held. `size`
// is told the picture's width and height (refused past `runLengthLimit` as
// LoadFromBytes refuses) and says whether the rows are wanted. False,
// nothing handed, for an uncompressed file or when `size` says no; damaged
// data raises EInvalidGraphic as LoadFromBytes does (rows handed before
// the damage are the picture's own).
bool ForEachRunLengthRow(const std::string& bytes, std::uint64_t runLengthLimit,
                         const std::function<bool(int, int)>& size, const std::function<void(const std::uint8_t*)>& row);

}  // namespace vrel
