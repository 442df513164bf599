// Fiscal code conversions: the lookup mechanism, the identification and party
// codes, the item tax codes and the payment and service-message codes.
#include "foundation/vogConversao.h"

#include "CodeTableChecks.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vrel {
namespace {

using test::CheckConversionPair;

// Each pair is {actual, expected}: codes copied from the national layout, so a
// table entry with a wrong or swapped code fails even when it still round-trips.
using Expectations = std::vector<std::pair<std::string, std::string>>;

// Both sides are plain strings by the time they arrive here, so the zero-based index is what leads
// back to the entry: case #0 is the first line of the list. Every pair is compared even after a
// mismatch, so one run shows all the wrong codes of a table.
void ExpectAll(const Expectations& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].first, cases[i].second) << "case #" << i;
}

// ---- The mechanism ---------------------------------------------------------

enum TSample : std::uint8_t { smA, smB, smC };

// A table with a repeated value (smB) and a repeated code ("x").
constexpr auto kSample = CodeTable<TSample>({
    {smC, "c"},
    {smB, "x"},
    {smA, "a"},
    {smB, "b"},
    {smA, "x"},
});

TEST(ConversionMechanism, LastMatchWinsInBothDirections) {
    // The table is searched to its end and a later match replaces an earlier one. smB meets "x"
    // and then "b", so "b" is written; smA meets "a" and then "x". Reading "x" passes smB and ends
    // at smA. The order of entries therefore decides which of several codes is written.
    EXPECT_EQ(LookupCodeByEnum(smB, kSample), "b");
    EXPECT_EQ(LookupCodeByEnum(smA, kSample), "x");
    bool ok = false;
    EXPECT_EQ(LookupEnumByCode(ok, "x", kSample), smA);
    EXPECT_TRUE(ok);
    // Letter case is ignored when reading, though the table lists only the lower-case form.
    EXPECT_EQ(LookupEnumByCode(ok, "X", kSample), smA);
    EXPECT_TRUE(ok);
}

TEST(ConversionMechanism, UnlistedCodeGivesFirstEntryAndNotOk) {
    // The code must match as a whole: blanks are not trimmed, and "cc" does not match by its first
    // letter. The empty code is unlisted here as well, because this table has no entry for it.
    const std::string unlisted[] = {"", " c", "c ", "cc", "d"};
    for (const std::string& code : unlisted) {
        // Starting from true shows that the lookup clears the flag itself. The value returned is
        // smC, the first entry of the table, although smA is the first value of the enum.
        bool ok = true;
        EXPECT_EQ(LookupEnumByCode(ok, code, kSample), smC) << '"' << code << '"';
        EXPECT_FALSE(ok) << '"' << code << '"';
    }
}

TEST(ConversionMechanism, ValueWithoutEntryGivesEmptyCode) {
    // The enum has a fixed underlying type of one byte, so 7 is a valid value to hold even though
    // no enumerator has it. A missing entry gives an empty string and not an exception.
    EXPECT_EQ(LookupCodeByEnum(static_cast<TSample>(7), kSample), "");
}

// The compile-time check that guards the tables written in declaration order.
static_assert(ListsValuesInOrder(CodeTable<TSample>({{smA, "1"}, {smB, "2"}, {smC, "3"}}), smC));
// The right values in the wrong order are refused.
static_assert(!ListsValuesInOrder(CodeTable<TSample>({{smA, "1"}, {smC, "3"}, {smB, "2"}}), smC));
// A table that stops before the declared last value is refused, so an enumerator added at the end
// cannot be forgotten once the last value named in the check is updated.
static_assert(!ListsValuesInOrder(CodeTable<TSample>({{smA, "1"}, {smB, "2"}}), smC));
// One entry may follow the last value, namely the one for the absent value.
static_assert(ListsValuesInOrder(CodeTable<TSample>({{smA, "1"}, {smB, "2"}, {AbsentValue<TSample>, ""}}), smB));
// The same table with smC in place of the absent value is refused: what allows the extra entry is
// its value, not its empty code.
static_assert(!ListsValuesInOrder(CodeTable<TSample>({{smA, "1"}, {smB, "2"}, {smC, ""}}), smB));

// ---- Identification and parties --------------------------------------------

