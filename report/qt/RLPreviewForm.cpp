/*
 * Shows report pages in a top-level window: a toolbar above a splitter with one or two preview
 * controls, plus a launcher that opens it modally or not. Buttons, edit fields, keys and the wheel
 * act on the current control, and that control reports back so the toolbar can show its page and
 * zoom. Flags and signal blockers keep the two directions from feeding each other. Printing and
 * saving run behind a guard that disables the toolbar and refuses closing until they finish. The
 * window frees itself on closing, and a defaults object shared by the windows carries the window
 * state on to the next one.
 */
#include "report/qt/RLPreviewForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cctype>

#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLFilters.h"
#include "report/RLGraphicStorage.h"
#include "report/RLPrinters.h"
#include "report/RLUtils.h"
#include "report/qt/RLPreviewControl.h"
#include "report/qt/RLQtDialogs.h"

namespace vrel {

namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString QStr(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Both tables and the rows of the zoom box share one order, because ComboBoxZoomChange uses the
// row number as the index: row 2 is "150%" and 150. The fitted zooms follow as rows 8 to 10, so
// adding a line here also moves the row numbers tested there.
const char* const kZoomLines[] = {"500%", "200%", "150%", "100%", "75%", "50%", "25%", "10%"};
constexpr double kZoomValues[] = {500, 200, 150, 100, 75, 50, 25, 10};

// The parent owns the button; the caller still has to put it into a layout. The width is fixed
// from the caption given here, so a longer caption set later would not widen it.
QToolButton* ToolButton(QWidget* parent, const char* name, const std::string& caption, const std::string& hint,
                        int width) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(QStr(caption));
    button->setToolTip(QStr(hint));
    button->setAutoRaise(true);
    // at least the given width, wider when the caption needs it
    button->setFixedSize(std::max(width, button->sizeHint().width()), 22);
    return button;
}

QFrame* Bevel(QWidget* parent, const char* name) {
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QLatin1String(name));
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFixedWidth(6);
    return bevel;
}

}  // namespace

// One instance, created at the first call and kept until the program ends. A change made through
// the reference, such as the window state stored on closing, is seen by the next ShowPages.
TRLPreviewDefaults& PreviewDefaults() {
    static TRLPreviewDefaults defaults;
    return defaults;
}

