/*
 * Carries the database side of sending an invoice by e-mail: it looks up addresses, key and
 * receipt, and writes back the status. The routines that take a numord follow one path: an empty
 * one ends the call, one that fails IsSpliceableNumber is booked under the routine's own code, and
 * only then is it pasted into the SQL text. A caught error is booked together with the statement
 * that caused it, so callers learn the outcome from the output parameter alone. The branch list is
 * separate from this and keeps its last result in two strings shared by all callers.
 */
#include "app/EmailQueueQueries.h"

#include "app/DatabaseBooking.h"
#include "app/HistoryRows.h"
#include "app/LogFiles.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// The last branch setting turned into its list, and that list.
std::string branchListCacheKey;
// Empty means that nothing is cached: a built list has its brackets at least, so it cannot be
// empty itself.
std::string branchListCache;

// Compared with comunicacao.rtipo in the party and carrier queries; it is held as text because it
// is concatenated into them.
constexpr const char* kEmailContactType = "32979";

}  // namespace

// Writes femail for one invoice. A requested status of 1 is first checked against the invoice's
// tpnf and may become 7; other codes are written as given. A condition has to reach both the
// statement's tail and ExecuteWrite, so the two uses below belong together.
void UpdateEmailStatus(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& numord, const std::string& user, const std::string& status,
                       const TWriteCondition* condition) {
    // The status and the rows telling why it could not be written wait once.
    const TBookingScope booking(connection);
    if (numord.empty()) {
        AppendLogText(logFile, "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio.");
        return;
    }
    // Both values go into the UPDATE without quotes, so each must pass the number check first. A
    // refused one is booked under E01 and femail keeps its old value.
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "E01", numord, numord, user);
    if (!IsSpliceableNumber(status)) return BookInvalidValue(connection, databaseType, logFile, "E01", status, numord, user);
    std::string code = status;
    // With status "1" and an invoice whose tpnf is 0, the query finds a row and 7 is written; with
    // tpnf 1 it finds none and 1 is written.
    if (code == "1") {
        const std::string select = "select tpnf from dadosnotanfe where tpnf = 0 and numord = " + numord;
        try {
            TSQLQuery query(connection);
            query.SetSQL(select);
            query.Open();
            if (!query.Eof()) code = "7";
        } catch (const Exception& e) {
            // A failed lookup does not stop the update: it is booked under its own code, E07, and
            // the status goes on as "1".
            BookDatabaseError(connection, databaseType, logFile, "E07", numord, user,
                              "Erro ao tentar selecionar registro tpnf na tabela [dadosnotanfe]. Script:", select,
                              e.what());
        }
    }
    // For numord 123 and code 7 this reads "update dadosnotanfe set femail = 7 where numord =
    // 123". The condition's tail follows directly after the number, so it must bring its own
    // leading blank.
    const std::string update = "update dadosnotanfe set femail = " + code + " where numord = " + numord +
                               (condition != nullptr ? condition->UpdateTail() : std::string());
    try {
        TSQLQuery query(connection);
        query.SetSQL(update);
        ExecuteWrite(query, condition);
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "E01", numord, user,
                          "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:", update, e.what());
    }
}

// Gathers the party's distinct addresses into one text joined by ";", a separator that
// AddRecipients splits at. The output is empty after each early return and after an error, so
// nothing from an earlier invoice stays in it.
void SelectPartyEmails(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& numord, const std::string& user, int tpnf, std::string& addresses) {
    addresses.clear();
    if (numord.empty()) {
        AppendLogText(logFile, "Erro = 2 ao tentar selecionar registro (email do cliente) na tabela [comunicacao]. "
                               "Erro: campo numOrd vazio.");
        return;
    }
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "E02", numord, numord, user);
    // Only tpnf 1 takes codclie from nfsaidacad; every other value, not just 0, takes codfor from
    // nfentracad. The bracket opened here is closed after numord in the statement below.
    const std::string party = tpnf == 1 ? "(select codclie from nfsaidacad where numord = "
                                        : "(select codfor from nfentracad where numord = ";
    // The subselect is compared with "=", so it must yield a single value. A numord without a row
    // yields null, which equals nothing, and the result is an empty list rather than an error.
    const std::string statement =
        "select distinct valor as email from comunicacao where ritem = " + party + numord +
        ") and rtipo = " + kEmailContactType;
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        query.Open();
        std::string joined;
        while (!query.Eof()) {
            // Rows A, B and C give "A;B;C". The test looks at the joined text and not at a row
            // count, so an empty first value leaves no leading separator.
            if (!joined.empty()) joined += ';';
            joined += query.FieldByName("email").AsString();
            query.Next();
        }
        // Assigned only once the last row has been read, so a read that fails midway hands out no
        // partial list.
        addresses = joined;
    } catch (const Exception& e) {
        addresses.clear();
        BookDatabaseError(connection, databaseType, logFile, "E02", numord, user,
                          "Erro = 1 ao tentar selecionar registro (email do cliente) na tabela [comunicacao]. Script:",
                          statement, e.what());
    }
}

