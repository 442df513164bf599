// A TrueType font program cut down to the glyphs a document uses, for
// embedding in a PDF: the outlines of those glyphs (and of the parts their
// composite glyphs are made of) renumbered from 1 after the missing glyph,
// their advances and side bearings, and a Unicode character map from each
// used character to its new glyph, which is how a viewer finds the glyph of
// a code of a simple font whose encoding is given by name (WinAnsiEncoding).
// Hinting (the glyphs' instructions and the font's programs) is left out:
// it made up about half of the bytes, and viewers and printers draw PDF text
// without the font's own grid fitting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace vrel {

class TFontFace;

// A font file whose tables contradict each other (a glyph or table beyond
// its table's end, a glyph count the tables do not hold).
VREL_DECLARE_EXCEPTION(ETrueTypeError, Exception);

// A four-letter table tag as the big-endian number the table directory holds.
constexpr std::uint32_t SfntTag(std::string_view tag) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3]));
}

// One character the document shows and the original face's glyph for it.
struct TSubsetChar {
    char32_t Unicode = 0;
    unsigned Glyph = 0;
};

// Gives the bytes of the original font's table with the tag; empty when the
// font has no such table. The bytes must stay valid during the call.
using TSfntTableReader = std::function<std::string_view(std::uint32_t tag)>;

// The subset font program; empty when the font has no TrueType outlines
// (no glyf table), which cannot be embedded as a TrueType font program.
// Raises ETrueTypeError for a damaged font.
std::string SubsetTrueType(const TSfntTableReader& tables, const std::vector<TSubsetChar>& chars);

// The same for an installed face, its tables read from its mapped file.
std::string SubsetTrueType(const TFontFace& face, const std::vector<TSubsetChar>& chars);

}  // namespace vrel
