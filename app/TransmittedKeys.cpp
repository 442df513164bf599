/*
 * Keeps a database row per transmitted access key and moves its state letter as events about the
 * key arrive. The event methods first go through Ensure, which checks the table with InUse and
 * adds a missing row, and then send one update through Execute. The where clauses decide whether
 * an event may still change a settled key, so a late or repeated answer can match no row and leave
 * the record alone. Reading goes the other way: List turns rows into records with RowOf, Find
 * picks one of them, and StateAsBooked judges whether its state has the evidence it needs.
 */
#include "app/TransmittedKeys.h"

#include "app/DatabaseBooking.h"
#include "app/DatabaseConnection.h"
#include "app/LogFiles.h"
#include "foundation/FiscalCodes.h"
#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// A std::string, so that the statements below can be joined to literals with +.
const std::string kTable = kTransmittedKeysTable;

// RowOf reads these columns by name: a column added there must be added here too.
std::string Columns() {
    return "chave, autorizadora, tpemis, lote, recibo, situacao, cstat, motivo, protocolo, dhprotocolo, "
           "protocolocancelamento, dhcancelamento";
}

// Codes and protocols are trimmed so that a padded column still compares equal, as Find needs. The
// reason is kept as stored, which is why StateAsBooked trims it before testing for blank.
TTransmittedKey RowOf(TSQLQuery& query) {
    TTransmittedKey k;
    k.key = Trim(query.FieldByName("chave").AsString());
    k.authority = Trim(query.FieldByName("autorizadora").AsString());
    k.form = static_cast<int>(query.FieldByName("tpemis").AsInteger());
    k.batch = Trim(query.FieldByName("lote").AsString());
    k.receipt = Trim(query.FieldByName("recibo").AsString());
    const std::string state = Trim(query.FieldByName("situacao").AsString());
    // An empty state reads as 'E', outcome unknown. A letter outside the enum is kept as it is and
    // ends in the default case of StateAsBooked.
    k.state = static_cast<TKeyState>(state.empty() ? 'E' : state[0]);
    k.status = static_cast<int>(query.FieldByName("cstat").AsInteger());
    k.reason = query.FieldByName("motivo").AsString();
    k.protocol = Trim(query.FieldByName("protocolo").AsString());
    k.protocolTime = query.FieldByName("dhprotocolo").AsDateTime();
    k.cancellationProtocol = Trim(query.FieldByName("protocolocancelamento").AsString());
    k.cancellationTime = query.FieldByName("dhcancelamento").AsDateTime();
    return k;
}

std::string StateText(TKeyState state) { return std::string(1, static_cast<char>(state)); }

// A reason as the column holds it (255 characters).
std::string ReasonText(const std::string& reason) {
    const std::string line = SingleLine(reason);
    return Length(line) <= 255 ? line : LeftStr(line, 255);
}

}  // namespace

bool StateAsBooked(const TTransmittedKey& k) {
    // 205: a re-send refused because the authority holds the key denied.
    const auto denial = [](int status) {
        // Used both ways: a denied key needs one of these statuses, and a refused key must have
        // none of them.
        return status == 110 || status == 301 || status == 302 || status == 303 || status == 205;
    };
    switch (k.state) {
        case TKeyState::Authorised: return IsLayoutProtocol(k.protocol);
        case TKeyState::Denied: return denial(k.status);
        case TKeyState::Cancelled: return IsLayoutProtocol(k.cancellationProtocol);
        // Example: status 0 with the reason "sem conexão" and no protocols gives true; status 0
        // with a blank reason gives false, and so does status 301 with any reason.
        case TKeyState::Refused:
            // A refusal is written with its status (0 before transmission)
            // and reason, never over a protocol or an answer that the
            // authority holds or does not hold the key.
            return k.protocol.empty() && k.cancellationProtocol.empty() &&
                   (k.status != 0 || !Trim(k.reason).empty()) && k.status != 100 && k.status != 150 &&
                   k.status != 217 && !denial(k.status);
        default: return false;
    }
}

