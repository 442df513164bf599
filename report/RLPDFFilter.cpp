#include "report/RLPDFFilter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string_view>

#include <libdeflate.h>
#include <zlib.h>

#include "foundation/VrelZLibEx.h"
#include "platform/Convert.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaFile.h"
#include "report/RLMetaVCL.h"
#include "report/RLTextPlacement.h"
#include "report/RLUtils.h"
#include "report/graphics/FontService.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/TrueTypeSubset.h"

namespace vrel {

namespace {

constexpr const char* kStandardFonts[] = {
    "Courier",   "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",     "Helvetica-Bold",
    "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol", "Times-Roman", "Times-Bold", "Times-Italic",
    "Times-BoldItalic", "ZapfDingbats"};

constexpr std::size_t kFlushSize = 1 << 16;

std::string WithoutBlanks(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != ' ') r += c;
    return r;
}

bool IsStandardFont(const std::string& blankFree) {
    return std::any_of(std::begin(kStandardFonts), std::end(kStandardFonts),
                       [&](const char* name) { return SameText(name, blankFree); });
}

// A document-information value as a PDF text string: printable ASCII reads
// the same in PDFDocEncoding and is written as a literal string; any other
// text is written as UTF-16BE with its byte-order mark, in hexadecimal, so a
// reader shows every character as it is (code page 1252 bytes would be read
// as PDFDocEncoding, where 0x80 is a bullet, not the euro sign).
std::string PdfTextString(const std::string& utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (ascii) {
        std::string r = "(";
        for (char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') r += '\\';
            r += c;
        }
        return r + ")";
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string r = "<FEFF";
    auto unidade = [&](unsigned u) {
        for (int shift = 12; shift >= 0; shift -= 4) r += kHex[(u >> shift) & 0xF];
    };
    for (char32_t cp : ToUtf32(SanitizeUtf8(utf8))) {
        if (cp >= 0x10000) {
            const unsigned v = static_cast<unsigned>(cp) - 0x10000;
            unidade(0xD800 + (v >> 10));
            unidade(0xDC00 + (v & 0x3FF));
        } else {
            unidade(static_cast<unsigned>(cp));
        }
    }
    return r + ">";
}

// The six capital letters that name a font subset, drawn from the font and
// the characters it holds: the same subset gets the same name, documents
// with different subsets of one font get different ones.
std::string SubsetTag(const std::string& baseName, const std::array<bool, 256>& used) {
    std::uint64_t hash = 14695981039346656037ULL;
    auto mix = [&hash](unsigned char b) {
        hash ^= b;
        hash *= 1099511628211ULL;
    };
    for (const char c : baseName) mix(static_cast<unsigned char>(c));
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i]) mix(static_cast<unsigned char>(i));
    std::string tag(6, 'A');
    for (char& c : tag) {
        c = static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

[[noreturn]] void RaiseFileError(const char* what, const std::string& fileName, int err) {
    throw EFCreateError(std::string(what) + " \"" + fileName + "\". " + std::strerror(err));
}

// Whether PDF readers decode the JPEG file as our decoder does: 8-bit
// samples in Huffman coding, baseline or progressive, of grey, colour or
// CMYK, which is what the DCT filter reads. Other files (arithmetic coding)
// go in as samples of their decoded picture.
bool DctReadable(const TJpegFile& jpeg) {
    const TJpegCoding& c = jpeg.Coding;
    return c.Precision == 8 && !c.Arithmetic && (c.Components == 1 || c.Components == 3 || c.Components == 4);
}

// The image dictionary entries of a JPEG file stored as it is, so that a
// reader shows the colours our decoder gives the preview and the printer.
std::string DctDictionary(const TJpegFile& jpeg, int width, int height) {
    const TJpegCoding& c = jpeg.Coding;
    std::string d = "/Type/XObject/Subtype/Image/Width " + std::to_string(width) + "/Height " + std::to_string(height);
    if (c.Components == 1) {
        d += "/ColorSpace/DeviceGray";
    } else if (c.Components == 3) {
        d += "/ColorSpace/DeviceRGB";
    } else {
        d += "/ColorSpace/DeviceCMYK";
        // Files with an Adobe marker store the inks inverted (0 is full ink):
        // the decoder reads them so, and a reader through the decode ranges.
        if (c.AdobeMarker) d += "/Decode [1 0 1 0 1 0 1 0]";
    }
    d += "/BitsPerComponent 8";
    // Without an Adobe marker a reader takes three components for YCbCr;
    // a file the decoder reads as RGB (its component names say so, or
    // Adobe's marker, also beside a JFIF header) must be read so by every
    // reader, also one that does not look for the marker.
    if (c.Components == 3 && c.ColorSpace == TJpegCoding::csRGB) d += "/DecodeParms<</ColorTransform 0>>";
    return d;
}

// The numbers of the PDF image streams among the forms a picture keeps.
constexpr int kPdfSamplesForm = 1;
constexpr int kPdfJpegForm = 2;

// The samples of a picture as PNG rows, each led by filter 2 (up): every
// byte written as its difference from the byte above it (the first row as
// it is). Flat runs, shading and rows that repeat (a barcode's), which logos
// and barcodes are made of, become runs of zeros and small numbers that
// compress to a fraction of the raw samples. One cheap filter for every row:
// choosing among PNG's five per row, or the nearest of three neighbours
// (Paeth), saves a kilobyte on a 600 x 200 logo for some twenty times the
// work. A reader undoes it with the image's /DecodeParms (/Predictor 15).
std::string PngPredictedRows(const std::string& samples, std::size_t rowBytes, std::size_t rows) {
    std::string out(rows * (rowBytes + 1), '\0');
    const auto* const all = reinterpret_cast<const unsigned char*>(samples.data());
    for (std::size_t y = 0; y < rows; ++y) {
        const unsigned char* row = all + y * rowBytes;
        auto* target = reinterpret_cast<unsigned char*>(out.data()) + y * (rowBytes + 1);
        *target++ = 2;
        if (y == 0) {
            std::memcpy(target, row, rowBytes);
            continue;
        }
        const unsigned char* up = row - rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) target[i] = static_cast<unsigned char>(row[i] - up[i]);
    }
    return out;
}

// The /DecodeParms entry that undoes PngPredictedRows.
std::string PngPredictorParms(int colors, int bitsPerComponent, int columns) {
    return "/DecodeParms<</Predictor 15/Colors " + std::to_string(colors) + "/BitsPerComponent " +
           std::to_string(bitsPerComponent) + "/Columns " + std::to_string(columns) + ">>";
}

}  // namespace

