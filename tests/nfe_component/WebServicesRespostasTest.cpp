// The answers the component takes from an authority: the replies the real
// services sent are all accepted (distribution and events included, the
// envelope's namespaces beside the NF-e's), while an answer that is not
// well-formed, whose reply is in another namespace, that is padded to any
// size, whose envelope holds two bodies or whose shape no authority writes
// (attributes or namespace declarations past their bounds) is refused with a
// message saying so, before anything of it reaches an invoice or a file. A protocol that would make the processed invoice
// ill-formed never replaces the invoice's file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MemoryGrowth.h"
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

// An answer and what ElementoDaResposta makes of it: the reply it reads,
// or the start of its refusal.
struct CasoDeResposta {
    const char* nome;
    std::string resposta;
    std::string lido;  // what is read; "" when refused
    std::string erro;  // start of the refusal; "" when read
};

void Conferir(const std::vector<CasoDeResposta>& casos) {
    for (const CasoDeResposta& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::string achado;
        const std::string erro = Erro([&] { achado = ElementoDaResposta(kResultados, "retEnviNFe", caso.resposta, kNS); });
        if (caso.erro.empty()) {
            EXPECT_EQ(erro, kSemErro);
            EXPECT_EQ(achado, caso.lido);
        } else {
            EXPECT_EQ(erro.rfind(caso.erro, 0), 0u) << erro.substr(0, 300);
        }
    }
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
    Conferir({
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
    });
    // A malformed text names the form it came in.
    EXPECT_NE(Verificar(cdataMalformado).find("(retorno enviado em CDATA em <nfeResultMsg>)"), std::string::npos)
        << Verificar(cdataMalformado);
    // Nothing to read: an empty answer, body or result element.
    for (const std::string& vazia : {std::string(), std::string(" \r\n"), soap(""), soap(resultado(" ")),
                                     soap(resultado("<!-- nada -->"))})
        EXPECT_EQ(ElementoDaResposta(kResultados, "retEnviNFe", vazia, kNS), "") << vazia;
}

// An envelope holding more than one Body leaves in doubt which is the
// answer, whichever holds the reply and whatever prefix each is written
// with: refused naming them, as every other doubt is, also by the check of
// the raw envelope operation, which takes the body out as text. A Body
// elsewhere (in the header) is not the envelope's.
TEST(RespostasNFe, AnEnvelopeWithMoreThanOneBodyIsRefusedNamingThem) {
    const std::string ret = "<retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) + "\"><cStat>104</cStat></retEnviNFe>";
    const std::string resultado =
        "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">" + ret + "</nfeResultMsg>";
    const auto envelope = [](const std::string& conteudo) {
        return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">" + conteudo + "</soap:Envelope>";
    };
    const std::string corpo = "<soap:Body>" + resultado + "</soap:Body>";
    const std::string duas = "Resposta do webservice ambígua: <soap:Envelope> traz 2 elementos (<soap:Body>, <soap:Body>)";
    const std::vector<CasoDeResposta> casos = {
        {"the reply in both", envelope(corpo + corpo), "", duas},
        {"an empty body before the reply's", envelope("<soap:Body/>" + corpo), "", duas},
        {"an empty body after the reply's", envelope(corpo + "<soap:Body></soap:Body>"), "", duas},
        {"two prefixes", envelope(corpo + "<s:Body>" + resultado + "</s:Body>"), "",
         "Resposta do webservice ambígua: <soap:Envelope> traz 2 elementos (<soap:Body>, <s:Body>)"},
        {"four", envelope("<soap:Body/><soap:Body/><soap:Body/>" + corpo), "",
         "Resposta do webservice ambígua: <soap:Envelope> traz 4 elementos (<soap:Body>, <soap:Body>, <soap:Body>, ...)"},
        {"a Body in the header", envelope("<soap:Header><soap:Body/></soap:Header>" + corpo), ret, ""},
    };
    Conferir(casos);
    for (const CasoDeResposta& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string erro = Erro([&] { ExigirCorpoUnico(caso.resposta); });
        EXPECT_EQ(erro, caso.erro.empty() ? std::string(kSemErro) : caso.erro);
    }
}

