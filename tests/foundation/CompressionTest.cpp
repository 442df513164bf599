// Stream compression: gzip framing and zlib streams, cross-checked against
// gzip/zcat and Python's zlib in both directions.
#include <zlib.h>

#include <random>
#include <string>

#include "TestSupport.h"
#include "foundation/VrelCompress.h"
#include "foundation/VrelZLibEx.h"
#include "foundation/VrelZLibExGZ.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

using test::RandomBytes;

// Text that compresses well, longer than several 32 KB blocks.
std::string CompressibleText(std::size_t n) {
    // The generator starts from the same fixed seed on each call, so a given length yields the
    // same text in every run, and a shorter text is a prefix of a longer one.
    std::string s;
    std::mt19937 gen(42);
    while (s.size() < n) s += "<det nItem=\"" + std::to_string(gen() % 1000) + "\"><prod>item</prod></det>\n";
    // The loop adds whole rows and so usually overshoots; the cut gives exactly n bytes. For n = 1
    // one row is built and only its "<" is kept, and for n = 0 the loop does not run at all.
    s.resize(n);
    return s;
}

std::string PythonTool() { return std::string(VREL_SOURCE_DIR) + "/tests/foundation/zlib_tool.py"; }

// Runs the Python reference on `input` and returns what it wrote.
std::string Python(const std::string& command, const std::string& input, const TempDir& dir) {
    // The fixed names py-in and py-out are reused by each call on the same directory, so the
    // result is read back before the next call. The command word goes into the shell line unquoted
    // and has to stay a plain word, as the literals passed below are.
    WriteFile(dir / "py-in", input);
    const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(PythonTool()) + " " + command + " " +
                                   ShellQuote((dir / "py-in").string()) + " " + ShellQuote((dir / "py-out").string()));
    // EXPECT records a failed run and carries on, so the read below still happens and the caller's
    // comparison is reported as well.
    EXPECT_EQ(result.exitCode, 0) << command;
    return ReadFile(dir / "py-out");
}

// Tests use this in two ways: those built on Python's output skip entirely, while the gzip tests
// leave out just the Python comparison and keep the rest.
bool HavePython() { return test::HasProgram("/usr/bin/python3"); }

// Expects `call` to raise EZDecompressionError "Data error" (-3).
template <typename F>
void ExpectDataError(F call, const std::string& what) {
    try {
        call();
        // Reached only when the call returns normally. An exception of an unrelated type is not
        // caught here; it leaves the helper and GoogleTest reports it as a failure of the test.
        ADD_FAILURE() << what << ": no error";
    } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.ErrorCode(), -3) << what;
        EXPECT_STREQ(e.what(), "Data error") << what;
    }
}

// Reads four bytes, lowest first, so at + 3 must lie inside the string. The casts to unsigned char
// matter where char is signed: 0xE7 would otherwise widen to 0xFFFFFFE7 and set all the higher
// bits. For example 1D 26 E7 65 gives 0x65E7261D, which is 1709647389.
std::uint32_t LE32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// The sizes sit on and beside powers of two, 32768 being deflate's window and 65535 the longest
// stored block. Both parities must stay in the list, because two tests below pick random bytes for
// odd sizes and text for even ones.
const std::size_t kSizes[] = {0, 1, 100, 32768, 32769, 65535, 65536, 200000};

// ---- Errors ------------------------------------------------------------------