// ---- Compression ---------------------------------------------------------------------------

// One compressor for every stream of the filter's documents, set up once
// (libdeflate's level 1 takes whole buffers: on a DANFE's page operators it
// spends about a third less than zlib's fastest level for some 8 % fewer
// bytes). The output is a zlib stream, as the Flate filter reads it.
//
// Data of 64 KB or more goes through level 2. Level 1 ends a block every
// 64 KB of data, exactly where a reader inflating into a 64 KB buffer (qpdf
// does) finds its buffer full; when the next block's header then runs to the
// end of the piece of input it was given, it cannot go on and qpdf --check
// warns "input stream is complete but output may still be valid" for a sound
// stream: about one long page in a hundred. Level 2 ends its blocks where
// the data changes, and costs about 0.15 ms more per 100 KB.
class TRLPDFFilter::TDeflater {
public:
    TDeflater() : fast_(libdeflate_alloc_compressor(1)), long_(libdeflate_alloc_compressor(2)) {
        if (!fast_ || !long_) {
            Free();
            throw EZCompressionError(Z_MEM_ERROR);
        }
    }
    ~TDeflater() { Free(); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    std::string Deflated(const std::string& data) {
        libdeflate_compressor* compressor = data.size() < kLongData ? fast_ : long_;
        std::string packed(libdeflate_zlib_compress_bound(compressor, data.size()), '\0');
        const std::size_t size = libdeflate_zlib_compress(compressor, data.data(), data.size(), packed.data(), packed.size());
        if (size == 0) throw EZCompressionError(Z_BUF_ERROR);  // cannot happen within the bound
        packed.resize(size);
        return packed;
    }

private:
    static constexpr std::size_t kLongData = 64 * 1024;
    void Free() {
        if (fast_) libdeflate_free_compressor(fast_);
        if (long_) libdeflate_free_compressor(long_);
    }
    libdeflate_compressor* fast_;
    libdeflate_compressor* long_;
};

// ---- Output: the caller's stream, or a temporary file renamed at the end ----------------

class TRLPDFFilter::TOutput {
public:
    virtual ~TOutput() = default;
    virtual void WriteBytes(const char* data, std::size_t size) = 0;
    // The document is complete: make it durable and visible.
    virtual void Commit() {}
    // The document failed: leave nothing behind.
    virtual void Discard() {}
};

class TRLPDFStreamOutput final : public TRLPDFFilter::TOutput {
public:
    explicit TRLPDFStreamOutput(TStream& stream) : stream_(stream) {}
    void WriteBytes(const char* data, std::size_t size) override {
        stream_.WriteBuffer(data, static_cast<std::int64_t>(size));
    }

private:
    TStream& stream_;
};

class TRLPDFFileOutput final : public TRLPDFFilter::TOutput {
public:
    explicit TRLPDFFileOutput(const std::string& fileName) : fileName_(fileName) {
        if (fileName.empty()) throw EFCreateError(ActiveLocaleStrings().LS_FileNameIsEmpty);
        struct stat info {};
        hasMode_ = ::stat(fileName.c_str(), &info) == 0;
        if (hasMode_) {
            if (::access(fileName.c_str(), W_OK) != 0) RaiseFileError("Cannot create file", fileName, errno);
            mode_ = info.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode_ = 0666 & ~mask;
        }
        tempName_ = fileName + ".tmp-XXXXXX";
        fd_ = ::mkstemp(tempName_.data());
        if (fd_ < 0) RaiseFileError("Cannot create file", fileName, errno);
    }
    ~TRLPDFFileOutput() override { Discard(); }

    void WriteBytes(const char* data, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) RaiseFileError("Cannot write file", fileName_, n < 0 ? errno : ENOSPC);
            done += static_cast<std::size_t>(n);
        }
    }

    // Renamed whole over the name, so no reader ever sees half a document;
    // not synced to disk: a PDF is printed again from its invoice, and a
    // file left short by a crash of the system is no sound PDF (its reader,
    // the e-mail road, checks and prints it again). Two syncs per document
    // were most of the e-mail program's wait per invoice.
    void Commit() override {
        if (::fchmod(fd_, mode_) != 0) RaiseFileError("Cannot write file", fileName_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) RaiseFileError("Cannot write file", fileName_, errno);
        if (::rename(tempName_.c_str(), fileName_.c_str()) != 0) RaiseFileError("Cannot create file", fileName_, errno);
        committed_ = true;
    }

    void Discard() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!committed_ && !tempName_.empty()) {
            ::unlink(tempName_.c_str());
            tempName_.clear();
        }
    }

private:
    std::string fileName_;
    std::string tempName_;
    int fd_ = -1;
    mode_t mode_ = 0644;
    bool hasMode_ = false;
    bool committed_ = false;
};

// ---- Helpers -------------------------------------------------------------------------------

const TRLPDFFilterDocumentInfo& DefaultDocumentInfo() {
    static const TRLPDFFilterDocumentInfo info = [] {
        TRLPDFFilterDocumentInfo i;
        i.Creator = "vrel report engine";
        return i;
    }();
    return info;
}

double PDF_PixelsToPoints(double pixels) { return pixels / ScreenPPI * 72; }

