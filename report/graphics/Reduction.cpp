#include "report/graphics/Reduction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#endif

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

// Loops over a row's samples compiled for the processor's vector
// instructions (SSE2 on every x86-64): gcc vectorises at -O2 only loops it
// need not finish one by one, clang at every -O2.
#if defined(__GNUC__) && !defined(__clang__)
#define VREL_VECTORISED __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define VREL_VECTORISED
#endif

// A source row's samples x share into the sums of its target row: added to
// what the row's earlier source rows gave, or (`Add` false, the target
// row's first source row) in place of what the sums held. A share under
// 2^16 multiplies in 16 bits into 32 (Share = std::uint16_t), four times
// the samples of a 32-bit multiplication in one vector instruction.
template <bool Add, class Share>
VREL_VECTORISED void ShareRow(const std::uint8_t* samples, std::size_t count, Share share, std::uint32_t* sums) {
    for (std::size_t i = 0; i < count; ++i)
        sums[i] = (Add ? sums[i] : 0) + static_cast<std::uint32_t>(static_cast<Share>(samples[i]) * share);
}

// The same for a row shared between two target rows, each sample read
// once: `share` to sums, `rest` to next, whose first source row it is.
template <bool Add, class Share>
VREL_VECTORISED void SplitRow(const std::uint8_t* samples, std::size_t count, Share share, Share rest,
                              std::uint32_t* sums, std::uint32_t* next) {
    for (std::size_t i = 0; i < count; ++i) {
        const Share v = samples[i];
        sums[i] = (Add ? sums[i] : 0) + static_cast<std::uint32_t>(v * share);
        next[i] = static_cast<std::uint32_t>(v * rest);
    }
}

template <class Share>
void AddRowShares(bool add, const std::uint8_t* samples, std::size_t count, Share share, Share rest,
                  std::uint32_t* sums, std::uint32_t* next) {
    if (rest == 0) add ? ShareRow<true>(samples, count, share, sums) : ShareRow<false>(samples, count, share, sums);
    else if (add) SplitRow<true>(samples, count, share, rest, sums, next);
    else SplitRow<false>(samples, count, share, rest, sums, next);
}

#if defined(__x86_64__) || defined(__i386__)
// The largest divisor (a target pixel's whole share) whose quotients
// TLaneQuotient takes: its multiplier then stays under 2^32, and the sums
// (under 256 x the divisor) under 2^31.
constexpr std::uint64_t kLaneDivisors = std::uint64_t{1} << 23;

// floor(n / d) for every n under 256 d, d at most kLaneDivisors, as
// (n m) >> k: with 2^k >= 256 d^2 and m = ceil(2^k / d), the error
// n (m d - 2^k) / (d 2^k) stays under 1 / d, short of the next whole
// number; m < 512 d + 1 stays under 2^32, so each product is one
// 32 x 32-bit multiplication into 64 bits.
struct TLaneQuotient {
    explicit TLaneQuotient(std::uint64_t d) {
        while ((std::uint64_t{1} << shift) < 256 * d * d) ++shift;
        multiplier = ((std::uint64_t{1} << shift) + d - 1) / d;
    }
    int shift = 0;
    std::uint64_t multiplier = 0;
};

// The reduction across in vector lanes takes SSE4.1's 32-bit lane
// multiplication (every x86-64 processor of the last fifteen years);
// without it each sample is summed on its own.
bool LanesAcross() {
    static const bool supported = __builtin_cpu_supports("sse4.1");
    return supported;
}

