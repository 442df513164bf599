#include "report/graphics/Reduction.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vrel {

namespace {

// The quotients of many numbers under 256 x d by one divisor d, each as a
// multiplication by d's reciprocal instead of a 64-bit division (tens of
// cycles, and a reduced picture takes one for each of its samples). With
// m = floor(2^64 / d) + 1, floor(n m / 2^64) = floor(n / d) whenever
// n d < 2^64: the error, n (m d - 2^64) / (d 2^64), stays under 1 / d and
// never reaches the next whole number. Larger divisors divide as they are.
class TQuotient {
public:
    explicit TQuotient(std::uint64_t d)
        : d_(d), m_(d >= 2 && d < (std::uint64_t{1} << 28) ? ~std::uint64_t{0} / d + 1 : 0) {}
    std::uint64_t operator()(std::uint64_t n) const {
        return m_ != 0 ? static_cast<std::uint64_t>((static_cast<unsigned __int128>(n) * m_) >> 64) : n / d_;
    }

private:
    std::uint64_t d_, m_;
};

// sums[i] += samples[i] x share for `count` samples.
void AddShares(const std::uint8_t* samples, std::size_t count, std::uint32_t share, std::uint32_t* sums) {
    for (std::size_t i = 0; i < count; ++i) sums[i] += samples[i] * share;
}

// Per source column: its target column and the share (in 1/targetWidth of
// a source pixel) it gives that column; the rest goes to the next. Source
// column x covers target columns x * tw / sw to (x + 1) * tw / sw: at most
// two, as the target is not wider than the source.
void ShareColumns(int sourceWidth, int targetWidth, std::vector<int>& column, std::vector<std::uint32_t>& share) {
    const auto tw = static_cast<std::uint64_t>(targetWidth), sw = static_cast<std::uint64_t>(std::max(sourceWidth, 0));
    column.resize(sw);
    share.resize(sw);
    for (std::uint64_t x = 0; x < sw; ++x) {
        const std::uint64_t target = x * tw / sw;
        column[x] = static_cast<int>(target);
        share[x] = static_cast<std::uint32_t>(std::min(tw, (target + 1) * sw - x * tw));
    }
}

// The target row a source row y goes to first, and its share of it (in
// 1/targetHeight of a source row); the rest goes to the next.
std::pair<int, std::uint32_t> ShareRow(std::uint64_t y, int sourceHeight, int targetHeight) {
    const auto th = static_cast<std::uint64_t>(targetHeight), sh = static_cast<std::uint64_t>(sourceHeight);
    const std::uint64_t target = y * th / sh;
    return {static_cast<int>(target), static_cast<std::uint32_t>(std::min(th, (target + 1) * sh - y * th))};
}

// The byte of a target sample: the mean of a sum over `whole` shares,
// rounded, at most 255.
class TMean {
public:
    explicit TMean(std::uint64_t whole) : whole_(whole), quotient_(whole) {}
    std::uint32_t operator()(std::uint64_t sum) const {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(quotient_(sum + whole_ / 2), 255));
    }

private:
    std::uint64_t whole_;
    TQuotient quotient_;
};

}  // namespace

TPoint BoundedSize(int width, int height, const TPictureBound& bound) {
    if (width <= 0 || height <= 0) return TPoint{std::max(width, 0), std::max(height, 0)};
    if (bound.WholeWidth > 0 && bound.WholeHeight > 0 && width <= bound.WholeWidth && height <= bound.WholeHeight)
        return TPoint{width, height};
    if (bound.EachSide)
        return TPoint{bound.MaxWidth > 0 ? std::min(width, bound.MaxWidth) : width,
                      bound.MaxHeight > 0 ? std::min(height, bound.MaxHeight) : height};
    double scale = 1;
    if (bound.MaxWidth > 0 && width > bound.MaxWidth) scale = std::min(scale, static_cast<double>(bound.MaxWidth) / width);
    if (bound.MaxHeight > 0 && height > bound.MaxHeight)
        scale = std::min(scale, static_cast<double>(bound.MaxHeight) / height);
    if (scale >= 1) return TPoint{width, height};
    // rounded to the nearest pixel, never past the bound nor below one pixel
    const auto side = [&](int own, int most) {
        const int kept = static_cast<int>(std::lround(own * scale));
        return std::clamp(kept, 1, most > 0 ? std::min(own, most) : own);
    };
    return TPoint{side(width, bound.MaxWidth), side(height, bound.MaxHeight)};
}

