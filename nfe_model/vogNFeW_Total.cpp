// The document-level groups after the invoice lines: total (ICMSTot,
// ISSQNtot, retTrib), transp (carrier, retained ICMS, vehicle, trailers,
// volumes) and cobr (invoice and instalments). The totals are copied from the
// model as they stand; nothing is added up here.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/ItemTaxCodes.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

const std::string kDescUF = "Sigla da UF";
const std::string kDescVServ =
    "Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do Serviço";
const std::string kDescMunFG = "Código do Município FG";

using vogNFeW::Invalido;
using vogNFeW::MaximoOcorrencias;

bool Preenchido(const std::string& text) { return !Trim(text).empty(); }

// An amount: tcDe2, 1-15.
void Valor(TGerador& g, const char* id, const char* tag, Currency v, const std::string& desc, int occ) {
    g.wCampo(tcDe2, id, tag, 1, 15, static_cast<std::int16_t>(occ), v, desc);
}

// An optional row whose value has a TXT record of its own: the record is
// selected just before the row and only when the row is written (so the TXT
// holds no empty record for a value the document lacks); afterwards the
// group's own records are current again.
void LinhaComRegistro(TGerador& g, bool escrita, const char* registro, const char* grupo,
                      const std::function<void()>& linha) {
    // escrita governs just the TXT record. The row itself runs either way, and its own occurrence
    // value decides what reaches the XML, so the condition passed in has to agree with when the
    // row is written.
    if (escrita) g.gtNivel(registro);
    linha();
    g.IDNivel = grupo;
}

// The rows shared by veicTransp and reboque; ids holds the ids of placa, UF
// and RNTC.
template <typename TVeiculo>
void GerarVeiculo(TGerador& g, const char* grupo, const char* idGrupo, const char* const (&ids)[3],
                  const TVeiculo& v) {
    // A template because the vehicle and the trailer are separate model types that share the
    // members placa, UF and RNTC. The plate is a required row: a vehicle known by its RNTC alone
    // still sends an empty plate to wCampo as mandatory.
    g.wGrupo(grupo, idGrupo);
    g.wCampo(tcStr, ids[0], "placa", 6, 7, 1, v.placa, "Placa do Veículo");
    g.wCampo(tcStr, ids[1], "UF", 2, 2, 0, v.UF, kDescUF);
    if (!v.UF.empty() && !IsValidUfAbbrev(v.UF)) g.wAlerta(ids[1], "UF", kDescUF, Invalido());
    g.wCampo(tcStr, ids[2], "RNTC", 1, 20, 0, v.RNTC, "Registro Nacional de Transportador de Carga (ANTT)");
    g.wGrupo("/" + std::string(grupo));
}

}  // namespace

// ---- total ---------------------------------------------------------------------

void TNFeW::GerarTotal() {
    // ICMSTot is written for each document, while GerarISSQNtot and GerarRetTrib return without
    // writing when the amounts they test are not above zero. total must be open before the three
    // calls, since they write their groups into it.
    TGerador& g = FGerador;
    g.wGrupo("total", "W01");
    GerarICMSTot();
    GerarISSQNtot();
    GerarRetTrib();
    g.wGrupo("/total");
}

