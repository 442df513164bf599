// The login of a PKCS#11 token (SoftHSM2 made for the run) seen from the
// module's side: OpenSC's pkcs11-spy sits between libp11 and SoftHSM2 and
// logs every C_Login with its PIN and result. A PIN the token refused is
// never presented again; the login lasts while any facade, send thread or
// connection uses the token; a token pulled out and put back is used again
// after a reload. Sends go to a loop-back HTTPS peer that requires the
// client certificate.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TokenHttpsFixture.h"
#include "dfe_core/ssl/VrelCertStore.h"

namespace vrel {
namespace {

using test::AssinaturaConfere;
using test::CertStoreMaterial;
using test::ErrorTextOf;
using test::Login;

constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
constexpr const char* kNaoApresentado = "não será apresentado de novo";

// The token reached through pkcs11-spy, and the HTTPS peer that requires
// the token's certificate.
class TokenLogin : public test::TokenHttps {};

// A wrong PIN is presented to the token once, whatever the sends,
// signatures, back-ends and facades that want the key afterwards; each of
// them says the PIN was refused, what the token says of the tries left, and
// that it is not presented again. A new PIN set by the user is presented.
TEST_P(TokenLogin, AWrongPinIsPresentedOnce) {
    // Refusals are remembered for the process: a PIN of this test's own.
    const std::string errado = "99999" + std::to_string(GetParam());
    auto ssl = NovaFacade(errado);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("attempt " + std::to_string(i));
        const std::string assinatura =
            ErrorTextOf<EVrelDFeException>([&] { ssl->CalcHash("y", dgstSHA256, outBinary, true); });
        for (const std::string& erro : {Enviar(*ssl, "x"), assinatura}) {
            EXPECT_NE(erro.find(kPinErrado), std::string::npos) << erro;
            EXPECT_NE(erro.find(kNaoApresentado), std::string::npos) << erro;
            // SoftHSM2 marks its token after a wrong PIN (CKF_USER_PIN_COUNT_LOW).
            EXPECT_NE(erro.find("restam poucas"), std::string::npos) << erro;
        }
    }
    // Another facade (and the back-end that opens the key only when it is
    // used) with the same PIN: still refused without presenting it.
    auto outra = NovaFacade(errado, cryCapicom);
    const std::string erroOutra =
        ErrorTextOf<EVrelDFeException>([&] { outra->CalcHash("z", dgstSHA256, outBinary, true); });
    EXPECT_NE(erroOutra.find(kPinErrado), std::string::npos) << erroOutra;
    EXPECT_NE(Enviar(*outra, "z").find(kPinErrado), std::string::npos);
    EXPECT_TRUE(peer->Requests().empty());

    auto logins = Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].pin, errado);
    EXPECT_EQ(logins[0].resultado, "CKR_PIN_INCORRECT");

    // The user sets the right PIN: presented once, and the key works.
    ssl->SetSenha(test::kTokenPin);
    const std::string texto = "assinado depois do PIN certo";
    EXPECT_TRUE(AssinaturaConfere(*store, texto, ssl->CalcHash(texto, dgstSHA256, outBinary, true)));
    EXPECT_EQ(Enviar(*ssl, "certo"), "<no exception>");
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    logins = Logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].pin, test::kTokenPin);
    EXPECT_EQ(logins[1].resultado, "CKR_OK");
}

// Two facades on one token, each sending from its own thread through the
// send thread (TimeOutPorThread): every send reaches the peer with the
// token's certificate and both facades still sign afterwards, also after
// one of them is destroyed. The PIN is presented once for all of it.
TEST_P(TokenLogin, TwoFacadesOnTwoThreadsKeepTheTokenLoggedIn) {
    auto a = NovaFacade(test::kTokenPin);
    auto b = NovaFacade(test::kTokenPin);
    for (TDFeSSL* ssl : {a.get(), b.get()}) {
        ssl->SetTimeOutPorThread(true);
        ssl->CarregarCertificado();
    }
    constexpr int kEnviosPorFacade = 20;
    std::atomic<int> enviados{0};
    std::vector<std::string> erros(2);
    auto enviar = [&](TDFeSSL& ssl, std::string& erro) {
        for (int i = 0; i < kEnviosPorFacade; ++i) {
            const std::string e = Enviar(ssl, std::to_string(i));
            if (e == "<no exception>" && ssl.HTTPResultCode() == 200)
                ++enviados;
            else if (erro.empty())
                erro = e;
        }
    };
    std::thread ta(enviar, std::ref(*a), std::ref(erros[0]));
    std::thread tb(enviar, std::ref(*b), std::ref(erros[1]));
    ta.join();
    tb.join();
    EXPECT_EQ(enviados, 2 * kEnviosPorFacade) << erros[0] << "\n" << erros[1];
    const auto pedidos = peer->Requests();
    EXPECT_EQ(pedidos.size(), static_cast<std::size_t>(2 * kEnviosPorFacade));
    for (const std::string& pedido : pedidos)
        EXPECT_NE(pedido.find("commonName=EMPRESA TOKEN LTDA"), std::string::npos) << pedido;

    for (TDFeSSL* ssl : {a.get(), b.get()})
        EXPECT_TRUE(AssinaturaConfere(*store, "depois", ssl->CalcHash("depois", dgstSHA256, outBinary, true)));
    b.reset();
    EXPECT_TRUE(AssinaturaConfere(*store, "sem b", a->CalcHash("sem b", dgstSHA256, outBinary, true)));
    EXPECT_EQ(Enviar(*a, "sem b"), "<no exception>");
    a->SetTimeOutPorThread(false);
    EXPECT_EQ(Enviar(*a, "direto"), "<no exception>");

    const auto logins = Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].resultado, "CKR_OK");
}

