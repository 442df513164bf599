/*
 * Builds, fills and outputs a one-document report, leaving the contents to subclasses. Montar must
 * run first: it sets the margins, has the subclass build its bands, scales them, applies the font
 * and has them filled. Imprimir and the two SalvarPDF methods then work on that finished report.
 * The building helpers file controls by name, with tags for bold and a list of strokes per band,
 * and the scaling and font steps later walk those same maps.
 */
#include "danfe/frlDocumentoRL.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "danfe/DFeReportTavrin.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "report/RLFilters.h"

namespace vrel {

// Turns 96-per-inch pixels into 72-per-inch points, rounded to the nearest: 13 px is 9.75 and
// gives 10 points, 8 px gives 6.
int PontosDePixels(int pixels) { return static_cast<int>(std::lround(pixels * 72.0 / 96.0)); }

// The report, the filter and the controls built later take form_ as their owner; the raw pointers
// kept here are only for access.
TfrlDocumentoRL::TfrlDocumentoRL(const std::string& nomeForm, const std::string& nomeRelatorio)
    : form_(std::make_unique<TComponent>(nullptr)) {
    form_->SetName(nomeForm);
    report_ = new TRLReport(form_.get());
    report_->SetName(nomeRelatorio);
    report_->EditFont().SetName("Arial");
    report_->EditFont().SetSize(PontosDePixels(13));
    report_->ShowProgress = false;
    report_->PrintDialog = false;
    report_->PreviewOptions.ShowModal = true;
    report_->PreviewOptions.Caption = "DANFe";
    filter_ = new TRLPDFFilter(form_.get());
    filter_->SetName("RLPDFFilter1");
    filter_->SetDisplayName("Documento PDF");
    filter_->DocumentInfo.Author = "Emissor de documentos fiscais";
    filter_->DocumentInfo.Creator = "Gerador de documentos fiscais";
}

TfrlDocumentoRL::~TfrlDocumentoRL() = default;

TRLCustomControl* TfrlDocumentoRL::Controle(const std::string& nome) const {
    auto it = controles_.find(nome);
    return it == controles_.end() ? nullptr : it->second;
}

// Raises for an unknown name and also for a control that is not a label, so a memo has to be
// fetched through Controle.
TRLLabel& TfrlDocumentoRL::L(const std::string& nome) const {
    auto* label = dynamic_cast<TRLLabel*>(Controle(nome));
    if (!label) throw Exception(form_->Name() + ": controle " + nome + " não encontrado");
    return *label;
}

void TfrlDocumentoRL::Registrar(const std::string& nome, TRLCustomControl* c) {
    if (!controles_.emplace(nome, c).second)
        throw std::logic_error(form_->Name() + ": dois controles com o nome " + nome);
}

// Bands are filed without a tag and answer 0, the same as controls built with the default tag.
int TfrlDocumentoRL::Tag(const TRLCustomControl& c) const {
    auto it = tags_.find(&c);
    return it == tags_.end() ? 0 : it->second;
}

TRLBand* TfrlDocumentoRL::NovaBanda(const std::string& nome, TRLBandType tipo, int altura) {
    auto* banda = new TRLBand(form_.get());
    banda->SetName(nome);
    banda->SetParent(report_);
    banda->SetBandType(tipo);
    // Tops grow by 100 with each band (100, 200, 300), so they follow the order in which the bands
    // are created.
    banda->SetBounds(0, 100 * ++bandas_, 756, altura);
    banda->SetAutoSize(false);
    banda->SetAutoExpand(false);
    banda->OnDraw = [this](TRLSite& site, TRLGraphicSurface& surface, const TRect& rect) {
        // The strokes are looked up when the band is drawn, so frames and lines added after the
        // band was created still appear.
        auto t = tracos_.find(&site);
        if (t == tracos_.end()) return;
        surface.Pen = TPen{};
        surface.Brush = TBrush{clWhite, bsClear};
        for (const TTraco& traco : t->second) {
            TRect r = traco.r;
            // A negative bottom is resolved against the height at drawing time, so the frame
            // follows a band that has grown: -1 in a band 180 high becomes 179.
            if (r.Bottom < 0) r.Bottom = rect.Height() + r.Bottom;
            if (traco.quadro) {
                surface.Rectangle(rect.Left + r.Left, rect.Top + r.Top, rect.Left + r.Right + 1, rect.Top + r.Bottom + 1);
            } else {
                // A line runs from the rectangle's top left to its bottom right corner, so equal
                // top and bottom give a horizontal rule.
                surface.MoveTo(rect.Left + r.Left, rect.Top + r.Top);
                surface.LineTo(rect.Left + r.Right, rect.Top + r.Bottom);
            }
        }
    };
    Registrar(nome, banda);
    return banda;
}

TRLLabel* TfrlDocumentoRL::Rotulo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h,
                                  const std::string& texto, int pixels, bool negrito, TRLTextAlignment alinhamento,
                                  int tag) {
    auto* label = new TRLLabel(form_.get());
    label->SetName(nome);
    label->SetParent(&pai);
    // With automatic sizing off, the box keeps the given bounds whatever the length of the caption
    // set later.
    label->SetAutoSize(false);
    label->SetBounds(x, y, w, h);
    label->EditFont().SetName("Arial");
    label->EditFont().SetSize(PontosDePixels(pixels));
    if (negrito) label->EditFont().Style.Include(fsBold);
    label->Alignment = alinhamento;
    label->SetCaption(texto);
    Registrar(nome, label);
    tags_[label] = tag;
    return label;
}

