// The closing groups of the invoice INI form: totals, service totals,
// retained taxes, transport with trailers, volumes and seals, billing and
// instalments, payments, intermediary, additional information with its
// lists, export, purchase, sugar cane, technical contact and the
// authorisation protocol. The totals are taken as written, not computed.
#include "nfe_component/VrelNFeIni.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// ---- Reading --------------------------------------------------------------------------------------

void LerTotais(const TLeituraIniNFe& l) {
    // Fills three groups from three sections. Keys such as vBC, vPIS and vCOFINS occur both in
    // Total and in ISSQNtot with different meanings, so each group must be read through its own
    // section object. None of them is tested for presence: a missing section still assigns the
    // fields.
    const TSecaoIniLida s = l.ini.Secao("Total");
    TICMSTot& t = l.nfe.Total.ICMSTot;
    // The second name in a pair is an alternative key for the same amount; fields with one name
    // have no alternative. GravarTotais writes the first one.
    t.vBC = s.Decimal({"vBC", "BaseICMS"});
    t.vICMS = s.Decimal({"vICMS", "ValorICMS"});
    t.vICMSDeson = s.Decimal({"vICMSDeson"});
    t.vFCP = s.Decimal({"vFCP", "ValorFCP"});
    t.vICMSUFDest = s.Decimal({"vICMSUFDest"});
    t.vICMSUFRemet = s.Decimal({"vICMSUFRemet"});
    t.vFCPUFDest = s.Decimal({"vFCPUFDest"});
    t.vBCST = s.Decimal({"vBCST", "BaseICMSSubstituicao"});
    t.vST = s.Decimal({"vST", "ValorICMSSubstituicao"});
    t.vFCPST = s.Decimal({"vFCPST", "ValorFCPST"});
    t.vFCPSTRet = s.Decimal({"vFCPSTRet", "ValorFCPSTRet"});
    t.qBCMono = s.Decimal({"qBCMono"});
    t.vICMSMono = s.Decimal({"vICMSMono"});
    t.qBCMonoReten = s.Decimal({"qBCMonoReten"});
    t.vICMSMonoReten = s.Decimal({"vICMSMonoReten"});
    t.qBCMonoRet = s.Decimal({"qBCMonoRet"});
    t.vICMSMonoRet = s.Decimal({"vICMSMonoRet"});
    t.vProd = s.Decimal({"vProd", "ValorProduto"});
    t.vFrete = s.Decimal({"vFrete", "ValorFrete"});
    t.vSeg = s.Decimal({"vSeg", "ValorSeguro"});
    t.vDesc = s.Decimal({"vDesc", "ValorDesconto"});
    t.vII = s.Decimal({"vII", "ValorII"});
    t.vIPI = s.Decimal({"vIPI", "ValorIPI"});
    t.vIPIDevol = s.Decimal({"vIPIDevol", "ValorIPIDevol"});
    t.vPIS = s.Decimal({"vPIS", "ValorPIS"});
    t.vCOFINS = s.Decimal({"vCOFINS", "ValorCOFINS"});
    t.vOutro = s.Decimal({"vOutro", "ValorOutrasDespesas"});
    t.vNF = s.Decimal({"vNF", "ValorNota"});
    t.vTotTrib = s.Decimal({"vTotTrib"});

    const TSecaoIniLida iss = l.ini.Secao("ISSQNtot");
    TISSQNtot& it = l.nfe.Total.ISSQNtot;
    it.vServ = iss.Decimal({"vServ", "ValorServicos"});
    it.vBC = iss.Decimal({"vBC", "ValorBaseISS"});
    it.vISS = iss.Decimal({"vISS", "ValorISSQN"});
    it.vPIS = iss.Decimal({"vPIS", "ValorPISISS"});
    it.vCOFINS = iss.Decimal({"vCOFINS", "ValorCONFINSISS"});
    it.dCompet = iss.DataHora({"dCompet"});
    it.vDeducao = iss.Decimal({"vDeducao"});
    it.vOutro = iss.Decimal({"vOutro"});
    it.vDescIncond = iss.Decimal({"vDescIncond"});
    it.vDescCond = iss.Decimal({"vDescCond"});
    it.vISSRet = iss.Decimal({"vISSRet"});
    // A missing tax regime is converted from code 1, so the field gets a defined value even on
    // invoices without services.
    it.cRegTrib = iss.Codigo({"cRegTrib"}, "1", CodeToRegTribISSQN);

    const TSecaoIniLida ret = l.ini.Secao("retTrib");
    TretTrib& r = l.nfe.Total.retTrib;
    r.vRetPIS = ret.Decimal({"vRetPIS"});
    r.vRetCOFINS = ret.Decimal({"vRetCOFINS"});
    r.vRetCSLL = ret.Decimal({"vRetCSLL"});
    r.vBCIRRF = ret.Decimal({"vBCIRRF"});
    r.vIRRF = ret.Decimal({"vIRRF"});
    r.vBCRetPrev = ret.Decimal({"vBCRetPrev"});
    r.vRetPrev = ret.Decimal({"vRetPrev"});
}

