#include "danfe/frlDANFeRLSimplificado.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "danfe/DFeReportTavrin.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "danfe/frlDocumentoRL.h"
#include "foundation/FiscalCodes.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_model/VrelDFeUtil.h"
#include "report/RLBarcode.h"
#include "report/RLImage.h"
#include "report/RLSystemInfo.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {
constexpr int kLargura = 302;  // the body between the application's 5 mm margins
// The narrowest body the columns keep their designed places in: the one the
// component's own 6 and 5.1 mm margins leave (at 280 px the invoice box's
// captions meet).
constexpr int kLarguraMinima = 298;
constexpr int kParcelasNaGrade = 15;  // instalment rows of the grid
constexpr int kPrimeiraParcela = 26;  // the first instalment row below the band's top
constexpr int kPassoParcela = 13;  // from one instalment row to the next
constexpr int kAlturaChave = 124;  // the key block of page 1
constexpr int kAlturaFolha = 14;  // the sheet number below it on a split document
constexpr int kAlturaItemDescricao = 15;  // the first line of an item, one line of text high
constexpr int kAlturaItemValores = 16;  // the second line of an item
// The longest single page: far below the 200 inches PDF viewers take and
// the length the print path draws whole.
constexpr double kAlturaSeguraMm = 1000;
constexpr double kAlturaDaFolhaMm = 280;  // a sheet of a split document: the form's own height

// Street, number (not "0"), complement, district, municipality / state:
// only the parts the invoice holds, so an address left empty prints nothing
// rather than its bare separators.
std::string LinhaEndereco(const std::string& xLgr, const std::string& nro, const std::string& xCpl,
                          const std::string& xBairro, const std::string& xMun, const std::string& uf) {
    const std::string municipio = !xMun.empty() && !uf.empty() ? xMun + "/ " + uf : xMun + uf;
    std::string r;
    for (const std::string& parte : {xLgr, nro == "0" ? std::string() : nro, xCpl, xBairro, municipio})
        if (!Trim(parte).empty()) r += (r.empty() ? "" : ", ") + parte;
    return r;
}

// The document line of the issuer or the recipient: each number with its
// caption, only when the invoice holds it.
std::string LinhaDocumento(const std::string& rotulo, const std::string& documento, const std::string& ie) {
    std::string r;
    if (!documento.empty()) r = rotulo + " " + documento;
    if (!ie.empty()) r += (r.empty() ? "IE: " : " IE: ") + ie;
    return r;
}

// The lines that are not empty, one under the other.
std::string Linhas(std::initializer_list<std::string> linhas) {
    std::string r;
    for (const std::string& l : linhas)
        if (!Trim(l).empty()) r += (r.empty() ? "" : "\r\n") + l;
    return r;
}
}  // namespace

TfrlDANFeRLSimplificado::TfrlDANFeRLSimplificado() {
    Form().SetName("frlDANFeRLSimplificado");
    TRLReport& r = RLNFe();
    r.PageSetup().SetPaperSize(fpCustom);
    r.PageSetup().SetPaperWidth(90.0);
    r.PageSetup().SetPaperHeight(280.0);
    r.SetUnlimitedHeight(true);
    r.PrintDialog = false;
    r.EditFont().SetName("Courier New");
    r.EditFont().SetSize(PontosDePixels(8));
    r.BeforePrint = [this](TRLCustomControl&, bool& printIt) { RLNFeBeforePrint(printIt); };
    // one record per item (one when there is none, which prints no entry)
    r.OnDataRecord = [this](TRLCustomSkipper&, int recNo, int, bool& eof, TRLRecordAction& action) {
        FNumItem = recNo - 1;
        eof = recNo > std::max(1, fpNFe->Det.Count());
        action = raUseIt;
    };
    Construir();
}

int TfrlDANFeRLSimplificado::LarguraMinimaDoCorpo() const { return kLarguraMinima; }

TRLCustomControl* TfrlDANFeRLSimplificado::Controle(const std::string& nome) const {
    auto it = controles_.find(nome);
    return it == controles_.end() ? nullptr : it->second;
}

TRLLabel& TfrlDANFeRLSimplificado::L(const std::string& nome) const {
    auto* c = dynamic_cast<TRLLabel*>(Controle(nome));
    if (!c) throw Exception("TfrlDANFeRLSimplificado: controle " + nome + " não encontrado");
    return *c;
}

TRLMemo& TfrlDANFeRLSimplificado::M(const std::string& nome) const {
    auto* c = dynamic_cast<TRLMemo*>(Controle(nome));
    if (!c) throw Exception("TfrlDANFeRLSimplificado: controle " + nome + " não encontrado");
    return *c;
}

void TfrlDANFeRLSimplificado::Registrar(const std::string& nome, TRLCustomControl* c) {
    if (!controles_.emplace(nome, c).second)
        throw std::logic_error("TfrlDANFeRLSimplificado: dois controles com o nome " + nome);
}

void TfrlDANFeRLSimplificado::ProtocoloNFE(const std::string& sProtocolo) {
    if (fpDANFe) fpDANFe->Protocolo = sProtocolo;
}

