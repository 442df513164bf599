/*
 * Converts pages between a flat binary layout and the record objects of a page surface.
 * ReadLegacyPage takes the page size, the string table and then the records, and turns each known
 * kind into a surface object; an arc takes up two records. WriteLegacyPage goes the other way and
 * gathers strings and records in memory first, because the string table stands ahead of the
 * records in the output while its entries are found as the objects are walked. Both directions use
 * the same byte offsets inside TRecord, so a change in a Write helper needs the same change in its
 * Read helper.
 */
#include "report/RLLegacyPages.h"

#include <cstring>
#include <vector>

#include "platform/Text.h"
#include "report/RLMetaVCL.h"
#include "report/RLUtils.h"

namespace vrel {

namespace {

// The reader steps through the data by this size and the writer emits records of this length, so
// another value would make stored pages unreadable.
constexpr std::size_t kRecordSize = 120;

// These numbers are stored in byte 28 of a record and must keep their values. The reader treats
// lkImageRead like lkImage; the writer produces lkImage.
enum TLegacyKind : std::uint8_t {
    lkPixel = 0, lkLine = 1, lkRectangle = 2, lkTextOut = 3, lkTextRect = 4, lkFillRect = 5, lkImage = 6,
    lkImageRead = 7, lkEllipse = 8, lkPolygon = 9, lkPolyline = 10, lkSetClip = 11, lkResetClip = 12, lkArc = 13
};

// One record as raw bytes, filled with zeros at the start, so that fields a kind does not use are
// written as zero. Offsets are not checked: the four-byte accessors need an offset of at most 116.
struct TRecord {
    unsigned char bytes[kRecordSize] = {};
    std::int32_t I32(std::size_t offset) const {
        std::uint32_t u = 0;
        // The lowest byte comes first whatever the byte order of the machine: the bytes 2C 01 00
        // 00 give 44 + 1 * 256 = 300, and four FF bytes give -1.
        for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
        return static_cast<std::int32_t>(u);
    }
    std::uint8_t U8(std::size_t offset) const { return bytes[offset]; }
    void SetI32(std::size_t offset, std::int32_t v) {
        // Shifting the unsigned form keeps negative values well defined: -1 becomes four FF bytes,
        // which I32 turns back into -1.
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
    }
    void SetU8(std::size_t offset, std::uint8_t v) { bytes[offset] = v; }
    TRLMetaRect Rect() const { return TRLMetaRect{I32(0), I32(4), I32(8), I32(12)}; }
    void SetRect(const TRLMetaRect& r) {
        SetI32(0, r.Left);
        SetI32(4, r.Top);
        SetI32(8, r.Right);
        SetI32(12, r.Bottom);
    }
};

TRecord ReadRecord(TRLReader& r) {
    TRecord rec;
    const std::string_view bytes = r.Bytes(kRecordSize);
    // memcpy takes the full record length without a check of its own, so it depends on Bytes
    // raising when the page is too short.
    std::memcpy(rec.bytes, bytes.data(), kRecordSize);
    return rec;
}

// Looks up a string index taken from a record. The writer stores -1 in records without a string,
// and that is refused here just like an index past the end of the table.
const std::string& StringAt(const std::vector<std::string>& strings, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= strings.size()) RaiseFileCorrupted();
    return strings[static_cast<std::size_t>(index)];
}

// Mode and style are stored as the numbers of TPenMode and TPenStyle and are converted to the
// surface's own numbering here; WritePen converts them back.
void ReadPen(const TRecord& rec, TRLMetaPen& pen) {
    pen.Color = ToMetaColor(rec.I32(40));
    pen.Mode = ToMetaPenMode(static_cast<TPenMode>(rec.U8(44)));
    pen.Style = ToMetaPenStyle(static_cast<TPenStyle>(rec.U8(45)));
    pen.Width = rec.I32(48);
}
void ReadBrush(const TRecord& rec, TRLMetaBrush& brush) {
    brush.Color = ToMetaColor(rec.I32(56));
    brush.Style = ToMetaBrushStyle(static_cast<TBrushStyle>(rec.U8(60)));
}
// Unpacks a point list held as a string, two four-byte numbers to a point: 24 bytes give 3 points,
// 20 bytes are refused, and an empty string gives an empty list.
TRLMetaPointArray ReadPoints(const std::string& bytes) {
    if (bytes.size() % 8 != 0) RaiseFileCorrupted();
    TRLReader r(bytes);
    TRLMetaPointArray points(bytes.size() / 8);
    for (TRLMetaPoint& p : points) {
        p.X = r.Int32();
        p.Y = r.Int32();
    }
    return points;
}

// Fills the bytes ReadPen takes its values from. Byte 36 is set as well, though ReadPen does not
// look at it; the same goes for byte 52 and ReadBrush.
void WritePen(TRecord& rec, const TRLMetaPen& pen) {
    rec.SetU8(36, 1);
    rec.SetI32(40, FromMetaColor(pen.Color));
    rec.SetU8(44, FromMetaPenMode(pen.Mode));
    rec.SetU8(45, FromMetaPenStyle(pen.Style));
    rec.SetI32(48, pen.Width);
}
void WriteBrush(TRecord& rec, const TRLMetaBrush& brush) {
    rec.SetU8(52, 1);
    rec.SetI32(56, FromMetaColor(brush.Color));
    rec.SetU8(60, FromMetaBrushStyle(brush.Style));
}
// The reverse of ReadPoints. The writer works on the local string, so Finish comes before that
// string is returned.
std::string PointBytes(const TRLMetaPointArray& points) {
    std::string out;
    TRLWriter w(out);
    for (const TRLMetaPoint& p : points) {
        w.Int32(p.X);
        w.Int32(p.Y);
    }
    w.Finish();
    return out;
}

}  // namespace

