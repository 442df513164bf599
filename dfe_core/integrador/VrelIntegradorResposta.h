// The header of a middleware reply: session number, code and value.
#pragma once

#include <cstdint>
#include <string>

namespace vrel {

class TIntegradorResposta {
public:
    std::int64_t Identificador = 0;
    // "EE" marks a reply that is passed on whole.
    std::string Codigo;
    std::string Valor;

    void Clear();
    // Reads Integrador/Identificador/Valor and Integrador/IntegradorResposta
    // Codigo and Valor; fields not found keep their values.
    void LerResposta(const std::string& XML);
};

}  // namespace vrel
