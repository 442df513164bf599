#include "danfe/frlDANFeRLPaisagem.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "danfe/VrelNFeDANFeRL.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/Text.h"
#include "report/RLMetaVCL.h"
#include "report/RLTextPlacement.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {
constexpr int kFaixa = 12;  // the portrait's title strip above a box (kept blank here)

// The boxes that carry a turned title, with its lines.
struct TTituloBanda {
    const char* banda;
    std::vector<std::string> linhas;
    // the short form, for a box too short for the whole words at 6 points
    std::vector<std::string> curto;
};
const TTituloBanda kTitulos[] = {
    {"rlbDestinatario", {"DESTINATÁRIO", "/ REMETENTE"}, {"DEST."}},
    {"rlbRetirada", {"INFORMAÇÕES", "DE RETIRADA"}, {"RETIRADA"}},
    {"rlbEntrega", {"INFORMAÇÕES", "DE ENTREGA"}, {"ENTREGA"}},
    {"rlbFaturaReal", {"FATURA"}, {"FAT."}},
    {"rlbFatura", {"DUPLICATA"}, {"DUPL"}},
    {"rlbPagamentoReal", {"PAGAMENTO"}, {"PAGT"}},
    {"rlbImposto", {"CÁLCULO", "DO IMPOSTO"}, {"IMPOSTO"}},
    {"rlbTransp", {"TRANSPORTADOR", "VOL. TRANSP."}, {"TRANSP."}},
    {"rlbISSQN", {"ISSQN"}, {"ISS"}},
    {"rlbDadosAdicionais", {"DADOS", "ADICIONAIS"}, {"DADOS", "ADIC."}},
};
// The bands that continue the transport box's volumes.
const TTituloBanda kTituloVolumes{"", {"CONTINUAÇÃO", "VOL. TRANSP."}, {"VOL."}};

// The size a turned title's line prints at: stretched into its area, its
// proportions kept (as the report engine draws a turned label with
// StretchAngleLabels), whatever its font's own size.
double TamanhoImpresso(const TFont& fonte, const std::string& texto, int largura, int altura) {
    TFont grande;
    grande.Assign(fonte);
    grande.SetSize(fonte.Size() * 4);
    const int tw = std::max(1, MeasureTextWidth(grande, Utf8ToCp1252(texto) + " "));
    const int th = std::max(1, MeasureTextHeight(grande));
    return fonte.Size() * 4.0 * std::min(static_cast<double>(largura) / th, static_cast<double>(altura) / tw);
}

// Bands that print on every page: from page 2 on they take the stub's width.
const char* const kBandasDeTodasAsPaginas[] = {
    "rlbEmitente",          "rlbCabecalhoItens",   "rlbItens", "RLBandInfAd", "rlbContinuacaoInformacoesComplementares",
    "rlbCanceladaDenegada", "rlbAvisoContingencia"};

// The right-hand item columns from the IPI value on, with the two ICMS ST
// columns before it: relative widths of the space they share.
struct TColunaDireita {
    const char* campo;
    const char* legenda1;
    const char* legenda2;
    int peso;
};
const TColunaDireita kColunasDireita[] = {
    {"txtBaseICMSST", "lblBaseICMSSTSup", "lblBaseICMSSTInf", 52},
    {"txtValorICMSST", "lblValorICMSSTSup", "lblValorICMSSTInf", 44},
    {"txtValorIPI", "lblValorIPISup", "lblValorIPIInf", 44},
    {"txtAliqICMS", "lblAliqICMS", nullptr, 29},
    {"txtAliqIPI", "lblAliqIPI", nullptr, 30},
};
constexpr int kLarguraEAN = 84;
constexpr int kCelulasPorLinha = 5;   // instalment and payment cells in a row
constexpr int kCelulasVisiveis = 15;  // cells of the box; the rest continue after the items
constexpr int kPrimeiraLinhaDaGrade = kFaixa + 14;  // a grid's first row of cells, under its headings
constexpr int kPassoDaGrade = 12;  // from one row of one-line cells to the next
// The height of a grid's band whose rows end at `fim`: the frame 2 below
// them, and never less than one row's.
int AlturaDaGrade(int fim) { return std::max(fim, kPrimeiraLinhaDaGrade + kPassoDaGrade) + 2; }
const std::string kContinuacaoDuplicatas = "rlbContinuacaoDuplicatas";
const std::string kContinuacaoPagamentos = "rlbContinuacaoPagamentos";
constexpr int kLarguraPainelNumerico = 631;  // the item table's numeric columns
}  // namespace

TfrlDANFeRLPaisagem::TfrlDANFeRLPaisagem() {
    Form().SetName("frlDANFeRLPaisagem");
    RLNFe().SetTitle("Danfe Paisagem");
    RLNFe().PageSetup().SetOrientation(poLandscape);
    separadorCep_ = " CEP:";
    // the switch is program-wide: set for this layout's run, put back after it
    esticarGiradosAntes_ = StretchAngleLabels();
    SetStretchAngleLabels(true);
    ConstruirTitulos();
    ConstruirColunasST();
    ConstruirContinuacoes();
    DividirRodape();
    CaixasDoCabecalho();
    // frames and lines of every band follow the band's place on the page
    for (auto& [nome, banda] : bandas_) SeguirOLugarDaBanda(*banda);
    for (const char* nome : kBandasDeTodasAsPaginas) {
        TRLBand& banda = *Banda(nome);
        auto antes = banda.BeforePrint;
        // the page's places before the band's own step, which fits texts to
        // their cells (and sizes the item row by them), and again after it,
        // which takes the stub's width back when page 2 opens
        banda.BeforePrint = [this, antes](TRLCustomControl& sender, bool& printIt) {
            AplicarLarguraRecuperada(sender);
            if (antes) antes(sender, printIt);
            AplicarLarguraRecuperada(sender);
        };
    }
    RLNFe().OnPageEnding = [this](TRLCustomReport&) {
        if (RLNFe().PageNumber() == 1) DesenharCanhoto(RLNFe().PageSurface());
    };
}

void TfrlDANFeRLPaisagem::SeguirOLugarDaBanda(TRLBand& banda) {
    auto desenho = banda.OnDraw;
    banda.OnDraw = [this, desenho](TRLSite& site, TRLGraphicSurface& surface, const TRect& rect) {
        TRect r = rect;
        r.Left += Recuo(site);
        if (TemTitulo(site)) {
            // the box starts at the band's top (its title strip is gone)
            r.Top -= kFaixa;
            // the title column's frame, beside the box
            surface.Pen = TPen{};
            surface.Brush = TBrush{clWhite, bsClear};
            const int base = site.Name() == "rlbDadosAdicionais" ? rect.Height() - 13 : rect.Height() - 2;
            surface.Rectangle(rect.Left + recuoPagina_, rect.Top, r.Left + 1, rect.Top + base + 1);
        }
        if (desenho) desenho(site, surface, r);
        auto s = separadores_.find(&site);
        if (s == separadores_.end()) return;
        surface.Pen = TPen{};
        for (int x : s->second) {
            surface.MoveTo(r.Left + x, rect.Top);
            surface.LineTo(r.Left + x, rect.Bottom - 1);
        }
    };
}

void TfrlDANFeRLPaisagem::PrepararBandaDeVolumes(TRLBand& banda) {
    // a box with its turned title, as the transport box
    ConstruirTitulo(banda, kTituloVolumes.linhas, kTituloVolumes.curto);
    SeguirOLugarDaBanda(banda);
}

TfrlDANFeRLPaisagem::~TfrlDANFeRLPaisagem() { SetStretchAngleLabels(esticarGiradosAntes_); }

void TfrlDANFeRLPaisagem::DividirRodape() {
    // the complementary information takes 705 px after the title column (735
    // from the body's left), the authority's box the rest; set before the fill
    // splits the text by the box's width
    constexpr int kDivisao = 705, kDivisaoRetrato = 476;
    TRLBand& d = *Banda("rlbDadosAdicionais");
    for (TTraco& t : tracos_[&d]) {
        if (t.r.Right == kDivisaoRetrato) t.r.Right = kDivisao;
        if (t.r.Left == kDivisaoRetrato) t.r.Left = kDivisao;
    }
    TRLCustomControl& caixa = *Controle("rlmDadosAdicionais");
    caixa.SetWidth(kDivisao - 6);
    // the caption keeps its width; the memo still ends at the band's edge
    Controle("rllReservadoFisco")->SetLeft(kDivisao + 3);
    TRLCustomControl& fisco = *Controle("rlmDadosFisco");
    const int direita = fisco.Left() + fisco.Width();
    fisco.SetBounds(kDivisao + 3, fisco.Top(), std::max(4, direita - kDivisao - 3), fisco.Height());
}

