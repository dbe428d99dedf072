// The transform against its definition, and the vector code against the
// scalar reference.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/jpeg/block_transform.h"
#include "imaging/jpeg/cjpeg.h"
#include "imaging/jpeg/jpeg_tables.h"
#include "tests/jpeg/jpeg_test_support.h"

namespace corwin::media {
namespace {

// Runs the transform on pseudo-random samples and compares each output, multiplied by the scale
// factors of its column and row, with the 2-D DCT computed directly from its definition.
TEST(JpegTransform, ScaledOutputsAreTheDiscreteCosineTransform) {
    float block[64];
    double samples[64];
    std::uint32_t seed = 7;
    for (int i = 0; i < 64; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Eight bits of the generator's upper half, shifted down by 128, give level-shifted
        // samples in -128..127.
        samples[i] = static_cast<double>((seed >> 16) % 256) - 128.0;
        block[i] = static_cast<float>(samples[i]);
    }
    jpeg::ForwardDCT(block);
    const double pi = std::acos(-1.0);
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    sum += samples[8 * y + x] * std::cos((2 * x + 1) * u * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
                }
            }
            // The DC row and column take 1/sqrt(2), and with the 0.25 below this is the JPEG
            // forward DCT's normalisation.
            const double cu = u ? 1.0 : 1.0 / std::sqrt(2.0), cv = v ? 1.0 : 1.0 / std::sqrt(2.0);
            const double expected = 0.25 * cu * cv * sum;
            // ForwardDCT leaves each output scaled, and multiplying by kScaleFactors for u and v
            // must bring it back to the true coefficient within float rounding.
            const double scaled =
                block[8 * v + u] * jpeg::kScaleFactors[u] * jpeg::kScaleFactors[v];
            EXPECT_NEAR(scaled, expected, 2e-3) << u << "," << v;
        }
    }
}

TEST(JpegVectorCode, WritesTheSameBytesAsTheScalarCode) {
    if (!jpeg::vectorUnitAvailable()) {
        GTEST_SKIP() << "no vector unit on this processor";
    }
    struct Case {
        std::int32_t w, h;
        int quality;
        int factors[6];
    } cases[] = {
        {203, 117, 75, {2, 2, 1, 1, 1, 1}},
        {64, 48, 95, {1, 1, 1, 1, 1, 1}},
        {77, 31, 50, {1, 1, 0, 0, 0, 0}},
        {50, 61, 20, {1, 2, 2, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto pic = testing::photoLike(c.w, c.h);
        PixelSourceContext source(pic.pixels.data(), pic.width, pic.height);
        std::vector<std::uint8_t> files[2];
        // Pass 0 forces the scalar code and pass 1 the vector code, and the files must match byte
        // for byte, so both must round each coefficient identically.
        for (int vector = 0; vector < 2; ++vector) {
            cJpeg jpeg;
            const auto* f = c.factors;
            jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
            jpeg.Quality(c.quality);
            jpeg.setVectorCode(vector == 1);
            ASSERT_EQ(jpeg.SampleHDC(source, c.w, c.h, 0, 0), 0);
            files[vector] = jpeg.Encode();
        }
        EXPECT_EQ(files[0], files[1]) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace corwin::media
