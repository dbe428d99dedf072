#pragma once
// How far two colours differ in brightness, as people with any colour vision
// see it: the ratio of their relative luminances, each plus 0.05, the lighter
// over the darker (1 for equal colours, 21 for black on white). Graphics that
// must be told apart need at least 3.

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace corwin::testing {

inline double relativeLuminance(const QColor& c) {
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a) + 0.05;
    const double lb = relativeLuminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

// The lowest contrast between columns `x1` and `x2` of `image` over rows
// `top` to `bottom` (both included): two pieces of a picture drawn with
// gradients differ only as much as their least different row.
inline double lowestRowContrast(const QImage& image, int x1, int x2, int top, int bottom) {
    double lowest = 21;
    for (int y = top; y <= bottom; ++y)
        lowest = std::min(lowest, contrastRatio(image.pixelColor(x1, y), image.pixelColor(x2, y)));
    return lowest;
}

}  // namespace corwin::testing
