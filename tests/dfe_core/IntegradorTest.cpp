// The middleware client against a fake middleware running on a thread of
// the test over real folders: one drop per command, the reply of this
// session taken and others left, late replies, time-outs that say whether
// the command had been taken, the command envelope checked with xmllint,
// and the SOAP base sending through it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeMiddleware.h"
#include "TempFiles.h"
#include "TestSupport.h"
#include "dfe_core/VrelDFeWebService.h"
#include "dfe_core/integrador/VrelIntegrador.h"
#include "foundation/Quibcode.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;
using test::FakeMiddleware;

struct Pastas {
    test::TempDir raiz;
    fs::path entrada = raiz / "Input";
    fs::path saida = raiz / "Output";
    TVrelIntegrador integrador;
    std::vector<std::string> log;
    Pastas() {
        fs::create_directories(entrada);
        fs::create_directories(saida);
        integrador.SetPastaInput(entrada.string());
        integrador.SetPastaOutput(saida.string());
        integrador.OnGravarLog = [this](const std::string& linha, bool&) { log.push_back(linha); };
    }
};

long long Segundos(Relogio::time_point desde) {
    return std::chrono::duration_cast<std::chrono::seconds>(Relogio::now() - desde).count();
}

TEST(Integrador, GenericCommandTakesItsOwnReplyAndLeavesOthers) {
    Pastas p;
    // A reply of another session waits in the output folder.
    const std::string outra = "<Integrador><Identificador><Valor>77</Valor></Identificador></Integrador>";
    test::WriteFile(p.saida / "outra.xml", outra);
    FakeMiddleware mw(p.entrada, p.saida);
    mw.retorno = "\\\"x|| y |z";
    mw.Iniciar();

    p.integrador.NomeComponente = "NFCe";
    p.integrador.SetNomeMetodo("NfeStatusServico4", true);
    p.integrador.Parametros().SetValues("dados", "<a>&amp;</a>");
    p.integrador.Parametros().SetValues("cdata", "<![CDATA[<b>]]>");
    const std::string resposta = p.integrador.Enviar(true);
    mw.Parar();

    EXPECT_EQ(resposta, "x|| y |z");
    EXPECT_EQ(p.integrador.Respostas().ToVector(), (std::vector<std::string>{"x", "", " y ", "z"}));
    EXPECT_EQ(test::ReadFile(p.saida / "outra.xml"), outra);
    EXPECT_FALSE(fs::exists(p.saida / ("r-" + std::to_string(p.integrador.NumeroSessao()) + ".xml")));
    EXPECT_EQ(mw.Vistos().size(), 1u);

    // The command: one envelope, well formed, with its parameters in order.
    const auto lidos = mw.Lidos();
    ASSERT_EQ(lidos.size(), 1u);
    const std::string& cmd = lidos[0];
    const std::string sessao = std::to_string(p.integrador.NumeroSessao());
    EXPECT_EQ(cmd, "<Integrador><Identificador><Valor>" + sessao +
                       "</Valor></Identificador><Componente Nome=\"NFCe\"><Metodo Nome=\"HNfeStatusServico4\">"
                       "<Parametros><Parametro><Nome>numeroSessao</Nome><Valor>" +
                       sessao +
                       "</Valor></Parametro><Parametro><Nome>dados</Nome><Valor>&lt;a&gt;&amp;amp;&lt;/a&gt;</Valor>"
                       "</Parametro><Parametro><Nome>cdata</Nome><Valor><![CDATA[<b>]]></Valor></Parametro>"
                       "</Parametros></Metodo></Componente></Integrador>");
    test::TempDir d;
    test::WriteFile(d / "cmd.xml", cmd);
    if (test::HasProgram("xmllint")) {
        EXPECT_EQ(test::RunCommand("xmllint --noout " + test::ShellQuote((d / "cmd.xml").string())).exitCode, 0);
    }
}

TEST(Integrador, SessionNumbersDoNotRepeat) {
    TVrelIntegrador a, b;
    std::set<std::int64_t> vistos;
    for (int i = 0; i < 2000; ++i) {
        EXPECT_TRUE(vistos.insert(a.GerarNumeroSessao()).second);
        EXPECT_TRUE(vistos.insert(b.GerarNumeroSessao()).second);
    }
    // A host's choice of 0 keeps the drawn number.
    a.OnGetNumeroSessao = [](std::int64_t& n) { n = 0; };
    EXPECT_GT(a.GerarNumeroSessao(), 0);
    a.OnGetNumeroSessao = [](std::int64_t& n) { n = 42; };
    EXPECT_EQ(a.GerarNumeroSessao(), 42);
}

