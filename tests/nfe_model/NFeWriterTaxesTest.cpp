// The item tax groups of the NF-e writer: every ICMS variant of the normal
// and the simplified regime, the monophasic groups, IPI, II, PIS and COFINS
// with their substitution forms, ISSQN, the interstate sharing, the returned
// goods tax and the item observations. Each complete case is written inside a
// whole invoice, must raise no alert and, for layout 4.00, must validate
// against the national schema.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "NFeWriterGroupsSupport.h"

namespace vrel {
namespace {

using test::Element;

// Wraps the expected rows in the outer element. The tests compare the result with the written ICMS
// element as one string, so row order, decimals and left-out rows all count.
std::string Icms(const std::string& inner) { return "<ICMS>" + inner + "</ICMS>"; }

// Decimal values enter as text, so a value such as 40.1234 never passes through a binary double
// literal on its way into Currency. Whole numbers are assigned directly.
Currency D(const char* text) { return Currency::Parse(text); }

// Runs the writer over an invoice of the given version whose only item gets
// a fresh ICMS filled by fill.
test::TWriterRun WriteIcms(double versao, TvogCRT crt, const std::function<void(TICMS&)>& fill,
                           const std::function<void(TNFe&, TNFeW&)>& configure = {}) {
    // The steps depend on their order: the complete invoice comes first, then the regime, then a
    // cleared ICMS, then the case's own values. Filling the invoice later would overwrite what the
    // case has set.
    TNFe nfe;
    test::FillCompleteNFe(nfe, versao);
    // The regime decides which situation code the writer follows: CSOSN for crtSimplesNacional,
    // apart from a monophasic CST, and CST for crtRegimeNormal and crtSimplesExcessoReceita.
    nfe.Emit.CRT = crt;
    TICMS& icms = nfe.Det.Items(0)->Imposto.ICMS;
    // Clears whatever ICMS values the complete invoice brings. Without this they could open rows
    // that the case never asked for, and the exact comparison would fail.
    icms = TICMS();
    fill(icms);
    // The lambda holds nfe by reference, so configure can change the invoice as well as the
    // writer's options. The forcing cases rely on both changes being in place before the XML is
    // generated.
    return test::RunWriter(nfe, [&](TNFeW& w) {
        // Most cases pass no configure, and calling an empty std::function throws
        // std::bad_function_call, hence the test.
        if (configure) configure(nfe, w);
    });
}

using test::ExpectSchemaValid;

// ---- ICMS variants with complete data ------------------------------------------

struct TIcmsCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // Selects the layout to write and also decides whether the result goes to the schema check,
    // which starts at 4.00.
    double versao;
    TvogCRT crt;
    // Receives a freshly constructed TICMS, so a field it does not set keeps the model's default.
    std::function<void(TICMS&)> fill;
    // Holds the complete ICMS element including its outer tags, not just the inner group.
    std::string expected;
};

// Own-operation values that agree with each other: 18% of 100.00 is 18.00. Cases that need other
// values change them after this call, because it overwrites all four fields.
void OwnOperation(TICMS& c) {
    c.modBC = dbiValorOperacao;
    c.vBC = 100;
    c.pICMS = 18;
    c.vICMS = 18;
}

// Substitution values follow from the own operation: 100.00 plus a margin of 40.1234% gives
// 140.12, 18% of that is 25.22, and less the 18.00 of the own operation 7.22 remains.
void Substitution(TICMS& c) {
    c.modBCST = dbisMargemValorAgregado;
    c.pMVAST = D("40.1234");
    c.vBCST = D("140.12");
    c.pICMSST = 18;
    c.vICMSST = D("7.22");
}

// The rows that OwnOperation gives in layouts with four-decimal rates. They fit only where the
// group puts nothing between them; a case with pRedBC writes its rows out, because the reduction
// stands in the middle.
const char* const kOwnRows = "<modBC>3</modBC><vBC>100.00</vBC><pICMS>18.0000</pICMS><vICMS>18.00</vICMS>";
// The rows that Substitution gives, again with four-decimal rates. Change this text together with
// that function, or the cases that share it fail.
const char* const kStRows =
    "<modBCST>4</modBCST><pMVAST>40.1234</pMVAST><vBCST>140.12</vBCST><pICMSST>18.0000</pICMSST>"
    "<vICMSST>7.22</vICMSST>";

// Each entry pairs input with the full element it must give. Values left at zero are part of the
// test: some optional rows must then vanish, while others must appear as zeros.
std::vector<TIcmsCase> IcmsCases() {
    return {
        {"ICMS00_FundWithoutBase", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             // A fund rate without a fund value still opens the pair: pFCP is written as 2.0000
             // and vFCP as 0.00. No fund base row belongs to this group.
             c.CST = cst00;
             OwnOperation(c);
             c.pFCP = 2;
         },
         Icms(std::string("<ICMS00><orig>0</orig><CST>00</CST>") + kOwnRows +
              "<pFCP>2.0000</pFCP><vFCP>0.00</vFCP></ICMS00>")},
        {"ICMS00_Layout310_FourDecimalRates", 3.10, crtRegimeNormal,
         [](TICMS& c) {
             // Same data as the case above but in layout 3.10, where the fund rows must not appear
             // even though pFCP is set. The rates already have four decimals here.
             c.CST = cst00;
             OwnOperation(c);
             c.pFCP = 2;
         },
         Icms(std::string("<ICMS00><orig>0</orig><CST>00</CST>") + kOwnRows + "</ICMS00>")},
        {"ICMS00_Layout300_TwoDecimalRates", 3.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst00;
             OwnOperation(c);
             // Set after OwnOperation so that it replaces the 18. Layout 3.00 writes it as 17.50,
             // while vICMS stays 18.00: the writer copies the tax value and does not work it out
             // from base and rate.
             c.pICMS = D("17.5");
         },
         Icms("<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>17.50</pICMS>"
              "<vICMS>18.00</vICMS></ICMS00>")},
        {"ICMS10_AllBlocks", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.orig = oeEstrangeiraImportacaoDireta;
             c.CST = cst10;
             OwnOperation(c);
             // Here the lone fund rate opens three rows, since this group also has a base: vBCFCP
             // is 0.00, pFCP is 2.0000 and vFCP is 0.00.
             c.pFCP = 2;
             Substitution(c);
             // The fund on the substitution base is consistent: 2% of 140.12 is 2.80.
             c.vBCFCPST = D("140.12");
             c.pFCPST = 2;
             c.vFCPST = D("2.80");
             // Relief on the substitution tax has its own value and reason pair, kept apart from
             // vICMSDeson and motDesICMS. The reason mdiOutros is written as 9.
             c.vICMSSTDeson = D("1.5");
             c.motDesICMSST = mdiOutros;
         },
         Icms(std::string("<ICMS10><orig>1</orig><CST>10</CST>") + kOwnRows +
              "<vBCFCP>0.00</vBCFCP><pFCP>2.0000</pFCP><vFCP>0.00</vFCP>" + kStRows +
              "<vBCFCPST>140.12</vBCFCPST><pFCPST>2.0000</pFCPST><vFCPST>2.80</vFCPST>"
              "<vICMSSTDeson>1.50</vICMSSTDeson><motDesICMSST>9</motDesICMSST></ICMS10>")},
        {"ICMS20_ReductionAndRelief", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst20;
             OwnOperation(c);
             // The numbers follow each other: 100.00 reduced by 33.3333% leaves 66.67, 18% of that
             // is 12.00, and the 6.00 missing from the full 18.00 is the relief. In this group
             // pRedBC is written between modBC and vBC.
             c.pRedBC = D("33.3333");
             c.vBC = D("66.67");
             c.vICMS = 12;
             c.vICMSDeson = 6;
             c.motDesICMS = mdiOutros;
         },
         Icms("<ICMS20><orig>0</orig><CST>20</CST><modBC>3</modBC><pRedBC>33.3333</pRedBC><vBC>66.67</vBC>"
              "<pICMS>18.0000</pICMS><vICMS>12.00</vICMS><vICMSDeson>6.00</vICMSDeson><motDesICMS>9</motDesICMS>"
              "</ICMS20>")},
        {"ICMS30_SubstitutionAndRelief", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             // No own-operation values are set, and none of their rows may appear: the group goes
             // from the CST straight to the substitution rows and the relief.
             c.CST = cst30;
             Substitution(c);
             c.vICMSDeson = 3;
             c.motDesICMS = mdiAmazoniaLivreComercio;
         },
         Icms(std::string("<ICMS30><orig>0</orig><CST>30</CST>") + kStRows +
              "<vICMSDeson>3.00</vICMSDeson><motDesICMS>6</motDesICMS></ICMS30>")},
        {"ICMS40_CST41WithRelief", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             // CST 41 shares the ICMS40 group, so the element name and the code inside it differ.
             // The code written must be the item's own.
             c.CST = cst41;
             c.vICMSDeson = 18;
             c.motDesICMS = mdiSuframa;
         },
         Icms("<ICMS40><orig>0</orig><CST>41</CST><vICMSDeson>18.00</vICMSDeson><motDesICMS>7</motDesICMS>"
              "</ICMS40>")},
        {"ICMS40_CST50Layout300", 3.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst50;
             // In layout 3.00 the relieved value comes from vICMS and is written under that tag,
             // whereas the 4.00 case above uses vICMSDeson.
             c.vICMS = 5;
             c.motDesICMS = mdiTaxi;
         },
         Icms("<ICMS40><orig>0</orig><CST>50</CST><vICMS>5.00</vICMS><motDesICMS>1</motDesICMS></ICMS40>")},
        {"ICMS51_WithoutModBCAndDeferredFund", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst51;
             // An absent modality is acceptable for a deferred operation: the modBC row is left
             // out and no alert is raised. The same value under CST 00 is reported, as the alert
             // test further down shows.
             c.modBC = dbiNenhum;
             c.vBC = 100;
             c.pICMS = 18;
             c.vICMSOp = 18;
             // The deferral is 33.3333% of the 18.00 in vICMSOp, that is 6.00, which leaves 12.00
             // in vICMS. pRedBC is never set, yet its row is expected as 0.0000.
             c.pDif = D("33.3333");
             c.vICMSDif = 6;
             c.vICMS = 12;
             // The deferred fund rows are written although pFCP itself is zero, so they do not
             // depend on the ordinary fund rows.
             c.pFCPDif = 2;
             c.vFCPDif = 1;
         },
         Icms("<ICMS51><orig>0</orig><CST>51</CST><pRedBC>0.0000</pRedBC><vBC>100.00</vBC><pICMS>18.0000</pICMS>"
              "<vICMSOp>18.00</vICMSOp><pDif>33.3333</pDif><vICMSDif>6.00</vICMSDif><vICMS>12.00</vICMS>"
              "<pFCPDif>2.0000</pFCPDif><vFCPDif>1.00</vFCPDif></ICMS51>")},
        {"ICMS60_RetainedFundAndEffective", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst60;
             // Retained values: 18% of 50.00 is 9.00. They are set without any option that forces
             // these rows, so here the values alone must open them.
             c.vBCSTRet = 50;
             c.pST = 18;
             c.vICMSSubstituto = 9;
             c.vICMSSTRet = 9;
             // The retained fund is 2% of 50.00, that is 1.00, and its three rows stand between
             // the retained tax and the effective rows.
             c.vBCFCPSTRet = 50;
             c.pFCPSTRet = 2;
             c.vFCPSTRet = 1;
             // Effective values open a block of four rows. pRedBCEfet is left unset and still
             // appears as 0.0000, since the block is written whole.
             c.vBCEfet = 100;
             c.pICMSEfet = 18;
             c.vICMSEfet = 18;
         },
         Icms("<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>50.00</vBCSTRet><pST>18.0000</pST>"
              "<vICMSSubstituto>9.00</vICMSSubstituto><vICMSSTRet>9.00</vICMSSTRet><vBCFCPSTRet>50.00</vBCFCPSTRet>"
              "<pFCPSTRet>2.0000</pFCPSTRet><vFCPSTRet>1.00</vFCPSTRet><pRedBCEfet>0.0000</pRedBCEfet>"
              "<vBCEfet>100.00</vBCEfet><pICMSEfet>18.0000</pICMSEfet><vICMSEfet>18.00</vICMSEfet></ICMS60>")},
        {"ICMS60_NothingRetained", 4.00, crtRegimeNormal, [](TICMS& c) { c.CST = cst60; },
         Icms("<ICMS60><orig>0</orig><CST>60</CST></ICMS60>")},
        {"ICMS70_AllBlocks", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst70;
             OwnOperation(c);
             // The reduction of 10% leaves vBC at 100.00: the writer copies the base as it is
             // given. As in ICMS20, pRedBC stands before vBC.
             c.pRedBC = 10;
             c.vBCFCP = 100;
             c.pFCP = 2;
             c.vFCP = 2;
             Substitution(c);
             // Deliberately small fund values: 1% of 10.00 is 0.10, which must keep its two
             // decimals in the output.
             c.vBCFCPST = 10;
             c.pFCPST = 1;
             c.vFCPST = D("0.1");
             c.vICMSDeson = 2;
             c.motDesICMS = mdiProdutorAgropecuario;
             c.vICMSSTDeson = 1;
             // Two different reasons in one group, 3 for the own relief and 12 for the
             // substitution relief, would reveal a mix-up of the two fields. The second also
             // covers a two-digit code.
             c.motDesICMSST = mdiOrgaoFomento;
         },
         Icms(std::string("<ICMS70><orig>0</orig><CST>70</CST><modBC>3</modBC><pRedBC>10.0000</pRedBC>") +
              "<vBC>100.00</vBC><pICMS>18.0000</pICMS><vICMS>18.00</vICMS><vBCFCP>100.00</vBCFCP>"
              "<pFCP>2.0000</pFCP><vFCP>2.00</vFCP>" + kStRows +
              "<vBCFCPST>10.00</vBCFCPST><pFCPST>1.0000</pFCPST><vFCPST>0.10</vFCPST><vICMSDeson>2.00</vICMSDeson>"
              "<motDesICMS>3</motDesICMS><vICMSSTDeson>1.00</vICMSSTDeson><motDesICMSST>12</motDesICMSST></ICMS70>")},
        {"ICMS90_AllBlocks", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst90;
             OwnOperation(c);
             // In ICMS90 the reduction is written after vBC, not before it as in ICMS20 and
             // ICMS70. All four decimals of 12.3456 must survive.
             c.pRedBC = D("12.3456");
             c.vBCFCP = 100;
             c.pFCP = 2;
             c.vFCP = 2;
             Substitution(c);
             c.vBCFCPST = 10;
             c.pFCPST = 1;
             c.vFCPST = D("0.1");
             c.vICMSDeson = 2;
             c.motDesICMS = mdiOutros;
             c.vICMSSTDeson = 1;
             c.motDesICMSST = mdiOutros;
         },
         Icms(std::string("<ICMS90><orig>0</orig><CST>90</CST><modBC>3</modBC><vBC>100.00</vBC>") +
              "<pRedBC>12.3456</pRedBC><pICMS>18.0000</pICMS><vICMS>18.00</vICMS><vBCFCP>100.00</vBCFCP>"
              "<pFCP>2.0000</pFCP><vFCP>2.00</vFCP>" + kStRows +
              "<vBCFCPST>10.00</vBCFCPST><pFCPST>1.0000</pFCPST><vFCPST>0.10</vFCPST><vICMSDeson>2.00</vICMSDeson>"
              "<motDesICMS>9</motDesICMS><vICMSSTDeson>1.00</vICMSSTDeson><motDesICMSST>9</motDesICMSST></ICMS90>")},
        {"ICMS90_NothingButSituation", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst90;
             c.pICMS = 18;  // a rate alone does not open the own-operation rows
         },
         Icms("<ICMS90><orig>0</orig><CST>90</CST></ICMS90>")},
        {"ICMSPart10_SharedOperation", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             // The shared operation has its own CST value in the model, but the document shows the
             // group ICMSPart with the plain code 10.
             c.CST = cstPart10;
             OwnOperation(c);
             // As in ICMS90, the reduction goes between vBC and pICMS, so the expected text cannot
             // use the shared own-operation rows.
             c.pRedBC = D("10.5555");
             Substitution(c);
             c.pBCOp = 100;
             c.UFST = "RJ";
         },
         Icms(std::string("<ICMSPart><orig>0</orig><CST>10</CST><modBC>3</modBC><vBC>100.00</vBC>") +
              "<pRedBC>10.5555</pRedBC><pICMS>18.0000</pICMS><vICMS>18.00</vICMS>" + kStRows +
              "<pBCOp>100.0000</pBCOp><UFST>RJ</UFST></ICMSPart>")},
        {"ICMSPart90_SharedOperation", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             // Without a reduction the own-operation rows are contiguous and the shared text fits.
             // The pRedBC row must be left out when it is zero.
             c.CST = cstPart90;
             OwnOperation(c);
             Substitution(c);
             c.pBCOp = D("50.5");
             c.UFST = "MG";
         },
         Icms(std::string("<ICMSPart><orig>0</orig><CST>90</CST>") + kOwnRows + kStRows +
              "<pBCOp>50.5000</pBCOp><UFST>MG</UFST></ICMSPart>")},
        {"ICMSST_Repass41", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             // The repass code gives the group ICMSST with CST 41. The two destination rows,
             // vBCSTDest and vICMSSTDest, are expected as 0.00 although nothing sets them.
             c.CST = cstRep41;
             c.vBCSTRet = 100;
             c.pST = 18;
             c.vICMSSTRet = 18;
         },
         Icms("<ICMSST><orig>0</orig><CST>41</CST><vBCSTRet>100.00</vBCSTRet><pST>18.0000</pST>"
              "<vICMSSTRet>18.00</vICMSSTRet><vBCSTDest>0.00</vBCSTDest><vICMSSTDest>0.00</vICMSSTDest></ICMSST>")},
        {"ICMSST_Repass60WithFundAndEffective", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             // pST is left at zero here, and unlike the destination rows it must then be missing
             // from the output.
             c.CST = cstRep60;
             c.vBCSTRet = 100;
             c.vICMSSTRet = 18;
             c.vBCFCPSTRet = 100;
             c.pFCPSTRet = 2;
             c.vFCPSTRet = 2;
             c.vBCSTDest = 100;
             c.vICMSSTDest = 12;
             // Effective values with a reduction: 100.00 less 10% is 90.00, and 18% of that is
             // 16.20.
             c.pRedBCEfet = 10;
             c.vBCEfet = 90;
             c.pICMSEfet = 18;
             c.vICMSEfet = D("16.2");
         },
         Icms("<ICMSST><orig>0</orig><CST>60</CST><vBCSTRet>100.00</vBCSTRet><vICMSSTRet>18.00</vICMSSTRet>"
              "<vBCFCPSTRet>100.00</vBCFCPSTRet><pFCPSTRet>2.0000</pFCPSTRet><vFCPSTRet>2.00</vFCPSTRet>"
              "<vBCSTDest>100.00</vBCSTDest><vICMSSTDest>12.00</vICMSSTDest><pRedBCEfet>10.0000</pRedBCEfet>"
              "<vBCEfet>90.00</vBCEfet><pICMSEfet>18.0000</pICMSEfet><vICMSEfet>16.20</vICMSEfet></ICMSST>")},
        {"ICMSST_Repass60BeforeLayout400IsICMS60", 3.10, crtRegimeNormal,
         [](TICMS& c) {
             // The same repass code as in the case above falls back to the ICMS60 group in layout
             // 3.10, but still carries the two destination rows, which a plain CST 60 does not
             // have.
             c.CST = cstRep60;
             c.vBCSTRet = 100;
             c.pST = 18;  // no pST before 4.00
             c.vICMSSTRet = 18;
         },
         Icms("<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>100.00</vBCSTRet><vICMSSTRet>18.00</vICMSSTRet>"
              "<vBCSTDest>0.00</vBCSTDest><vICMSSTDest>0.00</vICMSSTDest></ICMS60>")},
        {"ICMS02_Monophasic", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst02;
             // Monophasic tax is a quantity times an amount per unit: 100 times 1.2345 is 123.45.
             // The quantity and the unit amount have four decimals, the tax has two.
             c.qBCMono = 100;
             c.adRemICMS = D("1.2345");
             c.vICMSMono = D("123.45");
         },
         Icms("<ICMS02><orig>0</orig><CST>02</CST><qBCMono>100.0000</qBCMono><adRemICMS>1.2345</adRemICMS>"
              "<vICMSMono>123.45</vICMSMono></ICMS02>")},
        {"ICMS15_MonophasicWithReduction", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst15;
             c.qBCMono = 100;
             c.adRemICMS = D("1.2");
             c.vICMSMono = 120;
             // Own and retained quantities are separate blocks: 100 times 1.2 is 120.00, and 50
             // times 0.5 is 25.00.
             c.qBCMonoReten = 50;
             c.adRemICMSReten = D("0.5");
             c.vICMSMonoReten = 25;
             // This percentage is written with two decimals, as 10.00, unlike the four-decimal
             // unit amounts around it.
             c.pRedAdRem = 10;
             c.motRedAdRem = motOutros;
         },
         Icms("<ICMS15><orig>0</orig><CST>15</CST><qBCMono>100.0000</qBCMono><adRemICMS>1.2000</adRemICMS>"
              "<vICMSMono>120.00</vICMSMono><qBCMonoReten>50.0000</qBCMonoReten>"
              "<adRemICMSReten>0.5000</adRemICMSReten><vICMSMonoReten>25.00</vICMSMonoReten>"
              "<pRedAdRem>10.00</pRedAdRem><motRedAdRem>9</motRedAdRem></ICMS15>")},
        {"ICMS53_MonophasicDeferred", 4.00, crtRegimeNormal,
         [](TICMS& c) {
             c.CST = cst53;
             c.qBCMono = 100;
             c.adRemICMS = D("1.2");
             // The full tax is 100 times 1.2, that is 120.00; half of it is deferred, which leaves
             // 60.00 in vICMSMono. That row comes last, after the deferral.
             c.vICMSMonoOp = 120;
             c.pDif = 50;
             c.vICMSMonoDif = 60;
             c.vICMSMono = 60;
         },
         Icms("<ICMS53><orig>0</orig><CST>53</CST><qBCMono>100.0000</qBCMono><adRemICMS>1.2000</adRemICMS>"
              "<vICMSMonoOp>120.00</vICMSMonoOp><pDif>50.0000</pDif><vICMSMonoDif>60.00</vICMSMonoDif>"
              "<vICMSMono>60.00</vICMSMono></ICMS53>")},
        {"ICMS61_MonophasicUnderSimplifiedRegime", 4.00, crtSimplesNacional,
         [](TICMS& c) {
             c.CST = cst61;
             c.CSOSN = csosn102;  // ignored: a monophasic CST wins under any regime
             // No retained quantity is given, so the group holds just the unit amount and the tax.
             c.adRemICMSRet = D("1.1");
             c.vICMSMonoRet = 11;
         },
         Icms("<ICMS61><orig>0</orig><CST>61</CST><adRemICMSRet>1.1000</adRemICMSRet>"
              "<vICMSMonoRet>11.00</vICMSMonoRet></ICMS61>")},
        {"ICMSSN101_Credit", 4.00, crtSimplesNacional,
         [](TICMS& c) {
             c.CST = cst10;  // ignored under the simplified regime
             c.CSOSN = csosn101;
             // The rate and the credit have the same number but different formats: 2.5600 for
             // pCredSN and 2.56 for vCredICMSSN.
             c.pCredSN = D("2.56");
             c.vCredICMSSN = D("2.56");
         },
         Icms("<ICMSSN101><orig>0</orig><CSOSN>101</CSOSN><pCredSN>2.5600</pCredSN>"
              "<vCredICMSSN>2.56</vCredICMSSN></ICMSSN101>")},
        {"ICMSSN102_ForCSOSN400", 4.00, crtSimplesNacional, [](TICMS& c) { c.CSOSN = csosn400; },
         Icms("<ICMSSN102><orig>0</orig><CSOSN>400</CSOSN></ICMSSN102>")},
        {"ICMSSN201_SubstitutionAndCredit", 4.00, crtSimplesNacional,
         [](TICMS& c) {
             c.CSOSN = csosn201;
             Substitution(c);
             c.vBCFCPST = D("140.12");
             c.pFCPST = 2;
             c.vFCPST = D("2.80");
             // A credit of 2 in both fields is enough to open the two credit rows, which follow
             // the substitution and its fund.
             c.pCredSN = 2;
             c.vCredICMSSN = 2;
         },
         Icms(std::string("<ICMSSN201><orig>0</orig><CSOSN>201</CSOSN>") + kStRows +
              "<vBCFCPST>140.12</vBCFCPST><pFCPST>2.0000</pFCPST><vFCPST>2.80</vFCPST><pCredSN>2.0000</pCredSN>"
              "<vCredICMSSN>2.00</vCredICMSSN></ICMSSN201>")},
        {"ICMSSN202_ForCSOSN203", 4.00, crtSimplesNacional,
         [](TICMS& c) {
             // CSOSN 203 is written inside the ICMSSN202 group with its own code, and no credit
             // rows may appear. CSOSN 400 goes into ICMSSN102 in the same way.
             c.CSOSN = csosn203;
             Substitution(c);
         },
         Icms(std::string("<ICMSSN202><orig>0</orig><CSOSN>203</CSOSN>") + kStRows + "</ICMSSN202>")},
        {"ICMSSN500_Retained", 4.00, crtSimplesNacional,
         [](TICMS& c) {
             c.CSOSN = csosn500;
             // The retained rows match those of ICMS60, with 18% of 50.00 being 9.00 and 2% of
             // 50.00 being 1.00, but no vICMSSubstituto is set and its row must not appear.
             c.vBCSTRet = 50;
             c.pST = 18;
             c.vICMSSTRet = 9;
             c.vBCFCPSTRet = 50;
             c.pFCPSTRet = 2;
             c.vFCPSTRet = 1;
         },
         Icms("<ICMSSN500><orig>0</orig><CSOSN>500</CSOSN><vBCSTRet>50.00</vBCSTRet><pST>18.0000</pST>"
              "<vICMSSTRet>9.00</vICMSSTRet><vBCFCPSTRet>50.00</vBCFCPSTRet><pFCPSTRet>2.0000</pFCPSTRet>"
              "<vFCPSTRet>1.00</vFCPSTRet></ICMSSN500>")},
        {"ICMSSN900_AllBlocks", 4.00, crtSimplesNacional,
         [](TICMS& c) {
             c.CSOSN = csosn900;
             OwnOperation(c);
             // The reduction follows vBC, as in ICMS90, and the credit rows close the group.
             c.pRedBC = 5;
             Substitution(c);
             c.pCredSN = 1;
             c.vCredICMSSN = 1;
         },
         Icms(std::string("<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN><modBC>3</modBC><vBC>100.00</vBC>") +
              "<pRedBC>5.0000</pRedBC><pICMS>18.0000</pICMS><vICMS>18.00</vICMS>" + kStRows +
              "<pCredSN>1.0000</pCredSN><vCredICMSSN>1.00</vCredICMSSN></ICMSSN900>")},
        {"ICMSSN900_NothingButSituation", 4.00, crtSimplesNacional, [](TICMS& c) { c.CSOSN = csosn900; },
         Icms("<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN></ICMSSN900>")},
        {"ICMS00_SimplesExcessoUsesTheCST", 4.00, crtSimplesExcessoReceita,
         [](TICMS& c) {
             c.CST = cst00;
             // A decoy value: under the excess-revenue regime the CST decides, so this CSOSN must
             // leave no trace in the output.
             c.CSOSN = csosn101;
             OwnOperation(c);
         },
         Icms(std::string("<ICMS00><orig>0</orig><CST>00</CST>") + kOwnRows + "</ICMS00>")},
    };
}

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// messages. Otherwise it would fall back to a byte dump of the struct.
void PrintTo(const TIcmsCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the base class but the parameter type, which ties the test below to the table of
// cases.
class NFeWriterTaxesIcms : public ::testing::TestWithParam<TIcmsCase> {};

// A complete case must pass three checks: no alerts, the exact text of the ICMS element, and a
// document that validates as a whole. The last one catches a group that looks right but does not
// fit its surroundings.
TEST_P(NFeWriterTaxesIcms, WritesTheVariantWithoutAlerts) {
    const TIcmsCase& c = GetParam();
    const test::TWriterRun run = WriteIcms(c.versao, c.crt, c.fill);
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "ICMS"), c.expected);
    // The 3.00 and 3.10 cases are checked by text alone, because the schema used here belongs to
    // layout 4.00.
    if (c.versao >= 4.00) ExpectSchemaValid(run.xml);
}

