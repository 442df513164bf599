// Coded fields of an invoice item's tax groups (ICMS and its simplified-regime
// variant, IPI, PIS, COFINS, ISSQN), of the item's total indicator and of the
// import declaration.
//
// All pairs run on the table mechanism of ConversionTable.h. Departures: the
// ICMS situation code writes and reads through two different tables; the total
// indicator and the ISSQN regime list their "0" value first, so an unlisted code
// falls back to it; the ST base and the relief reason may hold the absent
// ordinal 255, which converts to and from the empty code.
#pragma once

#include "foundation/ConversionTable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// ---- orig ------------------------------------------------------------------
enum TvogOrigemMercadoria : std::uint8_t {
    // Ordinals 0 to 9 match the codes "0" to "9"; oeVazio is ordinal 10 with the empty code. A
    // zero-initialised value is therefore oeNacional, and an absent origin has to be set to
    // oeVazio explicitly.
    oeNacional,
    oeEstrangeiraImportacaoDireta,
    oeEstrangeiraAdquiridaBrasil,
    oeNacionalConteudoImportacaoSuperior40,
    oeNacionalProcessosBasicos,
    oeNacionalConteudoImportacaoInferiorIgual40,
    oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar,
    oeNacionalConteudoImportacaoSuperior70,
    oeReservadoParaUsoFuturo,
    oeVazio
};

// The empty row makes a missing origin a known code: "" reads as oeVazio with ok = true, while "X"
// gives the first row, oeNacional, with ok = false. Putting another row on top would change that
// fallback.
inline constexpr auto kOrigemMercadoriaCodes = CodeTable<TvogOrigemMercadoria>({
    {oeNacional, "0"},
    {oeEstrangeiraImportacaoDireta, "1"},
    {oeEstrangeiraAdquiridaBrasil, "2"},
    {oeNacionalConteudoImportacaoSuperior40, "3"},
    {oeNacionalProcessosBasicos, "4"},
    {oeNacionalConteudoImportacaoInferiorIgual40, "5"},
    {oeEstrangeiraImportacaoDiretaSemSimilar, "6"},
    {oeEstrangeiraAdquiridaBrasilSemSimilar, "7"},
    {oeNacionalConteudoImportacaoSuperior70, "8"},
    {oeReservadoParaUsoFuturo, "9"},
    {oeVazio, ""},
});
// Checked at compile time, so a table whose rows drift from the enumeration stops the build. A
// value added at the end needs its row and has to replace oeVazio as the last value named here.
static_assert(ListsValuesInOrder(kOrigemMercadoriaCodes, oeVazio));

inline std::string OrigemMercadoriaToCode(TvogOrigemMercadoria value) {
    return LookupCodeByEnum(value, kOrigemMercadoriaCodes);
}
inline TvogOrigemMercadoria CodeToOrigemMercadoria(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kOrigemMercadoriaCodes);
}

// ---- CST of ICMS -----------------------------------------------------------
enum TvogCSTIcms : std::uint8_t {
    // The order is not numeric: cst02, cst15, cst53 and cst61 come last, as ordinals 21 to 24, so
    // comparing values with < says nothing about the CST numbers. cstVazio is 17, and a
    // zero-initialised field means cst00, not an absent situation.
    cst00,
    cst10,
    cst20,
    cst30,
    cst40,
    cst41,
    cst45,
    cst50,
    cst51,
    cst60,
    cst70,
    cst80,
    cst81,
    cst90,
    // The variants are values of their own because their layout groups differ: cst10 belongs to
    // item "03" but cstPart10 to "10a".
    cstPart10,
    cstPart90,
    cstRep41,
    cstVazio,
    cstICMSOutraUF,
    cstICMSSN,
    cstRep60,
    cst02,
    cst15,
    cst53,
    cst61
};

