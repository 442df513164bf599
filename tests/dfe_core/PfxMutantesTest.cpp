// Damaged PFX files opened with the right password: every byte of a few
// small exports of the openssl program changed in turn (one bit low, one
// high). A file is never called a wrong password when a part of it opens
// with that password, as OpenSSL's own functions open it, or when a part in
// the clear does not decode: the password is not the cause then.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "TempFiles.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFePKCS12.h"
#include "net/Quibpkcs12.h"

namespace vrel {
namespace {

// Goes unquoted into the export command and then into every reading, so a password failure in this
// test comes from the changed byte.
constexpr const char* kSenha = "1234";

using Safes = std::unique_ptr<STACK_OF(PKCS7), void (*)(STACK_OF(PKCS7)*)>;
using Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), void (*)(STACK_OF(PKCS12_SAFEBAG)*)>;

// Frees the elements as well as the stack, since the unpack functions return a list the caller
// owns.
void LiberarSafes(STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); }
void LiberarBags(STACK_OF(PKCS12_SAFEBAG) * b) { sk_PKCS12_SAFEBAG_pop_free(b, PKCS12_SAFEBAG_free); }

// What OpenSSL's functions tell of the bags with the password: a shrouded
// key that decrypts, a certificate in the clear that does not decode.
struct Achado {
    // Set by a shrouded key that decrypts or by a whole encrypted safe that does.
    bool abre = false;
    bool ilegivelEmClaro = false;
};

// Adds to achado and never resets it, so one call per safe gathers the findings of the whole file.
// emClaro tells whether the bags came from an unencrypted safe; only there does an unreadable
// certificate rule out the password as the cause.
void OlharSacolas(const STACK_OF(PKCS12_SAFEBAG) * bags, bool emClaro, Achado& achado) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_pkcs8ShroudedKeyBag:
                // The length -1 makes OpenSSL measure the password as a C string.
                if (PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bag, kSenha, -1)) {
                    achado.abre = true;
                    PKCS8_PRIV_KEY_INFO_free(p8);
                }
                break;
            case NID_certBag:
                // Other certificate types are skipped, because get1_cert returns null for them too
                // and that would pass for damage.
                if (emClaro && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                    X509* cert = PKCS12_SAFEBAG_get1_cert(bag);
                    if (!cert) achado.ilegivelEmClaro = true;
                    X509_free(cert);
                }
                break;
            default: break;
        }
    }
}

// When the outer PFX does not decode, both flags stay false, and the test then accepts a
// wrong-password answer for that mutant.
Achado OlharComOpenSSL(const std::string& der) {
    Achado achado;
    // d2i_PKCS12 advances the pointer it is given, so it gets this local one.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())),
                                                   PKCS12_free);
    if (!p12) return achado;
    const Safes safes(PKCS12_unpack_authsafes(p12.get()), LiberarSafes);
    // A null safes list, from content that does not unpack, ends the loop before its first turn.
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        const int tipo = OBJ_obj2nid(p7->type);
        if (tipo == NID_pkcs7_data) {
            const Bags bags(PKCS12_unpack_p7data(p7), LiberarBags);
            if (bags) OlharSacolas(bags.get(), true, achado);
        } else if (tipo == NID_pkcs7_encrypted) {
            const Bags bags(PKCS12_unpack_p7encdata(p7, kSenha, -1), LiberarBags);
            if (bags) {
                achado.abre = true;
                OlharSacolas(bags.get(), false, achado);
            }
        }
    }
    // Failed decryptions are expected here; their queued errors must not reach the next mutant.
    ERR_clear_error();
    return achado;
}

// Owns what one opening hands over. The free functions accept null, so a failed opening needs no
// special case.
struct Lido {
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    ~Lido() {
        EVP_PKEY_free(chave);
        X509_free(cert);
        sk_X509_pop_free(cadeia, X509_free);
    }
};

class PfxMutantes : public ::testing::TestWithParam<const char*> {};

TEST_P(PfxMutantes, ADamagedFileIsNeverCalledAWrongPasswordWhenThePasswordOpensPartOfIt) {
    VREL_REQUIRE_PROGRAM("openssl");
    test::TempDir pasta;
    // -noiter and -nomaciter bring the counts down to one round, and the EC key keeps the file
    // small, so opening it twice per byte stays quick. GetParam() is left unquoted so that
    // "-certpbe NONE" reaches openssl as two arguments.
    const auto r = test::RunCommand(
        "cd " + test::ShellQuote(pasta.path().string()) +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem"
        " -subj /CN=MUTANTE -days 30 2>&1 && openssl pkcs12 -export -inkey k.pem -in c.pem -noiter -nomaciter -passout pass:" +
        kSenha + " " + GetParam() + " -out base.pfx 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string base = test::ReadFile(pasta / "base.pfx");
    {
        // The undamaged export must open first, otherwise the results of its mutants would prove
        // nothing.
        Lido lido;
        ASSERT_EQ(AbrirPKCS12Ligado(base, "base", {kSenha}, &lido.chave, &lido.cert, &lido.cadeia).resultado,
                  TResultadoPKCS12::Aberto);
    }
    int mutantes = 0, danificados = 0;
    std::vector<std::string> errados;
    for (std::size_t i = 0; i < base.size(); ++i)
        for (const unsigned char mascara : {0x01, 0x80}) {
            std::string mutante = base;
            // Flips one bit of one byte: 0x30 becomes 0x31 with the first mask and 0xB0 with the
            // second.
            mutante[i] = static_cast<char>(mutante[i] ^ mascara);
            ++mutantes;
            Lido lido;
            const TAberturaPKCS12 a = AbrirPKCS12Ligado(mutante, "mutante", {kSenha}, &lido.chave, &lido.cert,
                                                        &lido.cadeia);
            ERR_clear_error();
            if (a.resultado == TResultadoPKCS12::Danificado) ++danificados;
            // Only a wrong-password answer is checked against OpenSSL; a mutant that still opens
            // or is refused for another reason passes.
            if (a.resultado != TResultadoPKCS12::SenhaErrada) continue;
            const Achado achado = OlharComOpenSSL(mutante);
            if (achado.abre || achado.ilegivelEmClaro)
                errados.push_back("byte " + std::to_string(i) + " ^ " + std::to_string(mascara) +
                                  (achado.abre ? ": a part opens with the password" : ": a part in the clear is unreadable"));
        }
    // The message is evaluated only on failure, when errados has at least one entry, so front() is
    // valid.
    EXPECT_TRUE(errados.empty()) << errados.size() << " of " << mutantes << " called a wrong password, the first "
                                 << errados.front();
    // Keeps the test from passing if the damaged result were never given.
    EXPECT_GT(danificados, 0);
}

INSTANTIATE_TEST_SUITE_P(Exportacoes, PfxMutantes,
                         ::testing::Values("", "-legacy", "-nomac", "-certpbe NONE", "-keypbe NONE"),
                         [](const auto& info) {
                             // Test names must be unique and made of letters, digits or
                             // underscores, so the options cannot serve as they are. The last
                             // return stands for "-keypbe NONE"; a new value needs its own line
                             // here, or its name would repeat that one.
                             const std::string nome = info.param;
                             if (nome.empty()) return std::string("padrao");
                             if (nome == "-legacy") return std::string("legado");
                             if (nome == "-nomac") return std::string("semMac");
                             if (nome == "-certpbe NONE") return std::string("certificadoEmClaro");
                             return std::string("chaveEmClaro");
                         });

}  // namespace
}  // namespace vrel
