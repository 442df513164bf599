// The page metafile: a prepared page kept as a list of drawing records with
// geometry in page pixels and pens, brushes and fonts in device-neutral
// codes. Controls draw on a surface through a canvas-like interface; pages
// are stored in the page storage, replayed onto any canvas at any scale, or
// read record by record by the output filters.
#pragma once

#include <cstdint>
#include <algorithm>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/StringList.h"
#include "report/RLMetaPicture.h"
#include "report/graphics/Graphics.h"

namespace vrel {

class TStream;
class TRLWriter;
class TRLReader;
class TCanvas;
class TGraphic;
class TRLGraphicSurface;
class TRLGraphicStorage;

// A page stream or storage file that cannot be read; the message is the
// engine's localised text.
VREL_DECLARE_EXCEPTION(ERLFileCorrupted, Exception);
// A caller error the engine refuses (unbalanced clipping, empty sources).
VREL_DECLARE_EXCEPTION(ERLGraphicError, Exception);

struct TRLMetaColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    friend bool operator==(const TRLMetaColor&, const TRLMetaColor&) = default;
};

struct TRLMetaRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend bool operator==(const TRLMetaRect&, const TRLMetaRect&) = default;
};

struct TRLMetaPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TRLMetaPoint&, const TRLMetaPoint&) = default;
};
using TRLMetaPointArray = std::vector<TRLMetaPoint>;

inline TRLMetaRect ToMetaRect(const TRect& r) { return TRLMetaRect{r.Left, r.Top, r.Right, r.Bottom}; }
inline TRect FromMetaRect(const TRLMetaRect& r) { return TRect{r.Left, r.Top, r.Right, r.Bottom}; }

class TRLMetaPen {
public:
    TRLMetaColor Color;
    std::uint8_t Mode = 5;
    std::uint8_t Style = 1;
    std::int32_t Width = 0;
    void Assign(const TRLMetaPen& other) { *this = other; }
    // A non-zero width becomes Max(1, Round(width * factor)).
    void Inflate(double factor);
    friend bool operator==(const TRLMetaPen&, const TRLMetaPen&) = default;
};

class TRLMetaBrush {
public:
    TRLMetaColor Color;
    std::uint8_t Style = 1;
    void Assign(const TRLMetaBrush& other) { *this = other; }
    friend bool operator==(const TRLMetaBrush&, const TRLMetaBrush&) = default;
};

class TRLGraphicObject;

// Font of a text record; the name lives in the owning surface's font list.
class TRLMetaFont {
public:
    explicit TRLMetaFont(TRLGraphicObject* user) : user_(user) {}
    TRLMetaFont(const TRLMetaFont&) = delete;
    TRLMetaFont& operator=(const TRLMetaFont&) = delete;

    std::int32_t PixelsPerInch = 72;
    std::uint8_t Charset = 0;
    TRLMetaColor Color;
    std::int32_t Height = 0;
    std::int32_t NameId = 0;
    std::uint8_t Pitch = 1;
    std::int32_t Size = 0;
    std::uint8_t Style = 0;

    // Entry NameId of the surface's font list (empty when outside it).
    std::string Name() const;
    // Looks the name up in the surface's font list, adding it when absent.
    void SetName(const std::string& name);
    // Copies every value; the name is resolved again through this font's
    // surface.
    void Assign(const TRLMetaFont& other);

private:
    TRLGraphicObject* user_;
};

// Kind codes of the records, as streams carry them.
enum TRLGraphicKind : std::uint8_t {
    gkPixel = 1, gkLine, gkRectangle, gkText, gkFillRect, gkEllipse, gkPolygon, gkPolyline, gkImage,
    gkSetClipRect, gkResetClipRect, gkArc
};

class TRLGraphicObject {
public:
    virtual ~TRLGraphicObject() = default;
    TRLGraphicObject(const TRLGraphicObject&) = delete;
    TRLGraphicObject& operator=(const TRLGraphicObject&) = delete;

    virtual TRLGraphicKind Kind() const = 0;
    TRLGraphicSurface* Surface() const { return surface_; }

