// Construction of the portrait DANFE's bands and controls (geometry in report
// pixels at 96 per inch, relative to each band; the right-most cell of every
// row runs to the band's right edge) and its drawing of frames and lines.
#include "danfe/frlDANFeRLRetrato.h"

#include "danfe/DFeReportTavrin.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "danfe/VrelNFeDANFeRL.h"
#include "platform/Text.h"

namespace vrel {

namespace {
// This value also marks the right edge. Desenhar and EstreitarColunas treat an x of 755 or 756 as
// "wherever the band ends", so a line that must stay at a fixed place must not use either number.
constexpr int kLarguraDesenho = 756;  // the band width the positions below assume
// Passed as the base of Celula and Quadro, so the first row of a titled box starts right under its
// 12-pixel title.
constexpr int kFaixa = 12;            // the title strip above a box
}  // namespace

// Sets up the report before Construir hangs bands and controls on it. The handlers capture this,
// so the object must stay at one address for as long as the report can print.
TfrlDANFeRLRetrato::TfrlDANFeRLRetrato() {
    Form().SetName("frlDANFeRLRetrato");
    RLNFe().SetTitle("Danfe Retrato");
    RLNFe().PrintDialog = false;
    RLNFe().AdjustableMargins = true;
    RLNFe().Margins().SetLeftMargin(7);
    RLNFe().Margins().SetTopMargin(7);
    RLNFe().Margins().SetRightMargin(7);
    RLNFe().Margins().SetBottomMargin(7);
    RLNFe().BeforePrint = [this](TRLCustomControl&, bool& printIt) { RLNFeBeforePrint(printIt); };
    // RLNFeDataRecord decides through eof when the records end. The action is set to raUseIt on
    // each call, so no record is skipped from here.
    RLNFe().OnDataRecord = [this](TRLCustomSkipper&, int recNo, int, bool& eof, TRLRecordAction& action) {
        RLNFeDataRecord(recNo, eof);
        action = raUseIt;
    };
    Construir();
}

TfrlDANFeRLRetrato::~TfrlDANFeRLRetrato() = default;

// Returns null for an unknown name, so a caller that is not sure of the name has to test the
// result. An alias made by Apelidar is found the same way and gives the same pointer as the
// original name.
TRLCustomControl* TfrlDANFeRLRetrato::Controle(const std::string& nome) const {
    auto it = controles_.find(nome);
    return it == controles_.end() ? nullptr : it->second;
}

TRLBand* TfrlDANFeRLRetrato::Banda(const std::string& nome) const {
    auto it = bandas_.find(nome);
    return it == bandas_.end() ? nullptr : it->second;
}

// Worked out from the paper and margins as they are at the moment of the call, so a value taken
// before either is changed is stale.
int TfrlDANFeRLRetrato::LarguraDoCorpo() {
    const TRect m = RLNFe().GetMarginsInPixels();
    return RLNFe().PaperSizeInPixels().X - m.Left - m.Right;
}

// The site is ignored: bands share one width, larguraBanda_, which must be current before anything
// is drawn, because Desenhar takes its right edge from here.
int TfrlDANFeRLRetrato::LarguraDe(const TRLSite&) const { return larguraBanda_; }

// Throws both for a name that is not registered and for one whose control is not a label, so the
// reference returned can be used without a test. M does the same for memos.
TRLLabel& TfrlDANFeRLRetrato::L(const std::string& nome) const {
    auto* label = dynamic_cast<TRLLabel*>(Controle(nome));
    if (!label) throw Exception("TfrlDANFeRLRetrato: controle " + nome + " não encontrado");
    return *label;
}

TRLMemo& TfrlDANFeRLRetrato::M(const std::string& nome) const {
    auto* memo = dynamic_cast<TRLMemo*>(Controle(nome));
    if (!memo) throw Exception("TfrlDANFeRLRetrato: controle " + nome + " não encontrado");
    return *memo;
}

void TfrlDANFeRLRetrato::Registrar(const std::string& nome, TRLCustomControl* controle) {
    // A second control under a taken name would hide the first from the fill
    // and the option steps: a fault of the layout, raised as it is built.
    if (!controles_.emplace(nome, controle).second)
        throw std::logic_error("TfrlDANFeRLRetrato: dois controles com o nome " + nome);
}

// Makes a control follow the right edge exactly when its model does. The copy is removed first, so
// it is in the list once at most, and it leaves the list when the model is not there. Copy and
// model must be two different controls, since the removal comes before the search.
void TfrlDANFeRLRetrato::ComoNaDireita(TRLCustomControl& copia, const TRLCustomControl& modelo) {
    std::erase(aDireita_, &copia);
    if (std::find(aDireita_.begin(), aDireita_.end(), &modelo) != aDireita_.end()) aDireita_.push_back(&copia);
}

// Adds a second key for a control that already exists, so the control must have been built first.
// A loop over controles_ then meets that control twice, once under each name.
void TfrlDANFeRLRetrato::Apelidar(const std::string& apelido, const std::string& nome) {
    TRLCustomControl* controle = Controle(nome);
    if (!controle)
        throw std::logic_error("TfrlDANFeRLRetrato: apelido " + apelido + " de um controle inexistente: " + nome);
    Registrar(apelido, controle);
}

// Creates a band with the defaults the builders rely on: full design width, fixed height and
// Desenhar as its drawing handler. Top is 100 for the first band, 200 for the second and so on;
// only the order counts, so the order of creation decides how bands of one type stack. Names must
// be unique, because a repeated one would replace the map entry and leave the count, and so the
// next Top, unchanged.
TRLBand* TfrlDANFeRLRetrato::NovaBanda(const std::string& nome, TRLBandType tipo, int altura) {
    auto* banda = new TRLBand(&Form());
    banda->SetName(nome);
    banda->SetParent(&RLNFe());
    banda->SetBandType(tipo);
    // bands aligned to the top stack by type and then by Top
    banda->SetBounds(0, 100 * static_cast<int>(bandas_.size() + 1), kLarguraDesenho, altura);
    banda->SetAutoSize(false);
    // a band keeps its height; only the item rows, the item notes and the
    // continuation of the complementary text grow with their memos
    banda->SetAutoExpand(false);
    banda->OnDraw = [this](TRLSite& site, TRLGraphicSurface& surface, const TRect& rect) {
        Desenhar(site, surface, rect);
    };
    bandas_[nome] = banda;
    return banda;
}

// Creates and registers a label, and notes whether it reaches the right edge. The limit is 754,
// which takes in a box that keeps the usual gap of 2: x 607 with width 147 ends at 754 and joins
// aDireita_, while x 427 with width 325 ends at 752 and does not.
TRLLabel* TfrlDANFeRLRetrato::Rotulo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h,
                                     const std::string& texto, int tamanho, bool negrito,
                                     TRLTextAlignment alinhamento, int tag) {
    auto* label = new TRLLabel(&Form());
    label->SetName(nome);
    label->SetParent(&pai);
    label->SetAutoSize(false);
    label->SetBounds(x, y, w, h);
    label->EditFont().SetName("Times New Roman");
    label->EditFont().SetSize(tamanho);
    if (negrito) label->EditFont().Style.Include(fsBold);
    label->Alignment = alinhamento;
    label->SetCaption(texto);
    Registrar(nome, label);
    tags_[label] = tag;
    if (x + w >= kLarguraDesenho - 2) aDireita_.push_back(label);
    return label;
}

