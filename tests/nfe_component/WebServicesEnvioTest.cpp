// Sending invoices against the fake tax authority: synchronous and
// asynchronous batches (with the receipt polled while the batch is in
// process), the compressed form, a rejection, a lost reply followed by a
// query by key (never a second send), duplicity, the NFC-e that is always
// synchronous, an NFC-e and a status query through a middleware that forwards
// them, and the throttling (656) of a repeated rejection. Requests
// are checked against their schemas and the saved nfeProc against its
// schema and signature.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "FakeMiddleware.h"
#include "WebServicesSupport.h"
#include "dfe_core/integrador/VrelIntegrador.h"
#include "foundation/FiscalCodes.h"
#include "foundation/Quibcode.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/FileSystem.h"

namespace vrel {
namespace {

constexpr const char* kAmostra03 = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
constexpr const char* kAmostra06 = "06_nfeProc55_prod_ICMS20_semPagamento90.xml";
constexpr const char* kChave03 = "35180834128745000152550010000476491552806942";
constexpr const char* kChave06 = "35180834128745000152550010000476781421693968";
constexpr const char* kAmostra09 = "09_NFe65_NFCe_qrcode_signed_sigOK.xml";

class WebServicesEnvio : public test::ComFakeAuthority {
protected:
    void SetUp() override {
        test::ComFakeAuthority::SetUp();
        if (IsSkipped()) return;
        VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra03);
        VREL_REQUIRE_PROGRAM("xmlsec1");
    }
    // The sample's invoice without its protocol, loaded from a copy.
    NotaFiscal& Carregar(const char* amostra) {
        const std::string texto = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + test::NFeDaAmostra(amostra);
        const std::string copia = (c.pasta / "carregadas" / amostra).string();
        ForceDirectories((c.pasta / "carregadas").string());
        test::WriteFile(copia, texto);
        EXPECT_TRUE(c.Notas().LoadFromFile(copia, false));
        return *c.Notas().Items(c.Notas().Count() - 1);
    }
    std::string Salvo(NotaFiscal& nota) { return nota.CalcularNomeArquivoCompleto(); }
    // A fresh fake authority (each remembers what it authorised) with that
    // behaviour, the component pointed at it and its invoices cleared.
    std::unique_ptr<test::AutoridadeFalsa> NovaAutoridade(const std::string& comportamento) {
        c.Notas().Clear();
        auto fake = std::make_unique<test::AutoridadeFalsa>();
        if (!fake->Ok()) return nullptr;
        fake->ConfigurarComponente(*c.nfe);
        fake->DefinirComportamento(comportamento);
        return fake;
    }
    // Sample 09's NFC-e: its issuer is another company (a fake authority with
    // that company's certificate), in Bahia's test environment, with a CSC.
    bool ConfigurarParaNfce() {
        autoridade = std::make_unique<test::AutoridadeFalsa>("33657677000156");
        if (!autoridade->Ok()) return false;
        autoridade->ConfigurarComponente(*c.nfe, "BA", taHomologacao);
        c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
        c.nfe->Configuracoes().Geral().SetIdCSC("1");
        c.nfe->Configuracoes().Geral().SetCSC("0123456789ABCDEF0123456789ABCDEF0123");
        return true;
    }
    bool AssinaturaConfere(const std::string& arquivo) {
        return test::RunCommand("xmlsec1 --verify --trusted-pem " + test::ShellQuote(autoridade->Path("ca.pem")) +
                                " --id-attr:Id infNFe " + test::ShellQuote(arquivo) + " >/dev/null 2>&1")
                   .exitCode == 0;
    }
    std::string Erro(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(WebServicesEnvio, SynchronousBatchIsAuthorisedAndItsNfeProcSavedValidAndSigned) {
    // A reason with an apostrophe: the signed protocol must reach the nfeProc byte for byte.
    autoridade->DefinirComportamento(R"j({"prot_motivo": "Autorizado o uso da NF-e (emitente d'Avila)"})j");
    NotaFiscal& nota = Carregar(kAmostra03);
    ASSERT_TRUE(c.nfe->Enviar(42, false, true, false));
    EXPECT_EQ(nota.Msg(), "Autorizado o uso da NF-e (emitente d'Avila)");
    EXPECT_TRUE(nota.Confirmada());
    EXPECT_EQ(nota.cStat(), 100);
    EXPECT_FALSE(nota.NFe().procNFe.nProt.empty());
    EXPECT_EQ(nota.NFe().procNFe.digVal, nota.NFe().signature.DigestValue);
    EXPECT_EQ(c.nfe->WebServices().Enviar().Protocolo(), nota.NFe().procNFe.nProt);
    // No polling after a final synchronous answer.
    EXPECT_TRUE(autoridade->Requisicoes("retautorizacao").empty());

    const auto envios = autoridade->Requisicoes("autorizacao");
    ASSERT_EQ(envios.size(), 1u);
    EXPECT_EQ(test::ErroDaRequisicao(envios[0], "enviNFe", "enviNFe_v4.00.xsd"), "");
    EXPECT_NE(test::ReadFile(envios[0]).find("<idLote>42</idLote><indSinc>1</indSinc>"), std::string::npos);

    const std::string arquivo = Salvo(nota);
    ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;
    const std::string proc = test::ReadFile(arquivo);
    EXPECT_NE(proc.find("<nfeProc"), std::string::npos);
    EXPECT_EQ(test::ErroDeSchema(proc, "procNFe_v4.00.xsd"), "");
    EXPECT_TRUE(AssinaturaConfere(arquivo));
    EXPECT_NE(proc.find("d'Avila"), std::string::npos);
    EXPECT_EQ(test::RunCommand("xmlsec1 --verify --trusted-pem " + test::ShellQuote(autoridade->Path("ca.pem")) +
                               " --id-attr:Id infProt --node-xpath " +
                               test::ShellQuote("//*[local-name()='protNFe']/*[local-name()='Signature']") + " " +
                               test::ShellQuote(arquivo) + " >/dev/null 2>&1")
                  .exitCode,
              0);
    EXPECT_EQ(nota.XMLOriginal(), proc);
}

TEST_F(WebServicesEnvio, AsynchronousBatchIsPolledWhileInProcessThenAuthorised) {
    struct Caso {
        int vezes105;
        bool zipado;
    };
    const Caso casos[] = {{2, false}, {0, true}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.vezes105);
        const auto autoridadeDoCaso = NovaAutoridade("{\"ret105\": " + std::to_string(caso.vezes105) + "}");
        ASSERT_TRUE(autoridadeDoCaso);
        test::AutoridadeFalsa& fake = *autoridadeDoCaso;
        NotaFiscal& nota = Carregar(kAmostra03);
        ASSERT_TRUE(c.nfe->Enviar(7, false, false, caso.zipado));
        EXPECT_TRUE(nota.Confirmada());
        EXPECT_EQ(c.nfe->WebServices().Retorno().Consultas(), caso.vezes105 + 1);
        EXPECT_EQ(c.nfe->WebServices().Retorno().Protocolo, nota.NFe().procNFe.nProt);
        const auto consultas = fake.Requisicoes("retautorizacao");
        ASSERT_EQ(consultas.size(), static_cast<std::size_t>(caso.vezes105 + 1));
        EXPECT_EQ(test::ErroDaRequisicao(consultas.back(), "consReciNFe", "consReciNFe_v4.00.xsd"), "");
        if (!caso.zipado) {
            EXPECT_EQ(test::ErroDaRequisicao(fake.Requisicoes("autorizacao")[0], "enviNFe", "enviNFe_v4.00.xsd"), "");
        }
        EXPECT_EQ(test::ErroDeSchema(test::ReadFile(Salvo(nota)), "procNFe_v4.00.xsd"), "");
        // Clearing the polling for a new send keeps what earlier answers gave.
        c.nfe->WebServices().Retorno().Clear();
        EXPECT_TRUE(nota.Confirmada());
        EXPECT_FALSE(nota.NFe().procNFe.nProt.empty());
    }
}

TEST_F(WebServicesEnvio, NfceIsSentSynchronouslyAndNotPolledWhateverTheCallerAsked) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra09);
    ASSERT_TRUE(ConfigurarParaNfce());
    NotaFiscal& nota = Carregar(kAmostra09);
    ASSERT_TRUE(c.nfe->Enviar(1, false, false, false));
    EXPECT_TRUE(nota.Confirmada());
    EXPECT_TRUE(autoridade->Requisicoes("retautorizacao").empty());
    const auto envios = autoridade->Requisicoes("autorizacao");
    ASSERT_EQ(envios.size(), 1u);
    EXPECT_NE(test::ReadFile(envios[0]).find("<indSinc>1</indSinc>"), std::string::npos);
    EXPECT_NE(envios[0].find("autorizacao"), std::string::npos);
    // Two NFC-e in one batch are refused before anything is sent.
    Carregar(kAmostra09);
    EXPECT_THROW(c.nfe->Enviar(2, false, false, false), EVrelDFeException);
    EXPECT_EQ(autoridade->Requisicoes("autorizacao").size(), 1u);
}

TEST_F(WebServicesEnvio, PollingIsBoundedByTheConfiguredAttempts) {
    c.nfe->Configuracoes().WebServices().SetTentativas(1);
    autoridade->DefinirComportamento(R"({"ret105": 5})");
    NotaFiscal& nota = Carregar(kAmostra03);
    const std::string erro = Erro([&] { c.nfe->Enviar(3, false, false, false); });
    EXPECT_NE(erro.find("Lote em processamento"), std::string::npos) << erro;
    EXPECT_EQ(autoridade->Requisicoes("retautorizacao").size(), 2u);
    EXPECT_EQ(c.nfe->WebServices().Retorno().cStat(), 105);
    EXPECT_FALSE(nota.Confirmada());
    EXPECT_EQ(c.nfe->Status(), stIdle);
}

// The input and output folders of a middleware, and the component's
// middleware client pointed at them.
struct PastasDoMiddleware {
    test::TempDir raiz;
    std::filesystem::path entrada = raiz / "Input";
    std::filesystem::path saida = raiz / "Output";
    TVrelIntegrador integrador;
    PastasDoMiddleware() {
        std::filesystem::create_directories(entrada);
        std::filesystem::create_directories(saida);
        integrador.SetPastaInput(entrada.string());
        integrador.SetPastaOutput(saida.string());
    }
};

// A middleware linked to the component carries NFC-e only: an NF-e goes
// straight to the authority, and the middleware is linked again afterwards,
// also when the transmission failed.
TEST_F(WebServicesEnvio, NfeNeverGoesThroughALinkedMiddleware) {
    PastasDoMiddleware pastas;
    TVrelIntegrador& integrador = pastas.integrador;
    c.nfe->SetIntegrador(&integrador);
    struct Caso {
        const char* comportamento;
        const char* amostra;
        bool autorizada;
    };
    const Caso casos[] = {
        {"{}", kAmostra03, true},
        {R"({"hostile": {"autorizacao": {"mode": "http400"}}})", kAmostra06, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.comportamento);
        autoridade->DefinirComportamento(caso.comportamento);
        c.Notas().Clear();
        NotaFiscal& nota = Carregar(caso.amostra);
        const std::size_t antes = autoridade->Requisicoes("autorizacao").size();
        const std::string erro = Erro([&] { c.nfe->Enviar(7, false, true, false); });
        EXPECT_EQ(erro.empty(), caso.autorizada) << erro;
        EXPECT_EQ(nota.Confirmada(), caso.autorizada);
        EXPECT_EQ(autoridade->Requisicoes("autorizacao").size(), antes + 1);
        EXPECT_TRUE(std::filesystem::is_empty(pastas.entrada));
        EXPECT_EQ(c.nfe->Integrador(), &integrador);
    }
    c.nfe->SetIntegrador(nullptr);
}

// The value of a parameter of a middleware command (empty when absent).
std::string ParametroDoComando(const std::string& comando, const std::string& nome) {
    const std::string marca = "<Nome>" + nome + "</Nome><Valor>";
    const std::size_t inicio = comando.find(marca);
    if (inicio == std::string::npos) return {};
    const std::size_t valor = inicio + marca.size();
    return comando.substr(valor, comando.find("</Valor>", valor) - valor);
}

// What a middleware does with a command: the SOAP envelope it carries
// (base64 in "dados") is posted to the authority's service the method names,
// in the state of "cUF", with the company's client certificate; the reply
// goes back base64-encoded in the seventh field, or a failure in the third.
std::string EncaminharAoFake(const test::AutoridadeFalsa& autoridade, const std::filesystem::path& pasta,
                             const std::string& comando) {
    const std::size_t nome = comando.find("<Metodo Nome=\"");
    std::string metodo =
        nome == std::string::npos ? std::string() : comando.substr(nome + 14, comando.find('"', nome + 14) - nome - 14);
    if (!metodo.empty() && metodo[0] == 'H') metodo.erase(0, 1);  // the test environment's methods
    const std::map<std::string, std::string> servicos = {{"NfeAutorizacaoLote12", "NFeAutorizacao4"},
                                                         {"NfeStatusServico2Soap12", "NFeStatusServico4"}};
    const auto servico = servicos.find(metodo);
    if (servico == servicos.end()) return "1|2|Metodo desconhecido: " + metodo;
    const std::string uf = UfAbbrevByCode(std::stoi("0" + ParametroDoComando(comando, "cUF")));
    const std::string sessao = test::SessaoDoComando(comando);
    const std::filesystem::path envelope = pasta / ("envelope-" + sessao + ".xml");
    const std::filesystem::path resposta = pasta / ("resposta-" + sessao + ".xml");
    test::WriteFile(envelope, Base64Decode(ParametroDoComando(comando, "dados")));
    const test::CommandResult curl = test::RunCommand(
        "curl -s -f --max-time 10 --cert " + test::ShellQuote(autoridade.Path("client.pem")) + " --key " +
        test::ShellQuote(autoridade.Path("client.key")) + " --cacert " + test::ShellQuote(autoridade.Path("ca.pem")) +
        " -H 'Content-Type: application/soap+xml; charset=utf-8' --data-binary @" +
        test::ShellQuote(envelope.string()) + " -o " + test::ShellQuote(resposta.string()) + " " +
        test::ShellQuote(autoridade.Url("/" + uf + "/" + servico->second)) + " 2>&1");
    if (curl.exitCode != 0) return "1|2|Falha ao encaminhar ao webservice: " + curl.output;
    return "1|2|3|4|5|6|" + Base64Encode(test::ReadFile(resposta));
}

// An NFC-e and a status query through a linked middleware (folders, as its
// parameters say) that forwards each command to the authority: the envelope
// the component built reaches the authority unchanged, and the reply the
// middleware hands back is read as a direct one (protocol, nfeProc saved).
TEST_F(WebServicesEnvio, NfceAndStatusGoThroughTheMiddlewareToTheAuthorityAndBack) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra09);
    VREL_REQUIRE_PROGRAM("curl");
    ASSERT_TRUE(ConfigurarParaNfce());

