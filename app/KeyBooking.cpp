#include "app/KeyBooking.h"

#include "app/CommandMethods.h"
#include "app/DatabaseBooking.h"
#include "app/FailureBooking.h"
#include "app/HistoryRows.h"
#include "app/LogFiles.h"
#include "app/TransmissionBookkeeping.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_messages/LeitorNFe.h"
#include "nfe_messages/MessageFields.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

// At most this many keys of one order are asked about in one booking.
constexpr int kMaxQueriesPerBooking = 5;

std::string OrDash(const std::string& text) { return text.empty() ? std::string("-") : text; }

// The start of the inconsistency that names a key whose outcome is unknown.
std::string UnknownKeyText(const std::string& key) {
    return "Chave " + key + " transmitida com resultado desconhecido: consultar a chave " + key +
           " quando a SEFAZ voltar a responder";
}

}  // namespace

bool TRowKey::Repeats(const std::string& otherKey, const std::string& otherProtocol) const {
    return !key.empty() && key == Trim(otherKey) && (Cancelled() || protocol == Trim(otherProtocol));
}

bool SameInvoiceNumber(const std::string& a, const std::string& b) {
    return a.size() == 44 && b.size() == 44 && a.compare(6, 28, b, 6, 28) == 0;
}

bool FileHoldsProtocol(const std::string& file, const std::string& key, const std::string& protocol) {
    if (Trim(protocol).empty() || file.empty() || !FileExists(file)) return false;
    // An invoice file is well under this; a larger one is no processed invoice.
    constexpr std::int64_t kLargest = 16 * 1024 * 1024;
    const std::int64_t size = FileSize(file);
    if (size <= 0 || size > kLargest) return false;
    try {
        // Read as XML: the processed invoice's protocol element of the key,
        // under whatever prefix it was written, with that protocol number.
        const std::string text = LoadFileBytes(file);
        if (XmlLocalName(WellFormedXmlRoot(text)) != "nfeProc") return false;
        TLeitorNFe leitor;
        leitor.SetArquivo(text);
        if (leitor.rExtrai(1, "protNFe").empty() || leitor.rExtrai(2, "infProt").empty()) return false;
        return Trim(LerStr(leitor, "chNFe")) == Trim(key) && Trim(LerStr(leitor, "nProt")) == Trim(protocol);
    } catch (const std::exception&) {
        return false;
    }
}

TNFeCommandInputs AboutKey(const TNFeCommandInputs& in, const std::string& key) {
    TNFeCommandInputs scoped = in;
    scoped.answerKey = Trim(key);
    return scoped;
}

TKeyBooking::TKeyBooking(const TNFeCommandInputs& in, TAskAuthority ask)
    : in_(in), ask_(std::move(ask)),
      keys_(in.connection, in.databaseType, in.logFile, in.numord, in.direction, in.user, MemosOf(in).keyTable) {
    if (!ask_)
        ask_ = [&nfe = in.nfe](const std::string& key) {
            return AskAuthorityAboutKey(
                nfe, key, IncludeTrailingPathDelimiter(nfe.Configuracoes().Arquivos().PathSalvar()) + key + "-nfe.xml");
        };
}

TRowKey TKeyBooking::Row() {
    TRowKey row;
    if (!IsSpliceableNumber(in_.numord)) return row;
    try {
        TSQLQuery query(in_.connection);
        query.SetSQL("select chavedeacessonfe, numeroprotocolo, numeroprotocolocancelamento, situacaonfe, recibonfe, "
                     "numeroprotocoloinutilizacao from " + ComplementTable(in_.direction) + " where numord = " +
                     in_.numord);
        query.Open();
        if (query.Eof()) return row;
        row.key = Trim(query.FieldByName("chavedeacessonfe").AsString());
        row.protocol = Trim(query.FieldByName("numeroprotocolo").AsString());
        row.cancellationProtocol = Trim(query.FieldByName("numeroprotocolocancelamento").AsString());
        row.situation = Trim(query.FieldByName("situacaonfe").AsString());
        row.receipt = Trim(query.FieldByName("recibonfe").AsString());
        row.voidingProtocol = Trim(query.FieldByName("numeroprotocoloinutilizacao").AsString());
        // "0" stands for no value.
        for (std::string* value : {&row.protocol, &row.cancellationProtocol, &row.receipt, &row.voidingProtocol})
            if (value->size() < 2) value->clear();
    } catch (const Exception&) {
        row = {};
    }
    return row;
}