void TfrlDANFeRLPaisagem::CaixasDoCabecalho() {
    // The header over the wider body: the issuer's box 428 wide, the DANFE
    // box 150, the key box the rest (434 on page 1). Set before the fill, so
    // that the right-most cells still grow to the band's edge with it.
    constexpr int kEmitenteRetrato = 272, kChaveRetrato = 423, kDireitaRetrato = 756;
    constexpr int kEmitente = 428, kChave = 578, kLarguraChave = 434;
    constexpr int dEmitente = kEmitente - kEmitenteRetrato, dChave = kChave - kChaveRetrato;
    larguraEmitente_ = kEmitente;
    xCaixaChave_ = kChave;
    TRLBand& b = *Banda("rlbEmitente");
    // the rows under the boxes: nature of operation to the key box, the
    // registration row in three equal cells
    const int registro[] = {0, 252, 504, kDireitaRetrato};
    const int registroPaisagem[] = {0, 337, 674, kDireitaRetrato};
    auto celula = [&](int x0, int x1, int linha) {
        int novo0 = x0, novo1 = x1;
        if (linha == 0) {
            if (x0 == kChaveRetrato) novo0 = kChave;
            if (x1 == kChaveRetrato) novo1 = kChave;
        } else {
            for (int i = 0; i < 4; ++i) {
                if (x0 == registro[i]) novo0 = registroPaisagem[i];
                if (x1 == registro[i]) novo1 = registroPaisagem[i];
            }
        }
        return std::pair<int, int>{novo0 - x0, (novo1 - novo0) - (x1 - x0)};
    };
    std::set<const TRLCustomControl*> nasLinhas;
    for (const TNaLinha& n : naLinha_) {
        if (n.c->Parent() != &b) continue;
        nasLinhas.insert(n.c);
        // a caption sits 2 right of its divider, a value 3; both end as far before the next
        const int margem = n.valor ? 3 : 2;
        const int x0 = n.c->Left() - margem, x1 = n.c->Left() + n.c->Width() + margem;
        const bool direita = std::find(aDireita_.begin(), aDireita_.end(), n.c) != aDireita_.end();
        const auto [dx, dw] = celula(x0, direita ? kDireitaRetrato : x1, n.linha);
        n.c->SetBounds(n.c->Left() + dx, n.c->Top(), n.c->Width() + dw, n.c->Height());
    }
    for (TTraco& t : tracos_[&b]) {
        if (t.base >= 0) {
            const int x = t.r.Left + celula(t.r.Left, kDireitaRetrato, t.linha).first;
            t.r.Left = t.r.Right = x;
            continue;
        }
        for (int* x : {&t.r.Left, &t.r.Right}) {
            if (*x == kEmitenteRetrato) *x = kEmitente;
            else if (*x == kChaveRetrato) *x = kChave;
            else if (*x > kEmitenteRetrato && *x < kChaveRetrato) *x += dEmitente;
        }
    }
    for (TRLControl* filho : b.Children()) {
        auto* c = ControlCast<TRLCustomControl>(filho);
        if (!c || nasLinhas.count(c)) continue;
        const bool direita = std::find(aDireita_.begin(), aDireita_.end(), c) != aDireita_.end();
        if (c->Left() < kEmitenteRetrato) {
            // the issuer's name, address and box caption take the wider box; the logo keeps its size
            if (c->Left() + c->Width() >= kEmitenteRetrato - 4) c->SetWidth(c->Width() + dEmitente);
        } else if (c->Left() < kChaveRetrato) {
            c->SetLeft(c->Left() + dEmitente);
            if (c->Left() + c->Width() > kChave - 2) c->SetWidth(kChave - 2 - c->Left());
        } else if (direita) {
            // the key box's lines still end at the band's edge
            c->SetBounds(c->Left() + dChave, c->Top(), c->Width() - dChave, c->Height());
        } else {
            // the rest keeps its place in the middle of the key box
            c->SetLeft(c->Left() + dChave + (kLarguraChave - (kDireitaRetrato - kChaveRetrato)) / 2);
        }
    }
}

void TfrlDANFeRLPaisagem::ConstruirTitulos() {
    for (const TTituloBanda& t : kTitulos)
        if (TRLBand* banda = Banda(t.banda)) ConstruirTitulo(*banda, t.linhas, t.curto);
}

void TfrlDANFeRLPaisagem::ConstruirTitulo(TRLBand& banda, const std::vector<std::string>& linhas,
                                          const std::vector<std::string>& curto) {
    TTituloGirado titulo{&banda, {}, linhas, curto};
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        auto* label = new TRLAngleLabel(&Form());
        label->SetName(banda.Name() + "TituloGirado" + std::to_string(i + 1));
        label->SetParent(&banda);
        label->SetAutoSize(false);
        label->SetAngle(90);
        label->EditFont().SetName("Times New Roman");
        label->EditFont().SetSize(7);
        label->EditFont().Style.Include(fsBold);
        label->Alignment = taCenter;
        label->Layout = tlCenter;
        label->SetCaption(linhas[i]);
        Registrar(label->Name(), label);
        titulo.linhas.push_back(label);
    }
    titulos_.push_back(std::move(titulo));
}

void TfrlDANFeRLPaisagem::ConstruirColunasST() {
    TRLBand& cab = *Banda("rlbCabecalhoItens");
    TRLBand& itens = *Banda("rlbItens");
    for (const auto& [nome, texto] : std::vector<std::pair<std::string, std::string>>{
             {"lblBaseICMSSTSup", "BASE CALC"},
             {"lblBaseICMSSTInf", "ICMS S.T."},
             {"lblValorICMSSTSup", "VALOR"},
             {"lblValorICMSSTInf", "ICMS S.T."},
             {"lblEAN", "EAN"}}) {
        const bool inferior = nome.find("Inf") != std::string::npos;
        Rotulo(cab, nome, 0, inferior ? 21 : 14, 40, 7, texto, 6, false, taCenter, 10);
    }
    L("lblEAN").SetTop(18);
    // cells of the item row as the portrait's: each grows a line at a time
    for (const char* campo : {"txtBaseICMSST", "txtValorICMSST", "txtEAN"}) {
        TRLMemo* m = Memo(itens, campo, 0, 1, 40, 9, 6, 705);
        m->SetAutoSize(true);
        if (std::string_view(campo) != "txtEAN") m->Alignment = taRightJustify;
    }
}

int TfrlDANFeRLPaisagem::LarguraDoCorpo() {
    return TfrlDANFeRLRetrato::LarguraDoCorpo() - (larguraDoCanhotoDevolvida_ ? 0 : kLarguraLateral);
}

bool TfrlDANFeRLPaisagem::TemTitulo(const TRLSite& banda) const {
    return std::any_of(titulos_.begin(), titulos_.end(), [&](const TTituloGirado& t) { return t.banda == &banda; });
}

int TfrlDANFeRLPaisagem::Recuo(const TRLSite& banda) const {
    return recuoPagina_ + (TemTitulo(banda) ? kColunaTitulo : 0);
}

int TfrlDANFeRLPaisagem::LarguraDe(const TRLSite& banda) const {
    return larguraBanda_ - (TemTitulo(banda) ? kColunaTitulo : 0);
}

int TfrlDANFeRLPaisagem::EscalaColuna(int x, int largura) const {
    // The numeric columns lie in a panel 631 px wide at the band's right,
    // starting one right of the 380 px left panel on page 1 (and 73 px
    // further right once the stub's width is taken back); the divider before
    // the NCM closes the left panel. Each portrait column start maps to its
    // place in the panel; the code and the description keep the left panel.
    struct TLugar {
        int retrato, painel;
    };
    static constexpr TLugar kLugares[] = {{234, -1},  {278, 48},  {306, 72},  {330, 98},  {357, 125},
                                          {404, 180}, {455, 244}, {507, 290}, {553, 336}, {603, 388},
                                          {649, 432}, {756, kLarguraPainelNumerico}};
    const int painel = largura - kLarguraPainelNumerico;
    if (x < kLugares[0].retrato) return x;
    for (std::size_t i = 0; i + 1 < std::size(kLugares); ++i) {
        const TLugar a = kLugares[i], b = kLugares[i + 1];
        if (x <= b.retrato) return painel + a.painel + (x - a.retrato) * (b.painel - a.painel) / (b.retrato - a.retrato);
    }
    return largura;
}

