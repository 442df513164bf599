// PNG pictures decoded by our own reader over zlib: every colour type and bit
// depth, palettes with transparency, Adam7 interlacing; chunk CRCs are
// checked and every length is bounded, so a damaged file is refused whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/graphics/Bitmap.h"
#include "report/graphics/Reduction.h"

namespace vrel {

class TPngImage : public TGraphic {
public:
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Fully transparent pixels read as clNone.
    TColor PixelAt(int x, int y) const override;
    std::uint8_t Alpha(int x, int y) const { return rgba_[Index(x, y) + 3]; }
    // The colour without regard to transparency.
    TColor Color(int x, int y) const;
    // Writes the file's bytes as they were read.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    const char* ClassName() const override { return "TPngImage"; }
    // The picture held whole. Without a box (a bound of no side), an
    // interlaced picture (put together from its seven passes) of more than
    // 16 megapixels is refused (gfInterlacedTooLarge); under a box's bound
    // it is not, as ReadPng reduces it pass by pass.
    void LoadFromBytes(const std::string& bytes, const TPictureBound& bound = {});

private:
    std::size_t Index(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    }
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgba_;
    std::string bytes_;
};

// The picture of a PNG file kept under the bound: the file's own picture
// when it fits, else a bitmap of it reduced as its rows are inflated, its
// fully transparent pixels white, as the page records show them. Never held
// whole: a plain picture's rows go through TAreaReducer in order, an
// interlaced one's pass by pass into TPassReducer's sums of the kept pixels.
std::unique_ptr<TGraphic> ReadPng(const std::string& bytes, const TPictureBound& bound);

// The most bytes of a PNG file whose start is `head` (its signature and
// header chunk) that a picture of its header needs: its image data stored
// uncompressed, twice over, and 16 MiB of other chunks. A file whose chunks
// go on past that is refused as damaged. A header that declares more than
// the decoder takes (kMaxPicturePixels, an interlaced picture past 16
// megapixels without a box) raises EInvalidGraphic as ReadPng does.
std::uint64_t PngBytesNeeded(std::string_view head, const TPictureBound& bound);
// Where the end chunk of a PNG file ends, found by walking the chunk
// headers held in `bytes` from `pos` (the start of a chunk, 8 for the
// first; moved past every chunk walked); 0 while it is not in `bytes` yet.
std::size_t PngEndOfFile(std::string_view bytes, std::size_t& pos);

}  // namespace vrel
