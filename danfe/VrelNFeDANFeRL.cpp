/*
 * Turns a print or export request into calls on the document forms, deciding which documents are
 * meant and what their files are called. Invoices come from NotasDoPedido and events from
 * EventosDoPedido, where a null invoice stands for those loaded in the linked component; number
 * voiding takes the component's single InutNFe. LayoutDANFE picks the factory of the invoice form,
 * while events and voidings go straight to their own form classes. Exports to files leave their
 * paths in FArquivoPDF, and exports to a stream do not touch it.
 */
#include "danfe/VrelNFeDANFeRL.h"

#include <algorithm>

#include "danfe/frlDANFeEventoRL.h"
#include "danfe/frlDANFeRLPaisagem.h"
#include "danfe/frlDANFeRLRetrato.h"
#include "danfe/frlDANFeRLSimplificado.h"
#include "danfe/frmNFeDAInutRL.h"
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
    : TVrelNFeDANFEClass(AOwner),
      FFonte(std::make_unique<TFonte>(nullptr)),
      FFiguras(std::make_unique<TCacheFiguras>()) {}

TVrelNFeDANFeRL::~TVrelNFeDANFeRL() = default;

// The base stores the value first because the test reads it back through TipoDANFE(). Portrait
// clears the flag instead of masking it, so going from landscape to portrait and back leaves EAN
// off until SetExibeEAN(true) is called again.
void TVrelNFeDANFeRL::SetTipoDANFE(TvogTipoImpressao Value) {
    TVrelNFeDANFEClass::SetTipoDANFE(Value);
    if (TipoDANFE() == tiRetrato) FExibeEAN = false;
}

void TVrelNFeDANFeRL::SetExibeEAN(bool Value) { FExibeEAN = TipoDANFE() == tiRetrato ? false : Value; }

void TVrelNFeDANFeRL::Avisar(const std::string& texto) {
    // Calling an empty std::function throws std::bad_function_call, hence the test of OnAviso.
    // Callers may pass an empty reason without checking it.
    if (!texto.empty() && OnAviso) OnAviso(texto);
}

// Returns a factory and creates no form, so one choice serves a whole batch. Types other than
// landscape and simplified get portrait.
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
        // The name joins the list after its PDF is saved, so an exception leaves FArquivoPDF with
        // the files finished before it. Names are separated by CR LF, with none after the last.
        TfrlDANFeRL::SalvarPDF(layout, *this, *nfe, nome);
        if (!FArquivoPDF.empty()) FArquivoPDF += "\r\n";
        FArquivoPDF += nome;
    }
}

void TVrelNFeDANFeRL::ImprimirDANFEPDF(TStream& AStream, TNFe* ANFe) {
    const TfrlDANFeRLFabrica layout = LayoutDANFE();
    for (TNFe* nfe : NotasDoPedido(ANFe)) {
        // Emptied before each invoice: with three invoices the stream ends with the third one's
        // PDF. With none to print, the stream keeps what it had.
        AStream.SetSize(0);
        TfrlDANFeRL::SalvarPDF(layout, *this, *nfe, AStream);
    }
}

std::vector<std::pair<TInfEventoCollectionItem*, TNFe*>> TVrelNFeDANFeRL::EventosDoPedido(TNFe* ANFe) const {
    std::vector<std::pair<TInfEventoCollectionItem*, TNFe*>> pares;
    if (!VrelNFe()) return pares;
    TInfEventoCollection& eventos = VrelNFe()->EventoNFe().Evento;
    const TNotasFiscais& colecao = VrelNFe()->NotasFiscais();
    for (int i = 0; i < eventos.Count(); ++i) {
        TInfEventoCollectionItem& evento = eventos[i];
        // A given invoice is paired with each event as it stands, without comparing keys.
        TNFe* nota = ANFe;
        if (!ANFe) {
            // the first loaded invoice whose key is the event's
            const std::string chave = DigitsOnly(evento.InfEvento.chNFe);
            // Reducing both sides to digits lets an ID with a letter prefix match a bare key.
            // Without a match the pair keeps null, and the event prints without its parties.
            for (int j = 0; j < colecao.Count() && !nota; ++j)
                if (DigitsOnly(colecao.Items(j)->NFe().infNFe.ID) == chave) nota = &colecao.Items(j)->NFe();
        }
        pares.emplace_back(&evento, nota);
    }
    return pares;
}

std::string TVrelNFeDANFeRL::NomeArquivoEventoPDF(const TInfEventoCollectionItem& evento) {
    return ComposeFileName(PathPDF(), DigitsOnly(evento.InfEvento.id) + "-procEventoNFe.pdf", NomeDocumento(), ".pdf");
}

void TVrelNFeDANFeRL::ImprimirEVENTO(TNFe* ANFe) {
    for (auto& [evento, nota] : EventosDoPedido(ANFe)) TfrlDANFeEventoRLRetrato::Imprimir(*this, *evento, nota);
}

void TVrelNFeDANFeRL::ImprimirEVENTOPDF(TNFe* ANFe) {
    FArquivoPDF.clear();
    for (auto& [evento, nota] : EventosDoPedido(ANFe)) {
        const std::string nome = NomeArquivoEventoPDF(*evento);
        TfrlDANFeEventoRLRetrato::SalvarPDF(*this, *evento, nome, nota);
        if (!FArquivoPDF.empty()) FArquivoPDF += "\r\n";
        FArquivoPDF += nome;
    }
}

void TVrelNFeDANFeRL::ImprimirEVENTOPDF(TStream& AStream, TNFe* ANFe) {
    // one PDF in the stream: the event of the given invoice (the first one
    // when none matches), or the last event of the list
    const auto pares = EventosDoPedido(ANFe);
    if (pares.empty()) return;
    auto escolhido = pares.back();
    if (ANFe) {
        // The pairs carry ANFe whatever the event's key. When no event has that key, the first one
        // is taken and its invoice dropped, so that it does not print another invoice's parties.
        escolhido = pares.front();
        const std::string chave = DigitsOnly(ANFe->infNFe.ID);
        const auto it = std::find_if(pares.begin(), pares.end(), [&](const auto& p) {
            return DigitsOnly(p.first->InfEvento.chNFe) == chave;
        });
        if (it != pares.end()) escolhido = *it;
        else escolhido.second = nullptr;
    }
    TfrlDANFeEventoRLRetrato::SalvarPDF(*this, *escolhido.first, AStream, escolhido.second);
}

void TVrelNFeDANFeRL::ImprimirINUTILIZACAO(TNFe* ANFe) {
    TfrmNFeDAInutRLRetrato::Imprimir(*this, VrelNFe()->InutNFe(), ANFe);
}

void TVrelNFeDANFeRL::ImprimirINUTILIZACAOPDF(TNFe* ANFe) {
    TinutNFe& inut = VrelNFe()->InutNFe();
    FArquivoPDF = ComposeFileName(PathPDF(), DigitsOnly(inut.ID) + "-procInutNFe.pdf", NomeDocumento(), ".pdf");
    TfrmNFeDAInutRLRetrato::SalvarPDF(*this, inut, FArquivoPDF, ANFe);
}

void TVrelNFeDANFeRL::ImprimirINUTILIZACAOPDF(TStream& AStream, TNFe* ANFe) {
    TfrmNFeDAInutRLRetrato::SalvarPDF(*this, VrelNFe()->InutNFe(), AStream, ANFe);
}

}  // namespace vrel
