// The web-service container without its operations: every call that would
// reach the tax authority says that the web services are not available.
#include "nfe_component/VrelNFeWebServices.h"

#include "nfe_model/VrelDFeException.h"

namespace vrel {

namespace {

[[noreturn]] void SemWebServices(const char* operacao) {
    throw EVrelNFeException(std::string("TWebServices.") + operacao +
                            ": web services da NF-e não disponíveis nesta versão");
}

}  // namespace

TWebServices::TWebServices(TVrelNFe& AOwner) : FOwner(AOwner) {}

bool TWebServices::Envia(int, bool, bool) { SemWebServices("Envia"); }

void TWebServices::Inutiliza(const std::string&, const std::string&, int, int, int, int, int) {
    SemWebServices("Inutiliza");
}

}  // namespace vrel
