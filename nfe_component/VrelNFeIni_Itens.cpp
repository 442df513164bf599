// The items of the invoice INI form: product, NVE codes, batches, import
// declarations with their additions, export details, returned-goods tax,
// vehicle, medicines, weapons, fuel with its origins and subgroups, then
// the item's taxes and observations. Every section of item i carries i in
// three digits; lists inside the item add the entry's own number.
#include "nfe_component/VrelNFeIni.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// ---- Reading --------------------------------------------------------------------------------------

void LerProduto(const TSecaoIniLida& s, TDetCollectionItem& det) {
    // Reads the flat part of an item from the section its caller has already found. Where a call
    // names two keys, either spelling is accepted, such as cProd or Codigo. Besides the product it
    // fills fields that live on the item and on its taxes, because the form keeps them together in
    // one section.
    TProd& p = det.Prod;
    det.infAdProd = s.Texto({"infAdProd"});
    p.cProd = s.Texto({"cProd", "Codigo"});
    // The barcode is handed over as the target rather than assigned, so an empty key leaves the
    // value the product already holds. cEANTrib below works the same way, whereas cBarra and
    // cBarraTrib are overwritten.
    s.TextoSePreenchido({"cEAN", "EAN"}, p.cEAN);
    p.cBarra = s.Texto({"cBarra"});
    p.xProd = s.Texto({"xProd", "Descricao"});
    p.NCM = s.Texto({"NCM"});
    p.CEST = s.Texto({"CEST"});
    // Coded fields are read as text and passed through a converter. The middle argument is the
    // code that gets converted when the key is missing, here an empty one.
    p.indEscala = s.Codigo({"indEscala"}, "", CodeToIndEscala);
    p.CNPJFab = s.Texto({"CNPJFab"});
    p.cBenef = s.Texto({"cBenef"});
    p.EXTIPI = s.Texto({"EXTIPI"});
    p.CFOP = s.Texto({"CFOP"});
    p.uCom = s.Texto({"uCom", "Unidade"});
    p.qCom = s.Decimal({"qCom", "Quantidade"});
    // The unit price goes through Float, not Decimal, here and in GravarProduto. The NF-e layout
    // allows it up to ten decimals, so rounding it like an amount would change it.
    p.vUnCom = s.Float({"vUnCom", "ValorUnitario"});
    p.vProd = s.Decimal({"vProd", "ValorTotal"});
    s.TextoSePreenchido({"cEANTrib"}, p.cEANTrib);
    p.cBarraTrib = s.Texto({"cBarraTrib"});
    // The unit falls back to uCom, so it has to be read after it. The same order holds for the
    // next two fields: with qCom 10, vUnCom 2.5 and no taxable keys, the product ends with qTrib
    // 10 and vUnTrib 2.5. Moved above the commercial fields, they would copy values not yet read.
    p.uTrib = s.Texto({"uTrib"}, p.uCom);
    // The taxable quantity and price default to the commercial ones, also
    // when the key is empty or no number.
    p.qTrib = s.DecimalOu({"qTrib"}, p.qCom);
    p.vUnTrib = s.FloatOu({"vUnTrib"}, p.vUnCom);
    p.vFrete = s.Decimal({"vFrete"});
    p.vSeg = s.Decimal({"vSeg"});
    p.vDesc = s.Decimal({"vDesc", "ValorDesconto"});
    p.vOutro = s.Decimal({"vOutro"});
    p.IndTot = s.Codigo({"indTot"}, "1", CodeToIndicadorTotal);
    p.xPed = s.Texto({"xPed"});
    p.nItemPed = s.Texto({"nItemPed"});
    p.nFCI = s.Texto({"nFCI"});
    p.nRECOPI = s.Texto({"nRECOPI"});
    // First of two sources for the returned-goods fields. LerDetalhesProduto runs later and
    // replaces both when the item has an impostoDevol section with pDevol.
    det.pDevol = s.Decimal({"pDevol"});
    det.vIPIDevol = s.Decimal({"vIPIDevol"});
    det.Imposto.vTotTrib = s.Decimal({"vTotTrib"});
}

