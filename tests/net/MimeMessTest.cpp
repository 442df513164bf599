// Whole messages: header lines written and read, and messages composed here
// and read by Python's email package, and the other way round.
#include "net/Quibmimemess.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "TestSupport.h"
#include "foundation/Quibutil.h"

namespace vrel {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

using test::RandomBytes;

// The Python helpers stay in the source tree and are located through the VREL_SOURCE_DIR macro,
// not looked up beside the test binary.
std::string ToolPath(const std::string& name) { return std::string(VREL_SOURCE_DIR) + "/tests/net/" + name; }

// A JSON string literal of UTF-8 text.
std::string Json(std::string_view text) {
    // The surrounding quotes are part of the result, so callers paste it into a JSON object as it
    // stands.
    std::string out = "\"";
    for (char c : text) {
        // Without the cast, a UTF-8 byte such as 0xC3 is negative where char is signed; it would
        // pass the test for values below 0x20 and be escaped as a control character.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            // Bytes from 0x80 up are copied unchanged, which keeps multi-byte UTF-8 sequences
            // whole. The expectation file is therefore UTF-8, not pure ASCII.
            out += c;
        }
    }
    return out + "\"";
}

// Lines are held without their terminators. CR LF is put back after each one, the last included,
// so the script reads the message in the form it has on the wire.
std::string MessageBytes(const TMimeMess& mess) {
    std::string bytes;
    for (const std::string& line : mess.Lines()) bytes += line + "\r\n";
    return bytes;
}

// Runs mime_check.py over the message with the given expectations; "OK" when
// everything matched, otherwise the list of mismatches.
std::string CheckWithPython(const TempDir& dir, const TMimeMess& mess, const std::string& expectJson) {
    // Both file names are fixed, so a second call with the same directory replaces the files of
    // the first.
    WriteFile(dir / "message.eml", MessageBytes(mess));
    WriteFile(dir / "expect.json", expectJson);
    const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(ToolPath("mime_check.py")) + " " +
                                   ShellQuote((dir / "message.eml").string()) + " " +
                                   ShellQuote((dir / "expect.json").string()));
    // The printed text is the verdict. Trimming removes the newline after it, so that callers can
    // compare with a plain "OK" and a mismatch list appears whole in the failure output.
    return Trim(result.output);
}

// Takes the lines first and the prefix second, the reverse of IndexOfLinePrefix.
int IndexOfLine(const TStringList& lines, const std::string& prefix) { return IndexOfLinePrefix(prefix, lines); }

// ---- Header lines ------------------------------------------------------------------

TEST(MimeMess, HeaderLines) {
    TMimeMess mess;
    TMessHeader& h = mess.Header();
    h.From = "\"João da Silva\" <joao@empresa.com.br>";
    h.ToList.Add("maria@cliente.com.br");
    h.ToList.Add("\"Setor Fiscal\" <fiscal@cliente.com.br>");
    h.CCList.Add("copia@cliente.com.br");
    h.Subject = "Nota fiscal 123";
    h.Organization = "Comércio Ltda";
    // A fixed date keeps the output repeatable, since a date left at zero is replaced by the
    // current time. The expected line is built with FormatRfc822Date from the same value, so the
    // test holds no literal time zone offset.
    h.Date = EncodeDateTime(2024, 3, 5, 14, 3, 9, 0);
    // The value carries stray spaces and no angle brackets. The written line has it trimmed and
    // bracketed, as <abc@empresa>.
    h.MessageID = " abc@empresa ";
    // The display name is dropped when this is written: the Reply-To line holds the bare address.
    h.ReplyTo = "Atendimento <sac@empresa.com.br>";
    h.CustomHeaders.Add("X-Um: 1");
    // An empty line ends the header block of a message. If this entry were written, X-Dois and the
    // content type would be read as body text, so the expected list has X-Um directly followed by
    // X-Dois.
    h.CustomHeaders.Add("");
    h.CustomHeaders.Add("X-Dois: 2");
    h.Priority = MP_normal;
    TStringList lines;
    // Stands for the part headers already in the list. EncodeHeaders has to put the message
    // headers above them, which is why this line comes last in the expected result.
    lines.Add("Content-type: text/plain");
    h.EncodeHeaders(lines);
    const std::vector<std::string> expected = {
        "From: =?UTF-8?Q?Jo=C3=A3o_da_Silva?= <joao@empresa.com.br>",
        "To: maria@cliente.com.br, \"Setor Fiscal\" <fiscal@cliente.com.br>",
        "Subject: Nota fiscal 123",
        "Date: " + FormatRfc822Date(h.Date),
        "CC: copia@cliente.com.br",
        "Organization: =?UTF-8?Q?Com=C3=A9rcio_Ltda?=",
        "MIME-Version: 1.0 (produced by Quib)",
        "X-mailer: Quib mail library",
        "Message-ID: <abc@empresa>",
        "Reply-To: sac@empresa.com.br",
        "X-Um: 1",
        "X-Dois: 2",
        "Content-type: text/plain",
    };
    // Comparing the whole list checks the order of the fields and also that nothing extra is
    // written, such as priority lines for MP_normal.
    EXPECT_EQ(lines.ToVector(), expected);
}

