#pragma once
// The dial instrument QNSGauge as data: a needle sweeping a half circle from
// Min (pointing left) over the middle (up) to Max (right), a reading of the
// value with a percent sign, and Min and Max written at the two ends of the
// sweep. The value is never limited to the range: beyond Max the needle turns
// past the right end. Geometry is in twips on a face of fixed size; screen y
// grows downwards.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/geometry.h"
#include "controls/core/property_bag.h"

namespace corwin::controls {

// A text the face writes at a pixel position (its top left corner).
struct GaugeLabel {
    std::string text;
    int x = 0;
    int y = 0;
    Color color;
    friend bool operator==(const GaugeLabel&, const GaugeLabel&) = default;
};

// Everything the view paints, back to front.
struct GaugeFace {
    Rect background;          // the dial picture
    Shade dial;               // its colours
    Point centre;             // the needle's fixed end and the centre of the scale
    double scaleRadius = 0;   // the arc of the scale
    std::vector<Line> ticks;  // scale marks every tenth of the sweep
    Color scaleColor;
    Rect hub;  // Shape1, the needle's hub, a circle in this square
    Shade hubShade;
    Line needle;  // LinePointer, from the centre to the tip
    Color needleColor;
    GaugeLabel minLabel;  // pixels, written straight on the face
    GaugeLabel maxLabel;
    Rect readingBox;  // lblReading; its text is centred
    std::string reading;
    Color readingColor;
};

class GaugeModel {
  public:
    static constexpr double kSize = 1600;         // width and height, whatever the container
    static constexpr double kPictureSize = 1590;  // the dial picture, 106 pixels
    static constexpr double kNeedleLength = 600;
    static constexpr double kCentreOffset =
        22;  // the centre sits this far up and left of the middle

    // A new control: Min 0, Max 1, Value 0, as a design with nothing stored opens.
    GaugeModel();

    float Min() const { return min_; }
    float Max() const { return max_; }
    float Value() const { return value_; }
    // Writing Min or Max redraws the scale and sets Value back to Min.
    void setMin(float v);
    void setMax(float v);
    // Moves the needle and updates the reading; no limiting.
    void setValue(float v);

    // Told the saved name ("min", "max", "value") of every property written.
    void setChangeListener(std::function<void(std::string_view)> listener) {
        listener_ = std::move(listener);
    }

    // Saved design: "min" (default 0), "max" (1), "value" (the current Min).
    // Reading applies them through the writers in that order; a stored value
    // that is not a number raises a type mismatch.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // Resize: the control keeps its fixed size whatever it is offered.
    double width() const { return width_; }
    double height() const { return height_; }
    void resize(double width, double height);

    // Degrees per unit: 180 / (Max - Min), with Max taken as Min + 1 when equal.
    float angleFactor() const { return factor_; }
    // Degrees, 180 at Min, 270 (up) in the middle, 360 at Max.
    double angle() const;
    Point centre() const { return centre_; }
    Point needleTip() const;
    // The value as "##0.0" with the regional decimal sign, then " %".
    std::string reading() const;
    // Min in black at the left end of the sweep, Max in red at the right.
    const GaugeLabel& minLabel() const { return minLabel_; }
    const GaugeLabel& maxLabel() const { return maxLabel_; }

    GaugeFace face() const;

  private:
    void setRange();
    void changed(std::string_view name);

    double pi_;
    float min_ = 0;
    float max_ = 1;
    float value_ = 0;
    float factor_ = 180;
    double width_ = kSize;
    double height_ = kSize;
    Point centre_;
    GaugeLabel minLabel_;
    GaugeLabel maxLabel_;
    std::function<void(std::string_view)> listener_;
};

}  // namespace corwin::controls
