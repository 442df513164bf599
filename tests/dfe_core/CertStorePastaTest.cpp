// A store folder holds the user's PFX beside files that are not the user's:
// another certificate under another password, exported by the openssl
// program in the dearest forms it writes with a million rounds, a damaged
// file, bytes that are no PFX. None of them hides the user's certificate:
// each is left out and named in the store's warning, and the user's files
// are listed and found by their serial number.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Pkcs12Fixtures.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"
#include "net/Quibpkcs12.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOutraSenha = "outra";

// One export of the other certificate by the openssl program.
struct Exportacao {
    const char* nome;
    std::string opcoes;
};

// Files made once for every case of a table: the other certificate's
// exports the table asks for (the million-round ones are slow to make), and
// bytes that are no PFX.
struct Arquivos {
    test::TempDir dir;
    std::map<std::string, fs::path> caminhos;
    std::string erro;

    Arquivos(const test::Pkcs12Fixtures& f, const std::vector<Exportacao>& exportacoes) {
        const std::string outro = " -inkey " + test::ShellQuote(f.File("outro.key").string()) + " -in " +
                                  test::ShellQuote(f.File("outro.pem").string());
        for (const auto& e : exportacoes) {
            const fs::path destino = dir / e.nome;
            const auto r = test::RunCommand("openssl pkcs12 -export" + outro + " " + e.opcoes + " -out " +
                                            test::ShellQuote(destino.string()) + " 2>&1");
            if (r.exitCode != 0) erro += std::string(e.nome) + ": " + r.output;
            caminhos[e.nome] = destino;
        }
        test::WriteFile(dir / "lixo.pfx", "isto não é um PFX\n");
        caminhos["lixo.pfx"] = dir / "lixo.pfx";
        for (const char* nome : {"openssl3.pfx", "acao.pfx", "mac-danificado.pfx"}) caminhos[nome] = f.File(nome);
    }
};

struct Caso {
    const char* nome;
    const char* senha;                   // the user's password
    std::vector<std::string> arquivos;   // the folder's files
    std::vector<std::string> listados;   // listed with their key, in file-name order
    std::vector<std::string> ignorados;  // named in the warnings, in file-name order
    // Links put in the folder: name, and target (relative to the folder).
    std::vector<std::pair<std::string, std::string>> links = {};
    // Sparse files put in the folder: name and size.
    std::vector<std::pair<std::string, std::int64_t>> esparsos = {};
    // Copies of a file: the copies' names, and the file (in `arquivos`' map).
    std::vector<std::string> copias = {};
    std::string copiado = {};
    // The PKCS#12 reads the listing may run (-1: not counted).
    std::int64_t leituras = -1;
    // What every warning of the case says happened (null: not checked).
    const char* motivo = nullptr;
};

