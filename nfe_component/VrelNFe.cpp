// NF-e component: construction, DANFE link, status, the status-code sets,
// layouts and schema names, services-table lookups and e-mail.
#include "nfe_component/VrelNFe.h"

#include "foundation/VrelUtil_FilesIO.h"
#include "nfe_component/VrelDFeDANFeReport.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

// ---- Correction-letter holder -------------------------------------------------------------

TCartaCorrecao::TCartaCorrecao() : FCCe(std::make_unique<TEventoNFe>()) {}
TCartaCorrecao::~TCartaCorrecao() = default;

// ---- Construction --------------------------------------------------------------------------

TVrelNFe::TVrelNFe(TChave chave)
    : TVrelDFe(chave),
      FNotasFiscais(std::make_unique<TNotasFiscais>(*this)),
      FCartaCorrecao(std::make_unique<TCartaCorrecao>()),
      FEventoNFe(std::make_unique<TEventoNFe>()),
      FInutNFe(std::make_unique<TinutNFe>()) {}

// The container is built on first use even through a const component, hence the mutable member and
// the const_cast. The reference stays valid until the component is destroyed.
TWebServices& TVrelNFe::WebServices() const {
    if (!FWebServices) FWebServices = std::make_unique<TWebServices>(const_cast<TVrelNFe&>(*this));
    return *FWebServices;
}

TVrelNFe::~TVrelNFe() {
    // The printer is unlinked first, while the component is still whole, because SetDANFE calls
    // back into the printer, which reads DANFE() from here.
    SetDANFE(nullptr);
    FWebServices.reset();
    FNotasFiscais.reset();
    FCartaCorrecao.reset();
    FEventoNFe.reset();
    FInutNFe.reset();
    // WebServices() builds a new container whenever the pointer is empty, so a call made while the
    // members above are destroyed would bring it back. This last reset removes such a container
    // before the base destructor runs.
    FWebServices.reset();
}

std::unique_ptr<TConfiguracoes> TVrelNFe::CriarConfiguracoes() {
    // The static_cast in Configuracoes() relies on this being a TConfiguracoesNFe; a different
    // type here would make that cast invalid.
    return TConfiguracoes::Criar<TConfiguracoesNFe>(this);
}

// The name follows the configured model, not a loaded invoice. It is also the document name used
// for the services-table lookups and the EPEC schema file.
std::string TVrelNFe::GetNomeModeloDFe() { return ModeloDFToDocPrefix(Configuracoes().Geral().ModeloDF()); }

std::string TVrelNFe::GetNameSpaceURI() { return std::string(kNFeNamespaceURI); }

// ---- DANFE link ------------------------------------------------------------------------------

void TVrelNFe::SetDANFE(TVrelDFeDANFeReport* Value) {
    // Counterpart of the test in SetVrelNFe: when the printer calls back with the value already
    // stored, the exchange stops here.
    if (Value == FDANFE) return;
    if (FDANFE) FDANFE->RemoveFreeNotification(this);
    TVrelDFeDANFeReport* antigo = FDANFE;
    // Stored before the old printer is told to let go, so its call back sees that DANFE() has
    // moved on and does not clear the new link.
    FDANFE = Value;
    // The old printer lets go of this component only when it still points here.
    if (antigo && antigo->VrelNFe() == this) antigo->SetVrelNFe(nullptr);
    if (Value) {
        Value->FreeNotification(this);
        Value->SetVrelNFe(this);
    }
}

void TVrelNFe::Notification(TComponent* AComponent, TOperation Operation) {
    TVrelDFe::Notification(AComponent, Operation);
    // The printer is going away, so the pointer is cleared without calling it.
    if (Operation == opRemove && FDANFE && AComponent == static_cast<TComponent*>(FDANFE)) FDANFE = nullptr;
}

void TVrelNFe::SetStatus(TStatusVrelNFe stNewStatus) {
    // Setting the current status again does not fire the event. Otherwise the value is stored
    // first, so a handler that reads Status() sees the new one.
    if (stNewStatus == FStatus) return;
    FStatus = stNewStatus;
    if (OnStatusChange) OnStatusChange(this);
}

// ---- Status codes ------------------------------------------------------------------------------

bool TVrelNFe::CstatConfirmada(int AValue) {
    switch (AValue) {
        case 100: case 110: case 150: case 301: case 302: case 303: return true;
        default: return false;
    }
}

// Processed and confirmed share one set of codes, so a code added to CstatConfirmada changes both
// answers.
bool TVrelNFe::CstatProcessado(int AValue) { return CstatConfirmada(AValue); }

bool TVrelNFe::CstatCancelada(int AValue) {
    switch (AValue) {
        case 101: case 135: case 151: case 155: return true;
        default: return false;
    }
}

// ---- Layouts and schemas -------------------------------------------------------------------------

bool TVrelNFe::EhAutorizacao(TvogVersaoDF AVersao, TvogModeloDF AModelo, int AUFCodigo) {
    // The comparison depends on the enumerators of TvogVersaoDF being declared in ascending
    // version order.
    if (AVersao < ve310) return false;
    return !(AModelo == moNFCe && AVersao == ve310 && AUFCodigo == 13);
}