std::string AuthorityOfKey(const std::string& key) {
    // The form is looked at before the state digits, because a contingency key also begins with
    // its state's code.
    switch (FormOfKey(key)) {
        case 6: return "SVC-AN";
        case 7: return "SVC-RS";
        default: break;
    }
    // A key starting with "35" looks up code 35; two characters that are no number look up code 0,
    // and a shorter key gives an empty text.
    return key.size() >= 2 ? UfAbbrevByCode(StrToIntDef(key.substr(0, 2), 0)) : std::string();
}

int FormOfKey(const std::string& key) {
    // Index 34 is the 35th character, so the length is tested first. '6' - '0' gives 6; a
    // character that is no digit gives 0.
    return key.size() >= 35 && key[34] >= '0' && key[34] <= '9' ? key[34] - '0' : 0;
}

TTransmittedKeys::TTransmittedKeys(TSQLConnection& connection, int databaseType, std::string logFile,
                                   std::string numord, std::string direction, std::string user, TKeyTableWatch& watch)
    : connection_(connection), databaseType_(databaseType), logFile_(std::move(logFile)),
      numord_(std::move(numord)), direction_(std::move(direction)), user_(std::move(user)), watch_(watch) {}

bool TTransmittedKeys::InUse() {
    // A hit is remembered in the caller's watch and ends the looking; a miss is looked up again at
    // the next call.
    if (watch_.found) return true;
    // List and Ensure put numord_ into their SQL as a bare number, so an order that is not one
    // stops here, before the table is looked for and without the log line.
    if (!IsSpliceableNumber(numord_)) return false;
    try {
        TSQLQuery query(connection_);
        query.SetSQL(TableColumnQuery(databaseType_, "CHAVE", kTable));
        query.Open();
        watch_.found = !query.Eof();
    } catch (const Exception&) {
        // A failed look counts as a miss, so the next call tries again.
        watch_.found = false;
    }
    if (!watch_.found && !watch_.absenceTold) {
        watch_.absenceTold = true;
        AppendLogText(logFile_, "A tabela " + kTable +
                                    " não existe no banco de dados: as chaves transmitidas de cada nota não são "
                                    "registradas, e uma chave sem protocolo é consultada na SEFAZ antes de ser "
                                    "substituída, até que ela seja criada.");
    }
    return watch_.found;
}

// An SQL expression to be joined into a statement, not a value to bind: the time stamps come from
// the database server's clock. Type 1 is Oracle.
std::string TTransmittedKeys::Now() const { return databaseType_ == 1 ? "sysdate" : "getdate()"; }

// Runs one write with its values bound by name. An exception is booked and goes no further, so
// callers do not learn that the write failed.
void TTransmittedKeys::Execute(const std::string& statement,
                               const std::vector<std::pair<std::string, std::string>>& texts,
                               const std::vector<std::pair<std::string, TDateTime>>& times) {
    try {
        TSQLQuery query(connection_);
        query.SetSQL(statement);
        for (const auto& [name, value] : texts) query.ParamByName(name).SetAsString(value);
        for (const auto& [name, value] : times) {
            // Oracle gets the time as text, and this pattern must match the to_date mask in Settle
            // and Cancelled: minutes are nn here and mi there.
            if (databaseType_ == 1)
                query.ParamByName(name).SetAsString(FormatDateTime("dd/mm/yyyy hh:nn:ss", value));
            else
                query.ParamByName(name).SetAsDateTime(value);
        }
        query.ExecSQL();
    } catch (const Exception& e) {
        BookDatabaseError(connection_, databaseType_, logFile_, "", numord_, user_,
                          "Erro ao tentar gravar registro na tabela [" + kTable + "]. Script:", statement, e.what(),
                          false);
    }
}

