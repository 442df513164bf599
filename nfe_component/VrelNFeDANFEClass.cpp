// NF-e DANFE base: options and the builders of the NF-e texts printed in
// the item rows and in the additional-data box.
#include "nfe_component/VrelNFeDANFEClass.h"

#include "foundation/FiscalCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelValidador.h"
#include "nfe_model/NFeCaptions.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Builds the texts of the DANFE as strings in which separators mark the line breaks.
// ManterinfAdProd joins the item parts and ManterInformacoesDadosAdicionais joins the document
// parts; a part that does not apply returns an empty string, so the callers concatenate without
// testing. The public options and the Det sets choose what is printed, and the methods only read
// them. Amounts and fixed-format dates go through one set of Brazilian settings, created on first
// use and shared by the formatting helpers.
const TFormatSettings& Brasileiro() {
    static const TFormatSettings settings = BrazilianFormatSettings();
    return settings;
}

std::string Dinheiro(Currency valor) { return FormatFloat(",0.00", valor, Brasileiro()); }
std::string Dinheiro(double valor) { return FormatFloat(",0.00", static_cast<long double>(valor), Brasileiro()); }
std::string Decimais3(Currency valor) { return FormatFloat(",0.000", valor, Brasileiro()); }
std::string Decimais4(Currency valor) { return FormatFloat(",0.0000", valor, Brasileiro()); }
// Day/month/year with "/", whatever the process settings.
std::string DataFixa(TDateTime data) { return FormatDateTime("dd/mm/yyyy", data, Brasileiro()); }

// The item builders test this first, so an index out of range gives an empty text instead of
// reaching Det.Items.
bool ItemExiste(const TNFe& nfe, int item) { return item >= 0 && item < nfe.Det.Count(); }

// Adds a value after its label: the label is written once, its values follow
// it (each in parentheses when asked), separated by ", ".
void AdicionarComRotulo(std::string& texto, const std::string& rotulo, const std::string& valor, bool parenteses) {
    // With the label "NFe Ref.:" and parentheses, a first value A gives "NFe Ref.:(A)" and a
    // second value B extends it to "NFe Ref.:(A), (B)". The label is searched for in the whole
    // text, so no label may be contained in another one.
    if (texto.empty())
        texto = rotulo;
    else if (texto.find(rotulo) != std::string::npos)
        texto += ", ";
    else
        texto += ", " + rotulo;
    texto += parenteses ? "(" + valor + ")" : valor;
}

}  // namespace

TVrelNFeDANFEClass::TVrelNFeDANFEClass(TComponent* AOwner) : TVrelDFeDANFeReport(AOwner) {}

void TVrelNFeDANFEClass::SetTributosPercentual(TvogPercentualTributos value) {
    FTributosPercentual = value;
    if (value != ptPersonalizado) FTributosPercentualPersonalizado = 0;
}

// The mode must be set first: a percentage given while another mode is active is stored as 0 and
// does not come back when the mode later changes to ptPersonalizado.
void TVrelNFeDANFEClass::SetTributosPercentualPersonalizado(double value) {
    FTributosPercentualPersonalizado = FTributosPercentual == ptPersonalizado ? value : 0;
}

// ---- Item text -----------------------------------------------------------------------------

std::string TVrelNFeDANFEClass::ManterinfAdProd(const TNFe& aNFE, int inItem) const {
    // The approximate taxes and the detail groups bring their own leading separator, so nothing is
    // inserted between the parts here.
    std::string texto = TVrelDFeDANFeReport::ManterinfAdProd(aNFE, inItem) + ManterValAprox(aNFE, inItem);
    if (ImprimeDetalhamentoEspecifico)
        texto += ManterVeiculos(aNFE, inItem) + ManterMedicamentos(aNFE, inItem) + ManterRastro(aNFE, inItem) +
                 ManterArma(aNFE, inItem) + ManterCombustivel(aNFE, inItem);
    return texto;
}

