// Sending through the facade against the net tests' scripted HTTP peer on
// 127.0.0.1: request form, status check and error text, the send lock, and
// the thread path with its deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "dfe_core/DFeHttpTestBackEnd.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "foundation/Quibcode.h"
#include "net/HttpPeers.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

class DFeSSLEnviar : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HasProgram("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 needed";
        peer = std::make_unique<test::PythonPeer>("http_peer.py");
        ASSERT_TRUE(peer->Ready()) << peer->Errors();
        ssl.SetUseCertificateHTTP(false);
        ssl.InstalarSSLHttpClass(std::make_unique<test::TDFeHttpTeste>(ssl));
    }

    static long long Ms(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
            .count();
    }

    std::unique_ptr<test::PythonPeer> peer;
    TDFeSSL ssl;
};

TEST_F(DFeSSLEnviar, TextIsPostedWithItsHeadersAndEmptyTextIsAGet) {
    std::string xml = "<consStatServ versao=\"4.00\"/>";
    const std::string resposta = ssl.Enviar(xml, peer->Url("/echo"), "urn:status", "", "Bearer abc");
    EXPECT_NE(resposta.find("\"method\": \"POST\""), std::string::npos) << resposta;
    EXPECT_NE(resposta.find("\"body\": \"<consStatServ versao=\\\"4.00\\\"/>\""), std::string::npos) << resposta;
    EXPECT_NE(resposta.find("\"content_type\": \"application/soap+xml; charset=utf-8\""), std::string::npos)
        << resposta;
    EXPECT_NE(resposta.find("\"authorization\": \"Bearer abc\""), std::string::npos) << resposta;

    std::string vazio;
    const std::string get = ssl.Enviar(vazio, peer->Url("/echo"), "", "text/plain");
    EXPECT_NE(get.find("\"method\": \"GET\""), std::string::npos) << get;
    EXPECT_NE(get.find("\"authorization\": \"\""), std::string::npos) << get;
    EXPECT_EQ(ssl.HTTPResultCode(), 200);
}

TEST_F(DFeSSLEnviar, StatusOutsideTheAcceptedRangeFailsWithTheFullErrorText) {
    std::string xml = "<a/>";
    const std::string url = peer->Url("/status?code=500&body=falhou");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, url, ""); }),
              "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: " + url + "\r\n\r\nfalhou");
    EXPECT_EQ(ssl.Enviar(xml, url, "", "", "", false), "falhou");
    for (const int aceito : {200, 201, 202}) {
        const std::string ok = peer->Url("/status?code=" + std::to_string(aceito) + "&body=ok");
        EXPECT_EQ(ssl.Enviar(xml, ok, ""), "ok") << aceito;
    }
    EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, peer->Url("/status?code=203&body=x"), ""); }),
              "<no exception>");
}

TEST_F(DFeSSLEnviar, TransportFailureCarriesTheBackEndsDescription) {
    std::string xml = "<a/>";
    ssl.SetTimeOut(2000);
    const std::string url = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/";
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, url, ""); });
    // The HTTP client reports a failed connection as status 500.
    EXPECT_TRUE(erro.starts_with("Erro Interno: 10061\r\nErro HTTP: 500\r\nURL: " + url + "\r\n")) << erro;
    EXPECT_TRUE(erro.ends_with("\r\nConnection refused\r\n")) << erro;
}

TEST_F(DFeSSLEnviar, PlainGetAndPostReturnTheReplyBytesWithoutStatusCheck) {
    EXPECT_EQ(ssl.HTTPGet(peer->Url("/status?code=404&body=nada")), "nada");
    EXPECT_EQ(ssl.HTTPResultCode(), 404);
    const std::string eco = ssl.HTTPPost("dados\x01\x02", peer->Url("/echo"));
    EXPECT_NE(eco.find("\"method\": \"POST\""), std::string::npos) << eco;
    EXPECT_NE(eco.find("\"body\": \"dados\\u0001\\u0002\""), std::string::npos) << eco;
}