// The name is converted explicitly, since GoogleTest expects the name generator to return a
// std::string. A case then appears under a name ending in, for example, ICMS10_AllBlocks.
INSTANTIATE_TEST_SUITE_P(Variants, NFeWriterTaxesIcms, ::testing::ValuesIn(IcmsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Validates the complete invoice with nothing changed. The other tests alter this same starting
// invoice, so when this one fails as well, look at the starting data or the schema setup before
// the tax groups.
TEST(NFeWriterTaxesSchema, SchemaIsPresent) {
    VREL_REQUIRE_PATH(test::NFeSchema());
    VREL_REQUIRE_PROGRAM("xmllint");
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    const test::TWriterRun run = test::RunWriter(nfe);
    EXPECT_TRUE(run.ok) << run.AlertText();
    // An empty string is the validator's answer when it has found no errors, and comparing with it
    // puts the error text into the failure message.
    EXPECT_EQ(test::XmlLintErrors(run.xml, test::NFeSchema()), "");
}

// ---- Options that force optional ICMS rows ---------------------------------------

struct TForcingCase {
    const char* name;
    TvogCSTIcms cst;
    // Controls the retained rows: vBCSTRet, pST, vICMSSubstituto and vICMSSTRet.
    TForcarGeracaoTag opcao938;
    // Controls the four effective rows. Unlike the other option, its effect also depends on
    // indFinal.
    TForcarGeracaoTag opcao906;
    TvogTipoAmbiente tpAmb;
    TvogConsumidorFinal indFinal;
    std::string expected;
};

// The items have a CST but no amounts, so in the ICMS60 cases any row after the code can only come
// from an option.
std::vector<TForcingCase> ForcingCases() {
    // The effective rows as they look when forced with no values behind them.
    const std::string efet0 =
        "<pRedBCEfet>0.0000</pRedBCEfet><vBCEfet>0.00</vBCEfet><pICMSEfet>0.0000</pICMSEfet>"
        "<vICMSEfet>0.00</vICMSEfet>";
    // The forced retained rows. ICMSST writes vBCSTRet and vICMSSTRet even without the option;
    // forcing adds pST and vICMSSubstituto between them.
    const std::string ret0 =
        "<vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST><vICMSSubstituto>0.00</vICMSSubstituto>"
        "<vICMSSTRet>0.00</vICMSSTRet>";
    // The destination rows are part of ICMSST whatever the options say, so both repass cases
    // contain them.
    const std::string st0 = "<vBCSTDest>0.00</vBCSTDest><vICMSSTDest>0.00</vICMSSTDest>";
    // The cases vary one condition at a time. fgtSomenteHomologacao writes the retained rows under
    // taHomologacao and not under taProducao. fgtSomenteProducao writes the effective rows under
    // taProducao with a final consumer, and drops them when either the environment or the consumer
    // differs.
    return {
        {"Never", cst60, fgtNunca, fgtNunca, taProducao, cfConsumidorFinal,
         Icms("<ICMS60><orig>0</orig><CST>60</CST></ICMS60>")},
        {"Always938", cst60, fgtSempre, fgtNunca, taHomologacao, cfNao,
         Icms("<ICMS60><orig>0</orig><CST>60</CST>" + ret0 + "</ICMS60>")},
        {"Homologation938InHomologation", cst60, fgtSomenteHomologacao, fgtNunca, taHomologacao, cfNao,
         Icms("<ICMS60><orig>0</orig><CST>60</CST>" + ret0 + "</ICMS60>")},
        {"Homologation938InProduction", cst60, fgtSomenteHomologacao, fgtNunca, taProducao, cfNao,
         Icms("<ICMS60><orig>0</orig><CST>60</CST></ICMS60>")},
        {"Production906ForFinalConsumer", cst60, fgtNunca, fgtSomenteProducao, taProducao, cfConsumidorFinal,
         Icms("<ICMS60><orig>0</orig><CST>60</CST>" + efet0 + "</ICMS60>")},
        {"Production906InHomologation", cst60, fgtNunca, fgtSomenteProducao, taHomologacao, cfConsumidorFinal,
         Icms("<ICMS60><orig>0</orig><CST>60</CST></ICMS60>")},
        {"Production906NotFinalConsumer", cst60, fgtNunca, fgtSomenteProducao, taProducao, cfNao,
         Icms("<ICMS60><orig>0</orig><CST>60</CST></ICMS60>")},
        {"RepassWithout938", cstRep41, fgtNunca, fgtNunca, taProducao, cfNao,
         Icms("<ICMSST><orig>0</orig><CST>41</CST><vBCSTRet>0.00</vBCSTRet><vICMSSTRet>0.00</vICMSSTRet>" + st0 +
              "</ICMSST>")},
        {"RepassWith938And906", cstRep41, fgtSempre, fgtSempre, taProducao, cfConsumidorFinal,
         Icms("<ICMSST><orig>0</orig><CST>41</CST>" + ret0 + st0 + efet0 + "</ICMSST>")},
    };
}

void PrintTo(const TForcingCase& c, std::ostream* os) { *os << c.name; }

// A fixture has a single parameter type, so these cases need their own class and cannot share the
// one used for the variants.
class NFeWriterTaxesIcmsForcing : public ::testing::TestWithParam<TForcingCase> {};

TEST_P(NFeWriterTaxesIcmsForcing, WritesForcedRowsOnlyWhereTheOptionApplies) {
    const TForcingCase& c = GetParam();
    // The fill sets just the situation code. What the rows depend on, namely the environment, the
    // consumer flag and the two options, goes in through configure.
    const test::TWriterRun run = WriteIcms(
        4.00, crtRegimeNormal, [&](TICMS& icms) { icms.CST = c.cst; },
        [&](TNFe& nfe, TNFeW& w) {
            // Overrides the environment and consumer flag of the complete invoice, because the
            // options are judged against them at writing time.
            nfe.Ide.tpAmb = c.tpAmb;
            nfe.Ide.indFinal = c.indFinal;
            w.Opcoes().ForcarGerarTagRejeicao938 = c.opcao938;
            w.Opcoes().ForcarGerarTagRejeicao906 = c.opcao906;
        });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "ICMS"), c.expected);
    // Forced zero rows must also be acceptable to the schema, in the ICMSST group as much as in
    // ICMS60.
    ExpectSchemaValid(run.xml);
}

