// Events, protocol queries, voiding, register, CSC and distribution against
// the fake tax authority: each request checked against its schema, each
// processed document saved (procEventoNFe, ProcInutNFe) validated and its
// signature verified, and the component's state after each call.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <vector>

#include "foundation/VrelUtil_Strings.h"

#include "WebServicesSupport.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

constexpr const char* kAmostra03 = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
// The sample, this key and the CNPJ below change together. Digits 7 to 20 of the key are kCNPJ,
// and its last digit, 2, is the check digit.
constexpr const char* kChave03 = "35180834128745000152550010000476491552806942";
constexpr const char* kCNPJ = "34128745000152";

using test::ArquivosEm;

// Fixture for the tests that talk to the fake authority. The base class supplies autoridade, which
// records requests and can be told how to answer, and c, the component under test. The helpers
// here load an invoice, add events for it and verify signatures.
class WebServicesEventos : public test::ComFakeAuthority {
protected:
    void SetUp() override {
        test::ComFakeAuthority::SetUp();
        // A skip raised in the base SetUp returns only from that function, so without this check
        // the lines below would still run.
        if (IsSkipped()) return;
        VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra03);
        VREL_REQUIRE_PROGRAM("xmlsec1");
        // Several tests read the processed event back from RetInfEvento.NomeArquivo, so saving of
        // events has to be on.
        c.nfe->Configuracoes().Arquivos().SalvarEvento = true;
    }
    // Sample 03 without its protocol, sent and authorised by the fake.
    NotaFiscal& Autorizada() {
        // The list is emptied before loading, so Items(0) is certain to be the invoice just sent.
        // The reference returned is to the component's own entry, which is how a test sees state
        // that a later call writes into it.
        const std::string texto = test::NFeDaAmostra(kAmostra03);
        c.Notas().Clear();
        EXPECT_TRUE(c.Notas().LoadFromString(texto, false));
        // The third argument asks for a synchronous send. EXPECT is used instead of ASSERT because
        // a fatal assertion needs a function returning void, so a failure here is recorded and the
        // test goes on.
        EXPECT_TRUE(c.nfe->Enviar(1, false, true, false));
        return *c.Notas().Items(0);
    }
    // The test:: qualifier is required: inside the class an unqualified NovoEvento would find this
    // member and not the helper.
    TInfEvento& NovoEvento(TvogTpEvento tipo, int seq) { return test::NovoEvento(*c.nfe, kChave03, kCNPJ, tipo, seq); }
    // The id argument names the element whose Id attribute xmlsec1 must treat as an XML ID;
    // otherwise the signature's reference to that element would not resolve. The result is true
    // only when xmlsec1 exits with 0, with the fake's own CA as the trusted certificate.
    bool AssinaturaConfere(const std::string& arquivo, const std::string& id) {
        return test::RunCommand("xmlsec1 --verify --trusted-pem " + test::ShellQuote(autoridade->Path("ca.pem")) +
                                " --id-attr:Id " + id + " " + test::ShellQuote(arquivo) + " >/dev/null 2>&1")
                   .exitCode == 0;
    }
    std::string PastaEvento() const { return c.nfe->Configuracoes().Arquivos().PathEvento; }
};

