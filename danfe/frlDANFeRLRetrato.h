// The portrait DANFE: receipt stub, issuer header with the access-key
// barcode, recipient, pickup and delivery places, invoice, instalments,
// payments, tax totals, carrier and volumes, the item table, the municipal
// service tax and the additional data, with continuation pages that repeat
// the issuer header. Built in code; the report's BeforePrint fills it once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "danfe/DFeReportTavrin.h"
#include "danfe/frlDANFeRL.h"
#include "report/RLBarcode.h"
#include "report/RLImage.h"
#include "report/RLLabel.h"
#include "report/RLSystemInfo.h"

namespace vrel {

// The cut of the complementary text: the longest prefix ending just before a
// blank, CR or LF whose height fits; found by bisection over those positions
// (the height of a prefix never falls as it grows). When no such prefix fits
// (no separator, or none early enough), the longest prefix of whole
// characters that fits: the cut falls inside a word. `cabe` tells whether a
// text fits. Returns the cut position (0 when not one character fits) or
// npos when the whole text fits.
std::size_t CorteDadosAdicionais(const std::string& texto, const std::function<bool(const std::string&)>& cabe);
// What the continuation takes after a cut: the rest of the text, without the
// one blank, CR or LF the cut was made at; every other character is kept.
std::string ContinuacaoDadosAdicionais(const std::string& texto, std::size_t corte);

class TfrlDANFeRLRetrato : public TfrlDANFeRL {
public:
    TfrlDANFeRLRetrato();
    ~TfrlDANFeRLRetrato() override;
    static std::unique_ptr<TfrlDANFeRL> Criar() { return std::make_unique<TfrlDANFeRLRetrato>(); }

    // A control by its name (nullptr when none): tests and the fill use it.
    TRLCustomControl* Controle(const std::string& nome) const;
    TRLBand* Banda(const std::string& nome) const;

    // The report's events (a layout derived from this one adds its own
    // steps after these).
    virtual void RLNFeBeforePrint(bool& PrintIt);
    void RLNFeDataRecord(int RecNo, bool& Eof);
    void subItensDataRecord(int RecNo, bool& Eof);
    virtual void rlbItensBeforePrint(bool& PrintIt);
    virtual void rlbEmitenteBeforePrint(bool& PrintIt);
    void rlbContinuacaoInformacoesComplementaresBeforePrint(bool& PrintIt);

