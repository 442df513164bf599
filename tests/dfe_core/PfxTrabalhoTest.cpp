// The work one read of a PKCS#12 file does: the MAC derived once per
// password form tried and not again, each encrypted safe and the key once;
// never more rounds than the total bound, however many forms are tried; the
// cost it reads before deriving is the cost of what OpenSSL then runs; and
// what it hands over is what OpenSSL's own reader gives for the same file.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "CertStoreMaterial.h"
#include "DerivacoesOpenSSL.h"
#include "Pkcs12Fixtures.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFePKCS12.h"
#include "net/Quibpkcs12.h"
#include "net/Quibprovedores.h"

namespace vrel {
namespace {

// What one read handed over, freed at the end.
struct Lido {
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    TAberturaPKCS12 abertura;

    Lido() = default;
    Lido(const Lido&) = delete;
    Lido& operator=(const Lido&) = delete;
    ~Lido() {
        EVP_PKEY_free(chave);
        X509_free(cert);
        sk_X509_pop_free(cadeia, X509_free);
    }
};

std::unique_ptr<Lido> Ler(const std::string& der, const std::vector<std::string>& senhas) {
    auto lido = std::make_unique<Lido>();
    lido->abertura = AbrirPKCS12Ligado(der, "arquivo", senhas, &lido->chave, &lido->cert, &lido->cadeia);
    ERR_clear_error();
    return lido;
}

std::string Der(X509* cert) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(std::max(n, 0)));
    OPENSSL_free(der);
    return bytes;
}

std::string Apelido(X509* cert) {
    int n = 0;
    const unsigned char* a = cert ? X509_alias_get0(cert, &n) : nullptr;
    return a ? std::string(reinterpret_cast<const char*>(a), static_cast<std::size_t>(n)) : "<nenhum>";
}

std::string IdChave(X509* cert) {
    int n = 0;
    const unsigned char* id = cert ? X509_keyid_get0(cert, &n) : nullptr;
    return id ? std::string(reinterpret_cast<const char*>(id), static_cast<std::size_t>(n)) : "<nenhum>";
}

