#include "app/InvoiceEmailWorkflow.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "app/ClaimedWrites.h"
#include "app/CmdUnitNFe.h"
#include "app/DatabaseBooking.h"
#include "app/EmailFileNames.h"
#include "app/EmailQueueQueries.h"
#include "app/EmailRecipients.h"
#include "app/EmailRequests.h"
#include "app/HistoryRows.h"
#include "app/InvoiceAuthorisationCheck.h"
#include "app/InvoiceClaim.h"
#include "app/MailFailureText.h"
#include "app/MailJournal.h"
#include "app/ProcessMessages.h"
#include "app/SendMailMessage.h"
#include "app/TerminationRequest.h"
#include "nfe_component/VrelNFe.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

namespace {

constexpr const char* kSendFailure = "Erro ao enviar NFe via e-mail. Mensagem: ";
// How the processor's answer begins when the DANFE could not be made.
constexpr const char* kPdfFailure = "Erro ao criar o arquivo  ";
constexpr int kMemoLineLimit = 1000;

constexpr const char* kNothingToSend = "] Não existe NF-e para ser enviada";

std::string Memo(bool ok, const std::string& text) { return LogLine(ok, text); }

// The invoice's key in the retry rule's list of pending items.
std::string RetryItem(const std::string& numord) { return "NF " + numord; }

// The outcome of one address of an invoice.
enum class TAddressOutcome {
    Sent,
    AddressFailed,  // booked 6; the other addresses are still tried
    InvoiceFailed,  // booked once for the invoice (4, 5, or 6 past the retry window): no other address is tried
    Transient,      // nothing delivered, nothing booked: the pass ends, the invoice stays pending
    Deferred,       // this recipient's mailbox deferred it: the invoice waits alone, the pass goes on
    NotBooked,      // an error outside the send: the invoice stays pending
    Stopped         // nothing more may be written about the invoice (a proof not Kept): nothing booked
};

// One row of the queue, read whole before the pass works on the connection.
struct TQueueRow {
    std::string numord, nnf, cancelProtocol, simpfatu;
    int tpnf = 1;
    int femail = 1;
};

// Whether the memo's last line ends with the text.
bool EndsWith(const TMemo& memo, const std::string& text) {
    return memo.Count() > 0 && EndsStr(text, memo.Lines[memo.Count() - 1]);
}

// Whether invoices are claimed before they are sent in this pass.
bool ClaimsActive(const TInvoiceEmailInputs& in) {
    return !in.installation.empty() && in.state.invoiceClaims.found;
}

// The invoice's claim (ClaimedWrites): claimed while claims are active and
// its numord can be a key.
TItemClaim ClaimOf(const TInvoiceEmailInputs& in, const std::string& numord) {
    const bool claimed = ClaimsActive(in) && IsSpliceableNumber(numord);
    return {in.connection, kInvoiceClaims, claimed ? std::stoll(numord) : std::int64_t{0}, in.installation,
            claimed ? &in.state.invoiceClaims : nullptr};
}

// Whether this start lost the invoice's claim (what WriteAbout goes by).
bool ClaimLostHere(const TInvoiceEmailInputs& in, const std::string& numord) {
    return ClaimLost(ClaimOf(in, numord));
}

// The writes about the invoice go through WriteAbout: each proves the
// claim in its own statement, and none is made once it was lost. Each
// returns whether the claim is still this start's after it.
bool History(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& text) {
    return WriteAbout(ClaimOf(in, numord), [&](const TWriteCondition* condition) {
        InsertHistory(in.connection, in.databaseType, in.emailLog, text, numord, in.user, condition);
    });
}

bool Inconsistency(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& code,
                   const std::string& text) {
    return WriteAbout(ClaimOf(in, numord), [&](const TWriteCondition* condition) {
        InsertInconsistency(in.connection, in.databaseType, in.emailLog, code, text, numord, in.user, condition);
    });
}

bool Status(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& status) {
    return WriteAbout(ClaimOf(in, numord), [&](const TWriteCondition* condition) {
        UpdateEmailStatus(in.connection, in.databaseType, in.emailLog, numord, in.user, status, condition);
    });
}

// The history row written with the booking that ends a request to send the
// invoice, for the business system's readers: the request itself is the
// program's own record (EmailRequests), which this row neither numbers nor
// ends.
constexpr const char* kSendingEnded =
    "Envio da nota por e-mail encerrado; um novo pedido de envio vai a todos os endereços.";

// The request this run's records of the invoice's deliveries belong to
// (0: none known).
std::int64_t KnownRequest(const TInvoiceEmailInputs& in, const std::string& numord) {
    const auto it = in.state.deliveryRequests.find(numord);
    return it == in.state.deliveryRequests.end() ? 0 : it->second;
}

// Whether the request table is in use: looked for until it is found; its
// absence is told once per run, and then every delivery names no request.
bool RequestsActive(const TInvoiceEmailInputs& in) {
    if (in.state.requestTableFound) return true;
    in.state.requestTableFound = RequestTableExists(in.connection, in.databaseType);
    if (!in.state.requestTableFound && !in.state.requestTableMissingTold) {
        in.state.requestTableMissingTold = true;
        const std::string line = LogLine(false, std::string("A tabela ") + kRequestTable +
                                                    " não existe no banco de dados: os endereços já atendidos de uma "
                                                    "nota pendente não se distinguem entre dois pedidos de envio até "
                                                    "que ela seja criada.");
        in.mEmail.Add(line);
        AppendLogQuietly(in.emailLog, line);
    }
    return in.state.requestTableFound;
}

// The invoice's request in progress, opened now (by a statement that
// proves the claim while claims are in use) when it has none; 0 without
// the request table. Database errors are raised.
std::int64_t SendingNumber(const TInvoiceEmailInputs& in, const std::string& numord) {
    if (!IsSpliceableNumber(numord) || !RequestsActive(in)) return 0;
    return TakeRequestUnder(ClaimOf(in, numord), InvoiceRequestKey(numord));
}

// Ends the requests of invoices and letters that left the queue (taken
// back by the business system, booked by an earlier version), whoever
// opened them; a failure waits for the next pass.
void EndRequestsOutOfQueueQuietly(const TInvoiceEmailInputs& in) {
    try {
        if (RequestsActive(in)) EndRequestsOutOfQueue(in.connection);
    } catch (const std::exception& e) {
        AppendLogQuietly(in.emailLog, LogLine(false, "Pedidos de envio de itens fora da fila não encerrados: " +
                                                         SingleLine(e.what())));
    }
}

// Whether the invoice's e-mail status reads `status`; false when it
// cannot be read.
bool StatusReads(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& status) {
    std::string value;
    try {
        return IsSpliceableNumber(numord) &&
               FirstRowText(in.connection, "select femail from dadosnotanfe where numord = " + numord, "femail",
                            value) &&
               Trim(value) == status;
    } catch (const std::exception&) {
        return false;
    }
}

void Tell(const TInvoiceEmailInputs& in, const std::string& line);

// The condition under which the invoice is still in the state its message
// carries: for a message carrying the valid invoice, no cancellation booked
// since (a cancellation protocol, as the queue reads it, has two digits or
// more). Empty when the message carries the cancellation, or when this run
// did not send it.
std::string StillAsCarried(const TInvoiceEmailInputs& in, const std::string& numord) {
    if (in.state.mailingValidCopy.count(numord) == 0 || !IsSpliceableNumber(numord)) return {};
    std::string condition;
    for (const char* table : {"complementonfsaida", "complementonfentra"}) {
        if (!condition.empty()) condition += " and ";
        condition += std::string("not exists (select 1 from ") + table + " where numord = " + numord +
                     " and numeroprotocolocancelamento >= 10)";
    }
    return condition;
}

// Whether the invoice whose valid copy is being mailed was cancelled
// since its message was made; false when it cannot be read.
bool CancelledMeanwhile(const TInvoiceEmailInputs& in, const std::string& numord) {
    const std::string carried = StillAsCarried(in, numord);
    if (carried.empty()) return false;
    std::string value;
    try {
        return !FirstRowText(in.connection, "select numord from dadosnotanfe where numord = " + numord + " and " + carried,
                             "numord", value);
    } catch (const std::exception&) {
        return false;
    }
}

// Ends the request that mailed the valid copy of an invoice cancelled
// meanwhile, its status left as the business system set it: the
// cancellation is a request of its own, which goes to every address.
void EndValidCopyRequest(const TInvoiceEmailInputs& in, const std::string& numord) {
    try {
        EndRequest(in.connection, InvoiceRequestKey(numord), KnownRequest(in, numord));
    } catch (const std::exception& e) {
        AppendLogQuietly(in.emailLog, LogLine(false, "Numord: " + numord + ". " + SingleLine(e.what())));
    }
    Tell(in, LogLine(false, "Numord: " + numord +
                                ". A nota foi cancelada durante o envio da cópia válida; o cancelamento vai a todos os "
                                "endereços num novo pedido de envio."));
}

// The invoice's status, written only while it is still in the state its
// message carries (StillAsCarried) and, while claims are in use, by a
// statement that proves the claim.
bool StatusAsCarried(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& status) {
    const std::string carried = StillAsCarried(in, numord);
    if (carried.empty()) return Status(in, numord, status);
    return WriteAbout(ClaimOf(in, numord), [&](const TWriteCondition* claim) {
        TWriteCondition condition =
            claim != nullptr ? *claim : TWriteCondition{"dadosnotanfe", "numord = " + numord, {}, {}};
        condition.where += " and " + carried;
        UpdateEmailStatus(in.connection, in.databaseType, in.emailLog, numord, in.user, status, &condition);
    });
}

// Books the invoice for good (2 to 6) in one transaction: its status, and,
// once the status holds, the end of the request it served (only that one)
// and the row saying so. No stop or refused write separates the two: a
// status refused leaves the request open with its deliveries, and a
// booking retried writes its end once. Whether the claim is still this
// start's after them.
bool FinalStatus(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& status) {
    std::optional<TSQLTransaction> transaction;
    try {
        transaction.emplace(in.connection);
    } catch (const std::exception& e) {
        AppendLogQuietly(in.emailLog, LogLine(false, "Numord: " + numord + ". Status " + status +
                                                         " não gravado (transação recusada): " + SingleLine(e.what())));
        return !ClaimLostHere(in, numord);
    }
    const bool held = StatusAsCarried(in, numord, status);
    if (held && !StatusReads(in, numord, status) && CancelledMeanwhile(in, numord)) {
        EndValidCopyRequest(in, numord);
    } else if (held && StatusReads(in, numord, status)) {
        try {
            std::int64_t request = KnownRequest(in, numord);
            if (request == 0 && RequestsActive(in)) request = OpenRequest(in.connection, InvoiceRequestKey(numord));
            EndRequest(in.connection, InvoiceRequestKey(numord), request);
        } catch (const std::exception& e) {
            // Rolled back with the status: the booking is tried again.
            AppendLogQuietly(in.emailLog, LogLine(false, "Numord: " + numord + ". Status " + status +
                                                             " não gravado: pedido de envio não encerrado: " +
                                                             SingleLine(e.what())));
            return held;
        }
        History(in, numord, kSendingEnded);
    }
    try {
        transaction->Commit();
    } catch (const std::exception& e) {
        AppendLogQuietly(in.emailLog, LogLine(false, "Numord: " + numord + ". Status " + status +
                                                         " não gravado: " + SingleLine(e.what())));
    }
    return held && !ClaimLostHere(in, numord);
}

// One failure of an address: history, inconsistency, log line, memo line
// and the invoice's status, in this order. The log line is `logText`, or
// the row's text when it is empty. A claim found lost by the history row
// leaves the lines untold and the invoice's retries as they are.
void BookFailure(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& code,
                 const std::string& text, const std::string& memoText, const std::string& status,
                 const std::string& logText = {}) {
    const TBookingScope booking(in.connection);
    const bool held = History(in, numord, text);
    Inconsistency(in, numord, code, text);
    if (held) {
        AppendLogText(in.emailLog, LogLine(false, logText.empty() ? text : logText));
        in.mEmail.Add(LogLine(false, memoText));
    }
    FinalStatus(in, numord, status);
    if (held) ForgetItem(in.state.retry, RetryItem(numord));
}

// An address failed for good, or with an uncertain outcome: status 6 with
// its E07 row, the log and memo line naming the invoice and the address.
void BookAddressFailure(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf,
                        const std::string& address, const std::string& text) {
    const std::string line = AddressLine(numord, nnf, address, text);
    BookFailure(in, numord, "E07", text, line, "6", line);
}

// The invoice's XML is not where its name says (status 4, E04).
void BookMissingXml(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& xmlName) {
    const std::string text = kSendFailure + ("Arquivo para envio não encontrado [" + xmlName + "]");
    BookFailure(in, numord, "E04", text, text, "4");
}


// Whether the address's mailbox deferred the invoice's message and its
// retries still run. Such a retry writes no history rows of its own (one
// row when the deferral starts, one when it ends): a mailbox that defers
// for a day would otherwise add hundreds of rows per address.
bool DeferralRunning(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& address) {
    return DeferralRunning(in.state.retry, RetryItem(numord), address);
}

// The invoice is booked for good: nothing about it is kept for later tries.
void ForgetInvoice(const TInvoiceEmailInputs& in, const std::string& numord) {
    in.state.deliveredAddresses.erase(numord);
    in.state.deliveryRequests.erase(numord);
    in.state.mailingValidCopy.erase(numord);
    ForgetItem(in.state.retry, RetryItem(numord));
}

// How the booking of a delivered invoice went.
enum class TDeliveredBooking {
    Booked,
    NotBooked,  // kept for a later try of this booking
    Lost        // the claim went to another installation: nothing of it is written
};

// Writes the final status of a delivered invoice and reads it back: Booked
// when the database holds it. Lost when the claim was lost before or by
// the writes (the status read back would be the other installation's).
TDeliveredBooking WriteDeliveredStatus(const TInvoiceEmailInputs& in, const std::string& numord,
                                       const std::string& status) {
    const TBookingScope booking(in.connection);
    if (!FinalStatus(in, numord, status)) return TDeliveredBooking::Lost;
    if (!IsSpliceableNumber(numord)) return TDeliveredBooking::NotBooked;
    // Cancelled while its valid copy was mailed: that request is over, and
    // the cancellation's is left open, to be mailed.
    return StatusReads(in, numord, status) || CancelledMeanwhile(in, numord) ? TDeliveredBooking::Booked
                                                                             : TDeliveredBooking::NotBooked;
}

// A line for the memo and the e-mail log.
void Tell(const TInvoiceEmailInputs& in, const std::string& line) {
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
}

// Whether the claim table is in use (ClaimTableInUse); its absence is
// told in the memo and the log once per run.
bool ClaimTableTold(const TInvoiceEmailInputs& in, const TClaimSpace& space, TClaimTableWatch& watch,
                    const std::string& consequence) {
    std::string warning;
    const bool inUse = ClaimTableInUse(in.connection, in.databaseType, space, watch, consequence, warning);
    if (!warning.empty()) Tell(in, LogLine(false, warning));
    return inUse;
}

// Looks for the claim table until it is found (database errors are
// raised); its absence is logged once per run and the pass goes on
// without claims, as before the table existed.
bool UseClaims(const TInvoiceEmailInputs& in) {
    return !in.installation.empty() &&
           ClaimTableTold(in, kInvoiceClaims, in.state.invoiceClaims,
                          "as notas são enviadas sem reserva, e duas instalações do programa neste banco de dados "
                          "podem enviar a mesma nota duas vezes");
}

// Claims the day's stuck-invoice alert: false when another installation
// holds it (it sent the alert today, or is sending it). Without the claim
// table the alert goes out as before, and the log says so once per run.
// Database errors are raised.
bool ClaimDailyAlert(const TInvoiceEmailInputs& in, TDateTime today) {
    if (in.installation.empty() ||
        !ClaimTableTold(in, kMailClaims, in.state.alertClaims,
                        "o aviso diário de notas paradas é enviado sem reserva, e cada instalação do programa neste "
                        "banco de dados pode enviá-lo"))
        return true;
    const std::int64_t clock = ClaimClockNow();
    // The claims of days gone by ran out: nobody needs them any more.
    PurgeRunOutClaims(in.connection, kMailClaims, kDailyAlertClaimPrefix, clock);
    // The day's row is the day's mark: held by another installation, it is never taken over.
    if (Claim(in.connection, kMailClaims, DailyAlertClaimKey(today), in.installation, in.state.alertClaims, clock,
              kDailyAlertClaimSeconds, TTakeOver::Never) == TClaimOutcome::Claimed)
        return true;
    in.mEmail.Add(TimeStamped("] E-mail para responsável (notas paradas) de hoje enviado por outra instalação do "
                              "programa"));
    return false;
}

// Tells what the claim steps met: each take-over once (log and memo line
// and the invoice's history row, naming the installation whose claim it
// was), each other start of the program holding claims under this
// installation's name once per run, and each loss of a claim this start
// held once (log and memo: nothing more is written about the invoice).
void TellClaimNotices(const TInvoiceEmailInputs& in, const std::string& nnf = {}) {
    for (const TClaimNotice& notice : TakeClaimNotices(in.state.invoiceClaims)) {
        const std::string invoice = "Numord: " + notice.key + ". " + (nnf.empty() ? "" : "Número: " + nnf + ". ");
        if (notice.kind == TClaimNotice::TKind::SameNameHolder) {
            Tell(in, LogLine(false, SameNameHolderText(notice.holder, in.installation, "notas")));
            continue;
        }
        if (notice.kind == TClaimNotice::TKind::Lost) {
            Tell(in, LogLine(false, invoice + "A reserva de envio da nota passou para outra instalação do programa "
                                              "enquanto esta a enviava; esta instalação não grava mais nada sobre ela."));
            continue;
        }
        const std::string idle = TakeOverIdleText(in.state.invoiceClaims);
        History(in, notice.key, "Reserva de envio da nota assumida da instalação " + notice.holder +
                                    ", que não a renovou" + idle + ".");
        Tell(in, LogLine(false, invoice + "Reserva de envio da nota assumida da instalação " + notice.holder +
                                    ": ela não a renovou" + idle + "; a nota é enviada por esta instalação."));
    }
}

// Takes or renews this installation's claim of the invoice: false when
// another installation holds it, or this start lost it. Database errors
// are raised.
bool TakeClaim(const TInvoiceEmailInputs& in, const std::string& numord) {
    const bool held = ClaimInvoice(in.connection, std::stoll(numord), in.installation, in.state.invoiceClaims,
                                   ClaimClockNow()) == TClaimOutcome::Claimed;
    TellClaimNotices(in);
    return held;
}

// Whether the database file the connection opened is still the one its
// name stands for (a stat of the name); when it is not, says so.
bool DatabaseFileKept(const TInvoiceEmailInputs& in) {
    const std::string change = DatabaseFileChangeText(in.database);
    if (!change.empty()) Tell(in, LogLine(false, change));
    return change.empty();
}

// Proves that the invoice's claim is still this start's (ProveClaim: its
// row, with the counter it last wrote, renewed). One taken over while this
// installation was stopped (SIGSTOP, a frozen machine), or removed by the
// installation that booked the invoice meanwhile, is lost: this one says
// so once and writes nothing more about the invoice. A proof the database
// refuses counts as kept before a booking (the booking meets the same
// database); `unproven` (when given) gets it instead.
bool ClaimKept(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf,
               std::string* unproven = nullptr) {
    if (!ClaimsActive(in) || !IsSpliceableNumber(numord)) return true;
    bool kept = true;
    try {
        kept = ProveClaim(in.connection, kInvoiceClaims, std::stoll(numord), in.installation, in.state.invoiceClaims,
                          ClaimClockNow());
    } catch (const std::exception& e) {
        if (unproven != nullptr) *unproven = SingleLine(e.what());
        return unproven == nullptr;
    }
    TellClaimNotices(in, nnf);
    return kept;
}

// Checked before a row or a booking of an invoice being sent: whether it
// may still be written, and why not.
TClaimProof WriteStop(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf) {
    if (!DatabaseFileKept(in)) return TClaimProof::DatabaseChanged;
    if (!ClaimKept(in, numord, nnf)) return TClaimProof::Lost;
    return TClaimProof::Kept;
}

// Before each further address of an invoice, and as the last step before
// each message's data goes out (the first address's too): the database
// file is still the one opened, and the claim proven this start's, never
// made again (the other installation may have booked the invoice and
// removed its claim). A proof the database refuses sends nothing more in
// the pass.
TClaimProof ProveBeforeSending(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf) {
    if (!DatabaseFileKept(in)) return TClaimProof::DatabaseChanged;
    // A cancelled invoice's valid copy is withheld.
    if (CancelledMeanwhile(in, numord)) {
        EndValidCopyRequest(in, numord);
        return TClaimProof::Unproven;
    }
    std::string unproven;
    if (ClaimKept(in, numord, nnf, &unproven)) return TClaimProof::Kept;
    if (unproven.empty()) return TClaimProof::Lost;
    Tell(in, LogLine(false, "Numord: " + numord + ". Número: " + nnf +
                                ". A reserva de envio da nota não pôde ser confirmada no banco de dados; envio "
                                "interrompido até o próximo ciclo: " + unproven));
    return TClaimProof::Unproven;
}

// Whether the invoice's delivered addresses are kept in its claim (the
// claim table has the columns for them).
bool ClaimsKeepDeliveries(const TInvoiceEmailInputs& in, const std::string& numord) {
    return ClaimsActive(in) && in.state.invoiceClaims.shared && IsSpliceableNumber(numord);
}

// Writes the addresses the invoice was delivered to into its claim,
// renewing it and proving it this start's; false when the claim was lost
// (told once, `stop` set to ClaimLost) or cannot be written (a line in the
// memo and the log).
bool RecordDeliveriesInClaim(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf,
                             TClaimProof& stop) {
    if (!ClaimsKeepDeliveries(in, numord)) return true;
    try {
        if (RecordClaimedDeliveries(in.connection, kInvoiceClaims, std::stoll(numord), in.installation,
                                    in.state.invoiceClaims, in.state.deliveredAddresses[numord],
                                    KnownRequest(in, numord), ClaimClockNow()))
            return true;
        TellClaimNotices(in, nnf);
        stop = TClaimProof::Lost;
    } catch (const std::exception& e) {
        Tell(in, LogLine(false, "Numord: " + numord + ". Número: " + nnf +
                                    ". Endereços já atendidos não gravados no banco de dados; o envio é interrompido "
                                    "até o próximo ciclo: " + SingleLine(e.what())));
    }
    return false;
}

// Renews a claim this installation keeps, and with it the delivered
// addresses it records (those it holds are added to this run's: the
// journal may have missed some); a failure leaves it to run out.
void RenewClaimQuietly(const TInvoiceEmailInputs& in, const std::string& numord) {
    if (!ClaimsActive(in) || !IsSpliceableNumber(numord)) return;
    try {
        if (!TakeClaim(in, numord) || !ClaimsKeepDeliveries(in, numord)) return;
        const auto entry = in.state.deliveredAddresses.find(numord);
        if (entry == in.state.deliveredAddresses.end()) return;
        const std::int64_t request = KnownRequest(in, numord);
        const std::set<std::string> recorded =
            ClaimedDeliveries(in.connection, kInvoiceClaims, std::stoll(numord), request);
        std::set<std::string>& known = entry->second;
        known.insert(recorded.begin(), recorded.end());
        if (known != recorded &&
            !RecordClaimedDeliveries(in.connection, kInvoiceClaims, std::stoll(numord), in.installation,
                                     in.state.invoiceClaims, known, request, ClaimClockNow()))
            TellClaimNotices(in);
    } catch (const std::exception&) {
    }
}

// Removes this installation's claim of the invoice; one that cannot be
// removed runs out.
void ReleaseClaimQuietly(const TInvoiceEmailInputs& in, const std::string& numord) {
    if (!ClaimsActive(in) || !IsSpliceableNumber(numord)) return;
    try {
        ReleaseInvoiceClaim(in.connection, std::stoll(numord), in.installation, in.state.invoiceClaims);
    } catch (const std::exception& e) {
        AppendLogQuietly(in.emailLog, LogLine(false, "Numord: " + numord +
                                                         ". Reserva da nota para envio não removida (expira "
                                                         "sozinha): " + SingleLine(e.what())));
    }
}

// Writes the journal when the state changed since it was last written;
// false (with a log line) when it cannot be.
bool SaveJournal(const TInvoiceEmailInputs& in) {
    return SaveMailJournal(in.state, in.journalFile, in.mEmail, in.emailLog);
}

// What a journal of 0 bytes may be and what to do with it. This version
// never writes one; the earlier version did when nothing was pending, so
// such a file from before the upgrade holds nothing to lose, while one
// changed since was emptied or cut and lost the delivered addresses.
std::string EmptyJournalText(const std::string& journalFile, const std::string& why) {
    return "Registro dos envios " + journalFile + " não lido: " + SingleLine(why) +
           ". A versão anterior do programa deixava o arquivo assim quando nenhuma nota estava pendente; esta versão "
           "nunca o grava vazio, e um arquivo vazio desde a atualização foi esvaziado ou cortado e perdeu os "
           "endereços já atendidos. Nenhuma nota é enviada enquanto ele estiver assim: se ele é de antes da "
           "atualização do programa, remova-o e o envio recomeça; se não, removê-lo pode repetir envios já feitos às "
           "notas pendentes.";
}

// Reads the journal once per run, at the first pass that can. False while
// it cannot be read or is damaged: without the addresses it holds, a send
// could give a customer a second copy, so nothing is sent; the file is left
// as it is for a person to look at, and every pass tries it again.
bool ReadJournalOnce(const TInvoiceEmailInputs& in) {
    if (in.state.journalRead || in.journalFile.empty()) return true;
    try {
        ReadMailJournal(in.journalFile, in.state.deliveredAddresses, in.state.retry, &in.state.deliveryRequests);
    } catch (const std::exception& e) {
        const bool damaged = dynamic_cast<const EMailJournalDamaged*>(&e) != nullptr;
        std::string text =
            dynamic_cast<const EMailJournalEmpty*>(&e) != nullptr
                ? EmptyJournalText(in.journalFile, e.what())
                : "Registro dos envios " + in.journalFile + (damaged ? " danificado: " : " não lido: ") +
                      SingleLine(e.what()) +
                      ". Nenhuma nota é enviada enquanto ele não puder ser lido; removê-lo pode repetir envios "
                      "já feitos às notas pendentes.";
        if (text != in.state.journalRefused) {
            const std::string line = LogLine(false, text);
            in.mEmail.Add(line);
            AppendLogQuietly(in.emailLog, line);
            in.state.journalRefused = std::move(text);
        }
        return false;
    }
    in.state.journalRead = true;
    in.state.journalRefused.clear();
    // Written again before the run's first send (journalText differs): a
    // journal that can no longer be written stops the pass before any
    // invoice is delivered in part, which a restart would send again.
    in.state.journalText.clear();
    return true;
}

// Books the final status of a delivered invoice.
TDeliveredBooking BookDeliveredInvoice(const TInvoiceEmailInputs& in, const std::string& numord,
                                       const std::string& nnf, const std::string& status) {
    const TDeliveredBooking booking = WriteDeliveredStatus(in, numord, status);
    if (booking == TDeliveredBooking::Booked) {
        in.state.deliveredNotBooked.erase(numord);
        ForgetInvoice(in, numord);
    }
    if (booking != TDeliveredBooking::NotBooked) return booking;
    in.state.deliveredNotBooked[numord] = {nnf, status};
    const std::string line = LogLine(false, "Numord: " + numord + ". Número: " + nnf +
                                                ". E-mail entregue, mas o status de enviado não foi gravado; "
                                                "nenhum e-mail é enviado até que ele seja gravado.");
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
    return TDeliveredBooking::NotBooked;
}

// Tries again to book an invoice delivered earlier in the run; false when
// it still cannot be written. One whose claim went to another installation
// is that one's to book: it is let go, its addresses kept in the journal
// while it is queued.
bool RetryDeliveredStatus(const TInvoiceEmailInputs& in, const std::string& numord) {
    const TInvoiceEmailState::TUnbooked unbooked = in.state.deliveredNotBooked.at(numord);
    const TDeliveredBooking booking = WriteDeliveredStatus(in, numord, unbooked.status);
    const bool written = booking == TDeliveredBooking::Booked;
    if (booking == TDeliveredBooking::Lost) {
        in.state.deliveredNotBooked.erase(numord);
        TellClaimNotices(in, unbooked.nnf);
        return true;
    }
    if (written) {
        in.state.deliveredNotBooked.erase(numord);
        ForgetInvoice(in, numord);
        ReleaseClaimQuietly(in, numord);
    }
    const std::string line =
        written ? LogLine(true, "Numord: " + numord + ". Número: " + unbooked.nnf + ". Status de e-mail enviado gravado.")
                : LogLine(false, "Numord: " + numord + ". Número: " + unbooked.nnf +
                                     ". Status de e-mail enviado ainda não gravado; a nota não é enviada de novo e "
                                     "nenhum e-mail é enviado até que ele seja gravado.");
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
    return written;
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
        // One installation on the database sends the day's alert.
        if (!ClaimDailyAlert(in, now)) return;
        TStringList lines;
        lines.SetText(text);
        SendMailMessage(in.nfe, in.mail, in.account, in.responsible, "Notas Paradas no Gerenciador de Exceções", "",
                        "", "", &lines);
        in.mEmail.Add(TimeStamped("] Enviado e-mail para responsável"));
    } catch (const std::exception& e) {
        Tell(in, LogLine(false, "Falha ao enviar e-mail para responsável (notas paradas): " + MailFailureText(e.what())));
    }
}

