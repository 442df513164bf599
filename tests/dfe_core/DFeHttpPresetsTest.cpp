// Every certificate back-end of the settings page's presets with every HTTP
// back-end, against a loop-back HTTPS peer that requires a client
// certificate and logs its subject: a PFX file, a store certificate chosen
// by serial number and a SoftHSM2 token key (which never leaves the token)
// each authenticate the send. A certificate that cannot be used fails the
// send with its cause in the message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CertStoreMaterial.h"
#include "TestSupport.h"
#include "dfe_core/DFeHttpsPeers.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::CertStoreMaterial;
using test::ErrorTextOf;

// The certificate back-ends of the presets (libCapicom and
// libCapicomTarnelSoap share cryCapicom); each meets every HTTP back-end,
// the presets' own pairs among them.
struct Preset {
    const char* nome;
    TSSLCryptLib crypt;
};
constexpr Preset kPresets[] = {
    {"cryOpenSSL (libOpenSSL)", cryOpenSSL},
    {"cryCapicom (libCapicom, libCapicomTarnelSoap)", cryCapicom},
    {"cryWinCrypt (libWinCrypt)", cryWinCrypt},
};
using test::kHttpLibs;
using test::NomeHttp;

enum class Origem { Pfx, Store, Token };

const char* NomeOrigem(Origem o) {
    switch (o) {
        case Origem::Pfx: return "PFX file";
        case Origem::Store: return "store by serial number";
        default: return "SoftHSM2 token";
    }
}

class DFeHttpPresets : public test::ComMaterialTls<::testing::TestWithParam<TSSLHttpLib>> {
protected:
    void SetUp() override {
        if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
        ASSERT_TRUE(m->ok);
        store = CertStoreMaterial::Get();
        if (!store) GTEST_SKIP() << "skipped: the openssl program could not make the certificate material";
        ::unsetenv("https_proxy");
        ::unsetenv("HTTPS_PROXY");
        // The peer trusts the issuers of every client certificate used here.
        std::string emissores;
        for (const auto& f : {store->File("root.pem"), store->File("inter.pem"), store->File("token.pem")})
            if (std::filesystem::exists(f)) emissores += test::ReadFile(f);
        emissores += test::ReadFile(m->Path("ca.pem"));
        test::WriteFile(pasta / "emissores.pem", emissores);
    }

    std::unique_ptr<test::PythonPeer> NovoPeerExigeCliente() {
        return test::NovoHttpsPeerExigeCliente(*m, pasta / "emissores.pem");
    }

    // The facade with the preset's back-ends, then the HTTP back-end under
    // test, the server trusted through the CA folder, and the certificate source.
    void Preparar(TDFeSSL& ssl, const Preset& preset, Origem origem, const std::string& senha) {
        ssl.SetSSLCryptLib(preset.crypt);
        ssl.SetSSLHttpLib(GetParam());
        ssl.SetTimeOut(8000);
        test::WriteFile(pastaCA / "autoridade.pem", test::ReadFile(m->Path("ca.pem")));
        ssl.SetPastaCertificadosCA(pastaCA.path().string());
        ssl.SetSenha(senha);
        switch (origem) {
            case Origem::Pfx:
                ssl.SetArquivoPFX(store->File("company-chain.pfx").string());
                break;
            case Origem::Store:
                ssl.SetPastaStoreCertificados(store->NewStore({"company-chain.pfx"}).string());
                ssl.SetModuloPKCS11("none");
                ssl.SetNumeroSerie(test::kCompanySerial);
                break;
            case Origem::Token:
                ssl.SetPastaStoreCertificados(store->NewStore({}).string());
                ssl.SetModuloPKCS11(CertStoreMaterial::kSoftHsmModule);
                ssl.SetNumeroSerie(test::kTokenSerial);
                break;
        }
    }

    const CertStoreMaterial* store = nullptr;
    test::TempDir pasta;
    test::TempDir pastaCA;
};

