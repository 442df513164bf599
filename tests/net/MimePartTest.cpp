// MIME parts: property setters, content types by extension, body encoding
// (base64 lines, quoted-printable folding, charset conversion), header
// folding and writing, and composing and decomposing part trees in line and
// byte mode.
#include "net/Quibmimepart.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "TestSupport.h"
#include "foundation/Quibcode.h"

namespace vrel {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

using test::RandomBytes;

// DecodePart turns PartBody into DecodedLines and may convert the charset on the way, so for text
// parts the result is in the target charset rather than the one sent.
std::string Decoded(TMimePart& part) {
    part.DecodePart();
    return part.DecodedLines.Bytes();
}

// A leaf part with the given body, encoded.
void FillPart(TMimePart& part, const std::string& primary, const std::string& secondary, const std::string& body,
              const std::string& encoding) {
    // Order matters: the setters derive the codes that EncodePart works from, and the content must
    // be in DecodedLines before it is encoded into PartBody. Charset fields that a test wants to
    // change have to be set before this helper is called.
    part.SetPrimary(primary);
    part.Secondary = secondary;
    part.DecodedLines.WriteString(body);
    part.SetEncoding(encoding);
    part.EncodePart();
    part.EncodePartHeader();
}

TEST(MimePart, SettersDeriveCodes) {
    TMimePart part;
    // Case is ignored, and whatever is not text, multipart or message counts as binary, the empty
    // string included.
    const std::vector<std::pair<std::string, TMimePrimary>> primaries = {
        {"text", MP_TEXT}, {"TEXT", MP_TEXT}, {"Multipart", MP_MULTIPART}, {"message", MP_MESSAGE},
        {"application", MP_BINARY}, {"image", MP_BINARY}, {"", MP_BINARY}};
    for (const auto& [text, code] : primaries) {
        part.SetPrimary(text);
        EXPECT_EQ(part.PrimaryCode, code) << text;
    }
    // The "binary" encoding shares the code of 7bit, as neither transforms the body. One part
    // serves for the whole list, so a code left over from the previous entry would be noticed.
    const std::vector<std::pair<std::string, TMimeEncoding>> encodings = {
        {"8bit", ME_8BIT}, {"Quoted-Printable", ME_QUOTED_PRINTABLE}, {"BASE64", ME_BASE64}, {"x-uuencode", ME_UU},
        {"x-xx", ME_XX}, {"7bit", ME_7BIT}, {"binary", ME_7BIT}};
    for (const auto& [text, code] : encodings) {
        part.SetEncoding(text);
        EXPECT_EQ(part.EncodingCode, code) << text;
    }
    part.SetCharset("windows-1252");
    EXPECT_EQ(part.CharsetCode, CP1252);
    // An empty name is ignored, so both the charset name and its code keep their earlier values.
    part.SetCharset("");
    EXPECT_EQ(part.Charset(), "windows-1252");
    EXPECT_EQ(part.CharsetCode, CP1252);
    // Setting the charset of the part leaves these two alone: the default name and the charset in
    // which the caller wants decoded text.
    EXPECT_EQ(part.DefaultCharset, "UTF-8");
    EXPECT_EQ(part.TargetCharset, UTF_8);
}

TEST(MimePart, ContentTypeFromExtension) {
    struct Case {
        std::string name, primary, secondary;
    };
    // The last extension counts, so "arquivo.tar.gz" is gzip, and case does not matter. A name
    // without a dot is looked up as if it were an extension: "pdf" is found, "SEM_EXTENSAO" is not
    // and falls back to octet-stream.
    const std::vector<Case> cases = {
        {"danfe.pdf", "application", "PDF"}, {"Nota.Xml", "text", "xml"},
        {"/tmp/x/arquivo.tar.gz", "application", "x-gzip"}, {"foto.JPG", "image", "JPEG"},
        {"planilha.xlsx", "application", "vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"arquivo.desconhecido", "application", "octet-stream"}, {"pdf", "application", "PDF"},
        {"SEM_EXTENSAO", "application", "octet-stream"}, {"video.mpg", "video", "MPEG"},
    };
    TMimePart part;
    for (const Case& c : cases) {
        // The part is reused on purpose. After the spreadsheet, an unknown extension must
        // overwrite the earlier type and not leave it standing.
        part.MimeTypeFromExt(c.name);
        EXPECT_EQ(part.Primary(), c.primary) << c.name;
        EXPECT_EQ(part.Secondary, c.secondary) << c.name;
    }
    // The primary code has to follow the new type as well, since encoding and header writing go by
    // the code.
    part.MimeTypeFromExt("nota.xml");
    EXPECT_EQ(part.PrimaryCode, MP_TEXT);
    part.MimeTypeFromExt("nota.pdf");
    EXPECT_EQ(part.PrimaryCode, MP_BINARY);
}

TEST(MimePart, Base64LinesOf72Characters) {
    // Three bytes become four characters, so 54 bytes fill one line of 72 exactly. One byte more
    // starts a second line, 108 bytes fill two, and an empty body gives no lines at all.
    for (const auto& [size, lines] : std::vector<std::pair<std::size_t, int>>{{54, 1}, {55, 2}, {108, 2}, {0, 0}}) {
        TMimePart part;
        FillPart(part, "application", "octet-stream", RandomBytes(size, 1), "base64");
        ASSERT_EQ(part.PartBody.Count(), lines) << size;
        if (lines > 0) {
            EXPECT_EQ(part.PartBody[0].size(), size >= 54 ? 72u : 4 * ((size + 2) / 3));
        }
        for (const std::string& line : part.PartBody) EXPECT_LE(line.size(), 72u);
        // The same size and seed produce the same bytes again, so the input needs no copy.
        EXPECT_EQ(Decoded(part), RandomBytes(size, 1));
    }
}

TEST(MimePart, QuotedPrintableLinesStayWithin76Characters) {
    // The bodies aim at the folding: a long run without spaces, a long run of escapes, ordinary
    // prose, and an "=" after 74 characters, whose three-character escape would reach column 77
    // and so has to move to the next line. The last one has a space and a tab before line breaks.
    const std::vector<std::string> bodies = {
        std::string(200, 'a'),
        "ação" + std::string(300, '\xC3') + "fim",  // escapes only
        "Nota fiscal eletrônica emitida em São Paulo com informações adicionais do contribuinte, "
        "valores em R$ e observações sobre a operação de venda = total.",
        std::string(74, 'x') + "=" + std::string(10, 'y'),
        "linha com espaço no fim \r\nsegunda linha\t\r\n",
    };
    for (const std::string& body : bodies) {
        TMimePart part;
        // Some bodies are not valid text in any one charset. With conversion off, the bytes that
        // come back can be compared directly.
        part.ConvertCharset = false;
        FillPart(part, "text", "plain", body, "quoted-printable");
        for (const std::string& line : part.PartBody) {
            EXPECT_LE(line.size(), 76u) << line;
            // A space at the end of a line may be stripped in transport, so it must be written as
            // an escape or be followed by a soft break.
            EXPECT_NE(line.back(), ' ') << line;
            // A soft break never splits an escape: every "=" is followed by
            // two hexadecimal digits or ends the line.
            for (std::size_t k = 0; k < line.size(); ++k) {
                // An "=" in last position is a soft break. One with a single character after it
                // would be a cut escape, which the assertion on k + 2 catches before the line is
                // read past its end.
                if (line[k] != '=') continue;
                if (k + 1 == line.size()) break;
                ASSERT_LT(k + 2, line.size()) << line;
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(line[k + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(line[k + 2])))
                    << line;
            }
        }
        // A text part is decoded line by line and ends with a line break. The expectation
        // therefore gains one unless the body already had it, as the last body does.
        std::string expected = body;
        if (expected.size() < 2 || expected.substr(expected.size() - 2) != "\r\n") expected += "\r\n";
        EXPECT_EQ(Decoded(part), expected);
    }
}

TEST(MimePart, QuotedPrintableBinaryKeepsItsBytes) {
    // The CR LF in the middle must survive as data, and the spaces at the end must be neither
    // trimmed nor followed by a line break.
    const std::string bytes = RandomBytes(500, 7) + "\r\n" + std::string(100, ' ');
    TMimePart part;
    FillPart(part, "application", "octet-stream", bytes, "quoted-printable");
    for (const std::string& line : part.PartBody) EXPECT_LE(line.size(), 76u);
    // The last line ends in a soft break. That tells the decoder to add no line break after it,
    // and so a binary body keeps its exact length.
    EXPECT_EQ(part.PartBody[part.PartBody.Count() - 1].back(), '=');
    EXPECT_EQ(Decoded(part), bytes);
}

TEST(MimePart, TextBodyConversion) {
    // Converted to UTF-8, a base64 text body starts with the byte-order mark.
    TMimePart converted;
    // TargetCharset is the charset of the caller's bytes and CharsetCode the one written into the
    // message. Encoding converts from the first to the second.
    converted.TargetCharset = CP1252;
    converted.CharsetCode = UTF_8;
    FillPart(converted, "text", "plain", "\x61\xE7\xE3\x6F", "base64");
    // E7 becomes C3 A7 and E3 becomes C3 A3. The literal is split after the mark because the
    // hexadecimal escape would otherwise take the following "a" as another digit.
    EXPECT_EQ(Base64Decode(converted.PartBody[0]), "\xEF\xBB\xBF" "a\xC3\xA7\xC3\xA3o");
    EXPECT_EQ(converted.Headers[0], "Content-type: text/plain; charset=UTF-8");

    // 7bit bodies are not converted.
    TMimePart plain;
    // The charsets and the input are the same as above; the encoding passed to FillPart is the one
    // difference.
    plain.TargetCharset = CP1252;
    plain.CharsetCode = UTF_8;
    FillPart(plain, "text", "plain", "\x61\xE7\xE3\x6F", "7bit");
    EXPECT_EQ(plain.PartBody[0], "\x61\xE7\xE3\x6F");

    // Decoding converts from the charset as sent into the caller's.
    TMimePart incoming;
    incoming.SetPrimary("text");
    incoming.SetCharset("ISO-8859-1");
    incoming.SetEncoding("quoted-printable");
    // The body is added as a line without a terminator. Decoding ends it with CR LF and turns E3
    // into the UTF-8 form of ã, UTF-8 being the default target charset.
    incoming.PartBody.Add("emiss=E3o");
    EXPECT_EQ(Decoded(incoming), "emissão\r\n");
}

TEST(MimePart, HtmlThatNamesItsCharsetIsNotConverted) {
    const std::string declared =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>"
        "<body>\xE9</body></html>";
    const std::string bare = "<html><head><title>x</title></head><body>\xE9</body></html>";
    // The two pages differ in the meta element that declares a charset. Converting a page that has
    // one would make the declaration false, so its bytes are left alone.
    for (const auto& [html, converted] : std::vector<std::pair<std::string, bool>>{{declared, false}, {bare, true}}) {
        TMimePart part;
        part.SetPrimary("text");
        part.Secondary = "HTML";
        part.SetCharset("ISO-8859-1");
        part.SetEncoding("8bit");
        part.PartBody.Add(html);
        const std::string out = Decoded(part);
        // The byte E9 is é in ISO-8859-1 and becomes C3 A9 in UTF-8, so finding that pair tells
        // whether a conversion took place.
        EXPECT_EQ(out.find("\xC3\xA9") != std::string::npos, converted) << html;
    }
    TMimePart forced;
    forced.SetPrimary("text");
    forced.Secondary = "html";
    forced.SetCharset("ISO-8859-1");
    // The flag overrides the declaration inside the page: the same text that was left alone above
    // is now converted.
    forced.ForcedHTMLConvert = true;
    forced.PartBody.Add(declared);
    EXPECT_NE(Decoded(forced).find("\xC3\xA9"), std::string::npos);
}

TEST(MimePart, HeaderLinesAndFolding) {
    TMimePart part;
    part.SetPrimary("application");
    part.Secondary = "PDF";
    part.FileName = "Relatório de notas.pdf";
    part.Disposition = "Attachment";
    part.ContentID = "logo@x";
    part.Description = "Arquivo: nota";
    // The file name and the description both contain characters that need an encoded word, and
    // this is the charset named in it.
    part.CharsetCode = UTF_8;
    part.SetEncoding("base64");
    part.EncodePartHeader();
    const std::string encodedName = "\"=?UTF-8?Q?Relat=C3=B3rio_de_notas.pdf?=\"";
    // The count is asserted first because the lines after it index into the list. The order is
    // fixed, the encoding and the disposition are written in a uniform case, and the content ID
    // gains its angle brackets.
    ASSERT_EQ(part.Headers.Count(), 5);
    EXPECT_EQ(part.Headers[0], "Content-type: application/PDF; name=" + encodedName);
    EXPECT_EQ(part.Headers[1], "Content-Transfer-Encoding: Base64");
    EXPECT_EQ(part.Headers[2], "Content-ID: <logo@x>");
    EXPECT_EQ(part.Headers[3], "Content-Disposition: attachment; FileName=" + encodedName);
    EXPECT_EQ(part.Headers[4], "Content-Description: =?UTF-8?Q?Arquivo=3A_nota?=");

    // 77 characters stay on one line; 78 are folded after "; ".
    for (const auto& [length, folded] : std::vector<std::pair<std::size_t, bool>>{{77, false}, {78, true}}) {
        TMimePart p;
        // This text is 21 characters long, so 56 letters follow it for a line of 77 and 57 for a
        // line of 78.
        const std::string head = "X-Test: value; param=";
        p.Headers.Add(head + std::string(length - head.size(), 'v'));
        p.ComposeParts();
        // ComposeParts also writes the empty line that ends the headers, hence two lines for an
        // unfolded header and three for a folded one.
        EXPECT_EQ(p.Lines.Count(), folded ? 3 : 2) << length;
        if (folded) {
            EXPECT_EQ(p.Lines[0], "X-Test: value;");
            // The space after the semicolon moves to the start of the second line, where it marks
            // the line as a continuation. Unfolding then gives back the original text.
            EXPECT_EQ(p.Lines[1], " param=" + std::string(length - head.size(), 'v'));
        }
    }
    // A line without any break point stays whole.
    TMimePart p;
    // With seven characters before the run of letters the line is 107 long. There is no space to
    // fold at, and a break elsewhere would change the value.
    p.Headers.Add("X-Long:" + std::string(100, 'z'));
    p.ComposeParts();
    EXPECT_EQ(p.Lines[0].size(), 107u);
}

TEST(MimePart, HeaderValuesCannotInjectLines) {
    TMimePart part;
    part.SetPrimary("application");
    // The subtype, the content ID, the disposition, the file name and the description are written
    // by different steps, so each gets a line break; the disposition has a lone line feed.
    part.Secondary = "pdf\r\nBcc: evil@x.com";
    part.ContentID = "id\r\nBcc: evil@x.com";
    part.Disposition = "attachment\nBcc: evil@x.com";
    part.FileName = "a.pdf\r\nBcc: evil@x.com";
    part.Description = "d\r\nBcc: evil@x.com";
    part.EncodePartHeader();
    // The lines are checked after composing, not straight after EncodePartHeader, so that folding
    // is covered too. A continuation begins with a space and thus does not count as a field of its
    // own.
    part.ComposeParts();
    for (const std::string& line : part.Lines) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_FALSE(StartsText("Bcc:", line)) << line;
    }
}

TEST(MimePart, SubPartList) {
    TMimePart root;
    // The root is at level 0, so a limit of 1 allows children but no grandchildren. It is set
    // before the first AddSubPart because the child refuses further parts by this limit as well.
    root.MaxSubLevel = 1;
    TMimePart* a = root.AddSubPart();
    root.AddSubPart();
    EXPECT_EQ(a->SubLevel, 1);
    EXPECT_FALSE(a->CanSubPart());
    EXPECT_TRUE(root.CanSubPart());
    // An index past the end gives null here and is ignored by DeleteSubPart, so the count below is
    // still two.
    EXPECT_EQ(root.GetSubPart(2), nullptr);
    root.DeleteSubPart(2);
    EXPECT_EQ(root.GetSubPartCount(), 2);
    // This removes the part that a points to, so the pointer must not be used from here on.
    root.DeleteSubPart(0);
    EXPECT_EQ(root.GetSubPartCount(), 1);

    std::vector<int> visited;
    TMimePart tree;
    tree.AddSubPart()->AddSubPart();
    tree.AddSubPart();
    tree.OnWalkPart = [&](TMimePart& p) { visited.push_back(p.SubLevel); };
    tree.WalkPart();
    // A part is visited before its children, and a whole branch before the next one: root, first
    // child, its child, second child.
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 1}));
}

