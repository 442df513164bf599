// Report base: PDF folder and name rules, copies and decimals, and the
// formatters compared with Python's formatting under "," and ".".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/VrelDFeReport.h"
#include "platform/FileSystem.h"
#include "platform/FormatSettings.h"

namespace vrel {
namespace {

TEST(VrelDFeReport, PdfFolderAndNameRules) {
    TVrelDFeReport r;
    EXPECT_EQ(r.PathPDF(), ApplicationPath() + "pdf/");
    r.SetPathPDF("/saida/pdfs");
    EXPECT_EQ(r.PathPDF(), "/saida/pdfs/");
    r.SetPathPDF(" /outra/pasta/nota.PDF ");
    EXPECT_EQ(r.PathPDF(), "/outra/pasta/");
    EXPECT_EQ(r.NomeDocumento(), "nota.PDF");
    r.SetPathPDF("");
    EXPECT_EQ(r.PathPDF(), "/outra/pasta/");
    EXPECT_EQ(r.NomeDocumento(), "nota.PDF");

    r.SetNomeDocumento("danfe");
    EXPECT_EQ(r.NomeDocumento(), "danfe.pdf");
    r.SetNomeDocumento("");
    EXPECT_EQ(r.NomeDocumento(), "danfe.pdf");
    r.SetNomeDocumento("/terceira/x.pdf");
    EXPECT_EQ(r.NomeDocumento(), "x.pdf");
    EXPECT_EQ(r.PathPDF(), "/terceira/");
}

class TReportSeparado : public TVrelDFeReport {
public:
    std::string SepararPastaPDF(const std::string& APath) override { return APath + "11222333000181"; }
};

TEST(VrelDFeReport, SeparatorRulesApplyOnlyWhenAskedFor) {
    TReportSeparado r;
    r.SetPathPDF("/base");
    EXPECT_EQ(r.PathPDF(), "/base/");
    r.UsaSeparadorPathPDF = true;
    EXPECT_EQ(r.PathPDF(), "/base/11222333000181/");
}

TEST(VrelDFeReport, CopiesDecimalsAndDefaults) {
    TVrelDFeReport r;
    EXPECT_EQ(r.NumCopias(), 1);
    r.SetNumCopias(-1);
    EXPECT_EQ(r.NumCopias(), 1);
    r.SetNumCopias(0);
    EXPECT_EQ(r.NumCopias(), 0);
    EXPECT_DOUBLE_EQ(r.MargemDireita(), 5.1);
    EXPECT_FALSE(r.Sistema.empty());
    EXPECT_EQ(r.CasasDecimais().Name(), "CasasDecimais");
    EXPECT_EQ(r.ExpandeLogoMarcaConfig().Name(), "ExpandeLogoMarcaConfig");
    EXPECT_TRUE(r.ExpandeLogoMarcaConfig().Esticar);

    struct Caso {
        int escrito, qCom, vUnCom, aliquota;
    };
    for (const auto& c : std::vector<Caso>{{7, 4, 7, 4}, {-1, 0, 0, 0}, {12, 4, 10, 4}, {3, 3, 3, 3}}) {
        r.CasasDecimais().SetqCom(c.escrito);
        r.CasasDecimais().SetvUnCom(c.escrito);
        r.CasasDecimais().SetAliquota(c.escrito);
        EXPECT_EQ(r.CasasDecimais().qCom(), c.qCom) << c.escrito;
        EXPECT_EQ(r.CasasDecimais().vUnCom(), c.vUnCom) << c.escrito;
        EXPECT_EQ(r.CasasDecimais().Aliquota(), c.aliquota) << c.escrito;
    }
}

// Python's "{:,.Nf}" with "," and "." swapped gives the Brazilian form;
// halves are rounded away from zero on the shortest decimal form of the
// value, as the formatters do.
std::vector<std::string> FormatadoPeloPython(const std::vector<std::pair<double, int>>& valores) {
    std::ostringstream programa;
    programa << std::setprecision(17) << "from decimal import Decimal, ROUND_HALF_UP\nfor v, n in [";
    for (const auto& [v, n] : valores) programa << "(" << v << "," << n << "),";
    programa << "]:\n    d = Decimal(repr(v)).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP)\n"
                "    s = format(d, ',.%df' % n)\n"
                "    print(s.replace(',', '_').replace('.', ',').replace('_', '.'))\n";
    test::TempDir dir;
    test::WriteFile(dir / "f.py", programa.str());
    const auto r = test::RunCommand("/usr/bin/python3 " + test::ShellQuote((dir / "f.py").string()));
    std::vector<std::string> linhas;
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);) linhas.push_back(l);
    return linhas;
}

