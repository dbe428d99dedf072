// Sampling and statistics shared between two threads write the same bytes
// as one thread does.
#include <gtest/gtest.h>

#include "imaging/jpeg/cjpeg.h"
#include "tests/jpeg/jpeg_test_support.h"

namespace corwin::media {
namespace {

std::vector<std::uint8_t> encode(const testing::Rgb& pic, int quality, const int factors[6],
                                 int threads) {
    const PixelSourceContext source(pic.pixels.data(), pic.width, pic.height);
    cJpeg jpeg;
    jpeg.SetSamplingFrequencies(factors[0], factors[1], factors[2], factors[3], factors[4],
                                factors[5]);
    jpeg.Quality(quality);
    jpeg.setThreadCount(threads);
    EXPECT_EQ(jpeg.SampleHDC(source, pic.width, pic.height, 0, 0), 0);
    return jpeg.Encode();
}

TEST(JpegThreads, TwoThreadsWriteTheSameBytesAsOne) {
    const struct Case {
        std::int32_t w, h;
        int quality;
        int factors[6];
    } cases[] = {
        {640, 480, 75, {2, 2, 1, 1, 1, 1}},   // strips of MCU rows, one interleaved scan
        {1001, 667, 95, {2, 2, 1, 1, 1, 1}},  // odd sizes
        {720, 477, 50, {2, 1, 1, 1, 1, 1}},   // chroma halved across only
        {333, 250, 75, {1, 1, 1, 1, 1, 1}},   // no chroma reduction
        {300, 200, 85, {1, 1, 0, 0, 0, 0}},   // grey: one scan of block rows
        {256, 512, 30, {4, 4, 1, 1, 1, 1}},   // luminance alone, chroma interleaved
        {130, 70, 75, {1, 2, 2, 1, 1, 1}},    // planes of other ratios
        {100, 8, 75, {2, 2, 1, 1, 1, 1}},     // a single MCU row
        {17, 9, 75, {2, 2, 1, 1, 1, 1}},      // two MCUs with dummy blocks
        {1, 1, 100, {2, 2, 1, 1, 1, 1}},      // one pixel
    };
    for (const auto& c : cases) {
        const auto pic = testing::photoLike(c.w, c.h);
        const auto one = encode(pic, c.quality, c.factors, 1);
        EXPECT_EQ(encode(pic, c.quality, c.factors, 2), one) << c.w << " x " << c.h;
    }
    // The automatic choice, on a picture large enough for two threads.
    const auto pic = testing::photoLike(800, 600);
    const int factors[6] = {2, 2, 1, 1, 1, 1};
    EXPECT_EQ(encode(pic, 75, factors, 0), encode(pic, 75, factors, 1));
}

// Noise at quality 100 leaves nearly every coefficient non-zero: the most
// symbols a block can give, far more than usual photos give, so the
// statistics pass must find room for them as it goes. The file must still
// decode to the picture.
TEST(JpegThreads, BlocksFullOfSymbolsDecodeToThePicture) {
    const std::string djpeg = CORWIN_DJPEG;
    if (djpeg.empty()) {
        GTEST_SKIP() << "djpeg is not installed";
    }
    testing::Rgb noise{256, 192, {}};
    std::uint32_t seed = 99;
    for (int i = 0; i < noise.width * noise.height * 3; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise.pixels.push_back(static_cast<std::uint8_t>(seed >> 24));
    }
    const int factors[6] = {1, 1, 1, 1, 1, 1};
    for (int threads = 1; threads <= 2; ++threads) {
        testing::TempFolder folder;
        testing::writeBytes(folder / "noise.jpg", encode(noise, 100, factors, threads));
        const auto result =
            testing::run({djpeg, "-pnm", (folder / "noise.jpg").string()}, folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const auto decoded = testing::parsePnm(result.out);
        EXPECT_GE(testing::psnr(decoded.samples, noise.pixels), 40.0) << threads;
    }
}

// The coefficient arrays are not cleared between pictures: every value must
// be written again.
TEST(JpegThreads, AnEncoderUsedAgainWritesWhatAFreshOneWrites) {
    const auto first = testing::photoLike(640, 480);
    const auto second = testing::uniform(600, 470, 30, 140, 220);
    const int factors[6] = {2, 2, 1, 1, 1, 1};
    for (int threads = 1; threads <= 2; ++threads) {
        cJpeg jpeg;
        jpeg.setThreadCount(threads);
        const PixelSourceContext a(first.pixels.data(), first.width, first.height);
        ASSERT_EQ(jpeg.SampleHDC(a, first.width, first.height, 0, 0), 0);
        const PixelSourceContext b(second.pixels.data(), second.width, second.height);
        ASSERT_EQ(jpeg.SampleHDC(b, second.width, second.height, 0, 0), 0);
        EXPECT_EQ(jpeg.Encode(), encode(second, 75, factors, 1)) << threads;
    }
}

}  // namespace
}  // namespace corwin::media
