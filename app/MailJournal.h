// What the invoice e-mail road must not forget when the program stops or is
// killed: the addresses each pending invoice was already delivered to (a
// restart must not send them a second copy) and the retry waits and windows
// (a program restarted by its supervisor must not start them over). Kept
// in a small text file beside the settings file ("<name>.envios"), written
// whole to a new file and renamed over the old one after every change, so
// it holds the state before or after the change, never half of it.
//
// The first line is "versao 4" (tab-separated); then one fact a line,
// fields separated by tabs:
//   entregue <numord> <address> <request>
//                                    delivered, the invoice not yet booked,
//                                    for the request <request> (its
//                                    identifier, EmailRequests; 0: not known;
//                                    a count an earlier version wrote there
//                                    is no request's identifier)
//   servidor <failures> <next try>   the wait after transient server failures
//   janela <item> <first failure> <seconds counted> <last try>
//                                    an item's retry window (MailRetryRule)
//   espera <item> <failures> <next>  an item's own wait (a deferred recipient)
// Times are day numbers (TDateTime). The last line seals the rest:
//   fim <bytes before it> <CRC-32 of those bytes, 8 hex digits>
// A text without a sound seal, or with a line that is not one of the facts
// above as the writer writes them (a field with a control character such as
// a CR of CR LF line ends, a time that is not a finite number in the
// writer's form, a fact twice), is damaged (cut short, garbled, edited): it
// is refused whole, never half used, since a fact left out would send a
// customer a second copy. The writer never writes an empty file, so an
// empty file is refused too (only a missing file is no journal): the
// program's earlier version left one when nothing was pending, but a file
// emptied or cut to nothing looks the same, and reading it as empty would
// forget every delivered address. Journals of the program's earlier
// versions are still read, line by line as strictly, so an upgrade in the
// middle of a delivery keeps what it knew: "versao 3", whose delivered
// addresses name no request, "versao 2", whose windows are also
// "janela <item> <first failure>", and the form before it (no first line,
// no seal, windows as in version 2). Such a window has counted nothing
// yet, its last try taken as its first failure. An address that names no
// request is read with request 0, which is no request's: the request it
// was delivered for cannot be told from a later one, so it never spares an
// address a message by itself (the database's records of the request in
// progress may still name it). The next write is version 4.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "app/MailRetryRule.h"

namespace vrel {

using TDeliveredAddresses = std::map<std::string, std::set<std::string>>;
// The request (its identifier, EmailRequests) each item's delivered
// addresses were delivered for; an item without an entry, or 0: not known.
using TDeliveryRequests = std::map<std::string, std::int64_t>;

// "<settings file without its extension>.envios".
std::string MailJournalFileName(const std::string& settingsFile);

// A journal that is not as this program wrote it; what() says how.
class EMailJournalDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A journal of 0 bytes: left so by the program's earlier version when
// nothing was pending, or emptied or cut to nothing since; what() says
// when it was last changed, which tells the two apart for a person.
class EMailJournalEmpty : public EMailJournalDamaged {
public:
    using EMailJournalDamaged::EMailJournalDamaged;
};

// The journal's text for the state, sealed.
std::string MailJournalText(const TDeliveredAddresses& delivered, const TMailRetryState& retry,
                            const TDeliveryRequests& requests = {});
// Adds what the text holds to the state (a missing entry stays as it is),
// and, when given, the request of each item read to `requests`; raises
// EMailJournalDamaged, the state untouched, when the text is damaged.
void ReadMailJournalText(const std::string& text, TDeliveredAddresses& delivered, TMailRetryState& retry,
                         TDeliveryRequests* requests = nullptr);

// Reads the file into the state; a missing file is an empty journal. Raises
// EMailJournalEmpty for a file of 0 bytes, EMailJournalDamaged (the state
// untouched) for a damaged file, and with the system's reason when it
// cannot be read.
void ReadMailJournal(const std::string& fileName, TDeliveredAddresses& delivered, TMailRetryState& retry,
                     TDeliveryRequests* requests = nullptr);
// Replaces the file with the state; raises with the system's reason when it
// cannot be written.
void WriteMailJournal(const std::string& fileName, const TDeliveredAddresses& delivered,
                      const TMailRetryState& retry, const TDeliveryRequests& requests = {});

}  // namespace vrel
