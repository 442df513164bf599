// The fields of the DANFE's boxes (the header's rows, recipient, pickup and
// delivery places, invoice, carrier and volumes) at the largest values their
// fields hold: each reads whole, word for word, inside its cell, at 6 points
// at least, going on to further lines of its cell (its row taller) where one
// line does not hold it; and no text of any document (portrait, landscape,
// simplified, event, number voiding; Times New Roman and Courier New) prints
// under 6 points but the captions the design notes name, which print at 5
// points at least. VREL_DANFE_OUT=<folder> keeps the PDFs.
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "CamposNoMaximo.h"
#include "DanfeSupport.h"
#include "PilhasDePalavras.h"
#include "TamanhosDosTextos.h"
#include "TextosRecortados.h"
#include "nfe_component/VrelNFe.h"

namespace vrel::test {
namespace {

class DanfeCampos : public DanfeTest {
protected:
    std::string Exportar(TNFe& nfe, TvogTipoImpressao tipo, const std::string& nome) {
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nfe);
        return Guardar(danfe.ArquivoPDF(), nome);
    }
    // The invoice of every field at its largest printed in portrait and
    // landscape, in both font families, as `prefixo`-<layout>[-courier]:
    // each PDF with the texts its cells print.
    // `preparar`, when given, changes the invoice before it prints.
    void NoMaximo(const std::string& prefixo,
                  const std::function<void(const std::string& pdf, const std::vector<std::string>& textos)>& conferir,
                  const std::function<void(TNFe&)>& preparar = {}) {
        for (const TNomeFonte fonte : {nfTimesNewRoman, nfCourierNew}) {
            danfe.Fonte().Nome = fonte;
            std::vector<std::string> textos;
            auto nota = NotaNoMaximo(c.Nota(0), textos);
            if (preparar) preparar(*nota);
            for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"}}) {
                const std::string caso = std::string(nome) + (fonte == nfCourierNew ? "-courier" : "");
                SCOPED_TRACE(caso);
                conferir(Exportar(*nota, tipo, prefixo + "-" + caso), textos);
            }
        }
    }
    // A copy of the printer's file under a name of its own (every layout of
    // an invoice writes the same file).
    std::string Guardar(const std::string& pdf, const std::string& nome) {
        const std::filesystem::path copia = dir.path() / (nome + ".pdf");
        std::filesystem::copy_file(pdf, copia, std::filesystem::copy_options::overwrite_existing);
        if (const char* pasta = std::getenv("VREL_DANFE_OUT"))
            std::filesystem::copy_file(pdf, std::filesystem::path(pasta) / (nome + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        return copia.string();
    }
};

// Every field at its largest reads whole in its cell, at 6 points at least,
// in portrait and landscape, in both font families: on one line, or on
// further lines of its cell lined up at its left; no word cut by its clip,
// lying on another or crossed by a rule (the row as tall as its lines).
TEST_F(DanfeCampos, FieldsAtTheirLargestReadWholeAtSixPointsAtLeast) {
    NoMaximo("campos", [&](const std::string& pdf, const std::vector<std::string>& textos) {
        EXPECT_TRUE(QpdfCheck(pdf));
        const auto paginas = PdfWordsByPage(pdf);
        const auto runs = RunsDasPaginas(pdf);
        for (const std::string& texto : textos) {
            int lidos = 0;
            for (std::size_t p = 0; p < paginas.size(); ++p)
                for (const std::vector<PdfWord>& lugar : LinhasAEsquerda(paginas[p], texto)) {
                    ++lidos;
                    for (const PdfWord& w : lugar)
                        EXPECT_GE(TamanhoNaLinha(runs[p], w), kMenorTamanhoDeCelula)
                            << texto << ": \"" << w.text << "\"";
                }
            EXPECT_GT(lidos, 0) << texto << " is not read whole";
        }
        ConferirCelulas(pdf, pdf, dir.path());
    });
}

// Every field of the boxes at its largest, with the pickup and delivery
// places, in both layouts and font families: page 1 holds every box in its
// order, the item table starts there under them, and the additional data
// box stands at the page's foot. The transport box and every item went to
// page 2 after a blank strip (in landscape the totals too).
TEST_F(DanfeCampos, PageOneHoldsEveryBoxAndTheItemTableStartsUnderThem) {
    NoMaximo("pagina1", [&](const std::string& pdf, const std::vector<std::string>&) {
        const std::vector<PdfWord> palavras = PdfWords(pdf, 1);
        // recipient, pickup, delivery, taxes, carrier, the first item,
        // the additional data: each found below the one before
        double acima = -1;
        for (const std::string marca :
             {"DISTRIBUIDORA", "CENTRO", "CENTRO", "BASE", "TRANSPORTADORA", "C10000", "COMPLEMENTARES"}) {
            const PdfWord* achada = nullptr;
            for (const PdfWord& w : palavras)
                if (w.text == marca && w.yMin > acima + 0.5 && (!achada || w.yMin < achada->yMin)) achada = &w;
            if (!achada) {
                ADD_FAILURE() << marca << " is not on page 1 below the box before it";
                break;
            }
            acima = achada->yMin;
        }
    });
}

// The first item's row of further lines (two units with long numbers)
// stands whole on one page under the table's own heading, whatever the boxes
// above take: where page 1 fits them (two volumes) and where volumes push
// the transport box to page 2 and the row with it. Its first line printed
// at page 1's or page 2's end and its taxable line on the next page, under a
// heading that said the table continued.
TEST_F(DanfeCampos, TheFirstItemRowStandsWholeUnderTheTablesOwnHeading) {
    for (const int volumes : {2, 25, 40, 60}) {
        SCOPED_TRACE(std::to_string(volumes) + " volumes");
        std::vector<UnidadesENumeros> itens;
        NoMaximo(
            "linhas-" + std::to_string(volumes),
            [&](const std::string& pdf, const std::vector<std::string>&) {
                const auto paginas = PdfWordsByPage(pdf);
                bool achada = false;
                for (std::size_t p = 0; p < paginas.size(); ++p) {
                    EXPECT_EQ(ForaDoLadoDaUnidade(paginas[p], itens), std::vector<std::string>{}) << "page " << p + 1;
                    const auto tem = [&](const std::string& texto) {
                        return std::any_of(paginas[p].begin(), paginas[p].end(),
                                           [&](const PdfWord& w) { return w.text == texto; });
                    };
                    if (achada || !tem(itens[0][0])) continue;
                    achada = true;
                    EXPECT_TRUE(tem(itens[0][1])) << "the first row is not whole on page " << p + 1;
                    // the table's own heading (the volumes' continuation may stand above it)
                    const std::vector<PdfWord>& pagina = paginas[p];
                    for (std::size_t i = 0; i + 2 < pagina.size(); ++i)
                        EXPECT_FALSE(pagina[i].text == "CONTINUAÇÃO" && pagina[i + 1].text == "DOS" &&
                                     pagina[i + 2].text == "DADOS")
                            << "page " << p + 1;
                    if (volumes == 2) {
                        EXPECT_EQ(p, 0u) << "the first row is not on page 1";
                    }
                }
                EXPECT_TRUE(achada);
            },
            [&](TNFe& nota) {
                itens = NotaEmDuasUnidades(nota, danfe);
                while (nota.Transp.Vol.Count() < volumes) {
                    TVolCollectionItem& v = *nota.Transp.Vol.New();
                    v.esp = "CAIXA";
                    v.marca = "M";
                    v.qVol = 1;
                }
            });
    }
}

// A volume count of up to 15 digits, as the layout allows, prints as the
// invoice file writes it, in both layouts: one over 2,147,483,647 printed an
// empty QUANTIDADE cell.
TEST_F(DanfeCampos, AVolumeCountOfFifteenDigitsPrintsAsWritten) {
    std::string xml = ReadFile(Sample(kSample01));
    const std::string antes = "<qVol>1015</qVol>";
    ASSERT_NE(xml.find(antes), std::string::npos);
    for (const std::string quantidade : {"2147483648", "999999999999999"}) {
        SCOPED_TRACE(quantidade);
        std::string copia = xml;
        copia.replace(copia.find(antes), antes.size(), "<qVol>" + quantidade + "</qVol>");
        const std::filesystem::path arquivo = dir.path() / ("volumes-" + quantidade + ".xml");
        std::ofstream(arquivo, std::ios::binary) << copia;
        c.Limpar();
        c.Carregar(arquivo.string());
        for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"}}) {
            SCOPED_TRACE(nome);
            const std::string pdf = Exportar(c.Nota(0), tipo, std::string("volumes-") + nome);
            EXPECT_EQ(Count(PdfText(pdf, 1), quantidade), 1);
        }
    }
}

// Volumes whose species, brands and numbering take several lines of their
// cells: each volume's cells start on one line, under the captions with room
// between, each further volume under the last line of the one before it
// past a rule, so no two volumes' lines interleave.
TEST_F(DanfeCampos, EachVolumeStartsOnOneLineUnderTheOneBefore) {
    auto nota = NotaComItens(c.Nota(0), 3, true);
    TVolCollection& volumes = nota->Transp.Vol;
    while (volumes.Count() < 3) volumes.New();
    const std::string marcas[] = {"MARCAUM", "MARCADOIS", "MARCATRES"};
    for (int v = 0; v < 3; ++v) {
        volumes[v].qVol = 7001 + v;
        volumes[v].marca = marcas[v] + " " + Campo("REGISTRADA DO FABRICANTE DE EMBALAGENS", 52);
        volumes[v].esp = v == 1 ? "CX" : Campo("PALETE DE MADEIRA TRATADA TERMICAMENTE", 40);
    }
    for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"}}) {
        SCOPED_TRACE(nome);
        const std::string pdf = Exportar(*nota, tipo, std::string("volumes-linhas-") + nome);
        const std::vector<PdfWord> palavras = PdfWords(pdf, 1);
        const auto palavra = [&](const std::string& t) {
            for (const PdfWord& w : palavras)
                if (w.text == t) return w;
            ADD_FAILURE() << t << " not on page 1";
            return PdfWord{};
        };
        const PdfWord legenda = palavra("MARCA"), especie = palavra("ESPÉCIE");
        double fimAnterior = legenda.yMax;
        for (int v = 0; v < 3; ++v) {
            const PdfWord quantidade = palavra(std::to_string(7001 + v)), marca = palavra(marcas[v]);
            // the volume's cells start on one line
            EXPECT_NEAR(quantidade.yMin, marca.yMin, 0.6) << "volume " << v + 1;
            // below the caption or the volume before, not touching it
            EXPECT_GT(marca.yMin, fimAnterior + 0.5) << "volume " << v + 1;
            // the volume's lowest line: its species' and brand's words from
            // its first line down to the next volume's
            if (v == 2) break;
            double fim = marca.yMax;
            const double proximo = palavra(std::to_string(7002 + v)).yMin;
            for (const PdfWord& w : palavras)
                if (w.yMin >= marca.yMin - 0.5 && w.yMin < proximo - 0.5 && w.xMin >= especie.xMin - 1 &&
                    w.xMin < legenda.xMin + 100)
                    fim = std::max(fim, w.yMax);
            fimAnterior = fim;
        }
    }
}

