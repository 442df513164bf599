/*
 * Converts one node of a MIME part tree between its encoded form (Headers and PartBody) and its
 * decoded content (DecodedLines), and manages the sub parts that the node owns. When reading,
 * DecodePartHeader must run before DecodePart, because it sets the type, charset and transfer
 * encoding by which the body is decoded. When writing, EncodePart fills PartBody from DecodedLines
 * and EncodePartHeader puts the matching lines into Headers. EncodeBinaryBody goes from raw bytes
 * straight to PartBody. Type, encoding and charset exist both as text and as codes: the setters
 * derive the code from the text, and the conversions branch on the code.
 */
#include "net/Quibmimepart.h"

#include <algorithm>

#include "foundation/Quibcode.h"
#include "foundation/Quibutil.h"
#include "net/Quibinline.h"

namespace vrel {
namespace {

// Must stay a multiple of 3: base64 turns 3 bytes into 4 characters (54 / 3 * 4 = 72), so padding
// can appear only at the very end of the data.
constexpr std::size_t kBase64Chunk = 54;  // one base64 line of 72 characters
// Lines of base64 per block of EncodeBinaryBody: 885 lines of 72 characters
// and CR LF stay below 64 KiB, one socket send chunk.
constexpr std::size_t kBase64BlockLines = 885;
// RFC 2045: an encoded quoted-printable line, soft break included.
constexpr int kQuotedPrintableLimit = 76;

// Splits text at CR LF; a final CR LF adds no empty line. Lone CR and LF
// bytes stay inside their line (quoted-printable escapes them).
std::vector<std::string> SplitAtCrLf(std::string_view s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty text gives no lines at all, while an empty line inside the text is kept: "a", CR LF,
    // CR LF, "b" gives "a", "" and "b".
    while (start < s.size()) {
        const std::size_t at = s.find("\r\n", start);
        if (at == std::string_view::npos) {
            lines.emplace_back(s.substr(start));
            break;
        }
        lines.emplace_back(s.substr(start, at - start));
        start = at + 2;
    }
    return lines;
}

// Appends one quoted-printable encoded line, folded with "=" soft breaks so
// that no line exceeds `limit` characters; cuts fall before the last space
// or escape within the window, never inside an escape.
void AppendFoldedQP(TStringList& body, std::string encoded, int limit, bool finalSoftBreak) {
    // One column is reserved for the "=" of a soft break: limit 76 gives a window of 75. The floor
    // of 4 keeps the window at 3 or more, so a whole "=XX" escape fits and the loop can advance.
    const std::size_t window = static_cast<std::size_t>(std::max(limit, 4) - 1);
    if (!finalSoftBreak && !encoded.empty() && encoded.back() == ' ') {
        // Trailing white space is removed in transport; spell it out.
        encoded.pop_back();
        encoded += "=20";
    }
    // A last line without a soft break may use the reserved column too, so 76 characters fit on it
    // instead of 75.
    const std::size_t lastMax = finalSoftBreak ? window : window + 1;
    std::size_t from = 0;
    while (encoded.size() - from > lastMax) {
        const std::string_view view(encoded.data() + from, window);
        const std::size_t e = view.rfind('=');
        const std::size_t b = view.rfind(' ');
        std::size_t cut = window;
        // The later of the two positions wins. With 80 characters and the last space of the window
        // at offset 70, the first line takes 70 characters plus "=", and the space opens the next
        // line.
        if (b != std::string_view::npos && (e == std::string_view::npos || b >= e)) cut = b;
        else if (e != std::string_view::npos) cut = e;
        // A space or escape at the very start would give a cut of 0 and an endless loop; taking
        // the full window still leaves that escape whole.
        if (cut == 0) cut = window;
        body.Add(encoded.substr(from, cut) + "=");
        from += cut;
    }
    std::string last = encoded.substr(from);
    if (finalSoftBreak) last += '=';
    body.Add(last);
}

// True when an HTML body names its own charset in a meta element.
bool HtmlDeclaresCharset(std::string_view bytes) {
    std::string upper = UpperCase(bytes);
    std::string region;
    const std::size_t endHead = upper.find("</HEAD>");
    if (endHead != std::string::npos) {
        region = upper.substr(0, endHead);
        const std::size_t head = region.find("<HEAD>");
        if (head != std::string::npos) region = region.substr(head + 6);
    } else {
        // Without a closing head tag only a leading stretch is searched, so the phrase deep inside
        // a long body does not count.
        region = upper.substr(0, ByteOffsetOfChar(upper, 2049));
    }
    // Dropping quotes and spaces lets one search match different spellings: http-equiv =
    // "Content-Type" becomes HTTP-EQUIV=CONTENT-TYPE.
    region.erase(std::remove_if(region.begin(), region.end(), [](char c) { return c == '"' || c == ' '; }),
                 region.end());
    return region.find("HTTP-EQUIV=CONTENT-TYPE") != std::string::npos;
}

// The file-name part of a path written with either separator.
std::string BaseFileName(std::string_view path) {
    // A path that ends in a separator gives an empty name.
    const std::size_t at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace

TMimePart::TMimePart() : DefaultCharset(CharsetToName(SystemCharset())), TargetCharset(SystemCharset()) {}

TMimePart::~TMimePart() = default;

// Keeps the text as given and derives the code from its beginning, ignoring letter case. Whatever
// is not text, multipart or message counts as binary, for example "image" or an empty value.
void TMimePart::SetPrimary(const std::string& Value) {
    primary_ = Value;
    const std::string upper = UpperCase(Value);
    if (StartsStr("TEXT", upper)) PrimaryCode = MP_TEXT;
    else if (StartsStr("MULTIPART", upper)) PrimaryCode = MP_MULTIPART;
    else if (StartsStr("MESSAGE", upper)) PrimaryCode = MP_MESSAGE;
    else PrimaryCode = MP_BINARY;
}

// An unknown or empty name falls back to ME_7BIT, which DecodeBody passes through unchanged.
void TMimePart::SetEncoding(const std::string& Value) {
    encoding_ = Value;
    const std::string upper = UpperCase(Value);
    if (StartsStr("8BIT", upper)) EncodingCode = ME_8BIT;
    else if (StartsStr("QUOTED-PRINTABLE", upper)) EncodingCode = ME_QUOTED_PRINTABLE;
    else if (StartsStr("BASE64", upper)) EncodingCode = ME_BASE64;
    else if (StartsStr("X-UU", upper)) EncodingCode = ME_UU;
    else if (StartsStr("X-XX", upper)) EncodingCode = ME_XX;
    else EncodingCode = ME_7BIT;
}

void TMimePart::SetCharset(const std::string& Value) {
    // An empty name keeps the charset already set; DecodePartHeader relies on this when a
    // Content-Type line yields no charset.
    if (Value.empty()) return;
    charset_ = Value;
    CharsetCode = CharsetFromName(Value);
}

void TMimePart::Clear() {
    primary_.clear();
    encoding_.clear();
    charset_.clear();
    // The codes are set directly, since SetPrimary with an empty text would choose MP_BINARY.
    // DefaultCharset, the nesting levels and OnWalkPart keep their values.
    PrimaryCode = MP_TEXT;
    EncodingCode = ME_7BIT;
    CharsetCode = ISO_8859_1;
    TargetCharset = SystemCharset();
    Secondary.clear();
    Disposition.clear();
    ContentID.clear();
    Description.clear();
    Boundary.clear();
    FileName.clear();
    attachInside_ = false;
    binaryMode_ = false;
    PartBody.Clear();
    Headers.Clear();
    PrePart.Clear();
    PostPart.Clear();
    DecodedLines.Clear();
    ConvertCharset = true;
    ForcedHTMLConvert = false;
    ClearSubParts();
}

// Copies the part's own fields but neither its sub parts nor DecodedLines; DecodePart rebuilds the
// latter from the copied body.
void TMimePart::Assign(const TMimePart& Value) {
    if (&Value == this) return;
    SetPrimary(Value.Primary());
    SetEncoding(Value.Encoding());
    SetCharset(Value.Charset());
    DefaultCharset = Value.DefaultCharset;
    // The codes are copied after the setters have run, because they need not match the texts:
    // after Clear the primary text is empty while PrimaryCode is MP_TEXT.
    PrimaryCode = Value.PrimaryCode;
    EncodingCode = Value.EncodingCode;
    CharsetCode = Value.CharsetCode;
    TargetCharset = Value.TargetCharset;
    Secondary = Value.Secondary;
    Description = Value.Description;
    Disposition = Value.Disposition;
    ContentID = Value.ContentID;
    Boundary = Value.Boundary;
    FileName = Value.FileName;
    Lines.Assign(Value.Lines);
    PartBody.Assign(Value.PartBody);
    Headers.Assign(Value.Headers);
    PrePart.Assign(Value.PrePart);
    PostPart.Assign(Value.PostPart);
    MaxLineLength = Value.MaxLineLength;
    attachInside_ = Value.attachInside_;
    // The body's layout goes with it, so that DecodePart reads it the same way.
    binaryMode_ = Value.binaryMode_;
    ConvertCharset = Value.ConvertCharset;
}

// Copies the whole subtree by recursion. Value must not lie below this part, because the old sub
// parts are destroyed before those of Value are read.
void TMimePart::AssignSubParts(const TMimePart& Value) {
    if (&Value == this) return;
    Assign(Value);
    ClearSubParts();
    for (const auto& sub : Value.subParts_) AddSubPart()->AssignSubParts(*sub);
}

TMimePart* TMimePart::GetSubPart(int index) const {
    if (index < 0 || index >= GetSubPartCount()) return nullptr;
    return subParts_[static_cast<std::size_t>(index)].get();
}

// Destroys the sub part with everything below it, so pointers to it or its descendants become
// invalid; an index out of range is ignored.
void TMimePart::DeleteSubPart(int index) {
    if (index < 0 || index >= GetSubPartCount()) return;
    subParts_.erase(subParts_.begin() + index);
}

void TMimePart::ClearSubParts() { subParts_.clear(); }

// The new part is owned by this one, and the returned pointer stays valid while further parts are
// added, since the vector holds pointers. The nesting limit is not checked here; CanSubPart
// answers that.
TMimePart* TMimePart::AddSubPart() {
    auto part = std::make_unique<TMimePart>();
    part->DefaultCharset = DefaultCharset;
    part->MaxSubLevel = MaxSubLevel;
    part->SubLevel = SubLevel + 1;
    subParts_.push_back(std::move(part));
    return subParts_.back().get();
}

// -1 means no limit. With MaxSubLevel 2, parts at levels 0 and 1 may take sub parts and level 2 is
// the deepest.
bool TMimePart::CanSubPart() const { return MaxSubLevel == -1 || SubLevel < MaxSubLevel; }

void TMimePart::EncodePart() {
    // UU and XX are supported for decoding only, so such a part is written as base64.
    if (EncodingCode == ME_UU || EncodingCode == ME_XX) SetEncoding("base64");
    PartBody.Clear();
    DecodedLines.SetPosition(0);
    // The body of a multipart or message part is taken over as text lines, with neither transfer
    // encoding nor charset conversion.
    if (PrimaryCode == MP_MULTIPART || PrimaryCode == MP_MESSAGE) {
        PartBody.SetText(DecodedLines.Bytes());
        return;
    }
    // The body is read where it lies; only a converted text gets a copy.
    std::string converted;
    std::string_view s = DecodedLines.Bytes();
    // 7-bit text is left out of the conversion and goes on with the bytes it has.
    if (ConvertCharset && PrimaryCode == MP_TEXT && EncodingCode != ME_7BIT) {
        converted = CharsetSignature(CharsetCode) + TranscodeBytes(s, TargetCharset, CharsetCode);
        s = converted;
    }
    if (EncodingCode == ME_BASE64) {
        // 100 bytes give two lines, 54 bytes as 72 characters and 46 bytes as 64; empty content
        // gives no lines.
        for (std::size_t at = 0; at < s.size(); at += kBase64Chunk) {
            PartBody.Add(Base64Encode(s.substr(at, kBase64Chunk)));
        }
        return;
    }
    const bool binary = PrimaryCode == MP_BINARY;
    // Binary content stays in one piece, because a CR LF in it is data and not a line end.
    const std::vector<std::string> lines = binary ? std::vector<std::string>{std::string(s)} : SplitAtCrLf(s);
    if (EncodingCode != ME_QUOTED_PRINTABLE) {
        for (const std::string& line : lines) PartBody.Add(line);
        return;
    }
    const int limit = std::min(MaxLineLength, kQuotedPrintableLimit);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Binary content carries no final line break: its last line ends in a soft break.
        AppendFoldedQP(PartBody, QPEncode(lines[k]), limit, binary && k + 1 == lines.size());
    }
}

// Encodes the bytes without passing them through DecodedLines, which is left empty; a later
// EncodePart would therefore empty the body. Bytes must not point into DecodedLines or PartBody,
// as both are cleared before it is read.
void TMimePart::EncodeBinaryBody(std::string_view Bytes) {
    SetEncoding("base64");
    DecodedLines.Clear();
    PartBody.Clear();
    // 54 * 885 = 47790 bytes, again a multiple of 3, so the encoded blocks join without padding
    // between them. 100000 bytes become blocks of 47790, 47790 and 4420 bytes.
    constexpr std::size_t blockBytes = kBase64Chunk * kBase64BlockLines;
    constexpr std::size_t lineChars = kBase64Chunk / 3 * 4;
    std::string block;
    for (std::size_t at = 0; at < Bytes.size(); at += blockBytes) {
        const std::string encoded = Base64Encode(Bytes.substr(at, blockBytes));
        block.clear();
        block.reserve(encoded.size() + encoded.size() / lineChars * 2);
        for (std::size_t from = 0; from < encoded.size(); from += lineChars) {
            // Breaks go only between the lines of a block; DecodePart adds the one after each
            // entry when it joins the body.
            if (from > 0) block += "\r\n";
            block.append(encoded, from, lineChars);
        }
        PartBody.Add(block);
    }
}

void TMimePart::DecodePart() {
    std::string body;
    // In binary mode a single entry is the complete body, and adding CR LF would append two bytes
    // that were not in it.
    if (binaryMode_ && PartBody.Count() == 1) {
        body = PartBody[0];
    } else {
        for (const std::string& line : PartBody) body += line + "\r\n";
    }
    DecodeBody(body);
}

void TMimePart::DecodeBody(const std::string& body) {
    DecodedLines.Clear();
    std::string bytes;
    switch (EncodingCode) {
        case ME_QUOTED_PRINTABLE:
            bytes = QPDecode(body);
            break;
        case ME_BASE64:
            bytes = Base64Decode(body);
            break;
        case ME_UU:
        case ME_XX: {
            TStringList lines;
            lines.SetText(body);
            for (const std::string& line : lines) bytes += EncodingCode == ME_UU ? UUDecodeLine(line) : XXDecodeLine(line);
            break;
        }
        default:
            bytes = body;
            break;
    }
    if (ConvertCharset && PrimaryCode == MP_TEXT) {
        // HTML that names its own charset stays unconverted, since its declaration would no longer
        // fit the bytes; ForcedHTMLConvert overrides this.
        if (ForcedHTMLConvert || UpperCase(Secondary) != "HTML" || !HtmlDeclaresCharset(bytes)) {
            bytes = TranscodeBytes(bytes, CharsetCode, TargetCharset);
        }
    }
    DecodedLines.WriteString(bytes);
    // Rewound so that the next reader starts at the first byte and not behind the text just
    // written.
    DecodedLines.SetPosition(0);
}

std::string TMimePart::EncodeText(std::string_view Value) const {
    return EncodeHeaderText(Value, TargetCharset, CharsetCode);
}

// Adds its lines above those already in Headers and removes none, so a second call without
// clearing Headers repeats them. A multipart needs its Boundary set beforehand.
void TMimePart::EncodePartHeader() {
    if (Secondary.empty()) {
        switch (PrimaryCode) {
            case MP_TEXT: Secondary = "plain"; break;
            case MP_MULTIPART: Secondary = "mixed"; break;
            case MP_MESSAGE: Secondary = "rfc822"; break;
            case MP_BINARY: Secondary = "octet-stream"; break;
        }
    }
    std::vector<std::string> lines;
    const std::string quotedName = FileName.empty() ? std::string() : QuoteWith(EncodeText(FileName), '"');
    std::string type = "Content-type: " + SingleLineHeaderText(Primary()) + "/" + SingleLineHeaderText(Secondary);
    if (PrimaryCode == MP_TEXT) type += "; charset=" + CharsetToName(CharsetCode);
    else if (PrimaryCode == MP_MULTIPART) type += "; boundary=\"" + SingleLineHeaderText(Boundary) + "\"";
    if (!FileName.empty()) type += "; name=" + quotedName;
    lines.push_back(type);
    if (PrimaryCode == MP_TEXT || PrimaryCode == MP_BINARY) {
        std::string name;
        switch (EncodingCode) {
            case ME_7BIT: name = "7bit"; break;
            case ME_8BIT: name = "8bit"; break;
            case ME_QUOTED_PRINTABLE: name = "Quoted-printable"; break;
            // Includes UU and XX, in agreement with EncodePart, which turns them into base64.
            default: name = "Base64"; break;
        }
        lines.push_back("Content-Transfer-Encoding: " + name);
    }
    if (!ContentID.empty()) lines.push_back("Content-ID: <" + SingleLineHeaderText(ContentID) + ">");
    if (!Disposition.empty()) {
        std::string disposition = "Content-Disposition: " + LowerCase(SingleLineHeaderText(Disposition));
        if (!FileName.empty()) disposition += "; FileName=" + quotedName;
        lines.push_back(disposition);
    }
    if (!Description.empty()) lines.push_back("Content-Description: " + EncodeText(Description));
    // Inserting at the running index keeps the lines in the order built; inserting each at 0 would
    // reverse them.
    for (std::size_t k = 0; k < lines.size(); ++k) Headers.Insert(static_cast<int>(k), lines[k]);
}

void TMimePart::DecodePartHeader() {
    // These defaults hold for whatever the headers leave out: plain text in DefaultCharset, 8-bit.
    // Each header must be one whole entry in Headers, because a continuation line standing alone
    // matches none of the names below.
    SetPrimary("text");
    Secondary = "plain";
    SetCharset(DefaultCharset);
    SetEncoding("8BIT");
    Description.clear();
    FileName.clear();
    Disposition.clear();
    ContentID.clear();
    std::string dispositionName;
    for (const std::string& line : Headers) {
        if (line.empty()) continue;
        const std::string upper = UpperCase(line);
        const std::string value = TextAfterSeparator(line, ":");
        const std::string upperValue = UpperCase(value);
        if (StartsStr("CONTENT-TYPE:", upper)) {
            // The type comes from the upper-cased value, so "text/html; charset=utf-8" gives TEXT
            // and HTML, while the parameters are read from the original line and file names keep
            // their letter case.
            const std::string type = Trim(TextBeforeSeparator(upperValue, ";"));
            SetPrimary(Trim(TextBeforeSeparator(type, "/")));
            Secondary = type.find('/') == std::string::npos ? std::string() : Trim(TextAfterSeparator(type, "/"));
            switch (PrimaryCode) {
                case MP_TEXT:
                    SetCharset(UpperCase(HeaderParamValue(line, "charset")));
                    FileName = HeaderParamValue(line, "name");
                    break;
                case MP_MULTIPART:
                    Boundary = HeaderParamValue(line, "Boundary");
                    break;
                case MP_BINARY:
                    FileName = HeaderParamValue(line, "name");
                    break;
                case MP_MESSAGE:
                    break;
            }
        } else if (StartsStr("CONTENT-TRANSFER-ENCODING:", upper)) {
            SetEncoding(Trim(upperValue));
        } else if (StartsStr("CONTENT-DESCRIPTION:", upper)) {
            Description = Trim(value);
        } else if (StartsStr("CONTENT-DISPOSITION:", upper)) {
            Disposition = Trim(TextBeforeSeparator(upperValue, ";"));
            dispositionName = HeaderParamValue(line, "FileName");
        } else if (StartsStr("CONTENT-ID:", upper)) {
            ContentID = Trim(value);
        }
    }
    // Applied after the loop so that the disposition's name wins over the Content-Type name,
    // whichever header comes first.
    if (!dispositionName.empty()) FileName = dispositionName;
    // Decoding comes before the directory is cut off, because an encoded name can contain
    // separators that show only once decoded.
    FileName = BaseFileName(DecodeHeaderWords(FileName, TargetCharset));
}

void TMimePart::WalkPart() {
    if (!OnWalkPart) return;
    // The handler sees a part before its sub parts, so sub parts it adds to that part are visited
    // as well. It must not add or remove siblings of the part it is given, since the parent is
    // looping over them.
    OnWalkPart(*this);
    for (const auto& sub : subParts_) {
        sub->OnWalkPart = OnWalkPart;
        sub->WalkPart();
    }
}

}  // namespace vrel