    int FNumItem = 0;
    std::string FRecebemoDe;

protected:
    // The width the fill lays the bands out in: the page between the margins.
    virtual int LarguraDoCorpo();
    // The width a band's frames and lines span (the body width unless a
    // layout gives a band less).
    virtual int LarguraDe(const TRLSite& banda) const;
    // Where an item column's edge at `x` of the 756-pixel design falls in a
    // body `largura` wide.
    virtual int EscalaColuna(int x, int largura) const;
    // The code the item row shows in its code column.
    virtual std::string CodigoDoItem(const TProd& prod) const;
    // The unit, quantity and unit value an item row shows, as the printer's
    // option chooses: commercial, taxable, or both one under the other when
    // they differ.
    struct TUnidadeQuantidadeValor {
        std::string unidade, quantidade, unitario;
        bool duasUnidades = false;  // each text holds the commercial line over the taxable one
    };
    TUnidadeQuantidadeValor UnidadeQuantidadeValor(const TProd& prod) const;
    // A cell of an item row or a grid shows the text: at its layout size, or
    // smaller down to the cells' floor, and on further lines of the cell
    // (broken as `quebra` says) when it does not fit at the floor.
    void CaberNaCelula(TRLMemo& celula, const std::string& texto, TQuebraDePalavra quebra);
    // A cell of the instalment and payment grids: a memo in the grid's font
    // at the grid's own place, whatever the band's width.
    TRLMemo* CelulaDeGrade(TRLBand& banda, const std::string& nome, int x, int y, int w,
                           TRLTextAlignment alinhamento);
    // The boxes' values and captions, once their fonts and widths are final:
    // a text wider than its cell is printed smaller, down to the cells'
    // floor, and on further lines of its cell beyond it, its row as tall as
    // they need (DisporLinhas); never cut at the cell's edge or over the next
    // divider.
    virtual void CaberTextosDosQuadros();
    // The layout's own steps after the fill, before the boxes' texts are
    // fitted (the landscape moves and widens the boxes here).
    virtual void AposPreencher() {}
    // How far up a box's band has moved its controls from the portrait's
    // places (the landscape's boxes lose their title strip).
    virtual int SubidaDoQuadro(const TRLSite&) const { return 0; }
    // The report's bands in the DANFE's order, top to bottom: as built,
    // the stub and its cut line under the additional data when the stub
    // prints at the page's foot.
    virtual std::vector<TRLSite*> BandasNaOrdem();
    // The rows of the boxes laid out: each row AltLinhaComun high, or as
    // tall as a cell whose caption or value takes further lines needs (the
    // caption at the row's top, the value at its bottom), the transport's
    // further volumes one under the other, each as tall as its tallest
    // value; the captions, values, dividers, frames and bands follow.
    void DisporLinhas();
    // The volumes that page 1 (or the page the transport box lands on) does
    // not hold go on to bands of their own after the box, each as much as a
    // page holds, under the volumes' captions: the box keeps its carrier
    // rows and the volumes that fit where it prints.
    void DividirVolumes();
    // A band that continues the transport box's volumes, as built (its
    // title strip, captions and dividers); a layout adds its own steps.
    virtual void PrepararBandaDeVolumes(TRLBand&) {}
    // The volumes' lines of a box's row, stacked from the row's top: the
    // first under the captions (its bottom on the row's bottom when its
    // cells and captions take one line each, 2 px under the captions when
    // not), each further one past a rule 3 px under the one before it.
    class TPilhaDeVolumes {
    public:
        TPilhaDeVolumes(int topo, int fundoDaLinha, int legendas, int umaLinhaDeValor)
            : topo_(topo), fundo_(fundoDaLinha), legendas_(legendas), umaLinhaDeValor_(umaLinhaDeValor) {}
        // The top of the next volume's line, `altura` high.
        int Empilhar(int altura);
        // The bottom of the last line (the row's bottom before any).
        int Fundo() const { return fundo_; }
        // Where a rule parts two volumes' lines.
        const std::vector<int>& Regras() const { return regras_; }

    private:
        const int topo_;
        int fundo_;
        const int legendas_;
        const int umaLinhaDeValor_;
        bool primeiro_ = true;
        std::vector<int> regras_;
    };
    // One line of a box's value: as designed, or as tall as its font once
    // page 1 needs the room.
    int UmaLinhaDeValor() const { return valoresNaAlturaDaFonte_ ? 1 : kAlturaValor; }

    struct TTraco {
        TRect r;         // band-relative; a line when one side is 0 thick
        bool retangulo;  // a frame, else a line from r.TopLeft to r.BottomRight
        std::function<bool()> visivel;
        int base = -1;  // >= 0: a row divider whose top and bottom follow AltLinhaComun
        int linha = 0;
    };
    // A control of a boxed row: its top follows the row's.
    struct TNaLinha {
        TRLCustomControl* c;
        int base;   // the top of the first row in the band
        int linha;  // row index
        bool valor; // bottom-aligned value, else caption
        TRLCustomControl* legenda = nullptr;  // a value's caption
        int volume = 0;  // the transport's further volumes: the line under the first one's values
        bool deVolume = false;  // a volume's value (the first volume's too): its line's cells start together
        TRLCustomControl* modelo = nullptr;  // a further volume's value: the first volume's, whose cell it shares
    };

    void Construir();
    void ConstruirCanhoto();
    void ConstruirEmitente();
    void ConstruirDestinatario();
    void ConstruirLocal(const std::string& prefixo, const std::string& titulo);
    void ConstruirFatura();
    void ConstruirImposto();
    void ConstruirTransporte();
    void ConstruirAvisos();
    void ConstruirItens();
    void ConstruirRodapes();

