// The record of refused PINs: a file in the user's settings folder and its
// key beside it.
//
// The key, "pins-recusados.chave": 32 random bytes in hexadecimal and a
// line feed. The record, "pins-recusados", ASCII lines:
//   vrel-pins-recusados 2
//   chave <HMAC of "chave" under the key: the key the record is under>
//   token <T> <E> <P> [<P> ...]        (one per token, the oldest first)
//   fim <SHA-256 of every byte before this line>
// all in hexadecimal, where, under the key K:
//   T = HMAC-SHA-256(K, "token" NUL identity)
//   E = HMAC-SHA-256(K, "estado" NUL identity NUL state), the state being
//       the token's user PIN flags after its last refusal ("?": unknown)
//   P = PBKDF2-HMAC-SHA-256 of a refused PIN salted with K (50,000 rounds)
// Without the key nothing of it can be matched with a PIN, a token or a
// state; with it, a PIN still costs about 20 ms to try. Anything else, a
// checksum that does not match or a record under another key makes the
// record unusable: it is not used, a warning says why, and the next change
// writes it anew.
#include "dfe_core/ssl/VrelPINsRecusados.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <p11-kit/pkcs11.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "dfe_core/GravarArquivo.h"
#include "foundation/Quibutil.h"
#include "foundation/VrelUtil_Math.h"

namespace vrel {

namespace {

constexpr const char* kCabecalho = "vrel-pins-recusados 2";
constexpr const char* kCabecalhoAnterior = "vrel-pins-recusados 1\n";
// Tokens kept, and refused PINs per token; the oldest go first.
constexpr std::size_t kMaxTokens = 64;
constexpr std::size_t kMaxPINsPorToken = 8;
// A file larger than the largest the program writes cannot be its record.
constexpr std::size_t kMaxBytes = 64 * 1024;
constexpr std::size_t kMaxBytesChave = 128;
// PBKDF2 rounds of a PIN's digest: a PIN has few digits, so even under the
// key its digest is slow to try them all against (about 20 ms per PIN).
constexpr int kRodadas = 50000;
constexpr std::size_t kTamanhoChave = 32;
// The user PIN flags that make the token's PIN state.
constexpr unsigned long kFlagsPIN = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED |
                                    CKF_USER_PIN_TO_BE_CHANGED | CKF_USER_PIN_INITIALIZED;

constexpr const char* kAteLa =
    " Ele é refeito na próxima mudança do registro; até lá um PIN recusado antes pode ser apresentado de novo.";

struct TToken {
    std::string id;                 // T
    std::string estado;             // E
    std::vector<std::string> pins;  // P, the oldest first
};

struct TConteudo {
    std::vector<TToken> tokens;
};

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

std::string IdToken(const std::string& chave, const std::string& identidade) {
    return Hmac(chave, std::string("token", 6) + identidade);
}

std::string EstadoToken(const std::string& chave, const std::string& identidade,
                        const std::optional<unsigned long>& flags) {
    char estado[32] = "?";
    if (flags) std::snprintf(estado, sizeof estado, "%lx", *flags & kFlagsPIN);
    return Hmac(chave, std::string("estado", 7) + identidade + '\0' + estado);
}

// The PIN's digest under the key; empty when the library fails (nothing is
// then kept of the PIN).
std::string ResumoPIN(const std::string& chave, const std::string& pin) {
    unsigned char md[32];
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                          reinterpret_cast<const unsigned char*>(chave.data()), static_cast<int>(chave.size()),
                          kRodadas, EVP_sha256(), sizeof md, md) != 1) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(md), sizeof md);
}

