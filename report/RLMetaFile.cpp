/*
 * Holds the drawing records of a report page and the surface that collects, stores and replays
 * them. Drawing calls append records made from the surface's current Pen, Brush and Font; PaintTo
 * later replays them in recorded order, scaled and shifted, onto a canvas. WriteSurface and
 * SurfaceFromReader carry the records to and from bytes, so a record's save and load methods must
 * change together. Fonts, macros and replay clips are reached through the owning surface, which is
 * why a record passes to another page by Clone and not by sharing.
 */
#include "report/RLMetaFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "platform/Convert.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaVCL.h"
#include "report/RLStreamIO.h"
#include "report/RLTextPlacement.h"
#include "report/RLUtils.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {

// The group current for the whole program. NewGroupId advances it, and a record takes the value it
// finds when constructed, so records made between two calls share a group. It is atomic, so
// threads that ask for a group at once get different numbers.
std::atomic<std::int32_t> groupCounter{0};

// The length is given explicitly: 17 visible characters and the closing 0x1A byte make 18.
constexpr std::string_view kSurfaceSignature{"RLGraphicSurface3\x1A", 18};

// Colours and brushes go through the checked writer and reader as through
// the block ones.
template <typename Writer>
void WriteColor(Writer& w, const TRLMetaColor& c) {
    w.Byte(c.Red);
    w.Byte(c.Green);
    w.Byte(c.Blue);
}
template <typename Reader>
TRLMetaColor ReadColor(Reader& r) {
    TRLMetaColor c;
    c.Red = r.Byte();
    c.Green = r.Byte();
    c.Blue = r.Byte();
    return c;
}
// Writes 9 bytes: three of colour, mode, style and a four-byte width. ReadPen must take them in
// the same order, since nothing in the data names the fields.
void WritePen(TRLWriter& w, const TRLMetaPen& p) {
    WriteColor(w, p.Color);
    w.Byte(p.Mode);
    w.Byte(p.Style);
    w.Int32(p.Width);
}
void ReadPen(TRLReader& r, TRLMetaPen& p) {
    p.Color = ReadColor(r);
    p.Mode = r.Byte();
    p.Style = r.Byte();
    p.Width = r.Int32();
}
template <typename Writer>
void WriteBrush(Writer& w, const TRLMetaBrush& b) {
    WriteColor(w, b.Color);
    w.Byte(b.Style);
}
template <typename Reader>
void ReadBrush(Reader& r, TRLMetaBrush& b) {
    b.Color = ReadColor(r);
    b.Style = r.Byte();
}
void WritePoints(TRLWriter& w, const TRLMetaPointArray& points) {
    w.Int32(static_cast<std::int32_t>(points.size()));
    for (const TRLMetaPoint& p : points) {
        w.Int32(p.X);
        w.Int32(p.Y);
    }
}
void ReadPoints(TRLReader& r, TRLMetaPointArray& points) {
    // The argument is the size of one point, two four-byte numbers, and ties the count to the
    // bytes it stands for before memory is set aside.
    const std::size_t n = r.Count(8);
    points.resize(n);
    for (TRLMetaPoint& p : points) {
        p.X = r.Int32();
        p.Y = r.Int32();
    }
}

// Half-to-even scaling of one coordinate.
std::int32_t ScaleCoord(std::int32_t v, double factor) { return RLRound(v * factor); }

void InflateRect(TRLMetaRect& r, double xf, double yf) {
    r = TRLMetaRect{ScaleCoord(r.Left, xf), ScaleCoord(r.Top, yf), ScaleCoord(r.Right, xf), ScaleCoord(r.Bottom, yf)};
}

void OffsetPoints(TRLMetaPointArray& points, int dx, int dy) {
    for (TRLMetaPoint& p : points) p = TRLMetaPoint{p.X + dx, p.Y + dy};
}
void InflatePoints(TRLMetaPointArray& points, double xf, double yf) {
    for (TRLMetaPoint& p : points) p = TRLMetaPoint{ScaleCoord(p.X, xf), ScaleCoord(p.Y, yf)};
}

// Scales first and shifts after, so xd and yd are in target units. Rounding comes before the
// shift: 5 at factor 0.5 is 2.5, rounds to 2, and with xd = 10 lands on 12.
TPoint MapPoint(const TRLMetaPoint& p, double xf, double yf, int xd, int yd) {
    return TPoint{xd + RLRound(p.X * xf), yd + RLRound(p.Y * yf)};
}
std::vector<TPoint> MapPoints(const TRLMetaPointArray& points, double xf, double yf, int xd, int yd) {
    std::vector<TPoint> out;
    out.reserve(points.size());
    for (const TRLMetaPoint& p : points) out.push_back(MapPoint(p, xf, yf, xd, yd));
    return out;
}

// A pen has one width but a page may have two scale factors; the horizontal one is used, here as
// in the Inflate methods.
void SetCanvasPen(TCanvas& canvas, const TRLMetaPen& pen, double xf) {
    FromMetaPen(pen, canvas.Pen);
    ScalePenWidth(canvas.Pen, xf);
}

bool RectsIntersect(const TRLMetaRect& a, const TRect& b) {
    TRect r;
    return IntersectRect(r, FromMetaRect(a), b);
}

// Grows the extent by one on each side, so points on one horizontal or vertical line still give a
// rectangle with an area. CopyRect relies on this, as it skips records whose bounds do not meet
// the source.
TRLMetaRect PointsExtentGrown(const std::vector<TPoint>& points) {
    const TRect b = PointsBounds(points);
    return TRLMetaRect{b.Left - 1, b.Top - 1, b.Right + 1, b.Bottom + 1};
}

}  // namespace

std::int32_t NewGroupId() { return ++groupCounter; }

// ---- Attributes ---------------------------------------------------------------------

void TRLMetaPen::Inflate(double factor) {
    // Width 0 is left as it is, while another width never shrinks below 1: 3 * 0.1 rounds to 0 and
    // becomes 1.
    if (Width != 0) Width = std::max(1, RLRound(Width * factor));
}

// NameId means something only together with the font table of the surface that owns this font.
// Without a surface, or with an index outside the table, the name is empty.
std::string TRLMetaFont::Name() const {
    const TRLGraphicSurface* surface = user_ ? user_->Surface() : nullptr;
    if (!surface || NameId < 0 || NameId >= surface->Fonts.Count()) return {};
    return surface->Fonts[NameId];
}

// Adds the name to the surface's table if it is not there yet and keeps its index. A font without
// a surface is left unchanged.
void TRLMetaFont::SetName(const std::string& name) {
    TRLGraphicSurface* surface = user_ ? user_->Surface() : nullptr;
    if (!surface) return;
    int index = surface->Fonts.IndexOf(name);
    if (index < 0) index = surface->Fonts.Add(name);
    NameId = index;
}

void TRLMetaFont::Assign(const TRLMetaFont& other) {
    PixelsPerInch = other.PixelsPerInch;
    Charset = other.Charset;
    Color = other.Color;
    Height = other.Height;
    Pitch = other.Pitch;
    Size = other.Size;
    Style = other.Style;
    NameId = other.NameId;
    // The index copied above belongs to the other font's table. Looking the name up again gives
    // the index valid on this surface, which matters when a record is cloned to another page.
    // Without a surface here, the copied index stays.
    SetName(other.Name());
}

