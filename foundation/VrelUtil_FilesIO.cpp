/*
 * Composes and splits paths, lists and writes files, compares versions, loads INI data and
 * scrambles bytes. The functions keep no state between calls. Whole-file writes and log lines both
 * end in WriteFileBytes, which opens and closes the file on each call and lets errors through;
 * only the log function swallows them. Version comparison rests on parts padded to equal width,
 * and INI loading on a rough look at the characters of its argument to tell text from a file name.
 */
#include "foundation/VrelUtil_FilesIO.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "foundation/VrelUtil_Math.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"
#include "platform/Streams.h"

namespace vrel {

// ---- Paths and files ---------------------------------------------------------

std::string WithTrailingBackslash(std::string_view path) {
    std::string p = Trim(path);
    // A blank path stays empty, because adding the delimiter would turn it into the root folder.
    if (p.empty()) return p;
    if (p.back() != PathDelim) p += PathDelim;
    return p;
}

std::string ApplicationFolder() { return ApplicationPath(); }

void SplitFileName(std::string_view path, std::string& folder, std::string& baseName, std::string& extension) {
    folder = ExtractFilePath(path);
    const std::string name = ExtractFileName(path);
    // Taken from the name and not from the path, so a dot in a folder is not mistaken for an
    // extension. "/a.b/nota.tar.gz" splits into "/a.b/", "nota.tar" and ".gz".
    extension = ExtractFileExt(name);
    baseName = name.substr(0, name.size() - extension.size());
}

std::string ComposeFileName(std::string_view defaultFolder, std::string_view defaultName, std::string_view givenName,
                            std::string_view defaultExtension) {
    std::string name = Trim(givenName);
    if (name.empty()) name = Trim(defaultName);
    std::string folder;
    std::string baseName;
    std::string extension;
    SplitFileName(name, folder, baseName, extension);
    if (folder.empty()) folder = WithTrailingBackslash(defaultFolder);
    // The default extension is joined as given, so it must bring its own dot: "nota" with "/tmp"
    // and ".xml" becomes "/tmp/nota.xml".
    if (extension.empty()) extension = std::string(defaultExtension);
    return folder + baseName + extension;
}

void ListMatchingFiles(std::string_view mask, TStringList& list, bool withFolder, int sortKind, int order) {
    list.Clear();
    const std::string prefix = withFolder ? ExtractFilePath(mask) : std::string();
    constexpr std::size_t kTimeStampLength = 15;  // "yyyymmddhhnnss|"
    for (const TFileEntry& entry : FindFiles(std::string(mask))) {
        std::string line = prefix + entry.Name;
        // The stamp has a fixed width and runs from year to second, so sorting the lines as text
        // sorts them by time; files of the same second then fall back to the name.
        if (sortKind == 1) line = FormatDateTime("yyyymmddhhnnss", entry.Modified) + "|" + line;
        list.Add(line);
    }
    // Without sorting, `order` has no effect.
    if (sortKind == 0) return;
    TStringList sorted;
    sorted.Assign(list);
    sorted.SetCaseSensitive(false);
    sorted.Sort();
    list.Clear();
    for (const std::string& line : sorted) {
        // The stamp served only as a sort key and is cut off again.
        const std::string item = sortKind == 1 ? line.substr(std::min(kTimeStampLength, line.size())) : line;
        // Inserting each item at the front reverses the ascending order, ties included.
        if (order == 2)
            list.Insert(0, item);
        else
            list.Add(item);
    }
}

bool AnyFileMatches(std::string_view mask) { return !FindFiles(std::string(mask)).empty(); }

std::string LastErrorHex(int code) {
    // errno has to be read before any other call can change it. Code 2 gives "00000002", and -1
    // gives "FFFFFFFF".
    if (code == 0) code = errno;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(code));
    return buffer;
}

std::string FileVersionString(std::string_view fileName) {
    if (fileName.empty() || !FileExists(std::string(fileName))) return {};
    // The name is expanded first, so a relative path to the running program matches as well.
    if (ExpandFileName(fileName) != ApplicationExeName()) return {};
    // The version the program was built with, completed to four numbers.
    std::vector<std::string> parts = SplitString(VREL_VERSION, ".");
    while (parts.size() < 4) parts.emplace_back("0");
    parts.resize(4);
    return parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
}

