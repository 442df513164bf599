// The invoice lines of the NF-e writer: the product group with its GTIN,
// NCM, CEST and price rows, the import, export, batch, vehicle, medicine,
// weapon and fuel sub-groups, the tax frame and the item count.
#include <gtest/gtest.h>

#include <string>

#include "NFeWriterGroupsSupport.h"
#include "nfe_model/VrelDFeUtil.h"

namespace vrel {
namespace {

using test::CountElements;
using test::Element;
using test::RunWriter;
using test::TWriterRun;

// Plain substring search. When the searched text holds several tags in a row, it also proves that
// they are adjacent and in that order, so a row written between them makes the check fail.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Hands out a reference into the document, so whatever a test assigns is seen by the next
// RunWriter on the same TNFe. The document must already hold an item, which is why each test fills
// it first.
TProd& FirstProd(TNFe& nfe) { return nfe.Det.Items(0)->Prod; }

TEST(NFeWriterDet, EmptyGtinBecomesSemGtinFromLayout400) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    FirstProd(nfe).cEAN.clear();
    // Blanks alone count as empty, just like the cleared cEAN above.
    FirstProd(nfe).cEANTrib = "  ";
    TWriterRun run = RunWriter(nfe);
    const std::string prod = Element(run.xml, "prod");
    EXPECT_TRUE(Contains(prod, "<cEAN>SEM GTIN</cEAN>"));
    EXPECT_TRUE(Contains(prod, "<cEANTrib>SEM GTIN</cEANTrib>"));
    // The writer also changes its input: the replacement text is stored back into the model, so
    // the document differs after the run.
    EXPECT_EQ(FirstProd(nfe).cEAN, "SEM GTIN");
    EXPECT_EQ(FirstProd(nfe).cEANTrib, "SEM GTIN");
    EXPECT_TRUE(run.ok) << run.AlertText();

    // Layout 3.10 keeps the empty tag, leaves the model field empty and raises no alert, so the
    // replacement depends on the layout version.
    TNFe v310;
    test::FillCompleteNFe(v310, 3.10);
    FirstProd(v310).cEAN.clear();
    run = RunWriter(v310);
    EXPECT_TRUE(Contains(Element(run.xml, "prod"), "<cEAN/>"));
    EXPECT_EQ(FirstProd(v310).cEAN, "");
    EXPECT_FALSE(Contains(run.AlertText(), "cEAN")) << run.AlertText();

    // Weighting the first twelve digits 1, 3, 1, 3 and so on gives 135, and the next multiple of
    // ten is 140, so the check digit must be 5. The 0 here fails while the 5 in cEANTrib passes,
    // which shows that the two fields are checked separately.
    FirstProd(nfe).cEAN = "7891234567890";  // wrong check digit
    FirstProd(nfe).cEANTrib = "7891234567895";
    run = RunWriter(nfe);
    EXPECT_TRUE(Contains(run.AlertText(), "ID:I03/cEAN(")) << run.AlertText();
    EXPECT_FALSE(Contains(run.AlertText(), "ID:I12/cEANTrib(")) << run.AlertText();
}

TEST(NFeWriterDet, NcmHasTwoOrEightDigits) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    for (const auto& [ncm, valid] : std::vector<std::pair<std::string, bool>>{
             {"00", true}, {"61091000", true}, {"6109100", false}, {"610", false}}) {
        FirstProd(nfe).NCM = ncm;
        const TWriterRun run = RunWriter(nfe);
        // Comparing with !valid tests both directions at once: the alert must appear for the seven
        // and three digit codes and must be absent for the two and eight digit ones.
        EXPECT_EQ(Contains(run.AlertText(), "ID:I05/NCM(Código NCM) - Conteúdo inválido"), !valid)
            << ncm << "\n" << run.AlertText();
    }
}

