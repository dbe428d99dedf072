// The image buffer: layout, creation, copies, painting and the transforms.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "imaging/image/cimage.h"

namespace corwin::media {
namespace {

using Pixel = std::array<std::uint8_t, 3>;

// Reads one pixel as three bytes, red first, through the context's row reader, whatever depth or
// row order the image stores.
Pixel pixelAt(const DeviceContext& dc, std::int32_t x, std::int32_t y) {
    Pixel p{};
    dc.readRow(x, y, 1, p.data());
    return p;
}

// A w x h top-down RGB buffer whose pixel (x, y) is (10x + 1, 10y + 2, x + y).
std::vector<std::uint8_t> numbered(std::int32_t w, std::int32_t h) {
    std::vector<std::uint8_t> rgb;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            rgb.insert(rgb.end(),
                       {static_cast<std::uint8_t>(10 * x + 1),
                        static_cast<std::uint8_t>(10 * y + 2), static_cast<std::uint8_t>(x + y)});
        }
    }
    return rgb;
}

// Builds a 24-bit cImage from numbered(w, h). The RGB buffer is static so that it outlives this
// function, and each call replaces its contents. Because bits starts at 0, CopyHDC picks the depth
// itself and reports it.
std::unique_ptr<cImage> numberedImage(std::int32_t w, std::int32_t h) {
    static std::vector<std::uint8_t> keep;
    keep = numbered(w, h);
    PixelSourceContext source(keep.data(), w, h);
    auto image = std::make_unique<cImage>();
    std::int16_t bits = 0;
    EXPECT_TRUE(image->CopyHDC(source, w, h, bits));
    EXPECT_EQ(bits, 24);
    return image;
}

// Each row holds width times bits bits, rounded up to whole 32-bit words. For example, 33 one-bit
// pixels need 33 bits, which is two words or 8 bytes, and 5 pixels at 24 bits need 120 bits, which
// is four words or 16 bytes. sizeImage is the 2 rows times that.
TEST(ImageLayout, BytesPerScanLineArePaddedToFourBytes) {
    struct Case {
        std::int32_t width;
        std::int16_t bits;
        std::int32_t bytes;
    } cases[] = {{1, 1, 4}, {1, 4, 4}, {1, 8, 4}, {1, 24, 4},  {33, 1, 8},  {32, 1, 4},
                 {9, 4, 8}, {8, 4, 4}, {5, 8, 8}, {3, 24, 12}, {4, 24, 12}, {5, 24, 16}};
    for (const auto& c : cases) {
        cImage image;
        ASSERT_TRUE(image.Create(c.width, 2, c.bits));
        EXPECT_EQ(image.BytesPerScanLine(), c.bytes) << c.width << " at " << c.bits;
        EXPECT_EQ(image.header().sizeImage, static_cast<std::uint32_t>(2 * c.bytes));
    }
}

// Pixel (0, 1) is RGB (1, 12, 1) and pixel (1, 1) is (11, 12, 2); stored blue first they give 1,
// 12, 1 and 2, 12, 11, followed by two zero padding bytes. The top row then starts with (0, 0) =
// RGB (1, 2, 0), stored as 0, 2, 1.
TEST(ImageLayout, RowsAreStoredBottomUpInBlueGreenRed) {
    const auto image = numberedImage(2, 2);
    const std::uint8_t* bits = image->DIBitsPtr();
    // First stored row: the picture's bottom row (y = 1), padded to 8 bytes.
    EXPECT_EQ((std::vector<std::uint8_t>(bits, bits + 12)),
              (std::vector<std::uint8_t>{1, 12, 1, 2, 12, 11, 0, 0, 0, 2, 1, 1}));
}

// Depths other than 1, 4, 8 and 24 are refused, and the image is left with no context and no bits.
// The same object is then reused, and each Create replaces the previous buffer.
TEST(ImageCreate, SupportedDepthsAndGreyRamp) {
    cImage image;
    for (std::int16_t bits : {16, 32, 2, 0}) {
        EXPECT_FALSE(image.Create(4, 4, bits)) << bits;
        EXPECT_EQ(image.hDC(), nullptr);
        EXPECT_EQ(image.DIBitsPtr(), nullptr);
    }
    EXPECT_FALSE(image.Create(0, 4, 24));
    struct Case {
        std::int16_t bits;
        int entries;
        int step;
    } ramps[] = {{1, 2, 255}, {4, 16, 17}, {8, 256, 1}};
    // Palettised depths start with an even grey ramp over 0 to 255: 2 entries 255 apart, 16
    // entries 17 apart (15 x 17 = 255), or 256 entries 1 apart.
    for (const auto& r : ramps) {
        ASSERT_TRUE(image.Create(3, 3, r.bits));
        EXPECT_EQ(image.BitCount(), r.bits);
        std::array<RgbQuad, 256> table{};
        ASSERT_EQ(image.hDC()->getColorTable(0, 256, table.data()), r.entries);
        for (int i = 0; i < r.entries; ++i) {
            const auto v = static_cast<std::uint8_t>(i * r.step);
            EXPECT_EQ(table[i], (RgbQuad{v, v, v, 0})) << r.bits << " entry " << i;
        }
    }
    ASSERT_TRUE(image.Create(3, 3, 24));
    // A 24-bit image has no colour table, so asking for one yields 0 entries.
    EXPECT_EQ(image.hDC()->getColorTable(0, 256, nullptr), 0);
}

