// INI form of the configuration: the written file read by Python's
// configparser, passwords decoded in Python, and the reading rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "dfe_core/VrelDFe.h"
#include "dfe_core/VrelDFeConfiguracoes.h"
#include "foundation/Quibcode.h"
#include "platform/IniFile.h"

namespace vrel {
namespace {

// Tests the INI form of a configuration from two sides. A file written by GravarIni is parsed by a
// Python script, so a mistake shared by the C++ writer and reader cannot hide, while INIs held in
// memory go through LerIni to pin down defaults, clearing and range rules. LerComPython runs the
// script and returns its output as a map keyed "section|key", with the exit code under "exit".
// Preencher gives three of the tests the same settings, so its values and their expectations must
// change together.
std::map<std::string, std::string> LerComPython(const std::filesystem::path& arquivo, const std::string& chave) {
    const std::string script = (std::filesystem::path(VREL_SOURCE_DIR) / "tests/dfe_core/ini_read.py").string();
    const auto r = test::RunCommand("/usr/bin/python3 " + test::ShellQuote(script) + " " +
                                    test::ShellQuote(arquivo.string()) + " " + test::ShellQuote(chave) + " 2>&1");
    std::map<std::string, std::string> valores;
    valores["exit"] = std::to_string(r.exitCode);
    std::istringstream in(r.output);
    for (std::string linha; std::getline(in, linha);) {
        // Splitting at the first equals sign keeps any later one inside the value: "NFe|CSRT=ABC"
        // becomes key "NFe|CSRT" with value "ABC". Lines without one are dropped, which would also
        // cut a value that spans lines.
        const auto eq = linha.find('=');
        if (eq != std::string::npos) valores[linha.substr(0, eq)] = linha.substr(eq + 1);
    }
    return valores;
}

void Preencher(TConfiguracoes& c) {
    // The file holds no SSLLib key for this choice; it shows up as the three ordinals SSLCryptLib
    // 2, SSLHttpLib 1 and SSLXmlSignLib 3.
    c.Geral().SetSSLLib(libCapicom);
    c.Geral().SetFormaEmissao(teContingencia);
    c.Geral().SetIdentarXML(true);
    c.WebServices().SetUF("PR");
    c.WebServices().SetAmbiente(taProducao);
    c.WebServices().SetProxyHost("proxy.local");
    c.WebServices().SetProxyPort("3128");
    c.WebServices().SetProxyUser("usuario");
    c.WebServices().SetProxyPass("senha proxy");
    c.WebServices().SetTimeOut(15000);
    c.WebServices().SetSSLType(LT_TLSv1_2);
    c.WebServices().SetTentativas(8);
    c.WebServices().SetVerificarCertificadoServidor(false);
    c.WebServices().SetPastaCertificadosCA("/etc/vrel/ca");
    c.Certificados().SetArquivoPFX("/certs/empresa.pfx");
    // The explicit length of 4 keeps the final zero byte, which a string built from the bare
    // literal would lose.
    c.Certificados().SetDadosPFX(std::string("\x30\x82\x0A\x00", 4));
    c.Certificados().SetSenha("s3nh@ do certificado");
    // Given without a trailing slash; the written file is expected to hold "/dados/xml/".
    c.Arquivos().SetPathSalvar("/dados/xml");
    // Only the day is set here, yet the file test expects SepararPorMes to be 1 as well.
    c.Arquivos().SetSepararPorDia(true);
    c.RespTec().SetIdCSRT(3);
    c.RespTec().SetCSRT("ABC");
}

TEST(ConfiguracoesIni, FileReadByAnIndependentReader) {
    if (!test::HasProgram("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 needed";
    test::TempDir dir;
    for (const std::string chave : {"", "Chave-INI"}) {
        auto conf = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
        conf->SetChaveCryptINI(chave);
        Preencher(*conf);
        // The key's length makes the names differ: conf0.ini for the empty key, conf9.ini for
        // "Chave-INI".
        const auto arquivo = dir / ("conf" + std::to_string(chave.size()) + ".ini");
        {
            // The inner block destroys the TIniFile before the script opens the same path, so the
            // reader meets a finished file.
            TIniFile ini(arquivo.string());
            conf->GravarIni(ini);
        }
        auto v = LerComPython(arquivo, chave);
        // An ASSERT, because after a failed script each lookup below would give an empty string
        // and bury the real cause, which the file's text helps to show.
        ASSERT_EQ(v["exit"], "0") << test::ReadFile(arquivo);
        EXPECT_EQ(v["DFe|SSLCryptLib"], "2");
        EXPECT_EQ(v["DFe|SSLHttpLib"], "1");
        EXPECT_EQ(v["DFe|SSLXmlSignLib"], "3");
        EXPECT_EQ(v["DFe|UF"], "PR");
        EXPECT_EQ(v["DFe|TimeZone.Modo"], "0");
        EXPECT_EQ(v["DFe|ArquivoPFX"], "/certs/empresa.pfx");
        EXPECT_EQ(v["DFe|VerificarValidade"], "1");
        EXPECT_EQ(v["Proxy|Servidor"], "proxy.local");
        EXPECT_EQ(v["Proxy|Porta"], "3128");
        EXPECT_EQ(v["NFe|FormaEmissao"], "1");
        EXPECT_EQ(v["NFe|IdentarXML"], "1");
        EXPECT_EQ(v["NFe|Ambiente"], "0");
        EXPECT_EQ(v["NFe|SSLType"], "5");
        EXPECT_EQ(v["NFe|Timeout"], "15000");
        EXPECT_EQ(v["NFe|Tentativas"], "8");
        // Preencher does not set this one, nor the line break mark and alert format below, so
        // these lines check default values.
        EXPECT_EQ(v["NFe|IntervaloTentativas"], "1000");
        EXPECT_EQ(v["NFe|QuebradeLinha"], "|");
        EXPECT_EQ(v["NFe|FormatoAlerta"], "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
        EXPECT_EQ(v["NFe|PathSalvar"], "/dados/xml/");
        EXPECT_EQ(v["NFe|SepararPorMes"], "1");
        EXPECT_EQ(v["NFe|SepararPorDia"], "1");
        EXPECT_EQ(v["NFe|Download.SepararPorNome"], "0");
        EXPECT_EQ(v["NFe|IdCSRT"], "3");
        EXPECT_EQ(v["NFe|CSRT"], "ABC");
        EXPECT_EQ(v["decoded|ProxyPass"], "senha proxy") << chave;
        EXPECT_EQ(v["decoded|Senha"], "s3nh@ do certificado") << chave;
        // Compared as hex digits; the closing 00 proves that the zero byte survived encoding and
        // decoding.
        EXPECT_EQ(v["decoded|DadosPFX"], "30820a00");
        // Uses count because operator[] would insert the key and make a missing entry look like an
        // empty one.
        EXPECT_EQ(v.count("DFe|SSLLib"), 0u);
    }
}

TEST(ConfiguracoesIni, WithoutSectionNameOnlyTheFixedSections) {
    auto conf = TConfiguracoes::Criar();
    Preencher(*conf);
    TMemIniFile ini("");
    conf->GravarIni(ini);
    TStringList secoes;
    ini.ReadSections(secoes);
    // Comparing the whole list also fixes the order and rules out an extra section, such as one
    // with an empty name.
    EXPECT_EQ(secoes.CommaText(), "DFe,Proxy");

    // Reading ignores the component's section too.
    ini.WriteString("NFe", "Tentativas", "2");
    auto outra = TConfiguracoes::Criar();
    outra->LerIni(ini);
    // 5 is neither the 2 put in the NFe section nor the 8 set by Preencher, so neither value
    // reached the new object. The UF below shows that the DFe section was still read.
    EXPECT_EQ(outra->WebServices().Tentativas(), 5);
    EXPECT_EQ(outra->WebServices().UF(), "PR");
}

TEST(ConfiguracoesIni, RoundTripThroughTheSettersWithTheProxyHostAsKey) {
    auto conf = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
    Preencher(*conf);
    TMemIniFile ini("");
    conf->GravarIni(ini);
    auto lida = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
    lida->LerIni(ini);
    EXPECT_EQ(lida->WebServices().ProxyPass(), "senha proxy");
    EXPECT_EQ(lida->Certificados().Senha(), "s3nh@ do certificado");
    // Since SSLLib itself is not stored, reading has to work it out again from the separate
    // library ordinals.
    EXPECT_EQ(lida->Geral().SSLLib(), libCapicom);
    TMemIniFile de_novo("");
    lida->GravarIni(de_novo);
    TStringList a, b;
    ini.GetStrings(a);
    de_novo.GetStrings(b);
    // Writing what was read and comparing the full text also covers the settings that have no
    // assertion of their own.
    EXPECT_EQ(b.Text(), a.Text());
}

TEST(ConfiguracoesIni, ReadingRules) {
    auto conf = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
    conf->SetChaveCryptINI("k1");
    conf->Certificados().SetSenha("original");
    TMemIniFile ini("");
    conf->GravarIni(ini);

    // Another key gives another password, without an error.
    auto outra = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
    outra->SetChaveCryptINI("k2");
    outra->LerIni(ini);
    EXPECT_NE(outra->Certificados().Senha(), "original");

    // Missing DadosPFX and Senha clear them; a missing ArquivoPFX keeps the name.
    auto alvo = TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
    alvo->Certificados().SetArquivoPFX("/a.pfx");
    // Filled beforehand, as DadosPFX is below, so that the empty results after LerIni prove
    // clearing and not just a fresh object.
    alvo->Certificados().SetSenha("x");
    TMemIniFile vazio("");
    vazio.WriteString("DFe", "UF", "XX");
    vazio.WriteString("NFe", "Tentativas", "0");
    vazio.WriteString("NFe", "SepararPorMes", "0");
    // Day without month is a contradictory pair: the day setting wins and SepararPorMes ends up
    // true despite its stored 0.
    vazio.WriteString("NFe", "SepararPorDia", "1");
    vazio.WriteString("DFe", "SSLHttpLib", "77");
    alvo->Certificados().SetDadosPFX("antes");
    alvo->LerIni(vazio);
    EXPECT_EQ(alvo->Certificados().DadosPFX(), "");
    EXPECT_EQ(alvo->Certificados().Senha(), "");
    // The unknown state "XX" becomes "SP", and the zero attempts on the next line become 5;
    // neither raises an error.
    EXPECT_EQ(alvo->WebServices().UF(), "SP");
    EXPECT_EQ(alvo->WebServices().Tentativas(), 5);
    EXPECT_TRUE(alvo->Arquivos().SepararPorMes());
    EXPECT_TRUE(alvo->Arquivos().SepararPorDia());
    // An ordinal out of range keeps the current value.
    EXPECT_EQ(alvo->Geral().SSLHttpLib(), httpNone);
}

TEST(ConfiguracoesIni, ReadingReachesTheComponentsFacade) {
    auto dfe = TVrelDFe::Criar();
    TMemIniFile ini("");
    ini.WriteString("DFe", "SSLCryptLib", "3");
    ini.WriteString("DFe", "SSLHttpLib", "4");
    ini.WriteString("DFe", "ArquivoPFX", "/x.pfx");
    // No key is set in this test, and plain Base64 is enough for the password to be read back as
    // "plain".
    ini.WriteString("DFe", "Senha", Base64Encode("plain"));
    ini.WriteString("Proxy", "Servidor", "h");
    dfe->Configuracoes().LerIni(ini);
    EXPECT_EQ(dfe->SSL()->SSLCryptClass()->ClassName(), "TDFeWinCrypt");
    EXPECT_EQ(dfe->SSL()->SSLHttpClass()->ClassName(), "TDFeHttpIndy");
    EXPECT_EQ(dfe->SSL()->ArquivoPFX(), "/x.pfx");
    EXPECT_EQ(dfe->SSL()->Senha(), "plain");
    EXPECT_EQ(dfe->SSL()->ProxyHost(), "h");
    // The INI names no library set; crypt 3 with HTTP 4 is expected to be reported as libCustom.
    EXPECT_EQ(dfe->Configuracoes().Geral().SSLLib(), libCustom);
}

TEST(ConfiguracoesIni, ServerCheckIsOnUnlessTheFileSwitchesItOff) {
    auto dfe = TVrelDFe::Criar();
    TMemIniFile padrao("");
    dfe->Configuracoes().GravarIni(padrao);
    // The fallbacks here and below are the opposite of what is expected, so a key that was never
    // written would fail the test.
    EXPECT_TRUE(padrao.ReadBool("DFe", "VerificarCertificadoServidor", false));
    EXPECT_EQ(padrao.ReadString("DFe", "PastaCertificadosCA", "x"), "");

    // A file without the keys (written before they existed) keeps the check on.
    TMemIniFile antigo("");
    antigo.WriteString("DFe", "UF", "PR");
    dfe->Configuracoes().LerIni(antigo);
    EXPECT_TRUE(dfe->SSL()->VerificarCertificadoServidor());

    // The same component is reused, so this case comes last: it turns off the check that the
    // earlier steps expect on.
    TMemIniFile desligado("");
    desligado.WriteString("DFe", "VerificarCertificadoServidor", "0");
    desligado.WriteString("DFe", "PastaCertificadosCA", "/etc/vrel/ca");
    dfe->Configuracoes().LerIni(desligado);
    EXPECT_FALSE(dfe->Configuracoes().WebServices().VerificarCertificadoServidor());
    // Checked on the facade as well as on the configuration, since the setting must reach both.
    EXPECT_FALSE(dfe->SSL()->VerificarCertificadoServidor());
    EXPECT_EQ(dfe->SSL()->PastaCertificadosCA(), "/etc/vrel/ca");
}

}  // namespace
}  // namespace vrel