// Appends the numbered lists of one product. A list ends at the first number whose identifying key
// is missing, so a gap hides what follows it: with rastro001001 and rastro001003 in the file, just
// the first batch is read. Nothing is cleared beforehand, so the product is expected to arrive
// with empty lists.
void LerListasProduto(const TLeituraIniNFe& l, TProd& p, const std::string& i) {
    for (int k = 1;; ++k) {
        const std::string nve = l.ini.Secao("NVE" + i + NumeroSecaoIni(k)).Texto({"NVE"});
        // The end test comes before New(), so the number that closes the list leaves no blank
        // entry behind. The loops below keep the same order.
        if (nve.empty()) break;
        p.NVE.New()->NVE = nve;
    }
    for (int k = 1;; ++k) {
        const TSecaoIniLida s = l.ini.Secao("rastro" + i + NumeroSecaoIni(k));
        // The batch number decides whether the batch exists; a section holding just quantities or
        // dates ends the list.
        if (!s.Presente("nLote")) break;
        TRastroCollectionItem& r = *p.rastro.New();
        r.nLote = s.Texto({"nLote"});
        r.qLote = s.Decimal({"qLote"});
        r.dFab = s.DataHora({"dFab"});
        r.dVal = s.DataHora({"dVal"});
        r.cAgreg = s.Texto({"cAgreg"});
    }
    for (int k = 1;; ++k) {
        // Item and declaration numbers are joined once, and the additions append their own number
        // to the result. Addition 3 of declaration 2 in item 1 is thus looked up as LADI001002003
        // or adi001002003.
        const std::string di = i + NumeroSecaoIni(k);
        const TSecaoIniLida s = l.ini.Secao("DI" + di);
        const std::string nDi = s.Texto({"nDi", "NumeroDI"});
        // A declaration list can end in two ways: by a missing number or by the word FIM in its
        // place.
        if (nDi.empty() || nDi == "FIM") break;
        TDICollectionItem& d = *p.DI.New();
        d.nDi = nDi;
        d.dDi = s.DataHora({"dDi", "DataRegistroDI"});
        d.xLocDesemb = s.Texto({"xLocDesemb", "LocalDesembaraco"});
        d.UFDesemb = s.Texto({"UFDesemb", "UFDesembaraco"});
        d.dDesemb = s.DataHora({"dDesemb", "DataDesembaraco"});
        d.cExportador = s.Texto({"cExportador", "CodigoExportador"});
        d.tpViaTransp = s.Codigo({"tpViaTransp"}, "", CodeToTipoViaTransp);
        // vAFRMM, CNPJ and UFTerceiro are taken whatever the transport route or the kind of
        // intermediary. The conditions on them are applied when writing, in GravarListasProduto.
        d.vAFRMM = s.Decimal({"vAFRMM"});
        d.tpIntermedio = s.Codigo({"tpIntermedio"}, "", CodeToTipoIntermedio);
        d.CNPJ = s.Texto({"CNPJ"});
        d.UFTerceiro = s.Texto({"UFTerceiro"});
        for (int m = 1;; ++m) {
            const TSecaoIniLida a = l.ini.Secao({"LADI" + di + NumeroSecaoIni(m), "adi" + di + NumeroSecaoIni(m)});
            // Testing for the number first means the strict conversion below is asked for only
            // when one of the two keys is there.
            if (!a.AlgumPresente({"nAdicao", "NumeroAdicao"})) break;
            TAdiCollectionItem& adi = *d.adi.New();
            adi.nAdicao = a.InteiroEstrito({"nAdicao", "NumeroAdicao"});
            // An addition without its own sequence takes its position in the list, so the second
            // one gets 2.
            adi.nSeqAdi = a.Inteiro({"nSeqAdi"}, m);
            adi.cFabricante = a.Texto({"cFabricante", "CodigoFabricante"});
            adi.vDescDI = a.Decimal({"vDescDI", "DescontoADI"});
            adi.nDraw = a.Texto({"nDraw"});
        }
    }
    // Files of older writers may start the export details at 002.
    int primeiro = 1;
    // Any one of the three keys under 001 proves that the list starts there. Otherwise the search
    // moves on to 002, and if that is blank too the loop ends at once and the list stays as it
    // was.
    if (!l.ini.Secao("detExport" + i + "001").AlgumPresente({"nRE", "chNFe", "nDraw"})) primeiro = 2;
    for (int k = primeiro;; ++k) {
        const TSecaoIniLida s = l.ini.Secao("detExport" + i + NumeroSecaoIni(k));
        if (!s.AlgumPresente({"nRE", "chNFe", "nDraw"})) break;
        TdetExportCollectionItem& e = *p.detExport.New();
        e.nDraw = s.Texto({"nDraw"});
        e.nRE = s.Texto({"nRE"});
        e.chNFe = s.Texto({"chNFe"});
        e.qExport = s.Decimal({"qExport"});
    }
}

