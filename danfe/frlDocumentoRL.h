// The form the one-document layouts share (the event document and the
// number-voiding document): a report and its PDF filter, bands of framed
// cells built in code once the page's margins are known, and the three ways
// out: print or preview, a PDF file (written under a temporary name and
// renamed) and a PDF in a stream (cleared first, so each call leaves exactly
// one document in it).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "danfe/frlDANFeRL.h"
#include "report/RLLabel.h"
#include "report/RLPDFFilter.h"
#include "report/RLReport.h"

namespace vrel {

class TVrelNFeDANFeRL;

class TfrlDocumentoRL {
public:
    TfrlDocumentoRL(const std::string& nomeForm, const std::string& nomeRelatorio);
    virtual ~TfrlDocumentoRL();
    TfrlDocumentoRL(const TfrlDocumentoRL&) = delete;
    TfrlDocumentoRL& operator=(const TfrlDocumentoRL&) = delete;

    TRLReport& Relatorio() { return *report_; }
    TRLPDFFilter& RLPDFFilter1() { return *filter_; }
    // A control by its name (nullptr when none).
    TRLCustomControl* Controle(const std::string& nome) const;
    TRLLabel& L(const std::string& nome) const;

    // Margins and options of the printer, the bands and their contents.
    void Montar(TVrelNFeDANFeRL& ADANFe);
    void Imprimir();
    void SalvarPDF(const std::string& AFile);
    void SalvarPDF(TStream& AStream);

    TVrelNFeDANFeRL* fpDANFe = nullptr;
    TNFe* fpNFe = nullptr;

protected:
    // Builds the bands for a body `largura` pixels wide, then fills them.
    virtual void Construir(int largura) = 0;
    virtual void Preencher() = 0;
    // Applies the printer's font choice to every control (Courier New one
    // point smaller, down to TDFeReportTavrin::kMenorFonteDeTexto), as the
    // documents' forms do.
    void AplicarFonte();
    // Every control whose tag is `tag` bold or regular.
    void NegritoDaTag(int tag, bool negrito);
    // The printer's scale option: positions, sizes, fonts and the drawn
    // frames times `fator` (the new scale over the screen's 96 pixels per
    // inch), as a form scaled to another resolution.
    void Escalar(double fator);

    TRLBand* NovaBanda(const std::string& nome, TRLBandType tipo, int altura);
    // Font sizes are the stored character heights in pixels.
    TRLLabel* Rotulo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, const std::string& texto,
                     int pixels, bool negrito, TRLTextAlignment alinhamento = taLeftJustify, int tag = 0);
    TRLMemo* Memo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, int pixels, bool negrito,
                  int tag = 0);
    // A framed cell: its caption at the top, its value (named) below it.
    TRLLabel* Celula(TRLBand& banda, int x0, int x1, int y, int altura, const std::string& legenda,
                     const std::string& nomeValor, TRLTextAlignment alinhamento = taLeftJustify, int pixelsValor = 12,
                     int pixelsLegenda = 8);
    // Frames and lines drawn with the band (y from the band's top; a
    // negative bottom counts from the band's bottom).
    void Quadro(TRLBand& banda, TRect r);
    void Linha(TRLBand& banda, TRect r);
    int Tag(const TRLCustomControl& c) const;
    // Each control once (a control filed under a second name too).
    std::vector<TRLCustomControl*> Controles() const;
    // Files a control under its name (a name taken twice raises std::logic_error).
    void Registrar(const std::string& nome, TRLCustomControl* c);
    // A second name for a control already filed.
    void Apelidar(const std::string& apelido, const std::string& nome) { Registrar(apelido, Controle(nome)); }
    const std::string& Titulo() const { return tituloPDF_; }
    void TituloPDF(const std::string& titulo, const std::string& palavras);

private:
    struct TTraco {
        TRect r;
        bool quadro;
    };
    void Preparar();

    std::unique_ptr<TComponent> form_;
    TRLReport* report_ = nullptr;
    TRLPDFFilter* filter_ = nullptr;
    std::map<std::string, TRLCustomControl*> controles_;
    std::map<const TRLCustomControl*, int> tags_;
    std::map<TRLSite*, std::vector<TTraco>> tracos_;
    int bandas_ = 0;
    std::string tituloPDF_;
};

// A character height in pixels as the point size the engine takes.
int PontosDePixels(int pixels);

}  // namespace vrel
