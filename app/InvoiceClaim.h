// Claims of what the e-mail program sends, in the business database, so
// that two installations of the program (two folders or machines, each
// with its own settings file) on one database never both send the same
// invoice, correction letter or daily alert: before sending, an
// installation takes the item's row in a claim table (the item's key, the
// installation's identity, the time the claim runs out), and an item
// another installation holds is left alone. A claim runs out after the
// time-out it was taken or renewed with, so one held by a crashed
// installation is taken over in bounded time; it is removed once the item
// is booked.
//
// Invoices are claimed in TRAVAEMAILNFE by numord. Correction letters and
// the daily stuck-invoice alert are claimed in TRAVAEMAILENVIO by a text
// key (LetterClaimKey, DailyAlertClaimKey): a letter belongs to an invoice
// whose numord the invoice's own claim already uses, and the keys of
// letters and days cannot collide with each other there.
//
// Each step is one statement that decides by itself (autocommit): a
// conditional update that touches the row only when it is this
// installation's or has run out, else an insert that the primary key lets
// only one installation make. Times are whole seconds since 1970 (UTC) of
// the installation's clock: every dialect compares them as plain numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "platform/DateTime.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

// Where claims of one kind are kept: the table and its key column.
struct TClaimSpace {
    const char* table;
    const char* keyColumn;
};
// Invoices, by numord.
inline constexpr TClaimSpace kInvoiceClaims{"TRAVAEMAILNFE", "numord"};
// Correction letters and daily alerts, by a text key of at most 40 characters.
inline constexpr TClaimSpace kMailClaims{"TRAVAEMAILENVIO", "chave"};
constexpr const char* kClaimTable = kInvoiceClaims.table;

// A key of a claim: a number (numord) or a text, as its table's key column holds it.
using TClaimKey = std::variant<std::int64_t, std::string>;

// Longer than one invoice's sending takes; the claim is renewed before
// each of its addresses.
constexpr std::int64_t kClaimTimeoutSeconds = 600;
// The day's alert stays claimed for a day: past the end of the day it names.
constexpr std::int64_t kDailyAlertClaimSeconds = 24 * 60 * 60;

enum class TClaimOutcome {
    Claimed,       // this installation holds it (taken, taken over, or renewed)
    HeldByOther    // another installation holds a claim that has not run out
};

// "<host name>:<settings file's full path>", at most 255 characters (the
// path's end is kept): stable across restarts, distinct per folder and machine.
std::string InstallationIdentity(const std::string& settingsFile);

// Seconds since 1970 (UTC) now.
std::int64_t ClaimClockNow();

// "CARTA <OID>": a correction letter, by its own row's key.
std::string LetterClaimKey(const std::string& oid);
// "ALERTA yyyy-mm-dd": the stuck-invoice alert of the day (the installation's local date).
std::string DailyAlertClaimKey(TDateTime day);
// What every daily alert's key begins with.
constexpr const char* kDailyAlertClaimPrefix = "ALERTA ";

// Whether the space's claim table exists; database errors are raised.
bool ClaimTableExists(TSQLConnection& connection, int databaseType, const TClaimSpace& space = kInvoiceClaims);

// Whether a claim table was found, and whether its absence was told in this run.
struct TClaimTableWatch {
    bool found = false;
    bool missingTold = false;
};
// Looks for the space's table until it is found (database errors are
// raised), so that creating it takes effect without a restart. The first
// time in the run it is missing, `warning` gets the line that says so, "A
// tabela <table> não existe no banco de dados: <consequence> até que ela
// seja criada."; otherwise it is left empty.
bool ClaimTableInUse(TSQLConnection& connection, int databaseType, const TClaimSpace& space, TClaimTableWatch& watch,
                     const std::string& consequence, std::string& warning);

// Takes, takes over or renews the item's claim. Database errors (other
// than the key refusing a second claim) are raised.
TClaimOutcome Claim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                    const std::string& installation, std::int64_t now, std::int64_t timeoutSeconds);
// Removes the installation's claim of the item (none: nothing happens).
void ReleaseClaim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                  const std::string& installation);
// Removes every claim of the space that ran out and whose text key begins
// with the prefix, whoever took it (a run-out claim is free to anyone).
void PurgeRunOutClaims(TSQLConnection& connection, const TClaimSpace& space, const std::string& prefix,
                       std::int64_t now);

// What a claim taken right before sending an item allows.
enum class TSendClaim {
    Send,            // held by this installation, and still waiting to be sent
    HeldByOther,     // another installation holds it: left alone
    NoLongerPending  // booked by another installation after this one read its list: the claim is let go
};
// Takes the item's claim with the clock now and, once it is held, asks
// `stillPending` whether the item still waits to be sent. Database errors
// are raised.
TSendClaim ClaimToSend(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                       const std::string& installation, const std::function<bool()>& stillPending,
                       std::int64_t timeoutSeconds = kClaimTimeoutSeconds);

// The invoice's claim (kInvoiceClaims).
TClaimOutcome ClaimInvoice(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                           std::int64_t now, std::int64_t timeoutSeconds = kClaimTimeoutSeconds);
void ReleaseInvoiceClaim(TSQLConnection& connection, std::int64_t numord, const std::string& installation);

}  // namespace vrel
