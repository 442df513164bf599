// Page surface recording, record transforms, macro expansion, free rows,
// clipping, replay onto a canvas and the metafile conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ReportTestSupport.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaVCL.h"
#include "report/RLUtils.h"
#include "report/graphics/FontService.h"

namespace vrel {
namespace {

// Checks the report drawing layer in stages, from recording through changes to the records to
// drawing on a canvas. A surface turns drawing calls into numbered records, and the recording
// tests read these back through Objects to compare bounds, fonts, groups and clips with worked
// values. Other tests change or copy those records, or go through PaintTo onto a bitmap and
// inspect its pixels. The remaining tests call the conversion and canvas helpers directly. Each
// test builds its own surfaces and bitmaps; the group counter is program-wide, so its test
// compares relative values.
TRLMetaRect MR(int l, int t, int r, int b) { return TRLMetaRect{l, t, r, b}; }

// The area is cut to the bitmap first, so a rectangle reaching past the edge is accepted and an
// empty one gives false. Right and Bottom are exclusive.
bool AnyPixel(const TBitmap& bmp, const TRect& area, TColor color) {
    for (int y = std::max(0, area.Top); y < std::min(bmp.Height(), area.Bottom); ++y)
        for (int x = std::max(0, area.Left); x < std::min(bmp.Width(), area.Right); ++x)
            if (bmp.Pixel(x, y) == color) return true;
    return false;
}

// Counts whatever is not pure white, including the intermediate shades of smoothed text. It
// therefore relies on a new bitmap starting out white.
bool AnyInk(const TBitmap& bmp, const TRect& area) {
    for (int y = std::max(0, area.Top); y < std::min(bmp.Height(), area.Bottom); ++y)
        for (int x = std::max(0, area.Left); x < std::min(bmp.Width(), area.Right); ++x)
            if (bmp.Pixel(x, y) != clWhite) return true;
    return false;
}

// MoveTo adds no record, so the line is object 0. Shape bounds are the extremes of the points
// widened by one pixel on each side: x 10 to 20 and y 5 to 10 become 9, 4, 21, 11. Text bounds are
// not widened; they start at the given point and measure the text.
TEST(Surface, RecordedBoundsFollowEachOperation) {
    TRLGraphicSurface s;
    s.Width = 800;
    s.Height = 600;
    s.MoveTo(20, 5);
    s.LineTo(10, 10);
    EXPECT_EQ(s.Objects(0).BoundsRect, MR(9, 4, 21, 11));
    EXPECT_EQ(s.PenPos, Point(10, 10));
    s.Polygon({{0, 0}, {10, 0}, {5, 8}});
    EXPECT_EQ(s.Objects(1).BoundsRect, MR(-1, -1, 11, 9));
    s.Polyline({{3, 4}, {6, 2}});
    EXPECT_EQ(s.Objects(2).BoundsRect, MR(2, 1, 7, 5));
    s.Font.SetName("Arial");
    s.Font.SetSize(8);
    s.TextOut(100, 50, "Total");
    const auto& text = dynamic_cast<const TRLTextObject&>(s.Objects(3));
    EXPECT_EQ(text.BoundsRect, MR(100, 50, 100 + s.TextWidth("Total"), 50 + s.TextHeight("Total")));
    EXPECT_EQ(text.TextFlags, 5);
    EXPECT_EQ(text.Font.Name(), "Arial");
    EXPECT_EQ(text.Font.Size, 8);
    // The height follows from the size and resolution: 8 * 96 / 72 = 10.67, rounded to 11 and
    // stored negative.
    EXPECT_EQ(text.Font.Height, -11);
    EXPECT_EQ(text.Font.PixelsPerInch, 96);
    EXPECT_TRUE(s.Modified);
    EXPECT_TRUE(s.Opened());
}

// Writing starts at the margin corner. Write moves the pen right by the text width and keeps the
// row; Writeln returns to the left margin and goes down by one text height.
TEST(Surface, WriteAndWritelnMoveThePen) {
    TRLGraphicSurface s;
    s.Margins = Rect(7, 3, 0, 0);
    s.Font.SetName("Times New Roman");
    s.Write("ab");
    EXPECT_EQ(s.PenPos, Point(7 + s.TextWidth("ab"), 3));
    s.Writeln("c");
    EXPECT_EQ(s.PenPos, Point(7, 3 + s.TextHeight("c")));
}

TEST(Surface, JustifiedTextIsWidenedAtRecordingButASingleWordIsNot) {
    TRLGraphicSurface s;
    s.Font.SetName("Arial");
    // The fourth-last argument is the text, and the 4 after it asks for justification. The extra
    // blanks go into the stored text itself, so a replay needs no justifying step for them.
    s.TextRectEx(Rect(0, 0, 200, 20), 0, 0, "um dois tres", 4, 1, 4);
    const auto& t = dynamic_cast<const TRLTextObject&>(s.Objects(0));
    EXPECT_GT(t.Text.size(), std::string("um dois tres").size());
    // Half a blank, in whole pixels, is held back from the 200 pixel width. The widened text must
    // stay within what is left, yet come less than two blanks short of it.
    const int half = s.TextWidth(" ") / 2;
    EXPECT_LE(s.TextWidth(t.Text), 200 - half);
    EXPECT_GT(s.TextWidth(t.Text + "  "), 200 - half) << "one more space would still have fitted";
    // With no gap between words there is nowhere to put blanks, so the text is stored unchanged
    // although it is much narrower than the area.
    s.TextRectEx(Rect(0, 0, 200, 20), 0, 0, "palavra", 4, 1, 4);
    EXPECT_EQ(dynamic_cast<const TRLTextObject&>(s.Objects(1)).Text, "palavra");
}

TEST(Surface, MacroExpansion) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    auto page = std::make_unique<TRLGraphicSurface>();
    // The raw pointer stays usable after the page is moved into the storage, because moving a
    // unique_ptr passes on the same object.
    TRLGraphicSurface* p = page.get();
    page->Macros.Add("PageNo=3");
    // This name is defined on the storage and not on the page, so the first case proves that
    // lookup goes on from the page to its storage.
    storage->Macros.Add("LastPageNumber=10");
    storage->Add(std::move(page));
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"{PageNo} of {LastPageNumber}", "3 of 10"},
        {"{pageno}", "3"},
        {"{NoSuchName} {PageNo}", "{NoSuchName} 3"},
        {"{PageNo} {open", "3 {open"},
        {"no macros", "no macros"},
        {"{}", "{}"},
    };
    // Names match without regard to case. An unknown name, an empty pair of braces and an unclosed
    // brace are shown as written, and do not stop later names from being expanded.
    for (const Case& c : cases) {
        auto& t = p->AddObject<TRLTextObject>();
        t.Text = c.text;
        EXPECT_EQ(t.DisplayText(), c.shown) << c.text;
        // Expansion happens only when the text is displayed. The record keeps its macros, so a
        // value that becomes known later can still appear.
        EXPECT_EQ(t.Text, c.text);
    }
    // A value is not expanded again.
    p->Macros.Add("Loop={PageNo}");
    auto& loop = p->AddObject<TRLTextObject>();
    loop.Text = "{Loop}";
    EXPECT_EQ(loop.DisplayText(), "{PageNo}");
    storage->Unlink(nullptr);
}