bool TKeyBooking::RowHolds(const std::string& key) {
    const TRowKey row = Row();
    return row.key.empty() || row.key == Trim(key);
}

bool TKeyBooking::RowDecidedOn(const std::string& key) {
    const TRowKey row = Row();
    return !row.key.empty() && row.key == Trim(key) && row.Booked();
}

bool TKeyBooking::RowTakesAnswerAbout(const std::string& key) {
    const TRowKey row = Row();
    if (row.key.empty() || row.key == Trim(key)) return true;
    if (row.Booked()) return false;
    const std::optional<TTransmittedKey> own = keys_.Find(row.key);
    return !(own && own->state == TKeyState::Authorised);
}

void TKeyBooking::Learn(TKnownKey& known) {
    TTransmittedKey& k = known.record;
    const TKeyAtAuthority answer = ask_(k.key);
    known.answer = answer.text;
    // Not held while its batch, received by the authority, was never
    // answered: it may still be in process, so its outcome stays unknown.
    const bool inProcess = answer.answered && answer.state == TKeyState::NotHeld && k.state == TKeyState::Sent &&
                           !k.receipt.empty();
    if (inProcess) known.answer += " (lote do recibo " + k.receipt + " sem resposta: pode estar em processamento)";
    if (!answer.answered || inProcess) {
        known.unanswered = true;
        return;
    }
    known.asked = true;
    k.state = answer.state;
    k.status = answer.status;
    k.reason = answer.reason;
    if (answer.state == TKeyState::Cancelled) {
        k.cancellationProtocol = answer.cancellationProtocol;
        if (!answer.protocol.empty()) k.protocol = answer.protocol;
        keys_.Settle(k.key, TKeyState::Authorised, 100, answer.reason, answer.protocol, answer.protocolTime);
        keys_.Cancelled(k.key, answer.cancellationProtocol, answer.cancellationTime);
        return;
    }
    k.protocol = answer.protocol;
    k.protocolTime = answer.protocolTime;
    keys_.Settle(k.key, answer.state, answer.status, answer.reason, answer.protocol, answer.protocolTime);
}

std::vector<TKeyBooking::TKnownKey> TKeyBooking::Others(const std::string& key, const TRowKey& row) {
    std::vector<TKnownKey> others;
    bool rowRecorded = false;
    for (TTransmittedKey& k : keys_.List()) {
        rowRecorded = rowRecorded || k.key == row.key;
        if (k.key == key || (!key.empty() && !SameInvoiceNumber(k.key, key))) continue;
        others.push_back({std::move(k), false, ""});
    }
    // A key the row holds without protocol and that the record does not
    // know (a database without the record, or rows from before it) may
    // have reached the authority all the same.
    if (!rowRecorded && !row.key.empty() && row.key != key && !row.Booked() &&
        (key.empty() || SameInvoiceNumber(row.key, key))) {
        TTransmittedKey k;
        k.key = row.key;
        k.authority = AuthorityOfKey(row.key);
        k.form = FormOfKey(row.key);
        // Its receipt counts while the row awaits its answer ("A").
        if (row.situation == "A") k.receipt = row.receipt;
        others.push_back({std::move(k), false, ""});
    }
    // A key not held when it was asked may have been in an asynchronous
    // batch still in process then: it is asked again, as one never answered.
    int asked = 0;
    for (TKnownKey& known : others) {
        // A state the program did not book as the authority decided (edited
        // by hand) is no answer: the key is asked about like one never answered.
        if (StateAsBooked(known.record)) continue;
        if (asked++ >= kMaxQueriesPerBooking) {
            known.unanswered = true;
            known.answer = "não consultada: limite de consultas desta operação";
            continue;
        }
        Learn(known);
    }
    return others;
}