std::string TVrelNFeDANFEClass::ManterValAprox(const TNFe& aNFE, int inItem) const {
    if (!ItemExiste(aNFE, inItem) || !ExibeTotalTributosItem) return {};
    const TDetCollectionItem& det = *aNFE.Det.Items(inItem);
    // An item without approximate taxes prints nothing, not even a zero amount.
    if (det.Imposto.vTotTrib == Currency(0)) return {};
    std::string texto = SeparadorDetalhamentos() + "Val Aprox Tributos: " + Dinheiro(det.Imposto.vTotTrib);
    Currency base = det.Prod.vProd;
    // For ptValorNF the base is the item's share of the document total, not just the product
    // value. With taxes of 31.50, products of 200.00 and freight of 10.00, the base is 210.00 and
    // the text ends in "(15,00%)".
    if (FTributosPercentual == ptValorNF)
        base = det.Prod.vProd + det.Prod.vFrete + det.Prod.vOutro + det.Prod.vSeg + det.Imposto.IPI.vIPI +
               det.Imposto.ICMS.vICMSST;
    // A zero base drops only the percentage and avoids the division; the amount is still printed.
    if (base != Currency(0))
        texto += " (" + Dinheiro(det.Imposto.vTotTrib.ToDouble() * 100 / base.ToDouble()) + "%)";
    return texto;
}

// Works on the totals passed by the caller, unlike ManterValAprox, which reads one item. Taxes of
// 50 over products of 400 give 12.5. A base of zero or less gives 0, and the custom percentage is
// returned whatever the amounts are.
double TVrelNFeDANFEClass::ManterVTribPerc(double dVTotTrib, double dVProd, double dVNF) const {
    switch (FTributosPercentual) {
        case ptValorProdutos: return dVProd > 0 ? dVTotTrib * 100 / dVProd : 0;
        case ptValorNF: return dVNF > 0 ? dVTotTrib * 100 / dVNF : 0;
        case ptPersonalizado: return FTributosPercentualPersonalizado;
    }
    return 0;
}

bool TVrelNFeDANFEClass::ManterColunaDesconto(double Value) const {
    switch (ImprimeDescAcrescItem) {
        case idaiNunca: return false;
        // Zero and negative discounts both hide the column in this mode.
        case idaiComValor: return Value > 0;
        case idaiSempre: return true;
    }
    return true;
}

// Returns an amount or a percentage depending on ImprimeDescPorPercentual, so the caller must
// label the column to match. A discount of 10 on 4 units at 25 gives 10 * 100 / 100 = 10 percent.
// A price or quantity of zero gives 0 instead of a division by zero.
double TVrelNFeDANFEClass::ManterVDesc(Currency dvDesc, double dVUnCom, double dQCom) const {
    const double desconto = dvDesc.ToDouble();
    if (!ImprimeDescPorPercentual) return desconto;
    if (desconto > 0 && dVUnCom > 0 && dQCom > 0) return desconto * 100 / (dVUnCom * dQCom);
    return 0;
}

// ---- Detail groups ------------------------------------------------------------------------------