// What no authority writes is refused before the answer is parsed, naming
// the bound and where it was passed: a start tag with more attributes than
// kMaxXmlAttributes (plain or prefixed, namespace declarations counted, a
// tag cut short included), more namespace declarations in force at an
// element than kMaxXmlNamespaceDeclarations (on the envelope and used in
// the reply, or spread over its ancestors), more distinct names than
// kMaxXmlNames (elements, prefixes nothing declares, processing
// instructions, entities nothing declares, declared namespaces), in the
// answer or in a reply it carries as text. At the bounds the answer is read.
TEST(RespostasNFe, AnswersBeyondWhatAnyAuthorityWritesAreRefusedNamingTheBound) {
    const auto envelope = [](const std::string& declaracoes, const std::string& corpo) {
        return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"" + declaracoes +
               "><soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">" + corpo +
               "</nfeResultMsg></soap:Body></soap:Envelope>";
    };
    // n attributes (after versao and xmlns) on the reply's start tag.
    const auto comAtributos = [](std::size_t n, const std::string& prefixo) {
        std::string tag = "<retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) + "\"";
        for (std::size_t i = 0; i < n; ++i) tag += " " + prefixo + "a" + std::to_string(i) + "=\"\"";
        return tag;
    };
    const auto ret = [&](std::size_t n, const std::string& prefixo = "", const std::string& conteudo = "") {
        return comAtributos(n, prefixo) + "><cStat>104</cStat>" + conteudo + "</retEnviNFe>";
    };
    // n prefixes declared on the envelope and each used in the reply: the
    // answer, and the reply as it is read (with the declarations it uses).
    const auto prefixos = [&](std::size_t n) {
        std::string declaracoes, usos;
        for (std::size_t i = 0; i < n; ++i) {
            declaracoes += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
            usos += "<p" + std::to_string(i) + ":x/>";
        }
        std::string lido = ret(0, "", usos);
        lido.insert(lido.find('>'), declaracoes);
        return std::pair(envelope(declaracoes, ret(0, "", usos)), lido);
    };
    // n children of the reply, each named by `nome(i)`.
    const auto filhos = [](std::size_t n, const std::function<std::string(std::size_t)>& nome) {
        std::string texto;
        for (std::size_t i = 0; i < n; ++i) texto += nome(i);
        return texto;
    };
    const std::size_t maxA = kMaxXmlAttributes, maxD = kMaxXmlNamespaceDeclarations, maxN = kMaxXmlNames;
    const std::string malformada = "Resposta do webservice malformada: ";
    const std::string atributos = malformada + "XML com atributos demais: <retEnviNFe> traz mais de " + std::to_string(maxA);
    const std::string declaracoes = malformada + "XML com declarações de namespace demais: ";
    const std::string maximoD = " (máximo " + std::to_string(maxD) + ")";
    const std::string nomes = malformada + "XML com nomes distintos demais: mais de " + std::to_string(maxN) + " até ";
    // The envelope, the result element and the reply declare one each.
    const std::size_t livres = maxD - 3;
    std::string noEnvelope, noCorpo;  // one declaration more than the bound leaves, half on each
    for (std::size_t i = 0; i <= livres; ++i)
        (i % 2 == 0 ? noEnvelope : noCorpo) += " xmlns:q" + std::to_string(i) + "=\"urn:q\"";
    // The names of the answer before those of the test: soap:Envelope,
    // xmlns:soap, its namespace, soap:Body, nfeResultMsg, xmlns, its
    // namespace, retEnviNFe, versao, the NF-e's namespace, cStat.
    const std::size_t livresN = maxN - 11;
    const auto elemento = [](std::size_t i) { return "<e" + std::to_string(i) + "/>"; };
    const auto semDeclaracao = [](std::size_t i) { return "<q" + std::to_string(i) + ":a/>"; };
    const auto instrucao = [](std::size_t i) { return "<?t" + std::to_string(i) + "?>"; };
    const auto namespaces = [](std::size_t i) { return "<a xmlns=\"urn:" + std::to_string(i) + "\"/>"; };
    const auto entidade = [](std::size_t i) { return "&e" + std::to_string(i) + ";"; };
    Conferir({
        {"attributes at the bound", envelope("", ret(maxA - 2)), ret(maxA - 2), ""},
        {"one attribute more", envelope("", ret(maxA - 1)), "", atributos},
        {"many attributes", envelope("", ret(20000)), "", atributos},
        {"many prefixed attributes", envelope(" xmlns:p=\"urn:p\"", ret(20000, "p:")), "", atributos},
        {"a start tag the answer ends inside", envelope("", comAtributos(20000, "")).substr(0, 150000), "", atributos},
        // The reply carries the declarations it uses from the envelope.
        {"declarations at the bound", prefixos(livres).first, prefixos(livres).second, ""},
        {"one declaration more", prefixos(livres + 1).first, "",
         declaracoes + std::to_string(maxD + 1) + " em vigor em <retEnviNFe>" + maximoD},
        {"declarations spread over the ancestors",
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"" + noEnvelope + "><soap:Body" +
             noCorpo + "><nfeResultMsg xmlns=\"urn:r\">" + ret(0) + "</nfeResultMsg></soap:Body></soap:Envelope>",
         "", declaracoes + std::to_string(maxD + 1) + " em vigor em <retEnviNFe>" + maximoD},
        {"names at the bound", envelope("", ret(0, "", filhos(livresN, elemento))), ret(0, "", filhos(livresN, elemento)),
         ""},
        {"one element name more", envelope("", ret(0, "", filhos(livresN + 1, elemento))), "",
         nomes + "\"e" + std::to_string(livresN) + "\""},
        {"prefixes nothing declares", envelope("", ret(0, "", filhos(100000, semDeclaracao))), "",
         nomes + "\"q" + std::to_string(livresN) + ":a\""},
        {"processing instructions", envelope("", ret(0, "", filhos(100000, instrucao))), "",
         nomes + "\"t" + std::to_string(livresN) + "\""},
        // Each declaration brings its namespace, the first also the name a.
        {"declared namespaces", envelope("", ret(0, "", filhos(100000, namespaces))), "",
         nomes + "\"urn:" + std::to_string(livresN - 1) + "\""},
        {"entities nothing declares", envelope("", ret(0, "", filhos(100000, entidade))), "",
         nomes + "\"e" + std::to_string(livresN) + "\""},
        {"a reply sent as text", envelope("", test::Escapado(ret(maxA - 1))), "",
         atributos + " (retorno enviado como texto em <nfeResultMsg>)"},
        {"a reply sent in CDATA", envelope("", "<![CDATA[" + ret(maxA - 1) + "]]>"), "",
         atributos + " (retorno enviado em CDATA em <nfeResultMsg>)"},
    });
    // The raw envelope operation's check refuses the same answers.
    const std::string erro = Erro([&] { VerificarRespostaNFe(envelope("", ret(maxA - 1)), ret(maxA - 1), kNS); });
    EXPECT_EQ(erro, atributos);
}

