// The record of refused PINs as a file: found again by a program that reads
// it anew, holding no PIN and nothing to test PINs against without its key,
// kept until a PIN logs in to the token or the PIN is saved again, whatever
// the token's flags show; a file that cannot be used is not used and is
// reported once (what it knew of every token then counts as lost, also
// after it is written anew), saying why;
// saying why; a record that cannot be written lasts for the process; the
// earlier version's refusals are carried over.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "foundation/Quibutil.h"

namespace vrel {
namespace {

constexpr const char* kToken = "Fabricante\x1FModelo\x1F" "0123456789\x1Frotulo";
constexpr const char* kOutroToken = "Fabricante\x1FModelo\x1F" "0123456789\x1Foutro";
// User PIN flags of PKCS#11.
constexpr unsigned long kPoucas = 0x10000, kUltima = 0x20000, kBloqueado = 0x40000, kTrocar = 0x80000,
                        kInicializado = 0x8;

// A settings folder of the test as the user's; its warnings collected.
class PINsRecusados : public ::testing::Test {
protected:
    std::filesystem::path Arquivo() const { return pasta / "vrel" / "pins-recusados"; }
    std::filesystem::path Chave() const { return pasta / "vrel" / "pins-recusados.chave"; }

    bool Recusado(const std::string& token, const std::string& pin, std::optional<unsigned long> flags = kPoucas) {
        return TPINsRecusados::Recusado(token, pin, flags, Avisar());
    }
    void Registrar(const std::string& token, const std::string& pin, std::optional<unsigned long> flags = kPoucas) {
        TPINsRecusados::Registrar(token, pin, flags, Avisar());
    }
    TAvisoPIN Avisar() {
        return [this](const std::string& a) { avisos.push_back(a); };
    }

