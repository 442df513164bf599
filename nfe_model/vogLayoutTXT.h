// Record templates of the TXT form of an NF-e. The NF-e writer loads them
// into its TGerador (LayoutArquivoTXT) and the writer's template engine fills
// them while the XML is written, so one run yields the XML and its TXT twin.
//
// A template line is "<" + group id + ">", blanks, the record name, then one
// "|" + FIELD + "¨" placeholder per field. A line is copied to the TXT when a
// group is opened under its id; a field fills the first placeholder of its
// tag in the copies of the current group.
#pragma once

#include <string>

namespace vrel {

// The templates of the layout "1.10", "2.00", "3.10" or "4.00" (compared
// exactly), upper-cased, each followed by LF and CR; any other version gives
// the empty text (no TXT twin).
std::string BuildLayoutTXT(const std::string& Versao);

}  // namespace vrel
