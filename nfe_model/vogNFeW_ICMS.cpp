// The ICMS group of an invoice item: one outer ICMS element holding the one
// inner group that the item's tax situation selects (the CST under the normal
// regime, the CSOSN under the simplified regime, a monophasic CST under any
// regime). The rows of the inner groups are built from a few shared blocks:
// own operation, poverty fund, substitution, relief, withheld substitution,
// effective taxation and the simplified-regime credit.
#include <cstdint>
#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/vogNFeW.h"

namespace vrel {

namespace {

// Descriptions shared by several groups.
const std::string kDescCST = "Código da situação tributária ";
const std::string kDescCSOSN = "Código de Situação da Operação – Simples Nacional";
// Also describes vICMSOp and vICMSDif under CST 51, so the id and the tag tell those rows apart,
// not this text.
const std::string kDescValorICMS = "Valor do ICMS";
const std::string kDescBCSTDest = "BC do ICMS ST da UF de destino";
// Serves both vBCFCPST, withheld now, and vBCFCPSTRet, withheld earlier; a change of wording shows
// up on both rows.
const std::string kDescFCPST = "Valor da Base de Cálculo do FCP por Substituição Tributária";
const std::string kDescVFCPST = "Valor do FCP retido por Substituição Tributária";
const std::string kDescPFCP = "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)";
const std::string kDescVFCP = "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)";

// Whether a "force the optional rows" option applies in the document's
// environment.
bool Aplica(TForcarGeracaoTag opcao, TvogTipoAmbiente tpAmb) {
    switch (opcao) {
        case fgtSempre: return true;
        case fgtSomenteProducao: return tpAmb == taProducao;
        case fgtSomenteHomologacao: return tpAmb == taHomologacao;
        // Leaves the switch for the shared false below. A restricted option set for the other
        // environment also gives false: fgtSomenteProducao on a homologation document forces
        // nothing.
        case fgtNunca: break;
    }
    return false;
}

// Ids of the three poverty-fund rows of a block (they differ per group).
struct IdsFCP {
    // The members point at string literals, so the struct owns nothing and can be copied freely.
    // base labels vBCFCP, aliquota labels pFCP and valor labels vFCP.
    const char* base;
    const char* aliquota;
    const char* valor;
};

// Writes the rows of the ICMS blocks for one item. Rates take four decimals
// from layout 3.10 (tcDe4, up to 7 characters) and two before (tcDe2, up to
// 5); amounts always two.
class LinhasICMS {
public:
    // Keeps references to the writer and the item, so both must outlive this object; GerarICMS
    // builds it as a local for a single item. Rate type and width are chosen together and must
    // stay in step: 18% takes 7 characters as 18.0000 and 5 as 18.00.
    LinhasICMS(TGerador& g, const TICMS& icms, double versao, bool usarDe4)
        : g_(g), c_(icms), versao_(versao), taxa_(usarDe4 ? tcDe4 : tcDe2), taxaMax_(usarDe4 ? 7 : 5) {}

    // Lower bounds on the layout version: a 4.00 document passes all three tests, a 3.10 one
    // passes V310 and V300, and a 2.00 one passes none.
    bool V400() const { return versao_ >= 4.0; }
    bool V310() const { return versao_ >= 3.1; }
    bool V300() const { return versao_ >= 3.0; }

    // occ is the minimum occurrence given to the writer: 1 for a row the group must have, 0 for an
    // optional one.
    void Valor(const char* id, const char* tag, Currency v, const std::string& desc, int occ = 1) {
        g_.wCampo(tcDe2, id, tag, 1, 15, static_cast<std::int16_t>(occ), v, desc);
    }
    // Takes type and width from the constructor, so the rates written through here change between
    // two and four decimals together. A rate with a fixed format has to call wCampo directly, as
    // pDif does under CST 53.
    void Taxa(const char* id, const char* tag, Currency v, const std::string& desc, int occ = 1) {
        g_.wCampo(taxa_, id, tag, 1, taxaMax_, static_cast<std::int16_t>(occ), v, desc);
    }

