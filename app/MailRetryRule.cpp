#include "app/MailRetryRule.h"

#include <algorithm>
#include <chrono>

#include "platform/FormatDateTime.h"

namespace vrel {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// A try of the item: the time since its window's last try is added to what
// the window counted, and true is returned when the window is over. A
// window begins at its first try. The gap is measured by this run's
// monotonic clock when it saw the last try, else by the wall clock (the
// try was before a restart, or the window was read from the journal); it
// counts for nothing when the wall clock went back, and for at most the
// longest wait between tries: a clock that jumped ahead, or a program
// stopped for a while, cannot use the window up.
bool CountTry(TMailRetryState& state, const TMailRetryPolicy& policy, const std::string& key, TDateTime now) {
    const double steady = SteadySeconds(policy);
    const auto [it, begins] = state.windows.try_emplace(key, TRetryWindow{.first = now, .lastTry = now});
    TRetryWindow& window = it->second;
    if (!begins) {
        const double gap = window.steadyAtLastTry ? steady - *window.steadyAtLastTry
                                                  : (now - window.lastTry) * kSecondsPerDay;
        window.counted += std::clamp(gap, 0.0, static_cast<double>(std::max(policy.maxWaitSeconds, 0)));
    }
    window.lastTry = now;
    window.steadyAtLastTry = steady;
    if (window.counted < std::max(policy.windowHours, 0) * 3600.0) return false;
    state.windows.erase(it);
    return true;
}

}  // namespace

double SteadySeconds(const TMailRetryPolicy& policy) {
    if (policy.steadyClock) return policy.steadyClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

bool DeferralRunning(const TMailRetryState& state, const std::string& item, const std::string& recipient) {
    return state.windows.count(DeferredRecipientKey(item, recipient)) != 0;
}

void EndDeferral(TMailRetryState& state, const std::string& item, const std::string& recipient) {
    state.windows.erase(DeferredRecipientKey(item, recipient));
}

bool RecordDeferredRecipient(TMailRetryState& state, const TMailRetryPolicy& policy, const std::string& item,
                             const std::string& recipient, TDateTime now) {
    TMailRetryState::TItemWait& wait = state.itemWaits[item];
    ++wait.failuresInARow;
    wait.nextTry = now + RetryWaitSeconds(policy, wait.failuresInARow) / kSecondsPerDay;
    return CountTry(state, policy, DeferredRecipientKey(item, recipient), now);
}

void StartWait(TMailRetryState& state, const TMailRetryPolicy& policy, TDateTime now) {
    ++state.failuresInARow;
    state.nextTry = now + RetryWaitSeconds(policy, state.failuresInARow) / kSecondsPerDay;
}

bool RecordTransientFailure(TMailRetryState& state, const TMailRetryPolicy& policy, const std::string& item,
                            TDateTime now) {
    StartWait(state, policy, now);
    return CountTry(state, policy, item, now);
}

void RecordDelivery(TMailRetryState& state, const std::string& item) {
    state.failuresInARow = 0;
    state.nextTry = 0;
    state.windows.erase(item);
}

void ForgetItem(TMailRetryState& state, const std::string& item) {
    state.windows.erase(item);
    state.itemWaits.erase(item);
    const std::string prefix = item + " <";
    for (auto it = state.windows.lower_bound(prefix);
         it != state.windows.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
        it = state.windows.erase(it);
}

void ForgetItemsOtherThan(TMailRetryState& state, const std::string& prefix, const std::set<std::string>& kept) {
    // The item a key belongs to: a deferred recipient's window is keyed
    // "<item> <address>".
    const auto itemOf = [](const std::string& key) { return key.substr(0, key.find(" <")); };
    const auto gone = [&](const std::string& item) {
        return item.compare(0, prefix.size(), prefix) == 0 && kept.count(item) == 0;
    };
    std::set<std::string> items;
    for (const auto& [key, window] : state.windows)
        if (gone(itemOf(key))) items.insert(itemOf(key));
    for (const auto& [item, wait] : state.itemWaits)
        if (gone(item)) items.insert(item);
    for (const std::string& item : items) ForgetItem(state, item);
}

TTimesAhead BringTimesWithinReach(TMailRetryState& state, const TMailRetryPolicy& policy, TDateTime now) {
    // A second of slack: a wait just computed ends exactly the longest wait ahead.
    const TDateTime slack = 1 / kSecondsPerDay;
    const TDateTime latestWait = now + std::max(policy.maxWaitSeconds, 0) / kSecondsPerDay + slack;
    TTimesAhead found;
    const auto dueNow = [&](TDateTime& next) {
        if (next <= latestWait) return;
        found.furthest = std::max(found.furthest, next);
        ++found.waits;
        next = now;
    };
    dueNow(state.nextTry);
    for (auto& [item, wait] : state.itemWaits) dueNow(wait.nextTry);
    for (auto& [key, window] : state.windows) {
        if (window.first <= now + slack) continue;
        found.furthest = std::max(found.furthest, window.first);
        ++found.windows;
        window.first = now;
        window.lastTry = std::min(window.lastTry, now);
    }
    return found;
}

std::string TimesAheadText(const TTimesAhead& found) {
    std::string text = "O relógio do computador voltou atrás (estava adiantado e foi acertado): ";
    if (found.waits > 0) {
        text += std::to_string(found.waits) +
                (found.waits == 1 ? " espera de reenvio marcada além da maior espera possível vence agora"
                                  : " esperas de reenvio marcadas além da maior espera possível vencem agora");
    }
    if (found.waits > 0 && found.windows > 0) text += " e ";
    if (found.windows > 0) {
        text += std::to_string(found.windows) +
                (found.windows == 1 ? " janela de reenvio começada depois de agora passa a contar de agora"
                                    : " janelas de reenvio começadas depois de agora passam a contar de agora");
    }
    return text + " (horário mais adiantado encontrado: " + FormatDateTime("dd/mm/yyyy hh:nn:ss", found.furthest) +
           ").";
}

}  // namespace vrel
