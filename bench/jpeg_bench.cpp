// Encoding a photo-like 1920 x 1080 picture at quality 75 with 4:2:0
// sampling, from pixels in memory to a complete file in memory: the suite's
// encoder, and libjpeg-turbo with the same settings (optimised Huffman
// tables, float DCT, 2 x 2 luminance sampling).

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "media/jpeg/cjpeg.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// Gradients, a few hard-edged shapes, stripes and fine texture.
const std::vector<std::uint8_t>& picture() {
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(kWidth) * kHeight * 3);
        std::uint32_t seed = 2024;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = static_cast<double>((seed >> 24) & 15) - 7.5;
                const double fx = static_cast<double>(x) / kWidth,
                             fy = static_cast<double>(y) / kHeight;
                double r = 50 + 160 * fx + 25 * std::sin(fy * 11.0);
                double g = 40 + 130 * fy + 35 * std::cos(fx * 8.0 + fy * 2.0);
                double b = 190 - 110 * fx * fy;
                const double dx = fx - 0.3, dy = fy - 0.45;
                if (dx * dx + dy * dy < 0.03) {
                    r = 235, g = 205, b = 110;
                }
                if (fx > 0.65 && fy > 0.55 && (x / 6) % 2) {
                    r -= 70, g -= 70, b -= 70;
                }
                const double texture = noise + 6 * std::sin(x * 0.7) * std::sin(y * 0.9);
                const double v[3] = {r + texture, g + texture, b + texture};
                for (int ch = 0; ch < 3; ++ch) {
                    p[(static_cast<std::size_t>(y) * kWidth + x) * 3 + ch] =
                        static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v[ch]))));
                }
            }
        }
        return p;
    }();
    return pixels;
}

std::size_t encodeOurs(const std::vector<std::uint8_t>& pixels) {
    corwin::media::PixelSourceContext source(pixels.data(), kWidth, kHeight);
    corwin::media::cJpeg jpeg;  // quality 75, 4:2:0
    jpeg.SampleHDC(source, kWidth, kHeight, 0, 0);
    return jpeg.Encode().size();
}

std::size_t encodeReference(const std::vector<std::uint8_t>& pixels) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return size;
}

void setRate(benchmark::State& state, std::size_t bytes) {
    state.counters["MPps"] = benchmark::Counter(
        kMegapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_JpegCorvana(benchmark::State& state) {
    const auto& pixels = picture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = encodeOurs(pixels);
        benchmark::DoNotOptimize(bytes);
    }
    setRate(state, bytes);
}
BENCHMARK(BM_JpegCorvana)->Unit(benchmark::kMillisecond);

void BM_JpegLibjpegTurbo(benchmark::State& state) {
    const auto& pixels = picture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = encodeReference(pixels);
        benchmark::DoNotOptimize(bytes);
    }
    setRate(state, bytes);
}
BENCHMARK(BM_JpegLibjpegTurbo)->Unit(benchmark::kMillisecond);

// Both encoders in turn; "ratio" is our speed over libjpeg-turbo's.
void BM_JpegSpeedRatio(benchmark::State& state) {
    const auto& pixels = picture();
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, reference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(encodeOurs(pixels));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(encodeReference(pixels));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        reference += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double oursSeconds = std::chrono::duration<double>(ours).count();
    const double referenceSeconds = std::chrono::duration<double>(reference).count();
    state.counters["ours_MPps"] = kMegapixels * n / oursSeconds;
    state.counters["libjpeg_turbo_MPps"] = kMegapixels * n / referenceSeconds;
    state.counters["ratio"] = referenceSeconds / oursSeconds;
}
BENCHMARK(BM_JpegSpeedRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