// A multipart/mixed tree with a text part, an XML part and a binary part.
struct SampleTree {
    std::string text = "Segue a nota fiscal eletrônica.\r\nAtenciosamente,\r\n";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe><xNome>Comércio São João</xNome></NFe>";
    // The content includes a line that looks like the boundary of the tree. Base64 hides it;
    // stored as plain text it would end the part early.
    std::string pdf = "%PDF-1.4\r\n" + RandomBytes(5000, 3) + "\r\n--notaboundary\r\n%%EOF";
    TMimePart root;

    SampleTree() {
        root.SetPrimary("multipart");
        root.Secondary = "mixed";
        root.Boundary = "notaboundary";
        // The boundary must be set before this call, since it is written into the Content-type
        // line.
        root.EncodePartHeader();
        TMimePart* body = root.AddSubPart();
        body->CharsetCode = UTF_8;
        // The sample text is UTF-8 already. With conversion off, no byte-order mark is put in
        // front and the decoded text can be compared as it is.
        body->ConvertCharset = false;
        FillPart(*body, "text", "plain", text, "quoted-printable");
        TMimePart* xmlPart = root.AddSubPart();
        xmlPart->MimeTypeFromExt("nota.xml");
        xmlPart->FileName = "nota.xml";
        xmlPart->Disposition = "attachment";
        // An attachment must keep its bytes even though its primary type is text, which would
        // otherwise make it subject to conversion.
        xmlPart->ConvertCharset = false;
        xmlPart->CharsetCode = UTF_8;
        xmlPart->DecodedLines.WriteString(xml);
        xmlPart->SetEncoding("base64");
        xmlPart->EncodePart();
        xmlPart->EncodePartHeader();
        TMimePart* pdfPart = root.AddSubPart();
        pdfPart->MimeTypeFromExt("danfe.pdf");
        pdfPart->FileName = "danfe.pdf";
        pdfPart->Disposition = "attachment";
        pdfPart->DecodedLines.WriteString(pdf);
        pdfPart->SetEncoding("base64");
        pdfPart->EncodePart();
        pdfPart->EncodePartHeader();
        root.PrePart.Add("This is a multi-part message in MIME format.");
        // Composing comes last because it gathers the headers and bodies of the sub-parts, which
        // have to be encoded by then, into the lines of the root.
        root.ComposeParts();
    }

