/*
 * Books what became of an invoice in the database: protocols and receipts, queue rows, the
 * situation letter, the voiding justification and the XML text. The routines share one pattern:
 * refuse empty keys, check a numord that is spliced into SQL, run the statement, and book a
 * database error under a code instead of passing it on. Callers therefore learn of a failure from
 * a return value where there is one, and otherwise from the booked entry alone. No state is kept
 * between calls; connection, database type, log file and user come in with every call.
 */
#include "app/TransmissionBookkeeping.h"

#include "app/DatabaseBooking.h"
#include "app/EmailQueueQueries.h"
#include "app/HistoryRows.h"
#include "app/LogFiles.h"
#include "foundation/VrelUtil_Base.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// The three protocol writers differ only in these texts.
struct ProtocolColumns {
    const char* column;
    const char* dateColumn;
    // Decides two things in WriteProtocol: text skips the IsLayoutProtocol check and is bound as a
    // string, while a number must pass it and is bound as an integer.
    bool quoted;  // the column holds text, not a protocol number
    // Ends in an open bracket; the table name and "]. Script:" are appended when the update fails,
    // so a new text must keep that ending.
    const char* failureHead;
    // Also ends in an open bracket, closed by the table name and "]. Erro: " when numord or
    // direction is empty.
    const char* missingHead;
    // Used for a refused numord or protocol number as well as for a failed update.
    const char* failureCode;
    const char* missingCode;
};

const ProtocolColumns kCancellation{"numeroprotocolocancelamento", "dhcancelamento", false,
                                    "Erro ao tentar atualizar registro de protocolo de cancelamento na tabela [",
                                    "Erro ao tentar atualizar registro [protocolo de cancelamento] na tabela [", "G13",
                                    "G14"};
const ProtocolColumns kVoiding{"numeroprotocoloinutilizacao", "dhinutilizacao", false,
                               "Erro ao tentar atualizar registro de protocolo de inutilização na tabela [",
                               "Erro ao tentar atualizar registro [protocolo de inutilização] na tabela [", "G15",
                               "G16"};
// The one entry with quoted set: a receipt is accepted in whatever form it arrives, since it is
// bound as text and not converted to a number.
const ProtocolColumns kDpec{"recibodpec", "dhrecibodpec", true,
                            "Erro ao tentar atualizar registro de protocolo de DPEC na tabela [",
                            "Erro ao tentar atualizar registro [protocolo de DPEC] na tabela [", "G20", "G21"};

// Builds one update from the column texts in `c`. For a cancellation with numord 4711 and a date,
// outside Oracle, it sets numeroprotocolocancelamento = :_numero and dhcancelamento =
// :_dataOcorrencia where numord = 4711. The column names are spliced in and so must come from the
// constants above, while the protocol and the date are bound as parameters.
bool WriteProtocol(const ProtocolColumns& c, TSQLConnection& connection, int databaseType, const std::string& numord,
                   const std::string& direction, const std::string& number, const std::string& logFile,
                   const std::string& user, TDateTime when) {
    // Taken before the empty check because the message for missing fields names the table too.
    const std::string table = ComplementTable(direction);
    if (numord.empty() || direction.empty()) {
        const std::string head = c.missingHead + table + "]. Erro: ";
        InsertInconsistency(connection, databaseType, logFile, c.missingCode, head + "campos tipoNfe e/ou numOrd vazios.",
                            numord, user);
        InsertHistory(connection, databaseType, logFile, head + "campos tipoNfe e/ou numOrd vazios.", numord, user);
        AppendLogText(logFile, head + "campo numOrd vazio.");
        return false;
    }
    // numord is concatenated into the where clause below, so it has to pass this check before the
    // statement is built.
    if (!IsSpliceableNumber(numord)) {
        BookInvalidValue(connection, databaseType, logFile, c.failureCode, numord, numord, user);
        return false;
    }
    // A protocol reaches the statement only as a bound number in the layout's form.
    if (!c.quoted && !IsLayoutProtocol(number)) {
        // The refused value here is the protocol number; numord follows it to tell which record
        // the entry belongs to. In the check above both arguments are numord.
        BookInvalidValue(connection, databaseType, logFile, c.failureCode, number, numord, user);
        return false;
    }
    std::string statement = "update " + table + " set " + c.column + " = :_numero";
    if (when != 0)
        statement += databaseType == 1
                         ? std::string(" ,") + c.dateColumn + " = to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss')"
                         : std::string(" ,") + c.dateColumn + " = :_dataOcorrencia";
    // With `when` equal to 0 the statement has no date part, and the date column keeps its old
    // content.
    statement += " where numord = " + numord;
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        if (c.quoted)
            query.ParamByName("_numero").SetAsString(number);
        else
            query.ParamByName("_numero").SetAsInteger(std::stoll(number));
        // Must test the same condition as the building of the statement: without a date the
        // parameter :_dataOcorrencia does not exist in it. For database type 1 the date is bound
        // as text, and its pattern has to keep the field order of the to_date mask, day first and
        // seconds last.
        if (when != 0) {
            if (databaseType == 1)
                query.ParamByName("_dataOcorrencia").SetAsString(FormatDateTime("dd/mm/yyyy hh:nn:ss", when));
            else
                query.ParamByName("_dataOcorrencia").SetAsDateTime(when);
        }
        query.ExecSQL();
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, c.failureCode, numord, user,
                          c.failureHead + table + "]. Script:", statement, e.what());
        return false;
    }
    // True means that the update ran without an exception. The number of changed rows is not
    // looked at, so a numord without a row gives true as well.
    return true;
}

}  // namespace