// Written codes: the partition and repass variants and the other-state group
// write the plain two-digit CST of their base situation.
inline constexpr auto kCSTIcmsWriteCodes = CodeTable<TvogCSTIcms>({
    {cstVazio, ""},         {cst00, "00"},     {cst10, "10"},     {cst20, "20"},     {cst30, "30"},
    {cst40, "40"},          {cst41, "41"},     {cst45, "45"},     {cst50, "50"},     {cst51, "51"},
    {cst60, "60"},          {cst70, "70"},     {cst80, "80"},     {cst81, "81"},     {cst90, "90"},
    {cstICMSOutraUF, "90"}, {cstICMSSN, "SN"}, {cstPart10, "10"}, {cstPart90, "90"}, {cstRep41, "41"},
    {cstRep60, "60"},       {cst02, "02"},     {cst15, "15"},     {cst53, "53"},     {cst61, "61"},
});

// Read keys: a plain two-digit CST reads as the plain situation; the variants
// are reached only through their composite keys.
inline constexpr auto kCSTIcmsReadCodes = CodeTable<TvogCSTIcms>({
    {cstVazio, ""},         {cst00, "00"},     {cst10, "10"},         {cst20, "20"},
    {cst30, "30"},          {cst40, "40"},     {cst41, "41"},         {cst45, "45"},
    {cst50, "50"},          {cst51, "51"},     {cst60, "60"},         {cst70, "70"},
    {cst80, "80"},          {cst81, "81"},     {cst90, "90"},         {cstICMSOutraUF, "91"},
    {cstICMSSN, "SN"},      {cstPart10, "10part"}, {cstPart90, "90part"}, {cstRep41, "41rep"},
    {cstRep60, "60rep"},    {cst02, "02"},     {cst15, "15"},         {cst53, "53"},
    {cst61, "61"},
});

// Writing drops the variant: cstPart10 gives "10", which CodeToCSTIcms reads back as cst10, and
// cstICMSOutraUF gives "90", which comes back as cst90. Code that needs the variant after a round
// trip has to get it from elsewhere, such as the group that held the code.
inline std::string CSTIcmsToCode(TvogCSTIcms value) { return LookupCodeByEnum(value, kCSTIcmsWriteCodes); }
// To reach a variant the caller has to pass the composite key: "10part" gives cstPart10, "41rep"
// gives cstRep41, and the other-state group needs "91" although "90" is what is written. Both ""
// and an unlisted key give cstVazio; ok is true for the first and false for the second.
inline TvogCSTIcms CodeToCSTIcms(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kCSTIcmsReadCodes);
}

// Item number of the value's ICMS group in the national layout's field list
// (the writer puts "N" before it); "" for values without a group of their own.
inline constexpr auto kCSTIcmsLayoutItems = CodeTable<TvogCSTIcms>({
    {cst00, "02"},      {cst10, "03"},      {cst20, "04"},    {cst30, "05"},    {cst40, "06"},
    {cst41, "06"},      {cst50, "06"},      {cst51, "07"},    {cst60, "08"},    {cst70, "09"},
    {cst80, "10"},      {cst81, "11"},      {cst90, "12"},    {cstPart10, "10a"}, {cstPart90, "10a"},
    {cstRep41, "10b"},  {cstRep60, "10b"},  {cst02, "13"},    {cst15, "14"},    {cst53, "15"},
    {cst61, "16"},
});

// Several situations share an item, so there is no way back from it: cst40, cst41 and cst50 all
// give "06". cst45, cstVazio, cstICMSOutraUF and cstICMSSN have no row and give "", which a caller
// has to test before putting "N" in front.
inline std::string CSTIcmsToLayoutItem(TvogCSTIcms value) {
    return LookupCodeByEnum(value, kCSTIcmsLayoutItems);
}

// ---- CSOSN of the simplified regime ----------------------------------------
enum TvogCSOSNIcms : std::uint8_t {
    // Being first, csosnVazio is what a zero-initialised field holds, unlike TvogCSTIcms, where
    // zero is cst00.
    csosnVazio,
    csosn101,
    csosn102,
    csosn103,
    csosn201,
    csosn202,
    csosn203,
    csosn300,
    csosn400,
    csosn500,
    csosn900
};

