// The invoice lines: one det group per item with its product group, the
// product's specific sub-groups and the tax frame imposto.
#include "foundation/FiscalCodes.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The exact text matters: the gtin helper in GerarProd both stores it and compares against it, so
// a value that differs in case or spacing goes on to the GTIN check.
const std::string kSemGtin = "SEM GTIN";
// Alerts about overlong lists carry this description whichever list is meant, so only the id and
// tag passed to AlertaLista tell a DI alert from an adi or rastro one.
const std::string kDescItem = "Numero do item";
const std::string kHomologacaoProd = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
// cProdANP of liquefied petroleum gas.
constexpr int kANPGLP = 210203001;

using vogNFeW::Invalido;

// The alert of a list longer than its maximum (the list is written whole).
void AlertaLista(TGerador& g, const std::string& id, const std::string& tag, int count, int maximum) {
    // The maximum itself is still allowed: with a maximum of 990, a list of 990 raises nothing and
    // one of 991 raises a single alert, not one per surplus entry.
    if (count > maximum)
        g.wAlerta(id, tag, kDescItem, vogNFeW::MaximoOcorrencias(maximum));
}

// Date fields written with tcDat in this file pass through here, so that the value reaches wCampo
// marked as a date and time.
TFieldValue Data(TDateTime value) { return TFieldValue::FromDateTime(value); }

// Group ids of the weapon, fuel and CIDE groups: they select the records of
// the TXT twin, whose templates name them differently before and after
// layout 3.10 (weapon and fuel must not share an id, or each would copy the
// other's record for a later item to fill).
const char* IdArma(double versao) { return versao >= 3.10 ? "L01" : "L00"; }
// GerarComb uses this id twice, to open comb and to return to its record after the sub-groups, so
// both uses must see the same version. The "L01" given here before 3.10 equals what IdArma gives
// from 3.10 on; they don't clash because one document has one version.
const char* IdComb(double versao) { return versao >= 3.10 ? "LA" : "L01"; }
// Follows the same 3.10 threshold as IdArma and IdComb: layout 4.00 gives "LA07" and 2.00 gives
// "L105". A different threshold here would mix the CIDE record of one layout with the comb record
// of another.
const char* IdCIDE(double versao) { return versao >= 3.10 ? "LA07" : "L105"; }

}  // namespace

// Writes one det per item in collection order. The order of the calls inside is the order of the
// elements in the document: product, taxes, returned-goods tax, additional text, observations. The
// number shown in the XML is the item's own Prod.nItem, while the index i only locates the item in
// Det; the two need not agree, and nothing here renumbers them.
void TNFeW::GerarDet() {
    TGerador& g = FGerador;
    const TDetCollection& det = FNFe->Det;
    // An empty collection writes no det and raises no alert from this method.
    for (int i = 0; i < det.Count(); ++i) {
        const TDetCollectionItem& item = *det.Items(i);
        // The nItem attribute also fills the NItem field of the TXT record.
        g.wGrupo("det nItem=\"" + IntToStr(item.Prod.nItem) + "\"", "H01");
        // This call can change the model: from layout 4.00 it fills blank GTIN fields of the item.
        GerarProd(i);
        GerarImposto(i);
        // The returned-goods group depends on the percentage alone; with pDevol at zero it is left
        // out even if its other values are filled.
        if (item.pDevol > 0) GerarImpostoDevol(i);
        // The groups written before this have moved the current record to their own ids. Without
        // going back to H01, infAdProd would land in the TXT record of the last sub-group instead
        // of the item's.
        g.IDNivel = "H01";
        g.wCampo(tcStr, "V01", "infAdProd", 1, 500, 0, item.infAdProd, "Informações adicionais do produto");
        GerarObsItem(i);
        g.wGrupo("/det");
    }
    AlertaLista(g, "H02", "nItem", det.Count(), 990);
}

