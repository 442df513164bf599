// One command of the command processor, written as text:
//   OBJECT.method(param1,param2,...)
// Assigning the text to Comando splits it into the object name (trimmed,
// upper-cased; only NFE is known), the method name (trimmed, lower-cased) and
// the parameters, which keep their blanks. A parameter may be put in double
// quotes, so that it can hold "," and ")"; a doubled quote inside stands for
// one quote. The processor writes its answer into Resposta.
#pragma once

#include <string>

#include "platform/StringList.h"

namespace vrel {

class TVrelNFeCmd {
public:
    TVrelNFeCmd() = default;

    const std::string& Comando() const { return fsComando; }
    // Parses the command; raises Exception on a malformed one, keeping what
    // was taken before the error (the fields are cleared first).
    void SetComando(const std::string& value);

    const std::string& Objeto() const { return fsObjeto; }
    const std::string& Metodo() const { return fsMetodo; }
    const std::string& Resposta() const { return fsResposta; }
    void SetResposta(const std::string& value) { fsResposta = value; }

    // The parameter at a zero-based index; empty past the last one.
    std::string Params(int index) const;
    int ParamCount() const { return fsParams.Count(); }

private:
    TStringList fsParams;
    std::string fsComando;
    std::string fsObjeto;
    std::string fsMetodo;
    std::string fsResposta;
};

// Puts a value in double quotes for a command's parameter list, doubling any
// quote inside, so that the parser reads it back exactly whatever it holds.
std::string QuoteCommandParam(const std::string& value);

}  // namespace vrel
