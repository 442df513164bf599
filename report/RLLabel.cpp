/*
 * Measures and prints single-line labels, labels turned by an angle, and multi-line texts and
 * memos. Captions are turned from UTF-8 into code page 1252, so one byte is one character and a
 * text's width is the sum of its bytes' advances. The single-line and turned labels count a blank
 * after the caption when measuring and again when printing. Wrapped text goes through
 * LayoutTextLines, which takes lines from NextTextLine one by one and either only measures them or
 * draws them too. Sizing and printing share that path and so break lines by the same rules.
 */
#include "report/RLLabel.h"

#include <atomic>

#include "platform/Text.h"
#include "report/RLOptions.h"
#include "report/RLUtils.h"
#include "report/graphics/Canvas.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {

// Lines break at blanks and tabs only: a number, code or postcode holding
// points, commas or hyphens ("10.865/2004", "03210-001") stays whole.
bool IsSeparator(char c) { return c == '\t' || c == ' '; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Border allowance of auto-sized controls: width + 1 for each drawn side.
TPoint BorderAllowance(const TRLCustomControl& c) {
    const TRLBorders& b = c.Borders();
    const int w = b.Width() + 1;
    return TPoint{(b.CanDrawLeft() ? w : 0) + (b.CanDrawRight() ? w : 0),
                  (b.CanDrawTop() ? w : 0) + (b.CanDrawBottom() ? w : 0)};
}

}  // namespace

// ---- Label ----------------------------------------------------------------------------

TRLCustomLabel::TRLCustomLabel(TComponent* owner) : TRLCustomControl(owner) {
    StoreBounds(0, 0, 65, 17);
    AutoSizeDir = {asWidthDir};
    SetAutoSize(true);
}

void TRLCustomLabel::SetWordWrap(bool value) {
    if (value == wordWrap_) return;
    wordWrap_ = value;
    UpdateCaption();
}

TPoint TRLCustomLabel::MeasureContentSize() {
    if (!AutoSize()) return TPoint{Width(), Height()};
    std::string caption = Caption();
    // Outside preparation an empty caption is measured by the control's name, which keeps the
    // control from shrinking to a lone blank.
    if (!IsPreparing() && caption.empty()) caption = Name();
    // the caption with a blank after it
    const TFontSizeMetrics& metrics = FontMetricsOf(Font());
    // The byte is cast to unsigned because characters above 127 would otherwise give a negative
    // index where char is signed.
    const int width = MeasureTextWidth(Font(), Utf8ToCp1252(caption)) + metrics.Widths[static_cast<unsigned char>(' ')];
    const TPoint border = BorderAllowance(*this);
    return TPoint{width + border.X, metrics.CellHeight() + border.Y};
}

void TRLCustomLabel::PrintSelf() {
    TRLCustomControl::PrintSelf();
    const TRect r = GetClientArea();
    TRLGraphicSurface& surface = BeginDrawing();
    surface.Font.Assign(Font());
    const std::string text = Utf8ToCp1252(Caption());
    if (wordWrap_) {
        // the block of lines, as tall as they take, at the top, the middle
        // or the bottom of the client area
        const int h = LayoutTextLines(text, nullptr, surface.Font, Alignment, true, r).Y;
        int y = r.Top;
        if (Layout == tlBottom) y = r.Bottom - h;
        else if (Layout == tlCenter) y = Div(r.Top + r.Bottom - h, 2);
        surface.Brush.Style = bsClear;
        LayoutTextLines(text, &surface, surface.Font, Alignment, true, TRect{r.Left, y, r.Right, y + h});
        return;
    }
    // widths add up: the caption with a blank after it is the caption's
    // width and a blank's
    const TFontSizeMetrics& metrics = FontMetricsOf(surface.Font);
    const int blank = metrics.Widths[static_cast<unsigned char>(' ')];
    // The blank is shared between both sides of the text. In an area from 0 to 100, a text 40 wide
    // with a blank of 4 starts at 2 on the left, at 100 - 44 + 2 = 58 on the right, and at 28 + 2
    // = 30 in the centre.
    const int half = Div(blank, 2);
    const int tw = MeasureTextWidth(surface.Font, text) + blank;
    const int th = metrics.CellHeight();
    int x = r.Left + half;
    if (Alignment == taRightJustify) x = r.Right - tw + half;
    else if (Alignment == taCenter) x = Div(r.Left + r.Right - tw, 2) + half;
    int y = r.Top;
    if (Layout == tlBottom) y = r.Bottom - th;
    else if (Layout == tlCenter) y = Div(r.Top + r.Bottom - th, 2);
    surface.Brush.Style = bsClear;
    surface.TextRectEx(r, x, y, text, ToMetaTextAlignment(Alignment), ToMetaTextLayout(Layout), AutoSize() ? 5 : 4);
}

