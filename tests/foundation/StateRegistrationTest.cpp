// State registrations (IE): the per-state check and the display format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FiscalOracle.h"
#include "foundation/VrelValidador.h"

namespace vrel {
namespace {

// Returns an empty string for a valid number and the validator's message otherwise, so one
// comparison covers both the result and the text. A new validator for each call keeps settings
// from leaking between cases.
std::string CheckIE(const std::string& ie, const std::string& uf, bool adjust = false, bool showDigit = false) {
    TVrelValidador v;
    v.SetTipoDocto(docInscEst);
    v.SetAjustarTamanho(adjust);
    v.SetExibeDigitoCorreto(showDigit);
    v.SetComplemento(uf);
    v.SetDocumento(ie);
    return v.Validar() ? std::string() : v.MsgErro();
}

// The state code and a space follow this text in the expected messages.
const std::string kPrefix = "Insc.Estadual inválida para ";

TEST(StateRegistration, ValidNumbersOfSeveralStates) {
    // Masked and bare numbers are mixed on purpose, since separators must not affect the result.
    // AC appears with both of its lengths, 13 digits and 9.
    const std::vector<std::pair<std::string, std::string>> valid = {
        {"110.042.490.114", "SP"},   {"P-01100424.3/002", "SP"}, {"062.307.904/0081", "MG"},
        {"01.004.823/001-12", "AC"}, {"010048235", "AC"},        {"012345663", "BA"},
        {"061234557", "BA"},         {"070000096", "BA"},        {"030000012", "AP"},
        {"030000020", "AP"},         {"030000080", "AP"},        {"030170011", "AP"},
        {"030170020", "AP"},         {"030170071", "AP"},        {"030190231", "AP"},
        {"030190240", "AP"},         {"030190290", "AP"},        {"101031051", "GO"},
        {"18100100000049", "PE"},    {"101000001", "RO"},
    };
    for (const auto& [ie, uf] : valid) EXPECT_EQ(CheckIE(ie, uf), "") << uf << " " << ie;
}

TEST(StateRegistration, IsentoIsValidEverywhere) {
    EXPECT_EQ(CheckIE("ISENTO", "SP"), "");
    EXPECT_EQ(CheckIE("  isento ", "RJ"), "");
    // An empty or unknown state is accepted here, so the exemption has to be recognised before the
    // state is looked at. Case and surrounding blanks do not matter.
    EXPECT_EQ(CheckIE("Isento", ""), "");
    EXPECT_EQ(CheckIE("isento", "XX"), "");
}

TEST(StateRegistration, FaultsAreReportedInOrder) {
    // The pairs fix the order of the checks. For GO, 150000007 reports the check digit and
    // 150000006 the prefix, so the prefix is judged only once the digit is right. For SP, a wrong
    // ninth digit (110042491114) and a wrong twelfth (110042490115) give the same message.
    // Positions count from 1 at the left: in 29046162256 digit 4 is the 4. The length message says
    // "somente" even when the number is too long.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"110042490114", "", "Informe a UF no campo Complemento"},
        {"110042490114", "sp", "UF inválido: sp"},
        {"110042490114", "XX", "UF inválido: XX"},
        {"11004A490114", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"X10042490114", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"P", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"110042490115", "SP", kPrefix + "SP Dígito verificador inválido."},
        {"110042491114", "SP", kPrefix + "SP Dígito verificador inválido."},
        {"11004249011", "SP",
         kPrefix + "SP Tamanho inválido: Esperado 12 caracteres, mas foram digitados somente 11 caracteres."},
        {"12345", "EX",
         kPrefix + "EX Tamanho inválido: Esperado 0 caracteres, mas foram digitados somente 5 caracteres."},
        {"110048235", "AC", kPrefix + "AC Dígito 1 deveria ser 0 "},
        {"P11004243002", "RJ", kPrefix + "RJ Tamanho inválido: Esperado 8 caracteres, mas foram digitados somente 12 caracteres."},
        {"P1004823", "RJ", kPrefix + "RJ Dígito 1 deveria ser 1,7,8,9 "},
        {"29046162256", "TO", kPrefix + "TO Dígito 4 deveria ser 1,2,3,9 "},
        {"29116162256", "TO", kPrefix + "TO Dígito 3 deveria ser 0,9 "},
        {"150000006", "GO", kPrefix + "GO Prefixo IE Inválido 10 ou 11 / 20 a 29"},
        {"150000007", "GO", kPrefix + "GO Dígito verificador inválido."},
        {"101031050", "GO", kPrefix + "GO Dígito verificador inválido."},
        {"0100482300", "AC", kPrefix + "AC Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 10 caracteres."},
    };
    for (const auto& [ie, uf, expected] : cases) EXPECT_EQ(CheckIE(ie, uf), expected) << uf << " " << ie;
}

TEST(StateRegistration, ComputedDigitIsShownOnRequest) {
    // With the digit shown, the message ends in "... Calculado: 4" in place of the single full
    // stop.
    EXPECT_EQ(CheckIE("110042490115", "SP", false, true), kPrefix + "SP Dígito verificador inválido... Calculado: 4");
    TVrelValidador v;
    v.SetTipoDocto(docInscEst);
    v.SetComplemento("SP");
    v.SetDocumento("110042490114");
    EXPECT_TRUE(v.Validar());
    // The digit can be read after a successful check too, and without SetExibeDigitoCorreto.
    EXPECT_EQ(v.DigitoCalculado(), "4");  // the last recipe run
}

TEST(StateRegistration, ZeroFillingBeforeTheCheck) {
    // AjustarTamanho pads to the state's length.
    EXPECT_EQ(CheckIE("10042490114", "SP", true), kPrefix + "SP Dígito verificador inválido.");
    // CheckIE() returns only the message, so a validator of its own is needed to see the padded
    // number.
    TVrelValidador v;
    v.SetTipoDocto(docInscEst);
    v.SetAjustarTamanho(true);
    v.SetComplemento("SP");
    v.SetDocumento("10042490114");
    // The result is not used, because the padded number is known to be invalid and only the
    // padding matters here.
    v.Validar();
    EXPECT_EQ(v.DoctoValidado(), "010042490114");

    // BA zero-fills a short number before choosing the modulus by its
    // second character; MT zero-fills a 9-character number to 11.
    EXPECT_EQ(CheckIE("12345663", "BA"), "");
    TVrelValidador ba;
    ba.SetTipoDocto(docInscEst);
    ba.SetComplemento("BA");
    ba.SetDocumento("12345663");
    EXPECT_TRUE(ba.Validar());
    EXPECT_EQ(ba.DoctoValidado(), "012345663");

    TVrelValidador mt;
    mt.SetTipoDocto(docInscEst);
    mt.SetComplemento("MT");
    mt.SetDocumento("244757710");  // 9 characters: 00244757710 is then checked
    mt.Validar();
    EXPECT_EQ(mt.DoctoValidado(), "00244757710");
}

// Registrations made valid by independent implementations of the states'
// published rules: each must pass, and each with a wrong last digit must fail.
TEST(StateRegistrationOracle, NumbersOfEveryStateFromPython) {
    VREL_REQUIRE_PATH(std::filesystem::path(test::kSystemPython));
    const auto lines = test::RunFiscalOracle("check_digits.py", "77 60");
    ASSERT_FALSE(lines.empty()) << "the oracle script failed";
    int checked = 0;
    for (const auto& f : lines) {
        // Lines for other kinds of documents are passed over. The total at the end makes sure that
        // no registration is lost this way.
        if (f.size() != 3 || f[0] != "ie") continue;
        const std::string& uf = f[1];
        const std::string& ie = f[2];
        EXPECT_EQ(CheckIE(ie, uf), "") << uf << " " << ie;
        // The formatted number must pass as well, which ties the masks to the validator: a mask
        // that dropped or moved a digit would show up here.
        EXPECT_EQ(CheckIE(FormatStateRegistration(ie, uf), uf), "") << uf << " " << ie;
        // The last digit is raised by one and wraps round, so 4 becomes 5 and 9 becomes 0. The
        // result always differs from the original.
        std::string wrong = ie;
        wrong.back() = static_cast<char>('0' + (wrong.back() - '0' + 1) % 10);
        // A rural SP registration ends with three plain digits.
        if (!(uf == "SP" && ie[0] == 'P')) {
            EXPECT_NE(CheckIE(wrong, uf), "") << uf << " " << wrong;
        }
        ++checked;
    }
    // An exact total makes the test fail when the script gives too few lines, where the loop alone
    // would pass without checking anything.
    EXPECT_EQ(checked, 60 * 28);
}

TEST(StateRegistrationFormat, MasksByState) {
    // Formatting is more lenient than the check: "sp" in small letters works, and an unknown state
    // or ISENTO comes back unchanged, leading blank included. Where a state has two lengths, the
    // length picks the mask, as with 14 and 9 digits for PE or 10 and 9 for RN. A number that is
    // already masked keeps its form.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"110042490114", "SP", "110.042.490.114"},
        {"110042490114", "sp", "110.042.490.114"},
        {"P011004243002", "SP", "P-01100424.3/002"},
        {"0623079040081", "MG", "062.307.904/0081"},
        {"0100482300112", "AC", "01.004.823/001-12"},
        {"012345663", "BA", "0123456-63"},
        {"18100100000049", "PE", "18.1.001.0000004-9"},
        {"411442600", "PE", "4114426-00"},
        {"2035139694", "RN", "20.3.513.969-4"},
        {"203513969", "RN", "20.351.396-9"},
        {"96402359256347", "RO", "9640235925634-7"},
        {"101000001", "RO", "101.00000-1"},
        {"29916162256", "TO", "29.91.616225-6"},
        {"79729809", "RJ", "79.729.80-9"},
        {"3716487050", "RS", "371/6487050"},
        {"9560423052", "PR", "956.04230-52"},
        {"ISENTO", "SP", "ISENTO"},
        {" isento", "SP", " isento"},
        {"12345", "XX", "12345"},
        {"110.042.490.114", "SP", "110.042.490.114"},
    };
    for (const auto& [ie, uf, expected] : cases) EXPECT_EQ(FormatStateRegistration(ie, uf), expected) << uf << ie;

    // An unknown state gets one asterisk per character. SP gives its full mask whatever the
    // length, while TO chooses between two by the length of the number.
    EXPECT_EQ(StateRegistrationMask("12345", "XX"), "*****");
    EXPECT_EQ(StateRegistrationMask("1", "SP"), "***.***.***.***");
    EXPECT_EQ(StateRegistrationMask("12345678901", "TO"), "**.**.******-*");
    EXPECT_EQ(StateRegistrationMask("123456789", "TO"), "**.***.***-*");
}

}  // namespace
}  // namespace vrel
