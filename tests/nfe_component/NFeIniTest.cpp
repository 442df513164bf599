// The invoice INI form: every invoice sample and an invoice holding every
// product detail go model -> INI -> model -> XML without loss (and the XML
// still validates); the mended losses are rows of the round-trip table;
// hand-written texts with aliases, hexadecimal integers, the "FIM"
// sentinel, repeated keys, dates and decimals in the locale's forms;
// Python's configparser reads our text as we do; damaged texts are refused
// with an error naming section, key and value, and leave nothing behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../nfe_model/XmlLint.h"
#include "NFeComponentSupport.h"
#include "nfe_component/VrelNFeIni.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/FormatDateTime.h"

namespace vrel {
namespace {

using test::ComponenteNFe;
namespace fs = std::filesystem;

// Other tests pick samples by position: the round-trip table uses index 4, the Simples Nacional
// invoice, and the Python comparison uses index 0. Add new names at the end, or adjust those
// indexes.
const char* const kAmostras[] = {
    "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml", "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml",
    "04_nfeProc55_prod_PE_ICMS40_2dup.xml",                 "06_nfeProc55_prod_ICMS20_semPagamento90.xml",
    "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml", "09_NFe65_NFCe_qrcode_signed_sigOK.xml",
};

// What the form does not carry: the signature, the NFC-e's QR data and the
// UTC offsets of the dates as read (the configured zone's are written).
void SemOQueOFormularioNaoLeva(TNFe& nfe) {
    // The round trip compares XML as text, so a single offset or signature left in the original
    // would make it differ from an invoice read from the form.
    nfe.Ide.dEmiOffset.clear();
    nfe.Ide.dSaiEntOffset.clear();
    nfe.Ide.dhContOffset.clear();
    nfe.procNFe.dhRecbtoOffset.clear();
    nfe.signature.Clear();
    nfe.infNFeSupl.qrCode.clear();
    nfe.infNFeSupl.urlChave.clear();
}

// The load appends, so the invoice just read is the last one. GerarXML runs after the fields are
// cleared, so that the stored XML matches the reduced model. The reference returned belongs to the
// collection of c and must not outlive it.
NotaFiscal& Carregar(ComponenteNFe& c, const char* amostra) {
    c.Notas().LoadFromFile((test::SamplesDir() / amostra).string(), false);
    NotaFiscal& nota = *c.Notas().Items(c.Notas().Count() - 1);
    SemOQueOFormularioNaoLeva(nota.NFe());
    nota.GerarXML();
    return nota;
}

// The invoice written as INI, read back into a new invoice of the
// collection, whose XML must be the original's; the new invoice's INI is
// the same text.
// `semConteudo` removes from the original what holds nothing to carry.
NotaFiscal& IdaEVolta(ComponenteNFe& c, NotaFiscal& a, const std::function<void(TNFe&)>& semConteudo = {}) {
    // The INI is taken before semConteudo runs, so the writer still meets the empty entries. The
    // reference XML is generated after they are removed, because the invoice read back will not
    // have them.
    const std::string ini = a.GerarNFeIni();
    if (semConteudo) semConteudo(a.NFe());
    const std::string original = a.GerarXML();
    const int antes = c.Notas().Count();
    // The load adds to the same collection while the caller's reference a stays in use: its alerts
    // are read again below. Growing the collection must therefore not move existing invoices.
    EXPECT_TRUE(c.Notas().LoadFromIni(ini));
    EXPECT_EQ(c.Notas().Count(), antes + 1);
    NotaFiscal& b = *c.Notas().Items(c.Notas().Count() - 1);
    // XMLOriginal of the new invoice was produced by the load itself, so this also checks that
    // LoadFromIni generates the XML without being asked.
    EXPECT_EQ(b.XMLOriginal(), original);
    // Writing again must give the same text. When the original held an empty entry, this passes
    // only if the writer skipped it and numbered the following sections without a gap.
    EXPECT_EQ(b.GerarNFeIni(), ini);
    EXPECT_EQ(b.Alertas(), a.Alertas());
    return b;
}

TEST(NFeIni, EverySampleRoundTripsAndStillValidates) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    for (const char* amostra : kAmostras) {
        SCOPED_TRACE(amostra);
        ComponenteNFe c;
        NotaFiscal& a = Carregar(c, amostra);
        NotaFiscal& b = IdaEVolta(c, a);
        // Without xmllint the sample still goes through the round trip above, and just the schema
        // check is left out.
        if (!test::HasProgram("xmllint")) continue;
        // Signed as the original was, the invoice read from the form is
        // valid against the schema of its document.
        ComponenteNFe original;
        // Carregar cleared the signature of its invoice, so the file is loaded again into a
        // separate component to obtain it.
        original.Notas().LoadFromFile((test::SamplesDir() / amostra).string(), false);
        b.NFe().signature.Assign(original.Notas().Items(0)->NFe().signature);
        const TNFe& n = b.NFe();
        // A protocol number means that the XML comes out in its processed envelope, which has a
        // schema of its own. Without one, the root is the bare NFe.
        const bool processado = !n.procNFe.nProt.empty();
        const fs::path esquema =
            test::SchemasDir() / "PL_009_V4" / (processado ? "procNFe_v4.00.xsd" : "nfe_v4.00.xsd");
        std::string xml = b.GerarXML();
        if (n.Ide.modelo == 65) continue;  // the QR data is not in the form: an NFC-e needs it to validate
        EXPECT_EQ(test::XmlLintErrors(xml, esquema), "");
    }
}

// ---- Round trips of invoices built in code ---------------------------------------------------------

// An item holding every product detail and every tax section.
void TodosOsDetalhes(TNFe& nfe) {
    // The caller must pass an invoice that has at least one item. Lists are extended and not
    // replaced, so whatever the sample already carried also makes the trip.
    TDetCollectionItem& det = nfe.Det[0];
    TProd& p = det.Prod;
    p.NVE.New()->NVE = "AA0001";
    p.NVE.New()->NVE = "AB0002";
    TRastroCollectionItem& r = *p.rastro.New();
    r.nLote = "L1";
    r.qLote = Currency(2.5);
    r.dFab = EncodeDateTime(2024, 1, 2, 0, 0, 0, 0);
    r.dVal = EncodeDateTime(2026, 1, 2, 0, 0, 0, 0);
    r.cAgreg = "AG";
    TDICollectionItem& di = *p.DI.New();
    di.nDi = "DI123";
    di.dDi = EncodeDate(2024, 3, 4);
    di.xLocDesemb = "SANTOS";
    di.UFDesemb = "SP";
    di.dDesemb = EncodeDate(2024, 3, 5);
    di.tpViaTransp = tvMaritima;
    di.vAFRMM = Currency(10.25);
    di.tpIntermedio = tiContaPropria;
    di.cExportador = "EXP";
    for (int k = 1; k <= 2; ++k) {
        // The nested sections are numbered by item, declaration and addition, as in [adi001001002]
        // for the second one here. nSeqAdi is 11 and 12 while nAdicao is 1 and 2, so a sequence
        // filled in by the reader's default would not pass for the value written.
        TAdiCollectionItem& adi = *di.adi.New();
        adi.nAdicao = k;
        adi.nSeqAdi = 10 + k;
        adi.cFabricante = "FAB";
        adi.vDescDI = Currency(1.5);
    }
    p.detExport.New()->nRE = "123456789012";  // no drawback number: still written and read
    TdetExportCollectionItem& e = *p.detExport.New();
    e.nDraw = "20249999999";
    e.chNFe = "35180834128745000152550010000476491552806942";
    e.qExport = Currency(3);
    det.pDevol = Currency(50);
    det.vIPIDevol = Currency(12.34);
    TveicProd& v = p.veicProd;
    // The vehicle's fields mix texts, integers and enumerations. Numeric-looking values such as
    // tpComb "02" are texts, and their leading zero has to survive.
    v.tpOP = toFaturamentoDireto;
    v.chassi = "9BWZZZ377VT004251";
    v.cCor = "1";
    v.xCor = "PRATA";
    v.pot = "100";
    v.Cilin = "1600";
    v.pesoL = "1000";
    v.pesoB = "1100";
    v.nSerie = "S1";
    v.tpComb = "02";
    v.nMotor = "M1";
    v.CMT = "1500";
    v.dist = "2500";
    v.anoMod = 2025;
    v.anoFab = 2024;
    v.tpPint = "S";
    v.tpVeic = 6;
    v.espVeic = 1;
    v.VIN = "R";
    v.condVeic = cvSemiAcabado;
    v.cMod = "123456";
    v.cCorDENATRAN = "10";
    v.lota = 5;
    v.tpRest = 0;
    TmedCollectionItem& m = *p.med.New();
    m.cProdANVISA = "1234567890123";
    m.vPMC = Currency(99.9);
    TarmaCollectionItem& a = *p.arma.New();
    a.tpArma = taUsoRestrito;
    a.nSerie = "A1";
    a.nCano = "C1";
    a.descr = "PISTOLA";
    TComb& comb = p.comb;
    comb.cProdANP = 210203001;
    comb.descANP = "GLP";
    // The percentages add up to a whole, 60.1 + 39.9 = 100, and the two origins below share it as
    // 50 and 50.
    comb.pGLP = Currency(60.1);
    comb.pGNn = Currency(39.9);
    comb.vPart = Currency(1.5);
    comb.UFcons = "SP";
    comb.CODIF = "C";
    comb.qTemp = Currency(1.1);
    for (int k = 1; k <= 2; ++k) {
        TorigCombCollectionItem& o = *comb.origComb.New();
        o.indImport = k == 1 ? iiNacional : iiImportado;
        o.cUFOrig = 35;
        o.pOrig = Currency(50);
    }
    comb.CIDE.qBCProd = Currency(1);
    comb.CIDE.vAliqProd = Currency(0.5);
    comb.CIDE.vCIDE = Currency(0.5);
    comb.encerrante.nBico = 1;
    comb.encerrante.nBomba = 2;
    comb.encerrante.nTanque = 3;
    comb.encerrante.vEncIni = Currency(100);
    comb.encerrante.vEncFin = Currency(110);
    // ICMSInter and ICMSCons hold similar pairs, so they get different numbers, 5 and 1 against 6
    // and 2. A value read into the wrong group would show in the XML.
    comb.ICMSInter.vBCICMSSTDest = Currency(5);
    comb.ICMSInter.vICMSSTDest = Currency(1);
    comb.ICMSCons.vBCICMSSTCons = Currency(6);
    comb.ICMSCons.vICMSSTCons = Currency(2);
    comb.ICMSCons.UFcons = "RJ";
    det.obsCont.xCampo = "Campo";
    det.obsCont.xTexto = "Texto do contribuinte";
    det.obsFisco.xCampo = "Fisco";
    det.obsFisco.xTexto = "Texto do fisco";
    TImposto& imp = det.Imposto;
    imp.IPI.cEnq = "999";
    imp.IPI.CST = ipi50;
    // The tax amounts agree with their bases: 5% of 10 is 0.5 for IPI, 1.65% of 10 is 0.165, kept
    // as 0.17, for PIS-ST, and 7.6% of 10 is 0.76 for COFINS-ST.
    imp.IPI.vBC = Currency(10);
    imp.IPI.pIPI = Currency(5);
    imp.IPI.vIPI = Currency(0.5);
    imp.II.vBc = Currency(100);
    imp.II.vDespAdu = Currency(1);
    imp.II.vII = Currency(2);
    imp.II.vIOF = Currency(3);
    imp.PISST.vBc = Currency(10);
    imp.PISST.pPis = Currency(1.65);
    imp.PISST.vPIS = Currency(0.17);
    // This flag says that the amount is part of the total and the COFINS-ST one below says that it
    // is not. Opposite values reveal a reader that takes one for the other.
    imp.PISST.indSomaPISST = ispPISSTCompoe;
    imp.COFINSST.vBC = Currency(10);
    imp.COFINSST.pCOFINS = Currency(7.6);
    imp.COFINSST.vCOFINS = Currency(0.76);
    imp.COFINSST.indSomaCOFINSST = iscCOFINSSTNaoCompoe;
    imp.ISSQN.vBC = Currency(20);
    imp.ISSQN.vAliq = Currency(5);
    imp.ISSQN.vISSQN = Currency(1);
    // The municipality is required here: once the ISSQN base is above zero, the reader refuses the
    // section if cMunFG is not an integer.
    imp.ISSQN.cMunFG = 3550308;
    imp.ISSQN.cListServ = "01.01";
    imp.ISSQN.indISS = iiExigivel;
    imp.ISSQN.indIncentivo = iiNao;
    imp.ISSQN.cPais = 1058;
    imp.ICMSUFDest.vBCUFDest = Currency(100);
    imp.ICMSUFDest.pICMSUFDest = Currency(18);
    imp.ICMSUFDest.pICMSInter = Currency(12);
    imp.ICMSUFDest.pICMSInterPart = Currency(100);
    // The amount follows from the rates: 100 x (18% - 12%) = 6, all of it for the destination
    // state because the share is 100%.
    imp.ICMSUFDest.vICMSUFDest = Currency(6);
}

// The closing groups, every list with two entries.
void TodosOsGrupos(TNFe& nfe) {
    nfe.Avulsa.CNPJ = "11222333000181";
    nfe.Avulsa.xOrgao = "SEFAZ";
    nfe.Avulsa.matr = "123";
    nfe.Avulsa.xAgente = "AGENTE";
    nfe.Avulsa.UF = "SP";
    nfe.Avulsa.nDAR = "D1";
    nfe.Avulsa.dEmi = EncodeDate(2018, 5, 1);
    nfe.Avulsa.vDAR = Currency(10.5);
    nfe.Avulsa.repEmi = "REP";
    nfe.Avulsa.dPag = EncodeDate(2018, 5, 2);
    // One field takes both kinds of document, 14 digits for a CNPJ and 11 for a CPF, so the two
    // entries cover both lengths.
    nfe.autXML.New()->CNPJCPF = "11222333000181";
    nfe.autXML.New()->CNPJCPF = "12345678909";
    nfe.Transp.Reboque.New()->placa = "AAA1111";
    nfe.Transp.Reboque.New()->placa = "BBB2222";
    nfe.Transp.retTransp.vServ = Currency(100);
    nfe.Transp.retTransp.vBCRet = Currency(100);
    nfe.Transp.retTransp.pICMSRet = Currency(12);
    nfe.Transp.retTransp.vICMSRet = Currency(12);
    nfe.Transp.retTransp.CFOP = "5352";
    nfe.Transp.retTransp.cMunFG = 3550308;
    TVolCollectionItem& vol = *nfe.Transp.Vol.New();
    vol.qVol = 2;
    vol.esp = "CAIXA";
    // Seals belong to a volume and carry its number in their section name, as in [lacres001002]
    // for the second seal of the first volume.
    vol.Lacres.New()->nLacre = "L-1";
    vol.Lacres.New()->nLacre = "L-2";
    nfe.InfAdic.obsCont.New()->xCampo = "C1";
    nfe.InfAdic.obsCont[0].xTexto = "T1";
    nfe.InfAdic.obsFisco.New()->xCampo = "F1";
    nfe.InfAdic.obsFisco[0].xTexto = "T2";
    TprocRefCollectionItem& proc = *nfe.InfAdic.procRef.New();
    proc.nProc = "P1";
    proc.indProc = ipJusticaFederal;
    nfe.cana.safra = "2018/2019";
    nfe.cana.ref = "05/2018";
    // The quantities add up, 10.5 + 1.25 = 11.75, and so do the values, 100 - 10 = 90. These
    // quantities are plain floating-point numbers, chosen so that binary holds them exactly.
    nfe.cana.qTotMes = 10.5;
    nfe.cana.qTotAnt = 1.25;
    nfe.cana.qTotGer = 11.75;
    nfe.cana.vFor = Currency(100);
    nfe.cana.vTotDed = Currency(10);
    nfe.cana.vLiqFor = Currency(90);
    for (int dia = 1; dia <= 2; ++dia) {
        TForDiaCollectionItem& f = *nfe.cana.fordia.New();
        f.dia = dia;
        f.qtde = Currency(5.25);
    }
    TDeducCollectionItem& d = *nfe.cana.deduc.New();
    d.xDed = "FRETE";
    d.vDed = Currency(10);
    nfe.infIntermed.CNPJ = "11222333000181";
    nfe.infIntermed.idCadIntTran = "LOJA";
    nfe.infRespTec.CNPJ = "11222333000181";
    nfe.infRespTec.xContato = "CONTATO";
    nfe.infRespTec.email = "a@b.com";
    nfe.infRespTec.fone = "1133334444";
}

// One row of the round-trip table. mudar changes the loaded sample before it is written, and
// conferir looks at the model read back, which also catches a field that the XML comparison would
// not show.
struct Caso {
    const char* nome;
    std::function<void(TNFe&)> mudar;
    // Checks on the model read back (the XML comparison is always made).
    std::function<void(const TNFe&)> conferir = [](const TNFe&) {};
    // Handed to IdaEVolta to drop entries that carry nothing. Left empty, the function object
    // tests as false and the step is skipped.
    std::function<void(TNFe&)> semConteudo = {};
};

TEST(NFeIni, RoundTripKeepsWhatEarlierWritersLost) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    const std::vector<Caso> casos = {
        {"every product detail and tax section", TodosOsDetalhes,
         [](const TNFe& n) {
             const TProd& p = n.Det[0].Prod;
             EXPECT_EQ(p.DI[0].adi.Count(), 2);
             EXPECT_EQ(p.comb.origComb.Count(), 2);
             EXPECT_EQ(n.Det[0].Imposto.ISSQN.cMunFG, 3550308);
         }},
        {"every closing group", TodosOsGrupos, [](const TNFe& n) { EXPECT_EQ(n.Transp.Vol[0].Lacres.Count(), 2); }},
        {"a volume count of 15 digits, the most the layout holds",
         [](TNFe& n) {
             TVolCollectionItem& v = n.Transp.Vol.Count() ? n.Transp.Vol[0] : *n.Transp.Vol.New();
             // Fifteen nines do not fit in 32 bits, so the model, the writer and the reader must
             // all keep this count in a 64-bit integer.
             v.qVol = 999999999999999;
             v.esp = "CAIXA";
         },
         [](const TNFe& n) {
             ASSERT_GE(n.Transp.Vol.Count(), 1);
             EXPECT_EQ(n.Transp.Vol[0].qVol, 999999999999999);
         }},
        {"a reference with nothing filled before a filled one",
         [](TNFe& n) {
             // The first entry stays blank on purpose. Of the three references two come back, and
             // the ECF one moves from index 2 to index 1. The row's last function deletes the
             // blank from the original so that the XMLs agree.
             n.Ide.NFref.New();
             n.Ide.NFref.New()->refNFe = "35180834128745000152550010000476491552806942";
             n.Ide.NFref.New()->RefECF.nCOO = "123";
         },
         [](const TNFe& n) {
             ASSERT_EQ(n.Ide.NFref.Count(), 2);
             EXPECT_EQ(n.Ide.NFref[1].RefECF.nCOO, "123");
         },
         [](TNFe& n) { n.Ide.NFref.Delete(0); }},
        {"references of every kind",
         [](TNFe& n) {
             // Five references of different kinds share one numbered list, so the reader has to
             // recognise the kind of each from its section.
             n.Ide.NFref.New()->refNFeSig = "35180834128745000152550010000476491552806942";
             TRefNF& nf = n.Ide.NFref.New()->RefNF;
             nf.cUF = 35;
             nf.AAMM = "1801";
             nf.CNPJ = "11222333000181";
             nf.modelo = 1;
             nf.serie = 2;
             nf.nNF = 3;
             TRefNFP& nfp = n.Ide.NFref.New()->RefNFP;
             nfp.cUF = 35;
             nfp.AAMM = "1801";
             nfp.CNPJCPF = "12345678909";
             nfp.IE = "ISENTO";
             nfp.modelo = "04";
             nfp.serie = 1;
             nfp.nNF = 9;
             n.Ide.NFref.New()->refCTe = "35180834128745000152570010000476491552806942";
             TRefECF& ecf = n.Ide.NFref.New()->RefECF;
             ecf.modelo = ECFModRef2D;
             ecf.nECF = "1";
             ecf.nCOO = "2";
         },
         [](const TNFe& n) { EXPECT_EQ(n.Ide.NFref.Count(), 5); }},
        {"pickup and delivery places whole",
         [](TNFe& n) {
             n.Retirada.CNPJCPF = "11222333000181";
             n.Retirada.xNome = "DEPOSITO";
             n.Retirada.xLgr = "Rua A";
             n.Retirada.nro = "1";
             n.Retirada.xBairro = "Centro";
             n.Retirada.cMun = 3550308;
             n.Retirada.xMun = "SAO PAULO";
             n.Retirada.UF = "SP";
             // The postal code is an integer, so 01001-000 is held as 1001000 without its leading
             // zero. The delivery code below has all eight digits.
             n.Retirada.CEP = 1001000;
             n.Retirada.cPais = 1058;
             n.Retirada.xPais = "BRASIL";
             n.Retirada.fone = "1133334444";
             n.Retirada.Email = "d@e.com";
             n.Retirada.IE = "ISENTO";
             n.Entrega.CNPJCPF = "12345678909";
             n.Entrega.xNome = "CLIENTE";
             n.Entrega.xLgr = "Rua B";
             n.Entrega.nro = "2";
             n.Entrega.xBairro = "Bairro";
             n.Entrega.cMun = 3304557;
             n.Entrega.xMun = "RIO DE JANEIRO";
             n.Entrega.UF = "RJ";
             n.Entrega.CEP = 20000000;
             n.Entrega.fone = "2133334444";
         },
         [](const TNFe& n) {
             EXPECT_EQ(n.Retirada.xNome, "DEPOSITO");
             EXPECT_EQ(n.Retirada.CEP, 1001000);
             EXPECT_EQ(n.Entrega.fone, "2133334444");
         }},
        {"contingency entry keeps its time of day",
         [](TNFe& n) {
             n.Ide.tpEmis = teContingencia;
             n.Ide.xJust = "Falha na comunicacao com a autorizadora";
             // The date holds a time away from midnight. A writer or reader that kept the day
             // alone would give hour 0 here.
             n.Ide.dhCont = EncodeDateTime(2018, 8, 20, 14, 35, 12, 0);
         },
         [](const TNFe& n) { EXPECT_EQ(HourOf(n.Ide.dhCont), 14); }},
        {"state code of the identification",
         [](TNFe& n) { n.Ide.cUF = 41; },  // the issuer's state says 43
         [](const TNFe& n) { EXPECT_EQ(n.Ide.cUF, 41); }},
        {"export details from 001 with an entry without drawback",
         [](TNFe& n) {
             // The first entry has no drawback number and the second has one. A reader that took a
             // missing nDraw for the end of the list would return none of them.
             n.Det[0].Prod.detExport.New()->nRE = "123456789012";
             n.Det[0].Prod.detExport.New()->nDraw = "20249999999";
         },
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Prod.detExport.Count(), 2); }},
        {"medicines of layout 3.10 (no ANVISA code)",
         [](TNFe& n) {
             // In this layout the medicine carries its own lot, quantity and dates and has no
             // ANVISA code. The reader therefore cannot depend on that code to tell that the
             // section exists.
             n.infNFe.SetVersao(3.10);
             TmedCollectionItem& m = *n.Det[0].Prod.med.New();
             m.nLote = "L10";
             m.qLote = Currency(1);
             m.dFab = EncodeDate(2017, 1, 1);
             m.dVal = EncodeDate(2019, 1, 1);
             m.vPMC = Currency(9.99);
         },
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Prod.med.Count(), 1); }},
        {"ICMS partition and repass variants",
         [](TNFe& n) {
             // The sample's issuer is under Simples Nacional, so its item comes with a CSOSN. It
             // is emptied so that the CST set next decides the ICMS group.
             n.Det[0].Imposto.ICMS.CSOSN = csosnVazio;
             n.Det[0].Imposto.ICMS.CST = cstPart10;
             n.Det[0].Imposto.ICMS.pBCOp = Currency(100);
             n.Det[0].Imposto.ICMS.UFST = "RS";
         },
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ICMS.CST, cstPart10); }},
        {"ICMS repass", [](TNFe& n) {
             n.Det[0].Imposto.ICMS.CSOSN = csosnVazio;
             n.Det[0].Imposto.ICMS.CST = cstRep60;
         },
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ICMS.CST, cstRep60); }},
        {"PIS and COFINS of other situations keep their values",
         [](TNFe& n) {
             TPIS& pis = n.Det[0].Imposto.PIS;
             pis.CST = pis49;
             pis.vBC = Currency(10);
             pis.pPIS = Currency(1.65);
             pis.vPIS = Currency(0.17);
             TCOFINS& cof = n.Det[0].Imposto.COFINS;
             // PIS above is charged on a percentage and COFINS here on a quantity, 2 x 0.5 = 1, so
             // both ways of calculating make the trip.
             cof.CST = cof03;
             cof.qBCProd = Currency(2);
             cof.vAliqProd = Currency(0.5);
             cof.vCOFINS = Currency(1);
         },
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.PIS.vPIS, Currency(0.17)); }},
        {"export with only the exit state",
         [](TNFe& n) {
             // The boarding state, UFembarq, is not set, so the reader has to accept the section
             // on the strength of UFSaidaPais.
             n.exporta.UFSaidaPais = "SP";
             n.exporta.xLocExporta = "SANTOS";
         },
         [](const TNFe& n) { EXPECT_EQ(n.exporta.UFSaidaPais, "SP"); }},
        {"purchase with only the order",
         [](TNFe& n) { n.compra.xPed = "PED-1"; },
         [](const TNFe& n) { EXPECT_EQ(n.compra.xPed, "PED-1"); }},
        {"payments with change on the last one",
         [](TNFe& n) {
             // The payments still balance: 5 less on the first, 10 more on the card and 5 given
             // back as change leave the net amount as it was. The change is a field of the list,
             // not of one payment.
             n.pag[0].vPag -= 5;
             TpagCollectionItem& p = *n.pag.New();
             p.tPag = fpCartaoCredito;
             p.vPag = Currency(10);
             p.tpIntegra = tiPagIntegrado;
             p.CNPJ = "11222333000181";
             p.tBand = bcVisa;
             p.cAut = "AUT";
             n.pag.vTroco = Currency(5);
         },
         [](const TNFe& n) { EXPECT_EQ(n.pag.vTroco, Currency(5)); }},
        // Written as "CST=" and "CSOSN=", the section is still read back whole.
        {"an item without ICMS situation keeps its other ICMS values",
         [](TNFe& n) {
             TICMS& icms = n.Det[0].Imposto.ICMS;
             // Both keys are written, though empty, and that makes the reader take the section
             // whole. A section with an empty CST and no CSOSN key at all is skipped instead, as
             // the presence rules at the end of the tests show.
             icms.CST = cstVazio;
             icms.CSOSN = csosnVazio;
             icms.orig = oeEstrangeiraImportacaoDireta;
             icms.modBCST = dbisListaNegativa;
             icms.pMVAST = Currency(40);
         },
         [](const TNFe& n) {
             const TICMS& icms = n.Det[0].Imposto.ICMS;
             EXPECT_EQ(icms.CST, cstVazio);
             EXPECT_EQ(icms.CSOSN, csosnVazio);
             EXPECT_EQ(icms.orig, oeEstrangeiraImportacaoDireta);
             EXPECT_EQ(icms.modBCST, dbisListaNegativa);
             EXPECT_EQ(icms.pMVAST, Currency(40));
         }},
        {"texts outside code page 1252, quoted texts and escape-like backslashes",
         [](TNFe& n) {
             // Japanese characters have no place in code page 1252, so the text must stay UTF-8
             // through writing and reading.
             n.Dest.xNome = "Ærø Ltda – 東京 €";
             n.InfAdic.infCpl = "\"entre aspas\"";
             // After the C++ escapes the name holds a backslash followed by x41. A reader that
             // decoded such sequences would turn it into the letter A, and one that expected
             // hexadecimal digits would stumble on the ZZ.
             n.Det[0].Prod.xProd = "CABO \\x41 \\xZZ C:\\x";
         },
         [](const TNFe& n) {
             EXPECT_EQ(n.Dest.xNome, "Ærø Ltda – 東京 €");
             EXPECT_EQ(n.InfAdic.infCpl, "\"entre aspas\"");
             EXPECT_EQ(n.Det[0].Prod.xProd, "CABO \\x41 \\xZZ C:\\x");
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ComponenteNFe c;
        NotaFiscal& a = Carregar(c, kAmostras[4]);
        caso.mudar(a.NFe());
        // Generating the XML first means that whatever this step fills in the model is already
        // there when IdaEVolta writes the INI.
        a.GerarXML();
        caso.conferir(IdaEVolta(c, a, caso.semConteudo).NFe());
    }
}

