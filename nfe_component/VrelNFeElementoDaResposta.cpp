// The reply element of an NF-e operation taken out of the authority's raw
// answer, in the forms authorities send it, and the checks every answer
// passes before anything of it is read.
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

constexpr std::size_t kNomeados = 3;  // elements a refusal names

// Elements met one at a time: how many, and the first few, to read the one
// or name them. Nothing else of them is kept, so that a place holding a
// great many nodes costs no memory for them.
struct TElementos {
    std::vector<XmlChildNode> primeiros;
    std::size_t quantos = 0;
    void Juntar(const XmlChildNode& no) {
        if (primeiros.size() < kNomeados) primeiros.push_back(no);
        ++quantos;
    }
};

// The elements directly inside the element that starts at `pai` (npos: at
// the top of the document), those named `local` alone when it is given.
TElementos ElementosDe(const std::string& texto, std::size_t pai, std::string_view local = {}) {
    TElementos elementos;
    ForEachXmlChildNode(texto, pai, [&](const XmlChildNode& no) {
        if (no.kind == XmlChildNode::Kind::Element && (local.empty() || LocalDe(no.name) == local))
            elementos.Juntar(no);
    });
    return elementos;
}

// The refusal of a place holding several elements, naming the first few.
[[noreturn]] void Ambigua(const std::string& onde, const TElementos& elementos) {
    std::string nomes;
    for (std::size_t i = 0; i < elementos.primeiros.size(); ++i)
        nomes += (i == 0 ? "<" : ", <") + std::string(elementos.primeiros[i].name) + ">";
    if (elementos.quantos > kNomeados) nomes += ", ...";
    throw EVrelNFeException("Resposta do webservice ambígua: " + onde + " traz " +
                            std::to_string(elementos.quantos) + " elementos (" + nomes + ")");
}

// The root element of an answer that is a SOAP envelope.
std::optional<XmlChildNode> EnvelopeDe(const TElementos& raiz) {
    if (raiz.quantos != 1 || LocalDe(raiz.primeiros.front().name) != "Envelope") return std::nullopt;
    return raiz.primeiros.front();
}

// The envelope's Body (none when it has none); an envelope with more than
// one leaves a doubt which is the answer and is refused.
std::optional<XmlChildNode> CorpoDoEnvelope(const std::string& resposta, const XmlChildNode& envelope) {
    const TElementos corpos = ElementosDe(resposta, envelope.begin, "Body");
    if (corpos.quantos > 1) Ambigua("<" + std::string(envelope.name) + ">", corpos);
    if (corpos.quantos == 0) return std::nullopt;
    return corpos.primeiros.front();
}

