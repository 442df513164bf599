/*
 * Turns a mail message, made of header fields and a tree of MIME parts, into text lines and back.
 * To write one, the caller fills the header object and adds parts, the root first; leaf parts are
 * encoded as they are added, and EncodeMessage then merges the mail fields with the root part's
 * content fields and composes the tree into the message's lines. To read one, DecodeMessage goes
 * over the same lines twice, once for the header fields and once for the part tree. Header fields
 * without a member of their own are kept in CustomHeaders.
 */
#include "net/Quibmimemess.h"

#include "foundation/Quibutil.h"
#include "foundation/VrelUtil_Strings.h"
#include "net/Quibinline.h"
#include "platform/FileSystem.h"

namespace vrel {
namespace {

constexpr const char* kDefaultMailer = "Quib mail library";

std::string ValueOfLine(std::string_view line) { return Trim(TextAfterSeparator(line, ":")); }

// The last line gets its CR LF too: "a" and "b" become "a\r\nb\r\n", and an empty list gives an
// empty text.
std::string JoinLinesWithCrLf(const TStringList& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Gives the encoding as the text SetEncoding takes; a value without a case of its own goes out as
// "7bit".
std::string EncodingName(TMimeEncoding encoding) {
    switch (encoding) {
        case ME_8BIT: return "8bit";
        case ME_QUOTED_PRINTABLE: return "quoted-printable";
        case ME_BASE64: return "base64";
        case ME_UU: return "x-uu";
        case ME_XX: return "x-xx";
        default: return "7bit";
    }
}

TStringList ReadTextFileLines(const std::string& fileName) {
    TStringList lines;
    lines.LoadFromFile(fileName);
    return lines;
}

}  // namespace

// ---- TMessHeader -------------------------------------------------------------

TMessHeader::TMessHeader() : CharsetCode(SystemCharset()), TargetCharset(SystemCharset()) {}

// The two charsets are settings and stay as they are: DecodeHeaders clears first and then decodes
// with CharsetCode.
void TMessHeader::Clear() {
    From.clear();
    ToList.Clear();
    CCList.Clear();
    Subject.clear();
    Organization.clear();
    CustomHeaders.Clear();
    Date = 0;
    XMailer.clear();
    ReplyTo.clear();
    MessageID.clear();
    Priority = MP_unknown;
}

// The argument order matters: the members' text is taken to be in TargetCharset and is written in
// CharsetCode. Both start as the system charset.
std::string TMessHeader::EncodeText(std::string_view Value) const {
    return EncodeHeaderText(Value, TargetCharset, CharsetCode);
}

std::string TMessHeader::EncodeAddress(std::string_view Value) const {
    return EncodeAddressHeader(Value, TargetCharset, CharsetCode);
}

// Builds the mail fields in a list of its own and then puts them in front of whatever Value
// already holds. From, Date, MIME-Version and X-mailer are written even when their members are
// empty.
void TMessHeader::EncodeHeaders(TStringList& Value) {
    // The time is stored in the member, so encoding the same header again writes the same date.
    if (Date == 0) Date = Now();
    std::vector<std::string> lines;
    // A blank entry (a trailing ";" in a recipient text) names nobody: it is
    // skipped rather than written as an empty address after a ", ", and a
    // list of blank entries writes no field at all.
    const auto addressList = [this](const TStringList& list) {
        std::string joined;
        for (const std::string& entry : list) {
            if (Trim(entry).empty()) continue;
            if (!joined.empty()) joined += ", ";
            joined += EncodeAddress(entry);
        }
        return joined;
    };
    lines.push_back("From: " + EncodeAddress(From));
    if (const std::string to = addressList(ToList); !to.empty()) lines.push_back("To: " + to);
    if (!Subject.empty()) lines.push_back("Subject: " + EncodeText(Subject));
    lines.push_back("Date: " + FormatRfc822Date(Date));
    if (const std::string cc = addressList(CCList); !cc.empty()) lines.push_back("CC: " + cc);
    if (!Organization.empty()) lines.push_back("Organization: " + EncodeText(Organization));
    lines.push_back("MIME-Version: 1.0 (produced by Quib)");
    lines.push_back("X-mailer: " + (XMailer.empty() ? std::string(kDefaultMailer) : SingleLineHeaderText(XMailer)));
    // The member holds the bare identifier; the angle brackets are added here.
    if (!MessageID.empty()) lines.push_back("Message-ID: <" + SingleLineHeaderText(Trim(MessageID)) + ">");
    // Only the address is written; a display name in ReplyTo is dropped.
    if (!ReplyTo.empty()) lines.push_back("Reply-To: " + SingleLineHeaderText(MailAddressPart(ReplyTo)));
    // The same priority goes out in three fields, since mail readers differ in which one they look
    // at. Normal and unknown priority write none.
    if (Priority == MP_low) {
        lines.push_back("Priority: non-urgent");
        lines.push_back("X-Priority: 5");
        lines.push_back("X-MSMAIL-Priority: low");
    } else if (Priority == MP_high) {
        lines.push_back("Priority: urgent");
        lines.push_back("X-Priority: 1");
        lines.push_back("X-MSMAIL-Priority: High");
    }
    for (const std::string& custom : CustomHeaders) {
        // A line break inside an entry would start a header line of its own.
        if (!custom.empty()) lines.push_back(SingleLineHeaderText(custom));
    }
    // Inserting at 0, 1, 2 and so on keeps the fields in order and pushes the lines already in
    // Value behind them.
    for (std::size_t k = 0; k < lines.size(); ++k) Value.Insert(static_cast<int>(k), lines[k]);
}

// Replaces everything held before. The three decoded priorities are reset here because Clear
// leaves them alone, and a value from an earlier message would otherwise decide this one's.
void TMessHeader::DecodeHeaders(const TStringList& Value) {
    Clear();
    PriorityDecoded = MP_unknown;
    XPriorityDecoded = MP_unknown;
    MSMailPriorityDecoded = MP_unknown;
    int i = 0;
    while (i < Value.Count()) {
        // Joins a field with its continuation lines and moves `i` past them. An empty result is
        // the blank line that ends the header, so body lines are not read as fields.
        const std::string field = ReadFoldedHeader(Value, i);
        if (field.empty()) break;
        if (!DecodeHeaderLine(field)) CustomHeaders.Add(field);
    }
    // The choice follows this ranking, not the order of the fields in the message: "X-Priority: 1"
    // followed by "Priority: normal" gives MP_normal. A field whose value was not recognised
    // counts as absent.
    if (PriorityDecoded != MP_unknown) Priority = PriorityDecoded;
    else if (XPriorityDecoded != MP_unknown) Priority = XPriorityDecoded;
    else Priority = MSMailPriorityDecoded;
}

// Returns True when the field has a place of its own; on False the caller stores it in
// CustomHeaders. When a single-valued field is repeated the last one wins, while repeated To and
// CC fields add to their lists.
bool TMessHeader::DecodeHeaderLine(const std::string& Value) {
    const std::string upper = UpperCase(Value);
    const std::string value = ValueOfLine(Value);
    const auto decoded = [&] { return DecodeHeaderWords(value, CharsetCode); };
    const auto addressList = [&](TStringList& list) {
        std::string rest = value;
        while (!rest.empty()) {
            // The list is split before the encoded words are decoded, so a comma that appears only
            // in a decoded name cannot cut an address in two. Commas inside double quotes do not
            // split either.
            const std::string item = DecodeHeaderWords(Trim(TakeQuotedToken(rest, ",", '"')), CharsetCode);
            if (!item.empty()) list.Add(item);
        }
    };
    // Each prefix is compared from the start of the line and includes the colon, so "TO:" does not
    // match a "REPLY-TO:" field and the order of the tests is free.
    if (StartsStr("X-MAILER:", upper)) XMailer = value;
    else if (StartsStr("FROM:", upper)) From = decoded();
    else if (StartsStr("SUBJECT:", upper)) Subject = decoded();
    else if (StartsStr("ORGANIZATION:", upper)) Organization = decoded();
    else if (StartsStr("TO:", upper)) addressList(ToList);
    else if (StartsStr("CC:", upper)) addressList(CCList);
    else if (StartsStr("DATE:", upper)) Date = ParseRfc822Date(value);
    else if (StartsStr("REPLY-TO:", upper)) ReplyTo = decoded();
    else if (StartsStr("MESSAGE-ID:", upper)) MessageID = MailAddressPart(value);
    else if (StartsStr("PRIORITY:", upper)) PriorityDecoded = ParsePriority(Value);
    else if (StartsStr("X-PRIORITY:", upper)) XPriorityDecoded = ParsePriority(Value);
    else if (StartsStr("X-MSMAIL-PRIORITY:", upper)) MSMailPriorityDecoded = ParsePriority(Value);
    else if (StartsStr("MIME-VERSION:", upper) || StartsStr("CONTENT-TYPE:", upper) ||
             StartsStr("CONTENT-DESCRIPTION:", upper) || StartsStr("CONTENT-DISPOSITION:", upper) ||
             StartsStr("CONTENT-ID:", upper) || StartsStr("CONTENT-TRANSFER-ENCODING:", upper)) {
        // These fields belong to the root part, which reads them itself.
    } else {
        return false;
    }
    return true;
}

// Takes the whole field line, name included, and judges only the first word of its value:
// "X-Priority: 1 (Highest)" is read as "1" and gives MP_high.
TMessPriority TMessHeader::ParsePriority(std::string_view Value) {
    const std::string value = ValueOfLine(Value);
    const std::string word = value.substr(0, value.find(' '));
    if (IsAllDigits(word)) {
        // std::stol raises when a number does not fit. More than nine digits are therefore read as
        // 0, which ends as MP_unknown.
        const long number = word.size() > 9 ? 0 : std::stol(word);
        if (number == 1 || number == 2) return MP_high;
        if (number == 3) return MP_normal;
        if (number == 4 || number == 5) return MP_low;
        return MP_unknown;
    }
    const std::string lower = LowerCase(word);
    if (lower == "urgent" || lower == "high" || lower == "highest") return MP_high;
    if (lower == "normal" || lower == "medium") return MP_normal;
    if (lower == "low" || lower == "lowest" || lower == "no-priority" || lower == "non-urgent") return MP_low;
    return MP_unknown;
}

// Searches CustomHeaders only, so a field that DecodeHeaderLine put into a member is not found.
// Value is a prefix: "X-Tag" also finds "X-Tag-Two: 5", so include the colon for an exact name.
// The first match counts, and an empty result means either no such field or an empty value.
std::string TMessHeader::FindHeader(std::string_view Value) const {
    for (const std::string& line : CustomHeaders) {
        if (StartsText(Value, line)) return ValueOfLine(line);
    }
    return {};
}

// Same prefix match as FindHeader, but collects each match in header order. The list is emptied
// first, so it ends up empty when nothing matches.
void TMessHeader::FindHeaderList(std::string_view Value, TStringList& HeaderList) const {
    HeaderList.Clear();
    for (const std::string& line : CustomHeaders) {
        if (StartsText(Value, line)) HeaderList.Add(ValueOfLine(line));
    }
}

// ---- TMimeMess ---------------------------------------------------------------

TMimeMess::TMimeMess() : TMimeMess(&MessHeaderClassOf<TMessHeader>) {}

// HeadClass is a factory, which lets a caller supply a header type derived from TMessHeader; null
// gives the plain one.
TMimeMess::TMimeMess(TMessHeaderClass HeadClass)
    : messagePart_(std::make_unique<TMimePart>()),
      header_(HeadClass ? HeadClass() : std::make_unique<TMessHeader>()) {}

std::unique_ptr<TMimeMess> TMimeMess::CreateAltHeaders(TMessHeaderClass HeadClass) {
    return std::make_unique<TMimeMess>(HeadClass);
}

// Empties the root part and the header object in place instead of replacing them, so pointers to
// those two stay valid.
void TMimeMess::Clear() {
    messagePart_->Clear();
    lines_.Clear();
    header_->Clear();
}

// With no parent the part is the root, which is emptied and used again. Adding two parts without a
// parent therefore leaves only the second; a message with several parts starts with a multipart
// root that is passed as parent to the others.
TMimePart* TMimeMess::AddPart(TMimePart* PartParent) {
    if (!PartParent) {
        messagePart_->Clear();
        return messagePart_.get();
    }
    TMimePart* part = PartParent->AddSubPart();
    part->Clear();
    return part;
}

TMimePart* TMimeMess::AddPartMultipart(const std::string& MultipartType, TMimePart* PartParent) {
    TMimePart* part = AddPart(PartParent);
    part->SetPrimary("Multipart");
    part->Secondary = MultipartType;
    part->Description = "Multipart message";
    // The boundary has to be set before EncodePartHeader, which writes it into the Content-Type
    // field. No body is encoded here, because a multipart's body is its sub-parts.
    part->Boundary = NewBoundary();
    part->EncodePartHeader();
    return part;
}

TMimePart* TMimeMess::AddPartText(const TStringList& Value, TMimePart* PartParent) {
    TMimePart* part = AddPart(PartParent);
    const std::string content = JoinLinesWithCrLf(Value);
    part->DecodedLines.WriteString(content);
    part->SetPrimary("text");
    part->Secondary = "plain";
    part->Description = "Message text";
    part->Disposition = "inline";
    // The text is taken to be in the part's TargetCharset. The candidate is then tested by a round
    // trip: converted to it and back, the text must come out byte for byte the same.
    TMimeChar charset = BestCharsetFor(content, part->TargetCharset, IdealCharsets());
    // When no candidate holds every character, UTF-8 does: the text is not
    // cut down to what a single-byte charset can carry.
    if (TranscodeBytes(TranscodeBytes(content, part->TargetCharset, charset), charset, part->TargetCharset) !=
        content) {
        charset = UTF_8;
    }
    part->CharsetCode = charset;
    part->SetEncoding("quoted-printable");
    // EncodePart works from the content, charset and encoding set above, so these have to be
    // complete before it; the part's header is written last.
    part->EncodePart();
    part->EncodePartHeader();
    return part;
}

// Unlike AddPartText, this uses the caller's charset and encoding without testing whether the
// charset can hold the text.
TMimePart* TMimeMess::AddPartTextEx(const TStringList& Value, TMimePart* PartParent, TMimeChar PartCharset,
                                    bool Raw, TMimeEncoding PartEncoding) {
    TMimePart* part = AddPart(PartParent);
    part->DecodedLines.WriteString(JoinLinesWithCrLf(Value));
    part->SetPrimary("text");
    part->Secondary = "plain";
    part->Description = "Message text";
    part->Disposition = "inline";
    part->CharsetCode = PartCharset;
    part->SetEncoding(EncodingName(PartEncoding));
    // Raw turns the conversion off, so the lines must already be in PartCharset, the name the part
    // is labelled with.
    part->ConvertCharset = !Raw;
    part->EncodePart();
    part->EncodePartHeader();
    return part;
}

TMimePart* TMimeMess::AddPartHTML(const TStringList& Value, TMimePart* PartParent) {
    TMimePart* part = AddPart(PartParent);
    part->DecodedLines.WriteString(JoinLinesWithCrLf(Value));
    part->SetPrimary("text");
    part->Secondary = "html";
    part->Description = "HTML text";
    part->Disposition = "inline";
    // Labelled UTF-8 outright; no narrower charset is tried as it is for plain text.
    part->CharsetCode = UTF_8;
    part->SetEncoding("quoted-printable");
    part->EncodePart();
    part->EncodePartHeader();
    return part;
}

// The file is read as lines and joined again with CR LF, so its own line ends are not preserved.
// AddPartBinaryFromFile keeps the bytes.
TMimePart* TMimeMess::AddPartTextFromFile(const std::string& FileName, TMimePart* PartParent) {
    return AddPartText(ReadTextFileLines(FileName), PartParent);
}

TMimePart* TMimeMess::AddPartHTMLFromFile(const std::string& FileName, TMimePart* PartParent) {
    return AddPartHTML(ReadTextFileLines(FileName), PartParent);
}

TMimePart* TMimeMess::AddAttachment(TStream& Stream, const std::string& FileName, TMimePart* PartParent,
                                    const std::string& DescriptionPrefix, const std::string& Disposition,
                                    const std::string& Cid) {
    TMimePart* part = AddPart(PartParent);
    part->DecodedLines.CopyFrom(Stream, 0);
    // Has to come before the charset is chosen below, since that choice reads the PrimaryCode
    // derived from the file name.
    part->MimeTypeFromExt(FileName);
    part->Description = DescriptionPrefix + FileName;
    part->Disposition = Disposition;
    part->ContentID = Cid;
    part->FileName = FileName;
    part->SetEncoding("base64");
    // The file's bytes go out unchanged; a text type names the charset those
    // bytes are in, and header words use the caller's charset.
    part->ConvertCharset = false;
    part->CharsetCode = part->PrimaryCode == MP_TEXT ? CharsetOfContent(part->DecodedLines.Bytes(), CP1252)
                                                     : part->TargetCharset;
    part->EncodePart();
    part->EncodePartHeader();
    return part;
}

TMimePart* TMimeMess::AddPartBinary(TStream& Stream, const std::string& FileName, TMimePart* PartParent) {
    return AddAttachment(Stream, FileName, PartParent, "Attached file: ", "attachment", "");
}

// Reads the whole file into memory. Only the name without its directory goes into the message, so
// the sender's folders do not show.
TMimePart* TMimeMess::AddPartBinaryFromFile(const std::string& FileName, TMimePart* PartParent) {
    TStringStream stream(LoadFileBytes(FileName));
    return AddPartBinary(stream, ExtractFileName(FileName), PartParent);
}

// Cid becomes the part's Content-ID. HTML in the same message refers to the file by "cid:"
// followed by that value.
TMimePart* TMimeMess::AddPartHTMLBinary(TStream& Stream, const std::string& FileName, const std::string& Cid,
                                        TMimePart* PartParent) {
    return AddAttachment(Stream, FileName, PartParent, "Included file: ", "inline", Cid);
}

TMimePart* TMimeMess::AddPartHTMLBinaryFromFile(const std::string& FileName, const std::string& Cid,
                                                TMimePart* PartParent) {
    TStringStream stream(LoadFileBytes(FileName));
    return AddPartHTMLBinary(stream, ExtractFileName(FileName), Cid, PartParent);
}

// Value is a complete message, header and body. It is parsed into a sub-part, so the result is a
// message/rfc822 part with the inner message's own tree below it.
TMimePart* TMimeMess::AddPartMess(const TStringList& Value, TMimePart* PartParent) {
    TMimePart* part = AddPart(PartParent);
    TMimePart* sub = part->AddSubPart();
    sub->Lines.AddStrings(Value);
    sub->DecomposeParts();
    part->SetPrimary("message");
    part->Secondary = "rfc822";
    part->Description = "E-mail Message";
    part->EncodePart();
    part->EncodePartHeader();
    return part;
}

TMimePart* TMimeMess::AddPartMessFromFile(const std::string& FileName, TMimePart* PartParent) {
    // A message is 8-bit data: its lines are taken as bytes, not re-decoded as text.
    TStringList lines;
    lines.SetText(LoadFileBytes(FileName));
    return AddPartMess(lines, PartParent);
}

// Can be called again after a change: the mail fields are made anew each time and only the content
// fields are carried over from the root part, so nothing is written twice.
void TMimeMess::EncodeMessage() {
    TStringList headers;
    header_->EncodeHeaders(headers);
    for (const char* name :
         {"CONTENT-TYPE", "CONTENT-DESCRIPTION", "CONTENT-DISPOSITION", "CONTENT-ID", "CONTENT-TRANSFER-ENCODING"}) {
        // A content field the root part lacks is skipped. Root header lines other than these five
        // are lost when Headers is cleared below, so extra fields belong in the header object's
        // CustomHeaders.
        const int index = IndexOfLinePrefix(name, messagePart_->Headers);
        if (index >= 0) headers.Add(messagePart_->Headers[index]);
    }
    messagePart_->Headers.Clear();
    messagePart_->Headers.AddStrings(headers);
    messagePart_->ComposeParts();
    // The composed lines become the message's (the root part is composed
    // anew by the next EncodeMessage).
    lines_ = std::move(messagePart_->Lines);
    // A moved-from list may hold anything; clearing it makes sure that it is empty.
    messagePart_->Lines.Clear();
}

// The part tree works on a copy, so the message's lines stay as they were. When a limit stops the
// parsing, the lines and the decoded header fields remain while the part tree is emptied.
void TMimeMess::DecodeMessage() {
    header_->DecodeHeaders(lines_);
    messagePart_->Lines = lines_;
    try {
        messagePart_->DecomposeParts();
    } catch (const EMimeLimitError&) {
        messagePart_->Clear();  // a refused message leaves no half-built tree
        throw;
    }
}

// For a message whose header is at hand as lines and whose body is raw bytes. Afterwards the
// message's lines hold the header only; the body is found in the parts.
void TMimeMess::DecodeMessageBinary(const TStringList& AHeader, const TMemoryStream& AData) {
    header_->Clear();
    // AHeader must not be this message's own line list, which is emptied here before AHeader is
    // copied.
    lines_.Clear();
    lines_.AddStrings(AHeader);
    header_->DecodeHeaders(lines_);
    const char* data = AData.Memory();
    try {
        // The body is passed as a start and an end pointer, the end being one past the last byte;
        // an empty stream gives two equal pointers.
        messagePart_->DecomposePartsBinary(AHeader, data, data + AData.Size());
    } catch (const EMimeLimitError&) {
        messagePart_->Clear();  // a refused message leaves no half-built tree
        throw;
    }
}

}  // namespace vrel