void TNFeW::GerarICMSTot() {
    TGerador& g = FGerador;
    const TICMSTot& t = FNFe->Total.ICMSTot;
    const double versao = FNFe->infNFe.Versao();
    const bool v310 = versao >= 3.10;
    const bool v400 = versao >= 4.00;
    const std::string descICMS = "Valor do ICMS";
    const std::string descFCPST = "Valor do FCP retido por Substituição Tributária";

    g.wGrupo("ICMSTot", "W02");
    Valor(g, "W03", "vBC", t.vBC, "Valor da BC do ICMS", 1);
    Valor(g, "W04", "vICMS", t.vICMS, descICMS, 1);
    if (v310) {
        Valor(g, "W04a", "vICMSDeson", t.vICMSDeson, "Valor do ICMS Desoneração", 1);
        // The condition repeats what makes the optional row appear: with a share of 0 no W04c
        // record is selected, and W02 is current again in both cases. Each of the three shares is
        // handled alone, so a document may have one without the others.
        LinhaComRegistro(g, t.vFCPUFDest != 0, "W04c", "W02",
                         [&] { Valor(g, "W04c", "vFCPUFDest", t.vFCPUFDest, descICMS, 0); });
        LinhaComRegistro(g, t.vICMSUFDest != 0, "W04e", "W02",
                         [&] { Valor(g, "W04e", "vICMSUFDest", t.vICMSUFDest, descICMS, 0); });
        LinhaComRegistro(g, t.vICMSUFRemet != 0, "W04g", "W02",
                         [&] { Valor(g, "W04g", "vICMSUFRemet", t.vICMSUFRemet, descICMS, 0); });
    }
    if (v400) Valor(g, "W04h", "vFCP", t.vFCP, "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)", 1);
    Valor(g, "W05", "vBCST", t.vBCST, "Valor da BC do ICMS ST", 1);
    Valor(g, "W06", "vST", t.vST, "Valor TOTAL Icms substituição Tributária", 1);
    if (v400) {
        Valor(g, "W06a", "vFCPST", t.vFCPST, descFCPST, 1);
        Valor(g, "W06b", "vFCPSTRet", t.vFCPSTRet, descFCPST, 1);
        // The Mono quantities go through the same helper as the amounts and so get its tcDe2
        // format. Unlike the FCP rows just above, the six Mono rows are optional.
        Valor(g, "W06b1", "qBCMono", t.qBCMono, "Quantidade tributada", 0);
        Valor(g, "W06c", "vICMSMono", t.vICMSMono, "Valor do ICMS próprio", 0);
        Valor(g, "W06c1", "qBCMonoReten", t.qBCMonoReten, "Quantidade tributada sujeita a retenção", 0);
        Valor(g, "W06d", "vICMSMonoReten", t.vICMSMonoReten, "Valor do ICMS com retenção", 0);
        Valor(g, "W06d1", "qBCMonoRet", t.qBCMonoRet, "Quantidade tributada retida anteriormente", 0);
        Valor(g, "W06e", "vICMSMonoRet", t.vICMSMonoRet, "Valor do ICMS retido anteriormente", 0);
    }
    Valor(g, "W07", "vProd", t.vProd, "Valor Total Bruto dos Produtos ou Serviços", 1);
    Valor(g, "W08", "vFrete", t.vFrete, "Valor Total do Frete", 1);
    Valor(g, "W09", "vSeg", t.vSeg, "Valor Total do Seguro", 1);
    Valor(g, "W10", "vDesc", t.vDesc, "Valor do desconto", 1);
    Valor(g, "W11", "vII", t.vII, "Valor do Imposto de Importação", 1);
    Valor(g, "W12", "vIPI", t.vIPI, "Valor do Imposto sobre Produtos Industrializados", 1);
    if (v400) Valor(g, "W12a", "vIPIDevol", t.vIPIDevol, "Valor do IPI Devolvido", 1);
    Valor(g, "W13", "vPIS", t.vPIS, "Valor do PIS", 1);
    Valor(g, "W14", "vCOFINS", t.vCOFINS, "Valor do COFINS", 1);
    Valor(g, "W15", "vOutro", t.vOutro, "Outras Despesas Acessórias", 1);
    Valor(g, "W16", "vNF", t.vNF, "Valor Total do DF-e", 1);
    Valor(g, "W16a", "vTotTrib", t.vTotTrib, "Valor Aproximado Total de Tributos", 0);
    g.wGrupo("/ICMSTot");
}

void TNFeW::GerarISSQNtot() {
    const TISSQNtot& t = FNFe->Total.ISSQNtot;
    // Five amounts decide whether the group exists. The deductions, discounts and vISSRet further
    // down are not part of the test, so a document with a withheld ISS but zero in the five has no
    // ISSQNtot. The comparison is with greater than zero, which leaves a negative amount out too.
    if (!(t.vServ > 0 || t.vBC > 0 || t.vISS > 0 || t.vPIS > 0 || t.vCOFINS > 0)) return;
    TGerador& g = FGerador;
    g.wGrupo("ISSQNtot", "W17");
    Valor(g, "W18", "vServ", t.vServ, kDescVServ, 0);
    Valor(g, "W19", "vBC", t.vBC, "Valor da BC do ICMS", 0);
    Valor(g, "W20", "vISS", t.vISS, "Valor do Imposto sobre Serviço", 0);
    Valor(g, "W21", "vPIS", t.vPIS, "Valor do PIS", 0);
    Valor(g, "W22", "vCOFINS", t.vCOFINS, "Valor do COFINS", 0);
    if (FNFe->infNFe.Versao() >= 3.10) {
        // From 3.10 the service date is a required row, so dCompet has to be set whenever one of
        // the five amounts opens the group.
        g.wCampo(tcDat, "W22a", "dCompet", 10, 10, 1, TFieldValue::FromDateTime(t.dCompet),
                 "Data da Prestação do Serviço");
        Valor(g, "W22b", "vDeducao", t.vDeducao, "Valor da Dedução", 0);
        Valor(g, "W22c", "vOutro", t.vOutro, "Valor Outras Deduções", 0);
        Valor(g, "W22d", "vDescIncond", t.vDescIncond, "Valor Desconto Incondicionado", 0);
        Valor(g, "W22e", "vDescCond", t.vDescCond, "Valor Desconto Condicionado", 0);
        Valor(g, "W22f", "vISSRet", t.vISSRet, "Valor Retenção ISS", 0);
        if (t.cRegTrib != RTISSNenhum)
            g.wCampo(tcStr, "W22g", "cRegTrib", 1, 1, 0, RegTribISSQNToCode(t.cRegTrib),
                     "Código do Regime Especial de Tributação");
    }
    g.wGrupo("/ISSQNtot");
}

