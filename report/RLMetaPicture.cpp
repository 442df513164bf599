#include "report/RLMetaPicture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/Streams.h"
#include "report/RLMetaVCL.h"
#include "report/RLStreamIO.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Reduction.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"

namespace vrel {

TRLMetaPicture::TRLMetaPicture(std::string data) : data_(std::move(data)) {}

TRLMetaPicture::TRLMetaPicture(std::string data, std::unique_ptr<TGraphic> decoded)
    : data_(std::move(data)), graphic_(std::move(decoded)) {}

TRLMetaPicture::TRLMetaPicture(std::shared_ptr<const TJpegFile> jpeg) : jpeg_(std::move(jpeg)) {}

TRLMetaPicture::~TRLMetaPicture() = default;

const std::string& TRLMetaPicture::Data() const {
    std::call_once(dataOnce_, [this] {
        if (!jpeg_) return;
        data_ = "BMP";
        if (const auto* bitmap = dynamic_cast<const TBitmap*>(Graphic())) bitmap->AppendBmp(data_);
    });
    return data_;
}

const TGraphic* TRLMetaPicture::Graphic() const {
    std::call_once(decodeOnce_, [this] {
        if (graphic_) return;
        if (!jpeg_) graphic_ = FromMetaGraphic(data_);
        else graphic_ = std::make_unique<TBitmap>(ToMetaBitmap(TJPEGImage(jpeg_)));
    });
    return graphic_.get();
}

namespace {

bool SameJpeg(const TJpegFile* a, const TJpegFile* b) { return a == b || (a && b && a->Bytes == b->Bytes); }

}  // namespace

bool TRLMetaPicture::SameContent(const TRLMetaPicture& other) const {
    // the data of a JPEG picture is what its file decodes to
    if (jpeg_ || other.jpeg_) return SameJpeg(Jpeg(), other.Jpeg());
    return data_ == other.data_;
}

std::size_t TRLMetaPicture::Hash() const {
    std::call_once(hashOnce_, [this] { hash_ = std::hash<std::string_view>{}(jpeg_ ? jpeg_->Bytes : data_); });
    return hash_;
}

const TRLMetaPicture::TForm& TRLMetaPicture::Form(int kind, const std::function<TForm()>& make) const {
    const std::lock_guard<std::mutex> lock(formsMutex_);
    if (const auto known = forms_.find(kind); known != forms_.end()) return known->second;
    return forms_.emplace(kind, make()).first->second;
}

namespace {

// A hash of a bitmap's size and pixels.
std::size_t PixelHash(const TBitmap& bitmap) {
    const std::size_t pixels = static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height());
    const std::size_t hash = pixels == 0 ? 0
                                         : std::hash<std::string_view>{}(std::string_view(
                                               reinterpret_cast<const char*>(bitmap.ScanLine(0)), pixels * 4));
    return hash ^ (static_cast<std::size_t>(bitmap.Width()) * 0x9E3779B97F4A7C15ULL) ^
           static_cast<std::size_t>(bitmap.Height());
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    const std::size_t pixels = static_cast<std::size_t>(a.Width()) * static_cast<std::size_t>(a.Height());
    return pixels == 0 || std::memcmp(a.ScanLine(0), b.ScanLine(0), pixels * 4) == 0;
}

// The pictures this thread made last from graphics, known by their pixels,
// or by their JPEG file.
// A picture drawn again and again through the plain drawing call (a logo
// drawn on every page, the same bitmap each time) then gives the records
// one picture, made once: the page storage and the PDF writer find it by its
// address instead of hashing and comparing its bytes on every page. Only a
// weak hold is kept: a picture no record uses any more is freed as before.
class TRecentPictures {
public:
    TRLMetaPictureRef Find(std::size_t hash, const TBitmap& pixels) {
        for (TEntry& e : entries_) {
            if (e.Hash != hash) continue;
            TRLMetaPictureRef kept = e.Picture.lock();
            if (!kept || kept->Jpeg()) continue;
            const auto* decoded = dynamic_cast<const TBitmap*>(kept->Graphic());
            if (decoded && SamePixels(*decoded, pixels)) return kept;
        }
        return nullptr;
    }
    // The picture of the same file (the same object: the copies of a JPEG
    // picture share their file).
    TRLMetaPictureRef Find(const TJpegFile* jpeg) {
        for (TEntry& e : entries_)
            if (TRLMetaPictureRef kept = e.Picture.lock(); kept && kept->Jpeg() == jpeg) return kept;
        return nullptr;
    }
    void Keep(std::size_t hash, const TRLMetaPictureRef& picture) {
        entries_[next_] = TEntry{hash, picture};
        next_ = (next_ + 1) % entries_.size();
    }

private:
    struct TEntry {
        std::size_t Hash = 0;
        std::weak_ptr<const TRLMetaPicture> Picture;
    };
    std::array<TEntry, 8> entries_;
    std::size_t next_ = 0;
};

}  // namespace

