#include "hours/core/splash_shadow.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corwin::hours {
namespace {

constexpr Rgb kGrey{200, 200, 200};

struct ChangedArea {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
};

ChangedArea changedArea(const PixelCanvas& canvas, Rgb background) {
    ChangedArea area;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) == background) continue;
            area.left = std::min(area.left, x);
            area.top = std::min(area.top, y);
            area.right = std::max(area.right, x);
            area.bottom = std::max(area.bottom, y);
        }
    }
    return area;
}

class ShadowGeometry : public testing::TestWithParam<std::pair<int, int>> {};

// The bands start at column 8 and row 10 and end on the last column and row,
// their outermost pixels with no weight. Only the corners, whose rounded
// reach passes the fade's radius, change pixels on column 8 and the last
// column (a weight a little below 0 lightens them); on the rows the first
// pixels that change are one further in.
TEST_P(ShadowGeometry, BandsReachFromTheOffsetToTheCanvasEdges) {
    const auto [width, height] = GetParam();
    PixelCanvas canvas(width, height, kGrey);
    blendShadow(canvas);

    const ChangedArea area = changedArea(canvas, kGrey);
    EXPECT_EQ(area.left, 8);
    EXPECT_EQ(area.top, 11);
    EXPECT_EQ(area.right, width - 1);
    EXPECT_EQ(area.bottom, height - 2);
    // j = 5, x = L - 32: a = -0.0121, 200 + 150 x 0.0121 = 201.8.
    EXPECT_EQ(canvas.pixel(8, 37), (Rgb{202, 202, 202}));
    EXPECT_EQ(canvas.pixel(width - 1, 37), (Rgb{202, 202, 202}));

    // Rows and columns through the core: the core spans columns 40 to
    // width - 33 and rows 42 to height - 33.
    const int coreRow = 42 + (height - 75) / 2;
    const int coreColumn = 40 + (width - 73) / 2;
    // A weight of 1/32: 50/32 + 200 x 31/32 = 195.31; blue 40/32 + 193.75.
    const Rgb faint{195, 195, 195};
    EXPECT_EQ(canvas.pixel(9, coreRow), faint);
    EXPECT_EQ(canvas.pixel(width - 2, coreRow), faint);
    EXPECT_EQ(canvas.pixel(coreColumn, 11), faint);
    EXPECT_EQ(canvas.pixel(coreColumn, height - 2), faint);
    for (const auto& [x, y] :
         {std::pair{8, coreRow}, {width - 1, coreRow}, {coreColumn, 10}, {coreColumn, height - 1}})
        EXPECT_EQ(canvas.pixel(x, y), kGrey) << x << "," << y;

    // Full shadow where the bands meet the core; the core keeps the copy.
    EXPECT_EQ(canvas.pixel(40, coreRow), (Rgb{50, 50, 40}));
    EXPECT_EQ(canvas.pixel(coreColumn, 42), (Rgb{50, 50, 40}));
    EXPECT_EQ(canvas.pixel(41, coreRow), kGrey);
    EXPECT_EQ(canvas.pixel(coreColumn, coreRow), kGrey);
}

INSTANTIATE_TEST_SUITE_P(CanvasSizes, ShadowGeometry,
                         testing::Values(std::pair{544, 364}, std::pair{200, 150},
                                         std::pair{97, 81}));

TEST(ShadowCorners, BlendByDistanceFromTheCoreCorner) {
    PixelCanvas canvas(200, 150, kGrey);
    blendShadow(canvas);
    // The core corner itself: distance 0, the full shadow colour.
    EXPECT_EQ(canvas.pixel(40, 42), (Rgb{50, 50, 40}));
    // j = 10, x = L - 10: d = sqrt(200), a = 1 - d / 32 = 0.558058...
    // red and green 50a + 200(1 - a) = 116.29, blue 40a + 200(1 - a) = 110.71.
    const Rgb expected{116, 116, 111};
    EXPECT_EQ(canvas.pixel(30, 32), expected);
    // The same weight mirrored: right column 2L + W + dx - x = 177, bottom
    // row T + H + dy + j = 117 + 10 = 127.
    EXPECT_EQ(canvas.pixel(177, 32), expected);
    EXPECT_EQ(canvas.pixel(30, 127), expected);
    EXPECT_EQ(canvas.pixel(177, 127), expected);
}

TEST(ShadowCorners, ReachPastTheRadiusTakesTheAbsoluteValue) {
    // j = 5: the reach rounds up to 32, and x = L - 32 lies at d = 32.39, a
    // weight of -0.0121. On black, 50a = -0.607 is written as 1 and 40a =
    // -0.485 as 0.
    PixelCanvas canvas(200, 150, Rgb{0, 0, 0});
    blendShadow(canvas);
    EXPECT_EQ(canvas.pixel(8, 37), (Rgb{1, 1, 0}));
    EXPECT_EQ(canvas.pixel(199, 37), (Rgb{1, 1, 0}));
}

TEST(ShadowBlend, RoundsHalvesToEvenAndLimitsTo255) {
    PixelCanvas canvas(4, 1, Rgb{1, 3, 255});
    // 0 x 0.5 + 1 x 0.5 = 0.5 -> 0; 3 x 0.5 = 1.5 -> 2; 255 x 0.5 + 0 = 127.5 -> 128.
    blendPixel(canvas, 0, 0, 0.5, Rgb{0, 0, 0});
    EXPECT_EQ(canvas.pixel(0, 0), (Rgb{0, 2, 128}));
    // A negative weight can push a component past 255: 255 x 1.1 - 10 x 0.1.
    blendPixel(canvas, 1, 0, -0.1, Rgb{10, 10, 10});
    EXPECT_EQ(canvas.pixel(1, 0), (Rgb{0, 2, 255}));
    // Outside the canvas nothing happens.
    blendPixel(canvas, 4, 0, 1, Rgb{9, 9, 9});
    blendPixel(canvas, -1, 0, 1, Rgb{9, 9, 9});
    EXPECT_EQ(canvas.pixel(3, 0), (Rgb{1, 3, 255}));
}

}  // namespace
}  // namespace corwin::hours