// A transient failure: the invoice stays pending and the pass ends, or,
// once its retry window is over, it is booked 6.
TAddressOutcome BookTransientFailure(const TInvoiceEmailInputs& in, const std::string& numord,
                                     const std::string& nnf, const std::string& address, const std::string& answer,
                                     bool loginRefused = false) {
    const TDateTime now = Now();
    const std::string cause = loginRefused ? "Sessão recusada pelo servidor de e-mail" : "Falha temporária no envio do e-mail";
    if (RecordTransientFailure(in.state.retry, in.retryPolicy, RetryItem(numord), now)) {
        History(in, numord,
                cause + " há mais de " + std::to_string(in.retryPolicy.windowHours) +
                    " horas; a nota não é mais reenviada.");
        BookAddressFailure(in, numord, nnf, address, kSendFailure + ("Falha conexão SMTP." + answer));
        // Given up as a whole: the server is down for its other addresses too.
        return TAddressOutcome::InvoiceFailed;
    }
    const std::string next = FormatDateTime("dd/mm/yyyy hh:nn:ss", in.state.retry.nextTry);
    History(in, numord, cause + "; a nota continua pendente. Próxima tentativa após " + next + ". " + answer);
    const std::string line = LogLine(
        false, AddressLine(numord, nnf, address,
                           (loginRefused ? cause : "Falha temporária do servidor de e-mail") +
                               "; envio interrompido até " + next + ". " + answer));
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
    return TAddressOutcome::Transient;
}

