#include "app/InvoiceEmailWorkflow.h"

#include <optional>

#include "app/CmdUnitNFe.h"
#include "app/DatabaseBooking.h"
#include "app/EmailFileNames.h"
#include "app/EmailQueueQueries.h"
#include "app/EmailRecipients.h"
#include "app/HistoryRows.h"
#include "app/ProcessMessages.h"
#include "nfe_component/VrelNFe.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

constexpr const char* kSendFailure = "Erro ao enviar NFe via e-mail. Mensagem: ";
constexpr int kMemoLineLimit = 1000;

constexpr const char* kNothingToSend = "] Não existe NF-e para ser enviada";

std::string Memo(bool ok, const std::string& text) { return LogLine(ok, text); }

// Whether the memo's last line ends with the text.
bool EndsWith(const TMemo& memo, const std::string& text) {
    return memo.Count() > 0 && EndsStr(text, memo.Lines[memo.Count() - 1]);
}

// One failure of an address: history, inconsistency, log line, memo line
// and the invoice's status, in this order.
void BookFailure(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& code,
                 const std::string& text, const std::string& memoText, const std::string& status) {
    InsertHistory(in.connection, in.databaseType, in.emailLog, text, numord, in.user);
    InsertInconsistency(in.connection, in.databaseType, in.emailLog, code, text, numord, in.user);
    AppendLogText(in.emailLog, LogLine(false, text));
    in.mEmail.Add(LogLine(false, memoText));
    UpdateEmailStatus(in.connection, in.databaseType, in.emailLog, numord, in.user, status);
}

// The invoice's XML is not where its name says (status 4, E04).
void BookMissingXml(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& xmlName) {
    const std::string text = kSendFailure + ("Arquivo para envio não encontrado [" + xmlName + "]");
    BookFailure(in, numord, "E04", text, text, "4");
}

void History(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& text) {
    InsertHistory(in.connection, in.databaseType, in.emailLog, text, numord, in.user);
}

// Writes status 2 and reads it back: true when the database holds it.
bool WriteSentStatus(const TInvoiceEmailInputs& in, const std::string& numord) {
    UpdateEmailStatus(in.connection, in.databaseType, in.emailLog, numord, in.user, "2");
    if (!IsSpliceableNumber(numord)) return false;
    try {
        std::string value;
        return FirstRowText(in.connection, "select femail from dadosnotanfe where numord = " + numord, "femail",
                            value) &&
               Trim(value) == "2";
    } catch (const std::exception&) {
        return false;
    }
}

// A log line that must not undo what was done before it.
void AppendLogQuietly(const std::string& logFile, const std::string& line) {
    try {
        AppendLogText(logFile, line);
    } catch (const std::exception&) {
    }
}

void BookDeliveredInvoice(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf) {
    if (WriteSentStatus(in, numord)) {
        in.state.deliveredNotBooked.erase(numord);
        return;
    }
    in.state.deliveredNotBooked.insert(numord);
    const std::string line = LogLine(false, "Numord: " + numord + ". Número: " + nnf +
                                                ". E-mail entregue, mas o status de enviado não foi gravado; "
                                                "a nota não será enviada de novo nesta execução.");
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
}

void RetryDeliveredStatus(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf) {
    const bool written = WriteSentStatus(in, numord);
    if (written) in.state.deliveredNotBooked.erase(numord);
    const std::string line =
        written ? LogLine(true, "Numord: " + numord + ". Número: " + nnf + ". Status de e-mail enviado gravado.")
                : LogLine(false, "Numord: " + numord + ". Número: " + nnf +
                                     ". Status de e-mail enviado ainda não gravado; a nota não é enviada de novo.");
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
}

void SendStuckInvoiceAlert(const TInvoiceEmailInputs& in) {
    const TDateTime now = Now();
    if (Trim(in.responsible).empty() || DateOf(now) == DateOf(in.state.lastAlert)) return;
    // Set before trying: one try a day, whatever its outcome.
    in.state.lastAlert = now;
    try {
        TSQLQuery query(in.connection);
        query.SetSQL(StuckInvoiceQuery(in.branchSetting));
        query.Open();
        if (query.Eof()) return;
        std::string text = "Existem notas fiscais eletrônicas paradas no gerenciador de exceções: \r\n\r\n";
        bool outbound = false, inbound = false;
        for (; !query.Eof(); query.Next()) {
            const std::string tipo = query.FieldByName("tipo").AsString();
            if (tipo == "S" && !outbound) {
                outbound = true;
                text += "Nota(s) de Saída : \r\n";
            }
            if (tipo == "E" && !inbound) {
                inbound = true;
                text += "\r\nNota(s) de Entrada \r\n";
            }
            text += "      Filial = " + query.FieldByName("filial").AsString() +
                    " Quantidade = " + query.FieldByName("total").AsString() + "\r\n";
        }
        query.Close();
        TStringList lines;
        lines.SetText(text);
        SendMailMessage(in.nfe, in.mail, in.account, in.responsible, "Notas Paradas no Gerenciador de Exceções", "",
                        "", "", &lines);
        in.mEmail.Add(TimeStamped("] Enviado e-mail para responsável"));
    } catch (const std::exception& e) {
        const std::string line =
            LogLine(false, std::string("Falha ao enviar e-mail para responsável (notas paradas): ") + e.what());
        in.mEmail.Add(line);
        AppendLogQuietly(in.emailLog, line);
    }
}

