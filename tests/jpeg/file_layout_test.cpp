// The file's segments, scans, byte stuffing and SaveFile's results.
#include <gtest/gtest.h>

#include <functional>

#include "imaging/jpeg/cjpeg.h"
#include "runtime/vb_error.h"
#include "tests/jpeg/jpeg_test_support.h"

namespace corwin::media {
namespace {

using testing::photoLike;
using testing::Rgb;

// One marker segment as segments() splits it. marker holds the byte after 0xFF; for the end marker
// 0xD9 both vectors stay empty.
struct Segment {
    std::uint8_t marker = 0;
    std::vector<std::uint8_t> body;     // after the length field
    std::vector<std::uint8_t> entropy;  // the coded data after a scan header, unstuffed
};

// Splits a file into segments, checking the markers and the byte stuffing.
std::vector<Segment> segments(const std::vector<std::uint8_t>& f) {
    std::vector<Segment> out;
    // Every file must open with the start-of-image pair FF D8; the parse goes on even when this
    // check fails, so later checks still report.
    EXPECT_TRUE(f.size() >= 4 && f[0] == 0xFF && f[1] == 0xD8);
    std::size_t pos = 2;
    // Each pass reads one marker at pos. The loop ends at the end marker or when fewer than two
    // bytes remain.
    while (pos + 1 < f.size()) {
        EXPECT_EQ(f[pos], 0xFF) << "at " << pos;
        Segment s;
        s.marker = f[pos + 1];
        if (s.marker == 0xD9) {
            out.push_back(s);
            EXPECT_EQ(pos + 2, f.size()) << "bytes after the end marker";
            break;
        }
        // The big-endian length counts its own two bytes but not the marker, so the body is length
        // - 2 bytes starting at pos + 4. The APP0 length 16 gives the 14-byte body checked below.
        const std::size_t length = (f[pos + 2] << 8) | f[pos + 3];
        s.body.assign(f.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                      f.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
        pos += 2 + length;
        // After a scan header (0xDA) the entropy-coded bytes follow with no length field; they run
        // until an FF that is followed by anything but 00.
        if (s.marker == 0xDA) {
            while (pos < f.size() && !(f[pos] == 0xFF && f[pos + 1] != 0x00)) {
                s.entropy.push_back(f[pos]);
                // Inside coded data every FF is followed by a stuffed 00, which is skipped, so
                // entropy holds the bytes as the encoder coded them.
                pos += f[pos] == 0xFF ? 2 : 1;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Samples the whole picture from its top-left corner, then encodes it. SampleHDC must return 0
// first; the NothingSampled test shows Encode fails when nothing was sampled.
std::vector<std::uint8_t> encode(cJpeg& jpeg, const Rgb& pic) {
    PixelSourceContext source(pic.pixels.data(), pic.width, pic.height);
    EXPECT_EQ(jpeg.SampleHDC(source, pic.width, pic.height, 0, 0), 0);
    return jpeg.Encode();
}

TEST(JpegFileLayout, SegmentsInOrderWithTheirContents) {
    cJpeg jpeg;
    jpeg.Comment("A\xC3\xB1o \xE2\x82\xAC");  // "Año €": Windows-1252 bytes
    const auto file = encode(jpeg, photoLike(40, 24));
    const auto segs = segments(file);
    std::vector<int> markers;
    for (const auto& s : segs) {
        markers.push_back(s.marker);
    }
    // The expected order is APP0, the caller's comment then a second comment, two quantisation
    // tables, the baseline frame header, four Huffman tables, one scan and the end marker.
    EXPECT_EQ(markers, (std::vector<int>{0xE0, 0xFE, 0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4,
                                         0xDA, 0xD9}));

    // Checked on the raw bytes as well: the APP0 marker, length 16 and the JFIF identifier with
    // its closing zero.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 2, file.begin() + 11),
              (std::vector<std::uint8_t>{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00}));
    EXPECT_EQ(segs[0].body,
              (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // Each character of the comment is stored as one byte, so five characters give five bytes.
    EXPECT_EQ(segs[1].body, (std::vector<std::uint8_t>{'A', 0xF1, 'o', ' ', 0x80}));
    // The encoder adds its own fixed comment after the caller's; it must match DefaultComment and
    // begin with the given text and CR LF.
    const std::string fixed(segs[2].body.begin(), segs[2].body.end());
    EXPECT_EQ(fixed, cJpeg::DefaultComment());
    EXPECT_EQ(fixed.rfind("JPEG Encoder Class\r\n", 0), 0u);

    // Each DQT body is one byte holding precision 0 and table t, then 64 values in zigzag order.
    // With the two length bytes, the segment length is 67.
    for (int t = 0; t < 2; ++t) {
        const auto& dqt = segs[3 + t].body;
        ASSERT_EQ(dqt.size() + 2, 67u);
        EXPECT_EQ(dqt[0], t);
        for (int z = 0; z < 64; ++z) {
            EXPECT_EQ(dqt[1 + z], jpeg.quantTable(t).values[z]);
        }
    }
    // Frame header: precision 8, height 24, width 40 and three components. Component 1 samples at
    // 2x2 with table 0; components 2 and 3 sample at 1x1 with table 1.
    EXPECT_EQ(segs[5].body,
              (std::vector<std::uint8_t>{8, 0, 24, 0, 40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // Class-and-table bytes of the four DHT segments: DC 0, AC 0, DC 1, AC 1. Even entries are DC
    // tables, and i / 2 picks the table number.
    const int classes[] = {0x00, 0x10, 0x01, 0x11};
    for (int i = 0; i < 4; ++i) {
        const auto& dht = segs[6 + i].body;
        const auto& table = (i % 2 == 0) ? jpeg.dcTable(i / 2) : jpeg.acTable(i / 2);
        EXPECT_EQ(dht[0], classes[i]);
        // A DHT body is the class byte, 16 counts of codes per length, then one symbol per code.
        ASSERT_EQ(dht.size(), 17u + table.symbolCount());
        EXPECT_TRUE(std::equal(table.bits.begin(), table.bits.end(), dht.begin() + 1));
        EXPECT_TRUE(std::equal(dht.begin() + 17, dht.end(), table.huffval.begin()));
    }
}

TEST(JpegFileLayout, ScansGroupComponentsUpToTenBlocksPerUnit) {
    // A scan header body is the component count, then an id and a table byte per component, then
    // spectral start 0, end 63 and approximation 0.
    struct Case {
        int factors[6];
        std::vector<std::vector<std::uint8_t>> scans;  // scan header bodies
    } cases[] = {
        {{2, 2, 1, 1, 1, 1}, {{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 0x3F, 0}}},
        {{1, 1, 1, 1, 1, 1}, {{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 0x3F, 0}}},
        {{4, 4, 1, 1, 1, 1}, {{1, 1, 0x00, 0, 0x3F, 0}, {2, 2, 0x11, 3, 0x11, 0, 0x3F, 0}}},
        {{2, 2, 2, 2, 2, 2}, {{2, 1, 0x00, 2, 0x11, 0, 0x3F, 0}, {1, 3, 0x11, 0, 0x3F, 0}}},
        {{4, 3, 4, 3, 1, 1},
         {{1, 1, 0x00, 0, 0x3F, 0}, {1, 2, 0x11, 0, 0x3F, 0}, {1, 3, 0x11, 0, 0x3F, 0}}},
        {{1, 1, 0, 0, 0, 0}, {{1, 1, 0x00, 0, 0x3F, 0}}},
    };
    // In every case components join the current scan in order until one more would pass ten blocks
    // per unit. 2x2 luma plus two 1x1 chroma is six blocks and one scan; 4x4 luma alone is
    // sixteen; three 2x2 components would be twelve, so the third starts its own scan.
    for (const auto& c : cases) {
        cJpeg jpeg;
        const auto* f = c.factors;
        jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
        std::vector<std::vector<std::uint8_t>> scans;
        int dqt = 0, dht = 0;
        // Keeps each scan header's body and counts the DQT and DHT segments. A grey picture (third
        // factor 0) needs one quantisation table and two Huffman tables.
        for (const auto& s : segments(encode(jpeg, photoLike(37, 21)))) {
            scans.push_back(s.body);
            dqt += s.marker == 0xDB;
            dht += s.marker == 0xC4;
            if (s.marker != 0xDA) {
                scans.pop_back();
            }
        }
        EXPECT_EQ(scans, c.scans) << f[0] << f[1] << f[2] << f[3] << f[4] << f[5];
        EXPECT_EQ(dqt, f[2] ? 2 : 1);
        EXPECT_EQ(dht, f[2] ? 4 : 2);
    }
}

TEST(JpegFileLayout, BlocksAndDummyBlocksOfOddSizes) {
    struct Case {
        std::int32_t w, h;
        int factors[6];
        std::int32_t blocks[3][2];  // stored blocks across and down per component
    } cases[] = {
        {1, 1, {2, 2, 1, 1, 1, 1}, {{1, 1}, {1, 1}, {1, 1}}},
        {17, 9, {2, 2, 1, 1, 1, 1}, {{3, 2}, {2, 1}, {2, 1}}},
        {40, 24, {4, 4, 1, 1, 1, 1}, {{5, 3}, {2, 1}, {2, 1}}},
        {33, 17, {1, 1, 0, 0, 0, 0}, {{5, 3}, {0, 0}, {0, 0}}},
    };
    // Stored blocks cover only the component's samples. At 17x9 with 2x2 luma, a unit is 16x16, so
    // two units across need four luma blocks, but 17 columns fill only three. Chroma has 9x5
    // samples: two blocks across, one down.
    for (const auto& c : cases) {
        cJpeg jpeg;
        const auto* f = c.factors;
        jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
        const auto file = encode(jpeg, photoLike(c.w, c.h));
        for (int i = 0; i < jpeg.componentCount(); ++i) {
            EXPECT_EQ(jpeg.component(i).blocksWide, c.blocks[i][0])
                << c.w << "x" << c.h << " " << i;
            EXPECT_EQ(jpeg.component(i).blocksHigh, c.blocks[i][1])
                << c.w << "x" << c.h << " " << i;
            // 64 coefficients per stored block; the dummy blocks that complete a unit take no room
            // here.
            EXPECT_EQ(jpeg.component(i).coefficients.size(),
                      static_cast<std::size_t>(64 * c.blocks[i][0] * c.blocks[i][1]));
        }
        EXPECT_FALSE(segments(file).empty());
    }
}

TEST(JpegFileLayout, UniformPictureCodesDcAndEndOfBlockOnly) {
    cJpeg jpeg;
    // A flat 32x32 picture at the default 2x2 sampling has 16 luma blocks and 4 + 4 chroma blocks,
    // each with only a DC value.
    const auto file = encode(jpeg, testing::uniform(32, 32, 200, 120, 40));
    // With every AC coefficient zero, the only AC symbol left is end of block, 0x00.
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(jpeg.acTable(t).symbolCount(), 1);
        EXPECT_EQ(jpeg.acTable(t).huffval[0], 0x00);
    }
    // 24 blocks of about two bits each (a one-bit DC code and a one-bit EOB).
    const auto segs = segments(file);
    // The scan is the second-to-last segment, just before the end marker. 24 blocks at two bits
    // each make 6 bytes, so 12 allows slack.
    EXPECT_LE(segs[segs.size() - 2].entropy.size(), 12u);
}

TEST(JpegFileLayout, EndOfBlockHasACodeWhenOnlyDummyBlocksNeedIt) {
    // An 8 x 8 checkerboard at quality 100: the only stored luminance block
    // has its last coefficient set, while three dummy blocks end in EOB.
    Rgb pic{8, 8, {}};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t v = ((x + y) % 2) ? 255 : 0;
            pic.pixels.insert(pic.pixels.end(), {v, v, v});
        }
    }
    cJpeg jpeg;
    // At quality 100 every table value is 1, so the alternating pixels keep their
    // highest-frequency coefficient.
    jpeg.Quality(100);
    encode(jpeg, pic);
    // The stored block ends in a nonzero coefficient and needs no end of block. The EOB code in AC
    // table 0 can only come from the dummy blocks being counted.
    EXPECT_NE(jpeg.component(0).coefficients[63], 0);
    EXPECT_GT(jpeg.acTable(0).length[0x00], 0);
}

TEST(JpegFileLayout, NothingSampledIsABadHuffmanTable) {
    cJpeg jpeg;
    try {
        // With nothing sampled there are no symbols to build tables from, so Encode raises number
        // 1, like the "no symbols" case in the Huffman tests.
        jpeg.Encode();
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 1);
        EXPECT_EQ(e.description(), "Bad Huffman Table");
    }
}

TEST(JpegSaveFile, StatusesAndNeverOverwriting) {
    testing::TempFolder folder;
    cJpeg jpeg;
    const Rgb pic = photoLike(24, 16);
    PixelSourceContext source(pic.pixels.data(), pic.width, pic.height);
    ASSERT_EQ(jpeg.SampleHDC(source, pic.width, pic.height, 0, 0), 0);

    // An empty name returns status 1 without raising.
    EXPECT_EQ(jpeg.SaveFile(""), 1);

    const auto name = (folder / "CError_20130415_0905.Jpg").string();
    // A new file returns 0 and holds exactly the bytes Encode gives.
    EXPECT_EQ(jpeg.SaveFile(name), 0);
    EXPECT_EQ(testing::readBytes(name), jpeg.Encode());

    testing::writeBytes(folder / "old.jpg", {1, 2, 3});
    // An existing file returns 2 and keeps its contents.
    EXPECT_EQ(jpeg.SaveFile((folder / "old.jpg").string()), 2);
    EXPECT_EQ(testing::readBytes(folder / "old.jpg"), (std::vector<std::uint8_t>{1, 2, 3}));
    // Names match an existing file whatever their case.
    EXPECT_EQ(jpeg.SaveFile((folder / "OLD.JPG").string()), 2);
    // A name differing only in case also returns 2, and no file named OLD.JPG appears.
    EXPECT_FALSE(testing::fs::exists(folder / "OLD.JPG"));

    try {
        // A folder that does not exist raises an error instead of returning a status.
        jpeg.SaveFile((folder / "missing" / "x.jpg").string());
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), err::PathNotFound);
    }
}

}  // namespace
}  // namespace corwin::media