// ---- Angle label ------------------------------------------------------------------------

namespace {
// One switch for all angle labels of the process, atomic so that it can be set while another
// thread prints.
std::atomic<bool> stretchAngleLabels{false};
}  // namespace

bool StretchAngleLabels() { return stretchAngleLabels.load(); }
void SetStretchAngleLabels(bool value) { stretchAngleLabels = value; }

TRLCustomAngleLabel::TRLCustomAngleLabel(TComponent* owner) : TRLCustomControl(owner) {
    StoreBounds(0, 0, 65, 17);
    AutoSizeDir = {asWidthDir};
    SetAutoSize(true);
}

void TRLCustomAngleLabel::SetAngle(double value) {
    if (value == angle_) return;
    angle_ = value;
    // Another angle changes the width and height the turned text takes.
    AdjustBounds();
}

TPoint TRLCustomAngleLabel::MeasureContentSize() {
    if (!AutoSize()) return TPoint{Width(), Height()};
    std::string caption = Caption();
    if (!IsPreparing() && caption.empty()) caption = Name();
    // The blank counts here as it does in TurnedCaption, so the measured size allows for the same
    // text as the bitmap.
    const TPoint size = RotatedTextSize(Utf8ToCp1252(caption) + " ", Font(), angle_);
    const TPoint border = BorderAllowance(*this);
    return TPoint{size.X + border.X, size.Y + border.Y};
}

// Draws the caption level on its own background and returns the turned bitmap, which the caller
// owns.
std::unique_ptr<TBitmap> TRLCustomAngleLabel::TurnedCaption(const TFont& surfaceFont, bool stretched) const {
    TFont font;
    font.Assign(surfaceFont);
    // Drawn four times as large, so that detail remains when PrintSelf fits the bitmap into the
    // area.
    if (stretched) font.SetSize(font.Size() * 4);
    const std::string text = Utf8ToCp1252(Caption());
    const int tw = MeasureTextWidth(font, text + " "), th = MeasureTextHeight(font);
    TBitmap bitmap(std::max(1, tw), std::max(1, th));
    bitmap.Transparent = Transparent();
    // The same colour fills the bitmap below, so on a transparent label the ground drops out and
    // the letters stay. The fixed mode takes this colour instead of one found in the bitmap.
    bitmap.TransparentColor = Color();
    bitmap.TransparentMode = tmFixed;
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush = TBrush{Color(), bsSolid};
    canvas.Pen.Style = psClear;
    // With a clear pen a rectangle is filled short of its right and bottom edges; reaching one
    // pixel past each side covers the whole bitmap.
    canvas.Rectangle(-1, -1, bitmap.Width() + 1, bitmap.Height() + 1);
    canvas.Font.Assign(font);
    canvas.TextOut(1, stretched ? 1 : -1, text);
    return RotateBitmap(bitmap, angle_);
}

