// Every HTTP back-end of the facade against loop-back peers that stall,
// trickle, flood or answer what is not HTTP (tests/net/stalling_peer.py): a
// call ends by its deadline however the peer paces the TLS handshake or
// reads the upload, with TimeOutPorThread off and on; each transport failure
// says what happened, once; an error message carries only the first bytes
// of a reply, and a reply announced over the bound is refused unread; a
// body is ended by its framing, never by a read that brought nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/DFeHttpsPeers.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

constexpr TSSLHttpLib kHttpLibs[] = {httpOpenSSL, httpWinINet, httpWinHttp, httpIndy};

// Each call below has a time-out of 1 s and so a deadline of 3 s; the peers
// hold a connection for 60 s. A call that ends within this bound gave up by
// its own deadline (with room for a slow start of the call); one held by the
// peer would last about 60 s.
constexpr int kTimeOutMs = 1000;
constexpr long long kFarBeforeThePeerLetsGoMs = 25000;

std::string NomeHttp(TSSLHttpLib lib) {
    switch (lib) {
        case httpOpenSSL: return "httpOpenSSL";
        case httpWinINet: return "httpWinINet";
        case httpWinHttp: return "httpWinHttp";
        default: return "httpIndy";
    }
}

long long MsDesde(std::chrono::steady_clock::time_point inicio) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
}

std::size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
    std::size_t n = 0;
    for (std::size_t at = texto.find(trecho); at != std::string::npos; at = texto.find(trecho, at + 1)) ++n;
    return n;
}