TSchemaNFe TVrelNFe::IdentificaSchema(const std::string& AXML) {
    // The kind is found by plain text search, and the first match wins, so the order of these
    // tests matters. The tags are left open because attributes may follow the name. Text with none
    // of the four markers is treated as an invoice.
    if (AXML.find("<infNFe") != std::string::npos) return schNfe;
    if (AXML.find("<infCanc") != std::string::npos) return schcancNFe;
    if (AXML.find("<infInut") != std::string::npos) return schInutNFe;
    if (AXML.find("<infEvento") == std::string::npos) return schNfe;

    std::string codigo;
    const auto ini = AXML.find("<tpEvento>");
    if (ini != std::string::npos) {
        // 10 is the length of "<tpEvento>", so the code starts right after the tag. A missing
        // opening or closing tag leaves the code empty.
        const auto inicio = ini + 10;
        const auto fim = AXML.find("</tpEvento>", inicio);
        if (fim != std::string::npos) codigo = Trim(AXML.substr(inicio, fim - inicio));
    }
    if (codigo == "110111") return schEnvEventoCancNFe;
    if (codigo == "210200" || codigo == "210210" || codigo == "210220" || codigo == "210240")
        return schEnvConfRecebto;
    if (codigo == "110140") return schEnvEPEC;
    // Every other event code, and an empty one, falls back to the correction-letter schema. A new
    // event type therefore needs its own test above this line.
    return schEnvCCe;
}

std::string TVrelNFe::NomeSchemaDoServico(const std::string& NomeServico) {
    bool ok = false;
    const TLayOut layout = ServiceKeyToLayOut(ok, NomeServico);
    // An unknown service key gives an empty name, which GerarNomeArqSchema passes on without
    // searching for a file.
    if (!ok) return {};
    return SchemaNFeToFileStem(LayOutToSchemaKind(layout));
}

std::string TVrelNFe::GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) {
    // The layout is turned into its service key so that both entry points share the lookup in
    // NomeSchemaDoServico.
    const std::string schema = NomeSchemaDoServico(LayOutToServiceKey(ALayOut));
    if (schema.empty()) return {};
    return LocalizarArquivoSchema(schema, VersaoServico);
}

std::string TVrelNFe::GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico) {
    // Version 0 means there is no version to put in the file name, so no name is built.
    if (VersaoServico == 0) return {};
    static const TFormatSettings ponto = InvariantFormatSettings();
    std::string nome = WithTrailingBackslash(Configuracoes().Arquivos().PathSchemas()) +
                       EventSchemaToFileStem(ASchemaEventoNFe);
    // The EPEC file name carries the model name between the stem and the version.
    if (ASchemaEventoNFe == schEnvEPEC) nome += GetNomeModeloDFe();
    // The invariant settings force a decimal point, since a comma from the locale would change the
    // file name. Version 1 ends as "_v1.00.xsd".
    return nome + "_v" + FormatFloat("0.00", VersaoServico, ponto) + ".xsd";
}

// ---- Services table ---------------------------------------------------------------------------------

void TVrelNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL, std::string& Servico,
                                  std::string& SoapAction) {
    const TConfiguracoesNFe& conf = Configuracoes();
    std::string uf = conf.WebServices().UF();
    switch (conf.Geral().FormaEmissao()) {
        case teSVCAN: uf = "SVC-AN"; break;
        case teSVCRS: uf = "SVC-RS"; break;
        default: break;
    }
    // Versao goes in as the configured version and is passed on by reference, so the value the
    // caller had in it is ignored.
    Versao = VersaoDFToNumber(conf.Geral().VersaoDF());
    // The texts are emptied so that nothing left from an earlier lookup by the caller reaches the
    // base call.
    URL.clear();
    Servico.clear();
    SoapAction.clear();
    TVrelDFe::LerServicoDeParams(GetNomeModeloDFe(), uf, conf.WebServices().Ambiente(),
                                 LayOutToServiceKey(LayOutServico), Versao, URL, Servico, SoapAction);
}

std::string TVrelNFe::LerVersaoDeParams(TLayOut LayOutServico) {
    const TConfiguracoesNFe& conf = Configuracoes();
    const double versao =
        TVrelDFe::LerVersaoDeParams(GetNomeModeloDFe(), conf.WebServices().UF(), conf.WebServices().Ambiente(),
                                    LayOutToServiceKey(LayOutServico), VersaoDFToNumber(conf.Geral().VersaoDF()));
    static const TFormatSettings ponto = InvariantFormatSettings();
    // Two decimals with a point, so version 4 is returned as "4.00".
    return FormatFloat("0.00", versao, ponto);
}

// ---- E-mail ---------------------------------------------------------------------------------------------

void TVrelNFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto, const TStringList* sMensagem,
                           const TStringList* sCC, const TStringList* Anexos, TStream* StreamNFe,
                           const std::string& NomeArq, const TStringList* sReplyTo, const TStringList* sBCC) {
    SetStatus(stNFeEmail);
    try {
        TVrelDFe::EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, StreamNFe, NomeArq, sReplyTo, sBCC);
    } catch (...) {
        // The status is reset before rethrowing, so OnStatusChange announces stIdle before the
        // caller sees the exception. It goes to stIdle, not back to whatever status was set before
        // the call.
        SetStatus(stIdle);
        throw;
    }
    SetStatus(stIdle);
}

}  // namespace vrel