namespace {

// Numbers are written from the end of a small buffer and appended at once (a
// page holds thousands of them): the decimals, if any, stand from `p` to
// `end`; the whole part's digits and the sign go before them.
void AppendWithWholeBefore(std::string& out, char* p, const char* end, unsigned long long whole, bool negative) {
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

}  // namespace

void AppendPdfNumber(std::string& out, double value) {
    // Whole pixels at 96 per inch are multiples of a quarter point, most of
    // a page's numbers: a value that is an exact multiple of a quarter
    // (below 2^52) has at most two decimals, written at once, the digits
    // the general way below gives it.
    if (const double quarters = value * 4; std::fabs(quarters) < 4.5e15 && quarters == std::trunc(quarters)) {
        const auto n = static_cast<long long>(quarters);
        if (n == 0) {
            out += '0';
            return;
        }
        const unsigned long long magnitude =
            n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
        static constexpr std::string_view kQuarters[] = {"", ".25", ".5", ".75"};
        char buffer[32];
        char* const end = buffer + sizeof buffer;
        char* p = end - kQuarters[magnitude % 4].size();
        std::memcpy(p, kQuarters[magnitude % 4].data(), kQuarters[magnitude % 4].size());
        AppendWithWholeBefore(out, p, end, magnitude / 4, n < 0);
        return;
    }
    // Page coordinates and colours: the value times 10,000 rounded to an
    // integer gives the digits of printf's "%.4f" whenever the product's
    // fraction is clearly away from one half; below 1e7 the product's own
    // rounding error (under 2e-5) cannot cross it.
    if (std::fabs(value) < 1e7) {
        const double scaled = value * 10000.0;
        // Below 1e11 the conversion truncates exactly, with no library call.
        const auto whole = static_cast<long long>(scaled);
        const double fraction = std::fabs(scaled - static_cast<double>(whole));
        if (std::fabs(fraction - 0.5) > 1e-3) {
            const long long units = fraction < 0.5 ? whole : scaled < 0 ? whole - 1 : whole + 1;
            if (units == 0) {
                out += '0';
                return;
            }
            const unsigned long long magnitude =
                units < 0 ? 0ULL - static_cast<unsigned long long>(units) : static_cast<unsigned long long>(units);
            char buffer[32];
            char* const end = buffer + sizeof buffer;
            char* p = end;
            unsigned long long decimals = magnitude % 10000;
            if (decimals != 0) {
                int digits = 4;
                while (decimals % 10 == 0) {
                    decimals /= 10;
                    --digits;
                }
                for (int k = 0; k < digits; ++k, decimals /= 10) *--p = static_cast<char>('0' + decimals % 10);
                *--p = '.';
            }
            AppendWithWholeBefore(out, p, end, magnitude / 10000, units < 0);
            return;
        }
    }
    // Fixed notation with 4 decimals (rounded like printf's %.4f), without
    // trailing zeros, a trailing point or a negative zero. The buffer holds
    // the longest double in fixed notation, so the conversion cannot fail.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string_view s(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (s.find('.') != std::string_view::npos) {
        while (!s.empty() && s.back() == '0') s.remove_suffix(1);
        if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    }
    if (s == "-0") s = "0";
    out.append(s);
}

std::string PDF_FloatToStr(double value) {
    std::string text;
    AppendPdfNumber(text, value);
    return text;
}

std::string PDF_Zeros(std::int64_t value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

std::string PDF_IndirectObjStr(int index) { return std::to_string(index) + " 0 R"; }

std::string PDF_CurrentDateTimeStr() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "D:%Y%m%d%H%M%S", &local);
    return buffer;
}

namespace {

// Whether a code page 1252 byte is written as itself in a string literal:
// bytes whose character is printable Latin-1 stay; the code page's own
// characters (euro sign, curly quotes ...) and controls go octal.
const std::array<bool, 256>& LiteralBytes() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char32_t u = Cp1252ToUnicode(static_cast<unsigned char>(b));
            t[static_cast<std::size_t>(b)] = (u >= 32 && u <= 126) || (u >= 128 && u <= 255);
        }
        return t;
    }();
    return table;
}

}  // namespace

void AppendPdfText(std::string& out, std::string_view ansi) {
    const std::array<bool, 256>& literal = LiteralBytes();
    for (const char ch : ansi) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '(' || ch == ')' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (literal[b]) {
            out += ch;
        } else {
            const char octal[4] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                                   static_cast<char>('0' + (b & 7))};
            out.append(octal, 4);
        }
    }
}

std::string PDF_EncodeText(const std::string& ansi) {
    std::string r;
    r.reserve(ansi.size() + 8);
    AppendPdfText(r, ansi);
    return r;
}

// ---- The filter ---------------------------------------------------------------------------

TRLPDFFilter::TRLPDFFilter(TComponent* owner) : TRLCustomSaveFilter(owner) {
    DocumentInfo.Assign(&DefaultDocumentInfo());
    DefaultExt = ".pdf";
    SetDisplayName(ActiveLocaleStrings().LS_PDFFormatStr);
}

TRLPDFFilter::~TRLPDFFilter() = default;

bool TRLPDFFilter::FilterPages(TRLGraphicStorage& pages, TStream& outputBuffer) {
    struct TForget {
        TStream*& slot;
        ~TForget() { slot = nullptr; }
    } forget{externalStream_};
    externalStream_ = &outputBuffer;
    return TRLCustomFilter::FilterPages(pages);
}

void TRLPDFFilter::Write(const std::string& text) {
    if (collecting_) {
        content_ += text;
        return;
    }
    buffer_ += text;
    writePos_ += static_cast<std::int64_t>(text.size());
    if (buffer_.size() >= kFlushSize) Flush();
}

void TRLPDFFilter::WriteLn(std::string_view text) { WriteLn(text, std::string_view()); }

void TRLPDFFilter::WriteLn(std::string_view text, std::string_view suffix) {
    std::string& out = collecting_ ? content_ : buffer_;
    out += text;
    out += suffix;
    out += "\r\n";
    if (collecting_) return;
    writePos_ += static_cast<std::int64_t>(text.size() + suffix.size()) + 2;
    if (buffer_.size() >= kFlushSize) Flush();
}

void TRLPDFFilter::Flush() {
    if (!buffer_.empty() && output_) output_->WriteBytes(buffer_.data(), buffer_.size());
    buffer_.clear();
}

int TRLPDFFilter::NewObjectNumber() {
    int n = objectCount_ + 1;
    while (std::binary_search(reserveds_.begin(), reserveds_.end(), n)) ++n;
    objectCount_ = n;
    return n;
}

int TRLPDFFilter::ReserveObjectNumber() {
    const int n = std::max(objectCount_, largestReserved_) + 1;
    reserveds_.push_back(n);  // always the largest so far: the list stays sorted
    largestReserved_ = n;
    return n;
}

int TRLPDFFilter::LargestObjectNumber() const { return std::max(objectCount_, largestReserved_); }

void TRLPDFFilter::BeginObject(int number, bool dictionary) {
    if (number == 0) number = NewObjectNumber();
    if (static_cast<int>(objects_.size()) < number) objects_.resize(static_cast<std::size_t>(number) + 511, -1);
    objects_[static_cast<std::size_t>(number - 1)] = writePos_;
    WriteLn(std::to_string(number) + (dictionary ? " 0 obj <<" : " 0 obj"));
}

void TRLPDFFilter::EndStream(int lengthNumber, std::int64_t length) {
    WriteLn();
    WriteLn("endstream");
    WriteLn("endobj");
    BeginObject(lengthNumber, false);
    WriteLn(std::to_string(length));
    WriteLn("endobj");
}