void TKeyBooking::Book(const std::string& code, const std::string& text) {
    InsertInconsistency(in_.connection, in_.databaseType, in_.logFile, code, text, in_.numord, in_.user);
    InsertHistory(in_.connection, in_.databaseType, in_.logFile, text, in_.numord, in_.user);
}

void TKeyBooking::NameOthers(const std::vector<TKnownKey>& others, const std::string& skip, const std::string& key,
                             const std::string& protocol) {
    for (const TKnownKey& other : others) {
        const TTransmittedKey& k = other.record;
        if (k.key == skip) continue;
        if (other.unanswered)
            Book("G07", UnknownKeyText(k.key) +
                            " (se autorizada, uma das duas deve ser cancelada). Chave autorizada " + key + ", protocolo " + protocol + ". Consulta da chave " + k.key +
                            ": " + other.answer + ".");
        else if (k.state == TKeyState::Authorised)
            Book("G07", "Chave " + k.key + ", protocolo " + OrDash(k.protocol) + ", e chave " + key +
                            ", protocolo " + protocol +
                            ": as duas chaves autorizadas na SEFAZ para a mesma nota; uma delas deve ser cancelada.");
    }
}

bool TKeyBooking::Authorisation(TPostProcessing what) {
    const std::string key = Trim(what.accessKey);
    alreadyBooked_ = false;
    keys_.Settle(key, TKeyState::Authorised, 100, "Autorizado o uso da NF-e", what.protocol, what.protocolDateTime);
    const TRowKey row = Row();
    // The row holds this authorisation already (a query, a send answered as
    // a duplicate, a second installation polling the same receipt), or its
    // key cancelled since: nothing is booked again, so the customer is not
    // mailed a second time and the processed file stays as it is.
    if (row.Repeats(key, what.protocol)) {
        alreadyBooked_ = true;
        Repeated(what, row);
        return false;
    }
    std::vector<TKnownKey> others = Others(key, row);
    const TKnownKey* own = nullptr;  // what is known of the row's key, when it is another
    for (const TKnownKey& other : others)
        if (other.record.key == row.key) own = &other;

    std::string why, otherProtocol;
    std::string replaced;  // the row's key this authorisation takes the place of
    bool ownAuthorised = false;
    if (!row.key.empty() && row.key != key) {
        if (!SameInvoiceNumber(row.key, key)) {
            why = "outra chave já gravada";
        } else if (row.Cancelled()) {
            replaced = row.key;
        } else if (!row.protocol.empty()) {
            why = "outra chave já gravada com seu protocolo";
            otherProtocol = row.protocol;
        } else if (own != nullptr && !own->unanswered && own->record.state == TKeyState::Authorised) {
            why = "as duas chaves autorizadas na SEFAZ; uma delas deve ser cancelada";
            otherProtocol = own->record.protocol;
            ownAuthorised = true;
        } else {
            replaced = row.key;
        }
    }
    if (!why.empty()) {
        // The authorisation stays in the key's record; the operator settles it.
        const std::string text = AuthorisationNotWrittenText(key, what.protocol, what.receipt, in_.numord, row.key,
                                                             otherProtocol, why);
        BookText(in_.connection, in_.databaseType, in_.logFile, "G07", text, in_.numord, in_.user);
        NameOthers(others, row.key, key, what.protocol);
        // The row's own key turned out authorised when it was asked: the row
        // says what the authority decided on it (its refusal or "awaiting an
        // answer" letter would list a valid invoice as none).
        if (ownAuthorised && IsLayoutProtocol(own->record.protocol))
            BookKeyOnRow(*own,
                         "Chave " + row.key + ", protocolo " + own->record.protocol +
                             ": autorizada na SEFAZ (consulta da chave), registrada na nota; a chave " + key +
                             ", protocolo " + Trim(what.protocol) + ", fica no registro de chaves transmitidas.",
                         ". Chave " + row.key + " autorizada na SEFAZ registrada na nota. Protocolo: ", "", false);
        return false;
    }
    what.replacing = replaced;
    what.clearCancellation = !replaced.empty();
    if (!BookWhole(what, false)) return false;
    if (!replaced.empty()) {
        const bool cancelled = row.Cancelled() || (own != nullptr && own->record.state == TKeyState::Cancelled);
        const std::string answer =
            own == nullptr || own->answer.empty() ? std::string() : " Consulta da chave " + replaced + ": " + own->answer + ".";
        InsertHistory(in_.connection, in_.databaseType, in_.logFile,
                      "Chave " + replaced + (cancelled ? " cancelada" : " sem protocolo") +
                          " substituída pela chave autorizada " + key + "." + answer,
                      in_.numord, in_.user);
        if (own != nullptr && own->unanswered)
            // Nothing tells whether the authority holds the replaced key too:
            // the operator is told to ask, so that it is never forgotten.
            Book("G07", UnknownKeyText(replaced) +
                            " (se autorizada, uma das duas deve ser cancelada). Substituída pela chave autorizada " + key + ", protocolo " + what.protocol + "." + answer);
        else if (own != nullptr && own->record.state == TKeyState::Denied)
            // A denial is the authority's last word on the number.
            Book("G07", "Chave " + replaced + " denegada na SEFAZ (" + std::to_string(own->record.status) + " " +
                            own->record.reason + "), decisão definitiva sobre o número da nota; substituída pela "
                            "chave autorizada " + key + ", protocolo " + what.protocol +
                            ": verificar a situação do número na SEFAZ.");
    }
    NameOthers(others, replaced, key, what.protocol);
    return true;
}

