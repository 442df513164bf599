#include "app/CorrectionLetterWorkflow.h"

#include <algorithm>
#include <vector>

#include "app/ClaimedWrites.h"
#include "app/DatabaseBooking.h"
#include "app/EmailFileNames.h"
#include "app/EmailQueueQueries.h"
#include "app/EmailRecipients.h"
#include "app/EmailRequests.h"
#include "app/HistoryRows.h"
#include "app/InvoiceClaim.h"
#include "app/MailFailureText.h"
#include "app/ProcessMessages.h"
#include "app/ProcessedEventFile.h"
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

// The letter's claim (ClaimedWrites): claimed while letters are claimed.
// The writes about the letter (its flag, its rows) go through WriteAbout:
// each proves the claim in its own statement, and none is made once it
// was lost.
TItemClaim ClaimOf(const TCorrectionLetterInputs& in, const std::string& oid) {
    const bool claimed = !in.installation.empty() && in.state != nullptr && in.state->claims.found;
    return {in.connection, kMailClaims, LetterClaimKey(oid), in.installation, claimed ? &in.state->claims : nullptr};
}

void SetEmailFlag(const TCorrectionLetterInputs& in, const std::string& oid, int flag) {
    if (!IsSpliceableNumber(oid)) throw Exception("OID inválido na carta de correção: " + oid);
    WriteAbout(ClaimOf(in, oid), [&](const TWriteCondition* condition) {
        TSQLQuery query(in.connection);
        query.SetSQL("UPDATE CARTACORRECAO SET EMAIL = " + std::to_string(flag) + " WHERE OID > 7 AND OID = " + oid +
                     (condition != nullptr ? condition->UpdateTail() : std::string()));
        ExecuteWrite(query, condition);
    });
}

void History(const TCorrectionLetterInputs& in, const TLetter& letter, const std::string& text) {
    WriteAbout(ClaimOf(in, letter.oid), [&](const TWriteCondition* condition) {
        InsertHistory(in.connection, in.databaseType, in.letterLog, text, letter.numord, in.user, condition);
    });
}

// A line for the memo and the letters' log.
void Tell(const TCorrectionLetterInputs& in, const std::string& line) {
    in.mCartaCorrecao.Add(line);
    AppendLogQuietly(in.letterLog, line);
}

// The letter as the log lines name it: the invoice (numord and number)
// and the letter's sequence.
std::string LetterName(const TLetter& letter) {
    return "Numord: " + letter.numord + ". Número: " + Trim(letter.numnota) + ". Carta Correção sequência " +
           letter.codigo;
}

// A line about one address of the letter: it names the invoice (numord
// and number), the letter's sequence and the address.
std::string LetterAddressLine(const TLetter& letter, const std::string& address, const std::string& text) {
    return AddressLine(letter.numord, Trim(letter.numnota), address, text,
                       "Carta Correção sequência " + letter.codigo);
}

// Whether the database file the connection opened is still the one its
// name stands for; when it is not, says so.
bool DatabaseFileKept(const TCorrectionLetterInputs& in) {
    const std::string change = DatabaseFileChangeText(in.database);
    if (!change.empty()) Tell(in, LogLine(false, change));
    return change.empty();
}

// Tells what the claim steps met: each take-over of the letter's claim
// once, naming the installation whose claim it was, each other start of
// the program holding claims under this installation's name once per run,
// and each loss of the letter's claim by this start once.
void TellClaimNotices(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const TLetter& letter) {
    const std::string name = LetterName(letter) + ": ";
    for (const TClaimNotice& notice : TakeClaimNotices(state.claims)) {
        if (notice.kind == TClaimNotice::TKind::SameNameHolder) {
            Tell(in, LogLine(false, SameNameHolderText(notice.holder, in.installation, "cartas de correção")));
            continue;
        }
        if (notice.kind == TClaimNotice::TKind::Lost) {
            Tell(in, LogLine(false, name + "a reserva de envio da carta passou para outra instalação do programa "
                                           "enquanto esta a enviava; esta instalação não grava mais nada sobre ela."));
            continue;
        }
        const std::string idle = TakeOverIdleText(state.claims);
        Tell(in, LogLine(false, name + "reserva de envio da carta assumida da instalação " + notice.holder +
                                    ": ela não a renovou" + idle + "; a carta é enviada por esta instalação."));
    }
}