TEST(ConversionRoundTrip, IdentificationAndParties) {
    // The last argument agrees with what the tests below expect for a code the table does not
    // list: taProducao for the environment, teNormal for the kind of emission, crtRegimeNormal for
    // the regime. Changing a fallback means changing it in both places.
    CheckConversionPair("TipoAmbiente", kTipoAmbienteCodes, TipoAmbienteToCode, CodeToTipoAmbiente, taProducao);
    CheckConversionPair("TipoEmissao", kTipoEmissaoCodes, TipoEmissaoToCode, CodeToTipoEmissao, teNormal);
    CheckConversionPair("TipoImpressao", kTipoImpressaoCodes, TipoImpressaoToCode, CodeToTipoImpressao,
                        tiSemGeracao);
    CheckConversionPair("ProcessoEmissao", kProcessoEmissaoCodes, ProcessoEmissaoToCode, CodeToProcessoEmissao,
                        peAplicativoContribuinte);
    CheckConversionPair("IndicadorPagamento", kIndicadorPagamentoCodes, IndicadorPagamentoToCode,
                        CodeToIndicadorPagamento, ipVista);
    CheckConversionPair("TipoNFe", kTipoNFeCodes, TipoNFeToCode, CodeToTipoNFe, tnEntrada);
    CheckConversionPair("DestinoOperacao", kDestinoOperacaoCodes, DestinoOperacaoToCode, CodeToDestinoOperacao,
                        doInterna);
    CheckConversionPair("ConsumidorFinal", kConsumidorFinalCodes, ConsumidorFinalToCode, CodeToConsumidorFinal,
                        cfNao);
    CheckConversionPair("PresencaComprador", kPresencaCompradorCodes, PresencaCompradorToCode,
                        CodeToPresencaComprador, pcNao);
    CheckConversionPair("ECFModRef", kECFModRefCodes, ECFModRefToCode, CodeToECFModRef, ECFModRefVazio);
    CheckConversionPair("CRT", kCRTCodes, CRTToCode, CodeToCRT, crtRegimeNormal);
    CheckConversionPair("indIEDest", kindIEDestCodes, indIEDestToCode, CodeToindIEDest, inContribuinte);
}

TEST(ConversionCodes, IdentificationAndPartiesMatchTheLayout) {
    // Codes need not run on without gaps, as 2 for inIsento and 9 for inNaoContribuinte show, and
    // they need not be digits, as "2C" shows. They have to be taken from the table and cannot be
    // worked out from the position of a value.
    ExpectAll({
        {TipoAmbienteToCode(taHomologacao), "2"},
        {TipoEmissaoToCode(teContingencia), "2"},
        {TipoEmissaoToCode(teSVCAN), "6"},
        {TipoEmissaoToCode(teSVCRS), "7"},
        {TipoEmissaoToCode(teOffLine), "9"},
        {TipoImpressaoToCode(tiNFCe), "4"},
        {TipoImpressaoToCode(tiMsgEletronica), "5"},
        {ProcessoEmissaoToCode(peContribuinteAplicativoFisco), "3"},
        {IndicadorPagamentoToCode(ipOutras), "2"},
        {IndicadorPagamentoToCode(ipNenhum), ""},
        {TipoNFeToCode(tnSaida), "1"},
        {DestinoOperacaoToCode(doExterior), "3"},
        {ConsumidorFinalToCode(cfConsumidorFinal), "1"},
        {PresencaCompradorToCode(pcPresencialForaEstabelecimento), "5"},
        {PresencaCompradorToCode(pcOutros), "9"},
        {ECFModRefToCode(ECFModRef2C), "2C"},
        {CRTToCode(crtSimplesNacional), "1"},
        {CRTToCode(crtSimplesExcessoReceita), "2"},
        {CRTToCode(crtRegimeNormal), "3"},
        {indIEDestToCode(inIsento), "2"},
        {indIEDestToCode(inNaoContribuinte), "9"},
    });
}

TEST(ConversionCodes, ReadingRulesOfTheIdentification) {
    bool ok = false;
    EXPECT_EQ(CodeToTipoAmbiente(ok, "2"), taHomologacao);
    EXPECT_TRUE(ok);
    // The leading blank makes the code unlisted, and the result is the fallback. taProducao on its
    // own does not tell a caller whether the code was readable; only the flag does.
    EXPECT_EQ(CodeToTipoAmbiente(ok, " 2"), taProducao);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CodeToTipoAmbiente(ok, "3"), taProducao);
    EXPECT_FALSE(ok);

    // A lower-case letter is accepted on reading, while writing gives the upper-case form, as "2C"
    // above.
    EXPECT_EQ(CodeToECFModRef(ok, "2b"), ECFModRef2B);
    EXPECT_TRUE(ok);

    // The empty code is a code only where a table lists it.
    EXPECT_EQ(CodeToIndicadorPagamento(ok, ""), ipNenhum);
    EXPECT_TRUE(ok);
    // The same empty input as before, but this table has no entry for it, so the value is merely
    // the fallback and the flag is false.
    EXPECT_EQ(CodeToTipoEmissao(ok, ""), teNormal);
    EXPECT_FALSE(ok);
}