void TNFeW::GerarRetTrib() {
    const TretTrib& t = FNFe->Total.retTrib;
    // Here the test covers all seven rows of the group, so one amount above zero is enough to have
    // it written. The rows are optional: a document with vRetPIS alone needs no other value.
    if (!(t.vRetPIS > 0 || t.vRetCOFINS > 0 || t.vRetCSLL > 0 || t.vBCIRRF > 0 || t.vIRRF > 0 ||
          t.vBCRetPrev > 0 || t.vRetPrev > 0))
        return;
    TGerador& g = FGerador;
    g.wGrupo("retTrib", "W23");
    Valor(g, "W24", "vRetPIS", t.vRetPIS, "Valor Retido do PIS", 0);
    Valor(g, "W25", "vRetCOFINS", t.vRetCOFINS, "Valor Retido do COFINS", 0);
    Valor(g, "W26", "vRetCSLL", t.vRetCSLL, "Valor Retido da CONTRIBUIÇÃO SOCIAL SOBRE O LUCRO LÍQUIDO", 0);
    Valor(g, "W27", "vBCIRRF", t.vBCIRRF, "Base de Cálculo do IRRF", 0);
    Valor(g, "W28", "vIRRF", t.vIRRF, "Valor do Imposto de Renda Retido na Fonte", 0);
    Valor(g, "W29", "vBCRetPrev", t.vBCRetPrev, "Base de Cálculo da Retenção da Previdência Social", 0);
    Valor(g, "W30", "vRetPrev", t.vRetPrev, "Valor da Retenção da Previdência Social", 0);
    g.wGrupo("/retTrib");
}

// ---- cobr ----------------------------------------------------------------------

void TNFeW::GerarCobr() {
    const TCobr& cobr = FNFe->Cobr;
    const TFat& fat = cobr.Fat;
    // Invoice and instalments are independent parts: a fat can stand without dup and the reverse.
    // GerarFat does no test of its own, so it must be called under temFat; GerarDup writes nothing
    // for an empty list and can be called as it is.
    const bool temFat = Preenchido(fat.nFat) || fat.vOrig > 0 || fat.vDesc > 0 || fat.vLiq > 0;
    if (!temFat && cobr.Dup.Count() == 0) return;
    TGerador& g = FGerador;
    g.wGrupo("cobr", "Y01");
    if (temFat) GerarFat();
    GerarDup();
    g.wGrupo("/cobr");
}

void TNFeW::GerarFat() {
    TGerador& g = FGerador;
    const TFat& fat = FNFe->Cobr.Fat;
    // Without the option CamposFatObrigatorios, or below 4.00, the four rows are optional. With
    // both, occ is 1 and a discount of 0 is a required value too.
    const int occ = FOpcoes.CamposFatObrigatorios && FNFe->infNFe.Versao() >= 4.00 ? 1 : 0;
    g.wGrupo("fat", "Y02");
    g.wCampo(tcStr, "Y03", "nFat", 1, 60, static_cast<std::int16_t>(occ), fat.nFat, "Número da fatura");
    Valor(g, "Y04", "vOrig", fat.vOrig, "Valor Original da Fatura", occ);
    Valor(g, "Y05", "vDesc", fat.vDesc, "Valor do desconto", occ);
    Valor(g, "Y06", "vLiq", fat.vLiq, "Valor Líquido da Fatura", occ);
    g.wGrupo("/fat");
}

