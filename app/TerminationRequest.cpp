/*
 * Carries an end request through lock-free atomics to the heartbeat of the mail socket, which
 * raises StopFlag there. The grace is measured on the monotonic clock, so changes of the wall
 * clock do not shift it.
 */
#include "app/TerminationRequest.h"

#include <time.h>

#include <atomic>
#include <cstdint>

#include "net/Quibsmtp.h"
#include "net/VrelMail.h"

namespace vrel {

namespace {

// The flags a signal handler may touch: lock-free, so setting them is
// async-signal-safe.
constinit std::atomic<bool> terminationRequested{false};
constinit std::atomic<std::int64_t> requestedAtMs{0};
constinit std::atomic<int> finishFirst{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// How often a wait of the mail socket looks at the request, in ms.
constexpr int kTerminationCheckMs = 100;

// clock_gettime is async-signal-safe.
std::int64_t MonotonicMs() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void RequestTermination() noexcept {
    // The time goes in before the flag: a reader seeing the flag with time 0 could take the grace
    // as over. A repeated request keeps the first time.
    if (!terminationRequested.load()) requestedAtMs.store(MonotonicMs());
    terminationRequested.store(true);
}

bool TerminationRequested() noexcept { return terminationRequested.load(); }

bool TerminationGraceOver() noexcept {
    return terminationRequested.load() && MonotonicMs() - requestedAtMs.load() >= kTerminationGraceMs;
}

void ClearTerminationRequest() noexcept {
    terminationRequested.store(false);
    requestedAtMs.store(0);
}

// A counter rather than a flag, so overlapping guards hold until the last one is gone.
TFinishInvoiceFirst::TFinishInvoiceFirst() noexcept { ++finishFirst; }
TFinishInvoiceFirst::~TFinishInvoiceFirst() { --finishFirst; }

void AbortMailOnTermination(TVrelMail& mail) {
    TBlockSocket* socket = mail.SMTP().Sock();
    socket->HeartbeatRate = kTerminationCheckMs;
    // The callback keeps this pointer, so the mail component must outlive its use.
    const TSMTPSend* smtp = &mail.SMTP();
    socket->OnHeartbeat = [smtp](TBlockSocket* sender) {
        if (!TerminationRequested()) return;
        const bool mustFinish = finishFirst.load() > 0 || smtp->DataStarted();
        if (!mustFinish || TerminationGraceOver()) sender->StopFlag = true;
    };
}

}  // namespace vrel