void LerTransporte(const TLeituraIniNFe& l) {
    // One flat section feeds the carrier, the tax retained on the freight, the vehicle and the
    // wagon or barge. Trailers and volumes follow as numbered lists, with the seals numbered
    // inside their volume.
    const TSecaoIniLida s = l.ini.Secao({"Transportador", "transp"});
    TTransp& t = l.nfe.Transp;
    // When neither key is there, the freight mode is converted from code 0.
    t.modFrete = s.Codigo({"modFrete", "FretePorConta"}, "0", CodeToModalidadeFrete);
    t.Transporta.CNPJCPF = s.Texto({"CNPJCPF"});
    t.Transporta.xNome = s.Texto({"xNome", "NomeRazao"});
    t.Transporta.IE = s.Texto({"IE"});
    t.Transporta.xEnder = s.Texto({"xEnder", "Endereco"});
    t.Transporta.xMun = s.Texto({"xMun", "Cidade"});
    t.Transporta.UF = s.Texto({"UF"});
    t.retTransp.vServ = s.Decimal({"vServ", "ValorServico"});
    t.retTransp.vBCRet = s.Decimal({"vBCRet", "ValorBase"});
    t.retTransp.pICMSRet = s.Decimal({"pICMSRet", "Aliquota"});
    t.retTransp.vICMSRet = s.Decimal({"vICMSRet", "Valor"});
    t.retTransp.CFOP = s.Texto({"CFOP"});
    t.retTransp.cMunFG = s.Inteiro({"cMunFG", "CidadeCod"});
    t.veicTransp.placa = s.Texto({"Placa"});
    // The vehicle's state needs a key of its own because UF in this section is already the
    // carrier's. A trailer has its own section and can use plain UF.
    t.veicTransp.UF = s.Texto({"UFPlaca"});
    t.veicTransp.RNTC = s.Texto({"RNTC"});
    t.vagao = s.Texto({"vagao"});
    t.balsa = s.Texto({"balsa"});

    for (int n = 1;; ++n) {
        const TSecaoIniLida r = l.ini.Secao("Reboque" + NumeroSecaoIni(n));
        // The plate marks a trailer as present, so the list ends at the first number without one.
        if (!r.Presente("placa")) break;
        TreboqueCollectionItem& reboque = *t.Reboque.New();
        reboque.placa = r.Texto({"placa"});
        reboque.UF = r.Texto({"UF"});
        reboque.RNTC = r.Texto({"RNTC"});
    }
    for (int n = 1;; ++n) {
        const std::string v = NumeroSecaoIni(n);
        // Inside this loop s is the volume's section and hides the carrier's section of the same
        // name.
        const TSecaoIniLida s = l.ini.Secao({"Volume" + v, "vol" + v});
        // A volume has no single identifying field, so any of the six is enough, under either of
        // its names. The raw text is tested instead of the number: a quantity of 0 still counts as
        // a volume, while a section with all six blank ends the list.
        const bool existe = !s.Texto({"qVol", "Quantidade"}).empty() || !s.Texto({"esp", "Especie"}).empty() ||
                            !s.Texto({"Marca"}).empty() || !s.Texto({"nVol", "Numeracao"}).empty() ||
                            !s.Texto({"pesoL", "PesoLiquido"}).empty() || !s.Texto({"pesoB", "PesoBruto"}).empty();
        if (!existe) break;
        TVolCollectionItem& vol = *t.Vol.New();
        // The quantity is read as a floating-point number and cut to a whole one, so a file that
        // states 12.0 gives 12. A fraction is dropped, not rounded: 12.9 gives 12 as well.
        vol.qVol = static_cast<std::int64_t>(s.Float({"qVol", "Quantidade"}));
        vol.esp = s.Texto({"esp", "Especie"});
        vol.marca = s.Texto({"Marca"});
        vol.nVol = s.Texto({"nVol", "Numeracao"});
        vol.pesoL = s.Decimal({"pesoL", "PesoLiquido"});
        vol.pesoB = s.Decimal({"pesoB", "PesoBruto"});
        for (int k = 1;; ++k) {
            // The seal's name joins volume and seal numbers: the third seal of volume 2 is
            // lacres002003 or Lacre002003. Seal numbering starts again at 1 for each volume.
            const std::string lacre = v + NumeroSecaoIni(k);
            const TSecaoIniLida ls = l.ini.Secao({"lacres" + lacre, "Lacre" + lacre});
            if (!ls.Presente("nLacre")) break;
            vol.Lacres.New()->nLacre = ls.Texto({"nLacre"});
        }
    }
}

