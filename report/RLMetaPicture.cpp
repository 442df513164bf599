#include "report/RLMetaPicture.h"

#include <functional>
#include <string_view>

#include "platform/Streams.h"
#include "report/RLMetaVCL.h"
#include "report/RLStreamIO.h"
#include "report/graphics/Bitmap.h"

namespace vrel {

TRLMetaPicture::TRLMetaPicture(std::string data) : data_(std::move(data)) {}

TRLMetaPicture::TRLMetaPicture(std::string data, std::unique_ptr<TGraphic> decoded)
    : data_(std::move(data)), graphic_(std::move(decoded)) {}

TRLMetaPicture::~TRLMetaPicture() = default;

const TGraphic* TRLMetaPicture::Graphic() const {
    std::call_once(decodeOnce_, [this] {
        if (!graphic_) graphic_ = FromMetaGraphic(data_);
    });
    return graphic_.get();
}

std::size_t TRLMetaPicture::Hash() const {
    std::call_once(hashOnce_, [this] { hash_ = std::hash<std::string_view>{}(data_); });
    return hash_;
}

const TRLMetaPicture::TForm& TRLMetaPicture::Form(int kind, const std::function<TForm()>& make) const {
    const std::lock_guard<std::mutex> lock(formsMutex_);
    if (const auto known = forms_.find(kind); known != forms_.end()) return known->second;
    return forms_.emplace(kind, make()).first->second;
}

TRLMetaPictureRef MakeMetaPicture(const TGraphic* graphic) {
    if (!graphic || dynamic_cast<const TIcon*>(graphic)) return MakeMetaPicture(ToMetaGraphic(graphic));
    // The bitmap the record is written from reads back from it pixel for
    // pixel, with no transparency settings: it is the record's decoded form.
    auto bitmap = std::make_unique<TBitmap>(ToMetaBitmap(*graphic));
    TStringStream stream;
    stream.WriteString("BMP");
    bitmap->SaveToStream(stream);
    return std::make_shared<const TRLMetaPicture>(stream.DataString(), std::move(bitmap));
}

TRLMetaPictureRef MakeMetaPicture(std::string data) { return std::make_shared<const TRLMetaPicture>(std::move(data)); }

std::pair<std::int32_t, TRLMetaPictureRef> TRLPictureTable::Share(const TRLMetaPictureRef& picture) {
    if (!picture) return {kNoPicture, nullptr};
    if (const auto known = byAddress_.find(picture.get()); known != byAddress_.end())
        return {known->second, pictures_[static_cast<std::size_t>(known->second)]};
    const std::size_t hash = picture->Hash();
    const auto [first, last] = byContent_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const TRLMetaPictureRef& kept = pictures_[static_cast<std::size_t>(it->second)];
        if (kept->Data() == picture->Data()) return {it->second, kept};
    }
    const auto id = static_cast<std::int32_t>(pictures_.size());
    pictures_.push_back(picture);
    byAddress_.emplace(picture.get(), id);
    byContent_.emplace(hash, id);
    return {id, picture};
}

const TRLMetaPictureRef& TRLPictureTable::At(std::int32_t id) const {
    static const TRLMetaPictureRef none;
    if (id == kNoPicture) return none;
    if (id < 0 || id >= Count()) RaiseFileCorrupted();
    return pictures_[static_cast<std::size_t>(id)];
}

void TRLPictureTable::Clear() {
    pictures_.clear();
    byAddress_.clear();
    byContent_.clear();
}

}  // namespace vrel
