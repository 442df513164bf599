// The simplified DANFE: a receipt-like document 90 mm wide whose page is as
// tall as its content: the key and its barcode, the issuer, the general
// data, the recipient, one two-line entry per item, the totals, the invoice
// and its instalments, and the approximate taxes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "danfe/DFeReportTavrin.h"
#include "danfe/frlDANFeRL.h"
#include "report/RLLabel.h"
#include "report/RLSystemInfo.h"

namespace vrel {

class TfrlDANFeRLSimplificado : public TfrlDANFeRL {
public:
    TfrlDANFeRLSimplificado();
    static std::unique_ptr<TfrlDANFeRL> Criar() { return std::make_unique<TfrlDANFeRLSimplificado>(); }

    TRLCustomControl* Controle(const std::string& nome) const;
    TRLLabel& L(const std::string& nome) const;
    TRLMemo& M(const std::string& nome) const;

    void RLNFeBeforePrint(bool& PrintIt);
    void rlb05b_Desc_ItensBeforePrint(bool& PrintIt);
    // Stores the text as the printer's protocol.
    void ProtocoloNFE(const std::string& sProtocolo);

    int FNumItem = 0;

protected:
    // The columns keep their designed places: the body between the side
    // margins is 298 px (78.8 mm) at the least.
    int LarguraMinimaDoCorpo() const override;

private:
    void Construir();
    TRLBand* NovaBanda(const std::string& nome, TRLBandType tipo, int altura, bool regraAcima, bool regraAbaixo);
    TRLLabel* Rotulo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, const std::string& texto,
                     int pixels, bool negrito, TRLTextAlignment alinhamento = taLeftJustify);
    TRLMemo* Memo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, int pixels,
                  TRLTextAlignment alinhamento = taLeftJustify);
    void Registrar(const std::string& nome, TRLCustomControl* c);
    // The title, the key's barcode, "CHAVE DE ACESSO" and the key (controls
    // named with `sufixo`) at the top of a band.
    void BlocoDaChave(TRLBand& banda, const std::string& sufixo);
    // "Folha n/m" across the body at `y`.
    TRLSystemInfo* Folha(TRLControl& pai, const std::string& nome, int y);
    // The origin and CST (or CSOSN) an item row shows.
    std::string CstDoItem(const TDetCollectionItem& det) const;
    // The controls of item `indice` (from 0) filled.
    void PreencherItem(int indice);
    // The cell shows the text, a point smaller at a time from its layout
    // size down to the cells' floor, and on further lines of the cell
    // (broken as `quebra` says) beyond it: a value is never cut at the
    // cell's edge.
    void Caber(const std::string& nome, const std::string& texto, TQuebraDePalavra quebra);
    // The heights of an item's first and second lines: their tallest cells'.
    int AlturaDaDescricao();
    int AlturaDosValores();
    // Pixels the document takes on one page as long as its content.
    int AlturaNumaFolha();
    // Splits into sheets a document too long for one page.
    void DividirEmFolhas();
    void Chave();
    void Emitente();
    void DadosGerais();
    void Destinatario();
    void Totais();
    void Fatura();
    void Duplicatas();
    // Row n (from 1) of the instalment cells (number, due date, value) in a
    // body `largura` pixels wide.
    void LinhaDeParcela(TRLBand& banda, int n, int largura);
    void Tributos();

    std::map<std::string, TRLCustomControl*> controles_;
    int bandasCriadas_ = 0;  // each new band's top follows the ones built before it
    bool preenchido_ = false;
    bool emFolhas_ = false;  // split into sheets of the form's height
    TAjusteDeCelulas celulas_;  // the item lines' and the values' cells at their layout sizes
    int largura_ = 0;  // the body's width once the printer's margins apply
};

}  // namespace vrel
