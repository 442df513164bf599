/*
 * Forwards the printer's two questions to the component, answering a null one with an empty result
 * instead of dereferencing it.
 */
#include "danfe/DANFeColecao.h"

#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace vrel {

std::vector<TNFe*> NotasCarregadas(const TVrelNFe* AVrelNFe) {
    std::vector<TNFe*> notas;
    if (!AVrelNFe) return notas;
    const TNotasFiscais& colecao = AVrelNFe->NotasFiscais();
    // Stores addresses, not copies: the caller must not delete them, and can alter the invoices
    // despite the const component.
    for (int i = 0; i < colecao.Count(); ++i) notas.push_back(&colecao.Items(i)->NFe());
    return notas;
}

std::string ChaveContingenciaDANFE(const TVrelNFe* AVrelNFe, const TNFe& ANFe) {
    return AVrelNFe ? AVrelNFe->GerarChaveContingencia(ANFe) : std::string();
}

}  // namespace vrel
