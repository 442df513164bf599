// The creation family ("criarnfe", "criarenviarnfe", ... "enviarlotenfe")
// and "contingencianfe" as one send-and-poll sequence (stage A builds,
// signs, validates and saves; B sends; C registers the receipt; D polls for
// the protocols and closes each authorised invoice), plus "enviarnfe",
// "recibonfe" and "buscarprotocolonfe", which run parts of it.
#include "app/CommandMethods.h"
#include "app/CreationStages.h"
#include "app/DatabaseBooking.h"
#include "app/EmailQueueQueries.h"
#include "app/FailureBooking.h"
#include "app/HistoryRows.h"
#include "app/PostProcessing.h"
#include "app/ProcessMessages.h"
#include "app/TransmissionBookkeeping.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The prefix is compared without regard to case and cut off only when it matches: "NFe" taken off
// "NFe3524..." or "nfe3524..." leaves "3524...". An id that lacks the prefix, or is shorter than
// it, comes back unchanged, so calling this on a bare key does no harm.
std::string Without(const std::string& id, const std::string& prefix) {
    return UpperCase(id.substr(0, prefix.size())) == UpperCase(prefix) ? id.substr(prefix.size()) : id;
}

// The reply is the service's message, a line break and then the [ENVIO] block. With withMsg the
// message is repeated inside the block as the Msg entry: TSendRun's sends ask for it, "enviarnfe"
// does not.
std::string EnvioBlock(const TNFeRecepcao& envio, bool withMsg) {
    TReplyBlock block("[ENVIO]");
    block.Add("Versao", envio.verAplic())
        .AddTpAmb("TpAmb", envio.TpAmb())
        .Add("VerAplic", envio.verAplic())
        .Add("CStat", envio.cStat())
        .Add("XMotivo", envio.xMotivo())
        .Add("CUF", envio.cUF())
        .Add("NRec", envio.Recibo())
        .AddDate("DhRecbto", envio.dhRecbto())
        .Add("TMed", envio.TMed());
    if (withMsg) block.Add("Msg", envio.Msg());
    return envio.Msg() + "\r\n" + block.Text();
}

std::string RetornoBlock(const TNFeRetRecepcao& retorno) {
    TReplyBlock block("[RETORNO]");
    block.Add("Versao", retorno.verAplic())
        .AddTpAmb("TpAmb", retorno.TpAmb())
        .Add("VerAplic", retorno.verAplic())
        .Add("NRec", retorno.Recibo())
        .Add("CStat", retorno.cStat())
        .Add("XMotivo", retorno.xMotivo())
        .Add("CUF", retorno.cUF());
    return retorno.Msg() + "\r\n" + block.Text();
}

// The block mixes two sources: status, reason, key, protocol and digest come from the invoice's
// own protocol item, while environment, application version and state come from the answer that
// carried it. The section name holds the invoice number, so number 1234 gives [NFE1234] and
// several invoices of one answer stay apart.
std::string NFeBlock(const NotaFiscal& nota, const TNFeRetRecepcao& retorno, const TProtDFeCollectionItem& prot) {
    TReplyBlock block("[NFE" + Trim(std::to_string(nota.NFe().Ide.nNF)) + "]");
    block.Add("Versao", retorno.verAplic())
        .AddTpAmb("TpAmb", retorno.TpAmb())
        .Add("VerAplic", retorno.verAplic())
        .Add("CStat", prot.cStat)
        .Add("XMotivo", prot.xMotivo)
        .Add("CUF", retorno.cUF())
        .Add("ChNFe", prot.chDFe)
        .AddDate("DhRecbto", prot.dhRecbto)
        .Add("NProt", prot.nProt)
        .Add("DigVal", prot.digVal);
    return block.Text();
}

// Finds the loaded invoice whose ID is "NFe" followed by the key, compared exactly. The key must
// come bare, as the protocols carry it; null means that no loaded invoice has it, and callers must
// test for that.
NotaFiscal* InvoiceOfKey(TNotasFiscais& notas, const std::string& key) {
    for (int i = 0; i < notas.Count(); ++i)
        if (notas.Items(i)->NFe().infNFe.ID == "NFe" + key) return notas.Items(i);
    return nullptr;
}

}  // namespace

// The memo is chosen from the members profile and memos, not from the parameters, so both must be
// declared before memo in the class. The profile is taken by value: its flags have to be set
// before the run is constructed, since later changes to the caller's copy do not reach it.
TSendRun::TSendRun(const TNFeCommandInputs& inputs, TSendProfile p)
    : in(inputs), profile(std::move(p)), memos(MemosOf(inputs)),
      memo(profile.contingency ? memos.mContingencia : memos.mCriacao) {}

void TSendRun::Fail(const std::string& situation, const std::string& code, const std::string& detail,
                    const std::string& history) {
    BookDetail(in, memo, situation, code, detail, history);
}

// Keeps the key as given for the run and hands a trimmed copy to the command's inputs, so what the
// command answers or books afterwards names this invoice.
void TSendRun::SetKey(const std::string& accessKey) {
    key = accessKey;
    in.answerKey = Trim(accessKey);
}

// Records that the key was refused, then writes a history line with the reason. Without a key
// nothing is recorded. earlierPending_ comes from the departure booked in StageB: when an earlier
// attempt with this key was still without a known outcome, the history says so as well.
void TSendRun::Refused(int status, const std::string& reason, const std::string& why) {
    if (Trim(key).empty()) return;
    TKeyBooking(in).Keys().Refused(Trim(key), status, reason, earlierPending_);
    // The refusal of a re-send says nothing of the earlier attempt.
    InsertHistory(in.connection, in.databaseType, in.logFile,
                  "Chave " + Trim(key) + " recusada " + why +
                      (earlierPending_ ? "; a tentativa anterior desta chave foi transmitida com resultado desconhecido"
                                       : ""),
                  in.numord, in.user);
}

namespace {

// The send of a key the authority denied before: "Rejeição: NF-e está
// denegada na base de dados da SEFAZ [nProt:...]". The key's denial.
constexpr int kDeniedAtTheAuthority = 205;

// The denial's protocol: the answer's, else the fifteen digits after
// "[nProt:" in the reason.
std::string DenialProtocol(const std::string& reason, const std::string& answered) {
    // A well-formed protocol in the answer wins over the text. Otherwise the fifteen characters
    // after the seven of "[nProt:" are taken, so "[nProt:135240000000001]" gives 135240000000001.
    // Text of any other form gives an empty string, so a broken number is never booked as the
    // denial's protocol.
    if (IsLayoutProtocol(Trim(answered))) return Trim(answered);
    const std::size_t at = reason.find("[nProt:");
    if (at == std::string::npos) return {};
    const std::string digits = Trim(reason.substr(at + 7, 15));
    return IsLayoutProtocol(digits) ? digits : std::string();
}

}  // namespace