void TfrlDANFeRLPaisagem::RLNFeBeforePrint(bool& PrintIt) {
    // the logo-on-top option has no place in this layout
    const bool logoEmCima = fpDANFe->LogoemCima;
    fpDANFe->LogoemCima = false;
    try {
        TfrlDANFeRLRetrato::RLNFeBeforePrint(PrintIt);
    } catch (...) {
        fpDANFe->LogoemCima = logoEmCima;
        throw;
    }
    fpDANFe->LogoemCima = logoEmCima;
}

void TfrlDANFeRLPaisagem::AposPreencher() { AjustarPaisagem(); }

void TfrlDANFeRLPaisagem::CaberTextosDosQuadros() {
    TfrlDANFeRLRetrato::CaberTextosDosQuadros();
    // the boxes are as tall as their rows now: their turned titles fit them
    AjustarTitulos();
}

int TfrlDANFeRLPaisagem::SubidaDoQuadro(const TRLSite& banda) const {
    return semFaixas_ && TemTitulo(banda) ? kFaixa : 0;
}

namespace {
// The right-hand columns (from the IPI value on) with the two ICMS ST
// columns, and the optional EAN column after the code, over the portrait's
// column layout of the current body width.
void ColunasPaisagem(TfrlDANFeRLPaisagem& form, int largura, bool exibeEAN, std::vector<int>& divisores,
                     int& divisorAliquotas) {
    auto* ipi = form.Controle("txtValorIPI");
    const int x0 = ipi->Left() - 2;
    std::vector<int> p{x0};
    int soma = 0;
    for (const TColunaDireita& c : kColunasDireita) soma += c.peso;
    int acumulado = 0;
    for (const TColunaDireita& c : kColunasDireita) {
        acumulado += c.peso;
        p.push_back(x0 + (largura - x0) * acumulado / soma);
    }
    p.back() = largura;
    divisores.erase(std::remove_if(divisores.begin(), divisores.end(), [&](int x) { return x >= x0; }),
                    divisores.end());
    for (std::size_t i = 0; i + 1 < p.size(); ++i) divisores.push_back(p[i]);
    divisorAliquotas = p[p.size() - 2];
    const int n = static_cast<int>(std::size(kColunasDireita));
    for (int i = 0; i < n; ++i) {
        const TColunaDireita& c = kColunasDireita[i];
        TRLCustomControl& campo = *form.Controle(c.campo);
        campo.SetBounds(p[i] + 2, campo.Top(), std::max(4, p[i + 1] - p[i] - 4), campo.Height());
        for (const char* nome : {c.legenda1, c.legenda2}) {
            if (!nome) continue;
            TRLCustomControl& legenda = *form.Controle(nome);
            legenda.SetBounds(p[i] + 1, legenda.Top(), std::max(4, p[i + 1] - p[i] - 2), legenda.Height());
        }
    }
    TRLCustomControl& aliquotas = *form.Controle("lblAliquotas");
    aliquotas.SetBounds(p[3] + 1, aliquotas.Top(), std::max(4, largura - p[3] - 2), aliquotas.Height());
    // with the discount column the unit value and the total have their own
    // places in the numeric panel: from 182, 62 wide, and from 247, 43 wide
    if (form.Controle("txtValorDesconto")->Visible) {
        const int painel = largura - kLarguraPainelNumerico;
        TRLCustomControl& unitario = *form.Controle("txtValorUnitario");
        TRLCustomControl& total = *form.Controle("txtValorTotal");
        unitario.SetBounds(painel + 182, unitario.Top(), 62, unitario.Height());
        total.SetBounds(painel + 247, total.Top(), 43, total.Height());
    }
    // a one-line caption wider than its column takes its two-line form
    // instead of being cut: "QUANT.", "VALOR" / "UNITÁRIO", "VALOR" / "TOTAL"
    auto cabe = [&](const char* nome) {
        auto& l = static_cast<TRLLabel&>(*form.Controle(nome));
        return MeasureTextWidth(l.Font(), Utf8ToCp1252(l.Caption()) + " ") <= l.Width();
    };
    auto& quantidade = static_cast<TRLLabel&>(*form.Controle("lblQuantidade"));
    if (!cabe("lblQuantidade")) quantidade.SetCaption("QUANT.");
    for (const auto& [sup, inf, segunda] : {std::tuple<const char*, const char*, const char*>{
                                                "lblValorUnitarioSup", "lblValorUnitarioInf", "UNITÁRIO"},
                                            {"lblValorTotalSup", "lblValorTotal", "TOTAL"}}) {
        auto& l1 = static_cast<TRLLabel&>(*form.Controle(sup));
        auto& l2 = static_cast<TRLLabel&>(*form.Controle(inf));
        if (!l2.Caption().empty() || cabe(sup)) continue;
        l1.SetCaption("VALOR");
        l1.SetTop(14);
        l2.SetCaption(segunda);
    }

    // EAN: after the code column, taken from the description
    TRLCustomControl& ean = *form.Controle("txtEAN");
    TRLCustomControl& lblEAN = *form.Controle("lblEAN");
    ean.Visible = exibeEAN;
    lblEAN.Visible = exibeEAN;
    TRLCustomControl& lblDescricao = *form.Controle("rlmDescricaoProduto");
    if (exibeEAN) {
        TRLCustomControl& descricao = *form.Controle("rlmDescricao");
        const int inicio = descricao.Left() - 2;  // the divider after the code
        const int fim = inicio + kLarguraEAN;
        ean.SetBounds(inicio + 2, ean.Top(), kLarguraEAN - 4, ean.Height());
        lblEAN.SetBounds(inicio + 1, lblEAN.Top(), kLarguraEAN - 2, lblEAN.Height());
        descricao.SetBounds(fim + 2, descricao.Top(), std::max(10, descricao.Width() - kLarguraEAN),
                            descricao.Height());
        lblDescricao.SetBounds(fim + 2, lblDescricao.Top(), std::max(10, lblDescricao.Width() - kLarguraEAN),
                               lblDescricao.Height());
        divisores.push_back(fim);
        std::sort(divisores.begin(), divisores.end());
    }
    // the code and description captions from the top of the column headings
    // (3 under the heading's title strip): the code caption two lines high
    // when narrower than 91, else one line at the same top; the description
    // two lines at that top when narrower than 129, else one line 5 lower
    constexpr int kTopoLegendas = 14;
    TRLCustomControl& cod = *form.Controle("rlmCodProd");
    cod.SetBounds(cod.Left(), kTopoLegendas, cod.Width(), cod.Width() < 91 ? 14 : 7);
    const bool descricaoEmDuas = lblDescricao.Width() < 129;
    lblDescricao.SetBounds(lblDescricao.Left(), descricaoEmDuas ? kTopoLegendas : kTopoLegendas + 5,
                           lblDescricao.Width(), descricaoEmDuas ? 14 : 7);
    static_cast<TRLMemo&>(lblDescricao)
        .SetText(lblDescricao.Width() < 73 ? "DESCR. PROD. / SERV." : "DESCRIÇÃO DO PRODUTO / SERVIÇO");
}

// Moves every control of the band (but the turned titles) by dx.
void Deslocar(TRLBand& banda, int dx, const std::set<const TRLCustomControl*>& fixos) {
    for (TRLControl* filho : banda.Children()) {
        auto* c = ControlCast<TRLCustomControl>(filho);
        if (!c || fixos.count(c)) continue;
        c->SetLeft(c->Left() + dx);
    }
}
}  // namespace

