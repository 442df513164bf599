// Certificate back-end TDFeCapicom: not offered by this build yet; it constructs and
// refuses every operation, naming itself.
#pragma once

#include "dfe_core/ssl/VrelDFeSSLPendente.h"

namespace vrel {

class TDFeCapicom : public TDFeSSLCryptPendente {
public:
    using TDFeSSLCryptPendente::TDFeSSLCryptPendente;
    std::string ClassName() const override { return "TDFeCapicom"; }
};

}  // namespace vrel
