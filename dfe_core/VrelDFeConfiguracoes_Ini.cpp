// INI form of the configuration tree: sections "DFe" and "Proxy" always,
// the component's own section (SessaoIni) only when it is named.
// Enumerations are written as ordinals; reading goes through the setters so
// their rules (and the forwarding to the facade) apply to stored values.
#include <type_traits>

#include "dfe_core/VrelDFeConfiguracoes.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Saves the settings of the five configuration parts to an INI file and restores them. Each part
// has a write and a read method that must agree on section, key name and encoding, so a change to
// one needs the same change in the other. Most reads pass the current value as the default, so a
// key absent from the file leaves that setting as it was. The two passwords are XOR-scrambled and
// Base64-encoded on the way out and put through the reverse steps on the way in, which works only
// if ChaveCryptINI already holds the same value as when the file was written.
constexpr const char* kSecaoDFe = "DFe";
constexpr const char* kSecaoProxy = "Proxy";

// Because the ordinal is stored, reordering an enumeration or inserting a member in its middle
// changes the meaning of INI files already written.
template <class E>
void GravarEnum(TCustomIniFile& ini, std::string_view secao, std::string_view chave, E valor) {
    ini.WriteInteger(secao, chave, static_cast<int>(valor));
}

// An ordinal outside 0..ultimo keeps the current value.
template <class E>
E LerEnum(const TCustomIniFile& ini, std::string_view secao, std::string_view chave, E atual, E ultimo) {
    // With the key absent, the default is the current ordinal, which passes the range test and
    // comes back unchanged.
    const int lido = ini.ReadInteger(secao, chave, static_cast<int>(atual));
    // The test assumes ordinals that run from 0 without gaps up to ultimo. If ultimo has ordinal
    // 3, a stored 4 or -1 yields atual. A member added after the one passed as ultimo is refused
    // on reading until the call is updated.
    if (lido < 0 || lido > static_cast<int>(ultimo)) return atual;
    return static_cast<E>(lido);
}

}  // namespace

// ---- Geral ------------------------------------------------------------------------------

void TGeralConf::GravarIni(TCustomIniFile& AIni) const {
    // SSLLib itself is not written: it follows from these three back-ends, and their setters
    // recalculate it on reading.
    GravarEnum(AIni, kSecaoDFe, "SSLCryptLib", FSSLCryptLib);
    GravarEnum(AIni, kSecaoDFe, "SSLHttpLib", FSSLHttpLib);
    GravarEnum(AIni, kSecaoDFe, "SSLXmlSignLib", FSSLXmlSignLib);
    const std::string& s = fpConfiguracoes.SessaoIni();
    if (s.empty()) return;
    GravarEnum(AIni, s, "FormaEmissao", FFormaEmissao);
    // The general, web-services and folder parts each have an FSalvar and share section s, hence
    // the separate keys SalvarGer, SalvarWS and SalvarArq. A common key would let one part
    // overwrite another's flag.
    AIni.WriteBool(s, "SalvarGer", FSalvar);
    AIni.WriteBool(s, "ExibirErroSchema", FExibirErroSchema);
    // Goes through the getter, so a pattern without a placeholder is saved as the default pattern.
    AIni.WriteString(s, "FormatoAlerta", FormatoAlerta());
    AIni.WriteBool(s, "RetirarAcentos", FRetirarAcentos);
    AIni.WriteBool(s, "RetirarEspacos", FRetirarEspacos);
    AIni.WriteBool(s, "IdentarXML", FIdentarXML);
    AIni.WriteBool(s, "ValidarDigest", FValidarDigest);
}

void TGeralConf::LerIni(const TCustomIniFile& AIni) {
    // The setters are needed here because they pass the back-end to the facade and recalculate
    // SSLLib; assigning the fields would leave both out of step.
    SetSSLCryptLib(LerEnum(AIni, kSecaoDFe, "SSLCryptLib", FSSLCryptLib, cryWinCrypt));
    SetSSLHttpLib(LerEnum(AIni, kSecaoDFe, "SSLHttpLib", FSSLHttpLib, httpIndy));
    SetSSLXmlSignLib(LerEnum(AIni, kSecaoDFe, "SSLXmlSignLib", FSSLXmlSignLib, xsLibXml2));
    const std::string& s = fpConfiguracoes.SessaoIni();
    if (s.empty()) return;
    // From here on the fields are assigned directly, which is equivalent because their setters do
    // nothing but store.
    FFormaEmissao = LerEnum(AIni, s, "FormaEmissao", FFormaEmissao, teOffLine);
    FSalvar = AIni.ReadBool(s, "SalvarGer", FSalvar);
    FExibirErroSchema = AIni.ReadBool(s, "ExibirErroSchema", FExibirErroSchema);
    FFormatoAlerta = AIni.ReadString(s, "FormatoAlerta", FFormatoAlerta);
    FRetirarAcentos = AIni.ReadBool(s, "RetirarAcentos", FRetirarAcentos);
    FRetirarEspacos = AIni.ReadBool(s, "RetirarEspacos", FRetirarEspacos);
    FIdentarXML = AIni.ReadBool(s, "IdentarXML", FIdentarXML);
    FValidarDigest = AIni.ReadBool(s, "ValidarDigest", FValidarDigest);
}