void LerCobrancaEPagamentos(const TLeituraIniNFe& l) {
    // Reads the bill, its instalments, the payments and the intermediary. The bill and the
    // intermediary are single groups assigned without a test; the other two are lists that end at
    // the first number without its marking key.
    const TSecaoIniLida f = l.ini.Secao({"Fatura", "fat"});
    TFat& fat = l.nfe.Cobr.Fat;
    fat.nFat = f.Texto({"nFat", "Numero"});
    fat.vOrig = f.Decimal({"vOrig", "ValorOriginal"});
    fat.vDesc = f.Decimal({"vDesc", "ValorDesconto"});
    fat.vLiq = f.Decimal({"vLiq", "ValorLiquido"});
    for (int n = 1;; ++n) {
        const TSecaoIniLida s = l.ini.Secao({"Duplicata" + NumeroSecaoIni(n), "dup" + NumeroSecaoIni(n)});
        // A key that is there but blank ends the list just as a missing one does, so no instalment
        // without a number is created.
        if (!s.AlgumPresente({"nDup", "Numero"}) || s.Texto({"nDup", "Numero"}).empty()) break;
        TDupCollectionItem& dup = *l.nfe.Cobr.Dup.New();
        dup.nDup = s.Texto({"nDup", "Numero"});
        dup.dVenc = s.DataHora({"dVenc", "DataVencimento"});
        dup.vDup = s.Decimal({"vDup", "Valor"});
    }
    for (int n = 1;; ++n) {
        const TSecaoIniLida s = l.ini.Secao("pag" + NumeroSecaoIni(n));
        if (!s.Presente("tPag")) break;
        TpagCollectionItem& pag = *l.nfe.pag.New();
        // Payment form, payment indicator and integration type have no code to fall back on: an
        // empty string goes to the converter, which decides the result. The card brand below
        // differs and falls back on 99.
        pag.tPag = s.Codigo({"tPag"}, "", CodeToFormaPagamento);
        pag.xPag = s.Texto({"xPag"});
        pag.vPag = s.Decimal({"vPag"});
        pag.indPag = s.Codigo({"indPag"}, "", CodeToIndicadorPagamento);
        pag.tpIntegra = s.Codigo({"tpIntegra"}, "", CodeTotpIntegra);
        pag.CNPJ = s.Texto({"CNPJ"});
        pag.tBand = s.Codigo({"tBand"}, "99", CodeToBandeiraCartao);
        pag.cAut = s.Texto({"cAut"});
        // Change belongs to the payment list as a whole, yet the form carries it inside a payment
        // section. Any payment may state it; a later positive value replaces an earlier one, and a
        // zero does not erase it. With 5.00 in pag001 and 0 in pag002 the result stays 5.00.
        const Currency troco = s.Decimal({"vTroco"});
        if (troco > 0) l.nfe.pag.vTroco = troco;
    }
    const TSecaoIniLida inter = l.ini.Secao("infIntermed");
    l.nfe.infIntermed.CNPJ = inter.Texto({"CNPJ"});
    l.nfe.infIntermed.idCadIntTran = inter.Texto({"idCadIntTran"});
}