TRLBand* TfrlDANFeRLSimplificado::NovaBanda(const std::string& nome, TRLBandType tipo, int altura, bool regraAcima,
                                           bool regraAbaixo) {
    auto* b = new TRLBand(&Form());
    b->SetName(nome);
    b->SetParent(&RLNFe());
    b->SetBandType(tipo);
    b->SetBounds(0, 100 * ++bandasCriadas_, kLargura, altura);
    b->SetAutoSize(false);
    b->SetAutoExpand(false);
    b->OnDraw = [regraAcima, regraAbaixo](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
        surface.Pen = TPen{};
        if (regraAcima) {
            surface.MoveTo(rect.Left, rect.Top);
            surface.LineTo(rect.Right - 1, rect.Top);
        }
        if (regraAbaixo) {
            surface.MoveTo(rect.Left, rect.Bottom - 1);
            surface.LineTo(rect.Right - 1, rect.Bottom - 1);
        }
    };
    Registrar(nome, b);
    return b;
}

TRLLabel* TfrlDANFeRLSimplificado::Rotulo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h,
                                          const std::string& texto, int pixels, bool negrito,
                                          TRLTextAlignment alinhamento) {
    auto* l = new TRLLabel(&Form());
    l->SetName(nome);
    l->SetParent(&pai);
    l->SetAutoSize(false);
    l->SetBounds(x, y, w, h);
    l->EditFont().SetName("Times New Roman");
    l->EditFont().SetSize(PontosDePixels(pixels));
    if (negrito) l->EditFont().Style.Include(fsBold);
    l->Alignment = alinhamento;
    l->SetCaption(texto);
    Registrar(nome, l);
    return l;
}

TRLMemo* TfrlDANFeRLSimplificado::Memo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h,
                                       int pixels, TRLTextAlignment alinhamento) {
    auto* m = new TRLMemo(&Form());
    m->SetName(nome);
    m->SetParent(&pai);
    m->SetAutoSize(true);
    m->SetBounds(x, y, w, h);
    m->SetBreakLongWords(true);
    m->EditFont().SetName("Times New Roman");
    m->EditFont().SetSize(PontosDePixels(pixels));
    m->Alignment = alinhamento;
    Registrar(nome, m);
    return m;
}

TRLSystemInfo* TfrlDANFeRLSimplificado::Folha(TRLControl& pai, const std::string& nome, int y) {
    auto* folha = new TRLSystemInfo(&Form());
    folha->SetName(nome);
    folha->SetParent(&pai);
    folha->SetAutoSize(false);
    folha->SetBounds(0, y, kLargura, kAlturaFolha);
    folha->SetInfo(itPagePreview);
    folha->SetText("Folha #/#");
    folha->Alignment = taCenter;
    folha->EditFont().SetName("Times New Roman");
    folha->EditFont().SetSize(PontosDePixels(11));
    folha->EditFont().Style.Include(fsBold);
    Registrar(nome, folha);
    return folha;
}

void TfrlDANFeRLSimplificado::BlocoDaChave(TRLBand& banda, const std::string& sufixo) {
    const int W = kLargura;
    Rotulo(banda, "rllTituloSimplificado" + sufixo, 0, 2, W, 16, "DANFE Simplificado da NF-e", 13, true, taCenter);
    auto* barra = new TRLBarcode(&Form());
    const std::string nomeBarra = sufixo.empty() ? "RLBarcode1" : "RLBarcode2";
    barra->SetName(nomeBarra);
    barra->SetParent(&banda);
    barra->SetBarcodeType(bcCode128C);
    barra->SetBounds(8, 20, W - 16, 40);
    Registrar(nomeBarra, barra);
    Rotulo(banda, "rllChaveDeAcesso" + sufixo, 0, 62, W, 16, "CHAVE DE ACESSO", 13, true, taCenter);
    Rotulo(banda, "rllChave" + sufixo, 0, 78, W, 12, "", 9, false, taCenter);
}

