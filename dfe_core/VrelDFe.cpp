// Base fiscal component: construction steps, file writing, log and errors,
// links to mail and middleware components, e-mail.
#include "dfe_core/VrelDFe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dfe_core/GravarArquivo.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Builds the component in a fixed order, then serves three jobs on top of it: saving XML text,
// resolving a service to its address and version, and mailing. Resolution loads the table once
// into an index, looks for a versioned key in a section, follows "Usar" from section to section
// until an address turns up, and lets the schema files settle the version. Failures while saving
// pass through GerarException, where a log handler can take them; lookup and mail errors are
// thrown directly. The linked mail and middleware components are not owned, so their pointers are
// cleared when those components go away.
constexpr std::string_view kMarcadorRemovido = "<-><->";

}  // namespace

// ---- Construction ---------------------------------------------------------------------

TVrelDFe::TVrelDFe(TChave) : FPSeparadorVersaoSchema("_v") {}

// Runs after the constructor because it calls virtual methods, which would not reach a derived
// class from inside the base constructor. The configuration comes first, since the rest of the
// steps read it.
void TVrelDFe::Construir() {
    FPConfiguracoes = CriarConfiguracoes();
    FPConfiguracoes->SetName("Configuracoes");

    FMAIL = nullptr;
    FIntegrador = nullptr;
    // While the configuration was being created SSL() still returned nullptr, so its setters could
    // only store their values. The block of Set calls below hands those stored values to the new
    // facade; a setting left out of it reaches the facade only when it is changed later.
    FSSL = std::make_unique<TDFeSSL>();
    FListaDeSchemas = std::make_unique<TStringList>();
    FPathSchemas.clear();

    const TCertificadosConf& cert = FPConfiguracoes->Certificados();
    const TWebServicesConf& ws = FPConfiguracoes->WebServices();
    const TGeralConf& geral = FPConfiguracoes->Geral();
    FSSL->SetURLPFX(cert.URLPFX());
    FSSL->SetArquivoPFX(cert.ArquivoPFX());
    FSSL->SetDadosPFX(cert.DadosPFX());
    FSSL->SetNameSpaceURI(GetNameSpaceURI());
    FSSL->SetNumeroSerie(cert.NumeroSerie());
    FSSL->SetSenha(cert.Senha());
    FSSL->SetProxyHost(ws.ProxyHost());
    FSSL->SetProxyPass(ws.ProxyPass());
    FSSL->SetProxyPort(ws.ProxyPort());
    FSSL->SetProxyUser(ws.ProxyUser());
    FSSL->SetTimeOut(ws.TimeOut());
    FSSL->SetTimeOutPorThread(ws.TimeOutPorThread());
    FSSL->SetSSLCryptLib(geral.SSLCryptLib());
    FSSL->SetSSLHttpLib(geral.SSLHttpLib());
    FSSL->SetSSLXmlSignLib(geral.SSLXmlSignLib());
    // Transport warnings (a server not checked) go to the component's log.
    FSSL->OnAviso = [this](const std::string& aviso) {
        // The handler's answer is dropped on purpose: a warning is logged and never becomes an
        // exception.
        bool tratado = false;
        FazerLog(aviso, tratado);
    };

    OnGerarLog = nullptr;
    OnTransmit = nullptr;
    OnTransmitError = nullptr;
    FPIniParams = std::make_unique<TMemIniFile>("");
    FPIniParamsCarregado = false;
    // Fixes the services file's default while ResourceName is the configuration's own.
    static_cast<void>(FPConfiguracoes->Arquivos().IniServicos());
}

TVrelDFe::~TVrelDFe() {
    // Going through the setters withdraws this object from the linked components' notification
    // lists, so they do not call back into a destroyed component.
    SetMAIL(nullptr);
    SetIntegrador(nullptr);
}

std::unique_ptr<TConfiguracoes> TVrelDFe::CriarConfiguracoes() { return TConfiguracoes::Criar(this); }

std::string TVrelDFe::GetNomeModeloDFe() { return {}; }

std::string TVrelDFe::GetNameSpaceURI() { return {}; }

const TTimeZoneConf& TVrelDFe::TimeZoneConf() const { return FPConfiguracoes->WebServices().TimeZoneConf(); }

std::string TVrelDFe::UF() const { return FPConfiguracoes->WebServices().UF(); }

// ---- Links ------------------------------------------------------------------------------

