// The libxml2 binding of the signing back-end: neutral results without the
// library, the calls and setters against the system's library, and a racing
// first call.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/bindings/VrelLibXml2.h"

namespace vrel {
namespace {

namespace lx = VrelLibXml2;

// Only reinterprets the pointer as the library's unsigned char text, without a copy, so the text
// must live as long as the call that uses it.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// The document's serialisation through xmlDocDumpMemory, released with xmlFree.
std::string Dump(xmlDocPtr doc) {
    // A call that writes nothing, as without the library, leaves mem null, and Dump then returns
    // an empty string.
    xmlChar* mem = nullptr;
    int size = 0;
    lx::xmlDocDumpMemory(doc, &mem, &size);
    std::string text = mem ? std::string(reinterpret_cast<char*>(mem), static_cast<std::size_t>(size)) : "";
    lx::xmlFree(mem);
    return text;
}

TEST(LibXml2BindingTest, WithoutTheLibraryEveryCallGivesItsNeutralResult) {
    vrel::test::TempDir empty;
    lx::UnloadLibXml2Interface();
    lx::SetLibXml2InterfaceFolder(empty.path().string());
    EXPECT_FALSE(lx::LoadLibXml2Interface());
    EXPECT_EQ(lx::xmlParseDoc(X("<a/>")), nullptr);
    EXPECT_EQ(lx::xmlReadMemory("<a/>", 4, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(lx::xmlC14NDocDumpMemory(nullptr, nullptr, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(lx::xmlSchemaValidateDoc(nullptr, nullptr), -1);
    EXPECT_EQ(lx::xmlNodeDump(nullptr, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(lx::xmlSubstituteEntitiesDefault(0), -1);
    EXPECT_EQ(lx::xmlGetLastError(), nullptr);
    EXPECT_EQ(lx::xmlBufferCreate(), nullptr);
    // The neutral call must leave mem null, since callers such as Dump decide by it whether there
    // is text to read.
    xmlChar* mem = nullptr;
    int size = 7;
    lx::xmlDocDumpMemory(nullptr, &mem, &size);
    EXPECT_EQ(mem, nullptr);
    lx::xmlFreeDoc(nullptr);
    lx::xmlFree(nullptr);
    lx::SetXmlSaveNoEmptyTags(1);
    EXPECT_TRUE(lx::LibXml2LibraryPath().empty());
    // Later tests load from the system, so the setting must not stay on the temporary folder. The
    // checks above are EXPECTs, which do not return early, so this line is reached even after one
    // fails.
    lx::SetLibXml2InterfaceFolder("");
}

TEST(LibXml2BindingTest, ParsesCanonicalisesAndSerialisesThroughTheLibrary) {
    ASSERT_TRUE(lx::LoadLibXml2Interface());
    EXPECT_NE(lx::LibXml2LibraryPath().find("libxml2.so.2"), std::string::npos);
    // Canonical form changes three things here: a goes before b, the single quotes become double,
    // and <e/> becomes a start and an end tag.
    const std::string text = "<r xmlns=\"urn:x\" b='2' a=\"1\"><e/></r>";
    xmlDocPtr doc = lx::xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlChar* c14n = nullptr;
    // The null node set takes the whole document, and the result is the length in bytes, or
    // negative on failure.
    const int length = lx::xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &c14n);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c14n), static_cast<std::size_t>(length)),
              "<r xmlns=\"urn:x\" a=\"1\" b=\"2\"><e></e></r>");
    lx::xmlFree(c14n);

    // The setters write libxml2's defaults through their accessors.
    lx::SetXmlSaveNoEmptyTags(1);
    EXPECT_NE(Dump(doc).find("<e></e>"), std::string::npos);
    lx::SetXmlSaveNoEmptyTags(0);
    EXPECT_NE(Dump(doc).find("<e/>"), std::string::npos);

    // The root belongs to doc and goes with it, while the attribute value read below is a copy
    // with its own xmlFree.
    xmlNodePtr root = lx::xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    // An attribute without a prefix is in no namespace, even under the default urn:x, so the
    // look-up without a namespace finds it.
    xmlChar* b = lx::xmlGetNoNsProp(root, X("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(b), "2");
    lx::xmlFree(b);
    lx::xmlFreeDoc(doc);

    // The element is never closed, so parsing fails. XML_PARSE_NOERROR only silences the report;
    // the error is still recorded for xmlGetLastError.
    EXPECT_EQ(lx::xmlReadMemory("<a>", 3, nullptr, nullptr, XML_PARSE_NOERROR), nullptr);
    ASSERT_NE(lx::xmlGetLastError(), nullptr);
    EXPECT_NE(lx::xmlGetLastError()->code, 0);
}

TEST(LibXml2BindingTest, ThreadsRacingForTheFirstCallLoadOnce) {
    lx::UnloadLibXml2Interface();
    // Earlier tests may have loaded the library already, so the count is compared as a difference.
    const int loadsBefore = lx::LibXml2InterfaceLoadCount();
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    // Elements of int are separate objects, so each thread can write its own without a lock;
    // vector<bool> would pack neighbours into shared bytes.
    std::vector<int> loaded(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // No explicit load comes first: this call has to trigger it, and would give null
            // without the library.
            xmlDocPtr doc = lx::xmlNewDoc(X("1.0"));
            loaded[i] = doc != nullptr;
            lx::xmlFreeDoc(doc);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(lx::LibXml2InterfaceLoadCount(), loadsBefore + 1);
    for (int ok : loaded) EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace vrel
