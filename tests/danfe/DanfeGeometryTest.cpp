// Where the portrait DANFE puts its texts, which fonts and sizes it writes, and
// the barcode's size, as the geometry reference of the shared folder states.
#include <gtest/gtest.h>

#include "DanfeSupport.h"
#include "nfe_model/VrelDFeUtil.h"

namespace vrel::test {

using DanfeGeometry = DanfeTest;

// Prints one two-page note and reads its text runs back in millimetres, y growing down the page:
// page 1 is checked block by block, then both pages are compared with each other. The y ranges are
// those of a note with neither invoice number nor instalments, hence the two clears before
// printing.
TEST_F(DanfeGeometry, BlocksLieWhereTheReferenceSays) {
    auto nota = NotaComItens(c.Nota(0), 80, true);
    nota->Cobr.Fat.nFat.clear();
    nota->Cobr.Dup.Clear();
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string pdf = danfe.ArquivoPDF();
    const std::vector<TextRun> p1 = TextRuns(pdf, 1);
    // Built the way the page prints it, because the same string is searched for on page 1 and
    // again on page 2.
    const std::string chave = FormatAccessKey(DigitsOnly(nota->infNFe.ID));
    struct Bloco {
        std::string texto;
        double x0, x1, y0, y1;
    };
    // x range of the run's start and baseline range, mm, with 1 mm of tolerance
    const std::vector<Bloco> blocos = {
        {"DANFE", 77.0, 117.0, 28.3, 32.5},
        {"CHAVE DE ACESSO", 116.9, 205.0, 39.7, 41.9},
        {chave, 116.9, 205.0, 41.8, 45.6},
        {nota->Ide.natOp, 5.0, 116.9, 59.8, 67.8},
        {"DESTINATÁRIO / REMETENTE", 5.0, 205.0, 76.5, 79.7},
        {"CÁLCULO DO IMPOSTO", 5.0, 205.0, 104.2, 107.5},
        {"TRANSPORTADOR / VOLUMES TRANSPORTADOS", 5.0, 205.0, 124.1, 127.4},
        {"DADOS DO PRODUTO / SERVIÇOS", 5.0, 205.0, 151.9, 155.1},
        {"C10000", 5.0, 19.8, 160.1, 163.4},
        {"RESERVADO AO FISCO", 131.0, 205.0, 257.2, 290.2},
        {"INFORMAÇÕES COMPLEMENTARES", 5.0, 131.0, 257.2, 290.2},
    };
    // Only a run's start is compared, so "DANFE" passes with x from 76 to 118 and y from 27.3 to
    // 33.5. A text that isn't found ends the test here, before its null run is read.
    for (const Bloco& b : blocos) {
        SCOPED_TRACE(b.texto);
        const TextRun* r = FindRun(p1, b.texto);
        ASSERT_NE(r, nullptr);
        EXPECT_GE(r->x, b.x0 - 1);
        EXPECT_LE(r->x, b.x1 + 1);
        EXPECT_GE(r->y, b.y0 - 1);
        EXPECT_LE(r->y, b.y1 + 1);
    }
    // G1: inside the margins on every page; G2: the key 20.9 mm higher on page 2, same x
    const int pages = PdfPages(pdf);
    // The 80 items must fill exactly two pages, since the key and column checks below read page 2.
    ASSERT_EQ(pages, 2);
    for (int p = 1; p <= pages; ++p)
        for (const TextRun& r : TextRuns(pdf, p)) {
            EXPECT_GE(r.x, 4.5) << r.text;
            EXPECT_GE(r.y, 7.0) << r.text;
            EXPECT_LE(r.y, 290.7) << r.text;
        }
    const std::vector<TextRun> p2 = TextRuns(pdf, 2);
    for (const std::string& t : {std::string("CHAVE DE ACESSO"), chave}) {
        const TextRun *a = FindRun(p1, t), *b = FindRun(p2, t);
        ASSERT_TRUE(a && b) << t;
        EXPECT_NEAR(a->x, b->x, 0.05);
        // The difference is positive when page 2 prints higher: a baseline at 44.0 on page 1
        // belongs at 23.1 on page 2, give or take 0.3.
        EXPECT_NEAR(a->y - b->y, 20.9, 0.3);
    }
    // G3: the item columns have the same x on both pages
    auto colunas = [](const std::vector<TextRun>& runs) {
        // A set drops repeated positions, so the pages may hold different numbers of rows and
        // still compare equal.
        std::set<double> xs;
        for (const TextRun& r : runs)
            if (r.font == "Arial" && (r.text.rfind("C1", 0) == 0 || r.text.rfind("ITEM", 0) == 0)) xs.insert(r.x);
        return xs;
    };
    EXPECT_EQ(colunas(p1), colunas(p2));
}

TEST_F(DanfeGeometry, FontsAndSizesFollowTheOptions) {
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    std::string fontes = PdfFonts(danfe.ArquivoPDF());
    // The trailing space marks the end of a font's name, so "TimesNewRoman,Bold" can't stand in
    // for the regular face.
    for (const char* f : {"TimesNewRoman ", "TimesNewRoman,Bold", "Arial "}) EXPECT_NE(fontes.find(f), std::string::npos) << f;
    EXPECT_EQ(FontsNotEmbeddedSubsets(danfe.ArquivoPDF()), std::vector<std::string>{});
    const std::vector<TextRun> runs = TextRuns(danfe.ArquivoPDF(), 1);
    const TextRun* titulo = FindRun(runs, "DANFE");
    const TextRun* numero = FindRun(runs, "Nº 000.069.916");
    const TextRun* natureza = FindRun(runs, c.Nota(0).Ide.natOp);
    ASSERT_TRUE(titulo && numero && natureza);
    EXPECT_EQ(titulo->size, 12);
    EXPECT_NE(titulo->font.find(",Bold"), std::string::npos);
    EXPECT_EQ(numero->size, 10);
    EXPECT_EQ(natureza->size, 8);
    EXPECT_EQ(natureza->font, "TimesNewRoman");
    // The fixture's printer keeps these options, so the default fonts have to be checked before
    // this point.
    danfe.Fonte().Nome = nfCourierNew;
    danfe.Fonte().Negrito = true;
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    fontes = PdfFonts(danfe.ArquivoPDF());
    EXPECT_NE(fontes.find("CourierNew"), std::string::npos);
    EXPECT_EQ(fontes.find("TimesNewRoman"), std::string::npos);
    const std::vector<TextRun> courier = TextRuns(danfe.ArquivoPDF(), 1);
    // Courier New is written one point smaller than Times, so the 8 checked above becomes 7 here.
    for (const TextRun& r : courier)
        if (Trim(r.text) == c.Nota(0).Ide.natOp) {
            EXPECT_EQ(r.size, 7);
            EXPECT_EQ(r.font, "CourierNew,Bold");
        }
}

TEST_F(DanfeGeometry, TheKeyBarcodeIsWideTallAndQuiet) {
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    const std::string pdf = danfe.ArquivoPDF();
    // B3: the image list of page 1; the first one is the key barcode
    const std::string lista = RunCommand("pdfimages -list -f 1 -l 1 " + ShellQuote(pdf) + " 2>/dev/null").output;
    std::istringstream in(lista);
    std::string linha;
    // pdfimages prints a caption line and a dashed line first; the third line is the first image.
    std::getline(in, linha);
    std::getline(in, linha);
    ASSERT_TRUE(std::getline(in, linha)) << lista;
    std::istringstream campos(linha);
    std::vector<std::string> f;
    for (std::string s; campos >> s;) f.push_back(s);
    // Field 13, the vertical ppi, is the last one read, so at least 14 are needed.
    ASSERT_GE(f.size(), 14u) << linha;
    const double largura = std::stod(f[3]), altura = std::stod(f[4]), xppi = std::stod(f[12]), yppi = std::stod(f[13]);
    EXPECT_GE(largura, 277);
    // At most 127 pixels per inch keeps each image pixel at least 25.4 / 127 = 0.2 mm wide.
    EXPECT_LE(xppi, 127);
    // Pixels over ppi times 25.4 gives millimetres: 277 pixels at 117 ppi make 60.1 mm, but at 127
    // ppi only 55.4, which fails.
    EXPECT_GE(largura / xppi * 25.4, 60);
    EXPECT_GE(altura / yppi * 25.4, 8);
    // B2 and B4: the key box crop decodes, with at least 10 modules of white on both sides
    // between the box's borders and the bars
    EXPECT_EQ(Barcodes(pdf, 1, dir.path(), true), std::vector<std::string>{DigitsOnly(c.Nota(0).infNFe.ID)});
    const std::filesystem::path pgm = RenderGrey(pdf, 1, 300, dir / "kb", KeyBoxCrop(1));
    // The script reads the crop's middle row. It skips the dark border at either end to the first
    // light pixel, then prints the light run up to the nearest bar on each side: light from 3 and
    // a first bar at 40 give 37.
    const std::string medida = RunCommand("python3 -c \"import sys\nd=open(sys.argv[1],'rb').read()\nparts=d.split(b'\\n',3)\n"
                                   "w,h=map(int,parts[1].split())\npx=parts[3]\nrow=px[(h//2)*w:(h//2+1)*w]\n"
                                   "l=next(i for i,v in enumerate(row) if v>=128)\nr=next(i for i in range(w-1,-1,-1) if row[i]>=128)\n"
                                   "dark=[i for i in range(l,r+1) if row[i]<128]\nprint(dark[0]-l, r-dark[-1])\" " +
                                   ShellQuote(pgm.string()) + " 2>/dev/null").output;
    std::istringstream m(medida);
    int esquerda = 0, direita = 0;
    // A script that fails, for instance because it finds no bar, prints nothing, and the test
    // stops here.
    ASSERT_TRUE(m >> esquerda >> direita) << medida;
    // At the crop's 300 dpi, 31 pixels are about 2.6 mm.
    EXPECT_GE(esquerda, 31);
    EXPECT_GE(direita, 31);
}

}  // namespace vrel::test
