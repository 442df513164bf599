// The municipality lookup of the fiscal-document utilities over TVrelIBGE:
// IBGE's public localities service with its local cache file. Installing it
// (RegisterIBGEMunicipioLookup) makes SharedIBGE, LookupMunicipalityByCode
// and LookupMunicipalityCode search through one process-wide TVrelIBGE.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/VrelIBGE.h"
#include "nfe_model/VrelDFeUtil.h"

namespace vrel {

// IMunicipioLookup over one owned TVrelIBGE (no owner component). Errors of
// the lookup (EVrelIBGEException, EVrelHTTPError, the JSON errors) pass
// through as they are.
class TIBGEMunicipioLookup : public IMunicipioLookup {
public:
    TIBGEMunicipioLookup();
    ~TIBGEMunicipioLookup() override;
    TIBGEMunicipioLookup(const TIBGEMunicipioLookup&) = delete;
    TIBGEMunicipioLookup& operator=(const TIBGEMunicipioLookup&) = delete;

    // The lookup component itself (settings, lists, events).
    TVrelIBGE& IBGE() { return *ibge_; }

    std::string CacheArquivo() override;
    void SetCacheArquivo(const std::string& value) override;
    // BuscarPorCodigo / BuscarPorNome of the component, its Cidades as the result.
    std::vector<TMunicipioEncontrado> BuscarPorCodigo(int codMunicipio) override;
    std::vector<TMunicipioEncontrado> BuscarPorNome(const std::string& nome, const std::string& uf,
                                                     bool exact) override;

private:
    std::vector<TMunicipioEncontrado> Found() const;

    std::unique_ptr<TVrelIBGE> ibge_;
};

// Prepares each TVrelIBGE the shared lookup is created with (the service's
// address, time-outs, search options).
using TIBGELookupSetup = std::function<void(TVrelIBGE& ibge)>;

// Installs TIBGEMunicipioLookup as what SharedIBGE creates the shared lookup
// with, applying setup (when given) to its TVrelIBGE. A shared lookup made
// before is dropped.
void RegisterIBGEMunicipioLookup(TIBGELookupSetup setup = {});

}  // namespace vrel
