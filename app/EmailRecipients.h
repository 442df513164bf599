// Recipient lists of the e-mail road. The business database and the settings
// give addresses as free text separated by ";" or ","; every workflow turns
// such texts into one list by one rule: split at ";" and "," alike, in the
// order they stand, trim, drop empty entries and addresses already listed
// (ASCII letter case ignored). Each address of the list gets one message.
#pragma once

#include <string>
#include <vector>

namespace vrel {

// Appends the addresses of the text to the list, by the rule above.
void AddRecipients(std::vector<std::string>& list, const std::string& text);
std::vector<std::string> SplitRecipients(const std::string& text);

// The addresses of one invoice: the order's or party's addresses, the audit
// address and the carrier's; for status 8 the carrier's only.
std::vector<std::string> InvoiceRecipients(const std::string& partyAddresses, const std::string& auditAddress,
                                           const std::string& carrierAddresses, bool carrierOnly);

// The addresses of one correction letter: the party's, then the audit address.
std::vector<std::string> LetterRecipients(const std::string& partyAddresses, const std::string& auditAddress);

// An address a message can go to: one "@" with a local part before it and
// a domain after it that holds a "." between two labels, and no blank,
// control character or character that would end or split an address
// (<>()[],;:\ and quotes).
bool IsUsableEmailAddress(const std::string& address);

// The addresses of the text by the rule above, the usable ones in `usable`
// (after what it holds, duplicates dropped) and the others in `dropped`.
void AddRecipientsChecked(std::vector<std::string>& usable, std::vector<std::string>& dropped,
                          const std::string& text);

// The list written back as one text, "; " between addresses (memo and history lines).
std::string JoinRecipients(const std::vector<std::string>& list);

}  // namespace vrel