// The order matters: the controls are filled first, then connected, and the first preview is added
// last. The handlers go through Preview(), which needs at least one control to exist.
TRLPreviewForm::TRLPreviewForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    setObjectName(QStringLiteral("RLPreviewForm"));
    // Closing destroys the object, so a form has to be created with new. The modal loop in
    // ShowPages also ends on this destruction.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStr(ls.LS_PreviewStr));
    resize(815, 375);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tools = new QWidget(this);
    tools_ = tools;
    tools->setObjectName(QStringLiteral("PanelTools"));
    tools->setFixedHeight(23);
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(1, 0, 1, 0);
    row->setSpacing(0);
    auto* print = ToolButton(tools, "SpeedButtonPrint", ls.LS_PrintStr, ls.LS_PrintStr, 50);
    auto* save = ToolButton(tools, "SpeedButtonSave", ls.LS_SaveStr, ls.LS_SaveToFileStr, 50);
    auto* send = ToolButton(tools, "SpeedButtonSend", ls.LS_SendStr, ls.LS_SendToStr, 50);
    send->setEnabled(false);
    auto* search = ToolButton(tools, "SpeedButtonSeArch", "?", ls.LS_FindCaptionStr, 25);
    auto* first = ToolButton(tools, "SpeedButtonFirst", "|<", ls.LS_FirstPageStr, 22);
    buttonPrior_ = ToolButton(tools, "SpeedButtonPrior", "<", ls.LS_PriorPageStr, 22);
    auto* pagesPanel = new QWidget(tools);
    pagesPanel->setObjectName(QStringLiteral("PanelPages"));
    auto* pagesRow = new QHBoxLayout(pagesPanel);
    pagesRow->setContentsMargins(2, 0, 2, 0);
    auto* labelPage = new QLabel(QStr(ls.LS_PageStr), pagesPanel);
    labelPage->setObjectName(QStringLiteral("LabelPage"));
    editPageNo_ = new QLineEdit(pagesPanel);
    editPageNo_->setObjectName(QStringLiteral("EditPageNo"));
    editPageNo_->setFixedWidth(37);
    auto* labelOf = new QLabel(QStr(ls.LS_OfStr), pagesPanel);
    labelOf->setObjectName(QStringLiteral("LabelOf"));
    panelPageCount_ = new QLabel(pagesPanel);
    panelPageCount_->setObjectName(QStringLiteral("PanelPageCount"));
    panelPageCount_->setFixedWidth(37);
    panelPageCount_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (QWidget* w : std::vector<QWidget*>{labelPage, editPageNo_, labelOf, panelPageCount_}) pagesRow->addWidget(w);
    buttonNext_ = ToolButton(tools, "SpeedButtonNext", ">", ls.LS_NextPageStr, 22);
    auto* last = ToolButton(tools, "SpeedButtonLast", ">|", ls.LS_LastPageStr, 22);
    auto* zoomDown = ToolButton(tools, "SpeedButtonZoomDown", "-", ls.LS_ZoomHint, 22);
    auto* zoomUp = ToolButton(tools, "SpeedButtonZoomUp", "+", ls.LS_ZoomHint, 22);
    comboBoxZoom_ = new QComboBox(tools);
    comboBoxZoom_->setObjectName(QStringLiteral("ComboBoxZoom"));
    comboBoxZoom_->setEditable(true);
    comboBoxZoom_->setFixedWidth(145);
    comboBoxZoom_->setMaxVisibleItems(11);
    // The first item added becomes the current text and emits a change. The handler is connected
    // further down, so filling the list does not reach ComboBoxZoomChange while no preview exists.
    for (const char* line : kZoomLines) comboBoxZoom_->addItem(QLatin1String(line));
    comboBoxZoom_->addItems({QStr(ls.LS_EntireWidthStr), QStr(ls.LS_EntirePageStr), QStr(ls.LS_MultiplePagesStr)});
    auto* views = ToolButton(tools, "SpeedButtonViews", "=", ls.LS_DivideScreenStr, 22);
    auto* edit = ToolButton(tools, "SpeedButtonEdit", "E", ls.LS_EditStr, 22);
    edit->setCheckable(true);
    auto* close = ToolButton(tools, "SpeedButtonClose", ls.LS_CloseStr, ls.LS_CloseStr, 49);
    auto* about = ToolButton(tools, "SpeedButtonAbout", "i", AboutBoxTitle(), 22);
    for (QWidget* w : std::vector<QWidget*>{print, save, send, Bevel(tools, "Bevel1"), search, first, buttonPrior_,
                                            pagesPanel, buttonNext_, last, Bevel(tools, "Bevel3"), zoomDown, zoomUp,
                                            comboBoxZoom_, Bevel(tools, "Bevel4"), views, Bevel(tools, "Bevel5"), edit,
                                            Bevel(tools, "Bevel6"), close})
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(about);
    // accelerators: the first letter or digit of each caption not used before
    QString used;
    // With the captions Print, Close, Save and Send, taken in this order, the keys become P, C, S
    // and E, as S is already taken when Send comes up. A caption without a free Latin letter or
    // digit stays unmarked.
    for (QToolButton* b : {print, close, save, send}) {
        QString text = b->text();
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i].toUpper();
            if ((c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))) && !used.contains(c)) {
                used += c;
                text.insert(i, QLatin1Char('&'));
                b->setText(text);
                break;
            }
        }
    }
    layout->addWidget(tools);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("PanelContainer"));
    splitter_->setHandleWidth(3);
    layout->addWidget(splitter_, 1);

    // The timer runs as long as the window lives; a tick with neither paging button held returns
    // at once.
    timerRepeat_ = new QTimer(this);
    timerRepeat_->setObjectName(QStringLiteral("TimerRepeat"));
    timerRepeat_->setInterval(100);
    connect(timerRepeat_, &QTimer::timeout, this, [this] { TimerRepeatTimer(); });
    timerRepeat_->start();

    connect(print, &QToolButton::clicked, this, [this] { SpeedButtonPrintClick(); });
    connect(save, &QToolButton::clicked, this, [this] { SpeedButtonSaveClick(); });
    connect(search, &QToolButton::clicked, this, [this] { SpeedButtonSearchClick(); });
    connect(first, &QToolButton::clicked, this, [this] { Preview().FirstPage(); });
    connect(last, &QToolButton::clicked, this, [this] { Preview().LastPage(); });
    // Pressed is used instead of clicked, so the first page turns at once and the held state is
    // known to the timer. Resetting the count makes each new press wait the full delay before it
    // repeats.
    connect(buttonPrior_, &QToolButton::pressed, this, [this] {
        priorDown_ = true;
        repeatMs_ = 0;
        Preview().PriorPage();
    });
    connect(buttonPrior_, &QToolButton::released, this, [this] { priorDown_ = false; });
    connect(buttonNext_, &QToolButton::pressed, this, [this] {
        nextDown_ = true;
        repeatMs_ = 0;
        Preview().NextPage();
    });
    connect(buttonNext_, &QToolButton::released, this, [this] { nextDown_ = false; });
    connect(zoomDown, &QToolButton::clicked, this, [this] { SpeedButtonZoomDownClick(); });
    connect(zoomUp, &QToolButton::clicked, this, [this] { SpeedButtonZoomUpClick(); });
    connect(comboBoxZoom_, &QComboBox::currentTextChanged, this, [this] { ComboBoxZoomChange(); });
    connect(editPageNo_, &QLineEdit::textChanged, this, [this] { EditPageNoChange(); });
    connect(views, &QToolButton::clicked, this, [this] { SpeedButtonViewsClick(); });
    connect(edit, &QToolButton::toggled, this, [this](bool on) {
        for (TRLPreview* p : previews_) p->SetEditing(on);
    });
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    connect(about, &QToolButton::clicked, this, [this] { ShowAboutBox(this); });
    AddPreview();
    ArrangeViews();
}