INSTANTIATE_TEST_SUITE_P(Options, NFeWriterTaxesIcmsForcing, ::testing::ValuesIn(ForcingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Situations the NF-e layout has no group for ---------------------------------

struct TNoGroupCase {
    // Used as the test name, so the same limits on characters and uniqueness apply as for the
    // other case tables.
    const char* name;
    TvogCRT crt;
    // Matters under the normal regime. In the simplified case it is filled with a valid code to
    // show that it does not stand in for a missing CSOSN.
    TvogCSTIcms cst;
    const char* alert;  // id/tag and message expected in the one alert
    const char* message;
};

void PrintTo(const TNoGroupCase& c, std::ostream* os) { *os << c.name; }

class NFeWriterTaxesIcmsWithoutGroup : public ::testing::TestWithParam<TNoGroupCase> {};

// Such a situation would give an inner element (a bare ICMS or ICMSSN, or
// ICMS80/ICMS81) that the schema rejects; it is written as the group for
// other situations and reported.
TEST_P(NFeWriterTaxesIcmsWithoutGroup, WritesTheOtherSituationsGroupAndAlerts) {
    const TNoGroupCase& c = GetParam();
    const test::TWriterRun run = WriteIcms(4.00, c.crt, [&](TICMS& icms) {
        icms.CST = c.cst;
        // Leaves the simplified regime without any code. Under the normal regime it has no effect,
        // because the writer goes by the CST there.
        icms.CSOSN = csosnVazio;
        // Gives the replacement group something to carry, so the test also shows that the item's
        // amounts are kept when the group is switched.
        OwnOperation(icms);
    });
    // One alert is enough to make the run count as not ok, even though a full document has been
    // written.
    EXPECT_FALSE(run.ok);
    // An ASSERT and not an EXPECT, because the next lines read the first alert and need it to
    // exist.
    ASSERT_EQ(run.alerts.size(), 1u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find(c.alert), std::string::npos) << run.alerts[0];
    EXPECT_NE(run.alerts[0].find(c.message), std::string::npos) << run.alerts[0];
    // The regime picks the replacement: ICMSSN900 with code 900 for crtSimplesNacional, otherwise
    // ICMS90 with code 90. The unusable code itself must not appear in the document.
    if (c.crt == crtSimplesNacional)
        EXPECT_EQ(Element(run.xml, "ICMS"), Icms(std::string("<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN>") +
                                                 kOwnRows + "</ICMSSN900>"));
    else
        EXPECT_EQ(Element(run.xml, "ICMS"),
                  Icms(std::string("<ICMS90><orig>0</orig><CST>90</CST>") + kOwnRows + "</ICMS90>"));
    // Despite the alert, the document must still validate; that is the reason for writing a
    // replacement group at all.
    ExpectSchemaValid(run.xml);
}

// Two messages are told apart: a code that exists but has no group is reported as invalid content,
// while an empty code is reported as not informed. The simplified case names the CSOSN row and not
// the CST row.
INSTANTIATE_TEST_SUITE_P(
    Situations, NFeWriterTaxesIcmsWithoutGroup,
    ::testing::Values(TNoGroupCase{"CST45", crtRegimeNormal, cst45, "ID:N12/CST", "Conteúdo inválido"},
                      TNoGroupCase{"CST80", crtRegimeNormal, cst80, "ID:N12/CST", "Conteúdo inválido"},
                      TNoGroupCase{"CST81", crtRegimeNormal, cst81, "ID:N12/CST", "Conteúdo inválido"},
                      TNoGroupCase{"OtherState", crtRegimeNormal, cstICMSOutraUF, "ID:N12/CST", "Conteúdo inválido"},
                      TNoGroupCase{"SimplifiedMarker", crtRegimeNormal, cstICMSSN, "ID:N12/CST", "Conteúdo inválido"},
                      TNoGroupCase{"EmptyCST", crtRegimeNormal, cstVazio, "ID:N12/CST", "Nenhum valor informado"},
                      TNoGroupCase{"EmptyCSOSN", crtSimplesNacional, cst00, "ID:N12a/CSOSN",
                                   "Nenhum valor informado"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Incomplete ICMS data --------------------------------------------------------

TEST(NFeWriterTaxesIcmsAlerts, MissingCodesOfWrittenRowsAreReported) {
    // A local type is enough here, since the cases run in a loop in one test. The name field just
    // labels failures.
    struct TCase {
        const char* name;
        std::function<void(TICMS&)> fill;
        const char* alert;
    };
    // Each case fills the amounts of a block but leaves out the code that must go with them. The
    // amounts open the block, so the gap has to be reported and not passed over.
    const std::vector<TCase> cases = {
        {"substitution base without its modality",
         [](TICMS& c) {
             c.CST = cst10;
             OwnOperation(c);
             Substitution(c);
             // Must come after Substitution, which sets a modality of its own. AbsentValue marks
             // the field as not filled, which is different from holding some valid code.
             c.modBCST = AbsentValue<TvogDeterminacaoBaseIcmsST>;
         },
         "ID:N18/modBCST(Modalidade de determinação da BC do ICMS ST) - Nenhum valor informado."},
        {"relief without its reason",
         [](TICMS& c) {
             c.CST = cst20;
             OwnOperation(c);
             // Any relief amount opens the pair of rows, here 1.00, and the reason then becomes
             // due.
             c.vICMSDeson = 1;
             c.motDesICMS = AbsentValue<TvogMotivoDesoneracaoICMS>;
         },
         "ID:N28/motDesICMS(Motivo da desoneração do ICMS) - Nenhum valor informado."},
        {"own operation without its modality",
         [](TICMS& c) {
             c.CST = cst00;
             OwnOperation(c);
             // Under CST 00 a missing modality raises an alert, whereas the ICMS51 variant above
             // leaves the row out silently.
             c.modBC = dbiNenhum;
         },
         "ID:N13/modBC(Modalidade de determinação da BC do ICMS) - Nenhum valor informado."},
    };
    for (const TCase& c : cases) {
        const test::TWriterRun run = WriteIcms(4.00, crtRegimeNormal, c.fill);
        // A wrong number of alerts ends the whole test here, so later cases do not run. The
        // streamed case name tells where it stopped.
        ASSERT_EQ(run.alerts.size(), 1u) << c.name << "\n" << run.AlertText();
        EXPECT_NE(run.alerts[0].find(c.alert), std::string::npos) << c.name << ": " << run.alerts[0];
    }
}

// ---- IPI and II ------------------------------------------------------------------

test::TWriterRun WriteItem(const std::function<void(TNFe&, TDetCollectionItem&)>& fill, double versao = 4.00,
                           int modelo = 55) {
    // Unlike WriteIcms, this clears nothing: the item keeps the taxes of the complete invoice, and
    // fill changes them or adds to them. The PIS and COFINS tests below build on the amounts
    // already there.
    TNFe nfe;
    test::FillCompleteNFe(nfe, versao, modelo);
    fill(nfe, *nfe.Det.Items(0));
    return test::RunWriter(nfe);
}

// Covers the two ways to compute the tax, each in an invoice of its own. The amounts that are
// filled decide which pair of rows is written.
TEST(NFeWriterTaxesIpi, TaxedByRateAndByUnit) {
    test::TWriterRun run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        TIPI& ipi = d.Imposto.IPI;
        // The fields are filled in a different order from the one expected, in which cEnq comes
        // after the producer and seal rows.
        ipi.cEnq = "999";
        ipi.CNPJProd = test::kCnpjOutro;
        ipi.cSelo = "SELO1";
        ipi.qSelo = 3;
        ipi.CST = ipi50;
        ipi.vBC = 100;
        // Form by rate: 6.5% of 100.00 is 6.50. The rate is written with four decimals and the tax
        // with two.
        ipi.pIPI = D("6.5");
        ipi.vIPI = D("6.5");
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "IPI"),
              "<IPI><CNPJProd>11444777000161</CNPJProd><cSelo>SELO1</cSelo><qSelo>3</qSelo><cEnq>999</cEnq>"
              "<IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>6.5000</pIPI><vIPI>6.50</vIPI></IPITrib></IPI>");
    ExpectSchemaValid(run.xml);

    run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        TIPI& ipi = d.Imposto.IPI;
        ipi.cEnq = "101";
        ipi.CST = ipi99;
        // Form by unit: 12 times 0.7531 is 9.0372, which rounds to 9.04. The optional producer and
        // seal rows are unset and must be missing.
        ipi.qUnid = 12;
        ipi.vUnid = D("0.7531");
        ipi.vIPI = D("9.04");
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "IPI"),
              "<IPI><cEnq>101</cEnq><IPITrib><CST>99</CST><qUnid>12.0000</qUnid><vUnid>0.7531</vUnid>"
              "<vIPI>9.04</vIPI></IPITrib></IPI>");
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterTaxesIpi, RateAndUnitTogetherAlertAndWriteTheUnitForm) {
    // Both forms are filled so that they agree: 5% of 100.00 and one unit at 5.00 both give 5.00.
    // The alert is therefore about the two forms being present, not about a difference in the
    // amounts.
    const test::TWriterRun run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        TIPI& ipi = d.Imposto.IPI;
        ipi.cEnq = "999";
        ipi.CST = ipi00;
        ipi.vBC = 100;
        ipi.pIPI = 5;
        ipi.qUnid = 1;
        ipi.vUnid = 5;
        ipi.vIPI = 5;
    });
    ASSERT_EQ(run.alerts.size(), 1u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:O07/IPITrib(IPI Tributável) - As TAG <vBC> e <pIPI> não podem ser informadas "
                                 "em conjunto com as TAG <qUnid> e <vUnid>."),
              std::string::npos)
        << run.alerts[0];
    // The unit form wins and the rate rows are dropped. Only the inner group is compared here.
    EXPECT_EQ(Element(run.xml, "IPITrib"),
              "<IPITrib><CST>00</CST><qUnid>1.0000</qUnid><vUnid>5.0000</vUnid><vIPI>5.00</vIPI></IPITrib>");
}

