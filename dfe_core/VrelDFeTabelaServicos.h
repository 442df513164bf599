// The services table held in memory: sections and keys as read from its INI
// text, indexed by their upper-case names so that a lookup is a few hash
// reads instead of a walk over the lines.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/IniFile.h"

namespace vrel {

class TTabelaServicos {
public:
    struct TSecao {
        std::string Nome;
        // Upper-case key and value, in table order (repeated keys included).
        std::vector<std::pair<std::string, std::string>> Chaves;
        // Upper-case key -> position of its first line in Chaves.
        std::unordered_map<std::string, std::size_t> Indice;

        // The value of the key (any letter case); empty when absent.
        const std::string& Valor(std::string_view chave) const;
    };

    void Carregar(const TMemIniFile& ini);
    bool Carregada() const { return FCarregada; }
    // The section (any letter case); nullptr when absent.
    const TSecao* Secao(std::string_view nome) const;

private:
    std::vector<TSecao> FSecoes;
    std::unordered_map<std::string, std::size_t> FIndice;
    bool FCarregada = false;
};

}  // namespace vrel
