// The portrait DANFE's item table (heading, column widths, rows and item
// notes), the split of the complementary information between its box and the
// continuation band, and the rules that turn later pages into continuation
// pages.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <string_view>

#include "danfe/DFeReportTavrin.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "danfe/frlDANFeRLRetrato.h"
#include "foundation/ItemTaxCodes.h"
#include "platform/Text.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {
constexpr int kLarguraDesenho = 756;

struct TColunaItem {
    const char* campo;  // the row's field
    int x0, x1;         // column in the design width (with the discount column)
    TRLTextAlignment alinhamento;
    TQuebraDePalavra quebra;  // how a text too wide for the cell goes on to further lines
};
// Columns 10 to 15 share the space from 507 px to the band's right edge.
constexpr TQuebraDePalavra kTexto = TQuebraDePalavra::Caracteres, kNumero = TQuebraDePalavra::Grupos;
constexpr TColunaItem kColunas[] = {
    {"txtCodigo", 0, 56, taLeftJustify, kTexto},          {"rlmDescricao", 56, 234, taLeftJustify, kTexto},
    {"txtNCM", 234, 278, taCenter, kTexto},               {"txtCST", 278, 306, taCenter, kTexto},
    {"txtCFOP", 306, 330, taCenter, kTexto},              {"txtUnidade", 330, 357, taCenter, kTexto},
    {"txtQuantidade", 357, 404, taRightJustify, kNumero}, {"txtValorUnitario", 404, 455, taRightJustify, kNumero},
    {"txtValorTotal", 455, 507, taRightJustify, kNumero}, {"txtValorDesconto", 507, 553, taRightJustify, kNumero},
    {"txtBaseICMS", 553, 603, taRightJustify, kNumero},   {"txtValorICMS", 603, 649, taRightJustify, kNumero},
    {"txtValorIPI", 649, 694, taRightJustify, kNumero},   {"txtAliqICMS", 694, 725, taRightJustify, kNumero},
    {"txtAliqIPI", 725, 756, taRightJustify, kNumero},
};
constexpr int kNumColunas = static_cast<int>(sizeof(kColunas) / sizeof(kColunas[0]));

bool Separador(char c) { return c == ' ' || c == '\r' || c == '\n'; }
}  // namespace

namespace {
// The largest of the ascending positions whose prefix fits; 0 when none does.
std::size_t MaiorPrefixoQueCabe(const std::string& texto, const std::vector<std::size_t>& posicoes,
                                const std::function<bool(const std::string&)>& cabe) {
    // prefixes grow with the position, so the answer is found by halving
    std::size_t lo = 0, hi = posicoes.size();
    std::size_t melhor = 0;
    while (lo < hi) {
        const std::size_t meio = lo + (hi - lo) / 2;
        if (cabe(texto.substr(0, posicoes[meio]))) {
            melhor = posicoes[meio];
            lo = meio + 1;
        } else {
            hi = meio;
        }
    }
    return melhor;
}
}  // namespace

std::size_t CorteDadosAdicionais(const std::string& texto, const std::function<bool(const std::string&)>& cabe) {
    if (cabe(texto)) return std::string::npos;
    std::vector<std::size_t> posicoes;
    for (std::size_t i = 0; i < texto.size(); ++i)
        if (Separador(texto[i])) posicoes.push_back(i);
    const std::size_t corte = MaiorPrefixoQueCabe(texto, posicoes, cabe);
    if (corte > 0) return corte;
    // No blank, CR or LF ends a prefix that fits: the cut falls inside a
    // word, after as many whole characters as fit.
    posicoes.clear();
    for (std::size_t i = 1; i < texto.size(); ++i)
        if ((static_cast<unsigned char>(texto[i]) & 0xC0) != 0x80) posicoes.push_back(i);
    return MaiorPrefixoQueCabe(texto, posicoes, cabe);
}

