#include "report/graphics/TrueTypeSubset.h"

#include <algorithm>
#include <map>
#include <set>

#include "report/graphics/FontService.h"

namespace vrel {

namespace {

std::uint32_t Get16(std::string_view b, std::size_t at) {
    if (at + 2 > b.size()) throw ETrueTypeError("TrueType table shorter than its fields");
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) |
           static_cast<unsigned char>(b[at + 1]);
}

std::uint32_t Get32(std::string_view b, std::size_t at) { return (Get16(b, at) << 16) | Get16(b, at + 2); }

void Put16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(v & 0xFF);
}

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}

void Append16(std::string& b, std::uint32_t v) {
    b += static_cast<char>((v >> 8) & 0xFF);
    b += static_cast<char>(v & 0xFF);
}

void Append32(std::string& b, std::uint32_t v) {
    Append16(b, v >> 16);
    Append16(b, v & 0xFFFF);
}

std::uint32_t Checksum(const std::string& table) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
    for (; i + 4 <= table.size(); i += 4)
        sum += (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) | (std::uint32_t{bytes[i + 2]} << 8) |
               bytes[i + 3];
    std::uint32_t last = 0;
    for (std::size_t k = 0; k < 4; ++k)
        last = (last << 8) | (i + k < table.size() ? static_cast<unsigned char>(table[i + k]) : 0u);
    return sum + last;
}

// The glyph outlines of the original font, found through its location table.
class TGlyphTable {
public:
    // The location table is read only at the glyphs asked for (a document
    // uses a few dozen of a face's thousands), after checking that it holds
    // an entry for every glyph.
    TGlyphTable(std::string_view glyf, std::string_view loca, bool longOffsets, std::uint32_t count)
        : glyf_(glyf), loca_(loca), longOffsets_(longOffsets), count_(count) {
        if (loca.size() < (std::size_t{count} + 1) * (longOffsets ? 4 : 2))
            throw ETrueTypeError("TrueType table shorter than its fields");
    }
    std::uint32_t Count() const { return count_; }
    // The glyph's bytes; empty for a glyph without outline (a blank).
    std::string Glyph(std::uint32_t g) const {
        if (g >= Count()) throw ETrueTypeError("TrueType glyph " + std::to_string(g) + " beyond the glyph count");
        const std::uint32_t from = Offset(g), to = Offset(g + 1);
        if (to < from || to > glyf_.size()) throw ETrueTypeError("TrueType glyph " + std::to_string(g) + " beyond its table");
        return std::string(glyf_.substr(from, to - from));
    }

private:
    std::uint32_t Offset(std::uint32_t g) const { return longOffsets_ ? Get32(loca_, g * 4) : Get16(loca_, g * 2) * 2; }
    std::string_view glyf_;
    std::string_view loca_;
    bool longOffsets_;
    std::uint32_t count_;
};

// Composite glyph component flags.
constexpr std::uint32_t kArgsAreWords = 0x0001;
constexpr std::uint32_t kHaveScale = 0x0008;
constexpr std::uint32_t kMoreComponents = 0x0020;
constexpr std::uint32_t kHaveXYScale = 0x0040;
constexpr std::uint32_t kHaveTwoByTwo = 0x0080;
constexpr std::uint32_t kHaveInstructions = 0x0100;

// Calls `visit(offset of the component's flags)` for every component of a
// composite glyph (its glyph index follows the flags); returns the offset
// after the last component, 0 for a simple glyph.
template <typename Visit>
std::size_t ForEachComponent(const std::string& glyph, Visit visit) {
    if (glyph.size() < 10 || static_cast<std::int16_t>(Get16(glyph, 0)) >= 0) return 0;
    std::size_t at = 10;
    for (;;) {
        const std::uint32_t flags = Get16(glyph, at);
        Get16(glyph, at + 2);  // the glyph index is there
        visit(at);
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHaveScale) at += 2;
        else if (flags & kHaveXYScale) at += 4;
        else if (flags & kHaveTwoByTwo) at += 8;
        if (at > glyph.size()) throw ETrueTypeError("TrueType composite glyph beyond the glyph");
        if (!(flags & kMoreComponents)) return at;
    }
}

