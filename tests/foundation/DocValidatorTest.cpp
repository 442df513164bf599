// The document-number validator: the check digit calculator, the kinds that
// need no table, the component's error reporting and the one-call wrappers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FiscalOracle.h"
#include "foundation/VrelValidador.h"
#include "foundation/vogAuxiliar.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// Exercises the document validator from the check digit calculator up to the one-call wrappers.
// Most cases go through Check, which configures a new TVrelValidador, runs Validar and returns the
// error text, with an empty string meaning valid. Tests of state, events and ownership drive the
// component directly, because they depend on what it keeps between calls. The last test compares
// the CPF and CNPJ rules with numbers produced by an external script.
struct KindCase {
    TVrelValTipoDocto kind;
    std::string document;
    std::string expectedError;  // empty: valid
};

// A new component for each call keeps one case's state out of the next. The kind is set before the
// document because cleaning depends on it: an e-mail keeps its dots and dashes, a CPF does not.
std::string Check(TVrelValTipoDocto kind, const std::string& document, bool showDigit = false,
                  bool adjust = false) {
    TVrelValidador v;
    v.SetTipoDocto(kind);
    v.SetExibeDigitoCorreto(showDigit);
    v.SetAjustarTamanho(adjust);
    v.SetDocumento(document);
    return v.Validar() ? std::string() : v.MsgErro();
}

TEST(DocValidatorCalc, WeightsWrapAndFormulasReduceTheSum) {
    TVrelCalcDigito calc;
    EXPECT_EQ(calc.MultiplicadorInicial(), 2);
    EXPECT_EQ(calc.MultiplicadorFinal(), 9);
    EXPECT_EQ(calc.FormulaDigito(), frModulo11);

    // 1..9 weighed 2..9 from the right, then 2 again for the first digit.
    calc.SetDocumento("123456789");
    calc.Calcular();
    // The rightmost 9 takes weight 2, the next digit 3, and so on until 2 takes 9; the leading 1
    // starts again at 2. The sum is 202, which leaves 4 modulo 11 and gives digit 7.
    EXPECT_EQ(calc.SomaDigitos(), 1 * 2 + 2 * 9 + 3 * 8 + 4 * 7 + 5 * 6 + 6 * 5 + 7 * 4 + 8 * 3 + 9 * 2);
    EXPECT_EQ(calc.ModuloFinal(), calc.SomaDigitos() % 11);
    EXPECT_EQ(calc.DigitoFinal(), calc.ModuloFinal() < 2 ? 0 : 11 - calc.ModuloFinal());

    // Descending multipliers wrap back to the first one.
    calc.SetMultiplicadorInicial(3);
    calc.SetMultiplicadorFinal(1);
    calc.SetDocumento("1111");
    calc.Calcular();
    // The range 3 down to 1 is used up after three digits, so the fourth weighs 3 again.
    EXPECT_EQ(calc.SomaDigitos(), 3 + 2 + 1 + 3);

    // A current multiplier inside the range is where the walk starts.
    calc.CalculoPadrao();
    calc.SetMultiplicadorAtual(5);
    calc.SetDocumento("11");
    calc.Calcular();
    EXPECT_EQ(calc.SomaDigitos(), 5 + 6);
    // Calcular leaves the starting multiplier as it was set, not where the walk ended.
    EXPECT_EQ(calc.MultiplicadorAtual(), 5);

    // Modulus 10 adds the digits of a two-digit product; non-digits weigh 0
    // but still take a multiplier.
    calc.CalculoPadrao();
    calc.SetFormulaDigito(frModulo10);
    calc.SetMultiplicadorInicial(2);
    calc.SetMultiplicadorFinal(1);
    calc.SetDocumento("9x9");
    calc.Calcular();
    // Each 9 weighs 2, and 18 counts as 1 + 8; the x takes weight 1 and adds nothing. The sum 18
    // leaves 8 modulo 10, so the digit is 10 - 8 = 2.
    EXPECT_EQ(calc.SomaDigitos(), (1 + 8) + 0 + (1 + 8));
    EXPECT_EQ(calc.ModuloFinal(), 8);
    EXPECT_EQ(calc.DigitoFinal(), 2);
}

