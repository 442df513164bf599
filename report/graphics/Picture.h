// The picture container: holds one graphic of any kind the engine reads,
// chosen by the file's own signature (BMP, PNG, JPEG, ICO), not its name.
#pragma once

#include <memory>
#include <string>

#include "report/graphics/Bitmap.h"

namespace vrel {

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    const TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    void Clear() { graphic_.reset(); }

    // Reads a picture file; an unknown or damaged file raises
    // EInvalidGraphic and leaves the picture as it was.
    void LoadFromFile(const std::string& fileName);
    void LoadFromBytes(const std::string& bytes);

private:
    std::unique_ptr<TGraphic> graphic_;
};

// The graphic of a picture file's bytes, by signature.
std::unique_ptr<TGraphic> GraphicFromBytes(const std::string& bytes);

}  // namespace vrel