    // A look-up of the refusal of "482916" by another user than the
    // files' owner (root: a child process that becomes nobody, the
    // settings folder and `deles` handed over to it; another user: the
    // files of `dono` closed to all). The warnings it got.
    std::vector<std::string> AvisosDeOutroUsuario(const std::vector<std::filesystem::path>& deles,
                                                  const std::filesystem::path& dono) {
        if (::geteuid() != 0) {
            ::chmod(dono.c_str(), 0);
            avisos.clear();
            EXPECT_FALSE(Recusado(kToken, "482916"));
            return avisos;
        }
        std::vector<std::filesystem::path> paraOutro = {pasta.path(), pasta / "vrel"};
        paraOutro.insert(paraOutro.end(), deles.begin(), deles.end());
        for (const auto& p : paraOutro) EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
        int canal[2];
        if (::pipe(canal) != 0) return {"pipe"};
        const pid_t filho = ::fork();
        if (filho < 0) return {"fork"};
        if (filho == 0) {
            ::close(canal[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(4);
            avisos.clear();
            std::string texto = Recusado(kToken, "482916") ? "recusado" : "";
            for (const std::string& a : avisos) texto += "\n" + a;
            const ssize_t n = ::write(canal[1], texto.data(), texto.size());
            ::_exit(n == static_cast<ssize_t>(texto.size()) ? 0 : 5);
        }
        ::close(canal[1]);
        std::string lido;
        char bloco[4096];
        for (ssize_t n; (n = ::read(canal[0], bloco, sizeof bloco)) > 0;) lido.append(bloco, static_cast<std::size_t>(n));
        ::close(canal[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(filho, &status, 0), filho);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(lido.rfind("\n", 0), 0u) << "not refused: " << lido;
        std::vector<std::string> deleAvisos;
        for (std::size_t inicio = 1; inicio <= lido.size();) {
            const std::size_t fim = lido.find('\n', inicio);
            deleAvisos.push_back(lido.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
            if (fim == std::string::npos) break;
            inicio = fim + 1;
        }
        return deleAvisos;
    }

    test::TempDir pasta;
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", pasta.path().string()};
    std::vector<std::string> avisos;
};

// A refusal is read back from the files alone (a copy of them in another
// settings folder answers the same, as at the next start of the program),
// for that token and PIN only. The record, readable by its owner only,
// holds neither the PIN, nor the token's serial number, nor what the token
// said of the tries left, and without its key (a file of its own) it is
// not used: nothing in it can be tried PINs against.
TEST_F(PINsRecusados, ARefusalIsFoundAgainFromTheFileAndItsKey) {
    EXPECT_EQ(TPINsRecusados::Arquivo(), Arquivo().string());
    Registrar(kToken, "482916");
    Registrar(kToken, "482916");  // recorded once
    Registrar(kToken, "1111", kUltima);

    test::TempDir outra;
    std::filesystem::create_directories(outra / "vrel");
    std::filesystem::copy_file(Arquivo(), outra / "vrel" / "pins-recusados");
    std::filesystem::copy_file(Chave(), outra / "vrel" / "pins-recusados.chave");
    {
        const test::ScopedEnv proximaPartida("XDG_CONFIG_HOME", outra.path().string());
        EXPECT_TRUE(Recusado(kToken, "482916", kUltima));
        EXPECT_TRUE(Recusado(kToken, "1111", kUltima));
        EXPECT_FALSE(Recusado(kToken, "482917", kUltima));
        EXPECT_FALSE(Recusado(kOutroToken, "482916", kUltima));
        EXPECT_TRUE(avisos.empty());
    }

    const std::string bytes = test::ReadFile(Arquivo());
    const std::string chave = test::ReadFile(Chave());
    EXPECT_EQ(bytes.find(chave.substr(0, 64)), std::string::npos);
    for (const char* segredo : {"482916", "1111", "0123456789", "Fabricante", "20000", "10000"})
        EXPECT_EQ(bytes.find(segredo), std::string::npos) << segredo;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);  // head, key check, the token, checksum
    for (const auto& arquivo : {Arquivo(), Chave()}) {
        struct stat info {};
        ASSERT_EQ(::stat(arquivo.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << arquivo;
    }
    struct stat info {};
    ASSERT_EQ(::stat(Arquivo().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The record without its key: not used, and said so.
    std::filesystem::remove(outra / "vrel" / "pins-recusados.chave");
    const test::ScopedEnv semChave("XDG_CONFIG_HOME", outra.path().string());
    EXPECT_FALSE(Recusado(kToken, "482916", kUltima));
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("chave"), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find((outra / "vrel" / "pins-recusados.chave").string()), std::string::npos) << avisos[0];
}

// When a refusal stops holding: a PIN logged in to the token; the user
// saving the PIN again (on every token). No state the token shows, then or
// now, forgets it: a count back to zero may be a module's new load.
TEST_F(PINsRecusados, ARefusalIsKeptOnlyWhileItHolds) {
    Registrar(kToken, "1111", std::nullopt);
    EXPECT_TRUE(Recusado(kToken, "1111", kPoucas)) << "refused when the module could not say: kept";
    Registrar(kToken, "2222", kPoucas);
    EXPECT_TRUE(Recusado(kToken, "1111", std::nullopt));
    EXPECT_TRUE(Recusado(kToken, "2222", kPoucas));
    Registrar(kToken, "3333", kUltima);
    for (const char* pin : {"1111", "2222", "3333"}) EXPECT_TRUE(Recusado(kToken, pin, kUltima)) << pin;

    // The count cleared, the PIN to be changed set: every refusal holds.
    Registrar(kOutroToken, "1111", kPoucas);
    EXPECT_TRUE(Recusado(kToken, "3333", 0));
    EXPECT_TRUE(Recusado(kToken, "3333", kInicializado | kTrocar));
    EXPECT_TRUE(Recusado(kToken, "1111", kUltima));
    EXPECT_TRUE(Recusado(kOutroToken, "1111", kPoucas));

    // A PIN logged in to the token.
    Registrar(kToken, "4444", kPoucas);
    TPINsRecusados::EsquecerToken(kToken, Avisar());
    EXPECT_FALSE(Recusado(kToken, "4444", kPoucas));
    EXPECT_TRUE(Recusado(kOutroToken, "1111", kPoucas));

    // The PIN saved again in the settings: that PIN, on every token.
    Registrar(kToken, "1111", kPoucas);
    Registrar(kToken, "5555", kPoucas);
    TPINsRecusados::EsquecerPIN("1111", Avisar());
    EXPECT_FALSE(Recusado(kToken, "1111", kPoucas));
    EXPECT_FALSE(Recusado(kOutroToken, "1111", kPoucas));
    EXPECT_TRUE(Recusado(kToken, "5555", kPoucas));
    EXPECT_TRUE(avisos.empty());
    EXPECT_NE(test::ReadFile(Arquivo()).find("fim "), std::string::npos);
}

// Whatever the token's flags show after the refusal, at the next start,
// the refusal holds: a move toward the lock (another program's typo), and
// also what no wrong try does (the count cleared or lowered, an unblocking,
// the PIN to be changed set or cleared, the PIN initialised anew), which
// is what a module that keeps its flags per load shows at its next load.
// The file is read anew, as at the next start.
TEST_F(PINsRecusados, NoStateTheTokenShowsForgetsARefusal) {
    struct Caso {
        const char* nome;
        std::optional<unsigned long> depois;  // the flags after the refusal
        std::optional<unsigned long> agora;
    };
    const unsigned long i = kInicializado;
    const Caso casos[] = {
        {"the same state", i | kPoucas, i | kPoucas},
        {"another program's typo: count low to final try", i | kPoucas, i | kPoucas | kUltima},
        {"a final try without count low", i | kPoucas, i | kUltima},
        {"a token without a count: its first failure shows", i, i | kPoucas},
        {"final try to blocked", i | kPoucas | kUltima, i | kPoucas | kBloqueado},
        {"final try, and the PIN to be changed set", i | kPoucas, i | kUltima | kTrocar},
        {"the module cannot say now", i | kPoucas, std::nullopt},
        {"the module could not say then", std::nullopt, i},
        {"the count cleared", i | kPoucas, i},
        {"the count lowered", i | kPoucas | kUltima, i | kPoucas},
        {"unblocked", i | kPoucas | kBloqueado, i},
        {"the PIN to be changed set", i | kPoucas, i | kPoucas | kTrocar},
        {"the PIN to be changed cleared", i | kPoucas | kTrocar, i | kPoucas},
        {"the PIN no longer initialised", i | kPoucas, kPoucas},
    };
    int n = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string token = std::string(kToken) + std::to_string(++n);
        Registrar(token, "2468", caso.depois);
        // Read anew from the file, as the next start of the program reads it.
        test::TempDir outra;
        std::filesystem::create_directories(outra / "vrel");
        std::filesystem::copy_file(Arquivo(), outra / "vrel" / "pins-recusados");
        std::filesystem::copy_file(Chave(), outra / "vrel" / "pins-recusados.chave");
        const test::ScopedEnv proximaPartida("XDG_CONFIG_HOME", outra.path().string());
        EXPECT_TRUE(Recusado(token, "2468", caso.agora));
        EXPECT_FALSE(Recusado(token, "1357", caso.agora));
        EXPECT_TRUE(Recusado(token, "2468", caso.depois));
    }
    EXPECT_TRUE(avisos.empty()) << avisos.front();
}

// A damaged file answers nothing and is reported once, naming it; the next
// refusal writes a whole file again.
TEST_F(PINsRecusados, ADamagedFileIsReportedAndNotUsed) {
    Registrar(kToken, "482916");
    const std::string inteiro = test::ReadFile(Arquivo());
    const auto trocar = [&](std::string texto, const std::string& de, const std::string& para) {
        return texto.replace(texto.find(de), de.size(), para);
    };
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    const std::size_t token = inteiro.find("\ntoken ") + 1;
    const std::vector<Caso> casos = {
        {"cut short", inteiro.substr(0, inteiro.size() / 2)},
        {"without its checksum", inteiro.substr(0, inteiro.find("fim "))},
        {"a digest changed", std::string(inteiro).replace(token + 72, 1, inteiro[token + 72] == '0' ? "1" : "0")},
        {"another header", trocar(inteiro, "vrel-pins-recusados 3", "vrel-pins-recusados 4")},
        {"an extra line", inteiro + "token x\n"},
        {"not a record", "\x01\x02 binário qualquer"},
        {"empty", ""},
        {"huge", std::string(4 * 1024 * 1024, 'a')},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        avisos.clear();
        test::WriteFile(Arquivo(), caso.bytes);
        EXPECT_FALSE(Recusado(kToken, "482916"));
        EXPECT_FALSE(Recusado(kToken, "482916"));
        ASSERT_EQ(avisos.size(), 1u);
        EXPECT_NE(avisos[0].find("danificado"), std::string::npos) << avisos[0];
        EXPECT_NE(avisos[0].find(Arquivo().string()), std::string::npos) << avisos[0];
    }

    Registrar(kToken, "1111");
    EXPECT_TRUE(Recusado(kToken, "1111"));
    EXPECT_FALSE(Recusado(kToken, "482916"));
    EXPECT_NE(test::ReadFile(Arquivo()).find("fim "), std::string::npos);
}

// A record in a form the program cannot use for another reason than its
// bytes is reported for what it is, naming it, and is not used: a symbolic
// link (not followed), something that is not a regular file (a FIFO, whose
// opening must not wait for a writer), a file the user cannot read (left by
// a run under another user; as root, a child process that became another
// user reads it).
TEST_F(PINsRecusados, ARecordThatCannotBeUsedIsReportedForWhatItIs) {
    Registrar(kToken, "482916");
    const std::string inteiro = test::ReadFile(Arquivo());

    test::WriteFile(pasta / "alvo", inteiro);
    std::filesystem::remove(Arquivo());
    std::filesystem::create_symlink(pasta / "alvo", Arquivo());
    avisos.clear();
    EXPECT_FALSE(Recusado(kToken, "482916"));
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("link simbólico"), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find(Arquivo().string()), std::string::npos) << avisos[0];

    std::filesystem::remove(Arquivo());
    ASSERT_EQ(::mkfifo(Arquivo().c_str(), 0600), 0);
    avisos.clear();
    auto procura = std::async(std::launch::async, [&] { return Recusado(kToken, "482916"); });
    if (procura.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Lets the waiting opening go before failing.
        const int fd = ::open(Arquivo().c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        procura.wait();
        FAIL() << "the opening of a FIFO waited for a writer";
    }
    EXPECT_FALSE(procura.get());
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("não é um arquivo comum"), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find(Arquivo().string()), std::string::npos) << avisos[0];

    std::filesystem::remove(Arquivo());
    test::WriteFile(Arquivo(), inteiro);
    ::chmod(Arquivo().c_str(), 0600);
    // The record left root's; then its key (the record the other user's):
    // each warning speaks of the file it names, the record ("ele") or its
    // key ("ela").
    avisos = AvisosDeOutroUsuario({Chave()}, Arquivo());
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find(Arquivo().string() + " não pode ser lido ("), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find("ele é de outro usuário"), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find("apague-o."), std::string::npos) << avisos[0];

    ::chown(Arquivo().c_str(), 0, 0);
    ::chmod(Arquivo().c_str(), 0600);
    ::chown(Chave().c_str(), 0, 0);
    avisos = AvisosDeOutroUsuario({Arquivo()}, Chave());
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("sua chave " + Chave().string() + " não pode ser lida ("), std::string::npos)
        << avisos[0];
    EXPECT_NE(avisos[0].find("ela é de outro usuário"), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find("apague-a"), std::string::npos) << avisos[0];
    EXPECT_EQ(avisos[0].find(" ele "), std::string::npos) << avisos[0];
}

// The record under another key than the key file beside it (the key file
// replaced, the record copied from another machine): nothing in it can be
// matched, so it is not used, and the warning says why; the next refusal
// writes the record anew under the key that is there.
TEST_F(PINsRecusados, ARecordUnderAnotherKeyIsNotUsedAndSaidSo) {
    Registrar(kToken, "482916");
    const std::string outraChave = std::string(64, 'a') + "\n";
    test::WriteFile(Chave(), outraChave);
    EXPECT_FALSE(Recusado(kToken, "482916"));
    EXPECT_FALSE(Recusado(kToken, "482916"));
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0], "Registro de PINs recusados não usado: ele não é da chave " + Chave().string() +
                             " (registro: " + Arquivo().string() +
                             "). Ele é refeito na próxima mudança do registro; até lá um PIN recusado antes pode ser "
                             "apresentado de novo.");
    Registrar(kToken, "1111");
    EXPECT_TRUE(Recusado(kToken, "1111"));
    EXPECT_FALSE(Recusado(kToken, "482916"));
    EXPECT_EQ(test::ReadFile(Chave()), outraChave);
    EXPECT_EQ(avisos.size(), 1u);
}

// The record of an earlier version (a salt in the clear; per refusal the
// SHA-256 of the token and the PIN's PBKDF2 salted with the salt and the
// token, the refusal's text): its refusals are carried over. At its first
// reading it is written again in this version's form, under a key, nothing
// of the earlier digests left in the clear; a PIN is checked against them
// before it is presented, and one found there is a refusal of this version
// from then on, under the token's state now. A login to a token forgets its
// earlier refusals; the PIN saved again forgets them all (they cannot be
// told apart without their token).
TEST_F(PINsRecusados, AnEarlierVersionsRefusalsAreCarriedOver) {
    const std::string terceiro = std::string(kToken) + "3";
    const std::string sal(32, '\x5a');
    const auto resumo = [&](const std::string& pin, const std::string& token) {
        unsigned char md[32];
        const std::string salDoToken = sal + token;
        EXPECT_EQ(PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                                    reinterpret_cast<const unsigned char*>(salDoToken.data()),
                                    static_cast<int>(salDoToken.size()), 50000, EVP_sha256(), sizeof md, md),
                  1);
        return std::string(reinterpret_cast<const char*>(md), sizeof md);
    };
    const auto sha256 = [](const std::string& dados) {
        unsigned char md[32];
        SHA256(reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), md);
        return std::string(reinterpret_cast<const char*>(md), sizeof md);
    };
    std::vector<std::string> emClaro;
    std::string texto = "vrel-pins-recusados 1\nsal " + BytesToLowerHex(sal) + "\n";
    for (const auto& [token, pin] : {std::pair<std::string, std::string>{kToken, "482916"},
                                     {kOutroToken, "1111"}, {kOutroToken, "2222"}, {terceiro, "3333"}}) {
        emClaro.push_back(BytesToLowerHex(sha256(token)));
        emClaro.push_back(BytesToLowerHex(resumo(pin, token)));
        texto += "pin " + emClaro[emClaro.size() - 2] + " " + emClaro.back() + " " +
                 BytesToLowerHex("O cartão recusou o PIN.") + "\n";
    }
    texto += "fim " + BytesToLowerHex(sha256(texto)) + "\n";
    std::filesystem::create_directories(Arquivo().parent_path());
    test::WriteFile(Arquivo(), texto);