std::string TVrelNFeDANFEClass::ManterVeiculos(const TNFe& aNFE, int inItem) const {
    if (!ItemExiste(aNFE, inItem)) return {};
    const TveicProd& v = aNFE.Det.Items(inItem)->Prod.veicProd;
    // The vehicle group is a plain member of the product, present in every item, so an empty
    // chassi is what tells that the item is not a vehicle.
    if (v.chassi.empty()) return {};
    const std::string sep = SeparadorDetalhamentos();
    std::string texto = sep;
    // Writes label, value and separator only for the members chosen in DetVeiculos. An empty value
    // is not skipped, so a chosen field can appear as a label alone. The order of the calls below
    // is the printed order.
    const auto campo = [&](TDetVeiculo membro, const char* rotulo, const std::string& valor) {
        if (DetVeiculos.Contains(membro)) texto += rotulo + valor + sep;
    };
    campo(dv_tpOp, "TIPO DA OPERAÇÃO: ", VehicleOperationCaption(v.tpOP));
    campo(dv_chassi, "CHASSI: ", v.chassi);
    campo(dv_cCor, "CÓDIGO DA COR: ", v.cCor);
    campo(dv_xCor, "NOME DA COR: ", v.xCor);
    campo(dv_pot, "POTÊNCIA DO MOTOR: ", v.pot);
    campo(dv_cilin, "CILINDRADAS: ", v.Cilin);
    campo(dv_pesoL, "PESO LÍQUIDO: ", v.pesoL);
    campo(dv_pesoB, "PESO BRUTO: ", v.pesoB);
    campo(dv_nSerie, "NÚMERO DE SÉRIE: ", v.nSerie);
    campo(dv_tpComb, "COMBUSTÍVEL: ", VehicleFuelCaption(v.tpComb));
    campo(dv_nMotor, "NÚMERO DO MOTOR: ", v.nMotor);
    campo(dv_CMT, "CAP. MÁX. TRAÇÃO: ", v.CMT);
    campo(dv_dist, "DISTÂNCIA ENTRE EIXOS: ", v.dist);
    campo(dv_anoMod, "ANO DO MODELO: ", std::to_string(v.anoMod));
    campo(dv_anoFab, "ANO DE FABRICAÇÃO: ", std::to_string(v.anoFab));
    campo(dv_tpPint, "TIPO DE PINTURA: ", v.tpPint);
    campo(dv_tpVeic, "TIPO DE VEÍCULO: ", VehicleTypeCaption(v.tpVeic));
    campo(dv_espVeic, "ESPÉCIE DO VEÍCULO: ", VehicleSpeciesCaption(v.espVeic));
    campo(dv_VIN, "VIN (CHASSI): ", VehicleVinCaption(v.VIN));
    campo(dv_condVeic, "CONDIÇÃO DO VEÍCULO: ", VehicleConditionCaption(v.condVeic));
    campo(dv_cMod, "CÓDIGO MARCA MODELO: ", v.cMod);
    campo(dv_cCorDENATRAN, "CÓDIGO COR DENATRAN: ", VehicleColorCaption(v.cCorDENATRAN));
    campo(dv_lota, "CAPACIDADE MÁXIMA DE LOTAÇÃO: ", std::to_string(v.lota));
    campo(dv_tpRest, "RESTRIÇÃO: ", VehicleRestrictionCaption(v.tpRest));
    return texto;
}

std::string TVrelNFeDANFEClass::ManterMedicamentos(const TNFe& aNFE, int inItem) const {
    if (!ItemExiste(aNFE, inItem)) return {};
    const TmedCollection& medicamentos = aNFE.Det.Items(inItem)->Prod.med;
    if (medicamentos.Count() == 0) return {};
    const std::string sep = SeparadorDetalhamentos();
    // From layout 4.00 on only the ANVISA code is printed here, whatever DetMedicamentos holds;
    // batch numbers, quantities and dates come from the rastro group, through ManterRastro.
    const bool layout4 = aNFE.infNFe.Versao() >= 4.0;
    std::string texto = sep;
    for (int i = 0; i < medicamentos.Count(); ++i) {
        const TmedCollectionItem& m = *medicamentos.Items(i);
        if (layout4)
            texto += "C.P. ANVISA " + m.cProdANVISA + sep;
        else {
            // Dates in the process's short date format.
            if (DetMedicamentos.Contains(dm_nLote)) texto += "LOTE: " + m.nLote + sep;
            if (DetMedicamentos.Contains(dm_qLote)) texto += "QTD: " + Decimais3(m.qLote) + sep;
            if (DetMedicamentos.Contains(dm_dFab)) texto += "FAB: " + DateToStr(m.dFab) + sep;
            if (DetMedicamentos.Contains(dm_dVal)) texto += "VAL: " + DateToStr(m.dVal) + sep;
        }
        // Outside the layout test, so the maximum price is printed for both layouts; a zero price
        // is left out.
        if (DetMedicamentos.Contains(dm_vPMC) && m.vPMC > Currency(0)) texto += "PMC: R$" + Dinheiro(m.vPMC) + sep;
    }
    return texto;
}