TEST(MimeMess, BlankRecipientEntriesAreSkipped) {
    struct Case {
        std::vector<std::string> to, cc;
        std::vector<std::string> lines;  // the To and CC lines written
    };
    // Blank means empty or spaces only, at the start, middle or end of a list. The last case has
    // nothing but blanks in both lists, and then the To and CC lines are left out entirely rather
    // than written without an address.
    const Case cases[] = {
        {{"ana@x.test", "", "  "}, {}, {"To: ana@x.test"}},
        {{"", "ana@x.test"}, {"", "bia@y.test", ""}, {"To: ana@x.test", "CC: bia@y.test"}},
        {{""}, {" "}, {}},
    };
    for (const Case& c : cases) {
        TMessHeader h;
        for (const std::string& entry : c.to) h.ToList.Add(entry);
        for (const std::string& entry : c.cc) h.CCList.Add(entry);
        TStringList lines;
        h.EncodeHeaders(lines);
        std::vector<std::string> found;
        // The other lines, such as Date and X-mailer, are filtered out so that a case needs to
        // state just its recipients.
        for (const std::string& line : lines) {
            if (StartsStr("To:", line) || StartsStr("CC:", line)) found.push_back(line);
        }
        EXPECT_EQ(found, c.lines) << (c.to.empty() ? "" : c.to[0]);
    }
}

TEST(MimeMess, PriorityLinesAndDate) {
    // Unknown and normal priority both write nothing. High and low write three lines, because mail
    // programs differ in which of these fields they read.
    const std::vector<std::pair<TMessPriority, std::vector<std::string>>> cases = {
        {MP_unknown, {}},
        {MP_normal, {}},
        {MP_high, {"Priority: urgent", "X-Priority: 1", "X-MSMAIL-Priority: High"}},
        {MP_low, {"Priority: non-urgent", "X-Priority: 5", "X-MSMAIL-Priority: low"}},
    };
    for (const auto& [priority, wanted] : cases) {
        TMessHeader h;
        h.Priority = priority;
        // A name set here replaces the default "Quib mail library" in the X-mailer line.
        h.XMailer = "Teste";
        TStringList lines;
        // This call also changes the header object: Date, still zero at this point, is filled in
        // and can be read back afterwards.
        h.EncodeHeaders(lines);
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            // The three field names all end in "Priority:", so searching inside the line finds
            // them together and keeps them in the order written.
            if (ContainsText(line, "Priority:")) found.push_back(line);
        }
        EXPECT_EQ(found, wanted) << static_cast<int>(priority);
        EXPECT_NE(h.Date, 0.0);  // the current time was taken
        EXPECT_EQ(lines[IndexOfLine(lines, "X-mailer")], "X-mailer: Teste");
    }
}

TEST(MimeMess, SubjectEncodedOnlyWhenNeeded) {
    // Plain ASCII with a hyphen is left readable, but a colon is enough to force an encoded word
    // even without accents: "Nota: 123" becomes Nota=3A_123, with the space written as an
    // underscore.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Nota fiscal 123 - emitida", "Subject: Nota fiscal 123 - emitida"},
        {"Nota: 123", "Subject: =?UTF-8?Q?Nota=3A_123?="},
        {"Emissão", "Subject: =?UTF-8?Q?Emiss=C3=A3o?="},
    };
    for (const auto& [subject, line] : cases) {
        TMessHeader h;
        h.Subject = subject;
        TStringList lines;
        h.EncodeHeaders(lines);
        EXPECT_EQ(lines[IndexOfLine(lines, "Subject:")], line);
    }
}