TEST(NFeIni, WriterRefusesAnInvalidKeyAndCollectionForms) {
    ComponenteNFe c;
    // An empty collection is not an error: it gives an empty text.
    EXPECT_EQ(c.Notas().GerarIni(), "");
    NotaFiscal& nota = *c.Notas().Add();
    // A complete identifier has 47 characters, the prefix "NFe" and 44 digits. With one digit
    // missing, the writer refuses the invoice instead of writing a form with a bad key.
    nota.NFe().infNFe.ID = "NFe3518083412874500015255001000047649155280694";  // 43 digits
    EXPECT_EQ(test::ErrorTextOf<EVrelNFeException>([&] { nota.GerarNFeIni(); }),
              "NFe Inconsistente para gerar INI. Chave Inválida.");
    // The document name at the start of the message follows the configured model. The collection
    // meets the same refusal when it asks its invoice for the text.
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(test::ErrorTextOf<EVrelNFeException>([&] { c.Notas().GerarIni(); }),
              "NFCe Inconsistente para gerar INI. Chave Inválida.");
}


// ---- Hand-written texts -----------------------------------------------------------------------------

// A text in the older names, with hexadecimal integers, repeated keys, the
// "FIM" sentinel, dates and decimals in the locale's forms.
std::string TextoAntigo() {
    // The date is formatted by the same locale settings that the reader uses, so the test does not
    // depend on one fixed date format.
    const std::string emissao = DateTimeToStr(EncodeDateTime(2018, 8, 20, 10, 11, 12, 0));
    // Several sections hold traps that the next test checks one by one: empty keys beside their
    // aliases, a gap between items 001 and 003, and section names in different letter case. The
    // opening line is a comment to the reader.
    return "; an invoice handed over by another program\r\n"
           "[ide]\r\n"
           "Codigo=$10\r\n"
           "NaturezaOperacao=VENDA\r\n"
           "Modelo=55\r\n"
           "Numero=0x1F\r\n"
           "Emissao=" + emissao + "\r\n"
           "dSaiEnt=21-08-2018 08:00:00-03:00\r\n"
           "tpAmb=2\r\n"
           "Finalidade=4\r\n"
           "[emit]\r\n"
           "CNPJ=\r\n"
           "CNPJCPF=11222333000181\r\n"
           "Razao=EMPRESA\r\n"
           "Numero=\r\n"
           "xCpl=\r\n"
           "Complemento=SALA 1\r\n"
           "UF=MG\r\n"
           "CidadeCod=3106200\r\n"
           "[dest]\r\n"
           "CPF=12345678909\r\n"
           "xNome=PRIMEIRO\r\n"
           "xNome=SEGUNDO\r\n"
           "NomeRazao=OUTRO\r\n"
           "[NFref001]\r\n"
           "IE=ISENTO\r\n"
           "CNPJ=12345678909\r\n"
           "[NFRef002]\r\n"
           "Tipo=sat\r\n"
           "refNFe=35180834128745000152590010000476491552806942\r\n"
           "[det001]\r\n"
           "Codigo=P1\r\n"
           "Descricao=ITEM\r\n"
           "Quantidade=1.234,5678\r\n"
           "ValorUnitario=10,5\r\n"
           "ValorTotal=12962,06\r\n"
           "qTrib=\r\n"
           "vUnTrib=abc\r\n"
           "uTrib=\r\n"
           "[ICMS001]\r\n"
           "CSOSN=102\r\n"
           "[PIS001]\r\n"
           "CST=77\r\n"
           "ValorBase=10\r\n"
           "Valor=0,17\r\n"
           "[PISST001]\r\n"
           "Quantidade=2\r\n"
           "[det003]\r\n"
           "Codigo=P3\r\n"
           "[Total]\r\n"
           "ValorNota=0,00005\r\n"
           "vProd=0,00015\r\n"
           "[pag001]\r\n"
           "tpag=01\r\n"
           "vPag=10\r\n"
           "vTroco=3\r\n"
           "[pag002]\r\n"
           "tPag=03\r\n"
           "vPag=5\r\n"
           "vTroco=0\r\n"
           "[vol001]\r\n"
           "Marca=ABC\r\n"
           "[lacres001001]\r\n"
           "nLacre=DE-LACRES\r\n"
           "[Lacre001001]\r\n"
           "nLacre=DE-LACRE\r\n"
           "[autXML001]\r\n"
           "CNPJ=11.222.333/0001-81\r\n"
           "[autXML02]\r\n"
           "CPF=123.456.789-09\r\n"
           "[dup001]\r\n"
           "Numero=FIM\r\n"
           "[exporta]\r\n"
           "UFembarq=\r\n"
           "UFSaidaPais=SP\r\n";
}

