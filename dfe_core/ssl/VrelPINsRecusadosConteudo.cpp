// The record's text, ASCII lines:
//   vrel-pins-recusados 3
//   chave <HMAC of "chave" under the key: the key the record is under>
//   token <T> <E> <P> [<P> ...]        (one per token, the oldest first)
//   bom <T> <P>                        (the PIN that last logged in to T)
//   desconfiado <T>                    (T's PIN flags cannot be trusted)
//   fiel <T>                           (T's flags told tries of others)
//   digitado <P>                       (a PIN the user typed, the oldest first)
//   refeito                            (written anew over a record lost)
//   visto <T>                          (T seen since the record was lost)
//   anterior <S> <A> <R>               (refusals of the earlier version)
//   fim <SHA-256 of every byte before this line>
// all in hexadecimal, where, under the key K:
//   T = HMAC-SHA-256(K, "token" NUL token)
//   E = HMAC-SHA-256(K, "estado" NUL token NUL state), the state being
//       the token's user PIN flags after its last refusal ("?": unknown)
//   P = PBKDF2-HMAC-SHA-256 of a refused PIN salted with K (50,000 rounds)
//   S = the earlier record's salt
//   A = HMAC-SHA-256(K, "anterior" NUL SHA-256 of the token)
//   R = HMAC-SHA-256(K, "anterior-pin" NUL the earlier digest of the PIN)
// Without the key nothing of it can be matched with a PIN, a token or a
// state; with it, a PIN still costs about 20 ms to try.
//
// The record headed "vrel-pins-recusados 2" has no "bom", "desconfiado",
// "fiel", "digitado", "refeito" or "visto" lines and is read as this one.
// The earliest version's record ("vrel-pins-recusados 1"): "sal <32 bytes>",
// then "pin <SHA-256 of the token> <PBKDF2 of the PIN salted with the salt
// and the token, 50,000 rounds> <the refusal's text or ->", the same "fim".
#include "dfe_core/ssl/VrelPINsRecusadosConteudo.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "foundation/Quibutil.h"
#include "foundation/VrelUtil_Math.h"

namespace vrel {

namespace {

constexpr const char* kCabecalho = "vrel-pins-recusados 3";
constexpr const char* kCabecalho2 = "vrel-pins-recusados 2";
constexpr const char* kCabecalhoAnterior = "vrel-pins-recusados 1";
// Tokens kept, and refused PINs per token; the oldest go first.
constexpr std::size_t kMaxTokens = 64;
constexpr std::size_t kMaxPINsPorToken = 8;
// PINs typed by the user kept at once.
constexpr std::size_t kMaxDigitados = 8;
// The earlier version kept at most this many refusals, each with a text of
// at most 2048 bytes.
constexpr std::size_t kMaxAnteriores = 128;
constexpr std::size_t kMaxTextoAnterior = 2048;
// PBKDF2 rounds of a PIN's digest, in both versions: a PIN has few digits,
// so even under the key its digest is slow to try them all against (about
// 20 ms per PIN).
constexpr int kRodadas = 50000;
// The user PIN flags that make the token's PIN state.
constexpr unsigned long kFlagsPIN = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED |
                                    CKF_USER_PIN_TO_BE_CHANGED | CKF_USER_PIN_INITIALIZED;

std::string Sha256(std::string_view dados) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha256(), nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(md), n);
}

std::string Hmac(const std::string& chave, std::string_view dados) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!HMAC(EVP_sha256(), chave.data(), static_cast<int>(chave.size()),
              reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), md, &n)) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(md), n);
}

// PBKDF2-HMAC-SHA-256 of the PIN; empty when the library fails (nothing is
// then kept of the PIN, nor matched with it).
std::string Pbkdf2(const std::string& pin, const std::string& sal) {
    unsigned char md[32];
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(sal.data()),
                          static_cast<int>(sal.size()), kRodadas, EVP_sha256(), sizeof md, md) != 1) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(md), sizeof md);
}