TEST(DocValidatorCalc, Modulo11CheckDigitOfAnAccessKeyBody) {
    // The weighted sum is 500, which leaves 5 modulo 11, and 11 - 5 = 6.
    EXPECT_EQ(Modulo11CheckDigit("3523011234567800019555001000000123110203040", 2, 9), "6");
    // Remainders 0 and 1 give digit 0.
    EXPECT_EQ(Modulo11CheckDigit("0", 2, 9), "0");
    EXPECT_EQ(Modulo11CheckDigit("6", 2, 9), "0");  // 12 mod 11 = 1
}

TEST(DocValidator, KindsAcceptValidAndNameTheFault) {
    // Messages are compared in full, punctuation included, since a kind can have several: a CPF of
    // one repeated digit ends in " !", a wrong check digit in a full stop. A wrong length or a
    // stray letter is reported as a length fault for CPF, before any digit is compared. Lower-case
    // states and plates pass because cleaning upper-cases them.
    const std::vector<KindCase> cases = {
        {docCPF, "123.456.789-09", ""},
        {docCPF, "111.111.111-11", "CPF inválido !"},
        {docCPF, "123.456.789-00", "CPF inválido."},
        {docCPF, "1234567890", "CPF deve ter 11 dígitos. (Apenas números)"},
        {docCPF, "1234567890A", "CPF deve ter 11 dígitos. (Apenas números)"},
        {docCNPJ, "12.345.678/0001-95", ""},
        {docCNPJ, "00.000.000/0000-00", "CNPJ inválido."},
        {docCNPJ, "12.345.678/0001-96", "CNPJ inválido."},
        {docCNPJ, "1234567800019", "CNPJ deve ter 14 dígitos. (Apenas números)"},
        {docCAEPF, "123.456.789/001-00", ""},
        {docCAEPF, "12345678900188", "CAEPF inválido."},
        {docCAEPF, "00000000000000", "CAEPF inválido."},
        {docCAEPF, "123", "CAEPF deve ter 14 dígitos. (Apenas números)"},
        {docUF, "SP", ""},
        {docUF, "EX", ""},
        {docUF, "sp", ""},
        {docUF, "XX", "UF inválido: XX"},
        {docNumCheque, "1234560", ""},
        {docNumCheque, "0009997", ""},
        {docNumCheque, "1234561", "Número de Cheque inválido."},
        {docNumCheque, "12A4561", "Digite apenas os números do Cheque"},
        {docPIS, "120.56412.54-5", ""},
        {docPIS, "10000000008", ""},
        {docPIS, "12056412546", "PIS inválido."},
        {docPIS, "1205641254", "PIS deve ter 11 dígitos. (Apenas números)"},
        {docCartaoCredito, "4111111111111111", ""},
        {docCartaoCredito, "5555555555554444", ""},
        {docCartaoCredito, "6011111111111117", ""},
        {docCartaoCredito, "378282246310005", ""},  // 15 digits
        {docCartaoCredito, "371449635398431", ""},
        {docCartaoCredito, "4222222222222", ""},    // 13 digits
        {docCartaoCredito, "378282246310006", "Numero do Cartão Inválido."},
        {docCartaoCredito, "4111111111111112", "Numero do Cartão Inválido."},
        {docCartaoCredito, "4111 1111", "Cartão deve ter apenas Números"},
        {docSuframa, "100100104", ""},
        {docSuframa, "2001234590", ""},  // digits after the ninth are ignored
        {docSuframa, "100100105", "Número SUFRAMA inválido."},
        {docSuframa, "10010010", "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)"},
        {docRenavam, "00639187501", ""},
        {docRenavam, "12345678900", ""},
        {docRenavam, "00639187502", "RENAVAM inválido."},
        {docRenavam, "639187501", "RENAVAM deve ter 11 dígitos. (Apenas números)"},
        {docCNH, "11111111111", "C.N.H. não deve conter números repetidos !"},
        {docCNH, "1234567890", "C.N.H. deve ter 11 dígitos. (Apenas números)"},
        {docPlacaMercosul, "ABC1D23", ""},
        {docPlacaMercosul, "ABC1234", ""},
        {docPlacaMercosul, "ABC-1234", ""},
        {docPlacaMercosul, "abc1d23", ""},
        {docPlacaMercosul, "ABC12345", "Placa deve ter 7 dígitos. (Somente letras e números)"},
        {docPlacaMercosul, "ABC 123", "Placa deve ter 7 dígitos. (Somente letras e números)"},
        {docCNS, "123456789010000", ""},
        {docCNS, "200000000010009", ""},
        {docCNS, "100000000060018", ""},  // remainder 1: the "001" form
        {docCNS, "898001001875232", ""},
        {docCNS, "700000000000013", ""},
        {docCNS, "700000000000014", "O número do Cartão Nacional do SUS informado é inválido!"},
        {docCNS, "123456789010001", "O número do Cartão Nacional do SUS informado é inválido!"},
        {docCNS, "300000000000000", "O número do Cartão Nacional do SUS informado é inválido!"},
        {docCNS, "12345678901000", "O número do Cartão Nacional do SUS deve ter 15 dígitos"},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(Check(c.kind, c.document), c.expectedError) << "kind " << int(c.kind) << " " << c.document;
    }
}

