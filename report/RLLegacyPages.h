// Pages of storage files of versions 1 and 2: a fixed layout of 120-byte
// records with a string table, converted to and from page surfaces. Every
// record, the companion record that follows each arc included, is counted in
// the page's record count on both sides.
#pragma once

#include <string>

#include "report/RLStreamIO.h"

namespace vrel {

// Reads one legacy page into the (cleared) surface; a string index outside
// the table, a damaged image or a short page raises ERLFileCorrupted.
void ReadLegacyPage(TRLReader& reader, TRLGraphicSurface& surface);
// The legacy record of a page.
std::string WriteLegacyPage(const TRLGraphicSurface& surface);

}  // namespace vrel