std::string ContinuacaoDadosAdicionais(const std::string& texto, std::size_t corte) {
    if (corte >= texto.size()) return std::string();
    return texto.substr(corte + (Separador(texto[corte]) ? 1 : 0));
}

void TfrlDANFeRLRetrato::ConstruirItens() {
    TRLBand& cab = *NovaBanda("rlbCabecalhoItens", btColumnHeader, 31);
    Rotulo(cab, "lblDadosDoProduto", 0, 0, 756, 12, "DADOS DO PRODUTO / SERVIÇOS", 7, true, taLeftJustify, 30);
    auto legenda = [&](const std::string& nome, const std::string& texto, int x0, int x1, int topo, int altura) {
        Rotulo(cab, nome, x0 + 1, topo, x1 - x0 - 2, altura, texto, 6, false, taCenter, 10);
    };
    Memo(cab, "rlmCodProd", 2, 14, 54, 14, 6, 10)->Alignment = taCenter;
    Memo(cab, "rlmDescricaoProduto", 58, 18, 173, 7, 6, 10)->Alignment = taCenter;
    legenda("lblNCM", "NCM / SH", 234, 278, 18, 7);
    legenda("lblCST1", "CST", 278, 306, 14, 7);
    legenda("lblCST2", "", 278, 306, 21, 7);
    legenda("lblCFOP", "CFOP", 306, 330, 18, 7);
    legenda("lblUnidade", "UNID.", 330, 357, 18, 7);
    legenda("lblQuantidade", "QUANT.", 357, 404, 18, 7);
    legenda("lblValorUnitarioSup", "VALOR", 404, 455, 14, 7);
    legenda("lblValorUnitarioInf", "UNITÁRIO", 404, 455, 21, 7);
    legenda("lblValorTotalSup", "VALOR", 455, 507, 14, 7);
    legenda("lblValorTotal", "TOTAL", 455, 507, 21, 7);
    legenda("lblPercValorDesc", "DESCONTO", 507, 553, 14, 7);
    legenda("lblPercValorDesc1", "", 507, 553, 21, 7);
    legenda("lblBaseICMSSup", "BASE", 553, 603, 14, 7);
    legenda("lblBaseICMSInf", "CÁLC. ICMS", 553, 603, 21, 7);
    legenda("lblValorICMSSup", "VALOR", 603, 649, 14, 7);
    legenda("lblValorICMSInf", "I.C.M.S.", 603, 649, 21, 7);
    legenda("lblValorIPISup", "VALOR", 649, 694, 14, 7);
    legenda("lblValorIPIInf", "I.P.I.", 649, 694, 21, 7);
    legenda("lblAliquotas", "ALÍQUOTAS", 694, 756, 13, 7);
    legenda("lblAliqICMS", "ICMS", 694, 725, 22, 7);
    legenda("lblAliqIPI", "IPI", 725, 756, 22, 7);
    cab.OnDraw = [this](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
        surface.Pen = TPen{};
        surface.Brush = TBrush{clWhite, bsClear};
        surface.Rectangle(rect.Left, rect.Top + 12, rect.Left + larguraBanda_, rect.Top + 31);
        // "ALÍQUOTAS" spans its two columns: a rule under it, and the divider
        // between the columns starts at that rule
        constexpr int kRegraAliquotas = 21;
        for (int x : divisoresItens_) {
            surface.MoveTo(rect.Left + x, rect.Top + (x == divisorAliquotas_ ? kRegraAliquotas : 12));
            surface.LineTo(rect.Left + x, rect.Top + 30);
        }
        if (!divisoresItens_.empty()) {
            const int inicio = divisoresItens_.size() >= 2 ? divisoresItens_[divisoresItens_.size() - 2] : 0;
            surface.MoveTo(rect.Left + inicio, rect.Top + kRegraAliquotas);
            surface.LineTo(rect.Left + larguraBanda_ - 1, rect.Top + kRegraAliquotas);
        }
    };

    // The item bands sit in the report itself, which iterates the invoice
    // lines (the engine reserves the report's footers twice for a sub-detail's
    // bands, which would leave half of page 1 empty). The sub-detail subItens
    // stays in the layout, hidden and without bands.
    auto* subItens = new TRLSubDetail(&Form());
    subItens->SetName("subItens");
    subItens->SetParent(&RLNFe());
    subItens->SetBounds(0, 100 * static_cast<int>(bandas_.size() + 1), kLarguraDesenho, 40);
    subItens->Visible = false;
    subItens->OnDataRecord = [this](TRLCustomSkipper&, int recNo, int, bool& eof, TRLRecordAction& action) {
        subItensDataRecord(recNo, eof);
        action = raUseIt;
    };
    TRLBand& it = *NovaBanda("rlbItens", btDetail, 12);
    it.SetAutoExpand(true);
    it.BeforePrint = [this](TRLCustomControl& banda, bool& printIt) {
        // the row as tall as its tallest cell, with the room the layout
        // leaves under a line of text (the engine grows a band by each
        // cell's change of height, and a code printed smaller made the row
        // shorter than its description)
        const int altura = banda.Height();
        const TRLCustomControl& linha = *Controle("txtCodigo");
        const int folga = altura - (linha.Top() + linha.Height());
        rlbItensBeforePrint(printIt);
        if (printIt) banda.SetHeight(TDFeReportTavrin::AlturaDaCelulaMaisAlta(banda, altura, folga));
    };
    // an item printed: the item table continues on the next page
    it.AfterPrint = [this](TRLCustomControl&) { itemImpresso_ = true; };
    // the highlight's size and colour; hidden, the band paints it (below)
    TRLLabel* fundo = new TRLLabel(&Form());
    fundo->SetName("FundoItem");
    fundo->SetParent(&it);
    fundo->SetAutoSize(false);
    fundo->SetBounds(1, 0, 754, 12);
    fundo->SetTransparent(false);
    fundo->SetColor(fpCorDestaqueProdutos);
    fundo->Visible = false;
    Registrar("FundoItem", fundo);
    // every cell grows a line at a time: what does not fit its column at the
    // cells' smallest size goes on to further lines of the row
    for (const TColunaItem& c : kColunas) {
        TRLMemo* m = Memo(it, c.campo, c.x0 + 2, 1, c.x1 - c.x0 - 3, 9, 6, 705);
        m->SetAutoSize(true);
        m->Alignment = c.alinhamento;
    }
    auto desenharItem = [this](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
        const int y0 = rect.Top, y1 = rect.Bottom;
        if (destacarItem_) {
            // the highlight goes under the column lines: as a child of the
            // band it would be drawn after them and hide them; it takes the
            // row's height, every line of a taller row
            const TRLCustomControl& fundo = *Controle("FundoItem");
            surface.Brush = TBrush{fundo.Color(), bsSolid};
            surface.FillRect(TRect{rect.Left + 1, y0, rect.Left + 1 + fundo.Width(), y1});
        }
        surface.Pen = TPen{};
        surface.Brush = TBrush{clWhite, bsClear};
        surface.MoveTo(rect.Left, y0);
        surface.LineTo(rect.Left, y1);
        surface.MoveTo(rect.Left + larguraBanda_ - 1, y0);
        surface.LineTo(rect.Left + larguraBanda_ - 1, y1);
        for (int x : divisoresItens_) {
            surface.MoveTo(rect.Left + x, y0);
            surface.LineTo(rect.Left + x, y1);
        }
        // each item ends with a rule (under its note row when it has one):
        // items of several lines stay apart and the table is closed
        if (!notaSegue_) {
            surface.MoveTo(rect.Left, y1 - 1);
            surface.LineTo(rect.Left + larguraBanda_ - 1, y1 - 1);
        }
    };
    it.OnDraw = desenharItem;

    TRLBand& inf = *NovaBanda("RLBandInfAd", btDetail, 10);
    inf.SetAutoExpand(true);
    inf.BeforePrint = [this](TRLCustomControl&, bool& printIt) {
        const TNFe& nfe = *fpNFe;
        printIt = FNumItem < nfe.Det.Count() && fpDANFe->ExibeInforAdicProduto == infSeparadamente &&
                  !Trim(nfe.Det[FNumItem].infAdProd).empty();
    };
    TRLMemo* nota = Memo(inf, "RLMemoInfAd", 58, 0, 688, 9, 6, 705);
    nota->SetAutoSize(true);
    inf.OnDraw = [this](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
        surface.Pen = TPen{};
        surface.MoveTo(rect.Left, rect.Top);
        surface.LineTo(rect.Left, rect.Bottom);
        surface.MoveTo(rect.Left + larguraBanda_ - 1, rect.Top);
        surface.LineTo(rect.Left + larguraBanda_ - 1, rect.Bottom);
        surface.MoveTo(rect.Left, rect.Bottom - 1);
        surface.LineTo(rect.Left + larguraBanda_ - 1, rect.Bottom - 1);
    };
}