void TfrlDANFeRLPaisagem::AjustarPaisagem() {
    TVrelNFeDANFeRL& d = *fpDANFe;
    const TNFe& nfe = *fpNFe;
    // the portrait's stub bands give way to the side strip
    for (const char* nome : {"rlbReciboHeader", "rlbReciboHeaderBarra", "rlbDivisaoRecibo"}) Banda(nome)->Visible = false;
    const int conteudo = TfrlDANFeRLRetrato::LarguraDoCorpo();
    xCanhoto_ = d.PosCanhoto == prRodape ? conteudo - kLarguraCanhoto : 0;
    recuoPagina_ = d.PosCanhoto == prRodape ? 0 : kLarguraLateral;
    // series without leading zeros
    const std::string serie = "SÉRIE " + std::to_string(nfe.Ide.serie);
    L("rllSERIE0").SetCaption(serie);
    L("rllSERIE1").SetCaption(serie);
    // the item table's own columns
    ColunasPaisagem(*this, larguraBanda_, d.ExibeEAN(), divisoresItens_, divisorAliquotas_);
    // discount captions: a percentage, and the net total for this print only
    totalLiquido_ = d.ImprimeTotalLiquido && !d.ImprimeDescPorPercentual;
    if (totalLiquido_) {
        L("lblValorTotalSup").SetCaption("VALOR");
        L("lblValorTotalSup").SetTop(14);
        L("lblValorTotal").SetCaption("DESCONTO");
        L("lblPercValorDesc").SetCaption("VALOR");
        L("lblPercValorDesc1").SetCaption("LÍQUIDO");
    } else {
        L("lblPercValorDesc").SetCaption(d.ImprimeDescPorPercentual ? "PERC.(%)" : "VALOR");
        L("lblPercValorDesc1").SetCaption("DESCONTO");
    }
    // boxes with a turned title: the horizontal title strip stays blank, the
    // cells move right of the title column and their right-most ones end at
    // the band's edge
    const std::set<const TRLCustomControl*> titulos = TitulosGirados();
    for (auto& [controle, tag] : tags_)
        if (auto* site = dynamic_cast<TRLSite*>(controle->Parent()); tag == 30 && site && TemTitulo(*site))
            controle->Visible = false;
    for (TRLCustomControl* c : aDireita_)
        if (auto* site = dynamic_cast<TRLSite*>(c->Parent()); site && TemTitulo(*site))
            c->SetWidth(std::max(1, c->Width() - kColunaTitulo));
    GradePaisagem("rlbFatura", true);
    GradePaisagem("rlbPagamentoReal", false);
    ImpostoPaisagem();
    CaixasDeCelulasPaisagem();
    TextosEFontesPaisagem();
    for (auto& [nome, banda] : bandas_) SemFaixa(*banda, titulos);
    semFaixas_ = true;
}

std::set<const TRLCustomControl*> TfrlDANFeRLPaisagem::TitulosGirados() const {
    std::set<const TRLCustomControl*> titulos;
    for (const TTituloGirado& t : titulos_)
        for (TRLAngleLabel* l : t.linhas) titulos.insert(l);
    return titulos;
}

void TfrlDANFeRLPaisagem::SemFaixa(TRLBand& banda, const std::set<const TRLCustomControl*>& titulos) {
    Deslocar(banda, Recuo(banda), titulos);
    if (!TemTitulo(banda)) return;
    // the title strip above the box goes: the box moves up to the band's top
    for (TRLControl* filho : banda.Children())
        if (auto* c = ControlCast<TRLCustomControl>(filho); c && !titulos.count(c)) c->SetTop(c->Top() - kFaixa);
    banda.SetHeight(banda.Height() - kFaixa);
}

void TfrlDANFeRLPaisagem::AjustarTitulos() {
    TVrelNFeDANFeRL& d = *fpDANFe;
    const TNFe& nfe = *fpNFe;
    const int duplicatas = nfe.Cobr.Dup.Count();
    const int pagamentos = nfe.pag.Count();
    const bool dadosExpandidos = d.ExpandirDadosAdicionaisAuto;
    const std::string familia = NomeDaFonte(d.Fonte().Nome);
    for (const TTituloGirado& t : titulos_) {
        const std::string& nome = t.banda->Name();
        const bool dados = nome == "rlbDadosAdicionais";
        const int fundo = dados ? t.banda->Height() - 13 : t.banda->Height() - 2;
        // 1 below the box's top and 3 shorter; the grown additional data box: 2 below and 4 shorter
        const int topo = dados && dadosExpandidos ? 2 : 1;
        const int altura = std::max(4, fundo - topo - 1);
        for (TRLAngleLabel* l : t.linhas) l->EditFont().SetName(familia);
        const auto passo = [](std::size_t n) { return (kColunaTitulo - 2) / static_cast<int>(n); };
        const auto cabe = [&](const TRLAngleLabel& l, const std::string& texto, int tamanho) {
            TFont f = l.Font();
            f.SetSize(tamanho);
            return MeasureTextWidth(f, Utf8ToCp1252(texto)) + 2 <= altura;
        };
        // the font shrinks until each line fits its box, down to the
        // titles' smallest size
        const auto tamanhoDe = [&](const std::vector<std::string>& linhas) {
            int tamanho = 7;
            for (std::size_t i = 0; i < linhas.size() && i < t.linhas.size(); ++i)
                while (tamanho > TDFeReportTavrin::kMenorFonteDeLegenda && !cabe(*t.linhas[i], linhas[i], tamanho))
                    --tamanho;
            return tamanho;
        };
        // the smallest size the lines print at side by side in the box
        const auto impresso = [&](const std::vector<std::string>& linhas) {
            TFont fonte = t.linhas[0]->Font();
            fonte.SetSize(tamanhoDe(linhas));
            double menor = 1e9;
            for (const std::string& linha : linhas)
                menor = std::min(menor, TamanhoImpresso(fonte, linha, passo(linhas.size()), altura));
            return menor;
        };
        // the whole words, or their short form when few instalment or payment
        // cells are filled, when the additional data box grew with its text,
        // or when the box is too short for the whole words at the titles'
        // smallest size
        const bool poucas = (nome == "rlbFatura" && duplicatas < 6) || (nome == "rlbPagamentoReal" && pagamentos < 6) ||
                            (dados && dadosExpandidos);
        const std::vector<std::string>& linhas =
            poucas || impresso(t.inteiro) < TDFeReportTavrin::kMenorFonteDeLegenda - 0.01 ? t.curto : t.inteiro;
        const int tamanho = tamanhoDe(linhas);
        for (std::size_t i = 0; i < t.linhas.size(); ++i) {
            TRLAngleLabel& l = *t.linhas[i];
            l.Visible = i < linhas.size();
            l.SetCaption(i < linhas.size() ? linhas[i] : std::string());
            l.EditFont().SetSize(tamanho);
            l.SetBounds(recuoPagina_ + 1 + static_cast<int>(i) * passo(linhas.size()), topo, passo(linhas.size()), altura);
        }
    }
}

int TfrlDANFeRLPaisagem::MenorAlturaDosDadosAdicionais() const {
    // the box as short as its turned title's short form lets it print at the
    // titles' smallest size (as AjustarTitulos places it: 13 px above the
    // box's foot, 1 or 2 under its top)
    const auto t = std::find_if(titulos_.begin(), titulos_.end(),
                                [](const TTituloGirado& g) { return g.banda->Name() == "rlbDadosAdicionais"; });
    if (t == titulos_.end() || t->linhas.empty()) return 0;
    TFont fonte = t->linhas[0]->Font();
    fonte.SetSize(TDFeReportTavrin::kMenorFonteDeLegenda);
    const int passo = (kColunaTitulo - 2) / static_cast<int>(t->curto.size());
    const int topo = fpDANFe->ExpandirDadosAdicionaisAuto ? 2 : 1;
    for (int altura = 4; altura < 400; ++altura)
        if (std::all_of(t->curto.begin(), t->curto.end(), [&](const std::string& linha) {
                return TamanhoImpresso(fonte, linha, passo, altura) >= TDFeReportTavrin::kMenorFonteDeLegenda - 0.01;
            }))
            return altura + topo + 1 + 13;
    return 0;
}

namespace {
// The names of a grid's controls: the heading of column `col`, and the
// labels of cell `i` (from 0) in the instalment or payment box, or in its
// continuation band.
struct TNomesGrade {
    std::string banda;
    bool duplicata;
    bool continuacao;
    std::vector<std::string> celula(int i) const {
        if (continuacao) {
            const std::string k = std::to_string(i + 1);
            if (duplicata) return {banda + "Num" + k, banda + "Data" + k, banda + "Valor" + k};
            return {banda + "Descricao" + k, banda + "ValorPag" + k};
        }
        if (duplicata) {
            const std::string k = std::to_string(i + 1);
            return {"rllFatNum" + k, "rllFatData" + k, "rllFatValor" + k};
        }
        const std::string k = std::to_string(i);
        return {"RLPagDescricao" + k, "RLPagValor" + k};
    }
    std::vector<std::string> cabecalho(int col) const {
        const std::string k = std::to_string(col);
        if (duplicata) return {banda + "Num" + (continuacao ? "C" : "") + k, banda + "Venc" + k, banda + "Valor" + k};
        return {banda + "Desc" + k, banda + "Valor" + k};
    }
};
}  // namespace