std::string IdToken(const std::string& chave, const std::string& token) {
    return Hmac(chave, std::string("token", 6) + token);
}

std::string TextoEstado(const std::optional<unsigned long>& flags) {
    char estado[32] = "?";
    if (flags) std::snprintf(estado, sizeof estado, "%lx", *flags & kFlagsPIN);
    return estado;
}

std::string EstadoToken(const std::string& chave, const std::string& token, const std::optional<unsigned long>& flags) {
    return Hmac(chave, std::string("estado", 7) + token + '\0' + TextoEstado(flags));
}

// The state a keyed state stands for, found by trying every combination of
// the PIN flags; nothing when it was unknown or matches none.
std::optional<unsigned long> EstadoDoToken(const std::string& chave, const std::string& token,
                                           const std::string& estado) {
    for (unsigned long s = kFlagsPIN;; s = (s - 1) & kFlagsPIN) {
        if (EstadoToken(chave, token, s) == estado) return s;
        if (s == 0) return std::nullopt;
    }
}

std::string ResumoPIN(const std::string& chave, const std::string& pin) { return Pbkdf2(pin, chave); }

// What the earlier version kept of a token and of its PIN.
std::string TokenAnterior(const std::string& token) { return Sha256(token); }
std::string ResumoAnterior(const std::string& sal, const std::string& token, const std::string& pin) {
    return Pbkdf2(pin, sal + token);
}
std::string TokenAnteriorChaveado(const std::string& chave, const std::string& tokenAnterior) {
    return Hmac(chave, std::string("anterior", 9) + tokenAnterior);
}
std::string ResumoAnteriorChaveado(const std::string& chave, const std::string& resumoAnterior) {
    return Hmac(chave, std::string("anterior-pin", 13) + resumoAnterior);
}

TRecusaAnterior Chavear(const TRecusaAnterior& r, const std::string& chave) {
    if (r.chaveada) return r;
    return {r.sal, TokenAnteriorChaveado(chave, r.token), ResumoAnteriorChaveado(chave, r.resumo), true};
}

// Hexadecimal of exactly `tamanho` bytes (0: any even length).
bool LerHex(std::string_view texto, std::size_t tamanho, std::string& bytes) {
    if (texto.size() % 2 != 0 || (tamanho != 0 && texto.size() != 2 * tamanho)) return false;
    for (const char c : texto)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return TryHexToBytes(texto, bytes);
}

std::vector<std::string_view> Campos(std::string_view linha) {
    std::vector<std::string_view> campos;
    for (std::size_t inicio = 0;;) {
        const std::size_t fim = linha.find(' ', inicio);
        campos.push_back(linha.substr(inicio, fim == std::string_view::npos ? fim : fim - inicio));
        if (fim == std::string_view::npos) return campos;
        inicio = fim + 1;
    }
}

// The lines before "fim" when the text ends with a checksum of them that
// matches; nothing otherwise.
std::optional<std::vector<std::string_view>> Linhas(std::string_view texto) {
    const std::size_t inicioFim = texto.rfind("fim ");
    if (inicioFim == std::string_view::npos || (inicioFim > 0 && texto[inicioFim - 1] != '\n')) return std::nullopt;
    std::string soma;
    if (texto.back() != '\n' || !LerHex(texto.substr(inicioFim + 4, texto.size() - inicioFim - 5), 32, soma) ||
        soma != Sha256(texto.substr(0, inicioFim)))
        return std::nullopt;
    std::vector<std::string_view> linhas;
    for (std::string_view corpo = texto.substr(0, inicioFim); !corpo.empty();) {
        const std::size_t quebra = corpo.find('\n');
        if (quebra == std::string_view::npos) return std::nullopt;
        linhas.push_back(corpo.substr(0, quebra));
        corpo.remove_prefix(quebra + 1);
    }
    return linhas;
}