int TfrlDANFeRLRetrato::EscalaColuna(int x, int largura) const {
    // the design's columns, narrowed with the layout; what the band has
    // beyond (or lacks from) that width is shared by the right-hand columns
    // (from 507 px of the design)
    const int desenho = EscalaX(kLarguraDesenho), corte = EscalaX(507), xe = EscalaX(x);
    return xe <= corte ? xe : corte + (xe - corte) * (largura - corte) / (desenho - corte);
}

void TfrlDANFeRLRetrato::LargurasCabecalhoItens() {
    const TNFe& nfe = *fpNFe;
    const int W = larguraBanda_;
    int x[kNumColunas + 1];
    for (int i = 0; i < kNumColunas; ++i) x[i] = EscalaColuna(kColunas[i].x0, W);
    x[kNumColunas] = W;
    // code column: LarguraCodProd wide, or as wide as a GTIN of the invoice
    // takes on one line; first divider 2 after it
    const TRLMemo& celulaCodigo = M("txtCodigo");
    std::vector<std::string> gtins, unidades;
    for (int i = 0; i < nfe.Det.Count(); ++i) {
        const TProd& prod = nfe.Det[i].Prod;
        if (const std::string codigo = CodigoDoItem(prod); EhGtin(codigo)) gtins.push_back(codigo);
        for (const std::string& un : SplitString(UnidadeQuantidadeValor(prod).unidade, "\r\n")) unidades.push_back(un);
    }
    const int larguraCod =
        std::max(EscalaX(fpDANFe->LarguraCodProd), LarguraEmUmaLinha(gtins, celulaCodigo.Font(), celulaCodigo.Alignment));
    x[1] = larguraCod + 2;
    // the unit column as wide as the invoice's widest unit takes on one
    // line: the NCM, CST and CFOP columns move left by what it lacks, taken
    // from the description
    const TRLMemo& celulaUnidade = M("txtUnidade");
    const int faltaUnidade =
        LarguraEmUmaLinha(unidades, celulaUnidade.Font(), celulaUnidade.Alignment) - (x[6] - x[5] - 4);
    if (faltaUnidade > 0)
        for (int i = 2; i <= 5; ++i) x[i] -= faltaUnidade;
    temDesconto_ = fpDANFe->ManterColunaDesconto(nfe.Total.ICMSTot.vDesc.ToDouble());
    if (!temDesconto_) {
        const int direita = x[10];  // the discount column's right edge
        const int quantidade = x[6] + 2;  // the quantity field's left
        const int w = static_cast<int>(std::lround((direita - quantidade - 12) / 3.0));
        x[7] = quantidade + w + 2;
        x[8] = x[7] + 2 + w + 2;
        x[9] = direita;  // the total runs to the former discount column's edge
    }
    divisoresItens_.clear();
    for (int i = 1; i < kNumColunas; ++i)
        if (temDesconto_ || i != 9) divisoresItens_.push_back(x[i]);
    divisorAliquotas_ = x[14];
    // fields of the row
    for (int i = 0; i < kNumColunas; ++i) {
        TRLCustomControl* c = Controle(kColunas[i].campo);
        int x0 = x[i], x1 = (i == 8 && !temDesconto_) ? x[9] : x[i + 1];
        if (i == 0) {
            c->SetBounds(2, c->Top(), larguraCod, c->Height());
            continue;
        }
        if (i == 1) {
            c->SetBounds(x0 + 2, c->Top(), std::max(10, x[2] - x0 - 24), c->Height());
            continue;
        }
        c->SetBounds(x0 + 2, c->Top(), std::max(4, x1 - x0 - 4), c->Height());
    }
    Controle("txtValorDesconto")->Visible = temDesconto_;
    // heading captions
    TRLCustomControl& cod = *Controle("rlmCodProd");
    const bool codDuasLinhas = larguraCod <= 90;
    cod.SetBounds(2, codDuasLinhas ? 14 : 18, larguraCod, codDuasLinhas ? 14 : 7);
    static_cast<TRLMemo&>(cod).SetText(larguraCod < 114 ? "CÓDIGO DO PROD. / SERV." : "CÓDIGO DO PRODUTO / SERVIÇO");
    TRLCustomControl& desc = *Controle("rlmDescricaoProduto");
    const int larguraDesc = x[2] - 3 - (x[1] + 2);
    const bool descDuasLinhas = larguraDesc <= 128;
    desc.SetBounds(x[1] + 2, descDuasLinhas ? 14 : 18, larguraDesc, descDuasLinhas ? 14 : 7);
    static_cast<TRLMemo&>(desc).SetText(larguraDesc < 73 ? "DESCR. PROD. / SERV." : "DESCRIÇÃO DO PRODUTO / SERVIÇO");
    auto coluna = [&](const char* nome, int x0, int x1) {
        TRLCustomControl& c = *Controle(nome);
        c.SetBounds(x0 + 1, c.Top(), std::max(4, x1 - x0 - 2), c.Height());
    };
    const int q0 = x[6], q1 = x[7], u1 = x[8], t1 = x[9];
    coluna("lblQuantidade", q0, q1);
    L("lblQuantidade").SetCaption(q1 - q0 < 48 ? "QUANT." : "QUANTIDADE");
    coluna("lblValorUnitarioSup", q1, u1);
    coluna("lblValorUnitarioInf", q1, u1);
    if (u1 - q1 < 62) {
        L("lblValorUnitarioSup").SetCaption("VALOR");
        L("lblValorUnitarioSup").SetTop(14);
        L("lblValorUnitarioInf").SetCaption("UNITÁRIO");
    } else {
        L("lblValorUnitarioSup").SetCaption("VALOR UNITÁRIO");
        L("lblValorUnitarioSup").SetTop(18);
        L("lblValorUnitarioInf").SetCaption("");
    }
    coluna("lblValorTotalSup", u1, t1);
    coluna("lblValorTotal", u1, t1);
    if (t1 - u1 < 53) {
        L("lblValorTotalSup").SetCaption("VALOR");
        L("lblValorTotalSup").SetTop(14);
        L("lblValorTotal").SetCaption("TOTAL");
    } else {
        L("lblValorTotalSup").SetCaption("VALOR TOTAL");
        L("lblValorTotalSup").SetTop(18);
        L("lblValorTotal").SetCaption("");
    }
    Controle("lblPercValorDesc")->Visible = temDesconto_;
    Controle("lblPercValorDesc1")->Visible = temDesconto_;
    const char* direita[][2] = {{"lblBaseICMSSup", "lblBaseICMSInf"},
                                {"lblValorICMSSup", "lblValorICMSInf"},
                                {"lblValorIPISup", "lblValorIPIInf"}};
    for (int i = 0; i < 3; ++i) {
        coluna(direita[i][0], x[10 + i], x[11 + i]);
        coluna(direita[i][1], x[10 + i], x[11 + i]);
    }
    coluna("lblPercValorDesc", x[9], x[10]);
    coluna("lblPercValorDesc1", x[9], x[10]);
    coluna("lblAliquotas", x[13], W);
    coluna("lblAliqICMS", x[13], x[14]);
    coluna("lblAliqIPI", x[14], W);
    coluna("lblNCM", x[2], x[3]);
    coluna("lblCST1", x[3], x[4]);
    coluna("lblCST2", x[3], x[4]);
    coluna("lblCFOP", x[4], x[5]);
    coluna("lblUnidade", x[5], x[6]);
    Controle("FundoItem")->SetWidth(W - 2);
}

