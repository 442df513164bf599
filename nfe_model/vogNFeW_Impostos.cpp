// The item's tax groups other than ICMS (IPI, II, PIS, PIS ST, COFINS,
// COFINS ST, ISSQN, the interstate sharing ICMSUFDest), the returned-goods
// tax group impostoDevol and the item's observations obsItem.
#include <cstdint>
#include <string>

#include "foundation/ItemTaxCodes.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Turns one item's tax values, held in the model under FNFe, into nested XML groups through the
// shared writer FGerador. The TNFeW methods take the item index, decide whether a group is due and
// read the item; fields go out in the order of the wCampo calls, and a group is closed by a second
// wGrupo call whose name starts with a slash. PIS and COFINS share one routine and their ST
// variants another, with constant tables supplying the tags, ids and texts that differ.
// Conflicting or invalid values raise an alert through wAlerta, and the code then carries on
// writing. The document model, layout version and Usar_tcDe4 steer which fields appear and how
// rates are formatted.
const std::string kDescCST = "Código da situação tributária ";
const std::string kDescVBC = "Valor da BC do ICMS";
const std::string kDescQBCProd = "BC da CIDE";
const std::string kDescVAliqProd = "Valor da alíquota (em reais)";

using vogNFeW::Invalido;

// The names, ids and texts that tell the PIS and COFINS groups apart.
struct NomesContribuicao {
    const char* grupo;
    const char* idGrupo;
    const char* sufixo;  // "PIS" or "COFINS": PISAliq, COFINSQtde...
    const char* idAliq;
    const char* idQtde;
    const char* idNT;
    const char* idOutr;
    const char* idCST;
    const char* idVBC;
    const char* idTaxa;
    const char* tagTaxa;
    const char* descTaxa;
    const char* idQBCProd;
    const char* idVAliqProd;
    const char* idValor;
    const char* tagValor;
    const char* descValor;
    // Kept as plain source text and passed through ToNativeText only when the alert is raised.
    const char* mensagemConflito;
    const char* idConflito;
    const char* descConflito;
};

// The initialiser is positional and the members are all const char*, so two swapped entries still
// compile and would only show up as wrong tags or ids in the XML. Add a new member at the same
// position in both tables.
const NomesContribuicao kPIS{"PIS",      "Q01",     "PIS",     "Q02", "Q03",  "Q04",
                             "Q05",      "Q06",     "Q07",     "Q08", "pPIS", "Alíquota do PIS (em percentual)",
                             "Q10",      "Q11",     "Q09",     "vPIS", "Valor do PIS",
                             "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e "
                             "<vAliqProd>",
                             "Q05",      "Grupo PIS outras operações"};

const NomesContribuicao kCOFINS{"COFINS", "S01", "COFINS", "S02", "S03", "S04", "S05", "S06", "S07", "S08",
                                "pCOFINS", "Alíquota da COFINS (em percentual)", "S09", "S10", "S11", "vCOFINS",
                                "Valor do COFINS",
                                "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG "
                                "<qBCProd> e <vAliqProd>",
                                "S05", "Grupo PIS outras operações"};

// The inner group of PIS or COFINS that a CST selects.
enum class FormaContribuicao : std::uint8_t { Aliquota, Quantidade, NaoTributada, Outras };

// The values of one PIS or COFINS group, in the same shape for both.
struct ValoresContribuicao {
    // Already the code text that goes into the XML, converted from the enum by the caller.
    std::string CST;
    // Chosen by FormaPIS or FormaCOFINS from the same CST. It alone selects the inner group, so it
    // must agree with the CST text above.
    FormaContribuicao forma;
    Currency vBC;
    Currency taxa;
    // The tax amount as stored in the model. It sits before the two quantity members here, whereas
    // GerarContribuicaoST takes it after them; since they share the type Currency, the compiler
    // does not catch a mix-up.
    Currency valor;
    Currency qBCProd;
    Currency vAliqProd;
};

