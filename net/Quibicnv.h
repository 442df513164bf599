// Binding of the iconv character-set converter. On Linux the converter is
// part of the C library, so "loading" only fills the entry points with the C
// library's iconv_open, iconv and iconv_close; the binding still keeps its
// loaded flag, its lock and the process-wide "loading failed" flag, through
// which the charset conversions fall back to their built-in tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// An open conversion descriptor; -1 when opening failed.
using TIconvDescriptor = std::intptr_t;
inline constexpr TIconvDescriptor kIconvInvalid = -1;

// Fills the entry points (under the binding's lock); True when loaded.
bool IconvLoad();
// Marks the binding unloaded and clears the entry points; always True.
bool IconvUnload();
bool IconvLoaded();

// True once loading iconv has failed: the charset conversions then do their
// work with the built-in tables for the rest of the run. Setting it makes
// the conversions skip iconv as well (used to exercise the built-in road).
bool IconvLoadFailed();
void SetIconvLoadFailed(bool value);

// A descriptor converting from `fromName` to `toName`; -1 when the binding is
// not loaded or the converter does not know one of the names.
TIconvDescriptor IconvOpen(std::string_view toName, std::string_view fromName);
// The target name with "//IGNORE": unconvertible input is dropped.
TIconvDescriptor IconvOpenIgnore(std::string_view toName, std::string_view fromName);
// The target name with "//IGNORE//TRANSLIT": unconvertible characters get a
// look-alike where one exists and are dropped otherwise.
TIconvDescriptor IconvOpenTranslit(std::string_view toName, std::string_view fromName);

// Converts the whole input; `output` receives what was written (a
// truncated multi-byte sequence at the end of the input is left out).
// Returns the number of input bytes consumed; without the binding the
// output is empty and the result 0.
std::size_t IconvConvert(TIconvDescriptor descriptor, std::string_view input, std::string& output);

// Closes the descriptor and sets it to -1. Returns the library's result,
// 0 for a descriptor that is already -1 and -1 when the binding is missing.
int IconvClose(TIconvDescriptor& descriptor);

}  // namespace vrel
