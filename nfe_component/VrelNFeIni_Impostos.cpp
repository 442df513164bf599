// The tax sections of an item of the invoice INI form: ICMS, the ICMS share
// of the destination state, IPI, import tax, PIS and COFINS with their
// substitution sections, and ISSQN.
#include "foundation/ConversionTable.h"
#include "nfe_component/VrelNFeIni.h"

namespace vrel {

namespace {

// The ICMS situation as the reader's table names it: the partition and
// repass variants and the other-state group keep their own codes ("10part"),
// so they read back as what they are.
std::string CodigoCSTIcmsLido(TvogCSTIcms cst) { return LookupCodeByEnum(cst, kCSTIcmsReadCodes); }

// A situation code the conversion does not know keeps the values of its
// section; the code is reported.
void CodigoDesconhecido(const TLeituraIniNFe& l, const TSecaoIniLida& s) {
    // The message is appended, so several unknown codes in one reading pile up as separate lines,
    // each closed by \r\n. Nothing is thrown or reset here, and LerIPI, LerPIS and LerCOFINS go
    // straight on to the value keys after the call. For section PIS001 with CST=77 unknown, the
    // line names the section, the key and the text "77" as it stood in the file.
    l.alertas += "INI da NF-e: seção [" + s.Nome() + "], chave \"CST\": código \"" + s.Texto({"CST"}) +
                 "\" desconhecido; os valores da seção foram lidos\r\n";
}

// ---- Reading --------------------------------------------------------------------------------------

// An unknown situation code is refused: taken as the empty code it would be
// written back empty and the section lost on the next read.
void LerICMS(const TSecaoIniLida& s, TICMS& icms, const std::string& item) {
    // Where a list holds two names, the first is the key GravarICMS writes and the second is
    // accepted on reading only. Renaming a first name therefore has to be done in both functions,
    // or the value is lost between writing and reading. No field depends on the situation read
    // below: the whole set is tried for every CST and CSOSN.
    icms.orig = s.Codigo({"orig", "Origem"}, "0", CodeToOrigemMercadoria);
    bool reconhecido = true;
    // The "00" stands in for a missing key, so a section that carries only CSOSN still ends up
    // with a definite CST.
    icms.CST = s.Codigo({"CST"}, "00", CodeToCSTIcms, reconhecido);
    // The refusal needs both conditions. Items normally fill one of CST and CSOSN and leave the
    // other empty or out, and without the Presente test that unused key could be refused as an
    // unknown code.
    if (!reconhecido && s.Presente("CST")) s.CodigoRecusado("CST", item);
    icms.CSOSN = s.Codigo({"CSOSN"}, "", CodeToCSOSNIcms, reconhecido);
    if (!reconhecido && s.Presente("CSOSN")) s.CodigoRecusado("CSOSN", item);
    icms.modBC = s.Codigo({"modBC", "Modalidade"}, "0", CodeToDeterminacaoBaseIcms);
    icms.pRedBC = s.Decimal({"pRedBC", "PercentualReducao"});
    icms.vBC = s.Decimal({"vBC", "ValorBase"});
    icms.pICMS = s.Decimal({"pICMS", "Aliquota"});
    icms.vICMS = s.Decimal({"vICMS", "Valor"});
    icms.vBCFCP = s.Decimal({"vBCFCP", "ValorBaseFCP"});
    icms.pFCP = s.Decimal({"pFCP", "PercentualFCP"});
    icms.vFCP = s.Decimal({"vFCP", "ValorFCP"});
    icms.modBCST = s.Codigo({"modBCST", "ModalidadeST"}, "0", CodeToDeterminacaoBaseIcmsST);
    icms.pMVAST = s.Decimal({"pMVAST", "PercentualMargemST"});
    icms.pRedBCST = s.Decimal({"pRedBCST", "PercentualReducaoST"});
    icms.vBCST = s.Decimal({"vBCST", "ValorBaseST"});
    icms.pICMSST = s.Decimal({"pICMSST", "AliquotaST"});
    icms.vICMSST = s.Decimal({"vICMSST", "ValorST"});
    icms.vBCFCPST = s.Decimal({"vBCFCPST", "ValorBaseFCPST"});
    icms.pFCPST = s.Decimal({"pFCPST", "PercentualFCPST"});
    icms.vFCPST = s.Decimal({"vFCPST", "ValorFCPST"});
    icms.UFST = s.Texto({"UFST"});
    icms.pBCOp = s.Decimal({"pBCOp"});
    icms.vBCSTRet = s.Decimal({"vBCSTRet"});
    icms.pST = s.Decimal({"pST"});
    icms.vICMSSTRet = s.Decimal({"vICMSSTRet"});
    icms.vBCFCPSTRet = s.Decimal({"vBCFCPSTRet", "ValorBaseFCPSTRes"});
    icms.pFCPSTRet = s.Decimal({"pFCPSTRet", "PercentualFCPSTRet"});
    icms.vFCPSTRet = s.Decimal({"vFCPSTRet", "ValorFCPSTRet"});
    // The reason codes default to "0", while CSOSN above defaults to the empty code, so a missing
    // reason goes through the conversion as code "0".
    icms.motDesICMS = s.Codigo({"motDesICMS"}, "0", CodeToMotivoDesoneracaoICMS);
    icms.pCredSN = s.Decimal({"pCredSN"});
    icms.vCredICMSSN = s.Decimal({"vCredICMSSN"});
    icms.vBCSTDest = s.Decimal({"vBCSTDest"});
    icms.vICMSSTDest = s.Decimal({"vICMSSTDest"});
    icms.vICMSDeson = s.Decimal({"vICMSDeson"});
    icms.vICMSOp = s.Decimal({"vICMSOp"});
    icms.pDif = s.Decimal({"pDif"});
    icms.vICMSDif = s.Decimal({"vICMSDif"});
    icms.pRedBCEfet = s.Decimal({"pRedBCEfet"});
    icms.vBCEfet = s.Decimal({"vBCEfet"});
    icms.pICMSEfet = s.Decimal({"pICMSEfet"});
    icms.vICMSEfet = s.Decimal({"vICMSEfet"});
    icms.vICMSSubstituto = s.Decimal({"vICMSSubstituto"});
    icms.vICMSSTDeson = s.Decimal({"vICMSSTDeson"});
    // Uses the same conversion as motDesICMS, and GravarICMS does likewise, so a reason added to
    // that table becomes valid in both keys at once.
    icms.motDesICMSST = s.Codigo({"motDesICMSST"}, "0", CodeToMotivoDesoneracaoICMS);
    icms.pFCPDif = s.Decimal({"pFCPDif"});
    icms.vFCPDif = s.Decimal({"vFCPDif"});
    icms.vFCPEfet = s.Decimal({"vFCPEfet"});
    icms.adRemICMS = s.Decimal({"adRemICMS"});
    icms.vICMSMono = s.Decimal({"vICMSMono"});
    icms.adRemICMSReten = s.Decimal({"adRemICMSReten"});
    icms.vICMSMonoReten = s.Decimal({"vICMSMonoReten"});
    icms.vICMSMonoDif = s.Decimal({"vICMSMonoDif"});
    icms.adRemICMSRet = s.Decimal({"adRemICMSRet"});
    icms.vICMSMonoRet = s.Decimal({"vICMSMonoRet"});
    icms.qBCMono = s.Decimal({"qBCMono"});
    icms.qBCMonoReten = s.Decimal({"qBCMonoReten"});
    icms.pRedAdRem = s.Decimal({"pRedAdRem"});
    icms.motRedAdRem = s.Codigo({"motRedAdRem"}, "0", CodeToMotRedAdRem);
    icms.qBCMonoRet = s.Decimal({"qBCMonoRet"});
    icms.vICMSMonoOp = s.Decimal({"vICMSMonoOp"});
}

// Runs only when vBCUFDest is filled, which the caller checks. These keys have a single spelling,
// with no older alternative names, and must match the ones in GravarICMSUFDest.
void LerICMSUFDest(const TSecaoIniLida& s, TICMSUFDest& d) {
    d.vBCUFDest = s.Decimal({"vBCUFDest"});
    d.vBCFCPUFDest = s.Decimal({"vBCFCPUFDest"});
    d.pICMSUFDest = s.Decimal({"pICMSUFDest"});
    d.pICMSInter = s.Decimal({"pICMSInter"});
    d.pICMSInterPart = s.Decimal({"pICMSInterPart"});
    d.vICMSUFDest = s.Decimal({"vICMSUFDest"});
    d.vICMSUFRemet = s.Decimal({"vICMSUFRemet"});
    d.pFCPUFDest = s.Decimal({"pFCPUFDest"});
    d.vFCPUFDest = s.Decimal({"vFCPUFDest"});
}

// The caller enters only with CST filled, so the empty default does not come into play and a
// failed conversion means that the file holds a code outside the table. Unlike LerICMS, which
// refuses such a code, this one reports it and still reads the values.
void LerIPI(const TLeituraIniNFe& l, const TSecaoIniLida& s, TIPI& ipi) {
    bool reconhecido = false;
    ipi.CST = s.Codigo({"CST"}, "", CodeToCstIpi, reconhecido);
    if (!reconhecido) CodigoDesconhecido(l, s);
    ipi.cEnq = s.Texto({"cEnq", "CodigoEnquadramento"});
    ipi.clEnq = s.Texto({"clEnq", "ClasseEnquadramento"});
    ipi.CNPJProd = s.Texto({"CNPJProd", "CNPJProdutor"});
    ipi.cSelo = s.Texto({"cSelo", "CodigoSeloIPI"});
    ipi.qSelo = s.Inteiro({"qSelo", "QuantidadeSelos"});
    ipi.vBC = s.Decimal({"vBC", "ValorBase"});
    ipi.qUnid = s.Decimal({"qUnid", "Quantidade"});
    ipi.vUnid = s.Decimal({"vUnid", "ValorUnidade"});
    ipi.pIPI = s.Decimal({"pIPI", "Aliquota"});
    ipi.vIPI = s.Decimal({"vIPI", "Valor"});
}

// All value keys are read whatever the situation is. The choice of keys by situation exists only
// on the writing side, in GravarValoresPisCofins, so a file with more keys than its situation
// calls for is still taken in full.
void LerPIS(const TLeituraIniNFe& l, const TSecaoIniLida& s, TPIS& pis) {
    bool reconhecido = false;
    pis.CST = s.Codigo({"CST"}, "", CodeToCstPis, reconhecido);
    if (!reconhecido) CodigoDesconhecido(l, s);
    pis.vBC = s.Decimal({"vBC", "ValorBase"});
    pis.pPIS = s.Decimal({"pPIS", "Aliquota"});
    pis.qBCProd = s.Decimal({"qBCProd", "Quantidade"});
    pis.vAliqProd = s.Decimal({"vAliqProd", "ValorAliquota"});
    pis.vPIS = s.Decimal({"vPIS", "Valor"});
}

// Follows LerPIS step by step with its own conversion and its own rate and value keys. A change to
// how one handles unknown codes or alternative names usually belongs in the other too.
void LerCOFINS(const TLeituraIniNFe& l, const TSecaoIniLida& s, TCOFINS& cofins) {
    bool reconhecido = false;
    cofins.CST = s.Codigo({"CST"}, "", CodeToCstCofins, reconhecido);
    if (!reconhecido) CodigoDesconhecido(l, s);
    cofins.vBC = s.Decimal({"vBC", "ValorBase"});
    cofins.pCOFINS = s.Decimal({"pCOFINS", "Aliquota"});
    cofins.qBCProd = s.Decimal({"qBCProd", "Quantidade"});
    cofins.vAliqProd = s.Decimal({"vAliqProd", "ValorAliquota"});
    cofins.vCOFINS = s.Decimal({"vCOFINS", "Valor"});
}

// A substitution section is read when its base or quantity is there under
// the old names, else under the layout's names.
bool SubstituicaoPresente(const TSecaoIniLida& s) {
    // The defaults "F" and "IM" join into "FIM" when both keys are missing, so one comparison
    // tests two keys. With ValorBase=10 and no Quantidade the text is "10IM" and the section
    // counts as present; with neither it is "FIM" and the other names are tried.
    std::string unido = s.Texto({"ValorBase"}, "F") + s.Texto({"Quantidade"}, "IM");
    // The same trick on the layout's names, reached only when both old names are missing. A file
    // that has either old key is judged by the old names alone.
    if (unido == "FIM") unido = s.Texto({"vBC"}, "F") + s.Texto({"qBCProd"}, "IM");
    // "FIM" here means that none of the four keys was found. The empty test turns away a section
    // whose two keys are there without a value. The numbers themselves are not looked at, so a
    // base of 0 still counts as present.
    return unido != "FIM" && !unido.empty();
}

// Decides by itself whether the section counts, so the caller invokes it for every item. Both
// early exits leave iss exactly as it was passed in.
void LerISSQN(const TSecaoIniLida& s, TISSQN& iss) {
    // "FIM" serves as a marker for a missing key, tried under the old name first and then under
    // the layout's name. Only when both are missing does the function stop here.
    std::string base = s.Texto({"ValorBase"}, "FIM");
    if (base == "FIM") base = s.Texto({"vBC"}, "FIM");
    if (base == "FIM") return;
    const Currency vBC = s.Decimal({"ValorBase", "vBC"});
    // A zero or negative base drops the whole section, even if other keys are filled. This agrees
    // with GravarIniImpostosItem, which writes the section only for a base above zero.
    if (vBC <= 0) return;
    iss.vBC = vBC;
    iss.vAliq = s.Decimal({"vAliq", "Aliquota"});
    iss.vISSQN = s.Decimal({"vISSQN", "ValorISSQN"});
    iss.cMunFG = s.InteiroEstrito({"cMunFG", "MunicipioFatoGerador"});
    iss.cListServ = s.Texto({"cListServ", "CodigoServico"});
    iss.cSitTrib = s.Codigo({"cSitTrib"}, "", CodeToISSQNcSitTrib);
    iss.vDeducao = s.Decimal({"vDeducao", "ValorDeducao"});
    iss.vOutro = s.Decimal({"vOutro", "ValorOutro"});
    iss.vDescIncond = s.Decimal({"vDescIncond", "ValorDescontoIncondicional"});
    iss.vDescCond = s.Decimal({"vDescCond", "vDescontoCondicional"});
    iss.vISSRet = s.Decimal({"vISSRet", "ValorISSRetido"});
    iss.indISS = s.Codigo({"indISS"}, "", CodeToindISS);
    iss.cServico = s.Texto({"cServico"});
    iss.cMun = s.Inteiro({"cMun"});
    // A file without cPais is read as 1058, whereas cMun just above names no default of its own.
    // GravarISSQN then writes the value out under its key, so the default becomes explicit in the
    // next file.
    iss.cPais = s.Inteiro({"cPais"}, 1058);
    iss.nProcesso = s.Texto({"nProcesso"});
    iss.indIncentivo = s.Codigo({"indIncentivo"}, "", CodeToindIncentivo);
}

// ---- Writing --------------------------------------------------------------------------------------

void GravarICMS(TSecaoIniGravada& s, const TICMS& icms) {
    // No field is skipped according to the situation: every one is handed to the section,
    // including those that do not apply to the CST or CSOSN at hand. The key names are the first
    // names in the lists of LerICMS.
    s.Texto("orig", OrigemMercadoriaToCode(icms.orig));
    // CST and CSOSN must both be written even when their codes are empty. LerIniImpostosItem takes
    // the two keys standing together as a sign that the section was written by this form, and
    // reads the other values on that ground.
    s.Texto("CST", CodigoCSTIcmsLido(icms.CST));
    s.Texto("CSOSN", CSOSNIcmsToCode(icms.CSOSN));
    s.Texto("modBC", DeterminacaoBaseIcmsToCode(icms.modBC));
    s.Decimal("pRedBC", icms.pRedBC);
    s.Decimal("vBC", icms.vBC);
    s.Decimal("pICMS", icms.pICMS);
    s.Decimal("vICMS", icms.vICMS);
    s.Decimal("vBCFCP", icms.vBCFCP);
    s.Decimal("pFCP", icms.pFCP);
    s.Decimal("vFCP", icms.vFCP);
    s.Texto("modBCST", DeterminacaoBaseIcmsSTToCode(icms.modBCST));
    s.Decimal("pMVAST", icms.pMVAST);
    s.Decimal("pRedBCST", icms.pRedBCST);
    s.Decimal("vBCST", icms.vBCST);
    s.Decimal("pICMSST", icms.pICMSST);
    s.Decimal("vICMSST", icms.vICMSST);
    s.Decimal("vBCFCPST", icms.vBCFCPST);
    s.Decimal("pFCPST", icms.pFCPST);
    s.Decimal("vFCPST", icms.vFCPST);
    s.Texto("UFST", icms.UFST);
    s.Decimal("pBCOp", icms.pBCOp);
    s.Decimal("vBCSTRet", icms.vBCSTRet);
    s.Decimal("pST", icms.pST);
    s.Decimal("vICMSSTRet", icms.vICMSSTRet);
    s.Decimal("vBCFCPSTRet", icms.vBCFCPSTRet);
    s.Decimal("pFCPSTRet", icms.pFCPSTRet);
    s.Decimal("vFCPSTRet", icms.vFCPSTRet);
    s.Texto("motDesICMS", MotivoDesoneracaoICMSToCode(icms.motDesICMS));
    s.Decimal("pCredSN", icms.pCredSN);
    s.Decimal("vCredICMSSN", icms.vCredICMSSN);
    s.Decimal("vBCSTDest", icms.vBCSTDest);
    s.Decimal("vICMSSTDest", icms.vICMSSTDest);
    s.Decimal("vICMSDeson", icms.vICMSDeson);
    s.Decimal("vICMSOp", icms.vICMSOp);
    s.Decimal("pDif", icms.pDif);
    s.Decimal("vICMSDif", icms.vICMSDif);
    s.Decimal("pRedBCEfet", icms.pRedBCEfet);
    s.Decimal("vBCEfet", icms.vBCEfet);
    s.Decimal("pICMSEfet", icms.pICMSEfet);
    s.Decimal("vICMSEfet", icms.vICMSEfet);
    s.Decimal("vICMSSubstituto", icms.vICMSSubstituto);
    s.Decimal("vICMSSTDeson", icms.vICMSSTDeson);
    s.Texto("motDesICMSST", MotivoDesoneracaoICMSToCode(icms.motDesICMSST));
    s.Decimal("pFCPDif", icms.pFCPDif);
    s.Decimal("vFCPDif", icms.vFCPDif);
    s.Decimal("vFCPEfet", icms.vFCPEfet);
    s.Decimal("adRemICMS", icms.adRemICMS);
    s.Decimal("vICMSMono", icms.vICMSMono);
    s.Decimal("adRemICMSReten", icms.adRemICMSReten);
    s.Decimal("vICMSMonoReten", icms.vICMSMonoReten);
    s.Decimal("vICMSMonoDif", icms.vICMSMonoDif);
    s.Decimal("adRemICMSRet", icms.adRemICMSRet);
    s.Decimal("vICMSMonoRet", icms.vICMSMonoRet);
    s.Decimal("qBCMono", icms.qBCMono);
    s.Decimal("qBCMonoReten", icms.qBCMonoReten);
    s.Decimal("pRedAdRem", icms.pRedAdRem);
    s.Texto("motRedAdRem", MotRedAdRemToCode(icms.motRedAdRem));
    s.Decimal("qBCMonoRet", icms.qBCMonoRet);
    s.Decimal("vICMSMonoOp", icms.vICMSMonoOp);
}

// Called for every item, with no test on whether there is a share to write. On the way back, a
// filled vBCUFDest decides whether the rest is read.
void GravarICMSUFDest(TSecaoIniGravada& s, const TICMSUFDest& d) {
    s.Decimal("vBCUFDest", d.vBCUFDest);
    s.Decimal("vBCFCPUFDest", d.vBCFCPUFDest);
    s.Decimal("pICMSUFDest", d.pICMSUFDest);
    s.Decimal("pICMSInter", d.pICMSInter);
    s.Decimal("pICMSInterPart", d.pICMSInterPart);
    s.Decimal("vICMSUFDest", d.vICMSUFDest);
    s.Decimal("vICMSUFRemet", d.vICMSUFRemet);
    s.Decimal("pFCPUFDest", d.pFCPUFDest);
    s.Decimal("vFCPUFDest", d.vFCPUFDest);
}

void GravarIPI(TSecaoIniGravada& s, const TIPI& ipi) {
    // The code is derived from the enum value, not from the text once read. A code that LerIPI
    // reported as unknown is therefore not written back in its original spelling, though its
    // values are.
    s.Texto("CST", CstIpiToCode(ipi.CST));
    s.Texto("cEnq", ipi.cEnq);
    s.Texto("clEnq", ipi.clEnq);
    s.Texto("CNPJProd", ipi.CNPJProd);
    s.Texto("cSelo", ipi.cSelo);
    s.Inteiro("qSelo", ipi.qSelo);
    s.Decimal("vBC", ipi.vBC);
    s.Decimal("qUnid", ipi.qUnid);
    s.Decimal("vUnid", ipi.vUnid);
    s.Decimal("pIPI", ipi.pIPI);
    s.Decimal("vIPI", ipi.vIPI);
}

// The value keys of a PIS or COFINS situation: by rate (01, 02), by
// quantity (03), none (04 to 09) or all of them (the other situations).
enum class TFormaPisCofins { Aliquota, Quantidade, Nenhuma, Outras };

// A template because PIS and COFINS have separate enums with the same numbering. The caller passes
// the matching enumerators, and the deduced type keeps the two families from being mixed in one
// call.
template <typename TCst>
TFormaPisCofins FormaPisCofins(TCst cst, TCst c01, TCst c02, TCst c03, TCst c04, TCst c09) {
    if (cst == c01 || cst == c02) return TFormaPisCofins::Aliquota;
    if (cst == c03) return TFormaPisCofins::Quantidade;
    // A range test on enum order: it holds as long as the situations 04 to 09 are declared
    // together and ascending. An enumerator inserted between them would be classed as having no
    // values, and its amounts would not be written.
    if (cst >= c04 && cst <= c09) return TFormaPisCofins::Nenhuma;
    // Whatever is not listed above ends here, so a situation added to the enum outside the 04 to
    // 09 range gets all the value keys until it is given its own case.
    return TFormaPisCofins::Outras;
}

// The five amounts share the type Currency, so the compiler does not notice two of them swapped in
// a call. The order is base, rate, quantity, value per unit, and then the tax value after its key
// name.
void GravarValoresPisCofins(TSecaoIniGravada& s, TFormaPisCofins forma, const char* aliquota, Currency vBC,
                            Currency p, Currency qBCProd, Currency vAliqProd, const char* valor, Currency v) {
    // Leaves the section with only the CST key, which the caller has already written.
    if (forma == TFormaPisCofins::Nenhuma) return;
    // The two tests are phrased as exclusions so that Outras passes both. By rate, vBC, the rate
    // and the tax value are written; by quantity, qBCProd, vAliqProd and the tax value; for
    // Outras, all five.
    if (forma != TFormaPisCofins::Quantidade) {
        s.Decimal("vBC", vBC);
        s.Decimal(aliquota, p);
    }
    if (forma != TFormaPisCofins::Aliquota) {
        s.Decimal("qBCProd", qBCProd);
        s.Decimal("vAliqProd", vAliqProd);
    }
    s.Decimal(valor, v);
}

void GravarISSQN(TSecaoIniGravada& s, const TISSQN& iss) {
    s.Decimal("vBC", iss.vBC);
    s.Decimal("vAliq", iss.vAliq);
    s.Decimal("vISSQN", iss.vISSQN);
    s.Inteiro("cMunFG", iss.cMunFG);
    s.Texto("cListServ", iss.cListServ);
    s.Texto("cSitTrib", ISSQNcSitTribToCode(iss.cSitTrib));
    s.Decimal("vDeducao", iss.vDeducao);
    s.Decimal("vOutro", iss.vOutro);
    s.Decimal("vDescIncond", iss.vDescIncond);
    s.Decimal("vDescCond", iss.vDescCond);
    s.Decimal("vISSRet", iss.vISSRet);
    s.Texto("indISS", indISSToCode(iss.indISS));
    s.Texto("cServico", iss.cServico);
    s.Inteiro("cMun", iss.cMun);
    s.Inteiro("cPais", iss.cPais);
    s.Texto("nProcesso", iss.nProcesso);
    s.Texto("indIncentivo", indIncentivoToCode(iss.indIncentivo));
}

}  // namespace

// The text i is appended to each section name, so "001" selects ICMS001, IPI001 and so on.
// Sections are independent of each other, and one that fails its test leaves its part of det
// untouched, so values already in det survive rather than being cleared.
void LerIniImpostosItem(const TLeituraIniNFe& l, TDetCollectionItem& det, const std::string& i) {
    TImposto& imp = det.Imposto;
    const TSecaoIniLida icms = l.ini.Secao("ICMS" + i);
    // Read when either situation is filled, or when both keys are there as
    // the form writes them (an item without ICMS situation writes both empty
    // and its other values must come back).
    if (icms.Presente("CST") || icms.Presente("CSOSN") || (icms.Valor("CST") && icms.Valor("CSOSN")))
        LerICMS(icms, imp.ICMS, i);
    const TSecaoIniLida uf = l.ini.Secao("ICMSUFDest" + i);
    // Only the base decides: a section with other keys filled but no vBCUFDest is passed over.
    if (uf.Presente("vBCUFDest")) LerICMSUFDest(uf, imp.ICMSUFDest);
    const TSecaoIniLida ipi = l.ini.Secao("IPI" + i);
    if (ipi.Presente("CST")) LerIPI(l, ipi, imp.IPI);
    const TSecaoIniLida ii = l.ini.Secao("II" + i);
    if (ii.AlgumPresente({"vBC", "ValorBase"})) {
        imp.II.vBc = ii.Decimal({"vBC", "ValorBase"});
        imp.II.vDespAdu = ii.Decimal({"vDespAdu", "ValorDespAduaneiras"});
        imp.II.vII = ii.Decimal({"vII", "ValorII"});
        imp.II.vIOF = ii.Decimal({"vIOF", "ValorIOF"});
    }
    const TSecaoIniLida pis = l.ini.Secao("PIS" + i);
    if (pis.Presente("CST")) LerPIS(l, pis, imp.PIS);
    const TSecaoIniLida pisst = l.ini.Secao("PISST" + i);
    // Substitution sections have no CST key to test, so their base and quantity keys decide
    // instead. The helper accepts a quantity alone, which lets a section charged by quantity be
    // read without a base.
    if (SubstituicaoPresente(pisst)) {
        imp.PISST.vBc = pisst.Decimal({"vBC", "ValorBase"});
        imp.PISST.pPis = pisst.Decimal({"pPis", "AliquotaPerc"});
        imp.PISST.qBCProd = pisst.Decimal({"qBCProd", "Quantidade"});
        imp.PISST.vAliqProd = pisst.Decimal({"vAliqProd", "AliquotaValor"});
        imp.PISST.vPIS = pisst.Decimal({"vPIS", "ValorPISST"});
        imp.PISST.indSomaPISST = pisst.Codigo({"indSomaPISST"}, "", CodeToIndSomaPISST);
    }
    const TSecaoIniLida cofins = l.ini.Secao("COFINS" + i);
    if (cofins.Presente("CST")) LerCOFINS(l, cofins, imp.COFINS);
    const TSecaoIniLida cofinsst = l.ini.Secao("COFINSST" + i);
    if (SubstituicaoPresente(cofinsst)) {
        imp.COFINSST.vBC = cofinsst.Decimal({"vBC", "ValorBase"});
        imp.COFINSST.pCOFINS = cofinsst.Decimal({"pCOFINS", "AliquotaPerc"});
        imp.COFINSST.qBCProd = cofinsst.Decimal({"qBCProd", "Quantidade"});
        imp.COFINSST.vAliqProd = cofinsst.Decimal({"vAliqProd", "AliquotaValor"});
        imp.COFINSST.vCOFINS = cofinsst.Decimal({"vCOFINS", "ValorCOFINSST"});
        imp.COFINSST.indSomaCOFINSST = cofinsst.Codigo({"indSomaCOFINSST"}, "", CodeToIndSomaCOFINSST);
    }
    // There is no test here because LerISSQN makes its own and returns without changes when the
    // base is missing or not positive.
    LerISSQN(l.ini.Secao("ISSQN" + i), imp.ISSQN);
}

void GravarIniImpostosItem(TIniNFeGravacao& ini, const TDetCollectionItem& det, const std::string& i) {
    const TImposto& imp = det.Imposto;
    GravarICMS(ini.Secao("ICMS" + i), imp.ICMS);
    GravarICMSUFDest(ini.Secao("ICMSUFDEST" + i), imp.ICMSUFDest);
    // The framing code cEnq decides, not CST or the amounts: an item with an empty cEnq gets no
    // IPI keys, even when vIPI holds a value.
    if (!imp.IPI.cEnq.empty()) GravarIPI(ini.Secao("IPI" + i), imp.IPI);
    if (imp.II.vBc > 0) {
        TSecaoIniGravada& s = ini.Secao("II" + i);
        s.Decimal("vBc", imp.II.vBc);
        s.Decimal("vDespAdu", imp.II.vDespAdu);
        s.Decimal("vII", imp.II.vII);
        s.Decimal("vIOF", imp.II.vIOF);
    }
    TSecaoIniGravada& pis = ini.Secao("PIS" + i);
    // Written for every item and ahead of the values, because GravarValoresPisCofins does not
    // write the situation and may add nothing after it. The reader needs this key filled before it
    // looks at any PIS value.
    pis.Texto("CST", CstPisToCode(imp.PIS.CST));
    GravarValoresPisCofins(pis, FormaPisCofins(imp.PIS.CST, pis01, pis02, pis03, pis04, pis09), "pPIS", imp.PIS.vBC,
                           imp.PIS.pPIS, imp.PIS.qBCProd, imp.PIS.vAliqProd, "vPIS", imp.PIS.vPIS);
    if (imp.PISST.vBc > 0) {
        TSecaoIniGravada& s = ini.Secao("PISST" + i);
        s.Decimal("vBc", imp.PISST.vBc);
        s.Decimal("pPis", imp.PISST.pPis);
        s.Decimal("qBCProd", imp.PISST.qBCProd);
        s.Decimal("vAliqProd", imp.PISST.vAliqProd);
        s.Decimal("vPIS", imp.PISST.vPIS);
        s.Texto("indSomaPISST", IndSomaPISSTToCode(imp.PISST.indSomaPISST));
    }
    TSecaoIniGravada& cofins = ini.Secao("COFINS" + i);
    cofins.Texto("CST", CstCofinsToCode(imp.COFINS.CST));
    // Same path as PIS, with the COFINS enumerators and key names. For cof03 the section holds
    // CST, qBCProd, vAliqProd and vCOFINS; vBC and pCOFINS are left out even if they are set in
    // the item.
    GravarValoresPisCofins(cofins, FormaPisCofins(imp.COFINS.CST, cof01, cof02, cof03, cof04, cof09), "pCOFINS",
                           imp.COFINS.vBC, imp.COFINS.pCOFINS, imp.COFINS.qBCProd, imp.COFINS.vAliqProd, "vCOFINS",
                           imp.COFINS.vCOFINS);
    if (imp.COFINSST.vBC > 0) {
        TSecaoIniGravada& s = ini.Secao("COFINSST" + i);
        s.Decimal("vBC", imp.COFINSST.vBC);
        s.Decimal("pCOFINS", imp.COFINSST.pCOFINS);
        s.Decimal("qBCProd", imp.COFINSST.qBCProd);
        s.Decimal("vAliqProd", imp.COFINSST.vAliqProd);
        s.Decimal("vCOFINS", imp.COFINSST.vCOFINS);
        s.Texto("indSomaCOFINSST", IndSomaCOFINSSTToCode(imp.COFINSST.indSomaCOFINSST));
    }
    // The same limit as in LerISSQN, so a section written here has a base that the reader will
    // accept.
    if (imp.ISSQN.vBC > 0) GravarISSQN(ini.Secao("ISSQN" + i), imp.ISSQN);
}

}  // namespace vrel
