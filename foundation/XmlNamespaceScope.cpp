#include "foundation/XmlNamespaceScope.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vrel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

enum class TTipoTag { Abertura, Vazia, Fechamento, Outra };

struct TDeclaracao {
    std::string_view prefixo;  // "" for the default namespace
    std::string_view valor;    // as written, between its quotes
    char aspas = '"';
};

struct TAtributo {
    std::string_view nome;
    std::string_view valor;
    char aspas = '"';
};

struct TTag {
    TTipoTag tipo = TTipoTag::Outra;
    std::size_t inicio = npos;  // the "<"
    std::size_t fim = npos;     // past the ">"
    std::string_view nome;
    std::vector<TAtributo> atributos;
};

bool Branco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The attributes of a start tag from just after its name; `pos` ends at
// its ">" (or npos when the tag is not closed). Past `limite` attributes
// the reading stops there, as if the text ended: one more is kept.
std::vector<TAtributo> LerAtributos(std::string_view texto, std::size_t& pos, std::size_t limite) {
    std::vector<TAtributo> atributos;
    while (pos < texto.size() && atributos.size() <= limite) {
        while (pos < texto.size() && Branco(texto[pos])) ++pos;
        if (pos >= texto.size()) break;
        const char c = texto[pos];
        if (c == '>' || c == '/') return atributos;
        const std::size_t inicioNome = pos;
        while (pos < texto.size() && !Branco(texto[pos]) && texto[pos] != '=' && texto[pos] != '>' &&
               texto[pos] != '/')
            ++pos;
        const std::string_view nome = texto.substr(inicioNome, pos - inicioNome);
        while (pos < texto.size() && Branco(texto[pos])) ++pos;
        if (pos >= texto.size() || texto[pos] != '=') continue;  // not XML: skip the name
        ++pos;
        while (pos < texto.size() && Branco(texto[pos])) ++pos;
        if (pos >= texto.size() || (texto[pos] != '"' && texto[pos] != '\'')) continue;
        const char aspas = texto[pos];
        const std::size_t fecha = texto.find(aspas, pos + 1);
        if (fecha == npos) break;
        atributos.push_back({nome, texto.substr(pos + 1, fecha - pos - 1), aspas});
        pos = fecha + 1;
    }
    pos = npos;
    return atributos;
}

// The next tag at or after `pos`; tipo Outra with fim npos when there is
// none (or the text ends inside it, or its attributes go past `limite`).
TTag ProximaTag(std::string_view texto, std::size_t pos, std::size_t limite = npos) {
    TTag tag;
    const std::size_t lt = texto.find('<', pos);
    if (lt == npos) return tag;
    tag.inicio = lt;
    const std::string_view resto = texto.substr(lt);
    const auto ate = [&](std::string_view marca) {
        const std::size_t p = texto.find(marca, lt + 1);
        return p == npos ? npos : p + marca.size();
    };
    if (resto.starts_with("<!--")) {
        tag.fim = ate("-->");
    } else if (resto.starts_with("<![CDATA[")) {
        tag.fim = ate("]]>");
    } else if (resto.starts_with("<?")) {
        tag.fim = ate("?>");
    } else if (resto.starts_with("<!")) {
        tag.fim = ate(">");
    } else if (resto.starts_with("</")) {
        tag.tipo = TTipoTag::Fechamento;
        std::size_t p = lt + 2;
        while (p < texto.size() && !Branco(texto[p]) && texto[p] != '>') ++p;
        tag.nome = texto.substr(lt + 2, p - lt - 2);
        tag.fim = ate(">");
    } else {
        std::size_t p = lt + 1;
        while (p < texto.size() && !Branco(texto[p]) && texto[p] != '>' && texto[p] != '/') ++p;
        tag.nome = texto.substr(lt + 1, p - lt - 1);
        tag.atributos = LerAtributos(texto, p, limite);
        if (p == npos) return tag;
        tag.tipo = texto[p] == '/' ? TTipoTag::Vazia : TTipoTag::Abertura;
        const std::size_t gt = texto.find('>', p);
        tag.fim = gt == npos ? npos : gt + 1;
    }
    if (tag.fim == npos) tag.tipo = TTipoTag::Outra;
    return tag;
}

std::vector<TDeclaracao> Declaracoes(const TTag& tag) {
    std::vector<TDeclaracao> lista;
    for (const TAtributo& a : tag.atributos) {
        if (a.nome == "xmlns") lista.push_back({"", a.valor, a.aspas});
        else if (a.nome.starts_with("xmlns:") && a.nome.size() > 6) lista.push_back({a.nome.substr(6), a.valor, a.aspas});
    }
    return lista;
}

