// JPEG pictures through libjpeg: baseline and progressive, colour, grayscale
// and CMYK read, turned upright as their Exif orientation says; written at
// quality 90.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "report/graphics/Bitmap.h"
#include "report/graphics/Reduction.h"

namespace vrel {

class TPictureReader;
struct TJpegDecoded;

// How a JPEG file codes its samples, as the decoder read its headers.
struct TJpegCoding {
    enum TColorSpace : std::uint8_t { csUnknown, csGray, csYCbCr, csRGB, csCMYK, csYCCK };
    int Components = 0;
    int Precision = 8;  // bits per sample
    bool Progressive = false;
    bool Arithmetic = false;  // arithmetic instead of Huffman coding
    // An APP14 "Adobe" marker: its transform code tells the colour space,
    // and CMYK and YCCK samples are stored inverted (0 is full ink).
    bool AdobeMarker = false;
    TColorSpace ColorSpace = csUnknown;
};

// A JPEG file's own bytes with their coding and the size of the picture
// they hold: kept by the picture decoded from them, and by whatever writes
// the file again as it was (the PDF writer stores it as a DCT image).
struct TJpegFile {
    std::string Bytes;
    TJpegCoding Coding;
    int Width = 0;
    int Height = 0;
};

// The most work a progressive or arithmetic-coded picture of `fileBytes`
// bytes may cost under the bound, in coefficients visited (every scan goes
// over every block of its components, one visit for each coefficient of its
// band): what libjpeg's own progression visits for a colour picture without
// subsampled colour (7 a pixel, given 8) over the pixels the bound keeps, or
// over 128 pixels for each byte of the file (a file pays for its work with
// its bytes, as Huffman-coded data does; arithmetic coding and runs of
// empty blocks code any number of blocks in a few bytes), whichever is
// more; never more than 8 a pixel of WholePictureLimit(bound). The 8 visits
// a pixel are for every three components or fewer: a CMYK picture (libjpeg's
// progression of it visits 12 a pixel) is given 16.
std::uint64_t JpegWorkLimit(const TPictureBound& bound, std::uint64_t fileBytes, int components = 3);

// The scale (n of n/8) a picture stored width x height is decoded at to
// keep keptWidth x keptHeight of it: the smallest of libjpeg's whose output
// (each side rounded up, as libjpeg gives it) is not smaller along either
// side.
int JpegDecodingScale(int storedWidth, int storedHeight, int keptWidth, int keptHeight);

// A JPEG picture: its pixels and a file of them. A picture kept as the file
// read holds that file's bytes; a picture reduced, turned upright or made of
// a bitmap holds the file made of its pixels (at Quality), which the PDF
// stores and the page records show.
class TJPEGImage : public TGraphic {
public:
    TJPEGImage() = default;
    // The picture of a file held already (a page record's): its pixels are
    // decoded on first use.
    explicit TJPEGImage(std::shared_ptr<const TJpegFile> file);
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    TColor PixelAt(int x, int y) const override;
    // The file of the pixels (File).
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    const char* ClassName() const override { return "TJPEGImage"; }
    void LoadFromBytes(const std::string& bytes);
    // The picture of the file kept under the bound: decoded at the smallest
    // of libjpeg's scales (1/8 to 8/8) that is not smaller than the bound
    // keeps, and reduced the rest of the way as its rows come. A picture
    // reduced is no longer the file's: each reduced row goes into a file
    // made of them as it comes (the picture is never held whole), and its
    // pixels are what that file decodes to, decoded on first use. A picture
    // turned upright keeps its upright pixels and the file made of them. A
    // progressive picture of more than WholePictureLimit(bound) pixels is
    // refused (gfProgressiveTooLarge): its coefficients are held whole. One
    // kept at 1/8 or less is decoded from its first scans only, those that
    // carry the coefficients a pixel at 1/8 is made of, and its file read on
    // to its end marker without being decoded. A progressive or arithmetic-coded picture whose scans would visit
    // more coefficients than JpegWorkLimit is refused before the scan that
    // would pass it (gfTooMuchWork); data that ends early is refused at the
    // first block it lacks (gfIncomplete), not after the rest is decoded as
    // grey. The pixels of a picture kept at its size and turned upright are
    // written turned as they come: the picture is held once.
    void LoadFromBytes(const std::string& bytes, const TPictureBound& bound);
    // The same from a file read piece by piece, from the reader's current
    // piece on, to the piece that holds its end marker: only a picture kept
    // as the file has it holds the file's bytes (up to its end marker; what
    // follows is neither read nor kept, on either road); any other is
    // decoded as its pieces come. A failed read raises its error.
    void LoadFromReader(TPictureReader& reader, const TPictureBound& bound);
    // Takes the pixels of a bitmap: the file made of them, and the pixels
    // that file decodes to.
    void Assign(const TBitmap& bitmap);
    int Quality = 90;
    // The file: nullptr while the picture is empty.
    const std::shared_ptr<const TJpegFile>& File() const { return file_; }
    // The size the decoder gave the pixels at (libjpeg's scale), before
    // they were reduced the rest of the way and turned upright.
    TPoint DecodedSize() const { return decoded_; }
    // Row y of the pixels, as red, green and blue bytes.
    const std::uint8_t* RgbRow(int y) const {
        return Rgb().data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 3;
    }

private:
    // The pixels as red, green and blue bytes, row by row: decoded with the
    // file, or decoded from it on first use. Shared by copies of the
    // picture, and never changed once made.
    struct TPixels {
        std::once_flag made;
        std::vector<std::uint8_t> rgb;
    };
    const std::vector<std::uint8_t>& Rgb() const;
    // Keeps what a decode of `read` (the file's bytes, when it is kept as
    // it is, without what follows its end marker) gave.
    void Take(TJpegDecoded decoded, const std::string& read);
    // Keeps a file with the pixels it decodes to at hand, or (empty rgb)
    // to decode on first use.
    void Keep(std::shared_ptr<const TJpegFile> file, std::vector<std::uint8_t> rgb);
    // Keeps pixels and the file made of them at Quality.
    void KeepEncoded(std::vector<std::uint8_t> rgb, int width, int height);
    int width_ = 0;
    int height_ = 0;
    TPoint decoded_{};
    std::shared_ptr<const TJpegFile> file_;
    std::shared_ptr<TPixels> pixels_;
};

}  // namespace vrel
