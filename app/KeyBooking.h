// The one step every answer of the tax authority about an access key goes
// through before the invoice's row is written, from every command:
// authorisations, denials, refusals, cancellations, the voiding of the
// order's number, and the failures of a command about a key.
//
// The complement row holds one key per order, while an invoice number may
// have several keys at the authorities (a first attempt whose answer was
// lost, a contingency copy). An answer is booked on the row only when it is
// about the key the row holds, or about a key that may take its place: the
// row's key is no valid invoice (refused, not held, denied, cancelled, or
// unknown and not authorised when asked). An answer about another key of
// the order is kept in that key's record (TransmittedKeys) and named in an
// inconsistency, G07 (G13 for a cancellation), that says which key and what
// the authority decided.
//
// Before a key is booked, every other key of the order whose outcome is
// unknown (sent, not held when last asked, or a state without what the
// program books with it: StateAsBooked) is asked about once, where it was
// issued, at most five in one booking, its saved invoice taking the
// protocol from that answer; a key the authority may hold is
// never dropped without an inconsistency naming it. When one of
// two authorised keys is cancelled, the other becomes the row's key, booked
// with its own protocol, printed and queued for mailing as usual.
//
// An answer that repeats what the row holds (its key with that protocol,
// its key's cancellation with that protocol) changes nothing: the letter,
// the e-mail status and the files stay, and one history row says so. A
// failure of a command about the row's key while the authority's decision
// on it is booked (authorised, denied, cancelled) is history and an
// inconsistency only: the row keeps what the authority decided.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/NFeCommandProcessor.h"
#include "app/PostProcessing.h"
#include "app/TransmittedKeys.h"

namespace vrel {

// What the tax authority answered when asked about a key.
struct TKeyAtAuthority {
    bool answered = false;
    TKeyState state = TKeyState::Sent;  // when answered: Authorised, Denied, Cancelled or NotHeld
    int status = 0;
    std::string reason;
    std::string protocol;  // the authorisation's (or the denial's)
    TDateTime protocolTime = 0;
    std::string cancellationProtocol;
    TDateTime cancellationTime = 0;
    std::string text;  // status and reason, or why no answer came
};
// Asks the authority about a key once (a bounded query by key).
using TAskAuthority = std::function<TKeyAtAuthority(const std::string& key)>;

// The row's key with what the row holds of it.
struct TRowKey {
    std::string key, protocol, cancellationProtocol, situation, receipt, voidingProtocol;
    bool Cancelled() const { return cancellationProtocol.size() >= 2 || situation == "8"; }
    // The row's key is settled: authorised with its protocol, or cancelled.
    bool Booked() const { return protocol.size() >= 2 || Cancelled(); }
    // The invoice's number is booked voided ("7" with the voiding's protocol).
    bool Voided() const { return situation == "7" && voidingProtocol.size() >= 2; }
    // An authorisation of the key with the protocol repeats what the row
    // holds: its key with that protocol, or its key cancelled since.
    bool Repeats(const std::string& key, const std::string& protocol) const;
};

// Two keys of the same invoice: issuer, model, series and number agree.
bool SameInvoiceNumber(const std::string& a, const std::string& b);

// The file is the key's processed invoice with the protocol attached.
bool FileHoldsProtocol(const std::string& file, const std::string& key, const std::string& protocol);

// Where a cancellation was booked.
enum class TCancellationRoute : std::uint8_t {
    Row,           // the row's key was cancelled and no other key is valid: the caller books it on the row
    KeyTookOver,   // the row's key was cancelled: another authorised key of the order took the row
    OtherKey,      // another key than the row's: kept in its record, named in G13
    AlreadyBooked  // the row holds this cancellation already: nothing changed
};

class TKeyBooking {
public:
    // `ask` defaults to a protocol query of the key by the command's component.
    explicit TKeyBooking(const TNFeCommandInputs& in, TAskAuthority ask = {});