// The declarations of the open elements: each prefix's nearest declaration
// is found at once, however many declarations the ancestors hold, and the
// declarations of an element are taken back when it closes.
class TEscopo {
public:
    void Abrir(const std::vector<TDeclaracao>& proprias) {
        std::vector<std::string_view> prefixos;
        for (const TDeclaracao& d : proprias) {
            std::vector<TLigacao>& pilha = ligacoes_[d.prefixo];
            // A prefix declared twice on one tag (not XML): the first counts.
            if (!pilha.empty() && pilha.back().nivel == abertos_.size()) continue;
            pilha.push_back({abertos_.size(), d});
            prefixos.push_back(d.prefixo);
        }
        abertos_.push_back(std::move(prefixos));
    }

    void Fechar() {
        if (abertos_.empty()) return;
        for (const std::string_view prefixo : abertos_.back()) {
            const auto it = ligacoes_.find(prefixo);
            it->second.pop_back();
            if (it->second.empty()) ligacoes_.erase(it);
        }
        abertos_.pop_back();
    }

    const TDeclaracao* Procurar(std::string_view prefixo) const {
        const auto it = ligacoes_.find(prefixo);
        return it == ligacoes_.end() ? nullptr : &it->second.back().declaracao;
    }

    std::size_t Abertos() const { return abertos_.size(); }

private:
    struct TLigacao {
        std::size_t nivel;  // the element that declares it, counted from the outermost
        TDeclaracao declaracao;
    };
    std::vector<std::vector<std::string_view>> abertos_;  // the prefixes each open element declares
    std::unordered_map<std::string_view, std::vector<TLigacao>> ligacoes_;
};

// The declarations of the elements open at `pos` (the start of a tag).
TEscopo EscopoEm(std::string_view texto, std::size_t pos) {
    TEscopo escopo;
    for (std::size_t p = 0; p < pos;) {
        const TTag tag = ProximaTag(texto, p);
        if (tag.fim == npos || tag.inicio >= pos) break;
        if (tag.tipo == TTipoTag::Abertura) escopo.Abrir(Declaracoes(tag));
        else if (tag.tipo == TTipoTag::Fechamento) escopo.Fechar();
        p = tag.fim;
    }
    return escopo;
}

std::string_view PrefixoDe(std::string_view nome) {
    const std::size_t dois = nome.find(':');
    return dois == npos ? std::string_view() : nome.substr(0, dois);
}

// The element [inicio, fim) of the text with what it needs of `externo`;
// with comPadrao also the default namespace in force there (an empty
// declaration when there is none), unless the element declares its own.
std::string ComEscopo(std::string_view texto, std::size_t inicio, std::size_t fim, const TEscopo& externo,
                      bool comPadrao = false) {
    const std::string_view elemento = texto.substr(inicio, fim - inicio);
    std::vector<std::string_view> faltam;  // prefixes, in order of first use
    std::unordered_set<std::string_view> faltamJa;
    bool faltaPadrao = false;
    bool padraoProprio = false;            // the element's start tag declares the default namespace
    std::size_t fimDaAbertura = npos;      // the ">" of the element's own start tag
    TEscopo interno;
    const auto usar = [&](std::string_view prefixo) {
        if (prefixo == "xml" || prefixo == "xmlns" || interno.Procurar(prefixo) != nullptr) return;
        if (faltamJa.insert(prefixo).second) faltam.push_back(prefixo);
    };
    for (std::size_t p = 0; p < elemento.size();) {
        const TTag tag = ProximaTag(elemento, p);
        if (tag.fim == npos) break;
        if (tag.tipo == TTipoTag::Abertura || tag.tipo == TTipoTag::Vazia) {
            interno.Abrir(Declaracoes(tag));
            if (fimDaAbertura == npos) {
                fimDaAbertura = tag.fim - 1;
                padraoProprio = interno.Procurar("") != nullptr;
            }
            const std::string_view prefixo = PrefixoDe(tag.nome);
            if (!prefixo.empty()) usar(prefixo);
            else if (interno.Procurar("") == nullptr) faltaPadrao = true;
            for (const TAtributo& a : tag.atributos)
                if (!PrefixoDe(a.nome).empty()) usar(PrefixoDe(a.nome));
            if (tag.tipo == TTipoTag::Vazia) interno.Fechar();
        } else if (tag.tipo == TTipoTag::Fechamento) {
            interno.Fechar();
        }
        p = tag.fim;
    }
    std::string acrescimo;
    const auto declarar = [&acrescimo](const TDeclaracao& d) {
        acrescimo += d.prefixo.empty() ? std::string(" xmlns=") : " xmlns:" + std::string(d.prefixo) + "=";
        acrescimo += d.aspas;
        acrescimo += d.valor;
        acrescimo += d.aspas;
    };
    if (!padraoProprio && (faltaPadrao || comPadrao)) {
        if (const TDeclaracao* d = externo.Procurar(""); d != nullptr && !d->valor.empty()) declarar(*d);
        else if (comPadrao) acrescimo += " xmlns=\"\"";
    }
    for (const std::string_view prefixo : faltam)
        if (const TDeclaracao* d = externo.Procurar(prefixo); d != nullptr) declarar(*d);
    if (acrescimo.empty() || fimDaAbertura == npos) return std::string(elemento);
    // Before the ">" (or "/>") that ends the start tag; the copy is made
    // once, at its full size.
    std::size_t onde = fimDaAbertura;
    if (onde > 0 && elemento[onde - 1] == '/') --onde;
    std::string resultado;
    resultado.reserve(elemento.size() + acrescimo.size());
    resultado.append(elemento.substr(0, onde)).append(acrescimo).append(elemento.substr(onde));
    return resultado;
}