void TNFeW::GerarDup() {
    TGerador& g = FGerador;
    const TDupCollection& list = FNFe->Cobr.Dup;
    // Number and due date become required in 4.00; the amount is required in all versions. A
    // document in 3.10 may thus have an instalment with just vDup.
    const std::int16_t occ = FNFe->infNFe.Versao() >= 4.00 ? 1 : 0;
    for (int j = 0; j < list.Count(); ++j) {
        const TDupCollectionItem& dup = *list.Items(j);
        g.wGrupo("dup", "Y07");
        g.wCampo(tcStr, "Y08", "nDup", 1, 60, occ, dup.nDup, "Número da duplicata");
        g.wCampo(tcDat, "Y09", "dVenc", 10, 10, occ, TFieldValue::FromDateTime(dup.dVenc), "Data de vencimento");
        Valor(g, "Y10", "vDup", dup.vDup, "Valor da duplicata", 1);
        g.wGrupo("/dup");
    }
    if (list.Count() > 120) g.wAlerta("Y07", "dup", "Numero do item", MaximoOcorrencias(120));
}

// ---- transp --------------------------------------------------------------------

void TNFeW::GerarTransp() {
    TGerador& g = FGerador;
    const TTransp& transp = FNFe->Transp;
    g.wGrupo("transp", "X01");
    // transp and modFrete are written for each document, even with no carrier: the freight
    // modality is required, and the methods called next write nothing when they have no data.
    g.wCampo(tcStr, "X02", "modFrete", 1, 1, 1, ModalidadeFreteToCode(transp.modFrete), "Modalidade do Frete");
    GerarTransporta();
    GerarRetTransp();
    GerarVeicTransp();
    GerarReboque();
    // The nested groups above left no current group; the wagon and the ferry
    // have TXT records of their own.
    g.IDNivel = "X01";
    LinhaComRegistro(g, Preenchido(transp.vagao), "X25a", "X01", [&] {
        g.wCampo(tcStr, "X25a", "vagao", 1, 20, 0, transp.vagao, "Identificação do vagão");
    });
    LinhaComRegistro(g, Preenchido(transp.balsa), "X25b", "X01", [&] {
        g.wCampo(tcStr, "X25b", "balsa", 1, 20, 0, transp.balsa, "Identificação da balsa");
    });
    GerarVol();
    g.wGrupo("/transp");
}

void TNFeW::GerarTransporta() {
    const TTransporta& t = FNFe->Transp.Transporta;
    if (!(Preenchido(t.CNPJCPF) || Preenchido(t.xNome) || Preenchido(t.IE) || Preenchido(t.xEnder) ||
          Preenchido(t.xMun) || Preenchido(t.UF)))
        return;
    TGerador& g = FGerador;
    g.wGrupo("transporta", "X03");
    // wCampoCNPJCPF gets the ids of both tags, X04 and X05, because the model has one field for
    // either document. Skipping the call for a blank field lets a carrier be given by name alone.
    if (Preenchido(t.CNPJCPF)) g.wCampoCNPJCPF("X04", "X05", t.CNPJCPF, true, true);
    g.wCampo(tcStr, "X06", "xNome", 1, 60, 0, t.xNome, "Razão Social ou Nome");
    const bool isento = Trim(t.IE) == "ISENTO";
    g.wCampo(tcStr, "X07", "IE", 2, 14, 0, isento ? t.IE : DigitsOnly(t.IE), "Inscrição Estadual");
    // Runs only if ValidarInscricoes says so, and uses the text from the model together with the
    // carrier's state, because the format of a state registration differs from state to state.
    if (!isento && FOpcoes.ValidarInscricoes() && !t.IE.empty() && !IsValidStateRegistration(t.IE, t.UF))
        g.wAlerta("X07", "IE", "Inscrição Estadual", Invalido());
    g.wCampo(tcStr, "X08", "xEnder", 1, 60, 0, t.xEnder, "Endereço Completo");
    g.wCampo(tcStr, "X09", "xMun", 1, 60, 0, t.xMun, "Nome do Município");
    if (Preenchido(t.UF)) {
        g.wCampo(tcStr, "X10", "UF", 1, 2, 0, t.UF, kDescUF);
        if (!IsValidUfAbbrev(t.UF)) g.wAlerta("X10", "UF", kDescUF, Invalido());
    }
    g.wGrupo("/transporta");
}