// Removes the invoice's row from filanfe, matched by numord and direction and, when a branch
// setting is given, by branch too. An empty setting means no branch filter, not an empty list of
// branches.
void DeleteFromQueue(TSQLConnection& connection, int databaseType, const std::string& logFile,
                     const std::string& numord, const std::string& branchSetting, const std::string& direction,
                     const std::string& user) {
    if (numord.empty() || direction.empty())
        return BookText(connection, databaseType, logFile, "02",
                        "Erro ao tentar excluir registro na tabela [filanfe]. Erro: campos tipoNfe e/ou numOrd vazios.",
                        numord, user);
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "02", numord, numord, user);
    // For numord 77, direction S and no branch setting this gives: delete from filanfe where
    // numord = 77 and tipoNfe = 'S'. A branch setting puts its "filial in" condition in front.
    const std::string statement =
        branchSetting.empty()
            ? " delete from filanfe where numord = " + numord + " and tipoNfe = " + QuotedStr(direction)
            : " delete from filanfe where filial in " + BranchListText(branchSetting) + " and numord = " + numord +
                  " and tipoNfe = " + QuotedStr(direction);
    try {
        ExecuteStatement(connection, statement);
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "02", numord, user,
                          "Erro ao tentar excluir registro na tabela [filanfe]. Script:", statement, e.what());
    }
}

// Looks for the row first and then updates or inserts, as two separate statements. Nothing here
// locks the row between them, so the choice rests on what the select saw.
void UpsertReturnQueue(TSQLConnection& connection, int databaseType, const std::string& logFile,
                       const std::string& situation, const std::string& numord, const std::string& direction,
                       const std::string& user) {
    if (situation.empty() || numord.empty() || direction.empty())
        return BookText(connection, databaseType, logFile, "03",
                        "Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. Erro: campos "
                        "situacaoNfe, tipoNfe e/ou numOrd vazios.",
                        numord, user);
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "03", numord, numord, user);
    // The direction is kept in the column tipoes in this table, whereas filanfe calls it tipoNfe.
    const std::string select = "select numord from filaretornonfe where numord = " + numord +
                               " and tipoes = " + QuotedStr(direction);
    bool exists = false;
    try {
        TSQLQuery query(connection);
        query.SetSQL(select);
        query.Open();
        exists = !query.Eof();
    } catch (const Exception& e) {
        // Leaving here matters: `exists` is still false after a failed select, and going on would
        // insert a row that may already be there.
        return BookDatabaseError(connection, databaseType, logFile, "03", numord, user,
                                 "Erro ao tentar selecionar registro na tabela [filaretornonfe]. Script:", select,
                                 e.what());
    }
    // With numord 77, direction S and situation A, an existing row gets situacaoNfe = 'A';
    // otherwise a new row (77, 'S', 'A') is inserted. The update touches the situation alone.
    const std::string write =
        exists ? "update filaretornonfe set situacaoNfe = " + QuotedStr(situation) + " where numord = " + numord +
                     " and tipoes = " + QuotedStr(direction)
               : "insert into filaretornonfe (numord, tipoes, situacaonfe) values (" + numord + ", " +
                     QuotedStr(direction) + ", " + QuotedStr(situation) + ")";
    try {
        ExecuteStatement(connection, write);
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "03", numord, user,
                          "Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. Script:", write,
                          e.what());
    }
}