    PastasDoMiddleware pastas;
    c.nfe->SetIntegrador(&pastas.integrador);
    test::FakeMiddleware middleware(pastas.entrada, pastas.saida);
    middleware.encaminhar = [&](const std::string& comando) {
        return EncaminharAoFake(*autoridade, pastas.raiz.path(), comando);
    };
    middleware.Iniciar();

    TNFeStatusServico& status = c.nfe->WebServices().StatusServico();
    EXPECT_TRUE(status.Executar()) << status.Msg();
    EXPECT_EQ(status.cStat(), 107);

    NotaFiscal& nota = Carregar(kAmostra09);
    const std::string erro = Erro([&] { c.nfe->Enviar(5, false, true, false); });
    EXPECT_EQ(erro, "");
    EXPECT_TRUE(nota.Confirmada());
    EXPECT_EQ(nota.cStat(), 100);
    EXPECT_FALSE(nota.NFe().procNFe.nProt.empty());
    EXPECT_EQ(nota.NFe().procNFe.digVal, nota.NFe().signature.DigestValue);
    EXPECT_EQ(test::ErroDeSchema(test::ReadFile(Salvo(nota)), "procNFe_v4.00.xsd"), "");
    middleware.Parar();
    c.nfe->SetIntegrador(nullptr);