// Settles the key as denied, unlike Refused, which records a rejection. The protocol may be empty
// when the answer held none, and a run without a key records nothing.
void TSendRun::Denied(int status, const std::string& reason, const std::string& denialProtocol, TDateTime when) {
    if (Trim(key).empty()) return;
    TKeyBooking(in).Keys().Settle(Trim(key), TKeyState::Denied, status, reason, Trim(denialProtocol), when);
}

// Builds the invoice from the database, generates, signs, validates and saves it, and leaves key,
// alerts and xmlFile in the run for the later stages. False means the failure is already booked
// and the caller must not go on. Errors while saving the file or writing the rows are not caught
// here and reach the caller.
bool TSendRun::StageA(const std::string& builderMode, const std::string& batchWritten) {
    TVrelNFe& nfe = in.nfe;
    const bool c = profile.contingency;
    if (!SelectInvoiceValueText(in.connection, in.databaseType, in.logFile, in.numord, in.user)) {
        BookDetail(in, memos.mCriacao, "B", "N05",
                   ". Erro ao gerar arquivo NFe. Mensagem: Verifique as configurações do Oracle",
                   "Erro ao gerar arquivo NFe.");
        return false;
    }
    TNFeBuilderEnvironment env;
    // The environment holds pointers to the run's memos and a callback that captures this run, so
    // it may be used only while the run lives. It is a local of this stage and is handed to the
    // builder below.
    env.mCriacao = &memos.mCriacao;
    env.mContingencia = &memos.mContingencia;
    env.programFolder = in.programFolder;
    env.technician = in.technician;
    env.bookedBesideTheRow = [this](const std::string& situation, const std::string& code, const std::string& detail,
                                    const std::string& message, const std::string& history, TMemo& to) {
        return BookedBesideTheRow(in, to, situation, code, detail, message, history);
    };
    const int environment = nfe.Configuracoes().WebServices().AmbienteCodigo();
    if (!BuildNFeFromDatabase(nfe, in.connection, in.databaseType, environment, in.command.Params(0), in.direction,
                              in.logFile, in.branchSetting, in.user, builderMode, env)) {
        // The contingency has its fixed situation and code (G, T05); the other profiles use
        // situation B with the code and history text their profile carries. The same split is
        // repeated for each failure of this stage.
        Fail(c ? "G" : "B", c ? "T05" : profile.buildCode,
             ". Erro ao gerar arquivo NFe. Mensagem: Verifique as tabelas referentes à nota fiscal eletrônica",
             profile.buildHistory);
        return false;
    }
    TNotasFiscais& notas = nfe.NotasFiscais();
    // Generation has its own try block because the key is not known yet: a failure here is booked
    // before SetKey runs, while the failures of signing and validation below are booked with the
    // key set.
    try {
        Success(in, memo, ". Gerando arquivo xml...");
        notas.GerarNFe();
        Success(in, memo, ". Arquivo xml gerado com sucesso");
    } catch (const std::exception& e) {
        Fail(c ? "G" : "B", c ? "T05" : profile.generateCode, ". Erro ao gerar arquivo NFe. Mensagem: " + std::string(e.what()),
             "Erro ao gerar arquivo NFe.");
        return false;
    }
    // From here on the command's answers and failures are about this key.
    SetKey(Without(notas.Items(0)->NFe().infNFe.ID, "NFe"));
    try {
        alerts = notas.Items(0)->Alertas();
        // The order matters: the signature must cover the generated XML, and the validation must
        // see the signed document. The alerts are read before both and are only added to the reply
        // later; they do not stop the run.
        notas.Assinar();
        notas.Validar();
        // An invoice the authority would refuse under its business rules is
        // stopped here, before anything is saved or sent.
        std::string ruleErrors;
        // The rule errors are thrown so that they reach the handler below and are booked exactly
        // like a schema failure. Trailing white space is trimmed first, because the text becomes
        // the end of the booked message.
        if (!notas.ValidarRegrasdeNegocios(ruleErrors)) throw Exception(TrimRight(ruleErrors));
        Success(in, memo, ". Arquivo xml validado com sucesso");
    } catch (const std::exception& e) {
        Fail(c ? "G" : "B", c ? "T04" : profile.validateCode,
             ". Erro ao validar arquivo NFe. Mensagem: " + std::string(e.what()), "Erro ao validar arquivo NFe.");
        return false;
    }
    // Read once more after signing and validation, so the file name and the rows written below use
    // the ID the invoice holds at this point.
    SetKey(Without(notas.Items(0)->NFe().infNFe.ID, "NFe"));
    // Such a profile ends successfully with nothing on disk or in the rows: xmlFile stays unset
    // and the command's reply is left alone, so only the key and the alerts are available
    // afterwards.
    if (profile.stopAfterValidation) return true;
    const std::string folder = profile.eventFolder ? nfe.Configuracoes().Arquivos().PathEvento
                                                   : nfe.Configuracoes().Arquivos().PathSalvar();
    // The folder is completed with its delimiter before the name is added: "C:\notas" and key
    // 3524... give "C:\notas\3524...-nfe.xml". StageB, Closing and the nested queries all take the
    // file from this field.
    xmlFile = IncludeTrailingPathDelimiter(folder) + key + "-nfe.xml";
    std::string reply = "NFe criada em: " + xmlFile;
    if (!alerts.empty()) reply += "\r\nAlertas:" + alerts;
    // The key is booked with the authority's decision and its processed
    // file holds that protocol: a re-send (answered as a duplicate) leaves
    // the file and the row's numbers as they are.
    if (const TRowKey row = TKeyBooking(in).Row();
        row.key == Trim(key) && row.Booked() && FileHoldsProtocol(xmlFile, key, row.protocol)) {
        // This exit skips both the save and the row's update, yet returns true: the caller still
        // goes on to send, and the authority's answer about the existing key is handled by StageB.
        Success(in, memo, ". Arquivo " + xmlFile + " mantido: chave " + key + " registrada com o protocolo " +
                              row.protocol);
        in.command.SetResposta(reply);
        return true;
    }
    // Here the key goes into the row before the file is written, so a failed save leaves the row
    // already naming the key. The zeros take the places of the protocol and the receipt, the
    // latter being filled in after the send.
    if (profile.authorizationBeforeSave || c)
        WriteAuthorizationData(in.connection, in.databaseType, in.numord, in.direction, "0", "0", batchWritten, key,
                               in.logFile, in.user, 0);
    ForceDirectories(ExtractFilePath(xmlFile));
    notas.GravarXML(xmlFile);
    InsertHistory(in.connection, in.databaseType, in.logFile, "Sucesso ao salvar arquivo " + xmlFile, in.numord,
                  in.user);
    Success(in, memo, ". Sucesso ao salvar arquivo " + xmlFile);
    // The other order: the row is touched only after the file was saved, so a save that throws
    // leaves it as it was. The XML record is stored in this branch alone, after the row, because
    // it needs the finished file.
    if (!profile.authorizationBeforeSave && !c) {
        WriteAuthorizationData(in.connection, in.databaseType, in.numord, in.direction, "0", "0", batchWritten, key,
                               in.logFile, in.user, 0);
        StoreInvoiceXmlRecord(in.connection, in.databaseType, 3, in.logFile, in.numord, in.user, key, in.direction,
                              xmlFile, in.storeAlways);
    }
    in.command.SetResposta(reply);
    return true;
}