TRLMetaPictureRef MakeMetaPicture(const TGraphic* graphic) {
    if (!graphic || dynamic_cast<const TIcon*>(graphic)) return MakeMetaPicture(ToMetaGraphic(graphic));
    thread_local TRecentPictures recent;
    // A JPEG picture is recorded as its file (the file read, or the one made
    // of its pixels when it was reduced or turned), so that a PDF, which
    // stores the file, shows what the preview and the printer show.
    if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(graphic); jpeg && jpeg->File()) {
        if (TRLMetaPictureRef known = recent.Find(jpeg->File().get())) return known;
        auto picture = std::make_shared<const TRLMetaPicture>(jpeg->File());
        recent.Keep(0, picture);
        return picture;
    }
    // The bitmap the record is written from reads back from it pixel for
    // pixel, with no transparency settings: it is the record's decoded form.
    auto bitmap = std::make_unique<TBitmap>(ToMetaBitmap(*graphic));
    const std::size_t hash = PixelHash(*bitmap);
    if (TRLMetaPictureRef known = recent.Find(hash, *bitmap)) return known;
    // the record's bytes made in place: a picture of a logo's box is a
    // megabyte, copied twice more through a stream
    std::string data = "BMP";
    bitmap->AppendBmp(data);
    auto picture = std::make_shared<const TRLMetaPicture>(std::move(data), std::move(bitmap));
    recent.Keep(hash, picture);
    return picture;
}

TRLMetaPictureRef MakeMetaPicture(std::string data) { return std::make_shared<const TRLMetaPicture>(std::move(data)); }

TRLPictureRecords::TRLPictureRecords(std::shared_ptr<const TGraphic> picture) : picture_(std::move(picture)) {}

TRLMetaPictureRef TRLPictureRecords::At(int width, int height) const {
    if (!picture_) return nullptr;
    const int w = picture_->Width(), h = picture_->Height();
    // Up to kKeptWholeUpTo times the pixels shown the picture is kept whole.
    const bool reduce = static_cast<std::int64_t>(w) > kKeptWholeUpTo * static_cast<std::int64_t>(width) ||
                        static_cast<std::int64_t>(h) > kKeptWholeUpTo * static_cast<std::int64_t>(height);
    const std::pair<int, int> size = reduce ? std::pair{std::clamp(width, 1, std::max(w, 1)), std::clamp(height, 1, std::max(h, 1))}
                                            : std::pair{w, h};
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = records_.begin(); it != records_.end(); ++it)
        if (it->first == size) {
            std::rotate(records_.begin(), it, it + 1);
            return records_.front().second;
        }
    const bool whole = size.first >= w && size.second >= h;
    TRLMetaPictureRef record =
        whole ? MakeMetaPicture(picture_.get()) : MakeMetaPicture(ReducedGraphic(*picture_, size.first, size.second).get());
    records_.insert(records_.begin(), {size, record});
    if (records_.size() > kSizes) records_.pop_back();
    return record;
}

std::pair<std::int32_t, TRLMetaPictureRef> TRLPictureTable::Share(const TRLMetaPictureRef& picture) {
    if (!picture) return {kNoPicture, nullptr};
    if (const auto known = byAddress_.find(picture.get()); known != byAddress_.end())
        return {known->second, pictures_[static_cast<std::size_t>(known->second)]};
    const std::size_t hash = picture->Hash();
    const auto [first, last] = byContent_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const TRLMetaPictureRef& kept = pictures_[static_cast<std::size_t>(it->second)];
        if (kept->SameContent(*picture)) return {it->second, kept};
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