void LerInformacoesAdicionais(const TLeituraIniNFe& l) {
    TInfAdic& info = l.nfe.InfAdic;
    // The free texts sit in a section without a number. The name infAdic is close to the numbered
    // InfAdic001 used for observations below; the digits alone tell the two apart.
    const TSecaoIniLida s = l.ini.Secao({"DadosAdicionais", "infAdic"});
    info.infAdFisco = s.Texto({"infAdFisco", "Fisco"});
    info.infCpl = s.Texto({"infCpl", "Complemento"});
    for (int n = 1;; ++n) {
        // Either section name is accepted for each number, and GravarInformacoesAdicionais writes
        // the InfAdic form.
        const TSecaoIniLida o = l.ini.Secao({"obsCont" + NumeroSecaoIni(n), "InfAdic" + NumeroSecaoIni(n)});
        if (!o.AlgumPresente({"xCampo", "Campo"})) break;
        TobsContCollectionItem& obs = *info.obsCont.New();
        obs.xCampo = o.Texto({"xCampo", "Campo"});
        obs.xTexto = o.Texto({"xTexto", "Texto"});
    }
    for (int n = 1;; ++n) {
        const TSecaoIniLida o = l.ini.Secao("obsFisco" + NumeroSecaoIni(n));
        // The field name marks the entry, so a text without one ends the list. The same rule holds
        // for the observations above.
        if (!o.AlgumPresente({"xCampo", "Campo"})) break;
        TobsFiscoCollectionItem& obs = *info.obsFisco.New();
        obs.xCampo = o.Texto({"xCampo", "Campo"});
        obs.xTexto = o.Texto({"xTexto", "Texto"});
    }
    for (int n = 1;; ++n) {
        const TSecaoIniLida p = l.ini.Secao("procRef" + NumeroSecaoIni(n));
        if (!p.Presente("nProc")) break;
        TprocRefCollectionItem& proc = *info.procRef.New();
        proc.nProc = p.Texto({"nProc"});
        // A referenced process without an origin takes code 0, while a missing type of act is
        // passed on as an empty code.
        proc.indProc = p.Codigo({"indProc"}, "0", CodeToIndicadorProcesso);
        proc.tpAto = p.Codigo({"tpAto"}, "", CodeToTpAto);
    }
}

void LerGruposFinais(const TLeituraIniNFe& l) {
    // Export and purchase: read whenever any of their fields is filled.
    const TSecaoIniLida e = l.ini.Secao("exporta");
    // With all five fields missing the group is left as it was. GravarGruposFinais applies the
    // matching test, so an invoice without export data produces no section.
    if (e.AlgumPresente({"UFembarq", "xLocEmbarq", "UFSaidaPais", "xLocExporta", "xLocDespacho"})) {
        TExporta& ex = l.nfe.exporta;
        ex.UFembarq = e.Texto({"UFembarq"});
        ex.xLocEmbarq = e.Texto({"xLocEmbarq"});
        ex.UFSaidaPais = e.Texto({"UFSaidaPais"});
        ex.xLocExporta = e.Texto({"xLocExporta"});
        ex.xLocDespacho = e.Texto({"xLocDespacho"});
    }
    const TSecaoIniLida c = l.ini.Secao("compra");
    if (c.AlgumPresente({"xNEmp", "xPed", "xCont"})) {
        l.nfe.compra.xNEmp = c.Texto({"xNEmp"});
        l.nfe.compra.xPed = c.Texto({"xPed"});
        l.nfe.compra.xCont = c.Texto({"xCont"});
    }
    // The sugar cane header is assigned without a test, unlike export and purchase. Its daily
    // supplies and deductions are lists and end at the first number without a day or a
    // description.
    const TSecaoIniLida cs = l.ini.Secao("cana");
    TCana& cana = l.nfe.cana;
    cana.safra = cs.Texto({"safra"});
    cana.ref = cs.Texto({"ref"});
    // The three quantity totals go through Float and the three amounts through Decimal. The writer
    // uses the same split, which keeps both kinds in the form they were read in.
    cana.qTotMes = cs.Float({"qTotMes"});
    cana.qTotAnt = cs.Float({"qTotAnt"});
    cana.qTotGer = cs.Float({"qTotGer"});
    cana.vFor = cs.Decimal({"vFor"});
    cana.vTotDed = cs.Decimal({"vTotDed"});
    cana.vLiqFor = cs.Decimal({"vLiqFor"});
    for (int n = 1;; ++n) {
        const TSecaoIniLida d = l.ini.Secao("forDia" + NumeroSecaoIni(n));
        // The presence test comes first, so the strict conversion of the day is not asked to
        // handle a missing key.
        if (!d.Presente("dia")) break;
        TForDiaCollectionItem& dia = *cana.fordia.New();
        dia.dia = d.InteiroEstrito({"dia"});
        dia.qtde = d.Decimal({"qtde"});
    }
    for (int n = 1;; ++n) {
        const TSecaoIniLida d = l.ini.Secao("deduc" + NumeroSecaoIni(n));
        if (!d.Presente("xDed")) break;
        TDeducCollectionItem& deduc = *cana.deduc.New();
        deduc.xDed = d.Texto({"xDed"});
        deduc.vDed = d.Decimal({"vDed"});
    }
    const TSecaoIniLida r = l.ini.Secao("infRespTec");
    // Here the section itself is the test, not one of its fields. An empty infRespTec section
    // therefore assigns all four fields, while a missing one leaves them alone.
    if (r.Existe()) {
        l.nfe.infRespTec.CNPJ = r.Texto({"CNPJ"});
        l.nfe.infRespTec.xContato = r.Texto({"xContato"});
        l.nfe.infRespTec.email = r.Texto({"email"});
        l.nfe.infRespTec.fone = r.Texto({"fone"});
    }
    // The authorisation protocol, when the form carries one.
    const TSecaoIniLida p = l.ini.Secao("procNFe");
    // Either key is enough, because a rejected invoice has a status code but no protocol number
    // and its answer should still be kept.
    if (p.Presente("nProt") || p.Presente("cStat")) {
        TProcNFe& proc = l.nfe.procNFe;
        // If the environment is missing it is converted from code 1; the other fields have no
        // default stated here.
        proc.tpAmb = p.Codigo({"tpAmb"}, "1", CodeToTipoAmbiente);
        proc.verAplic = p.Texto({"verAplic"});
        proc.chNFe = p.Texto({"chNFe"});
        proc.dhRecbto = p.DataHora({"dhRecbto"});
        proc.nProt = p.Texto({"nProt"});
        proc.digVal = p.Texto({"digVal"});
        proc.cStat = p.Inteiro({"cStat"});
        proc.xMotivo = p.Texto({"xMotivo"});
    }
}

