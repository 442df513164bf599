// The abstract DANFE printer linked to the NF-e component: the print entry
// points that a concrete printer overrides, the options every layout honours
// and the text builders that turn model fields into the printed texts of the
// item rows and the additional-data box, plus net item values and discounts.
#pragma once

#include <cstdint>
#include <string>

#include "dfe_core/VrelDFeReport.h"
#include "foundation/FiscalCodes.h"
#include "nfe_model/vogNFe.h"
#include "platform/Currency.h"
#include "platform/Set.h"
#include "platform/Streams.h"

namespace vrel {

class TVrelNFe;

// How the approximate taxes are printed.
enum TvogTributos : std::uint8_t { trbNenhum, trbNormal, trbSeparadamente };
// Where an item's additional information goes.
enum TinfAdcProd : std::uint8_t { infNenhum, infDescricao, infSeparadamente };
// What the net value of an item takes into account.
enum TValorLiquido : std::uint8_t { TVLFrete, TVLDesconto, TVLOutros, TVLSeguros };
using TValorLiquidoFlag = TSet<TValorLiquido, 4>;

class TVrelDFeDANFeReport : public TVrelDFeReport {
public:
    explicit TVrelDFeDANFeReport(TComponent* AOwner = nullptr);
    ~TVrelDFeDANFeReport() override;

    // The class name used in the "não implementado" messages.
    virtual std::string ClassName() const { return "TVrelDFeDANFeReport"; }

    // Two-way link: the component's DANFE follows.
    TVrelNFe* VrelNFe() const { return FVrelNFe; }
    void SetVrelNFe(TVrelNFe* AValue);

    TvogTipoImpressao TipoDANFE() const { return FTipoDANFE; }
    virtual void SetTipoDANFE(TvogTipoImpressao Value);

    // The PDF folder with the first loaded invoice's folder steps.
    std::string SepararPastaPDF(const std::string& APath) override;

    // ---- Print entry points -----------------------------------------------------------
    // ANFe set: that invoice only; nullptr: every invoice of the linked
    // component's collection. The PDF forms without a stream leave the
    // files written in ArquivoPDF (one per line). Here each raises its name
    // + " não implementado em: " + ClassName().
    virtual void ImprimirDANFE(TNFe* ANFe = nullptr);
    // Cancelada is set around ImprimirDANFE and cleared also when it raises.
    virtual void ImprimirDANFECancelado(TNFe* ANFe = nullptr);
    virtual void ImprimirDANFEResumido(TNFe* ANFe = nullptr);
    virtual void ImprimirDANFEPDF(TNFe* ANFe = nullptr);
    virtual void ImprimirDANFEPDF(TStream& AStream, TNFe* ANFe = nullptr);
    virtual void ImprimirDANFEResumidoPDF(TNFe* ANFe = nullptr);
    virtual void ImprimirDANFEResumidoPDF(TStream& AStream, TNFe* ANFe = nullptr);
    virtual void ImprimirEVENTO(TNFe* ANFe = nullptr);
    virtual void ImprimirEVENTOPDF(TNFe* ANFe = nullptr);
    virtual void ImprimirEVENTOPDF(TStream& AStream, TNFe* ANFe = nullptr);
    virtual void ImprimirINUTILIZACAO(TNFe* ANFe = nullptr);
    virtual void ImprimirINUTILIZACAOPDF(TNFe* ANFe = nullptr);
    virtual void ImprimirINUTILIZACAOPDF(TStream& AStream, TNFe* ANFe = nullptr);

    // ---- Text builders -----------------------------------------------------------------
    // CRLF with QuebraLinhaEmDetalhamentos, else " - ".
    virtual std::string SeparadorDetalhamentos() const;
    virtual std::string ManterCodigo(const std::string& scEAN, const std::string& scProd) const;
    virtual std::string ManterNomeImpresso(const std::string& sXNome, const std::string& sXFant) const;
    virtual std::string ManterUnidades(const std::string& sUCom, const std::string& sUTrib) const;
    virtual std::string ManterQuantidades(double dQCom, double dQTrib = 0);
    virtual std::string ManterValoresUnitarios(double dVCom, double dVTrib = 0);
    virtual std::string ManterInfAdFisco(const TNFe& ANFe) const;
    virtual std::string TrataDocumento(const std::string& sCNPJCPF) const;
    virtual std::string ManterinfAdProd(const TNFe& aNFE, int inItem) const;
    // Empty also for an item index out of range.
    virtual std::string ManterXPedNItemPed(const TNFe& aNFE, int inItem) const;
    virtual std::string ManterInfCompl(const TNFe& ANFe) const;
    virtual std::string ManterInfContr(const TNFe& ANFe) const;
    virtual std::string ManterObsFisco(const TNFe& ANFe) const;
    virtual std::string ManterProcreferenciado(const TNFe& ANFe) const;
    virtual std::string ManterVprod(double dVProd, double dvDesc) const;
    virtual std::string ManterCst(TvogCRT dCRT, TvogCSOSNIcms dCSOSN, TvogCSTIcms dCST) const;
    virtual std::string ManterdvTotTrib(double dvTotTrib) const;
    std::string ManterXProd(const TNFe& aNFE, int inItem) const;

    double CalcularValorLiquidoItem(const TNFe& ANFE, int ANItem, TValorLiquidoFlag ATipoCalculo) const;
    double CalcularValorLiquidoItem(const TNFe& ANFE, int ANItem) const;
    double CalcularValorDescontoItem(const TNFe& ANFE, int ANItem) const;
    double CalcularValorDescontoTotal(const TNFe& ANFE) const;

    // ---- Options --------------------------------------------------------------------------
    bool QuebraLinhaEmDetalhamentos = true;
    bool ImprimeTotalLiquido = false;
    TvogTributos ImprimeTributos = trbNormal;
    bool ExibeICMSDesoneradoComoDesconto = false;
    bool ExibeTotalTributosItem = false;
    TinfAdcProd ExibeInforAdicProduto = infDescricao;
    bool ImprimeCodigoEan = false;
    bool ImprimeInfContr = true;
    bool ImprimeNomeFantasia = false;
    bool ImprimeXPedNItemPed = false;

    std::string Protocolo;
    bool Cancelada = false;
    Currency vTribFed;
    Currency vTribEst;
    Currency vTribMun;
    std::string FonteTributos;
    std::string ChaveTributos;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Raises "<Metodo> não implementado em: <ClassName()>".
    [[noreturn]] void NaoImplementado(const char* Metodo) const;

private:
    TVrelNFe* FVrelNFe = nullptr;
    TvogTipoImpressao FTipoDANFE = tiRetrato;
};

}  // namespace vrel
