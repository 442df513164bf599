// The document-level groups of the NF-e writer: totals, transport in each of
// its forms, billing, payment, the intermediary, additional information,
// export, public purchase, sugar-cane supply, the technical contact and the
// municipality resolution of addresses. Complete documents must raise no
// alert and, for layout 4.00, validate against the national schema.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "NFeWriterGroupsSupport.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"

namespace vrel {
namespace {

using test::Element;

// Reads an amount from decimal text, which keeps a fraction such as 0.65 out of a double literal
// that could not hold it exactly.
Currency D(const char* text) { return Currency::Parse(text); }

using test::ExpectSchemaValid;

// Builds a new complete invoice, lets fill change it and runs the writer on it. As fill comes
// after the defaults, its values win, and no state passes from one call to the next. The returned
// run owns its strings, so it outlives the local invoice. A test that needs the invoice after the
// run must build its own and call RunWriter.
test::TWriterRun Write(const std::function<void(TNFe&)>& fill, double versao = 4.00, int modelo = 55,
                       const std::function<void(TNFeW&)>& configure = {}) {
    TNFe nfe;
    test::FillCompleteNFe(nfe, versao, modelo);
    fill(nfe);
    return test::RunWriter(nfe, [&](TNFeW& w) {
        // configure is empty by default, and calling an empty std::function throws, hence the
        // check. It runs after RunWriter has chosen taSempre, so it may override that too.
        if (configure) configure(w);
    });
}

// Whether the alert list holds an alert containing text, and where.
int AlertIndex(const test::TWriterRun& run, const std::string& text) {
    // Gives the position of the first match, or -1. Tests compare it with >= 0 where only presence
    // matters, and with an exact index where the order of the alerts is part of the rule.
    for (std::size_t i = 0; i < run.alerts.size(); ++i)
        if (run.alerts[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

// ---- total -----------------------------------------------------------------------

void FillAllTotals(TNFe& nfe) {
    // The values run from 1 to 23 without a repeat, so two fields swapped by the writer show up in
    // the expected text. The base, ICMS, product, PIS, COFINS and invoice totals are not touched
    // and keep what FillCompleteNFe gave them.
    TICMSTot& t = nfe.Total.ICMSTot;
    t.vICMSDeson = 1;
    t.vFCPUFDest = 2;
    t.vICMSUFDest = 3;
    t.vICMSUFRemet = 4;
    t.vFCP = 5;
    t.vBCST = 6;
    t.vST = 7;
    t.vFCPST = 8;
    t.vFCPSTRet = 9;
    t.qBCMono = 10;
    t.vICMSMono = 11;
    t.qBCMonoReten = 12;
    t.vICMSMonoReten = 13;
    t.qBCMonoRet = 14;
    t.vICMSMonoRet = 15;
    t.vFrete = 16;
    t.vSeg = 17;
    t.vDesc = 18;
    t.vII = 19;
    t.vIPI = 20;
    t.vIPIDevol = 21;
    t.vOutro = 22;
    t.vTotTrib = 23;
}

TEST(NFeWriterGroupsTotal, IcmsTotalRowsByVersion) {
    // The rows that the three layouts share are kept in two pieces, because layout 4.00 puts
    // vIPIDevol between them while the earlier ones join them directly.
    const std::string tail =
        "<vProd>100.00</vProd><vFrete>16.00</vFrete><vSeg>17.00</vSeg><vDesc>18.00</vDesc><vII>19.00</vII>"
        "<vIPI>20.00</vIPI>";
    const std::string end =
        "<vPIS>1.65</vPIS><vCOFINS>7.60</vCOFINS><vOutro>22.00</vOutro><vNF>100.00</vNF><vTotTrib>23.00</vTotTrib>"
        "</ICMSTot>";
    test::TWriterRun run = Write(FillAllTotals);
    EXPECT_TRUE(run.ok) << run.AlertText();
    // Layout 4.00 writes every total set above, in layout order rather than in the order of
    // assignment.
    EXPECT_EQ(Element(run.xml, "ICMSTot"),
              "<ICMSTot><vBC>100.00</vBC><vICMS>18.00</vICMS><vICMSDeson>1.00</vICMSDeson>"
              "<vFCPUFDest>2.00</vFCPUFDest><vICMSUFDest>3.00</vICMSUFDest><vICMSUFRemet>4.00</vICMSUFRemet>"
              "<vFCP>5.00</vFCP><vBCST>6.00</vBCST><vST>7.00</vST><vFCPST>8.00</vFCPST><vFCPSTRet>9.00</vFCPSTRet>"
              "<qBCMono>10.00</qBCMono><vICMSMono>11.00</vICMSMono><qBCMonoReten>12.00</qBCMonoReten>"
              "<vICMSMonoReten>13.00</vICMSMonoReten><qBCMonoRet>14.00</qBCMonoRet>"
              "<vICMSMonoRet>15.00</vICMSMonoRet>" +
                  tail + "<vIPIDevol>21.00</vIPIDevol>" + end);
    ExpectSchemaValid(run.xml);

    // The same model under 3.10 loses the vFCP, vFCPST and vFCPSTRet rows, the single-phase rows
    // and vIPIDevol, though their values are set. The interstate sharing rows stay.
    run = Write(FillAllTotals, 3.10);
    EXPECT_EQ(Element(run.xml, "ICMSTot"),
              "<ICMSTot><vBC>100.00</vBC><vICMS>18.00</vICMS><vICMSDeson>1.00</vICMSDeson>"
              "<vFCPUFDest>2.00</vFCPUFDest><vICMSUFDest>3.00</vICMSUFDest><vICMSUFRemet>4.00</vICMSUFRemet>"
              "<vBCST>6.00</vBCST><vST>7.00</vST>" +
                  tail + end);

    // Layout 3.00 also drops vICMSDeson and the three sharing rows, which leaves just the totals
    // common to all three versions.
    run = Write(FillAllTotals, 3.00);
    EXPECT_EQ(Element(run.xml, "ICMSTot"),
              "<ICMSTot><vBC>100.00</vBC><vICMS>18.00</vICMS><vBCST>6.00</vBCST><vST>7.00</vST>" + tail + end);

    // The sharing totals appear only when they are not zero.
    run = Write([](TNFe&) {}, 3.10);
    EXPECT_EQ(Element(run.xml, "vFCPUFDest"), "");
    // By contrast the relief total is written even at zero, so a row of 0.00 is right here while
    // the sharing rows must be absent.
    EXPECT_NE(run.xml.find("<vICMSDeson>0.00</vICMSDeson>"), std::string::npos);
}

TEST(NFeWriterGroupsTotal, ServiceAndRetainedTotals) {
    // Kept as a named lambda because the second run starts from the same values and changes only
    // the tax regime.
    auto fill = [](TNFe& nfe) {
        TISSQNtot& s = nfe.Total.ISSQNtot;
        s.vServ = 100;
        s.vBC = 100;
        s.vISS = 5;
        s.vPIS = 1;
        s.vCOFINS = 2;
        s.dCompet = EncodeDate(2024, 5, 10);
        s.vDeducao = 3;
        s.vOutro = 4;
        s.vDescIncond = 5;
        s.vDescCond = 6;
        s.vISSRet = 7;
        s.cRegTrib = RTISSMEEPP;
        // Three of the retained values are set. The expected retTrib holds only these, so a zero
        // one gets no row.
        nfe.Total.retTrib.vRetPIS = D("0.65");
        nfe.Total.retTrib.vRetCSLL = 1;
        nfe.Total.retTrib.vRetPrev = 11;
    };
    test::TWriterRun run = Write(fill);
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "ISSQNtot"),
              "<ISSQNtot><vServ>100.00</vServ><vBC>100.00</vBC><vISS>5.00</vISS><vPIS>1.00</vPIS>"
              "<vCOFINS>2.00</vCOFINS><dCompet>2024-05-10</dCompet><vDeducao>3.00</vDeducao><vOutro>4.00</vOutro>"
              "<vDescIncond>5.00</vDescIncond><vDescCond>6.00</vDescCond><vISSRet>7.00</vISSRet>"
              "<cRegTrib>6</cRegTrib></ISSQNtot>");
    EXPECT_EQ(Element(run.xml, "retTrib"),
              "<retTrib><vRetPIS>0.65</vRetPIS><vRetCSLL>1.00</vRetCSLL><vRetPrev>11.00</vRetPrev></retTrib>");
    ExpectSchemaValid(run.xml);

    // fill runs first and the regime is reset after it; the other way round fill would put the
    // regime back and the row would appear.
    run = Write([&](TNFe& nfe) {
        fill(nfe);
        nfe.Total.ISSQNtot.cRegTrib = RTISSNenhum;
    });
    EXPECT_EQ(Element(run.xml, "cRegTrib"), "");
    // The competence date still being there shows that only the regime row was dropped, not the
    // whole service group.
    EXPECT_NE(run.xml.find("<dCompet>2024-05-10</dCompet>"), std::string::npos);

    // No service and no retained value: neither group.
    run = Write([](TNFe&) {});
    // Element returns "" for an absent element, so this comparison means that the group was not
    // written at all.
    EXPECT_EQ(Element(run.xml, "ISSQNtot"), "");
    EXPECT_EQ(Element(run.xml, "retTrib"), "");
}

// ---- cobr ------------------------------------------------------------------------

void AddDup(TNFe& nfe, const char* nDup, int day, const char* value) {
    TDupCollectionItem& dup = *nfe.Cobr.Dup.New();
    dup.nDup = nDup;
    // A day of 0 leaves the due date unset, which the tests of required and optional dates rely
    // on. The month is June 2024, so the day must not go above 30.
    if (day > 0) dup.dVenc = EncodeDate(2024, 6, day);
    dup.vDup = D(value);
}

TEST(NFeWriterGroupsCobr, InvoiceAndInstalments) {
    test::TWriterRun run = Write([](TNFe& nfe) {
        nfe.Cobr.Fat.nFat = "FAT-1";
        nfe.Cobr.Fat.vOrig = 100;
        nfe.Cobr.Fat.vLiq = 100;
        AddDup(nfe, "001", 10, "50");
        AddDup(nfe, "002", 20, "50");
        nfe.pag.Items(0)->tPag = fpBoletoBancario;
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    // The discount was never set, yet it is written as 0.00: CamposFatObrigatorios is on unless a
    // test turns it off, and it keeps that row.
    EXPECT_EQ(Element(run.xml, "cobr"),
              "<cobr><fat><nFat>FAT-1</nFat><vOrig>100.00</vOrig><vDesc>0.00</vDesc><vLiq>100.00</vLiq></fat>"
              "<dup><nDup>001</nDup><dVenc>2024-06-10</dVenc><vDup>50.00</vDup></dup>"
              "<dup><nDup>002</nDup><dVenc>2024-06-20</dVenc><vDup>50.00</vDup></dup></cobr>");
    ExpectSchemaValid(run.xml);

    // Without the option the zero discount is left out.
    run = Write(
        [](TNFe& nfe) {
            nfe.Cobr.Fat.nFat = "FAT-1";
            nfe.Cobr.Fat.vOrig = 100;
            nfe.Cobr.Fat.vLiq = 100;
        },
        4.00, 55, [](TNFeW& w) { w.Opcoes().CamposFatObrigatorios = false; });
    EXPECT_EQ(Element(run.xml, "fat"), "<fat><nFat>FAT-1</nFat><vOrig>100.00</vOrig><vLiq>100.00</vLiq></fat>");
}

TEST(NFeWriterGroupsCobr, PresenceAndVersionRules) {
    // No billing data: no cobr.
    test::TWriterRun run = Write([](TNFe&) {});
    EXPECT_EQ(Element(run.xml, "cobr"), "");

    // One instalment alone: cobr without fat; from 4.00 its number and date
    // are required.
    run = Write([](TNFe& nfe) { AddDup(nfe, "", 0, "100"); });
    // A missing required value does not remove its row: the number and the date are written as
    // empty elements and each raises an alert, two in total. No fat is written, as none of its
    // fields is filled.
    EXPECT_EQ(Element(run.xml, "cobr"), "<cobr><dup><nDup/><dVenc/><vDup>100.00</vDup></dup></cobr>");
    EXPECT_EQ(run.alerts.size(), 2u) << run.AlertText();
    EXPECT_GE(AlertIndex(run, "ID:Y08/nDup(Número da duplicata) - Nenhum valor informado."), 0);
    EXPECT_GE(AlertIndex(run, "ID:Y09/dVenc(Data de vencimento) - Nenhum valor informado."), 0);

    // Before 4.00 both are optional, and the fat rows too.
    run = Write(
        [](TNFe& nfe) {
            nfe.Cobr.Fat.vLiq = 100;
            AddDup(nfe, "", 0, "100");
        },
        3.10);
    EXPECT_TRUE(run.ok) << run.AlertText();
    // In 3.10 the same empty instalment gives just its value and no alert. The fat group shows
    // only the net amount, without a zero discount, although the option has not been turned off.
    EXPECT_EQ(Element(run.xml, "cobr"), "<cobr><fat><vLiq>100.00</vLiq></fat><dup><vDup>100.00</vDup></dup></cobr>");
}

TEST(NFeWriterGroupsCobr, MoreThan120InstalmentsAreWrittenAndReported) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        // One instalment over the limit of 120. The day is 1 + i % 28, so it stays within 1 to 28:
        // i = 27 gives 28 and i = 28 gives 1 again.
        for (int i = 1; i <= 121; ++i) AddDup(nfe, "D", 1 + i % 28, "1");
    });
    EXPECT_EQ(test::CountElements(run.xml, "dup"), 121);
    // A single alert for the whole list, not one for each item over the limit. The fatal check on
    // the size also protects the index 0 below.
    ASSERT_EQ(run.alerts.size(), 1u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:Y07/dup(Numero do item) - Número de ocorrências maior que o máximo permitido - "
                                 "Máximo 120."),
              std::string::npos);
}

// ---- transp ----------------------------------------------------------------------

struct TTransportCase {
    // Also used as the name of the generated test, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Gets only the transport group; the rest of the invoice keeps the valid defaults, so an alert
    // raised in a run points at this group.
    std::function<void(TTransp&)> fill;
    // The complete transp element, compared character by character, so a row too many fails the
    // case as surely as a missing one.
    std::string expected;
};

std::vector<TTransportCase> TransportCases() {
    return {
        {"RoadWithCarrierVehicleTrailersAndVolumes",
         [](TTransp& t) {
             t.modFrete = mfContaEmitente;
             // Fourteen digits, so the carrier is written with a CNPJ element. The case with the
             // exempt person covers the CPF.
             t.Transporta.CNPJCPF = test::kCnpjOutro;
             t.Transporta.xNome = "TRANSPORTADORA";
             // The punctuation is removed on writing: this becomes 111111111111, just as the CFOP
             // 5.353 below becomes 5353.
             t.Transporta.IE = "111.111.111.111";
             t.Transporta.xEnder = "RUA A, 1";
             t.Transporta.xMun = "SAO PAULO";
             t.Transporta.UF = "SP";
             t.retTransp.vServ = 100;
             t.retTransp.vBCRet = 100;
             // The same number in two formats: the rate is written as 12.5000 with four decimals,
             // the value as 12.50 with two.
             t.retTransp.pICMSRet = D("12.5");
             t.retTransp.vICMSRet = D("12.5");
             t.retTransp.CFOP = "5.353";
             t.retTransp.cMunFG = test::kSaoPaulo;
             t.veicTransp.placa = "ABC1D23";
             t.veicTransp.UF = "SP";
             t.veicTransp.RNTC = "12345678";
             TreboqueCollectionItem& r1 = *t.Reboque.New();
             r1.placa = "XYZ9876";
             r1.UF = "RJ";
             // Only the plate is set, so this trailer must come out without a UF row, next to the
             // first one, which has it.
             t.Reboque.New()->placa = "QWE1A23";
             TVolCollectionItem& v = *t.Vol.New();
             v.qVol = 3;
             v.esp = "CAIXA";
             v.marca = "ACME";
             v.nVol = "1-3";
             // Weights take three decimals: 10.5 is written as 10.500 and 11.25 as 11.250.
             v.pesoL = D("10.5");
             v.pesoB = D("11.25");
             v.Lacres.New()->nLacre = "L1";
             v.Lacres.New()->nLacre = "L2";
             // An untouched volume is not skipped. It gives a vol with just the quantity, 0, and
             // raises no alert.
             t.Vol.New();
         },
         "<transp><modFrete>0</modFrete><transporta><CNPJ>11444777000161</CNPJ><xNome>TRANSPORTADORA</xNome>"
         "<IE>111111111111</IE><xEnder>RUA A, 1</xEnder><xMun>SAO PAULO</xMun><UF>SP</UF></transporta>"
         "<retTransp><vServ>100.00</vServ><vBCRet>100.00</vBCRet><pICMSRet>12.5000</pICMSRet>"
         "<vICMSRet>12.50</vICMSRet><CFOP>5353</CFOP><cMunFG>3550308</cMunFG></retTransp>"
         "<veicTransp><placa>ABC1D23</placa><UF>SP</UF><RNTC>12345678</RNTC></veicTransp>"
         "<reboque><placa>XYZ9876</placa><UF>RJ</UF></reboque><reboque><placa>QWE1A23</placa></reboque>"
         "<vol><qVol>3</qVol><esp>CAIXA</esp><marca>ACME</marca><nVol>1-3</nVol><pesoL>10.500</pesoL>"
         "<pesoB>11.250</pesoB><lacres><nLacre>L1</nLacre></lacres><lacres><nLacre>L2</nLacre></lacres></vol>"
         "<vol><qVol>0</qVol></vol></transp>"},
        {"VolumeCountOfFifteenDigits",
         [](TTransp& t) {
             t.modFrete = mfContaDestinatario;
             // Fifteen nines are far beyond a 32-bit integer, so this fails if the count is
             // narrowed anywhere on its way from the model to the text.
             t.Vol.New()->qVol = 999999999999999;
         },
         "<transp><modFrete>1</modFrete><vol><qVol>999999999999999</qVol></vol></transp>"},
        {"RailWithExemptPersonCarrier",
         [](TTransp& t) {
             t.modFrete = mfContaDestinatario;
             // With its punctuation this CPF has 14 characters, as many as the digits of a CNPJ.
             // The choice between the two elements must therefore follow the digits alone, which
             // are 11.
             t.Transporta.CNPJCPF = "111.444.777-35";
             t.Transporta.xNome = "JOAO DA SILVA";
             // Has no digits, yet it must be written as it stands: stripping it like the numeric
             // registration above would leave nothing.
             t.Transporta.IE = "ISENTO";
             t.vagao = "VG-1";
         },
         "<transp><modFrete>1</modFrete><transporta><CPF>11144477735</CPF><xNome>JOAO DA SILVA</xNome>"
         "<IE>ISENTO</IE></transporta><vagao>VG-1</vagao></transp>"},
        {"Waterway",
         [](TTransp& t) {
             t.modFrete = mfContaTerceiros;
             t.balsa = "BALSA 7";
         },
         "<transp><modFrete>2</modFrete><balsa>BALSA 7</balsa></transp>"},
        {"OwnTransportOfTheSender", [](TTransp& t) { t.modFrete = mfProprioRemetente; },
         "<transp><modFrete>3</modFrete></transp>"},
        {"OwnTransportOfTheRecipient", [](TTransp& t) { t.modFrete = mfProprioDestinatario; },
         "<transp><modFrete>4</modFrete></transp>"},
        {"NoFreight", [](TTransp& t) { t.modFrete = mfSemFrete; }, "<transp><modFrete>9</modFrete></transp>"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const TTransportCase& c, std::ostream* os) { *os << c.name; }

// Needs no setup of its own: the class only ties the parameter type to the test and gives the
// suite its name.
class NFeWriterGroupsTransp : public ::testing::TestWithParam<TTransportCase> {};

TEST_P(NFeWriterGroupsTransp, WritesTheTransportForm) {
    const TTransportCase& c = GetParam();
    // c refers to the parameter object, which lives through the test body, so capturing it by
    // reference is fine here.
    const test::TWriterRun run = Write([&](TNFe& nfe) { c.fill(nfe.Transp); });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "transp"), c.expected);
    ExpectSchemaValid(run.xml);
}

// The last argument replaces the default numeric suffixes with the case names, so one form can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Forms, NFeWriterGroupsTransp, ::testing::ValuesIn(TransportCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NFeWriterGroupsTranspAlerts, InvalidStatesAndTooManyTrailers) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        TTransp& t = nfe.Transp;
        t.Transporta.xNome = "TRANSPORTADORA";
        t.Transporta.UF = "ZZ";
        t.veicTransp.placa = "ABC1234";
        t.veicTransp.UF = "XX";
        // Six trailers against a limit of five. Only the last gets a state, an unknown one, so a
        // single alert comes from inside the list.
        for (int i = 0; i < 6; ++i) t.Reboque.New()->placa = "REB000" + std::to_string(i);
        t.Reboque.Items(5)->UF = "YY";
    });
    EXPECT_EQ(test::CountElements(run.xml, "reboque"), 6);
    // One alert each for the carrier's state, the vehicle's state, the length of the list and the
    // sixth trailer's state. The indexes below fix their order, which is that of the document.
    ASSERT_EQ(run.alerts.size(), 4u) << run.AlertText();
    EXPECT_EQ(AlertIndex(run, "ID:X10/UF(Sigla da UF) - Conteúdo inválido."), 0);
    EXPECT_EQ(AlertIndex(run, "ID:X20/UF(Sigla da UF) - Conteúdo inválido."), 1);
    // The list alert comes before the trailers' own alerts.
    EXPECT_EQ(AlertIndex(run, "ID:X22/reboque(Reboque) - Número de ocorrências maior que o máximo permitido - "
                              "Máximo 5."),
              2);
    EXPECT_EQ(AlertIndex(run, "ID:X24/UF(Sigla da UF) - Conteúdo inválido."), 3);
    // Invalid values are written unchanged.
    EXPECT_NE(run.xml.find("<UF>ZZ</UF></transporta>"), std::string::npos);
}

