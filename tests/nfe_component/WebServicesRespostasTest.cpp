// The answers the component takes from an authority: the replies the real
// services sent are all accepted (distribution and events included, the
// envelope's namespaces beside the NF-e's), while an answer that is not
// well-formed, whose reply is in another namespace or that is padded to any
// size is refused with a message saying so, before anything of it reaches an
// invoice or a file. A protocol that would make the processed invoice
// ill-formed never replaces the invoice's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "WebServicesSupport.h"
#include "foundation/vogGerador.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/FileSystem.h"

namespace vrel {
namespace {

constexpr const char* kNS = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kAmostra03 = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";

// Every result element the operations take the reply from.
const std::vector<std::string> kResultados = {
    "nfeAutorizacaoLoteResult", "nfeResultMsg",        "nfeRetAutorizacaoLoteResult", "nfeStatusServicoNF2Result",
    "consultaCadastro2Result",  "nfeRecepcaoEventoResult", "nfeDistDFeInteresseResult", "nfeRecepcaoEventoNFResult",
    "nfeConsultaNFDestResult",  "nfeInutilizacaoNF2Result"};

constexpr const char* kSemErro = "<no exception>";

std::string Erro(const std::function<void()>& f) { return test::ErrorTextOf<std::exception>(f); }

std::string Verificar(const std::string& resposta, const std::string& elemento = "retEnviNFe") {
    return Erro([&] { ElementoDaResposta(kResultados, elemento, resposta, kNS); });
}

TEST(RespostasNFe, EveryReplyARealServiceSentIsAccepted) {
    const std::filesystem::path pasta = test::SharedDir() / "authority" / "soap-fixtures";
    VREL_REQUIRE_PATH(pasta);
    const struct {
        const char* arquivo;
        const char* elemento;
    } respostas[] = {
        {"replies/2017reconsrec.xml", "retConsReciNFe"},
        {"replies/exemplo_retorno_sucesso_envia_lote.xml", "retEnviNFe"},
        {"replies/response_inut_cnpj.xml", "retInutNFe"},
        {"replies/response_inut_cpf.xml", "retInutNFe"},
        {"replies/retConsNFeDest.xml", "retConsNFeDest"},
        {"replies/retConsStatServ.xml", "retConsStatServ"},
        // In the SOAP body with no result element around it.
        {"replies/res_inut.xml", "retInutNFe"},
        // The reply element alone, with no envelope.
        {"replies/retEnviNFe.xml", "retEnviNFe"},
        {"docs-excerpts/ret_cadastro_111_env.xml", "retConsCad"},
        {"docs-excerpts/ret_distdfe_138_env.xml", "retDistDFeInt"},
        {"docs-excerpts/ret_distdfe_138_procnfe_env.xml", "retDistDFeInt"},
        {"docs-excerpts/ret_distdfe_640_env.xml", "retDistDFeInt"},
        {"docs-excerpts/ret_evento_cancela_155_env.xml", "retEnvEvento"},
        {"docs-excerpts/ret_evento_cce_135_env.xml", "retEnvEvento"},
        {"docs-excerpts/ret_status_310_env.xml", "retConsStatServ"},
    };
    for (const auto& r : respostas) {
        SCOPED_TRACE(r.arquivo);
        const std::string resposta = test::ReadFile(pasta / r.arquivo);
        std::string elemento;
        EXPECT_NO_THROW(elemento = ElementoDaResposta(kResultados, r.elemento, resposta, kNS));
        EXPECT_EQ(elemento.rfind("<" + std::string(r.elemento) + " ", 0), 0u) << elemento.substr(0, 100);
    }
}

TEST(RespostasNFe, AnswersThatCannotBeTrustedAreRefusedSayingWhy) {
    const auto envelope = [](const std::string& corpo) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
               "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">" +
               corpo + "</nfeResultMsg></soap:Body></soap:Envelope>";
    };
    const auto ret = [](const std::string& ns, const std::string& motivo) {
        return "<retEnviNFe versao=\"4.00\" xmlns=\"" + ns + "\"><tpAmb>2</tpAmb><cStat>104</cStat><xMotivo>" +
               motivo + "</xMotivo></retEnviNFe>";
    };
    struct Caso {
        const char* nome;
        std::string resposta;
        const char* erro;  // start of the message; "" when accepted
    } casos[] = {
        {"sound", envelope(ret(kNS, "Lote processado")), ""},
        {"escaped ampersand", envelope(ret(kNS, "Lote &amp; cia")), ""},
        {"reply element sent as escaped text",
         envelope("&lt;retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                  "\"&gt;&lt;cStat&gt;104&lt;/cStat&gt;&lt;/retEnviNFe&gt;"),
         ""},
        // The NF-e's elements are found by their namespace, under any prefix.
        {"prefixed reply element", envelope("<n:retEnviNFe xmlns:n=\"" + std::string(kNS) + "\"/>"), ""},
        {"prefixed elements inside it",
         envelope("<retEnviNFe xmlns=\"" + std::string(kNS) + "\" xmlns:n=\"" + kNS + "\"><n:cStat>104</n:cStat></retEnviNFe>"),
         ""},
        {"prefixed in another namespace", envelope("<n:retEnviNFe xmlns:n=\"urn:outro\"/>"),
         "Resposta do webservice fora do namespace da NF-e: <retEnviNFe> em \"urn:outro\""},
        {"reply element escaped with character references",
         envelope("&#60;retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                  "\"&#x3E;&#60;cStat&#62;104&#60;/cStat&#62;&#60;/retEnviNFe&#62;"),
         ""},
        {"raw ampersand", envelope(ret(kNS, "Lote & cia")), "Resposta do webservice malformada: XML mal formado"},
        {"cut short", envelope(ret(kNS, "Lote processado")).substr(0, 300),
         "Resposta do webservice malformada: XML mal formado"},
        {"foreign namespace", envelope(ret("urn:outro", "Lote processado")),
         "Resposta do webservice fora do namespace da NF-e: <retEnviNFe> em \"urn:outro\""},
        {"no namespace of its own", envelope("<retEnviNFe versao=\"4.00\"><cStat>104</cStat></retEnviNFe>"),
         "Resposta do webservice fora do namespace da NF-e: <retEnviNFe> em "
         "\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\""},
        {"no namespace at all",
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg>"
         "<retEnviNFe/></nfeResultMsg></soap:Body></soap:Envelope>",
         "Resposta do webservice fora do namespace da NF-e: <retEnviNFe> em \"\""},
        {"the service's namespace", envelope(ret(std::string(kNS) + "/wsdl/NFeAutorizacao4", "x")),
         "Resposta do webservice fora do namespace da NF-e"},
        {"padded past the bound",
         envelope(ret(kNS, "Lote processado") + std::string(kTamanhoMaximoResposta, ' ')),
         "Resposta do webservice grande demais: "},
    };
    // The escaped form is decoded once, as XML text (entities and character
    // references): that document is what is read and kept.
    for (const int i : {2, 6}) {
        EXPECT_EQ(ElementoDaResposta(kResultados, "retEnviNFe", casos[i].resposta, kNS),
                  "<retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) + "\"><cStat>104</cStat></retEnviNFe>");
    }
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string erro = Verificar(caso.resposta);
        if (*caso.erro == 0)
            EXPECT_EQ(erro, kSemErro);
        else
            EXPECT_EQ(erro.rfind(caso.erro, 0), 0u) << erro;
    }
}