std::string ChaveNova() {
    unsigned char bytes[kTamanhoChave];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        ERR_clear_error();
        std::random_device outro;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(outro());
    }
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Hexadecimal of exactly `tamanho` bytes.
bool LerHex(std::string_view texto, std::size_t tamanho, std::string& bytes) {
    if (texto.size() != 2 * tamanho) return false;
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

// False when the text is not a whole record as this unit writes it; the
// key check read from it in verificacao.
bool Interpretar(std::string_view texto, TConteudo& conteudo, std::string& verificacao) {
    conteudo = {};
    verificacao.clear();
    const std::size_t inicioFim = texto.rfind("fim ");
    if (inicioFim == std::string_view::npos || (inicioFim > 0 && texto[inicioFim - 1] != '\n')) return false;
    std::string soma;
    if (texto.back() != '\n' || !LerHex(texto.substr(inicioFim + 4, texto.size() - inicioFim - 5), 32, soma) ||
        soma != Sha256(texto.substr(0, inicioFim)))
        return false;
    std::string_view corpo = texto.substr(0, inicioFim);
    for (std::size_t numero = 0; !corpo.empty(); ++numero) {
        const std::size_t quebra = corpo.find('\n');
        if (quebra == std::string_view::npos) return false;
        const std::string_view linha = corpo.substr(0, quebra);
        corpo.remove_prefix(quebra + 1);
        const auto campos = Campos(linha);
        if (numero == 0) {
            if (linha != kCabecalho) return false;
        } else if (numero == 1) {
            if (campos.size() != 2 || campos[0] != "chave" || !LerHex(campos[1], 32, verificacao)) return false;
        } else {
            TToken t;
            if (campos.size() < 4 || campos.size() > 3 + kMaxPINsPorToken || campos[0] != "token" ||
                !LerHex(campos[1], 32, t.id) || !LerHex(campos[2], 32, t.estado) ||
                conteudo.tokens.size() >= kMaxTokens)
                return false;
            for (std::size_t i = 3; i < campos.size(); ++i)
                if (!LerHex(campos[i], 32, t.pins.emplace_back())) return false;
            conteudo.tokens.push_back(std::move(t));
        }
    }
    return !verificacao.empty();
}

std::string VerificacaoChave(const std::string& chave) { return Hmac(chave, "chave"); }

std::string Escrever(const TConteudo& conteudo, const std::string& chave) {
    std::string texto = std::string(kCabecalho) + "\nchave " + BytesToLowerHex(VerificacaoChave(chave)) + "\n";
    for (const TToken& t : conteudo.tokens) {
        texto += "token " + BytesToLowerHex(t.id) + " " + BytesToLowerHex(t.estado);
        for (const std::string& p : t.pins) texto += " " + BytesToLowerHex(p);
        texto += "\n";
    }
    return texto + "fim " + BytesToLowerHex(Sha256(texto)) + "\n";
}

// ---- What the record says, and its changes -------------------------------------------

enum class TConsulta { Nada, Recusado, EstadoMudou };

std::vector<TToken>::iterator AcharToken(TConteudo& conteudo, const std::string& id) {
    return std::find_if(conteudo.tokens.begin(), conteudo.tokens.end(), [&](const TToken& t) { return t.id == id; });
}

// Whether the PIN's refusal on the token holds, the token's flags being
// these now. Refusals made under other flags no longer hold: the token's
// PIN was changed or unblocked since.
TConsulta Consultar(TConteudo& conteudo, const std::string& chave, const std::string& identidade,
                    const std::string& pin, const std::optional<unsigned long>& flags) {
    const auto t = AcharToken(conteudo, IdToken(chave, identidade));
    if (t == conteudo.tokens.end()) return TConsulta::Nada;
    // A state the module could not tell, then or now, compares with none.
    if (flags && t->estado != EstadoToken(chave, identidade, flags) &&
        t->estado != EstadoToken(chave, identidade, std::nullopt))
        return TConsulta::EstadoMudou;
    const std::string resumo = ResumoPIN(chave, pin);
    return !resumo.empty() && std::find(t->pins.begin(), t->pins.end(), resumo) != t->pins.end()
               ? TConsulta::Recusado
               : TConsulta::Nada;
}

// The token's refusal of the PIN, its flags after it being these; false
// when nothing changed.
bool Acrescentar(TConteudo& conteudo, const std::string& chave, const std::string& identidade,
                 const std::string& pin, const std::optional<unsigned long>& flags) {
    const std::string resumo = ResumoPIN(chave, pin);
    if (resumo.empty()) return false;  // no digest: nothing is kept of the PIN
    TToken token;
    const auto t = AcharToken(conteudo, IdToken(chave, identidade));
    if (t != conteudo.tokens.end()) {
        token = std::move(*t);
        conteudo.tokens.erase(t);
    } else {
        token.id = IdToken(chave, identidade);
    }
    token.estado = EstadoToken(chave, identidade, flags);
    if (std::find(token.pins.begin(), token.pins.end(), resumo) == token.pins.end()) token.pins.push_back(resumo);
    if (token.pins.size() > kMaxPINsPorToken) token.pins.erase(token.pins.begin());
    conteudo.tokens.push_back(std::move(token));
    if (conteudo.tokens.size() > kMaxTokens) conteudo.tokens.erase(conteudo.tokens.begin());
    return true;
}

bool EsquecerTokenEm(TConteudo& conteudo, const std::string& chave, const std::string& identidade) {
    const auto t = AcharToken(conteudo, IdToken(chave, identidade));
    if (t == conteudo.tokens.end()) return false;
    conteudo.tokens.erase(t);
    return true;
}

bool EsquecerPINEm(TConteudo& conteudo, const std::string& chave, const std::string& pin) {
    if (conteudo.tokens.empty()) return false;
    const std::string resumo = ResumoPIN(chave, pin);
    bool mudou = false;
    for (TToken& t : conteudo.tokens) {
        const auto fim = std::remove(t.pins.begin(), t.pins.end(), resumo);
        mudou = mudou || fim != t.pins.end();
        t.pins.erase(fim, t.pins.end());
    }
    std::erase_if(conteudo.tokens, [](const TToken& t) { return t.pins.empty(); });
    return mudou;
}

// ---- Files ---------------------------------------------------------------------------

enum class TLeitura { Ausente, Lido, Link, NaoComum, Ilegivel, Grande };

struct TArquivoLido {
    TLeitura leitura = TLeitura::Ausente;
    std::string bytes;
    int erro = 0;  // errno of a file that cannot be read
};

// The file's bytes, at most `maximo`. A link is not followed, and a FIFO or
// a device is not opened for reading (its opening could wait).
TArquivoLido LerArquivo(const std::string& arquivo, std::size_t maximo) {
    TArquivoLido lido;
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lido.erro = errno;
        struct stat info {};
        if (lido.erro == ENOENT || lido.erro == ENOTDIR)
            lido.leitura = TLeitura::Ausente;
        else if (lido.erro == ELOOP || (::lstat(arquivo.c_str(), &info) == 0 && S_ISLNK(info.st_mode)))
            lido.leitura = TLeitura::Link;
        else
            lido.leitura = TLeitura::Ilegivel;
        return lido;
    }
    struct TFechar {
        int fd;
        ~TFechar() { ::close(fd); }
    } fechar{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        lido.erro = errno;
        lido.leitura = TLeitura::Ilegivel;
        return lido;
    }
    if (!S_ISREG(info.st_mode)) {
        lido.leitura = TLeitura::NaoComum;
        return lido;
    }
    if (static_cast<std::size_t>(info.st_size) > maximo) {
        lido.leitura = TLeitura::Grande;
        return lido;
    }
    char bloco[8192];
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            lido.erro = errno;
            lido.leitura = TLeitura::Ilegivel;
            return lido;
        }
        if (n == 0) {
            lido.leitura = TLeitura::Lido;
            return lido;
        }
        lido.bytes.append(bloco, static_cast<std::size_t>(n));
        if (lido.bytes.size() > maximo) {
            lido.leitura = TLeitura::Grande;
            return lido;
        }
    }
}