// PIS and COFINS: the outer group, then the inner group of the CST.
void GerarContribuicao(TGerador& g, const NomesContribuicao& n, const ValoresContribuicao& v,
                       TvogTipoCampo taxa, std::int16_t taxaMax) {
    // A std::string rather than the raw pointer, because the group names below are built with +
    // and two C strings cannot be added.
    const std::string sufixo = n.sufixo;
    // The lambdas hold the field runs that several inner groups share, so a change to a field here
    // reaches each group that uses it. They capture by reference and are called only within this
    // function.
    auto cst = [&] { g.wCampo(tcStr, n.idCST, "CST", 2, 2, 1, v.CST, kDescCST); };
    auto linhasAliquota = [&] {
        g.wCampo(tcDe2, n.idVBC, "vBC", 1, 15, 1, v.vBC, kDescVBC);
        g.wCampo(taxa, n.idTaxa, n.tagTaxa, 1, taxaMax, 1, v.taxa, n.descTaxa);
    };
    auto linhasQuantidade = [&] {
        g.wCampo(tcDe4, n.idQBCProd, "qBCProd", 1, 16, 1, v.qBCProd, kDescQBCProd);
        g.wCampo(tcDe4, n.idVAliqProd, "vAliqProd", 1, 15, 1, v.vAliqProd, kDescVAliqProd);
    };
    auto valor = [&] { g.wCampo(tcDe2, n.idValor, n.tagValor, 1, 15, 1, v.valor, n.descValor); };

    g.wGrupo(n.grupo, n.idGrupo);
    switch (v.forma) {
        case FormaContribuicao::Aliquota:
            g.wGrupo(sufixo + "Aliq", n.idAliq);
            cst();
            linhasAliquota();
            valor();
            g.wGrupo("/" + sufixo + "Aliq");
            break;
        case FormaContribuicao::Quantidade:
            g.wGrupo(sufixo + "Qtde", n.idQtde);
            cst();
            linhasQuantidade();
            valor();
            g.wGrupo("/" + sufixo + "Qtde");
            break;
        // An untaxed CST writes nothing but its code; base, rate and amount are dropped even when
        // the model has them filled.
        case FormaContribuicao::NaoTributada:
            g.wGrupo(sufixo + "NT", n.idNT);
            cst();
            g.wGrupo("/" + sufixo + "NT");
            break;
        case FormaContribuicao::Outras: {
            // Adding the two members tests whether either is filled, given that neither is
            // negative. With vBC 100.00 and a rate of 1.65 the sum is 101.65, so the rate form
            // counts as filled; the sum has no meaning beyond this test.
            const bool porAliquota = v.taxa + v.vBC > 0;
            const bool porQuantidade = v.vAliqProd + v.qBCProd > 0;
            // The alert only reports the conflict. The group is still written below, in the
            // quantity form.
            if (porAliquota && porQuantidade)
                g.wAlerta(n.idConflito, sufixo + "Outr", n.descConflito, ToNativeText(n.mensagemConflito));
            g.wGrupo(sufixo + "Outr", n.idOutr);
            cst();
            // Quantity wins when both forms are filled. The rate form is also the fallback when
            // neither is: with the four values at zero, the group carries vBC and the rate rather
            // than no base at all.
            if (porQuantidade)
                linhasQuantidade();
            else
                linhasAliquota();
            valor();
            g.wGrupo("/" + sufixo + "Outr");
            break;
        }
    }
    // The explicit std::string makes the concatenation possible, since n.grupo is a plain pointer.
    g.wGrupo("/" + std::string(n.grupo));
}

// Maps the PIS CST to its inner group. The range test relies on the declaration order of the enum:
// an enumerator placed between pis04 and pis09 is treated as untaxed. Codes not named here, such
// as pis49 or pis99, fall through to Outras.
FormaContribuicao FormaPIS(TvogCstPis cst) {
    if (cst == pis01 || cst == pis02) return FormaContribuicao::Aliquota;
    if (cst == pis03) return FormaContribuicao::Quantidade;
    if (cst >= pis04 && cst <= pis09) return FormaContribuicao::NaoTributada;
    return FormaContribuicao::Outras;
}

