// Requests to send an item by e-mail (an invoice, a correction letter):
// each is a record of the program's own, in PEDIDOENVIOEMAIL beside the
// claims, with an identifier never used again. The item's request is
// opened when an installation that holds the item's claim first takes it
// with no open request, by a statement that proves that claim; it ends in
// the transaction of the booking that ends it (the invoice's status 2 to 6,
// the letter's flag), and any installation that meets an open request
// whose item left the queue ends it. Every record of a delivery (journal
// entry, claim entry, pending history row) names the request it was made
// for, so a delivery of one request never spares an address a message of
// another.
//
// The identifier is a random number from 2^52 up, so that it matches no
// count of sendings that the program's earlier version wrote in the same
// places: such a record, like one naming an identifier not known, belongs
// to no request and spares no address (at most one extra copy, never a
// skipped address). A restore of the database or a row deleted by hand can
// only lose a request, never make a new one look like an old one.
#pragma once

#include <cstdint>
#include <string>

#include "app/ClaimedWrites.h"
#include "app/DatabaseBooking.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

constexpr const char* kRequestTable = "PEDIDOENVIOEMAIL";

// A request's identifier; 0 names none.
using TRequestId = std::int64_t;

// The item's key in the table: "NOTA <numord>" for an invoice; a letter's
// is its claim key, "CARTA <OID>" (LetterClaimKey), by the letter's own
// row, never by the invoice number it corrects.
std::string InvoiceRequestKey(const std::string& numord);

// A fresh identifier: random, from 2^52 to below 2^62.
TRequestId NewRequestId();

// Whether the table exists; database errors are raised.
bool RequestTableExists(TSQLConnection& connection, int databaseType);

// The item's open request; 0 when it has none. Database errors are raised.
TRequestId OpenRequest(TSQLConnection& connection, const std::string& key);

// The item's open request, opened now with a fresh identifier when it has
// none, by one statement that finds `holder`'s row (the item's claim as
// this start holds it; null: the item is not claimed). 0 when none is open
// and none could be opened (the claim is lost). Database errors are raised.
TRequestId TakeRequest(TSQLConnection& connection, const std::string& key, const TWriteCondition* holder);

// TakeRequest under the item's claim: by a statement that proves it while
// the item is claimed (none is opened once the claim is lost, the open one
// read), alone while it is not.
TRequestId TakeRequestUnder(const TItemClaim& claim, const std::string& key);

// Ends the request, in the caller's transaction: only that request, never
// one opened since. Whether it was open. Database errors are raised.
bool EndRequest(TSQLConnection& connection, const std::string& key, TRequestId request);

// Ends every open request whose item is no longer queued for sending
// (taken back by the business system, booked by the program's earlier
// version): an invoice whose femail is none of 1, 7 and 8, a letter whose
// EMAIL is not 0 (or whose row is gone). Each end is one statement that
// checks the item again, so a request opened meanwhile is left alone.
// How many were ended. Database errors are raised.
int EndRequestsOutOfQueue(TSQLConnection& connection);

}  // namespace vrel
