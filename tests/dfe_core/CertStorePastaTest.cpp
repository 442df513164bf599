// A store folder holds the user's PFX beside files that are not the user's:
// another certificate under another password, exported by the openssl
// program in the dearest forms it writes within the round bound, a damaged
// file, bytes that are no PFX. None of them hides the user's certificate:
// each is left out and named in the store's warning, and the user's files
// are listed and found by their serial number.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Pkcs12Fixtures.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOutraSenha = "outra";

// Files made once for every case: the other certificate under another
// password with a million rounds (the exports are slow to make), the
// other certificate under the user's password, and bytes that are no PFX.
struct Arquivos {
    test::TempDir dir;
    std::map<std::string, fs::path> caminhos;
    std::string erro;

    explicit Arquivos(const test::Pkcs12Fixtures& f) {
        const std::string outro = " -inkey " + test::ShellQuote(f.File("outro.key").string()) + " -in " +
                                  test::ShellQuote(f.File("outro.pem").string());
        const struct {
            const char* nome;
            std::string opcoes;
        } exportacoes[] = {
            {"outra-whirlpool.pfx", "-provider default -provider legacy -iter 1000000 -macalg whirlpool -passout pass:" + std::string(kOutraSenha)},
            {"outra-legacy-whirlpool.pfx",
             "-iter 1000000 -legacy -macalg whirlpool -passout pass:" + std::string(kOutraSenha)},
            {"outra-sha3-512.pfx", "-iter 1000000 -macalg sha3-512 -passout pass:" + std::string(kOutraSenha)},
            {"outro-do-usuario.pfx", "-passout pass:" + std::string(test::kPfxSenha)},
            {"outro-do-usuario-acentuada.pfx", "-passout " + test::ShellQuote(std::string("pass:") +
                                                                               test::kPfxSenhaAcentuada)},
        };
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
    std::vector<std::string> ignorados;  // named in the warnings
};

TEST(CertStorePasta, AFileTheUsersPasswordDoesNotOpenIsLeftOutAndNamed) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const Arquivos a(*f);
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
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const fs::path pasta = a.dir / caso.nome;
        fs::create_directories(pasta);
        ::chmod(pasta.c_str(), 0700);
        for (const std::string& nome : caso.arquivos) {
            fs::copy_file(a.caminhos.at(nome), pasta / nome);
            ::chmod((pasta / nome).c_str(), 0600);
        }
        TCertStore store(pasta.string(), "none");
        std::vector<std::string> avisos;
        store.OnAviso = [&avisos](const std::string& aviso) { avisos.push_back(aviso); };

        std::vector<std::string> listados;
        const std::string erro = test::ErrorTextOf<EVrelDFeException>([&] {
            for (const TCertContextPtr& c : store.Listar(caso.senha))
                if (c->Chave()) listados.push_back(fs::path(c->Local).filename().string());
        });
        EXPECT_EQ(erro, "<no exception>");
        EXPECT_EQ(listados, caso.listados);

        // Each file left out is named once, as the first words of its
        // warning say; no listed file is.
        ASSERT_EQ(avisos.size(), caso.ignorados.size()) << ::testing::PrintToString(avisos);
        for (std::size_t i = 0; i < avisos.size(); ++i) {
            EXPECT_EQ(avisos[i].rfind("Arquivo ignorado no repositório de certificados: ", 0), 0u) << avisos[i];
            EXPECT_NE(avisos[i].find((pasta / caso.ignorados[i]).string()), std::string::npos) << avisos[i];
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
    }
}

}  // namespace
}  // namespace vrel
