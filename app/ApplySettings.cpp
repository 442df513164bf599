/*
 * Copies stored settings into the NF-e component's configuration tree and its DANFE printer, and
 * supplies the values both hold beforehand. The defaults functions belong first, since the apply
 * functions overwrite part of what they set and leave the rest standing. ApplySettings is the full
 * path: the shared tree, then the NF-e options on top, then the printer, which is linked to the
 * component and finished through that link. One flag does not go into the tree but stays in this
 * unit, to be read through ResponsibleTechnicianFlag.
 */
#include "app/ApplySettings.h"

#include <algorithm>

#include "app/EmailFileNames.h"
#include "app/EmailQueueQueries.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Shared by the whole process and false until ApplySettingsToConfiguration first stores the
// setting; each later call replaces it.
bool responsibleTechnician = false;

// The enumeration value of a stored ordinal, refused outside the list.
template <typename E>
E Ordinal(int value, E last, const char* name) {
    // `last` is itself accepted, so callers pass the highest enumerator of the list; the check
    // comes before the cast so that no unlisted value reaches a setter.
    if (value < 0 || value > static_cast<int>(last))
        throw EArgumentOutOfRangeException(std::string("Valor inválido para ") + name + ": " + std::to_string(value));
    return static_cast<E>(value);
}

// Seconds below 1,000, milliseconds from 1,000 on; never negative.
std::uint32_t WaitMilliseconds(int value) {
    // A negative value becomes 0. For example, 5 gives 5000 and 999 gives 999000, but 1000 stays
    // 1000, which is one second.
    const std::int64_t v = std::max(value, 0);
    return static_cast<std::uint32_t>(v < 1000 ? v * 1000 : v);
}

}  // namespace

bool ResponsibleTechnicianFlag() { return responsibleTechnician; }

// The state, receipt wait and back-ends are replaced once settings are applied; the alert pattern,
// line break and IdCSRT are not set again here.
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