    // In byte mode the line break before a boundary belongs to the boundary,
    // so a text body comes back without its last line break.
    void ExpectSameTree(TMimePart& decomposed, bool byteMode) const {
        EXPECT_EQ(decomposed.PrimaryCode, MP_MULTIPART);
        EXPECT_EQ(decomposed.Boundary, "notaboundary");
        // Stops this helper before a missing part is dereferenced, as GetSubPart gives null past
        // the end.
        ASSERT_EQ(decomposed.GetSubPartCount(), 3);
        TMimePart& body = *decomposed.GetSubPart(0);
        // Types and dispositions come back in upper case when read from headers, whatever case
        // they were written in.
        EXPECT_EQ(body.Primary(), "TEXT");
        EXPECT_EQ(body.Secondary, "PLAIN");
        EXPECT_EQ(body.CharsetCode, UTF_8);
        EXPECT_EQ(Decoded(body), byteMode ? text.substr(0, text.size() - 2) : text);
        TMimePart& xmlPart = *decomposed.GetSubPart(1);
        EXPECT_EQ(xmlPart.Secondary, "XML");
        EXPECT_EQ(xmlPart.FileName, "nota.xml");
        EXPECT_EQ(xmlPart.Disposition, "ATTACHMENT");
        EXPECT_EQ(Decoded(xmlPart), xml);
        TMimePart& pdfPart = *decomposed.GetSubPart(2);
        EXPECT_EQ(pdfPart.PrimaryCode, MP_BINARY);
        EXPECT_EQ(pdfPart.FileName, "danfe.pdf");
        EXPECT_EQ(Decoded(pdfPart), pdf);
    }
};