void TfrlDANFeRLPaisagem::ConstruirContinuacoes() {
    for (const auto& [nome, titulo] : {std::pair<std::string, std::string>{kContinuacaoDuplicatas,
                                                                           "CONTINUAÇÃO DAS DUPLICATAS"},
                                       {kContinuacaoPagamentos, "CONTINUAÇÃO DOS PAGAMENTOS"}}) {
        const bool duplicata = nome == kContinuacaoDuplicatas;
        TRLBand& b = *NovaBanda(nome, btSummary, 40);
        b.Visible = false;
        // a list longer than a page goes on under its title and captions
        b.SetRepeatedHeading(kPrimeiraLinhaDaGrade);
        Rotulo(b, nome + "Titulo", 0, 0, 756, 12, titulo, 7, true, taLeftJustify, 30);
        const TNomesGrade nomes{nome, duplicata, true};
        for (int col = 0; col < kCelulasPorLinha; ++col) {
            const std::vector<std::string> c = nomes.cabecalho(col);
            if (duplicata) {
                Rotulo(b, c[0], 0, kFaixa + 1, 60, 8, "Nº DUPLICATA", 6, false, taLeftJustify, 10);
                Rotulo(b, c[1], 0, kFaixa + 1, 60, 8, "VENC.", 6, false, taLeftJustify, 10);
            } else {
                Rotulo(b, c[0], 0, kFaixa + 1, 60, 8, "DESCRIÇÃO", 6, false, taLeftJustify, 10);
            }
            Rotulo(b, c.back(), 0, kFaixa + 1, 60, 8, "VALOR", 6, false, taRightJustify, 10);
        }
        Tracar(b, TRect{0, kFaixa, 756, -1}, true);
        b.BeforePrint = [this, nomeDaGrade = nome, duplicata](TRLCustomControl& banda, bool& printIt) {
            printIt = true;
            banda.SetHeight(AlturaDaGrade(DistribuirGrade(nomeDaGrade, duplicata, true, recuoPagina_, larguraBanda_)));
        };
    }
}

int TfrlDANFeRLPaisagem::DistribuirGrade(const std::string& nomeBanda, bool duplicata, bool continuacao, int x0,
                                         int largura) {
    TRLBand& b = *Banda(nomeBanda);
    const TNomesGrade nomes{nomeBanda, duplicata, continuacao};
    const int coluna = largura / kCelulasPorLinha;
    auto inicio = [&](int col) { return x0 + col * coluna; };
    auto fim = [&](int col) { return col + 1 == kCelulasPorLinha ? x0 + largura : x0 + (col + 1) * coluna; };
    auto colocar = [](const std::string& nome, TRLCustomControl* c, int x, int y, int w) {
        if (!c) throw std::logic_error("TfrlDANFeRLPaisagem: grade sem o controle " + nome);
        if (auto* l = dynamic_cast<TRLLabel*>(c)) l->SetAutoSize(false);
        c->SetBounds(x, y, std::max(4, w), c->Height());
        return c;
    };
    auto celulas = [&](int col, int y, const std::vector<std::string>& c) {
        const int a = inicio(col), z = fim(col);
        std::vector<TRLCustomControl*> r;
        if (duplicata) {
            r.push_back(colocar(c[0], Controle(c[0]), a + 2, y, 56));
            r.push_back(colocar(c[1], Controle(c[1]), a + 60, y, 56));
        } else {
            r.push_back(colocar(c[0], Controle(c[0]), a + 2, y, z - a - 68));
        }
        // the number's and the due date's cells as wide as their heading and
        // a date take at their floors in any family; the value takes the room
        // from there on, so that a value of millions prints whole on one line
        // in every font
        const int valor = duplicata ? a + 118 : z - 64;
        r.push_back(colocar(c.back(), Controle(c.back()), valor, y, z - 3 - valor));
        return r;
    };
    for (int col = 0; col < kCelulasPorLinha; ++col) celulas(col, kFaixa + 1, nomes.cabecalho(col));
    if (continuacao) colocar(nomeBanda + "Titulo", Controle(nomeBanda + "Titulo"), x0, 0, largura);
    // each cell fitted again in its width here; the rows one under the
    // other, each as tall as its tallest cell
    const int noQuadro = duplicata ? duplicatasNoQuadro_ : kCelulasVisiveis;
    const int primeira = continuacao ? noQuadro : 0;
    const int ultima = continuacao ? primeira + celulasContinuacao_[nomeBanda] : noQuadro;
    std::vector<std::vector<TRLCustomControl*>> linhas;
    for (int i = primeira; i < ultima; ++i) {
        const int k = i - primeira;
        if (k % kCelulasPorLinha == 0) linhas.emplace_back();
        for (TRLCustomControl* c : celulas(k % kCelulasPorLinha, 0, nomes.celula(i))) {
            if (!c->Visible) continue;
            celulas_.Recaber(static_cast<TRLMemo&>(*c));
            linhas.back().push_back(c);
        }
    }
    std::erase_if(linhas, [](const std::vector<TRLCustomControl*>& l) { return l.empty(); });
    std::vector<int>& separadores = separadores_[&b];
    separadores.clear();
    for (int col = 1; col < kCelulasPorLinha; ++col) separadores.push_back(col * coluna);
    return celulas_.EmpilharLinhas(linhas, kPrimeiraLinhaDaGrade, kPassoDaGrade, 0);
}

int TfrlDANFeRLPaisagem::LinhasDeDuplicatas() const {
    return (std::min(fpNFe->Cobr.Dup.Count(), duplicatasNoQuadro_) + kCelulasPorLinha - 1) / kCelulasPorLinha;
}

void TfrlDANFeRLPaisagem::DuplicatasNoQuadro(int linhas) {
    duplicatasNoQuadro_ = std::clamp(linhas * kCelulasPorLinha, 0, kCelulasVisiveis);
    GradePaisagem("rlbFatura", true);
    // laid out again after the boxes left their title strips: moved as they were
    if (semFaixas_) SemFaixa(*Banda("rlbFatura"), TitulosGirados());
}

void TfrlDANFeRLPaisagem::GradePaisagem(const std::string& nomeBanda, bool duplicata) {
    TRLBand& b = *Banda(nomeBanda);
    const TNFe& nfe = *fpNFe;
    const int n = duplicata ? nfe.Cobr.Dup.Count() : nfe.pag.Count();
    const int visiveis = std::min(n, duplicata ? duplicatasNoQuadro_ : kCelulasVisiveis);
    // the portrait's own heading of a fifth column, and its cells past the
    // visible grid hidden
    const TNomesGrade nomes{nomeBanda, duplicata, false};
    const std::vector<std::string> modelo = nomes.cabecalho(0);
    const std::vector<std::string> quinta = nomes.cabecalho(kCelulasPorLinha - 1);
    for (std::size_t j = 0; j < quinta.size(); ++j)
        if (!Controle(quinta[j])) {
            TRLLabel& m = L(modelo[j]);
            TRLLabel* novo = Rotulo(b, quinta[j], 0, m.Top(), 10, m.Height(), m.Caption(), 6, false, m.Alignment, 10);
            novo->SetFont(m.Font());
        }
    for (int i = 0; i < (duplicata ? kCelulasDeDuplicatas : 16); ++i)
        for (const std::string& nome : nomes.celula(i)) Controle(nome)->Visible = i < visiveis;
    // the frame: 27 high for one row, 12 more for each further one (more for
    // a taller row); the band 1 more
    b.SetHeight(AlturaDaGrade(DistribuirGrade(nomeBanda, duplicata, false, 0, LarguraDe(b))));
    auto& tracos = tracos_[&b];
    tracos.clear();
    tracos.push_back(TTraco{TRect{0, kFaixa, 756, -1}, true, {}});

    // the rest in the continuation band after the items, in the font of the
    // box's cells
    const std::string nomeContinuacao = duplicata ? kContinuacaoDuplicatas : kContinuacaoPagamentos;
    TRLBand& cont = *Banda(nomeContinuacao);
    const int resto = n - visiveis;
    celulasContinuacao_[nomeContinuacao] = resto;
    cont.Visible = resto > 0;
    const TNomesGrade nomesCont{nomeContinuacao, duplicata, true};
    const std::vector<std::string> fonteCelula = nomes.celula(1);
    // (the box shows fewer rows where page 1 needs the room: the cells of
    // the entries it shows again stay hidden)
    for (int i = 0; i < visiveis; ++i)
        for (const std::string& nome : nomesCont.celula(i))
            if (TRLCustomControl* c = Controle(nome)) c->Visible = false;
    for (int i = visiveis; i < n; ++i) {
        const std::vector<std::string> c = nomesCont.celula(i);
        std::vector<std::string> textos;
        if (duplicata) {
            textos = TextosDaDuplicata(i);
        } else {
            const TpagCollectionItem& p = nfe.pag[i];
            textos = {LeftChars(FormaPagamentoToDescription(p.tPag, p.xPag), 22), Dinheiro(p.vPag)};
        }
        for (std::size_t j = 0; j < c.size(); ++j) {
            const TRLMemo& m = M(fonteCelula[j]);
            auto* celula = static_cast<TRLMemo*>(Controle(c[j]));
            if (!celula) celula = CelulaDeGrade(cont, c[j], 0, 0, 10, m.Alignment);
            celula->Visible = true;
            celula->SetFont(m.Font());
            celula->EditFont().SetSize(celulas_.Tamanho(m));
            CaberNaCelula(*celula, textos[j],
                          j + 1 == c.size() ? TQuebraDePalavra::Grupos : TQuebraDePalavra::Caracteres);
        }
    }
    // as page 1 would place it; placed again where it prints
    cont.SetHeight(AlturaDaGrade(DistribuirGrade(nomeContinuacao, duplicata, true, recuoPagina_, larguraBanda_)));
    // the continuation's headings and title in the fonts of the box's
    for (int col = 0; col < kCelulasPorLinha; ++col) {
        const std::vector<std::string> c = nomesCont.cabecalho(col);
        for (std::size_t j = 0; j < c.size(); ++j) Controle(c[j])->SetFont(L(modelo[j]).Font());
    }
}

