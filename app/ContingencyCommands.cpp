// "enviardpecnfe", "enviarepecnfe" and "criararquivofsda": an invoice built
// from the business database and registered in DPEC, by an EPEC event, or
// saved for printing on security forms, without the normal authorisation.
#include "app/CommandMethods.h"
#include "app/CreationStages.h"
#include "app/FailureBooking.h"
#include "app/HistoryRows.h"
#include "app/PostProcessing.h"
#include "app/TransmissionBookkeeping.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Shared by the DPEC and the EPEC commands, so both hand TSendRun the same codes and the same
// history text, which names DPEC.
TSendProfile ContingencyIssueProfile() {
    TSendProfile profile;
    profile.eventFolder = true;
    profile.authorizationBeforeSave = true;
    profile.generateCode = "D05";
    profile.validateCode = "D04";
    profile.buildHistory = "Erro ao gerar arquivo NFe [DPEC].";
    return profile;
}

// Books one registered invoice: the receipt on its row, the end of its queue entry, the success
// line, then the XML record. receiptText is what the row keeps and shownProtocol what the memo
// shows; an EPEC passes "EPEC-" plus the protocol for the first and the bare protocol for the
// second. xmlKind is 9 from the DPEC and 4 from the EPEC.
void Registered(const TNFeCommandInputs& in, TSendRun& run, const std::string& receiptText, TDateTime when,
                const std::string& shownProtocol, int xmlKind) {
    WriteDpecReceipt(in.connection, in.databaseType, in.numord, in.direction, receiptText, in.logFile, in.user, when);
    FinishQueueEntry(in.connection, in.databaseType, "NFe enviada com êxito", "6", in.logFile, in.branchSetting,
                     in.direction, in.numord, in.user);
    Success(in, run.memo, ". Nota enviada com êxito. Protocolo: " + shownProtocol);
    StoreInvoiceXmlRecord(in.connection, in.databaseType, xmlKind, in.logFile, in.numord, in.user, run.key, in.direction,
                          run.xmlFile, in.storeAlways);
    // A filled PDF folder asks for printing even when the run did not; a blank one leaves
    // run.print as it was. The printing itself is left to the caller.
    if (!Trim(in.pdfFolder).empty()) run.print = true;
}

// A failure of the EPEC's send: the communication texts (with "Inativo ou
// Inoperante" when `withInactive`) as a failure to reach the service,
// anything else as the EPEC's refusal.
void BookEpecFailure(TSendRun& run, const std::string& message, bool withInactive) {
    // The communication texts are tested first, so a message holding one of them is booked "A"
    // even if it also says the key is already registered. Otherwise that text gives "H" and
    // anything else "B".
    if (IsCommunicationFailure(message, withInactive))
        run.Fail("A", "N08", ". Erro no webservice[EPEC]. Mensagem: " + message, "Erro no webservice.");
    else
        run.Fail(message.find("Chave de acesso ja existe no cadastro de EPEC") != std::string::npos ? "H" : "B",
                 "D06", ". Erro ao enviar NFE [EPEC]. Mensagem: " + message, "Erro ao enviar NFE [EPEC].");
}

// The EPEC event went out and its answer was lost: the authority may have
// registered it. The key is asked about: an EPEC the answer carries is
// booked as a registered one; an answer without it books the failure as
// before; without an answer the outcome is unknown, booked as a failure to
// reach the service (never as a refusal) that says so. True when the EPEC
// was booked registered.
bool SettleLostEpecReply(const TNFeCommandInputs& in, TSendRun& run, const std::string& message) {
    std::string asked;
    int status = 0;
    const TEventFound epec = EventOfKeyAtAuthority(in.nfe, run.key, teEPECNFe, asked, status);
    // The protocol is the sign that an EPEC was found; the reply and the booking then use the
    // queried event's data, as the lost answer would have supplied them.
    if (!epec.protocol.empty()) {
        in.command.SetResposta(
            EventResultBlock("[EPEC]", epec.verAplic, epec.tpAmb, epec.status, epec.reason, run.key, epec.when,
                             epec.protocol));
        Registered(in, run, "EPEC-" + epec.protocol, epec.when, epec.protocol, 4);
        return true;
    }
    // The authority answered about the key and holds no EPEC of it.
    if (status == 217 || TVrelNFe::CstatProcessado(status) || TVrelNFe::CstatCancelada(status)) {
        BookEpecFailure(run, message, false);
        return false;
    }
    // Reached with status 0 (no answer) or with a status outside the test above. The text names
    // the key and carries the query's own answer on one line, so that the outcome can be settled
    // later by hand.
    run.Fail("A", "N08",
             ". Erro no webservice[EPEC]. Mensagem: " + message + " EPEC da chave " + run.key +
                 " transmitido com resultado desconhecido: consultar a chave " + run.key +
                 " quando a SEFAZ voltar a responder. Consulta da chave: " + SingleLine(asked),
             "Erro no webservice.");
    return false;
}

}  // namespace

