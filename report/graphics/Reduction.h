// Pictures kept at the size they are shown at: a bound on the pixels worth
// keeping, and the reduction of a picture's rows, streamed from the top, to
// fewer pixels, each the mean of the area of the picture it covers.
#pragma once

#include <cstdint>
#include <vector>

#include "report/graphics/Bitmap.h"

namespace vrel {

// The resolution pictures are kept at where they are drawn: the printer's
// (report/qt prints at 600 dpi); a PDF reader shows it whole up to 625 %.
constexpr int kPictureDpi = 600;

// The pixels a length of `pagePixels` page pixels (ScreenPPI to the inch)
// shows at kPictureDpi, rounded up.
constexpr int PixelsShown(int pagePixels) {
    return pagePixels <= 0 ? 0
                           : static_cast<int>((static_cast<std::int64_t>(pagePixels) * kPictureDpi + ScreenPPI - 1) /
                                              ScreenPPI);
}

// A picture with at most this many times the pixels a place shows along
// each side is kept whole: the little a reduction would save is not worth a
// copy made anew, and a JPEG keeps its own file for the PDF.
constexpr int kKeptWholeUpTo = 2;

// The most pixels worth keeping of a picture: it is reduced, its
// proportions kept, until it fits MaxWidth x MaxHeight. 0 leaves that side
// unbounded. `EachSide`: each side is bounded on its own, for a picture
// stretched over its box (a wide banner keeps its rows however long it is).
// A picture within WholeWidth x WholeHeight (both over 0) keeps its own
// size, even where it is larger than MaxWidth x MaxHeight.
struct TPictureBound {
    int MaxWidth = 0;
    int MaxHeight = 0;
    bool EachSide = false;
    int WholeWidth = 0;
    int WholeHeight = 0;
    bool operator==(const TPictureBound&) const = default;
};

// The most pixels of a picture that has to be put together whole before it
// can be reduced (a progressive JPEG, whose coefficients are held until its
// last scan; a run-length coded bitmap, drawn from the bottom with jumps;
// an interlaced PNG kept whole without a box): four times what the bound
// keeps, and 16 megapixels (2^24, a camera's picture) for any bound; 16
// megapixels without a bound too.
std::uint64_t WholePictureLimit(const TPictureBound& bound);

// The size a picture of width x height keeps under the bound: its own when
// it fits (or fits WholeWidth x WholeHeight), else the largest of its
// proportions that fits (at least 1 x 1); under an EachSide bound, each side
// its own or the bound's, the smaller.
TPoint BoundedSize(int width, int height, const TPictureBound& bound);

// Reduces a picture given row by row, from the top, as red, green and blue
// bytes, to target width x height (each no larger than the picture's): every
// target pixel is the mean of the part of the picture it covers, the pixels
// it covers in part weighed by that part. Holds two rows of sums as wide as the
// picture, never the picture.
class TAreaReducer {
public:
    // What the reduced rows become: a bitmap (Result), or red, green and
    // blue bytes handed out row by row as each is finished (AddRow), for a
    // caller that passes them on (an encoder) without holding the picture.
    enum TOutput : std::uint8_t { roBitmap, roRgbRows };
    TAreaReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, TOutput output = roBitmap);
    // The next source row: sourceWidth pixels of 3 bytes. Under roRgbRows,
    // the target row this source row finished (targetWidth pixels of 3
    // bytes, kept until the next call; the rows come in order, each once),
    // or nullptr; always nullptr under roBitmap.
    const std::uint8_t* AddRow(const std::uint8_t* rgb);
    // The reduced picture (roBitmap), once every source row was added.
    TBitmap Result();

private:
    void EmitRow(int target);
    void Across(const std::uint32_t* down);
    int sourceWidth_, sourceHeight_, targetWidth_, targetHeight_;
    int nextRow_ = 0;
    int begun_ = -1;  // the last target row a source row gave to
    bool bitmap_ = true;
    // Per target column, computed once for every row: the first of the
    // taps_ source columns it sums, and their weights (in 1/targetWidth of
    // a source pixel), each four times over for the vector lanes.
    struct alignas(16) TLaneWeight {
        std::uint32_t lanes[4];
    };
    int taps_ = 1;
    std::vector<std::uint32_t> firstColumn_;
    std::vector<TLaneWeight> weight_;
    // Sums down of the two target rows a source row may touch, 3 per
    // source pixel.
    std::vector<std::uint32_t> down_[2];
    TBitmap result_;
    std::vector<std::uint8_t> rgbRow_;  // the last target row finished, as red, green and blue bytes, and one more
};

// The same reduction of a picture whose pixels come in passes, each a grid
// of every dx-th pixel from x0 of every dy-th row from y0 (an interlaced
// PNG's seven), in any order: every target pixel is the mean TAreaReducer
// gives for the picture put together, to the bit. Holds the sums of the
// target's pixels (3 a pixel, of 32 bits while 255 x sourceWidth x
// sourceHeight fits them, else 64), never the picture.
class TPassReducer {
public:
    TPassReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);
    // `count` pixels of source row y, at columns x0, x0 + dx, ..., as red,
    // green and blue bytes.
    void AddPixels(int y, int x0, int dx, int count, const std::uint8_t* rgb);
    // The reduced picture, once every source pixel was added once.
    TBitmap Result() const;

private:
    template <class TSum>
    void AddAcross(std::vector<TSum>& sums, int target, std::uint32_t share);
    template <class TSum>
    TBitmap Means(const std::vector<TSum>& sums) const;
    int sourceWidth_, sourceHeight_, targetWidth_, targetHeight_;
    std::vector<int> column_;
    std::vector<std::uint32_t> columnShare_;
    std::vector<std::uint32_t> across_;  // the row being added, summed across: 3 per target column and one more
    std::vector<std::uint32_t> narrow_;
    std::vector<std::uint64_t> wide_;
};

}  // namespace vrel