// The number after "key": in the peer's log, waiting up to 10 s for the
// line (the peer writes it when the connection ends); -1 when none came.
long long NumeroDoLog(const test::PythonPeer& peer, const std::string& chave) {
    const std::string aspas = "\"" + chave + "\": ";
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        for (const std::string& linha : peer.Requests()) {
            const std::size_t at = linha.find(aspas);
            if (at != std::string::npos) return std::stoll(linha.substr(at + aspas.size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < fim);
    return -1;
}

class DFeHttpHostilePeers : public test::ComMaterialTls<::testing::TestWithParam<TSSLHttpLib>> {
protected:
    void SetUp() override {
        if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
        ASSERT_TRUE(m->ok);
        ::unsetenv("https_proxy");
        ::unsetenv("HTTPS_PROXY");
    }

    // The peer in `modo`, over TLS with the material's server certificate,
    // or plain.
    std::unique_ptr<test::PythonPeer> Peer(const std::string& modo, bool tls = true) const {
        auto peer = std::make_unique<test::PythonPeer>(
            "stalling_peer.py", std::vector<std::string>{tls ? m->Path("server.pem") : "-",
                                                         tls ? m->Path("server.key") : "-", modo});
        EXPECT_TRUE(peer->Ready()) << peer->Errors();
        return peer;
    }

    // The facade with the back-end under test, the peer's CA trusted, no
    // client certificate, the short time-out.
    void Preparar(TDFeSSL& ssl, bool porThread) {
        test::PrepararFacadeHttps(ssl, GetParam(), *m, pastaCA);
        ssl.SetUseCertificateHTTP(false);
        ssl.SetTimeOut(kTimeOutMs);
        ssl.SetTimeOutPorThread(porThread);
    }

    test::TempDir pastaCA;
};

// A peer that hands over its side of the handshake a byte every half second
// (before the server is authenticated, anyone on the path can), and one that
// reads the request 1 KiB every 50 ms: the call ends by its deadline.
TEST_P(DFeHttpHostilePeers, TrickledHandshakeAndSlowReaderEndTheCallByItsDeadline) {
    struct Caso {
        const char* modo;
        std::size_t corpo;  // bytes of the request body
    };
    for (const Caso caso : {Caso{"trickle-handshake", 100}, Caso{"slow-read", 8u * 1024 * 1024}}) {
        const std::string xml(caso.corpo, 'x');
        for (const bool porThread : {false, true}) {
            SCOPED_TRACE(NomeHttp(GetParam()) + " " + caso.modo + (porThread ? " with" : " without") +
                         " TimeOutPorThread");
            auto peer = Peer(caso.modo);
            if (!peer->Ready()) return;
            long long decorrido = 0;
            std::string erro;
            {
                TDFeSSL ssl;
                Preparar(ssl, porThread);
                std::string conteudo = xml;
                const auto inicio = std::chrono::steady_clock::now();
                erro = ErrorTextOf<EVrelDFeException>(
                    [&] { ssl.Enviar(conteudo, test::HttpsUrl(*peer, "/ws"), "urn:a"); });
                decorrido = MsDesde(inicio);
            }
            EXPECT_NE(erro, "<no exception>");
            EXPECT_LT(decorrido, kFarBeforeThePeerLetsGoMs) << erro;
        }
    }
}

// Each way a transfer fails reads as what happened, and the message says it
// once (its first lines are not repeated).
TEST_P(DFeHttpHostilePeers, EachTransportFailureSaysWhatHappenedOnce) {
    const bool openSSL = GetParam() == httpOpenSSL;
    struct Caso {
        const char* modo;  // "" for a port nobody listens on
        std::string texto;
        int tempoLimite = kTimeOutMs;
    };
    // The silent peer is told apart from the call's deadline by the time
    // between the start of the call and its handshake: with a time-out of
    // 3 s the call may take up to 6 s to reach the handshake (a process
    // short of CPU) and still end by the handshake's silence.
    constexpr int kTempoDoSilencio = 3000;
    const std::vector<Caso> casos = {
        {"silent",
         openSSL ? "The TLS handshake timed out: the server sent nothing for " + std::to_string(kTempoDoSilencio) +
                       " ms"
                 : "O servidor não completou o início da sessão TLS no tempo limite",
         kTempoDoSilencio},
        {"trickle-head", openSSL ? "The call took longer than 3 times its time-out (3000 ms)"
                                 : "A troca passou de 3 vezes o tempo limite (3000 ms)"},
        {"empty-lines", openSSL ? "More than 8 empty lines before a chunk size"
                                : "Mais de 8 linhas vazias antes do tamanho de um bloco"},
        {"reset", openSSL ? "Connection reset by peer" : "A conexão com o servidor foi redefinida"},
        {"", openSSL ? "Connection refused" : "Conexão com o Servidor falhou"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(NomeHttp(GetParam()) + " " + (*caso.modo ? caso.modo : "refused"));
        std::unique_ptr<test::PythonPeer> peer;
        std::string url = "https://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/ws";
        if (*caso.modo) {
            peer = Peer(caso.modo);
            if (!peer->Ready()) return;
            url = test::HttpsUrl(*peer, "/ws");
        }
        TDFeSSL ssl;
        Preparar(ssl, false);
        ssl.SetTimeOut(caso.tempoLimite);
        std::string xml = "<a/>";
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, url, "urn:a"); });
        EXPECT_EQ(Ocorrencias(erro, caso.texto), 1u) << erro;
        EXPECT_EQ(Ocorrencias(erro, "Erro Interno:"), 1u) << erro;
        EXPECT_EQ(Ocorrencias(erro, "URL: "), 1u) << erro;
        // Texts of the socket layer that do not say what happened.
        EXPECT_EQ(erro.find("Network subsystem is unusable"), std::string::npos) << erro;
        EXPECT_EQ(erro.find("No Buffer space available"), std::string::npos) << erro;
    }
}