void TfrlDANFeRLRetrato::CabecalhoCST() {
    if (fpNFe->Emit.CRT == crtSimplesNacional) {
        L("lblCST1").SetCaption("CSOSN");
        L("lblCST2").SetCaption("/ CST");
    } else {
        L("lblCST1").SetCaption("CST");
        L("lblCST2").SetCaption("");
    }
    L("lblPercValorDesc").SetCaption("DESCONTO");
    L("lblPercValorDesc1").SetCaption("");
}

void TfrlDANFeRLRetrato::subItensDataRecord(int RecNo, bool& Eof) {
    FNumItem = RecNo - 1;
    Eof = RecNo > fpNFe->Det.Count();
}

std::string TfrlDANFeRLRetrato::CodigoDoItem(const TProd& prod) const {
    return fpDANFe->ManterCodigo(prod.cEAN, prod.cProd);
}

TfrlDANFeRLRetrato::TUnidadeQuantidadeValor TfrlDANFeRLRetrato::UnidadeQuantidadeValor(const TProd& prod) const {
    TVrelNFeDANFeRL& d = *fpDANFe;
    TUnidadeQuantidadeValor u;
    switch (d.ImprimeValor) {
        case iuTributavel:
            u.unidade = prod.uTrib;
            u.quantidade = d.FormatarQuantidade(prod.qTrib.ToDouble(), true);
            u.unitario = d.FormatarValorUnitario(prod.vUnTrib);
            return u;
        case iuComercialETributavel:
            if (prod.uCom != prod.uTrib) {
                u.unidade = d.ManterUnidades(prod.uCom, prod.uTrib);
                u.quantidade = d.ManterQuantidades(prod.qCom.ToDouble(), prod.qTrib.ToDouble());
                u.unitario = d.ManterValoresUnitarios(prod.vUnCom, prod.vUnTrib);
                u.duasUnidades = true;
                return u;
            }
            [[fallthrough]];
        default:
            u.unidade = prod.uCom;
            u.quantidade = d.FormatarQuantidade(prod.qCom.ToDouble(), true);
            u.unitario = d.FormatarValorUnitario(prod.vUnCom);
            return u;
    }
}

