/*
 * Returns a view straight over the byte array built into the program: nothing is copied, the view
 * holds for the whole run, and the separate size replaces a terminator.
 */
#include "dfe_core/VrelDFeRecursos.h"

#include <cstddef>

#include "platform/Text.h"

namespace vrel {

// Made by the build from dfe_core/data/VrelNFeServicos.ini.
extern const unsigned char kRecursoVrelNFeServicos[];
extern const std::size_t kRecursoVrelNFeServicosTamanho;

std::optional<std::string_view> RecursoCompilado(std::string_view nome) {
    if (SameText(nome, "VrelNFeServicos"))
        return std::string_view(reinterpret_cast<const char*>(kRecursoVrelNFeServicos),
                                kRecursoVrelNFeServicosTamanho);
    return std::nullopt;
}

}  // namespace vrel