TEST(DocValidator, CnhCheckDigitsIncludingTheCorrection) {
    // 0 and 0 are the digits of 123456789; 987654321 has r1 = 10, which makes
    // the first digit 0 and corrects the second by -2 (11 - 2 = 9).
    EXPECT_EQ(Check(docCNH, "12345678900"), "");
    // The leading nine digits match the valid case above, so only the check digits can cause this
    // failure.
    EXPECT_EQ(Check(docCNH, "12345678922"), "C.N.H. Inválida !!");
    EXPECT_EQ(Check(docCNH, "98765432109"), "");
    EXPECT_EQ(Check(docCNH, "98765432100"), "C.N.H. Inválida !!");
    // Weights 9 down to 1 on 111111112 give 46, remainder 2; weights 1 up to 9 give 54, remainder
    // 10, which counts as 0. The final 2 and 0 also keep the number clear of the repeated-digit
    // rule.
    EXPECT_EQ(Check(docCNH, "11111111220"), "");
}

TEST(DocValidator, ShownDigitsFollowEachKindsLabel) {
    // Weights 2 to 10 on 123456789 give 210, remainder 1, so the first digit is 0. With that 0
    // appended, weights 2 to 11 give 255, remainder 2, so the second is 9.
    EXPECT_EQ(Check(docCPF, "123.456.789-00", true), "CPF inválido... Dígito calculado: 09");
    // The accent in "Digito" and the wording of the label differ between kinds, and the comparison
    // is exact.
    EXPECT_EQ(Check(docCNPJ, "12345678000196", true), "CNPJ inválido... Digito calculado: 95");
    // The modulus 11 steps alone would yield 88; CAEPF adds 12 to the pair and keeps the last two
    // digits of 100, hence 00.
    EXPECT_EQ(Check(docCAEPF, "12345678900188", true), "CAEPF inválido... Digito calculado: 00");
    // 123456 weighed 2 to 7 from the right gives 77, which leaves no remainder, so the digit is 0.
    EXPECT_EQ(Check(docNumCheque, "1234561", true), "Número de Cheque inválido... Dígito correto: 0");
    EXPECT_EQ(Check(docPIS, "12056412546", true), "PIS inválido... Dígito calculado: 5");
    EXPECT_EQ(Check(docSuframa, "100100105", true), "Número SUFRAMA inválido. Dígito calculado: 4");
    // The ten leading digits give 230, remainder 10, and 11 - 10 = 1.
    EXPECT_EQ(Check(docRenavam, "00639187502", true), "RENAVAM inválido... Dígito calculado: 1");
    // Doubling every second digit from the right of the first fifteen gives 29, so 1 is needed to
    // reach a multiple of ten.
    EXPECT_EQ(Check(docCartaoCredito, "4111111111111112", true),
              "Numero do Cartão Inválido... Dígito calculado: 1");
}

