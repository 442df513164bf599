// The settings file: fixture INIs read, written and cross-read with Python's
// configparser; scrambled passwords against Python's base64 of the reversed
// text, the body against bytes.hex().upper().
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TestSupport.h"
#include "app/LogFiles.h"
#include "app/SettingsFile.h"
#include "platform/Text.h"

namespace vrel {
namespace {

using test::TempDir;

// Both strings are quoted as single shell words, so the code may hold newlines and quotes, and the
// text arrives whole as sys.argv[1]. Scripts whose output is compared exactly use
// sys.stdout.write, because print would add a newline.
std::string Python(const std::string& code, const std::string& arg) {
    return test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(code) + " " + test::ShellQuote(arg)).output;
}

// Python's own scrambling: base64 of the reversed text's UTF-8 bytes.
std::string PythonScramble(const std::string& text) {
    // The text is reversed by character before it is encoded, so multi-byte letters stay whole.
    // The base64 is broken every 76 characters with CRLF between lines and none at the end: 100
    // letters x give 136 characters, written as lines of 76 and 60.
    return Python("import base64,sys\nb=base64.b64encode(sys.argv[1][::-1].encode()).decode()\n"
                  "sys.stdout.write('\\r\\n'.join(b[i:i+76] for i in range(0,len(b),76)))",
                  text);
}

// googletest builds this fixture anew for each test, so a test starts with its own directory. The
// exact log checks need that, since lines left by another test would break them.
class SettingsFile : public ::testing::Test {
protected:
    std::string Ini() const { return (dir_ / "ZorvNFeEmail.ini").string(); }
    std::string GeneralLog() const { return (dir_ / "ZorvNFeEmailGeral.txt").string(); }
    void WriteIni(const std::string& text) { test::WriteFile(Ini(), text); }
    // The smallest INI these tests expect to be accepted. The spaces around db01 are there for the
    // trimming check. The extra text follows NumSerie directly, so keys given without a section
    // header of their own still belong to [Certificado]; the "pfx password without path" case uses
    // this to add a second Senha there.
    std::string Minimal(const std::string& extra = {}) const {
        return "[Banco de Dados]\r\nTipo=0\r\nServidor= db01 \r\nDataBase=erp\r\nUsuario=sa\r\nSenha=" +
               ScrambleText("segredo") + "\r\n[Certificado]\r\nNumSerie=ABC123\r\n" + extra;
    }
    TempDir dir_;
};

// Each refusal names the section and the key the file lacks, as an error
// line with its time stamp.
TEST_F(SettingsFile, FatalChecksNameTheMissingSectionAndKey) {
    const std::string db = "Verifique as configurações setadas no arquivo .ini para [Banco de Dados]: ";
    const std::string cert = "Verifique as configurações setadas no arquivo .ini para [Certificado]: ";
    // Two cases cut this text. Cutting at "[Certificado]" removes the whole section, while cutting
    // at "NumSerie" leaves its header with no key below it, and the two must give different
    // messages.
    const std::string minimal = Minimal();
    struct Case {
        const char* name;
        std::string ini;  // empty: no file at all
        std::string message;
        const char* section;
    } cases[] = {
        {"no file", "", "arquivo de configurações não encontrado: " + Ini(), ""},
        {"type 2", "[Banco de Dados]\r\nTipo=2\r\n", db + "a chave \"Tipo\" vale 2 (0 SQL Server, 1 Oracle).",
         "Banco de Dados"},
        {"empty file", " ", db + "a seção não existe no arquivo (falta a chave \"Servidor\").", "Banco de Dados"},
        {"empty password", "[Banco de Dados]\r\nServidor=x\r\nDataBase=y\r\nUsuario=z\r\n",
         db + "falta a chave \"Senha\".", "Banco de Dados"},
        {"blank user", "[Banco de Dados]\r\nServidor=x\r\nDataBase=y\r\nUsuario= \r\n",
         db + "a chave \"Usuario\" está vazia.", "Banco de Dados"},
        {"oracle without database",
         "[Banco de Dados]\r\nTipo=1\r\nUsuario=z\r\nSenha=" + ScrambleText("p") + "\r\n",
         db + "falta a chave \"DataBase\".", "Banco de Dados"},
        // A file cut short before its certificate section, and inside it.
        {"cut before the certificate", minimal.substr(0, minimal.find("[Certificado]")),
         cert + "a seção não existe no arquivo (falta a chave \"NumSerie\").", "Certificado"},
        {"cut inside the certificate", minimal.substr(0, minimal.find("NumSerie")),
         cert + "falta a chave \"NumSerie\".", "Certificado"},
        {"pfx password without path", Minimal("Senha=" + ScrambleText("pfx") + "\r\n"),
         cert + "falta a chave \"Caminho\".", "Certificado"},
    };
    for (const Case& c : cases) {
        // The INI of the case before must not stand in for the "no file" case, and the log must
        // hold just the line of the present case.
        std::filesystem::remove(Ini());
        std::filesystem::remove(GeneralLog());
        // An empty text means that no file is written, so the "empty file" case passes a single
        // space to have a file without sections.
        if (!c.ini.empty()) WriteIni(c.ini);
        TSettings s;
        TSettingsProblem problem;
        EXPECT_FALSE(ReadSettingsFile(s, Ini(), GeneralLog(), &problem)) << c.name;
        EXPECT_EQ(problem.message, c.message) << c.name;
        EXPECT_EQ(problem.section, c.section) << c.name;
        const std::string log = test::ReadFile(GeneralLog());
        // A fatal assertion, because substr(20) below throws on a shorter text. The time stamp
        // prefix takes the first 20 characters.
        ASSERT_GE(log.size(), 20u) << c.name;
        EXPECT_TRUE(HasTimeStamp(log)) << log;
        // Compared to the end of the file, so a second line in the log would fail as well.
        EXPECT_EQ(log.substr(20), " ERRO] " + c.message + "\r\n") << c.name;
    }
}

TEST_F(SettingsFile, DefaultsTrimmingSincronoAndUser2) {
    // Timeout=30 stands here without Sincrono, to show that synchronous mode overrides it:
    // tempoRetorno must read 1, not 30.
    WriteIni(Minimal("[Email]\r\nUser=\r\nUser2=login@x.example\r\n[WebService]\r\nTimeout=30\r\n"));
    TSettings s;
    // Set before the read, to show that a field the file says nothing about keeps the caller's
    // value instead of being cleared.
    s.emailAuditoria = "kept@x.example";
    ASSERT_TRUE(ReadSettingsFile(s, Ini(), GeneralLog()));
    EXPECT_EQ(s.hostBd, "db01");
    EXPECT_EQ(s.senhaBd, "segredo");
    EXPECT_EQ(s.numSerieCert, "ABC123");
    EXPECT_EQ(s.limLog, 5000);
    EXPECT_EQ(s.ufWs, "MG");
    EXPECT_TRUE(s.pastaMensal);
    EXPECT_TRUE(s.impExpLogo);
    EXPECT_EQ(s.impFonteRazaoSocial, 8);
    // "Sincrono" absent reads as true: the three waits become 1.
    EXPECT_TRUE(s.sincrono);
    EXPECT_EQ(s.tempoRetorno, 1);
    EXPECT_EQ(s.tentativaRetorno, 1);
    EXPECT_EQ(s.intervaloBuscaWs, 1);
    // User is present but empty, and then the login given in User2 is not taken.
    EXPECT_EQ(s.usuario2Smtp, "");
    EXPECT_EQ(s.emailAuditoria, "kept@x.example");
    // A successful read writes nothing to the log.
    EXPECT_FALSE(test::ReadFile(GeneralLog()).size());
}

TEST_F(SettingsFile, KeysInOtherLetterCasesAndOracleHost) {
    WriteIni("[banco de dados]\r\ntipo=1\r\nSERVIDOR=ignored\r\ndatabase=ORCL\r\nusuario=u\r\nsenha=" +
             ScrambleText("p") + "\r\n[CERTIFICADO]\r\nnumserie=S1\r\n[geral]\r\nSalvarXmlBd=1\r\n[webservice]\r\n"
             "TZAntigo=1\r\nsincrono=0\r\ntimeout=1001\r\n");
    TSettings s;
    ASSERT_TRUE(ReadSettingsFile(s, Ini(), GeneralLog()));
    EXPECT_EQ(s.tipoBd, 1);
    // With Tipo=1 (Oracle) the server name is dropped even though the file gives one; the database
    // name alone is kept.
    EXPECT_EQ(s.hostBd, "");
    EXPECT_EQ(s.nomeBd, "ORCL");
    EXPECT_TRUE(s.salvarXmlBd);
    EXPECT_TRUE(s.tzantigo);
    EXPECT_FALSE(s.sincrono);
    // With Sincrono=0 the timeout is taken from the file, where synchronous mode would have made
    // it 1.
    EXPECT_EQ(s.tempoRetorno, 1001);
}

TEST_F(SettingsFile, ScramblingAgreesWithPythonAndSurvivesNonAscii) {
    // The samples cover accented letters, base64 padding ("a"), a three-byte character (the euro
    // sign) and a result longer than one 76-character line.
    for (const std::string& text : std::vector<std::string>{"segredo", "sênha çom acentos", "a", "€uro", std::string(100, 'x')}) {
        EXPECT_EQ(ScrambleText(text), PythonScramble(text)) << text;
        EXPECT_EQ(UnscrambleText(ScrambleText(text)), text);
    }
    // Reversed by character, not by byte: swapping the two bytes of an accented letter would leave
    // invalid UTF-8.
    EXPECT_EQ(ReverseText("ação"), "oãça");
}

TEST_F(SettingsFile, WindowsWrittenFileWithCodePage1252BodyAndPassword) {
    // Password "çã1" scrambled by the Windows program: base64 of "1ãç" in code page 1252.
    const std::string body1252 = "Ol\xE1, segue a nota.\r\nAtenciosamente\r\n";
    std::string hex;
    // The bytes are taken as unsigned because a negative char would index before the digit table.
    // For example E1 gives E (14) from the high half and 1 from the low half.
    for (unsigned char c : body1252) {
        static const char* d = "0123456789ABCDEF";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    WriteIni("[Banco de Dados]\r\nServidor=h\r\nDataBase=d\r\nUsuario=u\r\nSenha=MePn\r\n[Certificado]\r\n"
             "NumSerie=S\r\n[Email]\r\nMensagem=" + hex + "\r\n");
    TSettings s;
    ASSERT_TRUE(ReadSettingsFile(s, Ini(), GeneralLog()));
    EXPECT_EQ(s.senhaBd, "çã1");
    // The CRLF that ends the last line does not add an empty third line.
    ASSERT_EQ(s.mensagem.Count(), 2);
    EXPECT_EQ(s.mensagem[0], "Olá, segue a nota.");
    EXPECT_EQ(s.mensagem[1], "Atenciosamente");
}

TEST_F(SettingsFile, LongBodyIsReadWholeAndMatchesPythonHex) {
    TSettings v;
    v.tipoBd = 0;
    v.hostBd = "h";
    v.nomeBd = "d";
    v.usuarioBd = "u";
    v.senhaBd = "p";
    v.numSerieCert = "S";
    std::string line;
    // Grows until the line holds at least 5000 bytes, so its hexadecimal form passes 10000 digits.
    // The accented letters make the UTF-8 byte count differ from the character count.
    for (int i = 0; line.size() < 5000; ++i) line += "linha " + std::to_string(i) + " çé ";
    v.mensagem.Add(line);
    v.mensagem.Add("fim");
    WriteSettingsFile(v, Ini());
    // Python reads the stored hex and compares it with bytes.hex().upper() of the lines.
    const std::string stored = Python(
        "import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
        "c.read(sys.argv[1],encoding='utf-8')\nsys.stdout.write(c['Email']['Mensagem'])",
        Ini());
    // The stored body has CRLF after each line, the last one included, hence the ending after
    // "fim".
    EXPECT_EQ(stored, Python("import sys;sys.stdout.write((sys.argv[1]).encode().hex().upper())",
                             line + "\r\nfim\r\n"));
    TSettings back;
    ASSERT_TRUE(ReadSettingsFile(back, Ini(), GeneralLog()));
    EXPECT_EQ(back.mensagem, v.mensagem);
    // Saving again what was read keeps the whole body.
    WriteSettingsFile(back, Ini());
    TSettings again;
    ASSERT_TRUE(ReadSettingsFile(again, Ini(), GeneralLog()));
    EXPECT_EQ(again.mensagem, v.mensagem);
}

TEST_F(SettingsFile, WrittenKeysReadByConfigparserAndCertificateKindSwitches) {
    TSettings v;
    v.hostBd = "h";
    v.nomeBd = "d";
    v.usuarioBd = "u";
    v.senhaBd = "p";
    v.caminhoCert = "/certs/empresa.pfx";
    v.senhaCert = "pfxpass";
    // This serial must not reach the file: while a pfx password is set, saving leaves the NumSerie
    // already there, STORE1.
    v.numSerieCert = "OLD";
    v.filial = "01,02";
    v.tzantigo = true;
    v.salvarXmlBd = true;
    // The file exists before the save, with a section the settings do not know. Saving must update
    // it in place, so [Outro] has to survive.
    WriteIni("; comment kept\r\n[Certificado]\r\nNumSerie=STORE1\r\n[Outro]\r\nx=1\r\n");
    WriteSettingsFile(v, Ini());
    // Setting optionxform to str keeps the keys' letter case, which configparser would otherwise
    // lower, and interpolation is off so that a percent sign is read literally. A section that is
    // absent raises KeyError and cuts the dump short.
    const std::string dump = Python(
        "import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
        "c.read(sys.argv[1],encoding='utf-8')\n"
        "for s in ['Banco de Dados','Certificado','Geral','WebService','Outro']:\n"
        "  for k in c[s]: print(s+'/'+k+'='+c[s][k])",
        Ini());
    // The newline added to each expected entry pins the end of the value, so that Tipo=0 would not
    // match a longer number.
    for (const std::string& expected : std::vector<std::string>
         {"Banco de Dados/Tipo=0", "Banco de Dados/Senha=" + ScrambleText("p"), "Certificado/NumSerie=STORE1",
          "Certificado/Caminho=/certs/empresa.pfx", "Certificado/Senha=" + ScrambleText("pfxpass"),
          "Certificado/SSLLib=0", "Geral/QuantidadeLote=1", "Geral/SalvarXmlBd=1", "Geral/Filial=01,02",
          "WebService/TZAntigo=1", "Outro/x=1"})
        EXPECT_NE(dump.find(expected + "\n"), std::string::npos) << expected << "\n" << dump;
    TSettings pfx;
    ASSERT_TRUE(ReadSettingsFile(pfx, Ini(), GeneralLog()));
    EXPECT_EQ(pfx.caminhoCert, "/certs/empresa.pfx");
    EXPECT_EQ(pfx.senhaCert, "pfxpass");
    // Switching to a store certificate: the password is emptied, so the reader takes the serial.
    v.senhaCert.clear();
    // With the password empty the serial is written again, replacing STORE1.
    v.numSerieCert = "STORE2";
    WriteSettingsFile(v, Ini());
    TSettings store;
    ASSERT_TRUE(ReadSettingsFile(store, Ini(), GeneralLog()));
    EXPECT_EQ(store.senhaCert, "");
    EXPECT_EQ(store.numSerieCert, "STORE2");
    // The path stays in the file after the switch, so a Caminho alone does not mean that a pfx
    // certificate is in use.
    EXPECT_NE(test::ReadFile(Ini()).find("Caminho=/certs/empresa.pfx"), std::string::npos);
}

// A damaged body is not fatal: the read succeeds with what could be decoded. Here 4F 6B is "Ok",
// 0D 0A ends the line, and 4G is not a hexadecimal pair, so decoding stops there with one line in
// the list.
TEST_F(SettingsFile, MalformedBodyReadsUpToLastGoodPairAndLogsOnce) {
    WriteIni(Minimal("[Email]\r\nMensagem=4F6B0D0A4G\r\n"));
    TSettings s;
    ASSERT_TRUE(ReadSettingsFile(s, Ini(), GeneralLog()));
    ASSERT_EQ(s.mensagem.Count(), 1);
    EXPECT_EQ(s.mensagem[0], "Ok");
    const std::string log = test::ReadFile(GeneralLog());
    EXPECT_NE(log.find(" ERRO] Mensagem do e-mail com texto hexadecimal inválido"), std::string::npos);
    // One line feed means one log line, so the bad body is reported once per read.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

}  // namespace
}  // namespace vrel
