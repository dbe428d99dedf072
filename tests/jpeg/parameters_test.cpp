// Quality scaling, quantisation tables, sampling factors and comments.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "imaging/jpeg/cjpeg.h"
#include "imaging/jpeg/jpeg_tables.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::media {
namespace {

using jpeg::kZigzag;

// The description of the error a call raises ("" when none); its number is 1.
std::string errorOf(const std::function<void()>& call) {
    return test_support::descriptionOf(call, 1);
}

TEST(JpegZigzag, FollowsTheDiagonalsFromTopLeftToBottomRight) {
    struct Case {
        int column, row, position;
    } cases[] = {{0, 0, 0}, {1, 0, 1},  {0, 1, 2},  {0, 2, 3},  {1, 1, 4}, {2, 0, 5},
                 {3, 0, 6}, {7, 0, 28}, {0, 7, 35}, {6, 7, 62}, {7, 7, 63}};
    for (const auto& c : cases) {
        // kZigzag maps a natural position, 8 * row + column, to its place in zigzag order. (7, 0)
        // is at 28 because diagonals 0 to 6 hold 1 + 2 + ... + 7 = 28 positions.
        EXPECT_EQ(kZigzag[8 * c.row + c.column], c.position) << c.column << "," << c.row;
    }
    // 64 distinct values make the table a permutation of 0 to 63.
    EXPECT_EQ(std::set<int>(kZigzag.begin(), kZigzag.end()).size(), 64u);
}

TEST(JpegQuality, NewEncoderIsQuality75AndIgnoresValuesOutOfRange) {
    cJpeg jpeg;
    EXPECT_EQ(jpeg.Quality(), 75);
    const auto tables = jpeg.quantTable(0).values;
    // Quality outside 1 to 100 is ignored and leaves both the setting and the tables as they were.
    for (int bad : {0, 101, -5}) {
        jpeg.Quality(bad);
        EXPECT_EQ(jpeg.Quality(), 75);
        EXPECT_EQ(jpeg.quantTable(0).values, tables);
    }
}

// Table value at natural position (column, row).
int valueAt(const cJpeg& jpeg, int table, int column, int row) {
    // Tables are kept in zigzag order, so a natural position is looked up through kZigzag.
    return jpeg.quantTable(table).values[kZigzag[8 * row + column]];
}

TEST(JpegQuality, ScalesTheBaseTablesWithHalvesToEven) {
    struct Case {
        int quality, table, column, row, expected;
    } cases[] = {
        {75, 0, 0, 1, 6},                       // base 12: 6.5 -> 6
        {75, 0, 2, 1, 8},                       // base 14: 7.5 -> 8
        {75, 0, 0, 0, 8},                       // base 16: 8.5 -> 8
        {50, 0, 0, 0, 16},                      // even bases stay
        {50, 0, 1, 0, 12},                      // 11 -> 12
        {50, 0, 2, 0, 10}, {50, 0, 7, 7, 100},  // 99 -> 100
        {50, 1, 0, 0, 18},                      // 17 -> 18
        {95, 0, 1, 0, 2},                       // base 11, scale 10: 1.6 -> 2
        {10, 0, 0, 0, 80},                      // scale 500
        {30, 1, 3, 0, 79},                      // scale 167: (167 * 47 + 50) / 100 = 78.99
    };
    // Each case uses a fresh encoder, so the table reflects that single Quality call alone.
    for (const auto& c : cases) {
        cJpeg jpeg;
        jpeg.Quality(c.quality);
        EXPECT_EQ(valueAt(jpeg, c.table, c.column, c.row), c.expected)
            << "quality " << c.quality << " table " << c.table << " at " << c.column << ","
            << c.row;
    }
}

TEST(JpegQuality, ExtremesClampToOneAnd255) {
    cJpeg jpeg;
    // Quality 100 takes every value of both tables down to the lower bound 1, and quality 1 up to
    // the upper bound 255.
    jpeg.Quality(100);
    for (int t = 0; t < 2; ++t) {
        for (auto v : jpeg.quantTable(t).values) {
            EXPECT_EQ(v, 1);
        }
    }
    jpeg.Quality(1);
    for (int t = 0; t < 2; ++t) {
        for (auto v : jpeg.quantTable(t).values) {
            EXPECT_EQ(v, 255);
        }
    }
}

TEST(JpegQuality, MultipliersUndoTheTransformScaleOverTheTableValue) {
    cJpeg jpeg;
    jpeg.Quality(60);
    for (int t = 0; t < 2; ++t) {
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                const int z = kZigzag[8 * row + column];
                // Multipliers are kept in zigzag order like the values, and must equal the double
                // quotient narrowed to float exactly.
                const double expected = jpeg::kScaleFactors[column] * jpeg::kScaleFactors[row] /
                                        jpeg.quantTable(t).values[z];
                EXPECT_EQ(jpeg.quantTable(t).multipliers[z], static_cast<float>(expected));
            }
        }
    }
}

