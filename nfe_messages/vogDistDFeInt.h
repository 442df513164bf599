// The document distribution request (distDFeInt): asks for the documents
// after the last NSU received, for one NSU, or for one document by its key.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogGerador.h"

namespace vrel {

class TDistDFeInt {
public:
    // ANameSpace: the whole namespace attribute text; AtagGrupoMsg: name of
    // an outer wrapper group ("" for none); AtagconsChDFe and AtagchDFe:
    // names of the query-by-key group and of its key element.
    TDistDFeInt(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg, std::string AtagconsChDFe,
                std::string AtagchDFe, bool AGerarcUFAutor);
    TDistDFeInt(const TDistDFeInt&) = delete;
    TDistDFeInt& operator=(const TDistDFeInt&) = delete;

    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    TvogTipoAmbiente tpAmb = taProducao;
    int cUFAutor = 0;
    std::string CNPJCPF;
    std::string ultNSU;
    std::string NSU;
    std::string Chave;

    bool GerarXML();
    // "yyyymmddhhnnss-con-dist-dfe.xml" of the current local time.
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
    std::string FVersao;
    std::string FNameSpace;
    std::string FtagGrupoMsg;
    std::string FtagconsChDFe;
    std::string FtagchDFe;
    bool FGerarcUFAutor;
};

}  // namespace vrel
