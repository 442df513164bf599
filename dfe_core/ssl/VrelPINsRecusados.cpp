// The record of refused PINs: a file in the user's settings folder and its
// key beside it. What the record holds and its text are
// VrelPINsRecusadosConteudo's; here are the files, the lock among processes
// and the copy this process keeps. A record that cannot be used (its bytes,
// a checksum that does not match, a record under another key, a key that
// cannot be read) is not used, a warning says why, and the next change
// writes it anew. The earlier version's record is read, and written again in
// this version's form at once: its refusals are kept under the key.
#include "dfe_core/ssl/VrelPINsRecusados.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "dfe_core/GravarArquivo.h"
#include "dfe_core/ssl/VrelPINsRecusadosConteudo.h"

namespace vrel {

namespace {

constexpr std::size_t kMaxBytesChave = 128;

constexpr const char* kAteLa =
    " Ele é refeito na próxima mudança do registro; até lá um PIN recusado antes pode ser apresentado de novo.";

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

// How the warnings name a file: the record ("o registro", masculine) or
// its key ("a chave", feminine).
enum class TGenero { Masculino, Feminino };

// Why a file that is there cannot be used, as the warnings say it (empty:
// it can be read).
std::string MotivoLeitura(const TArquivoLido& lido, TGenero genero) {
    const bool f = genero == TGenero::Feminino;
    switch (lido.leitura) {
        case TLeitura::Ausente:
        case TLeitura::Lido: return {};
        case TLeitura::Link: return "é um link simbólico, que não é seguido";
        case TLeitura::NaoComum: return "não é um arquivo comum";
        case TLeitura::Ilegivel:
            return std::string("não pode ser ") + (f ? "lida" : "lido") + " (" + std::strerror(lido.erro) + "): " +
                   (f ? "ela" : "ele") +
                   " é de outro usuário (deixado por um uso do programa com sudo?) ou faltam permissões; "
                   "corrija o dono ou " + (f ? "apague-a" : "apague-o");
        case TLeitura::Grande: return std::string(f ? "danificada" : "danificado") + " (maior do que o programa grava)";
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

// An exclusive lock among processes on the file `arquivo`, waited for at
// most `espera`: its descriptor; -1 when another holder kept it that long,
// -2 when the file cannot be opened.
int TravarArquivo(const std::string& arquivo, std::chrono::milliseconds espera) {
    const int fd = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -2;
    const auto limite = std::chrono::steady_clock::now() + espera;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= limite) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return -1;
}

// An exclusive lock of the record among processes (a file beside it),
// waited for at most 2 s. Not taken, the record is written all the same: the
// rename keeps it whole, only a change another process writes at that very
// moment may be lost.
class TTravaEntreProcessos {
public:
    explicit TTravaEntreProcessos(const std::string& arquivo)
        : fd_(TravarArquivo(arquivo + ".trava", std::chrono::seconds(2))) {}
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
    // Whether the token refused the PIN; a refusal of the earlier version's
    // record found for it is carried over to the token's state now. With
    // `observar` the flags read now are looked at: a level nearer the lock
    // than after the token's last refusal tells tries of others. Nothing the
    // flags show forgets a refusal.
    bool Recusado(const std::string& token, const std::string& pin, const std::optional<unsigned long>& flags,
                  bool observar, const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        if (observar && flags)
            Alterar(aviso, [&](TConteudoPINs& c, const std::string& chave) {
                return ObservarFlags(c, chave, token, *flags);
            });
        if (Ler(aviso) && FConteudo) {
            if (ConsultarPIN(*FConteudo, FChave, token, pin)) return true;
            if (RecusaAnteriorDoPIN(*FConteudo, FChave, token, pin)) {
                if (observar) Registrar(token, pin, flags, aviso, true);
                return true;
            }
        }
        return ConsultarPIN(FMemoria, FChaveMemoria, token, pin);
    }

    // Whether the record that was kept cannot be used now, or was written
    // anew over one lost and has not seen the token since: what it knew of
    // the token (refusals, flags not to be trusted) is lost.
    bool Perdido(const std::string& token, const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        if (!Ler(aviso)) return false;
        return !FConteudo || TokenPerdido(*FConteudo, FChave, token);
    }

    void Registrar(const std::string& token, const std::string& pin, const std::optional<unsigned long>& flags,
                   const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        Registrar(token, pin, flags, aviso, false);
    }

    void EsquecerToken(const std::string& token, const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        // Called at every login: the file is written only when it has a
        // refusal of that token.
        Esquecer(aviso, [&](TConteudoPINs& c, const std::string& chave) {
            return EsquecerRecusasDoToken(c, chave, token);
        });
    }

    void EsquecerPIN(const std::string& pin, const TAvisoPIN& aviso) {
        const std::lock_guard<std::mutex> lock(FTrava);
        Esquecer(aviso,
                 [&](TConteudoPINs& c, const std::string& chave) { return EsquecerRecusasDoPIN(c, chave, pin); });
    }

    // A change that only takes out, applied to the file and to memory.
    template <class Mudanca>
    void Tirar(const TAvisoPIN& aviso, const Mudanca& mudanca) {
        const std::lock_guard<std::mutex> lock(FTrava);
        Esquecer(aviso, mudanca);
    }

    // Whether the record (the file, or what lives in memory only) says so.
    template <class Pergunta>
    bool Consultar(const TAvisoPIN& aviso, const Pergunta& pergunta) {
        const std::lock_guard<std::mutex> lock(FTrava);
        return (Ler(aviso) && FConteudo && pergunta(*FConteudo, FChave)) || pergunta(FMemoria, FChaveMemoria);
    }

    // A change that adds to the record (and may take out): written to the
    // file when it changes what was read of it; kept in memory when the
    // file cannot be written. What it takes out is taken out of memory too.
    template <class Mudanca>
    void Mudar(const TAvisoPIN& aviso, const Mudanca& mudanca, const Mudanca& soTirando) {
        const std::lock_guard<std::mutex> lock(FTrava);
        if (!Alterar(aviso, mudanca))
            mudanca(FMemoria, FChaveMemoria);
        else
            soTirando(FMemoria, FChaveMemoria);
    }

private:
    // Every function below is called with FTrava held.

    // Applies the change to the file when it changes what was read of it
    // (tried on a copy; a record that cannot be used is written anew).
    // False when the file cannot be written.
    template <class Mudanca>
    bool Alterar(const TAvisoPIN& aviso, const Mudanca& mudanca) {
        if (Ler(aviso) && FConteudo) {
            TConteudoPINs copia = *FConteudo;
            if (!mudanca(copia, FChave)) return true;
        }
        return Modificar(aviso, mudanca);
    }

    // The refusal recorded, its flags after it being these (the earlier
    // version's refusal of it, when `anterior`, taken out).
    void Registrar(const std::string& token, const std::string& pin, const std::optional<unsigned long>& flags,
                   const TAvisoPIN& aviso, bool anterior) {
        const auto acrescentar = [&](TConteudoPINs& c, const std::string& chave) {
            if (anterior) TirarRecusaAnterior(c, chave, token, pin);
            return AcrescentarRecusa(c, chave, token, pin, flags);
        };
        if (!Modificar(aviso, acrescentar)) acrescentar(FMemoria, FChaveMemoria);
    }

    // Applies the change to the file, when what was read of it has
    // something to change (tried on a copy), and to what lives in memory
    // only.
    template <class Mudanca>
    void Esquecer(const TAvisoPIN& aviso, const Mudanca& mudanca) {
        if (Ler(aviso) && FConteudo) {
            TConteudoPINs copia = *FConteudo;
            if (mudanca(copia, FChave)) Modificar(aviso, mudanca);
        }
        mudanca(FMemoria, FChaveMemoria);
    }

    // Atualizar, and the earlier version's record written again in this
    // version's form when that is what was read.
    bool Ler(const TAvisoPIN& aviso) {
        if (!Atualizar(aviso, false)) return false;
        if (FAnteriorLido) {
            Modificar(aviso, [](TConteudoPINs&, const std::string&) { return true; });
            FAnteriorLido = false;
        }
        return true;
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
        FAnteriorLido = false;

        const TArquivoLido chave = LerArquivo(arquivoChave, kMaxBytesChave);
        std::string motivoChave = MotivoLeitura(chave, TGenero::Feminino);
        if (chave.leitura == TLeitura::Lido && !LerChavePINs(chave.bytes, FChave)) motivoChave = "está danificada";
        if (chave.leitura == TLeitura::Ausente) motivoChave = "não existe";

        const TArquivoLido registro = LerArquivo(arquivo, kMaxBytesRegistroPINs);
        std::string problema;
        if (registro.leitura == TLeitura::Ausente) {
            // A key without its record: the record was deleted, and what it
            // knew is lost.
            FConteudo.emplace();
            FConteudo->refeito = chave.leitura != TLeitura::Ausente;
        } else if (registro.leitura != TLeitura::Lido) {
            problema = "Registro de PINs recusados não usado: " + arquivo + " " +
                       MotivoLeitura(registro, TGenero::Masculino) + "." + kAteLa;
        } else if (RegistroPINsAnterior(registro.bytes)) {
            // Its refusals are kept: a PIN is checked against them before it
            // is presented. It has no key of its own.
            TConteudoPINs conteudo;
            if (!InterpretarRegistroPINsAnterior(registro.bytes, conteudo)) {
                problema = "Registro de PINs recusados danificado, não usado: " + arquivo + "." + kAteLa;
            } else {
                FConteudo = std::move(conteudo);
                FAnteriorLido = true;
            }
        } else {
            TConteudoPINs conteudo;
            std::string verificacao;
            if (!InterpretarRegistroPINs(registro.bytes, conteudo, verificacao))
                problema = "Registro de PINs recusados danificado, não usado: " + arquivo + "." + kAteLa;
            else if (!motivoChave.empty())
                problema = "Registro de PINs recusados não usado: sua chave " + arquivoChave + " " + motivoChave +
                           " (registro: " + arquivo + ")." + kAteLa;
            else if (verificacao != VerificacaoChavePINs(FChave))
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
            TConteudoPINs conteudo = FConteudo.value_or(TConteudoPINs{});
            // Written over a record that could not be used: it keeps that
            // what was known of every token not seen since is lost.
            if (!FConteudo) conteudo.refeito = true;
            const bool chaveNova = FChave.empty();
            const std::string chave = chaveNova ? ChaveNovaPINs() : FChave;
            if (!mudanca(conteudo, chave)) return true;
            try {
                if (chaveNova)
                    GravarArquivoSubstituindo(TPINsRecusados::ArquivoChave(), TextoChavePINs(chave),
                                              S_IRUSR | S_IWUSR);
                GravarArquivoSubstituindo(arquivo, EscreverRegistroPINs(conteudo, chave), S_IRUSR | S_IWUSR);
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
    std::optional<TConteudoPINs> FConteudo;  // nothing: the record cannot be used
    std::string FChave;                      // empty: no key could be read
    bool FAnteriorLido = false;              // the earlier version's record was read
    std::string FProblemaAvisado;
    // Refusals the file could not take, under a key of this process.
    TConteudoPINs FMemoria;
    const std::string FChaveMemoria = ChaveNovaPINs();
    // The record last reported as not written, so that it is reported once.
    std::optional<std::string> FGravacaoAvisada;
};

using TMudanca = std::function<bool(TConteudoPINs&, const std::string&)>;

TRegistro& Registro() {
    static TRegistro* registro = new TRegistro;
    return *registro;
}

}  // namespace

TTravaLoginPINs::TTravaLoginPINs(std::chrono::milliseconds espera) {
    const std::string arquivo = TPINsRecusados::Arquivo();
    if (arquivo.empty()) {
        FObtida = true;
        return;
    }
    // A folder that cannot hold the lock's file cannot hold the record
    // either: no other process shares what this one knows, and there is
    // nothing to wait for.
    std::string motivo;
    FFd = CriarPasta(arquivo, motivo) ? TravarArquivo(arquivo + ".login", espera) : -2;
    FObtida = FFd != -1;
}

TTravaLoginPINs::~TTravaLoginPINs() {
    if (FFd >= 0) ::close(FFd);
}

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
    return Registro().Recusado(token, pin, flags, true, aviso);
}

bool TPINsRecusados::RecusadoEmQualquerEstado(const std::string& token, const std::string& pin,
                                              const TAvisoPIN& aviso) {
    return Registro().Recusado(token, pin, std::nullopt, false, aviso);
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

void TPINsRecusados::RegistrarRecusa(const std::string& token, const std::string& pin,
                                     std::optional<unsigned long> antes, std::optional<unsigned long> depois,
                                     const TAvisoPIN& aviso) {
    Registro().Mudar(aviso, TMudanca([&](TConteudoPINs& c, const std::string& chave) {
                         return MarcarRecusa(c, chave, token, pin, antes, depois);
                     }),
                     TMudanca([&](TConteudoPINs& c, const std::string& chave) {
                         return TirarAbonos(c, chave, token, pin);
                     }));
}

void TPINsRecusados::RegistrarLogin(const std::string& token, const std::string& pin, bool guardar,
                                    const TAvisoPIN& aviso) {
    Registro().Mudar(
        aviso,
        TMudanca([&](TConteudoPINs& c, const std::string& chave) { return MarcarLogin(c, chave, token, pin, guardar); }),
        TMudanca([&](TConteudoPINs& c, const std::string& chave) { return MarcarLogin(c, chave, token, pin, false); }));
}

void TPINsRecusados::PINDigitado(const std::string& pin, const TAvisoPIN& aviso) {
    Registro().Mudar(
        aviso, TMudanca([&](TConteudoPINs& c, const std::string& chave) { return MarcarDigitado(c, chave, pin); }),
        TMudanca([&](TConteudoPINs& c, const std::string& chave) { return EsquecerRecusasDoPIN(c, chave, pin); }));
}

bool TPINsRecusados::Digitado(const std::string& pin, const TAvisoPIN& aviso) {
    return Registro().Consultar(
        aviso, [&](const TConteudoPINs& c, const std::string& chave) { return PINDigitadoAbonado(c, chave, pin); });
}

bool TPINsRecusados::Lembrado(const std::string& token, const std::string& pin, const TAvisoPIN& aviso) {
    return !token.empty() && Registro().Consultar(aviso, [&](const TConteudoPINs& c, const std::string& chave) {
        return PINAbonado(c, chave, token, pin) && !PINDigitadoAbonado(c, chave, pin);
    });
}

bool TPINsRecusados::Fiel(const std::string& token, const TAvisoPIN& aviso) {
    return Registro().Consultar(
        aviso, [&](const TConteudoPINs& c, const std::string& chave) { return TokenFiel(c, chave, token); });
}

bool TPINsRecusados::RegistroPerdido(const std::string& token, const TAvisoPIN& aviso) {
    return Registro().Perdido(token, aviso);
}

void TPINsRecusados::RegistrarBloqueio(const std::string& token, std::optional<unsigned long> flags,
                                       const TAvisoPIN& aviso) {
    Registro().Mudar(
        aviso,
        TMudanca([&](TConteudoPINs& c, const std::string& chave) { return MarcarBloqueio(c, chave, token, flags); }),
        TMudanca([&](TConteudoPINs& c, const std::string& chave) { return TirarPINBom(c, chave, token); }));
}

bool TPINsRecusados::Abonado(const std::string& token, const std::string& pin, const TAvisoPIN& aviso) {
    return Registro().Consultar(
        aviso, [&](const TConteudoPINs& c, const std::string& chave) { return PINAbonado(c, chave, token, pin); });
}

bool TPINsRecusados::Desconfiado(const std::string& token, const TAvisoPIN& aviso) {
    return Registro().Consultar(
        aviso, [&](const TConteudoPINs& c, const std::string& chave) { return TokenDesconfiado(c, chave, token); });
}

std::optional<unsigned long> TPINsRecusados::EstadoAposRecusa(const std::string& token, const TAvisoPIN& aviso) {
    std::optional<unsigned long> estado;
    Registro().Consultar(aviso, [&](const TConteudoPINs& c, const std::string& chave) {
        estado = EstadoRegistrado(c, chave, token);
        return estado.has_value();
    });
    return estado;
}

void TPINsRecusados::EsquecerPINDoToken(const std::string& token, const std::string& pin, const TAvisoPIN& aviso) {
    Registro().Tirar(aviso, TMudanca([&](TConteudoPINs& c, const std::string& chave) {
        return EsquecerRecusaDoPINNoToken(c, chave, token, pin);
    }));
}

}  // namespace vrel
