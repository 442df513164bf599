// The pages of a prepared report: only the five most recently added or read
// pages stay in memory; a page leaving them is written to a private temporary
// file (when it changed since it was last written) and read back from there. The storage keeps report-wide values as macros, saves and loads the
// whole set in four file versions, and is shared by counting its users: it
// frees itself when the last one unlinks. Each distinct picture of the
// pages is kept once: the pages in memory share it, and the page records of
// the temporary file refer to it by its number (saved files still carry the
// picture on every page, as their readers expect).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"
#include "platform/StringList.h"
#include "report/RLMetaFile.h"

namespace vrel {

class TStream;
class TFileStream;

class TRLGraphicStorage : public TComponent {
public:
    // A new storage, linked to its first user when one is given. The storage
    // frees itself when its last user unlinks; never delete it directly.
    static TRLGraphicStorage* Create(TComponent* user = nullptr);

    void Link(TComponent* user);
    // Removes the user; frees the storage when no user is left. Returns true
    // when the storage was freed (the caller must not touch it again).
    bool Unlink(TComponent* user);
    // Moves `user` from the storage it holds in `held` to `next` (either may
    // be null): the old one is unlinked (and may free itself), the new one
    // linked, with the free notifications both ways kept in step.
    static void Relink(TComponent& user, TRLGraphicStorage*& held, TRLGraphicStorage* next);
    int UserCount() const { return static_cast<int>(users_.size()); }

    // Takes over the surface (a new page when its PageIndex is -1) and puts
    // it in the page cache, marked modified: it reaches the temporary file
    // when it leaves the cache, is forgotten, or the storage is saved.
    void Add(std::unique_ptr<TRLGraphicSurface> surface);
    // Writes the page again and clears its Modified flag.
    void Update(TRLGraphicSurface& surface);
    // The page, from the cache or read from the temporary file; nullptr
    // outside 0..PageCount-1 or when the page cannot be read. The surface
    // belongs to the storage and may be evicted by later calls.
    TRLGraphicSurface* Pages(int index);
    int PageCount() const { return static_cast<int>(allocation_.size()); }
    void Clear();

    void SaveToStream(TStream& stream);
    void LoadFromStream(TStream& stream);
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);

    int FileVersion() const { return fileVersion_; }
    // Raises an exception with the localised file-version text outside 1-4.
    void SetFileVersion(int version);

    TStringList Macros;  // code page 1252 lines name=value
    int FirstPageNumber() const;
    void SetFirstPageNumber(int value);
    int LastPageNumber() const;
    void SetLastPageNumber(int value);
    int Orientation() const;
    void SetOrientation(int value);
    double PaperWidth() const;
    void SetPaperWidth(double value);
    double PaperHeight() const;
    void SetPaperHeight(double value);
    std::string Title() const { return Macros.Values("Title"); }
    void SetTitle(const std::string& value) { Macros.SetValues("Title", value); }
    std::string JobTitle() const { return Macros.Values("JobTitle"); }
    void SetJobTitle(const std::string& value) { Macros.SetValues("JobTitle", value); }
    double OrientedPaperWidth() const { return Orientation() == 1 ? PaperWidth() : PaperHeight(); }
    double OrientedPaperHeight() const { return Orientation() == 1 ? PaperHeight() : PaperWidth(); }
    int Width() const;
    int Height() const;
    int OrientedWidth() const { return Orientation() == 1 ? Width() : Height(); }
    int OrientedHeight() const { return Orientation() == 1 ? Height() : Width(); }

    // A number that changes whenever pages are added, updated, cleared or
    // loaded: a view keeping pictures of the pages compares it to know they
    // are out of date.
    std::uint64_t ContentVersion() const { return contentVersion_; }
    // The distinct pictures the pages draw, each kept once.
    int PictureCount() const { return pictures_.Count(); }
    // Pages alive in the cache, oldest first (for tests and the preview).
    std::vector<int> CachedPageIndexes() const;
    const std::string& TempFileName() const { return tempFileName_; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TRLGraphicStorage();
    ~TRLGraphicStorage() override;
    friend class TRLGraphicSurface;

    void ForgetPage(TRLGraphicSurface* surface);
    void AddToCache(std::unique_ptr<TRLGraphicSurface> surface);
    void WritePage(TRLGraphicSurface& surface);
    // Points the page's picture records at the table's copies.
    void SharePictures(TRLGraphicSurface& surface);
    // The page read from the temporary file.
    void ReadPage(int index, TRLGraphicSurface& surface);
    // Reads a whole file into the cleared storage; the caller clears it
    // again when this fails.
    void ReadPages(TStream& stream);
    TFileStream& TempStream();
    // Appends the page record (length and page stream) held in pageBuffer_
    // to the temporary file and returns where it starts.
    std::int64_t AppendPageRecord();
    // The record of the page (length and page stream), read into
    // pageBuffer_; valid until the buffer is used again.
    std::string_view ReadPageRecord(int index);
    std::string_view ReadPageBytes(int index) { return ReadPageRecord(index).substr(4); }

    // Where each page's record starts in the temporary file and its length
    // (offset -1: not written yet, the page is in the cache); whether its
    // picture records hold numbers of the picture table (records copied
    // from a loaded file hold their pictures' bytes).
    struct TPageSlot {
        std::int64_t Offset = 0;
        std::int32_t Length = 0;
        bool PictureNumbers = false;
    };

    std::vector<TComponent*> users_;
    std::vector<std::unique_ptr<TRLGraphicSurface>> cache_;
    std::vector<TPageSlot> allocation_;
    // One page record at a time, reused so that pages are neither grown
    // again nor zero-filled for every write and read.
    std::string pageBuffer_;
    TRLPictureTable pictures_;
    std::unique_ptr<TFileStream> tempStream_;
    std::string tempFileName_;
    int fileVersion_ = 3;
    std::uint64_t contentVersion_ = 0;
};

}  // namespace vrel