// Writes the product group in layout order, calling the sub-group methods at the points where
// their elements belong, so moving a call moves the element in the XML. Those methods leave
// IDNivel on their own record, which is why it is set back to I01 before more product fields
// follow. The product is taken by non-const reference because the GTIN helper writes into it.
void TNFeW::GerarProd(int i) {
    TGerador& g = FGerador;
    TNFe& nfe = *FNFe;
    TProd& prod = nfe.Det.Items(i)->Prod;
    const double versao = nfe.infNFe.Versao();

    // The GTIN fields: from 4.00 an empty one means "SEM GTIN" (stored in the
    // model too); any other non-empty value must be a valid GTIN.
    auto gtin = [&](const std::string& id, const std::string& tag, std::string& value, const std::string& desc) {
        // Blank means empty after trimming, so a value of two spaces is replaced as well. Below
        // 4.00 nothing is replaced, and an empty value simply skips the validation. Since the
        // replacement stays in the model, a later run finds "SEM GTIN" already there and exempts
        // it in any layout version.
        if (versao >= 4.00 && Trim(value).empty()) value = kSemGtin;
        g.wCampo(tcStr, id, tag, 0, 14, 1, value, desc);
        if (!value.empty() && value != kSemGtin) {
            // An empty result means the GTIN is valid. Otherwise the validator's own message
            // becomes the alert text, in place of the general Invalido(), after passing through
            // KeepAnsiRepresentable.
            const std::string erro = KeepAnsiRepresentable(GtinValidationError(value));
            if (!erro.empty()) g.wAlerta(id, tag, desc, erro);
        }
    };

    g.wGrupo("prod", "I01");
    g.wCampo(tcStr, "I02", "cProd", 1, 60, 1, prod.cProd, "Código do produto ou serviço");
    gtin("I03", "cEAN", prod.cEAN, "GTIN (Global Trade Item Number) do produto");
    g.wCampo(tcStr, "I03a", "cBarra", 3, 30, 0, prod.cBarra, "Código de barras diferente do padrão GTIN");
    // The test looks at the item's number, not at its position in Det. Only item 1 of a model 65
    // invoice in the homologation environment gets the fixed description; the others keep theirs,
    // and the model's xProd is left as it is.
    const bool homologacao65 = prod.nItem == 1 && nfe.Ide.modelo == 65 && nfe.Ide.tpAmb == taHomologacao;
    g.wCampo(tcStr, "I04", "xProd", 1, 120, 1, homologacao65 ? kHomologacaoProd : prod.xProd,
             "Descrição do produto ou serviço");
    g.wCampo(tcStr, "I05", "NCM", 2, 8, 1, prod.NCM, "Código NCM");
    // The size range of the field, 2 to 8, can't express that only the two ends are allowed. A
    // code such as "12345" fits the range but has 5 digits, so it gets its alert here.
    const std::size_t ncmDigits = DigitsOnly(prod.NCM).size();
    if (ncmDigits != 2 && ncmDigits != 8) g.wAlerta("I05", "NCM", "Código NCM", Invalido());
    // NVE elements follow NCM directly. GerarNVE returns with the current record back at I01, so
    // the fields after it need no reset.
    GerarNVE(i);
    // Punctuation is dropped before both the presence test and the output: "28.038.00" becomes
    // "2803800", the seven digits the field asks for. A CEST without a single digit counts as
    // absent.
    const std::string cest = DigitsOnly(prod.CEST);
    if (versao >= 4.00) {
        // indEscala and CNPJFab depend on the CEST: without one they are not written even when the
        // model holds values for them. cBenef stands outside this block and is written either way.
        if (!cest.empty()) {
            // CEST has a TXT record of its own; the rows after it fill the I record again.
            g.gtNivel("I05c");
            g.wCampo(tcStr, "I05c", "CEST", 7, 7, 1, cest, "Código Especificador da Substituição Tributária");
            g.IDNivel = "I01";
            g.wCampo(tcStr, "I05d", "indEscala", 1, 1, 0, IndEscalaToCode(prod.indEscala),
                     "Indicador de Escala Relevante");
            g.wCampo(tcStr, "I05e", "CNPJFab", 14, 14, 0, prod.CNPJFab, "CNPJ do Fabricante da Mercadoria");
        }
        g.wCampo(tcStr, "I05f", "cBenef", 8, 10, 0, prod.cBenef, "Código de Benefício Fiscal na UF");
    } else {
        // The record is opened only when there is a CEST, so that the TXT twin gets no empty one.
        // The reset to I01 below runs in both cases.
        if (!cest.empty()) g.gtNivel("I05c");
        g.wCampo(tcStr, "I05w", "CEST", 7, 7, 0, cest, "Código Especificador da Substituição Tributária");
        g.IDNivel = "I01";
    }
    g.wCampo(tcStr, "I06", "EXTIPI", 2, 3, 0, prod.EXTIPI, "EX_TIPI");
    // Only digits are passed on, so a CFOP stored as "5.102" is written as "5102" and meets the
    // fixed size of 4.
    g.wCampo(tcEsp, "I08", "CFOP", 4, 4, 1, DigitsOnly(prod.CFOP), "Código Fiscal de Operações e Prestações");
    g.wCampo(tcStr, "I09", "uCom", 1, 6, 1, prod.uCom, "Unidade Comercial");
    g.wCampo(tcDe4, "I10", "qCom", 0, 15, 1, prod.qCom, "Quantidade Comercial");
    // Unit prices carry ten decimals from layout 2.00 and four before it. The commercial and the
    // taxable unit price share this choice, so a price of 0.1234567891 keeps its digits in both
    // fields.
    const TvogTipoCampo unitario = versao >= 2.00 ? tcDe10 : tcDe4;
    g.wCampo(unitario, "I10a", "vUnCom", 0, 21, 1, prod.vUnCom, "Valor Unitário de Comercialização");
    g.wCampo(tcDe2, "I11", "vProd", 0, 15, 1, prod.vProd, "Valor Total Bruto dos Produtos ou Serviços");
    // Handled apart from cEAN: a blank taxable GTIN becomes "SEM GTIN" from 4.00 even when the
    // commercial one is filled, rather than being copied from it.
    gtin("I12", "cEANTrib", prod.cEANTrib, "GTIN (Global Trade Item Number) da unidade tributável");
    g.wCampo(tcStr, "I12a", "cBarraTrib", 3, 30, 0, prod.cBarraTrib,
             "Código de barras da unidade tributável diferente do padrão GTIN");
    g.wCampo(tcStr, "I13", "uTrib", 1, 6, 1, prod.uTrib, "Unidade Tributável");
    g.wCampo(tcDe4, "I14", "qTrib", 0, 15, 1, prod.qTrib, "Quantidade Tributável");
    g.wCampo(unitario, "I14a", "vUnTrib", 0, 21, 1, prod.vUnTrib, "Valor Unitário de tributação");
    g.wCampo(tcDe2, "I15", "vFrete", 0, 15, 0, prod.vFrete, "Valor Total do Frete");
    g.wCampo(tcDe2, "I16", "vSeg", 0, 15, 0, prod.vSeg, "Valor Total do Seguro");
    g.wCampo(tcDe2, "I17", "vDesc", 0, 15, 0, prod.vDesc, "Valor do Desconto");
    g.wCampo(tcDe2, "I17a", "vOutro", 0, 15, 0, prod.vOutro, "Outras despesas acessórias");
    g.wCampo(tcStr, "I17b", "indTot", 1, 1, 1, IndicadorTotalToCode(prod.IndTot),
             "Indica se valor do Item (vProd) entra no valor total da NF-e");
    // Import and export groups stand between indTot and xPed. Both methods write nothing for an
    // empty list.
    GerarDI(i);
    GerarDetExport(i);
    // DI and detExport open groups of their own, so the order fields that follow must be pointed
    // back at the product record.
    g.IDNivel = "I01";
    g.wCampo(tcStr, "I30", "xPed", 1, 15, 0, prod.xPed, "Número do Pedido de Compra");
    g.wCampo(tcStr, "I31", "nItemPed", 1, 6, 0, DigitsOnly(prod.nItemPed), "Item do Pedido de Compra");
    g.wCampo(tcStr, "I70", "nFCI", 36, 36, 0, prod.nFCI, "Número de controle da FCI - Ficha de Conteúdo de Importação");
    // Lot tracing has a group of its own only from 4.00. In earlier layouts the lot number,
    // quantity and dates of medicines are written by GerarMed instead.
    if (versao >= 4.00) GerarRastro(i);
    // These four are called for every item and decide for themselves whether to write: a blank
    // chassis, an empty med or arma list, or a cProdANP of zero or less leaves the group out.
    GerarVeicProd(i);
    GerarMed(i);
    GerarArma(i);
    GerarComb(i);
    // nRECOPI has a TXT record of its own, selected only when it is filled.
    g.IDNivel = "I01";
    if (!Trim(prod.nRECOPI).empty()) g.gtNivel("LB");
    g.wCampo(tcStr, "L109", "nRECOPI", 20, 20, 0, prod.nRECOPI, "Número do RECOPI");
    // The presence test comes first because the field is optional: a blank number must not raise
    // an alert.
    if (!Trim(prod.nRECOPI).empty() && !IsValidRecopiNumber(prod.nRECOPI))
        g.wAlerta("L109", "nRECOPI", "Número do RECOPI", Invalido());
    g.wGrupo("/prod");
}