TEST(CompressionErrors, CodesAndMessages) {
    // The last two entries lie just outside the known range of -6 to 2 on either side: such a code
    // is kept as given and its message is empty.
    const std::pair<int, const char*> messages[] = {
        {2, "Need dictionary"}, {1, "Stream end"},          {0, "OK"},           {-1, "File error"},
        {-2, "Stream error"},   {-3, "Data error"},         {-4, "Insufficient memory"},
        {-5, "Buffer error"},   {-6, "Incompatible version"}, {7, ""},           {-7, ""},
    };
    for (const auto& [code, text] : messages) {
        const EZLibError e(code);
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_STREQ(e.what(), text);
    }
    // The named constants must lead to the same numbers and texts as the plain integers above.
    EXPECT_EQ(EZCompressionError(zeVersionError).ErrorCode(), -6);
    EXPECT_STREQ(EZDecompressionError(zeDataError).what(), "Data error");

    // Codes from 0 up pass through and negative ones raise. The flag of DecompressCheck matters
    // for -5, which is returned when it is false and raised when it is true; -3 raises even with
    // false. Code 2, a missing dictionary, also passes, so a caller has to deal with it itself.
    EXPECT_EQ(CompressCheck(1), 1);
    EXPECT_THROW(CompressCheck(-2), EZCompressionError);
    EXPECT_EQ(DecompressCheck(-5, false), -5);
    EXPECT_THROW(DecompressCheck(-5, true), EZDecompressionError);
    EXPECT_THROW(DecompressCheck(-3, false), EZDecompressionError);
    EXPECT_EQ(DecompressCheck(2), 2);
}

// ---- gzip members --------------------------------------------------------------

TEST(CompressionGzip, EmptyInputGivesCompleteMember) {
    // The expected 20 bytes are 10 of header, 2 of deflate data and 8 of trailer. The literal
    // needs its explicit length, since a string built from the bare pointer would end at the first
    // zero byte.
    const std::string gz = GzipBytes("");
    // Header (no flags, no time, XFL 0, OS 0), the empty deflate block, CRC 0, size 0.
    EXPECT_EQ(gz, std::string("\x1f\x8b\x08\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\0\0", 20));
    EXPECT_EQ(UnzipBytes(gz), "");
}

