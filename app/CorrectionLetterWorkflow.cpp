#include "app/CorrectionLetterWorkflow.h"

#include <algorithm>
#include <vector>

#include "app/DatabaseBooking.h"
#include "app/EmailFileNames.h"
#include "app/EmailQueueQueries.h"
#include "app/EmailRecipients.h"
#include "app/HistoryRows.h"
#include "app/MailFailureText.h"
#include "app/ProcessMessages.h"
#include "nfe_component/VrelNFe.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

struct TLetter {
    std::string numnota, key, nome, codigo, numord, oid, protocolo, correcao;
    TDateTime dataProtocolo = 0;
    int tipo = 1;
};

void SetEmailFlag(const TCorrectionLetterInputs& in, const std::string& oid, int flag) {
    if (!IsSpliceableNumber(oid)) throw Exception("OID inválido na carta de correção: " + oid);
    ExecuteStatement(in.connection,
                     "UPDATE CARTACORRECAO SET EMAIL = " + std::to_string(flag) + " WHERE OID > 7 AND OID = " + oid);
}

void History(const TCorrectionLetterInputs& in, const TLetter& letter, const std::string& text) {
    InsertHistory(in.connection, in.databaseType, in.letterLog, text, letter.numord, in.user);
}

void MarkFailed(const TCorrectionLetterInputs& in, const TLetter& letter) {
    SetEmailFlag(in, letter.oid, 2);
    in.mCartaCorrecao.Add(TimeStamped(" ERROR] E-mail não enviado enviado Carta Correção nº: " + letter.nome));
    History(in, letter, "E-mail não enviado Carta Correção nº: " + letter.nome);
}

// Writes EMAIL = 1 for a delivered letter; false (the letter remembered)
// when it cannot be written.
bool FlagDelivered(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const TLetter& letter) {
    try {
        SetEmailFlag(in, letter.oid, 1);
    } catch (const std::exception& e) {
        state.deliveredNotFlagged.insert(letter.oid);
        const std::string line = LogLine(false, "E-mail enviado Carta Correção nº: " + letter.nome +
                                                    ", mas a marca de enviado não foi gravada (" + e.what() +
                                                    "); nenhum e-mail é enviado até que ela seja gravada.");
        in.mCartaCorrecao.Add(line);
        try {
            AppendLogText(in.letterLog, line);
        } catch (const std::exception&) {
        }
        return false;
    }
    state.deliveredNotFlagged.erase(letter.oid);
    state.deliveredAddresses.erase(letter.oid);
    return true;
}

// Sends one letter to its addresses and flags it. False when the pass must
// end: a transient failure of the server, or a delivered letter whose flag
// could not be written.
bool SendLetter(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, TMailRetryState& retry,
                const TLetter& letter) {
    std::string keyMonth;
    if (!AccessKeyMonthFolder(letter.key, keyMonth)) {
        History(in, letter, "Chave de acesso inválida na Carta Correção nº: " + letter.nome + ": " + letter.key);
        MarkFailed(in, letter);
        return true;
    }
    const auto& arquivos = in.nfe.Configuracoes().Arquivos();
    const TFileLayout layout{arquivos.PathEvento, arquivos.SepararPorMes(), arquivos.AdicionarLiteral()};
    const std::string sequence = RightStr("000" + letter.codigo, 2);
    const std::string expected = EventFileName(layout, keyMonth, kCorrectionLetterEventCode, letter.key, sequence);
    const std::string found =
        FindEventFile(layout, keyMonth, kCorrectionLetterEventCode, letter.key, sequence, keyMonth, Now());
    const std::string eventFile = found.empty() ? expected : found;

    std::string party;
    SelectPartyEmails(in.connection, in.databaseType, in.letterLog, letter.numord, in.user, letter.tipo, party);
    const std::string subject = "Carta correção: " + letter.numnota;
    const TStringList body = CorrectionLetterBody(letter.numnota, letter.key, letter.protocolo, letter.dataProtocolo,
                                                  letter.correcao);
    const std::string sending = "Enviando e-mail Carta Correção nº: " + letter.nome + ". Nota Fiscal : " +
                                letter.numnota + " - Email: " + party + " - Arquivo:" + eventFile;
    in.mCartaCorrecao.Add(LogLine(true, sending));
    History(in, letter, sending);

    std::vector<std::string> addresses, dropped;
    AddRecipientsChecked(addresses, dropped, party);
    AddRecipientsChecked(addresses, dropped, in.auditAddress);
    for (const auto& address : dropped) History(in, letter, "Endereço de e-mail inválido descartado: " + address);
    if (addresses.empty()) {
        SetEmailFlag(in, letter.oid, 2);
        in.mCartaCorrecao.Add(TimeStamped("] Não encontrou e-mail para envio: Carta Correção nº: " + letter.nome));
        History(in, letter, "Não encontrou e-mail para envio");
        return true;
    }
    if (found.empty()) {
        History(in, letter, "Arquivo da Carta Correção não encontrado: " + expected);
        MarkFailed(in, letter);
        return true;
    }
    const std::string item = "CC " + letter.oid;
    std::set<std::string>& delivered = state.deliveredAddresses[letter.oid];
    try {
        for (const auto& address : addresses) {
            if (delivered.count(address) != 0) continue;  // delivered before a transient failure
            SendMailMessage(in.nfe, in.mail, in.account, address, subject, eventFile, "", "", &body);
            delivered.insert(address);
            RecordDelivery(retry, item);
        }
    } catch (const std::exception& e) {
        const std::string failure =
            std::string("Erro ao enviar e-mail da Carta Correção nº: ") + letter.nome + ": " + MailFailureText(e.what());
        if (in.mail.LastFailureKind() == mfkTransient &&
            !RecordTransientFailure(retry, in.retryPolicy, item, Now())) {
            const std::string next = FormatDateTime("dd/mm/yyyy hh:nn:ss", retry.nextTry);
            History(in, letter, "Falha temporária no envio do e-mail; a carta continua pendente. Próxima tentativa "
                                "após " + next + ". " + failure);
            in.mCartaCorrecao.Add(LogLine(false, "Falha temporária do servidor de e-mail; envio interrompido até " +
                                                     next + ". " + failure));
            return false;
        }
        // The addresses not yet tried are left out: the letter is failed as a whole.
        History(in, letter, failure);
        ForgetItem(retry, item);
        state.deliveredAddresses.erase(letter.oid);
        MarkFailed(in, letter);
        return true;
    }
    if (!FlagDelivered(in, state, letter)) return false;
    in.mCartaCorrecao.Add(LogLine(true, "E-mail enviado Carta Correção nº: " + letter.nome));
    History(in, letter, "E-mail enviado Carta Correção nº: " + letter.nome);
    return true;
}

}  // namespace