// Sends the batch and registers its receipt. True tells the caller to poll with StageD. False does
// not have to mean failure: a synchronous authorisation is closed here, and a duplicate is handed
// to a query by key, so nothing is left to poll. batchSent is the number that goes to the
// authority, batchWritten the one kept in the rows.
bool TSendRun::StageB(const std::string& batchSent, const std::string& batchWritten) {
    TNFeRecepcao& envio = in.nfe.WebServices().Enviar();
    const bool c = profile.contingency;
    print = !Trim(in.pdfFolder).empty();
    envio.SetLote(batchSent);
    // A contingency send goes synchronously too when asked: authorities
    // refuse an asynchronous batch of a single invoice (452).
    envio.Sincrono = in.synchronous;
    // The key is recorded before its batch leaves: whatever happens to the
    // answer, the authority may hold it.
    earlierPending_ = TKeyBooking(in).Keys().Departing(Trim(key), batchSent);
    try {
        Success(in, memo, ". Buscando número de recibo...");
        envio.Executar();
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // A batch that never left cannot have been received, so the departure booked just above is
        // answered with a refusal of status 0. Once it was transmitted the key's record stays as
        // it is, because a lost answer does not tell whether the authority took the invoice.
        if (!envio.Transmitido()) Refused(0, message, "antes do envio: " + message);
        if (IsCommunicationFailure(message, true)) {
            // The batch may have reached the authority before the answer was
            // lost: the invoice is looked up by key, never sent again.
            // A query that failed in turn has booked that failure: it is not booked twice.
            const bool queryBooked = NestedProtocolQuery(in, key, "99", c ? "contingencia" : "criacao", print, xmlFile);
            // A length below two means no protocol: an empty string or a lone "0" fails the test,
            // a fifteen-digit number passes. When the query found a protocol or booked its own
            // failure, the communication error is not booked on top of it.
            if (queryBooked || Trim(in.nfe.WebServices().Consulta().Protocolo()).size() >= 2) return false;
            if (c)
                Fail("H", "T08", ". Erro no webservice[15]. Mensagem: " + message, "Erro no webservice.");
            else
                Fail("A", "N12", ". Erro no webservice[25]. Mensagem: " + message, "Erro no webservice enviar");
        } else if (c) {
            Fail("G", "T03", ". Erro ao recuperar recibo. Mensagem: " + message, "Erro ao recuperar recibo.");
        } else {
            Fail("B", "N03", ". Erro ao recuperar recibo enviar. Mensagem: " + message, "Erro ao recuperar recibo enviar");
        }
        return false;
    }
    try {
        in.command.SetResposta(EnvioBlock(envio, true));
        tmed = envio.TMed();
        // A response time above 500 counts as a failed service unless the message says the batch
        // was received. A time of 600 with "Lote recebido com sucesso" goes on and is stored as 1
        // further down; the same time with another message is booked as N12 and ends the stage.
        if (envio.TMed() > 500 && envio.Msg().find("Lote recebido com sucesso") == std::string::npos) {
            Fail("A", "N12", ". Erro no webservice[30]. Mensagem: " + envio.Msg(), "Erro no webservice enviar");
            return false;
        }
        receipt = envio.Recibo();
        // The reason is folded once so that "Duplicidade de NF-e" is found whatever its case. The
        // search texts must therefore be written in lower case.
        const std::string reasonFolded = FoldForSearch(envio.xMotivo());
        // A synchronous answer may already carry the decision. Status 100 or 150 with a protocol
        // closes the invoice here, 103 goes on to the receipt as an asynchronous send does, and
        // any other status is a duplicate, a denial or a refusal.
        if (envio.Sincrono) {
            const int status = envio.cStat();
            const std::string refused = c ? "G" : "B";
            const std::string nestedMode = c ? "contigencia" : "criacao";
            if ((status == 100 || status == 150) && !envio.Protocolo().empty()) {
                // The protocol must be stored in the run before Authorise, which builds its
                // closing data from the run's fields.
                protocol = envio.Protocolo();
                const std::string amb = std::to_string(in.nfe.Configuracoes().WebServices().AmbienteCodigo());
                InsertHistory(in.connection, in.databaseType, in.logFile,
                              "Protoco recuperado com êxito.  " + protocol + " Amb :  " + amb + "  Sincrono", in.numord,
                              in.user);
                Success(in, memo, ". Prococolo recuperado com êxito: " + protocol + " Amb :  " + amb + "  Sincrono");
                UpdateEstimatedTime(in.connection, in.databaseType, in.numord, std::to_string(tmed), in.logFile, in.user);
                Success(in, memo, ". Tempo de resposta SEFAZ: " + std::to_string(tmed));
                // The invoice's own protocol date is preferred. If no loaded invoice has the key,
                // the date of the send's answer is used instead, so the pointer is tested before
                // use.
                const NotaFiscal* nota = InvoiceOfKey(in.nfe.NotasFiscais(), key);
                // A protocol refused by the bookkeeping leaves the invoice unbooked and unprinted.
                const bool authorised = Authorise(batchWritten, nota ? nota->NFe().procNFe.dhRecbto : envio.dhRecbto());
                if (authorised && c) Success(in, memo, ". Protocolo recuperado com êxito: " + protocol);
                if (authorised && print) Print();
                if (c) memo.Add("[" + FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()) + " ] Fim");
                // False although the invoice may be authorised: the decision came with the send,
                // so there is no receipt to poll and StageD must not run.
                return false;
            }
            if (status == 100 || status == 150) {
                if (reasonFolded.find("duplicidade de nf-e") != std::string::npos) {
                    NestedProtocolQuery(in, key, receipt, nestedMode, print, xmlFile);
                    return false;
                }
            } else if (status != 103) {
                // A duplicate means the authority already knows the invoice, so it is looked up by
                // key instead of being booked as refused. Status 539 is kept out even when its
                // reason has the same words, and goes on to be booked with its own status.
                if (reasonFolded.find("duplicidade de nf-e") != std::string::npos && status != 539) {
                    NestedProtocolQuery(in, key, receipt, nestedMode, print, xmlFile);
                    return false;
                }
                if (IsDenial(status) || status == kDeniedAtTheAuthority)
                    Denied(status, envio.xMotivo(), DenialProtocol(envio.xMotivo(), envio.Protocolo()),
                           envio.dhRecbto());
                else
                    Refused(status, envio.xMotivo(), "pela SEFAZ: " + std::to_string(status) + " " + envio.xMotivo());
                BookCommandFailure(in, memo, refused, std::to_string(status), " Mensagem: " + envio.xMotivo(),
                                   "Mensagem: " + envio.xMotivo(), "Error");
                return false;
            }
        } else if (c) {
            // A batch refused at once (452 for a single invoice sent
            // asynchronously, 656...) has no receipt to poll: its own
            // status and reason are booked.
            if (Trim(receipt).empty()) {
                // Without a receipt the poll has nothing to ask for, so the refusal is recorded
                // for the key before the failure is booked and the run ends.
                const int status = envio.cStat();
                Refused(status, envio.xMotivo(), "pela SEFAZ: " + std::to_string(status) + " " + envio.xMotivo());
                Fail("G", std::to_string(status), ". Erro ao recuperar recibo. Mensagem: " + envio.xMotivo(),
                     "Erro ao recuperar recibo.");
                return false;
            }
        } else {
            // The order of these tests matters. Denials, schema failures and duplicates can come
            // without a receipt, so they must be recognised before the empty-receipt test, which
            // would book a duplicate as a plain refusal and never look it up.
            const int status = envio.cStat();
            if (IsDenial(status)) {
                Denied(status, envio.xMotivo(), envio.Protocolo(), envio.dhRecbto());
                Fail("B", std::to_string(status), ". Nota denegada. Mensagem: " + envio.xMotivo(), "Nota denegada.");
                return false;
            }
            if (status == 225) {
                Refused(225, envio.xMotivo(), "pela SEFAZ: 225 " + envio.xMotivo());
                Fail("B", "225", ". Falha Schema. Mensagem: " + envio.xMotivo(), "Falha de Schema.");
                return false;
            }
            // Status 204 is taken as a duplicate by its number alone, so the lookup does not
            // depend on the wording of the reason. Other statuses need the words, with 539
            // excluded.
            if (status == 204 || (reasonFolded.find("duplicidade de nf-e") != std::string::npos && status != 539)) {
                NestedProtocolQuery(in, key, receipt, "criacao", print, xmlFile);
                return false;
            }
            if (Trim(receipt).empty()) {
                // With neither receipt nor message the answer tells nothing about the key, so it
                // is booked as a communication failure (A, N12) and the key is not marked refused.
                // Only an answer with a message goes through Refused.
                if (envio.Msg().empty())
                    BookCommandFailure(in, memo, "A", "N12",
                                       ". Erro ao recuperar recibo. Falha de comunicação verificar na SEFAZ se os "
                                       "serviços estão disponiveis.",
                                       "Erro ao recuperar recibo. Mensagem:  " + std::to_string(status),
                                       "Erro ao recuperar recibo. Falha de comunicação verificar na SEFAZ se os "
                                       "serviços estão disponiveis.");
                else {
                    Refused(status, envio.Msg(), "pela SEFAZ: " + std::to_string(status) + " " + envio.Msg());
                    Fail("B", std::to_string(status), ". Erro ao recuperar recibo. Mensagem: " + envio.Msg(),
                         "Erro ao recuperar recibo.");
                }
                return false;
            }
        }
        // Stage C: the receipt is registered.
        const std::string amb = std::to_string(in.nfe.Configuracoes().WebServices().AmbienteCodigo());
        if (!c) {
            InsertHistory(in.connection, in.databaseType, in.logFile,
                          "Recibo recuperado com êxito.  " + receipt + " Amb :  " + amb, in.numord, in.user);
            Success(in, memo, ". Recibo recuperado com êxito: " + receipt + " Amb :  " + amb);
        }
        TKeyBooking booking(in);
        booking.Keys().Receipt(Trim(key), receipt);
        // A row that holds the key's decision keeps the numbers that led to it.
        if (!booking.RowDecidedOn(key))
            WriteAuthorizationData(in.connection, in.databaseType, in.numord, in.direction, "0", receipt,
                                   batchWritten, key, in.logFile, in.user, c ? envio.dhRecbto() : 0);
        // A time above 500 that passed the earlier test is stored as 1, any other as it is: 600
        // becomes 1, 12 stays 12. The raw value remains in tmed.
        const int time = tmed > 500 ? 1 : tmed;
        UpdateEstimatedTime(in.connection, in.databaseType, in.numord, std::to_string(time), in.logFile, in.user);
        if (!c) Success(in, memo, ". Tempo de resposta SEFAZ: " + std::to_string(time));
    } catch (const std::exception& e) {
        // The batch has been sent and answered by now, so an exception here comes from handling
        // that answer. It is booked as a failure without calling Refused, since it says nothing
        // about the authority's decision, and false keeps StageD from starting.
        const std::string message = e.what();
        if (IsCommunicationFailure(message, true)) {
            if (c)
                Fail("H", "T08", ". Erro no webservice[15]. Mensagem: " + message, "Erro no webservice.");
            else
                Fail("A", "N08", ". Erro no webservice[10]. Mensagem: " + message, "Erro no webservice.");
        } else {
            Fail(c ? "G" : "B", c ? "T03" : "N03", ". Erro ao recuperar recibo. Mensagem: " + message,
                 "Erro ao recuperar recibo.");
        }
        return false;
    }
    return true;
}

