// The NF-e reader converts the usual number and date texts (plain digits,
// decimals and dates in the layout's form) directly; every such text must
// read exactly as the general conversions of the XML reader read it. Random
// texts of every length around the limits of the direct paths are read both
// ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/VrelUtil_Base.h"
#include "foundation/vogLeitor.h"
#include "foundation/ItemTaxCodes.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "platform/Convert.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

std::string Digits(std::mt19937& random, int count) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::string text;
    for (int k = 0; k < count; ++k) text += static_cast<char>('0' + digit(random));
    return text;
}

// A decimal in the layout's form: optional minus sign, 1 to 21 digits,
// optionally a point and 1 to 30 decimals.
std::string Decimal(std::mt19937& random) {
    std::uniform_int_distribution<int> whole(1, 21);
    std::uniform_int_distribution<int> decimals(0, 30);
    std::uniform_int_distribution<int> coin(0, 3);
    std::string text = coin(random) == 0 ? "-" : "";
    text += Digits(random, whole(random));
    if (const int d = decimals(random); d > 0) text += "." + Digits(random, d);
    return text;
}

// What the XML reader's general conversions make of the text.
double GeneralDouble(const std::string& text) {
    return TLeitor::ValorCampo(tcDe10, text, false, "x").AsFloat();
}
Currency GeneralCurrency(const std::string& text) {
    Currency value;
    if (Currency::TryParse(text, value)) return value;
    try {
        return Currency(TLeitor::ValorCampo(tcDe4, text, false, "x").AsExtended());
    } catch (const Exception&) {
        return Currency();
    }
}

TEST(NFeReaderNumbers, DirectConversionsReadAsTheGeneralOnes) {
    std::mt19937 random(1212);
    std::vector<std::string> texts = {"0",      "-0",     "0.0000", "-0.00", "1.5",   "99999999999999.9999",
                                      "100000000000000.0001", "0.1",  "0.3",   "2.675", "1234567890123456789",
                                      "12345678901234567890", "0.000000000000000000000000001"};
    for (int k = 0; k < 3000; ++k) texts.push_back(Decimal(random));

    std::string lines;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string& t = texts[k];
        // cProd carries plain digits of the same text for the integer read.
        std::string digits;
        for (const char c : t)
            if (c >= '0' && c <= '9') digits += c;
        digits = digits.substr(0, 1 + k % 20);
        lines += "<det nItem=\"" + std::to_string(k + 1) + "\"><prod><qCom>" + t + "</qCom><vUnCom>" + t +
                 "</vUnCom><indTot>" + std::to_string(k % 12) + "</indTot></prod><imposto><ICMS><ICMS00><pICMS>" + t +
                 "</pICMS></ICMS00></ICMS><ISSQN><cMunFG>" + digits + "</cMunFG></ISSQN></imposto></det>";
    }
    const std::string document = "<NFe><infNFe versao=\"4.00\" Id=\"NFe35240112345678000195550010000012341123456780\">" +
                                 lines + "<total/></infNFe></NFe>";
    TNFe nfe;
    TNFeR reader(&nfe);
    reader.Leitor().SetArquivo(document);
    reader.LerXml();
    ASSERT_EQ(nfe.Det.Count(), static_cast<int>(texts.size()));
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string& t = texts[k];
        SCOPED_TRACE("text " + t);
        const TProd& prod = nfe.Det[static_cast<int>(k)].Prod;
        EXPECT_EQ(prod.vUnCom, GeneralDouble(t));
        EXPECT_EQ(prod.qCom.Raw(), GeneralCurrency(t).Raw());
        EXPECT_EQ(nfe.Det[static_cast<int>(k)].Imposto.ICMS.pICMS.Raw(), GeneralCurrency(t).Raw());
        std::string digits;
        for (const char c : t)
            if (c >= '0' && c <= '9') digits += c;
        digits = digits.substr(0, 1 + k % 20);
        // The general integer reading: the digits as a 64-bit number, 0 when
        // it does not fit in 32 bits.
        std::int64_t whole = 0;
        const bool fits = TryStrToInt64(digits, whole) && whole <= std::numeric_limits<std::int32_t>::max();
        EXPECT_EQ(nfe.Det[static_cast<int>(k)].Imposto.ISSQN.cMunFG, fits ? whole : 0);
        bool ok = false;
        EXPECT_EQ(prod.IndTot, CodeToIndicadorTotal(ok, FloatToStr(static_cast<double>(k % 12))));
    }
}