// ---- Records --------------------------------------------------------------------------

TRLGraphicObject::TRLGraphicObject(TRLGraphicSurface& surface)
    : GroupId(groupCounter.load()), surface_(&surface) {}

// The part common to the records: six four-byte numbers, hence a block of 24 bytes. Derived
// classes call this first and append their own fields; their loading follows the same order.
void TRLGraphicObject::SaveToStream(TRLWriter& w) const {
    TRLBlockWriter b = w.Block(24);
    b.Int32(BoundsRect.Left);
    b.Int32(BoundsRect.Top);
    b.Int32(BoundsRect.Right);
    b.Int32(BoundsRect.Bottom);
    b.Int32(GroupId);
    b.Int32(GeneratorId);
}

void TRLGraphicObject::LoadFromStream(TRLReader& r) {
    TRLBlockReader b = r.Block(24);
    BoundsRect.Left = b.Int32();
    BoundsRect.Top = b.Int32();
    BoundsRect.Right = b.Int32();
    BoundsRect.Bottom = b.Int32();
    GroupId = b.Int32();
    GeneratorId = b.Int32();
}

void TRLGraphicObject::Assign(const TRLGraphicObject& other) {
    BoundsRect = other.BoundsRect;
    GroupId = other.GroupId;
    GeneratorId = other.GeneratorId;
}

// Moves the bounds alone. Classes that keep further coordinates, such as end points, an origin or
// a point list, override this and move those too, or the drawing would part from its bounds.
void TRLGraphicObject::Offset(int dx, int dy) {
    BoundsRect = TRLMetaRect{BoundsRect.Left + dx, BoundsRect.Top + dy, BoundsRect.Right + dx, BoundsRect.Bottom + dy};
}

void TRLGraphicObject::Inflate(double xf, double yf) { InflateRect(BoundsRect, xf, yf); }

// Makes a record of the same kind on the given surface and copies the fields into it. The copy
// goes to the end of that surface's list and is returned so that the caller can move or scale it.
TRLGraphicObject& TRLGraphicObject::Clone(TRLGraphicSurface& surface) const {
    TRLGraphicObject& copy = surface.AddObjectOfKind(Kind());
    copy.Assign(*this);
    return copy;
}

TRect TRLGraphicObject::TransformRect(const TRLMetaRect& s, double xf, double yf, int xd, int yd,
                                      bool higherRightBottom) const {
    // The edges are rounded separately rather than the width, so rectangles that touch on the page
    // still touch after scaling.
    TRect r{xd + RLRound(s.Left * xf), yd + RLRound(s.Top * yf), xd + RLRound(s.Right * xf), yd + RLRound(s.Bottom * yf)};
    // Keeps small shapes visible: Left 8 and Right 9 at factor 0.25 both round to 2, and Right is
    // then raised to 3.
    if (higherRightBottom) {
        r.Right = std::max(r.Right, r.Left + 1);
        r.Bottom = std::max(r.Bottom, r.Top + 1);
    }
    return r;
}

// Pixel.
void TRLPixelObject::SaveToStream(TRLWriter& w) const {
    TRLGraphicObject::SaveToStream(w);
    WriteColor(w, Color);
}
void TRLPixelObject::LoadFromStream(TRLReader& r) {
    TRLGraphicObject::LoadFromStream(r);
    Color = ReadColor(r);
}
void TRLPixelObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    // A pixel is painted as a filled rectangle, so it grows with the scale, and the last argument
    // keeps it at least one unit wide and high when scaled down.
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = FromMetaColor(Color);
    canvas.FillRect(TransformBounds(xf, yf, xd, yd, true));
}
void TRLPixelObject::Assign(const TRLGraphicObject& other) {
    TRLGraphicObject::Assign(other);
    // From a record of another kind just the common part is taken over; the cast yields null and
    // the colour stays. The other Assign methods work the same way.
    if (auto* o = dynamic_cast<const TRLPixelObject*>(&other)) Color = o->Color;
}

// Line.
void TRLLineObject::SaveToStream(TRLWriter& w) const {
    TRLGraphicObject::SaveToStream(w);
    w.Int32(FromPoint.X);
    w.Int32(FromPoint.Y);
    w.Int32(ToPoint.X);
    w.Int32(ToPoint.Y);
    WritePen(w, Pen);
    WriteBrush(w, Brush);
}
void TRLLineObject::LoadFromStream(TRLReader& r) {
    TRLGraphicObject::LoadFromStream(r);
    FromPoint.X = r.Int32();
    FromPoint.Y = r.Int32();
    ToPoint.X = r.Int32();
    ToPoint.Y = r.Int32();
    ReadPen(r, Pen);
    ReadBrush(r, Brush);
}
// Draws from the end points and not from the bounds, which have lost the direction of the line.
void TRLLineObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    SetCanvasPen(canvas, Pen, xf);
    FromMetaBrush(Brush, canvas.Brush);
    const TPoint from = MapPoint(FromPoint, xf, yf, xd, yd), to = MapPoint(ToPoint, xf, yf, xd, yd);
    canvas.MoveTo(from.X, from.Y);
    LineToStyled(canvas, to.X, to.Y);
}
void TRLLineObject::Assign(const TRLGraphicObject& other) {
    TRLGraphicObject::Assign(other);
    if (auto* o = dynamic_cast<const TRLLineObject*>(&other)) {
        FromPoint = o->FromPoint;
        ToPoint = o->ToPoint;
        Pen.Assign(o->Pen);
        Brush.Assign(o->Brush);
    }
}
// The end points must move along with the bounds: the points are what is painted, the bounds are
// what CopyRect and the other callers test.
void TRLLineObject::Offset(int dx, int dy) {
    TRLGraphicObject::Offset(dx, dy);
    FromPoint = TRLMetaPoint{FromPoint.X + dx, FromPoint.Y + dy};
    ToPoint = TRLMetaPoint{ToPoint.X + dx, ToPoint.Y + dy};
}
void TRLLineObject::Inflate(double xf, double yf) {
    TRLGraphicObject::Inflate(xf, yf);
    FromPoint = TRLMetaPoint{ScaleCoord(FromPoint.X, xf), ScaleCoord(FromPoint.Y, yf)};
    ToPoint = TRLMetaPoint{ScaleCoord(ToPoint.X, xf), ScaleCoord(ToPoint.Y, yf)};
    Pen.Inflate(xf);
}

