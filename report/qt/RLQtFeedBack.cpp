/*
 * Builds a fixed-size progress dialog and mirrors the base class's counters into its widgets.
 * Setup creates the window and must run first; until then the other overrides do little beyond
 * their base calls. Each override calls the base before touching the widgets, so the bars show the
 * counters as the base left them. Everything runs on the caller's thread, and the window responds
 * only when a method here pumps events.
 */
#include "report/qt/RLQtFeedBack.h"

#include <QCoreApplication>
#include <QThread>

#include "report/RLConsts.h"

namespace vrel {

namespace {
QString QStr(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
}  // namespace

TfrmRLFeedBackQt::TfrmRLFeedBackQt(TComponent* owner) : TfrmRLFeedBack(owner) {}

TfrmRLFeedBackQt::~TfrmRLFeedBackQt() = default;

void TfrmRLFeedBackQt::Setup(const std::string& title, int levels) {
    TfrmRLFeedBack::Setup(title, levels);
    // The dialog has no parent, so form_ owns it; the labels, bars, button and timer are its
    // children and are deleted with it.
    form_ = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    form_->setObjectName(QStringLiteral("frmRLFeedBack"));
    form_->setWindowTitle(QStr(title));
    // Room for the stage bar: 17 high plus a gap of 2. With two levels the window is 148 high and
    // the button moves from y 65 to 84.
    const int extra = levels >= 2 ? 17 + 2 : 0;
    form_->setFixedSize(393, 129 + extra);
    labelStepName_ = new QLabel(QStr(ActiveLocaleStrings().LS_WaitStr), form_.get());
    labelStepName_->setObjectName(QStringLiteral("LabelStepName"));
    labelStepName_->setGeometry(14, 12, 355, 16);
    progressBar_ = new QProgressBar(form_.get());
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    progressBar_->setGeometry(14, 28, 355, 17);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    if (levels >= 2) {
        progressBarStage_ = new QProgressBar(form_.get());
        progressBarStage_->setObjectName(QStringLiteral("ProgressBarStage"));
        progressBarStage_->setGeometry(14, 28 + 17 + 2, 355, 17);
        progressBarStage_->setRange(0, levels);
        progressBarStage_->setValue(0);
    }
    bitBtnCancel_ = new QPushButton(QStr(ActiveLocaleStrings().LS_CancelStr), form_.get());
    bitBtnCancel_->setObjectName(QStringLiteral("BitBtnCancel"));
    bitBtnCancel_->setGeometry(151, 65 + extra, 85, 25);
    QObject::connect(bitBtnCancel_, &QPushButton::clicked, [this] { BitBtnCancelClick(); });
    // closing the window is the cancel button
    QObject::connect(form_.get(), &QDialog::rejected, [this] { BitBtnCancelClick(); });
    timerBlink_ = new QTimer(form_.get());
    timerBlink_->setInterval(300);
    QObject::connect(timerBlink_, &QTimer::timeout, [this] { labelStepName_->setVisible(!labelStepName_->isVisible()); });
}

void TfrmRLFeedBackQt::Show() {
    if (!form_) return;
    form_->show();
    QCoreApplication::processEvents();
}

void TfrmRLFeedBackQt::SetMax(int n) {
    TfrmRLFeedBack::SetMax(n);
    if (progressBar_) {
        // A negative n becomes 0, and a range of 0 to 0 makes Qt draw a busy indicator instead of
        // a percentage.
        progressBar_->setRange(0, std::max(0, n));
        progressBar_->setValue(0);
    }
}

void TfrmRLFeedBackQt::StepCaption(const std::string& caption) {
    TfrmRLFeedBack::StepCaption(caption);
    if (labelStepName_) {
        labelStepName_->setText(QStr(caption));
        // Paints at once, since no events may be pumped before the next tick.
        labelStepName_->repaint();
    }
}

void TfrmRLFeedBackQt::Tick() {
    TfrmRLFeedBack::Tick();
    // QProgressBar ignores values beyond its range, so position 53 of 50 is cut to 50 to fill the
    // bar.
    if (progressBar_) progressBar_->setValue(std::min(Position(), progressBar_->maximum()));
    QCoreApplication::processEvents();
}

void TfrmRLFeedBackQt::NextLevel() {
    TfrmRLFeedBack::NextLevel();
    if (progressBarStage_) progressBarStage_->setValue(StagePosition());
    if (progressBar_) progressBar_->setValue(0);
}

void TfrmRLFeedBackQt::Finish() {
    TfrmRLFeedBack::Finish();
    // Cleared after the base call, as a true value would end the wait below before it began.
    Finished = false;
    if (!form_) return;
    labelStepName_->setText(QStr(ActiveLocaleStrings().LS_FinishedStr));
    // Only the caption changes; clicks still reach BitBtnCancelClick.
    bitBtnCancel_->setText(QStr(ActiveLocaleStrings().LS_CloseStr));
    bitBtnCancel_->setDefault(true);
    timerBlink_->start();
    form_->show();
    // the user closes it; a window that is gone (closed by the system) ends the wait too
    while (!Finished && form_->isVisible()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    // Also covers a window that was hidden without the flag being set.
    Finished = true;
    timerBlink_->stop();
}

}  // namespace vrel
