// The forms in which authorities dress their replies, re-created by the fake
// authority: the XML-DSig prefix ns0 declared once on the reply element or on
// the envelope (as GO and MT do), the reply element sent as escaped text,
// and every NF-e element under a prefix declared on the envelope. The
// readable forms give every operation its result and every saved document
// is namespace-well-formed, valid against its schema and, where the
// authority signed it, still verifies; the form the readers cannot read is
// an error naming what is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "WebServicesSupport.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

constexpr const char* kAmostra03 = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
constexpr const char* kChave03 = "35180834128745000152550010000476491552806942";
constexpr const char* kCNPJ = "34128745000152";

using test::ArquivosEm;

// What is wrong with a saved document: missing, not namespace-well-formed
// (xmllint says anything at all), or refused by its schema; "" when sound.
std::string Problema(const std::string& arquivo, const std::string& xsd) {
    if (!std::filesystem::exists(arquivo)) return "missing: " + arquivo;
    const test::CommandResult r = test::RunCommand("xmllint --noout " + test::ShellQuote(arquivo) + " 2>&1");
    if (r.exitCode != 0 || !r.output.empty()) return r.output;
    return xsd.empty() ? std::string() : test::ErroDeSchema(test::ReadFile(arquivo), xsd);
}

std::string Erro(const std::function<void()>& f) { return test::ErrorTextOf<std::exception>(f); }

class FormasDeResposta : public test::ComFakeAuthority {
protected:
    void SetUp() override {
        test::ComFakeAuthority::SetUp();
        if (IsSkipped()) return;
        VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra03);
        VREL_REQUIRE_PROGRAM("xmlsec1");
    }
    // A fresh fake authority (nothing authorised or cancelled yet) answering
    // in the form given, and a component of its own (fresh folders).
    std::unique_ptr<test::ComponenteNFe> Componente(const std::string& forma) {
        autoridade = std::make_unique<test::AutoridadeFalsa>();
        EXPECT_TRUE(autoridade->Ok()) << autoridade->Stderr();
        auto comp = std::make_unique<test::ComponenteNFe>();
        autoridade->ConfigurarComponente(*comp->nfe);
        comp->nfe->Configuracoes().Arquivos().SalvarEvento = true;
        autoridade->DefinirComportamento(R"({"no_duplicity": true, "reply_form": ")" + forma + R"("})");
        return comp;
    }
    // Whether the signature named by the XPath verifies against the fake's CA.
    bool Confere(const std::string& arquivo, const std::string& id, const std::string& assinatura) {
        return test::RunCommand("xmlsec1 --verify --trusted-pem " + test::ShellQuote(autoridade->Path("ca.pem")) +
                                " --id-attr:Id " + id + " --node-xpath " + test::ShellQuote(assinatura) + " " +
                                test::ShellQuote(arquivo) + " >/dev/null 2>&1")
                   .exitCode == 0;
    }
    bool ProtocoloConfere(const std::string& arquivo) {
        return Confere(arquivo, "infProt", "//*[local-name()='protNFe']/*[local-name()='Signature']");
    }
};