TEST(NFeIni, HandWrittenTextInTheOlderNames) {
    ComponenteNFe c;
    ASSERT_TRUE(c.Notas().LoadFromIni(TextoAntigo()));
    const NotaFiscal& nota = *c.Notas().Items(0);
    const TNFe& n = nota.NFe();
    // Both hexadecimal notations are read: $10 is 16, and the 0x1F of Numero is 16 + 15 = 31.
    EXPECT_EQ(n.Ide.cNF, 16);
    EXPECT_EQ(n.Ide.natOp, "VENDA");
    EXPECT_EQ(n.Ide.modelo, 55);
    EXPECT_EQ(n.Ide.serie, 1);
    EXPECT_EQ(n.Ide.nNF, 31);
    EXPECT_DOUBLE_EQ(n.Ide.dEmi, EncodeDateTime(2018, 8, 20, 10, 11, 12, 0));
    // The offset at the end of the text does not shift the time: 08:00:00-03:00 stays at eight
    // o'clock. Dashes are accepted between day, month and year.
    EXPECT_DOUBLE_EQ(n.Ide.dSaiEnt, EncodeDateTime(2018, 8, 21, 8, 0, 0, 0));
    EXPECT_EQ(n.Ide.tpAmb, taHomologacao);
    EXPECT_EQ(n.Ide.finNFe, fnDevolucao);
    // The text gives no state code, so it is derived from the issuer's UF, where MG is 31. The
    // municipality of the next check likewise comes from the issuer's CidadeCod.
    EXPECT_EQ(n.Ide.cUF, 31);  // the issuer's state
    EXPECT_EQ(n.Ide.cMunFG, 3106200);
    EXPECT_EQ(n.Emit.CNPJCPF, "");  // the present key wins, empty as it is
    EXPECT_EQ(n.Emit.xNome, "EMPRESA");
    EXPECT_EQ(n.Emit.EnderEmit.nro, "SEM NUMERO");  // nothing filled: untouched
    EXPECT_EQ(n.Emit.EnderEmit.xCpl, "");           // the present empty key wins over its alias
    EXPECT_EQ(n.Dest.CNPJCPF, "12345678909");
    // When a key is repeated the first one counts, and the alias NomeRazao is not consulted
    // because xNome is present.
    EXPECT_EQ(n.Dest.xNome, "PRIMEIRO");
    // The sections are spelled NFref001 and NFRef002, so both are found only if letter case is
    // ignored in section names.
    ASSERT_EQ(n.Ide.NFref.Count(), 2);
    // The first section has no Tipo. Its IE and CNPJ keys go to the producer's reference, whose
    // document field also takes the 11 digits of a CPF.
    EXPECT_EQ(n.Ide.NFref[0].RefNFP.CNPJCPF, "12345678909");
    EXPECT_EQ(n.Ide.NFref[0].RefNFP.IE, "ISENTO");
    EXPECT_EQ(n.Ide.NFref[1].refNFe, "35180834128745000152590010000476491552806942");
    // Item 2 is missing: the list ends there.
    ASSERT_EQ(n.Det.Count(), 1);
    const TProd& p = n.Det[0].Prod;
    EXPECT_EQ(p.cProd, "P1");
    // The point separates thousands and the comma decimals, so 1.234,5678 is read as 1234.5678.
    EXPECT_EQ(p.qCom, Currency(1234.5678));
    EXPECT_DOUBLE_EQ(p.vUnCom, 10.5);
    EXPECT_EQ(p.vProd, Currency(12962.06));
    // An empty qTrib falls back to the commercial quantity. In the next check vUnTrib holds "abc",
    // which is not a number, and the commercial unit price takes its place without an error.
    EXPECT_EQ(p.qTrib, p.qCom);
    EXPECT_DOUBLE_EQ(p.vUnTrib, 10.5);
    EXPECT_EQ(p.uTrib, "");
    const TImposto& imp = n.Det[0].Imposto;
    // With CSOSN alone in the section, CST is not left blank but reads as cst00. Code that needs
    // the situation of such an item has to look at CSOSN.
    EXPECT_EQ(imp.ICMS.CST, cst00);
    EXPECT_EQ(imp.ICMS.CSOSN, csosn102);
    // An unknown PIS situation keeps the section's values and is reported.
    EXPECT_EQ(imp.PIS.vBC, Currency(10));
    EXPECT_EQ(imp.PIS.vPIS, Currency(0.17));
    EXPECT_NE(nota.Alertas().find("seção [PIS001], chave \"CST\": código \"77\" desconhecido"), std::string::npos)
        << nota.Alertas();
    EXPECT_EQ(imp.PISST.qBCProd, Currency(2));
    // Decimals rounded half to even at the fourth place.
    EXPECT_EQ(n.Total.ICMSTot.vNF, Currency(0));
    // Currency counts in units of 0.0001. The 0,00015 of vProd is 1.5 units and goes to the even
    // 2, while the 0,00005 of vNF is half a unit and goes to the even 0.
    EXPECT_EQ(n.Total.ICMSTot.vProd, Currency::FromRaw(2));
    ASSERT_EQ(n.pag.Count(), 2);
    EXPECT_EQ(n.pag[0].tPag, fpDinheiro);
    // The first payment says 3 and the second says 0. A zero in a later section must not erase the
    // change already read.
    EXPECT_EQ(n.pag.vTroco, Currency(3));
    ASSERT_EQ(n.Transp.Vol.Count(), 1);
    // A brand alone is enough for the volume to exist, and its count then stays at zero.
    EXPECT_EQ(n.Transp.Vol[0].qVol, 0);
    EXPECT_EQ(n.Transp.Vol[0].marca, "ABC");
    // The text has seals under both section names, lacres001001 and Lacre001001. The plural form
    // wins and the other is not added, so there is one seal and not two.
    ASSERT_EQ(n.Transp.Vol[0].Lacres.Count(), 1);
    EXPECT_EQ(n.Transp.Vol[0].Lacres[0].nLacre, "DE-LACRES");
    ASSERT_EQ(n.autXML.Count(), 2);
    // Punctuation is removed from the documents. The second entry also comes from [autXML02], so a
    // two-digit number is accepted after a three-digit one.
    EXPECT_EQ(n.autXML[0].CNPJCPF, "11222333000181");
    EXPECT_EQ(n.autXML[1].CNPJCPF, "12345678909");
    // The sentinel stands in the first section, so the list ends before any instalment is created.
    EXPECT_EQ(n.Cobr.Dup.Count(), 0);
    // UFembarq is present but empty, and the section is read all the same because of UFSaidaPais.
    EXPECT_EQ(n.exporta.UFSaidaPais, "SP");
    // The XML was generated, with the key made of the fields.
    EXPECT_EQ(n.infNFe.ID.size(), 47u);
    EXPECT_NE(nota.XMLOriginal().find("<natOp>VENDA</natOp>"), std::string::npos);
}