// Rectangle, ellipse, arc.
void TRLPenBrushObject::SaveToStream(TRLWriter& w) const {
    TRLGraphicObject::SaveToStream(w);
    WritePen(w, Pen);
    WriteBrush(w, Brush);
}
void TRLPenBrushObject::LoadFromStream(TRLReader& r) {
    TRLGraphicObject::LoadFromStream(r);
    ReadPen(r, Pen);
    ReadBrush(r, Brush);
}
void TRLPenBrushObject::Assign(const TRLGraphicObject& other) {
    TRLGraphicObject::Assign(other);
    if (auto* o = dynamic_cast<const TRLPenBrushObject*>(&other)) {
        Pen.Assign(o->Pen);
        Brush.Assign(o->Brush);
    }
}
// Covers the rectangle and the ellipse, whose shape is given by the bounds; the arc adds its
// ArcRect on top.
void TRLPenBrushObject::Inflate(double xf, double yf) {
    TRLGraphicObject::Inflate(xf, yf);
    Pen.Inflate(xf);
}
void TRLRectangleObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    SetCanvasPen(canvas, Pen, xf);
    FromMetaBrush(Brush, canvas.Brush);
    canvas.Rectangle(TransformBounds(xf, yf, xd, yd, true));
}
void TRLEllipseObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    SetCanvasPen(canvas, Pen, xf);
    FromMetaBrush(Brush, canvas.Brush);
    canvas.Ellipse(TransformBounds(xf, yf, xd, yd, false));
}
void TRLArcObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    SetCanvasPen(canvas, Pen, xf);
    const TRect e = TransformBounds(xf, yf, xd, yd, true);
    // ArcRect holds two points, the start in Left and Top and the end in Right and Bottom. The
    // rule that widens small rectangles is therefore off, since it would move the end point
    // whenever the end lies left of or above the start.
    const TRect a = TransformRect(ArcRect, xf, yf, xd, yd, false);
    canvas.Arc(e.Left, e.Top, e.Right, e.Bottom, a.Left, a.Top, a.Right, a.Bottom);
}
void TRLArcObject::Assign(const TRLGraphicObject& other) {
    TRLPenBrushObject::Assign(other);
    if (auto* o = dynamic_cast<const TRLArcObject*>(&other)) ArcRect = o->ArcRect;
}
// Shifts both the ellipse and the two points that bound the arc; moving one without the other
// would turn the arc's ends.
void TRLArcObject::Offset(int dx, int dy) {
    TRLGraphicObject::Offset(dx, dy);
    ArcRect = TRLMetaRect{ArcRect.Left + dx, ArcRect.Top + dy, ArcRect.Right + dx, ArcRect.Bottom + dy};
}
void TRLArcObject::Inflate(double xf, double yf) {
    TRLPenBrushObject::Inflate(xf, yf);
    InflateRect(ArcRect, xf, yf);
}

// Text.
std::string TRLTextObject::DisplayText() const {
    const TRLGraphicSurface* surface = Surface();
    const TRLGraphicStorage* storage = surface ? surface->Storage() : nullptr;
    std::string out = Text;
    std::size_t i = 0;
    while ((i = out.find('{', i)) != std::string::npos) {
        const std::size_t close = out.find('}', i + 1);
        // An opening brace without a closing one ends the search, and the rest of the text stays
        // as written.
        if (close == std::string::npos) break;
        const std::string name = out.substr(i + 1, close - i - 1);
        int index = surface ? surface->Macros.IndexOfName(name) : -1;
        std::string value;
        bool found = false;
        if (index >= 0) {
            value = surface->Macros.ValueFromIndex(index);
            found = true;
        } else if (storage && (index = storage->Macros.IndexOfName(name)) >= 0) {
            value = storage->Macros.ValueFromIndex(index);
            found = true;
        }
        if (found) {
            out.replace(i, close - i + 1, value);
            // Continues after the inserted value, so braces inside a value are not expanded again
            // and a macro that contains its own name cannot loop. In "{n} of 9" with n = 12 the
            // text becomes "12 of 9" and the search goes on at position 2.
            i += value.size();
        } else {
            // An unknown name stays in the text, braces included, and the search goes on from its
            // closing brace. In "{a{b}" the name looked up is "a{b", so the inner {b} is not tried
            // by itself.
            i = close;
        }
    }
    return out;
}
// A text record's fields before its text (alignment, layout, origin, flags)
// and after it (brush, font).
constexpr std::size_t kTextHeadSize = 12;
// The 26 bytes are brush 4, pixels per inch 4, charset 1, colour 3, height 4, name index 4, pitch
// 1, size 4 and style 1. A field added after the text must be added to this sum.
constexpr std::size_t kTextTailSize = 26;
// A text's scale is stored in ten-thousandths; a page asking for more than
// a hundredfold is damaged.
constexpr double kTextScaleUnit = 10000.0;
// In stored units the largest accepted value is 100 * 10000 = 1000000.
constexpr std::int32_t kMaxTextScale = 100;

// The block size has to match the bytes written below exactly: a text of 5 characters takes 12 + 4
// + 5 + 26 = 47 bytes, or 51 with a scale. The text itself is stored with its macros unexpanded.
void TRLTextObject::SaveToStream(TRLWriter& w) const {
    TRLGraphicObject::SaveToStream(w);
    const bool scaled = (TextFlags & kMetaTextScaled) != 0;
    TRLBlockWriter b = w.Block(kTextHeadSize + 4 + Text.size() + kTextTailSize + (scaled ? 4 : 0));
    b.Byte(Alignment);
    b.Byte(Layout);
    b.Int32(Origin.X);
    b.Int32(Origin.Y);
    b.Int16(TextFlags);
    b.Int32(static_cast<std::int32_t>(Text.size()));
    b.Bytes(Text);
    WriteBrush(b, Brush);
    b.Int32(Font.PixelsPerInch);
    b.Byte(Font.Charset);
    WriteColor(b, Font.Color);
    b.Int32(Font.Height);
    b.Int32(Font.NameId);
    b.Byte(Font.Pitch);
    b.Int32(Font.Size);
    b.Byte(Font.Style);
    // The scale is written only when the flag says so, and the loader uses the same flag to know
    // whether four more bytes follow. A scale of 1.5 is stored as 15000.
    if (scaled) b.Int32(static_cast<std::int32_t>(std::lround(Scale * kTextScaleUnit)));
}
void TRLTextObject::LoadFromStream(TRLReader& r) {
    TRLGraphicObject::LoadFromStream(r);
    // Read in three steps, since the text in the middle has a variable length: a fixed head, the
    // counted text, a fixed tail. The flags from the head are needed after the tail to decide
    // about the scale.
    TRLBlockReader head = r.Block(kTextHeadSize);
    Alignment = head.Byte();
    Layout = head.Byte();
    Origin.X = head.Int32();
    Origin.Y = head.Int32();
    TextFlags = head.Int16();
    const std::string_view text = r.Bytes(r.Count(1));
    Text.assign(text.data(), text.size());
    TRLBlockReader b = r.Block(kTextTailSize);
    ReadBrush(b, Brush);
    Font.PixelsPerInch = b.Int32();
    Font.Charset = b.Byte();
    Font.Color = ReadColor(b);
    Font.Height = b.Int32();
    Font.NameId = b.Int32();
    Font.Pitch = b.Byte();
    Font.Size = b.Int32();
    Font.Style = b.Byte();
    // Set before the flag is looked at, so a record loaded without a scale does not keep an
    // earlier one.
    Scale = 1.0;
    if (TextFlags & kMetaTextScaled) {
        const std::int32_t scale = r.Int32();
        // Zero and negative values are refused along with those above the limit, so a loaded scale
        // is above 0 and at most 100.
        if (scale <= 0 || scale > kMaxTextScale * kTextScaleUnit) RaiseFileCorrupted();
        Scale = static_cast<double>(scale) / kTextScaleUnit;
    }
}
// Brush and font are set on the canvas before the two ways part, because PaintAsRun reads the
// canvas brush for the background.
void TRLTextObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    FromMetaBrush(Brush, canvas.Brush);
    FromMetaFont(Font, canvas.Font, yf);
    if (canvas.DrawsTextRuns()) {
        PaintAsRun(canvas, xf, yf, xd, yd);
        return;
    }
    const TPoint origin = MapPoint(Origin, xf, yf, xd, yd);
    DrawMetaText(canvas, TransformBounds(xf, yf, xd, yd, false), origin.X, origin.Y, DisplayText(), Alignment, Layout,
                 TextFlags, (TextFlags & kMetaTextScaled) ? Scale : 1.0);
}
// Paints the text as one positioned run: PlaceText works out position, baseline, spacing and clip
// in page units, and these are then mapped to the canvas. The font is loaded with factor 1.0 so
// that the measuring does not depend on the zoom.
void TRLTextObject::PaintAsRun(TCanvas& canvas, double xf, double yf, int xd, int yd) const {
    // placed and sized as the PDF writer does: measured with the record's
    // own font at the page's resolution, drawn at its size in points
    TFont pageFont;
    FromMetaFont(Font, pageFont, 1.0);
    const TRLTextPlacement place = PlaceText(*this, FontMetricsOf(pageFont));
    // A negative size is turned positive and reduced by 2: -12 gives 10. Zero and positive sizes
    // are used as they are.
    const double points = Font.Size < 0 ? -static_cast<double>(Font.Size) - 2 : Font.Size;
    // The mappers round to whole canvas units for rectangles. The position passed to DrawTextRun
    // is left unrounded, so small zooms do not make the text jump.
    auto mapX = [&](std::int64_t x) { return xd + RLRound(static_cast<double>(x) * xf); };
    auto mapY = [&](std::int64_t y) { return yd + RLRound(static_cast<double>(y) * yf); };
    const TRect clip{mapX(place.ClipLeft), mapY(place.ClipTop), mapX(place.ClipRight), mapY(place.ClipBottom)};
    // the background of the box, as a text drawn into it has it
    if (canvas.Brush.Style != bsClear) canvas.FillRect(TransformBounds(xf, yf, xd, yd, false));
    // Points are turned into pixels at ScreenPPI and then scaled by the vertical factor: 12 points
    // at 96 per inch and factor 2 give 12 * 96 / 72 * 2 = 32. The spacing runs along the line and
    // takes the horizontal factor. The clip is passed only when the placement asks for one.
    canvas.DrawTextRun(xd + static_cast<double>(place.X) * xf, yd + static_cast<double>(place.Baseline) * yf,
                       points * ScreenPPI / 72.0 * yf * place.Scale, place.Turned, DisplayText(),
                       place.Clipped ? &clip : nullptr, place.Spacing * xf);
}

