// The order's record of every access key whose batch left the program
// (table CHAVETRANSMITIDANFE of the business database): where the batch
// went (the state's authority, SVC-AN or SVC-RS) and under which emission
// form, its batch and receipt, and what is known of the key at the
// authority. The complement row keeps one key per order; an invoice number
// may have two or three keys at the authorities (a first attempt whose
// answer was lost, a contingency copy), and none of them may be forgotten.
//
// A key is written when its batch leaves, as "sent, outcome unknown"; a
// later answer about it (authorised, denied, cancelled, not held) settles
// it. A refusal of one attempt (656, 452, a rejection) makes the key
// "refused" only when no earlier attempt of it went out with its outcome
// unknown: the refusal of a re-send says nothing about what the authority
// did with the earlier one.
//
// Without the table (a database made for an earlier version) every routine
// does nothing, the program books as before, and the first look at it in
// the run writes one line saying so in the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

inline constexpr const char* kTransmittedKeysTable = "CHAVETRANSMITIDANFE";

// What is known of a key at the authority, as its column holds it.
enum class TKeyState : char {
    Sent = 'E',        // its batch went out; the outcome is unknown
    Authorised = 'A',  // authorised, with its protocol
    Denied = 'D',      // use denied (110, 301, 302, 303): final for the number
    Cancelled = 'C',   // authorised and cancelled, with the cancellation's protocol
    Refused = 'R',     // every attempt that went out was refused: never an invoice
    NotHeld = 'N'      // the authority did not hold the key when asked (217): asked again before it is replaced
};

struct TTransmittedKey {
    std::string key;
    std::string authority;  // "SP", "SVC-AN", "SVC-RS", ...
    int form = 0;           // the emission form (tpEmis)
    std::string batch, receipt;
    TKeyState state = TKeyState::Sent;
    int status = 0;
    std::string reason;
    std::string protocol;  // the authorisation's or the denial's
    TDateTime protocolTime = 0;
    std::string cancellationProtocol;
    TDateTime cancellationTime = 0;
};

// The record's state is one the program books itself: authorised with
// the authorisation's protocol, denied with a denial's status, cancelled
// with the cancellation's protocol, refused with the refusal it got and no
// protocol. Any other (sent, not held, or a state edited by hand or left by
// an earlier version without what it stands on) tells nothing for sure:
// the key is asked about before another key takes its place.
bool StateAsBooked(const TTransmittedKey& k);

// The authority a key is issued at: SVC-AN for emission form 6, SVC-RS for
// 7, otherwise the state of its first two digits.
std::string AuthorityOfKey(const std::string& key);
// The emission form of a key (its 35th digit), 0 when it has none.
int FormOfKey(const std::string& key);

// Whether the table was found in this run and whether its absence was told.
struct TKeyTableWatch {
    bool found = false;
    bool absenceTold = false;
};

// The keys of one order. Database errors are booked (history and log line)
// and never raised; a failed read gives what was read so far.
class TTransmittedKeys {
public:
    TTransmittedKeys(TSQLConnection& connection, int databaseType, std::string logFile, std::string numord,
                     std::string direction, std::string user, TKeyTableWatch& watch);

    // True when the table exists (looked for until found, so creating it
    // takes effect without a restart); the first miss in the run is told
    // in the log.
    bool InUse();
    // Every key recorded for the order, oldest first.
    std::vector<TTransmittedKey> List();
    std::optional<TTransmittedKey> Find(const std::string& key);

    // The batch carrying the key leaves the program: recorded as sent with
    // its authority, form and batch. True when an earlier attempt of the
    // key went out with its outcome unknown: still "sent", or "not held"
    // when last asked (its batch may have been in process then).
    bool Departing(const std::string& key, const std::string& batch);
    // The attempt's batch never left (a failure before transmission) or the
    // authority refused it without an invoice: the key becomes refused
    // unless an earlier attempt is still unknown (`earlierPending`).
    void Refused(const std::string& key, int status, const std::string& reason, bool earlierPending);
    void Receipt(const std::string& key, const std::string& receipt);
    // What the authority decided (authorised, denied, not held); a key not
    // recorded yet (answered by a query) is added. "Not held" leaves a key
    // whose batch was received (its receipt) and never answered "sent": the
    // batch may still be in process.
    void Settle(const std::string& key, TKeyState state, int status, const std::string& reason,
                const std::string& protocol, TDateTime protocolTime);
    void Cancelled(const std::string& key, const std::string& protocol, TDateTime when);

private:
    // Adds the key's row when it is missing (state `state`); false when it
    // could not be read or written.
    bool Ensure(const std::string& key, TKeyState state);
    void Execute(const std::string& statement, const std::vector<std::pair<std::string, std::string>>& texts,
                 const std::vector<std::pair<std::string, TDateTime>>& times = {});
    std::string Now() const;

    TSQLConnection& connection_;
    int databaseType_;
    std::string logFile_, numord_, direction_, user_;
    TKeyTableWatch& watch_;
};

}  // namespace vrel