TEST(NFeIni, DefaultsOfAnAlmostEmptyText) {
    ComponenteNFe c;
    c.nfe->Configuracoes().WebServices().SetAmbiente(taHomologacao);
    // The number appears three times. The first [Identificacao] beats both its repetition and the
    // alias [ide], which leaves 5. The lines end in a bare line feed, which the reader accepts as
    // well as CRLF.
    ASSERT_TRUE(c.Notas().LoadFromIni("[Identificacao]\nnNF=5\n[Identificacao]\nnNF=6\n[ide]\nnNF=7\n"));
    const TNFe& n = c.Notas().Items(0)->NFe();
    EXPECT_EQ(n.Ide.nNF, 5);
    // Without a Modelo key the invoice becomes model 65, so a text meant for an NF-e has to state
    // 55.
    EXPECT_EQ(n.Ide.modelo, 65);
    EXPECT_EQ(n.Ide.serie, 1);
    // No tpAmb is given, so the environment comes from the component's configuration, set before
    // the load.
    EXPECT_EQ(n.Ide.tpAmb, taHomologacao);
    EXPECT_EQ(n.Ide.tpNF, tnSaida);
    EXPECT_EQ(n.Ide.verProc, "VrelNFe");
    EXPECT_DOUBLE_EQ(n.infNFe.Versao(), 4.0);
    EXPECT_EQ(n.Det.Count(), 0);
}

