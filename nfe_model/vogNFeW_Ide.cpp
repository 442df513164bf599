// The first groups inside infNFe: identification with the referenced
// documents, issuer, separate issue, recipient, pickup and delivery places
// and the parties authorised to obtain the XML.
#include "foundation/FiscalCodes.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

const std::string kNenhumValor = "Nenhum valor informado";
const std::string kDescUF = "Sigla da UF";
const std::string kDescMunicipio = "Código do Município";
const std::string kDescPais = "Código do País";
// Takes the place of the recipient's name in any document not issued for production, so the
// wording is part of the output and not just a message.
const std::string kHomologacaoDest = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

using vogNFeW::Invalido;

// The TXT twin keeps CNPJ and CPF in records of their own; a repeated group
// selects the one it fills, so that no record is left behind for a later
// group of the same kind to fill.
bool IsCpfNumber(const std::string& cnpjcpf) {
    // Counts digits after dropping punctuation: a number laid out as 000.000.000-00 has 11 and is
    // a CPF, one laid out as 00.000.000/0000-00 has 14 and is not. With no digits at all the
    // answer is false, so an empty number goes to the CNPJ record.
    const std::size_t digits = DigitsOnly(Trim(cnpjcpf)).size();
    return digits >= 1 && digits <= 11;
}

// A state registration as written: "ISENTO" unchanged, anything else reduced
// to its digits.
std::string IEText(const std::string& ie) { return ie == "ISENTO" ? ie : DigitsOnly(ie); }

// An optional integer row whose size starts above one digit: left out when
// zero, as the layout wants, rather than written as a run of zeros (the XML
// writer pads a zero to the minimum size, which then no longer counts as
// empty).
void CampoIntOpcional(TGerador& g, const std::string& id, const std::string& tag, std::int16_t min,
                      std::int16_t max, int value, const std::string& desc) {
    // The minimum occurrence of 0 would not be enough alone; the test has to come before the call,
    // because an unset CEP would otherwise be written as eight zeros.
    if (value != 0) g.wCampo(tcInt, id, tag, min, max, 0, value, desc);
}

// Pickup and delivery places share their rows; p is "F" or "G".
template <typename TLocal>
void GerarLocal(TGerador& g, const char* grupo, const std::string& p, const TLocal& local, int cMun,
                const std::string& xMun, const std::string& UF) {
    // The letter p builds the ids, F01 for the pickup group and G01 for the delivery group.
    // Municipality and state come as arguments and not from local, because GerarRetirada passes
    // resolved values while GerarEntrega passes the ones stored in the document.
    g.wGrupo(grupo, p + "01");
    g.wCampoCNPJCPF(p + "02", p + "02a", local.CNPJCPF, true, false);
    g.wCampo(tcStr, p + "02b", "xNome", 2, 60, 0, local.xNome, "Razão Social ou Nome do Expedidor/Recebedor");
    g.wCampo(tcStr, p + "03", "xLgr", 2, 60, 1, local.xLgr, "Logradouro");
    g.wCampo(tcStr, p + "04", "nro", 1, 60, 1, local.nro, "Número");
    g.wCampo(tcStr, p + "05", "xCpl", 1, 60, 0, local.xCpl, "Complemento");
    g.wCampo(tcStr, p + "06", "xBairro", 1, 60, 1, local.xBairro, "Bairro");
    g.wCampo(tcInt, p + "07", "cMun", 1, 7, 1, cMun, kDescMunicipio);
    // The alert comes after the row and does not replace it: the value is written as given and the
    // problem is reported beside it. The other checks of this function work the same way.
    if (!IsValidMunicipalityCode(cMun)) g.wAlerta(p + "07", "cMun", kDescMunicipio, Invalido());
    g.wCampo(tcStr, p + "08", "xMun", 2, 60, 1, xMun, "Nome do Município");
    g.wCampo(tcStr, p + "09", "UF", 2, 2, 1, UF, kDescUF);
    if (!IsValidUfAbbrev(UF)) g.wAlerta(p + "09", "UF", kDescUF, Invalido());
    CampoIntOpcional(g, p + "10", "CEP", 8, 8, local.CEP, "Código do CEP");
    CampoIntOpcional(g, p + "11", "cPais", 2, 4, local.cPais, kDescPais);
    // A zero country means not informed and raises nothing; for a positive code only the result 1
    // of CheckCountryCode counts as valid.
    if (local.cPais > 0 && CheckCountryCode(local.cPais) != 1) g.wAlerta(p + "11", "cPais", kDescPais, Invalido());
    g.wCampo(tcStr, p + "12", "xPais", 2, 60, 0, local.xPais, "Nome do País");
    g.wCampo(tcStr, p + "13", "fone", 6, 14, 0, DigitsOnly(local.fone), "Telefone");
    g.wCampo(tcStr, p + "14", "email", 1, 60, 0, local.Email, "Endereço de e-mail");
    // The literal is written as a mandatory row with no minimum length. A numeric registration is
    // optional and needs at least two digits, so a place without registration uses the second
    // call.
    if (local.IE == "ISENTO")
        g.wCampo(tcStr, p + "15", "IE", 0, 14, 1, local.IE, "Inscrição Estadual");
    else
        g.wCampo(tcStr, p + "15", "IE", 2, 14, 0, IEText(local.IE), "Inscrição Estadual");
    // The std::string is needed because grupo is a plain character pointer, and a literal cannot
    // be joined to it with the plus operator.
    g.wGrupo(std::string("/") + grupo);
}

}  // namespace