TEST(CompressionGzip, ReadByGzipAndPython) {
    VREL_REQUIRE_PROGRAM("gzip");
    TempDir dir;
    for (std::size_t n : kSizes) {
        for (bool text : {true, false}) {
            SCOPED_TRACE("size " + std::to_string(n) + (text ? " text" : " random"));
            const std::string data = text ? CompressibleText(n) : RandomBytes(n, static_cast<unsigned>(n));
            const std::string gz = GzipBytes(data);
            // The fourth byte is the flag byte: zero means that no name, comment or other optional
            // field follows, so the deflate data begins at offset 10. Other tests rely on that
            // offset when they cut or damage a member.
            EXPECT_EQ(gz.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
            // The last four bytes of a member hold the uncompressed length modulo 2^32, and the
            // sizes used here are far below that.
            EXPECT_EQ(LE32(gz, gz.size() - 4), n);
            WriteFile(dir / "ours.gz", gz);
            const auto out = RunCommand("gzip -dc " + ShellQuote((dir / "ours.gz").string()) + " > " +
                                        ShellQuote((dir / "plain").string()));
            EXPECT_EQ(out.exitCode, 0);
            EXPECT_EQ(ReadFile(dir / "plain"), data);
            if (HavePython()) {
                EXPECT_EQ(Python("gzip-decompress", gz, dir), data);
            }
        }
    }
}

TEST(CompressionGzip, ReadsWhatGzipWrites) {
    VREL_REQUIRE_PROGRAM("gzip");
    TempDir dir;
    for (std::size_t n : kSizes) {
        SCOPED_TRACE("size " + std::to_string(n));
        // Sizes 1, 32769 and 65535 take random bytes; 0, 100, 32768, 65536 and 200000 take text.
        const std::string data = n % 2 ? RandomBytes(n, 7) : CompressibleText(n);
        WriteFile(dir / "file.xml", data);
        // -n omits name and time; the default stores both; -9 and -1 vary the deflate data.
        for (const char* options : {"-c", "-cn", "-c9", "-c1"}) {
            // Each option set includes -c, which makes gzip write to standard output and keep
            // file.xml. Without it gzip would replace the input, and the next round would find
            // nothing to compress.
            const auto result = RunCommand("cd " + ShellQuote(dir.path().string()) + " && gzip " + options +
                                           " file.xml > file.gz");
            ASSERT_EQ(result.exitCode, 0);
            EXPECT_EQ(UnzipBytes(ReadFile(dir / "file.gz")), data) << options;
        }
    }
}

TEST(CompressionGzip, NameCommentAndTime) {
    const std::string data = CompressibleText(5000);
    TMemoryStream input;
    // The four bytes of "skip" lie before the position and must stay out of the member: the size
    // checked in the trailer is 5000, not 5004.
    input.WriteString("skip" + data);
    input.SetPosition(4);  // only from the position on
    TMemoryStream output;
    const TDateTime when = EncodeDateTime(2024, 3, 5, 14, 3, 9, 400);
    GzipCompressStream(input, output, "nota.xml", "lote 1", when);
    const std::string gz = output.Bytes();
    // 0x18 is 0x08 for a stored name plus 0x10 for a stored comment.
    EXPECT_EQ(static_cast<unsigned char>(gz[3]), 0x18);
    EXPECT_EQ(LE32(gz, 4), 1709647389u);  // 2024-03-05 14:03:09 as it is, rounded
    // The name begins right after the 10 fixed bytes, and the comment follows its terminating
    // zero: 8 + 1 + 6 + 1 = 16 bytes.
    EXPECT_EQ(gz.substr(10, 16), std::string("nota.xml\0lote 1\0", 16));
    EXPECT_EQ(LE32(gz, gz.size() - 4), data.size());

    TMemoryStream packed;
    packed.WriteString(gz);
    packed.SetPosition(0);
    TMemoryStream unpacked;
    unpacked.WriteString("prefix");  // data is appended at the position
    std::string name, comment;
    TDateTime time = 0;
    GzipDecompressStream(packed, unpacked, name, comment, time);
    EXPECT_EQ(unpacked.Bytes(), "prefix" + data);
    EXPECT_EQ(name, "nota.xml");
    EXPECT_EQ(comment, "lote 1");
    // The header has room for whole seconds only, so the 400 ms given when writing do not come
    // back and the expected time has none.
    EXPECT_NEAR(time, EncodeDateTime(2024, 3, 5, 14, 3, 9, 0), 1e-9);

    if (HavePython()) {
        TempDir dir;
        // The tool writes the time as decimal text, hence the comparison with a string.
        EXPECT_EQ(Python("gzip-mtime", gz, dir), "1709647389");
        EXPECT_EQ(Python("gzip-decompress", gz, dir), data);
    }
}

TEST(CompressionGzip, AllHeaderFieldsAreRead) {
    // FTEXT is not ours to write, but FEXTRA, FNAME, FCOMMENT and FHCRC must all be read.
    const std::string data = "conteudo do documento";
    const std::string plain = GzipBytes(data);
    // The member is rebuilt around the deflate data and trailer of a plain one. These stay valid
    // because the trailer covers the uncompressed data, not the header. The optional fields must
    // come in the order the gzip format fixes: extra, name, comment, header CRC.
    std::string gz = plain.substr(0, 10);
    gz[3] = static_cast<char>(0x04 | 0x08 | 0x10 | 0x02);
    // The extra field starts with its own two-byte length, low byte first: 5, then the five
    // letters, 7 bytes in all.
    gz += std::string("\x05\0extra", 7);
    gz += std::string("name.txt\0", 9);
    gz += std::string("a comment\0", 10);
    gz += std::string("\xAA\xBB", 2);  // header CRC, not checked
    gz += plain.substr(10);
    TMemoryStream in;
    in.WriteString(gz);
    in.SetPosition(0);
    TMemoryStream out;
    std::string name, comment;
    // Starting from 1 shows that the call itself stores 0 when the header carries no time.
    TDateTime time = 1;
    GzipDecompressStream(in, out, name, comment, time);
    EXPECT_EQ(out.Bytes(), data);
    EXPECT_EQ(name, "name.txt");
    EXPECT_EQ(comment, "a comment");
    EXPECT_EQ(time, 0);
}

TEST(CompressionGzip, MultiMemberReadsFirstAndLeavesTheRest) {
    VREL_REQUIRE_PROGRAM("gzip");
    TempDir dir;
    const std::string first = CompressibleText(70000);
    const std::string second = RandomBytes(1000, 3);
    WriteFile(dir / "a", first);
    WriteFile(dir / "b", second);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path().string()) + " && gzip -c a > ab.gz && gzip -c b >> ab.gz")
                  .exitCode,
              0);
    const std::string both = ReadFile(dir / "ab.gz");
    // zcat reads both members; we read the first, as documented.
    EXPECT_EQ(RunCommand("zcat " + ShellQuote((dir / "ab.gz").string()) + " | wc -c").output,
              std::to_string(first.size() + second.size()) + "\n");
    EXPECT_EQ(UnzipBytes(both), first);
    // The input is left right after the first member: the next call reads the second.
    TMemoryStream in;
    in.WriteString(both);
    in.SetPosition(0);
    TMemoryStream out;
    std::string name, comment;
    TDateTime time;
    // Whatever was read beyond the first trailer has to be handed back to the stream, or the
    // second call would not start at the second header.
    GzipDecompressStream(in, out, name, comment, time);
    EXPECT_EQ(name, "a");
    TMemoryStream out2;
    GzipDecompressStream(in, out2, name, comment, time);
    EXPECT_EQ(out2.Bytes(), second);
    EXPECT_EQ(in.Position(), in.Size());
    // Trailing bytes that are not a member are ignored too.
    EXPECT_EQ(UnzipBytes(GzipBytes("abc") + "garbage after the member"), "abc");
}