// Values are written as they are read, with no rollback: when an ordinal is refused, everything
// set before it stays in the tree.
void ApplySettingsToConfiguration(TConfiguracoes& c, const TSettings& s, const std::string& applicationFolder) {
    // Certificate: a PFX file with its password, or a store certificate by serial number.
    if (!s.senhaCert.empty()) {
        // The password alone decides: a PFX path stored with an empty password is ignored and the
        // serial number is used.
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
    // Converted before the null test, so a bad ordinal raises even when there is no SSL object to
    // receive it.
    const TSSLType sslType = Ordinal(s.SSLType, LT_SSHv2, "SSLType");
    if (TDFeSSL* ssl = c.SSL()) ssl->SetSSLType(sslType);

    c.Arquivos().SetSalvar(true);
    c.Arquivos().SetSepararPorMes(s.pastaMensal);
    c.Arquivos().SetAdicionarLiteral(false);

    c.WebServices().SetUF(s.ufWs);
    // Only 2 selects homologation; any other stored number, 0 included, means production.
    c.WebServices().SetAmbiente(s.ambienteWs == 2 ? taHomologacao : taProducao);
    c.WebServices().SetVisualizar(false);
    if (s.tzantigo) c.WebServices().TimeZoneConf().SetModoDeteccao(tzVOG);

    if (s.conexaolenta) {
        // The slow-connection profile is already in milliseconds and replaces the stored wait,
        // interval and attempt count.
        c.WebServices().SetAjustaAguardaConsultaRet(true);
        c.WebServices().SetTimeOut(20000);
        c.WebServices().SetAguardarConsultaRet(10000);
        c.WebServices().SetIntervaloTentativas(2000);
        c.WebServices().SetTentativas(15);
    } else {
        // Compares the stored number, not the converted wait: 5 and 5000 both wait 5000 ms, but
        // only 5 turns the adjustment on.
        c.WebServices().SetAjustaAguardaConsultaRet(s.tempoRetorno == 5);
        c.WebServices().SetAguardarConsultaRet(WaitMilliseconds(s.tempoRetorno));
        c.WebServices().SetIntervaloTentativas(WaitMilliseconds(s.intervaloBuscaWs));
        c.WebServices().SetTentativas(s.tentativaRetorno);
    }

    c.WebServices().SetProxyHost(s.hostProxy);
    c.WebServices().SetProxyPort(s.portaProxy);
    c.WebServices().SetProxyUser(s.usuarioProxy);
    c.WebServices().SetProxyPass(s.senhaProxy);

    // Reached only when no ordinal was refused; otherwise the cache keeps its content.
    ClearBranchListCache();
}

// ApplySettings later replaces the margins, the qCom and vUnCom decimals and ExibeCampoFatura; the
// masks and logo box keep these values.
void SetDANFEFormDefaults(TVrelNFeDANFEClass& d) {
    d.SetMargemInferior(0.7);
    d.SetMargemSuperior(0.7);
    d.SetMargemEsquerda(0.7);
    d.SetMargemDireita(0.7);
    TExpandeLogoMarcaConfig& logo = d.ExpandeLogoMarcaConfig();
    logo.Altura = logo.Esquerda = logo.Topo = logo.Largura = 0;
    logo.Dimensionar = false;
    logo.Esticar = true;
    TCasasDecimais& decimals = d.CasasDecimais();
    decimals.SetFormato(tdetInteger);
    decimals.SetqCom(2);
    decimals.SetvUnCom(2);
    decimals.SetMaskqCom(",0.00");
    decimals.SetMaskvUnCom(",0.00");
    decimals.SetAliquota(2);
    decimals.SetMaskAliquota(",0.00");
    d.ExibeCampoFatura = false;
}

void SetMailFormDefaults(TVrelMail& mail) {
    mail.SetHost("127.0.0.1");
    mail.SetPort("25");
    mail.SetSetSSL(false);
    mail.SetSetTLS(false);
    mail.SetSSLType(LT_TLSv1_2);
    mail.TimeOut = 30000;
    mail.SetAttempts(3);
    mail.DefaultCharset = UTF_8;
    // Every text of the program (settings, database, memos) is UTF-8.
    mail.IDECharset = UTF_8;
}

void ApplyDANFePrinterSettings(TVrelNFeDANFeRL& printer, const TSettings& s) {
    printer.Fonte().TamanhoFonteRazaoSocial = s.impFonteRazaoSocial;
    printer.Fonte().TamanhoFonteEndereco = s.impFonteEndereco;
    printer.Fonte().TamanhoFonteDemaisCampos = s.impFonteDemais;
    printer.AltLinhaComun = s.impAlturaCampos;
    printer.MarcadAgua = s.marcadagua;
}

void ApplySettings(TVrelNFe& nfe, TVrelNFeDANFeRL& printer, const TSettings& s,
                   const std::string& applicationFolder) {
    TConfiguracoesNFe& c = nfe.Configuracoes();
    ApplySettingsToConfiguration(c, s, applicationFolder);
    c.Geral().SetVersaoDF(ve400);
    c.Geral().SetModeloDF(moNFe);
    // The stored option is a negative ("naoMostrar"), hence the inversion.
    c.Geral().SetCamposFatObrigatorios(!s.naoMostrarFatDesc);
    c.Geral().SetForcarGerarTagRejeicao938(s.gerarTag938 ? fgtSempre : fgtNunca);
    c.Arquivos().EmissaoPathNFe = s.emissaoPathNFe;
    c.Arquivos().PathNFe = s.localNfe;
    c.Arquivos().PathEvento = s.localCan;
    c.Arquivos().PathInu = s.localInu;

    // A base-class view of the same printer, so what is set through either name lands on one
    // object.
    TVrelNFeDANFEClass& danfe = printer;
    danfe.QuebraLinhaEmDetalhamentos = false;
    danfe.ExibeCampoFatura = true;
    danfe.ImprimeDescPorPercentual = s.impDesc;
    ApplyDANFePrinterSettings(printer, s);
    if (s.unComercialTributavel) danfe.ImprimeValor = iuComercialETributavel;

    // The component receives the address of the caller's printer, which must stay alive while
    // linked.
    nfe.SetDANFE(&danfe);
    TVrelDFeDANFeReport* linked = nfe.DANFE();
    if (!linked) return;
    linked->SetTipoDANFE(s.tipoDanfe == 2 ? tiPaisagem : tiRetrato);
    linked->Logo = s.localLogo;
    linked->Sistema = " ";
    linked->Site = s.site;
    linked->Email = s.email;
    linked->MostraPreview = false;
    linked->SetNumCopias(1);
    linked->SetMargemInferior(7);
    linked->SetMargemSuperior(7);
    linked->SetMargemDireita(5);
    linked->SetMargemEsquerda(5);
    linked->SetPathPDF(PdfFolderPath(s.localPdf));  // always a folder, as the e-mail command reads it
    // The setting counts decimals beyond two: 0 prints 2 and 2 prints 4.
    linked->CasasDecimais().SetqCom(s.impCasasDecimaisQtd + 2);
    linked->CasasDecimais().SetvUnCom(s.impCasasDecimaisValor + 2);
    linked->ImprimeTotalLiquido = s.impValLiq;
    linked->ExpandeLogoMarca = s.impExpLogo;
    linked->Impressora = s.impressora;
}

}  // namespace vrel