// Another window may have been opened since, so the entry is cleared only if it still names this
// one.
TRLPreviewForm::~TRLPreviewForm() {
    if (TRLQtPreviewLauncher::LastWindow() == this) TRLQtPreviewLauncher::LastWindow() = nullptr;
}

// The pointer is kept as well as passed on, because AddPreview hands it to a view opened later and
// the print and save commands read it. The form does not free the storage.
void TRLPreviewForm::SetPages(TRLGraphicStorage* pages) {
    pages_ = pages;
    for (TRLPreview* p : previews_) p->SetPages(pages);
}

// The index is clamped, so with two views an index of 5 would give the second. At least one view
// must exist, or there is nothing to clamp to.
TRLPreview& TRLPreviewForm::Preview() const {
    return *previews_[static_cast<std::size_t>(std::clamp(previewIndex_, 0, PreviewCount() - 1))];
}

// The new view becomes the current one. It starts with the pages of the form, if they are set, but
// the caller has to arrange the heights and refresh the toolbar.
void TRLPreviewForm::AddPreview() {
    auto* preview = new TRLPreview(splitter_);
    preview->setObjectName(QStringLiteral("RLPreview%1").arg(previews_.size() + 1));
    // Both objects need the filter: keys arrive at the control that has the focus, while the wheel
    // arrives at its viewport.
    preview->installEventFilter(this);
    preview->viewport()->installEventFilter(this);
    preview->OnChangeView = [this](TRLPreview& p) { ChangeView(p); };
    // The index has to change before ChangeView runs, since ChangeView ignores a view that is not
    // current.
    preview->OnActivate = [this](TRLPreview& p) {
        for (std::size_t i = 0; i < previews_.size(); ++i)
            if (previews_[i] == &p) previewIndex_ = static_cast<int>(i);
        ChangeView(p);
    };
    previews_.push_back(preview);
    splitter_->addWidget(preview);
    if (pages_) preview->SetPages(pages_);
    previewIndex_ = PreviewCount() - 1;
}