// Whether letters are claimed before they are sent in this pass.
bool ClaimsActive(const TCorrectionLetterInputs& in, const TCorrectionLetterState& state) {
    return !in.installation.empty() && state.claims.found;
}

// Looks for the claim table until it is found; its absence is logged once
// per run and letters are sent without claims, as before the table existed.
bool UseClaims(const TCorrectionLetterInputs& in, TCorrectionLetterState& state) {
    if (in.installation.empty()) return false;
    std::string warning;
    const bool inUse = ClaimTableInUse(in.connection, in.databaseType, kMailClaims, state.claims,
                                       "as cartas de correção são enviadas sem reserva, e duas instalações do "
                                       "programa neste banco de dados podem enviar a mesma carta duas vezes",
                                       warning);
    if (!warning.empty()) Tell(in, LogLine(false, warning));
    return inUse;
}

// Where the letters' delivered addresses are kept: the journal's state, or this run's memory.
std::map<std::string, std::set<std::string>>& DeliveredMap(const TCorrectionLetterInputs& in,
                                                           TCorrectionLetterState& state) {
    return in.journal != nullptr ? in.journal->deliveredAddresses : state.deliveredAddresses;
}

// ... and the request they were delivered for, by the same key.
std::map<std::string, std::int64_t>& RequestMap(const TCorrectionLetterInputs& in, TCorrectionLetterState& state) {
    return in.journal != nullptr ? in.journal->deliveryRequests : state.deliveryRequests;
}

// The request the letter's delivered addresses belong to (0: none known).
std::int64_t KnownRequest(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const TLetter& letter) {
    const auto& map = RequestMap(in, state);
    const auto it = map.find(LetterJournalKey(letter.oid));
    return it == map.end() ? 0 : it->second;
}

// The history row written with the booking that ends a request to send the
// letter, for the business system's readers: the request itself is the
// program's own record (EmailRequests, by the letter's OID), which this row
// neither numbers nor ends.
std::string LetterRequestEnded(const TLetter& letter) {
    return "Envio da Carta Correção nº: " + letter.nome + " encerrado; um novo pedido de envio vai a todos os endereços.";
}

// The letter is delivered or failed for good: nothing of it is kept.
void ForgetLetter(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const std::string& oid) {
    DeliveredMap(in, state).erase(LetterJournalKey(oid));
    RequestMap(in, state).erase(LetterJournalKey(oid));
}

// Writes the journal; false (with a line) when it cannot be.
bool SaveJournal(const TCorrectionLetterInputs& in) {
    return in.journal == nullptr || SaveMailJournal(*in.journal, in.journalFile, in.mCartaCorrecao, in.letterLog);
}

// Whether the letter's delivered addresses are kept in its claim.
bool ClaimsKeepDeliveries(const TCorrectionLetterInputs& in, const TCorrectionLetterState& state) {
    return ClaimsActive(in, state) && state.claims.shared;
}

// Renews this installation's claim of a letter it keeps, with the
// delivered addresses it records (those it holds join this run's); a
// failure leaves it to run out.
void RenewClaimQuietly(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const TLetter& letter) {
    if (!ClaimsActive(in, state)) return;
    const std::string& oid = letter.oid;
    try {
        const TClaimOutcome outcome = Claim(in.connection, kMailClaims, LetterClaimKey(oid), in.installation,
                                            state.claims, ClaimClockNow(), kClaimTimeoutSeconds);
        TellClaimNotices(in, state, letter);
        if (outcome != TClaimOutcome::Claimed || !ClaimsKeepDeliveries(in, state)) return;
        auto& map = DeliveredMap(in, state);
        const auto entry = map.find(LetterJournalKey(oid));
        if (entry == map.end()) return;
        const std::int64_t request = KnownRequest(in, state, letter);
        const std::set<std::string> recorded =
            ClaimedDeliveries(in.connection, kMailClaims, LetterClaimKey(oid), request);
        entry->second.insert(recorded.begin(), recorded.end());
        if (entry->second != recorded &&
            !RecordClaimedDeliveries(in.connection, kMailClaims, LetterClaimKey(oid), in.installation, state.claims,
                                     entry->second, request, ClaimClockNow()))
            TellClaimNotices(in, state, letter);
    } catch (const std::exception&) {
    }
}