TEST(MimeMess, HeaderFieldsCannotInjectLines) {
    TMimeMess mess;
    TMessHeader& h = mess.Header();
    // The line break would end the field it is appended to, and the rest would then count as a
    // header of its own. The same text is put into addresses, display names, free text,
    // identifiers and a custom header, because these are formatted in different ways.
    const std::string evil = "\r\nBcc: evil@attacker.com";
    h.From = "joao@empresa.com.br" + evil;
    h.ToList.Add("maria@cliente.com.br" + evil);
    h.ToList.Add("\"Maria" + evil + "\" <maria@cliente.com.br>");
    // Here the break is a lone line feed, without the carriage return. It has to be handled as
    // well, since many readers accept it as the end of a line.
    h.CCList.Add("copia@cliente.com.br\nBcc: evil@attacker.com");
    h.Subject = "Nota" + evil;
    h.Organization = "Org" + evil;
    h.XMailer = "Mailer" + evil;
    h.MessageID = "id@x" + evil;
    h.ReplyTo = "sac@x.com" + evil;
    h.CustomHeaders.Add("X-Nota: 1" + evil);
    TStringList body;
    body.Add("texto");
    TMimePart* root = mess.AddPartMultipart("mixed", nullptr);
    TMimePart* text = mess.AddPartTextEx(body, root, UTF_8, true, ME_BASE64);
    text->ContentID = "cid" + evil;
    mess.EncodeMessage();
    // Two checks are needed. A break left inside one stored string would turn into two lines once
    // the message is written out, while a value already split would show up as a separate string
    // that starts with the field name.
    for (const std::string& line : mess.Lines()) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_FALSE(StartsText("Bcc:", line)) << line;
    }
    // Python's parser agrees that no Bcc header exists, and the decoded
    // subject holds no line break either: it became a space before encoding.
    TempDir dir;
    // A null in the expectations means that the header must be absent. The expected subject keeps
    // the words after the break, which shows that the value is flattened into one line and not cut
    // off.
    const std::string verdict = CheckWithPython(dir, mess,
                                                "{\"no_line_starts\": [\"Bcc\"], \"headers\": {\"Bcc\": null, "
                                                "\"Subject\": \"Nota Bcc: evil@attacker.com\", "
                                                "\"Organization\": \"Org Bcc: evil@attacker.com\"}}");
    EXPECT_EQ(verdict, "OK");
}

// ---- Decoding headers ------------------------------------------------------------

TEST(MimeMess, DecodedPriorities) {
    // Numbers and words are both accepted, and text after the number, as in "3 (Normal)", does not
    // matter. The two mixed rows put "Priority:" once before and once after "X-Priority:", so its
    // precedence cannot depend on the order of the fields. Values outside the known ones give
    // MP_unknown.
    const std::vector<std::pair<std::vector<std::string>, TMessPriority>> cases = {
        {{"Priority: 2"}, MP_high},
        {{"X-Priority: 3 (Normal)"}, MP_normal},
        {{"X-MSMAIL-Priority: Medium"}, MP_normal},
        {{"X-Priority: 5"}, MP_low},
        {{"Priority: non-urgent", "X-Priority: 1"}, MP_low},  // "Priority:" wins
        {{"X-Priority: 1", "Priority: normal"}, MP_normal},
        {{"X-Priority: 9"}, MP_unknown},
        {{"X-Priority: whatever"}, MP_unknown},
        {{"Subject: none"}, MP_unknown},
    };
    for (const auto& [fields, priority] : cases) {
        TMessHeader h;
        TStringList lines;
        for (const std::string& f : fields) lines.Add(f);
        // The empty line marks the end of the header block, as it would in a received message.
        lines.Add("");
        h.DecodeHeaders(lines);
        EXPECT_EQ(h.Priority, priority) << fields[0];
    }
}

