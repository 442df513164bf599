#include "danfe/frlDANFeRLPaisagem.h"

#include <algorithm>
#include <set>

#include "danfe/VrelNFeDANFeRL.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/Text.h"
#include "report/RLMetaVCL.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {
constexpr int kFaixa = 12;  // the portrait's title strip above a box (kept blank here)

// The boxes that carry a turned title, with its lines.
struct TTituloBanda {
    const char* banda;
    std::vector<std::string> linhas;
};
const TTituloBanda kTitulos[] = {
    {"rlbDestinatario", {"DESTINATÁRIO", "/ REMETENTE"}},
    {"rlbRetirada", {"INFORMAÇÕES", "DE RETIRADA"}},
    {"rlbEntrega", {"INFORMAÇÕES", "DE ENTREGA"}},
    {"rlbFaturaReal", {"FATURA"}},
    {"rlbFatura", {"DUPLICATA"}},
    {"rlbPagamentoReal", {"PAGAMENTO"}},
    {"rlbImposto", {"CÁLCULO", "DO IMPOSTO"}},
    {"rlbTransp", {"TRANSPORTADOR", "VOL. TRANSP."}},
    {"rlbISSQN", {"ISSQN"}},
    {"rlbDadosAdicionais", {"DADOS", "ADICIONAIS"}},
};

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
constexpr int kExtraColunasDireita = 150;
}  // namespace

TfrlDANFeRLPaisagem::TfrlDANFeRLPaisagem() {
    Form().SetName("frlDANFeRLPaisagem");
    RLNFe().SetTitle("Danfe Paisagem");
    RLNFe().PageSetup().SetOrientation(poLandscape);
    // the switch is program-wide: set for this layout's run, put back after it
    stretchAnterior_ = StretchAngleLabels();
    SetStretchAngleLabels(true);
    ConstruirTitulos();
    ConstruirColunasST();
    // frames and lines of every band follow the band's place on the page
    for (auto& [nome, banda] : bandas_) {
        auto desenho = banda->OnDraw;
        banda->OnDraw = [this, desenho](TRLSite& site, TRLGraphicSurface& surface, const TRect& rect) {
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
        };
    }
    for (const char* nome : kBandasDeTodasAsPaginas) {
        TRLBand& banda = *Banda(nome);
        auto antes = banda.BeforePrint;
        banda.BeforePrint = [this, antes](TRLCustomControl& sender, bool& printIt) {
            if (antes) antes(sender, printIt);
            AplicarLarguraRecuperada(sender);
        };
    }
    RLNFe().OnPageEnding = [this](TRLCustomReport&) {
        if (RLNFe().PageNumber() == 1) DesenharCanhoto(RLNFe().PageSurface());
    };
}

TfrlDANFeRLPaisagem::~TfrlDANFeRLPaisagem() { SetStretchAngleLabels(stretchAnterior_); }

void TfrlDANFeRLPaisagem::ConstruirTitulos() {
    for (const TTituloBanda& t : kTitulos) {
        TRLBand* banda = Banda(t.banda);
        if (!banda) continue;
        TTituloGirado titulo{banda, {}};
        for (std::size_t i = 0; i < t.linhas.size(); ++i) {
            auto* label = new TRLAngleLabel(&Form());
            label->SetName(std::string(t.banda) + "TituloGirado" + std::to_string(i + 1));
            label->SetParent(banda);
            label->SetAutoSize(false);
            label->SetAngle(90);
            label->EditFont().SetName("Times New Roman");
            label->EditFont().SetSize(7);
            label->EditFont().Style.Include(fsBold);
            label->Alignment = taCenter;
            label->Layout = tlCenter;
            label->SetCaption(t.linhas[i]);
            Registrar(label->Name(), label);
            titulo.linhas.push_back(label);
        }
        titulos_.push_back(std::move(titulo));
    }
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
    for (const char* campo : {"txtBaseICMSST", "txtValorICMSST"})
        Rotulo(itens, campo, 0, 1, 40, 9, "", 6, false, taRightJustify, 705)->EditFont().SetName("Arial");
    TRLMemo* ean = Memo(itens, "txtEAN", 0, 1, 40, 9, 6, 705);
    ean->SetAutoSize(true);
}

int TfrlDANFeRLPaisagem::LarguraDoCorpo() {
    return TfrlDANFeRLRetrato::LarguraDoCorpo() - (recuperado_ ? 0 : kLarguraLateral);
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
    // of the width beyond the 756-pixel design, the numeric columns take a
    // share (the two ICMS ST columns are cut from it) and the description
    // the rest
    const int extra = std::max(0, largura - 756);
    const int direita = std::min(extra, kExtraColunasDireita);
    const int descricao = extra - direita;
    if (x <= 56) return x;
    if (x <= 234) return 56 + (x - 56) * (178 + descricao) / 178;
    return x + descricao + (x > 507 ? (x - 507) * direita / 249 : 0);
}