// A target row across in vector lanes: a source pixel's red, green, blue
// (and the next pixel's red, unused) loaded as one vector and multiplied by
// the weight in one instruction, summed in 32-bit lanes (under 2^31 while
// the divisor is at most kLaneDivisors). Each target pixel is the sum of
// the `taps` source pixels from its first by their weights (each given in
// four lanes), plus half the divisor, divided; its three bytes go to out,
// and a fourth, the next pixel's first, after them. `Taps`, when not 0, is
// `taps` known to the compiler, which then unrolls the taps.
template <int Taps>
__attribute__((target("sse4.1"))) void AcrossInLanes(const std::uint32_t* down, const std::uint32_t* first,
                                                      const std::uint32_t* weights, int taps, int targets,
                                                      std::uint32_t half, const TLaneQuotient& quotient,
                                                      std::uint8_t* out) {
    const int count = Taps > 0 ? Taps : taps;
    const __m128i halves = _mm_set1_epi32(static_cast<int>(half));
    const __m128i multiplier = _mm_set1_epi64x(static_cast<long long>(quotient.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(quotient.shift);
    const auto* w = reinterpret_cast<const __m128i*>(weights);
    for (int t = 0; t < targets; ++t, out += 3, w += count) {
        const std::uint32_t* p = down + 3 * static_cast<std::size_t>(first[t]);
        __m128i sum = halves;
#pragma GCC unroll 4
        for (int k = 0; k < count; ++k)
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * k)),
                                                     _mm_load_si128(w + k)));
        // the quotients (under 256) of red and blue from the even lanes, of
        // green from the odd: red in byte 0, green in byte 1, blue in byte
        // 8 brought to byte 2
        const __m128i q = _mm_or_si128(_mm_srl_epi64(_mm_mul_epu32(sum, multiplier), shift),
                                       _mm_slli_epi64(_mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(sum, 32), multiplier), shift), 8));
        const int bytes = _mm_cvtsi128_si32(_mm_or_si128(q, _mm_srli_si128(q, 6)));
        std::memcpy(out, &bytes, sizeof bytes);
    }
}
#endif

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
std::pair<int, std::uint32_t> RowShare(std::uint64_t y, int sourceHeight, int targetHeight) {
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
    : sourceWidth_(std::max(sourceWidth, 0)),
      sourceHeight_(std::max(sourceHeight, 0)),
      targetWidth_(std::clamp(targetWidth, 1, std::max(sourceWidth, 1))),
      targetHeight_(std::clamp(targetHeight, 1, std::max(sourceHeight, 1))),
      result_(output == roBitmap ? targetWidth_ : 0, output == roBitmap ? targetHeight_ : 0),
      rgbRow_(static_cast<std::size_t>(targetWidth_) * 3 + 1) {
    bitmap_ = output == roBitmap;
    // Target column t covers source columns t * sw / tw to (t + 1) * sw / tw:
    // each source column it touches weighs the part of it inside, in
    // 1/tw of a source pixel (a target column's weights add up to sw).
    // Every target column takes as many source columns (taps_) as the
    // widest, those it does not touch weighing 0; the last columns start
    // early enough to end at the row's end.
    const auto tw = static_cast<std::uint64_t>(targetWidth_), sw = static_cast<std::uint64_t>(sourceWidth_);
    const auto from = [&](std::uint64_t t) { return t * sw / tw; };
    const auto to = [&](std::uint64_t t) { return std::min(sw, ((t + 1) * sw + tw - 1) / tw); };
    for (std::uint64_t t = 0; t < tw; ++t) taps_ = std::max(taps_, static_cast<int>(to(t) - from(t)));
    const auto taps = static_cast<std::uint64_t>(taps_);
    firstColumn_.resize(tw);
    weight_.assign(tw * taps, TLaneWeight{});
    for (std::uint64_t t = 0; t < tw; ++t) {
        const std::uint64_t first = std::min(from(t), sw - std::min(sw, taps));
        firstColumn_[t] = static_cast<std::uint32_t>(first);
        for (std::uint64_t x = from(t); x < to(t); ++x) {
            const auto weight = static_cast<std::uint32_t>(std::min((x + 1) * tw, (t + 1) * sw) - std::max(x * tw, t * sw));
            std::fill_n(weight_[t * taps + x - first].lanes, 4, weight);
        }
    }
    // one sample more than the row's: the lanes of its last pixel
    for (auto& down : down_) down.assign(static_cast<std::size_t>(sourceWidth_) * 3 + 1, 0);
}

const std::uint8_t* TAreaReducer::AddRow(const std::uint8_t* rgb) {
    if (nextRow_ >= sourceHeight_) return nullptr;
    const auto th = static_cast<std::uint64_t>(targetHeight_), sh = static_cast<std::uint64_t>(sourceHeight_);
    const auto y = static_cast<std::uint64_t>(nextRow_++);
    const auto target = static_cast<int>(y * th / sh);
    const auto share = static_cast<std::uint32_t>(std::min(th, (static_cast<std::uint64_t>(target) + 1) * sh - y * th));
    const auto rest = static_cast<std::uint32_t>(th - share);
    // The row is shared down first, sample by sample, between the target
    // rows it covers (a target row's shares add up to sourceHeight, so a
    // sample's sum stays under 255 x sourceHeight, which 32 bits hold); the
    // columns are reduced across once per target row, when it is finished.
    // A picture reduced little across is then reduced across once per target
    // row instead of once per source row.
    const std::size_t samples = static_cast<std::size_t>(sourceWidth_) * 3;
    std::uint32_t* sums = down_[target % 2].data();
    std::uint32_t* next = down_[(target + 1) % 2].data();
    // the target row's first source row sets its sums, the others add to them
    const bool add = target <= begun_;
    begun_ = rest > 0 ? target + 1 : target;
    if (th <= 0xFFFF)
        AddRowShares(add, rgb, samples, static_cast<std::uint16_t>(share), static_cast<std::uint16_t>(rest), sums, next);
    else
        AddRowShares(add, rgb, samples, share, rest, sums, next);
    // The row ends its target row when the next source row starts below it.
    const std::uint64_t following = y + 1;
    if (following != sh && static_cast<int>(following * th / sh) == target) return nullptr;
    EmitRow(target);
    return bitmap_ ? nullptr : rgbRow_.data();
}

void TAreaReducer::Across(const std::uint32_t* down) {
    using Sum = std::uint64_t;
    // every target pixel covers sourceWidth x sourceHeight shares
    const TMean byte(static_cast<std::uint64_t>(sourceWidth_) * static_cast<std::uint64_t>(sourceHeight_));
    const TLaneWeight* weight = weight_.data();
    std::uint8_t* out = rgbRow_.data();
    for (int t = 0; t < targetWidth_; ++t, out += 3) {
        const std::uint32_t* p = down + 3 * static_cast<std::size_t>(firstColumn_[static_cast<std::size_t>(t)]);
        Sum r = 0, g = 0, b = 0;
        for (int k = 0; k < taps_; ++k, p += 3, ++weight) {
            const Sum w = weight->lanes[0];
            r += p[0] * w, g += p[1] * w, b += p[2] * w;
        }
        out[0] = static_cast<std::uint8_t>(byte(r)), out[1] = static_cast<std::uint8_t>(byte(g)),
        out[2] = static_cast<std::uint8_t>(byte(b));
    }
}

void TAreaReducer::EmitRow(int target) {
    const std::uint32_t* down = down_[target % 2].data();
    // Across: every target pixel is the sum of the source pixels it
    // touches, each by its weight, at most 255 x sourceWidth x sourceHeight:
    // a pixel at a time in vector lanes while the divisor is at most
    // kLaneDivisors (and the processor has them), else a sample at a time.
    const std::uint64_t whole = static_cast<std::uint64_t>(sourceWidth_) * static_cast<std::uint64_t>(sourceHeight_);
#if defined(__x86_64__) || defined(__i386__)
    if (whole <= kLaneDivisors && LanesAcross()) {
        const auto across = taps_ == 2   ? AcrossInLanes<2>
                            : taps_ == 3 ? AcrossInLanes<3>
                            : taps_ == 4 ? AcrossInLanes<4>
                                         : AcrossInLanes<0>;
        across(down, firstColumn_.data(), weight_.data()->lanes, taps_, targetWidth_, static_cast<std::uint32_t>(whole / 2),
               TLaneQuotient(whole), rgbRow_.data());
    } else
#endif
        Across(down);
    if (!bitmap_) return;
    std::uint32_t* line = result_.ScanLine(target);
    const std::uint8_t* p = rgbRow_.data();
    for (int x = 0; x < targetWidth_; ++x, p += 3)
        line[x] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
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
    const auto [target, share] = RowShare(static_cast<std::uint64_t>(y), sourceHeight_, targetHeight_);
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