// ---- Damaged texts ------------------------------------------------------------------------------------

TEST(NFeIni, DamagedTextsAreRefusedAndLeaveNothing) {
    // This part loads without complaint, so each error comes from the section added to it. It also
    // sets a number and an item, which would show in the existing invoice if a failed read were
    // kept.
    const std::string base = "[Identificacao]\r\nnNF=1\r\nModelo=55\r\n[Produto001]\r\ncProd=P\r\n";
    // Messages quote the key as found under its alias, such as NumeroAdicao, and an absent
    // required key as the value "". The section appears as the reader spells it, so [Rastro001001]
    // is reported as [rastro001001]. The last two rows are refused before any section is read,
    // because the argument may be a text or a file path.
    struct Caso {
        std::string texto;
        std::string erro;
    } casos[] = {
        {base + "[DI001001]\r\nnDi=1\r\n[LADI001001001]\r\nnAdicao=abc\r\n",
         "INI da NF-e: seção [LADI001001001], chave \"nAdicao\": valor \"abc\" não é um número inteiro"},
        {base + "[DI001001]\r\nnDi=1\r\n[adi001001001]\r\nNumeroAdicao=1.5\r\n",
         "INI da NF-e: seção [adi001001001], chave \"NumeroAdicao\": valor \"1.5\" não é um número inteiro"},
        {base + "[ISSQN001]\r\nvBC=10\r\n",
         "INI da NF-e: seção [ISSQN001], chave \"cMunFG\": valor \"\" não é um número inteiro"},
        {base + "[ISSQN001]\r\nValorBase=10\r\nMunicipioFatoGerador=35503O8\r\n",
         "INI da NF-e: seção [ISSQN001], chave \"MunicipioFatoGerador\": valor \"35503O8\" não é um número inteiro"},
        {base + "[forDia001]\r\ndia=1x\r\n",
         "INI da NF-e: seção [forDia001], chave \"dia\": valor \"1x\" não é um número inteiro"},
        {"[Identificacao]\r\ndhEmi=32/13/2018\r\n",
         "INI da NF-e: seção [Identificacao], chave \"dhEmi\": valor \"32/13/2018\" não é uma data válida"},
        {base + "[Rastro001001]\r\nnLote=1\r\ndVal=amanhã\r\n",
         "INI da NF-e: seção [rastro001001], chave \"dVal\": valor \"amanhã\" não é uma data válida"},
        {base + "[ICMS001]\r\norig=2\r\nCST=\r\nCSOSN=999\r\nmodBCST=4\r\n",
         "INI da NF-e: item 001, seção [ICMS001], chave \"CSOSN\": código \"999\" desconhecido"},
        {base + "[ICMS001]\r\nCST=77\r\nCSOSN=\r\n",
         "INI da NF-e: item 001, seção [ICMS001], chave \"CST\": código \"77\" desconhecido"},
        {std::string(300, 'a'), "String INI informada não é válida."},
        {"/nonexistent/nota.ini", "Arquivo: /nonexistent/nota.ini não encontrado."},
    };
    ComponenteNFe c;
    NotaFiscal& existente = *c.Notas().Add();
    existente.NFe().Ide.nNF = 99;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.erro);
        // Errors are caught as std::exception because the rows fail in different stages and the
        // exact class is not what is compared.
        EXPECT_EQ(test::ErrorTextOf<std::exception>([&] { c.Notas().LoadFromIni(caso.texto); }), caso.erro);
        // A failed load must take back any invoice it began. What remains is the one added before
        // the loop.
        EXPECT_EQ(c.Notas().Count(), 1);
        // Read into an invoice directly, the text leaves its model as it was.
        EXPECT_EQ(test::ErrorTextOf<std::exception>([&] { existente.LerArqIni(caso.texto); }), caso.erro);
        // The number stays 99 although most of the texts say 1, so no value may reach the model
        // until the whole text has been accepted.
        EXPECT_EQ(existente.NFe().Ide.nNF, 99);
        EXPECT_EQ(existente.NFe().Det.Count(), 0);
    }
}

