#include "net/Quibpkcs12.h"

#include <limits>

namespace vrel {

namespace {

constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kOctetStringConstruida = 0x24;
// Nesting and element counts no PKCS#12 file comes near.
constexpr int kMaxProfundidade = 32;
constexpr int kMaxElementos = 200000;

// The head of one element: its tag, and its length unless `indefinido`.
struct TCabeca {
    unsigned char tag = 0;
    std::size_t tamanho = 0;
    bool indefinido = false;
    bool Construido() const { return (tag & 0x20) != 0; }
};

// Reads the head at p (p moves past it); false when it is not one.
bool LerCabeca(const unsigned char*& p, const unsigned char* fim, TCabeca& c) {
    if (p >= fim) return false;
    c.tag = *p++;
    if ((c.tag & 0x1f) == 0x1f) {  // long tag number
        while (p < fim && (*p & 0x80)) ++p;
        if (p >= fim) return false;
        ++p;
    }
    if (p >= fim) return false;
    const unsigned char primeiro = *p++;
    c.tamanho = 0;
    c.indefinido = primeiro == 0x80;
    if (c.indefinido) return c.Construido();
    if (primeiro & 0x80) {
        const int bytes = primeiro & 0x7f;
        if (bytes > 4 || fim - p < bytes) return false;
        for (int i = 0; i < bytes; ++i) c.tamanho = (c.tamanho << 8) | *p++;
    } else {
        c.tamanho = primeiro;
    }
    return static_cast<std::size_t>(fim - p) >= c.tamanho;
}

bool FimDoConteudo(const unsigned char* p, const unsigned char* fim) { return fim - p >= 2 && p[0] == 0 && p[1] == 0; }

// Walks an encoding looking for iteration counts: in every list of elements,
// an INTEGER right after an OCTET STRING is one (salt and count of the
// PKCS#5 and PKCS#12 parameters and of PBKDF2, salt and count of the MAC
// data). OCTET STRINGs whose bytes are themselves a whole encoding (the
// authenticated safe, the safe contents, the bags) are walked too.
class TLeitorIteracoes {
public:
    std::int64_t maior = 0;

    // The elements of [p, fim), or up to an end-of-contents mark when
    // `indefinido`; false when they are not a valid encoding. p ends after
    // what was read.
    bool Lista(const unsigned char*& p, const unsigned char* fim, int profundidade, bool indefinido) {
        if (profundidade > kMaxProfundidade) return false;
        bool aposOctetos = false;
        while (p < fim) {
            if (++elementos_ > kMaxElementos) return false;
            if (indefinido && FimDoConteudo(p, fim)) {
                p += 2;
                return true;
            }
            TCabeca c;
            if (!LerCabeca(p, fim, c)) return false;
            if (c.tag == kOctetString || c.tag == kOctetStringConstruida) {
                std::string octetos;
                if (c.tag == kOctetString) {
                    octetos.assign(reinterpret_cast<const char*>(p), c.tamanho);
                    p += c.tamanho;
                } else if (!Juntar(p, c.indefinido ? fim : p + c.tamanho, c.indefinido, octetos, profundidade + 1)) {
                    return false;
                }
                Interno(octetos, profundidade + 1);
                aposOctetos = true;
                continue;
            }
            if (c.indefinido) {
                if (!Lista(p, fim, profundidade + 1, true)) return false;
            } else {
                const unsigned char* conteudo = p;
                p += c.tamanho;
                if (c.tag == kInteger && aposOctetos) Contar(conteudo, c.tamanho);
                const unsigned char* q = conteudo;
                if (c.Construido() && !Lista(q, p, profundidade + 1, false)) return false;
            }
            aposOctetos = false;
        }
        return !indefinido;
    }

private:
    // The bytes of a constructed OCTET STRING's segments, in order.
    bool Juntar(const unsigned char*& p, const unsigned char* fim, bool indefinido, std::string& octetos,
                int profundidade) {
        if (profundidade > kMaxProfundidade) return false;
        while (p < fim) {
            if (++elementos_ > kMaxElementos) return false;
            if (indefinido && FimDoConteudo(p, fim)) {
                p += 2;
                return true;
            }
            TCabeca c;
            if (!LerCabeca(p, fim, c)) return false;
            if (c.tag == kOctetString) {
                octetos.append(reinterpret_cast<const char*>(p), c.tamanho);
                p += c.tamanho;
            } else if (c.tag == kOctetStringConstruida) {
                if (!Juntar(p, c.indefinido ? fim : p + c.tamanho, c.indefinido, octetos, profundidade + 1))
                    return false;
            } else {
                return false;
            }
        }
        return !indefinido;
    }

    // Bytes that are a whole encoding of their own are walked; others are data.
    void Interno(const std::string& octetos, int profundidade) {
        if (octetos.size() < 2) return;
        TLeitorIteracoes interno;
        interno.elementos_ = elementos_;
        const auto* q = reinterpret_cast<const unsigned char*>(octetos.data());
        const auto* fim = q + octetos.size();
        if (interno.Lista(q, fim, profundidade, false) && q == fim && interno.maior > maior) maior = interno.maior;
        elementos_ = interno.elementos_;
    }

    void Contar(const unsigned char* p, std::size_t n) {
        if (n == 0 || (p[0] & 0x80)) return;  // negative: not a count
        while (n > 1 && p[0] == 0) {
            ++p;
            --n;
        }
        std::int64_t valor = 0;
        if (n > 8 || (n == 8 && (p[0] & 0x80))) {
            valor = std::numeric_limits<std::int64_t>::max();
        } else {
            for (std::size_t i = 0; i < n; ++i) valor = (valor << 8) | p[i];
        }
        if (valor > maior) maior = valor;
    }

    int elementos_ = 0;
};

}  // namespace

std::int64_t MaiorIteracaoPKCS12(std::string_view der) {
    TLeitorIteracoes leitor;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    leitor.Lista(p, p + der.size(), 0, false);
    return leitor.maior;
}

std::string RecusaIteracoesPKCS12(std::string_view der, const std::string& nome) {
    const std::int64_t iteracoes = MaiorIteracaoPKCS12(der);
    if (iteracoes <= kMaxIteracoesPKCS12) return {};
    return "Certificado recusado: " + nome + " pede " + std::to_string(iteracoes) +
           " iterações na proteção por senha, mais que as " + std::to_string(kMaxIteracoesPKCS12) +
           " que um emissor usa; ler esse arquivo prenderia o programa por muito tempo";
}

}  // namespace vrel
