// Coded fields of the payment group, of referenced processes and of the service
// messages (event author, CSC administration, and the summaries, events and
// documents returned by the document-distribution service).
//
// All pairs run on the table mechanism of ConversionTable.h. The card brand may
// hold the absent ordinal 255 (the brand is not given), which converts to and
// from the empty code.
#pragma once

#include "foundation/ConversionTable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// ---- tPag ------------------------------------------------------------------
enum TvogFormaPagamento : std::uint8_t {
    fpDinheiro,
    fpCheque,
    fpCartaoCredito,
    fpCartaoDebito,
    fpCreditoLoja,
    fpValeAlimentacao,
    fpValeRefeicao,
    fpValePresente,
    fpValeCombustivel,
    fpDuplicataMercantil,
    fpBoletoBancario,
    fpDepositoBancario,
    fpPagamentoInstantaneo,
    fpTransfBancario,
    fpProgramaFidelidade,
    fpSemPagamento,
    fpRegimeEspecial,
    fpOutro
};

inline constexpr auto kFormaPagamentoCodes = CodeTable<TvogFormaPagamento>({
    {fpDinheiro, "01"},
    {fpCheque, "02"},
    {fpCartaoCredito, "03"},
    {fpCartaoDebito, "04"},
    {fpCreditoLoja, "05"},
    {fpValeAlimentacao, "10"},
    {fpValeRefeicao, "11"},
    {fpValePresente, "12"},
    {fpValeCombustivel, "13"},
    {fpDuplicataMercantil, "14"},
    {fpBoletoBancario, "15"},
    {fpDepositoBancario, "16"},
    {fpPagamentoInstantaneo, "17"},
    {fpTransfBancario, "18"},
    {fpProgramaFidelidade, "19"},
    {fpSemPagamento, "90"},
    {fpRegimeEspecial, "98"},
    {fpOutro, "99"},
});
static_assert(ListsValuesInOrder(kFormaPagamentoCodes, fpOutro));

// Printed descriptions of the means of payment.
inline constexpr auto kFormaPagamentoDescriptions = CodeTable<TvogFormaPagamento>({
    {fpDinheiro, "Dinheiro"},
    {fpCheque, "Cheque"},
    {fpCartaoCredito, "Cartão de Crédito"},
    {fpCartaoDebito, "Cartão de Débito"},
    {fpCreditoLoja, "Crédito Loja"},
    {fpValeAlimentacao, "Vale Alimentação"},
    {fpValeRefeicao, "Vale Refeição"},
    {fpValePresente, "Vale Presente"},
    {fpValeCombustivel, "Vale Combustível"},
    {fpDuplicataMercantil, "Duplicata Mercantil"},
    {fpBoletoBancario, "Boleto Bancário"},
    {fpDepositoBancario, "Deposito Bancário"},
    {fpPagamentoInstantaneo, "Pagamento Instantâneo (PIX)"},
    {fpTransfBancario, "Transferência Bancária"},
    {fpProgramaFidelidade, "Programa Fidelidade"},
    {fpSemPagamento, "Sem Pagamento"},
    {fpRegimeEspecial, "Regime Especial NFF"},
    {fpOutro, "Outro"},
});
static_assert(ListsValuesInOrder(kFormaPagamentoDescriptions, fpOutro));

inline std::string FormaPagamentoToCode(TvogFormaPagamento value) {
    return LookupCodeByEnum(value, kFormaPagamentoCodes);
}
inline TvogFormaPagamento CodeToFormaPagamento(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kFormaPagamentoCodes);
}

// The printed description of a means of payment; for fpOutro, the payment's own
// description (xPag) when it has one.
std::string FormaPagamentoToDescription(TvogFormaPagamento value, std::string_view otherText);

// ---- tBand (may be absent: ordinal 255) ------------------------------------
enum TvogBandeiraCartao : std::uint8_t {
    bcVisa,
    bcMasterCard,
    bcAmericanExpress,
    bcSorocred,
    bcDinersClub,
    bcElo,
    bcHipercard,
    bcAura,
    bcCabal,
    bcAlelo,
    bcBanesCard,
    bcCalCard,
    bcCredz,
    bcDiscover,
    bcGoodCard,
    bcGreenCard,
    bcHiper,
    bcJcB,
    bcMais,
    bcMaxVan,
    bcPolicard,
    bcRedeCompras,
    bcSodexo,
    bcValeCard,
    bcVerocheque,
    bcVR,
    bcTicket,
    bcOutros
};