void TfrlDANFeRLSimplificado::Construir() {
    const int W = kLargura;
    // a document split into sheets repeats the key at the top of every
    // sheet after the first, with the sheet's number
    TRLBand& continuacao = *NovaBanda("rlb00_Continuacao", btHeader, 104, false, true);
    continuacao.BeforePrint = [this](TRLCustomControl&, bool& printIt) {
        printIt = emFolhas_ && RLNFe().PageNumber() > 1;
    };
    BlocoDaChave(continuacao, "Cont");
    Folha(continuacao, "rliFolhaCont", 89);

    TRLBand& chave = *NovaBanda("rlb01_Chave", btTitle, kAlturaChave, false, false);
    BlocoDaChave(chave, "");
    Rotulo(chave, "rllDescricao", 0, 90, W, 16, "Protocolo de Autorização:", 13, false, taCenter);
    Rotulo(chave, "rllProtocolo", 0, 106, W, 16, "", 13, false, taCenter);
    Folha(chave, "rliFolha", kAlturaChave - 2)->Visible = false;

    TRLBand& emit = *NovaBanda("rlb02_Emitente", btTitle, 104, true, false);
    emit.SetAutoExpand(true);
    auto* logo = new TRLImage(&Form());
    logo->SetName("rliLogo");
    logo->SetParent(&emit);
    logo->SetAutoSize(false);
    logo->SetBounds(101, 4, 100, 52);
    logo->SetStretch(true);
    Registrar("rliLogo", logo);
    Memo(emit, "rlmEmitente", 0, 60, W, 40, 11, taCenter);

    TRLBand& gerais = *NovaBanda("rlb03_DadosGerais", btTitle, 86, true, false);
    Rotulo(gerais, "rllTipoEmissao", 0, 2, W, 20, "EMISSÃO NORMAL", 16, false, taCenter);
    Rotulo(gerais, "rllEntradaSaida", 70, 24, 22, 22, "", 11, true, taCenter)->Layout = tlCenter;
    gerais.OnDraw = [](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
        surface.Pen = TPen{};
        surface.Brush = TBrush{clWhite, bsClear};
        surface.MoveTo(rect.Left, rect.Top);
        surface.LineTo(rect.Right - 1, rect.Top);
        surface.Rectangle(rect.Left + 70, rect.Top + 24, rect.Left + 93, rect.Top + 47);
    };
    Rotulo(gerais, "rllLegendaEntradaSaida", 96, 29, 140, 12, "0 - ENTRADA / 1 - SAÍDA", 9, false);
    Rotulo(gerais, "lblNumero", 0, 50, W, 16, "", 13, false, taCenter);
    Rotulo(gerais, "rllEmissao", 0, 66, W, 16, "", 13, false, taCenter);

    TRLBand& dest = *NovaBanda("rlb04_Destinatario", btTitle, 82, true, false);
    dest.SetAutoExpand(true);
    Rotulo(dest, "rllTituloDestinatario", 0, 2, W, 16, "DESTINATÁRIO", 13, true, taCenter);
    // the notice wraps onto as many lines as it takes; the recipient follows it
    Memo(dest, "rllMsgTipoEmissao", 0, 18, W, 16, 13, taCenter)->EditFont().Style.Include(fsBold);
    Memo(dest, "rlmDestinatario", 0, 36, W, 40, 11, taCenter);

    const int cod = 28;
    TRLBand& cab = *NovaBanda("rlb05a_Cab_Itens", btColumnHeader, 32, true, true);
    // on a later sheet only while items remain: the totals that close the
    // document on a sheet of their own have no heading over them
    cab.BeforePrint = [this](TRLCustomControl&, bool& printIt) {
        printIt = RLNFe().PageNumber() == 1 || FNumItem < fpNFe->Det.Count();
    };
    Rotulo(cab, "rllItem", 0, 2, 26, 14, "Item", 11, false);
    Rotulo(cab, "rllCodigo", cod, 2, 54, 14, "Codigo", 11, false);
    Rotulo(cab, "RLLabel4", 84, 2, W - 84, 14, "Descrição do Produto", 11, false);
    Rotulo(cab, "rlcfop", 0, 17, 34, 14, "Cfop", 11, false);
    Rotulo(cab, "rlCST", 36, 17, 40, 14, "Cst", 11, false);
    Rotulo(cab, "rllQtd", 78, 17, 40, 14, "Qtd", 11, false, taRightJustify);
    Rotulo(cab, "rllUnd", 120, 17, 28, 14, "Und", 11, false, taCenter);
    Rotulo(cab, "rllVUnit", 150, 17, 74, 14, "V.Unit. (R$)", 11, false, taRightJustify);
    Rotulo(cab, "rllVItem", 226, 17, W - 226, 14, "V.Item (R$)", 11, false, taRightJustify);

    TRLBand& desc = *NovaBanda("rlb05b_Desc_Itens", btDetail, kAlturaItemDescricao, false, false);
    desc.SetAutoExpand(true);
    desc.BeforePrint = [this](TRLCustomControl&, bool& printIt) { rlb05b_Desc_ItensBeforePrint(printIt); };
    Memo(desc, "rlmProdutoItem", 0, 1, 26, 13, 11);
    Memo(desc, "rlmProdutoCodigo", cod, 1, 54, 13, 11);
    Memo(desc, "rlmProdutoDescricao", 84, 1, W - 84, 13, 11);
    TRLBand& cont = *NovaBanda("rlb05b_Desc_Itens_Cont", btDetail, kAlturaItemValores, false, true);
    cont.SetTop(desc.Top() + 1);
    // the values line as tall as its tallest cell (filled with the first line)
    cont.BeforePrint = [this](TRLCustomControl& banda, bool& printIt) {
        printIt = FNumItem < fpNFe->Det.Count();
        if (printIt) banda.SetHeight(AlturaDosValores());
    };
    Memo(cont, "rlmProdutoCFOP", 0, 1, 34, 13, 11);
    Memo(cont, "rlmProdutoCST", 36, 1, 40, 13, 11);
    Memo(cont, "rlmProdutoQTDE", 78, 1, 40, 13, 11, taRightJustify);
    Memo(cont, "rlmProdutoUnidade", 120, 1, 28, 13, 11, taCenter);
    Memo(cont, "rlmProdutoValor", 150, 1, 74, 13, 11, taRightJustify);
    Memo(cont, "rlmProdutoTotal", 226, 1, W - 226, 13, 11, taRightJustify);

    TRLBand& tot = *NovaBanda("rlb06a_Totais", btSummary, 36, false, true);
    Memo(tot, "rlmPagDesc", 0, 2, 180, 32, 13);
    Memo(tot, "rlmPagValor", 180, 2, W - 180, 32, 13, taRightJustify);

    TRLBand& fat = *NovaBanda("rlbFaturaReal", btSummary, 40, false, true);
    Rotulo(fat, "rllTituloFatura", 0, 1, W, 12, "FATURA", 8, true)->EditFont().SetName("Arial");
    const char* cab2[][2] = {{"RLLabelPag", "PAGAMENTO"}, {"RLLabelNUmero", "NÚMERO"}, {"RLLabelValor", "Valor"},
                             {"C", "Desconto"}, {"RLLabelLIQ", "Valor Liquido"}};
    const char* val[] = {"RlbDadoPagamento", "RlbDadoNumero", "RlbDadoValorOriginal", "RlbDadoValorDesconto",
                         "RlbDadoValorLiquido"};
    for (int i = 0; i < 5; ++i) {
        const int x0 = i * 60, w = i == 4 ? W - x0 : 58;
        Rotulo(fat, cab2[i][0], x0, 13, w, 10, cab2[i][1], 8, false, i == 0 ? taLeftJustify : taRightJustify)
            ->EditFont().SetName("Arial");
        Memo(fat, val[i], x0, 24, w, 13, 9, i == 0 ? taLeftJustify : taRightJustify)->EditFont().SetName("Arial");
    }

    // the instalments: a grid of fifteen rows of three cells; the fill adds
    // rows below them for any instalment past the fifteenth
    TRLBand& dup = *NovaBanda("rlbFatura", btSummary, kPrimeiraParcela, false, false);
    // on sheets, the instalments a sheet does not hold go on to the next one
    // under their title and captions
    dup.SetRepeatedHeading(kPrimeiraParcela);
    Rotulo(dup, "rllTituloDuplicatas", 0, 1, W, 12, "DUPLICATAS", 8, true)->EditFont().SetName("Arial");
    Rotulo(dup, "rllCabNumDup", 0, 13, 100, 10, "Nº DUPLICATA", 8, false)->EditFont().SetName("Arial");
    Rotulo(dup, "rllCabVenc", 100, 13, 98, 10, "VENC.", 8, false, taRightJustify)->EditFont().SetName("Arial");
    Rotulo(dup, "rllCabValor", 200, 13, W - 200, 10, "VALOR", 8, false, taRightJustify)->EditFont().SetName("Arial");
    dup.OnDraw = [](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
        surface.Pen = TPen{};
        surface.MoveTo(rect.Left, rect.Top + kPrimeiraParcela - 2);
        surface.LineTo(rect.Right - 1, rect.Top + kPrimeiraParcela - 2);
    };
    for (int n = 1; n <= kParcelasNaGrade; ++n) LinhaDeParcela(dup, n, W);

    TRLBand& trib = *NovaBanda("rlb06b_Tributos", btSummary, 18, true, false);
    Memo(trib, "rllTributos", 0, 2, W, 14, 11);

    TRLBand& lin = *NovaBanda("rlb05c_Lin_Itens", btFooter, 4, false, false);
    lin.OnDraw = [](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
        surface.Pen = TPen{};
        surface.MoveTo(rect.Left, rect.Top + 1);
        surface.LineTo(rect.Right - 1, rect.Top + 1);
    };
}