TRLMemo* TfrlDocumentoRL::Memo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, int pixels,
                               bool negrito, int tag) {
    auto* memo = new TRLMemo(form_.get());
    memo->SetName(nome);
    memo->SetParent(&pai);
    // The memo grows in height with its text, and a word wider than the memo is broken instead of
    // running past its edge.
    memo->SetAutoSize(true);
    memo->SetBounds(x, y, w, h);
    memo->SetBreakLongWords(true);
    memo->EditFont().SetName("Arial");
    memo->EditFont().SetSize(PontosDePixels(pixels));
    if (negrito) memo->EditFont().Style.Include(fsBold);
    Registrar(nome, memo);
    tags_[memo] = tag;
    return memo;
}

// The value sits against the bottom of the cell and the caption at its top. With height 32, value
// 13 and caption 8, the caption takes y+2 to y+12 and the value y+14 to y+31. The caption is filed
// as the value's name plus "_Legenda"; tags 10 and 70 let NegritoDaTag reach captions and values
// separately.
TRLLabel* TfrlDocumentoRL::Celula(TRLBand& banda, int x0, int x1, int y, int altura, const std::string& legenda,
                                  const std::string& nomeValor, TRLTextAlignment alinhamento, int pixelsValor,
                                  int pixelsLegenda) {
    Quadro(banda, TRect{x0, y, x1, y + altura});
    Rotulo(banda, nomeValor + "_Legenda", x0 + 3, y + 2, x1 - x0 - 6, pixelsLegenda + 2, legenda, pixelsLegenda,
           false, taLeftJustify, 10);
    const int h = pixelsValor + 4;
    return Rotulo(banda, nomeValor, x0 + 3, y + altura - h - 1, x1 - x0 - 6, h, "", pixelsValor, true, alinhamento,
                  70);
}

void TfrlDocumentoRL::Quadro(TRLBand& banda, TRect r) { tracos_[&banda].push_back(TTraco{r, true}); }
void TfrlDocumentoRL::Linha(TRLBand& banda, TRect r) { tracos_[&banda].push_back(TTraco{r, false}); }

std::vector<TRLCustomControl*> TfrlDocumentoRL::Controles() const {
    std::vector<TRLCustomControl*> lista;
    lista.reserve(controles_.size());
    for (const auto& [nome, controle] : controles_) lista.push_back(controle);
    // Sorting brings equal pointers together for unique to drop. Without this, a control with two
    // names would be scaled twice and lose two points under Courier New. The resulting order is by
    // address, not by position on the page.
    std::sort(lista.begin(), lista.end());
    lista.erase(std::unique(lista.begin(), lista.end()), lista.end());
    return lista;
}

// Bands are skipped. Under Courier New a size of 10 becomes 9, while one already at or below the
// floor stays as it is.
void TfrlDocumentoRL::AplicarFonte() {
    const TNomeFonte nome = fpDANFe->Fonte().Nome;
    for (TRLCustomControl* controle : Controles()) {
        if (dynamic_cast<TRLBand*>(controle)) continue;
        TFont& f = controle->EditFont();
        f.SetName(NomeDaFonte(nome));
        // Courier New a point smaller, but never below 6 points (the
        // smallest a caption or text of these documents prints at)
        if (nome == nfCourierNew) f.SetSize(std::max(std::min(f.Size(), TDFeReportTavrin::kMenorFonteDeTexto), f.Size() - 1));
    }
}

void TfrlDocumentoRL::NegritoDaTag(int tag, bool negrito) {
    for (TRLCustomControl* controle : Controles()) {
        if (Tag(*controle) != tag) continue;
        TFont& f = controle->EditFont();
        if (negrito)
            f.Style.Include(fsBold);
        else
            f.Style.Exclude(fsBold);
    }
}