// The memo counterpart of Rotulo, with a looser limit of 748 for the right edge. The tax
// authority's box, at 479 with width 274, ends at 753 and is therefore listed, though a label
// ending there would not be.
TRLMemo* TfrlDANFeRLRetrato::Memo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, int tamanho,
                                  int tag) {
    auto* memo = new TRLMemo(&Form());
    memo->SetName(nome);
    memo->SetParent(&pai);
    memo->SetAutoSize(false);
    memo->SetBounds(x, y, w, h);
    memo->EditFont().SetName("Arial");
    memo->EditFont().SetSize(tamanho);
    Registrar(nome, memo);
    tags_[memo] = tag;
    if (x + w >= kLarguraDesenho - 8) aDireita_.push_back(memo);
    return memo;
}

TRLLabel* TfrlDANFeRLRetrato::Celula(TRLBand& banda, int base, int linha, int x0, int x1, const std::string& legenda,
                                     const std::string& nomeValor, TRLTextAlignment alinhamento) {
    // The caption hangs from the top of the row and the value stands on its bottom, so a change of
    // alturaDaLinha_ widens the gap between them. The insets of 2 for the caption and 3 for the
    // value are repeated in EstreitarColunas and have to be changed in both places.
    const int topo = base + linha * alturaDaLinha_;
    TRLLabel* cap = Rotulo(banda, nomeValor + "_Legenda", x0 + 2, topo + 1, x1 - x0 - 4, kAlturaLegenda, legenda, 6, false,
                           taLeftJustify, 10);
    TRLLabel* val = Rotulo(banda, nomeValor, x0 + 3, topo + alturaDaLinha_ - kAlturaValor - 1, x1 - x0 - 6, kAlturaValor, "", 8,
                           false, alinhamento, 703);
    // the value of a row's last cell ends 3 before the edge: it follows the band's width too
    if (x1 == kLarguraDesenho && std::find(aDireita_.begin(), aDireita_.end(), val) == aDireita_.end())
        aDireita_.push_back(val);
    // Remembers the row each control belongs to, with its caption for a value, so that positions
    // can be worked out again from base and row. The flag tells value from caption, which is how
    // EstreitarColunas picks its inset.
    naLinha_.push_back({cap, base, linha, false});
    naLinha_.push_back({val, base, linha, true, cap});
    // A cell draws only its left divider; the right one belongs to its neighbour and the outer
    // edges to Quadro. The divider goes when the caption is hidden. Its top and bottom are left at
    // 0 because Desenhar fills them in from base and row, so it stretches with a taller row.
    if (x0 > 0) {
        tracos_[&banda].push_back(TTraco{TRect{x0, 0, x0, 0}, false, [cap] { return cap->Visible; }, base, linha});
    }
    return val;
}

// A band holds one frame: a second call replaces the first. The base and row count must match
// those given to Celula, or the lines between rows will not meet the dividers.
void TfrlDANFeRLRetrato::Quadro(TRLBand& banda, int base, int linhas) { quadros_[&banda] = {base, linhas}; }

// Adds a line or box that is not tied to a row. A negative Bottom is measured from the band's
// foot, which lets the shape follow a band whose height changes. With no visibility function it is
// drawn each time.
void TfrlDANFeRLRetrato::Tracar(TRLBand& banda, TRect r, bool retangulo, std::function<bool()> visivel) {
    tracos_[&banda].push_back(TTraco{r, retangulo, std::move(visivel)});
}

// Draws in three passes: the row frame, the rules between volumes, then the band's own lines in
// the order they were added. Visibility, heights and width are read on each call, so changes made
// after construction take effect without rebuilding the lists.
void TfrlDANFeRLRetrato::Desenhar(TRLSite& banda, TRLGraphicSurface& surface, const TRect& rect) {
    const int dx = rect.Left, dy = rect.Top;
    // The last pixel inside the band: 755 for a width of 756. Line calls take this value as it is,
    // while rectangle calls add 1 to their right and bottom.
    const int direita = LarguraDe(banda) - 1;
    surface.Pen = TPen{};
    surface.Brush = TBrush{clWhite, bsClear};
    // the design's right edge follows the band's width; a line past it (a
    // wider layout's own position) stays where it is
    auto xr = [&](int x) { return x == kLarguraDesenho - 1 || x == kLarguraDesenho ? direita : x; };
    // boxed rows: the frame and the lines between rows follow the rows' heights
    auto q = quadros_.find(static_cast<TRLBand*>(&banda));
    // Heights set for single rows are optional. A band without an entry, or a row past the end of
    // its list, falls back to alturaDaLinha_. With base 12 and heights 40 and 31, row 1 starts at
    // 52 and the box closes at 83.
    const auto alturas = alturasDasLinhas_.find(&banda);
    // the top of row `i` (the bottom of the last row for i = rows)
    const auto topoDaLinha = [&](int base, int i) {
        int y = base;
        for (int k = 0; k < i; ++k)
            y += alturas != alturasDasLinhas_.end() && k < static_cast<int>(alturas->second.size())
                     ? alturas->second[static_cast<std::size_t>(k)]
                     : alturaDaLinha_;
        return y;
    };
    if (q != quadros_.end() && q->second.second > 0) {
        const int base = q->second.first, linhas = q->second.second;
        surface.Rectangle(dx, dy + base, dx + direita + 1, dy + topoDaLinha(base, linhas) + 1);
        // Starts at 1 and stops before the last boundary because the frame has already drawn the
        // top of row 0 and the bottom of the last row.
        for (int i = 1; i < linhas; ++i) {
            surface.MoveTo(dx, dy + topoDaLinha(base, i));
            surface.LineTo(dx + direita, dy + topoDaLinha(base, i));
        }
    }
    // a thin rule between two volumes' lines
    if (const auto v = regrasEntreVolumes_.find(static_cast<TRLBand*>(&banda)); v != regrasEntreVolumes_.end() && !v->second.empty()) {
        // The pen is kept and put back, or the lines of the last pass would come out silver too.
        const TPen pen = surface.Pen;
        surface.Pen.Color = clSilver;
        for (const int y : v->second) {
            surface.MoveTo(dx + 1, dy + y);
            surface.LineTo(dx + direita, dy + y);
        }
        surface.Pen = pen;
    }
    auto t = tracos_.find(&banda);
    if (t == tracos_.end()) return;
    for (const TTraco& traco : t->second) {
        // Tested at each drawing, so a caption hidden just before printing takes its divider with
        // it.
        if (traco.visivel && !traco.visivel()) continue;
        TRect r = traco.r;
        r.Left = xr(r.Left);
        r.Right = xr(r.Right);
        // A line tied to a row gets its vertical extent here from the current heights, and
        // whatever its rectangle held is overwritten.
        if (traco.base >= 0) {
            r.Top = topoDaLinha(traco.base, traco.linha);
            r.Bottom = topoDaLinha(traco.base, traco.linha + 1);
        } else if (r.Bottom < 0) {
            r.Bottom = rect.Height() + r.Bottom;  // negative: from the band's bottom
        }
        if (traco.retangulo) {
            surface.Rectangle(dx + r.Left, dy + r.Top, dx + r.Right + 1, dy + r.Bottom + 1);
        } else {
            surface.MoveTo(dx + r.Left, dy + r.Top);
            surface.LineTo(dx + r.Right, dy + r.Bottom);
        }
    }
}

