// One table of compiled schemas per process, keyed by file name, guarded by
// a mutex.
#include "dfe_core/ssl/VrelDFeXsSchemas.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "dfe_core/bindings/VrelLibXml2.h"
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"

namespace vrel {

namespace lx = VrelLibXml2;

namespace {

struct Compilado {
    TSchemasCompilados::TSchema Schema;
    long long Tamanho = -1;
    long long Modificado = 0;
};

struct Tabela {
    std::mutex Trava;
    std::map<std::string, Compilado> Schemas;
    int Compilacoes = 0;
    // The load of libxml2 the schemas were compiled with.
    int Carga = 0;
};

// Kept to the end of the process, like the binding it calls: nothing is
// freed through libxml2 during the program's exit.
Tabela& TabelaDoProcesso() {
    static Tabela* const tabela = new Tabela;
    return *tabela;
}

// Before libxml2 is unloaded: the schemas nobody else holds are freed
// through it while it is still there (one still held is only forgotten when
// let go, see Compilar).
void LiberarAntesDeDescarregar() {
    Tabela& tabela = TabelaDoProcesso();
    std::map<std::string, Compilado> schemas;
    {
        const std::lock_guard<std::mutex> trava(tabela.Trava);
        schemas.swap(tabela.Schemas);
    }
}

TSchemasCompilados::TSchema Compilar(const std::string& ArqSchema, std::string& MsgErro) {
    xmlSchemaParserCtxtPtr parser = lx::xmlSchemaNewParserCtxt(ArqSchema.c_str());
    if (!parser) {
        MsgErro = LibXml2ErrorText("Error: não foi possivel criar um contexto de validação para o Schema");
        return nullptr;
    }
    xmlSchemaPtr schema = lx::xmlSchemaParse(parser);
    lx::xmlSchemaFreeParserCtxt(parser);
    if (!schema) {
        MsgErro = LibXml2ErrorText("Erro: Schema inválido");
        return nullptr;
    }
    // Freed through the library that compiled it; one compiled before the
    // library was unloaded is only forgotten.
    const int carga = lx::LibXml2InterfaceLoadCount();
    return TSchemasCompilados::TSchema(schema, [carga](_xmlSchema* s) {
        if (lx::IsLibXml2InterfaceLoaded() && lx::LibXml2InterfaceLoadCount() == carga) lx::xmlSchemaFree(s);
    });
}

}  // namespace

TSchemasCompilados::TSchema TSchemasCompilados::Obter(const std::string& ArqSchema, std::string& MsgErro) {
    struct stat info {};
    const bool existe = ::stat(ArqSchema.c_str(), &info) == 0;
    const long long tamanho = existe ? static_cast<long long>(info.st_size) : -1;
    const long long modificado =
        existe ? static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec : 0;
    Tabela& tabela = TabelaDoProcesso();
    // Compiling under the lock: a file is compiled once however many threads
    // ask for it together.
    const std::lock_guard<std::mutex> trava(tabela.Trava);
    if (tabela.Carga != lx::LibXml2InterfaceLoadCount()) {
        tabela.Schemas.clear();
        tabela.Carga = lx::LibXml2InterfaceLoadCount();
    }
    if (auto it = tabela.Schemas.find(ArqSchema); it != tabela.Schemas.end()) {
        if (existe && it->second.Tamanho == tamanho && it->second.Modificado == modificado) return it->second.Schema;
        tabela.Schemas.erase(it);
    }
    static const bool ganchoPosto = (lx::AddLibXml2UnloadHook(&LiberarAntesDeDescarregar), true);
    (void)ganchoPosto;
    TSchema schema = Compilar(ArqSchema, MsgErro);
    ++tabela.Compilacoes;
    if (schema && existe) tabela.Schemas[ArqSchema] = {schema, tamanho, modificado};
    return schema;
}

int TSchemasCompilados::Compilacoes() {
    Tabela& tabela = TabelaDoProcesso();
    const std::lock_guard<std::mutex> trava(tabela.Trava);
    return tabela.Compilacoes;
}

}  // namespace vrel