std::vector<TTransmittedKey> TTransmittedKeys::List() {
    std::vector<TTransmittedKey> keys;
    if (!InUse()) return keys;
    // Departing renews dataenvio, so the order is that of the last departure: a key sent again
    // moves behind the others.
    const std::string statement = "select " + Columns() + " from " + kTable + " where numord = " + numord_ +
                                  " and tipoes = :_tipoes order by dataenvio, chave";
    try {
        TSQLQuery query(connection_);
        query.SetSQL(statement);
        query.ParamByName("_tipoes").SetAsString(direction_);
        query.Open();
        // Reading stops after 100 rows.
        for (int rows = 0; !query.Eof() && rows < 100; ++rows, query.Next()) keys.push_back(RowOf(query));
    } catch (const Exception& e) {
        BookDatabaseError(connection_, databaseType_, logFile_, "", numord_, user_,
                          "Erro ao tentar ler registro na tabela [" + kTable + "]. Script:", statement, e.what(),
                          false);
    }
    return keys;
}

// Reads the order's list anew at each call, so it sees what was just written, but no key recorded
// under another order or direction.
std::optional<TTransmittedKey> TTransmittedKeys::Find(const std::string& key) {
    for (TTransmittedKey& k : List())
        if (k.key == key) return std::move(k);
    return std::nullopt;
}

bool TTransmittedKeys::Ensure(const std::string& key, TKeyState state) {
    // Only a key of exactly 44 characters that passes as a number is recorded; anything else makes
    // the calling method do nothing.
    if (!InUse() || key.size() != 44 || !IsSpliceableNumber(key)) return false;
    bool exists = false;
    try {
        std::string found;
        // The search is by key alone, like the updates that follow it: a row already recorded
        // under another order counts as existing.
        exists = FirstRowText(connection_, "select chave from " + kTable + " where chave = " + QuotedStr(key), "chave",
                              found);
    } catch (const Exception&) {
        // Whether the row exists is unknown here, so the caller skips its update rather than risk
        // a second insert.
        return false;
    }
    if (exists) return true;
    // Only what the key itself tells is filled in; batch, receipt, status and protocols are left
    // to the later updates.
    Execute("insert into " + kTable +
                " (chave, numord, tipoes, autorizadora, tpemis, situacao, dataenvio, dataatualizacao) values "
                "(:_chave, " + numord_ + ", :_tipoes, :_autorizadora, " + std::to_string(FormOfKey(key)) +
                ", :_situacao, " + Now() + ", " + Now() + ")",
            {{"_chave", key}, {"_tipoes", direction_}, {"_autorizadora", AuthorityOfKey(key)},
             {"_situacao", StateText(state)}});
    return true;
}

bool TTransmittedKeys::Departing(const std::string& key, const std::string& batch) {
    // Must be read before Ensure, which would add the row as sent and make a first departure look
    // like an earlier unanswered attempt.
    const std::optional<TTransmittedKey> before = Find(key);
    if (!Ensure(key, TKeyState::Sent)) return false;
    // A key settled as authorised, denied or cancelled keeps what is known
    // of it (a re-send is answered as a duplicate); one refused or not held
    // goes out again with its outcome unknown.
    const bool reopen = before && (before->state == TKeyState::Refused || before->state == TKeyState::NotHeld);
    // Batch and departure time change for a settled key too, its state does not. A refused key
    // goes back to 'E' and the method returns false; a key not held also goes back to 'E', but the
    // method returns true.
    Execute("update " + kTable + " set lote = :_lote, dataenvio = " + Now() + ", dataatualizacao = " + Now() +
                (reopen ? ", situacao = 'E'" : "") + " where chave = :_chave",
            {{"_lote", batch}, {"_chave", key}});
    // A key not held when it was asked may still have been in process then:
    // an earlier attempt of it may be authorised as much as one never answered.
    return before && (before->state == TKeyState::Sent || before->state == TKeyState::NotHeld);
}

void TTransmittedKeys::Refused(const std::string& key, int status, const std::string& reason, bool earlierPending) {
    if (!Ensure(key, TKeyState::Refused)) return;
    // With an earlier attempt pending, status and reason are still written but the state stays.
    // Authorised, denied and cancelled rows match no letter of the filter and keep everything.
    Execute("update " + kTable + " set cstat = " + std::to_string(status) + ", motivo = :_motivo, dataatualizacao = " +
                Now() + (earlierPending ? "" : ", situacao = 'R'") + " where chave = :_chave and situacao in ('E', " +
                "'R', 'N')",
            {{"_motivo", ReasonText(reason)}, {"_chave", key}});
}

