// What the DANFE printer reads of the linked NF-e component, kept in a unit of
// its own: the component's headers and the report engine's headers cannot be
// included in one translation unit (two unscoped enumerations share the name
// opLiteral).
#pragma once

#include <string>
#include <vector>

namespace vrel {

class TVrelNFe;
class TNFe;

// Every invoice loaded in the component's collection, in collection order
// (none without a component).
std::vector<TNFe*> NotasCarregadas(const TVrelNFe* AVrelNFe);
// The 36-digit data key of a security-form contingency DANFE (empty without a
// component).
std::string ChaveContingenciaDANFE(const TVrelNFe* AVrelNFe, const TNFe& ANFe);

}  // namespace vrel
