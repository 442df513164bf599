// States, the access key, numeric codes, code lists, XML field texts and the
// generic helpers of the fiscal layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "FiscalOracle.h"
#include "foundation/VrelValidador.h"
#include "foundation/vogAuxiliar.h"

namespace vrel {
namespace {

const std::string kKey = "35230112345678000195550010000001231102030406";

// The key with its last digit replaced by the right check digit.
std::string WithCheckDigit(std::string key) {
    int digit = -1;
    EXPECT_TRUE(CalcAccessKeyCheckDigit(key.substr(0, 43), digit));
    key[43] = static_cast<char>('0' + digit);
    return key;
}

TEST(AccessKeyStates, CodesAndAbbreviations) {
    const std::vector<std::pair<int, std::string>> states = {
        {12, "AC"}, {27, "AL"}, {16, "AP"}, {13, "AM"}, {29, "BA"}, {23, "CE"}, {53, "DF"},
        {32, "ES"}, {52, "GO"}, {21, "MA"}, {51, "MT"}, {50, "MS"}, {31, "MG"}, {15, "PA"},
        {25, "PB"}, {41, "PR"}, {26, "PE"}, {22, "PI"}, {33, "RJ"}, {24, "RN"}, {43, "RS"},
        {11, "RO"}, {14, "RR"}, {42, "SC"}, {35, "SP"}, {28, "SE"}, {17, "TO"},
    };
    for (const auto& [code, uf] : states) {
        EXPECT_EQ(UfCodeToAbbrev(code), uf);
        EXPECT_EQ(UfAbbrevToCode(uf), code);
        EXPECT_TRUE(IsValidUfCode(code));
        EXPECT_TRUE(IsValidUfAbbrev(uf));
    }
    int validCodes = 0;
    for (int code = -1; code < 200; ++code) validCodes += IsValidUfCode(code) ? 1 : 0;
    EXPECT_EQ(validCodes, 29);

    EXPECT_EQ(UfCodeToAbbrev(90), "DF");
    EXPECT_EQ(UfCodeToAbbrev(91), "DF");
    EXPECT_EQ(UfCodeToAbbrev(99), "");
    EXPECT_EQ(UfCodeToAbbrev(0), "");
    EXPECT_EQ(UfAbbrevToCode("EX"), 0);
    EXPECT_EQ(UfAbbrevToCode("sp"), 0);
    EXPECT_EQ(UfAbbrevToCode(""), 0);
    EXPECT_TRUE(IsValidUfAbbrev("EX"));
    EXPECT_FALSE(IsValidUfAbbrev("sp"));
    EXPECT_FALSE(IsValidUfAbbrev(""));
    EXPECT_FALSE(IsValidUfAbbrev("XX"));
}

TEST(AccessKey, CheckDigitNeedsExactly43Digits) {
    int digit = -1;
    EXPECT_TRUE(CalcAccessKeyCheckDigit(kKey.substr(0, 43), digit));
    EXPECT_EQ(digit, 6);
    EXPECT_TRUE(CalcAccessKeyCheckDigit("35 2301 12.345.678/0001-95 55 001 000000123 1 10203040", digit));
    EXPECT_EQ(digit, 6);
    EXPECT_FALSE(CalcAccessKeyCheckDigit(kKey, digit));  // 44 digits: computed, but not a 43-digit body
    EXPECT_EQ(digit, 6);
    EXPECT_FALSE(CalcAccessKeyCheckDigit(kKey.substr(0, 42), digit));
    EXPECT_EQ(digit, 0);
    EXPECT_FALSE(CalcAccessKeyCheckDigit("", digit));
    EXPECT_EQ(digit, 0);
}

TEST(AccessKey, ValidationOfEachPart) {
    EXPECT_TRUE(IsValidAccessKey(kKey));
    EXPECT_TRUE(IsValidAccessKey("3523 0112 3456 7800 0195 5500 1000 0001 2311 0203 0406"));
    EXPECT_TRUE(IsValidAccessKey("NFe" + kKey));
    for (char last = '0'; last <= '9'; ++last) {
        std::string key = kKey;
        key[43] = last;
        EXPECT_EQ(IsValidAccessKey(key), last == '6') << key;
    }
    EXPECT_FALSE(IsValidAccessKey(kKey.substr(0, 43)));
    EXPECT_FALSE(IsValidAccessKey(kKey + "0"));
    EXPECT_FALSE(IsValidAccessKey(""));

    // Each field broken, with the check digit made right again.
    std::string key = kKey;
    key.replace(0, 2, "99");  // no such state
    EXPECT_FALSE(IsValidAccessKey(WithCheckDigit(key)));
    key = kKey;
    key.replace(0, 2, "91");  // DF alias
    EXPECT_TRUE(IsValidAccessKey(WithCheckDigit(key)));
    key = kKey;
    key.replace(4, 2, "13");  // month 13
    EXPECT_FALSE(IsValidAccessKey(WithCheckDigit(key)));
    key = kKey;
    key.replace(4, 2, "00");
    EXPECT_FALSE(IsValidAccessKey(WithCheckDigit(key)));
    key = kKey;
    key.replace(18, 2, "96");  // CNPJ with a wrong digit
    EXPECT_FALSE(IsValidAccessKey(WithCheckDigit(key)));
    key = kKey;
    key.replace(6, 14, "00000000000000");
    EXPECT_FALSE(IsValidAccessKey(WithCheckDigit(key)));
}

TEST(AccessKey, IssuerWithCpf) {
    // Model 55, emission type 1, series 920: characters 10-20 are a CPF.
    std::string key = "3523010001234567890955920000000123110203040";
    key = WithCheckDigit(key + "0");
    EXPECT_EQ(IssuerDocumentFromAccessKey(key), "12345678909");
    EXPECT_TRUE(IsValidAccessKey(key));
    // The same digits read as a CNPJ (series 1) are no valid CNPJ.
    std::string cnpjKey = key;
    cnpjKey.replace(22, 3, "001");
    cnpjKey = WithCheckDigit(cnpjKey);
    EXPECT_EQ(IssuerDocumentFromAccessKey(cnpjKey), "00012345678909");
    EXPECT_FALSE(IsValidAccessKey(cnpjKey));

    // Emission type 3 decides by character 30 for models 55 and 65.
    std::string scan = "352301" "00012345678909" "55" "001" "000020123" "3" "10203040";
    scan = WithCheckDigit(scan + "0");
    EXPECT_EQ(EmissionTypeFromAccessKey(scan), 3);
    EXPECT_EQ(IssuerDocumentFromAccessKey(scan), "12345678909");
    EXPECT_TRUE(IsValidAccessKey(scan));
    std::string scanCnpj = scan;
    scanCnpj[29] = '1';
    EXPECT_EQ(IssuerDocumentFromAccessKey(scanCnpj), "00012345678909");

    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> byModel = {
        // model, series, emission type -> document
        {"57", "001", "3", "12345678909"},
        {"57", "920", "1", "00012345678909"},
        {"58", "920", "1", "12345678909"},
        {"58", "970", "1", "00012345678909"},
        {"55", "969", "1", "12345678909"},
        {"55", "909", "1", "00012345678909"},
        {"65", "910", "1", "12345678909"},
        {"01", "920", "1", "00012345678909"},
    };
    for (const auto& [model, series, emission, document] : byModel) {
        const std::string k = "352301" "00012345678909" + model + series + "000000123" + emission + "10203040" "0";
        ASSERT_EQ(k.size(), 44u);
        EXPECT_EQ(IssuerDocumentFromAccessKey(k), document) << model << series << emission;
    }
}

TEST(AccessKey, FieldsByModel) {
    EXPECT_EQ(ModelFromAccessKey(kKey), "55");
    EXPECT_EQ(UfCodeFromAccessKey(kKey), 35);
    EXPECT_EQ(SeriesFromAccessKey(kKey), 1);
    EXPECT_EQ(NumericCodeFromAccessKey(kKey), 10203040);
    EXPECT_EQ(EmissionTypeFromAccessKey(kKey), 1);
    EXPECT_EQ(CheckDigitFromAccessKey(kKey), 6);
    EXPECT_EQ(IssuerDocumentFromAccessKey(kKey), "12345678000195");

    // Model 59: a 9-digit equipment number as series, a 6-digit code.
    const std::string cfe = "35230112345678000195" "59" "900012345" "000077" "123456" "0";
    EXPECT_EQ(cfe.size(), 44u);
    EXPECT_EQ(SeriesFromAccessKey(cfe), 900012345);
    EXPECT_EQ(NumericCodeFromAccessKey(cfe), 123456);
    EXPECT_EQ(EmissionTypeFromAccessKey(cfe), 0);
    EXPECT_EQ(IssuerDocumentFromAccessKey(cfe), "12345678000195");

    // Model 66: one extra digit at 36, a 7-digit code.
    const std::string nf3e = "35230112345678000195" "66" "001" "000000123" "1" "9" "1234567" "0";
    EXPECT_EQ(nf3e.size(), 44u);
    EXPECT_EQ(SeriesFromAccessKey(nf3e), 1);
    EXPECT_EQ(NumericCodeFromAccessKey(nf3e), 1234567);
    EXPECT_EQ(EmissionTypeFromAccessKey(nf3e), 1);

    // The integer fields read the digits only; the model reads the text.
    const std::string spaced = "35 2301 12345678000195 55 001 000000123 1 10203040 6";
    EXPECT_EQ(SeriesFromAccessKey(spaced), 1);
    EXPECT_EQ(NumericCodeFromAccessKey(spaced), 10203040);
    EXPECT_EQ(CheckDigitFromAccessKey(spaced), 6);
    EXPECT_EQ(ModelFromAccessKey(spaced), "95");

    EXPECT_EQ(UfCodeFromAccessKey(""), 0);
    EXPECT_EQ(UfCodeFromAccessKey("x"), 0);
    EXPECT_EQ(CheckDigitFromAccessKey(""), 0);
    EXPECT_EQ(SeriesFromAccessKey("3523"), 0);
    EXPECT_EQ(ModelFromAccessKey("123"), "");
}

TEST(AccessKey, YearMonth) {
    EXPECT_TRUE(IsValidYearMonth("9901"));
    EXPECT_TRUE(IsValidYearMonth("0012"));
    EXPECT_FALSE(IsValidYearMonth("2313"));
    EXPECT_FALSE(IsValidYearMonth("2300"));
    EXPECT_FALSE(IsValidYearMonth("231"));
    EXPECT_FALSE(IsValidYearMonth("23011"));
    EXPECT_FALSE(IsValidYearMonth("2a01"));
}

// The access keys of the sample documents (the Id attribute and the chNFe of
// the protocol or event). 09 carries a wrong check digit. 01 was anonymised:
// its Id key has a consistent check digit but no valid state code (94) or
// month (73), and the copy in its protocol has a wrong check digit. The
// others are right.
TEST(AccessKey, SampleDocuments) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    const std::regex keyPattern(R"re((?:Id="NFe|<chNFe>)([0-9]{44}))re");
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::SamplesDir())) {
        if (entry.path().extension() != ".xml") continue;
        const std::string name = entry.path().filename().string();
        const std::string xml = test::ReadFile(entry.path());
        const bool anonymised = name.rfind("01_", 0) == 0;
        const bool wrongDigit = name.rfind("09_", 0) == 0;
        for (std::sregex_iterator it(xml.begin(), xml.end(), keyPattern), end; it != end; ++it) {
            const std::string key = (*it)[1];
            int digit = -1;
            ASSERT_TRUE(CalcAccessKeyCheckDigit(key.substr(0, 43), digit)) << name;
            const bool digitRight = digit == CheckDigitFromAccessKey(key);
            if (anonymised) {
                EXPECT_EQ(digitRight, key.rfind("94", 0) == 0) << name << " " << key;
                EXPECT_FALSE(IsValidAccessKey(key)) << name << " " << key;
            } else {
                EXPECT_EQ(digitRight, !wrongDigit) << name << " " << key;
                EXPECT_EQ(IsValidAccessKey(key), !wrongDigit) << name << " " << key;
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 8);
}

// Keys of valid CNPJ and CPF issuers built by an independent implementation.
TEST(AccessKeyOracle, KeysFromPythonAreValid) {
    VREL_REQUIRE_PATH(std::filesystem::path(test::kSystemPython));
    const auto lines = test::RunFiscalOracle("check_digits.py", "4455 150");
    ASSERT_FALSE(lines.empty()) << "the oracle script failed";
    int checked = 0;
    for (const auto& f : lines) {
        if (f.size() != 3 || (f[0] != "key" && f[0] != "keycpf")) continue;
        const std::string& key = f[2];
        int digit = -1;
        EXPECT_TRUE(CalcAccessKeyCheckDigit(key.substr(0, 43), digit));
        EXPECT_EQ(digit, key[43] - '0') << key;
        EXPECT_EQ(Modulo11CheckDigit(key.substr(0, 43), 2, 9), key.substr(43)) << key;
        EXPECT_TRUE(IsValidAccessKey(key)) << key;
        EXPECT_EQ(IssuerDocumentFromAccessKey(key).size(), f[0] == "key" ? 14u : 11u) << key;
        std::string wrong = key;
        wrong[43] = static_cast<char>('0' + (key[43] - '0' + 1) % 10);
        EXPECT_FALSE(IsValidAccessKey(wrong)) << wrong;
        ++checked;
    }
    EXPECT_EQ(checked, 300);
}

// The allocation-free issuer check inside IsValidAccessKey agrees with the
// validator component on random issuer numbers, valid and invalid.
TEST(AccessKey, IssuerCheckAgreesWithTheValidator) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> digit(0, 9);
    int validSeen = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string doc;
        for (int k = 0; k < 14; ++k) doc += static_cast<char>('0' + digit(rng));
        if (i % 2 == 0) {
            // Half of them with their check digits made right.
            doc.replace(12, 2, "00");
            TVrelValidador v;
            v.SetTipoDocto(docCNPJ);
            v.SetDocumento(doc);
            v.Validar();
            if (v.DigitoCalculado().size() == 2) doc.replace(12, 2, v.DigitoCalculado());
        }
        const bool cpfIssuer = i % 4 >= 2;
        std::string key = "352301" + doc + "55" + (cpfIssuer ? "930" : "001") + "000000123" "1" "10203040" "0";
        if (cpfIssuer) {
            // Characters 10-20 as a CPF; give every other one right digits.
            std::string cpf = key.substr(9, 11);
            if (i % 8 >= 6) {
                TVrelValidador v;
                v.SetTipoDocto(docCPF);
                v.SetDocumento(cpf.substr(0, 9) + "00");
                v.Validar();
                if (v.DigitoCalculado().size() == 2) cpf.replace(9, 2, v.DigitoCalculado());
                key.replace(9, 11, cpf);
            }
        }
        key = WithCheckDigit(key);
        const std::string issuer = IssuerDocumentFromAccessKey(key);
        const bool expected = issuer.size() == 11 ? CpfValidationError(issuer).empty()
                                                  : CnpjValidationError(issuer).empty();
        EXPECT_EQ(IsValidAccessKey(key), expected) << key;
        validSeen += expected ? 1 : 0;
    }
    EXPECT_GT(validSeen, 1000);
}

