// The second half of the business-rule check, in the same pass: authorised
// downloaders, the rules of every item, the totals against the sums of the
// items and the payment group. Sums are kept in the model's fixed-point
// decimals, so the total rules compare exactly where they must.
#include <cstdlib>
#include <initializer_list>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFeRegrasNegocio.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

using regras::Um;

// The values differ by more than the tolerance (in ten-thousandths).
bool DifereMaisQue(Currency a, Currency b, std::int64_t toleranciaRaw) {
    // Raw() counts ten-thousandths, so a tolerance of 90 lets a difference of 0.0090 pass and
    // stops one of 0.0091. The test is strict and ignores the sign.
    return std::llabs(a.Raw() - b.Raw()) > toleranciaRaw;
}

// A GTIN is given when it holds something other than "SEM GTIN".
bool GTINInformado(const std::string& gtin) { return !Trim(gtin).empty() && gtin != "SEM GTIN"; }
// Empty text, blanks alone and "SEM GTIN" with spaces around it all count as no GTIN.
bool SemGTIN(const std::string& gtin) {
    const std::string t = Trim(gtin);
    return t.empty() || t == "SEM GTIN";
}

// The ICMS of an item differs by more than 0.01 from base × rate / 100,
// computed exactly on the fixed-point values (units of 1e-10).
bool ICMSDifereDoProduto(const TICMS& icms) {
    // Each raw value is in units of 1e-4, so the product is in 1e-8 and, with the division by 100
    // left implicit, in 1e-10. The 128-bit type is needed because a base of 10,000,000,000.00 at
    // 18% gives 1.8e19, beyond the signed 64-bit range.
    const __int128 produto = static_cast<__int128>(icms.vBC.Raw()) * icms.pICMS.Raw();
    // Scaling by 1,000,000 brings the 1e-4 units of vICMS to the same 1e-10. A base of 100.00 at
    // 18% gives 1.8e11 on both sides when vICMS is 18.00.
    const __int128 valor = static_cast<__int128>(icms.vICMS.Raw()) * 1000000;
    const __int128 diferenca = valor > produto ? valor - produto : produto - valor;
    // 0.01 is 100,000,000 units of 1e-10. In the example, 18.01 differs by exactly that much and
    // passes, while 18.02 is refused.
    return diferenca > static_cast<__int128>(100000000);
}

constexpr int kGLP = 210203001;
// Ninety raw units stay below one cent, which is 100, so a total that is off by a full cent still
// fails.
constexpr std::int64_t kNoveMilesimos = 90;  // 0.009

// The codes are written without a dot because the lookup strips everything but digits before
// comparing.
constexpr const char* kCFOPsNFCe[] = {"5101", "5102", "5103", "5104", "5115", "5405",
                                      "5656", "5667", "5933", "5949"};

}  // namespace

bool CFOPPermitidoNFCe(std::string_view cfop) {
    // With the punctuation removed, "5.102" matches "5102". Equality of the whole text refuses
    // "510", "51021" and an empty code.
    const std::string digitos = DigitsOnly(cfop);
    for (const char* permitido : kCFOPsNFCe)
        if (digitos == permitido) return true;
    return false;
}

const TRegrasNegocioNFe::TGTIN& TRegrasNegocioNFe::ValidarGTIN(const std::string& gtin) {
    // The key is the text exactly as given, so two spellings that differ in blanks are checked
    // separately. The result depends on the text alone, which is why the map can be kept for the
    // whole run.
    const auto achado = FGTINs.find(gtin);
    if (achado != FGTINs.end()) return achado->second;
    // The prefix check accepts only a GTIN whose check digit holds.
    const bool prefixo = IsValidGtinPrefix(gtin);
    // A good prefix already implies a good check digit, so IsValidGtin runs only when the prefix
    // check fails. A wrong check digit gives {false, false} and raises both rejections of that
    // field, while a right digit with a bad prefix raises only the prefix one. The reference
    // returned stays valid because an unordered_map does not move its elements when it grows.
    return FGTINs.emplace(gtin, TGTIN{prefixo || IsValidGtin(gtin), prefixo}).first->second;
}

// ---- Authorised downloaders -------------------------------------------------------------------

