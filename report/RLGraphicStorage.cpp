/*
 * Stores the drawn pages of a report in a temporary file, with a few kept in memory, and saves or
 * loads them in four file versions. A page enters through Add and waits in cache_; when it is
 * pushed out modified, WritePage appends its record to the temporary file and notes the place in
 * allocation_. Pages looks in the cache first and otherwise reads the record back. Page records
 * pass through the shared pageBuffer_, so its content lasts only until the next read or write. The
 * storage counts its users and deletes itself when the last one unlinks.
 */
#include "report/RLGraphicStorage.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <limits>
#include <map>

#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLLegacyPages.h"
#include "report/RLStreamIO.h"
#include "report/RLUtils.h"

namespace vrel {

namespace {

// A surface returned by Pages belongs to the cache and dies when it is pushed out, so a caller may
// hold it only while fewer than five other pages are brought in.
constexpr std::size_t kCacheSize = 5;

// The index is the version minus 1. Each signature ends in byte 26, where ReadPages stops reading;
// the longest has 17 characters plus that byte, 18 in all, within the limit of 20 there.
const std::string_view kSignatures[] = {
    std::string_view("Tavrin Metafile\x1A", 16),
    std::string_view("RPF2\x1A", 5),
    std::string_view("RLGraphicStorage3\x1A", 18),
    std::string_view("RLGraphicStorage4\x1A", 18),
};

[[noreturn]] void RaiseFileVersion(int version) {
    throw ERLFileCorrupted(StringReplace(ActiveLocaleStrings().LS_FileVersion, "%d", std::to_string(version), {}));
}

// Bounded reads straight from a stream.
void Need(TStream& s, std::int64_t n) {
    // Compares with the bytes left instead of adding n to the position, so a very large n cannot
    // overflow.
    if (n < 0 || n > s.Size() - s.Position()) RaiseFileCorrupted();
}
std::string ReadBytes(TStream& s, std::int64_t n) {
    // Checked before reading, so a length taken from a damaged file cannot ask for more memory
    // than the stream has bytes.
    Need(s, n);
    return s.ReadString(n);
}
std::int32_t ReadInt32(TStream& s) {
    const std::string b = ReadBytes(s, 4);
    return TRLReader(b).Int32();
}
std::int64_t ReadInt64(TStream& s) {
    const std::string b = ReadBytes(s, 8);
    return TRLReader(b).Int64();
}

// Version 2 kept the orientation one lower than the other versions.
std::string ShiftOrientation(const std::string& line, int delta, int defaultValue) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return line;
    const std::string name = Trim(line.substr(0, eq));
    if (!SameText(name, "Orientation")) return line;
    // Saving "Orientation=2" with delta -1 writes "Orientation=1", and loading adds the 1 back. An
    // unreadable value becomes 1 - 1 = 0 on saving and 0 + 1 = 1 on loading, so both sides agree
    // on orientation 1.
    return name + "=" + std::to_string(StrToIntDef(Trim(line.substr(eq + 1)), defaultValue) + delta);
}

// The byte ranges of the page records a file's table names. Each record is
// read once: a table that names one record twice, or records that overlap,
// is refused, since a small file could otherwise fill the temporary file
// many times over.
class TRecordSpans {
public:
    // The stored ranges never overlap, so checking the neighbours on both sides is enough. With
    // 100 to 150 stored, 120 to 130 fails against the previous range and 80 to 101 against the
    // next, while 150 to 160 is accepted because ranges may touch. Taking at least start + 1 as
    // the end refuses a repeated start even for an empty range.
    void Add(std::int64_t start, std::int64_t end) {
        auto next = spans_.lower_bound(start);
        if (next != spans_.end() && next->first < std::max(end, start + 1)) RaiseFileCorrupted();
        if (next != spans_.begin() && std::prev(next)->second > start) RaiseFileCorrupted();
        spans_.emplace(start, end);
    }

private:
    std::map<std::int64_t, std::int64_t> spans_;  // start -> end
};

}  // namespace

