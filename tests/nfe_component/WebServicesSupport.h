// Pieces of the web-service tests: a component pointed at the fake tax
// authority, the payload element of a request body taken out with xmllint,
// and schema validation of a text with xmllint.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "NFeComponentSupport.h"
#include "TestSupport.h"
#include "authority/FakeAuthority.h"
#include "platform/DateTime.h"

namespace vrel::test {

// The fake authority and a component configured for it; skips when a tool
// or the shared schemas are missing.
struct ComFakeAuthority : public ::testing::Test {
    void SetUp() override {
        VREL_REQUIRE_PROGRAM("openssl");
        VREL_REQUIRE_PROGRAM("xmllint");
        VREL_REQUIRE_PATH(SchemasDir() / "PL_009_V4");
        autoridade = std::make_unique<AutoridadeFalsa>();
        if (!autoridade->Ok()) GTEST_SKIP() << "skipped: the fake authority did not start: " << autoridade->Stderr();
        autoridade->ConfigurarComponente(*c.nfe);
    }
    std::unique_ptr<AutoridadeFalsa> autoridade;
    ComponenteNFe c;
};

// A new event of the component's batch for that key and company, dated now.
inline TInfEvento& NovoEvento(TVrelNFe& nfe, const std::string& chave, const std::string& cnpj, TvogTpEvento tipo,
                              int seq) {
    TInfEvento& e = nfe.EventoNFe().Evento.New()->InfEvento;
    e.chNFe = chave;
    e.CNPJ = cnpj;
    e.dhEvento = Now();
    e.tpEvento = tipo;
    e.nSeqEvento = seq;
    return e;
}

// The NFe element of a shared sample, without its processed envelope and
// protocol (an invoice as it is before its first send).
inline std::string NFeDaAmostra(const std::string& amostra) {
    const std::string texto = ReadFile(SamplesDir() / amostra);
    const std::size_t inicio = texto.find("<NFe");
    const std::size_t fim = texto.find("</NFe>");
    if (inicio == std::string::npos || fim == std::string::npos) return {};
    return texto.substr(inicio, fim + 6 - inicio);
}

// The text as XML character data: "&", "<" and ">" escaped (a reply sent as
// escaped text inside its result element).
inline std::string Escapado(const std::string& texto) {
    std::string r;
    for (const char c : texto) {
        if (c == '&') r += "&amp;";
        else if (c == '<') r += "&lt;";
        else if (c == '>') r += "&gt;";
        else r += c;
    }
    return r;
}

// The files below the folder whose names end with the suffix, sorted.
inline std::vector<std::string> ArquivosEm(const std::filesystem::path& pasta, const std::string& sufixo) {
    std::vector<std::string> lista;
    if (!std::filesystem::exists(pasta)) return lista;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
        const std::string nome = e.path().string();
        if (e.is_regular_file() && nome.size() >= sufixo.size() &&
            nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0)
            lista.push_back(nome);
    }
    std::sort(lista.begin(), lista.end());
    return lista;
}

// The first element of that local name in the file, serialised by xmllint
// (empty when absent).
inline std::string ElementoDoArquivo(const std::string& arquivo, const std::string& nome) {
    return RunCommand("xmllint --xpath " + ShellQuote("(//*[local-name()='" + nome + "'])[1]") + " " +
                      ShellQuote(arquivo) + " 2>/dev/null")
        .output;
}

// xmllint --schema of the text against a file of the PL_009_V4 package; the
// tool's complaint when it refuses (empty when it accepts).
inline std::string ErroDeSchema(const std::string& texto, const std::string& xsd) {
    const TempDir d;
    const std::string arquivo = (d / "doc.xml").string();
    WriteFile(arquivo, texto);
    const std::string schema = (SchemasDir() / "PL_009_V4" / xsd).string();
    const CommandResult r =
        RunCommand("xmllint --noout --schema " + ShellQuote(schema) + " " + ShellQuote(arquivo) + " 2>&1");
    return r.exitCode == 0 ? std::string() : r.output + " (" + xsd + ")";
}

// The payload element of a request body file, validated against its schema.
inline std::string ErroDaRequisicao(const std::string& arquivo, const std::string& elemento, const std::string& xsd) {
    const std::string texto = ElementoDoArquivo(arquivo, elemento);
    if (texto.empty()) return "no " + elemento + " in " + arquivo;
    return ErroDeSchema(texto, xsd);
}

}  // namespace vrel::test