    TRLMetaRect BoundsRect;
    std::int32_t GroupId = 0;
    std::int32_t GeneratorId = 0;
    std::int32_t Tag = 0;  // in memory only

    // The record's payload (without kind and length).
    virtual void SaveToStream(TRLWriter& stream) const;
    virtual void LoadFromStream(TRLReader& stream);
    virtual void PaintTo(TCanvas& canvas, double xFactor, double yFactor, int xDesloc, int yDesloc) = 0;
    // Copies bounds, group and generator ids, then the kind's fields.
    virtual void Assign(const TRLGraphicObject& other);
    virtual void Offset(int xDesloc, int yDesloc);
    virtual void Inflate(double xFactor, double yFactor);

    // A new record of the same kind on the surface, assigned from this one.
    TRLGraphicObject& Clone(TRLGraphicSurface& surface) const;
    TRect TransformRect(const TRLMetaRect& source, double xFactor, double yFactor, int xDesloc, int yDesloc,
                        bool higherRightBottom) const;
    TRect TransformBounds(double xFactor, double yFactor, int xDesloc, int yDesloc, bool higherRightBottom) const {
        return TransformRect(BoundsRect, xFactor, yFactor, xDesloc, yDesloc, higherRightBottom);
    }

protected:
    explicit TRLGraphicObject(TRLGraphicSurface& surface);

private:
    TRLGraphicSurface* surface_;
};

class TRLPixelObject : public TRLGraphicObject {
public:
    explicit TRLPixelObject(TRLGraphicSurface& s) : TRLGraphicObject(s) {}
    TRLGraphicKind Kind() const override { return gkPixel; }
    TRLMetaColor Color;
    void SaveToStream(TRLWriter& stream) const override;
    void LoadFromStream(TRLReader& stream) override;
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
    void Assign(const TRLGraphicObject& other) override;
};

class TRLLineObject : public TRLGraphicObject {
public:
    explicit TRLLineObject(TRLGraphicSurface& s) : TRLGraphicObject(s) {}
    TRLGraphicKind Kind() const override { return gkLine; }
    TRLMetaPoint FromPoint, ToPoint;
    TRLMetaPen Pen;
    TRLMetaBrush Brush;
    void SaveToStream(TRLWriter& stream) const override;
    void LoadFromStream(TRLReader& stream) override;
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
    void Assign(const TRLGraphicObject& other) override;
    void Offset(int xd, int yd) override;
    void Inflate(double xf, double yf) override;
};

// Rectangle and ellipse share their fields.
class TRLPenBrushObject : public TRLGraphicObject {
public:
    TRLMetaPen Pen;
    TRLMetaBrush Brush;
    void SaveToStream(TRLWriter& stream) const override;
    void LoadFromStream(TRLReader& stream) override;
    void Assign(const TRLGraphicObject& other) override;
    void Inflate(double xf, double yf) override;

protected:
    using TRLGraphicObject::TRLGraphicObject;
};

class TRLRectangleObject : public TRLPenBrushObject {
public:
    explicit TRLRectangleObject(TRLGraphicSurface& s) : TRLPenBrushObject(s) {}
    TRLGraphicKind Kind() const override { return gkRectangle; }
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
};

class TRLEllipseObject : public TRLPenBrushObject {
public:
    explicit TRLEllipseObject(TRLGraphicSurface& s) : TRLPenBrushObject(s) {}
    TRLGraphicKind Kind() const override { return gkEllipse; }
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
};

class TRLArcObject : public TRLPenBrushObject {
public:
    explicit TRLArcObject(TRLGraphicSurface& s) : TRLPenBrushObject(s) {}
    TRLGraphicKind Kind() const override { return gkArc; }
    TRLMetaRect ArcRect;  // not stored in streams
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
    void Assign(const TRLGraphicObject& other) override;
    void Offset(int xd, int yd) override;
    void Inflate(double xf, double yf) override;
};