// A recipient's mailbox deferred the message (4xx to RCPT TO): the invoice
// stays pending with a wait of its own and the pass goes on with the
// others, or, once that recipient's retry window is over, it is booked 6.
TAddressOutcome BookDeferredRecipient(const TInvoiceEmailInputs& in, const std::string& numord,
                                      const std::string& nnf, const std::string& address, const std::string& answer) {
    const TDateTime now = Now();
    const bool deferralStarts = !DeferralRunning(in, numord, address);
    if (RecordDeferredRecipient(in.state.retry, in.retryPolicy, RetryItem(numord), address, now)) {
        History(in, numord,
                "Entrega para " + address + " adiada pelo servidor de e-mail há mais de " +
                    std::to_string(in.retryPolicy.windowHours) + " horas; a nota não é mais reenviada.");
        const std::string text = kSendFailure + ("Entrega para " + address + " adiada pelo servidor de e-mail. " + answer);
        const std::string line = "Numord: " + numord + ". Número: " + nnf + ". " + text;
        BookFailure(in, numord, "E07", text, line, "6", line);
        return TAddressOutcome::AddressFailed;
    }
    const std::string next = FormatDateTime("dd/mm/yyyy hh:nn:ss", in.state.retry.itemWaits[RetryItem(numord)].nextTry);
    // The history row when the deferral starts; its retries only log.
    if (deferralStarts) {
        History(in, numord, "Entrega para " + address + " adiada pelo servidor de e-mail; a nota continua pendente. "
                            "Próxima tentativa após " + next + ". " + answer);
    }
    const std::string line = LogLine(false, "Numord: " + numord + ". Número: " + nnf + ". Entrega para " + address +
                                                " adiada pelo servidor de e-mail; a nota continua pendente até " +
                                                next + " e as outras notas seguem. " + answer);
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
    return TAddressOutcome::Deferred;
}