// ---- WebServices ---------------------------------------------------------------------------

namespace {

// The proxy password's key: ChaveCryptINI, or the proxy host when that key
// is empty or blank.
std::string ChaveProxy(const TConfiguracoes& conf, const std::string& proxyHost) {
    // Trim serves only the test; the key itself is used with its blanks. A key of two spaces gives
    // way to the proxy host, while " k " is used as those three characters.
    return Trim(conf.ChaveCryptINI()).empty() ? proxyHost : conf.ChaveCryptINI();
}

}  // namespace

void TWebServicesConf::GravarIni(TCustomIniFile& AIni) const {
    AIni.WriteString(kSecaoDFe, "UF", FUF);
    GravarEnum(AIni, kSecaoDFe, "TimeZone.Modo", FTimeZoneConf.ModoDeteccao());
    AIni.WriteString(kSecaoDFe, "TimeZone.Str", FTimeZoneConf.TimeZoneStr());
    AIni.WriteString(kSecaoProxy, "Servidor", FProxyHost);
    AIni.WriteBool(kSecaoDFe, "VerificarCertificadoServidor", FVerificarCertificadoServidor);
    AIni.WriteString(kSecaoDFe, "PastaCertificadosCA", FPastaCertificadosCA);
    AIni.WriteString(kSecaoProxy, "Porta", FProxyPort);
    AIni.WriteString(kSecaoProxy, "Usuario", FProxyUser);
    // XOR can produce bytes that do not fit in an INI line, so the result is Base64-encoded. When
    // the proxy host serves as the key, editing Servidor by hand in the file makes the saved
    // password unreadable.
    AIni.WriteString(kSecaoProxy, "Senha",
                     Base64Encode(XorScramble(FProxyPass, ChaveProxy(fpConfiguracoes, FProxyHost))));
    const std::string& s = fpConfiguracoes.SessaoIni();
    if (s.empty()) return;
    GravarEnum(AIni, s, "Ambiente", FAmbiente);
    AIni.WriteBool(s, "SalvarWS", FSalvar);
    AIni.WriteInteger(s, "Timeout", FTimeOut);
    AIni.WriteBool(s, "TimeoutPorThread", FTimeOutPorThread);
    AIni.WriteBool(s, "Visualizar", FVisualizar);
    AIni.WriteBool(s, "AjustaAguardaConsultaRet", FAjustaAguardaConsultaRet);
    // These two are unsigned 32-bit values, and 3000000000, for example, does not fit in an int,
    // so they are written as 64-bit.
    AIni.WriteInt64(s, "AguardarConsultaRet", FAguardarConsultaRet);
    AIni.WriteInt64(s, "IntervaloTentativas", FIntervaloTentativas);
    AIni.WriteInteger(s, "Tentativas", FTentativas);
    GravarEnum(AIni, s, "SSLType", FSSLType);
    AIni.WriteString(s, "QuebradeLinha", FQuebradeLinha);
}