void TVrelDFe::SetMAIL(TVrelMail* AValue) {
    // Without this exit, setting the same component again would withdraw and repeat the
    // registration for nothing.
    if (AValue == FMAIL) return;
    if (FMAIL) FMAIL->RemoveFreeNotification(this);
    FMAIL = AValue;
    if (FMAIL) FMAIL->FreeNotification(this);
}

void TVrelDFe::SetIntegrador(TVrelIntegrador* AValue) {
    if (AValue == FIntegrador) return;
    if (FIntegrador) FIntegrador->RemoveFreeNotification(this);
    FIntegrador = AValue;
    if (FIntegrador) FIntegrador->FreeNotification(this);
}

// Called when a component this one registered with is removed. Clearing the matching pointer keeps
// EnviarEmail and the destructor from using a component that no longer exists.
void TVrelDFe::Notification(TComponent* AComponent, TOperation Operation) {
    TVrelComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (FMAIL && AComponent == FMAIL)
        FMAIL = nullptr;
    else if (FIntegrador && AComponent == FIntegrador)
        FIntegrador = nullptr;
}

// ---- Log and errors -----------------------------------------------------------------------

void TVrelDFe::FazerLog(const std::string& Msg, bool& Tratado) {
    // Reset before the handler runs, so an empty message or an absent handler counts as not
    // handled and GerarException goes on to throw.
    Tratado = false;
    if (!Msg.empty() && OnGerarLog) OnGerarLog(Msg, Tratado);
}

// Returns normally when the handler sets Tratado, so a caller must be ready to continue after it,
// as Gravar does by returning false. With an inner exception the text has two parts, for example
// "Erro ao salvar.", a line break, and the inner message.
void TVrelDFe::GerarException(const std::string& Msg, const std::exception* E) {
    std::string texto = Msg;
    if (E) texto += "\r\n" + std::string(E->what());
    bool tratado = false;
    FazerLog("ERRO: " + texto, tratado);
    if (!tratado) throw EVrelDFeException(std::move(texto), 0);
}

// ---- Writing files ------------------------------------------------------------------------------

bool TVrelDFe::Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML, const std::string& aPath,
                      bool ConteudoEhUTF8) {
    try {
        const std::string nome = ExtractFileName(NomeArquivo);
        // Thrown inside the try, so it also reaches the log and comes out wrapped in "Erro ao
        // salvar.".
        if (nome.empty()) throw EVrelDFeException("Nome de arquivo não informado");
        // The folder is taken from the file name itself, then from aPath, then from the configured
        // PathSalvar; the first that is not empty wins.
        std::string pasta = ExtractFilePath(NomeArquivo);
        if (pasta.empty()) pasta = aPath;
        if (pasta.empty()) pasta = FPConfiguracoes->Arquivos().PathSalvar();
        pasta = WithTrailingBackslash(pasta);

        // The usual text (declared UTF-8, no markers) is written without a copy.
        std::string ajustado;
        // Points either at the caller's text or at ajustado, which therefore has to live until the
        // write below. Where ajustado is rebuilt from itself, the right-hand side is complete
        // before the assignment replaces it.
        const std::string* conteudo = &ConteudoXML;
        if (ConteudoXML.find(kMarcadorRemovido) != std::string::npos) {
            ajustado = RemoveAllOccurrences(kMarcadorRemovido, ConteudoXML);
            conteudo = &ajustado;
        }
        if (!DeclaresUtf8(*conteudo)) {
            // A text marked as UTF-8 without a declaration of its own gets
            // one; any other text has its declaration replaced (and a text
            // naming another encoding is decoded once).
            if (ConteudoEhUTF8 && GetXmlDeclaration(*conteudo).empty())
                ajustado = std::string(kUtf8XmlDeclaration) + *conteudo;
            else
                ajustado = EnsureUtf8XmlDeclared(*conteudo);
            conteudo = &ajustado;
        }

        if (!DirectoryExists(pasta)) ForceDirectories(pasta);
        GravarArquivoSubstituindo(pasta + nome, *conteudo);
        return true;
    } catch (const std::exception& e) {
        GerarException("Erro ao salvar.", &e);
        return false;
    }
}

// ---- Services table ----------------------------------------------------------------------------

namespace {

// The version as it is written in a key: two decimals and ".".
std::string TextoVersaoChave(double versao) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", versao);
    return buf;
}

// Versions are compared in hundredths, the precision the keys carry.
long long Centesimos(double versao) { return std::llround(versao * 100.0); }

std::string Aspas(const std::string& texto) { return "\"" + texto + "\""; }

}  // namespace

