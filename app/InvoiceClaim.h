// Claims of what the e-mail program sends, in the business database, so
// that two installations of the program (two folders or machines, each
// with its own settings file) on one database never both send the same
// invoice, correction letter or daily alert: before sending, an
// installation takes the item's row in a claim table (the item's key, the
// installation's identity, a counter its holder moves at every renewal),
// and an item another installation holds is left alone. A claim is taken
// over only when this installation has seen it unchanged (same holder,
// same counter) for the take-over interval of its own clock: each side
// measures only its own elapsed time, so the machines' clocks need not
// agree. The claim is removed once the item is booked.
//
// The claim's row also holds the item's addresses already delivered
// ("entregues"), written before the next address is tried, so whichever
// installation finishes a part-delivered item sends only what is missing.
//
// Invoices are claimed in TRAVAEMAILNFE by numord. Correction letters and
// the daily stuck-invoice alert are claimed in TRAVAEMAILENVIO by a text
// key (LetterClaimKey, DailyAlertClaimKey): a letter belongs to an invoice
// whose numord the invoice's own claim already uses, and the keys of
// letters and days cannot collide with each other there.
//
// An installation's identity is its name (host and settings file) and a
// random value made at each start of the program: two copies that share a
// name (a cloned machine, a restored image) are never one to the claims.
// A claim met under this installation's name but made by another start is
// another installation's, as any other, and the workflow says so once,
// unless that start is one of this installation's earlier starts proven
// ended (TInstanceLock): those claims are taken back at once.
//
// A start keeps what it holds (the key, and the counter it last wrote) and
// acts on an item only while it can prove, in one statement, that the row
// is still its own with that counter: every renewal is such a statement,
// and one that finds the row gone or moved means the claim was lost (taken
// over while this start was stopped, or removed once the other
// installation booked the item). A lost claim is never made again while
// the item is in hand.
//
// Each step is one statement that decides by itself (autocommit): an
// update that touches the row only when it is this installation's (or
// still as it was seen), else an insert that the primary key lets only one
// installation make. The column "validade" (whole seconds since 1970 UTC
// of the installation's clock) is still written for the program's earlier
// version; a table made for that version (without "contador" and
// "entregues") is served as that version did: a claim runs out by the
// clocks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/DatabaseBooking.h"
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
// each of its addresses. The validity written for the program's earlier
// version, and how long a claim must be seen unchanged before it is taken over.
constexpr std::int64_t kClaimTimeoutSeconds = 600;
constexpr std::int64_t kClaimTakeOverSeconds = kClaimTimeoutSeconds;
// The day's alert stays claimed for a day: past the end of the day it names.
constexpr std::int64_t kDailyAlertClaimSeconds = 24 * 60 * 60;

enum class TClaimOutcome {
    Claimed,       // this installation holds it (taken, taken over, or renewed)
    HeldByOther,   // another installation holds a claim that has not run out
    Lost           // this start held it until now: its row is gone or another's
};

// A value of 16 hexadecimal digits drawn from the system's random source:
// what tells one start of the program from any other.
std::string NewInstallationStart();
// "<host name>:<settings file's full path>": the name an installation has
// by its machine and folder, the same for a cloned machine.
std::string InstallationName(const std::string& settingsFile);
// "<name>#<start>", at most 255 characters (the name's end is kept): the
// identity a claim holds, distinct for every running copy of the program.
std::string InstallationIdentity(const std::string& settingsFile, const std::string& start);
// Whether the claim's holder carries the name of the installation whose
// identity is `identity` but is not that identity: made by another start
// of the program under the same name (an earlier run, or a clone), or by
// an earlier version, whose identity was the name alone.
bool SameNameOtherStart(const std::string& holder, const std::string& identity);

// Seconds since 1970 (UTC) now.
std::int64_t ClaimClockNow();
// Seconds of the process's monotonic clock: what a take-over is measured by.
std::int64_t ClaimSteadySeconds();

// "CARTA <OID>": a correction letter, by its own row's key.
std::string LetterClaimKey(const std::string& oid);
// "ALERTA yyyy-mm-dd": the stuck-invoice alert of the day (the installation's local date).
std::string DailyAlertClaimKey(TDateTime day);
// What every daily alert's key begins with.
constexpr const char* kDailyAlertClaimPrefix = "ALERTA ";

// Whether the space's claim table exists; database errors are raised.
bool ClaimTableExists(TSQLConnection& connection, int databaseType, const TClaimSpace& space = kInvoiceClaims);