TEST(ConversionCodes, CrtEmptyCodeIsTheNormalRegime) {
    bool ok = false;
    // The empty code and the unlisted "7" give the same value, and only the flag separates them.
    // Reading and writing are not symmetric here: crtRegimeNormal is written as "3", so an empty
    // code that is read and written again comes out as "3".
    EXPECT_EQ(CodeToCRT(ok, ""), crtRegimeNormal);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CodeToCRT(ok, "7"), crtRegimeNormal);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CodeToCRT(ok, "1"), crtSimplesNacional);
    EXPECT_TRUE(ok);
}

TEST(ConversionStates, AbbreviationByCode) {
    // All 27 abbreviations are listed, since the codes have gaps and cannot be checked by a range.
    // The negative case makes sure that the sign is not dropped, as -35 must not become "SP", and
    // 34 is a gap between two valid codes.
    const std::pair<int, std::string> cases[] = {
        {11, "RO"}, {12, "AC"}, {13, "AM"}, {14, "RR"}, {15, "PA"}, {16, "AP"}, {17, "TO"},
        {21, "MA"}, {22, "PI"}, {23, "CE"}, {24, "RN"}, {25, "PB"}, {26, "PE"}, {27, "AL"},
        {28, "SE"}, {29, "BA"}, {31, "MG"}, {32, "ES"}, {33, "RJ"}, {35, "SP"}, {41, "PR"},
        {42, "SC"}, {43, "RS"}, {50, "MS"}, {51, "MT"}, {52, "GO"}, {53, "DF"},
        // Not a state code.
        {90, ""}, {91, ""}, {0, ""}, {34, ""}, {-35, ""}, {99, ""},
    };
    for (const auto& [code, abbrev] : cases) EXPECT_EQ(UfAbbrevByCode(code), abbrev) << code;
}

// ---- Item taxes ------------------------------------------------------------

TEST(ConversionRoundTrip, ItemTaxes) {
    // Some of these fallbacks stand for no value, such as csosnVazio and RTISSNenhum, while others
    // are ordinary values, such as mdiTaxi or pis01. With the second kind an unreadable code looks
    // like a real one unless the caller tests the flag.
    CheckConversionPair("OrigemMercadoria", kOrigemMercadoriaCodes, OrigemMercadoriaToCode, CodeToOrigemMercadoria,
                        oeNacional);
    CheckConversionPair("CSOSNIcms", kCSOSNIcmsCodes, CSOSNIcmsToCode, CodeToCSOSNIcms, csosnVazio);
    CheckConversionPair("DeterminacaoBaseIcms", kDeterminacaoBaseIcmsCodes, DeterminacaoBaseIcmsToCode,
                        CodeToDeterminacaoBaseIcms, dbiMargemValorAgregado);
    CheckConversionPair("DeterminacaoBaseIcmsST", kDeterminacaoBaseIcmsSTCodes, DeterminacaoBaseIcmsSTToCode,
                        CodeToDeterminacaoBaseIcmsST, dbisPrecoTabelado);
    CheckConversionPair("MotivoDesoneracaoICMS", kMotivoDesoneracaoICMSCodes, MotivoDesoneracaoICMSToCode,
                        CodeToMotivoDesoneracaoICMS, mdiTaxi);
    CheckConversionPair("CstIpi", kCstIpiCodes, CstIpiToCode, CodeToCstIpi, ipi00);
    CheckConversionPair("CstPis", kCstPisCodes, CstPisToCode, CodeToCstPis, pis01);
    CheckConversionPair("CstCofins", kCstCofinsCodes, CstCofinsToCode, CodeToCstCofins, cof01);
    CheckConversionPair("IndSomaPISST", kIndSomaPISSTCodes, IndSomaPISSTToCode, CodeToIndSomaPISST, ispNenhum);
    CheckConversionPair("IndSomaCOFINSST", kIndSomaCOFINSSTCodes, IndSomaCOFINSSTToCode, CodeToIndSomaCOFINSST,
                        iscNenhum);
    CheckConversionPair("IndicadorTotal", kIndicadorTotalCodes, IndicadorTotalToCode, CodeToIndicadorTotal,
                        itNaoSomaTotalNFe);
    CheckConversionPair("ISSQNcSitTrib", kISSQNcSitTribCodes, ISSQNcSitTribToCode, CodeToISSQNcSitTrib,
                        ISSQNcSitTribVazio);
    CheckConversionPair("RegTribISSQN", kRegTribISSQNCodes, RegTribISSQNToCode, CodeToRegTribISSQN, RTISSNenhum);
    CheckConversionPair("indISS", kindISSCodes, indISSToCode, CodeToindISS, iiExigivel);
    CheckConversionPair("indIncentivo", kindIncentivoCodes, indIncentivoToCode, CodeToindIncentivo, iiSim);
    CheckConversionPair("TipoViaTransp", kTipoViaTranspCodes, TipoViaTranspToCode, CodeToTipoViaTransp, tvMaritima);
    CheckConversionPair("TipoIntermedio", kTipoIntermedioCodes, TipoIntermedioToCode, CodeToTipoIntermedio,
                        tiContaPropria);
}