// Paints the numbered 24-bit picture into a source of each depth, then copies a 3 x 2 block that
// starts at source (1, 1). With bits at 0, the copy takes the depth of the source's colour table,
// and copy pixel (0, 0) must match source pixel (1, 1).
TEST(ImageCopyHdc, DepthChosenFromTheSourceColourTable) {
    const auto screenLike = numberedImage(5, 4);
    struct Case {
        std::int16_t sourceBits;
        std::int16_t chosen;
    } cases[] = {{24, 24}, {8, 8}, {4, 4}, {1, 1}};
    for (const auto& c : cases) {
        cImage source;
        ASSERT_TRUE(source.Create(5, 4, c.sourceBits));
        screenLike->PaintHDC(*source.hDC());
        cImage copy;
        std::int16_t bits = 0;
        ASSERT_TRUE(copy.CopyHDC(*source.hDC(), 3, 2, bits, 1, 1));
        EXPECT_EQ(bits, c.chosen);
        EXPECT_EQ(copy.Width(), 3);
        EXPECT_EQ(pixelAt(*copy.hDC(), 0, 0), pixelAt(*source.hDC(), 1, 1));
        EXPECT_EQ(pixelAt(*copy.hDC(), 2, 1), pixelAt(*source.hDC(), 3, 2));
    }
    cImage fixedDepth;
    std::int16_t bits = 16;
    // A non-zero bits is a demand for that depth, and a depth of 16 cannot be produced.
    EXPECT_FALSE(fixedDepth.CopyHDC(*screenLike->hDC(), 2, 2, bits));
}

TEST(ImageCopyStdPicture, DepthFromThePictureAndPaletteCopied) {
    // A 2 x 1 picture of 16 bits (5-5-5): pure red and pure blue.
    Picture high{2, 1, 16, {}, {0x00, 0x7C, 0x1F, 0x00}};
    cImage image;
    std::int16_t bits = 0;
    // The two 16-bit pixels are the little-endian words 0x7C00 and 0x001F. The first has all five
    // red bits set and the second all five blue bits, and each widens to 255 in the 24-bit result.
    ASSERT_TRUE(image.CopyStdPicture(high, bits));
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(pixelAt(*image.hDC(), 0, 0), (Pixel{255, 0, 0}));
    EXPECT_EQ(pixelAt(*image.hDC(), 1, 0), (Pixel{0, 0, 255}));

    Picture deep{2, 1, 32, {}, std::vector<std::uint8_t>(8, 0)};
    bits = 0;
    // A 32-bit picture is refused, yet bits still reports the picture's depth.
    EXPECT_FALSE(image.CopyStdPicture(deep, bits));
    EXPECT_EQ(bits, 32);

    // An 8-bit picture with its own colours keeps them and its indices.
    std::vector<RgbQuad> palette(256);
    // RgbQuad lists blue, green, red, so entry 3 reads back as RGB (100, 200, 0).
    palette[3] = {0, 200, 100, 0};
    palette[7] = {50, 60, 70, 0};
    // Two 8-bit indices plus two padding bytes make one 4-byte row.
    Picture indexed{2, 1, 8, palette, {3, 7, 0, 0}};
    bits = 0;
    ASSERT_TRUE(image.CopyStdPicture(indexed, bits));
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(image.DIBitsPtr()[0], 3);
    EXPECT_EQ(image.DIBitsPtr()[1], 7);
    EXPECT_EQ(pixelAt(*image.hDC(), 0, 0), (Pixel{100, 200, 0}));

    // Into a 24-bit image the colours are looked up.
    bits = 24;
    // With bits preset to 24, each index is replaced by its colour, so index 7 becomes RGB (70,
    // 60, 50).
    ASSERT_TRUE(image.CopyStdPicture(indexed, bits));
    EXPECT_EQ(pixelAt(*image.hDC(), 1, 0), (Pixel{70, 60, 50}));
}

