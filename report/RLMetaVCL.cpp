/*
 * Converts pens, brushes, fonts, colours and pictures to and from the form page records keep, and
 * replays recorded text, pictures and dashed lines on a canvas. A pen, brush or pitch code that is
 * out of range reads back as a default instead of failing. Pictures travel as a three-letter tag
 * followed by a stream, written by ToMetaGraphic and read by FromMetaGraphic, so the two must
 * change together. The text and line helpers take the font, pen, brush and pen position from the
 * canvas they are given, so the caller sets these first.
 */
#include "report/RLMetaVCL.h"

#include <algorithm>
#include <cmath>

#include "platform/Streams.h"
#include "report/RLUtils.h"
#include "report/graphics/FontService.h"

namespace vrel {

// ColorToRGB runs first because a TColor can name a system colour, whose bits are not channels.
// Red is the lowest byte: 0x0080FF gives Red 255, Green 128, Blue 0.
TRLMetaColor ToMetaColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return TRLMetaColor{static_cast<std::uint8_t>(rgb & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                        static_cast<std::uint8_t>((rgb >> 16) & 0xFF)};
}

TColor FromMetaColor(const TRLMetaColor& c) { return c.Red + 256 * c.Green + 65536 * c.Blue; }

// Codes are the enum's ordinals plus one, so reordering TPenMode would change the meaning of
// stored records. A mode past pmNotXor is stored as 5, which reads back as ordinal 4.
std::uint8_t ToMetaPenMode(TPenMode mode) {
    return static_cast<std::uint8_t>(mode) <= pmNotXor ? static_cast<std::uint8_t>(mode + 1) : 5;
}
TPenMode FromMetaPenMode(std::uint8_t code) {
    return code >= 1 && code <= 16 ? static_cast<TPenMode>(code - 1) : pmCopy;
}
std::uint8_t ToMetaPenStyle(TPenStyle style) {
    return style <= psInsideFrame ? static_cast<std::uint8_t>(style + 1) : 1;
}
// Code 1 needs no case of its own: like 0 and anything above 7, it falls through to psSolid. Codes
// 2 to 7 become ordinals 1 to 6.
TPenStyle FromMetaPenStyle(std::uint8_t code) {
    return code >= 2 && code <= 7 ? static_cast<TPenStyle>(code - 1) : psSolid;
}
std::uint8_t ToMetaBrushStyle(TBrushStyle style) {
    return style <= bsDiagCross ? static_cast<std::uint8_t>(style + 1) : 1;
}
TBrushStyle FromMetaBrushStyle(std::uint8_t code) {
    return code >= 2 && code <= 8 ? static_cast<TBrushStyle>(code - 1) : bsSolid;
}
std::uint8_t ToMetaFontPitch(TFontPitch pitch) {
    return pitch <= fpFixed ? static_cast<std::uint8_t>(pitch + 1) : 1;
}
TFontPitch FromMetaFontPitch(std::uint8_t code) {
    return code == 2 ? fpVariable : code == 3 ? fpFixed : fpDefault;
}
// The mask keeps four style bits, the same four that GetFontMetrics turns into style names.
std::uint8_t ToMetaFontStyles(const TFontStyles& styles) { return FontStylesToBits(styles) & 15; }
TFontStyles FromMetaFontStyles(std::uint8_t code) { return FontStylesFromBits(code & 15); }
// Relies on the order of TRLTextAlignment: left 1, right 2, centre 3, justify 4, the numbers
// DrawMetaText tests for.
std::uint8_t ToMetaTextAlignment(TRLTextAlignment alignment) { return static_cast<std::uint8_t>(alignment + 1); }
// A plain ordinal plus one would not do here: the enum lists tlCenter before tlBottom, while the
// stored codes are 2 for bottom and 3 for centre, in step with the alignment codes.
std::uint8_t ToMetaTextLayout(TRLTextLayout layout) {
    switch (layout) {
        case tlTop: return 1;
        case tlCenter: return 3;
        case tlBottom: return 2;
        case tlJustify: return 4;
    }
    return 1;
}

void ToMetaPen(const TPen& pen, TRLMetaPen& m) {
    m.Color = ToMetaColor(pen.Color);
    m.Mode = ToMetaPenMode(pen.Mode);
    m.Style = ToMetaPenStyle(pen.Style);
    m.Width = pen.Width;
}

void FromMetaPen(const TRLMetaPen& m, TPen& pen) {
    pen.Color = FromMetaColor(m.Color);
    pen.Mode = FromMetaPenMode(m.Mode);
    pen.Style = FromMetaPenStyle(m.Style);
    pen.Width = m.Width;
}

void ToMetaBrush(const TBrush& brush, TRLMetaBrush& m) {
    m.Color = ToMetaColor(brush.Color);
    m.Style = ToMetaBrushStyle(brush.Style);
}

void FromMetaBrush(const TRLMetaBrush& m, TBrush& brush) {
    brush.Color = FromMetaColor(m.Color);
    brush.Style = FromMetaBrushStyle(m.Style);
}

// Size, Height and resolution are all recorded, but FromMetaFont rebuilds the font from Size and
// PixelsPerInch alone.
void ToMetaFont(const TFont& font, TRLMetaFont& m) {
    m.PixelsPerInch = font.PixelsPerInch();
    m.Charset = font.Charset;
    m.Color = ToMetaColor(font.Color);
    m.Height = font.Height();
    m.SetName(font.Name());
    m.Pitch = ToMetaFontPitch(font.Pitch);
    m.Size = font.Size();
    m.Style = ToMetaFontStyles(font.Style);
}

// The target font's own PixelsPerInch must be right before the call, since it is read here and not
// taken from the record.
void FromMetaFont(const TRLMetaFont& m, TFont& font, double factor) {
    font.Charset = m.Charset;
    font.Color = FromMetaColor(m.Color);
    font.SetName(m.Name());
    font.Pitch = FromMetaFontPitch(m.Pitch);
    font.Style = FromMetaFontStyles(m.Style);
    const int metaPPI = m.PixelsPerInch == 0 ? ScreenPPI : m.PixelsPerInch;
    const int targetPPI = font.PixelsPerInch() == 0 ? ScreenPPI : font.PixelsPerInch();
    // The factor is a double and comes before the division, so nothing is truncated on the way.
    // Size 12 with factor 2, recorded at 96 and drawn at 192, gives 12 * 2 * 96 / 192 = 12.
    font.SetSize(RLRound(m.Size * factor * metaPPI / targetPPI));
}

TRLMetaPointArray ToMetaPointArray(const std::vector<TPoint>& points) {
    TRLMetaPointArray out;
    out.reserve(points.size());
    for (const TPoint& p : points) out.push_back(TRLMetaPoint{p.X, p.Y});
    return out;
}

std::string ToMetaGraphic(const TGraphic* graphic) {
    if (!graphic) return "NIL";
    TStringStream stream;
    if (dynamic_cast<const TBitmap*>(graphic)) {
        stream.WriteString("BMP");
        graphic->SaveToStream(stream);
    } else if (dynamic_cast<const TIcon*>(graphic)) {
        stream.WriteString("ICO");
        graphic->SaveToStream(stream);
    } else {
        // Any other kind of picture is flattened to a bitmap first, so it carries the BMP tag and
        // reads back as a TBitmap.
        stream.WriteString("BMP");
        ToMetaBitmap(*graphic).SaveToStream(stream);
    }
    return stream.DataString();
}

TBitmap ToMetaBitmap(const TGraphic& graphic) {
    TBitmap bitmap;
    if (const auto* source = dynamic_cast<const TBitmap*>(&graphic)) {
        bitmap.Assign(*source);
        bitmap.Transparent = false;
        bitmap.TransparentColor = clDefault;
        bitmap.TransparentMode = tmAuto;
        return bitmap;
    }
    // What a canvas draws of the picture at its own size, row by row: a
    // fully transparent pixel leaves the white below it.
    const int w = std::max(0, graphic.Width()), h = std::max(0, graphic.Height());
    bitmap.SetSize(w, h);
    // The test on w keeps ScanLine from being called on a bitmap without columns.
    for (int y = 0; w > 0 && y < h; ++y) {
        std::uint32_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const TColor c = graphic.PixelAt(x, y);
            // PixelAt reports a fully transparent pixel as clNone, which has to be caught before
            // the mask, or its low 24 bits would be stored as a colour.
            row[x] = c == clNone ? static_cast<std::uint32_t>(clWhite) : static_cast<std::uint32_t>(c & 0xFFFFFF);
        }
    }
    return bitmap;
}