TEST(MimePart, ComposeAndDecomposeLines) {
    SampleTree sample;
    TMimePart decomposed;
    // Just the lines are handed over, so whatever the new tree knows has been read from the text.
    decomposed.Lines.AddStrings(sample.root.Lines);
    decomposed.DecomposeParts();
    ASSERT_EQ(decomposed.PrePart.Count(), 1);
    EXPECT_EQ(decomposed.PrePart[0], "This is a multi-part message in MIME format.");
    sample.ExpectSameTree(decomposed, false);
}

TEST(MimePart, DecomposeBytes) {
    SampleTree sample;
    std::string bytes;
    TStringList header;
    bool inBody = false;
    // The first empty line ends the headers. Later empty lines belong to the body and are kept,
    // because inBody is tested first.
    for (const std::string& line : sample.root.Lines) {
        if (inBody) {
            bytes += line + "\r\n";
        } else if (line.empty()) {
            inBody = true;
        } else {
            header.Add(line);
        }
    }
    TMimePart decomposed;
    // The body is passed as a pointer range whose end lies one past the last byte, and the buffer
    // outlives the part declared after it.
    decomposed.DecomposePartsBinary(header, bytes.data(), bytes.data() + bytes.size());
    ASSERT_EQ(decomposed.PrePart.Count(), 1);
    sample.ExpectSameTree(decomposed, true);
}

