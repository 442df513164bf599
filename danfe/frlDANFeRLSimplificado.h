// The simplified DANFE: a receipt-like document 90 mm wide whose page is as
// tall as its content: the key and its barcode, the issuer, the general
// data, the recipient, one two-line entry per item, the totals, the invoice
// and its instalments, and the approximate taxes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "danfe/frlDANFeRL.h"
#include "report/RLLabel.h"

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

private:
    void Construir();
    TRLBand* NovaBanda(const std::string& nome, TRLBandType tipo, int altura, bool regraAcima, bool regraAbaixo);
    TRLLabel* Rotulo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, const std::string& texto,
                     int pixels, bool negrito, TRLTextAlignment alinhamento = taLeftJustify);
    TRLMemo* Memo(TRLControl& pai, const std::string& nome, int x, int y, int w, int h, int pixels,
                  TRLTextAlignment alinhamento = taLeftJustify);
    void Registrar(const std::string& nome, TRLCustomControl* c);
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
    int bandas_ = 0;
    bool preenchido_ = false;
    int largura_ = 0;  // the body's width once the printer's margins apply
};

}  // namespace vrel