    EXPECT_FALSE(Recusado(kToken, "000000"));
    const std::string convertido = test::ReadFile(Arquivo());
    EXPECT_EQ(convertido.rfind("vrel-pins-recusados 3\n", 0), 0u) << convertido;
    for (const std::string& hex : emClaro) EXPECT_EQ(convertido.find(hex), std::string::npos) << hex;
    EXPECT_TRUE(std::filesystem::exists(Chave()));

    EXPECT_TRUE(Recusado(kToken, "482916", kPoucas));
    EXPECT_FALSE(Recusado(kToken, "1111", kPoucas)) << "another token's PIN";
    TPINsRecusados::EsquecerToken(kOutroToken, Avisar());
    EXPECT_FALSE(Recusado(kOutroToken, "1111", kPoucas));
    EXPECT_FALSE(Recusado(kOutroToken, "2222", kPoucas));
    // Carried over, and held whatever the token shows.
    EXPECT_TRUE(Recusado(kToken, "482916", kPoucas | kUltima));
    EXPECT_TRUE(Recusado(kToken, "482916", kPoucas));
    EXPECT_TRUE(Recusado(kToken, "482916", 0));
    // The PIN saved again forgets what the earlier record still held.
    TPINsRecusados::EsquecerPIN("9999", Avisar());
    EXPECT_FALSE(Recusado(terceiro, "3333", kPoucas));
    EXPECT_TRUE(avisos.empty()) << avisos.front();
}

