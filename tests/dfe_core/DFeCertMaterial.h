// Key material made per test run with the openssl program: one RSA-2048 key
// and self-signed certificates over it (company, other-name CNPJ, personal
// CPF, accented holder, serial with a zero byte, validity from 1999 to 2020,
// validity up to 2055), each also as a PFX with the password "1234".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "TestSupport.h"

namespace vrel::test {

inline constexpr const char* kPfxPassword = "1234";
// A valid CNPJ and CPF.
inline constexpr const char* kCompanyCnpj = "11222333000181";
inline constexpr const char* kPersonCpf = "52998224725";

class DFeCertMaterial {
public:
    // The material of this run, made on first use; nullptr when the openssl
    // program is missing or failed (the caller skips).
    static const DFeCertMaterial* Get() {
        static std::unique_ptr<DFeCertMaterial> material = Make();
        return material.get();
    }

    const std::filesystem::path& Dir() const { return dir_.path(); }
    std::filesystem::path Key() const { return dir_ / "key.pem"; }
    std::filesystem::path PublicKey() const { return dir_ / "pub.pem"; }
    // name: company, othername, person, accents, serialzero, from1999, until2055
    std::filesystem::path Cert(const std::string& name) const { return dir_ / (name + ".pem"); }
    std::filesystem::path Pfx(const std::string& name) const { return dir_ / (name + ".pfx"); }
    // The company certificate as a PFX with the old RC2/3DES ciphers.
    std::filesystem::path LegacyPfx() const { return dir_ / "company-legacy.pfx"; }
    std::string PfxBytes(const std::string& name) const { return ReadFile(Pfx(name)); }

private:
    static bool Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    static std::unique_ptr<DFeCertMaterial> Make() {
        if (!HasProgram("openssl")) return nullptr;
        auto m = std::unique_ptr<DFeCertMaterial>(new DFeCertMaterial);
        const std::string d = m->dir_.path().string();
        const std::string key = ShellQuote(d + "/key.pem");
        bool ok = Run("openssl genrsa -out " + key + " 2048") &&
                  Run("openssl rsa -in " + key + " -pubout -out " + ShellQuote(d + "/pub.pem"));
        auto selfSigned = [&](const std::string& name, const std::string& subject, const std::string& extra) {
            return Run("openssl req -new -x509 -utf8 -key " + key + " -days 365 -subj " + ShellQuote(subject) +
                       " " + extra + " -out " + ShellQuote(d + "/" + name + ".pem"));
        };
        ok = ok &&
             selfSigned("company", std::string("/C=BR/O=ICP-Brasil/CN=EMPRESA TESTE LTDA:") + kCompanyCnpj, "") &&
             selfSigned("othername", "/C=BR/CN=EMPRESA SEM CNPJ NO NOME",
                        std::string("-addext 'subjectAltName=otherName:2.16.76.1.3.3;OCTETSTRING:") +
                            kCompanyCnpj + "'") &&
             selfSigned("person", "/C=BR/CN=FULANO DE TAL",
                        std::string("-addext 'subjectAltName=otherName:2.16.76.1.3.1;OCTETSTRING:01011980") +
                            kPersonCpf + "00000000000'") &&
             selfSigned("accents", std::string("/C=BR/CN=AÇÚCAR E ÁLCOOL SÃO JOÃO LTDA:") + kCompanyCnpj, "") &&
             selfSigned("serialzero", "/C=BR/CN=SERIE COM ZERO", "-set_serial 0x0100FF");
        ok = ok && m->CaSigned("from1999", "/C=BR/CN=VALIDADE DE 1999", "990101000000Z", "201231235959Z") &&
             m->CaSigned("until2055", "/C=BR/CN=VALIDADE ATE 2055", "240101000000Z", "20551231235959Z");
        for (const char* name : {"company", "othername", "person", "accents", "serialzero", "from1999", "until2055"})
            ok = ok && Run("openssl pkcs12 -export -inkey " + key + " -in " + ShellQuote(d + "/" + name + ".pem") +
                           " -passout pass:" + kPfxPassword + " -out " + ShellQuote(d + "/" + name + ".pfx"));
        ok = ok && Run("openssl pkcs12 -export -legacy -inkey " + key + " -in " + ShellQuote(d + "/company.pem") +
                       " -passout pass:" + kPfxPassword + " -out " + ShellQuote(d + "/company-legacy.pfx"));
        if (!ok) return nullptr;
        return m;
    }

    // A self-signed certificate with explicit validity dates, made with the
    // openssl ca command.
    bool CaSigned(const std::string& name, const std::string& subject, const std::string& start,
                  const std::string& end) const {
        const std::string d = dir_.path().string();
        const std::string ca = d + "/ca-" + name;
        std::filesystem::create_directories(ca);
        WriteFile(ca + "/index.txt", "");
        WriteFile(ca + "/serial", "1000\n");
        WriteFile(ca + "/ca.cnf", "[ca]\ndefault_ca=dflt\n[dflt]\ndatabase=" + ca + "/index.txt\nnew_certs_dir=" +
                                      ca + "\nserial=" + ca + "/serial\ndefault_md=sha256\npolicy=any\n"
                                      "unique_subject=no\n[any]\ncommonName=supplied\ncountryName=optional\n");
        const std::string key = ShellQuote(d + "/key.pem");
        return Run("openssl req -new -key " + key + " -subj " + ShellQuote(subject) + " -out " +
                   ShellQuote(ca + "/req.csr")) &&
               Run("openssl ca -batch -selfsign -notext -config " + ShellQuote(ca + "/ca.cnf") + " -keyfile " + key +
                   " -in " + ShellQuote(ca + "/req.csr") + " -startdate " + start + " -enddate " + end + " -out " +
                   ShellQuote(d + "/" + name + ".pem"));
    }

    TempDir dir_;
};

#define VREL_REQUIRE_CERT_MATERIAL(var)                                                   \
    const ::vrel::test::DFeCertMaterial* var = ::vrel::test::DFeCertMaterial::Get();      \
    if (!var) GTEST_SKIP() << "skipped: the openssl program could not make the key material"

}  // namespace vrel::test
