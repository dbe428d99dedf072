#include "hours/core/splash_shadow.h"

#include <cmath>

#include "runtime/convert.h"

namespace corwin::hours {

namespace {

std::uint8_t blendComponent(std::uint8_t shadow, std::uint8_t old, double weight, bool absolute) {
    double value = shadow * weight + old * (1 - weight);
    if (absolute) value = std::fabs(value);
    const std::int32_t rounded = roundToLong(value);
    if (rounded > 255) return 255;
    // A negative weight can only come with the absolute value (the corners).
    if (rounded < 0) return 0;
    return static_cast<std::uint8_t>(rounded);
}

}  // namespace

PixelCanvas::PixelCanvas(int width, int height, Rgb fill)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

void blendPixel(PixelCanvas& canvas, int x, int y, double weight, Rgb colour, bool absolute) {
    if (!canvas.contains(x, y)) return;
    const Rgb old = canvas.pixel(x, y);
    canvas.setPixel(x, y,
                    Rgb{blendComponent(colour.red, old.red, weight, absolute),
                        blendComponent(colour.green, old.green, weight, absolute),
                        blendComponent(colour.blue, old.blue, weight, absolute)});
}

void blendShadow(PixelCanvas& canvas, const ShadowParameters& p) {
    const int w = p.margin;
    const int dx = p.offsetX;
    const int dy = p.offsetY;
    // The core rectangle, before the offset; shifted, its right and bottom
    // edges fall on the panel's last column and row.
    const int left = p.margin;
    const int top = p.margin;
    const int width = canvas.width() - 2 * p.margin - 1 - dx;
    const int height = canvas.height() - 2 * p.margin - 1 - dy;
    const double fade = w;

    // Side bands, fading outwards from the core's left and right edges.
    for (int y = top + 1; y <= top + height - 1; ++y) {
        for (int x = left - w; x <= left; ++x)
            blendPixel(canvas, x + dx, y + dy, (x - (left - w)) / fade, p.colour);
        for (int x = left + width; x <= left + width + w; ++x)
            blendPixel(canvas, x + dx, y + dy, 1 - (x - (left + width)) / fade, p.colour);
    }

    // Corners: quarter circles around the core's corners, mirrored to the
    // right and to the bottom. The rounded reach can pass the fade's radius,
    // where the weight turns slightly negative.
    for (int j = 0; j <= w; ++j) {
        const int reach = roundToLong(std::sqrt(static_cast<double>(w * w - j * j)));
        for (int x = left - reach; x <= left; ++x) {
            const double distance = std::sqrt(static_cast<double>((x - left) * (x - left) + j * j));
            const double weight = 1 - distance / fade;
            const int mirrored = 2 * left + width + dx - x;
            const int upper = top + dy - j;
            const int lower = top + height + dy + j;
            blendPixel(canvas, x + dx, upper, weight, p.colour, true);
            blendPixel(canvas, mirrored, upper, weight, p.colour, true);
            blendPixel(canvas, x + dx, lower, weight, p.colour, true);
            blendPixel(canvas, mirrored, lower, weight, p.colour, true);
        }
    }

    // Top and bottom bands between the corners.
    for (int k = 0; k <= w; ++k) {
        const double weight = k / fade;
        for (int x = left + dx + 1; x <= left + dx + width - 1; ++x) {
            blendPixel(canvas, x, top + dy - w + k, weight, p.colour);
            blendPixel(canvas, x, top + height + dy + w - k, weight, p.colour);
        }
    }
}

}  // namespace corwin::hours
