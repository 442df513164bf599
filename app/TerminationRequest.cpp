#include "app/TerminationRequest.h"

#include <atomic>

#include "net/Quibsmtp.h"
#include "net/VrelMail.h"

namespace vrel {

namespace {

// The one flag a signal handler may touch: lock-free, so setting it is
// async-signal-safe.
constinit std::atomic<bool> terminationRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// How often a wait of the mail socket looks at the request, in ms.
constexpr int kTerminationCheckMs = 100;

}  // namespace

void RequestTermination() noexcept { terminationRequested.store(true); }

bool TerminationRequested() noexcept { return terminationRequested.load(); }

void ClearTerminationRequest() noexcept { terminationRequested.store(false); }

void AbortMailOnTermination(TVrelMail& mail) {
    TBlockSocket* socket = mail.SMTP().Sock();
    socket->HeartbeatRate = kTerminationCheckMs;
    socket->OnHeartbeat = [](TBlockSocket* sender) {
        if (TerminationRequested()) sender->StopFlag = true;
    };
}

}  // namespace vrel
