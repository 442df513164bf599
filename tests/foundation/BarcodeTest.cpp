// Postal codes against the state ranges, GTIN check digits and GS1 prefixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FiscalOracle.h"
#include "foundation/VrelValidador.h"

namespace vrel {
namespace {

// Tests one validator on postal codes and GTINs, mostly through two helpers that turn an outcome
// into a string: empty when the number is accepted, otherwise the exact message. Each helper call
// builds a new validator and sets the kind and options before the number, so no state passes from
// one case to the next. The tables therefore pin both the decision and its wording. Later tests
// compute check digits themselves, or take GTINs from an external script, to test the validator
// against a second source.
std::string CheckCep(const std::string& cep, const std::string& uf, bool adjust = false) {
    TVrelValidador v;
    v.SetTipoDocto(docCEP);
    v.SetAjustarTamanho(adjust);
    v.SetComplemento(uf);
    v.SetDocumento(cep);
    return v.Validar() ? std::string() : v.MsgErro();
}

std::string CheckGtin(const std::string& gtin, TVrelValTipoDocto kind = docGTIN, bool showDigit = false) {
    TVrelValidador v;
    v.SetTipoDocto(kind);
    v.SetExibeDigitoCorreto(showDigit);
    v.SetDocumento(gtin);
    return v.Validar() ? std::string() : v.MsgErro();
}

TEST(BarcodeCep, RangesOfTheStates) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"01310100", "", ""},
        {"01310-100", "SP", ""},
        {"01310100", " SP ", ""},
        {"01310100", "RJ", "CEP inválido para RJ !"},
        {"00123456", "", "CEP inválido !"},
        {"00999999", "SP", "CEP inválido para SP !"},
        {"01000000", "SP", ""},
        {"19999999", "SP", ""},
        {"76850000", "RO", ""},
        {"76850000", "GO", "CEP inválido para GO !"},
        {"78950000", "", "CEP inválido !"},
        {"78950000", "MT", "CEP inválido para MT !"},
        {"69350000", "RR", ""},
        {"69350000", "AM", "CEP inválido para AM !"},
        {"69500000", "AM", ""},
        {"73000000", "DF", ""},
        {"72900000", "GO", ""},
        {"99999999", "RS", ""},
        {"01310100", "EX", "CEP inválido para EX !"},
        {"01310100", "XX", "UF inválido: XX"},
        {"1310100", "", "CEP deve ter 8 dígitos. (Apenas números)"},
        {"0131010A", "", "CEP deve ter 8 dígitos. (Apenas números)"},
    };
    // The code and state are printed on failure because the loop reports the same source line for
    // every row.
    for (const auto& [cep, uf, expected] : cases) EXPECT_EQ(CheckCep(cep, uf), expected) << cep << " " << uf;

    // The table refuses these seven digits; with size adjustment on, the same input is accepted
    // for SP.
    EXPECT_EQ(CheckCep("1310100", "SP", true), "");
    // CheckCep hides its validator, so reading the complement back needs one built here.
    TVrelValidador v;
    v.SetTipoDocto(docCEP);
    v.SetComplemento("  SP ");
    v.SetDocumento("01310100");
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.Complemento(), "SP");  // stored back trimmed
}

// The sum weights digits 3, 1, 3 and so on from the right. For 789123456789 it is 135, so the
// check digit is 5 and an ending of 0 is refused.
TEST(BarcodeGtin, CheckDigitAndShape) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"7891234567895", ""},
        {"12345670", ""},
        {"036000291452", ""},
        {"17891234567892", ""},
        {"7891234567890", "Código GTIN inválido."},
        {"12345", "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
        {"123456789012345", "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
        {"789123456789A", "Código GTIN inválido, o código GTIN deve conter somente números."},
    };
    for (const auto& [gtin, expected] : cases) EXPECT_EQ(CheckGtin(gtin), expected) << gtin;
    EXPECT_EQ(CheckGtin("7891234567890", docGTIN, true), "Código GTIN inválido. Dígito calculado: 5");

    TVrelValidador v;
    v.SetTipoDocto(docGTIN);
    v.SetDocumento("7891234567895");
    EXPECT_TRUE(v.Validar());
    // The calculated digit can be read after a success too, not only inside the failure message.
    EXPECT_EQ(v.DigitoCalculado(), "5");
}