bool LerAnterior(const std::vector<std::string_view>& campos, std::size_t primeiro, TRecusaAnterior& r) {
    return LerHex(campos[primeiro], 32, r.sal) && LerHex(campos[primeiro + 1], 32, r.token) &&
           LerHex(campos[primeiro + 2], 32, r.resumo);
}

std::vector<TRecusasToken>::const_iterator AcharToken(const TConteudoPINs& conteudo, const std::string& id) {
    return std::find_if(conteudo.tokens.begin(), conteudo.tokens.end(),
                        [&](const TRecusasToken& t) { return t.id == id; });
}

// Whether the earlier version's refusal is this token's.
bool DoToken(const TRecusaAnterior& r, const std::string& chave, const std::string& tokenAnterior) {
    return r.chaveada ? r.token == TokenAnteriorChaveado(chave, tokenAnterior) : r.token == tokenAnterior;
}

// The token's refusals of the earlier version, each with whether it is of
// this PIN (its slow digest made once per salt).
template <class Visitar>
void RecusasAnterioresDoToken(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                              const std::string& pin, const Visitar& visitar) {
    const std::string tokenAnterior = TokenAnterior(token);
    std::string sal, resumo;
    for (std::size_t i = 0; i < conteudo.anteriores.size(); ++i) {
        const TRecusaAnterior& r = conteudo.anteriores[i];
        if (!DoToken(r, chave, tokenAnterior)) continue;
        if (resumo.empty() || sal != r.sal) {
            sal = r.sal;
            resumo = ResumoAnterior(sal, token, pin);
        }
        const bool doPIN =
            !resumo.empty() && (r.chaveada ? r.resumo == ResumoAnteriorChaveado(chave, resumo) : r.resumo == resumo);
        if (doPIN) {
            visitar(i);
            return;
        }
    }
}

bool Contem(const std::vector<std::string>& lista, const std::string& valor) {
    return std::find(lista.begin(), lista.end(), valor) != lista.end();
}

// Appends the value, the oldest going beyond `maximo`.
void AcrescentarLimitado(std::vector<std::string>& lista, const std::string& valor, std::size_t maximo) {
    lista.push_back(valor);
    if (lista.size() > maximo) lista.erase(lista.begin());
}

bool EsquecerAnterioresDoToken(TConteudoPINs& conteudo, const std::string& chave, const std::string& token) {
    const std::string tokenAnterior = TokenAnterior(token);
    return std::erase_if(conteudo.anteriores,
                         [&](const TRecusaAnterior& r) { return DoToken(r, chave, tokenAnterior); }) > 0;
}

int Nivel(unsigned long flags) { return NivelFlags(flags); }

// A token this program saw now (a login, a refusal, a lock): in a record
// written anew over a lost one, what it keeps of the token is known again.
bool MarcarVisto(TConteudoPINs& conteudo, const std::string& id) {
    if (!conteudo.refeito || Contem(conteudo.vistos, id)) return false;
    AcrescentarLimitado(conteudo.vistos, id, kMaxTokens);
    return true;
}

}  // namespace

int NivelFlags(unsigned long flags) {
    if (flags & CKF_USER_PIN_LOCKED) return 3;
    if (flags & CKF_USER_PIN_FINAL_TRY) return 2;
    if (flags & CKF_USER_PIN_COUNT_LOW) return 1;
    return 0;
}

std::string ChaveNovaPINs() {
    unsigned char bytes[kTamanhoChavePINs];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        ERR_clear_error();
        std::random_device outro;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(outro());
    }
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool LerChavePINs(std::string_view bytes, std::string& chave) {
    chave.clear();
    if (bytes.size() != 2 * kTamanhoChavePINs + 1 || bytes.back() != '\n' ||
        !LerHex(bytes.substr(0, 2 * kTamanhoChavePINs), kTamanhoChavePINs, chave)) {
        chave.clear();
        return false;
    }
    return true;
}

std::string TextoChavePINs(const std::string& chave) { return BytesToLowerHex(chave) + "\n"; }

std::string VerificacaoChavePINs(const std::string& chave) { return Hmac(chave, "chave"); }