TEST(NFeWriterGroupsTranspAlerts, RetainedIcmsWithOnlyTheMunicipality) {
    const test::TWriterRun run = Write([](TNFe& nfe) { nfe.Transp.retTransp.cMunFG = test::kSaoPaulo; });
    // A municipality alone is enough to open the group. Once open it writes its other rows as
    // well, zeros included, and the CFOP as an empty element that is then reported.
    EXPECT_EQ(Element(run.xml, "retTransp"),
              "<retTransp><vServ>0.00</vServ><vBCRet>0.00</vBCRet><pICMSRet>0.0000</pICMSRet>"
              "<vICMSRet>0.00</vICMSRet><CFOP/><cMunFG>3550308</cMunFG></retTransp>");
    EXPECT_GE(AlertIndex(run, "ID:X16/CFOP(CFOP) - Nenhum valor informado."), 0) << run.AlertText();
}

// ---- pag -------------------------------------------------------------------------

TpagCollectionItem& AddPayment(TNFe& nfe, TvogFormaPagamento tPag, int value) {
    // Appends after the payments already present; FillCompleteNFe leaves one, so a test that wants
    // only its own has to clear the list first. The reference returned lets the caller fill in the
    // fields of that same entry.
    TpagCollectionItem& p = *nfe.pag.New();
    p.tPag = tPag;
    p.vPag = value;
    return p;
}

