// The progress window: the phase, one bar (two for a chain of reports) and
// Cancel, pumping the event queue at every tick so a click on Cancel is seen
// inside a long preparation or filter run.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "report/RLFeedBack.h"

namespace vrel {

class TfrmRLFeedBackQt : public TfrmRLFeedBack {
public:
    explicit TfrmRLFeedBackQt(TComponent* owner = nullptr);
    ~TfrmRLFeedBackQt() override;

    void Setup(const std::string& title, int levels) override;
    void Show() override;
    void SetMax(int n) override;
    void StepCaption(const std::string& caption) override;
    void Tick() override;
    void NextLevel() override;
    // Waits (pumping events) until the user closes the finished window.
    void Finish() override;

    QDialog* Form() const { return form_.get(); }

private:
    std::unique_ptr<QDialog> form_;
    QLabel* labelStepName_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QProgressBar* progressBarStage_ = nullptr;
    QPushButton* bitBtnCancel_ = nullptr;
    QTimer* timerBlink_ = nullptr;
};

}  // namespace vrel