TEST(NFeWriterDet, CestRowsAndNve) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TProd& prod = FirstProd(nfe);
    prod.NVE.New()->NVE = "AA0001";
    // The second character is a digit where the first code has a letter. The row is still written,
    // since a failed check adds an alert and does not drop the value.
    prod.NVE.New()->NVE = "A00001";
    // The dots are stripped on output, giving 2803800.
    prod.CEST = "28.038.00";
    prod.indEscala = ieRelevante;
    prod.CNPJFab = test::kCnpjOutro;
    prod.cBenef = "SP099999";
    TWriterRun run = RunWriter(nfe);
    EXPECT_TRUE(Contains(Element(run.xml, "prod"),
                         "<NCM>61091000</NCM><NVE>AA0001</NVE><NVE>A00001</NVE><CEST>2803800</CEST>"
                         "<indEscala>S</indEscala><CNPJFab>" + test::kCnpjOutro + "</CNPJFab><cBenef>SP099999</cBenef>"
                         "<CFOP>5102</CFOP>"));
    EXPECT_TRUE(Contains(run.AlertText(), "ID:I05a/NVE")) << run.AlertText();
    // Exactly one alert means that only one of the two NVE codes was refused and that the dotted
    // CEST passed.
    EXPECT_EQ(run.alerts.size(), 1u) << run.AlertText();

    // indEscala and CNPJFab are still set in the model, but they are written only along with a
    // CEST, so clearing it removes all three rows. cBenef does not depend on it and stays.
    prod.CEST.clear();
    EXPECT_TRUE(Contains(Element(RunWriter(nfe).xml, "prod"), "<NVE>A00001</NVE><cBenef>SP099999</cBenef><CFOP>"));

    TNFe v310;
    test::FillCompleteNFe(v310, 3.10);
    FirstProd(v310).CEST = "2803800";
    FirstProd(v310).cBenef = "SP099999";
    // CFOP directly after CEST shows that 3.10 leaves out cBenef even though it is filled.
    EXPECT_TRUE(Contains(Element(RunWriter(v310).xml, "prod"), "<NCM>61091000</NCM><CEST>2803800</CEST><CFOP>"));
}

TEST(NFeWriterDet, PricesAndOptionalValues) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TProd& prod = FirstProd(nfe);
    prod.vUnCom = 1.5;
    // Uses all ten decimals of the unit price, so any rounding to fewer places would show in the
    // output.
    prod.vUnTrib = 0.1234567891;
    prod.vDesc = Currency::Parse("0.5");
    // Only the digits reach the XML, so ITEM-12 is written as 12, while xPed keeps its text and
    // its space.
    prod.nItemPed = "ITEM-12";
    prod.xPed = "PEDIDO 9";
    const std::string xml = Element(RunWriter(nfe).xml, "prod");
    EXPECT_TRUE(Contains(xml, "<vUnCom>1.5000000000</vUnCom>"));
    EXPECT_TRUE(Contains(xml, "<vUnTrib>0.1234567891</vUnTrib><vDesc>0.50</vDesc><indTot>1</indTot>"));
    EXPECT_FALSE(Contains(xml, "<vFrete>"));
    EXPECT_TRUE(Contains(xml, "<xPed>PEDIDO 9</xPed><nItemPed>12</nItemPed>"));
}

TEST(NFeWriterDet, ImportDeclarationRowsByTransport) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TDICollectionItem& di = *FirstProd(nfe).DI.New();
    di.nDi = "2412345678";
    di.dDi = EncodeDate(2024, 4, 2);
    di.xLocDesemb = "SANTOS";
    di.UFDesemb = "SP";
    di.dDesemb = EncodeDate(2024, 4, 5);
    di.tpViaTransp = tvMaritima;
    di.tpIntermedio = tiContaPropria;
    di.cExportador = "EXP1";
    TAdiCollectionItem& adi = *di.adi.New();
    adi.nAdicao = 1;
    adi.nSeqAdi = 1;
    adi.cFabricante = "FAB";
    TWriterRun run = RunWriter(nfe);
    // The whole element is compared, which fixes the order of the rows as well as their values.
    // vAFRMM was never set here, yet sea transport writes it as 0.00.
    EXPECT_EQ(Element(run.xml, "DI"),
              "<DI><nDI>2412345678</nDI><dDI>2024-04-02</dDI><xLocDesemb>SANTOS</xLocDesemb><UFDesemb>SP</UFDesemb>"
              "<dDesemb>2024-04-05</dDesemb><tpViaTransp>1</tpViaTransp><vAFRMM>0.00</vAFRMM>"
              "<tpIntermedio>1</tpIntermedio><cExportador>EXP1</cExportador><adi><nAdicao>1</nAdicao>"
              "<nSeqAdic>1</nSeqAdic><cFabricante>FAB</cFabricante></adi></DI>");
    // Only the transport mode changes between the two runs, so the missing vAFRMM row can come
    // from nothing else.
    di.tpViaTransp = tvAerea;
    run = RunWriter(nfe);
    EXPECT_FALSE(Contains(Element(run.xml, "DI"), "vAFRMM"));
    EXPECT_TRUE(run.ok) << run.AlertText();
}