// The forms authorities dress a reply in: the reply element is read where
// the SOAP body leaves no doubt which element it is, and taken from where it
// stands there (a header is never read, whatever it holds); a body that
// holds two candidates, an element beside text or something else entirely is
// refused, the text naming what came.
TEST(RespostasNFe, EachFormIsReadWhereTheBodyIsUnambiguousAndRefusedNamingItOtherwise) {
    const auto soap = [](const std::string& corpo, const std::string& cabecalho = "") {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
               "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">" +
               (cabecalho.empty() ? std::string() : "<soap:Header>" + cabecalho + "</soap:Header>") + "<soap:Body>" +
               corpo + "</soap:Body></soap:Envelope>";
    };
    const auto resultado = [](const std::string& conteudo, const std::string& nome = "nfeResultMsg",
                              const std::string& declaracoes = "") {
        return "<" + nome + " xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\"" + declaracoes + ">" +
               conteudo + "</" + nome + ">";
    };
    const std::string ret = "<retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                            "\"><cStat>104</cStat><xMotivo>A &amp; B ]]&gt;</xMotivo></retEnviNFe>";
    // As the reader gets it in every form: the element as the authority wrote it.
    const std::string lido = "<retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                             "\"><cStat>104</cStat><xMotivo>A &amp; B ]]&gt;</xMotivo></retEnviNFe>";
    // The same reply under the prefix ns2 bound on the result element, and a
    // header holding its very text with ns2 bound elsewhere (a proxy's echo).
    const std::string prefixado = "<ns2:retEnviNFe versao=\"4.00\"><ns2:cStat>104</ns2:cStat></ns2:retEnviNFe>";
    const std::string nfe2 = " xmlns:ns2=\"" + std::string(kNS) + "\"";
    const std::string eco = "<eco xmlns:ns2=\"urn:proxy\">" + prefixado + "</eco>";
    const std::size_t meio = ret.find("<cStat>");
    const std::string cdataMalformado =
        soap(resultado("<![CDATA[<retEnviNFe xmlns=\"" + std::string(kNS) + "\">]]>"));
    struct Caso {
        const char* nome;
        std::string resposta;
        std::string lido;  // what is read; "" when refused
        std::string erro;  // start of the refusal
    } casos[] = {
        {"in the result element", soap(resultado(ret)), lido, ""},
        {"no result element", soap(ret), lido, ""},
        {"no result element, a header beside", soap(ret, "<nfeCabecMsg><cUF>35</cUF></nfeCabecMsg>"), lido, ""},
        {"3.10 result element", soap(resultado(ret, "nfeAutorizacaoLoteResult")), lido, ""},
        {"inside the operation's response element",
         soap("<nfeAutorizacaoLoteResponse xmlns=\"urn:wsdl\">" + resultado(ret) + "</nfeAutorizacaoLoteResponse>"),
         lido, ""},
        {"CDATA", soap(resultado("<![CDATA[" + ret + "]]>")), lido, ""},
        {"two CDATA sections, blanks around",
         soap(resultado("\n <![CDATA[" + ret.substr(0, 20) + "]]><![CDATA[" + ret.substr(20) + "]]> ")), lido, ""},
        {"CDATA and escaped text", soap(resultado("<![CDATA[" + ret.substr(0, meio) + "]]>" + test::Escapado(ret.substr(meio)))),
         lido, ""},
        {"a header holding the reply's text",
         soap(resultado(prefixado, "nfeResultMsg", nfe2), eco),
         "<ns2:retEnviNFe versao=\"4.00\"" + nfe2 + "><ns2:cStat>104</ns2:cStat></ns2:retEnviNFe>", ""},
        {"a header holding a result element",
         soap(resultado(ret), resultado("<retEnviNFe xmlns=\"urn:outro\"/>")), lido, ""},
        {"two replies in the result element", soap(resultado(ret + ret)), "",
         "Resposta do webservice ambígua: <nfeResultMsg> traz 2 elementos (<retEnviNFe>, <retEnviNFe>)"},
        {"two result elements", soap(resultado(ret) + resultado(ret)), "",
         "Resposta do webservice ambígua: <soap:Body> traz 2 elementos (<nfeResultMsg>, <nfeResultMsg>)"},
        {"a bare reply beside the result element", soap(ret + resultado(ret)), "",
         "Resposta do webservice ambígua: <soap:Body> traz 2 elementos (<retEnviNFe>, <nfeResultMsg>)"},
        {"two results in the response element",
         soap("<r:xResponse xmlns:r=\"urn:wsdl\">" + resultado(ret) + resultado(ret) + "</r:xResponse>"), "",
         "Resposta do webservice ambígua: <r:xResponse> traz 2 elementos"},
        {"the reply and text beside it", soap(resultado(ret + "&lt;retEnviNFe/&gt;")), "",
         "Resposta do webservice ambígua: <nfeResultMsg> traz <retEnviNFe> e texto ao lado"},
        {"a foreign element in the body",
         soap("<soap:Fault><soap:Reason><soap:Text>falha</soap:Text></soap:Reason></soap:Fault>"), "",
         "Resposta do webservice sem o elemento de retorno: <soap:Body> traz <soap:Fault>, esperado <retEnviNFe> ou "
         "um resultado (<nfeAutorizacaoLoteResult>, <nfeResultMsg>"},
        {"another operation's reply in the body",
         soap("<retConsStatServ versao=\"4.00\" xmlns=\"" + std::string(kNS) + "\"><cStat>107</cStat></retConsStatServ>"),
         "", "Resposta do webservice sem o elemento de retorno: <soap:Body> traz <retConsStatServ>"},
        {"no result element, foreign namespace", soap("<retEnviNFe xmlns=\"urn:outro\"/>"), "",
         "Resposta do webservice fora do namespace da NF-e: <retEnviNFe> em \"urn:outro\""},
        {"CDATA in a foreign namespace", soap(resultado("<![CDATA[<retEnviNFe xmlns=\"urn:outro\"/>]]>")), "",
         "Resposta do webservice fora do namespace da NF-e: <retEnviNFe> em \"urn:outro\""},
        {"CDATA that is not XML", cdataMalformado, "", "Resposta do webservice malformada: XML mal formado"},
        {"CDATA holding two documents", soap(resultado("<![CDATA[" + ret + ret + "]]>")), "",
         "Resposta do webservice malformada: XML mal formado"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::string achado;
        const std::string erro = Erro([&] { achado = ElementoDaResposta(kResultados, "retEnviNFe", caso.resposta, kNS); });
        if (caso.erro.empty()) {
            EXPECT_EQ(erro, kSemErro);
            EXPECT_EQ(achado, caso.lido);
        } else {
            EXPECT_EQ(erro.rfind(caso.erro, 0), 0u) << erro;
        }
    }
    // A malformed text names the form it came in.
    EXPECT_NE(Verificar(cdataMalformado).find("(retorno enviado em CDATA em <nfeResultMsg>)"), std::string::npos)
        << Verificar(cdataMalformado);
    // Nothing to read: an empty answer, body or result element.
    for (const std::string& vazia : {std::string(), std::string(" \r\n"), soap(""), soap(resultado(" ")),
                                     soap(resultado("<!-- nada -->"))})
        EXPECT_EQ(ElementoDaResposta(kResultados, "retEnviNFe", vazia, kNS), "") << vazia;
}

class RespostasDaAutoridade : public test::ComFakeAuthority {
protected:
    void SetUp() override {
        test::ComFakeAuthority::SetUp();
        if (IsSkipped()) return;
        VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra03);
    }
    // Sample 03's invoice without its protocol, loaded from a file of its own.
    NotaFiscal& Carregar() {
        carregada = (c.pasta / "carregada-nfe.xml").string();
        test::WriteFile(carregada, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + test::NFeDaAmostra(kAmostra03));
        EXPECT_TRUE(c.Notas().LoadFromFile(carregada, false));
        return *c.Notas().Items(0);
    }
    std::string carregada;
};