// Writes the letter's delivered addresses into its claim, renewing it and
// proving it this start's; false when the claim was lost (told once) or
// cannot be written (a line).
bool RecordDeliveriesInClaim(const TCorrectionLetterInputs& in, TCorrectionLetterState& state,
                             const TLetter& letter) {
    if (!ClaimsKeepDeliveries(in, state)) return true;
    try {
        if (RecordClaimedDeliveries(in.connection, kMailClaims, LetterClaimKey(letter.oid), in.installation,
                                    state.claims, DeliveredMap(in, state)[LetterJournalKey(letter.oid)],
                                    KnownRequest(in, state, letter), ClaimClockNow()))
            return true;
        TellClaimNotices(in, state, letter);
    } catch (const std::exception& e) {
        Tell(in, LogLine(false, LetterName(letter) +
                                    ": endereços já atendidos não gravados no banco de dados; o envio é interrompido "
                                    "até o próximo ciclo: " + SingleLine(e.what())));
    }
    return false;
}

// Whether this start lost the letter's claim (what WriteAbout goes by).
bool LetterClaimLost(const TCorrectionLetterInputs& in, const TLetter& letter) {
    return ClaimLost(ClaimOf(in, letter.oid));
}

// Proves that the letter's claim is still this start's (ProveClaim: its
// row, with the counter it last wrote, renewed): before each further
// address, and before the rows, records and flag that follow a send. A
// loss is told once; a proof the database refuses ends the pass with a line.
TClaimProof ProveLetterClaim(const TCorrectionLetterInputs& in, TCorrectionLetterState& state,
                              const TLetter& letter) {
    if (!ClaimsActive(in, state)) return TClaimProof::Kept;
    try {
        const bool kept = ProveClaim(in.connection, kMailClaims, LetterClaimKey(letter.oid), in.installation,
                                     state.claims, ClaimClockNow());
        TellClaimNotices(in, state, letter);
        return kept ? TClaimProof::Kept : TClaimProof::Lost;
    } catch (const std::exception& e) {
        Tell(in, LogLine(false, LetterName(letter) +
                                    ": a reserva de envio da carta não pôde ser confirmada no banco de dados; envio "
                                    "interrompido até o próximo ciclo: " + SingleLine(e.what())));
        return TClaimProof::Unproven;
    }
}

// The letter's request in progress, opened now (by a statement that
// proves the claim while letters are claimed) when it has none; 0 without
// the request table, whose absence is told once per run. Database errors
// are raised.
std::int64_t LetterRequest(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const TLetter& letter) {
    if (!state.requestTableFound) {
        state.requestTableFound = RequestTableExists(in.connection, in.databaseType);
        if (!state.requestTableFound && !state.requestTableMissingTold) {
            state.requestTableMissingTold = true;
            Tell(in, LogLine(false, std::string("A tabela ") + kRequestTable +
                                        " não existe no banco de dados: os endereços já atendidos de uma carta "
                                        "pendente não se distinguem entre dois pedidos de envio até que ela seja "
                                        "criada."));
        }
        if (!state.requestTableFound) return 0;
    }
    return TakeRequestUnder(ClaimOf(in, letter.oid), LetterClaimKey(letter.oid));
}