// NVE codes are plain repeated elements, not groups, so each iteration selects a TXT record by
// hand with gtNivel where other lists rely on wGrupo.
void TNFeW::GerarNVE(int i) {
    TGerador& g = FGerador;
    const TNVECollection& list = FNFe->Det.Items(i)->Prod.NVE;
    const std::string desc = "Codificação NVE - Nomenclatura de Valor Aduaneiro e Estatística";
    for (int j = 0; j < list.Count(); ++j) {
        const std::string& nve = list.Items(j)->NVE;
        // One TXT record per code.
        g.gtNivel("I05a");
        g.wCampo(tcStr, "I05a", "NVE", 6, 6, 0, nve, desc);
        // The format check runs for each code, so a list with two bad codes gives two alerts from
        // here, besides the one for an overlong list.
        if (!IsValidNVE(nve)) g.wAlerta("I05a", "NVE", desc, Invalido());
    }
    // Set after the loop because each code moved the current record to I05a; the caller goes on
    // with product fields straight away.
    g.IDNivel = "I01";
    AlertaLista(g, "I05a", "NVE", list.Count(), 8);
}

// Writes the import declarations of item i. Each DI holds its additions, so GerarAdi is called
// before the group is closed and receives both indexes, i for the item and j for the declaration.
void TNFeW::GerarDI(int i) {
    TGerador& g = FGerador;
    const TDICollection& list = FNFe->Det.Items(i)->Prod.DI;
    const double versao = FNFe->infNFe.Versao();
    for (int j = 0; j < list.Count(); ++j) {
        const TDICollectionItem& di = *list.Items(j);
        g.wGrupo("DI", "I18");
        g.wCampo(tcStr, "I19", "nDI", 1, 15, 1, di.nDi, "Número do Documento de Importação (DI, DSI, DIRE, ...)");
        g.wCampo(tcDat, "I20", "dDI", 10, 10, 1, Data(di.dDi), "Data de Registro do documento");
        g.wCampo(tcStr, "I21", "xLocDesemb", 1, 60, 1, di.xLocDesemb, "Local de desembaraço");
        g.wCampo(tcStr, "I22", "UFDesemb", 2, 2, 1, di.UFDesemb, "Sigla da UF onde ocorreu o Desembaraço Aduaneiro");
        // UFDesemb is required, so it is checked even when empty. UFTerceiro further down is
        // optional and is checked only when filled.
        if (!IsValidUfAbbrev(di.UFDesemb))
            g.wAlerta("I22", "UFDesemb", "Sigla da UF onde ocorreu o Desembaraço Aduaneiro", Invalido());
        g.wCampo(tcDat, "I23", "dDesemb", 10, 10, 1, Data(di.dDesemb), "Data do Desembaraço Aduaneiro");
        // These fields belong to layout 3.00 and later. Before that they are skipped silently,
        // whatever the model holds.
        if (versao >= 3.00) {
            g.wCampo(tcStr, "I23a", "tpViaTransp", 1, 2, 1, TipoViaTranspToCode(di.tpViaTransp),
                     "Via de transporte internacional informada na Declaração de Importação (DI)");
            // The freight surcharge is required only for sea transport. For other routes the field
            // becomes optional, so its absence is not a broken rule there.
            g.wCampo(tcDe2, "I23b", "vAFRMM", 0, 15, di.tpViaTransp == tvMaritima ? 1 : 0, di.vAFRMM,
                     "Valor da AFRMM - Adicional ao Frete para Renovação da Marinha Mercante");
            g.wCampo(tcStr, "I23c", "tpIntermedio", 1, 1, 1, TipoIntermedioToCode(di.tpIntermedio),
                     "Forma de importação quanto a intermediação");
            g.wCampo(tcStr, "I23d", "CNPJ", 14, 14, 0, di.CNPJ, "CNPJ(MF)");
            g.wCampo(tcStr, "I23e", "UFTerceiro", 2, 2, 0, di.UFTerceiro,
                     "Sigla da UF do adquirente ou do encomendante");
            if (!di.UFTerceiro.empty() && !IsValidUfAbbrev(di.UFTerceiro))
                g.wAlerta("I23e", "UFTerceiro", "Sigla da UF do adquirente ou do encomendante", Invalido());
        }
        g.wCampo(tcStr, "I24", "cExportador", 1, 60, 1, di.cExportador, "Código do Exportador");
        GerarAdi(i, j);
        g.wGrupo("/DI");
    }
    AlertaLista(g, "I18", "DI", list.Count(), 100);
}

