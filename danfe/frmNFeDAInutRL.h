// The number-voiding document: one page with the voided range, its series,
// year and model, the justification and the tax authority's answer.
#pragma once

#include <string>

#include "danfe/frlDocumentoRL.h"
#include "nfe_messages/vogInutNFe.h"

namespace vrel {

class TfrmNFeDAInutRLRetrato : public TfrlDocumentoRL {
public:
    TfrmNFeDAInutRLRetrato();

    static void Imprimir(TVrelNFeDANFeRL& aDANFe, TinutNFe& AInutNFe, TNFe* ANFe);
    static void SalvarPDF(TVrelNFeDANFeRL& aDANFe, TinutNFe& AInutNFe, const std::string& AFile, TNFe* ANFe);
    static void SalvarPDF(TVrelNFeDANFeRL& aDANFe, TinutNFe& AInutNFe, TStream& AStream, TNFe* ANFe);

    // The footer's text: the trimmed system name, then " - " and the user
    // when there is one; nothing when both are empty.
    static std::string TextoSistema(const std::string& sistema, const std::string& usuario);

    TinutNFe* fpInutNFe = nullptr;

protected:
    void Construir(int largura) override;
    void Preencher() override;

private:
    static std::unique_ptr<TfrmNFeDAInutRLRetrato> Criar(TVrelNFeDANFeRL& aDANFe, TinutNFe& inut, TNFe* ANFe);
};

}  // namespace vrel