// The storage must live on the heap, since Unlink deletes it. Without a user it stays until
// somebody links and unlinks, or deletes it.
TRLGraphicStorage* TRLGraphicStorage::Create(TComponent* user) {
    auto* storage = new TRLGraphicStorage();
    if (user) storage->Link(user);
    return storage;
}

TRLGraphicStorage::TRLGraphicStorage() = default;

TRLGraphicStorage::~TRLGraphicStorage() {
    // The pages lose their link first, so that destroying them does not call back into a storage
    // that is going away. Modified pages are not written, as the file is deleted too.
    for (auto& page : cache_) page->storage_ = nullptr;
    cache_.clear();
    // The stream is closed before the file is deleted, since an open handle can block the
    // deletion.
    tempStream_.reset();
    if (!tempFileName_.empty()) {
        DeleteFile(tempFileName_);
        UnregisterTempFile(tempFileName_);
    }
}

void TRLGraphicStorage::Link(TComponent* user) {
    if (!user) return;
    // A user is listed once however often it links, so a single Unlink removes it.
    if (std::find(users_.begin(), users_.end(), user) == users_.end()) users_.push_back(user);
    // The storage is told when the user is destroyed, and Notification then unlinks it.
    FreeNotification(user);
}

// True means that the storage has deleted itself, and nothing of it may be touched afterwards.
// With no users listed, Unlink(nullptr) deletes it as well.
bool TRLGraphicStorage::Unlink(TComponent* user) {
    if (user) {
        users_.erase(std::remove(users_.begin(), users_.end(), user), users_.end());
        RemoveFreeNotification(user);
    }
    if (users_.empty()) {
        delete this;
        return true;
    }
    return false;
}

void TRLGraphicStorage::Relink(TComponent& user, TRLGraphicStorage*& held, TRLGraphicStorage* next) {
    // Linking the same storage again must do nothing: unlinking it first could delete it when this
    // is its only user.
    if (held == next) return;
    if (held) {
        // Cleared first: unlinking may free the storage, whose notification
        // must not find the user still pointing at it.
        TRLGraphicStorage* old = held;
        held = nullptr;
        user.RemoveFreeNotification(old);
        old->Unlink(&user);
    }
    if (next) {
        next->Link(&user);
        // The notice runs both ways: the storage hears of the user's end through Link, and the
        // user hears of the storage's end through this call.
        user.FreeNotification(next);
        held = next;
    }
}

void TRLGraphicStorage::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Unlink may delete this object, so it has to stay the last statement.
    if (operation == opRemove && std::find(users_.begin(), users_.end(), component) != users_.end())
        Unlink(component);
}

TFileStream& TRLGraphicStorage::TempStream() {
    if (!tempStream_) {
        if (tempFileName_.empty()) {
            tempFileName_ = NewTempFileName();
            RegisterTempFile(tempFileName_);
        }
        tempStream_ = std::make_unique<TFileStream>(tempFileName_, fmOpenReadWrite);
    }
    return *tempStream_;
}

std::int64_t TRLGraphicStorage::AppendPageRecord() {
    TFileStream& file = TempStream();
    // Records are only appended. A page written again gets a new offset, and its old bytes stay in
    // the file until Clear.
    const std::int64_t position = file.Seek(0, soEnd);
    file.WriteString(pageBuffer_);
    return position;
}

// Returns the record including its 4-byte length, as a view into pageBuffer_; use it before
// another page is read or written. A length of 100 means 104 bytes.
std::string_view TRLGraphicStorage::ReadPageRecord(int index) {
    const TPageSlot& slot = allocation_[static_cast<std::size_t>(index)];
    if (slot.Offset < 0) RaiseFileCorrupted();  // a page not written yet is only in the cache
    TFileStream& file = TempStream();
    const std::int64_t size = std::int64_t{4} + slot.Length;
    pageBuffer_.resize(static_cast<std::size_t>(size));
    if (file.Seek(slot.Offset, soBeginning) != slot.Offset || file.Read(pageBuffer_.data(), size) != size)
        RaiseFileCorrupted();
    // The record must still carry the length it was written with.
    if (TRLReader(pageBuffer_).Int32() != slot.Length) RaiseFileCorrupted();
    return pageBuffer_;
}

