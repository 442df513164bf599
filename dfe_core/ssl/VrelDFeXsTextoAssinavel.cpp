// One pass over a document text: its tags in the serialiser's form, the
// signed element's bounds and the existing signature's.
#include "dfe_core/ssl/VrelDFeXsTextoAssinavel.h"

#include <algorithm>
#include <vector>

#include "foundation/VrelUtil_XMLHTML.h"

namespace vrel {

namespace {

struct AtributoLido {
    std::string_view Nome, Valor;
};

struct MarcaLida {
    bool Fim = false;
    std::string_view Nome;
    std::vector<AtributoLido> Atributos;
    std::size_t Depois = 0;  // the position after '>'
};

// Characters a name without prefix never holds (blanks, markup and ':',
// which also leaves out "<!", "<?" and xml: attributes), and the ones that
// stop a run of plain character data.
struct Classes {
    bool foraDoNome[256] = {};
    bool marcaNoTexto[256] = {};
    bool foraDoValor[256] = {};
    constexpr Classes() {
        for (const char c : std::string_view(" \t\r\n<>&\"'=/:!?")) foraDoNome[static_cast<unsigned char>(c)] = true;
        for (const char c : std::string_view("<>&\r\n")) marcaNoTexto[static_cast<unsigned char>(c)] = true;
        // Written back escaped by the serialiser, or differently in canonical form.
        for (const char c : std::string_view("&<>\t\r\n")) foraDoValor[static_cast<unsigned char>(c)] = true;
    }
};
constexpr Classes kClasses;

bool NomeSimples(std::string_view nome) {
    if (nome.empty()) return false;
    for (const char c : nome)
        if (kClasses.foraDoNome[static_cast<unsigned char>(c)]) return false;
    return true;
}

// The tag at xml[pos] ('<') in the serialiser's form; false for any other.
bool LerMarca(std::string_view xml, std::size_t pos, MarcaLida& marca) {
    marca.Fim = false;
    marca.Atributos.clear();
    const std::size_t n = xml.size();
    std::size_t i = pos + 1;
    if (i < n && xml[i] == '/') {
        marca.Fim = true;
        ++i;
    }
    std::size_t fimNome = i;
    while (fimNome < n && xml[fimNome] != ' ' && xml[fimNome] != '>') ++fimNome;
    if (fimNome >= n) return false;
    marca.Nome = xml.substr(i, fimNome - i);
    if (!NomeSimples(marca.Nome)) return false;
    i = fimNome;
    if (marca.Fim) {
        if (xml[i] != '>') return false;
        marca.Depois = i + 1;
        return true;
    }
    while (xml[i] == ' ') {
        std::size_t igual = i + 1;
        while (igual < n && xml[igual] != '=' && xml[igual] != ' ' && xml[igual] != '>') ++igual;
        if (igual + 1 >= n || xml[igual] != '=' || xml[igual + 1] != '"') return false;
        const std::string_view nome = xml.substr(i + 1, igual - i - 1);
        std::size_t fimValor = igual + 2;
        while (fimValor < n && xml[fimValor] != '"') {
            if (kClasses.foraDoValor[static_cast<unsigned char>(xml[fimValor])]) return false;
            ++fimValor;
        }
        if (!NomeSimples(nome) || fimValor + 1 >= n) return false;
        marca.Atributos.push_back({nome, xml.substr(igual + 2, fimValor - igual - 2)});
        i = fimValor + 1;
    }
    if (xml[i] != '>') return false;  // "/>" among others
    marca.Depois = i + 1;
    return true;
}

// Character data both the serialiser and canonical form write as it stands.
bool TextoEstavel(std::string_view texto) {
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (!kClasses.marcaNoTexto[static_cast<unsigned char>(texto[i])]) continue;
        if (texto[i] != '&') return false;
        const std::string_view resto = texto.substr(i);
        if (resto.compare(0, 5, "&amp;") != 0 && resto.compare(0, 4, "&lt;") != 0 && resto.compare(0, 4, "&gt;") != 0)
            return false;
    }
    return true;
}

bool TemAtributo(const MarcaLida& marca, std::string_view nome) {
    return std::any_of(marca.Atributos.begin(), marca.Atributos.end(),
                       [&](const AtributoLido& a) { return a.Nome == nome; });
}

bool EmOrdemCanonica(const MarcaLida& marca) {
    for (std::size_t i = 1; i < marca.Atributos.size(); ++i)
        if (!(marca.Atributos[i - 1].Nome < marca.Atributos[i].Nome)) return false;
    return true;
}

// A URI with its scheme: canonical form refuses a relative namespace.
bool UriAbsoluta(std::string_view uri) {
    const std::size_t doisPontos = uri.find(':');
    if (doisPontos == 0 || doisPontos == std::string_view::npos) return false;
    for (std::size_t i = 0; i < doisPontos; ++i) {
        const char c = uri[i];
        const bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool outro = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letra && (i == 0 || !outro)) return false;
    }
    return true;
}