TEST(DocValidator, AdjustSizePadsOrCutsBeforeChecking) {
    EXPECT_EQ(Check(docCNPJ, "1234567800019", false, false), "CNPJ deve ter 14 dígitos. (Apenas números)");
    // 01234567800019 is not the same company, but it has 14 digits now.
    EXPECT_NE(Check(docCNPJ, "1234567800019", false, true), "CNPJ deve ter 14 dígitos. (Apenas números)");
    EXPECT_EQ(Check(docCPF, "2345678992", false, true), "");  // 02345678992
    // Numbers that are too short gain zeros on the left, while those that are too long lose digits
    // on the right.
    EXPECT_EQ(Check(docPIS, "120564125450", false, true), "");  // cut to the first 11

    TVrelValidador v;
    v.SetTipoDocto(docCPF);
    v.SetAjustarTamanho(true);
    v.SetDocumento("2345678992");
    EXPECT_TRUE(v.Validar());
    // DoctoValidado returns the padded number, not the text that was set.
    EXPECT_EQ(v.DoctoValidado(), "02345678992");
    // Both CPF check digits are returned together, as one text.
    EXPECT_EQ(v.DigitoCalculado(), "92");
}

TEST(DocValidator, EmailRules) {
    // The invalid addresses each target a rule of their own, so a failure points to the rule that
    // changed. The seven-character one is well formed apart from its length.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"fulano@empresa.com.br", true},
        {"a.b-c_d@x.io", true},
        {"a@b.com", false},            // 7 characters
        {"ful ano@empresa.com", false},  // blank
        {"fulano@empresa..com", false},
        {"fu@lano@empresa.com", false},
        {"fulano@empresa.com.", false},
        {".fulano@empresa.com", false},
        {"fulano.silva@empresa", false},  // its only dot lies before the at-sign
        {"fulano@.empresa.com", false},
        {"fulano.@empresa.com", false},
        {"joão@empresa.com.br", false},
        {"fulano@empresa.com;", false},
        {"fulano@empresa.com|x", false},
        {"fulano#1@empresa.com", false},
    };
    for (const auto& [address, valid] : cases) {
        // The loop checks only whether there is an error; two exact messages are compared after
        // it.
        const std::string error = Check(docEmail, address);
        if (valid)
            EXPECT_EQ(error, "") << address;
        else
            EXPECT_NE(error, "") << address;
    }
    EXPECT_EQ(Check(docEmail, "a@b.com"), "e-mail não pode conter menos do que 8 caracteres!");
    EXPECT_EQ(Check(docEmail, "fulano@empresa..com"), "e-mail inválido!");
    // Cleaning of an e-mail only trims: the dots and dashes stay.
    TVrelValidador v;
    v.SetTipoDocto(docEmail);
    v.SetDocumento("  a.b-c@x.com.br ");
    // The cleaned text is available without a call to Validar.
    EXPECT_EQ(v.DoctoValidado(), "a.b-c@x.com.br");
}

TEST(DocValidator, EmptyNumberAndStateOfTheComponent) {
    TVrelValidador v;
    v.SetTipoDocto(docCPF);
    v.SetDocumento("");
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.MsgErro(), "CPF não pode ser vazio.");
    // The same empty number now passes, and the message left by the failed call is cleared.
    v.SetPermiteVazio(true);
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.MsgErro(), "");

    v.SetTipoDocto(docInscEst);
    v.SetPermiteVazio(false);
    v.SetDocumento("./-");  // nothing left after cleaning
    EXPECT_FALSE(v.Validar());
    // Emptiness is judged on the cleaned text, and the message names the kind.
    EXPECT_EQ(v.MsgErro(), "Inscrição Estadual não pode ser vazio.");

    TVrelValidador w;
    // No kind is set on w, and its default accepts this CPF.
    w.SetDocumento("123.456.789-09");
    // Until Validar has run, MsgErro holds this notice, so an empty message cannot be mistaken for
    // a passed check.
    EXPECT_EQ(w.MsgErro(), "Função Validar não foi chamada");
    EXPECT_EQ(w.DoctoValidado(), "12345678909");
    EXPECT_TRUE(w.Validar());
    EXPECT_EQ(w.DigitoCalculado(), "09");
    // Setting a different number clears the computed digits again.
    w.SetDocumento("111");
    // Otherwise the 09 of the previous number would appear to belong to the new one.
    EXPECT_EQ(w.DigitoCalculado(), "");
    EXPECT_EQ(w.MsgErro(), "Função Validar não foi chamada");

    // Cleaning drops the characters of IgnorarChar and upper-cases the rest.
    w.SetIgnorarChar(" ");
    w.SetTipoDocto(docUF);
    w.SetDocumento(" s p ");
    EXPECT_EQ(w.DoctoValidado(), "SP");
    EXPECT_TRUE(w.Validar());
}

