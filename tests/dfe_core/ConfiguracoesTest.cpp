// Configuration tree: presets and their recalculation, setter rules,
// forwarding to the component's facade, path defaults, copying.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/VrelDFe.h"
#include "dfe_core/VrelDFeConfiguracoes.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

// Exercises the configuration tree both on its own and attached to a component. Trees from
// TConfiguracoes::Criar() or CreateNomearSessao(nullptr, ...) have no component and show the
// stored values and the setters' rules. Trees reached through TVrelDFe::Criar() and
// Configuracoes() also pass values on to the facade that SSL() returns, so those tests write on
// one side and read on the other. For copying, PreencherTudo fills one tree, Assign copies it and
// TextoIni turns both into INI text to compare. Steps within a test share one tree, so later
// expectations depend on the writes before them.
TEST(ConfiguracoesGeral, PresetsSetTheTrioAndTheTrioGivesThePreset) {
    auto conf = TConfiguracoes::Criar();
    TGeralConf& g = conf->Geral();
    struct Caso {
        TSSLLib lib;
        TSSLCryptLib cry;
        TSSLHttpLib http;
        TSSLXmlSignLib xs;
    };
    const std::vector<Caso> casos = {
        {libOpenSSL, cryOpenSSL, httpOpenSSL, xsLibXml2},
        {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
        {libCapicomTarnelSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
        {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
        {libNone, cryNone, httpNone, xsNone},
    };
    // The rows run on one object, so each preset has to overwrite whatever the row before it left.
    // libCustom has no row because it stands for a trio that matches none of these.
    for (const auto& caso : casos) {
        g.SetSSLLib(caso.lib);
        EXPECT_EQ(g.SSLLib(), caso.lib);
        EXPECT_EQ(g.SSLCryptLib(), caso.cry);
        EXPECT_EQ(g.SSLHttpLib(), caso.http);
        EXPECT_EQ(g.SSLXmlSignLib(), caso.xs);
    }

    g.SetSSLLib(libCapicom);
    // libCapicom and libCapicomTarnelSoap differ only in the HTTP library, so moving from
    // httpWinINet to httpIndy turns one preset into the other. httpWinHttp beside cryCapicom and
    // xsMsXmlCapicom matches no row, which reads as libCustom.
    g.SetSSLHttpLib(httpIndy);
    EXPECT_EQ(g.SSLLib(), libCapicomTarnelSoap);
    g.SetSSLHttpLib(httpWinHttp);
    EXPECT_EQ(g.SSLLib(), libCustom);
    // Choosing libCustom imposes no trio: the crypt and HTTP libraries stay as the earlier calls
    // left them.
    g.SetSSLLib(libCustom);
    EXPECT_EQ(g.SSLLib(), libCustom);
    EXPECT_EQ(g.SSLCryptLib(), cryCapicom);
    EXPECT_EQ(g.SSLHttpLib(), httpWinHttp);
    // A trio that matches a preset is found again by single setters.
    g.SetSSLHttpLib(httpWinINet);
    EXPECT_EQ(g.SSLLib(), libCapicom);
}

TEST(ConfiguracoesGeral, AlertPatternFallsBackToTheDefault) {
    auto conf = TConfiguracoes::Criar();
    TGeralConf& g = conf->Geral();
    const std::string padrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
    struct Caso {
        std::string escrito, lido;
    };
    // A pattern needs a marker to be kept, and the text around the marker is kept with it, as in
    // "[%ID%]". Markers are case-sensitive: "%tag%" does not count as one, so the default comes
    // back.
    const std::vector<Caso> casos = {
        {"", padrao}, {"sem marcas", padrao}, {"%MSG%", "%MSG%"}, {"[%ID%]", "[%ID%]"}, {"%tag%", padrao},
    };
    for (const auto& caso : casos) {
        g.SetFormatoAlerta(caso.escrito);
        EXPECT_EQ(g.FormatoAlerta(), caso.lido) << caso.escrito;
    }
    EXPECT_EQ(g.FormaEmissaoCodigo(), 1);
    g.SetFormaEmissao(teOffLine);
    EXPECT_EQ(g.FormaEmissaoCodigo(), 9);
}

TEST(ConfiguracoesWebServices, StateRetriesAndIntervalRules) {
    auto conf = TConfiguracoes::Criar();
    TWebServicesConf& ws = conf->WebServices();
    EXPECT_EQ(ws.UF(), "SP");
    EXPECT_EQ(ws.UFCodigo(), 35);
    // The match is exact: lower case, a trailing blank, an unknown state, "EX" and an empty text
    // are ignored without an exception. The old state and its code must both survive, since a
    // changed name with an old code would be inconsistent.
    for (const std::string ignorado : {"sp", "EX", "", "XX", "SP "}) {
        ws.SetUF(ignorado);
        EXPECT_EQ(ws.UF(), "SP") << ignorado;
        EXPECT_EQ(ws.UFCodigo(), 35) << ignorado;
    }
    // The numbers are the IBGE state codes, and UFCodigo has to follow each accepted UF.
    ws.SetUF("RS");
    EXPECT_EQ(ws.UFCodigo(), 43);
    ws.SetUF("AC");
    EXPECT_EQ(ws.UFCodigo(), 12);

    struct Tentativa {
        int escrito, lido;
    };
    // Zero and negative counts read back as 5, while 1, the smallest useful count, is accepted as
    // written.
    for (const auto& t : std::vector<Tentativa>{{0, 5}, {-3, 5}, {1, 1}, {12, 12}}) {
        ws.SetTentativas(t.escrito);
        EXPECT_EQ(ws.Tentativas(), t.lido) << t.escrito;
    }
    // The interval has a floor of 1000: 500 and 0 are raised to it, 1000 itself passes and 1500
    // stays. The rows reuse an int field but the setter takes an unsigned number, so a negative
    // row would wrap to a huge interval in the cast.
    for (const auto& t : std::vector<Tentativa>{{500, 1000}, {0, 1000}, {1000, 1000}, {1500, 1500}}) {
        ws.SetIntervaloTentativas(static_cast<std::uint32_t>(t.escrito));
        EXPECT_EQ(ws.IntervaloTentativas(), static_cast<std::uint32_t>(t.lido)) << t.escrito;
    }
    // A new tree does not start in production: its code is 2, and production, code 1, has to be
    // chosen explicitly.
    EXPECT_EQ(ws.AmbienteCodigo(), 2);
    ws.SetAmbiente(taProducao);
    EXPECT_EQ(ws.AmbienteCodigo(), 1);
}

TEST(ConfiguracoesCertificados, SerialAndPasswordRules) {
    auto conf = TConfiguracoes::Criar();
    TCertificadosConf& c = conf->Certificados();
    // Blanks are removed inside the serial as well as at its ends, and letters become upper case.
    c.SetNumeroSerie("  1a 2b ");
    EXPECT_EQ(c.NumeroSerie(), "1A2B");
    c.SetSenha("s3nh@");
    EXPECT_EQ(c.Senha(), "s3nh@");
    // An empty password replaces the stored one; it is not ignored the way an empty UF is.
    c.SetSenha("");
    EXPECT_EQ(c.Senha(), "");
}

TEST(ConfiguracoesArquivos, DayAndMonthFoldersGoTogether) {
    auto conf = TConfiguracoes::Criar();
    TArquivosConf& a = conf->Arquivos();
    // Day folders imply month folders, so switching the day on switches the month on, and
    // switching the month off takes the day with it.
    a.SetSepararPorDia(true);
    EXPECT_TRUE(a.SepararPorMes());
    EXPECT_TRUE(a.SepararPorDia());
    a.SetSepararPorMes(false);
    EXPECT_FALSE(a.SepararPorMes());
    EXPECT_FALSE(a.SepararPorDia());
    // The day flag was really cleared, not just hidden: bringing the month back does not bring the
    // day back.
    a.SetSepararPorMes(true);
    EXPECT_FALSE(a.SepararPorDia());
}

TEST(ConfiguracoesArquivos, PathDefaultsOnlyWithAComponent) {
    // Without a component the getters have no program folder to build a default from and return
    // empty text.
    auto solta = TConfiguracoes::Criar();
    EXPECT_EQ(solta->Arquivos().PathSalvar(), "");
    EXPECT_EQ(solta->Arquivos().PathSchemas(), "");
    EXPECT_EQ(solta->Arquivos().IniServicos(), "");

    auto dfe = TVrelDFe::Criar();
    TArquivosConf& a = dfe->Configuracoes().Arquivos();
    // The expected paths join this value without a separator, so it has to end in one already.
    const std::string programa = ApplicationPath();
    EXPECT_EQ(a.PathSalvar(), programa + "Docs/");
    EXPECT_EQ(a.PathSchemas(), programa + "Schemas/");
    EXPECT_EQ(a.IniServicos(), programa + "VrelServicos.ini");
    // Once stored, the default stays when ResourceName changes.
    dfe->Configuracoes().WebServices().SetResourceName("Outro");
    EXPECT_EQ(a.IniServicos(), programa + "VrelServicos.ini");

    struct Caso {
        std::string escrito, lido;
    };
    // Surrounding blanks go first, then the path is made to end in exactly one slash: "  /x//"
    // loses its blanks and one of its two slashes and reads "/x/".
    const std::vector<Caso> casos = {
        {"/dados/nfe ", "/dados/nfe/"}, {"/dados/nfe/", "/dados/nfe/"}, {"  /x//", "/x/"}};
    for (const auto& caso : casos) {
        a.SetPathSalvar(caso.escrito);
        EXPECT_EQ(a.PathSalvar(), caso.lido) << caso.escrito;
    }
}

TEST(Configuracoes, OwnerMustBeAFiscalComponentAndParamsFileMustExist) {
    TComponent outro;
    // The whole message is compared, and ErrorTextOf gives "<no exception>" when nothing is
    // thrown, so a wrongly accepted owner fails here too.
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { TConfiguracoes::Criar(&outro); }),
              "Owner de TConfiguracoes deve ser do tipo TVrelDFe");

    auto conf = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
    EXPECT_EQ(conf->SessaoIni(), "NFe");
    EXPECT_EQ(conf->Geral().Name(), "GeralConf");
    EXPECT_EQ(conf->RespTec().Name(), "RespTecConf");
    // This line is a marker: the failed LerParams below must leave the list as it was, so a
    // missing file costs no parameters already held. Text() ends each line with CR LF, hence
    // "antes\r\n".
    conf->WebServices().Params().Add("antes");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { conf->LerParams("/nao/existe.ini"); }),
              "Arquivo de Parâmetro não encontrado: /nao/existe.ini");
    EXPECT_EQ(conf->WebServices().Params().Text(), "antes\r\n");

    test::TempDir dir;
    test::WriteFile(dir / "params.ini", "[NFe_SP_H]\r\nNfeStatusServico_4.00=https://x\r\n");
    conf->LerParams((dir / "params.ini").string());
    // The file has two lines, counting the section header. Adding both after "antes" would give 3
    // entries, so a count of 2 shows that the load is not a plain append.
    EXPECT_EQ(conf->WebServices().Params().Count(), 2);
    EXPECT_EQ(conf->WebServices().Params()[1], "NfeStatusServico_4.00=https://x");
}

