// The message pump the workflows and the command processor call between
// their steps, so that the window stays responsive during a pass. The
// program-wide pump is empty until the window installs its toolkit's; tests
// install none, or a probe that counts or records the calls.
#pragma once

#include <functional>

namespace vrel {

using TMessagePump = std::function<void()>;

// Replaces the pump (an empty function removes it); returns the previous one.
TMessagePump SetMessagePump(TMessagePump pump);
// Runs the installed pump once; nothing when none is installed.
void ProcessMessages();

// Installs a pump for the lifetime of the object and puts the previous one back.
class TMessagePumpOverride {
public:
    explicit TMessagePumpOverride(TMessagePump pump) : previous_(SetMessagePump(std::move(pump))) {}
    ~TMessagePumpOverride() { SetMessagePump(std::move(previous_)); }
    TMessagePumpOverride(const TMessagePumpOverride&) = delete;
    TMessagePumpOverride& operator=(const TMessagePumpOverride&) = delete;

private:
    TMessagePump previous_;
};

}  // namespace vrel