void TfrlDANFeRLPaisagem::RLNFeBeforePrint(bool& PrintIt) {
    const bool primeiraVez = !preenchido_;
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
    if (primeiraVez) AjustarPaisagem();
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

    // EAN: after the code column, taken from the description
    TRLCustomControl& ean = *form.Controle("txtEAN");
    TRLCustomControl& lblEAN = *form.Controle("lblEAN");
    ean.Visible = exibeEAN;
    lblEAN.Visible = exibeEAN;
    if (!exibeEAN) return;
    TRLCustomControl& descricao = *form.Controle("rlmDescricao");
    TRLCustomControl& lblDescricao = *form.Controle("rlmDescricaoProduto");
    const int inicio = descricao.Left() - 2;  // the divider after the code
    const int fim = inicio + kLarguraEAN;
    ean.SetBounds(inicio + 2, ean.Top(), kLarguraEAN - 4, ean.Height());
    lblEAN.SetBounds(inicio + 1, lblEAN.Top(), kLarguraEAN - 2, lblEAN.Height());
    descricao.SetBounds(fim + 2, descricao.Top(), std::max(10, descricao.Width() - kLarguraEAN), descricao.Height());
    lblDescricao.SetBounds(fim + 2, lblDescricao.Top(), std::max(10, lblDescricao.Width() - kLarguraEAN),
                           lblDescricao.Height());
    divisores.push_back(fim);
    std::sort(divisores.begin(), divisores.end());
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
    std::set<const TRLCustomControl*> titulos;
    for (const TTituloGirado& t : titulos_)
        for (TRLAngleLabel* l : t.linhas) titulos.insert(l);
    for (auto& [controle, tag] : tags_)
        if (auto* site = dynamic_cast<TRLSite*>(controle->Parent()); tag == 30 && site && TemTitulo(*site))
            controle->Visible = false;
    for (TRLCustomControl* c : aDireita_)
        if (auto* site = dynamic_cast<TRLSite*>(c->Parent()); site && TemTitulo(*site))
            c->SetWidth(std::max(1, c->Width() - kColunaTitulo));
    for (auto& [nome, banda] : bandas_) {
        Deslocar(*banda, Recuo(*banda), titulos);
        if (!TemTitulo(*banda)) continue;
        // the title strip above the box goes: the box moves up to the band's top
        for (TRLControl* filho : banda->Children())
            if (auto* c = ControlCast<TRLCustomControl>(filho); c && !titulos.count(c)) c->SetTop(c->Top() - kFaixa);
        banda->SetHeight(banda->Height() - kFaixa);
    }
    // the instalment and payment titles shorten when few cells are filled
    const int duplicatas = std::min(nfe.Cobr.Dup.Count(), 60);
    const int pagamentos = std::min(nfe.pag.Count(), 16);
    const std::string familia = NomeDaFonte(d.Fonte().Nome);
    for (const TTituloGirado& t : titulos_) {
        const std::string& nome = t.banda->Name();
        if (nome == "rlbFatura") t.linhas[0]->SetCaption(duplicatas < 6 ? "DUPL" : "DUPLICATA");
        if (nome == "rlbPagamentoReal") t.linhas[0]->SetCaption(pagamentos < 6 ? "PAGT" : "PAGAMENTO");
        const int fundo = nome == "rlbDadosAdicionais" ? t.banda->Height() - 13 : t.banda->Height() - 2;
        const int topo = 1, altura = std::max(4, fundo - topo - 1);
        // each title fits its box: the font shrinks down to 4 points
        int tamanho = 7;
        for (TRLAngleLabel* l : t.linhas) {
            l->EditFont().SetName(familia);
            TFont f = l->Font();
            while (tamanho > 4) {
                f.SetSize(tamanho);
                if (MeasureTextWidth(f, Utf8ToCp1252(l->Caption())) + 2 <= altura) break;
                --tamanho;
            }
        }
        const int n = static_cast<int>(t.linhas.size());
        const int passo = (kColunaTitulo - 2) / n;
        for (int i = 0; i < n; ++i) {
            TRLAngleLabel& l = *t.linhas[static_cast<std::size_t>(i)];
            l.EditFont().SetSize(tamanho);
            l.SetBounds(recuoPagina_ + 1 + i * passo, topo, passo, altura);
        }
    }
}

void TfrlDANFeRLPaisagem::rlbEmitenteBeforePrint(bool& PrintIt) {
    TfrlDANFeRLRetrato::rlbEmitenteBeforePrint(PrintIt);
    if (RLNFe().PageNumber() > 1 && !recuperado_) RecuperarLargura();
}

