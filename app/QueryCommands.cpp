// "statusservico", "consultarnfe" (also the recovery step of the sending
// methods) and "consultacadastro": questions to the tax authority.
#include "app/CommandMethods.h"
#include "app/EmailQueueQueries.h"
#include "app/FailureBooking.h"
#include "app/HistoryRows.h"
#include "app/LogFiles.h"
#include "app/PostProcessing.h"
#include "app/ProcessMessages.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

void BookDetail(const TNFeCommandInputs& in, TMemo& memo, const std::string& situation, const std::string& code,
                const std::string& detail, const std::string& historyText) {
    const std::string message = detail.rfind(". ", 0) == 0 ? detail.substr(2) : detail;
    BookCommandFailure(in, memo, situation, code, detail, message, historyText);
}

void Success(const TNFeCommandInputs& in, TMemo& memo, const std::string& detail) {
    memo.Add(CommandSuccessLine(in.numord, detail));
}

bool NestedProtocolQuery(const TNFeCommandInputs& in, const std::string& key, const std::string& receipt,
                         const std::string& mode, bool print, const std::string& xmlFile) {
    in.command.SetComando("NFE.consultarnfe(" + key + "," + receipt + "," + mode + "," + (print ? "-1" : "0") + "," +
                          QuoteCommandParam(xmlFile) + ")");
    // Without memos the dispatcher counts into a scratch set of its own: give it one to read back.
    TCommandMemos scratch;
    TNFeCommandInputs nested = in;
    if (nested.memos == nullptr) nested.memos = &scratch;
    const int booked = nested.memos->failuresBooked;
    ProcessNFeCommand(nested);
    return nested.memos->failuresBooked != booked;
}

void StatusServico(const TNFeCommandInputs& in) {
    TNFeStatusServico& status = in.nfe.WebServices().StatusServico();
    if (!status.Executar()) return;
    TReplyBlock block("[STATUS]");
    block.Add("Versao", status.verAplic())
        .AddTpAmb("TpAmb", status.tpAmb())
        .Add("VerAplic", status.verAplic())
        .Add("CStat", status.cStat())
        .Add("XMotivo", status.xMotivo())
        .Add("CUF", status.cUF())
        .AddDate("DhRecbto", status.dhRecbto())
        .Add("TMed", status.TMed())
        .AddDate("DhRetorno", status.dhRetorno())
        .Add("XObs", status.xObs());
    in.command.SetResposta(status.Msg() + block.Text());
    // The send operation's last average time belongs to an earlier send of
    // another invoice: a status query books nothing against the current one.
}

namespace {

// The print flag of a nested query: "-1" or any other non-zero number, or
// "true", prints; "0", "false" and anything else do not.
bool PrintFlag(const std::string& text) {
    int value = 0;
    if (TryStrToInt(Trim(text), value)) return value != 0;
    return SameText(Trim(text), "true");
}

// Loads the file into the collection unless the collection holds the
// key's invoice already; a file that cannot be read, or holds another
// invoice, leaves it empty (the query still answers, only nothing is
// attached to a file).
void LoadInvoiceOfKey(TNotasFiscais& notas, const std::string& key, const std::string& file) {
    for (int i = 0; i < notas.Count(); ++i)
        if (notas.Items(i)->NumID() == DigitsOnly(key)) return;
    notas.Clear();
    if (file.empty() || !FileExists(file)) return;
    try {
        notas.LoadFromFile(file, false);
    } catch (const std::exception&) {
        notas.Clear();
    }
    if (notas.Count() == 0 || notas.Items(0)->NumID() != DigitsOnly(key)) notas.Clear();
}

// How "consultarnfe" books an answer about its key: an authorisation with
// the query's letter ("6" creation, "9" contingency), texts and file.
TKeyAnswerRoad QueryRoad(const TNFeCommandInputs& in, TMemo& memo, bool creation, const std::string& receipt,
                         const std::string& file) {
    TKeyAnswerRoad road;
    road.memo = &memo;
    road.receipt = receipt;
    TPostProcessing& what = road.authorisation.emplace();
    what.situation = creation ? "6" : "9";
    what.historyText = "NFe enviada com êxito";
    what.reportText = ". Nota enviada com êxito. Protocolo: ";
    what.receipt = receipt == "99" ? "0" : receipt;  // "99" only says: book no rejection
    what.mode = creation ? "criacao" : "contingencia";
    what.xmlFile = file;
    what.storeAlways = in.storeAlways;
    what.protocolDateTime = in.nfe.WebServices().Consulta().DhRecbto();
    return road;
}

}  // namespace