void TRegrasNegocioNFe::RegrasAutXML() {
    for (int i = 0; i < FNFe.autXML.Count(); ++i) {
        const std::string& doc = FNFe.autXML[i].CNPJCPF;
        // The number of digits chooses the check: up to 11 is tested as a CPF, more as a CNPJ. An
        // entry with no digits therefore goes to the CPF test. Exactly one of the two rules can
        // fire for an entry.
        const std::size_t n = Trim(DigitsOnly(doc)).size();
        if (n <= 11 && !IsValidCpf(doc)) Falha("325-Rejeição: CPF autorizado para download inválido");
        if (n > 11 && !IsValidCnpj(doc)) Falha("323-Rejeição: CNPJ autorizado para download inválido");
    }
}

// ---- Items -------------------------------------------------------------------------------------

void TRegrasNegocioNFe::RegrasItens() {
    // The sums and the three flags are filled by the loop below and read by RegrasTotais, so this
    // method has to run before it. Starting from zero keeps the items of an earlier pass out of
    // the totals.
    FSomas = TSomas{};
    FVeiculoFaturamentoDireto = false;
    FCFOPImportacao = false;
    FCombustivelOutraUF = false;
    const bool v400 = FNFe.infNFe.Versao() >= 4.0;
    for (int i = 0; i < FNFe.Det.Count(); ++i) {
        const TDetCollectionItem& det = FNFe.Det[i];
        const TProd& prod = det.Prod;
        // An item is a service when its NCM is "00" or it has a service list code. The result
        // waives the full NCM here and, in SomarItem, decides where its PIS, COFINS and product
        // value go.
        const bool servico = Trim(prod.NCM) == "00" || !Trim(det.Imposto.ISSQN.cListServ).empty();
        // Only the length is tested: 8 or more characters pass, whatever they are.
        if (!servico && Trim(prod.NCM).size() < 8)
            FalhaItem("777-Rejeição: Obrigatória a informação do NCM completo [nItem: ", prod.nItem);
        // Model 65 gets its own rules in any layout. Model 55 gets the GLP starting value rule
        // only from layout 4.00 on, and other models get neither.
        if (FNFe.Ide.modelo == 65) {
            RegrasItemNFCe(det);
        } else if (FNFe.Ide.modelo == 55 && v400) {
            if (prod.comb.cProdANP == kGLP && prod.comb.vPart <= 0)
                FalhaItem("856-Rejeição: Campo valor de partida não preenchido para produto GLP [nItem: ",
                          prod.nItem);
        }
        RegrasItemImpostos(det);
        if (v400) RegrasItem400(det);
        // Items marked as not part of the total stay out of every sum, but they still went through
        // the rules above and can still set the flags below.
        if (prod.IndTot == itSomaTotalNFe) SomarItem(det, servico);
        // One such vehicle is enough to change the expected total of the whole invoice:
        // RegrasTotais then leaves out ICMS-ST, FCP-ST and returned IPI.
        if (prod.veicProd.tpOP == toFaturamentoDireto) FVeiculoFaturamentoDireto = true;
        // Copy counts from 1, so this takes the first character: "3102" gives "3". A single item
        // of this kind turns off rule 610 for the whole invoice.
        if (Copy(prod.CFOP, 1, 1) == "3") FCFOPImportacao = true;
    }
}

