// The print, save and find dialogs and the about box on Qt, built in code
// with the engine's locale texts; a small grid object places the print
// dialog's controls. The print and save dialogs take their settings from
// the engine's dialog objects and leave their results there, in the filter
// registry's selected filter and in the shared printer wrapper.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Set.h"
#include "report/RLPreview.h"

class QWidget;

namespace vrel {

// A grid of cells: margins, spacing, line height and column widths.
class TTableLayout {
public:
    QRect Margins;  // left, top, right, bottom in x, y, width, height
    QPoint Spacing{4, 4};
    int LineHeight = 21;
    std::vector<int> ColSizes;

    QRect CellRect(int row, int col) const;
    QRect RangeRect(int row0, int col0, int row1, int col1) const;
    void Cell(int row, int col, QWidget* control) const;
    void Range(int row0, int col0, int row1, int col1, QWidget* control) const;
    // One control per column from column 0; null entries are skipped.
    void Row(int row, const std::vector<QWidget*>& controls) const;
    void SetColWidths(const std::vector<int>& widths) { ColSizes = widths; }
};

class TRLQtPrintDialog : public TRLPrintDialog {
public:
    using TRLPrintDialog::TRLPrintDialog;
    bool Execute() override;
};

class TRLQtSaveDialog : public TRLSaveDialog {
public:
    using TRLSaveDialog::TRLSaveDialog;
    bool Execute() override;
    // The file name with the chosen filter's extension (".rpf" for the
    // engine's own page file).
    static void ApplyExt(std::string& fileName, const TRLCustomSaveFilter* filter);
};

enum TRLFindOption : std::uint8_t { foWholeWords, foMatchCase, foFindBackward };
using TRLFindOptions = TSet<TRLFindOption, 3>;

class TfrmRLFindDialog : public QDialog {
public:
    using TFindEvent =
        std::function<void(TfrmRLFindDialog& sender, const std::string& text, bool& found, TRLFindOptions options)>;

    explicit TfrmRLFindDialog(QWidget* parent = nullptr);
    std::string Text() const;
    void SetText(const std::string& text);
    TRLFindOptions Options() const;
    void SetOptions(const TRLFindOptions& options);
    TFindEvent OnFind;
    // Runs the search as the find-next button does; false (and the not-found
    // message shown) when nothing was found.
    bool FindNext();
    // Whether the last search found nothing (the message was shown).
    bool NotFound() const { return notFound_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    bool notFound_ = false;
};

// The about box's title and its button's hint: the language's "About"
// completed by the engine's name ("Sobre o vrel"), UTF-8.
std::string AboutBoxTitle();
// The engine's about box (product name, version, its makers).
void ShowAboutBox(QWidget* parent);

}  // namespace vrel