std::string_view NomeLocal(std::string_view nome) {
    const std::size_t doisPontos = nome.find(':');
    return doisPontos == std::string_view::npos ? nome : nome.substr(doisPontos + 1);
}

}  // namespace

std::optional<TTextoAssinavel> AnalisarTextoAssinavel(std::string_view xml, std::string_view docElement,
                                                      std::string_view infElement, std::string_view dsigNamespace) {
    const std::string_view raiz = NomeLocal(docElement);
    const std::string_view assinado = NomeLocal(infElement);
    if (xml.compare(0, kUtf8XmlDeclaration.size(), kUtf8XmlDeclaration) != 0 || raiz.empty() || assinado.empty() ||
        raiz == assinado)
        return std::nullopt;

    TTextoAssinavel resultado;
    std::vector<std::string_view> abertos;
    MarcaLida marca;
    std::string_view namespaceRaiz;
    std::vector<AtributoLido> atributosAssinado;
    std::size_t inicioConteudo = 0, fimAssinado = 0;
    std::size_t pos = kUtf8XmlDeclaration.size();
    // The document element, then the signed element as its first child.
    for (int i = 0; i < 2; ++i) {
        if (pos >= xml.size() || xml[pos] != '<' || !LerMarca(xml, pos, marca) || marca.Fim) return std::nullopt;
        const bool declaraNamespace = TemAtributo(marca, "xmlns");
        if (i == 0) {
            // At most its default namespace.
            if (marca.Nome != raiz || marca.Atributos.size() > (declaraNamespace ? 1u : 0u)) return std::nullopt;
            if (declaraNamespace) {
                namespaceRaiz = marca.Atributos.front().Valor;
                if (!UriAbsoluta(namespaceRaiz)) return std::nullopt;
            }
        } else {
            if (marca.Nome != assinado || declaraNamespace) return std::nullopt;
            atributosAssinado = marca.Atributos;
            inicioConteudo = marca.Depois;
            abertos.push_back(marca.Nome);
        }
        pos = marca.Depois;
    }
    // The signed element's content, up to its end tag.
    while (!abertos.empty()) {
        if (pos >= xml.size()) return std::nullopt;
        if (xml[pos] != '<') {
            const std::size_t proxima = std::min(xml.find('<', pos), xml.size());
            if (!TextoEstavel(xml.substr(pos, proxima - pos))) return std::nullopt;
            pos = proxima;
            continue;
        }
        if (!LerMarca(xml, pos, marca)) return std::nullopt;
        if (marca.Fim) {
            if (abertos.back() != marca.Nome) return std::nullopt;
            abertos.pop_back();
        } else {
            if (TemAtributo(marca, "xmlns") || !EmOrdemCanonica(marca)) return std::nullopt;
            abertos.push_back(marca.Nome);
        }
        pos = marca.Depois;
    }
    fimAssinado = pos;
    // Then the document element's end tag, at the end of the text, right
    // after the signed element or after the old signature.
    const std::string fimRaiz = "</" + std::string(raiz) + ">";
    if (xml.size() < fimAssinado + fimRaiz.size() || xml.compare(xml.size() - fimRaiz.size(), fimRaiz.size(), fimRaiz) != 0)
        return std::nullopt;
    resultado.InicioAssinatura = fimAssinado;
    resultado.FimAssinatura = resultado.FimDocumento = xml.size() - fimRaiz.size();
    if (resultado.InicioAssinatura != resultado.FimAssinatura) {
        const std::string_view inicioAssinatura = "<Signature xmlns=\"";
        if (xml.compare(fimAssinado, inicioAssinatura.size(), inicioAssinatura) != 0 ||
            xml.compare(fimAssinado + inicioAssinatura.size(), dsigNamespace.size(), dsigNamespace) != 0)
            return std::nullopt;
    }

    // The signed element's start tag as canonical form writes it: the
    // namespace in scope, then the attributes by name.
    std::sort(atributosAssinado.begin(), atributosAssinado.end(),
              [](const AtributoLido& a, const AtributoLido& b) { return a.Nome < b.Nome; });
    std::string& canonico = resultado.Canonico;
    canonico.reserve(fimAssinado - inicioConteudo + 128);
    canonico.append("<").append(assinado);
    if (!namespaceRaiz.empty()) canonico.append(" xmlns=\"").append(namespaceRaiz).append("\"");
    for (const AtributoLido& a : atributosAssinado) canonico.append(" ").append(a.Nome).append("=\"").append(a.Valor).append("\"");
    canonico.append(">").append(xml.substr(inicioConteudo, fimAssinado - inicioConteudo));
    return resultado;
}

}  // namespace vrel