// Writes the additions of declaration j of item i. The limit of 999 is counted per declaration,
// not per item.
void TNFeW::GerarAdi(int i, int j) {
    TGerador& g = FGerador;
    const TAdiCollection& list = FNFe->Det.Items(i)->Prod.DI.Items(j)->adi;
    for (int k = 0; k < list.Count(); ++k) {
        const TAdiCollectionItem& adi = *list.Items(k);
        g.wGrupo("adi", "I25");
        g.wCampo(tcInt, "I26", "nAdicao", 1, 3, 0, adi.nAdicao, "Numero da Adição");
        g.wCampo(tcInt, "I27", "nSeqAdic", 1, 5, 1, adi.nSeqAdi, "Numero sequencial do item dentro da Adição");
        g.wCampo(tcStr, "I28", "cFabricante", 1, 60, 1, adi.cFabricante, "Código do fabricante estrangeiro");
        g.wCampo(tcDe2, "I29", "vDescDI", 0, 15, 0, adi.vDescDI, "Valor do desconto do item da DI - Adição");
        g.wCampo(tcStr, "I29a", "nDraw", 1, 20, 0, adi.nDraw, "Número do ato concessório de Drawback");
        // The check takes the invoice's emission date along with the number, so the same drawback
        // number may be judged differently on another date. A blank number is skipped because the
        // field is optional.
        if (!Trim(adi.nDraw).empty() && !IsValidDrawbackNumber(adi.nDraw, FNFe->Ide.dEmi))
            g.wAlerta("I29a", "nDraw", "Número do ato concessório de Drawback", Invalido());
        g.wGrupo("/adi");
    }
    AlertaLista(g, "I25", "adi", list.Count(), 999);
}

// Writes the export details of item i. The drawback number stands directly in detExport, while the
// export registration, access key and quantity share the nested exportInd.
void TNFeW::GerarDetExport(int i) {
    TGerador& g = FGerador;
    const TdetExportCollection& list = FNFe->Det.Items(i)->Prod.detExport;
    for (int j = 0; j < list.Count(); ++j) {
        const TdetExportCollectionItem& exp = *list.Items(j);
        g.wGrupo("detExport", "I50");
        g.wCampo(tcStr, "I51", "nDraw", 1, 20, 0, exp.nDraw, "Número do ato concessório de Drawback");
        if (!Trim(exp.nDraw).empty() && !IsValidDrawbackNumber(exp.nDraw, FNFe->Ide.dEmi))
            g.wAlerta("I51", "nDraw", "Número do ato concessório de Drawback", Invalido());
        // Either value alone is enough to open exportInd, and then both are written as required
        // and both are checked. With both empty the group and its checks are skipped, even if
        // qExport is filled.
        if (!exp.nRE.empty() || !exp.chNFe.empty()) {
            g.wGrupo("exportInd", "I52");
            g.wCampo(tcStr, "I53", "nRE", 0, 12, 1, exp.nRE, "Número do Registro de Exportação");
            if (!IsValidExportRegistration(exp.nRE, FNFe->Ide.dEmi))
                g.wAlerta("I53", "nRE", "Número do Registro de Exportação", Invalido());
            const std::string descChave = "Chave de Acesso da NF-e recebida para exportação";
            g.wCampo(tcEsp, "I54", "chNFe", 44, 44, 1, DigitsOnly(exp.chNFe), descChave);
            if (!IsValidAccessKey(exp.chNFe)) g.wAlerta("I54", "chNFe", descChave, Invalido());
            g.wCampo(tcDe4, "I55", "qExport", 0, 15, 1, exp.qExport, "Quantidade do item realmente exportado");
            g.wGrupo("/exportInd");
        }
        g.wGrupo("/detExport");
    }
    AlertaLista(g, "I50", "detExport", list.Count(), 500);
}