// Before the letter is sent: what this run knows of another request (one
// ended since: flagged by another installation, or a journal of an
// earlier version that names none) is forgotten, and what its claim
// records as delivered for the request in progress joins what it knows;
// false (with a line) when the database cannot be read.
bool LearnDeliveries(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const TLetter& letter) {
    const std::string item = LetterJournalKey(letter.oid);
    try {
        const std::int64_t request = LetterRequest(in, state, letter);
        if (KnownRequest(in, state, letter) != request) {
            DeliveredMap(in, state).erase(item);
            RequestMap(in, state)[item] = request;
        }
        if (!ClaimsKeepDeliveries(in, state)) return true;
        const std::set<std::string> recorded =
            ClaimedDeliveries(in.connection, kMailClaims, LetterClaimKey(letter.oid), request);
        if (!recorded.empty()) DeliveredMap(in, state)[item].insert(recorded.begin(), recorded.end());
        return true;
    } catch (const std::exception& e) {
        Tell(in, LogLine(false, LetterName(letter) +
                                    ": endereços já atendidos não lidos do banco de dados; envio interrompido até o "
                                    "próximo ciclo: " + SingleLine(e.what())));
        return false;
    }
}

// Removes this installation's claim of the letter; one that cannot be removed runs out.
void ReleaseClaimQuietly(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const std::string& oid) {
    if (!ClaimsActive(in, state)) return;
    try {
        ReleaseClaim(in.connection, kMailClaims, LetterClaimKey(oid), in.installation, state.claims);
    } catch (const std::exception& e) {
        AppendLogQuietly(in.letterLog, LogLine(false, "Carta Correção OID " + oid +
                                                          ": reserva para envio não removida (expira sozinha): " +
                                                          SingleLine(e.what())));
    }
}

// Whether this installation keeps the letter's claim after its try: some
// of its addresses were delivered and it is not flagged.
bool KeepsClaim(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const std::string& oid) {
    const auto& map = DeliveredMap(in, state);
    const auto it = map.find(LetterJournalKey(oid));
    return (it != map.end() && !it->second.empty()) || state.deliveredNotFlagged.count(oid) != 0;
}

enum class TLetterStep { Send, Skip, EndPass };

// Claims the letter before it is sent: Skip when another installation
// holds it or flagged it since the list was read, EndPass when the claim
// cannot be written.
TLetterStep ClaimForSending(const TCorrectionLetterInputs& in, TCorrectionLetterState& state,
                            const TLetter& letter) {
    if (!ClaimsActive(in, state)) return TLetterStep::Send;
    try {
        const auto unsent = [&] {
            std::string flag;
            return IsSpliceableNumber(letter.oid) &&
                   FirstRowText(in.connection, "SELECT EMAIL FROM CARTACORRECAO WHERE OID = " + letter.oid, "EMAIL",
                                flag) &&
                   Trim(flag) == "0";
        };
        const TSendClaim claim =
            ClaimToSend(in.connection, kMailClaims, LetterClaimKey(letter.oid), in.installation, state.claims, unsent);
        TellClaimNotices(in, state, letter);
        if (claim == TSendClaim::HeldByOther) {
            in.mCartaCorrecao.Add(LogLine(true, LetterName(letter) +
                                                    " em envio por outra instalação do programa; ignorada nesta "
                                                    "passagem."));
        }
        return claim == TSendClaim::Send ? TLetterStep::Send : TLetterStep::Skip;
    } catch (const std::exception& e) {
        Tell(in, LogLine(false, LetterName(letter) +
                                    ": a carta não pôde ser reservada para envio; envio interrompido até o próximo "
                                    "ciclo: " + SingleLine(e.what())));
        return TLetterStep::EndPass;
    }
}