// The row climbs to the top of a guarded text that it falls inside, and repeats until none covers
// it. From 100, the text 90 to 110 moves it to 90, then the text 80 to 95 moves it to 80. Texts
// with flags 1 or 0 do not move it. Climbing to row 0 gives false.
TEST(Surface, FindFreeRowClimbsGuardedTextsOnly) {
    struct Case {
        std::vector<std::pair<TRLMetaRect, std::uint16_t>> texts;
        int near;
        int row;
        bool result;
    } cases[] = {
        {{{MR(0, 90, 10, 110), 4}, {MR(0, 80, 10, 95), 4}}, 100, 80, true},
        {{{MR(0, 80, 10, 95), 4}, {MR(0, 90, 10, 110), 4}}, 100, 80, true},  // needs a second pass
        {{{MR(0, 90, 10, 110), 1}, {MR(0, 80, 10, 95), 0}}, 100, 100, true},
        {{{MR(0, 0, 10, 50), 4}}, 20, 0, false},
        {{{MR(0, 100, 10, 120), 4}}, 100, 100, true},  // the edge itself is free
    };
    for (const Case& c : cases) {
        TRLGraphicSurface s;
        for (const auto& [bounds, flags] : c.texts) {
            auto& t = s.AddObject<TRLTextObject>();
            t.BoundsRect = bounds;
            t.TextFlags = flags;
        }
        // The starting -1 is no possible answer here, so the check on row also proves that it is
        // written when the result is false.
        int row = -1;
        EXPECT_EQ(s.FindFreeRow(c.near, row), c.result);
        EXPECT_EQ(row, c.row);
    }
}