// Writes the identification rows in the order the layout fixes, with branches where a version
// adds, drops or moves a row. infNFe must already have its version and its ID: the version steers
// the branches, and the numeric code is cut out of the ID.
void TNFeW::GerarIde() {
    TGerador& g = FGerador;
    const TNFe& nfe = *FNFe;
    const TIde& ide = nfe.Ide;
    const double versao = nfe.infNFe.Versao();

    g.wGrupo("ide", "B01");
    g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, ide.cUF, "Código do UF (Unidade da Federação)");
    if (!IsValidUfCode(ide.cUF)) g.wAlerta("B02", "cUF", "Código do UF (Unidade da Federação)", Invalido());
    // Taken from the access key and not from a field of ide, so the two cannot disagree. Zero
    // filling keeps the width: a code of 1234 becomes 00001234.
    g.wCampo(tcStr, "B03", "cNF", 8, 8, 1, IntToZeroFilled(NumericCodeFromAccessKey(nfe.infNFe.ID), 8),
             "Código numérico que compõe a Chave de Acesso");
    g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, ide.natOp, "Descrição da Natureza da Operação");
    // Payment indicator exists in this group only below 4.00.
    if (versao < 4.00)
        g.wCampo(tcStr, "B05", "indPag", 1, 1, 1, IndicadorPagamentoToCode(ide.indPag),
                 "Indicador da forma de pagamento");
    g.wCampo(tcInt, "B06", "mod", 2, 2, 1, ide.modelo, "Código do Modelo do Documento Fiscal");
    g.wCampo(tcInt, "B07", "serie", 1, 3, 1, ide.serie, "Série do Documento Fiscal");
    g.wCampo(tcInt, "B08", "nNF", 1, 9, 1, ide.nNF, "Número do Documento Fiscal");
    if (versao >= 3.00) {
        // Width 25 is a full date and time with its offset, yyyy-mm-ddThh:mm:ss-03:00. The state
        // code goes along with the stored offset to the formatter.
        g.wCampo(tcStr, "B09", "dhEmi", 25, 25, 1, FormatDateTimeKeepingOffset(ide.cUF, ide.dEmi, ide.dEmiOffset),
                 "Data e Hora de emissão do Documento Fiscal");
        // Only model 55 has the time of departure or entry; for other models a filled dSaiEnt is
        // passed over.
        if (ide.modelo == 55 && ide.dSaiEnt != 0)
            g.wCampo(tcStr, "B10", "dhSaiEnt", 25, 25, 0,
                     FormatDateTimeKeepingOffset(ide.cUF, ide.dSaiEnt, ide.dSaiEntOffset),
                     "Data e Hora da Saída ou de Entrada da Mercadoria/Produto");
    } else {
        // Before 3.00 a date and an hour are separate rows. The hour comes from its own field,
        // hSaiEnt, and is written only when the date dSaiEnt is set.
        g.wCampo(tcDat, "B09", "dEmi", 10, 10, 1, TFieldValue::FromDateTime(ide.dEmi),
                 "Data de emissão do Documento Fiscal");
        g.wCampo(tcDat, "B10", "dSaiEnt", 10, 10, 0, TFieldValue::FromDateTime(ide.dSaiEnt),
                 "Data de Saída ou de Entrada da Mercadoria/Produto");
        if (ide.dSaiEnt > 0)
            g.wCampo(tcHor, "B10a", "hSaiEnt", 8, 8, 0, TFieldValue::FromDateTime(ide.hSaiEnt),
                     "Hora de Saída ou de Entrada da Mercadoria/Produto");
    }
    g.wCampo(tcStr, "B11", "tpNF", 1, 1, 1, TipoNFeToCode(ide.tpNF), "Tipo do Documento Fiscal");
    if (versao >= 3.00)
        g.wCampo(tcStr, "B11a", "idDest", 1, 1, 1, DestinoOperacaoToCode(ide.idDest),
                 "Identificador de Local de destino da operação");
    g.wCampo(tcInt, "B12", "cMunFG", 7, 7, 1, ide.cMunFG, "Código do Município FG");
    if (!IsValidMunicipalityCode(ide.cMunFG)) g.wAlerta("B12", "cMunFG", "Código do Município FG", Invalido());
    // Position of the referenced documents depends on the version: right after cMunFG below 3.00,
    // last in the group from 3.00 on. The two conditions exclude each other, so the list is
    // written once.
    if (versao < 3.00) {
        GerarNFref();
        // GerarNFref leaves the level at its own groups; the rows that follow belong to ide again,
        // so the level is put back. The later call needs no such step because ide closes right
        // after it.
        g.IDNivel = "B01";
    }
    g.wCampo(tcStr, "B21", "tpImp", 1, 1, 1, TipoImpressaoToCode(ide.tpImp), "Formato de Impressão do DANFE");
    g.wCampo(tcStr, "B22", "tpEmis", 1, 1, 1, TipoEmissaoToCode(ide.tpEmis), "Forma de Emissão da NF-e");
    g.wCampo(tcInt, "B23", "cDV", 1, 1, 1, ide.cDV, "Digito Verificador da Chave de Acesso da NF-e");
    g.wCampo(tcStr, "B24", "tpAmb", 1, 1, 1, TipoAmbienteToCode(ide.tpAmb), "Identificação do Ambiente");
    g.wCampo(tcStr, "B25", "finNFe", 1, 1, 1, FinalidadeNFeToCode(ide.finNFe), "Finalidade de emissão da NF-e");
    if (versao >= 3.00) {
        g.wCampo(tcStr, "B25a", "indFinal", 1, 1, 1, ConsumidorFinalToCode(ide.indFinal),
                 "Indica operação com Consumidor final");
        g.wCampo(tcStr, "B25b", "indPres", 1, 1, 1, PresencaCompradorToCode(ide.indPres),
                 "Indicador de presença do comprador no estabelecimento comercial no momento da operação");
    }
    // Shares the id B25b with indPres, so the tag tells the two rows apart. It is optional, while
    // indPres is mandatory from 3.00.
    if (versao >= 4.00)
        g.wCampo(tcStr, "B25b", "indIntermed", 1, 1, 0, IndIntermedToCode(ide.indIntermed),
                 "Indicador de intermediador/marketplace");
    g.wCampo(tcStr, "B26", "procEmi", 1, 1, 1, ProcessoEmissaoToCode(ide.procEmi),
             "Processo de emissão da NF-e");
    g.wCampo(tcStr, "B27", "verProc", 1, 20, 1, ide.verProc, "Versão do Processo de emissão da NF-e");
    // Either field alone brings in both rows, each as mandatory: a justification without a date
    // still writes dhCont, and a date without a justification still writes xJust.
    if (ide.dhCont > 0 || !ide.xJust.empty()) {
        if (versao >= 3.00)
            g.wCampo(tcStr, "B28", "dhCont", 25, 25, 1,
                     FormatDateTimeKeepingOffset(ide.cUF, ide.dhCont, ide.dhContOffset),
                     "Data e Hora da entrada em contingência");
        else
            g.wCampo(tcStr, "B28", "dhCont", 19, 19, 1, FormatIsoDateTime(ide.dhCont),
                     "Data e Hora da entrada em contingência");
        g.wCampo(tcStr, "B29", "xJust", 1, 256, 1, ide.xJust, "Justificativa da entrada em contingência");
    }
    if (versao >= 3.00) GerarNFref();
    g.wGrupo("/ide");
}