std::string TVrelNFeDANFEClass::ManterRastro(const TNFe& aNFE, int inItem) const {
    // With no member chosen the method ends before the opening separator is written, so no blank
    // line appears under the item.
    if (!ItemExiste(aNFE, inItem) || DetRastros.Empty()) return {};
    const TRastroCollection& lotes = aNFE.Det.Items(inItem)->Prod.rastro;
    if (lotes.Count() == 0) return {};
    const std::string sep = SeparadorDetalhamentos();
    std::string texto = sep;
    for (int i = 0; i < lotes.Count(); ++i) {
        const TRastroCollectionItem& r = *lotes.Items(i);
        if (DetRastros.Contains(dr_nLote)) texto += "LOTE: " + r.nLote + sep;
        if (DetRastros.Contains(dr_qLote)) texto += "QTD: " + Dinheiro(r.qLote) + sep;
        if (DetRastros.Contains(dr_dFab)) texto += "FAB: " + DataFixa(r.dFab) + sep;
        if (DetRastros.Contains(dr_dVal)) texto += "VAL: " + DataFixa(r.dVal) + sep;
        // Unlike the fields above, the aggregation code is skipped when empty, so no bare label is
        // printed.
        if (DetRastros.Contains(dr_cAgreg) && !r.cAgreg.empty()) texto += "C.AGREGAÇÃO: " + r.cAgreg + sep;
    }
    return texto;
}

std::string TVrelNFeDANFEClass::ManterArma(const TNFe& aNFE, int inItem) const {
    if (!ItemExiste(aNFE, inItem)) return {};
    const TarmaCollection& armas = aNFE.Det.Items(inItem)->Prod.arma;
    if (armas.Count() == 0) return {};
    const std::string sep = SeparadorDetalhamentos();
    std::string texto = sep;
    // Each weapon repeats the chosen lines, so an item with two weapons and all four members
    // chosen prints eight lines.
    for (int i = 0; i < armas.Count(); ++i) {
        const TarmaCollectionItem& a = *armas.Items(i);
        if (DetArmamentos.Contains(da_tpArma)) texto += "TIPO DE ARMA: " + WeaponTypeCaption(a.tpArma) + sep;
        if (DetArmamentos.Contains(da_nSerie)) texto += "No. SÉRIE ARMA: " + a.nSerie + sep;
        if (DetArmamentos.Contains(da_nCano)) texto += "No. SÉRIE CANO: " + a.nCano + sep;
        if (DetArmamentos.Contains(da_descr)) texto += "DESCRIÇÃO ARMA: " + a.descr + sep;
    }
    return texto;
}

std::string TVrelNFeDANFEClass::ManterCombustivel(const TNFe& aNFE, int inItem) const {
    if (!ItemExiste(aNFE, inItem)) return {};
    const TComb& c = aNFE.Det.Items(inItem)->Prod.comb;
    // The ANP product code marks a fuel item; at zero or below the whole group is skipped,
    // including the pump readings further down.
    if (c.cProdANP <= 0) return {};
    const std::string sep = SeparadorDetalhamentos();
    std::string texto = sep;
    if (DetCombustiveis.Contains(dc_cProdANP)) texto += "CÓD. PRODUTO ANP: " + std::to_string(c.cProdANP) + sep;
    if (DetCombustiveis.Contains(dc_CODIF) && !c.CODIF.empty()) texto += "AUTORIZAÇÃO/CODIF: " + c.CODIF + sep;
    if (DetCombustiveis.Contains(dc_qTemp) && c.qTemp > Currency(0))
        texto += "QTD. FATURADA TEMP. AMBIENTE: " + Decimais4(c.qTemp) + sep;
    if (DetCombustiveis.Contains(dc_UFCons)) texto += "UF DE CONSUMO: " + c.UFcons + sep;
    // The taxed quantity decides for the three CIDE lines together: at zero none is printed, even
    // when chosen. Above zero each line still depends on its own member.
    if (c.CIDE.qBCProd > Currency(0)) {
        if (DetCombustiveis.Contains(dc_qBCProd)) texto += "BASE DE CÁLCULO CIDE: " + Decimais4(c.CIDE.qBCProd) + sep;
        if (DetCombustiveis.Contains(dc_vAliqProd)) texto += "ALÍQUOTA CIDE: " + Decimais4(c.CIDE.vAliqProd) + sep;
        if (DetCombustiveis.Contains(dc_vCIDE)) texto += "VALOR CIDE: " + Dinheiro(c.CIDE.vCIDE) + sep;
    }
    const Tencerrante& e = c.encerrante;
    // The pump readings depend on the nozzle number and not on DetCombustiveis. The pump number is
    // printed only when above zero, while the tank and both readings follow as soon as there is a
    // nozzle.
    if (e.nBico > 0) {
        texto += "ENCERRANTE" + sep;
        texto += "BICO: " + std::to_string(e.nBico) + sep;
        if (e.nBomba > 0) texto += "BOMBA: " + std::to_string(e.nBomba) + sep;
        texto += "TANQUE: " + std::to_string(e.nTanque) + sep;
        texto += "NO INÍCIO: " + Decimais3(e.vEncIni) + sep;
        texto += "NO FINAL: " + Decimais3(e.vEncFin) + sep;
    }
    return texto;
}