TEST_F(WebServicesEventos, TwoCorrectionLettersForOneInvoiceEachSavedWithItsOwnProtocol) {
    // Events need their invoice loaded: EnviarEvento refuses an event whose key matches no loaded
    // invoice, as the last test in this file shows.
    Autorizada();
    // The authority answers in reverse order: each event must take its own result.
    autoridade->DefinirComportamento(R"({"events_reversed": true})");
    NovoEvento(teCCe, 1).detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, numero 10";
    NovoEvento(teCCe, 2).detEvento.xCorrecao = "Transportadora correta: Transportes Rapidos Ltda";
    ASSERT_TRUE(c.nfe->EnviarEvento(11));

    const auto pedidos = autoridade->Requisicoes("evento");
    // Two events but one request: both letters travel in the same batch.
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(test::ErroDaRequisicao(pedidos[0], "envEvento", "envCCe_v1.00.xsd"), "");

    const TRetEventoNFe& ret = c.nfe->WebServices().EnvEvento().EventoRetorno();
    ASSERT_EQ(ret.retEvento.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Index i follows the order in which the events were added, while the replies come
        // reversed. Matching by position would give item 0 the protocol of sequence 2, and the
        // sequence checks below would fail.
        const TInfEventoCollectionItem& evento = c.nfe->EventoNFe().Evento[i];
        EXPECT_EQ(evento.RetInfEvento.cStat, 135);
        const std::string arquivo = evento.RetInfEvento.NomeArquivo;
        // Fatal on purpose, since the checks that follow read and parse this file.
        ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;
        // The file is named from the digits of the event's id followed by a fixed suffix, so
        // events with different ids do not overwrite each other.
        EXPECT_NE(arquivo.find(DigitsOnly(evento.InfEvento.id) + "-procEventoNFe.xml"), std::string::npos);
        const std::string proc = test::ReadFile(arquivo);
        EXPECT_EQ(test::ErroDeSchema(proc, "procCCeNFe_v1.00.xsd"), "");
        EXPECT_TRUE(AssinaturaConfere(arquivo, "infEvento"));
        // The saved result is this event's: same sequence, same protocol.
        const std::string seq = std::to_string(evento.InfEvento.nSeqEvento);
        EXPECT_EQ(test::XPath(arquivo, test::Local("retEvento/infEvento/nSeqEvento")), seq);
        EXPECT_NE(proc.find("<nProt>" + evento.RetInfEvento.nProt + "</nProt>"), std::string::npos);
        EXPECT_EQ(test::XPath(arquivo, test::Local("evento/infEvento/nSeqEvento")), seq);
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the kept XML begins with its declaration.
        EXPECT_EQ(evento.RetInfEvento.XML.rfind("<?xml", 0), 0u);
    }
    EXPECT_NE(c.nfe->EventoNFe().Evento[0].RetInfEvento.nProt, c.nfe->EventoNFe().Evento[1].RetInfEvento.nProt);
}

TEST_F(WebServicesEventos, EventsOfTwoTypesEachValidatedByItsOwnSchemaAndTextsKeptAsSent) {
    Autorizada();
    // A correction text with characters that XML escapes: the kept
    // document stays well-formed (no entity decoded after saving).
    NovoEvento(teCCe, 1).detEvento.xCorrecao = "Entrega na Rua A & B, fundos <galpao 2>, portao azul";
    // No protocol is set on this event by the test. The component has to fill it in from the
    // loaded invoice.
    TInfEvento& cancelamento = NovoEvento(teCancelamento, 1);
    cancelamento.detEvento.xJust = "Cancelamento por erro de digitacao no pedido";
    ASSERT_TRUE(c.nfe->EnviarEvento(12));
    const TInfEventoCollectionItem& cce = c.nfe->EventoNFe().Evento[0];
    const TInfEventoCollectionItem& canc = c.nfe->EventoNFe().Evento[1];
    EXPECT_EQ(cce.RetInfEvento.cStat, 135);
    EXPECT_EQ(canc.RetInfEvento.cStat, 135);
    // The cancellation took the invoice's protocol without a query.
    EXPECT_FALSE(canc.InfEvento.detEvento.nProt.empty());
    EXPECT_TRUE(autoridade->Requisicoes("consulta").empty());
    // One batch, two layouts: the letter and the cancellation are each held against the schema of
    // their own type.
    EXPECT_EQ(test::ErroDeSchema(cce.RetInfEvento.XML, "procCCeNFe_v1.00.xsd"), "");
    EXPECT_EQ(test::ErroDeSchema(canc.RetInfEvento.XML, "procEventoCancNFe_v1.00.xsd"), "");
    // Checked on the text and not only through the schema, because an entity decoded after saving
    // would turn &amp; back into a bare ampersand and break the document.
    EXPECT_NE(cce.RetInfEvento.XML.find("A &amp; B, fundos &lt;galpao 2&gt;"), std::string::npos)
        << cce.RetInfEvento.XML;
    EXPECT_EQ(test::ReadFile(cce.RetInfEvento.NomeArquivo).find("<?xml"), 0u);
    // 21 events are refused before anything is sent.
    for (int i = 0; i < 19; ++i) NovoEvento(teCCe, i + 3).detEvento.xCorrecao = "Correcao de teste numero ok";
    // The two events already sent are still in the list, so the 19 added make 2 + 19 = 21. The
    // count is taken after the first send and is therefore not zero; what matters is that it does
    // not grow.
    const std::size_t enviados = autoridade->Requisicoes("evento").size();
    EXPECT_THROW(c.nfe->EnviarEvento(13), EVrelDFeException);
    EXPECT_EQ(autoridade->Requisicoes("evento").size(), enviados);
}