TEST_P(DFeHttpPresets, EveryPresetAuthenticatesWithPfxStoreAndToken) {
    auto peer = NovoPeerExigeCliente();
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    const std::string url = test::HttpsUrl(*peer, "/ws/NFeStatusServico4.asmx");
    std::size_t atendidos = 0;
    for (const Preset& preset : kPresets) {
        for (const Origem origem : {Origem::Pfx, Origem::Store, Origem::Token}) {
            SCOPED_TRACE(std::string(preset.nome) + " with " + NomeHttp(GetParam()) + ", " + NomeOrigem(origem));
            if (origem == Origem::Token && !store->TokenReady()) continue;
            TDFeSSL ssl;
            Preparar(ssl, preset, origem, origem == Origem::Token ? test::kTokenPin : test::kStorePassword);
            std::string xml = "<consStatServ>" + std::to_string(preset.crypt) + "</consStatServ>";
            const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, url, "urn:status"); });
            if (preset.crypt == cryOpenSSL && origem != Origem::Pfx) {
                // The file-only back-end has no store: it says so, and nothing is sent.
                EXPECT_NE(erro.find("\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeOpenSSL"),
                          std::string::npos)
                    << erro;
                EXPECT_EQ(peer->Requests().size(), atendidos);
                continue;
            }
            ASSERT_EQ(erro, "<no exception>");
            EXPECT_EQ(ssl.HTTPResultCode(), 200);
            const auto pedidos = peer->Requests();
            ASSERT_EQ(pedidos.size(), ++atendidos);
            EXPECT_NE(pedidos.back().find(xml), std::string::npos) << pedidos.back();
            const std::string titular = origem == Origem::Token
                                            ? "commonName=EMPRESA TOKEN LTDA:" + std::string(test::kChainCnpj) + "\""
                                            : std::string("commonName=EMPRESA CADEIA LTDA\"");
            EXPECT_NE(pedidos.back().find(R"("client": "countryName=BR,organizationName=ICP-Brasil,)"),
                      std::string::npos)
                << pedidos.back();
            EXPECT_NE(pedidos.back().find(titular), std::string::npos) << pedidos.back();
        }
    }
}

TEST_P(DFeHttpPresets, ACertificateThatCannotBeUsedFailsWithItsCause) {
    auto peer = NovoPeerExigeCliente();
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    const std::string url = test::HttpsUrl(*peer, "/ws");
    const std::string pinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
    struct Caso {
        const char* nome;
        TSSLCryptLib crypt;
        Origem origem;
        std::string senha;
        std::string numeroSerie;  // empty: the source's own
        std::string causa;
        // Through the facade, which loads the certificate before the
        // back-end runs; otherwise through the HTTP back-end's own Enviar.
        bool pelaFacade;
    };
    const Caso casos[] = {
        {"wrong PFX password, file back-end", cryOpenSSL, Origem::Pfx, "errada", "",
         "Provavelmente a senha está errada", false},
        {"wrong PFX password, store back-end", cryWinCrypt, Origem::Pfx, "errada", "",
         "PFXDataToCertContextWinApi: Senha informada está errada", false},
        {"serial number in no store", cryCapicom, Origem::Store, test::kStorePassword, "0BADC0DE",
         "Certificado Série: \"0BADC0DE\", não encontrado!", false},
        {"wrong token PIN", cryWinCrypt, Origem::Token, "999999", "", pinErrado, false},
        // Loaded without a PIN, the token key is opened only for the send.
        {"token without PIN", cryWinCrypt, Origem::Token, "", "", pinErrado, true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.nome) + " with " + NomeHttp(GetParam()));
        if (caso.origem == Origem::Token && !store->TokenReady()) continue;
        TDFeSSL ssl;
        Preparar(ssl, Preset{caso.nome, caso.crypt}, caso.origem, caso.senha);
        if (!caso.numeroSerie.empty()) ssl.SetNumeroSerie(caso.numeroSerie);
        std::string xml = "<a/>";
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] {
            if (caso.pelaFacade)
                ssl.Enviar(xml, url, "urn:a");
            else
                ssl.SSLHttpClass()->Enviar(xml, url, "urn:a", "application/soap+xml");
        });
        if (caso.origem == Origem::Token) {
            // The card stopped the send: its text, and no server's.
            EXPECT_EQ(erro.rfind(caso.causa, 0), 0u) << erro;
            EXPECT_NE(erro.find("O envio parou no cartão: nenhum pedido foi feito ao servidor (" + url + ")."),
                      std::string::npos)
                << erro;
            EXPECT_EQ(erro.find("Erro HTTP"), std::string::npos) << erro;
            continue;
        }
        EXPECT_EQ(erro.rfind("Erro Interno: ", 0), 0u) << erro;
        EXPECT_NE(erro.find("URL: " + url), std::string::npos) << erro;
        EXPECT_NE(erro.find(caso.causa), std::string::npos) << erro;
    }
    EXPECT_TRUE(peer->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Bibliotecas, DFeHttpPresets, ::testing::ValuesIn(kHttpLibs),
                         [](const auto& info) { return std::string(NomeHttp(info.param)); });

}  // namespace
}  // namespace vrel