void TTransmittedKeys::Receipt(const std::string& key, const std::string& receipt) {
    // A blank or one-character receipt is dropped before the table is touched. A stored one
    // matters later: it makes Settle keep the key as sent when the answer is "not held".
    if (Trim(receipt).size() < 2 || !Ensure(key, TKeyState::Sent)) return;
    // The receipt of the batch that settled a key stays: a re-send answered
    // as a duplicate gets a receipt of its own.
    Execute("update " + kTable + " set recibo = :_recibo, dataatualizacao = " + Now() +
                " where chave = :_chave and situacao = 'E'",
            {{"_recibo", Trim(receipt)}, {"_chave", key}});
}

void TTransmittedKeys::Settle(const std::string& key, TKeyState state, int status, const std::string& reason,
                              const std::string& protocol, TDateTime protocolTime) {
    if (!Ensure(key, state)) return;
    // A batch the authority received (its receipt) and never answered may
    // still be in process: "not held" then tells nothing of its key.
    if (state == TKeyState::NotHeld) {
        // Read after Ensure: a row just added already has state 'N' and no receipt, so it passes
        // through unchanged. For a row still sent with a receipt only the state is held back; the
        // status and reason of this answer are written all the same.
        const std::optional<TTransmittedKey> known = Find(key);
        if (known && known->state == TKeyState::Sent && !known->receipt.empty()) state = TKeyState::Sent;
    }
    // A cancelled key stays cancelled: an answer about its authorisation
    // (the query lists both) does not bring it back. A "cancelled" state
    // without the cancellation's protocol was not booked from an answer
    // (edited by hand): the authority's answer replaces it.
    std::string statement = "update " + kTable + " set situacao = :_situacao, cstat = " + std::to_string(status) +
                            ", motivo = :_motivo, dataatualizacao = " + Now();
    std::vector<std::pair<std::string, std::string>> texts{{"_situacao", StateText(state)},
                                                           {"_motivo", ReasonText(reason)}};
    std::vector<std::pair<std::string, TDateTime>> times;
    // An answer without a protocol leaves the column out of the update, so a protocol stored
    // earlier is not wiped. The time below follows the same rule, with 0 meaning none.
    if (!Trim(protocol).empty()) {
        statement += ", protocolo = :_protocolo";
        texts.emplace_back("_protocolo", Trim(protocol));
    }
    if (protocolTime != 0) {
        statement += databaseType_ == 1 ? ", dhprotocolo = to_date(:_dhprotocolo,'dd/mm/yyyy hh24:mi:ss')"
                                        : ", dhprotocolo = :_dhprotocolo";
        times.emplace_back("_dhprotocolo", protocolTime);
    }
    // Both tests for a missing protocol are needed: Oracle stores an empty text as NULL, while SQL
    // Server tells the two apart.
    statement += " where chave = :_chave and (situacao <> 'C' or protocolocancelamento is null or "
                 "protocolocancelamento = '')";
    texts.emplace_back("_chave", key);
    Execute(statement, texts, times);
}

// Unlike Settle and Refused, the update has no condition on the present state: a cancellation
// replaces whatever was booked. The authorisation's protocol, status and reason stay in their
// columns.
void TTransmittedKeys::Cancelled(const std::string& key, const std::string& protocol, TDateTime when) {
    if (!Ensure(key, TKeyState::Cancelled)) return;
    std::string statement = "update " + kTable + " set situacao = 'C', protocolocancelamento = :_protocolo, "
                                                 "dataatualizacao = " + Now();
    std::vector<std::pair<std::string, TDateTime>> times;
    // Without a time the stored dhcancelamento is left as it is.
    if (when != 0) {
        statement += databaseType_ == 1 ? ", dhcancelamento = to_date(:_dhcancelamento,'dd/mm/yyyy hh24:mi:ss')"
                                        : ", dhcancelamento = :_dhcancelamento";
        times.emplace_back("_dhcancelamento", when);
    }
    Execute(statement + " where chave = :_chave", {{"_protocolo", Trim(protocol)}, {"_chave", key}}, times);
}

}  // namespace vrel