// Meant for edges, not widths: two cells that share an edge get the same rounded pixel and so stay
// joined. At a width of 700, x 605 becomes 560.
int TfrlDANFeRLRetrato::EscalaX(int x) const { return static_cast<int>(std::lround(x * escala_)); }

int TfrlDANFeRLRetrato::EscalaNoCabecalho(int x) const {
    // the key box keeps its width (its barcode's bars are one pixel each
    // and need their quiet zones); the DANFE box narrows down to the width
    // its "NOTA FISCAL ELETRÔNICA" takes at 6 points in Courier New; the
    // issuer's box gives the rest
    if (escala_ >= 1) return x;
    // In the key box positions are shifted, not scaled, so distances inside it stay as designed.
    if (x >= kCaixaChaveDesenho) return xCaixaChave_ + (x - kCaixaChaveDesenho);
    constexpr int kCaixaDanfe = kCaixaChaveDesenho - kEmitenteDesenho;
    // The scaled width is first raised to the minimum and then capped at the design's width, so
    // the box never grows beyond its design even if the minimum were larger.
    const int caixaDanfe = std::min(
        kCaixaDanfe, std::max(kMenorCaixaDanfe, static_cast<int>(std::lround(kCaixaDanfe * escala_))));
    // The DANFE box is set against the left side of the key box, and the issuer's box takes what
    // remains up to xDanfe. The formulas of the two left boxes both give xDanfe at their common
    // edge, so no gap or overlap opens there.
    const int xDanfe = xCaixaChave_ - caixaDanfe;
    if (x >= kEmitenteDesenho)
        return xDanfe + static_cast<int>(std::lround(static_cast<double>(x - kEmitenteDesenho) * caixaDanfe / kCaixaDanfe));
    return static_cast<int>(std::lround(static_cast<double>(x) * xDanfe / kEmitenteDesenho));
}

// The width is the difference between two converted edges. Converting w by itself would be wrong
// here, since the three boxes of this band shrink by different amounts.
void TfrlDANFeRLRetrato::PosicionarNoCabecalho(TRLCustomControl& c, int x, int y, int w, int h) const {
    c.SetBounds(EscalaNoCabecalho(x), y, EscalaNoCabecalho(x + w) - EscalaNoCabecalho(x), h);
}

// Moves controls and lines from the 756-pixel design to a narrower band. It overwrites positions
// in place, so it has to start from design positions: a second call would shrink what is already
// shrunk. The scale and the key box's position are set first because both conversions read them.
void TfrlDANFeRLRetrato::EstreitarColunas(int largura) {
    escala_ = static_cast<double>(largura) / kLarguraDesenho;
    xCaixaChave_ = largura - (kLarguraDesenho - kCaixaChaveDesenho);
    TRLBand* const cabecalho = Banda("rlbEmitente");
    const auto estreitar = [&](const TRLSite* banda, int x) {
        return banda == cabecalho ? EscalaNoCabecalho(x) : EscalaX(x);
    };
    // a box's caption sits 2 right of its cell's divider and a value 3, each
    // ending as far before the next: the cell narrows, the insets stay
    std::map<const TRLCustomControl*, int> recuos;
    // The inset is added before converting and taken off afterwards, so what is scaled is the
    // cell's edge. For the cell from 452 to 646 at a width of 700, the value's box from 455 to 643
    // is widened to 452 and 646, which become 419 and 598, and the value ends up from 422 to 595.
    // The divider at 452 also lands on 419.
    for (const TNaLinha& n : naLinha_) recuos[n.c] = n.valor ? 3 : 2;
    // Walks the bands' children, not controles_, where an alias would make a control shrink twice.
    // Controls placed on the report itself, such as the watermark, are left as they are.
    for (auto& [nome, banda] : bandas_)
        for (TRLControl* filho : banda->Children()) {
            auto* c = ControlCast<TRLCustomControl>(filho);
            if (!c) continue;
            const auto r = recuos.find(c);
            // A control outside the cells has no inset to keep, so its own two edges are scaled.
            const int recuo = r == recuos.end() ? 0 : r->second;
            const int x0 = estreitar(banda, c->Left() - recuo) + recuo;
            const int x1 = estreitar(banda, c->Left() + c->Width() + recuo) - recuo;
            // The width is held at 1 or more, since a very narrow cell could otherwise give zero
            // or a negative number once its insets are taken off.
            c->SetBounds(x0, c->Top(), std::max(1, x1 - x0), c->Height());
        }
    // the design's right edge already follows the band's width (Desenhar)
    for (auto& [banda, tracos] : tracos_)
        for (TTraco& t : tracos)
            for (int* x : {&t.r.Left, &t.r.Right})
                if (*x != kLarguraDesenho - 1 && *x != kLarguraDesenho) *x = estreitar(banda, *x);
    // Taken last, as it needs the scale and key box position set above.
    larguraEmitente_ = EscalaNoCabecalho(kEmitenteDesenho);
}

