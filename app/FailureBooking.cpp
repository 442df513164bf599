/*
 * Books what came of sending an invoice: in the database, in the log file and, for a schema
 * failure, in the memo. TranslateSchemaMessage translates the texts of one failure and hands them
 * to the booking routines in a fixed order. WriteAuthorizationData first compares the key with
 * what the database already holds, then checks the form of the numbers, and only then builds and
 * runs one update. Values joined into the SQL text must first pass IsSpliceableNumber, while the
 * key and the authority's numbers are bound. The two update routines catch a failed statement and
 * book it, so their callers see no exception from it.
 */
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

// The validator puts this URI in braces before an element's name. The table in TranslateSchemaText
// matches it literally, so a changed character would leave the prefix in the operator's text.
constexpr const char* kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";

// A value of one character counts as not given. A batch of "0", for instance, is left out of the
// update, and its column keeps what it had.
bool LongerThanOne(const std::string& s) { return Length(s) >= 2; }

}  // namespace

// Replaces fixed English phrases and leaves the rest of the text as it came, so a message with
// none of them is returned unchanged. With the namespace in the braces, "Element '{...}CEP': 'x'
// is not a valid value of the local atomic type." becomes "Elemento 'CEP': 'x' é inválido de
// acordo com seu tipo de dados.", without the last period for a log line.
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
    // Each phrase is replaced in the result of the ones before it, so a new entry must not match
    // Portuguese text that an earlier entry put in.
    for (const auto& [from, to] : table) out = ReplaceAll(out, from, to);
    return out;
}

// The history row takes historyText as given; message and logLine are translated. No result is
// checked between the steps, and an exception leaving one of them skips those after it, the log
// line and the memo being last.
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

// The first four labels are written even when their values are empty, the other key and its
// protocol only when given. With key K, protocol 135, receipt 246, batch 17 and other key J:
// "Chave K, protocolo 135, recibo 246, lote 17; chave J: dados de autorização não gravados
// (...).".
std::string AuthorisationNotWrittenText(const std::string& key, const std::string& protocol,
                                        const std::string& receipt, const std::string& batch,
                                        const std::string& otherKey, const std::string& otherProtocol,
                                        const std::string& why) {
    std::string text = "Chave " + key + ", protocolo " + protocol + ", recibo " + receipt + ", lote " + batch;
    if (!otherKey.empty()) text += "; chave " + otherKey;
    if (!otherProtocol.empty()) text += ", protocolo " + otherProtocol;
    return text + ": dados de autorização não gravados (" + why + ").";
}