// The generic event schema lets a sequence run to 99; a correction letter's
// own layout stops at 20, and the letter is refused before it is sent, with
// a message that names its sequence. The twentieth is sent.
TEST_F(WebServicesEventos, CorrectionLetterBeyondTheTwentiethIsRefusedBeforeSending) {
    Autorizada();
    const std::size_t enviados = autoridade->Requisicoes("evento").size();
    // 21 is the first sequence past the letter's limit, and 99 is the last one the generic schema
    // would let through.
    for (int seq : {21, 99}) {
        SCOPED_TRACE(seq);
        // Each round starts from an empty list, so the event refused in one round cannot be the
        // cause of the refusal in the next.
        c.nfe->EventoNFe().Evento.Clear();
        NovoEvento(teCCe, seq).detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, numero 10";
        try {
            c.nfe->EnviarEvento(14);
            // Reached only if the send did not throw. ADD_FAILURE records this without leaving the
            // test, so the other sequence is still tried.
            ADD_FAILURE() << "sent";
        } catch (const EVrelDFeException& e) {
            EXPECT_NE(std::string(e.what()).find("Carta de Correção de sequência " + std::to_string(seq) +
                                                 " (a sequência vai de 1 a 20)"),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("nSeqEvento"), std::string::npos) << e.what();
        }
        EXPECT_EQ(autoridade->Requisicoes("evento").size(), enviados);
    }
    // The accepted side of the boundary, which shows that the refusals above come from the
    // sequence and not from the text or the invoice.
    c.nfe->EventoNFe().Evento.Clear();
    NovoEvento(teCCe, 20).detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, numero 10";
    ASSERT_TRUE(c.nfe->EnviarEvento(15));
    EXPECT_EQ(c.nfe->EventoNFe().Evento[0].RetInfEvento.cStat, 135);
}

TEST_F(WebServicesEventos, CancellationTakesTheProtocolAndTheQueryThenReportsItCancelled) {
    NotaFiscal& nota = Autorizada();
    // Copied by value before the cancellation, as the query further down brings in a different
    // protocol.
    const std::string protocolo = nota.NFe().procNFe.nProt;
    ASSERT_TRUE(c.nfe->Cancelamento("Cancelamento por erro de digitacao no pedido", 21));
    const TInfEventoCollectionItem& evento = c.nfe->EventoNFe().Evento[0];
    EXPECT_EQ(evento.RetInfEvento.cStat, 135);
    // Two protocols are in play. The event's request carries the authorisation protocol of the
    // invoice, while RetInfEvento.nProt is the one given to the cancellation itself, and the query
    // below must report the latter.
    EXPECT_EQ(evento.InfEvento.detEvento.nProt, protocolo);
    const auto pedidos = autoridade->Requisicoes("evento");
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(test::ErroDaRequisicao(pedidos[0], "envEvento", "envEventoCancNFe_v1.00.xsd"), "");
    EXPECT_EQ(test::ErroDeSchema(test::ReadFile(evento.RetInfEvento.NomeArquivo), "procEventoCancNFe_v1.00.xsd"), "");
    EXPECT_TRUE(AssinaturaConfere(evento.RetInfEvento.NomeArquivo, "infEvento"));

    // The query now answers 101 with the cancellation event; its protocol wins.
    ASSERT_TRUE(c.nfe->Consultar());
    TNFeConsulta& consulta = c.nfe->WebServices().Consulta();
    EXPECT_EQ(consulta.cStat(), 101);
    EXPECT_EQ(consulta.Protocolo(), evento.RetInfEvento.nProt);
    EXPECT_EQ(consulta.procEventoNFe().Count(), 1);
    // The query updates the loaded invoice as well as its own result object, seen here through the
    // reference taken at the start.
    EXPECT_EQ(nota.cStat(), 101);
    EXPECT_FALSE(consulta.RetNFeDFe().empty());

    // A second cancellation of the same invoice: the event is refused (573),
    // reported as such, and nothing is saved for it.
    std::string erro;
    // Caught by hand because the message is needed. If nothing is thrown, erro stays empty and the
    // search for 573 fails.
    try {
        c.nfe->Cancelamento("Cancelamento por erro de digitacao no pedido", 22);
    } catch (const EVrelDFeException& e) {
        erro = e.what();
    }
    EXPECT_NE(erro.find("573"), std::string::npos) << erro;
    // Item 0 is now the second attempt and not the accepted cancellation, whose XML was filled in.
    // A refused event therefore keeps no processed document.
    EXPECT_TRUE(c.nfe->EventoNFe().Evento[0].RetInfEvento.XML.empty());

    // With the log handler taking the failure, the entry point says False.
    c.nfe->OnGerarLog = [](const std::string&, bool& tratado) { tratado = true; };
    // Setting tratado to true makes the same refusal come back as a return value where it was an
    // exception before.
    EXPECT_FALSE(c.nfe->Cancelamento("Cancelamento por erro de digitacao no pedido", 23));
}