void TRLPDFFilter::WriteFlateStream(int number, const std::string& dictionary, const std::string& data,
                                    int lengthNumber) {
    WritePackedStream(number, dictionary, Deflated(data), lengthNumber);
}

std::string TRLPDFFilter::Deflated(const std::string& data) {
    if (!deflater_) deflater_ = std::make_unique<TDeflater>();
    return deflater_->Deflated(data);
}

void TRLPDFFilter::WritePackedStream(int number, const std::string& dictionary, const std::string& packed,
                                     int lengthNumber, std::string_view filter) {
    if (lengthNumber == 0) lengthNumber = ReserveObjectNumber();
    BeginObject(number);
    WriteLn(dictionary, filter);
    WriteLn("/Length " + PDF_IndirectObjStr(lengthNumber));
    WriteLn(">>");
    WriteLn("stream");
    Write(packed);
    EndStream(lengthNumber, static_cast<std::int64_t>(packed.size()));
}

// ---- Document start and end -----------------------------------------------------------

void TRLPDFFilter::DoBeginDoc() {
    TRLGraphicStorage* storage = Pages();
    pageWidth_ = storage ? storage->OrientedWidth() : 0;
    pageHeight_ = storage ? storage->OrientedHeight() : 0;
    output_.reset();
    if (externalStream_) output_ = std::make_unique<TRLPDFStreamOutput>(*externalStream_);
    else output_ = std::make_unique<TRLPDFFileOutput>(FileName);
    writePos_ = 0;
    buffer_.clear();
    objects_.assign(512, -1);
    objectCount_ = 0;
    reserveds_.clear();
    largestReserved_ = 0;
    pages_.clear();
    fonts_.clear();
    images_.clear();
    pictures_.Clear();
    pictureTags_.clear();
    try {
        WriteLn("%PDF-1.2");
        infoObj_ = NewObjectNumber();
        BeginObject(infoObj_);
        WriteLn("/CreationDate(" + PDF_CurrentDateTimeStr() + ")");
        const std::pair<const char*, const std::string*> info[] = {
            {"/Title", &DocumentInfo.Title},     {"/Subject", &DocumentInfo.Subject},
            {"/Author", &DocumentInfo.Author},   {"/Keywords", &DocumentInfo.KeyWords},
            {"/Creator", &DocumentInfo.Creator}, {"/Producer", &DocumentInfo.Producer}};
        for (const auto& [key, value] : info)
            if (!value->empty()) WriteLn(key + PdfTextString(*value));
        EndObject();
        catalogObj_ = NewObjectNumber();
        BeginObject(catalogObj_);
        WriteLn("/Type/Catalog");
        pageTreeObj_ = ReserveObjectNumber();
        WriteLn("/Pages " + PDF_IndirectObjStr(pageTreeObj_));
        EndObject();
        resourcesObj_ = ReserveObjectNumber();
    } catch (...) {
        DoAbortDoc();
        throw;
    }
}

void TRLPDFFilter::WriteFonts() {
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        const TFontEntry& font = fonts_[i];
        const std::string index = std::to_string(i + 1);
        const std::string blankFree = WithoutBlanks(font.Name);
        if (IsStandardFont(blankFree)) {
            BeginObject(font.ObjectNumber);
            WriteLn("/Type/Font/Subtype/Type1/Name/F" + index + "/BaseFont/" + blankFree +
                    "/Encoding/WinAnsiEncoding");
            EndObject();
            continue;
        }
        WriteTrueTypeFont(font, static_cast<int>(i + 1));
    }
}

void TRLPDFFilter::WriteTrueTypeFont(const TFontEntry& font, int index) {
    std::string base = WithoutBlanks(font.Name);
    const bool bold = font.Style & 1, italic = font.Style & 2;
    if (bold && italic) base += ",BoldItalic";
    else if (bold) base += ",Bold";
    else if (italic) base += ",Italic";
    if (font.Style & 4) base += ",Underline";
    if (font.Style & 8) base += ",StrikeOut";
    TRLMetaFontMetrics metrics;
    GetFontMetrics(font.Name, font.Style, metrics);
    // The face the texts were measured with, cut down to the characters
    // shown; a face without TrueType outlines stays a name only.
    const TFontFace& face = TFontService::Instance().Face(font.Name, static_cast<std::uint8_t>(font.Style & 3));
    const TEmbeddedSubset& subset = EmbeddedSubsetOf(face, font.Used);
    const std::string name = subset.Length == 0 ? base : SubsetTag(base, font.Used) + "+" + base;
    const int descriptor = ReserveObjectNumber();
    BeginObject(font.ObjectNumber);
    WriteLn("/Type/Font/Subtype/TrueType/Name/F" + std::to_string(index) + "/BaseFont/" + name);
    WriteLn("/FirstChar " + std::to_string(metrics.FirstChar));
    WriteLn("/LastChar " + std::to_string(metrics.LastChar));
    WriteLn("/Widths [");
    std::string line;
    int onLine = 0;
    for (int c = metrics.FirstChar; c <= metrics.LastChar; ++c) {
        line += std::to_string(MulDiv(metrics.Widths[static_cast<std::size_t>(c & 0xFF)], 96, ScreenPPI)) + " ";
        if (++onLine == 18) {
            WriteLn(line);
            line.clear();
            onLine = 0;
        }
    }
    if (!line.empty()) WriteLn(line);
    WriteLn("]");
    WriteLn("/FontDescriptor " + PDF_IndirectObjStr(descriptor));
    WriteLn("/Encoding/WinAnsiEncoding");
    EndObject();
    const TRLMetaFontDescriptor& d = metrics.FontDescriptor;
    BeginObject(descriptor);
    WriteLn("/Type/FontDescriptor");
    WriteLn("/FontName/" + name);
    WriteLn("/Flags " + std::to_string(d.Flags));
    WriteLn("/FontBBox [ " + std::to_string(d.FontBBox.Left) + " " + std::to_string(d.FontBBox.Bottom) + " " +
            std::to_string(d.FontBBox.Right) + " " + std::to_string(d.FontBBox.Top) + " ]");
    WriteLn("/MissingWidth 0");
    WriteLn("/StemV 73");
    WriteLn("/StemH 73");
    WriteLn("/ItalicAngle " + std::to_string(d.ItalicAngle));
    WriteLn("/CapHeight " + std::to_string(d.CapHeight));
    WriteLn("/XHeight " + std::to_string(d.XHeight));
    WriteLn("/Ascent " + std::to_string(d.Ascent));
    WriteLn("/Descent " + std::to_string(d.Descent));
    WriteLn("/Leading " + std::to_string(d.Leading));
    WriteLn("/MaxWidth " + std::to_string(d.MaxWidth));
    WriteLn("/AvgWidth " + std::to_string(d.AvgWidth));
    const int fontFile = subset.Length == 0 ? 0 : ReserveObjectNumber();
    if (fontFile) WriteLn("/FontFile2 " + PDF_IndirectObjStr(fontFile));
    EndObject();
    if (fontFile) WritePackedStream(fontFile, "/Length1 " + std::to_string(subset.Length), subset.Packed);
}