bool InterpretarRegistroPINs(std::string_view texto, TConteudoPINs& conteudo, std::string& verificacao) {
    conteudo = {};
    verificacao.clear();
    const auto linhas = Linhas(texto);
    if (!linhas || linhas->size() < 2 || ((*linhas)[0] != kCabecalho && (*linhas)[0] != kCabecalho2)) return false;
    const bool atual = (*linhas)[0] == kCabecalho;
    const auto chave = Campos((*linhas)[1]);
    if (chave.size() != 2 || chave[0] != "chave" || !LerHex(chave[1], 32, verificacao)) return false;
    for (std::size_t numero = 2; numero < linhas->size(); ++numero) {
        const auto campos = Campos((*linhas)[numero]);
        if (atual && campos[0] == "bom") {
            TPINBom b;
            if (campos.size() != 3 || conteudo.bons.size() >= kMaxTokens || !LerHex(campos[1], 32, b.id) ||
                !LerHex(campos[2], 32, b.pin))
                return false;
            conteudo.bons.push_back(std::move(b));
            continue;
        }
        if (atual && campos.size() == 1 && campos[0] == "refeito") {
            conteudo.refeito = true;
            continue;
        }
        if (atual && (campos[0] == "desconfiado" || campos[0] == "fiel" || campos[0] == "digitado" ||
                      campos[0] == "visto")) {
            auto& lista = campos[0] == "desconfiado" ? conteudo.desconfiados
                          : campos[0] == "fiel"      ? conteudo.fieis
                          : campos[0] == "visto"     ? conteudo.vistos
                                                     : conteudo.digitados;
            const std::size_t maximo = campos[0] == "digitado" ? kMaxDigitados : kMaxTokens;
            if (campos.size() != 2 || lista.size() >= maximo || !LerHex(campos[1], 32, lista.emplace_back()))
                return false;
            continue;
        }
        if (campos[0] == "anterior") {
            TRecusaAnterior r;
            r.chaveada = true;
            if (campos.size() != 4 || conteudo.anteriores.size() >= kMaxAnteriores || !LerAnterior(campos, 1, r))
                return false;
            conteudo.anteriores.push_back(std::move(r));
            continue;
        }
        TRecusasToken t;
        if (campos.size() < 3 || campos.size() > 3 + kMaxPINsPorToken || campos[0] != "token" ||
            !LerHex(campos[1], 32, t.id) || !LerHex(campos[2], 32, t.estado) || conteudo.tokens.size() >= kMaxTokens)
            return false;
        for (std::size_t i = 3; i < campos.size(); ++i)
            if (!LerHex(campos[i], 32, t.pins.emplace_back())) return false;
        conteudo.tokens.push_back(std::move(t));
    }
    return true;
}

bool RegistroPINsAnterior(std::string_view texto) {
    return texto.starts_with(std::string(kCabecalhoAnterior) + "\n");
}

bool InterpretarRegistroPINsAnterior(std::string_view texto, TConteudoPINs& conteudo) {
    conteudo = {};
    const auto linhas = Linhas(texto);
    if (!linhas || linhas->size() < 2 || (*linhas)[0] != kCabecalhoAnterior) return false;
    const auto sal = Campos((*linhas)[1]);
    std::string bytesSal;
    if (sal.size() != 2 || sal[0] != "sal" || !LerHex(sal[1], 32, bytesSal)) return false;
    for (std::size_t numero = 2; numero < linhas->size(); ++numero) {
        const auto campos = Campos((*linhas)[numero]);
        TRecusaAnterior r;
        r.sal = bytesSal;
        std::string texto;
        if (campos.size() != 4 || campos[0] != "pin" || conteudo.anteriores.size() >= kMaxAnteriores ||
            !LerHex(campos[1], 32, r.token) || !LerHex(campos[2], 32, r.resumo) ||
            (campos[3] != "-" && (campos[3].size() > 2 * kMaxTextoAnterior || !LerHex(campos[3], 0, texto))))
            return false;
        conteudo.anteriores.push_back(std::move(r));
    }
    return true;
}

