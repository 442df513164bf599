// Page 1 of the portrait and landscape DANFE across the whole range of every
// setting the program's settings page offers (Altura Campos 10-100, the
// three font sizes, the font family, the expanded logo) and of the
// component's own options (the stub at the top or at the foot, the margins),
// on sample 01 and on invoices at their extremes (every header field at its
// largest, 120 instalments, many volumes): the boxes in the DANFE's order
// (recipient, invoice, instalments, taxes, carrier, the item table, the
// additional data), each on page 1; no text under its floor; none cut by its
// cell, lying on another or crossed by a rule. Settings that do not depend
// on one another change together from one DANFE to the next, so that each
// value of each range is printed with a few steps. Each DANFE of a sweep is
// a test of its own (a row named after its layout and settings), its PDF
// read once for every check. VREL_DANFE_OUT=<folder> keeps the PDFs.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "CamposNoMaximo.h"
#include "DanfePdf.h"
#include "DanfeSupport.h"
#include "PdfTools.h"
#include "TamanhosDosTextos.h"
#include "TextosRecortados.h"

namespace vrel::test {
namespace {

// A box of page 1 and the caption (a whole text run) that finds it.
struct Quadro {
    const char* nome;
    const char* legenda;
};

// The boxes of the DANFE in their order, top to bottom, each found by a
// caption of its own.
const Quadro kDestinatario{"recipient", "DATA DA EMISSÃO"};
const Quadro kFatura{"invoice", "VALOR ORIGINAL"};
const Quadro kDuplicatas{"instalments", "VENC."};
const Quadro kImposto{"taxes", "VALOR TOTAL DA NOTA"};
const Quadro kTransporte{"carrier", "FRETE POR CONTA"};
const Quadro kItens{"items", "DADOS DO PRODUTO / SERVIÇOS"};
const Quadro kISSQN{"municipal service tax", "VALOR TOTAL DOS SERVIÇOS"};
const Quadro kDadosAdicionais{"additional data", "RESERVADO AO FISCO"};
const Quadro kCanhoto{"stub", "DATA DE RECEBIMENTO"};

// Every box of sample 01's DANFE.
const std::vector<Quadro> kTodosOsQuadros = {kDestinatario, kFatura,     kDuplicatas,     kImposto,
                                             kTransporte,   kItens,      kDadosAdicionais};

// One DANFE's settings.
struct Ajustes {
    int altura = 30;   // Altura Campos
    int demais = 8;    // Demais
    int razao = 8;     // Razão Social
    int endereco = 7;  // Endereço
    bool courier = false;
    bool canhotoNoRodape = false;
    bool expandeLogo = false;
    bool expandirDados = false;  // ExpandirDadosAdicionaisAuto
    double margemVertical = 7, margemEsquerda = 5, margemDireita = 5;  // mm
    std::string Nome() const {
        const auto mm = [](double v) {
            char texto[16];
            std::snprintf(texto, sizeof texto, "%g", v);
            return std::string(texto);
        };
        return "altura" + std::to_string(altura) + "-demais" + std::to_string(demais) + "-razao" +
               std::to_string(razao) + "-endereco" + std::to_string(endereco) + (courier ? "-courier" : "") +
               (canhotoNoRodape ? "-canhoto-rodape" : "") + (expandeLogo ? "-logo-expandido" : "") + (expandirDados ? "-dados-expandidos" : "") + "-margens" +
               mm(margemVertical) + "x" + mm(margemEsquerda) + "x" + mm(margemDireita);
    }
};

// The settings page's ranges in steps, each range's ends included, several
// settings changing together (each at a different place of its range).
std::vector<Ajustes> Varredura() {
    const int alturas[] = {10, 16, 22, 28, 34, 40, 55, 70, 85, 100};
    const int demais[] = {4, 36, 8, 24, 12, 30, 16, 5, 20, 36};
    const int razoes[] = {36, 6, 30, 12, 24, 18, 9, 27, 15, 6};
    const int enderecos[] = {4, 36, 12, 28, 20, 4, 8, 32, 16, 24};
    std::vector<Ajustes> casos;
    for (std::size_t i = 0; i < std::size(alturas); ++i) {
        Ajustes a;
        a.altura = alturas[i];
        a.demais = demais[i];
        a.razao = razoes[i];
        a.endereco = enderecos[i];
        a.courier = i % 2 == 1;
        a.canhotoNoRodape = i % 4 >= 2;
        a.expandeLogo = i % 3 == 0;
        casos.push_back(a);
    }
    return casos;
}

// The page's run of `legenda` highest on the page (nullptr when none).
const TextRun* Legenda(const std::vector<TextRun>& runs, const std::string& legenda) {
    const TextRun* achado = nullptr;
    for (const TextRun& r : runs)
        if (Trim(r.text) == legenda && (!achado || r.y < achado->y)) achado = &r;
    return achado;
}

// The words of a page that reach past its side margins (`esquerda` and
// `direita` mm from the edges of a page `largura` points wide), with a
// quarter point of slack.
std::vector<std::string> ForaDasMargens(const std::vector<PdfWord>& palavras, double largura, double esquerda,
                                        double direita) {
    const double pontos = 72 / 25.4;
    std::vector<std::string> fora;
    for (const PdfWord& w : palavras)
        if (w.xMin < esquerda * pontos - 0.25 || w.xMax > largura - direita * pontos + 0.25) {
            std::ostringstream s;
            s << "\"" << w.text << "\" " << w.xMin << ".." << w.xMax;
            fora.push_back(s.str());
        }
    return fora;
}

// The groups of the access key that are not words of the page: the key's 44
// digits print whole in their eleven groups.
std::vector<std::string> GruposDaChaveQueFaltam(const std::vector<PdfWord>& palavras, const std::string& chave) {
    std::vector<std::string> faltam;
    std::istringstream grupos(FormatAccessKey(chave));
    for (std::string g; grupos >> g;)
        if (std::none_of(palavras.begin(), palavras.end(), [&](const PdfWord& w) { return w.text == g; }))
            faltam.push_back(g);
    return faltam;
}

// The side margins a DANFE prints with (mm): the ones asked for while the
// body between them is as wide as the layout's narrowest (the portrait's
// 640 px, the landscape's 1047 px), else both brought down alike, to tenths
// of a millimetre, to leave it that wide (a tenth of slack for the engine's
// whole pixels).
struct Margens {
    double esquerda, direita;
    bool reduzidas;
};
Margens MargensImpressas(TvogTipoImpressao tipo, const Ajustes& a) {
    const double papel = tipo == tiRetrato ? 210 : 297;
    const double minimo = (tipo == tiRetrato ? 640 : 1047) * 25.4 / 96;
    const double pedidas = a.margemEsquerda + a.margemDireita;
    if (papel - pedidas >= minimo - 0.05) return {a.margemEsquerda, a.margemDireita, false};
    const double fator = (papel - minimo) / pedidas;
    return {std::floor(a.margemEsquerda * fator * 10) / 10 - 0.1, std::floor(a.margemDireita * fator * 10) / 10 - 0.1,
            true};
}

// Captions that print at the captions' 5-point floor where the portrait's
// columns narrow: the items heading's and some boxes' right-hand cells.
const std::vector<std::string> kLegendasEstreitadas = {
    "CÓDIGO DO", "PROD. /", "PROD. / SERV.", "DESCRIÇÃO DO PRODUTO / SERVIÇO", "NCM / SH", "CFOP", "UNID.",
    "DESCONTO", "I.C.M.S.", "DATA SAÍDA / ENTRADA", "CÓDIGO ANTT", "PLACA DO", "INSCRIÇÃO ESTADUAL",
    "OUTRAS DESP. ACESS.", "Nº", "BASE DE CÁLCULO", "VEÍCULO", "CÓD. PROD.", "CÓD. PROD. /", "/ SERV."};

// The words of every page that read `prefixo` and then digits, with their
// page, in the order the words lie (row by row, left to right, a row by its
// words' bottoms).
struct Palavra {
    std::size_t pagina;
    PdfWord w;
};
std::vector<Palavra> PalavrasNumeradas(const std::vector<std::vector<PdfWord>>& paginas, const std::string& prefixo) {
    std::vector<Palavra> achadas;
    for (std::size_t p = 0; p < paginas.size(); ++p)
        for (const PdfWord& w : paginas[p])
            if (w.text.size() > prefixo.size() && w.text.rfind(prefixo, 0) == 0 &&
                std::all_of(w.text.begin() + static_cast<long>(prefixo.size()), w.text.end(),
                            [](char ch) { return ch >= '0' && ch <= '9'; }))
                achadas.push_back({p, w});
    std::stable_sort(achadas.begin(), achadas.end(), [](const Palavra& a, const Palavra& b) {
        if (a.pagina != b.pagina) return a.pagina < b.pagina;
        // a cell printed smaller stands on its row's baseline
        if (std::abs(a.w.yMax - b.w.yMax) > 2) return a.w.yMax < b.w.yMax;
        return a.w.xMin < b.w.xMin;
    });
    return achadas;
}

// One DANFE of a sweep: the invoice, the layout and the settings it prints
// with, the boxes page 1 holds in their order, and what its PDF shows
// further.
struct Linha {
    std::string nome;  // the row's name: letters, digits and underscores
    std::function<std::unique_ptr<TNFe>(const TNFe& amostra)> nota;
    TvogTipoImpressao tipo = tiRetrato;
    Ajustes ajustes;
    std::vector<Quadro> quadros;
    // instalments numbered DP001, DP002, ... printed each once, in order
    // (none checked when negative)
    int parcelasNumeradas = -1;
    // the complementary text ends with this word, printed once
    std::string fimDosDados;
};

void PrintTo(const Linha& l, std::ostream* os) { *os << l.nome; }

// A row's name from its parts: every character that is not a letter or a
// digit becomes an underscore.
std::string NomeDaLinha(const std::string& texto) {
    std::string nome = texto;
    for (char& ch : nome)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return nome;
}

// The rows of the invoice `nota` printed in both layouts with every setting
// of `casos` (settings met twice print once: the same DANFE).
std::vector<Linha> NosDoisLayouts(const std::string& prefixo,
                                  const std::function<std::unique_ptr<TNFe>(const TNFe&)>& nota,
                                  const std::vector<Ajustes>& casos, const std::vector<Quadro>& quadros) {
    std::vector<Linha> linhas;
    for (const Ajustes& a : casos)
        for (const auto& [tipo, layout] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"}}) {
            const std::string nome = NomeDaLinha(prefixo + "-" + layout + "-" + a.Nome());
            if (std::any_of(linhas.begin(), linhas.end(), [&](const Linha& l) { return l.nome == nome; })) continue;
            Linha l;
            l.nome = nome;
            l.nota = nota;
            l.tipo = tipo;
            l.ajustes = a;
            l.quadros = quadros;
            linhas.push_back(l);
        }
    return linhas;
}

std::vector<Linha> operator+(std::vector<Linha> a, const std::vector<Linha>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sample 01 as loaded.
std::unique_ptr<TNFe> Amostra01(const TNFe& amostra) {
    auto nota = std::make_unique<TNFe>();
    nota->Assign(amostra);
    return nota;
}

// Every field of the boxes at its largest (three volumes), and 60 or 120
// instalments of 34.078,23 with the municipal service tax, printed with
// every setting of `casos`.
std::vector<Linha> Extremos(const std::vector<Ajustes>& casos) {
    std::vector<Linha> linhas = NosDoisLayouts(
        "maximo",
        [](const TNFe& amostra) {
            std::vector<std::string> textos;
            auto maximo = NotaNoMaximo(amostra, textos);
            maximo->Transp.Vol.New()->qVol = 3;
            return maximo;
        },
        casos, kTodosOsQuadros);
    for (const int quantas : {60, 120})
        linhas = linhas + NosDoisLayouts(
                              "parcelas" + std::to_string(quantas),
                              [quantas](const TNFe& amostra) {
                                  auto parcelas = NotaComItens(amostra, 3, true);
                                  while (parcelas->Cobr.Dup.Count() < quantas) {
                                      TDupCollectionItem& d = *parcelas->Cobr.Dup.New();
                                      d.nDup = std::to_string(parcelas->Cobr.Dup.Count());
                                      d.vDup = Currency(34078.23);
                                  }
                                  parcelas->Emit.IM = "12345678";
                                  parcelas->Total.ISSQNtot.vServ = Currency(1500);
                                  parcelas->Total.ISSQNtot.vBC = Currency(1500);
                                  parcelas->Total.ISSQNtot.vISS = Currency(75);
                                  return parcelas;
                              },
                              casos,
                              {kDestinatario, kFatura, kDuplicatas, kImposto, kTransporte, kItens, kISSQN,
                               kDadosAdicionais});
    return linhas;
}

// The number of the i-th instalment: "DP001".
std::string NumeroDaParcela(int i) {
    char numero[16];
    std::snprintf(numero, sizeof numero, "DP%03d", i);
    return numero;
}

class DanfeOrdemDosQuadros : public DanfeTest, public ::testing::WithParamInterface<Linha> {
protected:
    void SetUp() override {
        DanfeTest::SetUp();
        danfe.ExibeCampoFatura = true;
        danfe.OnAviso = [this](const std::string& texto) { avisos.push_back(texto); };
    }
    std::vector<std::string> avisos;
    void Aplicar(const Ajustes& a) {
        danfe.AltLinhaComun = a.altura;
        danfe.Fonte().TamanhoFonteDemaisCampos = a.demais;
        danfe.Fonte().TamanhoFonteRazaoSocial = a.razao;
        danfe.Fonte().TamanhoFonteEndereco = a.endereco;
        danfe.Fonte().Nome = a.courier ? nfCourierNew : nfTimesNewRoman;
        danfe.PosCanhoto = a.canhotoNoRodape ? prRodape : prCabecalho;
        danfe.ExpandeLogoMarca = a.expandeLogo;
        danfe.ExpandirDadosAdicionaisAuto = a.expandirDados;
        danfe.SetMargemSuperior(a.margemVertical);
        danfe.SetMargemInferior(a.margemVertical);
        danfe.SetMargemEsquerda(a.margemEsquerda);
        danfe.SetMargemDireita(a.margemDireita);
    }
};

// The row's invoice printed in its layout with its settings: page 1 holds
// its boxes in their order (the stub after the additional data when it
// prints at the foot of a portrait page), no text under its floor, none cut
// or on another, none past the side margins; the key whole, and its barcode
// read where the body is narrowest.
TEST_P(DanfeOrdemDosQuadros, PageOneHoldsItsBoxesInOrder) {
    const Linha& linha = GetParam();
    const Ajustes& a = linha.ajustes;
    const TvogTipoImpressao tipo = linha.tipo;
    const std::unique_ptr<TNFe> nota = linha.nota(c.Nota(0));
    Aplicar(a);
    danfe.SetTipoDANFE(tipo);
    danfe.ImprimirDANFEPDF(nota.get());
    const PdfLido pdf(GuardarPdf(danfe.ArquivoPDF(), dir.path(), linha.nome));
    const auto paginas = RunsDasPaginas(pdf.conteudos);
    const auto& palavras = pdf.palavras;
    ASSERT_FALSE(paginas.empty());
    ASSERT_EQ(palavras.size(), paginas.size());
    // the margins asked for are kept while the body between them is as wide
    // as the layout's narrowest; beyond, both come down alike to leave it
    // that wide, and the notice says so
    const Margens m = MargensImpressas(tipo, a);
    const auto sobreMargens = [](const std::string& t) { return t.find("margens laterais") != std::string::npos; };
    if (m.reduzidas) {
        char pedidas[64];
        std::snprintf(pedidas, sizeof pedidas, "margens laterais de %.1f e %.1f mm reduzidas", a.margemEsquerda,
                      a.margemDireita);
        EXPECT_TRUE(std::any_of(avisos.begin(), avisos.end(),
                                [&](const std::string& t) { return t.rfind(pedidas, 0) == 0; }))
            << ::testing::PrintToString(avisos);
    } else {
        EXPECT_TRUE(std::none_of(avisos.begin(), avisos.end(), sobreMargens)) << ::testing::PrintToString(avisos);
    }
    const double largura = tipo == tiRetrato ? 595.28 : 841.89;
    for (std::size_t p = 0; p < palavras.size(); ++p)
        EXPECT_EQ(ForaDasMargens(palavras[p], largura, m.esquerda, m.direita), std::vector<std::string>{})
            << "page " << p + 1;
    if (tipo == tiRetrato && Legenda(paginas[0], kItens.legenda)) {
        // "... / SERVIÇOS" of the stub's sentence and the items' title,
        // "... / SERV." or "... / SERVIÇO" ending the items heading's code
        // and description captions
        const auto& primeira = palavras.at(0);
        EXPECT_GE(std::count_if(primeira.begin(), primeira.end(),
                                [](const PdfWord& w) { return w.text.rfind("SERV", 0) == 0 && w.text != "SERVADO"; }),
                  4)
            << "the items heading's code and description captions end whole";
    }
    const std::string chave = DigitsOnly(nota->infNFe.ID);
    EXPECT_EQ(GruposDaChaveQueFaltam(palavras.at(0), chave), std::vector<std::string>{});
    // the key's barcode is read where the body is narrowest
    if (a.margemEsquerda + a.margemDireita >= 40) {
        const auto codigos = Barcodes(pdf.arquivo.string(), 1, dir.path());
        EXPECT_NE(std::find(codigos.begin(), codigos.end(), chave), codigos.end());
    }
    std::vector<Quadro> ordem = linha.quadros;
    if (tipo == tiRetrato) ordem.insert(a.canhotoNoRodape ? ordem.end() : ordem.begin(), kCanhoto);
    const TextRun* anterior = nullptr;
    for (const Quadro& q : ordem) {
        const TextRun* r = Legenda(paginas[0], q.legenda);
        if (!r) {
            ADD_FAILURE() << q.nome << " (\"" << q.legenda << "\") is not on page 1";
            continue;
        }
        if (anterior) {
            EXPECT_GT(r->y, anterior->y + 0.5) << q.nome << " is not under " << anterior->text;
        }
        anterior = r;
    }
    // a narrowed portrait's captions may take the captions' floor
    std::vector<std::string> menores = kLegendasMenores;
    if (tipo == tiRetrato && m.esquerda + m.direita > 10.05)
        menores.insert(menores.end(), kLegendasEstreitadas.begin(), kLegendasEstreitadas.end());
    for (std::size_t p = 0; p < paginas.size(); ++p) {
        EXPECT_EQ(AbaixoDe(paginas[p], 6, menores), std::vector<std::string>{}) << "page " << p + 1;
        EXPECT_EQ(AbaixoDe(paginas[p], 5), std::vector<std::string>{}) << "page " << p + 1;
    }
    ConferirCelulas(pdf, dir.path());
    if (linha.parcelasNumeradas >= 0) {
        std::vector<std::string> lidas;
        for (const Palavra& p : PalavrasNumeradas(palavras, "DP")) lidas.push_back(p.w.text);
        std::vector<std::string> esperadas;
        for (int i = 1; i <= linha.parcelasNumeradas; ++i) esperadas.push_back(NumeroDaParcela(i));
        EXPECT_EQ(lidas, esperadas) << "every instalment once, in order";
    }
    if (!linha.fimDosDados.empty()) {
        int vezes = 0;
        for (const auto& pagina : palavras)
            vezes += static_cast<int>(
                std::count_if(pagina.begin(), pagina.end(), [&](const PdfWord& w) { return w.text == linha.fimDosDados; }));
        EXPECT_EQ(vezes, 1) << "the complementary text to its end";
    }
}

std::string NomeDaLinhaDoTeste(const ::testing::TestParamInfo<Linha>& info) { return info.param.nome; }

// Sample 01 (seven instalments, its volumes) at every step of the ranges.
INSTANTIATE_TEST_SUITE_P(SampleOneAcrossTheSettingsPagesRanges, DanfeOrdemDosQuadros,
                         ::testing::ValuesIn(NosDoisLayouts("amostra01", Amostra01, Varredura(), kTodosOsQuadros)),
                         NomeDaLinhaDoTeste);

// The component's margins, from none to 20 mm, top and bottom and at the
// sides, at the ends of the line height's range.
std::vector<Ajustes> VarreduraDasMargens() {
    std::vector<Ajustes> casos;
    for (const auto& [vertical, lateral, altura] :
         {std::tuple{0.0, 5.0, 10}, std::tuple{0.0, 5.0, 100}, std::tuple{20.0, 5.0, 30}, std::tuple{7.0, 0.0, 30},
          std::tuple{7.0, 10.0, 10}, std::tuple{7.0, 20.0, 100}, std::tuple{20.0, 20.0, 30}}) {
        Ajustes a;
        a.margemVertical = vertical;
        a.margemEsquerda = a.margemDireita = lateral;
        a.altura = altura;
        casos.push_back(a);
    }
    // side margins from none to 20 mm, the component's own 6 and 5.1 among
    // them, in both font families: the DANFE narrows to the width between
    // them; at 25 mm they are bounded
    for (const auto& [esquerda, direita] : {std::pair{0.0, 0.0}, std::pair{5.0, 5.0}, std::pair{6.0, 5.1},
                                            std::pair{10.0, 10.0}, std::pair{15.0, 15.0}, std::pair{20.0, 20.0},
                                            std::pair{25.0, 25.0}})
        for (const bool courier : {false, true}) {
            Ajustes a;
            a.margemEsquerda = esquerda;
            a.margemDireita = direita;
            a.courier = courier;
            casos.push_back(a);
        }
    return casos;
}
INSTANTIATE_TEST_SUITE_P(SampleOneAcrossTheMargins, DanfeOrdemDosQuadros,
                         ::testing::ValuesIn(NosDoisLayouts("margens", Amostra01, VarreduraDasMargens(), kTodosOsQuadros)),
                         NomeDaLinhaDoTeste);

// Every field of the boxes at its largest (three volumes), and 60 or 120
// instalments with the municipal service tax, at the ends of the ranges and
// the default.
std::vector<Ajustes> FinsDasFaixas() {
    std::vector<Ajustes> casos;
    for (const auto& [altura, demais, courier] :
         {std::tuple{10, 4, false}, std::tuple{30, 8, true}, std::tuple{100, 36, false}, std::tuple{10, 36, true}}) {
        Ajustes a;
        a.altura = altura;
        a.demais = demais;
        a.courier = courier;
        a.canhotoNoRodape = altura == 100;
        casos.push_back(a);
    }
    return casos;
}
INSTANTIATE_TEST_SUITE_P(ExtremeInvoicesAtTheEndsOfTheRanges, DanfeOrdemDosQuadros,
                         ::testing::ValuesIn(Extremos(FinsDasFaixas())), NomeDaLinhaDoTeste);

// The same invoices between side margins of 10 and 20 mm, in both font
// families: every column narrowed, its texts fitted down to their floors.
std::vector<Ajustes> MargensLateraisEstreitas() {
    std::vector<Ajustes> casos;
    for (const double lateral : {10.0, 20.0})
        for (const bool courier : {false, true}) {
            Ajustes a;
            a.margemEsquerda = a.margemDireita = lateral;
            a.courier = courier;
            casos.push_back(a);
        }
    return casos;
}
INSTANTIATE_TEST_SUITE_P(ExtremeInvoicesBetweenNarrowSideMargins, DanfeOrdemDosQuadros,
                         ::testing::ValuesIn(Extremos(MargensLateraisEstreitas())), NomeDaLinhaDoTeste);

// The invoice with every field of the boxes at its largest, 0, 3 or 120
// instalments, 3 or 40 volumes and a long complementary text, with the
// additional data expanding to its text or not, between top and bottom
// margins of none to 20 mm: page 1 keeps, in order, the boxes down to the
// transport box's title and first volume line (the items under them when
// every volume fits), whatever the instalments and the additional data
// take; every instalment prints once, in order, and the complementary text
// to its end. Also 120 instalments on sample 01's header at the default
// settings.
std::vector<Linha> CabecalhoCheio() {
    struct Estrada {
        bool maximo;
        int parcelas, volumes;
        bool expandir;
        double margem;
        bool itensNaPrimeira;  // every volume and the first item fit page 1
    };
    const Estrada estradas[] = {
        {true, 120, 3, true, 7, false},   {true, 120, 3, false, 20, false}, {true, 120, 3, true, 20, false},
        {true, 120, 3, false, 0, false},  {true, 120, 40, true, 20, false}, {true, 120, 40, false, 0, false},
        {true, 3, 3, false, 7, true},     {true, 3, 3, true, 20, false},    {true, 3, 40, false, 20, false},
        {true, 0, 3, true, 0, true},      {true, 0, 40, true, 20, false},   {false, 120, 3, false, 7, true},
        {false, 120, 3, true, 7, true},
    };
    const Quadro primeiroVolume{"first volume", "424242"};
    const std::string fim = "FIMDOSDADOS";
    std::vector<Linha> linhas;
    for (const Estrada& e : estradas) {
        const auto nota = [e, fim](const TNFe& amostra) {
            std::vector<std::string> textos;
            auto nota = e.maximo ? NotaNoMaximo(amostra, textos) : NotaComItens(amostra, 3, true);
            nota->Cobr.Dup.Clear();
            for (int i = 1; i <= e.parcelas; ++i) {
                TDupCollectionItem& d = *nota->Cobr.Dup.New();
                d.nDup = NumeroDaParcela(i);
                d.vDup = Currency(34078.23);
            }
            while (nota->Transp.Vol.Count() < e.volumes) nota->Transp.Vol.New()->qVol = nota->Transp.Vol.Count();
            nota->Transp.Vol[0].qVol = 424242;
            if (e.maximo) {
                std::string longo;
                for (int i = 0; longo.size() < 1500; ++i) longo += "observacao" + std::to_string(i) + " ";
                nota->InfAdic.infCpl = longo + fim;
            }
            return nota;
        };
        std::vector<Quadro> quadros{kDestinatario, kFatura};
        if (e.parcelas > 0) quadros.push_back(kDuplicatas);
        quadros.insert(quadros.end(), {kImposto, kTransporte, primeiroVolume});
        if (e.itensNaPrimeira) quadros.push_back(kItens);
        quadros.push_back(kDadosAdicionais);
        Ajustes a;
        a.expandirDados = e.expandir;
        a.margemVertical = e.margem;
        const std::string prefixo = (e.maximo ? "maximo" : "amostra01") + std::string("-parcelas") +
                                    std::to_string(e.parcelas) + "-volumes" + std::to_string(e.volumes);
        for (Linha l : NosDoisLayouts(prefixo, nota, {a}, quadros)) {
            l.parcelasNumeradas = e.parcelas;
            if (e.maximo) l.fimDosDados = fim;
            linhas.push_back(l);
        }
    }
    return linhas;
}
INSTANTIATE_TEST_SUITE_P(FullHeaderKeepsTheTotalsOnPageOne, DanfeOrdemDosQuadros,
                         ::testing::ValuesIn(CabecalhoCheio()), NomeDaLinhaDoTeste);

}  // namespace
}  // namespace vrel::test
