// The transport box's volumes across pages: the box prints where the
// DANFE's order puts it with the volumes that fit there, and the rest go on
// to bands after it, a page's worth each, under the volumes' captions.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "danfe/VrelNFeDANFeRL.h"
#include "danfe/frlDANFeRLRetrato.h"

namespace vrel {

int TfrlDANFeRLRetrato::TPilhaDeVolumes::Empilhar(int altura) {
    if (primeiro_) {
        primeiro_ = false;
        const bool umaLinha = altura <= umaLinhaDeValor_ && legendas_ <= kAlturaLegenda;
        fundo_ = std::max(fundo_, topo_ + 1 + legendas_ + (umaLinha ? 0 : kFolgaDaLegenda) + altura);
        return fundo_ - altura;
    }
    regras_.push_back(fundo_ + kFolgaEntreVolumes / 2);
    const int topo = fundo_ + kFolgaEntreVolumes;
    fundo_ = topo + std::max(umaLinhaDeValor_, altura);
    return topo;
}

namespace {
constexpr int kFaixa = 12;  // the title strip above a box
// The DANFE's continuation title of the volumes.
constexpr const char* kTituloContinuacao = "CONTINUAÇÃO DOS VOLUMES TRANSPORTADOS";
}  // namespace

void TfrlDANFeRLRetrato::DividirVolumes() {
    TRLBand& transp = *Banda("rlbTransp");
    const auto quadro = quadros_.find(&transp);
    if (!transp.Visible || quadro == quadros_.end()) return;
    const int base = quadro->second.first, linhas = quadro->second.second;
    // each volume's values, by volume; the row they share
    std::vector<std::vector<std::size_t>> valores;
    int linhaDosVolumes = -1;
    for (std::size_t i = 0; i < naLinha_.size(); ++i) {
        const TNaLinha& n = naLinha_[i];
        if (!n.deVolume || n.c->Parent() != &transp) continue;
        linhaDosVolumes = n.linha;
        if (n.volume >= static_cast<int>(valores.size())) valores.resize(static_cast<std::size_t>(n.volume) + 1);
        valores[static_cast<std::size_t>(n.volume)].push_back(i);
    }
    // the volumes end the box: a row after them would be split from it
    if (valores.size() < 2 || linhaDosVolumes != linhas - 1) return;
    const int volumes = static_cast<int>(valores.size());
    // each volume's line as the rows laid it out, and the captions above them
    std::vector<int> alturas(valores.size(), 0);
    for (std::size_t v = 0; v < valores.size(); ++v)
        for (const std::size_t i : valores[v]) alturas[v] = std::max(alturas[v], naLinha_[i].c->Height());
    std::vector<const TNaLinha*> legendas;
    int alturaDasLegendas = 0;
    for (const TNaLinha& n : naLinha_)
        if (!n.valor && n.c->Parent() == &transp && n.base == base && n.linha == linhaDosVolumes) {
            legendas.push_back(&n);
            if (n.c->Visible) alturaDasLegendas = std::max(alturaDasLegendas, n.c->Height());
        }
    const std::vector<int>& linhasDoQuadro = alturasDasLinhas_[&transp];
    int topoDaLinha = base;
    for (int i = 0; i < linhaDosVolumes; ++i) topoDaLinha += linhasDoQuadro[static_cast<std::size_t>(i)];
    const int subida = SubidaDoQuadro(transp);
    // The band's height with the volumes from `de` on in a row starting at
    // `topo`: the first `ate` volumes past `de` that fit `altura`, at least
    // one.
    const auto quantosCabem = [&](int topo, int de, int altura) {
        TPilhaDeVolumes pilha(topo, topo + alturaDaLinha_ - 1, alturaDasLegendas, UmaLinhaDeValor());
        int ate = de;
        while (ate < volumes) {
            pilha.Empilhar(alturas[static_cast<std::size_t>(ate)]);
            if (pilha.Fundo() + kAbaixoDaUltimaLinha - subida > altura) break;
            ++ate;
        }
        return ate;
    };

    // The pages as the report fills them: page 1 under its headers (the
    // stub and the issuer), later pages under the issuer alone; every page
    // keeps the room of the footers it shows (the additional data and the
    // service tax only page 1's).
    const TRect margens = RLNFe().GetMarginsInPixels();
    const int corpo = RLNFe().PaperSizeInPixels().Y - margens.Top - margens.Bottom;
    const std::set<const TRLSite*> canhoto{Banda("rlbReciboHeader"), Banda("rlbReciboHeaderBarra"),
                                           Banda("rlbDivisaoRecibo")};
    const std::set<const TRLSite*> rodapesDaPrimeira{Banda("rlbDadosAdicionais"), Banda("rlbISSQN")};
    int cabecalhos = 0, cabecalhosDepois = 0, rodapes = 0, rodapesDepois = 0;
    for (const auto& [nome, banda] : bandas_) {
        if (!banda->Visible || banda->Parent() != &RLNFe()) continue;
        const TRLBandType tipo = banda->BandType();
        if (tipo == btHeader) {
            cabecalhos += banda->Height();
            // the stub prints on page 1 only
            if (!canhoto.count(banda)) cabecalhosDepois += banda->Height();
        } else if (tipo == btFooter || tipo == btColumnFooter) {
            // a stub at the page's foot keeps its room on every page
            rodapes += banda->Height();
            if (!rodapesDaPrimeira.count(banda)) rodapesDepois += banda->Height();
        }
    }
    const int paginaSeguinte = corpo - rodapesDepois - cabecalhosDepois;
    // the boxes before the transport box, each on the page it fits
    int linha = cabecalhos, limite = corpo - rodapes;
    bool vazia = true;  // nothing but the headers on the page yet
    for (TRLSite* banda : BandasNaOrdem()) {
        if (banda == &transp) break;
        const auto* b = ControlCast<TRLCustomBand>(banda);
        if (!banda->Visible || !b || b->BandType() != btTitle) continue;
        if (linha + banda->Height() > limite && !vazia) {
            linha = cabecalhosDepois;
            limite = corpo - rodapesDepois;
        }
        linha += banda->Height();
        vazia = false;
    }
    // the box with the volumes that fit where it prints, on the next page
    // when not even its first volume does
    int fim = quantosCabem(topoDaLinha, 0, limite - linha);
    if (fim == 0 && !vazia) fim = quantosCabem(topoDaLinha, 0, paginaSeguinte);
    fim = std::max(fim, 1);
    if (fim >= volumes) return;

    // the rest, a page's worth in each band after the box
    const TRLLabel& tituloDoQuadro = L("rllTituloTransp");
    std::vector<TTraco> divisores;
    for (const TTraco& t : tracos_[&transp])
        if (t.base == base && t.linha == linhaDosVolumes) divisores.push_back(t);
    for (int de = fim; de < volumes;) {
        const int ate = std::max(de + 1, quantosCabem(kFaixa, de, paginaSeguinte));
        const std::string nome = "rlbTranspVolumes" + std::to_string(bandasDeVolumes_.size() + 1);
        TRLBand& b = *NovaBanda(nome, btTitle, transp.Height());
        bandasDeVolumes_.push_back(&b);
        TRLLabel* titulo = Rotulo(b, nome + "Titulo", tituloDoQuadro.Left(), tituloDoQuadro.Top(), tituloDoQuadro.Width(),
                                  tituloDoQuadro.Height(), kTituloContinuacao, 7, true, taLeftJustify, 30);
        titulo->SetFont(tituloDoQuadro.Font());
        titulo->Visible = tituloDoQuadro.Visible;
        ComoNaDireita(*titulo, tituloDoQuadro);
        // the captions and the dividers of the volumes' row, one row of this band
        for (const TNaLinha* n : legendas) {
            const auto& legenda = static_cast<const TRLLabel&>(*n->c);
            TRLLabel* copia = Rotulo(b, legenda.Name() + "_" + std::to_string(bandasDeVolumes_.size()), legenda.Left(),
                                     legenda.Top(), legenda.Width(), legenda.Height(), legenda.Caption(), 6, false,
                                     legenda.Alignment, 10);
            copia->SetFont(legenda.Font());
            copia->SetWordWrap(legenda.WordWrap());
            copia->Visible = legenda.Visible;
            ComoNaDireita(*copia, legenda);
            naLinha_.push_back({copia, kFaixa, 0, false});
        }
        for (TTraco t : divisores) {
            t.base = kFaixa;
            t.linha = 0;
            tracos_[&b].push_back(t);
        }
        Quadro(b, kFaixa, 1);
        // the volumes' values move to this band
        for (int v = de; v < ate; ++v)
            for (const std::size_t i : valores[static_cast<std::size_t>(v)]) {
                TNaLinha& n = naLinha_[i];
                n.c->SetParent(&b);
                n.base = kFaixa;
                n.linha = 0;
                n.volume = v - de;
            }
        PrepararBandaDeVolumes(b);
        de = ate;
    }
    DisporLinhas();
}

}  // namespace vrel