TEST_F(WebServicesEventos, QueryByKeyWithoutLoadedInvoiceSavesItsEvents) {
    Autorizada();
    ASSERT_TRUE(c.nfe->Cancelamento("Cancelamento por erro de digitacao no pedido", 31));
    const std::string salvo = c.nfe->EventoNFe().Evento[0].RetInfEvento.NomeArquivo;
    // Removed so that the file found after the query can only have been written by the query.
    std::filesystem::remove(salvo);
    // The blanks around the key must be tolerated. The second argument is the one this test relies
    // on to have the events saved.
    ASSERT_TRUE(c.nfe->Consultar(std::string(" ") + kChave03 + " ", true));
    // Autorizada left one invoice loaded, so a count of zero shows that querying by key empties
    // the list.
    EXPECT_EQ(c.Notas().Count(), 0);
    EXPECT_EQ(test::ErroDaRequisicao(autoridade->Requisicoes("consulta").back(), "consSitNFe",
                                     "consSitNFe_v4.00.xsd"),
              "");
    ASSERT_TRUE(std::filesystem::exists(salvo)) << salvo;
    EXPECT_EQ(test::ErroDeSchema(test::ReadFile(salvo), "procEventoCancNFe_v1.00.xsd"), "");
    EXPECT_TRUE(AssinaturaConfere(salvo, "infEvento"));
    // An invalid key is refused before anything is sent.
    EXPECT_THROW(c.nfe->WebServices().Consulta().SetNFeChave("35180834128745000152550010000476491552806943"),
                 EVrelNFeException);
}

TEST_F(WebServicesEventos, DigestOfAProtocolThatDoesNotMatchIsRefused) {
    const std::string texto = test::NFeDaAmostra(kAmostra03);
    ASSERT_TRUE(c.Notas().LoadFromString(texto, false));
    // The authority will authorise the invoice but report a digest that is not that of the
    // document sent.
    autoridade->DefinirComportamento(R"({"digval": "AAAAAAAAAAAAAAAAAAAAAAAAAAA="})");
    std::string erro;
    try {
        c.nfe->Enviar(1, false, true, false);
    } catch (const EVrelDFeException& e) {
        erro = e.what();
    }
    EXPECT_NE(erro.find(std::string("DigestValue do documento ") + kChave03 + " não confere."), std::string::npos)
        << erro;
    // A protocol with the wrong digest must not count as an authorisation, even though the
    // authority answered.
    EXPECT_FALSE(c.Notas().Items(0)->Confirmada());
}

