// "cancelarnfe", "inutilizarnfe" and "cancelarinutilizarnfe": an authorised
// invoice cancelled by event, a range of numbers voided, and the number of
// an invoice voided after making sure the authority never authorised it.
#include "app/CommandMethods.h"
#include "app/DatabaseBooking.h"
#include "app/EmailFileNames.h"
#include "app/LogFiles.h"
#include "app/HistoryRows.h"
#include "app/EmailQueueQueries.h"
#include "app/FailureBooking.h"
#include "app/PostProcessing.h"
#include "app/ProcessedEventFile.h"
#include "app/TransmissionBookkeeping.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The e-mail status of the invoice ("" when it cannot be read).
std::string EmailStatus(const TNFeCommandInputs& in) {
    if (!IsSpliceableNumber(in.numord)) return {};
    std::string status;
    try {
        FirstRowText(in.connection, "select femail from dadosnotanfe where numord = " + in.numord, "femail", status);
    } catch (const Exception&) {
        status.clear();
    }
    return Trim(status);
}

// A cancellation the row does not hold as booked, G13: an inconsistency
// names the key and what is known; when the row is this invoice's, its
// e-mail leaves the queue (status 0, as before the business system asked
// for it), so an invoice that is, or may be, cancelled is never mailed as
// valid.
void BookCancellationNotice(const TNFeCommandInputs& in, std::string text, bool sameInvoice) {
    const std::string queued = sameInvoice ? EmailStatus(in) : std::string();
    if (queued == "1" || queued == "7" || queued == "8") {
        UpdateEmailStatus(in.connection, in.databaseType, in.logFile, in.numord, in.user, "0");
        text += " E-mail retirado da fila.";
    }
    InsertInconsistency(in.connection, in.databaseType, in.logFile, "G13", text, in.numord, in.user);
    InsertHistory(in.connection, in.databaseType, in.logFile, text, in.numord, in.user);
    MemosOf(in).mCancelamento.Add(CommandFailureLine(in.numord, ". " + text));
}

// A cancellation the authority holds that the row cannot take.
void BookUnsettledCancellation(const TNFeCommandInputs& in, const std::string& key, const std::string& protocol,
                               const std::string& why, bool sameInvoice) {
    BookCancellationNotice(in,
                           "NFe " + key + " cancelada na SEFAZ" +
                               (protocol.empty() ? std::string() : " (protocolo de cancelamento " + protocol + ")") +
                               ", cancelamento não registrado: " + why + ".",
                           sameInvoice);
}

// The event file: the event folder, the month of the event itself when
// files are kept by month, and the event's own name; where the e-mail pass
// looks for it.
std::string CancellationEventFile(const TVrelNFe& nfe, const std::string& key, TDateTime when) {
    const auto& files = nfe.Configuracoes().Arquivos();
    const TFileLayout layout{files.PathEvento, files.SepararPorMes(), files.AdicionarLiteral()};
    return EventFileName(layout, MonthFolderOf(when != 0 ? when : Now()), kCancellationEventCode, key, "01");
}

// The file already holds the registered cancellation of the key with that
// protocol (read as XML: the event's key and type, the result's protocol).
bool HoldsEvent(const std::string& file, const std::string& key, const std::string& protocol) {
    const TProcessedEvent event = ReadProcessedEvent(file);
    return event.read && event.key == Trim(key) && event.type == teCancelamento &&
           event.protocol == Trim(protocol) && !event.protocol.empty();
}

