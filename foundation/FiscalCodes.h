// Coded fields of the document identification and of the parties, the state
// codes, and the fiscal enumerations that carry no code.
//
// Every XxxToCode / CodeToXxx pair runs on the table mechanism of
// ConversionTable.h: last match wins, code lookup ignores ASCII case, an
// unlisted code gives ok = false and the table's first value.
#pragma once

#include "foundation/ConversionTable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// ---- tpAmb -----------------------------------------------------------------
enum TvogTipoAmbiente : std::uint8_t { taProducao, taHomologacao };

inline constexpr auto kTipoAmbienteCodes = CodeTable<TvogTipoAmbiente>({
    {taProducao, "1"},
    {taHomologacao, "2"},
});
static_assert(ListsValuesInOrder(kTipoAmbienteCodes, taHomologacao));

inline std::string TipoAmbienteToCode(TvogTipoAmbiente value) {
    return LookupCodeByEnum(value, kTipoAmbienteCodes);
}
inline TvogTipoAmbiente CodeToTipoAmbiente(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoAmbienteCodes);
}

// ---- tpEmis ----------------------------------------------------------------
enum TvogTipoEmissao : std::uint8_t {
    teNormal,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine
};

inline constexpr auto kTipoEmissaoCodes = CodeTable<TvogTipoEmissao>({
    {teNormal, "1"},
    {teContingencia, "2"},
    {teSCAN, "3"},
    {teDPEC, "4"},
    {teFSDA, "5"},
    {teSVCAN, "6"},
    {teSVCRS, "7"},
    {teSVCSP, "8"},
    {teOffLine, "9"},
});
static_assert(ListsValuesInOrder(kTipoEmissaoCodes, teOffLine));

inline std::string TipoEmissaoToCode(TvogTipoEmissao value) {
    return LookupCodeByEnum(value, kTipoEmissaoCodes);
}
inline TvogTipoEmissao CodeToTipoEmissao(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoEmissaoCodes);
}

// ---- tpImp (also the choice of invoice document layout) --------------------
enum TvogTipoImpressao : std::uint8_t {
    tiSemGeracao,
    tiRetrato,
    tiPaisagem,
    tiSimplificado,
    tiNFCe,
    tiMsgEletronica
};

inline constexpr auto kTipoImpressaoCodes = CodeTable<TvogTipoImpressao>({
    {tiSemGeracao, "0"},
    {tiRetrato, "1"},
    {tiPaisagem, "2"},
    {tiSimplificado, "3"},
    {tiNFCe, "4"},
    {tiMsgEletronica, "5"},
});
static_assert(ListsValuesInOrder(kTipoImpressaoCodes, tiMsgEletronica));

inline std::string TipoImpressaoToCode(TvogTipoImpressao value) {
    return LookupCodeByEnum(value, kTipoImpressaoCodes);
}
inline TvogTipoImpressao CodeToTipoImpressao(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoImpressaoCodes);
}

// ---- procEmi ---------------------------------------------------------------
enum TvogProcessoEmissao : std::uint8_t {
    peAplicativoContribuinte,
    peAvulsaFisco,
    peAvulsaContribuinte,
    peContribuinteAplicativoFisco
};

inline constexpr auto kProcessoEmissaoCodes = CodeTable<TvogProcessoEmissao>({
    {peAplicativoContribuinte, "0"},
    {peAvulsaFisco, "1"},
    {peAvulsaContribuinte, "2"},
    {peContribuinteAplicativoFisco, "3"},
});
static_assert(ListsValuesInOrder(kProcessoEmissaoCodes, peContribuinteAplicativoFisco));

inline std::string ProcessoEmissaoToCode(TvogProcessoEmissao value) {
    return LookupCodeByEnum(value, kProcessoEmissaoCodes);
}
inline TvogProcessoEmissao CodeToProcessoEmissao(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kProcessoEmissaoCodes);
}

// ---- indPag (identification and each payment) ------------------------------
enum TvogIndicadorPagamento : std::uint8_t { ipVista, ipPrazo, ipOutras, ipNenhum };

inline constexpr auto kIndicadorPagamentoCodes = CodeTable<TvogIndicadorPagamento>({
    {ipVista, "0"},
    {ipPrazo, "1"},
    {ipOutras, "2"},
    {ipNenhum, ""},
});
static_assert(ListsValuesInOrder(kIndicadorPagamentoCodes, ipNenhum));

inline std::string IndicadorPagamentoToCode(TvogIndicadorPagamento value) {
    return LookupCodeByEnum(value, kIndicadorPagamentoCodes);
}
inline TvogIndicadorPagamento CodeToIndicadorPagamento(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndicadorPagamentoCodes);
}

// ---- tpNF ------------------------------------------------------------------
enum TvogTipoNFe : std::uint8_t { tnEntrada, tnSaida };

inline constexpr auto kTipoNFeCodes = CodeTable<TvogTipoNFe>({
    {tnEntrada, "0"},
    {tnSaida, "1"},
});
static_assert(ListsValuesInOrder(kTipoNFeCodes, tnSaida));

inline std::string TipoNFeToCode(TvogTipoNFe value) { return LookupCodeByEnum(value, kTipoNFeCodes); }
inline TvogTipoNFe CodeToTipoNFe(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoNFeCodes);
}

// ---- idDest ----------------------------------------------------------------
enum TvogDestinoOperacao : std::uint8_t { doInterna, doInterestadual, doExterior };

inline constexpr auto kDestinoOperacaoCodes = CodeTable<TvogDestinoOperacao>({
    {doInterna, "1"},
    {doInterestadual, "2"},
    {doExterior, "3"},
});
static_assert(ListsValuesInOrder(kDestinoOperacaoCodes, doExterior));