// Writes the lots of item i. The caller applies the 4.00 threshold; this method does not look at
// the version, so a new caller has to test it too.
void TNFeW::GerarRastro(int i) {
    TGerador& g = FGerador;
    const TRastroCollection& list = FNFe->Det.Items(i)->Prod.rastro;
    for (int j = 0; j < list.Count(); ++j) {
        const TRastroCollectionItem& r = *list.Items(j);
        g.wGrupo("rastro", "I80");
        g.wCampo(tcStr, "I81", "nLote", 1, 20, 1, r.nLote, "Número do Lote do produto");
        g.wCampo(tcDe3, "I82", "qLote", 0, 11, 1, r.qLote, "Quantidade de produto no Lote");
        g.wCampo(tcDat, "I83", "dFab", 10, 10, 1, Data(r.dFab), "Data de fabricação/ Produção");
        g.wCampo(tcDat, "I84", "dVal", 10, 10, 1, Data(r.dVal), "Data de validade");
        g.wCampo(tcStr, "I85", "cAgreg", 1, 20, 0, r.cAgreg, "Código de Agregação");
        g.wGrupo("/rastro");
    }
    AlertaLista(g, "I80", "rastro", list.Count(), 500);
}

void TNFeW::GerarVeicProd(int i) {
    const TveicProd& v = FNFe->Det.Items(i)->Prod.veicProd;
    // The chassis number decides whether the item is a vehicle. With a blank one the whole group
    // is left out, even if other vehicle fields are filled, and no alert is raised.
    if (Trim(v.chassi).empty()) return;
    TGerador& g = FGerador;
    const bool v200 = FNFe->infNFe.Versao() >= 2.00;
    g.wGrupo("veicProd", "J01");
    g.wCampo(tcStr, "J02", "tpOp", 1, 1, 1, TipoOperacaoToCode(v.tpOP), "Tipo da Operação");
    g.wCampo(tcStr, "J03", "chassi", 17, 17, 1, v.chassi, "Chassi do veículo");
    g.wCampo(tcStr, "J04", "cCor", 1, 4, 1, v.cCor, "Cor");
    g.wCampo(tcStr, "J05", "xCor", 1, 40, 1, v.xCor, "Descrição da Cor");
    g.wCampo(tcStr, "J06", "pot", 1, 4, 1, v.pot, "Potência Motor (CV)");
    // One model field feeds two elements: Cilin is written as cilin from layout 2.00 and as CM3
    // before, where the size is fixed at 4. CMT and CMKG below work the same way.
    if (v200)
        g.wCampo(tcStr, "J07", "cilin", 1, 4, 1, v.Cilin, "Cilindradas");
    else
        g.wCampo(tcStr, "J07", "CM3", 4, 4, 1, v.Cilin, "Cilindradas");
    g.wCampo(tcStr, "J08", "pesoL", 0, 9, 1, v.pesoL, "Peso Líquido");
    g.wCampo(tcStr, "J09", "pesoB", 0, 9, 1, v.pesoB, "Peso Bruto");
    g.wCampo(tcStr, "J10", "nSerie", 0, 9, 1, v.nSerie, "Serial (série)");
    g.wCampo(tcStr, "J11", "tpComb", 1, 2, 1, v.tpComb, "Tipo de combustível");
    g.wCampo(tcStr, "J12", "nMotor", 0, 21, 1, v.nMotor, "Número de Motor");
    if (v200)
        g.wCampo(tcStr, "J13", "CMT", 1, 9, 1, v.CMT, "Capacidade Máxima de Tração");
    else
        g.wCampo(tcStr, "J13", "CMKG", 9, 9, 1, v.CMT, "Capacidade Máxima de Tração");
    g.wCampo(tcStr, "J14", "dist", 0, 4, 1, v.dist, "Distância entre eixos");
    g.wCampo(tcInt, "J16", "anoMod", 0, 4, 1, v.anoMod, "Ano Modelo de Fabricação");
    g.wCampo(tcInt, "J17", "anoFab", 0, 4, 1, v.anoFab, "Ano de Fabricação");
    g.wCampo(tcStr, "J18", "tpPint", 0, 1, 1, v.tpPint, "Tipo de Pintura");
    g.wCampo(tcInt, "J19", "tpVeic", 0, 2, 1, v.tpVeic, "Tipo de Veículo");
    g.wCampo(tcInt, "J20", "espVeic", 0, 1, 1, v.espVeic, "Espécie de Veículo");
    g.wCampo(tcStr, "J21", "VIN", 0, 1, 1, v.VIN, "Condição do VIN");
    g.wCampo(tcStr, "J22", "condVeic", 0, 1, 1, CondicaoVeiculoToCode(v.condVeic), "Condição do Veículo");
    g.wCampo(tcStr, "J23", "cMod", 0, 6, 1, v.cMod, "Código Marca Modelo");
    // The last three fields exist from layout 2.00 on; an earlier document ends the group with
    // cMod.
    if (v200) {
        g.wCampo(tcStr, "J24", "cCorDENATRAN", 0, 2, 1, v.cCorDENATRAN, "Código da Cor");
        g.wCampo(tcInt, "J25", "lota", 1, 3, 1, v.lota, "Capacidade máxima de lotação");
        g.wCampo(tcInt, "J26", "tpRest", 1, 1, 1, v.tpRest, "Restrição");
    }
    g.wGrupo("/veicProd");
}