// Same mapping as FormaPIS on the COFINS enum, with the same reliance on declaration order. The
// enums are separate types, so a rule that changes for both taxes has to be changed in both
// functions.
FormaContribuicao FormaCOFINS(TvogCstCofins cst) {
    if (cst == cof01 || cst == cof02) return FormaContribuicao::Aliquota;
    if (cst == cof03) return FormaContribuicao::Quantidade;
    if (cst >= cof04 && cst <= cof09) return FormaContribuicao::NaoTributada;
    return FormaContribuicao::Outras;
}

// The names, ids and texts that tell PIS ST and COFINS ST apart.
struct NomesST {
    const char* grupo;
    const char* idGrupo;
    const char* idBase;
    const char* idTaxa;
    const char* tagTaxa;
    const char* descTaxa;
    const char* idQBCProd;
    const char* idVAliqProd;
    const char* idValor;
    const char* tagValor;
    const char* descValor;
    const char* idIndicador;
    const char* tagIndicador;
    const char* descIndicador;
    const char* mensagemConflito;
    const char* descConflito;
};

// Positional like kPIS, but with a different member order and with the tag and text of the total
// indicator added. There is no conflict id here: the ST routine raises its alert under idGrupo.
const NomesST kPISST{"PISST", "R01", "R02", "R03", "pPIS", "Alíquota do PIS (em percentual)", "R04", "R05", "R06",
                     "vPIS", "Valor do PIS", "R07", "indSomaPISST",
                     "Indica se o valor do PIS ST compõe o valor total da NF-e",
                     "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e "
                     "<vAliqProd>",
                     "Grupo PIS outras operações"};

const NomesST kCOFINSST{"COFINSST", "T01", "T02", "T03", "pCOFINS", "Alíquota da COFINS (em percentual)", "T04",
                        "T05", "T06", "vCOFINS", "Valor do COFINS", "T07", "indSomaCOFINSST",
                        "Indica se o valor da COFINS ST compõe o valor total da NF-e",
                        "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e "
                        "<vAliqProd>",
                        "Grupo de COFINS Substituição Tributária"};

// PIS ST and COFINS ST: one group, by rate or by quantity. When both forms
// are filled the alert is raised and the quantity form is written (as in the
// other-operations groups): the layout holds one group of either form.
void GerarContribuicaoST(TGerador& g, const NomesST& n, Currency base, Currency taxaValor, Currency qBCProd,
                         Currency vAliqProd, Currency valor, const std::string& indicador, bool v400,
                         TvogTipoCampo taxa, std::int16_t taxaMax) {
    // With no positive value the item has no ST tax and nothing is written.
    if (!(base > 0) && !(taxaValor > 0) && !(qBCProd > 0) && !(vAliqProd > 0) && !(valor > 0)) return;
    const bool porAliquota = taxaValor + base > 0;
    const bool porQuantidade = vAliqProd + qBCProd > 0;
    if (porAliquota && porQuantidade) g.wAlerta(n.idGrupo, n.grupo, n.descConflito, ToNativeText(n.mensagemConflito));
    // Catches the case that passes the first test on the amount alone. With valor 10.00 and bases
    // and rates at zero, neither form is filled, so no group is opened.
    if (!porAliquota && !porQuantidade) return;

    g.wGrupo(n.grupo, n.idGrupo);
    // Reaching this point means at least one form is filled, so the else branch always has a
    // positive base or rate to write, unlike the fallback in GerarContribuicao.
    if (porQuantidade) {
        g.wCampo(tcDe4, n.idQBCProd, "qBCProd", 1, 16, 1, qBCProd, kDescQBCProd);
        g.wCampo(tcDe4, n.idVAliqProd, "vAliqProd", 1, 15, 1, vAliqProd, kDescVAliqProd);
    } else {
        g.wCampo(tcDe2, n.idBase, "vBC", 1, 15, 1, base, kDescVBC);
        g.wCampo(taxa, n.idTaxa, n.tagTaxa, 1, taxaMax, 1, taxaValor, n.descTaxa);
    }
    g.wCampo(tcDe2, n.idValor, n.tagValor, 1, 15, 1, valor, n.descValor);
    // Written from layout 4.00 on, and only when the caller passed a code. An empty string stands
    // for an indicator that was not set.
    if (v400 && !indicador.empty()) g.wCampo(tcStr, n.idIndicador, n.tagIndicador, 1, 1, 1, indicador, n.descIndicador);
    g.wGrupo("/" + std::string(n.grupo));
}

