// Text builders of the DANFE bases on an invoice built in code: item
// details, approximate taxes, referenced documents, payments, contingency,
// protocol, SUFRAMA and observations; texts compared literally, numbers
// against Python's formatting with "," for decimals and "." for thousands.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "NFeComponentSupport.h"
#include "TestDANFE.h"
#include "nfe_model/NFeCaptions.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"

namespace vrel {
namespace {

using test::TTestDANFE;

// A std::string rather than a literal, so that the expected texts can be joined with + from either
// side; two plain literals can't be added.
const std::string CRLF = "\r\n";

// Python's grouping of a decimal text with the given places, "," and "." swapped.
std::string Py(const std::string& valor, int casas) {
    // Looked up once, on the first call, and remembered for the rest of the run.
    static const bool temPython = test::HasProgram("/usr/bin/python3");
    // A marker that matches no number, so a comparison made without the interpreter fails visibly.
    if (!temPython) return "<sem python>";
    // Decimal parses the text itself, which avoids binary rounding, and halves go up: 12.345 at
    // two places gives 12,35, where half-even would give 12,34. The translation then swaps the
    // separators, so 12345.678 becomes 12,345.68 and finally 12.345,68. The empty end keeps a
    // newline out of the result.
    const std::string programa = "import sys,decimal\ndecimal.getcontext().rounding=decimal.ROUND_HALF_UP\nv=decimal.Decimal(sys.argv[1])\n"
                                 "print(format(v,',.'+sys.argv[2]+'f').translate(str.maketrans(',.','.,')),end='')";
    // The program is quoted for the shell but valor is passed bare, so callers must give a plain
    // number without blanks or shell characters.
    return test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(programa) + " " + valor + " " +
                            std::to_string(casas))
        .output;
}

// Googletest builds a new fixture object for each test, so options set on danfe and fields changed
// in nfe do not carry over to the next one.
class DANFeBuilders : public ::testing::Test {
protected:
    void SetUp() override {
        VREL_REQUIRE_PROGRAM("/usr/bin/python3");
        // The layout version affects the texts: the medicine test starts from this 4.0 and then
        // switches to 3.10 to get other lines.
        nfe.infNFe.SetVersao(4.0);
        TDetCollectionItem& det = *nfe.Det.New();
        det.Prod.xProd = "PRODUTO";
        // The amounts differ from one another so that a wrong sum shows which part was missed or
        // added. The net value, for instance, is 1000 - 50 + 20 + 5 + 3 = 978.
        det.Prod.vProd = Currency(1000);
        det.Prod.vDesc = Currency(50);
        det.Prod.vFrete = Currency(20);
        det.Prod.vSeg = Currency(5);
        det.Prod.vOutro = Currency(3);
        det.Imposto.ICMS.vICMSDeson = Currency(7);
        det.Imposto.ICMS.vICMSST = Currency(11);
        det.Imposto.IPI.vIPI = Currency(9);
        // Against the product value of 1000 this is 12.345 percent, a half that also exercises the
        // rounding.
        det.Imposto.vTotTrib = Currency(123.45);
    }
    // Valid after SetUp has added the one item, which has index 0 in the calls that take an item
    // number.
    TDetCollectionItem& Item() { return *nfe.Det.Items(0); }

