/*
 * Exercises memory, string and file streams through the calls they share: reading, writing,
 * seeking, resizing and copying. A stream has one position that reads and writes both move, so the
 * tests set it before a call and then compare the whole content. Read and Write report a short
 * transfer by their count, while ReadBuffer, CopyFrom and WriteString raise. The file tests work
 * in a temporary directory and mostly put each TFileStream in its own block, so that it is
 * destroyed before the same path is opened again.
 */
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

TEST(StreamsMemory, ReadWriteSeekAndSize) {
    TMemoryStream m;
    m.WriteString("hello");
    EXPECT_EQ(m.Position(), 5);
    EXPECT_EQ(m.Size(), 5);
    // Seek returns the new position: 5 bytes minus 3 gives 2.
    EXPECT_EQ(m.Seek(-3, soEnd), 2);
    EXPECT_EQ(m.ReadString(10), "llo");  // a read stops at the end
    // The previous read left the position at the end, so there is nothing to copy and the null
    // buffer is acceptable.
    EXPECT_EQ(m.Read(nullptr, 4), 0);

    // Writing past the end fills the gap with zero bytes.
    m.Seek(2, soCurrent);
    // The position is now 7 while the size is still 5. The write puts the mark at index 7 and
    // grows the stream to 8 bytes, with zeros at 5 and 6.
    m.WriteString("!");
    EXPECT_EQ(m.Bytes(), std::string("hello\0\0!", 8));

    // Shrinking also pulls the position back, from 8 to the new end at 3.
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    EXPECT_EQ(m.Bytes(), "hel");
    m.SetPosition(1);
    // Writing inside the content overwrites it in place, so the size stays 3.
    m.WriteString("EY");
    EXPECT_EQ(m.Bytes(), "hEY");
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

// Seeking before the start is accepted and returns the negative position. The refusal comes with
// the transfer: Read and Write return 0, and ReadBuffer raises because it cannot deliver the full
// count.
TEST(StreamsMemory, PositionBeforeTheStartReadsAndWritesNothing) {
    TStringStream m("abcdef");
    // The known filler shows whether a refused read touched the buffer.
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    for (const std::int64_t position : {std::int64_t{-1}, std::int64_t{-3}, std::int64_t{-1000}}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(m.Seek(position, soBeginning), position);
        EXPECT_EQ(m.Read(buffer, 4), 0);
        EXPECT_EQ(std::string(buffer, 8), "xxxxxxxx");
        EXPECT_EQ(m.Write("zz", 2), 0);
        EXPECT_EQ(m.Bytes(), "abcdef");
        EXPECT_THROW(m.ReadBuffer(buffer, 1), EReadError);
    }
}

TEST(StreamsMemory, ReadBufferRaisesOnShortRead) {
    TStringStream s("abc");
    char buffer[4];
    s.ReadBuffer(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    try {
        // Two of the three bytes are gone, so a request for two more finds one and raises.
        s.ReadBuffer(buffer, 2);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
}

TEST(StreamsMemory, CopyFromWholeOrPart) {
    // The literal is split because c is a hex digit and would join the \xFF escape. The explicit
    // length keeps the bytes after the embedded zero.
    const std::string binary("a\0b\xFF" "c", 5);
    TStringStream source(binary);
    // Starting away from 0 proves that a count of 0 rewinds the source first.
    source.SetPosition(3);

    TMemoryStream whole;
    EXPECT_EQ(whole.CopyFrom(source, 0), 5);  // count 0: the whole source from its start
    EXPECT_EQ(whole.Bytes(), binary);

    source.SetPosition(1);
    TMemoryStream part;
    EXPECT_EQ(part.CopyFrom(source, 3), 3);
    EXPECT_EQ(part.Bytes(), binary.substr(1, 3));
    EXPECT_THROW(part.CopyFrom(source, 5), EReadError);  // only one byte left

    TMemoryStream loaded;
    loaded.WriteString("old content");
    loaded.LoadFromStream(source);  // replaces, reading the source from the start
    EXPECT_EQ(loaded.Bytes(), binary);
    // Loading also rewinds the target, whose position was 11 after the earlier write.
    EXPECT_EQ(loaded.Position(), 0);

    TStringStream target;
    loaded.SaveToStream(target);
    EXPECT_EQ(target.DataString(), binary);
}

TEST(StreamsFile, CreateReadWriteAndTruncate) {
    test::TempDir dir;
    const std::string path = (dir / "data.bin").string();
    {
        TFileStream f(path, fmCreate);
        f.WriteString(std::string("xy\0z", 4));
        EXPECT_EQ(f.Size(), 4);
        f.SetPosition(1);
        EXPECT_EQ(f.ReadString(2), std::string("y\0", 2));
        EXPECT_EQ(f.FileName(), path);
    }
    EXPECT_EQ(test::ReadFile(path), std::string("xy\0z", 4));
    {
        TFileStream f(path, fmOpenReadWrite);
        f.Seek(0, soEnd);
        f.WriteString("!");
        // The append moved the position to 5. Cutting the file to 2 bytes must bring it back to 2,
        // or a later write would leave a gap.
        f.SetSize(2);
        EXPECT_EQ(f.Position(), 2);
    }
    EXPECT_EQ(test::ReadFile(path), "xy");
    {
        // A read-only open succeeds, and the error appears at the first write.
        TFileStream f(path, fmOpenRead);
        EXPECT_THROW(f.WriteString("no"), EWriteError);
    }
    { TFileStream f(path, fmCreate); }  // fmCreate truncates
    EXPECT_EQ(test::ReadFile(path), "");

    TMemoryStream m;
    m.WriteString("memory");
    // The position is at the end after WriteString, yet the whole content is saved.
    m.SaveToFile(path);
    TMemoryStream back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Bytes(), "memory");
}

TEST(StreamsFile, OpenErrorsNameTheFileAndTheReason) {
    test::TempDir dir;
    const std::string missing = (dir / "missing.txt").string();
    try {
        TFileStream f(missing, fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    // Creating a file does not create its missing parent folder, and the failure has its own
    // exception type, EFCreateError.
    const std::string noFolder = (dir / "no" / "file.txt").string();
    try {
        TFileStream f(noFolder, fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + noFolder + "\". No such file or directory");
    }
}

TEST(StreamsFile, DenyWriteRefusesOtherWritersButNotReaders) {
    test::TempDir dir;
    const std::string path = (dir / "log.txt").string();
    test::WriteFile(path, "first");
    // The access mode and the share mode are combined in one argument. This stream stays open to
    // the end of the test, so the opens below all compete with it.
    TFileStream writer(path, fmOpenReadWrite | fmShareDenyWrite);

    EXPECT_THROW(TFileStream(path, fmOpenWrite | fmShareDenyWrite), EFOpenError);
    EXPECT_THROW(TFileStream(path, fmOpenReadWrite | fmShareExclusive), EFOpenError);
    // A creating open that is refused must not have truncated the file.
    EXPECT_THROW(TFileStream(path, fmCreate | fmShareDenyWrite), EFCreateError);
    EXPECT_EQ(test::ReadFile(path), "first");

    TFileStream reader(path, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(reader.ReadString(100), "first");
    EXPECT_EQ(LoadFileBytes(path), "first");
}

// A whole file comes back byte for byte, whatever its size against the size
// the file reports and the room the read starts with; a file that reports
// no size (a /proc file) is read to its end as well.
TEST(StreamsFile, LoadFileBytesReadsEveryByte) {
    test::TempDir dir;
    // The sizes cover empty and tiny files, both sides of 65536, and a file several times that
    // long.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{300001}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The k / 251 term keeps the pattern from repeating every 256 bytes, so a lost or swapped
        // block shows up: byte 0 is 0, byte 256 is 1 and byte 65536 is 5.
        for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 131 + k / 251) & 0xFF);
        const std::string path = (dir / ("f" + std::to_string(size))).string();
        test::WriteFile(path, bytes);
        EXPECT_EQ(LoadFileBytes(path), bytes);
    }
    const std::string status = LoadFileBytes("/proc/self/status");
    EXPECT_NE(status.find("Name:"), std::string::npos);
    EXPECT_NE(status.find("VmPeak:"), std::string::npos);  // far into the file
    EXPECT_EQ(status.find('\0'), std::string::npos);       // no room left unfilled
}

}  // namespace
}  // namespace vrel