TEST(NFeWriterDet, ExportDetailsAndTheirChecks) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // The first two digits of nRE are matched against the year of the document, so the emission
    // date has to be 2012 for a number starting with 12.
    nfe.Ide.dEmi = EncodeDateTime(2012, 5, 10, 10, 0, 0, 0);
    TProd& prod = FirstProd(nfe);
    // An export entry with no data still yields an empty detExport element, and it must not raise
    // an alert.
    prod.detExport.New()->nDraw = "";
    TdetExportCollectionItem& exp = *prod.detExport.New();
    exp.nRE = "120000000001";  // valid in the document's year, whatever today is
    exp.chNFe = BuildAccessKey(35, test::kCnpjOutro, 1, EncodeDate(2012, 4, 1), 5, 1, 1234, 55, -1);
    exp.qExport = 2;
    TWriterRun run = RunWriter(nfe);
    // The last argument of Element picks the occurrence, counted from 1.
    EXPECT_EQ(Element(run.xml, "detExport", 1), "<detExport></detExport>");
    EXPECT_EQ(Element(run.xml, "detExport", 2), "<detExport><exportInd><nRE>120000000001</nRE><chNFe>" + exp.chNFe +
                                                    "</chNFe><qExport>2.0000</qExport></exportInd></detExport>");
    // The prefix ID:I5 covers the alerts of the whole I50 to I59 range, so a complaint about the
    // access key would fail here too.
    EXPECT_FALSE(Contains(run.AlertText(), "ID:I5")) << run.AlertText();
    // Year 99 does not fit a 2012 document, and a three digit nDraw is refused as well. Both
    // alerts must come from the same run.
    exp.nRE = "990000000001";
    exp.nDraw = "123";
    run = RunWriter(nfe);
    EXPECT_TRUE(Contains(run.AlertText(), "ID:I53/nRE")) << run.AlertText();
    EXPECT_TRUE(Contains(run.AlertText(), "ID:I51/nDraw")) << run.AlertText();
}

TEST(NFeWriterDet, BatchesAndMedicines) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TProd& prod = FirstProd(nfe);
    TRastroCollectionItem& lote = *prod.rastro.New();
    lote.nLote = "L1";
    lote.qLote = Currency::Parse("1.5");
    lote.dFab = EncodeDate(2024, 1, 2);
    lote.dVal = EncodeDate(2026, 1, 2);
    TmedCollectionItem& m1 = *prod.med.New();
    // Neither a product code nor the word ISENTO, so this entry causes the cProdANVISA alert. The
    // second entry uses ISENTO with a reason and passes.
    m1.cProdANVISA = "ABCDEF";
    m1.vPMC = Currency::Parse("10.5");
    TmedCollectionItem& m2 = *prod.med.New();
    m2.cProdANVISA = "ISENTO";
    m2.xMotivoIsencao = "RESOLUCAO";
    m2.vPMC = 1;
    const TWriterRun run = RunWriter(nfe);
    EXPECT_EQ(Element(run.xml, "rastro"), "<rastro><nLote>L1</nLote><qLote>1.500</qLote><dFab>2024-01-02</dFab>"
                                          "<dVal>2026-01-02</dVal></rastro>");
    // One medicine per item is the limit, but the surplus entry is still written and only
    // reported.
    EXPECT_EQ(CountElements(run.xml, "med"), 2);
    EXPECT_EQ(Element(run.xml, "med", 2), "<med><cProdANVISA>ISENTO</cProdANVISA><xMotivoIsencao>RESOLUCAO"
                                          "</xMotivoIsencao><vPMC>1.00</vPMC></med>");
    const std::string alerts = run.AlertText();
    EXPECT_TRUE(Contains(alerts, "ID:K01a/cProdANVISA(Código de Produto da ANVISA) - Valor inválido..")) << alerts;
    EXPECT_TRUE(Contains(alerts, "ID:K01/med(Numero do item) - Número de ocorrências maior que o máximo permitido - "
                                 "Máximo 1.")) << alerts;
    // The two alerts checked above must be the only ones, so the batch and the exempt medicine
    // raise none.
    EXPECT_EQ(run.alerts.size(), 2u) << alerts;
}