// The three guards run in order and each needs a key still present, so the first to clear it gives
// the reason. False is returned for a guard, a missing value, a refused number or a database
// error.
bool WriteAuthorizationData(TSQLConnection& connection, int databaseType, const std::string& numord,
                            const std::string& direction, const std::string& protocol, const std::string& receipt,
                            const std::string& batch, const std::string& accessKey, const std::string& logFile,
                            const std::string& user, TDateTime protocolDateTime, const TAuthorisationWrite& how) {
    // A working copy: a guard clears it, while accessKey stays whole for the text that reports the
    // refusal.
    std::string key = accessKey;
    std::string guard;       // why the key was forgotten
    std::string guardKey;    // the stored key that made it so
    if (LongerThanOne(key) && LongerThanOne(numord)) {
        const std::string number = SelectInvoiceNumber(connection, databaseType, logFile, numord, user);
        // The empty number needs its own test, because find would report an empty string as
        // present at position 0 of whatever key was given.
        if (number.empty() || key.find(number) == std::string::npos) {
            key.clear();
            guard = "numero da nota " + number + " ausente na chave";
        }
    }
    // Looked at only when no protocol came with the key: a protocol lets the key pass a registered
    // DPEC receipt.
    if (!key.empty() && protocol.empty()) {
        std::string dpec;
        SelectDpecReceipt(connection, databaseType, numord, direction, logFile, user, dpec);
        // The size test must come before key[34], the 35th character, so that a short key is not
        // read past its end.
        if (Length(Trim(dpec)) >= 2 && key.size() >= 35 && key[34] == '1') {
            key.clear();
            guard = "recibo DPEC " + Trim(dpec) + " registrado";
        }
    }
    if (!Trim(key).empty()) {
        std::string stored;
        SelectAccessKey(connection, databaseType, logFile, numord, direction, user, stored);
        stored = Trim(stored);
        // Another key of the invoice is replaced only where the key booking
        // decided it may be.
        if (LongerThanOne(stored) && stored != Trim(key) && stored != Trim(how.replacing)) {
            key.clear();
            guardKey = stored;
            guard = "outra chave já gravada";
        }
    }
    if (!guard.empty()) {
        // Nothing is written, but the protocol, receipt and batch are not lost silently.
        const std::string text =
            AuthorisationNotWrittenText(accessKey, protocol, receipt, batch, guardKey, "", guard);
        InsertHistory(connection, databaseType, logFile, text, numord, user);
        // An authorisation that cannot be booked is an inconsistency the
        // operator must settle: the authority holds an authorised invoice.
        if (how.authorisation) InsertInconsistency(connection, databaseType, logFile, "G07", text, numord, user);
        AppendLogText(logFile, text);
        return false;
    }
    // A blank key from the caller sets no guard text, so it ends here without a history row or log
    // line.
    if (numord.empty() || direction.empty() || Trim(key).empty()) return false;
    const std::string table = ComplementTable(direction);
    // The authority's numbers reach the statement only as bound parameters,
    // and only in the forms the layout gives them; one refused value writes nothing.
    const bool withProtocol = LongerThanOne(protocol), withReceipt = LongerThanOne(receipt),
               withBatch = LongerThanOne(batch);
    // An optional number is checked only if it will be written. These checks must stay ahead of
    // the splicing of numord and the std::stoll calls below.
    const std::pair<bool, const std::string*> refused[] = {
        {!IsSpliceableNumber(numord), &numord},
        {withProtocol && !IsLayoutProtocol(protocol), &protocol},
        {withReceipt && !IsLayoutReceipt(receipt), &receipt},
        {withBatch && !IsLayoutBatch(batch), &batch},
    };
    // The first refused value ends the routine, so one value is booked even when several are bad.
    for (const auto& [bad, value] : refused) {
        if (!bad) continue;
        BookInvalidValue(connection, databaseType, logFile, "G07", *value, numord, user);
        return false;
    }
    // The key is always set, so every optional column can start with a comma. With a protocol
    // alone: "set chavedeacessonfe = :_chave ,numeroprotocolo = :_protocolo".
    std::string statement = "update " + table + " set chavedeacessonfe = :_chave";
    if (withProtocol) statement += " ,numeroprotocolo = :_protocolo";
    if (withReceipt) statement += " ,recibonfe = :_recibo";
    if (withBatch) statement += " ,lotenfe = :_lote";
    // A date-time of 0 means none was given, and the stored one is left as it is.
    if (protocolDateTime != 0)
        statement += databaseType == 1 ? " ,dhprotocolo = to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss')"
                                       : " ,dhprotocolo = :_dataOcorrencia";
    // The row now holds a key that was not cancelled: the replaced key's
    // cancellation would have it mailed as cancelled.
    if (how.clearCancellation) statement += " ,numeroprotocolocancelamento = NULL ,dhcancelamento = NULL";
    statement += " where numord = " + numord;
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        query.ParamByName("_chave").SetAsString(key);
        // The flags that put a parameter into the statement also decide its binding; change both
        // together.
        if (withProtocol) query.ParamByName("_protocolo").SetAsInteger(std::stoll(protocol));
        if (withReceipt) query.ParamByName("_recibo").SetAsInteger(std::stoll(receipt));
        if (withBatch) query.ParamByName("_lote").SetAsString(batch);
        if (protocolDateTime != 0) {
            // The text must follow the to_date mask above: "nn" here and "mi" there both stand for
            // minutes.
            if (databaseType == 1)
                query.ParamByName("_dataOcorrencia")
                    .SetAsString(FormatDateTime("dd/mm/yyyy hh:nn:ss", protocolDateTime));
            else
                query.ParamByName("_dataOcorrencia").SetAsDateTime(protocolDateTime);
        }
        query.ExecSQL();
    } catch (const Exception& e) {
        // The booked script shows the parameter names, not the bound key and numbers.
        BookDatabaseError(connection, databaseType, logFile, "G07", numord, user,
                          "Erro ao tentar atualizar registro de protocolo, recibo e lote na tabela [" + table +
                              "]. Script:",
                          statement, e.what());
        return false;
    }
    return true;
}

// An empty invoice number is booked as G10, a refused value or a failed update as G09. The caller
// gets no result in either case.
void UpdateEstimatedTime(TSQLConnection& connection, int databaseType, const std::string& numord,
                         const std::string& timeText, const std::string& logFile, const std::string& user) {
    if (numord.empty())
        return BookText(connection, databaseType, logFile, "G10",
                        "Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Erro: campo numOrd vazio.",
                        numord, user);
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "G09", numord, numord, user);
    // The time is joined into the statement as text, like numord, so both are checked before it is
    // built.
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
