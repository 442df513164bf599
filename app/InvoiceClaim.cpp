#include "app/InvoiceClaim.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/DatabaseConnection.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

constexpr std::size_t kIdentityColumnSize = 255;

// Binds the parameters the statement names: numord, installation, validity, now.
void Bind(TSQLQuery& query, std::int64_t numord, const std::string& installation, std::int64_t validUntil,
          std::int64_t now) {
    if (TParam* p = query.FindParam("_numord")) p->SetAsInteger(numord);
    if (TParam* p = query.FindParam("_instalacao")) p->SetAsString(installation);
    if (TParam* p = query.FindParam("_validade")) p->SetAsInteger(validUntil);
    if (TParam* p = query.FindParam("_agora")) p->SetAsInteger(now);
}

std::int64_t Execute(TSQLConnection& connection, const std::string& statement, std::int64_t numord,
                     const std::string& installation, std::int64_t validUntil = 0, std::int64_t now = 0) {
    TSQLQuery query(connection);
    query.SetSQL(statement);
    Bind(query, numord, installation, validUntil, now);
    return query.ExecSQL();
}

}  // namespace

std::string InstallationIdentity(const std::string& settingsFile) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(settingsFile, error);
    if (error) path = settingsFile;
    const std::string full = std::string(host) + ":" + path.lexically_normal().string();
    return full.size() <= kIdentityColumnSize ? full : full.substr(full.size() - kIdentityColumnSize);
}

std::int64_t ClaimClockNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool ClaimTableExists(TSQLConnection& connection, int databaseType) {
    TSQLQuery query(connection);
    query.SetSQL(TableColumnQuery(databaseType, "NUMORD", kClaimTable));
    query.Open();
    return !query.Eof();
}

TClaimOutcome ClaimInvoice(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                           std::int64_t now, std::int64_t timeoutSeconds) {
    const std::int64_t validUntil = now + timeoutSeconds;
    // Ours already (renewed), or run out (taken over): one row changes.
    const std::string takeOver = std::string("update ") + kClaimTable +
                                 " set instalacao = :_instalacao, validade = :_validade where numord = :_numord"
                                 " and (instalacao = :_instalacao or validade < :_agora)";
    if (Execute(connection, takeOver, numord, installation, validUntil, now) == 1) return TClaimOutcome::Claimed;
    // No claim yet: the primary key lets one installation insert it.
    const std::string insert = std::string("insert into ") + kClaimTable +
                               " (numord, instalacao, validade) values (:_numord, :_instalacao, :_validade)";
    try {
        Execute(connection, insert, numord, installation, validUntil, now);
        return TClaimOutcome::Claimed;
    } catch (const std::exception&) {
        // Refused: another installation's claim came first, unless there is
        // no claim at all (then the database refused for another reason).
        TSQLQuery query(connection);
        query.SetSQL(std::string("select instalacao from ") + kClaimTable + " where numord = :_numord");
        Bind(query, numord, installation, validUntil, now);
        query.Open();
        if (query.Eof()) throw;
        return query.FieldByName("instalacao").AsString() == installation ? TClaimOutcome::Claimed
                                                                          : TClaimOutcome::HeldByOther;
    }
}

void ReleaseInvoiceClaim(TSQLConnection& connection, std::int64_t numord, const std::string& installation) {
    Execute(connection,
            std::string("delete from ") + kClaimTable + " where numord = :_numord and instalacao = :_instalacao",
            numord, installation);
}

}  // namespace vrel
