// Files checked with the reference decoder, and compared with the reference
// encoder given the same quantisation tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "imaging/image/cimage.h"
#include "imaging/jpeg/cjpeg.h"
#include "imaging/jpeg/jpeg_tables.h"
#include "tests/jpeg/jpeg_test_support.h"

namespace corwin::media {
namespace {

using testing::Decoded;
using testing::Rgb;
using testing::TempFolder;

// Both paths come from build-time macros, and an empty one makes the fixtures below skip instead
// of fail.
const std::string kDjpeg = CORWIN_DJPEG;
const std::string kCjpeg = CORWIN_CJPEG;

// Decodes a file and requires a clean decode of the expected size.
Decoded decode(const std::vector<std::uint8_t>& file, const TempFolder& folder, std::int32_t w,
               std::int32_t h, int components, const std::vector<std::string>& options = {}) {
    // The file always has the same name in the folder, so each call overwrites the last one and a
    // folder can decode several files in turn, as the reference comparison does.
    testing::writeBytes(folder / "decode.jpg", file);
    // "-pnm" makes the decoder print a PNM image on standard output for parsePnm to read back, and
    // the caller's options go before the file name, which must be the last argument.
    std::vector<std::string> args = {kDjpeg, "-pnm"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((folder / "decode.jpg").string());
    const auto result = testing::run(args, folder.path());
    // These are EXPECT rather than ASSERT checks, so a failed decode still returns whatever was
    // parsed, and the sample-count check at the end lets a caller notice a short result.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "") << "the decoder warned";
    Decoded d = testing::parsePnm(result.out);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_EQ(d.components, components);
    // Samples are interleaved, so a 7 x 5 RGB picture gives 7*5*3 = 105 bytes and a grey one gives
    // 35.
    EXPECT_EQ(d.samples.size(), static_cast<std::size_t>(w) * h * components);
    return d;
}

// Copies the packed RGB buffer into a cImage, then has the encoder sample that image's device
// context over the whole picture from the origin; any failure in either step is reported but the
// encode still runs.
std::vector<std::uint8_t> encodeWith(cJpeg& jpeg, const Rgb& pic) {
    cImage image;
    std::int16_t bits = 0;
    PixelSourceContext source(pic.pixels.data(), pic.width, pic.height);
    EXPECT_TRUE(image.CopyHDC(source, pic.width, pic.height, bits, 0, 0));
    EXPECT_EQ(jpeg.SampleHDC(*image.hDC(), pic.width, pic.height, 0, 0), 0);
    return jpeg.Encode();
}

// Every test in this fixture runs the decoder, so the check is made once in SetUp, where
// GTEST_SKIP keeps the test body from running.
class ReferenceDecoder : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kDjpeg.empty()) {
            GTEST_SKIP() << "djpeg is not installed";
        }
    }
};