TEST_F(WebServicesEventos, VoidingAcceptedThenRepeatedAndItsProcessedDocument) {
    struct Caso {
        int cStat;
        bool resultado;
    };
    // Both rounds void the same range, 101 to 105. The first is accepted with 102; the second
    // finds the range already voided and gets 563. The order of the rows matters.
    const Caso casos[] = {{102, true}, {563, false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.cStat);
        bool ok = false;
        std::string erro;
        try {
            // The punctuated CNPJ and the padded reason are deliberate: the component is expected
            // to normalise them, and the check on inut.CNPJ below finds digits only.
            ok = c.nfe->Inutilizar("34.128.745/0001-52", "  Numeracao pulada por falha no sistema  ", 2026, 1, 101, 105);
        } catch (const EVrelDFeException& e) {
            erro = e.what();
        }
        // Read after the try block, since the result object keeps the authority's answer even when
        // the call ended in an exception.
        TNFeInutilizacao& inut = c.nfe->WebServices().Inutilizacao();
        EXPECT_EQ(inut.cStat(), caso.cStat);
        EXPECT_EQ(ok, caso.resultado);
        // Acceptance must come without a message and refusal must come with one, so the two flags
        // have to be equal in both rounds.
        EXPECT_EQ(erro.empty(), caso.resultado) << erro;
        EXPECT_EQ(inut.CNPJ, kCNPJ);
        // The processed document is expected in both rounds, for the refusal 563 as well as for
        // the acceptance.
        ASSERT_TRUE(std::filesystem::exists(inut.NomeArquivo)) << inut.NomeArquivo;
        EXPECT_EQ(test::ErroDeSchema(test::ReadFile(inut.NomeArquivo), "procInutNFe_v4.00.xsd"), "");
        EXPECT_TRUE(AssinaturaConfere(inut.NomeArquivo, "infInut"));
        EXPECT_EQ(test::ErroDaRequisicao(autoridade->Requisicoes("inutilizacao").back(), "inutNFe",
                                         "inutNFe_v4.00.xsd"),
                  "");
    }
    // With the log handler taking the failure, the entry point says False.
    c.nfe->OnGerarLog = [](const std::string&, bool& tratado) { tratado = true; };
    EXPECT_FALSE(c.nfe->Inutilizar(kCNPJ, "Numeracao pulada por falha no sistema", 2026, 1, 101, 105));
    // A reason refused (the handler taking it) sends nothing, not even with the earlier reason.
    const std::size_t antes = autoridade->Requisicoes("inutilizacao").size();
    // The range 201 to 205 is unused, so only the short reason can cause the refusal.
    EXPECT_FALSE(c.nfe->Inutilizar(kCNPJ, "curta", 2026, 1, 201, 205));
    EXPECT_EQ(autoridade->Requisicoes("inutilizacao").size(), antes);
    // The handler must go before the checks below, because with it in place failures return False
    // and EXPECT_THROW would see nothing.
    c.nfe->OnGerarLog = nullptr;
    // The reason is checked before anything is sent.
    const std::size_t enviados = autoridade->Requisicoes("inutilizacao").size();
    // The padding is chosen with care: the text has 12 characters, but 1 + 12 + 2 = 15 with its
    // blanks, the minimum length for a reason. It is refused only if the blanks are trimmed before
    // the length is checked.
    EXPECT_THROW(c.nfe->Inutilizar(kCNPJ, " curta demais  ", 2026, 1, 1, 1), EVrelDFeException);
    // Here the reason is long enough and the CNPJ has wrong check digits, which raises the other
    // exception type.
    EXPECT_THROW(c.nfe->Inutilizar("11111111111111", "Numeracao pulada por falha", 2026, 1, 1, 1), EVrelNFeException);
    EXPECT_EQ(autoridade->Requisicoes("inutilizacao").size(), enviados);
}

TEST_F(WebServicesEventos, RepeatedlyRefusedVoidingIsThrottled) {
    autoridade->DefinirComportamento(R"({"throttle": {"inut_rejections": 1}})");
    // Without a handler the first 563 would throw and end the test before the throttled answer is
    // reached.
    c.nfe->OnGerarLog = [](const std::string&, bool& tratado) { tratado = true; };
    // The same range four times: accepted, refused twice as already voided, then 656 once the
    // authority stops answering repeated refusals.
    const int esperados[] = {102, 563, 563, 656};
    for (const int esperado : esperados) {
        c.nfe->Inutilizar(kCNPJ, "Numeracao pulada por falha no sistema", 2026, 1, 7, 9);
        EXPECT_EQ(c.nfe->WebServices().Inutilizacao().cStat(), esperado);
    }
    // One request per call: nothing is repeated on its own.
    EXPECT_EQ(autoridade->Requisicoes("inutilizacao").size(), 4u);
    // The hour over, the authority answers again.
    autoridade->DefinirComportamento(R"({"clock_offset": 3700})");
    // A fresh range is needed: 7 to 9 is already voided and would give 563 even with the throttle
    // lifted. The offset of 3700 seconds lies just past the hour of 3600.
    c.nfe->Inutilizar(kCNPJ, "Numeracao pulada por falha no sistema", 2026, 1, 20, 21);
    EXPECT_EQ(c.nfe->WebServices().Inutilizacao().cStat(), 102);
}