// ---- Writing --------------------------------------------------------------------------------------

void GravarTotais(TIniNFeGravacao& ini, const TNFe& nfe) {
    // Writes the three totals groups, opening their sections without a condition, so the form
    // shows them even for an invoice that has no services or retained taxes. The amounts are
    // copied from the invoice, so whoever changes the items must refresh the totals before
    // writing.
    const TICMSTot& t = nfe.Total.ICMSTot;
    TSecaoIniGravada& s = ini.Secao("Total");
    s.Decimal("vBC", t.vBC);
    s.Decimal("vICMS", t.vICMS);
    s.Decimal("vICMSDeson", t.vICMSDeson);
    s.Decimal("vFCP", t.vFCP);
    s.Decimal("vICMSUFDest", t.vICMSUFDest);
    s.Decimal("vICMSUFRemet", t.vICMSUFRemet);
    s.Decimal("vFCPUFDest", t.vFCPUFDest);
    s.Decimal("vBCST", t.vBCST);
    s.Decimal("vST", t.vST);
    s.Decimal("vFCPST", t.vFCPST);
    s.Decimal("vFCPSTRet", t.vFCPSTRet);
    s.Decimal("qBCMono", t.qBCMono);
    s.Decimal("vICMSMono", t.vICMSMono);
    s.Decimal("qBCMonoReten", t.qBCMonoReten);
    s.Decimal("vICMSMonoReten", t.vICMSMonoReten);
    s.Decimal("qBCMonoRet", t.qBCMonoRet);
    s.Decimal("vICMSMonoRet", t.vICMSMonoRet);
    s.Decimal("vProd", t.vProd);
    s.Decimal("vFrete", t.vFrete);
    s.Decimal("vSeg", t.vSeg);
    s.Decimal("vDesc", t.vDesc);
    s.Decimal("vII", t.vII);
    s.Decimal("vIPI", t.vIPI);
    s.Decimal("vIPIDevol", t.vIPIDevol);
    s.Decimal("vPIS", t.vPIS);
    s.Decimal("vCOFINS", t.vCOFINS);
    s.Decimal("vOutro", t.vOutro);
    s.Decimal("vNF", t.vNF);
    s.Decimal("vTotTrib", t.vTotTrib);

    const TISSQNtot& it = nfe.Total.ISSQNtot;
    TSecaoIniGravada& iss = ini.Secao("ISSQNtot");
    iss.Decimal("vServ", it.vServ);
    iss.Decimal("vBC", it.vBC);
    iss.Decimal("vISS", it.vISS);
    iss.Decimal("vPIS", it.vPIS);
    iss.Decimal("vCOFINS", it.vCOFINS);
    // The competence date is written with DataHora, matching its reader; the due date of an
    // instalment is written with Data instead.
    iss.DataHora("dCompet", it.dCompet);
    iss.Decimal("vDeducao", it.vDeducao);
    iss.Decimal("vOutro", it.vOutro);
    iss.Decimal("vDescIncond", it.vDescIncond);
    iss.Decimal("vDescCond", it.vDescCond);
    iss.Decimal("vISSRet", it.vISSRet);
    // Enum fields go out as codes through the converter opposite to the one in LerTotais. The two
    // functions have to cover the same values for the field to survive a round trip.
    iss.Texto("cRegTrib", RegTribISSQNToCode(it.cRegTrib));

    const TretTrib& r = nfe.Total.retTrib;
    TSecaoIniGravada& ret = ini.Secao("retTrib");
    ret.Decimal("vRetPIS", r.vRetPIS);
    ret.Decimal("vRetCOFINS", r.vRetCOFINS);
    ret.Decimal("vRetCSLL", r.vRetCSLL);
    ret.Decimal("vBCIRRF", r.vBCIRRF);
    ret.Decimal("vIRRF", r.vIRRF);
    ret.Decimal("vBCRetPrev", r.vBCRetPrev);
    ret.Decimal("vRetPrev", r.vRetPrev);
}

