// What the token tests read of a PKCS#11 module's side: OpenSC's pkcs11-spy
// (between libp11 and SoftHSM2, logging every call with its arguments and
// result), the log of the tests' own module whose PIN blocks
// (ModuloPKCS11Teste.c), and openssl's verdict on a token signature.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CertStoreMaterial.h"
#include "TestSupport.h"

namespace vrel::test {

// The spy's path; empty when it is not installed. The spy is kept loaded
// for the rest of the process: it keeps the function lists it allocates at
// its first C_Initialize in its own globals and frees them neither at
// C_Finalize nor when it is unloaded, so a module session ending would
// leave them unreachable (and not even nameable: their module is gone). It
// therefore reads PKCS11SPY and PKCS11SPY_OUTPUT once per process, and every
// test of the process logs to LogSpy().
inline std::string ModuloSpy() {
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so", "/usr/lib/x86_64-linux-gnu/pkcs11-spy.so",
                          "/usr/lib/aarch64-linux-gnu/pkcs11/pkcs11-spy.so"})
        if (std::filesystem::exists(p)) {
            static void* const mantido = ::dlopen(p, RTLD_NOW | RTLD_LOCAL);
            (void)mantido;
            return p;
        }
    return {};
}

// The spy's log of this process.
inline std::filesystem::path LogSpy() {
    return std::filesystem::temp_directory_path() / ("vrel-pkcs11-spy-" + std::to_string(::getpid()) + ".log");
}

// One C_Login the module saw: the PIN and the result (pkcs11-spy: its name;
// the tests' module: 8 hexadecimal digits).
struct Login {
    std::string pin;
    std::string resultado;
};

// The names of the calls in pkcs11-spy's log, in their order.
inline std::vector<std::string> ChamadasDoSpy(const std::filesystem::path& log) {
    std::vector<std::string> chamadas;
    std::istringstream in(ReadFile(log));
    const std::regex chamada(R"(^\d+: (C_\w+)$)");
    for (std::string linha; std::getline(in, linha);) {
        std::smatch m;
        if (std::regex_match(linha, m, chamada)) chamadas.push_back(m[1]);
    }
    return chamadas;
}

// The C_Login calls in pkcs11-spy's log.
inline std::vector<Login> LoginsDoSpy(const std::filesystem::path& log) {
    std::vector<Login> logins;
    std::istringstream in(ReadFile(log));
    const std::regex chamada(R"(^\d+: (C_\w+)$)");
    const std::regex hex(R"(^\s+[0-9a-fA-F]{8}\s+((?:[0-9a-fA-F]{2} )+))");
    bool dentro = false;
    bool noPin = false;
    for (std::string linha; std::getline(in, linha);) {
        std::smatch m;
        if (std::regex_match(linha, m, chamada)) {
            dentro = m[1] == "C_Login";
            noPin = false;
            if (dentro) logins.push_back({});
            continue;
        }
        if (!dentro) continue;
        if (linha.find("pPin[ulPinLen]") != std::string::npos) {
            noPin = true;
        } else if (noPin && std::regex_search(linha, m, hex)) {
            std::istringstream bytes(m[1].str());
            for (std::string b; bytes >> b;) logins.back().pin += static_cast<char>(std::stoi(b, nullptr, 16));
        } else if (linha.rfind("Returned:", 0) == 0) {
            std::istringstream r(linha.substr(9));
            std::string numero;
            r >> numero >> logins.back().resultado;
            dentro = noPin = false;
        } else {
            noPin = false;
        }
    }
    return logins;
}

// The C_Login calls of the user in the log of the tests' own module.
inline std::vector<Login> LoginsDoModuloTeste(const std::filesystem::path& log) {
    std::vector<Login> logins;
    if (!std::filesystem::exists(log)) return logins;
    std::istringstream in(ReadFile(log));
    for (std::string linha; std::getline(in, linha);) {
        const auto espaco = linha.rfind(' ');
        if (espaco != std::string::npos) logins.push_back({linha.substr(0, espaco), linha.substr(espaco + 1)});
    }
    return logins;
}

// The token pulled out of SoftHSM2 (its folder renamed away) for the
// object's life, or until Recolocar puts it back.
class TokenRetirado {
public:
    explicit TokenRetirado(const CertStoreMaterial& m) : tokens_(m.File("tokens")), fora_(m.File("tokens-retirado")) {
        std::filesystem::rename(tokens_, fora_);
    }
    ~TokenRetirado() { Recolocar(); }
    TokenRetirado(const TokenRetirado&) = delete;
    TokenRetirado& operator=(const TokenRetirado&) = delete;

    void Recolocar() {
        std::error_code ec;
        if (std::filesystem::exists(fora_)) std::filesystem::rename(fora_, tokens_, ec);
    }

private:
    std::filesystem::path tokens_, fora_;
};

// One start of the program in a process of its own: this test program run
// with only that disabled test, which prints "RESULTADO <text>". The text,
// or everything the process printed when it printed no result.
inline std::string PartidaEmOutroProcesso(const std::string& testeDesabilitado) {
    const std::string programa = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto r = RunCommand("timeout 120 " + ShellQuote(programa) + " --gtest_also_run_disabled_tests --gtest_filter=" +
                              testeDesabilitado + " 2>&1");
    const auto inicio = r.output.find("RESULTADO ");
    return inicio == std::string::npos ? "<" + r.output + ">"
                                       : r.output.substr(inicio + 10, r.output.find('\n', inicio) - inicio - 10);
}

// openssl dgst's verdict on a SHA-256 signature made with the token key.
inline bool AssinaturaConfere(const CertStoreMaterial& m, const std::string& texto, const std::string& assinatura) {
    TempDir dir;
    WriteFile(dir / "dados", texto);
    WriteFile(dir / "sig", assinatura);
    return RunCommand("openssl dgst -sha256 -verify " + ShellQuote(m.File("token.pub").string()) + " -signature " +
                      ShellQuote((dir / "sig").string()) + " " + ShellQuote((dir / "dados").string()) + " 2>&1")
               .exitCode == 0;
}

}  // namespace vrel::test