// Builds the invoice through StageA, sends it with the sending service and books each loaded
// invoice by whether a receipt came back. When StageA returns false nothing is sent.
void EnviarDpecNFe(const TNFeCommandInputs& in) {
    TSendRun run(in, ContingencyIssueProfile());
    const TEmissionFormScope form(in.nfe);
    if (!run.StageA("enviardpecnfe", in.numord)) return;
    TNFeRecepcao& envio = in.nfe.WebServices().Enviar();
    try {
        envio.SetLote(in.numord);
        envio.Executar();
        TReplyBlock block("[DPEC]");
        block.Add("Versao", envio.verAplic())
            .AddTpAmb("TpAmb", envio.TpAmb())
            .Add("VerAplic", envio.verAplic())
            .Add("CStat", envio.cStat())
            .Add("XMotivo", envio.xMotivo())
            .AddDate("DhRegDPEC", envio.dhRecbto())
            .Add("nRegDPEC", envio.Recibo());
        // Set before the booking, so the caller gets the service's answer even when it carries no
        // receipt and the invoice is booked as a failure.
        in.command.SetResposta(envio.Msg() + "\r\n" + block.Text());
        const std::string receipt = Trim(envio.Recibo());
        for (int i = 0; i < in.nfe.NotasFiscais().Count(); ++i) {
            // The receipt alone decides: a non-blank one books the invoice as registered whatever
            // cStat says, and a blank one books a failure under cStat.
            if (!receipt.empty()) {
                Registered(in, run, receipt + " " + FormatDateTime("dd/mm/yy hh:nn:ss", envio.dhRecbto()),
                           envio.dhRecbto(), receipt, 9);
            } else {
                const std::string reason = envio.xMotivo();
                BookCommandFailure(
                    in, run.memo,
                    reason.find("Chave de acesso ja existe no cadastro de DPEC") != std::string::npos ? "H" : "B",
                    std::to_string(envio.cStat()), ". Mensagem: Nota não confirmada pela SEFAZ[7]. " + reason,
                    "Erro. Mensagem: Nota não confirmada pela SEFAZ[7]. " + reason, "Nota não confirmada pela SEFAZ.");
            }
        }
    } catch (const std::exception& e) {
        // Here the "Inativo ou Inoperante" text counts as a communication failure too, so it is
        // booked "A" and not as a refusal.
        const std::string message = e.what();
        if (IsCommunicationFailure(message, true))
            run.Fail("A", "N08", ". Erro no webservice[24]. Mensagem: " + message, "Erro no webservice.");
        else
            run.Fail(message.find("Chave de acesso ja existe no cadastro de DPEC") != std::string::npos ? "H" : "B",
                     "D06", ". Erro ao enviar NFE [DPEC]. Mensagem: " + message, "Erro ao enviar NFE [DPEC].");
        return;
    }
    // Printing stands outside the try, so an error it raises is not booked as a failure to send.
    if (run.print)
        PrintDanfeAfterProcessing(in.nfe, in.connection, in.databaseType, "dpec", in.pdfFolder, in.numord,
                                  in.direction, in.logFile, in.user, run.memos);
}