// Wraps each referenced document in an NFref element of its own and leaves the content to the
// method for its kind, passing the index so that the method looks the item up again.
void TNFeW::GerarNFref() {
    TGerador& g = FGerador;
    const TNFrefCollection& refs = FNFe->Ide.NFref;
    for (int i = 0; i < refs.Count(); ++i) {
        const TNFrefCollectionItem& ref = *refs.Items(i);
        g.wGrupo("NFref", "B12a");
        // Both kinds of access key go through one call, and GerarRefNFe chooses between them.
        if (!ref.refNFe.empty() || !ref.refNFeSig.empty()) GerarRefNFe(i);
        // A paper invoice counts as informed by its number alone; with nNF at zero the other
        // fields of RefNF are ignored. RefNFP follows the same rule, while the ECF is recognised
        // by a nonempty nECF.
        if (ref.RefNF.nNF > 0) GerarRefNF(i);
        if (ref.RefNFP.nNF > 0) GerarRefNFP(i);
        if (!ref.refCTe.empty()) GerarRefCTe(i);
        if (!ref.RefECF.nECF.empty()) GerarRefECF(i);
        g.wGrupo("/NFref");
    }
    // Raised once after the loop; the items beyond 999 are written all the same.
    if (refs.Count() > 999)
        g.wAlerta("B12a", "NFref", "Quantidade de Documento Fiscal", vogNFeW::MaximoOcorrencias(999));
}

