// The groups after cobr: payments (pag), the transaction intermediary,
// additional information (infAdic with its observations and referenced
// processes), export, public purchase, sugar-cane supply and the technical
// contact; and the municipality resolution that the address writers use.
#include <cstdint>
#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

const std::string kDescCampo = "Identificação do Campo";
const std::string kDescUFEmbarque = "Sigla da UF onde ocorrerá o embarque dos produtos";
const std::string kDescLocalEmbarque = "Local onde ocorrerá o embarque dos produtos";
constexpr int kPaisBrasil = 1058;
constexpr int kMunicipioExterior = 9999999;
const std::string kExterior = "EXTERIOR";

using vogNFeW::Invalido;
using vogNFeW::MaximoOcorrencias;
using vogNFeW::XmlText;

// Text made up of blanks counts as not filled in, so a group whose fields hold spaces alone is
// left out instead of being opened empty.
bool Preenchido(const std::string& text) { return !Trim(text).empty(); }

}  // namespace

// Writes one observation for obsCont or obsFisco. The field name comes in twice because the two
// callers differ: xCampo goes into the attribute, campoChecado is the text the checks look at. The
// checks report through alerts and do not stop the writing, so the element comes out even with a
// name that fails them.
void vogNFeW::GerarObservacao(TGerador& g, const char* grupo, const char* idGrupo, const char* idCampo,
                              const char* idTexto, const std::string& xCampo, const std::string& campoChecado,
                              const std::string& xTexto) {
    g.wGrupo(std::string(grupo) + " xCampo=\"" + XmlText(xCampo) + "\"", idGrupo);
    if (Length(campoChecado) > 20)
        g.wAlerta(idCampo, "xCampo", kDescCampo, ToNativeText("Tamanho maior que o máximo permitido"));
    if (campoChecado.empty()) g.wAlerta(idCampo, "xCampo", kDescCampo, ToNativeText("Nenhum valor informado"));
    g.wCampo(tcStr, idTexto, "xTexto", 1, 60, 1, xTexto, "Conteúdo do Campo");
    g.wGrupo("/" + std::string(grupo));
}

// ---- pag -----------------------------------------------------------------------

void TNFeW::GerarPag() {
    // From 4.00 a single pag holds one detPag per payment; below it, each payment is a pag of its
    // own. Two payments thus give one pag with two detPag in 4.00, and two pag groups in 3.10. The
    // rows inside are the same except indPag, which belongs to detPag alone.
    TGerador& g = FGerador;
    const TpagCollection& pag = FNFe->pag;
    const bool v400 = FNFe->infNFe.Versao() >= 4.00;
    const std::string descVPag = "Valor do Pagamento";

    if (v400) g.wGrupo("pag", "YA01");
    for (int j = 0; j < pag.Count(); ++j) {
        const TpagCollectionItem& p = *pag.Items(j);
        if (v400) {
            g.wGrupo("detPag", "YA01a");
            g.wCampo(tcStr, "YA01b", "indPag", 1, 1, 0, IndicadorPagamentoToCode(p.indPag),
                     "Indicador da forma de pagamento");
        } else {
            g.wGrupo("pag", "YA01");
        }
        g.wCampo(tcStr, "YA02", "tPag", 2, 2, 1, FormaPagamentoToCode(p.tPag), "Forma de Pagamento");
        g.wCampo(tcStr, "YA02a", "xPag", 2, 60, 0, p.xPag, "Descrição da forma de Pagamento");
        g.wCampo(tcDe2, "YA03", "vPag", 1, 15, 1, p.vPag, descVPag);
        // tpIntegra alone decides whether card is written: with tiNaoInformado, a CNPJ, a card
        // brand or an authorization number in the item is left out.
        if (p.tpIntegra != tiNaoInformado) {
            g.wGrupo("card", "YA04");
            g.wCampo(tcStr, "YA04a", "tpIntegra", 1, 1, 1, tpIntegraToCode(p.tpIntegra),
                     "Tipo de Integração para pagamento");
            g.wCampo(tcStr, "YA05", "CNPJ", 14, 14, 0, p.CNPJ, "CNPJ(MF)");
            g.wCampo(tcStr, "YA06", "tBand", 2, 2, 0, BandeiraCartaoToCode(p.tBand),
                     "Bandeira da Operadora de Cartão");
            g.wCampo(tcStr, "YA07", "cAut", 1, 20, 0, p.cAut, "Número da Autorização");
            g.wGrupo("/card");
        }
        g.wGrupo(v400 ? "/detPag" : "/pag");
    }
    if (v400) {
        // The layout requires at least one detPag: a document without any
        // payment is written as "without payment" (90) with a zero value, and
        // reported.
        if (pag.Count() == 0) {
            g.wAlerta("YA01a", "detPag", "Grupo Detalhamento do Pagamento", ToNativeText("Nenhum valor informado"));
            g.wGrupo("detPag", "YA01a");
            g.wCampo(tcStr, "YA02", "tPag", 2, 2, 1, FormaPagamentoToCode(fpSemPagamento), "Forma de Pagamento");
            g.wCampo(tcDe2, "YA03", "vPag", 1, 15, 1, Currency(0), descVPag);
            g.wGrupo("/detPag");
        }
        // After the last detPag the current group is pag again; the change has
        // a TXT record of its own, selected only when the change is written.
        g.IDNivel = "YA01";
        // vTroco belongs to the whole collection, not to a payment, so it is written once, after
        // the loop over the payments and before pag closes.
        if (pag.vTroco != 0) g.gtNivel("YA09");
        g.wCampo(tcDe2, "YA09", "vTroco", 1, 15, 0, pag.vTroco, descVPag);
        g.wGrupo("/pag");
    }
    // The payments are already written by now: 100 pass, and from the 101st on the surplus is
    // reported, not cut.
    if (pag.Count() > 100) g.wAlerta("YA01", "pag", "", MaximoOcorrencias(100));
}

