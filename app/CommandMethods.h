// The methods of the command processor, one function each, grouped in the
// *Commands.cpp units of this folder; ProcessNFeCommand dispatches to them.
#pragma once

#include "app/FailureBooking.h"
#include "app/KeyBooking.h"
#include "app/NFeCommandProcessor.h"
#include "nfe_component/VrelNFeWebServices.h"

#include <optional>

namespace vrel {

// Offline: load, sign, validate or save an invoice file.
void ValidarNFe(const TNFeCommandInputs& in);
void AssinarNFe(const TNFeCommandInputs& in);

// Questions to the tax authority.
void StatusServico(const TNFeCommandInputs& in);
void ConsultarNFe(const TNFeCommandInputs& in);
void ConsultaCadastro(const TNFeCommandInputs& in);

// Cancellation and number voiding.
void CancelarNFe(const TNFeCommandInputs& in);
void InutilizarNFe(const TNFeCommandInputs& in);
void CancelarInutilizarNFe(const TNFeCommandInputs& in);

// Creation, sending and receipts.
void CriarNFe(const TNFeCommandInputs& in);  // the whole creation family, by method name
void EnviarNFe(const TNFeCommandInputs& in);
void ReciboNFe(const TNFeCommandInputs& in);

// Contingency, protocol search, DPEC, EPEC and FS-DA.
void ContingenciaNFe(const TNFeCommandInputs& in);
void BuscarProtocoloNFe(const TNFeCommandInputs& in);
void EnviarDpecNFe(const TNFeCommandInputs& in);
void EnviarEpecNFe(const TNFeCommandInputs& in);
void CriarArquivoFsda(const TNFeCommandInputs& in);

// Raises "Arquivo " + file + " não encontrado." when the file is missing.
void RequireFile(const std::string& fileName);

// ---- Shared by the methods -------------------------------------------------------------------

// A failure booked with the message text being the detail without its
// leading ". " (the common case).
void BookDetail(const TNFeCommandInputs& in, TMemo& memo, const std::string& situation, const std::string& code,
                const std::string& detail, const std::string& historyText);
// "[time OK] Numord: " + numord + detail on the memo.
void Success(const TNFeCommandInputs& in, TMemo& memo, const std::string& detail);
// Runs the protocol query of the key with digest checking off (on again
// afterwards, also when it raises); its result.
bool QueryWithoutDigest(TVrelNFe& nfe, const std::string& key);
// The "[CONSULTA]" reply of the query's last answer.
std::string ConsultaReply(const TNFeConsulta& consulta, const std::string& key);
// Runs "NFE.consultarnfe(key,receipt,mode,print,file)" on the same command
// and inputs; its reply replaces the reply. True when the query booked a
// failure of the invoice (the caller then books none of its own).
bool NestedProtocolQuery(const TNFeCommandInputs& in, const std::string& key, const std::string& receipt,
                         const std::string& mode, bool print, const std::string& xmlFile);
// A denial of use (110, 301, 302, 303).
bool IsDenial(int status);
// Asks the authority once about a key, where it was issued (a protocol
// query of its own, so the query operation's last answer and the loaded
// invoices stay as they were): authorised, denied, cancelled, not held, or
// no answer (a failure, or a status that tells nothing about the key).
// With `file`, the key's saved invoice without protocol, an authorisation
// the answer carries is attached to it and the processed file saved.
TKeyAtAuthority AskAuthorityAboutKey(TVrelNFe& nfe, const std::string& key, const std::string& file = {});
// The result of an event a query's answer carries, registered with its
// protocol; an empty protocol when none.
struct TEventFound {
    std::string protocol;
    TDateTime when = 0;
    int status = 0;
    std::string reason, verAplic;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string xml;  // the processed event (procEventoNFe) as the authority registered it, when known
};
// The last registered event of the type among the answer's processed events.
TEventFound EventInQuery(const TNFeConsulta& consulta, TvogTpEvento type);
// The cancellation a query's answer carries (the last cancellation event,
// else the cancellation result without its event).
TEventFound CancellationInQuery(const TNFeConsulta& consulta);
// The event of the type registered for the key, as the authority answers a
// query of the key (a query of its own, as AskAuthorityAboutKey); `asked`
// gets what it answered, or why no answer came, and `status` the answer's
// status (0 without an answer).
TEventFound EventOfKeyAtAuthority(TVrelNFe& nfe, const std::string& key, TvogTpEvento type, std::string& asked,
                                  int& status);
// The query operation's last answer found the invoice of the key
// cancelled: a row not booked "8" yet is booked cancelled (the event's
// protocol apart from the authorisation's, the cancellation queued for
// mailing); a row that cannot be settled gets an inconsistency naming the
// key, and its e-mail leaves the queue so it is never mailed as valid.
// `report` is the success line's text ("" for the default). When the row
// holds the key without its authorisation, the answer's authorisation is
// written too and attached to the key's saved invoice, which is archived
// as the authorised XML, so the cancellation is mailed beside the
// authorised invoice.
void BookCancellationFoundByQuery(const TNFeCommandInputs& in, const std::string& key, const std::string& receipt,
                                  const std::string& report = {});

// What the protocol query's last answer states about the key it asked:
// authorised (100, 150 with its protocol), cancelled (101, 151, 135, 155),
// denied (110, 301, 302, 303), not held (217), or no answer (a status that
// tells nothing of the key, or a protocol of another key). A protocol is an
// authorisation only when its status says so.
TKeyAtAuthority KeyInAnswer(const TNFeConsulta& query);

// How a command books an answer about the key it asked before acting.
struct TKeyAnswerRoad {
    TMemo* memo = nullptr;                      // the command's memo: a denial's line
    std::string denialHistory = "Nota denegada.";  // the history text of a denial
    std::string receipt = "0";                  // the receipt the row takes ("99": none)
    std::string cancellationReport;             // the success line of a cancellation ("" for the default)
    // The command's own booking of an authorisation (letter, texts, file,
    // mode); without it the letter follows the key's emission form ("6"
    // normal, "9" contingency), as the send's reply books it.
    std::optional<TPostProcessing> authorisation;
    // Why the answer's authorisation could not be attached to the saved
    // invoice by the command's own query (its digVal is not the invoice's
    // digest); empty when nothing stood in the way. The key is then not
    // asked again to attach it.
    std::string notAttached;
};
struct TKeyAnswerBooked {
    TKeyAtAuthority at;
    bool authorisationBooked = false;  // the row was written with the authorisation
    // The decision in words, for a command that refuses its work because of
    // it ("NFe autorizada na SEFAZ (protocolo ...)", "NF-e cancelada na SEFAZ
    // (protocolo ...)", "NF-e denegada na SEFAZ (...)"); empty otherwise.
    std::string told;
};
// Books whatever the query operation's last answer (the command's own
// query of `key`) states, the same way for every command that asks:
// an authorisation whole (TKeyBooking::Authorisation: the row, the saved
// invoice with its protocol, the archive, the mail queue); a cancellation
// whole (BookCancellationFoundByQuery: "8", its record, the event file,
// the archive row, the cancellation queued for mailing); a denial ("B"
// with the denial's status, the record "D"); "not held" (TKeyBooking::NotHeld).
TKeyAnswerBooked BookKeyAnswer(const TNFeCommandInputs& in, const std::string& key, const TKeyAnswerRoad& road);

}  // namespace vrel
