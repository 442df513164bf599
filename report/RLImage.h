// Picture and drawing controls: a picture stretched, scaled or clipped into
// its area, and a vector shape fitted, turned and centred in its area.
#pragma once

#include <memory>
#include <string>

#include "platform/StringList.h"
#include "report/RLCustomControl.h"
#include "report/RLMetaPicture.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Reduction.h"

namespace vrel {

class TRLCustomImage : public TRLCustomControl {
public:
    explicit TRLCustomImage(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLImage"; }
    const TGraphic* Picture() const { return picture_.get(); }
    // Copies the picture (nullptr empties it); an auto-sized control takes
    // the picture's size.
    void SetPicture(const TGraphic* picture);
    // Takes the picture over, without copying it.
    void TakePicture(std::unique_ptr<TGraphic> picture);
    // Shows a picture that other controls or documents show too, with its
    // page records (TRLPictureRecords of the same picture, or nullptr to
    // make them on the first print): neither is copied nor made again.
    void SharePicture(std::shared_ptr<const TGraphic> picture, std::shared_ptr<const TRLPictureRecords> records);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool Scaled() const { return scaled_; }
    void SetScaled(bool value);
    bool Center = false;
    TPoint MeasureContentSize() override;
    void PrintSelf() override;

    // The picture's record for the place it is drawn in, stretched or
    // scaled: a picture with more than twice the pixels the place shows at
    // kPictureDpi along a side is reduced to them (a camera's picture in a
    // logo's box is kept at what the box shows; see TRLPictureRecords).
    // Made on the first print and shared by the records of every page.
    TRLMetaPictureRef PlacedRecord(const TRect& place);
    // Where in the client area a picture of width x height pixels prints:
    // the whole area stretched, the part its proportions take scaled, as
    // much of it as the area holds at its own size otherwise. Empty where
    // such a picture would print nothing (scaled to under half a pixel).
    TRect DrawnPlace(int width, int height) const;
    // The most pixels of a picture worth keeping for this control: what its
    // client area shows at kPictureDpi, proportions kept when scaled, each
    // side on its own when stretched; unbounded for a picture drawn at its
    // own size.
    TPictureBound ShownBound() const;

private:
    std::shared_ptr<const TGraphic> picture_;
    std::shared_ptr<const TRLPictureRecords> records_;
    TRLMetaPictureRef recorded_;
    TRect recordedPlace_;
    bool stretch_ = false;
    bool scaled_ = false;
};
using TRLImage = TRLCustomImage;

enum TRLDrawKind : std::uint8_t { dkRectangle, dkLine, dkTriangle, dkElipse, dkArrow, dkCustom };
enum TRLDrawOption : std::uint8_t { doKeepAspectRatio, doKeepSize, doKeepVisible };
using TRLDrawOptions = TSet<TRLDrawOption, 3>;

class TRLCustomDraw : public TRLCustomControl {
public:
    explicit TRLCustomDraw(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLDraw"; }
    double Angle = 0;
    TBrush Brush;
    TPen Pen;
    bool Center = true;
    TRLDrawKind DrawKind() const { return drawKind_; }
    // Other kinds than dkCustom rewrite DrawData with their points.
    void SetDrawKind(TRLDrawKind value);
    const TStringList& DrawData() const { return drawData_; }
    // A different text switches the kind to dkCustom.
    void SetDrawData(const std::string& text);
    int DrawWidth() const { return drawWidth_; }
    void SetDrawWidth(int value);
    int DrawHeight() const { return drawHeight_; }
    void SetDrawHeight(int value);
    TRLDrawOptions Options() const { return options_; }
    void SetOptions(TRLDrawOptions value);
    // The older form property: an identifier naming a shape and its options.
    void SetKind(const std::string& legacyKind);
    // The points of the current kind.
    std::vector<TPoint> ShapePoints() const;
    void PrintSelf() override;

private:
    TRLDrawKind drawKind_ = dkRectangle;
    TStringList drawData_;
    int drawWidth_ = 0;
    int drawHeight_ = 0;
    TRLDrawOptions options_;
};
using TRLDraw = TRLCustomDraw;

// Point pairs read from drawing data: runs of digits, separated by runs of
// tab, LF, CR, character 26, blank, ",", "-" and "."; anything else ends it.
std::vector<TPoint> ParseDrawData(const std::string& text);
std::vector<TPoint> DrawKindPoints(TRLDrawKind kind);

}  // namespace vrel
