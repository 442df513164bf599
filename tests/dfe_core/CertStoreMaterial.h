// Material of the certificate-store tests, made per run with the openssl
// program (and SoftHSM2 for the token):
//  - a chain: root CA, intermediate CA, a company certificate (other-name
//    2.16.76.1.3.3 with a CNPJ, serial 1A2B3C) and a personal one
//    (2.16.76.1.3.1 with a CPF, serial 1A2B3C4D, so one serial is the start
//    of the other), each with its own key;
//  - PFX files: the company certificate with its chain, a PFX whose first
//    certificate has no key, a legacy (RC2/3DES) one;
//  - a SoftHSM2 token (label "vrel", PIN 1234) in a folder of its own,
//    holding a key pair and a certificate (serial 7E57AB, CNPJ in the
//    subject); SOFTHSM2_CONF points at its configuration for this process,
//    and XDG_CONFIG_HOME at a settings folder of the material, where the
//    record of the PINs tokens refused is written.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"

namespace vrel::test {

inline constexpr const char* kStorePassword = "1234";
inline constexpr const char* kChainCnpj = "11222333000181";
inline constexpr const char* kChainCpf = "52998224725";
inline constexpr const char* kCompanySerial = "1A2B3C";
inline constexpr const char* kPersonSerial = "1A2B3C4D";
inline constexpr const char* kTokenSerial = "7E57AB";
inline constexpr const char* kTokenPin = "1234";

class CertStoreMaterial {
public:
    static const CertStoreMaterial* Get() {
        static std::unique_ptr<CertStoreMaterial> material = Make();
        return material.get();
    }

    std::filesystem::path File(const std::string& name) const { return dir_ / name; }
    // A new store folder (mode 700) holding copies of the named files (mode 600).
    std::filesystem::path NewStore(const std::vector<std::string>& files) const {
        static int count = 0;
        const auto store = dir_ / ("store" + std::to_string(++count));
        std::filesystem::create_directories(store);
        ::chmod(store.c_str(), 0700);
        for (const auto& f : files) {
            std::filesystem::copy_file(dir_ / f, store / f, std::filesystem::copy_options::overwrite_existing);
            ::chmod((store / f).c_str(), 0600);
        }
        return store;
    }

private:
    static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    bool Sh(const std::string& script) const {
        return Run("cd " + ShellQuote(dir_.path().string()) + " && (" + script + ")");
    }

    static std::unique_ptr<CertStoreMaterial> Make() {
        if (!HasProgram("openssl")) return nullptr;
        auto m = std::unique_ptr<CertStoreMaterial>(new CertStoreMaterial);
        WriteFile(m->dir_ / "ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n");
        WriteFile(m->dir_ / "company.ext", std::string("subjectAltName=otherName:2.16.76.1.3.3;OCTETSTRING:") +
                                               kChainCnpj + "\n");
        WriteFile(m->dir_ / "person.ext", std::string("subjectAltName=otherName:2.16.76.1.3.1;OCTETSTRING:01011980") +
                                              kChainCpf + "00000000000\n");
        const bool ok =
            m->Sh("for k in root inter company person; do openssl genrsa -out $k.key 2048 || exit 1; done") &&
            m->Sh("openssl req -new -x509 -key root.key -subj '/C=BR/O=ICP-Brasil/CN=AC RAIZ TESTE' -days 3650 "
                  "-set_serial 1 -addext basicConstraints=critical,CA:TRUE -out root.pem") &&
            m->Sh("openssl req -new -key inter.key -subj '/C=BR/O=ICP-Brasil/OU=Secretaria da Receita Federal do "
                  "Brasil - RFB/CN=AC INTERMEDIARIA TESTE RFB v5' -out inter.csr && openssl x509 -req -in inter.csr "
                  "-CA root.pem -CAkey root.key -set_serial 2 -days 3650 -extfile ca.ext -out inter.pem") &&
            m->Sh(std::string("openssl req -new -key company.key -subj '/C=BR/O=ICP-Brasil/OU=Certificado "
                              "PJ A1/CN=EMPRESA CADEIA LTDA' -out company.csr && openssl x509 -req -in company.csr "
                              "-CA inter.pem -CAkey inter.key -set_serial 0x") +
                  kCompanySerial + " -days 365 -extfile company.ext -out company.pem") &&
            m->Sh(std::string("openssl req -new -key person.key -subj '/C=BR/O=ICP-Brasil/CN=FULANO DA SILVA' -out "
                              "person.csr && openssl x509 -req -in person.csr -CA inter.pem -CAkey inter.key "
                              "-set_serial 0x") +
                  kPersonSerial + " -days 365 -extfile person.ext -out person.pem") &&
            m->Sh(std::string("cat inter.pem root.pem > chain.pem && openssl pkcs12 -export -inkey company.key -in "
                              "company.pem -certfile chain.pem -passout pass:") +
                  kStorePassword + " -out company-chain.pfx") &&
            m->Sh(std::string("cat person.pem company.pem > two.pem && openssl pkcs12 -export -inkey company.key -in "
                              "two.pem -passout pass:") +
                  kStorePassword + " -out two-certs.pfx") &&
            m->Sh(std::string("openssl pkcs12 -export -legacy -inkey company.key -in company.pem -passout pass:") +
                  kStorePassword + " -out company-legacy.pfx") &&
            m->Sh("openssl pkcs12 -export -inkey person.key -in person.pem -passout pass: -out person-nopass.pfx") &&
            m->Sh("cat company.pem company.key > company-with-key.pem && cat person.pem person.key > "
                  "person-with-key.pem");
        if (!ok) return nullptr;
        m->MakeToken();
        return m;
    }

