#include "app/InvoiceClaim.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "app/DatabaseConnection.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

constexpr std::size_t kIdentityColumnSize = 255;
// "#" and 16 hexadecimal digits end an identity: the start's value.
constexpr std::size_t kStartSize = 16;
constexpr std::size_t kNameSize = kIdentityColumnSize - kStartSize - 1;
// Between the addresses in "entregues": no usable address holds it.
constexpr char kAddressSeparator = ';';

// The name of an identity that carries a start's value; false for one
// that carries none (an earlier version's, the name alone).
bool IdentityName(const std::string& identity, std::string& name) {
    if (identity.size() <= kStartSize || identity[identity.size() - kStartSize - 1] != '#') return false;
    for (std::size_t i = identity.size() - kStartSize; i < identity.size(); ++i) {
        const char c = identity[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    name = identity.substr(0, identity.size() - kStartSize - 1);
    return true;
}

// A claim another installation holds: noted once per run when it carries
// this installation's name.
void NoteHolder(TClaimTableWatch& watch, const std::string& key, const std::string& holder,
                const std::string& installation) {
    if (!SameNameOtherStart(holder, installation) || !watch.sameNameHoldersNoted.insert(holder).second) return;
    watch.notices.push_back({TClaimNotice::TKind::SameNameHolder, key, holder});
}

// The values a claim statement may name.
struct TClaimValues {
    std::string installation{};
    std::int64_t validUntil = 0;
    std::int64_t now = 0;
    std::string seenHolder{};
    std::int64_t seenCounter = 0;
    std::int64_t seenValidity = 0;
    std::string delivered{};
};

// Binds the parameters the statement names.
void Bind(TSQLQuery& query, const TClaimKey& key, const TClaimValues& v) {
    if (TParam* p = query.FindParam("_chave")) {
        if (const auto* number = std::get_if<std::int64_t>(&key)) {
            p->SetAsInteger(*number);
        } else {
            p->SetAsString(std::get<std::string>(key));
        }
    }
    if (TParam* p = query.FindParam("_instalacao")) p->SetAsString(v.installation);
    if (TParam* p = query.FindParam("_validade")) p->SetAsInteger(v.validUntil);
    if (TParam* p = query.FindParam("_agora")) p->SetAsInteger(v.now);
    if (TParam* p = query.FindParam("_antigo")) p->SetAsString(v.seenHolder);
    if (TParam* p = query.FindParam("_contador")) p->SetAsInteger(v.seenCounter);
    if (TParam* p = query.FindParam("_vista")) p->SetAsInteger(v.seenValidity);
    if (TParam* p = query.FindParam("_entregues")) p->SetAsString(v.delivered);
}

std::int64_t Execute(TSQLConnection& connection, const std::string& statement, const TClaimKey& key,
                     const TClaimValues& values) {
    TSQLQuery query(connection);
    query.SetSQL(statement);
    Bind(query, key, values);
    return query.ExecSQL();
}

// "<table> ... where <key column> = :_chave": the statement's start with the space's names.
std::string Where(const TClaimSpace& space) { return std::string(" where ") + space.keyColumn + " = :_chave"; }

std::string KeyText(const TClaimKey& key) {
    if (const auto* number = std::get_if<std::int64_t>(&key)) return std::to_string(*number);
    return std::get<std::string>(key);
}

// The claim's holder and validity; false when the item has no claim.
bool ReadHolder(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key, std::string& holder,
                std::int64_t& validity) {
    TSQLQuery query(connection);
    query.SetSQL(std::string("select instalacao, validade from ") + space.table + Where(space));
    Bind(query, key, {});
    query.Open();
    if (query.Eof()) return false;
    holder = query.FieldByName("instalacao").AsString();
    validity = query.FieldByName("validade").AsInteger();
    return true;
}

// The claim of a table made for the program's earlier version: ours
// already (renewed) or run out by the clock (taken over, from the holder
// read, only if it is still as read), else inserted.
TClaimOutcome ClaimByClock(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                           TClaimValues values, TClaimTableWatch& watch) {
    const std::string table = space.table;
    const std::string renew =
        "update " + table + " set validade = :_validade" + Where(space) + " and instalacao = :_instalacao";
    if (Execute(connection, renew, key, values) == 1) return TClaimOutcome::Claimed;
    std::string holder;
    std::int64_t validity = 0;
    if (ReadHolder(connection, space, key, holder, validity)) {
        const bool ownEarlier = !watch.ownEarlier.empty() && holder == watch.ownEarlier;
        if (validity >= values.now && !ownEarlier) {
            NoteHolder(watch, KeyText(key), holder, values.installation);
            return TClaimOutcome::HeldByOther;
        }
        values.seenHolder = holder;
        values.seenValidity = validity;
        const std::string takeOver = "update " + table + " set instalacao = :_instalacao, validade = :_validade" +
                                     Where(space) + " and instalacao = :_antigo and validade = :_vista";
        if (Execute(connection, takeOver, key, values) != 1) return TClaimOutcome::HeldByOther;
        if (!ownEarlier) watch.notices.push_back({TClaimNotice::TKind::TakenOver, KeyText(key), holder});
        return TClaimOutcome::Claimed;
    }
    const std::string insert = "insert into " + table + " (" + space.keyColumn +
                               ", instalacao, validade) values (:_chave, :_instalacao, :_validade)";
    try {
        Execute(connection, insert, key, values);
        return TClaimOutcome::Claimed;
    } catch (const std::exception&) {
        // Refused: another installation's claim came first, unless there is
        // no claim at all (then the database refused for another reason).
        if (!ReadHolder(connection, space, key, holder, validity)) throw;
        if (holder == values.installation) return TClaimOutcome::Claimed;
        NoteHolder(watch, KeyText(key), holder, values.installation);
        return TClaimOutcome::HeldByOther;
    }
}

}  // namespace

std::string NewInstallationStart() {
    std::random_device source;
    const std::uint64_t value = (static_cast<std::uint64_t>(source()) << 32) ^ source();
    char text[kStartSize + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string InstallationName(const std::string& settingsFile) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(settingsFile, error);
    if (error) path = settingsFile;
    return std::string(host) + ":" + path.lexically_normal().string();
}

std::string InstallationIdentity(const std::string& settingsFile, const std::string& start) {
    const std::string name = InstallationName(settingsFile);
    return (name.size() <= kNameSize ? name : name.substr(name.size() - kNameSize)) + "#" + start;
}

std::string OwnEarlierIdentity(const std::string& settingsFile, const std::optional<std::string>& earlier) {
    if (!earlier) return {};
    if (!earlier->empty()) return InstallationIdentity(settingsFile, *earlier);
    // The earlier version's identity: the name, its last 255 characters kept.
    const std::string name = InstallationName(settingsFile);
    return name.size() <= kIdentityColumnSize ? name : name.substr(name.size() - kIdentityColumnSize);
}

bool SameNameOtherStart(const std::string& holder, const std::string& identity) {
    std::string name, holderName;
    if (holder == identity || !IdentityName(identity, name)) return false;
    if (IdentityName(holder, holderName)) return holderName == name;
    // An earlier version's identity: the whole name, or its last 255
    // characters, which end with the name this identity kept.
    if (name.size() < kNameSize) return holder == name;
    return holder.size() >= name.size() && holder.compare(holder.size() - name.size(), name.size(), name) == 0;
}

std::string TakeOverIdleText(const TClaimTableWatch& watch) {
    if (!watch.shared) return " até ela expirar";
    const std::int64_t seconds = watch.takeOverSeconds;
    if (seconds % 60 == 0) return " por " + std::to_string(seconds / 60) + (seconds == 60 ? " minuto" : " minutos");
    return " por " + std::to_string(seconds) + (seconds == 1 ? " segundo" : " segundos");
}

std::vector<TClaimNotice> TakeClaimNotices(TClaimTableWatch& watch) {
    std::vector<TClaimNotice> notices;
    notices.swap(watch.notices);
    return notices;
}

std::string SameNameHolderText(const std::string& holder, const std::string& identity, const std::string& items) {
    std::string name;
    if (!IdentityName(identity, name)) name = identity;
    return "Reserva de envio com o nome desta instalação (" + name + ") feita por outra execução do programa: " +
           holder + ". É de uma execução anterior nesta pasta ou de uma cópia do programa em outra máquina com o "
           "mesmo nome e a mesma pasta (máquina clonada, imagem restaurada); as " + items +
           " que ela reserva são tratadas como de outra instalação.";
}

std::int64_t ClaimClockNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t ClaimSteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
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
    if (!watch.found) {
        watch.found = ClaimTableExists(connection, databaseType, space);
        if (!watch.found && !watch.missingTold) {
            watch.missingTold = true;
            warning = std::string("A tabela ") + space.table + " não existe no banco de dados: " + consequence +
                      " até que ela seja criada.";
        }
        if (!watch.found) return false;
    }
    if (!watch.shared) {
        watch.shared = ClaimTableShared(connection, databaseType, space);
        if (!watch.shared && !watch.oldFormTold) {
            watch.oldFormTold = true;
            warning = std::string("A tabela ") + space.table +
                      " não tem as colunas contador e entregues: uma reserva de outra instalação expira pelo "
                      "relógio de cada máquina, que precisam estar acertados, e os endereços já atendidos ficam só "
                      "no registro de envios de cada instalação, até que elas sejam criadas.";
        }
    }
    return true;
}

bool ClaimTableShared(TSQLConnection& connection, int databaseType, const TClaimSpace& space) {
    for (const char* column : {"CONTADOR", "ENTREGUES"}) {
        TSQLQuery query(connection);
        query.SetSQL(TableColumnQuery(databaseType, column, space.table));
        query.Open();
        if (query.Eof()) return false;
    }
    return true;
}

TClaimOutcome Claim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                    const std::string& installation, TClaimTableWatch& watch, std::int64_t now,
                    std::int64_t validitySeconds, TTakeOver takeOver) {
    TClaimValues values{.installation = installation, .validUntil = now + validitySeconds, .now = now};
    if (!watch.shared) return ClaimByClock(connection, space, key, values, watch);
    const std::string table = space.table;
    const std::string keyText = KeyText(key);
    // Ours already: renewed, its counter moved on so that the others see it alive.
    const std::string renew = "update " + table +
                              " set contador = coalesce(contador, 0) + 1, validade = :_validade" + Where(space) +
                              " and instalacao = :_instalacao";
    if (Execute(connection, renew, key, values) == 1) {
        watch.seen.erase(keyText);
        return TClaimOutcome::Claimed;
    }
    // No claim yet: the primary key lets one installation insert it.
    const std::string insert = "insert into " + table + " (" + space.keyColumn +
                               ", instalacao, validade, contador) values (:_chave, :_instalacao, :_validade, 0)";
    try {
        Execute(connection, insert, key, values);
        watch.seen.erase(keyText);
        return TClaimOutcome::Claimed;
    } catch (const std::exception&) {
        TSQLQuery query(connection);
        query.SetSQL("select instalacao, coalesce(contador, 0) as contador, validade from " + table + Where(space));
        Bind(query, key, values);
        query.Open();
        if (query.Eof()) throw;  // no claim at all: the database refused for another reason
        TSeenClaim row{.holder = query.FieldByName("instalacao").AsString(),
                       .counter = query.FieldByName("contador").AsInteger(),
                       .validity = query.FieldByName("validade").AsInteger()};
        query.Close();
        if (row.holder == installation) return TClaimOutcome::Claimed;
        // Left by this installation's previous start, which has ended: taken
        // back at once (a day's alert stays the day's mark).
        const bool ownEarlier = !watch.ownEarlier.empty() && row.holder == watch.ownEarlier;
        if (!ownEarlier) NoteHolder(watch, keyText, row.holder, installation);
        if (takeOver == TTakeOver::Never) return TClaimOutcome::HeldByOther;
        if (!ownEarlier) {
            row.since = watch.Now();
            const auto seen = watch.seen.find(keyText);
            const bool unchanged = seen != watch.seen.end() && seen->second.holder == row.holder &&
                                   seen->second.counter == row.counter && seen->second.validity == row.validity;
            if (!unchanged) {
                // Alive (or first seen): the interval starts now, by this installation's clock.
                watch.seen[keyText] = row;
                return TClaimOutcome::HeldByOther;
            }
            if (row.since - seen->second.since < watch.takeOverSeconds) return TClaimOutcome::HeldByOther;
        }
        // Its holder left it alone for the whole interval (or was this
        // installation's previous start): taken over, unless it moved since
        // it was read.
        values.seenHolder = row.holder;
        values.seenCounter = row.counter;
        values.seenValidity = row.validity;
        const std::string takeOverStatement =
            "update " + table +
            " set instalacao = :_instalacao, contador = coalesce(contador, 0) + 1, validade = :_validade" +
            Where(space) + " and instalacao = :_antigo and coalesce(contador, 0) = :_contador and validade = :_vista";
        watch.seen.erase(keyText);
        if (Execute(connection, takeOverStatement, key, values) != 1) return TClaimOutcome::HeldByOther;
        if (!ownEarlier) watch.notices.push_back({TClaimNotice::TKind::TakenOver, keyText, row.holder});
        return TClaimOutcome::Claimed;
    }
}