// Books the letter for good with its flag (1 delivered, 2 not sent) in one
// transaction with the end of the request it served (only that one), the
// row saying so and `bookedRow` (the history row telling the outcome; none
// when empty), once the flag holds: no stop or refused write separates
// them, and a flag refused leaves the request open with its deliveries.
// Database errors of the flag are raised, nothing of the booking kept.
void BookLetterFlag(const TCorrectionLetterInputs& in, const TLetter& letter, int flag,
                    const std::string& bookedRow = {}) {
    TSQLTransaction transaction(in.connection);
    SetEmailFlag(in, letter.oid, flag);
    std::string value;
    const bool flagged = !LetterClaimLost(in, letter) && IsSpliceableNumber(letter.oid) &&
                         FirstRowText(in.connection, "SELECT EMAIL FROM CARTACORRECAO WHERE OID = " + letter.oid,
                                      "EMAIL", value) &&
                         Trim(value) == std::to_string(flag);
    if (flagged) {
        const std::string item = LetterJournalKey(letter.oid);
        const auto& requests = in.journal != nullptr ? in.journal->deliveryRequests
                                                     : (in.state != nullptr ? in.state->deliveryRequests
                                                                            : std::map<std::string, std::int64_t>{});
        std::int64_t request = 0;
        if (const auto it = requests.find(item); it != requests.end()) request = it->second;
        if (request == 0 && RequestTableExists(in.connection, in.databaseType))
            request = OpenRequest(in.connection, LetterClaimKey(letter.oid));
        EndRequest(in.connection, LetterClaimKey(letter.oid), request);
        History(in, letter, LetterRequestEnded(letter));
        if (!bookedRow.empty()) History(in, letter, bookedRow);
    }
    transaction.Commit();
}

void MarkFailed(const TCorrectionLetterInputs& in, const TLetter& letter) {
    BookLetterFlag(in, letter, 2, "E-mail não enviado Carta Correção nº: " + letter.nome);
    if (LetterClaimLost(in, letter)) return;
    in.mCartaCorrecao.Add(TimeStamped(" ERROR] E-mail não enviado enviado Carta Correção nº: " + letter.nome));
}

// Writes EMAIL = 1 for a delivered letter, with `sentRow` in its booking
// (none when empty); false (the letter remembered) when it cannot be
// written.
bool FlagDelivered(const TCorrectionLetterInputs& in, TCorrectionLetterState& state, const TLetter& letter,
                   const std::string& sentRow = {}) {
    try {
        BookLetterFlag(in, letter, 1, sentRow);
    } catch (const std::exception& e) {
        state.deliveredNotFlagged.insert(letter.oid);
        Tell(in, LogLine(false, "E-mail enviado Carta Correção nº: " + letter.nome +
                                    ", mas a marca de enviado não foi gravada (" + e.what() +
                                    "); nenhum e-mail é enviado até que ela seja gravada."));
        return false;
    }
    // Refused because the claim went elsewhere: its holder flags it.
    if (LetterClaimLost(in, letter)) return true;
    state.deliveredNotFlagged.erase(letter.oid);
    ForgetLetter(in, state, letter.oid);
    return true;
}