TEST(ImageCopyPallet, CopiesAWholeColourTable) {
    cImage source, target;
    ASSERT_TRUE(source.Create(2, 2, 4));
    std::array<RgbQuad, 16> colours{};
    for (int i = 0; i < 16; ++i) {
        colours[i] = {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i), 0};
    }
    source.hDC()->setColorTable(0, 16, colours.data());
    ASSERT_TRUE(target.Create(2, 2, 8));
    // The 4-bit source's 16 colours land in the first 16 entries of the 8-bit target.
    EXPECT_TRUE(target.CopyPalletHDC(*source.hDC()));
    std::array<RgbQuad, 16> copied{};
    target.hDC()->getColorTable(0, 16, copied.data());
    EXPECT_EQ(copied, colours);

    cImage trueColour;
    ASSERT_TRUE(trueColour.Create(2, 2, 24));
    // Copying fails when either side is 24-bit, since that side has no colour table.
    EXPECT_FALSE(target.CopyPalletHDC(*trueColour.hDC()));
    EXPECT_FALSE(trueColour.CopyPalletHDC(*source.hDC()));
}

// The 1 x 1 source (F0, 0F, 55) is painted onto a destination of (AA, AA, 55). In the red byte,
// for example, XOR gives F0 ^ AA = 5A, OR gives FA and AND gives A0.
TEST(ImagePaint, RasterOperationsCombineWithTheDestination) {
    cImage image;
    ASSERT_TRUE(image.Create(1, 1, 24));
    const std::uint8_t colour[3] = {0xF0, 0x0F, 0x55};
    image.hDC()->writeRow(0, 0, 1, colour);
    struct Case {
        std::uint32_t rop;
        Pixel expected;
    } cases[] = {{rop::SrcCopy, {0xF0, 0x0F, 0x55}},    {rop::SrcInvert, {0x5A, 0xA5, 0x00}},
                 {rop::SrcPaint, {0xFA, 0xAF, 0x55}},   {rop::SrcAnd, {0xA0, 0x0A, 0x55}},
                 {rop::NotSrcCopy, {0x0F, 0xF0, 0xAA}}, {rop::Blackness, {0, 0, 0}},
                 {rop::Whiteness, {255, 255, 255}}};
    for (const auto& c : cases) {
        // A fresh three-pixel canvas each time makes every operation meet the same destination.
        // Only the middle pixel is painted, and the black pixels at both ends show that nothing
        // spills over.
        std::vector<std::uint8_t> canvas = {0, 0, 0, 0xAA, 0xAA, 0x55, 0, 0, 0};
        PixelSourceContext target(canvas.data(), 3, 1);
        image.PaintHDC(target, 1, 0, c.rop);
        EXPECT_EQ(pixelAt(target, 1, 0), c.expected) << std::hex << c.rop;
        EXPECT_EQ(pixelAt(target, 0, 0), (Pixel{0, 0, 0}));
        EXPECT_EQ(pixelAt(target, 2, 0), (Pixel{0, 0, 0}));
    }
}

TEST(ImageGreyscale, EachPixelBecomesTheNearestGrey) {
    std::vector<std::uint8_t> rgb = {255, 0, 0, 10, 20, 31, 255, 255, 255, 0, 0, 1};
    PixelSourceContext source(rgb.data(), 4, 1);
    cImage image;
    std::int16_t bits = 0;
    ASSERT_TRUE(image.CopyHDC(source, 4, 1, bits));
    // Each grey is the mean of the three channels: (10 + 20 + 31) / 3 = 20.3 gives 20, (255 + 0 +
    // 0) / 3 gives 85, and (0 + 0 + 1) / 3 gives 0. The result is an 8-bit image with one byte per
    // pixel.
    const auto grey = image.Greyscale();
    ASSERT_NE(grey->hDC(), nullptr);
    EXPECT_EQ(grey->BitCount(), 8);
    const std::uint8_t expected[] = {85, 20, 255, 0};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(grey->DIBitsPtr()[x], expected[x]) << x;
    }
}