// Why a file that is there cannot be used, as the warnings say it (empty:
// it can be read).
std::string MotivoLeitura(const TArquivoLido& lido) {
    switch (lido.leitura) {
        case TLeitura::Ausente:
        case TLeitura::Lido: return {};
        case TLeitura::Link: return "é um link simbólico, que não é seguido";
        case TLeitura::NaoComum: return "não é um arquivo comum";
        case TLeitura::Ilegivel:
            return std::string("não pode ser lido (") + std::strerror(lido.erro) +
                   "): ele é de outro usuário (deixado por um uso do programa com sudo?) ou faltam permissões; "
                   "corrija o dono ou apague-o";
        case TLeitura::Grande: return "danificado (maior do que o programa grava)";
    }
    return {};
}

struct TStat {
    bool existe = false;
    struct stat info {};

    static TStat De(const std::string& arquivo) {
        TStat s;
        s.existe = ::lstat(arquivo.c_str(), &s.info) == 0;
        return s;
    }
    bool operator==(const TStat& o) const {
        if (existe != o.existe) return false;
        if (!existe) return true;
        return info.st_dev == o.info.st_dev && info.st_ino == o.info.st_ino && info.st_size == o.info.st_size &&
               info.st_mode == o.info.st_mode && info.st_uid == o.info.st_uid &&
               info.st_mtim.tv_sec == o.info.st_mtim.tv_sec && info.st_mtim.tv_nsec == o.info.st_mtim.tv_nsec &&
               info.st_ctim.tv_sec == o.info.st_ctim.tv_sec && info.st_ctim.tv_nsec == o.info.st_ctim.tv_nsec;
    }
    std::string Texto() const {
        return std::to_string(info.st_ino) + '.' + std::to_string(info.st_size) + '.' +
               std::to_string(info.st_ctim.tv_sec) + '.' + std::to_string(info.st_ctim.tv_nsec);
    }
};

