// The simplified DANFE across the whole range of every setting the
// program's settings page and the component offer (Altura Campos 10-100,
// the font sizes 4-36, the three font families, the stub's place, the logo
// expanded or not, the watermark, margins of 0 to 25 mm, copies, decimals),
// on sample 01 and on invoices at their extremes (every field at its
// largest, long item texts, 120 items, 120 instalments), read back from the
// PDF: its sections in the document's order, every text of the invoice
// printed whole, none under 6 points, cut by its cell, lying on another or
// crossed by a rule, none past the page. Settings that do not depend on
// one another change together from one DANFE to the next. VREL_DANFE_OUT=
// <folder> keeps the PDFs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CamposNoMaximo.h"
#include "DanfePdf.h"
#include "DanfeSupport.h"
#include "PdfTools.h"
#include "foundation/VrelUtil_DateTime.h"
#include "TamanhosDosTextos.h"
#include "TestPictures.h"
#include "TextosRecortados.h"
#include "danfe/DFeReportTavrin.h"

namespace vrel::test {
namespace {

constexpr double kPontosPorMm = 72 / 25.4;
constexpr double kLarguraDaPagina = 90 * kPontosPorMm;
constexpr double kPixel = 0.75;  // the engine places the margins at whole pixels

// One DANFE's settings.
struct Ajustes {
    // Altura Campos, and the sizes of Demais, Razão Social and Endereço
    int altura = 30, demais = 8, razao = 8, endereco = 7;
    TNomeFonte fonte = nfTimesNewRoman;
    bool canhotoNoRodape = false, logo = false, expandeLogo = false, marcaDagua = false;
    double margemSuperior = 7, margemInferior = 7, margemEsquerda = 5, margemDireita = 5;  // mm
    int copias = 1, casasQuantidade = 2, casasValorUnitario = 2;
    std::string Nome() const {
        char texto[200];
        std::snprintf(texto, sizeof texto,
                      "altura%d-demais%d-razao%d-endereco%d-%s%s%s%s%s-margens%gx%gx%gx%g-copias%d-casas%dx%d", altura,
                      demais, razao, endereco, NomeDaFonte(fonte), canhotoNoRodape ? "-canhoto-rodape" : "",
                      logo ? "-logo" : "", expandeLogo ? "-expandido" : "", marcaDagua ? "-marca" : "", margemSuperior,
                      margemInferior, margemEsquerda, margemDireita, copias, casasQuantidade, casasValorUnitario);
        std::string nome = texto;
        std::replace(nome.begin(), nome.end(), ' ', '_');
        return nome;
    }
};

// The settings' ranges in steps, each range's ends included, the settings
// changing together (each at a different place of its range).
std::vector<Ajustes> Varredura() {
    // Altura Campos, Demais, Razão Social, Endereço; the top, left and
    // right margins (mm)
    struct Linha {
        int altura, demais, razao, endereco;
        double superior, esquerda, direita;
    };
    const Linha linhas[] = {{10, 4, 36, 4, 0, 0, 25},           {20, 36, 6, 36, 25, 2.5, 0},
                            {30, 8, 30, 12, 7, 5, 5},           {40, 24, 12, 28, 2.5, 7.5, 20},
                            {55, 12, 24, 20, 12.5, 10, 2.5},    {70, 30, 18, 4, 20, 12.5, 12.5},
                            {85, 16, 9, 8, 5, 15, 7.5},         {100, 5, 27, 32, 17.5, 17.5, 17.5},
                            {15, 20, 15, 16, 10, 20, 10},       {60, 36, 6, 24, 22.5, 22.5, 22.5},
                            {25, 6, 4, 36, 15, 25, 15},         {45, 10, 8, 7, 6, 6, 5.1}};
    std::vector<Ajustes> casos;
    for (std::size_t i = 0; i < std::size(linhas); ++i) {
        const Linha& l = linhas[i];
        Ajustes a;
        a.altura = l.altura, a.demais = l.demais, a.razao = l.razao, a.endereco = l.endereco;
        a.margemSuperior = l.superior, a.margemEsquerda = l.esquerda, a.margemDireita = l.direita;
        // the bottom margin runs the top's range the other way
        a.margemInferior = linhas[std::size(linhas) - 1 - i].superior;
        a.fonte = static_cast<TNomeFonte>(i % 3);
        a.canhotoNoRodape = i % 2 == 1;
        a.logo = i % 4 != 3;
        a.expandeLogo = i % 4 == 1 || i % 4 == 3;
        a.marcaDagua = i % 3 == 2;
        a.copias = 1 + static_cast<int>(i % 5);
        a.casasQuantidade = static_cast<int>(i % 5);
        a.casasValorUnitario = static_cast<int>(i % 11);
        casos.push_back(a);
    }
    return casos;
}

// A section of the document and the start of the run that finds it.
struct Secao {
    std::string nome, inicio;
};

// Where a run lies in the document: its page, then its baseline (mm).
struct Lugar {
    std::size_t pagina;
    double y;
    bool operator<(const Lugar& o) const { return pagina != o.pagina ? pagina < o.pagina : y < o.y - 0.2; }
};

// The first run of the document, in its pages' order and from the top
// down, whose text starts with `inicio`.
std::optional<Lugar> Primeiro(const std::vector<std::vector<TextRun>>& paginas, const std::string& inicio) {
    for (std::size_t p = 0; p < paginas.size(); ++p) {
        std::optional<Lugar> achado;
        for (const TextRun& r : paginas[p])
            if (Trim(r.text).rfind(inicio, 0) == 0 && (!achado || r.y < achado->y)) achado = Lugar{p, r.y};
        if (achado) return achado;
    }
    return std::nullopt;
}

// The last run of the document whose text starts with `inicio`.
std::optional<Lugar> Ultimo(const std::vector<std::vector<TextRun>>& paginas, const std::string& inicio) {
    for (std::size_t p = paginas.size(); p-- > 0;) {
        std::optional<Lugar> achado;
        for (const TextRun& r : paginas[p])
            if (Trim(r.text).rfind(inicio, 0) == 0 && (!achado || r.y > achado->y)) achado = Lugar{p, r.y};
        if (achado) return achado;
    }
    return std::nullopt;
}

// Every run's text of the document in the order it is drawn, without
// blanks and without the mark a broken number goes on with: each text a
// control draws reads whole in it, however many lines it took.
std::string TextoCorrido(const std::vector<std::vector<TextRun>>& paginas) {
    std::string corrido;
    for (const auto& pagina : paginas)
        for (const TextRun& r : pagina) {
            std::string t = r.text;
            for (std::size_t k; (k = t.find("»")) != std::string::npos;) t.erase(k, std::string("»").size());
            for (const char c : t)
                if (c != ' ') corrido += c;
        }
    return corrido;
}

std::string SemBrancos(const std::string& texto) {
    std::string r;
    for (const char c : texto)
        if (c != ' ' && c != '\r' && c != '\n') r += c;
    return r;
}

// The side margins the simplified DANFE prints with (mm): the ones asked
// for while the body between them is at least `minimo` pixels wide, else
// both brought down alike to leave it that wide (a tenth of slack for the
// engine's whole pixels).
struct Margens {
    double esquerda, direita;
    bool reduzidas;
};
Margens MargensImpressas(const Ajustes& a, int minimo) {
    const double minimoMm = minimo * 25.4 / 96;
    const double pedidas = a.margemEsquerda + a.margemDireita;
    if (90 - pedidas >= minimoMm - 0.05) return {a.margemEsquerda, a.margemDireita, false};
    const double fator = (90 - minimoMm) / pedidas;
    return {std::floor(a.margemEsquerda * fator * 10) / 10 - 0.1, std::floor(a.margemDireita * fator * 10) / 10 - 0.1,
            true};
}

// Whether one of the printer's notices starts with `inicio`.
bool AlgumComeca(const std::vector<std::string>& avisos, const std::string& inicio) {
    for (const std::string& t : avisos)
        if (t.rfind(inicio, 0) == 0) return true;
    return false;
}

// The narrowest body the simplified layout keeps (pixels): 78.8 mm, the
// one the component's own 6 and 5.1 mm margins leave on the 90 mm paper.
constexpr int kCorpoMinimo = 298;

class DanfeSimplificadoQuadros : public DanfeTest {
protected:
    void SetUp() override {
        DanfeTest::SetUp();
        danfe.SetTipoDANFE(tiSimplificado);
        danfe.ExibeCampoFatura = true;
        danfe.OnAviso = [this](const std::string& texto) { avisos.push_back(texto); };
        logo = (dir.path() / "logo.png").string();
        GravarPng(logo);
        marca = (dir.path() / "marca.bmp").string();
        GravarBmp(marca);
    }
    void Aplicar(const Ajustes& a) {
        danfe.AltLinhaComun = a.altura;
        danfe.Fonte().TamanhoFonteDemaisCampos = a.demais;
        danfe.Fonte().TamanhoFonteRazaoSocial = a.razao;
        danfe.Fonte().TamanhoFonteEndereco = a.endereco;
        danfe.Fonte().Nome = a.fonte;
        danfe.PosCanhoto = a.canhotoNoRodape ? prRodape : prCabecalho;
        danfe.Logo = a.logo ? logo : std::string();
        danfe.ExpandeLogoMarca = a.expandeLogo;
        danfe.MarcadAgua = a.marcaDagua ? marca : std::string();
        danfe.SetMargemSuperior(a.margemSuperior);
        danfe.SetMargemInferior(a.margemInferior);
        danfe.SetMargemEsquerda(a.margemEsquerda);
        danfe.SetMargemDireita(a.margemDireita);
        danfe.SetNumCopias(a.copias);
        danfe.CasasDecimais().SetqCom(a.casasQuantidade);
        danfe.CasasDecimais().SetvUnCom(a.casasValorUnitario);
    }

