// The landscape DANFE: the portrait document laid out across an A4 page
// turned sideways. The receipt stub is a vertical strip at the side of
// page 1 (its texts turned a quarter turn), the boxes carry their titles
// turned in a column at their left, the item table gains the EAN (optional)
// and the two ICMS ST columns, and from page 2 on the header and the items
// take the stub's width back. The fill, the item rows and the continuation
// rules are the portrait's.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "danfe/frlDANFeRLRetrato.h"

namespace vrel {

class TfrlDANFeRLPaisagem : public TfrlDANFeRLRetrato {
public:
    TfrlDANFeRLPaisagem();
    ~TfrlDANFeRLPaisagem() override;
    static std::unique_ptr<TfrlDANFeRL> Criar() { return std::make_unique<TfrlDANFeRLPaisagem>(); }

    void RLNFeBeforePrint(bool& PrintIt) override;
    void rlbItensBeforePrint(bool& PrintIt) override;
    void rlbEmitenteBeforePrint(bool& PrintIt) override;

    // Widths of the stub strip and of the cut line beside it (page 1).
    static constexpr int kLarguraCanhoto = 57;
    static constexpr int kLarguraDivisao = 16;
    static constexpr int kLarguraLateral = kLarguraCanhoto + kLarguraDivisao;
    // The column of a box's turned title.
    static constexpr int kColunaTitulo = 30;

protected:
    int LarguraDoCorpo() override;
    // The turned page's columns print whole down to a body of 277 mm (10 mm
    // margins at each side).
    int LarguraMinimaDoCorpo() const override { return 1047; }
    int LarguraDe(const TRLSite& banda) const override;
    int EscalaColuna(int x, int largura) const override;
    void AposPreencher() override;
    void CaberTextosDosQuadros() override;
    int SubidaDoQuadro(const TRLSite& banda) const override;
    void PrepararBandaDeVolumes(TRLBand& banda) override;
    // The instalments' box shows three rows of five at most; fewer where
    // page 1 needs the room, the rest in the continuation after the items.
    int LinhasDeDuplicatas() const override;
    void DuplicatasNoQuadro(int linhas) override;
    // The payments past the box continue in the landscape's own band.
    void ContinuarPagamentos(int) override {}
    int MenorAlturaDosDadosAdicionais() const override;
    std::string CodigoDoItem(const TProd& prod) const override;

private:
    struct TTituloGirado {
        TRLBand* banda;
        std::vector<TRLAngleLabel*> linhas;
        std::vector<std::string> inteiro;  // the title's whole words, a line each
        std::vector<std::string> curto;    // its short form, for a box too short for them
    };
    void ConstruirTitulos();
    // A box's turned title in the title column of `banda`.
    void ConstruirTitulo(TRLBand& banda, const std::vector<std::string>& linhas, const std::vector<std::string>& curto);
    // The band's frames and lines drawn where the band lies on the page
    // (right of the stub and of the box's title column).
    void SeguirOLugarDaBanda(TRLBand& banda);
    void ConstruirColunasST();
    // After the fill: the stub's side, the bands moved off it, the boxes
    // without their title strips.
    void AjustarPaisagem();
    // The turned titles sized to their boxes (as tall as their rows).
    void AjustarTitulos();
    // The controls of the boxes' turned titles.
    std::set<const TRLCustomControl*> TitulosGirados() const;
    // The band's cells right of the title column and, in a box with a
    // turned title, up where its title strip was.
    void SemFaixa(TRLBand& banda, const std::set<const TRLCustomControl*>& titulos);
    // The instalment or payment grid: five cells a row, the rows after the
    // third continuing it so that no instalment or payment is left out.
    void GradePaisagem(const std::string& banda, bool duplicata);
    // The bands after the items that continue the instalment and payment boxes.
    void ConstruirContinuacoes();
    // The additional data box split as the landscape's wider body has it.
    void DividirRodape();
    // The issuer, DANFE and key boxes of the header at the landscape's widths.
    void CaixasDoCabecalho();
    // Places a grid's headings and cells in five columns over `largura`
    // pixels from `x0`, each shown cell fitted in its width and each row as
    // tall as its tallest cell; returns where a row after the last would
    // start.
    int DistribuirGrade(const std::string& banda, bool duplicata, bool continuacao, int x0, int largura);
    // The first tax row's cells and dividers over the landscape body.
    void ImpostoPaisagem();
    // A box's cells at the landscape's own places: per row, each cell's
    // value name and where it begins (from the title column's edge); a row's
    // last cell runs to the band's edge.
    struct TCelulaPaisagem {
        const char* nome;
        int x0;
    };
    void CelulasPaisagem(const char* nomeBanda, const std::vector<std::vector<TCelulaPaisagem>>& linhas);
    void CaixasDeCelulasPaisagem();
    // Moves each row's dividers to the starts of the cells they begin.
    void MoverDivisores(TRLBand& b, const std::vector<std::vector<int>>& inicios);
    // Fonts, texts and heights that differ from the portrait's.
    void TextosEFontesPaisagem();
    // From page 2 on: the stub is gone; the header and the items take its width.
    void RecuperarLargura();
    // The stub strip and the cut line, drawn on page 1's surface.
    void DesenharCanhoto(TRLGraphicSurface& surface);
    // A turned text of the stub in its strip, from `tamanho` points down to
    // the size its length fits the strip at.
    void DesenharTexto(TRLGraphicSurface& surface, const TRect& r, const std::string& texto, int tamanho, bool negrito,
                       TRLTextAlignment alinhamento);
    TFont FonteDoCanhoto(int tamanho, bool negrito) const;
    // A text of the stub in lines `comprimento` long for a strip `faixa`
    // wide, at the largest size from `tamanho` down to 6 points that the
    // strip holds (more lines than it holds at 6 points), and that size.
    std::vector<std::string> LinhasDoCanhoto(const std::string& frase, int comprimento, int faixa, int& tamanho) const;
    // The bands of every page put their controls back at the places of the
    // pages after the first (the engine restores a band's bounds after each
    // print, to where they were before it).
    void AplicarLarguraRecuperada(TRLCustomControl& banda);
    int Recuo(const TRLSite& banda) const;
    bool TemTitulo(const TRLSite& banda) const;

    std::vector<TTituloGirado> titulos_;
    std::map<const TRLSite*, std::vector<int>> separadores_;  // column separators of the grids
    std::map<std::string, int> celulasContinuacao_;            // cells of each continuation band
    int duplicatasNoQuadro_ = 15;                              // instalment cells the box may show
    std::map<TRLCustomControl*, std::pair<int, int>> horizontais_;  // left and width from page 2 on
    int recuoPagina_ = kLarguraLateral;  // where the bands start on the current page
    int xCanhoto_ = 0;                   // the stub strip's left on page 1 (content-relative)
    bool larguraDoCanhotoDevolvida_ = false;  // pages past the first: the bands take the stub's strip back
    bool semFaixas_ = false;  // the boxes have moved up over their title strips
    bool esticarGiradosAntes_ = false;  // the engine's StretchAngleLabels before this form, put back after it
    bool totalLiquido_ = false;  // ImprimeTotalLiquido for this print
};

}  // namespace vrel
