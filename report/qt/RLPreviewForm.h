// The preview window: a tool bar (print, save, find, paging, zoom, views,
// editing, close, about) over one or two stacked preview controls showing
// the same pages. It frees itself when closed and leaves its window state as
// the engine-wide default for the next one.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "report/RLPreview.h"

namespace vrel {

class TRLPreview;
class TfrmRLFindDialog;

// Defaults of every preview window, kept for the life of the program.
struct TRLPreviewDefaults {
    Qt::WindowState WindowState = Qt::WindowMaximized;
    bool ShowModal = false;
    // 100; -1 full width, -2 full page, -3 multiple pages.
    double Zoom = 100;
    std::string Caption;
};
TRLPreviewDefaults& PreviewDefaults();

class TRLPreviewForm : public QWidget {
public:
    explicit TRLPreviewForm(QWidget* parent = nullptr);
    ~TRLPreviewForm() override;

    void SetPages(TRLGraphicStorage* pages);
    TRLPreview& Preview() const;  // the current preview
    int PreviewCount() const { return static_cast<int>(previews_.size()); }
    TRLPreview& PreviewAt(int index) const { return *previews_[static_cast<std::size_t>(index)]; }
    TfrmRLFindDialog* FindDialog() const { return findDialog_; }
    // Whether a print or save run started from the window is going on: the
    // tool bar is disabled and the window refuses to close until it ends.
    bool Running() const { return running_; }

    void ComboBoxZoomChange();
    void EditPageNoChange();
    void SpeedButtonPrintClick();
    void SpeedButtonSaveClick();
    void SpeedButtonSearchClick();
    void SpeedButtonViewsClick();
    void SpeedButtonZoomUpClick();
    void SpeedButtonZoomDownClick();
    // One tick of the auto-repeat timer (every 100 ms).
    void TimerRepeatTimer();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddPreview();
    void ArrangeViews();
    void ChangeView(TRLPreview& preview);
    void ShowError(const std::exception& error);
    // Runs a print or save with the tool bar disabled and the window kept
    // open (the progress window pumps events during the run); the focus
    // goes back where it was, else to the page number.
    void RunFromToolBar(const std::function<void()>& run);

    TRLGraphicStorage* pages_ = nullptr;
    std::vector<TRLPreview*> previews_;
    int previewIndex_ = 0;
    QSplitter* splitter_ = nullptr;
    QWidget* tools_ = nullptr;
    bool running_ = false;
    QLineEdit* editPageNo_ = nullptr;
    QComboBox* comboBoxZoom_ = nullptr;
    QLabel* panelPageCount_ = nullptr;
    QToolButton* buttonPrior_ = nullptr;
    QToolButton* buttonNext_ = nullptr;
    QTimer* timerRepeat_ = nullptr;
    bool priorDown_ = false;
    bool nextDown_ = false;
    int repeatMs_ = 0;
    bool editingZoom_ = false;
    bool editingPageNo_ = false;
    TfrmRLFindDialog* findDialog_ = nullptr;
};

// The component the engine creates for a preview window.
class TRLQtPreviewLauncher : public TRLCustomPreviewForm {
public:
    using TRLCustomPreviewForm::TRLCustomPreviewForm;
    void ShowPages(TRLGraphicStorage& pages, const TRLPreviewRequest& request) override;
    // The last window opened (for tests); null once it closed.
    static QPointer<TRLPreviewForm>& LastWindow();
};

}  // namespace vrel