// Builds the invoice, describes it in one EPEC event, sends that and books the answer. The first
// try covers the sending and refused statuses, the second the reply and the registration; every
// failure booked on the way returns before the printing at the end.
void EnviarEpecNFe(const TNFeCommandInputs& in) {
    TSendRun run(in, ContingencyIssueProfile());
    const TEmissionFormScope form(in.nfe);
    if (!run.StageA("enviardpecnfe", in.numord)) return;
    const TNFe& nfe = in.nfe.NotasFiscais().Items(0)->NFe();
    try {
        TEventoNFe& request = in.nfe.EventoNFe();
        // The request belongs to the component and outlives this command, so earlier events are
        // removed first; the answer is later read at index 0 only, which relies on a single event
        // being sent.
        request.Evento.Clear();
        request.idLote = 1;
        TInfEvento& event = request.Evento.New()->InfEvento;
        event.chNFe = run.key;
        // In an access key the issuer's CNPJ fills the 14 characters from offset 6, so at least 20
        // are needed to cut it whole. A shorter first parameter falls back to the issuer of the
        // invoice.
        event.CNPJ = in.command.Params(0).size() >= 20 ? in.command.Params(0).substr(6, 14) : nfe.Emit.CNPJCPF;
        // TDateTime counts in days, so 1.0 / 24 takes off one hour.
        event.dhEvento = Now() - (in.oneHourBack ? 1.0 / 24 : 0.0);
        event.tpEvento = teEPECNFe;
        event.SetcOrgao(91);
        TDetEvento& detail = event.detEvento;
        detail.cOrgaoAutor = nfe.Ide.cUF;
        detail.tpAutor = taEmpresaEmitente;
        detail.verAplic = nfe.Ide.verProc;
        detail.dhEmi = nfe.Ide.dEmi;
        detail.tpNF = nfe.Ide.tpNF;
        detail.IE = nfe.Emit.IE;
        detail.dest.UF = nfe.Dest.EnderDest.UF;
        detail.dest.CNPJCPF = nfe.Dest.CNPJCPF;
        // The recipient's IE is filled in only when it is a real registration: a blank one, or
        // "ISENTO" in any case, is left out of the event.
        if (!Trim(nfe.Dest.IE).empty() && UpperCase(nfe.Dest.IE) != "ISENTO") detail.dest.IE = nfe.Dest.IE;
        detail.vNF = nfe.Total.ICMSTot.vNF;
        detail.vICMS = nfe.Total.ICMSTot.vICMS;
        detail.vST = nfe.Total.ICMSTot.vST;
        try {
            in.nfe.EnviarEvento(1);
        } catch (const std::exception& e) {
            // An event that never went out cannot have been registered, so its error goes on to
            // the outer catch as an ordinary failure. Only a transmitted one is worth asking the
            // authority about.
            if (!in.nfe.WebServices().EnvEvento().Transmitido()) throw;
            // SettleLostEpecReply has booked the outcome either way, so the command ends here; it
            // prints only when the EPEC turned out to be registered.
            if (SettleLostEpecReply(in, run, e.what()) && run.print)
                PrintDanfeAfterProcessing(in.nfe, in.connection, in.databaseType, "dpec", in.pdfFolder, in.numord,
                                          in.direction, in.logFile, in.user, run.memos);
            return;
        }
        const TRetEventoNFe& answer = in.nfe.WebServices().EnvEvento().EventoRetorno();
        // Guards the Items(0) calls below, in this try and the next. The exception lands in the
        // catch of this try and is booked by BookEpecFailure.
        if (answer.retEvento.Count() == 0) throw Exception("Evento sem retorno: " + in.nfe.WebServices().EnvEvento().xMotivo());
        const TRetInfEvento& result = answer.retEvento.Items(0)->RetInfEvento;
        const int status = result.cStat;
        if (status != 135 && status != 128 && status != 573 && status != 136) {
            std::string pending;
            // Status 142 brings a list of pending keys, joined as "key1 - key2 - ". With other
            // statuses the list stays empty, though its label is still written.
            if (status == 142)
                for (int i = 0; i < result.chNFePend.Count(); ++i) pending += result.chNFePend.Items(i)->ChavePend + " - ";
            const std::string text = std::to_string(status) + " " + result.xMotivo + " Chaves Pendentes: " + pending;
            BookCommandFailure(in, run.memo, "B", "C03", ". Erro ao enviar EPEC. " + text, "Erro ao enviar EPEC." + text,
                               "Erro ao enviar EPEC.");
            return;
        }
    } catch (const std::exception& e) {
        BookEpecFailure(run, e.what(), false);
        return;
    }
    try {
        const TRetInfEvento& result = in.nfe.WebServices().EnvEvento().EventoRetorno().retEvento.Items(0)->RetInfEvento;
        in.command.SetResposta(EventResultBlock("[EPEC]", result.verAplic, result.tpAmb, result.cStat, result.xMotivo,
                                                result.chNFe, result.dhRegEvento, result.nProt));
        const int status = result.cStat;
        // An accepted status is not enough: the protocol must be there as well, since it becomes
        // the receipt on the row and the number in the success line.
        if ((status == 135 || status == 128 || status == 136 || status == 155) && !Trim(result.nProt).empty())
            Registered(in, run, "EPEC-" + result.nProt, result.dhRegEvento, result.nProt, 4);
    } catch (const std::exception& e) {
        BookEpecFailure(run, e.what(), true);
        return;
    }
    if (run.print)
        PrintDanfeAfterProcessing(in.nfe, in.connection, in.databaseType, "dpec", in.pdfFolder, in.numord,
                                  in.direction, in.logFile, in.user, run.memos);
}