TEST(MimeMess, DecodedHeaderFields) {
    TStringList lines;
    // The input packs in the awkward cases: a comma inside a quoted name, an address list
    // continued on a second line, an empty entry between two commas, one encoded word per line for
    // the subject, two spellings of a repeated field, and a body line that looks like a header.
    lines.SetText(
        "From: =?utf-8?q?Jo=C3=A3o?= <joao@x.com>\r\n"
        "To: \"Silva, Maria\" <maria@y.com>,\r\n"
        "  =?ISO-8859-1?Q?Jos=E9?= <jose@y.com>, ,fiscal@y.com\r\n"
        "Cc: copia@y.com\r\n"
        "Subject: =?UTF-8?Q?Nota_fiscal_?=\r\n"
        " =?UTF-8?Q?eletr=C3=B4nica?=\r\n"
        "Date: Tue, 5 Mar 2024 14:03:09 -0300\r\n"
        "Message-ID: <abc@x.com>\r\n"
        "X-Mailer: Outro\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "X-Custom: um\r\n"
        "x-custom: dois\r\n"
        "Received: from a by b\r\n"
        "\r\n"
        "X-Not-A-Header: body\r\n");
    TMessHeader h;
    h.DecodeHeaders(lines);
    EXPECT_EQ(h.From, "João <joao@x.com>");
    // The comma within the quotes does not split the first entry, the blank entry is gone, and the
    // ISO-8859-1 name arrives as UTF-8.
    EXPECT_EQ(h.ToList.ToVector(),
              (std::vector<std::string>{"\"Silva, Maria\" <maria@y.com>", "José <jose@y.com>", "fiscal@y.com"}));
    EXPECT_EQ(h.CCList.ToVector(), std::vector<std::string>{"copia@y.com"});
    // White space between two adjacent encoded words is not part of the text. The space before
    // "eletrônica" comes from the underscore that ends the first word.
    EXPECT_EQ(h.Subject, "Nota fiscal eletrônica");
    EXPECT_EQ(h.MessageID, "abc@x.com");
    EXPECT_EQ(h.XMailer, "Outro");
    // Dates are compared as formatted text, with both sides going through the same parser. Two
    // failed parses would compare equal too, so the next check rules out zero.
    EXPECT_EQ(FormatRfc822Date(h.Date), FormatRfc822Date(ParseRfc822Date("Tue, 5 Mar 2024 14:03:09 -0300")));
    EXPECT_NE(h.Date, 0.0);
    // Fields with no member of their own are kept in their order and original spelling.
    // Content-Type is not among them, and the line after the blank one is absent because reading
    // stops there.
    EXPECT_EQ(h.CustomHeaders.ToVector(),
              (std::vector<std::string>{"X-Custom: um", "x-custom: dois", "Received: from a by b"}));
    // The name is given with its colon and matched without regard to case. With two matching
    // fields the first one is returned; an absent field gives an empty string, the same as a field
    // without a value would.
    EXPECT_EQ(h.FindHeader("X-CUSTOM:"), "um");
    EXPECT_EQ(h.FindHeader("X-Absent:"), "");
    TStringList values;
    // Unlike the FindHeader calls, this one passes the name without a colon, and it collects the
    // values of all matching fields in the order of the message.
    h.FindHeaderList("x-custom", values);
    EXPECT_EQ(values.ToVector(), (std::vector<std::string>{"um", "dois"}));
}

// ---- Whole messages, checked by Python ---------------------------------------------