// Writes the medicines of item i in one of two forms. From 4.00 a medicine is identified by its
// ANVISA code and the lot goes to rastro; before that the lot number, quantity and dates stand in
// med itself. The maximum consumer price closes the group in both.
void TNFeW::GerarMed(int i) {
    TGerador& g = FGerador;
    const TmedCollection& list = FNFe->Det.Items(i)->Prod.med;
    const bool v400 = FNFe->infNFe.Versao() >= 4.00;
    const std::string descAnvisa = "Código de Produto da ANVISA";
    for (int j = 0; j < list.Count(); ++j) {
        const TmedCollectionItem& med = *list.Items(j);
        g.wGrupo("med", "K01");
        if (v400) {
            g.wCampo(tcStr, "K01a", "cProdANVISA", 6, 13, 1, med.cProdANVISA, descAnvisa);
            // Six characters is the lower size limit only so that the word "ISENTO" fits. Another
            // six-character value, such as "123456", would pass the size range, so it is caught
            // here.
            if (Length(med.cProdANVISA) == 6 && med.cProdANVISA != "ISENTO")
                g.wAlerta("K01a", "cProdANVISA", descAnvisa, ToNativeText("Valor inválido."));
            g.wCampo(tcStr, "K01b", "xMotivoIsencao", 1, 255, 0, med.xMotivoIsencao, descAnvisa);
        } else {
            g.wCampo(tcStr, "K02", "nLote", 1, 20, 1, med.nLote, "Número do lote do medicamento");
            g.wCampo(tcDe3, "K03", "qLote", 0, 11, 1, med.qLote, "Quantidade de produtos no lote");
            g.wCampo(tcDat, "K04", "dFab", 10, 10, 1, Data(med.dFab), "Data de fabricação");
            g.wCampo(tcDat, "K05", "dVal", 10, 10, 1, Data(med.dVal), "Data de validade");
        }
        g.wCampo(tcDe2, "K06", "vPMC", 0, 15, 1, med.vPMC, "Preço máximo consumidor");
        g.wGrupo("/med");
    }
    // The maximum falls from 500 to a single medicine per item at 4.00. Two entries in a 4.00
    // document are both written and give one alert.
    AlertaLista(g, "K01", "med", list.Count(), v400 ? 1 : 500);
}

// Writes the firearms of item i. The group id must come from IdArma, which keeps these records
// apart from those of comb in both ranges of versions.
void TNFeW::GerarArma(int i) {
    TGerador& g = FGerador;
    const TarmaCollection& list = FNFe->Det.Items(i)->Prod.arma;
    for (int j = 0; j < list.Count(); ++j) {
        const TarmaCollectionItem& arma = *list.Items(j);
        g.wGrupo("arma", IdArma(FNFe->infNFe.Versao()));
        g.wCampo(tcStr, "L02", "tpArma", 1, 1, 1, TipoArmaToCode(arma.tpArma), "Indicador do tipo de arma de fogo");
        g.wCampo(tcStr, "L03", "nSerie", 1, 15, 1, arma.nSerie, "Número de série da arma");
        g.wCampo(tcStr, "L04", "nCano", 1, 15, 1, arma.nCano, "Número de série do cano");
        g.wCampo(tcStr, "L05", "descr", 1, 256, 1, arma.descr, "Descrição completa da arma");
        g.wGrupo("/arma");
    }
    AlertaLista(g, "L01", "arma", list.Count(), 500);
}

