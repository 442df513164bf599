// The PDF writer: the stored pages of a prepared report as a PDF 1.2 file or
// into a caller's stream, in one forward pass. Objects whose content is known
// only later (stream lengths, fonts, the shared resources, the page tree) get
// their numbers in advance and are written when known, so no offset is ever
// patched. Page contents, pictures stored as samples and font programs are
// compressed (Flate) once each. The fourteen standard names are declared as
// Type 1 fonts the viewer supplies; every other font is a TrueType font with
// its widths, a descriptor measured from the installed face and that face
// embedded, cut down to the characters the document shows.
//
// A file is written under a temporary name in the target folder and renamed
// over the final name only after the trailer is written and the data is on
// disk; a failed or cancelled run removes the temporary file and leaves an
// older file of the final name as it was.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/RLFilters.h"
#include "report/RLMetaPicture.h"

namespace vrel {

class TStream;
class TRLGraphicObject;
class TRLTextObject;
class TRLImageObject;
class TRLMetaPen;
class TRLMetaFont;
struct TRLMetaColor;
struct TFontSizeMetrics;
class TFontFace;

enum TRLPDFFilterImageFormat : std::uint8_t { ifBitmap, ifJPeg, ifOriginal };

class TRLPDFFilterDocumentInfo {
public:
    std::string Title, Subject, Author, KeyWords, Creator, Producer;  // UTF-8
    void Assign(const TRLPDFFilterDocumentInfo* other) {
        *this = other ? *other : TRLPDFFilterDocumentInfo{};
    }
};

// The information every new filter starts from: a product banner as Creator.
const TRLPDFFilterDocumentInfo& DefaultDocumentInfo();

// ---- Helpers open to callers -------------------------------------------------------
double PDF_PixelsToPoints(double pixels);
// Fixed point with four decimals and a point, trailing zeros and point removed.
std::string PDF_FloatToStr(double value);
// Appends PDF_FloatToStr(value) to the text.
void AppendPdfNumber(std::string& out, double value);
std::string PDF_Zeros(std::int64_t value, int width);
std::string PDF_IndirectObjStr(int index);
std::string PDF_CurrentDateTimeStr();
// Code page 1252 text for a string literal: "(", ")" and "\" escaped, other
// bytes outside the printable Latin-1 range written as a backslash and three
// octal digits.
std::string PDF_EncodeText(const std::string& ansi);
// Appends PDF_EncodeText(ansi) to the text.
void AppendPdfText(std::string& out, std::string_view ansi);

class TRLPDFFilter : public TRLCustomSaveFilter {
public:
    explicit TRLPDFFilter(TComponent* owner = nullptr);
    ~TRLPDFFilter() override;

    TRLPDFFilterDocumentInfo DocumentInfo;
    // JPEG pictures as they are; any other picture (a barcode, a drawn logo)
    // as lossless compressed samples, sharper and smaller than a JPEG of it.
    TRLPDFFilterImageFormat ImageFormat = ifOriginal;

    using TRLCustomFilter::FilterPages;
    // Every page into the caller's stream, from its current position; the
    // filter forgets the stream when the call ends, also on failure.
    bool FilterPages(TRLGraphicStorage& pages, TStream& outputBuffer);

    // Where the bytes go: the caller's stream or a temporary file.
    class TOutput;
    // The compression of the streams.
    class TDeflater;

protected:
    void DoBeginDoc() override;
    void DoEndDoc() override;
    void DoNewPage() override {}
    void DoDrawPage(TRLGraphicSurface& page) override;
    void DoAbortDoc() override;

private:
    struct TFontEntry {
        std::string Name;  // code page 1252, at most 127 bytes
        std::uint8_t Style = 0;
        int ObjectNumber = 0;
        std::array<bool, 256> Used{};  // the code page 1252 bytes shown in it
    };

