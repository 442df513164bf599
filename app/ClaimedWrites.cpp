/*
 * Tests whether a held claim is gone, and runs the caller's proof before each message's data,
 * throwing unless the claim is Kept.
 */
#include "app/ClaimedWrites.h"

#include <utility>

namespace vrel {

bool ClaimLost(const TItemClaim& claim) {
    return claim.watch != nullptr && !HoldsClaim(*claim.watch, claim.key);
}

TMessageProofScope::TMessageProofScope(TVrelMail& mail, std::function<TClaimProof()> prove)
    : scope_(mail, [this, prove = std::move(prove)] {
          withheld_ = prove();
          if (withheld_ != TClaimProof::Kept) throw EMessageWithheld();
      }) {}

}  // namespace vrel
