// The settings applied to a fiscal component's configuration tree.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/ApplySettings.h"
#include "app/EmailQueueQueries.h"
#include "dfe_core/VrelDFe.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

// Checks how stored settings turn into values of a component's configuration tree: units,
// minimums, fallbacks and refusals. A test changes settings_, calls Apply and reads the tree back
// through Conf(). The fixture applies no form defaults, so a test starts from a newly created
// component. Some tests replace that component between cases to keep them apart, while others
// apply twice to the same one to see what stays. The last test looks at a cache outside the
// component that Apply also empties.
class ApplySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        component_ = TVrelDFe::Criar();
        settings_.numSerieCert = "12 ab 34";
        settings_.localArquivo = (dir_ / "troca").string();
    }
    // Goes through component_ on each call, so it follows a component replaced in the middle of a
    // test. A reference kept from before the replacement would dangle.
    TConfiguracoes& Conf() { return component_->Configuracoes(); }
    void Apply() { ApplySettingsToConfiguration(Conf(), settings_, dir_.path().string()); }

    test::TempDir dir_;
    std::unique_ptr<TVrelDFe> component_;
    TSettings settings_;
};

TEST_F(ApplySettingsTest, FormDefaults) {
    try {
        SetConfigurationFormDefaults(Conf());
    } catch (const EVrelDFeException& e) {
        // Setting the defaults chooses OpenSSL and libxml2, which a build without these back-ends
        // refuses with this exception. The test is then skipped, and the checks below do not run.
        GTEST_SKIP() << "skipped: the OpenSSL and libxml2 back-ends are not in this build yet (" << e.what() << ")";
    }
    EXPECT_EQ(Conf().Geral().SSLCryptLib(), cryOpenSSL);
    EXPECT_EQ(Conf().Geral().SSLHttpLib(), httpOpenSSL);
    EXPECT_EQ(Conf().Geral().SSLXmlSignLib(), xsLibXml2);
    EXPECT_EQ(Conf().Geral().FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    EXPECT_EQ(Conf().WebServices().UF(), "SP");
    EXPECT_EQ(Conf().WebServices().AguardarConsultaRet(), 0u);
    EXPECT_EQ(Conf().WebServices().QuebradeLinha(), "|");
}

TEST_F(ApplySettingsTest, ReceiptPollingWaits) {
    // Inputs on the left, expected configuration on the right. A wait or interval below 1000
    // counts as seconds and is multiplied, so 999 becomes 999000, while 1000 and 1001 are taken as
    // milliseconds unchanged. The slow connection preset overrides the stored numbers: 7, 7, 7
    // gives 10000, 2000 and 15 rather than 7000, 7000 and 7.
    struct Case {
        int tempo, intervalo, tentativas;
        bool lenta;
        std::uint32_t aguardar, intervaloMs;
        int tentativasConf;
        bool ajusta;
        int timeOut;
    } cases[] = {
        {1000, 1000, 5, false, 1000, 1000, 5, false, 5000},     // the defaults are milliseconds
        {1001, 999, 3, false, 1001, 999000, 3, false, 5000},
        {5, 5, 0, false, 5000, 5000, 5, true, 5000},            // 0 attempts become 5
        {1, 1, 1, false, 1000, 1000, 1, false, 5000},           // "Sincrono": one second, one attempt
        {0, 0, 2, false, 0, 1000, 2, false, 5000},              // the interval is at least 1,000 ms
        {7, 7, 7, true, 10000, 2000, 15, true, 20000},          // slow connection preset
    };
    for (const Case& c : cases) {
        settings_.tempoRetorno = c.tempo;
        settings_.intervaloBuscaWs = c.intervalo;
        settings_.tentativaRetorno = c.tentativas;
        settings_.conexaolenta = c.lenta;
        // A new component per case, so that the slow preset or a raised value cannot carry over
        // from another row.
        component_ = TVrelDFe::Criar();
        // Must follow the replacement and precede Apply: 5000 is the known start that shows
        // whether Apply left the time-out alone or the slow preset raised it to 20000.
        Conf().WebServices().SetTimeOut(5000);
        Apply();
        EXPECT_EQ(Conf().WebServices().AguardarConsultaRet(), c.aguardar) << c.tempo;
        EXPECT_EQ(Conf().WebServices().IntervaloTentativas(), c.intervaloMs) << c.intervalo;
        EXPECT_EQ(Conf().WebServices().Tentativas(), c.tentativasConf);
        EXPECT_EQ(Conf().WebServices().AjustaAguardaConsultaRet(), c.ajusta);
        EXPECT_EQ(Conf().WebServices().TimeOut(), c.timeOut);
    }
}

TEST_F(ApplySettingsTest, CertificateFoldersEnvironmentAndProxy) {
    struct Case {
        int ambiente;
        TvogTipoAmbiente expected;
    } environments[] = {{0, taProducao}, {1, taProducao}, {2, taHomologacao}, {3, taProducao}};
    // Only 2 selects homologation. The 3 after it runs on the same component, so it also shows the
    // switch back to production.
    for (const Case& c : environments) {
        settings_.ambienteWs = c.ambiente;
        Apply();
        EXPECT_EQ(Conf().WebServices().Ambiente(), c.expected) << c.ambiente;
    }
    // Blanks are removed from the serial number and its letters become capitals: "12 ab 34" gives
    // "12AB34".
    EXPECT_EQ(Conf().Certificados().NumeroSerie(), "12AB34");
    EXPECT_FALSE(Conf().Certificados().VerificarValidade());
    EXPECT_TRUE(Conf().Geral().Salvar());
    EXPECT_EQ(Conf().Arquivos().PathSalvar(), settings_.localArquivo + "/");

    settings_.senhaCert = "pfx";
    settings_.caminhoCert = (dir_ / "c.pfx").string();
    // A blank folder counts as none: saving is switched off, and the path falls back to "Logs"
    // under the program folder, which Apply was given without a final slash.
    settings_.localArquivo = " ";
    settings_.ufWs = "PR";
    settings_.tzantigo = true;
    settings_.pastaMensal = false;
    settings_.hostProxy = "127.0.0.1";
    settings_.portaProxy = "3128";
    settings_.mostrarResponsavel = true;
    settings_.SSLType = LT_TLSv1_3;
    Apply();
    EXPECT_EQ(Conf().Certificados().ArquivoPFX(), settings_.caminhoCert);
    EXPECT_EQ(Conf().Certificados().Senha(), "pfx");
    EXPECT_FALSE(Conf().Geral().Salvar());
    // The test never makes this folder itself; it has to exist once Apply returns.
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Logs"));
    EXPECT_EQ(Conf().Arquivos().PathSalvar(), (dir_ / "Logs").string() + "/");
    EXPECT_EQ(Conf().WebServices().UF(), "PR");
    EXPECT_EQ(Conf().WebServices().TimeZoneConf().ModoDeteccao(), tzVOG);
    EXPECT_FALSE(Conf().Arquivos().SepararPorMes());
    EXPECT_EQ(Conf().WebServices().ProxyHost(), "127.0.0.1");
    EXPECT_TRUE(ResponsibleTechnicianFlag());
    EXPECT_EQ(component_->SSL()->SSLType(), LT_TLSv1_3);
    // The same component is kept on purpose, since "PR" from the Apply before is what has to
    // survive.
    settings_.ufWs = "XX";  // refused by the configuration: the state stays
    Apply();
    EXPECT_EQ(Conf().WebServices().UF(), "PR");
}

TEST_F(ApplySettingsTest, EveryBackEndOrdinalAppliesAndOutOfRangeIsRefused) {
    // Every ordinal of the four lists is applied; the only refusal allowed is
    // the facade's for a back-end this build does not have yet.
    for (int lib = libNone; lib <= libCustom; ++lib)
        for (int crypt = cryNone; crypt <= cryWinCrypt; ++crypt)
            for (int http = httpNone; http <= httpIndy; ++http)
                for (int sign = xsNone; sign <= xsLibXml2; ++sign) {
                    // SSLLib varies too, but the checks below compare the other three with their
                    // own settings, so those must win whatever SSLLib says.
                    settings_.SSLLib = lib;
                    settings_.CryptLib = crypt;
                    settings_.HttpLib = http;
                    settings_.XmlSignLib = sign;
                    // A refusal can come after part of the settings was applied, so each
                    // combination gets a new component.
                    component_ = TVrelDFe::Criar();
                    try {
                        Apply();
                    } catch (const EVrelDFeException& e) {
                        const std::string text = e.what();
                        EXPECT_NE(text.find("foi desativado na compilação"), std::string::npos) << text;
                        continue;
                    }
                    EXPECT_EQ(Conf().Geral().SSLCryptLib(), crypt);
                    EXPECT_EQ(Conf().Geral().SSLHttpLib(), http);
                    EXPECT_EQ(Conf().Geral().SSLXmlSignLib(), sign);
                }
    // The other three settings keep the last values of the loops, so only HttpLib is out of range
    // here. The error names the setting and the refused number.
    settings_.HttpLib = 9;
    EXPECT_EQ(test::ErrorTextOf<EArgumentOutOfRangeException>([&] { Apply(); }), "Valor inválido para HttpLib: 9");
}

TEST_F(ApplySettingsTest, EmptiesTheBranchListCache) {
    // Starts from an empty cache, so that the next call fills it with the list for "01" whatever
    // ran before in this process.
    ClearBranchListCache();
    EXPECT_EQ(BranchListText("01"), "( '01' )");
    // Without the emptying done here, the call for "02" would get the cached text for "01".
    Apply();
    EXPECT_EQ(BranchListText("02"), "( '02' )");
}

}  // namespace
}  // namespace vrel