void ReadLegacyPage(TRLReader& r, TRLGraphicSurface& surface) {
    surface.Clear();
    surface.Width = r.Int32();
    surface.Height = r.Int32();
    // The whole table is read before the first record, because records refer to strings by their
    // position in it.
    std::vector<std::string> strings(r.Count(4));
    for (std::string& s : strings) s = r.String();
    const std::size_t count = r.Count(kRecordSize);
    // These two follow the nesting of clips while reading. Nothing is clipped here; they supply
    // the rectangle stored with a reset record.
    TRect current{0, 0, surface.Width, surface.Height};
    std::vector<TRect> clipStack;
    for (std::size_t i = 0; i < count; ++i) {
        const TRecord rec = ReadRecord(r);
        const TRLMetaRect bounds = rec.Rect();
        switch (rec.U8(28)) {
            case lkPixel: {
                auto& o = surface.AddObject<TRLPixelObject>();
                o.BoundsRect = bounds;
                o.Color = ToMetaColor(rec.I32(32));
                break;
            }
            case lkLine: {
                auto& o = surface.AddObject<TRLLineObject>();
                // A line keeps its two end points in the rectangle fields, in drawing direction,
                // so Left may exceed Right. The bounds have to be put in order: from (50,10) to
                // (20,40) gives the bounds 20, 10, 50, 40.
                o.FromPoint = TRLMetaPoint{bounds.Left, bounds.Top};
                o.ToPoint = TRLMetaPoint{bounds.Right, bounds.Bottom};
                o.BoundsRect = TRLMetaRect{std::min(bounds.Left, bounds.Right), std::min(bounds.Top, bounds.Bottom),
                                           std::max(bounds.Left, bounds.Right), std::max(bounds.Top, bounds.Bottom)};
                ReadPen(rec, o.Pen);
                break;
            }
            case lkRectangle:
            case lkEllipse: {
                // Both kinds hold pen and brush at the same offsets and are filled through their
                // common base. The cast on the first arm gives the two arms of the conditional one
                // type.
                TRLPenBrushObject& o = rec.U8(28) == lkRectangle
                                           ? static_cast<TRLPenBrushObject&>(surface.AddObject<TRLRectangleObject>())
                                           : surface.AddObject<TRLEllipseObject>();
                o.BoundsRect = bounds;
                ReadPen(rec, o.Pen);
                ReadBrush(rec, o.Brush);
                break;
            }
            case lkTextOut:
            case lkTextRect: {
                // Both indexes are resolved before the text object is added, so a bad index raises
                // without leaving a half-filled text on the surface.
                const std::string& text = StringAt(strings, rec.I32(112));
                const std::string& fontName = StringAt(strings, rec.I32(104));
                auto& o = surface.AddObject<TRLTextObject>();
                o.BoundsRect = bounds;
                o.Text = text;
                o.Origin = TRLMetaPoint{rec.I32(16), rec.I32(20)};
                // Alignment is stored counting from 0 and kept on the surface counting from 1: a
                // stored 2 becomes 3. The record has no field for Layout, so it is set to 1.
                o.Alignment = static_cast<std::uint8_t>(rec.U8(116) + 1);
                o.Layout = 1;
                // The result is 4 or 5: bit 4 is set in both cases, and bit 1 is added for
                // lkTextOut or when byte 117 is not zero.
                o.TextFlags = static_cast<std::uint16_t>(4 | ((rec.U8(117) != 0 || rec.U8(28) == lkTextOut) ? 1 : 0));
                ReadBrush(rec, o.Brush);
                o.Font.PixelsPerInch = ScreenPPI;
                o.Font.Charset = rec.U8(93);
                o.Font.Color = ToMetaColor(rec.I32(72));
                o.Font.Height = rec.I32(76);
                // The name goes into the surface's font table and the font keeps its index. This
                // works because AddObject has already tied the text to the surface.
                o.Font.SetName(fontName);
                o.Font.Pitch = ToMetaFontPitch(static_cast<TFontPitch>(rec.U8(80)));
                // Needs Height and PixelsPerInch set above. A Height of -16 at 96 pixels per inch
                // gives -(-16 * 72 / 96) = 12 points.
                o.Font.Size = -RLRound(o.Font.Height * 72.0 / o.Font.PixelsPerInch);
                o.Font.Style = rec.U8(92) & 15;
                break;
            }
            case lkFillRect: {
                auto& o = surface.AddObject<TRLFillRectObject>();
                o.BoundsRect = bounds;
                ReadBrush(rec, o.Brush);
                break;
            }
            case lkImage:
            case lkImageRead: {
                const std::string& data = StringAt(strings, rec.I32(112));
                std::unique_ptr<TGraphic> graphic;
                // The stored data lacks its three-letter tag, which is put back from byte 24: 0
                // for a bitmap, 2 for an icon. With another value the graphic stays null and the
                // image is recorded without one. A decoding error is turned into the same
                // exception as other damage.
                try {
                    if (rec.U8(24) == 0) graphic = FromMetaGraphic("BMP" + data);
                    else if (rec.U8(24) == 2) graphic = FromMetaGraphic("ICO" + data);
                } catch (const Exception&) {
                    RaiseFileCorrupted();
                }
                auto& o = surface.AddObject<TRLImageObject>();
                o.BoundsRect = bounds;
                o.SetPicture(MakeMetaPicture(graphic.get()));
                o.Parity = false;
                break;
            }
            case lkPolygon: {
                auto& o = surface.AddObject<TRLPolygonObject>();
                o.BoundsRect = bounds;
                o.Points = ReadPoints(StringAt(strings, rec.I32(112)));
                ReadPen(rec, o.Pen);
                ReadBrush(rec, o.Brush);
                break;
            }
            case lkPolyline: {
                auto& o = surface.AddObject<TRLPolylineObject>();
                o.BoundsRect = bounds;
                o.Points = ReadPoints(StringAt(strings, rec.I32(112)));
                ReadPen(rec, o.Pen);
                break;
            }
            case lkSetClip: {
                // The rectangle in force is saved before it is replaced, so the matching reset can
                // bring it back.
                clipStack.push_back(current);
                current = FromMetaRect(bounds);
                surface.AddObject<TRLSetClipRectObject>().BoundsRect = bounds;
                break;
            }
            case lkResetClip: {
                // A reset without its set goes back to the page rectangle.
                if (clipStack.empty()) {
                    current = TRect{0, 0, surface.Width, surface.Height};
                } else {
                    current = clipStack.back();
                    clipStack.pop_back();
                }
                // The reset record gets the rectangle that holds after it: with clip A and clip B
                // set inside it, the first reset carries A and the second the page rectangle.
                surface.AddObject<TRLResetClipRectObject>().BoundsRect = ToMetaRect(current);
                break;
            }
            case lkArc: {
                auto& o = surface.AddObject<TRLArcObject>();
                o.BoundsRect = bounds;
                ReadPen(rec, o.Pen);
                // The record after an arc holds the arc's start and end points. It is taken here
                // and i is advanced, or the loop would read it as another arc and run past the
                // record count. An arc that is the last record has no companion and keeps its
                // default ArcRect.
                if (i + 1 < count) {
                    o.ArcRect = ReadRecord(r).Rect();
                    ++i;
                }
                break;
            }
            default:
                break;  // kinds above 13 carry nothing
        }
    }
}