namespace {

bool HasPictures(const TRLGraphicSurface& surface) {
    for (int i = 0; i < surface.ObjectCount(); ++i)
        if (surface.Objects(i).Kind() == gkImage) return true;
    return false;
}

// The page record (length and page stream) into `out`; with a picture
// table, the pictures by their numbers in it. Returns the record's length.
std::int32_t WritePageRecord(std::string& out, const TRLGraphicSurface& surface, TRLPictureTable* pictures) {
    TRLWriter w(out, 0);
    // Holds the place of the length, which is known only after the page is written. A page stream
    // of 100 bytes makes 104 in the buffer, and 100 is patched in.
    w.Int32(0);
    WriteSurface(w, surface, pictures);
    const auto length = static_cast<std::int32_t>(w.Size() - 4);
    w.PatchInt32(0, length);
    return length;
}

}  // namespace

void TRLGraphicStorage::SharePictures(TRLGraphicSurface& surface) {
    for (int i = 0; i < surface.ObjectCount(); ++i)
        if (TRLGraphicObject& object = surface.Objects(i); object.Kind() == gkImage) {
            auto& image = static_cast<TRLImageObject&>(object);
            // Replaces the picture by the one the table hands back, so pages that use the same
            // picture can hold it in common.
            if (image.Picture()) image.SetPicture(pictures_.Share(image.Picture()).second);
        }
}

void TRLGraphicStorage::ReadPage(int index, TRLGraphicSurface& surface) {
    // Each record is marked as holding either numbers into pictures_ or the pictures themselves.
    // Reading it the wrong way would misread the stream, so the mark must travel with the slot.
    const bool numbers = allocation_[static_cast<std::size_t>(index)].PictureNumbers;
    TRLReader reader(ReadPageBytes(index));
    SurfaceFromReader(surface, reader, numbers ? &pictures_ : nullptr);
    if (!numbers) SharePictures(surface);
}

void TRLGraphicStorage::WritePage(TRLGraphicSurface& surface) {
    const bool pictures = HasPictures(surface);
    const std::int32_t length = WritePageRecord(pageBuffer_, surface, pictures ? &pictures_ : nullptr);
    // The append comes before the slot is stored, so a failed write leaves the page's earlier
    // record in force and the surface still marked as modified.
    const TPageSlot slot{AppendPageRecord(), length, pictures};
    // An index outside the table makes the surface the next page; one inside it replaces that
    // page's slot.
    if (surface.PageIndex < 0 || surface.PageIndex >= PageCount()) {
        surface.PageIndex = PageCount();
        allocation_.push_back(slot);
    } else {
        allocation_[static_cast<std::size_t>(surface.PageIndex)] = slot;
    }
    surface.Modified = false;
}