// The order of these calls is part of the layout: NovaBanda gives later bands a larger Top, so
// swapping two calls swaps their bands on paper when they are of the same type.
void TfrlDANFeRLRetrato::Construir() {
    ConstruirCanhoto();
    ConstruirEmitente();
    ConstruirDestinatario();
    ConstruirLocal("Retirada", "INFORMAÇÕES DO LOCAL DE RETIRADA");
    ConstruirLocal("Entrega", "INFORMAÇÕES DO LOCAL DE ENTREGA");
    ConstruirFatura();
    ConstruirImposto();
    ConstruirTransporte();
    ConstruirAvisos();
    ConstruirItens();
    ConstruirRodapes();
}

void TfrlDANFeRLRetrato::ConstruirCanhoto() {
    // Shared by the three receipt bands, so the stub and its cut line print on page 1 only.
    // Visible still chooses which of the two stubs is used.
    auto primeiraPagina = [this](TRLCustomControl&, bool& printIt) { printIt = RLNFe().PageNumber() == 1; };
    TRLBand& b = *NovaBanda("rlbReciboHeader", btHeader, 64);
    b.BeforePrint = primeiraPagina;
    Tracar(b, TRect{0, 0, 605, 63}, true);
    Tracar(b, TRect{605, 0, kLarguraDesenho, 63}, true);
    // the sentence wraps inside the stub (its font shrinks first, down to a
    // minimum); the summary, the line under them and the divider follow it
    TRLMemo* recebemos = Memo(b, "rllRecebemosDe", 2, 2, 601, 10, 7, 0);
    recebemos->SetBreakLongWords(true);
    recebemos->EditFont().SetName("Times New Roman");
    recebemos->SetText("RECEBEMOS DE %s OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO");
    Rotulo(b, "rllResumo", 2, 13, 601, 10, "", 7, false, taLeftJustify, 0);
    // Replaces the handler set by NovaBanda, so Desenhar has to be called here or the frames would
    // be lost; it also sets the pen for the lines that follow. linhaCanhoto_ is read while drawing
    // because it moves with the height of the sentence. These lines are not in tracos_, so
    // EstreitarColunas cannot move them and they are scaled by hand.
    b.OnDraw = [this](TRLSite& site, TRLGraphicSurface& surface, const TRect& rect) {
        Desenhar(site, surface, rect);
        surface.MoveTo(rect.Left, rect.Top + linhaCanhoto_);
        surface.LineTo(rect.Left + EscalaX(605), rect.Top + linhaCanhoto_);
        surface.MoveTo(rect.Left + EscalaX(151), rect.Top + linhaCanhoto_);
        surface.LineTo(rect.Left + EscalaX(151), rect.Top + 63);
    };
    Rotulo(b, "rllDataRecebimento", 3, 28, 145, 8, "DATA DE RECEBIMENTO", 6, false, taLeftJustify, 10);
    Rotulo(b, "rllIdentificacaoRecebedor", 154, 28, 440, 8, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 6, false,
           taLeftJustify, 10);
    Rotulo(b, "rllNFe0", 607, 4, 147, 16, "NF-e", 12, true, taCenter, 0);
    Rotulo(b, "rllNumNF0", 607, 24, 147, 14, "", 10, true, taCenter, 0);
    Rotulo(b, "rllSERIE0", 607, 40, 147, 14, "", 10, true, taCenter, 0);
    // A hidden memo with the same width, font size and word breaking as rlmDadosAdicionais, so
    // that a text wraps alike in both. Change the two together.
    TRLMemo* aux = Memo(b, "rlmDadosAdicionaisAuxiliar", 3, 0, 470, 10, 8, 20);
    aux->SetBreakLongWords(true);
    aux->Visible = false;

    // the stub with the key barcode
    TRLBand& bb = *NovaBanda("rlbReciboHeaderBarra", btHeader, 65);
    bb.BeforePrint = primeiraPagina;
    // This stub starts hidden and the plain one visible; both would print on page 1 if both were
    // left visible.
    bb.Visible = false;
    Tracar(bb, TRect{0, 0, kLarguraDesenho, -2}, true);
    Memo(bb, "rllRecebemosDeBarra", 2, 2, 752, 10, 7, 0)->EditFont().SetName("Times New Roman");
    static_cast<TRLMemo&>(*Controle("rllRecebemosDeBarra")).SetBreakLongWords(true);
    Rotulo(bb, "rllResumoBarra", 2, 17, 752, 10, "", 7, false, taLeftJustify, 0);
    Rotulo(bb, "rllDataRecebimentoBarra", 3, 28, 145, 8, "DATA DE RECEBIMENTO", 6, false, taLeftJustify, 10);
    Rotulo(bb, "rllIdentificacaoRecebedorBarra", 154, 28, 290, 8, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 6,
           false, taLeftJustify, 10);
    auto* barra = new TRLBarcode(&Form());
    barra->SetName("rlbCodigoBarrasRecibo");
    barra->SetParent(&bb);
    barra->SetBarcodeType(bcCode128C);
    barra->SetBounds(450, 30, 286, 34);
    // Barcodes and images are not made by Rotulo or Memo, so they must be registered by hand to be
    // found by name.
    Registrar("rlbCodigoBarrasRecibo", barra);
    Rotulo(bb, "rllNFeBarra", 450, 1, 40, 12, "NF-e", 8, true, taLeftJustify, 0);
    Rotulo(bb, "rllNumNFBarra", 490, 1, 110, 12, "", 8, true, taLeftJustify, 0);
    Rotulo(bb, "rllSERIEBarra", 600, 1, 150, 12, "", 8, false, taLeftJustify, 0);

    TRLBand& d = *NovaBanda("rlbDivisaoRecibo", btHeader, 15);
    d.BeforePrint = primeiraPagina;
    // Draws the cut line as 2-pixel dashes, one every 6 pixels. The last runs from 750 to 752, so
    // no end falls on 755 or 756 and none is stretched to the band's edge.
    for (int x = 0; x < kLarguraDesenho; x += 6) Tracar(d, TRect{x, 7, x + 2, 7}, false);
}