    TNFe nfe;
    TTestDANFE danfe;
};

// Works on a plain TVrelNFeDANFEClass instead of the fixture's danfe, so the defaults checked are
// those of the class itself.
TEST_F(DANFeBuilders, DefaultsAndPercentageSetters) {
    TVrelNFeDANFEClass novo;
    unsigned long veiculos = 0;
    // Packs the set into an integer so that one comparison covers its exact members. 26378 has
    // bits 1, 3, 8, 9, 10, 13 and 14 set, that is, seven vehicle fields are shown by default.
    for (int i = 0; i < 24; ++i)
        if (novo.DetVeiculos.Contains(static_cast<TDetVeiculo>(i))) veiculos |= 1UL << i;
    EXPECT_EQ(veiculos, 26378u);
    EXPECT_EQ(novo.DetMedicamentos.Count(), 5u);
    EXPECT_EQ(novo.DetArmamentos.Count(), 4u);
    EXPECT_EQ(novo.DetCombustiveis.Count(), 8u);
    EXPECT_EQ(novo.DetRastros.Count(), 5u);
    EXPECT_EQ(novo.TipoDANFE(), tiRetrato);
    EXPECT_TRUE(novo.ImprimeDetalhamentoEspecifico);

    // The mode has to be set first: a custom percentage is accepted in ptPersonalizado only.
    // Changing to ptValorNF resets it to 0, and the 9 given afterwards is ignored.
    novo.SetTributosPercentual(ptPersonalizado);
    novo.SetTributosPercentualPersonalizado(12.5);
    EXPECT_DOUBLE_EQ(novo.TributosPercentualPersonalizado(), 12.5);
    // The arguments are the tax, the product value and the invoice value. The custom mode ignores
    // them and returns 12.5; ptValorNF gives 10 / 200 = 5 percent and ptValorProdutos 10 / 100 =
    // 10 percent.
    EXPECT_DOUBLE_EQ(novo.ManterVTribPerc(10, 100, 200), 12.5);
    novo.SetTributosPercentual(ptValorNF);
    EXPECT_DOUBLE_EQ(novo.TributosPercentualPersonalizado(), 0);
    novo.SetTributosPercentualPersonalizado(9);
    EXPECT_DOUBLE_EQ(novo.TributosPercentualPersonalizado(), 0);
    EXPECT_DOUBLE_EQ(novo.ManterVTribPerc(10, 100, 200), 5);
    // An invoice value of zero gives 0 percent instead of a division by zero.
    EXPECT_DOUBLE_EQ(novo.ManterVTribPerc(10, 100, 0), 0);
    novo.SetTributosPercentual(ptValorProdutos);
    EXPECT_DOUBLE_EQ(novo.ManterVTribPerc(10, 100, 200), 10);
}

TEST_F(DANFeBuilders, BaseBuildersTable) {
    // The obtained text is computed while the array is being built, not in the loop that compares
    // it. Options on danfe must therefore be set before the array that depends on them, which is
    // why there are two arrays.
    struct Caso {
        const char* nome;
        std::string obtido, esperado;
    };
    danfe.ImprimeCodigoEan = true;
    // The EAN is used, trimmed, when there is a real one. "SEM GTIN" and a blank text both fall
    // back to the product code, also trimmed.
    const Caso comEan[] = {
        {"EAN", danfe.ManterCodigo(" 7891234567895 ", " P1 "), "7891234567895"},
        {"SEM GTIN", danfe.ManterCodigo("SEM GTIN", " P1 "), "P1"},
        {"empty EAN", danfe.ManterCodigo("  ", "P1"), "P1"},
    };
    danfe.ImprimeCodigoEan = false;
    danfe.ImprimeNomeFantasia = true;
    // With the EAN option now off, even a valid EAN gives way to the product code. A blank second
    // unit adds no line break, a document of 14 digits is labelled CNPJ and one of 11 CPF, and a
    // Simples issuer shows the CSOSN except when the CST is 61.
    const Caso casos[] = {
        {"code without EAN option", danfe.ManterCodigo("7891234567895", "P1"), "P1"},
        {"trade name", danfe.ManterNomeImpresso("RAZAO", "FANTASIA"), "FANTASIA"},
        {"empty trade name", danfe.ManterNomeImpresso("RAZAO", ""), "RAZAO"},
        {"units", danfe.ManterUnidades(" UN ", " CX "), "UN" + CRLF + "CX"},
        {"one unit", danfe.ManterUnidades("UN", " "), "UN"},
        {"CNPJ", danfe.TrataDocumento("11222333000181"), " CNPJ: 11.222.333/0001-81"},
        {"CPF", danfe.TrataDocumento("52998224725"), " CPF: 529.982.247-25"},
        {"no document", danfe.TrataDocumento(""), ""},
        {"CST for a regular issuer", danfe.ManterCst(crtRegimeNormal, csosn102, cst20), "20"},
        {"CSOSN for Simples", danfe.ManterCst(crtSimplesNacional, csosn102, cst20), "102"},
        {"CST 61 for Simples", danfe.ManterCst(crtSimplesNacional, csosn102, cst61), "61"},
        {"gross value", danfe.ManterVprod(12345.678, 45.6), Py("12345.678", 2)},
        {"tax total off", danfe.ManterdvTotTrib(123.45), "0,00"},
    };
    // Spans let arrays of different lengths share one loop.
    for (const auto& lista : {std::span<const Caso>(comEan), std::span<const Caso>(casos)})
        for (const auto& caso : lista) {
            SCOPED_TRACE(caso.nome);
            EXPECT_EQ(caso.obtido, caso.esperado);
        }
    // The net option subtracts the second argument: 12345.678 - 45.6 = 12300.078, printed as
    // 12.300,08. The table above saw the gross value because the option was still off.
    danfe.ImprimeTotalLiquido = true;
    EXPECT_EQ(danfe.ManterVprod(12345.678, 45.6), Py("12300.078", 2));
    danfe.ExibeTotalTributosItem = true;
    EXPECT_EQ(danfe.ManterdvTotTrib(1234567.891), Py("1234567.891", 2));
}

TEST_F(DANFeBuilders, ItemTextSeparatorsAndOrderNumbers) {
    Item().infAdProd = " PARTE A;PARTE B ";
    Item().Prod.xPed = "PED9";
    Item().Prod.nItemPed = "3";
    // Keeps batches, weapons and fuel out of the text, so what remains is the product name and its
    // additional text.
    danfe.ImprimeDetalhamentoEspecifico = false;
    danfe.QuebraLinhaEmDetalhamentos = false;
    // The semicolon in infAdProd becomes the separator, " - " here and a line break once
    // QuebraLinhaEmDetalhamentos is on. The outer blanks are trimmed.
    EXPECT_EQ(danfe.ManterXProd(nfe, 0), "PRODUTO - PARTE A - PARTE B");
    danfe.ImprimeXPedNItemPed = true;
    EXPECT_EQ(danfe.ManterXProd(nfe, 0), "PRODUTO - PARTE A - PARTE B - N.Pedido = PED9  N.Item = 3");
    danfe.QuebraLinhaEmDetalhamentos = true;
    // The text starts with a break so that it can follow the product name. The order numbers are
    // absent although their option is on; they belong to ManterXProd.
    EXPECT_EQ(danfe.ManterinfAdProd(nfe, 0), CRLF + "PARTE A" + CRLF + "PARTE B");
    danfe.ExibeInforAdicProduto = infSeparadamente;
    // In this mode the builder returns nothing even though infAdProd is still filled.
    EXPECT_EQ(danfe.ManterinfAdProd(nfe, 0), "");
    // Indexes out of range give empty texts and zero values.
    for (int item : {-1, 1, 99}) {
        // The invoice has a single item, so 0 is the one valid index; 1 is just past the end and
        // -1 just before the start.
        SCOPED_TRACE(item);
        EXPECT_EQ(danfe.ManterXProd(nfe, item), "");
        EXPECT_EQ(danfe.ManterXPedNItemPed(nfe, item), "");
        EXPECT_EQ(danfe.ManterinfAdProd(nfe, item), "");
        EXPECT_EQ(danfe.ManterVeiculos(nfe, item), "");
        EXPECT_EQ(danfe.CalcularValorLiquidoItem(nfe, item), 0);
        EXPECT_EQ(danfe.CalcularValorDescontoItem(nfe, item), 0);
    }
}

TEST_F(DANFeBuilders, NetValuesAndDiscounts) {
    struct Caso {
        // The flags choose what is applied to the gross 1000. Either the freight or the insurance
        // flag brings in both amounts, 20 + 5, and passing the two together does not add them
        // twice.
        TValorLiquidoFlag flags;
        double esperado;
    } casos[] = {
        {{}, 1000},
        {{TVLDesconto}, 950},
        {{TVLOutros}, 1003},
        {{TVLSeguros}, 1025},
        {{TVLFrete}, 1025},
        {{TVLFrete, TVLSeguros}, 1025},
    };
    for (const auto& caso : casos) EXPECT_DOUBLE_EQ(danfe.CalcularValorLiquidoItem(nfe, 0, caso.flags), caso.esperado);
    // Without flags the default applies them all: 1000 - 50 + 3 + 20 + 5 = 978.
    EXPECT_DOUBLE_EQ(danfe.CalcularValorLiquidoItem(nfe, 0), 978);
    EXPECT_DOUBLE_EQ(danfe.CalcularValorDescontoItem(nfe, 0), 50);
    // The total discount is read from the invoice's totals, not added up from the items, so the
    // totals must be filled in here.
    nfe.Total.ICMSTot.vDesc = Currency(50);
    nfe.Total.ICMSTot.vICMSDeson = Currency(7);
    EXPECT_DOUBLE_EQ(danfe.CalcularValorDescontoTotal(nfe), 50);
    // The relieved ICMS of 7 now counts as a discount: the net value drops from 978 to 971 and
    // both discounts rise from 50 to 57.
    danfe.ExibeICMSDesoneradoComoDesconto = true;
    EXPECT_DOUBLE_EQ(danfe.CalcularValorLiquidoItem(nfe, 0), 971);
    EXPECT_DOUBLE_EQ(danfe.CalcularValorDescontoItem(nfe, 0), 57);
    EXPECT_DOUBLE_EQ(danfe.CalcularValorDescontoTotal(nfe), 57);

    EXPECT_DOUBLE_EQ(danfe.ManterVDesc(Currency(50), 10, 20), 50);
    // Turns the amount into a percentage of unit value times quantity: 50 / (10 * 20) = 25
    // percent. A unit value of 0 leaves no base and gives 0.
    danfe.ImprimeDescPorPercentual = true;
    EXPECT_DOUBLE_EQ(danfe.ManterVDesc(Currency(50), 10, 20), 25);
    EXPECT_DOUBLE_EQ(danfe.ManterVDesc(Currency(50), 0, 20), 0);
    // The pair holds the answer for a discount of 5 and then for 0. Only idaiComValor lets the
    // amount decide whether the column is shown.
    const std::pair<TvogImprimeDescAcrescItem, std::pair<bool, bool>> colunas[] = {
        {idaiSempre, {true, true}}, {idaiNunca, {false, false}}, {idaiComValor, {true, false}}};
    for (const auto& [modo, esperado] : colunas) {
        danfe.ImprimeDescAcrescItem = modo;
        EXPECT_EQ(danfe.ManterColunaDesconto(5), esperado.first);
        EXPECT_EQ(danfe.ManterColunaDesconto(0), esperado.second);
    }
}

TEST_F(DANFeBuilders, ApproximateTaxesOfAnItem) {
    // The fixture's item has a tax amount, but the text stays empty until ExibeTotalTributosItem
    // is on.
    EXPECT_EQ(danfe.ManterValAprox(nfe, 0), "");
    danfe.ExibeTotalTributosItem = true;
    EXPECT_EQ(danfe.ManterValAprox(nfe, 0), CRLF + "Val Aprox Tributos: " + Py("123.45", 2) + " (" + Py("12.345", 2) + "%)");
    // Changes the base of the percentage, not the amount shown: 123.45 / 1048 is 11.7796 percent,
    // printed as 11,78. The discount of 50 is not taken off that base.
    danfe.SetTributosPercentual(ptValorNF);
    // Base: 1000 + 20 + 3 + 5 + 9 + 11 = 1048.
    EXPECT_EQ(danfe.ManterValAprox(nfe, 0),
              CRLF + "Val Aprox Tributos: " + Py("123.45", 2) + " (" + Py("11.7795801526717557", 2) + "%)");
    // A base of zero drops the percentage and its parentheses; the amount itself is still printed.
    Item().Prod.vProd = Currency(0);
    danfe.SetTributosPercentual(ptValorProdutos);
    EXPECT_EQ(danfe.ManterValAprox(nfe, 0), CRLF + "Val Aprox Tributos: " + Py("123.45", 2));
}

TEST_F(DANFeBuilders, VehicleDetails) {
    TveicProd& v = Item().Prod.veicProd;
    v.xCor = "PRATA";
    v.nMotor = "M1";
    EXPECT_EQ(danfe.ManterVeiculos(nfe, 0), "");  // no chassis: nothing
    v.chassi = "9BWZZZ377VT004251";
    v.nSerie = "S1";
    v.tpComb = "02";
    v.anoMod = 2018;
    v.anoFab = 2017;
    v.tpOP = toVendaConcessionaria;
    v.tpRest = 0;
    // The seven lines match the seven fields in the default set. The operation and restriction
    // types are filled too but stay out because the set doesn't contain them.
    EXPECT_EQ(danfe.ManterVeiculos(nfe, 0), CRLF + "CHASSI: 9BWZZZ377VT004251" + CRLF + "NOME DA COR: PRATA" + CRLF +
                                                "NÚMERO DE SÉRIE: S1" + CRLF + "COMBUSTÍVEL: " +
                                                VehicleFuelCaption("02") + CRLF + "NÚMERO DO MOTOR: M1" + CRLF +
                                                "ANO DO MODELO: 2018" + CRLF + "ANO DE FABRICAÇÃO: 2017" + CRLF);
    // Replaces the set, so the chassis line goes away although the field is still filled. A
    // restriction of 0 is a real value with its own caption, not a missing one.
    danfe.DetVeiculos = {dv_tpOp, dv_tpRest};
    EXPECT_EQ(danfe.ManterVeiculos(nfe, 0),
              CRLF + "TIPO DA OPERAÇÃO: 1-VENDA CONCESSIONÁRIA" + CRLF + "RESTRIÇÃO: 0-NÃO HÁ" + CRLF);
}

TEST_F(DANFeBuilders, MedicinesByLayoutVersion) {
    TmedCollectionItem& m = *Item().Prod.med.New();
    m.cProdANVISA = "1234567890123";
    m.nLote = "L77";
    m.qLote = Currency(12.5);
    m.dFab = EncodeDate(2018, 3, 5);
    m.dVal = EncodeDate(2020, 3, 5);
    m.vPMC = Currency(1234.5);
    // Layout 4.0 prints the ANVISA code and the price. The batch, quantity and dates are filled as
    // well but are left out under this version.
    EXPECT_EQ(danfe.ManterMedicamentos(nfe, 0), CRLF + "C.P. ANVISA 1234567890123" + CRLF + "PMC: R$" + Py("1234.5", 2) + CRLF);
    // The same medicine under 3.10 shows the batch fields instead of the ANVISA code, with the
    // quantity at three places.
    nfe.infNFe.SetVersao(3.10);
    EXPECT_EQ(danfe.ManterMedicamentos(nfe, 0), CRLF + "LOTE: L77" + CRLF + "QTD: " + Py("12.5", 3) + CRLF + "FAB: " +
                                                    DateToStr(m.dFab) + CRLF + "VAL: " + DateToStr(m.dVal) + CRLF +
                                                    "PMC: R$" + Py("1234.5", 2) + CRLF);
    m.vPMC = Currency(0);
    danfe.DetMedicamentos = {dm_nLote};
    EXPECT_EQ(danfe.ManterMedicamentos(nfe, 0), CRLF + "LOTE: L77" + CRLF);
}

TEST_F(DANFeBuilders, BatchesWeaponsAndFuel) {
    TRastroCollectionItem& r1 = *Item().Prod.rastro.New();
    r1.nLote = "A1";
    r1.qLote = Currency(1500.25);
    r1.dFab = EncodeDate(2018, 1, 2);
    r1.dVal = EncodeDate(2019, 12, 31);
    r1.cAgreg = "AG1";
    TRastroCollectionItem& r2 = *Item().Prod.rastro.New();
    r2.nLote = "A2";
    r2.qLote = Currency(2);
    // The second batch has no dates, and an unset TDateTime is day zero, printed as 30/12/1899.
    // Its empty aggregation code, by contrast, gets no line.
    EXPECT_EQ(danfe.ManterRastro(nfe, 0), CRLF + "LOTE: A1" + CRLF + "QTD: " + Py("1500.25", 2) + CRLF +
                                              "FAB: 02/01/2018" + CRLF + "VAL: 31/12/2019" + CRLF +
                                              "C.AGREGAÇÃO: AG1" + CRLF + "LOTE: A2" + CRLF + "QTD: 2,00" + CRLF +
                                              "FAB: 30/12/1899" + CRLF + "VAL: 30/12/1899" + CRLF);
    // With no field chosen the result is fully empty, without the leading line break.
    danfe.DetRastros = {};
    EXPECT_EQ(danfe.ManterRastro(nfe, 0), "");

    TarmaCollectionItem& a = *Item().Prod.arma.New();
    a.tpArma = taUsoRestrito;
    a.nSerie = "AR1";
    a.nCano = "CN1";
    a.descr = "PISTOLA";
    EXPECT_EQ(danfe.ManterArma(nfe, 0), CRLF + "TIPO DE ARMA: 1-USO RESTRITO" + CRLF + "No. SÉRIE ARMA: AR1" + CRLF +
                                            "No. SÉRIE CANO: CN1" + CRLF + "DESCRIÇÃO ARMA: PISTOLA" + CRLF);

    TComb& c = Item().Prod.comb;
    // The fuel group is still blank here, so no heading or break is produced.
    EXPECT_EQ(danfe.ManterCombustivel(nfe, 0), "");
    c.cProdANP = 320102001;
    c.CODIF = "CF9";
    c.qTemp = Currency(1234.5678);
    c.UFcons = "SP";
    c.CIDE.qBCProd = Currency(1000.5);
    c.CIDE.vAliqProd = Currency(0.1);
    c.CIDE.vCIDE = Currency(100.05);
    c.encerrante.nBico = 2;
    c.encerrante.nTanque = 4;
    c.encerrante.vEncIni = Currency(1000.123);
    c.encerrante.vEncFin = Currency(2000.5);
    // The number of places depends on the field: four for quantity, CIDE base and rate, two for
    // the CIDE value, and three for the pump readings.
    EXPECT_EQ(danfe.ManterCombustivel(nfe, 0),
              CRLF + "CÓD. PRODUTO ANP: 320102001" + CRLF + "AUTORIZAÇÃO/CODIF: CF9" + CRLF +
                  "QTD. FATURADA TEMP. AMBIENTE: " + Py("1234.5678", 4) + CRLF + "UF DE CONSUMO: SP" + CRLF +
                  "BASE DE CÁLCULO CIDE: " + Py("1000.5", 4) + CRLF + "ALÍQUOTA CIDE: " + Py("0.1", 4) + CRLF +
                  "VALOR CIDE: " + Py("100.05", 2) + CRLF + "ENCERRANTE" + CRLF + "BICO: 2" + CRLF + "TANQUE: 4" +
                  CRLF + "NO INÍCIO: " + Py("1000.123", 3) + CRLF + "NO FINAL: " + Py("2000.5", 3) + CRLF);

    // The whole item text: the base's, then batches, weapons and fuel in this order.
    danfe.DetRastros = {dr_nLote};
    // Compares positions of one marker from each group, so the wording of the parts is left to the
    // checks above.
    const std::string texto = danfe.ManterinfAdProd(nfe, 0);
    EXPECT_LT(texto.find("LOTE: A1"), texto.find("TIPO DE ARMA"));
    EXPECT_LT(texto.find("TIPO DE ARMA"), texto.find("CÓD. PRODUTO ANP"));
    // This one switch silences the three groups together, although their data and field sets are
    // still in place.
    danfe.ImprimeDetalhamentoEspecifico = false;
    EXPECT_EQ(danfe.ManterinfAdProd(nfe, 0), "");
}

TEST_F(DANFeBuilders, ReferencedDocuments) {
    // Appends a new reference on each call and returns it, so the lines below create separate
    // entries in the order they should be printed.
    const auto ref = [&] { return nfe.Ide.NFref.New(); };
    // Digits 21 and 22 of an access key hold the model. It is 55 in the first two keys and 65 in
    // the third, which is thus listed as NFCe although it is stored in refNFe as well.
    ref()->refNFe = "35180834128745000152550010000476491552806942";
    ref()->refNFe = "35180834128745000152550010000476501552806947";
    ref()->refNFe = "35180834128745000152650010000476491552806942";
    ref()->refCTe = "35180834128745000152570010000000011000000019";
    TNFrefCollectionItem* ecf = ref();
    ecf->RefECF.modelo = ECFModRef2D;
    ecf->RefECF.nECF = "001";
    ecf->RefECF.nCOO = "000123";
    TNFrefCollectionItem* nf = ref();
    nf->RefNF.CNPJ = "11222333000181";
    nf->RefNF.serie = 1;
    nf->RefNF.nNF = 55;
    nf->RefNF.modelo = 1;
    TNFrefCollectionItem* nfp = ref();
    nfp->RefNFP.nNF = 77;
    nfp->RefNFP.serie = 2;
    nfp->RefNFP.modelo = "04";
    nfp->RefNFP.CNPJCPF = "52998224725";
    nfp->RefNFP.IE = "ISENTO";
    // Printed as a state abbreviation: 43 comes out as RS.
    nfp->RefNFP.cUF = 43;
    // Neighbouring references of the same kind share one heading, so the second NFe key follows
    // without it. Keys are cut into groups of four digits, and the single line break comes after
    // the last entry.
    EXPECT_EQ(danfe.ManterDocreferenciados(nfe),
              "NFe Ref.:(3518 0834 1287 4500 0152 5500 1000 0476 4915 5280 6942), "
              "(3518 0834 1287 4500 0152 5500 1000 0476 5015 5280 6947), "
              "NFCe Ref.:(3518 0834 1287 4500 0152 6500 1000 0476 4915 5280 6942), "
              "CTe Ref.:(3518 0834 1287 4500 0152 5700 1000 0000 0110 0000 0019), "
              "ECF Ref.:(modelo: 2D ECF: 001 COO: 000123), "
              "NF Ref.:(série: 1 número: 55 emit: 11.222.333/0001-81 modelo: 1), "
              "NFP Ref.:(série: 2 número: 77 modelo: 04 emit: 529.982.247-25 IE: ISENTO UF: RS)" +
                  CRLF);
    danfe.ExibeDadosDocReferenciados = false;
    EXPECT_EQ(danfe.ManterDocreferenciados(nfe), "");
}

TEST_F(DANFeBuilders, AdditionalDataText) {
    TpagCollectionItem& p1 = *nfe.pag.New();
    p1.tPag = fpDinheiro;
    p1.vPag = Currency(1500);
    TpagCollectionItem& p2 = *nfe.pag.New();
    // For fpOutro the description in xPag is printed in place of a caption, giving "PIX R$10,50".
    p2.tPag = fpOutro;
    p2.xPag = "PIX";
    p2.vPag = Currency(10.5);
    // Payments are present but not shown until ExibeCampoDePagamento selects the additional data.
    EXPECT_EQ(danfe.ManterPagamentos(nfe), "");
    danfe.ExibeCampoDePagamento = eipAdicionais;
    EXPECT_EQ(danfe.ManterPagamentos(nfe), "Pagamento(s): (Dinheiro R$" + Py("1500", 2) + ", PIX R$10,50)" + CRLF);

    nfe.Dest.ISUF = "123456789";
    nfe.InfAdic.infAdFisco = "FISCO";
    nfe.InfAdic.infCpl = "COMPLEMENTO";
    nfe.InfAdic.obsCont.New()->xCampo = "C1";
    nfe.InfAdic.obsCont.Items(0)->xTexto = "T1";
    nfe.InfAdic.obsCont.New()->xCampo = "C2";
    nfe.InfAdic.obsCont.Items(1)->xTexto = "T2";
    nfe.InfAdic.obsFisco.New()->xCampo = "F1";
    nfe.InfAdic.obsFisco.Items(0)->xTexto = "TF";
    TprocRefCollectionItem& proc = *nfe.InfAdic.procRef.New();
    proc.nProc = "P1";
    proc.indProc = ipJusticaFederal;
    // A contingency type, chosen so that the closing contingency sentence appears together with
    // the protocol.
    nfe.Ide.tpEmis = teFSDA;
    nfe.procNFe.cStat = 100;
    nfe.procNFe.nProt = "135180000000001";
    // Date and time are added because a TDateTime keeps the time of day as the fraction of a day.
    nfe.procNFe.dhRecbto = EncodeDate(2018, 8, 20) + EncodeTime(9, 5, 7, 0);

    // Fixes the order of the blocks and their spacing: protocol, SUFRAMA, payments, tax authority
    // text, its observations, processes, issuer observations, complement and contingency. The
    // second issuer observation has no leading blank, unlike the first.
    EXPECT_EQ(danfe.ManterInformacoesDadosAdicionais(nfe),
              "PROTOCOLO DE AUTORIZAÇÃO DE USO: 135180000000001 20/08/2018 09:05:07" + CRLF +
                  "INSCRIÇÃO SUFRAMA: 123456789" + CRLF + "Pagamento(s): (Dinheiro R$1.500,00, PIX R$10,50)" + CRLF +
                  "FISCO" + CRLF + " F1: TF" + CRLF + " PROCESSO OU ATO CONCESSÓRIO Nº: P1 - ORIGEM: JUSTIÇA FEDERAL" +
                  CRLF + " C1: T1" + CRLF + "C2: T2" + CRLF + " COMPLEMENTO" + CRLF +
                  "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS" + CRLF);

    // The data stays in the invoice while the options and the emission type change. The empty
    // protocol text below therefore follows from teNormal, since the status 100 and the protocol
    // number are still there.
    danfe.ExibeDadosInscricaoSuframa = false;
    danfe.ImprimeInfContr = false;
    nfe.Ide.tpEmis = teNormal;
    EXPECT_EQ(danfe.ManterSuframa(nfe), "");
    EXPECT_EQ(danfe.ManterInfContr(nfe), "");
    EXPECT_EQ(danfe.ManterProtocolo(nfe), "");
    EXPECT_EQ(danfe.ManterContingencia(nfe), "");
}

TEST_F(DANFeBuilders, DpecContingencyWithAndWithoutDate) {
    nfe.Ide.tpEmis = teDPEC;
    // Called directly, this builder separates its parts with semicolons; in the combined text of
    // the previous test the same sentence ends with a line break.
    const std::string inicio =
        "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL;DATA/HORA INÍCIO: ";
    // A missing date and a missing reason are each printed as one blank, so two blanks stand
    // between the colon and the semicolon.
    EXPECT_EQ(danfe.ManterContingencia(nfe), inicio + " ;MOTIVO CONTINGÊNCIA:  ;");
    nfe.Ide.dhCont = EncodeDate(2018, 8, 20) + EncodeTime(10, 30, 0, 0);
    nfe.Ide.xJust = "SEM CONEXAO";
    EXPECT_EQ(danfe.ManterContingencia(nfe),
              inicio + DateTimeToStr(nfe.Ide.dhCont) + ";MOTIVO CONTINGÊNCIA: SEM CONEXAO;");
    // These types share one fixed sentence; the date and reason set above are still in the invoice
    // but are not printed. The lambda changes the type and returns the same invoice by reference,
    // so the change is made before the builder reads it.
    for (TvogTipoEmissao tipo : {teContingencia, teSCAN, teFSDA, teSVCAN, teSVCRS, teOffLine})
        EXPECT_EQ(danfe.ManterContingencia([&]() -> TNFe& { nfe.Ide.tpEmis = tipo; return nfe; }()),
                  "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS;");
}

}  // namespace
}  // namespace vrel
