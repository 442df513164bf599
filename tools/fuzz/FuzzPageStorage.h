// Page files and their PDF export: any bytes load as a set of pages or are
// refused with the library's error, leaving no page behind. Each page record
// of a file is copied once, so the pages' temporary file never outgrows the
// file that was read. The pages that load are read back and exported to PDF;
// a page the export cannot draw (a damaged picture) is refused with the
// library's error, never a crash.
#pragma once

#include <string>

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "report/RLGraphicStorage.h"
#include "report/RLPDFFilter.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzPageStorage(const std::uint8_t* data, std::size_t size) {
    // The storage frees itself when its last user goes: the holder's user
    // keeps it alive while the PDF filter links and unlinks itself.
    struct THolder {
        TComponent user;
        TRLGraphicStorage* storage = TRLGraphicStorage::Create(&user);
    } holder;
    TRLGraphicStorage& storage = *holder.storage;
    TStringStream file(AsText(data, size));
    try {
        storage.LoadFromStream(file);
    } catch (const Exception&) {
        Require(storage.PageCount() == 0, "a refused file leaves no page behind");
        return;
    }
    // Files of versions 3 and 4 hold the records as the temporary file does.
    if (storage.FileVersion() >= 3 && storage.PageCount() > 0)
        Require(FileSize(storage.TempFileName()) <= static_cast<std::int64_t>(size),
                "each page record is copied once");
    for (int i = 0; i < storage.PageCount(); ++i) (void)storage.Pages(i);
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TStringStream out;
    try {
        pdf.FilterPages(storage, out);
    } catch (const Exception&) {
        return;
    }
}

}  // namespace vrel::fuzz
