// Pixels the encoder uses in place, straight from a surface's packed rows,
// give the same file as pixels read row by row into its own buffers.
#include <gtest/gtest.h>

#include "imaging/jpeg/cjpeg.h"
#include "tests/jpeg/jpeg_test_support.h"

namespace corwin::media {
namespace {

// The same pixels, offered only row by row.
class RowsOnly : public DeviceContext {
  public:
    explicit RowsOnly(const DeviceContext& inner) : inner_(inner) {}
    std::int32_t width() const override { return inner_.width(); }
    std::int32_t height() const override { return inner_.height(); }
    int bitCount() const override { return 24; }
    void readRow(std::int32_t x, std::int32_t y, std::int32_t count,
                 std::uint8_t* rgb) const override {
        inner_.readRow(x, y, count, rgb);
    }
    bool writeRow(std::int32_t, std::int32_t, std::int32_t, const std::uint8_t*) override {
        return false;
    }

  private:
    const DeviceContext& inner_;
};

TEST(JpegSamplingSource, PixelsUsedInPlaceGiveTheSameBytesAsCopiedOnes) {
    const auto pic = testing::photoLike(120, 90);
    const PixelSourceContext packed(pic.pixels.data(), pic.width, pic.height);
    std::size_t stride = 0;
    ASSERT_NE(packed.packedRgbRows(stride), nullptr);
    const RowsOnly rows(packed);
    const struct Case {
        std::int32_t left, top, w, h;
        int factors[6];
        int threads;
    } cases[] = {
        {0, 0, 120, 90, {2, 2, 1, 1, 1, 1}, 1},    // a short last strip
        {8, 5, 64, 80, {2, 2, 1, 1, 1, 1}, 2},     // a rectangle inside the picture
        {3, 1, 96, 64, {1, 1, 1, 1, 1, 1}, 2},     // not on a pixel boundary of 8
        {0, 0, 120, 90, {1, 1, 0, 0, 0, 0}, 2},    // grey
        {16, 2, 96, 88, {4, 2, 2, 1, 1, 1}, 1},    // other factors
        {100, 80, 40, 16, {2, 2, 1, 1, 1, 1}, 1},  // running past the picture: black
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> files[2];
        const DeviceContext* sources[2] = {&packed, &rows};
        for (int k = 0; k < 2; ++k) {
            cJpeg jpeg;
            const auto* f = c.factors;
            jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
            jpeg.setThreadCount(c.threads);
            ASSERT_EQ(jpeg.SampleHDC(*sources[k], c.w, c.h, c.left, c.top), 0);
            files[k] = jpeg.Encode();
        }
        EXPECT_EQ(files[0], files[1]) << c.left << "," << c.top << " " << c.w << " x " << c.h;
    }
}

}  // namespace
}  // namespace corwin::media
