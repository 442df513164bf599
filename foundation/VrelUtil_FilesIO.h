// File-system helpers of the fiscal library and the application: the
// program's folder, path composition, file search with ordering, version
// comparison, INI data from a file or a text, byte scrambling and the file
// writer behind every log line. Paths use "/" as separator; byte strings are
// written as they are (the caller chooses the encoding; log lines are UTF-8).
#pragma once

#include <string>
#include <string_view>

#include "platform/Text.h"

namespace vrel {

class TStringList;
class TMemIniFile;

// ---- Paths and files ---------------------------------------------------------

// The trimmed path with "/" appended when it does not end in one; a blank
// path gives an empty text.
std::string WithTrailingBackslash(std::string_view path);
// Folder of the running executable, with trailing "/".
std::string ApplicationFolder();
// folder: the path's folder part with trailing "/" (empty when none);
// baseName: the file name without its final extension; extension: the final
// extension with its dot (empty when none).
void SplitFileName(std::string_view path, std::string& folder, std::string& baseName, std::string& extension);
// Splits the trimmed given name (the trimmed default name when the given one
// is blank); the result is its folder (or the default folder with trailing
// "/"), its base name and its extension (or the default extension).
std::string ComposeFileName(std::string_view defaultFolder, std::string_view defaultName, std::string_view givenName,
                            std::string_view defaultExtension);
// Fills `list` with the entries matching `mask` ("." and ".." excluded), each
// prefixed with the mask's folder when `withFolder` is set. sortKind 0 keeps
// the file system's order, 1 orders by modification time (then name), any
// other value by name (ASCII case ignored); order 2 is descending, any other
// value ascending.
void ListMatchingFiles(std::string_view mask, TStringList& list, bool withFolder, int sortKind, int order);
// True when the mask matches at least one entry other than "." and "..".
bool AnyFileMatches(std::string_view mask);
// The code (0: the last error of the system, errno) as 8 upper-case hexadecimal digits.
std::string LastErrorHex(int code = 0);
// "a.b.c.d" version of a file. Executables here carry no version resource:
// the running program answers with the version it was built with, any
// other file (or a missing one) with an empty text.
std::string FileVersionString(std::string_view fileName);

// ---- Writing -------------------------------------------------------------------

// The file writer. Nothing happens for an empty path, nor when appending
// empty bytes to an existing file. Otherwise the file is opened (append to
// an existing file) or created/truncated, the bytes are written at its end,
// followed by CR LF when `lineBreak` is set, and the file is closed. While it
// is open other writers are refused. With `createFolders`, a missing folder
// of a new file is created. Raises EFCreateError / EFOpenError when the file
// cannot be created or opened.
void WriteFileBytes(std::string_view path, std::string_view bytes, bool append, bool lineBreak, bool createFolders);
// Replaces the file's content with exactly the bytes (empty bytes leave an empty file).
void WriteFileText(std::string_view path, std::string_view bytes, bool createFolders);
// Appends the bytes and CR LF to a log file (no folders created); with
// `describeControlChars` the bytes are first spelled out by
// DescribeControlChars. Nothing for an empty path; every error is swallowed.
void AppendLogLine(std::string_view path, std::string_view bytes, bool describeControlChars);
// Every byte as printable text: 32..126 as themselves, named control
// characters as "[NUL]", "[CR]" ..., any other byte as "[" + decimal + "]".
std::string DescribeControlChars(std::string_view bytes);

// ---- Versions, INI data, scrambling ---------------------------------------------

// The trimmed part; "000000000" when empty; digits only are zero-filled (or
// cut) to 9 characters; other parts unchanged.
std::string NormalizeVersionPart(std::string_view part);
// 0 when the trimmed versions are equal; otherwise a signed sum of powers of
// ten, one per differing part, whose sign gives the order (positive: A is later).
double CompareVersionText(std::string_view versionA, std::string_view versionB, char separator);
// Fills the INI object from INI text (with \xHH escapes) or from a file.
// Raises Exception "String INI informada não é válida." or "Arquivo: %s não encontrado.".
void LoadIniFromFileOrText(std::string_view fileNameOrText, TMemIniFile& ini);
bool LooksLikeIniText(std::string_view text);
bool LooksLikeXml(std::string_view text);
bool LooksLikeFileName(std::string_view text);
// XOR of each data byte with the repeating key, except where the data byte
// equals its key byte (left as it is, so no byte becomes 0).
RawByteString XorScramble(std::string_view data, std::string_view key);

}  // namespace vrel
