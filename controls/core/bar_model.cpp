/*
 * Keeps the BarraVista bar's Max, Min and Value within their rule through three clamping writers.
 * Each writer calls redraw to recompute the cap pictures and the fill width, then reports the
 * property name to the listener. InitProperties and ReadProperties go through the same writers,
 * Max first, so a later Min or Value is clamped against the new Max. resize sets the geometry that
 * layout turns into rectangles.
 */
#include "controls/core/bar_model.h"

#include "runtime/convert.h"
#include "runtime/vb_error.h"

namespace corwin::controls {

const char* pictureName(BarPicture picture) {
    switch (picture) {
        case BarPicture::lefton:
            return "lefton";
        case BarPicture::leftoff:
            return "leftoff";
        case BarPicture::righton:
            return "righton";
        case BarPicture::rightoff:
            return "rightoff";
    }
    // A value outside the four enumerators gives the empty name.
    return "";
}

BarModel::BarModel() {
    InitProperties();
}

void BarModel::InitProperties() {
    setMax(100);
    setMin(0);
    setValue(50);
}

void BarModel::setValue(std::int32_t v) {
    if (v > max_) v = max_;
    if (v < min_) v = min_;
    value_ = v;
    redraw();
    changed("Value");
}

void BarModel::setMax(std::int32_t v) {
    if (v < 1) v = 1;
    // Max stays above Min: with Min 10, setMax(5) gives 11.
    max_ = v > min_ ? v : min_ + 1;
    if (value_ > max_) setValue(max_);
    redraw();
    changed("Max");
}

void BarModel::setMin(std::int32_t v) {
    // Min is clamped below Max before the floor at 0; Max is at least 1, so the result is never
    // negative. With Max 100, setMin(150) gives 99.
    if (v >= max_) v = max_ - 1;
    if (v < 0) v = 0;
    min_ = v;
    if (value_ < min_) setValue(min_);
    redraw();
    changed("Min");
}

void BarModel::changed(std::string_view name) {
    if (listener_) listener_(name);
}

void BarModel::ReadProperties(const PropertyBag& bag) {
    // A stored value that is no number, or too large, leaves the property as it is.
    const auto apply = [&](const char* name, std::int32_t fallback,
                           void (BarModel::*writer)(std::int32_t)) {
        std::int32_t v = 0;
        try {
            v = CLng(bag.ReadProperty(name, Variant(fallback)));
        } catch (const VbError&) {
            return;
        }
        (this->*writer)(v);
    };
    // Max is read first because Min is clamped against the current Max: a stored Min of 200 under
    // a stored Max of 500 would otherwise become 99.
    apply("Max", 100, &BarModel::setMax);
    apply("Min", 0, &BarModel::setMin);
    apply("Value", 50, &BarModel::setValue);
}

void BarModel::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("Max", Variant(max_), Variant(std::int32_t{100}));
    bag.WriteProperty("Min", Variant(min_), Variant(std::int32_t{0}));
    bag.WriteProperty("Value", Variant(value_), Variant(std::int32_t{50}));
}

void BarModel::resize(double width) {
    width_ = width;
    height_ = kHeight;
    rightCapLeft_ = width - kCapWidth;
    // A picture cannot take a negative width; it keeps the one it had.
    if (width >= 0) backWidth_ = width;
    redraw();
}

double BarModel::share() const {
    return 100.0 * static_cast<double>(value_) / static_cast<double>(max_);
}

// With width 3000, Value 50 and Max 100, the share is 50 and the fill is 1500 twips.
double BarModel::fillWidth() const {
    return roundToLong(width_ * share() / 100);
}

void BarModel::redraw() {
    if (value_ == 0) {
        mainWidth_ = kEmptyFillWidth;
        right_ = BarPicture::rightoff;
        left_ = BarPicture::leftoff;
    }
    if (value_ >= 1) {
        left_ = BarPicture::lefton;
        mainWidth_ = fillWidth();
    }
    if (value_ == max_)
        right_ = BarPicture::righton;
    else if (value_ < max_)
        right_ = BarPicture::rightoff;
}

BarLayout BarModel::layout() const {
    BarLayout l;
    l.back = {0, 0, backWidth_, height_};
    l.fill = {0, kFillInset, mainWidth_, height_ - 2 * kFillInset};
    l.leftCap = {0, 0, kCapWidth, height_};
    l.rightCap = {rightCapLeft_, 0, kCapWidth, height_};
    l.left = left_;
    l.right = right_;
    return l;
}

}  // namespace corwin::controls