TEST(PfxTrabalho, TheMacIsDerivedOncePerFormTriedAndEachKeyOnce) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const std::string senha = test::kPfxSenha;
    const std::string acentuada = test::kPfxSenhaAcentuada;
    struct Caso {
        const char* arquivo;
        std::vector<std::string> senhas;
        TResultadoPKCS12 resultado;
        std::int64_t formas;
        std::int64_t derivacoes;  // the MAC per form, then each encrypted safe and the key
        std::int64_t macsAMais;   // MAC derivations beyond the file's own counts
    };
    using R = TResultadoPKCS12;
    const std::vector<Caso> casos = {
        {"openssl3.pfx", {senha}, R::Aberto, 1, 3, 0},
        {"legacy.pfx", {senha}, R::Aberto, 1, 3, 0},
        {"iter200000.pfx", {senha}, R::Aberto, 1, 3, 0},
        {"scrypt.pfx", {senha}, R::Aberto, 1, 3, 0},
        {"safe-longo.pfx", {senha}, R::Aberto, 1, 3, 0},
        {"acao.pfx", {acentuada}, R::Aberto, 1, 3, 0},
        // The UTF-8 form first, then the form older libraries wrote.
        {"acao-legada.pfx", {acentuada}, R::Aberto, 2, 4, 1},
        // Without a MAC (and, as openssl writes it then, the certificate in
        // the clear): the key.
        {"nomac.pfx", {senha}, R::Aberto, 1, 1, 0},
        {"iter600000.pfx", {senha}, R::Aberto, 1, 3, 0},
        // A wrong password costs the MAC once per form, and each encrypted
        // part once per form (a part that opens tells a damaged file).
        {"openssl3.pfx", {"errada"}, R::SenhaErrada, 1, 3, 0},
        {"openssl3.pfx", {acentuada}, R::SenhaErrada, 2, 6, 0},
        {"openssl3.pfx", {"errada", senha}, R::Aberto, 2, 4, 1},
        // Without a MAC, the key that does not decrypt.
        {"nomac.pfx", {"errada"}, R::SenhaErrada, 1, 1, 0},
        // An empty password, tried as empty and as none: PBES2 derives one
        // key from both, so none is not tried on the safe and the key; the
        // PKCS#12 derivation (the MAC, -legacy's safe and key) tells them
        // apart.
        {"nomac.pfx", {""}, R::SenhaErrada, 2, 1, 0},
        {"openssl3.pfx", {""}, R::SenhaErrada, 2, 4, 0},
        {"legacy.pfx", {""}, R::SenhaErrada, 2, 6, 0},
        // The MAC refuses the password, which opens the safe and the key.
        {"mac-danificado.pfx", {senha}, R::Danificado, 1, 3, 0},
        {"mac-danificado.pfx", {"errada"}, R::SenhaErrada, 1, 3, 0},
        // Nothing is encrypted and a certificate does not decode.
        {"certificado-ilegivel.pfx", {senha}, R::Danificado, 1, 0, 0},
        // The MAC takes the password, neither the safe nor the key does.
        {"duas-senhas.pfx", {senha}, R::Falhou, 1, 3, 0},
        // The MAC and the safe, then the key bag's count inside is refused.
        {"chave-em-cifrado2e31.pfx", {senha}, R::Recusado, 1, 2, 0},
        // The MAC and the key of 1.1 million rounds each: no count is
        // refused by itself, their cost is within the bound.
        {"iter1100000.pfx", {senha}, R::Aberto, 1, 2, 0},
        // Refused before any derivation.
        {"cinco-seguros.pfx", {senha}, R::Recusado, 0, 0, 0},
        {"sha512-224-quatro-seguros.pfx", {senha}, R::Recusado, 0, 0, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.arquivo) + " with " + std::to_string(caso.senhas.size()) + " password(s), the first \"" +
                     caso.senhas[0] + "\"");
        const std::string der = f->Bytes(caso.arquivo);
        const TTrabalhoPKCS12 antes = TrabalhoPKCS12DoProcesso();
        const auto lido = Ler(der, caso.senhas);
        const TTrabalhoPKCS12 depois = TrabalhoPKCS12DoProcesso();
        const TTrabalhoPKCS12& t = lido->abertura.trabalho;
        EXPECT_EQ(lido->abertura.resultado, caso.resultado) << lido->abertura.mensagem;
        EXPECT_EQ(t.leituras, 1);
        EXPECT_EQ(t.formas, caso.formas);
        EXPECT_EQ(t.derivacoes, caso.derivacoes);
        EXPECT_LE(t.custo, kMaxCustoPKCS12 * kCustoPorRodada);
        if (caso.resultado == R::Aberto) {
            EXPECT_TRUE(lido->chave && lido->cert);
            // The rounds run are the file's own counts (one key), plus the
            // MAC's for each form the MAC refused.
            const TIteracoesPKCS12 contagens = IteracoesPKCS12(&FuncaoOpenSSLLigada, der);
            EXPECT_EQ(t.rodadas, contagens.total + caso.macsAMais * 2048);
        }
        // The process's sums grew by this read's work.
        EXPECT_EQ(depois.leituras - antes.leituras, 1);
        EXPECT_EQ(depois.derivacoes - antes.derivacoes, t.derivacoes);
        EXPECT_EQ(depois.rodadas - antes.rodadas, t.rodadas);
    }
}