// Reads the optional groups that have sections of their own. A group is touched when its marking
// key is present; otherwise the fields keep what they had, which for the returned-goods pair is
// what LerProduto took from the product section.
void LerDetalhesProduto(const TLeituraIniNFe& l, TDetCollectionItem& det, const std::string& i) {
    TProd& p = det.Prod;
    const TSecaoIniLida devol = l.ini.Secao("impostoDevol" + i);
    if (devol.Presente("pDevol")) {
        // This section wins over the product section: with pDevol 50 there and 100 here, the item
        // ends with 100. vIPIDevol is replaced along with it, so the two values come from the same
        // section.
        det.pDevol = devol.Decimal({"pDevol"});
        det.vIPIDevol = devol.Decimal({"vIPIDevol"});
    }
    const TSecaoIniLida v = l.ini.Secao({"Veiculo" + i, "veicProd" + i});
    // The chassis number marks the vehicle as present, and GravarDetalhesProduto uses the same
    // field to decide whether to write the section. Both sides have to agree on it.
    if (v.Presente("Chassi")) {
        TveicProd& vp = p.veicProd;
        // A missing operation type is converted from code 0, and a missing condition further down
        // from code 1, so a sparse vehicle section still yields defined values.
        vp.tpOP = v.Codigo({"tpOP"}, "0", CodeToTipoOperacao);
        vp.chassi = v.Texto({"Chassi"});
        vp.cCor = v.Texto({"cCor"});
        vp.xCor = v.Texto({"xCor"});
        vp.pot = v.Texto({"pot"});
        vp.Cilin = v.Texto({"Cilin", "CM3"});
        vp.pesoL = v.Texto({"pesoL"});
        vp.pesoB = v.Texto({"pesoB"});
        vp.nSerie = v.Texto({"nSerie"});
        vp.tpComb = v.Texto({"tpComb"});
        vp.nMotor = v.Texto({"nMotor"});
        vp.CMT = v.Texto({"CMT", "CMKG"});
        vp.dist = v.Texto({"dist"});
        vp.anoMod = v.Inteiro({"anoMod"});
        vp.anoFab = v.Inteiro({"anoFab"});
        vp.tpPint = v.Texto({"tpPint"});
        vp.tpVeic = v.Inteiro({"tpVeic"});
        vp.espVeic = v.Inteiro({"espVeic"});
        vp.VIN = v.Texto({"VIN"});
        vp.condVeic = v.Codigo({"condVeic"}, "1", CodeToCondicaoVeiculo);
        vp.cMod = v.Texto({"cMod"});
        vp.cCorDENATRAN = v.Texto({"cCorDENATRAN"});
        vp.lota = v.Inteiro({"lota"});
        vp.tpRest = v.Inteiro({"tpRest"});
    }
    // A medicine of a layout before 4.00 has no ANVISA code: its batch
    // number marks it as present.
    for (int k = 1;; ++k) {
        const TSecaoIniLida s = l.ini.Secao({"Medicamento" + i + NumeroSecaoIni(k), "med" + i + NumeroSecaoIni(k)});
        if (!s.AlgumPresente({"cProdANVISA", "nLote"})) break;
        TmedCollectionItem& m = *p.med.New();
        m.cProdANVISA = s.Texto({"cProdANVISA"});
        m.xMotivoIsencao = s.Texto({"xMotivoIsencao"});
        m.nLote = s.Texto({"nLote"});
        m.qLote = s.Decimal({"qLote"});
        m.dFab = s.DataHora({"dFab"});
        m.dVal = s.DataHora({"dVal"});
        m.vPMC = s.Decimal({"vPMC"});
    }
    for (int k = 1;; ++k) {
        const TSecaoIniLida s = l.ini.Secao("Arma" + i + NumeroSecaoIni(k));
        // The serial number marks the weapon. A section without it ends the list, whatever else it
        // holds.
        if (!s.Presente("nSerie")) break;
        TarmaCollectionItem& a = *p.arma.New();
        a.tpArma = s.Codigo({"tpArma"}, "0", CodeToTipoArma);
        a.nSerie = s.Texto({"nSerie"});
        a.nCano = s.Texto({"nCano"});
        a.descr = s.Texto({"descr"});
    }
}