    TTransmittedKeys& Keys() { return keys_; }
    TRowKey Row();
    // True when the row holds the key, or no key yet.
    bool RowHolds(const std::string& key);
    // True when the row holds the key with the authority's decision on it
    // (authorised with its protocol, or cancelled).
    bool RowDecidedOn(const std::string& key);

    // Whether an answer about the key that is no authorisation or
    // cancellation (a denial, a refusal, a command's failure about the key)
    // is booked on the row: the row holds the key or none, or its own key
    // is no valid invoice as far as the books know.
    bool RowTakesAnswerAbout(const std::string& key);

    // Books an authorisation (the key, protocol and date of `what`): on the
    // row, through PostProcessCreation, when the row may take the key; else
    // in the key's record, with history and G07. Other keys of the order
    // whose outcome is unknown are asked about first; those authorised or
    // still unknown are named in G07; the row's own key, found authorised,
    // is booked on the row. True when the row was written with `what`.
    // An authorisation the row already holds (or whose key it holds
    // cancelled) writes nothing but one history row: false, AlreadyBooked().
    bool Authorisation(TPostProcessing what);
    bool AlreadyBooked() const { return alreadyBooked_; }

    // The command's own query of the key answered its authorisation but
    // could not attach the protocol to the saved invoice (`why`: its digVal
    // is not the invoice's digest). Authorisation then books the row without
    // asking the key again, the G07 saying why.
    void AnsweredWithoutAttaching(const std::string& key, const std::string& why);

    // An authorisation of the key that a command learned by asking the key
    // before acting (the voiding of its number, its cancellation): booked
    // through Authorisation as the send's own reply books it, the letter
    // by the key's emission form ("6" normal, "9" contingency).
    bool LearnedAuthorisation(const std::string& key, const std::string& protocol, TDateTime when,
                              const std::string& historyText);

    // Where the key's processed invoice is saved (the saving folder).
    std::string SavedFile(const std::string& key) const;

    // The key's saved invoice made the authorised one (the protocol attached
    // as AttachProtocol does) and archived as the authorised XML, for an
    // authorisation written on the row apart from its closing (a
    // cancellation found by a query). Without it, a history row and a log
    // line say why; nothing is archived.
    void SaveAuthorisedInvoice(const std::string& key, const std::string& protocol);

    // Books the cancellation of a key in its record and says where the row
    // stands (see TCancellationRoute); with OtherKey the G13 row is written,
    // and the row's own key is booked when it turns out authorised.
    TCancellationRoute Cancellation(const std::string& key, const std::string& protocol, TDateTime when);

    // The authority's decision on the row's key as the books hold it, when
    // a failure with the letter must not reach the row (see
    // BookedBesideTheRow): "cancelada, ...", "denegada ...", "autorizada,
    // protocolo ..."; empty when the row takes the failure.
    std::string DecisionBooked(const TRowKey& row, const std::string& letter);

    // A "not held" answer (217) about the key, from the authority the key
    // was issued at: kept in the key's record, unless the record names its
    // authorisation with a protocol, or the row holds the key with its
    // protocol; then nothing is overwritten and the answer goes into the
    // history and a G07 naming that authority (it may not hold what another
    // one authorised, or may have lost it).
    void NotHeld(const std::string& key, int status, const std::string& reason);

