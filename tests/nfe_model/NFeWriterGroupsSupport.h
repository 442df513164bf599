// Invoices built in code for the tests of the writer's tax, totals, transport,
// billing, payment and closing groups: a complete, valid model 55 (or 65)
// document with one taxed item, to which each test adds or changes what it
// checks; running the writer; cutting one element out of the output; and the
// schema check of a 4.00 document.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NFeWriterSupport.h"
#include "TestSupport.h"
#include "XmlLint.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeW.h"
#include "platform/DateTime.h"
#include "tools/CompleteNFe.h"

namespace vrel::test {

using sample::AddItem;
using sample::FillCompleteNFe;
using sample::kCnpjEmitente;
using sample::kCnpjOutro;
using sample::kSaoPaulo;
// A valid CPF for the parties of the tests.
inline const std::string kCpf = "11144477735";

// What one run of the writer gave.
struct TWriterRun {
    bool ok = false;
    std::string xml;
    std::vector<std::string> alerts;

    std::string AlertText() const {
        std::string text;
        for (const std::string& a : alerts) text += a + "\n";
        return text;
    }
};

// Runs the writer with the Signature group written (empty), as the schema
// requires one; configure adjusts the writer before the run.
template <typename TConfigure>
TWriterRun RunWriter(TNFe& nfe, TConfigure configure) {
    TTimeZoneGuard zone("-03:00");
    TNFeW writer(&nfe);
    writer.Opcoes().GerarTagAssinatura = taSempre;
    configure(writer);
    TWriterRun run;
    run.ok = writer.GerarXml();
    run.xml = writer.Gerador().ArquivoFormatoXML;
    for (const std::string& alert : writer.Gerador().ListaDeAlertas) run.alerts.push_back(alert);
    return run;
}
inline TWriterRun RunWriter(TNFe& nfe) {
    return RunWriter(nfe, [](TNFeW&) {});
}

// The n-th (1-based) element named tag, start tag (with or without
// attributes) to the matching closing tag; "" when absent. Elements of the
// same name are not nested in the layout, so the first closing tag ends it.
inline std::string Element(const std::string& xml, const std::string& tag, int n = 1) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = xml.find("<" + tag, from);
        if (start == std::string::npos) return "";
        const char next = start + tag.size() + 1 < xml.size() ? xml[start + tag.size() + 1] : '\0';
        if (next != '>' && next != ' ' && next != '/') {
            from = start + 1;
            continue;
        }
        std::size_t end;
        if (next == '/') {
            end = start + tag.size() + 3;
        } else {
            const std::size_t close = xml.find("</" + tag + ">", start);
            if (close == std::string::npos) return "";
            end = close + tag.size() + 3;
        }
        if (--n == 0) return xml.substr(start, end - start);
        from = end;
    }
}

// Number of elements named tag.
inline int CountElements(const std::string& xml, const std::string& tag) {
    int count = 0;
    while (!Element(xml, tag, count + 1).empty()) ++count;
    return count;
}

inline std::filesystem::path NFeSchema() { return SchemasDir() / "PL_009_V4" / "nfe_v4.00.xsd"; }

// The document is valid against the 4.00 schema; without the schema nothing
// is checked (its absence is reported by the taxes tests' own schema test).
inline void ExpectSchemaValid(const std::string& xml) {
    if (!std::filesystem::exists(NFeSchema())) return;
    EXPECT_EQ(XmlLintErrors(xml, NFeSchema()), "");
}

}  // namespace vrel::test