std::string_view LocalDe(std::string_view nome) {
    const std::size_t dois = nome.find(':');
    return dois == npos ? nome : nome.substr(dois + 1);
}

const TDeclaracao* ProcurarEm(const std::vector<TDeclaracao>& proprias, std::string_view prefixo) {
    for (const TDeclaracao& d : proprias)
        if (d.prefixo == prefixo) return &d;
    return nullptr;
}

// The namespace an element name is in where it stands (its own
// declarations first, then its ancestors'): the value bound to its prefix,
// or the default namespace ("" when none) for a name without one; none for
// a prefix nothing binds. The value is a view of the text itself, never of
// the declarations looked through, so it stays good after they are gone.
std::optional<std::string_view> NamespaceDe(std::string_view nome, const std::vector<TDeclaracao>& proprias,
                                            const TEscopo& escopo) {
    const std::string_view prefixo = PrefixoDe(nome);
    const TDeclaracao* d = ProcurarEm(proprias, prefixo);
    if (d == nullptr) d = escopo.Procurar(prefixo);
    if (d != nullptr) return d->valor;
    if (prefixo.empty()) return std::string_view();
    return std::nullopt;
}

// Calls achado(begin, end, escopo) for every element {uri}local of the text
// that lies in no other such element, in document order, with the
// declarations of its ancestors, until achado returns false.
template <typename Achado>
void PercorrerElementos(std::string_view texto, std::string_view uri, std::string_view local, Achado&& achado) {
    // While an element found is open, the frames below its depth are its
    // ancestors' declarations and do not change: when its end brings the
    // stack back to that depth, the stack is the scope it opened in.
    TEscopo escopo;
    std::size_t inicio = npos;   // start of the element being walked
    std::size_t profundidade = 0;
    for (std::size_t p = 0; p < texto.size();) {
        const TTag tag = ProximaTag(texto, p);
        if (tag.fim == npos) break;
        if (tag.tipo == TTipoTag::Abertura || tag.tipo == TTipoTag::Vazia) {
            std::vector<TDeclaracao> proprias = Declaracoes(tag);
            if (inicio == npos && LocalDe(tag.nome) == local) {
                const std::optional<std::string_view> ns = NamespaceDe(tag.nome, proprias, escopo);
                if (ns && *ns == uri) {
                    if (tag.tipo == TTipoTag::Vazia) {
                        if (!achado(tag.inicio, tag.fim, escopo)) return;
                    } else {
                        inicio = tag.inicio;
                        profundidade = escopo.Abertos();
                    }
                }
            }
            if (tag.tipo == TTipoTag::Abertura) escopo.Abrir(proprias);
        } else if (tag.tipo == TTipoTag::Fechamento && escopo.Abertos() > 0) {
            escopo.Fechar();
            if (inicio != npos && escopo.Abertos() == profundidade) {
                if (!achado(inicio, tag.fim, escopo)) return;
                inicio = npos;
            }
        }
        p = tag.fim;
    }
}

}  // namespace