void TWebServicesConf::LerIni(const TCustomIniFile& AIni) {
    SetUF(AIni.ReadString(kSecaoDFe, "UF", FUF));
    FTimeZoneConf.SetModoDeteccao(
        LerEnum(AIni, kSecaoDFe, "TimeZone.Modo", FTimeZoneConf.ModoDeteccao(), tzManual));
    FTimeZoneConf.SetTimeZoneStr(AIni.ReadString(kSecaoDFe, "TimeZone.Str", FTimeZoneConf.TimeZoneStr()));
    SetVerificarCertificadoServidor(
        AIni.ReadBool(kSecaoDFe, "VerificarCertificadoServidor", FVerificarCertificadoServidor));
    SetPastaCertificadosCA(AIni.ReadString(kSecaoDFe, "PastaCertificadosCA", FPastaCertificadosCA));
    // Must come before the password is read: ChaveProxy may use FProxyHost as the key, and it has
    // to be the host saved with that password, not the previous one.
    SetProxyHost(AIni.ReadString(kSecaoProxy, "Servidor", FProxyHost));
    SetProxyPort(AIni.ReadString(kSecaoProxy, "Porta", FProxyPort));
    SetProxyUser(AIni.ReadString(kSecaoProxy, "Usuario", FProxyUser));
    // The default is not the current field, as it is for the neighbouring keys: FProxyPass is
    // plain text, and decoding it would garble it. Applying the same XOR with the same key a
    // second time restores the password.
    SetProxyPass(XorScramble(Base64Decode(AIni.ReadString(kSecaoProxy, "Senha", "")),
                             ChaveProxy(fpConfiguracoes, FProxyHost)));
    const std::string& s = fpConfiguracoes.SessaoIni();
    if (s.empty()) return;
    FAmbiente = LerEnum(AIni, s, "Ambiente", FAmbiente, taHomologacao);
    FSalvar = AIni.ReadBool(s, "SalvarWS", FSalvar);
    SetTimeOut(AIni.ReadInteger(s, "Timeout", FTimeOut));
    SetTimeOutPorThread(AIni.ReadBool(s, "TimeoutPorThread", FTimeOutPorThread));
    FVisualizar = AIni.ReadBool(s, "Visualizar", FVisualizar);
    FAjustaAguardaConsultaRet = AIni.ReadBool(s, "AjustaAguardaConsultaRet", FAjustaAguardaConsultaRet);
    FAguardarConsultaRet = static_cast<std::uint32_t>(AIni.ReadInt64(s, "AguardarConsultaRet", FAguardarConsultaRet));
    // The setters correct stored values that are too low: an interval of 200 becomes 1000, and
    // Tentativas of 0 becomes 5.
    SetIntervaloTentativas(static_cast<std::uint32_t>(AIni.ReadInt64(s, "IntervaloTentativas", FIntervaloTentativas)));
    SetTentativas(AIni.ReadInteger(s, "Tentativas", FTentativas));
    SetSSLType(LerEnum(AIni, s, "SSLType", FSSLType, LT_SSHv2));
    FQuebradeLinha = AIni.ReadString(s, "QuebradeLinha", FQuebradeLinha);
}

// ---- Certificados ------------------------------------------------------------------------------

void TCertificadosConf::GravarIni(TCustomIniFile& AIni) const {
    AIni.WriteString(kSecaoDFe, "URLPFX", FURLPFX);
    AIni.WriteString(kSecaoDFe, "ArquivoPFX", FArquivoPFX);
    // The certificate data may hold arbitrary bytes, so Base64 turns it into text that fits on one
    // INI line.
    AIni.WriteString(kSecaoDFe, "DadosPFX", Base64Encode(FDadosPFX));
    const std::string& chave = fpConfiguracoes.ChaveCryptINI();
    // Senha() is used instead of FSenha because the field is scrambled with a time key that is not
    // saved, so its bytes would be useless to a later run. An empty ChaveCryptINI skips the XOR
    // step, and LerIni makes the same test. Unlike in ChaveProxy, a blank key counts as a key
    // here.
    AIni.WriteString(kSecaoDFe, "Senha", Base64Encode(chave.empty() ? Senha() : XorScramble(Senha(), chave)));
    AIni.WriteString(kSecaoDFe, "NumeroSerie", FNumeroSerie);
    AIni.WriteBool(kSecaoDFe, "VerificarValidade", FVerificarValidade);
}

// Uses only the "DFe" section, so the certificate is restored even when SessaoIni is empty, and
// components with different sessions in one file share it.
void TCertificadosConf::LerIni(const TCustomIniFile& AIni) {
    SetURLPFX(AIni.ReadString(kSecaoDFe, "URLPFX", FURLPFX));
    SetArquivoPFX(AIni.ReadString(kSecaoDFe, "ArquivoPFX", FArquivoPFX));
    SetDadosPFX(Base64Decode(AIni.ReadString(kSecaoDFe, "DadosPFX", "")));
    const std::string& chave = fpConfiguracoes.ChaveCryptINI();
    const std::string senha = Base64Decode(AIni.ReadString(kSecaoDFe, "Senha", ""));
    // SetSenha scrambles the recovered password again for keeping in memory.
    SetSenha(chave.empty() ? senha : XorScramble(senha, chave));
    SetNumeroSerie(AIni.ReadString(kSecaoDFe, "NumeroSerie", FNumeroSerie));
    FVerificarValidade = AIni.ReadBool(kSecaoDFe, "VerificarValidade", FVerificarValidade);
}

