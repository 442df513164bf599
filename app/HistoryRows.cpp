/*
 * Inserts history and inconsistency rows, with the text put on one line and cut to length first
 * and the date taken from the database's own clock. Failures pass down a chain: an inconsistency
 * that cannot be written leaves a history row and a log line, and a history row that cannot be
 * written leaves a log line. InsertHistory never calls InsertInconsistency, so the chain ends
 * there. A caller's condition goes along to the statement, its execution and the fallback history
 * row.
 */
#include "app/HistoryRows.h"

#include "app/LogFiles.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// The text on one line: each line break a blank, so the words of two
// lines stay apart; breaks at the end are dropped.
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // The pair "\r\n" must be replaced first, or it would leave two blanks: "a\r\nb" gives "a b".
    // An empty line between two others still gives two, one for each break.
    return ReplaceAll(ReplaceAll(ReplaceAll(text, "\r\n", " "), "\n", " "), "\r", " ");
}

// A history row's text: on one line; a text over the column's 255
// characters keeps its first 254 (characters, not bytes), as the business
// system's readers expect.
std::string HistoryText(const std::string& text) {
    const std::string line = OneLine(text);
    // Measured after the line breaks are settled. A line of 255 characters stays whole and one of
    // 256 drops to 254, so a stored text of 255 was never cut.
    return Length(line) <= 255 ? line : LeftStr(line, 254);
}

}  // namespace

void InsertHistory(TSQLConnection& connection, int databaseType, const std::string& logFile, const std::string& text,
                   const std::string& numord, const std::string& user, const TWriteCondition* condition) {
    // The refusal goes to the log file alone, since a history row about it would lack the same
    // values.
    if (numord.empty() || text.empty() || user.empty()) {
        AppendLogText(logFile,
                      "Erro ao tentar inserir registro na tabela [historiconfe]. Erro: campos numOrd, descricao e/ou "
                      "usuario vazios.");
        return;
    }
    // Bound as a parameter, so stored exactly as given (no doubled quotes).
    const std::string prepared = HistoryText(text);
    std::string statement;
    // The values must keep the order of the column list. The date is the server's function,
    // getdate() for type 0 and sysdate for type 1, not a parameter.
    if (databaseType == 0 || databaseType == 1)
        statement = InsertStatement(" insert into historiconfe (dataprocessamento, numord, historico, usuario)",
                                    std::string(databaseType == 0 ? "getdate()" : "sysdate") +
                                        ", :_numOrd , :_descricao , :_usuario ",
                                    condition);
    TSQLQuery query(connection);
    try {
        query.SetSQL(statement);
        if (TParam* p = query.FindParam("_numOrd")) p->SetAsString(numord);
        if (TParam* p = query.FindParam("_descricao")) p->SetAsString(prepared);
        if (TParam* p = query.FindParam("_usuario")) p->SetAsString(user);
        // Takes the same condition the statement was built with; the two must not differ.
        ExecuteWrite(query, condition);
    } catch (const Exception& e) {
        // The logged script holds parameter names, not the row's text.
        AppendLogText(logFile, "Erro ao tentar inserir registro na tabela [historiconfe]. Script:" + statement +
                                   ".Erro: " + e.what());
    }
}

void InsertInconsistency(TSQLConnection& connection, int databaseType, const std::string& logFile,
                         const std::string& code, const std::string& text, const std::string& numord,
                         const std::string& user, const TWriteCondition* condition) {
    // InsertHistory tests numord and user again. With only the code empty, one history row and one
    // log line result; with numord empty, no row but two log lines, one from each routine.
    if (code.empty() || numord.empty() || text.empty()) {
        InsertHistory(connection, databaseType, logFile,
                      "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos codMensagem, "
                      "descricao e/ou numOrd vazios.",
                      numord, user, condition);
        AppendLogText(logFile,
                      "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos  codMensagem, "
                      "descricao e/ou numOrd vazios.");
        return;
    }
    std::string prepared = OneLine(ReplaceAll(text, "'", ""));
    // Cut last, so that the limit counts what is stored: 510 characters with 12 quotes shrink to
    // 498 and are kept whole.
    if (Length(prepared) > 500) prepared = LeftStr(prepared, 500);
    std::string statement;
    if (databaseType == 0 || databaseType == 1)
        // The SQL Server statement keeps its text ("values ( :_numOrd ..."): it
        // is logged and stored with a failed insert.
        statement = InsertStatement(" insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento)",
                                    std::string(databaseType == 0 && condition == nullptr ? " " : "") +
                                        ":_numOrd , :_codMensagem, :_descricao, " +
                                        (databaseType == 0 ? "getdate()" : "sysdate"),
                                    condition);
    TSQLQuery query(connection);
    try {
        query.SetSQL(statement);
        if (TParam* p = query.FindParam("_numord")) p->SetAsString(numord);
        if (TParam* p = query.FindParam("_codMensagem")) p->SetAsString(code);
        if (TParam* p = query.FindParam("_descricao")) p->SetAsString(prepared);
        ExecuteWrite(query, condition);
    } catch (const Exception& e) {
        // The error comes before the statement because a history text is cut at its end. The log
        // line below gets both uncut.
        InsertHistory(connection, databaseType, logFile, e.what() + statement, numord, user, condition);
        AppendLogText(logFile, "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Script:" + statement +
                                   ".Erro: " + e.what());
    }
}

}  // namespace vrel
