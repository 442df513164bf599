// The OpenSSL certificate back-end through the facade: certificate data
// compared field by field with the openssl program, PFX files of both
// cipher generations, wrong passwords, public certificates, refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DFeCertMaterial.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeOpenSSL.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"

namespace vrel {
namespace {

using test::DFeCertMaterial;
using test::ErrorTextOf;
using test::RunCommand;
using test::ShellQuote;

// Runs each test in a zone whose offset changed over the years (daylight
// saving until 2019), so dates must be converted with the rules of their
// own instant.
class DFeOpenSSLTest : public ::testing::Test {
protected:
    // Remembers whether TZ was set at all, as well as its value, because an unset variable and an
    // empty one mean different zones. The tzset call makes the C library take up the change.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedTz_ = tz, hadTz_ = true;
        ::setenv("TZ", "America/Sao_Paulo", 1);
        ::tzset();
    }
    // The zone belongs to the whole process, so it is put back for the tests that run afterwards;
    // a variable that was not set is removed again.
    void TearDown() override {
        if (hadTz_)
            ::setenv("TZ", savedTz_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Only stores the settings and loads nothing. Some tests call it twice on one facade, and the
    // second PFX must then replace the certificate already loaded.
    static void UsePfx(TDFeSSL& ssl, const std::filesystem::path& pfx, const std::string& senha) {
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetArquivoPFX(pfx.string());
        ssl.SetSenha(senha);
    }

private:
    std::string savedTz_;
    bool hadTz_ = false;
};

// One field of `openssl x509 -noout ...` output ("name=value").
std::string OpenSSLField(const std::filesystem::path& cert, const std::string& option, const std::string& name) {
    const auto out = RunCommand("openssl x509 -noout " + option + " -in " + ShellQuote(cert.string()));
    // The name may stand in the middle of a line, as in "sha1 Fingerprint=...", so it is searched
    // for and not expected at the start. A missing field yields a marker that shows up in the
    // failed comparison.
    const auto at = out.output.find(name + "=");
    if (at == std::string::npos) return "<missing " + name + ">";
    const auto end = out.output.find('\n', at);
    // For "serial=0100FF" and a line feed, at is 0 and end is 13, so 6 characters are taken from
    // position 7: "0100FF". Without a final line feed end is npos, and substr stops at the end of
    // the text.
    return out.output.substr(at + name.size() + 1, end - at - name.size() - 1);
}

// An ISO-8601 UTC date of the openssl program as local "yyyy-mm-dd hh:nn:ss",
// converted by the date program with the zone rules of that instant.
std::string LocalTimeOf(const std::string& isoUtc) {
    // The zone is set inside the command, so the result does not depend on the TZ of the test
    // process.
    auto out = RunCommand("TZ=America/Sao_Paulo date -d " + ShellQuote(isoUtc) + " '+%Y-%m-%d %H:%M:%S'");
    while (!out.output.empty() && out.output.back() == '\n') out.output.pop_back();
    return out.output;
}

// The same layout as LocalTimeOf, so dates can be compared as text.
std::string Fmt(TDateTime value) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", value); }

TEST_F(DFeOpenSSLTest, CertificateDataMatchesTheOpenSSLProgram) {
    VREL_REQUIRE_CERT_MATERIAL(m);
    for (const char* name : {"company", "accents", "serialzero", "from1999", "until2055", "person"}) {
        SCOPED_TRACE(name);
        TDFeSSL ssl;
        UsePfx(ssl, m->Pfx(name), test::kPfxPassword);
        ssl.CarregarCertificado();
        const TDadosCertificado& d = ssl.DadosCertificado();
        const auto cert = m->Cert(name);
        EXPECT_EQ(d.NumeroSerie(), OpenSSLField(cert, "-serial", "serial"));
        std::string thumb = OpenSSLField(cert, "-fingerprint -sha1", "Fingerprint");
        // The program separates the bytes with colons; the facade reports bare hexadecimal digits.
        std::erase(thumb, ':');
        EXPECT_EQ(d.ThumbPrint(), thumb);
        EXPECT_EQ(Fmt(d.DataInicioValidade()),
                  LocalTimeOf(OpenSSLField(cert, "-startdate -dateopt iso_8601", "notBefore")));
        EXPECT_EQ(Fmt(d.DataVenc()), LocalTimeOf(OpenSSLField(cert, "-enddate -dateopt iso_8601", "notAfter")));
        // These options reproduce the facade's form of a name: parts joined by a comma and a
        // space, text in UTF-8, only control characters escaped. Without utf8 the accented names
        // would not compare equal.
        const std::string nameopt = "-nameopt sep_comma_plus_space,utf8,esc_ctrl";
        EXPECT_EQ(d.SubjectName(), OpenSSLField(cert, "-subject " + nameopt, "subject"));
        EXPECT_EQ(d.IssuerName(), OpenSSLField(cert, "-issuer " + nameopt, "issuer"));
        const auto der = RunCommand("openssl x509 -outform DER -in " + ShellQuote(cert.string()));
        // Compares the whole certificate byte for byte, which covers whatever the single fields
        // above leave out.
        EXPECT_EQ(d.DERBase64(), Base64Encode(der.output));
        EXPECT_EQ(d.Tipo(), tpcA1);
    }
}

TEST_F(DFeOpenSSLTest, HolderNameAndTaxNumberFromSubjectOrExtensions) {
    VREL_REQUIRE_CERT_MATERIAL(m);
    struct Case {
        const char* name;
        const char* razaoSocial;
        const char* cnpj;
    };
    const Case cases[] = {
        {"company", "EMPRESA TESTE LTDA", test::kCompanyCnpj},
        // Latin-1 bytes of the library's output read as code page 1252.
        {"accents", "AÇÚCAR E ÁLCOOL SÃO JOÃO LTDA", test::kCompanyCnpj},
        // No CNPJ in the common name: the other-name 2.16.76.1.3.3.
        {"othername", "EMPRESA SEM CNPJ NO NOME", test::kCompanyCnpj},
        // A personal certificate: the CPF inside other-name 2.16.76.1.3.1.
        {"person", "FULANO DE TAL", test::kPersonCpf},
        {"serialzero", "SERIE COM ZERO", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDFeSSL ssl;
        UsePfx(ssl, m->Pfx(c.name), test::kPfxPassword);
        // Nothing has called CarregarCertificado here: reading a property is enough to load the
        // certificate.
        EXPECT_EQ(ssl.CertRazaoSocial(), c.razaoSocial);
        EXPECT_EQ(ssl.CertCNPJ(), c.cnpj);
        // These bytes are U+FFFD in UTF-8, the replacement character left by a failed conversion.
        // Its absence shows that the accented letters were decoded with the right code page.
        EXPECT_EQ(ssl.DadosCertificado().SubjectName().find("\xEF\xBF\xBD"), std::string::npos);
    }
}

TEST_F(DFeOpenSSLTest, DatesFromBothCenturiesAndTheZoneOfTheirInstant) {
    VREL_REQUIRE_CERT_MATERIAL(m);
    TDFeSSL ssl;
    UsePfx(ssl, m->Pfx("from1999"), test::kPfxPassword);
    // 1999-01-01 00:00 UTC in Sao Paulo's summer time (UTC-2), not 2099.
    ssl.CarregarCertificado();
    EXPECT_EQ(Fmt(ssl.DadosCertificado().DataInicioValidade()), "1998-12-31 22:00:00");
    // 23:59:59 UTC at UTC-3: summer time was no longer in use by December 2020. Applying the
    // offset of the start date, UTC-2, would give 21:59:59.
    EXPECT_EQ(Fmt(ssl.CertDataVenc()), "2020-12-31 20:59:59");
    // An expired certificate loads and still signs.
    EXPECT_LT(ssl.CertDataVenc(), Now());
    EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA256, outBinary, true).size(), 256u);

    // X.509 writes years up to 2049 with two digits and later ones with four, so this date takes
    // the other form. The facade is reused, so the date must come from the new PFX and not from
    // the one loaded before.
    UsePfx(ssl, m->Pfx("until2055"), test::kPfxPassword);
    EXPECT_EQ(Fmt(ssl.CertDataVenc()), "2055-12-31 20:59:59");
}

TEST_F(DFeOpenSSLTest, LegacyPfxLoadsAndBadInputSaysThePasswordIsProbablyWrong) {
    VREL_REQUIRE_CERT_MATERIAL(m);
    TDFeSSL legacy;
    UsePfx(legacy, m->LegacyPfx(), test::kPfxPassword);
    EXPECT_EQ(legacy.CertCNPJ(), test::kCompanyCnpj);

    test::TempDir dir;
    test::WriteFile(dir / "not.pfx", "this file is no PKCS#12 structure at all");
    struct Case {
        std::filesystem::path pfx;
        const char* senha;
    };
    // A wrong password for either cipher generation and a file that is no PFX at all give the same
    // message, which is why it says "probably".
    const Case cases[] = {{m->Pfx("company"), "wrong"}, {m->LegacyPfx(), "wrong"}, {dir / "not.pfx", "1234"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pfx.string());
        TDFeSSL ssl;
        UsePfx(ssl, c.pfx, c.senha);
        const std::string message = ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); });
        // Only the beginning is compared, since what follows "Error: " is the detail of the
        // particular failure.
        EXPECT_EQ(message.rfind("Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\n"
                                "Error: ",
                                0),
                  0u)
            << message;
        // A failed load must not leave the facade claiming that it holds a certificate.
        EXPECT_FALSE(ssl.CertificadoLido());
    }
}

