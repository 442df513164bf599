#include "app/MailRetryRule.h"

#include <algorithm>

#include "platform/FormatDateTime.h"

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

void ForgetItemsOtherThan(TMailRetryState& state, const std::string& prefix, const std::set<std::string>& kept) {
    // The item a key belongs to: a deferred recipient's window is keyed
    // "<item> <address>".
    const auto itemOf = [](const std::string& key) { return key.substr(0, key.find(" <")); };
    const auto gone = [&](const std::string& item) {
        return item.compare(0, prefix.size(), prefix) == 0 && kept.count(item) == 0;
    };
    std::set<std::string> items;
    for (const auto& [key, first] : state.firstFailure)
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
    for (auto& [key, first] : state.firstFailure) {
        if (first <= now + slack) continue;
        found.furthest = std::max(found.furthest, first);
        ++found.windows;
        first = now;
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