// Gathers the closing data from the run, so receipt, protocol, key and xmlFile must be set before
// the call. The history and report texts are left unset: Authorise adds them, CloseAgain closes
// without them. A date of 0 is passed when none is known.
TPostProcessing TSendRun::Closing(TDateTime when) const {
    TPostProcessing what;
    what.situation = profile.contingency ? "9" : "6";
    what.receipt = receipt;
    what.protocol = protocol;
    what.accessKey = key;
    what.mode = profile.contingency ? "contingencia" : "criacao";
    what.xmlFile = xmlFile;
    what.storeAlways = in.storeAlways;
    what.protocolDateTime = when;
    return what;
}

// Books the authorisation held in the run's protocol. False means the bookkeeping did not accept
// it, and callers must then neither report success nor print.
bool TSendRun::Authorise(const std::string& batchWritten, TDateTime when) {
    (void)batchWritten;
    TPostProcessing what = Closing(when);
    what.historyText = "NFe enviada com êxito";
    what.reportText = ". Nota enviada com êxito. Protocolo: ";
    return TKeyBooking(in).Authorisation(what);
}

void TSendRun::Print() {
    PrintDanfeAfterProcessing(in.nfe, in.connection, in.databaseType, profile.contingency ? "contingencia" : "criacao",
                              in.pdfFolder, in.numord, in.direction, in.logFile, in.user, memos);
}

