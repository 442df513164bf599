// The XML reader under the NF-e reader: any document text reads into a TNFe
// or raises the library's error; nothing else escapes.
#pragma once

#include "nfe_model/vogNFe.h"
#include "platform/Exception.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzNFeReader(const std::uint8_t* data, std::size_t size) {
    TNFe nfe;
    try {
        nfe.SetXMLString(AsText(data, size));
    } catch (const Exception&) {
        return;  // missing Id or version, malformed document: refused with a message
    }
    // A document read once reads the same way into the filled model.
    try {
        nfe.SetXMLString(AsText(data, size));
    } catch (const Exception&) {
        Require(false, "a document read once is refused the second time");
    }
}

}  // namespace vrel::fuzz