// One observation of the item (obsCont or obsFisco inside obsItem); the
// field name is checked trimmed.
void GerarObservacaoItem(TGerador& g, const char* grupo, const char* idGrupo, const char* idCampo,
                         const char* idTexto, const TobsItem& obs) {
    vogNFeW::GerarObservacao(g, grupo, idGrupo, idCampo, idTexto, obs.xCampo, Trim(obs.xCampo), obs.xTexto);
}

}  // namespace

// Writes the IPI group for model 55 documents only. The early returns all come before the group is
// opened, so an opened IPI group is always closed at the end. The reference to the model is not
// const because cEnq may be filled in on the way.
void TNFeW::GerarIPI(int i) {
    TNFe& nfe = *FNFe;
    if (nfe.Ide.modelo != 55) return;
    TIPI& ipi = nfe.Det.Items(i)->Imposto.IPI;
    // These four codes lead to IPITrib; the others lead to IPINT, which holds the CST alone and is
    // written only if the option GerarTagIPIparaNaoTributado is on.
    const bool tributado = ipi.CST == ipi00 || ipi.CST == ipi49 || ipi.CST == ipi50 || ipi.CST == ipi99;
    if (!tributado && !FOpcoes.GerarTagIPIparaNaoTributado()) return;
    // An untouched IPI (the model's defaults) is no group at all.
    if (Trim(ipi.cEnq).empty() && ipi.CST == ipi00 && ipi.vBC == 0 && ipi.qUnid == 0 && ipi.vUnid == 0 &&
        ipi.pIPI == 0 && ipi.vIPI == 0)
        return;

    TGerador& g = FGerador;
    const double versao = nfe.infNFe.Versao();
    g.wGrupo("IPI", "O01");
    // clEnq is left out from layout 4.00 on.
    if (versao < 4.00)
        g.wCampo(tcStr, "O02", "clEnq", 1, 5, 0, ipi.clEnq, "Classe de enquadramento do IPI para Cigarros e Bebidas");
    g.wCampo(tcStr, "O03", "CNPJProd", 14, 14, 0, ipi.CNPJProd,
             "CNPJ do produtor da mercadoria, quando diferente do emitente");
    g.wCampo(tcStr, "O04", "cSelo", 1, 60, 0, ipi.cSelo, "Código do selo");
    g.wCampo(tcInt, "O05", "qSelo", 1, 12, 0, ipi.qSelo, "Quantidade de selo de controle");
    // The default is stored in the model, not just in the output, so code that reads cEnq after
    // this call sees 999. It has to come after the untouched test above, which relies on cEnq
    // still being empty.
    if (Trim(ipi.cEnq).empty()) ipi.cEnq = "999";
    g.wCampo(tcStr, "O06", "cEnq", 3, 3, 1, ipi.cEnq, "Código de Enquadramento Legal do IPI");

    if (!tributado) {
        g.wGrupo("IPINT", "O08");
        g.wCampo(tcStr, "O09", "CST", 2, 2, 1, CstIpiToCode(ipi.CST), kDescCST);
        g.wGrupo("/IPINT");
    } else {
        // True when quantity or unit value is filled. With qUnid 10, vUnid 0.50 and vBC 100.00
        // both forms are present: the alert is raised, then qUnid and vUnid are written while vBC
        // and pIPI are left out.
        const bool porUnidade = ipi.vUnid + ipi.qUnid > 0;
        if (ipi.pIPI + ipi.vBC > 0 && porUnidade)
            g.wAlerta("O07", "IPITrib", "IPI Tributável",
                      ToNativeText("As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> "
                                   "e <vUnid>"));
        g.wGrupo("IPITrib", "O07");
        g.wCampo(tcStr, "O09", "CST", 2, 2, 1, CstIpiToCode(ipi.CST), kDescCST);
        if (porUnidade) {
            g.wCampo(tcDe4, "O11", "qUnid", 1, 16, 1, ipi.qUnid,
                     "Quantidade total na unidade padrão para tributação (somente para os produtos tributados por "
                     "unidade)");
            g.wCampo(tcDe4, "O12", "vUnid", 1, 15, 1, ipi.vUnid, "Valor por Unidade Tributável");
        } else {
            g.wCampo(tcDe2, "O10", "vBC", 1, 15, 1, ipi.vBC, kDescVBC);
            // Type and maximum width switch together: two decimals need 5 characters for "12.00",
            // four decimals need 7 for "12.0000". Changing one without the other would make the
            // limit disagree with the format. The same pair is used for the other rates.
            g.wCampo(Usar_tcDe4 ? tcDe4 : tcDe2, "O13", "pIPI", 1, Usar_tcDe4 ? 7 : 5, 1, ipi.pIPI, "Alíquota do IPI");
        }
        // Written as stored for both forms; it is not calculated from base and rate or checked
        // against them.
        g.wCampo(tcDe2, "O14", "vIPI", 1, 15, 1, ipi.vIPI, "Valor do Imposto sobre Produtos Industrializados");
        g.wGrupo("/IPITrib");
    }
    g.wGrupo("/IPI");
}