// The rules are independent and none ends the method, so one item can collect several rejections.
void TRegrasNegocioNFe::RegrasItemNFCe(const TDetCollectionItem& det) {
    const TProd& prod = det.Prod;
    const TImposto& imp = det.Imposto;
    const int n = prod.nItem;
    if (Um(imp.ICMS.CSOSN, {csosn101, csosn201, csosn202, csosn203}))
        FalhaItem("383-Rejeição: NFC-e Item com CSOSN indevido [nItem: ", n);
    // CST 51 is in this list and also has its own rule further down, so such an item receives both
    // 766 and 740.
    if (Um(imp.ICMS.CST, {cst10, cst30, cst50, cst51, cst70}))
        FalhaItem("766-Rejeição: NFC-e Item com CST indevido [nItem: ", n);
    if (!CFOPPermitidoNFCe(prod.CFOP)) FalhaItem("725-Rejeição: NFC-e com CFOP inválido [nItem: ", n);
    if (prod.IndTot == itNaoSomaTotalNFe)
        FalhaItem("774-Rejeição: NFC-e com indicador de item não participante do total [nItem: ", n);
    if (!prod.veicProd.chassi.empty()) FalhaItem("736-Rejeição: NFC-e com grupo de Veículos novos [nItem: ", n);
    if (prod.med.Count() > 0) FalhaItem("737-Rejeição: NFC-e com grupo de Medicamentos [nItem: ", n);
    if (prod.arma.Count() > 0) FalhaItem("738-Rejeição: NFC-e com grupo de Armamentos [nItem: ", n);
    if (!prod.nRECOPI.empty()) FalhaItem("348-Rejeição: NFC-e com grupo RECOPI [nItem: ", n);
    if (imp.ICMS.CST == cst51) FalhaItem("740-Rejeição: NFC-e com CST 51-Diferimento [nItem: ", n);
    if (Um(imp.ICMS.CST, {cstPart10, cstPart90}))
        FalhaItem("741-Rejeição: NFC-e com Partilha de ICMS entre UF [nItem: ", n);
    const TIPI& ipi = imp.IPI;
    // The IPI values are compared with zero by inequality, so a negative value also counts as a
    // filled group. The groups below only look for values above zero.
    if (!ipi.cEnq.empty() || ipi.vBC != 0 || ipi.qUnid != 0 || ipi.vUnid != 0 || ipi.pIPI != 0 || ipi.vIPI != 0)
        FalhaItem("742-Rejeição: NFC-e com grupo do IPI [nItem: ", n);
    const TII& ii = imp.II;
    // A CFOP that starts with 3 raises this rule even when the II values are all zero. The same
    // code is not in the permitted list either, so 725 appears as well.
    if (ii.vBc > 0 || ii.vDespAdu > 0 || ii.vII > 0 || ii.vIOF > 0 || Copy(prod.CFOP, 1, 1) == "3")
        FalhaItem("743-Rejeição: NFC-e com grupo do II [nItem: ", n);
    const TPISST& pisst = imp.PISST;
    if (pisst.vBc > 0 || pisst.pPis > 0 || pisst.qBCProd > 0 || pisst.vAliqProd > 0 || pisst.vPIS > 0)
        FalhaItem("746-Rejeição: NFC-e com grupo do PIS-ST [nItem: ", n);
    const TCOFINSST& cofst = imp.COFINSST;
    if (cofst.vBC > 0 || cofst.pCOFINS > 0 || cofst.qBCProd > 0 || cofst.vAliqProd > 0 || cofst.vCOFINS > 0)
        FalhaItem("749-Rejeição: NFC-e com grupo da COFINS-ST [nItem: ", n);
}

void TRegrasNegocioNFe::RegrasItemImpostos(const TDetCollectionItem& det) {
    const TImposto& imp = det.Imposto;
    const int n = det.Prod.nItem;
    // The product is checked only for these four CSTs and only on a normal invoice. It uses vBC as
    // the item states it, so any reduction of the base must already be in that value.
    if (Um(imp.ICMS.CST, {cst00, cst10, cst20, cst70}) && FNFe.Ide.finNFe == fnNormal && ICMSDifereDoProduto(imp.ICMS))
        FalhaItem("528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: ", n);
    if (imp.ICMS.motDesICMS == mdiSuframa && FNFe.Dest.ISUF.empty())
        FalhaItem("625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM [nItem: ", n);
    const TISSQN& iss = imp.ISSQN;
    // Any single ISSQN value above zero, or a service list code, makes the issuer's IM mandatory.
    // The message is repeated for each such item because each one carries its own number.
    if (FNFe.Emit.IM.empty() &&
        (iss.vBC > 0 || iss.vAliq > 0 || iss.vISSQN > 0 || iss.cMunFG > 0 || !iss.cListServ.empty()))
        FalhaItem("530-Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal [nItem: ", n);
    // Zero means that no municipality was given, and then there is no code to check.
    if (iss.cMunFG > 0 && !IsValidMunicipalityCode(iss.cMunFG))
        FalhaItem("287-Rejeição: Código Município do FG - ISSQN: dígito inválido [nItem: ", n);
}