std::unique_ptr<TGraphic> FromMetaGraphic(const std::string& data) {
    if (data.size() < 3) return nullptr;
    const std::string tag = data.substr(0, 3);
    std::unique_ptr<TGraphic> graphic;
    if (tag == "BMP") graphic = std::make_unique<TBitmap>();
    else if (tag == "ICO") graphic = std::make_unique<TIcon>();
    else return nullptr;
    // The stream starts after the tag, so the loader sees only what SaveToStream wrote. If loading
    // throws, the half-loaded graphic is freed by its unique_ptr.
    TStringStream stream(std::string_view(data).substr(3));
    graphic->LoadFromStream(stream);
    return graphic;
}

// Widths 0 and 1 are left alone at any factor, so thin lines stay thin when enlarged. Thicker pens
// never shrink below 1: width 3 at 0.1 rounds to 0 and is raised to 1.
void ScalePenWidth(TPen& pen, double factor) {
    if (pen.Width >= 2) pen.Width = std::max(1, RLRound(pen.Width * factor));
}

void SetCanvasClip(TCanvas& canvas, const TRect& rect) {
    canvas.ResetClipRect();
    if (rect.Right != rect.Left && rect.Bottom != rect.Top) canvas.SetClipRect(rect);
}

void ResetCanvasClip(TCanvas& canvas) { canvas.ResetClipRect(); }

