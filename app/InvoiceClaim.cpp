#include "app/InvoiceClaim.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/DatabaseConnection.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

constexpr std::size_t kIdentityColumnSize = 255;

// Binds the parameters the statement names: key, installation, validity, now.
void Bind(TSQLQuery& query, const TClaimKey& key, const std::string& installation, std::int64_t validUntil,
          std::int64_t now) {
    if (TParam* p = query.FindParam("_chave")) {
        if (const auto* number = std::get_if<std::int64_t>(&key)) {
            p->SetAsInteger(*number);
        } else {
            p->SetAsString(std::get<std::string>(key));
        }
    }
    if (TParam* p = query.FindParam("_instalacao")) p->SetAsString(installation);
    if (TParam* p = query.FindParam("_validade")) p->SetAsInteger(validUntil);
    if (TParam* p = query.FindParam("_agora")) p->SetAsInteger(now);
}

std::int64_t Execute(TSQLConnection& connection, const std::string& statement, const TClaimKey& key,
                     const std::string& installation, std::int64_t validUntil = 0, std::int64_t now = 0) {
    TSQLQuery query(connection);
    query.SetSQL(statement);
    Bind(query, key, installation, validUntil, now);
    return query.ExecSQL();
}

// "<table> ... where <key column> = :_chave": the statement's start with the space's names.
std::string Where(const TClaimSpace& space) { return std::string(" where ") + space.keyColumn + " = :_chave"; }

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

std::string LetterClaimKey(const std::string& oid) { return "CARTA " + Trim(oid); }

std::string DailyAlertClaimKey(TDateTime day) {
    return kDailyAlertClaimPrefix + FormatDateTime("yyyy-mm-dd", day);
}

bool ClaimTableExists(TSQLConnection& connection, int databaseType, const TClaimSpace& space) {
    TSQLQuery query(connection);
    query.SetSQL(TableColumnQuery(databaseType, UpperCase(space.keyColumn), space.table));
    query.Open();
    return !query.Eof();
}

bool ClaimTableInUse(TSQLConnection& connection, int databaseType, const TClaimSpace& space, TClaimTableWatch& watch,
                     const std::string& consequence, std::string& warning) {
    warning.clear();
    if (watch.found) return true;
    watch.found = ClaimTableExists(connection, databaseType, space);
    if (!watch.found && !watch.missingTold) {
        watch.missingTold = true;
        warning = std::string("A tabela ") + space.table + " não existe no banco de dados: " + consequence +
                  " até que ela seja criada.";
    }
    return watch.found;
}

TClaimOutcome Claim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                    const std::string& installation, std::int64_t now, std::int64_t timeoutSeconds) {
    const std::string table = space.table;
    const std::int64_t validUntil = now + timeoutSeconds;
    // Ours already (renewed), or run out (taken over): one row changes.
    const std::string takeOver = "update " + table + " set instalacao = :_instalacao, validade = :_validade" +
                                 Where(space) + " and (instalacao = :_instalacao or validade < :_agora)";
    if (Execute(connection, takeOver, key, installation, validUntil, now) == 1) return TClaimOutcome::Claimed;
    // No claim yet: the primary key lets one installation insert it.
    const std::string insert = "insert into " + table + " (" + space.keyColumn +
                               ", instalacao, validade) values (:_chave, :_instalacao, :_validade)";
    try {
        Execute(connection, insert, key, installation, validUntil, now);
        return TClaimOutcome::Claimed;
    } catch (const std::exception&) {
        // Refused: another installation's claim came first, unless there is
        // no claim at all (then the database refused for another reason).
        TSQLQuery query(connection);
        query.SetSQL("select instalacao from " + table + Where(space));
        Bind(query, key, installation, validUntil, now);
        query.Open();
        if (query.Eof()) throw;
        return query.FieldByName("instalacao").AsString() == installation ? TClaimOutcome::Claimed
                                                                          : TClaimOutcome::HeldByOther;
    }
}

void ReleaseClaim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                  const std::string& installation) {
    Execute(connection, std::string("delete from ") + space.table + Where(space) + " and instalacao = :_instalacao",
            key, installation);
}

void PurgeRunOutClaims(TSQLConnection& connection, const TClaimSpace& space, const std::string& prefix,
                       std::int64_t now) {
    TSQLQuery query(connection);
    query.SetSQL(std::string("delete from ") + space.table + " where " + space.keyColumn +
                 " like :_prefixo and validade < :_agora");
    query.ParamByName("_prefixo").SetAsString(prefix + "%");
    query.ParamByName("_agora").SetAsInteger(now);
    query.ExecSQL();
}

TSendClaim ClaimToSend(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                       const std::string& installation, const std::function<bool()>& stillPending,
                       std::int64_t timeoutSeconds) {
    if (Claim(connection, space, key, installation, ClaimClockNow(), timeoutSeconds) != TClaimOutcome::Claimed)
        return TSendClaim::HeldByOther;
    if (stillPending()) return TSendClaim::Send;
    ReleaseClaim(connection, space, key, installation);
    return TSendClaim::NoLongerPending;
}

TClaimOutcome ClaimInvoice(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                           std::int64_t now, std::int64_t timeoutSeconds) {
    return Claim(connection, kInvoiceClaims, numord, installation, now, timeoutSeconds);
}

void ReleaseInvoiceClaim(TSQLConnection& connection, std::int64_t numord, const std::string& installation) {
    ReleaseClaim(connection, kInvoiceClaims, numord, installation);
}

}  // namespace vrel
