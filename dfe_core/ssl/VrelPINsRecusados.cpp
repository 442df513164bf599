// The record of refused PINs (a file in the user's settings folder) and the
// tokens that refused a PIN as blocked.
//
// The file, ASCII lines:
//   vrel-pins-recusados 1
//   sal <64 hex: 32 random bytes>
//   pin <token> <digest> <detail>      (one per refusal, oldest first)
//   fim <SHA-256 of every byte before this line>
// <token> is the SHA-256 of the token's identity, <digest> the PBKDF2
// (HMAC-SHA-256) of the PIN salted with the file's salt and the token's
// identity, both in hexadecimal; <detail> the refusal's text in hexadecimal
// ("-" when empty). Anything else, or a checksum that does not
// match, makes the file damaged: it is not used, a warning says so, and the
// next refusal writes it anew.
#include "dfe_core/ssl/VrelPINsRecusados.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "dfe_core/GravarArquivo.h"
#include "foundation/Quibutil.h"
#include "foundation/VrelUtil_Math.h"

namespace vrel {

namespace {

constexpr const char* kCabecalho = "vrel-pins-recusados 1";
// Refusals kept; the oldest go first.
constexpr std::size_t kMaxRecusas = 128;
constexpr std::size_t kMaxDetalhe = 2048;
// A file larger than the largest the program writes is damaged.
constexpr std::size_t kMaxBytes = 64 * 1024 + kMaxRecusas * (2 * kMaxDetalhe + 160);
// PBKDF2 rounds of a PIN digest: a PIN has few digits, so its digest must
// be slow to try them all against (about 20 ms per PIN on a current core).
constexpr int kRodadas = 50000;
constexpr std::size_t kTamanhoSal = 32;

struct TEntrada {
    std::string token;    // SHA-256 of the token's identity
    std::string resumo;   // digest of the PIN
    std::string detalhe;  // what was said of the refusal
};

struct TConteudo {
    std::string sal;
    std::vector<TEntrada> entradas;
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

// The PIN's digest for this token under the salt; empty when the library
// fails (nothing is then kept of the PIN).
std::string ResumoPIN(const std::string& sal, const std::string& token, const std::string& pin) {
    const std::string salDoToken = sal + token;
    unsigned char md[32];
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                          reinterpret_cast<const unsigned char*>(salDoToken.data()),
                          static_cast<int>(salDoToken.size()), kRodadas, EVP_sha256(), sizeof md, md) != 1) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(md), sizeof md);
}

std::string SalNovo() {
    unsigned char bytes[kTamanhoSal];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        ERR_clear_error();
        std::random_device outro;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(outro());
    }
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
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

// False when the text is not a whole record as this unit writes it.
bool Interpretar(std::string_view texto, TConteudo& conteudo) {
    conteudo = {};
    const std::size_t inicioFim = texto.rfind("fim ");
    if (inicioFim == std::string_view::npos || (inicioFim > 0 && texto[inicioFim - 1] != '\n')) return false;
    std::string soma;
    if (texto.back() != '\n' || !LerHex(texto.substr(inicioFim + 4, texto.size() - inicioFim - 5), 32, soma) ||
        soma != Sha256(texto.substr(0, inicioFim)))
        return false;
    std::string_view corpo = texto.substr(0, inicioFim);
    std::size_t numero = 0;
    while (!corpo.empty()) {
        const std::size_t quebra = corpo.find('\n');
        if (quebra == std::string_view::npos) return false;
        const std::string_view linha = corpo.substr(0, quebra);
        corpo.remove_prefix(quebra + 1);
        const auto campos = Campos(linha);
        if (numero++ == 0) {
            if (linha != kCabecalho) return false;
        } else if (campos[0] == "sal") {
            if (!conteudo.sal.empty() || campos.size() != 2 || !LerHex(campos[1], kTamanhoSal, conteudo.sal))
                return false;
        } else if (campos[0] == "pin") {
            TEntrada e;
            if (conteudo.sal.empty() || campos.size() != 4 || !LerHex(campos[1], 32, e.token) ||
                !LerHex(campos[2], 32, e.resumo) || conteudo.entradas.size() >= kMaxRecusas)
                return false;
            if (campos[3] != "-" && (campos[3].size() > 2 * kMaxDetalhe || !LerHex(campos[3], 0, e.detalhe)))
                return false;
            conteudo.entradas.push_back(std::move(e));
        } else {
            return false;
        }
    }
    return !conteudo.sal.empty();
}