void TfrlDANFeRLPaisagem::ImpostoPaisagem() {
    TRLBand& b = *Banda("rlbImposto");
    const int direita = LarguraDe(b);
    const bool aprox = Controle("rllTotalTributos")->Visible;
    // the divider before the approximate taxes at 608 from the title column
    // (638 from the body's left), the three before it 152 apart; without that
    // cell they follow 190 apart from the products total at 760
    const std::vector<int> linha1 = aprox ? std::vector<int>{0, 152, 304, 456, 608, 760, direita}
                                          : std::vector<int>{0, 190, 380, 570, 760, 760, direita};
    const std::vector<int> linha2{0, 152, 304, 456, 608, 760, direita};
    const char* nomes1[] = {"rllBaseICMS",    "rllValorICMS",     "rllBaseICMSST",
                            "rllValorICMSST", "rllTotalTributos", "rllTotalProdutos"};
    const char* nomes2[] = {"rllValorFrete", "rllValorSeguro", "rllDescontos",
                            "rllAcessorias", "rllValorIPI",    "rllTotalNF"};
    // a caption 3 right of its divider, its value 4 further and 10 narrower than the cell
    auto celula = [this](const std::string& nome, int x0, int x1) {
        if (x1 <= x0) return;
        TRLCustomControl& valor = *Controle(nome);
        TRLCustomControl& legenda = *Controle(nome + "_Legenda");
        legenda.SetBounds(x0 + 3, legenda.Top(), std::max(1, x1 - x0 - 5), legenda.Height());
        valor.SetBounds(x0 + 7, valor.Top(), std::max(1, x1 - x0 - 10), valor.Height());
    };
    for (int i = 0; i < 6; ++i) {
        celula(nomes1[i], linha1[static_cast<std::size_t>(i)], linha1[static_cast<std::size_t>(i) + 1]);
        celula(nomes2[i], linha2[static_cast<std::size_t>(i)], linha2[static_cast<std::size_t>(i) + 1]);
    }
    // the portrait's dividers at the starts of the six cells of each row
    MoverDivisores(b, {std::vector<int>(linha1.begin(), linha1.end() - 1),
                       std::vector<int>(linha2.begin(), linha2.end() - 1)});
}

void TfrlDANFeRLPaisagem::MoverDivisores(TRLBand& b, const std::vector<std::vector<int>>& inicios) {
    // a row's dividers, in the order of the cells they begin (the first cell has none)
    std::vector<std::size_t> proximo(inicios.size(), 1);
    for (TTraco& traco : tracos_[&b]) {
        if (traco.base < 0 || traco.linha < 0 || static_cast<std::size_t>(traco.linha) >= inicios.size()) continue;
        const std::vector<int>& linha = inicios[static_cast<std::size_t>(traco.linha)];
        std::size_t& k = proximo[static_cast<std::size_t>(traco.linha)];
        if (k < linha.size()) traco.r.Left = traco.r.Right = linha[k++];
    }
}

void TfrlDANFeRLPaisagem::CelulasPaisagem(const char* nomeBanda,
                                          const std::vector<std::vector<TCelulaPaisagem>>& linhas) {
    TRLBand& b = *Banda(nomeBanda);
    const int direita = LarguraDe(b);
    for (const std::vector<TCelulaPaisagem>& linha : linhas)
        for (std::size_t i = 0; i < linha.size(); ++i) {
            const int x0 = linha[i].x0;
            const int x1 = i + 1 < linha.size() ? linha[i + 1].x0 : direita;
            // as the portrait places a cell's caption and value
            TRLCustomControl& valor = *Controle(linha[i].nome);
            TRLCustomControl& legenda = *Controle(std::string(linha[i].nome) + "_Legenda");
            legenda.SetBounds(x0 + 2, legenda.Top(), std::max(1, x1 - x0 - 4), legenda.Height());
            valor.SetBounds(x0 + 3, valor.Top(), std::max(1, x1 - x0 - 6), valor.Height());
            // the further volumes' values in the same cell
            for (const TNaLinha& n : naLinha_)
                if (n.modelo == &valor) n.c->SetBounds(valor.Left(), n.c->Top(), valor.Width(), n.c->Height());
        }
    std::vector<std::vector<int>> inicios;
    for (const std::vector<TCelulaPaisagem>& linha : linhas) {
        inicios.emplace_back();
        for (const TCelulaPaisagem& celula : linha) inicios.back().push_back(celula.x0);
    }
    MoverDivisores(b, inicios);
}

void TfrlDANFeRLPaisagem::CaixasDeCelulasPaisagem() {
    // the recipient: name 606 px, its CNPJ 216, the dates and the time the rest
    CelulasPaisagem("rlbDestinatario",
                    {{{"rllDestNome", 0}, {"rllDestCNPJ", 606}, {"rllEmissao", 822}},
                     {{"rllDestEndereco", 0}, {"rllDestBairro", 461}, {"rllDestCEP", 677}, {"rllSaida", 822}},
                     {{"rllDestCidade", 0},
                      {"rllDestFone", 371},
                      {"rllDestUF", 559},
                      {"rllDestIE", 606},
                      {"rllHoraSaida", 822}}});
    // the carrier: name and address 428 px, the CNPJ and IE the last 178
    CelulasPaisagem("rlbTransp", {{{"rllTransNome", 0},
                                   {"rllTransModFrete", 428},
                                   {"rllTransCodigoANTT", 531},
                                   {"rllTransPlaca", 625},
                                   {"rllTransUFPlaca", 766},
                                   {"rllTransCNPJ", 804}},
                                  {{"rllTransEndereco", 0}, {"rllTransCidade", 428}, {"rllTransUF", 766}, {"rllTransIE", 804}},
                                  {{"rllTransQTDE", 0},
                                   {"rllTransEspecie", 132},
                                   {"rllTransMarca", 273},
                                   {"rllTransNumeracao", 428},
                                   {"rllTransPesoBruto", 616},
                                   {"rllTransPesoLiq", 804}}});
    // the service tax: four cells 244 px apart
    CelulasPaisagem("rlbISSQN", {{{"rllISSQNInscricao", 0},
                                  {"rllISSQNValorServicos", 244},
                                  {"rllISSQNBaseCalculo", 488},
                                  {"rllISSQNValorISSQN", 732}}});
}

