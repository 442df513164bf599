// DANFE printer base: link to the NF-e component, print entry points that
// say they are not implemented, PDF folder by the invoice folder rules, and
// the text builders and value calculations shared by every layout.
#include "nfe_component/VrelDFeDANFeReport.h"

#include "foundation/ItemTaxCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelValidador.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The settings are built on the first call and shared as one const object, so the money texts
// below use Brazilian separators whatever locale the process runs under.
const TFormatSettings& Brasileiro() {
    static const TFormatSettings settings = BrazilianFormatSettings();
    return settings;
}

// Indexes are zero-based: with 3 items, 0 to 2 pass, while -1 and 3 fail. The item methods call
// this before Det.Items and answer with an empty text or 0 when it fails.
bool ItemExiste(const TNFe& nfe, int item) { return item >= 0 && item < nfe.Det.Count(); }

// Field-and-text pairs separated by ";", the whole followed by "; ".
template <class TLista>
std::string ParesDeObservacao(const TLista& lista) {
    std::string texto;
    for (int i = 0; i < lista.Count(); ++i) {
        // The ";" goes before each pair but the first, so A/1 and B/2 become "A: 1;B: 2; ". An
        // empty list would still yield "; ", which is why the callers test Count() first.
        if (i > 0) texto += ";";
        texto += lista.Items(i)->xCampo + ": " + lista.Items(i)->xTexto;
    }
    return texto + "; ";
}

}  // namespace

TVrelDFeDANFeReport::TVrelDFeDANFeReport(TComponent* AOwner) : TVrelDFeReport(AOwner) {}

// Unlinking here also clears the component's DANFE pointer, which would otherwise refer to a
// destroyed printer.
TVrelDFeDANFeReport::~TVrelDFeDANFeReport() { SetVrelNFe(nullptr); }

// ---- Link --------------------------------------------------------------------------------

void TVrelDFeDANFeReport::SetVrelNFe(TVrelNFe* AValue) {
    // This test ends the mutual calls between SetVrelNFe and SetDANFE. Linking a printer stores
    // the component and calls SetDANFE, which stores the printer and calls back here with the
    // value already held.
    if (AValue == FVrelNFe) return;
    if (FVrelNFe) FVrelNFe->RemoveFreeNotification(this);
    TVrelNFe* antigo = FVrelNFe;
    // The new value must be stored before the other side is called, because SetDANFE reads
    // VrelNFe() and may call this setter again.
    FVrelNFe = AValue;
    // The old component lets go of this printer only when it still points here.
    if (antigo && antigo->DANFE() == this) antigo->SetDANFE(nullptr);
    if (AValue) {
        AValue->FreeNotification(this);
        AValue->SetDANFE(this);
    }
}

void TVrelDFeDANFeReport::Notification(TComponent* AComponent, TOperation Operation) {
    TVrelDFeReport::Notification(AComponent, Operation);
    // Only the pointer is dropped. Going through SetVrelNFe would call into a component that is
    // already being removed.
    if (Operation == opRemove && FVrelNFe && AComponent == static_cast<TComponent*>(FVrelNFe)) FVrelNFe = nullptr;
}

void TVrelDFeDANFeReport::SetTipoDANFE(TvogTipoImpressao Value) {
    if (Value != FTipoDANFE) FTipoDANFE = Value;
}

std::string TVrelDFeDANFeReport::SepararPastaPDF(const std::string& APath) {
    // Without a linked component or a loaded invoice there is nothing to build folder steps from,
    // so the path comes back unchanged. With several invoices loaded, the first one alone decides
    // the folder.
    if (!FVrelNFe || FVrelNFe->NotasFiscais().Count() == 0) return APath;
    const TNFe& nfe = FVrelNFe->NotasFiscais().Items(0)->NFe();
    TArquivosConfNFe& arquivos = FVrelNFe->Configuracoes().Arquivos();
    // The folder date is the invoice's issue date or the current moment, so with the second choice
    // the same invoice can land in another folder when printed later.
    const TDateTime data = arquivos.EmissaoPathNFe ? nfe.Ide.dEmi : Now();
    std::string modelo;
    // Model 0 takes the name of the configured model. A number other than 0, 55 and 65 leaves the
    // name empty, and then the literal below is empty too.
    switch (nfe.Ide.modelo) {
        case 0: modelo = FVrelNFe->GetNomeModeloDFe(); break;
        case 55: modelo = "NFe"; break;
        case 65: modelo = "NFCe"; break;
        default: break;
    }
    // The option controls only the literal argument; the model name is still passed to GetPath as
    // its last argument.
    const std::string literal = arquivos.AdicionarLiteral() ? modelo : std::string();
    return arquivos.GetPath(APath, literal, nfe.Emit.CNPJCPF, nfe.Emit.IE, data, modelo);
}