const TRLPDFFilter::TEmbeddedSubset& TRLPDFFilter::EmbeddedSubsetOf(const TFontFace& face,
                                                                     const std::array<bool, 256>& used) {
    // The caption fonts of a layout show the same characters in every
    // document: the last subsets this thread made, compressed, are kept
    // (faces live as long as the font service).
    constexpr std::size_t kKept = 8;
    thread_local std::array<TEmbeddedSubset, kKept> kept;
    thread_local std::size_t next = 0;
    for (const TEmbeddedSubset& s : kept)
        if (s.Face == &face && s.Used == used) return s;
    std::vector<TSubsetChar> chars;
    for (std::size_t b = 0; b < used.size(); ++b)
        if (used[b]) chars.push_back({Cp1252ToUnicode(static_cast<unsigned char>(b)), face.GlyphIndex(static_cast<unsigned char>(b))});
    // Viewers look the no-break space and the soft hyphen up by the names
    // "space" and "hyphen" of the encoding: the plain characters' codes.
    if (used[0xA0]) chars.push_back({U' ', face.GlyphIndex(0xA0)});
    if (used[0xAD]) chars.push_back({U'-', face.GlyphIndex(0xAD)});
    const std::string program = SubsetTrueType(face, chars);
    TEmbeddedSubset& slot = kept[next];
    slot = TEmbeddedSubset{};  // a failure below leaves an empty slot, not a stale match
    slot.Packed = program.empty() ? std::string() : Deflated(program);
    slot.Length = program.size();
    slot.Used = used;
    slot.Face = &face;
    next = (next + 1) % kKept;
    return slot;
}

void TRLPDFFilter::DoEndDoc() {
    try {
        WriteFonts();
        BeginObject(resourcesObj_);
        WriteLn("/ProcSet [ /PDF/Text/ImageB ]");
        WriteLn("/Font <<");
        for (std::size_t i = 0; i < fonts_.size(); ++i)
            WriteLn("/F" + std::to_string(i + 1) + " " + PDF_IndirectObjStr(fonts_[i].ObjectNumber));
        WriteLn(">>");
        WriteLn("/XObject <<");
        for (std::size_t i = 0; i < images_.size(); ++i)
            WriteLn("/Image" + std::to_string(i + 1) + " " + PDF_IndirectObjStr(images_[i]));
        WriteLn(">>");
        EndObject();
        BeginObject(pageTreeObj_);
        WriteLn("/Type/Pages");
        WriteLn("/Count " + std::to_string(pages_.size()));
        WriteLn("/MediaBox [ 0 0 " + PDF_FloatToStr(PDF_PixelsToPoints(pageWidth_)) + " " +
                PDF_FloatToStr(PDF_PixelsToPoints(pageHeight_)) + " ]");
        std::string kids = "/Kids [ ";
        for (int page : pages_) kids += PDF_IndirectObjStr(page) + " ";
        WriteLn(kids + "]");
        EndObject();
        const std::int64_t xref = writePos_;
        const int largest = LargestObjectNumber();
        WriteLn("xref");
        WriteLn("0 " + std::to_string(largest + 1));
        WriteLn("0000000000 65535 f");
        for (int n = 1; n <= largest; ++n) {
            const std::int64_t offset = n <= static_cast<int>(objects_.size()) ? objects_[static_cast<std::size_t>(n - 1)] : -1;
            if (offset < 0) throw ERLFilterError("PDF object " + std::to_string(n) + " was never written");
            WriteLn(PDF_Zeros(offset, 10) + " 00000 n");
        }
        WriteLn("trailer");
        WriteLn("<<");
        WriteLn("/Size " + std::to_string(largest + 1));
        WriteLn("/Root " + PDF_IndirectObjStr(catalogObj_));
        WriteLn("/Info " + PDF_IndirectObjStr(infoObj_));
        WriteLn(">>");
        WriteLn("startxref");
        WriteLn(std::to_string(xref));
        WriteLn("%%EOF");
        Flush();
        output_->Commit();
    } catch (...) {
        DoAbortDoc();
        throw;
    }
    output_.reset();
}

void TRLPDFFilter::DoAbortDoc() {
    buffer_.clear();
    if (output_) output_->Discard();
    output_.reset();
}

// ---- Pages ----------------------------------------------------------------------------------

void TRLPDFFilter::DoDrawPage(TRLGraphicSurface& page) {
    WriteImages(page);
    pageWidth_ = page.Width;
    pageHeight_ = page.Height;
    const int pageObj = NewObjectNumber();
    pages_.push_back(pageObj);
    BeginObject(pageObj);
    WriteLn("/Type/Page");
    WriteLn("/Parent " + PDF_IndirectObjStr(pageTreeObj_));
    WriteLn("/Resources " + PDF_IndirectObjStr(resourcesObj_));
    WriteLn("/MediaBox [ 0 0 " + PDF_FloatToStr(PDF_PixelsToPoints(page.Width)) + " " +
            PDF_FloatToStr(PDF_PixelsToPoints(page.Height)) + " ]");
    const int contents = ReserveObjectNumber();
    WriteLn("/Contents " + PDF_IndirectObjStr(contents));
    EndObject();
    const int lengthNumber = ReserveObjectNumber();
    content_.clear();
    ForgetState();
    textFonts_.clear();
    lastTextFont_ = 0;
    savedStates_.clear();
    collecting_ = true;
    try {
        for (int i = 0; i < page.ObjectCount(); ++i) WriteObjectOperators(page.Objects(i));
    } catch (...) {
        collecting_ = false;
        throw;
    }
    collecting_ = false;
    WriteFlateStream(contents, std::string(), content_, lengthNumber);
}

