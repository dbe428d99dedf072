#pragma once
// A device-independent bitmap in memory, usable as a drawing surface: rows
// stored bottom-up (top-down for a negative height), each padded to a
// multiple of 4 bytes; 1, 4 and 8-bit pixels index a colour table, 16-bit
// pixels are 5-5-5, 24 and 32-bit pixels are blue, green, red (and a spare byte).

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/image/device_context.h"

namespace corwin::media {

// Row size of the bitmap layout for any depth.
std::int32_t dibRowBytes(std::int32_t width, int bitCount);

class DibSection : public DeviceContext {
  public:
    // An all-zero bitmap; `table` fills the colour table of a palettised depth.
    DibSection(std::int32_t width, std::int32_t height, int bitCount,
               const std::vector<RgbQuad>& table);

    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_ < 0 ? -height_ : height_; }
    int bitCount() const override { return bitCount_; }
    void readRow(std::int32_t x, std::int32_t y, std::int32_t count,
                 std::uint8_t* rgb) const override;
    // Palettised pixels take the nearest colour of the table (the first on a tie).
    bool writeRow(std::int32_t x, std::int32_t y, std::int32_t count,
                  const std::uint8_t* rgb) override;
    int getColorTable(int start, int count, RgbQuad* out) const override;
    int setColorTable(int start, int count, const RgbQuad* in) override;

    std::int32_t rowBytes() const { return rowBytes_; }
    std::uint8_t* bits() { return pixels_.data(); }
    const std::uint8_t* bits() const { return pixels_.data(); }
    // Storage of picture row y (0 = top).
    std::uint8_t* row(std::int32_t y);
    const std::uint8_t* row(std::int32_t y) const;

  private:
    int tableSize() const { return bitCount_ <= 8 ? (1 << bitCount_) : 0; }
    std::uint8_t nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    void tableChanged();

    std::int32_t width_;
    std::int32_t height_;
    int bitCount_;
    std::int32_t rowBytes_;
    std::array<RgbQuad, 256> table_{};
    bool greyRamp8_ = false;
    // Remembered nearest-colour answers, keyed by colour (bit 24 marks a valid entry, the index
    // above it).
    std::vector<std::uint64_t> nearestCache_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace corwin::media