    // Output.
    void Write(const std::string& text);
    void WriteLn(std::string_view text = {});
    // The text and its operator (" re", " rg" ...) as one line, without
    // joining them into a string first.
    void WriteLn(std::string_view text, std::string_view suffix);
    void Flush();
    // Object numbers.
    int NewObjectNumber();
    int ReserveObjectNumber();
    int LargestObjectNumber() const;
    void BeginObject(int number, bool dictionary = true);
    void EndObject() { WriteLn(">> endobj"); }
    // Lengths and streams.
    void EndStream(int lengthNumber, std::int64_t length);
    // A whole stream object: the dictionary entries, then `data` compressed;
    // its length object takes `lengthNumber`, or a number reserved now.
    void WriteFlateStream(int number, const std::string& dictionary, const std::string& data, int lengthNumber = 0);
    // The same with data compressed already (by `filter`).
    void WritePackedStream(int number, const std::string& dictionary, const std::string& packed, int lengthNumber = 0,
                           std::string_view filter = "/Filter/FlateDecode");
    std::string Deflated(const std::string& data);
    // A picture's image stream: dictionary entries and compressed samples.
    TRLMetaPicture::TForm SamplesForm(const TGraphic& graphic);
    // A picture's DCT image stream: the picture encoded at the default
    // quality.
    static TRLMetaPicture::TForm EncodedJpegForm(const TGraphic& graphic);
    // Pages. The operators of a page go straight into content_, numbers
    // included, with no string made per operator.
    void WriteImages(TRLGraphicSurface& page);
    void WriteImage(TRLImageObject& image);
    void WriteObjectOperators(TRLGraphicObject& object);
    void WriteText(const TRLTextObject& text);
    void WritePenLines(const TRLMetaPen& pen);
    // Graphics state of a page's operators: a line width, cap, dash or
    // colour operator is written only when it changes what is in force (a
    // DANFE strokes hundreds of lines with one pen); "q" and "Q" save and
    // restore what is in force as the viewer does. Each slot holds what its
    // operands were made from (a width in pixels, a pen style, a colour).
    bool StateChanges(int slot, std::int64_t key);
    void ForgetState();
    void SetLineWidth(std::int32_t pixels);
    void SetButtCap();
    void SetColor(int slot, const TRLMetaColor& color);
    void SaveState();
    void RestoreState();
    void AppendPoint(double x, double y);
    // The rectangle's operands, then `op`.
    void AppendRect(double left, double top, double right, double bottom, std::string_view op);
    // A text font of the page being written: its measures at the recorded
    // size, its number among the document's fonts and its "Tf" line.
    struct TTextFont {
        std::int32_t NameId = 0, Size = 0, PixelsPerInch = 0;
        std::uint8_t Style = 0;
        const TFontSizeMetrics* Metrics = nullptr;
        int Index = 0;
        std::string Select;
    };
    const TTextFont& TextFontOf(const TRLMetaFont& meta);
    int FindOrAddFont(const std::string& name, std::uint8_t style);
    void WriteFonts();
    void WriteTrueTypeFont(const TFontEntry& font, int index);
    // A face's program cut down to the characters used, compressed; Length
    // is its size before compression, 0 for a face without TrueType outlines.
    struct TEmbeddedSubset {
        const TFontFace* Face = nullptr;
        std::array<bool, 256> Used{};
        std::size_t Length = 0;
        std::string Packed;
    };
    const TEmbeddedSubset& EmbeddedSubsetOf(const TFontFace& face, const std::array<bool, 256>& used);
    void CloseOutput();

    std::unique_ptr<TOutput> output_;
    TStream* externalStream_ = nullptr;
    std::int64_t writePos_ = 0;
    std::string buffer_;
    // While a page's operators are written they gather here, to be
    // compressed as one stream.
    bool collecting_ = false;
    std::string content_;
    // The operands in force for line width, cap, dash, stroke and fill
    // colour (unknown: written the next time), and those saved by
    // each open "q".
    using TDrawState = std::array<std::int64_t, 5>;
    TDrawState state_;
    std::vector<TDrawState> savedStates_;
    // The text fonts of the page being written (font names are numbered
    // per page) and the one used last.
    std::vector<TTextFont> textFonts_;
    std::size_t lastTextFont_ = 0;
    std::vector<std::int64_t> objects_;
    int objectCount_ = 0;
    std::vector<int> reserveds_;
    int largestReserved_ = 0;
    std::vector<int> pages_;
    std::vector<TFontEntry> fonts_;
    std::vector<int> images_;
    // The document's distinct pictures and the image number (from 1; 0
    // for none) of each: a picture that comes again is not written again.
    TRLPictureTable pictures_;
    std::vector<int> pictureTags_;
    std::unique_ptr<TDeflater> deflater_;
    int pageWidth_ = 0;
    int pageHeight_ = 0;
    int infoObj_ = 0, catalogObj_ = 0, pageTreeObj_ = 0, resourcesObj_ = 0;
};

}  // namespace vrel
