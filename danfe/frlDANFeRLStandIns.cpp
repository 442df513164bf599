/*
 * Gives the simplified layout a factory that ends in an EVrelNFeException carrying the layout's
 * name, so its caller gets no form back.
 */
#include "danfe/frlDANFeRLStandIns.h"

#include <string>

#include "nfe_model/VrelDFeException.h"

namespace vrel {

namespace {
[[noreturn]] void Indisponivel(const std::string& layout) {
    throw EVrelNFeException("Layout " + layout + " ainda não disponível nesta versão");
}
}  // namespace

std::unique_ptr<TfrlDANFeRL> TfrlDANFeRLSimplificado::Criar() {
    Indisponivel("DANFE simplificado (TfrlDANFeRLSimplificado)");
}

}  // namespace vrel
