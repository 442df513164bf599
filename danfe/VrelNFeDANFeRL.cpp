#include "danfe/VrelNFeDANFeRL.h"

#include "danfe/frlDANFeRLPaisagem.h"
#include "danfe/frlDANFeRLRetrato.h"
#include "danfe/frlDANFeRLStandIns.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {

const char* NomeDaFonte(TNomeFonte nome) {
    switch (nome) {
        case nfCourierNew: return "Courier New";
        case nfArial: return "Arial";
        case nfTimesNewRoman: break;
    }
    return "Times New Roman";
}

TFonte::TFonte(TComponent* AOwner) : TComponent(AOwner) { SetName("Fonte"); }

TVrelNFeDANFeRL::TVrelNFeDANFeRL(TComponent* AOwner)
    : TVrelNFeDANFEClass(AOwner), FFonte(std::make_unique<TFonte>(nullptr)) {}

TVrelNFeDANFeRL::~TVrelNFeDANFeRL() = default;

void TVrelNFeDANFeRL::SetTipoDANFE(TvogTipoImpressao Value) {
    TVrelNFeDANFEClass::SetTipoDANFE(Value);
    if (TipoDANFE() == tiRetrato) FExibeEAN = false;
}

void TVrelNFeDANFeRL::SetExibeEAN(bool Value) { FExibeEAN = TipoDANFE() == tiRetrato ? false : Value; }

void TVrelNFeDANFeRL::Avisar(const std::string& texto) {
    if (texto.empty() || !FAvisados.insert(texto).second) return;
    if (OnAviso) OnAviso(texto);
}

TfrlDANFeRLFabrica TVrelNFeDANFeRL::LayoutDANFE() const {
    switch (TipoDANFE()) {
        case tiPaisagem: return &TfrlDANFeRLPaisagem::Criar;
        case tiSimplificado: return &TfrlDANFeRLSimplificado::Criar;
        default: return &TfrlDANFeRLRetrato::Criar;
    }
}

std::string TVrelNFeDANFeRL::NomeArquivoPDF(const TNFe& ANFe) {
    return ComposeFileName(PathPDF(), DigitsOnly(ANFe.infNFe.ID) + "-nfe.pdf", NomeDocumento(), ".pdf");
}

std::vector<TNFe*> TVrelNFeDANFeRL::NotasDoPedido(TNFe* ANFe) const {
    if (ANFe) return {ANFe};
    // Every invoice loaded in the linked component's collection, in order.
    std::vector<TNFe*> notas;
    if (!VrelNFe()) return notas;
    const TNotasFiscais& colecao = VrelNFe()->NotasFiscais();
    for (int i = 0; i < colecao.Count(); ++i) notas.push_back(&colecao.Items(i)->NFe());
    return notas;
}

void TVrelNFeDANFeRL::ImprimirDANFE(TNFe* ANFe) {
    TfrlDANFeRL::Imprimir(LayoutDANFE(), *this, NotasDoPedido(ANFe));
}

void TVrelNFeDANFeRL::ImprimirDANFEPDF(TNFe* ANFe) {
    FArquivoPDF.clear();
    const TfrlDANFeRLFabrica layout = LayoutDANFE();
    for (TNFe* nfe : NotasDoPedido(ANFe)) {
        const std::string nome = NomeArquivoPDF(*nfe);
        TfrlDANFeRL::SalvarPDF(layout, *this, *nfe, nome);
        if (!FArquivoPDF.empty()) FArquivoPDF += "\r\n";
        FArquivoPDF += nome;
    }
}

void TVrelNFeDANFeRL::ImprimirDANFEPDF(TStream& AStream, TNFe* ANFe) {
    const TfrlDANFeRLFabrica layout = LayoutDANFE();
    for (TNFe* nfe : NotasDoPedido(ANFe)) {
        AStream.SetSize(0);
        TfrlDANFeRL::SalvarPDF(layout, *this, *nfe, AStream);
    }
}

void TVrelNFeDANFeRL::ImprimirEVENTO(TNFe*) { TfrlDANFeEventoRLRetrato::Imprimir(); }
void TVrelNFeDANFeRL::ImprimirEVENTOPDF(TNFe*) {
    FArquivoPDF.clear();
    TfrlDANFeEventoRLRetrato::SalvarPDF();
}
void TVrelNFeDANFeRL::ImprimirEVENTOPDF(TStream&, TNFe*) { TfrlDANFeEventoRLRetrato::SalvarPDF(); }
void TVrelNFeDANFeRL::ImprimirINUTILIZACAO(TNFe*) { TfrmNFeDAInutRLRetrato::Imprimir(); }
void TVrelNFeDANFeRL::ImprimirINUTILIZACAOPDF(TNFe*) {
    FArquivoPDF.clear();
    TfrmNFeDAInutRLRetrato::SalvarPDF();
}
void TVrelNFeDANFeRL::ImprimirINUTILIZACAOPDF(TStream&, TNFe*) { TfrmNFeDAInutRLRetrato::SalvarPDF(); }

}  // namespace vrel
