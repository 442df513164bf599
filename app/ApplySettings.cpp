#include "app/ApplySettings.h"

#include <algorithm>

#include "app/EmailQueueQueries.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

namespace {

bool responsibleTechnician = false;

// The enumeration value of a stored ordinal, refused outside the list.
template <typename E>
E Ordinal(int value, E last, const char* name) {
    if (value < 0 || value > static_cast<int>(last))
        throw EArgumentOutOfRangeException(std::string("Valor inválido para ") + name + ": " + std::to_string(value));
    return static_cast<E>(value);
}

// Seconds below 1,000, milliseconds from 1,000 on; never negative.
std::uint32_t WaitMilliseconds(int value) {
    const std::int64_t v = std::max(value, 0);
    return static_cast<std::uint32_t>(v < 1000 ? v * 1000 : v);
}

}  // namespace

bool ResponsibleTechnicianFlag() { return responsibleTechnician; }

void SetConfigurationFormDefaults(TConfiguracoes& c) {
    c.Geral().SetSSLLib(libOpenSSL);
    c.Geral().SetSSLCryptLib(cryOpenSSL);
    c.Geral().SetSSLHttpLib(httpOpenSSL);
    c.Geral().SetSSLXmlSignLib(xsLibXml2);
    c.Geral().SetFormatoAlerta(kFormatoAlertaPadrao);
    c.WebServices().SetUF("SP");
    c.WebServices().SetAguardarConsultaRet(0);
    c.WebServices().SetQuebradeLinha("|");
    c.RespTec().SetIdCSRT(0);
}

void ApplySettingsToConfiguration(TConfiguracoes& c, const TSettings& s, const std::string& applicationFolder) {
    // Certificate: a PFX file with its password, or a store certificate by serial number.
    if (!s.senhaCert.empty()) {
        c.Certificados().SetArquivoPFX(s.caminhoCert);
        c.Certificados().SetSenha(s.senhaCert);
    } else {
        c.Certificados().SetNumeroSerie(s.numSerieCert);
    }
    c.Certificados().SetVerificarValidade(false);

    if (!Trim(s.localArquivo).empty()) {
        c.Geral().SetSalvar(true);
        c.Arquivos().SetPathSalvar(s.localArquivo);
    } else {
        c.Geral().SetSalvar(false);
        const std::string logs = IncludeTrailingPathDelimiter(applicationFolder) + "Logs";
        ForceDirectories(logs);
        c.Arquivos().SetPathSalvar(logs);
    }

    // The stored preset first, then the three choices, so that a restart
    // gives the component the back-ends the settings page showed.
    c.Geral().SetSSLLib(Ordinal(s.SSLLib, libCustom, "SSLLib"));
    c.Geral().SetSSLCryptLib(Ordinal(s.CryptLib, cryWinCrypt, "CryptLib"));
    c.Geral().SetSSLHttpLib(Ordinal(s.HttpLib, httpIndy, "HttpLib"));
    c.Geral().SetSSLXmlSignLib(Ordinal(s.XmlSignLib, xsLibXml2, "XmlSignLib"));

    responsibleTechnician = s.mostrarResponsavel;
    const TSSLType sslType = Ordinal(s.SSLType, LT_SSHv2, "SSLType");
    if (TDFeSSL* ssl = c.SSL()) ssl->SetSSLType(sslType);

    c.Arquivos().SetSalvar(true);
    c.Arquivos().SetSepararPorMes(s.pastaMensal);
    c.Arquivos().SetAdicionarLiteral(false);

    c.WebServices().SetUF(s.ufWs);
    c.WebServices().SetAmbiente(s.ambienteWs == 2 ? taHomologacao : taProducao);
    c.WebServices().SetVisualizar(false);
    if (s.tzantigo) c.WebServices().TimeZoneConf().SetModoDeteccao(tzVOG);

    if (s.conexaolenta) {
        c.WebServices().SetAjustaAguardaConsultaRet(true);
        c.WebServices().SetTimeOut(20000);
        c.WebServices().SetAguardarConsultaRet(10000);
        c.WebServices().SetIntervaloTentativas(2000);
        c.WebServices().SetTentativas(15);
    } else {
        c.WebServices().SetAjustaAguardaConsultaRet(s.tempoRetorno == 5);
        c.WebServices().SetAguardarConsultaRet(WaitMilliseconds(s.tempoRetorno));
        c.WebServices().SetIntervaloTentativas(WaitMilliseconds(s.intervaloBuscaWs));
        c.WebServices().SetTentativas(s.tentativaRetorno);
    }

    c.WebServices().SetProxyHost(s.hostProxy);
    c.WebServices().SetProxyPort(s.portaProxy);
    c.WebServices().SetProxyUser(s.usuarioProxy);
    c.WebServices().SetProxyPass(s.senhaProxy);

    ClearBranchListCache();
}

}  // namespace vrel
