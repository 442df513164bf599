// Text of the e-mails as a reader sees it: accented subject, body, sender
// name and attachment names, sent with the mail component set up as the
// program sets it up and with the subject and body read from a settings
// file the Windows program wrote in code page 1252, read back with Python's
// email package; the Message-ID and Date header of every message.
#include <gtest/gtest.h>

#include <regex>

#include "EmailRoadFixture.h"
#include "app/ApplySettings.h"
#include "app/SendMailMessage.h"
#include "app/SettingsFile.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

// The text in code page 1252 (every character of these texts has one byte there).
std::string Cp1252(const std::string& utf8) {
    std::string out;
    for (const char32_t c : ToUtf32(utf8)) {
        if (c < 0x100) {
            out += static_cast<char>(c);
        } else if (c == U'\u2014') {
            out += '\x97';
        } else {
            ADD_FAILURE() << "no single byte for U+" << static_cast<unsigned>(c);
        }
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

class EmailTextEncoding : public EmailRoad {};

TEST_F(EmailTextEncoding, AccentedTextsArriveExactlyAsTyped) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const std::string subject = "Nota fiscal eletrônica nº";
    const std::string bodyLine = "Olá, segue a sua nota — ação de crédito, açúcar e maçã.";
    const std::string ini = (dir_ / "ZorvNFeEmail.ini").string();
    WriteFile(ini, "[Banco de Dados]\r\nServidor=h\r\nDataBase=d\r\nUsuario=u\r\nSenha=MePn\r\n[Certificado]\r\n"
                   "NumSerie=S\r\n[Email]\r\nAssunto=" +
                       Cp1252(subject) + "\r\nMensagem=" + Hex(Cp1252(bodyLine + "\r\nAtenciosamente\r\n")) + "\r\n");
    TSettings settings;
    ASSERT_TRUE(ReadSettingsFile(settings, ini, (dir_ / "geral.txt").string()));
    ASSERT_EQ(settings.assuntoEmail, subject) << "decoded once, into UTF-8";

    TVrelMail mail;
    SetMailFormDefaults(mail);
    const std::filesystem::path folder = dir_ / "Notas eletrônicas";
    std::filesystem::create_directories(folder);
    const std::filesystem::path xml = folder / "Nota fiscal eletrônica nº 14.xml";
    const std::filesystem::path letter = folder / "Carta de correção — ação.xml";
    std::filesystem::copy_file(SamplesDir() / Samples().at("03").file, xml);
    WriteFile(letter, ReadFile(SamplesDir() / kLetterSample));
    TSmtpAccount account{.server = "127.0.0.1", .port = serverPort_, .sender = "nfe@emitente.example",
                         .senderName = "Indústria Açaí & Cia", .limits = limits_};
    for (int n = 0; n < 2; ++n) {
        SendMailMessage(*nfe_, mail, account, "compras@cliente.example", settings.assuntoEmail + " 14",
                        xml.string(), "", letter.string(), &settings.mensagem);
    }

    const auto received = Received();
    ASSERT_EQ(received.size(), 2u);
    std::set<std::string> ids;
    for (const auto& r : received) {
        EXPECT_EQ(r.at("defects"), "0");
        EXPECT_EQ(r.at("header.subject"), subject + " 14");
        EXPECT_EQ(r.at("header.from"), "Indústria Açaí & Cia <nfe@emitente.example>");
        EXPECT_EQ(r.at("part.1.text"), bodyLine + "\\r\\nAtenciosamente\\r\\n");
        EXPECT_EQ(r.at("part.2.filename"), xml.filename().string());
        EXPECT_EQ(r.at("part.3.filename"), letter.filename().string());
        EXPECT_EQ(ReadFile(std::filesystem::path(r.at("parts")) / "part-2.bin"), ReadFile(xml));
        // One Message-ID per message, in the sender's domain.
        const std::string id = r.at("header.message-id");
        EXPECT_TRUE(std::regex_match(id, std::regex("<[^<>@ ]+@emitente\\.example>"))) << id;
        ids.insert(id);
        EXPECT_EQ(r.count("header.date"), 1u);
    }
    EXPECT_EQ(ids.size(), 2u) << "each message its own Message-ID";
    // The Date names the moment of sending, with its zone, as Python reads it.
    const auto messages = server_->Messages();
    const CommandResult age = RunCommand(
        std::string(kSystemPython) + " -c " +
        ShellQuote("import email,sys,time,email.utils\n"
                   "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                   "d=email.utils.parsedate_to_datetime(m['Date'])\n"
                   "print(int(abs(time.time()-d.timestamp())<120 and d.tzinfo is not None))") +
        " " + ShellQuote(messages[0].eml.string()));
    EXPECT_EQ(Trim(age.output), "1") << age.output;
}

}  // namespace
}  // namespace vrel::test