TEST_F(DFeOpenSSLTest, SampleCertificateLoadsAsAPublicCertificate) {
    const auto sample = test::SamplesDir() / "12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml";
    VREL_REQUIRE_PATH(sample);
    const std::string base64 = ExtractTagContent(test::ReadFile(sample), "X509Certificate", false, true, false);
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    // Asserted, not merely expected, because all the checks below read the certificate loaded
    // here.
    ASSERT_TRUE(ssl.CarregarCertificadoPublico(base64));
    const TDadosCertificado& d = ssl.DadosCertificado();
    EXPECT_EQ(d.RazaoSocial(), "DF TRANSPORTES E LOGISTICA EIRELI ME");
    EXPECT_EQ(d.CNPJ(), "11028793000173");
    EXPECT_EQ(d.NumeroSerie(), "0121CBB4C761C61131");
    // Compares the day only, so the time of day in the certificate plays no part.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", d.DataInicioValidade()), "2018-03-23");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", d.DataVenc()), "2019-03-23");
    EXPECT_NE(d.IssuerName().find("CN=AC DIGITALSIGN RFB"), std::string::npos) << d.IssuerName();
    EXPECT_EQ(d.Certificadora(), "AC DIGITALSIGN");
    // The XML may break the Base64 text into lines, while DERBase64 returns it in one piece, so
    // the white space goes before comparing.
    std::string oneLine = base64;
    std::erase_if(oneLine, [](char c) { return c == '\r' || c == '\n' || c == ' '; });
    EXPECT_EQ(d.DERBase64(), oneLine);
    // Text that yields no certificate is reported by the return value; an exception would fail the
    // test.
    EXPECT_FALSE(ssl.CarregarCertificadoPublico("bm90IGEgY2VydGlmaWNhdGU="));
}