// The folder of the case (mode 700, its files 600) listed with the user's
// password: the user's files are listed with their key, every other entry
// is left out and named once, in Portuguese, and the key derivations of the
// whole look-up stay within one allowance (twice what one file may cost),
// as the reader counts them. The send road then finds the user's
// certificate by its serial number from what the listing read.
void Verificar(const Arquivos& a, const Caso& caso) {
    SCOPED_TRACE(caso.nome);
    const fs::path pasta = a.dir / caso.nome;
    fs::create_directories(pasta);
    ::chmod(pasta.c_str(), 0700);
    const auto copiar = [&](const fs::path& origem, const std::string& nome) {
        fs::copy_file(origem, pasta / nome);
        ::chmod((pasta / nome).c_str(), 0600);
    };
    for (const std::string& nome : caso.arquivos) copiar(a.caminhos.at(nome), nome);
    for (const std::string& nome : caso.copias) copiar(a.caminhos.at(caso.copiado), nome);
    for (const auto& [nome, alvo] : caso.links) fs::create_symlink(alvo, pasta / nome);
    for (const auto& [nome, tamanho] : caso.esparsos) {
        test::WriteFile(pasta / nome, "");
        ::chmod((pasta / nome).c_str(), 0600);
        fs::resize_file(pasta / nome, static_cast<std::uintmax_t>(tamanho));
    }
    TCertStore store(pasta.string(), "none");
    std::vector<std::string> avisos;
    store.OnAviso = [&avisos](const std::string& aviso) { avisos.push_back(aviso); };

    std::vector<std::string> listados;
    const TTrabalhoPKCS12 antes = TrabalhoPKCS12DoProcesso();
    const std::string erro = test::ErrorTextOf<EVrelDFeException>([&] {
        for (const TCertContextPtr& c : store.Listar(caso.senha))
            if (c->Chave()) listados.push_back(fs::path(c->Local).filename().string());
    });
    const TTrabalhoPKCS12 depois = TrabalhoPKCS12DoProcesso();
    EXPECT_EQ(erro, "<no exception>");
    EXPECT_EQ(listados, caso.listados);
    EXPECT_LE(depois.custo - antes.custo, 2 * kMaxCustoPKCS12 * kCustoPorRodada);
    if (caso.leituras >= 0) {
        EXPECT_EQ(depois.leituras - antes.leituras, caso.leituras);
    }

    // Each file left out is named once, as the first words of its
    // warning say; no listed file is.
    ASSERT_EQ(avisos.size(), caso.ignorados.size()) << ::testing::PrintToString(avisos);
    for (std::size_t i = 0; i < avisos.size(); ++i) {
        EXPECT_EQ(avisos[i].rfind("Arquivo ignorado no repositório de certificados: ", 0), 0u) << avisos[i];
        EXPECT_NE(avisos[i].find((pasta / caso.ignorados[i]).string() + ":"), std::string::npos) << avisos[i];
        if (caso.motivo) {
            EXPECT_NE(avisos[i].find(caso.motivo), std::string::npos) << avisos[i];
        }
        for (const std::string& listado : caso.listados)
            EXPECT_EQ(avisos[i].find((pasta / listado).string()), std::string::npos) << avisos[i];
    }
    EXPECT_EQ(store.ArquivosIgnorados(), avisos);

    // The send road finds the user's certificate by its serial number,
    // from what the listing read (nothing is read or told again).
    const TCertContextPtr achado = store.Localizar(test::kPfxSerie, caso.senha);
    ASSERT_TRUE(achado);
    EXPECT_TRUE(achado->Chave());
    EXPECT_EQ(avisos.size(), caso.ignorados.size());
    EXPECT_EQ(store.ArquivosIgnorados(), avisos);
    EXPECT_EQ(TrabalhoPKCS12DoProcesso().custo, depois.custo);
    fs::remove_all(pasta);
}

TEST(CertStorePasta, AFileTheUsersPasswordDoesNotOpenIsLeftOutAndNamed) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const Arquivos a(*f, {
        {"outra-whirlpool.pfx", "-provider default -provider legacy -iter 1000000 -macalg whirlpool -passout pass:" + std::string(kOutraSenha)},
        {"outra-legacy-whirlpool.pfx", "-iter 1000000 -legacy -macalg whirlpool -passout pass:" + std::string(kOutraSenha)},
        {"outra-sha3-512.pfx", "-iter 1000000 -macalg sha3-512 -passout pass:" + std::string(kOutraSenha)},
        {"outro-do-usuario.pfx", "-passout pass:" + std::string(test::kPfxSenha)},
        {"outro-do-usuario-acentuada.pfx", "-passout " + test::ShellQuote(std::string("pass:") + test::kPfxSenhaAcentuada)},
    });
    ASSERT_TRUE(a.erro.empty()) << a.erro;
    const std::string senha = test::kPfxSenha;
    const std::string acentuada = test::kPfxSenhaAcentuada;
    const std::vector<Caso> casos = {
        // Each form the call's password and the empty one take costs the
        // Whirlpool MAC of a million rounds.
        {"whirlpool", test::kPfxSenha, {"openssl3.pfx", "outra-whirlpool.pfx"}, {"openssl3.pfx"},
         {"outra-whirlpool.pfx"}},
        {"legacyWhirlpool", test::kPfxSenha, {"openssl3.pfx", "outra-legacy-whirlpool.pfx"}, {"openssl3.pfx"},
         {"outra-legacy-whirlpool.pfx"}},
        // A non-ASCII password is tried in two forms, the empty one in two.
        {"sha3NaoAscii", test::kPfxSenhaAcentuada, {"acao.pfx", "outra-sha3-512.pfx"}, {"acao.pfx"},
         {"outra-sha3-512.pfx"}},
        // The password opens the content, the MAC does not confirm it.
        {"danificado", test::kPfxSenha, {"mac-danificado.pfx", "openssl3.pfx"}, {"openssl3.pfx"},
         {"mac-danificado.pfx"}},
        {"naoEPfx", test::kPfxSenha, {"lixo.pfx", "openssl3.pfx"}, {"openssl3.pfx"}, {"lixo.pfx"}},
        {"doisDoUsuario", test::kPfxSenha, {"openssl3.pfx", "outro-do-usuario.pfx"},
         {"openssl3.pfx", "outro-do-usuario.pfx"}, {}},
        {"doisDoUsuarioNaoAscii", test::kPfxSenhaAcentuada, {"acao.pfx", "outro-do-usuario-acentuada.pfx"},
         {"acao.pfx", "outro-do-usuario-acentuada.pfx"}, {}},
        // Everything at once.
        {"todos", test::kPfxSenha,
         {"lixo.pfx", "mac-danificado.pfx", "openssl3.pfx", "outra-whirlpool.pfx", "outro-do-usuario.pfx"},
         {"openssl3.pfx", "outro-do-usuario.pfx"},
         {"lixo.pfx", "mac-danificado.pfx", "outra-whirlpool.pfx"}},
    };
    for (const Caso& caso : casos) Verificar(a, caso);
}

