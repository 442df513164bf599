// Base64 text of the settings passwords, checked against coreutils' base64
// (LF turned into CR LF) and Python's codec.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/WexMime.h"

namespace vrel {
namespace {

std::string CoreutilsBase64(const std::string& bytes) {
    test::TempDir dir;
    test::WriteFile(dir / "in.bin", bytes);
    std::string out = test::RunCommand("base64 -w 76 " + test::ShellQuote((dir / "in.bin").string())).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::string crlf;
    for (char c : out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

TEST(WexMime, EncodesAsCoreutilsWithCrLfBetweenLinesOnly) {
    VREL_REQUIRE_PROGRAM("base64");
    for (std::size_t n : {1u, 2u, 3u, 56u, 57u, 58u, 114u, 115u, 1000u}) {
        const std::string bytes = test::RandomBytes(n, static_cast<unsigned>(n));
        EXPECT_EQ(EncodeBase64Text(bytes), CoreutilsBase64(bytes)) << n;
    }
    EXPECT_EQ(EncodeBase64Text(""), "");
    EXPECT_EQ(EncodeBase64Text(std::string(57, 'a')).size(), 76u);
    EXPECT_EQ(EncodeBase64Text(std::string(58, 'a')).size(), 82u);
}

TEST(WexMime, DecodesLenientlyAndRoundTrips) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"TWFu", "Man"},
        {"TW Fu\r\n", "Man"},
        {"TW=Fu", "Man"},   // "=" anywhere is skipped
        {"TWE", "Ma"},      // three digits at the end: two bytes
        {"TQ", "M"},        // two digits: one byte
        {"T", ""},          // one digit: nothing
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeBase64Text(c.text), c.bytes) << c.text;
    const std::string bytes = test::RandomBytes(4000, 7);
    EXPECT_EQ(DecodeBase64Text(EncodeBase64Text(bytes)), bytes);
    // Python decodes our text (line breaks ignored) to the same bytes.
    test::TempDir dir;
    test::WriteFile(dir / "b64.txt", EncodeBase64Text(bytes));
    const auto r = test::RunCommand("/usr/bin/python3 -c " +
                                    test::ShellQuote("import base64,sys;sys.stdout.write(base64.b64decode(open(sys.argv[1],'rb').read()).hex())") +
                                    " " + test::ShellQuote((dir / "b64.txt").string()));
    std::string hex;
    for (unsigned char c : bytes) {
        static const char* d = "0123456789abcdef";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    EXPECT_EQ(r.output, hex);
}

}  // namespace
}  // namespace vrel