// Each case sets the sampling factors and quality, encodes, and requires a clean decode of the
// right size with at least the case's PSNR against the source.
TEST_F(ReferenceDecoder, EdgeCasesDecodeCleanly) {
    Rgb checker{8, 8, {}};
    for (int i = 0; i < 64; ++i) {
        // Pixel i sits at column i % 8 and row i / 8, and the parity of their sum alternates
        // single-pixel squares: i = 9 at (1,1) gives 0, and i = 10 at (2,1) gives 255.
        const std::uint8_t v = ((i % 8 + i / 8) % 2) ? 255 : 0;
        checker.pixels.insert(checker.pixels.end(), {v, v, v});
    }
    struct Case {
        const char* what;
        Rgb picture;
        // These go to SetSamplingFrequencies in order, and the test treats a zero third value as a
        // grey encode that decodes to one component.
        int factors[6];
        int quality;
        // The PSNR floor in decibels is set per case: a flat grey area should come back nearly
        // exact (45), while the 1 x 1 grey at quality 1 only needs 25.
        double minimumPsnr;
    } cases[] = {
        {"1 x 1", testing::uniform(1, 1, 10, 200, 90), {2, 2, 1, 1, 1, 1}, 75, 30},
        {"17 x 9", testing::photoLike(17, 9), {2, 2, 1, 1, 1, 1}, 75, 19},
        {"4x4 luminance", testing::photoLike(70, 45), {4, 4, 1, 1, 1, 1}, 75, 22},
        {"mixed factors", testing::photoLike(70, 45), {1, 2, 2, 1, 1, 1}, 75, 22},
        {"uniform grey", testing::uniform(33, 17, 128, 128, 128), {1, 1, 0, 0, 0, 0}, 75, 45},
        {"uniform colour", testing::uniform(30, 20, 250, 5, 128), {2, 2, 1, 1, 1, 1}, 50, 35},
        {"checkerboard", checker, {2, 2, 1, 1, 1, 1}, 100, 30},
        {"1 x 1 grey", testing::uniform(1, 1, 77, 77, 77), {1, 1, 0, 0, 0, 0}, 1, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        cJpeg jpeg;
        const auto* f = c.factors;
        jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
        jpeg.Quality(c.quality);
        const bool grey = f[2] == 0;
        const Decoded d = decode(encodeWith(jpeg, c.picture), folder, c.picture.width,
                                 c.picture.height, grey ? 1 : 3);
        // A grey decode is compared with the first channel of each source pixel, and every grey
        // case uses a picture whose three channels are equal, so that channel is its luminance.
        std::vector<std::uint8_t> reference = c.picture.pixels;
        if (grey) {
            reference.clear();
            for (std::size_t i = 0; i < c.picture.pixels.size(); i += 3) {
                reference.push_back(c.picture.pixels[i]);
            }
        }
        EXPECT_GE(testing::psnr(d.samples, reference), c.minimumPsnr);
    }
}

// The two colour-difference values of an RGB pixel.
void chroma(const std::uint8_t* rgb, double out[2]) {
    // These are the JPEG colour-difference formulas without the +128 offset, which cancels in the
    // differences taken below.
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    out[0] = -0.16874 * r - 0.33126 * g + 0.5 * b;
    out[1] = 0.5 * r - 0.41869 * g - 0.08131 * b;
}

// Decoders take a chroma sample for the centre of its cell of hmax x vmax
// pixels. A picture of 2 x 2 cells of sharply different colours, decoded
// without smoothing, shows any chroma sample that mixes neighbouring cells:
// odd widths and heights are where a plain area average of the picture
// drifts by up to half a pixel.
TEST_F(ReferenceDecoder, ChromaStaysInItsCellsAtOddAndEvenSizes) {
    // Mid-range colours, so that no decoded pixel is clipped.
    static constexpr std::uint8_t kPalette[][3] = {
        {200, 40, 60}, {40, 180, 90}, {60, 80, 220}, {220, 200, 40}, {130, 60, 200}, {40, 200, 210},
    };
    // Factors 2,2 halve chroma both ways and 2,1 halve it only across, and the odd sizes leave
    // cells cut by the picture's right or bottom edge.
    struct Case {
        std::int32_t w, h;
        int factors[6];
    } cases[] = {
        {7, 5, {2, 2, 1, 1, 1, 1}},   {17, 8, {2, 2, 1, 1, 1, 1}},  {16, 9, {2, 2, 1, 1, 1, 1}},
        {33, 19, {2, 2, 1, 1, 1, 1}}, {16, 8, {2, 2, 1, 1, 1, 1}},  {1, 1, {2, 2, 1, 1, 1, 1}},
        {7, 5, {2, 1, 1, 1, 1, 1}},   {33, 18, {2, 1, 1, 1, 1, 1}}, {16, 9, {2, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " +
                     std::to_string(c.factors[0]) + "x" + std::to_string(c.factors[1]));
        Rgb pic{c.w, c.h, {}};
        for (std::int32_t y = 0; y < c.h; ++y) {
            for (std::int32_t x = 0; x < c.w; ++x) {
                // The colour changes every two pixels both ways: (3,0) takes entry 1, (0,2) takes
                // entry 2 and (5,3) takes (2 + 2) % 6 = 4, so each chroma cell of 2 x 2 or 2 x 1
                // pixels lies inside one colour.
                const auto* colour = kPalette[(x / 2 + 2 * (y / 2)) % 6];
                pic.pixels.insert(pic.pixels.end(), colour, colour + 3);
            }
        }
        TempFolder folder;
        cJpeg jpeg;
        const auto* f = c.factors;
        jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
        jpeg.Quality(100);
        // "-nosmooth" makes the decoder repeat each chroma sample over its cell instead of
        // interpolating it with its neighbours, which would blend cells by itself.
        const Decoded d = decode(encodeWith(jpeg, pic), folder, c.w, c.h, 3, {"-nosmooth"});
        // The size mismatch has already been reported by decode, and comparing now would read past
        // the decoded samples.
        if (d.samples.size() != pic.pixels.size()) {
            continue;
        }
        double worst = 0;
        for (std::size_t i = 0; i < pic.pixels.size(); i += 3) {
            double source[2], decoded[2];
            chroma(&pic.pixels[i], source);
            chroma(&d.samples[i], decoded);
            // Keeps the largest error seen so far on either colour-difference channel.
            worst = std::max(
                {worst, std::abs(source[0] - decoded[0]), std::abs(source[1] - decoded[1])});
        }
        // Quantisation at quality 100 and the decoder's rounding move chroma
        // by a few levels; a sample that mixed two cells is tens off.
        EXPECT_LE(worst, 4.0);
    }
}

// The reference encoder gets the very quantisation tables ours chose, so decoded quality and file
// size can be compared directly. Quality must agree within each case's tolerance, and size within
// 2%.
TEST_F(ReferenceDecoder, MatchesTheReferenceEncoderWithTheSameTables) {
    if (kCjpeg.empty()) {
        GTEST_SKIP() << "cjpeg is not installed";
    }
    struct Case {
        int quality;
        const char* sampling;  // for the reference encoder; "" for grey
        int factors[6];
        std::int32_t w, h;
        // The tolerance is in decibels: 0.3 for the 256 x 192 cases and 0.1 for the larger odd
        // sizes.
        double psnrTolerance;
    } cases[] = {
        {50, "2x2", {2, 2, 1, 1, 1, 1}, 256, 192, 0.3},
        {75, "2x2", {2, 2, 1, 1, 1, 1}, 256, 192, 0.3},
        {95, "2x2", {2, 2, 1, 1, 1, 1}, 256, 192, 0.3},
        {50, "1x1", {1, 1, 1, 1, 1, 1}, 256, 192, 0.3},
        {75, "1x1", {1, 1, 1, 1, 1, 1}, 256, 192, 0.3},
        {95, "1x1", {1, 1, 1, 1, 1, 1}, 256, 192, 0.3},
        {50, "", {1, 1, 0, 0, 0, 0}, 256, 192, 0.3},
        {75, "", {1, 1, 0, 0, 0, 0}, 256, 192, 0.3},
        {95, "", {1, 1, 0, 0, 0, 0}, 256, 192, 0.3},
        // Odd sizes, where the chroma cells run past the picture's edge.
        {50, "2x2", {2, 2, 1, 1, 1, 1}, 720, 477, 0.1},
        {95, "2x2", {2, 2, 1, 1, 1, 1}, 720, 477, 0.1},
        {75, "2x2", {2, 2, 1, 1, 1, 1}, 1001, 667, 0.1},
        {95, "2x2", {2, 2, 1, 1, 1, 1}, 1001, 667, 0.1},
        {95, "2x2", {2, 2, 1, 1, 1, 1}, 203, 117, 0.1},
        {95, "2x1", {2, 1, 1, 1, 1, 1}, 1001, 667, 0.1},
        {75, "2x1", {2, 1, 1, 1, 1, 1}, 203, 117, 0.1},
    };
    for (const auto& c : cases) {
        const bool isGrey = c.factors[2] == 0;
        const std::string name = "q" + std::to_string(c.quality) + "_" +
                                 (isGrey ? std::string("grey") : c.sampling) + "_" +
                                 std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(name);
        TempFolder folder;
        const Rgb pic = testing::photoLike(c.w, c.h, isGrey);
        // As above, a grey source is compared through its first channel only.
        std::vector<std::uint8_t> source = pic.pixels;
        if (isGrey) {
            source.clear();
            for (std::size_t i = 0; i < pic.pixels.size(); i += 3) {
                source.push_back(pic.pixels[i]);
            }
        }
        const int components = isGrey ? 1 : 3;

        cJpeg jpeg;
        const auto* f = c.factors;
        jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
        jpeg.Quality(c.quality);
        const auto ours = encodeWith(jpeg, pic);
        const double oursPsnr =
            testing::psnr(decode(ours, folder, pic.width, pic.height, components).samples, source);
        // The reference encoder writes no comment; ours always writes its own.
        const double oursSize =
            static_cast<double>(ours.size() - 4 - cJpeg::DefaultComment().size());

        // The same quantisation tables, in natural order, for the reference encoder.
        {
            // The luminance table is written first, then the chroma table. k runs over natural
            // positions and kZigzag[k] picks where quantTable holds that value, giving eight lines
            // of eight numbers per table. The enclosing block closes the stream, so the file is
            // complete before the encoder reads it.
            std::ofstream tables(folder / "tables.txt");
            for (int t = 0; t < 2; ++t) {
                for (int k = 0; k < 64; ++k) {
                    tables << jpeg.quantTable(t).values[jpeg::kZigzag[k]]
                           << (k % 8 == 7 ? "\n" : " ");
                }
            }
        }
        testing::writeBytes(folder / "source.pnm", testing::toPnm(pic, isGrey));
        // "-qslots 0,1,1" assigns table 0 to luminance and table 1 to both chroma components,
        // matching the two tables written above. "-optimize" builds Huffman tables from the
        // picture, and "-dct float" selects the floating-point transform.
        std::vector<std::string> args = {kCjpeg,    "-qtables", (folder / "tables.txt").string(),
                                         "-qslots", "0,1,1",    "-optimize",
                                         "-dct",    "float"};
        if (!isGrey) {
            args.insert(args.end(), {"-sample", c.sampling});
        }
        args.insert(args.end(), {"-outfile", (folder / "reference.jpg").string(),
                                 (folder / "source.pnm").string()});
        const auto made = testing::run(args, folder.path());
        ASSERT_EQ(made.status, 0) << made.err;
        const auto reference = testing::readBytes(folder / "reference.jpg");
        const double referencePsnr = testing::psnr(
            decode(reference, folder, pic.width, pic.height, components).samples, source);
        const double referenceSize = static_cast<double>(reference.size());

        // The figures go into the test report, so they can be read even when the checks pass.
        RecordProperty(name, "psnr " + std::to_string(oursPsnr) + " / " +
                                 std::to_string(referencePsnr) + ", bytes " +
                                 std::to_string(oursSize) + " / " + std::to_string(referenceSize));
        EXPECT_NEAR(oursPsnr, referencePsnr, c.psnrTolerance);
        // For example, 10000 bytes against 10150 gives about 0.985, which is inside the 2% band.
        EXPECT_NEAR(oursSize / referenceSize, 1.0, 0.02);
    }
}

}  // namespace
}  // namespace corwin::media