TEST(NFeWriterDet, FuelGroups) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TComb& comb = FirstProd(nfe).comb;
    comb.cProdANP = 210203001;
    comb.descANP = "GLP";
    comb.pGLP = 100;
    comb.pGNn = Currency::Parse("60.5");
    // A zero share is still written for this product code, as 0.0000.
    comb.pGNi = 0;
    comb.vPart = Currency::Parse("9.99");
    comb.UFcons = "SP";
    TWriterRun run = RunWriter(nfe);
    EXPECT_EQ(Element(run.xml, "comb"),
              "<comb><cProdANP>210203001</cProdANP><descANP>GLP</descANP><pGLP>100.00</pGLP><pGNn>60.5000</pGNn>"
              "<pGNi>0.0000</pGNi><vPart>9.99</vPart><UFCons>SP</UFCons></comb>");
    EXPECT_TRUE(run.ok) << run.AlertText();

    // With another product code pGLP, pGNn, pGNi and vPart vanish from the XML, although the model
    // still holds their values from the first run.
    comb.cProdANP = 320102001;
    // A value in vCIDE alone brings out the whole CIDE group, with its other two rows written as
    // zero.
    comb.CIDE.vCIDE = Currency::Parse("0.1");
    comb.encerrante.nBico = 3;
    comb.encerrante.nTanque = 1;
    comb.encerrante.vEncIni = 100;
    comb.encerrante.vEncFin = Currency::Parse("130.5");
    comb.pBio = 12;
    TorigCombCollectionItem& orig = *comb.origComb.New();
    orig.indImport = iiNacional;
    orig.cUFOrig = 35;
    orig.pOrig = 100;
    run = RunWriter(nfe);
    EXPECT_EQ(Element(run.xml, "comb"),
              "<comb><cProdANP>320102001</cProdANP><descANP>GLP</descANP><UFCons>SP</UFCons><CIDE><qBCProd>0.0000"
              "</qBCProd><vAliqProd>0.0000</vAliqProd><vCIDE>0.10</vCIDE></CIDE><encerrante><nBico>3</nBico>"
              "<nTanque>1</nTanque><vEncIni>100.000</vEncIni><vEncFin>130.500</vEncFin></encerrante>"
              "<pBio>12.0000</pBio><origComb><indImport>0</indImport><cUFOrig>35</cUFOrig><pOrig>100.0000</pOrig>"
              "</origComb></comb>");

    // vCIDE and nBico act as switches for their groups. With nBico at zero, encerrante is dropped
    // even though its tank and meter readings are still filled.
    comb.CIDE.vCIDE = 0;
    comb.encerrante.nBico = 0;
    comb.UFcons = "XX";
    run = RunWriter(nfe);
    EXPECT_FALSE(Contains(run.xml, "<CIDE>"));
    EXPECT_FALSE(Contains(run.xml, "<encerrante>"));
    EXPECT_TRUE(Contains(run.AlertText(), "ID:L120/UFcons(Sigla da UF de consumo) - Conteúdo inválido"));
}

TEST(NFeWriterDet, VehicleAndWeapons) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TProd& prod = FirstProd(nfe);
    prod.veicProd.chassi = "9BWZZZ377VT004251";
    prod.veicProd.cCor = "1";
    prod.veicProd.xCor = "BRANCO";
    prod.veicProd.pot = "100";
    prod.veicProd.Cilin = "1600";
    prod.veicProd.tpComb = "02";
    prod.veicProd.CMT = "1500";
    prod.veicProd.anoMod = 2024;
    prod.veicProd.anoFab = 2023;
    prod.veicProd.lota = 5;
    // Zero is a real value here and has to appear as a tpRest row.
    prod.veicProd.tpRest = 0;
    TWriterRun run = RunWriter(nfe);
    const std::string veic = Element(run.xml, "veicProd");
    EXPECT_TRUE(Contains(veic, "<veicProd><tpOp>1</tpOp><chassi>9BWZZZ377VT004251</chassi>"));
    EXPECT_TRUE(Contains(veic, "<cilin>1600</cilin>"));
    EXPECT_TRUE(Contains(veic, "<anoMod>2024</anoMod><anoFab>2023</anoFab>"));
    EXPECT_TRUE(Contains(veic, "<lota>5</lota><tpRest>0</tpRest></veicProd>"));

    // A blank chassi suppresses the whole vehicle group, whatever the other fields hold.
    prod.veicProd.chassi = " ";
    TarmaCollectionItem& arma = *prod.arma.New();
    arma.nSerie = "S1";
    arma.nCano = "C1";
    arma.descr = "PISTOLA";
    run = RunWriter(nfe);
    // Element returns an empty string when the tag is absent.
    EXPECT_EQ(Element(run.xml, "veicProd"), "");
    EXPECT_EQ(Element(run.xml, "arma"), "<arma><tpArma>0</tpArma><nSerie>S1</nSerie><nCano>C1</nCano>"
                                        "<descr>PISTOLA</descr></arma>");
}