std::string EscreverRegistroPINs(const TConteudoPINs& conteudo, const std::string& chave) {
    std::string texto = std::string(kCabecalho) + "\nchave " + BytesToLowerHex(VerificacaoChavePINs(chave)) + "\n";
    for (const TRecusasToken& t : conteudo.tokens) {
        texto += "token " + BytesToLowerHex(t.id) + " " + BytesToLowerHex(t.estado);
        for (const std::string& p : t.pins) texto += " " + BytesToLowerHex(p);
        texto += "\n";
    }
    for (const TPINBom& b : conteudo.bons) texto += "bom " + BytesToLowerHex(b.id) + " " + BytesToLowerHex(b.pin) + "\n";
    for (const std::string& d : conteudo.desconfiados) texto += "desconfiado " + BytesToLowerHex(d) + "\n";
    for (const std::string& d : conteudo.fieis) texto += "fiel " + BytesToLowerHex(d) + "\n";
    for (const std::string& d : conteudo.digitados) texto += "digitado " + BytesToLowerHex(d) + "\n";
    if (conteudo.refeito) texto += "refeito\n";
    for (const std::string& d : conteudo.vistos) texto += "visto " + BytesToLowerHex(d) + "\n";
    for (const TRecusaAnterior& a : conteudo.anteriores) {
        const TRecusaAnterior r = Chavear(a, chave);
        texto += "anterior " + BytesToLowerHex(r.sal) + " " + BytesToLowerHex(r.token) + " " +
                 BytesToLowerHex(r.resumo) + "\n";
    }
    return texto + "fim " + BytesToLowerHex(Sha256(texto)) + "\n";
}

bool ConsultarPIN(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                  const std::string& pin) {
    const auto t = AcharToken(conteudo, IdToken(chave, token));
    if (t == conteudo.tokens.end()) return false;
    const std::string resumo = ResumoPIN(chave, pin);
    return !resumo.empty() && std::find(t->pins.begin(), t->pins.end(), resumo) != t->pins.end();
}

bool AcrescentarRecusa(TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                       const std::string& pin, const std::optional<unsigned long>& flags) {
    const std::string resumo = ResumoPIN(chave, pin);
    if (resumo.empty()) return false;  // no digest: nothing is kept of the PIN
    const std::string id = IdToken(chave, token);
    TRecusasToken recusas;
    if (const auto t = AcharToken(conteudo, id); t != conteudo.tokens.end()) {
        recusas = *t;
        conteudo.tokens.erase(t);
    } else {
        recusas.id = id;
    }
    recusas.estado = EstadoToken(chave, token, flags);
    if (std::find(recusas.pins.begin(), recusas.pins.end(), resumo) == recusas.pins.end())
        recusas.pins.push_back(resumo);
    if (recusas.pins.size() > kMaxPINsPorToken) recusas.pins.erase(recusas.pins.begin());
    conteudo.tokens.push_back(std::move(recusas));
    if (conteudo.tokens.size() > kMaxTokens) conteudo.tokens.erase(conteudo.tokens.begin());
    return true;
}

bool EsquecerRecusasDoToken(TConteudoPINs& conteudo, const std::string& chave, const std::string& token) {
    bool mudou = false;
    if (const auto t = AcharToken(conteudo, IdToken(chave, token)); t != conteudo.tokens.end()) {
        conteudo.tokens.erase(t);
        mudou = true;
    }
    return EsquecerAnterioresDoToken(conteudo, chave, token) || mudou;
}

bool EsquecerRecusasDoPIN(TConteudoPINs& conteudo, const std::string& chave, const std::string& pin) {
    bool mudou = !conteudo.anteriores.empty();
    conteudo.anteriores.clear();
    if (conteudo.tokens.empty()) return mudou;
    const std::string resumo = ResumoPIN(chave, pin);
    for (TRecusasToken& t : conteudo.tokens) mudou = std::erase(t.pins, resumo) > 0 || mudou;
    std::erase_if(conteudo.tokens, [](const TRecusasToken& t) { return t.pins.empty(); });
    return mudou;
}

