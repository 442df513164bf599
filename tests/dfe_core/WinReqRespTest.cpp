// The two request objects (WinINet and WinHTTP kinds) against loop-back
// peers: the exact request a python HTTPS server logs, redirect chains,
// the protocol choice, time-outs and Abortar; and the plain logic of the
// base (header rules, error texts, proxy from the environment, the trace).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/DFeHttpsPeers.h"
#include "dfe_core/ssl/VrelDFeWinCrypt.h"
#include "dfe_core/winreq/VrelWinHTTPReqResp.h"
#include "dfe_core/winreq/VrelWinINetReqResp.h"
#include "foundation/Quibcode.h"
#include "net/HttpPeers.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

using test::ErrorTextOf;
using test::ReadFile;
using test::WriteFile;

// Keeps an environment variable unset (or set) for a scope.
class VariavelAmbiente {
public:
    VariavelAmbiente(const char* nome, const char* valor) : nome_(nome) {
        if (const char* v = std::getenv(nome)) antes_ = v;
        if (valor)
            ::setenv(nome, valor, 1);
        else
            ::unsetenv(nome);
    }
    ~VariavelAmbiente() {
        if (antes_)
            ::setenv(nome_, antes_->c_str(), 1);
        else
            ::unsetenv(nome_);
    }

private:
    const char* nome_;
    std::optional<std::string> antes_;
};

long long Ms(std::chrono::steady_clock::time_point desde) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - desde).count();
}

// ---- Plain logic --------------------------------------------------------------------

TEST(WinReqResp, HostLineFollowsTheSchemeDefaultPort) {
    struct Caso {
        const char* url;
        const char* host;
    };
    const Caso casos[] = {
        {"https://sefaz.example/ws/a.asmx", "Host: sefaz.example"},
        {"https://sefaz.example:443/ws", "Host: sefaz.example"},
        {"https://sefaz.example:8443/ws", "Host: sefaz.example:8443"},
        {"http://sefaz.example:80/ws", "Host: sefaz.example"},
        {"http://sefaz.example:8080/ws", "Host: sefaz.example:8080"},
    };
    for (const Caso& caso : casos) {
        TVrelWinHTTPReqResp r;
        r.SetURL(caso.url);
        r.HeaderReq().Add("Authorization: Basic eA==");
        r.MimeType = "application/soap+xml";
        r.SOAPAction = "urn:a \"x\"";
        const std::string texto = r.BuildRequestHeaders();
        EXPECT_EQ(texto, std::string(caso.host) +
                             "\r\nAuthorization: Basic eA==\r\nContent-Type: application/soap+xml; charset=utf-8"
                             "\r\nAccept-Charset: utf-8\r\nSOAPAction: \"urn:a \"\"x\"\"\"\r\n")
            << caso.url;
    }
    // A media type with its charset keeps the one it has; built twice, one Host line.
    TVrelWinINetReqResp r;
    r.SetURL("https://h.example/");
    r.MimeType = "application/soap+xml; charset=utf-8";
    r.BuildRequestHeaders();
    EXPECT_EQ(r.BuildRequestHeaders(),
              "Host: h.example\r\nContent-Type: application/soap+xml; charset=utf-8\r\nAccept-Charset: utf-8\r\n");
}

TEST(WinReqResp, UrlSplitMethodAndClear) {
    TVrelWinINetReqResp r;
    r.SetURL("https://a.example:8443/ws/x.asmx?wsdl");
    EXPECT_EQ(r.Prot(), "https");
    EXPECT_EQ(r.Host(), "a.example");
    EXPECT_EQ(r.Port(), "8443");
    EXPECT_EQ(r.URI(), "/ws/x.asmx?wsdl");
    EXPECT_EQ(r.PortNumber(), 8443);
    r.SetURL("https://a.example/");
    EXPECT_EQ(r.PortNumber(), 443);
    r.SetMethod("post");
    EXPECT_EQ(r.Method(), "POST");
    r.ProxyHost = "proxy";
    r.ProxyPort = "0";
    EXPECT_EQ(r.ProxyHostAndPort(), "proxy");
    r.ProxyPort = "3128";
    EXPECT_EQ(r.ProxyHostAndPort(), "proxy:3128");
    r.Clear();
    EXPECT_EQ(r.Method(), "GET");
    EXPECT_EQ(r.MimeType, "text/html");
    EXPECT_EQ(r.URL(), "https://a.example/");
    EXPECT_EQ(r.ProxyHostAndPort(), "proxy:3128");
}