// Writes the fuel group of an item, in a form that depends on the layout version and, before 2.00,
// also on the amounts filled in. The ANP product code decides whether the item is a fuel at all:
// with zero or less nothing is written, even if the other fuel data is filled.
void TNFeW::GerarComb(int i) {
    const TComb& comb = FNFe->Det.Items(i)->Prod.comb;
    if (comb.cProdANP <= 0) return;
    TGerador& g = FGerador;
    const double versao = FNFe->infNFe.Versao();

    g.wGrupo("comb", IdComb(versao));
    g.wCampo(tcInt, "L102", "cProdANP", 9, 9, 1, comb.cProdANP, "Código de produto da ANP");
    if (versao >= 4.00) {
        g.wCampo(tcStr, "LA03", "descANP", 2, 95, 1, comb.descANP, "Descrição do produto conforme ANP");
        if (comb.cProdANP == kANPGLP) {
            // A share of exactly 100 is written with two decimals (100.00).
            auto share = [&](const std::string& id, const std::string& tag, Currency value, const std::string& desc) {
                // Width is the reason: with four decimals 100 would read 100.0000, eight
                // characters against the limit of 7, while 99.5 reads 99.5000 and just fits.
                // Shares other than 100 are written as required, so a zero share is not treated as
                // an optional field.
                if (value == 100)
                    g.wCampo(tcDe2, id, tag, 1, 7, 0, value, desc);
                else
                    g.wCampo(tcDe4, id, tag, 1, 7, 1, value, desc);
            };
            share("LA03a", "pGLP", comb.pGLP, "Percentual do GLP derivado do petróleo no produto GLP");
            share("LA03b", "pGNn", comb.pGNn, "Percentual de Gás Natural Nacional - GLGNn para o produto GLP");
            share("LA03c", "pGNi", comb.pGNi, "Percentual de Gás Natural Importado - GLGNi para o produto GLP");
            g.wCampo(tcDe2, "LA03d", "vPart", 1, 15, 1, comb.vPart, "Valor de partida (cProdANP=210203001)");
        }
    } else {
        g.wCampo(tcDe4, "L102a", "pMixGN", 0, 6, 0, comb.pMixGN, "Percentual de gás natural para o produto GLP");
    }
    // The field is marked as required but sits behind its own presence test, so a blank CODIF is
    // left out without an alert. qTemp below follows the same pattern with zero as the absent
    // value.
    if (!Trim(comb.CODIF).empty())
        g.wCampo(tcEsp, "L103", "CODIF", 0, 21, 1, comb.CODIF, "Código de autorização / registro do CODIF");
    if (comb.qTemp != 0)
        g.wCampo(tcDe4, "L104", "qTemp", 1, 16, 1, comb.qTemp,
                 "Quantidade de combustível faturada à temperatura ambiente");

    // True only when none of the eight ICMS amounts of the fuel is positive. One positive value in
    // any of the three parts, for example a vICMSSTCons of 12.50, makes it false.
    const bool semICMS = comb.ICMS.vBCICMS <= 0 && comb.ICMS.vICMS <= 0 && comb.ICMS.vBCICMSST <= 0 &&
                         comb.ICMS.vICMSST <= 0 && comb.ICMSInter.vBCICMSSTDest <= 0 &&
                         comb.ICMSInter.vICMSSTDest <= 0 && comb.ICMSCons.vBCICMSSTCons <= 0 &&
                         comb.ICMSCons.vICMSSTCons <= 0;
    // From 2.00 the first branch is taken whatever the amounts are, and the old ICMS groups are
    // not written. Before 2.00 the amounts decide: without any the state of consumption is written
    // directly in comb, and with at least one the three ICMS groups take its place and the state
    // moves into ICMSCons.
    if (versao >= 2.00 || semICMS) {
        g.wCampo(tcStr, "L120", "UFCons", 2, 2, 1, comb.UFcons, "Sigla da UF de consumo");
        if (!IsValidUfAbbrev(comb.UFcons)) g.wAlerta("L120", "UFcons", "Sigla da UF de consumo", Invalido());
        GerarCIDE(i);
        // The nozzle number marks the pump readings as present, because GerarEncerrante itself has
        // no test.
        if (comb.encerrante.nBico > 0) GerarEncerrante(i);
        // CIDE and encerrante may have changed the current record, so pBio needs the comb record
        // selected again. It has to precede GerarOrigComb, which opens records of its own.
        g.IDNivel = UpperCase(IdComb(versao));
        g.wCampo(tcDe4, "LA17", "pBio", 1, 7, 0, comb.pBio, "Percentual do índice de mistura do Biodiesel");
        if (comb.origComb.Count() > 0) GerarOrigComb(i);
    } else {
        GerarCIDE(i);
        GerarICMSComb(i);
        GerarICMSInter(i);
        GerarICMSCons(i);
    }
    g.wGrupo("/comb");
}

// Any one positive value is enough to write the group, and then all three fields go out as
// required, zeros included. Both branches of GerarComb call this, so the test lives here and not
// in the caller.
void TNFeW::GerarCIDE(int i) {
    const TCIDE& cide = FNFe->Det.Items(i)->Prod.comb.CIDE;
    if (!(cide.qBCProd > 0 || cide.vAliqProd > 0 || cide.vCIDE > 0)) return;
    TGerador& g = FGerador;
    g.wGrupo("CIDE", IdCIDE(FNFe->infNFe.Versao()));
    g.wCampo(tcDe4, "L106", "qBCProd", 1, 16, 1, cide.qBCProd, "BC da CIDE");
    g.wCampo(tcDe4, "L107", "vAliqProd", 1, 15, 1, cide.vAliqProd, "Valor da alíquota da CIDE");
    g.wCampo(tcDe2, "L108", "vCIDE", 1, 15, 1, cide.vCIDE, "Valor da CIDE");
    g.wGrupo("/CIDE");
}

// Expects the caller to have checked nBico. The pump number is the only optional field, so a
// station that does not number its pumps raises no alert for it.
void TNFeW::GerarEncerrante(int i) {
    const Tencerrante& e = FNFe->Det.Items(i)->Prod.comb.encerrante;
    TGerador& g = FGerador;
    g.wGrupo("encerrante", "LA11");
    g.wCampo(tcInt, "LA12", "nBico", 1, 3, 1, e.nBico, "Número de identificação do bico");
    g.wCampo(tcInt, "LA13", "nBomba", 1, 3, 0, e.nBomba, "Número de identificação da bomba");
    g.wCampo(tcInt, "LA14", "nTanque", 1, 3, 1, e.nTanque, "Número de identificação do tanque");
    g.wCampo(tcDe3, "LA15", "vEncIni", 1, 15, 1, e.vEncIni, "Valor do Encerrante no início do abastecimento");
    g.wCampo(tcDe3, "LA16", "vEncFin", 1, 15, 1, e.vEncFin, "Valor do Encerrante no final do abastecimento");
    g.wGrupo("/encerrante");
}

// Writes one group per origin of the fuel, each with its own state and percentage. The percentages
// are written as they stand; this method does not check that they add up to 100.
void TNFeW::GerarOrigComb(int i) {
    TGerador& g = FGerador;
    const TorigCombCollection& list = FNFe->Det.Items(i)->Prod.comb.origComb;
    for (int j = 0; j < list.Count(); ++j) {
        const TorigCombCollectionItem& o = *list.Items(j);
        g.wGrupo("origComb", "LA18");
        g.wCampo(tcStr, "LA19", "indImport", 1, 1, 1, IndImportToCode(o.indImport), "Indicador de importação");
        g.wCampo(tcInt, "LA20", "cUFOrig", 2, 2, 1, o.cUFOrig, "UF de origem do produtor ou do importador");
        g.wCampo(tcDe4, "LA21", "pOrig", 1, 7, 1, o.pOrig, "Percentual originário para a UF");
        g.wGrupo("/origComb");
    }
    AlertaLista(g, "LA18", "origComb", list.Count(), 30);
}