// ---- Forwarding to the facade -------------------------------------------------------------

TEST(ConfiguracoesFacade, ForwardingSettersKeepTheFacadeInStep) {
    auto dfe = TVrelDFe::Criar();
    TConfiguracoes& conf = dfe->Configuracoes();
    TDFeSSL& ssl = *dfe->SSL();

    conf.WebServices().SetProxyHost("proxy.local");
    conf.WebServices().SetProxyPort("3128");
    conf.WebServices().SetProxyUser("u");
    conf.WebServices().SetProxyPass("p");
    conf.WebServices().SetTimeOut(12000);
    conf.WebServices().SetTimeOutPorThread(true);
    conf.WebServices().SetSSLType(LT_TLSv1_3);
    EXPECT_EQ(ssl.ProxyHost(), "proxy.local");
    EXPECT_EQ(ssl.ProxyPort(), "3128");
    EXPECT_EQ(ssl.ProxyUser(), "u");
    EXPECT_EQ(ssl.ProxyPass(), "p");
    EXPECT_EQ(ssl.TimeOut(), 12000);
    EXPECT_TRUE(ssl.TimeOutPorThread());
    EXPECT_EQ(ssl.SSLType(), LT_TLSv1_3);

    conf.Certificados().SetArquivoPFX("/a.pfx");
    EXPECT_EQ(ssl.ArquivoPFX(), "/a.pfx");
    // The file path has to be set before this call, because the empty ArquivoPFX below shows the
    // facade dropping it when a serial arrives. The serial reaches the facade already normalised.
    conf.Certificados().SetNumeroSerie(" ab cd ");
    EXPECT_EQ(ssl.NumeroSerie(), "ABCD");
    EXPECT_EQ(ssl.ArquivoPFX(), "");  // the facade's exclusions apply
    conf.Certificados().SetDadosPFX("bytes");
    EXPECT_EQ(ssl.DadosPFX(), "bytes");
    conf.Certificados().SetSenha("segredo");
    EXPECT_EQ(ssl.Senha(), "segredo");

    // One preset has to switch all three back-end objects. For httpWinINet, which this preset
    // selects, the object is still a TDFeHttpWinHttp.
    conf.Geral().SetSSLLib(libCapicom);
    EXPECT_EQ(ssl.SSLCryptClass()->ClassName(), "TDFeCapicom");
    EXPECT_EQ(ssl.SSLHttpClass()->ClassName(), "TDFeHttpWinHttp");
    EXPECT_EQ(ssl.SSLXmlSignClass()->ClassName(), "TDFeSSLXmlSignMsXmlCapicom");
}

