// HTTP back-end TDFeHttpOpenSSL: not offered by this build yet; it constructs and every
// request fails, naming it.
#pragma once

#include <memory>

#include "dfe_core/ssl/VrelDFeSSLPendente.h"

namespace vrel {

class TDFeHttpOpenSSL : public TDFeSSLHttpPendente {
public:
    using TDFeSSLHttpPendente::TDFeSSLHttpPendente;
    std::string ClassName() const override { return "TDFeHttpOpenSSL"; }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL& ADFeSSL) const override {
        return std::make_unique<TDFeHttpOpenSSL>(ADFeSSL);
    }
};

}  // namespace vrel
