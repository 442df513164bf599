// What the invoice e-mail road must not forget when the program stops or is
// killed: the addresses each pending invoice was already delivered to (a
// restart must not send them a second copy) and the retry waits and windows
// (a program restarted by its supervisor must not start them over). Kept
// in a small text file beside the settings file ("<name>.envios"), written
// whole to a new file and renamed over the old one after every change, so
// it holds the state before or after the change, never half of it.
//
// One fact a line, fields separated by tabs:
//   entregue <numord> <address>      delivered, the invoice not yet booked
//   servidor <failures> <next try>   the wait after transient server failures
//   janela <item> <first failure>    an item's retry window
//   espera <item> <failures> <next>  an item's own wait (a deferred recipient)
// Times are day numbers (TDateTime). Unknown or garbled lines are ignored.
#pragma once

#include <map>
#include <set>
#include <string>

#include "app/MailRetryRule.h"

namespace vrel {

using TDeliveredAddresses = std::map<std::string, std::set<std::string>>;

// "<settings file without its extension>.envios".
std::string MailJournalFileName(const std::string& settingsFile);

// The journal's text for the state.
std::string MailJournalText(const TDeliveredAddresses& delivered, const TMailRetryState& retry);
// Adds what the text holds to the state (a missing entry stays as it is).
void ReadMailJournalText(const std::string& text, TDeliveredAddresses& delivered, TMailRetryState& retry);

// Reads the file into the state; a missing file is an empty journal.
void ReadMailJournal(const std::string& fileName, TDeliveredAddresses& delivered, TMailRetryState& retry);
// Replaces the file with the state; raises with the system's reason when it
// cannot be written.
void WriteMailJournal(const std::string& fileName, const TDeliveredAddresses& delivered,
                      const TMailRetryState& retry);

}  // namespace vrel