    // Each command reached the authority once, as the component wrote it.
    const auto comandos = middleware.Lidos();
    ASSERT_EQ(comandos.size(), 2u);
    const auto pedidosStatus = autoridade->Requisicoes("status");
    const auto envios = autoridade->Requisicoes("autorizacao");
    ASSERT_EQ(pedidosStatus.size(), 1u);
    ASSERT_EQ(envios.size(), 1u);
    EXPECT_NE(comandos[0].find("<Metodo Nome=\"HNfeStatusServico2Soap12\">"), std::string::npos) << comandos[0];
    EXPECT_EQ(ParametroDoComando(comandos[0], "cUF"), "29");
    EXPECT_EQ(Base64Decode(ParametroDoComando(comandos[0], "dados")), test::ReadFile(pedidosStatus[0]));
    EXPECT_NE(comandos[1].find("<Metodo Nome=\"HNfeAutorizacaoLote12\">"), std::string::npos) << comandos[1];
    EXPECT_EQ(ParametroDoComando(comandos[1], "NumeroNFCe"), nota.NumID());
    EXPECT_EQ(Base64Decode(ParametroDoComando(comandos[1], "dados")), test::ReadFile(envios[0]));
    EXPECT_EQ(test::ErroDaRequisicao(envios[0], "enviNFe", "enviNFe_v4.00.xsd"), "");
    EXPECT_NE(test::ReadFile(envios[0]).find("<indSinc>1</indSinc>"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(pastas.entrada));
    EXPECT_TRUE(std::filesystem::is_empty(pastas.saida));
}

TEST_F(WebServicesEnvio, RejectionIsRaisedAndNothingIsMarkedAuthorised) {
    autoridade->DefinirComportamento(std::string(R"({"rejections": {")") + kChave03 +
                                     R"(": [539, "Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso"]}})");
    NotaFiscal& nota = Carregar(kAmostra03);
    const std::string erro = Erro([&] { c.nfe->Enviar(1, false, true, false); });
    EXPECT_NE(erro.find("Rejeicao: Duplicidade de NF-e com diferenca"), std::string::npos) << erro;
    EXPECT_FALSE(nota.Confirmada());
    EXPECT_TRUE(nota.NFe().procNFe.nProt.empty());
    EXPECT_FALSE(std::filesystem::exists(Salvo(nota)) &&
                 test::ReadFile(Salvo(nota)).find("<nfeProc") != std::string::npos);
    // A permanent refusal is not sent again.
    EXPECT_EQ(autoridade->Requisicoes("autorizacao").size(), 1u);

    // Refused before anything is sent (environment of the invoice): no query follows.
    c.nfe->Configuracoes().WebServices().SetAmbiente(taHomologacao);
    const std::string ambiente = Erro([&] { c.nfe->Enviar(2, false, true, false); });
    EXPECT_NE(ambiente.find("Ambiente do XML (tpAmb) é diferente do configurado"), std::string::npos) << ambiente;
    EXPECT_EQ(autoridade->Requisicoes().size(), 1u);
}