// A letter the authority registered without linking it to an invoice
// (136: the authority does not hold the invoice, never sent or not
// authorised there) corrects no invoice the customer received: told in the
// history and the inconsistencies, flagged as not sent (2), never mailed.
bool NotLinked(const TCorrectionLetterInputs& in, const TLetter& letter, const std::string& eventFile) {
    const TProcessedEvent event = ReadProcessedEvent(eventFile);
    if (!event.read || event.status != 136) return false;
    const std::string text = "Carta Correção nº: " + letter.nome + ", chave " + letter.key + ", protocolo " +
                             Trim(letter.protocolo) + ": a SEFAZ registrou o evento sem vinculá-lo a uma NF-e (136 " +
                             SingleLine(event.reason) + "); carta não enviada ao cliente como correção da nota.";
    History(in, letter, text);
    WriteAbout(ClaimOf(in, letter.oid), [&](const TWriteCondition* condition) {
        InsertInconsistency(in.connection, in.databaseType, in.letterLog, "G07", text, letter.numord, in.user,
                            condition);
    });
    Tell(in, LogLine(false, LetterName(letter) + ": " + text));
    BookLetterFlag(in, letter, 2);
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
    if (!found.empty() && NotLinked(in, letter, found)) return true;

    std::string party;
    SelectPartyEmails(in.connection, in.databaseType, in.letterLog, letter.numord, in.user, letter.tipo, party);
    const std::string subject = "Carta correção: " + letter.numnota;
    const TStringList body = CorrectionLetterBody(letter.numnota, letter.key, letter.protocolo, letter.dataProtocolo,
                                                  letter.correcao);
    std::vector<std::string> addresses, dropped;
    AddRecipientsChecked(addresses, dropped, party);
    AddRecipientsChecked(addresses, dropped, in.auditAddress);
    const std::string item = LetterJournalKey(letter.oid);  // the retry rule's name of the letter too
    const auto deliveredBefore = [&](const std::string& address) {
        const auto& map = DeliveredMap(in, state);
        const auto it = map.find(item);
        return it != map.end() && it->second.count(address) != 0;
    };
    // Whether the address's mailbox deferred the letter and its retries
    // still run: such a retry writes no history rows of its own (one row
    // when the deferral starts, one when it ends), or a mailbox deferring
    // for a day would add two rows at every try.
    const auto deferralRunning = [&](const std::string& address) {
        return DeferralRunning(retry, item, address);
    };
    const bool onlyDeferralRetries =
        std::any_of(addresses.begin(), addresses.end(), [&](const std::string& a) { return !deliveredBefore(a); }) &&
        std::all_of(addresses.begin(), addresses.end(),
                    [&](const std::string& a) { return deliveredBefore(a) || deferralRunning(a); });
    const std::string sending = "Enviando e-mail Carta Correção nº: " + letter.nome + ". Nota Fiscal : " +
                                letter.numnota + " - Email: " + party + " - Arquivo:" + eventFile;
    in.mCartaCorrecao.Add(LogLine(true, sending));
    if (!onlyDeferralRetries) {
        History(in, letter, sending);
        for (const auto& address : dropped) History(in, letter, "Endereço de e-mail inválido descartado: " + address);
    }
    if (addresses.empty()) {
        BookLetterFlag(in, letter, 2);
        in.mCartaCorrecao.Add(TimeStamped("] Não encontrou e-mail para envio: Carta Correção nº: " + letter.nome));
        History(in, letter, "Não encontrou e-mail para envio");
        return true;
    }
    if (found.empty()) {
        History(in, letter, "Arquivo da Carta Correção não encontrado: " + expected);
        MarkFailed(in, letter);
        return true;
    }
    std::set<std::string>& delivered = DeliveredMap(in, state)[item];
    std::size_t left = std::count_if(addresses.begin(), addresses.end(),
                                     [&](const std::string& address) { return delivered.count(address) == 0; });
    bool deferred = false;  // a recipient's mailbox deferred it: the letter waits alone
    bool tried = false;     // an address of the letter was tried in this pass
    // The last step before each message's data goes out (the first
    // address's too): the database file is the one opened and the claim is
    // proven this start's. Otherwise the message is withheld, nothing of it
    // sent: a holder stopped meanwhile sends nothing once resumed.
    const TMessageProofScope lastWord(in.mail, [&] {
        return DatabaseFileKept(in) ? ProveLetterClaim(in, state, letter) : TClaimProof::DatabaseChanged;
    });
    // Nothing more is sent or written about a letter whose claim this start
    // lost (another installation finishes it; what was delivered stays in
    // the journal); one whose claim the database would not prove ends the pass.
    const auto claimKept = [&] {
        const TClaimProof proof = ProveLetterClaim(in, state, letter);
        if (proof != TClaimProof::Kept && !delivered.empty()) SaveJournal(in);
        return proof;
    };
    for (const auto& address : addresses) {
        if (delivered.count(address) != 0) continue;  // delivered before a deferral, a failure or a restart
        if (tried) {
            if (const TClaimProof proof = claimKept(); proof != TClaimProof::Kept) return proof == TClaimProof::Lost;
        }
        tried = true;
        --left;
        try {
            SendMailMessage(in.nfe, in.mail, in.account, address, subject, eventFile, "", "", &body);
        } catch (const std::exception& e) {
            if (lastWord.Withheld() != TClaimProof::Kept) {
                // Withheld before its data: what was delivered stays in the journal.
                if (!delivered.empty()) SaveJournal(in);
                return lastWord.Withheld() == TClaimProof::Lost;
            }
            if (const TClaimProof proof = claimKept(); proof != TClaimProof::Kept) return proof == TClaimProof::Lost;
            const std::string failure = std::string("Erro ao enviar e-mail da Carta Correção nº: ") + letter.nome +
                                        ": " + MailFailureText(e.what());
            const bool transient = in.mail.LastFailureKind() == mfkTransient;
            if (transient && !in.mail.LastDeferredRecipient().empty()) {
                // This recipient's mailbox, not the server: the letter waits
                // alone, its other addresses and the other letters go on.
                const bool deferralStarts = !deferralRunning(address);
                if (!RecordDeferredRecipient(retry, in.retryPolicy, item, address, Now())) {
                    const std::string next = FormatDateTime("dd/mm/yyyy hh:nn:ss", retry.itemWaits[item].nextTry);
                    if (deferralStarts) {
                        History(in, letter, "Entrega para " + address + " adiada pelo servidor de e-mail; a carta "
                                            "continua pendente. Próxima tentativa após " + next + ". " + failure);
                    }
                    Tell(in, LogLine(false, LetterAddressLine(letter, address,
                                                              "Entrega adiada pelo servidor de e-mail; a carta continua "
                                                              "pendente até " + next + " e as outras cartas seguem. " +
                                                                  failure)));
                    deferred = true;
                    continue;
                }
                History(in, letter, "Entrega para " + address + " adiada pelo servidor de e-mail há mais de " +
                                        std::to_string(in.retryPolicy.windowHours) +
                                        " horas; a carta não é mais reenviada.");
            } else if (transient && !RecordTransientFailure(retry, in.retryPolicy, item, Now())) {
                const std::string next = FormatDateTime("dd/mm/yyyy hh:nn:ss", retry.nextTry);
                History(in, letter, "Falha temporária no envio do e-mail; a carta continua pendente. Próxima "
                                    "tentativa após " + next + ". " + failure);
                Tell(in, LogLine(false, LetterAddressLine(letter, address,
                                                          "Falha temporária do servidor de e-mail; envio interrompido "
                                                          "até " + next + ". " + failure)));
                if (!delivered.empty()) {
                    RecordDeliveriesInClaim(in, state, letter);
                    SaveJournal(in);
                }
                return false;
            }
            // The addresses not yet tried are left out: the letter is failed as a whole.
            History(in, letter, failure);
            Tell(in, LogLine(false, LetterAddressLine(letter, address, failure)));
            ForgetItem(retry, item);
            MarkFailed(in, letter);
            ForgetLetter(in, state, letter.oid);
            return true;
        }
        delivered.insert(address);
        RecordDelivery(retry, item);
        const bool deferralEnded = deferralRunning(address);
        EndDeferral(retry, item, address);
        if (const TClaimProof proof = claimKept(); proof != TClaimProof::Kept) return proof == TClaimProof::Lost;
        // Recorded before the next address is tried or the letter is
        // flagged, in the database (whoever finishes the letter skips it,
        // also after a flag's transaction rolled back by a stop) and before
        // the next address in the journal (a restart skips it); either
        // failing ends the pass, the letter pending.
        const bool recorded = RecordDeliveriesInClaim(in, state, letter) && (left == 0 || SaveJournal(in));
        if (!recorded && LetterClaimLost(in, letter)) {
            SaveJournal(in);
            return true;  // lost while it was recorded: told, the letter is the other installation's
        }
        if (deferralEnded) {
            History(in, letter, "E-mail da Carta Correção nº: " + letter.nome + " entregue para " + address +
                                    " após adiamento pelo servidor de e-mail.");
        }
        if (!recorded) return false;
    }
    if (deferred) {
        // Pending: what was delivered is recorded for the later tries.
        if (delivered.empty()) {
            DeliveredMap(in, state).erase(item);
            return true;
        }
        if (!RecordDeliveriesInClaim(in, state, letter)) {
            SaveJournal(in);
            return LetterClaimLost(in, letter);  // lost (told): the other letters go on
        }
        return SaveJournal(in);
    }
    // Delivered: flagged only in the file the pass opened (the addresses
    // stay in the journal otherwise), and only while the claim is this
    // start's (the flag's statement proves it).
    const std::string sent = "E-mail enviado Carta Correção nº: " + letter.nome;
    if (!DatabaseFileKept(in) || !FlagDelivered(in, state, letter, sent)) return false;
    if (LetterClaimLost(in, letter)) {
        TellClaimNotices(in, state, letter);
        return true;
    }
    ForgetItem(retry, item);
    in.mCartaCorrecao.Add(LogLine(true, sent));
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
    if (!DatabaseFileKept(in)) return;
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
    // Without the journal's delivered addresses a send could repeat one.
    if (in.journal != nullptr && !in.journalFile.empty() && !in.journal->journalRead) return;
    // Waits and windows the clock cannot have given (it was ahead and has
    // been put right) are due now; the letters' log says so once.
    if (const TTimesAhead ahead = BringTimesWithinReach(retry, in.retryPolicy, Now()); ahead.Any())
        Tell(in, LogLine(true, TimesAheadText(ahead)));
    const bool claims = UseClaims(in, state);
    // Entries of letters no longer selected (flagged, here or by another
    // installation) are forgotten, their claims let go, and their waits and
    // windows with them: a letter set to be sent again starts afresh.
    std::set<std::string> selectedItems;
    for (const auto& letter : letters) selectedItems.insert(LetterJournalKey(letter.oid));
    for (const std::string& oid : state.deliveredNotFlagged) selectedItems.insert(LetterJournalKey(oid));
    ForgetItemsOtherThan(retry, LetterJournalKey(""), selectedItems);
    auto& deliveredMap = DeliveredMap(in, state);
    for (auto it = deliveredMap.begin(); it != deliveredMap.end();) {
        const std::string oid = IsLetterJournalKey(it->first) ? it->first.substr(3) : std::string();
        const bool selected =
            std::any_of(letters.begin(), letters.end(), [&](const TLetter& letter) { return letter.oid == oid; });
        if (oid.empty() || selected || state.deliveredNotFlagged.count(oid) != 0) {
            ++it;
            continue;
        }
        ReleaseClaimQuietly(in, state, oid);
        RequestMap(in, state).erase(it->first);
        it = deliveredMap.erase(it);
    }
    // Letters delivered earlier are only flagged, never sent again; while
    // one cannot be flagged nothing is sent.
    const std::set<std::string> deliveredEarlier = state.deliveredNotFlagged;
    for (const std::string& oid : deliveredEarlier) {
        const bool selected =
            std::any_of(letters.begin(), letters.end(), [&](const TLetter& letter) { return letter.oid == oid; });
        if (selected) continue;
        state.deliveredNotFlagged.erase(oid);  // flagged by someone else
        ReleaseClaimQuietly(in, state, oid);
    }
    // Letters delivered in part or not yet flagged stay this installation's while it runs.
    if (claims) {
        for (const auto& letter : letters) {
            if (KeepsClaim(in, state, letter.oid)) RenewClaimQuietly(in, state, letter);
        }
    }
    for (const auto& letter : letters) {
        if (deliveredEarlier.count(letter.oid) == 0) continue;
        if (!FlagDelivered(in, state, letter)) return;
        ReleaseClaimQuietly(in, state, letter.oid);
    }
    for (const auto& letter : letters) {
        if (deliveredEarlier.count(letter.oid) != 0) continue;
        if (!MaySendNow(retry, Now())) break;
        // One of its recipients deferred it: it waits alone.
        if (!MayTryItemNow(retry, LetterJournalKey(letter.oid), Now())) continue;
        ProcessMessages();
        // A database file removed or replaced under the running program ends the pass.
        if (!DatabaseFileKept(in)) break;
        const TLetterStep step = ClaimForSending(in, state, letter);
        if (step == TLetterStep::Skip) continue;
        if (step == TLetterStep::EndPass) break;
        const bool goOn = LearnDeliveries(in, state, letter) && SendLetter(in, state, retry, letter);
        // A write refused because the claim went elsewhere: said once.
        TellClaimNotices(in, state, letter);
        if (!KeepsClaim(in, state, letter.oid)) ReleaseClaimQuietly(in, state, letter.oid);
        if (!goOn) break;
    }
    SaveJournal(in);
}

}  // namespace vrel