void DrawMetaGraphic(TCanvas& canvas, const TRect& rect, const std::string& data, bool parity) {
    // The decoded picture is a temporary that lives until the inner call returns, so the raw
    // pointer stays valid while drawing.
    DrawMetaGraphic(canvas, rect, FromMetaGraphic(data).get(), parity);
}

void DrawMetaGraphic(TCanvas& canvas, const TRect& rect, const TGraphic* graphic, bool parity) {
    // The width check also protects the division by the picture's width below.
    if (!graphic || graphic->Width() <= 0 || graphic->Height() <= 0) return;
    TRect target = rect;
    // A picture 100 wide in a rectangle 250 wide fits twice, so the target becomes 2 * 100 + 1 =
    // 201 wide. The height is not adjusted.
    if (parity) target.Right = target.Left + Div(target.Right - target.Left, graphic->Width()) * graphic->Width() + 1;
    canvas.StretchDraw(target, *graphic);
}

namespace {
// A turned text: drawn upright into a bitmap, turned a quarter turn and
// placed in the rectangle (along its height by alignment, across by layout).
// A scaled one is drawn four times as large and stretched to its size, so
// that it keeps its detail.
void DrawTurnedMetaText(TCanvas& canvas, const TRect& rect, const std::string& ansi, std::uint8_t alignment,
                        std::uint8_t layout, double scale) {
    const bool scaled = scale != 1.0;
    TFont font;
    font.Assign(canvas.Font);
    int tw = 0, th = 0;
    if (scaled) {
        font.SetSize(font.Size() * 4);
        tw = MeasureTextWidth(font, ansi);
        th = MeasureTextHeight(font);
    } else {
        tw = canvas.TextWidth(ansi);
        th = canvas.TextHeight(ansi + " ");
    }
    // Empty text can measure 0, and the bitmap needs at least one pixel each way.
    tw = std::max(1, tw);
    th = std::max(1, th);
    TBitmap upright(tw, th);
    upright.Transparent = true;
    upright.TransparentColor = clWhite;
    upright.TransparentMode = tmFixed;
    TCanvas& c = upright.Canvas();
    c.Brush = TBrush{clWhite, bsSolid};
    c.Pen.Style = psClear;
    // The fill runs one pixel past every side so that the white, which is the transparent colour,
    // reaches the bitmap's edges.
    c.Rectangle(-1, -1, tw + 1, th + 1);
    c.Font.Assign(font);
    // With the brush cleared, TextOut draws the glyphs without a background box.
    c.Brush.Style = bsClear;
    c.TextOut(0, 0, ansi);
    const std::unique_ptr<TBitmap> turned = RotateBitmap(upright, 90);
    // Dividing by 4 undoes the enlarged font: a turned width of 80 at scale 1.5 becomes 80 * 1.5 /
    // 4 = 30. The floor of 1 keeps a tiny scale from giving an empty target.
    const int w = scaled ? std::max(1, RLRound(turned->Width() * scale / 4)) : turned->Width();
    const int h = scaled ? std::max(1, RLRound(turned->Height() * scale / 4)) : turned->Height();
    // By default the text starts at the bottom left. Alignment moves it along the height, where 2
    // is the top and 3 the middle, and layout moves it across the width. Code 4 of either keeps
    // the default.
    int x = rect.Left, y = rect.Bottom - h;
    if (layout == 2) x = rect.Right - w;
    else if (layout == 3) x = Div(rect.Left + rect.Right - w, 2);
    if (alignment == 2) y = rect.Top;
    else if (alignment == 3) y = Div(rect.Top + rect.Bottom - h, 2);
    if (scaled) canvas.StretchDraw(TRect{x, y, x + w, y + h}, *turned);
    else canvas.Draw(x, y, *turned);
}
}  // namespace

