// The DANFE printer: turns the invoices loaded in the linked NF-e component
// into the DANFE (portrait, landscape or simplified), event and
// number-voiding documents, printed, previewed or
// exported to PDF files named after the document's key, or into a stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "danfe/CacheFiguras.h"
#include "danfe/frlDANFeRL.h"
#include "nfe_component/VrelNFeDANFEClass.h"
#include "nfe_messages/vogEnvEventoNFe.h"

namespace vrel {

enum TNomeFonte : std::uint8_t { nfTimesNewRoman, nfCourierNew, nfArial };

// "Times New Roman", "Courier New" or "Arial".
const char* NomeDaFonte(TNomeFonte nome);

class TFonte : public TComponent {
public:
    explicit TFonte(TComponent* AOwner = nullptr);
    TNomeFonte Nome = nfTimesNewRoman;
    bool Negrito = false;
    int TamanhoFonteRazaoSocial = 8;
    int TamanhoFonteEndereco = 0;
    int TamanhoFonteInformacoesComplementares = 8;
    int TamanhoFonteDemaisCampos = 8;
};

class TVrelNFeDANFeRL : public TVrelNFeDANFEClass {
public:
    explicit TVrelNFeDANFeRL(TComponent* AOwner = nullptr);
    ~TVrelNFeDANFeRL() override;

    std::string ClassName() const override { return "TVrelNFeDANFeRL"; }

    // Portrait turns the EAN column off.
    void SetTipoDANFE(TvogTipoImpressao Value) override;
    bool ExibeEAN() const { return FExibeEAN; }
    // Kept False while the layout is portrait.
    virtual void SetExibeEAN(bool Value);
    TFonte& Fonte() const { return *FFonte; }

    void ImprimirDANFE(TNFe* ANFe = nullptr) override;
    void ImprimirDANFEPDF(TNFe* ANFe = nullptr) override;
    void ImprimirDANFEPDF(TStream& AStream, TNFe* ANFe = nullptr) override;
    void ImprimirEVENTO(TNFe* ANFe = nullptr) override;
    void ImprimirEVENTOPDF(TNFe* ANFe = nullptr) override;
    void ImprimirEVENTOPDF(TStream& AStream, TNFe* ANFe = nullptr) override;
    void ImprimirINUTILIZACAO(TNFe* ANFe = nullptr) override;
    void ImprimirINUTILIZACAOPDF(TNFe* ANFe = nullptr) override;
    void ImprimirINUTILIZACAOPDF(TStream& AStream, TNFe* ANFe = nullptr) override;

    // The layout form TipoDANFE chooses.
    TfrlDANFeRLFabrica LayoutDANFE() const;
    // PDF folder + the digits of infNFe.ID + "-nfe.pdf", or NomeDocumento's rule.
    std::string NomeArquivoPDF(const TNFe& ANFe);
    // PDF folder + the digits of the event's id + "-procEventoNFe.pdf".
    std::string NomeArquivoEventoPDF(const TInfEventoCollectionItem& evento);

    std::string MarcadAgua;
    int LarguraCodProd = 54;
    int AltLinhaComun = 30;
    int EspacoEntreProdutos = 7;
    bool AlternaCoresProdutos = false;
    TColor CorDestaqueProdutos = 16777215;
    int TamanhoLogoHeight = 0;
    int TamanhoLogoWidth = 0;
    int RecuoEndereco = 0;
    int RecuoEmpresa = 0;
    bool LogoemCima = false;
    int RecuoLogo = 0;
    bool ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = false;

    // Where the printer reports what it printed without (a logo or watermark
    // file that is no picture it reads): the program writes it to its log.
    std::function<void(const std::string&)> OnAviso;
    // Hands a text that is not empty to OnAviso. Each document's form tells
    // what it printed without as it fills that document, so a printer kept
    // for a whole session reports a bad file for every document printed
    // without its picture, not only for the first.
    void Avisar(const std::string& texto);
    // The logo and watermark pictures of this printer's documents, decoded
    // once for every document that prints the same file.
    TCacheFiguras& Figuras() const { return *FFiguras; }

private:
    // The given invoice, or every loaded invoice in collection order.
    std::vector<TNFe*> NotasDoPedido(TNFe* ANFe) const;
    // The component's events, each with the given invoice or, when none is
    // given, the first loaded invoice of its key (null when none).
    std::vector<std::pair<TInfEventoCollectionItem*, TNFe*>> EventosDoPedido(TNFe* ANFe) const;
    std::unique_ptr<TFonte> FFonte;
    std::unique_ptr<TCacheFiguras> FFiguras;
    bool FExibeEAN = false;
};

}  // namespace vrel