std::optional<std::size_t> RecusaAnteriorDoPIN(const TConteudoPINs& conteudo, const std::string& chave,
                                               const std::string& token, const std::string& pin) {
    std::optional<std::size_t> achada;
    RecusasAnterioresDoToken(conteudo, chave, token, pin, [&](std::size_t i) { achada = i; });
    return achada;
}

bool TirarRecusaAnterior(TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                         const std::string& pin) {
    const auto i = RecusaAnteriorDoPIN(conteudo, chave, token, pin);
    if (!i) return false;
    conteudo.anteriores.erase(conteudo.anteriores.begin() + static_cast<std::ptrdiff_t>(*i));
    return true;
}

bool ObservarFlags(TConteudoPINs& conteudo, const std::string& chave, const std::string& token, unsigned long flags) {
    const std::string id = IdToken(chave, token);
    const auto t = AcharToken(conteudo, id);
    if (t == conteudo.tokens.end() || Contem(conteudo.fieis, id)) return false;
    const auto anterior = EstadoDoToken(chave, token, t->estado);
    if (!anterior || Nivel(flags) <= Nivel(*anterior)) return false;
    AcrescentarLimitado(conteudo.fieis, id, kMaxTokens);
    return true;
}

bool MarcarRecusa(TConteudoPINs& conteudo, const std::string& chave, const std::string& token, const std::string& pin,
                  const std::optional<unsigned long>& antes, const std::optional<unsigned long>& depois) {
    const std::string id = IdToken(chave, token);
    std::optional<unsigned long> anterior;
    if (const auto t = AcharToken(conteudo, id); t != conteudo.tokens.end())
        anterior = EstadoDoToken(chave, token, t->estado);
    bool mudou = AcrescentarRecusa(conteudo, chave, token, pin, depois);
    mudou = TirarAbonos(conteudo, chave, token, pin) || mudou;
    mudou = MarcarVisto(conteudo, id) || mudou;
    const bool moveu = antes && depois && Nivel(*depois) > Nivel(*antes) &&
                       (!anterior || Nivel(*depois) > Nivel(*anterior) || Contem(conteudo.fieis, id));
    if (!moveu && !Contem(conteudo.desconfiados, id)) {
        AcrescentarLimitado(conteudo.desconfiados, id, kMaxTokens);
        mudou = true;
    }
    return mudou;
}

bool TirarPINBom(TConteudoPINs& conteudo, const std::string& chave, const std::string& token) {
    const std::string id = IdToken(chave, token);
    return std::erase_if(conteudo.bons, [&](const TPINBom& b) { return b.id == id; }) > 0;
}

bool TirarAbonos(TConteudoPINs& conteudo, const std::string& chave, const std::string& token, const std::string& pin) {
    const std::string resumo = ResumoPIN(chave, pin);
    bool mudou = TirarPINBom(conteudo, chave, token);
    if (!resumo.empty()) mudou = std::erase(conteudo.digitados, resumo) > 0 || mudou;
    return mudou;
}

bool MarcarLogin(TConteudoPINs& conteudo, const std::string& chave, const std::string& token, const std::string& pin,
                 bool guardar) {
    bool mudou = EsquecerRecusasDoToken(conteudo, chave, token);
    const std::string id = IdToken(chave, token);
    mudou = std::erase(conteudo.desconfiados, id) > 0 || mudou;
    mudou = MarcarVisto(conteudo, id) || mudou;
    const std::string resumo = ResumoPIN(chave, pin);
    if (!resumo.empty()) mudou = std::erase(conteudo.digitados, resumo) > 0 || mudou;
    const auto b = std::find_if(conteudo.bons.begin(), conteudo.bons.end(), [&](const TPINBom& x) { return x.id == id; });
    if (guardar && !resumo.empty()) {
        if (b != conteudo.bons.end() && b->pin == resumo) return mudou;
        if (b != conteudo.bons.end()) conteudo.bons.erase(b);
        conteudo.bons.push_back({id, resumo});
        if (conteudo.bons.size() > kMaxTokens) conteudo.bons.erase(conteudo.bons.begin());
        return true;
    }
    if (b != conteudo.bons.end()) {
        conteudo.bons.erase(b);
        mudou = true;
    }
    return mudou;
}