// Fetches a single address recorded with the invoice's order. This applies to tpnf 1 on
// databaseType 0 only; any other combination, and an empty numord too, returns an empty address
// without booking or logging anything.
void SelectOrderEmails(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& numord, const std::string& user, int tpnf, std::string& address) {
    address.clear();
    if (numord.empty() || tpnf != 1 || databaseType != 0) return;
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "E02", numord, numord, user);
    // In LIKE the underscore stands for exactly one character, so '2_%' needs a 2 and at least one
    // more character: "21" matches, "2" alone does not. Orders numbered 7 or lower are left out.
    const std::string statement =
        "select distinct email as email from pediclicomplemento where email is not null and email <> ''"
        " and numped in(select numped from nfsaidacad where numord =  " + numord +
        " and numped > 7 and tpo like '2_%')";
    try {
        FirstRowText(connection, statement, "email", address);
    } catch (const Exception& e) {
        address.clear();
        BookDatabaseError(
            connection, databaseType, logFile, "E02", numord, user,
            "Erro = 1 ao tentar selecionar registro (email do Pedido) na tabela [pediclicomplemento]. Script:",
            statement, e.what());
    }
}

// Finds the carrier by its document number, since the transport row is matched to pessoa by cnpj
// or cpf and not by an oid. The result is one address, taken by FirstRowText from the two halves
// of the union.
void SelectCarrierEmails(TSQLConnection& connection, int databaseType, const std::string& logFile,
                         const std::string& numord, const std::string& user, std::string& address) {
    address.clear();
    if (numord.empty()) {
        AppendLogText(logFile, "Erro = 2 ao tentar selecionar registro (email da transportadora) na tabela "
                               "[comunicacao]. Erro: campo numOrd vazio.");
        return;
    }
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "E08", numord, numord, user);
    // The text that counts as "not filled in" depends on the database: one space for databaseType
    // 1, an empty string for the others.
    const std::string empty = databaseType == 1 ? QuotedStr(" ") : QuotedStr("");
    // Builds the SELECT for one document column. The identificador is compared without ".", "/"
    // and "-", so 12.345-6 is matched as 123456 and the transport column must hold the bare form.
    // Without the "<>" test, a column left blank could match a pessoa whose identificador is blank
    // too. Entries whose ritem is an oid of filial_r are excluded.
    const auto half = [&](const char* column) {
        return std::string("select valor as email from comunicacao where ritem in (select p.oid from "
                           "dadostransportenfe t, pessoa p where t.") +
               column + " <> " + empty + " and replace(replace(replace(p.identificador," + QuotedStr(".") + "," +
               QuotedStr("") + ")," + QuotedStr("/") + "," + QuotedStr("") + ")," + QuotedStr("-") + "," +
               QuotedStr("") + ") = t." + column + " and numord = " + numord + ") and rtipo = " + kEmailContactType +
               " and ritem not in(select oid from filial_r)";
    };
    const std::string statement = half("cnpj") + " union " + half("cpf");
    try {
        FirstRowText(connection, statement, "email", address);
    } catch (const Exception& e) {
        address.clear();
        BookDatabaseError(
            connection, databaseType, logFile, "E08", numord, user,
            "Erro = 1 ao tentar selecionar registro (email da transportadora) na tabela [comunicacao]. Script:",
            statement, e.what());
    }
}

// Reads the access key from the table that ComplementTable gives for the direction. The key is
// cleared first and again on an error, so a failed call cannot leave the key of another invoice
// behind.
void SelectAccessKey(TSQLConnection& connection, int databaseType, const std::string& logFile,
                     const std::string& numord, const std::string& direction, const std::string& user,
                     std::string& key) {
    key.clear();
    // Resolved before the empty check because the messages written there name the table as well.
    const std::string table = ComplementTable(direction);
    if (numord.empty() || direction.empty()) {
        const std::string head = "Erro ao tentar selecionar registro na tabela [" + table + "]. Erro: ";
        InsertInconsistency(connection, databaseType, logFile, "G06", head + "campos tipoNfe e/ou numOrd vazios.",
                            numord, user);
        InsertHistory(connection, databaseType, logFile, head + "campos tipoNfe e/ou numOrd vazios.", numord, user);
        AppendLogText(logFile, head + "campo numOrd vazio.");
        return;
    }
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "G06", numord, numord, user);
    const std::string statement = "select chavedeacessonfe from " + table + " where numord = " + numord;
    try {
        FirstRowText(connection, statement, "chavedeacessonfe", key);
    } catch (const Exception& e) {
        key.clear();
        BookDatabaseError(connection, databaseType, logFile, "G06", numord, user,
                          "Erro ao tentar selecionar registro na tabela [" + table + "]. Script:", statement, e.what(),
                          true, ". Erro: ");
    }
}