void TfrlDANFeRLRetrato::rlbItensBeforePrint(bool& PrintIt) {
    PrintIt = true;
    const TNFe& nfe = *fpNFe;
    if (FNumItem < 0 || FNumItem >= nfe.Det.Count()) {
        PrintIt = false;
        return;
    }
    TVrelNFeDANFeRL& d = *fpDANFe;
    const TDetCollectionItem& det = nfe.Det[FNumItem];
    const TProd& prod = det.Prod;
    const TICMS& icms = det.Imposto.ICMS;
    // the cells are set below in the order of the columns
    if (celulasItem_.empty())
        for (const TColunaItem& c : kColunas) celulasItem_.push_back(&M(c.campo));
    std::size_t coluna = 0;
    auto texto = [this, &coluna](const char* nome, const std::string& valor) {
        const TColunaItem& c = kColunas[coluna];
        TRLMemo& celula = *celulasItem_[coluna++];
        assert(std::string_view(nome) == c.campo);
        // the description keeps a long word inside its column, cut at nine
        // tenths of it (the engine's whole-pixel widths of 6-point glyphs
        // fall up to a tenth short of the drawn ones); every other cell
        // shows its text whole, on further lines of the row when it does
        // not fit at the cells' smallest size
        if (std::string_view(nome) == "rlmDescricao")
            celula.SetText(QuebrarPalavrasLongas(valor, celula.Font(), celula.ClientWidth() * 9 / 10));
        else CaberNaCelula(celula, valor, c.quebra);
    };
    texto("txtCodigo", CodigoDoItem(prod));
    texto("rlmDescricao", d.ManterXProd(nfe, FNumItem));
    texto("txtNCM", prod.NCM);
    texto("txtCST", det.Imposto.ISSQN.cListServ.empty()
                        ? OrigemMercadoriaToCode(icms.orig) + d.ManterCst(nfe.Emit.CRT, icms.CSOSN, icms.CST)
                        : std::string());
    texto("txtCFOP", prod.CFOP);
    const TUnidadeQuantidadeValor u = UnidadeQuantidadeValor(prod);
    texto("txtUnidade", u.unidade);
    texto("txtQuantidade", u.quantidade);
    texto("txtValorUnitario", u.unitario);
    // the commercial and the taxable pair each on lines of their own: the
    // taxable quantity and value beside the taxable unit, however many
    // lines the commercial ones took
    if (u.duasUnidades) celulas_.AlinharPartes({celulasItem_[5], celulasItem_[6], celulasItem_[7]});
    texto("txtValorTotal", Dinheiro(prod.vProd));
    texto("txtValorDesconto", Dinheiro(prod.vDesc));
    texto("txtBaseICMS", Dinheiro(icms.vBC));
    texto("txtValorICMS", Dinheiro(icms.vICMS));
    texto("txtValorIPI", Dinheiro(det.Imposto.IPI.vIPI));
    texto("txtAliqICMS", Dinheiro(icms.pICMS));
    texto("txtAliqIPI", Dinheiro(det.Imposto.IPI.pIPI));
    destacarItem_ = d.AlternaCoresProdutos && FNumItem % 2 == 1;
    // the note row of this item
    TRLMemo& nota = static_cast<TRLMemo&>(*Controle("RLMemoInfAd"));
    nota.SetText(QuebrarPalavrasLongas(ReplaceAll(Trim(det.infAdProd), ";", "\r\n"), nota.Font(), nota.ClientWidth()));
    notaSegue_ = d.ExibeInforAdicProduto == infSeparadamente && !Trim(det.infAdProd).empty();
}