    void MakeToken() {
        if (!HasProgram("softhsm2-util") || !HasProgram("pkcs11-tool") || !std::filesystem::exists(kSoftHsmModule))
            return;
        const std::string d = dir_.path().string();
        std::filesystem::create_directories(dir_ / "tokens");
        WriteFile(dir_ / "softhsm2.conf",
                  "directories.tokendir = " + d + "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
        ::setenv("SOFTHSM2_CONF", (d + "/softhsm2.conf").c_str(), 1);
        std::filesystem::create_directories(dir_ / "config");
        ::setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
        tokenReady_ =
            Sh(std::string("softhsm2-util --init-token --free --label vrel --pin ") + kTokenPin + " --so-pin 5678") &&
            Sh("openssl genrsa -out token.key 2048 && openssl pkcs8 -topk8 -nocrypt -in token.key -out token8.pem") &&
            Sh(std::string("openssl req -new -x509 -key token.key -subj '/C=BR/O=ICP-Brasil/CN=EMPRESA TOKEN "
                           "LTDA:") +
               kChainCnpj + "' -set_serial 0x" + kTokenSerial +
               " -days 365 -out token.pem && openssl x509 -in token.pem -outform DER -out token.der && "
               "openssl x509 -in token.pem -pubkey -noout > token.pub") &&
            Sh(std::string("softhsm2-util --import token8.pem --token vrel --label chave --id 01 --pin ") + kTokenPin) &&
            Sh(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --login --pin " + kTokenPin +
               " --write-object token.der --type cert --id 01 --label certificado");
        // The private key only lives in the token from here on.
        std::filesystem::remove(dir_ / "token.key");
        std::filesystem::remove(dir_ / "token8.pem");
    }

public:
    static constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
    bool TokenReady() const { return tokenReady_; }

private:
    TempDir dir_;
    bool tokenReady_ = false;
};

#define VREL_REQUIRE_STORE_MATERIAL(var)                                               \
    const ::vrel::test::CertStoreMaterial* var = ::vrel::test::CertStoreMaterial::Get(); \
    if (!var) GTEST_SKIP() << "skipped: the openssl program could not make the certificate material"

#define VREL_REQUIRE_TOKEN(var)                                                                          \
    VREL_REQUIRE_STORE_MATERIAL(var);                                                                    \
    if (!var->TokenReady())                                                                              \
    GTEST_SKIP() << "skipped: SoftHSM2 (softhsm2-util, pkcs11-tool and " << ::vrel::test::CertStoreMaterial::kSoftHsmModule \
                 << ") is not installed or could not make the test token"

}  // namespace vrel::test
