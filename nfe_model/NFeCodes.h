// Coded fields that belong to the NF-e and NFC-e layouts alone, with their
// conversions on the table mechanism of foundation/ConversionTable.h, plus the
// number forms of the layout and QR-code versions and the document prefix of a
// model.
#pragma once

#include "foundation/ConversionTable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// ---- finNFe ----------------------------------------------------------------
enum TvogFinalidadeNFe : std::uint8_t { fnNormal, fnComplementar, fnAjuste, fnDevolucao };

// Ordinals start at 0 but these codes start at "1", so a cast cannot replace the table:
// fnDevolucao has ordinal 3 and code "4".
inline constexpr auto kFinalidadeNFeCodes = CodeTable<TvogFinalidadeNFe>({
    {fnNormal, "1"},
    {fnComplementar, "2"},
    {fnAjuste, "3"},
    {fnDevolucao, "4"},
});
// The last enumerator is named by hand. When a value is appended to the enum, add its row to the
// table and name it here in the same change.
static_assert(ListsValuesInOrder(kFinalidadeNFeCodes, fnDevolucao));

inline std::string FinalidadeNFeToCode(TvogFinalidadeNFe value) {
    return LookupCodeByEnum(value, kFinalidadeNFeCodes);
}
// The return type has no value reserved for failure, so callers must test ok before relying on the
// result; an unlisted code sets it to false.
inline TvogFinalidadeNFe CodeToFinalidadeNFe(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kFinalidadeNFeCodes);
}

// ---- mod (document model) --------------------------------------------------
enum TvogModeloDF : std::uint8_t { moNFe, moNFCe };

// The codes are unrelated to the ordinals: moNFe is 0 and stands for "55", moNFCe is 1 and stands
// for "65".
inline constexpr auto kModeloDFCodes = CodeTable<TvogModeloDF>({
    {moNFe, "55"},
    {moNFCe, "65"},
});
static_assert(ListsValuesInOrder(kModeloDFCodes, moNFCe));

inline std::string ModeloDFToCode(TvogModeloDF value) { return LookupCodeByEnum(value, kModeloDFCodes); }
// Expects the numeric model code. The names from ModeloDFToDocPrefix, such as "NFCe", are not in
// this table and cannot be read back here.
inline TvogModeloDF CodeToModeloDF(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kModeloDFCodes);
}

// Short name of the document kind: "NFCe" for moNFCe, "NFe" otherwise.
std::string ModeloDFToDocPrefix(TvogModeloDF model);

// ---- layout version --------------------------------------------------------
enum TvogVersaoDF : std::uint8_t { ve200, ve300, ve310, ve400 };

// The codes carry two decimals, so "4.00" is listed but "4.0" is not; a version held as a number
// goes through NumberToVersaoDF instead. Keep the enumerators in ascending order, because
// ModalidadeFreteCaption compares them with < to choose its wording.
inline constexpr auto kVersaoDFCodes = CodeTable<TvogVersaoDF>({
    {ve200, "2.00"},
    {ve300, "3.00"},
    {ve310, "3.10"},
    {ve400, "4.00"},
});
static_assert(ListsValuesInOrder(kVersaoDFCodes, ve400));

inline std::string VersaoDFToCode(TvogVersaoDF value) { return LookupCodeByEnum(value, kVersaoDFCodes); }
inline TvogVersaoDF CodeToVersaoDF(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kVersaoDFCodes);
}

// The version as a number (2.0, 3.0, 3.1, 4.0; 0 for any other ordinal).
double VersaoDFToNumber(TvogVersaoDF version);
// The version of a number by thresholds: below 3.0 ve200, below 3.1 ve300,
// below 4.0 ve310, otherwise ve400. ok is always true.
TvogVersaoDF NumberToVersaoDF(bool& ok, double number);

// ---- NFC-e QR-code version (value to code only) ----------------------------
enum TvogVersaoQrCode : std::uint8_t { veqr000, veqr100, veqr200 };

// These codes are single digits, unlike the layout versions: version 2 is "2" here and "2.00"
// there.
inline constexpr auto kVersaoQrCodeCodes = CodeTable<TvogVersaoQrCode>({
    {veqr000, "0"},
    {veqr100, "1"},
    {veqr200, "2"},
});
static_assert(ListsValuesInOrder(kVersaoQrCodeCodes, veqr200));

inline std::string VersaoQrCodeToCode(TvogVersaoQrCode value) {
    return LookupCodeByEnum(value, kVersaoQrCodeCodes);
}
// The QR-code version as a number (0, 1.0, 2.0; 0 for any other ordinal).
double VersaoQrCodeToNumber(TvogVersaoQrCode version);

// ---- tpOp of a new vehicle's sale ------------------------------------------
enum TvogTipoOperacao : std::uint8_t { toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros };

// toOutros is last in the enum although its code is "0". Its ordinal is 3, which as a digit would
// be the code of toVendaDireta, so the ordinal must not be written out.
inline constexpr auto kTipoOperacaoCodes = CodeTable<TvogTipoOperacao>({
    {toVendaConcessionaria, "1"},
    {toFaturamentoDireto, "2"},
    {toVendaDireta, "3"},
    {toOutros, "0"},
});
// A new value also needs a row in kOperationCaptions, whose own check names the last enumerator
// separately.
static_assert(ListsValuesInOrder(kTipoOperacaoCodes, toOutros));

inline std::string TipoOperacaoToCode(TvogTipoOperacao value) {
    return LookupCodeByEnum(value, kTipoOperacaoCodes);
}
inline TvogTipoOperacao CodeToTipoOperacao(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoOperacaoCodes);
}

// ---- condVeic --------------------------------------------------------------
enum TvogCondicaoVeiculo : std::uint8_t { cvAcabado, cvInacabado, cvSemiAcabado };

// Each code is one more than the ordinal: cvAcabado is 0 and "1", cvSemiAcabado is 2 and "3". The
// printed captions have their own table, kConditionCaptions, which must follow changes made here.
inline constexpr auto kCondicaoVeiculoCodes = CodeTable<TvogCondicaoVeiculo>({
    {cvAcabado, "1"},
    {cvInacabado, "2"},
    {cvSemiAcabado, "3"},
});
static_assert(ListsValuesInOrder(kCondicaoVeiculoCodes, cvSemiAcabado));

inline std::string CondicaoVeiculoToCode(TvogCondicaoVeiculo value) {
    return LookupCodeByEnum(value, kCondicaoVeiculoCodes);
}
inline TvogCondicaoVeiculo CodeToCondicaoVeiculo(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kCondicaoVeiculoCodes);
}

// ---- tpArma ----------------------------------------------------------------
enum TvogTipoArma : std::uint8_t { taUsoPermitido, taUsoRestrito };

// The enumerators are unscoped, so their names share the namespace with those of TAutorizacao and
// TtpAto below, which also begin with "ta". A new name must be unique across all of them.
inline constexpr auto kTipoArmaCodes = CodeTable<TvogTipoArma>({
    {taUsoPermitido, "0"},
    {taUsoRestrito, "1"},
});
static_assert(ListsValuesInOrder(kTipoArmaCodes, taUsoRestrito));

inline std::string TipoArmaToCode(TvogTipoArma value) { return LookupCodeByEnum(value, kTipoArmaCodes); }
inline TvogTipoArma CodeToTipoArma(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoArmaCodes);
}

// ---- indEscala of a product ------------------------------------------------
enum TvogIndEscala : std::uint8_t { ieRelevante, ieNaoRelevante, ieNenhum };

// The codes are letters here. ieNenhum comes last, so a zero-initialised field means ieRelevante;
// a field that should start as ieNenhum has to be set explicitly.
inline constexpr auto kIndEscalaCodes = CodeTable<TvogIndEscala>({
    {ieRelevante, "S"},
    {ieNaoRelevante, "N"},
    {ieNenhum, ""},
});
static_assert(ListsValuesInOrder(kIndEscalaCodes, ieNenhum));

inline std::string IndEscalaToCode(TvogIndEscala value) { return LookupCodeByEnum(value, kIndEscalaCodes); }
inline TvogIndEscala CodeToIndEscala(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndEscalaCodes);
}

// ---- modFrete --------------------------------------------------------------
enum TvogModalidadeFrete : std::uint8_t {
    mfContaEmitente,
    mfContaDestinatario,
    mfContaTerceiros,
    mfProprioRemetente,
    mfProprioDestinatario,
    // Its position gives ordinal 5, not the 9 used as its code.
    mfSemFrete
};

// The codes leave out 5 to 8, so neither a cast nor digit arithmetic can replace the lookup.
inline constexpr auto kModalidadeFreteCodes = CodeTable<TvogModalidadeFrete>({
    {mfContaEmitente, "0"},
    {mfContaDestinatario, "1"},
    {mfContaTerceiros, "2"},
    {mfProprioRemetente, "3"},
    {mfProprioDestinatario, "4"},
    {mfSemFrete, "9"},
});
// A value added here also needs a row in both freight caption tables, kFreightCaptions and
// kFreightCaptions400, because one enum serves every layout version.
static_assert(ListsValuesInOrder(kModalidadeFreteCodes, mfSemFrete));

inline std::string ModalidadeFreteToCode(TvogModalidadeFrete value) {
    return LookupCodeByEnum(value, kModalidadeFreteCodes);
}
inline TvogModalidadeFrete CodeToModalidadeFrete(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kModalidadeFreteCodes);
}

// ---- tpAutorizacao of the interested-party event ---------------------------
enum TAutorizacao : std::uint8_t { taNaoPermite, taPermite };