// TextFlags bit of a text drawn a quarter turn anticlockwise (it reads from
// the bottom of its rectangle up). Alignment then places the text along the
// rectangle's height (1 from the bottom, 2 to the top, 3 centred) and Layout
// across its width (1 at the left, 2 at the right, 3 centred). The bit rides
// in the flags every storage version keeps, so the pages need no new field.
constexpr std::uint16_t kMetaTextTurned90 = 0x0100;
// TextFlags bit of a turned text whose glyphs are drawn at `Scale` times its
// font's size (a stretched turned label fitted into its area). Only records
// with the bit carry the scale, after the font, so pages without it read as
// before.
constexpr std::uint16_t kMetaTextScaled = 0x0200;

class TRLTextObject : public TRLGraphicObject {
public:
    explicit TRLTextObject(TRLGraphicSurface& s) : TRLGraphicObject(s), Font(this) {}
    TRLGraphicKind Kind() const override { return gkText; }
    TRLMetaBrush Brush;
    TRLMetaFont Font;
    std::string Text;  // code page 1252 bytes
    TRLMetaPoint Origin;
    std::uint8_t Alignment = 1;
    std::uint8_t Layout = 1;
    std::uint16_t TextFlags = 5;
    double Scale = 1.0;  // with kMetaTextScaled: the glyphs' size over the font's
    // Text with every {name} found in the page's or the storage's macros
    // replaced by its value.
    std::string DisplayText() const;
    void SaveToStream(TRLWriter& stream) const override;
    void LoadFromStream(TRLReader& stream) override;
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
    // Drawn as one run on a canvas that draws runs (DrawsTextRuns).
    void PaintAsRun(TCanvas& canvas, double xf, double yf, int xd, int yd) const;
    void Assign(const TRLGraphicObject& other) override;
    void Offset(int xd, int yd) override;
    void Inflate(double xf, double yf) override;
};

class TRLFillRectObject : public TRLGraphicObject {
public:
    explicit TRLFillRectObject(TRLGraphicSurface& s) : TRLGraphicObject(s) {}
    TRLGraphicKind Kind() const override { return gkFillRect; }
    TRLMetaBrush Brush;
    void SaveToStream(TRLWriter& stream) const override;
    void LoadFromStream(TRLReader& stream) override;
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
    void Assign(const TRLGraphicObject& other) override;
};

class TRLPolygonObject : public TRLGraphicObject {
public:
    explicit TRLPolygonObject(TRLGraphicSurface& s) : TRLGraphicObject(s) {}
    TRLGraphicKind Kind() const override { return gkPolygon; }
    TRLMetaPen Pen;
    TRLMetaBrush Brush;
    TRLMetaPointArray Points;
    void SaveToStream(TRLWriter& stream) const override;
    void LoadFromStream(TRLReader& stream) override;
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
    void Assign(const TRLGraphicObject& other) override;
    void Offset(int xd, int yd) override;
    void Inflate(double xf, double yf) override;
};

class TRLPolylineObject : public TRLGraphicObject {
public:
    explicit TRLPolylineObject(TRLGraphicSurface& s) : TRLGraphicObject(s) {}
    TRLGraphicKind Kind() const override { return gkPolyline; }
    TRLMetaPen Pen;
    TRLMetaPointArray Points;
    void SaveToStream(TRLWriter& stream) const override;
    void LoadFromStream(TRLReader& stream) override;
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
    void Assign(const TRLGraphicObject& other) override;
    void Offset(int xd, int yd) override;
    void Inflate(double xf, double yf) override;
};