void TNFeW::GerarRefNFe(int i) {
    TGerador& g = FGerador;
    const TNFrefCollectionItem& ref = *FNFe->Ide.NFref.Items(i);
    // Each key has a TXT record of its own.
    const bool txt310 = FNFe->infNFe.Versao() >= 3.10;
    // An item holding both keys writes refNFe and leaves refNFeSig out.
    if (!ref.refNFe.empty()) {
        // The key has no group of its own, so the TXT record is selected by hand before the row:
        // BA02 from 3.10, B13 before.
        g.gtNivel(txt310 ? "BA02" : "B13");
        const std::string desc = "Chave de acesso das NF-e referenciadas";
        // Digits alone are written, so a key typed in blocks with blanks still yields 44
        // characters. The check below receives the key as stored.
        g.wCampo(tcEsp, "B13", "refNFe", 44, 44, 1, DigitsOnly(ref.refNFe), desc);
        if (!IsValidAccessKey(ref.refNFe)) g.wAlerta("B13", "refNFe", desc, Invalido());
    } else {
        // This record id does not vary with the version, and no key check follows the row.
        g.gtNivel("BA02a");
        g.wCampo(tcEsp, "B13", "refNFeSig", 44, 44, 1, DigitsOnly(ref.refNFeSig),
                 "Chave de acesso da NF-e referenciada sem assinatura");
    }
}

// Describes a paper invoice by its parts, since it has no access key: state, year and month,
// issuer, model, series and number. State, period and model are checked after they are written.
void TNFeW::GerarRefNF(int i) {
    TGerador& g = FGerador;
    const TRefNF& ref = FNFe->Ide.NFref.Items(i)->RefNF;
    g.wGrupo("refNF", "B14");
    g.wCampo(tcInt, "B15", "cUF", 2, 2, 1, ref.cUF, "Código da UF do emitente do Documento Fiscal");
    if (!IsValidUfCode(ref.cUF))
        g.wAlerta("B15", "cUF", "Código da UF do emitente do Documento Fiscal", Invalido());
    g.wCampo(tcEsp, "B16", "AAMM", 4, 4, 1, ref.AAMM, "Ano e Mês");
    if (!IsValidYearMonth(ref.AAMM)) g.wAlerta("B16", "AAMM", "Ano e Mês", ToNativeText("Periodo inválido"));
    // 1058 is Brazil's country code, as for the issuer's address: the issuer of a referenced
    // invoice is taken as Brazilian.
    g.wCampoCNPJ("B17", ref.CNPJ, 1058, true);
    g.wCampo(tcInt, "B18", "mod", 2, 2, 1, ref.modelo, "Modelo");
    // The accepted models depend on the layout version, so the same model may pass in one version
    // and raise an alert in another.
    if (!IsValidReferencedModel(ref.modelo, FNFe->infNFe.Versao()))
        g.wAlerta("B18", "mod", "Modelo", ToNativeText("Modelo de documento inválido"));
    g.wCampo(tcInt, "B19", "serie", 1, 3, 1, ref.serie, "Série do Documento Fiscal");
    g.wCampo(tcInt, "B20", "nNF", 1, 9, 1, ref.nNF, "Número do Documento Fiscal");
    g.wGrupo("/refNF");
}

