// Text controls: the one-line label and the word-wrapped memo, with the
// line-breaking rule the layouts depend on. Captions are UTF-8; they are
// converted once to code page 1252 where they are measured and recorded.
#pragma once

#include <string>
#include <vector>

#include "platform/StringList.h"
#include <memory>

#include "report/RLCustomControl.h"
#include "report/graphics/Bitmap.h"

namespace vrel {

struct TFontSizeMetrics;

class TRLCustomLabel : public TRLCustomControl {
public:
    explicit TRLCustomLabel(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLLabel"; }
    // Off by default: the caption is one line. On, it is laid out in lines
    // as a memo lays its text (at its line ends, and at blanks within the
    // width), the block of lines placed in the client area by `Layout`.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    TPoint MeasureContentSize() override;
    void PrintSelf() override;

private:
    bool wordWrap_ = false;
};
using TRLLabel = TRLCustomLabel;

// The program-wide switch for turned labels (off at start): when on, turned
// captions are drawn four times larger and stretched into their area. A
// layout that switches it on restores it after its run.
bool StretchAngleLabels();
void SetStretchAngleLabels(bool value);

// A one-line caption turned by an angle. A quarter turn (90) is recorded as
// turned text (it stays words in a PDF); other angles as a picture.
class TRLCustomAngleLabel : public TRLCustomControl {
public:
    explicit TRLCustomAngleLabel(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLAngleLabel"; }
    double Angle() const { return angle_; }
    void SetAngle(double value);
    bool AngleBorders = false;
    TPoint MeasureContentSize() override;
    void PrintSelf() override;
    // The turned caption as it is recorded (before placing).
    std::unique_ptr<TBitmap> TurnedCaption(const TFont& font, bool stretched) const;

private:
    double angle_ = 0;
};
using TRLAngleLabel = TRLCustomAngleLabel;

// One line taken by the breaking rule: its code page 1252 text, the width of
// the last piece measured and whether it was broken (not ended by the
// paragraph or the text).
struct TRLTextLine {
    std::string Text;
    int Width = 0;
    bool Wrapped = false;
};

// Takes the next line of code page 1252 text from pos (0-based, advanced).
// A word wider than the line that starts it is taken whole, unless
// `breakWords` is set: then the line ends inside the word, after as many of
// its characters as fit (one at least), and the next line goes on with the
// rest of it.
TRLTextLine NextTextLine(const std::string& ansi, std::size_t& pos, const TFont& font, int maxWidth,
                         bool breakWords = false);

// Lays the text out in the rectangle (recording each line on the surface when
// one is given) and returns the laid-out size (widest line, total height). A
// line that wraps at blanks is placed and measured without the blanks it
// ends with, so a centred or right-aligned line stays inside the rectangle.
TPoint LayoutTextLines(const std::string& ansi, TRLGraphicSurface* surface, const TFont& font,
                       TRLTextAlignment alignment, bool wordWrap, const TRect& rect, bool breakWords = false);

class TRLCustomMultiLine : public TRLCustomControl {
public:
    explicit TRLCustomMultiLine(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLCustomMultiLine"; }
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    // With word wrap, a word wider than the control is broken across lines
    // instead of running past its right edge (off by default).
    bool BreakLongWords() const { return breakLongWords_; }
    void SetBreakLongWords(bool value);
    bool IntegralHeight = false;
    TPoint MeasureContentSize() override;
    void PrintSelf() override;

private:
    bool wordWrap_ = true;
    bool breakLongWords_ = false;
    // The last height laid out and what it was laid out from: a band
    // measures its memos several times per record with the same text.
    struct TLaidOut {
        std::string caption;
        const TFontSizeMetrics* metrics = nullptr;
        int width = 0;
        bool wordWrap = false;
        bool breakWords = false;
        int height = 0;
    };
    TLaidOut laidOut_;
};

class TRLCustomMemo : public TRLCustomMultiLine {
public:
    explicit TRLCustomMemo(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLMemo"; }
    const TStringList& Lines() const { return lines_; }
    // Replaces the lines and refreshes the caption.
    void SetLines(const TStringList& lines);
    void SetText(const std::string& text);
    std::string ComposeCaption() override;

private:
    TStringList lines_;
};
using TRLMemo = TRLCustomMemo;

}  // namespace vrel