TEST(NFeWriterTaxesIpi, UntaxedGetsIPINTAndTheDefaultEnquadramentoInTheModel) {
    // The invoice is kept in the test and not built through WriteItem, because the model is
    // examined again after writing.
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    nfe.Det.Items(0)->Imposto.IPI.CST = ipi53;
    const test::TWriterRun run = test::RunWriter(nfe);
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "IPI"), "<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>");
    // Writing has a side effect on the invoice: the default 999 that appears in the XML is also
    // stored in the item. Callers that reuse the model will find it filled.
    EXPECT_EQ(nfe.Det.Items(0)->Imposto.IPI.cEnq, "999");
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterTaxesIpi, NoGroupForAnUntouchedIpiOrAConsumerInvoice) {
    // The model's defaults: CST 00, no cEnq, no values.
    test::TWriterRun run = WriteItem([](TNFe&, TDetCollectionItem&) {});
    // Element gives an empty string when the tag is not in the document, so this checks that the
    // group is absent.
    EXPECT_EQ(Element(run.xml, "IPI"), "");
    // A consumer invoice never carries IPI, whatever the item holds.
    run = WriteItem(
        [](TNFe&, TDetCollectionItem& d) {
            // Under model 55 this data would open the group, so the absence below comes from model
            // 65 alone.
            d.Imposto.IPI.CST = ipi50;
            d.Imposto.IPI.vIPI = 1;
        },
        4.00, 65);
    EXPECT_EQ(Element(run.xml, "IPI"), "");
}

