// Document folders built from the flags or the stored order, created on
// disk, under a fixed clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/VrelDFe.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

// A crypt back-end whose "loaded" certificate has a fixed subject.
class TCryptFixo : public TDFeSSLCryptClass {
public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    // Counts the call instead of reading any PFX data, so the tests need no real certificate.
    void CarregarCertificadoDeDadosPFX() override { ++cargas; }
    // The 14 digits after the colon in the subject are the CNPJ that a path falls back to when the
    // caller's CNPJ has no digits.
    void LerInformacoesCertificado() override {
        DadosCertificado().SetNumeroSerie("01");
        DadosCertificado().SetSubjectName("CN=EMPRESA DO CERTIFICADO:11222333000181, C=BR");
    }
    int cargas = 0;
};

// A component whose model name is "NFe".
class TDFeModelo : public TVrelDFe {
public:
    using TVrelDFe::TVrelDFe;
    std::string GetNomeModeloDFe() override { return "NFe"; }
};

class Pastas : public ::testing::Test {
protected:
    void SetUp() override {
        dfe = TVrelDFe::Criar<TDFeModelo>();
        a().SetPathSalvar((dir / "base").string());
    }
    // Goes through dfe on every call, so it reaches the new component after a test replaces dfe. A
    // reference kept across such a replacement would dangle.
    TArquivosConf& a() { return dfe->Configuracoes().Arquivos(); }
    std::string base() const { return (dir / "base").string(); }

    // Declared before dfe, so it is destroyed after the component that uses its path.
    test::TempDir dir;
    std::unique_ptr<TDFeModelo> dfe;
    // A one-digit month and day, so the expected paths also show the zero padding: 03 and 07.
    const TDateTime data = EncodeDate(2024, 3, 7);
};

TEST_F(Pastas, FlagsGiveTheDefaultOrder) {
    struct Caso {
        const char* nome;
        bool cnpj, ie, modelo, ano, mes, dia, literal;
        std::string esperado;
    };
    // The month folder depends on the year flag: with a year folder above it the name is 03,
    // without one it is 202403, which keeps months of different years apart.
    const std::vector<Caso> casos = {
        {"nothing", false, false, false, false, false, false, false, "/"},
        {"CNPJ, year, month", true, false, false, true, true, false, false, "/11222333000181/2024/03"},
        {"month and day without year", false, false, false, false, true, true, false, "/202403/07"},
        {"year only", false, false, false, true, false, false, false, "/2024"},
        {"all", true, true, true, true, true, true, true, "/11222333000181/123456/NFe/2024/03/07/Lit"},
    };
    for (const auto& caso : casos) {
        // Each case needs a fresh component, because the first GetPath with a flag set stores the
        // order and would carry it into the next case.
        dfe = TVrelDFe::Criar<TDFeModelo>();
        a().SetPathSalvar(base());
        a().SetSepararPorCNPJ(caso.cnpj);
        a().SetSepararPorIE(caso.ie);
        a().SetSepararPorModelo(caso.modelo);
        a().SetSepararPorAno(caso.ano);
        a().SetSepararPorMes(caso.mes);
        a().SetSepararPorDia(caso.dia);
        a().SetAdicionarLiteral(caso.literal);
        // The punctuation is dropped from both numbers, giving 11222333000181 and 123456. The
        // empty last argument makes the model folder come from GetNomeModeloDFe.
        const std::string path = a().GetPath("", "Lit", "11.222.333/0001-81", "12.34-56", data, "");
        EXPECT_EQ(path, base() + caso.esperado) << caso.nome;
        EXPECT_TRUE(std::filesystem::is_directory(path)) << caso.nome;
    }
    // With no flag the order stays empty, so a later flag still counts.
    dfe = TVrelDFe::Criar<TDFeModelo>();
    a().SetPathSalvar(base());
    a().GetPath("", "Lit", "1", "", data, "");
    EXPECT_EQ(a().OrdenacaoPath().Count(), 0);
}

TEST_F(Pastas, FirstCallFixesTheOrder) {
    a().SetSepararPorCNPJ(true);
    EXPECT_EQ(a().GetPath("", "", "11222333000181", "", data, ""), base() + "/11222333000181");
    // The stored order holds only the CNPJ by now, so this flag adds no NFe folder.
    a().SetSepararPorModelo(true);
    EXPECT_EQ(a().GetPath("", "", "11222333000181", "", data, ""), base() + "/11222333000181");

    // A date item already present follows the current flags.
    a().OrdenacaoPath().Clear();
    // With one item the order is no longer empty and is not rebuilt from the flags: the CNPJ and
    // model flags are still on, yet neither folder appears below.
    a().OrdenacaoPath().New()->SetItem(opData);
    a().SetSepararPorAno(true);
    EXPECT_EQ(a().GetPath("", "", "", "", data, ""), base() + "/2024");
    a().SetSepararPorMes(true);
    EXPECT_EQ(a().GetPath("", "", "", "", data, ""), base() + "/2024/03");
}