std::string XmlElementWithScope(std::string_view text, std::size_t begin, std::size_t end) {
    if (begin >= text.size() || end > text.size() || end <= begin) return {};
    return ComEscopo(text, begin, end, EscopoEm(text, begin));
}

std::string XmlContentWithScope(std::string_view text, std::size_t begin, std::size_t end) {
    if (begin >= text.size() || end > text.size() || end <= begin) return {};
    const TEscopo externo = EscopoEm(text, begin);
    std::string resultado;
    std::size_t copiado = begin;
    std::size_t topo = npos;  // start of the top element being walked
    int profundidade = 0;
    for (std::size_t p = begin; p < end;) {
        const TTag tag = ProximaTag(text, p);
        if (tag.fim == npos || tag.fim > end) break;
        if (tag.tipo == TTipoTag::Abertura) {
            if (profundidade++ == 0) topo = tag.inicio;
        } else if (tag.tipo == TTipoTag::Vazia && profundidade == 0) {
            topo = tag.inicio;
        } else if (tag.tipo == TTipoTag::Fechamento && profundidade > 0) {
            --profundidade;
        }
        if (profundidade == 0 && topo != npos && tag.tipo != TTipoTag::Outra) {
            resultado.append(text.substr(copiado, topo - copiado));
            resultado += ComEscopo(text, topo, tag.fim, externo);
            copiado = tag.fim;
            topo = npos;
        }
        p = tag.fim;
    }
    resultado.append(text.substr(copiado, end - copiado));
    return resultado;
}

std::string XmlElementWithScope(std::string_view text, std::string_view element) {
    const std::size_t at = element.empty() ? npos : text.find(element);
    if (at == npos) return std::string(element);
    return XmlElementWithScope(text, at, at + element.size());
}


std::vector<std::pair<std::size_t, std::size_t>> XmlElementSpans(std::string_view text, std::string_view uri,
                                                                 std::string_view localName) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    PercorrerElementos(text, uri, localName, [&spans](std::size_t begin, std::size_t end, const TEscopo&) {
        spans.emplace_back(begin, end);
        return true;
    });
    return spans;
}

std::vector<std::string> XmlElementsNamed(std::string_view text, std::string_view uri, std::string_view localName,
                                          std::size_t atMost) {
    std::vector<std::string> elements;
    if (atMost == 0) return elements;
    PercorrerElementos(text, uri, localName, [&](std::size_t begin, std::size_t end, const TEscopo& escopo) {
        elements.push_back(ComEscopo(text, begin, end, escopo, true));
        return elements.size() < atMost;
    });
    return elements;
}

namespace {
thread_local std::size_t walksInThisThread = 0;
}  // namespace

std::size_t XmlChildWalksInThisThread() { return walksInThisThread; }

void ForEachXmlChildNode(std::string_view text, std::size_t parent,
                         const std::function<void(const XmlChildNode&)>& visit) {
    ++walksInThisThread;
    TEscopo escopo;  // the parent's: the names of its children are resolved in it
    std::size_t p = 0;
    if (parent != npos) {
        escopo = EscopoEm(text, parent);
        const TTag start = ProximaTag(text, parent);
        if (start.inicio != parent || start.tipo != TTipoTag::Abertura) return;
        escopo.Abrir(Declaracoes(start));
        p = start.fim;
    }
    XmlChildNode no;
    const auto texto = [&](std::size_t begin, std::size_t end) {
        if (end <= begin) return;
        no = {XmlChildNode::Kind::Text, begin, end, begin, end, {}, {}};
        visit(no);
    };
    // An element is handed over once its end tag gives its extent.
    bool elementoAberto = false;
    std::size_t profundidade = 0;  // below the parent: 0 while among its children
    for (;;) {
        const TTag tag = ProximaTag(text, p);
        if (tag.fim == npos) {
            if (elementoAberto) visit(no);
            else if (profundidade == 0 && parent == npos) texto(p, text.size());
            return;
        }
        if (profundidade == 0) texto(p, tag.inicio);
        if (tag.tipo == TTipoTag::Abertura || tag.tipo == TTipoTag::Vazia) {
            if (profundidade == 0) {
                const std::optional<std::string_view> ns = NamespaceDe(tag.nome, Declaracoes(tag), escopo);
                no = {XmlChildNode::Kind::Element, tag.inicio, tag.fim, tag.fim, tag.fim, tag.nome,
                      std::string(ns.value_or(std::string_view()))};
                if (tag.tipo == TTipoTag::Vazia) visit(no);
                elementoAberto = tag.tipo == TTipoTag::Abertura;
            }
            if (tag.tipo == TTipoTag::Abertura) ++profundidade;
        } else if (tag.tipo == TTipoTag::Fechamento) {
            if (profundidade == 0) return;  // the parent's end tag
            if (--profundidade == 0) {
                no.contentEnd = tag.inicio;
                no.end = tag.fim;
                elementoAberto = false;
                visit(no);
            }
        } else if (profundidade == 0) {
            const bool cdata = text.substr(tag.inicio).starts_with("<![CDATA[");
            no = {cdata ? XmlChildNode::Kind::CData : XmlChildNode::Kind::Other, tag.inicio, tag.fim,
                  cdata ? tag.inicio + 9 : tag.inicio, cdata ? tag.fim - 3 : tag.fim, {}, {}};
            visit(no);
        }
        p = tag.fim;
    }
}