// A picture record. The picture itself is shared: every record that draws
// the same picture (a logo on each page) holds the same one, so that a page
// costs a reference rather than a copy of its bitmap.
class TRLImageObject : public TRLGraphicObject {
public:
    explicit TRLImageObject(TRLGraphicSurface& s) : TRLGraphicObject(s) {}
    TRLGraphicKind Kind() const override { return gkImage; }
    // "BMP", "ICO" or "NIL" and the graphic's stream; empty without picture.
    const std::string& Data() const;
    void SetData(std::string data);
    const TRLMetaPictureRef& Picture() const { return picture_; }
    void SetPicture(TRLMetaPictureRef picture) { picture_ = std::move(picture); }
    bool Parity = false;
    // The page stream's form, holding the picture's bytes.
    void SaveToStream(TRLWriter& stream) const override;
    void LoadFromStream(TRLReader& stream) override;
    // The page storage's own form: the picture by its number in the
    // storage's table (added to it when new).
    void SaveToStream(TRLWriter& stream, TRLPictureTable& pictures) const;
    void LoadFromStream(TRLReader& stream, const TRLPictureTable& pictures);
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
    void Assign(const TRLGraphicObject& other) override;

private:
    TRLMetaPictureRef picture_;
};

class TRLSetClipRectObject : public TRLGraphicObject {
public:
    explicit TRLSetClipRectObject(TRLGraphicSurface& s) : TRLGraphicObject(s) {}
    TRLGraphicKind Kind() const override { return gkSetClipRect; }
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
};

class TRLResetClipRectObject : public TRLGraphicObject {
public:
    explicit TRLResetClipRectObject(TRLGraphicSurface& s) : TRLGraphicObject(s) {}
    TRLGraphicKind Kind() const override { return gkResetClipRect; }
    void PaintTo(TCanvas& canvas, double xf, double yf, int xd, int yd) override;
};

// Adds one to the program-wide group counter and returns it.
std::int32_t NewGroupId();

class TRLGraphicSurface {
public:
    TRLGraphicSurface();
    ~TRLGraphicSurface();
    TRLGraphicSurface(const TRLGraphicSurface&) = delete;
    TRLGraphicSurface& operator=(const TRLGraphicSurface&) = delete;

    // ---- Contents ----------------------------------------------------------
    int ObjectCount() const { return static_cast<int>(objects_.size()); }
    TRLGraphicObject& Objects(int index) const;
    // A new record of the kind appended to the page.
    template <typename T>
    T& AddObject() {
        if (objects_.size() == objects_.capacity()) objects_.reserve(std::max<std::size_t>(64, objects_.size() * 2));
        T* object = new (records_.allocate(sizeof(T), alignof(T))) T(*this);
        objects_.emplace_back(object);  // cannot throw: the room was reserved
        return *object;
    }
    TRLGraphicObject& AddObjectOfKind(TRLGraphicKind kind);
    // Removes and destroys one record; the others stay. Its memory returns
    // to the system when the surface is cleared or destroyed.
    void DeleteObject(const TRLGraphicObject& object);

    TRLGraphicStorage* Storage() const { return storage_; }
    // Moves the surface to another storage (or none); the old storage's page
    // cache forgets it without freeing it.
    void SetStorage(TRLGraphicStorage* storage);
    int PageIndex = -1;

    TPoint PenPos;
    int Width = 0;
    int Height = 0;
    TRect Margins;
    bool Opened() const { return opened_; }
    bool Modified = false;
    TStringList Fonts;
    TStringList Macros;
    std::int32_t Tag = 0;
    std::intptr_t GeneratorId = 0;

    // Drawing attributes for the next records (written by assignment).
    TPen Pen;
    TBrush Brush;
    TFont Font;

    TRect ClipRect() const { return clipRect_; }

    // Paper keys kept in Macros.
    int Orientation() const;
    void SetOrientation(int value);
    double PaperWidth() const;
    void SetPaperWidth(double value);
    double PaperHeight() const;
    void SetPaperHeight(double value);
    double OrientedPaperWidth() const { return Orientation() == 1 ? PaperWidth() : PaperHeight(); }
    double OrientedPaperHeight() const { return Orientation() == 1 ? PaperHeight() : PaperWidth(); }
    int OrientedWidth() const { return Orientation() == 1 ? Width : Height; }
    int OrientedHeight() const { return Orientation() == 1 ? Height : Width; }

    // ---- Life ---------------------------------------------------------------
    void Open();
    void Close() { opened_ = false; }
    void Clear();

    // The page stream.
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    void SaveToFile(const std::string& fileName) const;
    void LoadFromFile(const std::string& fileName);