void TfrlDANFeRLSimplificado::RLNFeBeforePrint(bool& PrintIt) {
    PrintIt = true;
    if (preenchido_) return;
    preenchido_ = true;
    const TNFe& nfe = *fpNFe;
    RLNFe().SetTitle("NF-e: " + NumeroNoveDigitos(nfe.Ide.nNF));
    TDFeReportTavrin::AjustarMargem(RLNFe(), *fpDANFe);
    LimitarMargensLaterais();
    // cells that span the body follow its width
    const TRect m = RLNFe().GetMarginsInPixels();
    const int W = RLNFe().PaperSizeInPixels().X - m.Left - m.Right;
    largura_ = W;
    if (W != kLargura)
        for (auto& [nome, c] : controles_)
            if (!dynamic_cast<TRLBand*>(c) && c->Left() + c->Width() >= kLargura - 1)
                c->SetWidth(std::max(4, W - c->Left() - (nome.rfind("RLBarcode", 0) == 0 ? 8 : 0)));
    // the code column takes LarguraCodProd, or what a GTIN of the invoice
    // takes on one line; the description follows it
    std::vector<std::string> gtins, unidades, csts;
    for (int i = 0; i < nfe.Det.Count(); ++i) {
        const TDetCollectionItem& det = nfe.Det[i];
        const TProd& p = det.Prod;
        if (const std::string c = fpDANFe->ManterCodigo(p.cEAN, p.cProd); EhGtin(c)) gtins.push_back(c);
        unidades.push_back(p.uCom);
        csts.push_back(CstDoItem(det));
    }
    TRLMemo& codigo = M("rlmProdutoCodigo");
    codigo.SetWidth(std::max({10, fpDANFe->LarguraCodProd, LarguraEmUmaLinha(gtins, codigo.Font(), codigo.Alignment)}));
    // the unit column as wide as the invoice's widest unit takes on one
    // line: the room the CST column does not need (the quantity and the
    // unit moving left), then the unit value's left
    const TRLMemo& unidade = M("rlmProdutoUnidade");
    const TRLMemo& cst = M("rlmProdutoCST");
    int falta = LarguraEmUmaLinha(unidades, unidade.Font(), unidade.Alignment) - unidade.Width();
    const int daCst = std::min(falta, cst.Width() - LarguraEmUmaLinha(csts, cst.Font(), cst.Alignment));
    if (daCst > 0) {
        for (const char* n : {"rlCST", "rlmProdutoCST"}) Controle(n)->SetWidth(Controle(n)->Width() - daCst);
        for (const char* n : {"rllQtd", "rlmProdutoQTDE"}) Controle(n)->SetLeft(Controle(n)->Left() - daCst);
        for (const char* n : {"rllUnd", "rlmProdutoUnidade"}) {
            TRLCustomControl& c = *Controle(n);
            c.SetBounds(c.Left() - daCst, c.Top(), c.Width() + daCst, c.Height());
        }
        falta -= daCst;
    }
    if (falta > 0) {
        for (const char* n : {"rllUnd", "rlmProdutoUnidade"}) Controle(n)->SetWidth(Controle(n)->Width() + falta);
        for (const char* n : {"rllVUnit", "rlmProdutoValor"}) {
            TRLCustomControl& c = *Controle(n);
            c.SetBounds(c.Left() + falta, c.Top(), c.Width() - falta, c.Height());
        }
    }
    const int inicio = codigo.Left() + codigo.Width() + 2;
    for (const char* n : {"rlmProdutoDescricao", "RLLabel4"}) {
        TRLCustomControl& c = *Controle(n);
        c.SetBounds(inicio, c.Top(), std::max(20, W - inicio), c.Height());
    }
    Chave();
    Emitente();
    DadosGerais();
    Destinatario();
    Totais();
    Fatura();
    Duplicatas();
    Tributos();
    L("rlCST").SetCaption(nfe.Emit.CRT == crtSimplesNacional ? "Csosn/Cst" : "Cst");
    DividirEmFolhas();
}