void TNFeW::GerarRetTransp() {
    const TretTransp& r = FNFe->Transp.retTransp;
    // One value opens the group and then all six rows are required, so a retained ICMS without a
    // CFOP sends the empty CFOP to wCampo as mandatory, and cMunFG is checked even when it is 0.
    if (!(r.vServ > 0 || r.vBCRet > 0 || r.pICMSRet > 0 || r.vICMSRet > 0 || Preenchido(r.CFOP) || r.cMunFG > 0))
        return;
    TGerador& g = FGerador;
    g.wGrupo("retTransp", "X11");
    Valor(g, "X12", "vServ", r.vServ, kDescVServ, 1);
    Valor(g, "X13", "vBCRet", r.vBCRet, "BC da Retenção do ICMS", 1);
    // A rate the layout takes with up to four decimals from 3.10.
    g.wCampo(Usar_tcDe4 ? tcDe4 : tcDe2, "X14", "pICMSRet", 1, Usar_tcDe4 ? 7 : 5, 1, r.pICMSRet,
             "Alíquota da Retenção");
    Valor(g, "X15", "vICMSRet", r.vICMSRet, "Valor do ICMS Retido", 1);
    // 5.353 in the model becomes 5353, which fits the fixed length of 4.
    g.wCampo(tcEsp, "X16", "CFOP", 4, 4, 1, DigitsOnly(r.CFOP), "CFOP");
    g.wCampo(tcStr, "X17", "cMunFG", 7, 7, 1, IntToStr(r.cMunFG), kDescMunFG);
    if (!IsValidMunicipalityCode(r.cMunFG)) g.wAlerta("X17", "cMunFG", kDescMunFG, Invalido());
    g.wGrupo("/retTransp");
}

void TNFeW::GerarVeicTransp() {
    const TveicTransp& v = FNFe->Transp.veicTransp;
    if (!(Preenchido(v.placa) || Preenchido(v.UF) || Preenchido(v.RNTC))) return;
    static const char* const ids[3] = {"X19", "X20", "X21"};
    GerarVeiculo(FGerador, "veicTransp", "X18", ids, v);
}

void TNFeW::GerarReboque() {
    TGerador& g = FGerador;
    const TreboqueCollection& list = FNFe->Transp.Reboque;
    if (list.Count() > 5) g.wAlerta("X22", "reboque", "Reboque", MaximoOcorrencias(5));
    static const char* const ids[3] = {"X23", "X24", "X25"};
    for (int j = 0; j < list.Count(); ++j) GerarVeiculo(g, "reboque", "X22", ids, *list.Items(j));
}

void TNFeW::GerarVol() {
    TGerador& g = FGerador;
    const TVolCollection& list = FNFe->Transp.Vol;
    for (int j = 0; j < list.Count(); ++j) {
        const TVolCollectionItem& vol = *list.Items(j);
        g.wGrupo("vol", "X26");
        g.wCampo(tcInt64, "X27", "qVol", 1, 15, 1, vol.qVol, "Quantidade de volumes transportados");
        g.wCampo(tcStr, "X28", "esp", 1, 60, 0, vol.esp, "Espécie dos volumes transportados");
        g.wCampo(tcStr, "X29", "marca", 1, 60, 0, vol.marca, "Marca dos volumes transportados");
        g.wCampo(tcStr, "X30", "nVol", 1, 60, 0, vol.nVol, "Numeração dos volumes transportados");
        g.wCampo(tcDe3, "X31", "pesoL", 1, 15, 0, vol.pesoL, "Peso Líquido (em kg)");
        g.wCampo(tcDe3, "X32", "pesoB", 1, 15, 0, vol.pesoB, "Peso Bruto (em kg)");
        GerarLacres(j);
        g.wGrupo("/vol");
    }
}

// i must be a valid index of Transp.Vol, and the call has to come before vol is closed so that the
// seals end up inside their own volume. Each seal gets a lacres group with one nLacre: three seals
// give three groups, and without seals nothing is written.
void TNFeW::GerarLacres(int i) {
    TGerador& g = FGerador;
    const TLacresCollection& list = FNFe->Transp.Vol.Items(i)->Lacres;
    for (int j = 0; j < list.Count(); ++j) {
        g.wGrupo("lacres", "X33");
        g.wCampo(tcStr, "X34", "nLacre", 1, 60, 1, list.Items(j)->nLacre, "Número dos Lacres");
        g.wGrupo("/lacres");
    }
}

}  // namespace vrel