// Three situations decide about the group: an import CFOP without amounts, neither CFOP nor
// amounts, and amounts alone.
TEST(NFeWriterTaxesImport, ImportCfopAlwaysCarriesII) {
    test::TWriterRun run = WriteItem([](TNFe& nfe, TDetCollectionItem& d) {
        // An import CFOP is enough to open the group, and all four rows then appear as 0.00. The
        // direction and destination of the operation are set to match it.
        d.Prod.CFOP = "3102";
        nfe.Ide.tpNF = tnEntrada;
        nfe.Ide.idDest = doExterior;
    });
    EXPECT_EQ(Element(run.xml, "II"),
              "<II><vBC>0.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>0.00</vIOF></II>");

    // The unchanged invoice has no import CFOP and no import amounts, so the group must not be
    // written.
    run = WriteItem([](TNFe&, TDetCollectionItem&) {});
    EXPECT_EQ(Element(run.xml, "II"), "");

    run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        // Amounts open the group even though the CFOP stays the ordinary one of the complete
        // invoice.
        d.Imposto.II.vBc = 1000;
        d.Imposto.II.vDespAdu = 50;
        d.Imposto.II.vII = 140;
        d.Imposto.II.vIOF = D("3.8");
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "II"),
              "<II><vBC>1000.00</vBC><vDespAdu>50.00</vDespAdu><vII>140.00</vII><vIOF>3.80</vIOF></II>");
    ExpectSchemaValid(run.xml);
}