// Gives the views equal shares: a height of 300 with two views makes 150 each. The splitter fits
// the sizes to its real height, so their ratio is what counts; the lower bounds avoid a division
// by zero and sizes of zero.
void TRLPreviewForm::ArrangeViews() {
    QList<int> sizes;
    const int each = std::max(1, splitter_->height() / std::max(1, PreviewCount()));
    for (int i = 0; i < PreviewCount(); ++i) sizes << each;
    splitter_->setSizes(sizes);
}

void TRLPreviewForm::SpeedButtonViewsClick() {
    if (PreviewCount() == 1) {
        AddPreview();
    } else {
        // The view leaves the list first, so no loop over previews_ meets it again. It is freed
        // only once control is back in the event loop, but dropping its parent takes it out of the
        // splitter at once, before the heights are shared out. If it was current, index 1 becomes
        // 0.
        TRLPreview* removed = previews_.back();
        previews_.pop_back();
        removed->deleteLater();
        removed->setParent(nullptr);
        previewIndex_ = std::min(previewIndex_, PreviewCount() - 1);
    }
    ArrangeViews();
    ChangeView(Preview());
}

// Copies the state of a view to the toolbar. Reports from a view that is not current are dropped,
// otherwise the fields would show the page of one view while the buttons move another.
void TRLPreviewForm::ChangeView(TRLPreview& preview) {
    if (&preview != &Preview()) return;
    panelPageCount_->setText(QString::number(preview.PageCount()));
    // While the change comes from the field itself, its text is left alone, so typing is not
    // overwritten halfway. The blocker stops the new text from coming back as if the user had
    // entered it.
    if (!editingPageNo_) {
        const QSignalBlocker block(editPageNo_);
        editPageNo_->setText(QString::number(preview.PageNumber()));
    }
    if (!editingZoom_) {
        const QSignalBlocker block(comboBoxZoom_);
        comboBoxZoom_->setEditText(QString::number(preview.ZoomFactor()) + QLatin1Char('%'));
    }
}

// Runs at each change of the text, typed or chosen. Typing 150 passes through 1, which is ignored
// as below 10, then 15, which is applied, then 150.
void TRLPreviewForm::ComboBoxZoomChange() {
    editingZoom_ = true;
    const QString text = comboBoxZoom_->currentText();
    const int line = comboBoxZoom_->findText(text, Qt::MatchExactly);
    TRLPreview& p = Preview();
    // A typed text that equals a row counts as that row. Rows 8, 9 and 10 are the fitted zooms
    // appended after the fixed ones; no match gives -1 and ends in the parsing below.
    if (line >= 0 && line < 8) {
        p.SetZoomFactor(kZoomValues[line]);
    } else if (line == 8) {
        p.ZoomFullWidth();
    } else if (line == 9) {
        p.ZoomFullPage();
    } else if (line == 10) {
        p.ZoomMultiplePages();
    } else {
        // The percent sign, a decimal comma and outer spaces are accepted: "87,5 %" becomes 87.5.
        // Text that is no number leaves the zoom as it is.
        QString number = text;
        number.remove(QLatin1Char('%')).replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double value = number.trimmed().toDouble(&ok);
        if (ok && value >= 10) p.SetZoomFactor(value);
    }
    editingZoom_ = false;
}

// Runs at each keystroke, so typing 12 asks for page 1 and then page 12. Empty or non-numeric text
// moves nothing. Numbers count from 1; the control turns them into an index.
void TRLPreviewForm::EditPageNoChange() {
    editingPageNo_ = true;
    bool ok = false;
    const int n = editPageNo_->text().trimmed().toInt(&ok);
    if (ok) Preview().SetPageNumber(n);
    editingPageNo_ = false;
}

void TRLPreviewForm::SpeedButtonZoomUpClick() {
    Preview().SetZoomFactor(Preview().ZoomFactor() + 10);
    ChangeView(Preview());
}