void TfrlDANFeRLRetrato::ConstruirEmitente() {
    TRLBand& b = *NovaBanda("rlbEmitente", btHeader, 184);
    b.BeforePrint = [this](TRLCustomControl&, bool& printIt) { rlbEmitenteBeforePrint(printIt); };
    // Frames carrying this test disappear on continuous forms. A missing fpDANFe counts as an
    // ordinary sheet, and the option is read while drawing, so it may be set after construction.
    // The middle box is added without the test and is drawn either way.
    auto formulario = [this] { return !fpDANFe || !fpDANFe->FormularioContinuo; };
    Tracar(b, TRect{0, 0, 272, 121}, true, formulario);
    Tracar(b, TRect{272, 0, 423, 121}, true);
    Tracar(b, TRect{423, 0, kLarguraDesenho, 121}, true, formulario);
    Rotulo(b, "rllIdentificacaoEmitente", 0, 1, 272, 9, "IDENTIFICAÇÃO DO EMITENTE", 6, false, taCenter, 10);
    Memo(b, "rlmEmitente", 4, 11, 264, 28, 8, 4)->Alignment = taCenter;
    static_cast<TRLMemo&>(*Controle("rlmEmitente")).SetBreakLongWords(true);
    Controle("rlmEmitente")->EditFont().SetName("Times New Roman");
    Controle("rlmEmitente")->EditFont().Style.Include(fsBold);
    auto* logo = new TRLImage(&Form());
    logo->SetName("rliLogo");
    logo->SetParent(&b);
    logo->SetAutoSize(false);
    logo->SetBounds(4, 41, 90, 76);
    logo->SetScaled(true);
    logo->Center = true;
    Registrar("rliLogo", logo);
    Memo(b, "rlmEndereco", 98, 41, 170, 65, 7, 3)->SetBreakLongWords(true);
    Controle("rlmEndereco")->EditFont().SetName("Times New Roman");
    Controle("rlmEndereco")->EditFont().Style.Include(fsBold);

    Rotulo(b, "rllDANFE", 274, 2, 147, 16, "DANFE", 12, true, taCenter, 0);
    Rotulo(b, "rllDocumentoAuxiliar", 274, 19, 147, 11, "DOCUMENTO AUXILIAR DA", 8, false, taCenter, 0);
    Rotulo(b, "rllNotaFiscalEletronica", 274, 30, 147, 11, "NOTA FISCAL ELETRÔNICA", 8, false, taCenter, 0);
    Rotulo(b, "rllEntrada", 280, 45, 106, 11, "0 - ENTRADA", 8, false, taLeftJustify, 0);
    Rotulo(b, "rllTipoSaida", 280, 56, 106, 11, "1 - SAÍDA", 8, false, taLeftJustify, 0);
    Tracar(b, TRect{390, 45, 412, 67}, true, formulario);
    Rotulo(b, "rllEntradaSaida", 390, 48, 22, 16, "", 10, true, taCenter, 0);
    Rotulo(b, "rllNumNF1", 274, 71, 147, 15, "", 10, true, taCenter, 0);
    Rotulo(b, "rllSERIE1", 274, 87, 147, 15, "", 10, true, taCenter, 0);
    // A page counter filled in by the report while printing. It is built by hand, so it needs its
    // own font, registration and tag.
    auto* folha = new TRLSystemInfo(&Form());
    folha->SetName("rliFolha");
    folha->SetParent(&b);
    folha->SetAutoSize(false);
    folha->SetBounds(274, 103, 147, 15);
    folha->SetInfo(itPagePreview);
    folha->SetText("fl. #/#");
    folha->Alignment = taCenter;
    folha->EditFont().SetName("Times New Roman");
    folha->EditFont().SetSize(10);
    folha->EditFont().Style.Include(fsBold);
    Registrar("rliFolha", folha);
    tags_[folha] = 0;

    // status text first: the barcode prints over it
    Rotulo(b, "rllXmotivo", 427, 6, 325, 34, "", 14, true, taCenter, 0)->Layout = tlCenter;
    rlbCodigoBarras_ = new TRLBarcode(&Form());
    rlbCodigoBarras_->SetName("rlbCodigoBarras");
    rlbCodigoBarras_->SetParent(&b);
    rlbCodigoBarras_->SetBarcodeType(bcCode128C);
    // Code 128 set C packs two digits in a symbol, so the 44 digits of an access key take 277
    // modules: 11 for the start, 22 pairs and a check symbol at 11 each, and 13 for the stop. At
    // one pixel per module that fits in 286; a narrower box would not leave room for much less
    // than this.
    rlbCodigoBarras_->SetBounds(446, 6, 286, 34);
    Registrar("rlbCodigoBarras", rlbCodigoBarras_);
    Tracar(b, TRect{423, 44, kLarguraDesenho, 44}, false, formulario);
    Rotulo(b, "rllChaveAcesso", 425, 45, 329, 8, "CHAVE DE ACESSO", 6, false, taCenter, 0);
    TRLLabel* chave = Rotulo(b, "rllChave", 425, 53, 329, 14, "", 9, true, taCenter, 0);
    chave->Layout = tlCenter;
    Tracar(b, TRect{423, 70, kLarguraDesenho, 70}, false, formulario);
    Rotulo(b, "rllDadosVariaveis1a", 425, 73, 329, 15, "Consulta de autenticidade no portal nacional da NF-e", 8,
           false, taCenter, 704);
    Rotulo(b, "rllDadosVariaveis1b", 425, 88, 329, 15, "www.nfe.fazenda.gov.br/portal", 8, false, taCenter, 704);
    Rotulo(b, "rllDadosVariaveis1c", 425, 103, 329, 15, "ou no site da Sefaz Autorizadora", 8, false, taCenter,
           704);
    auto* barraFS = new TRLBarcode(&Form());
    barraFS->SetName("rlbCodigoBarrasFS");
    barraFS->SetParent(&b);
    barraFS->SetBarcodeType(bcCode128C);
    // Lies over the consultation lines, from 76 to 110 against their 73 to 118, so showing it
    // calls for hiding them.
    barraFS->SetBounds(463, 76, 253, 34);
    barraFS->Visible = false;
    Registrar("rlbCodigoBarrasFS", barraFS);

    // The bottom of the three boxes above, so the grid's top line falls on theirs and no double
    // rule appears.
    const int base = 121;
    Celula(b, base, 0, 0, 423, "NATUREZA DA OPERAÇÃO", "rllNatOperacao");
    // The index that the next cell's divider will get in the band's list. Nothing may be added to
    // that list between this line and the Celula call, or the visibility test set below would go
    // to another line.
    const std::size_t divisorProtocolo = tracos_[&b].size();
    Celula(b, base, 0, 423, kLarguraDesenho, "PROTOCOLO DE AUTORIZAÇÃO DE USO", "rllDadosVariaveis3", taCenter);
    Apelidar("rllDadosVariaveis3_Descricao", "rllDadosVariaveis3_Legenda");
    // the authority's reason for a refused invoice, which has no protocol:
    // the protocol's cell, wrapped (placed and fitted as it prints)
    TRLMemo* recusa = Memo(b, "rlmXmotivo", 425, base + 1, 329, 28, 9, 0);
    recusa->EditFont().Style.Include(fsBold);
    recusa->Alignment = taCenter;
    recusa->SetBreakLongWords(true);
    recusa->Visible = false;
    // the cell keeps its divider while it shows the reason instead of a protocol
    const TRLCustomControl* legendaProtocolo = Controle("rllDadosVariaveis3_Legenda");
    // Replaces the test Celula gave this divider, which looks at the caption alone and would drop
    // the line while the refusal reason is shown.
    tracos_[&b].at(divisorProtocolo).visivel = [legendaProtocolo, recusa] {
        return legendaProtocolo->Visible || recusa->Visible;
    };
    Celula(b, base, 1, 0, 252, "INSCRIÇÃO ESTADUAL", "rllInscricaoEstadual");
    Celula(b, base, 1, 252, 504, "INSCRIÇÃO ESTADUAL DO SUBST. TRIBUT.", "rllInscrEstSubst");
    Celula(b, base, 1, 504, kLarguraDesenho, "CNPJ", "rllCNPJ");
    Quadro(b, base, 2);
}

