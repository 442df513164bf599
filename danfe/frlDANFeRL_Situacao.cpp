// The invoice's situation as every DANFE layout prints it: one decision for
// the status line, the protocol's caption and the contingency notice, so
// that no layout calls a refused or denied invoice authorised.
#include "danfe/VrelNFeDANFeRL.h"
#include "danfe/frlDANFeRL.h"
#include "nfe_component/VrelNFe.h"

namespace vrel {

bool ProtocoloDeUso(TSituacaoDANFe situacao) {
    return situacao == TSituacaoDANFe::sdAutorizada || situacao == TSituacaoDANFe::sdCancelada ||
           situacao == TSituacaoDANFe::sdDenegada;
}

// Cancellation is tested before the status code: an invoice with cStat 100 and Cancelada set comes
// out as cancelled. fpDANFe may be null here, fpNFe may not.
TSituacaoDANFe TfrlDANFeRL::Situacao() const {
    const TNFe& nfe = *fpNFe;
    if ((fpDANFe && fpDANFe->Cancelada) || nfe.procNFe.CancelamentoRegistrado) return TSituacaoDANFe::sdCancelada;
    const int cStat = nfe.procNFe.cStat;
    // With no status code the emission type decides: normal and SCAN count as not sent, the other
    // types as unanswered.
    if (cStat <= 0)
        return nfe.Ide.tpEmis == teNormal || nfe.Ide.tpEmis == teSCAN ? TSituacaoDANFe::sdNaoEnviada
                                                                       : TSituacaoDANFe::sdSemResposta;
    if (cStat == 100 || cStat == 150) return TSituacaoDANFe::sdAutorizada;
    if (TVrelNFe::CstatCancelada(cStat)) return TSituacaoDANFe::sdCancelada;
    if (cStat == 110 || cStat == 205 || cStat == 301 || cStat == 302 || cStat == 303)
        return TSituacaoDANFe::sdDenegada;
    // A positive code not listed above ends here, so an unfamiliar one shows as refused and not as
    // authorised.
    return TSituacaoDANFe::sdRecusada;
}

// Authorised and unanswered invoices give an empty text; a refused one gives the reason from the
// reply as it stands.
std::string TfrlDANFeRL::TextoDaSituacao(TSituacaoDANFe situacao) const {
    switch (situacao) {
        case TSituacaoDANFe::sdCancelada: return "NF-e CANCELADA";
        case TSituacaoDANFe::sdDenegada: return "NF-e DENEGADA";
        case TSituacaoDANFe::sdRecusada: return fpNFe->procNFe.xMotivo;
        case TSituacaoDANFe::sdNaoEnviada: return "NF-E NÃO ENVIADA PARA SEFAZ";
        case TSituacaoDANFe::sdAutorizada:
        case TSituacaoDANFe::sdSemResposta: break;
    }
    return {};
}

// DPEC counts as contingency only until a protocol number arrives, while other non-normal types
// count with or without one.
bool TfrlDANFeRL::EmContingencia() const {
    const TIde& ide = fpNFe->Ide;
    if (ide.tpEmis == teDPEC) return fpNFe->procNFe.nProt.empty();
    return ide.tpEmis != teNormal;
}

}  // namespace vrel