// Sends of one facade from two threads run one after the other.
TEST_F(DFeSSLEnviar, TwoSendsOfOneFacadeAreSerialisedByTheLock) {
    ssl.SetTimeOut(5000);
    const auto inicio = std::chrono::steady_clock::now();
    std::string r1, r2;
    std::thread a([&] {
        std::string xml = "<a/>";
        r1 = ssl.Enviar(xml, peer->Url("/slow?s=0.6"), "");
    });
    std::thread b([&] {
        std::string xml = "<b/>";
        r2 = ssl.Enviar(xml, peer->Url("/slow?s=0.6"), "");
    });
    a.join();
    b.join();
    EXPECT_EQ(r1, "late");
    EXPECT_EQ(r2, "late");
    EXPECT_GE(Ms(inicio), 1150);
}

// ---- Thread path ----------------------------------------------------------------------------------

TEST_F(DFeSSLEnviar, ThreadPathSendsTheSameRequestAndHonoursTheStatusFlag) {
    ssl.SetTimeOutPorThread(true);
    ssl.SetTimeOut(5000);
    std::string xml = "<a/>";
    const std::string resposta = ssl.Enviar(xml, peer->Url("/echo"), "urn:x", "", "Bearer t");
    EXPECT_NE(resposta.find("\"authorization\": \"Bearer t\""), std::string::npos) << resposta;
    EXPECT_EQ(ssl.Enviar(xml, peer->Url("/status?code=500&body=erro"), "", "", "", false), "erro");
    const std::string erro =
        ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, peer->Url("/status?code=500&body=erro"), ""); });
    EXPECT_TRUE(erro.starts_with("Erro na thread de envio: Erro Interno: 0\r\nErro HTTP: 500")) << erro;
    std::string vazio;
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(vazio, peer->Url("/echo"), ""); }),
              "TDFeSendThread, parâmetros inválidos");
}

// The deadline is the time-out in milliseconds: 1500 ms waits about 1.5 s
// for a reply that takes 3 s, and 999 ms about 1 s (not 1 s and 0 s).
TEST_F(DFeSSLEnviar, ThreadPathTimesOutAtTheMillisecondDeadline) {
    auto backEnd = std::make_unique<test::TDFeHttpTeste>(ssl);
    backEnd->MargemTimeOut = 5000;
    ssl.InstalarSSLHttpClass(std::move(backEnd));
    ssl.SetTimeOutPorThread(true);
    for (const int timeOut : {1500, 999}) {
        ssl.SetTimeOut(timeOut);
        std::string xml = "<a/>";
        const auto inicio = std::chrono::steady_clock::now();
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, peer->Url("/slow?s=3"), ""); });
        const long long decorrido = Ms(inicio);
        EXPECT_EQ(erro, "Timeout - Não foi possível obter a resposta do servidor") << timeOut << " " << decorrido;
        EXPECT_GE(decorrido, timeOut - 10) << timeOut;
        EXPECT_LT(decorrido, timeOut + 600) << timeOut;
    }
}

// A facade destroyed while an aborted send is still running (its transport
// ignores the abort and the facade waits for it only a bounded time): the
// thread works on its own copies, so it finishes without touching the
// facade that is gone.
TEST_F(DFeSSLEnviar, FacadeMayGoWhileAnAbortedSendRuns) {
    auto outra = std::make_unique<TDFeSSL>();
    outra->SetUseCertificateHTTP(false);
    auto backEnd = std::make_unique<test::TDFeHttpTeste>(*outra);
    backEnd->MargemTimeOut = 10000;
    backEnd->IgnorarAbort = true;
    outra->InstalarSSLHttpClass(std::move(backEnd));
    outra->SetTimeOutPorThread(true);
    outra->SetTimeOut(200);
    std::string xml = "<a/>";
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { outra->Enviar(xml, peer->Url("/slow?s=3"), ""); }),
              "Timeout - Não foi possível obter a resposta do servidor");
    const auto inicio = std::chrono::steady_clock::now();
    outra.reset();
    EXPECT_LT(Ms(inicio), 2600);  // the wait for the aborted thread is bounded
    // Let the thread finish its exchange after the facade is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string vazio;
    EXPECT_EQ(ssl.Enviar(vazio, peer->Url("/hello"), ""), "hello world\n");
}