// An exclusive lock of the record among processes (a file beside it),
// waited for at most 2 s. Not taken, the record is written all the same: the
// rename keeps it whole, only a change another process writes at that very
// moment may be lost.
class TTravaEntreProcessos {
public:
    explicit TTravaEntreProcessos(const std::string& arquivo)
        : fd_(::open((arquivo + ".trava").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)) {
        for (int tentativa = 0; fd_ >= 0 && tentativa < 200; ++tentativa) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    ~TTravaEntreProcessos() {
        if (fd_ >= 0) ::close(fd_);
    }
    TTravaEntreProcessos(const TTravaEntreProcessos&) = delete;
    TTravaEntreProcessos& operator=(const TTravaEntreProcessos&) = delete;

private:
    int fd_;
};

// The folder of the record, the user's own and closed to others when it is
// made here.
bool CriarPasta(const std::string& arquivo, std::string& motivo) {
    const std::string pasta = arquivo.substr(0, arquivo.rfind('/'));
    const std::string pai = pasta.substr(0, pasta.rfind('/'));
    if (!pai.empty()) ::mkdir(pai.c_str(), 0700);
    if (::mkdir(pasta.c_str(), 0700) == 0 || errno == EEXIST) return true;
    motivo = std::strerror(errno);
    return false;
}

// ---- The record in this process -------------------------------------------------------

// The record as this process knows it, under one lock.
class TRegistro {
public:
    // Whether the token refused the PIN and the refusal holds.
    bool Recusado(const std::string& identidade, const std::string& pin, const std::optional<unsigned long>& flags,
                  const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        if (Atualizar(aviso, false) && FConteudo) {
            switch (Consultar(*FConteudo, FChave, identidade, pin, flags)) {
                case TConsulta::Recusado: return true;
                case TConsulta::EstadoMudou:
                    Modificar(aviso, [&](TConteudo& c, const std::string& chave) {
                        return EsquecerTokenEm(c, chave, identidade);
                    });
                    break;
                case TConsulta::Nada: break;
            }
        }
        switch (Consultar(FMemoria, FChaveMemoria, identidade, pin, flags)) {
            case TConsulta::Recusado: return true;
            case TConsulta::EstadoMudou: EsquecerTokenEm(FMemoria, FChaveMemoria, identidade); break;
            case TConsulta::Nada: break;
        }
        return false;
    }

    void Registrar(const std::string& identidade, const std::string& pin, const std::optional<unsigned long>& flags,
                   const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        const auto acrescentar = [&](TConteudo& c, const std::string& chave) {
            return Acrescentar(c, chave, identidade, pin, flags);
        };
        if (!Modificar(aviso, acrescentar)) acrescentar(FMemoria, FChaveMemoria);
    }