// What vouches for a PIN at a token's last try (the PIN that last logged in
// to that token, a PIN the user typed) and which tokens' flags are not
// trusted are found again by the next start; a refusal ends the vouching.
// Flags that did not move toward the lock with a refused try, or that are
// back at the level of the token's last refusal after a lowered count made
// it forget its refusals, are not trusted, unless the token's flags once
// told tries of others. A record of the form before (headed "2") is read.
TEST_F(PINsRecusados, WhatVouchesForAPinAndWhichFlagsAreTrustedOutlivesTheProcess) {
    const std::string terceiro = std::string(kToken) + "3";
    TPINsRecusados::RegistrarLogin(kToken, "1234", true, Avisar());
    EXPECT_TRUE(TPINsRecusados::Abonado(kToken, "1234", Avisar()));
    EXPECT_FALSE(TPINsRecusados::Abonado(kOutroToken, "1234", Avisar()));
    EXPECT_FALSE(TPINsRecusados::Abonado("", "1234", Avisar())) << "not kept for a token alike";
    TPINsRecusados::PINDigitado("5555", Avisar());
    EXPECT_TRUE(TPINsRecusados::Abonado("", "5555", Avisar()));
    EXPECT_TRUE(TPINsRecusados::Abonado(kOutroToken, "5555", Avisar()));

    TPINsRecusados::RegistrarRecusa(kOutroToken, "5555", 0, kPoucas, Avisar());
    EXPECT_FALSE(TPINsRecusados::Abonado(kOutroToken, "5555", Avisar())) << "typed, then refused";
    EXPECT_FALSE(TPINsRecusados::Desconfiado(kOutroToken, Avisar())) << "its flags moved";
    TPINsRecusados::RegistrarRecusa(kToken, "7777", kPoucas, kPoucas, Avisar());
    EXPECT_FALSE(TPINsRecusados::Abonado(kToken, "1234", Avisar())) << "a refusal since the login";
    EXPECT_TRUE(TPINsRecusados::Desconfiado(kToken, Avisar())) << "its flags did not move";
    EXPECT_EQ(TPINsRecusados::EstadoAposRecusa(kToken, Avisar()), std::optional<unsigned long>(kPoucas));
    TPINsRecusados::RegistrarRecusa(kOutroToken, "9999", kPoucas | kUltima, kPoucas | kUltima | kBloqueado, Avisar());
    EXPECT_EQ(TPINsRecusados::EstadoAposRecusa(kOutroToken, Avisar()),
              std::optional<unsigned long>(kPoucas | kUltima | kBloqueado));
    TPINsRecusados::RegistrarRecusa(terceiro, "8888", std::nullopt, kPoucas, Avisar());
    EXPECT_TRUE(TPINsRecusados::Desconfiado(terceiro, Avisar())) << "flags before the try unknown";
    TPINsRecusados::RegistrarLogin(terceiro, "1234", true, Avisar());

    {
        test::TempDir outra;
        std::filesystem::create_directories(outra / "vrel");
        std::filesystem::copy_file(Arquivo(), outra / "vrel" / "pins-recusados");
        std::filesystem::copy_file(Chave(), outra / "vrel" / "pins-recusados.chave");
        const test::ScopedEnv proximaPartida("XDG_CONFIG_HOME", outra.path().string());
        EXPECT_TRUE(TPINsRecusados::Desconfiado(kToken, Avisar()));
        EXPECT_FALSE(TPINsRecusados::Desconfiado(terceiro, Avisar())) << "a login trusts the flags again";
        EXPECT_TRUE(TPINsRecusados::Abonado(terceiro, "1234", Avisar()));
        EXPECT_FALSE(TPINsRecusados::Abonado(kOutroToken, "5555", Avisar()));
        // A lowered count forgets no refusal.
        EXPECT_TRUE(Recusado(kToken, "7777", 0));
        EXPECT_TRUE(Recusado(kOutroToken, "9999", 0));
        // Back at the level of its last refusal: a module's new load.
        TPINsRecusados::RegistrarRecusa(kOutroToken, "5555", 0, kPoucas, Avisar());
        EXPECT_TRUE(TPINsRecusados::Desconfiado(kOutroToken, Avisar()));
        EXPECT_TRUE(Recusado(kOutroToken, "5555", 0));
        // The same on a token whose flags were seen telling others' tries.
        TPINsRecusados::RegistrarRecusa(terceiro, "6666", 0, kPoucas, Avisar());
        EXPECT_FALSE(TPINsRecusados::Fiel(terceiro, Avisar()));
        EXPECT_TRUE(Recusado(terceiro, "6666", kPoucas | kUltima));
        EXPECT_TRUE(TPINsRecusados::Fiel(terceiro, Avisar())) << "its flags told a try of others";
        EXPECT_TRUE(Recusado(terceiro, "6666", 0));
        TPINsRecusados::RegistrarRecusa(terceiro, "6666", 0, kPoucas, Avisar());
        EXPECT_FALSE(TPINsRecusados::Desconfiado(terceiro, Avisar()));
        EXPECT_TRUE(avisos.empty()) << avisos.front();
    }

    // The record of the form before: no kept, typed or untrusted lines.
    TPINsRecusados::RegistrarLogin(kToken, "1234", false, Avisar());
    TPINsRecusados::RegistrarLogin(terceiro, "1234", false, Avisar());
    TPINsRecusados::EsquecerToken(kOutroToken, Avisar());
    Registrar(kOutroToken, "4444");
    std::string texto = test::ReadFile(Arquivo());
    ASSERT_EQ(texto.rfind("vrel-pins-recusados 3\n", 0), 0u) << texto;
    texto.replace(0, 21, "vrel-pins-recusados 2");
    std::string corpo;
    for (std::size_t inicio = 0; inicio < texto.size();) {
        const std::size_t fim = texto.find('\n', inicio) + 1;
        const std::string linha = texto.substr(inicio, fim - inicio);
        inicio = fim;
        if (linha.rfind("fiel ", 0) == 0 || linha.rfind("digitado ", 0) == 0) continue;
        if (linha.rfind("fim ", 0) == 0) break;
        corpo += linha;
    }
    unsigned char md[32];
    SHA256(reinterpret_cast<const unsigned char*>(corpo.data()), corpo.size(), md);
    test::WriteFile(Arquivo(), corpo + "fim " + BytesToLowerHex(std::string(reinterpret_cast<char*>(md), 32)) + "\n");
    EXPECT_EQ(corpo.find("bom "), std::string::npos) << corpo;
    EXPECT_EQ(corpo.find("desconfiado "), std::string::npos) << corpo;
    EXPECT_TRUE(Recusado(kOutroToken, "4444"));
    EXPECT_FALSE(Recusado(kOutroToken, "5555"));
    EXPECT_TRUE(avisos.empty()) << avisos.front();
}

