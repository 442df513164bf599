#include "app/FailureBooking.h"

#include "app/DatabaseBooking.h"
#include "app/EmailQueueQueries.h"
#include "app/HistoryRows.h"
#include "app/TransmissionBookkeeping.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

constexpr const char* kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";

bool LongerThanOne(const std::string& s) { return Length(s) >= 2; }

// Two access keys of the same invoice: issuer, model, series and number
// agree (the emission form, numeric code and check digit may differ).
bool SameInvoiceNumber(const std::string& a, const std::string& b) {
    return a.size() == 44 && b.size() == 44 && a.compare(6, 28, b, 6, 28) == 0;
}

// The protocol number already stored for the invoice ("" when none or unreadable).
std::string StoredProtocol(TSQLConnection& connection, const std::string& numord, const std::string& direction) {
    if (!IsSpliceableNumber(numord)) return {};
    std::string protocol;
    try {
        FirstRowText(connection, "select numeroprotocolo from " + ComplementTable(direction) + " where numord = " + numord,
                     "numeroprotocolo", protocol);
    } catch (const Exception&) {
        protocol.clear();
    }
    return Trim(protocol);
}

// The history row that books a key as refused begins with this text
// (ASCII, so that it is found the same way on every database).
std::string RefusedHead(const std::string& key) { return "Chave " + key + " recusada"; }

// True when the stored key was booked as refused and nothing booked since
// says otherwise: the row still has the letter of that refusal (B, G) and
// no receipt.
bool BookedAsRefused(TSQLConnection& connection, const std::string& numord, const std::string& direction,
                     const std::string& key) {
    if (!IsSpliceableNumber(numord) || !IsSpliceableNumber(key)) return false;
    try {
        std::string letter, receipt;
        {
            // Read and closed before the next statement: a connection may run one at a time.
            TSQLQuery query(connection);
            query.SetSQL("select situacaonfe, recibonfe from " + ComplementTable(direction) +
                         " where numord = " + numord);
            query.Open();
            if (query.Eof()) return false;
            letter = Trim(query.FieldByName("situacaonfe").AsString());
            receipt = Trim(query.FieldByName("recibonfe").AsString());
        }
        if ((letter != "B" && letter != "G") || LongerThanOne(receipt)) return false;
        std::string found;
        return FirstRowText(connection,
                            "select historico from historiconfe where numord = " + QuotedStr(numord) +
                                " and historico like " + QuotedStr(RefusedHead(key) + " %"),
                            "historico", found);
    } catch (const Exception&) {
        return false;
    }
}

// What the authority holds of a stored key about to be replaced: a key
// booked as refused is not asked about; otherwise the authority is asked once
// (no way to ask counts as no answer).
TKeyAtAuthority StoredKeyAtAuthority(TSQLConnection& connection, const std::string& numord,
                                     const std::string& direction, const std::string& stored,
                                     const TAskAuthority& ask) {
    if (BookedAsRefused(connection, numord, direction, stored)) return {TKeyAtAuthority::NotAuthorised, "", ""};
    if (!ask) return {TKeyAtAuthority::Unanswered, "", "consulta não disponível"};
    return ask(stored);
}

}  // namespace

void RecordKeyRefused(TSQLConnection& connection, int databaseType, const std::string& logFile,
                      const std::string& numord, const std::string& user, const std::string& key,
                      const std::string& why) {
    if (Trim(key).empty()) return;
    InsertHistory(connection, databaseType, logFile, RefusedHead(Trim(key)) + " " + why, numord, user);
}

std::string TranslateSchemaText(const std::string& text, bool forLogLine) {
    const std::string ns = kNFeNamespace;
    const std::pair<std::string, std::string> table[] = {
        {"Element '{" + ns + "}", "Elemento '"},
        {"The element '{" + ns + "}", "O elemento '"},
        {"is not a valid value of the local atomic type.",
         forLogLine ? "é inválido de acordo com seu tipo de dados" : "é inválido de acordo com seu tipo de dados."},
        {"violates pattern constraint of", "viola a restrição de padrão de"},
        {"with value", "com valor"},
        {"failed to parse", "Falha ao analisar"},
    };
    std::string out = text;
    for (const auto& [from, to] : table) out = ReplaceAll(out, from, to);
    return out;
}