TEST(ConversionCodes, ItemTaxesMatchTheLayout) {
    // Codes are text, and the leading zero belongs to them: the PIS code is "09", but the
    // exemption reason is "9" and is followed by the two-digit "10". Formatting them all as
    // numbers of one width would break one table or the other.
    ExpectAll({
        {OrigemMercadoriaToCode(oeNacionalConteudoImportacaoSuperior40), "3"},
        {OrigemMercadoriaToCode(oeNacionalConteudoImportacaoInferiorIgual40), "5"},
        {OrigemMercadoriaToCode(oeNacionalConteudoImportacaoSuperior70), "8"},
        {OrigemMercadoriaToCode(oeVazio), ""},
        {CSOSNIcmsToCode(csosn203), "203"},
        {CSOSNIcmsToCode(csosn300), "300"},
        {DeterminacaoBaseIcmsToCode(dbiPrecoTabelado), "2"},
        {DeterminacaoBaseIcmsToCode(dbiValorOperacao), "3"},
        {DeterminacaoBaseIcmsSTToCode(dbisPrecoTabelado), "0"},
        {DeterminacaoBaseIcmsSTToCode(dbisMargemValorAgregado), "4"},
        {DeterminacaoBaseIcmsSTToCode(dbisValordaOperacao), "6"},
        {MotivoDesoneracaoICMSToCode(mdiOutros), "9"},
        {MotivoDesoneracaoICMSToCode(mdiDeficienteCondutor), "10"},
        {MotivoDesoneracaoICMSToCode(mdiOrgaoFomento), "12"},
        {MotivoDesoneracaoICMSToCode(mdiOlimpiadaRio2016), "16"},
        {MotivoDesoneracaoICMSToCode(mdiSolicitadoFisco), "90"},
        {CstIpiToCode(ipi49), "49"},
        {CstIpiToCode(ipi99), "99"},
        {CstIpiToCode(ipi01), "01"},
        {CstIpiToCode(ipi55), "55"},
        {CstPisToCode(pis09), "09"},
        {CstPisToCode(pis49), "49"},
        {CstPisToCode(pis56), "56"},
        {CstPisToCode(pis60), "60"},
        {CstPisToCode(pis75), "75"},
        {CstPisToCode(pis98), "98"},
        {CstCofinsToCode(cof01), "01"},
        {CstCofinsToCode(cof67), "67"},
        {CstCofinsToCode(cof70), "70"},
        {CstCofinsToCode(cof99), "99"},
        {IndSomaPISSTToCode(ispPISSTNaoCompoe), "0"},
        {IndSomaPISSTToCode(ispPISSTCompoe), "1"},
        {IndSomaCOFINSSTToCode(iscCOFINSSTCompoe), "1"},
        {IndicadorTotalToCode(itSomaTotalNFe), "1"},
        {IndicadorTotalToCode(itNaoSomaTotalNFe), "0"},
        {ISSQNcSitTribToCode(ISSQNcSitTribRETIDA), "R"},
        {ISSQNcSitTribToCode(ISSQNcSitTribISENTA), "I"},
        {RegTribISSQNToCode(RTISSMicroempresaMunicipal), "1"},
        {RegTribISSQNToCode(RTISSMEEPP), "6"},
        {RegTribISSQNToCode(RTISSNenhum), "0"},
        {indISSToCode(iiExigSuspProcessoAdm), "7"},
        {indIncentivoToCode(iiNao), "2"},
        {TipoViaTranspToCode(tvEntradaSaidaFicta), "10"},
        {TipoViaTranspToCode(tvPorReboque), "13"},
        {TipoIntermedioToCode(tiEncomenda), "3"},
    });
}

TEST(ConversionCodes, FallbackWhereTheTableDoesNotStartWithTheFirstValue) {
    // The mechanism falls back to the first entry of the table, whatever its ordinal, so moving
    // the entries of these two tables would change the result for unreadable codes. The flag is
    // set to true before each call to show that the call clears it.
    bool ok = true;
    EXPECT_EQ(CodeToIndicadorTotal(ok, "2"), itNaoSomaTotalNFe);
    EXPECT_FALSE(ok);
    ok = true;
    // RTISSNenhum has the code "0", not the empty one, so an empty code is reported as unlisted
    // even though the value returned means none.
    EXPECT_EQ(CodeToRegTribISSQN(ok, ""), RTISSNenhum);
    EXPECT_FALSE(ok);
}

