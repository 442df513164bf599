// A blank A4 page surface at the screen's 96 pixels per inch, portrait or
// landscape, for the tests that print pages made by hand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/RLGraphicStorage.h"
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

// A storage (owned through its user) of A4 pages, each with one text per
// entry of its line at 100 pixels from the left, one under the other.
inline TRLGraphicStorage* PagesWithTexts(TComponent& user, const std::vector<std::vector<std::string>>& texts,
                                         bool landscapeSecond = false) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create(&user);
    storage->SetJobTitle("Misto");
    for (std::size_t p = 0; p < texts.size(); ++p) {
        auto page = NewA4Page(landscapeSecond && p == 1);
        page->Font.SetName("Arial");
        page->Font.SetSize(12);
        int y = 100;
        for (const std::string& text : texts[p]) {
            page->TextOut(100, y, text);
            y += 40;
        }
        storage->Add(std::move(page));
    }
    return storage;
}

}  // namespace vrel::test