// Second attempt to close an invoice whose first closing failed on an empty file name.
// authorisedProtocol_ is cleared when StageD starts and set only for status 100 or 150, so a
// protocol left behind by another answer does not match it. True means closed, and printed if a
// PDF folder is set.
bool TSendRun::CloseAgain() {
    // Only a protocol that authorised the invoice closes it: the protocol of
    // a refusal or denial is never booked as an authorisation.
    if (Trim(receipt).empty() || Trim(protocol).empty() || Trim(key).empty() || protocol != authorisedProtocol_)
        return false;
    try {
        if (!TKeyBooking(in).Authorisation(Closing(0))) return false;
        if (!Trim(in.pdfFolder).empty()) Print();
        return true;
    } catch (const std::exception&) {
        // An error of the second attempt is dropped on purpose: false makes the caller book the
        // failure that led here, so the first cause is the one reported.
        return false;
    }
}

// Asks for the invoice by key after a lost answer. True means the query left a protocol of at
// least two characters, so the caller need not book the communication failure; an empty key or a
// shorter value gives false.
bool TSendRun::RecoverByKey() {
    if (Trim(key).empty()) return false;
    // "99": an invoice the authority does not hold yet books no rejection here.
    NestedProtocolQuery(in, key, "99", profile.contingency ? "contingencia" : "criacao", print, xmlFile);
    return Trim(in.nfe.WebServices().Consulta().Protocolo()).size() >= 2;
}

namespace {

// The save of a processed invoice failed for want of a file name.
bool EmptyFileNameFailure(const std::string& text) {
    // Matches only a failure that names an empty file, two quotes with nothing between them. A
    // message about a file with a real name does not match and is booked as an ordinary error.
    return FoldForSearch(text).find("cannot open file \"\"") != std::string::npos;
}

}  // namespace

// Applies one answer to the invoice. Next lets StageD go on to the following protocol; Stop ends
// the poll at once, everything needed having been booked or handed to a nested query. pass is 0
// for the first answer and grows with each repetition. ofProtocol is false when the status belongs
// to the query itself, and the key's record is then left alone.
TSendRun::TDecision TSendRun::Decide(const std::string& batchWritten, int pass, int status, const std::string& reason,
                                     const std::string& protKey, const std::string& protNumber, TDateTime protTime,
                                     bool ofProtocol) {
    const bool c = profile.contingency;
    const bool s = profile.protocolSearch;
    if (s) {
        // The search reports the key and protocol it was answered, whatever the outcome.
        SetKey(protKey);
        // The protocol is taken over even when it belongs to a refusal or a denial. That is why
        // the authorised number has a field of its own, which CloseAgain compares with this one.
        protocol = protNumber;
    }
    if (status == 100 || status == 150) {
        SetKey(protKey);
        protocol = authorisedProtocol_ = protNumber;
        // A protocol the bookkeeping refused (out of the layout's form) leaves
        // the invoice as it was, booked G07, and prints no DANFE for it.
        if (!Authorise(batchWritten, protTime)) return TDecision::Next;
        if (c && pass == 0) Success(in, memo, ". Protocolo recuperado com êxito: " + protocol);
        // Printing is only noted here. StageD prints once after all protocols of the answer have
        // been gone through, and a later Stop leaves the poll without reaching that point.
        if (!Trim(in.pdfFolder).empty()) print = printAtEnd_ = true;
        return TDecision::Next;
    }
    if (!Trim(in.pdfFolder).empty()) print = true;
    const std::string code = std::to_string(status);
    const std::string nestedMode = c ? (pass > 0 ? "contingencia" : "contigencia") : "criacao";
    // Computed once for the branches below: the words of a duplicate count unless the status is
    // 539, which is treated as a rejection like the others.
    const bool duplicity = ContainsFolded(reason, "duplicidade de nf-e") && status != 539;
    // The protocol of the key tells what the authority did with it (a
    // duplicate is asked about by its key below).
    if (ofProtocol && (IsDenial(status) || status == kDeniedAtTheAuthority))
        Denied(status, reason, DenialProtocol(reason, protNumber), protTime);
    else if (ofProtocol && status != 204 && !duplicity && !Trim(key).empty())
        TKeyBooking(in).Keys().Refused(Trim(key), status, reason, earlierPending_);
    // Books an answer that did not authorise the invoice under its own status code. The tag in
    // brackets names the branch it came from, so the texts in the memo can be told apart.
    const auto unconfirmed = [&](const std::string& situation, const std::string& tag) {
        BookCommandFailure(in, memo, situation, code, ". Mensagem: Nota não confirmada pela SEFAZ" + tag + ". " + reason,
                           "Erro. Mensagem: Nota não confirmada pela SEFAZ" + tag + ". " + reason,
                           "Nota não confirmada pela SEFAZ.");
    };
    // Leaves the key and the batch in the row with zeros for protocol and receipt. The date is
    // passed in because repeated passes of the creation and the contingency write 0 instead of the
    // protocol's time.
    const auto writeKeyAndBatch = [&](TDateTime when) {
        WriteAuthorizationData(in.connection, in.databaseType, in.numord, in.direction, "0", "0", batchWritten, key,
                               in.logFile, in.user, when);
    };
    if (s && pass > 0) {
        // A repeated pass of the search books any other answer as it is.
        unconfirmed("B", "[4]");
        return TDecision::Stop;
    }
    // First pass of the search. Communication failures come first, then rejections, where a
    // duplicate is looked up by key, then a save that failed on an empty file name, and last any
    // other reason. Each case ends in Stop, so the search never falls into the creation's rules
    // below.
    if (s) {
        if (IsCommunicationFailure(reason, true)) {
            Fail("A", "N08", ". Erro no webservice[19]. Mensagem: " + reason, "Erro no webservice.");
        } else if (IsRejection(reason)) {
            if (duplicity) {
                NestedProtocolQuery(in, key, receipt, "criacao", print, xmlFile);
                return TDecision::Stop;
            }
            writeKeyAndBatch(protTime);
            unconfirmed("B", "[5a]");
        } else if (EmptyFileNameFailure(reason) && !Trim(receipt).empty() && !Trim(protocol).empty() &&
                   !Trim(key).empty()) {
            // This succeeds only if an earlier protocol of the same poll was authorised with this
            // same number. Otherwise the failure is booked as N03.
            if (!CloseAgain())
                Fail("B", "N03", ". Erro ao recuperar protocolo[5]. Mensagem: " + reason, "Erro ao recuperar protocolo.");
        } else {
            unconfirmed("B", "[6]");
        }
        return TDecision::Stop;
    }
    if (IsRejection(reason)) {
        if (duplicity) {
            NestedProtocolQuery(in, key, receipt, nestedMode, print, xmlFile);
            return TDecision::Stop;
        }
        // Only the first pass has its protocol time written; repeated passes write 0. The key and
        // batch go into the row before the rejection is booked below.
        writeKeyAndBatch(pass == 0 ? protTime : 0);
    } else {
        if (status == 204) {
            NestedProtocolQuery(in, key, receipt, nestedMode, print, xmlFile);
            return TDecision::Stop;
        }
        // Without a rejection text the first digit decides: 225 or 452 have the key and batch
        // written, 301 does not and is only booked. The code always has at least one character, as
        // it comes from a number.
        if (code[0] == '2' || code[0] == '4') writeKeyAndBatch(pass == 0 ? protTime : 0);
    }
    // The tag tells the pass: the contingency writes [3] for the first answer and [2] for later
    // ones, the creation nothing at first and then [1].
    unconfirmed(c ? "G" : "B", c ? (pass == 0 ? "[3]" : "[2]") : (pass == 0 ? "" : "[1]"));
    return TDecision::Stop;
}