// A record stores its font name as an index into its surface's list. The clone must look the name
// up again in the target: b already holds one name at index 0, so Arial is added at index 1.
// Keeping an index from another list could select a different font.
TEST(Surface, CloneResolvesTheFontThroughItsNewSurface) {
    TRLGraphicSurface a, b;
    b.Fonts.Add("Courier New");
    a.Font.SetName("Arial");
    a.TextOut(0, 0, "x");
    TRLGraphicObject& copy = a.Objects(0).Clone(b);
    EXPECT_EQ(dynamic_cast<TRLTextObject&>(copy).Font.Name(), "Arial");
    EXPECT_EQ(b.Fonts.Count(), 2);
    EXPECT_EQ(dynamic_cast<TRLTextObject&>(copy).Font.NameId, 1);
}

TEST(Surface, GroupIdsComeFromTheProgramCounter) {
    const std::int32_t group = NewGroupId();
    EXPECT_EQ(NewGroupId(), group + 1);
    TRLGraphicSurface s;
    // Recording does not advance the counter; a new record takes the number issued last, here
    // group + 1.
    s.FillRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(s.Objects(0).GroupId, group + 1);
    EXPECT_EQ(s.Objects(0).GeneratorId, 0);
}

TEST(Surface, TransformsAndInflation) {
    TRLGraphicSurface s;
    // This reference is used again after the next AddObject, so existing records must not move in
    // memory when the list grows.
    auto& line = s.AddObject<TRLLineObject>();
    line.BoundsRect = MR(0, 0, 10, 10);
    line.FromPoint = {1, 3};
    line.ToPoint = {5, 5};
    line.Pen.Width = 3;
    // Each coordinate is multiplied by the factor of its own axis, then rounded. Exact halves go
    // to the even neighbour, so 0.5 gives 0 but 1.5 gives 2.
    line.Inflate(0.5, 2);
    EXPECT_EQ(line.BoundsRect, MR(0, 0, 5, 20));
    EXPECT_EQ(line.FromPoint, (TRLMetaPoint{0, 6}));  // 0.5 rounds to even
    EXPECT_EQ(line.ToPoint, (TRLMetaPoint{2, 10}));   // 2.5 rounds to even
    EXPECT_EQ(line.Pen.Width, 2);                     // 1.5 rounds to even
    auto& text = s.AddObject<TRLTextObject>();
    text.Font.Size = 9;
    text.Origin = {4, 4};
    // The font size follows the 0.5 here: 9 * 0.5 = 4.5, which rounds to 4. The origin becomes 4,
    // 2, and the later offset of 10, 20 is added to that.
    text.Inflate(1, 0.5);
    EXPECT_EQ(text.Font.Size, 4);
    text.Offset(10, 20);
    EXPECT_EQ(text.Origin, (TRLMetaPoint{14, 22}));
    // At 0.3 both edges round to 3, since 10 gives 3.0 and 11 gives 3.3. The last argument decides
    // whether such a collapsed rectangle is widened to one pixel or left empty.
    EXPECT_EQ(line.TransformRect(MR(10, 10, 11, 11), 0.3, 0.3, 0, 0, true), Rect(3, 3, 4, 4));
    EXPECT_EQ(line.TransformRect(MR(10, 10, 11, 11), 0.3, 0.3, 0, 0, false), Rect(3, 3, 3, 3));
    TRLMetaPen pen;
    pen.Width = 0;
    // Width 0 stays 0 at any factor, while a pen that had a width never shrinks below 1: 3 * 0.1 =
    // 0.3 still gives 1.
    pen.Inflate(10);
    EXPECT_EQ(pen.Width, 0);
    pen.Width = 3;
    pen.Inflate(0.1);
    EXPECT_EQ(pen.Width, 1);
}