TEST(WinReqResp, ErrorTexts) {
    TVrelWinHTTPReqResp r;
    EXPECT_EQ(r.GetWinInetError(0), "");
    EXPECT_EQ(r.GetWinInetError(12002), "Erro: 12002 - TimeOut de Requisição");
    EXPECT_EQ(r.GetWinInetError(12157), "Erro: 12157 - Erro relacionado ao Canal Seguro");
    EXPECT_EQ(r.GetWinInetError(4242), "Erro: 4242 - ");
}

TEST(WinReqResp, ProxyComesFromTheEnvironmentAndStays) {
    VariavelAmbiente minusculo("https_proxy", nullptr);
    VariavelAmbiente maiusculo("HTTPS_PROXY", "http://usuario:segredo@proxy.example:3128/");
    TVrelWinINetReqResp r;
    r.FindIEProxy();
    EXPECT_EQ(r.ProxyHost, "proxy.example");
    EXPECT_EQ(r.ProxyPort, "3128");
    r.Clear();
    EXPECT_EQ(r.ProxyHostAndPort(), "proxy.example:3128");

    VariavelAmbiente sem("HTTPS_PROXY", nullptr);
    TVrelWinHTTPReqResp vazio;
    vazio.FindIEProxy();
    EXPECT_EQ(vazio.ProxyHostAndPort(), "");
}

// ---- Against loop-back peers ------------------------------------------------------------

enum TTipo { tWinINet, tWinHTTP };

std::unique_ptr<TVrelWinReqResp> Novo(TTipo tipo) {
    if (tipo == tWinINet) return std::make_unique<TVrelWinINetReqResp>();
    return std::make_unique<TVrelWinHTTPReqResp>();
}

class WinReqRespPeer : public test::ComMaterialTls<::testing::TestWithParam<TTipo>> {
protected:

    void SetUp() override {
        if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
        ASSERT_TRUE(m->ok);
        WriteFile(pastaCA / "autoridade.pem", ReadFile(m->Path("ca.pem")));
        cert = PFXDataToCertContextWinApi(ReadFile(m->Path("client.pfx")), "pfxpass");
        r = Novo(GetParam());
        r->PastaCertificadosCA = pastaCA.path().string();
        r->TimeOut = 8000;
    }

    std::string Agente() const { return GetParam() == tWinINet ? "WinINet Vrel/1.0" : "WinHTTP Vrel/1.0"; }

    VariavelAmbiente semProxy1{"https_proxy", nullptr};
    VariavelAmbiente semProxy2{"HTTPS_PROXY", nullptr};
    test::TempDir pastaCA;
    TCertContextPtr cert;
    std::unique_ptr<TVrelWinReqResp> r;
    TMemoryStream resp;
};

TEST_P(WinReqRespPeer, PostsExactlyTheHeadersAndBodyAndReadsTheReply) {
    auto peer = test::NovoHttpsPeer(*m, "server", "ca.pem");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    test::TempDir pasta;
    r->LogFile = (pasta / "trace.log").string();
    r->SetURL(test::HttpsUrl(*peer, "/ws/NfeStatusServico4.asmx"));
    r->MimeType = "application/soap+xml; charset=utf-8";
    r->SOAPAction = "urn:teste/acao \"x\"";
    r->HeaderReq().Add("Authorization: Basic eA==");
    r->CertContext = cert.get();
    r->Execute(RawByteString("<soap12:Envelope><a>ção</a></soap12:Envelope>"), resp);

    EXPECT_EQ(r->HttpResultCode(), 200);
    EXPECT_EQ(r->InternalErrorCode(), 0);
    EXPECT_NE(resp.Bytes().find("<retorno>ok</retorno>"), std::string::npos) << resp.Bytes();
    EXPECT_EQ(resp.Position(), 0);
    EXPECT_EQ(r->HeaderResp().GetHeaderValue("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_TRUE(r->HeaderReq().Count() == 0);

    const auto pedidos = peer->Requests();
    ASSERT_EQ(pedidos.size(), 1u);
    const std::string& p = pedidos[0];
    for (const std::string& esperado : {
             std::string(R"("method": "POST")"),
             std::string(R"("path": "/ws/NfeStatusServico4.asmx")"),
             std::string(R"(["Host", "127.0.0.1:)" + peer->PortText() + "\"]"),
             std::string(R"(["Authorization", "Basic eA=="])"),
             std::string(R"(["Content-Type", "application/soap+xml; charset=utf-8"])"),
             std::string(R"(["Accept-Charset", "utf-8"])"),
             std::string(R"(["SOAPAction", "\"urn:teste/acao \"\"x\"\"\""])"),
             std::string(R"(["User-Agent", ")" + Agente() + "\"]"),
             std::string(R"("body": "<soap12:Envelope><a>\u00c3\u00a7\u00c3\u00a3o</a></soap12:Envelope>")"),
             std::string(R"("client": "countryName=BR,organizationName=Vrel,commonName=client.test")"),
         })
        EXPECT_NE(p.find(esperado), std::string::npos) << esperado << "\n" << p;
    EXPECT_EQ(test::CountContaining({p}, "\"Host\""), 1);

    const std::string trace = ReadFile(pasta / "trace.log");
    for (const char* linha : {" - OpenSession, URL: https://127.0.0.1:", " - OpenRequest, Method: POST, URI: /ws/",
                              " - Send", "  SetHeaderReq:", "  SendData: 47 bytes", " - Receive", "  BytesRead: 0",
                              "  Response Data: "})
        EXPECT_NE(trace.find(linha), std::string::npos) << linha << "\n" << trace;
}