// Bands change only in height; their width and top stay. A factor of 1.25 turns a 32 px cell into
// 40 and a 10 point font into 13, since 12.5 rounds up. Fonts stop at 1 point.
void TfrlDocumentoRL::Escalar(double fator) {
    const auto e = [fator](int v) { return static_cast<int>(std::lround(v * fator)); };
    for (TRLCustomControl* controle : Controles()) {
        if (dynamic_cast<TRLBand*>(controle)) {
            controle->SetHeight(e(controle->Height()));
            continue;
        }
        controle->SetBounds(e(controle->Left()), e(controle->Top()), e(controle->Width()), e(controle->Height()));
        TFont& f = controle->EditFont();
        f.SetSize(std::max(1, e(f.Size())));
    }
    // Frames and lines are not controls, so they are scaled here to stay aligned with the cells.
    for (auto& [banda, tracos] : tracos_)
        for (TTraco& t : tracos) t.r = TRect{e(t.r.Left), e(t.r.Top), e(t.r.Right), e(t.r.Bottom)};
}

void TfrlDocumentoRL::TituloPDF(const std::string& titulo, const std::string& palavras) {
    filter_->DocumentInfo.Title = titulo;
    filter_->DocumentInfo.KeyWords = palavras;
    tituloPDF_ = titulo;
}

// The order matters: the body width needs the final margins, and the font comes after the scaling
// so that its minimum applies to the scaled size. Preencher runs last, so font changes made there
// are not overwritten. The address of ADANFe is kept for the output methods, so it must outlive
// them.
void TfrlDocumentoRL::Montar(TVrelNFeDANFeRL& ADANFe) {
    fpDANFe = &ADANFe;
    std::string aviso;
    TDFeReportTavrin::AjustarReport(*report_, ADANFe, &aviso);
    if (!aviso.empty()) ADANFe.Avisar(aviso);
    TDFeReportTavrin::AjustarMargem(*report_, ADANFe);
    const TRect m = report_->GetMarginsInPixels();
    Construir(report_->PaperSizeInPixels().X - m.Left - m.Right);
    // The scale is measured against 96, so a NovaEscala of 96 changes nothing and 120 enlarges by
    // a quarter.
    if (ADANFe.AlterarEscalaPadrao) Escalar(ADANFe.NovaEscala / 96.0);
    AplicarFonte();
    Preencher();
}

// Raises before either SalvarPDF reaches the filter, so a report that fails to prepare produces no
// output.
void TfrlDocumentoRL::Preparar() {
    if (!report_->Prepare())
        throw EDANFePreparacao("Erro ao gerar PDF. O documento não foi preparado; nenhum arquivo foi gravado");
}

void TfrlDocumentoRL::SalvarPDF(const std::string& AFile) {
    TDFeReportTavrin::AjustarReportExportacao(*report_, *fpDANFe);
    TDFeReportTavrin::AjustarFiltroPDF(*filter_, *fpDANFe, AFile);
    Preparar();
    if (!filter_->FilterPages(report_->Pages()))
        throw EDANFePreparacao("Erro ao gerar PDF. Gravação de " + filter_->FileName + " cancelada");
}

// The stream is emptied only after the report is prepared, so a failure there leaves its old
// contents. If the filter fails afterwards, they are already gone.
void TfrlDocumentoRL::SalvarPDF(TStream& AStream) {
    TDFeReportTavrin::AjustarReportExportacao(*report_, *fpDANFe);
    TDFeReportTavrin::AjustarFiltroStream(*filter_, *fpDANFe);
    Preparar();
    // one document per call: what the stream held before goes
    AStream.SetSize(0);
    if (!filter_->FilterPages(report_->Pages(), AStream)) throw EDANFePreparacao("Erro ao gerar PDF. Gravação cancelada");
}

void TfrlDocumentoRL::Imprimir() {
    struct SemFiltro {
        // The selected filter is set through a free function, outside this form. Resetting it in a
        // destructor also covers an exception from the preview or the print.
        ~SemFiltro() { SetSelectedFilter(nullptr); }
    } semFiltro;
    if (fpDANFe->MostraPreview) {
        SetSelectedFilter(filter_);
        report_->PreviewModal();
        return;
    }
    report_->Print();
    // A failed print is recognised by the report's state, as Print is called without looking at a
    // result.
    if (report_->ReportState() != rsReady)
        throw EDANFePreparacao("Erro ao imprimir o documento: o relatório não foi preparado");
}

}  // namespace vrel