TEST(AccessKeyHelpers, RandomCodeAcceptance) {
    EXPECT_EQ(ForbiddenRandomCodes[0].size(), 20u);
    EXPECT_FALSE(IsAcceptableRandomCode(12345678, 1, 8));
    EXPECT_FALSE(IsAcceptableRandomCode(1234567, 1, 8));
    EXPECT_FALSE(IsAcceptableRandomCode(1234567, 1, 7));
    EXPECT_FALSE(IsAcceptableRandomCode(123456, 1, 7));
    EXPECT_TRUE(IsAcceptableRandomCode(123456, 1, 8));
    EXPECT_FALSE(IsAcceptableRandomCode(99999999, 1, 8));
    EXPECT_FALSE(IsAcceptableRandomCode(0, 1, 8));
    EXPECT_FALSE(IsAcceptableRandomCode(4242, 4242, 8));
    EXPECT_TRUE(IsAcceptableRandomCode(87654321, 1, 8));
    EXPECT_TRUE(IsAcceptableRandomCode(12345678, 1, 6));  // no row for six digits
    EXPECT_FALSE(IsAcceptableRandomCode(12345678, 12345678, 6));
}

TEST(AccessKeyCodeLists, CountryCodes) {
    EXPECT_EQ(CheckCountryCode(1058), 1);  // Brazil
    EXPECT_EQ(CheckCountryCode(132), 1);   // looked up as 0132
    EXPECT_EQ(CheckCountryCode(19), 0);    // not listed, check digit holds
    EXPECT_EQ(CheckCountryCode(1059), -1);
    EXPECT_EQ(CheckCountryCode(0), 0);     // remainder 0 and fourth digit 0
    EXPECT_EQ(CheckCountryCode(51058), 1); // the last four digits
    EXPECT_EQ(CheckCountryCode(-5), -1);
}

