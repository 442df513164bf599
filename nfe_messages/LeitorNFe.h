// The reader of the NF-e service messages and of the documents that hold
// their replies: the NF-e's elements are found by their namespace, under
// whatever prefix an authority writes them (<p:protNFe xmlns:p="...nfe">
// reads as <protNFe>), while an element of the same local name in another
// namespace is not taken for one of them.
#pragma once

#include <string>

#include "foundation/vogLeitor.h"
#include "nfe_model/vogProcNFe.h"

namespace vrel {

class TLeitorNFe : public TLeitor {
public:
    TLeitorNFe() : TLeitor(std::string(kNFeNamespaceURI)) {}
};

}  // namespace vrel