void TfrlDANFeRLPaisagem::RecuperarLargura() {
    recuperado_ = true;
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
    // the key box takes the width: its barcode and status text stay centred in it
    TRLCustomControl& barra = *Controle("rlbCodigoBarras");
    barra.SetLeft(423 + (larguraBanda_ - 423 - barra.Width()) / 2);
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
    if (!recuperado_) return;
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
    auto memo = [this](const char* nome, const std::string& valor) {
        auto& m = static_cast<TRLMemo&>(*Controle(nome));
        m.SetText(QuebrarPalavrasLongas(valor, m.Font(), m.ClientWidth() * 9 / 10));
    };
    // the code as given (the EAN has its own column)
    memo("txtCodigo", prod.cProd);
    if (d.ExibeEAN()) memo("txtEAN", prod.cEAN);
    else memo("txtEAN", "");
    L("txtCST").SetCaption(OrigemMercadoriaToCode(icms.orig) + d.ManterCst(nfe.Emit.CRT, icms.CSOSN, icms.CST));
    L("txtBaseICMSST").SetCaption(Dinheiro(icms.vBCST));
    L("txtValorICMSST").SetCaption(Dinheiro(icms.vICMSST));
    const double desconto = d.ManterVDesc(prod.vDesc, prod.vUnCom, prod.qCom.ToDouble());
    const std::string descontoTexto = FormatFloatBrazilian(desconto, ",0.00");
    if (totalLiquido_) {
        L("txtValorTotal").SetCaption(descontoTexto);
        L("txtValorDesconto").SetCaption(FormatFloatBrazilian(prod.vProd.ToDouble() - desconto, ",0.00"));
    } else {
        L("txtValorTotal").SetCaption(Dinheiro(prod.vProd));
        L("txtValorDesconto").SetCaption(descontoTexto);
    }
}

void TfrlDANFeRLPaisagem::DesenharTexto(TRLGraphicSurface& surface, const TRect& r, const std::string& texto,
                                         int tamanho, bool negrito, TRLTextAlignment alinhamento) {
    TFont fonte;
    fonte.SetName(NomeDaFonte(fpDANFe->Fonte().Nome));
    fonte.SetSize(tamanho);
    if (negrito) fonte.Style.Include(fsBold);
    surface.Font.Assign(fonte);
    surface.Brush = TBrush{clWhite, bsClear};
    surface.TextRectEx(r, r.Left, r.Top, Utf8ToCp1252(texto), ToMetaTextAlignment(alinhamento), 3,
                       static_cast<std::uint16_t>(4 | kMetaTextTurned90));
}

void TfrlDANFeRLPaisagem::DesenharCanhoto(TRLGraphicSurface& surface) {
    const TRect m = RLNFe().GetMarginsInPixels();
    const int altura = RLNFe().PaperSizeInPixels().Y - m.Top - m.Bottom;
    const int x0 = m.Left + xCanhoto_, y0 = m.Top;
    const int fimNumero = 172, fimAssinatura = 520;
    const bool resumo = L("rllResumo").Visible;
    const int linha = resumo ? 25 : 15;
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
    // the receipt sentence: shrinks, then wraps into the strip's lines
    const std::string sentenca = static_cast<TRLMemo&>(*Controle("rllRecebemosDe")).Lines().Text();
    std::string frase;
    for (char c : sentenca) frase += (c == '\r' || c == '\n') ? ' ' : c;
    frase = Trim(frase);
    const int comprimento = altura - fimNumero - 6;
    const int faixa = resumo ? 13 : linha;
    int tamanho = 7;
    TFont medida;
    medida.SetName(NomeDaFonte(fpDANFe->Fonte().Nome));
    auto largura = [&](const std::string& s, int t) {
        medida.SetSize(t);
        return MeasureTextWidth(medida, Utf8ToCp1252(s));
    };
    while (tamanho > 5 && largura(frase, tamanho) > comprimento) --tamanho;
    std::vector<std::string> linhas{frase};
    if (largura(frase, tamanho) > comprimento) {
        // two lines at a small size, broken at the last blank that fits
        tamanho = 4;
        std::size_t corte = frase.size();
        while (corte > 0 && largura(frase.substr(0, corte), tamanho) > comprimento) {
            const std::size_t branco = frase.rfind(' ', corte - 1);
            corte = branco == std::string::npos ? corte - 1 : branco;
        }
        if (corte == 0) corte = frase.size() / 2;
        linhas = {frase.substr(0, corte), Trim(frase.substr(corte))};
    }
    const int n = static_cast<int>(linhas.size());
    for (int i = 0; i < n; ++i) {
        const int a = x0 + 1 + i * (faixa - 1) / n, b = x0 + 1 + (i + 1) * (faixa - 1) / n;
        DesenharTexto(surface, TRect{a, y0 + fimNumero + 3, b, y0 + altura - 3}, linhas[static_cast<std::size_t>(i)],
                      tamanho, false, taCenter);
    }
    if (resumo)
        DesenharTexto(surface, TRect{x0 + 13, y0 + fimNumero + 3, x0 + linha, y0 + altura - 3},
                      L("rllResumo").Caption(), 6, false, taCenter);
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