void TfrlDANFeRLRetrato::ConstruirDestinatario() {
    TRLBand& b = *NovaBanda("rlbDestinatario", btTitle, 105);
    Rotulo(b, "rllTituloDestinatario", 0, 0, 756, 12, "DESTINATÁRIO / REMETENTE", 7, true, taLeftJustify, 30);
    // The cells of a row have to cover 0 to 756 without gaps, each starting where the one before
    // ends, because only left dividers are drawn. The shared edges at 452 and 646 keep the
    // dividers of different rows in line.
    Celula(b, kFaixa, 0, 0, 452, "NOME / RAZÃO SOCIAL", "rllDestNome");
    Celula(b, kFaixa, 0, 452, 646, "CNPJ / CPF", "rllDestCNPJ");
    Celula(b, kFaixa, 0, 646, kLarguraDesenho, "DATA DA EMISSÃO", "rllEmissao", taCenter);
    Celula(b, kFaixa, 1, 0, 374, "ENDEREÇO", "rllDestEndereco");
    Celula(b, kFaixa, 1, 374, 552, "BAIRRO / DISTRITO", "rllDestBairro");
    Celula(b, kFaixa, 1, 552, 646, "CEP", "rllDestCEP", taCenter);
    Celula(b, kFaixa, 1, 646, kLarguraDesenho, "DATA SAÍDA / ENTRADA", "rllSaida", taCenter);
    Celula(b, kFaixa, 2, 0, 261, "MUNICÍPIO", "rllDestCidade");
    Celula(b, kFaixa, 2, 261, 410, "FONE / FAX", "rllDestFone");
    Celula(b, kFaixa, 2, 410, 452, "UF", "rllDestUF", taCenter);
    Celula(b, kFaixa, 2, 452, 646, "INSCRIÇÃO ESTADUAL", "rllDestIE");
    Celula(b, kFaixa, 2, 646, kLarguraDesenho, "HORA DA SAÍDA", "rllHoraSaida", taCenter);
    Quadro(b, kFaixa, 3);
}

// Builds one box for either place, with p as part of each name: "Retirada" gives the band
// rlbRetirada and the value rllRetiradaNome. A new call needs its own p, or Registrar throws on
// the repeated names. The band stays hidden until it is switched on.
void TfrlDANFeRLRetrato::ConstruirLocal(const std::string& p, const std::string& titulo) {
    TRLBand& b = *NovaBanda("rlb" + p, btTitle, 105);
    b.Visible = false;
    Rotulo(b, "rllTitulo" + p, 0, 0, 756, 12, titulo, 7, true, taLeftJustify, 30);
    Celula(b, kFaixa, 0, 0, 452, "NOME / RAZÃO SOCIAL", "rll" + p + "Nome");
    Celula(b, kFaixa, 0, 452, 646, "CNPJ / CPF", "rll" + p + "CNPJ");
    Celula(b, kFaixa, 0, 646, kLarguraDesenho, "INSCRIÇÃO ESTADUAL", "rll" + p + "IE");
    Celula(b, kFaixa, 1, 0, 452, "ENDEREÇO", "rll" + p + "Endereco");
    Celula(b, kFaixa, 1, 452, 646, "BAIRRO / DISTRITO", "rll" + p + "Bairro");
    Celula(b, kFaixa, 1, 646, kLarguraDesenho, "CEP", "rll" + p + "CEP", taCenter);
    Celula(b, kFaixa, 2, 0, 601, "MUNICÍPIO", "rll" + p + "Cidade");
    Celula(b, kFaixa, 2, 601, 646, "UF", "rll" + p + "UF", taCenter);
    Celula(b, kFaixa, 2, 646, kLarguraDesenho, "TELEFONE / FAX", "rll" + p + "Fone");
    Quadro(b, kFaixa, 3);
}