// Reads the fuel group and its dependent sections. The ANP product code governs them all, and the
// origins and tax subgroups are spread over sections of their own that share the item number.
void LerCombustivel(const TLeituraIniNFe& l, TComb& c, const std::string& i) {
    const TSecaoIniLida s = l.ini.Secao({"Combustivel" + i, "comb" + i});
    // Leaving here also skips the origins, CIDE, pump readings and ICMS groups, even if their
    // sections are in the file.
    if (!s.Presente("cProdANP")) return;
    c.cProdANP = s.Inteiro({"cProdANP"});
    c.pMixGN = s.Decimal({"pMixGN"});
    c.descANP = s.Texto({"descANP"});
    c.pGLP = s.Decimal({"pGLP"});
    c.pGNn = s.Decimal({"pGNn"});
    c.pGNi = s.Decimal({"pGNi"});
    c.vPart = s.Decimal({"vPart"});
    c.CODIF = s.Texto({"CODIF"});
    c.qTemp = s.Decimal({"qTemp"});
    c.UFcons = s.Texto({"UFCons"});
    c.pBio = s.Decimal({"pBio"});
    for (int k = 1;; ++k) {
        // The origin number has two digits, unlike the three used for the other lists of the item.
        // The second origin of item 1 is origComb00102, and GravarCombustivel has to use the same
        // width.
        const TSecaoIniLida o = l.ini.Secao("origComb" + i + NumeroSecaoIni(k, 2));
        if (!o.Presente("cUFOrig")) break;
        TorigCombCollectionItem& origem = *c.origComb.New();
        origem.indImport = o.Codigo({"indImport"}, "0", CodeToIndImport);
        origem.cUFOrig = o.Inteiro({"cUFOrig"});
        origem.pOrig = o.Decimal({"pOrig"});
    }
    // CIDE, the pump readings and ICMSComb are read without a presence test, so their fields are
    // assigned even when the sections are missing. The two groups after them are assigned only
    // when their first base value is present.
    const TSecaoIniLida cide = l.ini.Secao("CIDE" + i);
    c.CIDE.qBCProd = cide.Decimal({"qBCprod"});
    c.CIDE.vAliqProd = cide.Decimal({"vAliqProd"});
    c.CIDE.vCIDE = cide.Decimal({"vCIDE"});
    const TSecaoIniLida enc = l.ini.Secao("encerrante" + i);
    c.encerrante.nBico = enc.Inteiro({"nBico"});
    c.encerrante.nBomba = enc.Inteiro({"nBomba"});
    c.encerrante.nTanque = enc.Inteiro({"nTanque"});
    c.encerrante.vEncIni = enc.Decimal({"vEncIni"});
    c.encerrante.vEncFin = enc.Decimal({"vEncFin"});
    const TSecaoIniLida icms = l.ini.Secao("ICMSComb" + i);
    c.ICMS.vBCICMS = icms.Decimal({"vBCICMS"});
    c.ICMS.vICMS = icms.Decimal({"vICMS"});
    c.ICMS.vBCICMSST = icms.Decimal({"vBCICMSST"});
    c.ICMS.vICMSST = icms.Decimal({"vICMSST"});
    const TSecaoIniLida inter = l.ini.Secao("ICMSInter" + i);
    if (inter.Presente("vBCICMSSTDest")) {
        c.ICMSInter.vBCICMSSTDest = inter.Decimal({"vBCICMSSTDest"});
        c.ICMSInter.vICMSSTDest = inter.Decimal({"vICMSSTDest"});
    }
    const TSecaoIniLida cons = l.ini.Secao("ICMSCons" + i);
    if (cons.Presente("vBCICMSSTCons")) {
        c.ICMSCons.vBCICMSSTCons = cons.Decimal({"vBCICMSSTCons"});
        c.ICMSCons.vICMSSTCons = cons.Decimal({"vICMSSTCons"});
        c.ICMSCons.UFcons = cons.Texto({"UFCons"});
    }
}