void TRLTextObject::Assign(const TRLGraphicObject& other) {
    TRLGraphicObject::Assign(other);
    if (auto* o = dynamic_cast<const TRLTextObject*>(&other)) {
        Brush.Assign(o->Brush);
        // Goes through the font's own Assign and not a plain copy, as the name index has to be
        // found again in this surface's table.
        Font.Assign(o->Font);
        Text = o->Text;
        Origin = o->Origin;
        Alignment = o->Alignment;
        Layout = o->Layout;
        TextFlags = o->TextFlags;
        Scale = o->Scale;
    }
}
void TRLTextObject::Offset(int dx, int dy) {
    TRLGraphicObject::Offset(dx, dy);
    Origin = TRLMetaPoint{Origin.X + dx, Origin.Y + dy};
}
// The origin is scaled in both directions, while the font size follows the vertical factor, as it
// stands for a height.
void TRLTextObject::Inflate(double xf, double yf) {
    TRLGraphicObject::Inflate(xf, yf);
    Origin = TRLMetaPoint{ScaleCoord(Origin.X, xf), ScaleCoord(Origin.Y, yf)};
    Font.Size = RLRound(Font.Size * yf);
}

// Fill rect.
void TRLFillRectObject::SaveToStream(TRLWriter& w) const {
    TRLGraphicObject::SaveToStream(w);
    WriteBrush(w, Brush);
}
void TRLFillRectObject::LoadFromStream(TRLReader& r) {
    TRLGraphicObject::LoadFromStream(r);
    ReadBrush(r, Brush);
}
// Passes false for the minimum size: a fill that rounds to no width or height stays empty instead
// of adding a line.
void TRLFillRectObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    FromMetaBrush(Brush, canvas.Brush);
    canvas.FillRect(TransformBounds(xf, yf, xd, yd, false));
}
void TRLFillRectObject::Assign(const TRLGraphicObject& other) {
    TRLGraphicObject::Assign(other);
    if (auto* o = dynamic_cast<const TRLFillRectObject*>(&other)) Brush.Assign(o->Brush);
}

// Polygon.
void TRLPolygonObject::SaveToStream(TRLWriter& w) const {
    TRLGraphicObject::SaveToStream(w);
    WritePen(w, Pen);
    WriteBrush(w, Brush);
    WritePoints(w, Points);
}
void TRLPolygonObject::LoadFromStream(TRLReader& r) {
    TRLGraphicObject::LoadFromStream(r);
    ReadPen(r, Pen);
    ReadBrush(r, Brush);
    ReadPoints(r, Points);
}
void TRLPolygonObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    SetCanvasPen(canvas, Pen, xf);
    FromMetaBrush(Brush, canvas.Brush);
    // Paints from the point list; the bounds, which are one unit larger on each side, are not used
    // for drawing.
    canvas.Polygon(MapPoints(Points, xf, yf, xd, yd));
}
void TRLPolygonObject::Assign(const TRLGraphicObject& other) {
    TRLGraphicObject::Assign(other);
    if (auto* o = dynamic_cast<const TRLPolygonObject*>(&other)) {
        Pen.Assign(o->Pen);
        Brush.Assign(o->Brush);
        Points = o->Points;
    }
}
void TRLPolygonObject::Offset(int dx, int dy) {
    TRLGraphicObject::Offset(dx, dy);
    OffsetPoints(Points, dx, dy);
}
// Points, bounds and pen are scaled separately and rounded by themselves, so after scaling the
// bounds are near the points' extent and not worked out from it.
void TRLPolygonObject::Inflate(double xf, double yf) {
    TRLGraphicObject::Inflate(xf, yf);
    InflatePoints(Points, xf, yf);
    Pen.Inflate(xf);
}

// Polyline.
void TRLPolylineObject::SaveToStream(TRLWriter& w) const {
    TRLGraphicObject::SaveToStream(w);
    WritePen(w, Pen);
    WritePoints(w, Points);
}
void TRLPolylineObject::LoadFromStream(TRLReader& r) {
    TRLGraphicObject::LoadFromStream(r);
    ReadPen(r, Pen);
    ReadPoints(r, Points);
}
void TRLPolylineObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    SetCanvasPen(canvas, Pen, xf);
    // A polyline has no brush of its own, so the canvas brush is cleared; otherwise the brush of
    // the record painted before would still be set.
    canvas.Brush.Style = bsClear;
    canvas.Polyline(MapPoints(Points, xf, yf, xd, yd));
}
void TRLPolylineObject::Assign(const TRLGraphicObject& other) {
    TRLGraphicObject::Assign(other);
    if (auto* o = dynamic_cast<const TRLPolylineObject*>(&other)) {
        Pen.Assign(o->Pen);
        Points = o->Points;
    }
}
void TRLPolylineObject::Offset(int dx, int dy) {
    TRLGraphicObject::Offset(dx, dy);
    OffsetPoints(Points, dx, dy);
}
void TRLPolylineObject::Inflate(double xf, double yf) {
    TRLGraphicObject::Inflate(xf, yf);
    InflatePoints(Points, xf, yf);
    Pen.Inflate(xf);
}

