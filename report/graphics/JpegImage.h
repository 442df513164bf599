// JPEG pictures through libjpeg: baseline and progressive, colour, grayscale
// and CMYK read; written at quality 90.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/graphics/Bitmap.h"

namespace vrel {

class TJPEGImage : public TGraphic {
public:
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    TColor PixelAt(int x, int y) const override;
    // The bytes read, or for a picture assigned from a bitmap, its encoding
    // at quality 90.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    const char* ClassName() const override { return "TJPEGImage"; }
    void LoadFromBytes(const std::string& bytes);
    // Takes the pixels of a bitmap and encodes them.
    void Assign(const TBitmap& bitmap);
    int Quality = 90;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
    std::string bytes_;
};

}  // namespace vrel
