#pragma once
// The splash window's drop shadow: the panel's shadow blended, pixel by
// pixel, into the copy of the desktop that fills the window's margin. Plain
// code over a pixel buffer, so the Qt window and the tests share it.

#include <cstdint>
#include <vector>

namespace corwin::hours {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A canvas of width x height pixels, row by row from the top-left corner.
class PixelCanvas {
  public:
    PixelCanvas(int width, int height, Rgb fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    Rgb pixel(int x, int y) const { return pixels_[index(x, y)]; }
    void setPixel(int x, int y, Rgb colour) { pixels_[index(x, y)] = colour; }

  private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

struct ShadowParameters {
    int margin = 32;   // around the panel; also the width of the shadow's fade
    int offsetX = 8;   // to the right
    int offsetY = 10;  // downwards
    Rgb colour{50, 50, 40};
};

// Blends `weight` of the shadow colour into one pixel: each component
// colour x weight + old x (1 - weight), taken as its absolute value when
// `absolute`, rounded half to even and limited to 255. Pixels outside the
// canvas are left alone.
void blendPixel(PixelCanvas& canvas, int x, int y, double weight, Rgb colour,
                bool absolute = false);

// Blends the panel's shadow into the canvas's margin: the side bands, then
// the rounded corners, then the top and bottom bands, each over what the
// earlier ones wrote. The panel sits centred with `margin` pixels on every
// side; the shadow's core under the panel is not touched.
void blendShadow(PixelCanvas& canvas, const ShadowParameters& parameters = {});

}  // namespace corwin::hours