// ---- Arquivos --------------------------------------------------------------------------------------

void TArquivosConf::GravarIni(TCustomIniFile& AIni) const {
    const std::string& s = fpConfiguracoes.SessaoIni();
    if (s.empty()) return;
    // The path getters may fill in the program-folder defaults and keep them, so saving can change
    // these mutable fields although the method is const.
    AIni.WriteString(s, "PathSalvar", PathSalvar());
    AIni.WriteString(s, "PathSchemas", PathSchemas());
    AIni.WriteString(s, "IniServicos", IniServicos());
    AIni.WriteBool(s, "SalvarArq", FSalvar);
    AIni.WriteBool(s, "AdicionarLiteral", FAdicionarLiteral);
    AIni.WriteBool(s, "SepararPorCNPJ", FSepararPorCNPJ);
    AIni.WriteBool(s, "SepararPorIE", FSepararPorIE);
    AIni.WriteBool(s, "SepararPorModelo", FSepararPorModelo);
    AIni.WriteBool(s, "SepararPorAno", FSepararPorAno);
    AIni.WriteBool(s, "SepararPorMes", FSepararPorMes);
    AIni.WriteBool(s, "SepararPorDia", FSepararPorDia);
    AIni.WriteString(s, "Download.PathDownload", FDownloadDFe.PathDownload());
    AIni.WriteBool(s, "Download.SepararPorNome", FDownloadDFe.SepararPorNome());
}

void TArquivosConf::LerIni(const TCustomIniFile& AIni) {
    const std::string& s = fpConfiguracoes.SessaoIni();
    if (s.empty()) return;
    // Stored as read; the getters supply a default later where one applies.
    FPathSalvar = AIni.ReadString(s, "PathSalvar", FPathSalvar);
    FPathSchemas = AIni.ReadString(s, "PathSchemas", FPathSchemas);
    FIniServicos = AIni.ReadString(s, "IniServicos", FIniServicos);
    FSalvar = AIni.ReadBool(s, "SalvarArq", FSalvar);
    FAdicionarLiteral = AIni.ReadBool(s, "AdicionarLiteral", FAdicionarLiteral);
    FSepararPorCNPJ = AIni.ReadBool(s, "SepararPorCNPJ", FSepararPorCNPJ);
    FSepararPorIE = AIni.ReadBool(s, "SepararPorIE", FSepararPorIE);
    FSepararPorModelo = AIni.ReadBool(s, "SepararPorModelo", FSepararPorModelo);
    SetSepararPorAno(AIni.ReadBool(s, "SepararPorAno", FSepararPorAno));
    // Month goes before day because the setters affect each other. With month 0 and day 1 in the
    // file, the first call clears both and the second sets both, so day wins; in reverse order
    // both would end up false. If the day key is absent, its default is read after the month call
    // and so already reflects it.
    SetSepararPorMes(AIni.ReadBool(s, "SepararPorMes", FSepararPorMes));
    SetSepararPorDia(AIni.ReadBool(s, "SepararPorDia", FSepararPorDia));
    FDownloadDFe.SetPathDownload(AIni.ReadString(s, "Download.PathDownload", FDownloadDFe.PathDownload()));
    FDownloadDFe.SetSepararPorNome(AIni.ReadBool(s, "Download.SepararPorNome", FDownloadDFe.SepararPorNome()));
}

// ---- RespTec -------------------------------------------------------------------------------------------

void TRespTecConf::GravarIni(TCustomIniFile& AIni) const {
    const std::string& s = fpConfiguracoes.SessaoIni();
    if (s.empty()) return;
    AIni.WriteInteger(s, "IdCSRT", FIdCSRT);
    AIni.WriteString(s, "CSRT", FCSRT);
}

// Without a session name both values stay as they are. The direct assignments match the setters,
// which only store a changed value.
void TRespTecConf::LerIni(const TCustomIniFile& AIni) {
    const std::string& s = fpConfiguracoes.SessaoIni();
    if (s.empty()) return;
    FIdCSRT = AIni.ReadInteger(s, "IdCSRT", FIdCSRT);
    FCSRT = AIni.ReadString(s, "CSRT", FCSRT);
}

}  // namespace vrel
