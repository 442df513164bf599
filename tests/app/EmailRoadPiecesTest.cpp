// The small pieces of the e-mail road: recipient lists, where invoice and
// event files are found, the reply blocks and lines of the processor, and
// the message pump, the mail component's failure texts in Portuguese.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/CommandReplies.h"
#include "app/EmailFileNames.h"
#include "app/EmailRecipients.h"
#include "app/MailFailureText.h"
#include "app/ProcessMessages.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace vrel {
namespace {

using Strings = std::vector<std::string>;

// One call of InvoiceRecipients. The three lists are raw text as a user might type it, and
// `expected` is compared as a vector, so both the order and the spelling of each address count.
struct RecipientCase {
    const char* name;
    std::string party, audit, carrier;
    // When set, the party and audit lists are left out even if filled, and the carrier's addresses
    // are the whole result.
    bool carrierOnly;
    Strings expected;
};

TEST(EmailRecipientsTest, InvoiceListsFollowOneRule) {
    const std::vector<RecipientCase> cases{
        {"semicolons in order", "a@x.com;b@x.com", "", "", false, {"a@x.com", "b@x.com"}},
        {"commas in order", "a@x.com,b@x.com", "", "", false, {"a@x.com", "b@x.com"}},
        {"comma before semicolon stays in order", "a@x.com,b@x.com;c@x.com", "", "", false,
         {"a@x.com", "b@x.com", "c@x.com"}},
        {"blanks and empty entries", " a@x.com ;; ,b@x.com , ", "", "", false, {"a@x.com", "b@x.com"}},
        {"audit appended once", "a@x.com", "audit@x.com", "", false, {"a@x.com", "audit@x.com"}},
        {"audit already listed, other case", "AUDIT@x.com;a@x.com", "audit@X.com", "", false,
         {"AUDIT@x.com", "a@x.com"}},
        {"audit inside another address is still added", "myaudit@x.com", "audit@x.com", "", false,
         {"myaudit@x.com", "audit@x.com"}},
        {"carrier last, not twice", "a@x.com;t@x.com", "", "t@x.com", false, {"a@x.com", "t@x.com"}},
        {"carrier inside another address is still added", "bt@x.com", "", "t@x.com", false,
         {"bt@x.com", "t@x.com"}},
        {"status 8: the carrier only", "a@x.com", "audit@x.com", "t@x.com;u@x.com", true, {"t@x.com", "u@x.com"}},
        {"nothing at all", " ; , ", "", "", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InvoiceRecipients(c.party, c.audit, c.carrier, c.carrierOnly), c.expected) << c.name;
    }
}

TEST(EmailRecipientsTest, LetterListsGetTheAuditAddressOnce) {
    EXPECT_EQ(LetterRecipients("a@x.com", "a@x.com"), Strings{"a@x.com"});
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces; the one-address lists do without them.
    EXPECT_EQ(LetterRecipients("a@x.com;b@x.com", "c@x.com"), (Strings{"a@x.com", "b@x.com", "c@x.com"}));
    EXPECT_EQ(LetterRecipients("", "c@x.com"), Strings{"c@x.com"});
    // The joined text has a blank after each semicolon.
    EXPECT_EQ(JoinRecipients({"a@x.com", "b@x.com"}), "a@x.com; b@x.com");
}

// The folder is "20" plus characters 3 to 6 of the key: "35" then "2312" gives "202312".
TEST(EmailFileNamesTest, AccessKeyMonthFolder) {
    const std::string good = "35231212345678000190550010000012341000012345";  // year 23, month 12
    // The rows below are cut from this key, so a wrong length here would make them fail for a
    // reason they do not mean to test.
    ASSERT_EQ(good.size(), 44u);
    struct Case {
        std::string key;
        bool ok;
        std::string folder;
    };
    // A six-character head joined to good.substr(6) keeps the key at 44 characters, so those
    // refusals come from the letter or the month and not from the length. The last row has intact
    // month digits and is still refused for its leading blank: the key is not trimmed, and the
    // check reaches beyond the month.
    const std::vector<Case> cases{
        {good, true, "202312"},
        {"3501" + std::string("01") + good.substr(6), true, "200101"},
        {good.substr(0, 43), false, ""},
        {good + "1", false, ""},
        {"3523X2" + good.substr(6), false, ""},
        {"352373" + good.substr(6), false, ""},  // month 73
        {"352300" + good.substr(6), false, ""},
        {"352313" + good.substr(6), false, ""},
        {" " + good.substr(1), false, ""},
    };
    for (const auto& c : cases) {
        // The marker shows that a refused key leaves the output argument as it was, so a caller
        // must look at the return value before using the folder.
        std::string folder = "untouched";
        EXPECT_EQ(AccessKeyMonthFolder(c.key, folder), c.ok) << c.key;
        EXPECT_EQ(folder, c.ok ? c.folder : "untouched") << c.key;
    }
}

// The first flag of the layout adds the month folder, the second an "NFe" folder below it. A slash
// at the end of the root is not doubled, and the month argument is ignored when the first flag is
// off.
TEST(EmailFileNamesTest, LayoutNames) {
    const std::string key(44, '1');
    EXPECT_EQ(InvoiceXmlFileName({"/x/nfe/", true, false}, key, "202312"), "/x/nfe/202312/" + key + "-nfe.xml");
    EXPECT_EQ(InvoiceXmlFileName({"/x/nfe", false, false}, key, "202312"), "/x/nfe/" + key + "-nfe.xml");
    EXPECT_EQ(InvoiceXmlFileName({"/x/nfe", true, true}, key, "202312"), "/x/nfe/202312/NFe/" + key + "-nfe.xml");
    // An event's name runs its type, the key and the sequence together with no separator:
    // "110110", 44 digits, "01".
    EXPECT_EQ(EventFileName({"/x/ev", false, false}, "202401", "110110", key, "01"),
              "/x/ev/110110" + key + "01-procEventoNFe.xml");
    EXPECT_EQ(EventFileName({"/x/ev", true, true}, "202401", "110111", key, "01"),
              "/x/ev/202401/NFe/110111" + key + "01-procEventoNFe.xml");
}

// Both ends are included: from February 2024 back to a key of December 2023 there are three
// folders, across the turn of the year.
TEST(EmailFileNamesTest, EventMonthsRunFromNowBackToTheKeyMonth) {
    const TDateTime now = EncodeDate(2024, 2, 10);
    EXPECT_EQ(EventMonthFolders("202312", now), (Strings{"202402", "202401", "202312"}));
    EXPECT_EQ(EventMonthFolders("202402", now), Strings{"202402"});
    EXPECT_EQ(EventMonthFolders("202405", now), Strings{"202402"});  // a key month in the future
    const Strings longAgo = EventMonthFolders("201501", now);
    // The walk back stops at 24 months, the current one counted, so a key of 2015 ends at 202203,
    // 23 months before 202402. The size is asserted first because front() and back() need a list
    // that is not empty.
    ASSERT_EQ(longAgo.size(), 24u);
    EXPECT_EQ(longAgo.front(), "202402");
    EXPECT_EQ(longAgo.back(), "202203");
}

TEST(EmailFileNamesTest, EventLookupPrefersItsOwnMonthThenNewestFirst) {
    test::TempDir dir;
    const std::string key(44, '7');
    const TFileLayout monthly{dir.path().string(), true, false};
    const TDateTime now = EncodeDate(2024, 2, 10);
    // Writes an event file under the name EventFileName builds for the monthly layout, so the
    // lookup and the test agree on the path.
    auto put = [&](const std::string& month) {
        const std::string name = EventFileName(monthly, month, "110111", key, "01");
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        test::WriteFile(name, "<procEventoNFe/>");
        return name;
    };
    struct Case {
        const char* name;
        Strings present;
        std::string preferred;
        std::string expected;  // month folder of the file found, "" for none
    };
    // The key month is 202312 and the current one 202402 in all rows, so the months in reach are
    // 202402, 202401 and 202312, with the preferred one tried ahead of that order. A file in
    // 202311 is out of reach although it exists.
    const std::vector<Case> cases{
        {"none", {}, "202402", ""},
        {"current month", {"202402"}, "202402", "202402"},
        {"key month", {"202312"}, "202402", "202312"},
        {"month between", {"202401"}, "202402", "202401"},
        {"newest of several", {"202312", "202401"}, "202402", "202401"},
        {"preferred month before newer ones", {"202312", "202402"}, "202312", "202312"},
        {"older than the key month is not looked at", {"202311"}, "202402", ""},
    };
    for (const auto& c : cases) {
        // A file left by an earlier row could be found in place of the one this row expects.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        for (const auto& month : c.present) put(month);
        const std::string found = FindEventFile(monthly, c.preferred, "110111", key, "01", "202312", now);
        EXPECT_EQ(found, c.expected.empty() ? "" : EventFileName(monthly, c.expected, "110111", key, "01")) << c.name;
    }
    // Without monthly folders only the one name counts.
    const TFileLayout flat{dir.path().string(), false, false};
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    // `put` keeps to the monthly layout, so this file lies in a month folder that the flat lookup
    // must pass over.
    put("202401");
    EXPECT_EQ(FindEventFile(flat, "202402", "110111", key, "01", "202312", now), "");
    test::WriteFile(EventFileName(flat, "", "110111", key, "01"), "<procEventoNFe/>");
    EXPECT_EQ(FindEventFile(flat, "202402", "110111", key, "01", "202312", now),
              EventFileName(flat, "", "110111", key, "01"));
}

// A folder with room for a block but not for a DANFE: the print's own
// error naming a full disk, a quota or a read-only file system is the
// folder's trouble, not the invoice's; any other error is the invoice's.
// A dangling link is told as one.
TEST(EmailFileNamesTest, APdfFolderTooFullForTheDanfeIsInTrouble) {
    const test::TempDir dir;
    const std::string folder = dir.path().string();
    // The system's reason stands at the end of the print's error, so the cases below append
    // std::strerror text, and the expected answers take theirs from the same call.
    const std::string prefix = "Erro ao criar o arquivo  Cannot write file \"" + folder + "/1-nfe.pdf\". ";
    // An empty answer means no trouble. The folder itself passes here, so what the next calls
    // report comes from the error text handed in.
    EXPECT_EQ(PdfFolderTrouble(folder), "");
    for (const int local : {ENOSPC, EDQUOT, EROFS}) {
        EXPECT_EQ(PdfFolderTrouble(folder, prefix + std::strerror(local)),
                  "pasta " + PdfFolderPath(folder) + " não aceita arquivos: " + std::strerror(local))
            << local;
    }
    EXPECT_EQ(PdfFolderTrouble(folder, "Erro ao criar o arquivo  imagem do logotipo inválida"), "");
    // A permission error on the one file is not among the three folder reasons, so it stays with
    // the invoice.
    EXPECT_EQ(PdfFolderTrouble(folder, prefix + std::strerror(EACCES)), "");
    // A link to a folder that is gone is named as such.
    std::filesystem::create_directory_symlink(dir.path() / "removida", dir.path() / "danfes");
    // The link's target was never created. The answer names both the link and the place it points
    // to.
    EXPECT_EQ(PdfFolderTrouble((dir.path() / "danfes").string()),
              "pasta " + PdfFolderPath((dir.path() / "danfes").string()) + " é um link para " +
                  (dir.path() / "removida").string() + ", que não existe");
}

TEST(CommandRepliesTest, BlocksAndLines) {
    const TDateTime when = EncodeDateTime(2024, 3, 5, 7, 8, 9, 0);
    // Each line ends in CRLF, the last one too, and the block's date has a two-digit year, unlike
    // the log lines below. An empty title writes no heading line.
    const std::string block = TReplyBlock("[STATUS]")
                                  .Add("Versao", "SP_NFE_PL_009_V4")
                                  .AddTpAmb("TpAmb", taHomologacao)
                                  .Add("CStat", 107)
                                  .AddDate("DhRecbto", when)
                                  .Text();
    EXPECT_EQ(block, "[STATUS]\r\nVersao=SP_NFE_PL_009_V4\r\nTpAmb=2\r\nCStat=107\r\nDhRecbto=05/03/24 07:08:09\r\n");
    EXPECT_EQ(TReplyBlock("").Add("VerAplic", "x").Text(), "VerAplic=x\r\n");

    // Holds the clock still until the end of the test, since the two line functions take no time
    // argument.
    const TClockOverride clock(when);
    // The text is put straight after the number, so the caller supplies the ". " itself.
    EXPECT_EQ(CommandSuccessLine("42", ". Feito"), "[05/03/2024 07:08:09 OK] Numord: 42. Feito");
    EXPECT_EQ(CommandFailureLine("42", ". Falhou"), "[05/03/2024 07:08:09 ERRO] Numord: 42. Falhou");
}

TEST(CommandRepliesTest, CommunicationFailureTexts) {
    EXPECT_EQ(CommunicationFailureTexts(false).size(), 5u);
    // The flag adds one text, placed at the front of the list. The same message is therefore a
    // communication failure with the flag and none without it, as the two checks on "Inativo ou
    // Inoperante" show.
    EXPECT_EQ(CommunicationFailureTexts(true).size(), 6u);
    EXPECT_EQ(CommunicationFailureTexts(true).front(), "Inativo ou Inoperante tente novamente");
    // The known text may stand anywhere in the message, here between "Erro: " and the time in
    // brackets.
    EXPECT_TRUE(IsCommunicationFailure("Erro: The operation timed out (10s)", false));
    EXPECT_TRUE(IsCommunicationFailure("Erro HTTP: 503", false));
    EXPECT_FALSE(IsCommunicationFailure("Serviço Inativo ou Inoperante tente novamente", false));
    EXPECT_TRUE(IsCommunicationFailure("Serviço Inativo ou Inoperante tente novamente", true));
    // A rejection is an answer that did arrive, so it does not count as a failed communication,
    // even with the longer list.
    EXPECT_FALSE(IsCommunicationFailure("Rejeição: duplicidade de NF-e", true));
}

// Lines the road's server tests do not reach: TLS, STARTTLS, a reply of
// several lines, a line the table does not know.
TEST(MailFailureTextTest, ComponentLinesInPortugueseServerRepliesQuotedOthersKept) {
    // Each pair holds the component's text and the text shown for it. Lines are translated one by
    // one and joined again with CRLF. A leading socket number such as 10091 is kept and the TLS
    // code moves into brackets at the end, while both lines of the 452 reply are quoted word for
    // word. "SMTP Error:" is also translated behind another prefix, as in "Erro ao enviar email.".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"SMTP Error: Unable to Login.\r\n10091 - error:0A000086:SSL routines::certificate verify failed",
         "Erro SMTP: não foi possível iniciar a sessão no servidor de e-mail.\r\n10091 - falha na conexão TLS: "
         "certificado do servidor não confirmado (error:0A000086)"},
        {"SMTP Error: Unable to Login.\r\nSTARTTLS was requested but the server does not offer it",
         "Erro SMTP: não foi possível iniciar a sessão no servidor de e-mail.\r\nSTARTTLS pedido, mas o servidor "
         "de e-mail não o oferece"},
        {"SMTP Error: Unable to send MailFrom.\r\n452-4.3.1 first\r\n452 4.3.1 Insufficient system storage",
         "Erro SMTP: o servidor de e-mail não aceitou o remetente (MAIL FROM).\r\nresposta do servidor: "
         "\"452-4.3.1 first\"\r\nresposta do servidor: \"452 4.3.1 Insufficient system storage\""},
        {"Erro ao enviar email. SMTP Error: conexão recusada por 127.0.0.1:25",
         "Erro ao enviar email. Erro SMTP: conexão recusada por 127.0.0.1:25"},
        {"Add Attachment: File not Exists.", "Anexo: o arquivo não existe."},
        {"Arquivo /x/nota.xml não encontrado.", "Arquivo /x/nota.xml não encontrado."},
        {"12345 - Other Winsock error (12345)", "12345 - erro de rede"},
    };
    for (const auto& [component, road] : cases) EXPECT_EQ(MailFailureText(component), road) << component;
}

// An override lasts as long as its object, and the nested one must end first for the outer pump to
// come back.
TEST(ProcessMessagesTest, RunsTheInstalledPumpAndRestoresThePrevious) {
    ProcessMessages();  // none installed: nothing happens
    int outer = 0, inner = 0;
    {
        const TMessagePumpOverride first([&] { ++outer; });
        ProcessMessages();
        {
            // Replaces the outer pump rather than adding to it: the two calls in this block raise
            // `inner` alone.
            const TMessagePumpOverride second([&] { ++inner; });
            ProcessMessages();
            ProcessMessages();
        }
        ProcessMessages();
    }
    // Both overrides are gone, so this call must leave the counts as they are.
    ProcessMessages();
    // One call before the nested block and one after it make two; a third would mean that the
    // outer pump also ran inside the block or outlived its own.
    EXPECT_EQ(outer, 2);
    EXPECT_EQ(inner, 2);
}

}  // namespace
}  // namespace vrel