// One positive value is enough to write the group, and then the four fields are all passed to the
// writer. For a CFOP such as "3102" the first character alone decides, even with the values at
// zero.
void TNFeW::GerarII(int i) {
    const TDetCollectionItem& item = *FNFe->Det.Items(i);
    const TII& ii = item.Imposto.II;
    // An import (CFOP beginning with 3) always carries the group.
    if (!(ii.vBc > 0 || ii.vDespAdu > 0 || ii.vII > 0 || ii.vIOF > 0 || Copy(item.Prod.CFOP, 1, 1) == "3")) return;
    TGerador& g = FGerador;
    g.wGrupo("II", "P01");
    g.wCampo(tcDe2, "P02", "vBC", 1, 15, 1, ii.vBc, kDescVBC);
    g.wCampo(tcDe2, "P03", "vDespAdu", 1, 15, 1, ii.vDespAdu, "Valor das despesas aduaneiras");
    g.wCampo(tcDe2, "P04", "vII", 1, 15, 1, ii.vII, "Valor do Imposto de Importação");
    g.wCampo(tcDe2, "P04", "vIOF", 1, 15, 1, ii.vIOF, "Valor do Imposto sobre operações Financeiras");
    g.wGrupo("/II");
}

// Model 55 always gets a PIS group, even with zero values.
void TNFeW::GerarPIS(int i) {
    const TPIS& pis = FNFe->Det.Items(i)->Imposto.PIS;
    // A consumer invoice leaves out an empty PIS unless its CST is an untaxed
    // or other-operations code.
    const bool cstSempre = (pis.CST >= pis04 && pis.CST <= pis09) || pis.CST == pis49 || pis.CST == pis99;
    // In another model, pis01 with the five values at zero writes nothing. With pis06 the group
    // stays and holds PISNT with its CST, and with pis49 it stays as PISOutr with the rate fields.
    if (FNFe->Ide.modelo != 55 && pis.vBC == 0 && pis.pPIS == 0 && pis.vPIS == 0 && pis.qBCProd == 0 &&
        pis.vAliqProd == 0 && !cstSempre)
        return;
    // The braces fill ValoresContribuicao by position: CST text, form, base, rate, amount, then
    // quantity and value per unit. Keep this order in step with the struct.
    GerarContribuicao(FGerador, kPIS,
                      {CstPisToCode(pis.CST), FormaPIS(pis.CST), pis.vBC, pis.pPIS, pis.vPIS, pis.qBCProd,
                       pis.vAliqProd},
                      Usar_tcDe4 ? tcDe4 : tcDe2, Usar_tcDe4 ? 7 : 5);
}