// What this installation last saw of another installation's claim, and
// when by its own clock.
struct TSeenClaim {
    std::string holder;
    std::int64_t counter = 0;
    std::int64_t validity = 0;
    std::int64_t since = 0;
};

// What a claim step met that the workflow tells: a claim taken over from
// another installation, one held under this installation's name by
// another start of the program (told once per holder and run), or a claim
// this start held and lost (told once per loss).
struct TClaimNotice {
    enum class TKind { TakenOver, SameNameHolder, Lost };
    TKind kind = TKind::TakenOver;
    std::string key;     // the item's key as text
    std::string holder;  // the installation that held it
};

// Whether a claim table was found, and whether its absence was told in
// this run; whether it has the columns of shared claims; the claims of
// other installations as last seen; what the claim steps met and the
// workflow has not told yet.
struct TClaimTableWatch {
    bool found = false;
    bool missingTold = false;
    // "contador" and "entregues" are there: claims are taken over by the
    // counter, and carry the delivered addresses.
    bool shared = false;
    bool oldFormTold = false;
    std::map<std::string, TSeenClaim> seen;
    // How long a claim must be seen unchanged before it is taken over,
    // and the clock that measures it (empty: ClaimSteadySeconds).
    std::int64_t takeOverSeconds = kClaimTakeOverSeconds;
    std::function<std::int64_t()> clock;
    std::int64_t Now() const { return clock ? clock() : ClaimSteadySeconds(); }
    std::vector<TClaimNotice> notices;
    std::set<std::string> sameNameHoldersNoted;
    // The claims this start holds, by key, with the counter it last wrote
    // into each (0 on a table without the counter).
    std::map<std::string, std::int64_t> held;
    // The identities this installation's earlier starts gave their claims,
    // those starts proven ended (TInstanceLock::RecordStart): their claims
    // are taken back at once, without a notice.
    std::set<std::string> ownEarlier;
};
// How long the holder of a claim taken over left it alone, as the take-over
// lines say it: " por 10 minutos" (the interval, on a shared table) or
// " até ela expirar" (a table of the earlier version, run out by its validity).
std::string TakeOverIdleText(const TClaimTableWatch& watch);
// The notices not yet told, taken out of the watch.
std::vector<TClaimNotice> TakeClaimNotices(TClaimTableWatch& watch);
// The line telling that claims under this installation's name were made by
// another start of the program; `items` names what is claimed ("notas",
// "cartas de correção").
std::string SameNameHolderText(const std::string& holder, const std::string& identity, const std::string& items);
// Whether the space's claim table has the columns "contador" and "entregues".
bool ClaimTableShared(TSQLConnection& connection, int databaseType, const TClaimSpace& space);

// Looks for the space's table until it is found (database errors are
// raised), so that creating it takes effect without a restart. The first
// time in the run it is missing, `warning` gets the line that says so, "A
// tabela <table> não existe no banco de dados: <consequence> até que ela
// seja criada."; the first time it is found without the columns of shared
// claims, the line "A tabela <table> não tem as colunas contador e
// entregues: ..." (the table is looked at again at every pass until it
// has them). Otherwise `warning` is left empty.
bool ClaimTableInUse(TSQLConnection& connection, int databaseType, const TClaimSpace& space, TClaimTableWatch& watch,
                     const std::string& consequence, std::string& warning);

// Whether a claim held by another installation may be taken over once it
// was seen unchanged for the take-over interval (a day's alert never is:
// its row is the day's mark).
enum class TTakeOver { WhenSeenIdle, Never };

// Takes, takes over or renews the item's claim. A claim this start holds
// is only renewed, by the counter it last wrote (ProveClaim): Lost when
// that fails. With the shared columns (watch.shared) a claim of another
// installation is taken over only once this installation saw it unchanged
// for watch.takeOverSeconds of its own clock, or at once when its holder
// handed it back (HandBackClaims); without them, once its validity (`now`
// + `validitySeconds` when taken) is past `now`. A row
// under this very identity that this start does not hold is another
// copy's (a running machine cloned) and waits like another's. A
// take-over, a claim held under this installation's name by another
// start, and a loss leave a notice in the watch. Database errors (other
// than the key refusing a second claim) are raised.
TClaimOutcome Claim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                    const std::string& installation, TClaimTableWatch& watch, std::int64_t now,
                    std::int64_t validitySeconds, TTakeOver takeOver = TTakeOver::WhenSeenIdle);
