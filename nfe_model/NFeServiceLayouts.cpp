#include "nfe_model/NFeServiceLayouts.h"

#include <array>

namespace vrel {

namespace {

// Schema kind of each layout's request document, indexed by the layout's ordinal.
constexpr std::array<TSchemaNFe, static_cast<std::size_t>(LayNFCeEPEC) + 1> kLayOutSchemaKinds{{
    schNfe,          // LayNfeRecepcao
    schconsReciNFe,  // LayNfeRetRecepcao
    schcancNFe,      // LayNfeCancelamento
    schInutNFe,      // LayNfeInutilizacao
    schconsSitNFe,   // LayNfeConsulta
    schconsStatServ, // LayNfeStatusServico
    schconsCad,      // LayNfeCadastro
    schenvEvento,    // LayNFeCCe
    schenvEvento,    // LayNFeEvento
    schenvEvento,    // LayNFeEventoAN
    schconsNFeDest,  // LayNFeConsNFeDest
    schdownloadNFe,  // LayNFeDownloadNFe
    schNfe,          // LayNfeAutorizacao
    schretEnviNFe,   // LayNfeRetAutorizacao
    schadmCscNFCe,   // LayAdministrarCSCNFCe
    schdistDFeInt,   // LayDistDFeInt
    scheventoEPEC,   // LayNFCeEPEC
}};

}  // namespace

TSchemaNFe LayOutToSchemaKind(TLayOut layout) {
    const auto ordinal = static_cast<std::size_t>(layout);
    return ordinal < kLayOutSchemaKinds.size() ? kLayOutSchemaKinds[ordinal] : schErro;
}

std::string SchemaNFeToFileStem(TSchemaNFe schema) {
    const std::string name = LookupCodeByEnum(schema, kSchemaNFeNames);
    return name.size() > 3 ? name.substr(3) : std::string();
}

void RegisterNFeEventCodes() { RegisterTpEventoConverter(CodeToTpEventoNFe, "NFe"); }

}  // namespace vrel
