// Writes and messages about one item being sent (an invoice, a correction
// letter) while its claim (InvoiceClaim) is in use: each write proves, in
// its own statement, that this start still holds the claim, and once the
// claim is lost nothing more is written about the item; the last step
// before each message's data proves it too, and withholds the message
// otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/DatabaseBooking.h"
#include "app/InvoiceClaim.h"
#include "app/SendMailMessage.h"
#include "net/VrelMail.h"

namespace vrel {

// What a proof made before a write, an address or a message's data about
// an item being sent found.
enum class TClaimProof {
    Kept,             // the database file is the one opened, and the claim this start's (or the item is not claimed)
    DatabaseChanged,  // the database file was removed or replaced
    Lost,             // another installation took the claim (this start was stopped meanwhile)
    Unproven          // the database would not prove the claim
};

// The claim of one item being sent: where it is kept, its key, and this
// start's view of the claim table. `watch` is null while the item is not
// claimed (no claim table, no identity, or a key that cannot be claimed).
struct TItemClaim {
    TSQLConnection& connection;
    const TClaimSpace& space;
    TClaimKey key;
    const std::string& installation;
    TClaimTableWatch* watch;
};

// Whether this start lost the item's claim: the item is claimed, and its
// claim is none of those this start holds (a proof, a refused write or a
// record found it gone or moved, and took it out of what is held).
bool ClaimLost(const TItemClaim& claim);

// Runs a write about the item (a row, its status or flag): without a
// condition while the item is not claimed, with the claim's condition
// (ClaimWriteCondition) while this start holds it, and not at all once it
// lost it. `write` gets the condition (or null). Returns whether the claim
// is still this start's after the write (true while the item is not
// claimed): false when the write was not made, or its statement found the
// claim gone.
template <class TWrite>
bool WriteAbout(const TItemClaim& claim, TWrite&& write) {
    if (claim.watch == nullptr) {
        write(nullptr);
        return true;
    }
    const std::optional<TWriteCondition> condition =
        ClaimWriteCondition(claim.connection, claim.space, claim.key, claim.installation, *claim.watch);
    if (!condition) return false;
    write(&*condition);
    return !ClaimLost(claim);
}

// The last step before each message's data about an item (the mail
// component's BeforeMessageData, for as long as the scope lives): `prove`
// is asked, and anything but Kept withholds the message (EMessageWithheld,
// nothing of it sent). What the last proof found stays readable.
class TMessageProofScope {
public:
    TMessageProofScope(TVrelMail& mail, std::function<TClaimProof()> prove);
    // Kept until a proof withheld a message; then what that proof found.
    TClaimProof Withheld() const { return withheld_; }

private:
    TClaimProof withheld_ = TClaimProof::Kept;
    TBeforeMessageDataScope scope_;
};

}  // namespace vrel