std::string Escrever(const TConteudo& conteudo) {
    std::string texto = std::string(kCabecalho) + "\nsal " + BytesToLowerHex(conteudo.sal) + "\n";
    for (const TEntrada& e : conteudo.entradas)
        texto += "pin " + BytesToLowerHex(e.token) + " " + BytesToLowerHex(e.resumo) + " " +
                 (e.detalhe.empty() ? std::string("-") : BytesToLowerHex(e.detalhe)) + "\n";
    return texto + "fim " + BytesToLowerHex(Sha256(texto)) + "\n";
}

enum class TLeitura { Ausente, Lido, Danificado };

// The file's bytes, at most kMaxBytes; a link, a non-regular file or a
// larger file is damaged.
TLeitura LerArquivo(const std::string& arquivo, std::string& bytes, struct stat& info) {
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? TLeitura::Ausente : TLeitura::Danificado;
    struct TFechar {
        int fd;
        ~TFechar() { ::close(fd); }
    } fechar{fd};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxBytes)
        return TLeitura::Danificado;
    bytes.clear();
    char bloco[8192];
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return TLeitura::Danificado;
        if (n == 0) return TLeitura::Lido;
        bytes.append(bloco, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxBytes) return TLeitura::Danificado;
    }
}

bool MesmoArquivo(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The record as this process knows it, under one lock.
struct TRegistro {
    std::mutex trava;
    // What was read of the file, and the file's stat then.
    std::string arquivo;
    bool lido = false;
    struct stat info {};
    TConteudo conteudo;
    // The damaged file last reported (path and stat), so that it is
    // reported once.
    std::string danoAvisado;
    // Refusals the file could not take, under a salt of this process.
    TConteudo memoria{SalNovo(), {}};
    // The record last reported as not written, so that it is reported once.
    std::optional<std::string> gravacaoAvisada;

    // Reads the file again when it changed since the last reading.
    void Atualizar(const std::string& caminho, const TAvisoPIN& aviso, bool sempre) {
        struct stat agora {};
        const bool existe = ::lstat(caminho.c_str(), &agora) == 0;
        if (!sempre && lido && arquivo == caminho && (existe ? MesmoArquivo(agora, info) : info.st_ino == 0)) return;
        arquivo = caminho;
        lido = true;
        info = {};
        conteudo = {};
        std::string bytes;
        switch (LerArquivo(caminho, bytes, info)) {
            case TLeitura::Ausente: info = {}; return;
            case TLeitura::Lido:
                if (Interpretar(bytes, conteudo)) return;
                break;
            case TLeitura::Danificado: break;
        }
        conteudo = {};
        const std::string dano = caminho + '\0' + std::to_string(info.st_ino) + '\0' + std::to_string(info.st_size) +
                                 '\0' + std::to_string(info.st_mtim.tv_sec) + '.' +
                                 std::to_string(info.st_mtim.tv_nsec);
        if (dano == danoAvisado) return;
        danoAvisado = dano;
        if (aviso)
            aviso("Registro de PINs recusados danificado, não usado: " + caminho +
                  ". Ele é refeito na próxima recusa de um PIN; até lá um PIN recusado antes pode ser apresentado "
                  "de novo.");
    }

    void AvisarGravacao(const std::string& caminho, const std::string& motivo, const TAvisoPIN& aviso) {
        if (gravacaoAvisada == caminho) return;
        gravacaoAvisada = caminho;
        if (aviso)
            aviso("O registro de PINs recusados não pôde ser gravado" +
                  (caminho.empty() ? std::string() : " em " + caminho) + " (" + motivo +
                  "): a recusa vale só até o programa terminar.");
    }
};

TRegistro& Registro() {
    static TRegistro* registro = new TRegistro;
    return *registro;
}

std::optional<std::string> ProcurarEm(const TConteudo& conteudo, const std::string& token,
                                      const std::string& identidade, const std::string& pin) {
    // The slow digest only for a token that refused something.
    std::string resumo;
    for (const TEntrada& e : conteudo.entradas) {
        if (e.token != token) continue;
        if (resumo.empty()) resumo = ResumoPIN(conteudo.sal, identidade, pin);
        if (!resumo.empty() && e.resumo == resumo) return e.detalhe;
    }
    return std::nullopt;
}

void Acrescentar(TConteudo& conteudo, TEntrada entrada) {
    conteudo.entradas.push_back(std::move(entrada));
    if (conteudo.entradas.size() > kMaxRecusas)
        conteudo.entradas.erase(conteudo.entradas.begin(),
                                conteudo.entradas.begin() + static_cast<std::ptrdiff_t>(conteudo.entradas.size() -
                                                                                        kMaxRecusas));
}

// An exclusive lock of the record among processes (a file beside it),
// waited for at most 2 s. Not taken, the record is written all the same: the
// rename keeps it whole, only a refusal another process writes at that very
// moment may be lost.
class TTravaEntreProcessos {
public:
    explicit TTravaEntreProcessos(const std::string& arquivo)
        : fd_(::open((arquivo + ".trava").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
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

std::optional<std::string> TPINsRecusados::Procurar(const std::string& token, const std::string& pin,
                                                    const TAvisoPIN& aviso) {
    const std::string chave = Sha256(token);
    TRegistro& r = Registro();
    const std::lock_guard<std::mutex> lock(r.trava);
    const std::string arquivo = Arquivo();
    if (!arquivo.empty()) {
        r.Atualizar(arquivo, aviso, false);
        if (auto recusa = ProcurarEm(r.conteudo, chave, token, pin)) return recusa;
    }
    return ProcurarEm(r.memoria, chave, token, pin);
}

void TPINsRecusados::Registrar(const std::string& token, const std::string& pin, const std::string& detalhe,
                               const TAvisoPIN& aviso) {
    TEntrada entrada{Sha256(token), {}, detalhe.substr(0, kMaxDetalhe)};
    TRegistro& r = Registro();
    const std::lock_guard<std::mutex> lock(r.trava);
    const std::string arquivo = Arquivo();
    std::string motivo = "pasta de configurações do usuário desconhecida";
    if (!arquivo.empty() && CriarPasta(arquivo, motivo)) {
        const TTravaEntreProcessos trava(arquivo);
        // Another process may have written since: its refusals are kept.
        r.Atualizar(arquivo, aviso, true);
        TConteudo conteudo = r.conteudo;
        if (conteudo.sal.empty()) conteudo.sal = SalNovo();
        if (ProcurarEm(conteudo, entrada.token, token, pin)) return;
        entrada.resumo = ResumoPIN(conteudo.sal, token, pin);
        if (entrada.resumo.empty()) return;  // no digest: nothing is kept of the PIN
        Acrescentar(conteudo, entrada);
        try {
            GravarArquivoSubstituindo(arquivo, Escrever(conteudo), S_IRUSR | S_IWUSR);
            r.Atualizar(arquivo, aviso, true);
            return;
        } catch (const std::exception& e) {
            motivo = e.what();
        }
    }
    r.AvisarGravacao(arquivo, motivo, aviso);
    if (ProcurarEm(r.memoria, entrada.token, token, pin)) return;
    entrada.resumo = ResumoPIN(r.memoria.sal, token, pin);
    if (!entrada.resumo.empty()) Acrescentar(r.memoria, std::move(entrada));
}

// ---- Blocked tokens ---------------------------------------------------------------------

namespace {

struct TBloqueio {
    std::optional<unsigned long> flags;
    std::string detalhe;
};

struct TBloqueados {
    std::mutex trava;
    std::map<std::string, TBloqueio> tokens;
};

TBloqueados& Bloqueados() {
    static TBloqueados* bloqueados = new TBloqueados;
    return *bloqueados;
}

}  // namespace

std::optional<std::string> TTokensBloqueados::Procurar(const std::string& token, std::optional<unsigned long> flags) {
    TBloqueados& b = Bloqueados();
    const std::lock_guard<std::mutex> lock(b.trava);
    const auto it = b.tokens.find(token);
    if (it == b.tokens.end()) return std::nullopt;
    if (it->second.flags != flags) {
        b.tokens.erase(it);
        return std::nullopt;
    }
    return it->second.detalhe;
}

void TTokensBloqueados::Registrar(const std::string& token, std::optional<unsigned long> flags,
                                  const std::string& detalhe) {
    TBloqueados& b = Bloqueados();
    const std::lock_guard<std::mutex> lock(b.trava);
    b.tokens[token] = {flags, detalhe};
}

void TTokensBloqueados::Esquecer(const std::string& token) {
    TBloqueados& b = Bloqueados();
    const std::lock_guard<std::mutex> lock(b.trava);
    b.tokens.erase(token);
}

}  // namespace vrel