// ---- PIS and COFINS --------------------------------------------------------------

struct TContribCase {
    // One case feeds both contributions, since PIS and COFINS follow the same rules with different
    // tags and rates.
    const char* name;
    TvogCstPis pis;
    TvogCstCofins cofins;
    // When false, the case keeps the rate amounts of the complete invoice: base 100.00 with 1.65%
    // and 7.6%. When true, the test replaces them with quantity amounts.
    bool porQuantidade;
    std::string expectedPis;
    std::string expectedCofins;
};

// Codes 02, 03 and 07 each lead to a fixed inner group. Codes 49 and 99 share the group for other
// operations, whose rows depend on the amounts filled.
TEST(NFeWriterTaxesPisCofins, InnerGroupFollowsTheCST) {
    // In the untaxed case the rate amounts are still in the model, yet nothing but the CST may be
    // written.
    const std::vector<TContribCase> cases = {
        {"rate", pis02, cof02, false,
         "<PIS><PISAliq><CST>02</CST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS></PISAliq></PIS>",
         "<COFINS><COFINSAliq><CST>02</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
         "</COFINSAliq></COFINS>"},
        {"quantity", pis03, cof03, true,
         "<PIS><PISQtde><CST>03</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.1234</vAliqProd><vPIS>1.23</vPIS>"
         "</PISQtde></PIS>",
         "<COFINS><COFINSQtde><CST>03</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.1234</vAliqProd>"
         "<vCOFINS>1.23</vCOFINS></COFINSQtde></COFINS>"},
        {"untaxed", pis07, cof07, false, "<PIS><PISNT><CST>07</CST></PISNT></PIS>",
         "<COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>"},
        {"other by rate", pis49, cof49, false,
         "<PIS><PISOutr><CST>49</CST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS></PISOutr></PIS>",
         "<COFINS><COFINSOutr><CST>49</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
         "</COFINSOutr></COFINS>"},
        {"other by quantity", pis99, cof99, true,
         "<PIS><PISOutr><CST>99</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.1234</vAliqProd><vPIS>1.23</vPIS>"
         "</PISOutr></PIS>",
         "<COFINS><COFINSOutr><CST>99</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.1234</vAliqProd>"
         "<vCOFINS>1.23</vCOFINS></COFINSOutr></COFINS>"},
    };
    for (const TContribCase& c : cases) {
        const test::TWriterRun run = WriteItem([&](TNFe&, TDetCollectionItem& d) {
            TPIS& pis = d.Imposto.PIS;
            TCOFINS& cofins = d.Imposto.COFINS;
            pis.CST = c.pis;
            cofins.CST = c.cofins;
            if (c.porQuantidade) {
                // Clears the rate amounts first. Left in place, they would give code 99 both forms
                // at once, which raises an alert.
                pis = TPIS();
                // The reset has also wiped the code set a few lines above, so it has to be
                // assigned again.
                pis.CST = c.pis;
                pis.qBCProd = 10;
                pis.vAliqProd = D("0.1234");
                // 10 times 0.1234 is 1.234, given here already rounded to 1.23.
                pis.vPIS = D("1.23");
                cofins = TCOFINS();
                cofins.CST = c.cofins;
                cofins.qBCProd = 10;
                cofins.vAliqProd = D("0.1234");
                cofins.vCOFINS = D("1.23");
            }
        });
        EXPECT_TRUE(run.ok) << c.name << "\n" << run.AlertText();
        EXPECT_EQ(Element(run.xml, "PIS"), c.expectedPis) << c.name;
        EXPECT_EQ(Element(run.xml, "COFINS"), c.expectedCofins) << c.name;
        ExpectSchemaValid(run.xml);
    }
}