std::vector<XmlChildNode> XmlChildNodes(std::string_view text, std::size_t parent) {
    std::vector<XmlChildNode> nodes;
    ForEachXmlChildNode(text, parent, [&nodes](const XmlChildNode& node) { nodes.push_back(node); });
    return nodes;
}

// The entities a stretch of text or an attribute value refers to by name
// ("&name;"; character references have none), each handed to `nome` until
// it returns true; that name, or empty.
template <typename Nome>
std::string_view PrimeiraEntidade(std::string_view trecho, Nome&& nome) {
    for (std::size_t e = trecho.find('&'); e != npos; e = trecho.find('&', e + 1)) {
        if (e + 1 < trecho.size() && trecho[e + 1] == '#') continue;
        std::size_t fim = e + 1;
        while (fim < trecho.size() && trecho[fim] != ';' && trecho[fim] != '&' && !Branco(trecho[fim])) ++fim;
        const std::string_view entidade = trecho.substr(e + 1, fim - e - 1);
        if (nome(entidade)) return entidade;
    }
    return {};
}

XmlBoundExceeded XmlFirstBoundExceeded(std::string_view text, const XmlBounds& bounds) {
    using Kind = XmlBoundExceeded::Kind;
    std::vector<std::size_t> declaradas;  // by each open element
    std::size_t emVigor = 0;
    std::unordered_set<std::string_view> nomes;
    const auto nome = [&](std::string_view n) { return nomes.insert(n).second && nomes.size() > bounds.names; };
    for (std::size_t p = 0; p < text.size();) {
        const TTag tag = ProximaTag(text, p, bounds.attributes);
        const std::size_t ateTag = tag.inicio == npos ? text.size() : tag.inicio;
        if (const std::string_view e = PrimeiraEntidade(text.substr(p, ateTag - p), nome); !e.empty())
            return {Kind::Names, e, nomes.size()};
        // A start tag the text ends inside of is counted too: a reader
        // compares its attributes before it finds the text cut short.
        if (tag.tipo == TTipoTag::Abertura || tag.tipo == TTipoTag::Vazia || !tag.atributos.empty()) {
            if (tag.atributos.size() > bounds.attributes) return {Kind::Attributes, tag.nome, tag.atributos.size()};
            if (nome(tag.nome)) return {Kind::Names, tag.nome, nomes.size()};
            std::size_t proprias = 0;
            for (const TAtributo& a : tag.atributos) {
                if (nome(a.nome)) return {Kind::Names, a.nome, nomes.size()};
                if (const std::string_view e = PrimeiraEntidade(a.valor, nome); !e.empty())
                    return {Kind::Names, e, nomes.size()};
                if (a.nome == "xmlns" || a.nome.starts_with("xmlns:")) {
                    ++proprias;
                    if (nome(a.valor)) return {Kind::Names, a.valor, nomes.size()};
                }
            }
            if (emVigor + proprias > bounds.declarations) return {Kind::Declarations, tag.nome, emVigor + proprias};
            if (tag.tipo == TTipoTag::Abertura) {
                declaradas.push_back(proprias);
                emVigor += proprias;
            }
        } else if (tag.tipo == TTipoTag::Fechamento && !declaradas.empty()) {
            emVigor -= declaradas.back();
            declaradas.pop_back();
        } else if (tag.inicio != npos && text.substr(tag.inicio).starts_with("<?")) {
            // A processing instruction's target is a name as well.
            std::size_t fim = tag.inicio + 2;
            while (fim < text.size() && !Branco(text[fim]) && text[fim] != '?') ++fim;
            const std::string_view alvo = text.substr(tag.inicio + 2, fim - tag.inicio - 2);
            if (nome(alvo)) return {Kind::Names, alvo, nomes.size()};
        }
        if (tag.fim == npos) break;
        p = tag.fim;
    }
    return {};
}