void TRLGraphicStorage::ForgetPage(TRLGraphicSurface* surface) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
        if (it->get() == surface) {
            // The surface is being destroyed or moved by its owner: what
            // only the cache held goes to the file first. The cache lets go
            // of it whether or not that write succeeds.
            std::exception_ptr failure;
            if (surface->Modified) {
                try {
                    WritePage(*surface);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            // Released and not deleted, because the surface is already being destroyed or taken
            // over by someone else.
            it->release();
            cache_.erase(it);
            if (failure) std::rethrow_exception(failure);
            return;
        }
}

void TRLGraphicStorage::AddToCache(std::unique_ptr<TRLGraphicSurface> surface) {
    // Another copy of the same page leaves the cache first.
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
        if ((*it)->PageIndex == surface->PageIndex && it->get() != surface.get()) {
            (*it)->storage_ = nullptr;
            cache_.erase(it);
            break;
        }
    if (cache_.size() >= kCacheSize) {
        // The front is the page that entered first, as reading a cached page does not move it.
        // With pages 0 to 4 cached in that order, bringing in page 5 pushes out page 0.
        std::unique_ptr<TRLGraphicSurface> oldest = std::move(cache_.front());
        cache_.erase(cache_.begin());
        // Written before the surface is destroyed; until then the cache may hold the only copy of
        // the page.
        if (oldest->Modified) WritePage(*oldest);
        oldest->storage_ = nullptr;
    }
    cache_.push_back(std::move(surface));
}

void TRLGraphicStorage::Add(std::unique_ptr<TRLGraphicSurface> surface) {
    if (!surface) return;
    ++contentVersion_;
    // A surface that belongs to another storage leaves that one first, so that two storages never
    // both claim it.
    if (surface->storage_ && surface->storage_ != this) surface->SetStorage(nullptr);
    surface->storage_ = this;
    // The page is written to the file only when it leaves the cache
    // modified (or the storage is saved): a report of up to five pages is
    // filtered straight from memory. A new page takes its number now.
    TempStream();
    // A surface whose index is already in the table keeps it and takes that page's place.
    if (surface->PageIndex < 0 || surface->PageIndex >= PageCount()) {
        surface->PageIndex = PageCount();
        // Offset -1 marks a page with no record in the file; ReadPageRecord refuses such a slot.
        allocation_.push_back(TPageSlot{-1, 0});
    }
    surface->Modified = true;
    SharePictures(*surface);
    for (const auto& cached : cache_)
        if (cached.get() == surface.get()) {
            surface.release();  // already cached: the cache owns it
            return;
        }
    AddToCache(std::move(surface));
}

void TRLGraphicStorage::Update(TRLGraphicSurface& surface) {
    ++contentVersion_;
    // Writes at once and does not wait for the page to leave the cache.
    WritePage(surface);
}

TRLGraphicSurface* TRLGraphicStorage::Pages(int index) {
    if (index < 0 || index >= PageCount()) return nullptr;
    for (const auto& cached : cache_)
        if (cached->PageIndex == index) return cached.get();
    auto surface = std::make_unique<TRLGraphicSurface>();
    try {
        ReadPage(index, *surface);
    } catch (const Exception&) {
        return nullptr;  // an unreadable page reads as none
    }
    // Set before AddToCache, which finds copies of the same page by this index.
    surface->PageIndex = index;
    // A page just read equals its record, so leaving the cache must not write it again.
    surface->Modified = false;
    surface->storage_ = this;
    TRLGraphicSurface* result = surface.get();
    AddToCache(std::move(surface));
    return result;
}

std::vector<int> TRLGraphicStorage::CachedPageIndexes() const {
    std::vector<int> out;
    for (const auto& cached : cache_) out.push_back(cached->PageIndex);
    return out;
}

void TRLGraphicStorage::Clear() {
    ++contentVersion_;
    if (tempStream_) {
        // The file stays open and is emptied for reuse. Slots, cached pages and picture table have
        // to go together, because records refer to pictures by number.
        tempStream_->SetSize(0);
        tempStream_->Seek(0, soBeginning);
    }
    allocation_.clear();
    for (auto& page : cache_) page->storage_ = nullptr;
    cache_.clear();
    pictures_.Clear();
    Macros.Clear();
}

void TRLGraphicStorage::SetFileVersion(int version) {
    if (version < 1 || version > 4) RaiseFileVersion(version);
    fileVersion_ = version;
}

void TRLGraphicStorage::SaveToStream(TStream& stream) {
    // Pages that are still only in the cache get a record here, since the loop below reads all
    // pages from the temporary file.
    for (const auto& cached : cache_)
        if (cached->Modified) WritePage(*cached);
    const int version = fileVersion_;
    if (version < 1 || version > 4) RaiseFileVersion(version);
    std::string head(kSignatures[version - 1]);
    TRLWriter w(head);
    if (version >= 2) {
        w.Int32(Macros.Count());
        for (int i = 0; i < Macros.Count(); ++i)
            w.String(version == 2 ? ShiftOrientation(Macros[i], -1, 1) : Macros[i]);
    }
    const int count = PageCount();
    w.Int32(count);
    w.Finish();
    stream.WriteString(head);
    const std::int64_t tablePosition = stream.Position();
    const std::size_t entrySize = version == 4 ? 8 : 4;
    // The offsets are not known yet, so zeros hold their place: 3 pages take 24 bytes in version 4
    // and 12 in the others.
    stream.WriteString(std::string(entrySize * static_cast<std::size_t>(count), '\0'));
    const std::int64_t afterTable = stream.Position();
    std::vector<std::int64_t> offsets;
    offsets.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::int64_t position = stream.Position();
        // Versions 3 and 4 store positions in the stream, versions 1 and 2 distances from the end
        // of the table. With a table ending at 200, a page at 240 is stored as 240 or as 40.
        const std::int64_t offset = version >= 3 ? position : position - afterTable;
        if (version <= 3 && offset > std::numeric_limits<std::int32_t>::max())
            throw ERLGraphicError("Storage file version " + std::to_string(version) +
                                  " cannot address pages beyond 2 GiB; save with version 4");
        offsets.push_back(offset);
        // Such a record already contains all it needs and is copied unchanged.
        if (version >= 3 && !allocation_[static_cast<std::size_t>(i)].PictureNumbers) {
            const std::string_view record = ReadPageRecord(i);
            stream.WriteBuffer(record.data(), static_cast<std::int64_t>(record.size()));
            continue;
        }
        // The file carries every page's pictures itself.
        TRLGraphicSurface surface;
        // Picture numbers mean nothing outside this storage, so the page is read in full and
        // written again with its pictures. The surface is complete before pageBuffer_ is reused.
        ReadPage(i, surface);
        if (version >= 3) {
            WritePageRecord(pageBuffer_, surface, nullptr);
            stream.WriteString(pageBuffer_);
        } else {
            stream.WriteString(WriteLegacyPage(surface));
        }
    }
    const std::int64_t end = stream.Position();
    std::string table;
    TRLWriter tw(table);
    for (const std::int64_t offset : offsets) {
        if (version == 4) tw.Int64(offset);
        else tw.Int32(static_cast<std::int32_t>(offset));
    }
    tw.Finish();
    stream.Seek(tablePosition, soBeginning);
    stream.WriteString(table);
    // Returns to the end, so that whatever the caller writes next does not overwrite the pages.
    stream.Seek(end, soBeginning);
}