inline std::string DestinoOperacaoToCode(TvogDestinoOperacao value) {
    return LookupCodeByEnum(value, kDestinoOperacaoCodes);
}
inline TvogDestinoOperacao CodeToDestinoOperacao(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kDestinoOperacaoCodes);
}

// ---- indFinal --------------------------------------------------------------
enum TvogConsumidorFinal : std::uint8_t { cfNao, cfConsumidorFinal };

inline constexpr auto kConsumidorFinalCodes = CodeTable<TvogConsumidorFinal>({
    {cfNao, "0"},
    {cfConsumidorFinal, "1"},
});
static_assert(ListsValuesInOrder(kConsumidorFinalCodes, cfConsumidorFinal));

inline std::string ConsumidorFinalToCode(TvogConsumidorFinal value) {
    return LookupCodeByEnum(value, kConsumidorFinalCodes);
}
inline TvogConsumidorFinal CodeToConsumidorFinal(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kConsumidorFinalCodes);
}

// ---- indPres ---------------------------------------------------------------
enum TvogPresencaComprador : std::uint8_t {
    pcNao,
    pcPresencial,
    pcInternet,
    pcTeleatendimento,
    pcEntregaDomicilio,
    pcPresencialForaEstabelecimento,
    pcOutros
};

inline constexpr auto kPresencaCompradorCodes = CodeTable<TvogPresencaComprador>({
    {pcNao, "0"},
    {pcPresencial, "1"},
    {pcInternet, "2"},
    {pcTeleatendimento, "3"},
    {pcEntregaDomicilio, "4"},
    {pcPresencialForaEstabelecimento, "5"},
    {pcOutros, "9"},
});
static_assert(ListsValuesInOrder(kPresencaCompradorCodes, pcOutros));

inline std::string PresencaCompradorToCode(TvogPresencaComprador value) {
    return LookupCodeByEnum(value, kPresencaCompradorCodes);
}
inline TvogPresencaComprador CodeToPresencaComprador(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kPresencaCompradorCodes);
}

// ---- mod of a referenced fiscal-printer coupon (refECF) --------------------
enum TvogECFModRef : std::uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };

inline constexpr auto kECFModRefCodes = CodeTable<TvogECFModRef>({
    {ECFModRefVazio, ""},
    {ECFModRef2B, "2B"},
    {ECFModRef2C, "2C"},
    {ECFModRef2D, "2D"},
});
static_assert(ListsValuesInOrder(kECFModRefCodes, ECFModRef2D));

inline std::string ECFModRefToCode(TvogECFModRef value) { return LookupCodeByEnum(value, kECFModRefCodes); }
inline TvogECFModRef CodeToECFModRef(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kECFModRefCodes);
}

// ---- CRT of the issuer -----------------------------------------------------
// The table starts with an empty code for crtRegimeNormal: the empty code reads
// as the normal regime (ok = true), an unlisted code falls back to it (ok =
// false), and crtRegimeNormal still writes "3" because the last entry wins.
enum TvogCRT : std::uint8_t { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal };

inline constexpr auto kCRTCodes = CodeTable<TvogCRT>({
    {crtRegimeNormal, ""},
    {crtSimplesNacional, "1"},
    {crtSimplesExcessoReceita, "2"},
    {crtRegimeNormal, "3"},
});

inline std::string CRTToCode(TvogCRT value) { return LookupCodeByEnum(value, kCRTCodes); }
inline TvogCRT CodeToCRT(bool& ok, std::string_view s) { return LookupEnumByCode(ok, s, kCRTCodes); }

// ---- indIEDest of the recipient --------------------------------------------
enum TvogindIEDest : std::uint8_t { inContribuinte, inIsento, inNaoContribuinte };

inline constexpr auto kindIEDestCodes = CodeTable<TvogindIEDest>({
    {inContribuinte, "1"},
    {inIsento, "2"},
    {inNaoContribuinte, "9"},
});
static_assert(ListsValuesInOrder(kindIEDestCodes, inNaoContribuinte));

inline std::string indIEDestToCode(TvogindIEDest value) { return LookupCodeByEnum(value, kindIEDestCodes); }
inline TvogindIEDest CodeToindIEDest(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kindIEDestCodes);
}

// ---- State codes -----------------------------------------------------------
// The two-letter abbreviation of a federative unit's IBGE code; "" for any
// other number (90 and 91 included).
std::string UfAbbrevByCode(int code);

// ---- Enumerations without a code table -------------------------------------

// When the NF-e writer emits the signature group.
enum TvogTagAssinatura : std::uint8_t { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };

// When the NF-e writer forces optional tags.
enum TForcarGeracaoTag : std::uint8_t { fgtNunca, fgtSomenteProducao, fgtSomenteHomologacao, fgtSempre };

// ISS withheld indicator of the item's ISSQN group.
enum TvogindISSRet : std::uint8_t { iirSim, iirNao };

// Invoice document printing options.
enum TvogPercentualTributos : std::uint8_t { ptValorProdutos, ptValorNF, ptPersonalizado };
enum TPosRecibo : std::uint8_t { prCabecalho, prRodape, prEsquerda };
enum TPosReciboLayout : std::uint8_t { prlPadrao, prlBarra };
enum TvogImprimeDescAcrescItem : std::uint8_t { idaiSempre, idaiNunca, idaiComValor };
enum TImprimirUnidQtdeValor : std::uint8_t { iuComercial, iuTributavel, iuComercialETributavel };
// Decimals given as a digit count or as a mask.
enum TDetFormato : std::uint8_t { tdetInteger, tdetMascara };

}  // namespace vrel