// Image.
const std::string& TRLImageObject::Data() const {
    // An image without a picture returns a reference to this static empty string, so callers get a
    // valid reference either way.
    static const std::string none;
    return picture_ ? picture_->Data() : none;
}
void TRLImageObject::SetData(std::string data) { picture_ = MakeMetaPicture(std::move(data)); }
void TRLImageObject::SaveToStream(TRLWriter& w) const {
    TRLGraphicObject::SaveToStream(w);
    w.String(Data());
    w.Byte(Parity ? 1 : 0);
}
void TRLImageObject::LoadFromStream(TRLReader& r) {
    TRLGraphicObject::LoadFromStream(r);
    SetData(r.String());
    Parity = r.Byte() != 0;
}
// The second form of saving: instead of the picture's data it writes the index under which the
// table shares that picture, so one used many times is stored once. Data saved in this form must
// be loaded with the overload that takes a table, as the records do not tell the two forms apart.
void TRLImageObject::SaveToStream(TRLWriter& w, TRLPictureTable& pictures) const {
    TRLGraphicObject::SaveToStream(w);
    w.Int32(pictures.Share(picture_).first);
    w.Byte(Parity ? 1 : 0);
}
void TRLImageObject::LoadFromStream(TRLReader& r, const TRLPictureTable& pictures) {
    TRLGraphicObject::LoadFromStream(r);
    picture_ = pictures.At(r.Int32());
    Parity = r.Byte() != 0;
}
void TRLImageObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    // A record without a picture paints nothing.
    if (picture_) DrawMetaGraphic(canvas, TransformBounds(xf, yf, xd, yd, false), picture_->Graphic(), Parity);
}
void TRLImageObject::Assign(const TRLGraphicObject& other) {
    TRLGraphicObject::Assign(other);
    if (auto* o = dynamic_cast<const TRLImageObject*>(&other)) {
        // The reference is shared, not the picture data duplicated, so cloning a page with large
        // images costs little.
        picture_ = o->picture_;
        Parity = o->Parity;
    }
}

// Clip records.
void TRLSetClipRectObject::PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) {
    // Uses the surface without a null check: a clip record can be painted only as part of a
    // surface, whose clip stack it changes.
    TRLGraphicSurface& surface = *Surface();
    surface.PushReplayClip(TransformBounds(xf, yf, xd, yd, false));
    // The clip set is the record's own rectangle, scaled to the canvas; it takes the place of the
    // outer one and is not cut down to it first.
    SetCanvasClip(canvas, surface.ClipRect());
}
void TRLResetClipRectObject::PaintTo(TCanvas& canvas, double, double, int, int) {
    SetCanvasClip(canvas, Surface()->PopReplayClip());
}

// ---- Surface --------------------------------------------------------------------------------

TRLGraphicSurface::TRLGraphicSurface() {
    Brush.Color = clWhite;
    Pen.Color = clBlack;
    Font.Color = clBlack;
}

TRLGraphicSurface::~TRLGraphicSurface() {
    if (!storage_) return;
    // Leaving the storage may throw, and an exception that escapes a destructor ends the program,
    // so it is stopped here.
    try {
        storage_->ForgetPage(this);
    } catch (...) {
        // the page could not be written back to its storage: it goes with the surface
    }
}

TRLGraphicObject& TRLGraphicSurface::Objects(int index) const {
    if (index < 0 || index >= ObjectCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return *objects_[static_cast<std::size_t>(index)];
}

// The one place that maps a stored kind to a class, used by both loading and Clone. A new kind
// needs a case here, and the range check in SurfaceFromReader must cover it.
TRLGraphicObject& TRLGraphicSurface::AddObjectOfKind(TRLGraphicKind kind) {
    switch (kind) {
        case gkPixel: return AddObject<TRLPixelObject>();
        case gkLine: return AddObject<TRLLineObject>();
        case gkRectangle: return AddObject<TRLRectangleObject>();
        case gkText: return AddObject<TRLTextObject>();
        case gkFillRect: return AddObject<TRLFillRectObject>();
        case gkEllipse: return AddObject<TRLEllipseObject>();
        case gkPolygon: return AddObject<TRLPolygonObject>();
        case gkPolyline: return AddObject<TRLPolylineObject>();
        case gkImage: return AddObject<TRLImageObject>();
        case gkSetClipRect: return AddObject<TRLSetClipRectObject>();
        case gkResetClipRect: return AddObject<TRLResetClipRectObject>();
        case gkArc: return AddObject<TRLArcObject>();
    }
    throw ERLGraphicError("Unknown graphic record kind " + std::to_string(kind));
}

void TRLGraphicSurface::DeleteObject(const TRLGraphicObject& object) {
    // Compares addresses and not contents, so it removes this very record even if an equal one
    // exists. A record of another surface is simply not found.
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [&](const auto& o) { return o.get() == &object; }),
                   objects_.end());
}

void TRLGraphicSurface::SetStorage(TRLGraphicStorage* storage) {
    if (storage_ == storage) return;
    // The old storage lets go of the page before the new one is set. If that throws, the surface
    // still belongs to the old storage.
    if (storage_) storage_->ForgetPage(this);
    storage_ = storage;
}

// Orientation and paper size are kept as macros, so they are saved with the page without fields of
// their own. An orientation that is absent or not a number reads as 1.
int TRLGraphicSurface::Orientation() const { return StrToIntDef(Macros.Values("Orientation"), 1); }
void TRLGraphicSurface::SetOrientation(int value) { Macros.SetValues("Orientation", std::to_string(value)); }

double TRLGraphicSurface::PaperWidth() const { return MacroMillimetres(Macros, "PaperWidth"); }
void TRLGraphicSurface::SetPaperWidth(double v) { Macros.SetValues("PaperWidth", MillimetresText(v)); }
double TRLGraphicSurface::PaperHeight() const { return MacroMillimetres(Macros, "PaperHeight"); }
void TRLGraphicSurface::SetPaperHeight(double v) { Macros.SetValues("PaperHeight", MillimetresText(v)); }

// Sets the starting state for drawing once; further calls return at once. Width, Height and
// Margins have to be set before the first drawing call, as the clip rectangle and pen position are
// taken from them here.
void TRLGraphicSurface::Open() {
    if (opened_) return;
    opened_ = true;
    PenPos = TPoint{Margins.Left, Margins.Top};
    GeneratorId = 0;
    clipRect_ = TRect{0, 0, Width, Height};
    clipStack_.clear();
}