inline constexpr auto kBandeiraCartaoCodes = CodeTable<TvogBandeiraCartao>({
    {bcVisa, "01"},       {bcMasterCard, "02"}, {bcAmericanExpress, "03"}, {bcSorocred, "04"},
    {bcDinersClub, "05"}, {bcElo, "06"},        {bcHipercard, "07"},       {bcAura, "08"},
    {bcCabal, "09"},      {bcAlelo, "10"},      {bcBanesCard, "11"},       {bcCalCard, "12"},
    {bcCredz, "13"},      {bcDiscover, "14"},   {bcGoodCard, "15"},        {bcGreenCard, "16"},
    {bcHiper, "17"},      {bcJcB, "18"},        {bcMais, "19"},            {bcMaxVan, "20"},
    {bcPolicard, "21"},   {bcRedeCompras, "22"}, {bcSodexo, "23"},         {bcValeCard, "24"},
    {bcVerocheque, "25"}, {bcVR, "26"},         {bcTicket, "27"},          {bcOutros, "99"},
    {AbsentValue<TvogBandeiraCartao>, ""},
});
static_assert(ListsValuesInOrder(kBandeiraCartaoCodes, bcOutros));

inline std::string BandeiraCartaoToCode(TvogBandeiraCartao value) {
    return LookupCodeByEnum(value, kBandeiraCartaoCodes);
}
inline TvogBandeiraCartao CodeToBandeiraCartao(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kBandeiraCartaoCodes);
}

// ---- tpIntegra -------------------------------------------------------------
enum TtpIntegra : std::uint8_t { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };

inline constexpr auto ktpIntegraCodes = CodeTable<TtpIntegra>({
    {tiNaoInformado, ""},
    {tiPagIntegrado, "1"},
    {tiPagNaoIntegrado, "2"},
});
static_assert(ListsValuesInOrder(ktpIntegraCodes, tiPagNaoIntegrado));

inline std::string tpIntegraToCode(TtpIntegra value) { return LookupCodeByEnum(value, ktpIntegraCodes); }
inline TtpIntegra CodeTotpIntegra(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, ktpIntegraCodes);
}

// ---- indProc of a referenced process ---------------------------------------
enum TvogIndicadorProcesso : std::uint8_t { ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipOutros };

inline constexpr auto kIndicadorProcessoCodes = CodeTable<TvogIndicadorProcesso>({
    {ipSEFAZ, "0"},
    {ipJusticaFederal, "1"},
    {ipJusticaEstadual, "2"},
    {ipSecexRFB, "3"},
    {ipOutros, "9"},
});
static_assert(ListsValuesInOrder(kIndicadorProcessoCodes, ipOutros));

// Printed labels of the process origins.
inline constexpr auto kIndicadorProcessoDescriptions = CodeTable<TvogIndicadorProcesso>({
    {ipSEFAZ, "SEFAZ"},
    {ipJusticaFederal, "JUSTIÇA FEDERAL"},
    {ipJusticaEstadual, "JUSTIÇA ESTADUAL"},
    {ipSecexRFB, "SECEX / RFB"},
    {ipOutros, "OUTROS"},
});
static_assert(ListsValuesInOrder(kIndicadorProcessoDescriptions, ipOutros));

inline std::string IndicadorProcessoToCode(TvogIndicadorProcesso value) {
    return LookupCodeByEnum(value, kIndicadorProcessoCodes);
}
inline TvogIndicadorProcesso CodeToIndicadorProcesso(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndicadorProcessoCodes);
}
inline std::string IndicadorProcessoToDescription(TvogIndicadorProcesso value) {
    return LookupCodeByEnum(value, kIndicadorProcessoDescriptions);
}

// ---- tpAutor of an event ---------------------------------------------------
enum TvogTipoAutor : std::uint8_t {
    taEmpresaEmitente,
    taEmpresaDestinataria,
    taEmpresa,
    taFisco,
    taRFB,
    taOutros
};

inline constexpr auto kTipoAutorCodes = CodeTable<TvogTipoAutor>({
    {taEmpresaEmitente, "1"},
    {taEmpresaDestinataria, "2"},
    {taEmpresa, "3"},
    {taFisco, "5"},
    {taRFB, "6"},
    {taOutros, "9"},
});
static_assert(ListsValuesInOrder(kTipoAutorCodes, taOutros));