void TfrlDANFeRLPaisagem::TextosEFontesPaisagem() {
    TVrelNFeDANFeRL& d = *fpDANFe;
    const TFonte& f = d.Fonte();
    const bool courier = f.Nome == nfCourierNew;
    // the values of the recipient, taxes, transport and invoice boxes: one
    // point over the other fields, bold with the bold option
    const std::set<const TRLControl*> caixas{Banda("rlbDestinatario"), Banda("rlbImposto"), Banda("rlbTransp"),
                                             Banda("rlbFaturaReal")};
    for (auto& [controle, tag] : tags_) {
        if (tag != 703 || !caixas.count(controle->Parent())) continue;
        TFont& fonte = controle->EditFont();
        fonte.SetSize(f.TamanhoFonteDemaisCampos + 1);
        if (f.Negrito) fonte.Style.Include(fsBold);
        else fonte.Style.Exclude(fsBold);
        // a value is never cut: one too wide for its cell at that size
        // shrinks a point at a time, down to the smallest value size
        if (auto* label = dynamic_cast<TRLLabel*>(controle)) {
            const std::string texto = Utf8ToCp1252(label->Caption()) + " ";
            while (fonte.Size() > TDFeReportTavrin::kMenorFonteDeTexto && MeasureTextWidth(fonte, texto) > label->ClientWidth())
                fonte.SetSize(fonte.Size() - 1);
        }
    }
    // the pickup and delivery values in the font of the recipient's name
    const TFont nome = Controle("rllDestNome")->Font();
    for (auto& [controle, tag] : tags_)
        if (tag == 703 && (controle->Parent() == Banda("rlbRetirada") || controle->Parent() == Banda("rlbEntrega")))
            controle->SetFont(nome);
    // the number of the DANFE box: 2 points under its size with Courier (the
    // portrait takes 3)
    if (courier) {
        TRLCustomControl& num = *Controle("rllNumNF1");
        num.EditFont().SetSize(num.Font().Size() + 1);
    }
    // the key box has two consultation lines: the portal's address shares
    // the second with the authority's site
    TRLLabel& l1a = L("rllDadosVariaveis1a");
    TRLLabel& l1b = L("rllDadosVariaveis1b");
    TRLLabel& l1c = L("rllDadosVariaveis1c");
    l1b.SetCaption("www.nfe.fazenda.gov.br/portal ou no site da Sefaz autorizadora");
    l1b.Visible = l1a.Visible;
    l1c.Visible = false;
    l1a.SetTop(75);
    l1b.SetTop(90);
    if (L("rllFatura").Caption() == "PAGAMENTO A VISTA") L("rllFatura").SetCaption("PAGAMENTO À VISTA");
    // item rows 11 high (10 with Courier New), fields at the row's top;
    // a larger spacing between items when it exceeds that by more than 2
    const int altura = courier ? 10 : 11;
    TRLBand& itens = *Banda("rlbItens");
    itens.SetHeight(d.EspacoEntreProdutos > altura + 2 ? d.EspacoEntreProdutos : altura);
    for (TRLControl* filho : itens.Children())
        if (auto* c = ControlCast<TRLCustomControl>(filho)) {
            c->SetTop(0);
            if (c->Name().rfind("FundoItem", 0) == 0) c->SetHeight(itens.Height());
        }
    // the watermark centred across the item band (the bands start after the stub on page 1)
    TRLCustomControl& marca = *Controle("rliMarcaDagua1");
    if (marca.Visible) {
        auto antes = marca.BeforePrint;
        marca.BeforePrint = [this, antes](TRLCustomControl& c, bool& printIt) {
            if (antes) antes(c, printIt);
            // a later page opens before its header takes the stub's width back
            const bool semCanhoto = RLNFe().PageNumber() > 1;
            const int x0 = semCanhoto ? 0 : recuoPagina_;
            const int largura = semCanhoto ? TfrlDANFeRLRetrato::LarguraDoCorpo() : larguraBanda_;
            c.SetLeft(Banda("rlbItens")->Left() + x0 + largura / 2 - c.Width() / 2);
        };
    }
}

void TfrlDANFeRLPaisagem::rlbEmitenteBeforePrint(bool& PrintIt) {
    TfrlDANFeRLRetrato::rlbEmitenteBeforePrint(PrintIt);
    if (RLNFe().PageNumber() > 1 && !larguraDoCanhotoDevolvida_) RecuperarLargura();
}

void TfrlDANFeRLPaisagem::RecuperarLargura() {
    larguraDoCanhotoDevolvida_ = true;
    const int ganho = kLarguraLateral;
    const int recuo = recuoPagina_;
    recuoPagina_ = 0;
    larguraBanda_ += ganho;
    for (const char* nome : kBandasDeTodasAsPaginas) {
        TRLBand& banda = *Banda(nome);
        Deslocar(banda, -recuo, {});
        for (TRLCustomControl* c : aDireita_)
            if (c->Parent() == &banda) c->SetWidth(c->Width() + ganho);
    }
    // The boxes that did not fit on page 1 print on this page: each keeps
    // page 1's cells, dividers and turned title at the same places from the
    // box's left, which now starts at the margin; as the header, the box's
    // frame and its right-most cells run to the wider body's edge.
    for (auto& [nome, banda] : bandas_) {
        if (banda->BandType() != btTitle) continue;
        Deslocar(*banda, -recuo, {});
        for (TRLCustomControl* c : aDireita_)
            if (c->Parent() == banda) c->SetWidth(c->Width() + ganho);
    }
    // the key box takes the width: its barcode and status text stay centred in it
    TRLCustomControl& barra = *Controle("rlbCodigoBarras");
    barra.SetLeft(xCaixaChave_ + (larguraBanda_ - xCaixaChave_ - barra.Width()) / 2);
    TRLCustomControl& motivo = *Controle("rllXmotivo");
    motivo.SetWidth(larguraBanda_ - 4 - motivo.Left());
    TRLCustomControl& heading = *Banda("rlbCabecalhoItens");
    heading.SetHeight(std::max(heading.Height(), 31));
    LargurasCabecalhoItens();
    ColunasPaisagem(*this, larguraBanda_, fpDANFe->ExibeEAN(), divisoresItens_, divisorAliquotas_);
    TRLMemo& nota = static_cast<TRLMemo&>(*Controle("RLMemoInfAd"));
    nota.SetWidth(larguraBanda_ - nota.Left() - 10);
    for (const char* nome : kBandasDeTodasAsPaginas)
        for (TRLControl* filho : Banda(nome)->Children())
            if (auto* c = ControlCast<TRLCustomControl>(filho)) horizontais_[c] = {c->Left(), c->Width()};
}

void TfrlDANFeRLPaisagem::AplicarLarguraRecuperada(TRLCustomControl& banda) {
    if (!larguraDoCanhotoDevolvida_) return;
    for (TRLControl* filho : banda.Children()) {
        auto* c = ControlCast<TRLCustomControl>(filho);
        if (!c) continue;
        auto it = horizontais_.find(c);
        if (it != horizontais_.end()) c->SetBounds(it->second.first, c->Top(), it->second.second, c->Height());
    }
}

void TfrlDANFeRLPaisagem::rlbItensBeforePrint(bool& PrintIt) {
    TfrlDANFeRLRetrato::rlbItensBeforePrint(PrintIt);
    if (!PrintIt) return;
    TVrelNFeDANFeRL& d = *fpDANFe;
    const TNFe& nfe = *fpNFe;
    const TDetCollectionItem& det = nfe.Det[FNumItem];
    const TProd& prod = det.Prod;
    const TICMS& icms = det.Imposto.ICMS;
    const auto texto = [this](const char* nome, const std::string& valor) {
        CaberNaCelula(M(nome), valor, TQuebraDePalavra::Caracteres);
    };
    const auto numero = [this](const char* nome, const std::string& valor) {
        CaberNaCelula(M(nome), valor, TQuebraDePalavra::Grupos);
    };
    texto("txtEAN", d.ExibeEAN() ? prod.cEAN : std::string());
    texto("txtCST", OrigemMercadoriaToCode(icms.orig) + d.ManterCst(nfe.Emit.CRT, icms.CSOSN, icms.CST));
    numero("txtBaseICMSST", Dinheiro(icms.vBCST));
    numero("txtValorICMSST", Dinheiro(icms.vICMSST));
    const double desconto = d.ManterVDesc(prod.vDesc, prod.vUnCom, prod.qCom.ToDouble());
    const std::string descontoTexto = FormatFloatBrazilian(desconto, ",0.00");
    if (totalLiquido_) {
        numero("txtValorTotal", descontoTexto);
        numero("txtValorDesconto", FormatFloatBrazilian(prod.vProd.ToDouble() - desconto, ",0.00"));
    } else {
        numero("txtValorTotal", Dinheiro(prod.vProd));
        numero("txtValorDesconto", descontoTexto);
    }
}

