// UPC-A, UPC-E and the two- and five-digit supplements: module strings
// checked against the symbologies' published bit patterns, and symbols that
// zbarimg reads back.
#include <gtest/gtest.h>

#include <set>

#include "PaginationSupport.h"
#include "report/RLBarcode.h"
#include "report/RLPDFFilter.h"

namespace vrel::test {
namespace {

// The published patterns, one bit per module: left-hand odd (L) and even (G)
// digits, and the add-on start and separator.
const char* const kL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                            "0110001", "0101111", "0111011", "0110111", "0001011"};
const char* const kG[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                            "0111001", "0000101", "0010001", "0001001", "0010111"};

// A module string as bits: spaces "0"-"3" and bars "5"-"8" of one to four modules.
std::string Bits(const std::string& modules) {
    std::string bits;
    for (char m : modules) {
        if (m >= '0' && m <= '3') bits += std::string(static_cast<std::size_t>(m - '0' + 1), '0');
        else if (m >= '5' && m <= '8') bits += std::string(static_cast<std::size_t>(m - '5' + 1), '1');
        else bits += "?";
    }
    return bits;
}

// The add-on as the standard draws it: start 1011, digits joined by 01, the
// parities chosen by the value mod 4 (two digits) or by the weighted sum
// (five digits: 3 and 9 from the left).
std::string AddOnBits(const std::string& digits) {
    std::string parity;
    if (digits.size() == 2) {
        static const char* const kTwo[4] = {"LL", "LG", "GL", "GG"};
        parity = kTwo[std::stoi(digits) % 4];
    } else {
        static const char* const kFive[10] = {"GGLLL", "GLGLL", "GLLGL", "GLLLG", "LGGLL",
                                              "LLGGL", "LLLGG", "LGLGL", "LGLLG", "LLGLG"};
        int sum = 0;
        for (std::size_t i = 0; i < 5; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 9);
        parity = kFive[sum % 10];
    }
    std::string bits = "1011";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0) bits += "01";
        bits += (parity[i] == 'L' ? kL : kG)[digits[i] - '0'];
    }
    return bits;
}

std::string Modules(TRLBarcodeType type, const std::string& data, bool* invalid = nullptr) {
    TRLBarcode barcode;
    barcode.SetBarcodeType(type);
    const std::string modules = barcode.EncodeModules(data);
    if (invalid) *invalid = barcode.Invalid();
    return modules;
}

TEST(BarcodeUpc, SupplementsFollowThePublishedPatterns) {
    for (const std::string data : {"00", "01", "02", "03", "12", "47", "99"})
        EXPECT_EQ(Bits(Modules(bcUPC_Supp2, data)), AddOnBits(data)) << data;
    for (const std::string data : {"00000", "52495", "24999", "90000", "12345", "54321", "86104", "99991"})
        EXPECT_EQ(Bits(Modules(bcUPC_Supp5, data)), AddOnBits(data)) << data;
    // short data is padded with zeros; other characters become zeros and mark it invalid
    EXPECT_EQ(Bits(Modules(bcUPC_Supp2, "7")), AddOnBits("07"));
    EXPECT_EQ(Bits(Modules(bcUPC_Supp5, "123")), AddOnBits("00123"));
    bool invalid = false;
    EXPECT_EQ(Bits(Modules(bcUPC_Supp5, "12a45", &invalid)), AddOnBits("12045"));
    EXPECT_TRUE(invalid);
}

// UPC-E of six digits as the published rule draws it (the control takes
// seven characters, the six digits and a check digit it replaces): the check digit is the
// one of the UPC-A number it stands for, and it chooses the parities.
std::string UpcEBits(const std::string& six, int numberSystem) {
    const char d6 = six[5];
    std::string upcA = std::to_string(numberSystem);
    if (d6 <= '2') upcA += six.substr(0, 2) + d6 + "0000" + six.substr(2, 3);
    else if (d6 == '3') upcA += six.substr(0, 3) + "00000" + six.substr(3, 2);
    else if (d6 == '4') upcA += six.substr(0, 4) + "00000" + six.substr(4, 1);
    else upcA += six.substr(0, 5) + "0000" + d6;
    int sum = 0;
    for (std::size_t i = 0; i < 11; ++i) sum += (upcA[i] - '0') * (i % 2 == 0 ? 3 : 1);
    const int check = (10 - sum % 10) % 10;
    // number system 0 by check digit; number system 1 swaps the parities
    static const char* const kRows[10] = {"GGGLLL", "GGLGLL", "GGLLGL", "GGLLLG", "GLGGLL",
                                          "GLLGGL", "GLLLGG", "GLGLGL", "GLGLLG", "GLLGLG"};
    std::string bits = "101";
    for (int i = 0; i < 6; ++i) {
        const bool even = (kRows[check][i] == 'G') == (numberSystem == 0);
        bits += (even ? kG : kL)[six[static_cast<std::size_t>(i)] - '0'];
    }
    return bits + "010101";
}

