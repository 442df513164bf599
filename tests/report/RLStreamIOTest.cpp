// The little-endian fields of the page stream: their exact bytes, written
// field by field, in blocks and patched; read back the same two ways; and
// every read past the end refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "report/RLStreamIO.h"

namespace vrel {
namespace {

// Asymmetric values expose any swapped order: 0xB2C3 must come out as C3 B2, and -2 as FE FF FF
// FF.
TEST(StreamFields, TheWriterLaysFieldsOutLittleEndian) {
    std::string out;
    {
        TRLWriter w(out);
        w.Byte(0xA1);
        w.Int16(0xB2C3);
        w.Int32(-2);
        w.Int64(0x0102030405060708);
        // A string is preceded by its length in four bytes, here 02 00 00 00; Bytes adds no
        // length, so an empty one leaves no trace.
        w.String("ab");
        w.Bytes("");
        w.Finish();
    }
    // The length 21 is given because the zero bytes would otherwise end the text. "ab" stands in a
    // literal of its own, or its letters would be read as further digits of the last \x00.
    EXPECT_EQ(out, std::string("\xA1\xC3\xB2\xFE\xFF\xFF\xFF\x08\x07\x06\x05\x04\x03\x02\x01\x02\x00\x00\x00"
                               "ab",
                               21));
}

TEST(StreamFields, BlocksAndPatchesWriteTheSameBytesAsSingleFields) {
    std::string single, block;
    {
        TRLWriter w(single);
        w.Int32(0);
        w.Byte(7);
        w.Int16(0x1234);
        w.Int32(0x7FFFFFFF);
        w.Bytes("xyz");
        // The size is 4 + 1 + 2 + 4 + 3 = 14 here, so the patched value is the 10 bytes that
        // follow the field.
        w.PatchInt32(0, static_cast<std::int32_t>(w.Size() - 4));
    }
    {
        TRLWriter w(block);
        w.Int32(0);
        // The block is claimed at its exact size, 1 + 2 + 4 + 3, and then filled through b.
        TRLBlockWriter b = w.Block(10);
        b.Byte(7);
        b.Int16(0x1234);
        b.Int32(0x7FFFFFFF);
        b.Bytes("xyz");
        w.PatchInt32(0, 10);
    }
    EXPECT_EQ(single, block);
    EXPECT_EQ(single.substr(0, 4), std::string("\x0A\x00\x00\x00", 4));
}

TEST(StreamFields, TheReaderReadsBackWhatTheWriterWrote) {
    std::string out;
    {
        TRLWriter w(out);
        w.Byte(0xA1);
        w.Int16(0xB2C3);
        w.Int32(-2);
        w.Int64(-0x0102030405060708);
        w.String("ab");
        w.Int16(0xFFFF);
        w.Int32(0x01020304);
    }
    TRLReader r(out);
    EXPECT_EQ(r.Byte(), 0xA1);
    EXPECT_EQ(r.Int16(), 0xB2C3);
    EXPECT_EQ(r.Int32(), -2);
    EXPECT_EQ(r.Int64(), -0x0102030405060708);
    EXPECT_EQ(r.String(), "ab");
    // The block takes its six bytes from r at once, which is why r has nothing left after b is
    // read.
    TRLBlockReader b = r.Block(6);
    EXPECT_EQ(b.Int16(), 0xFFFF);
    EXPECT_EQ(b.Int32(), 0x01020304);
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(StreamFields, EveryReadPastTheEndIsRefused) {
    const std::string three("\x01\x02\x03", 3);
    const auto refused = [&](auto read) {
        TRLReader r(three);
        // One byte is left, so even the shortest of these reads, two bytes, runs past the end.
        r.Seek(2);
        EXPECT_THROW(read(r), ERLFileCorrupted);
        EXPECT_EQ(r.Position(), 2u) << "a refused read moves nothing";
    };
    refused([](TRLReader& r) { r.Int16(); });
    refused([](TRLReader& r) { r.Int32(); });
    refused([](TRLReader& r) { r.Int64(); });
    refused([](TRLReader& r) { r.Bytes(2); });
    refused([](TRLReader& r) { r.Block(2); });
    TRLReader r(three);
    // A single byte would still fit at 2, so this case starts at the very end.
    r.Seek(3);
    EXPECT_THROW(r.Byte(), ERLFileCorrupted);
}

}  // namespace
}  // namespace vrel
