// Replace for large texts: finds every match first, allocates the result once
// and copies the unmatched stretches and the replacements into it.
#pragma once

#include <string>
#include <string_view>

#include "platform/Text.h"

namespace vrel {

// The text with the first occurrence (every occurrence with rfReplaceAll) of
// oldPattern replaced by newPattern; rfIgnoreCase compares upper-cased forms
// (Latin-1 and Latin Extended-A letters included). Matches never overlap; an
// empty oldPattern matches nothing.
std::string ReplaceTextFast(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                            TReplaceFlags flags);

}  // namespace vrel