void TfrlDANFeRLRetrato::CaberNaCelula(TRLMemo& celula, const std::string& texto, TQuebraDePalavra quebra) {
    celulas_.Caber(celula, texto, quebra);
}

TRLMemo* TfrlDANFeRLRetrato::CelulaDeGrade(TRLBand& banda, const std::string& nome, int x, int y, int w,
                                           TRLTextAlignment alinhamento) {
    TRLMemo* m = Memo(banda, nome, x, y, w, 12, 7, 0);
    // the grid's columns keep their places when the band is wider
    aDireita_.erase(std::remove(aDireita_.begin(), aDireita_.end(), m), aDireita_.end());
    m->EditFont().SetName("Times New Roman");
    m->SetAutoSize(true);
    m->Alignment = alinhamento;
    return m;
}

void TfrlDANFeRLRetrato::rlbEmitenteBeforePrint(bool& PrintIt) {
    PrintIt = true;
    const int pagina = RLNFe().PageNumber();
    if (pagina == 1) itemImpresso_ = false;
    if (pagina > 1) {
        Banda("rlbISSQN")->Visible = false;
        Banda("rlbDadosAdicionais")->Visible = false;
        // the heading only where items follow: a page that only continues the
        // complementary text has none
        Banda("rlbCabecalhoItens")->Visible = FNumItem >= 0 && FNumItem < fpNFe->Det.Count();
        // boxes that took page 1's room leave the item table to start on a
        // later page: its heading is then the table's own, not a continuation
        L("lblDadosDoProduto")
            .SetCaption(itemImpresso_ ? "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS" : "DADOS DO PRODUTO / SERVIÇOS");
    }
}