// A MAC of a million rounds tried in many password forms: each form is
// bounded by itself, so every form is tried (the MAC, then the safe and the
// key, 2048 rounds each, to tell a damaged file) and the read ends as a
// wrong password, never as a refusal the forms together would make. The
// safe and the key are under PBES2, which derives one key from an empty
// password and from none: none is not tried on them again. (The count was
// written into the file, so no form opens its MAC.)
TEST(PfxTrabalho, EachPasswordFormIsBoundedByItself) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const std::string der = test::ComIteracoesMac(f->Bytes("openssl3.pfx"), 1000000);
    // "ação" and "outra-ã" in two forms each, the empty password as empty
    // and as none: six MAC derivations of a million rounds.
    const auto lido = Ler(der, {test::kPfxSenhaAcentuada, "", "outra-ã"});
    const TAberturaPKCS12& a = lido->abertura;
    EXPECT_EQ(a.resultado, TResultadoPKCS12::SenhaErrada) << a.mensagem;
    EXPECT_EQ(a.trabalho.formas, 6);
    EXPECT_EQ(a.trabalho.derivacoes, 6 + 5 * 2);
    EXPECT_EQ(a.trabalho.rodadas, 6 * 1000000 + 5 * 2 * 2048);
    // "ação" alone, in its two forms: the MAC, then the safe and the key
    // (2048 rounds each) that neither form decrypts.
    const auto outro = Ler(der, {test::kPfxSenhaAcentuada});
    EXPECT_EQ(outro->abertura.resultado, TResultadoPKCS12::SenhaErrada);
    EXPECT_EQ(outro->abertura.trabalho.rodadas, 2000000 + 4 * 2048);
    // The right password opens the content the changed count left intact:
    // the file is damaged, not the password wrong.
    const auto certa = Ler(der, {test::kPfxSenha});
    EXPECT_EQ(certa->abertura.resultado, TResultadoPKCS12::Danificado);
    EXPECT_EQ(certa->abertura.mensagem, "Certificado danificado: arquivo: a senha abre o conteúdo, mas o código de "
                                        "integridade (MAC) do arquivo não confere");
    EXPECT_FALSE(certa->chave || certa->cert || certa->cadeia);
}

// The cost a read counts is the cost of the derivations OpenSSL runs, by
// their digest, rounds and the key material they make: the reader reads
// each algorithm's digest, key length and IV as the library then uses them
// (and, where nothing is inside encrypted content, before any runs).
TEST(PfxTrabalho, TheCostCountedIsTheCostOfTheDerivationsOpenSSLRuns) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const struct {
        const char* arquivo;
        const char* senha;
    } casos[] = {
        {"openssl3.pfx", test::kPfxSenha},           {"legacy.pfx", test::kPfxSenha},
        {"nomac.pfx", test::kPfxSenha},              {"acao.pfx", test::kPfxSenhaAcentuada},
        {"scrypt.pfx", test::kPfxSenha},             {"pbkdf2-sha1.pfx", test::kPfxSenha},
        {"pbkdf2-sha512-224.pfx", test::kPfxSenha},  {"pbkdf2-sha512-aes128.pfx", test::kPfxSenha},
        {"pbkdf2-3des.pfx", test::kPfxSenha},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        const std::string der = f->Bytes(caso.arquivo);
        test::DerivacoesOpenSSL doOpenSSL;
        const auto lido = Ler(der, {caso.senha});
        ASSERT_EQ(lido->abertura.resultado, TResultadoPKCS12::Aberto) << lido->abertura.mensagem;
        std::int64_t custo = 0;
        for (const test::TDerivacaoOpenSSL& d : doOpenSSL.Lidas()) {
            if (d.interna) continue;  // scrypt's own PBKDF2, part of its cost
            const auto n = static_cast<std::int64_t>(d.iteracoes);
            if (d.kdf == "SCRYPT") {
                custo += CustoScryptPKCS12(n, static_cast<std::int64_t>(d.r), static_cast<std::int64_t>(d.p));
                continue;
            }
            const std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> md(EVP_MD_fetch(nullptr, d.resumo.c_str(), nullptr),
                                                                EVP_MD_free);
            ASSERT_TRUE(md) << d;
            const TKdfPKCS12 kdf = d.kdf == "PBKDF2"      ? TKdfPKCS12::Pbkdf2
                                   : d.kdf == "PKCS12KDF" ? TKdfPKCS12::Pkcs12
                                                          : TKdfPKCS12::Pbkdf1;
            custo += CustoDerivacaoPKCS12(kdf, EVP_MD_get_type(md.get()), n, static_cast<std::int64_t>(d.octetos));
        }
        EXPECT_GT(custo, 0);
        EXPECT_EQ(lido->abertura.trabalho.custo, custo);
        EXPECT_EQ(IteracoesPKCS12(&FuncaoOpenSSLLigada, der).custo, custo);
    }
}