    void Orig() {
        g_.wCampo(tcStr, "N11", "orig", 1, 1, 1, OrigemMercadoriaToCode(c_.orig), "Origem da mercadoria");
    }
    // The code is a parameter and not read from the item, because GerarICMS may have replaced the
    // item's CST with 90. CSOSN works the same way for 900.
    void CST(const std::string& code) { g_.wCampo(tcStr, "N12", "CST", 2, 2, 1, code, kDescCST); }
    void CSOSN(const std::string& code) { g_.wCampo(tcStr, "N12a", "CSOSN", 3, 3, 1, code, kDescCSOSN); }

    void ModBC() {
        g_.wCampo(tcStr, "N13", "modBC", 1, 1, 1, DeterminacaoBaseIcmsToCode(c_.modBC),
                  "Modalidade de determinação da BC do ICMS");
    }
    // The caller sets the occurrence because the reduction is mandatory under CST 20, 51 and 70
    // but optional under CST 90, CSOSN 900 and the shared-operation groups.
    void PRedBC(int occ) { Taxa("N14", "pRedBC", c_.pRedBC, "Percentual da Redução de BC", occ); }
    void VBC() { Valor("N15", "vBC", c_.vBC, "Valor da BC do ICMS"); }
    void PICMS() { Taxa("N16", "pICMS", c_.pICMS, "Alíquota do imposto"); }
    void VICMS() { Valor("N17", "vICMS", c_.vICMS, kDescValorICMS); }

    // Own operation: modBC, [pRedBC right after modBC], vBC, [pRedBC after
    // vBC], pICMS, vICMS.
    void Proprio(bool pRedBCAposModBC, bool pRedBCAposVBC, int occPRedBC) {
        // Two flags are needed because the element order is fixed and the groups place pRedBC
        // differently: CST 20 and 70 before vBC, CST 90 after it. With both flags false, as for
        // CST 00 and 10, the row is left out and occPRedBC has no effect.
        ModBC();
        if (pRedBCAposModBC) PRedBC(occPRedBC);
        VBC();
        if (pRedBCAposVBC) PRedBC(occPRedBC);
        PICMS();
        VICMS();
    }

    // Poverty fund of the own operation, from 4.00 when any value is set.
    void FCP(const IdsFCP& ids, int occ = 1) {
        // Only the version is tested here; whether a fund value exists is the concern of
        // FCPSeHouver. CST 90 calls this method directly with occ 0 and so hands the writer three
        // optional rows.
        if (!V400()) return;
        Valor(ids.base, "vBCFCP", c_.vBCFCP, "Valor da Base de Cálculo do FCP", occ);
        Taxa(ids.aliquota, "pFCP", c_.pFCP, kDescPFCP, occ);
        Valor(ids.valor, "vFCP", c_.vFCP, kDescVFCP, occ);
    }
    bool TemFCP() const { return c_.vBCFCP > 0 || c_.pFCP > 0 || c_.vFCP > 0; }
    void FCPSeHouver(const IdsFCP& ids) {
        // One value is enough for the whole set: with pFCP at 2 and the other two fields at zero,
        // all three rows are written with occurrence 1.
        if (TemFCP()) FCP(ids);
    }

    // Tax substitution.
    void ST() {
        // Nothing here checks whether a substitution exists, so the caller decides: CST 10, 30 and
        // 70 call this unconditionally, CST 90 only when vBCST or vICMSST is positive. The margin
        // and the reduction are optional rows, the others mandatory.
        g_.wCampo(tcStr, "N18", "modBCST", 1, 1, 1, DeterminacaoBaseIcmsSTToCode(c_.modBCST),
                  "Modalidade de determinação da BC do ICMS ST");
        Taxa("N19", "pMVAST", c_.pMVAST, "Percentual da margem de valor Adicionado do ICMS ST", 0);
        Taxa("N20", "pRedBCST", c_.pRedBCST, "Percentual da Redução de BC do ICMS ST", 0);
        Valor("N21", "vBCST", c_.vBCST, "Valor da BC do ICMS ST");
        Taxa("N22", "pICMSST", c_.pICMSST, "Alíquota do imposto do ICMS ST");
        Valor("N23", "vICMSST", c_.vICMSST, "Valor do ICMS Substituição Tributaria");
    }