// Has no presence test, unlike the two methods after it. GerarComb calls it when at least one ICMS
// amount is positive, which may be one of ICMSInter or ICMSCons, so this group can go out with
// four zeros.
void TNFeW::GerarICMSComb(int i) {
    const TICMSComb& icms = FNFe->Det.Items(i)->Prod.comb.ICMS;
    TGerador& g = FGerador;
    g.wGrupo("ICMSComb", "L109");
    g.wCampo(tcDe2, "L110", "vBCICMS", 1, 15, 1, icms.vBCICMS, "BC do ICMS");
    g.wCampo(tcDe2, "L111", "vICMS", 1, 15, 1, icms.vICMS, "Valor do ICMS");
    g.wCampo(tcDe2, "L112", "vBCICMSST", 1, 15, 1, icms.vBCICMSST, "BC do ICMS ST retido");
    g.wCampo(tcDe2, "L113", "vICMSST", 1, 15, 1, icms.vICMSST, "Valor do ICMS ST retido");
    g.wGrupo("/ICMSComb");
}

void TNFeW::GerarICMSInter(int i) {
    const TICMSInter& inter = FNFe->Det.Items(i)->Prod.comb.ICMSInter;
    // Negative or zero amounts count as absent; one positive amount brings the other along, even
    // at zero.
    if (!(inter.vBCICMSSTDest > 0 || inter.vICMSSTDest > 0)) return;
    TGerador& g = FGerador;
    g.wGrupo("ICMSInter", "L114");
    g.wCampo(tcDe2, "L115", "vBCICMSSTDest", 1, 15, 1, inter.vBCICMSSTDest, "BC do ICMS ST da UF destino");
    g.wCampo(tcDe2, "L116", "vICMSSTDest", 1, 15, 1, inter.vICMSSTDest, "Valor do ICMS ST da UF destino");
    g.wGrupo("/ICMSInter");
}

void TNFeW::GerarICMSCons(int i) {
    const TICMSCons& cons = FNFe->Det.Items(i)->Prod.comb.ICMSCons;
    // The state alone is enough to write this group, with both amounts at zero. That differs from
    // ICMSInter, which needs a positive amount.
    if (!(cons.vBCICMSSTCons > 0 || cons.vICMSSTCons > 0 || !Trim(cons.UFcons).empty())) return;
    TGerador& g = FGerador;
    g.wGrupo("ICMSCons", "L117");
    g.wCampo(tcDe2, "L118", "vBCICMSSTCons", 1, 15, 1, cons.vBCICMSSTCons, "BC do ICMS ST da UF de consumo");
    g.wCampo(tcDe2, "L119", "vICMSSTCons", 1, 15, 1, cons.vICMSSTCons, "Valor do ICMS ST da UF de consumo");
    // Takes the state stored with ICMSCons, not comb.UFcons, which the other branch of GerarComb
    // writes under the same tag.
    g.wCampo(tcStr, "L120", "UFCons", 2, 2, 1, cons.UFcons, "Sigla da UF de consumo");
    if (!IsValidUfAbbrev(cons.UFcons)) g.wAlerta("L120", "UFcons", "Sigla da UF de consumo", Invalido());
    g.wGrupo("/ICMSCons");
}

// Writes the tax frame of item i. An item is taxed either as a service or as goods, so ISSQN and
// the pair ICMS and II exclude each other, while PIS and COFINS follow in both cases.
void TNFeW::GerarImposto(int i) {
    TGerador& g = FGerador;
    const TImposto& imposto = FNFe->Det.Items(i)->Imposto;
    const double versao = FNFe->infNFe.Versao();
    g.wGrupo("imposto", "M01");
    g.wCampo(tcDe2, "M02", "vTotTrib", 1, 15, 0, imposto.vTotTrib, "Valor aproximado total de tributos");
    // A filled ISSQN tax situation makes the item a service in any version. From 3.10 a service
    // list code does so by itself: with only cListServ filled, a 4.00 item gets ISSQN and a 2.00
    // item gets ICMS.
    const bool servico = imposto.ISSQN.cSitTrib != ISSQNcSitTribVazio ||
                         (versao >= 3.10 && !imposto.ISSQN.cListServ.empty());
    if (servico) {
        // A service may carry IPI only from layout 3.00, and it then comes before ISSQN. For goods
        // IPI is called in any version.
        if (versao >= 3.00) GerarIPI(i);
        GerarISSQN(i);
    } else {
        GerarICMS(i);
        GerarIPI(i);
        GerarII(i);
    }
    GerarPIS(i);
    GerarPISST(i);
    GerarCOFINS(i);
    GerarCOFINSST(i);
    // Tested outside the service choice, so it depends on the interstate sharing percentage alone;
    // at zero the group is left out even if its amounts are filled.
    if (imposto.ICMSUFDest.pICMSInterPart > 0) GerarICMSUFDest(i);
    g.wGrupo("/imposto");
}

}  // namespace vrel
