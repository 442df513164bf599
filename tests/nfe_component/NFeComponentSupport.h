// Shared pieces of the NF-e component tests: a component whose folders lie
// in a temporary tree, small invoice documents built in the test, and
// values read from a file with xmllint.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace vrel::test {

// A component with PathSalvar, PathNFe, PathInu and PathEvento in a fresh
// temporary folder and the official schema package as PathSchemas.
struct ComponenteNFe {
    TempDir pasta;
    std::unique_ptr<TVrelNFe> nfe = TVrelDFe::Criar<TVrelNFe>();

    ComponenteNFe() {
        TConfiguracoesNFe& conf = nfe->Configuracoes();
        conf.Arquivos().SetPathSalvar((pasta / "salvar").string());
        conf.Arquivos().PathNFe = (pasta / "nfe").string();
        conf.Arquivos().PathInu = (pasta / "inu").string();
        conf.Arquivos().PathEvento = (pasta / "evento").string();
        conf.Arquivos().SetPathSchemas((SchemasDir() / "PL_009_V4").string() + "/");
    }
    TNotasFiscais& Notas() const { return nfe->NotasFiscais(); }
};

inline constexpr const char* kNsNFe = "http://www.portalfiscal.inf.br/nfe";

// A small NF-e of the national layout: key, number, issuer name and
// complementary text as given (the texts are inserted as written).
inline std::string NFeMinima(const std::string& chave, int nNF, const std::string& xNome = "EMITENTE",
                             const std::string& infCpl = "TEXTO") {
    return std::string("<NFe xmlns=\"") + kNsNFe + "\"><infNFe versao=\"4.00\" Id=\"NFe" + chave +
           "\"><ide><cUF>35</cUF><nNF>" + std::to_string(nNF) +
           "</nNF></ide><emit><CNPJ>11222333000181</CNPJ><xNome>" + xNome +
           "</xNome></emit><infAdic><infCpl>" + infCpl + "</infCpl></infAdic></infNFe></NFe>";
}

// The NF-e wrapped in a processed envelope (root name as given) with a
// protocol of status 100.
inline std::string ProcMinimo(const std::string& chave, int nNF, const std::string& raiz = "nfeProc") {
    return "<" + raiz + " versao=\"4.00\" xmlns=\"" + kNsNFe + "\">" + NFeMinima(chave, nNF) +
           "<protNFe versao=\"4.00\"><infProt><chNFe>" + chave +
           "</chNFe><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></" + raiz + ">";
}

inline constexpr const char* kChave1 = "35180811222333000181550010000000011000000019";
inline constexpr const char* kChave2 = "35180811222333000181550010000000021000000024";

// The string value of an XPath expression over the file, read by xmllint.
inline std::string XPath(const std::string& arquivo, const std::string& expressao) {
    std::string saida = RunCommand("xmllint --xpath " + ShellQuote("string(" + expressao + ")") + " " +
                                   ShellQuote(arquivo) + " 2>/dev/null")
                            .output;
    while (!saida.empty() && (saida.back() == '\n' || saida.back() == '\r')) saida.pop_back();
    return saida;
}

// Path of a local-name step: /*[local-name()='a']/*[local-name()='b'] ...
inline std::string Local(const std::string& caminho) {
    std::string xpath;
    std::size_t inicio = 0;
    while (inicio <= caminho.size()) {
        const std::size_t fim = caminho.find('/', inicio);
        const std::string nome = caminho.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
        xpath += "//*[local-name()='" + nome + "']";
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
    return xpath;
}

}  // namespace vrel::test