void TKeyBooking::Repeated(const TPostProcessing& what, const TRowKey& row) {
    const std::string key = Trim(what.accessKey);
    const std::string protocol = Trim(what.protocol);
    if (row.Cancelled()) {
        InsertHistoryOnce(in_, "Chave " + key + ", protocolo " + protocol +
                                   ": a nota registra essa chave cancelada; autorização não registrada de novo.");
        return;
    }
    // A letter other than the authorised one (left by a failure) becomes
    // the authorised one; the e-mail status and the files stay.
    if (row.situation != "6" && row.situation != "9")
        FinishQueueEntry(in_.connection, in_.databaseType,
                         what.historyText.empty() ? "NFe enviada com êxito" : what.historyText, what.situation,
                         in_.logFile, in_.branchSetting, in_.direction, in_.numord, in_.user);
    InsertHistoryOnce(in_, "Chave " + key + ", protocolo " + protocol +
                               ": autorização já registrada na nota; e-mail e arquivos mantidos.");
}

bool TKeyBooking::TakeRow(const TKnownKey& known, const std::string& cancelledKey,
                          const std::string& cancellationProtocol, const std::string& replacing) {
    const TTransmittedKey& survivor = known.record;
    return BookKeyOnRow(known,
                        "Chave " + survivor.key + ", protocolo " + survivor.protocol + ", chave " + cancelledKey +
                            " cancelada, protocolo de cancelamento " + cancellationProtocol +
                            ": a chave autorizada restante passa a ser a da nota.",
                        ". Chave " + survivor.key + " autorizada passa a ser a da nota. Protocolo: ", replacing, true);
}

