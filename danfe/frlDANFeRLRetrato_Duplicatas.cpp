// The portrait's instalments: the box (DUPLICATAS) holds up to 60 of them,
// four a row, or fewer rows where page 1 needs the room; those after its
// rows go on to a continuation band after the items, under the box's
// captions, so every instalment prints once and in order.
#include <algorithm>
#include <string>
#include <vector>

#include "danfe/frlDANFeRLRetrato.h"
#include "foundation/VrelUtil_DateTime.h"
#include "nfe_component/VrelNFe.h"

namespace vrel {

namespace {
constexpr int kPorLinha = 4;  // instalments in a row of the grid
constexpr const char* kContinuacao = "rlbFaturaContinuacao";
constexpr const char* kTituloContinuacao = "CONTINUAÇÃO DAS DUPLICATAS";

// The labels of the box's cell `i` (from 0): number, due date, value.
std::vector<std::string> CelulaDoQuadro(int i) {
    const std::string k = std::to_string(i + 1);
    return {"rllFatNum" + k, "rllFatData" + k, "rllFatValor" + k};
}

// The same labels of the continuation's cell for instalment `i`.
std::vector<std::string> CelulaDaContinuacao(int i) {
    const std::string k = std::to_string(i + 1);
    return {std::string(kContinuacao) + "Num" + k, std::string(kContinuacao) + "Data" + k,
            std::string(kContinuacao) + "Valor" + k};
}
}  // namespace

std::vector<std::string> TfrlDANFeRLRetrato::TextosDaDuplicata(int i) const {
    const TDupCollectionItem& dup = fpNFe->Cobr.Dup[i];
    return {dup.nDup, FormatDateBrazilian(dup.dVenc), Dinheiro(dup.vDup)};
}

void TfrlDANFeRLRetrato::Duplicatas() {
    const int n = fpNFe->Cobr.Dup.Count();
    Banda("rlbFatura")->Visible = n > 0;
    // a due date prints whole on one line at the cells' floor (broken, it
    // reads as no date): its cell takes what it lacks from the value's on
    // its right, which keeps room for a group of digits and its mark (a
    // value goes on at its group separators; the number's cell holds its
    // heading); the value's heading keeps its right edge. The continuation's
    // cells take the box's places, so every instalment's date is measured.
    std::vector<std::string> datas;
    for (int i = 0; i < n; ++i) datas.push_back(TextosDaDuplicata(i)[1]);
    const TRLMemo& data = M("rllFatData1");
    const TRLMemo& valor = M("rllFatValor1");
    const int falta = std::min(
        LarguraEmUmaLinha(datas, data.Font(), data.Alignment) - data.Width(),
        valor.Width() - LarguraEmUmaLinha({std::string("000.") + kNumeroContinua}, valor.Font(), valor.Alignment));
    if (falta > 0)
        for (int i = 1; i <= kCelulasDeDuplicatas; ++i) {
            TRLCustomControl& d = M("rllFatData" + std::to_string(i));
            TRLCustomControl& v = M("rllFatValor" + std::to_string(i));
            d.SetWidth(d.Width() + falta);
            v.SetBounds(v.Left() + falta, v.Top(), v.Width() - falta, v.Height());
        }
    PreencherDuplicatas(std::min(n, kCelulasDeDuplicatas));
}

void TfrlDANFeRLRetrato::PreencherDuplicatas(int noQuadro) {
    linhasDeDuplicatas_ = (noQuadro + kPorLinha - 1) / kPorLinha;
    std::vector<std::vector<std::string>> textos;
    for (int i = 0; i < noQuadro; ++i) textos.push_back(TextosDaDuplicata(i));
    PreencherGrade(*Banda("rlbFatura"), textos, kCelulasDeDuplicatas, CelulaDoQuadro);
}

void TfrlDANFeRLRetrato::DuplicatasNoQuadro(int linhas) {
    const int noQuadro = std::clamp(linhas * kPorLinha, 0, std::min(fpNFe->Cobr.Dup.Count(), kCelulasDeDuplicatas));
    PreencherDuplicatas(noQuadro);
    ContinuarDuplicatas(noQuadro);
}

TRLBand& TfrlDANFeRLRetrato::ContinuacaoDasDuplicatas() {
    if (TRLBand* feita = Banda(kContinuacao)) return *feita;
    // the box's title strip, column captions and lines, built once the
    // layout has its widths
    TRLBand& quadro = *Banda("rlbFatura");
    TRLBand& b = *NovaBanda(kContinuacao, btSummary, quadro.Height());
    for (TRLControl* filho : quadro.Children()) {
        const auto* legenda = dynamic_cast<const TRLLabel*>(filho);
        if (!legenda) continue;
        const bool titulo = legenda->Name() == "rlbFaturaTitulo";
        TRLLabel* copia = Rotulo(b, legenda->Name() + "Continuacao", legenda->Left(), legenda->Top(), legenda->Width(),
                                 legenda->Height(), titulo ? kTituloContinuacao : legenda->Caption(), 7, false,
                                 legenda->Alignment, titulo ? 30 : 10);
        copia->SetFont(legenda->Font());
        copia->SetWordWrap(legenda->WordWrap());
        copia->Visible = legenda->Visible;
        ComoNaDireita(*copia, *legenda);
    }
    tracos_[&b] = tracos_[&quadro];
    return b;
}

void TfrlDANFeRLRetrato::ContinuarDuplicatas(int de) {
    const int n = fpNFe->Cobr.Dup.Count();
    TRLBand* feita = Banda(kContinuacao);
    if (de >= n && !feita) return;
    TRLBand& b = ContinuacaoDasDuplicatas();
    b.Visible = de < n;
    // the cells of instalments the box shows now stay empty and hidden
    for (int i = 0; i < std::min(de, n); ++i)
        for (const std::string& nome : CelulaDaContinuacao(i))
            if (TRLCustomControl* c = Controle(nome)) c->Visible = false;
    // each cell in its column's place and font, as the box's cells are
    std::vector<std::vector<TRLCustomControl*>> linhas;
    for (int i = de; i < n; ++i) {
        const int coluna = (i - de) % kPorLinha;
        if (coluna == 0) linhas.emplace_back();
        const std::vector<std::string> nomes = CelulaDaContinuacao(i), modelos = CelulaDoQuadro(coluna);
        const std::vector<std::string> textos = TextosDaDuplicata(i);
        for (std::size_t j = 0; j < nomes.size(); ++j) {
            const TRLMemo& modelo = M(modelos[j]);
            auto* celula = static_cast<TRLMemo*>(Controle(nomes[j]));
            if (!celula) celula = CelulaDeGrade(b, nomes[j], 0, 0, 1, modelo.Alignment);
            celula->SetBounds(modelo.Left(), celula->Top(), modelo.Width(), celula->Height());
            celula->SetFont(modelo.Font());
            celula->EditFont().SetSize(celulas_.Tamanho(modelo));
            celula->Visible = true;
            CaberNaCelula(*celula, textos[j], j + 1 == nomes.size() ? TQuebraDePalavra::Grupos : TQuebraDePalavra::Caracteres);
            linhas.back().push_back(celula);
        }
    }
    EmpilharGrade(b, linhas);
}

}  // namespace vrel