// Producer's invoice: the rows of refNF plus a state registration, and an issuer that may be a
// person, which is why CPF is allowed beside CNPJ.
void TNFeW::GerarRefNFP(int i) {
    TGerador& g = FGerador;
    const TRefNFP& ref = FNFe->Ide.NFref.Items(i)->RefNFP;
    g.wGrupo("refNFP", "B20a");
    g.wCampo(tcInt, "B20b", "cUF", 2, 2, 1, ref.cUF, "Código da UF do emitente do Documento Fiscal");
    if (!IsValidUfCode(ref.cUF))
        g.wAlerta("B20b", "cUF", "Código da UF do emitente do Documento Fiscal", Invalido());
    g.wCampo(tcEsp, "B20c", "AAMM", 4, 4, 1, ref.AAMM, "Ano e Mês");
    if (!IsValidYearMonth(ref.AAMM)) g.wAlerta("B20c", "AAMM", "Ano e Mês", ToNativeText("Periodo inválido"));
    const bool txt310 = FNFe->infNFe.Versao() >= 3.10;
    // Picks one of four TXT records from two questions. A CPF goes to BA14 from 3.10 and to B20e
    // before; a CNPJ, or an empty number, goes to BA13 or B20d. The record has to be chosen before
    // the number is written.
    g.gtNivel(IsCpfNumber(ref.CNPJCPF) ? (txt310 ? "BA14" : "B20e") : (txt310 ? "BA13" : "B20d"));
    g.wCampoCNPJCPF("B20d", "B20e", ref.CNPJCPF, true, true);
    // Leaves the record of the CNPJ or CPF, so that the registration and the rows after it go back
    // to the refNFP level.
    g.IDNivel = "B20A";
    g.wCampo(tcStr, "B20f", "IE", 1, 14, 1, ref.IE, "IE do emitente");
    g.wCampo(tcInt, "B20f", "mod", 2, 2, 1, ref.modelo, "Código do modelo do Documento Fiscal");
    g.wCampo(tcInt, "B20g", "serie", 1, 3, 1, ref.serie, "Série do Documento Fiscal");
    g.wCampo(tcInt, "B20h", "nNF", 1, 9, 1, ref.nNF, "Número do Documento Fiscal");
    g.wGrupo("/refNFP");
}

// A CT-e reference is a single key without a group of its own, handled like refNFe: record first,
// then the digits, then the check on the stored key.
void TNFeW::GerarRefCTe(int i) {
    TGerador& g = FGerador;
    const std::string& refCTe = FNFe->Ide.NFref.Items(i)->refCTe;
    const std::string desc = "Chave de acesso do CT-e referenciado";
    g.gtNivel(FNFe->infNFe.Versao() >= 3.10 ? "BA19" : "B20i");
    g.wCampo(tcEsp, "B20i", "refCTe", 44, 44, 1, DigitsOnly(refCTe), desc);
    if (!IsValidAccessKey(refCTe)) g.wAlerta("B20i", "refCTe", desc, Invalido());
}

// Fiscal printer coupon, identified by printer and counter. Both numbers have a fixed width, three
// characters for nECF and six for nCOO.
void TNFeW::GerarRefECF(int i) {
    TGerador& g = FGerador;
    const TRefECF& ref = FNFe->Ide.NFref.Items(i)->RefECF;
    g.wGrupo("refECF", "B20j");
    g.wCampo(tcStr, "B20k", "mod", 2, 2, 1, ECFModRefToCode(ref.modelo), "Modelo do Documento Fiscal");
    g.wCampo(tcInt, "B20l", "nECF", 3, 3, 1, ref.nECF, "Número de ordem sequencial do ECF");
    g.wCampo(tcInt, "B20m", "nCOO", 6, 6, 1, ref.nCOO, "Número do Contador de Ordem de Operação - COO");
    g.wGrupo("/refECF");
}

void TNFeW::GerarEmit() {
    TGerador& g = FGerador;
    const TNFe& nfe = *FNFe;
    const TEmit& emit = nfe.Emit;
    g.wGrupo("emit", "C01");
    g.wCampoCNPJCPF("C02", "C02a", emit.CNPJCPF);
    g.wCampo(tcStr, "C03", "xNome", 2, 60, 1, emit.xNome, "Razão Social ou Nome do emitente");
    g.wCampo(tcStr, "C04", "xFant", 1, 60, 0, emit.xFant, "Nome fantasia");
    GerarEnderEmit();
    // GerarEnderEmit has moved the level to the address; IE and the rows after it belong to emit.
    g.IDNivel = "C01";
    // Minimum length 0 with occurrence 1 keeps the element in place even when the registration is
    // empty; the missing value is reported below.
    g.wCampo(tcStr, "C17", "IE", 0, 14, 1, IEText(emit.IE), "Inscrição Estadual");
    // Checks run only when the option asks for them and the note is not a separate issue by the
    // tax office (peAvulsaFisco).
    if (FOpcoes.ValidarInscricoes() && nfe.Ide.procEmi != peAvulsaFisco) {
        if (emit.IE.empty())
            g.wAlerta("C17", "IE", "Inscrição Estadual", ToNativeText(kNenhumValor));
        else if (!IsValidStateRegistration(emit.IE, UfCodeToAbbrev(nfe.Ide.cUF)))
            g.wAlerta("C17", "IE", "Inscrição Estadual", Invalido());
    }
    g.wCampo(tcStr, "C18", "IEST", 2, 14, 0, emit.IEST, "Inscrição Estadual do Substituto Tributário");
    g.wCampo(tcStr, "C19", "IM", 1, 15, 0, emit.IM, "Inscrição Municipal");
    // CNAE depends on the municipal registration: a filled CNAE without IM is not written.
    if (!emit.IM.empty()) g.wCampo(tcStr, "C20", "CNAE", 7, 7, 0, emit.CNAE, "CNAE fiscal");
    g.wCampo(tcStr, "C21", "CRT", 1, 1, 1, CRTToCode(emit.CRT), "Código de Regime Tributário");
    g.wGrupo("/emit");
}

