#pragma once
// What a control's view paints, as plain data: points, rectangles and colours
// in twips (1/1440 inch) unless a field says pixels.

#include <cmath>
#include <cstdint>

namespace corwin::controls {

// Twips per pixel of the usual screen (96 dots per inch).
inline constexpr int kTwipsPerPixel = 15;

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Line {
    Point from;
    Point to;
    friend bool operator==(const Line&, const Line&) = default;
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

// A picture drawn from code: its base colour and the lighter colour of its
// highlight, which the view blends into a gradient.
struct Shade {
    Color base;
    Color light;
    friend bool operator==(const Shade&, const Shade&) = default;
};

}  // namespace corwin::controls
