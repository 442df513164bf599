// The process's compiled schemas: one per schema file, shared by signer
// back-ends and threads, never one file's schema given for another, and a
// changed file compiled again.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/bindings/VrelLibXml2.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "dfe_core/ssl/VrelDFeXsSchemas.h"

namespace vrel {
namespace {

// A root <n> holding an integer, or (when texto) any text of one character.
std::string Schema(bool texto) {
    const std::string tipo = texto ? "<xs:simpleType><xs:restriction base=\"xs:string\"><xs:length value=\"1\"/>"
                                     "</xs:restriction></xs:simpleType>"
                                   : "<xs:simpleType><xs:restriction base=\"xs:integer\"/></xs:simpleType>";
    return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"n\">" + tipo +
           "</xs:element></xs:schema>";
}

std::unique_ptr<TDFeSSL> Validador() {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLXmlSignLib(xsLibXml2);
    return ssl;
}

TEST(XsSchemasCompiladosTest, EachFileHasItsOwnSchemaAcrossBackEndsAndThreads) {
    test::TempDir dir;
    const std::string inteiro = (dir / "inteiro.xsd").string();
    const std::string letra = (dir / "letra.xsd").string();
    test::WriteFile(inteiro, Schema(false));
    test::WriteFile(letra, Schema(true));
    const std::string numero = "<n>42</n>";  // valid for the first only
    const std::string x = "<n>x</n>";        // valid for the second only

    auto a = Validador();
    auto b = Validador();
    std::string msg;
    const int antes = TSchemasCompilados::Compilacoes();
    EXPECT_TRUE(a->Validar(numero, inteiro, msg)) << msg;
    EXPECT_FALSE(a->Validar(numero, letra, msg));
    EXPECT_EQ(TSchemasCompilados::Compilacoes(), antes + 2);
    // Another back-end object uses the same compiled schemas, each for its file.
    EXPECT_FALSE(b->Validar(x, inteiro, msg));
    EXPECT_TRUE(b->Validar(x, letra, msg)) << msg;
    EXPECT_EQ(TSchemasCompilados::Compilacoes(), antes + 2);

    // Several threads, each with its own back-end, alternating the files.
    std::atomic<int> erradas{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            auto ssl = Validador();
            std::string erro;
            for (int i = 0; i < 50; ++i) {
                const bool primeiro = (i + t) % 2 == 0;
                const std::string& schema = primeiro ? inteiro : letra;
                if (!ssl->Validar(primeiro ? numero : x, schema, erro)) ++erradas;
                if (ssl->Validar(primeiro ? x : numero, schema, erro)) ++erradas;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(erradas.load(), 0);
    EXPECT_EQ(TSchemasCompilados::Compilacoes(), antes + 2);

    // A file rewritten with other content is compiled again.
    test::WriteFile(inteiro, Schema(true) + "\n");
    EXPECT_TRUE(a->Validar(x, inteiro, msg)) << msg;
    EXPECT_FALSE(b->Validar(numero, inteiro, msg));
    EXPECT_EQ(TSchemasCompilados::Compilacoes(), antes + 3);

    // A schema compiled before libxml2 was unloaded is never used with the
    // library loaded again: the file is compiled anew.
    VrelLibXml2::UnloadLibXml2Interface();
    auto depois = Validador();
    EXPECT_TRUE(depois->Validar(x, inteiro, msg)) << msg;
    EXPECT_FALSE(depois->Validar(numero, inteiro, msg));
    EXPECT_EQ(TSchemasCompilados::Compilacoes(), antes + 4);
}

}  // namespace
}  // namespace vrel