bool TKeyBooking::BookKeyOnRow(const TKnownKey& known, const std::string& historyText,
                               const std::string& reportText, const std::string& replacing, bool clearCancellation) {
    const TTransmittedKey& k = known.record;
    const bool normal = k.form == 0 || k.form == 1;
    TPostProcessing what;
    what.situation = normal ? "6" : "9";
    what.historyText = historyText;
    what.reportText = reportText;
    what.receipt = k.receipt;
    what.protocol = k.protocol;
    what.accessKey = k.key;
    what.mode = normal ? "criacao" : "contingencia";
    what.storeAlways = in_.storeAlways;
    what.protocolDateTime = k.protocolTime;
    what.replacing = replacing;
    what.clearCancellation = clearCancellation;
    what.xmlFile = SavedFile(k.key);
    // The key's own file, never another invoice the collection holds.
    TNotasFiscais& notas = in_.nfe.NotasFiscais();
    notas.Clear();
    if (!BookWhole(what, known.asked)) {
        notas.Clear();
        return false;
    }
    // Printed as every authorised invoice is (from its saved file, when
    // the booking found the protocol there already).
    if (notas.Count() == 0 && FileExists(what.xmlFile)) {
        try {
            notas.LoadFromFile(what.xmlFile, false);
        } catch (const std::exception& e) {
            notas.Clear();
            MemosOf(in_).mCriacao.Add(CommandFailureLine(in_.numord, ". Arquivo " + what.xmlFile + " não lido: " +
                                                                         SingleLine(e.what())));
        }
    }
    if (!Trim(in_.pdfFolder).empty())
        PrintDanfeAfterProcessing(in_.nfe, in_.connection, in_.databaseType, what.mode, in_.pdfFolder, in_.numord,
                                  in_.direction, in_.logFile, in_.user, MemosOf(in_));
    in_.nfe.NotasFiscais().Clear();
    return true;
}

bool TKeyBooking::LearnedAuthorisation(const std::string& keyText, const std::string& protocol, TDateTime when,
                                       const std::string& historyText) {
    const std::string key = Trim(keyText);
    const bool normal = FormOfKey(key) == 0 || FormOfKey(key) == 1;
    TPostProcessing what;
    what.situation = normal ? "6" : "9";
    what.historyText = historyText;
    what.reportText = ". Chave " + key + " autorizada na SEFAZ registrada na nota. Protocolo: ";
    what.protocol = Trim(protocol);
    what.accessKey = key;
    what.mode = normal ? "criacao" : "contingencia";
    what.storeAlways = in_.storeAlways;
    what.protocolDateTime = when;
    // Its receipt, when the row awaits the key's answer.
    if (const TRowKey row = Row(); row.key == key) what.receipt = row.receipt;
    if (what.receipt.empty()) what.receipt = "0";
    in_.nfe.NotasFiscais().Clear();
    const bool booked = Authorisation(what);
    in_.nfe.NotasFiscais().Clear();
    return booked;
}

std::string TKeyBooking::SavedFile(const std::string& key) const {
    return IncludeTrailingPathDelimiter(in_.nfe.Configuracoes().Arquivos().PathSalvar()) + Trim(key) + "-nfe.xml";
}

void TKeyBooking::SaveAuthorisedInvoice(const std::string& keyText, const std::string& protocolText) {
    const std::string key = Trim(keyText);
    const std::string protocol = Trim(protocolText);
    const std::string file = SavedFile(key);
    const std::string why = AttachProtocol(key, protocol, file, false);
    in_.nfe.NotasFiscais().Clear();
    if (why.empty()) {
        const bool normal = FormOfKey(key) == 0 || FormOfKey(key) == 1;
        StoreInvoiceXmlRecord(in_.connection, in_.databaseType, normal ? 1 : 2, in_.logFile, in_.numord, in_.user, key,
                              in_.direction, file, in_.storeAlways);
        return;
    }
    const std::string text = "Chave " + key + ", protocolo " + protocol + ": protocolo não anexado ao arquivo " +
                             file + " (" + SingleLine(why) + "); arquivo XML autorizado não registrado.";
    InsertHistory(in_.connection, in_.databaseType, in_.logFile, text, in_.numord, in_.user);
    AppendLogText(in_.logFile, text);
}

void TKeyBooking::AnsweredWithoutAttaching(const std::string& key, const std::string& why) {
    unattachedKey_ = Trim(key);
    unattachedWhy_ = SingleLine(why);
}

