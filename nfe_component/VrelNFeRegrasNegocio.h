// The tax authority's business rules checked locally on one invoice model:
// every rule runs in a fixed order, each failing rule appends its rejection
// number and text (followed by CR LF), and nothing in the model changes. A
// rejection found here costs nothing, while each one at the authority counts
// toward its block of repeated rejections.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "nfe_model/vogNFe.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

namespace vrel {

namespace regras {
template <typename T>
bool Um(T valor, std::initializer_list<T> valores) {
    for (const T v : valores)
        if (v == valor) return true;
    return false;
}
}  // namespace regras

// What the rules read besides the model: the component's settings, the
// moment the authority would receive the invoice (taken once per check) and
// whether the access key matches the fields it is made of.
struct TContextoRegrasNFe {
    TvogTipoEmissao FormaEmissao = teNormal;
    TvogTipoAmbiente Ambiente = taProducao;
    int UFCodigo = 0;
    TDateTime Recepcao = 0;
    bool ChaveConfere = true;
};

// Runs every rule on the model; the messages of the failing rules, each
// followed by CR LF, or "" when every rule passed.
std::string VerificarRegrasNegocioNFe(const TNFe& nfe, const TContextoRegrasNFe& contexto);

// The states whose NFC-e may not be delivered at home. No state forbids it
// today: the list holds only the placeholder "XX", so the rule fires for no
// real state and stays ready for the day one does.
bool UFProibeEntregaDomicilio(std::string_view uf);

// The CFOP codes an NFC-e item may carry, compared as whole codes.
bool CFOPPermitidoNFCe(std::string_view cfop);

// One run of the rules over one model. The document rules and the item,
// total and payment rules live in separate units; both append to the same
// text.
class TRegrasNegocioNFe {
public:
    TRegrasNegocioNFe(const TNFe& nfe, const TContextoRegrasNFe& contexto) : FNFe(nfe), FCtx(contexto) {}
    std::string Executar();

private:
    void Falha(std::string_view mensagem);
    // An item rule: the message, the item number and "]".
    void FalhaItem(std::string_view mensagem, int nItem);

    // Document rules (every model), NFC-e, NF-e and NF-e layout 4.00 rules.
    void RegrasDocumento();
    void RegrasLocais();
    void RegrasTransportador();
    void RegrasNFCe();
    void RegrasNFCeTransporteECobranca();
    void RegrasNFe();
    void RegrasNFe400();
    void RegrasParcelas();

    // Downloaders, items, totals and payments.
    void RegrasAutXML();
    void RegrasItens();
    void RegrasItemNFCe(const TDetCollectionItem& det);
    void RegrasItemImpostos(const TDetCollectionItem& det);
    void RegrasItem400(const TDetCollectionItem& det);
    void SomarItem(const TDetCollectionItem& det, bool servico);
    void RegrasTotais();
    void RegrasPagamentos();

    // A GTIN's check digit and prefix, each checked once per run (an
    // item's two GTINs are usually the same, and so are repeated products).
    struct TGTIN {
        bool valido, prefixoValido;
    };
    const TGTIN& ValidarGTIN(const std::string& gtin);
    std::unordered_map<std::string, TGTIN> FGTINs;

    const TNFe& FNFe;
    const TContextoRegrasNFe& FCtx;
    std::string FErros;

    // Sums of the items that count toward the invoice total.
    struct TSomas {
        Currency vTotTrib, vBC, vICMS, vICMSDeson, vBCST, vICMSST, vProd, vFrete, vSeg, vDesc, vII, vIPI, vPIS,
            vCOFINS, vPISServ, vCOFINSServ, vPISST, vCOFINSST, vOutro, vFCP, vFCPST, vFCPSTRet, vIPIDevol;
    } FSomas;
    bool FVeiculoFaturamentoDireto = false;
    bool FCFOPImportacao = false;
    bool FCombustivelOutraUF = false;
};

}  // namespace vrel