TEST(MimePart, DecodeHeaderDefaultsAndFileNames) {
    TMimePart part;
    // After C++ and header unescaping the name is a Windows path with an encoded word at its end.
    // Neither a charset nor a transfer encoding is given, so the defaults for both can be checked
    // below.
    part.Lines.SetText(
        "Content-Type: text/plain\r\n"
        "Content-Disposition: attachment; filename=\"C:\\\\Notas\\\\=?ISO-8859-1?Q?nota_fiscal_n=BA1.txt?=\"\r\n"
        "\r\n"
        "corpo\r\n");
    part.DecomposeParts();
    EXPECT_EQ(part.Charset(), "UTF-8");
    EXPECT_EQ(part.CharsetCode, UTF_8);
    EXPECT_EQ(part.EncodingCode, ME_8BIT);
    // The directory is cut off and the encoded word decoded from ISO-8859-1, where BA is the sign
    // º.
    EXPECT_EQ(part.FileName, "nota fiscal nº1.txt");
    EXPECT_EQ(part.Disposition, "ATTACHMENT");
}

TEST(MimePart, MessageAndUuencodedBodies) {
    TMimePart part;
    // An extra empty line stands before the headers of the inner message. It has to be skipped, or
    // "Subject: inner" would be taken for body text.
    part.Lines.SetText(
        "Content-Type: message/rfc822\r\n"
        "\r\n"
        "\r\n"
        "Subject: inner\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n"
        "\r\n"
        "begin 644 nota.txt\r\n"
        "#86)C\r\n"
        "`\r\n"
        "end\r\n");
    part.DecomposeParts();
    ASSERT_EQ(part.GetSubPartCount(), 1);
    TMimePart& inner = *part.GetSubPart(0);
    // The uuencoded block is recognised by its content, since the headers do not announce it.
    EXPECT_TRUE(inner.AttachInside());
    EXPECT_EQ(inner.Headers[0], "Subject: inner");
    // The encoding has to be set by hand here because the message declares none; the short form
    // "x-uu" is accepted as well as "x-uuencode".
    inner.SetEncoding("x-uu");
    // In the data line "#" stands for a length of three and the next four characters hold the
    // bytes. The "begin" and "end" lines leave no trace, and no line break is added.
    EXPECT_EQ(Decoded(inner), "abc");
}