int TfrlDANFeRLSimplificado::AlturaNumaFolha() {
    const auto altura = [this](const char* banda) {
        const TRLCustomControl& b = *Controle(banda);
        return b.Visible ? b.Height() : 0;
    };
    // an expanding band reaches at least its memo's bottom
    const auto ate = [this](const char* memo, int banda) {
        const TRLCustomControl& m = *Controle(memo);
        return std::max(banda, m.Top() + m.Height() + 2);
    };
    const TRect margens = RLNFe().GetMarginsInPixels();
    int px = margens.Top + margens.Bottom + kAlturaChave + ate("rlmEmitente", altura("rlb02_Emitente")) +
             altura("rlb03_DadosGerais") + ate("rlmDestinatario", altura("rlb04_Destinatario")) +
             altura("rlb05a_Cab_Itens");
    for (int i = 0; i < fpNFe->Det.Count(); ++i) {
        PreencherItem(i);
        px += AlturaDaDescricao() + AlturaDosValores();
    }
    for (const char* banda : {"rlb06a_Totais", "rlbFaturaReal", "rlbFatura", "rlb06b_Tributos", "rlb05c_Lin_Itens"})
        px += altura(banda);
    return px;
}

int TfrlDANFeRLSimplificado::AlturaDaDescricao() {
    return TDFeReportTavrin::AlturaDaCelulaMaisAlta(*Controle("rlb05b_Desc_Itens"), kAlturaItemDescricao, 1);
}

int TfrlDANFeRLSimplificado::AlturaDosValores() {
    return TDFeReportTavrin::AlturaDaCelulaMaisAlta(*Controle("rlb05b_Desc_Itens_Cont"), kAlturaItemValores, 2);
}

void TfrlDANFeRLSimplificado::DividirEmFolhas() {
    // One page as long as the content, unless that page would pass what
    // printers and viewers take: then sheets of the form's own height, the
    // key and the sheet number on each.
    emFolhas_ = AlturaNumaFolha() * 25.4 / ScreenPPI > kAlturaSeguraMm;
    if (!emFolhas_) return;
    RLNFe().SetUnlimitedHeight(false);
    RLNFe().PageSetup().SetPaperHeight(kAlturaDaFolhaMm);
    auto& chave = static_cast<TRLBand&>(*Controle("rlb01_Chave"));
    chave.SetHeight(kAlturaChave + kAlturaFolha);
    Controle("rliFolha")->Visible = true;
    const std::string digitos = DigitsOnly(fpNFe->infNFe.ID);
    Controle("RLBarcode2")->SetCaption(digitos);
    L("rllChaveCont").SetCaption(FormatAccessKey(digitos));
}