TEST_F(WebServicesEnvio, LostReplyIsFollowedByAQueryByKeyNeverBySendingAgain) {
    c.nfe->Configuracoes().WebServices().SetTimeOut(2000);
    struct Caso {
        const char* nome;
        std::string comportamento;
        bool autorizada;
    };
    const Caso casos[] = {
        {"received and authorised", R"({"hostile": {"autorizacao": {"mode": "lost"}}})", true},
        {"time-out after authorising", R"({"hostile": {"autorizacao": {"mode": "delay", "delay_s": 4}}})", true},
        {"received and refused",
         std::string(R"({"hostile": {"autorizacao": {"mode": "lost"}}, "rejections": {")") + kChave03 +
             R"(": [225, "Rejeicao: Falha no Schema XML"]}})",
         false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto autoridadeDoCaso = NovaAutoridade(caso.comportamento);
        ASSERT_TRUE(autoridadeDoCaso);
        test::AutoridadeFalsa& fake = *autoridadeDoCaso;
        c.nfe->Configuracoes().WebServices().SetTimeOut(2000);
        NotaFiscal& nota = Carregar(kAmostra03);
        const std::string erro = Erro([&] { c.nfe->Enviar(1, false, true, false); });
        EXPECT_EQ(fake.Requisicoes("autorizacao").size(), 1u);
        EXPECT_EQ(fake.Requisicoes("consulta").size(), 1u);
        EXPECT_EQ(nota.Confirmada(), caso.autorizada);
        if (caso.autorizada) {
            EXPECT_EQ(erro, "");
            EXPECT_EQ(nota.cStat(), 100);
            EXPECT_EQ(test::ErroDeSchema(test::ReadFile(Salvo(nota)), "procNFe_v4.00.xsd"), "");
            EXPECT_EQ(test::ErroDaRequisicao(fake.Requisicoes("consulta")[0], "consSitNFe", "consSitNFe_v4.00.xsd"),
                      "");
        } else {
            EXPECT_FALSE(erro.empty());
            EXPECT_TRUE(nota.NFe().procNFe.nProt.empty());
        }
    }
}