inline std::string TipoAutorToCode(TvogTipoAutor value) { return LookupCodeByEnum(value, kTipoAutorCodes); }
inline TvogTipoAutor CodeToTipoAutor(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTipoAutorCodes);
}

// ---- indOp of the CSC administration request and reply ---------------------
enum TvogIndOperacao : std::uint8_t { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };

inline constexpr auto kIndOperacaoCodes = CodeTable<TvogIndOperacao>({
    {ioConsultaCSC, "1"},
    {ioNovoCSC, "2"},
    {ioRevogaCSC, "3"},
});
static_assert(ListsValuesInOrder(kIndOperacaoCodes, ioRevogaCSC));

inline std::string IndOperacaoToCode(TvogIndOperacao value) { return LookupCodeByEnum(value, kIndOperacaoCodes); }
inline TvogIndOperacao CodeToIndOperacao(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kIndOperacaoCodes);
}

// ---- cSitNFe of a distributed document summary (read only) -----------------
enum TSituacaoDFe : std::uint8_t { snAutorizado, snDenegado, snCancelado, snEncerrado };

inline constexpr auto kSituacaoDFeCodes = CodeTable<TSituacaoDFe>({
    {snAutorizado, "1"},
    {snDenegado, "2"},
    {snCancelado, "3"},
    {snEncerrado, "4"},
});
static_assert(ListsValuesInOrder(kSituacaoDFeCodes, snEncerrado));

inline TSituacaoDFe CodeToSituacaoDFe(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kSituacaoDFeCodes);
}

// ---- modal of a distributed transport-document event (read only) -----------
enum TvogteModal : std::uint8_t {
    mdRodoviario,
    mdAereo,
    mdAquaviario,
    mdFerroviario,
    mdDutoviario,
    mdMultimodal
};

inline constexpr auto kModalCodes = CodeTable<TvogteModal>({
    {mdRodoviario, "01"},
    {mdAereo, "02"},
    {mdAquaviario, "03"},
    {mdFerroviario, "04"},
    {mdDutoviario, "05"},
    {mdMultimodal, "06"},
});
static_assert(ListsValuesInOrder(kModalCodes, mdMultimodal));

inline TvogteModal CodeToModal(bool& ok, std::string_view s) { return LookupEnumByCode(ok, s, kModalCodes); }

// ---- schema attribute of a distributed document ----------------------------
enum TSchemaDFe : std::uint8_t {
    schresNFe,
    schresEvento,
    schprocNFe,
    schprocEventoNFe,
    schresCTe,
    schprocCTe,
    schprocCTeOS,
    schprocEventoCTe,
    schresMDFe,
    schprocMDFe,
    schprocEventoMDFe,
    schresBPe,
    schprocBPe,
    schprocEventoBPe,
    schprocGTVe
};

// The value names of TSchemaDFe, looked up by SchemaNameToSchemaDFe.
inline constexpr auto kSchemaDFeNames = CodeTable<TSchemaDFe>({
    {schresNFe, "schresNFe"},
    {schresEvento, "schresEvento"},
    {schprocNFe, "schprocNFe"},
    {schprocEventoNFe, "schprocEventoNFe"},
    {schresCTe, "schresCTe"},
    {schprocCTe, "schprocCTe"},
    {schprocCTeOS, "schprocCTeOS"},
    {schprocEventoCTe, "schprocEventoCTe"},
    {schresMDFe, "schresMDFe"},
    {schprocMDFe, "schprocMDFe"},
    {schprocEventoMDFe, "schprocEventoMDFe"},
    {schresBPe, "schresBPe"},
    {schprocBPe, "schprocBPe"},
    {schprocEventoBPe, "schprocEventoBPe"},
    {schprocGTVe, "schprocGTVe"},
});
static_assert(ListsValuesInOrder(kSchemaDFeNames, schprocGTVe));

// The value of a schema attribute such as "procNFe_v4.00": the part before the
// first "_", with "sch" put in front unless it already starts with it, matched
// against the value names ignoring ASCII case. Throws Exception for a name that
// no value has.
TSchemaDFe SchemaNameToSchemaDFe(std::string_view text);

}  // namespace vrel