TEST(Surface, DrawAndCopyRectOfAnotherSurface) {
    TRLGraphicSurface band;
    band.Width = 100;
    band.Height = 20;
    band.Macros.Add("Band=1");
    band.Rectangle(0, 0, 100, 20);
    band.FillRect(Rect(200, 200, 210, 210));  // outside the copied source
    TRLGraphicSurface page;
    page.Width = 800;
    page.Height = 600;
    // Draw copies both records, shifted by 10, 30 and without a clip, even the one lying outside
    // the band's 100 by 20. It also brings the band's macros along, which CopyRect does not.
    page.Draw(10, 30, band);
    EXPECT_EQ(page.ObjectCount(), 2);
    EXPECT_EQ(page.Objects(0).BoundsRect, MR(10, 30, 110, 50));
    EXPECT_EQ(page.Macros.Count(), 1);

    TRLGraphicSurface zoom;
    // The factor is 200 / 100 = 2 across and 40 / 20 = 2 down. The copy is enclosed in a clip and
    // its reset, and the record outside the source rectangle is left out.
    zoom.CopyRect(Rect(0, 0, 200, 40), band, Rect(0, 0, 100, 20));
    ASSERT_EQ(zoom.ObjectCount(), 3);  // clip, rectangle, reset
    EXPECT_EQ(zoom.Objects(0).Kind(), gkSetClipRect);
    EXPECT_EQ(zoom.Objects(1).BoundsRect, MR(0, 0, 200, 40));
    EXPECT_EQ(zoom.Objects(2).Kind(), gkResetClipRect);
    EXPECT_EQ(zoom.Macros.Count(), 0);
    // A source of zero width gives no usable factor, so the call is refused.
    EXPECT_THROW(zoom.CopyRect(Rect(0, 0, 10, 10), band, Rect(5, 5, 5, 30)), ERLGraphicError);
}

TEST(Surface, ClipRecordsNestAndAnUnbalancedResetIsRefused) {
    TRLGraphicSurface s;
    s.Width = 50;
    s.Height = 40;
    s.SetClipRect(Rect(1, 2, 3, 4));
    EXPECT_EQ(s.ClipRect(), Rect(1, 2, 3, 4));
    s.ResetClipRect();
    EXPECT_EQ(s.ClipRect(), Rect(0, 0, 50, 40));
    // The reset record carries the bounds of the clip it ends. With no clip left open, ClipRect is
    // the whole surface and another reset throws.
    EXPECT_EQ(s.Objects(1).BoundsRect, MR(1, 2, 3, 4));
    EXPECT_THROW(s.ResetClipRect(), ERLGraphicError);
}