void DrawMetaText(TCanvas& canvas, const TRect& rect, int ax, int ay, const std::string& ansi, std::uint8_t alignment,
                  std::uint8_t layout, std::uint16_t textFlags, double scale) {
    // A turned text is placed by the rectangle alone, so ax, ay and bit 0 of textFlags play no
    // part in it.
    if (textFlags & kMetaTextTurned90) {
        DrawTurnedMetaText(canvas, rect, ansi, alignment, layout, scale);
        return;
    }
    std::string s = ansi;
    // Half a space is kept as padding at each end. With a space of 6 and text of 60, w is 66; at a
    // right edge of 200, x is 200 - 66 + 3 = 137 and the text ends at 197.
    const int half = Div(canvas.TextWidth(" "), 2);
    const int w = canvas.TextWidth(s + " ");
    const int h = canvas.TextHeight(s + " ");
    int x = 0;
    switch (alignment) {
        case 2: x = rect.Right - w + half; break;
        case 3: x = Div(rect.Left + rect.Right - w, 2) + half; break;
        default: x = ax + half; break;
    }
    int y = 0;
    switch (layout) {
        case 2: y = rect.Bottom - h; break;
        case 3: y = Div(rect.Top + rect.Bottom - h, 2); break;
        default: y = ay; break;
    }
    // Justified text starts at the left position and is widened with extra spaces. The trailing
    // space in the test reserves room for the next one: with 197 available and text of 190, 196
    // fits, one space of 6 is added, and 202 ends the loop with the text 196 wide. A false return
    // from InsertJustifySpace also ends it.
    if (alignment == 4) {
        const int avail = rect.Right - x;
        int pos = static_cast<int>(s.size());
        while (canvas.TextWidth(s + " ") <= avail)
            if (!InsertJustifySpace(s, pos)) break;
    }
    // With bit 0 set the rectangle is not handed to the canvas, so only the canvas's own clipping
    // limits the text.
    if (textFlags & 1) canvas.TextOut(x, y, s);
    else canvas.TextRect(rect, x, y, s);
}