void LerObservacoes(const TLeituraIniNFe& l, TDetCollectionItem& det, const std::string& i) {
    // Both observations are assigned without a test, so a missing section gives blank texts. These
    // belong to the item and are held as one entry per kind, unlike the numbered observations of
    // the whole invoice.
    const TSecaoIniLida cont = l.ini.Secao("obsContItem" + i);
    det.obsCont.xCampo = cont.Texto({"xCampo"});
    det.obsCont.xTexto = cont.Texto({"xTexto"});
    const TSecaoIniLida fisco = l.ini.Secao("obsFiscoItem" + i);
    det.obsFisco.xCampo = fisco.Texto({"xCampo"});
    det.obsFisco.xTexto = fisco.Texto({"xTexto"});
}

// ---- Writing --------------------------------------------------------------------------------------

void GravarProduto(TIniNFeGravacao& ini, const TDetCollectionItem& det, const std::string& i) {
    // Writes one key for each field, using the first of the names LerProduto accepts; alternatives
    // such as Codigo or Descricao are for reading alone.
    const TProd& p = det.Prod;
    TSecaoIniGravada& s = ini.Secao("Produto" + i);
    // This key is informative for readers of the file. LerIniItens takes the item number from the
    // section name, which GravarIniItens builds from the position in the list, so an item numbered
    // 5 in first place reads back as 1.
    s.Inteiro("nItem", p.nItem);
    s.Texto("infAdProd", det.infAdProd);
    s.Texto("cProd", p.cProd);
    s.Texto("cEAN", p.cEAN);
    s.Texto("cBarra", p.cBarra);
    s.Texto("xProd", p.xProd);
    s.Texto("NCM", p.NCM);
    s.Texto("CEST", p.CEST);
    s.Texto("indEscala", IndEscalaToCode(p.indEscala));
    s.Texto("CNPJFab", p.CNPJFab);
    s.Texto("cBenef", p.cBenef);
    s.Texto("EXTIPI", p.EXTIPI);
    s.Texto("CFOP", p.CFOP);
    s.Texto("uCom", p.uCom);
    s.Decimal("qCom", p.qCom);
    s.Float("vUnCom", p.vUnCom);
    s.Decimal("vProd", p.vProd);
    s.Texto("cEANTrib", p.cEANTrib);
    s.Texto("cBarraTrib", p.cBarraTrib);
    s.Texto("uTrib", p.uTrib);
    s.Decimal("qTrib", p.qTrib);
    s.Float("vUnTrib", p.vUnTrib);
    s.Decimal("vFrete", p.vFrete);
    s.Decimal("vSeg", p.vSeg);
    s.Decimal("vDesc", p.vDesc);
    s.Decimal("vOutro", p.vOutro);
    s.Texto("IndTot", IndicadorTotalToCode(p.IndTot));
    s.Texto("xPed", p.xPed);
    s.Texto("nItemPed", p.nItemPed);
    s.Texto("nFCI", p.nFCI);
    s.Texto("nRECOPI", p.nRECOPI);
    // The returned-goods values go here and, when the percentage is positive, also into
    // impostoDevol. A change to one place has to be made in the other, since the reader prefers
    // the second.
    s.Decimal("pDevol", det.pDevol);
    s.Decimal("vIPIDevol", det.vIPIDevol);
    s.Decimal("vTotTrib", det.Imposto.vTotTrib);
}