// A send cut short by the program's end before its message went out: the
// invoice stays pending, and the server is not blamed for it.
TAddressOutcome BookInterruptedSend(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf,
                                    const std::string& address) {
    const std::string text =
        "Envio para " + address + " interrompido pelo encerramento do programa; a nota continua pendente.";
    History(in, numord, text);
    const std::string line = LogLine(false, "Numord: " + numord + ". Número: " + nnf + ". " + text);
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
    return TAddressOutcome::Transient;
}

// A local condition (the PDF folder) stops the pass: the invoice stays
// pending, nothing is booked against it, and the pass waits like after a
// transient failure of the server.
TAddressOutcome BookLocalTrouble(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf,
                                 const std::string& trouble) {
    StartWait(in.state.retry, in.retryPolicy, Now());
    const std::string next = FormatDateTime("dd/mm/yyyy hh:nn:ss", in.state.retry.nextTry);
    const std::string line = LogLine(false, "Numord: " + numord + ". Número: " + nnf + ". DANFE não gerado: " +
                                                trouble + "; a nota continua pendente e o envio é interrompido até " +
                                                next + ".");
    in.mEmail.Add(line);
    AppendLogQuietly(in.emailLog, line);
    return TAddressOutcome::Transient;
}

// The answer of the processor turned into the address's outcome. A failed
// send is told apart by how the mail component says it failed.
TAddressOutcome BookAnswer(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& nnf,
                           const std::string& address, const std::string& xmlName, const std::string& reply) {
    if (reply == kEmailSentReply) return TAddressOutcome::Sent;
    // The mail component's words told in Portuguese, like the rest of the line.
    std::string answer = MailFailureText(reply);
    const bool smtpFailure = ContainsText(reply, "SMTP ERROR:");
    if (reply == "Arquivo " + xmlName + " não encontrado.") {
        BookMissingXml(in, numord, xmlName);
        return TAddressOutcome::InvoiceFailed;
    }
    // A DANFE that could not be written because of the PDF folder itself
    // (full disk, read-only or dangling folder) is the program's trouble.
    if (StartsStr(kPdfFailure, reply)) {
        if (const std::string trouble = PdfFolderTrouble(in.pdfFolder, reply); !trouble.empty())
            return BookLocalTrouble(in, numord, nnf, trouble);
    }
    const TMailFailureKind kind = in.mail.LastFailureKind();
    // A session refused for good (a wrong password, a greeting or EHLO
    // reply the client cannot take) is the server's or the account's
    // trouble and would fail every invoice the same way: the pass stops and
    // waits as after a transient failure, instead of booking the queue 6.
    if (kind == mfkPermanent && in.mail.LastFailureIsLogin())
        return BookTransientFailure(in, numord, nnf, address, answer, true);
    if (kind == mfkTransient && TerminationRequested()) return BookInterruptedSend(in, numord, nnf, address);
    if (kind == mfkTransient && !in.mail.LastDeferredRecipient().empty())
        return BookDeferredRecipient(in, numord, nnf, address, answer);
    if (kind == mfkTransient) return BookTransientFailure(in, numord, nnf, address, answer);
    if (kind == mfkUncertain && TerminationRequested())
        answer = "Envio interrompido pelo encerramento do programa enquanto a resposta do servidor à mensagem era "
                 "aguardada. " + answer;
    if (kind == mfkPermanent && in.mail.LastFailureIsOwnRefusal()) {
        History(in, numord,
                "Envio recusado pelo programa: o servidor de e-mail não oferece o que a mensagem exige; a nota não "
                "é reenviada.");
    } else if (kind == mfkPermanent) {
        History(in, numord, "Recusa definitiva do servidor de e-mail; a nota não é reenviada.");
    }
    if (kind == mfkUncertain) {
        History(in, numord,
                "Resultado incerto do envio: a mensagem pode ter sido entregue; a nota não é reenviada "
                "automaticamente.");
    }
    BookAddressFailure(in, numord, nnf, address, kSendFailure + (smtpFailure ? "Falha conexão SMTP." + answer : answer));
    return TAddressOutcome::AddressFailed;
}