// ---- Python's INI reader --------------------------------------------------------------------------------

TEST(NFeIni, PythonConfigParserReadsTheSameKeysAndValues) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    VREL_REQUIRE_PROGRAM("python3");
    ComponenteNFe c;
    NotaFiscal& a = Carregar(c, kAmostras[0]);
    TodosOsDetalhes(a.NFe());
    TodosOsGrupos(a.NFe());
    // Each mark in this name means something to some INI reader: semicolon and hash start
    // comments, the equals sign divides key from value, and %(y)s asks for interpolation.
    a.NFe().Dest.xNome = "Ærø – 東京; #1 = \"x\" %(y)s";
    a.GerarXML();
    const std::string ini = a.GerarNFeIni();
    test::TempDir dir;
    test::WriteFile(dir / "nota.ini", ini);
    // The options match configparser to our rules. strict=False tolerates repeats,
    // interpolation=None leaves percent signs alone, "=" is the sole delimiter because a colon may
    // occur in values, and optionxform=str keeps the case of keys. The output is written as bytes
    // so that the console encoding cannot change it.
    test::WriteFile(dir / "ler.py",
                    "import configparser, sys\n"
                    "p = configparser.ConfigParser(strict=False, interpolation=None, delimiters=('=',))\n"
                    "p.optionxform = str\n"
                    "p.read(sys.argv[1], encoding='utf-8')\n"
                    "out = []\n"
                    "for s in p.sections():\n"
                    "    for k, v in p.items(s):\n"
                    "        out.append(s + '\\x1f' + k + '\\x1f' + v)\n"
                    "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n");
    const test::CommandResult lido = test::RunCommand("python3 " + test::ShellQuote((dir / "ler.py").string()) + " " +
                                                      test::ShellQuote((dir / "nota.ini").string()));
    ASSERT_EQ(lido.exitCode, 0);
    // Our own reading of the text: section, key and value per line.
    std::string esperado;
    std::string secao;
    std::size_t inicio = 0;
    // The loop relies on the writer's format: each line ends in CRLF and none is blank, since
    // front() needs at least one character.
    while (inicio < ini.size()) {
        const std::size_t fim = ini.find("\r\n", inicio);
        const std::string linha = ini.substr(inicio, fim - inicio);
        inicio = fim + 2;
        if (linha.front() == '[') {
            secao = linha.substr(1, linha.size() - 2);
            continue;
        }
        // The first equals sign divides the line, so the ones inside the customer's name stay in
        // the value.
        const std::size_t igual = linha.find('=');
        // The separator goes between entries and not after the last, just as join does in the
        // script.
        if (!esperado.empty()) esperado += '\n';
        esperado += secao + '\x1f' + linha.substr(0, igual) + '\x1f' + linha.substr(igual + 1);
    }
    EXPECT_EQ(lido.output, esperado);
    // And the text reads back to the same invoice.
    ASSERT_TRUE(c.Notas().LoadFromIni((dir / "nota.ini").string()));
    // The invoice that was written is at index 0, so the one read from the file is at index 1.
    EXPECT_EQ(c.Notas().Items(1)->NFe().Dest.xNome, "Ærø – 東京; #1 = \"x\" %(y)s");
    EXPECT_EQ(c.Notas().Items(1)->GerarNFeIni(), ini);
}


