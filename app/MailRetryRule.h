// When the e-mail road tries a send again. A send fails in one of three
// ways (net/VrelMail's TMailFailureKind): transient (nothing was delivered
// and the server may take it later), permanent (the server refused it for
// good) or uncertain (the message may have been delivered). Only a
// transient failure is tried again: the item stays pending, the server is
// left alone for a wait that doubles with each failure in a row (up to a
// ceiling), and an item whose first transient failure is older than the
// retry window is given up as failed. A delivery ends the waits.
//
// A recipient's mailbox that defers its message (a 4xx to RCPT TO) is not
// the server: only that item waits (its own wait, doubling the same way and
// given up after the same window), and the other items go on.
//
// A window is the time that really passed between the tries, not what the
// wall clock says: each try adds the time since the one before, by the
// process's monotonic clock when this run saw both, else (a restart came
// between them) by the wall clock, and never more than the longest wait
// between tries. A clock set days ahead, for a moment or while the program
// was stopped, gives nothing up; the window is over only after enough tries
// spread over it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/DateTime.h"

namespace vrel {

struct TMailRetryPolicy {
    int firstWaitSeconds = 10;    // after the first transient failure (two work ticks)
    int maxWaitSeconds = 900;     // the longest wait between tries
    int windowHours = 24;         // "[Email] JanelaReenvioHoras"
    // The monotonic clock, in seconds, that measures the time between two
    // tries of a run (empty: the process's own); tests give their own.
    std::function<double()> steadyClock = {};
};

// The seconds of the policy's monotonic clock now.
double SteadySeconds(const TMailRetryPolicy& policy);

// How much of an item's retry window has gone by.
struct TRetryWindow {
    TDateTime first = 0;    // the first failure, by the wall clock (told, not counted)
    double counted = 0;     // seconds counted between its tries
    TDateTime lastTry = 0;  // the last try counted, by the wall clock
    // This run's monotonic clock at that try; a window read from the
    // journal has none, and its next gap is measured by the wall clock.
    std::optional<double> steadyAtLastTry = {};
};

// What the road remembers of transient failures for the program's run
// (shared by the invoice and correction-letter passes: the server is one).
struct TMailRetryState {
    int failuresInARow = 0;
    TDateTime nextTry = 0;  // no send before this time (0: at once)
    // The retry window of each pending item ("NF <numord>", "CC <oid>")
    // since its first transient failure, and of each recipient that
    // deferred it (DeferredRecipientKey).
    std::map<std::string, TRetryWindow> windows;
    // Items waiting alone because one of their recipients deferred them.
    struct TItemWait {
        int failuresInARow = 0;
        TDateTime nextTry = 0;
    };
    std::map<std::string, TItemWait> itemWaits;
};

// False while the wait after a transient failure runs.
bool MaySendNow(const TMailRetryState& state, TDateTime now);

// Records a transient failure of the item and starts the next wait.
// Returns true when the item's retry window is over: give it up as failed.
bool RecordTransientFailure(TMailRetryState& state, const TMailRetryPolicy& policy, const std::string& item,
                            TDateTime now);

// False while the item's own wait (a deferred recipient) runs.
bool MayTryItemNow(const TMailRetryState& state, const std::string& item, TDateTime now);

// Records that a recipient of the item deferred it and starts the item's own
// wait; the server's wait is left alone. `recipient` names the window's
// entry (one per deferred address). Returns true when that recipient's
// retry window is over: give it up as failed.
bool RecordDeferredRecipient(TMailRetryState& state, const TMailRetryPolicy& policy, const std::string& item,
                             const std::string& recipient, TDateTime now);

// The key of a deferred recipient's window in windows.
std::string DeferredRecipientKey(const std::string& item, const std::string& recipient);
// Whether the recipient deferred the item and its window runs: its retries
// write no history rows of their own.
bool DeferralRunning(const TMailRetryState& state, const std::string& item, const std::string& recipient);
// The recipient took the item's message: its window ends.
void EndDeferral(TMailRetryState& state, const std::string& item, const std::string& recipient);

// Leaves the server alone for the next wait without touching any item's
// window: the trouble is the program's own (its PDF folder), not the item's.
void StartWait(TMailRetryState& state, const TMailRetryPolicy& policy, TDateTime now);

// The wait after `failuresInARow` transient failures, in seconds.
int RetryWaitSeconds(const TMailRetryPolicy& policy, int failuresInARow);

// The server took a message: the waits start over; the item is forgotten.
void RecordDelivery(TMailRetryState& state, const std::string& item);
// The item was booked for good (any final status): forgotten, with its
// own wait and the windows of its deferred recipients.
void ForgetItem(TMailRetryState& state, const std::string& item);
// Forgets every item whose name begins with `prefix` ("NF ", "CC ") and is
// not in `kept`: an item that left its queue (booked elsewhere, taken back
// by the business system) takes its waits and windows with it, so a resend
// asked for later starts afresh.
void ForgetItemsOtherThan(TMailRetryState& state, const std::string& prefix, const std::set<std::string>& kept);

// Times of the state the clock cannot have given: a wait that ends further
// ahead than the longest wait, or a window that begins after now. They were
// computed while the machine's clock was ahead, and it has been put right
// since; kept, a wait would hold the sending back for as long as the clock
// was ahead.
struct TTimesAhead {
    int waits = 0;          // waits made due now
    int windows = 0;        // windows that now count from now
    TDateTime furthest = 0; // the furthest of the times found
    bool Any() const { return waits + windows > 0; }
};
// Makes such a wait due now (its count of failures stays, so the next wait
// still doubles) and has such a window begin now (what it counted stays:
// the time between its tries is not read from the wall clock).
TTimesAhead BringTimesWithinReach(TMailRetryState& state, const TMailRetryPolicy& policy, TDateTime now);
// The line telling what BringTimesWithinReach changed (no time stamp).
std::string TimesAheadText(const TTimesAhead& found);

}  // namespace vrel