    // Poverty fund of the substitution, from 4.00 when any value is set.
    void FCPST(int occ = 1) {
        // Any one positive value lets the whole block through; three zeros, or a layout below
        // 4.00, write nothing. occ then matters only for the members that stayed at zero.
        if (!V400() || !(c_.vBCFCPST > 0 || c_.pFCPST > 0 || c_.vFCPST > 0)) return;
        Valor("N23a", "vBCFCPST", c_.vBCFCPST, kDescFCPST, occ);
        Taxa("N23b", "pFCPST", c_.pFCPST, "Percentual do FCP retido por Substituição Tributária", occ);
        Valor("N23d", "vFCPST", c_.vFCPST, kDescVFCPST, occ);
    }

    // Relief of the own ICMS, when the variant's version condition holds.
    void Desoneracao(bool versaoAtende, const char* idValor = "N27a", const char* idMotivo = "N28") {
        // Zero and negative amounts both skip the pair, and the reason depends on the amount:
        // motDesICMS without a positive vICMSDeson is not written. The version condition comes
        // from the caller because it differs, 3.00 for CST 70 but 3.10 for CST 20, 30 and 90.
        if (!versaoAtende || !(c_.vICMSDeson > 0)) return;
        Valor(idValor, "vICMSDeson", c_.vICMSDeson, "Valor do ICMS Desoneração");
        g_.wCampo(tcStr, idMotivo, "motDesICMS", 1, 2, 1, MotivoDesoneracaoICMSToCode(c_.motDesICMS),
                  "Motivo da desoneração do ICMS");
    }

    // Relief of the substituted ICMS, from 4.00.
    void DesoneracaoST() {
        // The version test can sit inside this method, unlike in Desoneracao, because its callers,
        // CST 10, 70 and 90, share the same 4.00 limit.
        if (!V400() || !(c_.vICMSSTDeson > 0)) return;
        Valor("N33a", "vICMSSTDeson", c_.vICMSSTDeson, "Valor do ICMS- ST desonerado");
        g_.wCampo(tcStr, "N33b", "motDesICMSST", 1, 2, 1, MotivoDesoneracaoICMSToCode(c_.motDesICMSST),
                  "Motivo da desoneração do ICMS- ST");
    }

    // Substitution withheld earlier (ICMS60, ICMSSN500): written when any
    // value is set or the 938 option forces it.
    void Retido(bool forcar938, const char* idPST) {
        // pST and vICMSSubstituto count in this test at any version, though their rows need 4.00.
        // A 3.10 item with only pST set therefore writes vBCSTRet and vICMSSTRet alone.
        if (!(c_.vBCSTRet > 0 || c_.pST > 0 || c_.vICMSSubstituto > 0 || c_.vICMSSTRet > 0 || forcar938)) return;
        Valor("N26", "vBCSTRet", c_.vBCSTRet, "Valor da BC do ICMS ST Retido");
        if (V400()) {
            // The id is a parameter because the same rate is N26a under CST 60 and N26.1 under
            // CSOSN 500.
            Taxa(idPST, "pST", c_.pST, "Alíquota suportada pelo Consumidor Final");
            // Normally optional; the 938 option raises the occurrence to 1, so the row is asked
            // for even when the amount is zero.
            Valor("N26b", "vICMSSubstituto", c_.vICMSSubstituto, "Valor do ICMS Substituto", forcar938 ? 1 : 0);
        }
        Valor("N27", "vICMSSTRet", c_.vICMSSTRet, "Valor do ICMS Substituição Tributaria Retido");
    }

    // Shared by FCPSTRet and the cstRep41/cstRep60 case of GerarICMS, which writes the same three
    // fields with other ids and as optional rows.
    bool TemFCPSTRet() const { return c_.vBCFCPSTRet > 0 || c_.pFCPSTRet > 0 || c_.vFCPSTRet > 0; }