// ---- Additional data -------------------------------------------------------------------------------

std::string TVrelNFeDANFEClass::ManterDocreferenciados(const TNFe& aNFE) const {
    const TNFrefCollection& refs = aNFE.Ide.NFref;
    if (!ExibeDadosDocReferenciados || refs.Count() == 0) return {};
    std::string texto;
    for (int i = 0; i < refs.Count(); ++i) {
        const TNFrefCollectionItem& r = *refs.Items(i);
        if (!r.refNFe.empty()) {
            // Copy counts from 1. In an access key the state (2), year and month (4) and CNPJ (14)
            // fill the first 20 digits, so the model is at positions 21 and 22. A key with "65"
            // there is labelled NFCe, and one with neither "59" nor "65" is labelled NFe.
            const std::string modelo = Copy(r.refNFe, 21, 2);
            const char* rotulo = modelo == "59" ? "CFe-SAT Ref.:" : modelo == "65" ? "NFCe Ref.:" : "NFe Ref.:";
            AdicionarComRotulo(texto, rotulo, FormatAccessKey(r.refNFe), true);
        }
        if (!r.refCTe.empty()) AdicionarComRotulo(texto, "CTe Ref.:", FormatAccessKey(r.refCTe), true);
        // Each kind of reference has its own sign of being filled: a non-empty key, an ECF model,
        // the CNPJ of a paper invoice or a producer invoice number above zero. The tests are
        // independent, so one entry may add several references.
        if (r.RefECF.modelo != ECFModRefVazio)
            AdicionarComRotulo(texto, "ECF Ref.:",
                               "modelo: " + ECFModRefToCode(r.RefECF.modelo) + " ECF: " + r.RefECF.nECF +
                                   " COO: " + r.RefECF.nCOO,
                               true);
        if (!r.RefNF.CNPJ.empty())
            AdicionarComRotulo(texto, "NF Ref.:",
                               "série: " + std::to_string(r.RefNF.serie) + " número: " + std::to_string(r.RefNF.nNF) +
                                   " emit: " + FormatCnpj(r.RefNF.CNPJ) + " modelo: " + std::to_string(r.RefNF.modelo),
                               true);
        if (r.RefNFP.nNF > 0)
            AdicionarComRotulo(texto, "NFP Ref.:",
                               "série: " + std::to_string(r.RefNFP.serie) + " número: " +
                                   std::to_string(r.RefNFP.nNF) + " modelo: " + r.RefNFP.modelo + " emit: " +
                                   FormatCpfOrCnpj(r.RefNFP.CNPJCPF) + " IE: " + r.RefNFP.IE +
                                   " UF: " + UfAbbrevByCode(r.RefNFP.cUF),
                               true);
    }
    // One separator closes the whole list; the references themselves are divided only by commas.
    if (!texto.empty()) texto += SeparadorDetalhamentos();
    return texto;
}