TEST(ConversionIcms, WrittenCodes) {
    // Several values share a written code: cst10 and cstPart10 give "10", cst41 and cstRep41 give
    // "41", cst60 and cstRep60 give "60", and cst90, cstPart90 and cstICMSOutraUF all give "90".
    // The written code alone therefore cannot restore the value.
    ExpectAll({
        {CSTIcmsToCode(cst00), "00"},     {CSTIcmsToCode(cst10), "10"},     {CSTIcmsToCode(cst20), "20"},
        {CSTIcmsToCode(cst30), "30"},     {CSTIcmsToCode(cst40), "40"},     {CSTIcmsToCode(cst41), "41"},
        {CSTIcmsToCode(cst45), "45"},     {CSTIcmsToCode(cst50), "50"},     {CSTIcmsToCode(cst51), "51"},
        {CSTIcmsToCode(cst60), "60"},     {CSTIcmsToCode(cst70), "70"},     {CSTIcmsToCode(cst80), "80"},
        {CSTIcmsToCode(cst81), "81"},     {CSTIcmsToCode(cst90), "90"},     {CSTIcmsToCode(cst02), "02"},
        {CSTIcmsToCode(cst15), "15"},     {CSTIcmsToCode(cst53), "53"},     {CSTIcmsToCode(cst61), "61"},
        {CSTIcmsToCode(cstVazio), ""},    {CSTIcmsToCode(cstICMSSN), "SN"}, {CSTIcmsToCode(cstICMSOutraUF), "90"},
        {CSTIcmsToCode(cstPart10), "10"}, {CSTIcmsToCode(cstPart90), "90"}, {CSTIcmsToCode(cstRep41), "41"},
        {CSTIcmsToCode(cstRep60), "60"},
    });
}

TEST(ConversionIcms, ReadKeys) {
    // Reading uses keys of its own to tell the variants apart: "90" is always cst90, while "91"
    // gives cstICMSOutraUF and "90part" gives cstPart90. Passing written output straight back in
    // thus turns cstPart90 into cst90. The upper-case and lower-case repeats check that letter
    // case does not matter in the suffixes either.
    const std::pair<const char*, TvogCSTIcms> cases[] = {
        {"00", cst00},         {"10", cst10},         {"20", cst20},         {"30", cst30},
        {"40", cst40},         {"41", cst41},         {"45", cst45},         {"50", cst50},
        {"51", cst51},         {"60", cst60},         {"70", cst70},         {"80", cst80},
        {"81", cst81},         {"90", cst90},         {"02", cst02},         {"15", cst15},
        {"53", cst53},         {"61", cst61},         {"", cstVazio},        {"SN", cstICMSSN},
        {"sn", cstICMSSN},     {"91", cstICMSOutraUF}, {"10part", cstPart10}, {"90part", cstPart90},
        {"90PART", cstPart90}, {"41rep", cstRep41},   {"60rep", cstRep60},   {"60REP", cstRep60},
    };
    for (const auto& [code, value] : cases) {
        bool ok = false;
        EXPECT_EQ(CodeToCSTIcms(ok, code), value) << '"' << code << '"';
        EXPECT_TRUE(ok) << '"' << code << '"';
    }
    // None of these is completed or trimmed: "1" is not "10", and "part" without its number is no
    // key. They yield cstVazio just as the valid empty key does, but with the flag false.
    for (const char* code : {"99", "1", "10 ", "part"}) {
        bool ok = true;
        EXPECT_EQ(CodeToCSTIcms(ok, code), cstVazio) << '"' << code << '"';
        EXPECT_FALSE(ok) << '"' << code << '"';
    }
}

TEST(ConversionIcms, EveryValueReadsBackThroughItsKey) {
    // Writing loses the variant; every value still has exactly one read key.
    std::set<std::string> keys;
    for (const auto& entry : kCSTIcmsReadCodes) {
        bool ok = false;
        // As the last match wins, a key given to two different values would make the earlier entry
        // fail here.
        EXPECT_EQ(CodeToCSTIcms(ok, entry.Code), entry.Value) << '"' << entry.Code << '"';
        EXPECT_TRUE(ok);
        // The set also catches a pair that is repeated with the same value, which the comparison
        // above cannot notice.
        EXPECT_TRUE(keys.insert(std::string(entry.Code)).second) << "duplicate key " << entry.Code;
    }
    // 25 is also the number of values in the list of written codes above. A new value needs its
    // own read key, and this count has to rise with it.
    EXPECT_EQ(keys.size(), 25u);
}