// The line height and the size of the other fields across the range the
// program's settings page offers (10 to 100 pixels, 4 to 36 points): every
// caption, value and number of every box reads whole, off its row's rules,
// none on another, at 6 points at least (but the named captions), in
// portrait and landscape. Rows under 22 pixels printed every caption over
// its value; at 12 points and more values sat on their row's bottom rule; at
// 4 and 5 every value printed under 6 points.
TEST_F(DanfeCampos, TheSettingsPagesRangesKeepTheBoxesWhole) {
    auto nota = NotaComItens(c.Nota(0), 3, true);
    const struct {
        int altura, demais;
    } casos[] = {{10, 8}, {16, 8}, {21, 8}, {30, 4}, {30, 5}, {30, 12}, {30, 20}, {30, 36}, {10, 36}, {100, 12}};
    for (const auto& caso : casos)
        for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"}}) {
            const std::string rotulo = std::string(nome) + "-altura" + std::to_string(caso.altura) + "-demais" +
                                       std::to_string(caso.demais);
            SCOPED_TRACE(rotulo);
            danfe.AltLinhaComun = caso.altura;
            danfe.Fonte().TamanhoFonteDemaisCampos = caso.demais;
            const std::string pdf = Exportar(*nota, tipo, "ajustes-" + rotulo);
            ConferirCelulas(pdf, pdf, dir.path());
            const auto paginas = RunsDasPaginas(pdf);
            for (std::size_t p = 0; p < paginas.size(); ++p) {
                EXPECT_EQ(AbaixoDe(paginas[p], 6, kLegendasMenores), std::vector<std::string>{}) << "page " << p + 1;
                EXPECT_EQ(AbaixoDe(paginas[p], 5), std::vector<std::string>{}) << "page " << p + 1;
            }
        }
}

