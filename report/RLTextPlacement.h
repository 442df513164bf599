// Where a text of a page lies when it is drawn from its record: the start
// of the run on its baseline, from the record's bounds, alignment and layout
// and the font's widths and height in page pixels, the strip it is clipped
// to, and for a turned text (running up the page) the size factor of its
// glyphs. The PDF writer places its texts so, and a device canvas that draws
// runs in the face's own widths (the printer's, the preview's) places them
// the same way, so that print, preview and PDF agree.
#pragma once

#include <cstdint>
#include <string_view>

namespace vrel {

class TFont;
class TRLTextObject;
struct TFontSizeMetrics;

struct TRLTextPlacement {
    bool Turned = false;  // the run goes up the page from its start
    double Scale = 1.0;   // the glyphs' size over the font's (turned texts)
    std::int64_t X = 0;         // start of the run
    std::int64_t Baseline = 0;  // from the page's top
    // Page pixels added after each glyph of a level run, so that the run
    // spans the width the engine measured for it: the engine measures in
    // whole-pixel advances at a whole-pixel size (10 pt as 13 px), while the
    // glyphs are drawn at the size in points with the face's own advances.
    double Spacing = 0;
    bool Clipped = false;       // false: the run is drawn whole
    std::int64_t ClipLeft = 0, ClipTop = 0, ClipRight = 0, ClipBottom = 0;
};

// The placement of a text measured with `metrics` (the record's font at the
// page's 96 pixels per inch, as FromMetaFont makes it at scale 1: their face
// is the record's).
TRLTextPlacement PlaceText(const TRLTextObject& text, const TFontSizeMetrics& metrics);

// The length in page pixels (96 per inch) of a turned run of code page 1252
// bytes in the font, its glyphs `scale` times the font's size: the face's
// own advances, as the PDF and the print draw it. A layout that fits a
// turned text into a strip measures it so.
double TurnedRunLength(const TFont& font, std::string_view ansi, double scale = 1.0);

}  // namespace vrel