// An unchanged value is not sent again: a value set on the facade behind
// the configuration's back survives writing the configuration's own value.
TEST(ConfiguracoesFacade, UnchangedValuesAreNotSentAgain) {
    auto dfe = TVrelDFe::Criar();
    TConfiguracoes& conf = dfe->Configuracoes();
    TDFeSSL& ssl = *dfe->SSL();
    conf.Certificados().SetSenha("segredo");
    ssl.SetSenha("direto");
    conf.Certificados().SetSenha("segredo");
    EXPECT_EQ(ssl.Senha(), "direto");
    conf.WebServices().SetProxyHost("h");
    ssl.SetProxyHost("direto");
    conf.WebServices().SetProxyHost("h");
    EXPECT_EQ(ssl.ProxyHost(), "direto");
    // "nova" differs from the configuration's stored "segredo", so it is sent and replaces
    // "direto". The comparison is with the configuration's own value, not with what the facade
    // holds.
    conf.Certificados().SetSenha("nova");
    EXPECT_EQ(ssl.Senha(), "nova");
}

TEST(ConfiguracoesFacade, BackEndRefusedByTheFacadeKeepsTheOldValue) {
    auto dfe = TVrelDFe::Criar();
    TGeralConf& g = dfe->Configuracoes().Geral();
    g.SetSSLLib(libCapicom);
    // The facade refuses xsXmlSec while cryCapicom is in use. Had the configuration kept the
    // refused value, its trio would match no preset, SSLLib() would read libCustom and the two
    // sides would disagree.
    EXPECT_THROW(g.SetSSLXmlSignLib(xsXmlSec), EVrelDFeException);
    EXPECT_EQ(g.SSLXmlSignLib(), xsMsXmlCapicom);
    EXPECT_EQ(g.SSLLib(), libCapicom);
    EXPECT_EQ(dfe->SSL()->SSLXmlSignLib(), xsMsXmlCapicom);
}