TEST_P(WinReqRespPeer, FollowsRedirectsAsTheLocationSays) {
    auto peer = test::NovoHttpsPeer(*m, "server", "");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    struct Caso {
        const char* caminho;
        std::size_t pedidos;
        const char* metodoFinal;
        bool corpoFinal;
        const char* caminhoFinal;
    };
    const Caso casos[] = {
        {"/redir/rel/302/2", 3, "GET", false, "/redir/rel/302/0"},
        {"/redir/abs/301/1", 2, "GET", false, "/redir/abs/301/0"},
        {"/redir/net/303/1", 2, "GET", false, "/redir/net/303/0"},
        {"/redir/seg/302/1", 2, "GET", false, "/redir/seg/302/0"},
        {"/redir/rel/307/2", 3, "POST", true, "/redir/rel/307/0"},
        {"/redir/rel/302/10", 11, "GET", false, "/redir/rel/302/0"},
    };
    std::size_t antes = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.caminho);
        r->Clear();
        r->SetURL(test::HttpsUrl(*peer, caso.caminho));
        r->MimeType = "text/xml";
        r->Execute(RawByteString("<corpo/>"), resp);
        EXPECT_EQ(r->HttpResultCode(), 200);
        EXPECT_NE(resp.Bytes().find("<retorno>ok</retorno>"), std::string::npos);
        const auto pedidos = peer->Requests();
        ASSERT_EQ(pedidos.size() - antes, caso.pedidos);
        const std::string& ultimo = pedidos.back();
        EXPECT_NE(ultimo.find(std::string("\"path\": \"") + caso.caminhoFinal + "\""), std::string::npos) << ultimo;
        EXPECT_NE(ultimo.find(std::string("\"method\": \"") + caso.metodoFinal + "\""), std::string::npos) << ultimo;
        EXPECT_EQ(ultimo.find("\"body\": \"<corpo/>\"") != std::string::npos, caso.corpoFinal) << ultimo;
        antes = pedidos.size();
    }

    // An eleventh redirect answer is a failure, not a reply.
    r->Clear();
    r->SetURL(test::HttpsUrl(*peer, "/redir/rel/302/11"));
    const std::string erro = ErrorTextOf<EVrelWinReqResp>([&] { r->Execute(resp); });
    EXPECT_NE(erro.find("Excesso de redirecionamentos: 10"), std::string::npos) << erro;
    EXPECT_NE(erro.find("HTTP 302"), std::string::npos) << erro;
    EXPECT_EQ(peer->Requests().size() - antes, 11u);
}