TEST(Replay, ScaledShapesAndTheZeroWidthPage) {
    struct Case {
        const char* name;
        // Fills the surface before the replay. The shapes use red for both pen and brush, so the
        // colour is found whether the outline or the inside survives the scaling.
        std::function<void(TRLGraphicSurface&)> record;
        // Used for the height as well, so both axes get the same factor: a 30 pixel target over
        // 100 gives 0.3.
        int width;
        TRect target;
        TRect inked;   // area that must hold the colour
        TRect clean;   // area that must stay white
    } cases[] = {
        {"1-pixel rectangle at 0.3 keeps one pixel",
         [](TRLGraphicSurface& s) { s.Brush.Color = clRed; s.Pen.Color = clRed; s.Rectangle(10, 10, 11, 11); },
         100, Rect(0, 0, 30, 30), Rect(3, 3, 4, 4), Rect(5, 5, 30, 30)},
        {"1-pixel ellipse at 0.3 vanishes",
         [](TRLGraphicSurface& s) { s.Brush.Color = clRed; s.Pen.Color = clRed; s.Ellipse(10, 10, 11, 11); },
         100, Rect(0, 0, 30, 30), Rect(0, 0, 0, 0), Rect(0, 0, 30, 30)},
        {"width 0 uses factor 1 at the origin",
         [](TRLGraphicSurface& s) { s.Brush.Color = clRed; s.FillRect(Rect(0, 0, 5, 5)); },
         0, Rect(10, 10, 20, 20), Rect(10, 10, 15, 15), Rect(15, 15, 30, 30)},
    };
    for (const Case& c : cases) {
        TRLGraphicSurface s;
        s.Width = c.width;
        s.Height = c.width;
        c.record(s);
        TBitmap bmp(40, 40);
        s.PaintTo(bmp.Canvas(), c.target);
        // An empty area means that no colour is expected, as for the ellipse that vanishes;
        // AnyPixel would return false for it.
        if (!IsRectEmpty(c.inked)) {
            EXPECT_TRUE(AnyPixel(bmp, c.inked, clRed)) << c.name;
        }
        EXPECT_FALSE(AnyInk(bmp, c.clean)) << c.name;
        EXPECT_FALSE(bmp.Canvas().Clipped()) << c.name << ": the canvas clip is removed after the replay";
    }
}

TEST(Replay, ARightAlignedTextEndsHalfABlankInsideItsArea) {
    TRLGraphicSurface s;
    s.Width = 200;
    s.Height = 40;
    s.Font.SetName("Arial");
    s.Font.SetSize(10);
    s.Font.Color = clBlack;
    s.Brush.Style = bsClear;
    s.TextRectEx(Rect(0, 0, 150, 30), 0, 0, "IIII", 2, 1, 4);
    TBitmap bmp(200, 40);
    s.PaintTo(bmp.Canvas(), Rect(0, 0, 200, 40));
    const int space = s.TextWidth(" ");
    // The whole-number division makes the inset round up: a blank of 3 pixels gives 150 - 3 + 1 =
    // 148, two pixels inside the edge.
    const int end = 150 - space + space / 2;  // text end: right edge less half a blank
    EXPECT_TRUE(AnyInk(bmp, Rect(end - 4, 0, end, 40)));
    EXPECT_FALSE(AnyInk(bmp, Rect(end + 1, 0, 200, 40)));
}