TEST(AccessKeyCodeLists, ServiceItemsAndModels) {
    int items = 0;
    for (int i = -1; i < 10000; ++i) items += IsServiceListItem(i) ? 1 : 0;
    EXPECT_EQ(items, 193);
    EXPECT_TRUE(IsServiceListItem(101));
    EXPECT_TRUE(IsServiceListItem(423));
    EXPECT_FALSE(IsServiceListItem(714));
    EXPECT_FALSE(IsServiceListItem(1707));
    EXPECT_TRUE(IsServiceListItem(4001));
    EXPECT_FALSE(IsServiceListItem(301));

    EXPECT_TRUE(IsValidReferencedModel(1, 2.0));
    EXPECT_TRUE(IsValidReferencedModel(2, 4.0));
    EXPECT_FALSE(IsValidReferencedModel(2, 3.10));
    EXPECT_FALSE(IsValidReferencedModel(3, 4.0));
    EXPECT_FALSE(IsValidReferencedModel(0, 4.0));
}

TEST(AccessKeyCodeLists, MunicipalityCodes) {
    // Real IBGE codes: Sao Paulo, Rio de Janeiro, Brasilia, Curitiba, Salvador,
    // Manaus, Teresina.
    for (int code : {3550308, 3304557, 5300108, 4106902, 2927408, 1302603, 2211001})
        EXPECT_TRUE(IsValidMunicipalityCode(code)) << code;
    EXPECT_FALSE(IsValidMunicipalityCode(3550307));
    EXPECT_TRUE(IsValidMunicipalityCode(2201919));  // listed although its digit would be 1
    EXPECT_FALSE(IsValidMunicipalityCode(2201918)); // shares six digits with a listed code
    EXPECT_TRUE(IsValidMunicipalityCode(9999999));
    EXPECT_FALSE(IsValidMunicipalityCode(9950308)); // no state 99
    EXPECT_FALSE(IsValidMunicipalityCode(3500006)); // digits 3-6 are 0000
    EXPECT_FALSE(IsValidMunicipalityCode(355030));
    EXPECT_FALSE(IsValidMunicipalityCode(0));
    EXPECT_FALSE(IsValidMunicipalityCode(-3550308));
}