TEST(DocValidator, EventAndExceptionCarryTheMessage) {
    TVrelValidador v;
    std::vector<std::string> seen;
    v.SetOnMsgErro([&seen](const std::string& m) { seen.push_back(m); });
    v.SetTipoDocto(docCPF);
    v.SetDocumento("123.456.789-00");
    EXPECT_FALSE(v.Validar());
    // The handler runs once per failed validation.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "CPF inválido.");

    v.SetRaiseExcept(true);
    try {
        v.Validar();
        // Reached only when Validar returns normally; FAIL then ends the test.
        FAIL() << "an invalid number must raise with RaiseExcept";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "CPF inválido.");
    }
    // The handler still runs when RaiseExcept is on, so the same failure is both reported and
    // raised.
    EXPECT_EQ(seen.size(), 2u);
    v.SetDocumento("123.456.789-09");
    EXPECT_TRUE(v.Validar());
    // A valid number neither calls the handler nor raises.
    EXPECT_EQ(seen.size(), 2u);

    TVrelValidador bad;
    bad.SetTipoDocto(static_cast<TVrelValTipoDocto>(200));
    bad.SetDocumento("1");
    try {
        // An unknown kind raises even though RaiseExcept was not set on this component.
        bad.Validar();
        FAIL() << "an unknown kind must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Tipo de documento informado inválido!");
    }
    bad.SetDocumento("");
    // The empty check comes before the kind is looked at, so the same unknown kind returns false
    // here, with the general word "Documento" in the message.
    EXPECT_FALSE(bad.Validar());
    EXPECT_EQ(bad.MsgErro(), "Documento não pode ser vazio.");
}

TEST(DocValidator, OwnerDestroysTheComponent) {
    TComponent owner;
    // Passing the owner hands over the lifetime: owner deletes v when it leaves scope, so the test
    // must not delete it too.
    auto* v = new TVrelValidador(&owner);
    EXPECT_EQ(v->Owner(), &owner);
    EXPECT_EQ(owner.ComponentCount(), 1);
    v->SetDocumento("12345678909");
    EXPECT_TRUE(v->Validar());
}  // owner frees the validator (leak checkers would notice otherwise)

TEST(DocValidator, FormatarUsesTheKindsMask) {
    TVrelValidador v;
    // The fields are kind, document, complement and expected text. The state registration needs
    // its state as complement to pick a mask. The cheque number is first filled to seven digits,
    // so 1234 becomes 0001234 and then 000123-4. SUFRAMA and GTIN come out as bare digits.
    const std::vector<std::tuple<TVrelValTipoDocto, std::string, std::string, std::string>> cases = {
        {docCPF, "12345678909", "", "123.456.789-09"},
        {docCNPJ, "12345678000195", "", "12.345.678/0001-95"},
        {docCAEPF, "12345678900100", "", "123.456.789/001-00"},
        {docInscEst, "110042490114", "SP", "110.042.490.114"},
        {docNumCheque, "1234", "", "000123-4"},
        {docPIS, "12056412545", "", "12.05641.254.5"},
        {docCEP, "01310100", "", "01310-100"},
        {docPlacaMercosul, "abc1d23", "", "ABC-1D23"},
        {docSuframa, "100.100.104", "", "100100104"},
        {docGTIN, "7891234567895", "", "7891234567895"},
    };
    for (const auto& [kind, document, complement, expected] : cases) {
        v.SetTipoDocto(kind);
        v.SetDocumento(document);
        // Set in every round, even when empty, because v is reused and "SP" would otherwise carry
        // over to the following kinds.
        v.SetComplemento(complement);
        EXPECT_EQ(v.Formatar(), expected) << document;
    }
}