// A turned text with a scale is drawn that many times larger on a canvas,
// centred in its area as the unscaled one: its ink grows by the scale in
// both directions.
TEST(Replay, AScaledTurnedTextGrowsByItsScaleOnTheCanvas) {
    // Replays one turned text at scale 1:1 and returns the box around its ink, so that two scales
    // can be compared under otherwise equal conditions.
    auto inkBox = [](double scale) {
        TRLGraphicSurface s;
        s.Width = 120;
        s.Height = 300;
        s.Font.SetName("Times New Roman");
        s.Font.SetSize(8);
        s.Font.Color = clBlack;
        s.Brush.Style = bsClear;
        s.TextRectEx(Rect(20, 10, 100, 290), 20, 10, "TRANSPORTADOR", 3, 3, 4 | kMetaTextTurned90, scale);
        TBitmap bmp(120, 300);
        s.PaintTo(bmp.Canvas(), Rect(0, 0, 120, 300));
        // The box starts inside out, beyond the 120 by 300 bitmap, so the first inked pixel sets
        // all four sides. Without ink its height and width stay equal and the assertion on the
        // plain text fails.
        TRect box{1000, 1000, -1, -1};
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x)
                if (bmp.Pixel(x, y) != clWhite) {
                    box.Left = std::min(box.Left, x);
                    box.Top = std::min(box.Top, y);
                    box.Right = std::max(box.Right, x + 1);
                    box.Bottom = std::max(box.Bottom, y + 1);
                }
        return box;
    };
    const TRect plain = inkBox(1.0), big = inkBox(2.5);
    ASSERT_GT(plain.Height(), plain.Width()) << "the text runs up the area";
    EXPECT_NEAR(big.Height(), 2.5 * plain.Height(), 0.08 * 2.5 * plain.Height());
    // The tolerance is wider across the text than along it, 15 against 8 percent, because the
    // short side has few pixels and rounding weighs more.
    EXPECT_NEAR(big.Width(), 2.5 * plain.Width(), 0.15 * 2.5 * plain.Width());
    // The sum of two opposite edges is twice the centre, so a tolerance of 4 lets the centre shift
    // by 2 pixels.
    EXPECT_NEAR(big.Top + big.Bottom, plain.Top + plain.Bottom, 4) << "centred along the area";
    EXPECT_NEAR(big.Left + big.Right, plain.Left + plain.Right, 4) << "centred across it";
}

// Codes outside the known range fall back to a default instead of failing: pen modes 0 and 17 give
// copy, pen style 9 gives solid. Pen styles without a code of their own are stored as 1, so they
// do not survive a round trip.
TEST(Conversions, CodesBothWays) {
    EXPECT_EQ(FromMetaPenMode(0), pmCopy);
    EXPECT_EQ(FromMetaPenMode(17), pmCopy);
    EXPECT_EQ(FromMetaPenMode(15), pmXor);
    EXPECT_EQ(ToMetaPenMode(pmBlack), 1);
    EXPECT_EQ(ToMetaPenStyle(psAlternate), 1);
    EXPECT_EQ(ToMetaPenStyle(psUserStyle), 1);
    EXPECT_EQ(ToMetaPenStyle(psInsideFrame), 7);
    EXPECT_EQ(FromMetaPenStyle(9), psSolid);
    EXPECT_EQ(FromMetaBrushStyle(8), bsDiagCross);
    EXPECT_EQ(FromMetaBrushStyle(0), bsSolid);
    EXPECT_EQ(FromMetaFontPitch(3), fpFixed);
    EXPECT_EQ(FromMetaFontPitch(7), fpDefault);
    EXPECT_EQ(ToMetaTextLayout(tlCenter), 3);
    EXPECT_EQ(ToMetaTextLayout(tlBottom), 2);
    // The lowest byte of the colour value comes first in the record, so 0x123456 becomes 0x56,
    // 0x34, 0x12. A system colour such as clWindow is resolved to real components before it is
    // stored.
    EXPECT_EQ(ToMetaColor(0x123456), (TRLMetaColor{0x56, 0x34, 0x12}));
    EXPECT_EQ(FromMetaColor(TRLMetaColor{0x56, 0x34, 0x12}), 0x123456);
    EXPECT_EQ(ToMetaColor(clWindow), (TRLMetaColor{255, 255, 255}));
    EXPECT_EQ(FromMetaGraphic("NIL"), nullptr);
    EXPECT_EQ(FromMetaGraphic(""), nullptr);
    // An unknown kind of picture gives null, while a known prefix followed by unreadable data
    // throws. Callers must be ready for both.
    EXPECT_EQ(FromMetaGraphic("PNG1234"), nullptr);
    EXPECT_THROW(FromMetaGraphic("BMPdamaged"), EInvalidGraphic);
}