// The key, the certificate and the chain are those PKCS12_parse gives for
// the same file (a file without a MAC gets one in memory for it), friendly
// name and key identifier included, in the same order.
TEST(PfxTrabalho, WhatIsHandedOverIsWhatOpenSSLsReaderGives) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const test::CertStoreMaterial* m = test::CertStoreMaterial::Get();
    ASSERT_TRUE(m) << "the openssl program could not make the certificate material";
    struct Caso {
        std::filesystem::path arquivo;
        std::string senha;
    };
    std::vector<Caso> casos = {
        {f->File("openssl3.pfx"), test::kPfxSenha},      {f->File("legacy.pfx"), test::kPfxSenha},
        {f->File("nomac.pfx"), test::kPfxSenha},         {f->File("acao.pfx"), test::kPfxSenhaAcentuada},
        {f->File("scrypt.pfx"), test::kPfxSenha},        {f->File("safe-longo.pfx"), test::kPfxSenha},
        {m->File("company-chain.pfx"), test::kStorePassword}, {m->File("two-certs.pfx"), test::kStorePassword},
        {m->File("person-nopass.pfx"), ""},
        {f->File("pbkdf2-sha1.pfx"), test::kPfxSenha},      {f->File("pbkdf2-sha512-224.pfx"), test::kPfxSenha},
        {f->File("pbkdf2-sha512-aes128.pfx"), test::kPfxSenha}, {f->File("pbkdf2-3des.pfx"), test::kPfxSenha},
    };
    for (std::size_t i = 0; i < test::Recodificacoes().size(); ++i)
        casos.push_back({f->File("recodificado" + std::to_string(i) + ".pfx"), test::kPfxSenha});
    // OpenSSL's own reader needs the legacy provider for the older ciphers;
    // AbrirPKCS12 holds it only while it reads.
    const TProvedorLegado legado(&FuncaoOpenSSLLigada);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.arquivo.string());
        const std::string der = test::ReadFile(caso.arquivo);
        const auto lido = Ler(der, {caso.senha});
        ASSERT_EQ(lido->abertura.resultado, TResultadoPKCS12::Aberto) << lido->abertura.mensagem;

        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())),
                                                       PKCS12_free);
        ASSERT_TRUE(p12);
        if (PKCS12_mac_present(p12.get()) != 1) {
            ASSERT_EQ(PKCS12_set_mac(p12.get(), caso.senha.c_str(), -1, nullptr, 0, 1, nullptr), 1);
        }
        Lido deles;
        ASSERT_EQ(PKCS12_parse(p12.get(), caso.senha.c_str(), &deles.chave, &deles.cert, &deles.cadeia), 1);
        ERR_clear_error();

        ASSERT_TRUE(lido->chave && deles.chave && lido->cert && deles.cert);
        EXPECT_EQ(EVP_PKEY_eq(lido->chave, deles.chave), 1);
        EXPECT_EQ(Der(lido->cert), Der(deles.cert));
        EXPECT_EQ(Apelido(lido->cert), Apelido(deles.cert));
        EXPECT_EQ(IdChave(lido->cert), IdChave(deles.cert));
        ASSERT_EQ(sk_X509_num(lido->cadeia), sk_X509_num(deles.cadeia));
        for (int c = 0; c < sk_X509_num(deles.cadeia); ++c) {
            EXPECT_EQ(Der(sk_X509_value(lido->cadeia, c)), Der(sk_X509_value(deles.cadeia, c))) << "chain " << c;
            EXPECT_EQ(Apelido(sk_X509_value(lido->cadeia, c)), Apelido(sk_X509_value(deles.cadeia, c)));
        }
    }
}

}  // namespace
}  // namespace vrel
