/*
 * Resolves colours to plain RGB, intersects rectangles, packs font styles into bits and does the
 * rounded scaling behind TFont's point and pixel sizes; the functions are stateless.
 */
#include "report/graphics/Graphics.h"

#include <algorithm>
#include <cstdlib>

namespace vrel {

namespace {

// The classic light scheme for the system colour indexes 0-30.
constexpr TColor kSystemColors[] = {
    0xC8D0D4, 0x6E5E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0x000000, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xFF6633, 0xF0F0F0,
};

}  // namespace

TColor ColorToRGB(TColor color) {
    if (color < 0) {
        const unsigned index = static_cast<unsigned>(color) & 0xFF;
        // clWindow has low byte 5 and gives 0xFFFFFF; an index past the table gives black.
        return index < std::size(kSystemColors) ? kSystemColors[index] : clBlack;
    }
    // clNone is positive, so it comes out as white, 0xFFFFFF.
    return color & 0xFFFFFF;
}

bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

bool IntersectRect(TRect& result, const TRect& a, const TRect& b) {
    // Built whole before it is assigned, so result may be a or b itself.
    result = TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                   std::min(a.Bottom, b.Bottom)};
    if (IsRectEmpty(result)) {
        // Rectangles that only touch end here too, with zeros instead of inverted edges.
        result = TRect{};
        return false;
    }
    return true;
}

std::uint8_t FontStylesToBits(const TFontStyles& styles) {
    std::uint8_t bits = 0;
    for (int i = 0; i < 4; ++i)
        if (styles.Contains(static_cast<TFontStyle>(i))) bits = static_cast<std::uint8_t>(bits | (1 << i));
    return bits;
}

TFontStyles FontStylesFromBits(std::uint8_t bits) {
    TFontStyles styles;
    // Bits 4 to 7 are ignored.
    for (int i = 0; i < 4; ++i)
        if (bits & (1 << i)) styles.Include(static_cast<TFontStyle>(i));
    return styles;
}

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return -1;
    // Widened first, as the product can exceed 32 bits.
    const long long num = static_cast<long long>(a) * b;
    const long long den = c;
    const bool negative = (num < 0) != (den < 0);
    // Adds half the divisor to the magnitude before dividing: 8 * 96 / 72 gives (1536 + 72) / 144
    // = 11.
    const long long mag = (std::llabs(num) * 2 + std::llabs(den)) / (2 * std::llabs(den));
    return static_cast<std::int32_t>(negative ? -mag : mag);
}

}  // namespace vrel