void GravarTransportador(TIniNFeGravacao& ini, const TNFe& nfe) {
    // Gathers carrier, retained tax, vehicle, wagon and barge in one section, as LerTransporte
    // expects. The lists are left to GravarListasTransporte, because the access authorisations are
    // written between the two.
    const TTransp& t = nfe.Transp;
    TSecaoIniGravada& s = ini.Secao("Transportador");
    s.Texto("modFrete", ModalidadeFreteToCode(t.modFrete));
    s.Texto("CNPJCPF", t.Transporta.CNPJCPF);
    s.Texto("xNome", t.Transporta.xNome);
    s.Texto("IE", t.Transporta.IE);
    s.Texto("xEnder", t.Transporta.xEnder);
    s.Texto("xMun", t.Transporta.xMun);
    s.Texto("UF", t.Transporta.UF);
    s.Decimal("vServ", t.retTransp.vServ);
    s.Decimal("vBCRet", t.retTransp.vBCRet);
    s.Decimal("pICMSRet", t.retTransp.pICMSRet);
    s.Decimal("vICMSRet", t.retTransp.vICMSRet);
    s.Texto("CFOP", t.retTransp.CFOP);
    s.Inteiro("cMunFG", t.retTransp.cMunFG);
    s.Texto("Placa", t.veicTransp.placa);
    // The vehicle's state is written as UFPlaca; under plain UF it would clash with the carrier's
    // state a few lines above.
    s.Texto("UFPlaca", t.veicTransp.UF);
    s.Texto("RNTC", t.veicTransp.RNTC);
    s.Texto("vagao", t.vagao);
    s.Texto("balsa", t.balsa);
}

void GravarListasTransporte(TIniNFeGravacao& ini, const TNFe& nfe) {
    // Numbers trailers, volumes and seals by position, from 001. Nothing is skipped, so the
    // numbering has no gaps of its own; the reader still needs a plate for each trailer and a
    // number for each seal to go past it.
    const TTransp& t = nfe.Transp;
    for (int n = 0; n < t.Reboque.Count(); ++n) {
        TSecaoIniGravada& s = ini.Secao("Reboque" + NumeroSecaoIni(n + 1));
        s.Texto("placa", t.Reboque[n].placa);
        s.Texto("UF", t.Reboque[n].UF);
        s.Texto("RNTC", t.Reboque[n].RNTC);
    }
    for (int n = 0; n < t.Vol.Count(); ++n) {
        const TVolCollectionItem& vol = t.Vol[n];
        const std::string v = NumeroSecaoIni(n + 1);
        TSecaoIniGravada& s = ini.Secao("Volume" + v);
        s.Inteiro("qVol", vol.qVol);
        s.Texto("esp", vol.esp);
        // Written as marca and read as Marca, so the round trip relies on key names being matched
        // without regard to case.
        s.Texto("marca", vol.marca);
        s.Texto("nVol", vol.nVol);
        s.Decimal("pesoL", vol.pesoL);
        s.Decimal("pesoB", vol.pesoB);
        // The volume number comes first and the seal number second, in the order the reader joins
        // them: the first seal of volume 3 goes to Lacre003001.
        for (int k = 0; k < vol.Lacres.Count(); ++k)
            ini.Secao("Lacre" + v + NumeroSecaoIni(k + 1)).Texto("nLacre", vol.Lacres[k].nLacre);
    }
}