void TRegrasNegocioNFe::RegrasItem400(const TDetCollectionItem& det) {
    const TProd& prod = det.Prod;
    const TIde& ide = FNFe.Ide;
    const int n = prod.nItem;
    // The two GTIN fields are checked alike and must be given together. "SEM GTIN" in both passes,
    // while a number in cEAN alone raises 885 and a number in cEANTrib alone raises 886.
    if (GTINInformado(prod.cEAN)) {
        const TGTIN& gtin = ValidarGTIN(prod.cEAN);
        if (!gtin.valido) FalhaItem("611-Rejeição: GTIN (cEAN) inválido [nItem: ", n);
        if (!gtin.prefixoValido) FalhaItem("882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: ", n);
        if (SemGTIN(prod.cEANTrib))
            FalhaItem("885-Rejeição: GTIN informado, mas não informado o GTIN da unidade tributável [nItem: ", n);
    }
    if (GTINInformado(prod.cEANTrib)) {
        const TGTIN& gtin = ValidarGTIN(prod.cEANTrib);
        if (!gtin.valido) FalhaItem("612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido [nItem: ", n);
        if (!gtin.prefixoValido)
            FalhaItem("884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: ", n);
        if (SemGTIN(prod.cEAN))
            FalhaItem("886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: ", n);
    }
    // Writing "SEM GTIN" satisfies this rule, since only an empty or blank field fails. A blank
    // cEAN beside a filled cEANTrib raises both 886 and 889.
    if (Trim(prod.cEAN).empty()) FalhaItem("889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: ", n);
    if (prod.indEscala == ieNaoRelevante && prod.CNPJFab.empty())
        FalhaItem("879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do "
                  "Fabricante [nItem: ",
                  n);
    // The number is checked whenever it is filled, also for items whose indEscala does not require
    // it.
    if (!prod.CNPJFab.empty() && !IsValidCnpj(prod.CNPJFab))
        FalhaItem("489-Rejeição: CNPJFab informado inválido (DV ou zeros) [nItem: ", n);
    const TComb& comb = prod.comb;
    // The unit is compared in upper case, so "kg" is accepted as well.
    if (comb.cProdANP == kGLP && UpperCase(prod.uTrib) != "KG")
        FalhaItem("854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado [nItem: ", n);
    // Once set, the flag holds for the whole invoice. RegrasTotais reads it to skip rule 772,
    // because fuel consumed in another state explains an interstate operation between parties of
    // the same state.
    if (!FCombustivelOutraUF && !comb.UFcons.empty() && comb.UFcons != FNFe.Emit.EnderEmit.UF)
        FCombustivelOutraUF = true;
    for (int i = 0; i < prod.rastro.Count(); ++i) {
        const TRastroCollectionItem& lote = prod.rastro[i];
        // The comparison is with the issue date of the invoice. A lot made at that very moment
        // passes, and only a later one fails.
        if (lote.dFab > ide.dEmi)
            FalhaItem("877-Rejeição: Data de fabricação maior que a data de processamento [nItem: ", n);
        // A lot whose expiry equals its manufacturing date passes. Each lot is tested on its own,
        // so one item can repeat the message.
        if (lote.dFab > lote.dVal)
            FalhaItem("870-Rejeição: Data de validade incompatível com data de fabricação [nItem: ", n);
    }
    static constexpr const char* kCFOPsSemRastro[] = {"5922", "6922", "5118", "6118",
                                                      "5119", "6119", "5120", "6120"};
    bool cfopSemRastro = false;
    // Here the CFOP is compared as written, without stripping punctuation, so only the plain four
    // digits match.
    for (const char* c : kCFOPsSemRastro) cfopSemRastro = cfopSemRastro || prod.CFOP == c;
    for (int i = 0; i < prod.med.Count(); ++i) {
        // The rule needs every condition at once: an ANVISA code, no lot at all in the item, a
        // normal outgoing invoice, a presence other than internet or telephone sale, and a CFOP
        // outside the list above. It runs per medicine entry, so an item with two of them gets the
        // message twice.
        if (!prod.med[i].cProdANVISA.empty() && prod.rastro.Count() == 0 && ide.finNFe == fnNormal &&
            !Um(ide.indPres, {pcInternet, pcTeleatendimento}) && !cfopSemRastro && ide.tpNF == tnSaida)
            FalhaItem("873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade "
                      "[nItem: ",
                      n);
    }
    // The two percentage rules exclude each other by product code. Another product may hold none
    // of the three shares, while GLP must hold shares that add up to 100, so GLP with all three at
    // zero is refused by the second rule.
    if (comb.cProdANP != kGLP && (comb.pGLP > 0 || comb.pGNn > 0 || comb.pGNi > 0))
        FalhaItem("461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou GLGNi para produto diferente "
                  "de GLP [nItem: ",
                  n);
    // Fixed-point sum: 60.1 + 39.9 is exactly 100.
    if (comb.cProdANP == kGLP && comb.pGLP + comb.pGNn + comb.pGNi != Currency(100))
        FalhaItem("855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente de 100 "
                  "[nItem: ",
                  n);
}

