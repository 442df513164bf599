// Every operation against each SOAP strictness and reply style the fake
// authority emulates (ASP.NET, Axis, lenient; replies with the soapenv:,
// env: and S: prefixes and with ignored headers): each call succeeds and
// each request body validates against its schema.
#include <gtest/gtest.h>

#include "WebServicesSupport.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

// Runs one sample invoice and its issuer through the component's services, once per emulated
// authority, against a single fake that keeps running throughout. Each pass reconfigures the
// component, then sends, queries, corrects, voids numbers and asks for the registry, distribution
// and CSC. Requests pile up in the fake over the passes, and only after the last one are they
// counted and validated by service.
constexpr const char* kAmostra03 = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
constexpr const char* kChave03 = "35180834128745000152550010000476491552806942";
constexpr const char* kCNPJ = "34128745000152";

using WebServicesDialetos = test::ComFakeAuthority;

TEST_F(WebServicesDialetos, EveryOperationInEveryDialect) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra03);
    struct Caso {
        const char* autoridade;
        const char* comportamento;
    };
    // Without no_duplicity the second pass would be refused, since the fake remembers the invoice
    // authorised in the first.
    const Caso casos[] = {
        {"SP", R"({"no_duplicity": true})"},
        {"PE", R"({"no_duplicity": true, "prefix": "soapenv", "header": true})"},
        {"SVRS", R"({"no_duplicity": true, "prefix": "env"})"},
        {"MG", R"({"no_duplicity": true, "prefix": "S", "header": true})"},
    };
    const std::string texto = test::NFeDaAmostra(kAmostra03);
    // Each pass voids its own pair of numbers (1-2, 11-12, 21-22, 31-32), so no range is asked for
    // twice.
    int inicioFaixa = 1;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.autoridade);
        autoridade->ConfigurarComponente(*c.nfe, "SP", taProducao, caso.autoridade);
        autoridade->DefinirComportamento(caso.comportamento);
        c.nfe->Configuracoes().Geral().SetModeloDF(moNFe);

        EXPECT_TRUE(c.nfe->WebServices().StatusServico().Executar());

        // Items(0) below must be this pass's invoice, and the batch must hold it alone.
        c.Notas().Clear();
        ASSERT_TRUE(c.Notas().LoadFromString(texto, false));
        EXPECT_TRUE(c.nfe->Enviar(1, false, true, false));
        EXPECT_TRUE(c.Notas().Items(0)->Confirmada());
        EXPECT_TRUE(c.nfe->Consultar());
        EXPECT_EQ(c.nfe->WebServices().Consulta().cStat(), 100);

        // Drops the previous pass's event, so that Evento[0] is the one sent now.
        c.nfe->EventoNFe().Evento.Clear();
        test::NovoEvento(*c.nfe, kChave03, kCNPJ, teCCe, 1).detEvento.xCorrecao =
            "Endereco de entrega: Rua das Flores, numero 10";
        EXPECT_TRUE(c.nfe->EnviarEvento(3));
        EXPECT_EQ(c.nfe->EventoNFe().Evento[0].RetInfEvento.cStat, 135);

        EXPECT_TRUE(c.nfe->Inutilizar(kCNPJ, "Numeracao pulada por falha no sistema", 2026, 1, inicioFaixa,
                                      inicioFaixa + 1));
        inicioFaixa += 10;

        TNFeConsultaCadastro& cad = c.nfe->WebServices().ConsultaCadastro();
        cad.SetCNPJ(kCNPJ);
        EXPECT_TRUE(cad.Executar()) << cad.Msg();

        EXPECT_TRUE(c.nfe->DistribuicaoDFePorChaveNFe(35, kCNPJ, kChave03));

        // The CSC belongs to NFC-e, so the model is switched for this call and put back
        // afterwards.
        c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
        EXPECT_TRUE(c.nfe->AdministrarCSC(kCNPJ, ioConsultaCSC, 0, ""));
        c.nfe->Configuracoes().Geral().SetModeloDF(moNFe);
    }
    struct Pedido {
        const char* servico;
        const char* elemento;
        const char* xsd;
    };
    // The CSC query has no row here: only its return value is checked.
    const Pedido pedidos[] = {
        {"status", "consStatServ", "consStatServ_v4.00.xsd"},
        {"autorizacao", "enviNFe", "enviNFe_v4.00.xsd"},
        {"consulta", "consSitNFe", "consSitNFe_v4.00.xsd"},
        {"evento", "envEvento", "envCCe_v1.00.xsd"},
        {"inutilizacao", "inutNFe", "inutNFe_v4.00.xsd"},
        {"cadastro", "ConsCad", "consCad_v2.00.xsd"},
        {"distribuicao", "distDFeInt", "distDFeInt_v1.01.xsd"},
    };
    for (const Pedido& p : pedidos) {
        SCOPED_TRACE(p.servico);
        const auto arquivos = autoridade->Requisicoes(p.servico);
        // Four passes must leave exactly four requests per service; a repeated send, or an extra
        // query made inside Enviar, would give more.
        EXPECT_EQ(arquivos.size(), std::size(casos));
        // An empty string means valid; otherwise the failure shows the validation error.
        for (const std::string& arquivo : arquivos) EXPECT_EQ(test::ErroDaRequisicao(arquivo, p.elemento, p.xsd), "");
    }
}

}  // namespace
}  // namespace vrel