// The csosnVazio row serves twice: it is the reading of "" with ok = true and the fallback for an
// unlisted code such as "999" with ok = false.
inline constexpr auto kCSOSNIcmsCodes = CodeTable<TvogCSOSNIcms>({
    {csosnVazio, ""},
    {csosn101, "101"},
    {csosn102, "102"},
    {csosn103, "103"},
    {csosn201, "201"},
    {csosn202, "202"},
    {csosn203, "203"},
    {csosn300, "300"},
    {csosn400, "400"},
    {csosn500, "500"},
    {csosn900, "900"},
});
// The suffix and layout item tables below have no such check. A new CSOSN needs a row in both, or
// its suffix and item come out as "".
static_assert(ListsValuesInOrder(kCSOSNIcmsCodes, csosn900));

inline std::string CSOSNIcmsToCode(TvogCSOSNIcms value) { return LookupCodeByEnum(value, kCSOSNIcmsCodes); }
inline TvogCSOSNIcms CodeToCSOSNIcms(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kCSOSNIcmsCodes);
}

// The simplified-regime ICMS group that carries a CSOSN: the suffix after
// "ICMSSN" in its name and its layout item number; "" for csosnVazio.
inline constexpr auto kCSOSNIcmsGroupSuffixes = CodeTable<TvogCSOSNIcms>({
    {csosn101, "101"},
    {csosn102, "102"},
    {csosn103, "102"},
    {csosn201, "201"},
    {csosn202, "202"},
    {csosn203, "202"},
    {csosn300, "102"},
    {csosn400, "102"},
    {csosn500, "500"},
    {csosn900, "900"},
});
// Codes that share a suffix share an item too: 102, 103, 300 and 400 go with "102" and "10d", 202
// and 203 with "202" and "10f". Change both tables together, or a group's name and its item number
// no longer belong to each other.
inline constexpr auto kCSOSNIcmsLayoutItems = CodeTable<TvogCSOSNIcms>({
    {csosn101, "10c"},
    {csosn102, "10d"},
    {csosn103, "10d"},
    {csosn201, "10e"},
    {csosn202, "10f"},
    {csosn203, "10f"},
    {csosn300, "10d"},
    {csosn400, "10d"},
    {csosn500, "10g"},
    {csosn900, "10h"},
});

// The suffix cannot stand in for the CSOSN itself: csosn300 gives "102", hence the group
// ICMSSN102, while CSOSNIcmsToCode still gives "300".
inline std::string CSOSNIcmsToGroupSuffix(TvogCSOSNIcms value) {
    return LookupCodeByEnum(value, kCSOSNIcmsGroupSuffixes);
}
inline std::string CSOSNIcmsToLayoutItem(TvogCSOSNIcms value) {
    return LookupCodeByEnum(value, kCSOSNIcmsLayoutItems);
}

// ---- modBC -----------------------------------------------------------------
enum TvogDeterminacaoBaseIcms : std::uint8_t {
    // The numbering differs from that of the ST base: the added-value margin is "0" here and "4"
    // there, the pauta "1" here and "5" there. A value must not be cast from one type to the
    // other.
    dbiMargemValorAgregado,
    dbiPauta,
    dbiPrecoTabelado,
    dbiValorOperacao,
    dbiNenhum
};

// Absence is a named value here, so "" gives dbiNenhum with ok = true. An unlisted "4" gives
// dbiMargemValorAgregado, a real basis, with ok = false.
inline constexpr auto kDeterminacaoBaseIcmsCodes = CodeTable<TvogDeterminacaoBaseIcms>({
    {dbiMargemValorAgregado, "0"},
    {dbiPauta, "1"},
    {dbiPrecoTabelado, "2"},
    {dbiValorOperacao, "3"},
    {dbiNenhum, ""},
});
static_assert(ListsValuesInOrder(kDeterminacaoBaseIcmsCodes, dbiNenhum));

inline std::string DeterminacaoBaseIcmsToCode(TvogDeterminacaoBaseIcms value) {
    return LookupCodeByEnum(value, kDeterminacaoBaseIcmsCodes);
}
inline TvogDeterminacaoBaseIcms CodeToDeterminacaoBaseIcms(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kDeterminacaoBaseIcmsCodes);
}