TEST(CompressionGzip, FormatFaultsAreDataErrors) {
    const std::string data = CompressibleText(40000);
    const std::string gz = GzipBytes(data);
    // Each call damages a fresh copy, so the faults never add up.
    auto mutated = [&](std::size_t at, char value) {
        std::string s = gz;
        s[at] = value;
        return s;
    };
    // The first three bytes stay intact here, so the data is still recognised as gzip and the flag
    // check itself is what must refuse it.
    ExpectDataError([&] { UnzipBytes(mutated(3, 0x20)); }, "reserved flag");
    ExpectDataError([&] { UnzipBytes(mutated(3, static_cast<char>(0x80))); }, "reserved flag 0x80");
    // The CRC flipped, then the size (both in the trailer).
    for (std::size_t back = 1; back <= 8; ++back) {
        // Counting back from the end, 1 to 4 fall in the size and 5 to 8 in the CRC. The XOR with
        // 1 guarantees a changed byte, which a fixed replacement value would not.
        ExpectDataError([&] { UnzipBytes(mutated(gz.size() - back, static_cast<char>(gz[gz.size() - back] ^ 1))); },
                        "trailer byte " + std::to_string(back));
    }
    // A cut anywhere: inside the header, the deflate data or the trailer.
    for (std::size_t keep : {std::size_t{10}, std::size_t{11}, std::size_t{12}, gz.size() / 2, gz.size() - 8,
                             gz.size() - 1}) {
        // Keeping 10 bytes leaves a bare header, and 11 and 12 end in the deflate data. Dropping 8
        // removes exactly the trailer, and dropping 1 leaves it a byte short.
        ExpectDataError([&] { UnzipBytes(gz.substr(0, keep)); }, "cut at " + std::to_string(keep));
    }
    // A header that is too short, read directly.
    TMemoryStream shortHeader;
    shortHeader.WriteString(std::string("\x1f\x8b\x08\0\0", 5));
    shortHeader.SetPosition(0);
    TMemoryStream out;
    std::string name, comment;
    TDateTime time;
    ExpectDataError([&] { GzipDecompressStream(shortHeader, out, name, comment, time); }, "short header");
    // Not deflate.
    TMemoryStream method;
    // Detection counts the method byte as part of the signature, so this member goes straight to
    // the gzip reader to exercise the reader's own method check.
    method.WriteString(mutated(2, 7));
    method.SetPosition(0);
    ExpectDataError([&] { GzipDecompressStream(method, out, name, comment, time); }, "method 7");
    // Deflate data that is not deflate: zlib's own data error.
    std::string garbled = gz;
    // The first deflate byte becomes 0xFF, whose block type bits are 11, a value that deflate
    // reserves and zlib rejects.
    for (std::size_t i = 10; i < 40; ++i) garbled[i] = static_cast<char>(0xFF);
    EXPECT_THROW(UnzipBytes(garbled), EZDecompressionError);
}