// A protocol with a raw "&": the answer is refused as malformed, the invoice
// is not confirmed and its file keeps the invoice.
TEST_F(RespostasDaAutoridade, ProtocolWithARawAmpersandLeavesTheInvoiceAndItsFileAsTheyWere) {
    autoridade->DefinirComportamento(R"({"prot_motivo": "Autorizado o uso da NF-e & cia"})");
    NotaFiscal& nota = Carregar();
    const std::string erro = Erro([&] { c.nfe->Enviar(1, false, true, false); });
    EXPECT_NE(erro.find("Resposta do webservice malformada"), std::string::npos) << erro;
    EXPECT_FALSE(nota.Confirmada());
    // The signed invoice as the send saved it, never an nfeProc that does not parse.
    std::string raiz;
    EXPECT_NO_THROW(raiz = WellFormedXmlRoot(test::ReadFile(carregada)));
    EXPECT_EQ(raiz, "NFe");
    const std::string padrao = nota.CalcularNomeArquivoCompleto();
    EXPECT_FALSE(std::filesystem::exists(padrao) && padrao != carregada) << padrao;
}

// A processed invoice that would not parse is never built, whatever let the
// protocol through.
TEST_F(RespostasDaAutoridade, NfeProcThatWouldNotParseIsNeverBuilt) {
    NotaFiscal& nota = Carregar();
    const std::string antes = nota.XMLOriginal();
    TGeradorOpcoes opcoes;
    const std::string prot = "<protNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                             "\"><infProt><cStat>100</cStat><xMotivo>A & B</xMotivo></infProt></protNFe>";
    const std::string erro = Erro([&] { MontarNFeProc(nota, prot, "4.00", opcoes); });
    EXPECT_EQ(erro.rfind("Resposta do webservice malformada: o protocolo de " + nota.NumID(), 0), 0u) << erro;
    EXPECT_EQ(nota.XMLOriginal(), antes);
    // A prefix that nothing declares (the declaration left behind on the
    // reply the protocol was cut from) makes the nfeProc unreadable to
    // strict parsers and schema validation: refused the same way.
    const std::string semDeclaracao = "<protNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                                      "\"><infProt><cStat>100</cStat></infProt><ns0:Signature/></protNFe>";
    const std::string erroNs = Erro([&] { MontarNFeProc(nota, semDeclaracao, "4.00", opcoes); });
    EXPECT_EQ(erroNs.rfind("Resposta do webservice malformada: o protocolo de " + nota.NumID(), 0), 0u) << erroNs;
    EXPECT_NE(erroNs.find("ns0"), std::string::npos) << erroNs;
    EXPECT_EQ(nota.XMLOriginal(), antes);
    const std::string sao = "<protNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                            "\"><infProt><cStat>100</cStat><xMotivo>A &amp; B</xMotivo></infProt></protNFe>";
    EXPECT_NO_THROW(CheckNFeDocument(MontarNFeProc(nota, sao, "4.00", opcoes)));
}

// Over the wire: a reply in another namespace and a reply padded to 32 MiB
// are refused by the operation that asked, and the next call is answered.
TEST_F(RespostasDaAutoridade, ForeignAndOversizedRepliesAreRefusedByTheOperation) {
    struct Caso {
        const char* comportamento;
        const char* erro;
    } casos[] = {
        {R"({"reply_namespace": "urn:outro"})", "Resposta do webservice fora do namespace da NF-e"},
        // Not even read whole: the transfer stops at the bound.
        {R"({"pad_bytes": 33554432})", "Resposta maior que 8388608 bytes"},
        {"{}", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.comportamento);
        autoridade->DefinirComportamento(caso.comportamento);
        TNFeStatusServico& status = c.nfe->WebServices().StatusServico();
        const std::string erro = Erro([&] { status.Executar(); });
        if (*caso.erro == 0) {
            EXPECT_EQ(erro, kSemErro);
            EXPECT_EQ(status.cStat(), 107);
        } else {
            EXPECT_NE(erro.find(caso.erro), std::string::npos) << erro;
            EXPECT_EQ(status.cStat(), 0);
        }
    }
}

}  // namespace
}  // namespace vrel