// What the XML reader's general conversion makes of a date field's text;
// a malformed date reads as 0, as the NF-e reader reads it.
TDateTime GeneralDate(TvogTipoCampo kind, const std::string& text) {
    try {
        return TLeitor::ValorCampo(kind, text, false, "x").AsDateTime();
    } catch (const EConvertError&) {
        return 0;
    }
}

// A date or date-time text: mostly the layout's form with digits that make
// possible and impossible dates, else the same with one character changed
// (a letter, a slash, a reference, a byte above 127, a blank) or cut short
// or lengthened.
std::string DateText(std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 99);
    const auto two = [&](int high) {
        const int n = std::uniform_int_distribution<int>(0, high)(random);
        return std::string(n < 10 ? "0" : "") + std::to_string(n);
    };
    std::string text = std::to_string(std::uniform_int_distribution<int>(0, 9999)(random));
    text.insert(0, 4 - text.size(), '0');
    text += "-" + two(14) + "-" + two(33) + "T" + two(25) + ":" + two(61) + ":" + two(61);
    const int offset = pick(random);
    text += offset < 60 ? "-03:00" : offset < 80 ? "+00:00" : "";
    const int change = pick(random);
    if (change < 40) return text;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
    static const std::string kReplacements[] = {"a", "/", "&#50;", "\xC3\xA9", " ", "-", "+"};
    if (change < 80) return text.replace(at, 1, kReplacements[pick(random) % 7]);
    if (change < 90) return text.substr(0, at);
    return text + kReplacements[pick(random) % 7] + "1";
}

TEST(NFeReaderNumbers, DirectDateReadingsReadAsTheGeneralOnes) {
    std::mt19937 random(2607);
    std::vector<std::string> texts = {"2018-08-23", "2018-08-23T10:20:30-03:00", "2018-02-30", "2018-13-01T00:00:00",
                                      "0000-01-01", "9999-12-31T23:59:59", "2018-08-23T24:00:00", "2018/08/23",
                                      "23/08/2018", "2018-08-2", "2018-08-23T10:20:3", "2018-08-23T10:20:30/",
                                      "2018&#45;08-23", "\xC3\xA9" "018-08-23", "2018-08-23\xC3\xA9T10:20:30"};
    for (int k = 0; k < 3000; ++k) texts.push_back(DateText(random));
    for (const std::string& text : texts) {
        SCOPED_TRACE("text " + text);
        const std::string document =
            "<NFe><infNFe versao=\"4.00\" Id=\"NFe35240112345678000195550010000012341123456780\"><ide><dhEmi>" + text +
            "</dhEmi></ide><cobr><dup><dVenc>" + text + "</dVenc></dup></cobr></infNFe></NFe>";
        TNFe nfe;
        TNFeR reader(&nfe);
        reader.Leitor().SetArquivo(document);
        reader.LerXml();
        // The field's text as the reads take it: trimmed.
        const std::string field(XmlTrimView(text));
        EXPECT_EQ(nfe.Ide.dEmi, GeneralDate(tcDatHor, field));
        ASSERT_EQ(nfe.Cobr.Dup.Count(), 1);
        EXPECT_EQ(nfe.Cobr.Dup[0].dVenc, GeneralDate(tcDat, field));
    }
}

}  // namespace
}  // namespace vrel