TEST(NFeWriterTaxesPisCofins, OtherOperationsWithBothFormsAlertAndWriteTheQuantityForm) {
    const test::TWriterRun run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        // The rate amounts are inherited from the complete invoice, and adding quantity amounts
        // without a reset makes both forms present on purpose.
        d.Imposto.PIS.CST = pis99;
        d.Imposto.PIS.qBCProd = 10;
        d.Imposto.PIS.vAliqProd = 1;
        d.Imposto.COFINS.CST = cof99;
        d.Imposto.COFINS.qBCProd = 10;
        d.Imposto.COFINS.vAliqProd = 1;
    });
    // One alert per contribution, with PIS before COFINS. The checks below depend on that order.
    ASSERT_EQ(run.alerts.size(), 2u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:Q05/PISOutr(Grupo PIS outras operações) - As TAG <vBC> e <pPIS>"),
              std::string::npos);
    EXPECT_NE(run.alerts[1].find("ID:S05/COFINSOutr(Grupo PIS outras operações) - As TAG <vBC> e <pCOFINS>"),
              std::string::npos);
    // The quantity form is kept. vPIS stays at the inherited 1.65 and is not recalculated to 10
    // times 1.0000, because the writer copies it.
    EXPECT_EQ(Element(run.xml, "PISOutr"),
              "<PISOutr><CST>99</CST><qBCProd>10.0000</qBCProd><vAliqProd>1.0000</vAliqProd><vPIS>1.65</vPIS>"
              "</PISOutr>");
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterTaxesPisCofins, ConsumerInvoiceLeavesOutAnEmptyTaxedGroup) {
    test::TWriterRun run = WriteItem(
        [](TNFe&, TDetCollectionItem& d) {
            // A fresh TPIS has code 01 and no amounts, as the model 55 result further down shows.
            // In a consumer invoice such an empty taxed group must be left out.
            d.Imposto.PIS = TPIS();
            d.Imposto.COFINS = TCOFINS();
        },
        4.00, 65);
    EXPECT_EQ(Element(run.xml, "PIS"), "");
    EXPECT_EQ(Element(run.xml, "COFINS"), "");

    run = WriteItem(
        [](TNFe&, TDetCollectionItem& d) {
            d.Imposto.PIS = TPIS();
            // An untaxed code has no amounts to show, so the group must stay although it holds
            // nothing but the CST.
            d.Imposto.PIS.CST = pis07;
            d.Imposto.COFINS = TCOFINS();
            d.Imposto.COFINS.CST = cof07;
        },
        4.00, 65);
    EXPECT_EQ(Element(run.xml, "PIS"), "<PIS><PISNT><CST>07</CST></PISNT></PIS>");
    EXPECT_EQ(Element(run.xml, "COFINS"), "<COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>");

    // A model 55 invoice always carries both groups.
    run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        // The same empty data as in the first run, now under the default model 55: the group
        // appears with code 01 and zero amounts.
        d.Imposto.PIS = TPIS();
        d.Imposto.COFINS = TCOFINS();
    });
    EXPECT_EQ(Element(run.xml, "PIS"),
              "<PIS><PISAliq><CST>01</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISAliq></PIS>");
    // Counting the inner group is enough for COFINS, since the zero rows were compared in full for
    // PIS.
    EXPECT_EQ(test::CountElements(run.xml, "COFINSAliq"), 1);
}

TEST(NFeWriterTaxesPisCofinsST, RateAndQuantityForms) {
    // One run covers both forms, with PISST by rate and COFINSST by quantity, where 10 times 0.5
    // is 5.00.
    test::TWriterRun run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        d.Imposto.PISST.vBc = 100;
        d.Imposto.PISST.pPis = D("1.65");
        d.Imposto.PISST.vPIS = D("1.65");
        // Written as 1. The COFINS indicator is left unset in the same run, and its row must then
        // be missing.
        d.Imposto.PISST.indSomaPISST = ispPISSTCompoe;
        d.Imposto.COFINSST.qBCProd = 10;
        d.Imposto.COFINSST.vAliqProd = D("0.5");
        d.Imposto.COFINSST.vCOFINS = 5;
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "PISST"),
              "<PISST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS><indSomaPISST>1</indSomaPISST></PISST>");
    EXPECT_EQ(Element(run.xml, "COFINSST"),
              "<COFINSST><qBCProd>10.0000</qBCProd><vAliqProd>0.5000</vAliqProd><vCOFINS>5.00</vCOFINS>"
              "</COFINSST>");
    ExpectSchemaValid(run.xml);

    // The indicator exists only from layout 4.00.
    run = WriteItem(
        [](TNFe&, TDetCollectionItem& d) {
            d.Imposto.PISST.vBc = 100;
            d.Imposto.PISST.pPis = 1;
            d.Imposto.PISST.vPIS = 1;
            // A filled indicator must be dropped in 3.10; the rate rows themselves are the same as
            // in 4.00.
            d.Imposto.PISST.indSomaPISST = ispPISSTNaoCompoe;
        },
        3.10);
    EXPECT_EQ(Element(run.xml, "PISST"), "<PISST><vBC>100.00</vBC><pPIS>1.0000</pPIS><vPIS>1.00</vPIS></PISST>");
}

// Both forms filled would give two PISST (COFINSST) elements, which the
// schema rejects: one group of the quantity form is written, after the alert.
TEST(NFeWriterTaxesPisCofinsST, BothFormsAlertAndWriteOneGroup) {
    // Both forms give the same tax, 1% of 100.00 and 10 times 0.1 for PIS, 3% of 100.00 and 10
    // times 0.3 for COFINS, so the conflict lies in the rows and not in the amounts.
    const test::TWriterRun run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        TPISST& pis = d.Imposto.PISST;
        pis.vBc = 100;
        pis.pPis = 1;
        pis.qBCProd = 10;
        pis.vAliqProd = D("0.1");
        pis.vPIS = 1;
        TCOFINSST& cofins = d.Imposto.COFINSST;
        cofins.vBC = 100;
        cofins.pCOFINS = 3;
        cofins.qBCProd = 10;
        cofins.vAliqProd = D("0.3");
        cofins.vCOFINS = 3;
        // Being set to not included is different from being unset: the row is expected with the
        // value 0.
        cofins.indSomaCOFINSST = iscCOFINSSTNaoCompoe;
    });
    ASSERT_EQ(run.alerts.size(), 2u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:R01/PISST(Grupo PIS outras operações) - As TAG <vBC> e <pPIS>"),
              std::string::npos);
    EXPECT_NE(run.alerts[1].find("ID:T01/COFINSST(Grupo de COFINS Substituição Tributária) - As TAG <vBC> e "
                                 "<pCOFINS>"),
              std::string::npos);
    // Counts the elements because comparing the text of one group would not show that a second one
    // follows it.
    EXPECT_EQ(test::CountElements(run.xml, "PISST"), 1);
    EXPECT_EQ(test::CountElements(run.xml, "COFINSST"), 1);
    EXPECT_EQ(Element(run.xml, "COFINSST"),
              "<COFINSST><qBCProd>10.0000</qBCProd><vAliqProd>0.3000</vAliqProd><vCOFINS>3.00</vCOFINS>"
              "<indSomaCOFINSST>0</indSomaCOFINSST></COFINSST>");
    ExpectSchemaValid(run.xml);
}

// ---- ISSQN, interstate sharing, returned goods, observations -------------------

