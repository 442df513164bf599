// Key material made per run with the openssl program: one key with two
// certificates, for the issuer of sample 01 (CNPJ 90954334000197) and for
// another company, as PEM and as PKCS#12 with the password kSenha.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "TestSupport.h"

namespace vrel::test {

inline constexpr const char* kSenha = "1234";

// One key with two certificates: the issuer of sample 01 and another company.
class Certificados {
public:
    static const Certificados* Get() {
        static std::unique_ptr<Certificados> material = Fazer();
        return material.get();
    }
    std::string Pfx(const std::string& nome) const { return (pasta / (nome + ".pfx")).string(); }
    std::string Pem(const std::string& nome) const { return (pasta / (nome + ".pem")).string(); }
    // A further certificate of the same key for the subject (such as
    // "/C=BR/CN=NOME:<CNPJ>"), as PKCS#12 with kSenha in `folder`; "" when
    // openssl fails.
    std::string MakePfx(const std::string& subject, const std::filesystem::path& folder, const std::string& nome) const {
        const std::string pem = (folder / (nome + ".pem")).string();
        const std::string pfx = (folder / (nome + ".pfx")).string();
        const std::string chave = ShellQuote((pasta / "key.pem").string());
        const bool ok = Rodar("openssl req -new -x509 -key " + chave + " -days 365 -subj " + ShellQuote(subject) +
                              " -out " + ShellQuote(pem)) &&
                        Rodar("openssl pkcs12 -export -inkey " + chave + " -in " + ShellQuote(pem) +
                              " -passout pass:" + kSenha + " -out " + ShellQuote(pfx));
        return ok ? pfx : std::string();
    }

private:
    static bool Rodar(const std::string& comando) { return std::system((comando + " >/dev/null 2>&1").c_str()) == 0; }
    static std::unique_ptr<Certificados> Fazer() {
        if (!HasProgram("openssl")) return nullptr;
        auto m = std::make_unique<Certificados>();
        const std::string d = m->pasta.path().string();
        const std::string chave = ShellQuote(d + "/key.pem");
        bool ok = Rodar("openssl genrsa -out " + chave + " 2048");
        for (const auto& [nome, sujeito] : {std::pair<std::string, std::string>{"emitente", "/C=BR/CN=RAZAO:90954334000197"},
                                            {"outra", "/C=BR/CN=OUTRA EMPRESA:11222333000181"}}) {
            ok = ok &&
                 Rodar("openssl req -new -x509 -key " + chave + " -days 365 -subj " + ShellQuote(sujeito) +
                       " -out " + ShellQuote(d + "/" + nome + ".pem")) &&
                 Rodar("openssl pkcs12 -export -inkey " + chave + " -in " + ShellQuote(d + "/" + nome + ".pem") +
                       " -passout pass:" + kSenha + " -out " + ShellQuote(d + "/" + nome + ".pfx"));
        }
        return ok ? std::move(m) : nullptr;
    }
    TempDir pasta;
};

}  // namespace vrel::test
