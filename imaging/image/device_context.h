#pragma once
// The drawing surface the image buffer and the JPEG encoder work on: a
// rectangle of pixels that can be read and written row by row, with an
// optional device-independent colour table. The image buffer's memory
// context, a wrapped RGB buffer and the screen all look alike to their users.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corwin::media {

// One colour-table entry, laid out as the bitmap format stores it.
struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

// Raster operation codes (the ternary operation in bits 16-23).
namespace rop {
inline constexpr std::uint32_t SrcCopy = 0x00CC0020;
inline constexpr std::uint32_t SrcPaint = 0x00EE0086;
inline constexpr std::uint32_t SrcAnd = 0x008800C6;
inline constexpr std::uint32_t SrcInvert = 0x00660046;
inline constexpr std::uint32_t NotSrcCopy = 0x00330008;
inline constexpr std::uint32_t Blackness = 0x00000042;
inline constexpr std::uint32_t Whiteness = 0x00FF0062;
}  // namespace rop

// Stretch modes of a destination context.
namespace stretch {
inline constexpr int ColorOnColor = 3;  // nearest pixel
inline constexpr int Halftone = 4;      // area average
}  // namespace stretch

class DeviceContext {
  public:
    virtual ~DeviceContext() = default;

    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    virtual int bitCount() const = 0;

    // Reads `count` pixels of row `y` (0 is the top row) from column `x` as
    // red, green, blue bytes. Pixels outside the surface read as black.
    // Reading changes nothing, so two threads may read rows at once (the
    // encoder does for large pictures).
    virtual void readRow(std::int32_t x, std::int32_t y, std::int32_t count,
                         std::uint8_t* rgb) const = 0;
    // Writes `count` pixels; pixels outside the surface are clipped. False
    // when the surface cannot be drawn on.
    virtual bool writeRow(std::int32_t x, std::int32_t y, std::int32_t count,
                          const std::uint8_t* rgb) = 0;
    // When the surface stores its rows top-down as packed red, green, blue
    // bytes: the top row, with the distance between rows in `stride`, so that
    // readers can use the pixels in place. Null otherwise.
    virtual const std::uint8_t* packedRgbRows(std::size_t& stride) const;

    // The device-independent colour table: entries copied from `start` on,
    // at most `count`; the number copied (0 when the surface has none).
    virtual int getColorTable(int start, int count, RgbQuad* out) const;
    // Sets entries from `start` on; the number set (0 when there is no table).
    virtual int setColorTable(int start, int count, const RgbQuad* in);

    // The previous stretch mode, or 0 when the mode is refused.
    virtual int setStretchMode(int mode);
    int stretchMode() const { return stretchMode_; }

  private:
    int stretchMode_ = stretch::ColorOnColor;
};

// The columns [first, last) of a span of `count` pixels from column `x` of
// row `y` that lie on a `width` x `height` surface; empty when none do.
struct RowSpan {
    std::int32_t first = 0;
    std::int32_t last = 0;
    bool empty() const { return first >= last; }
};
RowSpan clipRowSpan(std::int32_t x, std::int32_t y, std::int32_t count, std::int32_t width,
                    std::int32_t height);
// For readers: the span of a read on the surface, with the pixels of `rgb`
// (`count` from column `x`) that fall outside it already black.
RowSpan blackenOutside(std::int32_t x, std::int32_t y, std::int32_t count, std::int32_t width,
                       std::int32_t height, std::uint8_t* rgb);

// Any top-down buffer of red, green, blue bytes seen as a 24-bit surface; the
// buffer is not copied and must outlive the context. Built from a const
// buffer the surface is read-only.
class PixelSourceContext : public DeviceContext {
  public:
    PixelSourceContext(const std::uint8_t* rgb, std::int32_t width, std::int32_t height,
                       std::size_t stride = 0);
    PixelSourceContext(std::uint8_t* rgb, std::int32_t width, std::int32_t height,
                       std::size_t stride = 0);

    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    int bitCount() const override { return 24; }
    void readRow(std::int32_t x, std::int32_t y, std::int32_t count,
                 std::uint8_t* rgb) const override;
    bool writeRow(std::int32_t x, std::int32_t y, std::int32_t count,
                  const std::uint8_t* rgb) override;
    const std::uint8_t* packedRgbRows(std::size_t& stride) const override;

  private:
    const std::uint8_t* pixels_;
    std::uint8_t* writable_;
    std::int32_t width_;
    std::int32_t height_;
    std::size_t stride_;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Block transfer of a w x h rectangle, combining source, destination and the
// context's default white brush by the raster operation. Overlapping source
// and destination on one surface are allowed.
bool bitBlt(DeviceContext& dst, std::int32_t dstLeft, std::int32_t dstTop, std::int32_t w,
            std::int32_t h, const DeviceContext& src, std::int32_t srcLeft, std::int32_t srcTop,
            std::uint32_t rasterOp);

// Scaled transfer: halftone stretch mode averages the covered source area,
// any other mode takes the nearest source pixel.
bool stretchBlt(DeviceContext& dst, std::int32_t dstLeft, std::int32_t dstTop, std::int32_t dstW,
                std::int32_t dstH, const DeviceContext& src, std::int32_t srcLeft,
                std::int32_t srcTop, std::int32_t srcW, std::int32_t srcH, std::uint32_t rasterOp);

// Area-average resampling of a packed RGB rectangle (rows of 3 x width bytes,
// `srcStride` and `dstStride` apart); shared by stretchBlt and the encoder.
void resampleRgb(const std::uint8_t* src, std::size_t srcStride, std::int32_t srcW,
                 std::int32_t srcH, std::uint8_t* dst, std::size_t dstStride, std::int32_t dstW,
                 std::int32_t dstH);

// Parallelogram transfer: the source rectangle's upper-left, upper-right and
// lower-left corners land on points[0], points[1] and points[2]. Each
// destination pixel inside the parallelogram takes the source pixel under its
// centre.
bool plgBlt(DeviceContext& dst, const Point points[3], const DeviceContext& src,
            std::int32_t srcLeft, std::int32_t srcTop, std::int32_t w, std::int32_t h);

}  // namespace corwin::media
