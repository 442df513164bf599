// Data files compiled into the program, found by name (letter case ignored):
// today the NF-e services table "VrelNFeServicos".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace vrel {

// "Resource <name> not found".
VREL_DECLARE_EXCEPTION(EResNotFound, Exception);

// The bytes of the compiled-in data file; nothing for an unknown name.
std::optional<std::string_view> RecursoCompilado(std::string_view nome);

}  // namespace vrel
