// Content types by file extension, boundary texts and the charset label of
// attachment bytes.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "foundation/Quibutil.h"
#include "net/Quibmimepart.h"
#include "platform/Random.h"

namespace vrel {
namespace {

struct MimeType {
    const char* primary;
    const char* secondary;
};

// Built on the first call and only read afterwards. The initialisation of a local static runs once
// even when several threads arrive together, so lookups need no lock.
const std::unordered_map<std::string, MimeType>& MimeTypeTable() {
    static const std::unordered_map<std::string, MimeType> table = [] {
        struct Row {
            const char* primary;
            const char* secondary;
            std::initializer_list<const char*> keys;
        };
        // Keys are upper case and without the point, because ExtensionKey delivers them so; a key
        // in lower case would never be found.
        const Row rows[] = {
            {"text", "html", {"HTML", "HTM", "SHTML"}},
            {"text", "css", {"CSS"}},
            {"text", "xml", {"XML"}},
            {"text", "mathml", {"MML"}},
            {"text", "plain", {"TXT"}},
            {"text", "vnd.sun.j2me.app-descriptor", {"JAD"}},
            {"text", "vnd.wap.wml", {"WML"}},
            {"text", "x-component", {"HTC"}},
            {"application", "x-javascript", {"JS"}},
            {"application", "atom+xml", {"ATOM"}},
            {"application", "rss+xml", {"RSS"}},
            {"application", "java-archive", {"JAR", "WAR", "EAR"}},
            {"application", "mac-binhex40", {"HQX"}},
            {"application", "postscript", {"EPS", "AI"}},
            {"application", "MSWord", {"DOC"}},
            {"application", "vnd.openxmlformats-officedocument.wordprocessingml.document", {"DOCX"}},
            {"application", "vnd.openxmlformats-officedocument.wordprocessingml.template", {"DOTX"}},
            {"application", "vnd.ms-excel", {"XLS"}},
            {"application", "vnd.ms-excel.addin.macroEnabled.12", {"XLAM"}},
            {"application", "vnd.ms-excel.sheet.binary.macroEnabled.12", {"XLSB"}},
            {"application", "vnd.openxmlformats-officedocument.spreadsheetml.sheet", {"XLSX"}},
            {"application", "vnd.openxmlformats-officedocument.spreadsheetml.template", {"XLTX"}},
            {"application", "vnd.ms-powerpoint", {"PPT"}},
            {"application", "vnd.openxmlformats-officedocument.presentationml.presentation", {"PPTX"}},
            {"application", "vnd.openxmlformats-officedocument.presentationml.slideshow", {"PPSX"}},
            {"application", "vnd.openxmlformats-officedocument.presentationml.template", {"POTX"}},
            {"application", "vnd.wap.wmlc", {"WMLC"}},
            {"application", "vnd.wap.xhtml+xml", {"XHTML"}},
            {"application", "vnd.google-earth.kml+xml", {"KML"}},
            {"application", "vnd.google-earth.kmz", {"KMZ"}},
            {"application", "x-7z-compressed", {"7Z"}},
            {"application", "x-tar", {"TGZ"}},
            {"application", "x-gzip", {"GZ"}},
            {"application", "x-bzip2", {"BZ2"}},
            {"application", "x-cocoa", {"CCO"}},
            {"application", "x-java-archive-diff", {"JARDIFF"}},
            {"application", "x-java-jnlp-file", {"JNLP"}},
            {"application", "x-makeself", {"RUN"}},
            {"application", "x-perl", {"PL", "PM"}},
            {"application", "x-pilot", {"PRC", "PDB"}},
            {"application", "x-rar-compressed", {"RAR"}},
            {"application", "x-redhat-package-manager", {"RPM"}},
            {"application", "x-sea", {"SEA"}},
            {"application", "x-shockwave-flash", {"SWF"}},
            {"application", "x-stuffit", {"SIT"}},
            {"application", "x-tcl", {"TCL", "TK"}},
            {"application", "x-x509-ca-cert", {"DER", "PEM", "CRT"}},
            {"application", "x-xpinstall", {"XPI"}},
            {"application", "xml-dtd", {"DTD"}},
            {"application", "PDF", {"PDF"}},
            {"application", "Postscript", {"PS"}},
            {"application", "RTF", {"RTF"}},
            {"application", "Wordperfect5.1", {"WPD"}},
            {"application", "ZIP", {"ZIP"}},
            {"image", "vnd.wap.wbmp", {"WBMP"}},
            {"image", "x-icon", {"ICO"}},
            {"image", "x-jng", {"JNG"}},
            {"image", "svg+xml", {"SVG"}},
            {"image", "x-ms-bmp", {"BMP"}},
            {"image", "GIF", {"GIF"}},
            {"image", "JPEG", {"JPEG", "JPG"}},
            {"image", "PNG", {"PNG"}},
            {"image", "TIFF", {"TIF", "TIFF"}},
            {"audio", "basic", {"AU", "SND"}},
            {"audio", "midi", {"MID"}},
            {"audio", "mpeg", {"MP2", "MP3"}},
            {"audio", "x-realaudio", {"RA"}},
            {"audio", "x-wav", {"WAV"}},
            {"video", "x-msvideo", {"AVI"}},
            {"video", "quicktime", {"MOV", "QT"}},
            {"video", "MPEG", {"MPEG", "MPG"}},
        };
        std::unordered_map<std::string, MimeType> map;
        for (const Row& row : rows) {
            for (const char* key : row.keys) map.emplace(key, MimeType{row.primary, row.secondary});
        }
        return map;
    }();
    return table;
}

// The lookup key of a file name: its extension without the point, or the
// whole name (after its first point, if any) when it has no extension.
std::string ExtensionKey(std::string_view value) {
    // The folder part goes first, so that a point in a folder name is not taken for the start of
    // the extension. "docs/archive.tar.gz" gives "GZ" by its last point; a name ending in a point
    // gives an empty key, which is in no row.
    const std::size_t slash = value.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? value : value.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) return UpperCase(name.substr(dot + 1));
    // Reached when the name has no point: "pdf" gives "PDF", so a caller may pass an extension
    // alone, while "a.b/readme" gives "B/README" and matches nothing.
    const std::size_t first = value.find('.');
    return UpperCase(first == std::string_view::npos ? value : value.substr(first + 1));
}

// The value of the encoding pseudo-attribute of an XML declaration at the
// start of the bytes; empty when there is none.
std::string XmlDeclaredEncoding(std::string_view bytes) {
    if (!StartsStr("<?xml", bytes)) return {};
    // Without a "?>" end is npos and substr takes all the bytes, so a declaration that is cut off
    // is still searched.
    const std::size_t end = bytes.find("?>");
    const std::string_view decl = bytes.substr(0, end);
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    std::size_t k = decl.find('=', at);
    if (k == std::string_view::npos) return {};
    ++k;
    while (k < decl.size() && decl[k] == ' ') ++k;
    // Either quote may open the value and the same one has to close it. An empty value returns an
    // empty string, which CharsetOfContent treats like a missing declaration.
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) return {};
    const char quote = decl[k];
    const std::size_t close = decl.find(quote, k + 1);
    if (close == std::string_view::npos) return {};
    return std::string(decl.substr(k + 1, close - k - 1));
}

}  // namespace

