// The NF-e web-service layouts with their service names and schema kinds, the
// schema-file stems, and the NF-e family's event-code converter.
#pragma once

#include "foundation/ConversionTable.h"
#include "foundation/EventCodes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// The tax-authority service a web-service operation talks to.
enum TLayOut : std::uint8_t {
    LayNfeRecepcao,
    LayNfeRetRecepcao,
    LayNfeCancelamento,
    LayNfeInutilizacao,
    LayNfeConsulta,
    LayNfeStatusServico,
    LayNfeCadastro,
    LayNFeCCe,
    LayNFeEvento,
    LayNFeEventoAN,
    LayNFeConsNFeDest,
    LayNFeDownloadNFe,
    LayNfeAutorizacao,
    LayNfeRetAutorizacao,
    LayAdministrarCSCNFCe,
    LayDistDFeInt,
    LayNFCeEPEC
};

// Schema kinds; schErro stands for no schema.
enum TSchemaNFe : std::uint8_t {
    schErro,
    schNfe,
    schcancNFe,
    schInutNFe,
    schEnvCCe,
    schEnvEventoCancNFe,
    schEnvConfRecebto,
    schEnvEPEC,
    schconsReciNFe,
    schconsSitNFe,
    schconsStatServ,
    schconsCad,
    schenvEvento,
    schconsNFeDest,
    schdownloadNFe,
    schretEnviNFe,
    schadmCscNFCe,
    schdistDFeInt,
    scheventoEPEC,
    schCancSubst,
    schPedProrrog1,
    schPedProrrog2,
    schCanPedProrrog1,
    schCanPedProrrog2,
    schManifDestConfirmacao,
    schManifDestCiencia,
    schManifDestDesconhecimento,
    schManifDestOperNaoRealizada,
    schCompEntrega,
    schCancCompEntrega,
    schAtorInteressadoNFe
};

// Service names. Three layouts share "RecepcaoEvento"; read back it gives the
// last of them, LayNFeEventoAN.
inline constexpr auto kLayOutServiceKeys = CodeTable<TLayOut>({
    {LayNfeRecepcao, "NfeRecepcao"},
    {LayNfeRetRecepcao, "NfeRetRecepcao"},
    {LayNfeCancelamento, "NfeCancelamento"},
    {LayNfeInutilizacao, "NfeInutilizacao"},
    {LayNfeConsulta, "NfeConsultaProtocolo"},
    {LayNfeStatusServico, "NfeStatusServico"},
    {LayNfeCadastro, "NfeConsultaCadastro"},
    {LayNFeCCe, "RecepcaoEvento"},
    {LayNFeEvento, "RecepcaoEvento"},
    {LayNFeEventoAN, "RecepcaoEvento"},
    {LayNFeConsNFeDest, "NfeConsultaDest"},
    {LayNFeDownloadNFe, "NfeDownloadNF"},
    {LayNfeAutorizacao, "NfeAutorizacao"},
    {LayNfeRetAutorizacao, "NfeRetAutorizacao"},
    {LayAdministrarCSCNFCe, "AdministrarCSCNFCe"},
    {LayDistDFeInt, "NFeDistribuicaoDFe"},
    {LayNFCeEPEC, "EventoEPEC"},
});
static_assert(ListsValuesInOrder(kLayOutServiceKeys, LayNFCeEPEC));

inline std::string LayOutToServiceKey(TLayOut layout) { return LookupCodeByEnum(layout, kLayOutServiceKeys); }
inline TLayOut ServiceKeyToLayOut(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kLayOutServiceKeys);
}

// The schema kind of a layout's request document; schErro beyond the layouts.
TSchemaNFe LayOutToSchemaKind(TLayOut layout);

