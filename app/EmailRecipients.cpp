/*
 * Turns free address text into lists without duplicates and separates entries that no message can
 * go to. AddRecipients does the splitting, and the other list builders all go through it, so one
 * rule holds for them. It compares each address with what the list already holds, which makes the
 * order of calls matter: the first spelling stays and later ones are dropped.
 */
#include "app/EmailRecipients.h"

#include <algorithm>

#include "platform/Text.h"

namespace vrel {

void AddRecipients(std::vector<std::string>& list, const std::string& text) {
    std::size_t start = 0;
    // For "a;b" the pieces start at 0 and 2; the second ends at 3, the text's size, so start
    // becomes 4 and the loop stops. An empty text gives one empty piece, which is not added.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(";,", start);
        if (end == std::string::npos) end = text.size();
        std::string address = Trim(std::string_view(text).substr(start, end - start));
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const std::string& other) { return SameText(other, address); });
        if (!address.empty() && !listed) list.push_back(std::move(address));
        start = end + 1;
    }
}

std::vector<std::string> SplitRecipients(const std::string& text) {
    std::vector<std::string> list;
    AddRecipients(list, text);
    return list;
}

std::vector<std::string> InvoiceRecipients(const std::string& partyAddresses, const std::string& auditAddress,
                                           const std::string& carrierAddresses, bool carrierOnly) {
    std::vector<std::string> list;
    if (!carrierOnly) {
        AddRecipients(list, partyAddresses);
        AddRecipients(list, auditAddress);
    }
    AddRecipients(list, carrierAddresses);
    return list;
}

std::vector<std::string> LetterRecipients(const std::string& partyAddresses, const std::string& auditAddress) {
    std::vector<std::string> list;
    AddRecipients(list, partyAddresses);
    AddRecipients(list, auditAddress);
    return list;
}

bool IsUsableEmailAddress(const std::string& address) {
    const std::size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) return false;
    for (const char c : address) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and get refused as
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || std::string_view("<>()[],;:\\\"").find(c) != std::string_view::npos) return false;
    }
    const std::string_view domain = std::string_view(address).substr(at + 1);
    const std::size_t dot = domain.find('.');
    // The order matters: an empty domain has no dot, so back() is not reached for it. "x.y"
    // passes; ".y", "x." and "x..y" fail.
    return dot != std::string_view::npos && dot > 0 && domain.back() != '.' && domain.find("..") == std::string_view::npos;
}

void AddRecipientsChecked(std::vector<std::string>& usable, std::vector<std::string>& dropped,
                          const std::string& text) {
    for (const auto& address : SplitRecipients(text)) {
        if (IsUsableEmailAddress(address)) {
            AddRecipients(usable, address);
        } else {
            AddRecipients(dropped, address);
        }
    }
}

std::string JoinRecipients(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& address : list) text += (text.empty() ? "" : "; ") + address;
    return text;
}

}  // namespace vrel
