// A blank A4 page surface at the screen's 96 pixels per inch, portrait or
// landscape, for the tests that print pages made by hand.
#pragma once

#include <memory>

#include "report/RLMetaFile.h"

namespace vrel::test {

inline std::unique_ptr<TRLGraphicSurface> NewA4Page(bool landscape) {
    auto page = std::make_unique<TRLGraphicSurface>();
    page->SetPaperWidth(210);
    page->SetPaperHeight(297);
    page->SetOrientation(landscape ? 2 : 1);
    page->Width = landscape ? 1123 : 794;
    page->Height = landscape ? 794 : 1123;
    return page;
}

}  // namespace vrel::test