void GravarCobrancaEPagamentos(TIniNFeGravacao& ini, const TNFe& nfe) {
    // Writes the bill and the intermediary without a condition, and the instalments and payments
    // by position. It uses the longer section names Fatura and Duplicata, which
    // LerCobrancaEPagamentos tries before fat and dup.
    const TFat& fat = nfe.Cobr.Fat;
    TSecaoIniGravada& f = ini.Secao("Fatura");
    f.Texto("nFat", fat.nFat);
    f.Decimal("vOrig", fat.vOrig);
    f.Decimal("vDesc", fat.vDesc);
    f.Decimal("vLiq", fat.vLiq);
    for (int n = 0; n < nfe.Cobr.Dup.Count(); ++n) {
        const TDupCollectionItem& dup = nfe.Cobr.Dup[n];
        TSecaoIniGravada& s = ini.Secao("Duplicata" + NumeroSecaoIni(n + 1));
        s.Texto("nDup", dup.nDup);
        // The due date goes out without a time, though the reader takes the key with DataHora and
        // so has to accept a plain date.
        s.Data("dVenc", dup.dVenc);
        s.Decimal("vDup", dup.vDup);
    }
    // The list is kept under its own name because it holds more than the payments: vTroco is a
    // member of the collection, not of an entry.
    const TpagCollection& pags = nfe.pag;
    for (int n = 0; n < pags.Count(); ++n) {
        const TpagCollectionItem& pag = pags[n];
        TSecaoIniGravada& s = ini.Secao("pag" + NumeroSecaoIni(n + 1));
        s.Texto("tPag", FormaPagamentoToCode(pag.tPag));
        s.Texto("xPag", pag.xPag);
        s.Decimal("vPag", pag.vPag);
        s.Texto("indPag", IndicadorPagamentoToCode(pag.indPag));
        s.Texto("tpIntegra", tpIntegraToCode(pag.tpIntegra));
        s.Texto("CNPJ", pag.CNPJ);
        s.Texto("tBand", BandeiraCartaoToCode(pag.tBand));
        s.Texto("cAut", pag.cAut);
        // The change is written once, in the last payment, so that adding up the sections would
        // not count it several times. With three payments it appears in pag003. An invoice without
        // payments has no section to carry it, so its change is not written.
        if (n == pags.Count() - 1) s.Decimal("vTroco", pags.vTroco);
    }
    TSecaoIniGravada& inter = ini.Secao("infIntermed");
    inter.Texto("CNPJ", nfe.infIntermed.CNPJ);
    inter.Texto("idCadIntTran", nfe.infIntermed.idCadIntTran);
}

void GravarInformacoesAdicionais(TIniNFeGravacao& ini, const TNFe& nfe) {
    // Writes the two free texts and the three numbered lists. Entries are numbered by position
    // without skipping any, and the reader stops at the first one that lacks its marking key.
    const TInfAdic& info = nfe.InfAdic;
    TSecaoIniGravada& s = ini.Secao("DadosAdicionais");
    s.Texto("infAdFisco", info.infAdFisco);
    s.Texto("infCpl", info.infCpl);
    for (int n = 0; n < info.obsCont.Count(); ++n) {
        // The taxpayer's observations go under InfAdic and the tax authority's under ObsFisco. The
        // reader looks the second up as obsFisco, so reading it back relies on section names being
        // matched without regard to case.
        TSecaoIniGravada& o = ini.Secao("InfAdic" + NumeroSecaoIni(n + 1));
        o.Texto("xCampo", info.obsCont[n].xCampo);
        o.Texto("xTexto", info.obsCont[n].xTexto);
    }
    for (int n = 0; n < info.obsFisco.Count(); ++n) {
        TSecaoIniGravada& o = ini.Secao("ObsFisco" + NumeroSecaoIni(n + 1));
        o.Texto("xCampo", info.obsFisco[n].xCampo);
        o.Texto("xTexto", info.obsFisco[n].xTexto);
    }
    for (int n = 0; n < info.procRef.Count(); ++n) {
        TSecaoIniGravada& p = ini.Secao("procRef" + NumeroSecaoIni(n + 1));
        p.Texto("nProc", info.procRef[n].nProc);
        p.Texto("indProc", IndicadorProcessoToCode(info.procRef[n].indProc));
        p.Texto("tpAto", TpAtoToCode(info.procRef[n].tpAto));
    }
}