// The cancellation's archive row, naming its event file once that file
// holds the event as the authority registered it (however the cancellation
// was learned: the event's own answer or a query of the key, which carries
// the same registered event). Without the event the archive names no file
// that does not exist: the history says why.
void StoreCancellationEvent(const TNFeCommandInputs& in, const std::string& key, const TEventFound& c) {
    const std::string file = CancellationEventFile(in.nfe, key, c.when);
    std::string why;
    if (!HoldsEvent(file, key, c.protocol)) {
        if (Trim(c.xml).empty()) {
            why = "a resposta da SEFAZ não trouxe o evento";
        } else {
            try {
                const std::string folder = ExtractFilePath(file);
                if (!DirectoryExists(folder) && !ForceDirectories(folder))
                    throw Exception("pasta " + folder + " não criada");
                ReplaceFileBytes(file, c.xml);
            } catch (const std::exception& e) {
                why = e.what();
            }
        }
    }
    if (why.empty()) {
        StoreInvoiceXmlRecord(in.connection, in.databaseType, 6, in.logFile, in.numord, in.user, key, in.direction,
                              file, in.storeAlways);
        return;
    }
    const std::string text = "Chave " + Trim(key) + ", protocolo de cancelamento " + Trim(c.protocol) +
                             ": arquivo do evento de cancelamento não gravado (" + file + "): " + why + ".";
    InsertHistory(in.connection, in.databaseType, in.logFile, text, in.numord, in.user);
    AppendLogText(in.logFile, text);
}

// The cancellation booked: its protocol, situation "8", the success line
// (". " + `report`), the e-mail of the cancellation and the XML archive.
// Nothing but the unsettled booking when its protocol cannot be written, so
// the invoice is never left "8" without it (it would be mailed as valid).
void RecordCancellation(const TNFeCommandInputs& in, const std::string& key, const TEventFound& c,
                        const std::string& report) {
    TCommandMemos& memos = MemosOf(in);
    // The cancellation is the key's: booked on the row only when the row
    // holds that key and no other authorised key of the order takes its place.
    const TCancellationRoute route = TKeyBooking(in).Cancellation(key, c.protocol, c.when);
    if (route == TCancellationRoute::AlreadyBooked) return Success(in, memos.mCancelamento, ". " + report);
    if (route != TCancellationRoute::Row) {
        Success(in, memos.mCancelamento, ". " + report);
        StoreCancellationEvent(in, key, c);
        return;
    }
    if (!WriteCancellationProtocol(in.connection, in.databaseType, in.numord, in.direction, c.protocol, in.logFile,
                                   in.user, c.when))
        return BookUnsettledCancellation(in, key, c.protocol, "protocolo de cancelamento não gravado", true);
    FinishQueueEntry(in.connection, in.databaseType, "NFe cancelada com êxito", "8", in.logFile, in.branchSetting,
                     in.direction, in.numord, in.user);
    Success(in, memos.mCancelamento, ". " + report);
    // The event file first: the e-mail pass attaches it to the cancellation it mails.
    StoreCancellationEvent(in, key, c);
    UpdateEmailStatus(in.connection, in.databaseType, in.logFile, in.numord, in.user, "1");
}

// The query's answer for an already cancelled invoice: its reply and
// recording, or the "not processed yet" failure.
void RecordFromQuery(const TNFeCommandInputs& in, const std::string& key) {
    const TNFeConsulta& consulta = in.nfe.WebServices().Consulta();
    const TEventFound c = CancellationInQuery(consulta);
    if (!Trim(c.protocol).empty()) {
        in.command.SetResposta(EventResultBlock("[CANCELAMENTO]", consulta.verAplic(), consulta.TpAmb(),
                                                consulta.cStat(), consulta.XMotivo(), key, c.when, c.protocol));
        RecordCancellation(in, key, c, in.command.Resposta());
        return;
    }
    BookCommandFailure(in, MemosOf(in).mCancelamento, "P", std::to_string(consulta.cStat()), ". " + consulta.Msg(),
                       "Servidor SEFAZ ainda não processou o cancelamento, aguarde. Mensagem: " + consulta.Msg(),
                       "Servidor SEFAZ ainda não processou o cancelamento, aguarde.");
}

bool CancelledStatus(int cStat) { return cStat == 101 || cStat == 135 || cStat == 136 || cStat == 155 || cStat == 999; }

