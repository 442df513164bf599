// The portrait DANFE's fill routine: run once per preparation from the
// report's BeforePrint, it takes every printed value from the invoice model
// and applies the printer component's options (notices, fonts, line heights,
// the receipt stub variants).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include "danfe/DFeReportTavrin.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "danfe/frlDANFeRLRetrato.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_model/NFeCaptions.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "report/graphics/FontService.h"
#include "report/graphics/Picture.h"

namespace vrel {

namespace {
std::string Peso(Currency v) { return FormatFloatBrazilian(v.ToExtended(), ",0.000"); }

std::string Endereco(const std::string& xLgr, const std::string& nro, const std::string& xCpl,
                     const std::string& separadorComplemento) {
    std::string r = xLgr;
    if (nro != "0") r += ", " + nro;
    if (!xCpl.empty()) r += separadorComplemento + xCpl;
    return r;
}

// Places the watermark as each page opens (the report prints it before any
// band): centred across the bands; on page 1 centred vertically between the
// tops of the item heading and of the additional data, the stack the report
// aligned for this preparation; on later pages at 300 pixels.
void PosicionarMarcaDagua(TfrlDANFeRLRetrato& form, TRLCustomControl& marca) {
    const TRLBand& cabecalho = *form.Banda("rlbCabecalhoItens");
    const TRLBand& dados = *form.Banda("rlbDadosAdicionais");
    const int left = cabecalho.Left() + cabecalho.Width() / 2 - marca.Width() / 2;
    int top = 300;
    if (form.RLNFe().PageNumber() == 1) {
        // The heading's top is where the report stacked it; the additional
        // data is a footer held at the bottom of the page.
        const int topoDados = form.RLNFe().SiteClientRect().Bottom - dados.Height();
        top = (cabecalho.Top() + topoDados) / 2 - marca.Height() / 2;
    }
    marca.SetBounds(left, top, marca.Width(), marca.Height());
}

// The height the memo's text takes at its width, wrapped as it prints.
int AlturaDoTexto(const TRLMemo& memo) {
    return LayoutTextLines(Utf8ToCp1252(memo.Lines().Text()), nullptr, memo.Font(), memo.Alignment, true,
                           TRect{0, 0, memo.ClientWidth(), 1 << 20}, memo.BreakLongWords())
        .Y;
}

// From `inicio` points down, one at a time and never below `minimo`: the
// first size at which the memo's wrapped text fits its height.
void ReduzirAteCaber(TRLMemo& memo, int inicio, int minimo) {
    int tamanho = std::max(inicio, minimo);
    memo.EditFont().SetSize(tamanho);
    while (tamanho > minimo && AlturaDoTexto(memo) > memo.Height()) memo.EditFont().SetSize(--tamanho);
}

// Sizes of the issuer block: the layout's own (the official minimums for the
// name and the other issuer data) unless the options ask for more, and the
// readable minimums the fit to the box stops at.
constexpr int kTamanhoNomeEmitente = 12;
constexpr int kMinimoNomeEmitente = 8;
constexpr int kTamanhoEnderecoEmitente = 8;
constexpr int kAlturaResumo = 10;  // the stub's summary, one line
constexpr int kFundoDoEmitente = 121;  // the issuer's box ends on this rule
// The least height the logo on top of the name and address keeps when they
// need its room.
constexpr int kMenorLogoEmCima = 12;

// The largest size from `tamanho` down whose line is no taller than
// `altura`, never under the texts' floor (a size under it is raised to it).
int TamanhoNaAltura(TFont fonte, int tamanho, int altura) {
    tamanho = std::max(tamanho, TDFeReportTavrin::kMenorFonteDeTexto);
    for (; tamanho > TDFeReportTavrin::kMenorFonteDeTexto; --tamanho) {
        fonte.SetSize(tamanho);
        if (MeasureTextHeight(fonte) <= altura) break;
    }
    return tamanho;
}
}  // namespace

void TfrlDANFeRLRetrato::RLNFeDataRecord(int RecNo, bool& Eof) {
    // one record per invoice line; an invoice without lines still prints its page
    subItensDataRecord(RecNo, Eof);
    if (fpNFe->Det.Count() == 0) Eof = RecNo > 1;
}

void TfrlDANFeRLRetrato::RLNFeBeforePrint(bool& PrintIt) {
    PrintIt = true;
    if (!preenchido_) {
        Preencher();
        AposPreencher();
        // once, before the boxes' rows and page 1 are fitted: the fit moves
        // the name, the address and the logo, and may grow the issuer box
        if (fpDANFe->LogoemCima) {
            PosicionarNoCabecalho(*Controle("rlmEmitente"), 8, 58, 255, 28);
            PosicionarNoCabecalho(*Controle("rlmEndereco"), 8, 80, 255, 25);
        }
        AjustarEmitente();
        CaberTextosDosQuadros();
        preenchido_ = true;
    }
    RLNFe().SetTitle(DigitsOnly(fpNFe->infNFe.ID));
    EmpilharBandas(BandasNaOrdem());
}

std::vector<TRLSite*> TfrlDANFeRLRetrato::BandasNaOrdem() {
    // The volumes that continue the transport box (DividirVolumes) need no
    // place of their own: the report prints its title bands in their order
    // down the page, and they are the last made, after the transport box,
    // the last of the boxes'.
    std::vector<TRLSite*> ordem = BandasDoRelatorio();
    // the lists' continuations in the boxes' order, whichever was made first
    std::vector<TRLSite*> listas;
    for (const char* nome : {"rlbFaturaContinuacao", "rlbPagamentoContinuacao"})
        if (TRLBand* banda = Banda(nome)) listas.push_back(banda);
    if (listas.size() > 1) {
        const std::ptrdiff_t em =
            std::find_first_of(ordem.begin(), ordem.end(), listas.begin(), listas.end()) - ordem.begin();
        for (const TRLSite* lista : listas) std::erase(ordem, lista);
        ordem.insert(ordem.begin() + em, listas.begin(), listas.end());
    }
    if (fpDANFe->PosCanhoto == prRodape) {
        // the cut line, then the stub, right under the additional data
        std::vector<TRLSite*> canhoto;
        for (const char* nome : {"rlbDivisaoRecibo", "rlbReciboHeader", "rlbReciboHeaderBarra"}) {
            TRLSite* banda = Banda(nome);
            ordem.erase(std::find(ordem.begin(), ordem.end(), banda));
            canhoto.push_back(banda);
        }
        const auto dados = std::find(ordem.begin(), ordem.end(), Banda("rlbDadosAdicionais"));
        ordem.insert(dados + 1, canhoto.begin(), canhoto.end());
    }
    return ordem;
}

void TfrlDANFeRLRetrato::CaberTextosDosQuadros() {
    if (escala_ < 1) CaberTextosEstreitados();
    // the items heading's captions inside their columns (Courier New's wide
    // letters ran over the dividers), down to the captions' 5 points
    for (TRLControl* filho : Banda("rlbCabecalhoItens")->Children())
        if (auto* legenda = dynamic_cast<TRLLabel*>(filho);
            legenda && legenda->Visible &&
            MeasureTextWidth(legenda->Font(), Utf8ToCp1252(legenda->Caption())) > legenda->Width())
            TDFeReportTavrin::CaberRotuloNaCelula(*legenda, legenda->Font().Size(),
                                                  TDFeReportTavrin::kMenorFonteDeLegenda);
    CaberLegendasDoCodigoEDaDescricao();
    CaberValoresDosQuadros(0);
    DisporLinhas();
    // the instalments past the box's cells go on after the items
    DuplicatasNoQuadro(LinhasDeDuplicatas());
    CaberNaPrimeiraPagina();
    DividirVolumes();
}

void TfrlDANFeRLRetrato::CaberTextosEstreitados() {
    // the layout's own texts (the stub's and header's number, series and
    // titles, the DANFE box) print smaller where their narrowed cells no
    // longer hold them, down to the texts' floor
    for (auto& [controle, tag] : tags_) {
        auto* label = dynamic_cast<TRLLabel*>(controle);
        if (tag != 0 || !label || !label->Visible || label->WordWrap() ||
            MeasureTextWidth(label->Font(), Utf8ToCp1252(label->Caption())) <= label->Width())
            continue;
        TDFeReportTavrin::CaberRotuloNaCelula(*label, label->Font().Size(), TDFeReportTavrin::kMenorFonteDeTexto);
    }
}

void TfrlDANFeRLRetrato::CaberLegendasDoCodigoEDaDescricao() {
    // the items heading's code and description captions keep to their
    // lines (one or two, 7 px each), down to the captions' floor; a caption
    // that needs more lines there takes its short form, fitted the same way
    // (each line keeping a blank's width free, as the cells' memos do: the
    // PDF draws glyphs a little wider than the engine's whole pixels)
    const auto linhasDemais = [](const TRLMemo& memo, int linhas) {
        const int livre = MeasureTextWidth(memo.Font(), " ");
        const int altura = LayoutTextLines(Utf8ToCp1252(memo.Lines().Text()), nullptr, memo.Font(), memo.Alignment, true,
                                           TRect{0, 0, std::max(1, memo.ClientWidth() - livre), 1 << 20},
                                           memo.BreakLongWords())
                               .Y;
        return altura > linhas * MeasureTextHeight(memo.Font());
    };
    for (const auto& [nome, curta] : {std::pair{"rlmCodProd", "CÓD. PROD. / SERV."},
                                      std::pair{"rlmDescricaoProduto", "DESCR. PROD. / SERV."}}) {
        TRLMemo& memo = M(nome);
        if (!memo.Visible) continue;
        const int linhas = std::max(1, static_cast<int>(std::lround(memo.Height() / 7.0)));
        const int inicio = memo.Font().Size();
        for (const bool encurtar : {false, true}) {
            if (encurtar) {
                if (!linhasDemais(memo, linhas)) break;
                memo.SetText(curta);
                memo.EditFont().SetSize(inicio);
            }
            int tamanho = inicio;
            while (tamanho > TDFeReportTavrin::kMenorFonteDeLegenda && linhasDemais(memo, linhas))
                memo.EditFont().SetSize(--tamanho);
        }
    }
}

void TfrlDANFeRLRetrato::CaberValoresDosQuadros(int maior) {
    // the items heading picks its short or two-line captions by its columns' widths
    const TRLControl* cabecalhoItens = Banda("rlbCabecalhoItens");
    std::set<const TRLCustomControl*> valoresDeLinha;
    for (const TNaLinha& n : naLinha_)
        if (n.valor) valoresDeLinha.insert(n.c);
    for (auto& [controle, tag] : tags_) {
        if ((tag != 703 && tag != 10) || controle->Parent() == cabecalhoItens) continue;
        auto* label = dynamic_cast<TRLLabel*>(controle);
        if (!label || !label->Visible) continue;
        // the text as the fill gave it, also when an earlier fit broke it into lines
        if (!label->WordWrap()) textosDosQuadros_[label] = label->Caption();
        // the size the fill gave it, before any fit
        const int tamanhoDoPreenchimento = tamanhosDosQuadros_.emplace(label, label->Font().Size()).first->second;
        // a row's value starts at a size whose line fits under its caption
        // in the row's height (at 6 points at least: a lower row grows), and
        // not over `maior` when given
        int tamanho = tamanhoDoPreenchimento;
        if (valoresDeLinha.count(label)) {
            if (maior > 0) tamanho = std::min(tamanho, maior);
            tamanho = TamanhoNaAltura(label->Font(), tamanho, alturaDaLinha_ - 2 - kAlturaLegenda);
        }
        // a column heading of the instalments that does not hold its one
        // line at the captions' floor (Courier New's wide letters in a
        // narrowed layout) takes its short form: broken, its second line
        // would lie on the first row of cells
        std::string texto = textosDosQuadros_[label];
        if (tag == 10 && texto == "Nº DUPLICATA") {
            label->SetCaption(texto);
            if (!TDFeReportTavrin::CaberRotuloNaCelula(*label, tamanho, TDFeReportTavrin::kMenorFonteDeLegenda))
                texto = "Nº DUP.";
        }
        // a value at 6 points at least, a caption at 5 (the layout's fixed
        // captions fit their cells so); a number (the right-aligned values)
        // breaks only at its group separators
        TDFeReportTavrin::CaberRotuloEmLinhas(
            *label, texto, tamanho,
            tag == 10 ? TDFeReportTavrin::kMenorFonteDeLegenda : TDFeReportTavrin::kMenorFonteDeTexto,
            label->Alignment == taRightJustify ? TQuebraDePalavra::Grupos : TQuebraDePalavra::Caracteres);
    }
}

void TfrlDANFeRLRetrato::CaberNaPrimeiraPagina() {
    TRLBand& dados = *Banda("rlbDadosAdicionais");
    if (!dados.Visible) return;
    const TRect margens = RLNFe().GetMarginsInPixels();
    const int corpo = RLNFe().PaperSizeInPixels().Y - margens.Top - margens.Bottom;
    // how much more than page 1 holds its bands take around the items, with
    // the first item row as tall as it prints (a row of further lines cut
    // at the page's end would leave its taxable line on page 2); or, with
    // the volumes going on to the next pages, the boxes down to the
    // transport box's first volume (the items follow the last volume)
    const int primeiraLinha = AlturaDaPrimeiraLinhaDeItem();
    const TRLBand* transp = Banda("rlbTransp");
    const auto excesso = [&](bool ateOPrimeiroVolume) {
        int altura = ateOPrimeiroVolume ? 0 : primeiraLinha;
        for (const auto& [nome, banda] : bandas_) {
            if (!banda->Visible || banda->Parent() != &RLNFe()) continue;
            const TRLBandType tipo = banda->BandType();
            if (ateOPrimeiroVolume && banda == transp) altura += AlturaAteOPrimeiroVolume();
            else if (tipo == btHeader || tipo == btTitle || tipo == btFooter) altura += banda->Height();
            else if (tipo == btColumnHeader && !ateOPrimeiroVolume) altura += banda->Height();
        }
        return altura - corpo;
    };
    if (excesso(false) <= 0) return;
    const int linhaDesenhada = alturaDaLinha_, dadosDesenhados = dados.Height();
    const int duplicatasDesenhadas = LinhasDeDuplicatas();
    // the room taken until page 1 holds what `ateOPrimeiroVolume` says;
    // whether it does
    const auto caber = [&](bool ateOPrimeiroVolume) {
        // a box grown to its text (ExpandirDadosAdicionaisAuto) gives that
        // growth back first: its text goes on after the items as a box of
        // the designed height's would
        if (excesso(ateOPrimeiroVolume) > 0 && dados.Height() > alturaDosDadosSemExpandir_)
            AlturaDosDadosAdicionais(std::max(alturaDosDadosSemExpandir_, dados.Height() - excesso(ateOPrimeiroVolume)));
        // what that gives back may be enough: the boxes keep their designed rows and values
        if (excesso(ateOPrimeiroVolume) <= 0) return true;
        // first the boxes' rows come down towards what their captions and
        // values need, then the values a point at a time (to 6 points), their
        // rows with them
        while (alturaDaLinha_ > kAlturaLinhaMinima && excesso(ateOPrimeiroVolume) > 0) {
            --alturaDaLinha_;
            DisporLinhas();
        }
        // values one line as tall as their font
        valoresNaAlturaDaFonte_ = true;
        DisporLinhas();
        int maior = 0;
        for (const TNaLinha& n : naLinha_)
            if (n.valor && n.c->Visible) maior = std::max(maior, n.c->Font().Size());
        while (maior > TDFeReportTavrin::kMenorFonteDeTexto && excesso(ateOPrimeiroVolume) > 0) {
            CaberValoresDosQuadros(--maior);
            DisporLinhas();
        }
        if (excesso(ateOPrimeiroVolume) <= 0) return true;
        // then the additional data box, keeping one line of its text at least
        const TRLMemo& caixa = static_cast<const TRLMemo&>(*Controle("rlmDadosAdicionais"));
        const int minimo = std::max(caixa.Top() + MeasureTextHeight(caixa.Font()) + kRodapeDosDadosAdicionais,
                                    MenorAlturaDosDadosAdicionais());
        const int nova = std::max(minimo, dados.Height() - excesso(ateOPrimeiroVolume));
        if (nova < dados.Height()) AlturaDosDadosAdicionais(nova);
        // then the instalments' last rows go on to their continuation after
        // the items, a row at a time, the box keeping its first row
        for (int linhas = LinhasDeDuplicatas(); linhas > 1 && excesso(ateOPrimeiroVolume) > 0;)
            DuplicatasNoQuadro(--linhas);
        return excesso(ateOPrimeiroVolume) <= 0;
    };
    // the boxes at their designed rows, sizes and additional data box
    const auto desenhados = [&] {
        alturaDaLinha_ = linhaDesenhada;
        valoresNaAlturaDaFonte_ = false;
        CaberValoresDosQuadros(0);
        DisporLinhas();
        AlturaDosDadosAdicionais(dadosDesenhados);
        if (LinhasDeDuplicatas() != duplicatasDesenhadas) DuplicatasNoQuadro(duplicatasDesenhadas);
    };
    // How many of the boxes page 1 holds whole, in the DANFE's order, under
    // its headers and above its footers (the transport box down to its
    // first volume: the others may continue on the next pages).
    const auto naPrimeira = [&] {
        int linha = 0, limite = corpo, quadros = 0;
        for (const auto& [nome, banda] : bandas_) {
            if (!banda->Visible || banda->Parent() != &RLNFe()) continue;
            if (banda->BandType() == btHeader) linha += banda->Height();
            else if (banda->BandType() == btFooter) limite -= banda->Height();
        }
        for (TRLSite* banda : BandasNaOrdem()) {
            const auto* b = ControlCast<TRLCustomBand>(banda);
            if (!banda->Visible || !b || b->BandType() != btTitle) continue;
            linha += banda == transp ? AlturaAteOPrimeiroVolume() : banda->Height();
            if (linha > limite) break;
            ++quadros;
        }
        return quadros;
    };
    // Everything on page 1 when the room taken makes it fit; else page 1
    // ends in the transport box's volumes (the rest continue on the next
    // pages), with the room taken only as far as its first volume needs;
    // else (a header larger than all that gives, or a page the margins
    // leave short) the boxes keep all the room taken where page 1 then
    // holds more of them than at their designed sizes, and those it cannot
    // hold go on to page 2 in order.
    if (!caber(false)) {
        const bool volumesSeguem = AlturaAteOPrimeiroVolume() < transp->Height();
        if (volumesSeguem) {
            desenhados();
            if (excesso(true) > 0) caber(true);
        }
        if (excesso(volumesSeguem) > 0) {
            const int tomados = naPrimeira();
            desenhados();
            if (naPrimeira() < tomados) caber(volumesSeguem);
        }
    }
    DividirDadosAdicionais(true);
}

int TfrlDANFeRLRetrato::AlturaAteOPrimeiroVolume() const {
    const TRLBand& transp = *Banda("rlbTransp");
    // the band ends under its first volume's line, where the second one's
    // rule and line would start
    int segundo = -1;
    for (const TNaLinha& n : naLinha_)
        if (n.deVolume && n.volume == 1 && n.c->Parent() == &transp)
            segundo = segundo < 0 ? n.c->Top() : std::min(segundo, n.c->Top());
    return segundo < 0 ? transp.Height() : segundo - kFolgaEntreVolumes + kAbaixoDaUltimaLinha;
}

int TfrlDANFeRLRetrato::AlturaDaPrimeiraLinhaDeItem() {
    TRLBand& itens = *Banda("rlbItens");
    if (fpNFe->Det.Count() == 0) return itens.Height();
    // decided as the engine decides it before printing, then every bound and
    // the item number put back (also on a throw): the print fills the row again
    struct Devolver {
        TRLBand& banda;
        int& item;
        const int antes;
        ~Devolver() {
            PopChildrenBounds(banda);
            banda.PopBoundsRect();
            item = antes;
        }
    };
    itens.PushBoundsRect();
    PushChildrenBounds(itens);
    const Devolver devolver{itens, FNumItem, FNumItem};
    FNumItem = 0;
    const bool imprime = itens.DecideCouldPrint();
    itens.AdjustBounds();
    return imprime ? itens.Height() : 0;
}

void TfrlDANFeRLRetrato::AlturaDosDadosAdicionais(int altura) {
    Banda("rlbDadosAdicionais")->SetHeight(altura);
    for (const char* memo : {"rlmDadosAdicionais", "rlmDadosFisco"}) {
        TRLCustomControl& c = *Controle(memo);
        c.SetHeight(altura - c.Top() - kRodapeDosDadosAdicionais);
    }
    for (const char* carimbo : {"rllUsuario", "rllSistema"}) Controle(carimbo)->SetTop(altura - 12);
}

namespace {
// The height a box's label takes: its lines' when it goes on to further
// lines, else the one line its bounds were made for, or its font's line
// when that is taller (a larger size of the options).
int AlturaNoQuadro(const TRLCustomControl& c, int umaLinha) {
    const auto* label = dynamic_cast<const TRLLabel*>(&c);
    if (!label) return umaLinha;
    if (!label->WordWrap()) return std::max(umaLinha, MeasureTextHeight(label->Font()));
    return LayoutTextLines(Utf8ToCp1252(label->Caption()), nullptr, label->Font(), label->Alignment, false,
                           TRect{0, 0, label->ClientWidth(), 1 << 20})
        .Y;
}
}  // namespace

void TfrlDANFeRLRetrato::DisporLinhas() {
    for (auto& [banda, quadro] : quadros_) {
        const int base = quadro.first, linhas = quadro.second;
        const int subida = SubidaDoQuadro(*banda);
        std::vector<int>& alturas = alturasDasLinhas_[banda];
        alturas.assign(static_cast<std::size_t>(linhas), alturaDaLinha_);
        std::vector<int>& entreVolumes = regrasEntreVolumes_[banda];
        entreVolumes.clear();
        // one line of a value: as designed, or as tall as its font once page 1
        // needs the room
        const int umaLinhaDeValor = UmaLinhaDeValor();
        int topo = base;
        for (int i = 0; i < linhas; ++i) {
            const auto daLinha = [&, bandaDaLinha = banda](const TNaLinha& n) {
                return n.c->Parent() == bandaDaLinha && n.base == base && n.linha == i;
            };
            // the bottom of the row's values: the row's own bottom, lower
            // when a cell's caption and value need more (a value of further
            // lines, a larger font, a row lower than caption and value)
            int fundo = topo + alturaDaLinha_ - 1;
            // the volumes' lines: each as tall as its tallest value
            std::vector<int> volumes;
            int legendas = 0;
            for (const TNaLinha& n : naLinha_) {
                if (!daLinha(n)) continue;
                if (!n.valor) {
                    if (n.c->Visible) legendas = std::max(legendas, AlturaNoQuadro(*n.c, kAlturaLegenda));
                    continue;
                }
                const int valor = AlturaNoQuadro(*n.c, umaLinhaDeValor);
                if (n.deVolume) {
                    if (n.volume >= static_cast<int>(volumes.size())) volumes.resize(static_cast<std::size_t>(n.volume) + 1, 0);
                    volumes[static_cast<std::size_t>(n.volume)] = std::max(volumes[static_cast<std::size_t>(n.volume)], valor);
                    continue;
                }
                const bool legendaVisivel = n.legenda && n.legenda->Visible;
                const int legenda = legendaVisivel ? AlturaNoQuadro(*n.legenda, kAlturaLegenda) : 0;
                fundo = std::max(fundo, topo + 1 + legenda + valor);
            }
            // the volumes: every cell of a volume starts on the volume's
            // line, the first volume's line under the captions (its bottom
            // on the row's bottom when one line does), each further volume
            // under the one before it, past a rule
            std::vector<int> topos(volumes.size());
            TPilhaDeVolumes pilha(topo, fundo, legendas, umaLinhaDeValor);
            for (std::size_t v = 0; v < volumes.size(); ++v) topos[v] = pilha.Empilhar(volumes[v]);
            fundo = pilha.Fundo();
            entreVolumes.insert(entreVolumes.end(), pilha.Regras().begin(), pilha.Regras().end());
            for (const TNaLinha& n : naLinha_) {
                if (!daLinha(n)) continue;
                if (!n.valor) {
                    n.c->SetBounds(n.c->Left(), topo + 1 - subida, n.c->Width(), AlturaNoQuadro(*n.c, kAlturaLegenda));
                    continue;
                }
                const int altura = AlturaNoQuadro(*n.c, umaLinhaDeValor);
                const int y = n.deVolume ? topos[static_cast<std::size_t>(n.volume)] : fundo - altura;
                n.c->SetBounds(n.c->Left(), y - subida, n.c->Width(), altura);
            }
            alturas[static_cast<std::size_t>(i)] = fundo - topo + 1;
            topo += alturas[static_cast<std::size_t>(i)];
        }
        banda->SetHeight(topo + 1 + 2 - subida);
    }
}

void TfrlDANFeRLRetrato::AjustarEmitente() {
    const TFonte& f = fpDANFe->Fonte();
    TRLMemo& nome = M("rlmEmitente");
    TRLMemo& endereco = M("rlmEndereco");
    TRLCustomControl& logo = *Controle("rliLogo");
    ReduzirAteCaber(nome, std::max(f.TamanhoFonteRazaoSocial, kTamanhoNomeEmitente), kMinimoNomeEmitente);
    const int fundo = kFundoDoEmitente - 2;
    // a name that takes more lines than its box at its floor (60 characters
    // under the logo on top, or between wide side margins) keeps them all:
    // the address, and a logo beside the address, start under its last line
    const int fimDoNome = nome.Top() + AlturaDoTexto(nome);
    if (fimDoNome > nome.Top() + nome.Height()) nome.SetHeight(fimDoNome - nome.Top());
    const auto descer = [&](TRLCustomControl& c) {
        if (c.Top() >= fimDoNome || c.Top() <= nome.Top()) return;
        c.SetBounds(c.Left(), fimDoNome, c.Width(), std::max(1, c.Top() + c.Height() - fimDoNome));
    };
    descer(endereco);
    if (!fpDANFe->LogoemCima) descer(logo);
    const int inicio = std::max(f.TamanhoFonteEndereco > 0 ? f.TamanhoFonteEndereco : 7, kTamanhoEnderecoEmitente);
    const auto cabe = [&] {
        ReduzirAteCaber(endereco, inicio, TDFeReportTavrin::kMenorFonteDeTexto);
        return AlturaDoTexto(endereco) <= endereco.Height();
    };
    if (cabe()) return;
    // an address too long for its place at the texts' floor (every field at
    // its largest, with the site and e-mail lines) takes the room down to
    // the box's foot, then what the logo on top can give (the name and the
    // address move up, the logo keeps its upper part), then the name's
    // lines the name leaves empty: its last lines are never cut away
    endereco.SetHeight(std::max(endereco.Height(), fundo - endereco.Top()));
    if (cabe()) return;
    if (fpDANFe->LogoemCima && logo.Visible && logoCarregado_) {
        const int cede = std::min(AlturaDoTexto(endereco) - endereco.Height(), logo.Height() - kMenorLogoEmCima);
        if (cede > 0) {
            logo.SetHeight(logo.Height() - cede);
            nome.SetTop(nome.Top() - cede);
            endereco.SetBounds(endereco.Left(), endereco.Top() - cede, endereco.Width(), endereco.Height() + cede);
            if (cabe()) return;
        }
    }
    if (endereco.Top() <= nome.Top() + nome.Height() && endereco.Top() >= nome.Top() + AlturaDoTexto(nome)) {
        nome.SetHeight(std::min(nome.Height(), AlturaDoTexto(nome)));
        endereco.SetBounds(endereco.Left(), nome.Top() + nome.Height(), endereco.Width(),
                           fundo - nome.Top() - nome.Height());
        if (cabe()) return;
    }
    // still longer than the box holds at the floor: the box grows by what
    // the address lacks, the rows under it move down with its foot
    const int falta = AlturaDoTexto(endereco) - endereco.Height();
    endereco.SetHeight(endereco.Height() + falta);
    BaixarFundoDoEmitente(falta);
}

void TfrlDANFeRLRetrato::BaixarFundoDoEmitente(int d) {
    TRLBand& b = *Banda("rlbEmitente");
    std::pair<int, int>& quadro = quadros_.at(&b);
    // the box's foot is the first row's top
    const int fundo = quadro.first;
    for (TTraco& t : tracos_[&b]) {
        if (t.base == fundo) t.base += d;
        else if (t.base < 0 && t.r.Bottom == fundo) t.r.Bottom += d;
    }
    for (TNaLinha& n : naLinha_)
        if (n.c->Parent() == &b && n.base == fundo) n.base += d;
    for (TRLControl* filho : b.Children())
        if (auto* c = ControlCast<TRLCustomControl>(filho); c && c->Top() >= fundo) c->SetTop(c->Top() + d);
    quadro.first += d;
    DisporLinhas();
}

void TfrlDANFeRLRetrato::AjustarCanhoto() {
    TRLMemo& sentenca = static_cast<TRLMemo&>(*Controle("rllRecebemosDe"));
    TDFeReportTavrin::DiminuirFonteSeNecessario(sentenca, TDFeReportTavrin::kMenorFonteDeTexto);
    const int altura = AlturaDoTexto(sentenca);
    // one line keeps the designed 10 pixels; more take what they need
    sentenca.SetHeight(altura > MeasureTextHeight(sentenca.Font()) ? altura : 10);
    int y = sentenca.Top() + sentenca.Height();
    TRLLabel& resumo = L("rllResumo");
    if (resumo.Visible) {
        // one line, its font lowered until the total at its end fits before
        // the divider, down to 6 points; beyond, on further lines
        const int linhas = TDFeReportTavrin::CaberRotuloEmLinhas(resumo, resumoCanhoto_, resumo.Font().Size(),
                                                                 TDFeReportTavrin::kMenorFonteDeTexto, TQuebraDePalavra::Caracteres);
        resumo.SetBounds(resumo.Left(), y + 1, resumo.Width(), linhas > 0 ? linhas : kAlturaResumo);
        y = resumo.Top() + resumo.Height();
    }
    linhaCanhoto_ = y + (resumo.Visible ? 2 : 3);
    Controle("rllDataRecebimento")->SetTop(linhaCanhoto_ + 3);
    Controle("rllIdentificacaoRecebedor")->SetTop(linhaCanhoto_ + 3);
}

void TfrlDANFeRLRetrato::Preencher() {
    TVrelNFeDANFeRL& d = *fpDANFe;
    // 1. margins, the side ones bounded by the narrowest body the layout
    // prints whole in; the bands follow the body's width: a narrower body
    // than the design narrows every column, a wider one widens the
    // right-most cells
    // (the width between the margins asked for: a printer's unprintable
    // edges only take their room from the right-most cells)
    TDFeReportTavrin::AjustarMargem(RLNFe(), d);
    LimitarMargensLaterais();
    const TRect pedidas = RLNFe().TRLSite::GetMarginsInPixels();
    const int entreAsMargens = RLNFe().PaperSizeInPixels().X - pedidas.Left - pedidas.Right;
    if (entreAsMargens < 756) EstreitarColunas(entreAsMargens);
    larguraBanda_ = LarguraDoCorpo();
    const int delta = larguraBanda_ - std::min(756, entreAsMargens);
    if (delta != 0)
        for (TRLCustomControl* c : aDireita_) c->SetWidth(std::max(1, c->Width() + delta));
    Banda("rlbCanceladaDenegada")->Visible = false;
    // 2. item rows
    Banda("rlbItens")->SetHeight(std::max(d.EspacoEntreProdutos, 12));
    // 3. logo, decoded for the box it prints in
    auto& logo = static_cast<TRLImage&>(*Controle("rliLogo"));
    CaixaDoLogo(logo);
    std::string motivo;
    logoCarregado_ = TDFeReportTavrin::CarregarLogo(logo, d.Logo, &motivo, &d.Figuras());
    d.Avisar(motivo);
    if (!logoCarregado_) {
        TRLCustomControl& nome = *Controle("rlmEmitente");
        TRLCustomControl& endereco = *Controle("rlmEndereco");
        endereco.SetBounds(nome.Left(), endereco.Top(), nome.Width(), endereco.Height());
    }
    // 4. watermark
    auto& imagem = static_cast<TRLImage&>(*Controle("rliMarcaDagua1"));
    std::string motivoMarca;
    if (!TDFeReportTavrin::CarregarMarcaDagua(imagem, d.MarcadAgua, motivoMarca, &d.Figuras())) {
        d.Avisar(motivoMarca);
    } else {
        imagem.BeforePrint = [this](TRLCustomControl& c, bool& printIt) {
            printIt = true;
            PosicionarMarcaDagua(*this, c);
        };
    }
    // 5. receipt summary
    TRLLabel& resumo = L("rllResumo");
    if (d.ExibeResumoCanhoto) {
        resumoCanhoto_ = !d.TextoResumoCanhoto.empty()
                             ? d.TextoResumoCanhoto
                             : "EMISSÃO: " + FormatDateBrazilian(fpNFe->Ide.dEmi) + "  -  " + "DEST. / REM.: " +
                                   fpNFe->Dest.xNome + "  -  " + "VALOR TOTAL: R$ " +
                                   Dinheiro(fpNFe->Total.ICMSTot.vNF);
        resumo.SetCaption(resumoCanhoto_);
        resumo.Visible = true;
    } else {
        resumo.Visible = false;
    }
    const int linha = d.ExibeResumoCanhoto ? 25 : 15;
    linhaCanhoto_ = linha;
    Controle("rllDataRecebimento")->SetTop(linha + 3);
    Controle("rllIdentificacaoRecebedor")->SetTop(linha + 3);
    // 6. footer stamps
    L("rllSistema").SetCaption(d.Sistema);
    L("rllSistema").Visible = !d.Sistema.empty();
    L("rllUsuario").SetCaption("DATA / HORA DA IMPRESSÃO: " + FormatDateTimeBrazilian(Now()) + " - " + d.Usuario);
    L("rllUsuario").Visible = !d.Usuario.empty();
    // 7. notices
    Avisos();
    // 8. item heading widths
    LargurasCabecalhoItens();
    // 9, 10
    FormularioContinuoEExpandeLogo();
    // 11
    Fontes();
    AlturasDeLinha();
    DadosNFeEChave();
    SituacaoVisivel();
    Emitente();
    Destinatario();
    Imposto();
    ISSQN();
    Transporte();
    Locais();
    Fatura();
    Duplicatas();
    Pagamentos();
    CabecalhoCST();
    // the box grows to its whole text instead (ExpandirDadosAdicionais)
    DividirDadosAdicionais(!d.ExpandirDadosAdicionaisAuto);
    LayoutCanhoto();
    // 12
    fpQuantItens = fpNFe->Det.Count();
    ExpandirDadosAdicionais();
    // the note row prints after its item: detail bands stack by their Top
    Banda("RLBandInfAd")->SetTop(Banda("rlbItens")->Top() + 1000);
}

void TfrlDANFeRLRetrato::Avisos() {
    const TNFe& nfe = *fpNFe;
    TRLLabel& homolog = L("rllHomologacao");
    TRLLabel& xmotivo = L("rllXmotivo");
    TRLLabel& banda = L("RLLCanceladaDenegada");
    homolog.Visible = nfe.Ide.tpAmb == taHomologacao;
    if (homolog.Visible) homolog.SetCaption("AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL");
    const TSituacaoDANFe situacao = Situacao();
    const std::string status = TextoDaSituacao(situacao);
    xmotivo.SetCaption(status);
    xmotivo.Visible = situacao != TSituacaoDANFe::sdAutorizada;
    // the large band under the header says cancelled or denied
    const bool destaque = situacao == TSituacaoDANFe::sdCancelada || situacao == TSituacaoDANFe::sdDenegada;
    Banda("rlbCanceladaDenegada")->Visible = destaque;
    if (destaque) banda.SetCaption(status);
    if (situacao == TSituacaoDANFe::sdNaoEnviada && !homolog.Visible) {
        // the homologation notice already says the invoice has no fiscal value
        homolog.Visible = true;
        homolog.SetCaption("NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL");
    }
    // a refused or never sent invoice has no protocol to caption; on a
    // security form the cell holds the form's data instead, whatever the
    // authority answered
    const bool formularioDeSeguranca = nfe.Ide.tpEmis == teContingencia || nfe.Ide.tpEmis == teFSDA;
    if ((situacao == TSituacaoDANFe::sdNaoEnviada || situacao == TSituacaoDANFe::sdRecusada) &&
        !formularioDeSeguranca) {
        Controle("rllDadosVariaveis3_Descricao")->Visible = false;
        Controle("rllDadosVariaveis3")->Visible = false;
    }
}

void TfrlDANFeRLRetrato::FormularioContinuoEExpandeLogo() {
    TVrelNFeDANFeRL& d = *fpDANFe;
    if (d.FormularioContinuo) {
        for (const char* nome :
             {"rllRecebemosDe", "rllResumo", "rllDataRecebimento", "rllIdentificacaoRecebedor", "rllNFe0", "rllDANFE",
              "rllDocumentoAuxiliar", "rllNotaFiscalEletronica", "rllEntrada", "rllTipoSaida", "rllIdentificacaoEmitente",
              "rliLogo", "rlmEmitente", "rlmEndereco", "rllChaveAcesso"})
            Controle(nome)->Visible = false;
        Banda("rlbDivisaoRecibo")->Visible = false;
    }
    // Expanding the logo gives it the issuer's box in place of the name and
    // address; with no logo to show, the box keeps them (the expansion is on
    // by default, and a DANFE must identify its issuer).
    if (d.ExpandeLogoMarca && logoCarregado_) {
        Controle("rlmEmitente")->Visible = false;
        Controle("rlmEndereco")->Visible = false;
    }
}

void TfrlDANFeRLRetrato::CaixaDoLogo(TRLImage& logo) {
    const TVrelNFeDANFeRL& d = *fpDANFe;
    // expanded: the issuer's box, or the place and drawing the settings give
    if (d.ExpandeLogoMarca) {
        logo.SetBounds(2, 14, larguraEmitente_ - 4, 101);
        TDFeReportTavrin::AjustarLogo(logo, d.ExpandeLogoMarcaConfig());
    }
    // on top of the name and address (portrait only)
    if (d.LogoemCima) PosicionarNoCabecalho(logo, 8, 16, 258, 42);
}

void TfrlDANFeRLRetrato::Fontes() {
    const TFonte& f = fpDANFe->Fonte();
    Controle("rlmEmitente")->EditFont().SetSize(f.TamanhoFonteRazaoSocial);
    const bool courier = f.Nome == nfCourierNew;
    const std::string familia = NomeDaFonte(f.Nome);
    for (auto& [controle, tag] : tags_) {
        if (tag == 705) continue;  // the item rows keep their own font
        if (controle->Parent() == Banda("rlbItens") || controle->Parent() == Banda("RLBandInfAd")) continue;
        TFont& fonte = controle->EditFont();
        if (tag == 703) {
            if (f.Negrito) fonte.Style.Include(fsBold);
            else fonte.Style.Exclude(fsBold);
            fonte.SetSize(f.TamanhoFonteDemaisCampos);
        }
        if (tag == 20) fonte.SetSize(f.TamanhoFonteInformacoesComplementares);
        if (courier) {
            fonte.SetName("Courier New");
            // a point smaller, but a text of 6 points (the key's caption, the
            // contingency line, the footer) stays at 6
            if (tag == 0 || tag == 703 || tag == 704)
                fonte.SetSize(std::max(std::min(fonte.Size(), TDFeReportTavrin::kMenorFonteDeTexto), fonte.Size() - 1));
        } else if (tag != 20) {
            fonte.SetName(familia);
            if (tag == 3) fonte.SetSize(std::max(1, fonte.Size() - 1));
        }
    }
    if (courier) {
        TRLCustomControl& num = *Controle("rllNumNF1");
        num.EditFont().SetSize(std::max(1, num.Font().Size() - 3));
        num.SetTop(num.Top() + 1);
        TRLCustomControl& chave = *Controle("rllChave");
        chave.EditFont().SetSize(std::max(1, chave.Font().Size() - 1));
    }
    Controle("rlmEndereco")->EditFont().SetSize(f.TamanhoFonteEndereco > 0 ? f.TamanhoFonteEndereco : 7);
    // the measuring memo keeps the box's font
    Controle("rlmDadosAdicionaisAuxiliar")->SetFont(Controle("rlmDadosAdicionais")->Font());
}

void TfrlDANFeRLRetrato::AlturasDeLinha() {
    alturaDaLinha_ = std::max(fpDANFe->AltLinhaComun, kAlturaLinhaMinima);
    DisporLinhas();
}

void TfrlDANFeRLRetrato::DadosNFeEChave() {
    const TNFe& nfe = *fpNFe;
    TVrelNFeDANFeRL& d = *fpDANFe;
    const std::string digitos = DigitsOnly(nfe.infNFe.ID);
    // 1. the key, shrinking until it fits the key box (never below 1 point)
    TRLLabel& chave = L("rllChave");
    chave.SetCaption(FormatAccessKey(digitos));
    {
        TBitmap scratch(1, 1);
        TCanvas canvas(&scratch);
        canvas.Font = chave.Font();
        const int caixa = larguraBanda_ - xCaixaChave_;
        while (canvas.Font.Size() > 1 && canvas.TextWidth(Utf8ToCp1252(chave.Caption())) + 10 > caixa)
            canvas.Font.SetSize(canvas.Font.Size() - 1);
        chave.EditFont().SetSize(canvas.Font.Size());
    }
    // 2. the barcode, centred in the key box
    rlbCodigoBarras_->SetCaption(digitos);
    rlbCodigoBarras_->Visible = true;
    rlbCodigoBarras_->SetLeft(xCaixaChave_ + (larguraBanda_ - xCaixaChave_ - rlbCodigoBarras_->Width()) / 2);
    // 3. number and series
    const std::string numero = "Nº " + NumeroNoveDigitos(nfe.Ide.nNF);
    std::string serie = std::to_string(nfe.Ide.serie);
    while (serie.size() < 3) serie = "0" + serie;
    L("rllNumNF0").SetCaption(numero);
    L("rllNumNF1").SetCaption(numero);
    L("rllSERIE0").SetCaption("SÉRIE " + serie);
    L("rllSERIE1").SetCaption("SÉRIE " + serie);
    // 4
    L("rllNatOperacao").SetCaption(nfe.Ide.natOp);
    L("rllEntradaSaida").SetCaption(TipoNFeToCode(nfe.Ide.tpNF));
    // 5. dates of the recipient block
    L("rllEmissao").SetCaption(FormatDateBrazilian(nfe.Ide.dEmi));
    L("rllSaida").SetCaption(nfe.Ide.dSaiEnt != 0 ? FormatDateBrazilian(nfe.Ide.dSaiEnt) : std::string());
    const TDateTime hora = nfe.infNFe.Versao() < 3.0 ? nfe.Ide.hSaiEnt
                                                      : nfe.Ide.dSaiEnt - std::floor(static_cast<double>(nfe.Ide.dSaiEnt));
    L("rllHoraSaida").SetCaption(static_cast<double>(hora) != 0 ? FormatDateTimeBrazilian(hora, "hh:nn:ss")
                                                                 : std::string());
    // 6
    const TSituacaoDANFe situacao = Situacao();
    L("rllDadosVariaveis3_Descricao")
        .SetCaption(situacao == TSituacaoDANFe::sdDenegada ? "PROTOCOLO DE DENEGAÇÃO DE USO"
                                                           : "PROTOCOLO DE AUTORIZAÇÃO DE USO");
    TRLCustomControl& barraFS = *Controle("rlbCodigoBarrasFS");
    barraFS.Visible = nfe.Ide.tpEmis == teContingencia || nfe.Ide.tpEmis == teFSDA;
    TRLBand& aviso = *Banda("rlbAvisoContingencia");
    aviso.Visible = EmContingencia();
    L("rllAvisoContingencia").SetCaption("DANFE em Contingência - Impresso em decorrência de problemas técnicos");
    TRLLabel& l1a = L("rllDadosVariaveis1a");
    TRLLabel& l1b = L("rllDadosVariaveis1b");
    TRLLabel& l1c = L("rllDadosVariaveis1c");
    l1a.Visible = l1b.Visible = l1c.Visible = false;
    const std::string protocolo =
        nfe.procNFe.nProt + " " +
        (static_cast<double>(nfe.procNFe.dhRecbto) != 0 ? FormatDateTimeBrazilian(nfe.procNFe.dhRecbto) : std::string());
    // 7. by emission type
    switch (nfe.Ide.tpEmis) {
        case teContingencia:
        case teFSDA: {
            L("rllDadosVariaveis3_Descricao").SetCaption("DADOS DA NF-E");
            // The data key of a security-form DANFE comes from the linked
            // component; none is printed without one.
            const std::string dados = d.VrelNFe() ? d.VrelNFe()->GerarChaveContingencia(nfe) : std::string();
            barraFS.SetCaption(dados);
            L("rllDadosVariaveis3").SetCaption(FormatAccessKey(dados));
            break;
        }
        case teDPEC:
            l1a.Visible = l1b.Visible = true;
            if (nfe.procNFe.nProt.empty()) {
                L("rllAvisoContingencia")
                    .SetCaption("DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil");
                L("rllDadosVariaveis3_Descricao").SetCaption("NÚMERO DE REGISTRO DO EPEC");
                if (!d.Protocolo.empty()) L("rllDadosVariaveis3").SetCaption(d.Protocolo);
            } else {
                L("rllDadosVariaveis3").SetCaption(protocolo);
            }
            break;
        case teOffLine:
            break;
        default:
            if (nfe.procNFe.cStat > 0) l1a.Visible = l1b.Visible = l1c.Visible = true;
            L("rllDadosVariaveis3").SetCaption(!d.Protocolo.empty() ? d.Protocolo : protocolo);
            // printed in contingency before any answer: no protocol, so no caption over an empty cell
            if (situacao == TSituacaoDANFe::sdSemResposta && d.Protocolo.empty() && Trim(protocolo).empty()) {
                Controle("rllDadosVariaveis3_Descricao")->Visible = false;
                Controle("rllDadosVariaveis3")->Visible = false;
            }
            break;
    }
    // 8
    if (static_cast<double>(nfe.Ide.dhCont) > 0 && !nfe.Ide.xJust.empty())
        L("rllContingencia")
            .SetCaption("Data / Hora da entrada em contingência: " + FormatDateTimeBrazilian(nfe.Ide.dhCont) +
                        " Motivo contingência: " + nfe.Ide.xJust);
}

void TfrlDANFeRLRetrato::SituacaoVisivel() {
    TRLLabel& motivo = L("rllXmotivo");
    if (!motivo.Visible || Trim(motivo.Caption()).empty()) return;
    if (Controle("rlbCodigoBarrasFS")->Visible) {
        // The security-form barcode takes the lines under the key, and its
        // data the protocol's cell: the status goes to the notice band under
        // the header, one line as large as fits the band's width.
        motivo.Visible = false;
        Banda("rlbCanceladaDenegada")->Visible = true;
        TRLLabel& aviso = L("RLLCanceladaDenegada");
        aviso.SetCaption(motivo.Caption());
        TDFeReportTavrin::CaberRotuloNaCelula(aviso, aviso.Font().Size());
        return;
    }
    if (Situacao() == TSituacaoDANFe::sdRecusada) {
        // The authority's reason is often longer than a line of the key box:
        // it takes the protocol's cell, which a refused invoice leaves empty,
        // from its first word, wrapped, a point smaller at a time until it
        // fits the cell (placed as it prints: the landscape moves and widens
        // the cell).
        motivo.Visible = false;
        TRLMemo& recusa = static_cast<TRLMemo&>(*Controle("rlmXmotivo"));
        recusa.SetText(Trim(motivo.Caption()));
        recusa.Visible = true;
        const int tamanho = recusa.Font().Size();
        recusa.BeforePrint = [this, tamanho](TRLCustomControl& c, bool& printIt) {
            printIt = true;
            const TRLCustomControl& legenda = *Controle("rllDadosVariaveis3_Descricao");
            const TRLCustomControl& valor = *Controle("rllDadosVariaveis3");
            c.SetBounds(legenda.Left(), legenda.Top(), legenda.Width(), valor.Top() + valor.Height() - legenda.Top());
            ReduzirAteCaber(static_cast<TRLMemo&>(c), tamanho, 1);
        };
        return;
    }
    // the portal's address shares its line with the authority's site, and
    // the status takes the third line
    TRLLabel& l1b = L("rllDadosVariaveis1b");
    TRLLabel& l1c = L("rllDadosVariaveis1c");
    l1b.SetCaption("www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora");
    l1c.Visible = false;
    motivo.SetBounds(l1c.Left(), 104, l1c.Width(), 14);
    motivo.EditFont().SetSize(9);
}

void TfrlDANFeRLRetrato::Emitente() {
    const TNFe& nfe = *fpNFe;
    TVrelNFeDANFeRL& d = *fpDANFe;
    TRLMemo& recebemos = static_cast<TRLMemo&>(*Controle("rllRecebemosDe"));
    if (FRecebemoDe.empty()) FRecebemoDe = Trim(recebemos.Lines().Text());
    std::string sentenca = FRecebemoDe;
    const auto marca = sentenca.find("%s");
    if (marca != std::string::npos) sentenca.replace(marca, 2, nfe.Emit.xNome);
    recebemos.SetText(sentenca);
    AjustarCanhoto();
    L("rllInscricaoEstadual").SetCaption(nfe.Emit.IE);
    L("rllInscrEstSubst").SetCaption(nfe.Emit.IEST);
    L("rllCNPJ").SetCaption(FormatCpfOrCnpj(nfe.Emit.CNPJCPF));
    static_cast<TRLMemo&>(*Controle("rlmEmitente")).SetText(d.ManterNomeImpresso(nfe.Emit.xNome, nfe.Emit.xFant));
    const TenderEmit& e = nfe.Emit.EnderEmit;
    TRLMemo& endereco = static_cast<TRLMemo&>(*Controle("rlmEndereco"));
    TRLCustomControl& nome = *Controle("rlmEmitente");
    endereco.SetTop(nome.Top() + nome.Height());
    std::string linha1 = Trim(e.xLgr);
    if (e.nro != "0") linha1 += ", " + e.nro;
    linha1 += " " + (e.xCpl.empty() ? std::string() : Trim(e.xCpl)) + " - " + Trim(e.xBairro) +
              separadorCep_ + FormatCepNumber(e.CEP) + " - " + e.xMun + " - " + e.UF;
    std::string texto = linha1 + "\r\nTEL: " + FormatPhoneNumber(e.fone);
    if (!d.Site.empty()) texto += "\r\n" + d.Site;
    if (!d.Email.empty()) texto += "\r\n" + d.Email;
    endereco.SetText(texto);
    endereco.SetHeight(std::max(1, kFundoDoEmitente - endereco.Top() - 15));
}

void TfrlDANFeRLRetrato::Destinatario() {
    const TDest& dest = fpNFe->Dest;
    const TenderDest& e = dest.EnderDest;
    L("rllDestNome").SetCaption(dest.xNome);
    L("rllDestCNPJ").SetCaption(!dest.idEstrangeiro.empty() ? dest.idEstrangeiro : FormatCpfOrCnpj(dest.CNPJCPF));
    L("rllDestIE").SetCaption(dest.IE);
    L("rllDestEndereco").SetCaption(Endereco(e.xLgr, e.nro, e.xCpl, " "));
    L("rllDestBairro").SetCaption(e.xBairro);
    L("rllDestCidade").SetCaption(e.xMun);
    L("rllDestUF").SetCaption(e.UF);
    L("rllDestCEP").SetCaption(FormatCepNumber(e.CEP));
    L("rllDestFone").SetCaption(FormatPhoneNumber(e.fone));
}

void TfrlDANFeRLRetrato::Locais() {
    auto preencher = [this](const std::string& p, const auto& local) {
        TRLBand& banda = *Banda("rlb" + p);
        banda.Visible = !local.xLgr.empty();
        if (!banda.Visible) return;
        L("rll" + p + "Nome").SetCaption(local.xNome);
        L("rll" + p + "CNPJ").SetCaption(FormatCpfOrCnpj(local.CNPJCPF));
        L("rll" + p + "IE").SetCaption(local.IE);
        L("rll" + p + "Endereco").SetCaption(Endereco(local.xLgr, local.nro, local.xCpl, " - "));
        L("rll" + p + "Bairro").SetCaption(local.xBairro);
        L("rll" + p + "Cidade").SetCaption(local.xMun);
        L("rll" + p + "UF").SetCaption(local.UF);
        L("rll" + p + "CEP").SetCaption(FormatCepNumber(local.CEP));
        L("rll" + p + "Fone").SetCaption(FormatPhoneNumber(local.fone));
    };
    preencher("Entrega", fpNFe->Entrega);
    preencher("Retirada", fpNFe->Retirada);
}

void TfrlDANFeRLRetrato::Imposto() {
    const TICMSTot& t = fpNFe->Total.ICMSTot;
    const bool aprox = t.vTotTrib.ToDouble() > 0 && fpDANFe->ImprimeTributos == trbNormal;
    const int passo = aprox ? 116 : 144;
    const int inicio = aprox ? 460 : 576;
    const char* nomes[] = {"rllBaseICMS", "rllValorICMS", "rllBaseICMSST", "rllValorICMSST", "rllTotalTributos"};
    // dividers from the right: the approximate-taxes cell (when shown) ends at 576
    int x[6];
    x[5] = 576;
    x[4] = aprox ? 460 : 576;
    for (int i = 3; i >= 0; --i) x[i] = inicio - (4 - i) * passo;
    x[0] = 0;
    // the design's places, narrowed with the layout
    for (int& xi : x) xi = EscalaX(xi);
    const int fimDosImpostos = EscalaX(576);
    for (int i = 0; i < 5; ++i) {
        const int x0 = x[i], x1 = (i == 3 && !aprox) ? fimDosImpostos : x[i + 1];
        TRLCustomControl& valor = *Controle(nomes[i]);
        TRLCustomControl& legenda = *Controle(std::string(nomes[i]) + "_Legenda");
        valor.SetBounds(x0 + 7, valor.Top(), std::max(1, x1 - x0 - 10), valor.Height());
        legenda.SetBounds(x0 + 2, legenda.Top(), std::max(1, x1 - x0 - 4), legenda.Height());
    }
    // the first row's dividers follow the cells (the approximate-taxes one hides with its caption)
    int k = 1;
    for (TTraco& traco : tracos_[Banda("rlbImposto")])
        if (traco.base >= 0 && traco.linha == 0 && k <= 5) {
            traco.r.Left = traco.r.Right = k < 5 ? x[k] : fimDosImpostos;
            ++k;
        }
    Controle("rllTotalTributos")->Visible = aprox;
    Controle("rllTotalTributos_Legenda")->Visible = aprox;
    L("rllBaseICMS").SetCaption(Dinheiro(t.vBC));
    L("rllValorICMS").SetCaption(Dinheiro(t.vICMS));
    L("rllBaseICMSST").SetCaption(Dinheiro(t.vBCST));
    L("rllValorICMSST").SetCaption(Dinheiro(t.vST));
    L("rllTotalTributos").SetCaption(Dinheiro(t.vTotTrib));
    L("rllTotalProdutos").SetCaption(Dinheiro(t.vProd));
    L("rllValorFrete").SetCaption(Dinheiro(t.vFrete));
    L("rllValorSeguro").SetCaption(Dinheiro(t.vSeg));
    L("rllDescontos").SetCaption(Dinheiro(t.vDesc));
    L("rllAcessorias").SetCaption(Dinheiro(t.vOutro));
    L("rllValorIPI").SetCaption(Dinheiro(t.vIPI));
    L("rllTotalNF").SetCaption(Dinheiro(t.vNF));
}

void TfrlDANFeRLRetrato::ISSQN() {
    const TNFe& nfe = *fpNFe;
    const TISSQNtot& t = nfe.Total.ISSQNtot;
    TRLBand& banda = *Banda("rlbISSQN");
    banda.Visible = fpDANFe->ExibeDadosISSQN ||
                    ((t.vServ + t.vBC + t.vISS).ToDouble() > 0 && !nfe.Emit.IM.empty());
    if (!banda.Visible) return;
    L("rllISSQNInscricao").SetCaption(nfe.Emit.IM);
    L("rllISSQNValorServicos").SetCaption(Dinheiro(t.vServ));
    L("rllISSQNBaseCalculo").SetCaption(Dinheiro(t.vBC));
    L("rllISSQNValorISSQN").SetCaption(Dinheiro(t.vISS));
}

void TfrlDANFeRLRetrato::Transporte() {
    const TNFe& nfe = *fpNFe;
    const TTransp& t = nfe.Transp;
    bool versaoLida = false;
    const TvogVersaoDF versao = NumberToVersaoDF(versaoLida, nfe.infNFe.Versao());
    L("rllTransModFrete").SetCaption(ModalidadeFreteCaption(t.modFrete, versao));
    L("rllTransNome").SetCaption(t.Transporta.xNome);
    L("rllTransCNPJ").SetCaption(FormatCpfOrCnpj(t.Transporta.CNPJCPF));
    L("rllTransIE").SetCaption(t.Transporta.IE);
    L("rllTransEndereco").SetCaption(t.Transporta.xEnder);
    L("rllTransCidade").SetCaption(t.Transporta.xMun);
    L("rllTransUF").SetCaption(t.Transporta.UF);
    L("rllTransCodigoANTT").SetCaption(t.veicTransp.RNTC);
    L("rllTransPlaca").SetCaption(t.veicTransp.placa);
    L("rllTransUFPlaca").SetCaption(t.veicTransp.UF);
    static const char* kVolume[] = {"rllTransQTDE",      "rllTransEspecie",   "rllTransMarca",
                                    "rllTransNumeracao", "rllTransPesoBruto", "rllTransPesoLiq"};
    auto preencher = [&](const TVolCollectionItem& v, TRLLabel* const* labels) {
        labels[0]->SetCaption(v.qVol > 0 ? std::to_string(v.qVol) : std::string());
        labels[1]->SetCaption(v.esp);
        labels[2]->SetCaption(v.marca);
        labels[3]->SetCaption(v.nVol);
        labels[4]->SetCaption(v.pesoB.ToDouble() > 0 ? Peso(v.pesoB) : std::string());
        labels[5]->SetCaption(v.pesoL.ToDouble() > 0 ? Peso(v.pesoL) : std::string());
    };
    TRLLabel* primeiros[6];
    for (int i = 0; i < 6; ++i) {
        primeiros[i] = &L(kVolume[i]);
        primeiros[i]->SetCaption("");
    }
    if (t.Vol.Count() == 0) return;
    preencher(t.Vol[0], primeiros);
    for (TNaLinha& n : naLinha_)
        for (TRLLabel* primeiro : primeiros)
            if (n.c == primeiro) n.deVolume = true;
    TRLBand& banda = *Banda("rlbTransp");
    // each further volume a line of the last row, under the one before it
    // (placed with the rows, DisporLinhas)
    std::pair<int, int> linhaDoModelo[6] = {};  // each value's box (base) and row
    for (const TNaLinha& n : naLinha_)
        for (int i = 0; i < 6; ++i)
            if (n.c == primeiros[i]) linhaDoModelo[i] = {n.base, n.linha};
    for (int v = 1; v < t.Vol.Count(); ++v) {
        TRLLabel* novos[6];
        for (int i = 0; i < 6; ++i) {
            TRLLabel& modelo = *primeiros[i];
            auto* copia = new TRLLabel(&Form());
            copia->SetName(std::string(kVolume[i]) + std::to_string(v));
            copia->SetParent(&banda);
            copia->Alignment = modelo.Alignment;
            copia->SetAutoSize(modelo.AutoSize());
            copia->SetFont(modelo.Font());
            copia->SetParentFont(modelo.ParentFont());
            copia->SetBounds(modelo.Left(), modelo.Top() + v * modelo.Height(), modelo.Width(), modelo.Height());
            Registrar(copia->Name(), copia);
            tags_[copia] = 703;
            // the last column's values end at the band's edge as the first volume's does
            ComoNaDireita(*copia, modelo);
            naLinha_.push_back({copia, linhaDoModelo[i].first, linhaDoModelo[i].second, true, nullptr, v, true, &modelo});
            novos[i] = copia;
        }
        preencher(t.Vol[v], novos);
    }
    DisporLinhas();
}

void TfrlDANFeRLRetrato::Fatura() {
    const TNFe& nfe = *fpNFe;
    const TVrelNFeDANFeRL& d = *fpDANFe;
    TRLBand& banda = *Banda("rlbFaturaReal");
    banda.Visible = d.ExibeCampoFatura;
    const bool comNumero = !nfe.Cobr.Fat.nFat.empty();
    if (nfe.infNFe.Versao() >= 4.0) {
        L("rllPagamento").SetCaption("");
        L("rllFatura").SetCaption("DADOS DA FATURA");
        banda.Visible = comNumero && d.ExibeCampoFatura;
    } else {
        switch (nfe.Ide.indPag) {
            case ipVista: L("rllFatura").SetCaption("PAGAMENTO A VISTA"); break;
            case ipPrazo: L("rllFatura").SetCaption("PAGAMENTO A PRAZO"); break;
            case ipOutras:
                L("rllFatura").SetCaption("OUTROS");
                banda.Visible = comNumero && d.ExibeCampoFatura;
                break;
            default: break;
        }
    }
    const char* nomes[] = {"rllFatNumero", "rllFatVOrig", "rllFatVDesc", "rllFatVLiq"};
    const char* legendas[] = {"NÚMERO", "VALOR ORIGINAL", "VALOR DESCONTO", "VALOR LÍQUIDO"};
    const std::string valores[] = {nfe.Cobr.Fat.nFat, Dinheiro(nfe.Cobr.Fat.vOrig), Dinheiro(nfe.Cobr.Fat.vDesc),
                                   Dinheiro(nfe.Cobr.Fat.vLiq)};
    for (int i = 0; i < 4; ++i) {
        L(std::string(nomes[i]) + "_Legenda").SetCaption(comNumero ? legendas[i] : "");
        L(nomes[i]).SetCaption(comNumero ? valores[i] : "");
    }
}

void TfrlDANFeRLRetrato::Pagamentos() {
    // the box holds 16 payments; the rest continue after the items
    constexpr int kCelulasDePagamentos = 16;
    const TListaEmGrade lista = ListaDePagamentos();
    TRLBand& banda = *Banda(lista.quadro);
    const bool quadro = fpDANFe->ExibeCampoDePagamento == eipQuadro;
    banda.Visible = quadro && lista.n > 0;
    const int n = quadro ? std::min(lista.n, kCelulasDePagamentos) : 0;
    std::vector<std::vector<std::string>> textos;
    for (int i = 0; i < n; ++i) textos.push_back(lista.textos(i));
    PreencherGrade(banda, textos, kCelulasDePagamentos, lista.celula);
    if (quadro) ContinuarPagamentos(n);
}

void TfrlDANFeRLRetrato::PreencherGrade(TRLBand& banda, const std::vector<std::vector<std::string>>& textos,
                                        int celulas, const std::function<std::vector<std::string>(int)>& nomes) {
    // four cells a row; the rows one under the other, each as tall as its
    // tallest cell; a value too wide for its cell goes on to further lines
    // of its row
    std::vector<std::vector<TRLCustomControl*>> linhas;
    for (int i = 0; i < celulas; ++i) {
        const std::vector<std::string> nome = nomes(i);
        const bool preenchida = i < static_cast<int>(textos.size());
        if (preenchida && i % 4 == 0) linhas.emplace_back();
        for (std::size_t j = 0; j < nome.size(); ++j) {
            TRLMemo& celula = M(nome[j]);
            const bool valor = j + 1 == nome.size();
            CaberNaCelula(celula, preenchida ? textos[static_cast<std::size_t>(i)][j] : std::string(),
                          valor ? TQuebraDePalavra::Grupos : TQuebraDePalavra::Caracteres);
            if (preenchida) linhas.back().push_back(&celula);
        }
    }
    EmpilharGrade(banda, linhas);
}

void TfrlDANFeRLRetrato::EmpilharGrade(TRLBand& banda, const std::vector<std::vector<TRLCustomControl*>>& linhas) {
    // the frame: 27 high for one row, 13 more for each further one (more for
    // a taller row); the band 17 more; the first row under the title strip
    // and the headings
    constexpr int primeira = kTopoDaGrade, passo = 13;
    const int fim = celulas_.EmpilharLinhas(linhas, primeira, passo, 1);
    banda.SetHeight(std::max(fim, primeira + passo) + 5);
}

void TfrlDANFeRLRetrato::LayoutCanhoto() {
    TVrelNFeDANFEClass& d = *fpDANFe;
    TRLBand& padrao = *Banda("rlbReciboHeader");
    TRLBand& barra = *Banda("rlbReciboHeaderBarra");
    TRLBand& divisao = *Banda("rlbDivisaoRecibo");
    TRLBand* canhoto = &padrao;
    if (d.PosCanhotoLayout == prlBarra) {
        padrao.Visible = false;
        barra.Visible = true;
        canhoto = &barra;
        barra.SetHeight(65 + (d.ExibeResumoCanhoto ? 20 : 0));
        // the same sentence, fitted to this stub's width as the standard one is
        TRLMemo& sentenca = static_cast<TRLMemo&>(*Controle("rllRecebemosDeBarra"));
        const TRLMemo& padraoSentenca = static_cast<const TRLMemo&>(*Controle("rllRecebemosDe"));
        sentenca.SetLines(padraoSentenca.Lines());
        sentenca.SetFont(padraoSentenca.Font());
        TDFeReportTavrin::DiminuirFonteSeNecessario(sentenca, TDFeReportTavrin::kMenorFonteDeTexto);
        const int altura = AlturaDoTexto(sentenca);
        const int extra = altura > MeasureTextHeight(sentenca.Font()) ? altura - 10 : 0;
        sentenca.SetHeight(10 + extra);
        barra.SetHeight(barra.Height() + extra);
        TRLLabel& resumo = L("rllResumoBarra");
        resumo.Visible = d.ExibeResumoCanhoto;
        const int linhasResumo = TDFeReportTavrin::CaberRotuloEmLinhas(
            resumo, resumoCanhoto_, resumo.Font().Size(), TDFeReportTavrin::kMenorFonteDeTexto, TQuebraDePalavra::Caracteres);
        resumo.SetBounds(resumo.Left(), sentenca.Top() + 15 + extra, resumo.Width(),
                         linhasResumo > 0 ? linhasResumo : kAlturaResumo);
        // the summary's further lines push the line down
        const int extraResumo = std::max(0, resumo.Height() - kAlturaResumo);
        const int linha = d.ExibeResumoCanhoto ? resumo.Top() + 20 + extraResumo : 17 + 10 + extra;
        Tracar(barra, TRect{0, linha, 756, linha}, false);
        L("rllDataRecebimentoBarra").SetTop(linha + 1);
        L("rllIdentificacaoRecebedorBarra").SetTop(linha + 1);
        TRLCustomControl& codigo = *Controle("rlbCodigoBarrasRecibo");
        codigo.SetCaption(rlbCodigoBarras_->Caption());
        // 20 px from the band's right edge, as the design places it
        codigo.SetBounds(std::min(codigo.Left() + std::max(0, larguraBanda_ - 756), larguraBanda_ - 20 - codigo.Width()),
                         linha + 3, codigo.Width(), rlbCodigoBarras_->Height());
        const int topo = d.ExibeResumoCanhoto ? static_cast<int>(std::lround(linha / 2.0)) - 5 : 1;
        L("rllNFeBarra").SetTop(topo);
        L("rllNumNFBarra").SetTop(topo);
        L("rllNumNFBarra").SetCaption(L("rllNumNF0").Caption());
        L("rllSERIEBarra").SetTop(topo);
        L("rllSERIEBarra").SetCaption(L("rllSERIE0").Caption());
        barra.SetHeight(std::max(barra.Height(), linha + 3 + rlbCodigoBarras_->Height() + 2));
    } else {
        barra.Visible = false;
    }
    if (d.PosCanhoto == prRodape) {
        // the cut line right under the additional data, then the stub
        divisao.SetBandType(btFooter);
        canhoto->SetBandType(btFooter);
        divisao.SetTop(Banda("rlbDadosAdicionais")->Top() + 1);
        canhoto->SetTop(divisao.Top() + 1);
        divisao.AlignToBottom = true;
        canhoto->AlignToBottom = true;
    } else if (d.PosCanhoto == prCabecalho) {
        divisao.SetBandType(btHeader);
        canhoto->SetBandType(btHeader);
    }
}

}  // namespace vrel