void GravarGruposFinais(TIniNFeGravacao& ini, const TNFe& nfe) {
    const TExporta& ex = nfe.exporta;
    // Joining the strings tests all five at once: the result is empty only if each of them is. One
    // filled field therefore brings out the whole section, blank fields included, which agrees
    // with the test in LerGruposFinais.
    if (!(ex.UFembarq + ex.xLocEmbarq + ex.UFSaidaPais + ex.xLocExporta + ex.xLocDespacho).empty()) {
        TSecaoIniGravada& s = ini.Secao("Exporta");
        s.Texto("UFembarq", ex.UFembarq);
        s.Texto("xLocEmbarq", ex.xLocEmbarq);
        s.Texto("UFSaidaPais", ex.UFSaidaPais);
        s.Texto("xLocExporta", ex.xLocExporta);
        s.Texto("xLocDespacho", ex.xLocDespacho);
    }
    const TCompra& compra = nfe.compra;
    // The same test by joining, here for the three purchase fields.
    if (!(compra.xNEmp + compra.xPed + compra.xCont).empty()) {
        TSecaoIniGravada& s = ini.Secao("Compra");
        s.Texto("xNEmp", compra.xNEmp);
        s.Texto("xPed", compra.xPed);
        s.Texto("xCont", compra.xCont);
    }
    // From here on the single sections are opened without a condition: sugar cane, technical
    // contact and protocol are requested for any invoice. Only the supply and deduction lists
    // depend on having entries.
    const TCana& cana = nfe.cana;
    TSecaoIniGravada& c = ini.Secao("cana");
    c.Texto("safra", cana.safra);
    c.Texto("ref", cana.ref);
    // Float for quantities and Decimal for amounts, as in the reader.
    c.Float("qTotMes", cana.qTotMes);
    c.Float("qTotAnt", cana.qTotAnt);
    c.Float("qTotGer", cana.qTotGer);
    c.Decimal("vFor", cana.vFor);
    c.Decimal("vTotDed", cana.vTotDed);
    c.Decimal("vLiqFor", cana.vLiqFor);
    for (int n = 0; n < cana.fordia.Count(); ++n) {
        TSecaoIniGravada& d = ini.Secao("forDia" + NumeroSecaoIni(n + 1));
        d.Inteiro("dia", cana.fordia[n].dia);
        d.Decimal("qtde", cana.fordia[n].qtde);
    }
    for (int n = 0; n < cana.deduc.Count(); ++n) {
        TSecaoIniGravada& d = ini.Secao("deduc" + NumeroSecaoIni(n + 1));
        d.Texto("xDed", cana.deduc[n].xDed);
        d.Decimal("vDed", cana.deduc[n].vDed);
    }
    TSecaoIniGravada& r = ini.Secao("infRespTec");
    r.Texto("CNPJ", nfe.infRespTec.CNPJ);
    r.Texto("xContato", nfe.infRespTec.xContato);
    r.Texto("email", nfe.infRespTec.email);
    r.Texto("fone", nfe.infRespTec.fone);
    const TProcNFe& proc = nfe.procNFe;
    // The protocol goes out even before the invoice has been authorised, with whatever the fields
    // hold at that time. On reading, nProt and cStat decide whether the section is used.
    TSecaoIniGravada& p = ini.Secao("procNFe");
    p.Texto("tpAmb", TipoAmbienteToCode(proc.tpAmb));
    p.Texto("verAplic", proc.verAplic);
    p.Texto("chNFe", proc.chNFe);
    p.DataHora("dhRecbto", proc.dhRecbto);
    p.Texto("nProt", proc.nProt);
    p.Texto("digVal", proc.digVal);
    p.Inteiro("cStat", proc.cStat);
    p.Texto("xMotivo", proc.xMotivo);
}

}  // namespace

// Runs the readers for everything outside the items. Each takes its own sections and fills its own
// part of the invoice, so none depends on the result of another. Lists are appended to, so the
// invoice should come in with them empty.
void LerIniTotaisEFechamento(const TLeituraIniNFe& l) {
    LerTotais(l);
    LerTransporte(l);
    LerCobrancaEPagamentos(l);
    LerInformacoesAdicionais(l);
    LerGruposFinais(l);
}

// Counterpart of LerIniTotaisEFechamento; a field added to one of the writers needs the same key
// in its reader. The invoice is const here, so writing leaves it unchanged. The order of the calls
// sets the order in which the sections are requested.
void GravarIniTotaisEFechamento(TIniNFeGravacao& ini, const TNFe& nfe) {
    GravarTotais(ini, nfe);
    GravarTransportador(ini, nfe);
    // Those authorised to access the XML are numbered with two digits, so the first goes to
    // autXML01. The width is part of the section name and has to match on reading.
    for (int n = 0; n < nfe.autXML.Count(); ++n)
        ini.Secao("autXML" + NumeroSecaoIni(n + 1, 2)).Texto("CNPJCPF", nfe.autXML[n].CNPJCPF);
    GravarListasTransporte(ini, nfe);
    GravarCobrancaEPagamentos(ini, nfe);
    GravarInformacoesAdicionais(ini, nfe);
    GravarGruposFinais(ini, nfe);
}

}  // namespace vrel