// The cancellation event went out and its answer was lost (or could not be
// read): the authority may have registered it. The key is asked about, and
// what the query shows is booked: the cancellation it carries; the invoice
// still valid (the failure, as before); no answer: the failure, and the
// invoice, which may be cancelled, leaves the mail queue while the outcome
// is unknown, with a G13 naming the key to ask about.
void SettleLostCancellationReply(const TNFeCommandInputs& in, const std::string& key, const std::string& message) {
    TNFeConsulta& consulta = in.nfe.WebServices().Consulta();
    std::string asked;
    bool stillValid = false;
    try {
        QueryWithoutDigest(in.nfe, key);
        asked = std::to_string(consulta.cStat()) + " " + consulta.XMotivo();
        if (CancelledStatus(consulta.cStat()) && !CancellationInQuery(consulta).protocol.empty())
            return RecordFromQuery(in, key);
        const TProcNFe& prot = consulta.protNFe();
        stillValid = TVrelNFe::CstatProcessado(consulta.cStat()) && (prot.cStat == 100 || prot.cStat == 150);
    } catch (const std::exception& e) {
        asked = e.what();
    }
    BookDetail(in, MemosOf(in).mCancelamento, "J", "C08",
               ". Erro na consulta da chave para cancelamento. Mensagem: " + message + " Consulta da chave " + key +
                   ": " + SingleLine(asked),
               "Erro na consulta da chave para cancelamento.");
    if (stillValid) return;
    BookCancellationNotice(in,
                           "NFe " + key + ": cancelamento transmitido com resultado desconhecido: consultar a chave " +
                               key + " quando a SEFAZ voltar a responder. Consulta da chave: " + SingleLine(asked) +
                               ".",
                           TKeyBooking(in).RowHolds(key));
}

}  // namespace