TEST_P(WinReqRespPeer, ARedirectTakesBodyAndCertificateNowhereElse) {
    // The first server asks for the client certificate; so does not the other.
    auto peer = test::NovoHttpsPeer(*m, "server", "ca.pem");
    auto semCa = test::NovoHttpsPeer(*m, "server", "");
    auto outro = test::NovoHttpsPeer(*m, "server", "");
    test::PythonPeer claro("http_peer.py");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    ASSERT_TRUE(semCa->Ready()) << semCa->Errors();
    ASSERT_TRUE(outro->Ready()) << outro->Errors();
    ASSERT_TRUE(claro.Ready()) << claro.Errors();
    struct Caso {
        int status;
        std::string destino;
        bool comCertificado;
        const char* recusa;  // nullptr: followed
    };
    const Caso casos[] = {
        {307, claro.Url("/ws"), true, "sem criptografia"},
        {307, claro.Url("/ws"), false, "sem criptografia"},
        {302, claro.Url("/ws"), false, "sem criptografia"},
        {307, test::HttpsUrl(*outro, "/ws"), true, "outro servidor"},
        {307, test::HttpsUrl(*outro, "/ws"), false, "outro servidor"},
        {302, test::HttpsUrl(*outro, "/ws"), true, "outro servidor"},
        // Nothing of the request goes with a GET without certificate.
        {302, test::HttpsUrl(*outro, "/ws"), false, nullptr},
        // The same server, named as the request named it: followed with all.
        {307, test::HttpsUrl(*peer, "/mesmo"), true, nullptr},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.status) + " " + caso.destino + (caso.comCertificado ? " cert" : ""));
        test::PythonPeer& origem = caso.comCertificado ? *peer : *semCa;
        const std::size_t antesOrigem = origem.Requests().size(), antesOutro = outro->Requests().size(),
                          antesClaro = claro.Requests().size();
        r->Clear();
        r->SetURL(test::HttpsUrl(origem, "/go/" + std::to_string(caso.status) + "?to=" + URLEncode(caso.destino)));
        r->MimeType = "text/xml";
        r->CertContext = caso.comCertificado ? cert.get() : nullptr;
        const std::string erro = ErrorTextOf<EVrelWinReqResp>([&] { r->Execute(RawByteString("<assinado/>"), resp); });
        EXPECT_EQ(claro.Requests().size(), antesClaro);
        if (caso.recusa) {
            EXPECT_NE(erro.find("Redirecionamento recusado"), std::string::npos) << erro;
            EXPECT_NE(erro.find(caso.recusa), std::string::npos) << erro;
            EXPECT_EQ(outro->Requests().size(), antesOutro);
            EXPECT_EQ(origem.Requests().size(), antesOrigem + 1);
        } else {
            EXPECT_EQ(erro, "<no exception>");
            EXPECT_EQ(r->HttpResultCode(), 200);
        }
    }
    // The followed ones: a bare GET to the other server, everything again to the same one.
    const std::string get = outro->Requests().back();
    EXPECT_NE(get.find("\"method\": \"GET\""), std::string::npos) << get;
    EXPECT_NE(get.find("\"body\": \"\""), std::string::npos) << get;
    EXPECT_NE(get.find("\"client\": \"\""), std::string::npos) << get;
    const std::string mesmo = peer->Requests().back();
    EXPECT_NE(mesmo.find("\"path\": \"/mesmo\""), std::string::npos) << mesmo;
    EXPECT_NE(mesmo.find("\"body\": \"<assinado/>\""), std::string::npos) << mesmo;
    EXPECT_NE(mesmo.find("commonName=client.test"), std::string::npos) << mesmo;
}

TEST_P(WinReqRespPeer, ProtocolChoiceAppliesToTheWinHttpKindOnly) {
    // A server speaking TLS 1.3 only: every choice that allows it connects.
    test::OpenSSLServer servidor(pastaCA.path(),
                                 {"-cert", m->Path("server.pem"), "-key", m->Path("server.key"), "-tls1_3", "-www"},
                                 false);
    ASSERT_TRUE(servidor.Listening()) << servidor.Log();
    const std::string url = "https://127.0.0.1:" + servidor.Port() + "/";
    r->SetURL(url);
    r->SSLType = LT_all;
    r->Execute(resp);
    EXPECT_NE(resp.Bytes().find("TLSv1.3"), std::string::npos) << resp.Bytes();

    r->Clear();
    r->SSLType = LT_TLSv1_2;
    const std::string erro = ErrorTextOf<EVrelWinReqResp>([&] { r->Execute(resp); });
    if (GetParam() == tWinINet) {
        EXPECT_EQ(erro, "<no exception>");
    } else {
        EXPECT_NE(erro.find("Falha Enviando a Requisição. Erro: 12157 - Erro relacionado ao Canal Seguro"),
                  std::string::npos)
            << erro;
    }

    // A protocol the library lacks: refused before connecting by WinHTTP.
    r->Clear();
    r->SSLType = LT_SSLv2;
    r->SetURL("https://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/");
    const std::string erro2 = ErrorTextOf<EVrelWinReqResp>([&] { r->Execute(resp); });
    if (GetParam() == tWinHTTP) {
        EXPECT_NE(erro2.find("Falha ajustando SSL. Erro: 12157 - Erro relacionado ao Canal Seguro"), std::string::npos)
            << erro2;
        EXPECT_NE(erro2.find("LT_SSLv2"), std::string::npos) << erro2;
    } else {
        EXPECT_NE(erro2.find("Falha Enviando a Requisição. Erro: 12029"), std::string::npos) << erro2;
    }
}