// ---- modBCST (may be absent: ordinal 255) ----------------------------------
enum TvogDeterminacaoBaseIcmsST : std::uint8_t {
    // No enumerator stands for an absent base. Ordinal 255 fits the underlying std::uint8_t but
    // has no name, so a switch over this type needs a default branch for it, and an array indexed
    // by the ordinal needs a test first.
    dbisPrecoTabelado,
    dbisListaNegativa,
    dbisListaPositiva,
    dbisListaNeutra,
    dbisMargemValorAgregado,
    dbisPauta,
    dbisValordaOperacao
};

// The absent value has the last row, not the first: "" finds it with ok = true, while an unlisted
// "7" still gives dbisPrecoTabelado with ok = false.
inline constexpr auto kDeterminacaoBaseIcmsSTCodes = CodeTable<TvogDeterminacaoBaseIcmsST>({
    {dbisPrecoTabelado, "0"},
    {dbisListaNegativa, "1"},
    {dbisListaPositiva, "2"},
    {dbisListaNeutra, "3"},
    {dbisMargemValorAgregado, "4"},
    {dbisPauta, "5"},
    {dbisValordaOperacao, "6"},
    {AbsentValue<TvogDeterminacaoBaseIcmsST>, ""},
});
// The last value named is the last enumerator; the absent row after it lies outside the
// enumeration. A new base goes between the two.
static_assert(ListsValuesInOrder(kDeterminacaoBaseIcmsSTCodes, dbisValordaOperacao));

inline std::string DeterminacaoBaseIcmsSTToCode(TvogDeterminacaoBaseIcmsST value) {
    return LookupCodeByEnum(value, kDeterminacaoBaseIcmsSTCodes);
}
inline TvogDeterminacaoBaseIcmsST CodeToDeterminacaoBaseIcmsST(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kDeterminacaoBaseIcmsSTCodes);
}

// ---- motDesICMS / motDesICMSST (may be absent: ordinal 255) ----------------
enum TvogMotivoDesoneracaoICMS : std::uint8_t {
    // The code is the ordinal plus one only up to mdiOrgaoFomento (11, "12"). After that
    // mdiOlimpiadaRio2016 is 12 with "16" and mdiSolicitadoFisco is 13 with "90", so convert
    // through the table and not by arithmetic.
    mdiTaxi,
    mdiDeficienteFisico,
    mdiProdutorAgropecuario,
    mdiFrotistaLocadora,
    mdiDiplomaticoConsular,
    mdiAmazoniaLivreComercio,
    mdiSuframa,
    mdiVendaOrgaosPublicos,
    mdiOutros,
    mdiDeficienteCondutor,
    mdiDeficienteNaoCondutor,
    mdiOrgaoFomento,
    mdiOlimpiadaRio2016,
    mdiSolicitadoFisco
};

inline constexpr auto kMotivoDesoneracaoICMSCodes = CodeTable<TvogMotivoDesoneracaoICMS>({
    {mdiTaxi, "1"},
    {mdiDeficienteFisico, "2"},
    {mdiProdutorAgropecuario, "3"},
    {mdiFrotistaLocadora, "4"},
    {mdiDiplomaticoConsular, "5"},
    {mdiAmazoniaLivreComercio, "6"},
    {mdiSuframa, "7"},
    {mdiVendaOrgaosPublicos, "8"},
    {mdiOutros, "9"},
    {mdiDeficienteCondutor, "10"},
    {mdiDeficienteNaoCondutor, "11"},
    {mdiOrgaoFomento, "12"},
    {mdiOlimpiadaRio2016, "16"},
    {mdiSolicitadoFisco, "90"},
    {AbsentValue<TvogMotivoDesoneracaoICMS>, ""},
});
static_assert(ListsValuesInOrder(kMotivoDesoneracaoICMSCodes, mdiSolicitadoFisco));