// An address of the invoice that no message can go to.
void BookDroppedAddress(const TInvoiceEmailInputs& in, const std::string& numord, const std::string& address) {
    const TBookingScope booking(in.connection);
    const std::string text = kSendFailure + ("Endereço de e-mail inválido descartado: " + address);
    const bool held = History(in, numord, text);
    Inconsistency(in, numord, "E03", text);
    // A claim found lost by the history row: the lines are not told.
    if (!held) return;
    AppendLogQuietly(in.emailLog, LogLine(false, "Numord: " + numord + ". " + text));
    in.mEmail.Add(LogLine(false, "Numord: " + numord + ". " + text));
}

}  // namespace

bool SaveMailJournal(TInvoiceEmailState& state, const std::string& journalFile, TMemo& memo,
                     const std::string& log) {
    if (journalFile.empty()) return true;
    std::string text = MailJournalText(state.deliveredAddresses, state.retry, state.deliveryRequests);
    if (text == state.journalText) return true;
    try {
        ReplaceFileBytes(journalFile, text);
    } catch (const std::exception& e) {
        const std::string line =
            LogLine(false, std::string("Registro dos envios não gravado; o envio é interrompido até que ele seja "
                                       "gravado: ") + e.what());
        memo.Add(line);
        AppendLogQuietly(log, line);
        return false;
    }
    state.journalText = std::move(text);
    return true;
}

std::string LetterJournalKey(const std::string& oid) { return "CC " + oid; }

bool IsLetterJournalKey(const std::string& key) { return StartsStr("CC ", key); }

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