std::uint64_t WholePictureLimit(const TPictureBound& bound) {
    constexpr std::uint64_t kCamera = std::uint64_t{16} << 20;  // a camera's picture, whatever the box
    if (bound.MaxWidth <= 0 && bound.MaxHeight <= 0) return kCamera;
    // an unbounded side is taken as long as the other
    const std::uint64_t w = static_cast<std::uint64_t>(bound.MaxWidth > 0 ? bound.MaxWidth : bound.MaxHeight);
    const std::uint64_t h = static_cast<std::uint64_t>(bound.MaxHeight > 0 ? bound.MaxHeight : bound.MaxWidth);
    return std::min(kMaxPicturePixels, std::max(kCamera, 4 * w * h));
}

TAreaReducer::TAreaReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, TOutput output)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      targetWidth_(std::clamp(targetWidth, 1, std::max(sourceWidth, 1))),
      targetHeight_(std::clamp(targetHeight, 1, std::max(sourceHeight, 1))),
      result_(output == roBitmap ? targetWidth_ : 0, output == roBitmap ? targetHeight_ : 0) {
    if (output == roRgbRows) rgbRow_.resize(static_cast<std::size_t>(targetWidth_) * 3);
    ShareColumns(sourceWidth_, targetWidth_, column_, columnShare_);
    for (auto& down : down_) down.assign(static_cast<std::size_t>(std::max(sourceWidth, 0)) * 3, 0);
}

const std::uint8_t* TAreaReducer::AddRow(const std::uint8_t* rgb) {
    if (nextRow_ >= sourceHeight_) return nullptr;
    const auto th = static_cast<std::uint64_t>(targetHeight_), sh = static_cast<std::uint64_t>(sourceHeight_);
    const auto y = static_cast<std::uint64_t>(nextRow_++);
    const auto [target, share] = ShareRow(y, sourceHeight_, targetHeight_);
    // The row is shared down first, sample by sample, between the target
    // rows it covers (a target row's shares add up to sourceHeight, so a
    // sample's sum stays under 255 x sourceHeight, which 32 bits hold); the
    // columns are reduced across once per target row, when it is finished.
    // A picture reduced little across is then reduced across once per target
    // row instead of once per source row.
    const std::size_t samples = static_cast<std::size_t>(sourceWidth_) * 3;
    AddShares(rgb, samples, share, down_[target % 2].data());
    if (share < th) AddShares(rgb, samples, static_cast<std::uint32_t>(th - share), down_[(target + 1) % 2].data());
    // The row ends its target row when the next source row starts below it.
    const std::uint64_t following = y + 1;
    if (following != sh && static_cast<int>(following * th / sh) == target) return nullptr;
    EmitRow(target);
    return rgbRow_.empty() ? nullptr : rgbRow_.data();
}

void TAreaReducer::EmitRow(int target) {
    std::vector<std::uint32_t>& down = down_[target % 2];
    // every target pixel covers sourceWidth x sourceHeight shares
    const TMean byte(static_cast<std::uint64_t>(sourceWidth_) * static_cast<std::uint64_t>(sourceHeight_));
    std::uint8_t* bytes = rgbRow_.empty() ? nullptr : rgbRow_.data();
    std::uint32_t* line = bytes ? nullptr : result_.ScanLine(target);
    const auto put = [&](int column, std::uint64_t r, std::uint64_t g, std::uint64_t b) {
        if (bytes) {
            std::uint8_t* p = bytes + 3 * static_cast<std::size_t>(column);
            p[0] = static_cast<std::uint8_t>(byte(r)), p[1] = static_cast<std::uint8_t>(byte(g)), p[2] = static_cast<std::uint8_t>(byte(b));
        } else {
            line[column] = byte(r) | (byte(g) << 8) | (byte(b) << 16);
        }
    };
    // Across: every source pixel gives its share to its column and the rest
    // to the column after it (none for the last pixel). The sums of the
    // column being made and of the next stay in registers: the source's
    // columns go to the target's in order, one step at most from one pixel
    // to the next.
    const auto tw = static_cast<std::uint32_t>(targetWidth_);
    const int* column = column_.data();
    const std::uint32_t* shares = columnShare_.data();
    const std::uint32_t* p = down.data();
    int made = 0;
    std::uint64_t r = 0, g = 0, b = 0, nextR = 0, nextG = 0, nextB = 0;
    for (int x = 0; x < sourceWidth_; ++x, p += 3) {
        if (column[x] != made) {
            put(made++, r, g, b);
            r = nextR, g = nextG, b = nextB;
            nextR = nextG = nextB = 0;
        }
        const std::uint64_t first = shares[x], rest = tw - shares[x];
        r += p[0] * first, g += p[1] * first, b += p[2] * first;
        nextR += p[0] * rest, nextG += p[1] * rest, nextB += p[2] * rest;
    }
    if (made < targetWidth_) put(made, r, g, b);
    std::fill(down.begin(), down.end(), 0);
}

