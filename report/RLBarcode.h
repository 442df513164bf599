// The barcode control: its caption drawn as a one-dimensional barcode in one
// of 23 symbologies. The caption becomes a module string (one character per
// bar or space: "0"-"3" spaces, "5"-"8" bars, "A"-"D" short bars, the
// position in the group giving the width class), which is drawn into a
// bitmap of the control's inner size with optional human-readable text,
// turned for vertical barcodes and recorded as one picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "report/RLCustomControl.h"
#include "report/RLMetaPicture.h"
#include "report/RLOptions.h"
#include "report/graphics/Bitmap.h"

namespace vrel {

enum TRLBarcodeType : std::uint8_t {
    bcCode2OF5Interleaved, bcCode2OF5Industry, bcCode2OF5Matrix, bcCode39, bcCode39Extended, bcCode128A,
    bcCode128B, bcCode128C, bcCode93, bcCode93Extended, bcMSI, bcPostNet, bcCodaBar, bcEAN8, bcEAN13, bcUPC_A,
    bcUPC_E0, bcUPC_E1, bcUPC_Supp2, bcUPC_Supp5, bcEAN128A, bcEAN128B, bcEAN128C
};
constexpr int RLBarcodeTypeCount = 23;
enum TRLBarcodeCheckSumMethod : std::uint8_t { cmNone, cmModule10 };
enum TRLBarcodeTextOption : std::uint8_t { boNone, boCode, boType, boBoth };
enum TRLBarcodeOrientation : std::uint8_t { boLeftToRight, boBottomToTop, boTopToBottom };
enum TRLBarcodeInvalidCode : std::uint8_t { icEmptyRect, icCrossOut, icDrawAnyway };

struct TRLBarcodeTypeInfo {
    const char* Name;
    bool DigitsOnly;
};
const TRLBarcodeTypeInfo& BarcodeTypeInfo(TRLBarcodeType type);

class TRLCustomBarcode : public TRLCustomControl {
public:
    explicit TRLCustomBarcode(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLBarcode"; }

    TRLBarcodeType BarcodeType() const { return barcodeType_; }
    void SetBarcodeType(TRLBarcodeType value);
    int Module() const { return module_; }
    // Values outside 1 to 49 are ignored.
    void SetModule(int value);
    double Ratio() const { return ratio_; }
    void SetRatio(double value);
    bool CheckSum() const { return checkSum_; }
    void SetCheckSum(bool value);
    TRLBarcodeCheckSumMethod CheckSumMethod() const { return checkSumMethod_; }
    void SetCheckSumMethod(TRLBarcodeCheckSumMethod value);
    TRLBarcodeTextOption ShowText = boNone;
    TRLBarcodeOrientation Orientation() const { return orientation_; }
    void SetOrientation(TRLBarcodeOrientation value);
    TRLBarcodeInvalidCode InvalidCode = icEmptyRect;
    TColor BarColor = clBlack;
    TRLMargins& Margins() { return *margins_; }

    std::string GetTypeName() const { return BarcodeTypeInfo(barcodeType_).Name; }

    // The module string of a text (sets Invalid).
    std::string EncodeModules(const std::string& text);
    bool Invalid() const { return invalid_; }
    // Width in pixels of a module character (0 for none).
    int ModuleWidth(char module) const;
    // Sum of the element widths of a module string.
    int ModulesWidth(const std::string& modules) const;
    // The barcode of a text drawn into a new bitmap of the given size.
    std::unique_ptr<TBitmap> RenderBarcode(const std::string& text, int width, int height);

    TPoint MeasureContentSize() override;
    void PrintSelf() override;

private:
    void ComputeWidths();
    void AppendModulo10(std::string& data);
    std::string EncodeCode128(const std::string& data);
    std::string EncodeCode39(const std::string& data);
    std::string EncodeCode93(const std::string& data);
    std::string EncodeEan(const std::string& data, int length);
    std::string EncodeUpcE(const std::string& data, bool swapParities);
    std::string EncodeSupplement(const std::string& data, int length);
    std::string EncodeMsi(const std::string& data);
    std::string EncodePostNet(const std::string& data);
    std::string EncodeCodaBar(const std::string& data);
    std::string Encode2of5(const std::string& data, TRLBarcodeType type);

    TRLBarcodeType barcodeType_ = bcCode2OF5Interleaved;
    int module_ = 1;
    double ratio_ = 2.0;
    bool checkSum_ = false;
    TRLBarcodeCheckSumMethod checkSumMethod_ = cmModule10;
    TRLBarcodeOrientation orientation_ = boLeftToRight;
    std::unique_ptr<TRLMargins> margins_;
    std::uint8_t widths_[4] = {1, 2, 3, 4};
    bool invalid_ = false;

    // The picture last drawn and what it was drawn from: a band printed on
    // every page (the access key of a DANFE) draws the same barcode again,
    // which is then neither encoded nor rendered a second time.
    struct TDrawnPicture {
        std::string key;     // caption, size and drawing properties
        TFont font;          // the text font, compared apart
        TRLMetaPictureRef picture;  // in the page record's form, shared by the pages' records
        int width = 0, height = 0;
        bool invalid = false;
    };
    std::unique_ptr<TDrawnPicture> drawn_;
    std::string DrawingKey(int width, int height) const;
};

class TRLBarcode : public TRLCustomBarcode {
public:
    using TRLCustomBarcode::TRLCustomBarcode;
};

}  // namespace vrel