// After the batch went out, an answer that cannot be taken (the receipt
// query's reply lost, or a send reply the checks refuse) is followed by one
// query by key, as the send command does: an invoice the authority
// authorised is confirmed, its nfeProc saved.
TEST_F(WebServicesEnvio, AnswerLostOrRefusedAfterTheBatchWentOutIsFollowedByAQueryByKey) {
    struct Caso {
        const char* nome;
        const char* comportamento;
        bool sincrono;
        std::size_t consultasRecibo;
    };
    const Caso casos[] = {
        {"receipt query's reply lost", R"({"hostile": {"retautorizacao": {"mode": "lost"}}})", false, 1},
        {"send reply refused by the checks", R"({"hostile": {"autorizacao": {"mode": "foreign"}}})", true, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto autoridadeDoCaso = NovaAutoridade(caso.comportamento);
        ASSERT_TRUE(autoridadeDoCaso);
        test::AutoridadeFalsa& fake = *autoridadeDoCaso;
        NotaFiscal& nota = Carregar(kAmostra03);
        const std::string erro = Erro([&] { EXPECT_TRUE(c.nfe->Enviar(1, false, caso.sincrono, false)); });
        EXPECT_EQ(erro, "");
        EXPECT_EQ(fake.Requisicoes("autorizacao").size(), 1u);
        EXPECT_EQ(fake.Requisicoes("retautorizacao").size(), caso.consultasRecibo);
        const std::vector<std::string> consultas = fake.Requisicoes("consulta");
        EXPECT_EQ(consultas.size(), 1u);
        for (const std::string& consulta : consultas)
            EXPECT_EQ(test::ErroDaRequisicao(consulta, "consSitNFe", "consSitNFe_v4.00.xsd"), "");
        EXPECT_TRUE(nota.Confirmada());
        EXPECT_EQ(nota.cStat(), 100);
        EXPECT_EQ(test::ErroDeSchema(test::ReadFile(Salvo(nota)), "procNFe_v4.00.xsd"), "");
    }
}

// The key says where the invoice was issued: a key of SVC-AN contingency is
// asked for at SVC-AN with the component in normal emission, and a key of
// normal emission at the state's service with the component in SVC-AN.
TEST_F(WebServicesEnvio, KeyIsQueriedWhereItsInvoiceWasIssued) {
    const std::string tabela = autoridade->Path("servicos-sp-svc.ini");
    test::WriteFile(tabela, autoridade->TabelaServicos({"SP", "SVC-AN"}));
    c.nfe->Configuracoes().Arquivos().SetIniServicos(tabela);
    c.nfe->Configuracoes().WebServices().LerParams();
    c.nfe->CarregarTabelaServicos(false);
    // Sample 03's key under emission form 6, with its check digit made again.
    std::string svc = std::string(kChave03).substr(0, 43);
    svc[34] = '6';
    int soma = 0, peso = 2;
    for (auto it = svc.rbegin(); it != svc.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    svc += std::to_string(11 - soma % 11 >= 10 ? 0 : 11 - soma % 11);
    struct Caso {
        std::string chave;
        TvogTipoEmissao forma;
        const char* caminho;
    };
    const Caso casos[] = {{svc, teNormal, "/SVC-AN/NFeConsultaProtocolo4"},
                          {kChave03, teSVCAN, "/SP/NFeConsultaProtocolo4"}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.chave);
        c.nfe->Configuracoes().Geral().SetFormaEmissao(caso.forma);
        TNFeConsulta& consulta = c.nfe->WebServices().Consulta();
        consulta.SetNFeChave(caso.chave);
        consulta.Executar();
        EXPECT_EQ(consulta.cStat(), 217);
        const std::string log = test::ReadFile(autoridade->Log());
        const std::size_t ultima = log.rfind("\"path\": \"");
        ASSERT_NE(ultima, std::string::npos);
        EXPECT_EQ(log.compare(ultima + 9, std::string(caso.caminho).size(), caso.caminho), 0)
            << log.substr(ultima, 80);
    }
    c.nfe->Configuracoes().Geral().SetFormaEmissao(teNormal);
}

TEST_F(WebServicesEnvio, ResendOfAnAuthorisedInvoiceGetsDuplicityAndTheQueryGivesItsProtocol) {
    Carregar(kAmostra03);
    ASSERT_TRUE(c.nfe->Enviar(1, false, true, false));
    const std::string protocolo = c.Notas().Items(0)->NFe().procNFe.nProt;
    c.Notas().Clear();
    NotaFiscal& denovo = Carregar(kAmostra03);
    const std::string erro = Erro([&] { c.nfe->Enviar(2, false, true, false); });
    EXPECT_NE(erro.find("Duplicidade de NF-e"), std::string::npos) << erro;
    EXPECT_FALSE(denovo.Confirmada());
    EXPECT_TRUE(c.nfe->Consultar());
    EXPECT_TRUE(denovo.Confirmada());
    EXPECT_EQ(denovo.NFe().procNFe.nProt, protocolo);
    EXPECT_EQ(c.nfe->WebServices().Consulta().Protocolo(), protocolo);
}

TEST_F(WebServicesEnvio, RepeatedRejectionIsThrottledAndTheBlockEndsWithTheHour) {
    autoridade->DefinirComportamento(std::string(R"({"throttle": {"rejections": 2}, "rejections": {")") + kChave03 +
                                     R"(": [539, "Rejeicao: Duplicidade"]}})");
    Carregar(kAmostra03);
    for (int i = 0; i < 3; ++i) EXPECT_NE(Erro([&] { c.nfe->Enviar(i, false, true, false); }), "");
    const std::string bloqueado = Erro([&] { c.nfe->Enviar(9, false, true, false); });
    EXPECT_NE(bloqueado.find("Consumo Indevido"), std::string::npos) << bloqueado;
    EXPECT_EQ(c.nfe->WebServices().Enviar().cStat(), 656);
    // One request per call: the client never repeats a refused send on its own.
    EXPECT_EQ(autoridade->Requisicoes("autorizacao").size(), 4u);
    autoridade->DefinirComportamento(R"({"clock_offset": 3700})");
    EXPECT_TRUE(c.nfe->Enviar(10, false, true, false));
}