// Replaces the type whatever it was: "photo.JPG" gives image and JPEG, an unknown extension gives
// application and octet-stream. The primary type goes through SetPrimary, not straight into
// primary_, so that PrimaryCode follows it.
void TMimePart::MimeTypeFromExt(std::string_view Value) {
    SetPrimary("");
    Secondary.clear();
    const auto& table = MimeTypeTable();
    const auto found = table.find(ExtensionKey(Value));
    if (found != table.end()) {
        SetPrimary(found->second.primary);
        Secondary = found->second.secondary;
    } else {
        SetPrimary("application");
        Secondary = "octet-stream";
    }
}

std::string NewBoundary() {
    // The tick part only moves forward: a boundary made in the same
    // millisecond as the one before takes the next value instead of waiting
    // for the clock, so two boundaries in a row always differ and composing a
    // message never sleeps. The random part comes from a generator of this
    // function's own, seeded once per thread, so the program-wide generator is
    // neither reseeded nor advanced.
    static std::atomic<std::uint32_t> lastTick{0};
    const std::uint32_t now = MillisecondTicks();
    std::uint32_t previous = lastTick.load();
    std::uint32_t tick = now;
    // When another thread has stored a tick meanwhile, the exchange fails and loads that value
    // into previous, and the tick is worked out again from it, so two threads cannot both take the
    // same step.
    do {
        // The signed difference survives the wrap of the 32-bit counter: from 0xFFFFFFFF to 1 it
        // is 2, so now is taken. Within the same millisecond it is 0, and when earlier calls have
        // run ahead of the clock it is negative; both take previous + 1.
        tick = static_cast<std::int32_t>(now - previous) > 0 ? now : previous + 1;
    } while (!lastTick.compare_exchange_weak(previous, tick));
    // One generator per thread, so its state needs no lock; boundaries made by different threads
    // are kept apart by the shared tick.
    thread_local TRandom generator = [] {
        TRandom seeded;
        seeded.Randomize();
        return seeded;
    }();
    // Both numbers have 32 bits and fill exactly 8 digits each, so the text takes 8 + 1 + 8 + 14 =
    // 31 characters and a terminating zero.
    char text[64];
    std::snprintf(text, sizeof text, "%08X_%08X_Quib_boundary", static_cast<unsigned>(tick),
                  static_cast<unsigned>(generator.Random(0x7FFFFFFF)));
    return text;
}

TMimeChar CharsetOfContent(std::string_view bytes, TMimeChar fallback) {
    if (StartsStr("\xEF\xBB\xBF", bytes)) return UTF_8;
    if (StartsStr("\xFE\xFF", bytes)) return UTF_16;
    if (StartsStr("\xFF\xFE", bytes)) return UTF_16LE;
    // Tested before the XML declaration, so bytes that are valid UTF-8 get that label even when
    // the declaration names another charset; plain ASCII counts as valid too. Bytes that fail,
    // such as a lone E9 from ISO-8859-1, go on to the declaration.
    if (IsValidUtf8(bytes)) return UTF_8;
    const std::string declared = XmlDeclaredEncoding(bytes);
    // The answer for a declared name is final, whatever it is: fallback serves only when no name
    // was found.
    if (!declared.empty()) return CharsetFromName(declared);
    return fallback;
}

}  // namespace vrel