// With false the index is rebuilt from the current Params, which is how lines changed after the
// first load take effect. The file or resource is read only when Params is empty, so lines set by
// hand are kept.
void TVrelDFe::CarregarTabelaServicos(bool ApenasSeNaoCarregada) {
    if (ApenasSeNaoCarregada && FPIniParamsCarregado) return;
    TWebServicesConf& ws = FPConfiguracoes->WebServices();
    if (ws.Params().Count() == 0) ws.LerParams();
    FPIniParams->SetStrings(ws.Params());
    FTabelaServicos.Carregar(*FPIniParams);
    FPIniParamsCarregado = true;
}

const TTabelaServicos::TSecao* TVrelDFe::LerChaveDaSecao(const std::string& NomeSessao,
                                                          const std::string& NomeServico, double& Versao,
                                                          std::string& Valor) {
    Valor.clear();
    const double desejada = Versao;
    CarregarTabelaServicos(true);
    const TTabelaServicos::TSecao* secao = FTabelaServicos.Secao(NomeSessao);
    if (secao == nullptr) return nullptr;

    const std::string prefixo = UpperCase(NomeServico + "_");
    std::string chave = prefixo + TextoVersaoChave(desejada);
    double encontrada = secao->Valor(chave).empty() ? 0 : desejada;
    if (encontrada == 0) {
        // The highest version not above the wanted one; of equal versions the first in table order.
        for (const auto& [nome, valor] : secao->Chaves) {
            // The prefix is upper case and this comparison is exact, so it relies on Chaves
            // holding its names in upper case.
            if (nome.size() < prefixo.size() || nome.compare(0, prefixo.size(), prefixo) != 0) continue;
            // A longer service name that starts with the same prefix leaves a remainder that is
            // not a number; it converts to 0 and fails the test below.
            const double v = ConverterVersaoSchema(nome.substr(prefixo.size()));
            if (Centesimos(v) > Centesimos(encontrada) && Centesimos(v) <= Centesimos(desejada)) {
                encontrada = v;
                chave = nome;
            }
        }
    }
    Versao = encontrada;
    Valor = encontrada > 0 ? secao->Valor(chave) : secao->Valor(NomeServico);
    return secao;
}

// The section pointer is dropped, so a missing section and a missing key both give an empty URL.
// Versao tells them apart: unchanged for the section, 0 for the key.
void TVrelDFe::LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                                       double& Versao, std::string& URL) {
    LerChaveDaSecao(NomeSessao, NomeServico, Versao, URL);
}

void TVrelDFe::LerDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                           std::string& Servico) {
    LerChaveDaSecao(NomeSessao, NomeServico, Versao, Servico);
}