void TRLCustomAngleLabel::PrintSelf() {
    TRLCustomControl::PrintSelf();
    TRect r = GetClientArea();
    TRLGraphicSurface& surface = BeginDrawing();
    surface.Font.Assign(Font());
    // Read once, so that a change of the switch during printing cannot mix the two ways of
    // measuring and drawing.
    const bool stretched = StretchAngleLabels();
    if (angle_ == 90) {
        // A quarter turn is recorded as text, so the page keeps it as words
        // (a PDF reader finds and copies them); other angles are pictures.
        surface.Brush.Style = bsClear;
        const std::string text = Utf8ToCp1252(Caption());
        if (stretched) {
            // the turned text, as measured four times as large, fitted into
            // the area with its proportions kept and centred: its glyphs take
            // the fitted size
            TFont big;
            big.Assign(surface.Font);
            big.SetSize(big.Size() * 4);
            const int tw = std::max(1, MeasureTextWidth(big, text + " "));
            const int th = std::max(1, MeasureTextHeight(big));
            // Width and height change places because the text is turned. The factor 4 brings the
            // scale back to the label's own font size: a big text of 400 x 80 in an area 40 wide
            // and 100 high gives min(40 / 80, 100 / 400) = 0.25, and so a scale of 1.
            const double scale =
                4.0 * std::min(static_cast<double>(r.Width()) / th, static_cast<double>(r.Height()) / tw);
            r = ScaleRect(TRect{0, 0, th, tw}, r, true);
            surface.TextRectEx(r, r.Left, r.Top, text, ToMetaTextAlignment(taCenter), ToMetaTextLayout(tlCenter),
                               static_cast<std::uint16_t>(4 | kMetaTextTurned90), scale);
            return;
        }
        surface.TextRectEx(r, r.Left, r.Top, text, ToMetaTextAlignment(Alignment), ToMetaTextLayout(Layout),
                           static_cast<std::uint16_t>(4 | kMetaTextTurned90));
        return;
    }
    const std::unique_ptr<TBitmap> turned = TurnedCaption(surface.Font, stretched);
    if (stretched) {
        // The enlarged bitmap is brought to the area's size with its proportions kept; Alignment
        // and Layout play no part here.
        r = ScaleRect(TRect{0, 0, turned->Width(), turned->Height()}, r, true);
        surface.StretchDraw(r, turned.get(), false);
        return;
    }
    int x = r.Left, y = r.Top;
    // Placed by the size of the turned bitmap, not by that of the level text.
    if (Alignment == taRightJustify) x = r.Right - turned->Width();
    else if (Alignment == taCenter) x = Div(r.Left + r.Right - turned->Width(), 2);
    if (Layout == tlCenter) y = Div(r.Top + r.Bottom - turned->Height(), 2);
    else if (Layout == tlBottom) y = r.Bottom - turned->Height();
    surface.Draw(x, y, turned.get(), false);
}

// ---- Line breaking ---------------------------------------------------------------------