TEST(BarcodeGtin, PrefixAgainstTheGs1Ranges) {
    EXPECT_EQ(CheckGtin("7891234567895", docPrefixoGTIN), "");   // 789 Brazil
    EXPECT_EQ(CheckGtin("12345670", docPrefixoGTIN), "");        // GTIN-8: 123, in 060-139
    EXPECT_EQ(CheckGtin("036000291452", docPrefixoGTIN), "");    // UPC-A: 003
    EXPECT_EQ(CheckGtin("9780306406157", docPrefixoGTIN), "");   // ISBN 978
    EXPECT_EQ(CheckGtin("1500000000004", docPrefixoGTIN),
              "Prefixo \"150\" do GTIN \"1500000000004\" informado inválido");
    EXPECT_EQ(CheckGtin("3810000000002", docPrefixoGTIN),
              "Prefixo \"381\" do GTIN \"3810000000002\" informado inválido");
    // The message quotes the number as typed.
    EXPECT_EQ(CheckGtin("150.000.000.000-4", docPrefixoGTIN),
              "Prefixo \"150\" do GTIN \"150.000.000.000-4\" informado inválido");
    // A failing check digit stops before the prefix.
    EXPECT_EQ(CheckGtin("1500000000005", docPrefixoGTIN), "Código GTIN inválido.");
}

// Every three-digit prefix: 701 are accepted and 299 refused, matching the
// ranges of the GS1 table.
TEST(BarcodeGtin, PrefixTableCoversTheExpectedValues) {
    // Works out the check digit apart from the validator. For the body 1140000000000 the sum is 3
    // + 1 + 12 = 16, giving 4. The outer modulo turns 10 into 0 when the sum is a multiple of ten.
    const auto digitFor = [](const std::string& body) {
        int sum = 0;
        for (std::size_t i = 0; i < body.size(); ++i)
            sum += (body[body.size() - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
        return std::to_string((10 - sum % 10) % 10);
    };
    int accepted = 0;
    std::vector<int> refusedSample;
    for (int prefix = 0; prefix < 1000; ++prefix) {
        // Three prefix digits, nine zeros and the terminating null fill the 13 bytes exactly.
        char body[13];
        std::snprintf(body, sizeof body, "%03d000000000", prefix);
        // A GTIN-14 with indicator 1 keeps the prefix in characters 2-4.
        const std::string gtin = "1" + std::string(body, 12);
        // Any message counts as a refusal, so the check digit must be right for the totals to
        // speak of prefixes alone.
        if (CheckGtin(gtin + digitFor(gtin), docPrefixoGTIN).empty())
            ++accepted;
        else if (refusedSample.size() < 5)
            refusedSample.push_back(prefix);
    }
    EXPECT_EQ(accepted, 701);
    // Prefixes are tried in ascending order, so the sample holds the five lowest refused ones,
    // starting just after the range that ends at 139.
    EXPECT_EQ(refusedSample, (std::vector<int>{140, 141, 142, 143, 144}));
}

// GTINs of every length made valid by an independent implementation.
TEST(BarcodeOracle, GtinsFromPythonAreValid) {
    VREL_REQUIRE_PATH(std::filesystem::path(test::kSystemPython));
    const auto lines = test::RunFiscalOracle("check_digits.py", "31337 100");
    ASSERT_FALSE(lines.empty()) << "the oracle script failed";
    int checked = 0;
    for (const auto& f : lines) {
        // Records of other kinds in the script's output are passed over; the size test comes first
        // so that the indexing is valid.
        if (f.size() != 3 || f[0] != "gtin") continue;
        const std::string& gtin = f[2];
        EXPECT_EQ(CheckGtin(gtin), "") << gtin;
        std::string wrong = gtin;
        // Adding 3 modulo 10 always gives a different digit, such as 5 to 8 or 8 to 1, while
        // length and characters stay valid. Only the check digit can then cause the refusal.
        wrong.back() = static_cast<char>('0' + (wrong.back() - '0' + 3) % 10);
        EXPECT_EQ(CheckGtin(wrong), "Código GTIN inválido.") << wrong;
        ++checked;
    }
    // Pins the number of records compared, so output with few or no gtin lines cannot pass
    // unnoticed.
    EXPECT_EQ(checked, 400);
}

}  // namespace
}  // namespace vrel