// The reply held by the result element: its one element, or the document
// its character data stands for (text with its characters decoded, CDATA
// sections as they are; comments and processing instructions are not part
// of it).
std::string DoResultado(const std::string& resposta, const XmlChildNode& resultado, const std::string& nameSpace) {
    TElementos elementos;
    std::string dados;
    bool temCDATA = false;
    ForEachXmlChildNode(resposta, resultado.begin, [&](const XmlChildNode& no) {
        const std::string_view parte(resposta.data() + no.contentBegin, no.contentEnd - no.contentBegin);
        if (no.kind == XmlChildNode::Kind::Element) {
            elementos.Juntar(no);
        } else if (no.kind == XmlChildNode::Kind::Text) {
            dados += DecodeXmlCharacters(parte);
        } else if (no.kind == XmlChildNode::Kind::CData) {
            dados += parte;
            temCDATA = true;
        }
    });
    const std::string texto = Trim(dados);
    const std::string onde = "<" + std::string(resultado.name) + ">";
    if (elementos.quantos > 1) Ambigua(onde, elementos);
    if (elementos.quantos == 1) {
        const XmlChildNode& elemento = elementos.primeiros.front();
        if (!texto.empty())
            throw EVrelNFeException("Resposta do webservice ambígua: " + onde + " traz <" + std::string(elemento.name) +
                                    "> e texto ao lado");
        ExigirNameSpace(elemento.name, elemento.uri, nameSpace);
        return XmlElementWithScope(resposta, elemento.begin, elemento.end);
    }
    if (texto.empty()) return {};
    // The reply sent as text: decoded once, as a whole, and that document is
    // what is read and kept (each field's text is decoded once more when it
    // is read, as in any reply).
    try {
        WellFormedXmlRoot(texto);
    } catch (const EVrelDFeException& e) {
        Malformada(e, std::string(" (retorno enviado ") + (temCDATA ? "em CDATA" : "como texto") + " em " + onde + ")");
    }
    ForEachXmlChildNode(texto, std::string_view::npos, [&](const XmlChildNode& no) {
        if (no.kind == XmlChildNode::Kind::Element) ExigirNameSpace(no.name, no.uri, nameSpace);
    });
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
    try {
        WellFormedXmlRoot(resposta);
    } catch (const EVrelDFeException& e) {
        if (!MencionaResposta(resposta, resultados, elemento)) return {};
        Malformada(e);
    }

    // The elements of the SOAP body; an answer that is no envelope is read as
    // if its root element stood in the body.
    TElementos noCorpo = ElementosDe(resposta, std::string_view::npos);
    std::string onde = "a resposta";
    if (const std::optional<XmlChildNode> envelope = EnvelopeDe(noCorpo)) {
        const std::optional<XmlChildNode> body = CorpoDoEnvelope(resposta, *envelope);
        if (!body) return {};
        onde = "<" + std::string(body->name) + ">";
        noCorpo = ElementosDe(resposta, body->begin);
    }
    if (noCorpo.quantos == 0) return {};
    if (noCorpo.quantos > 1) Ambigua(onde, noCorpo);

    const auto eResultado = [&resultados](const XmlChildNode& no) {
        for (const std::string& nome : resultados)
            if (LocalDe(no.name) == nome) return true;
        return false;
    };
    XmlChildNode achado = noCorpo.primeiros.front();
    // The result element inside the operation's response element, as
    // document/literal services wrap it (nfeDistDFeInteresseResponse).
    if (!eResultado(achado) && LocalDe(achado.name) != elemento && LocalDe(achado.name).ends_with("Response")) {
        const TElementos dentro = ElementosDe(resposta, achado.begin);
        if (dentro.quantos > 1) Ambigua("<" + std::string(achado.name) + ">", dentro);
        if (dentro.quantos == 1 && eResultado(dentro.primeiros.front())) achado = dentro.primeiros.front();
    }
    if (eResultado(achado)) return DoResultado(resposta, achado, nameSpace);
    if (LocalDe(achado.name) == elemento) {
        // No result element: the reply element stands in the body itself.
        ExigirNameSpace(achado.name, achado.uri, nameSpace);
        return XmlElementWithScope(resposta, achado.begin, achado.end);
    }
    std::string esperados;
    for (const std::string& nome : resultados) esperados += (esperados.empty() ? "<" : ", <") + nome + ">";
    throw EVrelNFeException("Resposta do webservice sem o elemento de retorno: " + onde + " traz <" +
                            std::string(achado.name) + ">, esperado <" + elemento + "> ou um resultado (" +
                            esperados + ")");
}

std::string VerificarRespostaNFe(const std::string& resposta, const std::string& elemento,
                                 const std::string& nameSpace) {
    ExigirTamanho(resposta);
    std::string lido = elemento;
    std::string nome = NomeDoPrimeiroElemento(lido);
    TXmlElementNamespace achado = ElementoBemFormado(resposta, nome);
    if (!achado.found) {
        // The reply element came as escaped text inside the envelope: decoded
        // once, as a whole.
        lido = DecodeXmlCharacters(elemento);
        nome = NomeDoPrimeiroElemento(lido);
        achado = ElementoBemFormado(lido, nome);
    }
    if (!achado.found)
        throw EVrelNFeException("Resposta do webservice sem elemento de retorno: " + elemento.substr(0, 200));
    ExigirNameSpace(nome, achado.uri, nameSpace);
    return lido;
}

void ExigirCorpoUnico(const std::string& resposta) {
    ExigirTamanho(resposta);
    if (const std::optional<XmlChildNode> envelope = EnvelopeDe(ElementosDe(resposta, std::string_view::npos)))
        CorpoDoEnvelope(resposta, *envelope);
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
