// Base fiscal component: construction steps, file writing, log and errors,
// links to mail and middleware components, e-mail.
#include "dfe_core/VrelDFe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

constexpr std::string_view kMarcadorRemovido = "<-><->";

}  // namespace

// ---- Construction ---------------------------------------------------------------------

TVrelDFe::TVrelDFe(TChave) : FPSeparadorVersaoSchema("_v") {}

void TVrelDFe::Construir() {
    FPConfiguracoes = CriarConfiguracoes();
    FPConfiguracoes->SetName("Configuracoes");

    FMAIL = nullptr;
    FIntegrador = nullptr;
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

    OnGerarLog = nullptr;
    OnTransmit = nullptr;
    OnTransmitError = nullptr;
    FPIniParams = std::make_unique<TMemIniFile>("");
    FPIniParamsCarregado = false;
    // Fixes the services file's default while ResourceName is the configuration's own.
    static_cast<void>(FPConfiguracoes->Arquivos().IniServicos());
}

TVrelDFe::~TVrelDFe() {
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
    Tratado = false;
    if (!Msg.empty() && OnGerarLog) OnGerarLog(Msg, Tratado);
}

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
        if (nome.empty()) throw EVrelDFeException("Nome de arquivo não informado");
        std::string pasta = ExtractFilePath(NomeArquivo);
        if (pasta.empty()) pasta = aPath;
        if (pasta.empty()) pasta = FPConfiguracoes->Arquivos().PathSalvar();
        pasta = WithTrailingBackslash(pasta);

        // The usual text (declared UTF-8, no markers) is written without a copy.
        std::string ajustado;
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

// ---- Services table (not available in this build) -------------------------------------------------

namespace {

[[noreturn]] void TabelaServicosIndisponivel(const char* operacao) {
    throw EVrelDFeException(std::string(operacao) + ": tabela de serviços não disponível nesta versão");
}

}  // namespace

void TVrelDFe::CarregarTabelaServicos(bool) { TabelaServicosIndisponivel("CarregarTabelaServicos"); }

void TVrelDFe::LerServicoDeParams(const std::string&, const std::string&, TvogTipoAmbiente, const std::string&,
                                  double&, std::string&, std::string&, std::string&) {
    TabelaServicosIndisponivel("LerServicoDeParams");
}

void TVrelDFe::LerServicoDeParams(const std::string&, const std::string&, TvogTipoAmbiente, const std::string&,
                                  double&, std::string&) {
    TabelaServicosIndisponivel("LerServicoDeParams");
}

double TVrelDFe::LerVersaoDeParams(const std::string&, const std::string&, TvogTipoAmbiente, const std::string&,
                                   double) {
    TabelaServicosIndisponivel("LerVersaoDeParams");
}

std::string TVrelDFe::LerURLDeParams(const std::string&, const std::string&, TvogTipoAmbiente, const std::string&,
                                     double) {
    TabelaServicosIndisponivel("LerURLDeParams");
}

void TVrelDFe::LerServicoChaveDeParams(const std::string&, const std::string&, double&, std::string&) {
    TabelaServicosIndisponivel("LerServicoChaveDeParams");
}

void TVrelDFe::LerDeParams(const std::string&, const std::string&, double&, std::string&) {
    TabelaServicosIndisponivel("LerDeParams");
}

// ---- E-mail ----------------------------------------------------------------------------------------

void TVrelDFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto, const TStringList* sMensagem,
                           const TStringList* sCC, const TStringList* Anexos, TStream* StreamNFe,
                           const std::string& NomeArq, const TStringList* sReplyTo, const TStringList* sBCC) {
    if (!FMAIL) throw EVrelDFeException("Componente VrelMail não associado");

    TVrelMail& mail = *FMAIL;
    mail.Clear();
    mail.AddAddress(sPara);
    mail.Subject = sAssunto;
    if (sMensagem) {
        mail.Body().Assign(*sMensagem);
        mail.AltBody().SetText(StripMarkupTags(sMensagem->Text()));
    }
    mail.ClearAttachments();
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