// ---- Writing -------------------------------------------------------------------

void WriteFileBytes(std::string_view path, std::string_view bytes, bool append, bool lineBreak, bool createFolders) {
    if (path.empty()) return;
    const std::string fileName(path);
    // Looked up before opening, since fmCreate would bring the file into being.
    const bool exists = FileExists(fileName);
    // Appending nothing leaves the file untouched (not even a line break).
    // Replacing the content with nothing does go on: the file must end empty.
    if (exists && bytes.empty() && append) return;
    if (!exists && createFolders) {
        const std::string folder = ExtractFileDir(fileName);
        if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
    }
    // Appending to a missing file has to create it as well; fmCreate empties a file that already
    // exists.
    const std::uint16_t mode = (append && exists) ? (fmOpenReadWrite | fmShareDenyWrite) : (fmCreate | fmShareDenyWrite);
    TFileStream file(fileName, mode);
    // An existing file opens at its beginning, so without this step an append would overwrite the
    // old content.
    file.Seek(0, soEnd);
    file.WriteString(bytes);
    if (lineBreak) file.WriteString("\r\n");
}

void WriteFileText(std::string_view path, std::string_view bytes, bool createFolders) {
    WriteFileBytes(path, bytes, false, false, createFolders);
}

void AppendLogLine(std::string_view path, std::string_view bytes, bool describeControlChars) {
    if (path.empty()) return;
    try {
        // The description is plain ASCII, the same bytes in UTF-8.
        const std::string line = describeControlChars ? DescribeControlChars(bytes) : std::string(bytes);
        // With the description on, line breaks inside the data become "[CR][LF]", which keeps each
        // entry on one line of the log.
        WriteFileBytes(path, line, true, true, false);
    } catch (...) {
        // A log line that cannot be written is lost; logging never breaks the caller.
    }
}

std::string DescribeControlChars(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Plain char may be signed; without the cast, bytes from 128 up could turn negative and
        // print wrong numbers.
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 32 && b <= 126) {
            out += ch;
            continue;
        }
        const char* name = nullptr;
        switch (b) {
            case 0: name = "NUL"; break;
            case 1: name = "SOH"; break;
            case 2: name = "STX"; break;
            case 3: name = "ETX"; break;
            case 5: name = "ENQ"; break;
            case 6: name = "ACK"; break;
            case 8: name = "BS"; break;
            case 9: name = "TAB"; break;
            case 10: name = "LF"; break;
            case 12: name = "FF"; break;
            case 13: name = "CR"; break;
            case 17: name = "WAK"; break;
            case 21: name = "NAK"; break;
            case 27: name = "ESC"; break;
            case 28: name = "FS"; break;
            case 29: name = "GS"; break;
            default: break;
        }
        out += '[';
        // Codes without a name show their number: 7 gives "[7]", and the two UTF-8 bytes of "é"
        // give "[195][169]".
        out += name ? std::string(name) : std::to_string(b);
        out += ']';
    }
    return out;
}

// ---- Versions, INI data, scrambling ---------------------------------------------

std::string NormalizeVersionPart(std::string_view part) {
    std::string p = Trim(part);
    if (p.empty()) return "000000000";
    const bool digits = std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Equal widths make a text comparison agree with the numeric one: "000000010" sorts after
    // "000000009", while "10" would sort before "9".
    return digits ? FillLeftToWidth(p, 9, U'0') : p;
}