TEST(AccessKeyCodeLists, Suframa) {
    EXPECT_TRUE(IsValidSuframaCode("100100104"));
    EXPECT_TRUE(IsValidSuframaCode("10.0100.104"));
    EXPECT_TRUE(IsValidSuframaCode("2001234599"));  // further digits ignored
    EXPECT_FALSE(IsValidSuframaCode("100100105"));
    EXPECT_FALSE(IsValidSuframaCode("10010010"));
}

TEST(AccessKeyXmlText, CleanForFields) {
    EXPECT_EQ(CleanXmlText(true, " a  &   b ", false, false, ""), "a &amp; b");
    EXPECT_EQ(CleanXmlText(false, " a  &   b ", false, false, ""), "a  &amp;   b");
    EXPECT_EQ(CleanXmlText(false, "<x a=\"1\">it's</x>", false, false, ""),
              "&lt;x a=&quot;1&quot;&gt;it&#39;s&lt;/x&gt;");
    EXPECT_EQ(CleanXmlText(false, "Ação Ñ", true, false, ""), "Acao N");
    EXPECT_EQ(CleanXmlText(false, "Ação", false, false, ""), "Ação");
    EXPECT_EQ(CleanXmlText(false, "a\r\nb\rc\nd", false, true, ";"), "a;b;c;d");
    EXPECT_EQ(CleanXmlText(false, "\t a \r\n", false, false, ""), "a");
    // Plain text: only blanks change.
    EXPECT_EQ(CleanXmlText(true, "  a  b   c  ", true, true, ";"), "a b c");
    EXPECT_EQ(CleanXmlText(false, "  a  b   c  ", true, true, ";"), "a  b   c");
    EXPECT_EQ(CleanXmlText(true, "   ", true, true, ";"), "");
    EXPECT_EQ(CleanXmlText(true, "", true, true, ";"), "");
    EXPECT_EQ(CleanXmlText(true, "x", true, true, ";"), "x");
}