TEST(NFeWriterGroupsPag, PaymentsWithCardsAndChange) {
    for (const int modelo : {55, 65}) {
        const test::TWriterRun run = Write(
            [](TNFe& nfe) {
                // Drops the default payment. The three added here make 60 + 50 + 10 = 120, and
                // less the change of 20 that is the invoice total of 100.
                nfe.pag.Clear();
                TpagCollectionItem& card = AddPayment(nfe, fpCartaoCredito, 60);
                card.indPag = ipPrazo;
                card.tpIntegra = tiPagIntegrado;
                card.CNPJ = test::kCnpjOutro;
                card.tBand = bcVisa;
                card.cAut = "AUT123";
                TpagCollectionItem& other = AddPayment(nfe, fpOutro, 50);
                other.xPag = "CARTEIRA DIGITAL";
                // This entry has an integration type and nothing else about a card, so its card
                // group holds the single row tpIntegra.
                other.tpIntegra = tiPagNaoIntegrado;
                // Without an integration type there is no card group.
                AddPayment(nfe, fpDinheiro, 10).tBand = bcElo;
                nfe.pag.vTroco = 20;
            },
            4.00, modelo);
        EXPECT_TRUE(run.ok) << modelo << "\n" << run.AlertText();
        // Models 55 and 65 must give the same text in layout 4.00: one pag that holds a detPag for
        // each payment, with the change after the last of them.
        EXPECT_EQ(Element(run.xml, "pag"),
                  "<pag><detPag><indPag>1</indPag><tPag>03</tPag><vPag>60.00</vPag><card><tpIntegra>1</tpIntegra>"
                  "<CNPJ>11444777000161</CNPJ><tBand>01</tBand><cAut>AUT123</cAut></card></detPag>"
                  "<detPag><tPag>99</tPag><xPag>CARTEIRA DIGITAL</xPag><vPag>50.00</vPag><card><tpIntegra>2</tpIntegra>"
                  "</card></detPag><detPag><tPag>01</tPag><vPag>10.00</vPag></detPag><vTroco>20.00</vTroco></pag>")
            << modelo;
        ExpectSchemaValid(run.xml);
    }
}