std::string TfrlDANFeRLPaisagem::CodigoDoItem(const TProd& prod) const {
    // the code as given: the EAN has its own column
    return prod.cProd;
}

TFont TfrlDANFeRLPaisagem::FonteDoCanhoto(int tamanho, bool negrito) const {
    TFont fonte;
    fonte.SetName(NomeDaFonte(fpDANFe->Fonte().Nome));
    fonte.SetSize(tamanho);
    if (negrito) fonte.Style.Include(fsBold);
    return fonte;
}

void TfrlDANFeRLPaisagem::DesenharTexto(TRLGraphicSurface& surface, const TRect& r, const std::string& texto,
                                         int tamanho, bool negrito, TRLTextAlignment alinhamento) {
    // a text longer than its strip is drawn smaller, down to 6 points,
    // measured as it is drawn (never cut at the strip's end)
    const std::string ansi = Utf8ToCp1252(texto);
    TFont fonte = FonteDoCanhoto(tamanho, negrito);
    while (fonte.Size() > TDFeReportTavrin::kMenorFonteDeTexto && TurnedRunLength(fonte, ansi) > r.Height())
        fonte.SetSize(fonte.Size() - 1);
    surface.Font.Assign(fonte);
    surface.Brush = TBrush{clWhite, bsClear};
    surface.TextRectEx(r, r.Left, r.Top, ansi, ToMetaTextAlignment(alinhamento), 3,
                       static_cast<std::uint16_t>(4 | kMetaTextTurned90));
}

std::vector<std::string> TfrlDANFeRLPaisagem::LinhasDoCanhoto(const std::string& frase, int comprimento, int faixa,
                                                              int& tamanho) const {
    // the largest size from `tamanho` down to 6 points at which the text,
    // broken at blanks into lines as long as the strip, takes no more lines
    // than the strip's width holds; a word is broken only when it cannot
    // fit a line alone; at 6 points it takes the lines it needs
    std::vector<std::string> linhas;
    for (; tamanho >= TDFeReportTavrin::kMenorFonteDeTexto; --tamanho) {
        const TFont fonte = FonteDoCanhoto(tamanho, false);
        auto cabe = [&](const std::string& s) { return TurnedRunLength(fonte, Utf8ToCp1252(s)) <= comprimento; };
        linhas.clear();
        // a text that fits one line keeps its blanks as they are
        if (cabe(frase)) {
            linhas.push_back(frase);
            break;
        }
        std::string linha;
        std::vector<std::string> palavras;
        for (std::size_t i = 0, j; i < frase.size(); i = j + 1) {
            j = std::min(frase.find(' ', i), frase.size());
            if (j > i) palavras.push_back(frase.substr(i, j - i));
        }
        for (const std::string& palavra : palavras) {
            const std::string junto = linha.empty() ? palavra : linha + " " + palavra;
            if (cabe(junto)) {
                linha = junto;
                continue;
            }
            if (!linha.empty()) linhas.push_back(linha);
            linha = palavra;
            // a word longer than a line: as many of its characters as fit, line by line
            while (!cabe(linha) && linha.size() > 1) {
                std::size_t k = linha.size() - 1;
                // never inside a character's UTF-8 bytes
                auto inteiro = [&](std::size_t n) { return (static_cast<unsigned char>(linha[n]) & 0xC0) != 0x80; };
                while (k > 1 && (!inteiro(k) || !cabe(linha.substr(0, k)))) --k;
                linhas.push_back(linha.substr(0, k));
                linha = linha.substr(k);
            }
        }
        if (!linha.empty()) linhas.push_back(linha);
        const int cabem = std::max(1, faixa / std::max(1, MeasureTextHeight(fonte)));
        if (static_cast<int>(linhas.size()) <= cabem || tamanho == TDFeReportTavrin::kMenorFonteDeTexto) break;
    }
    return linhas;
}

void TfrlDANFeRLPaisagem::DesenharCanhoto(TRLGraphicSurface& surface) {
    const TRect m = RLNFe().GetMarginsInPixels();
    const int altura = RLNFe().PaperSizeInPixels().Y - m.Top - m.Bottom;
    const int x0 = m.Left + xCanhoto_, y0 = m.Top;
    const int fimNumero = 172, fimAssinatura = 520;
    const bool resumo = L("rllResumo").Visible;
    const int comprimento = altura - fimNumero - 6;
    // the receipt sentence in the strip left of the summary (or of the
    // line), the summary beside it: each as large as fits down to 6
    // points, and on further lines (the strip wider, the line further
    // right) when it does not fit there
    const std::string sentenca = static_cast<TRLMemo&>(*Controle("rllRecebemosDe")).Lines().Text();
    std::string frase;
    for (char c : sentenca) frase += (c == '\r' || c == '\n') ? ' ' : c;
    frase = Trim(frase);
    const int faixaDesenhada = resumo ? 13 : 15;
    int tamanho = 7;
    const std::vector<std::string> linhas = LinhasDoCanhoto(frase, comprimento, faixaDesenhada - 1, tamanho);
    const auto largura = [this](std::size_t n, int t) {
        return static_cast<int>(n) * MeasureTextHeight(FonteDoCanhoto(t, false)) + 1;
    };
    const int faixa = std::max(faixaDesenhada, largura(linhas.size(), tamanho));
    int tamanhoResumo = TDFeReportTavrin::kMenorFonteDeTexto;
    const std::vector<std::string> linhasResumo =
        resumo ? LinhasDoCanhoto(resumoCanhoto_, comprimento, 11, tamanhoResumo) : std::vector<std::string>{};
    const int faixaResumo = resumo ? std::max(12, largura(linhasResumo.size(), tamanhoResumo)) : 0;
    const int linha = faixa + faixaResumo;
    surface.Pen = TPen{};
    surface.Brush = TBrush{clWhite, bsClear};
    surface.Rectangle(x0, y0, x0 + kLarguraCanhoto, y0 + altura);
    surface.MoveTo(x0, y0 + fimNumero);
    surface.LineTo(x0 + kLarguraCanhoto, y0 + fimNumero);
    surface.MoveTo(x0 + linha, y0 + fimNumero);
    surface.LineTo(x0 + linha, y0 + altura);
    surface.MoveTo(x0 + linha, y0 + fimAssinatura);
    surface.LineTo(x0 + kLarguraCanhoto, y0 + fimAssinatura);
    // "NF-e", the number and the series
    DesenharTexto(surface, TRect{x0 + 2, y0 + 2, x0 + 20, y0 + fimNumero - 2}, "NF-e", 10, true, taCenter);
    DesenharTexto(surface, TRect{x0 + 20, y0 + 2, x0 + 38, y0 + fimNumero - 2}, L("rllNumNF0").Caption(), 9, true,
                  taCenter);
    DesenharTexto(surface, TRect{x0 + 38, y0 + 2, x0 + 56, y0 + fimNumero - 2}, L("rllSERIE0").Caption(), 9, true,
                  taCenter);
    // each strip's lines side by side across it
    const auto desenharLinhas = [&](const std::vector<std::string>& textos, int de, int ate, int t) {
        const int n = static_cast<int>(textos.size());
        for (int i = 0; i < n; ++i) {
            const int a = de + i * (ate - de) / n, b = de + (i + 1) * (ate - de) / n;
            DesenharTexto(surface, TRect{a, y0 + fimNumero + 3, b, y0 + altura - 3}, textos[static_cast<std::size_t>(i)],
                          t, false, taCenter);
        }
    };
    desenharLinhas(linhas, x0 + 1, x0 + faixa, tamanho);
    desenharLinhas(linhasResumo, x0 + faixa, x0 + linha, tamanhoResumo);
    DesenharTexto(surface, TRect{x0 + linha + 3, y0 + fimNumero + 3, x0 + linha + 13, y0 + fimAssinatura - 3},
                  "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 6, false, taLeftJustify);
    DesenharTexto(surface, TRect{x0 + linha + 3, y0 + fimAssinatura + 3, x0 + linha + 13, y0 + altura - 3},
                  "DATA DE RECEBIMENTO", 6, false, taLeftJustify);
    // the cut line
    const int corte = xCanhoto_ == 0 ? x0 + kLarguraCanhoto + kLarguraDivisao / 2 : x0 - kLarguraDivisao / 2;
    for (int y = y0; y < y0 + altura; y += 6) {
        surface.MoveTo(corte, y);
        surface.LineTo(corte, std::min(y + 2, y0 + altura));
    }
}

}  // namespace vrel