// The answer of the processor turned into the address's outcome.
TAddressOutcome BookAnswer(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& xmlName,
                           const std::string& answer) {
    if (answer == kEmailSentReply) return TAddressOutcome::Sent;
    if (answer == "Arquivo " + xmlName + " não encontrado.") {
        BookMissingXml(in, numord, xmlName);
    } else if (ContainsText(answer, "SMTP ERROR:")) {
        const std::string text = kSendFailure + ("Falha conexão SMTP." + answer);
        BookFailure(in, numord, "E07", text, "Numord: " + numord + ". " + text, "6");
    } else {
        const std::string text = kSendFailure + answer;
        BookFailure(in, numord, "E07", text, "Numord: " + numord + ". " + text, "6");
    }
    return TAddressOutcome::Failed;
}

}  // namespace

std::string StuckInvoiceQuery(const std::string& branchSetting) {
    const std::string branch =
        branchSetting.empty() ? std::string() : "AND NF.FILIAL in " + BranchListText(branchSetting) + " ";
    return "SELECT COUNT(*) AS TOTAL, 'S' AS TIPO,FILIAL FROM NfSaidaCad NF JOIN ComplementoNfSaida CN ON "
           "NF.NumOrd = CN.NumOrd WHERE NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS NULL) " +
           branch + "GROUP BY NF.FILIAL " + "UNION " + "SELECT COUNT(*) AS Total, 'E' AS TIPO, FILIAL " +
           "FROM NfEntraCad NF " + "JOIN ComplementoNfEntra CN ON NF.NumOrd = CN.NumOrd " + "WHERE " +
           "NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS NULL) " + branch + "GROUP BY NF.FILIAL";
}

std::string InvoiceQueueQuery(const std::string& branchSetting) {
    if (branchSetting.empty()) {
        return "select d.demi as emissao, d.numord , d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, "
               "tpoint.valor as simpfatu  from dadosnotanfe d        inner join complementonfsaida c on d.numord = "
               "c.numord        inner join nfsaidacad s on c.numord = s.numord        inner join tpo_r tpo on "
               "tpo.HIERARQUIANUMERO = s.tpo        left join TPOINTERFERENCIA tpoint  on tpo.oid = tpoint.rtpo and "
               "RTPOINTEGRACAO = 30413 where d.tpnf = 1 and d.femail in (1,8) and c.numeroprotocolo <> 0 union all "
               "select d.demi as emissao, d.numord, d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, "
               "tpoint.valor as simpfatu  from dadosnotanfe d        inner join complementonfentra c on d.numord = "
               "c.numord and c.numeroprotocolo <> 0        inner join nfentracad n on d.numord = n.numord and n.tpo "
               "like '6_%'        inner join tpo_r tpo on tpo.HIERARQUIANUMERO = n.tpo        left join "
               "TPOINTERFERENCIA tpoint  on tpo.oid = tpoint.rtpo and RTPOINTEGRACAO = 30413 where d.femail = 7 "
               "order by emissao ";
    }
    const std::string branches = BranchListText(branchSetting);
    return std::string(
               "select d.demi as emissao, d.numord , d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, "
               "tpoint.valor as simpfatu  from dadosnotanfe d        inner join complementonfsaida c on d.numord = "
               "c.numord        inner join nfsaidacad s on c.numord = s.numord        inner join tpo_r tpo on "
               "tpo.HIERARQUIANUMERO = s.tpo        left join TPOINTERFERENCIA tpoint  on tpo.oid = tpoint.rtpo and "
               "RTPOINTEGRACAO = 30413 where d.tpnf = 1 and d.femail in (1,8) and c.numeroprotocolo <> 0 and "
               "s.filial in ") +
           branches + "union all " +
           "select d.demi as emissao, d.numord, d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, tpoint.valor "
           "as simpfatu " +
           " from dadosnotanfe d " + "       inner join complementonfentra c on d.numord = c.numord and "
           "c.numeroprotocolo <> 0 " +
           "       inner join nfentracad n on d.numord = n.numord and n.tpo like '6_%' " +
           "       inner join tpo_r tpo on tpo.HIERARQUIANUMERO = n.tpo " +
           "       left join TPOINTERFERENCIA tpoint  on tpo.oid = tpoint.rtpo and RTPOINTEGRACAO = 30413 " +
           "where d.femail = 7 and n.filial in " + branches + "order by emissao ";
}