TEST(AccessKeyXmlText, DecodeFields) {
    EXPECT_EQ(DecodeXmlText("  A &amp; B &lt;C&gt;  "), "A & B <C>");
    EXPECT_EQ(DecodeXmlText("<![CDATA[x<y]]>"), "x<y");
    EXPECT_EQ(DecodeXmlText("<![CDATA[a&amp;b]]>"), "a&amp;b");  // nothing else decoded
    EXPECT_EQ(DecodeXmlText("&#x41;"), "A");
    EXPECT_EQ(DecodeXmlText("&#x41;&#x42;&#x41;"), "ABA");
    EXPECT_EQ(DecodeXmlText("caf&#xE9;"), "café");   // hexadecimal references: the code point
    EXPECT_EQ(DecodeXmlText("&#x20AC;&#x20ac;&#x1F600;"), "€€\U0001F600");
    EXPECT_EQ(DecodeXmlText("&#xZZ;x"), "&#xZZ;x");  // no reference: kept
    EXPECT_EQ(DecodeXmlText("a&#x4"), "a&#x4");
    EXPECT_EQ(DecodeXmlText("&#x1;&#xFFFE;&#x110000;"), "&#x1;&#xFFFE;&#x110000;");
    EXPECT_EQ(DecodeXmlText("&amp;lt;"), "&lt;");    // decoded once, never twice
    EXPECT_EQ(DecodeXmlText("&amp;amp;&amp;#x41;"), "&amp;&#x41;");
    EXPECT_EQ(DecodeXmlText("&quot;&#39;"), "\"'");
    EXPECT_EQ(DecodeXmlText("&#233;"), "é");        // decimal references: the code point
    EXPECT_EQ(DecodeXmlText("caf&#233; &#8364;&#65;"), "café €A");
    EXPECT_EQ(DecodeXmlText("&amp;#233;"), "&#233;");  // decoded once
    EXPECT_EQ(DecodeXmlText("&#233 &#; &#1;&#99999999;"), "&#233 &#; &#1;&#99999999;");  // no reference: kept
    EXPECT_EQ(DecodeXmlText("D&apos;Avila"), "D'Avila");  // all five predefined entities
    // References of any length: leading zeros are legal XML.
    EXPECT_EQ(DecodeXmlText("2&#000000054;"), "26");
    EXPECT_EQ(DecodeXmlText("&#000000053;00.00"), "500.00");
    EXPECT_EQ(DecodeXmlText("&#x00000000000041;&#0000000000000000000000000233;"), "Aé");
    // A value beyond the last character is no character, however it is
    // written (not wrapped around: 2^64 + 65 is not "A").
    EXPECT_EQ(DecodeXmlText("&#0001114112;&#x00110000;&#18446744073709551681;&#x10000000000000041;"),
              "&#0001114112;&#x00110000;&#18446744073709551681;&#x10000000000000041;");
    EXPECT_EQ(DecodeXmlText("&#x10FFFF;"), "\U0010FFFF");
    // The characters of a whole text, without trimming or CDATA unwrapping.
    EXPECT_EQ(DecodeXmlCharacters(" &lt;a&gt;&amp;lt;&apos; <![CDATA[&amp;]]> "), " <a>&lt;' <![CDATA[&]]> ");
    // CDATA sections are taken as they stand, the text around them decoded.
    EXPECT_EQ(DecodeXmlText("<![CDATA[A]]> &amp; B"), "A & B");
    EXPECT_EQ(DecodeXmlText("&lt;<![CDATA[&lt;]]>&gt;<![CDATA[x]]>&#233;"), "<&lt;>xé");
    EXPECT_EQ(DecodeXmlText("&amp;<![CDATA[a&amp;b"), "&a&amp;b");  // a section without its end runs to the end
}