std::string CorrectionLetterQuery(int databaseType, const std::string& branchSetting) {
    const std::string branch = branchSetting.empty() ? std::string() : " AND NF.FILIAL in " + BranchListText(branchSetting);
    TStringList sql;
    sql.Add("SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, C.DATAPROTOCOLO, "
            "C.CORRECAO, 1 AS TIPO FROM CARTACORRECAO_R C, NFSAIDACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    AND "
            "C.RSITUACAO = 35914    AND C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM "
            "STATUSFILANFE)");
    if (!branch.empty()) sql.Add(branch);
    sql.Add(std::string(" UNION ALL SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, "
                        "C.DATAPROTOCOLO, C.CORRECAO, 2 AS TIPO ") +
            "FROM CARTACORRECAO_R C, NFENTRACAD NF " + "WHERE C.OID > 7 AND C.EMAIL = 0 " +
            "   AND C.RSITUACAO = 35914 " + "   AND C.TWNUMORDNFS = NF.NUMORD " +
            "    AND NF.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE)");
    if (!branch.empty()) sql.Add(branch);
    sql.Add(databaseType == 1 ? "ORDER BY 7" : "ORDER BY C.DATAPROTOCOLO");
    return sql.Text();
}

TStringList CorrectionLetterBody(const std::string& numnota, const std::string& key, const std::string& protocolo,
                                 TDateTime dataProtocolo, const std::string& correcao) {
    return TStringList{
        "Nota Fiscal : " + TrimRight(numnota) + " foi corrigida conforme arquivo XML anexo",
        "",
        "Nota Fiscal: " + TrimRight(numnota),
        "Chave NFe: " + key,
        "Protocolo: " + protocolo,
        "Data Protocolo: " + FormatDateTime("dd/mm/yyyy hh:nn:ss", dataProtocolo),
        "Correção: " + correcao,
        "",
        "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
        "1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o "
        "erro nao esteja relacionado com: ",
        "I - as variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
        "quantidade, valor da operacao ou da prestacao; ",
        "II - a correcao de dados cadastrais que implique mudanca do remetente ou do destinatario; ",
        "III - a data de emissao ou de saida.",
    };
}

void RunCorrectionLetterWorkflow(const TCorrectionLetterInputs& in) {
    ProcessMessages();
    std::vector<TLetter> letters;
    {
        TSQLQuery query(in.connection);
        query.SetSQL(CorrectionLetterQuery(in.databaseType, in.branchSetting));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            TLetter letter;
            letter.numnota = query.FieldByName("NUMNOTA").AsString();
            letter.key = Trim(query.FieldByName("CHAVENFE").AsString());
            letter.nome = query.FieldByName("NOME").AsString();
            letter.codigo = Trim(query.FieldByName("CODIGO").AsString());
            letter.numord = Trim(query.FieldByName("NUMORD").AsString());
            letter.oid = Trim(query.FieldByName("OID").AsString());
            letter.protocolo = query.FieldByName("PROTOCOLO").AsString();
            letter.dataProtocolo = query.FieldByName("DATAPROTOCOLO").AsDateTime();
            letter.correcao = query.FieldByName("CORRECAO").AsString();
            letter.tipo = static_cast<int>(query.FieldByName("TIPO").AsInteger());
            letters.push_back(std::move(letter));
        }
    }
    TCorrectionLetterState passState;
    TMailRetryState passRetry;
    TCorrectionLetterState& state = in.state != nullptr ? *in.state : passState;
    TMailRetryState& retry = in.retry != nullptr ? *in.retry : passRetry;
    // Letters delivered earlier are only flagged, never sent again; while
    // one cannot be flagged nothing is sent.
    const std::set<std::string> deliveredEarlier = state.deliveredNotFlagged;
    for (const std::string& oid : deliveredEarlier) {
        const bool selected =
            std::any_of(letters.begin(), letters.end(), [&](const TLetter& letter) { return letter.oid == oid; });
        if (!selected) state.deliveredNotFlagged.erase(oid);  // flagged by someone else
    }
    for (const auto& letter : letters) {
        if (deliveredEarlier.count(letter.oid) != 0 && !FlagDelivered(in, state, letter)) return;
    }
    for (const auto& letter : letters) {
        if (deliveredEarlier.count(letter.oid) != 0) continue;
        if (!MaySendNow(retry, Now())) return;
        ProcessMessages();
        if (!SendLetter(in, state, retry, letter)) return;
    }
}

}  // namespace vrel
