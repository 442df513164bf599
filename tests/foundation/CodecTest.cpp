// Codecs and digests, cross-checked against openssl, coreutils and Python.
#include "foundation/Quibcode.h"

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace vrel {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

using test::RandomBytes;

// Two lower-case digits per byte, high nibble first, the form the command-line tools print.
// Reading each byte as unsigned char matters: with a signed char, 0xC3 would shift to a negative
// index instead of giving 12 and 3, "c3".
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Cuts tool output down to the digest in front of the file name. Without a space or newline
// find_first_of gives npos, and substr then returns the whole text.
std::string FirstWord(const std::string& text) { return text.substr(0, text.find_first_of(" \n")); }

// Sizes sit around the 64-byte block of MD5 and SHA-1. Padding needs one marker byte and eight
// length bytes, so 55 is the longest message that still fits in one block and 56 spills into a
// second; 119 and 120 repeat that edge one block later.
const std::vector<std::size_t> kDigestSizes = {0, 1, 2, 3, 4, 55, 56, 63, 64, 65, 119, 120, 1000, 100003};

// ---- Digests ----------------------------------------------------------------

TEST(CodecDigest, KnownVectors) {
    EXPECT_EQ(Hex(MD5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hex(MD5Digest("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(MD5Digest("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
              "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(Hex(SHA1Digest("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Hex(SHA1Digest("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // This message is 56 bytes long, the shortest whose padding needs a second block.
    EXPECT_EQ(Hex(SHA1Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes is exactly 15625 blocks, so the padding fills a block of its own.
    EXPECT_EQ(Hex(SHA1Digest(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(MD5Digest("x").size(), 16u);
    EXPECT_EQ(SHA1Digest("x").size(), 20u);
}

// SHA1Digest takes the processor's SHA instructions where they exist; the
// portable road, taken everywhere else, must give the same digests.
TEST(CodecDigest, PortableSha1AgreesWithTheFastRoad) {
    EXPECT_EQ(Hex(detail::SHA1DigestPortable("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(detail::SHA1DigestPortable(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    for (std::size_t n : kDigestSizes) {
        const std::string data = RandomBytes(n, static_cast<unsigned>(n) + 99);
        EXPECT_EQ(Hex(detail::SHA1DigestPortable(data)), Hex(SHA1Digest(data))) << "size " << n;
    }
}

// A file hashed as it is read in chunks keys what its bytes hashed whole
// key: pieces cut anywhere, block boundaries or not, give the same digest.
TEST(CodecDigest, Sha1OfPiecesIsTheDigestOfTheWhole) {
    for (std::size_t n : kDigestSizes) {
        const std::string data = RandomBytes(n, static_cast<unsigned>(n) + 5);
        // Pieces of 1 and 7 leave a partly filled block between calls, 64 stays on block
        // boundaries, 65 drifts by one byte each time and 4096 hands over many blocks at once.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{65}, std::size_t{4096}}) {
            TSha1 sha1;
            // substr shortens the last piece to what is left: 120 bytes in pieces of 65 go in as
            // 65 and 55. For size 0 the loop never runs, so Final without any Update must give the
            // digest of the empty string.
            for (std::size_t at = 0; at < n; at += piece) sha1.Update(std::string_view(data).substr(at, piece));
            EXPECT_EQ(Hex(sha1.Final()), Hex(SHA1Digest(data))) << "size " << n << ", pieces of " << piece;
        }
    }
}

TEST(CodecDigest, MatchesCoreutilsAndOpenssl) {
    const bool haveMd5sum = test::HasProgram("md5sum");
    const bool haveSha1sum = test::HasProgram("sha1sum");
    const bool haveOpenssl = test::HasProgram("openssl");
    // The test is skipped only when all three tools are missing; otherwise each comparison below
    // depends on its own flag.
    if (!haveMd5sum && !haveSha1sum && !haveOpenssl) GTEST_SKIP() << "skipped: no md5sum, sha1sum or openssl";
    TempDir dir;
    for (std::size_t n : kDigestSizes) {
        SCOPED_TRACE("size " + std::to_string(n));
        const std::string data = RandomBytes(n, static_cast<unsigned>(n) + 7);
        const auto file = (dir / "data").string();
        WriteFile(file, data);
        const std::string md5 = Hex(MD5Digest(data));
        const std::string sha1 = Hex(SHA1Digest(data));
        if (haveMd5sum) {
            EXPECT_EQ(FirstWord(RunCommand("md5sum " + ShellQuote(file)).output), md5);
        }
        if (haveSha1sum) {
            EXPECT_EQ(FirstWord(RunCommand("sha1sum " + ShellQuote(file)).output), sha1);
        }
        if (haveOpenssl) {
            // With -r openssl prints the digest first, as coreutils does. Its default format
            // starts with a label, which FirstWord would return instead.
            EXPECT_EQ(FirstWord(RunCommand("openssl dgst -md5 -r " + ShellQuote(file)).output), md5);
            EXPECT_EQ(FirstWord(RunCommand("openssl dgst -sha1 -r " + ShellQuote(file)).output), sha1);
        }
    }
}

TEST(CodecDigest, HmacMD5) {
    // RFC 2104 / RFC 2202 vectors.
    EXPECT_EQ(Hex(HmacMD5("Hi There", std::string(16, '\x0b'))), "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(Hex(HmacMD5("what do ya want for nothing?", "Jefe")), "750c783e6ab0b503eaa86e310a5db738");
    // The 80-byte key is longer than the 64-byte block, so HMAC replaces it with its own MD5
    // digest before use.
    EXPECT_EQ(Hex(HmacMD5("Test Using Larger Than Block-Size Key - Hash Key First", std::string(80, '\xaa'))),
              "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
}

TEST(CodecDigest, HmacMD5MatchesPython) {
    VREL_REQUIRE_PROGRAM("python3");
    TempDir dir;
    // Lengths 63, 64 and 65 straddle the point where HMAC changes from zero-padding the key to
    // hashing it first; 0 covers the empty key.
    for (std::size_t keyLen : {0u, 1u, 16u, 63u, 64u, 65u, 200u}) {
        for (std::size_t textLen : {0u, 5u, 64u, 1000u}) {
            SCOPED_TRACE("key " + std::to_string(keyLen) + " text " + std::to_string(textLen));
            const std::string key = RandomBytes(keyLen, static_cast<unsigned>(keyLen * 31 + 1));
            const std::string text = RandomBytes(textLen, static_cast<unsigned>(textLen * 17 + 3));
            WriteFile(dir / "key", key);
            WriteFile(dir / "text", text);
            const auto result = RunCommand(
                "/usr/bin/python3 -c 'import hmac,sys; k=open(sys.argv[1],\"rb\").read(); "
                "t=open(sys.argv[2],\"rb\").read(); print(hmac.new(k,t,\"md5\").hexdigest())' " +
                ShellQuote((dir / "key").string()) + " " + ShellQuote((dir / "text").string()));
            // A failed interpreter run ends the test here, so it isn't reported as a digest
            // mismatch.
            ASSERT_EQ(result.exitCode, 0);
            // HmacMD5 takes the text first and the key second, the reverse of Python's hmac.new;
            // swapping them would still compile.
            EXPECT_EQ(FirstWord(result.output), Hex(HmacMD5(text, key)));
        }
    }
}

// ---- Base64 -----------------------------------------------------------------

TEST(CodecBase64, KnownValues) {
    // Lengths 0 to 6 cover each remainder modulo 3, and so no pad, one and two. The last case has
    // the high bit set in every byte: ff fe fd splits into the values 63, 63, 59 and 61, written
    // "//79".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(plain), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
}

TEST(CodecBase64, MatchesOpensslBothWays) {
    VREL_REQUIRE_PROGRAM("openssl");
    TempDir dir;
    const auto file = (dir / "data").string();
    // 48 bytes encode to exactly 64 characters, one full openssl line, with 47 and 49 on either
    // side of that edge.
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 47u, 48u, 49u, 57u, 1000u, 65537u}) {
        SCOPED_TRACE("size " + std::to_string(n));
        const std::string data = RandomBytes(n, static_cast<unsigned>(n));
        WriteFile(file, data);
        // -A puts everything on one line with no newline at the end, so the output can be compared
        // without trimming.
        const auto oneLine = RunCommand("openssl base64 -A -in " + ShellQuote(file));
        ASSERT_EQ(oneLine.exitCode, 0);
        EXPECT_EQ(Base64Encode(data), oneLine.output);
        // openssl breaks lines every 64 characters; the decoder skips the breaks.
        const auto broken = RunCommand("openssl base64 -in " + ShellQuote(file));
        EXPECT_EQ(Base64Decode(broken.output), data);
        // And openssl reads what we wrote.
        WriteFile(dir / "b64", Base64Encode(data));
        // The decoded bytes are turned into hex so that binary data is compared as text. od needs
        // -v, or it would replace repeated rows with "*", and tr removes its spacing to match Hex.
        // The -A lets openssl read our single long line.
        const auto back = RunCommand("openssl base64 -d -A -in " + ShellQuote((dir / "b64").string()) + " | od -An -v -tx1 | tr -d ' \\n'");
        EXPECT_EQ(back.output, Hex(data));
    }
}

TEST(CodecBase64, DecodeSkipsLineBreaksAndForeignCharacters) {
    const std::string data = RandomBytes(1000, 99);
    const std::string encoded = Base64Encode(data);
    std::string wrapped;
    // 1000 bytes encode to 1336 characters: 17 full lines of 76 and one of 44, which substr
    // shortens by itself. The last line ends in a break too.
    for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
    EXPECT_EQ(Base64Decode(wrapped), data);
    // Spaces, tabs, bytes above 127 and a misplaced pad are all skipped.
    EXPECT_EQ(Base64Decode(" Zm9v\tYm\xc3\xa9" "Fy=="), "foobar");
    EXPECT_EQ(Base64Decode("Zm=9vYmFy"), "foobar");
    // Trailing groups: three characters give two bytes, two give one, one none.
    EXPECT_EQ(Base64Decode("Zm9vYmE"), "fooba");
    EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");
    EXPECT_EQ(Base64Decode("Zm9vY"), "foo");
    EXPECT_EQ(Base64Decode("\r\n=\r\n"), "");
}

TEST(CodecBase64, ModifiedAlphabet) {
    VREL_REQUIRE_PROGRAM("openssl");
    TempDir dir;
    for (std::size_t n : {0u, 1u, 2u, 3u, 100u, 3001u}) {
        const std::string data = RandomBytes(n, static_cast<unsigned>(n + 1000));
        WriteFile(dir / "data", data);
        std::string expected = RunCommand("openssl base64 -A -in " + ShellQuote((dir / "data").string())).output;
        // The modified alphabet differs from the standard one only in writing ',' for '/', and it
        // keeps the '=' pads, so openssl's output can be converted into the expected text.
        for (auto& c : expected) if (c == '/') c = ',';
        EXPECT_EQ(Base64ModEncode(data), expected);
        EXPECT_EQ(Base64ModDecode(expected), data);
    }
    EXPECT_EQ(Base64ModEncode("\xff\xfe\xfd"), ",,79");
    EXPECT_EQ(Base64ModEncode("f"), "Zg==");
    // A last group shorter than four characters decodes as padded.
    EXPECT_EQ(Base64ModDecode("Zm9vYmE"), "fooba");
    EXPECT_EQ(Base64ModDecode("Zm9vYg"), "foob");
    // A character outside the alphabet counts as 0 instead of being skipped.
    EXPECT_EQ(Base64ModDecode("Zm9v*mFy"), std::string("foo\x02" "ar", 6));
}

TEST(CodecBase64, EncodeWithOtherAlphabet) {
    // A reversed alphabet must give the mirrored digits of the standard one.
    const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string reversed(standard.rbegin(), standard.rend());
    // The 65th character of an alphabet is its pad.
    reversed += '*';
    const std::string data = RandomBytes(200, 5);
    std::string expected = Base64Encode(data);
    // A digit's position in the standard alphabet is its value, so 'A' (0) becomes '/' and 'B' (1)
    // becomes '+'. The pad has to be tested first because find would return npos for it. 200 bytes
    // leave a remainder of two, so one pad does occur.
    for (auto& c : expected) c = c == '=' ? '*' : reversed[standard.find(c)];
    EXPECT_EQ(EncodeWithAlphabet(data, reversed), expected);
    EXPECT_EQ(DecodeWithAlphabet(EncodeWithAlphabet(data, reversed), reversed), data);
}

// ---- UU and XX ----------------------------------------------------------------

TEST(CodecUU, DecodesPythonLines) {
    VREL_REQUIRE_PROGRAM("python3");
    TempDir dir;
    // 45 bytes is the most a uuencoded line can hold, and b2a_uu refuses more.
    for (std::size_t n : {1u, 2u, 3u, 4u, 10u, 44u, 45u}) {
        for (bool backtick : {true, false}) {
            SCOPED_TRACE("size " + std::to_string(n) + (backtick ? " backtick" : " space"));
            std::string data = RandomBytes(n, static_cast<unsigned>(n * 3));
            data[0] = 'x';  // keep the line clear of the BEGIN/END/TABLE markers
            // The guard keeps this write off data[0], which it would hit at n = 2, and keeps n - 2
            // from wrapping around at n = 1.
            if (n > 3) data[n - 2] = '\0';  // a zero group, written as "`" or space
            // Together with the line above this zeroes four bytes in a row. At n = 10 these are
            // bytes 5 to 8, so the group of bytes 6 to 8 is written entirely as zero digits.
            if (n > 5) data[n - 5] = data[n - 4] = data[n - 3] = '\0';
            WriteFile(dir / "data", data);
            const auto line = RunCommand(
                std::string("/usr/bin/python3 -c 'import binascii,sys; "
                            "sys.stdout.buffer.write(binascii.b2a_uu(open(sys.argv[1],\"rb\").read(), backtick=") +
                (backtick ? "True" : "False") + "))' " + ShellQuote((dir / "data").string()));
            ASSERT_EQ(line.exitCode, 0);
            EXPECT_EQ(UUDecodeLine(line.output), data);
            // The same line in the XX alphabet (values mapped one to one).
            const std::string xx = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            std::string xxLine;
            for (char c : line.output) {
                if (c == '\n') break;
                // A backtick is 96, and 96 - 32 = 64 would run past the last index, 63, so it is
                // mapped to 0 by hand. The leading length character goes through the same mapping:
                // for 45 bytes 'M' gives 45, which is 'h' in XX.
                const int v = c == '`' || c == ' ' ? 0 : c - 32;
                xxLine += xx[static_cast<std::size_t>(v)];
            }
            EXPECT_EQ(XXDecodeLine(xxLine), data);
        }
    }
}

TEST(CodecUU, MarkerAndShortLines) {
    EXPECT_EQ(UUDecodeLine(""), "");
    // The first character holds the byte count, and a space stands for 0, so nothing is decoded;
    // the lone backtick below means the same.
    EXPECT_EQ(UUDecodeLine("   "), "");
    EXPECT_EQ(UUDecodeLine("begin 644 file.txt"), "");
    EXPECT_EQ(UUDecodeLine("end"), "");
    EXPECT_EQ(UUDecodeLine("table"), "");
    EXPECT_EQ(UUDecodeLine("`"), "");
    // "#0V%T" is "Cat"; a line cut short is padded with spaces (zeros).
    EXPECT_EQ(UUDecodeLine("#0V%T"), "Cat");
    // The digits 16, 54, 0 and 0 give the bytes 0x43, 0x60 and 0x00. The explicit length 3 keeps
    // the final NUL in the expected string.
    EXPECT_EQ(UUDecodeLine("#0V"), std::string("C`\0", 3));
    // A first character outside the alphabet gives nothing.
    EXPECT_EQ(UUDecodeLine("a0V%T"), "");
    // 'b' is itself an XX digit, with value 39, so a check of the first character against the
    // alphabet wouldn't reject this line as it can in UU.
    EXPECT_EQ(XXDecodeLine("begin 644 x"), "");
    // '1' announces three bytes, and E, q, 3 and o have the values 16, 54, 5 and 52, the same as
    // "0V%T" in the UU line above.
    EXPECT_EQ(XXDecodeLine("1Eq3o"), "Cat");
}

// ---- Quoted-printable and URL escapes -----------------------------------------

TEST(CodecEscape, QPDecodeRules) {
    // A soft break swallows at most one CR and one LF, in either order, so the second of two CRs
    // stays. An '=' without two hex digits after it is kept as text, but one cut off by the end of
    // input is dropped with its lone digit. In "==41" the first '=' is therefore literal and the
    // second starts the escape for 'A'.
    const std::pair<const char*, const char*> cases[] = {
        {"a=3Db", "a=b"},
        {"a=3db", "a=b"},
        {"soft=\r\nbreak", "softbreak"},
        {"soft=\n\rbreak", "softbreak"},
        {"soft=\nbreak", "softbreak"},
        {"soft=\r\rbreak", "soft\rbreak"},
        {"keep=GHi", "keep=GHi"},
        {"keep=4Gx", "keep=4Gx"},
        {"last=", "last"},
        {"last=4", "last"},
        {"end=\r", "end"},
        {"==41", "=A"},
        {"=", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(QPDecode(in), out) << in;
}

TEST(CodecEscape, EncodeSets) {
    EXPECT_EQ(QPEncode("a b=c\t\x7f\xc3\xa9~"), "a b=3Dc=09=7F=C3=A9~");
    // The safe flavour also escapes parentheses, underscore, quote and question mark, which
    // QPEncode isn't asked to do here; spaces stay as they are.
    EXPECT_EQ(QPEncodeSafe("a b(c)_\"?x"), "a b=28c=29=5F=22=3Fx");
    // A space must become %20 and a plus %2B, because URLDecode reads a bare '+' as a space.
    EXPECT_EQ(URLEncode("a b+c/d?e=f&g#h%i~j-k.l_m!"), "a%20b%2Bc%2Fd%3Fe%3Df%26g%23h%25i~j-k.l_m!");
    EXPECT_EQ(URLEncode("`^{|}\"\\"), "%60%5E%7B%7C%7D%22%5C");
    EXPECT_EQ(URLDecode("a+b%20c%2fd"), "a+b c/d");
    EXPECT_EQ(TripletEncode("abc", '%', TByteSet().set('b')), "a%62c");
}

TEST(CodecEscape, QuotedPrintableMatchesPythonQuopri) {
    VREL_REQUIRE_PROGRAM("python3");
    TempDir dir;
    for (std::size_t n : {0u, 1u, 80u, 500u, 4000u}) {
        SCOPED_TRACE("size " + std::to_string(n));
        const std::string data = RandomBytes(n, static_cast<unsigned>(n + 11));
        WriteFile(dir / "data", data);
        // quopri writes soft line breaks; our decoder must remove them.
        const auto encoded = RunCommand(
            "/usr/bin/python3 -c 'import quopri,sys; "
            "sys.stdout.buffer.write(quopri.encodestring(open(sys.argv[1],\"rb\").read()))' " +
            ShellQuote((dir / "data").string()));
        ASSERT_EQ(encoded.exitCode, 0);
        EXPECT_EQ(QPDecode(encoded.output), data);
        // quopri reads what we write, in both flavours.
        for (const std::string& ours : {QPEncode(data), QPEncodeSafe(data)}) {
            WriteFile(dir / "qp", ours);
            // Python prints the decoded bytes as hex, so NULs and line ends in the random data
            // can't disturb the comparison.
            const auto decoded = RunCommand(
                "/usr/bin/python3 -c 'import quopri,sys; "
                "sys.stdout.write(quopri.decodestring(open(sys.argv[1],\"rb\").read()).hex())' " +
                ShellQuote((dir / "qp").string()));
            EXPECT_EQ(decoded.output, Hex(data));
        }
    }
}

TEST(CodecEscape, UrlEscapesMatchPythonUrllib) {
    VREL_REQUIRE_PROGRAM("python3");
    TempDir dir;
    std::string all;
    // The counter is an int because an 8-bit one could never reach 256 and the loop wouldn't end.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    for (const std::string& data : {all, RandomBytes(700, 3), std::string("plain-text_1.2~")}) {
        WriteFile(dir / "data", data);
        // The empty safe argument makes urllib escape '/' too, which it leaves alone by default.
        const auto quoted = RunCommand(
            "/usr/bin/python3 -c 'import urllib.parse,sys; "
            "sys.stdout.write(urllib.parse.quote_from_bytes(open(sys.argv[1],\"rb\").read(), safe=\"\"))' " +
            ShellQuote((dir / "data").string()));
        ASSERT_EQ(quoted.exitCode, 0);
        EXPECT_EQ(URLDecode(quoted.output), data);
        WriteFile(dir / "ours", URLEncode(data));
        // unquote_to_bytes doesn't turn '+' into a space, so this also fails if URLEncode ever
        // writes a space as '+'.
        const auto unquoted = RunCommand(
            "/usr/bin/python3 -c 'import urllib.parse,sys; "
            "sys.stdout.write(urllib.parse.unquote_to_bytes(open(sys.argv[1],\"rb\").read()).hex())' " +
            ShellQuote((dir / "ours").string()));
        EXPECT_EQ(unquoted.output, Hex(data));
        // What urllib leaves alone (letters, digits, "-._~") we leave alone too.
        for (char c : quoted.output) {
            // Only '%' is left out, since URLEncode would turn it into %25; the hex digits after
            // it are ordinary letters and digits. The check runs one way because the two sets
            // differ: URLEncode keeps '!', which urllib escapes.
            if (c != '%') {
                EXPECT_EQ(URLEncode(std::string(1, c)), std::string(1, c));
            }
        }
    }
}

}  // namespace
}  // namespace vrel