bool MarcarDigitado(TConteudoPINs& conteudo, const std::string& chave, const std::string& pin) {
    bool mudou = EsquecerRecusasDoPIN(conteudo, chave, pin);
    const std::string resumo = ResumoPIN(chave, pin);
    if (resumo.empty() || Contem(conteudo.digitados, resumo)) return mudou;
    AcrescentarLimitado(conteudo.digitados, resumo, kMaxDigitados);
    return true;
}

bool PINAbonado(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                const std::string& pin) {
    const std::string resumo = ResumoPIN(chave, pin);
    if (resumo.empty()) return false;
    const std::string id = token.empty() ? std::string() : IdToken(chave, token);
    return (!token.empty() && std::any_of(conteudo.bons.begin(), conteudo.bons.end(),
                                          [&](const TPINBom& b) { return b.id == id && b.pin == resumo; })) ||
           Contem(conteudo.digitados, resumo);
}

bool TokenDesconfiado(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token) {
    return Contem(conteudo.desconfiados, IdToken(chave, token));
}

bool TokenFiel(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token) {
    return Contem(conteudo.fieis, IdToken(chave, token));
}

bool TokenPerdido(const TConteudoPINs& conteudo, const std::string& chave, const std::string& token) {
    return conteudo.refeito && !Contem(conteudo.vistos, IdToken(chave, token));
}

bool PINDigitadoAbonado(const TConteudoPINs& conteudo, const std::string& chave, const std::string& pin) {
    const std::string resumo = ResumoPIN(chave, pin);
    return !resumo.empty() && Contem(conteudo.digitados, resumo);
}

bool MarcarBloqueio(TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                    const std::optional<unsigned long>& flags) {
    const std::string id = IdToken(chave, token);
    const std::string estado = EstadoToken(chave, token, flags.value_or(0) | CKF_USER_PIN_LOCKED);
    bool mudou = TirarPINBom(conteudo, chave, token);
    mudou = MarcarVisto(conteudo, id) || mudou;
    const auto t = AcharToken(conteudo, id);
    if (t != conteudo.tokens.end() && t->estado == estado) return mudou;
    TRecusasToken recusas;
    if (t != conteudo.tokens.end()) {
        recusas = *t;
        conteudo.tokens.erase(t);
    } else {
        recusas.id = id;
    }
    recusas.estado = estado;
    conteudo.tokens.push_back(std::move(recusas));
    if (conteudo.tokens.size() > kMaxTokens) conteudo.tokens.erase(conteudo.tokens.begin());
    return true;
}

std::optional<unsigned long> EstadoRegistrado(const TConteudoPINs& conteudo, const std::string& chave,
                                              const std::string& token) {
    const auto t = AcharToken(conteudo, IdToken(chave, token));
    return t == conteudo.tokens.end() ? std::nullopt : EstadoDoToken(chave, token, t->estado);
}

bool EsquecerRecusaDoPINNoToken(TConteudoPINs& conteudo, const std::string& chave, const std::string& token,
                                const std::string& pin) {
    const auto t = AcharToken(conteudo, IdToken(chave, token));
    if (t == conteudo.tokens.end()) return false;
    const std::string resumo = ResumoPIN(chave, pin);
    return !resumo.empty() && std::erase(conteudo.tokens[static_cast<std::size_t>(t - conteudo.tokens.begin())].pins,
                                         resumo) > 0;
}

}  // namespace vrel
