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
// Between an entry's request and its address ("<request> <address>"): no
// usable address holds it either. The earlier version, which wrote the
// address alone, reads such an entry as no address it sends to.
constexpr char kRequestSeparator = ' ';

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
// this installation's name (another start's value, or this very one: a
// running copy cloned with its memory).
void NoteHolder(TClaimTableWatch& watch, const std::string& key, const std::string& holder,
                const std::string& installation) {
    if ((holder != installation && !SameNameOtherStart(holder, installation)) ||
        !watch.sameNameHoldersNoted.insert(holder).second)
        return;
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
    std::int64_t nextCounter = 0;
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
    if (TParam* p = query.FindParam("_novo")) p->SetAsInteger(v.nextCounter);
}

std::int64_t Execute(TSQLConnection& connection, const std::string& statement, const TClaimKey& key,
                     const TClaimValues& values) {
    // A claim books nothing: a database that takes claims and refuses every
    // booking still ends the program (the refused-writes rule).
    const TSQLWritesBookNothing bookkeeping(connection);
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

// Whether the holder is one of this installation's earlier starts, proven ended.
bool OwnEarlier(const TClaimTableWatch& watch, const std::string& holder) {
    return watch.ownEarlier.count(holder) != 0;
}

// Renews a claim this start holds by one statement that also proves it:
// the row names this start and, with the shared columns, still carries the
// counter this start last wrote (which moves on by one). Lost, noticed,
// when it does not: the claim is this start's no more.
TClaimOutcome RenewHeld(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                        TClaimValues values, TClaimTableWatch& watch) {
    const std::string keyText = KeyText(key);
    const auto held = watch.held.find(keyText);
    std::string statement = std::string("update ") + space.table + " set validade = :_validade";
    if (watch.shared) {
        values.seenCounter = held->second;
        values.nextCounter = held->second + 1;
        statement += ", contador = :_novo";
    }
    statement += Where(space) + " and instalacao = :_instalacao";
    if (watch.shared) statement += " and coalesce(contador, 0) = :_contador";
    if (Execute(connection, statement, key, values) == 1) {
        held->second = values.nextCounter;
        return TClaimOutcome::Claimed;
    }
    watch.held.erase(held);
    watch.notices.push_back({TClaimNotice::TKind::Lost, keyText, {}});
    return TClaimOutcome::Lost;
}

// Now this start's, with the counter it wrote: told apart from a claim
// another copy under this identity holds, and proven by it from now on.
TClaimOutcome Held(TClaimTableWatch& watch, const std::string& keyText, std::int64_t counter) {
    watch.held[keyText] = counter;
    watch.seen.erase(keyText);
    return TClaimOutcome::Claimed;
}

// Whether the key refused a claim's insert: another installation's claim
// came first. When that claim is gone by the time it is read, its holder
// removed it in between (it booked or let go the item), and the item is
// left to the next pass, which reads it again; any other failure with no
// claim to read is the database's and is raised.
bool RefusedByKey(const std::exception& failure) {
    return dynamic_cast<const EDatabaseRowRefused*>(&failure) != nullptr;
}

// The claim of a table made for the program's earlier version (a claim
// this start holds is renewed before): run out by the clock, or left by an
// earlier start of this installation proven ended, it is taken over from
// the holder read, only if it is still as read; no claim, it is inserted.
TClaimOutcome ClaimByClock(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                           TClaimValues values, TClaimTableWatch& watch) {
    const std::string table = space.table;
    const std::string keyText = KeyText(key);
    std::string holder;
    std::int64_t validity = 0;
    if (ReadHolder(connection, space, key, holder, validity)) {
        const bool ownEarlier = OwnEarlier(watch, holder);
        if (validity >= values.now && !ownEarlier) {
            NoteHolder(watch, keyText, holder, values.installation);
            return TClaimOutcome::HeldByOther;
        }
        values.seenHolder = holder;
        values.seenValidity = validity;
        const std::string takeOver = "update " + table + " set instalacao = :_instalacao, validade = :_validade" +
                                     Where(space) + " and instalacao = :_antigo and validade = :_vista";
        if (Execute(connection, takeOver, key, values) != 1) return TClaimOutcome::HeldByOther;
        if (!ownEarlier) watch.notices.push_back({TClaimNotice::TKind::TakenOver, keyText, holder});
        return Held(watch, keyText, 0);
    }
    const std::string insert = "insert into " + table + " (" + space.keyColumn +
                               ", instalacao, validade) values (:_chave, :_instalacao, :_validade)";
    try {
        Execute(connection, insert, key, values);
        return Held(watch, keyText, 0);
    } catch (const std::exception& e) {
        // Refused: another claim came first, unless there is no claim at
        // all (then the database refused for another reason).
        if (!ReadHolder(connection, space, key, holder, validity)) {
            if (RefusedByKey(e)) return TClaimOutcome::HeldByOther;
            throw;
        }
        NoteHolder(watch, keyText, holder, values.installation);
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
    const std::string keyText = KeyText(key);
    // This start's already: renewed by its counter, never made again.
    if (watch.held.count(keyText) != 0) return RenewHeld(connection, space, key, values, watch);
    if (!watch.shared) return ClaimByClock(connection, space, key, values, watch);
    const std::string table = space.table;
    // No claim yet: the primary key lets one installation insert it.
    const std::string insert = "insert into " + table + " (" + space.keyColumn +
                               ", instalacao, validade, contador) values (:_chave, :_instalacao, :_validade, 0)";
    try {
        Execute(connection, insert, key, values);
        return Held(watch, keyText, 0);
    } catch (const std::exception& e) {
        TSQLQuery query(connection);
        query.SetSQL("select instalacao, coalesce(contador, 0) as contador, validade from " + table + Where(space));
        Bind(query, key, values);
        query.Open();
        if (query.Eof()) {
            if (RefusedByKey(e)) return TClaimOutcome::HeldByOther;
            throw;  // no claim at all: the database refused for another reason
        }
        TSeenClaim row{.holder = query.FieldByName("instalacao").AsString(),
                       .counter = query.FieldByName("contador").AsInteger(),
                       .validity = query.FieldByName("validade").AsInteger()};
        query.Close();
        // Left by an earlier start of this installation, proven ended, or
        // handed back by its holder as it ended: taken at once (a day's
        // alert stays the day's mark).
        const bool ownEarlier = OwnEarlier(watch, row.holder);
        const bool handedBack = row.validity == kHandedBackValidity;
        if (!ownEarlier && !handedBack) NoteHolder(watch, keyText, row.holder, installation);
        if (takeOver == TTakeOver::Never) return TClaimOutcome::HeldByOther;
        if (!ownEarlier && !handedBack) {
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
        // Its holder left it alone for the whole interval (or has ended):
        // taken over, unless it moved since it was read.
        values.seenHolder = row.holder;
        values.seenCounter = row.counter;
        values.seenValidity = row.validity;
        values.nextCounter = row.counter + 1;
        const std::string takeOverStatement =
            "update " + table + " set instalacao = :_instalacao, contador = :_novo, validade = :_validade" +
            Where(space) + " and instalacao = :_antigo and coalesce(contador, 0) = :_contador and validade = :_vista";
        watch.seen.erase(keyText);
        if (Execute(connection, takeOverStatement, key, values) != 1) return TClaimOutcome::HeldByOther;
        if (!ownEarlier && !handedBack) watch.notices.push_back({TClaimNotice::TKind::TakenOver, keyText, row.holder});
        return Held(watch, keyText, values.nextCounter);
    }
}

bool HoldsClaim(const TClaimTableWatch& watch, const TClaimKey& key) { return watch.held.count(KeyText(key)) != 0; }

bool ProveClaim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                const std::string& installation, TClaimTableWatch& watch, std::int64_t now,
                std::int64_t validitySeconds) {
    if (!HoldsClaim(watch, key)) return false;
    const TClaimValues values{.installation = installation, .validUntil = now + validitySeconds, .now = now};
    return RenewHeld(connection, space, key, values, watch) == TClaimOutcome::Claimed;
}

std::optional<TWriteCondition> ClaimWriteCondition(TSQLConnection& connection, const TClaimSpace& space,
                                                   const TClaimKey& key, const std::string& installation,
                                                   TClaimTableWatch& watch) {
    const std::string keyText = KeyText(key);
    const auto held = watch.held.find(keyText);
    if (held == watch.held.end()) return std::nullopt;
    const std::int64_t counter = held->second;
    const bool shared = watch.shared;
    std::string where = std::string(space.keyColumn) + " = :_provaChave and instalacao = :_provaInstalacao";
    if (shared) where += " and coalesce(contador, 0) = :_provaContador";
    const auto bind = [key, installation, counter](TSQLQuery& query) {
        if (TParam* p = query.FindParam("_provaChave")) {
            if (const auto* number = std::get_if<std::int64_t>(&key)) {
                p->SetAsInteger(*number);
            } else {
                p->SetAsString(std::get<std::string>(key));
            }
        }
        if (TParam* p = query.FindParam("_provaInstalacao")) p->SetAsString(installation);
        if (TParam* p = query.FindParam("_provaContador")) p->SetAsInteger(counter);
    };
    // A write that changed nothing: the claim is lost when its row is no
    // longer as this start holds it (a write may touch no row for a reason
    // of its own, such as an update of a row that is not there).
    const auto refused = [&connection, &watch, space, keyText, where, bind, counter] {
        TSQLQuery query(connection);
        query.SetSQL(std::string("select 1 as prova from ") + space.table + " where " + where);
        bind(query);
        query.Open();
        if (!query.Eof()) return;
        query.Close();
        const auto current = watch.held.find(keyText);
        if (current == watch.held.end() || current->second != counter) return;
        watch.held.erase(current);
        watch.notices.push_back({TClaimNotice::TKind::Lost, keyText, {}});
    };
    return TWriteCondition{space.table, where, bind, refused};
}

bool ClaimHeldBy(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                 const std::string& installation) {
    std::string holder;
    std::int64_t validity = 0;
    return ReadHolder(connection, space, key, holder, validity) && holder == installation;
}

void ReleaseClaim(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                  const std::string& installation, TClaimTableWatch& watch) {
    const std::string keyText = KeyText(key);
    TClaimValues values{.installation = installation};
    const auto held = watch.held.find(keyText);
    if (held == watch.held.end()) {
        // Left by an earlier start of this installation that has ended (an
        // item that left the queue meanwhile): nobody else will remove it.
        if (watch.ownEarlier.empty()) return;
        std::int64_t validity = 0;
        if (!ReadHolder(connection, space, key, values.installation, validity) ||
            !OwnEarlier(watch, values.installation))
            return;
        values.seenValidity = validity;
        Execute(connection,
                std::string("delete from ") + space.table + Where(space) +
                    " and instalacao = :_instalacao and validade = :_vista",
                key, values);
        return;
    }
    values.seenCounter = held->second;
    Execute(connection,
            std::string("delete from ") + space.table + Where(space) + " and instalacao = :_instalacao" +
                (watch.shared ? " and coalesce(contador, 0) = :_contador" : ""),
            key, values);
    watch.held.erase(keyText);
}

int HandBackClaims(TSQLConnection& connection, const TClaimSpace& space, const std::string& installation,
                   TClaimTableWatch& watch) {
    int handed = 0;
    const std::map<std::string, std::int64_t> held = watch.held;
    for (const auto& [keyText, counter] : held) {
        // The key as its column holds it: a number for invoices.
        TClaimKey key = keyText;
        if (std::string(space.keyColumn) == kInvoiceClaims.keyColumn) key = std::stoll(keyText);
        const TClaimValues values{.installation = installation,
                                  .validUntil = kHandedBackValidity,
                                  .seenCounter = counter,
                                  .nextCounter = counter + 1};
        const std::string statement =
            std::string("update ") + space.table + " set validade = :_validade" +
            (watch.shared ? ", contador = :_novo" : "") + Where(space) + " and instalacao = :_instalacao" +
            (watch.shared ? " and coalesce(contador, 0) = :_contador" : "");
        if (Execute(connection, statement, key, values) == 1) ++handed;
        // Handed back or not, the claim is this start's no more.
        watch.held.erase(keyText);
    }
    return handed;
}

void PurgeRunOutClaims(TSQLConnection& connection, const TClaimSpace& space, const std::string& prefix,
                       std::int64_t now) {
    const TSQLWritesBookNothing bookkeeping(connection);
    TSQLQuery query(connection);
    query.SetSQL(std::string("delete from ") + space.table + " where " + space.keyColumn +
                 " like :_prefixo and validade < :_agora");
    query.ParamByName("_prefixo").SetAsString(prefix + "%");
    query.ParamByName("_agora").SetAsInteger(now);
    query.ExecSQL();
}

std::set<std::string> ClaimedDeliveries(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                                        std::int64_t request) {
    TSQLQuery query(connection);
    query.SetSQL(std::string("select entregues from ") + space.table + Where(space));
    Bind(query, key, {});
    query.Open();
    std::set<std::string> addresses;
    if (query.Eof() || request < 1) return addresses;
    const std::string text = query.FieldByName("entregues").AsString();
    const std::string mark = std::to_string(request) + kRequestSeparator;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(kAddressSeparator, start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = Trim(text.substr(start, end - start));
        // Only an entry of this request counts: one of another request, or
        // without a request (the earlier version's), is no delivery of it.
        if (StartsStr(mark, entry) && entry.size() > mark.size()) addresses.insert(entry.substr(mark.size()));
        start = end + 1;
    }
    return addresses;
}

bool RecordClaimedDeliveries(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                             const std::string& installation, TClaimTableWatch& watch,
                             const std::set<std::string>& addresses, std::int64_t request, std::int64_t now,
                             std::int64_t validitySeconds) {
    const std::string keyText = KeyText(key);
    const auto held = watch.held.find(keyText);
    if (held == watch.held.end()) return false;
    TClaimValues values{.installation = installation,
                        .validUntil = now + validitySeconds,
                        .now = now,
                        .seenCounter = held->second,
                        .nextCounter = held->second + 1};
    for (const std::string& address : addresses) {
        // Not an address a message goes to.
        if (address.find(kAddressSeparator) != std::string::npos || address.find(kRequestSeparator) != std::string::npos)
            continue;
        if (!values.delivered.empty()) values.delivered += kAddressSeparator;
        values.delivered += std::to_string(request) + kRequestSeparator + address;
    }
    if (Execute(connection,
                std::string("update ") + space.table +
                    " set entregues = :_entregues, contador = :_novo, validade = :_validade" + Where(space) +
                    " and instalacao = :_instalacao and coalesce(contador, 0) = :_contador",
                key, values) == 1) {
        held->second = values.nextCounter;
        return true;
    }
    watch.held.erase(held);
    watch.notices.push_back({TClaimNotice::TKind::Lost, keyText, {}});
    return false;
}

std::set<std::string> ClaimHoldersAmong(TSQLConnection& connection, int databaseType,
                                        const std::set<std::string>& identities) {
    std::set<std::string> holders;
    for (const TClaimSpace* space : {&kInvoiceClaims, &kMailClaims}) {
        if (!ClaimTableExists(connection, databaseType, *space)) continue;
        TSQLQuery query(connection);
        query.SetSQL(std::string("select instalacao, ") + space->keyColumn + " as chave from " + space->table);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const std::string holder = query.FieldByName("instalacao").AsString();
            if (identities.count(holder) != 0 && !StartsStr(kDailyAlertClaimPrefix, query.FieldByName("chave").AsString()))
                holders.insert(holder);
        }
    }
    return holders;
}

TSendClaim ClaimToSend(TSQLConnection& connection, const TClaimSpace& space, const TClaimKey& key,
                       const std::string& installation, TClaimTableWatch& watch,
                       const std::function<bool()>& stillPending) {
    const TClaimOutcome outcome = Claim(connection, space, key, installation, watch, ClaimClockNow(),
                                        kClaimTimeoutSeconds);
    if (outcome == TClaimOutcome::Lost) return TSendClaim::Lost;
    if (outcome != TClaimOutcome::Claimed) return TSendClaim::HeldByOther;
    if (stillPending()) return TSendClaim::Send;
    ReleaseClaim(connection, space, key, installation, watch);
    return TSendClaim::NoLongerPending;
}

TClaimOutcome ClaimInvoice(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                           TClaimTableWatch& watch, std::int64_t now, std::int64_t validitySeconds) {
    return Claim(connection, kInvoiceClaims, numord, installation, watch, now, validitySeconds);
}

void ReleaseInvoiceClaim(TSQLConnection& connection, std::int64_t numord, const std::string& installation,
                         TClaimTableWatch& watch) {
    ReleaseClaim(connection, kInvoiceClaims, numord, installation, watch);
}

}  // namespace vrel
