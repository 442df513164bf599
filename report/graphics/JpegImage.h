// JPEG pictures through libjpeg: baseline and progressive, colour, grayscale
// and CMYK read, turned upright as their Exif orientation says; written at
// quality 90.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/graphics/Bitmap.h"
#include "report/graphics/Reduction.h"

namespace vrel {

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

// A JPEG file's own bytes with their coding: kept by the picture decoded
// from them, and by whatever writes the file again as it was (the PDF
// writer stores it as a DCT image).
struct TJpegFile {
    std::string Bytes;
    TJpegCoding Coding;
};

// The most work a progressive or arithmetic-coded picture of `fileBytes`
// bytes may cost under the bound, in coefficients visited (every scan goes
// over every block of its components, one visit for each coefficient of its
// band): what libjpeg's own progression visits for a colour picture without
// subsampled colour (7 a pixel, given 8) over the pixels the bound keeps, or
// over 128 pixels for each byte of the file (a file pays for its work with
// its bytes, as Huffman-coded data does; arithmetic coding and runs of
// empty blocks code any number of blocks in a few bytes), whichever is
// more; never more than 8 a pixel of WholePictureLimit(bound).
std::uint64_t JpegWorkLimit(const TPictureBound& bound, std::uint64_t fileBytes);

// The scale (n of n/8) a picture stored width x height is decoded at to
// keep keptWidth x keptHeight of it: the smallest of libjpeg's that is not
// smaller along either side.
int JpegDecodingScale(int storedWidth, int storedHeight, int keptWidth, int keptHeight);

class TJPEGImage : public TGraphic {
public:
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    TColor PixelAt(int x, int y) const override;
    // The file the pixels are the decoding of: the bytes read, or for a
    // picture turned, reduced or assigned from a bitmap, the file made of
    // its pixels.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    const char* ClassName() const override { return "TJPEGImage"; }
    void LoadFromBytes(const std::string& bytes);
    // The picture of the file kept under the bound: decoded at the smallest
    // of libjpeg's scales (1/8 to 8/8) that is not smaller than the bound
    // keeps, and reduced the rest of the way as its rows come. A picture
    // turned upright or reduced is no longer the file's: it keeps the upright
    // pixels, and no file until one is made of them (Encoded). A progressive
    // picture of more than WholePictureLimit(bound) pixels is refused
    // (gfProgressiveTooLarge): it is decoded whole before its first row. A
    // progressive or arithmetic-coded picture whose scans would visit more
    // coefficients than JpegWorkLimit is refused before the scan that would
    // pass it (gfTooMuchWork); data that ends early is refused at the first
    // block it lacks (gfIncomplete), not after the rest is decoded as grey.
    // The pixels of a picture turned upright are written turned as they
    // come: the picture is held once.
    void LoadFromBytes(const std::string& bytes, const TPictureBound& bound);
    // Takes the pixels of a bitmap and encodes them.
    void Assign(const TBitmap& bitmap);
    int Quality = 90;
    // That file with its coding: nullptr while empty, and for a picture
    // turned or reduced, whose pixels are no file's yet.
    const std::shared_ptr<const TJpegFile>& File() const { return file_; }
    // The picture as a file of its own: its pixels encoded at Quality, and
    // the pixels that file decodes to (what a PDF that stores the file
    // shows); itself copied when it has its file.
    std::unique_ptr<TJPEGImage> Encoded() const;
    // The size the decoder gave the pixels at (libjpeg's scale), before
    // they were reduced the rest of the way and turned upright.
    TPoint DecodedSize() const { return decoded_; }
    // Row y of the pixels, as red, green and blue bytes.
    const std::uint8_t* RgbRow(int y) const {
        return rgb_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 3;
    }

private:
    // Decodes a file that needs no turning and keeps it.
    void LoadUpright(const std::string& bytes);
    void Keep(const std::string& bytes, std::vector<std::uint8_t> rgb, int width, int height, const TJpegCoding& coding);
    // Keeps pixels that no file holds yet.
    void KeepPixels(std::vector<std::uint8_t> rgb, int width, int height);
    int width_ = 0;
    int height_ = 0;
    TPoint decoded_{};
    std::vector<std::uint8_t> rgb_;
    std::shared_ptr<const TJpegFile> file_;
};

}  // namespace vrel