void TfrlDANFeRLRetrato::rlbContinuacaoInformacoesComplementaresBeforePrint(bool& PrintIt) {
    PrintIt = true;
    if (!fpDANFe->ImprimeContinuacaoDadosAdicionaisPrimeiraPagina && RLNFe().PageNumber() == 1)
        RLNFe().InvalidatePage();
}

void TfrlDANFeRLRetrato::DividirDadosAdicionais(bool cortar) {
    TRLMemo& box = static_cast<TRLMemo&>(*Controle("rlmDadosAdicionais"));
    TRLMemo& aux = static_cast<TRLMemo&>(*Controle("rlmDadosAdicionaisAuxiliar"));
    TRLMemo& cont = static_cast<TRLMemo&>(*Controle("rlmContinuacaoDadosAdicionais"));
    TRLBand& banda = *Banda("rlbContinuacaoInformacoesComplementares");
    const std::string texto = fpDANFe->ManterInformacoesDadosAdicionais(*fpNFe);
    aux.SetBounds(box.Left(), aux.Top(), box.Width(), aux.Height());
    aux.SetFont(box.Font());
    const TFont fonte = box.Font();
    const int largura = box.ClientWidth(), altura = box.Height();
    auto cabe = [&](const std::string& t) {
        const TPoint tamanho = LayoutTextLines(Utf8ToCp1252(t), nullptr, fonte, taLeftJustify, true,
                                               TRect{0, 0, largura, 1 << 20}, box.BreakLongWords());
        return tamanho.Y <= altura;
    };
    std::string caixa = texto, resto;
    if (!cortar) {
        banda.Visible = false;
    } else {
        const std::size_t corte = CorteDadosAdicionais(texto, cabe);
        if (corte == std::string::npos) {
            banda.Visible = false;
        } else {
            banda.Visible = true;
            caixa = texto.substr(0, corte);
            resto = ContinuacaoDadosAdicionais(texto, corte);
        }
    }
    aux.SetText(caixa);
    box.SetText(caixa);
    cont.SetText(QuebrarPalavrasLongas(resto, cont.Font(), cont.ClientWidth()));
    static_cast<TRLMemo&>(*Controle("rlmDadosFisco")).SetText(fpNFe->procNFe.xMsg);
}

void TfrlDANFeRLRetrato::ExpandirDadosAdicionais() {
    alturaDosDadosSemExpandir_ = Banda("rlbDadosAdicionais")->Height();
    if (!fpDANFe->ExpandirDadosAdicionaisAuto) return;
    TRLMemo& box = static_cast<TRLMemo&>(*Controle("rlmDadosAdicionais"));
    const TPoint tamanho = LayoutTextLines(Utf8ToCp1252(box.Lines().Text()), nullptr, box.Font(), taLeftJustify, true,
                                           TRect{0, 0, box.ClientWidth(), 1 << 20}, box.BreakLongWords());
    const int extra = std::max(0, tamanho.Y - box.Height());
    if (extra == 0) return;
    TRLBand& banda = *Banda("rlbDadosAdicionais");
    box.SetHeight(box.Height() + extra);
    TRLCustomControl& fisco = *Controle("rlmDadosFisco");
    fisco.SetHeight(fisco.Height() + extra);
    for (const char* nome : {"rllUsuario", "rllSistema"}) Controle(nome)->SetTop(Controle(nome)->Top() + extra);
    banda.SetHeight(banda.Height() + extra);
}

}  // namespace vrel