// ---- Print entry points ------------------------------------------------------------------------

void TVrelDFeDANFeReport::NaoImplementado(const char* Metodo) const {
    // ClassName() is virtual, so a concrete printer that overrides it is named in the message when
    // it lacks one of the print methods.
    throw EVrelNFeException(std::string(Metodo) + " não implementado em: " + ClassName());
}

void TVrelDFeDANFeReport::ImprimirDANFE(TNFe*) { NaoImplementado("ImprimirDANFE"); }

// The virtual call reaches the concrete printer's ImprimirDANFE, which can read Cancelada while it
// runs. The flag ends as false whatever it held on entry, so the next ordinary print does not
// inherit it.
void TVrelDFeDANFeReport::ImprimirDANFECancelado(TNFe* ANFe) {
    Cancelada = true;
    try {
        ImprimirDANFE(ANFe);
    } catch (...) {
        Cancelada = false;
        throw;
    }
    Cancelada = false;
}

void TVrelDFeDANFeReport::ImprimirDANFEResumido(TNFe*) { NaoImplementado("ImprimirDANFEResumido"); }
void TVrelDFeDANFeReport::ImprimirDANFEPDF(TNFe*) { NaoImplementado("ImprimirDANFEPDF"); }
void TVrelDFeDANFeReport::ImprimirDANFEPDF(TStream&, TNFe*) { NaoImplementado("ImprimirDANFEPDF"); }
void TVrelDFeDANFeReport::ImprimirDANFEResumidoPDF(TNFe*) { NaoImplementado("ImprimirDANFEResumidoPDF"); }
void TVrelDFeDANFeReport::ImprimirDANFEResumidoPDF(TStream&, TNFe*) { NaoImplementado("ImprimirDANFEResumidoPDF"); }
void TVrelDFeDANFeReport::ImprimirEVENTO(TNFe*) { NaoImplementado("ImprimirEVENTO"); }
void TVrelDFeDANFeReport::ImprimirEVENTOPDF(TNFe*) { NaoImplementado("ImprimirEVENTOPDF"); }
void TVrelDFeDANFeReport::ImprimirEVENTOPDF(TStream&, TNFe*) { NaoImplementado("ImprimirEVENTOPDF"); }
void TVrelDFeDANFeReport::ImprimirINUTILIZACAO(TNFe*) { NaoImplementado("ImprimirINUTILIZACAO"); }
void TVrelDFeDANFeReport::ImprimirINUTILIZACAOPDF(TNFe*) { NaoImplementado("ImprimirINUTILIZACAOPDF"); }
void TVrelDFeDANFeReport::ImprimirINUTILIZACAOPDF(TStream&, TNFe*) { NaoImplementado("ImprimirINUTILIZACAOPDF"); }

// ---- Text builders --------------------------------------------------------------------------------

std::string TVrelDFeDANFeReport::SeparadorDetalhamentos() const {
    return QuebraLinhaEmDetalhamentos ? "\r\n" : " - ";
}

std::string TVrelDFeDANFeReport::ManterCodigo(const std::string& scEAN, const std::string& scProd) const {
    const std::string ean = Trim(scEAN);
    // The bar code replaces the product code only when the option is on and the trimmed text is
    // neither empty nor the literal "SEM GTIN".
    if (ImprimeCodigoEan && !ean.empty() && ean != "SEM GTIN") return ean;
    return Trim(scProd);
}

std::string TVrelDFeDANFeReport::ManterNomeImpresso(const std::string& sXNome, const std::string& sXFant) const {
    return ImprimeNomeFantasia && !sXFant.empty() ? sXFant : sXNome;
}

std::string TVrelDFeDANFeReport::ManterUnidades(const std::string& sUCom, const std::string& sUTrib) const {
    std::string texto = Trim(sUCom);
    const std::string trib = Trim(sUTrib);
    // A blank taxable unit adds no second line. "CX" and "UN" give "CX", CRLF, "UN"; equal units
    // are not merged and still take two lines.
    if (!trib.empty()) texto += "\r\n" + trib;
    return texto;
}