TEST(AccessKeyXmlText, CharactersXmlCannotHold) {
    EXPECT_TRUE(IsXmlChar(U'\t'));
    EXPECT_FALSE(IsXmlChar(0x0B));
    EXPECT_FALSE(IsXmlChar(0xFFFE));
    EXPECT_TRUE(IsXmlChar(0x10FFFF));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\tb\r\nc", "a\tb\r\nc"},           // tab and line breaks are XML characters
        {"a\x01\x0B\x1F b", "a b"},             // control characters left out
        {"x\xEF\xBF\xBEy\xEF\xBF\xBF", "xy"},   // U+FFFE and U+FFFF
        {"S\xE3o", "S\uFFFDo"},                  // not UTF-8
        {"ação \xEF\xBF\xBD", "ação \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(XmlCharsOnly(c.in), c.out) << c.in;
}

TEST(AccessKeyHelpers, GenericHelpers) {
    EXPECT_EQ(IntToFixedWidth(7, 3), "007");
    EXPECT_EQ(IntToFixedWidth(12345, 4), "2345");
    EXPECT_EQ(IntToFixedWidth(-5, 3), "0-5");
    EXPECT_EQ(IntToFixedWidth(5, 0), "");

    EXPECT_EQ(ChooseVariant(true, std::string("a"), std::string("b")), "a");
    EXPECT_EQ(ChooseVariant(false, 1.5, 2.5), 2.5);

    EXPECT_TRUE(IsDigitsText("0123"));
    EXPECT_FALSE(IsDigitsText(""));
    EXPECT_FALSE(IsDigitsText("12a"));

    const std::string list = "|?xml version|NFe xmlns|infNFe versao|obsCont|obsFisco|";
    EXPECT_TRUE(StartsWithListedItem("NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"", list));
    EXPECT_TRUE(StartsWithListedItem("obsFisco xCampo=\"a\"", list));
    EXPECT_FALSE(StartsWithListedItem("NF", list));
    EXPECT_FALSE(StartsWithListedItem("det nItem=\"1\"", list));
    EXPECT_FALSE(StartsWithListedItem("abc", "|x|abc"));   // no closing bar: never tested
    EXPECT_TRUE(StartsWithListedItem("abc", "||abc|"));    // empty items are skipped
    EXPECT_FALSE(StartsWithListedItem("abc", "||"));

    EXPECT_EQ(PosFrom("a", "banana", 1), 2);
    EXPECT_EQ(PosFrom("a", "banana", 3), 4);
    EXPECT_EQ(PosFrom("a", "banana", 7), 0);
    EXPECT_EQ(PosFrom("", "banana", 1), 0);
    EXPECT_EQ(PosFrom("ã", "cãoã", 3), 4);
}

}  // namespace
}  // namespace vrel