void CancelarNFe(const TNFeCommandInputs& inputs) {
    // Every answer of the command is about this key, whatever key the row holds.
    const TNFeCommandInputs in = AboutKey(inputs, inputs.command.Params(0));
    TVrelNFeCmd& cmd = in.command;
    TCommandMemos& memos = MemosOf(in);
    TVrelNFe& nfe = in.nfe;
    const std::string key = cmd.Params(0);
    const std::string justification = cmd.Params(1);
    TNFeConsulta& consulta = nfe.WebServices().Consulta();
    const TvogTipoEmissao previousForm = nfe.Configuracoes().Geral().FormaEmissao();
    struct TRestore {
        TVrelNFe& nfe;
        TvogTipoEmissao form;
        ~TRestore() { nfe.Configuracoes().Geral().SetFormaEmissao(form); }
    } restore{nfe, previousForm};
    // Until the event's answer is read (the query, building and sending the
    // event) a failure is booked as a failure to reach the cancellation;
    // after it, as a failure of the cancellation itself.
    bool answered = false;
    try {
        nfe.NotasFiscais().Clear();
        bool ok = false;
        TvogTipoEmissao form = CodeToTipoEmissao(ok, key.size() >= 35 ? key.substr(34, 1) : std::string());
        if (key.rfind("31", 0) == 0 && ContainsFolded(justification, "extemporaneo")) form = teNormal;
        nfe.Configuracoes().Geral().SetFormaEmissao(form);
        const bool queried = QueryWithoutDigest(nfe, key);
        // What the answer states is booked as every command that asks the
        // key books it; the event goes out only for a key still authorised.
        TKeyAnswerRoad road;
        road.memo = &memos.mCancelamento;
        road.denialHistory = "Erro ao cancelar NFe. Nota denegada.";
        const TEventFound found = CancellationInQuery(consulta);
        if (TVrelNFe::CstatCancelada(consulta.cStat()) && !found.protocol.empty()) {
            cmd.SetResposta(EventResultBlock("[CANCELAMENTO]", consulta.verAplic(), consulta.TpAmb(), consulta.cStat(),
                                             consulta.XMotivo(), key, found.when, found.protocol));
            road.cancellationReport = cmd.Resposta();
        }
        const TKeyAnswerBooked learned = BookKeyAnswer(in, key, road);
        if (!queried || consulta.cStat() == 217) {
            BookCommandFailure(in, memos.mCancelamento, "P", std::to_string(consulta.cStat()), ". " + consulta.Msg(),
                               "Erro ao cancelar NFe. Mensagem: " + consulta.Msg(), "Erro ao cancelar NFe.");
            return;
        }
        // A denied invoice is final for its number and cannot be cancelled;
        // a cancelled one is booked cancelled, no event goes out.
        if (learned.at.answered &&
            (learned.at.state == TKeyState::Denied || learned.at.state == TKeyState::Cancelled))
            return;
        if (CancelledStatus(consulta.cStat())) {
            RecordFromQuery(in, key);
            return;
        }
        TEventoNFe& request = nfe.EventoNFe();
        request.Evento.Clear();
        request.idLote = 1;
        TInfEvento& event = request.Evento.New()->InfEvento;
        event.chNFe = key;
        event.CNPJ = cmd.Params(0).size() >= 20 ? cmd.Params(0).substr(6, 14) : std::string();
        event.dhEvento = Now() - (in.oneHourBack ? 1.0 / 24 : 0.0);
        event.tpEvento = teCancelamento;
        const int state = StrToIntDef(key.substr(0, 2), 0);
        if (state == 15 || state == 21 || state == 22 || state == 24 || state == 32) event.SetcOrgao(state);
        event.detEvento.xJust = justification;
        event.detEvento.nProt = consulta.Protocolo();
        try {
            nfe.EnviarEvento(1);
        } catch (const std::exception& e) {
            if (!nfe.WebServices().EnvEvento().Transmitido()) throw;
            return SettleLostCancellationReply(in, key, e.what());
        }
        const TRetEventoNFe& answer = nfe.WebServices().EnvEvento().EventoRetorno();
        if (answer.retEvento.Count() == 0) throw Exception("Evento sem retorno: " + nfe.WebServices().EnvEvento().xMotivo());
        const TRetInfEvento& result = answer.retEvento.Items(0)->RetInfEvento;
        const int status = result.cStat;
        if (status != 135 && status != 128 && status != 573 && status != 136 && status != 155) {
            BookCommandFailure(in, memos.mCancelamento, "N", "C03",
                               ". Erro ao cancelar NFe. " + std::to_string(status) + " " + result.xMotivo,
                               "Erro ao cancelar NFe." + std::to_string(status) + " " + result.xMotivo,
                               "Erro ao cancelar NFe.");
            return;
        }
        answered = true;
        cmd.SetResposta(EventResultBlock("[CANCELAMENTO]", result.verAplic, result.tpAmb, status, result.xMotivo,
                                         result.chNFe, result.dhRegEvento, result.nProt));
        if (status != 573 && !Trim(result.nProt).empty()) {
            TEventFound registered;
            registered.protocol = result.nProt;
            registered.when = result.dhRegEvento;
            registered.xml = result.XML;
            RecordCancellation(in, key, registered, cmd.Resposta());
            return;
        }
        const bool registered = status == 573 || result.xMotivo.find("Duplicidade de Evento") != std::string::npos ||
                                result.xMotivo.find("ja esta cancelada na base de dados da SEFAZ") != std::string::npos ||
                                result.xMotivo.find("Cancelamento para NF-e ja cancelada") != std::string::npos;
        if (!registered) {
            BookCommandFailure(in, memos.mCancelamento, "J", "C07", ". Erro ao cancelar NFe. Mensagem: " + result.xMotivo,
                               IsRejection(result.xMotivo) ? "Erro ao cancelar NFe. Mensagem: " + result.xMotivo
                                                           : "Erro ao cancelar NFe. Mensagem:" + result.xMotivo,
                               "Erro ao cancelar NFe.");
            return;
        }
        // The event is already registered: the query tells its protocol.
        if (!QueryWithoutDigest(nfe, key))
            BookCommandFailure(in, memos.mCancelamento, "P", std::to_string(consulta.cStat()), ". " + consulta.Msg(),
                               "Erro ao cancelar NFe. Mensagem: " + consulta.Msg(), "Erro ao cancelar NFe.");
        RecordFromQuery(in, key);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        if (!answered)
            BookDetail(in, memos.mCancelamento, "J", "C08",
                       ". Erro na consulta da chave para cancelamento. Mensagem: " + message,
                       "Erro na consulta da chave para cancelamento.");
        else if (IsCommunicationFailure(message, false))
            BookDetail(in, memos.mCancelamento, "J", "C06", ". Erro no webservice[2]. Mensagem: " + message,
                       "Erro no webservice.");
        else
            BookCommandFailure(in, memos.mCancelamento, "P", "C04", ". " + message,
                               "Erro ao cancelar NFe. Mensagem: " + message, "Erro ao cancelar NFe.");
    }
}