TEST(ConversionIcms, GroupLayoutItems) {
    // The item depends on the value and not on its written code: cst10 gives "03" and cstPart10
    // gives "10a", though both are written as "10". In the other direction items are shared, as
    // cst40, cst41 and cst50 all give "06". A caller must be ready for the empty item of the last
    // four values.
    ExpectAll({
        {CSTIcmsToLayoutItem(cst00), "02"},   {CSTIcmsToLayoutItem(cst10), "03"},
        {CSTIcmsToLayoutItem(cst20), "04"},   {CSTIcmsToLayoutItem(cst30), "05"},
        {CSTIcmsToLayoutItem(cst40), "06"},   {CSTIcmsToLayoutItem(cst41), "06"},
        {CSTIcmsToLayoutItem(cst50), "06"},   {CSTIcmsToLayoutItem(cst51), "07"},
        {CSTIcmsToLayoutItem(cst60), "08"},   {CSTIcmsToLayoutItem(cst70), "09"},
        {CSTIcmsToLayoutItem(cst80), "10"},   {CSTIcmsToLayoutItem(cst81), "11"},
        {CSTIcmsToLayoutItem(cst90), "12"},   {CSTIcmsToLayoutItem(cstPart10), "10a"},
        {CSTIcmsToLayoutItem(cstPart90), "10a"}, {CSTIcmsToLayoutItem(cstRep41), "10b"},
        {CSTIcmsToLayoutItem(cstRep60), "10b"}, {CSTIcmsToLayoutItem(cst02), "13"},
        {CSTIcmsToLayoutItem(cst15), "14"},   {CSTIcmsToLayoutItem(cst53), "15"},
        {CSTIcmsToLayoutItem(cst61), "16"},
        // No group of their own.
        {CSTIcmsToLayoutItem(cst45), ""},     {CSTIcmsToLayoutItem(cstVazio), ""},
        {CSTIcmsToLayoutItem(cstICMSOutraUF), ""}, {CSTIcmsToLayoutItem(cstICMSSN), ""},
    });
}

TEST(ConversionIcms, SimplifiedRegimeGroups) {
    // The suffix names a group and is not always the code of the value: csosn203 is written as
    // "203" but belongs to group 202, and 103, 300 and 400 all share group 102. Values with the
    // same suffix have the same layout item as well, so the two conversions must be changed
    // together.
    const std::tuple<TvogCSOSNIcms, const char*, const char*> cases[] = {
        {csosn101, "101", "10c"}, {csosn102, "102", "10d"}, {csosn103, "102", "10d"},
        {csosn300, "102", "10d"}, {csosn400, "102", "10d"}, {csosn201, "201", "10e"},
        {csosn202, "202", "10f"}, {csosn203, "202", "10f"}, {csosn500, "500", "10g"},
        {csosn900, "900", "10h"}, {csosnVazio, "", ""},
    };
    for (const auto& [value, suffix, item] : cases) {
        EXPECT_EQ(CSOSNIcmsToGroupSuffix(value), suffix) << static_cast<int>(value);
        EXPECT_EQ(CSOSNIcmsToLayoutItem(value), item) << static_cast<int>(value);
    }
}

// ---- The absent ordinal 255 ------------------------------------------------

TEST(ConversionAbsentValue, ConvertsToAndFromTheEmptyCode) {
    bool ok = false;
    // The absent value is an ordinary table entry with the empty code, so it converts in both
    // directions and reads with the flag true.
    EXPECT_EQ(DeterminacaoBaseIcmsSTToCode(AbsentValue<TvogDeterminacaoBaseIcmsST>), "");
    EXPECT_EQ(CodeToDeterminacaoBaseIcmsST(ok, ""), AbsentValue<TvogDeterminacaoBaseIcmsST>);
    EXPECT_TRUE(ok);

    EXPECT_EQ(MotivoDesoneracaoICMSToCode(AbsentValue<TvogMotivoDesoneracaoICMS>), "");
    EXPECT_EQ(CodeToMotivoDesoneracaoICMS(ok, ""), AbsentValue<TvogMotivoDesoneracaoICMS>);
    EXPECT_TRUE(ok);
    // An unlisted code does not become the absent value: it falls back to mdiTaxi with the flag
    // false. Only an empty code means that nothing was given.
    EXPECT_EQ(CodeToMotivoDesoneracaoICMS(ok, "13"), mdiTaxi);
    EXPECT_FALSE(ok);

    EXPECT_EQ(BandeiraCartaoToCode(AbsentValue<TvogBandeiraCartao>), "");
    EXPECT_EQ(CodeToBandeiraCartao(ok, ""), AbsentValue<TvogBandeiraCartao>);
    EXPECT_TRUE(ok);
    // "28" is one past the "27" of bcTicket and is refused, although "99" further on is valid, so
    // the codes must not be checked as a range.
    EXPECT_EQ(CodeToBandeiraCartao(ok, "28"), bcVisa);
    EXPECT_FALSE(ok);

    // Pins the number itself, the highest that one byte can hold, for code that stores or compares
    // the ordinal.
    EXPECT_EQ(static_cast<int>(AbsentValue<TvogBandeiraCartao>), 255);
}

