#include "report/RLTextPlacement.h"

#include <algorithm>
#include <string>

#include "report/RLMetaFile.h"
#include "report/RLMetaVCL.h"
#include "report/RLUtils.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {

// The face of the record's font.
const TFontFace& RecordFace(const TRLTextObject& text) {
    TFont font;
    FromMetaFont(text.Font, font, 1.0);
    return FontFaceOf(font);
}

// A turned text, its baseline a vertical line and its glyphs' tops pointing
// left; clipped to its box.
TRLTextPlacement PlaceTurned(const TRLTextObject& text, const std::string& display, const TFontSizeMetrics& metrics) {
    TRLTextPlacement place;
    place.Turned = true;
    place.Scale = (text.TextFlags & kMetaTextScaled) ? text.Scale : 1.0;
    const int th = place.Scale == 1.0 ? metrics.CellHeight() : RLRound(metrics.CellHeight() * place.Scale);
    // placed by the length the glyphs take at their size, as the PDF and a
    // device canvas draw them: the engine's whole-pixel widths differ from
    // it by up to half a pixel a character, and a centred sentence that
    // fills its strip ran past the strip's end and was cut there
    TFont font;
    FromMetaFont(text.Font, font, 1.0);
    const std::int64_t tw = RLRound(TurnedRunLength(font, display, place.Scale));
    const TRLMetaRect& b = text.BoundsRect;
    // the glyphs stand across the line, their ascent to the left of the
    // baseline and their descent to its right: placed by the face's own
    // ascent and descent (a face's ascent is more than three quarters of its
    // height, and a turned title fitted to its strip's width ran past the
    // strip's left edge)
    // (the face's share of its height above the baseline, from its design
    // units: the metrics' whole pixels at a small size round it off)
    const TFaceDesign& design = (metrics.Face ? *metrics.Face : RecordFace(text)).Design();
    const int altura = design.WinAscent + design.WinDescent;
    const std::int64_t ascent =
        altura > 0 ? RLRound(static_cast<double>(th) * design.WinAscent / altura) : std::int64_t{th} * 3 / 4;
    const std::int64_t descent = th - ascent;
    switch (text.Layout) {
        case 2: place.X = std::int64_t{b.Right} - descent; break;
        case 3: place.X = (std::int64_t{b.Left} + b.Right + ascent - descent) / 2; break;
        default: place.X = std::int64_t{b.Left} + ascent; break;
    }
    switch (text.Alignment) {
        case 2: place.Baseline = std::int64_t{b.Top} + tw; break;
        case 3: place.Baseline = (std::int64_t{b.Top} + b.Bottom + tw) / 2; break;
        default: place.Baseline = b.Bottom; break;
    }
    place.Clipped = true;
    place.ClipLeft = b.Left;
    place.ClipTop = b.Top;
    place.ClipRight = b.Right;
    place.ClipBottom = b.Bottom;
    return place;
}

// The spacing after each glyph that makes a level run drawn at the record's
// size in points as wide as `measured`, the engine's width of it; `metrics`
// are the record's font's, whose face gives the glyphs' advances.
double SpacingToMeasuredWidth(const TRLTextObject& text, const std::string& display, std::int64_t measured,
                              const TFontSizeMetrics& metrics) {
    if (display.empty()) return 0;
    const TFontFace& face = metrics.Face ? *metrics.Face : RecordFace(text);
    const int unitsPerEm = face.Design().UnitsPerEm;
    if (unitsPerEm <= 0) return 0;
    std::int64_t units = 0;
    for (const char c : display) units += face.AdvanceUnits(static_cast<unsigned char>(c));
    const double points = text.Font.Size < 0 ? -static_cast<double>(text.Font.Size) - 2 : text.Font.Size;
    const double drawn = static_cast<double>(units) * points * ScreenPPI / 72 / unitsPerEm;
    return (static_cast<double>(measured) - drawn) / static_cast<double>(display.size());
}

}  // namespace

double TurnedRunLength(const TFont& font, std::string_view ansi, double scale) {
    const TFontFace& face = FontFaceOf(font);
    std::int64_t units = 0;
    for (const char c : ansi) units += face.AdvanceUnits(static_cast<unsigned char>(c));
    return static_cast<double>(units) * font.Size() * 96 / 72 * scale / std::max(1, face.Design().UnitsPerEm);
}

TRLTextPlacement PlaceText(const TRLTextObject& text, const TFontSizeMetrics& metrics) {
    const std::string display = text.DisplayText();
    if (text.TextFlags & kMetaTextTurned90) return PlaceTurned(text, display, metrics);
    const int w1 = metrics.Widths[static_cast<unsigned char>('1')];
    const int th = metrics.CellHeight();
    std::int64_t tw = 0;
    for (const char c : display) tw += metrics.Widths[static_cast<unsigned char>(c)];
    const TRLMetaRect& b = text.BoundsRect;
    TRLTextPlacement place;
    place.Spacing = SpacingToMeasuredWidth(text, display, tw, metrics);
    // In 64 bits: page data may place the text anywhere in the 32-bit range.
    place.X = text.Origin.X;
    if (text.Alignment == 2) place.X = std::int64_t{b.Right} - tw - w1;
    else if (text.Alignment == 3) place.X = (std::int64_t{b.Left} + b.Right - tw) / 2;
    switch (text.Layout) {
        case 1: place.Baseline = std::int64_t{b.Top} + th; break;
        case 3: place.Baseline = (std::int64_t{b.Top} + b.Bottom - th) / 2 + th; break;
        default: place.Baseline = b.Bottom; break;
    }
    place.Baseline -= th / 4;
    // a clipped text keeps a digit's width of room on its open sides
    place.Clipped = (text.TextFlags & 1) == 0;
    if (place.Clipped) {
        place.ClipLeft = b.Left;
        place.ClipRight = b.Right;
        switch (text.Alignment) {
            case 1: place.ClipRight += w1; break;
            case 2: place.ClipLeft -= w1; break;
            default:
                place.ClipLeft -= w1 / 2;
                place.ClipRight += w1 / 2;
                break;
        }
        place.ClipTop = b.Top;
        place.ClipBottom = b.Bottom;
    }
    return place;
}

}  // namespace vrel