TEST(VrelDFeReport, FormattersUseBrazilianSeparatorsWhateverTheLocale) {
    if (!test::HasProgram("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 needed";
    // The process's own settings do not matter: the same test runs again
    // below in a child process under an English locale.
    TVrelDFeReport r;
    const std::vector<std::pair<double, int>> casos = {
        {1234.5, 2}, {3, 2}, {0.125, 3}, {1234567.891, 4}, {-1.5, 2}, {-1234.25, 1}, {0.5, 0}, {99.999, 2}};
    const auto esperados = FormatadoPeloPython(casos);
    ASSERT_EQ(esperados.size(), casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const auto [valor, casas] = casos[i];
        r.CasasDecimais().SetqCom(casas);
        r.CasasDecimais().SetvUnCom(casas);
        r.CasasDecimais().SetAliquota(casas);
        EXPECT_EQ(r.FormatarQuantidade(valor, true), esperados[i]) << valor;
        EXPECT_EQ(r.FormatarValorUnitario(valor), esperados[i]) << valor;
        EXPECT_EQ(r.FormatarAliquota(valor), esperados[i]) << valor;
    }
}

TEST(VrelDFeReport, FormattersIgnoreAnEnglishLocale) {
    if (std::getenv("VREL_REPORT_CHILD")) GTEST_SKIP() << "skipped: already the child run";
    if (!test::HasProgram("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 needed";
    if (test::RunCommand("locale -a | grep -qi '^en_US.utf-\\?8$'").exitCode != 0)
        GTEST_SKIP() << "skipped: locale en_US.UTF-8 not installed";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto r = test::RunCommand("VREL_REPORT_CHILD=1 LC_ALL=en_US.UTF-8 " + test::ShellQuote(self) +
                                    " --gtest_filter='VrelDFeReport.Formatters*:VrelDFeReport.Quantity*'"
                                    " --gtest_brief=1 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(VrelDFeReport, QuantityKeepsWholeNumbersPlain) {
    TVrelDFeReport r;
    EXPECT_EQ(r.FormatarQuantidade(3, false), "3");
    EXPECT_EQ(r.FormatarQuantidade(3, true), "3,00");
    EXPECT_EQ(r.FormatarQuantidade(1234.5, false), "1.234,50");
    EXPECT_EQ(r.FormatarQuantidade(12000, false), "12000");
    // A negative value with a fraction is judged like the positive one.
    EXPECT_EQ(r.FormatarQuantidade(-1.5, false), "-1,50");
    EXPECT_EQ(r.FormatarQuantidade(-2, false), "-2");

    r.CasasDecimais().SetFormato(tdetMascara);
    r.CasasDecimais().SetMaskqCom("0.000");
    r.CasasDecimais().SetMaskvUnCom(",0.0000");
    r.CasasDecimais().SetMaskAliquota("0.0");
    EXPECT_EQ(r.FormatarQuantidade(1234.5, false), "1234,500");
    EXPECT_EQ(r.FormatarValorUnitario(1234.5), "1.234,5000");
    EXPECT_EQ(r.FormatarAliquota(18), "18,0");
}

}  // namespace
}  // namespace vrel