// Presence rules of single sections, one row each.
TEST(NFeIni, PresenceRulesOfSections) {
    // The rows add their sections to this text, and its single product gives sections numbered 001
    // an item to belong to.
    const std::string base = "[Identificacao]\r\nnNF=1\r\n[Produto001]\r\ncProd=P\r\n";
    // Some rows turn on whether a key is absent or empty. Without motDesICMS the motive stays
    // mdiTaxi, but an empty key gives 255. An ISSQN base of zero skips the section before cMunFG
    // is looked at, so the "x" there raises no error. An addition without a sequence gets 1, the
    // number in its section name, and not its nAdicao of 7.
    struct Caso {
        const char* nome;
        std::string texto;
        std::function<void(const TNFe&)> conferir;
    } casos[] = {
        {"nro present and empty wins over Numero", "[Emitente]\r\nnro=\r\nNumero=12\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Emit.EnderEmit.nro, ""); }},
        {"Numero alone", "[Emitente]\r\nNumero=12\r\n", [](const TNFe& n) { EXPECT_EQ(n.Emit.EnderEmit.nro, "12"); }},
        {"ISSQN with a zero base is not read", "[ISSQN001]\r\nvBC=0\r\ncMunFG=x\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ISSQN.vBC, Currency(0)); }},
        {"ISSQN with a negative base is not read", "[ISSQN001]\r\nValorBase=-5\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ISSQN.vBC, Currency(0)); }},
        {"ICMS without CST and CSOSN keeps its values as created", "[ICMS001]\r\nCST=\r\nvBC=10\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ICMS.vBC, Currency(0)); }},
        {"motive absent", "[ICMS001]\r\nCST=40\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ICMS.motDesICMS, mdiTaxi); }},
        {"motive present and empty", "[ICMS001]\r\nCST=40\r\nmotDesICMS=\r\n",
         [](const TNFe& n) { EXPECT_EQ(static_cast<int>(n.Det[0].Imposto.ICMS.motDesICMS), 255); }},
        {"PIS-ST with base and quantity empty is not read", "[PISST001]\r\nValorBase=\r\nQuantidade=\r\nvPIS=1\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.PISST.vPIS, Currency(0)); }},
        {"PIS-ST with only the layout's quantity", "[PISST001]\r\nqBCProd=3\r\nvPIS=1\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.PISST.vPIS, Currency(1)); }},
        {"the return tax section wins over the product's", "[impostoDevol001]\r\npDevol=2\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].pDevol, Currency(2)); }},
        {"a declaration without additions", "[DI001001]\r\nNumeroDI=D1\r\n",
         [](const TNFe& n) {
             // The alias NumeroDI is enough to create the declaration, and having no additions
             // does not make it disappear.
             ASSERT_EQ(n.Det[0].Prod.DI.Count(), 1);
             EXPECT_EQ(n.Det[0].Prod.DI[0].adi.Count(), 0);
         }},
        {"addition sequence defaults to its number", "[DI001001]\r\nnDi=D1\r\n[adi001001001]\r\nnAdicao=7\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Prod.DI[0].adi[0].nSeqAdi, 1); }},
        {"export details of an older writer starting at 002", "[detExport001002]\r\nnDraw=20240000001\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Prod.detExport.Count(), 1); }},
        {"fuel with code 0 written by another tool", "[comb001]\r\ncProdANP=0\r\npBio=5\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Det[0].Prod.comb.pBio, Currency(5)); }},
        {"a volume whose keys are all empty ends the list", "[Volume001]\r\nqVol=\r\nesp=\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Transp.Vol.Count(), 0); }},
        {"no service totals section: micro-enterprise regime", "",
         [](const TNFe& n) { EXPECT_EQ(n.Total.ISSQNtot.cRegTrib, RTISSMicroempresaMunicipal); }},
        {"a text without technical contact leaves it", "",
         [](const TNFe& n) { EXPECT_EQ(n.infRespTec.CNPJ, ""); }},
        {"a pickup place without document is ignored", "[Retirada]\r\nCNPJCPF=\r\nxLgr=Rua\r\n",
         [](const TNFe& n) { EXPECT_EQ(n.Retirada.xLgr, ""); }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each row gets a new component, so the invoice at index 0 is its own and no default is
        // left over from another row.
        ComponenteNFe c;
        ASSERT_TRUE(c.Notas().LoadFromIni(base + caso.texto));
        caso.conferir(c.Notas().Items(0)->NFe());
    }
}

}  // namespace
}  // namespace vrel