// Either field is enough to open the group, but inside it both are required rows: an identifier
// without a CNPJ still sends the empty CNPJ to wCampo as a mandatory value.
void TNFeW::GerarInfIntermed() {
    const TinfIntermed& inf = FNFe->infIntermed;
    if (!(Preenchido(inf.CNPJ) || Preenchido(inf.idCadIntTran))) return;
    TGerador& g = FGerador;
    g.wGrupo("infIntermed", "YB01");
    g.wCampo(tcStr, "YB02", "CNPJ", 14, 14, 1, inf.CNPJ, "CNPJ do Intermediador da Transação");
    g.wCampo(tcStr, "YB03", "idCadIntTran", 2, 60, 1, inf.idCadIntTran,
             "Nome do usuário ou identificação do perfil do vendedor no site do intermediador");
    g.wGrupo("/infIntermed");
}

// ---- infAdic -------------------------------------------------------------------

void TNFeW::GerarInfAdic() {
    // Either text or an entry in one of the three lists opens infAdic. The list methods do not
    // open it themselves, so they must run between its start and closing tags, in the order the
    // NF-e schema sets: obsCont, obsFisco, procRef.
    const TInfAdic& inf = FNFe->InfAdic;
    if (!(Preenchido(inf.infAdFisco) || Preenchido(inf.infCpl) || inf.obsCont.Count() > 0 ||
          inf.obsFisco.Count() > 0 || inf.procRef.Count() > 0))
        return;
    TGerador& g = FGerador;
    g.wGrupo("infAdic", "Z01");
    g.wCampo(tcStr, "Z02", "infAdFisco", 1, 2000, 0, inf.infAdFisco, "Informações adicionais de interesse do Fisco");
    g.wCampo(tcStr, "Z03", "infCpl", 1, 5000, 0, inf.infCpl,
             "Informações complementares de interesse do contribuinte");
    GerarObsCont();
    GerarObsFisco();
    GerarProcRef();
    g.wGrupo("/infAdic");
}