// A reply announced at 200 MiB, past the ceiling of 128 MiB that every
// back-end keeps by default, is refused before any of its body is read (the
// peer, which would stream it, gets little out); a chunked or
// close-delimited one without end stops at the ceiling, here set to 2 MiB so
// that little is transferred (the peer sends only as fast as the client
// reads). Either way the message stays short, names the ceiling and keeps
// the reply's status.
TEST_P(DFeHttpHostilePeers, AHugeReplyIsRefusedAndTheMessageStaysShort) {
    struct Caso {
        const char* modo;
        std::int64_t teto;  // 0: the default
        const char* texto;
    };
    constexpr std::int64_t kTetoPequeno = 2 * 1024 * 1024;
    for (const Caso caso : {Caso{"huge-length", 0, "134217728"}, Caso{"huge-chunked", kTetoPequeno, "2097152"},
                            Caso{"huge-close", kTetoPequeno, "2097152"}}) {
        SCOPED_TRACE(NomeHttp(GetParam()) + " " + caso.modo);
        auto peer = Peer(caso.modo);
        if (!peer->Ready()) return;
        std::string erro;
        {
            TDFeSSL ssl;
            Preparar(ssl, false);
            // Only a guard: the call ends at the ceiling.
            ssl.SetTimeOut(20000);
            if (caso.teto > 0) ssl.SetTetoResposta(caso.teto);
            std::string xml = "<a/>";
            erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, test::HttpsUrl(*peer, "/ws"), "urn:a"); });
        }
        EXPECT_NE(erro, "<no exception>");
        EXPECT_LT(erro.size(), 2048u) << erro.substr(0, 2048);
        EXPECT_EQ(Ocorrencias(erro, "Erro Interno:"), 1u) << erro.substr(0, 2048);
        EXPECT_NE(erro.find(caso.texto), std::string::npos) << erro.substr(0, 2048);
        EXPECT_NE(erro.find("\r\nErro HTTP: 200\r\n"), std::string::npos) << erro.substr(0, 2048);
        // What the peer got out: none of the announced body beyond what the
        // sockets' buffers take, and of the endless ones not much past the
        // ceiling.
        const long long enviados = NumeroDoLog(*peer, "body_bytes_sent");
        EXPECT_GE(enviados, 0);
        EXPECT_LT(enviados, 32LL * 1024 * 1024);
    }
}

// A reply over the facade's bound (the NF-e operations set one) is refused
// by every back-end in the same words: one announced over it before its
// body is read, a chunked or close-delimited one as soon as it passes it,
// nothing of it kept. The peers send 2 MiB (1 KiB of the announced one) and
// then hold the connection, so a back-end that reads on waits for its
// deadline instead.
TEST_P(DFeHttpHostilePeers, AReplyOverTheFacadesBoundIsRefusedTheSameWayOnEveryBackEnd) {
    for (const char* modo : {"over-length", "over-chunked", "over-close"}) {
        SCOPED_TRACE(NomeHttp(GetParam()) + " " + modo);
        auto peer = Peer(modo);
        if (!peer->Ready()) return;
        TDFeSSL ssl;
        Preparar(ssl, false);
        ssl.SetTimeOut(5000);
        ssl.SetTamanhoMaximoResposta(1024 * 1024);
        const std::string url = test::HttpsUrl(*peer, "/ws");
        std::string xml = "<a/>";
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, url, "urn:a"); });
        EXPECT_EQ(erro, "Erro Interno: 0\r\nErro HTTP: 200\r\nURL: " + url +
                            "\r\nResposta maior que 1048576 bytes: transferência interrompida\r\n");
        EXPECT_EQ(ssl.SSLHttpClass()->DataResp().Size(), 0);
    }
}

// The web services answer HTTP/1.x: a reply whose first line is not a
// status line is a failure that says so on every back-end.
TEST_P(DFeHttpHostilePeers, AReplyWithoutAStatusLineIsAFailureThatSaysSo) {
    auto peer = Peer("no-status");
    if (!peer->Ready()) return;
    TDFeSSL ssl;
    Preparar(ssl, false);
    for (const bool validar : {true, false}) {
        SCOPED_TRACE(validar ? "status checked" : "status not checked");
        std::string xml = "<a/>";
        const std::string erro = ErrorTextOf<EVrelDFeException>(
            [&] { ssl.Enviar(xml, test::HttpsUrl(*peer, "/ws"), "urn:a", "", "", validar); });
        EXPECT_NE(erro.find(GetParam() == httpOpenSSL ? "não começa com uma linha de estado HTTP"
                                                      : "Linha de estado inválida"),
                  std::string::npos)
            << erro;
        EXPECT_EQ(Ocorrencias(erro, "Erro Interno:"), 1u) << erro;
    }
}

// A close-delimited reply handed over a byte at a time (over TLS its
// records arrive in pieces; in the clear the LF of the head's last CR LF
// comes alone): reads that bring nothing do not end the body.
TEST_P(DFeHttpHostilePeers, ReadsThatBringNothingDoNotEndABody) {
    const std::string corpo = [] {
        std::string b;
        for (int i = 0; i < 4; ++i) b += "<retorno>inteiro</retorno>";
        return b;
    }();
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(NomeHttp(GetParam()) + (tls ? " over TLS" : " in the clear"));
        auto peer = Peer("split-close", tls);
        if (!peer->Ready()) return;
        TDFeSSL ssl;
        Preparar(ssl, false);
        ssl.SetTimeOut(20000);
        std::string xml = "<a/>";
        const std::string url = (tls ? "https" : "http") + std::string("://127.0.0.1:") + peer->PortText() + "/ws";
        std::string resposta;
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] { resposta = ssl.Enviar(xml, url, "urn:a"); });
        EXPECT_EQ(erro, "<no exception>");
        EXPECT_EQ(resposta, corpo);
    }
}

