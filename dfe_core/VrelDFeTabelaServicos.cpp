/*
 * Copies an INI text into vectors that keep its order and adds hash indexes from upper-case name
 * to position. Positions stay right while the vectors grow, but Carregar rebuilds everything, so
 * pointers obtained from Secao before it must not be used afterwards.
 */
#include "dfe_core/VrelDFeTabelaServicos.h"

#include "platform/Text.h"

namespace vrel {

const std::string& TTabelaServicos::TSecao::Valor(std::string_view chave) const {
    // Static, so the reference returned for an absent key stays valid.
    static const std::string vazio;
    const auto it = Indice.find(UpperCase(chave));
    return it == Indice.end() ? vazio : Chaves[it->second].second;
}

void TTabelaServicos::Carregar(const TMemIniFile& ini) {
    FSecoes.clear();
    FIndice.clear();
    for (TIniDocument::Section& s : ini.ReadAll()) {
        TSecao secao;
        secao.Nome = std::move(s.Name);
        secao.Chaves.reserve(s.Values.size());
        for (auto& [chave, valor] : s.Values) {
            secao.Chaves.emplace_back(UpperCase(chave), std::move(valor));
            // emplace ignores a key already present, which keeps the first line's position.
            secao.Indice.emplace(secao.Chaves.back().first, secao.Chaves.size() - 1);
        }
        FIndice.emplace(UpperCase(secao.Nome), FSecoes.size());
        FSecoes.push_back(std::move(secao));
    }
    FCarregada = true;
}

const TTabelaServicos::TSecao* TTabelaServicos::Secao(std::string_view nome) const {
    const auto it = FIndice.find(UpperCase(nome));
    return it == FIndice.end() ? nullptr : &FSecoes[it->second];
}

}  // namespace vrel
