#include "app/MailRetryRule.h"

#include <algorithm>

namespace vrel {

namespace {
constexpr double kSecondsPerDay = 86400.0;
}

bool MaySendNow(const TMailRetryState& state, TDateTime now) { return now >= state.nextTry; }

int RetryWaitSeconds(const TMailRetryPolicy& policy, int failuresInARow) {
    const int ceiling = std::max(policy.maxWaitSeconds, 0);
    long long wait = std::max(policy.firstWaitSeconds, 0);
    for (int n = 1; n < failuresInARow && wait < ceiling; ++n) wait *= 2;
    return static_cast<int>(std::min<long long>(wait, ceiling));
}

bool MayTryItemNow(const TMailRetryState& state, const std::string& item, TDateTime now) {
    const auto it = state.itemWaits.find(item);
    return it == state.itemWaits.end() || now >= it->second.nextTry;
}

std::string DeferredRecipientKey(const std::string& item, const std::string& recipient) {
    return item + " <" + recipient + ">";
}

bool RecordDeferredRecipient(TMailRetryState& state, const TMailRetryPolicy& policy, const std::string& item,
                             const std::string& recipient, TDateTime now) {
    TMailRetryState::TItemWait& wait = state.itemWaits[item];
    ++wait.failuresInARow;
    wait.nextTry = now + RetryWaitSeconds(policy, wait.failuresInARow) / kSecondsPerDay;
    const std::string key = DeferredRecipientKey(item, recipient);
    const TDateTime first = state.firstFailure.emplace(key, now).first->second;
    if ((now - first) * 24.0 < std::max(policy.windowHours, 0)) return false;
    state.firstFailure.erase(key);
    return true;
}

void StartWait(TMailRetryState& state, const TMailRetryPolicy& policy, TDateTime now) {
    ++state.failuresInARow;
    state.nextTry = now + RetryWaitSeconds(policy, state.failuresInARow) / kSecondsPerDay;
}

bool RecordTransientFailure(TMailRetryState& state, const TMailRetryPolicy& policy, const std::string& item,
                            TDateTime now) {
    StartWait(state, policy, now);
    const TDateTime first = state.firstFailure.emplace(item, now).first->second;
    if ((now - first) * 24.0 < std::max(policy.windowHours, 0)) return false;
    state.firstFailure.erase(item);
    return true;
}

void RecordDelivery(TMailRetryState& state, const std::string& item) {
    state.failuresInARow = 0;
    state.nextTry = 0;
    state.firstFailure.erase(item);
}

void ForgetItem(TMailRetryState& state, const std::string& item) {
    state.firstFailure.erase(item);
    state.itemWaits.erase(item);
    const std::string prefix = item + " <";
    for (auto it = state.firstFailure.lower_bound(prefix);
         it != state.firstFailure.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
        it = state.firstFailure.erase(it);
}

}  // namespace vrel