// A body that arrives steadily, 64 bytes every 100 ms (each wait of the
// client gets something), follows one rule whether its length is announced
// or it comes in chunks: it is read until the call's deadline. One of 3 s
// arrives whole with a time-out of 2 s (a deadline of 6 s: not cut at one
// time-out), and one without end (the peer sends on until the client goes)
// ends with the deadline's failure for a time-out of 1 s.
TEST_P(DFeHttpHostilePeers, ASteadyBodyIsReadUntilTheCallsDeadlineWhateverItsFraming) {
    const std::string prazo = GetParam() == httpOpenSSL ? "The call took longer than 3 times its time-out (3000 ms)"
                                                        : "A troca passou de 3 vezes o tempo limite (3000 ms)";
    const std::string peca = "<x>" + std::string(57, '0') + "</x>";
    std::string curto;
    for (int i = 0; i < 30; ++i) curto += peca;
    for (const char* modo : {"steady-length", "steady-chunked"})
        for (const bool semFim : {false, true}) {
            SCOPED_TRACE(NomeHttp(GetParam()) + " " + modo + (semFim ? " without end" : " for 3 s"));
            auto peer = Peer(modo);
            if (!peer->Ready()) return;
            TDFeSSL ssl;
            Preparar(ssl, false);
            ssl.SetTimeOut(semFim ? 1000 : 2000);
            std::string xml = "<a/>";
            std::string resposta;
            const std::string erro = ErrorTextOf<EVrelDFeException>(
                [&] { resposta = ssl.Enviar(xml, test::HttpsUrl(*peer, semFim ? "/ws" : "/ws/short"), "urn:a"); });
            if (semFim) {
                EXPECT_EQ(Ocorrencias(erro, prazo), 1u) << erro;
            } else {
                EXPECT_EQ(erro, "<no exception>");
                EXPECT_EQ(resposta, curto);
            }
        }
}

// A reply to HEAD, and a 204 or 304 reply, has no body whatever length it
// announces: none is read (the peer sends none and holds the connection, so
// a back-end that waited for one would fail at its deadline), and the
// announced length is held neither against the facade's bound nor against
// the 128 MiB one.
TEST_P(DFeHttpHostilePeers, RepliesWithoutABodyReadNoneWhateverLengthTheyAnnounce) {
    auto peer = Peer("no-body");
    if (!peer->Ready()) return;
    struct Caso {
        const char* metodo;
        const char* caminho;
        int status;
    };
    std::vector<Caso> casos = {{"GET", "/ws/204", 204}, {"GET", "/ws/304", 304}};
    // httpIndy's transport always posts.
    if (GetParam() != httpIndy) casos.push_back({"HEAD", "/ws", 200});
    for (const Caso& caso : casos) {
        SCOPED_TRACE(NomeHttp(GetParam()) + " " + caso.metodo + " " + caso.caminho);
        TDFeSSL ssl;
        Preparar(ssl, false);
        ssl.SetTamanhoMaximoResposta(1024 * 1024);
        const std::string erro =
            ErrorTextOf<EVrelDFeException>([&] { ssl.HTTPMethod(caso.metodo, test::HttpsUrl(*peer, caso.caminho)); });
        EXPECT_EQ(erro, "<no exception>");
        EXPECT_EQ(ssl.HTTPResultCode(), caso.status);
        EXPECT_EQ(ssl.SSLHttpClass()->DataResp().Size(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHttpLib, DFeHttpHostilePeers, ::testing::ValuesIn(kHttpLibs),
                         [](const auto& info) { return NomeHttp(info.param); });

// The request objects follow redirects: a chain whose every hop answers
// within the bound of one exchange (4.5 s against 6 s) but slowly ends by
// the deadline the call set when it started, not after a bound per hop.
class DFeHttpRedirectDeadline : public DFeHttpHostilePeers {};

TEST_P(DFeHttpRedirectDeadline, ASlowRedirectChainEndsByTheCallsDeadline) {
    auto peer = Peer("slow-redirects");
    if (!peer->Ready()) return;
    long long decorrido = 0;
    std::string erro;
    {
        TDFeSSL ssl;
        Preparar(ssl, false);
        // A deadline of 6 s; the chain's eleven hops would hold the call
        // about 50 s.
        ssl.SetTimeOut(2000);
        std::string xml = "<a/>";
        const auto inicio = std::chrono::steady_clock::now();
        erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, test::HttpsUrl(*peer, "/hop/0"), "urn:a"); });
        decorrido = MsDesde(inicio);
    }
    EXPECT_EQ(Ocorrencias(erro, "A troca passou de 3 vezes o tempo limite (6000 ms)"), 1u) << erro;
    EXPECT_LT(decorrido, kFarBeforeThePeerLetsGoMs) << erro;
    // The second hop was under way when the call's time ran out: no hop
    // after it was asked for.
    const std::vector<std::string> pedidos = peer->Requests();
    const auto saltos = std::count_if(pedidos.begin(), pedidos.end(),
                                      [](const std::string& linha) { return linha.find("\"hop\": ") != std::string::npos; });
    EXPECT_GE(saltos, 1);
    EXPECT_LE(saltos, 2);
}

