// The portrait's instalments and payments: the instalments' box
// (DUPLICATAS) holds up to 60 of them, four a row, or fewer rows where page
// 1 needs the room, the payments' box (PAGAMENTO) 16; those after their
// boxes' rows go on to a continuation band after the items, under copies of
// the box's title and captions, repeated on every page the band reaches,
// so every entry prints once and in order.
#include <algorithm>
#include <string>
#include <vector>

#include "danfe/frlDANFeRLRetrato.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_component/VrelNFe.h"

namespace vrel {

namespace {
constexpr int kPorLinha = 4;  // entries in a row of the grids

// The labels of the instalments' box cell `i` (from 0): number, due date,
// value.
std::vector<std::string> CelulaDaDuplicata(int i) {
    const std::string k = std::to_string(i + 1);
    return {"rllFatNum" + k, "rllFatData" + k, "rllFatValor" + k};
}

// The labels of the payments' box cell `i` (from 0): description, value.
std::vector<std::string> CelulaDoPagamento(int i) {
    const std::string k = std::to_string(i);
    return {"RLPagDescricao" + k, "RLPagValor" + k};
}
}  // namespace

TfrlDANFeRLRetrato::TListaEmGrade TfrlDANFeRLRetrato::ListaDeDuplicatas() const {
    return {"rlbFatura", "rlbFaturaContinuacao", "CONTINUAÇÃO DAS DUPLICATAS", CelulaDaDuplicata,
            [this](int i) { return TextosDaDuplicata(i); }, fpNFe->Cobr.Dup.Count()};
}

TfrlDANFeRLRetrato::TListaEmGrade TfrlDANFeRLRetrato::ListaDePagamentos() const {
    return {"rlbPagamentoReal", "rlbPagamentoContinuacao", "CONTINUAÇÃO DOS PAGAMENTOS", CelulaDoPagamento,
            [this](int i) {
                const TpagCollectionItem& p = fpNFe->pag[i];
                return std::vector<std::string>{LeftChars(FormaPagamentoToDescription(p.tPag, p.xPag), 22),
                                                Dinheiro(p.vPag)};
            },
            fpNFe->pag.Count()};
}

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
    PreencherGrade(*Banda("rlbFatura"), textos, kCelulasDeDuplicatas, CelulaDaDuplicata);
}

void TfrlDANFeRLRetrato::DuplicatasNoQuadro(int linhas) {
    const int noQuadro = std::clamp(linhas * kPorLinha, 0, std::min(fpNFe->Cobr.Dup.Count(), kCelulasDeDuplicatas));
    PreencherDuplicatas(noQuadro);
    ContinuarLista(ListaDeDuplicatas(), noQuadro);
}

TRLBand& TfrlDANFeRLRetrato::ContinuacaoDaLista(const TListaEmGrade& lista) {
    if (TRLBand* feita = Banda(lista.continuacao)) return *feita;
    // the box's title strip, column captions and lines, built once the
    // layout has its widths
    TRLBand& quadro = *Banda(lista.quadro);
    TRLBand& b = *NovaBanda(lista.continuacao, btSummary, quadro.Height());
    const std::string tituloDoQuadro = std::string(lista.quadro) + "Titulo";
    for (TRLControl* filho : quadro.Children()) {
        const auto* legenda = dynamic_cast<const TRLLabel*>(filho);
        if (!legenda) continue;
        const bool titulo = legenda->Name() == tituloDoQuadro;
        TRLLabel* copia = Rotulo(b, legenda->Name() + "Continuacao", legenda->Left(), legenda->Top(), legenda->Width(),
                                 legenda->Height(), titulo ? lista.titulo : legenda->Caption(), 7, false,
                                 legenda->Alignment, titulo ? 30 : 10);
        copia->SetFont(legenda->Font());
        copia->SetWordWrap(legenda->WordWrap());
        copia->Visible = legenda->Visible;
        ComoNaDireita(*copia, *legenda);
    }
    tracos_[&b] = tracos_[&quadro];
    // a list longer than a page goes on under its title and captions
    b.SetRepeatedHeading(kTopoDaGrade);
    return b;
}

void TfrlDANFeRLRetrato::ContinuarLista(const TListaEmGrade& lista, int de) {
    const int n = lista.n;
    TRLBand* feita = Banda(lista.continuacao);
    if (de >= n && !feita) return;
    TRLBand& b = ContinuacaoDaLista(lista);
    b.Visible = de < n;
    // the continuation's cell `i`: the box's labels with the entry's number
    const auto celula = [&](int i) {
        std::vector<std::string> nomes;
        const std::string k = std::to_string(i + 1);
        for (std::size_t j = 0; j < lista.celula(0).size(); ++j)
            nomes.push_back(std::string(lista.continuacao) + std::to_string(j) + "_" + k);
        return nomes;
    };
    // the cells of entries the box shows now stay empty and hidden
    for (int i = 0; i < std::min(de, n); ++i)
        for (const std::string& nome : celula(i))
            if (TRLCustomControl* c = Controle(nome)) c->Visible = false;
    // each cell in its column's place and font, as the box's cells are
    std::vector<std::vector<TRLCustomControl*>> linhas;
    for (int i = de; i < n; ++i) {
        const int coluna = (i - de) % kPorLinha;
        if (coluna == 0) linhas.emplace_back();
        const std::vector<std::string> nomes = celula(i), modelos = lista.celula(coluna);
        const std::vector<std::string> textos = lista.textos(i);
        for (std::size_t j = 0; j < nomes.size(); ++j) {
            const TRLMemo& modelo = M(modelos[j]);
            auto* c = static_cast<TRLMemo*>(Controle(nomes[j]));
            if (!c) c = CelulaDeGrade(b, nomes[j], 0, 0, 1, modelo.Alignment);
            c->SetBounds(modelo.Left(), c->Top(), modelo.Width(), c->Height());
            c->SetFont(modelo.Font());
            c->EditFont().SetSize(celulas_.Tamanho(modelo));
            c->Visible = true;
            CaberNaCelula(*c, textos[j], j + 1 == nomes.size() ? TQuebraDePalavra::Grupos : TQuebraDePalavra::Caracteres);
            linhas.back().push_back(c);
        }
    }
    EmpilharGrade(b, linhas);
}

}  // namespace vrel