TBitmap TAreaReducer::Result() { return std::move(result_); }

TPassReducer::TPassReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
    : sourceWidth_(std::max(sourceWidth, 1)),
      sourceHeight_(std::max(sourceHeight, 1)),
      targetWidth_(std::clamp(targetWidth, 1, sourceWidth_)),
      targetHeight_(std::clamp(targetHeight, 1, sourceHeight_)) {
    ShareColumns(sourceWidth_, targetWidth_, column_, columnShare_);
    across_.assign(static_cast<std::size_t>(targetWidth_ + 1) * 3, 0);
    // a target pixel's sum is at most 255 x sourceWidth x sourceHeight
    const std::size_t sums = static_cast<std::size_t>(targetWidth_) * static_cast<std::size_t>(targetHeight_) * 3;
    if (255 * static_cast<std::uint64_t>(sourceWidth_) * static_cast<std::uint64_t>(sourceHeight_) <= UINT32_MAX)
        narrow_.assign(sums, 0);
    else
        wide_.assign(sums, 0);
}

void TPassReducer::AddPixels(int y, int x0, int dx, int count, const std::uint8_t* rgb) {
    if (y < 0 || y >= sourceHeight_ || x0 < 0 || dx <= 0 || count <= 0) return;
    count = std::min(count, (sourceWidth_ - x0 + dx - 1) / dx);
    // Across first: each pixel shares itself between the one or two target
    // columns it covers (a target column's shares of a whole row add up to
    // sourceWidth, so 32 bits hold its sum).
    std::fill(across_.begin(), across_.end(), 0);
    const auto tw = static_cast<std::uint32_t>(targetWidth_);
    for (int c = 0; c < count; ++c, rgb += 3) {
        const auto x = static_cast<std::size_t>(x0) + static_cast<std::size_t>(c) * static_cast<std::size_t>(dx);
        std::uint32_t* first = &across_[3 * static_cast<std::size_t>(column_[x])];
        const std::uint32_t share = columnShare_[x], rest = tw - share;
        for (int k = 0; k < 3; ++k) {
            first[k] += rgb[k] * share;
            first[3 + k] += rgb[k] * rest;
        }
    }
    // then down, into the one or two target rows the source row covers
    const auto [target, share] = ShareRow(static_cast<std::uint64_t>(y), sourceHeight_, targetHeight_);
    const auto th = static_cast<std::uint32_t>(targetHeight_);
    if (!narrow_.empty()) {
        AddAcross(narrow_, target, share);
        if (share < th) AddAcross(narrow_, target + 1, th - share);
    } else {
        AddAcross(wide_, target, share);
        if (share < th) AddAcross(wide_, target + 1, th - share);
    }
}

template <class TSum>
void TPassReducer::AddAcross(std::vector<TSum>& sums, int target, std::uint32_t share) {
    TSum* row = &sums[static_cast<std::size_t>(target) * static_cast<std::size_t>(targetWidth_) * 3];
    const std::size_t samples = static_cast<std::size_t>(targetWidth_) * 3;
    for (std::size_t i = 0; i < samples; ++i) row[i] += static_cast<TSum>(across_[i]) * share;
}

template <class TSum>
TBitmap TPassReducer::Means(const std::vector<TSum>& sums) const {
    TBitmap result(targetWidth_, targetHeight_);
    const TMean byte(static_cast<std::uint64_t>(sourceWidth_) * static_cast<std::uint64_t>(sourceHeight_));
    const TSum* p = sums.data();
    for (int y = 0; y < targetHeight_; ++y) {
        std::uint32_t* line = result.ScanLine(y);
        for (int x = 0; x < targetWidth_; ++x, p += 3) line[x] = byte(p[0]) | (byte(p[1]) << 8) | (byte(p[2]) << 16);
    }
    return result;
}

TBitmap TPassReducer::Result() const { return narrow_.empty() ? Means(wide_) : Means(narrow_); }

}  // namespace vrel
