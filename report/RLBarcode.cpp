/*
 * Turns a caption into a barcode picture and draws it on a report. Encoding and drawing are kept
 * apart: EncodeModules checks the text, works out the element widths and hands it to one encoder
 * per symbology, which returns a string with one character per bar or space. ModuleWidth turns
 * those characters into pixels, both for measuring the control and for painting the bars. The
 * encoders share the invalid_ flag, which EncodeModules clears at its start and which decides how
 * bad data is shown. PrintSelf keeps the finished picture and renders again only when something
 * that affects it has changed.
 */
#include "report/RLBarcode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Text.h"
#include "report/RLMetaFile.h"
#include "report/RLMetaVCL.h"
#include "report/RLUtils.h"
#include "report/graphics/Canvas.h"

namespace vrel {

namespace {

// Indexed by the enum value, so the order must match TRLBarcodeType. The flag marks types that
// take digits only, whose text EncodeModules trims and checks before encoding.
const TRLBarcodeTypeInfo kTypeInfo[RLBarcodeTypeCount] = {
    {"2OF5 Interleaved", true}, {"2OF5 Industrial", true}, {"2OF5 Matrix", true}, {"Code 39", false},
    {"Code 39 Extended", false}, {"Code 128A", false},     {"Code 128B", false},  {"Code 128C", true},
    {"Code 93", false},         {"Code 93 Extended", false}, {"MSI", true},       {"PostNet", true},
    {"CodaBar", false},         {"EAN8", true},            {"EAN13", true},       {"UPC A", true},
    {"UPC E0", true},           {"UPC E1", true},          {"UPC Supp2", true},   {"UPC Supp5", true},
    {"EAN 128A", false},        {"EAN 128B", false},       {"EAN 128C", true}};

// Code 128 symbols 0-105 as element widths (bar, space, bar, space, bar, space).
const char* const kCode128[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232"};
// Seven elements where the symbols have six: the added last bar closes the code, making it 13
// modules wide instead of 11.
constexpr const char* kCode128Stop = "2331112";

// Code 39: characters in table order, their bar/space pattern (1 wide) and
// check values.
constexpr const char kCode39Chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
// Nine flags per character, bar and space in turn, starting with a bar. An index here is the
// position in kCode39Chars, so the two tables and kCode39Values must keep the same order.
const char* const kCode39Bits[44] = {
    "000110100", "100100001", "001100001", "101100000", "000110001", "100110000", "001110000", "000100101",
    "100100100", "001100100", "100001001", "001001001", "101001000", "000011001", "100011000", "001011000",
    "000001101", "100001100", "001001100", "000011100", "100000011", "001000011", "101000010", "000010011",
    "100010010", "001010010", "000000111", "100000110", "001000110", "000010110", "110000001", "011000001",
    "111000000", "010010001", "110010000", "011010000", "010000101", "110000100", "011000100", "010010100",
    "010101000", "010100010", "010001010", "000101010"};
// The start/stop character * at index 39 has no check value of its own and holds 0, so the
// characters after it have a value one below their index.
constexpr int kCode39Values[44] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                   16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                   32, 33, 34, 35, 36, 37, 38, 0,  39, 40, 41, 42};

// Full-ASCII sequences for characters 0-127; the shift characters of Code 93
// are written "[" ($), "]" (%), "{" (/) and "}" (+).
std::string FullAscii(unsigned char c, bool code93) {
    // Code 93 has four shift characters apart from the plain $ % / +, so a literal $ in the text
    // and a shift stay distinct.
    const char dollar = code93 ? '[' : '$', percent = code93 ? ']' : '%', slash = code93 ? '{' : '/',
               plus = code93 ? '}' : '+';
    auto seq = [](char shift, char letter) { return std::string{shift, letter}; };
    if (c == 0) return seq(percent, 'U');
    // Control characters map to letters by position: character 1 becomes the dollar shift and A,
    // character 26 the same shift and Z.
    if (c >= 1 && c <= 26) return seq(dollar, static_cast<char>('A' + c - 1));
    if (c >= 27 && c <= 31) return seq(percent, static_cast<char>('A' + c - 27));
    if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return std::string(1, static_cast<char>(c));
    // Counted from the exclamation mark: 33 becomes the slash shift and A, 47 the same shift and
    // O.
    if (c >= 33 && c <= 47) return seq(slash, static_cast<char>('A' + c - 33));
    if (c == ':') return seq(slash, 'Z');
    // The percent shift is shared by several ranges that continue one another: 27-31 use A-E,
    // 59-63 F-J, 91-95 K-O and 123-127 P-T. U, V and W go to 0, @ and the backquote.
    if (c >= 59 && c <= 63) return seq(percent, static_cast<char>('F' + c - 59));
    if (c == '@') return seq(percent, 'V');
    if (c >= 91 && c <= 95) return seq(percent, static_cast<char>('K' + c - 91));
    if (c == '`') return seq(percent, 'W');
    if (c >= 'a' && c <= 'z') return seq(plus, static_cast<char>('A' + c - 'a'));
    if (c >= 123 && c <= 127) return seq(percent, static_cast<char>('P' + c - 123));
    // Characters 0-127 are handled above, so only higher values get here. The callers filter those
    // out and mark the code invalid.
    return std::string();
}

// Code 93: characters with values 0-46 and their element widths.
constexpr const char kCode93Chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%[]{}";
const char* const kCode93[47] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114", "131211", "141111",
    "211113", "211212", "211311", "221112", "221211", "231111", "112113", "112212", "112311", "122112",
    "132111", "111123", "111222", "111321", "121122", "131121", "212112", "212211", "211122", "211221",
    "221121", "222111", "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",
    "112131", "113121", "211131", "121221", "312111", "311121", "122211"};

// Five elements per digit, two of them wide, marked 1.
constexpr const char* kTwoOfFive[10] = {"00110", "10001", "01001", "11000", "00101",
                                        "10100", "01100", "00011", "10010", "01010"};
// Module strings for the left half, starting with a space. Digit 0 is "2605": space 3, bar 2,
// space 1, bar 1, seven modules in all. kEanB has the same layout in the other parity, and kEanC
// starts with a bar for the right half.
constexpr const char* kEanA[10] = {"2605", "1615", "1516", "0805", "0526", "0625", "0508", "0706", "0607", "2506"};
constexpr const char* kEanB[10] = {"0517", "0616", "1606", "0535", "1705", "0715", "3505", "1525", "2515", "1507"};
constexpr const char* kEanC[10] = {"7150", "6160", "6061", "5350", "5071", "5170", "5053", "5251", "5152", "7051"};
// The first EAN-13 digit gets no bars of its own. It picks which of the next six digits use set A
// and which set B.
constexpr const char* kEan13Parity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                          "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
// Indexed by the check digit, which is not drawn as a digit either. E takes the even set and o the
// odd one. All rows begin with E, which EncodeSupplement relies on.
constexpr const char* kUpcEParity[10] = {"EEEooo", "EEoEoo", "EEooEo", "EEoooE", "EoEEoo",
                                         "EooEEo", "EoooEE", "EoEoEo", "EoEooE", "EooEoE"};
constexpr const char* kPostNet[10] = {"11000", "00111", "00101", "00110", "01001",
                                      "01010", "01100", "10001", "10010", "10100"};

// Unlike the flag tables, these entries already hold module characters, ready to be appended.
struct TCodaBarEntry {
    char Char;
    const char* Modules;
};
constexpr TCodaBarEntry kCodaBar[] = {
    {'1', "5050615"}, {'2', "5051506"}, {'3', "6150505"}, {'4', "5060515"}, {'5', "6050515"},
    {'6', "5150506"}, {'7', "5150605"}, {'8', "5160505"}, {'9', "6051505"}, {'0', "5050516"},
    {'-', "5051605"}, {'$', "5061505"}, {':', "6050606"}, {'/', "6060506"}, {'.', "6060605"},
    {'+', "5060606"}, {'A', "5061515"}, {'B', "5151506"}, {'C', "5051516"}, {'D', "5051615"}};

// Element widths (1-4 modules) to module characters by position.
std::string WidthsToModules(const char* widths) {
    // Even positions are bars and odd ones spaces, so "212222" becomes "606161". The strings
    // passed in start with a bar.
    std::string r;
    for (std::size_t i = 0; widths[i]; ++i) {
        const int w = widths[i] - '1';
        r += static_cast<char>((i % 2 == 0 ? '5' : '0') + w);
    }
    return r;
}

// Narrow/wide flags to bars and spaces, starting with a bar.
std::string BitsToModules(const char* bits) {
    std::string r;
    // "000110100", the digit 0 in Code 39, becomes "505160605".
    for (std::size_t i = 0; bits[i]; ++i) r += static_cast<char>((i % 2 == 0 ? '5' : '0') + (bits[i] - '0'));
    return r;
}

// The even set: set C read backwards.
std::string EvenSet(int digit) {
    // For digit 0, "7150" turns into "0517". It now starts with a space, as a digit following a
    // guard bar must.
    std::string s = kEanC[digit];
    std::reverse(s.begin(), s.end());
    return s;
}

// Longer text comes back unchanged; callers that need an exact length cut or check it themselves.
std::string PadLeft(std::string s, std::size_t n) {
    if (s.size() < n) s.insert(0, n - s.size(), '0');
    return s;
}

// Other characters count as 0, which keeps the index into the ten-entry digit tables within range.
int DigitOf(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

// In the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

const TRLBarcodeTypeInfo& BarcodeTypeInfo(TRLBarcodeType type) { return kTypeInfo[static_cast<int>(type)]; }

TRLCustomBarcode::TRLCustomBarcode(TComponent* owner)
    : TRLCustomControl(owner), margins_(std::make_unique<TRLMargins>(this)) {
    margins_->SetDefaults(1, 0, 1, 0);
    margins_->SetLeftMargin(1);
    margins_->SetRightMargin(1);
    SetColor(clWhite);
    AutoSizeDir = TRLAutoSizeDirSet{asWidthDir};
    SetBounds(Left(), Top(), 100, 34);
    SetAutoSize(true);
}

void TRLCustomBarcode::SetBarcodeType(TRLBarcodeType value) {
    barcodeType_ = value;
    AdjustBounds();
}

void TRLCustomBarcode::SetModule(int value) {
    // Values outside 1-49 are ignored and the old width stays.
    if (value < 1 || value > 49) return;
    module_ = value;
    AdjustBounds();
}

// Stored as given. ComputeWidths brings it into range later, because the limits depend on the
// barcode type.
void TRLCustomBarcode::SetRatio(double value) {
    ratio_ = value;
    AdjustBounds();
}

void TRLCustomBarcode::SetCheckSum(bool value) {
    checkSum_ = value;
    AdjustBounds();
}

void TRLCustomBarcode::SetCheckSumMethod(TRLBarcodeCheckSumMethod value) {
    checkSumMethod_ = value;
    AdjustBounds();
}

// Width and height are exchanged only between horizontal and vertical. Turning from one vertical
// direction to the other keeps the box, since the bars need the same space.
void TRLCustomBarcode::SetOrientation(TRLBarcodeOrientation value) {
    if (value == orientation_) return;
    const bool wasVertical = orientation_ != boLeftToRight;
    const bool vertical = value != boLeftToRight;
    orientation_ = value;
    if (wasVertical != vertical) SetBounds(Left(), Top(), Height(), Width());
    AdjustBounds();
}

// Works out the four element widths in pixels from module and ratio. Module 2 with ratio 2.5 gives
// 2, 5, 7 and 10; module 1 with ratio 2 gives 1, 2, 3 and 4. Clamping writes back to ratio_, so a
// ratio limited for one type stays limited after changing to another.
void TRLCustomBarcode::ComputeWidths() {
    switch (barcodeType_) {
        case bcCode2OF5Matrix: ratio_ = std::clamp(ratio_, 2.25, 3.0); break;
        case bcCode128A: case bcCode128B: case bcCode128C: case bcCode93: case bcCode93Extended: case bcMSI:
        case bcPostNet: case bcEAN128A: case bcEAN128B: case bcEAN128C:
            break;
        default: ratio_ = std::clamp(ratio_, 2.0, 3.0); break;
    }
    const int w1 = RoundHalfEven(module_ * ratio_);
    widths_[0] = static_cast<std::uint8_t>(module_);
    widths_[1] = static_cast<std::uint8_t>(w1);
    // Whole-number division rounds down: 5 * 3 / 2 is 7.
    widths_[2] = static_cast<std::uint8_t>((w1 * 3) / 2);
    widths_[3] = static_cast<std::uint8_t>(2 * w1);
}

// The characters say both what is drawn and how wide: 0-3 are spaces, 5-8 full bars and A-D short
// bars, each group from narrowest to widest. The widths come from the latest ComputeWidths, so
// text has to be encoded before it is measured.
int TRLCustomBarcode::ModuleWidth(char module) const {
    if (module >= '0' && module <= '3') return widths_[module - '0'];
    if (module >= '5' && module <= '8') return widths_[module - '5'];
    if (module >= 'A' && module <= 'D') return widths_[module - 'A'];
    return widths_[0];
}

int TRLCustomBarcode::ModulesWidth(const std::string& modules) const {
    int sum = 0;
    for (char m : modules) sum += ModuleWidth(m);
    return sum;
}

// Weights the digits 3, 1, 3 ... from the right and appends what is missing to the next ten. For
// 1234567 the sum is 21+6+15+4+9+2+3 = 60, so the digit is 0. On a character that is no digit the
// data stays as it was and the code is marked invalid.
void TRLCustomBarcode::AppendModulo10(std::string& data) {
    int sum = 0;
    bool three = true;
    for (auto it = data.rbegin(); it != data.rend(); ++it) {
        if (*it < '0' || *it > '9') {
            invalid_ = true;  // a check digit needs digits: the data cannot be encoded
            return;
        }
        sum += (*it - '0') * (three ? 3 : 1);
        three = !three;
    }
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
    data += static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Entry point to the encoders. It sets both widths_ and invalid_, so a caller reads those only
// after this returns. The flag describes the latest text encoded.
std::string TRLCustomBarcode::EncodeModules(const std::string& text) {
    invalid_ = false;
    ComputeWidths();
    std::string data = text;
    if (BarcodeTypeInfo(barcodeType_).DigitsOnly) {
        data = Trim(text);
        for (char& c : data)
            if (c < '0' || c > '9') {
                // A wrong character is replaced instead of stopping, so there are still bars to
                // show, for example under the cross of icCrossOut.
                c = '0';
                invalid_ = true;
            }
    }
    switch (barcodeType_) {
        case bcCode2OF5Interleaved: case bcCode2OF5Industry: case bcCode2OF5Matrix:
            return Encode2of5(data, barcodeType_);
        case bcCode39: return EncodeCode39(data);
        case bcCode39Extended: {
            std::string extended;
            for (char c : data) {
                const auto u = static_cast<unsigned char>(c);
                // Bytes of 128 and above have no sequence. They are left out, and the code is
                // marked invalid.
                if (u >= 128) invalid_ = true;
                else extended += FullAscii(u, false);
            }
            return EncodeCode39(extended);
        }
        case bcCode128A: case bcCode128B: case bcCode128C: case bcEAN128A: case bcEAN128B: case bcEAN128C:
            return EncodeCode128(data);
        case bcCode93: return EncodeCode93(data);
        case bcCode93Extended: {
            std::string extended;
            for (char c : data) {
                const auto u = static_cast<unsigned char>(c);
                if (u >= 128) invalid_ = true;
                else extended += FullAscii(u, true);
            }
            return EncodeCode93(extended);
        }
        case bcMSI: return EncodeMsi(data);
        case bcPostNet: return EncodePostNet(data);
        case bcCodaBar: return EncodeCodaBar(data);
        case bcEAN8: return EncodeEan(data, 8);
        case bcEAN13: return EncodeEan(data, 13);
        case bcUPC_A: return EncodeEan(data, 12);
        case bcUPC_E0: return EncodeUpcE(data, false);
        case bcUPC_E1: return EncodeUpcE(data, true);
        case bcUPC_Supp2: return EncodeSupplement(data, 2);
        case bcUPC_Supp5: return EncodeSupplement(data, 5);
    }
    return std::string();
}

std::string TRLCustomBarcode::Encode2of5(const std::string& data, TRLBarcodeType type) {
    std::string r;
    if (type == bcCode2OF5Interleaved) {
        r = "5050";
        // Digits go in pairs: the first sets the widths of five bars, the second those of the five
        // spaces between them. The pair 12, with flags 10001 and 01001, becomes "6051505061".
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            const char* a = kTwoOfFive[DigitOf(data[i])];
            const char* b = kTwoOfFive[DigitOf(data[i + 1])];
            for (int j = 0; j < 5; ++j) {
                r += a[j] == '1' ? '6' : '5';
                r += b[j] == '1' ? '1' : '0';
            }
        }
        return r + "605";
    }
    if (type == bcCode2OF5Industry) {
        // Only the bars carry data here, wide or narrow, and each is followed by a narrow space.
        // So a digit takes ten characters.
        r = "606050";
        for (char c : data)
            for (int j = 0; j < 5; ++j) r += kTwoOfFive[DigitOf(c)][j] == '1' ? "60" : "50";
        return r + "605060";
    }
    // Bars and spaces both carry data, and a narrow space closes each digit: 1 with flags 10001
    // becomes "605060". The start and stop patterns begin with a bar of the third width.
    r = "705050";
    for (char c : data) {
        const char* e = kTwoOfFive[DigitOf(c)];
        for (int j = 0; j < 5; ++j) r += j % 2 == 0 ? (e[j] == '1' ? '6' : '5') : (e[j] == '1' ? '1' : '0');
        r += '0';
    }
    return r + "70505";
}

std::string TRLCustomBarcode::EncodeCode39(const std::string& data) {
    auto pattern = [](int index) { return BitsToModules(kCode39Bits[index]); };
    const int star = static_cast<int>(std::strchr(kCode39Chars, '*') - kCode39Chars);
    // The pattern begins and ends with a bar, so a narrow space has to part it from the next
    // character. The final stop character needs none.
    std::string r = pattern(star) + "0";
    int sum = 0;
    for (char c : data) {
        // strchr also finds the terminating zero of the string. Without the test a zero character
        // would give index 44, one past the tables.
        const char* at = c ? std::strchr(kCode39Chars, c) : nullptr;
        if (!at) {
            invalid_ = true;
            continue;
        }
        const int index = static_cast<int>(at - kCode39Chars);
        r += pattern(index) + "0";
        sum += kCode39Values[index];
    }
    if (checkSum_) {
        // Looks up the character whose value is the sum modulo 43. AB gives 10 + 11 = 21, the
        // letter L. For 0 the search meets the digit 0 before *, which shares that value.
        for (int i = 0; i < 44; ++i)
            if (kCode39Values[i] == sum % 43) {
                r += pattern(i) + "0";
                break;
            }
    }
    return r + pattern(star);
}

std::string TRLCustomBarcode::EncodeCode128(const std::string& input) {
    const bool ean = barcodeType_ == bcEAN128A || barcodeType_ == bcEAN128B || barcodeType_ == bcEAN128C;
    const bool setA = barcodeType_ == bcCode128A || barcodeType_ == bcEAN128A;
    const bool setC = barcodeType_ == bcCode128C || barcodeType_ == bcEAN128C;
    // Symbols 103, 104 and 105 start the sets A, B and C, and the start value also begins the
    // check sum.
    const int start = setA ? 103 : setC ? 105 : 104;
    std::string r = WidthsToModules(kCode128[start]);
    int sum = start;
    int weight = 1;
    std::string data = input;
    if (ean) {
        // The EAN variants put symbol 102 (FNC1) right after the start. It takes weight 1 in the
        // check sum, so the data begins at weight 2.
        r += WidthsToModules(kCode128[102]);
        sum += 102;
        weight = 2;
        if (checkSum_ && checkSumMethod_ == cmModule10) {
            // Appended before the pairs of set C are formed, so the new digit is part of them.
            AppendModulo10(data);
            if (invalid_) return std::string();
        }
    }
    std::vector<int> values;
    if (setC) {
        // Set C packs two digits into one symbol and needs an even number of them: 123 becomes
        // 0123 and gives the values 1 and 23.
        if (data.size() % 2 == 1) data.insert(0, "0");
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            const bool digits = data[i] >= '0' && data[i] <= '9' && data[i + 1] >= '0' && data[i + 1] <= '9';
            values.push_back(digits ? (data[i] - '0') * 10 + (data[i + 1] - '0') : 0);
        }
    } else {
        // Values are the character code less 32, so A (65) is 33. Set A ends here at 95 and set B
        // at 126.
        const int last = setA ? 95 : 126;
        for (char c : data) {
            const int u = static_cast<unsigned char>(c);
            if (u < 32 || u > last) {
                invalid_ = true;  // outside the set: it would read as other data
                // A placeholder keeps the symbol's length and the weights of the characters after
                // it.
                values.push_back(0);
            } else {
                values.push_back(u - 32);
            }
        }
    }
    for (int v : values) {
        r += WidthsToModules(kCode128[v]);
        sum += v * weight;
        ++weight;
    }
    // For A alone in set B the sum is 104 + 33 * 1 = 137, and 137 % 103 gives check symbol 34.
    r += WidthsToModules(kCode128[sum % 103]);
    return r + WidthsToModules(kCode128Stop);
}

std::string TRLCustomBarcode::EncodeCode93(const std::string& data) {
    std::string r = WidthsToModules("111141");
    std::vector<int> values;
    for (char c : data) {
        // As in Code 39, the test for zero keeps strchr from matching the end of the string.
        const char* at = c ? std::strchr(kCode93Chars, c) : nullptr;
        if (!at) {
            invalid_ = true;  // left out of the symbol and of both check sums
            continue;
        }
        values.push_back(static_cast<int>(at - kCode93Chars));
    }
    for (int v : values) r += WidthsToModules(kCode93[v]);
    int c = 0, k = 0;
    const int n = static_cast<int>(values.size());
    for (int i = 0; i < n; ++i) {
        // Weights count from the right, 1-20 for c. For k they cycle through 15 and start at 2,
        // because c itself will stand to the right of the data with weight 1.
        const int fromRight = n - 1 - i;
        c += values[static_cast<std::size_t>(i)] * (fromRight % 20 + 1);
        k += values[static_cast<std::size_t>(i)] * ((fromRight + 1) % 15 + 1);
    }
    c %= 47;
    // c has to be reduced first, since k covers the c symbol as it is drawn. AB has the values 10
    // and 11, so c = 20 + 11 = 31 and k = (30 + 22 + 31) % 47 = 36.
    k = (k + c) % 47;
    r += WidthsToModules(kCode93[c]);
    r += WidthsToModules(kCode93[k]);
    // The stop is the start pattern with one more bar to close the symbol.
    return r + WidthsToModules("1111411");
}

// Covers UPC-A (12), EAN-8 and EAN-13 by the length asked for. Each brings the text to its exact
// length, with the check digit computed last, and returns no bars at all if the length comes out
// wrong.
std::string TRLCustomBarcode::EncodeEan(const std::string& input, int length) {
    std::string data = input;
    const bool check = checkSum_ && checkSumMethod_ == cmModule10;
    if (length == 12) {  // UPC-A
        data = PadLeft(data, 12).substr(0, 12);
        if (checkSum_) {
            // With the check sum on, only the first eleven characters stay and the twelfth is
            // computed.
            data = data.substr(0, 11);
            if (check) AppendModulo10(data);
        }
        if (data.size() != 12) {
            invalid_ = true;  // without a check digit method eleven digits cannot make the symbol
            return std::string();
        }
        // Guards of two narrow bars stand at both ends, and "05050" in the middle. The left half
        // starts its digits with spaces and the right half with bars, so bars and spaces keep
        // alternating across the guards.
        std::string r = "505";
        for (int i = 0; i < 6; ++i) r += kEanA[DigitOf(data[static_cast<std::size_t>(i)])];
        r += "05050";
        for (int i = 6; i < 12; ++i) r += kEanC[DigitOf(data[static_cast<std::size_t>(i)])];
        return r + "505";
    }
    if (checkSum_) {
        data = PadLeft(data, static_cast<std::size_t>(length - 1));
        // EAN-8 keeps the last seven digits of a longer text. EAN-13 is not shortened, so thirteen
        // digits with the check sum on become fourteen and are refused below.
        if (length == 8 && data.size() > 7) data = data.substr(data.size() - 7);
        if (check) AppendModulo10(data);
    } else {
        data = PadLeft(data, static_cast<std::size_t>(length));
    }
    if (static_cast<int>(data.size()) != length) {
        invalid_ = true;
        return std::string();
    }
    std::string r = "505";
    if (length == 8) {
        for (int i = 0; i < 4; ++i) r += kEanA[DigitOf(data[static_cast<std::size_t>(i)])];
        r += "05050";
        for (int i = 4; i < 8; ++i) r += kEanC[DigitOf(data[static_cast<std::size_t>(i)])];
        return r + "505";
    }
    // A first digit of 4 gives ABAABB: the second, fifth and sixth of the six digits that follow
    // are drawn from set B.
    const char* parity = kEan13Parity[DigitOf(data[0])];
    for (int i = 1; i < 7; ++i) {
        const int d = DigitOf(data[static_cast<std::size_t>(i)]);
        r += parity[i - 1] == 'A' ? kEanA[d] : kEanB[d];
    }
    r += "05050";
    for (int i = 7; i < 13; ++i) r += kEanC[DigitOf(data[static_cast<std::size_t>(i)])];
    return r + "505";
}

namespace {

// The eleven digits of the UPC-A number that six UPC-E digits stand for.
std::string UpcEToUpcA(const std::string& six, char numberSystem) {
    // The last digit tells where the zeros were taken out. In number system 0, 123450 stands for
    // 01200000345 and 123453 for 01230000045. Each branch gives eleven digits, the length the
    // check digit is worked out over.
    const char last = six[5];
    std::string r(1, numberSystem);
    if (last <= '2') r += six.substr(0, 2) + last + "0000" + six.substr(2, 3);
    else if (last == '3') r += six.substr(0, 3) + "00000" + six.substr(3, 2);
    else if (last == '4') r += six.substr(0, 4) + "00000" + six.substr(4, 1);
    else r += six.substr(0, 5) + "0000" + last;
    return r;
}

}  // namespace

std::string TRLCustomBarcode::EncodeUpcE(const std::string& input, bool swapParities) {
    // In a text of seven digits the last is dropped, and the check digit is computed from the
    // other six instead.
    const std::string data = PadLeft(input, 7).substr(0, 6);
    // The check digit is the one of the UPC-A number the six digits stand
    // for (number system 0, or 1 with the parities exchanged), as readers
    // verify it; a check over the six digits alone makes unreadable symbols.
    std::string upcA = UpcEToUpcA(data, swapParities ? '1' : '0');
    AppendModulo10(upcA);
    // For 123450 the sum over 01200000345 is 35, the check digit 5 and the parity row EooEEo. The
    // check digit appears in the symbol only through this choice of sets.
    const char* parity = kUpcEParity[DigitOf(upcA.back())];
    std::string r = "505";
    for (int i = 0; i < 6; ++i) {
        const int d = DigitOf(data[static_cast<std::size_t>(i)]);
        // The comparison turns each letter of the row around when the parities are exchanged, so
        // one table serves both number systems.
        const bool even = (parity[i] == 'E') != swapParities;
        r += even ? EvenSet(d) : std::string(kEanA[d]);
    }
    return r + "050505";
}

std::string TRLCustomBarcode::EncodeSupplement(const std::string& input, int length) {
    const std::string data = PadLeft(input, static_cast<std::size_t>(length));
    std::string parity;
    if (length == 2) {
        static const char* const kRows[4] = {"oo", "oE", "Eo", "EE"};
        // The two digits as a number, modulo 4, choose the sets: 05 gives 1 and the row oE.
        parity = kRows[(DigitOf(data[0]) * 10 + DigitOf(data[1])) % 4];
    } else {
        int sum = 0;
        // Weights 3 and 9 alternate from the left. For 12345 the sum is 3+18+9+36+15 = 81, so row
        // 1 is used.
        for (int i = 0; i < 5; ++i) sum += DigitOf(data[static_cast<std::size_t>(i)]) * (i % 2 == 0 ? 3 : 9);
        // The five-digit rows are the UPC-E rows without their leading E: EEoEoo becomes EoEoo.
        parity = std::string(kUpcEParity[sum % 10]).substr(1, 5);
    }
    std::string r = "506";
    for (int i = 0; i < length; ++i) {
        // Two narrow elements, a space and a bar, part the digits. A supplement has no closing
        // guard.
        if (i > 0) r += "05";
        const int d = DigitOf(data[static_cast<std::size_t>(i)]);
        r += parity[static_cast<std::size_t>(i)] == 'E' ? EvenSet(d) : std::string(kEanA[d]);
    }
    return r;
}

std::string TRLCustomBarcode::EncodeMsi(const std::string& data) {
    auto digit = [](int d) {
        std::string r;
        // Four bits, highest first: a one is a wide bar and a narrow space, a zero a narrow bar
        // and a wide space.
        for (int bit = 3; bit >= 0; --bit) r += (d >> bit) & 1 ? "60" : "51";
        return r;
    };
    std::string r = "60";
    for (char c : data) r += digit(DigitOf(c));
    std::string odd, even;
    // Split by position from the left. For 1234, odd is 13 and even is 24.
    for (std::size_t i = 0; i < data.size(); ++i) (i % 2 == 0 ? odd : even) += data[i];
    // Digits at the second, fourth ... positions make a number that is doubled.
    std::string doubled;
    int carry = 0;
    // Doubled digit by digit as text, so the length of the data cannot overflow a number.
    for (auto it = even.rbegin(); it != even.rend(); ++it) {
        const int v = DigitOf(*it) * 2 + carry;
        doubled.insert(doubled.begin(), static_cast<char>('0' + v % 10));
        carry = v / 10;
    }
    if (carry) doubled.insert(doubled.begin(), static_cast<char>('0' + carry));
    int sum = 0;
    for (char c : doubled) sum += DigitOf(c);
    for (char c : odd) sum += DigitOf(c);
    const int rest = sum % 10;
    // Continuing with 1234: 24 doubled is 48, its digits 4 + 8 and the odd ones 1 + 3 add up to
    // 16, and 4 is missing to the next ten.
    r += digit(rest == 0 ? 0 : 10 - rest);
    return r + "515";
}

std::string TRLCustomBarcode::EncodePostNet(const std::string& data) {
    std::string r = "51";
    // Information is in the height: a 1 is a full bar and a 0 a short one, of equal width and with
    // equal spaces. A full bar frames the code at each end.
    for (char c : data)
        for (int j = 0; j < 5; ++j) r += kPostNet[DigitOf(c)][j] == '1' ? "51" : "A1";
    return r + "5";
}

std::string TRLCustomBarcode::EncodeCodaBar(const std::string& data) {
    auto find = [](char c) -> const char* {
        for (const auto& e : kCodaBar)
            if (e.Char == c) return e.Modules;
        return nullptr;
    };
    // A and B are always added as start and stop characters, with a narrow space after each
    // character but the last.
    std::string r = std::string(find('A')) + "0";
    for (char c : data) {
        const char* m = find(c);
        if (!m) {
            invalid_ = true;
            continue;
        }
        r += std::string(m) + "0";
    }
    return r + find('B');
}

// ---- Size and drawing ---------------------------------------------------------------------

TPoint TRLCustomBarcode::MeasureContentSize() {
    // The size along the bars follows from the encoded text, and the other direction stays as set.
    // Vertical codes put it in the height.
    TPoint size{Width(), Height()};
    if (!AutoSize()) return size;
    const std::string modules = EncodeModules(Caption());
    // Margins are in millimetres and converted to pixels. EncodeModules ran just before, so the
    // widths belong to the current settings.
    int extent = ModulesWidth(modules) + 1 + RLRound(ScreenPPI * margins_->LeftMargin() / 25.4) +
                 RLRound(ScreenPPI * margins_->RightMargin() / 25.4);
    const TRLBorders& b = Borders();
    if (b.Width() > 0) {
        if (b.CanDrawLeft()) extent += b.Width() + 1;
        if (b.CanDrawRight()) extent += b.Width() + 1;
    }
    if (orientation_ == boLeftToRight) size.X = extent;
    else size.Y = extent;
    return size;
}

// Draws the code lying flat, whatever the orientation; the caller rotates the result. Width and
// height are therefore those before the rotation.
std::unique_ptr<TBitmap> TRLCustomBarcode::RenderBarcode(const std::string& text, int width, int height) {
    auto bitmap = std::make_unique<TBitmap>(width, height, ColorToRGB(Color()));
    TCanvas& canvas = bitmap->Canvas();
    canvas.Pen = TPen{};
    TRect bars{0, 0, width, height};
    const bool isPostNet = barcodeType_ == bcPostNet;
    if (ShowText != boNone) {
        canvas.Font = Font();
        const int blank = canvas.TextHeight(" ");
        if (ShowText == boType || ShowText == boBoth) bars.Top += blank;
        // Text is drawn over the lower ends of the bars, so they give up only half a line for it.
        // PostNet clears a full line, as its short bars stand at the bottom.
        if (ShowText == boCode || ShowText == boBoth) bars.Bottom -= isPostNet ? blank : blank / 2;
    }
    const std::string modules = EncodeModules(text);
    const int barsWidth = ModulesWidth(modules);
    // When the bars are wider than the bitmap, right and centre alignment give a negative start
    // and the left end is cut off.
    if (Alignment == taRightJustify) bars.Left = width - barsWidth;
    else if (Alignment == taCenter) bars.Left = (width - barsWidth) / 2;
    bars.Right = bars.Left + barsWidth;
    // invalid_ was set by the encoding above, so the order matters. Blank text draws no bars,
    // which would otherwise be just start and stop patterns.
    if ((!invalid_ || InvalidCode != icEmptyRect) && !Trim(text).empty()) {
        int x = bars.Left;
        for (char m : modules) {
            const int w = ModuleWidth(m);
            const bool bar = !(m >= '0' && m <= '3');
            const bool shortBar = m >= 'A' && m <= 'D';
            // A short bar takes the lower two fifths: between 0 and 50 it starts at 30.
            const int top = shortBar ? bars.Bottom - (bars.Bottom - bars.Top) * 2 / 5 : bars.Top;
            canvas.Brush = TBrush{bar ? BarColor : Color(), bsSolid};
            canvas.FillRect(TRect{x, top, x + w, bars.Bottom});
            x += w;
        }
        if (invalid_ && InvalidCode == icCrossOut) {
            canvas.Pen = TPen{clRed, pmCopy, psSolid, 4};
            canvas.MoveTo(bars.Left + 4, bars.Top + 4);
            canvas.LineTo(bars.Right - 5, bars.Bottom - 5);
            canvas.MoveTo(bars.Right - 5, bars.Top + 4);
            canvas.LineTo(bars.Left + 4, bars.Bottom - 5);
        }
    }
    auto caption = [&](const std::string& utf8, bool top) {
        const std::string ansi = Utf8ToCp1252(utf8);
        const int tw = canvas.TextWidth(ansi);
        const int th = canvas.TextHeight(ansi + " ");
        // Centred on the bars and not on the bitmap, so the text moves with the alignment.
        const int x = (bars.Left + bars.Right - tw) / 2;
        const int y = top ? 0 : height - th;
        canvas.Brush = TBrush{Color(), bsSolid};
        // The rectangle is filled with the background colour, which clears the bar ends behind the
        // text. That works only because captions are drawn after the bars.
        canvas.TextRect(TRect{x, y, x + tw, y + th}, x, y, ansi);
    };
    if (ShowText == boType || ShowText == boBoth) caption(GetTypeName(), true);
    if (ShowText == boCode || ShowText == boBoth) caption(text, false);
    return bitmap;
}

// Collects what the rendered picture depends on, apart from the font, which PrintSelf compares
// itself. A new property that changes the drawing must be added here, or an outdated picture is
// used again. Layout is missing because it only moves the finished picture.
std::string TRLCustomBarcode::DrawingKey(int width, int height) const {
    std::string key = Caption();
    // A zero byte ends the caption, so that digits and commas at its end cannot be taken for the
    // values that follow.
    key += '\0';
    for (const long long value :
         {static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(barcodeType_),
          static_cast<long long>(module_), static_cast<long long>(checkSum_), static_cast<long long>(checkSumMethod_),
          static_cast<long long>(orientation_), static_cast<long long>(ShowText), static_cast<long long>(InvalidCode),
          static_cast<long long>(BarColor), static_cast<long long>(Color()), static_cast<long long>(Alignment),
          static_cast<long long>(widths_[0]), static_cast<long long>(widths_[1]), static_cast<long long>(widths_[2]),
          static_cast<long long>(widths_[3])}) {
        key += std::to_string(value);
        key += ',';
    }
    key += std::to_string(ratio_);
    return key;
}

void TRLCustomBarcode::PrintSelf() {
    TRLCustomControl::PrintSelf();
    const TRect client = GetClientArea();
    // The rectangle serves as four thicknesses here, not as an area.
    const TRect margins{RLRound(ScreenPPI * margins_->LeftMargin() / 25.4),
                        RLRound(ScreenPPI * margins_->TopMargin() / 25.4),
                        RLRound(ScreenPPI * margins_->RightMargin() / 25.4),
                        RLRound(ScreenPPI * margins_->BottomMargin() / 25.4)};
    const TRect inner = ReduceRect(client, margins);
    int w = inner.Width(), h = inner.Height();
    // The bars are rendered flat and turned afterwards, so a vertical code is asked for with its
    // sides exchanged.
    if (orientation_ != boLeftToRight) std::swap(w, h);
    // Margins may use up the whole area, and then no bitmap can be made.
    if (w <= 0 || h <= 0) return;
    std::string key = DrawingKey(w, h);
    if (!drawn_ || drawn_->key != key || !(drawn_->font == Font())) {
        std::unique_ptr<TBitmap> bitmap = RenderBarcode(Caption(), w, h);
        if (orientation_ == boBottomToTop) bitmap = RotateBitmap(*bitmap, 90);
        else if (orientation_ == boTopToBottom) bitmap = RotateBitmap(*bitmap, -90);
        auto drawn = std::make_unique<TDrawnPicture>();
        drawn->key = std::move(key);
        drawn->font = Font();
        drawn->picture = MakeMetaPicture(bitmap.get());
        drawn->width = bitmap->Width();
        drawn->height = bitmap->Height();
        // Kept with the picture because reusing it skips the encoding that would set the flag.
        drawn->invalid = invalid_;
        // Replaced only once the new picture is complete, so an exception on the way leaves the
        // previous one in place.
        drawn_ = std::move(drawn);
    }
    // Brings the flag back in line with the caption shown, as encoding some other text may have
    // changed it in between.
    invalid_ = drawn_->invalid;
    int x = inner.Left, y = inner.Top;
    // Uses the size after rotation, so alignment works on the picture as it appears on the page.
    if (Alignment == taRightJustify) x = inner.Right - drawn_->width;
    else if (Alignment == taCenter) x = (inner.Left + inner.Right - drawn_->width) / 2;
    if (Layout == tlCenter) y = (inner.Top + inner.Bottom - drawn_->height) / 2;
    else if (Layout == tlBottom) y = inner.Bottom - drawn_->height;
    TRLGraphicSurface& surface = BeginDrawing();
    surface.StretchDrawMeta(TRect{x, y, x + drawn_->width, y + drawn_->height}, drawn_->picture, false);
}

}  // namespace vrel
