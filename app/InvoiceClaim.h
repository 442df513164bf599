// Claims of invoices in the business database, so that two installations of
// the e-mail program (two folders or machines, each with its own settings
// file) on one database never send the same invoice both: before sending,
// an installation takes the invoice's row in TRAVAEMAILNFE (numord, the
// installation's identity, the time the claim runs out), and an invoice
// another installation holds is left alone. A claim runs out
// kClaimTimeoutSeconds after it was last taken or renewed, so one held by a
// crashed installation is taken over in bounded time; it is removed once
// the invoice is booked.
//
// Each step is one statement that decides by itself (autocommit): a
// conditional update that touches the row only when it is this
// installation's or has run out, else an insert that the primary key lets
// only one installation make. Times are whole seconds since 1970 (UTC) of
// the installation's clock: every dialect compares them as plain numbers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/SQLConnection.h"

namespace vrel {

constexpr const char* kClaimTable = "TRAVAEMAILNFE";
// Longer than one invoice's sending takes; the claim is renewed before
// each of its addresses.
constexpr std::int64_t kClaimTimeoutSeconds = 600;

enum class TClaimOutcome {
    Claimed,       // this installation holds it (taken, taken over, or renewed)
    HeldByOther    // another installation holds a claim that has not run out
};

// "<host name>:<settings file's full path>", at most 255 characters (the
// path's end is kept): stable across restarts, distinct per folder and machine.
std::string InstallationIdentity(const std::string& settingsFile);

// Seconds since 1970 (UTC) now.
std::int64_t ClaimClockNow();

// Whether the claim table exists; database errors are raised.
bool ClaimTableExists(TSQLConnection& connection, int databaseType);

// Takes, takes over or renews the invoice's claim. Database errors (other
// than the key refusing a second claim) are raised.
TClaimOutcome ClaimInvoice(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                           std::int64_t now, std::int64_t timeoutSeconds = kClaimTimeoutSeconds);
// Removes the installation's claim of the invoice (none: nothing happens).
void ReleaseInvoiceClaim(TSQLConnection& connection, std::int64_t numord, const std::string& installation);

}  // namespace vrel