INSTANTIATE_TEST_SUITE_P(RequestObjects, DFeHttpRedirectDeadline, ::testing::Values(httpWinINet, httpWinHttp),
                         [](const auto& info) { return NomeHttp(info.param); });

// A redirect the request objects refuse, and one redirect too many, reach
// the caller with their own words.
class DFeHttpRedirectTexts : public test::ComMaterialTls<::testing::TestWithParam<TSSLHttpLib>> {};

TEST_P(DFeHttpRedirectTexts, RefusedAndEndlessRedirectsKeepTheirTexts) {
    if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3"))
        GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
    ASSERT_TRUE(m->ok);
    ::unsetenv("https_proxy");
    ::unsetenv("HTTPS_PROXY");
    auto peer = test::NovoHttpsPeer(*m, "server", "");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    test::TempDir pastaCA;
    TDFeSSL ssl;
    test::PrepararFacadeHttps(ssl, GetParam(), *m, pastaCA);
    ssl.SetUseCertificateHTTP(false);
    struct Caso {
        std::string caminho;
        std::string texto;
    };
    const std::string outro = "https://localhost:" + peer->PortText() + "/ws";
    const std::vector<Caso> casos = {
        {"/go/307?to=" + outro, "Redirecionamento recusado: "},
        {"/go/302?to=http://127.0.0.1:" + peer->PortText() + "/ws", "Redirecionamento recusado: a requisição segura"},
        {"/redir/rel/302/12", "Excesso de redirecionamentos: 10 seguidos"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(NomeHttp(GetParam()) + " " + caso.caminho);
        std::string xml = "<a/>";
        const std::string erro =
            ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, test::HttpsUrl(*peer, caso.caminho), "urn:a"); });
        EXPECT_EQ(Ocorrencias(erro, caso.texto), 1u) << erro;
        EXPECT_EQ(Ocorrencias(erro, "Erro Interno:"), 1u) << erro;
    }
}

// The request objects follow redirects; the other back-ends return them.
INSTANTIATE_TEST_SUITE_P(RequestObjects, DFeHttpRedirectTexts, ::testing::Values(httpWinINet, httpWinHttp),
                         [](const auto& info) { return NomeHttp(info.param); });

// An error message shows the reply's first bytes and says how long it was;
// a short reply stands whole.
TEST(DFeHttpErrorText, TheReplyIsCutToItsFirstBytesBetweenCharacters) {
    EXPECT_EQ(TrechoDaResposta("falhou"), "falhou");
    EXPECT_EQ(TrechoDaResposta(std::string(512, 'a')), std::string(512, 'a'));
    // "ç" is two bytes; the cut at byte 512 would fall between them.
    const std::string longa = std::string(511, 'a') + "ç" + std::string(100000, 'b');
    const std::string trecho = TrechoDaResposta(longa);
    EXPECT_EQ(trecho, std::string(511, 'a') + "\r\n[... resposta de 100513 bytes, cortada no erro]");
}

}  // namespace
}  // namespace vrel
