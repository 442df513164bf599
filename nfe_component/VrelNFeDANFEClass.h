// The NF-e DANFE base from which the DANFE printer derives: the NF-e layout
// options, which item details are printed, and the builders of the NF-e
// texts (vehicle, medicine, batch, weapon and fuel details, approximate
// taxes, referenced documents, contingency notice and protocol, SUFRAMA,
// payments and the whole additional-data text).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/FiscalCodes.h"
#include "nfe_component/VrelDFeDANFeReport.h"
#include "nfe_model/NFeCodes.h"
#include "platform/Set.h"

namespace vrel {

enum TDetVeiculo : std::uint8_t {
    dv_tpOp,
    dv_chassi,
    dv_cCor,
    dv_xCor,
    dv_pot,
    dv_cilin,
    dv_pesoL,
    dv_pesoB,
    dv_nSerie,
    dv_tpComb,
    dv_nMotor,
    dv_CMT,
    dv_dist,
    dv_anoMod,
    dv_anoFab,
    dv_tpPint,
    dv_tpVeic,
    dv_espVeic,
    dv_VIN,
    dv_condVeic,
    dv_cMod,
    dv_cCorDENATRAN,
    dv_lota,
    dv_tpRest
};
enum TDetMedicamento : std::uint8_t { dm_nLote, dm_qLote, dm_dFab, dm_dVal, dm_vPMC };
enum TDetArmamento : std::uint8_t { da_tpArma, da_nSerie, da_nCano, da_descr };
enum TDetCombustivel : std::uint8_t {
    dc_cProdANP,
    dc_CODIF,
    dc_qTemp,
    dc_UFCons,
    dc_CIDE,
    dc_qBCProd,
    dc_vAliqProd,
    dc_vCIDE
};
enum TDetRastro : std::uint8_t { dr_nLote, dr_qLote, dr_dFab, dr_dVal, dr_cAgreg };

using TDetVeiculos = TSet<TDetVeiculo, 24>;
using TDetMedicamentos = TSet<TDetMedicamento, 5>;
using TDetArmamentos = TSet<TDetArmamento, 4>;
using TDetCombustiveis = TSet<TDetCombustivel, 8>;
using TDetRastros = TSet<TDetRastro, 5>;

// The set of the members whose bits are on in the mask (bit n = ordinal n).
template <class TConjunto, class E>
TConjunto ConjuntoDaMascara(unsigned long mascara, int membros) {
    TConjunto conjunto;
    for (int i = 0; i < membros; ++i)
        if (mascara & (1UL << i)) conjunto.Include(static_cast<E>(i));
    return conjunto;
}

class TVrelNFeDANFEClass : public TVrelDFeDANFeReport {
public:
    explicit TVrelNFeDANFEClass(TComponent* AOwner = nullptr);

    std::string ClassName() const override { return "TVrelNFeDANFEClass"; }

    // The base's item text, the approximate taxes and, with
    // ImprimeDetalhamentoEspecifico, the vehicle, medicine, batch, weapon
    // and fuel details.
    std::string ManterinfAdProd(const TNFe& aNFE, int inItem) const override;

    virtual std::string ManterVeiculos(const TNFe& aNFE, int inItem) const;
    virtual std::string ManterMedicamentos(const TNFe& aNFE, int inItem) const;
    virtual std::string ManterArma(const TNFe& aNFE, int inItem) const;
    virtual std::string ManterCombustivel(const TNFe& aNFE, int inItem) const;
    virtual std::string ManterRastro(const TNFe& aNFE, int inItem) const;
    virtual double ManterVDesc(Currency dvDesc, double dVUnCom, double dQCom) const;
    virtual std::string ManterDocreferenciados(const TNFe& aNFE) const;
    virtual std::string ManterContingencia(const TNFe& aNFE) const;
    virtual double ManterVTribPerc(double dVTotTrib, double dVProd, double dVNF) const;
    virtual std::string ManterValAprox(const TNFe& aNFE, int inItem) const;

    bool ManterColunaDesconto(double Value) const;
    std::string ManterProtocolo(const TNFe& aNFE) const;
    std::string ManterSuframa(const TNFe& aNFE) const;
    std::string ManterPagamentos(const TNFe& aNFE) const;
    // Every part of the additional data, each ";" turned into a line break.
    std::string ManterInformacoesDadosAdicionais(const TNFe& aNFE) const;

    TvogPercentualTributos TributosPercentual() const { return FTributosPercentual; }
    // Any mode but ptPersonalizado resets the custom percentage to 0.
    void SetTributosPercentual(TvogPercentualTributos value);
    double TributosPercentualPersonalizado() const { return FTributosPercentualPersonalizado; }
    // Kept only in ptPersonalizado mode; 0 otherwise.
    void SetTributosPercentualPersonalizado(double value);

    TImprimirUnidQtdeValor ImprimeValor = iuComercial;
    bool ImprimeDescPorPercentual = false;
    bool ImprimeDetalhamentoEspecifico = true;
    TvogImprimeDescAcrescItem ImprimeDescAcrescItem = idaiSempre;
    TPosRecibo PosCanhoto = prCabecalho;
    TPosReciboLayout PosCanhotoLayout = prlPadrao;
    bool ExibeResumoCanhoto = true;
    std::string TextoResumoCanhoto;
    bool ExibeCampoFatura = true;
    bool ExibeDadosISSQN = false;
    bool ExibeDadosDocReferenciados = true;
    bool ExibeDadosInscricaoSuframa = true;
    TDetVeiculos DetVeiculos = ConjuntoDaMascara<TDetVeiculos, TDetVeiculo>(26378, 24);
    TDetMedicamentos DetMedicamentos = ConjuntoDaMascara<TDetMedicamentos, TDetMedicamento>(31, 5);
    TDetArmamentos DetArmamentos = ConjuntoDaMascara<TDetArmamentos, TDetArmamento>(15, 4);
    TDetCombustiveis DetCombustiveis = ConjuntoDaMascara<TDetCombustiveis, TDetCombustivel>(255, 8);
    TDetRastros DetRastros = ConjuntoDaMascara<TDetRastros, TDetRastro>(31, 5);
    bool ExpandirDadosAdicionaisAuto = false;
    TvogInformacoesDePagamento ExibeCampoDePagamento = eipNunca;

private:
    TvogPercentualTributos FTributosPercentual = ptValorProdutos;
    double FTributosPercentualPersonalizado = 0;
};

}  // namespace vrel
