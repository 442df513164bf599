// A whole e-mail message: the message header (RFC 5322: sender,
// recipients, subject, date, priority and the rest) and the message, which
// owns a header, the root of a MIME part tree and the encoded message as
// text lines. Messages are built part by part and encoded into lines, or
// decoded from lines back into header fields and parts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/Quibchar.h"
#include "net/Quibmimepart.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "platform/StringList.h"

namespace vrel {

enum TMessPriority : std::uint8_t { MP_unknown, MP_low, MP_normal, MP_high };

class TMessHeader {
public:
    TMessHeader();
    virtual ~TMessHeader() = default;
    TMessHeader(const TMessHeader&) = delete;
    TMessHeader& operator=(const TMessHeader&) = delete;

    // Sender: a display name in double quotes with the address in angle
    // brackets, or the address alone.
    std::string From;
    TStringList ToList;
    TStringList CCList;
    std::string Subject;
    std::string Organization;
    // Whole header lines ("Name: value") written and read beside the known ones.
    TStringList CustomHeaders;
    // 0: no date set (EncodeHeaders then takes the current time).
    TDateTime Date = 0;
    std::string XMailer;
    // Charset of the header texts as sent; decoded texts are converted into it.
    TMimeChar CharsetCode;
    // Charset in which the caller holds the texts it sets.
    TMimeChar TargetCharset;
    std::string ReplyTo;
    // Without angle brackets.
    std::string MessageID;
    TMessPriority Priority = MP_unknown;

    virtual bool DecodeHeaderLine(const std::string& Value);
    // Empties the texts, the lists, the date and the priority; keeps both charsets.
    virtual void Clear();
    // Inserts the header lines at the top of Value.
    virtual void EncodeHeaders(TStringList& Value);
    // Clear, then reads the header block at the top of Value.
    void DecodeHeaders(const TStringList& Value);
    // The value of the first custom header line that begins with Value
    // (letter case ignored); "" when none.
    std::string FindHeader(std::string_view Value) const;
    // The values of every custom header line that begins with Value.
    void FindHeaderList(std::string_view Value, TStringList& HeaderList) const;

protected:
    std::string EncodeText(std::string_view Value) const;
    std::string EncodeAddress(std::string_view Value) const;
    static TMessPriority ParsePriority(std::string_view Value);

    // The priorities read from "Priority:", "X-Priority:" and
    // "X-MSMAIL-Priority:" while decoding.
    TMessPriority PriorityDecoded = MP_unknown;
    TMessPriority XPriorityDecoded = MP_unknown;
    TMessPriority MSMailPriorityDecoded = MP_unknown;
};

// The "class reference" of header classes: makes a header of some class.
using TMessHeaderClass = std::unique_ptr<TMessHeader> (*)();

template <typename T>
std::unique_ptr<TMessHeader> MessHeaderClassOf() {
    return std::make_unique<T>();
}

class TMimeMess {
public:
    TMimeMess();
    explicit TMimeMess(TMessHeaderClass HeadClass);
    // The message with a header of the given class (CreateAltHeaders).
    static std::unique_ptr<TMimeMess> CreateAltHeaders(TMessHeaderClass HeadClass);
    virtual ~TMimeMess() = default;
    TMimeMess(const TMimeMess&) = delete;
    TMimeMess& operator=(const TMimeMess&) = delete;

    // The root of the part tree.
    TMimePart& MessagePart() { return *messagePart_; }
    const TMimePart& MessagePart() const { return *messagePart_; }
    // The whole message, header and body, one line per entry.
    TStringList& Lines() { return lines_; }
    const TStringList& Lines() const { return lines_; }
    TMessHeader& Header() { return *header_; }
    const TMessHeader& Header() const { return *header_; }

    virtual void Clear();
    virtual void EncodeMessage();
    virtual void DecodeMessage();
    // Clears the header, copies AHeader into Lines, decodes the header and
    // decomposes the root part in byte mode over AHeader and AData's bytes.
    void DecodeMessageBinary(const TStringList& AHeader, const TMemoryStream& AData);

    // Every AddPart operation returns the new part; a null parent means the root.
    TMimePart* AddPart(TMimePart* PartParent);
    TMimePart* AddPartMultipart(const std::string& MultipartType, TMimePart* PartParent);
    // Text lines (UTF-8) as a plain-text part, quoted-printable, in the best
    // charset for them.
    TMimePart* AddPartText(const TStringList& Value, TMimePart* PartParent);
    TMimePart* AddPartTextEx(const TStringList& Value, TMimePart* PartParent, TMimeChar PartCharset, bool Raw,
                             TMimeEncoding PartEncoding);
    TMimePart* AddPartHTML(const TStringList& Value, TMimePart* PartParent);
    TMimePart* AddPartTextFromFile(const std::string& FileName, TMimePart* PartParent);
    TMimePart* AddPartHTMLFromFile(const std::string& FileName, TMimePart* PartParent);
    // The stream's whole content as a base64 attachment; its bytes are sent
    // unchanged, and a text type is labelled with the charset of those bytes.
    TMimePart* AddPartBinary(TStream& Stream, const std::string& FileName, TMimePart* PartParent);
    TMimePart* AddPartBinaryFromFile(const std::string& FileName, TMimePart* PartParent);
    TMimePart* AddPartHTMLBinary(TStream& Stream, const std::string& FileName, const std::string& Cid,
                                 TMimePart* PartParent);
    TMimePart* AddPartHTMLBinaryFromFile(const std::string& FileName, const std::string& Cid,
                                         TMimePart* PartParent);
    TMimePart* AddPartMess(const TStringList& Value, TMimePart* PartParent);
    TMimePart* AddPartMessFromFile(const std::string& FileName, TMimePart* PartParent);

private:
    TMimePart* AddAttachment(TStream& Stream, const std::string& FileName, TMimePart* PartParent,
                             const std::string& DescriptionPrefix, const std::string& Disposition,
                             const std::string& Cid);

    std::unique_ptr<TMimePart> messagePart_;
    TStringList lines_;
    std::unique_ptr<TMessHeader> header_;
};

}  // namespace vrel