TEST(NFeWriterTaxesIssqn, ServiceItemHasNoIcmsAndTheServiceRows) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TDetCollectionItem& d = *nfe.Det.Items(0);
    // The item is turned into a service: its goods tax is cleared, and the test expects no ICMS
    // element at all beside ISSQN.
    d.Imposto.ICMS = TICMS();
    TISSQN& iss = d.Imposto.ISSQN;
    // The service tax is 5% of 100.00, that is 5.00. The deduction and the withheld tax are
    // written as given and do not change it.
    iss.vBC = 100;
    iss.vAliq = 5;
    iss.vISSQN = 5;
    iss.cMunFG = test::kSaoPaulo;
    iss.cListServ = "14.01";
    iss.vDeducao = 10;
    iss.vISSRet = 1;
    iss.indISS = iiExigivel;
    iss.cServico = "1401";
    iss.cMun = test::kSaoPaulo;
    iss.cPais = 1058;
    iss.nProcesso = "PROC-1";
    // The answer no is written as 2 and not as 0.
    iss.indIncentivo = iiNao;
    // The invoice total gets its service part too, with the date of the service, because the
    // schema check at the end looks at the whole document and not just at the item.
    nfe.Total.ISSQNtot.vServ = 100;
    nfe.Total.ISSQNtot.dCompet = EncodeDate(2024, 5, 10);
    const test::TWriterRun run = test::RunWriter(nfe);
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "ICMS"), "");
    EXPECT_EQ(Element(run.xml, "ISSQN"),
              "<ISSQN><vBC>100.00</vBC><vAliq>5.0000</vAliq><vISSQN>5.00</vISSQN><cMunFG>3550308</cMunFG>"
              "<cListServ>14.01</cListServ><vDeducao>10.00</vDeducao><vISSRet>1.00</vISSRet><indISS>1</indISS>"
              "<cServico>1401</cServico><cMun>3550308</cMun><cPais>1058</cPais><nProcesso>PROC-1</nProcesso>"
              "<indIncentivo>2</indIncentivo></ISSQN>");
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterTaxesIssqn, VersionRowsAndMunicipalityCheck) {
    // Layout 2.00: cSitTrib follows cListServ; no 3.10 rows. The invalid
    // municipality code is written and reported.
    TNFe nfe;
    // The older layout also changes the format: vAliq is expected as 5.00 here and as 5.0000 in
    // the 4.00 test above.
    test::FillCompleteNFe(nfe, 2.00);
    TISSQN& iss = nfe.Det.Items(0)->Imposto.ISSQN;
    iss.vBC = 100;
    iss.vAliq = 5;
    iss.vISSQN = 5;
    // The last digit is a check digit: 3550308 is accepted in the test above, so 3550309 must fail
    // the check.
    iss.cMunFG = 3550309;
    iss.cListServ = "1401";
    iss.cSitTrib = ISSQNcSitTribNORMAL;
    const test::TWriterRun run = test::RunWriter(nfe);
    EXPECT_EQ(Element(run.xml, "ISSQN"),
              "<ISSQN><vBC>100.00</vBC><vAliq>5.00</vAliq><vISSQN>5.00</vISSQN><cMunFG>3550309</cMunFG>"
              "<cListServ>1401</cListServ><cSitTrib>N</cSitTrib></ISSQN>");
    // Exactly one alert shows that the rest of the 2.00 document raises no complaint, and that the
    // bad code is reported once.
    ASSERT_EQ(run.alerts.size(), 1u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:U05/cMunFG(Código do Município FG) - Conteúdo inválido."), std::string::npos);
}

TEST(NFeWriterTaxesSharing, InterstateSharingRowsByVersion) {
    // Shared by both runs, so that any difference in the output comes from the layout version
    // alone.
    auto fill = [](TNFe& nfe, TDetCollectionItem& d) {
        // The sharing applies to a sale to a final consumer in another state, so the destination,
        // the address and the CFOP are all changed together to keep the invoice consistent.
        nfe.Ide.idDest = doInterestadual;
        nfe.Ide.indFinal = cfConsumidorFinal;
        nfe.Dest.EnderDest.cMun = 3304557;
        nfe.Dest.EnderDest.xMun = "RIO DE JANEIRO";
        nfe.Dest.EnderDest.UF = "RJ";
        d.Prod.CFOP = "6102";
        TICMSUFDest& uf = d.Imposto.ICMSUFDest;
        uf.vBCUFDest = 100;
        uf.vBCFCPUFDest = 100;
        uf.pFCPUFDest = 2;
        // The difference between the internal rate of 20.5% and the interstate 12% is 8.5%, which
        // on 100.00 gives 8.50. With a share of 100% it all goes to the destination, and the
        // origin row is written as 0.00.
        uf.pICMSUFDest = D("20.5");
        // Written with two decimals, as 12.00, in both layouts, while the other rates in the 4.00
        // group have four.
        uf.pICMSInter = 12;
        uf.pICMSInterPart = 100;
        uf.vFCPUFDest = 2;
        uf.vICMSUFDest = D("8.5");
        // The invoice totals repeat the amounts of the single item.
        nfe.Total.ICMSTot.vFCPUFDest = 2;
        nfe.Total.ICMSTot.vICMSUFDest = D("8.5");
    };
    test::TWriterRun run = WriteItem(fill);
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "ICMSUFDest"),
              "<ICMSUFDest><vBCUFDest>100.00</vBCUFDest><vBCFCPUFDest>100.00</vBCFCPUFDest>"
              "<pFCPUFDest>2.0000</pFCPUFDest><pICMSUFDest>20.5000</pICMSUFDest><pICMSInter>12.00</pICMSInter>"
              "<pICMSInterPart>100.0000</pICMSInterPart><vFCPUFDest>2.00</vFCPUFDest>"
              "<vICMSUFDest>8.50</vICMSUFDest><vICMSUFRemet>0.00</vICMSUFRemet></ICMSUFDest>");
    ExpectSchemaValid(run.xml);

    // In 3.10 the fund base row must be missing although the model holds 100 for it.
    run = WriteItem(fill, 3.10);
    EXPECT_EQ(Element(run.xml, "vBCFCPUFDest"), "");
    EXPECT_NE(run.xml.find("<pICMSInter>12.00</pICMSInter>"), std::string::npos);
}

TEST(NFeWriterTaxesReturn, ReturnedGoodsGroupAfterTheTaxes) {
    const test::TWriterRun run = WriteItem([](TNFe& nfe, TDetCollectionItem& d) {
        nfe.Ide.finNFe = fnDevolucao;
        nfe.Ide.tpNF = tnEntrada;
        d.Prod.CFOP = "1202";
        // The returned share and its IPI belong to the item itself and not to its taxes, which is
        // why they end up in a group outside imposto.
        d.pDevol = 100;
        d.vIPIDevol = D("6.5");
        nfe.Total.ICMSTot.vIPIDevol = D("6.5");
        // The return refers to an earlier invoice, given by its 44-digit access key.
        TNFrefCollectionItem& ref = *nfe.Ide.NFref.New();
        ref.refNFe = "35240511222333000181550010000012341123456789";
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    // The searched text starts with the closing tag of imposto, so it proves the position of the
    // group as well as its content.
    EXPECT_NE(run.xml.find("</imposto><impostoDevol><pDevol>100.00</pDevol><IPI><vIPIDevol>6.50</vIPIDevol></IPI>"
                           "</impostoDevol>"),
              std::string::npos);
    ExpectSchemaValid(run.xml);
}

TEST(NFeWriterTaxesObsItem, ObservationsAreEscapedAndChecked) {
    test::TWriterRun run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        d.infAdProd = "LOTE 5";
        // Special characters are placed in both an attribute and a text: the quotes in the
        // attribute must become entities, and so must the angle brackets in the text.
        d.obsCont.xCampo = "Cor & \"tom\"";
        d.obsCont.xTexto = "AZUL <ESCURO>";
        d.obsFisco.xCampo = "Regime";
        d.obsFisco.xTexto = "ESPECIAL";
    });
    EXPECT_TRUE(run.ok) << run.AlertText();
    EXPECT_EQ(Element(run.xml, "obsItem"),
              "<obsItem><obsCont xCampo=\"Cor &amp; &quot;tom&quot;\"><xTexto>AZUL &lt;ESCURO&gt;</xTexto></obsCont>"
              "<obsFisco xCampo=\"Regime\"><xTexto>ESPECIAL</xTexto></obsFisco></obsItem>");
    // Run without naming a schema, this checks the XML by itself, so an escaping fault shows up
    // apart from any layout error.
    EXPECT_EQ(test::XmlLintErrors(run.xml), "");
    ExpectSchemaValid(run.xml);

    // Checked on the trimmed name: too long, or empty; written in any case.
    run = WriteItem([](TNFe&, TDetCollectionItem& d) {
        // One text is too long and the other is blank, so the two faults are reported separately,
        // first for obsCont and then for obsFisco.
        d.obsCont.xCampo = std::string(21, 'A');
        d.obsCont.xTexto = "X";
        // Three blanks count as empty once trimmed, which gives the alert for a missing value and
        // not one about length.
        d.obsFisco.xCampo = "   ";
        d.obsFisco.xTexto = "Y";
    });
    ASSERT_EQ(run.alerts.size(), 2u) << run.AlertText();
    EXPECT_NE(run.alerts[0].find("ID:VA03/xCampo(Identificação do Campo) - Tamanho maior que o máximo permitido."),
              std::string::npos);
    EXPECT_NE(run.alerts[1].find("ID:VA06/xCampo(Identificação do Campo) - Nenhum valor informado."),
              std::string::npos);
    EXPECT_NE(run.xml.find("<obsCont xCampo=\"" + std::string(21, 'A') + "\">"), std::string::npos);
    // Trimming serves the check alone: the name is written with its three blanks, and the overlong
    // name above is not cut either.
    EXPECT_NE(run.xml.find("<obsFisco xCampo=\"   \">"), std::string::npos);
}

}  // namespace
}  // namespace vrel