void TRLGraphicSurface::Clear() {
    // The records are dropped before records_ is released, so nothing in the list still refers to
    // what is given up. Width, Height and the opened state are left alone.
    objects_.clear();
    records_.release();
    Fonts.Clear();
    Macros.Clear();
    PenPos = TPoint{};
    Modified = true;
    GeneratorId = 0;
}

std::string SurfaceToBytes(const TRLGraphicSurface& surface) {
    std::string out;
    TRLWriter w(out);
    WriteSurface(w, surface);
    w.Finish();
    return out;
}

// Writes signature, size, macros, fonts and then the records. Passing a picture table makes images
// go out as indexes into it, and the reader then needs that table too.
void WriteSurface(TRLWriter& w, const TRLGraphicSurface& surface, TRLPictureTable* pictures) {
    w.Bytes(kSurfaceSignature);
    w.Int32(surface.Width);
    w.Int32(surface.Height);
    w.Int32(surface.Macros.Count());
    for (int i = 0; i < surface.Macros.Count(); ++i) w.String(surface.Macros[i]);
    w.Int32(surface.Fonts.Count());
    for (int i = 0; i < surface.Fonts.Count(); ++i) w.String(surface.Fonts[i]);
    w.Int32(surface.ObjectCount());
    for (int i = 0; i < surface.ObjectCount(); ++i) {
        const TRLGraphicObject& object = surface.Objects(i);
        w.Byte(object.Kind());
        const std::size_t lengthAt = w.Size();
        // The length is not known until the record is written, so a zero holds its place and is
        // patched afterwards. With the length at 100 and a record of 24 bytes the size ends at
        // 128, and 128 - 100 - 4 = 24: the length field does not count itself.
        w.Int32(0);
        if (pictures && object.Kind() == gkImage) static_cast<const TRLImageObject&>(object).SaveToStream(w, *pictures);
        else object.SaveToStream(w);
        w.PatchInt32(lengthAt, static_cast<std::int32_t>(w.Size() - lengthAt - 4));
    }
}

void SurfaceFromReader(TRLGraphicSurface& surface, TRLReader& r, const TRLPictureTable* pictures) {
    // Clearing comes before the signature check, so the old contents are gone even when the data
    // turns out to be damaged.
    surface.Clear();
    if (r.Signature() != kSurfaceSignature) RaiseFileCorrupted();
    surface.Width = r.Int32();
    surface.Height = r.Int32();
    for (std::size_t n = r.Count(4); n > 0; --n) surface.Macros.Add(r.String());
    for (std::size_t n = r.Count(4); n > 0; --n) surface.Fonts.Add(r.String());
    // A record takes at least 5 bytes, one for its kind and four for its length.
    for (std::size_t n = r.Count(5); n > 0; --n) {
        const std::uint8_t kind = r.Byte();
        const std::size_t length = r.Count(1);
        if (kind < gkPixel || kind > gkArc) {
            // Kinds outside the known range are stepped over by their length, so a page holding
            // such records still loads with the rest.
            r.Bytes(length);
            continue;
        }
        TRLGraphicObject& object = surface.AddObjectOfKind(static_cast<TRLGraphicKind>(kind));
        if (pictures && kind == gkImage) static_cast<TRLImageObject&>(object).LoadFromStream(r, *pictures);
        else object.LoadFromStream(r);
    }
}

void TRLGraphicSurface::SaveToStream(TStream& stream) const { stream.WriteString(SurfaceToBytes(*this)); }

void TRLGraphicSurface::LoadFromStream(TStream& stream) {
    // Takes the rest of the stream at once, which may include data behind the page. What the
    // reader did not use is given back by seeking: with 500 bytes read and 200 remaining, the
    // stream ends 300 bytes after its start. The same is done before an exception is passed on.
    const std::string bytes = stream.ReadString(stream.Size() - stream.Position());
    TRLReader reader(bytes);
    try {
        SurfaceFromReader(*this, reader);
    } catch (...) {
        stream.Seek(-static_cast<std::int64_t>(reader.Remaining()), soCurrent);
        throw;
    }
    stream.Seek(-static_cast<std::int64_t>(reader.Remaining()), soCurrent);
}

void TRLGraphicSurface::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TRLGraphicSurface::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

// Looks for a row where the page can be cut without going through a line of text. It starts at
// nearRow and moves up to the top of a text it would cut; texts without flag 4 are ignored, and a
// row on the very edge of a text counts as free.
bool TRLGraphicSurface::FindFreeRow(int nearRow, int& row) const {
    row = nearRow;
    bool moved = false;
    // A move may land inside a text tested earlier, so the search repeats until nothing moves.
    // With texts at 95 to 101 and 100 to 110, row 105 goes to 100 and in the next pass to 95. The
    // row only gets smaller, so the loop ends; reaching 0 or less means no free row.
    do {
        moved = false;
        for (const auto& object : objects_) {
            const auto* text = dynamic_cast<const TRLTextObject*>(object.get());
            if (!text || (text->TextFlags & 4) == 0) continue;
            if (text->BoundsRect.Top < row && row < text->BoundsRect.Bottom) {
                row = text->BoundsRect.Top;
                moved = true;
            }
        }
    } while (moved && row > 0);
    return row > 0;
}

int TRLGraphicSurface::TextWidth(const std::string& ansi) const { return MeasureTextWidth(Font, ansi); }
// The text does not matter: the height is that of the current font, so an empty line is as high as
// a full one.
int TRLGraphicSurface::TextHeight(const std::string&) const { return MeasureTextHeight(Font); }

void TRLGraphicSurface::Touch() {
    Open();
    Modified = true;
}

// The first step of the drawing calls below: opens the page if needed, marks it as modified and
// appends an empty record for the caller to fill.
template <typename T>
T& TRLGraphicSurface::NewRecord() {
    Touch();
    return AddObject<T>();
}

void TRLGraphicSurface::LineTo(int x, int y) {
    auto& line = NewRecord<TRLLineObject>();
    line.FromPoint = TRLMetaPoint{PenPos.X, PenPos.Y};
    line.ToPoint = TRLMetaPoint{x, y};
    // The bounds are in order and one unit larger on each side. A level line from (0,10) to
    // (50,10) gets -1, 9, 51, 11, which has an area and so can meet the source rectangle in
    // CopyRect.
    line.BoundsRect = TRLMetaRect{std::min(PenPos.X, x) - 1, std::min(PenPos.Y, y) - 1, std::max(PenPos.X, x) + 1,
                                  std::max(PenPos.Y, y) + 1};
    ToMetaPen(Pen, line.Pen);
    ToMetaBrush(Brush, line.Brush);
    // The pen moves to the end, so successive calls draw a connected path.
    PenPos = TPoint{x, y};
}

void TRLGraphicSurface::Rectangle(int left, int top, int right, int bottom) {
    auto& r = NewRecord<TRLRectangleObject>();
    r.BoundsRect = TRLMetaRect{left, top, right, bottom};
    ToMetaPen(Pen, r.Pen);
    ToMetaBrush(Brush, r.Brush);
}

void TRLGraphicSurface::Ellipse(int x1, int y1, int x2, int y2) {
    auto& e = NewRecord<TRLEllipseObject>();
    e.BoundsRect = TRLMetaRect{x1, y1, x2, y2};
    ToMetaPen(Pen, e.Pen);
    ToMetaBrush(Brush, e.Brush);
}