TEST_F(WebServicesEventos, RegisterQueryUsesTheConfiguredStateForTheCallOnly) {
    TNFeConsultaCadastro& cad = c.nfe->WebServices().ConsultaCadastro();
    cad.SetCNPJ(kCNPJ);
    cad.SetIE("123456789012");
    // CNPJ and IE exclude each other, so setting one clears the other.
    EXPECT_TRUE(cad.CNPJ().empty());
    // An empty value is the exception: it must not clear the IE set before.
    cad.SetCNPJ("");
    EXPECT_EQ(cad.IE(), "123456789012");
    // The CNPJ becomes the search field again, and the empty UF below leaves the component to take
    // the state from its configuration.
    cad.SetCNPJ(kCNPJ);
    cad.UF = "";
    ASSERT_TRUE(cad.Executar()) << cad.Msg();
    EXPECT_EQ(cad.cStat(), 111);
    EXPECT_EQ(cad.RetConsCad().InfCad.Count(), 1);
    // The state used for the request, SP, must not be left behind in the field, or a later call
    // would keep it after the configuration changed.
    EXPECT_TRUE(cad.UF.empty());
    const std::string pedido = autoridade->Requisicoes("cadastro").back();
    EXPECT_EQ(test::ErroDaRequisicao(pedido, "ConsCad", "consCad_v2.00.xsd"), "");
    EXPECT_NE(test::ReadFile(pedido).find("<consultaCadastro"), std::string::npos);
    EXPECT_NE(test::ReadFile(pedido).find("<UF>SP</UF>"), std::string::npos);
    // The body element is back to its name after the call.
    EXPECT_EQ(cad.BodyElement(), "nfeDadosMsg");
}

TEST_F(WebServicesEventos, DistributionSavesEachDocumentUnderItsKeyAndCscIsQueried) {
    c.nfe->Configuracoes().Arquivos().SetSalvar(true);
    autoridade->DefinirComportamento(R"({"dist": {"cStat": 138, "docs": 50}})");
    ASSERT_TRUE(c.nfe->DistribuicaoDFePorUltNSU(35, kCNPJ, "0"));
    TDistribuicaoDFe& dist = c.nfe->WebServices().DistribuicaoDFe();
    EXPECT_EQ(dist.retDistDFeInt().cStat, 138);
    EXPECT_EQ(dist.ListaArqs().Count(), 50);
    // The last NSU comes back padded to 15 digits: starting from 0, 50 documents end at
    // 000000000000050.
    EXPECT_EQ(dist.retDistDFeInt().ultNSU, "000000000000050");
    const auto arquivos = ArquivosEm(c.nfe->Configuracoes().Arquivos().PathSalvar(), "-resNFe.xml");
    EXPECT_EQ(arquivos.size(), 50u);
    for (int i = 0; i < dist.ListaArqs().Count(); ++i) {
        const std::string nome = dist.ListaArqs()[i];
        // A name is the 44 digits of the key plus the 11 characters of the suffix, 55 in all.
        EXPECT_EQ(nome.size(), 44u + std::string("-resNFe.xml").size()) << nome;
    }
    EXPECT_EQ(test::ErroDaRequisicao(autoridade->Requisicoes("distribuicao").back(), "distDFeInt",
                                     "distDFeInt_v1.01.xsd"),
              "");
    // No permission (640, without ultNSU and maxNSU): False with the reason.
    autoridade->DefinirComportamento(R"({"dist": {"cStat": 640}})");
    c.nfe->OnGerarLog = [](const std::string&, bool& tratado) { tratado = true; };
    EXPECT_FALSE(c.nfe->DistribuicaoDFePorNSU(35, kCNPJ, "1"));
    EXPECT_EQ(dist.retDistDFeInt().cStat, 640);
    // The previous call left 50 entries, so zero shows that the list is rebuilt for each of these
    // calls, even when the answer is a refusal.
    EXPECT_EQ(dist.ListaArqs().Count(), 0);
    c.nfe->OnGerarLog = nullptr;

    // A document whose key is not a key names no file: nothing from the
    // answer becomes a path outside the download folder.
    const std::string mau = std::string("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">") +
                            "<chNFe>../../../fora</chNFe><CNPJ>../x</CNPJ><xNome>X</xNome><IE>1</IE>" +
                            "<dhEmi>2026-01-01T10:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>1.00</vNF>" +
                            "<digVal>AAAA</digVal><dhRecbto>2026-01-01T10:00:00-03:00</dhRecbto>" +
                            "<nProt>1</nProt><cSitNFe>1</cSitNFe></resNFe>";
    std::string json = R"({"dist": {"cStat": 138, "docs": 1, "extra_docs": [["resNFe_v1.01.xsd", ")";
    // The document is embedded in a JSON string, so its quotes need a backslash. Nothing else
    // needs escaping, as the text holds no backslash or control character.
    for (const char ch : mau) json += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    json += R"("]]}})";
    autoridade->DefinirComportamento(json);
    ASSERT_TRUE(c.nfe->DistribuicaoDFePorUltNSU(35, kCNPJ, "50"));
    EXPECT_EQ(dist.ListaArqs().Count(), 1);
    EXPECT_FALSE(std::filesystem::exists(c.pasta / "fora-resNFe.xml"));
    // A search by suffix as well, in case the name was reduced to its last part and written
    // somewhere inside the folder.
    EXPECT_EQ(ArquivosEm(c.pasta.path().string(), "fora-resNFe.xml").size(), 0u);

    // The CSC belongs to the NFC-e, so the model is switched first. The setting stays on the
    // component, which is why this part comes last.
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    ASSERT_TRUE(c.nfe->AdministrarCSC(kCNPJ, ioConsultaCSC, 0, ""));
    EXPECT_EQ(c.nfe->WebServices().AdministrarCSCNFCe().retAdmCSCNFCe().cStat, 150);
}

}  // namespace
}  // namespace vrel