void TNFeW::GerarEnderEmit() {
    TGerador& g = FGerador;
    const TenderEmit& ender = FNFe->Emit.EnderEmit;
    // The issuer's address is always Brazilian.
    const TMunicipioResolvido m = ResolverMunicipio(ender.cMun, ender.xMun, ender.UF, 1058);
    g.wGrupo("enderEmit", "C05");
    g.wCampo(tcStr, "C06", "xLgr", 2, 60, 1, ender.xLgr, "Logradouro");
    g.wCampo(tcStr, "C07", "nro", 1, 60, 1, ender.nro, "Número");
    g.wCampo(tcStr, "C08", "xCpl", 1, 60, 0, ender.xCpl, "Complemento");
    g.wCampo(tcStr, "C09", "xBairro", 2, 60, 1, ender.xBairro, "Bairro");
    g.wCampo(tcInt, "C10", "cMun", 1, 7, 1, m.cMun, kDescMunicipio);
    if (!IsValidMunicipalityCode(m.cMun)) g.wAlerta("C10", "cMun", kDescMunicipio, Invalido());
    g.wCampo(tcStr, "C11", "xMun", 2, 60, 1, m.xMun, "Nome do Município");
    g.wCampo(tcStr, "C12", "UF", 2, 2, 1, m.UF, kDescUF);
    if (!IsValidUfAbbrev(m.UF)) g.wAlerta("C12", "UF", kDescUF, Invalido());
    // Mandatory for the issuer and thus written directly; the recipient's CEP goes through
    // CampoIntOpcional and may be missing.
    g.wCampo(tcInt, "C13", "CEP", 8, 8, 1, ender.CEP, "Código do CEP");
    // The constant matches the country used to resolve the municipality; a different cPais stored
    // in the address is not written.
    g.wCampo(tcInt, "C14", "cPais", 4, 4, 0, 1058, kDescPais);
    g.wCampo(tcStr, "C15", "xPais", 1, 60, 0, ender.xPais, "Nome do País");
    g.wCampo(tcStr, "C16", "fone", 6, 14, 0, DigitsOnly(ender.fone), "Telefone");
    g.wGrupo("/enderEmit");
}

void TNFeW::GerarAvulsa() {
    const TAvulsa& avulsa = FNFe->Avulsa;
    // The CNPJ of the issuing office decides on the whole group: blank or made of spaces, nothing
    // is written, whatever the other fields hold.
    if (Trim(avulsa.CNPJ).empty()) return;
    TGerador& g = FGerador;
    g.wGrupo("avulsa", "D01");
    g.wCampo(tcStr, "D02", "CNPJ", 14, 14, 1, avulsa.CNPJ, "CNPJ do órgão emitente");
    g.wCampo(tcStr, "D03", "xOrgao", 1, 60, 1, avulsa.xOrgao, "Órgão emitente");
    g.wCampo(tcStr, "D04", "matr", 1, 60, 1, avulsa.matr, "Matrícula do agente do Fisco");
    g.wCampo(tcStr, "D05", "xAgente", 1, 60, 1, avulsa.xAgente, "Nome do agente do Fisco");
    g.wCampo(tcStr, "D06", "fone", 6, 14, 0, DigitsOnly(avulsa.fone), "Telefone");
    g.wCampo(tcStr, "D07", "UF", 2, 2, 1, avulsa.UF, kDescUF);
    if (!IsValidUfAbbrev(avulsa.UF)) g.wAlerta("D07", "UF", kDescUF, Invalido());
    g.wCampo(tcStr, "D08", "nDAR", 1, 60, 0, avulsa.nDAR, "Número do Documento de Arrecadação de Receita");
    // dEmi in this group is the issue date of the collection document, not that of the invoice; it
    // is optional, as are its number, value and payment date.
    g.wCampo(tcDat, "D09", "dEmi", 10, 10, 0, TFieldValue::FromDateTime(avulsa.dEmi), "Data de emissão do DAR");
    g.wCampo(tcDe2, "D10", "vDAR", 1, 15, 0, avulsa.vDAR, "Valor Total constante no DAR");
    g.wCampo(tcStr, "D11", "repEmi", 1, 60, 1, avulsa.repEmi, "Repartição Fiscal emitente");
    g.wCampo(tcDat, "D12", "dPag", 10, 10, 0, TFieldValue::FromDateTime(avulsa.dPag),
             "Data de pagamento do DAR");
    g.wGrupo("/avulsa");
}

