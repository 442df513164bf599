/*
 * Adapts TVrelIBGE, which keeps the matches of a search in its own Cidades list, to an interface
 * that returns them by value: each search is followed at once by Found, which copies the list.
 */
#include "nfe_model/VrelDFeUtil_IBGE.h"

#include <utility>

namespace vrel {

TIBGEMunicipioLookup::TIBGEMunicipioLookup() : ibge_(std::make_unique<TVrelIBGE>()) {}

TIBGEMunicipioLookup::~TIBGEMunicipioLookup() = default;

std::string TIBGEMunicipioLookup::CacheArquivo() { return ibge_->CacheArquivo(); }

void TIBGEMunicipioLookup::SetCacheArquivo(const std::string& value) { ibge_->SetCacheArquivo(value); }

std::vector<TMunicipioEncontrado> TIBGEMunicipioLookup::BuscarPorCodigo(int codMunicipio) {
    ibge_->BuscarPorCodigo(codMunicipio);
    return Found();
}

std::vector<TMunicipioEncontrado> TIBGEMunicipioLookup::BuscarPorNome(const std::string& nome, const std::string& uf,
                                                                       bool exact) {
    ibge_->BuscarPorNome(nome, uf, exact);
    return Found();
}

std::vector<TMunicipioEncontrado> TIBGEMunicipioLookup::Found() const {
    std::vector<TMunicipioEncontrado> found;
    found.reserve(static_cast<std::size_t>(ibge_->Cidades().Count()));
    for (const auto& city : ibge_->Cidades()) found.push_back({city->CodMunicipio, city->Municipio, city->UF});
    return found;
}

void RegisterIBGEMunicipioLookup(TIBGELookupSetup setup) {
    // The closure keeps setup, so it runs again for every lookup created later.
    SetMunicipioLookupFactory([setup = std::move(setup)]() -> std::unique_ptr<IMunicipioLookup> {
        auto lookup = std::make_unique<TIBGEMunicipioLookup>();
        // An empty std::function would throw if called. SharedIBGE sets the cache folder
        // afterwards, so of a cache path chosen here only the file name lasts.
        if (setup) setup(lookup->IBGE());
        return lookup;
    });
}

}  // namespace vrel