// No text of any document prints under 6 points but the named captions, and
// none under 5: the three DANFE layouts with every field at its largest,
// the approximate taxes, a Simples Nacional issuer and the stub's summary,
// the event document of a correction letter and the number-voiding
// document, in both font families.
TEST_F(DanfeCampos, NoTextOfAnyDocumentIsUnderSixPoints) {
    std::vector<std::string> textos;
    auto nota = NotaNoMaximo(c.Nota(0), textos);
    nota->Total.ICMSTot.vTotTrib = Currency(1234.5);
    nota->Emit.CRT = crtSimplesNacional;
    nota->Emit.xNome = Campo("INDUSTRIA E COMERCIO DE EMBALAGENS PLASTICAS DO BRASIL LTDA", 60);
    danfe.ExibeResumoCanhoto = true;
    danfe.Usuario = "OPERADOR DO FATURAMENTO";
    ASSERT_TRUE(c.Componente().EventoNFe().LerXML(Sample("12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml")));
    PedidoDeInutilizacao(c.Componente().InutNFe());
    for (const TNomeFonte fonte : {nfTimesNewRoman, nfCourierNew}) {
        danfe.Fonte().Nome = fonte;
        const std::string familia = fonte == nfCourierNew ? "-courier" : "";
        std::vector<std::pair<std::string, std::string>> documentos;
        for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"},
                                         std::pair{tiSimplificado, "simplified"}})
            documentos.emplace_back(nome + familia, Exportar(*nota, tipo, std::string("menores-") + nome + familia));
        danfe.ImprimirEVENTOPDF(nullptr);
        documentos.emplace_back("event" + familia, Guardar(danfe.ArquivoPDF(), "menores-event" + familia));
        danfe.ImprimirINUTILIZACAOPDF(nullptr);
        documentos.emplace_back("voiding" + familia, Guardar(danfe.ArquivoPDF(), "menores-voiding" + familia));
        for (const auto& [nome, pdf] : documentos) {
            SCOPED_TRACE(nome);
            EXPECT_TRUE(QpdfCheck(pdf));
            const auto paginas = RunsDasPaginas(pdf);
            ASSERT_FALSE(paginas.empty());
            for (std::size_t p = 0; p < paginas.size(); ++p) {
                SCOPED_TRACE("page " + std::to_string(p + 1));
                EXPECT_EQ(AbaixoDe(paginas[p], 6, kLegendasMenores), std::vector<std::string>{});
                EXPECT_EQ(AbaixoDe(paginas[p], 5), std::vector<std::string>{});
            }
        }
    }
}

}  // namespace
}  // namespace vrel::test