TEST(Integrador, ALateMiddlewareGetsTheCommandOnce) {
    Pastas p;
    FakeMiddleware mw(p.entrada, p.saida);
    mw.atraso = std::chrono::milliseconds(6500);  // past the old re-drop mark of 5 s
    mw.Iniciar();
    p.integrador.NomeMetodo = "Pagamento";
    const std::string resposta = p.integrador.Enviar(true);
    mw.Parar();
    EXPECT_EQ(resposta, "a|b|c");
    EXPECT_EQ(mw.Vistos().size(), 1u);
    EXPECT_EQ(mw.Lidos().size(), 1u);
}

TEST(Integrador, TimeOutsSayWhetherTheCommandWasTaken) {
    EXPECT_EQ(TComandoIntegrador::SegundosDeEspera(0, 0), 25);
    EXPECT_EQ(TComandoIntegrador::SegundosDeEspera(0, 10), 25);
    EXPECT_EQ(TComandoIntegrador::SegundosDeEspera(0, 40), 40);
    EXPECT_EQ(TComandoIntegrador::SegundosDeEspera(30, 40), 30);

    // Both cases at once, to wait the 25 seconds only once.
    struct Caso {
        bool ler;
        std::string texto;
    };
    const Caso casos[] = {
        {false, "Sem Resposta do Integrador: o comando não foi lido e foi retirado da pasta de entrada"},
        {true, "Sem Resposta do Integrador: o comando foi lido pelo Integrador, que não respondeu"},
    };
    std::vector<std::unique_ptr<Pastas>> pastas;
    std::vector<std::unique_ptr<FakeMiddleware>> mws;
    std::vector<std::string> erros(2);
    std::vector<long long> duracoes(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        pastas.push_back(std::make_unique<Pastas>());
        mws.push_back(std::make_unique<FakeMiddleware>(pastas[i]->entrada, pastas[i]->saida));
        mws[i]->ler = casos[i].ler;
        mws[i]->responder = false;
        mws[i]->Iniciar();
        pastas[i]->integrador.NomeMetodo = "EnviarPagamento";
        pastas[i]->integrador.SetTimeout(1);
    }
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            const auto inicio = Relogio::now();
            erros[i] = test::ErrorTextOf<EComandoIntegradorException>([&] { pastas[i]->integrador.Enviar(true); });
            duracoes[i] = Segundos(inicio);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(casos[i].texto);
        mws[i]->Parar();
        EXPECT_EQ(erros[i].rfind(casos[i].texto, 0), 0u) << erros[i];
        EXPECT_TRUE(pastas[i]->integrador.ErroTimeout());
        EXPECT_GE(duracoes[i], 24);
        EXPECT_LE(duracoes[i], 35);
        EXPECT_TRUE(fs::is_empty(pastas[i]->entrada));
        EXPECT_EQ(mws[i]->Vistos().size(), 1u);
        EXPECT_EQ(mws[i]->Lidos().size(), casos[i].ler ? 1u : 0u);
    }
}

TEST(Integrador, PaymentCommandGetsItsReply) {
    Pastas p;
    FakeMiddleware mw(p.entrada, p.saida);
    mw.retorno = "pago";
    mw.Iniciar();
    TEnviarPagamento pedido;
    pedido.ChaveAcessoValidador = "chave";
    pedido.ValorTotalVenda = 12.3;
    const auto resposta = p.integrador.EnviarPagamento(pedido);
    mw.Parar();
    EXPECT_EQ(pedido.Identificador, p.integrador.NumeroSessao());
    EXPECT_EQ(resposta->Retorno, "pago");
    EXPECT_EQ(resposta->IntegradorResposta.Identificador, pedido.Identificador);
    ASSERT_EQ(mw.Lidos().size(), 1u);
    EXPECT_EQ(mw.Lidos()[0], pedido.ComandoXML());
    EXPECT_EQ(mw.Vistos().size(), 1u);
    EXPECT_EQ(mw.Vistos().begin()->rfind("enviarpagamento-", 0), 0u);
}