inline std::string MotivoDesoneracaoICMSToCode(TvogMotivoDesoneracaoICMS value) {
    return LookupCodeByEnum(value, kMotivoDesoneracaoICMSCodes);
}
// An unlisted code such as "13" comes back as mdiTaxi, a genuine reason, and only ok = false tells
// the difference. An empty code is no failure: it gives ordinal 255 with ok = true.
inline TvogMotivoDesoneracaoICMS CodeToMotivoDesoneracaoICMS(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kMotivoDesoneracaoICMSCodes);
}

// ---- CST of IPI ------------------------------------------------------------
enum TvogCstIpi : std::uint8_t {
    // The order is not numeric: ipi99 is ordinal 3 and ipi01 is 4. A range test such as value <=
    // ipi49 would catch only ipi00 and ipi49, so name the situations one by one.
    ipi00,
    ipi49,
    ipi50,
    ipi99,
    ipi01,
    ipi02,
    ipi03,
    ipi04,
    ipi05,
    ipi51,
    ipi52,
    ipi53,
    ipi54,
    ipi55
};

// There is no row for the empty code, so "" counts as unlisted and gives ipi00 with ok = false.
// Whether the situation was present at all has to be known from ok.
inline constexpr auto kCstIpiCodes = CodeTable<TvogCstIpi>({
    {ipi00, "00"}, {ipi49, "49"}, {ipi50, "50"}, {ipi99, "99"}, {ipi01, "01"},
    {ipi02, "02"}, {ipi03, "03"}, {ipi04, "04"}, {ipi05, "05"}, {ipi51, "51"},
    {ipi52, "52"}, {ipi53, "53"}, {ipi54, "54"}, {ipi55, "55"},
});
static_assert(ListsValuesInOrder(kCstIpiCodes, ipi55));

inline std::string CstIpiToCode(TvogCstIpi value) { return LookupCodeByEnum(value, kCstIpiCodes); }
inline TvogCstIpi CodeToCstIpi(bool& ok, std::string_view s) { return LookupEnumByCode(ok, s, kCstIpiCodes); }

// ---- CST of PIS ------------------------------------------------------------
enum TvogCstPis : std::uint8_t {
    // The values ascend with their codes, so comparisons follow the CST numbers, but the ordinals
    // close the gaps: pis09 is 8, pis49 is 9 and pis99 is 32.
    pis01, pis02, pis03, pis04, pis05, pis06, pis07, pis08, pis09,
    pis49, pis50, pis51, pis52, pis53, pis54, pis55, pis56,
    pis60, pis61, pis62, pis63, pis64, pis65, pis66, pis67,
    pis70, pis71, pis72, pis73, pis74, pis75,
    pis98, pis99
};

// The leading zero is part of the code. "01" gives pis01 with ok = true; "1" is unlisted and gives
// the same pis01, as the first row, with ok = false.
inline constexpr auto kCstPisCodes = CodeTable<TvogCstPis>({
    {pis01, "01"}, {pis02, "02"}, {pis03, "03"}, {pis04, "04"}, {pis05, "05"}, {pis06, "06"},
    {pis07, "07"}, {pis08, "08"}, {pis09, "09"}, {pis49, "49"}, {pis50, "50"}, {pis51, "51"},
    {pis52, "52"}, {pis53, "53"}, {pis54, "54"}, {pis55, "55"}, {pis56, "56"}, {pis60, "60"},
    {pis61, "61"}, {pis62, "62"}, {pis63, "63"}, {pis64, "64"}, {pis65, "65"}, {pis66, "66"},
    {pis67, "67"}, {pis70, "70"}, {pis71, "71"}, {pis72, "72"}, {pis73, "73"}, {pis74, "74"},
    {pis75, "75"}, {pis98, "98"}, {pis99, "99"},
});
static_assert(ListsValuesInOrder(kCstPisCodes, pis99));

inline std::string CstPisToCode(TvogCstPis value) { return LookupCodeByEnum(value, kCstPisCodes); }
inline TvogCstPis CodeToCstPis(bool& ok, std::string_view s) { return LookupEnumByCode(ok, s, kCstPisCodes); }

