// The mail component: settings and copies, address splitting, the shapes of
// the built message (read back by Python's email package), and whole sends
// to aiosmtpd with injected failures, including the threaded send.
#include "net/VrelMail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "net/Quibssl.h"
#include "net/SmtpPeers.h"

namespace vrel {
namespace {

using test::SmtpServer;
using test::TempDir;

// ---- Helpers ----------------------------------------------------------------------

std::string Unescape(const std::string& value) {
    // Turns the two-character sequences \n and \r back into line breaks. After a backslash any
    // other character stands for itself, so a doubled backslash becomes one.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The bound check keeps a lone backslash at the very end: with nothing after it to read,
        // it takes the else branch and is copied as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            // Stepping i here consumes the escaped character. Backslash, backslash, n therefore
            // gives a backslash and the letter n, not a backslash and a line feed.
            const char c = value[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::string WithoutCR(std::string text) {
    // Removes every CR, not just those before an LF, so a text part with CRLF line ends can be
    // compared with a literal that uses plain \n.
    std::erase(text, '\r');
    return text;
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters for bytes from 0x80 up: where char is signed they are
    // negative, and std::tolower is undefined for negative values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Binary content that starts a line with "." (dot-stuffing) before its
// pseudo-random bytes.
std::string BinaryContent(std::size_t n, unsigned seed) { return "\r\n." + test::RandomBytes(n, seed); }

// Files to attach: a UTF-8 NF-e XML with accents, a code page 1252 XML that
// says so, a "PDF" and a "PNG" of binary bytes.
struct Attachments {
    // Declared first because the constructor body writes the four files into it; Path and Bytes
    // resolve names against the same directory.
    TempDir dir;
    std::string xml = "nota.xml";
    std::string xml1252 = "antiga.xml";
    std::string pdf = "danfe.pdf";
    std::string png = "logo.png";
    Attachments() {
        // The accents are spelled as UTF-8 byte pairs, such as C3 BA, so the file's bytes do not
        // depend on the encoding of this source.
        test::WriteFile(dir / xml,
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc><xNome>Ind\xC3\xBAstria "
                        "Cer\xC3\xA2mica S\xC3\xA3o Jo\xC3\xA3o</xNome></nfeProc>\n");
        // The literal is split before "car" because c and a are hex digits: written in one piece,
        // the escape would go on as \xFAca. The bytes E7 and FA are single code page 1252 letters
        // and do not form valid UTF-8, so only the declared encoding reads them correctly.
        test::WriteFile(dir / xml1252,
                        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<nfe><x>A\xE7\xFA"
                        "car</x></nfe>\n");
        // The two binary files use different seeds, 1 and 2, so their contents differ and a swap
        // of the two parts would show in the byte comparison.
        test::WriteFile(dir / pdf, "%PDF-1.4\n" + BinaryContent(5000, 1));
        // The PNG signature holds both a CR LF pair and a bare LF, so any line-end conversion on
        // the way would change the bytes.
        test::WriteFile(dir / png, "\x89PNG\r\n\x1A\n" + BinaryContent(700, 2));
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Reads the file back from disk, which gives the expected bytes for the checks on the decoded
    // parts.
    std::string Bytes(const std::string& name) const { return test::ReadFile(dir / name); }
};

using Report = std::map<std::string, std::string>;

// Builds the message into built.eml and returns what the reader reports about it as key and value
// text. Each call with the same directory uses the same file and the same parts folder, so
// PartBytes must be called before the next message is checked.
Report CheckSaved(TVrelMail& mail, const TempDir& dir) {
    const auto eml = dir / "built.eml";
    mail.SaveToFile(eml.string());
    // The "-" stands where the send tests pass the JSON file of a received message: a message that
    // was only saved has no SMTP envelope to report.
    return test::CheckMessage(eml, "-", dir / "parts");
}

// The number n is the one in the report's "part.n" keys. It counts from 1 and skips the
// containers: in multipart/mixed(text/plain,text/xml) the text is part 1 and the XML part 2.
std::string PartBytes(const TempDir& dir, int n) { return test::ReadFile(dir / "parts" / ("part-" + std::to_string(n) + ".bin")); }

// Points the mail at a local server and shortens the default timeout of 60000 to 5000, so a server
// that hangs fails the test sooner. Sender, recipients and body are left to the caller.
void FillServer(TVrelMail& mail, const std::string& port) {
    mail.SetHost("127.0.0.1");
    mail.SetPort(port);
    mail.TimeOut = 5000;
}

// This has to be a macro: GTEST_SKIP returns from the function it is written in, so inside a
// helper function it would leave only the helper. The do/while makes it a single statement that
// takes a semicolon.
#define VREL_REQUIRE_PYTHON_EMAIL()                                                                    \
    do {                                                                                               \
        if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd needed"; \
    } while (0)

// ---- Settings, copies, addresses ------------------------------------------------------

TEST(VrelMailSettings, DefaultsAttemptsAndClear) {
    TVrelMail mail;
    EXPECT_EQ(mail.Host(), "127.0.0.1");
    EXPECT_EQ(mail.Port(), "25");
    EXPECT_EQ(mail.SSLType(), LT_all);
    EXPECT_EQ(mail.Priority(), MP_normal);
    EXPECT_EQ(mail.Attempts(), 3);
    EXPECT_EQ(mail.DefaultCharset, UTF_8);
    EXPECT_EQ(mail.IDECharset, UTF_8);
    EXPECT_EQ(mail.SMTP().Timeout, 60000);
    // Zero attempts would mean no send at all, so the setter raises it to 1; the value 10 below
    // passes unchanged.
    mail.SetAttempts(0);
    EXPECT_EQ(mail.Attempts(), 1);
    mail.SetAttempts(10);
    EXPECT_EQ(mail.Attempts(), 10);

    // Sets a mix of connection settings and message content, because Clear must tell them apart:
    // host and sender stay, while subject, recipients and body go.
    mail.SetHost("smtp.x.test");
    mail.From = "nfe@x.test";
    mail.Subject = "s";
    mail.AddAddress("a@x.test");
    mail.AddBCC("b@x.test");
    mail.AltBody().Add("line");
    mail.Clear();
    EXPECT_EQ(mail.Host(), "smtp.x.test");
    EXPECT_EQ(mail.From, "nfe@x.test");
    EXPECT_EQ(mail.Subject, "");
    EXPECT_EQ(mail.MIMEMess().Header().ToList.Count(), 0);
    EXPECT_EQ(mail.BCC().Count(), 0);
    EXPECT_EQ(mail.AltBody().Count(), 0);
    // Clear does not bring back the constructor's priority: a new mail starts with MP_normal, a
    // cleared one has MP_unknown.
    EXPECT_EQ(mail.Priority(), MP_unknown);
}

TEST(VrelMailSettings, AssignCopiesTheMessage) {
    Attachments files;
    TVrelMail source;
    source.SetHost("smtp.x.test");
    source.SetPort("587");
    source.SetUsername("u");
    source.SetPassword("p");
    source.SetSetTLS(true);
    source.SetSSLType(LT_TLSv1_2);
    source.DeliveryConfirmation = true;
    source.TimeOut = 1234;
    source.SetAttempts(7);
    source.Subject = "Assunto";
    source.Tag = 42;
    source.AddAddress("a@x.test");
    source.AddCC("c@x.test");
    source.AddBCC("b@x.test");
    source.AltBody().Add("texto");
    source.AddAttachment(files.Path(files.pdf), "", adAttachment);
    bool called = false;
    // The handler reports through a local flag, so calling it on the copy below shows that the
    // handler itself was copied and still works.
    source.OnAfterMailProcess = [&](TVrelMail*) { called = true; };

    TVrelMail copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.Host(), "smtp.x.test");
    EXPECT_EQ(copy.Port(), "587");
    EXPECT_EQ(copy.Username(), "u");
    EXPECT_TRUE(copy.SetTLS());
    EXPECT_EQ(copy.Attempts(), 7);
    EXPECT_EQ(copy.Subject, "Assunto");
    EXPECT_EQ(copy.Tag, 42);
    EXPECT_EQ(copy.MIMEMess().Header().ToList[0], "a@x.test");
    EXPECT_EQ(copy.MIMEMess().Header().CCList[0], "c@x.test");
    EXPECT_EQ(copy.BCC()[0], "b@x.test");
    EXPECT_EQ(copy.AltBody()[0], "texto");
    // Stops the test when the count is wrong, since the next lines read item 0.
    ASSERT_EQ(copy.Attachments().Count(), 1);
    // Compares the attachment's content, not just its name, so an entry copied without its data
    // would fail.
    EXPECT_EQ(copy.Attachments().GetItem(0)->Stream().Bytes(), files.Bytes(files.pdf));
    EXPECT_EQ(copy.Attachments().GetItem(0)->Disposition, adAttachment);
    // The next line calls the handler, so the test has to stop here if none was copied.
    ASSERT_TRUE(copy.OnAfterMailProcess);
    copy.OnAfterMailProcess(&copy);
    EXPECT_TRUE(called);

    // A plain component is accepted as an argument by the compiler but is not a mail, so the
    // refusal can only come when Assign runs.
    TVrelComponent other;
    try {
        copy.Assign(&other);
        // FAIL records the failure and returns from the test. It does not throw, so the catch
        // below cannot swallow it.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Source must be TVrelMail");
    }
}

TEST(VrelMailSettings, AssignCopiesEveryPublishedSetting) {
    // Each row moves one setting of the source away from its default; the
    // copy must then read the source's value, not its own default.
    struct Row {
        const char* name;
        std::function<void(TVrelMail&)> set;
        // Every reader returns text, whatever the setting's type, so one comparison in the loop
        // serves strings, numbers, enums and flags alike.
        std::function<std::string(const TVrelMail&)> read;
    };
    const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    // A published setting added to the component needs a row here, or nothing in this test notices
    // when Assign leaves it out.
    const Row rows[] = {
        {"Host", [](TVrelMail& m) { m.SetHost("smtp.x.test"); }, [](const TVrelMail& m) { return m.Host(); }},
        {"Port", [](TVrelMail& m) { m.SetPort("465"); }, [](const TVrelMail& m) { return m.Port(); }},
        {"Username", [](TVrelMail& m) { m.SetUsername("u"); }, [](const TVrelMail& m) { return m.Username(); }},
        {"Password", [](TVrelMail& m) { m.SetPassword("p"); }, [](const TVrelMail& m) { return m.Password(); }},
        {"SetSSL", [](TVrelMail& m) { m.SetSetSSL(true); }, [&](const TVrelMail& m) { return flag(m.SetSSL()); }},
        {"SSLType", [](TVrelMail& m) { m.SetSSLType(LT_TLSv1_2); },
         [](const TVrelMail& m) { return std::to_string(m.SSLType()); }},
        {"SetTLS", [](TVrelMail& m) { m.SetSetTLS(true); }, [&](const TVrelMail& m) { return flag(m.SetTLS()); }},
        {"Priority", [](TVrelMail& m) { m.SetPriority(MP_high); },
         [](const TVrelMail& m) { return std::to_string(m.Priority()); }},
        {"ReadingConfirmation", [](TVrelMail& m) { m.ReadingConfirmation = true; },
         [&](const TVrelMail& m) { return flag(m.ReadingConfirmation); }},
        {"DeliveryConfirmation", [](TVrelMail& m) { m.DeliveryConfirmation = true; },
         [&](const TVrelMail& m) { return flag(m.DeliveryConfirmation); }},
        {"IsHTML", [](TVrelMail& m) { m.IsHTML = true; }, [&](const TVrelMail& m) { return flag(m.IsHTML); }},
        {"UseThread", [](TVrelMail& m) { m.UseThread = true; }, [&](const TVrelMail& m) { return flag(m.UseThread); }},
        {"TimeOut", [](TVrelMail& m) { m.TimeOut = 30000; }, [](const TVrelMail& m) { return std::to_string(m.TimeOut); }},
        {"Attempts", [](TVrelMail& m) { m.SetAttempts(10); },
         [](const TVrelMail& m) { return std::to_string(m.Attempts()); }},
        {"From", [](TVrelMail& m) { m.From = "nfe@x.test"; }, [](const TVrelMail& m) { return m.From; }},
        {"FromName", [](TVrelMail& m) { m.FromName = "Fiscal"; }, [](const TVrelMail& m) { return m.FromName; }},
        {"Subject", [](TVrelMail& m) { m.Subject = "NF-e"; }, [](const TVrelMail& m) { return m.Subject; }},
        {"DefaultCharset", [](TVrelMail& m) { m.DefaultCharset = ISO_8859_1; },
         [](const TVrelMail& m) { return std::to_string(m.DefaultCharset); }},
        {"IDECharset", [](TVrelMail& m) { m.IDECharset = CP1252; },
         [](const TVrelMail& m) { return std::to_string(m.IDECharset); }},
        {"Tag", [](TVrelMail& m) { m.Tag = 7; }, [](const TVrelMail& m) { return std::to_string(m.Tag); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh mail for each row supplies the default value to compare with.
        const TVrelMail untouched;
        TVrelMail source;
        row.set(source);
        // Without this guard a row that happened to set the default would pass even if Assign
        // copied nothing. TimeOut, for example, has to move from 60000 to 30000.
        ASSERT_NE(row.read(source), row.read(untouched)) << "the row must change the setting";
        TVrelMail copy;
        copy.Assign(&source);
        EXPECT_EQ(row.read(copy), row.read(source));
    }
}

TEST(VrelMailAddress, SplittingRules) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;
    };
    // One separator is in force for a whole text: with a comma present the bar is no longer a
    // separator, so the third row gives two entries, not three. Spaces are trimmed only at the
    // ends of the text, which is why " bia" keeps its blank. A quoted part is an entry of its own
    // and protects the semicolon inside it. An empty text still adds one empty entry.
    const Case cases[] = {
        {"ana@x.test;bia@y.test", {"ana@x.test", "bia@y.test"}},
        {"  ana@x.test  ", {"ana@x.test"}},
        {"ana@x.test, bia@y.test|caio@z.test", {"ana@x.test", " bia@y.test|caio@z.test"}},
        {"ana@x.test|bia@y.test", {"ana@x.test", "bia@y.test"}},
        {"\"Silva; Ana\"ana@x.test;bia@y.test", {"Silva; Ana", "ana@x.test", "bia@y.test"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TVrelMail mail;
        mail.AddAddress(c.text);
        // The same text goes through AddBCC as well, because both lists must split by the same
        // rules.
        mail.AddBCC(c.text);
        EXPECT_EQ(mail.MIMEMess().Header().ToList.ToVector(), c.entries);
        EXPECT_EQ(mail.BCC().ToVector(), c.entries);
    }
    TVrelMail mail;
    // With a name given, the entry becomes the quoted name followed by the address in angle
    // brackets.
    mail.AddAddress("ana@x.test", "Ana Silva");
    // A name made only of blanks counts as no name, so the text is split at the semicolon as usual
    // and no empty quotes appear.
    mail.AddCC("bia@y.test;caio@z.test", " ");
    mail.AddReplyTo("resposta@x.test", "Setor Fiscal");
    EXPECT_EQ(mail.MIMEMess().Header().ToList[0], "\"Ana Silva\" <ana@x.test>");
    EXPECT_EQ(mail.MIMEMess().Header().CCList.ToVector(), (std::vector<std::string>{"bia@y.test", "caio@z.test"}));
    EXPECT_EQ(mail.ReplyTo()[0], "\"Setor Fiscal\" <resposta@x.test>");
}

TEST(VrelMailSettings, AttachmentFailuresGoThroughTheHandler) {
    TVrelMail mail;
    try {
        mail.AddAttachment("/nonexistent/nota.xml", "", adAttachment);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Add Attachment: File not Exists.");
    }
    try {
        // The cast selects the stream overload; a bare nullptr would not say which AddAttachment
        // is meant.
        mail.AddAttachment(static_cast<TStream*>(nullptr));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Add Attachment: Access Violation.");
    }
    std::string seen;
    // The handler receives throwIt already set to true. Clearing it replaces the original
    // exception with EAbort, which the next call expects.
    mail.OnMailException = [&](TVrelMail*, const Exception& e, bool& throwIt) {
        seen = e.Message();
        EXPECT_TRUE(throwIt);
        throwIt = false;
    };
    EXPECT_THROW(mail.AddAttachment("/nonexistent/nota.xml"), EAbort);
    EXPECT_EQ(seen, "Add Attachment: File not Exists.");
    // None of the three failed calls may leave a half-made entry in the list.
    EXPECT_EQ(mail.Attachments().Count(), 0);

    TStringStream stream("conteudo");
    // Moves the stream to the "e" of "conteudo". Reading from the current position would attach
    // only "eudo", but the whole text is expected.
    stream.SetPosition(4);
    mail.AddAttachment(&stream);
    ASSERT_EQ(mail.Attachments().Count(), 1);
    const TMailAttachment& a = *mail.Attachments().GetItem(0);
    EXPECT_EQ(a.Stream().Bytes(), "conteudo");  // from the stream's start
    EXPECT_EQ(a.Disposition, adInline);
    // The generated name has 5 characters for "file_" and 9 for the time: two each for hours,
    // minutes and seconds, and three for milliseconds. That makes 14.
    ASSERT_EQ(a.FileName.size(), 14u) << a.FileName;  // "file_" + hhnnsszzz
    EXPECT_EQ(a.FileName.substr(0, 5), "file_");
    // With neither a name nor a description given, the generated file name serves as both.
    EXPECT_EQ(a.Description, a.FileName);
}

// ---- Message shapes ---------------------------------------------------------------------

class VrelMailBuild : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so no test of this fixture
    // needs the check itself.
    void SetUp() override { VREL_REQUIRE_PYTHON_EMAIL(); }
    Attachments files;
    TempDir out;
};

TEST_F(VrelMailBuild, PlainTextWithXmlAndPdf) {
    TVrelMail mail;
    mail.From = "nfe@empresa.test";
    mail.FromName = "Ind\xC3\xBAstria S\xC3\xA3o Jo\xC3\xA3o";
    mail.Subject = "NF-e n\xC2\xBA 1234 \xE2\x80\x93 a\xC3\xA7\xC3\xBA" "car";
    mail.AddAddress("cliente@x.test;outro@y.test");
    mail.AltBody().Add("Prezado cliente,");
    mail.AltBody().Add("Segue a nota fiscal eletr\xC3\xB4nica.");
    mail.AddAttachment(files.Path(files.xml), "", adAttachment);
    mail.AddAttachment(files.Path(files.pdf), "", adAttachment);
    mail.AddAttachment(files.Path(files.xml1252), "", adAttachment);
    Report r = CheckSaved(mail, out);
    ASSERT_EQ(r["exit"], "0") << r["exit"];
    EXPECT_EQ(r["defects"], "0");
    // The order of the parts is fixed: the text comes first, then the attachments in the order
    // they were added. The part numbers used below rely on it.
    EXPECT_EQ(r["tree"], "multipart/mixed(text/plain,text/xml,application/pdf,text/xml)");
    // The report holds the decoded header, so equality shows that the accents and the dash
    // survived the header encoding in both directions.
    EXPECT_EQ(r["header.subject"], mail.Subject);
    EXPECT_EQ(r["header.from"], "Ind\xC3\xBAstria S\xC3\xA3o Jo\xC3\xA3o <nfe@empresa.test>");
    EXPECT_EQ(r["header.to"], "cliente@x.test, outro@y.test");
    EXPECT_EQ(r["header.x-mailer"], "Quib - VrelMail");
    // Uses count because operator[] on the map would insert an empty value, and an absent header
    // would then look the same as an empty one.
    EXPECT_EQ(r.count("header.message-id"), 0u);
    EXPECT_EQ(r["part.1.charset"], "UTF-8");
    EXPECT_EQ(r["part.1.disposition"], "inline");
    EXPECT_EQ(r["part.1.description"], "Message text");
    EXPECT_EQ(Lower(r["part.1.cte"]), "base64");
    // Each Add makes one line and the last one is ended too, hence the closing line break in the
    // expected text.
    EXPECT_EQ(WithoutCR(Unescape(r["part.1.text"])), "Prezado cliente,\nSegue a nota fiscal eletr\xC3\xB4nica.\n");
    // The XML's bytes are UTF-8 and its label says so.
    EXPECT_EQ(Lower(r["part.2.charset"]), "utf-8");
    EXPECT_EQ(r["part.2.filename"], files.xml);
    EXPECT_EQ(r["part.2.disposition"], "attachment");
    EXPECT_EQ(r["part.2.description"], files.xml);
    EXPECT_EQ(PartBytes(out, 2), files.Bytes(files.xml));
    EXPECT_EQ(r["part.3.type"], "application/pdf");
    EXPECT_EQ(r["part.3.charset"], "");
    EXPECT_EQ(r["part.3.filename"], files.pdf);
    EXPECT_EQ(PartBytes(out, 3), files.Bytes(files.pdf));
    // An XML in code page 1252 keeps its bytes and is labelled with its charset.
    EXPECT_EQ(Lower(r["part.4.charset"]), "windows-1252");
    EXPECT_EQ(PartBytes(out, 4), files.Bytes(files.xml1252));
    // The reader decoded the part by its label: the single bytes E7 and FA arrive as the UTF-8
    // pairs C3 A7 and C3 BA. A wrong label would leave the file's bytes right but this text wrong.
    EXPECT_NE(Unescape(r["part.4.text"]).find("A\xC3\xA7\xC3\xBA" "car"), std::string::npos);
    // The stream holds what SaveToStream writes.
    TMemoryStream stream;
    EXPECT_TRUE(mail.SaveToStream(stream));
    // built.eml was written earlier from the same mail, so this also requires a second build to
    // repeat the first byte for byte.
    EXPECT_EQ(stream.Bytes(), test::ReadFile(out / "built.eml"));
}

TEST_F(VrelMailBuild, HtmlShapesAndInlineImage) {
    {
        TVrelMail mail;
        mail.From = "nfe@empresa.test";
        mail.IsHTML = true;
        mail.Body().Add("<html><body><p>Ol\xC3\xA1</p><img src=\"cid:logo.png\"></body></html>");
        mail.AltBody().Add("Ol\xC3\xA1");
        // The second argument becomes the part's Content-ID. It has to match the "cid:logo.png" in
        // the HTML, or a mail reader could not link the image to the body.
        mail.AddAttachment(files.Path(files.png), "logo.png", adInline);
        mail.AddAttachment(files.Path(files.pdf), "", adAttachment);
        Report r = CheckSaved(mail, out);
        EXPECT_EQ(r["defects"], "0");
        // With both bodies present the HTML and all attachments go into the related part, even the
        // PDF marked adAttachment. The plain text stands outside as the alternative.
        EXPECT_EQ(r["tree"], "multipart/alternative(text/plain,multipart/related(text/html,image/png,application/pdf))");
        EXPECT_EQ(r["part.2.description"], "HTML text");
        EXPECT_NE(Unescape(r["part.2.text"]).find("<p>Ol\xC3\xA1</p>"), std::string::npos);
        // The angle brackets are added by the component; the caller passes the bare name.
        EXPECT_EQ(r["part.3.content_id"], "<logo.png>");
        EXPECT_EQ(r["part.3.disposition"], "inline");
        EXPECT_EQ(PartBytes(out, 3), files.Bytes(files.png));
        // The PDF was added with an empty description, so it gets no Content-ID.
        EXPECT_EQ(r["part.4.content_id"], "");
    }
    {
        TVrelMail mail;
        mail.IsHTML = true;
        mail.Body().Add("<p>s\xC3\xB3 HTML</p>");
        mail.AddAttachment(files.Path(files.pdf), "", adAttachment);
        Report r = CheckSaved(mail, out);
        // Without a plain text there is nothing to offer as an alternative, so the HTML and the
        // attachment sit side by side in a mixed message.
        EXPECT_EQ(r["tree"], "multipart/mixed(text/html,application/pdf)");
    }
    {
        // Without IsHTML the HTML body is not sent at all.
        TVrelMail mail;
        mail.Body().Add("<p>ignored</p>");
        mail.AddAttachment(files.Path(files.pdf), "", adAttachment);
        Report r = CheckSaved(mail, out);
        // AltBody is empty as well, so the message has no text part and the attachment stands
        // alone.
        EXPECT_EQ(r["tree"], "multipart/mixed(application/pdf)");
    }
}

TEST_F(VrelMailBuild, ConfirmationPriorityAndReplyToHeaders) {
    TVrelMail mail;
    mail.From = "nfe@empresa.test";
    mail.FromName = "Empresa";
    mail.ReadingConfirmation = true;
    mail.DeliveryConfirmation = true;
    mail.SetPriority(MP_high);
    mail.AddReplyTo("fiscal@empresa.test");
    mail.AltBody().Add("x");
    Report r = CheckSaved(mail, out);
    // Both confirmation headers ask for the receipt at the sender's own address, built from
    // FromName and From with the name in quotes.
    EXPECT_EQ(r["header.return-receipt-to"], "\"Empresa\" <nfe@empresa.test>");
    EXPECT_EQ(r["header.disposition-notification-to"], "\"Empresa\" <nfe@empresa.test>");
    EXPECT_EQ(r["header.x-priority"], "1");
    EXPECT_EQ(r["header.reply-to"], "fiscal@empresa.test");
    // The report is a map sorted by key and cannot show the order of headers, so the order is read
    // from the raw file.
    const std::string raw = test::ReadFile(out / "built.eml");
    EXPECT_LT(raw.find("Return-Receipt-To:"), raw.find("Disposition-Notification-To:"));
}

TEST_F(VrelMailBuild, BodiesArriveInUtf8WithoutAByteOrderMark) {
    // The same texts typed in code page 1252 (converted on the way) and in
    // UTF-8 (sent as they are) give the same bytes: UTF-8, no mark in front.
    struct Case {
        // The charset in which the three strings of the row are typed, handed to the mail as
        // IDECharset.
        TMimeChar ide;
        std::string subject, plain, html;
    };
    // In the first row "a\xE7\xE3o" is 4 bytes long; as UTF-8 the letters E7 and E3 take two bytes
    // each, which gives the 6 bytes of the second row.
    const Case cases[] = {
        {CP1252, "Emiss\xE3o", "a\xE7\xE3o", "<p>Ol\xE1</p>"},
        {UTF_8, "Emiss\xC3\xA3o", "a\xC3\xA7\xC3\xA3o", "<p>Ol\xC3\xA1</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CharsetToName(c.ide));
        TVrelMail mail;
        mail.IDECharset = c.ide;
        mail.From = "nfe@empresa.test";
        mail.Subject = c.subject;
        mail.IsHTML = true;
        mail.AltBody().Add(c.plain);
        mail.Body().Add(c.html);
        Report r = CheckSaved(mail, out);
        EXPECT_EQ(r["defects"], "0");
        EXPECT_EQ(r["tree"], "multipart/alternative(text/plain,multipart/related(text/html))");
        EXPECT_EQ(r["header.subject"], "Emiss\xC3\xA3o");
        EXPECT_EQ(r["part.1.charset"], "UTF-8");
        // Compares raw bytes rather than decoded text, because a decoder may drop a byte order
        // mark silently. The CR LF at the end comes from the line added to AltBody.
        EXPECT_EQ(PartBytes(out, 1), "a\xC3\xA7\xC3\xA3o\r\n");
        EXPECT_EQ(r["part.2.charset"], "UTF-8");
        EXPECT_EQ(PartBytes(out, 2), "<p>Ol\xC3\xA1</p>\r\n");
    }
}

TEST_F(VrelMailBuild, ReplyToListsEveryAddress) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> added;  // address text, name
        std::string header;
    };
    // In the second row the trailing semicolon must not leave an empty address in the header. In
    // the third the semicolon belongs to a name, so it must not split the entry, and the second
    // call must add to the list rather than replace it.
    const Case cases[] = {
        {{{"fiscal@empresa.test", ""}}, "fiscal@empresa.test"},
        {{{"fiscal@empresa.test;vendas@empresa.test;", ""}}, "fiscal@empresa.test, vendas@empresa.test"},
        {{{"fiscal@empresa.test", "Setor; Fiscal"}, {"vendas@empresa.test", ""}},
         "fiscal@empresa.test, vendas@empresa.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        TVrelMail mail;
        mail.From = "nfe@empresa.test";
        for (const auto& [address, name] : c.added) mail.AddReplyTo(address, name);
        mail.AltBody().Add("x");
        Report r = CheckSaved(mail, out);
        EXPECT_EQ(r["defects"], "0");
        EXPECT_EQ(r["header.reply-to"], c.header);
    }
}

// ---- Sending to aiosmtpd -------------------------------------------------------------------

class VrelMailSend : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before any server or mail is created, because the tests that use TLS need the
        // plugin in place when they connect.
        RegisterOpenSSLPlugin();
        if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd needed";
        // Applies to the whole fixture, so without a certificate the tests over plain connections
        // are skipped too.
        if (!test::TestCert().ok) GTEST_SKIP() << "skipped: openssl could not make a certificate";
    }

    // Fills the message the way the application's send routine does.
    void FillLikeTheApplication(TVrelMail& mail, const std::string& port, const std::string& recipients) {
        // Clear comes first, so a mail used for an earlier send starts without old recipients or
        // attachments; everything set below belongs to the new message.
        mail.Clear();
        mail.Subject = "NF-e 1234 \xE2\x80\x93 Cer\xC3\xA2mica";
        mail.AltBody().Add("Segue a NF-e em anexo.");
        mail.AddAttachment(files.Path(files.xml), "", adAttachment);
        mail.AddAttachment(files.Path(files.pdf), "", adAttachment);
        mail.SetHost("127.0.0.1");
        mail.AddAddress(recipients, "");
        // The same list is given as To and as BCC, so the send has to drop the duplicates itself
        // or every recipient would get the message twice.
        mail.AddBCC(recipients);
        mail.SetPort(port);
        mail.From = "nfe@empresa.test";
        mail.ReadingConfirmation = false;
        mail.UseThread = false;
        mail.FromName = "Empresa";
        mail.SetAttempts(10);
        mail.TimeOut = 5000;
    }

    // Sends and returns the exception text ("" when none was raised).
    static std::string SendText(TVrelMail& mail) {
        try {
            // The explicit false keeps the send in the calling thread, where its exception can be
            // caught here.
            mail.Send(false);
        } catch (const EAbort&) {
            // EAbort is caught ahead of the general handler and gets a marker of its own, so a
            // silent abort cannot be mistaken for success or for an ordinary error text.
            return "<abort>";
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }

    Attachments files;
    TempDir out;
};

TEST_F(VrelMailSend, ApplicationSendOverStartTls) {
    SmtpServer server(SmtpServer::StartTls, {"--user", "nfe@empresa.test:s3nha"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    FillLikeTheApplication(mail, server.Port(), "Ana@Cliente.test; bia@cliente.test;");
    mail.SetUsername("nfe@empresa.test");
    mail.SetPassword("s3nha");
    mail.SetSetTLS(true);
    std::vector<TMailStatus> statuses;
    int before = 0, after = 0;
    mail.OnMailProcess = [&](TVrelMail* m, TMailStatus s) {
        // An unthreaded send works on the caller's object itself, so the handler must see that
        // address. The threaded test below expects the opposite.
        EXPECT_EQ(m, &mail);
        statuses.push_back(s);
    };
    mail.OnBeforeMailProcess = [&](TVrelMail*) { ++before; };
    mail.OnAfterMailProcess = [&](TVrelMail*) { ++after; };
    ASSERT_EQ(SendText(mail), "") << server.Commands();

    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    Report r = test::CheckMessage(messages[0].eml, messages[0].json, out / "parts");
    // Every address once, although each is both To and BCC; the blank entry
    // of the trailing ";" names nobody.
    EXPECT_EQ(r["envelope.rcpt"], "Ana@Cliente.test,bia@cliente.test");
    EXPECT_EQ(server.CountCommands("RCPT TO"), 2) << server.Commands();
    EXPECT_EQ(r["header.to"], "Ana@Cliente.test, bia@cliente.test");
    EXPECT_EQ(r["envelope.from"], "nfe@empresa.test");
    EXPECT_EQ(r["envelope.tls"], "1");
    EXPECT_EQ(r["envelope.auth"], "nfe@empresa.test");
    // The size announced in MAIL FROM has to equal the length of the message the server stored.
    EXPECT_EQ(r["envelope.mail_options"], "SIZE=" + std::to_string(test::ReadFile(messages[0].eml).size()));
    EXPECT_EQ(r["defects"], "0");
    EXPECT_EQ(r["tree"], "multipart/mixed(text/plain,text/xml,application/pdf)");
    EXPECT_EQ(r["header.subject"], "NF-e 1234 \xE2\x80\x93 Cer\xC3\xA2mica");
    // The BCC list may appear only in the envelope; a header would show it to every recipient.
    EXPECT_EQ(r.count("header.bcc"), 0u);
    EXPECT_EQ(PartBytes(out, 2), files.Bytes(files.xml));
    EXPECT_EQ(PartBytes(out, 3), files.Bytes(files.pdf));
    EXPECT_EQ(server.CountCommands("QUIT"), 1);

    // The full list is compared, so it fixes the order of the steps and that each is reported
    // once: two recipients still give a single pmsSendTo.
    const std::vector<TMailStatus> expected{pmsStartProcess, pmsConfigHeaders, pmsAddingMimeParts, pmsLoginSMTP,
                                            pmsStartSends,   pmsSendTo,        pmsSendBCC,         pmsSendData,
                                            pmsLogoutSMTP,   pmsDone};
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // The message is gone, the settings stay.
    EXPECT_EQ(mail.Subject, "");
    EXPECT_EQ(mail.Attachments().Count(), 0);
    EXPECT_EQ(mail.BCC().Count(), 0);
    EXPECT_EQ(mail.Host(), "127.0.0.1");
    EXPECT_EQ(mail.From, "nfe@empresa.test");
}

TEST_F(VrelMailSend, ImplicitTlsWithCopies) {
    SmtpServer server(SmtpServer::Implicit);
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    FillServer(mail, server.Port());
    mail.SetSetSSL(true);
    mail.From = "nfe@empresa.test";
    mail.AddAddress("ana@x.test", "Ana");
    mail.AddCC("bia@x.test;ANA@x.test");
    mail.AltBody().Add("c\xC3\xB3pia");
    ASSERT_EQ(SendText(mail), "") << mail.GetLastSmtpError();
    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    Report r = test::CheckMessage(messages[0].eml, messages[0].json, out / "parts");
    // Two recipients remain of three entries, and the first spelling wins. The Cc header checked
    // below still shows both of its addresses.
    EXPECT_EQ(r["envelope.rcpt"], "ana@x.test,bia@x.test");
    EXPECT_EQ(r["envelope.tls"], "1");
    EXPECT_EQ(r["header.cc"], "bia@x.test, ANA@x.test");
}

TEST_F(VrelMailSend, PermanentRefusalEndsTheSendAtOnce) {
    // A 5xx at any step after the login is the server's last word: one
    // attempt, the server's text, QUIT, nothing delivered, however many
    // attempts are allowed.
    struct Case {
        std::vector<std::string> args;
        std::string refused;  // the command refused, as logged
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"--fail-mail", "550|5.7.1 Sender blocked|-1"}, "MAIL FROM", "SMTP Error: Unable to send MailFrom.\r\n550 5.7.1 Sender blocked"},
        {{"--fail-rcpt", "bad@x.test|550|5.1.1 No such user|-1"}, "RCPT TO:<bad@x.test>",
         "SMTP Error: Unable to send MailTo.\r\n550 5.1.1 No such user"},
        {{"--fail-data", "554|5.7.1 rejected as spam|-1"}, "DATA", "SMTP Error: Unable to send Mail data.\r\n554 5.7.1 rejected as spam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // A new server for each case keeps the command counts separate.
        SmtpServer server(SmtpServer::Plain, c.args);
        ASSERT_TRUE(server.Ready()) << server.Log();
        TVrelMail mail;
        FillServer(mail, server.Port());
        mail.SetAttempts(10);
        mail.From = "nfe@empresa.test";
        // The good address comes first, so in the RCPT case one recipient has already been
        // accepted when the other is refused. The message must still go to nobody.
        mail.AddAddress("ok@x.test;bad@x.test");
        mail.AltBody().Add("x");
        std::vector<TMailStatus> statuses;
        mail.OnMailProcess = [&](TVrelMail*, TMailStatus s) { statuses.push_back(s); };
        const std::string text = SendText(mail);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(mail.GetLastSmtpError(), text);
        // One refused command shows that the step was not repeated on the same connection, and the
        // single EHLO below that no new connection was made.
        EXPECT_EQ(server.CountCommands(c.refused), 1) << server.Commands();
        EXPECT_EQ(server.CountCommands("EHLO"), 1) << server.Commands();
        EXPECT_EQ(server.CountCommands("QUIT"), 1) << server.Commands();
        EXPECT_EQ(server.Messages().size(), 0u);
        // A socket of -1 means the connection was closed, not just given up after the error.
        EXPECT_EQ(mail.SMTP().Sock()->Socket(), -1);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), pmsError);
        // The message is cleared after a failed send as well, so a caller who wants to try again
        // has to fill it anew.
        EXPECT_EQ(mail.MIMEMess().Header().ToList.Count(), 0);  // cleared
    }
}

TEST_F(VrelMailSend, TransientFailuresAreRetried) {
    SmtpServer server(SmtpServer::Plain, {"--fail-rcpt", "slow@x.test|451|4.3.0 Try again|1", "--fail-mail",
                                          "421|4.3.2 Busy|1", "--fail-data", "451|4.3.0 Queue full|1"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    FillServer(mail, server.Port());
    mail.From = "nfe@empresa.test";
    mail.AddAddress("slow@x.test;ana@x.test");
    mail.AltBody().Add("x");
    ASSERT_EQ(SendText(mail), "") << server.Commands();
    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    Report r = test::CheckMessage(messages[0].eml, messages[0].json, out / "parts");
    EXPECT_EQ(r["envelope.rcpt"], "slow@x.test,ana@x.test");
    // MAIL FROM and RCPT again on the same connection; the refused message
    // over a new one, with its whole envelope.
    EXPECT_EQ(server.CountCommands("MAIL FROM"), 3) << server.Commands();
    // The log numbers the two connections of this send 2 and 3: the first holds the refused and
    // the repeated MAIL FROM, the other the third one.
    EXPECT_EQ(server.CountCommands("conn=2 tls=0 MAIL FROM"), 2) << server.Commands();
    EXPECT_EQ(server.CountCommands("conn=3 tls=0 RCPT TO:<slow@x.test>"), 1) << server.Commands();
    EXPECT_EQ(server.CountCommands("DATA"), 2);
    // A successful send keeps the error of the last failed one.
    EXPECT_EQ(mail.GetLastSmtpError(), "");
}

TEST_F(VrelMailSend, AcceptedMessageIsASuccessEvenWhenQuitFails) {
    SmtpServer server(SmtpServer::Plain, {"--drop-on-quit"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    FillServer(mail, server.Port());
    // Many attempts are allowed on purpose: if the failed QUIT counted as a failed send, the
    // message would go out again and the DATA count below would rise.
    mail.SetAttempts(10);
    mail.From = "nfe@empresa.test";
    mail.AddAddress("ana@x.test");
    mail.AltBody().Add("x");
    std::vector<TMailStatus> statuses;
    int after = 0;
    mail.OnMailProcess = [&](TVrelMail*, TMailStatus s) { statuses.push_back(s); };
    mail.OnAfterMailProcess = [&](TVrelMail*) { ++after; };
    EXPECT_EQ(SendText(mail), "") << server.Commands();
    EXPECT_EQ(server.WaitForMessages(1).size(), 1u);
    EXPECT_EQ(server.CountCommands("DATA"), 1);
    EXPECT_EQ(server.CountCommands("QUIT"), 1);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), pmsDone);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(mail.GetLastSmtpError(), "");
    // The failed logout is reported apart from the errors: GetLastSmtpError stays empty and only
    // the warning text is set.
    EXPECT_EQ(mail.GetLastSmtpWarning().rfind("SMTP Warning: Unable to Logout", 0), 0u) << mail.GetLastSmtpWarning();
    // 10054 is the Winsock code for a connection reset by the peer.
    EXPECT_NE(mail.GetLastSmtpWarning().find("10054"), std::string::npos) << mail.GetLastSmtpWarning();
}

TEST_F(VrelMailSend, LostConnectionAfterTheDataIsNotSentAgain) {
    // Both cases leave the client without the reply to its data, so it cannot know whether the
    // server took the message.
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "reply times out" : "connection dropped");
        SmtpServer server(SmtpServer::Plain, {stall ? "--stall-after-data" : "--drop-after-data", "1"});
        ASSERT_TRUE(server.Ready()) << server.Log();
        TVrelMail mail;
        FillServer(mail, server.Port());
        // The stalled case has to wait for the whole timeout, so a short one keeps the test quick.
        mail.TimeOut = 1500;
        mail.SetAttempts(10);
        mail.From = "nfe@empresa.test";
        mail.AddAddress("ana@x.test");
        mail.AltBody().Add("x");
        const std::string text = SendText(mail);
        EXPECT_EQ(text.rfind("SMTP Error: Unable to send Mail data.\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("not delivered twice"), std::string::npos) << text;
        // One DATA despite ten allowed attempts: sending again could deliver a second copy.
        EXPECT_EQ(server.CountCommands("DATA"), 1) << server.Commands();
        // The server did keep the message although the send reported an error, which is exactly
        // the case where a retry would duplicate it.
        EXPECT_EQ(server.WaitForMessages(1, 2000).size(), 1u);
        EXPECT_EQ(mail.SMTP().Sock()->Socket(), -1);
    }
}

TEST_F(VrelMailSend, LoginFailuresNameTheirCause) {
    {
        // TLS asked, not offered: stops at once, credentials never sent.
        SmtpServer server(SmtpServer::Plain, {"--user", "u:p", "--auth-clear"});
        ASSERT_TRUE(server.Ready()) << server.Log();
        TVrelMail mail;
        FillServer(mail, server.Port());
        mail.SetSetTLS(true);
        mail.SetUsername("u");
        mail.SetPassword("p");
        mail.From = "nfe@empresa.test";
        mail.AddAddress("ana@x.test");
        const std::string text = SendText(mail);
        EXPECT_EQ(text.rfind("SMTP Error: Unable to Login.\r\nSTARTTLS was requested", 0), 0u) << text;
        // User name and password are set, so a count of zero shows that they were held back once
        // TLS could not be had.
        EXPECT_EQ(server.CountCommands("AUTH"), 0);
        // The default allows 3 attempts, but a server that offers no TLS will not offer it on the
        // next try, so one connection is enough.
        EXPECT_EQ(server.CountCommands("EHLO"), 1);
        EXPECT_EQ(server.CountCommands("QUIT"), 1);
    }
    {
        // Refused credentials: a login failure that says so, not a MAIL FROM one.
        SmtpServer server(SmtpServer::StartTls, {"--user", "u:p"});
        ASSERT_TRUE(server.Ready()) << server.Log();
        TVrelMail mail;
        FillServer(mail, server.Port());
        mail.SetSetTLS(true);
        mail.SetUsername("u");
        mail.SetPassword("wrong");
        mail.From = "nfe@empresa.test";
        mail.AddAddress("ana@x.test");
        const std::string text = SendText(mail);
        EXPECT_EQ(text.rfind("SMTP Error: Unable to Login.\r\nAuthentication failed", 0), 0u) << text;
        EXPECT_NE(text.find("535"), std::string::npos) << text;
        // The send must stop at the failed login; going on without it would only produce a less
        // clear refusal at MAIL FROM.
        EXPECT_EQ(server.CountCommands("MAIL FROM"), 0);
    }
    {
        // Nobody listening: every attempt reconnects, and the one reason is
        // the server and port that refused, without socket codes.
        TVrelMail mail;
        const std::string port = std::to_string(test::FreeLoopbackPort());
        FillServer(mail, port);
        // With two attempts the exact comparison below also checks that the reason appears once,
        // not once for each attempt.
        mail.SetAttempts(2);
        mail.AddAddress("ana@x.test");
        const std::string text = SendText(mail);
        EXPECT_EQ(text, "SMTP Error: conexão recusada por " + mail.Host() + ":" + port);
    }
    {
        TVrelMail mail;
        // With no host the send fails before any connection is tried, so this case needs no
        // server.
        mail.SetHost("");
        mail.AddAddress("ana@x.test");
        EXPECT_EQ(SendText(mail), "SMTP Error: Server not informed");
    }
}

TEST_F(VrelMailSend, DeliveryConfirmationNeedsDsn) {
    SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    FillServer(mail, server.Port());
    mail.DeliveryConfirmation = true;
    mail.From = "nfe@empresa.test";
    mail.AddAddress("ana@x.test");
    EXPECT_EQ(SendText(mail), "SMTP Error: The SMTP Server does not support Delivery Status Notification");
    // Support is checked after the login, when the server's extensions are known, and before MAIL
    // FROM. The session is still closed with QUIT.
    EXPECT_EQ(server.CountCommands("MAIL FROM"), 0);
    EXPECT_EQ(server.CountCommands("QUIT"), 1);
}

TEST_F(VrelMailSend, HandlerTurnsTheFailureIntoTheSilentAbort) {
    TVrelMail mail;
    // An empty host makes the send fail at once, which is the simplest way to reach the handler.
    mail.SetHost("");
    std::string seen;
    mail.OnMailException = [&](TVrelMail*, const Exception& e, bool& throwIt) {
        seen = e.Message();
        throwIt = false;
    };
    EXPECT_EQ(SendText(mail), "<abort>");
    EXPECT_EQ(seen, "SMTP Error: Server not informed");
    // This handler leaves throwIt alone, so the preset true holds and the original exception is
    // raised.
    mail.OnMailException = [&](TVrelMail*, const Exception&, bool&) {};
    EXPECT_EQ(SendText(mail), "SMTP Error: Server not informed");
}

// ---- Threaded sends --------------------------------------------------------------------------

// Collects what the handlers of a threaded send report.
struct ThreadProbe {
    // Guards the fields below, because the handlers write them from the sending thread while the
    // test waits in its own.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Kept only to compare addresses. The copy it points to is freed by the thread, so it must not
    // be dereferenced after the send.
    TVrelMail* mailSeen = nullptr;
    std::string error;
    // Starts as true, so the false expected by the failure test can only come from the handler.
    bool throwItPreset = true;
    std::vector<TMailStatus> statuses;

    // Call this before Send, because the thread works with the handlers its copy takes over. The
    // handlers hold a pointer to this probe, so the probe has to live until Wait has returned.
    void Attach(TVrelMail& mail) {
        mail.OnMailProcess = [this](TVrelMail* m, TMailStatus s) {
            std::lock_guard<std::mutex> lock(mutex);
            mailSeen = m;
            statuses.push_back(s);
        };
        // A send ends either here or in OnMailException, so both call Finish and Wait returns for
        // success and failure alike.
        mail.OnAfterMailProcess = [this](TVrelMail*) { Finish(); };
        mail.OnMailException = [this](TVrelMail*, const Exception& e, bool& throwIt) {
            {
                // The inner block releases the mutex before Finish locks it again; std::mutex is
                // not recursive, so locking it twice in one thread would not work.
                std::lock_guard<std::mutex> lock(mutex);
                error = e.Message();
                throwItPreset = throwIt;
                throwIt = true;  // ignored: an error never leaves the thread
            }
            Finish();
        };
    }
    void Finish() {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers wake-ups without a cause and a send that finished before Wait was
        // called. After 20 seconds the result is false, so a lost thread fails the test instead of
        // blocking it.
        const bool ok = done.wait_for(lock, std::chrono::seconds(20), [this] { return finished; });
        // The mutex has to be free before the send lock is taken below. A thread still sending may
        // hold that lock while a handler waits for this mutex, and each side would then wait for
        // the other.
        lock.unlock();
        // The thread frees its copy and leaves the lock right after the handler.
        TCriticalSectionGuard guard(MailSendLock());
        // False means that no final handler ran in time. The tests stop on it, because the
        // collected fields say nothing reliable then.
        return ok;
    }
};

TEST_F(VrelMailSend, ThreadedSendWorksOnACopy) {
    SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    TVrelMail mail;
    FillServer(mail, server.Port());
    mail.From = "nfe@empresa.test";
    mail.Subject = "em segundo plano";
    mail.AddAddress("ana@x.test");
    mail.AltBody().Add("x");
    mail.UseThread = true;
    ThreadProbe probe;
    probe.Attach(mail);
    // Called without an argument, Send follows UseThread, which was set to true above.
    mail.Send();
    ASSERT_TRUE(probe.Wait());
    EXPECT_EQ(probe.error, "");
    // A different address shows that the handlers were called with the thread's copy, not with the
    // caller's mail.
    EXPECT_NE(probe.mailSeen, &mail);
    EXPECT_EQ(probe.statuses.back(), pmsDone);
    EXPECT_EQ(server.WaitForMessages(1).size(), 1u);
    // The caller's own message stays as it was.
    EXPECT_EQ(mail.Subject, "em segundo plano");
    // An unthreaded send clears its mail at the end; here only the copy is cleared, so the
    // recipient is still in the caller's list.
    EXPECT_EQ(mail.MIMEMess().Header().ToList.Count(), 1);
}

TEST_F(VrelMailSend, ThreadedFailureIsReportedNotRaised) {
    TVrelMail mail;
    FillServer(mail, std::to_string(test::FreeLoopbackPort()));
    mail.SetAttempts(1);
    mail.AddAddress("ana@x.test");
    ThreadProbe probe;
    probe.Attach(mail);
    // The argument true asks for a thread although UseThread was left at its default. The
    // connection error arises in that thread, so nothing may be thrown here.
    EXPECT_NO_THROW(mail.Send(true));
    ASSERT_TRUE(probe.Wait());
    EXPECT_EQ(probe.error.rfind("SMTP Error: conexão recusada por 127.0.0.1:", 0), 0u) << probe.error;
    // In a thread there is no caller to raise to, so throwIt arrives as false; the unthreaded
    // sends preset it to true.
    EXPECT_FALSE(probe.throwItPreset);
    EXPECT_EQ(probe.statuses.back(), pmsError);
    try {
        // A missing source is refused in the calling thread itself, so this exception does reach
        // the caller.
        StartMailThread(nullptr);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "MailToClone not specified");
    }
}

}  // namespace
}  // namespace vrel