// Saves the invoice file for printing on security forms and books it without asking the authority
// for anything. There is no try here, so an error in saving or booking goes to the caller, and the
// steps after it are not made.
void CriarArquivoFsda(const TNFeCommandInputs& in) {
    TSendProfile profile;
    profile.stopAfterValidation = true;  // the file goes to the folder of the command
    const TEmissionFormScope form(in.nfe);
    TSendRun build(in, profile);
    TNotasFiscais& notas = in.nfe.NotasFiscais();
    if (!build.StageA("criarenviarnfe", in.numord)) return;
    const std::string key = build.key;
    const auto& files = in.nfe.Configuracoes().Arquivos();
    // The trailing delimiter is dropped because the parts added below each begin with "/".
    std::string folder = ExcludeTrailingPathDelimiter(in.command.Params(1));
    // The invoice's own emission month (key characters 3 to 6, YYMM).
    if (files.SepararPorMes()) folder += "/20" + key.substr(2, 2) + key.substr(4, 2);
    // With both settings on, a key starting with 352403 and the folder "/notas" give
    // "/notas/202403/NFe/"; with both off, "/notas/".
    folder += files.AdicionarLiteral() ? "/NFe/" : "/";
    const std::string file = folder + key + "-nfe.xml";
    // The folder must exist before the file is saved into it, and the file before its path is
    // handed to StoreInvoiceXmlRecord.
    ForceDirectories(folder);
    notas.GravarXML(file);
    InsertHistory(in.connection, in.databaseType, in.logFile, "Sucesso ao salvar arquivo " + file, in.numord, in.user);
    Success(in, build.memo, ". Sucesso ao salvar arquivo " + file);
    // The row takes the key with zeros beside it, as no answer of the authority exists to fill
    // them.
    WriteAuthorizationData(in.connection, in.databaseType, in.numord, in.direction, "0", "0", in.numord, key,
                           in.logFile, in.user, 0);
    StoreInvoiceXmlRecord(in.connection, in.databaseType, 10, in.logFile, in.numord, in.user, key, in.direction, file,
                          in.storeAlways);
    FinishQueueEntry(in.connection, in.databaseType, "NFe gerada FS-DA", "6", in.logFile, in.branchSetting,
                     in.direction, in.numord, in.user);
    // The reply is set last, so it reports the file only once the bookings above have returned;
    // alerts from the build follow on a line of their own.
    std::string reply = "NFe criada em: " + file;
    if (!build.alerts.empty()) reply += "\r\nAlertas:" + build.alerts;
    in.command.SetResposta(reply);
}

}  // namespace vrel
