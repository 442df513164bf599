// The window's DANFE printer behind a unit of its own: the printer's header
// (through the report engine) and the NF-e configuration's header both name
// an enumeration value `opLiteral`, so they cannot meet in one unit. Callers
// hold the printer through this handle and reach its NF-e DANFE base here.
#pragma once

#include <memory>

namespace vrel {

class TVrelNFeDANFeRL;
class TVrelNFeDANFEClass;
struct TSettings;

struct TDANFePrinterDeleter {
    void operator()(TVrelNFeDANFeRL* printer) const;
};
using TDANFePrinterPtr = std::unique_ptr<TVrelNFeDANFeRL, TDANFePrinterDeleter>;

TDANFePrinterPtr CreateDANFePrinter();
TVrelNFeDANFEClass& DANFEClassOf(TVrelNFeDANFeRL& printer);
// The printer's own options: font sizes of the company name, the address and
// the other fields, the height of common lines and the watermark.
void ApplyDANFePrinterSettings(TVrelNFeDANFeRL& printer, const TSettings& settings);

}  // namespace vrel
