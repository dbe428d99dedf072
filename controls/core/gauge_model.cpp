/*
 * Holds the QNSGauge dial's range and value and derives from them the needle angle, its tip, the
 * reading text and the scale labels. Writing Min or Max calls setRange, which recomputes the face
 * size, the needle centre, both labels and the degrees-per-unit factor, then resets Value to Min.
 * setValue only stores and notifies, because angle and needleTip compute from the stored value
 * when asked. face gathers all of it for the view.
 */
#include "controls/core/gauge_model.h"

#include <cmath>

#include "controls/core/single_text.h"
#include "runtime/convert.h"
#include "runtime/format.h"
#include "runtime/text.h"

namespace corwin::controls {
namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};

// The scale: ten divisions, the ends and the middle marked longer.
constexpr int kDivisions = 10;
constexpr double kScaleRadius = 700;
constexpr double kTickInner = 640;
constexpr double kMajorTickInner = 600;
constexpr double kHubSize = 150;

}  // namespace

GaugeModel::GaugeModel() : pi_(4 * std::atan(1.0)) {
    setRange();
}

void GaugeModel::setMin(float v) {
    min_ = v;
    changed("min");
    setRange();
}

void GaugeModel::setMax(float v) {
    max_ = v;
    changed("max");
    setRange();
}

void GaugeModel::setValue(float v) {
    value_ = v;
    changed("value");
}

void GaugeModel::changed(std::string_view name) {
    if (listener_) listener_(name);
}

// Both sizes offered are ignored: the face is always kSize square, so the centre lands at 778,
// 778.
void GaugeModel::resize(double /*width*/, double /*height*/) {
    width_ = kSize;
    height_ = kSize;
}

void GaugeModel::setRange() {
    // The face is redrawn from scratch: fixed size, needle centre, scale labels.
    resize(width_, height_);
    centre_ = {width_ / 2 - kCentreOffset, height_ / 2 - kCentreOffset};

    // Labels are placed in pixels; the 15 is the usual screen's twips per pixel.
    const int y = roundToLong(height_ / 30);
    minLabel_ = {singleStr(min_), static_cast<int>(roundToLong(130.0 / 15)), y, kBlack};
    const std::string maxText = singleStr(max_);
    // Max's label moves left 100 twips for each character after the first: for "100", x is (1340 -
    // 200) / 15 = 76 pixels.
    const double maxX = ((width_ - 260) - (static_cast<double>(Len(maxText)) * 100 - 100)) / 15;
    maxLabel_ = {maxText, static_cast<int>(roundToLong(maxX)), y, kRed};

    const float span = max_ == min_ ? 1.0f : max_ - min_;
    // Min 0 and Max 200 give 0.9 degrees per unit, so Value 100 points at 270 degrees.
    factor_ = 180.0f / span;
    setValue(min_);
}

double GaugeModel::angle() const {
    const float offset = value_ - min_;
    return static_cast<double>(factor_) * static_cast<double>(offset) + 180.0;
}

Point GaugeModel::needleTip() const {
    // Screen y grows down, so at 270 degrees sin is -1 and the tip sits 600 twips above the
    // centre.
    const double radians = angle() * pi_ / 180;
    return {centre_.x + kNeedleLength * std::cos(radians),
            centre_.y + kNeedleLength * std::sin(radians)};
}

std::string GaugeModel::reading() const {
    return Format(Variant(singleValue(value_)), "##0.0") + " %";
}

void GaugeModel::ReadProperties(const PropertyBag& bag) {
    // Each setMin and setMax resets Value to Min, so Value is read last; its default is the Min
    // just read.
    setMin(static_cast<float>(CDbl(bag.ReadProperty("min", Variant(0.0)))));
    setMax(static_cast<float>(CDbl(bag.ReadProperty("max", Variant(1.0)))));
    setValue(static_cast<float>(CDbl(bag.ReadProperty("value", Variant(double{min_})))));
}

void GaugeModel::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("min", Variant(double{min_}), Variant(0.0));
    bag.WriteProperty("max", Variant(double{max_}), Variant(1.0));
    bag.WriteProperty("value", Variant(double{value_}), Variant(double{min_}));
}

GaugeFace GaugeModel::face() const {
    GaugeFace f;
    f.background = {0, 0, kPictureSize, kPictureSize};
    f.dial = {{196, 202, 209}, {253, 253, 253}};
    f.centre = centre_;
    f.scaleRadius = kScaleRadius;
    f.scaleColor = {60, 66, 74};
    // Eleven marks at 180 + 18 i degrees; i = 0, 5 and 10 get the longer inner end.
    for (int i = 0; i <= kDivisions; ++i) {
        const double radians = (180.0 + 180.0 * i / kDivisions) * pi_ / 180;
        const double inner = i % (kDivisions / 2) == 0 ? kMajorTickInner : kTickInner;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        f.ticks.push_back({{centre_.x + inner * c, centre_.y + inner * s},
                           {centre_.x + kScaleRadius * c, centre_.y + kScaleRadius * s}});
    }
    f.hub = {centre_.x - kHubSize / 2, centre_.y - kHubSize / 2, kHubSize, kHubSize};
    f.hubShade = {{40, 44, 50}, {150, 156, 164}};
    f.needle = {centre_, needleTip()};
    f.needleColor = {200, 20, 20};
    f.minLabel = minLabel_;
    f.maxLabel = maxLabel_;
    f.readingBox = {100, 1050, 1400, 270};
    f.reading = reading();
    f.readingColor = {0, 0, 128};
    return f;
}

}  // namespace corwin::controls