// What lies beside the user's file in the folder, however it is, leaves the
// user's certificate listed: links whose target cannot be looked at (a loop,
// a target through something that is no folder or through a folder this user
// cannot enter, a target gone), a file far larger than any certificate
// (sparse, never read), and ten dear PFX files under another password (a
// million rounds each, tried with the user's password and the empty one).
TEST(CertStorePasta, WhatLiesBesideTheUsersFileNeverHidesItNorHoldsTheLookUp) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const Arquivos a(*f, {{"outra-milhao.pfx", "-iter 1000000 -passout pass:" + std::string(kOutraSenha)}});
    ASSERT_TRUE(a.erro.empty()) << a.erro;
    std::vector<std::string> vizinhos;
    for (int i = 0; i < 10; ++i) vizinhos.push_back("vizinho" + std::to_string(i) + ".pfx");
    std::vector<std::string> ignoradosVizinhos = vizinhos;
    std::vector<Caso> casos = {
        {"linkEmCiclo", test::kPfxSenha, {"openssl3.pfx"}, {"openssl3.pfx"}, {"a.pem", "b.pem", "ciclo.pfx"},
         {{"ciclo.pfx", "ciclo.pfx"}, {"a.pem", "b.pem"}, {"b.pem", "a.pem"}}, {}, {}, {}, -1, "um ciclo de links"},
        {"linkSemDestino", test::kPfxSenha, {"openssl3.pfx"}, {"openssl3.pfx"}, {"perdido.pfx"},
         {{"perdido.pfx", "nao-existe.pfx"}}, {}, {}, {}, -1, "é um link para um arquivo que não existe mais"},
        {"linkPorUmArquivo", test::kPfxSenha, {"openssl3.pfx"}, {"openssl3.pfx"}, {"atravessa.p12"},
         {{"atravessa.p12", "openssl3.pfx/dentro.pfx"}}, {}, {}, {}, -1, "passa por algo que não é uma pasta"},
        // Never read: the file's size says it is no certificate.
        {"enorme", test::kPfxSenha, {"openssl3.pfx"}, {"openssl3.pfx"}, {"enorme.pfx"}, {},
         {{"enorme.pfx", std::int64_t{300} << 20}}, {}, {}, 1, "tem 314572800 bytes"},
        {"dezVizinhosCaros", test::kPfxSenha, {"openssl3.pfx"}, {"openssl3.pfx"}, ignoradosVizinhos, {}, {},
         vizinhos, "outra-milhao.pfx"},
    };
    // A folder this user cannot enter (the superuser enters every folder).
    if (::geteuid() != 0)
        casos.push_back({"linkSemPermissao", test::kPfxSenha, {"openssl3.pfx"}, {"openssl3.pfx"}, {"fechado.pfx"},
                         {{"fechado.pfx", "../fechada/dentro.pfx"}}, {}, {}, {}, -1,
                         "numa pasta que este usuário não pode abrir"});
    fs::create_directories(a.dir / "fechada");
    test::WriteFile(a.dir / "fechada" / "dentro.pfx", "");
    ::chmod((a.dir / "fechada").c_str(), 0);
    for (const Caso& caso : casos) Verificar(a, caso);
    ::chmod((a.dir / "fechada").c_str(), 0700);
}

}  // namespace
}  // namespace vrel