void TfrlDANFeRLSimplificado::Chave() {
    const TNFe& nfe = *fpNFe;
    const std::string digitos = DigitsOnly(nfe.infNFe.ID);
    Controle("RLBarcode1")->SetCaption(digitos);
    L("rllChave").SetCaption(FormatAccessKey(digitos));
    const int cStat = nfe.procNFe.cStat;
    const TSituacaoDANFe situacao = Situacao();
    const bool normal = nfe.Ide.tpEmis == teNormal || nfe.Ide.tpEmis == teSCAN;
    TRLLabel& descricao = L("rllDescricao");
    if (situacao == TSituacaoDANFe::sdDenegada) descricao.SetCaption("Protocolo de Denegação de Uso");
    else if (normal && (cStat == 101 || cStat == 151 || cStat == 155))
        descricao.SetCaption("Protocolo de Homologação de Cancelamento");
    else if (normal && ProtocoloDeUso(situacao)) descricao.SetCaption("Protocolo de Autorização");
    std::string protocolo = fpDANFe->Protocolo;
    if (protocolo.empty()) {
        protocolo = nfe.procNFe.nProt + " ";
        if (nfe.procNFe.dhRecbto != 0) protocolo += FormatDateTimeBrazilian(nfe.procNFe.dhRecbto);
    }
    // a refused or unanswered invoice has no protocol of use: no
    // authorisation caption, unless the caller handed a protocol to print
    const bool mostrar = ProtocoloDeUso(situacao) || !fpDANFe->Protocolo.empty();
    descricao.Visible = mostrar;
    L("rllProtocolo").Visible = mostrar;
    L("rllProtocolo").SetCaption(protocolo);
}

void TfrlDANFeRLSimplificado::Emitente() {
    const TNFe& nfe = *fpNFe;
    TVrelNFeDANFeRL& d = *fpDANFe;
    auto& logo = static_cast<TRLImage&>(*Controle("rliLogo"));
    TRLMemo& memo = M("rlmEmitente");
    TRLBand& banda = static_cast<TRLBand&>(*Controle("rlb02_Emitente"));
    const auto& e = nfe.Emit.EnderEmit;
    memo.SetText(Linhas({d.ManterNomeImpresso(nfe.Emit.xNome, nfe.Emit.xFant),
                         LinhaEndereco(e.xLgr, e.nro, e.xCpl, e.xBairro, e.xMun, e.UF),
                         LinhaDocumento("CNPJ:", FormatCpfOrCnpj(nfe.Emit.CNPJCPF), nfe.Emit.IE)}));
    // the logo is decoded for the box it prints in: expanded, the band's
    // width or the place and drawing the settings give
    const int topoDoLogo = logo.Top();
    if (d.ExpandeLogoMarca) {
        logo.SetBounds(2, 13, 284, 108);
        TDFeReportTavrin::AjustarLogo(logo, d.ExpandeLogoMarcaConfig());
    }
    std::string motivo;
    const bool carregado = !d.Logo.empty() && TDFeReportTavrin::CarregarLogo(logo, d.Logo, &motivo, &d.Figuras());
    d.Avisar(motivo);
    int altura = 104;
    if (carregado && d.ExpandeLogoMarca) {
        altura = 188;
        memo.SetTop(logo.Top() + logo.Height() + 3);
    } else if (!carregado) {
        // no logo: the memo takes the logo's place in a band of 80 pixels
        logo.Visible = false;
        altura = 80;
        memo.SetTop(topoDoLogo);
    }
    // the band keeps its height while the memo fits and grows only by
    // what the memo needs beyond it
    banda.SetHeight(std::max(altura, memo.Top() + memo.Height() + 4));
}

void TfrlDANFeRLSimplificado::DadosGerais() {
    const TNFe& nfe = *fpNFe;
    if (nfe.Ide.tpEmis == teContingencia || nfe.Ide.tpEmis == teFSDA)
        L("rllTipoEmissao").SetCaption("CONTINGENCIA FS-DA");
    else if (nfe.Ide.tpEmis != teNormal)
        // every other contingency emission: never called normal beside the contingency notice
        L("rllTipoEmissao").SetCaption("EMISSÃO EM CONTINGÊNCIA");
    L("rllEntradaSaida").SetCaption(TipoNFeToCode(nfe.Ide.tpNF));
    L("lblNumero").SetCaption("Número: " + NumeroNoveDigitos(nfe.Ide.nNF) + " - Série: " +
                              FormatFloatBrazilian(nfe.Ide.serie, "000"));
    L("rllEmissao").SetCaption("Emissão: " + FormatDateTimeBrazilian(nfe.Ide.dEmi));
}

void TfrlDANFeRLSimplificado::Destinatario() {
    const TNFe& nfe = *fpNFe;
    const auto& e = nfe.Dest.EnderDest;
    M("rlmDestinatario")
        .SetText(Linhas({nfe.Dest.xNome, LinhaEndereco(e.xLgr, e.nro, e.xCpl, e.xBairro, e.xMun, e.UF),
                         LinhaDocumento("CPF/CNPJ:", FormatCpfOrCnpj(nfe.Dest.CNPJCPF), nfe.Dest.IE)}));
    TRLMemo& aviso = M("rllMsgTipoEmissao");
    aviso.Visible = false;
    // every notice that applies, one under the other
    std::vector<std::string> avisos;
    if (nfe.Ide.tpAmb == taHomologacao) avisos.emplace_back("HOMOLOGAÇÃO - SEM VALOR FISCAL");
    const TSituacaoDANFe situacao = Situacao();
    const std::string status = TextoDaSituacao(situacao);
    if (!status.empty()) avisos.push_back(status);
    if (situacao == TSituacaoDANFe::sdNaoEnviada && nfe.Ide.tpAmb != taHomologacao)
        avisos.emplace_back("NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL");
    if (EmContingencia()) avisos.emplace_back("DANFE em Contingencia - impresso em decorrencia de problemas tecnicos");
    if (!avisos.empty()) {
        std::string texto;
        for (const std::string& a : avisos) texto += (texto.empty() ? "" : "\r\n") + a;
        aviso.SetText(texto);
        aviso.Visible = true;
    }
    TRLMemo& memo = M("rlmDestinatario");
    memo.SetTop(aviso.Visible ? std::max(36, aviso.Top() + aviso.Height() + 2) : 36);
    Controle("rlb04_Destinatario")->SetHeight(std::max(82, memo.Top() + memo.Height() + 6));
}