TAddressOutcome EmailInvoiceToAddress(const TInvoiceEmailInputs& in, const std::string& address,
                                      const std::string& numord, const std::string& nnf, const std::string& subject,
                                      const std::string& cancelFlag, int tpnf, std::string& sentLogLine, bool sameInvoice) {
    if (address.empty()) return TAddressOutcome::NotBooked;
    const std::string direction = tpnf == 1 ? "S" : "E";
    in.mEmail.Add(Memo(true, "E-mail: " + address));
    History(in, numord, "E-mail: " + address);
    in.mEmail.Add(Memo(true, "Histórico gravado: " + numord + ". Número: " + nnf));

    std::string key;
    SelectAccessKey(in.connection, in.databaseType, in.emailLog, numord, direction, in.user, key);
    key = Trim(key);
    std::string keyMonth;
    if (!AccessKeyMonthFolder(key, keyMonth)) {
        const std::string text =
            std::string(kSendFailure) + "Chave de acesso não encontrada ou incorreta na base de dados.";
        BookFailure(in, numord, "E05", text, "Numord: " + numord + ". " + text, "5");
        return TAddressOutcome::Failed;
    }

    const auto& arquivos = in.nfe.Configuracoes().Arquivos();
    const TFileLayout xmlLayout{in.xmlFolder, arquivos.SepararPorMes(), arquivos.AdicionarLiteral()};
    const TFileLayout eventLayout{arquivos.PathEvento, arquivos.SepararPorMes(), arquivos.AdicionarLiteral()};
    const std::string xmlName = InvoiceXmlFileName(xmlLayout, key, keyMonth);
    const TDateTime now = Now();
    const std::string sendingMonth = MonthFolderOf(now);
    const std::string expectedEvent = EventFileName(eventLayout, sendingMonth, kCancellationEventCode, key, "01");
    const std::string foundEvent =
        FindEventFile(eventLayout, sendingMonth, kCancellationEventCode, key, "01", keyMonth, now);
    const std::string eventName = foundEvent.empty() ? expectedEvent : foundEvent;

    if (!FileExists(xmlName)) {
        BookMissingXml(in, numord, xmlName);
        return TAddressOutcome::Failed;
    }
    in.mEmail.Add(Memo(true, "Arquivo a ser enviado via e-mail selecionado com sucesso: " + xmlName));
    History(in, numord, "Arquivo a ser enviado via e-mail selecionado com sucesso: " + xmlName);
    if (!foundEvent.empty()) {
        in.mEmail.Add(Memo(true, "Arquivo cancelamento a ser enviado via e-mail selecionado com sucesso: " + eventName));
        History(in, numord, "Arquivo de cancelamento a ser enviado via e-mail selecionado com sucesso: " + eventName);
    } else if (cancelFlag == "C") {
        in.mEmail.Add(Memo(false, "Numord: " + numord + ". Arquivo de cancelamento não encontrado: " + expectedEvent));
        History(in, numord, "Arquivo de cancelamento não encontrado: " + expectedEvent);
    }
    in.mEmail.Add(Memo(true, "Histórico gravado: " + numord + ". Número: " + nnf));

    // Address and file names quoted, so that "," or ")" inside them cannot
    // shift the parameters.
    const std::string command = "NFE.EnviarEmail(" + QuoteCommandParam(address) + "," + QuoteCommandParam(xmlName) +
                                (Trim(in.pdfFolder).empty() ? ",0," : ",1,") + cancelFlag + "," +
                                QuoteCommandParam(eventName) + ")";
    TVrelNFeCmd cmd;
    try {
        cmd.SetComando(command);
        const TSmtpAccount& a = in.account;
        const TNFeCommandInputs processor{in.nfe,       in.connection, in.databaseType, in.emailLog,
                                          numord,       direction,     in.user,         in.branchSetting,
                                          in.pdfFolder, a.server,      a.port,          a.sender,
                                          a.login,      a.password,    subject,         in.bodyLines,
                                          a.ssl,        a.tls,         false,           false,
                                          cmd,          in.saveXml,    in.mail,         in.commandMemos,
                                          a.limits,     sameInvoice};
        ProcessNFeCommand(processor);
    } catch (const EInvalidInvoiceFile& e) {
        const std::string text = kSendFailure + e.Message();
        BookFailure(in, numord, "E04", text, "Numord: " + numord + ". " + text, "4");
        return TAddressOutcome::Failed;
    } catch (const std::exception& e) {
        in.mEmail.Add(Memo(false, "Numord: " + numord + ". " + cmd.Resposta() + e.what()));
        return TAddressOutcome::NotBooked;
    }
    const std::string answer = cmd.Resposta();
    // A failure answer is tagged as one (its booking follows).
    in.mEmail.Add(Memo(answer == kEmailSentReply, "Numord: " + numord + ". " + answer));
    const TAddressOutcome outcome = BookAnswer(in, numord, xmlName, answer);
    if (outcome == TAddressOutcome::Sent) {
        sentLogLine = LogLine(true, "E-mail enviado com sucesso para: " + address + ". Arquivo: " + xmlName +
                                        (cancelFlag == "C" ? "  Arquivo Cancelamento: " + eventName : ""));
    }
    return outcome;
}

