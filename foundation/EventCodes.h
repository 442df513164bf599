// Fiscal event types, their six-digit event codes (tpEvento) and names, and the
// registry of per-family code converters.
//
// Every value has one code, so value to code is a table indexed by ordinal. Code
// to value cannot be one table: several codes mean different events in different
// document families. Each family's conversion module registers its own converter
// under the family name at start-up; readers dispatch through
// CodeToTpEventoForDFe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrel {

enum TvogTpEvento : std::uint8_t {
    teNaoMapeado,
    teCCe,
    teCancelamento,
    teManifDestConfirmacao,
    teManifDestCiencia,
    teManifDestDesconhecimento,
    teManifDestOperNaoRealizada,
    teEncerramento,
    teEPEC,
    teInclusaoCondutor,
    teMultiModal,
    teRegistroPassagem,
    teRegistroPassagemBRId,
    teEPECNFe,
    teRegistroCTe,
    teRegistroPassagemNFeCancelado,
    teRegistroPassagemNFeRFID,
    teCTeCancelado,
    teMDFeCancelado,
    teVistoriaSuframa,
    tePedProrrog1,
    tePedProrrog2,
    teCanPedProrrog1,
    teCanPedProrrog2,
    teEventoFiscoPP1,
    teEventoFiscoPP2,
    teEventoFiscoCPP1,
    teEventoFiscoCPP2,
    teRegistroPassagemNFe,
    teConfInternalizacao,
    teCTeAutorizado,
    teMDFeAutorizado,
    tePrestDesacordo,
    teGTV,
    teMDFeAutorizado2,
    teNaoEmbarque,
    teMDFeCancelado2,
    teMDFeAutorizadoComCTe,
    teRegPasNfeProMDFe,
    teRegPasNfeProMDFeCte,
    teRegPasAutMDFeComCte,
    teCancelamentoMDFeAutComCTe,
    teAverbacaoExportacao,
    teAutCteComplementar,
    teCancCteComplementar,
    teCTeSubstituicao,
    teCTeAnulacao,
    teLiberacaoEPEC,
    teLiberacaoPrazoCanc,
    teAutorizadoRedespacho,
    teautorizadoRedespIntermed,
    teAutorizadoSubcontratacao,
    teautorizadoServMultimodal,
    teCancSubst,
    teAlteracaoPoltrona,
    teComprEntrega,
    teCancComprEntrega,
    teInclusaoDFe,
    teAutorizadoSubstituicao,
    teAutorizadoAjuste,
    teLiberacaoPrazoCancelado,
    tePagamentoOperacao,
    teExcessoBagagem,
    teEncerramentoFisco,
    teComprEntregaNFe,
    teCancComprEntregaNFe,
    teAtorInteressadoNFe,
    teComprEntregaCTe,
    teCancComprEntregaCTe,
    teConfirmaServMDFe,
    teAlteracaoPagtoServMDFe,
    teCancPrestDesacordo,
    teInsucessoEntregaCTe,
    teCancInsucessoEntregaCTe
};

// Number of named event types (the ordinals 0 .. kTpEventoCount - 1).
inline constexpr std::size_t kTpEventoCount = static_cast<std::size_t>(teCancInsucessoEntregaCTe) + 1;

// The six-digit event code of a value ("-99999" for teNaoMapeado); "" for an
// ordinal beyond the named values.
std::string TpEventoToCode(TvogTpEvento value);

// The event's name (used as a sub-folder of the events folder); "" for the
// values that have none.
std::string TpEventoToName(TvogTpEvento value);

// ---- Registry of per-family converters -------------------------------------

// Converter of one document family: the value of an event code; ok tells
// whether the family knows the code.
using TStrToTpEvento = TvogTpEvento (*)(bool& ok, std::string_view s);

struct TStrToTpEventoDFe {
    TStrToTpEvento StrToTpEventoMethod;
    std::string NomeDFe;  // family name, upper case
};

// The registered converters in registration order, one per family name. Filled
// during single-threaded start-up and only read afterwards.
const std::vector<TStrToTpEventoDFe>& TpEventoConverterList();

// Adds a family's converter. The name is stored in upper case; a second
// registration under the same name (in any case) is ignored, so the first stays.
void RegisterTpEventoConverter(TStrToTpEvento converter, std::string_view familyName);

// Converts an event code with the converter registered for the family (name in
// any case); teNaoMapeado with ok = false when the family has no converter.
TvogTpEvento CodeToTpEventoForDFe(bool& ok, std::string_view code, std::string_view familyName);

}  // namespace vrel