// Changes the situation letter unless the invoice already stands at R, S, T or V; those four are
// left as they are. An invoice at V asked to become A keeps V, and the update simply matches no
// row.
void UpdateInvoiceSituation(TSQLConnection& connection, int databaseType, const std::string& logFile,
                            const std::string& situation, const std::string& numord, const std::string& direction,
                            const std::string& user) {
    const std::string table = ComplementTable(direction);
    if (situation.empty() || numord.empty() || direction.empty())
        return BookText(connection, databaseType, logFile, "G04",
                        "Erro ao tentar atualizar registro na tabela [" + table +
                            "]. Erro: campos situacaoNfe, tipoNfe e/ou numOrd vazios.",
                        numord, user);
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "G04", numord, numord, user);
    // Read before the update, since afterwards the old letter is gone. If this read fails it books
    // its own error and gives an empty text, and the update is still tried.
    const std::string previous = SelectInvoiceSituation(connection, databaseType, logFile, numord, direction, user);
    // The history entry precedes the update and does not depend on it, so it records the requested
    // change even when the letter is one of the four that stay.
    InsertHistory(connection, databaseType, logFile, "Situacao anterior: " + previous + " atual: " + situation, numord,
                  user);
    // A NULL letter (an empty text is NULL in Oracle) is changed as well.
    const std::string statement = "update " + table + " set situacaonfe = " + QuotedStr(situation) +
                                  " where (situacaonfe is null or situacaonfe not in( " + QuotedStr("R") + "," +
                                  QuotedStr("S") + ", " + QuotedStr("T") + "," + QuotedStr("V") +
                                  " ))and numord = " + numord;
    try {
        // The where clause needs its brackets around the "or": without them the numord condition
        // would bind to the "not in" part alone, and rows of other invoices with a NULL letter
        // would be changed too.
        ExecuteStatement(connection, statement);
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "G04", numord, user,
                          "Erro ao tentar atualizar registro na tabela [" + table + "]. Script:", statement, e.what());
    }
}

// Gives the stored letter. An empty result is ambiguous: numord or direction was empty, numord was
// refused, the query failed, or no letter was found. The first three are booked, under G26 for
// empty fields and G25 for the other two.
std::string SelectInvoiceSituation(TSQLConnection& connection, int databaseType, const std::string& logFile,
                                   const std::string& numord, const std::string& direction, const std::string& user) {
    const std::string table = ComplementTable(direction);
    if (numord.empty() || direction.empty()) {
        BookText(connection, databaseType, logFile, "G26",
                 "Erro ao tentar recuperar registro na tabela [" + table + "]. Erro: campos tipoNfe e/ou numOrd vazios.",
                 numord, user);
        return {};
    }
    if (!IsSpliceableNumber(numord)) {
        BookInvalidValue(connection, databaseType, logFile, "G25", numord, numord, user);
        return {};
    }
    const std::string statement = "select situacaonfe from " + table + " where numord = " + numord;
    try {
        std::string letter;
        // `letter` starts empty and the call's own result is not used, so a missing row is not
        // booked as an error.
        FirstRowText(connection, statement, "situacaonfe", letter);
        return letter;
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "G25", numord, user,
                          "Erro ao tentar recuperar registro na tabela [" + table + "]. Script:", statement, e.what());
        return {};
    }
}

// Hands on WriteProtocol's result, so the caller can tell a refused or failed write from one that
// ran.
bool WriteCancellationProtocol(TSQLConnection& connection, int databaseType, const std::string& numord,
                               const std::string& direction, const std::string& protocol, const std::string& logFile,
                               const std::string& user, TDateTime eventDateTime) {
    return WriteProtocol(kCancellation, connection, databaseType, numord, direction, protocol, logFile, user, eventDateTime);
}