// The same damaged members are refused by gzip itself and by Python's gzip
// module, and the intact member is accepted by all three.
TEST(CompressionGzip, DamageRefusedLikeGzipAndPython) {
    VREL_REQUIRE_PROGRAM("gzip");
    TempDir dir;
    const std::string data = CompressibleText(50000);
    const std::string gz = GzipBytes(data);
    // A non-zero mask always changes the byte. Method 8 XOR 0x0F gives 7, and the zero flag byte
    // XOR 0x20 gives 0x20.
    auto flip = [&](std::size_t at, unsigned char mask) {
        std::string s = gz;
        s[at] = static_cast<char>(s[at] ^ mask);
        return s;
    };
    std::string garbled = gz;
    for (std::size_t i = 10; i < 40; ++i) garbled[i] = static_cast<char>(0xFF);
    struct Case {
        std::string what;
        std::string member;
        bool damaged;
        bool pythonChecks;  // Python ignores the reserved flag bits
    };
    const Case cases[] = {
        {"intact", gz, false, true},
        {"CRC byte", flip(gz.size() - 8, 0x01), true, true},
        {"size byte", flip(gz.size() - 1, 0x80), true, true},
        {"cut in the deflate data", gz.substr(0, gz.size() / 2), true, true},
        {"cut in the trailer", gz.substr(0, gz.size() - 3), true, true},
        {"deflate data overwritten", garbled, true, true},
        {"method 7", flip(2, 0x0F), true, true},
        {"reserved flag", flip(3, 0x20), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = (dir / "member.gz").string();
        WriteFile(file, c.member);
        const int gzipStatus = RunCommand("gzip -t " + ShellQuote(file) + " 2>/dev/null").exitCode;
        // Any non-zero status counts as a refusal, so the check does not depend on which status
        // gzip uses for which kind of damage.
        EXPECT_EQ(gzipStatus != 0, c.damaged);
        if (c.damaged) {
            ExpectDataError([&] { UnzipBytes(c.member); }, c.what);
        } else {
            EXPECT_EQ(UnzipBytes(c.member), data);
        }
        if (HavePython() && c.pythonChecks) {
            // The command is run directly because the Python() helper expects status 0 and would
            // report each damaged member as a test failure.
            const int pythonStatus = RunCommand("/usr/bin/python3 " + ShellQuote(PythonTool()) + " gzip-decompress " +
                                                ShellQuote(file) + " " + ShellQuote((dir / "out").string()) +
                                                " 2>/dev/null")
                                         .exitCode;
            EXPECT_EQ(pythonStatus != 0, c.damaged);
        }
    }
}

// ---- zlib streams ----------------------------------------------------------------

TEST(CompressionZLib, ReadsPythonZlibAndPythonReadsOurs) {
    if (!HavePython()) GTEST_SKIP() << "skipped: /usr/bin/python3 not found";
    TempDir dir;
    for (std::size_t n : kSizes) {
        SCOPED_TRACE("size " + std::to_string(n));
        const std::string data = n % 2 ? RandomBytes(n, 11) : CompressibleText(n);
        const std::string z = Python("zlib-compress", data, dir);
        EXPECT_EQ(UnzipBytes(z), data);
        // And a zlib stream written by our deflate loop.
        TMemoryStream in;
        in.WriteString(data);
        in.SetPosition(0);
        TMemoryStream out;
        // Window bits of 15 ask zlib for its own header and Adler-32 trailer; a negative value, as
        // in the raw deflate test below, leaves both out.
        DeflateStreamWith(in, out, Z_DEFAULT_COMPRESSION, 15, 8, Z_DEFAULT_STRATEGY);
        EXPECT_EQ(Python("zlib-decompress", out.Bytes(), dir), data);
        EXPECT_EQ(UnzipBytes(out.Bytes()), data);
    }
}

TEST(CompressionZLib, FaultsRaise) {
    const std::string data = CompressibleText(100000);
    std::string z(compressBound(data.size()), '\0');
    // zlen goes in as the capacity of the buffer and comes back as the length used; the resize
    // below drops the unused tail, which would otherwise follow the stream.
    uLongf zlen = z.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(data.data()),
                        data.size(), 6),
              Z_OK);
    z.resize(zlen);
    EXPECT_EQ(UnzipBytes(z), data);
    // A stream cut short loses data: that is an error, not a shorter result.
    for (std::size_t keep : {std::size_t{2}, std::size_t{10}, z.size() / 2, z.size() - 1}) {
        // Two bytes are just the zlib header, while size - 1 loses only the last checksum byte,
        // after all the data has already been decoded.
        ExpectDataError([&] { UnzipBytes(z.substr(0, keep)); }, "zlib cut at " + std::to_string(keep));
    }
    // A wrong Adler-32.
    std::string badSum = z;
    badSum.back() = static_cast<char>(badSum.back() ^ 1);
    ExpectDataError([&] { UnzipBytes(badSum); }, "adler");
    // Plain text is neither gzip nor zlib.
    ExpectDataError([&] { UnzipBytes("{\"municipio\": \"Sao Paulo\"}"); }, "json body");
    // Nothing at all decompresses to nothing.
    EXPECT_EQ(UnzipBytes(""), "");
}