// A settings folder that cannot be made: the refusal is kept for this
// process and the warning says it could not be written.
TEST_F(PINsRecusados, ARecordThatCannotBeWrittenLastsForTheProcess) {
    test::WriteFile(pasta / "arquivo", "não é uma pasta");
    const test::ScopedEnv semPasta("XDG_CONFIG_HOME", (pasta / "arquivo").string());
    Registrar(kToken, "777777");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("não pôde ser gravado"), std::string::npos) << avisos[0];
    EXPECT_TRUE(Recusado(kToken, "777777"));
    EXPECT_FALSE(Recusado(kToken, "777778"));
    EXPECT_TRUE(Recusado(kToken, "777777", kUltima));
    EXPECT_TRUE(Recusado(kToken, "777777", 0)) << "no state forgets it in memory either";
    Registrar(kToken, "777777");
    TPINsRecusados::EsquecerToken(kToken, Avisar());
    EXPECT_FALSE(Recusado(kToken, "777777"));
}

// A lock this program saw is the token's state after its last refusal,
// with CKF_USER_PIN_LOCKED (its refusals kept), and ends the vouching of the
// PIN it last logged in with; a PIN typed stays vouched for; a login ends
// it all.
TEST_F(PINsRecusados, ALockSeenIsKeptAsTheTokensState) {
    TPINsRecusados::RegistrarLogin(kToken, "1234", true, Avisar());
    EXPECT_TRUE(TPINsRecusados::Lembrado(kToken, "1234", Avisar()));
    EXPECT_FALSE(TPINsRecusados::Digitado("1234", Avisar())) << "remembered, not typed";
    TPINsRecusados::PINDigitado("4321", Avisar());
    EXPECT_TRUE(TPINsRecusados::Digitado("4321", Avisar()));
    EXPECT_FALSE(TPINsRecusados::Lembrado(kToken, "4321", Avisar())) << "typed, not remembered";
    Registrar(kToken, "5678", kPoucas);
    TPINsRecusados::RegistrarLogin(kToken, "1234", true, Avisar());

    TPINsRecusados::RegistrarBloqueio(kToken, std::nullopt, Avisar());
    EXPECT_EQ(TPINsRecusados::EstadoAposRecusa(kToken, Avisar()), std::optional<unsigned long>(kBloqueado));
    EXPECT_FALSE(TPINsRecusados::Lembrado(kToken, "1234", Avisar())) << "a lock tells of wrong tries since";
    EXPECT_TRUE(TPINsRecusados::Digitado("4321", Avisar()));
    Registrar(kToken, "5678", kPoucas);
    TPINsRecusados::RegistrarBloqueio(kToken, kPoucas | kUltima, Avisar());
    EXPECT_EQ(TPINsRecusados::EstadoAposRecusa(kToken, Avisar()),
              std::optional<unsigned long>(kPoucas | kUltima | kBloqueado));
    EXPECT_TRUE(Recusado(kToken, "5678", 0)) << "the refusals are kept";
    EXPECT_EQ(TPINsRecusados::EstadoAposRecusa(kOutroToken, Avisar()), std::nullopt);

    TPINsRecusados::RegistrarLogin(kToken, "4321", true, Avisar());
    EXPECT_EQ(TPINsRecusados::EstadoAposRecusa(kToken, Avisar()), std::nullopt);
    EXPECT_FALSE(Recusado(kToken, "5678", 0));
    EXPECT_FALSE(TPINsRecusados::Digitado("4321", Avisar())) << "typed, then logged in";
    EXPECT_TRUE(avisos.empty()) << avisos.front();
}

