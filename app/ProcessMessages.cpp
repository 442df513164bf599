#include "app/ProcessMessages.h"

#include <utility>

namespace vrel {

namespace {
// The window's pump; touched only on the user-interface thread.
TMessagePump& InstalledPump() {
    static TMessagePump pump;
    return pump;
}
}  // namespace

TMessagePump SetMessagePump(TMessagePump pump) { return std::exchange(InstalledPump(), std::move(pump)); }

void ProcessMessages() {
    // A copy, so that a pump which replaces itself does not destroy the running function.
    const TMessagePump pump = InstalledPump();
    if (pump) pump();
}

}  // namespace vrel
