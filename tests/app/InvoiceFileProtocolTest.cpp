// Whether an invoice's file already holds the authority's protocol decides
// whether the creation keeps the file and whether a query attaches the
// protocol again: the file is read as XML, so a protocol written under a
// prefix counts, and a damaged file or another document that happens to
// hold the key's numbers does not.
#include <gtest/gtest.h>

#include "TempFiles.h"
#include "TestSupport.h"
#include "app/KeyBooking.h"

namespace vrel::test {
namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(InvoiceFileProtocol, TheFileIsReadAsTheProcessedInvoice) {
    const auto sample = SamplesDir() / "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml";
    if (!std::filesystem::exists(sample)) GTEST_SKIP() << "shared sample absent: " << sample;
    const std::string key = "12345561576807000161550010000699161000436194";
    const std::string protocol = "135259806782559";
    const std::string processed = ReadFile(sample);
    ASSERT_NE(processed.find("<nProt>" + protocol + "</nProt>"), std::string::npos);
    const std::string prot = processed.substr(processed.find("<protNFe"));
    const std::string protElement = prot.substr(0, prot.find("</protNFe>") + 10);

    struct Case {
        const char* what;
        std::string text;
        std::string protocol;
        bool holds;
    };
    const Case cases[] = {
        {"the processed invoice", processed, protocol, true},
        {"its protocol written under a prefix",
         Replaced(Replaced(processed, "<protNFe versao=", "<p:protNFe xmlns:p=\"http://www.portalfiscal.inf.br/nfe\" versao="),
                  "</protNFe>", "</p:protNFe>"),
         protocol, true},
        {"another protocol number", processed, "135259806782558", false},
        {"the file cut short (a damaged save)", processed.substr(0, processed.size() - 20), protocol, false},
        {"the key's query answer saved in its place",
         "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>1</tpAmb>"
         "<verAplic>SP_NFE_PL009_V4</verAplic><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
         "<cUF>12</cUF><chNFe>" + key + "</chNFe>" + protElement + "</retConsSitNFe>",
         protocol, false},
        {"the invoice without its protocol, the numbers in a note",
         Replaced(processed, protElement,
                  "<protNFeAnotado><chNFe>" + key + "</chNFe><nProt>" + protocol + "</nProt></protNFeAnotado>"),
         protocol, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = (dir.path() / (key + "-nfe.xml")).string();
        WriteFile(file, c.text);
        EXPECT_EQ(FileHoldsProtocol(file, key, c.protocol), c.holds);
    }
    EXPECT_FALSE(FileHoldsProtocol((dir.path() / "ausente.xml").string(), key, protocol));
}

}  // namespace
}  // namespace vrel::test