// Whether the item's claim is among those this start holds (watch.held).
bool HoldsClaim(const TClaimTableWatch& watch, const TClaimKey& key);
// Proves, in one statement, that this start still holds the item's claim
// (its row, with the counter it last wrote) and renews it: what a holder
// does before each further address, row or booking of the item. False when
// this start does not hold it, or no longer: a loss leaves a notice and
// the claim is not this start's any more (it is never made again by a
// renewal). Database errors are raised.
bool ProveClaim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                const std::string& installation, TClaimTableWatch& watch, std::int64_t now,
                std::int64_t validitySeconds = kClaimTimeoutSeconds);
// The condition that makes a write about the item prove, in its own
// statement, that this start still holds the item's claim: the claim's row
// under this start's identity with the counter it last wrote (under the
// identity alone on a table without the counter). Empty when this start
// does not hold the claim. A write the condition refuses while that row is
// gone or moved is the claim's loss: noticed (once), and the claim is this
// start's no more, so no later write about the item is made.
std::optional<TWriteCondition> ClaimWriteCondition(TSQLConnection& connection, const TClaimSpace& space,
                                                   const TClaimKey& key, const std::string& installation,
                                                   TClaimTableWatch& watch);
// Whether the item's claim row names the installation. Database errors are raised.
bool ClaimHeldBy(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                 const std::string& installation);
// Removes this start's claim of the item, while it still holds it, or one
// left by an earlier start of this installation proven ended; anything
// else is left alone.
void ReleaseClaim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                  const std::string& installation, TClaimTableWatch& watch);
// What a handed-back claim's validity is: no claim made otherwise has it
// (a validity is a time of the installation's clock, 10 minutes ahead).
constexpr std::int64_t kHandedBackValidity = 0;
// Hands back every claim of the space this start holds, by the counter it
// last wrote (on a table without the counter, by its identity): the row
// stays, with the addresses it records as delivered, its validity made
// kHandedBackValidity, so that the next installation or start that meets
// it takes it at once (Claim) instead of waiting the take-over interval;
// the program's earlier version takes it as run out. What an installation
// that ends by its own decision does before it exits. Returns how many were
// handed back; one the database refuses waits the ordinary take-over.
// Database errors are raised.
int HandBackClaims(TSQLConnection& connection, const TClaimSpace& space, const std::string& installation,
                   TClaimTableWatch& watch);
// Removes every claim of the space that ran out and whose text key begins
// with the prefix, whoever took it (a run-out claim is free to anyone).
void PurgeRunOutClaims(TSQLConnection& connection, const TClaimSpace& space, const std::string& prefix,
                       std::int64_t now);

// The addresses the item's claim records as delivered for the request
// (its identifier, EmailRequests); none without a row. Each entry
// names its request ("<request> <address>"): one of another request, or one
// without a request (the program's earlier version), is not returned.
std::set<std::string> ClaimedDeliveries(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                                        std::int64_t request);
// Writes the addresses delivered for the request into this start's claim of
// the item, renewing it, by the counter it last wrote (as ProveClaim):
// false when the claim is not this start's, or no longer (a loss,
// noticed). Database errors are raised.
bool RecordClaimedDeliveries(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                             const std::string& installation, TClaimTableWatch& watch,
                             const std::set<std::string>& addresses, std::int64_t request, std::int64_t now,
                             std::int64_t validitySeconds = kClaimTimeoutSeconds);
// Which of the identities hold claims (of invoices and letters; a day's
// alert is the day's mark, not a claim anyone waits for). Database errors
// are raised.
std::set<std::string> ClaimHoldersAmong(TSQLConnection& connection, int databaseType,
                                        const std::set<std::string>& identities);

// What a claim taken right before sending an item allows.
enum class TSendClaim {
    Send,            // held by this installation, and still waiting to be sent
    HeldByOther,     // another installation holds it: left alone
    NoLongerPending, // booked by another installation after this one read its list: the claim is let go
    Lost             // this start held it and lost it: left alone in this pass
};
// Takes the item's claim with the clock now and, once it is held, asks
// `stillPending` whether the item still waits to be sent. Database errors
// are raised.
TSendClaim ClaimToSend(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                       const std::string& installation, TClaimTableWatch& watch,
                       const std::function<bool()>& stillPending);

// The invoice's claim (kInvoiceClaims).
TClaimOutcome ClaimInvoice(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                           TClaimTableWatch& watch, std::int64_t now,
                           std::int64_t validitySeconds = kClaimTimeoutSeconds);
void ReleaseInvoiceClaim(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                         TClaimTableWatch& watch);

}  // namespace vrel