TEST(MimeMess, ComposedMessageReadByPython) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    TempDir dir;
    const std::string body = "Prezado cliente,\r\nSegue a nota fiscal eletrônica nº 123 (emissão 05/03/2024).\r\n"
                             "Ação, coração, João — “teste” €\r\n";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NFe><infNFe><emit><xNome>Comércio São João Ltda</xNome>"
        "</emit></infNFe></NFe>\n";
    // The attachment is large enough to fill thousands of base64 lines. RandomBytes repeats its
    // output for the same size and seed, so a failure can be reproduced.
    const std::string pdf = "%PDF-1.4\n" + RandomBytes(300 * 1024, 11) + "\n%%EOF\n";
    // The originals also go to disk because the expectations name them by path, which spares
    // putting 300 KB of binary data into the JSON text.
    WriteFile(dir / "nota.xml", xml);
    WriteFile(dir / "danfe.pdf", pdf);

    TMimeMess mess;
    TMessHeader& h = mess.Header();
    h.From = "\"João da Silva\" <joao@empresa.com.br>";
    h.ToList.Add("maria@cliente.com.br");
    h.ToList.Add("\"Fiscal, Setor\" <fiscal@cliente.com.br>");
    // Long enough that the encoded subject cannot fit on one header line. Python must join the
    // pieces back into exactly this text.
    h.Subject = "Nota fiscal eletrônica nº 123: emissão de teste com um assunto comprido o bastante para dobrar";
    h.XMailer = "Quib - VrelMail";
    h.CustomHeaders.Add("Disposition-Notification-To: joao@empresa.com.br");

    // A null parent makes this the root part. The parts below name it as their parent, and the
    // order in which they are added is the order in the message.
    TMimePart* root = mess.AddPartMultipart("mixed", nullptr);
    TStringList bodyLines;
    bodyLines.SetText(body);
    mess.AddPartTextEx(bodyLines, root, UTF_8, true, ME_BASE64);
    TStringStream xmlStream(xml);
    // The part gets its content type from the extension of the file name, as the shape expected
    // below shows. The returned pointer is used again after encoding, so it must stay valid while
    // more parts are added.
    TMimePart* xmlPart = mess.AddPartBinary(xmlStream, "NFe35240312345678000190550010000001231000001234-nfe.xml", root);
    TStringStream pdfStream(pdf);
    mess.AddPartBinary(pdfStream, "DANFE nº 123.pdf", root);
    mess.EncodeMessage();

    // The XML keeps its bytes and is labelled with their charset.
    EXPECT_NE(xmlPart->Headers[0].find("charset=UTF-8"), std::string::npos) << xmlPart->Headers[0];
    // 998 characters, not counting CR LF, is the longest line the Internet message format permits.
    for (const std::string& line : mess.Lines()) EXPECT_LE(line.size(), 998u);

    // Accented text, file paths and the body go through Json, since they may need escaping. The
    // first recipient has no display name, hence its empty string; the second one's quotes are
    // gone because Python returns the name itself.
    const std::string expect =
        "{\"headers\": {\"Subject\": " + Json(h.Subject) + ", \"X-mailer\": \"Quib - VrelMail\"},"
        " \"from\": [" + Json("João da Silva") + ", \"joao@empresa.com.br\"],"
        " \"to\": [[\"\", \"maria@cliente.com.br\"], [\"Fiscal, Setor\", \"fiscal@cliente.com.br\"]],"
        " \"shape\": \"multipart/mixed(text/plain,text/xml,application/pdf)\","
        " \"parts\": ["
        "  {\"content_type\": \"text/plain\", \"charset\": \"utf-8\", \"disposition\": \"inline\", \"text\": " +
        Json(body) + "},"
        "  {\"content_type\": \"text/xml\", \"charset\": \"utf-8\", \"disposition\": \"attachment\","
        "   \"filename\": \"NFe35240312345678000190550010000001231000001234-nfe.xml\", \"file\": " +
        Json((dir / "nota.xml").string()) + "},"
        "  {\"content_type\": \"application/pdf\", \"disposition\": \"attachment\", \"filename\": " +
        Json("DANFE nº 123.pdf") + ", \"file\": " + Json((dir / "danfe.pdf").string()) + "}"
        " ],"
        " \"no_line_starts\": [\"Bcc\"]}";
    EXPECT_EQ(CheckWithPython(dir, mess, expect), "OK");
}

TEST(MimeMess, TextPartsInTheirBestCharset) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    // The charset is left to the library, which settles on one that holds the whole text.
    // Portuguese accents fit ISO-8859-1, the Czech letters ř and ů need ISO-8859-2, and the curly
    // quotes with the euro sign end up in UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Emissão da nota fiscal de João\r\n", "iso-8859-1"},
        // No single-byte candidate holds the curly quotes and the euro sign.
        {"“Emissão” da nota — € 10,00\r\n", "utf-8"},
        {"Příliš žluťoučký kůň\r\n", "iso-8859-2"},
    };
    for (const auto& [text, charset] : cases) {
        // A body converted to UTF-8 starts with the byte-order mark.
        const std::string decoded = (charset == "utf-8" ? "\xEF\xBB\xBF" : "") + text;
        TempDir dir;
        TMimeMess mess;
        mess.Header().From = "a@b.com";
        TStringList lines;
        lines.SetText(text);
        // With no parent and no multipart, the text part is the message itself, so the shape is
        // plain "text/plain". No boundary follows the body, and its last line break therefore
        // survives.
        mess.AddPartText(lines, nullptr);
        mess.EncodeMessage();
        const std::string expect = "{\"shape\": \"text/plain\", \"parts\": [{\"charset\": \"" + charset +
                                   "\", \"text\": " + Json(decoded) + "}]}";
        EXPECT_EQ(CheckWithPython(dir, mess, expect), "OK") << text;
    }
}