bool XmlBindsPrefixTo(std::string_view text, std::string_view uri) {
    constexpr std::string_view kXmlns = "xmlns:";
    for (std::size_t at = text.find(kXmlns); at != npos; at = text.find(kXmlns, at + 1)) {
        std::size_t p = at + kXmlns.size();
        while (p < text.size() && !Branco(text[p]) && text[p] != '=' && text[p] != '>') ++p;
        if (p == at + kXmlns.size()) continue;
        while (p < text.size() && Branco(text[p])) ++p;
        if (p >= text.size() || text[p] != '=') continue;
        ++p;
        while (p < text.size() && Branco(text[p])) ++p;
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) continue;
        const char aspas = text[p];
        const std::size_t fecha = text.find(aspas, p + 1);
        if (fecha != npos && text.substr(p + 1, fecha - p - 1) == uri) return true;
    }
    return false;
}

std::string XmlWithoutPrefixesOf(std::string_view text, std::string_view uri) {
    if (!XmlBindsPrefixTo(text, uri)) return std::string(text);
    struct TAberto {
        std::string_view nome;    // the name written in the copy
        std::string_view padrao;  // the copy's default namespace inside the element
        bool mudou = false;       // the copy's name differs from the text's
    };
    std::string copia;
    copia.reserve(text.size() + text.size() / 32);
    TEscopo escopo;  // the declarations as written, to resolve the names
    std::vector<TAberto> abertos;
    std::size_t copiado = 0;
    for (std::size_t p = 0; p < text.size();) {
        const TTag tag = ProximaTag(text, p);
        if (tag.fim == npos) break;
        if (tag.tipo == TTipoTag::Abertura || tag.tipo == TTipoTag::Vazia) {
            std::vector<TDeclaracao> proprias = Declaracoes(tag);
            const std::string_view herdado = abertos.empty() ? std::string_view() : abertos.back().padrao;
            const std::optional<std::string_view> ns = NamespaceDe(tag.nome, proprias, escopo);
            const TDeclaracao* padraoProprio = ProcurarEm(proprias, "");
            const bool prefixado = !PrefixoDe(tag.nome).empty();
            TAberto aberto{tag.nome, padraoProprio != nullptr ? padraoProprio->valor : herdado, false};
            // What the start tag of the copy needs: its name without the
            // prefix, its own default declaration set to the element's
            // namespace, or such a declaration added.
            std::optional<std::string_view> trocarPadrao;
            bool declarar = false;
            if (ns && (!prefixado || *ns == uri)) {
                if (prefixado) {
                    aberto.nome = LocalDe(tag.nome);
                    aberto.mudou = true;
                }
                if (padraoProprio != nullptr && padraoProprio->valor != *ns) trocarPadrao = ns;
                else if (padraoProprio == nullptr && herdado != *ns) declarar = true;
                aberto.padrao = *ns;
            }
            if (aberto.mudou || trocarPadrao || declarar) {
                copia.append(text.substr(copiado, tag.inicio - copiado));
                copia += '<';
                copia.append(aberto.nome);
                if (declarar) {
                    copia.append(" xmlns=\"");
                    copia.append(*ns);
                    copia += '"';
                }
                std::size_t resto = tag.inicio + 1 + tag.nome.size();
                if (trocarPadrao) {
                    const std::size_t valor = static_cast<std::size_t>(padraoProprio->valor.data() - text.data());
                    copia.append(text.substr(resto, valor - resto));
                    copia.append(*trocarPadrao);
                    resto = valor + padraoProprio->valor.size();
                }
                copia.append(text.substr(resto, tag.fim - resto));
                copiado = tag.fim;
            }
            if (tag.tipo == TTipoTag::Abertura) {
                escopo.Abrir(proprias);
                abertos.push_back(aberto);
            }
        } else if (tag.tipo == TTipoTag::Fechamento && !abertos.empty()) {
            if (abertos.back().mudou) {
                copia.append(text.substr(copiado, tag.inicio - copiado));
                copia.append("</");
                copia.append(abertos.back().nome);
                copia += '>';
                copiado = tag.fim;
            }
            abertos.pop_back();
            escopo.Fechar();
        }
        p = tag.fim;
    }
    copia.append(text.substr(copiado));
    return copia;
}

}  // namespace vrel