TEST(Conversions, PenWidthsAndFontSizesAtOtherScales) {
    TPen pen;
    pen.Width = 1;
    // Width 1 is left alone when enlarging, so thin lines stay thin. Other widths are multiplied
    // and rounded: 3 * 0.2 = 0.6 gives 1, and 2 * 2.5 gives 5.
    ScalePenWidth(pen, 3);
    EXPECT_EQ(pen.Width, 1);
    pen.Width = 3;
    ScalePenWidth(pen, 0.2);
    EXPECT_EQ(pen.Width, 1);
    pen.Width = 2;
    ScalePenWidth(pen, 2.5);
    EXPECT_EQ(pen.Width, 5);

    TRLGraphicSurface s;
    auto& t = s.AddObject<TRLTextObject>();
    t.Font.Size = 8;
    t.Font.PixelsPerInch = 96;
    t.Font.SetName("Arial");
    TFont printer;
    // The resolution is set before the conversion because the result depends on it. The scale of
    // 3.125 and the finer printer cancel out, leaving the point size at 8.
    printer.SetPixelsPerInch(300);
    FromMetaFont(t.Font, printer, 300.0 / 96.0);
    EXPECT_EQ(printer.Size(), 8);  // Round(8 * 3.125 * 96 / 300)
    // With no recorded resolution there is nothing to correct for, so only the scale counts: 8 * 2
    // = 16.
    t.Font.PixelsPerInch = 0;
    TFont screen;
    FromMetaFont(t.Font, screen, 2);
    EXPECT_EQ(screen.Size(), 16);
}

TEST(CanvasHelpers, ClipParityAndDashedLines) {
    TBitmap bmp(200, 20);
    TCanvas& canvas = bmp.Canvas();
    // A rectangle without width sets no clip at all, rather than one that hides everything.
    SetCanvasClip(canvas, Rect(10, 10, 10, 50));
    EXPECT_FALSE(canvas.Clipped());
    SetCanvasClip(canvas, Rect(10, 10, 20, 50));
    EXPECT_TRUE(canvas.Clipped());
    // The clip from 10 to 20 must go before the picture is drawn at x = 100, or nothing of it
    // would show.
    ResetCanvasClip(canvas);

    TBitmap image(10, 2, clRed);
    const std::string data = ToMetaGraphic(&image);
    // The 35 pixel area holds the 10 pixel image 3 whole times. The right edge is then 100 + 3 *
    // 10 + 1 = 131, exclusive, so pixel 130 is the last red one.
    DrawMetaGraphic(canvas, Rect(100, 0, 135, 2), data, true);
    EXPECT_EQ(bmp.Pixel(130, 0), clRed);
    EXPECT_EQ(bmp.Pixel(131, 0), clWhite) << "stretched by a whole factor: right edge 131";
    TBitmap empty;
    DrawMetaGraphic(canvas, Rect(0, 0, 10, 10), ToMetaGraphic(&empty), true);  // draws nothing, no division by 0

    TBitmap line(120, 6);
    TCanvas& lc = line.Canvas();
    lc.Pen.Width = 2;
    lc.Pen.Style = psDash;
    lc.Pen.Color = clBlack;
    lc.Brush.Style = bsClear;
    // The line runs from right to left, so the pattern is counted down from 100: dash to 76, gap
    // to 68, dash to 44. The probes at 90, 72 and 60 lie inside these stretches.
    lc.MoveTo(100, 2);
    LineToStyled(lc, 0, 2);
    EXPECT_EQ(line.Pixel(90, 2), clBlack);   // first dash: 24 px from x = 100
    EXPECT_EQ(line.Pixel(72, 2), clWhite);   // first gap: 8 px
    EXPECT_EQ(line.Pixel(60, 2), clBlack);
    // Leaves three pixels beyond the start for the thickness of the pen, then requires white. The
    // pen's style must come back unchanged and its position must be the end of the line.
    EXPECT_FALSE(AnyInk(line, Rect(103, 0, 120, 6)));
    EXPECT_EQ(lc.Pen.Style, psDash);
    EXPECT_EQ(lc.PenPos, Point(0, 2));
}