TEST(ImageResample, AveragesWhenShrinking) {
    // The source greys are 0, 100, 30 on the top row and 200, 51, 90 on the bottom row.
    std::vector<std::uint8_t> rgb = {0,   0,   0,   100, 100, 100, 30, 30, 30,
                                     200, 200, 200, 51,  51,  51,  90, 90, 90};
    PixelSourceContext source(rgb.data(), 3, 2);
    cImage image;
    std::int16_t bits = 0;
    ASSERT_TRUE(image.CopyHDC(source, 3, 2, bits));
    const auto one = image.Resample(1, 1);
    EXPECT_EQ(pixelAt(*one->hDC(), 0, 0), (Pixel{79, 79, 79}));  // 471 / 6 = 78.5
    // 3 -> 2 across: the middle column is shared half and half.
    const auto two = image.Resample(2, 1);
    EXPECT_EQ(pixelAt(*two->hDC(), 0, 0), (Pixel{92, 92, 92}));  // ((0+200)*2+(100+51)) / 6
    EXPECT_EQ(pixelAt(*two->hDC(), 1, 0), (Pixel{65, 65, 65}));  // ((100+51)+(30+90)*2) / 6
    const auto same = image.Resample(3, 2);
    EXPECT_EQ(pixelAt(*same->hDC(), 2, 1), (Pixel{90, 90, 90}));
    // Doubling both sides makes each source pixel cover 2 x 2 result pixels, so the bottom-right
    // result repeats the bottom-right source pixel.
    const auto bigger = image.Resample(6, 4);
    EXPECT_EQ(pixelAt(*bigger->hDC(), 5, 3), (Pixel{90, 90, 90}));
    EXPECT_EQ(bigger->Width(), 6);
}

// Each case maps a result pixel back to the source pixel that should land on it, and every pixel
// is checked, not only the corners.
TEST(ImageTransforms, CornersLandWhereTheTableSays) {
    const std::int32_t w = 3, h = 2;
    const auto image = numberedImage(w, h);
    const auto source = [&](std::int32_t x, std::int32_t y) {
        return pixelAt(*image->hDC(), x, y);
    };
    struct Case {
        const char* what;
        std::unique_ptr<cImage> result;
        std::int32_t width, height;
        // The source pixel that lands on (x, y) of the result.
        std::function<std::pair<int, int>(int, int)> from;
    };
    Case cases[] = {
        {"upside down", image->Mirror(true), w, h,
         [&](int x, int y) {
             return std::pair{x, h - 1 - y};
         }},
        {"left-right", image->Mirror(false), w, h,
         [&](int x, int y) {
             return std::pair{w - 1 - x, y};
         }},
        {"90", image->Rotate(90), h, w,
         [&](int x, int y) {
             // A quarter turn swaps width and height; result (0, 0) takes source (w - 1, 0), the
             // top-right corner.
             return std::pair{w - 1 - y, x};
         }},
        {"180", image->Rotate(180), w, h,
         [&](int x, int y) {
             return std::pair{w - 1 - x, h - 1 - y};
         }},
        {"270", image->Rotate(270), h, w,
         [&](int x, int y) {
             return std::pair{y, h - 1 - x};
         }},
        {"-90", image->Rotate(-90), h, w,
         [&](int x, int y) {
             // Angles are reduced modulo 360, so -90 behaves as 270.
             return std::pair{y, h - 1 - x};
         }},
        {"450", image->Rotate(450), h, w,
         [&](int x, int y) {
             // Likewise, 450 behaves as 90.
             return std::pair{w - 1 - y, x};
         }},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.result, nullptr) << c.what;
        ASSERT_EQ(c.result->Width(), c.width) << c.what;
        ASSERT_EQ(c.result->Height(), c.height) << c.what;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const auto [sx, sy] = c.from(x, y);
                EXPECT_EQ(pixelAt(*c.result->hDC(), x, y), source(sx, sy))
                    << c.what << " at " << x << "," << y;
            }
        }
    }
    // Only angles that reduce to 90, 180 or 270 give a picture; full turns and angles that are not
    // quarter turns give null.
    for (int degrees : {0, 360, 45, -45, 720}) {
        EXPECT_EQ(image->Rotate(degrees), nullptr) << degrees;
    }
}

TEST(ImageTransforms, PalettisedImagesKeepTheirColours) {
    cImage image;
    ASSERT_TRUE(image.Create(2, 1, 4));
    std::array<RgbQuad, 16> colours{};
    colours[5] = {1, 2, 3, 0};
    colours[9] = {200, 100, 50, 0};
    image.hDC()->setColorTable(0, 16, colours.data());
    // In a 4-bit row the high nibble is the left pixel, so 0x59 puts index 5 on the left and 9 on
    // the right; half a turn swaps them into 0x95.
    image.DIBitsPtr()[0] = 0x59;  // pixels 5 and 9
    const auto turned = image.Rotate(180);
    EXPECT_EQ(turned->BitCount(), 4);
    EXPECT_EQ(turned->DIBitsPtr()[0], 0x95);
    // Resampling carries the 16-entry colour table over unchanged.
    const auto smaller = image.Resample(1, 1);
    std::array<RgbQuad, 16> copied{};
    smaller->hDC()->getColorTable(0, 16, copied.data());
    EXPECT_EQ(copied, colours);
}

}  // namespace
}  // namespace corwin::media