void TNFeW::GerarPISST(int i) {
    const TPISST& st = FNFe->Det.Items(i)->Imposto.PISST;
    // The "none" value becomes an empty string, which makes GerarContribuicaoST leave the
    // indicator out.
    const std::string indicador = st.indSomaPISST == ispNenhum ? "" : IndSomaPISSTToCode(st.indSomaPISST);
    // The skip test lives in GerarContribuicaoST, so this method can be called for an item without
    // ST. Here the amount comes last of the five values, after the quantity pair.
    GerarContribuicaoST(FGerador, kPISST, st.vBc, st.pPis, st.qBCProd, st.vAliqProd, st.vPIS, indicador,
                        FNFe->infNFe.Versao() >= 4.00, Usar_tcDe4 ? tcDe4 : tcDe2, Usar_tcDe4 ? 7 : 5);
}

// Follows the same rule as GerarPIS: always present in model 55, and otherwise dropped when the
// five values are zero and the CST is neither in the cof04 to cof09 range nor cof49 or cof99.
void TNFeW::GerarCOFINS(int i) {
    const TCOFINS& cofins = FNFe->Det.Items(i)->Imposto.COFINS;
    const bool cstSempre =
        (cofins.CST >= cof04 && cofins.CST <= cof09) || cofins.CST == cof49 || cofins.CST == cof99;
    if (FNFe->Ide.modelo != 55 && cofins.vBC == 0 && cofins.pCOFINS == 0 && cofins.vCOFINS == 0 &&
        cofins.qBCProd == 0 && cofins.vAliqProd == 0 && !cstSempre)
        return;
    GerarContribuicao(FGerador, kCOFINS,
                      {CstCofinsToCode(cofins.CST), FormaCOFINS(cofins.CST), cofins.vBC, cofins.pCOFINS,
                       cofins.vCOFINS, cofins.qBCProd, cofins.vAliqProd},
                      Usar_tcDe4 ? tcDe4 : tcDe2, Usar_tcDe4 ? 7 : 5);
}

// The COFINS counterpart of GerarPISST; only the source fields, the name table and the indicator
// enum differ.
void TNFeW::GerarCOFINSST(int i) {
    const TCOFINSST& st = FNFe->Det.Items(i)->Imposto.COFINSST;
    const std::string indicador = st.indSomaCOFINSST == iscNenhum ? "" : IndSomaCOFINSSTToCode(st.indSomaCOFINSST);
    GerarContribuicaoST(FGerador, kCOFINSST, st.vBC, st.pCOFINS, st.qBCProd, st.vAliqProd, st.vCOFINS, indicador,
                        FNFe->infNFe.Versao() >= 4.00, Usar_tcDe4 ? tcDe4 : tcDe2, Usar_tcDe4 ? 7 : 5);
}