void TRLPreviewForm::SpeedButtonZoomDownClick() {
    // The control ignores values below 10, so the step is cut off there: from 15 the zoom goes to
    // 10, where a plain 5 would have no effect.
    Preview().SetZoomFactor(std::max(10.0, Preview().ZoomFactor() - 10));
    ChangeView(Preview());
}

// The ticks after a press see counts of 0, 100 and so on. The first count above 500 is 600, so the
// seventh tick makes the first repeated step and each later one another. With both buttons held no
// step is made, though the count goes on.
void TRLPreviewForm::TimerRepeatTimer() {
    if (!priorDown_ && !nextDown_) return;
    // past half a second held, each tick makes a step
    const bool repeat = repeatMs_ > 500;
    repeatMs_ += 100;
    if (!repeat || (priorDown_ && nextDown_)) return;
    if (priorDown_)
        Preview().PriorPage();
    else
        Preview().NextPage();
}

// The box is opened without waiting for an answer and frees itself when closed. RunFromToolBar can
// therefore enable the toolbar again while the message is still on screen.
void TRLPreviewForm::ShowError(const std::exception& error) {
    auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), QString::fromUtf8(error.what()), QMessageBox::Ok,
                                this);
    box->setObjectName(QStringLiteral("RLPreviewError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Runs a command that may open dialogs. Those process events while they wait, so the flag turns
// away a second command and makes closeEvent refuse to close the window under the running one. An
// exception ends here as a message, so the flag and the toolbar are still restored.
void TRLPreviewForm::RunFromToolBar(const std::function<void()>& run) {
    if (running_) return;
    // Read before the toolbar is disabled, because disabling it takes the focus away from a field
    // inside it.
    QWidget* focused = QApplication::focusWidget();
    running_ = true;
    tools_->setEnabled(false);
    try {
        run();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    running_ = false;
    tools_->setEnabled(true);
    // Only an edit field or a combo box gets the focus back; after a click on a button it goes to
    // the page number.
    if (qobject_cast<QLineEdit*>(focused) || qobject_cast<QComboBox*>(focused))
        focused->setFocus();
    else
        editPageNo_->setFocus();
}

void TRLPreviewForm::SpeedButtonPrintClick() {
    if (!pages_) return;
    RunFromToolBar([this] {
        TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
        // The printer object is shared, so a choice of odd or even pages left from an earlier
        // print is reset before the dialog opens. It is read again after the dialog: 1 stands for
        // odd pages, 2 for even, 0 for all.
        printer.OddEven = odAllPages;
        const std::unique_ptr<TRLPrintDialog> dialog = TRLPrintDialog::Create(nullptr);
        dialog->SetMaxPage(pages_->PageCount());
        dialog->Orientation = pages_->Orientation() == 2 ? poLandscape : poPortrait;
        if (dialog->Execute()) {
            const int odd = printer.OddEven == odOddPagesOnly ? 1 : printer.OddEven == odEvenPagesOnly ? 2 : 0;
            FilterPagesWithFallback(*pages_, nullptr, dialog->FromPage, dialog->ToPage, dialog->PageRanges, odd);
        }
    });
}

// The target filter follows from the file name the dialog returns, not only from the filter
// selected. Cancelling returns before anything is written.
void TRLPreviewForm::SpeedButtonSaveClick() {
    if (!pages_) return;
    RunFromToolBar([this] {
        const std::unique_ptr<TRLSaveDialog> dialog = TRLSaveDialog::Create(nullptr);
        dialog->SetMaxPage(pages_->PageCount());
        // Taken before the dialog runs, since the selection may be different afterwards; the later
        // one is read into chosen.
        auto* preferred = dynamic_cast<TRLCustomSaveFilter*>(SelectedFilter());
        // The title is converted to UTF-8 before it is made into a file name. A title that gives
        // no name falls back to the last name used with the selected filter.
        const std::string title = TitleAsFileName(Cp1252ToUtf8(pages_->Title()));
        if (!title.empty())
            dialog->FileName = ExpandFileName(title);
        else if (preferred)
            dialog->FileName = preferred->FileName;
        if (!dialog->Execute()) return;
        std::string name = dialog->FileName;
        // Thrown inside the guarded run, so the user sees it as a message box.
        if (Trim(name).empty()) throw Exception(ActiveLocaleStrings().LS_FileNameIsEmpty);
        auto* chosen = dynamic_cast<TRLCustomSaveFilter*>(SelectedFilter());
        // The extension is completed before the filter is looked up, because the lookup below goes
        // by the extension.
        if (ExtractFileExt(name).empty()) TRLQtSaveDialog::ApplyExt(name, chosen);
        TRLCustomSaveFilter* filter = nullptr;
        // If several filters share an extension, the one selected beforehand wins as long as the
        // name still has its extension. Any other extension is looked up by name, and a name no
        // filter takes is saved by the storage itself.
        if (preferred && AnsiSameText(FormatFileExt(preferred->DefaultExt), FormatFileExt(ExtractFileExt(name))))
            filter = preferred;
        else
            filter = SaveFilterByFileName(name);
        if (filter) {
            filter->FileName = name;
            filter->FilterPages(*pages_, dialog->FromPage, dialog->ToPage, "", 0);
        } else {
            pages_->SaveToFile(name);
        }
    });
}

// The dialog is created at the first search and then reused. Its callback asks for the current
// view at each search, so after a click on the other view the next search runs there.
void TRLPreviewForm::SpeedButtonSearchClick() {
    if (!findDialog_) {
        findDialog_ = new TfrmRLFindDialog(this);
        findDialog_->OnFind = [this](TfrmRLFindDialog&, const std::string& text, bool& found, TRLFindOptions o) {
            found = Preview().FindText(text, o.Contains(foWholeWords), o.Contains(foMatchCase),
                                       o.Contains(foFindBackward));
        };
    }
    findDialog_->show();
    findDialog_->raise();
    if (auto* edit = findDialog_->findChild<QLineEdit*>(QStringLiteral("EditTextToFind"))) edit->setFocus();
}

// Ctrl turns most keys into a larger move, such as Page Up from the previous page to the top of
// the page. Keys not used here go to the base class, which leaves them unaccepted, and eventFilter
// then lets the preview have them.
void TRLPreviewForm::keyPressEvent(QKeyEvent* event) {
    TRLPreview& p = Preview();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Control: p.EnableCapture(); break;
        // Closing only schedules the deletion, so the form and p are still valid for the
        // ChangeView call after the switch.
        case Qt::Key_Escape: close(); break;
        case Qt::Key_PageUp: ctrl ? p.PageTop() : p.PriorPage(); break;
        case Qt::Key_PageDown: ctrl ? p.PageBottom() : p.NextPage(); break;
        case Qt::Key_End: ctrl ? p.LastPage() : p.PageRight(); break;
        case Qt::Key_Home: ctrl ? p.FirstPage() : p.PageLeft(); break;
        case Qt::Key_Left: ctrl ? p.HalfPageLeft() : p.ScrollLeft(); break;
        case Qt::Key_Right: ctrl ? p.HalfPageRight() : p.ScrollRight(); break;
        case Qt::Key_Up: ctrl ? p.HalfPageUp() : p.ScrollUp(); break;
        case Qt::Key_Down: ctrl ? p.HalfPageDown() : p.ScrollDown(); break;
        case Qt::Key_0:
            if (!ctrl) return QWidget::keyPressEvent(event);
            // Negative defaults stand for fitted zooms, as ShowPages reads them, so the key acts
            // only on a plain percentage.
            if (PreviewDefaults().Zoom > 0) p.SetZoomFactor(PreviewDefaults().Zoom);
            break;
        case Qt::Key_F:
        case Qt::Key_F3:
            if (!ctrl) return QWidget::keyPressEvent(event);
            SpeedButtonSearchClick();
            break;
        case Qt::Key_Plus:
        // Accepting the equals key lets Ctrl zoom in without Shift on keyboards where plus shares
        // that key.
        case Qt::Key_Equal:
            if (!ctrl) return QWidget::keyPressEvent(event);
            SpeedButtonZoomUpClick();
            break;
        case Qt::Key_Minus:
            if (!ctrl) return QWidget::keyPressEvent(event);
            SpeedButtonZoomDownClick();
            break;
        default: return QWidget::keyPressEvent(event);
    }
    ChangeView(p);
    event->accept();
}

// Ends the dragging mode that pressing Ctrl began.
void TRLPreviewForm::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) {
        Preview().DisableCapture();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// Only the direction of the turn is used, so one event makes one step whatever its angle.
void TRLPreviewForm::wheelEvent(QWheelEvent* event) {
    TRLPreview& p = Preview();
    const bool towardsUser = event->angleDelta().y() < 0;
    if (event->modifiers() & Qt::ControlModifier)
        towardsUser ? SpeedButtonZoomDownClick() : SpeedButtonZoomUpClick();
    else
        towardsUser ? p.ScrollDown() : p.ScrollUp();
    event->accept();
}

bool TRLPreviewForm::eventFilter(QObject* watched, QEvent* event) {
    // keys and wheel over a preview act as on the window
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        event->type() == QEvent::KeyPress ? keyPressEvent(key) : keyReleaseEvent(key);
        // An accepted key stops here; any other continues to the preview control.
        return key->isAccepted();
    }
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        // The wheel is always consumed, otherwise the scroll area would scroll a second time by
        // itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TRLPreviewForm::closeEvent(QCloseEvent* event) {
    // the window frees itself when closed; a run going on still uses it
    if (running_) {
        event->ignore();
        return;
    }
    // Maximized is tested first, so a window minimized from the maximized state is remembered as
    // maximized.
    PreviewDefaults().WindowState = (windowState() & Qt::WindowMaximized) ? Qt::WindowMaximized
                                    : (windowState() & Qt::WindowMinimized) ? Qt::WindowMinimized
                                                                            : Qt::WindowNoState;
    if (findDialog_) findDialog_->close();
    QWidget::closeEvent(event);
}

// The guarded pointer turns null when the form is destroyed, so callers have to test it before
// use.
QPointer<TRLPreviewForm>& TRLQtPreviewLauncher::LastWindow() {
    static QPointer<TRLPreviewForm> last;
    return last;
}

// The storage is used by reference and must live as long as the window. For a window that is not
// modal that is beyond the return of this function.
void TRLQtPreviewLauncher::ShowPages(TRLGraphicStorage& pages, const TRLPreviewRequest& request) {
    TRLPreviewDefaults& defaults = PreviewDefaults();
    auto* form = new TRLPreviewForm();
    LastWindow() = form;
    // The pages come before the zoom, since the fitted zooms are worked out from the page size.
    form->SetPages(&pages);
    TRLPreview& preview = form->Preview();
    // -1 fits the width, -2 the whole page and -3 several pages; a positive value is a percentage.
    // With 0 the control keeps its initial zoom.
    if (defaults.Zoom == -1)
        preview.ZoomFullWidth();
    else if (defaults.Zoom == -2)
        preview.ZoomFullPage();
    else if (defaults.Zoom == -3)
        preview.ZoomMultiplePages();
    else if (defaults.Zoom > 0)
        preview.SetZoomFactor(defaults.Zoom);
    // A default caption, if there is one, wins over that of the request unless defaults are
    // ignored. If both are empty, the title set by the constructor stays.
    const std::string caption = request.IgnoreDefaults ? request.Caption : defaults.Caption.empty() ? request.Caption : defaults.Caption;
    if (!caption.empty()) form->setWindowTitle(QStr(caption));
    form->setWindowState(defaults.WindowState);
    const bool modal = request.ShowModal || (!request.IgnoreDefaults && defaults.ShowModal);
    if (!modal) {
        form->show();
        form->raise();
        return;
    }
    // Modality takes effect when the window is shown, so it is set before that.
    form->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // The loop waits for the destruction, not just the closing. When the function returns, the
    // form no longer exists and the caller may release the pages.
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    form->show();
    loop.exec();
}

}  // namespace vrel