TEST_F(Pastas, LiteralModelAndBaseRules) {
    a().OrdenacaoPath().New()->SetItem(opModelo);
    a().OrdenacaoPath().New()->SetItem(opLiteral);
    // The literal is not added twice; the model name comes from the component.
    const std::string comLiteral = (dir / "x" / "NFe").string();
    EXPECT_EQ(a().GetPath((dir / "x").string(), "NFe", "", "", data, ""), comLiteral);
    // NFe is already in the base, but the path ends in Outro when the literal's turn comes, so it
    // is added again. Only a literal at the end of the path is skipped.
    EXPECT_EQ(a().GetPath(comLiteral, "NFe", "", "", data, "Outro"), comLiteral + "/Outro/NFe");
    // An empty literal adds nothing.
    EXPECT_EQ(a().GetPath("", "", "", "", data, "Mod"), base() + "/Mod");
}

TEST_F(Pastas, DateZeroIsTheCurrentDate) {
    // The half day sets the clock to noon on 31 December 2031.
    TClockOverride relogio(EncodeDate(2031, 12, 31) + 0.5);
    a().SetSepararPorDia(true);
    // The month flag is not set in this test, yet the expected path has the month folder between
    // year and day.
    a().SetSepararPorAno(true);
    EXPECT_EQ(a().GetPath("", "", "", "", 0, ""), base() + "/2031/12/31");
}

TEST_F(Pastas, CnpjWithoutDigitsAsksTheFacadesCertificate) {
    auto cripto = std::make_unique<TCryptFixo>(*dfe->SSL());
    // Taken before the move below, since the pointer is null afterwards and the counter must still
    // be read.
    TCryptFixo& fixo = *cripto;
    dfe->SSL()->InstalarSSLCryptClass(std::move(cripto));
    dfe->Configuracoes().Certificados().SetDadosPFX("pfx");
    a().SetSepararPorCNPJ(true);
    // The argument is not empty but has no digits, and that is enough to load the certificate and
    // use the CNPJ in its subject.
    EXPECT_EQ(a().GetPath("", "", "./-", "", data, ""), base() + "/11222333000181");
    EXPECT_EQ(fixo.cargas, 1);
    // With digits, the facade is not asked.
    dfe->SSL()->DescarregarCertificado();
    EXPECT_EQ(a().GetPath("", "", "99", "", data, ""), base() + "/99");
    EXPECT_EQ(fixo.cargas, 1);
}

TEST(PastasSemComponente, PlainStorageHasNoBaseAndRaisesNothing) {
    auto conf = TConfiguracoes::Criar();
    EXPECT_EQ(conf->Arquivos().GetPath("", "NFe", "", "", EncodeDate(2024, 1, 2), ""), "");
}

TEST_F(Pastas, DownloadFolders) {
    a().SetSepararPorAno(true);
    a().SetAdicionarLiteral(true);
    // With no download path set, the folders go under the PathSalvar base, and Down takes the
    // literal's place in the order.
    EXPECT_EQ(a().GetPathDownload("", "", "", data), base() + "/2024/Down");
    EXPECT_EQ(a().DownloadDFe().PathDownload(), base() + "/");

    a().DownloadDFe().SetPathDownload((dir / "down").string());
    a().DownloadDFe().SetSepararPorNome(true);
    // The name folder comes before the ordered items and keeps only unaccented letters here: ç, ú,
    // the spaces, the ampersand and the dot are dropped.
    EXPECT_EQ(a().GetPathDownload("Açúcar & Cia. Ltda", "", "", data),
              (dir / "down").string() + "/AcarCiaLtda/2024/Down");
    // Splitting by name is still on, but an empty name adds no folder. The literal is now Evento,
    // followed by a folder for the event type.
    const std::string evento = a().GetPathDownloadEvento(teCCe, "", "", "", data);
    EXPECT_EQ(evento, (dir / "down").string() + "/2024/Evento/CCe");
    EXPECT_TRUE(std::filesystem::is_directory(evento));
}

}  // namespace
}  // namespace vrel