// Books an exception raised while polling, with pass telling how often the batch had been asked
// for again. A communication failure is first looked up by key; a duplicate goes to the nested
// query; an empty file name is closed again; whatever is left is booked with the texts of its
// profile.
void TSendRun::StageDFailure(const std::string& batchWritten, int pass, const std::string& message) {
    const bool c = profile.contingency;
    const bool s = profile.protocolSearch;
    // The repeated passes of the creation and of the search leave the
    // "service inactive" text out of the communication failures.
    if (IsCommunicationFailure(message, c || pass == 0)) {
        // When the lookup finds a protocol the poll's error no longer matters and is not booked.
        if (RecoverByKey()) return;
        if (s && pass == 0)
            BookCommandFailure(in, memo, "A", "N08", ". Erro no webservice[20]. Mensagem: " + message,
                               "Erro no webservice. Mensagem: " + message, "Erro no webservice[20].");
        else if (s)
            Fail("A", "N08", ". Erro no webservice[18]. Mensagem: " + message, "Erro no webservice.");
        else if (c)
            Fail(pass == 0 ? "H" : "A", "T08", ". Erro no webservice" + std::string(pass == 0 ? "[17]" : "[16]") +
                                                   ". Mensagem: " + message,
                 "Erro no webservice.");
        else
            Fail("A", "N08", ". Erro no webservice" + std::string(pass == 0 ? "[12]" : "[11]") + ". Mensagem: " + message,
                 "Erro no webservice.");
        return;
    }
    if (!Trim(in.pdfFolder).empty()) print = true;
    bool keyWritten = false;
    if (IsRejection(message)) {
        // The exception carries only text, so the status is read from the answer object to keep
        // 539 out of the duplicates.
        if (ContainsFolded(message, "duplicidade de nf-e") && in.nfe.WebServices().Retorno().cStat() != 539) {
            const std::string mode = c ? (pass > 0 ? "contingencia" : "contigencia") : "criacao";
            NestedProtocolQuery(in, key, receipt, mode, print, xmlFile);
            return;
        }
        WriteAuthorizationData(in.connection, in.databaseType, in.numord, in.direction, "0", "0", batchWritten, key,
                               in.logFile, in.user, 0);
        // Remembered only for the search's text below, where [4a] tells that the key and batch
        // were written before the failure was booked and [4] that they were not.
        keyWritten = true;
    }
    // Tried only after a repetition. If CloseAgain succeeds the invoice is closed and nothing is
    // booked; if not, the original message goes on to the booking below.
    if (pass > 0 && EmptyFileNameFailure(message) && CloseAgain()) return;
    const std::string where = " Protocolo: " + protocol + ". Recibo: " + receipt + ". ChaveAcesso: " + key;
    if (c) {
        const std::string n = pass == 0 ? "[3]" : "[2]";
        const std::string rest = message + " .Protocolo: " + protocol + ". Recibo: " + receipt + ". ChaveAcesso: " + key;
        BookCommandFailure(in, memo, "G", "T03", ". Erro ao recuperar protocolo" + n + ". Mensagem: " + rest,
                           "Erro ao recuperar protocolo" + n + ". Mensagem: " + rest, "Erro ao recuperar protocolo.");
    } else if (s) {
        const std::string n = pass == 0 ? "[5]" : keyWritten ? "[4a]" : "[4]";
        BookCommandFailure(in, memo, "B", "N03",
                           ". Erro ao recuperar protocolo" + n + ". Mensagem: " + message + (pass > 0 ? where : ""),
                           "Erro ao recuperar protocolo" + n + ". Mensagem: " + message, "Erro ao recuperar protocolo.");
    } else {
        BookCommandFailure(in, memo, "B", "N03",
                           ". Erro ao buscar protocolo. Mensagem: " + message + (pass > 0 ? where : ""),
                           "Erro ao buscar protocolo. Mensagem: " + message, "Erro ao buscar protocolo.");
    }
}