// The glyph without its hinting instructions: a simple glyph keeps its
// contours with an instruction length of 0; a composite glyph ends after its
// last component, whose flag for instructions is cleared.
std::string WithoutInstructions(const std::string& glyph) {
    if (glyph.size() < 10) return glyph;
    std::size_t last = 0;
    const std::size_t partsEnd = ForEachComponent(glyph, [&last](std::size_t at) { last = at; });
    if (partsEnd != 0) {
        std::string out = glyph.substr(0, partsEnd);
        Put16(out, last, Get16(out, last) & ~kHaveInstructions);
        return out;
    }
    const std::size_t contours = Get16(glyph, 0);
    const std::size_t lengthAt = 10 + 2 * contours;
    const std::size_t flagsAt = lengthAt + 2 + Get16(glyph, lengthAt);
    // The point flags, then the x and y coordinates their bits size; the
    // glyph ends with the last y coordinate (what follows is padding).
    const std::size_t points = contours == 0 ? 0 : Get16(glyph, lengthAt - 2) + 1;
    std::size_t at = flagsAt, xBytes = 0, yBytes = 0;
    for (std::size_t point = 0; point < points;) {
        if (at >= glyph.size()) throw ETrueTypeError("TrueType glyph points beyond the glyph");
        const auto flags = static_cast<unsigned char>(glyph[at++]);
        std::size_t repeat = 1;
        if (flags & 0x08) {
            if (at >= glyph.size()) throw ETrueTypeError("TrueType glyph points beyond the glyph");
            repeat += static_cast<unsigned char>(glyph[at++]);
        }
        const std::size_t x = (flags & 0x02) ? 1 : (flags & 0x10) ? 0 : 2;
        const std::size_t y = (flags & 0x04) ? 1 : (flags & 0x20) ? 0 : 2;
        xBytes += x * repeat;
        yBytes += y * repeat;
        point += repeat;
    }
    const std::size_t end = at + xBytes + yBytes;
    if (end > glyph.size()) throw ETrueTypeError("TrueType glyph points beyond the glyph");
    std::string out = glyph.substr(0, lengthAt + 2);
    Put16(out, lengthAt, 0);
    return out + glyph.substr(flagsAt, end - flagsAt);
}

// A format 4 character map of single-character segments for the (3, 1)
// Unicode encoding, sorted by character; characters above the basic plane
// are left out (code page 1252 has none).
std::string UnicodeCmap(const std::map<char32_t, std::uint32_t>& toGlyph) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> segments;
    for (const auto& [unicode, glyph] : toGlyph)
        if (unicode < 0xFFFF) segments.emplace_back(static_cast<std::uint32_t>(unicode), glyph);
    segments.emplace_back(0xFFFF, 0);  // the closing segment
    const auto count = static_cast<std::uint32_t>(segments.size());
    std::uint32_t power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    std::string sub;
    Append16(sub, 4);
    Append16(sub, 16 + count * 8);
    Append16(sub, 0);  // language
    Append16(sub, count * 2);
    Append16(sub, power * 2);
    Append16(sub, log);
    Append16(sub, count * 2 - power * 2);
    for (const auto& s : segments) Append16(sub, s.first);  // end codes
    Append16(sub, 0);
    for (const auto& s : segments) Append16(sub, s.first);  // start codes
    for (const auto& s : segments) Append16(sub, s.first == 0xFFFF ? 1 : (s.second - s.first) & 0xFFFF);
    for (std::uint32_t i = 0; i < count; ++i) Append16(sub, 0);  // range offsets
    std::string cmap;
    Append16(cmap, 0);
    Append16(cmap, 1);
    Append16(cmap, 3);
    Append16(cmap, 1);
    Append32(cmap, 12);
    return cmap + sub;
}

// The font file: the table directory and the tables, each on a four-byte
// boundary, the head table's checksum adjustment set over the whole file.
std::string SfntFile(std::map<std::uint32_t, std::string> tables) {
    const auto count = static_cast<std::uint32_t>(tables.size());
    std::uint32_t power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    std::string file;
    Append32(file, 0x00010000);
    Append16(file, count);
    Append16(file, power * 16);
    Append16(file, log);
    Append16(file, count * 16 - power * 16);
    std::uint32_t offset = 12 + 16 * count;
    std::size_t headAt = 0;
    for (auto& [tag, data] : tables) {
        if (tag == SfntTag("head")) {
            Put32(data, 8, 0);
            headAt = offset;
        }
        Append32(file, tag);
        Append32(file, Checksum(data));
        Append32(file, offset);
        Append32(file, static_cast<std::uint32_t>(data.size()));
        offset += static_cast<std::uint32_t>((data.size() + 3) & ~std::size_t{3});
    }
    for (const auto& [tag, data] : tables) {
        file += data;
        file.append((4 - data.size() % 4) % 4, '\0');
    }
    Put32(file, headAt + 8, 0xB1B0AFBAu - Checksum(file));
    return file;
}

}  // namespace