// A record deleted (its key left), its key deleted or a byte of it changed:
// what it knew of every token is lost, and stays lost for a token not seen
// since when the record is written anew (by another token's refusal, a PIN
// typed); a login, a refusal or a lock of that token makes it known again.
// A first start (neither file) has lost nothing.
TEST_F(PINsRecusados, WhatALostRecordKnewStaysLostUntilTheTokenIsSeenAgain) {
    const std::string terceiro = std::string(kToken) + "3";
    struct Caso {
        const char* nome;
        std::function<void()> perder;
    };
    const Caso casos[] = {
        {"the record deleted", [&] { std::filesystem::remove(Arquivo()); }},
        {"its key deleted", [&] { std::filesystem::remove(Chave()); }},
        {"a byte changed",
         [&] {
             std::string bytes = test::ReadFile(Arquivo());
             bytes[bytes.size() / 2] ^= 1;
             test::WriteFile(Arquivo(), bytes);
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::filesystem::remove(Arquivo());
        std::filesystem::remove(Chave());
        EXPECT_FALSE(TPINsRecusados::RegistroPerdido(kToken, Avisar())) << "a first start";
        Registrar(kToken, "5678");
        EXPECT_FALSE(TPINsRecusados::RegistroPerdido(kToken, Avisar()));
        caso.perder();
        EXPECT_TRUE(TPINsRecusados::RegistroPerdido(kToken, Avisar()));
        TPINsRecusados::RegistrarRecusa(kOutroToken, "1111", 0, kPoucas, Avisar());
        TPINsRecusados::PINDigitado("2222", Avisar());
        EXPECT_TRUE(TPINsRecusados::RegistroPerdido(kToken, Avisar())) << "written anew, the token not seen";
        EXPECT_TRUE(TPINsRecusados::RegistroPerdido(terceiro, Avisar()));
        EXPECT_FALSE(TPINsRecusados::RegistroPerdido(kOutroToken, Avisar())) << "refused since";
        TPINsRecusados::RegistrarLogin(kToken, "1234", true, Avisar());
        EXPECT_FALSE(TPINsRecusados::RegistroPerdido(kToken, Avisar()));
        TPINsRecusados::RegistrarBloqueio(terceiro, std::nullopt, Avisar());
        EXPECT_FALSE(TPINsRecusados::RegistroPerdido(terceiro, Avisar()));
        avisos.clear();
    }
}

// The lock of a PIN's presentation among processes: while another process
// holds it, it is not taken before the wait ends; once that one lets go, it
// is.
TEST_F(PINsRecusados, APresentationWaitsForAnotherProcesssPresentation) {
    int canal[2];
    ASSERT_EQ(::pipe(canal), 0);
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        ::close(canal[0]);
        const TTravaLoginPINs trava(std::chrono::milliseconds(0));
        const char pronto = trava.Obtida() ? '1' : '0';
        if (::write(canal[1], &pronto, 1) != 1) ::_exit(2);
        // Held until the parent kills this process (bounded: the parent
        // waits for it right after).
        for (;;) ::pause();
    }
    ::close(canal[1]);
    struct TEncerrar {
        pid_t pid;
        void operator()() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = 0;
        }
        ~TEncerrar() { (*this)(); }
    } encerrar{filho};
    char pronto = 0;
    ASSERT_EQ(::read(canal[0], &pronto, 1), 1);
    ::close(canal[0]);
    EXPECT_EQ(pronto, '1');
    {
        const TTravaLoginPINs trava(std::chrono::milliseconds(200));
        EXPECT_FALSE(trava.Obtida()) << "taken while the other process holds it";
    }
    encerrar();
    const TTravaLoginPINs trava(std::chrono::seconds(5));
    EXPECT_TRUE(trava.Obtida());
}

}  // namespace
}  // namespace vrel