    // Poverty fund withheld earlier, outside ICMSST (from 4.00, rows 1-1).
    void FCPSTRet() {
        if (!V400() || !TemFCPSTRet()) return;
        Valor("N23a", "vBCFCPSTRet", c_.vBCFCPSTRet, kDescFCPST);
        Taxa("N27b", "pFCPSTRet", c_.pFCPSTRet,
             "Percentual do FCP retido anteriormente por Substituição Tributária");
        Valor("N27d", "vFCPSTRet", c_.vFCPSTRet, kDescVFCPST);
    }

    // Effective taxation: when any value is set or the 906 option forces it.
    void Efetivo(bool forcar906) {
        // The version is left to the caller: CST 60 and CSOSN 500 check for 4.00 before calling.
        // Once past this test all four rows are mandatory, so a forced block on an item without
        // effective taxation consists of four zero values.
        if (!(c_.pRedBCEfet > 0 || c_.vBCEfet > 0 || c_.pICMSEfet > 0 || c_.vICMSEfet > 0 || forcar906)) return;
        Taxa("N34", "pRedBCEfet", c_.pRedBCEfet, "Percentual de redução da base de cálculo efetiva");
        Valor("N35", "vBCEfet", c_.vBCEfet, "Valor da base de cálculo efetiva");
        Taxa("N36", "pICMSEfet", c_.pICMSEfet, "Alíquota do ICMS efetiva");
        Valor("N37", "vICMSEfet", c_.vICMSEfet, "Valor do ICMS efetivo");
    }

    // Simplified-regime credit.
    void CreditoSN() {
        // Writes both rows unconditionally, as CSOSN 101 and 201 need; CSOSN 900 checks pCredSN
        // before it calls.
        Taxa("N29", "pCredSN", c_.pCredSN, "Alíquota aplicável de cálculo do crédito (Simples Nacional).");
        Valor("N30", "vCredICMSSN", c_.vCredICMSSN,
              "Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC 123 (Simples Nacional)");
    }

    // pBCOp and UFST of the shared-operation groups.
    void Partilha() {
        // Returns only when both fields are unset; if either is filled, both rows are written as
        // mandatory. pBCOp precedes UFST although its id is the higher one, since the order of the
        // elements in the schema counts and not the order of the ids.
        if (c_.UFST.empty() && c_.pBCOp == 0) return;
        Taxa("N25", "pBCOp", c_.pBCOp, "Percentual da BC operação própria");
        g_.wCampo(tcStr, "N24", "UFST", 2, 2, 1, c_.UFST, "UF para qual é devido o ICMS ST");
    }

