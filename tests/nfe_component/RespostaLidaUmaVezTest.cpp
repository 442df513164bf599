// Each real answer is read by one parse, whichever operation reads it: the
// walk to the reply element, the single-Body check and the checks of
// well-formedness and bounds are all served by it, and nothing walks the
// answer again (the reply element is then only cut out of it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFiles.h"
#include "TestSupport.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/XmlNamespaceScope.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_model/VrelDFeXmlCheck.h"

namespace vrel {
namespace {

constexpr const char* kNS = "http://www.portalfiscal.inf.br/nfe";

// The parses and the walks of texts a reading makes.
struct TLeituras {
    std::size_t parses = 0;
    std::size_t walks = 0;
};

template <typename F>
TLeituras Contar(F&& ler) {
    const std::size_t parses = XmlParsesInThisThread(), walks = XmlChildWalksInThisThread();
    ler();
    return {XmlParsesInThisThread() - parses, XmlChildWalksInThisThread() - walks};
}

// The result elements and the reply element each operation takes its
// answer with (as its TratarResposta names them).
struct TServico {
    std::vector<std::string> resultados;
    const char* elemento;
};
const TServico kStatus{{"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"}, "retConsStatServ"};
const TServico kEnvio{{"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeAutorizacaoLoteZipResult",
                       "nfeResultMsg", "nfeResultMsgZip", "nfeRecepcaoLote2Result"},
                      "retEnviNFe"};
const TServico kRecibo{{"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult", "nfeResultMsg",
                        "nfeRetRecepcao2Result"},
                       "retConsReciNFe"};
const TServico kEvento{{"nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", "nfeResultMsg"}, "retEnvEvento"};
const TServico kCadastro{{"consultaCadastro2Result", "nfeResultMsg", "consultaCadastro4Result"}, "retConsCad"};
const TServico kDistribuicao{{"nfeDistDFeInteresseResult", "nfeResultMsg"}, "retDistDFeInt"};
const TServico kInutilizacao{{"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"}, "retInutNFe"};

TEST(RespostaLidaUmaVez, EachRealAnswerIsParsedOnceByTheOperationThatReadsIt) {
    const std::filesystem::path pasta = test::SharedDir() / "authority" / "soap-fixtures";
    VREL_REQUIRE_PATH(pasta);
    const struct {
        const char* arquivo;
        const TServico& servico;
    } respostas[] = {
        {"replies/retConsStatServ.xml", kStatus},
        {"docs-excerpts/ret_status_310_env.xml", kStatus},
        {"replies/exemplo_retorno_sucesso_envia_lote.xml", kEnvio},
        {"replies/retEnviNFe.xml", kEnvio},
        {"replies/2017reconsrec.xml", kRecibo},
        {"docs-excerpts/ret_evento_cancela_155_env.xml", kEvento},
        {"docs-excerpts/ret_evento_cce_135_env.xml", kEvento},
        {"docs-excerpts/ret_cadastro_111_env.xml", kCadastro},
        {"docs-excerpts/ret_distdfe_138_env.xml", kDistribuicao},
        {"docs-excerpts/ret_distdfe_138_procnfe_env.xml", kDistribuicao},
        {"docs-excerpts/ret_distdfe_640_env.xml", kDistribuicao},
        {"replies/response_inut_cnpj.xml", kInutilizacao},
        {"replies/response_inut_cpf.xml", kInutilizacao},
        {"replies/res_inut.xml", kInutilizacao},
    };
    for (const auto& r : respostas) {
        SCOPED_TRACE(r.arquivo);
        const std::string resposta = test::ReadFile(pasta / r.arquivo);
        std::string lido;
        const TLeituras leituras = Contar(
            [&] { lido = ElementoDaResposta(r.servico.resultados, r.servico.elemento, resposta, kNS); });
        ASSERT_FALSE(lido.empty());
        EXPECT_EQ(leituras.parses, 1u);
        EXPECT_EQ(leituras.walks, 0u);
        // The raw envelope operation, which takes the body out as text.
        const std::string corpo = ExtractTagContent(resposta, "Body", false, true, true);
        if (corpo.empty()) continue;
        const TLeituras crua = Contar([&] { VerificarRespostaCrua(resposta, corpo, "", [] {}); });
        EXPECT_EQ(crua.parses, 1u);
        EXPECT_EQ(crua.walks, 0u);
    }
}

// A reply sent as text inside the result element is another document than
// the answer: it has a parse of its own, and the answer still has one.
TEST(RespostaLidaUmaVez, AReplySentAsTextIsParsedOnceItselfBesideTheAnswer) {
    const std::string reply = "<retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                              "\"><cStat>103</cStat></retEnviNFe>";
    const std::string resposta =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\"><![CDATA[" +
        reply + "]]></nfeResultMsg></soap:Body></soap:Envelope>";
    std::string lido;
    const TLeituras leituras = Contar([&] { lido = ElementoDaResposta(kEnvio.resultados, "retEnviNFe", resposta, kNS); });
    EXPECT_EQ(lido, reply);
    EXPECT_EQ(leituras.parses, 2u);
    EXPECT_EQ(leituras.walks, 0u);
}

}  // namespace
}  // namespace vrel