void TNFeW::GerarObsCont() {
    TGerador& g = FGerador;
    const TobsContCollection& list = FNFe->InfAdic.obsCont;
    if (list.Count() > 10)
        g.wAlerta("Z04", "obsCont", "Observações de interesse do contribuite", MaximoOcorrencias(10));
    for (int j = 0; j < list.Count(); ++j) {
        const TobsContCollectionItem& obs = *list.Items(j);
        // The attribute gets the name untrimmed, while the checks get it trimmed: 18 letters with
        // 4 spaces around them count as 18, not 22, and pass the limit of 20.
        vogNFeW::GerarObservacao(g, "obsCont", "Z04", "ZO5", "Z06", obs.xCampo, Trim(obs.xCampo), obs.xTexto);
    }
}

void TNFeW::GerarObsFisco() {
    TGerador& g = FGerador;
    const TobsFiscoCollection& list = FNFe->InfAdic.obsFisco;
    if (list.Count() > 10) g.wAlerta("Z07", "obsFisco", "Observações de interesse do fisco", MaximoOcorrencias(10));
    for (int j = 0; j < list.Count(); ++j) {
        const TobsFiscoCollectionItem& obs = *list.Items(j);
        const std::string campo = Trim(obs.xCampo);
        vogNFeW::GerarObservacao(g, "obsFisco", "Z07", "ZO8", "Z09", campo, campo, obs.xTexto);
    }
}

void TNFeW::GerarProcRef() {
    TGerador& g = FGerador;
    const TprocRefCollection& list = FNFe->InfAdic.procRef;
    for (int j = 0; j < list.Count(); ++j) {
        const TprocRefCollectionItem& proc = *list.Items(j);
        g.wGrupo("procRef", "Z10");
        g.wCampo(tcStr, "Z11", "nProc", 1, 60, 1, proc.nProc, "Identificador do processo ou ato concessório");
        g.wCampo(tcStr, "Z12", "indProc", 1, 1, 1, IndicadorProcessoToCode(proc.indProc),
                 "Indicador da origem do processo");
        // The type of concession act is tied to the SEFAZ origin. For another origin tpAto is left
        // out, whatever value the item holds.
        if (proc.indProc == ipSEFAZ)
            g.wCampo(tcStr, "Z13", "tpAto", 2, 2, 0, TpAtoToCode(proc.tpAto), "Tipo do Ato Concessório");
        g.wGrupo("/procRef");
    }
    if (list.Count() > 100) g.wAlerta("Z10", "procRef", "", MaximoOcorrencias(100));
}

// ---- exporta, compra, cana -----------------------------------------------------

void TNFeW::GerarExporta() {
    // The version picks one of two field pairs under the same ids ZA02 and ZA03. The model keeps
    // the pairs apart, so a document raised from 2.00 to 3.10 needs UFSaidaPais and xLocExporta
    // filled in; values in UFembarq and xLocEmbarq are then ignored.
    TGerador& g = FGerador;
    const TExporta& exp = FNFe->exporta;
    if (FNFe->infNFe.Versao() < 3.10) {
        if (!(Preenchido(exp.UFembarq) || Preenchido(exp.xLocEmbarq))) return;
        g.wGrupo("exporta", "ZA01");
        g.wCampo(tcStr, "ZA02", "UFEmbarq", 2, 2, 1, exp.UFembarq, kDescUFEmbarque);
        if (!IsValidUfAbbrev(exp.UFembarq)) g.wAlerta("ZA02", "UFEmbarq", kDescUFEmbarque, Invalido());
        g.wCampo(tcStr, "ZA03", "xLocEmbarq", 1, 60, 1, exp.xLocEmbarq, kDescLocalEmbarque);
    } else {
        // xLocDespacho is not part of the test: a dispatch place on its own does not open the
        // group and is left out without an alert.
        if (!(Preenchido(exp.UFSaidaPais) || Preenchido(exp.xLocExporta))) return;
        g.wGrupo("exporta", "ZA01");
        g.wCampo(tcStr, "ZA02", "UFSaidaPais", 2, 2, 1, exp.UFSaidaPais, kDescUFEmbarque);
        if (!IsValidUfAbbrev(exp.UFSaidaPais)) g.wAlerta("ZA02", "UFSaidaPais", kDescUFEmbarque, Invalido());
        g.wCampo(tcStr, "ZA03", "xLocExporta", 1, 60, 1, exp.xLocExporta, kDescLocalEmbarque);
        g.wCampo(tcStr, "ZA04", "xLocDespacho", 1, 60, 0, exp.xLocDespacho, "Local de Despacho");
    }
    g.wGrupo("/exporta");
}