std::string ConsultaReply(const TNFeConsulta& consulta, const std::string& key) {
    TReplyBlock block("[CONSULTA]");
    block.Add("Versao", consulta.verAplic())
        .AddTpAmb("TpAmb", consulta.TpAmb())
        .Add("VerAplic", consulta.verAplic())
        .Add("CStat", consulta.cStat())
        .Add("XMotivo", consulta.XMotivo())
        .Add("CUF", consulta.cUF())
        .Add("ChNFe", key)
        .AddDate("DhRecbto", consulta.DhRecbto())
        .Add("NProt", consulta.Protocolo());
    return consulta.Msg() + "\r\n" + block.Text();
}

bool QueryWithoutDigest(TVrelNFe& nfe, const std::string& key) {
    TNFeConsulta& consulta = nfe.WebServices().Consulta();
    consulta.SetNFeChave(key);
    nfe.Configuracoes().Geral().SetValidarDigest(false);
    bool ok = false;
    try {
        ok = consulta.Executar();
    } catch (...) {
        nfe.Configuracoes().Geral().SetValidarDigest(true);
        throw;
    }
    nfe.Configuracoes().Geral().SetValidarDigest(true);
    return ok;
}

bool IsDenial(int status) { return status == 110 || status == 301 || status == 302 || status == 303; }

TEventFound EventInQuery(const TNFeConsulta& consulta, TvogTpEvento type) {
    TEventFound found;
    TRetEventoNFeCollection& events = consulta.procEventoNFe();
    // The texts come in the same order as the events read from them.
    const std::vector<std::string>& texts = consulta.EventosProcessados();
    const bool textsMatch = texts.size() == static_cast<std::size_t>(events.Count());
    for (int i = 0; i < events.Count(); ++i) {
        TRetEventoNFe& event = events.Items(i)->RetEventoNFe;
        if (event.InfEvento.tpEvento != type || event.retEvento.Count() == 0) continue;
        const TRetInfEvento& result = event.retEvento.Items(0)->RetInfEvento;
        if (Trim(result.nProt).empty()) continue;
        found = {Trim(result.nProt), result.dhRegEvento, result.cStat, result.xMotivo, result.verAplic, result.tpAmb,
                 textsMatch ? EnsureUtf8XmlDeclared(texts[static_cast<std::size_t>(i)]) : std::string()};
    }
    return found;
}

TEventFound CancellationInQuery(const TNFeConsulta& consulta) {
    TEventFound found = EventInQuery(consulta, teCancelamento);
    // An answer that carries the cancellation without its event.
    if (found.protocol.empty() && consulta.retCancNFe().cStat > 0) {
        const TRetCancNFe& c = consulta.retCancNFe();
        found = {Trim(c.nProt), c.dhRecbto, c.cStat, c.xMotivo, c.verAplic, c.tpAmb, std::string()};
    }
    return found;
}

TEventFound EventOfKeyAtAuthority(TVrelNFe& nfe, const std::string& key, TvogTpEvento type, std::string& asked,
                                  int& status) {
    TNotasFiscais none(nfe);
    TNFeConsulta query(&nfe, none);
    status = 0;
    try {
        query.SetNFeChave(key);
        query.Executar();
    } catch (const std::exception& e) {
        asked = e.what();
        return {};
    }
    status = query.cStat();
    asked = std::to_string(status) + " " + query.XMotivo();
    return EventInQuery(query, type);
}