// Polls the receipt until the batch is no longer in process, then passes each protocol of a loaded
// invoice to Decide. It needs receipt, key and xmlFile set, by the earlier stages or by
// "buscarprotocolonfe" itself. Outcomes are booked inside, so nothing is returned to the caller.
void TSendRun::StageD(const std::string& batchWritten) {
    TNFeRetRecepcao& retorno = in.nfe.WebServices().Retorno();
    const bool c = profile.contingency;
    const bool s = profile.protocolSearch;
    const std::string inProcess = ". Lote ainda em processamento na SEFAZ... [protocolo].";
    // Both are reset for every poll: a print request or an authorised number from before must not
    // cause a DANFE or a second closing for this answer.
    printAtEnd_ = false;
    authorisedProtocol_.clear();
    retorno.SetRecibo(receipt);
    // Every query of this receipt in this run counts against the
    // authority's limit, the component's own repetitions included.
    int queries = 0;
    try {
        if (!in.synchronous || c) Success(in, memo, ". Buscando número de protocolo...");
        retorno.Executar();
        queries = retorno.Consultas();
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // The search books its failures in StageDFailure. The other profiles first try to recover
        // by key, and only if that finds no protocol is the communication failure booked. In each
        // case the poll ends, as there is no answer to read.
        if (s)
            StageDFailure(batchWritten, 0, message);
        else if (IsCommunicationFailure(message, true) && RecoverByKey())
            return;
        else if (IsCommunicationFailure(message, true))
            BookCommandFailure(in, memo, "A", "N13", ". Erro no webservice[25]. Mensagem: " + message,
                               "Erro no webservice[26]. Mensagem: " + message, "Erro no webservice enviar");
        else
            Fail(c ? "G" : "B", c ? "T03" : "N03", ". Erro ao recuperar protocolo enviar. Mensagem: " + message,
                 "Erro ao recuperar recibo enviar");
        return;
    }
    int pass = 0;
    // At least one repetition is granted even when the setting is zero or negative. With a setting
    // of 3, a batch that stays in process is asked again three times, and the fourth 105 makes
    // pass 4 and ends the poll.
    const int bound = std::max(1, in.nfe.Configuracoes().WebServices().Tentativas());
    try {
        for (;;) {
            // Each pass adds its block to what the command already holds, so the reply of a
            // repeated poll shows every answer in order, after the [ENVIO] block of the send.
            in.command.SetResposta(in.command.Resposta() + RetornoBlock(retorno));
            if (pass == 0) {
                if (c) memo.Add("[" + FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()) + " ] " + retorno.xMotivo());
                Success(in, memo,
                        ". Buscando contador do protocolo..." + std::to_string(retorno.NFeRetorno().ProtDFe.Count()));
            }
            if (retorno.cStat() == 105) {
                // The batch is still in process: asked again, at most the
                // configured attempts and within the receipt's query limit.
                const int left = TNFeRetRecepcao::kMaximoConsultasPorRecibo - queries;
                // pass is counted before either limit is tested, so it is above 0 for every answer
                // after the first 105. Whichever limit is reached first, the attempts or the
                // receipt's queries, the batch is booked as still in process and no decision is
                // recorded for the key.
                if (++pass > bound || left <= 0) {
                    BookCommandFailure(in, memo, "A", c ? "T13" : "N13",
                                       ". Lote ainda em processamento na SEFAZ após " + std::to_string(queries) +
                                           " consultas. Recibo: " + receipt,
                                       "Lote ainda em processamento na SEFAZ. Recibo: " + receipt,
                                       "Lote ainda em processamento na SEFAZ.");
                    return;
                }
                if (!c) Success(in, memo, inProcess);
                ProcessMessages();
                // The component may repeat the query by itself, so it is given what is left of the
                // limit, and the queries it really made are added to the total. With 2 made so far
                // and 3 in this call, the next round counts from 5.
                retorno.ExecutarAte(left);
                queries += retorno.Consultas();
                continue;
            }
            const TRetConsReciDFe& answer = retorno.NFeRetorno();
            bool matched = false;
            for (int i = 0; i < answer.ProtDFe.Count(); ++i) {
                const TProtDFeCollectionItem& prot = *answer.ProtDFe.Items(i);
                NotaFiscal* nota = InvoiceOfKey(in.nfe.NotasFiscais(), prot.chDFe);
                // A batch can carry protocols of invoices that are not loaded here. They are
                // skipped and leave matched false, so an answer holding only such protocols is
                // decided on its own status below.
                if (nota == nullptr) continue;
                matched = true;
                if (pass > 0 && !c) Success(in, memo, inProcess);
                in.command.SetResposta(in.command.Resposta() + NFeBlock(*nota, retorno, prot));
                if (pass > 0 && !c) Success(in, memo, inProcess);
                // Stop leaves the stage directly, without the closing print. Next goes on, so
                // several protocols of one answer can each be decided.
                if (Decide(batchWritten, pass, prot.cStat, prot.xMotivo, prot.chDFe, prot.nProt, prot.dhRecbto,
                           true) == TDecision::Stop)
                    return;
            }
            // An answer that carries no protocol of the invoice (a refusal of
            // the query itself, an unknown receipt) is decided on its own
            // status: never left unbooked, never taken as authorised.
            if (!matched &&
                Decide(batchWritten, pass, retorno.cStat(), retorno.xMotivo(), key, "", 0, false) == TDecision::Stop)
                return;
            // Only status 105 repeats the loop; any other answer is final and gets here once.
            break;
        }
    } catch (const std::exception& e) {
        // Exceptions of the bookkeeping inside Decide arrive here too, not only those of the
        // service. That is how a processed file without a name reaches the second closing in
        // StageDFailure.
        StageDFailure(batchWritten, pass, e.what());
        return;
    }
    if (c) Success(in, memo, " Messagem " + in.command.Resposta());
    if (printAtEnd_) Print();
    if (c) memo.Add("[" + FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()) + " ] Fim");
}

// Runs the creation commands with the default profile. Each of them builds and saves the invoice;
// only the three named in sending go on to the send and the poll, and the rest end after StageA.
void CriarNFe(const TNFeCommandInputs& in) {
    const std::string& method = in.command.Metodo();
    TSendProfile profile;
    TSendRun run(in, profile);
    // The scope object lives until the function returns, so it spans all stages and ends on the
    // early returns and on exceptions as well.
    const TEmissionFormScope form(in.nfe);
    const bool sending = method == "criarenviarnfe" || method == "criarenviarnfesefaz" || method == "enviarlotenfe";
    const std::string batchWritten = in.command.Params(1);
    if (!run.StageA("criarenviarnfe", batchWritten) || !sending) return;
    // "enviarlotenfe" sends the first parameter as its batch number, while the rows keep the
    // second. For the other commands both numbers are the second parameter.
    const std::string batchSent = method == "enviarlotenfe" ? in.command.Params(0) : in.command.Params(1);
    if (!run.StageB(batchSent, batchWritten)) return;
    run.StageD(batchWritten);
}