TEST(ConversionAbsentValue, OtherUnnamedOrdinalsHaveNoCode) {
    // Writing cannot tell these ordinals from the absent value, since both give an empty string.
    // An ordinal such as 254 that is written and read again comes back as 255, with the flag true.
    EXPECT_EQ(DeterminacaoBaseIcmsSTToCode(static_cast<TvogDeterminacaoBaseIcmsST>(7)), "");
    EXPECT_EQ(MotivoDesoneracaoICMSToCode(static_cast<TvogMotivoDesoneracaoICMS>(200)), "");
    EXPECT_EQ(BandeiraCartaoToCode(static_cast<TvogBandeiraCartao>(254)), "");
}

// ---- Payment and service messages ------------------------------------------

TEST(ConversionRoundTrip, PaymentAndServiceMessages) {
    // The fallbacks here are mostly real choices, such as fpDinheiro and bcVisa. Only
    // tiNaoInformado stands for missing information, and its own code is the empty string.
    CheckConversionPair("FormaPagamento", kFormaPagamentoCodes, FormaPagamentoToCode, CodeToFormaPagamento,
                        fpDinheiro);
    CheckConversionPair("BandeiraCartao", kBandeiraCartaoCodes, BandeiraCartaoToCode, CodeToBandeiraCartao, bcVisa);
    CheckConversionPair("tpIntegra", ktpIntegraCodes, tpIntegraToCode, CodeTotpIntegra, tiNaoInformado);
    CheckConversionPair("IndicadorProcesso", kIndicadorProcessoCodes, IndicadorProcessoToCode,
                        CodeToIndicadorProcesso, ipSEFAZ);
    CheckConversionPair("TipoAutor", kTipoAutorCodes, TipoAutorToCode, CodeToTipoAutor, taEmpresaEmitente);
    CheckConversionPair("IndOperacao", kIndOperacaoCodes, IndOperacaoToCode, CodeToIndOperacao, ioConsultaCSC);
}

TEST(ConversionCodes, PaymentAndServiceMessagesMatchTheLayout) {
    // The payment codes have two digits and jump from "19" to "90", while the author and process
    // codes have one digit, so "9" and "99" both stand for the remaining cases, each in its own
    // table.
    ExpectAll({
        {FormaPagamentoToCode(fpCreditoLoja), "05"},
        {FormaPagamentoToCode(fpValeAlimentacao), "10"},
        {FormaPagamentoToCode(fpDuplicataMercantil), "14"},
        {FormaPagamentoToCode(fpPagamentoInstantaneo), "17"},
        {FormaPagamentoToCode(fpProgramaFidelidade), "19"},
        {FormaPagamentoToCode(fpSemPagamento), "90"},
        {FormaPagamentoToCode(fpRegimeEspecial), "98"},
        {FormaPagamentoToCode(fpOutro), "99"},
        {BandeiraCartaoToCode(bcMasterCard), "02"},
        {BandeiraCartaoToCode(bcElo), "06"},
        {BandeiraCartaoToCode(bcJcB), "18"},
        {BandeiraCartaoToCode(bcTicket), "27"},
        {BandeiraCartaoToCode(bcOutros), "99"},
        {tpIntegraToCode(tiNaoInformado), ""},
        {tpIntegraToCode(tiPagNaoIntegrado), "2"},
        {IndicadorProcessoToCode(ipSecexRFB), "3"},
        {IndicadorProcessoToCode(ipOutros), "9"},
        {TipoAutorToCode(taEmpresa), "3"},
        {TipoAutorToCode(taFisco), "5"},
        {TipoAutorToCode(taRFB), "6"},
        {TipoAutorToCode(taOutros), "9"},
        {IndOperacaoToCode(ioRevogaCSC), "3"},
    });
}