void TfrlDANFeRLRetrato::ConstruirFatura() {
    TRLBand& f = *NovaBanda("rlbFaturaReal", btTitle, 45);
    Rotulo(f, "rllTituloFatura", 0, 0, 756, 12, "FATURA", 7, true, taLeftJustify, 30);
    Celula(f, kFaixa, 0, 0, 264, "PAGAMENTO", "rllFatura");
    // Has to follow the Celula call that creates the label, since L throws for a name not yet
    // registered.
    L("rllFatura").SetCaption("01");
    Apelidar("rllPagamento", "rllFatura_Legenda");
    Celula(f, kFaixa, 0, 264, 439, "NÚMERO", "rllFatNumero");
    Celula(f, kFaixa, 0, 439, 541, "VALOR ORIGINAL", "rllFatVOrig", taRightJustify);
    Celula(f, kFaixa, 0, 541, 652, "VALOR DESCONTO", "rllFatVDesc", taRightJustify);
    Celula(f, kFaixa, 0, 652, kLarguraDesenho, "VALOR LÍQUIDO", "rllFatVLiq", taRightJustify);
    Quadro(f, kFaixa, 1);

    // instalments and payments: four columns of 189 px, the last one to the band's edge
    auto grade = [this](const std::string& banda, const std::string& titulo, int celulas, bool duplicata) {
        TRLBand& b = *NovaBanda(banda, btTitle, 44);
        b.Visible = false;
        Rotulo(b, banda + "Titulo", 0, 0, 756, 12, titulo, 7, true, taLeftJustify, 30);
        for (int col = 0; col < 4; ++col) {
            const int x = col * 189;
            // An instalment column is split in three (number, due date, value) and a payment
            // column in two, with the value at the same offset of 125 in both.
            if (duplicata) {
                Rotulo(b, banda + "Num" + std::to_string(col), x + 2, kFaixa + 1, 60, 8, "Nº DUPLICATA", 6, false,
                       taLeftJustify, 10);
                Rotulo(b, banda + "Venc" + std::to_string(col), x + 64, kFaixa + 1, 60, 8, "VENC.", 6, false,
                       taLeftJustify, 10);
            } else {
                Rotulo(b, banda + "Desc" + std::to_string(col), x + 2, kFaixa + 1, 120, 8, "DESCRIÇÃO", 6, false,
                       taLeftJustify, 10);
            }
            Rotulo(b, banda + "Valor" + std::to_string(col), x + 125, kFaixa + 1, 61, 8, "VALOR", 6, false,
                   taRightJustify, 10);
            if (col > 0) Tracar(b, TRect{x, kFaixa, x, -3}, false);
        }
        Tracar(b, TRect{0, kFaixa, kLarguraDesenho, -3}, true);
        for (int i = 0; i < celulas; ++i) {
            const int col = i % 4, lin = i / 4, x = col * 189, y = kFaixa + 14 + 13 * lin;
            // Instalment names count from 1 and payment names from 0: rllFatNum1 to rllFatNum60,
            // but RLPagDescricao0 to RLPagDescricao15. Code that looks them up by number must keep
            // to this.
            const std::string n = std::to_string(duplicata ? i + 1 : i);
            if (duplicata) {
                CelulaDeGrade(b, "rllFatNum" + n, x + 2, y, 62, taLeftJustify);
                CelulaDeGrade(b, "rllFatData" + n, x + 64, y, 61, taLeftJustify);
                CelulaDeGrade(b, "rllFatValor" + n, x + 125, y, 61, taRightJustify);
            } else {
                CelulaDeGrade(b, "RLPagDescricao" + n, x + 2, y, 123, taLeftJustify);
                CelulaDeGrade(b, "RLPagValor" + n, x + 125, y, 61, taRightJustify);
            }
        }
    };
    grade("rlbFatura", "DUPLICATAS", 60, true);
    grade("rlbPagamentoReal", "PAGAMENTO", 16, false);
}

void TfrlDANFeRLRetrato::ConstruirImposto() {
    TRLBand& b = *NovaBanda("rlbImposto", btTitle, 75);
    Rotulo(b, "rllTituloImposto", 0, 0, 756, 12, "CÁLCULO DO IMPOSTO", 7, true, taLeftJustify, 30);
    // first-row positions are set by the fill (with or without the approximate taxes)
    const char* linha1[][2] = {{"BASE DE CÁLCULO DO ICMS", "rllBaseICMS"},
                               {"VALOR DO ICMS", "rllValorICMS"},
                               {"BASE CÁLC. ICMS SUBST.", "rllBaseICMSST"},
                               {"VALOR DO ICMS SUBST.", "rllValorICMSST"},
                               {"VALOR APROX. DOS TRIBUTOS", "rllTotalTributos"},
                               {"VALOR TOTAL DOS PRODUTOS", "rllTotalProdutos"}};
    // Seven edges for six cells: cell i runs from entry i to entry i + 1, so neighbours always
    // meet. The last entry must stay kLarguraDesenho for the final cell to follow the band's
    // width.
    const int x1[] = {0, 112, 228, 344, 460, 576, kLarguraDesenho};
    for (int i = 0; i < 6; ++i)
        Celula(b, kFaixa, 0, x1[i], x1[i + 1], linha1[i][0], linha1[i][1], taRightJustify);
    const char* linha2[][2] = {{"VALOR DO FRETE", "rllValorFrete"},   {"VALOR DO SEGURO", "rllValorSeguro"},
                               {"DESCONTO", "rllDescontos"},          {"OUTRAS DESP. ACESS.", "rllAcessorias"},
                               {"VALOR DO IPI", "rllValorIPI"},       {"VALOR TOTAL DA NOTA", "rllTotalNF"}};
    const int x2[] = {0, 115, 230, 346, 461, 576, kLarguraDesenho};
    for (int i = 0; i < 6; ++i)
        Celula(b, kFaixa, 1, x2[i], x2[i + 1], linha2[i][0], linha2[i][1], taRightJustify);
    Quadro(b, kFaixa, 2);
}

void TfrlDANFeRLRetrato::ConstruirTransporte() {
    TRLBand& b = *NovaBanda("rlbTransp", btTitle, 105);
    Rotulo(b, "rllTituloTransp", 0, 0, 756, 12, "TRANSPORTADOR / VOLUMES TRANSPORTADOS", 7, true, taLeftJustify,
           30);
    Celula(b, kFaixa, 0, 0, 331, "RAZÃO SOCIAL", "rllTransNome");
    Celula(b, kFaixa, 0, 331, 434, "FRETE POR CONTA", "rllTransModFrete");
    Celula(b, kFaixa, 0, 434, 499, "CÓDIGO ANTT", "rllTransCodigoANTT");
    Celula(b, kFaixa, 0, 499, 584, "PLACA DO VEÍCULO", "rllTransPlaca");
    Celula(b, kFaixa, 0, 584, 612, "UF", "rllTransUFPlaca", taCenter);
    Celula(b, kFaixa, 0, 612, kLarguraDesenho, "CNPJ / CPF", "rllTransCNPJ");
    Celula(b, kFaixa, 1, 0, 331, "ENDEREÇO", "rllTransEndereco");
    // The first two rows share the edges 331, 584 and 612, which keeps their dividers in line;
    // move one and the other row has to move too.
    Celula(b, kFaixa, 1, 331, 584, "MUNICÍPIO", "rllTransCidade");
    Celula(b, kFaixa, 1, 584, 612, "UF", "rllTransUF", taCenter);
    Celula(b, kFaixa, 1, 612, kLarguraDesenho, "INSCRIÇÃO ESTADUAL", "rllTransIE");
    Celula(b, kFaixa, 2, 0, 107, "QUANTIDADE", "rllTransQTDE", taRightJustify);
    Celula(b, kFaixa, 2, 107, 219, "ESPÉCIE", "rllTransEspecie");
    Celula(b, kFaixa, 2, 219, 331, "MARCA", "rllTransMarca");
    Celula(b, kFaixa, 2, 331, 509, "NUMERAÇÃO", "rllTransNumeracao");
    Celula(b, kFaixa, 2, 509, 635, "PESO BRUTO", "rllTransPesoBruto", taRightJustify);
    Celula(b, kFaixa, 2, 635, kLarguraDesenho, "PESO LÍQUIDO", "rllTransPesoLiq", taRightJustify);
    Quadro(b, kFaixa, 3);
}

