/*
 * Prints pictures and vector shapes into the client area of their controls, and answers how large
 * and where a picture would print. A new picture reaches its control through SharePicture, which
 * also drops what was made for the old one. Printing then either clips the picture at its own size
 * or goes through PlacedRecord, which keeps the last record for later pages. A shape starts as a
 * kind or as text holding numbers, becomes a list of points, and is fitted, turned, centred and
 * drawn as one polygon.
 */
#include "report/RLImage.h"

#include <cmath>

#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLOptions.h"
#include "report/RLUtils.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PngImage.h"
#include "report/graphics/Reduction.h"

namespace vrel {

namespace {

// A copy of the picture as it is held: its pixels and file copied, never
// decoded again (a picture read under a bound would otherwise be decoded
// anew from its file, whole).
std::unique_ptr<TGraphic> CopyGraphic(const TGraphic& source) {
    // What is neither a bitmap, a JPEG nor a PNG goes through the icon path at the end, so a
    // further kind of graphic needs its own branch before it.
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(*bitmap);
        return copy;
    }
    if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&source)) return std::make_unique<TJPEGImage>(*jpeg);
    if (const auto* png = dynamic_cast<const TPngImage*>(&source)) return std::make_unique<TPngImage>(*png);
    // an icon keeps its file's bytes, which read back as the same icon
    TStringStream stream;
    source.SaveToStream(stream);
    // Writing leaves the position at the end of the stream; reading has to start at 0 again.
    stream.SetPosition(0);
    auto copy = std::make_unique<TIcon>();
    copy->LoadFromStream(stream);
    return copy;
}

}  // namespace

// ---- Image ------------------------------------------------------------------------------

TRLCustomImage::TRLCustomImage(TComponent* owner) : TRLCustomControl(owner) {
    StoreBounds(0, 0, 105, 105);
    AutoSizeDir = {asWidthDir, asHeightDir};
}

void TRLCustomImage::SetPicture(const TGraphic* picture) {
    TakePicture(picture ? CopyGraphic(*picture) : nullptr);
}

void TRLCustomImage::TakePicture(std::unique_ptr<TGraphic> picture) { SharePicture(std::move(picture), nullptr); }