    bool FindFreeRow(int nearRow, int& row) const;
    // Code page 1252 text measured with the surface's font.
    int TextWidth(const std::string& ansi) const;
    int TextHeight(const std::string& ansi) const;

    // ---- Recording -----------------------------------------------------------
    // Opens the surface (which homes the pen) and moves the pen; no record.
    void MoveTo(int x, int y) {
        Touch();
        PenPos = TPoint{x, y};
    }
    void LineTo(int x, int y);
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    void Arc(const TRect& ellipse, const TRect& arc);
    void Arc(int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey);
    void Polygon(const std::vector<TPoint>& points);
    void Polyline(const std::vector<TPoint>& points);
    void FillRect(const TRect& rect);
    void TextOut(int left, int top, const std::string& ansi) { TextOutEx(left, top, ansi, 5); }
    void TextOutEx(int left, int top, const std::string& ansi, std::uint16_t textFlags);
    void TextRect(const TRect& rect, int left, int top, const std::string& ansi) {
        TextRectEx(rect, left, top, ansi, 1, 1, 4);
    }
    // A `scale` other than 1 draws the glyphs that many times the font's size
    // (kMetaTextScaled).
    void TextRectEx(const TRect& rect, int left, int top, const std::string& ansi, std::uint8_t alignment,
                    std::uint8_t layout, std::uint16_t textFlags, double scale = 1.0);
    void Write(const std::string& ansi);
    void Writeln(const std::string& ansi);
    void Draw(int x, int y, const TGraphic* graphic, bool parity = false);
    void StretchDraw(const TRect& rect, const TGraphic* graphic, bool parity = false);
    // The same with the picture already in the record's form, for a control
    // that draws one picture on many pages: every page's record shares it.
    void StretchDrawMeta(const TRect& rect, TRLMetaPictureRef picture, bool parity = false);
    // ScaleDraw of a picture in the record's form (of `width` x `height`).
    void ScaleDrawMeta(const TRect& rect, TRLMetaPictureRef picture, int width, int height, bool center);
    void ScaleDraw(const TRect& rect, const TGraphic* graphic, bool center);
    void ClipDraw(const TRect& rect, const TGraphic* graphic, bool center);
    // Copies a rectangle of a canvas's bitmap as a picture record.
    void CopyRect(const TRect& dest, const TCanvas& canvas, const TRect& source);
    // Every record of the other surface cloned and moved by (x, y); its
    // macro lines appended.
    void Draw(int x, int y, const TRLGraphicSurface& surface);
    void CopyRect(const TRect& dest, const TRLGraphicSurface& surface, const TRect& source);
    void StretchDraw(const TRect& rect, const TRLGraphicSurface& surface);
    void ScaleDraw(const TRect& rect, const TRLGraphicSurface& surface, bool center);
    void ClipDraw(const TRect& rect, const TRLGraphicSurface& surface, bool center);
    void SetClipRect(const TRect& rect);
    // Raises ERLGraphicError when no clip rectangle was set.
    void ResetClipRect();

    // Replays every record onto the canvas, scaled into the rectangle.
    void PaintTo(TCanvas& canvas, const TRect& rect);

    // Replay state used by the clip records.
    void PushReplayClip(const TRect& rect);
    TRect PopReplayClip();

private:
    friend class TRLGraphicStorage;
    void Touch();
    template <typename T>
    T& NewRecord();

    // Records live in one growing block store per page, so that a page of
    // hundreds of records costs a few allocations instead of one each; the
    // owning pointers only run the destructors.
    struct TRecordDestroyer {
        void operator()(TRLGraphicObject* object) const { object->~TRLGraphicObject(); }
    };
    TRLGraphicStorage* storage_ = nullptr;
    std::pmr::monotonic_buffer_resource records_{4096};  // declared before objects_, which it outlives
    std::vector<std::unique_ptr<TRLGraphicObject, TRecordDestroyer>> objects_;
    bool opened_ = false;
    TRect clipRect_;
    std::vector<TRect> clipStack_;
};

}  // namespace vrel