    // Fill steps.
    void Preencher();
    void Avisos();
    void LargurasCabecalhoItens();
    void FormularioContinuoEExpandeLogo();
    // Gives the logo the place, size and drawing it prints with under the
    // printer's settings (expanded, on top), before it is loaded for them.
    void CaixaDoLogo(TRLImage& logo);
    void Fontes();
    void AlturasDeLinha();
    void DadosNFeEChave();
    // Moves a status text ("NF-e CANCELADA", "NF-e DENEGADA"...) from under
    // the key's barcode to the key box's last line, where it can be read.
    void SituacaoVisivel();
    void Emitente();
    void Destinatario();
    void Locais();
    void Imposto();
    void ISSQN();
    void Transporte();
    void Fatura();
    void Duplicatas();
    // Instalment cells of the box, four a row; those past them continue
    // after the items.
    static constexpr int kCelulasDeDuplicatas = 60;
    // The rows of instalments the box shows.
    virtual int LinhasDeDuplicatas() const { return linhasDeDuplicatas_; }
    // The box with its first `linhas` rows of instalments, the instalments
    // after them in the continuation after the items ("CONTINUAÇÃO DAS
    // DUPLICATAS"), in order.
    virtual void DuplicatasNoQuadro(int linhas);
    // Instalment `i`'s number, due date and value as they print.
    std::vector<std::string> TextosDaDuplicata(int i) const;
    void Pagamentos();
    // The grid's `celulas` cells (named by `nomes` from 0, the value last)
    // filled with `textos` (one entry a cell, the rest left empty), its
    // rows laid out and the band sized to them.
    void PreencherGrade(TRLBand& banda, const std::vector<std::vector<std::string>>& textos, int celulas,
                        const std::function<std::vector<std::string>(int)>& nomes);
    // A grid's rows one under the other from under its headings, each as
    // tall as its tallest cell, and the band sized to them.
    void EmpilharGrade(TRLBand& banda, const std::vector<std::vector<TRLCustomControl*>>& linhas);
    // The box's cells filled with the first `noQuadro` instalments, the
    // others left empty.
    void PreencherDuplicatas(int noQuadro);
    // A list printed in a grid of four entries a row (the instalments, the
    // payments): its box, its continuation band after the items, the
    // continuation's title, the names of the box's cell `i` (from 0, the
    // value last), entry `i`'s texts, and how many entries it has.
    struct TListaEmGrade {
        const char* quadro;
        const char* continuacao;
        const char* titulo;
        std::function<std::vector<std::string>(int)> celula;
        std::function<std::vector<std::string>(int)> textos;
        int n;
    };
    TListaEmGrade ListaDeDuplicatas() const;
    TListaEmGrade ListaDePagamentos() const;
    // The payments from `de` on, past the box's cells, after the items (the
    // landscape has continuation bands of its own).
    virtual void ContinuarPagamentos(int de) { ContinuarLista(ListaDePagamentos(), de); }
    // The list's entries from `de` on in its continuation band (hidden when
    // none), four a row in the box's columns.
    void ContinuarLista(const TListaEmGrade& lista, int de);
    // The list's continuation band, made on first use with the box's title
    // strip, captions and lines, which it repeats on every page it reaches.
    TRLBand& ContinuacaoDaLista(const TListaEmGrade& lista);
    // A grid's first row lies this far under its band's top (the title
    // strip and the column captions above it).
    static constexpr int kTopoDaGrade = 26;
    void CabecalhoCST();
    // The complementary text in the additional data box, what its height
    // does not hold going on to the continuation after the items; without
    // `cortar`, all of it in the box (which grows to it).
    void DividirDadosAdicionais(bool cortar);
    // Page 1 holds every box above the items, the items' heading and one
    // row with the footers: where the boxes need more, an additional data
    // box grown to its text gives its growth back, then the rows and values
    // come down, then the additional data box gives room, down to one line
    // of text, and its text is split again.
    void CaberNaPrimeiraPagina();
    // The least height the additional data band comes down to for page 1
    // besides one line of its text (its title's own needs).
    virtual int MenorAlturaDosDadosAdicionais() const { return 0; }
    // The transport box's height with its first volume only (its whole
    // height when it has one volume or none).
    int AlturaAteOPrimeiroVolume() const;
    // In a narrowed layout: its fixed texts fitted to their narrower cells,
    // down to the texts' floor.
    void CaberTextosEstreitados();
    // The items heading's code and description captions in their one or two
    // lines: smaller down to the captions' floor, then in their short forms.
    void CaberLegendasDoCodigoEDaDescricao();
    // Fits the boxes' captions and values to their cells (values of the
    // rows no larger than `maior` points when it is above 0).
    void CaberValoresDosQuadros(int maior);
    // The additional data band `altura` pixels high, its boxes and stamps
    // following its bottom.
    void AlturaDosDadosAdicionais(int altura);
    // The first item's row as tall as it prints (its cells filled, further
    // lines included); the designed row when the invoice has no items.
    int AlturaDaPrimeiraLinhaDeItem();
    // The portrait narrows its columns down to 169 mm (20 mm margins on
    // A4), where its texts still fit at their floors.
    int LarguraMinimaDoCorpo() const override { return 640; }
    // The constructed layout narrowed from the 756-pixel design to a body
    // `largura` pixels wide: every control of every band and every frame and
    // line takes its place and width in proportion (a box's caption and value
    // keep their insets from the cell's dividers), and so do the header's
    // box edges; the fill then lays out and fits its texts in that width.
    void EstreitarColunas(int largura);
    // Where `x` of the 756-pixel design falls in the body (x itself unless
    // the layout was narrowed).
    int EscalaX(int x) const;
    // The same in the header's band, whose key box keeps its designed width
    // when the layout narrows.
    int EscalaNoCabecalho(int x) const;
    // Places `c` of the header's band at the design's `x` and width `w`
    // (narrowed with the layout), at `y` and `h` as they are.
    void PosicionarNoCabecalho(TRLCustomControl& c, int x, int y, int w, int h) const;
    void LayoutCanhoto();
    // The stub's sentence fitted to its width, then the summary, the line and
    // the signature captions placed under it.
    void AjustarCanhoto();
    // The issuer's name and address fitted to their boxes (after any
    // re-placing of the issuer block).
    void AjustarEmitente();
    // The issuer box's foot `d` pixels lower: its frames grow, the header's
    // rows under it and the band move down.
    void BaixarFundoDoEmitente(int d);
    void ExpandirDadosAdicionais();