void BookCancellationFoundByQuery(const TNFeCommandInputs& in, const std::string& key, const std::string& receipt,
                                  const std::string& report) {
    const TNFeConsulta& consulta = in.nfe.WebServices().Consulta();
    TKeyBooking booking(in);
    const bool ownKey = booking.RowHolds(key);
    if (ownKey && Trim(SelectInvoiceSituation(in.connection, in.databaseType, in.logFile, in.numord, in.direction,
                                              in.user)) == "8") {
        // The row holds this cancellation already: said once, nothing written again.
        const TEventFound held = CancellationInQuery(consulta);
        if (IsLayoutProtocol(held.protocol) && booking.Row().cancellationProtocol == held.protocol)
            booking.Cancellation(key, held.protocol, held.when);
        if (!report.empty()) Success(in, MemosOf(in).mCancelamento, ". " + report);
        return;
    }
    const TEventFound c = CancellationInQuery(consulta);
    if (!IsLayoutProtocol(c.protocol))
        return BookUnsettledCancellation(in, key, c.protocol, "resposta sem protocolo de cancelamento", ownKey);
    const TProcNFe& prot = consulta.protNFe();
    const bool authorised = (prot.cStat == 100 || prot.cStat == 150) && IsLayoutProtocol(Trim(prot.nProt));
    if (authorised)
        booking.Keys().Settle(key, TKeyState::Authorised, prot.cStat, prot.xMotivo, Trim(prot.nProt), prot.dhRecbto);
    // The authorisation, when the row holds the key but not its protocol yet
    // (its answer was lost), is written apart from the cancellation, and
    // attached to the key's saved invoice, archived as the authorised XML.
    const bool authorisationUnbooked = ownKey && authorised && booking.Row().protocol.empty();
    if (ownKey && authorised &&
        !WriteAuthorizationData(in.connection, in.databaseType, in.numord, in.direction, Trim(prot.nProt),
                                receipt == "99" ? "0" : receipt, in.numord, key, in.logFile, in.user, prot.dhRecbto,
                                TAuthorisationWrite{true, "", false}))
        return BookUnsettledCancellation(in, key, c.protocol, "dados de autorização não gravados", true);
    if (authorisationUnbooked) booking.SaveAuthorisedInvoice(key, Trim(prot.nProt));
    RecordCancellation(in, key, c,
                       report.empty() ? "NFe cancelada na SEFAZ. Protocolo de cancelamento: " + c.protocol : report);
}