// ---- Copying ----------------------------------------------------------------------------------

void PreencherTudo(TConfiguracoes& c) {
    // A setting that Assign forgets shows up only if its value here differs from that of a new
    // tree, as UF "MG" does from "SP". A setting added to the tree needs such a line here too.
    c.SetChaveCryptINI("chave");
    c.Geral().SetSSLLib(libCapicomTarnelSoap);
    c.Geral().SetFormaEmissao(teSVCRS);
    c.Geral().SetSalvar(false);
    c.Geral().SetExibirErroSchema(false);
    c.Geral().SetFormatoAlerta("%MSG%!");
    c.Geral().SetRetirarAcentos(false);
    c.Geral().SetRetirarEspacos(false);
    c.Geral().SetIdentarXML(true);
    c.Geral().SetValidarDigest(false);
    TWebServicesConf& ws = c.WebServices();
    ws.SetUF("MG");
    ws.SetAmbiente(taProducao);
    ws.SetProxyHost("proxy");
    ws.SetProxyPort("8080");
    ws.SetProxyUser("pu");
    ws.SetProxyPass("pp");
    ws.SetAguardarConsultaRet(2500);
    ws.SetTentativas(9);
    ws.SetIntervaloTentativas(3000);
    ws.SetAjustaAguardaConsultaRet(true);
    ws.SetSalvar(true);
    ws.SetTimeOut(7000);
    ws.SetTimeOutPorThread(true);
    ws.SetQuebradeLinha(";");
    ws.TimeZoneConf().SetModoDeteccao(tzManual);
    ws.TimeZoneConf().SetTimeZoneStr("-04:00");
    ws.SetSSLType(LT_TLSv1_1);
    ws.SetVisualizar(true);
    TCertificadosConf& cert = c.Certificados();
    cert.SetURLPFX("http://certs/x.pfx");
    cert.SetArquivoPFX("/tmp/x.pfx");
    // The explicit length matters: the third byte is zero, so building the string from the literal
    // alone would stop after two bytes. It also makes the copy carry binary content.
    cert.SetDadosPFX(std::string("\x30\x82\x00\xFF", 4));
    cert.SetSenha("senha do pfx");
    cert.SetNumeroSerie("0A0B");
    cert.SetVerificarValidade(false);
    TArquivosConf& a = c.Arquivos();
    a.SetPathSalvar("/dados/salvar");
    a.SetPathSchemas("/dados/schemas");
    a.SetIniServicos("/dados/servicos.ini");
    a.SetSalvar(false);
    a.SetAdicionarLiteral(true);
    a.SetSepararPorCNPJ(true);
    a.SetSepararPorIE(true);
    a.SetSepararPorModelo(true);
    a.SetSepararPorAno(true);
    // This also switches on the month folders, which is why they have no call of their own here.
    a.SetSepararPorDia(true);
    a.DownloadDFe().SetPathDownload("/dados/down");
    a.DownloadDFe().SetSepararPorNome(true);
    // New() adds an item to the list and returns it to be filled. The order, opLiteral before
    // opCNPJ, is checked again after the copy.
    a.OrdenacaoPath().New()->SetItem(opLiteral);
    a.OrdenacaoPath().New()->SetItem(opCNPJ);
    c.RespTec().SetIdCSRT(7);
    c.RespTec().SetCSRT("CSRT-123");
}