void TNFeW::GerarISSQN(int i) {
    const TISSQN& iss = FNFe->Det.Items(i)->Imposto.ISSQN;
    // Any one sign of a service is enough, including a municipality code or a service list item
    // without amounts.
    if (!(iss.vBC > 0 || iss.vAliq > 0 || iss.vISSQN > 0 || iss.cMunFG >= 1 || !iss.cListServ.empty())) return;
    TGerador& g = FGerador;
    const double versao = FNFe->infNFe.Versao();
    // This compares doubles, so Versao() must not return a value even slightly below the literal
    // 3.10, or the older layout is chosen.
    const bool v310 = versao >= 3.10;

    g.wGrupo("ISSQN", "U01");
    g.wCampo(tcDe2, "U02", "vBC", 1, 15, 1, iss.vBC, "Valor da Base de Cálculo do ISSQN");
    g.wCampo(Usar_tcDe4 ? tcDe4 : tcDe2, "U03", "vAliq", 1, Usar_tcDe4 ? 7 : 5, 1, iss.vAliq, "Alíquota");
    g.wCampo(tcDe2, "U04", "vISSQN", 1, 15, 1, iss.vISSQN, "Valor do Imposto sobre Serviço de Qualquer Natureza");
    g.wCampo(tcInt, "U05", "cMunFG", 7, 7, 1, iss.cMunFG, "Código do Município FG");
    // The field has already been written with the value as it stands; the alert comes on top and
    // does not remove it.
    if (!IsValidMunicipalityCode(iss.cMunFG)) g.wAlerta("U05", "cMunFG", "Código do Município FG", Invalido());
    // The width follows the notation: "14.01" has five characters, while the form without a dot,
    // such as "1401", has three or four.
    if (v310)
        g.wCampo(tcStr, "U06", "cListServ", 5, 5, 1, iss.cListServ, "Lista Prestação de Serviços");
    else
        g.wCampo(tcStr, "U06", "cListServ", 3, 4, 1, iss.cListServ, "Lista Prestação de Serviços");
    if (FOpcoes.ValidarListaServicos() && !iss.cListServ.empty()) {
        // From 3.10 the item is written with its dot ("14.01" is item 1401).
        const std::string item = v310 ? Copy(iss.cListServ, 1, 2) + Copy(iss.cListServ, 4, 2) : iss.cListServ;
        // Text that is not a number becomes 0 and is looked up as such, so bad input does not
        // throw here.
        if (!IsServiceListItem(StrToIntDef(item, 0)))
            g.wAlerta("U06", "cListServ", "Lista Prestação de Serviços", Invalido());
    }
    // The id U07 belongs to cSitTrib in the 2.x layouts and to vDeducao from 3.10 on. The two
    // version ranges do not overlap, so one document never gets both.
    if (versao >= 2.00 && versao < 3.00)
        g.wCampo(tcStr, "U07", "cSitTrib", 1, 1, 1, ISSQNcSitTribToCode(iss.cSitTrib), "Código de Tributação do ISSQN");
    if (v310) {
        g.wCampo(tcDe2, "U07", "vDeducao", 1, 15, 0, iss.vDeducao, "Valor da Dedução");
        g.wCampo(tcDe2, "U08", "vOutro", 1, 15, 0, iss.vOutro, "Valor Outras Deduções");
        g.wCampo(tcDe2, "U09", "vDescIncond", 1, 15, 0, iss.vDescIncond, "Valor Desconto Incondicionado");
        g.wCampo(tcDe2, "U10", "vDescCond", 1, 15, 0, iss.vDescCond, "Valor Desconto Condicionado");
        g.wCampo(tcDe2, "U12", "vISSRet", 1, 15, 0, iss.vISSRet, "Valor Retenção ISS");
        g.wCampo(tcStr, "U13", "indISS", 1, 1, 1, indISSToCode(iss.indISS), "Indicador da Exigibilidade do ISS");
        g.wCampo(tcStr, "U14", "cServico", 1, 20, 0, iss.cServico, "Código do Serviço");
        g.wCampo(tcInt, "U15", "cMun", 1, 7, 0, iss.cMun, "Código do Município");
        g.wCampo(tcInt, "U16", "cPais", 1, 4, 0, iss.cPais, "Código do País");
        g.wCampo(tcStr, "U17", "nProcesso", 1, 30, 0, iss.nProcesso, "Número do Processo");
        g.wCampo(tcStr, "U18", "indIncentivo", 1, 1, 1, indIncentivoToCode(iss.indIncentivo),
                 "Indicador de Incentivo Fiscal");
    }
    g.wGrupo("/ISSQN");
}