namespace {

std::string InutilizacaoReply(const TNFeInutilizacao& inut) {
    TReplyBlock block("[INUTILIZACAO]");
    block.Add("Versao", inut.verAplic())
        .AddTpAmb("TpAmb", inut.TpAmb())
        .Add("VerAplic", inut.verAplic())
        .Add("CStat", inut.cStat())
        .Add("XMotivo", inut.xMotivo())
        .Add("CUF", inut.cUF())
        .AddDate("DhRecbto", inut.dhRecbto())
        .Add("NProt", inut.Protocolo);
    return inut.Msg() + "\r\n" + block.Text();
}

void RecordVoiding(const TNFeCommandInputs& in, const std::string& protocol, bool withJustification) {
    const TNFeInutilizacao& inut = in.nfe.WebServices().Inutilizacao();
    in.command.SetResposta(InutilizacaoReply(inut));
    // A voided number is never booked over a valid invoice of the order: the
    // voiding is named beside the key it would hide.
    const std::string valid = TKeyBooking(in).KeyAgainstVoiding(false);
    if (!valid.empty()) {
        const std::string text = "Inutilização protocolo " + protocol + ", " + valid +
                                 ": inutilização não registrada na nota, que tem essa chave autorizada na SEFAZ.";
        InsertInconsistency(in.connection, in.databaseType, in.logFile, "G15", text, in.numord, in.user);
        InsertHistory(in.connection, in.databaseType, in.logFile, text, in.numord, in.user);
        MemosOf(in).mInutilizacao.Add(CommandFailureLine(in.numord, ". " + text));
        return;
    }
    WriteVoidingProtocol(in.connection, in.databaseType, in.numord, in.direction, protocol, in.logFile, in.user,
                         inut.dhRecbto());
    if (withJustification)
        WriteVoidingJustification(in.connection, in.databaseType, in.numord, in.command.Params(1), in.logFile, in.user);
    FinishQueueEntry(in.connection, in.databaseType, "NFe inutilizada com êxito", "7", in.logFile, in.branchSetting,
                     in.direction, in.numord, in.user);
    Success(in, MemosOf(in).mInutilizacao, ". " + in.command.Resposta());
}

void Void(const TNFeCommandInputs& in) {
    const TVrelNFeCmd& cmd = in.command;
    in.nfe.WebServices().Inutiliza(cmd.Params(0), cmd.Params(1), StrToInt(cmd.Params(2)), StrToInt(cmd.Params(3)),
                                   StrToInt(cmd.Params(4)), StrToInt(cmd.Params(5)), StrToInt(cmd.Params(6)));
}

// A voiding the authority says it already holds: its protocol from the
// operation's answer, else the fifteen characters after "[nProt:" in the
// message; recorded when they are all digits.
bool RecordExistingVoiding(const TNFeCommandInputs& in, const std::string& message, bool withJustification) {
    if (message.find("Ja existe pedido de Inutilizacao") == std::string::npos &&
        message.find("Já existe pedido de Inutilização") == std::string::npos)
        return false;
    std::string protocol = Trim(in.nfe.WebServices().Inutilizacao().Protocolo);
    const std::size_t at = message.find("[nProt:");
    if (protocol.empty() && at != std::string::npos) protocol = message.substr(at + 7, 15);
    if (protocol.empty()) return false;
    if (IsAllDigits(protocol)) RecordVoiding(in, protocol, withJustification);
    return true;
}

}  // namespace

void InutilizarNFe(const TNFeCommandInputs& in) {
    TMemo& memo = MemosOf(in).mInutilizacao;
    try {
        Void(in);
        const TNFeInutilizacao& inut = in.nfe.WebServices().Inutilizacao();
        RecordVoiding(in, inut.Protocolo, false);
        if (!inut.ID.empty()) {
            const std::string id = inut.ID.size() > 2 ? inut.ID.substr(2) : inut.ID;
            const auto& files = in.nfe.Configuracoes().Arquivos();
            std::string path = ExcludeTrailingPathDelimiter(files.PathInu);
            if (files.SepararPorMes())
                path += "/" + FormatDateTime("yyyymm", inut.dhRecbto() != 0 ? inut.dhRecbto() : Now());
            if (files.AdicionarLiteral()) path += "/NFe";
            StoreInvoiceXmlRecord(in.connection, in.databaseType, 5, in.logFile, in.numord, in.user, "", in.direction,
                                  path + "/" + id + "-procInutNFe.xml", in.storeAlways);
        }
    } catch (const std::exception& e) {
        const std::string message = e.what();
        if (IsCommunicationFailure(message, false)) {
            BookDetail(in, memo, "L", "I09", ". Erro no webservice[5]. Mensagem: " + message, "Erro no webservice.");
            return;
        }
        if (RecordExistingVoiding(in, message, false)) return;
        BookDetail(in, memo, "Q", "I07", ". Erro ao inutilizar NFe. Mensagem: " + message, "Erro ao inutilizar NFe.");
    }
}