// Writes the product lists under the names the reader looks for. NVE codes, batches and
// declarations stop at the first entry without its identifying field, because the reader would
// stop at that number as well and entries after it could not be reached.
void GravarListasProduto(TIniNFeGravacao& ini, const TProd& p, const std::string& i) {
    for (int k = 0; k < p.NVE.Count() && !p.NVE[k].NVE.empty(); ++k)
        ini.Secao("NVE" + i + NumeroSecaoIni(k + 1)).Texto("NVE", p.NVE[k].NVE);
    for (int k = 0; k < p.rastro.Count() && !p.rastro[k].nLote.empty(); ++k) {
        const TRastroCollectionItem& r = p.rastro[k];
        // Written as Rastro and looked up as rastro, so reading it back relies on section names
        // being matched without regard to case.
        TSecaoIniGravada& s = ini.Secao("Rastro" + i + NumeroSecaoIni(k + 1));
        s.Texto("nLote", r.nLote);
        s.Decimal("qLote", r.qLote);
        s.DataHora("dFab", r.dFab);
        s.DataHora("dVal", r.dVal);
        s.Texto("cAgreg", r.cAgreg);
    }
    for (int k = 0; k < p.DI.Count() && !p.DI[k].nDi.empty(); ++k) {
        const TDICollectionItem& d = p.DI[k];
        const std::string di = i + NumeroSecaoIni(k + 1);
        TSecaoIniGravada& s = ini.Secao("DI" + di);
        s.Texto("nDi", d.nDi);
        // Just the date is written, while LerListasProduto reads the key with DataHora. That
        // reader therefore has to accept a value without a time.
        s.Data("dDi", d.dDi);
        s.Texto("xLocDesemb", d.xLocDesemb);
        s.Texto("UFDesemb", d.UFDesemb);
        s.Data("dDesemb", d.dDesemb);
        s.Texto("cExportador", d.cExportador);
        const std::string via = TipoViaTranspToCode(d.tpViaTransp);
        // An enum value that has no code leaves the key out altogether, and vAFRMM goes with it.
        // The freight surcharge is written for sea transport alone.
        if (!via.empty()) {
            s.Texto("tpViaTransp", via);
            if (d.tpViaTransp == tvMaritima) s.Decimal("vAFRMM", d.vAFRMM);
        }
        const std::string intermedio = TipoIntermedioToCode(d.tpIntermedio);
        if (!intermedio.empty()) {
            s.Texto("tpIntermedio", intermedio);
            // The third party's CNPJ and state are meaningful when someone else imports, so they
            // are left out for an import on the company's own account.
            if (d.tpIntermedio != tiContaPropria) {
                s.Texto("CNPJ", d.CNPJ);
                s.Texto("UFTerceiro", d.UFTerceiro);
            }
        }
        // The keys of the declaration are complete before the first addition section is opened. s
        // is not used after that point, so it does not matter whether a further Secao call affects
        // the earlier reference.
        for (int m = 0; m < d.adi.Count(); ++m) {
            const TAdiCollectionItem& adi = d.adi[m];
            TSecaoIniGravada& a = ini.Secao("LADI" + di + NumeroSecaoIni(m + 1));
            a.Inteiro("nAdicao", adi.nAdicao);
            a.Inteiro("nSeqAdi", adi.nSeqAdi);
            a.Texto("cFabricante", adi.cFabricante);
            a.Decimal("vDescDI", adi.vDescDI);
            a.Texto("nDraw", adi.nDraw);
        }
    }
    // Numbered from 001 by the entries written, whichever of their fields
    // is filled.
    int numero = 0;
    for (int k = 0; k < p.detExport.Count(); ++k) {
        const TdetExportCollectionItem& e = p.detExport[k];
        // A blank entry would end the list on reading, so it is skipped without using up a number.
        // Of three entries with the middle one blank, the first becomes 001 and the third 002. An
        // entry holding just a quantity counts as blank.
        if (e.nDraw.empty() && e.nRE.empty() && e.chNFe.empty()) continue;
        TSecaoIniGravada& s = ini.Secao("detExport" + i + NumeroSecaoIni(++numero));
        s.Texto("nDraw", e.nDraw);
        s.Texto("nRe", e.nRE);
        s.Texto("chNFe", e.chNFe);
        s.Decimal("qExport", e.qExport);
    }
}