// A second facade on the same token, destroyed or unloaded, leaves the
// first one logged in: it signs and sends as before.
TEST_P(TokenLogin, AnotherFacadeGoingLeavesTheTokenLoggedIn) {
    auto a = NovaFacade(test::kTokenPin);
    a->CarregarCertificado();
    EXPECT_EQ(Enviar(*a, "antes"), "<no exception>");
    for (const bool destruir : {false, true}) {
        SCOPED_TRACE(destruir ? "destroyed" : "unloaded");
        auto b = NovaFacade(test::kTokenPin);
        EXPECT_EQ(Enviar(*b, "b"), "<no exception>");
        if (destruir)
            b.reset();
        else
            b->DescarregarCertificado();
        EXPECT_TRUE(AssinaturaConfere(*store, "a", a->CalcHash("a", dgstSHA256, outBinary, true)));
        EXPECT_EQ(Enviar(*a, "a"), "<no exception>");
        EXPECT_EQ(a->HTTPResultCode(), 200);
    }
    EXPECT_EQ(Logins().size(), 1u);
}

// The token pulled out (its folder taken away from SoftHSM2) and put back,
// after sends and signatures tried while it was out (a failed handshake
// took the token's key): the next signature and send open the module
// session anew and work, and so do loads of the certificate after it.
TEST_P(TokenLogin, APulledOutTokenIsUsedAgainWhenPutBack) {
    auto ssl = NovaFacade(test::kTokenPin);
    EXPECT_EQ(Enviar(*ssl, "antes"), "<no exception>");
    EXPECT_TRUE(AssinaturaConfere(*store, "antes", ssl->CalcHash("antes", dgstSHA256, outBinary, true)));

    test::TokenRetirado retirado(*store);
    // A new connection cannot present the key (httpOpenSSL's connection
    // kept open from before still carries this send): the text says first
    // that the send stopped at the token, before any request.
    const std::string fora = Enviar(*ssl, "fora");
    if (fora != "<no exception>") {
        EXPECT_EQ(fora.rfind("O envio parou no token do certificado, que não responde mais", 0), 0u) << fora;
    }
    if (GetParam() != httpOpenSSL) {
        EXPECT_NE(fora, "<no exception>");
    }
    EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { ssl->CalcHash("fora", dgstSHA256, outBinary, true); }),
              "<no exception>");
    EXPECT_NE(Enviar(*ssl, "fora"), "<no exception>");
    retirado.Recolocar();

    EXPECT_TRUE(AssinaturaConfere(*store, "de volta", ssl->CalcHash("de volta", dgstSHA256, outBinary, true)));
    EXPECT_EQ(Enviar(*ssl, "de volta"), "<no exception>");
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("load " + std::to_string(i));
        EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl->CarregarCertificado(); }), "<no exception>");
        EXPECT_TRUE(AssinaturaConfere(*store, "carregado", ssl->CalcHash("carregado", dgstSHA256, outBinary, true)));
        EXPECT_EQ(Enviar(*ssl, "carregado"), "<no exception>");
        EXPECT_EQ(ssl->HTTPResultCode(), 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Bibliotecas, TokenLogin, ::testing::ValuesIn(test::kHttpLibs),
                         [](const auto& info) { return std::string(test::NomeHttp(info.param)); });

// What the token's flags say of the tries left, as the refusal says it.
TEST(TokenLoginTexts, TriesLeftFollowTheTokenFlags) {
    constexpr unsigned long kCountLow = 0x10000, kFinalTry = 0x20000, kOutra = 0x400;
    EXPECT_EQ(AvisoTentativasPIN(0), "");
    EXPECT_EQ(AvisoTentativasPIN(kOutra), "");
    EXPECT_NE(AvisoTentativasPIN(kCountLow).find("restam poucas"), std::string::npos);
    // The last try is what matters, whatever else is set.
    for (const unsigned long flags : {kFinalTry, kFinalTry | kCountLow})
        EXPECT_NE(AvisoTentativasPIN(flags).find("uma única tentativa"), std::string::npos) << flags;
}

}  // namespace
}  // namespace vrel