TEST_P(WinReqRespPeer, ASilentServerTimesOutAndAbortarEndsTheWait) {
    auto mudo = test::NovoHttpsPeer(*m, "server", "", "silent");
    ASSERT_TRUE(mudo->Ready()) << mudo->Errors();
    r->SetURL(test::HttpsUrl(*mudo, "/"));
    r->TimeOut = 1000;
    auto inicio = std::chrono::steady_clock::now();
    const std::string erro = ErrorTextOf<EVrelWinReqResp>([&] { r->Execute(resp); });
    EXPECT_NE(erro.find("Falha Enviando a Requisição. Erro: 12002 - TimeOut de Requisição"), std::string::npos)
        << erro;
    EXPECT_LT(Ms(inicio), 6000);
    EXPECT_EQ(r->InternalErrorCode(), 12002);

    r->Clear();
    r->TimeOut = 30000;
    inicio = std::chrono::steady_clock::now();
    std::thread abortar([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r->Abortar();
    });
    const std::string abortado = ErrorTextOf<EVrelWinReqResp>([&] { r->Execute(resp); });
    abortar.join();
    EXPECT_TRUE(abortado.find("Conexão foi abortada") != std::string::npos ||
                abortado.find("12017 - A operação foi cancelada") != std::string::npos)
        << abortado;
    EXPECT_LT(Ms(inicio), 10000);
    EXPECT_FALSE(r->IsSessionOpen());

    // The object works again afterwards.
    auto peer = test::NovoHttpsPeer(*m, "server", "");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    r->Clear();
    r->SetURL(test::HttpsUrl(*peer, "/depois"));
    r->Execute(resp);
    EXPECT_EQ(r->HttpResultCode(), 200);
}

TEST_P(WinReqRespPeer, ATricklingServerCannotStretchTheCall) {
    test::PythonPeer peer("http_peer.py");
    ASSERT_TRUE(peer.Ready()) << peer.Errors();
    // Each wait gets its byte in time; only the bound of the whole exchange
    // ends it, long before the peer's own 60 s.
    std::size_t vistos = 0;
    const auto registro = [&] {
        ++vistos;
        for (int i = 0; i < 300; ++i) {
            std::vector<std::string> linhas;
            for (const std::string& l : peer.Requests())
                if (l.find("\"trickled\": ") != std::string::npos) linhas.push_back(l);
            if (linhas.size() >= vistos) return linhas[vistos - 1];
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    };
    const char* prazo = "passou de 3 vezes o tempo limite (3000 ms)";
    struct Caso {
        std::string consulta, erro, detalhe;
    };
    const Caso casos[] = {
        {"framing=status", "Erro: 12002 - TimeOut de Requisição", prazo},
        {"framing=chunks", "Erro: 12002 - TimeOut de Requisição", prazo},
        {"framing=close", "Erro: 12002 - TimeOut de Requisição", prazo},
        // A body piece must come whole within the time-out.
        {"framing=length", "Erro: 12002 - TimeOut de Requisição", ""},
        {"framing=chunked&every=0.1", "Erro: 12152", "Mais de 8 linhas vazias antes do tamanho de um bloco"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.consulta);
        r->Clear();
        r->TimeOut = 1000;
        r->SetURL(peer.Url("/trickle?" + caso.consulta));
        const std::string erro = ErrorTextOf<EVrelWinReqResp>([&] { r->Execute(resp); });
        EXPECT_NE(erro.find(caso.erro), std::string::npos) << erro;
        EXPECT_NE(erro.find(caso.detalhe), std::string::npos) << erro;
        const std::string log = registro();
        EXPECT_NE(log.find("\"ended\": false"), std::string::npos) << log;
    }
    // Empty lines all at once before a chunk size: refused by their count.
    r->Clear();
    r->TimeOut = 1000;
    r->SetURL(peer.Url("/trickle?framing=chunked&n=5000&every=30"));
    const std::string erro = ErrorTextOf<EVrelWinReqResp>([&] { r->Execute(resp); });
    EXPECT_NE(erro.find("12152"), std::string::npos) << erro;
    EXPECT_NE(erro.find("Mais de 8 linhas vazias antes do tamanho de um bloco"), std::string::npos) << erro;
}

INSTANTIATE_TEST_SUITE_P(Tipos, WinReqRespPeer, ::testing::Values(tWinINet, tWinHTTP),
                         [](const auto& info) { return info.param == tWinINet ? "WinINet" : "WinHTTP"; });

}  // namespace
}  // namespace vrel
