/*
 * Converts fiscal event values to their codes and names, and hands the opposite direction to
 * converters registered per document family. The first direction indexes one constant table by the
 * value's ordinal, so the table must stay in declaration order, which is checked at compile time.
 * The other direction can't use that table alone because several events share a code, so the
 * caller also gives a family name that selects the converter. Converters must therefore be
 * registered before the first lookup that needs them.
 */
#include "foundation/EventCodes.h"

#include "platform/Text.h"

#include <array>

namespace vrel {

namespace {

// One table row; both views point at string literals, so they stay valid for the whole run.
struct TEventInfo {
    TvogTpEvento Value;
    // Not unique: "110112" belongs to both teEncerramento and teCancSubst, so a code alone doesn't
    // identify a value.
    std::string_view Code;
    std::string_view Name;  // empty for the values without a name
};

// One row per value, in declaration order (checked below).
constexpr std::array<TEventInfo, kTpEventoCount> kEvents{{
    {teNaoMapeado, "-99999", "NaoMapeado"},
    {teCCe, "110110", "CCe"},
    {teCancelamento, "110111", "Cancelamento"},
    {teManifDestConfirmacao, "210200", "ManifDestConfirmacao"},
    {teManifDestCiencia, "210210", "ManifDestCiencia"},
    {teManifDestDesconhecimento, "210220", "ManifDestDesconhecimento"},
    {teManifDestOperNaoRealizada, "210240", "ManifDestOperNaoRealizada"},
    {teEncerramento, "110112", "Encerramento"},
    {teEPEC, "110113", "EPEC"},
    {teInclusaoCondutor, "110114", "InclusaoCondutor"},
    {teMultiModal, "110160", "MultiModal"},
    {teRegistroPassagem, "310620", "RegistroPassagem"},
    {teRegistroPassagemBRId, "510620", "RegistroPassagemBRId"},
    {teEPECNFe, "110140", "EPECNFe"},
    {teRegistroCTe, "610600", "RegistroCTe"},
    {teRegistroPassagemNFeCancelado, "610501", "RegistroPassagemNFeCancelado"},
    {teRegistroPassagemNFeRFID, "610550", "RegistroPassagemNFeRFID"},
    {teCTeCancelado, "610601", "CTeCancelado"},
    {teMDFeCancelado, "610611", "MDFeCancelado"},
    {teVistoriaSuframa, "990900", "VistoriaSuframa"},
    {tePedProrrog1, "111500", "PedProrrog1"},
    {tePedProrrog2, "111501", "PedProrrog2"},
    {teCanPedProrrog1, "111502", "CanPedProrrog1"},
    {teCanPedProrrog2, "111503", "CanPedProrrog2"},
    {teEventoFiscoPP1, "411500", "EventoFiscoPP1"},
    {teEventoFiscoPP2, "411501", "EventoFiscoPP2"},
    {teEventoFiscoCPP1, "411502", "EventoFiscoCPP1"},
    {teEventoFiscoCPP2, "411503", "EventoFiscoCPP2"},
    {teRegistroPassagemNFe, "610500", "RegistroPassagemNFe"},
    {teConfInternalizacao, "990910", "ConfInternalizacao"},
    {teCTeAutorizado, "000000", "CTeAutorizado"},
    {teMDFeAutorizado, "610610", "MDFeAutorizado"},
    {tePrestDesacordo, "610110", "PrestDesacordo"},
    {teGTV, "110170", "GTV"},
    {teMDFeAutorizado2, "310610", "MDFeAutorizado2"},
    {teNaoEmbarque, "110115", "NaoEmbarque"},
    {teMDFeCancelado2, "310611", "MDFeCancelado2"},
    {teMDFeAutorizadoComCTe, "610614", "MDFeAutorizadoComCTe"},
    {teRegPasNfeProMDFe, "610510", "RegPasNfeProMDFe"},
    {teRegPasNfeProMDFeCte, "610514", "RegPasNfeProMDFeCte"},
    {teRegPasAutMDFeComCte, "610554", "RegPasAutMDFeComCte"},
    {teCancelamentoMDFeAutComCTe, "610615", "CancelamentoMDFeAutComCTe"},
    {teAverbacaoExportacao, "790700", "AverbacaoExportacao"},
    {teAutCteComplementar, "240130", "AutCteComplementar"},
    {teCancCteComplementar, "240131", "CancCteComplementar"},
    {teCTeSubstituicao, "240140", "CTeSubstituicao"},
    {teCTeAnulacao, "240150", "CTeAnulacao"},
    {teLiberacaoEPEC, "240160", "LiberacaoEPEC"},
    {teLiberacaoPrazoCanc, "240170", "LiberacaoPrazoCanc"},
    {teAutorizadoRedespacho, "440130", "AutorizadoRedespacho"},
    {teautorizadoRedespIntermed, "440140", "AutorizadoRedespIntermed"},
    {teAutorizadoSubcontratacao, "440150", "AutorizadoSubcontratacao"},
    {teautorizadoServMultimodal, "440160", "AutorizadoServMultimodal"},
    {teCancSubst, "110112", "CancelamentoPorSubstituicao"},
    {teAlteracaoPoltrona, "110116", "AlteracaoPoltrona"},
    {teComprEntrega, "110180", ""},
    {teCancComprEntrega, "110181", ""},
    {teInclusaoDFe, "110115", ""},
    {teAutorizadoSubstituicao, "240140", ""},
    {teAutorizadoAjuste, "240150", ""},
    {teLiberacaoPrazoCancelado, "240170", ""},
    {tePagamentoOperacao, "110116", ""},
    {teExcessoBagagem, "110117", "ExcessoBagagem"},
    {teEncerramentoFisco, "310112", "EncerramentoFisco"},
    {teComprEntregaNFe, "110130", "ComprEntregaNFe"},
    {teCancComprEntregaNFe, "110131", "CancComprEntregaNFe"},
    {teAtorInteressadoNFe, "110150", "AtorInteressadoNFe"},
    {teComprEntregaCTe, "610130", "ComprEntregaCTe"},
    {teCancComprEntregaCTe, "610131", "CancComprEntregaCTe"},
    {teConfirmaServMDFe, "110117", ""},
    {teAlteracaoPagtoServMDFe, "110118", ""},
    {teCancPrestDesacordo, "610111", "CancPrestDesacordo"},
    {teInsucessoEntregaCTe, "110190", "InsucessoEntregaCTe"},
    {teCancInsucessoEntregaCTe, "110191", "CancInsucessoEntregaCTe"},
}};

// Also catches a row left out at the end: the array fills it with zeros, and ordinal 0 doesn't
// match its index.
consteval bool EventsInDeclarationOrder() {
    for (std::size_t i = 0; i < kEvents.size(); ++i)
        if (static_cast<std::size_t>(kEvents[i].Value) != i) return false;
    return true;
}
static_assert(EventsInDeclarationOrder(), "the event table must be indexed by ordinal");

// Returns the row for a value, or null when its ordinal lies outside the table. A negative ordinal
// becomes a huge unsigned number in the cast, so the single upper-bound test rejects it too.
const TEventInfo* EventInfo(TvogTpEvento value) {
    const auto ordinal = static_cast<std::size_t>(value);
    return ordinal < kEvents.size() ? &kEvents[ordinal] : nullptr;
}

// The registry itself: created on first use, emptied when the program ends.
std::vector<TStrToTpEventoDFe>& ConverterRegistry() {
    // Being local to the function, the list exists even when a registration runs during the
    // start-up of another source file.
    static std::vector<TStrToTpEventoDFe> registry;
    return registry;
}

}  // namespace

// Gives empty text only for an ordinal outside the table; teNaoMapeado has a row and yields
// "-99999".
std::string TpEventoToCode(TvogTpEvento value) {
    const TEventInfo* info = EventInfo(value);
    return info ? std::string(info->Code) : std::string();
}

// Empty text has two meanings here: an ordinal outside the table, or a row without a name, such as
// teComprEntrega.
std::string TpEventoToName(TvogTpEvento value) {
    const TEventInfo* info = EventInfo(value);
    return info ? std::string(info->Name) : std::string();
}

// The reference is to the live list, so a later registration shows through it and may invalidate
// iterators held by the caller.
const std::vector<TStrToTpEventoDFe>& TpEventoConverterList() { return ConverterRegistry(); }

// The first converter registered for a family stays: a repeated name, compared after upper-casing,
// is ignored, so "CTe" followed by "cte" leaves one entry.
void RegisterTpEventoConverter(TStrToTpEvento converter, std::string_view familyName) {
    if (converter == nullptr) return;  // a null converter could only crash a later dispatch
    std::string name = UpperCase(familyName);
    std::vector<TStrToTpEventoDFe>& registry = ConverterRegistry();
    for (const TStrToTpEventoDFe& entry : registry)
        if (entry.NomeDFe == name) return;
    // The name is moved only here, after the loop has finished comparing against it.
    registry.push_back({converter, std::move(name)});
}

// Finds the family by its upper-cased name and passes the code on unchanged; the value and ok are
// then whatever that converter gives. An unregistered family yields teNaoMapeado with ok false.
TvogTpEvento CodeToTpEventoForDFe(bool& ok, std::string_view code, std::string_view familyName) {
    ok = false;
    TvogTpEvento result = teNaoMapeado;
    const std::string name = UpperCase(familyName);
    // No early exit is needed, since registration keeps the names unique and at most one converter
    // runs.
    for (const TStrToTpEventoDFe& entry : ConverterRegistry())
        if (entry.NomeDFe == name) result = entry.StrToTpEventoMethod(ok, code);
    return result;
}

}  // namespace vrel
