/*
 * Keeps a number for each item that has a send request open, stored in the request table under the
 * item's key. A key is a prefix and a number, and the prefix decides which table tells whether the
 * item is still queued. A request is looked up or taken by key, ended by key and number, and swept
 * away once its item has left the queue.
 */
#include "app/EmailRequests.h"

#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "app/DatabaseConnection.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// Numbers run from 2^52 up to 2^62 - 1. None can be 0, which OpenRequest returns for "no request",
// and all fit a signed 64-bit integer.
constexpr TRequestId kFirstIdentifier = TRequestId{1} << 52;
constexpr TRequestId kIdentifierSpan = (TRequestId{1} << 62) - kFirstIdentifier;

constexpr const char* kInvoicePrefix = "NOTA ";
constexpr const char* kLetterPrefix = "CARTA ";

// Whether the item of an open request is still queued for sending: the
// condition a statement ending it checks, by the item's own row.
std::string QueuedCondition(const std::string& key) {
    // "NOTA 123" gives a test on numord 123. An empty result means the key cannot be judged, by
    // its prefix or its number, and the sweep then leaves that request alone.
    if (StartsStr(kInvoicePrefix, key)) {
        const std::string numord = key.substr(std::string(kInvoicePrefix).size());
        if (!IsSpliceableNumber(numord)) return {};
        return "exists (select 1 from dadosnotanfe where numord = " + numord + " and femail in (1, 7, 8))";
    }
    if (StartsStr(kLetterPrefix, key)) {
        const std::string oid = key.substr(std::string(kLetterPrefix).size());
        if (!IsSpliceableNumber(oid)) return {};
        return "exists (select 1 from CARTACORRECAO where OID = " + oid + " and EMAIL = 0)";
    }
    return {};
}

}  // namespace

std::string InvoiceRequestKey(const std::string& numord) { return kInvoicePrefix + Trim(numord); }

TRequestId NewRequestId() {
    std::random_device source;
    // Two 32-bit draws form the high and low half; the remainder and the offset then bring the
    // value into the allowed range.
    const std::uint64_t value = (static_cast<std::uint64_t>(source()) << 32) ^ source();
    return kFirstIdentifier + static_cast<TRequestId>(value % static_cast<std::uint64_t>(kIdentifierSpan));
}

bool RequestTableExists(TSQLConnection& connection, int databaseType) {
    TSQLQuery query(connection);
    query.SetSQL(TableColumnQuery(databaseType, "PEDIDO", kRequestTable));
    query.Open();
    return !query.Eof();
}

TRequestId OpenRequest(TSQLConnection& connection, const std::string& key) {
    TSQLQuery query(connection);
    query.SetSQL(std::string("select pedido from ") + kRequestTable + " where chave = :_chave");
    query.ParamByName("_chave").SetAsString(key);
    query.Open();
    return query.Eof() ? 0 : query.FieldByName("pedido").AsInteger();
}

// Returns the item's open request, or inserts one and reads it back. The answer is the row that
// stands in the table and not the number drawn here, so callers racing for one key get the same
// request. This relies on the table refusing a second row for a key. The result is 0 if no row
// stands.
TRequestId TakeRequest(TSQLConnection& connection, const std::string& key, const TWriteCondition* holder) {
    if (const TRequestId open = OpenRequest(connection, key); open != 0) return open;
    // The request's row keeps the program's own record and books nothing.
    const TSQLWritesBookNothing bookkeeping(connection);
    TSQLQuery query(connection);
    query.SetSQL(InsertStatement(std::string("insert into ") + kRequestTable + " (chave, pedido)",
                                 ":_pedidoChave, :_pedidoNovo", holder));
    query.ParamByName("_pedidoChave").SetAsString(key);
    query.ParamByName("_pedidoNovo").SetAsInteger(NewRequestId());
    try {
        ExecuteWrite(query, holder);
    } catch (const EDatabaseRowRefused&) {
        // The key: another request came first, which is the item's.
    }
    return OpenRequest(connection, key);
}

// Without a watch the insert is unconditional. With one, a claim that yields no write condition
// may not insert: the call only reports a request already open, or 0.
TRequestId TakeRequestUnder(const TItemClaim& claim, const std::string& key) {
    if (claim.watch == nullptr) return TakeRequest(claim.connection, key, nullptr);
    const std::optional<TWriteCondition> holder =
        ClaimWriteCondition(claim.connection, claim.space, claim.key, claim.installation, *claim.watch);
    if (!holder) return OpenRequest(claim.connection, key);
    return TakeRequest(claim.connection, key, &*holder);
}

// Matching the number as well as the key keeps a late caller from deleting a newer request of the
// same item. True means that this call removed the row.
bool EndRequest(TSQLConnection& connection, const std::string& key, TRequestId request) {
    if (request == 0) return false;
    TSQLQuery query(connection);
    query.SetSQL(std::string("delete from ") + kRequestTable + " where chave = :_chave and pedido = :_pedido");
    query.ParamByName("_chave").SetAsString(key);
    query.ParamByName("_pedido").SetAsInteger(request);
    return query.ExecSQL() == 1;
}

int EndRequestsOutOfQueue(TSQLConnection& connection) {
    // Read out completely first, so the reading query is gone before the deletes on the same table
    // begin.
    std::vector<std::pair<std::string, TRequestId>> open;
    {
        TSQLQuery query(connection);
        query.SetSQL(std::string("select chave, pedido from ") + kRequestTable);
        query.Open();
        for (; !query.Eof(); query.Next())
            open.emplace_back(Trim(query.FieldByName("chave").AsString()), query.FieldByName("pedido").AsInteger());
    }
    const TSQLWritesBookNothing bookkeeping(connection);
    int ended = 0;
    for (const auto& [key, request] : open) {
        const std::string queued = QueuedCondition(key);
        if (queued.empty()) continue;
        TSQLQuery query(connection);
        // The queue test is part of the DELETE itself, so an item queued again since the list was
        // read keeps its request.
        query.SetSQL(std::string("delete from ") + kRequestTable +
                     " where chave = :_chave and pedido = :_pedido and not " + queued);
        query.ParamByName("_chave").SetAsString(key);
        query.ParamByName("_pedido").SetAsInteger(request);
        if (query.ExecSQL() == 1) ++ended;
    }
    return ended;
}

}  // namespace vrel
