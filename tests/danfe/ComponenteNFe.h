// The NF-e component for the DANFE tests: loads samples into its collection
// and links a DANFE printer to it, behind a small interface of its own.
#pragma once

#include <memory>
#include <string>

namespace vrel {
class TVrelNFe;
class TNFe;
class TVrelDFeDANFeReport;
}  // namespace vrel

namespace vrel::test {

class ComponenteNFe {
public:
    ComponenteNFe();
    ~ComponenteNFe();
    TVrelNFe& Componente() { return *nfe_; }
    // Loads one file (an invoice or processed invoice) into the collection.
    void Carregar(const std::string& arquivo);
    void Limpar();
    int Quantidade() const;
    TNFe& Nota(int i) const;
    void LigarDANFE(TVrelDFeDANFeReport* danfe);
    // The collection's PDF export (every loaded invoice).
    void ImprimirPDF();

private:
    std::unique_ptr<TVrelNFe> nfe_;
};

}  // namespace vrel::test