// Walks the objects in drawing order and keeps that order in the records, since later objects
// paint over earlier ones and clips apply to what follows them.
std::string WriteLegacyPage(const TRLGraphicSurface& surface) {
    std::vector<std::string> strings;
    std::vector<TRecord> records;
    // Appends without looking for duplicates and returns the new entry's index, so equal texts
    // take separate entries.
    auto addString = [&](std::string s) {
        strings.push_back(std::move(s));
        return static_cast<std::int32_t>(strings.size() - 1);
    };
    // Font names, unlike texts, are shared: names that SameText finds equal use the entry of the
    // first one met.
    std::vector<std::pair<std::string, std::int32_t>> fontIndexes;
    auto fontIndex = [&](const std::string& name) {
        for (const auto& [known, index] : fontIndexes)
            if (SameText(known, name)) return index;
        const std::int32_t index = addString(name);
        fontIndexes.emplace_back(name, index);
        return index;
    };
    for (int i = 0; i < surface.ObjectCount(); ++i) {
        const TRLGraphicObject& object = surface.Objects(i);
        TRecord rec;
        rec.SetRect(object.BoundsRect);
        // Marks the record as having no string; kinds that own one overwrite this below.
        rec.SetI32(112, -1);
        switch (object.Kind()) {
            case gkPixel:
                rec.SetU8(28, lkPixel);
                rec.SetI32(32, FromMetaColor(static_cast<const TRLPixelObject&>(object).Color));
                break;
            case gkLine: {
                const auto& o = static_cast<const TRLLineObject&>(object);
                rec.SetU8(28, lkLine);
                // Replaces the bounds set above by the end points, which is where the reader looks
                // for them. The bounds need no storing, as the reader works them out again.
                rec.SetRect(TRLMetaRect{o.FromPoint.X, o.FromPoint.Y, o.ToPoint.X, o.ToPoint.Y});
                WritePen(rec, o.Pen);
                break;
            }
            case gkRectangle:
            case gkEllipse:
            case gkArc: {
                const auto& o = static_cast<const TRLPenBrushObject&>(object);
                rec.SetU8(28, object.Kind() == gkRectangle ? lkRectangle : object.Kind() == gkEllipse ? lkEllipse : lkArc);
                WritePen(rec, o.Pen);
                WriteBrush(rec, o.Brush);
                break;
            }
            case gkText: {
                const auto& o = static_cast<const TRLTextObject&>(object);
                // Bit 1 of the flags is written twice, as the record kind and in byte 117; the
                // reader sets it again from either.
                rec.SetU8(28, (o.TextFlags & 1) ? lkTextOut : lkTextRect);
                rec.SetI32(16, o.Origin.X);
                rec.SetI32(20, o.Origin.Y);
                WriteBrush(rec, o.Brush);
                rec.SetU8(64, 1);
                rec.SetI32(72, FromMetaColor(o.Font.Color));
                rec.SetI32(76, o.Font.Height);
                rec.SetU8(80, FromMetaFontPitch(o.Font.Pitch));
                rec.SetU8(92, o.Font.Style & 15);
                rec.SetU8(93, o.Font.Charset);
                rec.SetI32(112, addString(o.Text));
                rec.SetI32(104, fontIndex(o.Font.Name()));
                // Alignment 1 is stored as 0, matching the reader, which adds 1.
                rec.SetU8(116, static_cast<std::uint8_t>(o.Alignment - 1));
                rec.SetU8(117, (o.TextFlags & 1) ? 1 : 0);
                break;
            }
            case gkFillRect:
                rec.SetU8(28, lkFillRect);
                WriteBrush(rec, static_cast<const TRLFillRectObject&>(object).Brush);
                break;
            case gkImage: {
                const auto& o = static_cast<const TRLImageObject&>(object);
                rec.SetU8(28, lkImage);
                // The first three characters name the format. They are kept as a number in byte 24
                // and cut from the stored data; data of three characters or fewer leaves an empty
                // string.
                const std::string tag = o.Data().substr(0, 3);
                // "NIL" (no picture) gets a graphic byte the reader creates nothing for.
                rec.SetU8(24, tag == "BMP" ? 0 : tag == "ICO" ? 2 : 1);
                rec.SetI32(112, addString(o.Data().size() > 3 ? o.Data().substr(3) : std::string()));
                break;
            }
            case gkPolygon: {
                const auto& o = static_cast<const TRLPolygonObject&>(object);
                rec.SetU8(28, lkPolygon);
                WritePen(rec, o.Pen);
                WriteBrush(rec, o.Brush);
                rec.SetI32(112, addString(PointBytes(o.Points)));
                break;
            }
            case gkPolyline: {
                const auto& o = static_cast<const TRLPolylineObject&>(object);
                rec.SetU8(28, lkPolyline);
                WritePen(rec, o.Pen);
                rec.SetI32(112, addString(PointBytes(o.Points)));
                break;
            }
            case gkSetClipRect: rec.SetU8(28, lkSetClip); break;
            case gkResetClipRect: rec.SetU8(28, lkResetClip); break;
        }
        records.push_back(rec);
        // The companion must follow its arc directly, as the reader takes the next record without
        // looking at its kind.
        if (object.Kind() == gkArc) {
            TRecord companion;
            companion.SetU8(28, lkArc);
            companion.SetRect(static_cast<const TRLArcObject&>(object).ArcRect);
            records.push_back(companion);
        }
    }
    std::string out;
    TRLWriter w(out);
    w.Int32(surface.Width);
    w.Int32(surface.Height);
    w.Int32(static_cast<std::int32_t>(strings.size()));
    for (const std::string& s : strings) w.String(s);
    // Counts records rather than objects: three objects of which one is an arc make four records.
    w.Int32(static_cast<std::int32_t>(records.size()));
    for (const TRecord& rec : records) w.Bytes(std::string_view(reinterpret_cast<const char*>(rec.bytes), kRecordSize));
    w.Finish();
    return out;
}

}  // namespace vrel