// Ordinal and digit agree here, but that is not so for every enum in this header, so conversions
// still go through the table.
inline constexpr auto kAutorizacaoCodes = CodeTable<TAutorizacao>({
    {taNaoPermite, "0"},
    {taPermite, "1"},
});
static_assert(ListsValuesInOrder(kAutorizacaoCodes, taPermite));

inline std::string AutorizacaoToCode(TAutorizacao value) { return LookupCodeByEnum(value, kAutorizacaoCodes); }
inline TAutorizacao CodeToAutorizacao(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kAutorizacaoCodes);
}

// ---- indIntermed -----------------------------------------------------------
enum TindIntermed : std::uint8_t { iiSemOperacao, iiOperacaoSemIntermediador, iiOperacaoComIntermediador };

// iiSemOperacao takes ordinal 0 and shifts the digits by one: code "0" is ordinal 1 and code "1"
// is ordinal 2. A zero-initialised field therefore means iiSemOperacao, not code "0".
inline constexpr auto kIndIntermedCodes = CodeTable<TindIntermed>({
    {iiSemOperacao, ""},
    {iiOperacaoSemIntermediador, "0"},
    {iiOperacaoComIntermediador, "1"},
});
static_assert(ListsValuesInOrder(kIndIntermedCodes, iiOperacaoComIntermediador));

inline std::string IndIntermedToCode(TindIntermed value) { return LookupCodeByEnum(value, kIndIntermedCodes); }
inline TindIntermed CodeToIndIntermed(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndIntermedCodes);
}

// ---- tpAto of a referenced process -----------------------------------------
enum TtpAto : std::uint8_t { taNenhum, taTermoAcordo, taRegimeEspecial, taAutorizacaoEspecifica };

// The codes are two-character texts and the leading zero belongs to them: "08" is listed, "8" is
// not. Passing a code through an integer would lose that zero.
inline constexpr auto kTpAtoCodes = CodeTable<TtpAto>({
    {taNenhum, ""},
    {taTermoAcordo, "08"},
    {taRegimeEspecial, "10"},
    {taAutorizacaoEspecifica, "12"},
});
static_assert(ListsValuesInOrder(kTpAtoCodes, taAutorizacaoEspecifica));

inline std::string TpAtoToCode(TtpAto value) { return LookupCodeByEnum(value, kTpAtoCodes); }
inline TtpAto CodeToTpAto(bool& ok, std::string_view s) { return LookupEnumByCode(ok, s, kTpAtoCodes); }

// ---- indImport of a fuel's origin ------------------------------------------
enum TindImport : std::uint8_t { iiNacional, iiImportado };

// iiNacional and iiSemOperacao of TindIntermed are both 0 and convert implicitly to integers, so
// mixing up the two enums can go unnoticed in integer code.
inline constexpr auto kIndImportCodes = CodeTable<TindImport>({
    {iiNacional, "0"},
    {iiImportado, "1"},
});
static_assert(ListsValuesInOrder(kIndImportCodes, iiImportado));

inline std::string IndImportToCode(TindImport value) { return LookupCodeByEnum(value, kIndImportCodes); }
inline TindImport CodeToIndImport(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndImportCodes);
}

// ---- motRedAdRem -----------------------------------------------------------
enum TmotRedAdRem : std::uint8_t { motTranspColetivo, motOutros };

// motOutros has ordinal 1 but code "9"; written as a digit, its ordinal would read back as
// motTranspColetivo.
inline constexpr auto kMotRedAdRemCodes = CodeTable<TmotRedAdRem>({
    {motTranspColetivo, "1"},
    {motOutros, "9"},
});
static_assert(ListsValuesInOrder(kMotRedAdRemCodes, motOutros));

inline std::string MotRedAdRemToCode(TmotRedAdRem value) { return LookupCodeByEnum(value, kMotRedAdRemCodes); }
inline TmotRedAdRem CodeToMotRedAdRem(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kMotRedAdRemCodes);
}

// ---- Enumerations without a code table -------------------------------------

// The NF-e component's current activity.
enum TStatusVrelNFe : std::uint8_t {
    // Being first makes this the value of a zero-initialised status.
    stIdle,
    stNFeStatusServico,
    stNFeRecepcao,
    stNFeRetRecepcao,
    stNFeConsulta,
    stNFeCancelamento,
    stNFeInutilizacao,
    stNFeRecibo,
    stNFeCadastro,
    stNFeEmail,
    stNFeCCe,
    stNFeEvento,
    stConsNFeDest,
    stDownloadNFe,
    stAdmCSCNFCe,
    stDistDFeInt,
    // The values are numbered by position, making this one 16; inserting a value earlier renumbers
    // those after it, which matters wherever the number itself is stored or compared.
    stEnvioWebService
};

// How the invoice document shows payment information.
enum TvogInformacoesDePagamento : std::uint8_t { eipNunca, eipAdicionais, eipQuadro };

}  // namespace vrel
