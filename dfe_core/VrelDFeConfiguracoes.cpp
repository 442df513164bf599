// The configuration tree: parts, setters that keep the facade in step, the
// back-end presets, path defaults and copying.
#include "dfe_core/VrelDFeConfiguracoes.h"

#include <algorithm>

#include "dfe_core/VrelDFe.h"
#include "dfe_core/VrelDFeRecursos.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/IniFile.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Holds the settings of a fiscal component as a tree of parts and keeps the cryptography facade in
// step with them. A setter stores its value and, when the tree's owner already has a facade,
// passes it on; without one the value is only stored. The general part also keeps one overall
// library choice consistent with three separate back-end choices, using the preset table in both
// directions. Default paths are filled in on first reading, and copying goes through the setters
// wherever a value has to reach the facade or obey a rule.
struct TPresetSSL {
    TSSLLib Lib;
    TSSLCryptLib Crypt;
    TSSLHttpLib Http;
    TSSLXmlSignLib XmlSign;
};

// In the order in which a trio is matched back to its preset.
constexpr TPresetSSL kPresets[] = {
    {libOpenSSL, cryOpenSSL, httpOpenSSL, xsLibXml2},
    {libNone, cryNone, httpNone, xsNone},
    {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
    {libCapicomTarnelSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
    {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
};

// Restores a flag when the scope ends, also on exceptions.
class TRestaurarFlag {
public:
    // The old value is saved before the flag changes, so nested uses unwind to the right state.
    // The flag is held by reference and must outlive this object.
    TRestaurarFlag(bool& flag, bool during) : flag_(flag), saved_(flag) { flag_ = during; }
    ~TRestaurarFlag() { flag_ = saved_; }
    // A copy would restore the flag a second time, possibly after it had been changed again.
    TRestaurarFlag(const TRestaurarFlag&) = delete;
    TRestaurarFlag& operator=(const TRestaurarFlag&) = delete;

private:
    bool& flag_;
    bool saved_;
};

// Stores a changed value and passes it to the component's facade (when
// there is one); an unchanged value does nothing.
template <class T, class Encaminhar>
void AtualizarEEncaminhar(const TConfiguracoes& conf, T& campo, const T& valor, Encaminhar encaminhar) {
    // The equality test spares the facade a repeated setting. The field is assigned before the
    // facade is called, so if that call throws, the new value is already stored and setting it
    // again does nothing.
    if (valor == campo) return;
    campo = valor;
    if (TDFeSSL* ssl = conf.SSL()) encaminhar(*ssl);
}

}  // namespace

// ---- TGeralConf ------------------------------------------------------------------------

TGeralConf::TGeralConf(TConfiguracoes& AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

// Applies the three back ends of the chosen preset. A value with no preset, such as libCustom,
// leaves the three as they are and is simply recorded.
void TGeralConf::SetSSLLib(TSSLLib value) {
    for (const TPresetSSL& preset : kPresets) {
        if (preset.Lib != value) continue;
        // Each setter below would otherwise recompute the overall choice from a half-changed trio.
        // Going from libOpenSSL to libWinCrypt, the first step gives cryWinCrypt with httpOpenSSL,
        // which matches no preset and would read as libCustom.
        TRestaurarFlag semRecalculo(FCalcSSLLib, false);
        SetSSLCryptLib(preset.Crypt);
        SetSSLHttpLib(preset.Http);
        SetSSLXmlSignLib(preset.XmlSign);
        break;
    }
    FSSLLib = value;
}

// Works backwards from the three back ends to the overall choice; all three must match. cryOpenSSL
// with httpWinHttp and xsLibXml2 fits no row and becomes libCustom.
void TGeralConf::CalcularSSLLib() {
    if (!FCalcSSLLib) return;
    for (const TPresetSSL& preset : kPresets) {
        if (preset.Crypt == FSSLCryptLib && preset.Http == FSSLHttpLib && preset.XmlSign == FSSLXmlSignLib) {
            FSSLLib = preset.Lib;
            return;
        }
    }
    FSSLLib = libCustom;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib value) {
    // The facade is told first here, so if it throws, the stored value and the overall choice stay
    // unchanged. The other two back-end setters keep the same order.
    if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSSLCryptLib(value);
    FSSLCryptLib = value;
    CalcularSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib value) {
    if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSSLHttpLib(value);
    FSSLHttpLib = value;
    CalcularSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib value) {
    if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSSLXmlSignLib(value);
    FSSLXmlSignLib = value;
    CalcularSSLLib();
}

int TGeralConf::FormaEmissaoCodigo() const { return std::stoi(TipoEmissaoToCode(FFormaEmissao)); }

// A custom format counts only if it contains at least one of the markers. "Erro: %MSG%" is
// returned as it is, while "Erro" alone gives the default, since it would show nothing about the
// alert.
std::string TGeralConf::FormatoAlerta() const {
    if (FFormatoAlerta.empty()) return kFormatoAlertaPadrao;
    for (const char* marca : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"})
        if (FFormatoAlerta.find(marca) != std::string::npos) return FFormatoAlerta;
    return kFormatoAlertaPadrao;
}

void TGeralConf::Assign(const TGeralConf& De) {
    // The preset goes first and the three back ends after it. For a custom mix the first call sets
    // no back end, and the three that follow copy the mix and recompute the overall choice.
    SetSSLLib(De.SSLLib());
    SetSSLCryptLib(De.SSLCryptLib());
    SetSSLHttpLib(De.SSLHttpLib());
    SetSSLXmlSignLib(De.SSLXmlSignLib());
    FFormaEmissao = De.FFormaEmissao;
    FSalvar = De.FSalvar;
    FExibirErroSchema = De.FExibirErroSchema;
    // Copies the format in effect, so an empty or unusable one arrives as the default text.
    FFormatoAlerta = De.FormatoAlerta();
    FRetirarAcentos = De.FRetirarAcentos;
    FRetirarEspacos = De.FRetirarEspacos;
    FIdentarXML = De.FIdentarXML;
    FValidarDigest = De.FValidarDigest;
}

// ---- TWebServicesConf --------------------------------------------------------------------

TWebServicesConf::TWebServicesConf(TConfiguracoes& AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

// An abbreviation without a code is ignored, leaving the previous state in place, so FUF and
// FUFCodigo always change together.
void TWebServicesConf::SetUF(const std::string& value) {
    const int codigo = UfAbbrevToCode(value);
    if (codigo == 0) return;
    FUF = value;
    FUFCodigo = codigo;
}

int TWebServicesConf::AmbienteCodigo() const { return std::stoi(TipoAmbienteToCode(FAmbiente)); }

void TWebServicesConf::SetProxyHost(const std::string& value) {
    AtualizarEEncaminhar(fpConfiguracoes, FProxyHost, value, [&](TDFeSSL& ssl) { ssl.SetProxyHost(value); });
}
void TWebServicesConf::SetProxyPort(const std::string& value) {
    AtualizarEEncaminhar(fpConfiguracoes, FProxyPort, value, [&](TDFeSSL& ssl) { ssl.SetProxyPort(value); });
}
void TWebServicesConf::SetProxyUser(const std::string& value) {
    AtualizarEEncaminhar(fpConfiguracoes, FProxyUser, value, [&](TDFeSSL& ssl) { ssl.SetProxyUser(value); });
}
void TWebServicesConf::SetProxyPass(const std::string& value) {
    AtualizarEEncaminhar(fpConfiguracoes, FProxyPass, value, [&](TDFeSSL& ssl) { ssl.SetProxyPass(value); });
}
void TWebServicesConf::SetTimeOut(int value) {
    AtualizarEEncaminhar(fpConfiguracoes, FTimeOut, value, [&](TDFeSSL& ssl) { ssl.SetTimeOut(value); });
}
void TWebServicesConf::SetTimeOutPorThread(bool value) {
    AtualizarEEncaminhar(fpConfiguracoes, FTimeOutPorThread, value,
                         [&](TDFeSSL& ssl) { ssl.SetTimeOutPorThread(value); });
}
void TWebServicesConf::SetSSLType(TSSLType value) {
    AtualizarEEncaminhar(fpConfiguracoes, FSSLType, value, [&](TDFeSSL& ssl) { ssl.SetSSLType(value); });
}

void TWebServicesConf::SetVerificarCertificadoServidor(bool value) {
    AtualizarEEncaminhar(fpConfiguracoes, FVerificarCertificadoServidor, value,
                         [&](TDFeSSL& ssl) { ssl.SetVerificarCertificadoServidor(value); });
}
void TWebServicesConf::SetPastaCertificadosCA(const std::string& value) {
    AtualizarEEncaminhar(fpConfiguracoes, FPastaCertificadosCA, value,
                         [&](TDFeSSL& ssl) { ssl.SetPastaCertificadosCA(value); });
}

// Zero or a negative number means the default of 5 attempts, not none.
void TWebServicesConf::SetTentativas(int value) { FTentativas = value > 0 ? value : 5; }

// Values under 1000 are raised to it: 200 becomes 1000, 3000 stays.
void TWebServicesConf::SetIntervaloTentativas(std::uint32_t value) {
    FIntervaloTentativas = std::max<std::uint32_t>(1000, value);
}

// Replaces only the lines. A table the component has already loaded keeps its index until
// CarregarTabelaServicos(false) is called.
void TWebServicesConf::SetParams(const TStringList& value) { FParams.Assign(value); }

// A blank path, a missing file and an empty file all give an empty string, which LerParams takes
// as the sign to use the built-in table.
std::string TWebServicesConf::LerArquivoServicos() {
    const std::string arquivo = Trim(fpConfiguracoes.Arquivos().IniServicos());
    if (arquivo.empty() || !FileExists(arquivo)) return {};
    TMemoryStream conteudo;
    conteudo.LoadFromFile(arquivo);
    return conteudo.Bytes();
}

std::string TWebServicesConf::LerRecursoServicos() {
    const std::optional<std::string_view> recurso = RecursoCompilado(FResourceName);
    if (!recurso) throw EResNotFound("Resource " + FResourceName + " not found");
    return std::string(*recurso);
}

// The external file replaces the built-in resource as a whole; the two are not merged, so a file
// has to carry every section that is needed.
void TWebServicesConf::LerParams() {
    std::string bytes = LerArquivoServicos();
    if (bytes.empty()) bytes = LerRecursoServicos();
    // Lines as an INI file is read: UTF-8, or code page 1252 where a line is not UTF-8.
    FParams.Clear();
    FParams.AddStrings(TIniDocument::FromBytes(bytes).Lines());
}

void TWebServicesConf::Assign(const TWebServicesConf& De) {
    FResourceName = De.FResourceName;
    FVisualizar = De.FVisualizar;
    // Goes through the setter, so a source whose state has no code leaves this object's state
    // unchanged.
    SetUF(De.UF());
    FAmbiente = De.FAmbiente;
    SetProxyHost(De.ProxyHost());
    SetProxyPort(De.ProxyPort());
    SetProxyUser(De.ProxyUser());
    SetProxyPass(De.ProxyPass());
    FAguardarConsultaRet = De.FAguardarConsultaRet;
    SetTentativas(De.Tentativas());
    SetIntervaloTentativas(De.IntervaloTentativas());
    FAjustaAguardaConsultaRet = De.FAjustaAguardaConsultaRet;
    FSalvar = De.FSalvar;
    FQuebradeLinha = De.FQuebradeLinha;
    SetSSLType(De.SSLType());
    SetVerificarCertificadoServidor(De.VerificarCertificadoServidor());
    SetPastaCertificadosCA(De.PastaCertificadosCA());
    SetTimeOut(De.TimeOut());
    SetTimeOutPorThread(De.TimeOutPorThread());
    FParams.Assign(De.FParams);
    FTimeZoneConf.Assign(De.FTimeZoneConf);
}

// ---- TCertificadosConf ---------------------------------------------------------------------

TCertificadosConf::TCertificadosConf(TConfiguracoes& AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

void TCertificadosConf::SetURLPFX(const std::string& value) {
    AtualizarEEncaminhar(fpConfiguracoes, FURLPFX, value, [&](TDFeSSL& ssl) { ssl.SetURLPFX(value); });
}
void TCertificadosConf::SetArquivoPFX(const std::string& value) {
    AtualizarEEncaminhar(fpConfiguracoes, FArquivoPFX, value, [&](TDFeSSL& ssl) { ssl.SetArquivoPFX(value); });
}
void TCertificadosConf::SetDadosPFX(const std::string& value) {
    AtualizarEEncaminhar(fpConfiguracoes, FDadosPFX, value, [&](TDFeSSL& ssl) { ssl.SetDadosPFX(value); });
}
void TCertificadosConf::SetNumeroSerie(const std::string& value) {
    // The comparison is with the normalised form. "12 ab" is stored as "12AB", so passing "12 ab"
    // again does not match and is normalised and forwarded once more.
    if (value == FNumeroSerie) return;
    std::string normalizado = value;
    std::erase(normalizado, ' ');
    FNumeroSerie = Trim(UpperCase(normalizado));
    if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetNumeroSerie(FNumeroSerie);
}

// Applies the same function and key as the setter, so the pair depends on XorScramble undoing
// itself.
std::string TCertificadosConf::Senha() const { return XorScramble(FSenha, FK); }

// The new value is scrambled under the current key to see whether it changed. An empty FK means no
// password was set yet, so the first call always stores, even an empty one.
void TCertificadosConf::SetSenha(const std::string& value) {
    if (!FK.empty() && XorScramble(value, FK) == FSenha) return;
    // Each change takes a new key from the time of day: 14:05:09.123 gives "140509123". FK and
    // FSenha belong together; changing one alone makes the password unreadable.
    FK = FormatDateTime("hhnnsszzz", Now());
    FSenha = XorScramble(value, FK);
    if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSenha(value);
}

void TCertificadosConf::Assign(const TCertificadosConf& De) {
    SetDadosPFX(De.DadosPFX());
    // The password is read in its plain form and stored again under this object's own key, because
    // the source's scrambled text would not fit it.
    SetSenha(De.Senha());
    SetNumeroSerie(De.NumeroSerie());
    SetArquivoPFX(De.ArquivoPFX());
    SetURLPFX(De.URLPFX());
    FVerificarValidade = De.FVerificarValidade;
}

// ---- TArquivosConf ------------------------------------------------------------------------------

std::string TOrdenacaoPathItem::GetDisplayName() const {
    switch (FItem) {
        case opCNPJ: return "CNPJ";
        case opModelo: return "Modelo";
        case opData: return "Data";
        case opLiteral: return "Literal";
        case opIE: return "IE";
        default: return "(nenhum)";
    }
}

void TDownloadConf::Assign(const TPersistent& Source) {
    // The base reference accepts other types; they raise EConvertError before any field is
    // touched.
    const auto* de = dynamic_cast<const TDownloadConf*>(&Source);
    if (!de) throw EConvertError("Cannot assign to a TDownloadConf");
    FPathDownload = de->FPathDownload;
    FSepararPorNome = de->FSepararPorNome;
}

TArquivosConf::TArquivosConf(TConfiguracoes& AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

// An empty path stays empty, so "not set" can still be recognised and does not turn into the root
// folder. "/docs//" becomes "/docs/", and "/" stays "/" because the last character is never
// removed.
std::string TArquivosConf::ComBarraFinal(const std::string& path) {
    std::string result = Trim(path);
    if (result.empty()) return result;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    if (result.back() != '/') result += '/';
    return result;
}

// Although const, this writes the field: the first reading fixes the default and later ones return
// the stored path. A configuration without an owner gets no default and returns an empty string.
std::string TArquivosConf::PathSalvar() const {
    if (FPathSalvar.empty() && fpConfiguracoes.OwnerDFe()) FPathSalvar = ApplicationPath() + "Docs";
    FPathSalvar = ComBarraFinal(FPathSalvar);
    return FPathSalvar;
}

std::string TArquivosConf::PathSchemas() const {
    if (FPathSchemas.empty() && fpConfiguracoes.OwnerDFe()) FPathSchemas = ApplicationPath() + "Schemas";
    FPathSchemas = ComBarraFinal(FPathSchemas);
    return FPathSchemas;
}

// The default is built from ResourceName at the first reading and then kept, so a later change of
// ResourceName does not move the path.
std::string TArquivosConf::IniServicos() const {
    if (FIniServicos.empty() && fpConfiguracoes.OwnerDFe())
        FIniServicos = ApplicationPath() + fpConfiguracoes.WebServices().ResourceName() + ".ini";
    return FIniServicos;
}

// Splitting by day implies splitting by month. Turning months off therefore turns days off, and
// turning days on turns months on; turning days off leaves months alone.
void TArquivosConf::SetSepararPorMes(bool value) {
    FSepararPorMes = value;
    if (!value) FSepararPorDia = false;
}

void TArquivosConf::SetSepararPorDia(bool value) {
    FSepararPorDia = value;
    if (value) FSepararPorMes = true;
}

void TArquivosConf::Assign(const TArquivosConf& De) {
    // Reading through the getters copies the source's defaults as fixed paths, and fills them in
    // the source as well.
    FPathSalvar = De.PathSalvar();
    FPathSchemas = De.PathSchemas();
    FIniServicos = De.IniServicos();
    FSalvar = De.FSalvar;
    FAdicionarLiteral = De.FAdicionarLiteral;
    FSepararPorCNPJ = De.FSepararPorCNPJ;
    FSepararPorIE = De.FSepararPorIE;
    FSepararPorModelo = De.FSepararPorModelo;
    FSepararPorAno = De.FSepararPorAno;
    SetSepararPorMes(De.SepararPorMes());
    SetSepararPorDia(De.SepararPorDia());
    FDownloadDFe.Assign(De.FDownloadDFe);
    // Cleared first, so the copy replaces the existing order of folders instead of adding to it.
    FOrdenacaoPath.Clear();
    for (const auto& item : De.FOrdenacaoPath) FOrdenacaoPath.New()->SetItem(item->Item());
}

// ---- TRespTecConf ---------------------------------------------------------------------------------

TRespTecConf::TRespTecConf(TConfiguracoes& AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

void TRespTecConf::Assign(const TRespTecConf& De) {
    SetIdCSRT(De.IdCSRT());
    SetCSRT(De.CSRT());
}

// ---- TConfiguracoes ----------------------------------------------------------------------------------

TVrelDFe* TConfiguracoes::ValidarOwner(TComponent* AOwner) {
    // No owner is allowed and gives a free-standing configuration, without a facade or default
    // paths; an owner of another type is refused.
    if (!AOwner) return nullptr;
    auto* dfe = dynamic_cast<TVrelDFe*>(AOwner);
    if (!dfe) throw EVrelDFeException("Owner de TConfiguracoes deve ser do tipo TVrelDFe");
    return dfe;
}

TConfiguracoes::TConfiguracoes(TChave, TVrelDFe* AOwner) : FOwnerDFe(AOwner) {}

TConfiguracoes::~TConfiguracoes() = default;

// Has to run before the tree is used, since copying and INI access go straight to the parts
// without checking for them.
void TConfiguracoes::CriarPartes() {
    FPSessaoIni.clear();
    FChaveCryptINI.clear();
    FPGeral = CriarGeralConf();
    FPGeral->SetName("GeralConf");
    FPWebServices = CriarWebServicesConf();
    FPWebServices->SetName("WebServicesConf");
    FPCertificados = CriarCertificadosConf();
    FPCertificados->SetName("CertificadosConf");
    FPArquivos = CriarArquivosConf();
    FPArquivos->SetName("ArquivosConf");
    FPRespTec = CriarRespTecConf();
    FPRespTec->SetName("RespTecConf");
}

// The part keeps a reference to this tree, through which it finds the facade, so it must not
// outlive the tree.
std::unique_ptr<TGeralConf> TConfiguracoes::CriarGeralConf() { return std::make_unique<TGeralConf>(*this); }
std::unique_ptr<TWebServicesConf> TConfiguracoes::CriarWebServicesConf() {
    return std::make_unique<TWebServicesConf>(*this);
}
std::unique_ptr<TCertificadosConf> TConfiguracoes::CriarCertificadosConf() {
    return std::make_unique<TCertificadosConf>(*this);
}
std::unique_ptr<TArquivosConf> TConfiguracoes::CriarArquivosConf() { return std::make_unique<TArquivosConf>(*this); }
std::unique_ptr<TRespTecConf> TConfiguracoes::CriarRespTecConf() { return std::make_unique<TRespTecConf>(*this); }

// Returns nullptr in two cases: there is no owner, or the owner is still under construction and
// has no facade yet. Setters rely on this to store quietly during that phase.
TDFeSSL* TConfiguracoes::SSL() const { return FOwnerDFe ? FOwnerDFe->SSL() : nullptr; }

// Copies values only. The owner stays the same, so changed settings reach this tree's own facade,
// not the source's.
void TConfiguracoes::Assign(const TConfiguracoes& De) {
    FPGeral->Assign(De.Geral());
    FPWebServices->Assign(De.WebServices());
    FPCertificados->Assign(De.Certificados());
    FPArquivos->Assign(De.Arquivos());
    FPRespTec->Assign(De.RespTec());
}

void TConfiguracoes::GravarIni(TCustomIniFile& AIni) const {
    FPGeral->GravarIni(AIni);
    FPWebServices->GravarIni(AIni);
    FPCertificados->GravarIni(AIni);
    FPArquivos->GravarIni(AIni);
    FPRespTec->GravarIni(AIni);
}

void TConfiguracoes::LerIni(const TCustomIniFile& AIni) {
    FPGeral->LerIni(AIni);
    FPWebServices->LerIni(AIni);
    FPCertificados->LerIni(AIni);
    FPArquivos->LerIni(AIni);
    FPRespTec->LerIni(AIni);
}

// The lines read here take precedence over the services file and the built-in table, because those
// are consulted only while Params is empty. An empty parameter file therefore falls back to them.
void TConfiguracoes::LerParams(const std::string& NomeArqParams) {
    if (!FileExists(NomeArqParams))
        throw EVrelDFeException("Arquivo de Parâmetro não encontrado: " + NomeArqParams);
    TStringList linhas;
    linhas.LoadFromFile(NomeArqParams);
    FPWebServices->SetParams(linhas);
}

}  // namespace vrel