void TfrlDANFeRLSimplificado::rlb05b_Desc_ItensBeforePrint(bool& PrintIt) {
    PrintIt = FNumItem >= 0 && FNumItem < fpNFe->Det.Count();
    if (!PrintIt) return;
    PreencherItem(FNumItem);
    // the first line as tall as its tallest cell (the engine grows a band by
    // each cell's change of height: a code printed smaller made it shorter
    // than the description, whose last line went under the values)
    TRLCustomControl& banda = *Controle("rlb05b_Desc_Itens");
    banda.SetHeight(AlturaDaDescricao());
    if (!emFolhas_) return;
    // an item's two lines stay on one sheet
    const int linhas = banda.Height() + AlturaDosValores();
    TRLReport& r = RLNFe();
    if (r.GetRelativeColumnFooterRowNoSummary() - r.RelativePagerRow() < linhas) r.InvalidatePage();
}

void TfrlDANFeRLSimplificado::PreencherItem(int indice) {
    const TNFe& nfe = *fpNFe;
    TVrelNFeDANFeRL& d = *fpDANFe;
    const TDetCollectionItem& det = nfe.Det[indice];
    const TProd& p = det.Prod;
    constexpr TQuebraDePalavra texto = TQuebraDePalavra::Caracteres, numero = TQuebraDePalavra::Grupos;
    Caber("rlmProdutoCodigo", d.ManterCodigo(p.cEAN, p.cProd), texto);
    std::string descricao = p.xProd;
    if (!det.infAdProd.empty()) descricao += "\r\n\r\n InfAd: " + det.infAdProd;
    M("rlmProdutoDescricao").SetText(descricao);
    Caber("rlmProdutoItem", FormatFloatBrazilian(indice + 1, "000"), numero);
    Caber("rlmProdutoQTDE", d.FormatarQuantidade(p.qCom.ToDouble(), true), numero);
    Caber("rlmProdutoUnidade", p.uCom, texto);
    Caber("rlmProdutoValor", d.FormatarValorUnitario(p.vUnCom), numero);
    Caber("rlmProdutoTotal", Dinheiro(p.vProd), numero);
    Caber("rlmProdutoCFOP", p.CFOP, texto);
    Caber("rlmProdutoCST", CstDoItem(det), texto);
}

std::string TfrlDANFeRLSimplificado::CstDoItem(const TDetCollectionItem& det) const {
    const TICMS& icms = det.Imposto.ICMS;
    return OrigemMercadoriaToCode(icms.orig) + fpDANFe->ManterCst(fpNFe->Emit.CRT, icms.CSOSN, icms.CST);
}

void TfrlDANFeRLSimplificado::Caber(const std::string& nome, const std::string& texto, TQuebraDePalavra quebra) {
    celulas_.Caber(M(nome), texto, quebra);
}

void TfrlDANFeRLSimplificado::Totais() {
    const TNFe& nfe = *fpNFe;
    M("rlmPagDesc").SetText("Qtde Total de Itens\r\nValor Total");
    TRLMemo& valores = M("rlmPagValor");
    valores.SetText(std::to_string(nfe.Det.Count()) + "\r\n" + Dinheiro(nfe.Total.ICMSTot.vNF));
    TDFeReportTavrin::CaberPalavrasNoMemo(valores, valores.Font().Size(), TDFeReportTavrin::kMenorFonteDeTexto,
                                          TQuebraDePalavra::Grupos);
    // the captions at the values' size: each value on its caption's line
    TRLMemo& legendas = M("rlmPagDesc");
    legendas.EditFont().SetSize(valores.Font().Size());
    legendas.AdjustBounds();
    TRLCustomControl& banda = *Controle("rlb06a_Totais");
    banda.SetHeight(std::max(36, valores.Top() + valores.Height() + 2));
}