void TfrlDANFeRLRetrato::ConstruirAvisos() {
    TRLBand& c = *NovaBanda("rlbCanceladaDenegada", btColumnHeader, 45);
    c.Visible = false;
    Rotulo(c, "RLLCanceladaDenegada", 0, 8, 756, 30, "", 20, true, taCenter, 0)->Layout = tlCenter;
    // each line as tall as its font's ascent and descent (9 points take 14
    // pixels, 6 points 9), so the descenders of the notice stay clear of
    // the line under it within the band's 23 pixels
    TRLBand& a = *NovaBanda("rlbAvisoContingencia", btColumnHeader, 23);
    a.Visible = false;
    Rotulo(a, "rllAvisoContingencia", 0, 0, 756, 14, "", 9, true, taCenter, 0);
    Rotulo(a, "rllContingencia", 0, 14, 756, 9, "", 6, false, taCenter, 0);
}

void TfrlDANFeRLRetrato::ConstruirRodapes() {
    TRLBand& s = *NovaBanda("rlbContinuacaoInformacoesComplementares", btSummary, 40);
    // Undoes the fixed height NovaBanda gives, so that this band can grow with its text. The memo
    // below is made self-sizing for the same reason.
    s.SetAutoSize(true);
    s.SetAutoExpand(true);
    s.BeforePrint = [this](TRLCustomControl&, bool& printIt) {
        rlbContinuacaoInformacoesComplementaresBeforePrint(printIt);
    };
    Rotulo(s, "rllContinuacao", 0, 0, 756, 12, "CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES", 7, true,
           taLeftJustify, 30);
    TRLMemo* cont = Memo(s, "rlmContinuacaoDadosAdicionais", 3, 14, 750, 12, 8, 20);
    cont->SetAutoSize(true);
    // With a Bottom of -1 the frame closes on the band's last pixel row whatever height the text
    // has given it.
    Tracar(s, TRect{0, 12, kLarguraDesenho, -1}, true);

    TRLBand& i = *NovaBanda("rlbISSQN", btFooter, 45);
    i.Visible = false;
    i.AlignToBottom = true;
    Rotulo(i, "rllTituloISSQN", 0, 0, 756, 12, "CÁLCULO DO ISSQN", 7, true, taLeftJustify, 30);
    Celula(i, kFaixa, 0, 0, 187, "INSCRIÇÃO MUNICIPAL", "rllISSQNInscricao");
    Celula(i, kFaixa, 0, 187, 373, "VALOR TOTAL DOS SERVIÇOS", "rllISSQNValorServicos", taRightJustify);
    Celula(i, kFaixa, 0, 373, 560, "BASE DE CÁLCULO DO ISSQN", "rllISSQNBaseCalculo", taRightJustify);
    Celula(i, kFaixa, 0, 560, kLarguraDesenho, "VALOR DO ISSQN", "rllISSQNValorISSQN", taRightJustify);
    Quadro(i, kFaixa, 1);

    TRLBand& d = *NovaBanda("rlbDadosAdicionais", btFooter, 137);
    d.AlignToBottom = true;
    Rotulo(d, "rllTituloDadosAdicionais", 0, 0, 756, 12, "DADOS ADICIONAIS", 7, true, taLeftJustify, 30);
    // In a height of 137, a Bottom of -13 puts the frame's lower line at 124. The memos end at
    // 123, inside it, and the two small texts at the foot start at 125, below it. Changing the
    // band's height moves the frame but not those controls.
    Tracar(d, TRect{0, 12, 476, -13}, true);
    Tracar(d, TRect{476, 12, kLarguraDesenho, -13}, true);
    Rotulo(d, "rllInformacoesComplementares", 3, 13, 300, 8, "INFORMAÇÕES COMPLEMENTARES", 6, false, taLeftJustify,
           10);
    // The homologation notice lies inside the complementary information's
    // box, at its foot and behind its text: created before the memo, it is
    // drawn first, in a light grey, and fitted to the box at print time.
    TRLLabel* homolog = Rotulo(d, "rllHomologacao", 3, 22, 470, 101, "", 14, true, taCenter, 0);
    homolog->Layout = tlBottom;
    homolog->EditFont().Color = 0x00C8C8C8;
    homolog->Visible = false;
    homolog->BeforePrint = [this](TRLCustomControl& c, bool& printIt) {
        printIt = true;
        // The box is read at print time because its position and size may have changed since
        // construction. The bounds must be copied before the text is fitted, as the fitting works
        // on the label's cell.
        const TRLCustomControl& caixa = *Controle("rlmDadosAdicionais");
        c.SetBounds(caixa.Left(), caixa.Top(), caixa.Width(), caixa.Height());
        TDFeReportTavrin::CaberRotuloNaCelula(static_cast<TRLLabel&>(c), 14);
    };
    // fixed boxes: a word wider than the box breaks inside it (the growing
    // memos of the items and the continuation get their long words broken
    // by the fill instead, see QuebrarPalavrasLongas)
    Memo(d, "rlmDadosAdicionais", 3, 22, 470, 101, 8, 20)->SetBreakLongWords(true);
    Rotulo(d, "rllReservadoFisco", 479, 13, 200, 8, "RESERVADO AO FISCO", 6, false, taLeftJustify, 10);
    Memo(d, "rlmDadosFisco", 479, 22, 274, 101, 8, 20)->SetBreakLongWords(true);
    TRLLabel* usuario = Rotulo(d, "rllUsuario", 2, 125, 400, 10, "", 6, false, taLeftJustify, 0);
    usuario->EditFont().Style.Include(fsItalic);
    // The two foot texts share the line without touching: the left one ends at 402 and this one
    // starts at 404. It ends at 754, so it also counts as reaching the right edge.
    TRLLabel* sistema = Rotulo(d, "rllSistema", 404, 125, 350, 10, "", 6, false, taRightJustify, 0);
    sistema->EditFont().Style.Include(fsItalic);

    // The watermark sits on the report itself: the report prints its plain
    // controls when a page opens, before any band, so the picture lies
    // behind the bands. The fill places it on each page.
    auto* marca = new TRLImage(&Form());
    marca->SetName("rliMarcaDagua1");
    marca->SetParent(&RLNFe());
    marca->SetAutoSize(false);
    marca->SetBounds(0, 300, 353, 245);
    marca->SetScaled(true);
    marca->Center = true;
    // Starts hidden, so no empty picture is printed when there is no watermark to show.
    marca->Visible = false;
    Registrar("rliMarcaDagua1", marca);
}

}  // namespace vrel
