// HTTP back-end TDFeHttpWinHttp: not offered by this build yet; it constructs and every
// request fails, naming it.
#pragma once

#include <memory>

#include "dfe_core/ssl/VrelDFeSSLPendente.h"

namespace vrel {

class TDFeHttpWinHttp : public TDFeSSLHttpPendente {
public:
    using TDFeSSLHttpPendente::TDFeSSLHttpPendente;
    std::string ClassName() const override { return "TDFeHttpWinHttp"; }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL& ADFeSSL) const override {
        return std::make_unique<TDFeHttpWinHttp>(ADFeSSL);
    }
};

}  // namespace vrel