// A result element of a great many empty CDATA sections at the size bound
// holds nothing to read; walking it keeps nothing for each section, so the
// process grows by a small part of the answer (a node kept for each grew it
// by about twelve times the answer).
TEST(RespostasNFe, AResultOfCountlessEmptySectionsIsWalkedKeepingNothingForEach) {
    std::string secoes;
    while (secoes.size() < kTamanhoMaximoResposta - 4096) secoes += "<![CDATA[]]>";
    const std::string resposta =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">" + secoes +
        "</nfeResultMsg></soap:Body></soap:Envelope>";
    secoes = std::string();
    const long crescimento = test::PeakGrowthKiBInChild([&] {
        if (!ElementoDaResposta(kResultados, "retEnviNFe", resposta, kNS).empty()) ::_exit(3);
    });
    EXPECT_GE(crescimento, 0) << "the walk failed or read something";
    EXPECT_LT(crescimento, static_cast<long>(2 * resposta.size() / 1024))
        << "KiB grown, for an answer of " << resposta.size() / 1024 << " KiB";
}

// Texts in an encoding other than UTF-8, or holding a NUL byte, are refused
// naming it, whether or not anything in them can be told apart as the
// reply: the parser would read them in that encoding (or stop at the NUL
// and call the answer sound) while the bounds and the walk count bytes.
// Undeclared entities are refused at the first. A UTF-8 byte-order mark is
// UTF-8 and read.
TEST(RespostasNFe, AnswersNotInUtf8OrHoldingANulAreRefusedNamingWhy) {
    const std::string status = "<retEnviNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) +
                               "\"><tpAmb>2</tpAmb><cStat>103</cStat><xMotivo>Lote recebido</xMotivo></retEnviNFe>";
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/"
        "soap-envelope\"><soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">" +
        status + "</nfeResultMsg></soap:Body></soap:Envelope>";
    // Each ASCII character widened to `largura` bytes, its byte in place `onde`.
    const auto largo = [&envelope](std::size_t largura, std::size_t onde, const std::string& marca) {
        std::string texto = marca;
        for (const char c : envelope) {
            std::string unidade(largura, '\0');
            unidade[onde] = c;
            texto += unidade;
        }
        return texto;
    };
    // EBCDIC (code page 037) of the few characters the answer's start needs;
    // the rest stands as a Latin letter would.
    std::string ebcdic = "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7F\xF1\x4B\xF0\x7F\x6F\x6E";
    ebcdic += "\x4C\xA2\x96\x81\x97\x7A\xC5\x95\xA5\x85\x93\x96\x97\x85\x61\x6E";
    std::string comNulo = envelope;
    comNulo.insert(comNulo.find("<cStat>"), 1, '\0');
    std::string entidades = envelope;
    std::string referencias;
    for (int i = 0; i < 1000; ++i) referencias += "&x;";
    entidades.insert(entidades.find("Lote recebido"), referencias);

    const std::string malformada = "Resposta do webservice malformada: ";
    const std::vector<CasoDeResposta> casos = {
        {"UTF-16LE with its mark", largo(2, 0, "\xFF\xFE"), "", malformada + "XML em codificação UTF-16LE não é aceito"},
        {"UTF-16BE with its mark", largo(2, 1, "\xFE\xFF"), "", malformada + "XML em codificação UTF-16BE não é aceito"},
        {"UTF-16LE without a mark", largo(2, 0, ""), "", malformada + "XML em codificação UTF-16LE não é aceito"},
        {"UTF-32LE with its mark", largo(4, 0, std::string("\xFF\xFE\0\0", 4)), "",
         malformada + "XML em codificação UTF-32LE não é aceito"},
        {"UTF-32BE with its mark", largo(4, 3, std::string("\0\0\xFE\xFF", 4)), "",
         malformada + "XML em codificação UTF-32BE não é aceito"},
        {"UTF-32 without a mark", largo(4, 3, ""), "", malformada + "XML em codificação"},
        {"EBCDIC", ebcdic, "", malformada + "XML em codificação EBCDIC não é aceito"},
        {"a NUL byte inside", comNulo, "",
         malformada + "XML com byte nulo na posição " + std::to_string(comNulo.find('\0')) + " não é aceito"},
        {"a NUL byte at the end", envelope + std::string(1, '\0'), "", malformada + "XML com byte nulo"},
        {"undeclared entities", entidades, "", malformada + "XML mal formado na linha 1: Entity 'x' not defined"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + envelope, status, ""},
    };
    Conferir(casos);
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

// Over the wire: a reply in another namespace, a reply padded to 32 MiB, an
// envelope with two bodies and a reply with more attributes than any
// authority writes are refused by the operation that asked, and the next
// call is answered.
TEST_F(RespostasDaAutoridade, ForeignAndOversizedRepliesAreRefusedByTheOperation) {
    struct Caso {
        const char* comportamento;
        const char* erro;
    } casos[] = {
        {R"({"reply_namespace": "urn:outro"})", "Resposta do webservice fora do namespace da NF-e"},
        // Not even read whole: the transfer stops at the bound.
        {R"({"pad_bytes": 33554432})", "Resposta maior que 8388608 bytes"},
        {R"({"soap_bodies": 2})",
         "Resposta do webservice ambígua: <soap:Envelope> traz 2 elementos (<soap:Body>, <soap:Body>)"},
        {R"({"reply_attributes": 300})",
         "Resposta do webservice malformada: XML com atributos demais: <retConsStatServ> traz mais de 256"},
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