TEST(MimeMess, HtmlAndEmbeddedMessage) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    TempDir dir;
    TMimeMess mess;
    mess.Header().From = "a@b.com";
    mess.Header().Subject = "Encaminhada";
    TMimePart* root = mess.AddPartMultipart("mixed", nullptr);
    TStringList html;
    html.Add("<html><body><p>Olá, <b>João</b></p></body></html>");
    mess.AddPartHTML(html, root);
    // The embedded message brings its own headers and an 8bit body. Its encoded subject must pass
    // through as text of the inner message, not be mixed with the outer headers.
    TStringList inner;
    inner.SetText("From: x@y.com\r\nSubject: =?UTF-8?Q?Original_n=C2=BA_1?=\r\nContent-Type: text/plain; "
                  "charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nTexto original ação\r\n");
    // In the expected shape the attached message contains a part of its own, yet the parts list
    // names just the two leaves: the HTML and the inner text.
    mess.AddPartMess(inner, root);
    mess.EncodeMessage();
    // Inside a multipart the line break before a boundary belongs to the
    // boundary, so the texts come back without their last one.
    const std::string expect =
        "{\"shape\": \"multipart/mixed(text/html,message/rfc822(text/plain))\", \"parts\": ["
        "{\"content_type\": \"text/html\", \"charset\": \"utf-8\", \"text\": " +
        Json("\xEF\xBB\xBF<html><body><p>Olá, <b>João</b></p></body></html>") + "},"
        "{\"content_type\": \"text/plain\", \"text\": " + Json("Texto original ação") + "}]}";
    EXPECT_EQ(CheckWithPython(dir, mess, expect), "OK");
}

TEST(MimeMess, EncodingTwiceGivesTheSameMessage) {
    TMimeMess mess;
    mess.Header().From = "a@b.com";
    TStringList lines;
    lines.Add("texto");
    mess.AddPartText(lines, nullptr);
    mess.EncodeMessage();
    // This has to be a copy. The second EncodeMessage rebuilds the list behind Lines(), and a
    // reference would compare that list with itself.
    const TStringList first = mess.Lines();
    mess.EncodeMessage();
    EXPECT_EQ(mess.Lines(), first);
    // The position of the content type tells what went wrong if the lists differ: a second set of
    // message headers piled on top of the first would push it down.
    EXPECT_EQ(IndexOfLine(mess.Lines(), "Content-type:"), IndexOfLine(first, "Content-type:"));
}

TEST(MimeMess, AttachmentBytesAreNeverConverted) {
    // A code page 1252 XML keeps its bytes and its declared label.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE7\xE3\x80</a>";
    TMimeMess mess;
    TStringStream stream(xml);
    // The multipart is created inside the argument list, since the test needs no pointer to it.
    TMimePart* part = mess.AddPartBinary(stream, "nota.xml", mess.AddPartMultipart("mixed", nullptr));
    // The header is read without calling EncodeMessage, so adding the part must already have
    // written it. The label comes from the XML declaration, in upper case.
    EXPECT_EQ(part->Headers[0], "Content-type: text/xml; charset=WINDOWS-1252; name=\"nota.xml\"");
    part->DecodePart();
    // The three bytes E7 E3 80 are not valid UTF-8, and 80 is the euro sign in code page 1252 but
    // a control code in ISO-8859-1. A conversion to either charset, or one that assumed UTF-8
    // input, would show here.
    EXPECT_EQ(part->DecodedLines.Bytes(), xml);
}

// ---- A message made by Python's email package ------------------------------------