TEST(MimePart, AssignCopiesTheTree) {
    SampleTree sample;
    TMimePart copy;
    copy.AssignSubParts(sample.root);
    EXPECT_EQ(copy.Boundary, "notaboundary");
    ASSERT_EQ(copy.GetSubPartCount(), 3);
    EXPECT_EQ(copy.GetSubPart(2)->PartBody, sample.root.GetSubPart(2)->PartBody);
    // Composing the copy again and comparing with the original shows that headers, bodies,
    // boundary and the text before the first part were copied, without comparing them field by
    // field.
    copy.ComposeParts();
    EXPECT_EQ(copy.Lines, sample.root.Lines);
}

TEST(MimePart, BoundariesAreDistinct) {
    std::set<std::string> seen;
    // Made in a burst, most within the same millisecond.
    for (int k = 0; k < 1000; ++k) {
        const std::string b = NewBoundary();
        // Two groups of eight characters with one between them make 17, which is where the fixed
        // ending starts in the next check.
        EXPECT_EQ(b.size(), 8u + 1 + 8 + std::string("_Quib_boundary").size()) << b;
        EXPECT_EQ(b.substr(17), "_Quib_boundary");
        seen.insert(b);
    }
    // A set drops duplicates, so a full thousand entries means that no boundary came twice. A
    // repeat could let an inner multipart end an outer one.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(MimePart, CharsetOfAttachmentBytes) {
    // The second argument is the fallback, used when the content itself gives no answer. An XML
    // declaration outranks it, with double or single quotes.
    EXPECT_EQ(CharsetOfContent("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>ção</a>", CP1252), UTF_8);
    EXPECT_EQ(CharsetOfContent("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE7</a>", CP1252), ISO_8859_1);
    EXPECT_EQ(CharsetOfContent("<?xml version='1.0' encoding='windows-1250'?><a>\x9A</a>", UTF_8), CP1250);
    // Pure ASCII is valid UTF-8 and reported as such. A lone E7 is not valid UTF-8 and nothing
    // declares its charset, so the fallback applies.
    EXPECT_EQ(CharsetOfContent("plain ascii", CP1252), UTF_8);
    EXPECT_EQ(CharsetOfContent("latin \xE7", CP1252), CP1252);
    EXPECT_EQ(CharsetOfContent("\xEF\xBB\xBF" "abc", CP1252), UTF_8);
    // The length is passed explicitly because the text contains a zero byte, at which the string
    // would otherwise end. FF FE is the byte-order mark of little-endian UTF-16.
    EXPECT_EQ(CharsetOfContent(std::string("\xFF\xFE" "a\0", 4), CP1252), UTF_16LE);
}

}  // namespace
}  // namespace vrel