TRLTextLine NextTextLine(const std::string& s, std::size_t& pos, const TFont& font, int maxWidth, bool breakWords) {
    // A width is the sum of its bytes' advances: the line's width is carried
    // forward as the line grows instead of measuring it again from its start.
    const TFontSizeMetrics& metrics = FontMetricsOf(font);
    const auto advance = [&](std::size_t i) { return metrics.Widths[static_cast<unsigned char>(s[i])]; };
    const std::size_t start = pos, n = s.size();
    // Set once the line holds a word. Until then nothing may end the line for being too wide, so a
    // line never consists of blanks alone just because its first word did not fit.
    bool wordTaken = false;
    int lastWidth = 0;
    std::size_t measuredTo = start;
    int measured = 0;
    // Adds only the bytes not counted yet. This relies on end never going back during one call, so
    // a new use must keep to growing positions.
    auto width = [&](std::size_t end) {
        for (; measuredTo < end; ++measuredTo) measured += advance(measuredTo);
        lastWidth = measured;
        return lastWidth;
    };
    auto skipSeparators = [&] {
        while (pos < n && IsSeparator(s[pos])) ++pos;
    };
    while (true) {
        // The rest of the text is the last line. It is not marked as wrapped, so LayoutTextLines
        // sets it flush left instead of justifying it.
        if (pos >= n) {
            width(n);
            return TRLTextLine{s.substr(start), lastWidth, false};
        }
        const char c = s[pos];
        if (IsSeparator(c)) {
            // Ends a line whose first word was too wide but was not to be broken, or whose blanks
            // run past the width. With characters 10 wide and a width of 45, "aaaaaa bb" gives
            // "aaaaaa", and the blank is skipped so that the next line starts at "bb".
            if (width(pos) > maxWidth && wordTaken) {
                TRLTextLine line{s.substr(start, pos - start), lastWidth, true};
                skipSeparators();
                return line;
            }
            ++pos;
        } else if (IsLineEnd(c)) {
            width(pos);
            TRLTextLine line{s.substr(start, pos - start), lastWidth, false};
            ++pos;
            // A line feed right after is taken along, so CR LF ends one line and not two.
            if (pos < n && s[pos] == '\n') ++pos;
            return line;
        } else {
            const std::size_t wordStart = pos;
            const int beforeWord = width(wordStart);
            while (pos < n && !IsSeparator(s[pos]) && !IsLineEnd(s[pos])) ++pos;
            // The word does not fit behind the ones before it, so the position goes back to its
            // start and the next call begins with it. With characters 10 wide and a width of 45,
            // "aaa bbb" reaches 70 and yields "aaa " with its blank, which LayoutTextLines may
            // drop.
            if (width(pos) > maxWidth && wordTaken) {
                pos = wordStart;
                TRLTextLine line{s.substr(start, pos - start), lastWidth, true};
                skipSeparators();
                return line;
            }
            if (breakWords && lastWidth > maxWidth) {
                // The word alone is too wide: the longest part of it that
                // fits (one character at least) ends the line; the widths of
                // growing prefixes never fall, so the part ends where the
                // next character would pass the line's width.
                std::size_t end = wordStart + 1;
                // beforeWord can only hold blanks that lead the line, as no word was taken yet.
                // With characters 10 wide and a width of 45, "abcdefg" stops after "abcd" at 40,
                // and the next call goes on at "e".
                int partWidth = beforeWord + advance(wordStart);
                while (end < pos && partWidth + advance(end) <= maxWidth) partWidth += advance(end++);
                pos = end;
                lastWidth = partWidth;
                return TRLTextLine{s.substr(start, pos - start), lastWidth, true};
            }
            wordTaken = true;
        }
    }
}

TPoint LayoutTextLines(const std::string& ansi, TRLGraphicSurface* surface, const TFont& font,
                       TRLTextAlignment alignment, bool wordWrap, const TRect& r, bool breakWords) {
    // Without wrapping the width is practically unlimited, so lines end only at line ends, and
    // breaking of long words is off as well.
    const int maxWidth = wordWrap ? r.Width() : 1073741823;
    const int maxHeight = r.Height();
    const int lineHeight = MeasureTextHeight(font);
    std::size_t pos = 0;
    int y = 0, widest = 0;
    do {
        // Empty text gives a height of 0. A line end that closes the text adds no empty line after
        // it, which the memo relies on, as its caption ends with one.
        if (pos >= ansi.size()) break;
        TRLTextLine line = NextTextLine(ansi, pos, font, maxWidth, wordWrap && breakWords);
        widest = std::max(widest, line.Width);
        if (surface) {
            // The last line may reach below the area; its rectangle is cut at the bottom edge.
            TRect lr{r.Left, r.Top + y, r.Right, std::min(r.Top + y + lineHeight, r.Bottom)};
            TRLTextAlignment a = alignment;
            // Only wrapped lines are justified: the last line of a paragraph would otherwise be
            // pulled apart to the full width.
            if (a == taJustify && !line.Wrapped) a = taLeftJustify;
            // the blanks a wrapped line ends with take no room at its end
            if (line.Wrapped && a != taJustify)
                while (!line.Text.empty() && IsSeparator(line.Text.back())) line.Text.pop_back();
            // Measured again because line.Width can include blanks dropped above.
            const int tw = MeasureTextWidth(font, line.Text);
            int x = r.Left;
            if (a == taRightJustify) x = r.Right - tw;
            else if (a == taCenter) x = Div(r.Left + r.Right - tw, 2);
            surface->TextRectEx(lr, x, lr.Top, line.Text, ToMetaTextAlignment(a), 1, 5);
        }
        // The height is compared after each line, so one that fits only in part is still drawn.
        // With lines of 17 in an area of 40 a third line starts at 34 and shows 6 pixels; the
        // returned height is then 51, more than the area's.
        y += lineHeight;
    } while (y <= maxHeight);
    return TPoint{widest, y};
}