// Works in three stages: read the section for this model, state and environment, follow
// redirections while the URL is empty, then let the schema files settle the version. The caller's
// Versao stays the wanted version throughout and is assigned only at the end, so an exception
// leaves it as it was.
void TVrelDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                  TvogTipoAmbiente TipoAmbiente, const std::string& NomeServico, double& Versao,
                                  std::string& URL, std::string& Servico, std::string& SoapAction) {
    if (ModeloDFe.empty()) throw EVrelDFeException("ModeloDFe não pode ser vazio");
    if (UF.empty()) throw EVrelDFeException("UF não pode ser vazia");
    const std::string& recurso = FPConfiguracoes->WebServices().ResourceName();

    // URL, then namespace and action through the section's WSDL and SoapAction
    // keys. The version settled is the one of the key that gave the URL: the
    // namespace and action are read at that version and never change it.
    const auto lerSecao = [&](const std::string& nome, double& versaoUrl) -> const TTabelaServicos::TSecao* {
        // Every section starts again from the wanted version, not from what a previous section
        // settled on.
        versaoUrl = Versao;
        const TTabelaServicos::TSecao* secao = LerChaveDaSecao(nome, NomeServico, versaoUrl, URL);
        Servico.clear();
        SoapAction.clear();
        if (secao == nullptr) return nullptr;
        // A URL found under a key without a version leaves 0 here; the namespace and action are
        // then looked up at the wanted version.
        const double base = versaoUrl > 0 ? versaoUrl : Versao;
        if (const std::string& wsdl = secao->Valor("WSDL"); !wsdl.empty()) {
            double v = base;
            LerChaveDaSecao(wsdl, NomeServico, v, Servico);
        }
        if (const std::string& acao = secao->Valor("SoapAction"); !acao.empty()) {
            double v = base;
            LerChaveDaSecao(acao, NomeServico, v, SoapAction);
        }
        return secao;
    };

    // Model "NFe" and state "SP" give "NFe_SP_P" in production and "NFe_SP_H" in any other
    // environment.
    std::string nomeSecao = ModeloDFe + "_" + UF + "_" + (TipoAmbiente == taProducao ? "P" : "H");
    double v = 0;
    const TTabelaServicos::TSecao* secao = lerSecao(nomeSecao, v);

    // Follows "Usar" while no URL was found; a section reached twice is a loop.
    std::vector<std::string> visitadas;
    while (URL.empty()) {
        // If A points to B and B back to A, A and B are recorded in the first two passes and the
        // third finds A again and throws. Letter case is ignored, so a different spelling cannot
        // keep the loop going.
        for (const std::string& ja : visitadas)
            if (SameText(ja, nomeSecao))
                throw EVrelDFeException("Redirecionamento circular detectado: Sessão " + Aspas(nomeSecao) +
                                        " no arquivo " + Aspas(recurso));
        visitadas.push_back(nomeSecao);
        if (secao == nullptr)
            throw EVrelDFeException("Sessão " + Aspas(nomeSecao) + ", não encontrada no arquivo " + Aspas(recurso));
        const std::string alvo = secao->Valor("Usar");
        if (alvo.empty())
            throw EVrelDFeException("URL para o serviço " + Aspas(NomeServico) + " não encontrada na sessão " +
                                    Aspas(nomeSecao) + " no arquivo " + Aspas(recurso));
        // Reading the next section clears Servico and SoapAction too, so all three results come
        // from the section that supplied the URL.
        nomeSecao = alvo;
        secao = lerSecao(nomeSecao, v);
    }

    // The schema files present cap the version, whatever the table said.
    const std::string schema = NomeSchemaDoServico(NomeServico);
    if (!schema.empty()) {
        // Starts from the wanted version rather than the table's. With 4.00 wanted and a table key
        // at 3.10, a schema search that settles on 4.00 makes 4.00 the result.
        double sv = Versao;
        LocalizarArquivoSchema(schema, sv);
        if (sv > 0) v = sv;
    }
    // When neither the table nor the schemas gave a version, the caller's value stands.
    if (v > 0) Versao = v;
}

void TVrelDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                  TvogTipoAmbiente TipoAmbiente, const std::string& NomeServico, double& Versao,
                                  std::string& URL) {
    std::string servico;
    std::string acao;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, acao);
}

// Works on a copy of VersaoBase and returns that same value when no version was found. A service
// without a URL still throws, even though only the version is wanted.
double TVrelDFe::LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                   TvogTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                   double VersaoBase) {
    double versao = VersaoBase;
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, versao, url);
    return versao;
}

std::string TVrelDFe::LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                     TvogTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                     double VersaoBase) {
    double versao = VersaoBase;
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, versao, url);
    return url;
}

// ---- E-mail ----------------------------------------------------------------------------------------

void TVrelDFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto, const TStringList* sMensagem,
                           const TStringList* sCC, const TStringList* Anexos, TStream* StreamNFe,
                           const std::string& NomeArq, const TStringList* sReplyTo, const TStringList* sBCC) {
    if (!FMAIL) throw EVrelDFeException("Componente VrelMail não associado");

    TVrelMail& mail = *FMAIL;
    // The mail component is shared with its owner and may still hold an earlier message, so it is
    // cleared before anything is added.
    mail.Clear();
    mail.AddAddress(sPara);
    mail.Subject = sAssunto;
    if (sMensagem) {
        mail.Body().Assign(*sMensagem);
        // The plain-text alternative is derived from the same message with its markup removed, so
        // the two bodies cannot differ in content.
        mail.AltBody().SetText(StripMarkupTags(sMensagem->Text()));
    }
    mail.ClearAttachments();
    // The stream goes in before the listed files, which makes it the first attachment; NomeArq is
    // used only here.
    if (StreamNFe) mail.AddAttachment(StreamNFe, NomeArq, adAttachment);
    if (Anexos)
        for (int i = 0; i < Anexos->Count(); ++i) mail.AddAttachment(Anexos->Strings(i));
    if (sCC)
        for (int i = 0; i < sCC->Count(); ++i) mail.AddCC(sCC->Strings(i));
    if (sBCC)
        for (int i = 0; i < sBCC->Count(); ++i) mail.AddBCC(sBCC->Strings(i));
    if (sReplyTo)
        for (int i = 0; i < sReplyTo->Count(); ++i) mail.AddReplyTo(sReplyTo->Strings(i));
    mail.Send();
}

}  // namespace vrel