class MimeMessFromPython : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so both decoding modes get a freshly built message. A
    // skip or a failed assertion here keeps the test body from running.
    void SetUp() override {
        if (!test::HasProgram("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 not found";
        WriteFile(dir_ / "body.txt", body_);
        WriteFile(dir_ / "nota.xml", xml_);
        WriteFile(dir_ / "danfe.pdf", pdf_);
        // The script takes its arguments by position: the output file first, then the body, the
        // XML and the PDF.
        const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(ToolPath("mime_make.py")) + " " +
                                       ShellQuote((dir_ / "out.eml").string()) + " " +
                                       ShellQuote((dir_ / "body.txt").string()) + " " +
                                       ShellQuote((dir_ / "nota.xml").string()) + " " +
                                       ShellQuote((dir_ / "danfe.pdf").string()));
        ASSERT_EQ(result.exitCode, 0);
        message_ = ReadFile(dir_ / "out.eml");
        ASSERT_FALSE(message_.empty());
    }

    void ExpectHeader(const TMessHeader& h) const {
        EXPECT_EQ(h.Subject, "Nota fiscal eletrônica nº 123: emissão");
        EXPECT_EQ(h.From, "João da Silva <joao@empresa.com.br>");
        // The quotes stay around the name that contains a comma; without them the entry would read
        // as two addresses. The sender's name has no comma and comes back bare.
        EXPECT_EQ(h.ToList.ToVector(),
                  (std::vector<std::string>{"\"Maria, Financeiro\" <maria@cliente.com.br>", "fiscal@cliente.com.br"}));
        EXPECT_EQ(h.Priority, MP_high);
        EXPECT_EQ(h.FindHeader("X-Custom:"), "valor");
        EXPECT_EQ(FormatRfc822Date(h.Date), FormatRfc822Date(ParseRfc822Date("Tue, 05 Mar 2024 14:03:09 -0300")));
    }

    // The root is not const because DecodePart stores its result in the part itself.
    void ExpectParts(TMimePart& root, bool byteMode) const {
        EXPECT_EQ(root.PrimaryCode, MP_MULTIPART);
        // This must be a fatal check: GetSubPart returns null for an index past the end, and the
        // lines below dereference its result.
        ASSERT_EQ(root.GetSubPartCount(), 3);
        TMimePart& text = *root.GetSubPart(0);
        EXPECT_EQ(text.CharsetCode, UTF_8);
        text.DecodePart();
        // The script is given the body with bare line feeds, but a message carries CR LF, so the
        // expected text is spelled out again with those.
        const std::string crlfBody = "Segue a nota fiscal eletrônica.\r\nAção, coração e pão.\r\n";
        // Byte mode gives the content exactly; line mode ends every line,
        // the one before the boundary included, with a line break.
        EXPECT_EQ(text.DecodedLines.Bytes(), byteMode ? crlfBody : crlfBody + "\r\n");
        TMimePart& xml = *root.GetSubPart(1);
        EXPECT_EQ(xml.FileName, "nota.xml");
        EXPECT_EQ(xml.Secondary, "XML");
        xml.DecodePart();
        // Unlike the text part, the attachments must match byte for byte in both modes; an added
        // or lost line break would fail here.
        EXPECT_EQ(xml.DecodedLines.Bytes(), xml_);
        TMimePart& pdf = *root.GetSubPart(2);
        EXPECT_EQ(pdf.FileName, "danfe.pdf");
        EXPECT_EQ(pdf.Disposition, "ATTACHMENT");
        EXPECT_EQ(pdf.PrimaryCode, MP_BINARY);
        pdf.DecodePart();
        EXPECT_EQ(pdf.DecodedLines.Bytes(), pdf_);
    }

    TempDir dir_;
    std::string body_ = "Segue a nota fiscal eletrônica.\nAção, coração e pão.\n";
    std::string xml_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NFe><xNome>Comércio São João</xNome></NFe>\n";
    // The data holds CR LF pairs but does not end with one, so a line break appended while
    // decoding would be noticed.
    std::string pdf_ = "%PDF-1.4\r\n" + RandomBytes(20000, 5) + "\r\n%%EOF";
    std::string message_;
};

TEST_F(MimeMessFromPython, DecodeLines) {
    TMimeMess mess;
    mess.Lines().SetText(message_);
    mess.DecodeMessage();
    ExpectHeader(mess.Header());
    ExpectParts(mess.MessagePart(), false);
}

TEST_F(MimeMessFromPython, DecodeBytes) {
    // The first empty line separates headers and body. The header text keeps the CR LF of its last
    // field (split + 2), and the body starts after the empty line (split + 4), so the separator
    // itself goes to neither.
    const std::size_t split = message_.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    TStringList header;
    header.SetText(message_.substr(0, split + 2));
    TMemoryStream data;
    data.WriteString(message_.substr(split + 4));
    TMimeMess mess;
    // The stream is passed on just as WriteString left it, without a rewind, so the whole content
    // has to be read whatever the position is.
    mess.DecodeMessageBinary(header, data);
    ExpectHeader(mess.Header());
    ExpectParts(mess.MessagePart(), true);
}

}  // namespace
}  // namespace vrel