void CancelarInutilizarNFe(const TNFeCommandInputs& inputs) {
    const TNFeCommandInputs in = AboutKey(inputs, inputs.command.Params(7));
    TCommandMemos& memos = MemosOf(in);
    TNFeConsulta& consulta = in.nfe.WebServices().Consulta();
    const std::string key = in.command.Params(7);
    TKeyBooking booking(in);
    TKeyAnswerBooked learned;
    try {
        const bool answered = QueryWithoutDigest(in.nfe, key);
        // What the answer states is booked as every command that asks the
        // key books it: authorised, cancelled or denied, the number is in
        // use and is not voided.
        TKeyAnswerRoad road;
        road.memo = &memos.mInutilizacao;
        road.denialHistory = "Erro ao inutilizar NFe. Nota denegada.";
        learned = BookKeyAnswer(in, key, road);
        if (!answered)
            BookCommandFailure(in, memos.mCancelamento, "P", std::to_string(consulta.cStat()), ". " + consulta.Msg(),
                               "Erro ao cancelar NFe. Mensagem: " + consulta.Msg(), "Erro ao cancelar NFe.");
    } catch (const std::exception& e) {
        BookDetail(in, memos.mCancelamento, "J", "C06", ". Erro ao cancelar NFe. Mensagem: " + std::string(e.what()),
                   "Erro ao cancelar NFe.");
        return;
    }
    // A protocol of the key whose status states no decision the books know
    // still tells the number is in use at the authority: it is not voided.
    std::string told = learned.told;
    if (told.empty() && consulta.Protocolo().size() == 15 && !(learned.at.answered && learned.at.state == TKeyState::NotHeld))
        told = "NF-e com protocolo " + consulta.Protocolo() + " na SEFAZ (" + std::to_string(consulta.cStat()) + " " +
               SingleLine(consulta.XMotivo()) + ")";
    if (!told.empty()) {
        // The caller is told the decision instead of getting no answer at
        // all, and the refused voiding is told beside what was booked.
        in.command.SetResposta(ConsultaReply(consulta, key));
        // A denied number keeps the denial's letter: "Q" would list it as a
        // voiding still to be asked for (also where no key record tells the
        // denial apart).
        const bool denied = learned.at.answered && learned.at.state == TKeyState::Denied;
        BookDetail(in, memos.mInutilizacao, denied ? "B" : "Q", "I07",
                   ". Erro ao inutilizar NFe. Mensagem: " + told + ", numeração não inutilizada.",
                   "Erro ao inutilizar NFe.");
        return;
    }
    // Nor when another key of the order is (or turns out to be) authorised.
    if (const std::string valid = booking.KeyAgainstVoiding(true); !valid.empty()) {
        BookDetail(in, memos.mInutilizacao, "Q", "I07",
                   ". Erro ao inutilizar NFe. Mensagem: NFe autorizada na SEFAZ (" + valid +
                       "), numeração não inutilizada.",
                   "Erro ao inutilizar NFe.");
        return;
    }
    try {
        Void(in);
        RecordVoiding(in, in.nfe.WebServices().Inutilizacao().Protocolo, true);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        if (IsCommunicationFailure(message, true)) {
            BookDetail(in, memos.mInutilizacao, "L", "I09", ". Erro no webservice[22]. Mensagem: " + message,
                       "Erro no webservice.");
            return;
        }
        if (RecordExistingVoiding(in, message, true)) return;
        BookDetail(in, memos.mInutilizacao, "Q", "I07", ". Erro ao inutilizar NFe. Mensagem: " + message,
                   "Erro ao inutilizar NFe.");
    }
}

}  // namespace vrel