TEST(ConversionCodes, ReadOnlyConversions) {
    // These conversions are exercised in the reading direction only, so each pair is spelled out
    // here and not run through the round-trip check.
    const std::pair<const char*, TSituacaoDFe> situations[] = {
        {"1", snAutorizado}, {"2", snDenegado}, {"3", snCancelado}, {"4", snEncerrado}};
    for (const auto& [code, value] : situations) {
        bool ok = false;
        EXPECT_EQ(CodeToSituacaoDFe(ok, code), value);
        EXPECT_TRUE(ok);
    }
    const std::pair<const char*, TvogteModal> modals[] = {{"01", mdRodoviario}, {"02", mdAereo},
                                                          {"03", mdAquaviario}, {"04", mdFerroviario},
                                                          {"05", mdDutoviario}, {"06", mdMultimodal}};
    for (const auto& [code, value] : modals) {
        bool ok = false;
        EXPECT_EQ(CodeToModal(ok, code), value);
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    // An unknown situation comes back as snAutorizado, the same value that "1" gives. A caller
    // that ignores the flag would take a document in an unknown state for an authorised one.
    EXPECT_EQ(CodeToSituacaoDFe(ok, "5"), snAutorizado);
    EXPECT_FALSE(ok);
    ok = true;
    // The transport codes have two digits, so "1" is not accepted for "01". The value happens to
    // be the same, and again only the flag shows the difference.
    EXPECT_EQ(CodeToModal(ok, "1"), mdRodoviario);
    EXPECT_FALSE(ok);
}

TEST(ConversionPayment, Descriptions) {
    // The free text replaces the fixed description for fpOutro, and only if it is not empty: with
    // an empty text fpOutro gives "Outro", and fpCheque ignores the text it is given. The accented
    // names are compared byte by byte, so this source and the tables must be stored in the same
    // encoding.
    ExpectAll({
        {FormaPagamentoToDescription(fpOutro, "Permuta de mercadorias"), "Permuta de mercadorias"},
        {FormaPagamentoToDescription(fpCheque, "Permuta de mercadorias"), "Cheque"},
        {FormaPagamentoToDescription(fpOutro, ""), "Outro"},
        {FormaPagamentoToDescription(fpCartaoCredito, ""), "Cartão de Crédito"},
        {FormaPagamentoToDescription(fpDepositoBancario, ""), "Deposito Bancário"},
        {FormaPagamentoToDescription(fpPagamentoInstantaneo, ""), "Pagamento Instantâneo (PIX)"},
        {FormaPagamentoToDescription(fpTransfBancario, ""), "Transferência Bancária"},
        {FormaPagamentoToDescription(fpRegimeEspecial, ""), "Regime Especial NFF"},
        {IndicadorProcessoToDescription(ipSEFAZ), "SEFAZ"},
        {IndicadorProcessoToDescription(ipJusticaFederal), "JUSTIÇA FEDERAL"},
        {IndicadorProcessoToDescription(ipJusticaEstadual), "JUSTIÇA ESTADUAL"},
        {IndicadorProcessoToDescription(ipSecexRFB), "SECEX / RFB"},
        {IndicadorProcessoToDescription(ipOutros), "OUTROS"},
    });
}

TEST(ConversionSchemaDFe, NamesWithVersionPartCaseAndPrefix) {
    // The name is cut at the underscore, gets "sch" in front if it lacks it, and is then matched
    // without regard to letter case. "RESEVENTO_v1.01" becomes "RESEVENTO", then "schRESEVENTO",
    // which matches schresEvento. The names without a version or without ".xsd" show that neither
    // part is required.
    const std::pair<const char*, TSchemaDFe> cases[] = {
        {"procEventoNFe_v1.00.xsd", schprocEventoNFe},
        {"resEvento", schresEvento},
        {"RESEVENTO_v1.01", schresEvento},
        {"resNFe_v1.01.xsd", schresNFe},
        {"procNFe_v4.00.xsd", schprocNFe},
        {"procCTeOS_v3.00.xsd", schprocCTeOS},
        {"procGTVe_v3.00.xsd", schprocGTVe},
        {"schprocMDFe_v3.00", schprocMDFe},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(SchemaNameToSchemaDFe(text), value) << text;
}

TEST(ConversionSchemaDFe, UnlistedNameRaisesWithTheBuiltName) {
    // The message quotes the name after cutting and prefixing, not the text passed in, so the
    // version is gone from the first case and an empty input shows up as "sch". Unlike the match
    // itself, the test for the prefix does distinguish upper and lower case.
    const std::pair<const char*, const char*> cases[] = {
        {"procEvento_v1.00.xsd", "\"schprocEvento\" não é um valor TSchemaDFe válido."},
        {"", "\"sch\" não é um valor TSchemaDFe válido."},
        // "SCH" is not the "sch" prefix, so another one is put in front.
        {"SCHresEvento", "\"schSCHresEvento\" não é um valor TSchemaDFe válido."},
    };
    for (const auto& [text, message] : cases) {
        try {
            // There is no flag and no fallback value here, unlike the code conversions above: an
            // unknown name is reported only by the exception, so callers have to be prepared for
            // it.
            SchemaNameToSchemaDFe(text);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

}  // namespace
}  // namespace vrel