double CompareVersionText(std::string_view versionA, std::string_view versionB, char separator) {
    if (Trim(versionA) == Trim(versionB)) return 0;
    const std::string sep(1, separator);
    const std::vector<std::string> a = SplitString(versionA, sep);
    const std::vector<std::string> b = SplitString(versionB, sep);
    // Parts = separators + 1 of the longer version; the other supplies empty parts.
    const std::size_t n = std::max(a.size(), b.size()) - 1;
    double result = 0;
    for (std::size_t k = 0; k <= n; ++k) {
        // A part that one version lacks counts as zeros, so "1" and "1.0" compare as equal.
        const std::string pa = NormalizeVersionPart(k < a.size() ? a[k] : std::string());
        const std::string pb = NormalizeVersionPart(k < b.size() ? b[k] : std::string());
        if (pa == pb) continue;
        // Earlier parts weigh more than all later ones together (100 against 10 + 1), so the first
        // difference decides the sign. "1.10.0" against "1.9.5" gives +10 - 1 = 9.
        const double weight = std::pow(10.0, static_cast<double>(n - k));
        result += pa > pb ? weight : -weight;
    }
    return result;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every "\x" with two hexadecimal digits becomes the character of that code
// in code page 1252, written as UTF-8 into the UTF-8 text; other backslash-x
// sequences stay as written.
std::string DecodeCp1252Escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // `from` marks the start of the text not yet copied. The search goes on in the source, never
    // in the output, so a decoded backslash cannot begin a new escape.
    for (std::size_t p = text.find("\\x"); p != std::string_view::npos; p = text.find("\\x", p)) {
        if (p + 3 < text.size() && HexValue(text[p + 2]) >= 0 && HexValue(text[p + 3]) >= 0) {
            out.append(text.substr(from, p - from));
            // "\xE9" has the code 14 * 16 + 9 = 233, which is "é", and is appended as two UTF-8
            // bytes.
            AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(HexValue(text[p + 2]) * 16 + HexValue(text[p + 3]))));
            p += 4;
            from = p;
        } else {
            // `from` stays where it is, so the unconverted sequence is copied later with the text
            // around it.
            p += 2;
        }
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

void LoadIniFromFileOrText(std::string_view fileNameOrText, TMemIniFile& ini) {
    TStringList lines;
    // This test comes first, so a file name containing "[", "]" and "=" is taken as INI text.
    if (LooksLikeIniText(fileNameOrText)) {
        // The text is UTF-8 (or, when it is not valid UTF-8, code page 1252)
        // and stays UTF-8 whole: an escaped character joins it as UTF-8
        // instead of as a byte that would turn the rest into code page 1252.
        lines.SetText(DecodeCp1252Escapes(AnsiToUtf8(fileNameOrText)));
    } else {
        if (!LooksLikeFileName(fileNameOrText)) throw Exception(ToNativeText("String INI informada não é válida."));
        const std::string fileName(fileNameOrText);
        if (!FileExists(fileName)) throw Exception(ToNativeText("Arquivo: " + fileName + " não encontrado."));
        // Escapes are decoded only in text passed directly; lines from a file are taken as loaded.
        lines.LoadFromFile(fileName);
    }
    // Reached only after loading has succeeded, so an exception above leaves the INI object as it
    // was.
    ini.SetStrings(lines);
}

bool LooksLikeIniText(std::string_view text) {
    // Only the presence of the three characters counts, not their order or any line structure.
    return text.find('[') != std::string_view::npos && text.find(']') != std::string_view::npos &&
           text.find('=') != std::string_view::npos;
}

bool LooksLikeXml(std::string_view text) {
    return text.find('<') != std::string_view::npos && text.find('>') != std::string_view::npos;
}

bool LooksLikeFileName(std::string_view text) {
    // The limit counts characters, not bytes, and admits at most 254.
    return !text.empty() && !LooksLikeXml(text) && !LooksLikeIniText(text) && Length(text) < 255;
}

RawByteString XorScramble(std::string_view data, std::string_view key) {
    RawByteString result(data);
    // An empty key must return here, because the remainder by its size below would divide by zero.
    if (data.empty() || key.empty()) return result;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char k = key[i % key.size()];
        // Applying the same key again restores data that holds no zero byte: 0x41 with key byte
        // 0x20 becomes 0x61 and then 0x41 again, and a byte equal to its key byte stays put both
        // times.
        if (data[i] != k) result[i] = static_cast<char>(data[i] ^ k);
    }
    return result;
}

}  // namespace vrel