void GravarDetalhesProduto(TIniNFeGravacao& ini, const TDetCollectionItem& det, const std::string& i) {
    const TProd& p = det.Prod;
    // Writes the optional groups of the product. A zero percentage leaves the returned-goods
    // section out, and the reader then falls back on the values in the product section.
    if (det.pDevol > 0) {
        TSecaoIniGravada& s = ini.Secao("impostoDevol" + i);
        s.Decimal("pDevol", det.pDevol);
        s.Decimal("vIPIDevol", det.vIPIDevol);
    }
    // Without a chassis number the whole vehicle is left out, since LerDetalhesProduto would
    // ignore the section anyway.
    if (!p.veicProd.chassi.empty()) {
        const TveicProd& vp = p.veicProd;
        TSecaoIniGravada& s = ini.Secao("Veiculo" + i);
        s.Texto("tpOP", TipoOperacaoToCode(vp.tpOP));
        s.Texto("Chassi", vp.chassi);
        s.Texto("cCor", vp.cCor);
        s.Texto("xCor", vp.xCor);
        s.Texto("pot", vp.pot);
        s.Texto("Cilin", vp.Cilin);
        s.Texto("pesoL", vp.pesoL);
        s.Texto("pesoB", vp.pesoB);
        s.Texto("nSerie", vp.nSerie);
        s.Texto("tpComb", vp.tpComb);
        s.Texto("nMotor", vp.nMotor);
        s.Texto("CMT", vp.CMT);
        s.Texto("dist", vp.dist);
        s.Inteiro("anoMod", vp.anoMod);
        s.Inteiro("anoFab", vp.anoFab);
        s.Texto("tpPint", vp.tpPint);
        s.Inteiro("tpVeic", vp.tpVeic);
        s.Inteiro("espVeic", vp.espVeic);
        s.Texto("VIN", vp.VIN);
        s.Texto("condVeic", CondicaoVeiculoToCode(vp.condVeic));
        s.Texto("cMod", vp.cMod);
        s.Texto("cCorDENATRAN", vp.cCorDENATRAN);
        s.Inteiro("lota", vp.lota);
        s.Inteiro("tpRest", vp.tpRest);
    }
    // Every medicine field, whatever the layout: a medicine written
    // without them would not read back.
    for (int k = 0; k < p.med.Count(); ++k) {
        const TmedCollectionItem& m = p.med[k];
        TSecaoIniGravada& s = ini.Secao("Medicamento" + i + NumeroSecaoIni(k + 1));
        s.Texto("cProdANVISA", m.cProdANVISA);
        s.Texto("xMotivoIsencao", m.xMotivoIsencao);
        s.Texto("nLote", m.nLote);
        s.Decimal("qLote", m.qLote);
        s.Data("dFab", m.dFab);
        s.Data("dVal", m.dVal);
        s.Decimal("vPMC", m.vPMC);
    }
    for (int k = 0; k < p.arma.Count(); ++k) {
        const TarmaCollectionItem& a = p.arma[k];
        TSecaoIniGravada& s = ini.Secao("Arma" + i + NumeroSecaoIni(k + 1));
        s.Texto("tpArma", TipoArmaToCode(a.tpArma));
        s.Texto("nSerie", a.nSerie);
        s.Texto("nCano", a.nCano);
        s.Texto("descr", a.descr);
    }
}

void GravarCombustivel(TIniNFeGravacao& ini, const TComb& c, const std::string& i) {
    // A product code of zero or less means the item is no fuel. The dependent sections are left
    // out with it, matching the early return in LerCombustivel.
    if (c.cProdANP <= 0) return;
    TSecaoIniGravada& s = ini.Secao("Combustivel" + i);
    s.Inteiro("cProdANP", c.cProdANP);
    s.Decimal("pMixGN", c.pMixGN);
    s.Texto("descANP", c.descANP);
    s.Decimal("pGLP", c.pGLP);
    s.Decimal("pGNn", c.pGNn);
    s.Decimal("pGNi", c.pGNi);
    s.Decimal("vPart", c.vPart);
    s.Texto("CODIF", c.CODIF);
    s.Decimal("qTemp", c.qTemp);
    s.Texto("UFCons", c.UFcons);
    s.Decimal("pBio", c.pBio);
    for (int k = 0; k < c.origComb.Count(); ++k) {
        const TorigCombCollectionItem& o = c.origComb[k];
        // The width of 2 has to stay the same as in LerCombustivel, or the origins would be
        // written under names it does not look up.
        TSecaoIniGravada& os = ini.Secao("origComb" + i + NumeroSecaoIni(k + 1, 2));
        os.Texto("indImport", IndImportToCode(o.indImport));
        os.Inteiro("cUFOrig", o.cUFOrig);
        os.Decimal("pOrig", o.pOrig);
    }
    TSecaoIniGravada& cide = ini.Secao("CIDE" + i);
    cide.Decimal("qBCprod", c.CIDE.qBCProd);
    cide.Decimal("vAliqProd", c.CIDE.vAliqProd);
    cide.Decimal("vCIDE", c.CIDE.vCIDE);
    TSecaoIniGravada& enc = ini.Secao("encerrante" + i);
    enc.Inteiro("nBico", c.encerrante.nBico);
    enc.Inteiro("nBomba", c.encerrante.nBomba);
    enc.Inteiro("nTanque", c.encerrante.nTanque);
    enc.Decimal("vEncIni", c.encerrante.vEncIni);
    enc.Decimal("vEncFin", c.encerrante.vEncFin);
    TSecaoIniGravada& icms = ini.Secao("ICMSComb" + i);
    icms.Decimal("vBCICMS", c.ICMS.vBCICMS);
    icms.Decimal("vICMS", c.ICMS.vICMS);
    icms.Decimal("vBCICMSST", c.ICMS.vBCICMSST);
    icms.Decimal("vICMSST", c.ICMS.vICMSST);
    // The interstate and consumption groups are written when their base is above zero. The tax
    // amount alone does not bring the section out, just as the reader tests the base and not the
    // tax.
    if (c.ICMSInter.vBCICMSSTDest > 0) {
        TSecaoIniGravada& inter = ini.Secao("ICMSInter" + i);
        inter.Decimal("vBCICMSSTDest", c.ICMSInter.vBCICMSSTDest);
        inter.Decimal("vICMSSTDest", c.ICMSInter.vICMSSTDest);
    }
    if (c.ICMSCons.vBCICMSSTCons > 0) {
        TSecaoIniGravada& cons = ini.Secao("ICMSCons" + i);
        cons.Decimal("vBCICMSSTCons", c.ICMSCons.vBCICMSSTCons);
        cons.Decimal("vICMSSTCons", c.ICMSCons.vICMSSTCons);
        cons.Texto("UFCons", c.ICMSCons.UFcons);
    }
}