void TNFeW::GerarCompra() {
    const TCompra& c = FNFe->compra;
    if (!(Preenchido(c.xNEmp) || Preenchido(c.xPed) || Preenchido(c.xCont))) return;
    TGerador& g = FGerador;
    g.wGrupo("compra", "ZB01");
    g.wCampo(tcStr, "ZB02", "xNEmp", 1, 22, 0, c.xNEmp, "Nota de Empenho");
    g.wCampo(tcStr, "ZB03", "xPed", 1, 60, 0, c.xPed, "Pedido");
    g.wCampo(tcStr, "ZB04", "xCont", 1, 60, 0, c.xCont, "Contrato");
    g.wGrupo("/compra");
}

void TNFeW::GerarCana() {
    const TCana& cana = FNFe->cana;
    // Harvest, reference month, a day or a deduction opens the group. The totals and values are
    // not looked at, so amounts on their own are not written; once the group is open they are
    // required rows, zeros included.
    if (!(Preenchido(cana.safra) || Preenchido(cana.ref) || cana.fordia.Count() > 0 || cana.deduc.Count() > 0))
        return;
    TGerador& g = FGerador;
    g.wGrupo("cana", "ZC01");
    g.wCampo(tcStr, "ZC02", "safra", 4, 9, 0, cana.safra, "Identificação da safra");
    g.wCampo(tcStr, "ZC03", "ref", 4, 9, 0, cana.ref, "Mês e ano de referência");
    GerarForDia();
    // The totals belong to the cana record of the TXT twin, after the nested
    // forDia and deduc groups.
    g.IDNivel = "ZC01";
    g.wCampo(tcDe10, "ZC07", "qTotMes", 1, 21, 1, cana.qTotMes, "Quantidade Total do Mês");
    g.wCampo(tcDe10, "ZC08", "qTotAnt", 1, 21, 1, cana.qTotAnt, "Quantidade Total Anterior");
    g.wCampo(tcDe10, "ZC09", "qTotGer", 1, 21, 1, cana.qTotGer, "Quantidade Total Geral");
    GerarDeduc();
    // Set a second time because GerarDeduc may have opened groups of its own since the totals; the
    // three values below belong to the ZC01 record again.
    g.IDNivel = "ZC01";
    g.wCampo(tcDe2, "ZC13", "vFor", 1, 15, 1, cana.vFor, "Valor dos Fornecimentos");
    g.wCampo(tcDe2, "ZC14", "vTotDed", 1, 15, 1, cana.vTotDed, "Valor Total da Dedução");
    g.wCampo(tcDe2, "ZC15", "vLiqFor", 1, 15, 1, cana.vLiqFor, "Valor Líquido dos Fornecimentos");
    g.wGrupo("/cana");
}

void TNFeW::GerarForDia() {
    TGerador& g = FGerador;
    const TForDiaCollection& list = FNFe->cana.fordia;
    if (list.Count() > 31)
        g.wAlerta("ZC04", "forDia", "Grupo de Fornecimento diário de cana", MaximoOcorrencias(31));
    for (int j = 0; j < list.Count(); ++j) {
        const TForDiaCollectionItem& dia = *list.Items(j);
        const std::string abertura = "forDia dia=\"" + IntToStr(dia.dia) + "\"";
        g.wGrupo(abertura, "ZC04");
        g.wCampo(tcDe10, "ZC06", "qtde", 11, 21, 1, dia.qtde, "Quantidade");
        g.wGrupo("/forDia");
        // The closing tag takes only a start tag without attributes out of the
        // group path shown in alerts: the day's start tag is taken out here,
        // so that the alerts after the day's element do not show it.
        const std::string noCaminho = "<" + g.Prefixo + abertura + ">";
        // For day 5 and an empty prefix the text sought is forDia dia="5" in angle brackets. The
        // test for npos is needed because erase throws when the position lies past the end of the
        // string.
        const std::size_t aberta = g.TagNivel.find(noCaminho);
        if (aberta != std::string::npos) g.TagNivel.erase(aberta, noCaminho.size());
    }
}

