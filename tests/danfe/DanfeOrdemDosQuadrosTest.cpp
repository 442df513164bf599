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
// value of each range is printed with a few steps. VREL_DANFE_OUT=<folder>
// keeps the PDFs.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CamposNoMaximo.h"
#include "DanfeSupport.h"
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

// One DANFE's settings.
struct Ajustes {
    int altura = 30;   // Altura Campos
    int demais = 8;    // Demais
    int razao = 8;     // Razão Social
    int endereco = 7;  // Endereço
    bool courier = false;
    bool canhotoNoRodape = false;
    bool expandeLogo = false;
    double margemVertical = 7, margemLateral = 5;  // mm
    std::string Nome() const {
        return "altura" + std::to_string(altura) + "-demais" + std::to_string(demais) + "-razao" +
               std::to_string(razao) + "-endereco" + std::to_string(endereco) + (courier ? "-courier" : "") +
               (canhotoNoRodape ? "-canhoto-rodape" : "") + (expandeLogo ? "-logo-expandido" : "") + "-margens" +
               std::to_string(static_cast<int>(margemVertical)) + "x" + std::to_string(static_cast<int>(margemLateral));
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

class DanfeOrdemDosQuadros : public DanfeTest {
protected:
    void SetUp() override {
        DanfeTest::SetUp();
        danfe.ExibeCampoFatura = true;
    }
    void Aplicar(const Ajustes& a) {
        danfe.AltLinhaComun = a.altura;
        danfe.Fonte().TamanhoFonteDemaisCampos = a.demais;
        danfe.Fonte().TamanhoFonteRazaoSocial = a.razao;
        danfe.Fonte().TamanhoFonteEndereco = a.endereco;
        danfe.Fonte().Nome = a.courier ? nfCourierNew : nfTimesNewRoman;
        danfe.PosCanhoto = a.canhotoNoRodape ? prRodape : prCabecalho;
        danfe.ExpandeLogoMarca = a.expandeLogo;
        danfe.SetMargemSuperior(a.margemVertical);
        danfe.SetMargemInferior(a.margemVertical);
        danfe.SetMargemEsquerda(a.margemLateral);
        danfe.SetMargemDireita(a.margemLateral);
    }
    std::string Imprimir(TNFe& nota, TvogTipoImpressao tipo, const std::string& nome) {
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nota);
        return GuardarPdf(danfe.ArquivoPDF(), dir.path(), nome);
    }
    // The invoice printed in both layouts with every setting of `casos`:
    // page 1 holds `quadros` in their order (the stub after the additional
    // data when it prints at the foot of a portrait page), no text under
    // its floor, none cut or on another.
    void Conferir(TNFe& nota, const std::string& prefixo, const std::vector<Ajustes>& casos,
                  const std::vector<Quadro>& quadros) {
        for (const Ajustes& a : casos)
            for (const auto& [tipo, layout] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"}}) {
                const std::string nome = prefixo + "-" + layout + "-" + a.Nome();
                SCOPED_TRACE(nome);
                Aplicar(a);
                const std::string pdf = Imprimir(nota, tipo, nome);
                const auto paginas = RunsDasPaginas(pdf);
                ASSERT_FALSE(paginas.empty());
                std::vector<Quadro> ordem = quadros;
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
                for (std::size_t p = 0; p < paginas.size(); ++p) {
                    EXPECT_EQ(AbaixoDe(paginas[p], 6, kLegendasMenores), std::vector<std::string>{})
                        << "page " << p + 1;
                    EXPECT_EQ(AbaixoDe(paginas[p], 5), std::vector<std::string>{}) << "page " << p + 1;
                }
                ConferirCelulas(pdf, pdf, dir.path());
            }
    }
};

const std::vector<Quadro> kTodos = {kDestinatario, kFatura,          kDuplicatas,     kImposto,
                                    kTransporte,   kItens,           kDadosAdicionais};

// Sample 01 (seven instalments, its volumes) at every step of the ranges.
TEST_F(DanfeOrdemDosQuadros, SampleOneAcrossTheSettingsPagesRanges) {
    Conferir(c.Nota(0), "amostra01", Varredura(), kTodos);
}

// The component's margins, from none to 20 mm, top and bottom and at the
// sides, at the ends of the line height's range.
TEST_F(DanfeOrdemDosQuadros, SampleOneAcrossTheMargins) {
    std::vector<Ajustes> casos;
    for (const auto& [vertical, lateral, altura] :
         {std::tuple{0.0, 5.0, 10}, std::tuple{0.0, 5.0, 100}, std::tuple{20.0, 5.0, 30}, std::tuple{7.0, 0.0, 30},
          std::tuple{7.0, 10.0, 10}, std::tuple{7.0, 20.0, 100}, std::tuple{20.0, 20.0, 30}}) {
        Ajustes a;
        a.margemVertical = vertical;
        a.margemLateral = lateral;
        a.altura = altura;
        casos.push_back(a);
    }
    Conferir(c.Nota(0), "margens", casos, kTodos);
}

// Every field of the boxes at its largest (three volumes), and 60 or 120
// instalments with the municipal service tax, at the ends of the ranges and
// the default.
TEST_F(DanfeOrdemDosQuadros, ExtremeInvoicesAtTheEndsOfTheRanges) {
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
    std::vector<std::string> textos;
    auto maximo = NotaNoMaximo(c.Nota(0), textos);
    maximo->Transp.Vol.New()->qVol = 3;
    Conferir(*maximo, "maximo", casos, kTodos);
    for (const int quantas : {60, 120}) {
        auto parcelas = NotaComItens(c.Nota(0), 3, true);
        while (parcelas->Cobr.Dup.Count() < quantas) {
            TDupCollectionItem& d = *parcelas->Cobr.Dup.New();
            d.nDup = std::to_string(parcelas->Cobr.Dup.Count());
            d.vDup = Currency(34078.23);
        }
        parcelas->Emit.IM = "12345678";
        parcelas->Total.ISSQNtot.vServ = Currency(1500);
        parcelas->Total.ISSQNtot.vBC = Currency(1500);
        parcelas->Total.ISSQNtot.vISS = Currency(75);
        Conferir(*parcelas, "parcelas" + std::to_string(quantas), casos,
                 {kDestinatario, kFatura, kDuplicatas, kImposto, kTransporte, kItens, kISSQN, kDadosAdicionais});
    }
}

}  // namespace
}  // namespace vrel::test