    void EsquecerToken(const std::string& identidade, const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        // Called at every login: the file is written only when it has a
        // refusal of that token.
        const auto tem = [&](const TConteudo& c) {
            const std::string id = IdToken(FChave, identidade);
            return std::any_of(c.tokens.begin(), c.tokens.end(), [&](const TToken& t) { return t.id == id; });
        };
        Esquecer(aviso, tem, [&](TConteudo& c, const std::string& chave) {
            return EsquecerTokenEm(c, chave, identidade);
        });
    }

    void EsquecerPIN(const std::string& pin, const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        Esquecer(
            aviso, [](const TConteudo& c) { return !c.tokens.empty(); },
            [&](TConteudo& c, const std::string& chave) { return EsquecerPINEm(c, chave, pin); });
    }

private:
    // Every function below is called with FTrava held.

    // Applies the change to the file, when what was read of it has
    // something to change, and to what lives in memory only.
    template <class Tem, class Mudanca>
    void Esquecer(const TAvisoPIN& aviso, const Tem& tem, const Mudanca& mudanca) {
        if (Atualizar(aviso, false) && FConteudo && tem(*FConteudo)) Modificar(aviso, mudanca);
        mudanca(FMemoria, FChaveMemoria);
    }

    // Reads the record and its key again when either changed since the
    // last reading (or always). False when there is no file to read.
    bool Atualizar(const TAvisoPIN& aviso, bool sempre) {
        const std::string arquivo = TPINsRecusados::Arquivo();
        if (arquivo.empty()) return false;
        const std::string arquivoChave = TPINsRecusados::ArquivoChave();
        const TStat statArquivo = TStat::De(arquivo), statChave = TStat::De(arquivoChave);
        if (!sempre && FLido && FArquivo == arquivo && FStatArquivo == statArquivo && FStatChave == statChave)
            return true;
        FArquivo = arquivo;
        FLido = true;
        FStatArquivo = statArquivo;
        FStatChave = statChave;
        FConteudo.reset();
        FChave.clear();

        const TArquivoLido chave = LerArquivo(arquivoChave, kMaxBytesChave);
        std::string motivoChave = MotivoLeitura(chave);
        if (chave.leitura == TLeitura::Lido &&
            (chave.bytes.size() != 2 * kTamanhoChave + 1 || chave.bytes.back() != '\n' ||
             !LerHex(std::string_view(chave.bytes).substr(0, 2 * kTamanhoChave), kTamanhoChave, FChave)))
            motivoChave = "está danificada";
        if (chave.leitura == TLeitura::Ausente) motivoChave = "não existe";

        const TArquivoLido registro = LerArquivo(arquivo, kMaxBytes);
        std::string problema;
        if (registro.leitura == TLeitura::Ausente) {
            FConteudo.emplace();
        } else if (registro.leitura != TLeitura::Lido) {
            problema =
                "Registro de PINs recusados não usado: " + arquivo + " " + MotivoLeitura(registro) + "." + kAteLa;
        } else if (registro.bytes.starts_with(kCabecalhoAnterior)) {
            // Salted digests of the PINs and the refusals' texts: what this
            // record no longer keeps. Nothing in it can be carried over.
            ::unlink(arquivo.c_str());
            FStatArquivo = TStat::De(arquivo);
            FConteudo.emplace();
            problema = "Registro de PINs recusados de uma versão anterior removido: " + arquivo +
                       ". Um PIN recusado nele pode ser apresentado mais uma vez.";
        } else {
            TConteudo conteudo;
            std::string verificacao;
            if (!Interpretar(registro.bytes, conteudo, verificacao))
                problema = "Registro de PINs recusados danificado, não usado: " + arquivo + "." + kAteLa;
            else if (!motivoChave.empty())
                problema = "Registro de PINs recusados não usado: sua chave " + arquivoChave + " " + motivoChave +
                           " (registro: " + arquivo + ")." + kAteLa;
            else if (verificacao != VerificacaoChave(FChave))
                problema = "Registro de PINs recusados não usado: ele não é da chave " + arquivoChave +
                           " (registro: " + arquivo + ")." + kAteLa;
            else
                FConteudo = std::move(conteudo);
        }
        if (!problema.empty()) Avisar(problema, statArquivo.Texto() + '/' + statChave.Texto(), aviso);
        return true;
    }