void TRegrasNegocioNFe::SomarItem(const TDetCollectionItem& det, bool servico) {
    const TProd& prod = det.Prod;
    const TImposto& imp = det.Imposto;
    TSomas& s = FSomas;
    s.vTotTrib += imp.vTotTrib;
    s.vBC += imp.ICMS.vBC;
    s.vICMS += imp.ICMS.vICMS;
    s.vICMSDeson += imp.ICMS.vICMSDeson;
    s.vBCST += imp.ICMS.vBCST;
    s.vICMSST += imp.ICMS.vICMSST;
    s.vFrete += prod.vFrete;
    s.vSeg += prod.vSeg;
    s.vDesc += prod.vDesc;
    s.vII += imp.II.vII;
    s.vIPI += imp.IPI.vIPI;
    // PIS and COFINS of services are kept apart because the model has two totals for them: the
    // goods' sums are compared with ICMSTot (602 and 603), the services' sums with ISSQNtot (608
    // and 609).
    if (servico) {
        s.vPISServ += imp.PIS.vPIS;
        s.vCOFINSServ += imp.COFINS.vCOFINS;
    } else {
        s.vPIS += imp.PIS.vPIS;
        s.vCOFINS += imp.COFINS.vCOFINS;
    }
    // PIS-ST and COFINS-ST count only when the item says that they are part of the total. These
    // two sums have no total of their own to match and serve only the expected vNF.
    if (imp.PISST.indSomaPISST == ispPISSTCompoe) s.vPISST += imp.PISST.vPIS;
    if (imp.COFINSST.indSomaCOFINSST == iscCOFINSSTCompoe) s.vCOFINSST += imp.COFINSST.vCOFINS;
    s.vOutro += prod.vOutro;
    s.vFCP += imp.ICMS.vFCP;
    s.vFCPST += imp.ICMS.vFCPST;
    s.vFCPSTRet += imp.ICMS.vFCPSTRet;
    s.vIPIDevol += det.vIPIDevol;
    // A service's value reaches the expected total through ISSQNtot.vServ, so adding its vProd as
    // well would count it twice. Goods of 100 and a service of 50 give vProd 100 and vServ 50. An
    // adjustment invoice adds vProd for services too.
    if (!servico || FNFe.Ide.finNFe == fnAjuste) s.vProd += prod.vProd;
}

// ---- Totals -------------------------------------------------------------------------------------

void TRegrasNegocioNFe::RegrasTotais() {
    const TSomas& s = FSomas;
    const TICMSTot& tot = FNFe.Total.ICMSTot;
    const TIde& ide = FNFe.Ide;
    // The value of services is taken from the invoice's own total, not summed from the items.
    const Currency vServ = FNFe.Total.ISSQNtot.vServ;

    // All conditions must hold for the rejection. Fuel consumed in another state, a recipient with
    // the issuer's own number, or a delivery state other than the issuer's keeps the rule silent.
    if (!FCombustivelOutraUF && ide.idDest == doInterestadual && FNFe.Dest.EnderDest.UF == FNFe.Emit.EnderEmit.UF &&
        FNFe.Dest.CNPJCPF != FNFe.Emit.CNPJCPF && FNFe.Entrega.UF == FNFe.Emit.EnderEmit.UF)
        Falha("772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente");

    // Discount and exempted ICMS are subtracted and the rest is added. Products of 100, freight of
    // 10 and a discount of 5 give 105.
    const Currency base = s.vProd + s.vFrete + s.vSeg + s.vOutro + s.vII + s.vIPI + vServ + s.vPISST + s.vCOFINSST -
                          (s.vDesc + s.vICMSDeson);
    // With ICMS-ST of 8 the expected total of that example is 113, but it stays at 105 when a
    // vehicle is billed directly.
    const Currency esperado = FVeiculoFaturamentoDireto ? base : base + s.vICMSST + s.vFCPST + s.vIPIDevol;

    // Most totals must equal their sum to the last decimal. Only vProd and vNF, which go through
    // DifereMaisQue, have a tolerance.
    if (tot.vBC != s.vBC) Falha("531-Rejeição: Total da BC ICMS difere do somatório dos itens");
    if (tot.vICMS != s.vICMS) Falha("532-Rejeição: Total do ICMS difere do somatório dos itens");
    if (tot.vICMSDeson != s.vICMSDeson) Falha("795-Rejeição: Total do ICMS desonerado difere do somatório dos itens");
    if (tot.vBCST != s.vBCST) Falha("533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens");
    if (tot.vST != s.vICMSST) Falha("534-Rejeição: Total do ICMS-ST difere do somatório dos itens");
    if (DifereMaisQue(tot.vProd, s.vProd, kNoveMilesimos))
        Falha("564-Rejeição: Total do Produto / Serviço difere do somatório dos itens");
    if (tot.vFrete != s.vFrete) Falha("535-Rejeição: Total do Frete difere do somatório dos itens");
    if (tot.vSeg != s.vSeg) Falha("536-Rejeição: Total do Seguro difere do somatório dos itens");
    if (tot.vDesc != s.vDesc) Falha("537-Rejeição: Total do Desconto difere do somatório dos itens");
    if (tot.vII != s.vII) Falha("601-Rejeição: Total do II difere do somatório dos itens");
    if (tot.vIPI != s.vIPI) Falha("538-Rejeição: Total do IPI difere do somatório dos itens");
    if (tot.vPIS != s.vPIS) Falha("602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS");
    if (tot.vCOFINS != s.vCOFINS) Falha("603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS");
    if (tot.vOutro != s.vOutro) Falha("604-Rejeição: Total do vOutro difere do somatório dos itens");
    if (FNFe.Total.ISSQNtot.vPIS != s.vPISServ)
        Falha("608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN");
    if (FNFe.Total.ISSQNtot.vCOFINS != s.vCOFINSServ)
        Falha("609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN");
    if (tot.vFCP != s.vFCP) Falha("861-Rejeição: Total do FCP difere do somatório dos itens");
    // These three totals are compared only for model 55, although their sums are gathered for any
    // model.
    if (ide.modelo == 55) {
        if (tot.vFCPST != s.vFCPST) Falha("862-Rejeição: Total do FCP ST difere do somatório dos itens");
        if (tot.vFCPSTRet != s.vFCPSTRet)
            Falha("859-Rejeição: Total do FCP retido anteriormente por Substituição Tributária difere do somatório "
                  "dos itens");
        if (tot.vIPIDevol != s.vIPIDevol) Falha("863-Rejeição: Total do IPI devolvido difere do somatório dos itens");
    }
    // An invoice with at least one import item skips this comparison altogether, whatever the
    // difference is.
    if (!FCFOPImportacao && DifereMaisQue(tot.vNF, esperado, kNoveMilesimos))
        Falha("610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.");
    if (tot.vTotTrib != s.vTotTrib)
        Falha("685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens");
}