namespace {

// Sends the invoice to one address and books a failure (status 4, 5 or 6
// with its rows and lines). A success writes no status: the caller books
// the invoice once every address succeeded. `sentLogLine` receives the log
// line of a success. A failure is booked only when the invoice may still
// be written about (WriteStop, asked after the send); otherwise the
// outcome is Stopped and `stop` says why.
TAddressOutcome EmailInvoiceToAddress(const TInvoiceEmailInputs& in, const std::string& address,
                                      const std::string& numord, const std::string& nnf, const std::string& subject,
                                      const std::string& cancelFlag, int tpnf, std::string& sentLogLine,
                                      bool sameInvoice, TClaimProof& stop, const TMessageProofScope& lastWord) {
    if (address.empty()) return TAddressOutcome::NotBooked;
    const std::string direction = tpnf == 1 ? "S" : "E";
    // A retry of a deferred address repeats none of the rows its first try wrote.
    const bool rows = !DeferralRunning(in, numord, address);
    in.mEmail.Add(Memo(true, "E-mail: " + address));
    if (rows) History(in, numord, "E-mail: " + address);
    in.mEmail.Add(Memo(true, "Histórico gravado: " + numord + ". Número: " + nnf));

    std::string key;
    SelectAccessKey(in.connection, in.databaseType, in.emailLog, numord, direction, in.user, key);
    key = Trim(key);
    std::string keyMonth;
    if (!AccessKeyMonthFolder(key, keyMonth)) {
        const std::string text =
            std::string(kSendFailure) + "Chave de acesso não encontrada ou incorreta na base de dados.";
        BookFailure(in, numord, "E05", text, "Numord: " + numord + ". " + text, "5");
        return TAddressOutcome::InvoiceFailed;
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
        return TAddressOutcome::InvoiceFailed;
    }
    in.mEmail.Add(Memo(true, "Arquivo a ser enviado via e-mail selecionado com sucesso: " + xmlName));
    if (rows) History(in, numord, "Arquivo a ser enviado via e-mail selecionado com sucesso: " + xmlName);
    if (!foundEvent.empty()) {
        in.mEmail.Add(Memo(true, "Arquivo cancelamento a ser enviado via e-mail selecionado com sucesso: " + eventName));
        if (rows)
            History(in, numord, "Arquivo de cancelamento a ser enviado via e-mail selecionado com sucesso: " + eventName);
    } else if (cancelFlag == "C") {
        in.mEmail.Add(Memo(false, "Numord: " + numord + ". Arquivo de cancelamento não encontrado: " + expectedEvent));
        if (rows) History(in, numord, "Arquivo de cancelamento não encontrado: " + expectedEvent);
    }
    in.mEmail.Add(Memo(true, "Histórico gravado: " + numord + ". Número: " + nnf));
    // A row refused because the claim went elsewhere: nothing is sent.
    if (ClaimLostHere(in, numord)) {
        stop = TClaimProof::Lost;
        return TAddressOutcome::Stopped;
    }

    // Address and file names quoted, so that "," or ")" inside them cannot
    // shift the parameters.
    const std::string command = "NFE.EnviarEmail(" + QuoteCommandParam(address) + "," + QuoteCommandParam(xmlName) +
                                (Trim(in.pdfFolder).empty() ? ",0," : ",1,") + cancelFlag + "," +
                                QuoteCommandParam(eventName) + ")";
    TVrelNFeCmd cmd;
    // A new message: how an earlier send failed must not be read as this one's outcome.
    in.mail.Clear();
    try {
        cmd.SetComando(command);
        // A valid invoice goes only with the file that carries its protocol.
        if (cancelFlag != "C") CheckRowProtocolInFile(in.connection, numord, direction, key, xmlName);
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
        stop = WriteStop(in, numord, nnf);
        if (stop != TClaimProof::Kept) return TAddressOutcome::Stopped;
        const std::string text = kSendFailure + e.Message();
        BookFailure(in, numord, "E04", text, "Numord: " + numord + ". " + text, "4");
        return TAddressOutcome::InvoiceFailed;
    } catch (const std::exception& e) {
        in.mEmail.Add(Memo(false, "Numord: " + numord + ". " + cmd.Resposta() + e.what()));
        return TAddressOutcome::NotBooked;
    }
    // Withheld by the last step before its data (ProveBeforeSending): nothing
    // of the message went out, and the reason is told.
    if (lastWord.Withheld() != TClaimProof::Kept) {
        stop = lastWord.Withheld();
        return TAddressOutcome::Stopped;
    }
    const std::string answer = cmd.Resposta();
    // A failure answer is tagged as one (its booking follows).
    in.mEmail.Add(Memo(answer == kEmailSentReply, "Numord: " + numord + ". " + MailFailureText(answer)));
    // A failure is booked only into the file the pass opened, and only
    // while the invoice is still this installation's.
    if (answer != kEmailSentReply) {
        stop = WriteStop(in, numord, nnf);
        if (stop != TClaimProof::Kept) return TAddressOutcome::Stopped;
    }
    const TAddressOutcome outcome = [&] {
        const TBookingScope booking(in.connection);
        return BookAnswer(in, numord, nnf, address, xmlName, answer);
    }();
    if (outcome == TAddressOutcome::Sent) {
        sentLogLine = LogLine(true, "E-mail enviado com sucesso para: " + address + ". Arquivo: " + xmlName +
                                        (cancelFlag == "C" ? "  Arquivo Cancelamento: " + eventName : ""));
    }
    return outcome;
}

// The pending invoices, read to their end and the statement closed before
// anything else runs on the connection: a statement left open would hold
// SQLite's read lock (another writer's commit then makes every write of the
// pass fail) and, on SQL Server without multiple active result sets,
// would refuse every other statement of the pass.
std::vector<TQueueRow> ReadQueue(const TInvoiceEmailInputs& in) {
    std::vector<TQueueRow> rows;
    TSQLQuery query(in.connection);
    query.SetSQL(InvoiceQueueQuery(in.branchSetting));
    query.Open();
    for (; !query.Eof(); query.Next()) {
        TQueueRow row;
        row.numord = Trim(query.FieldByName("numord").AsString());
        row.nnf = Trim(query.FieldByName("nnf").AsString());
        row.cancelProtocol = Trim(query.FieldByName("numeroprotocolocancelamento").AsString());
        row.tpnf = static_cast<int>(query.FieldByName("tpnf").AsInteger());
        row.femail = static_cast<int>(query.FieldByName("femail").AsInteger());
        const TField& simpfatuField = query.FieldByName("simpfatu");
        row.simpfatu = simpfatuField.IsNull() ? "N" : Trim(simpfatuField.AsString());
        rows.push_back(std::move(row));
    }
    query.Close();
    return rows;
}

// Books the invoices delivered earlier whose status could not be written;
// false when one of them still cannot be, so nothing may be sent. One that
// left the queue (the business system changed its status) is let go.
bool BookEarlierDeliveries(const TInvoiceEmailInputs& in, const std::vector<TQueueRow>& rows) {
    std::vector<std::string> pending;
    for (const auto& [numord, unbooked] : in.state.deliveredNotBooked) pending.push_back(numord);
    for (const std::string& numord : pending) {
        const bool queued =
            std::any_of(rows.begin(), rows.end(), [&](const TQueueRow& row) { return row.numord == numord; });
        if (!queued) {
            in.state.deliveredNotBooked.erase(numord);
            ForgetInvoice(in, numord);
            ReleaseClaimQuietly(in, numord);
            continue;
        }
        if (!RetryDeliveredStatus(in, numord)) return false;
    }
    return true;
}

enum class TClaimStep { Send, Skip, EndPass };

// Claims the invoice before it is sent: Skip when another installation
// holds it or it left the queue meanwhile (booked by another
// installation), EndPass when the claim cannot be written.
TClaimStep ClaimForSending(const TInvoiceEmailInputs& in, const TQueueRow& row) {
    if (!ClaimsActive(in) || !IsSpliceableNumber(row.numord)) return TClaimStep::Send;
    try {
        // Still as queued: not booked by the other installation since the queue was read.
        const auto queued = [&] {
            std::string status;
            return FirstRowText(in.connection, "select femail from dadosnotanfe where numord = " + row.numord,
                                "femail", status) &&
                   Trim(status) == std::to_string(row.femail);
        };
        const TSendClaim claim = ClaimToSend(in.connection, kInvoiceClaims, std::stoll(row.numord), in.installation,
                                             in.state.invoiceClaims, queued);
        TellClaimNotices(in, row.nnf);
        if (claim == TSendClaim::HeldByOther) {
            in.mEmail.Add(Memo(true, "Numord: " + row.numord + ". Número: " + row.nnf +
                                         ". Nota em envio por outra instalação do programa; ignorada nesta passagem."));
        }
        return claim == TSendClaim::Send ? TClaimStep::Send : TClaimStep::Skip;
    } catch (const std::exception& e) {
        const std::string line = LogLine(false, "Numord: " + row.numord + ". Número: " + row.nnf +
                                                    ". A nota não pôde ser reservada para envio; envio interrompido "
                                                    "até o próximo ciclo: " + SingleLine(e.what()));
        in.mEmail.Add(line);
        AppendLogQuietly(in.emailLog, line);
        return TClaimStep::EndPass;
    }
}

// The history row of an address delivered while the invoice stays
// pending begins so, the address following it up to the suffix.
constexpr const char* kDeliveredPendingPrefix = "E-mail entregue para ";
constexpr const char* kDeliveredPendingSuffix = "; a nota continua pendente";
// ... and, for an address whose deferral ended in this delivery, says so
// after the address.
constexpr const char* kDeliveredAfterDeferral = " após adiamento pelo servidor de e-mail";
constexpr const char* kSelectedHistory = "Nota selecionada para envio via e-mail com êxito";
// ... and, right after the suffix, which request to send the invoice the
// delivery belongs to: "(pedido de envio nº N)", N being the request's
// identifier (EmailRequests). No clock and no count decides which request
// a delivery belongs to.
constexpr const char* kSendingNumberHead = " (pedido de envio nº ";

// What follows the address in the row of a delivery while the invoice
// stays pending, with the request it belongs to (without it when none is
// known: such a row spares no address of a request).
std::string PendingDeliveryText(const TInvoiceEmailInputs& in, const std::string& numord) {
    std::string mark;
    try {
        std::int64_t request = KnownRequest(in, numord);
        if (request == 0) request = SendingNumber(in, numord);
        if (request != 0) mark = kSendingNumberHead + std::to_string(request) + ")";
    } catch (const std::exception&) {
    }
    return std::string(kDeliveredPendingSuffix) + mark + " até que os outros endereços recebam a mensagem.";
}

// What the business database records as delivered for the pending
// invoice's request: its claim's addresses together with the history rows
// "E-mail entregue para <address>; a nota continua pendente (pedido de
// envio nº N) …" naming that request. A row naming another request, or
// none (the program's earlier version), spares no address of it. Without
// the request table (request 0) the rows without a request count as the
// earlier version counted them: written since the invoice was last
// selected for sending, and with no row ending a sending at or after it.
// Both records, always: a claim row deleted by hand and made anew holds no
// addresses, while the rows stay. Database errors are raised.
std::set<std::string> DatabaseDeliveries(const TInvoiceEmailInputs& in, const std::string& numord,
                                         std::int64_t request) {
    std::set<std::string> addresses;
    if (ClaimsKeepDeliveries(in, numord))
        addresses = ClaimedDeliveries(in.connection, kInvoiceClaims, std::stoll(numord), request);
    const std::string delivered = std::string(kDeliveredPendingPrefix) + "%" + kDeliveredPendingSuffix;
    const std::string numbered = "%" + std::string(kDeliveredPendingSuffix) + kSendingNumberHead + "%";
    TSQLQuery query(in.connection);
    if (request != 0) {
        query.SetSQL("select h.historico from historiconfe h where h.numord = :numord and h.historico like :atual");
        query.ParamByName("atual").SetAsString(delivered + kSendingNumberHead + std::to_string(request) + ")%");
    } else {
        query.SetSQL("select h.historico from historiconfe h where h.numord = :numord and h.historico like :entregue "
                     "and h.historico not like :numerada and h.dataprocessamento >= (select max(dataprocessamento) "
                     "from historiconfe where numord = :numord and historico = :selecionada) and not exists (select 1 "
                     "from historiconfe e where e.numord = :numord and e.historico = :encerrado and "
                     "e.dataprocessamento >= h.dataprocessamento)");
        query.ParamByName("entregue").SetAsString(delivered + "%");
        query.ParamByName("numerada").SetAsString(numbered);
        query.ParamByName("selecionada").SetAsString(kSelectedHistory);
        query.ParamByName("encerrado").SetAsString(kSendingEnded);
    }
    query.ParamByName("numord").SetAsString(numord);
    query.Open();
    const std::size_t prefix = std::string(kDeliveredPendingPrefix).size();
    for (; !query.Eof(); query.Next()) {
        const std::string text = query.FieldByName("historico").AsString();
        const std::size_t end = text.find(kDeliveredPendingSuffix, prefix);
        if (!StartsStr(kDeliveredPendingPrefix, text) || end == std::string::npos || end <= prefix) continue;
        std::string address = text.substr(prefix, end - prefix);
        if (EndsStr(kDeliveredAfterDeferral, address))
            address.resize(address.size() - std::string(kDeliveredAfterDeferral).size());
        if (!address.empty()) addresses.insert(address);
    }
    return addresses;
}

// Before the invoice is selected again, what the database records as
// delivered joins what the journal holds, and the journal is written with
// it: a journal that missed a delivery (it could not be written) sends no
// second copy. False (the pass ends, with a line) when the database cannot
// be read or the journal not written.
bool LearnDatabaseDeliveries(const TInvoiceEmailInputs& in, const TQueueRow& row) {
    if (!IsSpliceableNumber(row.numord)) return true;
    std::int64_t request = 0;
    std::set<std::string> recorded;
    try {
        request = SendingNumber(in, row.numord);
        recorded = DatabaseDeliveries(in, row.numord, request);
    } catch (const std::exception& e) {
        Tell(in, LogLine(false, "Numord: " + row.numord + ". Número: " + row.nnf +
                                    ". Endereços já atendidos não lidos do banco de dados; envio interrompido até o "
                                    "próximo ciclo: " + SingleLine(e.what())));
        return false;
    }
    // What this run knows of another request (one ended since: booked by
    // another installation, taken back, or a journal of an earlier version
    // that names none) spares no address of this one.
    bool changed = false;
    if (KnownRequest(in, row.numord) != request) {
        changed = in.state.deliveredAddresses.erase(row.numord) != 0;
        in.state.deliveryRequests[row.numord] = request;
    }
    if (!recorded.empty()) {
        std::set<std::string>& known = in.state.deliveredAddresses[row.numord];
        const std::size_t before = known.size();
        known.insert(recorded.begin(), recorded.end());
        changed = changed || known.size() != before;
    }
    return !changed || SaveJournal(in);
}

// After the invoice's try: the claim is kept while some of its addresses
// were delivered and it is not booked, removed otherwise.
void SettleClaim(const TInvoiceEmailInputs& in, const std::string& numord) {
    if (in.state.deliveredAddresses.count(numord) != 0 || in.state.deliveredNotBooked.count(numord) != 0) return;
    ReleaseClaimQuietly(in, numord);
}

// How the sending of one invoice ended for the pass.
enum class TInvoiceEnd {
    GoOn,
    EndPass,         // a transient failure of the server, or a delivery whose status could not be written
    DatabaseChanged  // the database file was removed or replaced: nothing more is written
};

// Sends one invoice to its addresses and books it.
TInvoiceEnd SendInvoice(const TInvoiceEmailInputs& in, const TQueueRow& row) {
    const std::string& numord = row.numord;
    const std::string& nnf = row.nnf;
    in.mEmail.Add(Memo(true, "Nota selecionada para envio via e-mail: " + numord + ". Número: " + nnf));

    std::string party;
    SelectOrderEmails(in.connection, in.databaseType, in.emailLog, numord, in.user, row.tpnf, party);
    if (party.empty()) SelectPartyEmails(in.connection, in.databaseType, in.emailLog, numord, in.user, row.tpnf, party);
    std::string carrier;
    const bool carrierOnly = row.femail == 8;
    if (carrierOnly || (in.carrierFlag && row.simpfatu == "N") || (in.carrierSimpleFlag && row.simpfatu == "S")) {
        SelectCarrierEmails(in.connection, in.databaseType, in.emailLog, numord, in.user, carrier);
    }
    // The customer's addresses (the carrier's for status 8) decide between
    // 2 and 3; the audit copy and the carrier's copy go along.
    std::vector<std::string> recipients, dropped;
    if (!carrierOnly) {
        AddRecipientsChecked(recipients, dropped, party);
    } else {
        AddRecipientsChecked(recipients, dropped, carrier);
    }
    const bool customerAddressLeft = !recipients.empty();
    if (!carrierOnly) {
        AddRecipientsChecked(recipients, dropped, in.auditAddress);
        AddRecipientsChecked(recipients, dropped, carrier);
    }
    const auto delivered = [&](const std::string& address) {
        const auto it = in.state.deliveredAddresses.find(numord);
        return it != in.state.deliveredAddresses.end() && it->second.count(address) != 0;
    };
    // A try that only retries deferred addresses is no new selection.
    const bool onlyDeferralRetries =
        std::any_of(recipients.begin(), recipients.end(), [&](const std::string& a) { return !delivered(a); }) &&
        std::all_of(recipients.begin(), recipients.end(),
                    [&](const std::string& a) { return delivered(a) || DeferralRunning(in, numord, a); });
    if (!onlyDeferralRetries) History(in, numord, "Nota selecionada para envio via e-mail com êxito");
    // Booked at the first try only: a try after a transient failure finds them again.
    if (in.state.retry.windows.count(RetryItem(numord)) == 0) {
        for (const auto& address : dropped) BookDroppedAddress(in, numord, address);
    }
    const std::string cancelFlag = row.cancelProtocol.size() >= 2 ? "C" : "";
    if (cancelFlag.empty()) {
        in.state.mailingValidCopy.insert(numord);
    } else {
        in.state.mailingValidCopy.erase(numord);
    }
    const std::string subject = in.subject + " " + nnf;

    if (recipients.empty()) {
        const TBookingScope booking(in.connection);
        if (!FinalStatus(in, numord, "3")) {
            TellClaimNotices(in, nnf);
            return TInvoiceEnd::GoOn;
        }
        in.mEmail.Add(TimeStamped("] Não encontrou e-mail para envio: " + numord + ". Número: " + nnf));
        History(in, numord, "Não encontrou e-mail para envio");
        ForgetInvoice(in, numord);
        return TInvoiceEnd::GoOn;
    }
    // The invoice's messages share one SMTP session, ended with the invoice.
    const TMailSessionScope session(in.mail, in.emailLog, numord);
    // The invoice's status is the worst outcome of its addresses: 2 (or 3)
    // is written once, after every address was accepted.
    bool everyAddressSent = true;
    bool endPass = false;
    bool stillPending = false;  // nothing booked for good: the addresses delivered so far are remembered
    std::vector<std::string> sentLines;
    std::vector<std::string> acceptedNow;     // addresses that got their message in this pass
    std::set<std::string> deferralsEnded;     // accepted in this pass after their mailbox deferred them
    // Once a message of this invoice is out, no pump runs until the
    // invoice is booked: the window could end the process there.
    // A termination request lets its other addresses go out within the grace.
    std::optional<TMessagePumpOverride> noPump;
    std::optional<TFinishInvoiceFirst> finishFirst;
    bool invoiceLoaded = false;  // the invoice is parsed for the first address tried only
    // Once set, nothing more is sent or written about the invoice; what was
    // delivered stays in the journal.
    TClaimProof stop = TClaimProof::Kept;
    // The last step before each message's data goes out, whatever came
    // before it (rows, the DANFE, the session): a holder stopped meanwhile
    // for longer than the take-over interval sends nothing more once
    // resumed; only a message already handed to the server can be in flight.
    const TMessageProofScope lastWord(in.mail, [&] { return ProveBeforeSending(in, numord, nnf); });
    // Nothing more is sent of the invoice: it stays pending. A claim the
    // database would not prove ends the pass, and what was delivered is
    // written below (journal, claim, history) as for any pending invoice.
    const auto stopSending = [&] {
        everyAddressSent = false;
        stillPending = true;
        if (stop == TClaimProof::Unproven) {
            stop = TClaimProof::Kept;
            endPass = true;
        }
    };
    std::size_t left = std::count_if(recipients.begin(), recipients.end(),
                                     [&](const std::string& address) { return !delivered(address); });
    for (const auto& address : recipients) {
        if (delivered(address)) continue;  // delivered before a transient failure or a restart
        // Ending: nothing delivered of this invoice yet, or its grace is over.
        if (TerminationRequested() && (!finishFirst || TerminationGraceOver())) {
            everyAddressSent = false;
            endPass = stillPending = true;
            break;
        }
        if (invoiceLoaded) {
            stop = ProveBeforeSending(in, numord, nnf);
        } else if (ClaimLostHere(in, numord)) {
            stop = TClaimProof::Lost;  // found lost by a row written since it was claimed
        }
        if (stop != TClaimProof::Kept) {
            stopSending();
            break;
        }
        --left;
        std::string sentLine;
        const TAddressOutcome outcome = EmailInvoiceToAddress(in, address, numord, nnf, subject, cancelFlag,
                                                              row.tpnf, sentLine, invoiceLoaded, stop, lastWord);
        invoiceLoaded = true;
        if (outcome == TAddressOutcome::Sent) {
            in.state.deliveredAddresses[numord].insert(address);
            if (DeferralRunning(in, numord, address)) {
                deferralsEnded.insert(address);
                EndDeferral(in.state.retry, RetryItem(numord), address);
            }
            RecordDelivery(in.state.retry, RetryItem(numord));
            sentLines.push_back(sentLine);
            acceptedNow.push_back(address);
            if (!noPump) noPump.emplace(TMessagePump());
            if (!finishFirst) finishFirst.emplace();
            // Recorded before the next address is tried, in the database
            // (whoever finishes the invoice skips it) and in the journal (a
            // restart skips it). The last one goes into the claim before the
            // booking: a booking's transaction rolled back by a stop leaves
            // every delivery recorded for the invoice's next holder.
            const bool recorded =
                left > 0 ? (stop = WriteStop(in, numord, nnf)) == TClaimProof::Kept &&
                               RecordDeliveriesInClaim(in, numord, nnf, stop) && SaveJournal(in)
                         : RecordDeliveriesInClaim(in, numord, nnf, stop);
            if (!recorded) {
                everyAddressSent = false;
                stillPending = true;
                endPass = stop == TClaimProof::Kept;
                break;
            }
            continue;
        }
        everyAddressSent = false;
        if (outcome == TAddressOutcome::Stopped) {
            stopSending();
            break;
        }
        if (outcome == TAddressOutcome::InvoiceFailed) break;
        if (outcome == TAddressOutcome::NotBooked || outcome == TAddressOutcome::Deferred) stillPending = true;
        if (outcome == TAddressOutcome::Transient) {
            endPass = stillPending = true;
            break;
        }
    }
    if (!everyAddressSent && !stillPending) in.state.deliveredAddresses.erase(numord);
    // Its rows and booking go only into the file the pass opened, and only
    // while the invoice is still this installation's.
    if (stop == TClaimProof::Kept && (everyAddressSent || !acceptedNow.empty())) stop = WriteStop(in, numord, nnf);
    if (stop != TClaimProof::Kept) {
        for (const auto& line : sentLines) AppendLogQuietly(in.emailLog, line);
        const bool journalWritten = SaveJournal(in);
        if (stop == TClaimProof::DatabaseChanged) return TInvoiceEnd::DatabaseChanged;
        return journalWritten ? TInvoiceEnd::GoOn : TInvoiceEnd::EndPass;
    }
    // The invoice is not booked as sent: its history says who has a copy
    // already (once: a later pass skips these addresses).
    // A deferral that ended in a delivery gets its closing row whatever
    // the invoice's booking.
    const std::string pendingMark = !everyAddressSent && stillPending ? PendingDeliveryText(in, numord) : ".";
    for (const auto& address : acceptedNow) {
        const bool deferred = deferralsEnded.count(address) != 0;
        if (everyAddressSent && !deferred) continue;
        History(in, numord, kDeliveredPendingPrefix + address + (deferred ? kDeliveredAfterDeferral : "") + pendingMark);
    }
    bool booked = false;
    if (everyAddressSent) {
        if (!customerAddressLeft) {
            in.mEmail.Add(TimeStamped("] Não encontrou e-mail para envio: " + numord + ". Número: " + nnf));
            History(in, numord, "Não encontrou e-mail para envio");
        }
        const TDeliveredBooking booking = BookDeliveredInvoice(in, numord, nnf, customerAddressLeft ? "2" : "3");
        booked = booking == TDeliveredBooking::Booked;
        if (booking == TDeliveredBooking::NotBooked) endPass = true;
    }
    for (const auto& line : sentLines) AppendLogQuietly(in.emailLog, line);
    // A booked invoice only leaves the journal: that is written with the
    // next invoice's first delivery or at the end of the pass, one write
    // and sync less per invoice. Anything else is written now, and the
    // addresses it was delivered to go into its claim too.
    if (!booked && !acceptedNow.empty() && in.state.deliveredAddresses.count(numord) != 0 &&
        !RecordDeliveriesInClaim(in, numord, nnf, stop) && stop == TClaimProof::Kept)
        endPass = true;
    if (!booked && !SaveJournal(in)) endPass = true;
    // A write refused because the claim went elsewhere: said once.
    TellClaimNotices(in, nnf);
    return endPass ? TInvoiceEnd::EndPass : TInvoiceEnd::GoOn;
}

}  // namespace