TEST(Integrador, AReplyStillBeingWrittenIsTakenOnlyWhenWhole) {
    Pastas p;
    FakeMiddleware mw(p.entrada, p.saida);
    mw.retorno = "inteira";
    mw.escritaLenta = std::chrono::milliseconds(1500);
    mw.Iniciar();
    p.integrador.NomeMetodo = "Pagamento";
    const std::string resposta = p.integrador.Enviar(true);
    mw.Parar();
    EXPECT_EQ(resposta, "inteira");
    EXPECT_EQ(mw.RetiradasPelaMetade(), 0);
    EXPECT_NE(p.integrador.UltimaResposta().find("</Integrador>"), std::string::npos) << p.integrador.UltimaResposta();
    EXPECT_TRUE(fs::is_empty(p.saida));
}

// Only regular files are replies: a named pipe called *.xml in the output
// folder (which would block its reader until a writer came) and a folder of
// that name are passed over, and the reply beside them is taken.
TEST(Integrador, ANamedPipeOrAFolderInTheOutputFolderIsPassedOver) {
    Pastas p;
    const fs::path fifo = p.saida / "a-pipe.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(p.saida / "b-folder.xml");
    FakeMiddleware mw(p.entrada, p.saida);
    mw.retorno = "resposta";
    mw.Iniciar();
    p.integrador.NomeMetodo = "Pagamento";
    p.integrador.SetTimeout(1);
    auto envio = std::async(std::launch::async, [&] {
        return test::ErrorTextOf<EComandoIntegradorException>([&] { p.integrador.Enviar(true); });
    });
    // The wait is bounded (the reply comes within a second; the time-out is
    // 25 s); a client stuck on the pipe is let go by opening it for writing
    // and removing it, so the test ends either way.
    const bool terminou = envio.wait_for(std::chrono::seconds(40)) == std::future_status::ready;
    if (!terminou) {
        const int liberar = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        fs::remove(fifo);
        if (liberar >= 0) ::close(liberar);
    }
    EXPECT_EQ(envio.get(), "<no exception>");
    mw.Parar();
    EXPECT_TRUE(terminou);
    EXPECT_EQ(p.integrador.Respostas().ToVector(), (std::vector<std::string>{"resposta"}));
}

// The bytes this process has read so far (rchar of /proc/self/io: every
// read, from files, pipes and devices alike); -1 when unknown.
long long BytesLidosPeloProcesso() {
    std::ifstream io("/proc/self/io");
    std::string chave;
    long long valor = 0;
    while (io >> chave >> valor)
        if (chave == "rchar:") return valor;
    return -1;
}

// Only regular files are replies: links named *.xml to character devices
// that never run dry (/dev/zero, /dev/urandom) are passed over without a
// byte of them read, and the reply beside them is taken. A reader that
// judged them by their name would read up to its 16 MiB bound from each at
// every look.
TEST(Integrador, ADeviceInTheOutputFolderIsPassedOverUnread) {
    Pastas p;
    const fs::path zero = p.saida / "a-zero.xml";
    const fs::path aleatorio = p.saida / "b-urandom.xml";
    fs::create_symlink("/dev/zero", zero);
    fs::create_symlink("/dev/urandom", aleatorio);
    FakeMiddleware mw(p.entrada, p.saida);
    mw.retorno = "resposta";
    mw.Iniciar();
    p.integrador.NomeMetodo = "Pagamento";
    const long long antes = BytesLidosPeloProcesso();
    ASSERT_GE(antes, 0) << "/proc/self/io cannot be read";
    const std::string erro = test::ErrorTextOf<EComandoIntegradorException>([&] { p.integrador.Enviar(true); });
    const long long lidos = BytesLidosPeloProcesso() - antes;
    mw.Parar();
    EXPECT_EQ(erro, "<no exception>");
    EXPECT_EQ(p.integrador.Respostas().ToVector(), (std::vector<std::string>{"resposta"}));
    EXPECT_LT(lidos, 4LL * 1024 * 1024);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(zero)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(aleatorio)));
}