void LineToStyled(TCanvas& canvas, int x1, int y1) {
    static const int kDash[] = {3, 1}, kDot[] = {1, 1}, kDashDot[] = {2, 1, 1, 1}, kDashDotDot[] = {3, 1, 1, 1, 1, 1};
    const int* pattern = nullptr;
    int length = 0;
    switch (canvas.Pen.Style) {
        case psDash: pattern = kDash; length = 2; break;
        case psDot: pattern = kDot; length = 2; break;
        case psDashDot: pattern = kDashDot; length = 4; break;
        case psDashDotDot: pattern = kDashDotDot; length = 6; break;
        default: break;
    }
    // Solid lines and pens up to 1 wide go straight to the canvas; only thick patterned lines are
    // built from pieces below.
    if (!pattern || canvas.Pen.Width <= 1) {
        canvas.LineTo(x1, y1);
        return;
    }
    const TPoint start = canvas.PenPos;
    const TPenStyle style = canvas.Pen.Style;
    const int width = canvas.Pen.Width;
    const double dx = x1 - start.X, dy = y1 - start.Y;
    const double d = std::sqrt(dx * dx + dy * dy);
    const int total = RLRound(d);
    // The pieces must be drawn solid, or each dash would be broken up by the pattern again. The
    // style was saved above and is put back at the end.
    canvas.Pen.Style = psSolid;
    // A visible brush colours the gaps: a full line in the brush colour goes down first and the
    // dashes cover it.
    if (canvas.Brush.Style != bsClear) {
        const TColor penColor = canvas.Pen.Color;
        canvas.Pen.Color = canvas.Brush.Color;
        canvas.LineTo(x1, y1);
        canvas.Pen.Color = penColor;
    }
    // The background line moved the pen position, so it returns to the start before the dashes.
    canvas.MoveTo(start.X, start.Y);
    // A zero length would divide by zero here.
    if (total > 0) {
        const double c = dx / d, s = dy / d;
        // Pattern entries count units of four pen widths: a psDash pen of width 2 has dashes of 3
        // * 8 = 24 and gaps of 8.
        const int unit = 4 * width;
        int pos = 0, k = 0;
        bool draw = true;
        while (pos < total) {
            pos = std::min(total, pos + pattern[k] * unit);
            // Each point is worked out from the start and not from the previous point, so rounding
            // errors do not add up.
            const int px = start.X + RLRound(pos * c), py = start.Y + RLRound(pos * s);
            if (draw) canvas.LineTo(px, py);
            else canvas.MoveTo(px, py);
            // Every pattern has an even number of entries, so draw and k stay in step when the
            // pattern repeats.
            draw = !draw;
            k = (k + 1) % length;
        }
    }
    canvas.Pen.Style = style;
    canvas.Pen.Width = width;
}

TColor GetCanvasPixel(const TCanvas& canvas, int x, int y) { return canvas.Pixel(x, y); }

void GetFontMetrics(const std::string& fontName, std::uint8_t fontStyles, TRLMetaFontMetrics& metrics) {
    TFont font;
    font.SetName(fontName);
    font.Style = FromMetaFontStyles(fontStyles);
    font.SetSize(750);
    const int pixelSize = FontPixelSize(font);
    if (pixelSize == 0) throw Exception("Invalid font for GetOutlineTextMetrics");
    const TFontFace& face = FontFaceOf(font);
    const TFaceDesign& d = face.Design();
    const TFontSizeMetrics& m = face.AtPixelSize(pixelSize);
    // The reset comes after the font lookup, so an invalid font throws with the caller's metrics
    // untouched. Fields not set below, such as StemV and the widths under 32, stay 0.
    metrics = TRLMetaFontMetrics{};
    metrics.TrueType = true;
    metrics.BaseFont = fontName;
    metrics.FirstChar = 32;
    metrics.LastChar = 255;
    // Each entry is the width of the code page 1252 character of that code,
    // so the euro sign, quotes and dashes of 0x80-0x9F get their own widths.
    for (int c = metrics.FirstChar; c <= metrics.LastChar; ++c) metrics.Widths[static_cast<std::size_t>(c)] = m.Widths[static_cast<std::size_t>(c)];
    TRLMetaFontDescriptor& fd = metrics.FontDescriptor;
    fd.Name = fontName;
    static const char* const kStyleNames[] = {"Bold", "Italic", "Underline", "StrikeOut"};
    // Names are joined in bit order without a separator: fontStyles 3 gives "BoldItalic".
    for (int bit = 0; bit < 4; ++bit)
        if (fontStyles & (1 << bit)) fd.Styles += kStyleNames[bit];
    fd.Flags = 32;
    // The box is given as left, top, right, bottom with y upwards, so YMax comes before YMin.
    fd.FontBBox = TRLMetaRect{face.Scale(d.XMin, pixelSize), face.Scale(d.YMax, pixelSize), face.Scale(d.XMax, pixelSize),
                              face.Scale(d.YMin, pixelSize)};
    fd.ItalicAngle = static_cast<std::int32_t>(std::lround(d.ItalicAngle * 10));
    fd.CapHeight = face.Scale(d.CapHeight, pixelSize);
    fd.XHeight = face.Scale(d.XHeight, pixelSize);
    fd.Ascent = m.Ascent;
    fd.Descent = m.Descent;
    // What the line height has beyond the em: 905 + 212 - 1000 = 117.
    fd.Leading = m.Ascent + m.Descent - pixelSize;
    fd.MaxWidth = face.Scale(d.AdvanceWidthMax, pixelSize);
    fd.AvgWidth = face.Scale(d.AvgCharWidth, pixelSize);
}

}  // namespace vrel