void TNFeW::GerarDeduc() {
    TGerador& g = FGerador;
    const TDeducCollection& list = FNFe->cana.deduc;
    if (list.Count() > 10)
        g.wAlerta("ZC10", "deduc", "Grupo de Deduções – Taxas e Contribuições", MaximoOcorrencias(10));
    for (int j = 0; j < list.Count(); ++j) {
        const TDeducCollectionItem& d = *list.Items(j);
        g.wGrupo("deduc", "ZC10");
        g.wCampo(tcStr, "ZC11", "xDed", 1, 60, 1, d.xDed, "Descrição da Dedução");
        g.wCampo(tcDe2, "ZC12", "vDed", 1, 15, 1, d.vDed, "Valor da Dedução");
        g.wGrupo("/deduc");
    }
}

// ---- infRespTec ----------------------------------------------------------------

void TNFeW::GerarInfRespTec() {
    // The CNPJ is the switch for the whole group: without it the contact's name, e-mail and phone
    // are left out with no alert, and with it all three are required rows.
    const TinfRespTec& resp = FNFe->infRespTec;
    if (resp.CNPJ.empty()) return;
    TGerador& g = FGerador;
    g.wGrupo("infRespTec", "#081");
    g.wCampoCNPJ("#82", resp.CNPJ, kPaisBrasil, true);
    g.wCampo(tcStr, "#083", "xContato", 2, 60, 1, resp.xContato, "Nome do Contato");
    g.wCampo(tcStr, "#084", "email", 6, 60, 1, resp.email, "Endereço de Email");
    g.wCampo(tcStr, "#085", "fone", 7, 12, 1, resp.fone, "Telefone");
    // The code itself is never written: only its identifier and its hash
    // with this document's key.
    if (IdCSRT != 0 && !CSRT.empty()) {
        g.wCampo(tcInt, "#086", "idCSRT", 2, 2, 1, IdCSRT,
                 "Identificador CSRT - Código de Segurança do Responsável Técnico");
        // The hash depends on ChaveNFe, so the document's key must be set before this method runs;
        // if the key changes later, the group has to be written again.
        g.wCampo(tcStr, "#087", "hashCSRT", 28, 28, 1, CalcCSRTHash(CSRT, ChaveNFe),
                 "Hash do CSRT - Código de Segurança do Responsável Técnico");
    }
    g.wGrupo("/infRespTec");
}

// ---- Addresses -----------------------------------------------------------------

TNFeW::TMunicipioResolvido TNFeW::ResolverMunicipio(int cMun, const std::string& xMun, const std::string& UF,
                                                     int cPais) {
    // Settles code, name and state in two steps: first by country, where a value other than 1058,
    // 0 included, means abroad; then, if NormatizarMunicipios is on, by looking up a missing code
    // or name.
    TMunicipioResolvido m;
    if (cPais == kPaisBrasil) {
        m.cMun = cMun;
        m.xMun = xMun;
        m.UF = UF;
    } else {
        m.cMun = kMunicipioExterior;
        m.xMun = kExterior;
        m.UF = "EX";
    }
    if (FOpcoes.NormatizarMunicipios) {
        // A Brazilian address with code 0 has it looked up by name and state; with a code but no
        // name, the name is looked up instead. One lookup runs at most: with both missing, the
        // first branch is taken. An address abroad enters neither, since its code is not 0 and its
        // name is not empty.
        if (m.cMun == 0 && m.xMun != kExterior) {
            m.cMun = LookupMunicipalityCode(m.xMun, m.UF, FOpcoes.PathArquivoMunicipios);
        } else if (m.xMun.empty() && m.cMun != kMunicipioExterior) {
            m.xMun = LookupMunicipalityByCode(m.cMun, m.UF, FOpcoes.PathArquivoMunicipios, true);
        }
    }
    return m;
}

}  // namespace vrel
