// Display masks of document numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/VrelValidador.h"

namespace vrel {
namespace {

// Pins the display forms of phones, taxpayer numbers, plates, cheques and postal codes by
// comparing whole returned strings with literals. ApplyMask is tested first because its
// right-aligned, zero-padded fill is the pattern that many of the later results show, while postal
// codes are completed on the right instead. The tests share no state, so they can run in any
// order.
TEST(Masks, ApplyMaskFillsFromTheRight) {
    EXPECT_EQ(ApplyMask("123", "**-*"), "12-3");
    // Five characters for three places: the leftmost are dropped and 345 is kept.
    EXPECT_EQ(ApplyMask("12345", "**-*"), "34-5");
    EXPECT_EQ(ApplyMask("1", "**-*"), "00-1");
    // The input is trimmed before filling; otherwise the two places would take the trailing
    // blanks.
    EXPECT_EQ(ApplyMask("  12  ", "(*)*"), "(1)2");
    EXPECT_EQ(ApplyMask("", "*.*"), "0.0");
    EXPECT_EQ(ApplyMask("ção", "*-**"), "ç-ão");  // characters, not bytes
    EXPECT_EQ(ApplyMask("123", "abc"), "abc");
}

TEST(Masks, PhoneNumbers) {
    // Each row is phone, default area code, expected text. The number of digits selects the
    // layout, so "123" is padded to eight digits, while text without a significant digit gives an
    // empty result even when an area is supplied.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"(11) 98765-4321", "", "(11)98765-4321"},
        {"0800 123 4567", "", "0800-123-4567"},
        {"3333-4444", "", "3333-4444"},
        {"3333-4444", "21", "(21)3333-4444"},
        {"98765-4321", "", "98765-4321"},
        {"98765-4321", "11", "(11)98765-4321"},
        {"55 11 98765 4321", "", "+55(11)98765-4321"},
        {"55 11 3333 4444", "", "+55(11)3333-4444"},
        {"55 011 3333 4444", "", "+55(11)3333-4444"},   // country code and a zero-prefixed number
        {"(011) 3333-4444", "", "(11)3333-4444"},
        {"000", "", ""},
        {"", "21", ""},
        {"abc", "", ""},
        {"123", "", "0000-0123"},
    };
    for (const auto& [phone, area, expected] : cases)
        EXPECT_EQ(FormatPhoneNumber(phone, area), expected) << phone << " / " << area;
}

TEST(Masks, TaxpayerNumbers) {
    EXPECT_EQ(FormatCpf("12345678909"), "123.456.789-09");
    EXPECT_EQ(FormatCpf("123"), "000.000.001-23");
    EXPECT_EQ(FormatCpf("123.456.789-09"), "123.456.789-09");
    EXPECT_EQ(FormatCnpj("12345678000195"), "12.345.678/0001-95");
    // Padding one missing digit on the left shifts every group, so the branch part becomes 8000.
    EXPECT_EQ(FormatCnpj("1234567800019"), "01.234.567/8000-19");
    EXPECT_EQ(FormatCaepf("12345678900100"), "123.456.789/001-00");
    EXPECT_EQ(FormatCpfOrCnpj("12345678000195"), "12.345.678/0001-95");
    EXPECT_EQ(FormatCpfOrCnpj("12.345.678/0001-95"), "12.345.678/0001-95");
    EXPECT_EQ(FormatCpfOrCnpj("12345678909"), "123.456.789-09");
    EXPECT_EQ(FormatCpfOrCnpj("123"), "000.000.001-23");
    // No digits at all gives an empty text, not a CPF made of zeros.
    EXPECT_EQ(FormatCpfOrCnpj("abc"), "");
    // 13 digits is not a CNPJ: the CPF form keeps the first 11.
    EXPECT_EQ(FormatCpfOrCnpj("1234567890123"), "123.456.789-01");
}

TEST(Masks, PlatesChequesPisAndSuframa) {
    EXPECT_EQ(FormatPlate(" abc1d23 "), "ABC-1D23");
    EXPECT_EQ(FormatPlate("ABC1234"), "ABC-1234");
    // The last digit goes after the hyphen and the rest is padded to six.
    EXPECT_EQ(FormatCheque("1234"), "000123-4");
    EXPECT_EQ(FormatCheque(" 1234567 "), "123456-7");
    EXPECT_EQ(FormatPis("12345678901"), "12.34567.890.1");
    EXPECT_EQ(FormatPis("123"), "00.00000.012.3");
    EXPECT_EQ(FormatSuframa("100.100.104"), "100.100.104");
}

TEST(Masks, PostalCodes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1310", "01310-000"},     // a short prefix is padded, then completed
        {"01310", "01310-000"},
        {"01310100", "01310-100"},
        {"1310100", "01310-100"},
        {"01310-100", "01310-100"},
        {"013101009", "01310-100"},  // longer: the first eight digits
        {"", "00000-000"},
    };
    for (const auto& [cep, expected] : cases) EXPECT_EQ(FormatCep(cep), expected) << cep;
    // An integer cannot carry the leading zero, so 1310100 is first padded to 01310100.
    EXPECT_EQ(FormatCepNumber(1310100), "01310-100");
    EXPECT_EQ(FormatCepNumber(1310), "01310-000");
}

}  // namespace
}  // namespace vrel