TEST(Replay, EveryKindOnOnePage) {
    TBitmap logo(16, 16, clNavy);
    for (int i = 0; i < 16; ++i) logo.SetPixel(i, i, clYellow);
    TRLGraphicSurface s;
    s.Width = 400;
    s.Height = 300;
    s.Font.SetName("Times New Roman");
    s.Font.SetSize(12);
    s.Font.Color = clBlack;
    s.Pen.Width = 2;
    s.Brush.Color = clSilver;
    s.Rectangle(10, 10, 390, 290);
    s.Brush.Color = clWhite;
    // Text is recorded with one byte per character in code page 1252, so the UTF-8 literals are
    // converted first.
    s.TextOut(20, 20, Utf8ToCp1252("TextOut: DANFE Nº 123 – €"));
    s.TextRectEx(Rect(20, 50, 380, 70), 20, 50, Utf8ToCp1252("Justificado com vários espaços entre as palavras"), 4, 1, 4);
    s.TextRectEx(Rect(20, 75, 380, 95), 20, 75, Utf8ToCp1252("À direita"), 2, 1, 4);
    s.Pen.Style = psDash;
    s.MoveTo(20, 110);
    s.LineTo(380, 110);
    s.Pen.Style = psSolid;
    s.Brush.Color = clAqua;
    s.Ellipse(20, 120, 100, 170);
    s.Polygon({{120, 170}, {160, 120}, {200, 170}});
    s.Polyline({{220, 170}, {240, 120}, {260, 170}, {280, 120}});
    s.Arc(300, 120, 380, 170, 380, 145, 300, 145);
    s.Brush.Color = clRed;
    s.FillRect(Rect(20, 190, 60, 210));
    auto& pixel = s.AddObject<TRLPixelObject>();
    pixel.BoundsRect = MR(70, 200, 71, 201);
    s.SetClipRect(Rect(100, 190, 130, 220));
    // The clip lets through only the left 30 of the picture's 60 pixels, which the navy checks
    // below rely on.
    s.StretchDraw(Rect(100, 190, 160, 250), &logo);
    s.ResetClipRect();
    // This picture lies outside the earlier clip, so it can only appear because the reset came
    // first.
    s.Draw(200, 200, &logo, false);
    TBitmap bmp(800, 600);
    // The page is replayed at twice its size, so expected positions are the recorded ones doubled:
    // the frame's top at y = 10 is looked for at 20, and the clip's right edge at 130 becomes 260.
    s.PaintTo(bmp.Canvas(), Rect(0, 0, 800, 600));
    EXPECT_EQ(bmp.Pixel(400, 20), clBlack) << "the frame's top edge";
    EXPECT_TRUE(AnyPixel(bmp, Rect(40, 380, 120, 420), clRed));
    EXPECT_TRUE(AnyPixel(bmp, Rect(200, 380, 260, 440), clNavy));
    EXPECT_FALSE(AnyPixel(bmp, Rect(262, 380, 320, 500), clNavy)) << "the clipped picture stops at the clip";
    // Kept for a developer to look at when VREL_REPORT_OUT names a folder:
    // written there as a BMP and, when PIL is there, as a PNG.
    if (const char* pasta = std::getenv("VREL_REPORT_OUT")) {
        const std::string bmpPath = (std::filesystem::path(pasta) / "report_every_kind.bmp").string();
        {
            // The inner block closes the file before the Python command opens it; otherwise the
            // end of the picture might not be written yet.
            TFileStream out(bmpPath, fmCreate);
            bmp.SaveToStream(out);
        }
        if (test::HasDebianPython("PIL"))
            test::RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                             "Image.open(sys.argv[1]).save(sys.argv[1][:-4] + '.png')\" '" + bmpPath + "'");
    }
}

}  // namespace
}  // namespace vrel