void TRLGraphicStorage::LoadFromStream(TStream& stream) {
    Clear();
    try {
        ReadPages(stream);
        ++contentVersion_;
    } catch (...) {
        Clear();  // a refused file leaves no page of it behind
        throw;
    }
}

void TRLGraphicStorage::ReadPages(TStream& stream) {
    std::string signature;
    // Read byte by byte, so the stream stands right behind the signature for the fields that
    // follow.
    while (signature.size() < 20 && stream.Position() < stream.Size()) {
        const std::string byte = stream.ReadString(1);
        if (byte.empty()) break;
        signature += byte;
        if (byte[0] == 26) break;
    }
    int version = 0;
    for (int v = 1; v <= 4; ++v)
        if (signature == kSignatures[v - 1]) version = v;
    if (version == 0)
        throw ERLFileCorrupted(
            StringReplace(ActiveLocaleStrings().LS_FileCorruptedHeader, "%s", Cp1252ToUtf8(signature), {}));
    fileVersion_ = version;
    if (version >= 2) {
        const std::int32_t lines = ReadInt32(stream);
        // Each line takes at least the 4 bytes of its length, so an impossible or negative count
        // is refused before the loop.
        Need(stream, static_cast<std::int64_t>(lines) * 4);
        for (std::int32_t i = 0; i < lines; ++i) {
            const std::string line = ReadBytes(stream, ReadInt32(stream));
            Macros.Add(version == 2 ? ShiftOrientation(line, 1, 0) : line);
        }
    }
    const std::int32_t count = ReadInt32(stream);
    const std::size_t entrySize = version == 4 ? 8 : 4;
    // Checked before the vector is sized: a count of 1000 in version 4 needs 8000 bytes left in
    // the stream.
    Need(stream, static_cast<std::int64_t>(count) * static_cast<std::int64_t>(entrySize));
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(count));
    for (std::int64_t& offset : offsets) offset = version == 4 ? ReadInt64(stream) : ReadInt32(stream);
    const std::int64_t afterTable = stream.Position();
    // Turns the distances into stream positions, so the checks below are the same for all
    // versions.
    if (version <= 2)
        for (std::int64_t& offset : offsets) offset += afterTable;
    TempStream();
    std::string legacy;
    if (version <= 2) {
        legacy = stream.ReadString(stream.Size() - afterTable);
    }
    TRecordSpans spans;
    for (const std::int64_t offset : offsets) {
        if (offset < 0 || offset > stream.Size()) RaiseFileCorrupted();
        if (version >= 3) {
            // The record (length and page stream) goes to the temporary file as it is.
            stream.Seek(offset, soBeginning);
            const std::int32_t length = ReadInt32(stream);
            Need(stream, length);
            // The range covers the length field too: offset 200 with length 100 occupies 200 to
            // 304.
            spans.Add(offset, offset + 4 + length);
            pageBuffer_.resize(4 + static_cast<std::size_t>(length));
            // Puts the length back in front, giving the record the layout that ReadPageRecord
            // checks.
            TRLBlockWriter(pageBuffer_.data()).Int32(length);
            stream.ReadBuffer(pageBuffer_.data() + 4, length);
            allocation_.push_back(TPageSlot{AppendPageRecord(), length});
        } else {
            TRLReader reader(legacy);
            // The text in legacy begins where the table ends, so the position is turned back into
            // a distance.
            reader.Seek(static_cast<std::size_t>(offset - afterTable));
            TRLGraphicSurface surface;
            ReadLegacyPage(reader, surface);
            // These pages have no length in front, so the range ends where the reader stopped.
            spans.Add(offset, afterTable + static_cast<std::int64_t>(reader.Position()));
            // The paper comes from the macro lines read above. Version 1 has none, so its pages
            // get the defaults, orientation 1 among them.
            surface.SetOrientation(Orientation());
            surface.SetPaperWidth(PaperWidth());
            surface.SetPaperHeight(PaperHeight());
            WritePage(surface);  // a new surface: stored as the next page
        }
    }
}