// Drops WriteProtocol's result: a failure shows in the booked entry, not to the caller.
void WriteVoidingProtocol(TSQLConnection& connection, int databaseType, const std::string& numord,
                          const std::string& direction, const std::string& protocol, const std::string& logFile,
                          const std::string& user, TDateTime eventDateTime) {
    WriteProtocol(kVoiding, connection, databaseType, numord, direction, protocol, logFile, user, eventDateTime);
}

// The receipt goes through the text branch of WriteProtocol, without the check of the protocol
// layout. Its result is dropped here as well.
void WriteDpecReceipt(TSQLConnection& connection, int databaseType, const std::string& numord,
                      const std::string& direction, const std::string& receipt, const std::string& logFile,
                      const std::string& user, TDateTime receiptDateTime) {
    WriteProtocol(kDpec, connection, databaseType, numord, direction, receipt, logFile, user, receiptDateTime);
}

// Reads the invoice number and pads it with zeros to nine digits, so 1234 becomes 000001234. An
// empty result stands for an empty or refused numord, a failed query or a missing row; the missing
// row is the one case that leaves no entry.
std::string SelectInvoiceNumber(TSQLConnection& connection, int databaseType, const std::string& logFile,
                                const std::string& numord, const std::string& user) {
    if (numord.empty()) {
        BookText(connection, databaseType, logFile, "G27",
                 "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Erro: campo numOrd vazio.", numord, user);
        return {};
    }
    if (!IsSpliceableNumber(numord)) {
        BookInvalidValue(connection, databaseType, logFile, "G27", numord, numord, user);
        return {};
    }
    const std::string statement = "select nnf from dadosnotanfe where numord = " + numord;
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        query.Open();
        if (query.Eof()) return {};
        return PadNumberWithZeros(query.FieldByName("nnf").AsInteger(), 9);
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "G27", numord, user,
                          "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Script:", statement, e.what());
        return {};
    }
}

// Compares how Oracle and the program write the same amount, and returns false when the texts
// differ. True does not prove that a comparison took place: other database types return it at
// once, and an empty numord is booked and returns it too. A refused numord, a missing row and a
// failed query return false.
bool SelectInvoiceValueText(TSQLConnection& connection, int databaseType, const std::string& logFile,
                            const std::string& numord, const std::string& user) {
    if (databaseType != 1) return true;
    if (numord.empty()) {
        BookText(connection, databaseType, logFile, "G28",
                 "Erro ao tentar buscar numero nota na tabela DadosNotaNFe. Erro: campo numOrd vazio.", numord, user);
        return true;
    }
    if (!IsSpliceableNumber(numord)) {
        BookInvalidValue(connection, databaseType, logFile, "G28", numord, numord, user);
        return false;
    }
    // Adding 1 keeps the whole part from being zero for amounts from 0 up: Oracle's to_char writes
    // 0.5 as .5 without the leading zero, but 1.5 in full. The replace then turns a decimal point
    // into a comma, so a vnf of 10.5 comes back as 11,5.
    const std::string statement = "select vnf+1 as valornf, replace(to_char(vnf+1)," + QuotedStr(".") + ", " +
                                  QuotedStr(",") + ") as stringnf from dadosnotanfe where numord = " + numord;
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        query.Open();
        if (query.Eof()) return false;
        const std::string stored = query.FieldByName("stringnf").AsString();
        // Taken from the same vnf+1 as the text, so both sides carry the added 1. For a vnf of
        // 10.5 CurrToStr must also write 11,5 for the check to pass.
        const std::string own = CurrToStr(query.FieldByName("valornf").AsCurrency());
        if (stored == own) return true;
        InsertInconsistency(connection, databaseType, logFile, "G28",
                            "Valor Oracle errado string " + stored + " valor " + own, numord, user);
        return false;
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "G28", numord, user,
                          "Erro ao tentar buscar valor Oracle nota na tabela DadosNotaNFe. Script:", statement,
                          e.what());
        return false;
    }
}