TEST(BarcodeUpc, UpcECarriesTheCheckDigitOfItsUpcANumber) {
    for (const std::string six : {"123456", "654321", "425261", "100902", "123453", "111114", "000005", "987650"}) {
        EXPECT_EQ(Bits(Modules(bcUPC_E0, six + "0")), UpcEBits(six, 0)) << six;
        EXPECT_EQ(Bits(Modules(bcUPC_E1, six + "9")), UpcEBits(six, 1)) << six;
    }
}

// Prepares one page with each symbol in a band of its own, optionally an
// add-on right of it, and reads the page back with zbarimg at 300 and 600 dpi.
struct Symbol {
    TRLBarcodeType type;
    std::string data;
    bool checkSum;
};

std::set<std::string> Decode(const std::vector<std::pair<Symbol, std::string>>& rows) {
    TempDir dir;
    ReportForm f;
    int index = 0;
    for (const auto& [symbol, addOn] : rows) {
        TRLBand& band = f.AddBand(*f.report, btHeader, 100, "");
        band.SetTop(1000 * index);  // bands made in code stack by their Top
        auto& main = f.Add<TRLBarcode>(band, "code" + std::to_string(++index));
        main.SetBarcodeType(symbol.type);
        main.SetCheckSum(symbol.checkSum);
        main.SetCaption(symbol.data);
        main.SetBounds(40, 10, 10, 50);
        main.AdjustBounds();  // as wide as its bars
        if (addOn.empty()) continue;
        // the add-on starts nine modules after the main symbol's last bar
        const int mainRight = main.Left() + main.Width();
        auto& extra = f.Add<TRLBarcode>(band, "addon" + std::to_string(index));
        extra.SetBarcodeType(addOn.size() == 2 ? bcUPC_Supp2 : bcUPC_Supp5);
        extra.SetCaption(addOn);
        extra.Margins().SetLeftMargin(0);
        extra.Margins().SetRightMargin(1);
        extra.SetBounds(mainRight - 4 + 9, 10, 10, 50);  // the main symbol keeps a 4-pixel quiet zone
    }
    EXPECT_TRUE(f.report->Prepare());
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.ImageFormat = ifBitmap;
    pdf.FileName = (dir / "upc.pdf").string();
    EXPECT_TRUE(pdf.FilterPages(f.report->Pages()));
    std::set<std::string> all;
    for (int dpi : {300, 600}) {
        const std::set<std::string> lines = ZbarLines(pdf.FileName, dpi, dir, "-Sean2.enable -Sean5.enable");
        if (dpi == 300) all = lines;
        else EXPECT_EQ(lines, all) << "600 dpi reads differently";
    }
    return all;
}

TEST(BarcodeUpc, ZbarReadsUpcAndUpcEWithAndWithoutAddOns) {
    VREL_REQUIRE_PROGRAM("zbarimg");
    VREL_REQUIRE_PROGRAM("pdftoppm");
    // UPC-E data is six digits and a check digit that the control replaces;
    // UPC-A with CheckSum likewise takes twelve digits, EAN-13 twelve without one
    const std::set<std::string> read = Decode({
        {{bcUPC_E0, "6543210", false}, ""},
        {{bcUPC_E0, "4252610", false}, ""},
        {{bcUPC_E0, "1009020", false}, ""},
        {{bcUPC_E1, "6543210", false}, ""},
        {{bcUPC_A, "012345678900", true}, "12"},
        {{bcEAN13, "590123412345", true}, "52495"},
        {{bcUPC_Supp5, "00199", false}, ""},
    });
    // zbar reads UPC-E of number system 0 only (UPC-E1 is checked by its
    // patterns above) and reports UPC codes in their thirteen-digit form
    EXPECT_EQ(read, (std::set<std::string>{"EAN-13:0065100004327", "EAN-13:0042100005264",
                                           "EAN-13:0010200000908", "EAN-13:0012345678905", "EAN-2:12",
                                           "EAN-13:5901234123457", "EAN-5:52495", "EAN-5:00199"}));
}

}  // namespace
}  // namespace vrel::test
