// A picture in the page records' form, made once and shared by every record
// that draws it (a logo or a barcode on every page of a document), and the
// table that keeps each distinct picture of a document once: the page
// storage refers to its pictures by their number in the table, the PDF
// writer writes one image object per picture of its table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vrel {

class TGraphic;
struct TJpegFile;

class TRLMetaPicture {
public:
    // `data` in the record's form: "BMP", "ICO" or "NIL" and the graphic's
    // stream (ToMetaGraphic).
    explicit TRLMetaPicture(std::string data);
    // The same with the picture the data decodes to, already at hand (the
    // bitmap the data was written from): it is not decoded again.
    TRLMetaPicture(std::string data, std::unique_ptr<TGraphic> decoded);
    // The picture of a JPEG file: recorded as the bitmap the file decodes
    // to, which is made, with the record's data, only when something asks
    // for either (the preview, the printer, a page file); a PDF takes the
    // file as it is.
    explicit TRLMetaPicture(std::shared_ptr<const TJpegFile> jpeg);
    ~TRLMetaPicture();
    TRLMetaPicture(const TRLMetaPicture&) = delete;
    TRLMetaPicture& operator=(const TRLMetaPicture&) = delete;

    const std::string& Data() const;
    // The JPEG file the picture was recorded from (nullptr for any other
    // picture), so that a writer can store the file's own bytes. The
    // bitmap it decodes to stays what the records show, on screen and on
    // paper; page files keep the bitmap only.
    const TJpegFile* Jpeg() const { return jpeg_.get(); }
    // Whether the two hold the same picture: the same JPEG file, or none
    // and the same data.
    bool SameContent(const TRLMetaPicture& other) const;
    // The picture decoded from the data (or the JPEG file) on first use and
    // kept for the next ones; nullptr when the data holds no picture.
    const TGraphic* Graphic() const;
    // A hash of the JPEG file, or of the data for any other picture, worked
    // out on first use.
    std::size_t Hash() const;

    // A form a writer makes of the picture (a PDF image stream: its
    // dictionary entries and compressed samples), kept with the picture so
    // that every document showing the same picture makes it once.
    struct TForm {
        std::string Dictionary;
        std::string Packed;
    };
    // The form `kind` (a number the writer chooses for what it makes), made
    // by `make` on first use; `make` runs once per kind.
    const TForm& Form(int kind, const std::function<TForm()>& make) const;

private:
    mutable std::string data_;  // made on first use for a JPEG file
    mutable std::once_flag dataOnce_;
    std::shared_ptr<const TJpegFile> jpeg_;
    mutable std::once_flag decodeOnce_;
    mutable std::unique_ptr<TGraphic> graphic_;
    mutable std::once_flag hashOnce_;
    mutable std::size_t hash_ = 0;
    mutable std::mutex formsMutex_;
    mutable std::map<int, TForm> forms_;  // a map: a form handed out stays where it is
};

using TRLMetaPictureRef = std::shared_ptr<const TRLMetaPicture>;

// The picture of a graphic in the record's form (nullptr: an empty record);
// a bitmap or a picture drawn onto one keeps that bitmap as its decoded form.
TRLMetaPictureRef MakeMetaPicture(const TGraphic* graphic);
TRLMetaPictureRef MakeMetaPicture(std::string data);

// A picture with its page records at each size it is drawn at: the
// picture itself where the place shows at least half its pixels along each
// side, else a copy reduced to the pixels the place shows (ReducedGraphic). Each record is made once
// and kept for every control and document that draws the picture at that
// size, with the forms writers make of it (a logo on invoice after invoice).
class TRLPictureRecords {
public:
    explicit TRLPictureRecords(std::shared_ptr<const TGraphic> picture);
    const std::shared_ptr<const TGraphic>& Picture() const { return picture_; }
    // The record of the picture for a place that shows width x height
    // pixels: the picture reduced to them when it has more than
    // kKeptWholeUpTo times as many along a side, else the picture itself.
    TRLMetaPictureRef At(int width, int height) const;

private:
    // The sizes kept: a printer's layouts draw a picture at one or two.
    static constexpr std::size_t kSizes = 4;
    std::shared_ptr<const TGraphic> picture_;
    mutable std::mutex mutex_;
    // The most recently used first.
    mutable std::vector<std::pair<std::pair<int, int>, TRLMetaPictureRef>> records_;
};

// The distinct pictures of a document, numbered from 0 in the order they
// came. A picture is known by its address first and by its content (hash
// and bytes) otherwise, so a picture shared by many records is looked up
// without reading its bytes.
class TRLPictureTable {
public:
    // The number that stands for no picture (a record without one).
    static constexpr std::int32_t kNoPicture = -1;
    // The number of the picture with the same content, and the table's copy
    // of it; the picture is added when it is new.
    std::pair<std::int32_t, TRLMetaPictureRef> Share(const TRLMetaPictureRef& picture);
    // Raises ERLFileCorrupted outside 0..Count-1 and kNoPicture.
    const TRLMetaPictureRef& At(std::int32_t id) const;
    int Count() const { return static_cast<int>(pictures_.size()); }
    void Clear();

private:
    std::vector<TRLMetaPictureRef> pictures_;
    std::unordered_map<const TRLMetaPicture*, std::int32_t> byAddress_;
    std::unordered_multimap<std::size_t, std::int32_t> byContent_;
};

}  // namespace vrel
