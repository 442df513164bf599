// The record of refused PINs as a file: found again by a program that reads
// it anew, holding no PIN, written whole; a damaged file is not used and is
// reported once; a record that cannot be written lasts for the process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"

namespace vrel {
namespace {

constexpr const char* kToken = "Fabricante\x1FModelo\x1F" "0123456789\x1Frotulo";

// A settings folder of the test as the user's; its warnings collected.
class PINsRecusados : public ::testing::Test {
protected:
    std::filesystem::path Arquivo() const { return pasta / "vrel" / "pins-recusados"; }

    std::optional<std::string> Procurar(const std::string& token, const std::string& pin) {
        return TPINsRecusados::Procurar(token, pin, [this](const std::string& a) { avisos.push_back(a); });
    }
    void Registrar(const std::string& token, const std::string& pin, const std::string& detalhe) {
        TPINsRecusados::Registrar(token, pin, detalhe, [this](const std::string& a) { avisos.push_back(a); });
    }

    test::TempDir pasta;
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", pasta.path().string()};
    std::vector<std::string> avisos;
};

// A refusal is read back from the file alone (a copy of it in another
// settings folder answers the same, as at the next start of the program),
// for that token and PIN only; the file, readable by its owner only, holds
// neither the PIN nor the token's serial number.
TEST_F(PINsRecusados, ARefusalIsFoundAgainFromTheFile) {
    EXPECT_EQ(TPINsRecusados::Arquivo(), Arquivo().string());
    Registrar(kToken, "482916", "restam poucas");
    Registrar(kToken, "482916", "restam poucas");  // recorded once
    Registrar(kToken, "1111", "outra");

    test::TempDir outra;
    std::filesystem::create_directories(outra / "vrel");
    std::filesystem::copy_file(Arquivo(), outra / "vrel" / "pins-recusados");
    const test::ScopedEnv proximaPartida("XDG_CONFIG_HOME", outra.path().string());
    EXPECT_EQ(Procurar(kToken, "482916"), "restam poucas");
    EXPECT_FALSE(Procurar(kToken, "482917"));
    EXPECT_FALSE(Procurar("Fabricante\x1FModelo\x1F" "0123456789\x1Foutro", "482916"));
    EXPECT_TRUE(avisos.empty());

    const std::string bytes = test::ReadFile(Arquivo());
    for (const char* segredo : {"482916", "1111", "0123456789", "Fabricante"})
        EXPECT_EQ(bytes.find(segredo), std::string::npos) << segredo;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 5);  // head, salt, two refusals, checksum
    struct stat info {};
    ASSERT_EQ(::stat(Arquivo().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Arquivo().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A damaged file answers nothing and is reported once, naming it; the next
// refusal writes a whole file again.
TEST_F(PINsRecusados, ADamagedFileIsReportedAndNotUsed) {
    Registrar(kToken, "482916", "restam poucas");
    const std::string inteiro = test::ReadFile(Arquivo());
    const auto trocar = [&](std::string texto, const std::string& de, const std::string& para) {
        return texto.replace(texto.find(de), de.size(), para);
    };
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    const std::size_t pin = inteiro.find("\npin ") + 1;
    const std::vector<Caso> casos = {
        {"cut short", inteiro.substr(0, inteiro.size() / 2)},
        {"without its checksum", inteiro.substr(0, inteiro.find("fim "))},
        {"a digest changed", std::string(inteiro).replace(pin + 70, 1, inteiro[pin + 70] == '0' ? "1" : "0")},
        {"another header", trocar(inteiro, "vrel-pins-recusados 1", "vrel-pins-recusados 2")},
        {"an extra line", inteiro + "pin x\n"},
        {"not a record", "\x01\x02 binário qualquer"},
        {"empty", ""},
        {"huge", std::string(4 * 1024 * 1024, 'a')},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        avisos.clear();
        test::WriteFile(Arquivo(), caso.bytes);
        EXPECT_FALSE(Procurar(kToken, "482916"));
        EXPECT_FALSE(Procurar(kToken, "482916"));
        ASSERT_EQ(avisos.size(), 1u);
        EXPECT_NE(avisos[0].find("danificado"), std::string::npos) << avisos[0];
        EXPECT_NE(avisos[0].find(Arquivo().string()), std::string::npos) << avisos[0];
    }

    Registrar(kToken, "1111", "outra");
    EXPECT_TRUE(Procurar(kToken, "1111"));
    EXPECT_FALSE(Procurar(kToken, "482916"));
    EXPECT_NE(test::ReadFile(Arquivo()).find("fim "), std::string::npos);

    // A link in the file's place is not followed.
    test::WriteFile(pasta / "alvo", inteiro);
    std::filesystem::remove(Arquivo());
    std::filesystem::create_symlink(pasta / "alvo", Arquivo());
    avisos.clear();
    EXPECT_FALSE(Procurar(kToken, "482916"));
    EXPECT_EQ(avisos.size(), 1u);
}

// A settings folder that cannot be made: the refusal is kept for this
// process and the warning says it could not be written.
TEST_F(PINsRecusados, ARecordThatCannotBeWrittenLastsForTheProcess) {
    test::WriteFile(pasta / "arquivo", "não é uma pasta");
    const test::ScopedEnv semPasta("XDG_CONFIG_HOME", (pasta / "arquivo").string());
    Registrar(kToken, "777777", "recusado");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("não pôde ser gravado"), std::string::npos) << avisos[0];
    EXPECT_EQ(Procurar(kToken, "777777"), "recusado");
    EXPECT_FALSE(Procurar(kToken, "777778"));
}

}  // namespace
}  // namespace vrel