TEST(NFeWriterGroupsPag, EarlierLayouts) {
    // A 3.10 consumer invoice: one pag per payment, without indPag and change.
    test::TWriterRun run = Write(
        [](TNFe& nfe) {
            // Reuses the default payment, which is in cash, so the first pag below has tPag 01.
            // With the 40 added next the payments again cover 100.
            nfe.pag.Items(0)->vPag = 60;
            AddPayment(nfe, fpCartaoDebito, 40);
            nfe.pag.vTroco = 5;
        },
        3.10, 65);
    EXPECT_EQ(test::CountElements(run.xml, "pag"), 2);
    EXPECT_EQ(Element(run.xml, "pag", 1), "<pag><tPag>01</tPag><vPag>60.00</vPag></pag>");
    EXPECT_EQ(Element(run.xml, "pag", 2), "<pag><tPag>04</tPag><vPag>40.00</vPag></pag>");
    // The change is set in the model above, so its absence here comes from the layout and not from
    // missing data.
    EXPECT_EQ(Element(run.xml, "vTroco"), "");

    // A 3.10 consumer invoice without payments has no pag; a 3.10 NF-e never.
    run = Write([](TNFe& nfe) { nfe.pag.Clear(); }, 3.10, 65);
    EXPECT_EQ(Element(run.xml, "pag"), "");
    // The default payment is still in the model; for model 55 in layout 3.10 it is simply not
    // written.
    run = Write([](TNFe&) {}, 3.10, 55);
    EXPECT_EQ(Element(run.xml, "pag"), "");
}

