// How every operation reads its reply: once, as XML, each field's text
// decoded on its own. Escaped markup in a text field (authorities quote
// values in their reasons) stays text and never becomes the status; all
// five predefined entities are decoded; a reply sent as escaped text or in
// CDATA is decoded once as a whole and then read the same way; a reply with
// no result element or the 3.10 one is read; NF-e elements are found by
// their namespace, whatever prefix the reply writes them with; a SOAP
// header is never taken for the body, whatever it holds; and a body in
// doubt is refused. The replies come through the component's transmission
// hook, so that every form reaches every operation byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WebServicesSupport.h"
#include "nfe_component/VrelNFeWebServicesComum.h"

namespace vrel {
namespace {

constexpr const char* kNS = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kAmostra03 = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
constexpr const char* kChave03 = "35180834128745000152550010000476491552806942";
constexpr const char* kCNPJ = "34128745000152";

// A text field holding escaped markup that names another status, before
// the status itself (as the application version comes in every reply).
constexpr const char* kVerAplic = "<verAplic>SP&lt;cStat&gt;999&lt;/cStat&gt;</verAplic>";
constexpr const char* kDh = "<dhRecbto>2018-08-20T10:00:00-03:00</dhRecbto>";

std::string Raiz(const std::string& nome, const std::string& versao) {
    return "<" + nome + " versao=\"" + versao + "\" xmlns=\"" + kNS + "\">";
}

std::string Protocolo() {
    return std::string("<protNFe versao=\"4.00\"><infProt Id=\"ID135180000000001\"><tpAmb>1</tpAmb>") + kVerAplic +
           "<chNFe>" + kChave03 + "</chNFe>" + kDh +
           "<nProt>135180000000001</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e de D&apos;Avila"
           "</xMotivo></infProt></protNFe>";
}

// The forms of one reply element: as written, sent as escaped text, with
// every NF-e element under the prefix ns2 declared on the envelope, straight
// in the SOAP body (no result element), in a CDATA section, in the result
// element of the 3.10 service, and prefixed with ns2 bound on the result
// element while a SOAP header holds the same text with ns2 bound elsewhere
// (a proxy's echo). Then the forms no reading can trust: two reply
// elements in the result element, two result elements in the body, a body
// holding a SOAP fault instead, two bodies in the envelope, and a reply
// element with more attributes than any authority writes.
enum class TForma {
    Simples,
    Escapada,
    Prefixada,
    SemResultado,
    CDATA,
    Resultado310,
    CabecalhoComEco,
    DuasRespostas,
    DoisResultados,
    ElementoEstranho,
    DoisCorpos,
    AtributosDemais
};

// Every element of the text under the prefix ns2, its default namespace
// declaration dropped.
std::string ComPrefixo(const std::string& resposta) {
    std::string corpo;
    for (std::size_t i = 0; i < resposta.size(); ++i) {
        corpo += resposta[i];
        if (resposta[i] == '<') corpo += resposta[i + 1] == '/' ? (++i, "/ns2:") : "ns2:";
    }
    const std::string padrao = std::string(" xmlns=\"") + kNS + "\"";
    corpo.erase(corpo.find(padrao), padrao.size());
    return corpo;
}

std::string Envelope(const std::string& resposta, TForma forma, const std::string& resultado310 = "") {
    const std::string soap = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                             "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"";
    const std::string resultado = "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/Servico4\">";
    const std::string nfe2 = std::string(" xmlns:ns2=\"") + kNS + "\"";
    switch (forma) {
        case TForma::SemResultado: return soap + "><soap:Body>" + resposta + "</soap:Body></soap:Envelope>";
        case TForma::CDATA:
            return soap + "><soap:Body>" + resultado + "<![CDATA[" + resposta + "]]></nfeResultMsg></soap:Body></soap:Envelope>";
        case TForma::Resultado310:
            return soap + "><soap:Header><nfeCabecMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/Servico2\"><cUF>35"
                          "</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg></soap:Header><soap:Body><" + resultado310 +
                   " xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/Servico2\">" + resposta + "</" + resultado310 +
                   "></soap:Body></soap:Envelope>";
        case TForma::CabecalhoComEco:
            return soap + "><soap:Header><eco xmlns:ns2=\"urn:proxy\">" + ComPrefixo(resposta) +
                   "</eco></soap:Header><soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/Servico4\"" +
                   nfe2 + ">" + ComPrefixo(resposta) + "</nfeResultMsg></soap:Body></soap:Envelope>";
        case TForma::DuasRespostas:
            return soap + "><soap:Body>" + resultado + resposta + resposta + "</nfeResultMsg></soap:Body></soap:Envelope>";
        case TForma::DoisResultados:
            return soap + "><soap:Body>" + resultado + resposta + "</nfeResultMsg>" + resultado + resposta +
                   "</nfeResultMsg></soap:Body></soap:Envelope>";
        case TForma::ElementoEstranho:
            return soap + "><soap:Body><soap:Fault><soap:Reason><soap:Text>" + resposta +
                   "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
        case TForma::DoisCorpos:
            return soap + "><soap:Body>" + resultado + resposta + "</nfeResultMsg></soap:Body><soap:Body>" +
                   resultado + resposta + "</nfeResultMsg></soap:Body></soap:Envelope>";
        case TForma::AtributosDemais: {
            std::string atributos;
            for (int i = 0; i < 300; ++i) atributos += " a" + std::to_string(i) + "=\"\"";
            std::string muitos = resposta;
            muitos.insert(muitos.find(' '), atributos);
            return soap + "><soap:Body>" + resultado + muitos + "</nfeResultMsg></soap:Body></soap:Envelope>";
        }
        default: break;
    }
    std::string corpo = resposta;
    std::string declaracao;
    if (forma == TForma::Escapada) {
        corpo = test::Escapado(resposta);
    } else if (forma == TForma::Prefixada) {
        corpo = ComPrefixo(resposta);
        declaracao = nfe2;
    }
    return soap + declaracao + "><soap:Body>" + resultado + corpo + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

const char* NomeDaForma(TForma forma) {
    switch (forma) {
        case TForma::Simples: return "plain";
        case TForma::Escapada: return "escaped";
        case TForma::Prefixada: return "prefixed";
        case TForma::SemResultado: return "no result element";
        case TForma::CDATA: return "CDATA";
        case TForma::Resultado310: return "3.10 result element";
        case TForma::CabecalhoComEco: return "header echoing the reply";
        case TForma::DuasRespostas: return "two replies";
        case TForma::DoisResultados: return "two result elements";
        case TForma::DoisCorpos: return "two bodies";
        case TForma::AtributosDemais: return "attributes past the bound";
        default: return "a fault in the body";
    }
}

// What an operation read: its status and reason, and whatever else the
// case checks ("" when sound).
struct TLido {
    int cStat = 0;
    std::string motivo;
    std::string problema;
};

struct Operacao {
    const char* nome;
    const char* resultado310;  // the result element the 3.10 service answered with
    std::string resposta;
    int cStat;
    std::string motivo;
    std::function<TLido(test::ComponenteNFe&)> executar;
};

class LeituraDasRespostas : public test::ComFakeAuthority {
protected:
    void SetUp() override {
        test::ComFakeAuthority::SetUp();
        if (IsSkipped()) return;
        VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra03);
    }
    // A component of its own answered by `envelope`, with sample 03 loaded
    // when asked.
    std::unique_ptr<test::ComponenteNFe> Componente(const std::string& envelope, bool comNota) {
        auto comp = std::make_unique<test::ComponenteNFe>();
        autoridade->ConfigurarComponente(*comp->nfe);
        comp->nfe->OnTransmit = [envelope](const std::string&, const std::string&, const std::string&,
                                           const std::string&, std::string& resposta, int&, int&) {
            resposta = envelope;
        };
        if (comNota) {
            EXPECT_TRUE(comp->Notas().LoadFromString(test::NFeDaAmostra(kAmostra03), false));
        }
        return comp;
    }
};

// The invoice's processed form holds the protocol it was given and reads
// back with it.
std::string ProblemaDoNFeProc(NotaFiscal& nota) {
    if (!nota.Confirmada()) return "not confirmed (" + std::to_string(nota.cStat()) + ")";
    test::ComponenteNFe leitor;
    if (!leitor.Notas().LoadFromString(nota.XMLOriginal(), false)) return "nfeProc not loaded";
    const TProcNFe& proc = leitor.Notas().Items(0)->NFe().procNFe;
    if (proc.nProt != "135180000000001" || proc.cStat != 100) return "nfeProc read back " + proc.nProt;
    return {};
}

// Every operation with a reply that names another status in a text field
// before its own, and what it must read.
std::vector<Operacao> Operacoes() {
    return {
        {"status", "nfeStatusServicoNF2Result",
         Raiz("retConsStatServ", "4.00") + "<tpAmb>1</tpAmb>" + kVerAplic +
             "<cStat>107</cStat><xMotivo>Servico de D&apos;Avila</xMotivo><cUF>35</cUF>" + kDh +
             "<tMed>1</tMed></retConsStatServ>",
         107, "Servico de D'Avila",
         [](test::ComponenteNFe& c) {
             TNFeStatusServico& s = c.nfe->WebServices().StatusServico();
             s.Executar();
             return TLido{s.cStat(), s.xMotivo(), s.verAplic() == "SP<cStat>999</cStat>" ? "" : s.verAplic()};
         }},
        {"asynchronous send", "nfeAutorizacaoLoteResult",
         Raiz("retEnviNFe", "4.00") + "<tpAmb>1</tpAmb>" + kVerAplic +
             "<cStat>103</cStat><xMotivo>Lote de D&apos;Avila recebido</xMotivo><cUF>35</cUF>" + kDh +
             "<infRec><nRec>351000000000001</nRec><tMed>1</tMed></infRec></retEnviNFe>",
         103, "Lote de D'Avila recebido",
         [](test::ComponenteNFe& c) {
             TNFeRecepcao& e = c.nfe->WebServices().Enviar();
             e.SetLote("1");
             e.Sincrono = false;
             e.Executar();
             return TLido{e.cStat(), e.xMotivo(), e.Recibo() == "351000000000001" ? "" : "receipt " + e.Recibo()};
         }},
        {"synchronous send", "nfeAutorizacaoLoteResult",
         Raiz("retEnviNFe", "4.00") + "<tpAmb>1</tpAmb>" + kVerAplic +
             "<cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF>" + kDh + Protocolo() + "</retEnviNFe>",
         100, "Autorizado o uso da NF-e de D'Avila",
         [](test::ComponenteNFe& c) {
             TNFeRecepcao& e = c.nfe->WebServices().Enviar();
             e.SetLote("1");
             e.Sincrono = true;
             e.Executar();
             return TLido{e.cStat(), e.xMotivo(), ProblemaDoNFeProc(*c.Notas().Items(0))};
         }},
        {"receipt polling", "nfeRetAutorizacaoLoteResult",
         Raiz("retConsReciNFe", "4.00") + "<tpAmb>1</tpAmb>" + kVerAplic +
             "<nRec>351000000000001</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF>" + kDh +
             Protocolo() + "</retConsReciNFe>",
         100, "Autorizado o uso da NF-e de D'Avila",
         [](test::ComponenteNFe& c) {
             TNFeRetRecepcao& r = c.nfe->WebServices().Retorno();
             r.SetRecibo("351000000000001");
             r.ExecutarAte(1);
             return TLido{r.cStat(), r.xMotivo(), ProblemaDoNFeProc(*c.Notas().Items(0))};
         }},
        {"protocol query", "nfeConsultaNF2Result",
         Raiz("retConsSitNFe", "4.00") + "<tpAmb>1</tpAmb>" + kVerAplic +
             "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e de D&apos;Avila</xMotivo><cUF>35</cUF>" + kDh +
             "<chNFe>" + kChave03 + "</chNFe>" + Protocolo() + "</retConsSitNFe>",
         100, "Autorizado o uso da NF-e de D'Avila",
         [](test::ComponenteNFe& c) {
             c.nfe->Consultar();
             const TNFeConsulta& q = c.nfe->WebServices().Consulta();
             return TLido{q.cStat(), q.XMotivo(), ProblemaDoNFeProc(*c.Notas().Items(0))};
         }},
        {"voiding", "nfeInutilizacaoNF2Result",
         Raiz("retInutNFe", "4.00") + "<infInut><tpAmb>1</tpAmb>" + kVerAplic +
             "<cStat>102</cStat><xMotivo>Inutilizacao de D&apos;Avila homologada</xMotivo><cUF>35</cUF><ano>26</ano>"
             "<CNPJ>" + kCNPJ + "</CNPJ><mod>55</mod><serie>1</serie><nNFIni>5</nNFIni><nNFFin>6</nNFFin>" + kDh +
             "<nProt>135260000000009</nProt></infInut></retInutNFe>",
         102, "Inutilizacao de D'Avila homologada",
         [](test::ComponenteNFe& c) {
             c.nfe->Inutilizar(kCNPJ, "Numeracao pulada por falha no sistema", 2026, 1, 5, 6);
             const TNFeInutilizacao& i = c.nfe->WebServices().Inutilizacao();
             return TLido{i.cStat(), i.xMotivo(), i.Protocolo == "135260000000009" ? "" : "protocol " + i.Protocolo};
         }},
        {"register query", "consultaCadastro2Result",
         Raiz("retConsCad", "2.00") + "<infCons>" + kVerAplic +
             "<cStat>111</cStat><xMotivo>Consulta de D&apos;Avila com 1 ocorrencia</xMotivo><UF>SP</UF><CNPJ>" +
             kCNPJ + "</CNPJ><dhCons>2018-08-20T10:00:00-03:00</dhCons><cUF>35</cUF><infCad><IE>123456789012</IE>"
             "<CNPJ>" + kCNPJ + "</CNPJ><UF>SP</UF><cSit>1</cSit><xNome>D&apos;Avila Ltda</xNome></infCad>"
             "</infCons></retConsCad>",
         111, "Consulta de D'Avila com 1 ocorrencia",
         [](test::ComponenteNFe& c) {
             TNFeConsultaCadastro& r = c.nfe->WebServices().ConsultaCadastro();
             r.SetCNPJ(kCNPJ);
             r.Executar();
             const std::string nome =
                 r.RetConsCad().InfCad.Count() > 0 ? r.RetConsCad().InfCad.Items(0)->xNome : std::string();
             return TLido{r.cStat(), r.xMotivo(), nome == "D'Avila Ltda" ? "" : "name " + nome};
         }},
        {"correction letter", "nfeRecepcaoEventoResult",
         Raiz("retEnvEvento", "1.00") + "<idLote>21</idLote><tpAmb>1</tpAmb>" + kVerAplic +
             "<cOrgao>35</cOrgao><cStat>128</cStat><xMotivo>Lote de D&apos;Avila processado</xMotivo>"
             "<retEvento versao=\"1.00\"><infEvento Id=\"ID135180000000002\"><tpAmb>1</tpAmb>" + kVerAplic +
             "<cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado</xMotivo><chNFe>" + kChave03 +
             "</chNFe><tpEvento>110110</tpEvento><xEvento>Carta de Correcao</xEvento><nSeqEvento>1</nSeqEvento>"
             "<dhRegEvento>2018-08-20T10:00:00-03:00</dhRegEvento><nProt>135180000000002</nProt></infEvento>"
             "</retEvento></retEnvEvento>",
         128, "Lote de D'Avila processado",
         [](test::ComponenteNFe& c) {
             c.nfe->EventoNFe().Evento.Clear();
             test::NovoEvento(*c.nfe, kChave03, kCNPJ, teCCe, 1).detEvento.xCorrecao =
                 "Endereco de entrega: Rua das Flores, numero 10";
             c.nfe->EnviarEvento(21);
             const TNFeEnvEvento& e = c.nfe->WebServices().EnvEvento();
             const TRetInfEvento& r = c.nfe->EventoNFe().Evento[0].RetInfEvento;
             const bool guardado = r.cStat == 135 && r.nProt == "135180000000002" &&
                                   r.XML.find("<procEventoNFe") != std::string::npos &&
                                   r.XML.find("135180000000002") != std::string::npos;
             return TLido{e.cStat(), e.xMotivo(), guardado ? "" : "event " + std::to_string(r.cStat)};
         }},
        {"distribution", "nfeDistDFeInteresseResult",
         Raiz("retDistDFeInt", "1.01") + "<tpAmb>1</tpAmb>" + kVerAplic +
             "<cStat>137</cStat><xMotivo>Nenhum documento de D&apos;Avila localizado</xMotivo>"
             "<dhResp>2018-08-20T10:00:00-03:00</dhResp><ultNSU>000000000000000</ultNSU>"
             "<maxNSU>000000000000000</maxNSU></retDistDFeInt>",
         137, "Nenhum documento de D'Avila localizado",
         [](test::ComponenteNFe& c) {
             c.nfe->DistribuicaoDFePorUltNSU(35, kCNPJ, "0");
             const TRetDistDFeInt& r = c.nfe->WebServices().DistribuicaoDFe().retDistDFeInt();
             return TLido{r.cStat, r.xMotivo, r.verAplic == "SP<cStat>999</cStat>" ? "" : r.verAplic};
         }},
    };
}

TEST_F(LeituraDasRespostas, EveryOperationReadsEachFieldOnceWhateverTheForm) {
    for (const Operacao& op : Operacoes()) {
        for (const TForma forma : {TForma::Simples, TForma::Escapada, TForma::Prefixada, TForma::SemResultado,
                                   TForma::CDATA, TForma::Resultado310, TForma::CabecalhoComEco}) {
            SCOPED_TRACE(std::string(op.nome) + ", " + NomeDaForma(forma));
            const auto comp = Componente(Envelope(op.resposta, forma, op.resultado310), true);
            TLido lido;
            try {
                lido = op.executar(*comp);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "raised: " << e.what();
                continue;
            }
            EXPECT_EQ(lido.cStat, op.cStat);
            EXPECT_EQ(lido.motivo, op.motivo);
            EXPECT_EQ(lido.problema, "");
        }
    }
}

// An element of an NF-e name in another namespace is not the NF-e's: a
// status written under a foreign prefix, or unprefixed under a foreign
// default namespace, is never read for the reply's.
TEST_F(LeituraDasRespostas, ElementsOfAnotherNamespaceAreNotTakenForTheNFes) {
    const std::string resposta = Raiz("retConsStatServ", "4.00") +
                                 "<tpAmb>1</tpAmb><x:cStat xmlns:x=\"urn:outro\">999</x:cStat>"
                                 "<cStat>107</cStat><xMotivo>Servico em Operacao</xMotivo></retConsStatServ>";
    const auto comp = Componente(Envelope(resposta, TForma::Prefixada), false);
    TNFeStatusServico& s = comp->nfe->WebServices().StatusServico();
    EXPECT_TRUE(s.Executar());
    EXPECT_EQ(s.cStat(), 107);
}

// Where the envelope leaves in doubt which element is the reply, or the
// reply is of a shape no authority writes, every operation refuses the
// answer with a text naming what came.
TEST_F(LeituraDasRespostas, EveryOperationRefusesABodyInDoubtNamingIt) {
    const struct {
        TForma forma;
        const char* erro;
    } formas[] = {
        {TForma::DuasRespostas, "Resposta do webservice ambígua: <nfeResultMsg> traz 2 elementos"},
        {TForma::DoisResultados, "Resposta do webservice ambígua: <soap:Body> traz 2 elementos (<nfeResultMsg>, "
                                 "<nfeResultMsg>)"},
        {TForma::ElementoEstranho, "Resposta do webservice sem o elemento de retorno: <soap:Body> traz <soap:Fault>"},
        {TForma::DoisCorpos, "Resposta do webservice ambígua: <soap:Envelope> traz 2 elementos (<soap:Body>, "
                             "<soap:Body>)"},
        {TForma::AtributosDemais, "Resposta do webservice malformada: XML com atributos demais: <ret"},
    };
    for (const Operacao& op : Operacoes()) {
        for (const auto& f : formas) {
            SCOPED_TRACE(std::string(op.nome) + ", " + NomeDaForma(f.forma));
            const auto comp = Componente(Envelope(op.resposta, f.forma), true);
            const std::string erro = test::ErrorTextOf<std::exception>([&] { op.executar(*comp); });
            EXPECT_NE(erro.find(f.erro), std::string::npos) << erro;
        }
    }
}

// The raw envelope operation takes the body out as text: an envelope with
// two bodies is refused as by every other operation, whether the first
// holds the reply or nothing, and one body is read.
TEST_F(LeituraDasRespostas, TheRawEnvelopeOperationRefusesTwoBodies) {
    const std::string ret = Raiz("retConsStatServ", "4.00") + "<tpAmb>1</tpAmb><cStat>107</cStat>"
                            "<xMotivo>Servico em Operacao</xMotivo></retConsStatServ>";
    const std::string resultado =
        "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\">" + ret + "</nfeResultMsg>";
    const std::string soap = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">";
    const std::string corpo = "<soap:Body>" + resultado + "</soap:Body>";
    const std::string duas = "Resposta do webservice ambígua: <soap:Envelope> traz 2 elementos (<soap:Body>, <soap:Body>)";
    const struct {
        const char* nome;
        std::string envelope;
        std::string erro;  // "" when read
    } casos[] = {
        {"one body", soap + corpo + "</soap:Envelope>", ""},
        {"the reply in both", soap + corpo + corpo + "</soap:Envelope>", duas},
        {"an empty body first", soap + "<soap:Body/>" + corpo + "</soap:Envelope>", duas},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto comp = Componente(caso.envelope, false);
        TNFeEnvioWebService& envio = comp->nfe->WebServices().EnvioWebService();
        envio.URLEnvio = "https://127.0.0.1:1/SP/NFeStatusServico4";
        envio.SoapActionEnvio = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF";
        envio.XMLEnvio = "<consStatServ xmlns=\"" + std::string(kNS) +
                         "\" versao=\"4.00\"><tpAmb>1</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
        const std::string erro = test::ErrorTextOf<std::exception>([&] { envio.Executar(); });
        if (caso.erro.empty()) {
            EXPECT_EQ(erro, "<no exception>");
            EXPECT_EQ(envio.RetWS(), resultado);
        } else {
            EXPECT_NE(erro.find(caso.erro), std::string::npos) << erro;
        }
    }
}

// Protocols copied out of a receipt reply with thousands of them (about
// 2 MiB, a signature prefix declared once on the reply): each invoice's
// nfeProc gets its own protocol, carrying the declarations it uses.
TEST_F(LeituraDasRespostas, ProtocolsOfALargeReceiptReplyAreCopiedWithTheirNamespaces) {
    const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
    std::string resposta = Raiz("retConsReciNFe", "4.00");
    resposta.insert(resposta.size() - 1, " xmlns:ns0=\"" + dsig + "\"");
    resposta += std::string("<tpAmb>1</tpAmb><verAplic>SP</verAplic><nRec>351000000000001</nRec><cStat>104</cStat>"
                            "<xMotivo>Lote processado</xMotivo><cUF>35</cUF>") + kDh;
    const int quantidade = 16000;
    for (int i = 0; i < quantidade; ++i) {
        const std::string n = std::to_string(100000000000000 + i);
        const std::string chave = i + 1 == quantidade ? std::string(kChave03)
                                                      : "3518083412874500015255001" + std::to_string(1000000000000000000LL + i);
        resposta += "<protNFe versao=\"4.00\"><infProt Id=\"ID" + n + "\"><tpAmb>1</tpAmb><chNFe>" +
                    chave.substr(0, 44) + "</chNFe>" + kDh + "<nProt>" + n +
                    "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt><ns0:Signature>"
                    "<ns0:SignatureValue>AA==</ns0:SignatureValue></ns0:Signature></protNFe>";
    }
    resposta += "</retConsReciNFe>";
    ASSERT_GT(resposta.size(), 2u * 1024 * 1024);

    const std::vector<std::string> protocolos = ElementosNFe(resposta, "protNFe");
    ASSERT_EQ(protocolos.size(), static_cast<std::size_t>(quantidade));
    for (const std::string& p : {protocolos.front(), protocolos.back()})
        EXPECT_EQ(p.rfind("<protNFe versao=\"4.00\" xmlns=\"" + std::string(kNS) + "\" xmlns:ns0=\"" + dsig + "\">", 0), 0u)
            << p.substr(0, 200);

    const auto comp = Componente(Envelope(resposta, TForma::Simples), true);
    TNFeRetRecepcao& r = comp->nfe->WebServices().Retorno();
    r.SetRecibo("351000000000001");
    EXPECT_TRUE(r.ExecutarAte(1));
    NotaFiscal& nota = *comp->Notas().Items(0);
    ASSERT_TRUE(nota.Confirmada());
    EXPECT_EQ(nota.NFe().procNFe.nProt, std::to_string(100000000000000 + quantidade - 1));
    EXPECT_NE(nota.XMLOriginal().find("xmlns:ns0=\"" + dsig + "\"><infProt Id=\"ID" +
                                      std::to_string(100000000000000 + quantidade - 1)),
              std::string::npos);
}

}  // namespace
}  // namespace vrel