std::string TVrelDFeDANFeReport::ManterQuantidades(double dQCom, double dQTrib) {
    std::string texto = FormatarQuantidade(dQCom, true);
    // Zero, the default argument, means no taxable quantity, so only the commercial one is
    // printed. ManterValoresUnitarios follows the same rule for prices.
    if (dQTrib > 0) texto += "\r\n" + FormatarQuantidade(dQTrib, true);
    return texto;
}

std::string TVrelDFeDANFeReport::ManterValoresUnitarios(double dVCom, double dVTrib) {
    std::string texto = FormatarValorUnitario(dVCom);
    if (dVTrib > 0) texto += "\r\n" + FormatarValorUnitario(dVTrib);
    return texto;
}

std::string TVrelDFeDANFeReport::ManterInfAdFisco(const TNFe& ANFe) const {
    std::string texto = ANFe.InfAdic.infAdFisco;
    // The separator is added only when complementary text exists to follow it: "A" becomes "A; ",
    // while "A;" stays as it is. The empty test must come first because back() needs at least one
    // character.
    if (!texto.empty() && !ANFe.InfAdic.infCpl.empty() && texto.back() != ';') texto += "; ";
    return texto;
}

std::string TVrelDFeDANFeReport::TrataDocumento(const std::string& sCNPJCPF) const {
    if (sCNPJCPF.empty()) return {};
    // The character count picks the label, so the document is expected as bare digits: 14
    // characters are a CNPJ and any other non-empty length is formatted as a CPF.
    if (sCNPJCPF.size() == 14) return " CNPJ: " + FormatCnpj(sCNPJCPF);
    return " CPF: " + FormatCpf(sCNPJCPF);
}

std::string TVrelDFeDANFeReport::ManterinfAdProd(const TNFe& aNFE, int inItem) const {
    if (ExibeInforAdicProduto != infDescricao || !ItemExiste(aNFE, inItem)) return {};
    const std::string sep = SeparadorDetalhamentos();
    // Each ";" in the text marks a break. With " - " as separator, "a;b" becomes "a - b", and the
    // separator inserted in front makes " - a - b", ready to be appended to the product name.
    std::string texto = ReplaceAll(Trim(aNFE.Det.Items(inItem)->infAdProd), ";", sep);
    if (!texto.empty()) texto.insert(0, sep);
    return texto;
}

std::string TVrelDFeDANFeReport::ManterXPedNItemPed(const TNFe& aNFE, int inItem) const {
    if (!ImprimeXPedNItemPed || !ItemExiste(aNFE, inItem)) return {};
    const TProd& prod = aNFE.Det.Items(inItem)->Prod;
    if (prod.xPed.empty() && prod.nItemPed.empty()) return {};
    // The leading ";" is a placeholder that the replacement turns into the current separator, as
    // it does with a ";" inside either field. Order 77, item 3 gives "N.Pedido = 77  N.Item = 3"
    // after the separator. If just one field is filled, both labels still appear.
    return ReplaceAll(";N.Pedido = " + prod.xPed + "  N.Item = " + prod.nItemPed, ";",
                            SeparadorDetalhamentos());
}

std::string TVrelDFeDANFeReport::ManterInfCompl(const TNFe& ANFe) const { return ANFe.InfAdic.infCpl; }

std::string TVrelDFeDANFeReport::ManterInfContr(const TNFe& ANFe) const {
    if (!ImprimeInfContr || ANFe.InfAdic.obsCont.Count() == 0) return {};
    return ParesDeObservacao(ANFe.InfAdic.obsCont);
}

std::string TVrelDFeDANFeReport::ManterObsFisco(const TNFe& ANFe) const {
    if (ANFe.InfAdic.obsFisco.Count() == 0) return {};
    return ParesDeObservacao(ANFe.InfAdic.obsFisco);
}

std::string TVrelDFeDANFeReport::ManterProcreferenciado(const TNFe& ANFe) const {
    const auto& processos = ANFe.InfAdic.procRef;
    if (processos.Count() == 0) return {};
    std::string texto;
    for (int i = 0; i < processos.Count(); ++i) {
        // Same shape as ParesDeObservacao: ";" between entries and "; " after the last, so another
        // text can follow directly.
        if (i > 0) texto += ";";
        texto += "PROCESSO OU ATO CONCESSÓRIO Nº: " + processos.Items(i)->nProc + " - ORIGEM: " +
                 IndicadorProcessoToDescription(processos.Items(i)->indProc);
    }
    return texto + "; ";
}

