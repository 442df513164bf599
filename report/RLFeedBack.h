// Progress of a report preparation or a filter run, with the user's cancel.
// The engine's default is a silent object: it keeps the bars, the caption and
// the cancel state and waits for nobody, so preparing and writing pages needs
// no screen. A host may supply its own window through the component factory
// (class name "TfrmRLFeedBack"), derived from this class.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Component.h"

namespace vrel {

class TfrmRLFeedBack : public TComponent {
public:
    using TRLFeedBackCancelEvent = std::function<void(TfrmRLFeedBack& sender, bool& cancel)>;

    explicit TfrmRLFeedBack(TComponent* owner = nullptr);

    // A progress object made through the component factory, set up with its
    // title and number of levels (a second bar with two or more).
    static std::unique_ptr<TfrmRLFeedBack> Create(const std::string& title, int levels);

    virtual void Setup(const std::string& title, int levels);
    virtual void Show() {}
    virtual void SetMax(int n);
    virtual void StepCaption(const std::string& caption);
    // One step of the bar; the place where a window would process pending
    // messages (and see a click on cancel).
    virtual void Tick();
    virtual void NextLevel();
    // Marks the work finished; the silent object does not wait.
    virtual void Finish();
    // The cancel button: while not finished, sets Canceled and asks OnCancel;
    // afterwards it closes (Finished).
    void BitBtnCancelClick();

    const std::string& Title() const { return title_; }
    int Levels() const { return levels_; }
    bool HasStageBar() const { return levels_ >= 2; }
    const std::string& Caption() const { return caption_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    int StagePosition() const { return stagePosition_; }
    bool Canceled = false;
    bool Finished = false;
    TRLFeedBackCancelEvent OnCancel;

private:
    std::string title_;
    int levels_ = 1;
    std::string caption_;
    int max_ = 100;
    int position_ = 0;
    int stagePosition_ = 0;
    bool finishing_ = false;
};

}  // namespace vrel