// The value names of TSchemaNFe.
inline constexpr auto kSchemaNFeNames = CodeTable<TSchemaNFe>({
    {schErro, "schErro"},
    {schNfe, "schNfe"},
    {schcancNFe, "schcancNFe"},
    {schInutNFe, "schInutNFe"},
    {schEnvCCe, "schEnvCCe"},
    {schEnvEventoCancNFe, "schEnvEventoCancNFe"},
    {schEnvConfRecebto, "schEnvConfRecebto"},
    {schEnvEPEC, "schEnvEPEC"},
    {schconsReciNFe, "schconsReciNFe"},
    {schconsSitNFe, "schconsSitNFe"},
    {schconsStatServ, "schconsStatServ"},
    {schconsCad, "schconsCad"},
    {schenvEvento, "schenvEvento"},
    {schconsNFeDest, "schconsNFeDest"},
    {schdownloadNFe, "schdownloadNFe"},
    {schretEnviNFe, "schretEnviNFe"},
    {schadmCscNFCe, "schadmCscNFCe"},
    {schdistDFeInt, "schdistDFeInt"},
    {scheventoEPEC, "scheventoEPEC"},
    {schCancSubst, "schCancSubst"},
    {schPedProrrog1, "schPedProrrog1"},
    {schPedProrrog2, "schPedProrrog2"},
    {schCanPedProrrog1, "schCanPedProrrog1"},
    {schCanPedProrrog2, "schCanPedProrrog2"},
    {schManifDestConfirmacao, "schManifDestConfirmacao"},
    {schManifDestCiencia, "schManifDestCiencia"},
    {schManifDestDesconhecimento, "schManifDestDesconhecimento"},
    {schManifDestOperNaoRealizada, "schManifDestOperNaoRealizada"},
    {schCompEntrega, "schCompEntrega"},
    {schCancCompEntrega, "schCancCompEntrega"},
    {schAtorInteressadoNFe, "schAtorInteressadoNFe"},
});
static_assert(ListsValuesInOrder(kSchemaNFeNames, schAtorInteressadoNFe));

// Stem of a schema's file name: the value name without its leading "sch"
// (schconsReciNFe gives "consReciNFe"); "" beyond the named values.
std::string SchemaNFeToFileStem(TSchemaNFe schema);

// File-name stems of the event schemas: "e" followed by the event code.
inline constexpr auto kEventSchemaFileStems = CodeTable<TSchemaNFe>({
    {schEnvCCe, "e110110"},
    {schcancNFe, "e110111"},
    {schCancSubst, "e110112"},
    {schEnvEPEC, "e110140"},
    {schPedProrrog1, "e111500"},
    {schPedProrrog2, "e111501"},
    {schCanPedProrrog1, "e111502"},
    {schCanPedProrrog2, "e111503"},
    {schManifDestConfirmacao, "e210200"},
    {schManifDestCiencia, "e210210"},
    {schManifDestDesconhecimento, "e210220"},
    {schManifDestOperNaoRealizada, "e210240"},
    {schCompEntrega, "e110130"},
    {schCancCompEntrega, "e110131"},
    {schAtorInteressadoNFe, "e110150"},
});

// "" for a schema kind that is not an event schema.
inline std::string EventSchemaToFileStem(TSchemaNFe schema) {
    return LookupCodeByEnum(schema, kEventSchemaFileStems);
}

// Event codes of the NF-e family. "110112" is teCancSubst here, not
// teEncerramento; an unlisted code gives teNaoMapeado with ok = false.
inline constexpr auto kTpEventoNFeCodes = CodeTable<TvogTpEvento>({
    {teNaoMapeado, "-99999"},
    {teCCe, "110110"},
    {teCancelamento, "110111"},
    {teCancSubst, "110112"},
    {teEPECNFe, "110140"},
    {tePedProrrog1, "111500"},
    {tePedProrrog2, "111501"},
    {teCanPedProrrog1, "111502"},
    {teCanPedProrrog2, "111503"},
    {teManifDestConfirmacao, "210200"},
    {teManifDestCiencia, "210210"},
    {teManifDestDesconhecimento, "210220"},
    {teManifDestOperNaoRealizada, "210240"},
    {teRegistroCTe, "610600"},
    {teMDFeAutorizadoComCTe, "610614"},
    {teAverbacaoExportacao, "790700"},
    {teVistoriaSuframa, "990900"},
    {teConfInternalizacao, "990910"},
    {teComprEntrega, "110180"},
    {teRegPasAutMDFeComCte, "610554"},
    {teRegPasNfeProMDFe, "610510"},
    {teCancelamentoMDFeAutComCTe, "610615"},
    {teMDFeAutorizado, "610610"},
    {teComprEntregaNFe, "110130"},
    {teCancComprEntregaNFe, "110131"},
    {teAtorInteressadoNFe, "110150"},
    {teComprEntregaCTe, "610130"},
    {teCancComprEntregaCTe, "610131"},
    {teCTeCancelado, "610601"},
});

// The NF-e family's converter (a TStrToTpEvento).
inline TvogTpEvento CodeToTpEventoNFe(bool& ok, std::string_view s) {
    return LookupEnumByCode(ok, s, kTpEventoNFeCodes);
}

// Registers CodeToTpEventoNFe in the event-code registry under "NFe". Call once
// at program start, before any reader dispatches an event code; further calls
// change nothing.
void RegisterNFeEventCodes();

}  // namespace vrel