    TRLBand* NovaBanda(const std::string& nome, TRLBandType tipo, int altura);
    TRLLabel* Rotulo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, const std::string& texto,
                     int tamanho, bool negrito, TRLTextAlignment alinhamento, int tag);
    TRLMemo* Memo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, int tamanho, int tag);
    // A caption and its value in row `linha` of a boxed block starting at `base`.
    TRLLabel* Celula(TRLBand& banda, int base, int linha, int x0, int x1, const std::string& legenda,
                     const std::string& nomeValor, TRLTextAlignment alinhamento = taLeftJustify);
    void Quadro(TRLBand& banda, int base, int linhas);
    void Tracar(TRLBand& banda, TRect r, bool retangulo, std::function<bool()> visivel = {});
    void Desenhar(TRLSite& banda, TRLGraphicSurface& surface, const TRect& rect);
    TRLLabel& L(const std::string& nome) const;
    TRLMemo& M(const std::string& nome) const;
    // Files a control under its name; a name already taken raises
    // std::logic_error (two controls of the layout share it).
    void Registrar(const std::string& nome, TRLCustomControl* controle);
    // `copia` among the right-most cells (its width following the band's)
    // exactly when `modelo` is.
    void ComoNaDireita(TRLCustomControl& copia, const TRLCustomControl& modelo);
    // A second name for an existing control (the fill reaches it by both).
    void Apelidar(const std::string& apelido, const std::string& nome);

    std::unordered_map<std::string, TRLCustomControl*> controles_;
    std::map<std::string, TRLBand*> bandas_;
    std::map<TRLCustomControl*, int> tags_;
    std::map<TRLSite*, std::vector<TTraco>> tracos_;
    std::vector<TNaLinha> naLinha_;
    std::map<TRLBand*, std::pair<int, int>> quadros_;  // band -> (base, rows)
    std::map<const TRLSite*, std::vector<int>> alturasDasLinhas_;  // each box row's height (DisporLinhas)
    // The boxes' texts as the fill gave them (a label's caption holds its
    // lines once it goes on to further lines of its cell).
    std::map<const TRLLabel*, std::string> textosDosQuadros_;
    std::map<const TRLLabel*, int> tamanhosDosQuadros_;  // each box label's size as the fill set it
    std::vector<TRLCustomControl*> aDireita_;           // right-most cells: widths follow the band
    std::vector<int> divisoresItens_;
    int divisorAliquotas_ = -1;  // between the two rate columns, under the spanning "ALÍQUOTAS"
    bool notaSegue_ = false;     // the item being printed has a note row under it
    // The item row's cells in the order of its columns, looked up once per
    // form (the row is filled again for every item).
    std::vector<TRLMemo*> celulasItem_;
    // The cells of the item row and the grids at their layout sizes.
    TAjusteDeCelulas celulas_;
    bool destacarItem_ = false;  // the item being printed takes the highlight colour
    TRLBarcode* rlbCodigoBarras_ = nullptr;
    int alturaDaLinha_ = 30;  // a boxed row's height: AltLinhaComun, lowered where page 1 needs the room
    int alturaDosDadosSemExpandir_ = 0;
    int linhasDeDuplicatas_ = 0;  // rows of the instalments' box (the rest continue after the items)  // the additional data band before it grew to its text
    int larguraBanda_ = 756;
    double escala_ = 1.0;  // the body's width over the design's, under 1 when narrowed
    // The header's boxes: the issuer's width, and where the key box begins
    // (the DANFE box between them).
    int larguraEmitente_ = 272;
    int xCaixaChave_ = 423;
    static constexpr int kCaixaChaveDesenho = 423;  // the key box's left in the design
    static constexpr int kEmitenteDesenho = 272;    // the issuer box's width in the design
    static constexpr int kMenorCaixaDanfe = 120;    // the DANFE box's width in the narrowest body
    int linhaCanhoto_ = 15;    // the stub's line under the sentence (and the summary)
    static constexpr int kAlturaLinhaMinima = 16;
    static constexpr int kAlturaLegenda = 8;  // a box's caption, one line
    static constexpr int kAlturaValor = 13;   // a box's value, one line (also a further volume's line)
    static constexpr int kFolgaDaLegenda = 2;     // between a caption and a value of further lines
    // The additional data band's bottom strip (the print stamps) under its
    // boxes is this high.
    static constexpr int kRodapeDosDadosAdicionais = 14;
    // A value's line as tall as its font, not as designed (page 1 needs the room).
    bool valoresNaAlturaDaFonte_ = false;
    static constexpr int kFolgaEntreVolumes = 3;  // between two volumes' lines, the rule in its middle
    // What a boxed band takes under its last row's bottom: the frame's line
    // and the band's own 2 px.
    static constexpr int kAbaixoDaUltimaLinha = 4;
    // Per band: where a rule parts two volumes' lines (band-relative).
    std::map<const TRLBand*, std::vector<int>> regrasEntreVolumes_;
    // The bands after the transport box that continue its volumes, in order.
    std::vector<TRLBand*> bandasDeVolumes_;
    bool itemImpresso_ = false;  // an item row printed in this run
    bool preenchido_ = false;
    bool logoCarregado_ = false;
    bool temDesconto_ = true;
    std::string separadorCep_ = " - CEP:";  // before the postal code in the issuer's address
    std::string resumoCanhoto_;  // the stub's summary as the fill made it (the label may hold it in lines)
};

}  // namespace vrel