    // Each problem is reported once for the files as they are.
    void Avisar(const std::string& problema, const std::string& estado, const TAvisoPIN& aviso) {
        const std::string chave = problema + '\0' + estado;
        if (chave == FProblemaAvisado) return;
        FProblemaAvisado = chave;
        if (aviso) aviso(problema);
    }

    // Applies the change to the file, read again under the lock among
    // processes (another process may have changed it); a record that cannot
    // be used is written anew. False when the file cannot be written (said
    // once): the caller keeps the change in memory.
    template <class Mudanca>
    bool Modificar(const TAvisoPIN& aviso, const Mudanca& mudanca) {
        const std::string arquivo = TPINsRecusados::Arquivo();
        std::string motivo = "pasta de configurações do usuário desconhecida";
        if (!arquivo.empty() && CriarPasta(arquivo, motivo)) {
            const TTravaEntreProcessos trava(arquivo);
            Atualizar(aviso, true);
            TConteudo conteudo = FConteudo.value_or(TConteudo{});
            const bool chaveNova = FChave.empty();
            const std::string chave = chaveNova ? ChaveNova() : FChave;
            if (!mudanca(conteudo, chave)) return true;
            try {
                if (chaveNova)
                    GravarArquivoSubstituindo(TPINsRecusados::ArquivoChave(), BytesToLowerHex(chave) + "\n",
                                              S_IRUSR | S_IWUSR);
                GravarArquivoSubstituindo(arquivo, Escrever(conteudo, chave), S_IRUSR | S_IWUSR);
                Atualizar(aviso, true);
                return true;
            } catch (const std::exception& e) {
                motivo = e.what();
            }
        }
        if (FGravacaoAvisada != arquivo) {
            FGravacaoAvisada = arquivo;
            if (aviso)
                aviso("O registro de PINs recusados não pôde ser gravado" +
                      (arquivo.empty() ? std::string() : " em " + arquivo) + " (" + motivo +
                      "): a recusa vale só até o programa terminar.");
        }
        return false;
    }

    std::mutex FTrava;
    // What was read of the files, and their stat then.
    std::string FArquivo;
    bool FLido = false;
    TStat FStatArquivo, FStatChave;
    std::optional<TConteudo> FConteudo;  // nothing: the record cannot be used
    std::string FChave;                  // empty: no key could be read
    std::string FProblemaAvisado;
    // Refusals the file could not take, under a key of this process.
    TConteudo FMemoria;
    const std::string FChaveMemoria = ChaveNova();
    // The record last reported as not written, so that it is reported once.
    std::optional<std::string> FGravacaoAvisada;
};

TRegistro& Registro() {
    static TRegistro* registro = new TRegistro;
    return *registro;
}

}  // namespace

std::string TPINsRecusados::Arquivo() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.config";
    if (base.empty()) return {};
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/vrel/pins-recusados";
}

std::string TPINsRecusados::ArquivoChave() {
    const std::string arquivo = Arquivo();
    return arquivo.empty() ? std::string() : arquivo + ".chave";
}

bool TPINsRecusados::Recusado(const std::string& token, const std::string& pin, std::optional<unsigned long> flags,
                              const TAvisoPIN& aviso) {
    return Registro().Recusado(token, pin, flags, aviso);
}

void TPINsRecusados::Registrar(const std::string& token, const std::string& pin, std::optional<unsigned long> flags,
                               const TAvisoPIN& aviso) {
    Registro().Registrar(token, pin, flags, aviso);
}

void TPINsRecusados::EsquecerToken(const std::string& token, const TAvisoPIN& aviso) {
    Registro().EsquecerToken(token, aviso);
}

void TPINsRecusados::EsquecerPIN(const std::string& pin, const TAvisoPIN& aviso) {
    Registro().EsquecerPIN(pin, aviso);
}

}  // namespace vrel
