// The bounds of decoding received messages: parts nested inside each other
// (attached messages and multiparts) and the number of parts, in line and
// byte mode; deep or large input is read without copying the text below
// each level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Quibmimemess.h"
#include "net/Quibmimepart.h"

namespace vrel {
namespace {

enum class Nest { Message, Multipart, Mixed };

// The boundary of the multipart at `level`; no boundary prefixes another.
std::string Boundary(int level) { return "b" + std::to_string(level) + "_"; }

// A message whose body nests `depth` parts (each attached message or
// multipart holds the next) around a text part with `leaf` as its body. The
// closing boundaries are appended innermost first at the end, so building
// tens of thousands of levels stays linear.
std::string NestedMessage(int depth, Nest kind, const std::string& leaf) {
    std::string text = "From: a@example.com\r\nSubject: nested\r\n";
    std::vector<int> closed;  // levels of the multiparts, outermost first
    for (int level = 0; level < depth; ++level) {
        const bool multipart = kind == Nest::Multipart || (kind == Nest::Mixed && level % 2 == 1);
        if (multipart) {
            const std::string boundary = Boundary(level);
            text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n";
            closed.push_back(level);
        } else {
            text += "Content-Type: message/rfc822\r\n\r\nSubject: level " + std::to_string(level) + "\r\n";
        }
    }
    text += "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + leaf;
    for (auto level = closed.rbegin(); level != closed.rend(); ++level) text += "\r\n--" + Boundary(*level) + "--\r\n";
    return text;
}

// The innermost part: the first sub-part, level by level.
const TMimePart& Innermost(const TMimePart& root, int& levels) {
    const TMimePart* part = &root;
    levels = 0;
    while (part->GetSubPartCount() > 0) {
        part = part->GetSubPart(0);
        ++levels;
    }
    return *part;
}

// Decodes `text` in the given mode; the error text, or "" when it decoded.
std::string Decode(TMimeMess& mess, const std::string& text, bool bytes) {
    try {
        if (!bytes) {
            mess.Lines().SetText(text);
            mess.DecodeMessage();
        } else {
            const std::size_t split = text.find("\r\n\r\n");
            TStringList header;
            header.SetText(text.substr(0, split + 2));
            TMemoryStream data;
            data.WriteString(text.substr(split + 4));
            mess.DecodeMessageBinary(header, data);
        }
    } catch (const EMimeLimitError& e) {
        return e.what();
    }
    return "";
}

TEST(MimeLimits, BoundHoldsInBothModes) {
    const std::string refused =
        "MIME parts nested deeper than " + std::to_string(kMimeMaxNesting) + " levels";
    for (Nest kind : {Nest::Message, Nest::Multipart, Nest::Mixed}) {
        for (bool bytes : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " bytes " << bytes);
            // The deepest accepted message: every level read, the text intact.
            TMimeMess mess;
            ASSERT_EQ(Decode(mess, NestedMessage(kMimeMaxNesting, kind, "nota 123\r\n"), bytes), "");
            int levels = 0;
            TMimePart& leaf = const_cast<TMimePart&>(Innermost(mess.MessagePart(), levels));
            EXPECT_EQ(levels, kMimeMaxNesting);
            leaf.DecodePart();
            EXPECT_EQ(leaf.DecodedLines.Bytes().substr(0, 8), "nota 123");
            EXPECT_EQ(mess.Header().Subject, "nested");

            // One level more is refused with a clear error and no partial tree.
            EXPECT_EQ(Decode(mess, NestedMessage(kMimeMaxNesting + 1, kind, "x\r\n"), bytes), refused);
            EXPECT_EQ(mess.MessagePart().GetSubPartCount(), 0);
        }
    }
}

// A multipart of `count` empty sub-parts, about ten bytes each.
std::string ManyParts(int count) {
    std::string text = "Subject: many\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    for (int i = 0; i < count; ++i) text += "--b\r\n\r\nx\r\n";
    return text + "--b--\r\n";
}

TEST(MimeLimits, PartCountIsBounded) {
    for (bool bytes : {false, true}) {
        SCOPED_TRACE(testing::Message() << "bytes " << bytes);
        TMimeMess mess;
        // The root and its sub-parts together: exactly the bound passes.
        ASSERT_EQ(Decode(mess, ManyParts(kMimeMaxParts - 1), bytes), "");
        EXPECT_EQ(mess.MessagePart().GetSubPartCount(), kMimeMaxParts - 1);
        EXPECT_EQ(Decode(mess, ManyParts(kMimeMaxParts), bytes),
                  "MIME message with more than " + std::to_string(kMimeMaxParts) + " parts");
        EXPECT_EQ(mess.MessagePart().GetSubPartCount(), 0);
        // Once a 1 MB message of 100,000 tiny parts took over 100 MB.
        EXPECT_NE(Decode(mess, ManyParts(100000), bytes), "");
    }
}

// Depths that once took gigabytes (line mode copied the rest of the text into
// every level) or overflowed the stack (byte mode recursed once per level):
// now refused at the bound, for the hostile shapes a fuzzer found.
TEST(MimeLimits, HostileDepthsAreRefused) {
    for (int depth : {6000, 45000}) {
        for (bool bytes : {false, true}) {
            TMimeMess mess;
            EXPECT_NE(Decode(mess, NestedMessage(depth, Nest::Message, "x\r\n"), bytes), "")
                << depth << " levels, bytes " << bytes;
            EXPECT_NE(Decode(mess, NestedMessage(depth, Nest::Multipart, "x\r\n"), bytes), "")
                << depth << " levels, bytes " << bytes;
        }
    }
}

// A large body under many levels reads whole in line mode, where each
// attached message used to receive a copy of every line below it.
TEST(MimeLimits, LargeBodyUnderManyLevels) {
    std::string leaf;
    for (int i = 0; i < 40000; ++i) leaf += "linha " + std::to_string(i) + " da nota fiscal   \r\n";
    TMimeMess mess;
    ASSERT_EQ(Decode(mess, NestedMessage(kMimeMaxNesting, Nest::Message, leaf), false), "");
    int levels = 0;
    const TMimePart& part = Innermost(mess.MessagePart(), levels);
    EXPECT_EQ(levels, kMimeMaxNesting);
    ASSERT_EQ(part.PartBody.Count(), 40000);
    // Attached messages are read without trailing spaces, at every level.
    EXPECT_EQ(part.PartBody[39999], "linha 39999 da nota fiscal");
    EXPECT_EQ(part.Headers[1], "Content-Type: text/plain; charset=us-ascii");
}

}  // namespace
}  // namespace vrel