void RunInvoiceEmailWorkflow(const TInvoiceEmailInputs& in) {
    if (!DatabaseFileKept(in) || !ReadJournalOnce(in)) return;
    // Waits and windows the clock cannot have given (it was ahead and has
    // been put right) are due now; the log says so once, and the journal is
    // written with them below.
    if (const TTimesAhead ahead = BringTimesWithinReach(in.state.retry, in.retryPolicy, Now()); ahead.Any())
        Tell(in, LogLine(true, TimesAheadText(ahead)));
    // While the server is left alone after a transient failure, the alert waits too.
    if (MaySendNow(in.state.retry, Now())) SendStuckInvoiceAlert(in);

    const std::vector<TQueueRow> rows = ReadQueue(in);
    // Requests whose item left the queue are over, whoever opened them.
    EndRequestsOutOfQueueQuietly(in);
    const bool claims = UseClaims(in);
    if (in.mEmail.Count() > kMemoLineLimit) in.mEmail.Clear();
    // Deliveries, waits and windows of invoices that left the queue (booked,
    // here or by another installation, or taken back by the business
    // system) are forgotten: a resend starts afresh.
    std::set<std::string> queued, queuedItems;
    for (const TQueueRow& row : rows) queued.insert(row.numord);
    for (const std::string& numord : queued) queuedItems.insert(RetryItem(numord));
    for (const auto& [numord, unbooked] : in.state.deliveredNotBooked) queuedItems.insert(RetryItem(numord));
    ForgetItemsOtherThan(in.state.retry, RetryItem(""), queuedItems);
    for (auto it = in.state.deliveredAddresses.begin(); it != in.state.deliveredAddresses.end();) {
        // Letters' entries are the letters' pass's.
        const bool keep = IsLetterJournalKey(it->first) || queued.count(it->first) != 0 ||
                          in.state.deliveredNotBooked.count(it->first) != 0;
        if (!keep) {
            ReleaseClaimQuietly(in, it->first);
            in.state.deliveryRequests.erase(it->first);
        }
        it = keep ? std::next(it) : in.state.deliveredAddresses.erase(it);
    }
    if (!SaveJournal(in)) return;
    // Claims of invoices delivered in part or not yet booked stay this
    // installation's while it runs.
    if (claims) {
        std::vector<std::string> kept;
        for (const auto& [numord, addresses] : in.state.deliveredAddresses) {
            if (!IsLetterJournalKey(numord)) kept.push_back(numord);
        }
        for (const std::string& numord : kept) RenewClaimQuietly(in, numord);
        for (const auto& [numord, unbooked] : in.state.deliveredNotBooked) RenewClaimQuietly(in, numord);
    }
    // Invoices delivered earlier are only booked, never sent again.
    std::set<std::string> deliveredEarlier;
    for (const auto& [numord, unbooked] : in.state.deliveredNotBooked) deliveredEarlier.insert(numord);
    if (!BookEarlierDeliveries(in, rows)) return;
    if (rows.empty()) {
        // Once until something else is written: a note every tick would
        // bury the lines that matter.
        if (!EndsWith(in.mEmail, kNothingToSend)) in.mEmail.Add(TimeStamped(kNothingToSend));
        return;
    }
    for (const TQueueRow& row : rows) {
        if (deliveredEarlier.count(row.numord) != 0) continue;
        if (!MaySendNow(in.state.retry, Now()) || TerminationRequested()) break;
        // One of its recipients deferred it: it waits alone.
        if (!MayTryItemNow(in.state.retry, RetryItem(row.numord), Now())) continue;
        ProcessMessages();
        // A database file removed, or replaced under the running program (a
        // restore), ends the pass: nothing more is sent or written into the
        // file the connection still has open.
        if (!DatabaseFileKept(in)) break;
        // The invoice's rows and status are one booking: a database another
        // process holds is waited for once per invoice, not once per row.
        const TBookingScope booking(in.connection);
        const TClaimStep step = ClaimForSending(in, row);
        if (step == TClaimStep::Skip) continue;
        if (step == TClaimStep::EndPass) break;
        if (!LearnDatabaseDeliveries(in, row)) {
            SettleClaim(in, row.numord);
            break;
        }
        const TInvoiceEnd end = SendInvoice(in, row);
        if (end == TInvoiceEnd::DatabaseChanged) break;
        SettleClaim(in, row.numord);
        if (end == TInvoiceEnd::EndPass) break;
    }
    SaveJournal(in);
}

}  // namespace vrel