// The layout requires a detPag: an invoice without payments is written as
// "without payment" and reported, instead of an empty pag.
TEST(NFeWriterGroupsPag, NoPaymentIsWrittenAsWithoutPaymentAndReported) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        nfe.pag.Clear();
        // A change without any payment, to see that the row is still written after the detPag that
        // the writer supplies.
        nfe.pag.vTroco = 5;
    });
    EXPECT_FALSE(run.ok);
    ASSERT_EQ(run.alerts.size(), 1u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:YA01a/detPag(Grupo Detalhamento do Pagamento) - Nenhum valor informado."),
              std::string::npos)
        << run.alerts[0];
    // The entry supplied has code 90 and a value of zero. It satisfies the schema, yet the run
    // still counts as failed because of the alert.
    EXPECT_EQ(Element(run.xml, "pag"),
              "<pag><detPag><tPag>90</tPag><vPag>0.00</vPag></detPag><vTroco>5.00</vTroco></pag>");
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterGroupsPag, MoreThan100PaymentsAreWrittenAndReported) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        // Together with the default payment this makes 101, one above the limit, which is why 101
        // elements are expected below.
        for (int i = 0; i < 100; ++i) AddPayment(nfe, fpDinheiro, 1);
    });
    EXPECT_EQ(test::CountElements(run.xml, "detPag"), 101);
    ASSERT_EQ(run.alerts.size(), 1u) << run.AlertText();
    // The parentheses are empty because this alert carries no description, unlike the detPag alert
    // in the test above.
    EXPECT_NE(run.alerts[0].find("ID:YA01/pag() - Número de ocorrências maior que o máximo permitido - Máximo 100."),
              std::string::npos)
        << run.alerts[0];
}

TEST(NFeWriterGroupsIntermed, IntermediaryFromLayout400) {
    auto fill = [](TNFe& nfe) {
        nfe.Ide.indPres = pcInternet;
        nfe.Ide.indIntermed = iiOperacaoComIntermediador;
        nfe.infIntermed.CNPJ = test::kCnpjOutro;
        nfe.infIntermed.idCadIntTran = "LOJA-DO-VENDEDOR";
    };
    test::TWriterRun run = Write(fill);
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "infIntermed"),
              "<infIntermed><CNPJ>11444777000161</CNPJ><idCadIntTran>LOJA-DO-VENDEDOR</idCadIntTran></infIntermed>");
    // Fixes the position too: the intermediary comes directly after the payments.
    EXPECT_NE(run.xml.find("</pag><infIntermed>"), std::string::npos);
    ExpectSchemaValid(run.xml);

    // Same data in an earlier layout: the group is left out although both of its fields are
    // filled.
    run = Write(fill, 3.10);
    EXPECT_EQ(Element(run.xml, "infIntermed"), "");
}

// ---- infAdic ---------------------------------------------------------------------

TEST(NFeWriterGroupsInfAdic, TextsObservationsAndProcesses) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        TInfAdic& inf = nfe.InfAdic;
        inf.infAdFisco = "DIFERIMENTO";
        inf.infCpl = "PEDIDO 1 & 2";
        TobsContCollectionItem& cont = *inf.obsCont.New();
        // This text goes into an attribute, not into an element, so escaping is checked there as
        // well.
        cont.xCampo = "Cor <1>";
        cont.xTexto = "AZUL";
        TobsFiscoCollectionItem& fisco = *inf.obsFisco.New();
        // The outer spaces are there to be trimmed: the attribute is expected to read Regime with
        // no blanks around it.
        fisco.xCampo = "  Regime  ";
        fisco.xTexto = "ESPECIAL";
        TprocRefCollectionItem& p1 = *inf.procRef.New();
        p1.nProc = "PROC-1";
        p1.indProc = ipSEFAZ;
        p1.tpAto = taTermoAcordo;
        TprocRefCollectionItem& p2 = *inf.procRef.New();
        p2.nProc = "PROC-2";
        p2.indProc = ipJusticaFederal;
        p2.tpAto = taRegimeEspecial;  // only a tax-office process has an act type
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    // The second process has an act type in the model but no tpAto row, since it is not a
    // tax-office process. The two blocks of observations come before the processes.
    EXPECT_EQ(Element(run.xml, "infAdic"),
              "<infAdic><infAdFisco>DIFERIMENTO</infAdFisco><infCpl>PEDIDO 1 &amp; 2</infCpl>"
              "<obsCont xCampo=\"Cor &lt;1&gt;\"><xTexto>AZUL</xTexto></obsCont>"
              "<obsFisco xCampo=\"Regime\"><xTexto>ESPECIAL</xTexto></obsFisco>"
              "<procRef><nProc>PROC-1</nProc><indProc>0</indProc><tpAto>08</tpAto></procRef>"
              "<procRef><nProc>PROC-2</nProc><indProc>1</indProc></procRef></infAdic>");
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterGroupsInfAdic, ObservationAlerts) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        // Eleven observations, one over the limit. The names C0 to C10 are short, so only the list
        // itself is reported until the last name is replaced below.
        for (int i = 0; i < 11; ++i) {
            TobsContCollectionItem& obs = *nfe.InfAdic.obsCont.New();
            obs.xCampo = "C" + std::to_string(i);
            obs.xTexto = "T";
        }
        // One of three faults placed in different spots: the list is too long, this name is too
        // long at 21 characters, and the observation for the tax office has no name at all.
        nfe.InfAdic.obsCont.Items(10)->xCampo = std::string(21, 'x');
        nfe.InfAdic.obsFisco.New()->xTexto = "SEM CAMPO";
    });
    EXPECT_EQ(test::CountElements(run.xml, "obsCont"), 11);
    ASSERT_EQ(run.alerts.size(), 3u) << run.AlertText();
    // The list alert comes first, then the field alerts in document order.
    EXPECT_NE(run.alerts[0].find("ID:Z04/obsCont(Observações de interesse do contribuite) - Número de ocorrências "
                                 "maior que o máximo permitido - Máximo 10."),
              std::string::npos);
    EXPECT_NE(run.alerts[1].find("ID:ZO5/xCampo(Identificação do Campo) - Tamanho maior que o máximo permitido."),
              std::string::npos);
    EXPECT_NE(run.alerts[2].find("ID:ZO8/xCampo(Identificação do Campo) - Nenhum valor informado."),
              std::string::npos);
    // A missing name leaves an empty attribute rather than dropping the observation, so the text
    // is not lost.
    EXPECT_NE(run.xml.find("<obsFisco xCampo=\"\"><xTexto>SEM CAMPO</xTexto></obsFisco>"), std::string::npos);
}