void TranslateSchemaMessage(TSQLConnection& connection, int databaseType, const std::string& numord,
                            const std::string& direction, const std::string& branchSetting, const std::string& user,
                            const std::string& logFile, const std::string& situation, const std::string& code,
                            const std::string& logLine, const std::string& message, const std::string& historyText,
                            TMemo& memo) {
    InsertHistory(connection, databaseType, logFile, historyText, numord, user);
    const std::string translatedMessage = TranslateSchemaText(message, false);
    const std::string translatedLine = TranslateSchemaText(logLine, true);
    InsertInconsistency(connection, databaseType, logFile, code, translatedMessage, numord, user);
    DeleteFromQueue(connection, databaseType, logFile, numord, branchSetting, direction, user);
    UpsertReturnQueue(connection, databaseType, logFile, situation, numord, direction, user);
    UpdateInvoiceSituation(connection, databaseType, logFile, situation, numord, direction, user);
    AppendLogText(logFile, translatedLine);
    memo.Add(translatedLine);
}

bool WriteAuthorizationData(TSQLConnection& connection, int databaseType, const std::string& numord,
                            const std::string& direction, const std::string& protocol, const std::string& receipt,
                            const std::string& batch, const std::string& accessKey, const std::string& logFile,
                            const std::string& user, TDateTime protocolDateTime, bool authorisation,
                            const TAskAuthority& ask) {
    std::string key = accessKey;
    std::string guard;  // the guard that forgot the key
    std::string replaced;  // the stored key this authorisation replaces
    TKeyAtAuthority replacedAtAuthority;
    if (LongerThanOne(key) && LongerThanOne(numord)) {
        const std::string number = SelectInvoiceNumber(connection, databaseType, logFile, numord, user);
        if (number.empty() || key.find(number) == std::string::npos) {
            key.clear();
            guard = "numero da nota " + number + " ausente na chave";
        }
    }
    if (!key.empty() && protocol.empty()) {
        std::string dpec;
        SelectDpecReceipt(connection, databaseType, numord, direction, logFile, user, dpec);
        if (Length(Trim(dpec)) >= 2 && key.size() >= 35 && key[34] == '1') {
            key.clear();
            guard = "recibo DPEC " + Trim(dpec) + " registrado";
        }
    }
    if (!Trim(key).empty()) {
        std::string stored;
        SelectAccessKey(connection, databaseType, logFile, numord, direction, user, stored);
        if (LongerThanOne(Trim(stored)) && Trim(stored) != Trim(key)) {
            // The authorisation of another key of the same invoice (issued
            // again in contingency after a failed attempt) takes the place of
            // a key the authority never authorised.
            const std::string storedProtocol =
                authorisation ? StoredProtocol(connection, numord, direction) : std::string("-");
            if (authorisation && !LongerThanOne(storedProtocol) && SameInvoiceNumber(Trim(stored), Trim(key))) {
                // The stored key may have reached the authority before its
                // answer was lost: asked about once before it is replaced.
                replacedAtAuthority = StoredKeyAtAuthority(connection, numord, direction, Trim(stored), ask);
                if (replacedAtAuthority.answer == TKeyAtAuthority::Authorised) {
                    key.clear();
                    guard = "chave " + Trim(stored) + " também autorizada na SEFAZ com protocolo " +
                            replacedAtAuthority.protocol + "; uma das duas deve ser cancelada";
                } else {
                    replaced = Trim(stored);
                }
            } else {
                key.clear();
                guard = "chave " + Trim(stored) + " já gravada";
                if (authorisation && LongerThanOne(storedProtocol)) guard += " com protocolo " + storedProtocol;
            }
        }
    }
    if (!guard.empty()) {
        // Nothing is written, but the protocol, receipt and batch are not lost silently.
        const std::string text = "Dados de autorização não gravados (" + guard + "): chave " + accessKey +
                                 ", protocolo " + protocol + ", recibo " + receipt + ", lote " + batch + ".";
        InsertHistory(connection, databaseType, logFile, text, numord, user);
        // An authorisation that cannot be booked is an inconsistency the
        // operator must settle: the authority holds an authorised invoice.
        if (authorisation) InsertInconsistency(connection, databaseType, logFile, "G07", text, numord, user);
        AppendLogText(logFile, text);
        return false;
    }
    if (numord.empty() || direction.empty() || Trim(key).empty()) return false;
    const std::string table = ComplementTable(direction);
    // The authority's numbers reach the statement only as bound parameters,
    // and only in the forms the layout gives them; one refused value writes nothing.
    const bool withProtocol = LongerThanOne(protocol), withReceipt = LongerThanOne(receipt),
               withBatch = LongerThanOne(batch);
    const std::pair<bool, const std::string*> refused[] = {
        {!IsSpliceableNumber(numord), &numord},
        {withProtocol && !IsLayoutProtocol(protocol), &protocol},
        {withReceipt && !IsLayoutReceipt(receipt), &receipt},
        {withBatch && !IsLayoutBatch(batch), &batch},
    };
    for (const auto& [bad, value] : refused) {
        if (!bad) continue;
        BookInvalidValue(connection, databaseType, logFile, "G07", *value, numord, user);
        return false;
    }
    std::string statement = "update " + table + " set chavedeacessonfe = :_chave";
    if (withProtocol) statement += " ,numeroprotocolo = :_protocolo";
    if (withReceipt) statement += " ,recibonfe = :_recibo";
    if (withBatch) statement += " ,lotenfe = :_lote";
    if (protocolDateTime != 0)
        statement += databaseType == 1 ? " ,dhprotocolo = to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss')"
                                       : " ,dhprotocolo = :_dataOcorrencia";
    statement += " where numord = " + numord;
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        query.ParamByName("_chave").SetAsString(key);
        if (withProtocol) query.ParamByName("_protocolo").SetAsInteger(std::stoll(protocol));
        if (withReceipt) query.ParamByName("_recibo").SetAsInteger(std::stoll(receipt));
        if (withBatch) query.ParamByName("_lote").SetAsString(batch);
        if (protocolDateTime != 0) {
            if (databaseType == 1)
                query.ParamByName("_dataOcorrencia")
                    .SetAsString(FormatDateTime("dd/mm/yyyy hh:nn:ss", protocolDateTime));
            else
                query.ParamByName("_dataOcorrencia").SetAsDateTime(protocolDateTime);
        }
        query.ExecSQL();
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "G07", numord, user,
                          "Erro ao tentar atualizar registro de protocolo, recibo e lote na tabela [" + table +
                              "]. Script:",
                          statement, e.what());
        return false;
    }
    if (!replaced.empty()) {
        const std::string answer =
            replacedAtAuthority.text.empty() ? std::string() : " Consulta da chave " + replaced + ": " +
                                                                   replacedAtAuthority.text + ".";
        InsertHistory(connection, databaseType, logFile,
                      "Chave " + replaced + " sem protocolo substituída pela chave autorizada " + Trim(key) + "." +
                          answer,
                      numord, user);
        // Nothing tells whether the authority holds the replaced key too:
        // the operator is told to ask, so that it is never forgotten.
        if (replacedAtAuthority.answer == TKeyAtAuthority::Unanswered)
            InsertInconsistency(connection, databaseType, logFile, "G07",
                                "Chave " + replaced + " transmitida com resultado desconhecido: consultar a chave " +
                                    replaced + " quando a SEFAZ voltar a responder (se autorizada, uma das duas "
                                    "deve ser cancelada). Substituída pela chave autorizada " + Trim(key) +
                                    ", protocolo " + protocol + "." + answer,
                                numord, user);
    }
    return true;
}

void UpdateEstimatedTime(TSQLConnection& connection, int databaseType, const std::string& numord,
                         const std::string& timeText, const std::string& logFile, const std::string& user) {
    if (numord.empty())
        return BookText(connection, databaseType, logFile, "G10",
                        "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Erro: campo numOrd vazio.",
                        numord, user);
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "G09", numord, numord, user);
    if (!IsSpliceableNumber(timeText, true))
        return BookInvalidValue(connection, databaseType, logFile, "G09", timeText, numord, user);
    const std::string statement = "update filanfe set tempomedioestimado = " + timeText + " where numord = " + numord;
    try {
        ExecuteStatement(connection, statement);
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "G09", numord, user,
                          "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Script:", statement,
                          e.what());
    }
}

}  // namespace vrel