void TRLCustomImage::SharePicture(std::shared_ptr<const TGraphic> picture,
                                  std::shared_ptr<const TRLPictureRecords> records) {
    picture_ = std::move(picture);
    // Records are kept only when they were made from this very picture object, since they would
    // otherwise print another image. Without them PlacedRecord makes new ones on the first print.
    records_ = picture_ && records && records->Picture() == picture_ ? std::move(records) : nullptr;
    // The last record shows the old picture, and PlacedRecord would go on returning it for an
    // unchanged area.
    recorded_ = nullptr;
    // A picture without width or height leaves the bounds alone, so the control does not collapse
    // to nothing.
    if (AutoSize() && picture_ && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
}

// Stretching and scaling exclude each other: turning one on turns the other off, while turning one
// off leaves the other as it is. With both off the picture is drawn at its own size.
void TRLCustomImage::SetStretch(bool value) {
    stretch_ = value;
    if (value) scaled_ = false;
}

void TRLCustomImage::SetScaled(bool value) {
    scaled_ = value;
    if (value) stretch_ = false;
}

// Each drawn border side takes its width and one pixel more: a picture 100 wide with left and
// right borders of width 1 measures 100 + 2 + 2 = 104.
TPoint TRLCustomImage::MeasureContentSize() {
    if (!AutoSize() || !picture_) return TPoint{Width(), Height()};
    const TRLBorders& b = Borders();
    const int w = b.Width() + 1;
    return TPoint{picture_->Width() + (b.CanDrawLeft() ? w : 0) + (b.CanDrawRight() ? w : 0),
                  picture_->Height() + (b.CanDrawTop() ? w : 0) + (b.CanDrawBottom() ? w : 0)};
}

void TRLCustomImage::PrintSelf() {
    TRLCustomControl::PrintSelf();
    const TRect r = GetClientArea();
    if (!picture_ || picture_->Empty()) return;
    TRLGraphicSurface& surface = BeginDrawing();
    if (!scaled_ && !stretch_) {
        surface.ClipDraw(r, picture_.get(), Center);
        return;
    }
    // Scaling needs the picture's own size for its proportions, because the record may hold fewer
    // pixels than the picture.
    if (scaled_) surface.ScaleDrawMeta(r, PlacedRecord(r), picture_->Width(), picture_->Height(), Center);
    else surface.StretchDrawMeta(r, PlacedRecord(r), false);
}

TRLMetaPictureRef TRLCustomImage::PlacedRecord(const TRect& area) {
    // The same area gives the record already made, so a control printed at one place on many pages
    // makes it once.
    if (recorded_ && area == recordedPlace_) return recorded_;
    if (!records_) records_ = std::make_shared<const TRLPictureRecords>(picture_);
    // the part of the area a scaled picture takes, its proportions kept
    const TRect place = scaled_ ? ScaleRect(TRect{0, 0, picture_->Width(), picture_->Height()}, area, Center) : area;
    // Asks for the pixels of the place really covered. A 400 x 200 picture scaled into a 100 x 100
    // area covers 100 x 50, so the record is chosen for 100 x 50 and not for the square.
    recorded_ = records_->At(PixelsShown(place.Width()), PixelsShown(place.Height()));
    recordedPlace_ = area;
    return recorded_;
}

TRect TRLCustomImage::DrawnPlace(int width, int height) const {
    const TRect area = GetClientArea();
    // Also keeps a size of zero away from the scaling below.
    if (width <= 0 || height <= 0) return TRect{area.Left, area.Top, area.Left, area.Top};
    if (stretch_) return area;
    if (scaled_) return ScaleRect(TRect{0, 0, width, height}, area, Center);
    // at its own size, centred or from the top left corner, clipped to the area
    TRect placed{area.Left, area.Top, area.Left + width, area.Top + height};
    // The shift is negative for a picture larger than the area: 140 pixels in an area 100 wide
    // move by -20 and span -20 to 120, of which the intersection keeps 0 to 100.
    if (Center) {
        const int dx = Div(area.Width() - width, 2), dy = Div(area.Height() - height, 2);
        placed = TRect{placed.Left + dx, placed.Top + dy, placed.Right + dx, placed.Bottom + dy};
    }
    TRect visible;
    if (!IntersectRect(visible, placed, area)) return TRect{area.Left, area.Top, area.Left, area.Top};
    return visible;
}

// Both sides are at least 1, so a control with an empty client area still gives a usable bound.
// The stretch flag goes along because a stretched picture is bounded on each side separately.
TPictureBound TRLCustomImage::ShownBound() const {
    if (!stretch_ && !scaled_) return TPictureBound{};
    return TPictureBound{std::max(1, PixelsShown(ClientWidth())), std::max(1, PixelsShown(ClientHeight())), stretch_};
}

// ---- Drawing ----------------------------------------------------------------------------

std::vector<TPoint> DrawKindPoints(TRLDrawKind kind) {
    // Each shape has its own units. Only the relations between its points matter, since PrintSelf
    // fits them into the box.
    switch (kind) {
        case dkRectangle: return {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        case dkLine: return {{0, 0}, {1, 0}};
        case dkTriangle: return {{0, 87}, {50, 0}, {100, 87}};
        case dkElipse: {
            std::vector<TPoint> points;
            const double pi = 3.14159265358979323846;
            // Steps of 10 degrees on a circle of radius 1000 around (1000, 1000): i = 0 gives
            // (2000, 1000). The offset keeps the numbers from being negative, which matters once
            // they are text, where ParseDrawData skips a minus sign.
            for (int i = 0; i < 36; ++i)
                points.push_back(TPoint{static_cast<int>(std::trunc(std::cos(i * 2 * pi / 36) * 1000 + 1000)),
                                        static_cast<int>(std::trunc(std::sin(i * 2 * pi / 36) * 1000 + 1000))});
            return points;
        }
        case dkArrow: return {{0, 2}, {5, 2}, {5, 0}, {8, 3}, {5, 6}, {5, 4}, {0, 4}};
        case dkCustom: return {};
    }
    return {};
}

// Signs and decimal points only separate numbers: "-5" reads as 5, and "1.5" as 1 and 5.
std::vector<TPoint> ParseDrawData(const std::string& text) {
    auto skippable = [](char c) {
        return c == '\t' || c == '\n' || c == '\r' || c == 26 || c == ' ' || c == ',' || c == '-' || c == '.';
    };
    std::vector<int> numbers;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && skippable(text[i])) ++i;
        if (i >= text.size() || text[i] < '0' || text[i] > '9') break;
        long long value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Capped at every digit, so a long run of digits overflows neither the sum nor the int
            // it becomes.
            value = std::min<long long>(value * 10 + (text[i] - '0'), 1 << 30);
            ++i;
        }
        numbers.push_back(static_cast<int>(value));
    }
    std::vector<TPoint> points;
    // A number left without a partner is dropped: "0 0 5" gives the single point (0, 0).
    for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) points.push_back(TPoint{numbers[k], numbers[k + 1]});
    return points;
}

TRLCustomDraw::TRLCustomDraw(TComponent* owner) : TRLCustomControl(owner) {
    StoreBounds(0, 0, 48, 48);
    // The kind must differ from dkRectangle here, or SetDrawKind would return at once and leave
    // the drawing data empty.
    drawKind_ = dkCustom;
    SetDrawKind(dkRectangle);
}