// ---- exporta, compra, cana -------------------------------------------------------

// An export to a foreign buyer: the buyer's address is written as abroad
// whatever the model holds, and the export group takes the 3.10 fields.
TEST(NFeWriterGroupsExport, ExportInvoiceToAForeignBuyer) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        nfe.Ide.idDest = doExterior;
        TDest& dest = nfe.Dest;
        dest.CNPJCPF.clear();
        dest.idEstrangeiro = "AB12345";
        // A seven-digit code that must not reach the output: for an address abroad the writer puts
        // 9999999, EXTERIOR and EX in place of the code, the city and the empty state.
        dest.EnderDest.cMun = 1234567;
        dest.EnderDest.xMun = "PEQUIM";
        dest.EnderDest.UF = "";
        dest.EnderDest.cPais = 1600;
        dest.EnderDest.xPais = "CHINA";
        dest.EnderDest.CEP = 0;
        nfe.Det.Items(0)->Prod.CFOP = "7102";
        nfe.exporta.UFSaidaPais = "SP";
        nfe.exporta.xLocExporta = "PORTO DE SANTOS";
        nfe.exporta.xLocDespacho = "SANTOS";
        nfe.exporta.UFembarq = "RJ";  // fields of earlier layouts are ignored
        nfe.exporta.xLocEmbarq = "PORTO DO RIO";
    });
    // No alert, although the state is empty and the postal code is 0: neither is held against a
    // foreign address.
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_NE(Element(run.xml, "enderDest").find("<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>"),
              std::string::npos)
        << Element(run.xml, "enderDest");
    EXPECT_EQ(Element(run.xml, "exporta"),
              "<exporta><UFSaidaPais>SP</UFSaidaPais><xLocExporta>PORTO DE SANTOS</xLocExporta>"
              "<xLocDespacho>SANTOS</xLocDespacho></exporta>");
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterGroupsExport, ShipmentFieldsOfLayout200AndTheStateCheck) {
    // The mirror image of the test above. Both pairs of fields are filled again, but layout 2.00
    // writes the shipment pair and ignores the exit pair.
    test::TWriterRun run = Write(
        [](TNFe& nfe) {
            nfe.exporta.UFembarq = "RJ";
            nfe.exporta.xLocEmbarq = "PORTO DO RIO";
            nfe.exporta.UFSaidaPais = "SP";
            nfe.exporta.xLocExporta = "PORTO DE SANTOS";
        },
        2.00);
    EXPECT_EQ(Element(run.xml, "exporta"),
              "<exporta><UFEmbarq>RJ</UFEmbarq><xLocEmbarq>PORTO DO RIO</xLocEmbarq></exporta>");

    // Uses the default layout, where the exit state is written. XX is not a state, and that is the
    // only thing reported.
    run = Write([](TNFe& nfe) {
        nfe.exporta.UFSaidaPais = "XX";
        nfe.exporta.xLocExporta = "PORTO";
    });
    ASSERT_EQ(run.alerts.size(), 1u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:ZA02/UFSaidaPais(Sigla da UF onde ocorrerá o embarque dos produtos) - "
                                 "Conteúdo inválido."),
              std::string::npos);
}

TEST(NFeWriterGroupsCompra, PublicPurchase) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        nfe.compra.xNEmp = "2024NE000123";
        nfe.compra.xPed = "PED-2";
        nfe.compra.xCont = "CT-3";
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "compra"),
              "<compra><xNEmp>2024NE000123</xNEmp><xPed>PED-2</xPed><xCont>CT-3</xCont></compra>");
    ExpectSchemaValid(run.xml);
    // Blanks count as empty, so an order number made of spaces does not open the group.
    EXPECT_EQ(Element(Write([](TNFe& nfe) { nfe.compra.xPed = "  "; }).xml, "compra"), "");
}

TEST(NFeWriterGroupsCana, SugarCaneSupply) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        TCana& cana = nfe.cana;
        cana.safra = "2023/2024";
        cana.ref = "05/2024";
        TForDiaCollectionItem& d1 = *cana.fordia.New();
        d1.dia = 1;
        d1.qtde = D("10.5");
        TForDiaCollectionItem& d2 = *cana.fordia.New();
        d2.dia = 2;
        d2.qtde = 20;
        // The figures agree with one another: 10.5 + 20 = 30.5 for the month, 30.5 + 100 = 130.5
        // overall, and 1000 - 5 = 995 net.
        cana.qTotMes = 30.5;
        cana.qTotAnt = 100;
        cana.qTotGer = 130.5;
        TDeducCollectionItem& ded = *cana.deduc.New();
        ded.xDed = "TAXA";
        ded.vDed = 5;
        cana.vFor = 1000;
        cana.vTotDed = 5;
        cana.vLiqFor = 995;
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    // Quantities carry ten decimals and money two. The day is an attribute of forDia, not a row
    // inside it.
    EXPECT_EQ(Element(run.xml, "cana"),
              "<cana><safra>2023/2024</safra><ref>05/2024</ref><forDia dia=\"1\"><qtde>10.5000000000</qtde></forDia>"
              "<forDia dia=\"2\"><qtde>20.0000000000</qtde></forDia><qTotMes>30.5000000000</qTotMes>"
              "<qTotAnt>100.0000000000</qTotAnt><qTotGer>130.5000000000</qTotGer><deduc><xDed>TAXA</xDed>"
              "<vDed>5.00</vDed></deduc><vFor>1000.00</vFor><vTotDed>5.00</vTotDed><vLiqFor>995.00</vLiqFor></cana>");
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterGroupsCana, TooManyDaysAndDeductionsAreReportedBeforeTheLists) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        nfe.cana.safra = "2024";
        // Goes one past the limit of 31, and the eleven deductions below go one past theirs of 10.
        // Both lists are still written in full.
        for (int i = 1; i <= 32; ++i) {
            TForDiaCollectionItem& d = *nfe.cana.fordia.New();
            d.dia = i;
            d.qtde = 1;
        }
        for (int i = 0; i < 11; ++i) nfe.cana.deduc.New()->xDed = "D";
        // Leaves one fault inside a list, so that the order of list alerts and field alerts can be
        // seen.
        nfe.cana.deduc.Items(0)->xDed = "";
    });
    EXPECT_EQ(test::CountElements(run.xml, "forDia"), 32);
    EXPECT_EQ(test::CountElements(run.xml, "deduc"), 11);
    // Three alerts exactly. Both length alerts come first, ahead of the empty description,
    // although the latter belongs to the first deduction.
    ASSERT_EQ(run.alerts.size(), 3u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:ZC04/forDia(Grupo de Fornecimento diário de cana) - Número de ocorrências "
                                 "maior que o máximo permitido - Máximo 31."),
              std::string::npos);
    EXPECT_NE(run.alerts[1].find("ID:ZC10/deduc(Grupo de Deduções – Taxas e Contribuições) - Número de ocorrências "
                                 "maior que o máximo permitido - Máximo 10."),
              std::string::npos);
    EXPECT_NE(run.alerts[2].find("ID:ZC11/xDed(Descrição da Dedução) - Nenhum valor informado."), std::string::npos);
    // The days' start tags (which carry the day) are out of the group path
    // once their elements are closed.
    EXPECT_EQ(run.alerts[2].rfind("TAG:<cana><deduc> ID:ZC11/xDed", 0), 0u) << run.alerts[2];
}