bool TKeyBooking::BookWhole(TPostProcessing what, bool asked) {
    const std::string key = Trim(what.accessKey);
    const std::string protocol = Trim(what.protocol);
    if (Trim(what.xmlFile).empty()) what.xmlFile = SavedFile(key);
    const bool unattached = !unattachedKey_.empty() && unattachedKey_ == key;
    const std::string why =
        AttachProtocol(key, protocol, what.xmlFile, asked || unattached, unattached ? unattachedWhy_ : std::string());
    if (!why.empty()) {
        TMemo& memo = what.mode == "criacao" ? MemosOf(in_).mCriacao : MemosOf(in_).mContingencia;
        const std::string text = "Chave " + key + ", protocolo " + protocol +
                                 ": autorização registrada na nota sem o XML autorizado; protocolo não anexado ao "
                                 "arquivo " + what.xmlFile + " (" + SingleLine(why) +
                                 "): e-mail e arquivo XML da nota não registrados.";
        memo.Add(CommandFailureLine(in_.numord, ". " + text));
        // The e-mail status stays, and no archive row names a file without the authorisation.
        what.emailStatus.clear();
        what.xmlFile.clear();
        if (!PostProcessCreation(in_.connection, in_.databaseType, in_.logFile, in_.numord, in_.direction, in_.user,
                                 in_.branchSetting, what, MemosOf(in_)))
            return false;
        Book("G07", text);
        return true;
    }
    return PostProcessCreation(in_.connection, in_.databaseType, in_.logFile, in_.numord, in_.direction, in_.user,
                               in_.branchSetting, what, MemosOf(in_));
}