void TRLCustomDraw::SetDrawKind(TRLDrawKind value) {
    if (value == drawKind_) return;
    drawKind_ = value;
    // Switching to dkCustom keeps the data, so the points of the previous shape become the start
    // of the custom one.
    if (value != dkCustom) {
        drawData_.Clear();
        for (const TPoint& p : DrawKindPoints(value)) drawData_.Add(std::to_string(p.X) + " " + std::to_string(p.Y));
    }
}

void TRLCustomDraw::SetDrawData(const std::string& text) {
    if (text == drawData_.Text()) return;
    drawData_.SetText(text);
    drawKind_ = dkCustom;
}

void TRLCustomDraw::SetDrawWidth(int value) {
    if (value == drawWidth_) return;
    drawWidth_ = value;
    AdjustBounds();
}

void TRLCustomDraw::SetDrawHeight(int value) {
    if (value == drawHeight_) return;
    drawHeight_ = value;
    AdjustBounds();
}

void TRLCustomDraw::SetOptions(TRLDrawOptions value) {
    if (value == options_) return;
    options_ = value;
    AdjustBounds();
}

void TRLCustomDraw::SetKind(const std::string& kind) {
    struct Row {
        const char* name;
        TRLDrawKind drawKind;
        TRLDrawOptions options;
        const char* data;
        double angle;
    };
    static const Row rows[] = {
        {"dkRectangle", dkRectangle, {doKeepSize}, nullptr, 0},
        {"dkLine", dkCustom, {doKeepSize}, "0 0 1 1", 0},
        {"dkTriangle", dkTriangle, {doKeepSize}, nullptr, 0},
        {"dkElipse", dkElipse, {doKeepSize}, nullptr, 0},
        {"dkArrow", dkArrow, {doKeepSize}, nullptr, 0},
        {"dkCircle", dkElipse, {doKeepAspectRatio}, nullptr, 0},
        {"dkHorzLine", dkLine, {doKeepSize}, nullptr, 0},
        {"dkVertLine", dkLine, {doKeepSize, doKeepVisible}, nullptr, 90},
        {"dkReverseLine", dkCustom, {doKeepSize}, "1 0 0 1", 0},
    };
    // The first row whose name matches is applied; an unknown name changes nothing.
    for (const Row& row : rows) {
        if (!SameText(kind, row.name)) continue;
        if (row.data) {
            SetDrawData(row.data);
            // SetDrawData returns early when the text is the same and then leaves the kind alone,
            // so it is set here too.
            drawKind_ = dkCustom;
        } else {
            SetDrawKind(row.drawKind);
        }
        SetOptions(row.options);
        // Added to the angle already set: with Angle at 30, dkVertLine ends at 120.
        Angle += row.angle;
        return;
    }
}

std::vector<TPoint> TRLCustomDraw::ShapePoints() const {
    return drawKind_ == dkCustom ? ParseDrawData(drawData_.Text()) : DrawKindPoints(drawKind_);
}

void TRLCustomDraw::PrintSelf() {
    TRLCustomControl::PrintSelf();
    TRect r = GetClientArea();
    TRLGraphicSurface& surface = BeginDrawing();
    surface.Brush = Brush;
    surface.Pen = Pen;
    r.Right -= 1;
    r.Bottom -= 1;
    // The outline is centred on its points, so the box shrinks by the pen width less one: a pen of
    // 4 takes 2 at the left and 1 at the right, a pen of 5 takes 2 at both.
    if (Pen.Width > 1) {
        r.Left += Div(Pen.Width, 2);
        r.Top += Div(Pen.Width, 2);
        r.Right -= Div(Pen.Width - 1, 2);
        r.Bottom -= Div(Pen.Width - 1, 2);
    }
    std::vector<TPoint> points = ShapePoints();
    if (points.empty()) return;
    TRect box = r;
    // A width or height of 0 means the area's own side.
    if (drawWidth_ != 0) box.Right = box.Left + drawWidth_;
    if (drawHeight_ != 0) box.Bottom = box.Top + drawHeight_;
    // A square on the shorter side, so that a line turned by 90 degrees is no longer than the area
    // allows: 48 x 10 becomes 10 x 10.
    if (options_.Contains(doKeepVisible)) {
        const int side = std::min(box.Width(), box.Height());
        box.Right = box.Left + side;
        box.Bottom = box.Top + side;
    }
    auto fit = [&] {
        if (options_.Contains(doKeepAspectRatio)) ScalePoints(points, box);
        else StretchPoints(points, box);
    };
    // The shape is fitted before it turns, so the angle acts on its final proportions. Without
    // doKeepSize the turned points are fitted once more, as turning changes their extent.
    fit();
    RotatePoints(points, Angle);
    if (!options_.Contains(doKeepSize)) fit();
    // Centred in the whole area and not in the box, which DrawWidth, DrawHeight or doKeepVisible
    // may have changed.
    if (Center) CenterPoints(points, r);
    surface.Polygon(points);
}

}  // namespace vrel