// An HTTP back-end that answers every request with the settings of the
// facade it was made for, as text: the send thread's object reports what the
// thread's copy of the facade holds.
class TDFeHttpRegistro : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpRegistro(TDFeSSL& ADFeSSL) : TDFeSSLHttpClass(ADFeSSL) {}
    std::string ClassName() const override { return "TDFeHttpRegistro"; }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL& ADFeSSL) const override {
        return std::make_unique<TDFeHttpRegistro>(ADFeSSL);
    }
    void Execute() override {
        TDFeSSLHttpClass::Execute();
        TDFeSSL& f = DFeSSL();
        std::ostringstream o;
        o << "crypt=" << int(f.SSLCryptLib()) << " http=" << int(f.SSLHttpLib()) << " xs=" << int(f.SSLXmlSignLib())
          << " tls=" << int(f.SSLType()) << " dgst=" << int(f.SSLDgst()) << " loc=" << int(f.StoreLocation())
          << " store=" << f.StoreName() << " serie=" << f.NumeroSerie() << " senha=" << f.Senha()
          << " proxy=" << f.ProxyHost() << ":" << f.ProxyPort() << ":" << f.ProxyUser() << ":" << f.ProxyPass()
          << " timeout=" << f.TimeOut() << " porThread=" << f.TimeOutPorThread()
          << " maximo=" << f.TamanhoMaximoResposta() << " ns=" << f.NameSpaceURI()
          << " certHttp=" << f.UseCertificateHTTP() << " verifica=" << f.VerificarCertificadoServidor()
          << " ca=" << f.PastaCertificadosCA() << " pasta=" << f.PastaStoreCertificados()
          << " modulo=" << f.ModuloPKCS11() << " aviso=" << bool(f.OnAviso);
        DataResp().WriteString(o.str());
        FpHTTPResultCode = 200;
    }
};

// The send thread's copy of the facade holds every setting a send may read,
// the reply bound among them.
TEST(DFeSSLEnviarThread, TheThreadsCopyKeepsEverySetting) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryWinCrypt);
    ssl.SetSSLXmlSignLib(xsLibXml2);
    ssl.InstalarSSLHttpClass(std::make_unique<TDFeHttpRegistro>(ssl));
    ssl.SetSSLType(LT_TLSv1_3);
    ssl.SetSSLDgst(dgstSHA256);
    ssl.SetStoreLocation(slLocalMachine);
    ssl.SetStoreName("Outra");
    ssl.SetNumeroSerie("0A0B");
    ssl.SetSenha("segredo");
    ssl.SetProxyHost("proxy.local");
    ssl.SetProxyPort("3128");
    ssl.SetProxyUser("u");
    ssl.SetProxyPass("p");
    ssl.SetTimeOut(7000);
    ssl.SetTamanhoMaximoResposta(8 * 1024 * 1024);
    ssl.SetNameSpaceURI("urn:ns");
    ssl.SetUseCertificateHTTP(false);
    ssl.SetVerificarCertificadoServidor(false);
    ssl.SetPastaCertificadosCA("/ca/");
    ssl.SetPastaStoreCertificados("/store/");
    ssl.SetModuloPKCS11("none");
    ssl.OnAviso = [](const std::string&) {};
    std::string xml = "<a/>";
    ssl.SetTimeOutPorThread(true);
    const std::string pelaThread = ssl.Enviar(xml, "http://127.0.0.1:1/", "");
    ssl.SetTimeOutPorThread(false);
    const std::string direto = ssl.Enviar(xml, "http://127.0.0.1:1/", "");
    EXPECT_EQ(pelaThread, std::regex_replace(direto, std::regex("porThread=0"), "porThread=1"));
    EXPECT_NE(direto.find("maximo=8388608"), std::string::npos) << direto;
}