void ContingenciaNFe(const TNFeCommandInputs& in) {
    TSendProfile profile;
    // Set before the run is constructed, because the run copies the profile and picks its memo
    // from this flag.
    profile.contingency = true;
    TSendRun run(in, profile);
    const TEmissionFormScope form(in.nfe);
    const std::string batch = in.command.Params(1);
    if (!run.StageA("contingencianfe", batch)) return;
    if (!run.StageB(batch, batch)) return;
    run.StageD(batch);
}

// Sends an invoice file without a TSendRun: no key is recorded, and a failure of loading,
// validation or transmission is not caught here but reaches the caller. Only the response-time
// failure is booked.
void EnviarNFe(const TNFeCommandInputs& in) {
    TVrelNFeCmd& cmd = in.command;
    TNotasFiscais& notas = in.nfe.NotasFiscais();
    // Emptied first, so that the batch holds nothing but the invoice loaded from the file.
    notas.Clear();
    RequireFile(cmd.Params(0));
    notas.LoadFromFile(cmd.Params(0), false);
    notas.GerarNFe();
    // Only the exact text "0" keeps the file's own signature; an empty parameter signs again.
    if (cmd.Params(2) != "0") notas.Assinar();
    notas.Validar();
    TNFeRecepcao& envio = in.nfe.WebServices().Enviar();
    envio.SetLote(cmd.Params(1));
    envio.Sincrono = in.synchronous;
    envio.Executar();
    cmd.SetResposta(EnvioBlock(envio, false));
    if (envio.TMed() > 500 && envio.Msg().find("Lote recebido com sucesso") == std::string::npos) {
        BookDetail(in, MemosOf(in).mCriacao, "A", "N12", ". Erro no webservice[30]. Mensagem: " + envio.Msg(),
                   "Erro no webservice enviar");
        return;
    }
    TNFeRetRecepcao& retorno = in.nfe.WebServices().Retorno();
    retorno.SetRecibo(envio.Recibo());
    retorno.Executar();
    std::string reply = cmd.Resposta() + RetornoBlock(retorno);
    const TRetConsReciDFe& answer = retorno.NFeRetorno();
    for (int i = 0; i < answer.ProtDFe.Count(); ++i) {
        const TProtDFeCollectionItem& prot = *answer.ProtDFe.Items(i);
        // Protocols of invoices that were not loaded from the file are left out of the reply.
        if (const NotaFiscal* nota = InvoiceOfKey(notas, prot.chDFe)) reply += NFeBlock(*nota, retorno, prot);
    }
    cmd.SetResposta(reply);
}

// Asks for one receipt and answers with a single block. A query that fails is thrown with the
// service's reason, so the caller does the reporting.
void ReciboNFe(const TNFeCommandInputs& in) {
    TVrelNFeCmd& cmd = in.command;
    TNFeRecibo& recibo = in.nfe.WebServices().Recibo();
    recibo.Recibo = cmd.Params(0);
    if (!recibo.Executar()) throw Exception(recibo.xMotivo());
    const TRetConsReciDFe& answer = recibo.NFeRetorno();
    // Only the first protocol is shown. Without one the pointer is null, and the key, protocol and
    // invoice reason are added as empty values, which keeps the block's entries the same in both
    // cases.
    const TProtDFeCollectionItem* first = answer.ProtDFe.Count() > 0 ? answer.ProtDFe.Items(0) : nullptr;
    TReplyBlock block("[RETORNO]");
    block.Add("Versao", recibo.verAplic())
        .AddTpAmb("TpAmb", recibo.TpAmb())
        .Add("VerAplic", recibo.verAplic())
        .Add("NRec", recibo.Recibo)
        .Add("CStat", recibo.cStat())
        .Add("XMotivo", recibo.xMotivo())
        .Add("CUF", recibo.cUF())
        .Add("ChNFe", first ? first->chDFe : std::string())
        .Add("NProt", first ? first->nProt : std::string())
        .Add("MotivoNFe", first ? first->xMotivo : std::string());
    std::string reply = cmd.Resposta() + recibo.Msg() + "\r\n" + block.Text();
    // The file name is named only when saving is switched on. It is the save folder, the receipt
    // and a suffix joined as they are: receipt 351000012345678 gives "351000012345678-pro-rec.xml"
    // after the folder.
    if (in.nfe.Configuracoes().Geral().Salvar())
        reply += "Arquivo=" + in.nfe.Configuracoes().Arquivos().PathSalvar() + cmd.Params(0) + "-pro-rec.xml";
    cmd.SetResposta(reply);
}

// Looks up the protocol of an invoice sent earlier, entering the sequence at StageD. It loads the
// file and fills in by hand what StageA and StageB would have left in the run.
void BuscarProtocoloNFe(const TNFeCommandInputs& in) {
    TVrelNFeCmd& cmd = in.command;
    TNotasFiscais& notas = in.nfe.NotasFiscais();
    TCommandMemos& memos = MemosOf(in);
    notas.Clear();
    const std::string file = cmd.Params(0);
    const std::string auxiliary = cmd.Params(2);
    if (FileExists(file)) {
        notas.LoadFromFile(file, false);
    } else if (FileExists(auxiliary)) {
        notas.LoadFromFile(auxiliary, false);
        // The auxiliary copy is written under the main name, so the file that the run works with
        // from here on exists whichever of the two was loaded.
        notas.GravarXML(file);
    } else {
        const std::string rest = "Arquivo referente à nfe não encontrado. Arquivo: " + Trim(file) +
                                 ". Arquivo auxiliar: " + Trim(auxiliary) + " não encontrado.";
        BookCommandFailure(in, memos.mCriacao, "B", "N10", ". Erro na busca do arquivo NFE. Mensagem: " + rest,
                           "Erro. Mensagem: " + rest, "Arquivo referente à nfe não encontrado.");
        return;
    }
    notas.GerarNFe();
    TSendProfile profile;
    // Must precede the construction of the run, which copies the profile; Decide and StageDFailure
    // choose the search's rules by this flag.
    profile.protocolSearch = true;
    TSendRun run(in, profile);
    run.xmlFile = file;
    run.receipt = cmd.Params(1);
    // The key is read from the loaded invoice, after GerarNFe, and is replaced by the answer's key
    // once Decide runs for the search.
    run.SetKey(Without(notas.Items(0)->NFe().infNFe.ID, "NFe"));
    run.print = !Trim(in.pdfFolder).empty();
    // in.numord takes the place where the creation commands pass the batch of their second
    // parameter, as here that parameter is the receipt.
    run.StageD(in.numord);
}

}  // namespace vrel