TEST_F(DFeOpenSSLTest, StoreOperationsAndUnknownDigestsAreRefused) {
    VREL_REQUIRE_CERT_MATERIAL(m);
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    // The refusals below quote this class name, and the cast to TDFeOpenSSL further down is valid
    // only for this class.
    EXPECT_EQ(ssl.SSLCryptClass()->ClassName(), "TDFeOpenSSL");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.SelecionarCertificado(); }),
              "\"SelecionarCertificado\" não suportado em: TDFeOpenSSL");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.LerCertificadosStore(); }),
              "\"LerCertificadosStore\" não suportado em: TDFeOpenSSL");
    // With a serial number and no PFX, loading turns to a search by serial number, which this
    // back-end refuses.
    ssl.SetNumeroSerie("0100FF");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); }),
              "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeOpenSSL");

    // The serial number set above does not get in the way: once a PFX is given, the certificate
    // comes from it.
    UsePfx(ssl, m->Pfx("company"), test::kPfxPassword);
    // The context the HTTP back-ends present: the PFX's certificate with its key.
    const TCertContext* contexto = ssl.CertContextWinApi();
    // Asserted because the next lines dereference the pointer.
    ASSERT_NE(contexto, nullptr);
    EXPECT_NE(contexto->Chave(), nullptr);
    EXPECT_EQ(contexto->Origem, TOrigemCertificado::Memoria);
    EXPECT_EQ(ssl.SSLCryptClass()->Versao().rfind("OpenSSL 3", 0), 0u);
    EXPECT_FALSE(static_cast<TDFeOpenSSL*>(ssl.SSLCryptClass())->OpenSSLOldVersion());
    // A certificate is loaded by now and no signature is asked for, so the digest alone causes the
    // error. The message must name it in lower case: "md2" for dgstMD2, "sha" for dgstSHA.
    for (TSSLDgst digest : {dgstMD2, dgstSHA}) {
        const std::string message =
            ErrorTextOf<EVrelDFeException>([&] { ssl.CalcHash(std::string("abc"), digest, outHexa, false); });
        EXPECT_EQ(message.rfind(std::string("Erro ao carregar Digest: ") + (digest == dgstMD2 ? "md2" : "sha") +
                                    "\r\nError: ",
                                0),
                  0u)
            << message;
    }
}

}  // namespace
}  // namespace vrel