// A small input that inflates to far more than it is: the bound stops it with
// a clear error, exactly at the bound, for both formats and every entry point.
TEST(CompressionBound, OutputPastTheBoundRaises) {
    const std::string zeros(8 * 1024 * 1024, '\0');
    const std::string gz = GzipBytes(zeros);
    std::string z(compressBound(zeros.size()), '\0');
    uLongf zlen = z.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(zeros.data()),
                        zeros.size(), 9),
              Z_OK);
    z.resize(zlen);
    // Makes sure the input really is small: 8 MiB out of less than 64 KiB is a ratio above 128.
    ASSERT_LT(gz.size(), 64u * 1024);

    const std::int64_t size = static_cast<std::int64_t>(zeros.size());
    // The cast gives both list elements the same type; z is not const, so its plain address would
    // stop the element type from being deduced.
    for (const std::string* packed : {&gz, static_cast<const std::string*>(&z)}) {
        const std::string kind = packed == &gz ? "gzip" : "zlib";
        EXPECT_EQ(UnzipBytes(*packed, size), zeros) << kind << ": exactly at the bound";
        // size - 1 is the tightest bound that must fail, and 0 is a real limit of no bytes, not a
        // way of asking for no limit.
        for (std::int64_t bound : {size - 1, std::int64_t{1000}, std::int64_t{0}}) {
            try {
                UnzipBytes(*packed, bound);
                ADD_FAILURE() << kind << " bound " << bound << ": no error";
            } catch (const EZOutputLimitError& e) {
                EXPECT_EQ(e.Limit(), bound);
                EXPECT_EQ(e.ErrorCode(), Z_BUF_ERROR);
                EXPECT_EQ(std::string(e.what()),
                          "Decompressed data exceeds the limit of " + std::to_string(bound) + " bytes");
            }
        }
        // The stream forms take the same bound; nothing past it is written.
        TMemoryStream source;
        source.WriteString(*packed);
        TMemoryStream destination;
        // The source still stands at its end after the write, yet the bound must be hit, so the
        // call does not depend on the starting position.
        EXPECT_THROW(DecompressStream(source, destination, 100000), EZOutputLimitError) << kind;
        EXPECT_LE(destination.Size(), 100000) << kind;
        source.SetPosition(0);
        EXPECT_THROW(UnzipStreamBytes(source, 4096), EZOutputLimitError) << kind;
    }
    // The byte-string forms are bounded by default: 64 MiB of zeros pass,
    // one byte more does not.
    const std::string justOver = GzipBytes(std::string(kDefaultUnzipLimit + 1, '\0'));
    EXPECT_THROW(UnzipBytes(justOver), EZOutputLimitError);
    EXPECT_EQ(UnzipBytes(GzipBytes(std::string(kDefaultUnzipLimit, '\0'))).size(),
              static_cast<std::size_t>(kDefaultUnzipLimit));
}