namespace vrel {
namespace {

// Limits and lookups the entry points check before anything is signed or sent.
TEST(NFeEntradas, LimitsAndMissingInvoicesFailBeforeAnythingIsSent) {
    // A bare component, with no fake authority behind it: these failures have to come from the
    // component's own checks.
    test::ComponenteNFe c;
    // Runs the call and returns its exception message, or an empty string if nothing was thrown,
    // in which case the searches below fail.
    const auto erro = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(erro([&] { c.nfe->Enviar(1); }).find("Nenhuma NF-e adicionada ao Lote"), std::string::npos);
    EXPECT_NE(erro([&] { c.nfe->EnviarEvento(1); }).find("Nenhum Evento adicionado ao Lote"), std::string::npos);
    EXPECT_NE(erro([&] { c.nfe->Cancelamento("Justificativa longa o bastante"); })
                  .find("Nenhuma Nota Fiscal Eletrônica Informada!"),
              std::string::npos);
    EXPECT_NE(erro([&] { c.nfe->Consultar(); }).find("Nenhuma Nota Fiscal Eletrônica ou Chave Informada!"),
              std::string::npos);

    // One more than the limit of 50. The invoices share a key and differ in the number passed, 1
    // to 51.
    for (int i = 0; i < 51; ++i) c.Notas().LoadFromString(test::NFeMinima(test::kChave1, i + 1), false);
    const std::string muitas = erro([&] { c.nfe->Enviar(1); });
    EXPECT_NE(muitas.find("(máximo de 50 NF-e) excedido. Quantidade atual: 51"), std::string::npos) << muitas;
    // An empty digest on the first invoice shows that the limit is checked before signing starts.
    EXPECT_TRUE(c.Notas().Items(0)->NFe().signature.DigestValue.empty());

    // Printing events and voidings needs the DANFE printer.
    EXPECT_NE(erro([&] { c.nfe->ImprimirEvento(); }).find("Componente DANFE não associado."), std::string::npos);
    EXPECT_NE(erro([&] { c.nfe->ImprimirInutilizacaoPDF(); }).find("Componente DANFE não associado."),
              std::string::npos);
    // The event request's XML into a stream.
    TMemoryStream xml;
    EXPECT_TRUE(c.nfe->GravarStream(xml));
    // The length is passed explicitly, so the text does not depend on a terminator in the stream's
    // buffer.
    EXPECT_NE(std::string(xml.Memory(), static_cast<std::size_t>(xml.Size())).find("<envEvento"), std::string::npos);

    // An event whose key matches no loaded invoice names that key.
    c.Notas().Clear();
    c.Notas().LoadFromString(test::NFeMinima(test::kChave1, 1), false);
    // The loaded invoice has kChave1 and the event kChave2, so the lookup by key finds nothing and
    // the message must name the event's key.
    TInfEvento& e = c.nfe->EventoNFe().Evento.New()->InfEvento;
    e.chNFe = test::kChave2;
    e.tpEvento = teCCe;
    const std::string semNota = erro([&] { c.nfe->EnviarEvento(1); });
    EXPECT_NE(semNota.find(std::string("Não existe NFe com a chave [") + test::kChave2 + "] carregada"),
              std::string::npos)
        << semNota;
}

}  // namespace
}  // namespace vrel