TEST(Integrador, ALinkPlantedAtTheCommandsNameIsNotFollowed) {
    Pastas p;
    const fs::path alvo = p.raiz / "alheio.txt";
    test::WriteFile(alvo, "de outro");
    p.integrador.OnGetNumeroSessao = [](std::int64_t& n) { n = 4242; };
    p.integrador.NomeMetodo = "Pagamento";
    // The command's name holds the time to the second: the temporary name
    // of each of the next seconds is a link.
    const TDateTime agora = Now();
    for (int s = -1; s <= 5; ++s)
        fs::create_symlink(alvo, p.entrada / ("pagamento-" + FormatDateTime("yyyymmddhhnnss", agora + s / 86400.0) +
                                              "-4242.tmp"));
    FakeMiddleware mw(p.entrada, p.saida);
    mw.Iniciar();
    const std::string resposta = p.integrador.Enviar(true);
    mw.Parar();
    EXPECT_EQ(resposta, "a|b|c");
    ASSERT_EQ(mw.Lidos().size(), 1u);
    EXPECT_NE(mw.Lidos()[0].find("<Valor>4242</Valor>"), std::string::npos) << mw.Lidos()[0];
    EXPECT_EQ(test::ReadFile(alvo), "de outro");
    for (const auto& e : fs::directory_iterator(p.entrada))
        if (!fs::is_symlink(e.symlink_status())) ADD_FAILURE() << "left behind: " << e.path();
}

// ---- The SOAP base through the middleware ------------------------------------------------------

class TEnvioIntegrador : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;

protected:
    void DefinirURL() override {
        FPURL = "https://exemplo.invalid/ws";
        FPVersaoServico = "4.00";
    }
    void DefinirServicoEAction() override {
        FPServico = "urn:teste";
        FPSoapAction = "urn:teste/acao";
    }
    void DefinirDadosMsg() override { FPDadosMsg = "<consStatServ/>"; }
    void PrepararParametrosIntegrador() override {
        TDFeWebService::PrepararParametrosIntegrador();
        FPDFeOwner->Integrador()->NomeComponente = "NFCe";
        FPDFeOwner->Integrador()->SetNomeMetodo("NfeStatusServico4", true);
    }
    std::string GerarVersaoDadosSoap() override { return {}; }
    bool TratarResposta() override {
        FPRetWS = FPRetornoWS;
        return true;
    }
};

TEST(Integrador, SoapBaseSendsThroughTheMiddleware) {
    const std::string soap = "<soap12:Envelope><soap12:Body><ret>ok</ret></soap12:Body></soap12:Envelope>";
    struct Caso {
        std::string retorno;
        std::string resultado;  // RetornoWS, or the error text
        bool falha;
    };
    const Caso casos[] = {
        {"1|2|3|4|5|6|" + Base64Encode(soap), soap, false},
        {"1|2|3|4|5|6|texto simples", "texto simples", false},
        {"1|2|Erro do validador|4|5|6", "Erro do validador", true},
        {"1|2", "Resposta do Integrador inválida", true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.retorno);
        Pastas p;
        auto dfe = TVrelDFe::Criar();
        dfe->SetIntegrador(&p.integrador);
        TEnvioIntegrador ws(dfe.get());
        FakeMiddleware mw(p.entrada, p.saida);
        mw.retorno = caso.retorno;
        mw.Iniciar();
        const std::string erro = test::ErrorTextOf<EVrelDFeException>([&] { ws.Executar(); });
        mw.Parar();
        if (caso.falha) {
            EXPECT_NE(erro.find(caso.resultado), std::string::npos) << erro;
        } else {
            EXPECT_EQ(erro, "<no exception>");
            EXPECT_EQ(ws.RetornoWS(), caso.resultado);
        }
        const auto lidos = mw.Lidos();
        ASSERT_EQ(lidos.size(), 1u);
        const std::string& cmd = lidos[0];
        EXPECT_NE(cmd.find("<Metodo Nome=\"HNfeStatusServico4\">"), std::string::npos) << cmd;
        EXPECT_NE(cmd.find("<Nome>versaoDados</Nome><Valor>4.00</Valor>"), std::string::npos) << cmd;
        EXPECT_NE(cmd.find("<Nome>cUF</Nome><Valor>35</Valor>"), std::string::npos) << cmd;
        EXPECT_NE(cmd.find("<Nome>dados</Nome><Valor>" + Base64Encode(ws.EnvelopeSoap()) + "</Valor>"),
                  std::string::npos)
            << cmd;
        dfe->SetIntegrador(nullptr);
    }
}

}  // namespace
}  // namespace vrel
