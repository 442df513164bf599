/*
 * Holds the counters, caption and cancel flags of a progress display, without drawing or waiting.
 * Create takes the object from the component factory, or makes it directly, and applies Setup. The
 * running work then calls SetMax, calls Tick for its steps and reads Canceled in between.
 */
#include "report/RLFeedBack.h"

#include "report/RLConsts.h"

namespace vrel {

TfrmRLFeedBack::TfrmRLFeedBack(TComponent* owner) : TComponent(owner), caption_(ActiveLocaleStrings().LS_WaitStr) {}

std::unique_ptr<TfrmRLFeedBack> TfrmRLFeedBack::Create(const std::string& title, int levels) {
    static const TComponentClass kClass{"TfrmRLFeedBack", [](TComponent* owner) -> TComponent* {
                                            return new TfrmRLFeedBack(owner);
                                        }};
    TComponent* component = nullptr;
    TRLComponentFactory::CreateComponent(kClass, nullptr, component);
    std::unique_ptr<TfrmRLFeedBack> result;
    if (auto* feedback = dynamic_cast<TfrmRLFeedBack*>(component)) {
        result.reset(feedback);
    } else {
        delete component;  // a hook that answered with something else
        result = std::make_unique<TfrmRLFeedBack>();
    }
    result->Setup(title, levels);
    return result;
}

void TfrmRLFeedBack::Setup(const std::string& title, int levels) {
    title_ = title;
    levels_ = levels;
    Canceled = false;
    Finished = false;
    // A handler has to be assigned after Setup, because it is cleared here.
    OnCancel = nullptr;
}

void TfrmRLFeedBack::SetMax(int n) {
    max_ = n;
    position_ = 0;
}

void TfrmRLFeedBack::StepCaption(const std::string& caption) { caption_ = caption; }

void TfrmRLFeedBack::Tick() {
    // Stops at max_: after SetMax(3), a fourth Tick leaves the position at 3.
    if (position_ < max_) ++position_;
}

void TfrmRLFeedBack::NextLevel() {
    // With one level HasStageBar is false, so only the step position restarts.
    if (HasStageBar() && stagePosition_ < levels_) ++stagePosition_;
    position_ = 0;
}

void TfrmRLFeedBack::Finish() {
    caption_ = ActiveLocaleStrings().LS_FinishedStr;
    finishing_ = true;
    Finished = true;
}

void TfrmRLFeedBack::BitBtnCancelClick() {
    if (finishing_) {
        Finished = true;
        return;
    }
    Canceled = true;
    bool cancel = true;
    if (OnCancel) OnCancel(*this, cancel);
}

}  // namespace vrel
