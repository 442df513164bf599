// The forms in which authorities dress their replies, re-created by the fake
// authority: the XML-DSig prefix ns0 declared once on the reply element or on
// the envelope (as GO and MT do), the reply element sent as escaped text,
// every NF-e element under a prefix declared on the envelope, only the
// protocols under a prefix they declare themselves, the reply element
// straight in the SOAP body, the 3.10 services' result elements, and the
// reply element in a CDATA section. Every form gives every
// operation its result, and every saved document is namespace-well-formed,
// valid against its schema and, where the authority signed it, still
// verifies: a protocol is kept as the authority wrote it, prefix and all.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "WebServicesSupport.h"

namespace vrel {
namespace {

constexpr const char* kAmostra03 = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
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
    const char* const formas[] = {"dsig_prefix", "dsig_prefix_envelope", "escaped", "nfe_prefix_signed",
                                  "prot_prefix", "no_result", "result_310", "cdata"};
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
        if (std::string(forma).rfind("dsig_prefix", 0) == 0) {
            EXPECT_TRUE(Confere(inut, "infInut", "//*[local-name()='retInutNFe']/*[local-name()='Signature']"));
        }

        // Register query.
        TNFeConsultaCadastro& cadastro = nfe.WebServices().ConsultaCadastro();
        cadastro.SetCNPJ(kCNPJ);
        cadastro.UF = "SP";
        EXPECT_TRUE(cadastro.Executar());
        EXPECT_EQ(cadastro.cStat(), 111);
        ASSERT_EQ(cadastro.RetConsCad().InfCad.Count(), 1);
        EXPECT_EQ(cadastro.RetConsCad().InfCad.Items(0)->xNome, "EMPRESA CADASTRADA LTDA");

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

// A protocol under a prefix is kept as the authority wrote it: the nfeProc
// holds it with its prefix declared, its signature verifies, and the
// invoice loaded again from that file reads its protocol.
TEST_F(FormasDeResposta, PrefixedProtocolIsKeptAsWrittenAndReadBack) {
    for (const char* forma : {"nfe_prefix_signed", "prot_prefix", "nfe_prefix"}) {
        SCOPED_TRACE(forma);
        const auto comp = Componente(forma);
        TVrelNFe& nfe = *comp->nfe;
        ASSERT_TRUE(comp->Notas().LoadFromString(test::NFeDaAmostra(kAmostra03), false));
        NotaFiscal& nota = *comp->Notas().Items(0);
        EXPECT_TRUE(nfe.Enviar(1, false, true, false));
        ASSERT_TRUE(nota.Confirmada());
        const std::string arquivo = nota.CalcularNomeArquivoCompleto();
        const std::string xml = test::ReadFile(arquivo);
        const std::size_t protocolo = xml.find("<ns2:protNFe ");
        ASSERT_NE(protocolo, std::string::npos) << xml.substr(xml.find("</NFe>"));
        EXPECT_NE(xml.substr(protocolo, xml.find('>', protocolo) - protocolo)
                      .find("xmlns:ns2=\"http://www.portalfiscal.inf.br/nfe\""),
                  std::string::npos);
        EXPECT_EQ(Problema(arquivo, "procNFe_v4.00.xsd"), "");
        // Signed as written where the fake signs it so; the plain prefixed
        // form carries the signature made before its prefixes were added.
        EXPECT_EQ(ProtocoloConfere(arquivo), std::string(forma) != "nfe_prefix");

        test::ComponenteNFe outro;
        ASSERT_TRUE(outro.Notas().LoadFromFile(arquivo, false));
        const TProcNFe& lido = outro.Notas().Items(0)->NFe().procNFe;
        EXPECT_EQ(lido.nProt, nota.NFe().procNFe.nProt);
        EXPECT_EQ(lido.cStat, 100);
        EXPECT_FALSE(lido.nProt.empty());
    }
}

}  // namespace
}  // namespace vrel