void TNFeW::GerarDest() {
    TGerador& g = FGerador;
    TNFe& nfe = *FNFe;
    // Not const, because layouts below 3.10 have indIEDest set further down. Generating the XML
    // thus changes the document object for those versions.
    TDest& dest = nfe.Dest;
    const double versao = nfe.infNFe.Versao();
    const bool modelo55 = nfe.Ide.modelo == 55;

    g.wGrupo("dest", "E01");
    const int cPais = dest.EnderDest.cPais;
    // Foreign means an identification is given or the country is neither 0 nor 1058; a country
    // left at 0 counts as Brazil. A foreign buyer without a number still gets the row, since its
    // minimum length is 0. Below 3.00 the CNPJ or CPF row is used in every case.
    if (versao >= 3.00 && (!dest.idEstrangeiro.empty() || (cPais != 0 && cPais != 1058)))
        g.wCampo(tcStr, "E03a", "idEstrangeiro", 0, 20, 1, dest.idEstrangeiro,
                 "Identificação do destinatário no caso de comprador estrangeiro");
    else
        g.wCampoCNPJCPF("E02", "E03", dest.CNPJCPF, modelo55, true);
    // The name is mandatory for model 55 and optional otherwise. Outside production the fixed text
    // replaces it, so the row is filled even if the recipient has no name.
    g.wCampo(tcStr, "E04", "xNome", 2, 60, modelo55 ? 1 : 0,
             nfe.Ide.tpAmb != taProducao ? kHomologacaoDest : dest.xNome, "Razão Social ou nome do destinatário");
    std::string uf;
    // Model 55 needs an address; other models write one only when a street is given. uf is filled
    // by the call, so it stays empty when the address is skipped.
    if (modelo55 || !dest.EnderDest.xLgr.empty()) {
        GerarEnderDest(uf);
        g.IDNivel = "E01";
    }
    if (versao >= 3.10)
        g.wCampo(tcStr, "E16a", "indIEDest", 1, 1, 1, indIEDestToCode(dest.indIEDest),
                 "Indicador da IE do destinatário");
    else
        dest.indIEDest = inContribuinte;
    // An exempt recipient has no IE row. Otherwise an empty registration gives no row from 3.00
    // on, but an empty element below 3.00.
    if (dest.indIEDest != inIsento && (!dest.IE.empty() || versao < 3.00)) {
        const bool blanksOnly = !dest.IE.empty() && Trim(dest.IE).empty();
        // A registration made of blanks alone is dropped for model 65. For model 55 it reaches
        // IEText, loses its blanks and becomes an empty element.
        if (!(blanksOnly && nfe.Ide.modelo == 65))
            g.wCampo(tcStr, "E17", "IE", 0, 14, 1, IEText(dest.IE), "Inscrição Estadual do destinatário");
    }
    if (FOpcoes.ValidarInscricoes()) {
        // Unlike the issuer, a recipient may leave the registration empty or write ISENTO without
        // an alert. The state is the resolved one returned by GerarEnderDest.
        if (!dest.IE.empty() && dest.IE != "ISENTO" && !IsValidStateRegistration(dest.IE, uf))
            g.wAlerta("E17", "IE", "Inscrição Estadual", Invalido());
        if (!dest.ISUF.empty() && !IsValidSuframaCode(dest.ISUF))
            g.wAlerta("E18", "ISUF", "Inscrição na SUFRAMA", Invalido());
    }
    g.wCampo(tcStr, "E18", "ISUF", 8, 9, 0, dest.ISUF, "Inscrição na SUFRAMA");
    g.wCampo(tcStr, "E18a", "IM", 1, 15, 0, dest.IM, "Inscrição Municipal do Tomador do Serviço");
    g.wCampo(tcStr, "E19", "email", 1, 60, 0, dest.Email, "Email");
    g.wGrupo("/dest");
}