TEST_F(FormasDeResposta, ReadableFormsGiveEveryOperationItsResultAndSoundFiles) {
    const char* const formas[] = {"dsig_prefix", "dsig_prefix_envelope", "escaped"};
    int faixa = 100;
    for (const char* forma : formas) {
        SCOPED_TRACE(forma);
        const auto comp = Componente(forma);
        TVrelNFe& nfe = *comp->nfe;

        TNFeStatusServico& status = nfe.WebServices().StatusServico();
        EXPECT_TRUE(status.Executar());
        EXPECT_EQ(status.cStat(), 107);
        EXPECT_EQ(status.Msg().rfind("Servico em Operacao", 0), 0u) << status.Msg();

        // Synchronous and asynchronous sends: the nfeProc saved, valid, its
        // protocol's signature verifying where the authority signed it.
        for (const bool sincrono : {true, false}) {
            SCOPED_TRACE(sincrono ? "synchronous" : "asynchronous");
            comp->Notas().Clear();
            ASSERT_TRUE(comp->Notas().LoadFromString(test::NFeDaAmostra(kAmostra03), false));
            NotaFiscal& nota = *comp->Notas().Items(0);
            EXPECT_TRUE(nfe.Enviar(sincrono ? 1 : 2, false, sincrono, false));
            EXPECT_TRUE(nota.Confirmada());
            EXPECT_EQ(nota.cStat(), 100);
            const std::string arquivo = nota.CalcularNomeArquivoCompleto();
            EXPECT_EQ(Problema(arquivo, "procNFe_v4.00.xsd"), "");
            EXPECT_TRUE(ProtocoloConfere(arquivo));
        }
        NotaFiscal& nota = *comp->Notas().Items(0);
        const std::string nfeProc = nota.CalcularNomeArquivoCompleto();

        // A query rewrites the nfeProc in the same sound form.
        ASSERT_TRUE(nfe.Consultar());
        EXPECT_EQ(nfe.WebServices().Consulta().cStat(), 100);
        EXPECT_EQ(Problema(nfeProc, "procNFe_v4.00.xsd"), "");
        EXPECT_TRUE(ProtocoloConfere(nfeProc));

        // The cancellation keeps its processed event.
        ASSERT_TRUE(nfe.Cancelamento("Cancelamento por erro de digitacao no pedido", 21));
        const TRetInfEvento& cancelamento = nfe.EventoNFe().Evento[0].RetInfEvento;
        EXPECT_EQ(cancelamento.cStat, 135);
        EXPECT_NE(cancelamento.XML.find("<procEventoNFe"), std::string::npos);
        const std::string evento = cancelamento.NomeArquivo;
        EXPECT_EQ(Problema(evento, "procEventoCancNFe_v1.00.xsd"), "");

        // The query of the cancelled invoice: the events it saves (the
        // cancellation again) and its NFeDFe are sound too.
        std::filesystem::remove(evento);
        ASSERT_TRUE(nfe.Consultar("", true));
        EXPECT_EQ(nfe.WebServices().Consulta().cStat(), 101);
        EXPECT_EQ(Problema(evento, "procEventoCancNFe_v1.00.xsd"), "");
        const auto nfeDFe = ArquivosEm(comp->pasta.path(), "-NFeDFe.xml");
        ASSERT_EQ(nfeDFe.size(), 1u);
        EXPECT_EQ(Problema(nfeDFe[0], ""), "");
        EXPECT_EQ(Problema(nfeProc, "procNFe_v4.00.xsd"), "");
        EXPECT_TRUE(ProtocoloConfere(nfeProc));

        // Voiding: the processed voiding, with the authority's signature
        // where it signed its answer.
        faixa += 10;
        ASSERT_TRUE(nfe.Inutilizar(kCNPJ, "Numeracao pulada por falha no sistema", 2026, 1, faixa, faixa + 1));
        const std::string inut = nfe.WebServices().Inutilizacao().NomeArquivo;
        EXPECT_EQ(Problema(inut, "procInutNFe_v4.00.xsd"), "");
        if (std::string(forma) != "escaped") {
            EXPECT_TRUE(Confere(inut, "infInut", "//*[local-name()='retInutNFe']/*[local-name()='Signature']"));
        }

        // Distribution: every document it reports is saved.
        nfe.Configuracoes().Arquivos().SetSalvar(true);
        ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, kCNPJ, "0"));
        TDistribuicaoDFe& dist = nfe.WebServices().DistribuicaoDFe();
        EXPECT_EQ(dist.retDistDFeInt().cStat, 138);
        EXPECT_EQ(dist.ListaArqs().Count(), 3);
        const auto documentos = ArquivosEm(comp->pasta.path(), "-resNFe.xml");
        ASSERT_EQ(documentos.size(), 3u);
        for (const std::string& documento : documentos) EXPECT_EQ(Problema(documento, "resNFe_v1.01.xsd"), "");
    }
}

TEST_F(FormasDeResposta, PrefixedElementsAreAnErrorNamingWhatIsMissing) {
    const auto comp = Componente("nfe_prefix");
    TVrelNFe& nfe = *comp->nfe;
    const auto faltando = [](const std::string& erro, const std::string& elemento) {
        return erro.find("elemento <" + elemento + "> sem prefixo não encontrado") != std::string::npos &&
               erro.find("<ns2:" + elemento + ">") != std::string::npos;
    };

    TNFeStatusServico& status = nfe.WebServices().StatusServico();
    std::string erro = Erro([&] { status.Executar(); });
    EXPECT_TRUE(faltando(erro, "retConsStatServ")) << erro;
    EXPECT_EQ(status.cStat(), 0);

    ASSERT_TRUE(comp->Notas().LoadFromString(test::NFeDaAmostra(kAmostra03), false));
    NotaFiscal& nota = *comp->Notas().Items(0);
    erro = Erro([&] { nfe.Enviar(1, false, true, false); });
    EXPECT_TRUE(faltando(erro, "retEnviNFe")) << erro;
    EXPECT_FALSE(nota.Confirmada());
    EXPECT_TRUE(nota.NFe().procNFe.nProt.empty());

    erro = Erro([&] { nfe.Consultar(); });
    EXPECT_TRUE(faltando(erro, "retConsSitNFe")) << erro;

    nfe.EventoNFe().Evento.Clear();
    TInfEvento& carta = nfe.EventoNFe().Evento.New()->InfEvento;
    carta.chNFe = kChave03;
    carta.CNPJ = kCNPJ;
    carta.dhEvento = Now();
    carta.tpEvento = teCCe;
    carta.nSeqEvento = 1;
    carta.detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, numero 10";
    erro = Erro([&] { nfe.EnviarEvento(21); });
    EXPECT_TRUE(faltando(erro, "retEnvEvento")) << erro;
    EXPECT_TRUE(nfe.EventoNFe().Evento[0].RetInfEvento.XML.empty());

    erro = Erro([&] { nfe.Inutilizar(kCNPJ, "Numeracao pulada por falha no sistema", 2026, 1, 300, 301); });
    EXPECT_TRUE(faltando(erro, "retInutNFe")) << erro;

    nfe.Configuracoes().Arquivos().SetSalvar(true);
    erro = Erro([&] { nfe.DistribuicaoDFePorUltNSU(35, kCNPJ, "0"); });
    EXPECT_TRUE(faltando(erro, "retDistDFeInt")) << erro;

    // Nothing of these replies became a file.
    EXPECT_TRUE(ArquivosEm(comp->pasta.path(), "-procEventoNFe.xml").empty());
    EXPECT_TRUE(ArquivosEm(comp->pasta.path(), "-procInutNFe.xml").empty());
    EXPECT_TRUE(ArquivosEm(comp->pasta.path(), "-resNFe.xml").empty());
}

}  // namespace
}  // namespace vrel