namespace {

// Slots of the graphics state the page operators track.
enum : int { kLineWidth, kLineCap, kDash, kStrokeColor, kFillColor };
// What a slot holds before anything is written on a page or after an
// unpaired "Q": no operand compares equal to it.
constexpr std::int64_t kUnknownState = INT64_MIN;

std::int64_t ColorKey(const TRLMetaColor& c) {
    return std::int64_t{c.Red} | (std::int64_t{c.Green} << 8) | (std::int64_t{c.Blue} << 16);
}

void AppendColor(std::string& out, const TRLMetaColor& c) {
    AppendPdfNumber(out, c.Red / 255.0);
    out += ' ';
    AppendPdfNumber(out, c.Green / 255.0);
    out += ' ';
    AppendPdfNumber(out, c.Blue / 255.0);
}

// The operands of a dash pattern by pen style; null for a style that sets
// none (a clear pen).
const char* DashOperands(TPenStyle style) {
    switch (style) {
        case psSolid: case psInsideFrame: return "[] 0";
        case psDash: return "[3] 0";
        case psDot: return "[1] 0";
        case psDashDot: return "[2 1] 0";
        case psDashDotDot: return "[3 5] 6";
        default: return nullptr;
    }
}

// The painting operator of a closed shape: its brush decides whether it is
// filled; a clear brush only strokes the outline, so what lies below stays
// visible.
const char* ShapeOperator(std::uint8_t metaBrushStyle, bool stroke) {
    const bool fill = FromMetaBrushStyle(metaBrushStyle) != bsClear;
    if (fill) return stroke ? "b" : "f";
    return stroke ? "s" : "n";
}

}  // namespace

void TRLPDFFilter::ForgetState() { state_.fill(kUnknownState); }

bool TRLPDFFilter::StateChanges(int slot, std::int64_t key) {
    std::int64_t& current = state_[static_cast<std::size_t>(slot)];
    if (current == key) return false;
    current = key;
    return true;
}

void TRLPDFFilter::SetLineWidth(std::int32_t pixels) {
    if (!StateChanges(kLineWidth, pixels)) return;
    AppendPdfNumber(content_, PDF_PixelsToPoints(pixels));
    content_ += " w\r\n";
}

void TRLPDFFilter::SetButtCap() {
    if (StateChanges(kLineCap, 0)) content_ += "0 J\r\n";
}

void TRLPDFFilter::SetColor(int slot, const TRLMetaColor& color) {
    if (!StateChanges(slot, ColorKey(color))) return;
    AppendColor(content_, color);
    content_ += slot == kFillColor ? " rg\r\n" : " RG\r\n";
}

void TRLPDFFilter::SaveState() {
    savedStates_.push_back(state_);
    content_ += "q\r\n";
}

void TRLPDFFilter::RestoreState() {
    // A "Q" without its "q" (page data may hold an unpaired clip reset)
    // leaves the state unknown.
    if (savedStates_.empty()) {
        ForgetState();
    } else {
        state_ = savedStates_.back();
        savedStates_.pop_back();
    }
    content_ += "Q\r\n";
}

void TRLPDFFilter::WritePenLines(const TRLMetaPen& pen) {
    const TPenStyle style = FromMetaPenStyle(pen.Style);
    SetLineWidth(style == psClear ? 0 : pen.Width);
    SetButtCap();
    if (const char* dash = DashOperands(style); dash && StateChanges(kDash, style)) {
        content_ += dash;
        content_ += " d\r\n";
    }
    SetColor(kStrokeColor, pen.Color);
}

void TRLPDFFilter::AppendPoint(double x, double y) {
    AppendPdfNumber(content_, PDF_PixelsToPoints(x));
    content_ += ' ';
    AppendPdfNumber(content_, PDF_PixelsToPoints(pageHeight_ - y));
}

void TRLPDFFilter::AppendRect(double left, double top, double right, double bottom, std::string_view op) {
    AppendPdfNumber(content_, PDF_PixelsToPoints(left));
    content_ += ' ';
    AppendPdfNumber(content_, PDF_PixelsToPoints(pageHeight_ - bottom));
    content_ += ' ';
    AppendPdfNumber(content_, PDF_PixelsToPoints(right - left));
    content_ += ' ';
    AppendPdfNumber(content_, PDF_PixelsToPoints(bottom - top));
    content_ += op;
}