    // Fixed-kind rows of the monophasic groups.
    void Quantidade(const char* tag, Currency v, const std::string& desc) {
        // Four decimals whatever the rate setting is, and optional in each monophasic group.
        // Several rows share the id N15, so only the tag identifies them.
        g_.wCampo(tcDe4, "N15", tag, 1, 15, 0, v, desc);
    }
    void AdRem(const char* tag, Currency v, const std::string& desc, int occ = 1) {
        g_.wCampo(tcDe4, "N15", tag, 1, 5, static_cast<std::int16_t>(occ), v, desc);
    }
    void ValorMono(const char* tag, Currency v, const std::string& desc, int occ = 1) {
        g_.wCampo(tcDe2, "N17", tag, 1, 15, static_cast<std::int16_t>(occ), v, desc);
    }

private:
    TGerador& g_;
    const TICMS& c_;
    double versao_;
    TvogTipoCampo taxa_;
    std::int16_t taxaMax_;
};

// GerarICMS asks this before it looks at the issuer's regime, which gives these four codes one
// common branch. A code added here also needs a case in that branch's switch, or its default
// writes the rows of cst61.
bool Monofasico(TvogCSTIcms cst) { return cst == cst02 || cst == cst15 || cst == cst53 || cst == cst61; }

// CSTs for which the NF-e layout has no group: the empty code, and codes of
// other fiscal documents (45, 80, 81, the other-state and simplified-regime
// markers).
bool SemGrupoNFe(TvogCSTIcms cst) {
    // This list has to include each code for which CSTIcmsToGroupSuffix returns an empty suffix;
    // one left out would open an inner group with the same name as the outer ICMS element.
    return cst == cst45 || cst == cst80 || cst == cst81 || cst == cstVazio || cst == cstICMSOutraUF ||
           cst == cstICMSSN;
}

// Suffix of the inner group's tag for a CST; empty for the codes without a
// group of their own in the NF-e layout.
std::string CSTIcmsToGroupSuffix(TvogCSTIcms cst, double versao) {
    switch (cst) {
        case cst00: return "00";
        case cst10: return "10";
        case cst20: return "20";
        case cst30: return "30";
        // These three share the group ICMS40; the CST row inside still shows which of them the
        // item has.
        case cst40:
        case cst41:
        case cst50: return "40";
        case cst51: return "51";
        case cst60: return "60";
        case cst70: return "70";
        case cst80: return "80";
        case cst81: return "81";
        case cst90: return "90";
        case cstPart10:
        case cstPart90: return "Part";
        case cstRep41: return "ST";
        // The tag depends on the layout: ICMS60 at 3.10, ICMSST at 4.00. The rows come from the
        // same case of GerarICMS either way.
        case cstRep60: return versao >= 4.0 ? "ST" : "60";
        case cst02: return "02";
        case cst15: return "15";
        case cst53: return "53";
        case cst61: return "61";
        case cst45:
        case cstVazio:
        case cstICMSOutraUF:
        case cstICMSSN: break;
    }
    return "";
}

const IdsFCP kIdsFCP{"N17a", "N17b", "N17c"};
// CST 70 gives the own-operation fund the same N23 ids that FCPST uses for the fund of the
// substitution, so vBCFCP and vBCFCPST are told apart by tag.
const IdsFCP kIdsFCP70{"N23a", "N23b", "N23d"};

}  // namespace

// Settles the options, opens the outer group and picks one of three branches: monophasic CST, CST,
// or CSOSN. Each branch opens and closes exactly one inner group, and its calls follow the element
// order of that group, so moving a call changes the XML sequence. i must be a valid index into
// Det.
void TNFeW::GerarICMS(int i) {
    TGerador& g = FGerador;
    const TNFe& nfe = *FNFe;
    const TICMS& icms = nfe.Det.Items(i)->Imposto.ICMS;
    const double versao = nfe.infNFe.Versao();
    const bool forcar938 = Aplica(FOpcoes.ForcarGerarTagRejeicao938, nfe.Ide.tpAmb);
    // Effective taxation is forced only on sales to a final consumer; the 938 option above has no
    // such condition.
    const bool forcar906 =
        nfe.Ide.indFinal == cfConsumidorFinal && Aplica(FOpcoes.ForcarGerarTagRejeicao906, nfe.Ide.tpAmb);
    LinhasICMS l(g, icms, versao, Usar_tcDe4);

    g.wGrupo("ICMS", "N01");

    // Must stay ahead of the CRT test: a simplified-regime issuer selling under CST 61 gets the
    // group ICMS61 here and would otherwise fall into the CSOSN branch.
    if (Monofasico(icms.CST)) {
        const std::string tag = "ICMS" + CSTIcmsToGroupSuffix(icms.CST, versao);
        g.wGrupo(tag, "N" + CSTIcmsToLayoutItem(icms.CST));
        l.Orig();
        l.CST(CSTIcmsToCode(icms.CST));
        switch (icms.CST) {
            case cst02:
                l.Quantidade("qBCMono", icms.qBCMono, "Quantidade tributada");
                l.AdRem("adRemICMS", icms.adRemICMS, "Alíquota ad rem do imposto");
                l.ValorMono("vICMSMono", icms.vICMSMono, "Valor do ICMS próprio");
                break;
            case cst15:
                l.Quantidade("qBCMono", icms.qBCMono, "Quantidade tributada");
                l.AdRem("adRemICMS", icms.adRemICMS, "Alíquota ad rem do imposto");
                l.ValorMono("vICMSMono", icms.vICMSMono, "Valor do ICMS próprio");
                l.Quantidade("qBCMonoReten", icms.qBCMonoReten, "Quantidade tributada sujeita a retenção");
                l.AdRem("adRemICMSReten", icms.adRemICMSReten, "Alíquota ad rem do imposto com retenção ");
                l.ValorMono("vICMSMonoReten", icms.vICMSMonoReten, "Valor do ICMS com retenção");
                // Rate reduction and its reason travel as a pair; with a zero pRedAdRem the reason
                // is not written even if it is filled.
                if (icms.pRedAdRem != 0) {
                    g.wCampo(tcDe2, "N17", "pRedAdRem", 1, 5, 1, icms.pRedAdRem,
                             "Percentual de redução do valor da alíquota adrem do ICMS");
                    g.wCampo(tcStr, "N33b", "motRedAdRem", 1, 1, 1, MotRedAdRemToCode(icms.motRedAdRem),
                             "Motivo da redução do adrem");
                }
                break;
            case cst53:
                // All amounts of this group are optional, unlike under CST 02 and 15, so rate,
                // operation value and deferral are each passed with occurrence 0.
                l.Quantidade("qBCMono", icms.qBCMono, "Quantidade tributada");
                l.AdRem("adRemICMS", icms.adRemICMS, "Alíquota ad rem do imposto", 0);
                l.ValorMono("vICMSMonoOp", icms.vICMSMonoOp, "Valor do ICMS da operação", 0);
                // Bypasses Taxa on purpose of format: this deferral rate has four decimals whether
                // or not the document's other rates do.
                g.wCampo(tcDe4, "N17", "pDif", 1, 15, 0, icms.pDif, "Percentual do diferimento");
                l.ValorMono("vICMSMonoDif", icms.vICMSMonoDif, "Valor do ICMS diferido", 0);
                l.ValorMono("vICMSMono", icms.vICMSMono, "Valor do ICMS próprio", 0);
                break;
            default:  // cst61
                l.Quantidade("qBCMonoRet", icms.qBCMonoRet, "Quantidade tributada retida anteriormente");
                l.AdRem("adRemICMSRet", icms.adRemICMSRet, "Alíquota ad rem do imposto retido anteriormente");
                l.ValorMono("vICMSMonoRet", icms.vICMSMonoRet, "Valor do ICMS retido anteriormente");
                break;
        }
        g.wGrupo("/" + tag);
    } else if (nfe.Emit.CRT == crtSimplesExcessoReceita || nfe.Emit.CRT == crtRegimeNormal) {
        // A CST the NF-e layout has no group for would give an inner element
        // (a bare ICMS, or ICMS80/ICMS81) that no NF-e schema accepts: it is
        // written as the layout's group for other situations (CST 90) and
        // reported, so the document stays valid and the caller sees the fault.
        const bool semGrupo = SemGrupoNFe(icms.CST);
        // From here on the local cst counts and not icms.CST. Tag, layout item, CST row and switch
        // have to agree: an item with cst45 becomes ICMS90 in all four.
        const TvogCSTIcms cst = semGrupo ? cst90 : icms.CST;
        const std::string tag = "ICMS" + CSTIcmsToGroupSuffix(cst, versao);
        g.wGrupo(tag, "N" + CSTIcmsToLayoutItem(cst));
        l.Orig();
        l.CST(CSTIcmsToCode(cst));
        // The item's own code still picks the message: an empty CST is reported as missing,
        // another code without a group as invalid content.
        if (semGrupo)
            g.wAlerta("N12", "CST", kDescCST,
                      ToNativeText(icms.CST == cstVazio ? "Nenhum valor informado" : "Conteúdo inválido"));
        switch (cst) {
            case cst00:
                l.Proprio(false, false, 1);
                // This group has no vBCFCP row, so the shared FCP block does not fit, and a base
                // without rate or amount does not bring in the two rows.
                if (l.V400() && (icms.pFCP > 0 || icms.vFCP > 0)) {
                    l.Taxa("N17b", "pFCP", icms.pFCP, kDescPFCP);
                    l.Valor("N17c", "vFCP", icms.vFCP, kDescVFCP);
                }
                break;
            case cst10:
                l.Proprio(false, false, 1);
                l.FCPSeHouver(kIdsFCP);
                l.ST();
                l.FCPST();
                l.DesoneracaoST();
                break;
            case cstPart10:
                // The reduction follows vBC and is optional here, unlike under CST 20; the
                // shared-operation rows must close the group.
                l.Proprio(false, true, 0);
                l.ST();
                l.FCPST();
                l.Partilha();
                break;
            case cst20:
                l.Proprio(true, false, 1);
                l.FCPSeHouver(kIdsFCP);
                l.Desoneracao(l.V310());
                break;
            case cst30:
                l.ST();
                l.FCPST();
                l.Desoneracao(l.V310());
                break;
            case cst40:
            case cst41:
            case cst50:
                // Before 3.10 the relieved amount goes out in vICMS itself, with a one-character
                // reason only when it is positive. From 3.10 it has its own vICMSDeson row.
                if (!l.V310()) {
                    l.Valor("N17", "vICMS", icms.vICMS, kDescValorICMS, 0);
                    if (icms.vICMS > 0)
                        g.wCampo(tcStr, "N28", "motDesICMS", 1, 1, 0, MotivoDesoneracaoICMSToCode(icms.motDesICMS),
                                 "Motivo da desoneração do ICMS");
                } else {
                    // The branch has already settled the version, hence the constant true; the ids
                    // differ from the N27a and N28 used by the other groups.
                    l.Desoneracao(true, "N13a", "N13b");
                }
                break;
            case cst51:
                // Proprio cannot serve this group: modBC may be absent, and the operation value,
                // the deferral rate and the deferred amount stand between pICMS and vICMS.
                if (icms.modBC != dbiNenhum) l.ModBC();
                l.PRedBC(1);
                l.VBC();
                l.PICMS();
                l.Valor("N16a", "vICMSOp", icms.vICMSOp, kDescValorICMS);
                l.Taxa("N16b", "pDif", icms.pDif, "Percentual do diferimento");
                l.Valor("N16c", "vICMSDif", icms.vICMSDif, kDescValorICMS);
                l.VICMS();
                l.FCPSeHouver(kIdsFCP);
                // Tested apart from the fund block above, so a deferred fund amount is written
                // even when vBCFCP, pFCP and vFCP are all zero.
                if (l.V400() && (icms.pFCPDif > 0 || icms.vFCPDif > 0 || icms.vFCPEfet > 0)) {
                    l.Taxa("N17d", "pFCPDif", icms.pFCPDif,
                           "Percentual do diferimento do ICMS relativo ao Fundo de Combate à Pobreza (FCP)");
                    l.Valor("N17e", "vFCPDif", icms.vFCPDif,
                            "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP) diferido");
                    l.Valor("N17f", "vFCPEfet", icms.vFCPEfet,
                            "Valor efetivo do ICMS relativo ao Fundo de Combate à Pobreza (FCP)", 0);
                }
                break;
            case cst60:
                // Layouts before 2.00 carry the withheld substitution in the ordinary vBCST and
                // vICMSST fields, so vBCSTRet and vICMSSTRet are not read for them.
                if (versao < 2.00) {
                    l.Valor("N21", "vBCST", icms.vBCST, "Valor da BC do ICMS ST");
                    l.Valor("N23", "vICMSST", icms.vICMSST, "Valor do ICMS Substituição Tributaria");
                } else {
                    l.Retido(forcar938, "N26a");
                    if (l.V400()) {
                        l.FCPSTRet();
                        l.Efetivo(forcar906);
                    }
                }
                break;
            case cst70:
                l.Proprio(true, false, 1);
                l.FCPSeHouver(kIdsFCP70);
                l.ST();
                l.FCPST();
                l.Desoneracao(l.V300());
                l.DesoneracaoST();
                break;
            case cst90:
            case cstPart90:
                // Base or amount decides: a pICMS of 18 with vBC and vICMS at zero does not bring
                // in the own-operation rows.
                if (icms.vBC > 0 || icms.vICMS > 0) l.Proprio(false, true, 0);
                if (cst == cst90) l.FCP(kIdsFCP, 0);
                if (icms.vBCST > 0 || icms.vICMSST > 0) l.ST();
                l.FCPST(0);
                // The two codes share the blocks above but end differently: CST 90 with the relief
                // rows, the shared operation with pBCOp and UFST.
                if (cst == cst90) {
                    l.Desoneracao(l.V310());
                    l.DesoneracaoST();
                } else {
                    l.Partilha();
                }
                break;
            case cstRep41:
            case cstRep60: {
                // Here the option changes only the two 4.00 rows from optional to mandatory;
                // vBCSTRet and vICMSSTRet are written regardless, unlike in Retido.
                const int occForcado = forcar938 ? 1 : 0;
                l.Valor("N26", "vBCSTRet", icms.vBCSTRet, "BC do ICMS ST retido");
                if (l.V400()) {
                    l.Taxa("N26a", "pST", icms.pST, "Alíquota suportada pelo Consumidor Final", occForcado);
                    l.Valor("N26b", "vICMSSubstituto", icms.vICMSSubstituto, "Valor do ICMS Substituto", occForcado);
                }
                l.Valor("N27", "vICMSSTRet", icms.vICMSSTRet, "Valor do ICMS Substituição Tributaria Retido");
                if (l.TemFCPSTRet()) {
                    l.Valor("N27a", "vBCFCPSTRet", icms.vBCFCPSTRet, "Valor da Base de Cálculo do FCP", 0);
                    l.Taxa("N27b", "pFCPSTRet", icms.pFCPSTRet, kDescPFCP, 0);
                    l.Valor("N27c", "vFCPSTRet", icms.vFCPSTRet, kDescVFCP, 0);
                }
                l.Valor("N31", "vBCSTDest", icms.vBCSTDest, kDescBCSTDest);
                l.Valor("N32", "vICMSSTDest", icms.vICMSSTDest, kDescBCSTDest);
                l.Efetivo(forcar906);
                break;
            }
            default:
                break;
        }
        g.wGrupo("/" + tag);
    } else {
        // Simplified regime. An empty CSOSN would give a bare inner ICMSSN
        // element: it is written as the group for other situations (900).
        const bool semCSOSN = icms.CSOSN == csosnVazio;
        // As with the CST, the replaced value drives tag, id, code and switch alike, so an item
        // without CSOSN is written as ICMSSN900 throughout.
        const TvogCSOSNIcms csosn = semCSOSN ? csosn900 : icms.CSOSN;
        const std::string tag = "ICMSSN" + CSOSNIcmsToGroupSuffix(csosn);
        g.wGrupo(tag, "N" + CSOSNIcmsToLayoutItem(csosn));
        l.Orig();
        l.CSOSN(CSOSNIcmsToCode(csosn));
        if (semCSOSN) g.wAlerta("N12a", "CSOSN", kDescCSOSN, ToNativeText("Nenhum valor informado"));
        switch (csosn) {
            case csosn101: l.CreditoSN(); break;
            case csosn201:
                l.ST();
                l.FCPST();
                l.CreditoSN();
                break;
            case csosn202:
            case csosn203:
                l.ST();
                l.FCPST();
                break;
            case csosn500:
                // Same sequence as CST 60 from 2.00 on, except for the id of pST and the absence
                // of a branch for older layouts.
                l.Retido(forcar938, "N26.1");
                if (l.V400()) {
                    l.FCPSTRet();
                    l.Efetivo(forcar906);
                }
                break;
            case csosn900:
                // CSOSN 900 follows CST 90 in testing each block by its amounts, but it has no
                // own-operation fund and no relief, and it ends with the credit when pCredSN is
                // positive.
                if (icms.vBC > 0 || icms.vICMS > 0) l.Proprio(false, true, 0);
                if (icms.vBCST > 0 || icms.vICMSST > 0) l.ST();
                l.FCPST();
                if (icms.pCredSN > 0) l.CreditoSN();
                break;
            default:  // 102, 103, 300, 400: nothing beyond orig and CSOSN
                break;
        }
        g.wGrupo("/" + tag);
    }

    g.wGrupo("/ICMS");
}

}  // namespace vrel
