// The authority's answer to a key query, booked as what it states, the
// same way for every command that asks the key before acting.
#include "app/CommandMethods.h"
#include "app/LogFiles.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/Text.h"

namespace vrel {

namespace {

std::string DenialText(const TKeyAtAuthority& at) {
    return "NF-e denegada na SEFAZ (" + std::to_string(at.status) + " " + SingleLine(at.reason) +
           (at.protocol.empty() ? std::string() : ", protocolo " + at.protocol) + ")";
}

}  // namespace

TKeyAtAuthority KeyInAnswer(const TNFeConsulta& query) {
    TKeyAtAuthority at;
    const TProcNFe& prot = query.protNFe();
    const int status = query.cStat();
    at.status = status;
    at.reason = query.XMotivo();
    at.text = std::to_string(status) + " " + query.XMotivo();
    // A protocol of another key tells nothing about the key asked.
    const std::string protocolKey = DigitsOnly(prot.chNFe);
    if (!protocolKey.empty() && !query.NFeChave().empty() && protocolKey != DigitsOnly(query.NFeChave())) return at;
    const bool authorised = (prot.cStat == 100 || prot.cStat == 150) && Trim(prot.nProt).size() >= 2;
    if (authorised) {
        at.protocol = Trim(prot.nProt);
        at.protocolTime = prot.dhRecbto;
    }
    at.answered = true;
    if (TVrelNFe::CstatCancelada(status)) {
        const TEventFound c = CancellationInQuery(query);
        at.state = TKeyState::Cancelled;
        at.cancellationProtocol = c.protocol;
        at.cancellationTime = c.when;
    } else if (TVrelNFe::CstatProcessado(status) && authorised) {
        at.state = TKeyState::Authorised;
    } else if (IsDenial(status) || IsDenial(prot.cStat)) {
        at.state = TKeyState::Denied;
        at.status = IsDenial(prot.cStat) ? prot.cStat : status;
        at.reason = IsDenial(prot.cStat) ? prot.xMotivo : at.reason;
        at.protocol = Trim(prot.nProt);
        at.protocolTime = prot.dhRecbto;
    } else if (status == 217) {
        at.state = TKeyState::NotHeld;
    } else {
        // A status that tells nothing about the key (656, a service paused...).
        at.answered = false;
    }
    return at;
}

TKeyAnswerBooked BookKeyAnswer(const TNFeCommandInputs& in, const std::string& keyText, const TKeyAnswerRoad& road) {
    const std::string key = Trim(keyText);
    TKeyAnswerBooked out;
    out.at = KeyInAnswer(in.nfe.WebServices().Consulta());
    if (!out.at.answered) return out;
    TKeyBooking booking(in);
    const TKeyAtAuthority& at = out.at;
    switch (at.state) {
        case TKeyState::Cancelled:
            out.told = "NF-e cancelada na SEFAZ (protocolo " +
                       (at.cancellationProtocol.empty() ? std::string("-") : at.cancellationProtocol) + ")";
            BookCancellationFoundByQuery(in, key, road.receipt, road.cancellationReport);
            break;
        case TKeyState::Denied:
            out.told = DenialText(at);
            booking.Keys().Settle(key, TKeyState::Denied, at.status, at.reason, at.protocol, at.protocolTime);
            BookDetail(in, *road.memo, "B", std::to_string(at.status), ". Nota denegada. Mensagem: " + at.reason,
                       road.denialHistory);
            break;
        case TKeyState::NotHeld:
            booking.NotHeld(key, at.status, at.reason);
            break;
        case TKeyState::Authorised: {
            out.told = "NFe autorizada na SEFAZ (protocolo " + at.protocol + ")";
            if (!road.notAttached.empty()) booking.AnsweredWithoutAttaching(key, road.notAttached);
            if (!road.authorisation) {
                // Asked before another act: an authorisation of another key than
                // the row's valid one, which the record holds already with this
                // protocol, was named when it was learned, and is not booked
                // again (the operator's query tells it every time).
                if (const std::optional<TTransmittedKey> known = booking.Keys().Find(key);
                    known && known->state == TKeyState::Authorised && known->protocol == at.protocol &&
                    !booking.RowTakesAnswerAbout(key))
                    break;
                out.authorisationBooked =
                    booking.LearnedAuthorisation(key, at.protocol, at.protocolTime, "NFe enviada com êxito");
                break;
            }
            TPostProcessing what = *road.authorisation;
            what.protocol = at.protocol;
            what.accessKey = key;
            if (at.protocolTime != 0) what.protocolDateTime = at.protocolTime;
            out.authorisationBooked = booking.Authorisation(what);
            break;
        }
        default:
            break;
    }
    return out;
}

}  // namespace vrel