void TRLGraphicSurface::Arc(const TRect& ellipse, const TRect& arc) {
    auto& a = NewRecord<TRLArcObject>();
    a.BoundsRect = ToMetaRect(ellipse);
    a.ArcRect = ToMetaRect(arc);
    ToMetaPen(Pen, a.Pen);
    ToMetaBrush(Brush, a.Brush);
}

// The last four numbers are the start and end point, packed into a rectangle as
// TRLArcObject::PaintTo expects them.
void TRLGraphicSurface::Arc(int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey) {
    Arc(TRect{x1, y1, x2, y2}, TRect{sx, sy, ex, ey});
}

void TRLGraphicSurface::Polygon(const std::vector<TPoint>& points) {
    auto& p = NewRecord<TRLPolygonObject>();
    p.Points = ToMetaPointArray(points);
    p.BoundsRect = PointsExtentGrown(points);
    ToMetaPen(Pen, p.Pen);
    ToMetaBrush(Brush, p.Brush);
}

void TRLGraphicSurface::Polyline(const std::vector<TPoint>& points) {
    auto& p = NewRecord<TRLPolylineObject>();
    p.Points = ToMetaPointArray(points);
    p.BoundsRect = PointsExtentGrown(points);
    ToMetaPen(Pen, p.Pen);
}

void TRLGraphicSurface::FillRect(const TRect& rect) {
    auto& f = NewRecord<TRLFillRectObject>();
    f.BoundsRect = ToMetaRect(rect);
    ToMetaBrush(Brush, f.Brush);
}

void TRLGraphicSurface::TextOutEx(int left, int top, const std::string& ansi, std::uint16_t textFlags) {
    auto& t = NewRecord<TRLTextObject>();
    // The box is measured with the surface's font at the time of the call, so Font must be set
    // before the text is drawn. Macros are measured as written, not by their values.
    t.BoundsRect = TRLMetaRect{left, top, left + TextWidth(ansi), top + TextHeight(ansi)};
    t.Origin = TRLMetaPoint{left, top};
    t.Text = ansi;
    t.Alignment = 1;
    t.Layout = 1;
    t.TextFlags = textFlags;
    ToMetaBrush(Brush, t.Brush);
    ToMetaFont(Font, t.Font);
}

void TRLGraphicSurface::TextRectEx(const TRect& rect, int left, int top, const std::string& ansi,
                                   std::uint8_t alignment, std::uint8_t layout, std::uint16_t textFlags,
                                   double scale) {
    std::string text = ansi;
    // Alignment 4 fills the line by inserting blanks until one more would pass the right edge,
    // keeping half a blank free at the left. With blanks 4 wide, left 10 and the right edge at
    // 200, 200 - 12 = 188 is available; a text of 181 takes one blank to reach 185 and stops, as
    // 189 is too wide.
    if (alignment == 4) {
        const int half = Div(TextWidth(" "), 2);
        const int avail = rect.Right - (left + half);
        int pos = static_cast<int>(text.size());
        while (TextWidth(text + " ") <= avail)
            if (!InsertJustifySpace(text, pos)) break;
    }
    auto& t = NewRecord<TRLTextObject>();
    t.BoundsRect = ToMetaRect(rect);
    t.Origin = TRLMetaPoint{left, top};
    t.Text = std::move(text);
    t.Alignment = alignment;
    t.Layout = layout;
    t.TextFlags = textFlags;
    // The flag and the value are set together, because saving and painting use Scale only when the
    // flag is set.
    if (scale != 1.0) {
        t.TextFlags |= kMetaTextScaled;
        t.Scale = scale;
    }
    ToMetaBrush(Brush, t.Brush);
    ToMetaFont(Font, t.Font);
}

void TRLGraphicSurface::Write(const std::string& ansi) {
    TextOut(PenPos.X, PenPos.Y, ansi);
    // The text is measured after it has been recorded from the old position; the next Write then
    // goes on where this one ended.
    PenPos.X += TextWidth(ansi);
}

void TRLGraphicSurface::Writeln(const std::string& ansi) {
    TextOut(PenPos.X, PenPos.Y, ansi);
    // Returns to the left margin and not to the column where the line began.
    PenPos.X = Margins.Left;
    PenPos.Y += TextHeight(ansi);
}

void TRLGraphicSurface::Draw(int x, int y, const TGraphic* graphic, bool parity) {
    // Without a graphic the rectangle is empty, and an image record is added all the same.
    const int w = graphic ? graphic->Width() : 0, h = graphic ? graphic->Height() : 0;
    StretchDraw(TRect{x, y, x + w, y + h}, graphic, parity);
}

void TRLGraphicSurface::StretchDraw(const TRect& rect, const TGraphic* graphic, bool parity) {
    StretchDrawMeta(rect, MakeMetaPicture(graphic), parity);
}

void TRLGraphicSurface::StretchDrawMeta(const TRect& rect, TRLMetaPictureRef picture, bool parity) {
    auto& image = NewRecord<TRLImageObject>();
    image.BoundsRect = ToMetaRect(rect);
    image.SetPicture(std::move(picture));
    image.Parity = parity;
}

// Fits the graphic into the rectangle through ScaleRect and records it whole, whereas ClipDraw
// keeps its size and cuts off what does not fit.
void TRLGraphicSurface::ScaleDraw(const TRect& rect, const TGraphic* graphic, bool center) {
    const int w = graphic ? graphic->Width() : 0, h = graphic ? graphic->Height() : 0;
    StretchDraw(ScaleRect(TRect{0, 0, w, h}, rect, center), graphic, false);
}

void TRLGraphicSurface::ScaleDrawMeta(const TRect& rect, TRLMetaPictureRef picture, int width, int height,
                                      bool center) {
    StretchDrawMeta(ScaleRect(TRect{0, 0, width, height}, rect, center), std::move(picture), false);
}

// Draws the graphic at its own size and records just the part inside the rectangle, copied into a
// new bitmap. Nothing is recorded when the graphic is empty or lies outside.
void TRLGraphicSurface::ClipDraw(const TRect& rect, const TGraphic* graphic, bool center) {
    if (!graphic || graphic->Empty()) return;
    const int w = graphic->Width(), h = graphic->Height();
    TRect placed{rect.Left, rect.Top, rect.Left + w, rect.Top + h};
    if (center) {
        // The shift is negative when the graphic is the larger one. For a rectangle from 10 to 110
        // and a width of 140, dx is -20: the graphic is placed from -10 to 130, and copying starts
        // at its column 10 - (-10) = 20.
        const int dx = Div(RectWidth(rect) - w, 2), dy = Div(RectHeight(rect) - h, 2);
        placed = TRect{placed.Left + dx, placed.Top + dy, placed.Right + dx, placed.Bottom + dy};
    }
    TRect visible;
    if (!IntersectRect(visible, placed, rect)) return;
    TBitmap part(RectWidth(visible), RectHeight(visible));
    for (int y = 0; y < part.Height(); ++y)
        for (int x = 0; x < part.Width(); ++x) {
            const TColor c = graphic->PixelAt(visible.Left - placed.Left + x, visible.Top - placed.Top + y);
            // Pixels reported as clNone have no colour to store, so they become white.
            part.SetPixel(x, y, c == clNone ? clWhite : c);
        }
    StretchDraw(visible, &part, false);
}