// Writes the recipient's address and hands the resolved state back through UF, which GerarDest
// needs for the registration check.
void TNFeW::GerarEnderDest(std::string& UF) {
    TGerador& g = FGerador;
    const TenderDest& ender = FNFe->Dest.EnderDest;
    // Resolved with the address's own country, while the issuer's address uses a constant: a
    // recipient may live abroad.
    const TMunicipioResolvido m = ResolverMunicipio(ender.cMun, ender.xMun, ender.UF, ender.cPais);
    UF = m.UF;
    g.wGrupo("enderDest", "E05");
    g.wCampo(tcStr, "E06", "xLgr", 2, 60, 1, ender.xLgr, "Logradouro");
    g.wCampo(tcStr, "E07", "nro", 1, 60, 1, ender.nro, "Número");
    g.wCampo(tcStr, "E08", "xCpl", 1, 60, 0, ender.xCpl, "Complemento");
    g.wCampo(tcStr, "E09", "xBairro", 1, 60, 1, ender.xBairro, "Bairro");
    g.wCampo(tcInt, "E10", "cMun", 1, 7, 1, m.cMun, kDescMunicipio);
    if (!IsValidMunicipalityCode(m.cMun)) g.wAlerta("E10", "cMun", kDescMunicipio, Invalido());
    g.wCampo(tcStr, "E11", "xMun", 2, 60, 1, m.xMun, "Nome do Município");
    g.wCampo(tcStr, "E12", "UF", 2, 2, 1, m.UF, kDescUF);
    if (!IsValidUfAbbrev(m.UF)) g.wAlerta("E12", "UF", kDescUF, Invalido());
    // CEP and country are optional here and go through the helper, so an address without them gets
    // no rows of zeros.
    CampoIntOpcional(g, "E13", "CEP", 8, 8, ender.CEP, "Código do CEP");
    CampoIntOpcional(g, "E14", "cPais", 2, 4, ender.cPais, kDescPais);
    if (ender.cPais > 0 && CheckCountryCode(ender.cPais) != 1) g.wAlerta("E14", "cPais", kDescPais, Invalido());
    g.wCampo(tcStr, "E15", "xPais", 2, 60, 0, ender.xPais, "Nome do País");
    g.wCampo(tcStr, "E16", "fone", 6, 14, 0, DigitsOnly(ender.fone), "Telefone");
    g.wGrupo("/enderDest");
}

void TNFeW::GerarRetirada() {
    const TRetirada& local = FNFe->Retirada;
    // The street decides whether a pickup place exists; other fields filled without it are
    // ignored. The delivery place follows the same rule.
    if (Trim(local.xLgr).empty()) return;
    // The pickup place is resolved with the issuer's country.
    const TMunicipioResolvido m = ResolverMunicipio(local.cMun, local.xMun, local.UF, FNFe->Emit.EnderEmit.cPais);
    GerarLocal(FGerador, "retirada", "F", local, m.cMun, m.xMun, m.UF);
}

void TNFeW::GerarEntrega() {
    const TEntrega& local = FNFe->Entrega;
    if (Trim(local.xLgr).empty()) return;
    // No municipality lookup takes place for the delivery: code, name and state go out as stored,
    // and the checks in GerarLocal see those values.
    GerarLocal(FGerador, "entrega", "G", local, local.cMun, local.xMun, local.UF);
}

void TNFeW::GerarAutXML() {
    TGerador& g = FGerador;
    const TautXMLCollection& list = FNFe->autXML;
    for (int i = 0; i < list.Count(); ++i) {
        g.wGrupo("autXML", "G50");
        // The record has to be selected after the group is opened and before the number is
        // written: GA03 for up to 11 digits, GA02 for a CNPJ or an empty number.
        g.gtNivel(IsCpfNumber(list.Items(i)->CNPJCPF) ? "GA03" : "GA02");
        g.wCampoCNPJCPF("G51", "G52", list.Items(i)->CNPJCPF, true, true);
        g.wGrupo("/autXML");
    }
    // Eleven entries give eleven groups and one alert; the excess is reported, not cut off.
    if (list.Count() > 10)
        g.wAlerta("G50", "autXML", "", vogNFeW::MaximoOcorrencias(10));
}

}  // namespace vrel
