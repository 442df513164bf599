// The compiled XSD schemas of the process, one per schema file, shared by
// every libxml2 signer back-end and thread.
#pragma once

#include <memory>
#include <string>

struct _xmlSchema;

namespace vrel {

class TSchemasCompilados {
public:
    using TSchema = std::shared_ptr<_xmlSchema>;

    // The compiled schema of the file: compiled on first use and again only
    // when the file's size or modification time changed; a caller keeps
    // using the one it holds while another replaces it. Nil, with MsgErro
    // set, when it cannot be compiled (then nothing is kept). Safe from any
    // thread: libxml2 keeps a validation's state in its own context and only
    // reads the compiled schema.
    static TSchema Obter(const std::string& ArqSchema, std::string& MsgErro);
    // How many times a schema file was compiled since the program began (a
    // diagnostic for tests).
    static int Compilacoes();
};

}  // namespace vrel