    // The texts of the invoice the simplified DANFE prints, each of which
    // must read whole, and its sections top to bottom.
    std::vector<std::string> Textos(const TNFe& nota) {
        std::vector<std::string> textos = {FormatAccessKey(DigitsOnly(nota.infNFe.ID)), nota.Emit.xNome,
                                           nota.Dest.xNome, nota.Dest.EnderDest.xLgr, nota.Dest.EnderDest.xBairro,
                                           nota.Dest.EnderDest.xMun};
        for (int i = 0; i < nota.Det.Count(); ++i) {
            const TProd& p = nota.Det[i].Prod;
            textos.insert(textos.end(), {p.cProd, p.xProd, danfe.FormatarQuantidade(p.qCom.ToDouble(), true),
                                         danfe.FormatarValorUnitario(p.vUnCom), p.uCom});
        }
        for (int i = 0; i < nota.Cobr.Dup.Count(); ++i) {
            const TDupCollectionItem& d = nota.Cobr.Dup[i];
            textos.insert(textos.end(), {d.nDup, FormatDateBrazilian(d.dVenc)});
        }
        if (!nota.Cobr.Fat.nFat.empty()) textos.push_back(nota.Cobr.Fat.nFat);
        return textos;
    }
    std::vector<Secao> Secoes(const TNFe& nota) {
        std::vector<Secao> s = {{"title", "DANFE Simplificado"},
                                {"key", "CHAVE DE ACESSO"},
                                {"protocol", "Protocolo de Autoriza"},
                                {"general data", "EMISSÃO"},
                                {"number", "Número:"},
                                {"issue date", "Emissão:"},
                                {"recipient", "DESTINATÁRIO"},
                                {"items heading", "Cfop"},
                                {"first item", "001"},
                                {"totals", "Qtde Total de Itens"}};
        if (!nota.Cobr.Fat.nFat.empty()) s.push_back({"invoice", "FATURA"});
        if (nota.Cobr.Dup.Count() > 0) s.insert(s.end(), {{"instalments", "DUPLICATAS"}, {"instalments heading", "Nº DUPLICATA"}});
        s.push_back({"approximate taxes", "Valor aprox."});
        return s;
    }