void TfrlDANFeRLSimplificado::Fatura() {
    const TNFe& nfe = *fpNFe;
    TRLCustomControl& banda = *Controle("rlbFaturaReal");
    const bool exibe = fpDANFe->ExibeCampoFatura;
    const bool comNumero = !nfe.Cobr.Fat.nFat.empty();
    banda.Visible = exibe;
    constexpr TQuebraDePalavra texto = TQuebraDePalavra::Caracteres, numero = TQuebraDePalavra::Grupos;
    if (nfe.infNFe.Versao() >= 4.0) {
        Caber("RlbDadoPagamento", "Fatura", texto);
        banda.Visible = exibe && comNumero;
    } else {
        switch (nfe.Ide.indPag) {
            case ipVista: Caber("RlbDadoPagamento", "PAGAMENTO A VISTA", texto); break;
            case ipPrazo: Caber("RlbDadoPagamento", "PAGAMENTO A PRAZO", texto); break;
            case ipOutras:
                Caber("RlbDadoPagamento", "OUTROS", texto);
                banda.Visible = exibe && comNumero;
                break;
            default: break;
        }
    }
    if (comNumero) {
        Caber("RlbDadoNumero", nfe.Cobr.Fat.nFat, texto);
        Caber("RlbDadoValorOriginal", Dinheiro(nfe.Cobr.Fat.vOrig), numero);
        Caber("RlbDadoValorDesconto", Dinheiro(nfe.Cobr.Fat.vDesc), numero);
        Caber("RlbDadoValorLiquido", Dinheiro(nfe.Cobr.Fat.vLiq), numero);
    } else {
        for (const char* n : {"RLLabelNUmero", "RLLabelValor", "RLLabelLIQ"}) L(n).SetCaption("");
        for (const char* n : {"RlbDadoNumero", "RlbDadoValorOriginal", "RlbDadoValorDesconto", "RlbDadoValorLiquido"})
            Caber(n, "", texto);
    }
    // the values on as many lines as the widest takes
    banda.SetHeight(TDFeReportTavrin::AlturaDaCelulaMaisAlta(banda, 40, 3));
}

void TfrlDANFeRLSimplificado::LinhaDeParcela(TRLBand& banda, int n, int W) {
    const int y = kPrimeiraParcela + (n - 1) * kPassoParcela;
    const std::string i = std::to_string(n);
    Memo(banda, "rllFatNum" + i, 0, y, 100, kPassoParcela, 9)->EditFont().SetName("Arial");
    Memo(banda, "rllFatData" + i, 100, y, 98, kPassoParcela, 9, taRightJustify)->EditFont().SetName("Arial");
    Memo(banda, "rllFatValor" + i, 200, y, W - 200, kPassoParcela, 9, taRightJustify)->EditFont().SetName("Arial");
}

void TfrlDANFeRLSimplificado::Duplicatas() {
    const TNFe& nfe = *fpNFe;
    const int n = nfe.Cobr.Dup.Count();
    auto& banda = static_cast<TRLBand&>(*Controle("rlbFatura"));
    banda.Visible = n > 0;
    if (n == 0) return;
    // the grid's cells start empty; rows past the grid continue it, so no
    // instalment is left out
    for (int k = 1; k <= kParcelasNaGrade; ++k)
        for (const char* c : {"rllFatNum", "rllFatData", "rllFatValor"}) M(c + std::to_string(k)).SetText("");
    for (int k = kParcelasNaGrade + 1; k <= n; ++k) LinhaDeParcela(banda, k, largura_);
    // each row under the one above it, as tall as its tallest cell
    std::vector<std::vector<TRLCustomControl*>> linhas;
    for (int k = 0; k < n; ++k) {
        const TDupCollectionItem& dup = nfe.Cobr.Dup[k];
        const std::string i = std::to_string(k + 1);
        Caber("rllFatNum" + i, dup.nDup, TQuebraDePalavra::Caracteres);
        Caber("rllFatData" + i, FormatDateBrazilian(dup.dVenc), TQuebraDePalavra::Caracteres);
        Caber("rllFatValor" + i, Dinheiro(dup.vDup), TQuebraDePalavra::Grupos);
        linhas.push_back({Controle("rllFatNum" + i), Controle("rllFatData" + i), Controle("rllFatValor" + i)});
    }
    const int fim = celulas_.EmpilharLinhas(linhas, kPrimeiraParcela, kPassoParcela, 0);
    // 22 pixels a row shown in the grid, and never shorter than its rows
    banda.SetHeight(std::max(22 * std::min(n, kParcelasNaGrade), fim + 4));
}

void TfrlDANFeRLSimplificado::Tributos() {
    const TNFe& nfe = *fpNFe;
    const double vNF = nfe.Total.ICMSTot.vNF.ToDouble();
    const double percentual = vNF > 0 ? nfe.Total.ICMSTot.vTotTrib.ToDouble() / vNF * 100 : 0;
    TRLMemo& linha = M("rllTributos");
    linha.SetText("Valor aprox. dos tributos: " + Dinheiro(nfe.Total.ICMSTot.vTotTrib) + "(" +
                  FormatFloatBrazilian(percentual, ",0.00") + "%)(Fonte: IBPT)");
    // one line, smaller as far as the cells' floor; beyond it on further
    // lines, broken at blanks (a number at its group separators)
    TDFeReportTavrin::DiminuirFonteSeNecessario(linha, TDFeReportTavrin::kMenorFonteDeTexto);
    const int tamanho = linha.Font().Size();
    TDFeReportTavrin::CaberPalavrasNoMemo(linha, tamanho, tamanho, TQuebraDePalavra::Grupos);
    TRLCustomControl& banda = *Controle("rlb06b_Tributos");
    banda.SetHeight(std::max(18, linha.Top() + linha.Height() + 2));
}

}  // namespace vrel