// ---- Specific products -----------------------------------------------------------

// One invoice with a vehicle, a medicine, a weapon and a fuel with
// monophasic ICMS: every group of the document stays valid together.
TEST(NFeWriterGroupsProducts, VehicleMedicineWeaponAndFuelItems) {
    const test::TWriterRun run = Write([](TNFe& nfe) {
        // The vehicle goes on the default item; the other three products each get an item of their
        // own from AddItem.
        TveicProd& v = nfe.Det.Items(0)->Prod.veicProd;
        v.tpOP = toVendaConcessionaria;
        v.chassi = "9BWZZZ377VT004251";
        v.cCor = "1";
        v.xCor = "PRETA";
        v.pot = "100";
        v.Cilin = "1600";
        v.pesoL = "1000";
        v.pesoB = "1100";
        v.nSerie = "123456789";
        v.tpComb = "02";
        v.nMotor = "MOTOR123";
        v.CMT = "1500";
        v.dist = "2500";
        v.anoMod = 2024;
        v.anoFab = 2023;
        v.tpPint = "M";
        v.tpVeic = 6;
        v.espVeic = 1;
        v.VIN = "N";
        v.condVeic = cvAcabado;
        v.cMod = "123456";
        v.cCorDENATRAN = "2";
        v.lota = 5;
        v.tpRest = 0;

        TmedCollectionItem& med = *test::AddItem(nfe).Prod.med.New();
        med.cProdANVISA = "12345678901";
        med.vPMC = 50;

        TarmaCollectionItem& arma = *test::AddItem(nfe).Prod.arma.New();
        arma.tpArma = taUsoPermitido;
        arma.nSerie = "SERIE1";
        arma.nCano = "CANO1";
        arma.descr = "PISTOLA CALIBRE .380";

        TDetCollectionItem& fuel = test::AddItem(nfe);
        fuel.Prod.NCM = "27101259";
        fuel.Prod.uCom = "L";
        fuel.Prod.uTrib = "L";
        TComb& comb = fuel.Prod.comb;
        comb.cProdANP = 320102001;
        comb.descANP = "GASOLINA C COMUM";
        comb.UFcons = "SP";
        // The amounts are consistent: 100 units at 0.1 make the CIDE value of 10, and the pump
        // readings 1000 and 1100 also differ by 100.
        comb.CIDE.qBCProd = 100;
        comb.CIDE.vAliqProd = D("0.1");
        comb.CIDE.vCIDE = 10;
        comb.encerrante.nBico = 1;
        comb.encerrante.nTanque = 2;
        comb.encerrante.vEncIni = 1000;
        comb.encerrante.vEncFin = 1100;
        TICMS& icms = fuel.Imposto.ICMS;
        // Clears the tax data that the added item came with, so that nothing from its former
        // taxation is left beside the single-phase fields set next.
        icms = TICMS();
        icms.CST = cst02;
        icms.qBCMono = 100;
        icms.adRemICMS = D("1.4139");
        // The tax is the base times the rate per unit: 100 x 1.4139 = 141.39. The same base and
        // value are repeated in the invoice totals below.
        icms.vICMSMono = D("141.39");
        nfe.Total.ICMSTot.qBCMono = 100;
        nfe.Total.ICMSTot.vICMSMono = D("141.39");
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    // The default item plus the three added. The fuel was added last, so it is the fourth det
    // examined below.
    EXPECT_EQ(test::CountElements(run.xml, "det"), 4);
    EXPECT_NE(Element(run.xml, "det", 4).find("<ICMS><ICMS02><orig>0</orig><CST>02</CST>"), std::string::npos);
    ExpectSchemaValid(run.xml);
}

// ---- infRespTec ------------------------------------------------------------------

// Base64 of the SHA-1 of the text, computed by Python's standard library.
std::string PythonSha1Base64(const std::string& text) {
    // The text is passed as a quoted argument and read from sys.argv, so its characters cannot be
    // taken as part of the Python source or of the shell command.
    const test::CommandResult r = test::RunCommand(
        "/usr/bin/python3 -c 'import base64,hashlib,sys; "
        "print(base64.b64encode(hashlib.sha1(sys.argv[1].encode()).digest()).decode())' " +
        test::ShellQuote(text));
    // print ends its output with a line break, which has to go before the value is compared with
    // an element's text.
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(NFeWriterGroupsRespTec, TechnicalContactWithAndWithoutCsrt) {
    auto fill = [](TNFe& nfe) {
        nfe.infRespTec.CNPJ = test::kCnpjOutro;
        nfe.infRespTec.xContato = "FULANO DE TAL";
        nfe.infRespTec.email = "suporte@exemplo.com.br";
        nfe.infRespTec.fone = "1133334444";
        // The model's own values are never written.
        nfe.infRespTec.idCSRT = 7;
        nfe.infRespTec.hashCSRT = "IGNORED";
    };
    // Left without its closing tag on purpose: the identifier and the hash, where present, follow
    // these rows inside the same group.
    const std::string contato =
        "<infRespTec><CNPJ>11444777000161</CNPJ><xContato>FULANO DE TAL</xContato>"
        "<email>suporte@exemplo.com.br</email><fone>1133334444</fone>";
    test::TWriterRun run = Write(fill);
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "infRespTec"), contato + "</infRespTec>");
    ExpectSchemaValid(run.xml);

    // Only the code without its identifier: still nothing.
    run = Write(fill, 4.00, 55, [](TNFeW& w) { w.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO"; });
    // A code without its number must not produce half of the pair.
    EXPECT_EQ(Element(run.xml, "idCSRT"), "");

    const std::string csrt = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
    // Built here instead of through Write, because the access key is read from this invoice after
    // the run and Write keeps its own to itself.
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    fill(nfe);
    std::string chave;
    run = test::RunWriter(nfe, [&](TNFeW& w) {
        w.IdCSRT = 1;
        w.CSRT = csrt;
    });
    // The run itself puts the key into the ID, so it is read only now. The first three characters
    // are the NFe prefix.
    chave = nfe.infNFe.ID.substr(3);
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_TRUE(run.ok) << run.AlertText();
    const std::string hash = Element(run.xml, "hashCSRT");
    // A SHA-1 digest has 20 bytes, which Base64 turns into 28 characters: seven groups of four,
    // the last one padded.
    EXPECT_EQ(hash.size(), std::string("<hashCSRT></hashCSRT>").size() + 28);
    // The number 1 is written with two digits, 01. The contact rows are the same as without a
    // code.
    EXPECT_EQ(Element(run.xml, "infRespTec"), contato + "<idCSRT>01</idCSRT>" + hash + "</infRespTec>");
    // Where Python is present the digest is recomputed outside the program, over the code followed
    // directly by the 44-digit key. Elsewhere the length above is the only check of the hash.
    if (test::HasProgram("/usr/bin/python3")) {
        EXPECT_EQ(hash, "<hashCSRT>" + PythonSha1Base64(csrt + chave) + "</hashCSRT>");
    }
    // Only the hash may go into the document; the code itself is a shared secret and must not show
    // up anywhere in it.
    EXPECT_EQ(run.xml.find(csrt), std::string::npos);
    ExpectSchemaValid(run.xml);
}

// ---- Municipalities ------------------------------------------------------------

// A municipality table in memory, standing in for the localities service.
class TTableLookup : public IMunicipioLookup {
public:
    // The cache file name is stored and handed back to satisfy the interface. The lookups below
    // work from the table and do not read it.
    std::string CacheArquivo() override { return cache_; }
    void SetCacheArquivo(const std::string& value) override { cache_ = value; }
    // Gives one entry or none. The codes in the table are unique, so the search can stop at the
    // first match.
    std::vector<TMunicipioEncontrado> BuscarPorCodigo(int codMunicipio) override {
        for (const TMunicipioEncontrado& m : Table())
            if (m.CodMunicipio == codMunicipio) return {m};
        return {};
    }
    std::vector<TMunicipioEncontrado> BuscarPorNome(const std::string& nome, const std::string& uf,
                                                     bool exact) override {
        // An empty uf accepts either state. With exact the names must be equal, otherwise it is
        // enough that the entry starts with nome: SAO finds SAO PAULO only when exact is false.
        // Upper and lower case are told apart.
        std::vector<TMunicipioEncontrado> found;
        for (const TMunicipioEncontrado& m : Table())
            if ((uf.empty() || m.UF == uf) && (exact ? m.Municipio == nome : m.Municipio.rfind(nome, 0) == 0))
                found.push_back(m);
        return found;
    }

private:
    static const std::vector<TMunicipioEncontrado>& Table() {
        // Built once, on first use, and shared by all instances. One entry fits the issuer's city
        // and the other gives a recipient in a different state.
        static const std::vector<TMunicipioEncontrado> table = {{3550308, "SAO PAULO", "SP"},
                                                                {3304557, "RIO DE JANEIRO", "RJ"}};
        return table;
    }
    std::string cache_;
};

class NFeWriterGroupsMunicipios : public ::testing::Test {
protected:
    // The factory is set for the whole program, not for one writer, so it is installed before each
    // test of this fixture. Every call of it makes a new lookup object.
    void SetUp() override { SetMunicipioLookupFactory([] { return std::make_unique<TTableLookup>(); }); }
    // Takes the table away again, so that tests run later do not find it by accident.
    void TearDown() override { SetMunicipioLookupFactory(nullptr); }
};

TEST_F(NFeWriterGroupsMunicipios, MissingCodesAndNamesAreFilledWhenAsked) {
    auto fill = [](TNFe& nfe) {
        // The default name and state stay in place, and the lookup has to find 3550308 from them.
        // The recipient below is the opposite case: code known, name and state empty.
        nfe.Emit.EnderEmit.cMun = 0;  // known by its name
        nfe.Dest.EnderDest.cMun = 3304557;
        nfe.Dest.EnderDest.xMun = "";  // known by its code
        nfe.Dest.EnderDest.UF = "";
        // The recipient is now in RJ and the issuer in SP, so the destination and the CFOP are
        // changed to interstate ones to match.
        nfe.Ide.idDest = doInterestadual;
        nfe.Det.Items(0)->Prod.CFOP = "6102";
    };
    test::TWriterRun run = Write(fill, 4.00, 55, [](TNFeW& w) { w.Opcoes().NormatizarMunicipios = true; });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_NE(Element(run.xml, "enderEmit").find("<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF>"),
              std::string::npos);
    EXPECT_NE(Element(run.xml, "enderDest").find("<cMun>3304557</cMun><xMun>RIO DE JANEIRO</xMun><UF>RJ</UF>"),
              std::string::npos);
    ExpectSchemaValid(run.xml);

    // Without the option the gaps stay and are reported.
    run = Write(fill);
    EXPECT_FALSE(run.ok);
    // The table is still installed at this point, so it is the option and not the presence of a
    // lookup that decides whether gaps are filled.
    EXPECT_GE(AlertIndex(run, "ID:C10/cMun"), 0) << run.AlertText();
    EXPECT_GE(AlertIndex(run, "ID:E11/xMun"), 0) << run.AlertText();
}

TEST_F(NFeWriterGroupsMunicipios, TheIssuerIsNeverAbroad) {
    // A foreign country code on the issuer must not bring in the 9999999 and EXTERIOR values that
    // a foreign recipient gets; the address stays as the model has it.
    const test::TWriterRun run = Write([](TNFe& nfe) { nfe.Emit.EnderEmit.cPais = 1600; });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_NE(Element(run.xml, "enderEmit").find("<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF>"),
              std::string::npos);
}

TEST(NFeWriterGroupsMunicipiosErrors, LookupErrorsLeaveTheWriter) {
    // States the condition that this test depends on instead of trusting what ran before it: no
    // lookup factory is set.
    SetMunicipioLookupFactory(nullptr);
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // The gap that makes the writer ask for a lookup.
    nfe.Dest.EnderDest.xMun = "";
    test::TTimeZoneGuard zone("-03:00");
    TNFeW writer(&nfe);
    writer.Opcoes().NormatizarMunicipios = true;
    // A failing lookup does not become an alert: the exception passes through GerarXml to the
    // caller. The writer is built outside the macro so that only this call can satisfy it.
    EXPECT_THROW(writer.GerarXml(), EVrelDFeException);
}

}  // namespace
}  // namespace vrel
