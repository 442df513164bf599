// One node of a MIME entity tree (RFC 2045, 2046): its content headers, its
// body decoded and encoded, and its sub-parts. A part composes itself (with
// its sub-parts) into text lines and decomposes lines, or a header list and
// a byte range, back into a tree; it encodes and decodes bodies (base64,
// quoted-printable, 7bit and 8bit; UU and XX on input), converts the charset
// of text bodies, and derives a content type from a file extension.
//
// Lines hold raw bytes; header texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/Quibchar.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/StringList.h"

namespace vrel {

// Bounds of decomposing a received message. Nesting: parts (multipart or
// attached messages) inside each other, where a real message has two or
// three levels. Parts: all parts of the message together; each costs about
// a kilobyte of memory whatever its size, so a few bytes of input per part
// would otherwise make megabytes into gigabytes. Input past either bound
// raises EMimeLimitError instead of being read on.
inline constexpr int kMimeMaxNesting = 32;
inline constexpr int kMimeMaxParts = 10000;

// A received message passes kMimeMaxNesting or kMimeMaxParts.
VREL_DECLARE_EXCEPTION(EMimeLimitError, Exception);

enum TMimePrimary : std::uint8_t { MP_TEXT, MP_MULTIPART, MP_MESSAGE, MP_BINARY };

enum TMimeEncoding : std::uint8_t { ME_7BIT, ME_8BIT, ME_QUOTED_PRINTABLE, ME_BASE64, ME_UU, ME_XX };

class TMimePart {
public:
    using TWalkPart = std::function<void(TMimePart& Sender)>;

    TMimePart();
    virtual ~TMimePart();
    TMimePart(const TMimePart&) = delete;
    TMimePart& operator=(const TMimePart&) = delete;

    // ---- Properties with side effects -----------------------------------
    const std::string& Primary() const { return primary_; }
    // Also sets PrimaryCode from the text's start ("TEXT", "MULTIPART",
    // "MESSAGE"; anything else is binary).
    void SetPrimary(const std::string& Value);
    const std::string& Encoding() const { return encoding_; }
    // Also sets EncodingCode ("8BIT", "QUOTED-PRINTABLE", "BASE64", "X-UU",
    // "X-XX"; anything else is 7bit).
    void SetEncoding(const std::string& Value);
    const std::string& Charset() const { return charset_; }
    // A non-empty name is stored and sets CharsetCode; an empty one changes nothing.
    void SetCharset(const std::string& Value);
    // True when a uuencoded block was seen in the body while decomposing.
    bool AttachInside() const { return attachInside_; }

    // ---- Plain properties -------------------------------------------------
    TMimePrimary PrimaryCode = MP_TEXT;
    std::string Secondary;
    TMimeEncoding EncodingCode = ME_7BIT;
    // Charset name assumed for a text part whose header names none.
    std::string DefaultCharset;
    // The charset of the body as sent.
    TMimeChar CharsetCode = ISO_8859_1;
    // The charset in which the caller holds the body.
    TMimeChar TargetCharset;
    bool ConvertCharset = true;
    bool ForcedHTMLConvert = false;
    std::string Description;
    std::string Disposition;
    std::string ContentID;
    std::string Boundary;
    std::string FileName;
    // The composed part: header lines, an empty line, the body. Composing a
    // parent moves each sub-part's composed lines into the parent's, so only
    // the part composed last holds them.
    TStringList Lines;
    // The encoded body.
    TStringList PartBody;
    // The content header lines.
    TStringList Headers;
    // Text of a multipart part before its first boundary, and after its closing one.
    TStringList PrePart;
    TStringList PostPart;
    // The decoded body as bytes.
    TMemoryStream DecodedLines;
    int SubLevel = 0;
    // Deepest level at which sub-parts may be created; -1 for no limit.
    int MaxSubLevel = -1;
    TWalkPart OnWalkPart;
    // Limit for folding header lines (and, capped at 76, quoted-printable lines).
    int MaxLineLength = 78;

    // ---- Operations ---------------------------------------------------------
    void Clear();
    void Assign(const TMimePart& Value);
    void AssignSubParts(const TMimePart& Value);
    int GetSubPartCount() const { return static_cast<int>(subParts_.size()); }
    // Null when index is not below the count.
    TMimePart* GetSubPart(int index) const;
    void DeleteSubPart(int index);
    void ClearSubParts();
    TMimePart* AddSubPart();
    bool CanSubPart() const;

    void EncodePart();
    // Encodes Bytes (the body as sent, not converted) in base64 straight
    // into PartBody, without a copy in DecodedLines, and sets the encoding
    // to base64. The 72-character lines are kept in blocks of up to 64 KiB,
    // lines joined by CR LF, so that a large body costs about its encoded
    // size instead of one string per line; the composed bytes are the same.
    void EncodeBinaryBody(std::string_view Bytes);
    void DecodePart();
    void EncodePartHeader();
    void DecodePartHeader();
    void ComposeParts();
    // Reads Lines into fields, body and sub-parts. The sub-parts are read
    // from this part's Lines in place, so their own Lines stay empty until
    // ComposeParts fills them (no level holds a copy of the text below it).
    // Input past kMimeMaxNesting or kMimeMaxParts raises EMimeLimitError.
    void DecomposeParts();
    // Byte mode: header fields from AHeader, the rest from the bytes
    // AStx up to (not including) AEtx. Same bounds.
    void DecomposePartsBinary(const TStringList& AHeader, const char* AStx, const char* AEtx);
    void MimeTypeFromExt(std::string_view Value);
    void WalkPart();

protected:
    // Description and file names as header words: from TargetCharset into CharsetCode.
    std::string EncodeText(std::string_view Value) const;

private:
    void DecodeBody(const std::string& body);
    // DecomposeParts over lines [from, to) of `lines` (this part's Lines or
    // an ancestor's); `trimmed` tells that their trailing spaces are gone.
    // `parts` counts the parts of the whole decomposition so far.
    void DecomposeLineRange(const TStringList& lines, int from, int to, bool trimmed, int& parts);
    void DecomposeByteRange(const TStringList& AHeader, const char* AStx, const char* AEtx, int& parts);
    // Counts this part; raises EMimeLimitError past either bound.
    void CheckLimits(int& parts) const;
    void AppendScanned(TStringList& list, const std::string& line);

    std::string primary_;
    std::string encoding_;
    std::string charset_;
    bool attachInside_ = false;
    bool binaryMode_ = false;
    std::vector<std::unique_ptr<TMimePart>> subParts_;
};

// A new boundary text: tick count, a random number and "_Quib_boundary".
// Two boundaries made in a row differ.
std::string NewBoundary();

// The charset of an attachment's real bytes, for its content-type label: a
// byte-order mark; else UTF-8 when the bytes are valid UTF-8; else the
// encoding an XML declaration names; else `fallback`.
TMimeChar CharsetOfContent(std::string_view bytes, TMimeChar fallback);

}  // namespace vrel
