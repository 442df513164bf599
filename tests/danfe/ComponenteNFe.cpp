/*
 * Forwards calls to the one component made in the constructor; loading, counting, clearing and PDF
 * export all work on its single invoice collection.
 */
#include "ComponenteNFe.h"

#include <stdexcept>

#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace vrel::test {

ComponenteNFe::ComponenteNFe() : nfe_(TVrelDFe::Criar<TVrelNFe>()) {}
// Unlinks the printer while the component still exists, as nfe_ is destroyed only after this body.
ComponenteNFe::~ComponenteNFe() {
    if (nfe_) nfe_->SetDANFE(nullptr);
}
// A false result becomes an exception naming the file, so a test stops here, not at a later
// Nota(i).
void ComponenteNFe::Carregar(const std::string& arquivo) {
    if (!nfe_->NotasFiscais().LoadFromFile(arquivo, false)) throw std::runtime_error("not loaded: " + arquivo);
}
void ComponenteNFe::Limpar() { nfe_->NotasFiscais().Clear(); }
int ComponenteNFe::Quantidade() const { return nfe_->NotasFiscais().Count(); }
TNFe& ComponenteNFe::Nota(int i) const { return nfe_->NotasFiscais().Items(i)->NFe(); }
void ComponenteNFe::LigarDANFE(TVrelDFeDANFeReport* danfe) { nfe_->SetDANFE(danfe); }
void ComponenteNFe::ImprimirPDF() { nfe_->NotasFiscais().ImprimirPDF(); }

}  // namespace vrel::test