// ---- CST of COFINS ---------------------------------------------------------
enum TvogCstCofins : std::uint8_t {
    // Same situations in the same order as TvogCstPis, so cof49 and pis49 are both ordinal 9. The
    // types stay separate, and passing one for the other does not compile without a cast.
    cof01, cof02, cof03, cof04, cof05, cof06, cof07, cof08, cof09,
    cof49, cof50, cof51, cof52, cof53, cof54, cof55, cof56,
    cof60, cof61, cof62, cof63, cof64, cof65, cof66, cof67,
    cof70, cof71, cof72, cof73, cof74, cof75,
    cof98, cof99
};

inline constexpr auto kCstCofinsCodes = CodeTable<TvogCstCofins>({
    {cof01, "01"}, {cof02, "02"}, {cof03, "03"}, {cof04, "04"}, {cof05, "05"}, {cof06, "06"},
    {cof07, "07"}, {cof08, "08"}, {cof09, "09"}, {cof49, "49"}, {cof50, "50"}, {cof51, "51"},
    {cof52, "52"}, {cof53, "53"}, {cof54, "54"}, {cof55, "55"}, {cof56, "56"}, {cof60, "60"},
    {cof61, "61"}, {cof62, "62"}, {cof63, "63"}, {cof64, "64"}, {cof65, "65"}, {cof66, "66"},
    {cof67, "67"}, {cof70, "70"}, {cof71, "71"}, {cof72, "72"}, {cof73, "73"}, {cof74, "74"},
    {cof75, "75"}, {cof98, "98"}, {cof99, "99"},
});
// This covers the COFINS table alone; a situation added to both taxes has to be entered in the PIS
// enumeration and table as well.
static_assert(ListsValuesInOrder(kCstCofinsCodes, cof99));

inline std::string CstCofinsToCode(TvogCstCofins value) { return LookupCodeByEnum(value, kCstCofinsCodes); }
inline TvogCstCofins CodeToCstCofins(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kCstCofinsCodes);
}

// ---- indSomaPISST / indSomaCOFINSST ----------------------------------------
enum TIndSomaPISST : std::uint8_t { ispNenhum, ispPISSTNaoCompoe, ispPISSTCompoe };

// Ordinals run one ahead of the codes: ispPISSTNaoCompoe is 1 and writes "0", ispPISSTCompoe is 2
// and writes "1". The empty row keeps an indicator that was not given apart from an explicit "0".
inline constexpr auto kIndSomaPISSTCodes = CodeTable<TIndSomaPISST>({
    {ispNenhum, ""},
    {ispPISSTNaoCompoe, "0"},
    {ispPISSTCompoe, "1"},
});
static_assert(ListsValuesInOrder(kIndSomaPISSTCodes, ispPISSTCompoe));

inline std::string IndSomaPISSTToCode(TIndSomaPISST value) { return LookupCodeByEnum(value, kIndSomaPISSTCodes); }
inline TIndSomaPISST CodeToIndSomaPISST(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndSomaPISSTCodes);
}

enum TIndSomaCOFINSST : std::uint8_t { iscNenhum, iscCOFINSSTNaoCompoe, iscCOFINSSTCompoe };

inline constexpr auto kIndSomaCOFINSSTCodes = CodeTable<TIndSomaCOFINSST>({
    {iscNenhum, ""},
    {iscCOFINSSTNaoCompoe, "0"},
    {iscCOFINSSTCompoe, "1"},
});
static_assert(ListsValuesInOrder(kIndSomaCOFINSSTCodes, iscCOFINSSTCompoe));

inline std::string IndSomaCOFINSSTToCode(TIndSomaCOFINSST value) {
    return LookupCodeByEnum(value, kIndSomaCOFINSSTCodes);
}
// iscNenhum is returned both for "" with ok = true and for an unlisted code such as "2" with ok =
// false.
inline TIndSomaCOFINSST CodeToIndSomaCOFINSST(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndSomaCOFINSSTCodes);
}

