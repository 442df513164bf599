// The reply element of an NF-e operation taken out of the authority's raw
// answer, in the forms authorities send it, and the checks every answer
// passes before anything of it is read.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/XmlNamespaceScope.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeXmlCheck.h"

namespace vrel {

namespace {

std::string_view LocalDe(std::string_view nome) {
    const std::size_t doisPontos = nome.find(':');
    return doisPontos == std::string_view::npos ? nome : nome.substr(doisPontos + 1);
}

bool EmBranco(std::string_view texto) { return texto.find_first_not_of(" \t\r\n") == std::string_view::npos; }

void ExigirTamanho(const std::string& resposta) {
    if (resposta.size() > kTamanhoMaximoResposta)
        throw EVrelNFeException("Resposta do webservice grande demais: " + std::to_string(resposta.size()) +
                                " bytes (máximo " + std::to_string(kTamanhoMaximoResposta) + ")");
}

[[noreturn]] void Malformada(const EVrelDFeException& e, const std::string& origem = {}) {
    throw EVrelNFeException("Resposta do webservice malformada: " + std::string(e.what()) + origem);
}

void ExigirNameSpace(std::string_view nome, const std::string& uri, const std::string& nameSpace) {
    if (!nameSpace.empty() && uri != nameSpace)
        throw EVrelNFeException("Resposta do webservice fora do namespace da NF-e: <" + std::string(LocalDe(nome)) +
                                "> em \"" + uri + "\", esperado \"" + nameSpace + "\"");
}

// The local name of the first element of a text (after any declaration,
// comment or processing instruction), without its prefix; empty when the
// text does not start with an element.
std::string NomeDoPrimeiroElemento(const std::string& texto) {
    std::size_t p = 0;
    for (;;) {
        p = texto.find('<', p);
        if (p == std::string::npos || p + 1 >= texto.size()) return {};
        const char c = texto[p + 1];
        if (c != '?' && c != '!') break;
        p += 2;
    }
    std::size_t fim = p + 1;
    while (fim < texto.size() && std::string_view(" \t\r\n/>").find(texto[fim]) == std::string_view::npos) ++fim;
    return std::string(LocalDe(std::string_view(texto).substr(p + 1, fim - p - 1)));
}

TXmlElementNamespace ElementoBemFormado(const std::string& texto, const std::string& nome) {
    try {
        return WellFormedXmlElementNamespace(texto, nome);
    } catch (const EVrelDFeException& e) {
        Malformada(e);
    }
}

constexpr std::size_t kNomeados = kXmlOutlineKept;  // elements a refusal names

// The levels of an answer the walk reads: the envelope, its body, a
// "...Response" element, the result element and the reply inside it.
constexpr std::size_t kNiveis = 5;

// Elements of one place: how many, and the first few (as the parse kept
// them), to read the one or name them.
struct TElementos {
    std::vector<const TXmlOutlineElement*> primeiros;
    std::size_t quantos = 0;
};

TElementos Elementos(const TXmlOutline& esboco, const std::vector<std::size_t>& guardados, std::size_t quantos) {
    TElementos elementos;
    for (const std::size_t i : guardados) elementos.primeiros.push_back(&esboco.elements[i]);
    elementos.quantos = quantos;
    return elementos;
}

// The elements directly inside one (the document: the root).
TElementos FilhosDe(const TXmlOutline& esboco, const TXmlOutlineElement& pai) {
    return Elementos(esboco, pai.children, pai.childCount);
}

// The refusal of a place holding several elements, naming the first few.
[[noreturn]] void Ambigua(const std::string& onde, const std::vector<std::string>& primeiros, std::size_t quantos) {
    std::string nomes;
    for (std::size_t i = 0; i < primeiros.size(); ++i) nomes += (i == 0 ? "<" : ", <") + primeiros[i] + ">";
    if (quantos > kNomeados) nomes += ", ...";
    throw EVrelNFeException("Resposta do webservice ambígua: " + onde + " traz " + std::to_string(quantos) +
                            " elementos (" + nomes + ")");
}

[[noreturn]] void Ambigua(const std::string& onde, const TElementos& elementos) {
    std::vector<std::string> nomes;
    for (const TXmlOutlineElement* e : elementos.primeiros) nomes.push_back(e->name);
    Ambigua(onde, nomes, elementos.quantos);
}

// The root element of an answer that is a SOAP envelope.
const TXmlOutlineElement* EnvelopeDe(const TElementos& raiz) {
    if (raiz.quantos != 1 || LocalDe(raiz.primeiros.front()->name) != "Envelope") return nullptr;
    return raiz.primeiros.front();
}

// The envelope's Body (none when it has none); an envelope with more than
// one leaves a doubt which is the answer and is refused.
const TXmlOutlineElement* CorpoDoEnvelope(const TXmlOutline& esboco, const TXmlOutlineElement& envelope) {
    const TElementos corpos = Elementos(esboco, envelope.apart, envelope.apartCount);
    if (corpos.quantos > 1) Ambigua("<" + envelope.name + ">", corpos);
    return corpos.quantos == 0 ? nullptr : corpos.primeiros.front();
}

// The answer's outline from its one parse, `niveis` deep: the envelope's
// Body is set apart, wherever it stands among the envelope's children.
TXmlOutline EsbocoDa(const std::string& resposta, std::size_t niveis = kNiveis, std::string_view procurado = {}) {
    return WellFormedXmlOutline(resposta, {niveis, "Body", procurado});
}

// An envelope with more than one Body is refused, read from the outline.
void CorpoUnicoNoEsboco(const TXmlOutline& esboco) {
    if (const TXmlOutlineElement* envelope = EnvelopeDe(FilhosDe(esboco, esboco.elements.front())))
        CorpoDoEnvelope(esboco, *envelope);
}

// The same check by a walk over a text that does not parse (it is refused
// as malformed once its body was found not empty): two bodies are still
// named as such.
void CorpoUnicoPorTexto(const std::string& resposta) {
    std::optional<XmlChildNode> raiz;
    std::size_t elementos = 0;
    ForEachXmlChildNode(resposta, std::string_view::npos, [&](const XmlChildNode& no) {
        if (no.kind != XmlChildNode::Kind::Element) return;
        if (elementos++ == 0) raiz = no;
    });
    if (elementos != 1 || LocalDe(raiz->name) != "Envelope") return;
    std::vector<std::string> corpos;
    std::size_t quantos = 0;
    ForEachXmlChildNode(resposta, raiz->begin, [&](const XmlChildNode& no) {
        if (no.kind != XmlChildNode::Kind::Element || LocalDe(no.name) != "Body") return;
        if (corpos.size() < kNomeados) corpos.emplace_back(no.name);
        ++quantos;
    });
    if (quantos > 1) Ambigua("<" + std::string(raiz->name) + ">", corpos, quantos);
}

// The reply element of the raw envelope operation checked, given where the
// answer's parse found the element named as its first (`achado`).
std::string ElementoVerificado(const std::string& elemento, std::string nome, TXmlElementNamespace achado,
                               const std::string& nameSpace) {
    std::string lido = elemento;
    if (!achado.found) {
        // The reply element came as escaped text inside the envelope: decoded
        // once, as a whole, and parsed as the document it is.
        lido = DecodeXmlCharacters(elemento);
        nome = NomeDoPrimeiroElemento(lido);
        achado = ElementoBemFormado(lido, nome);
    }
    if (!achado.found)
        throw EVrelNFeException("Resposta do webservice sem elemento de retorno: " + elemento.substr(0, 200));
    ExigirNameSpace(nome, achado.uri, nameSpace);
    return lido;
}

// The reply held by the result element: its one element, or the document
// its character data stands for (text with its characters decoded, CDATA
// sections as they are, as the parse gave them; comments and processing
// instructions are not part of it).
std::string DoResultado(const std::string& resposta, const TXmlOutline& esboco, const TXmlOutlineElement& resultado,
                        const std::string& nameSpace) {
    const TElementos elementos = FilhosDe(esboco, resultado);
    const std::string texto = Trim(resultado.text);
    const std::string onde = "<" + resultado.name + ">";
    if (elementos.quantos > 1) Ambigua(onde, elementos);
    if (elementos.quantos == 1) {
        const TXmlOutlineElement& elemento = *elementos.primeiros.front();
        if (!texto.empty())
            throw EVrelNFeException("Resposta do webservice ambígua: " + onde + " traz <" + elemento.name +
                                    "> e texto ao lado");
        ExigirNameSpace(elemento.name, elemento.uri, nameSpace);
        return XmlElementWithScope(resposta, elemento.begin, elemento.end);
    }
    if (texto.empty()) return {};
    // The reply sent as text: decoded once, as a whole, and that document is
    // what is read and kept (each field's text is decoded once more when it
    // is read, as in any reply). It is another document than the answer, so
    // it has its own parse.
    TXmlOutline reply;
    try {
        reply = WellFormedXmlOutline(texto, {1, {}, {}});
    } catch (const EVrelDFeException& e) {
        Malformada(e, std::string(" (retorno enviado ") + (resultado.cdata ? "em CDATA" : "como texto") + " em " +
                          onde + ")");
    }
    for (const std::size_t raiz : reply.elements.front().children)
        ExigirNameSpace(reply.elements[raiz].name, reply.elements[raiz].uri, nameSpace);
    return texto;
}

// Whether an answer that is not XML names the reply or a result element at
// all: one that does not is no answer of the service ("Erro ao obter
// resposta do webservice.", as for an empty one), one that does is refused
// as malformed.
bool MencionaResposta(const std::string& resposta, const std::vector<std::string>& resultados,
                      const std::string& elemento) {
    if (resposta.find(elemento) != std::string::npos) return true;
    for (const std::string& nome : resultados)
        if (resposta.find(nome) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string ElementoDaResposta(const std::vector<std::string>& resultados, const std::string& elemento,
                               const std::string& resposta, const std::string& nameSpace) {
    if (EmBranco(resposta)) return {};
    ExigirTamanho(resposta);
    // Refused by name even when nothing of it can be told apart as the
    // service's reply (a text in UTF-16 holds no element name in ASCII).
    if (const std::string motivo = XmlNotUtf8Reason(resposta); !motivo.empty()) Malformada(EVrelDFeException(motivo));
    TXmlOutline esboco;
    try {
        esboco = EsbocoDa(resposta);
    } catch (const EVrelDFeException& e) {
        if (!MencionaResposta(resposta, resultados, elemento)) return {};
        Malformada(e);
    }

    // The elements of the SOAP body; an answer that is no envelope is read as
    // if its root element stood in the body.
    TElementos noCorpo = FilhosDe(esboco, esboco.elements.front());
    std::string onde = "a resposta";
    if (const TXmlOutlineElement* envelope = EnvelopeDe(noCorpo)) {
        const TXmlOutlineElement* body = CorpoDoEnvelope(esboco, *envelope);
        if (body == nullptr) return {};
        onde = "<" + body->name + ">";
        noCorpo = FilhosDe(esboco, *body);
    }
    if (noCorpo.quantos == 0) return {};
    if (noCorpo.quantos > 1) Ambigua(onde, noCorpo);

    const auto eResultado = [&resultados](const TXmlOutlineElement& no) {
        for (const std::string& nome : resultados)
            if (LocalDe(no.name) == nome) return true;
        return false;
    };
    const TXmlOutlineElement* achado = noCorpo.primeiros.front();
    // The result element inside the operation's response element, as
    // document/literal services wrap it (nfeDistDFeInteresseResponse).
    if (!eResultado(*achado) && LocalDe(achado->name) != elemento && LocalDe(achado->name).ends_with("Response")) {
        const TElementos dentro = FilhosDe(esboco, *achado);
        if (dentro.quantos > 1) Ambigua("<" + achado->name + ">", dentro);
        if (dentro.quantos == 1 && eResultado(*dentro.primeiros.front())) achado = dentro.primeiros.front();
    }
    if (eResultado(*achado)) return DoResultado(resposta, esboco, *achado, nameSpace);
    if (LocalDe(achado->name) == elemento) {
        // No result element: the reply element stands in the body itself.
        ExigirNameSpace(achado->name, achado->uri, nameSpace);
        return XmlElementWithScope(resposta, achado->begin, achado->end);
    }
    std::string esperados;
    for (const std::string& nome : resultados) esperados += (esperados.empty() ? "<" : ", <") + nome + ">";
    throw EVrelNFeException("Resposta do webservice sem o elemento de retorno: " + onde + " traz <" +
                            achado->name + ">, esperado <" + elemento + "> ou um resultado (" +
                            esperados + ")");
}

std::string VerificarRespostaNFe(const std::string& resposta, const std::string& elemento,
                                 const std::string& nameSpace) {
    ExigirTamanho(resposta);
    const std::string nome = NomeDoPrimeiroElemento(elemento);
    return ElementoVerificado(elemento, nome, ElementoBemFormado(resposta, nome), nameSpace);
}

void ExigirCorpoUnico(const std::string& resposta) {
    ExigirTamanho(resposta);
    CorpoUnicoPorTexto(resposta);
}

std::string VerificarRespostaCrua(const std::string& resposta, const std::string& elemento,
                                  const std::string& nameSpace, const std::function<void()>& semResposta) {
    ExigirTamanho(resposta);
    const std::string nome = NomeDoPrimeiroElemento(elemento);
    TXmlOutline esboco;
    std::exception_ptr malformada;
    try {
        esboco = EsbocoDa(resposta, 2, nome);
    } catch (const EVrelDFeException&) {
        malformada = std::current_exception();
    }
    if (malformada) CorpoUnicoPorTexto(resposta);
    else CorpoUnicoNoEsboco(esboco);
    semResposta();
    if (malformada) {
        try {
            std::rethrow_exception(malformada);
        } catch (const EVrelDFeException& e) {
            Malformada(e);
        }
    }
    return ElementoVerificado(elemento, nome, esboco.wanted, nameSpace);
}

void ExigirResposta(bool lida, int cStat, const std::string& elemento, const std::string& retWS) {
    if (lida && cStat != 0) return;
    const std::string recebido = NomeDoPrimeiroElemento(retWS);
    if (!lida)
        throw EVrelNFeException("Resposta do webservice ilegível: elemento <" + elemento + "> não encontrado" +
                                (recebido.empty() ? std::string() : " (recebido <" + recebido + ">)"));
    throw EVrelNFeException("Resposta do webservice ilegível: <" + elemento + "> sem <cStat>");
}

}  // namespace vrel