void GravarObservacoes(TIniNFeGravacao& ini, const TDetCollectionItem& det, const std::string& i) {
    // The text decides whether an observation is written; a field name without text is dropped.
    // The tax authority's observation below follows the same rule.
    if (!det.obsCont.xTexto.empty()) {
        TSecaoIniGravada& s = ini.Secao("obsContItem" + i);
        s.Texto("xCampo", det.obsCont.xCampo);
        s.Texto("xTexto", det.obsCont.xTexto);
    }
    if (!det.obsFisco.xTexto.empty()) {
        TSecaoIniGravada& s = ini.Secao("obsFiscoItem" + i);
        s.Texto("xCampo", det.obsFisco.xCampo);
        s.Texto("xTexto", det.obsFisco.xTexto);
    }
}

}  // namespace

// Reads items from section 1 upwards and appends each to the invoice. l is const, but the invoice
// it refers to is not and is filled through l.nfe. LerProduto has to run before
// LerDetalhesProduto, whose impostoDevol values are meant to replace those of the product section.
void LerIniItens(const TLeituraIniNFe& l) {
    for (int n = 1;; ++n) {
        const std::string i = NumeroSecaoIni(n);
        const TSecaoIniLida produto = l.ini.Secao({"Produto" + i, "det" + i});
        // FIM doubles as the default, so a section without a product code and one that says FIM
        // end the loop alike. Numbers must be continuous: with items 001 and 003 in the file, the
        // third is not reached.
        if (produto.Texto({"cProd", "Codigo"}, "FIM") == "FIM") break;
        TDetCollectionItem& det = *l.nfe.Det.New();
        // The number comes from the section name, so the items are numbered from 1 without gaps if
        // the list was empty, whatever nItem the file states.
        det.Prod.nItem = n;
        LerProduto(produto, det);
        LerListasProduto(l, det.Prod, i);
        LerDetalhesProduto(l, det, i);
        LerCombustivel(l, det.Prod.comb, i);
        LerIniImpostosItem(l, det, i);
        LerObservacoes(l, det, i);
    }
}

// Writes the items in list order and numbers their sections by position, from 001. The calls
// mirror those of LerIniItens, so a group added to one side needs its counterpart on the other.
void GravarIniItens(TIniNFeGravacao& ini, const TNFe& nfe) {
    for (int n = 0; n < nfe.Det.Count(); ++n) {
        const TDetCollectionItem& det = nfe.Det[n];
        const std::string i = NumeroSecaoIni(n + 1);
        GravarProduto(ini, det, i);
        GravarListasProduto(ini, det.Prod, i);
        GravarDetalhesProduto(ini, det, i);
        GravarCombustivel(ini, det.Prod.comb, i);
        GravarIniImpostosItem(ini, det, i);
        GravarObservacoes(ini, det, i);
    }
}

}  // namespace vrel