std::string TVrelDFeDANFeReport::ManterVprod(double dVProd, double dvDesc) const {
    // The discount is subtracted only with ImprimeTotalLiquido: 1500 less 250.50 prints as
    // "1.249,50"; otherwise the gross "1.500,00" is printed and dvDesc is ignored.
    const long double valor = ImprimeTotalLiquido ? static_cast<long double>(dVProd) - dvDesc : dVProd;
    return FormatFloat(",0.00", valor, Brasileiro());
}

std::string TVrelDFeDANFeReport::ManterCst(TvogCRT dCRT, TvogCSOSNIcms dCSOSN, TvogCSTIcms dCST) const {
    // These four CST values are printed as CST even for a Simples Nacional issuer, whose other
    // items show the CSOSN. An issuer with a different CRT gets the CST in every case.
    const bool cstSempre = dCST == cst02 || dCST == cst15 || dCST == cst53 || dCST == cst61;
    if (dCRT != crtSimplesNacional || cstSempre) return CSTIcmsToCode(dCST);
    return CSOSNIcmsToCode(dCSOSN);
}

std::string TVrelDFeDANFeReport::ManterdvTotTrib(double dvTotTrib) const {
    // With the option off the text is "0,00", not an empty string.
    return FormatFloat(",0.00", ExibeTotalTributosItem ? static_cast<long double>(dvTotTrib) : 0.0L, Brasileiro());
}

std::string TVrelDFeDANFeReport::ManterXProd(const TNFe& aNFE, int inItem) const {
    if (!ItemExiste(aNFE, inItem)) return {};
    // The two appended parts bring their own leading separator or are empty, so a missing part
    // leaves no stray separator behind the name.
    return aNFE.Det.Items(inItem)->Prod.xProd + ManterinfAdProd(aNFE, inItem) + ManterXPedNItemPed(aNFE, inItem);
}

// ---- Values -------------------------------------------------------------------------------------

double TVrelDFeDANFeReport::CalcularValorLiquidoItem(const TNFe& ANFE, int ANItem,
                                                     TValorLiquidoFlag ATipoCalculo) const {
    if (!ItemExiste(ANFE, ANItem)) return 0;
    const TDetCollectionItem& det = *ANFE.Det.Items(ANItem);
    Currency valor = det.Prod.vProd;
    // With the desonerated ICMS option on, that amount leaves together with the discount. For
    // vProd 100, vDesc 10, vICMSDeson 5, vOutro 3, vFrete 8 and vSeg 2, all flags give 100 - 15 +
    // 3 + 10 = 98.
    if (ATipoCalculo.Contains(TVLDesconto)) {
        valor -= det.Prod.vDesc;
        if (ExibeICMSDesoneradoComoDesconto) valor -= det.Imposto.ICMS.vICMSDeson;
    }
    if (ATipoCalculo.Contains(TVLOutros)) valor += det.Prod.vOutro;
    // Either flag adds freight and insurance together, and having both flags still adds them once.
    if (ATipoCalculo.Contains(TVLFrete) || ATipoCalculo.Contains(TVLSeguros)) valor += det.Prod.vFrete + det.Prod.vSeg;
    return valor.ToDouble();
}

double TVrelDFeDANFeReport::CalcularValorLiquidoItem(const TNFe& ANFE, int ANItem) const {
    return CalcularValorLiquidoItem(ANFE, ANItem, TValorLiquidoFlag{TVLFrete, TVLDesconto, TVLOutros, TVLSeguros});
}

double TVrelDFeDANFeReport::CalcularValorDescontoItem(const TNFe& ANFE, int ANItem) const {
    if (!ItemExiste(ANFE, ANItem)) return 0;
    const TDetCollectionItem& det = *ANFE.Det.Items(ANItem);
    Currency valor = det.Prod.vDesc;
    // Mirrors what CalcularValorLiquidoItem subtracts under TVLDesconto, so the printed discount
    // and net value agree. Keep the two in step.
    if (ExibeICMSDesoneradoComoDesconto) valor += det.Imposto.ICMS.vICMSDeson;
    return valor.ToDouble();
}

double TVrelDFeDANFeReport::CalcularValorDescontoTotal(const TNFe& ANFE) const {
    // Read from the invoice's own totals group, not summed from the items.
    Currency valor = ANFE.Total.ICMSTot.vDesc;
    if (ExibeICMSDesoneradoComoDesconto) valor += ANFE.Total.ICMSTot.vICMSDeson;
    return valor.ToDouble();
}

}  // namespace vrel