// An empty numord is booked under G19, a refused one or a failed update under G18. An empty
// justification is not refused; it is written like any other text.
void WriteVoidingJustification(TSQLConnection& connection, int databaseType, const std::string& numord,
                               const std::string& justification, const std::string& logFile, const std::string& user) {
    if (numord.empty())
        return BookText(connection, databaseType, logFile, "G19",
                        "Erro ao tentar atualizar registro [justificativa de inutilização] na tabela [dadosnotanfe]. "
                        "Erro: campo numOrd vazio.",
                        numord, user);
    if (!IsSpliceableNumber(numord)) return BookInvalidValue(connection, databaseType, logFile, "G18", numord, numord, user);
    // The justification is free text placed inside the statement, so it depends on QuotedStr to
    // double its quotes: d'água becomes 'd''água'. numord stands there bare and relies on the
    // check above.
    const std::string statement = "update dadosnotanfe set justificativainutilizacao = " + QuotedStr(justification) +
                                  " where numord = " + numord;
    try {
        ExecuteStatement(connection, statement);
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "G18", numord, user,
                          "Erro ao tentar atualizar registro de justificativa de inutilização na tabela "
                          "[dadosnotanfe]. Script:",
                          statement, e.what());
    }
}

// Stores the text of an XML file as a new row. It does so when storeAlways is set, or when the
// invoice's emitirgnre is 1 and a file name is given. numord is bound as a parameter in both
// statements, so it does not go through IsSpliceableNumber here.
void StoreInvoiceXmlRecord(TSQLConnection& connection, int databaseType, int xmlKind, const std::string& logFile,
                           const std::string& numord, const std::string& user, const std::string& accessKey,
                           const std::string& direction, const std::string& xmlFileName, bool storeAlways) {
    int gnre = 0;
    // The flag is queried just when it can decide something: not with storeAlways, and only for
    // kinds 1 and 2 with both a file name and a numord. In the other cases gnre stays 0.
    if (!storeAlways && !xmlFileName.empty() && (xmlKind == 1 || xmlKind == 2) && !numord.empty()) {
        const std::string select = "SELECT EMITIRGNRE FROM DADOSNOTANFE WHERE NUMORD =:_numord";
        try {
            TSQLQuery query(connection);
            query.SetSQL(select);
            query.ParamByName("_numord").SetAsString(numord);
            query.Open();
            if (!query.Eof()) gnre = static_cast<int>(query.FieldByName("emitirgnre").AsInteger());
        } catch (const Exception& e) {
            // A failed query counts as "flag not set": the error is booked and, as storeAlways is
            // false on this path, the routine ends at the next check without storing.
            gnre = 0;
            BookDatabaseError(connection, databaseType, logFile, "02", numord, user,
                              "Erro ao tentar buscar registro na tabela [dadosnotanfe]. Script:", select, e.what());
        }
    }
    // The flag must be exactly 1; another non-zero value does not count. storeAlways passes even
    // with an empty file name.
    if (!(storeAlways || (gnre == 1 && !xmlFileName.empty()))) return;
    TStringList lines;
    if (FileExists(xmlFileName)) {
        try {
            lines.LoadFromFile(xmlFileName);
        } catch (const Exception&) {
            lines.Clear();  // an unreadable file is stored as no file
        }
    }
    const std::string text = lines.Text();
    // A missing, unreadable or empty file ends here without an entry, so no row with an empty
    // document is inserted, not even with storeAlways.
    if (text.empty()) return;
    // The two forms differ in the server's clock function: GETDATE() for database type 0, SYSDATE
    // for the rest. The parameter names must stay the same in both, as one set of bindings serves
    // them.
    const std::string statement =
        std::string("INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) ") +
        (databaseType == 0 ? "VALUES(GETDATE(),:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)"
                           : "VALUES(SYSDATE,:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)");
    try {
        TSQLQuery query(connection);
        query.SetSQL(statement);
        // Direction S is stored as 1; any other text, an empty one included, becomes 0.
        query.ParamByName("_tipo_operacao").SetAsInteger(direction == "S" ? 1 : 0);
        query.ParamByName("_tipo_xml").SetAsInteger(xmlKind);
        query.ParamByName("_numord").SetAsString(numord);
        query.ParamByName("_chave_sef").SetAsString(accessKey);
        query.ParamByName("_nome_arquivo").SetAsString(xmlFileName);
        query.ParamByName("_arq_xml").SetAsMemo(text);
        query.ExecSQL();
    } catch (const Exception& e) {
        BookDatabaseError(connection, databaseType, logFile, "", numord, user,
                          "Erro ao tentar atualizar gravar a Nota Eletronica no Banco. Script:", statement, e.what(),
                          false);
    }
}

}  // namespace vrel