bool ClaimHeldBy(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                 const std::string& installation) {
    std::string holder;
    std::int64_t validity = 0;
    return ReadHolder(connection, space, key, holder, validity) && holder == installation;
}

void ReleaseClaim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                  const std::string& installation) {
    Execute(connection, std::string("delete from ") + space.table + Where(space) + " and instalacao = :_instalacao",
            key, TClaimValues{.installation = installation});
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

std::set<std::string> ClaimedDeliveries(TSQLConnection& connection, const TClaimSpace& space,
                                        const TClaimKey& key) {
    TSQLQuery query(connection);
    query.SetSQL(std::string("select entregues from ") + space.table + Where(space));
    Bind(query, key, {});
    query.Open();
    std::set<std::string> addresses;
    if (query.Eof()) return addresses;
    const std::string text = query.FieldByName("entregues").AsString();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(kAddressSeparator, start);
        if (end == std::string::npos) end = text.size();
        const std::string address = Trim(text.substr(start, end - start));
        if (!address.empty()) addresses.insert(address);
        start = end + 1;
    }
    return addresses;
}

bool RecordClaimedDeliveries(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                             const std::string& installation, const std::set<std::string>& addresses,
                             std::int64_t now, std::int64_t validitySeconds) {
    TClaimValues values{.installation = installation, .validUntil = now + validitySeconds, .now = now};
    for (const std::string& address : addresses) {
        if (address.find(kAddressSeparator) != std::string::npos) continue;  // not an address a message goes to
        if (!values.delivered.empty()) values.delivered += kAddressSeparator;
        values.delivered += address;
    }
    return Execute(connection,
                   std::string("update ") + space.table +
                       " set entregues = :_entregues, contador = coalesce(contador, 0) + 1, validade = :_validade" +
                       Where(space) + " and instalacao = :_instalacao",
                   key, values) == 1;
}

TSendClaim ClaimToSend(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                       const std::string& installation, TClaimTableWatch& watch,
                       const std::function<bool()>& stillPending) {
    if (Claim(connection, space, key, installation, watch, ClaimClockNow(), kClaimTimeoutSeconds) !=
        TClaimOutcome::Claimed)
        return TSendClaim::HeldByOther;
    if (stillPending()) return TSendClaim::Send;
    ReleaseClaim(connection, space, key, installation);
    return TSendClaim::NoLongerPending;
}

TClaimOutcome ClaimInvoice(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                           TClaimTableWatch& watch, std::int64_t now, std::int64_t validitySeconds) {
    return Claim(connection, kInvoiceClaims, numord, installation, watch, now, validitySeconds);
}

void ReleaseInvoiceClaim(TSQLConnection& connection, std::int64_t numord, const std::string& installation) {
    ReleaseClaim(connection, kInvoiceClaims, numord, installation);
}

}  // namespace vrel