TEST_F(WebServicesEnvio, TwoInvoicesAsynchronouslyAndTheDigestIsChecked) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra06);
    NotaFiscal& a = Carregar(kAmostra03);
    NotaFiscal& b = Carregar(kAmostra06);
    ASSERT_TRUE(c.nfe->Enviar(5, false, false, false));
    EXPECT_TRUE(a.Confirmada());
    EXPECT_TRUE(b.Confirmada());
    EXPECT_EQ(a.NumID(), kChave03);
    EXPECT_EQ(b.NumID(), kChave06);
    EXPECT_NE(a.NFe().procNFe.nProt, b.NFe().procNFe.nProt);
    // Digests compare exactly after base64 normalisation.
    EXPECT_TRUE(DigestConfere("aWpBMlDjIlWUn2ALNSdwzLi2ntE=", " aWpBMlDjIlWUn2AL\nNSdwzLi2ntE= "));
    EXPECT_FALSE(DigestConfere("aWpBMlDjIlWUn2ALNSdwzLi2ntE=", "AWPBMLDJILWUN2ALNSDWZLI2NTE="));
}

}  // namespace
}  // namespace vrel

namespace vrel {
namespace {

// The authorities' deviations in answering a batch, and the one-invoice
// asynchronous batch refused with 452.
class WebServicesEnvioDesvios : public test::ComFakeAuthority {};

TEST_F(WebServicesEnvioDesvios, AnswersInTheOtherModeAreFollowedAndA452IsRaised) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra03);
    struct Caso {
        const char* comportamento;
        bool sincrono;
        bool autorizada;
        std::size_t consultasRecibo;
        const char* erro;
    };
    const Caso casos[] = {
        {R"({"sync_as_async": true, "no_duplicity": true})", true, true, 1, ""},
        {R"({"async_as_sync": true, "no_duplicity": true})", false, true, 0, ""},
        {R"({"reject_single_async": true, "no_duplicity": true})", false, false, 0, "Lote com somente 1 (uma) NF-e"},
    };
    std::size_t consultasAntes = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.comportamento);
        autoridade->DefinirComportamento(caso.comportamento);
        const std::string texto = test::NFeDaAmostra(kAmostra03);
        c.Notas().Clear();
        ASSERT_TRUE(c.Notas().LoadFromString(texto, false));
        std::string erro;
        try {
            c.nfe->Enviar(1, false, caso.sincrono, false);
        } catch (const std::exception& e) {
            erro = e.what();
        }
        EXPECT_NE(erro.find(caso.erro), std::string::npos) << erro;
        EXPECT_EQ(erro.empty(), caso.autorizada) << erro;
        EXPECT_EQ(c.Notas().Items(0)->Confirmada(), caso.autorizada);
        const std::size_t consultas = autoridade->Requisicoes("retautorizacao").size();
        EXPECT_EQ(consultas - consultasAntes, caso.consultasRecibo);
        consultasAntes = consultas;
    }
}

}  // namespace
}  // namespace vrel