void TRLGraphicStorage::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TRLGraphicStorage::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    // Loading copies the pages into the temporary file, so the source file is no longer needed
    // once this returns.
    LoadFromStream(file);
}

// These values live as text in Macros and are therefore saved with the file from version 2 on. A
// missing or unreadable number gives the default passed here.
int TRLGraphicStorage::FirstPageNumber() const { return StrToIntDef(Macros.Values("FirstPageNumber"), 0); }
void TRLGraphicStorage::SetFirstPageNumber(int v) { Macros.SetValues("FirstPageNumber", std::to_string(v)); }
int TRLGraphicStorage::LastPageNumber() const { return StrToIntDef(Macros.Values("LastPageNumber"), 0); }
void TRLGraphicStorage::SetLastPageNumber(int v) { Macros.SetValues("LastPageNumber", std::to_string(v)); }
int TRLGraphicStorage::Orientation() const { return StrToIntDef(Macros.Values("Orientation"), 1); }
void TRLGraphicStorage::SetOrientation(int v) { Macros.SetValues("Orientation", std::to_string(v)); }
double TRLGraphicStorage::PaperWidth() const { return MacroMillimetres(Macros, "PaperWidth"); }
void TRLGraphicStorage::SetPaperWidth(double v) { Macros.SetValues("PaperWidth", MillimetresText(v)); }
double TRLGraphicStorage::PaperHeight() const { return MacroMillimetres(Macros, "PaperHeight"); }
void TRLGraphicStorage::SetPaperHeight(double v) { Macros.SetValues("PaperHeight", MillimetresText(v)); }
// Converts millimetres to screen pixels: at a ScreenPPI of 96, 210 mm would be 210 * 96 / 25.4 =
// 793.7, rounded to 794.
int TRLGraphicStorage::Width() const { return RLRound(PaperWidth() * ScreenPPI / 25.4); }
int TRLGraphicStorage::Height() const { return RLRound(PaperHeight() * ScreenPPI / 25.4); }

}  // namespace vrel