void TRLPDFFilter::WriteObjectOperators(TRLGraphicObject& object) {
    const TRLMetaRect& b = object.BoundsRect;
    std::string& out = content_;
    switch (object.Kind()) {
        case gkPixel: {
            const auto& pixel = static_cast<TRLPixelObject&>(object);
            SetLineWidth(0);
            SetButtCap();
            SetColor(kFillColor, pixel.Color);
            AppendRect(b.Left, b.Top, b.Right, b.Bottom, " re\r\nf\r\n");
            break;
        }
        case gkLine: {
            const auto& line = static_cast<TRLLineObject&>(object);
            WritePenLines(line.Pen);
            AppendPoint(line.FromPoint.X, line.FromPoint.Y);
            out += " m\r\n";
            AppendPoint(line.ToPoint.X, line.ToPoint.Y);
            out += " l\r\nS\r\n";
            break;
        }
        case gkRectangle: {
            const auto& rect = static_cast<TRLRectangleObject&>(object);
            WritePenLines(rect.Pen);
            SetColor(kFillColor, rect.Brush.Color);
            // A rectangle is drawn exactly over its bounds (borders are
            // rectangles whose pen and brush share the colour): filled, or
            // with a clear brush only outlined.
            AppendRect(b.Left, b.Top, b.Right, b.Bottom,
                       FromMetaBrushStyle(rect.Brush.Style) == bsClear ? " re\r\nS\r\n" : " re\r\nf\r\n");
            break;
        }
        case gkFillRect: {
            const auto& fill = static_cast<TRLFillRectObject&>(object);
            if (FromMetaBrushStyle(fill.Brush.Style) == bsClear) break;
            SetLineWidth(0);
            SetColor(kFillColor, fill.Brush.Color);
            AppendRect(b.Left, b.Top, b.Right, b.Bottom, " re\r\nf\r\n");
            break;
        }
        case gkEllipse: {
            const auto& ellipse = static_cast<TRLEllipseObject&>(object);
            WritePenLines(ellipse.Pen);
            SetColor(kFillColor, ellipse.Brush.Color);
            const double left = b.Left, top = b.Top, right = b.Right, bottom = b.Bottom;
            const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
            const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
            for (int i = 0; i < 36; ++i) {
                const double t = i * 2 * std::numbers::pi / 36;
                AppendPoint(cx + rx * std::cos(t), cy + ry * std::sin(t));
                out += i == 0 ? " m " : " l ";
            }
            out += ShapeOperator(ellipse.Brush.Style, true);
            out += "\r\n";
            break;
        }
        case gkPolygon: {
            const auto& polygon = static_cast<TRLPolygonObject&>(object);
            WritePenLines(polygon.Pen);
            SetColor(kFillColor, polygon.Brush.Color);
            for (std::size_t i = 0; i < polygon.Points.size(); ++i) {
                AppendPoint(polygon.Points[i].X, polygon.Points[i].Y);
                out += i == 0 ? " m \r\n" : " l \r\n";
            }
            out += ShapeOperator(polygon.Brush.Style, true);
            out += "\r\n";
            break;
        }
        case gkPolyline: {
            const auto& polyline = static_cast<TRLPolylineObject&>(object);
            WritePenLines(polyline.Pen);
            for (std::size_t i = 0; i < polyline.Points.size(); ++i) {
                AppendPoint(polyline.Points[i].X, polyline.Points[i].Y);
                out += i == 0 ? " m \r\n" : " l \r\n";
            }
            out += "S\r\n";
            break;
        }
        case gkText: WriteText(static_cast<TRLTextObject&>(object)); break;
        case gkImage: {
            if (object.Tag <= 0) break;  // no picture in the record
            SaveState();
            out += "1 0 0 1 ";
            AppendPoint(b.Left, b.Bottom);
            out += " cm\r\n";
            AppendPdfNumber(out, PDF_PixelsToPoints(static_cast<double>(b.Right) - b.Left));
            out += " 0 0 ";
            AppendPdfNumber(out, PDF_PixelsToPoints(static_cast<double>(b.Bottom) - b.Top));
            out += " 0 0 cm\r\n/Image";
            out += std::to_string(object.Tag);
            out += " Do\r\n";
            RestoreState();
            break;
        }
        case gkSetClipRect:
            SaveState();
            AppendRect(b.Left, b.Top, b.Right, b.Bottom, " re\r\nW n\r\n");
            break;
        case gkResetClipRect: RestoreState(); break;
        case gkArc: break;
    }
}

const TRLPDFFilter::TTextFont& TRLPDFFilter::TextFontOf(const TRLMetaFont& meta) {
    // A page shows its texts in a handful of fonts: the last one used is
    // tried first, then the others of the page.
    auto same = [&meta](const TTextFont& f) {
        return f.NameId == meta.NameId && f.Size == meta.Size && f.PixelsPerInch == meta.PixelsPerInch &&
               f.Style == meta.Style;
    };
    if (lastTextFont_ < textFonts_.size() && same(textFonts_[lastTextFont_])) return textFonts_[lastTextFont_];
    for (std::size_t i = 0; i < textFonts_.size(); ++i)
        if (same(textFonts_[i])) {
            lastTextFont_ = i;
            return textFonts_[i];
        }
    // Measured with the recorded style: bold values are wider than regular ones.
    TFont font;
    FromMetaFont(meta, font, 1.0);
    TTextFont entry;
    entry.NameId = meta.NameId;
    entry.Size = meta.Size;
    entry.PixelsPerInch = meta.PixelsPerInch;
    entry.Style = meta.Style;
    entry.Metrics = &FontMetricsOf(font);
    entry.Index = FindOrAddFont(meta.Name(), meta.Style);
    // Page data may hold any size: the negative (pixel) form is widened before it is negated.
    const std::int64_t size = meta.Size < 0 ? -std::int64_t{meta.Size} - 2 : meta.Size;
    entry.Select = "/F" + std::to_string(entry.Index) + ' ' + std::to_string(size) + " Tf\r\n";
    textFonts_.push_back(std::move(entry));
    lastTextFont_ = textFonts_.size() - 1;
    return textFonts_.back();
}

void TRLPDFFilter::WriteText(const TRLTextObject& text) {
    const std::string display = text.DisplayText();
    const TTextFont& font = TextFontOf(text.Font);
    // placed as the printer and the preview place it
    const TRLTextPlacement place = PlaceText(text, *font.Metrics);
    std::string& out = content_;
    // The colour is set outside the text's own "q" and so stays in force for
    // the next texts (most of a page's texts are black); a text that is not
    // clipped changes nothing "Q" would have to restore and needs no "q".
    SetColor(kFillColor, text.Font.Color);
    if (place.Clipped) {
        SaveState();
        AppendRect(static_cast<double>(place.ClipLeft), static_cast<double>(place.ClipTop),
                   static_cast<double>(place.ClipRight), static_cast<double>(place.ClipBottom), " re\r\nW n\r\n");
    }
    const std::int64_t x = place.X;
    const std::int64_t y = std::int64_t{pageHeight_} - place.Baseline;
    std::array<bool, 256>& used = fonts_[static_cast<std::size_t>(font.Index - 1)].Used;
    for (const char c : display) used[static_cast<unsigned char>(c)] = true;
    out += "BT\r\n";
    out += font.Select;
    if (place.Turned) {
        // the turn (and the scale) alone in the matrix, then the move in the
        // turned text space, where (a, b) lands on the page at (-b, a) times
        // the scale
        const double scale = place.Scale;
        if (scale == 1.0) {
            out += "0 1 -1 0 0 0 Tm\r\n";
        } else {
            out += "0 ";
            AppendPdfNumber(out, scale);
            out += ' ';
            AppendPdfNumber(out, -scale);
            out += " 0 0 0 Tm\r\n";
        }
        AppendPdfNumber(out, PDF_PixelsToPoints(static_cast<double>(y)) / scale);
        out += ' ';
        AppendPdfNumber(out, PDF_PixelsToPoints(static_cast<double>(-x)) / scale);
    } else {
        // the glyphs spaced so that the run spans the width it was laid out with
        if (place.Spacing != 0) {
            AppendPdfNumber(out, PDF_PixelsToPoints(place.Spacing));
            out += " Tc\r\n";
        }
        AppendPdfNumber(out, PDF_PixelsToPoints(static_cast<double>(x)));
        out += ' ';
        AppendPdfNumber(out, PDF_PixelsToPoints(static_cast<double>(y)));
    }
    out += " Td\r\n(";
    AppendPdfText(out, display);
    // the spacing is text state, which outlives the text object
    out += place.Spacing != 0 && !place.Turned ? ") Tj\r\n0 Tc\r\nET\r\n" : ") Tj\r\nET\r\n";
    if (place.Clipped) RestoreState();
}

