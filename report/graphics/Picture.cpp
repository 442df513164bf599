#include "report/graphics/Picture.h"

#include "platform/Streams.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/PngImage.h"

namespace vrel {

std::unique_ptr<TGraphic> GraphicFromBytes(const std::string& bytes) {
    auto starts = [&](std::string_view prefix) { return bytes.compare(0, prefix.size(), prefix) == 0; };
    if (starts("\x89PNG")) {
        auto png = std::make_unique<TPngImage>();
        png->LoadFromBytes(bytes);
        return png;
    }
    if (starts("\xFF\xD8")) {
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->LoadFromBytes(bytes);
        return jpeg;
    }
    std::unique_ptr<TGraphic> graphic;
    if (starts("BM")) graphic = std::make_unique<TBitmap>();
    else if (starts(std::string_view("\0\0\1\0", 4))) graphic = std::make_unique<TIcon>();
    else throw EInvalidGraphic("Unknown picture format");
    TStringStream stream(bytes);
    graphic->LoadFromStream(stream);
    return graphic;
}

void TPicture::LoadFromFile(const std::string& fileName) { LoadFromBytes(LoadFileBytes(fileName)); }

void TPicture::LoadFromBytes(const std::string& bytes) { graphic_ = GraphicFromBytes(bytes); }

}  // namespace vrel