// Filling the ISSQN data turns the item into a service, and the ICMS and II groups then give way
// to ISSQN.
TEST(NFeWriterDet, ServiceItemsGetIssqnInsteadOfIcms) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TImposto& imposto = nfe.Det.Items(0)->Imposto;
    imposto.ISSQN.cSitTrib = ISSQNcSitTribNORMAL;
    imposto.ISSQN.vBC = 100;
    imposto.ISSQN.vAliq = 5;
    imposto.ISSQN.vISSQN = 5;
    imposto.ISSQN.cMunFG = test::kSaoPaulo;
    imposto.ISSQN.cListServ = "14.01";
    imposto.IPI.CST = ipi50;
    imposto.IPI.vBC = 100;
    imposto.IPI.pIPI = 10;
    imposto.IPI.vIPI = 10;
    imposto.vTotTrib = Currency::Parse("12.34");
    const std::string imp = Element(RunWriter(nfe).xml, "imposto");
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
    // It proves that IPI follows vTotTrib directly.
    EXPECT_EQ(imp.rfind("<imposto><vTotTrib>12.34</vTotTrib><IPI>", 0), 0u) << imp;
    EXPECT_TRUE(Contains(imp, "</IPI><ISSQN>"));
    EXPECT_FALSE(Contains(imp, "<ICMS>"));
    EXPECT_FALSE(Contains(imp, "<II>"));

    TNFe v2;
    test::FillCompleteNFe(v2, 2.00);
    // The same tax data is copied into a 2.00 document, where a service item loses its IPI group
    // even though IPI is filled.
    v2.Det.Items(0)->Imposto.Assign(imposto);
    const std::string imp2 = Element(RunWriter(v2).xml, "imposto");
    EXPECT_EQ(imp2.rfind("<imposto><vTotTrib>12.34</vTotTrib><ISSQN>", 0), 0u) << imp2;
    EXPECT_FALSE(Contains(imp2, "<IPI>"));

    // In 4.00 a service code alone makes a service item.
    imposto.ISSQN.cSitTrib = ISSQNcSitTribVazio;
    // The service code still set is cListServ, 14.01. imposto refers to the item inside nfe, so
    // clearing cSitTrib affects this run.
    EXPECT_FALSE(Contains(Element(RunWriter(nfe).xml, "imposto"), "<ICMS>"));
}

TEST(NFeWriterDet, EveryItemIsWrittenBeyondTheMaximum) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    while (nfe.Det.Count() < 991) test::AddItem(nfe);
    // The index starts at 0, so this is the sixth det element checked below.
    nfe.Det.Items(5)->infAdProd = "SEXTO";
    const TWriterRun run = RunWriter(nfe);
    // One item more than the maximum of 990. Nothing is cut off, and the excess is reported by a
    // single alert.
    EXPECT_EQ(CountElements(run.xml, "det"), 991);
    EXPECT_TRUE(Contains(Element(run.xml, "det", 991), "<det nItem=\"991\">"));
    EXPECT_TRUE(Contains(Element(run.xml, "det", 6), "</imposto><infAdProd>SEXTO</infAdProd></det>"));
    // ASSERT stops the test here on a wrong count, because the next check reads alerts[0] and
    // would run past the end of an empty list.
    ASSERT_EQ(run.alerts.size(), 1u) << run.AlertText();
    EXPECT_TRUE(Contains(run.alerts[0], "ID:H02/nItem(Numero do item) - Número de ocorrências maior que o máximo "
                                        "permitido - Máximo 990."));
}

}  // namespace
}  // namespace vrel