void TRLGraphicSurface::CopyRect(const TRect& dest, const TCanvas& canvas, const TRect& source) {
    if (IsRectEmpty(source)) return;
    TBitmap copy(RectWidth(source), RectHeight(source));
    copy.Canvas().CopyRect(TRect{0, 0, copy.Width(), copy.Height()}, canvas, source);
    StretchDraw(dest, &copy, false);
}

void TRLGraphicSurface::Draw(int x, int y, const TRLGraphicSurface& surface) {
    Touch();
    const int count = surface.ObjectCount();  // the surface may be this one
    // Because the count was taken first, drawing a surface onto itself copies its old records once
    // and does not chase the new ones.
    for (int i = 0; i < count; ++i) surface.Objects(i).Clone(*this).Offset(x, y);
    const int macroCount = surface.Macros.Count();
    // The macros come along, since copied texts may name them. They are appended behind those this
    // page already has, without replacing any.
    for (int i = 0; i < macroCount; ++i) Macros.Add(surface.Macros[i]);
}

// Copies the records that touch the source rectangle, scaled to the destination. Records that
// stick out are copied whole and cut by the clip set around them; the empty source is refused
// before anything is recorded, as it would divide by zero.
void TRLGraphicSurface::CopyRect(const TRect& dest, const TRLGraphicSurface& surface, const TRect& source) {
    if (RectWidth(source) == 0 || RectHeight(source) == 0)
        throw ERLGraphicError("Cannot copy an empty rectangle of a page surface");
    const double xf = static_cast<double>(RectWidth(dest)) / RectWidth(source);
    const double yf = static_cast<double>(RectHeight(dest)) / RectHeight(source);
    // The shift is worked out after scaling, which is why the loop calls Inflate before Offset.
    // With a source from 50 to 150 and a destination from 10 to 210, xf is 2 and dx is 10 - 100 =
    // -90, so x = 60 becomes 120 - 90 = 30.
    const int dx = dest.Left - RLRound(source.Left * xf);
    const int dy = dest.Top - RLRound(source.Top * yf);
    SetClipRect(dest);
    try {
        const int count = surface.ObjectCount();
        for (int i = 0; i < count; ++i) {
            const TRLGraphicObject& object = surface.Objects(i);
            if (!RectsIntersect(object.BoundsRect, source)) continue;
            TRLGraphicObject& copy = object.Clone(*this);
            copy.Inflate(xf, yf);
            copy.Offset(dx, dy);
        }
    } catch (...) {
        // Ends the clip on the error path too, so the surface does not stay clipped and its set
        // and reset records stay paired.
        ResetClipRect();
        throw;
    }
    ResetClipRect();
}

void TRLGraphicSurface::StretchDraw(const TRect& rect, const TRLGraphicSurface& surface) {
    CopyRect(rect, surface, TRect{0, 0, surface.Width, surface.Height});
}

void TRLGraphicSurface::ScaleDraw(const TRect& rect, const TRLGraphicSurface& surface, bool center) {
    StretchDraw(ScaleRect(TRect{0, 0, surface.Width, surface.Height}, rect, center), surface);
}

void TRLGraphicSurface::ClipDraw(const TRect& rect, const TRLGraphicSurface& surface, bool center) {
    TRect placed{rect.Left, rect.Top, rect.Left + surface.Width, rect.Top + surface.Height};
    if (center) {
        const int dx = Div(RectWidth(rect) - surface.Width, 2), dy = Div(RectHeight(rect) - surface.Height, 2);
        placed = TRect{placed.Left + dx, placed.Top + dy, placed.Right + dx, placed.Bottom + dy};
    }
    TRect visible;
    if (!IntersectRect(visible, placed, rect)) return;
    // A temporary page of the size of the visible part. Its size is set before Draw, which opens
    // it and takes the clip rectangle from that size. Copying it at equal size then cuts the
    // records to that part.
    TRLGraphicSurface scratch;
    scratch.Width = RectWidth(visible);
    scratch.Height = RectHeight(visible);
    scratch.Draw(placed.Left - visible.Left, placed.Top - visible.Top, surface);
    CopyRect(visible, scratch, TRect{0, 0, scratch.Width, scratch.Height});
}

// Records a clip and makes it current. NewRecord opens the page first, so the rectangle saved on
// the stack is the page's own for the first clip. Calls must be paired with ResetClipRect.
void TRLGraphicSurface::SetClipRect(const TRect& rect) {
    auto& clip = NewRecord<TRLSetClipRectObject>();
    clip.BoundsRect = ToMetaRect(rect);
    clipStack_.push_back(clipRect_);
    clipRect_ = rect;
}

void TRLGraphicSurface::ResetClipRect() {
    Touch();
    // Checked before the record is added, so a reset without its set leaves no record behind.
    if (clipStack_.empty()) throw ERLGraphicError("ResetClipRect without a matching SetClipRect");
    auto& reset = AddObject<TRLResetClipRectObject>();
    // The record carries the clip being ended, the same rectangle as its set record. CopyRect's
    // test against the source therefore keeps or drops the two together.
    reset.BoundsRect = ToMetaRect(clipRect_);
    clipRect_ = clipStack_.back();
    clipStack_.pop_back();
}

// Used by clip records during painting. It shares the stack with recording but adds no record, and
// the rectangles it holds are in canvas units.
void TRLGraphicSurface::PushReplayClip(const TRect& rect) {
    clipStack_.push_back(clipRect_);
    clipRect_ = rect;
}

// Returns the rectangle in force again, for the caller to set on the canvas. A reset without its
// set stops the painting with an exception.
TRect TRLGraphicSurface::PopReplayClip() {
    if (clipStack_.empty()) throw ERLGraphicError("Page replay: a clip reset without a clip");
    clipRect_ = clipStack_.back();
    clipStack_.pop_back();
    return clipRect_;
}

// Replays the page into the rectangle, stretched separately in both directions. A page 1000 wide
// painted into 500 gets the factor 0.5; a page size of 0 gets the factor 1 and so avoids a
// division by zero.
void TRLGraphicSurface::PaintTo(TCanvas& canvas, const TRect& rect) {
    const double xf = Width == 0 ? 1.0 : static_cast<double>(RectWidth(rect)) / Width;
    const double yf = Height == 0 ? 1.0 : static_cast<double>(RectHeight(rect)) / Height;
    // Replay starts with an empty stack and the target rectangle as the outermost clip, which is
    // what the last reset record brings back.
    clipStack_.clear();
    clipRect_ = rect;
    SetCanvasClip(canvas, clipRect_);
    // Runs on success and on failure alike: frees the canvas from its clip and unwinds clips whose
    // reset was not reached, so clipRect_ ends as the target rectangle.
    auto finish = [&] {
        ResetCanvasClip(canvas);
        while (!clipStack_.empty()) {
            clipRect_ = clipStack_.back();
            clipStack_.pop_back();
        }
    };
    try {
        for (const auto& object : objects_) object->PaintTo(canvas, xf, yf, rect.Left, rect.Top);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace vrel