// There is no test for empty values here, unlike in most of the other groups: each call writes the
// group, so whether the item needs it must be settled before calling.
void TNFeW::GerarICMSUFDest(int i) {
    const TICMSUFDest& uf = FNFe->Det.Items(i)->Imposto.ICMSUFDest;
    TGerador& g = FGerador;
    const TvogTipoCampo taxa = Usar_tcDe4 ? tcDe4 : tcDe2;
    const std::int16_t taxaMax = Usar_tcDe4 ? 7 : 5;
    g.wGrupo("ICMSUFDest", "NA01");
    g.wCampo(tcDe2, "NA03", "vBCUFDest", 1, 15, 1, uf.vBCUFDest, "Valor da BC do ICMS na UF do destinatário");
    // The separate base for the FCP share exists only from layout 4.00 on and has to stay between
    // the ICMS base and the rates.
    if (FNFe->infNFe.Versao() >= 4.00)
        g.wCampo(tcDe2, "NA04", "vBCFCPUFDest", 1, 15, 1, uf.vBCFCPUFDest, "Valor da BC do ICMS na UF do destinatário");
    g.wCampo(taxa, "NA05", "pFCPUFDest", 1, taxaMax, 1, uf.pFCPUFDest,
             "Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza");
    g.wCampo(taxa, "NA07", "pICMSUFDest", 1, taxaMax, 1, uf.pICMSUFDest, "Alíquota interna da UF do destinatário");
    // The interstate rate is one of a few fixed values written with two
    // decimals ("4.00", "7.00", "12.00").
    g.wCampo(tcDe2, "NA09", "pICMSInter", 1, 5, 1, uf.pICMSInter, "Alíquota interestadual das UF envolvidas");
    g.wCampo(taxa, "NA11", "pICMSInterPart", 1, taxaMax, 1, uf.pICMSInterPart,
             "Percentual provisório de partilha entre os Estados");
    g.wCampo(tcDe2, "NA13", "vFCPUFDest", 1, 15, 1, uf.vFCPUFDest,
             "Valor do ICMS realtivo ao Fundo de Combate à Pobreza");
    g.wCampo(tcDe2, "NA15", "vICMSUFDest", 1, 15, 1, uf.vICMSUFDest,
             "Valor do ICMS de partilha para a UF do destinatário");
    g.wCampo(tcDe2, "NA17", "vICMSUFRemet", 1, 15, 1, uf.vICMSUFRemet,
             "Valor do ICMS de partilha para a UF do remetente");
    g.wGrupo("/ICMSUFDest");
}

// Also writes without any test, so call it only for an item that should carry the group. The inner
// IPI group reuses the tag name of GerarIPI but is a different group, with its own id and only the
// returned amount.
void TNFeW::GerarImpostoDevol(int i) {
    const TDetCollectionItem& item = *FNFe->Det.Items(i);
    TGerador& g = FGerador;
    g.wGrupo("impostoDevol", "U50");
    g.wCampo(tcDe2, "U51", "pDevol", 1, 5, 1, item.pDevol, "Percentual da Mercadoria Devolvida");
    g.wGrupo("IPI", "U60");
    g.wCampo(tcDe2, "U61", "vIPIDevol", 1, 15, 1, item.vIPIDevol, "Valor do IPI Devolvido");
    g.wGrupo("/IPI");
    g.wGrupo("/impostoDevol");
}

void TNFeW::GerarObsItem(int i) {
    const TDetCollectionItem& item = *FNFe->Det.Items(i);
    // The text decides, not the field name: an observation with xCampo filled and xTexto empty is
    // left out. This first test keeps an empty obsItem from being opened when both texts are
    // missing.
    if (item.obsCont.xTexto.empty() && item.obsFisco.xTexto.empty()) return;
    TGerador& g = FGerador;
    g.wGrupo("obsItem", "VA01");
    // Each observation is tested again because one may be missing. With only the obsFisco text
    // filled, obsItem holds obsFisco alone; when both are there, obsCont goes first.
    if (!item.obsCont.xTexto.empty()) GerarObservacaoItem(g, "obsCont", "VA02", "VA03", "VA04", item.obsCont);
    if (!item.obsFisco.xTexto.empty()) GerarObservacaoItem(g, "obsFisco", "VA05", "VA06", "VA07", item.obsFisco);
    g.wGrupo("/obsItem");
}

}  // namespace vrel