std::string TextoIni(const TConfiguracoes& c) {
    // The tree is written to an INI held in memory and read back as lines, so two whole
    // configurations can be compared as one string without touching the disk.
    TMemIniFile ini("");
    c.GravarIni(ini);
    TStringList linhas;
    ini.GetStrings(linhas);
    return linhas.Text();
}

TEST(Configuracoes, AssignCopiesEveryPartAndGivesTheSameIniText) {
    auto origem = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
    PreencherTudo(*origem);
    // Both trees get the same session name and, on the next line, the same key, so a difference in
    // the INI text can only come from the copied settings.
    auto copia = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
    copia->SetChaveCryptINI("chave");
    copia->Assign(*origem);
    EXPECT_EQ(TextoIni(*copia), TextoIni(*origem));
    // The getters from here on look at the copy directly, which also covers anything the INI text
    // would not reveal, such as the type and order of the list items.
    EXPECT_EQ(copia->Geral().SSLLib(), libCapicomTarnelSoap);
    EXPECT_EQ(copia->WebServices().ResourceName(), origem->WebServices().ResourceName());
    EXPECT_EQ(copia->Certificados().Senha(), "senha do pfx");
    ASSERT_EQ(copia->Arquivos().OrdenacaoPath().Count(), 2);
    EXPECT_EQ(copia->Arquivos().OrdenacaoPath()[0].Item(), opLiteral);
    EXPECT_EQ(copia->Arquivos().OrdenacaoPath()[1].Item(), opCNPJ);
    EXPECT_EQ(copia->Arquivos().OrdenacaoPath()[1].GetDisplayName(), "CNPJ");

    // A source of an unrelated class has to raise EConvertError; otherwise a wrong Assign would
    // pass silently with nothing copied.
    TTimeZoneConf outro;
    EXPECT_THROW(copia->Arquivos().DownloadDFe().Assign(outro), EConvertError);
}

}  // namespace
}  // namespace vrel