// ---- Payments -----------------------------------------------------------------------------------

void TRegrasNegocioNFe::RegrasPagamentos() {
    const TpagCollection& pag = FNFe.pag;
    const Currency vNF = FNFe.Total.ICMSTot.vNF;
    const TIde& ide = FNFe.Ide;
    const bool nfce = ide.modelo == 65;
    const bool v400 = FNFe.infNFe.Versao() >= 4.0;
    // The sum starts at zero, so an invoice without payments is treated as one that paid nothing.
    Currency pago;
    for (int i = 0; i < pag.Count(); ++i) pago += pag[i].vPag;

    // Before layout 4.00 an NFC-e has just this one payment rule, and it wants exact equality.
    // Other models have none in those layouts and leave at the next test.
    if (nfce && !v400) {
        if (pago != vNF) Falha("767-Rejeição: NFC-e com somatório dos pagamentos diferente do total da Nota Fiscal");
        return;
    }
    if (!v400) return;
    // Normal and complementary invoices share the rules on amounts, and returns have their own
    // rule below. Any other purpose has no payment rule here.
    if (ide.finNFe == fnNormal || ide.finNFe == fnComplementar) {
        if (nfce) {
            for (int i = 0; i < pag.Count(); ++i) {
                // The message has no payment number, so the loop stops at the first match and
                // reports it once.
                if (pag[i].tPag == fpSemPagamento) {
                    Falha("899-Rejeição: Informado incorretamente o campo meio de pagamento");
                    break;
                }
            }
            if (pago < vNF) Falha("865-Rejeição: Total dos pagamentos menor que o total da nota");
        }
        // This rule and the next apply to both models and cannot fire together, since one needs
        // zero change and the other change above zero. For an invoice of 100 paid with 120, change
        // of 0 gives 866, change of 15 gives 869, and change of 20 passes.
        if (pag.vTroco == 0 && pago > vNF)
            Falha("866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total da "
                  "nota");
        if (pag.vTroco > 0 && pago - pag.vTroco != vNF) Falha("869-Rejeição: Valor do troco incorreto");
    } else if (ide.finNFe == fnDevolucao) {
        // There is no break here, so the message is added once for each payment that states a
        // means.
        for (int i = 0; i < pag.Count(); ++i)
            if (pag[i].tPag != fpSemPagamento)
                Falha("871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento");
    }
}

}  // namespace vrel