int TRLPDFFilter::FindOrAddFont(const std::string& name, std::uint8_t style) {
    // Names compare without regard to case; equal bytes need no conversion,
    // and names of different lengths (one character per byte, each case
    // mapped to one character) cannot match.
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].Style == style && fonts_[i].Name.size() == name.size() &&
            (fonts_[i].Name == name || AnsiSameText(Cp1252ToUtf8(fonts_[i].Name), Cp1252ToUtf8(name))))
            return static_cast<int>(i) + 1;
    TFontEntry entry;
    entry.Name = name.substr(0, 127);
    entry.Style = style;
    entry.ObjectNumber = ReserveObjectNumber();
    fonts_.push_back(std::move(entry));
    return static_cast<int>(fonts_.size());
}

// ---- Images -------------------------------------------------------------------------------

void TRLPDFFilter::WriteImages(TRLGraphicSurface& page) {
    for (int i = 0; i < page.ObjectCount(); ++i)
        if (TRLGraphicObject& object = page.Objects(i); object.Kind() == gkImage)
            WriteImage(static_cast<TRLImageObject&>(object));
}

TRLMetaPicture::TForm TRLPDFFilter::SamplesForm(const TGraphic& graphic) {
    // The samples row by row from the top, red, green and blue bytes; a
    // picture of black and white only (a barcode) is written as one bit per
    // pixel of gray, rows padded to whole bytes: the same picture in a
    // twenty-fourth of the samples to compress.
    const int w = graphic.Width(), h = graphic.Height();
    std::string samples(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, '\0');
    char* sample = samples.data();
    bool twoTone = true;
    const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic);  // read without a virtual call
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TColor c = bitmap ? bitmap->Pixel(x, y) : graphic.PixelAt(x, y);
            c = c == clNone ? clWhite : c >= 0 ? c & 0xFFFFFF : ColorToRGB(c);
            twoTone = twoTone && (c == 0 || c == 0xFFFFFF);
            *sample++ = static_cast<char>(c & 0xFF);
            *sample++ = static_cast<char>((c >> 8) & 0xFF);
            *sample++ = static_cast<char>((c >> 16) & 0xFF);
        }
    const std::string size = "/Type/XObject/Subtype/Image/Width " + std::to_string(w) + "/Height " + std::to_string(h);
    if (twoTone && w > 0) {
        const std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
        std::string bits(rowBytes * static_cast<std::size_t>(h), '\0');
        for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y)
            for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x)
                if (samples[(y * static_cast<std::size_t>(w) + x) * 3] != 0)
                    bits[y * rowBytes + x / 8] = static_cast<char>(bits[y * rowBytes + x / 8] | (0x80 >> (x % 8)));
        return {size + "/ColorSpace/DeviceGray/BitsPerComponent 1" + PngPredictorParms(1, 1, w),
                Deflated(PngPredictedRows(bits, rowBytes, static_cast<std::size_t>(h)))};
    }
    return {size + "/ColorSpace/DeviceRGB/BitsPerComponent 8" + PngPredictorParms(3, 8, w),
            Deflated(PngPredictedRows(samples, static_cast<std::size_t>(w) * 3, static_cast<std::size_t>(h)))};
}

TRLMetaPicture::TForm TRLPDFFilter::EncodedJpegForm(const TGraphic& graphic) {
    const int w = graphic.Width(), h = graphic.Height();
    TBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor c = graphic.PixelAt(x, y);
            bitmap.SetPixel(x, y, c == clNone ? clWhite : ColorToRGB(c));
        }
    TJPEGImage encoded;
    encoded.Assign(bitmap);
    return {DctDictionary(*encoded.File(), w, h), encoded.File()->Bytes};
}

void TRLPDFFilter::WriteImage(TRLImageObject& image) {
    image.Tag = 0;
    if (!image.Picture()) return;  // a record without a picture draws nothing
    // A picture already written in this document (a barcode or a logo on
    // every page) is drawn from the same image object; the records of one
    // picture share it, so it is found without reading its bytes.
    const auto [id, picture] = pictures_.Share(image.Picture());
    if (static_cast<std::size_t>(id) < pictureTags_.size()) {
        image.Tag = pictureTags_[static_cast<std::size_t>(id)];
        return;
    }
    pictureTags_.push_back(0);
    // A picture read from a JPEG file keeps that file: it is stored as it
    // is, the file's own bytes (a logo costs its file's size), and the
    // bitmap it decodes to is not made.
    const TJpegFile* jpeg = picture->Jpeg() && DctReadable(*picture->Jpeg()) ? picture->Jpeg() : nullptr;
    TRLPDFFilterImageFormat format = ImageFormat;
    if (format == ifOriginal) format = jpeg ? ifJPeg : ifBitmap;
    const bool asFile = format == ifJPeg && jpeg;
    const TGraphic* graphic = asFile ? nullptr : picture->Graphic();
    if (asFile ? jpeg->Width <= 0 || jpeg->Height <= 0 : !graphic || graphic->Empty()) return;
    const int number = NewObjectNumber();
    switch (format) {
        case ifJPeg: {
            if (jpeg) {
                WritePackedStream(number, DctDictionary(*jpeg, jpeg->Width, jpeg->Height), jpeg->Bytes, 0,
                                  "/Filter/DCTDecode");
                break;
            }
            // Any other picture encoded, once for every document that shows it.
            const TRLMetaPicture::TForm& form = picture->Form(kPdfJpegForm, [&] { return EncodedJpegForm(*graphic); });
            WritePackedStream(number, form.Dictionary, form.Packed, 0, "/Filter/DCTDecode");
            break;
        }
        case ifBitmap: {
            // Made once for every document that shows the same picture.
            const TRLMetaPicture::TForm& form =
                picture->Form(kPdfSamplesForm, [&] { return SamplesForm(*graphic); });
            WritePackedStream(number, form.Dictionary, form.Packed);
            break;
        }
        default: throw ERLFilterError("Unknown imageformat");
    }
    images_.push_back(number);
    image.Tag = static_cast<int>(images_.size());
    pictureTags_.back() = image.Tag;
}

}  // namespace vrel
