// DANFEs of invoices styled as other emitters write them, each checked where
// its text lies on page 1 (pdftotext's word boxes) and as a picture: page 1
// rendered small and compared, pixel by pixel, with a reference rendering
// kept in tests/data/danfe. A 23-character product code stays in its column,
// its end on a second line rather than below a readable size,
// a 60-character issuer name keeps the stub sentence beside the number box
// and the name in the issuer box, 5,000 characters of complementary text
// without a blank are printed whole (box, then continuation), status 150
// prints its protocol, and a GIF logo prints the DANFE without it.
//
// VREL_UPDATE_DANFE_REFERENCES=1 writes the renderings as the new references
// (after looking at them); VREL_DANFE_OUT=<folder> keeps a copy of each PDF.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "DanfeSupport.h"
#include "TestPictures.h"
#include "foundation/VrelUtil_DateTime.h"
#include "platform/Streams.h"
#include "report/graphics/Picture.h"

namespace vrel::test {
namespace {

constexpr double kPtPorMm = 72 / 25.4;
constexpr int kDpiReferencia = 40;

// One word of pdftotext's -bbox output, in points from the page's top left.
using Palavra = PdfWord;

std::string SemEspacos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t') r += c;
    return r;
}

// Page 1 rendered in grey at the reference resolution, as PNG bytes.
std::string Renderizar(const std::string& pdf, const std::filesystem::path& pasta) {
    return RenderizarPng(pdf, pasta, kDpiReferencia);
}

double Diferenca(const std::string& png, const std::string& referencia) { return DiferencaPng(png, referencia); }

class DanfeStyleVariants : public DanfeTest {
protected:
    // Exports the invoice and compares its page 1 with the named reference.
    std::string Exportar(TNFe& nfe, const std::string& referencia) {
        EXPECT_NO_THROW(danfe.ImprimirDANFEPDF(&nfe));
        const std::string pdf = danfe.ArquivoPDF();
        EXPECT_TRUE(QpdfCheck(pdf));
        if (const char* copia = std::getenv("VREL_DANFE_OUT"))  // to look at them
            std::filesystem::copy_file(pdf, std::filesystem::path(copia) / (referencia + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        const std::string png = Renderizar(pdf, dir.path());
        const std::filesystem::path arquivo = TestDataDir() / "danfe" / (referencia + ".png");
        if (std::getenv("VREL_UPDATE_DANFE_REFERENCES")) {
            std::filesystem::create_directories(arquivo.parent_path());
            std::ofstream(arquivo, std::ios::binary) << png;
        }
        if (!std::filesystem::exists(arquivo)) {
            ADD_FAILURE() << "no reference " << arquivo << " (VREL_UPDATE_DANFE_REFERENCES=1 writes it)";
            return pdf;
        }
        const double diferenca = Diferenca(png, LoadFileBytes(arquivo.string()));
        // Text is drawn a little differently by other font versions; a block
        // moved or missing changes several percent of the page.
        EXPECT_LT(diferenca, 0.01) << referencia << ": " << diferenca * 100 << " % of the pixels differ";
        return pdf;
    }

    std::unique_ptr<TNFe> Nota() {
        auto nota = NotaComItens(c.Nota(0), 3, true);
        nota->InfAdic.infCpl = "Pedido 4455";
        return nota;
    }
};

TEST_F(DanfeStyleVariants, ATwentyThreeCharacterCodeStaysInItsColumn) {
    auto nota = Nota();
    const std::string codigo = "ABCDEFGHIJ0123456789XYZ";
    nota->Det[0].Prod.cProd = codigo;
    const std::string pdf = Exportar(*nota, "codigo-23");
    // the code column ends at its divider, 56 px from the band's left (5 mm)
    const double divisor = (19 + 56) * 72.0 / 96;
    std::string lido;
    for (const Palavra& p : PdfWords(pdf, 1)) {
        // the item rows lie below the item heading (160 mm)
        if (p.yMin > 160 * kPtPorMm && p.xMin < divisor && codigo.find(p.text) != std::string::npos) {
            lido += (lido.empty() ? "" : " ") + p.text;
            EXPECT_LE(p.xMax, divisor + 0.5) << p.text << " crosses the divider";
            EXPECT_GE(p.xMin, 5 * kPtPorMm - 0.5) << p.text;
        }
        if (p.text == "ITEM") {
            EXPECT_GE(p.xMin, divisor) << "the description starts after the divider";
        }
    }
    // too long for one line at the smallest readable size: its end on the
    // line under its start, in the same column
    EXPECT_EQ(SemEspacos(lido), codigo) << "the code whole in its column";
    EXPECT_NE(lido.find(' '), std::string::npos) << "on one line: " << lido;
}

TEST_F(DanfeStyleVariants, ASixtyCharacterIssuerNameKeepsTheStubAndTheIssuerBox) {
    auto nota = Nota();
    const std::string nome = "INDUSTRIAS E COMERCIO DE PRODUTOS ALIMENTICIOS SAO JOAO LTDA";
    ASSERT_EQ(nome.size(), 60u);
    nota->Emit.xNome = nome;
    const std::string pdf = Exportar(*nota, "emitente-60");
    const std::vector<Palavra> palavras = PdfWords(pdf, 1);
    // the stub's receipt part ends where the number box starts (605 px)
    const double numero = (19 + 605) * 72.0 / 96;
    // the issuer box: 0..272 px, from the cut line to the registrations
    const double emitenteDireita = (19 + 272) * 72.0 / 96, emitenteTopo = 27.8 * kPtPorMm,
                 emitenteBase = 59.8 * kPtPorMm;
    std::string sentenca, noQuadro;
    for (const Palavra& p : palavras) {
        if (p.yMax < 23.8 * kPtPorMm && p.xMin < numero) {
            sentenca += p.text + " ";
            EXPECT_LE(p.xMax, numero + 0.5) << p.text << " runs under the number box";
        }
        if (p.yMin > emitenteTopo && p.yMax < emitenteBase && p.xMin < emitenteDireita) {
            noQuadro += p.text + " ";
            EXPECT_LE(p.xMax, emitenteDireita + 0.5) << p.text << " leaves the issuer box";
        }
    }
    EXPECT_NE(sentenca.find("RECEBEMOS DE " + nome + " OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO"),
              std::string::npos)
        << sentenca;
    EXPECT_NE(noQuadro.find(nome), std::string::npos) << noQuadro;
    // readable sizes: the sentence not below 6 points, the name not below 8
    for (const TextRun& r : TextRuns(pdf, 1)) {
        if (r.text.find("RECEBEMOS") != std::string::npos || r.text.find("CONSTANTES") != std::string::npos) {
            EXPECT_GE(r.size, 6) << r.text;
        }
        if (r.text.find("ALIMENTICIOS") != std::string::npos && r.y > 27.8 && r.y < 59.8) {
            EXPECT_GE(r.size, 8);
        }
    }
}

// The box of page 1 and the continuation hold the whole text, character for
// character: without any blank, and as numbers joined by commas.
TEST_F(DanfeStyleVariants, ComplementaryTextWithoutBlanksPrintsWhole) {
    std::string digitos, virgulas;
    for (int i = 0; digitos.size() < 5000; ++i) digitos += static_cast<char>('0' + i % 10);
    for (int i = 0; virgulas.size() < 3000; ++i) virgulas += std::to_string(100000 + i) + ",";
    const std::pair<std::string, std::string> casos[] = {{"adicional-5000", digitos}, {"adicional-virgulas", virgulas}};
    for (const auto& [referencia, texto] : casos) {
        SCOPED_TRACE(referencia);
        auto nota = Nota();
        nota->InfAdic.infCpl = texto;
        const std::string completo = SemEspacos(danfe.ManterInformacoesDadosAdicionais(*nota));
        const std::string pdf = Exportar(*nota, referencia);
        const int paginas = PdfPages(pdf);
        ASSERT_GE(paginas, 2);
        std::string caixa, continuacao;
        for (const Palavra& p : PdfWords(pdf, 1))
            if (p.xMax < 131 * kPtPorMm && p.yMin > 259 * kPtPorMm && p.yMax < 287 * kPtPorMm) caixa += p.text;
        for (int pagina = 2; pagina <= paginas; ++pagina) {
            // The words below the continuation's title, in reading order (the
            // item table's heading may be read after the title, but it stands
            // above it).
            const std::vector<Palavra> palavras = PdfWords(pdf, pagina);
            const auto titulo = std::find_if(palavras.begin(), palavras.end(),
                                             [](const Palavra& p) { return p.text == "COMPLEMENTARES"; });
            if (titulo == palavras.end()) continue;
            for (auto p = titulo + 1; p != palavras.end(); ++p)
                if (p->yMin >= titulo->yMax) continuacao += p->text;
        }
        EXPECT_GT(caixa.size(), 100u) << "the box of page 1 is used";
        EXPECT_EQ(caixa + continuacao, completo);
    }
}

TEST_F(DanfeStyleVariants, StatusOneHundredFiftyPrintsItsProtocol) {
    auto nota = Nota();
    nota->procNFe.cStat = 150;
    nota->procNFe.xMotivo = "Autorizado o uso da NF-e, autorizacao fora de prazo";
    const std::string pdf = Exportar(*nota, "status-150");
    const std::string texto = PdfText(pdf, 1);
    EXPECT_NE(texto.find("PROTOCOLO DE AUTORIZAÇÃO DE USO"), std::string::npos);
    EXPECT_NE(texto.find(nota->procNFe.nProt + " " + FormatDateTimeBrazilian(nota->procNFe.dhRecbto)),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find("Consulta de autenticidade no portal nacional da NF-e"), std::string::npos);
    EXPECT_EQ(texto.find("fora de prazo"), std::string::npos) << "an authorised invoice shows no status text";
}

TEST_F(DanfeStyleVariants, AGifLogoPrintsTheDanfeWithoutIt) {
    auto nota = Nota();
    const std::string gif = (dir / "logo.gif").string();
    GravarGif(gif);
    danfe.Logo = gif;
    std::vector<std::string> avisos;
    danfe.OnAviso = [&](const std::string& t) { avisos.push_back(t); };
    const std::string pdf = Exportar(*nota, "logo-gif");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find(gif), std::string::npos);
    // the name and the address take the whole issuer box
    const double emitenteDireita = (19 + 272) * 72.0 / 96;
    bool nome = false, telefone = false;
    for (const Palavra& p : PdfWords(pdf, 1)) {
        if (p.xMax > emitenteDireita || p.yMin < 27.8 * kPtPorMm || p.yMax > 59.8 * kPtPorMm) continue;
        nome = nome || p.text == "FULANO";
        if (p.text == "TEL:") {
            telefone = true;
            // left of where the address starts beside a logo (31 mm)
            EXPECT_LT(p.xMin, 31 * kPtPorMm - 10);
        }
    }
    EXPECT_TRUE(nome);
    EXPECT_TRUE(telefone);
}

// Page 1 rendered in grey at 96 dpi (one report pixel per pixel).
struct Cinza {
    int largura = 0, altura = 0;
    std::string px;
    int At(int x, int y) const {
        return static_cast<unsigned char>(px[static_cast<std::size_t>(y) * static_cast<std::size_t>(largura) +
                                             static_cast<std::size_t>(x)]);
    }
};

Cinza Raster96(const std::string& pdf, const std::filesystem::path& pasta) {
    const std::filesystem::path pgm = RenderGrey(pdf, 1, 96, pasta / "r96");
    std::ifstream in(pgm, std::ios::binary);
    std::string magico;
    int maximo = 0;
    Cinza c;
    in >> magico >> c.largura >> c.altura >> maximo;
    in.get();
    c.px.resize(static_cast<std::size_t>(c.largura) * static_cast<std::size_t>(c.altura));
    in.read(c.px.data(), static_cast<std::streamsize>(c.px.size()));
    EXPECT_EQ(magico, "P5");
    return c;
}

// The item table seen as a reader sees it: the "ALÍQUOTAS" heading spans its
// two columns with no line through it (the divider between them starts
// below it), and every item ends with a rule, the last one closing the table.
TEST_F(DanfeStyleVariants, RatesHeadingSpansItsColumnsAndItemsAreRuled) {
    auto nota = Nota();
    nota->Det[1].Prod.xProd = "DESCRICAO LONGA QUE OCUPA VARIAS LINHAS NA COLUNA DA DESCRICAO DO PRODUTO, "
                              "COM MAIS PALAVRAS DO QUE CABEM EM UMA LINHA SO";
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string pdf = danfe.ArquivoPDF();
    const Cinza r = Raster96(pdf, dir.path());
    const std::vector<Palavra> palavras = PdfWords(pdf, 1);
    const auto px = [](double pt) { return static_cast<int>(std::lround(pt * 96 / 72)); };
    const Palavra* aliquotas = nullptr;
    const Palavra* icms = nullptr;
    std::vector<const Palavra*> codigos;
    for (const Palavra& p : palavras) {
        if (p.text == "ALÍQUOTAS") aliquotas = &p;
        if (p.text == "ICMS" && aliquotas && p.yMin > aliquotas->yMin) icms = &p;
        if (p.text.rfind("C1000", 0) == 0 && p.xMax < 20 * kPtPorMm && p.yMin > 150 * kPtPorMm) codigos.push_back(&p);
    }
    ASSERT_TRUE(aliquotas && icms);
    ASSERT_EQ(codigos.size(), 3u);
    // the divider between the two rate columns: 725 px from the band's left
    // (the heading's letters darken some rows there; a line darkens them all)
    const int x = 19 + 725;
    const auto linhasEscuras = [&](const Palavra& p) {
        int escuras = 0, linhas = 0;
        for (int y = px(p.yMin); y < px(p.yMax); ++y, ++linhas)
            escuras += r.At(x - 1, y) < 128 || r.At(x, y) < 128 || r.At(x + 1, y) < 128;
        return static_cast<double>(escuras) / std::max(1, linhas);
    };
    EXPECT_LT(linhasEscuras(*aliquotas), 0.75) << "a line through ALÍQUOTAS";
    EXPECT_GT(linhasEscuras(*icms), 0.75) << "the divider between ICMS and IPI";
    // a rule under each item: a dark row across the table between one item's
    // code and the next one's (or, for the last, just under it)
    for (std::size_t i = 0; i < codigos.size(); ++i) {
        SCOPED_TRACE(codigos[i]->text);
        const int de = px(codigos[i]->yMax);
        const int ate = i + 1 < codigos.size() ? px(codigos[i + 1]->yMin) : de + 12;
        bool regra = false;
        for (int y = de; y <= ate && !regra; ++y) {
            int escuros = 0;
            for (int xx = 30; xx < 760; ++xx) escuros += r.At(xx, y) < 128;
            regra = escuros > 700;
        }
        EXPECT_TRUE(regra);
    }
}

// The issuer's name and address start at the layout's sizes (12 and 8 points,
// bold) whatever smaller sizes the options give (the settings page stores 4
// for the address), a larger size asked for is kept, and a long name shrinks
// to fit its box but not below 8 points.
TEST_F(DanfeStyleVariants, IssuerNameAndAddressAtReadableSizes) {
    const struct {
        int nome, endereco;
        std::string xNome;
        int nomeMin, nomeMax, enderecoMin, enderecoMax;
    } casos[] = {
        {8, 0, "FULANO & DE TAL LTDA", 12, 12, 8, 8},
        {6, 4, "FULANO & DE TAL LTDA", 12, 12, 8, 8},
        {14, 9, "FULANO & DE TAL LTDA", 14, 14, 8, 9},
        {8, 0, "INDUSTRIAS E COMERCIO DE PRODUTOS ALIMENTICIOS SAO JOAO LTDA - FILIAL NORTE DO PARANA", 8, 11, 8,
         8},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.xNome + " " + std::to_string(caso.nome) + "/" + std::to_string(caso.endereco));
        auto nota = Nota();
        nota->Emit.xNome = caso.xNome;
        danfe.Fonte().TamanhoFonteRazaoSocial = caso.nome;
        danfe.Fonte().TamanhoFonteEndereco = caso.endereco;
        danfe.ImprimirDANFEPDF(nota.get());
        double nome = 0, endereco = 0;
        for (const TextRun& t : TextRuns(danfe.ArquivoPDF(), 1)) {
            if (t.y < 27.8 || t.y > 59.8 || t.x > 77) continue;  // the issuer box
            if (t.text.find("LTDA") != std::string::npos || t.text.find("FULANO") != std::string::npos ||
                t.text.find("INDUSTRIAS") != std::string::npos)
                nome = t.size;
            if (t.text.find("TEL:") != std::string::npos) endereco = t.size;
            if (t.text.find("TEL:") != std::string::npos || t.text.find("LTDA") != std::string::npos) {
                EXPECT_NE(t.font.find(",Bold"), std::string::npos) << t.text;
            }
        }
        EXPECT_GE(nome, caso.nomeMin);
        EXPECT_LE(nome, caso.nomeMax);
        EXPECT_GE(endereco, caso.enderecoMin);
        EXPECT_LE(endereco, caso.enderecoMax);
    }
}

}  // namespace
}  // namespace vrel::test