TEST(CompressionZLib, PresetDictionaryStopsInsteadOfLooping) {
    if (!HavePython()) GTEST_SKIP() << "skipped: /usr/bin/python3 not found";
    TempDir dir;
    const std::string z = Python("zdict-compress", "dictionary dictionary text", dir);
    try {
        UnzipBytes(z);
        ADD_FAILURE() << "no error";
    } catch (const EZDecompressionError& e) {
        // The code is positive, so a check for negative results alone lets it through. zlib cannot
        // go on without the dictionary, so the loop has to stop on this code explicitly.
        EXPECT_EQ(e.ErrorCode(), 2);
        EXPECT_STREQ(e.what(), "Need dictionary");
    }
    TMemoryStream in;
    in.WriteString(z);
    in.SetPosition(0);
    TMemoryStream out;
    EXPECT_THROW(InflateStreamWith(in, out, 15), EZDecompressionError);
}

TEST(CompressionZLib, InflateLeavesInputAfterTheDeflateData) {
    const std::string data = CompressibleText(100000);
    TMemoryStream src;
    src.WriteString(data);
    src.SetPosition(0);
    TMemoryStream packed;
    DeflateStreamWith(src, packed, 9, -15, 9, Z_DEFAULT_STRATEGY);
    // Measured before the tail is added, so it marks the exact end of the deflate data. Raw
    // deflate has no trailer, and the input position must come back to this point.
    const std::int64_t deflateSize = packed.Size();
    packed.WriteString("TAIL");
    packed.SetPosition(0);
    TMemoryStream out;
    InflateStreamWith(packed, out, -15);
    EXPECT_EQ(out.Bytes(), data);
    EXPECT_EQ(packed.Position(), deflateSize);
}

// ---- Format detection --------------------------------------------------------------

TEST(CompressionDetect, Signatures) {
    const std::pair<std::string, TCompressionFormat> cases[] = {
        {GzipBytes("x"), cfGZip},
        {std::string("\x78\x9c\x01\x02", 4), cfZLib},
        {std::string("PK\x03\x04rest", 8), cfZipArchive},
        {"{\"a\":1}", cfUnknown},
        {std::string("\x1f\x8b\x07\x00", 4), cfUnknown},
        // Bodies shorter than the four bytes examined: a signature that does
        // not fit is simply absent.
        {"", cfUnknown},
        {"{}", cfUnknown},
        {"abc", cfUnknown},
        {std::string("\x1f\x8b\x08", 3), cfGZip},
        {std::string("\x78\x9c", 2), cfZLib},
        {std::string("PK\x03", 3), cfUnknown},
    };
    for (const auto& [bytes, format] : cases) {
        TMemoryStream stream;
        stream.WriteString(bytes);
        // Starting from the middle checks two rules at once: detection looks at the beginning of
        // the stream, and it puts the position back afterwards. For the 8-byte archive case the
        // position is 4 before and after.
        stream.SetPosition(static_cast<std::int64_t>(bytes.size() / 2));
        EXPECT_EQ(DetectCompression(stream), format) << test::ShellQuote(bytes);
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(bytes.size() / 2));
    }
}

TEST(CompressionDetect, UnzipStreamBytesFromAnyPosition) {
    const std::string data = CompressibleText(3000);
    TMemoryStream stream;
    stream.WriteString(GzipBytes(data));
    stream.SetPosition(5);  // the whole stream is decompressed
    EXPECT_EQ(UnzipStreamBytes(stream), data);
    TMemoryStream target;
    stream.SetPosition(0);
    EXPECT_TRUE(DecompressStream(stream, target));
    EXPECT_EQ(target.Bytes(), data);
}

}  // namespace
}  // namespace vrel
