// The reply element of an NF-e operation taken out of the authority's raw
// answer, in the forms authorities send it, and the checks every answer
// passes before anything of it is read.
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

using TNos = std::vector<XmlChildNode>;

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

std::vector<const XmlChildNode*> Elementos(const TNos& nos) {
    std::vector<const XmlChildNode*> elementos;
    for (const XmlChildNode& no : nos)
        if (no.kind == XmlChildNode::Kind::Element) elementos.push_back(&no);
    return elementos;
}

// The refusal of a place holding several elements, naming the first few.
[[noreturn]] void Ambigua(const std::string& onde, const std::vector<const XmlChildNode*>& elementos) {
    constexpr std::size_t kNomeados = 3;
    std::string nomes;
    for (std::size_t i = 0; i < elementos.size() && i < kNomeados; ++i)
        nomes += (i == 0 ? "<" : ", <") + std::string(elementos[i]->name) + ">";
    if (elementos.size() > kNomeados) nomes += ", ...";
    throw EVrelNFeException("Resposta do webservice ambígua: " + onde + " traz " +
                            std::to_string(elementos.size()) + " elementos (" + nomes + ")");
}

// The character data among the nodes, as the document it stands for: text
// with its characters decoded, CDATA sections as they are (comments and
// processing instructions are not part of it).
std::string TextoDosNos(const std::string& resposta, const TNos& nos, bool& temCDATA) {
    std::string texto;
    for (const XmlChildNode& no : nos) {
        const std::string_view parte(resposta.data() + no.contentBegin, no.contentEnd - no.contentBegin);
        if (no.kind == XmlChildNode::Kind::Text) {
            texto += DecodeXmlCharacters(parte);
        } else if (no.kind == XmlChildNode::Kind::CData) {
            texto += parte;
            temCDATA = true;
        }
    }
    return texto;
}

// The reply held by the result element: its one element, or the document
// its text stands for.
std::string DoResultado(const std::string& resposta, const XmlChildNode& resultado, const std::string& nameSpace) {
    const TNos nos = XmlChildNodes(resposta, resultado.begin);
    const std::vector<const XmlChildNode*> elementos = Elementos(nos);
    bool temCDATA = false;
    const std::string texto = Trim(TextoDosNos(resposta, nos, temCDATA));
    const std::string onde = "<" + std::string(resultado.name) + ">";
    if (elementos.size() > 1) Ambigua(onde, elementos);
    if (elementos.size() == 1) {
        if (!texto.empty())
            throw EVrelNFeException("Resposta do webservice ambígua: " + onde + " traz <" +
                                    std::string(elementos.front()->name) + "> e texto ao lado");
        const XmlChildNode& elemento = *elementos.front();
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
    const TNos documento = XmlChildNodes(texto);
    for (const XmlChildNode* raiz : Elementos(documento)) ExigirNameSpace(raiz->name, raiz->uri, nameSpace);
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
    try {
        WellFormedXmlRoot(resposta);
    } catch (const EVrelDFeException& e) {
        if (!MencionaResposta(resposta, resultados, elemento)) return {};
        Malformada(e);
    }

    // The nodes of the SOAP body; an answer that is no envelope is read as if
    // its root element stood in the body.
    const TNos documento = XmlChildNodes(resposta);
    const std::vector<const XmlChildNode*> raiz = Elementos(documento);
    TNos corpo = documento;
    std::string onde = "a resposta";
    if (raiz.size() == 1 && LocalDe(raiz.front()->name) == "Envelope") {
        const TNos envelope = XmlChildNodes(resposta, raiz.front()->begin);
        const XmlChildNode* body = nullptr;
        for (const XmlChildNode* e : Elementos(envelope))
            if (LocalDe(e->name) == "Body") body = e;
        if (body == nullptr) return {};
        onde = "<" + std::string(body->name) + ">";
        corpo = XmlChildNodes(resposta, body->begin);
    }
    const std::vector<const XmlChildNode*> noCorpo = Elementos(corpo);
    if (noCorpo.empty()) return {};
    if (noCorpo.size() > 1) Ambigua(onde, noCorpo);

    const auto eResultado = [&resultados](const XmlChildNode& no) {
        for (const std::string& nome : resultados)
            if (LocalDe(no.name) == nome) return true;
        return false;
    };
    const XmlChildNode* achado = noCorpo.front();
    // The result element inside the operation's response element, as
    // document/literal services wrap it (nfeDistDFeInteresseResponse).
    TNos naResposta;
    if (!eResultado(*achado) && LocalDe(achado->name) != elemento && LocalDe(achado->name).ends_with("Response")) {
        naResposta = XmlChildNodes(resposta, achado->begin);
        const std::vector<const XmlChildNode*> dentro = Elementos(naResposta);
        if (dentro.size() > 1) Ambigua("<" + std::string(achado->name) + ">", dentro);
        if (dentro.size() == 1 && eResultado(*dentro.front())) achado = dentro.front();
    }
    if (eResultado(*achado)) return DoResultado(resposta, *achado, nameSpace);
    if (LocalDe(achado->name) == elemento) {
        // No result element: the reply element stands in the body itself.
        ExigirNameSpace(achado->name, achado->uri, nameSpace);
        return XmlElementWithScope(resposta, achado->begin, achado->end);
    }
    std::string esperados;
    for (const std::string& nome : resultados) esperados += (esperados.empty() ? "<" : ", <") + nome + ">";
    throw EVrelNFeException("Resposta do webservice sem o elemento de retorno: " + onde + " traz <" +
                            std::string(achado->name) + ">, esperado <" + elemento + "> ou um resultado (" +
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

void ExigirResposta(bool lida, int cStat, const std::string& elemento, const std::string& retWS) {
    if (lida && cStat != 0) return;
    const std::string recebido = NomeDoPrimeiroElemento(retWS);
    if (!lida)
        throw EVrelNFeException("Resposta do webservice ilegível: elemento <" + elemento + "> não encontrado" +
                                (recebido.empty() ? std::string() : " (recebido <" + recebido + ">)"));
    throw EVrelNFeException("Resposta do webservice ilegível: <" + elemento + "> sem <cStat>");
}

}  // namespace vrel