std::string TKeyBooking::AttachProtocol(const std::string& key, const std::string& protocol, const std::string& file,
                                        bool asked, const std::string& askedWhy) {
    if (FileHoldsProtocol(file, key, protocol)) return {};
    TNotasFiscais& notas = in_.nfe.NotasFiscais();
    try {
        // The collection's invoice of the key carries the protocol already.
        for (int i = 0; i < notas.Count(); ++i) {
            NotaFiscal& nota = *notas.Items(i);
            if (nota.NumID() != key || Trim(nota.NFe().procNFe.nProt) != protocol) continue;
            // Saved as the component made it (the authority's protocol element as it came).
            if (!ForceDirectories(ExtractFilePath(file))) throw Exception("pasta de " + file + " não criada");
            if (!nota.GravarXML(ExtractFileName(file), ExtractFilePath(file)) || !FileExists(file))
                throw Exception("arquivo " + file + " não gravado");
            return {};
        }
        notas.Clear();
        if (!FileExists(file)) throw Exception("arquivo " + file + " não encontrado");
        notas.LoadFromFile(file, false);
        if (notas.Count() == 0 || notas.Items(0)->NumID() != key) throw Exception("a NF-e da chave não está no arquivo");
        // The file carries another protocol: it is not replaced here.
        if (!Trim(notas.Items(0)->NFe().procNFe.nProt).empty())
            throw Exception("o arquivo tem o protocolo " + Trim(notas.Items(0)->NFe().procNFe.nProt));
        // Answered in this booking: the answer's protocol could not be
        // attached then, and asking again would not change that.
        if (asked) throw Exception(askedWhy.empty() ? std::string("protocolo não anexado na consulta desta operação")
                                                    : askedWhy);
        TNFeConsulta query(&in_.nfe, notas);
        query.SetNFeChave(key);
        query.Executar();
        if (Trim(notas.Items(0)->NFe().procNFe.nProt) != protocol) throw Exception(query.Msg());
        if (!notas.GravarXML(file) || !FileExists(file)) throw Exception("arquivo " + file + " não gravado");
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

TCancellationRoute TKeyBooking::Cancellation(const std::string& keyText, const std::string& protocol,
                                             TDateTime when) {
    const std::string key = Trim(keyText);
    keys_.Cancelled(key, protocol, when);
    const TRowKey row = Row();
    // The row holds this cancellation already: nothing is booked again (the
    // cancellation would be mailed a second time).
    if (row.key == key && !row.cancellationProtocol.empty() && row.cancellationProtocol == Trim(protocol)) {
        InsertHistoryOnce(in_, "Chave " + key + ", protocolo de cancelamento " + Trim(protocol) +
                                   ": cancelamento já registrado na nota; e-mail e arquivos mantidos.");
        return TCancellationRoute::AlreadyBooked;
    }
    if (row.key.empty() || row.key == key) {
        // The row's key is cancelled: another authorised key of the order,
        // if there is one, is the sale's invoice now.
        const std::vector<TKnownKey> others = Others(key, row);
        const TKnownKey* survivor = nullptr;
        for (const TKnownKey& other : others) {
            if (other.unanswered)
                Book("G07", UnknownKeyText(other.record.key) + "; chave " + key +
                                " cancelada, protocolo de cancelamento " + protocol + ". Consulta da chave " +
                                other.record.key + ": " + other.answer + ".");
            else if (survivor == nullptr && other.record.state == TKeyState::Authorised &&
                     IsLayoutProtocol(other.record.protocol))
                survivor = &other;
        }
        if (survivor != nullptr && TakeRow(*survivor, key, protocol, row.key))
            return TCancellationRoute::KeyTookOver;
        return TCancellationRoute::Row;
    }
    const std::string text = "NFe " + key + " cancelada na SEFAZ (protocolo de cancelamento " + protocol +
                             "), cancelamento não registrado: a nota registra a chave " + row.key + "." +
                             (keys_.InUse() ? " Cancelamento guardado no registro de chaves transmitidas." : "");
    Book("G13", text);
    MemosOf(in_).mCancelamento.Add(CommandFailureLine(in_.numord, ". " + text));
    // The row's own key, still without protocol, may be the sale's valid
    // invoice: booked once the authority says it is authorised.
    if (!row.Booked() && SameInvoiceNumber(row.key, key)) {
        for (const TKnownKey& other : Others(key, row)) {
            if (other.record.key != row.key || other.unanswered) continue;
            if (other.record.state == TKeyState::Authorised && IsLayoutProtocol(other.record.protocol))
                TakeRow(other, key, protocol, "");
        }
    }
    return TCancellationRoute::OtherKey;
}

void TKeyBooking::NotHeld(const std::string& keyText, int status, const std::string& reason) {
    const std::string key = Trim(keyText);
    const std::optional<TTransmittedKey> known = keys_.Find(key);
    const TRowKey row = Row();
    std::string protocol;
    if (known && known->state == TKeyState::Authorised && IsLayoutProtocol(known->protocol))
        protocol = known->protocol;
    else if (row.key == key && IsLayoutProtocol(row.protocol))
        protocol = row.protocol;
    if (protocol.empty()) return keys_.Settle(key, TKeyState::NotHeld, status, reason, "", 0);
    Book("G07", "Chave " + key + ", protocolo " + protocol + ", autorizada: a SEFAZ " + OrDash(AuthorityOfKey(key)) +
                    " respondeu " + std::to_string(status) + " " + SingleLine(reason) +
                    "; a autorização continua registrada.");
}

std::string TKeyBooking::KeyAgainstVoiding(bool ask) {
    const TRowKey row = Row();
    if (!row.key.empty() && !row.protocol.empty() && !row.Cancelled())
        return "chave " + row.key + ", protocolo " + row.protocol;
    std::vector<TKnownKey> others;
    if (ask) {
        others = Others("", row);
    } else {
        for (TTransmittedKey& k : keys_.List()) others.push_back({std::move(k), false, ""});
    }
    std::string valid;
    for (const TKnownKey& other : others) {
        if (other.unanswered || other.record.state != TKeyState::Authorised) continue;
        if (valid.empty()) valid = "chave " + other.record.key + ", protocolo " + OrDash(other.record.protocol);
        // The row's own key found authorised by asking: booked whole on the row.
        if (other.asked && other.record.key == row.key && !row.Booked() && IsLayoutProtocol(other.record.protocol))
            BookKeyOnRow(other,
                         "Chave " + row.key + ", protocolo " + other.record.protocol +
                             ": autorizada na SEFAZ (consulta da chave antes da inutilização), registrada na nota.",
                         ". Chave " + row.key + " autorizada na SEFAZ registrada na nota. Protocolo: ", "", false);
    }
    return valid;
}

void InsertHistoryOnce(const TNFeCommandInputs& in, const std::string& text) {
    if (!IsSpliceableNumber(in.numord)) return;
    try {
        TSQLQuery query(in.connection);
        query.SetSQL("select count(*) as vezes from historiconfe where numord = " + in.numord +
                     " and historico = :_historico");
        query.ParamByName("_historico").SetAsString(text);
        query.Open();
        if (!query.Eof() && query.FieldByName("vezes").AsInteger() > 0) return;
    } catch (const Exception&) {
        // Unreadable: the row is written, as any history row.
    }
    InsertHistory(in.connection, in.databaseType, in.logFile, text, in.numord, in.user);
}

std::string TKeyBooking::DecisionBooked(const TRowKey& row, const std::string& letter) {
    const std::optional<TTransmittedKey> record = keys_.Find(row.key);
    if (row.Cancelled() || (record && record->state == TKeyState::Cancelled)) {
        const std::string protocol =
            !row.cancellationProtocol.empty() ? row.cancellationProtocol : record ? record->cancellationProtocol : "";
        return "cancelada" + (protocol.empty() ? std::string() : ", protocolo de cancelamento " + protocol);
    }
    // A denial booked on the row ("B") is the authority's last word on the key.
    if (record && record->state == TKeyState::Denied && row.situation == "B")
        return "denegada na SEFAZ (" + std::to_string(record->status) + ")";
    // Only the letters that would list a valid invoice as none are kept off
    // an authorised row.
    if (letter != "A" && letter != "B" && letter != "G" && letter != "H") return {};
    if (!row.protocol.empty()) return "autorizada, protocolo " + row.protocol;
    if (record && record->state == TKeyState::Authorised)
        return "autorizada na SEFAZ, protocolo " + OrDash(record->protocol);
    return {};
}

bool BookedBesideTheRow(const TNFeCommandInputs& in, TMemo& memo, const std::string& situation,
                        const std::string& code, const std::string& detail, const std::string& message,
                        const std::string& historyText) {
    TKeyBooking booking(in);
    const TRowKey row = booking.Row();
    if (row.key.empty() && !row.Voided()) return false;
    std::string head, inconsistency;
    std::string inconsistencyCode = code;
    if (row.Voided()) {
        // A voided number has no invoice: the failure (a send refused as
        // voided among them) is told beside the voiding.
        head = "Numeração inutilizada, protocolo de inutilização " + row.voidingProtocol + " (situação 7 mantida)" +
               (in.answerKey.empty() ? std::string() : "; chave " + in.answerKey);
        inconsistency = head + ": " + message;
    } else if (!in.answerKey.empty() && in.answerKey != row.key) {
        if (booking.RowTakesAnswerAbout(in.answerKey)) return false;
        head = "Chave " + in.answerKey + " (a nota registra a chave " + row.key + ")";
        inconsistencyCode = "G07";
        inconsistency = head + " [" + code + "]: " + message;
    } else {
        const std::string decided = booking.DecisionBooked(row, situation);
        if (decided.empty()) return false;
        head = "Chave " + row.key + " " + decided + " (situação " + OrDash(row.situation) + " mantida)";
        inconsistency = head + ": " + message;
    }
    InsertHistory(in.connection, in.databaseType, in.logFile, head + ": " + historyText, in.numord, in.user);
    InsertInconsistency(in.connection, in.databaseType, in.logFile, inconsistencyCode,
                        TranslateSchemaText(inconsistency, false), in.numord, in.user);
    const std::string line =
        CommandFailureLine(in.numord, ". " + head + (detail.rfind(". ", 0) == 0 ? detail : ". " + detail));
    AppendLogText(in.logFile, TranslateSchemaText(line, true));
    memo.Add(TranslateSchemaText(line, true));
    return true;
}

}  // namespace vrel