TKeyAtAuthority AskAuthorityAboutKey(TVrelNFe& nfe, const std::string& key, const std::string& file) {
    TNotasFiscais notes(nfe);
    // The key's saved invoice, when it has no protocol yet, goes with the
    // question: an authorisation in the answer is attached to it and saved
    // at once, so the key is never asked again only to attach it.
    bool loaded = false;
    if (!file.empty() && FileExists(file)) {
        try {
            notes.LoadFromFile(file, false);
            loaded = notes.Count() > 0 && notes.Items(0)->NumID() == DigitsOnly(key) &&
                     Trim(notes.Items(0)->NFe().procNFe.nProt).empty();
        } catch (const std::exception&) {
            loaded = false;
        }
        if (!loaded) notes.Clear();
    }
    TNFeConsulta query(&nfe, notes);
    try {
        query.SetNFeChave(key);
        query.Executar();
    } catch (const std::exception& e) {
        // An answer about this key whose protocol does not match the saved
        // content (its digest) still tells what the authority holds; nothing
        // is attached. Any other failure is no answer.
        const bool aboutKey = loaded && query.cStat() != 0 && DigitsOnly(query.protNFe().chNFe) == DigitsOnly(key);
        TKeyAtAuthority at;
        if (aboutKey) {
            at = KeyInAnswer(query);
            at.text += " (protocolo não anexado ao arquivo " + file + ": " + SingleLine(e.what()) + ")";
        } else {
            at.text = e.what();
        }
        return at;
    }
    TKeyAtAuthority at = KeyInAnswer(query);
    if (loaded && at.state == TKeyState::Authorised && Trim(notes.Items(0)->NFe().procNFe.nProt) == at.protocol) {
        try {
            notes.GravarXML(file);
        } catch (const std::exception& e) {
            at.text += " (arquivo processado não gravado: " + SingleLine(e.what()) + ")";
        }
    }
    return at;
}

void ConsultarNFe(const TNFeCommandInputs& inputs) {
    // Every answer of the query is about this key, whatever key the row holds.
    const TNFeCommandInputs in = AboutKey(inputs, inputs.command.Params(0));
    TVrelNFeCmd& cmd = in.command;
    TCommandMemos& memos = MemosOf(in);
    const std::string key = cmd.Params(0);
    const std::string receipt = cmd.Params(1);
    const bool creation = cmd.Params(2) == "criacao";
    const bool print = PrintFlag(cmd.Params(3));
    TNFeConsulta& consulta = in.nfe.WebServices().Consulta();
    TMemo& ownMemo = creation ? memos.mCriacao : memos.mContingencia;
    std::string protocol;
    std::string keyWritten;
    std::string file;
    try {
        // The invoice's file (its fifth parameter, or where the key's
        // invoice is saved: a query in a process that did not build it),
        // when the collection does not hold it, so that an authorisation is
        // attached to it, saved and printed; none when the row holds the
        // key's decision and the file its protocol: the processed file
        // stays as it is.
        file = Trim(cmd.Params(4)).empty() ? TKeyBooking(in).SavedFile(key) : Trim(cmd.Params(4));
        if (const TRowKey row = TKeyBooking(in).Row();
            row.key == Trim(key) && row.Booked() && FileHoldsProtocol(file, key, row.protocol))
            in.nfe.NotasFiscais().Clear();
        else
            LoadInvoiceOfKey(in.nfe.NotasFiscais(), key, file);
        // The digest check stays on: a protocol whose digVal is not the
        // digest of this content authorised another content under the key.
        consulta.SetNFeChave(key);
        consulta.Executar();
        cmd.SetResposta(ConsultaReply(consulta, key));
        protocol = Trim(consulta.Protocolo());
        // Whatever the answer states is booked as every command that asks
        // the key books it; an authorisation (100, 150 only: a cancellation's
        // or a denial's protocol never) closes the invoice with the query's
        // letter, texts and file.
        const TKeyAtAuthority stated = KeyInAnswer(consulta);
        const TKeyAnswerRoad road = QueryRoad(in, ownMemo, creation, receipt, file);
        const TPostProcessing& what = *road.authorisation;
        if (stated.answered && stated.state == TKeyState::Authorised) {
            protocol = stated.protocol;
            keyWritten = key;
            // An answer the row holds already is told once by the booking.
            if (!TKeyBooking(in).Row().Repeats(key, protocol))
                InsertHistory(in.connection, in.databaseType, in.logFile, "Dados recuperados na SEFAZ ", in.numord,
                              in.user);
        }
        const TKeyAnswerBooked booked = BookKeyAnswer(in, key, road);
        if (booked.at.answered && booked.at.state != TKeyState::NotHeld) {
            if (booked.authorisationBooked && print)
                PrintDanfeAfterProcessing(in.nfe, in.connection, in.databaseType, what.mode, in.pdfFolder, in.numord,
                                          in.direction, in.logFile, in.user, memos);
            return;
        }
        if (receipt != "99" && IsRejection(consulta.XMotivo())) {
            const std::string detail = ". Mensagem: Erro ao recuperar protocolo[0]. " + consulta.XMotivo() +
                                       ". Recibo: " + receipt + ". ChaveAcesso: " + key;
            BookCommandFailure(in, ownMemo, creation ? "B" : "G", creation ? "N03" : "T03", detail,
                               "Erro" + detail, "Erro ao recuperar protocolo.");
        }
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // An answer about the key whose protocol's digVal is not the digest
        // of the invoice's content: the authority's decision is booked as
        // every road that learns it books it. An authorisation puts the row
        // authorised with G07 saying the protocol was not attached (the
        // invoice is neither printed, archived nor mailed as authorised, and
        // not asked again); a denial or a cancellation is booked as such,
        // since its protocol is never attached to the invoice anyway.
        if (const TKeyAtAuthority stated = KeyInAnswer(consulta);
            stated.answered && stated.state != TKeyState::NotHeld && ContainsFolded(message, "DigestValue")) {
            TKeyAnswerRoad road = QueryRoad(in, ownMemo, creation, receipt, file);
            if (stated.state == TKeyState::Authorised) road.notAttached = message;
            BookKeyAnswer(in, key, road);
            return;
        }
        const std::string held = consulta.Protocolo();
        if (!held.empty() && held != "0" && IsRejection(message)) {
            WriteAuthorizationData(in.connection, in.databaseType, in.numord, in.direction, held, "0", receipt,
                                   keyWritten, in.logFile, in.user, 0);
            return;
        }
        if (IsCommunicationFailure(message, true)) {
            const std::string n = creation ? "[40]" : "[41]";
            BookDetail(in, memos.mCriacao, "A", "N12", ". Erro no webservice" + n + ". Mensagem: " + message,
                       "Erro no webservice enviar");
            return;
        }
        BookCommandFailure(in, ownMemo, creation ? "B" : "G", creation ? "N03" : "T03",
                           ". Mensagem: Erro ao recuperar protocolo[1]. " + message + " Protocolo: " + protocol +
                               ". Recibo: . ChaveAcesso: " + keyWritten,
                           "Erro. Mensagem: Erro ao recuperar protocolo. " + message, "Erro ao recuperar protocolo.");
    }
}