    // A valid key of the order that a voiding of its number would hide
    // ("chave <key>, protocolo <n>"), or empty. With `ask`, keys whose
    // outcome is unknown are asked about first.
    std::string KeyAgainstVoiding(bool ask);

private:
    struct TKnownKey {
        TTransmittedKey record;
        bool unanswered = false;  // asked, no answer
        std::string answer;       // what the query answered
        bool asked = false;       // answered in this booking (its saved invoice got the protocol then)
    };
    // The order's keys other than `key` (of its invoice number when given),
    // the row's own key included when it is not recorded, each one still
    // unknown asked about once.
    std::vector<TKnownKey> Others(const std::string& key, const TRowKey& row);
    void Learn(TKnownKey& known);
    // G07 rows naming the other keys that are authorised or unknown, beside
    // the authorised key `key` with `protocol`.
    void NameOthers(const std::vector<TKnownKey>& others, const std::string& skip, const std::string& key,
                    const std::string& protocol);
    // The authorised key `survivor` becomes (or is booked as) the row's key.
    bool TakeRow(const TKnownKey& survivor, const std::string& cancelledKey, const std::string& cancellationProtocol,
                 const std::string& replacing);
    // The authorised key `k` booked on the row with its own protocol (its
    // file loaded, the protocol attached and saved when missing, printed,
    // queued for mailing), the history row saying why. A key answered in
    // this booking is not asked again to attach its protocol.
    bool BookKeyOnRow(const TKnownKey& known, const std::string& historyText, const std::string& reportText,
                      const std::string& replacing, bool clearCancellation);
    // Nothing changes but the row's letter, when it is not the authorised
    // one, for an authorisation the row already holds.
    void Repeated(const TPostProcessing& what, const TRowKey& row);
    // The one booking of an authorisation the row takes, whichever road
    // learned it: the protocol attached to the saved invoice
    // (AttachProtocol), then the authorisation data, queue, letter, report
    // line, e-mail status and archive row (PostProcessCreation). A saved
    // invoice that cannot carry the protocol is neither archived nor queued
    // for mailing (the customer would get an invoice without its
    // authorisation): the row is booked, and G07 says why.
    bool BookWhole(TPostProcessing what, bool asked);
    // The saved invoice `file` holds the key's protocol: kept when it does;
    // else saved from the collection's invoice of the key that carries it
    // (the send's reply, the command's own query attached it); else the
    // file loaded into the collection, the protocol attached by a query of
    // the key (unless it was answered in this booking) and saved. Empty
    // when the file holds it, else why not (`askedWhy`, when given, for a
    // key answered in this booking whose protocol could not be attached).
    std::string AttachProtocol(const std::string& key, const std::string& protocol, const std::string& file,
                               bool asked, const std::string& askedWhy = {});
    void Book(const std::string& code, const std::string& text);

    const TNFeCommandInputs& in_;
    TAskAuthority ask_;
    TTransmittedKeys keys_;
    bool alreadyBooked_ = false;
    std::string unattachedKey_, unattachedWhy_;  // see AnsweredWithoutAttaching
};

// Inserts the history row unless the order already has one with that text.
void InsertHistoryOnce(const TNFeCommandInputs& in, const std::string& text);

// The command's inputs with the key its answers are about.
TNFeCommandInputs AboutKey(const TNFeCommandInputs& in, const std::string& key);

// A failure of a command booked without touching the row's situation,
// queues or e-mail status, as history, inconsistency, log line and memo
// line, when the row must keep what the authority decided:
// - the failure is about `in.answerKey` and the row holds another valid
//   key: G07 naming both keys, the code and the message;
// - the row's number is booked voided: no failure of any command takes
//   the voiding's place (a send of the number refused as voided included);
// - the failure is about the row's own key (or about no key yet) and the
//   authority's decision on that key is booked: cancelled or denied, or
//   authorised when the failure's letter would list it as not authorised
//   ("A", "B", "G", "H": awaiting an answer, refused); the failure keeps
//   its code. The letters of a cancellation or voiding that failed ("J",
//   "N", "P", "Q", "L") still reach an authorised row: they tell that the
//   operator's request did not happen.
// False (nothing booked) when the row takes the failure.
bool BookedBesideTheRow(const TNFeCommandInputs& in, TMemo& memo, const std::string& situation,
                        const std::string& code, const std::string& detail, const std::string& message,
                        const std::string& historyText);

}  // namespace vrel