void RunInvoiceEmailWorkflow(const TInvoiceEmailInputs& in) {
    SendStuckInvoiceAlert(in);

    TSQLQuery query(in.connection);
    query.SetSQL(InvoiceQueueQuery(in.branchSetting));
    query.Open();
    if (in.mEmail.Count() > kMemoLineLimit) in.mEmail.Clear();
    if (query.Eof()) {
        // Once until something else is written: a note every tick would
        // bury the lines that matter.
        if (!EndsWith(in.mEmail, kNothingToSend)) in.mEmail.Add(TimeStamped(kNothingToSend));
        return;
    }
    for (; !query.Eof(); query.Next()) {
        ProcessMessages();
        const std::string numord = Trim(query.FieldByName("numord").AsString());
        const std::string nnf = Trim(query.FieldByName("nnf").AsString());
        const std::string cancelProtocol = Trim(query.FieldByName("numeroprotocolocancelamento").AsString());
        const int tpnf = static_cast<int>(query.FieldByName("tpnf").AsInteger());
        const int femail = static_cast<int>(query.FieldByName("femail").AsInteger());
        const TField& simpfatuField = query.FieldByName("simpfatu");
        const std::string simpfatu = simpfatuField.IsNull() ? "N" : Trim(simpfatuField.AsString());

        if (in.state.deliveredNotBooked.count(numord) != 0) {
            RetryDeliveredStatus(in, numord, nnf);
            continue;
        }
        in.mEmail.Add(Memo(true, "Nota selecionada para envio via e-mail: " + numord + ". Número: " + nnf));
        History(in, numord, "Nota selecionada para envio via e-mail com êxito");

        std::string party;
        SelectOrderEmails(in.connection, in.databaseType, in.emailLog, numord, in.user, tpnf, party);
        if (party.empty()) SelectPartyEmails(in.connection, in.databaseType, in.emailLog, numord, in.user, tpnf, party);
        std::string carrier;
        if (femail == 8 || (in.carrierFlag && simpfatu == "N") || (in.carrierSimpleFlag && simpfatu == "S")) {
            SelectCarrierEmails(in.connection, in.databaseType, in.emailLog, numord, in.user, carrier);
        }
        const std::vector<std::string> recipients = InvoiceRecipients(party, in.auditAddress, carrier, femail == 8);
        const std::string cancelFlag = cancelProtocol.size() >= 2 ? "C" : "";
        const std::string subject = in.subject + " " + nnf;

        if (recipients.empty()) {
            UpdateEmailStatus(in.connection, in.databaseType, in.emailLog, numord, in.user, "3");
            in.mEmail.Add(TimeStamped("] Não encontrou e-mail para envio: " + numord + ". Número: " + nnf));
            History(in, numord, "Não encontrou e-mail para envio");
            continue;
        }
        // The invoice's status is the worst outcome of its addresses: 2 is
        // written once, after every address was accepted.
        bool everyAddressSent = true;
        std::vector<std::string> sentLines;
        // Once a message of this invoice is out, no pump runs until the
        // invoice is booked: the window could end the process there.
        std::optional<TMessagePumpOverride> noPump;
        for (const auto& address : recipients) {
            std::string sentLine;
            // The invoice is parsed for its first address only.
            if (EmailInvoiceToAddress(in, address, numord, nnf, subject, cancelFlag, tpnf, sentLine,
                                      &address != &recipients.front()) == TAddressOutcome::Sent) {
                sentLines.push_back(sentLine);
                if (!noPump) noPump.emplace(TMessagePump());
            } else {
                everyAddressSent = false;
            }
        }
        if (everyAddressSent) BookDeliveredInvoice(in, numord, nnf);
        for (const auto& line : sentLines) AppendLogQuietly(in.emailLog, line);
    }
}

}  // namespace vrel