void ConsultaCadastro(const TNFeCommandInputs& in) {
    TVrelNFeCmd& cmd = in.command;
    TNFeConsultaCadastro& cadastro = in.nfe.WebServices().ConsultaCadastro();
    cadastro.UF = cmd.Params(0);
    if (cmd.Params(2) == "1")
        cadastro.SetIE(cmd.Params(1));
    else if (cmd.Params(1).size() > 11)
        cadastro.SetCNPJ(cmd.Params(1));
    else
        cadastro.SetCPF(cmd.Params(1));
    cadastro.Executar();
    const TRetConsCad& ret = cadastro.RetConsCad();
    TReplyBlock lines("");
    lines.Add("VerAplic", cadastro.verAplic())
        .Add("cStat", cadastro.cStat())
        .Add("xMotivo", cadastro.xMotivo())
        .AddDate("DhCons", cadastro.DhCons())
        .Add("cUF", cadastro.cUF());
    if (ret.InfCad.Count() > 0) {
        const TInfCadCollectionItem& first = *ret.InfCad.Items(0);
        lines.Add("IE", first.IE)
            .Add("CNPJ", first.CNPJ)
            .Add("CPF", first.CPF)
            .Add("UF", first.UF)
            .Add("cSit", first.cSit)
            .Add("xNome", first.xNome);
    } else {
        lines.Add("IE", "").Add("CNPJ", "").Add("CPF", "").Add("UF", "").Add("cSit", "").Add("xNome", "");
    }
    cmd.SetResposta(cmd.Resposta() + cadastro.Msg() + "\r\n" + lines.Text());
}

}  // namespace vrel