// The receipt becomes "0" when numord is refused, the row is missing, the value is blank or the
// query fails. With an empty numord or direction it is left untouched, so the caller has to give
// it a value before the call.
void SelectDpecReceipt(TSQLConnection& connection, int databaseType, const std::string& numord,
                       const std::string& direction, const std::string& logFile, const std::string& user,
                       std::string& receipt) {
    const std::string table = ComplementTable(direction);
    if (numord.empty() || direction.empty()) {
        InsertInconsistency(connection, databaseType, logFile, "G24",
                            "Erro ao tentar buscar registro [recibodpec] na tabela [" + table +
                                "]. Erro: campos tipoNfe e/ou numOrd vazios.",
                            numord, user);
        InsertHistory(connection, databaseType, logFile,
                      "Erro ao tentar atualizar registro [recibodpec] na tabela [" + table +
                          "]. Erro: campos tipoNfe e/ou numOrd vazios.",
                      numord, user);
        AppendLogText(logFile,
                      "Erro ao tentar atualizar registro [recibodpec] na tabela [" + table + "]. Erro: campo numOrd vazio.");
        return;
    }
    if (!IsSpliceableNumber(numord)) {
        receipt = "0";
        return BookInvalidValue(connection, databaseType, logFile, "G24", numord, numord, user);
    }
    const std::string statement = "select recibodpec from " + table + " where numord = " + numord;
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        query.Open();
        // A missing row counts as an error and is reported in the inconsistencies, the history and
        // the log, while a row with a blank recibodpec just gives "0".
        if (query.Eof()) {
            InsertInconsistency(connection, databaseType, logFile, "G24",
                                "Buscar registro de recibodpec na tabela [" + table + "]" + statement, numord, user);
            InsertHistory(connection, databaseType, logFile, "Registro não encontrado. " + statement, numord, user);
            AppendLogText(logFile, "Erro ao tentar buscar registro de recibodpec na tabela [" + table +
                                       "]. Script:" + statement + ".Erro: Registro não encontrado.");
            receipt = "0";
            return;
        }
        const std::string value = query.FieldByName("recibodpec").AsString();
        // Trim only decides whether the value is blank; a filled receipt is passed on with any
        // blanks around it.
        receipt = Trim(value).empty() ? "0" : value;
    } catch (const Exception& e) {
        receipt = "0";
        BookDatabaseError(connection, databaseType, logFile, "G24", numord, user,
                          "Erro ao tentar buscar registro de recibodpec na tabela [" + table + "]. Script:", statement,
                          e.what());
    }
}

// Sets CONTROLE on the row of the named monitor. The name is bound as a parameter because it is
// free text, unlike the checked numbers spliced in elsewhere. If no row has that name, the update
// changes nothing and reports nothing.
void MarkMonitorAlive(TSQLConnection& connection, int databaseType, const std::string& logFile,
                      const std::string& databaseUser, const std::string& monitorName) {
    const std::string statement = "UPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME ";
    // The monitoring mark books nothing (the refused-writes rule counts bookings).
    const TSQLWritesBookNothing bookkeeping(connection);
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        query.ParamByName("_NOME").SetAsString(monitorName);
        query.ExecSQL();
    } catch (const Exception& e) {
        // No invoice is involved here, so "1" fills the numord argument.
        InsertHistory(connection, databaseType, logFile, e.what() + statement, "1", databaseUser);
        AppendLogText(logFile, "Erro ao tentar atualizar a tabela de monitoramento de aplicativo. Script:" +
                                   statement + ".Erro: " + e.what());
    }
}

// A setting shorter than three characters is taken as one value: "5" gives "( '5' )". From three
// characters on it is split at commas: "1,2" gives "( '1', '2' )". An empty setting still gives a
// list with one empty value, so the brackets are never left without content.
std::string BranchListText(const std::string& branchSetting) {
    // Both tests are needed: after a clear the cached key is empty as well, and an empty setting
    // would otherwise match it and get an empty text instead of a list.
    if (!branchListCache.empty() && branchListCacheKey == branchSetting) return branchListCache;
    std::string text;
    if (Length(branchSetting) < 3) {
        text = "( " + QuotedStr(branchSetting) + " )";
    } else {
        const auto fields = SplitToArray(',', branchSetting);
        text = "( ";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) text += ", ";
            text += QuotedStr(fields[i]);
        }
        text += " )";
    }
    // Key and list are replaced together once the new text is complete, so a failure while
    // building it leaves the old pair consistent.
    branchListCacheKey = branchSetting;
    branchListCache = text;
    return text;
}

void ClearBranchListCache() {
    branchListCacheKey.clear();
    branchListCache.clear();
}

}  // namespace vrel