    // The invoice printed with every setting of `casos`.
    void Conferir(TNFe& nota, const std::string& prefixo, const std::vector<Ajustes>& casos) {
        const std::vector<Secao> secoes = Secoes(nota);
        for (const Ajustes& a : casos) {
            const std::string nome = prefixo + "-" + a.Nome();
            SCOPED_TRACE(nome);
            Aplicar(a);
            // (the quantities and unit values with the decimals set)
            const std::vector<std::string> textos = Textos(nota);
            const std::size_t avisosAntes = avisos.size();
            danfe.ImprimirDANFEPDF(&nota);
            const std::string pdf = GuardarPdf(danfe.ArquivoPDF(), dir.path(), nome);
            const auto paginas = RunsDasPaginas(pdf);
            ASSERT_FALSE(paginas.empty());
            const std::vector<std::string> novos(avisos.begin() + static_cast<long>(avisosAntes), avisos.end());
            const Margens m = MargensImpressas(a, kCorpoMinimo);
            // the side margins asked for are kept while the body between
            // them is as wide as the layout's; beyond, both come down alike
            // to leave it that wide, and the notice says so (the printer
            // gives each notice once)
            char pedidas[64];
            std::snprintf(pedidas, sizeof pedidas, "margens laterais de %.1f e %.1f mm reduzidas", a.margemEsquerda,
                          a.margemDireita);
            EXPECT_EQ(AlgumComeca(m.reduzidas ? avisos : novos, m.reduzidas ? pedidas : "margens laterais"),
                      m.reduzidas)
                << ::testing::PrintToString(novos);
            // the sections in the document's order
            std::optional<Lugar> anterior;
            std::string nomeAnterior;
            for (const Secao& s : secoes) {
                const std::optional<Lugar> l = Primeiro(paginas, s.inicio);
                if (!l) {
                    ADD_FAILURE() << s.nome << " (\"" << s.inicio << "\") is not printed";
                    continue;
                }
                if (anterior) {
                    EXPECT_TRUE(*anterior < *l) << s.nome << " is not under " << nomeAnterior;
                }
                anterior = l;
                nomeAnterior = s.nome;
            }
            // the last item's values above the totals, the last instalment
            // above the approximate taxes
            const std::optional<Lugar> totais = Primeiro(paginas, "Qtde Total de Itens");
            const std::optional<Lugar> ultimoItem = Ultimo(paginas, nota.Det[nota.Det.Count() - 1].Prod.cProd.substr(0, 6));
            if (totais && ultimoItem) {
                EXPECT_TRUE(*ultimoItem < *totais) << "the last item is not above the totals";
            }
            if (const int n = nota.Cobr.Dup.Count(); n > 0) {
                const std::optional<Lugar> parcela = Ultimo(paginas, nota.Cobr.Dup[n - 1].nDup);
                const std::optional<Lugar> tributos = Primeiro(paginas, "Valor aprox.");
                ASSERT_TRUE(parcela && tributos);
                EXPECT_TRUE(*parcela < *tributos) << "the last instalment is not above the approximate taxes";
            }
            // every text of the invoice whole
            const std::string corrido = TextoCorrido(paginas);
            for (const std::string& t : textos)
                EXPECT_NE(corrido.find(SemBrancos(t)), std::string::npos) << "\"" << t << "\" is not printed whole";
            // nothing under 6 points
            for (std::size_t p = 0; p < paginas.size(); ++p)
                EXPECT_EQ(AbaixoDe(paginas[p], TDFeReportTavrin::kMenorFonteDeTexto), std::vector<std::string>{})
                    << "page " << p + 1;
            // nothing past the page: inside the margins printed with (to
            // the pixel), the foot of a page that ends with its content
            const auto palavras = PdfWordsByPage(pdf);
            const auto conteudos = ConteudosDasPaginas(pdf);
            ASSERT_EQ(conteudos.size(), palavras.size());
            for (std::size_t p = 0; p < palavras.size(); ++p)
                for (const PdfWord& w : palavras[p])
                    EXPECT_TRUE(w.xMin >= m.esquerda * kPontosPorMm - kPixel &&
                                w.xMax <= kLarguraDaPagina - m.direita * kPontosPorMm + kPixel &&
                                w.yMin >= a.margemSuperior * kPontosPorMm - kPixel && w.yMax <= conteudos[p].altura + 0.25)
                        << "\"" << w.text << "\" at " << w.xMin << "," << w.yMin << "-" << w.xMax << "," << w.yMax
                        << " leaves page " << p + 1;
            // none cut by its cell, on another or crossed by a rule
            ConferirCelulas(pdf, pdf, dir.path());
        }
    }
    std::vector<std::string> avisos;
    std::string logo, marca;
};

// Sample 01 (41 items, seven instalments) at every step of the ranges.
TEST_F(DanfeSimplificadoQuadros, SampleOneAcrossTheSettingsRanges) {
    Conferir(c.Nota(0), "amostra01", Varredura());
}

// Every field at its largest, with the issuer's name and address as long,
// items whose code, description, note and unit are as long as their fields
// take, values at their largest, and 120 instalments; 120 items, which
// split the document into sheets.
TEST_F(DanfeSimplificadoQuadros, ExtremeInvoicesAtTheEndsOfTheRanges) {
    std::vector<Ajustes> casos;
    for (const auto& [lateral, vertical, fonte, expandido] :
         {std::tuple{0.0, 0.0, nfTimesNewRoman, false}, std::tuple{5.0, 7.0, nfCourierNew, true},
          std::tuple{25.0, 25.0, nfArial, false}, std::tuple{12.5, 12.5, nfCourierNew, true}}) {
        Ajustes a;
        a.margemEsquerda = a.margemDireita = lateral;
        a.margemSuperior = a.margemInferior = vertical;
        a.fonte = fonte;
        a.logo = true;
        a.expandeLogo = expandido;
        a.casasQuantidade = 4;
        a.casasValorUnitario = 10;
        casos.push_back(a);
    }
    std::vector<std::string> ignorados;
    auto maximo = NotaNoMaximo(c.Nota(0), ignorados);
    maximo->Emit.xNome = Campo("INDUSTRIA E COMERCIO DE PRODUTOS ALIMENTICIOS DO VALE LTDA", 60);
    maximo->Emit.EnderEmit.xLgr = Campo("AVENIDA DOS EXPEDICIONARIOS BRASILEIROS DA SEGUNDA GUERRA", 60);
    maximo->Emit.EnderEmit.xCpl = Campo("SALA 1203 BLOCO C EDIFICIO CENTRO EMPRESARIAL DO VALE", 60);
    for (int i = 0; i < maximo->Det.Count(); ++i) {
        TProd& p = maximo->Det[i].Prod;
        p.cProd = Campo("PN-" + std::to_string(i) + "-ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 60);
        p.xProd = Campo("PARAFUSO SEXTAVADO DE ACO INOXIDAVEL COM ROSCA METRICA E ARRUELA", 120);
        p.uCom = "BOBINA";
        p.qCom = Currency(99999999999.9999);
        p.vUnCom = 9999999999.9999999999;
        p.vProd = Currency(999999999999.99);
        maximo->Det[i].infAdProd = Campo("LOTE 2025/ABC VALIDADE 12/2027 FABRICACAO NACIONAL", 500);
    }
    maximo->Total.ICMSTot.vNF = Currency(999999999999.99);
    maximo->Total.ICMSTot.vTotTrib = Currency(999999999999.99);
    while (maximo->Cobr.Dup.Count() < 120) {
        TDupCollectionItem& d = *maximo->Cobr.Dup.New();
        d.nDup = std::to_string(maximo->Cobr.Dup.Count());
        d.dVenc = EncodeDate(2027, 1, 15);
        d.vDup = Currency(999999999999.99);
    }
    Conferir(*maximo, "maximo", casos);
    auto itens = NotaComItens(c.Nota(0), 120);
    Conferir(*itens, "itens120", casos);
}

}  // namespace
}  // namespace vrel::test