TEST(DocValidator, WrappersReturnEmptyForValidNumbers) {
    EXPECT_EQ(CpfValidationError("123.456.789-09"), "");
    EXPECT_EQ(CpfValidationError(""), "CPF não pode ser vazio.");
    EXPECT_EQ(CnpjValidationError("12.345.678/0001-95"), "");
    EXPECT_EQ(CnpjValidationError("12.345.678/0001-00"), "CNPJ inválido.");
    EXPECT_EQ(CpfOrCnpjValidationError("12.345.678/0001-95"), "");
    EXPECT_EQ(CpfOrCnpjValidationError("123.456.789-09"), "");
    // The length picks the kind: ten digits are judged as a CPF, twelve as a CNPJ, and the message
    // follows that choice.
    EXPECT_EQ(CpfOrCnpjValidationError("1234567890"), "CPF deve ter 11 dígitos. (Apenas números)");
    EXPECT_EQ(CpfOrCnpjValidationError("123456789012"), "CNPJ deve ter 14 dígitos. (Apenas números)");
    EXPECT_EQ(DocumentValidationError(docUF, "XX"), "UF inválido: XX");
    EXPECT_EQ(StateRegistrationValidationError("110.042.490.114", "SP"), "");
    EXPECT_EQ(GtinValidationError("7891234567895"), "");
    EXPECT_EQ(GtinPrefixValidationError("7891234567895"), "");

    EXPECT_TRUE(IsValidCpf("123.456.789-09"));
    // The yes-or-no wrappers treat an empty number as invalid.
    EXPECT_FALSE(IsValidCpf(""));
    EXPECT_TRUE(IsValidCnpj("12345678000195"));
    EXPECT_FALSE(IsValidCnpj("12345678000194"));
    EXPECT_TRUE(IsValidCpfOrCnpj("12345678909"));
    // The word ISENTO, for a taxpayer exempt from registration, passes without a state.
    EXPECT_TRUE(IsValidStateRegistration("ISENTO", ""));
    EXPECT_FALSE(IsValidStateRegistration("110042490115", "SP"));
    EXPECT_TRUE(IsValidGtin("12345670"));
    // The check digit is right (1 + 5 * 3 = 16, and 4 more make 20), so the number passes as a
    // GTIN, while the prefix check below refuses it.
    EXPECT_TRUE(IsValidGtin("1500000000004"));
    EXPECT_FALSE(IsValidGtinPrefix("1500000000004"));
}

// CPF and CNPJ numbers made valid by an independent implementation of the
// published rules: each must pass, and each with a wrong last digit must fail.
TEST(DocValidatorOracle, CpfAndCnpjFromPythonAreValid) {
    VREL_REQUIRE_PATH(std::filesystem::path(test::kSystemPython));
    const auto lines = test::RunFiscalOracle("check_digits.py", "2024 150");
    ASSERT_FALSE(lines.empty()) << "the oracle script failed";
    int checked = 0;
    for (const auto& f : lines) {
        // Lines of any other shape are skipped; the count at the end catches output that was
        // skipped too freely.
        if (f.size() != 3 || (f[0] != "cpf" && f[0] != "cnpj")) continue;
        const std::string& number = f[2];
        std::string wrong = number;
        // Adding 1 modulo 10 always yields a different digit, with 9 becoming 0, so the last check
        // digit is certain to be wrong.
        wrong.back() = static_cast<char>('0' + (wrong.back() - '0' + 1) % 10);
        if (f[0] == "cpf") {
            EXPECT_EQ(CpfValidationError(number), "") << number;
            EXPECT_EQ(CpfValidationError(wrong), "CPF inválido.") << wrong;
            // The masked form must pass too, which ties FormatCpf to the cleaning done before
            // validation.
            EXPECT_EQ(CpfValidationError(FormatCpf(number)), "") << FormatCpf(number);
        } else {
            EXPECT_EQ(CnpjValidationError(number), "") << number;
            EXPECT_EQ(CnpjValidationError(wrong), "CNPJ inválido.") << wrong;
            EXPECT_EQ(CnpjValidationError(FormatCnpj(number)), "") << FormatCnpj(number);
        }
        ++checked;
    }
    // Without this total, a script that printed few usable lines would let the test pass with
    // little checked.
    EXPECT_EQ(checked, 300);
}

}  // namespace
}  // namespace vrel