// With the thread path the facade reports the codes of the thread's request
// as the direct call does: a status the caller accepts, a refused one, a
// failed connection. The thread's send comes first, so the codes of the
// case before (other ones) are still there when it does not report its own.
TEST_F(DFeSSLEnviar, ThreadPathReportsTheCodesOfItsRequest) {
    ssl.SetTimeOut(5000);
    const std::string recusada = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/";
    const struct {
        std::string url;
        bool validar;
    } casos[] = {{peer->Url("/hello"), true},
                 {peer->Url("/status?code=500&body=erro"), false},
                 {peer->Url("/status?code=404&body=nada"), true},
                 {recusada, true}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.url);
        int codigos[2][2] = {};
        for (const bool porThread : {true, false}) {
            ssl.SetTimeOutPorThread(porThread);
            std::string xml = "<a/>";
            try {
                ssl.Enviar(xml, caso.url, "", "", "", caso.validar);
            } catch (const EVrelDFeException&) {
            }
            codigos[porThread][0] = ssl.HTTPResultCode();
            codigos[porThread][1] = ssl.InternalErrorCode();
        }
        EXPECT_EQ(codigos[1][0], codigos[0][0]);
        EXPECT_EQ(codigos[1][1], codigos[0][1]);
        EXPECT_TRUE(codigos[0][0] != 0 || codigos[0][1] != 0);
    }
}

// A reply larger than the facade's bound is refused on the thread path as on
// the direct one, by the OpenSSL back-end that reads it.
TEST_F(DFeSSLEnviar, ThreadPathRefusesAReplyOverTheBound) {
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLHttpLib(httpOpenSSL);
    ssl.SetTimeOut(20000);
    ssl.SetTamanhoMaximoResposta(8 * 1024 * 1024);
    for (const bool porThread : {false, true}) {
        SCOPED_TRACE(porThread ? "thread" : "direct");
        ssl.SetTimeOutPorThread(porThread);
        std::string xml = "<a/>";
        const std::string erro =
            ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, peer->Url("/sized?n=20971520"), ""); });
        EXPECT_NE(erro.find("Resposta maior que 8388608 bytes"), std::string::npos) << erro.substr(0, 300);
        EXPECT_EQ(ssl.Enviar(xml, peer->Url("/sized?n=1000"), "").size(), 1000u);
    }
}

// An Abortar that lands before the transfer starts (the send thread waiting
// for the send lock, the request still being set up) ends that call with
// nothing sent, with every HTTP back-end; the next call is not touched.
TEST(DFeSSLAbortar, AStopAskedBeforeTheTransferEndsTheCallWithNothingSent) {
    if (!test::HasProgram("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 needed";
    test::PythonPeer peer("http_peer.py");
    ASSERT_TRUE(peer.Ready()) << peer.Errors();
    for (const TSSLHttpLib lib : {httpOpenSSL, httpWinINet, httpWinHttp, httpIndy}) {
        SCOPED_TRACE(static_cast<int>(lib));
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSSLHttpLib(lib);
        ssl.SetUseCertificateHTTP(false);
        ssl.SetTimeOut(5000);
        const std::size_t antes = peer.Requests().size();
        ssl.SSLHttpClass()->Abortar();
        std::string xml = "<a/>";
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, peer.Url("/echo"), "urn:a"); });
        EXPECT_NE(erro, "<no exception>");
        EXPECT_TRUE(erro.find("abortada") != std::string::npos || erro.find("cancelada") != std::string::npos)
            << erro;
        EXPECT_EQ(peer.Requests().size(), antes);

        // The stop was spent by the call it ended.
        std::string vazio;
        EXPECT_EQ(ssl.Enviar(vazio, peer.Url("/hello"), ""), "hello world\n");
        EXPECT_EQ(peer.Requests().size(), antes + 1);
    }
}

}  // namespace
}  // namespace vrel