std::string SubsetTrueType(const TSfntTableReader& tables, const std::vector<TSubsetChar>& chars) {
    const std::string_view glyf = tables(SfntTag("glyf"));
    if (glyf.empty()) return {};
    std::string head(tables(SfntTag("head")));
    std::string hhea(tables(SfntTag("hhea")));
    std::string maxp(tables(SfntTag("maxp")));
    const std::string_view hmtx = tables(SfntTag("hmtx"));
    const std::string_view loca = tables(SfntTag("loca"));
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6)
        throw ETrueTypeError("TrueType font without its head, hhea or maxp table");
    const std::uint32_t glyphCount = Get16(maxp, 4);
    const std::uint32_t metricCount = Get16(hhea, 34);
    if (metricCount == 0 || metricCount > glyphCount || hmtx.size() < metricCount * 4 + (glyphCount - metricCount) * 2)
        throw ETrueTypeError("TrueType metrics table shorter than its glyph count");
    const TGlyphTable source(glyf, loca, Get16(head, 50) != 0, glyphCount);

    // The glyphs kept: the missing glyph, the used ones and their parts.
    std::set<std::uint32_t> kept;
    std::vector<std::uint32_t> pending{0};
    for (const TSubsetChar& c : chars) pending.push_back(c.Glyph);
    while (!pending.empty()) {
        const std::uint32_t g = pending.back();
        pending.pop_back();
        if (g >= glyphCount) throw ETrueTypeError("TrueType glyph " + std::to_string(g) + " beyond the glyph count");
        if (!kept.insert(g).second) continue;
        const std::string glyph = source.Glyph(g);
        ForEachComponent(glyph, [&](std::size_t at) { pending.push_back(Get16(glyph, at + 2)); });
    }
    std::map<std::uint32_t, std::uint32_t> newNumber;
    for (const std::uint32_t g : kept) newNumber.emplace(g, static_cast<std::uint32_t>(newNumber.size()));

    std::string glyfOut, locaOut, hmtxOut;
    for (const std::uint32_t g : kept) {
        Append32(locaOut, static_cast<std::uint32_t>(glyfOut.size()));
        std::string glyph = WithoutInstructions(source.Glyph(g));
        ForEachComponent(glyph, [&](std::size_t at) { Put16(glyph, at + 2, newNumber.at(Get16(glyph, at + 2))); });
        glyfOut += glyph;
        const std::uint32_t advance = Get16(hmtx, std::min(g, metricCount - 1) * 4);
        const std::uint32_t bearing =
            g < metricCount ? Get16(hmtx, g * 4 + 2) : Get16(hmtx, metricCount * 4 + (g - metricCount) * 2);
        Append16(hmtxOut, advance);
        Append16(hmtxOut, bearing);
    }
    Append32(locaOut, static_cast<std::uint32_t>(glyfOut.size()));
    const auto newCount = static_cast<std::uint32_t>(kept.size());
    Put16(head, 50, 1);  // long location offsets
    Put16(hhea, 34, newCount);
    Put16(maxp, 4, newCount);

    std::map<char32_t, std::uint32_t> toGlyph;
    for (const TSubsetChar& c : chars)
        if (c.Glyph != 0) toGlyph.emplace(c.Unicode, newNumber.at(c.Glyph));

    std::map<std::uint32_t, std::string> out{{SfntTag("head"), head}, {SfntTag("hhea"), hhea},
                                             {SfntTag("maxp"), maxp}, {SfntTag("glyf"), glyfOut},
                                             {SfntTag("loca"), locaOut}, {SfntTag("hmtx"), hmtxOut},
                                             {SfntTag("cmap"), UnicodeCmap(toGlyph)}};
    // The post table without glyph names (format 3): its first fields stay.
    const std::string_view post = tables(SfntTag("post"));
    std::string postOut(32, '\0');
    if (post.size() >= 32) postOut = std::string(post.substr(0, 32));
    Put32(postOut, 0, 0x00030000);
    out.emplace(SfntTag("post"), postOut);
    // The metrics of the OS/2 table as they are; no hinting programs.
    if (const std::string_view os2 = tables(SfntTag("OS/2")); !os2.empty()) out.emplace(SfntTag("OS/2"), os2);
    return SfntFile(std::move(out));
}

std::string SubsetTrueType(const TFontFace& face, const std::vector<TSubsetChar>& chars) {
    return SubsetTrueType([&face](std::uint32_t tag) { return face.SfntTable(tag); }, chars);
}

}  // namespace vrel
