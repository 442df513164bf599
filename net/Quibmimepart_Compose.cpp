// Composing a part tree into lines and decomposing lines (or a header list
// and a byte range) back into a tree.
#include "foundation/Quibutil.h"
#include "net/Quibmimepart.h"

namespace vrel {
namespace {

// Last occurrence of `pattern` that ends within the first `limit` bytes,
// as a 1-based position; 0 when none.
std::size_t LastEndingWithin(std::string_view line, std::string_view pattern, std::size_t limit) {
    const std::size_t window = std::min(limit, line.size());
    if (pattern.size() > window) return 0;
    const std::size_t at = line.substr(0, window).rfind(pattern);
    return at == std::string_view::npos ? 0 : at + 1;
}

// Folds a header line longer than `limit` - 1 bytes: after "; " or ", ", or
// before a space, the last one within the limit; continuation lines start
// with the space.
void AppendFoldedHeader(TStringList& lines, std::string line, int limit) {
    const auto max = static_cast<std::size_t>(std::max(limit, 2));
    while (line.size() >= max) {
        const std::size_t semicolon = LastEndingWithin(line, "; ", max);
        const std::size_t space = LastEndingWithin(line, " ", max);
        const std::size_t comma = LastEndingWithin(line, ", ", max);
        std::size_t cut;  // bytes kept on this line
        // A hit at position 1 counts as none: a continuation starts with a space, and cutting
        // before that one would keep 0 bytes and repeat the loop for ever. With no usable place
        // inside the limit the cut moves to the first later space, and a line without one stays
        // whole.
        if (semicolon <= 1 && space <= 1 && comma <= 1) {
            const std::size_t first = line.find(' ', 1);
            if (first == std::string::npos) break;
            cut = first;
        } else if (semicolon > 1) {
            // The position of the semicolon is also the count of bytes up to and including it, so
            // the space after it opens the next line: with limit 20, "text/plain; charset=utf-8"
            // becomes "text/plain;" and " charset=utf-8".
            cut = semicolon;
        } else if (comma > 1) {
            cut = comma;
        } else {
            cut = space - 1;
        }
        lines.Add(line.substr(0, cut));
        line.erase(0, cut);
    }
    lines.Add(line);
}

std::string TrimTrailingSpaces(std::string_view line) {
    std::size_t n = line.size();
    while (n > 0 && line[n - 1] == ' ') --n;
    return std::string(line.substr(0, n));
}

// A uuencoded block starts with "begin" and some non-blank text.
bool IsUUBeginLine(std::string_view line) {
    return line.size() > 6 && StartsText("BEGIN ", line) && !Trim(line.substr(6)).empty();
}

// Splits at CR and at LF alike, so a CR LF pair yields an extra empty line, which does not match.
bool HasUUBeginLine(std::string_view bytes) {
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        if (IsUUBeginLine(bytes.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// Appends the lines of another list (one copy per line; the lists differ).
void AppendLines(TStringList& target, const TStringList& source) {
    for (const std::string& line : source) target.Add(line);
}

}  // namespace

void TMimePart::AppendScanned(TStringList& list, const std::string& line) {
    if (!attachInside_ && IsUUBeginLine(line)) attachInside_ = true;
    list.Add(line);
}

// Writes Headers, PrePart, PartBody and PostPart as they stand and encodes nothing, so header and
// body have to be encoded before the call. Sub-parts compose themselves by the same method, so one
// call on the root leaves the whole message in its Lines.
void TMimePart::ComposeParts() {
    Lines.Clear();
    for (const std::string& header : Headers) AppendFoldedHeader(Lines, header, MaxLineLength);
    Lines.Add("");
    if (PrimaryCode == MP_MULTIPART) {
        AppendLines(Lines, PrePart);
        for (const auto& sub : subParts_) {
            Lines.Add("--" + Boundary);
            sub->ComposeParts();
            // Moved, not copied: a large attachment is held once per message.
            Lines.AddStrings(std::move(sub->Lines));
        }
        Lines.Add("--" + Boundary + "--");
        AppendLines(Lines, PostPart);
    }
    if (PrimaryCode == MP_MESSAGE) {
        if (!subParts_.empty()) {
            subParts_.front()->ComposeParts();
            Lines.AddStrings(std::move(subParts_.front()->Lines));
        }
        return;
    }
    // A multipart part gets here too: DecomposeLineRange keeps the lines after the closing
    // boundary in PartBody, and they go out behind that boundary again.
    AppendLines(Lines, PartBody);
}

// Each part passes here once, before its headers are read, with one counter for the whole tree.
// The bounds themselves are allowed: level 32 and the 10000th part pass, level 33 and the 10001st
// raise.
void TMimePart::CheckLimits(int& parts) const {
    if (SubLevel > kMimeMaxNesting)
        throw EMimeLimitError("MIME parts nested deeper than " + std::to_string(kMimeMaxNesting) + " levels");
    if (++parts > kMimeMaxParts)
        throw EMimeLimitError("MIME message with more than " + std::to_string(kMimeMaxParts) + " parts");
}

void TMimePart::DecomposeParts() {
    int parts = 0;
    DecomposeLineRange(Lines, 0, Lines.Count(), false, parts);
}

void TMimePart::DecomposeLineRange(const TStringList& lines, int from, int to, bool trimmed, int& parts) {
    // For the root, lines is this part's own Lines and to was taken from it before, so Clear must
    // leave Lines alone; otherwise the loops below would index past the end of the list.
    Clear();
    CheckLimits(parts);
    int i = from;
    while (i < to) {
        const std::string field = ReadFoldedHeader(lines, i, to);
        if (field.empty()) break;
        Headers.Add(field);
    }
    // Needs the complete Headers, and has to run before the split below, which depends on the
    // PrimaryCode and Boundary it sets.
    DecodePartHeader();
    if (PrimaryCode == MP_MULTIPART) {
        const std::string open = "--" + Boundary;
        const std::string close = open + "--";
        while (i < to) {
            const std::string& line = lines[i++];
            if (TrimTrailingSpaces(line) == open) break;
            AppendScanned(PrePart, line);
        }
        std::string last;
        // last is the boundary line met most recently; it starts empty so that the first sub-part
        // is read. Lines after the closing one fall through to PartBody.
        while (i < to && TrimTrailingSpaces(last) != close) {
            if (CanSubPart()) {
                const int start = i;
                // Without another boundary the sub-part takes all that remains, so a message cut
                // short still gives its last part.
                int end = to;
                while (i < to) {
                    const std::string& line = lines[i++];
                    if (StartsStr(open, line)) {
                        last = line;
                        end = i - 1;
                        break;
                    }
                }
                AddSubPart()->DecomposeLineRange(lines, start, end, trimmed, parts);
            } else {
                last = lines[i++];
                AppendScanned(PartBody, last);
            }
        }
    }
    if (PrimaryCode == MP_MESSAGE && CanSubPart()) {
        while (i < to && Trim(lines[i]).empty()) ++i;
        TMimePart* sub = AddSubPart();
        if (trimmed) {
            sub->DecomposeLineRange(lines, i, to, true, parts);
            return;
        }
        // The attached message is read without trailing spaces. One trimmed
        // copy serves every level below, since trimming again changes nothing.
        TStringList copy;
        while (i < to) copy.Add(TrimTrailingSpaces(lines[i++]));
        sub->DecomposeLineRange(copy, 0, copy.Count(), true, parts);
        return;
    }
    while (i < to) AppendScanned(PartBody, lines[i++]);
}

void TMimePart::DecomposePartsBinary(const TStringList& AHeader, const char* AStx, const char* AEtx) {
    int parts = 0;
    DecomposeByteRange(AHeader, AStx, AEtx, parts);
}

void TMimePart::DecomposeByteRange(const TStringList& AHeader, const char* AStx, const char* AEtx, int& parts) {
    Clear();
    CheckLimits(parts);
    binaryMode_ = true;
    int i = 0;
    while (i < AHeader.Count()) {
        const std::string field = ReadFoldedHeader(AHeader, i);
        if (field.empty()) break;
        Headers.Add(field);
    }
    DecodePartHeader();
    const char* cursor = AStx;
    const char* end = AEtx;
    if (!cursor || !end || end < cursor) return;
    if (PrimaryCode == MP_MULTIPART) {
        // Preamble lines up to the first boundary line.
        bool closed = false;
        bool opened = false;
        while (cursor < end) {
            if (const char* after = MatchBoundaryLine(cursor, end, Boundary)) {
                // When the first boundary is already the closing one, the loop for sub-parts does
                // not run and the remaining bytes go to PartBody.
                const char* closing = MatchClosingBoundary(cursor, end, Boundary);
                closed = closing != nullptr;
                cursor = closing ? closing : after;
                opened = true;
                break;
            }
            const std::string line(ScanLine(cursor, end));
            if (cursor < end && *cursor == '\0') ++cursor;
            else SkipLineEnd(cursor, end);
            AppendScanned(PrePart, line);
        }
        while (opened && !closed && cursor < end) {
            const char* partStart = cursor;
            // The search is relied on to move cursor past a separator line: nothing below does so,
            // and the loop would not end. Hence the start is saved first.
            const char* partEnd = FindNextBoundary(cursor, end, Boundary);
            if (partEnd) {
                if (const char* closing = MatchClosingBoundary(partEnd, end, Boundary)) {
                    cursor = closing;
                    closed = true;
                }
            } else {
                partEnd = end;
                cursor = end;
            }
            if (CanSubPart()) {
                TStringList header;
                const char* body = partStart;
                CollectLinesUntilBlank(body, partEnd, header);
                AddSubPart()->DecomposeByteRange(header, body, partEnd, parts);
            } else {
                PartBody.Add(BytesFromRange(partStart, partEnd));
            }
        }
    } else if (PrimaryCode == MP_MESSAGE && CanSubPart()) {
        // Otherwise a leading empty line would count as the end of the header, and the message's
        // fields would land in its body.
        SkipEmptyLines(cursor, end);
        TStringList header;
        CollectLinesUntilBlank(cursor, end, header);
        AddSubPart()->DecomposeByteRange(header, cursor, end, parts);
        return;
    }
    // For a multipart part this is only what follows the closing boundary, if anything. Another
    // body becomes one entry however many lines it has, even when empty, so the search below
    // splits entries into lines itself.
    if (PrimaryCode != MP_MULTIPART || cursor < end) PartBody.Add(BytesFromRange(cursor, end));
    if (!attachInside_) {
        for (const std::string& entry : PartBody) {
            if (HasUUBeginLine(entry)) {
                attachInside_ = true;
                break;
            }
        }
    }
}

}  // namespace vrel
