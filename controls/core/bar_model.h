#pragma once
// The progress bar BarraVista as data: a background strip, a left end cap, a
// fill piece whose width follows the value and a right end cap kept at the
// right edge. The left cap lights up once the value is at least 1, the right
// one when the value reaches Max. The bar keeps 0 <= Min < Max, Max >= 1 and
// Min <= Value <= Max. Geometry is in twips.

#include <cstdint>
#include <functional>
#include <string_view>

#include "controls/core/geometry.h"
#include "controls/core/property_bag.h"

namespace corwin::controls {

// The source pictures an end cap shows.
enum class BarPicture { lefton, leftoff, righton, rightoff };

const char* pictureName(BarPicture picture);

// Everything the view paints, back to front.
struct BarLayout {
    Rect back;      // Barback
    Rect fill;      // Barmain
    Rect leftCap;   // BarLeft
    Rect rightCap;  // Barright
    BarPicture left = BarPicture::leftoff;
    BarPicture right = BarPicture::rightoff;
};

// The colours of the pictures. The fill is read by its brightness, not only
// by its hue: on every row it is at least three times as bright as the groove
// beside it (relative luminance with 0.05 added to each, the measure used for
// readable graphics), so it shows in greyscale and to a colour-blind eye. An
// unlit cap is dim enough for a lit one to stand out the same way.
struct BarPalette {
    Shade back{{20, 22, 25}, {40, 44, 48}};
    Color backEdge{8, 9, 10};
    Shade fill{{48, 130, 212}, {150, 210, 255}};
    Shade lit{{34, 160, 46}, {190, 255, 160}};
    Shade dark{{52, 56, 60}, {100, 105, 110}};
    Color capEdge{24, 26, 28};
};

class BarModel {
  public:
    static constexpr double kHeight = 225;
    static constexpr double kCapWidth = 150;
    static constexpr double kEmptyFillWidth = 15;  // Barmain at Value 0
    static constexpr double kFillInset = 30;       // Barmain sits this far inside top and bottom
    static constexpr double kDefaultWidth = 3000;

    // A control placed new: Max 100, Min 0, Value 50.
    BarModel();

    std::int32_t Max() const { return max_; }
    std::int32_t Min() const { return min_; }
    std::int32_t Value() const { return value_; }
    // Every writer keeps the rule above, redraws and marks the property changed.
    void setValue(std::int32_t v);
    void setMax(std::int32_t v);
    void setMin(std::int32_t v);

    // Told the saved name ("Max", "Min", "Value") of every property written.
    void setChangeListener(std::function<void(std::string_view)> listener) {
        listener_ = std::move(listener);
    }

    // New control: Max 100, Min 0, Value 50 through the writers, in that order.
    void InitProperties();
    // Saved design: "Max" (100), "Min" (0), "Value" (50), read in that order
    // through the writers; a value that cannot be read as a Long is skipped.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // The height stays 225 twips; the width follows the container.
    void resize(double width);
    double width() const { return width_; }
    double height() const { return height_; }

    // 100 x Value / Max.
    double share() const;
    // The control's width x share / 100, to whole twips.
    double fillWidth() const;
    // Barmain's width as last drawn: 15 at Value 0, else the fill width.
    double mainWidth() const { return mainWidth_; }
    BarPicture leftPicture() const { return left_; }
    BarPicture rightPicture() const { return right_; }

    BarLayout layout() const;

  private:
    void redraw();
    void changed(std::string_view name);

    std::int32_t max_ = 0;
    std::int32_t min_ = 0;
    std::int32_t value_ = 0;
    double width_ = kDefaultWidth;
    double height_ = kHeight;
    double backWidth_ = kDefaultWidth;
    double rightCapLeft_ = kDefaultWidth - kCapWidth;
    double mainWidth_ = kEmptyFillWidth;
    BarPicture left_ = BarPicture::leftoff;
    BarPicture right_ = BarPicture::rightoff;
    std::function<void(std::string_view)> listener_;
};

}  // namespace corwin::controls
