// Texts at the edges of their cells: long values, names and addresses, and
// texts that wrap, are printed whole in portrait and landscape, inside their
// cells and never across a divider.
#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>

#include "DanfeSupport.h"
#include "PilhasDePalavras.h"
#include "TempFiles.h"
#include "platform/Streams.h"

namespace vrel::test {
namespace {

class DanfeEdges : public DanfeTest {
protected:
    // The words of page `page` of the invoice's DANFE in the given layout.
    std::vector<PdfWord> Palavras(TNFe& nfe, TvogTipoImpressao tipo, int page = 1) {
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nfe);
        pdf = danfe.ArquivoPDF();
        const auto pages = PdfWordsByPage(pdf, page, page);
        return pages.empty() ? std::vector<PdfWord>{} : pages.front();
    }
    std::unique_ptr<TNFe> Copia() {
        auto copia = std::make_unique<TNFe>();
        copia->Assign(c.Nota(0));
        return copia;
    }
    std::string pdf;
};

const PdfWord* Palavra(const std::vector<PdfWord>& words, const std::string& text) {
    for (const PdfWord& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

std::string Juntas(const std::vector<PdfWord>& words) {
    std::string all;
    for (const PdfWord& w : words) all += w.text + " ";
    return all;
}

const std::pair<TvogTipoImpressao, const char*> kLayouts[] = {{tiRetrato, "portrait"}, {tiPaisagem, "landscape"}};

}  // namespace

// Values of ten digits and more keep every digit inside their cell: the
// cell's font shrinks until the number fits, down to the product rows' 6
// points, and the number goes on at its group separators onto further lines
// of the cell, instead of running under the cell on its left and losing its
// leading digits there. On the item's row no word then starts before its
// left neighbour ends.
TEST_F(DanfeEdges, ItemValuesOfTenDigitsAndMoreKeepEveryDigit) {
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        auto nfe = Copia();
        TDetCollectionItem& d = nfe->Det[0];
        d.Prod.vProd = Currency(9876543210.98);
        d.Imposto.ICMS.vBC = Currency(9876543210.98);
        d.Imposto.ICMS.vICMS = Currency(1777777777.77);
        const std::vector<PdfWord> words = Palavras(*nfe, tipo);
        // A copy of the first value's word: the next value's stacks replace
        // the ones it came from.
        std::optional<PdfWord> total;
        for (const char* valor : {"9.876.543.210,98", "1.777.777.777,77"}) {
            const std::vector<std::vector<PdfWord>> valores = Pilhas(words, valor, Alinhamento::Direita);
            ASSERT_FALSE(valores.empty()) << valor << " in " << Juntas(words);
            EXPECT_EQ(QuebrasForaDosGrupos(valores.front()), std::vector<std::string>{}) << valor;
            if (!total) total = valores.front().front();
        }
        std::vector<PdfWord> linha;
        for (const PdfWord& w : words)
            if (std::abs((w.yMin + w.yMax) / 2 - (total->yMin + total->yMax) / 2) < 2) linha.push_back(w);
        std::sort(linha.begin(), linha.end(), [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
        ASSERT_GE(linha.size(), 8u) << Juntas(linha);
        for (std::size_t i = 1; i < linha.size(); ++i)
            EXPECT_GE(linha[i].xMin, linha[i - 1].xMax - 0.2)
                << linha[i].text << " runs under " << linha[i - 1].text << " (" << Juntas(linha) << ")";
    }
}

// A cancelled invoice says so where it can be read: the status of the key
// box lies under the barcode's caption line, not behind the barcode; and a
// processed document that carries its own registered cancellation (an event
// reply 110111 with status 135 or 155 beside its authorisation) prints as
// cancelled without the caller saying so. A refused event, or one of another
// invoice, does not.
TEST_F(DanfeEdges, ACancelledInvoiceSaysSoWhereItCanBeRead) {
    const std::string original = LoadFileBytes(Sample(kSample01));
    const std::string chave = DigitsOnly(c.Nota(0).infNFe.ID);
    std::string outraChave = chave;
    outraChave[30] = outraChave[30] == '9' ? '8' : '9';
    auto comEvento = [&](const std::string& cStat, const std::string& key) {
        std::string xml = original;
        const std::string evento =
            "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><verAplic>SVRS</verAplic><cOrgao>53</cOrgao>"
            "<cStat>" + cStat + "</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" + key +
            "</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento><nSeqEvento>1</nSeqEvento>"
            "<dhRegEvento>2025-05-20T10:12:00-03:00</dhRegEvento><nProt>153250000123456</nProt></infEvento></retEvento>";
        xml.insert(xml.rfind("</nfeProc>"), evento);
        const std::filesystem::path file = dir.path() / ("evento" + cStat + key.substr(40) + ".xml");
        WriteFile(file, xml);
        c.Limpar();
        c.Carregar(file.string());
        return Copia();
    };
    const struct {
        const char* nome;
        std::string cStat, key;
        bool cancelada;
    } casos[] = {{"registered", "135", chave, true},
                 {"registered out of time", "155", chave, true},
                 {"refused", "573", chave, false},
                 {"another invoice", "135", outraChave, false}};
    for (const auto& caso : casos)
        for (const auto& [tipo, nome] : kLayouts) {
            SCOPED_TRACE(std::string(caso.nome) + " " + nome);
            auto nfe = comEvento(caso.cStat, caso.key);
            const std::vector<PdfWord> words = Palavras(*nfe, tipo);
            const std::string text = Juntas(words);
            EXPECT_EQ(Count(text, "CANCELADA"), caso.cancelada ? 2 : 0) << text;
            if (!caso.cancelada) continue;
            const PdfWord* acesso = Palavra(words, "ACESSO");
            ASSERT_NE(acesso, nullptr);
            // the key box's status is the smaller of the two (the other is the 20-point banner)
            std::vector<PdfWord> avisos;
            for (const PdfWord& w : words)
                if (w.text == "CANCELADA") avisos.push_back(w);
            ASSERT_EQ(avisos.size(), 2u);
            const PdfWord& caixa = avisos[0].yMax - avisos[0].yMin < avisos[1].yMax - avisos[1].yMin ? avisos[0] : avisos[1];
            EXPECT_GT(caixa.yMin, acesso->yMax) << "the key box's status lies under the barcode and the key";
        }
}

// The homologation notice stays inside the complementary information's box:
// no word of it crosses the divider into the authority's box, and it lies
// under the box's caption (sample 09 is a homologation invoice with a long
// complementary text).
TEST_F(DanfeEdges, TheHomologationNoticeStaysInsideTheComplementaryBox) {
    VREL_REQUIRE_PATH(SamplesDir() / "09_NFe65_NFCe_qrcode_signed_sigOK.xml");
    c.Limpar();
    c.Carregar(Sample("09_NFe65_NFCe_qrcode_signed_sigOK.xml"));
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        auto nfe = Copia();
        nfe->Ide.tpAmb = taHomologacao;
        nfe->InfAdic.infCpl += " Pedido 4512 entregue em duas remessas conforme combinado com o cliente";
        const std::vector<PdfWord> words = Palavras(*nfe, tipo);
        const PdfWord* fisco = Palavra(words, "RESERVADO");
        const PdfWord* titulo = Palavra(words, "COMPLEMENTARES");
        ASSERT_NE(fisco, nullptr);
        ASSERT_NE(titulo, nullptr);
        int vistas = 0;
        for (const PdfWord& w : words) {
            if (w.text != "AMBIENTE" && w.text != "HOMOLOGAÇÃO" && w.text != "VALOR" && w.text != "FISCAL") continue;
            if (w.yMin < titulo->yMax) continue;  // the other boxes' captions
            ++vistas;
            EXPECT_LT(w.xMax, fisco->xMin - 1) << w.text << " crosses into the authority's box";
        }
        EXPECT_GE(vistas, 4) << Juntas(words);
    }
}

// Long addresses, districts and carrier names, and the approximate-taxes
// caption, end inside their cells: the house number is printed, and no word
// reaches the caption of the next cell. A value too long for one line at 6
// points goes on to further lines of its cell, word for word.
TEST_F(DanfeEdges, LongBoxTextsEndInsideTheirCells) {
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        auto nfe = Copia();
        auto& e = nfe->Dest.EnderDest;
        e.xLgr = "AVENIDA PROFESSOR DOUTOR FRANCISCO DE ASSIS BRASILEIRO DO NASCIMENTO JUNIOR";
        e.nro = "98765";
        e.xBairro = "JARDIM DAS PALMEIRAS IMPERIAIS DO NORTE NOVO";
        nfe->Transp.Transporta.xNome = "TRANSPORTADORA RODOVIARIA INTERESTADUAL DE CARGAS FRACIONADAS XPTO";
        nfe->Total.ICMSTot.vTotTrib = Currency(1234.5);
        const std::vector<PdfWord> words = Palavras(*nfe, tipo);
        // a text from its first word (one no other text of the row has on),
        // and the first word of the next cell's caption
        const struct {
            std::string texto;
            const char* proxima;
        } casos[] = {{e.xLgr + ", " + e.nro, "BAIRRO"},
                     {e.xBairro, "CEP"},
                     {nfe->Transp.Transporta.xNome, "FRETE"},
                     {"APROX. DOS TRIBUTOS", "VALOR"}};
        for (const auto& caso : casos) {
            SCOPED_TRACE(caso.texto);
            std::vector<std::string> esperadas;
            std::istringstream partes(caso.texto);
            for (std::string w; partes >> w;) esperadas.push_back(w);
            const PdfWord* inicio = Palavra(words, esperadas.front());
            ASSERT_NE(inicio, nullptr) << Juntas(words);
            // the next cell's caption: on the caption row (above the value, or the caption's own row)
            const PdfWord* seguinte = nullptr;
            for (const PdfWord& p : words)
                if (p.text == caso.proxima && p.xMin > inicio->xMax && p.yMin <= inicio->yMin + 1 &&
                    inicio->yMin - p.yMin < 20 && (!seguinte || p.xMin < seguinte->xMin))
                    seguinte = &p;
            ASSERT_NE(seguinte, nullptr) << caso.proxima;
            // the text's words from its first one, line by line, in the cell
            std::vector<PdfWord> lidas;
            for (const PdfWord& p : words)
                if (std::find(esperadas.begin(), esperadas.end(), p.text) != esperadas.end() &&
                    p.xMin >= inicio->xMin - 1 && p.xMin < seguinte->xMin && p.yMin > inicio->yMin - 1 &&
                    p.yMin < inicio->yMin + 30)
                    lidas.push_back(p);
            std::sort(lidas.begin(), lidas.end(), [](const PdfWord& a, const PdfWord& b) {
                return std::abs(a.yMin - b.yMin) > 1 ? a.yMin < b.yMin : a.xMin < b.xMin;
            });
            std::vector<std::string> textos;
            for (const PdfWord& p : lidas) {
                textos.push_back(p.text);
                EXPECT_LT(p.xMax, seguinte->xMin - 1) << p.text << " runs into " << caso.proxima;
            }
            EXPECT_EQ(textos, esperadas);
        }
    }
}


// The portrait stub and issuer box with long names: the issuer's name (bold
// 10 pt) of about 33 characters fits its box or wraps there and never
// reaches "DOCUMENTO AUXILIAR"; the stub's sentence and summary stay left of
// the stub's divider and the summary ends with the whole total. The texts
// are placed as they were measured, so what fits when laid out fits when
// drawn.
TEST_F(DanfeEdges, LongIssuerNamesStayInsideTheStubAndTheIssuerBox) {
    const char* nomes[] = {"WMW COMERCIO DE MAQUINAS MODERNAS",  // 33 wide letters
                           "MAGAZINE MODAS WANDA & MONTEIRO MG",
                           "INDUSTRIA E COMERCIO DE PRODUTOS ALIMENTICIOS NOVA ESPERANCA LTDA"};
    // page pixels (96 dpi, from the 5 mm margin) to points
    const auto pontos = [](double px) { return (5 / 25.4 * 96 + px) * 0.75; };
    for (const auto& [nome, fonte] : {std::pair{nomes[0], nfTimesNewRoman}, std::pair{nomes[1], nfTimesNewRoman},
                                      std::pair{nomes[2], nfTimesNewRoman}, std::pair{nomes[2], nfCourierNew}}) {
        SCOPED_TRACE(std::string(nome) + (fonte == nfCourierNew ? " (Courier New)" : ""));
        danfe.Fonte().Nome = fonte;
        auto nfe = Copia();
        nfe->Emit.xNome = nome;
        nfe->Emit.xFant.clear();
        // the longest name an invoice carries (60 characters)
        nfe->Dest.xNome = "DISTRIBUIDORA DE MATERIAIS DE CONSTRUCAO MONTE MOR WWMM LTDA";
        danfe.ExibeResumoCanhoto = true;
        const std::vector<PdfWord> words = Palavras(*nfe, tiRetrato);
        const PdfWord* documento = Palavra(words, "DOCUMENTO");
        const PdfWord* data = Palavra(words, "DATA");
        ASSERT_TRUE(documento && data) << Juntas(words);
        const double divisor = pontos(605), caixa = pontos(272);
        bool total = false;
        for (const PdfWord& w : words) {
            // the stub: above "DATA DE RECEBIMENTO", left of the NF-e box
            if (w.yMax < data->yMin && w.xMin < divisor) {
                EXPECT_LT(w.xMax, divisor - 0.3) << w.text << " crosses the stub's divider";
                total = total || w.text == FormatCurrencyBrazilian(nfe->Total.ICMSTot.vNF);
            }
            // the issuer box: between the cut line and the nature of the operation
            if (w.yMin > data->yMax + 20 && w.yMax < documento->yMax + 40 && w.xMin < caixa) {
                EXPECT_LT(w.xMax, caixa - 0.3) << w.text << " leaves the issuer box";
                EXPECT_FALSE(w.xMax > documento->xMin && w.yMax > documento->yMin && w.yMin < documento->yMax)
                    << w.text << " over DOCUMENTO";
            }
        }
        EXPECT_TRUE(total) << "the summary's whole total: " << Juntas(words);
    }
}

// The issuer's address with every field at its largest, with the site and
// e-mail lines under it, in both layouts: every line prints, the last ones included (at the texts' 6-point
// floor the address took more lines than its place had, and the site and
// e-mail lines were cut away).
TEST_F(DanfeEdges, TheIssuersWholeAddressPrintsWithItsSiteAndEmail) {
    auto nfe = Copia();
    TenderEmit& e = nfe->Emit.EnderEmit;
    e.xLgr = "AVENIDA DOS BANDEIRANTES PAULISTAS DA REGIAO METROPOLITANA X";
    e.nro = "KM 123 LOTE 45 QUADRA 6 GALPAO 7 DOCA 8 KM 123 LOTE 45 QUADR";
    e.xCpl = "BLOCO B APARTAMENTO 1203 TORRE NORTE CONDOMINIO JARDIM BLOCO";
    e.xBairro = "JARDIM DAS PALMEIRAS IMPERIAIS DO NORTE DA CIDADE NOVA JARDI";
    e.xMun = "SAO JOSE DOS CAMPOS DE CIMA DO VALE DO PARAIBA PAULISTA SAOJ";
    danfe.Site = "www.sitedoemitente.com.br";
    danfe.Email = "faturamento@emitente.com.br";
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        const std::vector<PdfWord> words = Palavras(*nfe, tipo);
        for (const char* texto : {"www.sitedoemitente.com.br", "faturamento@emitente.com.br", "SAOJ"})
            EXPECT_NE(Palavra(words, texto), nullptr) << texto << " is not on page 1: " << Juntas(words);
    }
}

}  // namespace vrel::test