// ---- Multi-line and memo -----------------------------------------------------------------

TRLCustomMultiLine::TRLCustomMultiLine(TComponent* owner) : TRLCustomControl(owner) {
    StoreBounds(0, 0, 185, 89);
    Behavior.Include(beSiteExpander);
    AutoSizeDir = {asHeightDir};
    SetAutoSize(true);
}

void TRLCustomMultiLine::SetWordWrap(bool value) {
    if (value == wordWrap_) return;
    wordWrap_ = value;
    UpdateCaption();
}

TPoint TRLCustomMultiLine::MeasureContentSize() {
    if (!AutoSize()) return TPoint{Width(), Height()};
    const TFont& font = Font();
    std::string caption = Caption();
    const TFontSizeMetrics* metrics = &FontMetricsOf(font);
    // The lines are laid out again only when something that decides their height has changed.
    // Alignment is left out because it moves lines without adding any; a new setting that affects
    // breaking must be compared here and stored below.
    if (laidOut_.metrics != metrics || laidOut_.width != Width() || laidOut_.wordWrap != wordWrap_ ||
        laidOut_.breakWords != breakLongWords_ || laidOut_.caption != caption) {
        // The height is practically unlimited, so no line is left out of the count. The caption is
        // converted here before the next statement moves it into the stored layout.
        const int laidOutHeight = LayoutTextLines(Utf8ToCp1252(caption), nullptr, font, Alignment, wordWrap_,
                                                  TRect{0, 0, Width(), 1073741823}, breakLongWords_)
                                      .Y;
        laidOut_ = TLaidOut{std::move(caption), metrics, Width(), wordWrap_, breakLongWords_, laidOutHeight};
    }
    int height = laidOut_.height;
    // A text without lines still takes the height of one.
    if (height == 0) height = MeasureTextHeight(font);
    const TRLBorders& b = Borders();
    const int w = b.Width() + 1;
    // Only the top and bottom borders count, since the width is returned unchanged.
    height += (b.CanDrawTop() ? w : 0) + (b.CanDrawBottom() ? w : 0);
    return TPoint{Width(), height};
}

void TRLCustomMultiLine::PrintSelf() {
    TRLCustomControl::PrintSelf();
    const TRect r = GetClientArea();
    TRLGraphicSurface& surface = BeginDrawing();
    surface.Font.Assign(Font());
    // A control that is not transparent gives its lines a ground of its own colour.
    if (Transparent()) surface.Brush.Style = bsClear;
    else surface.Brush = TBrush{Color(), bsSolid};
    LayoutTextLines(Utf8ToCp1252(Caption()), &surface, Font(), Alignment, wordWrap_, r, breakLongWords_);
}

void TRLCustomMultiLine::SetBreakLongWords(bool value) {
    if (value == breakLongWords_) return;
    breakLongWords_ = value;
    UpdateCaption();
}

TRLCustomMemo::TRLCustomMemo(TComponent* owner) : TRLCustomMultiLine(owner) {}

void TRLCustomMemo::SetLines(const TStringList& lines) {
    lines_.Assign(lines);
    // The caption is composed from the lines, so it has to be updated after they change.
    UpdateCaption();
}

void TRLCustomMemo::SetText(const std::string& text) {
    lines_.SetText(text);
    UpdateCaption();
}

std::string TRLCustomMemo::ComposeCaption() {
    std::string text;
    // Each line ends with CR LF, the last one too. NextTextLine takes the pair as one line end, so
    // a memo of two empty lines is two lines high.
    for (int i = 0; i < lines_.Count(); ++i) text += lines_[i] + "\r\n";
    // Outside preparation a memo of blanks alone shows the default caption. During preparation the
    // blank lines are kept, and with them the room they take.
    if (!IsPreparing() && Trim(text).empty()) return GetDefaultCaption();
    return text;
}

}  // namespace vrel