// ---- indTot (table lists "0" first: an unlisted code gives itNaoSomaTotalNFe)
enum TvogIndicadorTotal : std::uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };

// Ordinals and codes run in opposite directions: itSomaTotalNFe is 0 and writes "1",
// itNaoSomaTotalNFe is 1 and writes "0". Writing the ordinal would invert the meaning. With the
// rows in this order, the compile-time order check used for other tables does not apply.
inline constexpr auto kIndicadorTotalCodes = CodeTable<TvogIndicadorTotal>({
    {itNaoSomaTotalNFe, "0"},
    {itSomaTotalNFe, "1"},
});

inline std::string IndicadorTotalToCode(TvogIndicadorTotal value) {
    return LookupCodeByEnum(value, kIndicadorTotalCodes);
}
inline TvogIndicadorTotal CodeToIndicadorTotal(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndicadorTotalCodes);
}

// ---- cSitTrib of ISSQN -----------------------------------------------------
enum TvogISSQNcSitTrib : std::uint8_t {
    ISSQNcSitTribVazio,
    ISSQNcSitTribNORMAL,
    ISSQNcSitTribRETIDA,
    ISSQNcSitTribSUBSTITUTA,
    ISSQNcSitTribISENTA
};

// Lookup ignores letter case but writing uses the capital listed here, so "n" read and written
// again becomes "N".
inline constexpr auto kISSQNcSitTribCodes = CodeTable<TvogISSQNcSitTrib>({
    {ISSQNcSitTribVazio, ""},
    {ISSQNcSitTribNORMAL, "N"},
    {ISSQNcSitTribRETIDA, "R"},
    {ISSQNcSitTribSUBSTITUTA, "S"},
    {ISSQNcSitTribISENTA, "I"},
});
static_assert(ListsValuesInOrder(kISSQNcSitTribCodes, ISSQNcSitTribISENTA));

inline std::string ISSQNcSitTribToCode(TvogISSQNcSitTrib value) {
    return LookupCodeByEnum(value, kISSQNcSitTribCodes);
}
inline TvogISSQNcSitTrib CodeToISSQNcSitTrib(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kISSQNcSitTribCodes);
}

// ---- cRegTrib (table lists "0" first: an unlisted code gives RTISSNenhum) --
enum TvogRegTribISSQN : std::uint8_t {
    RTISSMicroempresaMunicipal,
    RTISSEstimativa,
    RTISSSociedadeProfissionais,
    RTISSCooperativa,
    RTISSMEI,
    RTISSMEEPP,
    // Last in the enumeration, ordinal 6, yet first in the table with code "0". Ordinal 0 is
    // RTISSMicroempresaMunicipal, so a zero-initialised field would write "1" and not "0".
    RTISSNenhum
};

inline constexpr auto kRegTribISSQNCodes = CodeTable<TvogRegTribISSQN>({
    {RTISSNenhum, "0"},
    {RTISSMicroempresaMunicipal, "1"},
    {RTISSEstimativa, "2"},
    {RTISSSociedadeProfissionais, "3"},
    {RTISSCooperativa, "4"},
    {RTISSMEI, "5"},
    {RTISSMEEPP, "6"},
});

inline std::string RegTribISSQNToCode(TvogRegTribISSQN value) {
    return LookupCodeByEnum(value, kRegTribISSQNCodes);
}
// Both "0" and an unlisted "7" give RTISSNenhum; ok is true for the first and false for the
// second.
inline TvogRegTribISSQN CodeToRegTribISSQN(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kRegTribISSQNCodes);
}

// ---- indISS ----------------------------------------------------------------
enum TvogindISS : std::uint8_t {
    iiExigivel,
    iiNaoIncidencia,
    iiIsencao,
    iiExportacao,
    iiImunidade,
    iiExigSuspDecisaoJudicial,
    iiExigSuspProcessoAdm
};

