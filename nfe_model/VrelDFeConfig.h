// What the fiscal-document utilities read of a fiscal component, declared
// here so that this layer never depends on the component itself: the
// component implements IVrelDFeConfig and hands itself to the utilities.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/vogAuxiliar.h"

namespace vrel {

// Digests of the signing layer. The signature template distinguishes
// dgstSHA256 and dgstSHA512 and takes every other value as SHA-1.
enum TSSLDgst : std::uint8_t { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };

// The web-service part of a fiscal component's configuration, as far as the
// utilities read it.
class IVrelDFeConfig {
public:
    virtual ~IVrelDFeConfig() = default;

    // The component's time-zone setting (owned by the component; mode
    // tzSistema and an empty offset until its configuration is read).
    virtual const TTimeZoneConf& TimeZoneConf() const = 0;
    // Two-letter abbreviation of the component's state.
    virtual std::string UF() const = 0;
};

}  // namespace vrel