TEST(JpegSampling, FactorsSetComponentsAndTables) {
    cJpeg jpeg;
    // Defaults: three components, 2x2 luma, and table 1 for both chroma components.
    ASSERT_EQ(jpeg.componentCount(), 3);
    EXPECT_EQ(jpeg.component(0).H, 2);
    EXPECT_EQ(jpeg.component(0).V, 2);
    EXPECT_EQ(jpeg.component(1).Tq, 1);
    EXPECT_EQ(jpeg.component(2).Tq, 1);

    // Zeros in all four chroma factors select grey: one component at 1x1 with table 0, whatever
    // luma factors were given.
    jpeg.SetSamplingFrequencies(3, 2, 0, 0, 0, 0);
    ASSERT_EQ(jpeg.componentCount(), 1);
    EXPECT_EQ(jpeg.component(0).H, 1);
    EXPECT_EQ(jpeg.component(0).V, 1);
    EXPECT_EQ(jpeg.component(0).Tq, 0);

    // Colour factors go to the components in order: 1x2, 3x4, 2x1.
    jpeg.SetSamplingFrequencies(1, 2, 3, 4, 2, 1);
    ASSERT_EQ(jpeg.componentCount(), 3);
    EXPECT_EQ(jpeg.component(1).H, 3);
    EXPECT_EQ(jpeg.component(1).V, 4);
    EXPECT_EQ(jpeg.component(2).H, 2);
}

TEST(JpegSampling, FactorsOutsideOneToFourAreRejectedAndChangeNothing) {
    // Rejected: factors of 5, 0 or -1 in colour; a bad luma factor even for grey; and a mix of
    // zero and nonzero chroma factors.
    const int cases[][6] = {{5, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1}, {1, 5, 0, 0, 0, 0},
                            {2, 2, 0, 1, 1, 1}, {2, 2, 1, 1, 1, 5}, {2, 2, 1, -1, 1, 1},
                            {2, 2, 0, 0, 0, 1}};
    for (const auto& f : cases) {
        cJpeg jpeg;
        EXPECT_EQ(errorOf([&] { jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]); }),
                  "Invalid Sampling Value");
        // After the error the encoder keeps its default three components with 2x2 luma.
        ASSERT_EQ(jpeg.componentCount(), 3);
        EXPECT_EQ(jpeg.component(0).H, 2);
        EXPECT_EQ(jpeg.component(0).V, 2);
    }
}

TEST(JpegComment, AtMost65533Characters) {
    cJpeg jpeg;
    EXPECT_EQ(jpeg.Comment(), "");
    // 65533 fits a COM segment, whose 16-bit length counts its own two bytes: 65535 - 2.
    const std::string longest(65533, 'a');
    EXPECT_EQ(errorOf([&] { jpeg.Comment(longest); }), "");
    EXPECT_EQ(jpeg.Comment(), longest);
    EXPECT_EQ(errorOf([&] { jpeg.Comment(longest + "b"); }), "Illegal Comment Length");
    // A refused comment leaves the earlier one in place.
    EXPECT_EQ(jpeg.Comment(), longest);
    // Characters are counted, not bytes.
    std::string accented;
    for (int i = 0; i < 65533; ++i) {
        accented += "\xC3\xB1";
    }
    // 65533 two-byte UTF-8 characters, 131066 bytes in all, are still accepted.
    EXPECT_EQ(errorOf([&] { jpeg.Comment(accented); }), "");
}

}  // namespace
}  // namespace corwin::media