// Each code is the ordinal plus one. An empty or unlisted code gives iiExigivel with ok = false,
// the same value as a real "1".
inline constexpr auto kindISSCodes = CodeTable<TvogindISS>({
    {iiExigivel, "1"},
    {iiNaoIncidencia, "2"},
    {iiIsencao, "3"},
    {iiExportacao, "4"},
    {iiImunidade, "5"},
    {iiExigSuspDecisaoJudicial, "6"},
    {iiExigSuspProcessoAdm, "7"},
});
static_assert(ListsValuesInOrder(kindISSCodes, iiExigSuspProcessoAdm));

inline std::string indISSToCode(TvogindISS value) { return LookupCodeByEnum(value, kindISSCodes); }
inline TvogindISS CodeToindISS(bool& ok, std::string_view s) { return LookupEnumByCode(ok, s, kindISSCodes); }

// ---- indIncentivo ----------------------------------------------------------
enum TvogindIncentivo : std::uint8_t { iiSim, iiNao };

// iiSim is ordinal 0 and iiNao is 1, so using the value as a Boolean gives the opposite answer;
// compare with iiSim.
inline constexpr auto kindIncentivoCodes = CodeTable<TvogindIncentivo>({
    {iiSim, "1"},
    {iiNao, "2"},
});
static_assert(ListsValuesInOrder(kindIncentivoCodes, iiNao));

inline std::string indIncentivoToCode(TvogindIncentivo value) {
    return LookupCodeByEnum(value, kindIncentivoCodes);
}
// An unlisted code, "0" included, gives iiSim with ok = false. A caller that ignores ok would take
// it for a yes.
inline TvogindIncentivo CodeToindIncentivo(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kindIncentivoCodes);
}

// ---- tpViaTransp of the import declaration ---------------------------------
enum TvogTipoViaTransp : std::uint8_t {
    tvMaritima,
    tvFluvial,
    tvLacustre,
    tvAerea,
    tvPostal,
    tvFerroviaria,
    tvRodoviaria,
    tvConduto,
    tvMeiosProprios,
    tvEntradaSaidaFicta,
    tvCourier,
    tvEmMaos,
    tvPorReboque
};

// Codes are matched as whole texts, so "1" is tvMaritima and "10" is tvEntradaSaidaFicta. An
// unlisted "14" gives tvMaritima with ok = false.
inline constexpr auto kTipoViaTranspCodes = CodeTable<TvogTipoViaTransp>({
    {tvMaritima, "1"},
    {tvFluvial, "2"},
    {tvLacustre, "3"},
    {tvAerea, "4"},
    {tvPostal, "5"},
    {tvFerroviaria, "6"},
    {tvRodoviaria, "7"},
    {tvConduto, "8"},
    {tvMeiosProprios, "9"},
    {tvEntradaSaidaFicta, "10"},
    {tvCourier, "11"},
    {tvEmMaos, "12"},
    {tvPorReboque, "13"},
});
static_assert(ListsValuesInOrder(kTipoViaTranspCodes, tvPorReboque));

inline std::string TipoViaTranspToCode(TvogTipoViaTransp value) {
    return LookupCodeByEnum(value, kTipoViaTranspCodes);
}
inline TvogTipoViaTransp CodeToTipoViaTransp(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoViaTranspCodes);
}

// ---- tpIntermedio of the import declaration --------------------------------
enum TvogTipoIntermedio : std::uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };

// The enumerators are unscoped and share the prefix "ti" with TvogTipoImpressao in the same
// namespace, so a new name must not clash with one there.
inline constexpr auto kTipoIntermedioCodes = CodeTable<TvogTipoIntermedio>({
    {tiContaPropria, "1"},
    {tiContaOrdem, "2"},
    {tiEncomenda, "3"},
});
static_assert(ListsValuesInOrder(kTipoIntermedioCodes, tiEncomenda));

inline std::string TipoIntermedioToCode(TvogTipoIntermedio value) {
    return LookupCodeByEnum(value, kTipoIntermedioCodes);
}
// No row has the empty code: a missing element read as "" gives tiContaPropria with ok = false.
inline TvogTipoIntermedio CodeToTipoIntermedio(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoIntermedioCodes);
}

}  // namespace vrel