std::string TVrelNFeDANFEClass::ManterPagamentos(const TNFe& aNFE) const {
    if (ExibeCampoDePagamento != eipAdicionais || aNFE.pag.Count() == 0) return {};
    std::string texto;
    for (int i = 0; i < aNFE.pag.Count(); ++i) {
        const TpagCollectionItem& p = *aNFE.pag.Items(i);
        // The opening parenthesis is part of the label and is closed once after the loop, which is
        // why the values get none of their own. Payments A of 10 and B of 5 give "Pagamento(s): (A
        // R$10,00, B R$5,00)".
        AdicionarComRotulo(texto, "Pagamento(s): (", FormaPagamentoToDescription(p.tPag, p.xPag) + " R$" + Dinheiro(p.vPag),
                           false);
    }
    if (!texto.empty()) texto += ")" + SeparadorDetalhamentos();
    return texto;
}

std::string TVrelNFeDANFEClass::ManterContingencia(const TNFe& aNFE) const {
    // Normal emission has no notice, DPEC adds the start time and the reason, and the other types
    // share the general text. A missing time or reason is printed as one space, so its label keeps
    // its line. The ";" marks are still raw here; ManterInformacoesDadosAdicionais turns them into
    // line breaks.
    switch (aNFE.Ide.tpEmis) {
        case teNormal:
            return {};
        case teDPEC:
            return "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL;"
                   "DATA/HORA INÍCIO: " +
                   (aNFE.Ide.dhCont == 0 ? std::string(" ") : DateTimeToStr(aNFE.Ide.dhCont)) + ";" +
                   "MOTIVO CONTINGÊNCIA: " + (aNFE.Ide.xJust.empty() ? std::string(" ") : aNFE.Ide.xJust) + ";";
        default:
            return "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS;";
    }
}

std::string TVrelNFeDANFEClass::ManterProtocolo(const TNFe& aNFE) const {
    // Only these two contingency types print the protocol in this box, and only once the document
    // carries the authorised status 100.
    const bool contingencia = aNFE.Ide.tpEmis == teContingencia || aNFE.Ide.tpEmis == teFSDA;
    if (!contingencia || aNFE.procNFe.cStat != 100) return {};
    // In this format "nn" stands for minutes, since "mm" is the month.
    return "PROTOCOLO DE AUTORIZAÇÃO DE USO: " + aNFE.procNFe.nProt + " " +
           FormatDateTime("dd/mm/yyyy hh:nn:ss", aNFE.procNFe.dhRecbto, Brasileiro()) + ";";
}

std::string TVrelNFeDANFEClass::ManterSuframa(const TNFe& aNFE) const {
    if (aNFE.Dest.ISUF.empty() || !ExibeDadosInscricaoSuframa) return {};
    return "INSCRIÇÃO SUFRAMA: " + aNFE.Dest.ISUF + ";";
}

std::string TVrelNFeDANFEClass::ManterInformacoesDadosAdicionais(const TNFe& aNFE) const {
    // The order of the calls is the order in the printed box, with the protocol first and the
    // complementary information last, just before the contingency notice.
    std::string texto = ManterProtocolo(aNFE) + ManterSuframa(aNFE) + ManterPagamentos(aNFE) +
                        ManterDocreferenciados(aNFE) + ManterInfAdFisco(aNFE) + ManterObsFisco(aNFE) +
                        ManterProcreferenciado(aNFE) + ManterInfContr(aNFE) + ManterInfCompl(aNFE);
    // the contingency text starts a line of its own: the complementary
    // information seldom ends with a separator of its own
    const std::string contingencia = ManterContingencia(aNFE);
    // A text ending in "Obs" becomes "Obs;" before the notice is added, while one already ending
    // in ";" or a line feed gets no second break. An empty text gets none either, so the notice
    // does not start with a blank line.
    if (!contingencia.empty() && !texto.empty() && texto.back() != ';' && texto.back() != '\n') texto += ";";
    // The replacement runs last and over everything, so a ";" inside an issuer's own text also
    // breaks the line.
    return ReplaceAll(texto + contingencia, ";", "\r\n");
}

}  // namespace vrel
