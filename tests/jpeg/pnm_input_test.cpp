// Binary PPM and PGM input: the header's forms and faults, the samples read
// as a drawing surface, and what qns-jpeg makes of good and bad files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image/pnm_file.h"
#include "imaging/jpeg/cjpeg.h"
#include "tests/jpeg/jpeg_test_support.h"

namespace corwin::media {
namespace {

using testing::TempFolder;

// Header text followed by samples copies of value, so a test can supply exactly as many pixel
// bytes as it wants.
std::vector<std::uint8_t> bytesOf(const std::string& text, std::size_t samples = 0,
                                  std::uint8_t value = 7) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.insert(bytes.end(), samples, value);
    return bytes;
}

TEST(PnmHeader, RefusesBadBytesWithTheirReason) {
    // A colour 2x2 header needs 2 * 2 * 3 = 12 sample bytes, so 11 is one short; a grey 3x1 header
    // needs 3.
    const struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"another format", bytesOf("GIF89a\x01\x00\x01\x00", 20),
         "no es un archivo PPM (P6) ni PGM"},
        {"plain-text PPM", bytesOf("P3\n1 1\n255\n0 0 0\n"), "no es un archivo PPM"},
        {"empty file", {}, "no es un archivo PPM"},
        {"width 0", bytesOf("P6\n0 1\n255\n", 3),
         "el ancho debe ser un número entero de 1 a 65535"},
        {"width too large", bytesOf("P6\n65536 1\n255\n", 3), "el ancho debe"},
        {"width not a number", bytesOf("P6\nwide 1\n255\n", 3), "el ancho debe"},
        {"height 0", bytesOf("P5\n1 0\n255\n", 1), "el alto debe"},
        {"negative height", bytesOf("P5 1 -3 255\n", 3), "el alto debe"},
        {"maximum value 0", bytesOf("P5\n1 1\n0\n", 1), "valor máximo de las muestras"},
        {"no maximum value", bytesOf("P5\n1 1"), "valor máximo de las muestras"},
        {"16-bit samples", bytesOf("P6\n1 1\n65535\n", 6), "más de 8 bits (valor máximo 65535)"},
        {"colour cut short", bytesOf("P6\n2 2\n255\n", 11), "hay 11 de 12 bytes"},
        {"grey cut short", bytesOf("P5\n3 1\n255\n", 2), "hay 2 de 3 bytes"},
        {"header alone", bytesOf("P6\n2 2\n255"), "hay 0 de 12 bytes"},
        {"sizes beyond memory", bytesOf("P6\n65535 65535\n255\n", 30),
         "faltan datos de los píxeles"},
        // The header must end within its first 64 KiB, whatever follows.
        {"a comment beyond the header's bound",
         bytesOf("P6\n#" + std::string(kPnmLongestHeader, 'x') + "\n1 1\n255\n", 3),
         "el encabezado pasa de 65536 bytes"},
        {"a size cut by the header's bound",
         bytesOf("P6\n#" + std::string(kPnmLongestHeader - 8, 'x') + "\n1 1234567\n255\n", 3),
         "el encabezado pasa de 65536 bytes"},
    };
    // readPnmHeader reports faults through its error string. Each case only needs its reason to
    // appear in that string, so reasons that give just the start of a message match any ending.
    for (const auto& c : cases) {
        const PnmHeader h = readPnmHeader(c.bytes.data(), c.bytes.size());
        EXPECT_NE(h.error.find(c.reason), std::string::npos) << c.what << ": " << h.error;
    }
}

TEST(PnmHeader, SkipsCommentsAndBlanksBetweenFields) {
    const struct Case {
        std::string header;
        bool colour;
        std::int32_t width, height, maxval;
    } cases[] = {
        {"P6\n# made by hand\n3 2\n255\n", true, 3, 2, 255},
        {"P6 # after the magic\n3#not a comment start\n", true, 0, 0, 0},
        {"P5\t4\r5 # the height\n\n# and the maximum\n 100\n", false, 4, 5, 100},
        {"P6 1 1 255\n", true, 1, 1, 255},
        // A long comment, the header's last blank just within its bound.
        {"P6\n#" + std::string(kPnmLongestHeader - 13, 'x') + "\n1 1\n255\n", true, 1, 1, 255},
    };
    for (const auto& c : cases) {
        // Each header is followed by 64 sample bytes, enough for every size here.
        const auto bytes = bytesOf(c.header, 64);
        const PnmHeader h = readPnmHeader(bytes.data(), bytes.size());
        if (c.width == 0) {
            // A number must end in a blank; "3#..." is no width.
            EXPECT_NE(h.error.find("el ancho"), std::string::npos) << c.header;
            continue;
        }
        ASSERT_EQ(h.error, "") << c.header;
        EXPECT_EQ(h.colour, c.colour);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.maxval, c.maxval);
        // samplesAt is the offset just past the blank after the maximum value, which is the header
        // text's length. In the long case 4 + (kPnmLongestHeader - 13) + 9 bytes add up to the
        // bound exactly; the refused comment case above has 13 more.
        EXPECT_EQ(h.samplesAt, c.header.size()) << c.header;
    }
}

TEST(PnmPicture, ReadsRowsAsRgbWithSamplesScaledToFullRange) {
    TempFolder folder;
    // Grey, maximum 100: 0, 50 and 100 become 0, 128 and 255; a sample above
    // the maximum is held at 255.
    auto greyBytes = bytesOf("P5\n# levels\n4 1\n100\n");
    greyBytes.insert(greyBytes.end(), {0, 50, 100, 120});
    testing::writeBytes(folder / "grey.pgm", greyBytes);
    // open's result has picture set on success; otherwise error holds the reason.
    const auto grey = PnmPicture::open((folder / "grey.pgm").string());
    ASSERT_TRUE(grey.picture) << grey.error;
    std::uint8_t row[18];
    // readRow takes x, y, a pixel count and an RGB buffer. x = -1 and x = 4 lie outside the
    // four-pixel row and read as black, framing the four grey pixels.
    grey.picture->readRow(-1, 0, 6, row);
    const std::uint8_t expected[18] = {0,   0,   0,   0,   0,   0,   128, 128, 128,
                                       255, 255, 255, 255, 255, 255, 0,   0,   0};
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 18),
              std::vector<std::uint8_t>(expected, expected + 18));

    // Colour at full range reads back unchanged; rows outside are black.
    auto bytes = bytesOf("P6 2 2 255\n");
    for (std::uint8_t v = 1; v <= 12; ++v) {
        bytes.push_back(v);
    }
    testing::writeBytes(folder / "colour.ppm", bytes);
    auto colour = PnmPicture::open((folder / "colour.ppm").string());
    ASSERT_TRUE(colour.picture) << colour.error;
    EXPECT_EQ(colour.picture->width(), 2);
    EXPECT_EQ(colour.picture->height(), 2);
    // Pixel (1, 1) is the fourth one, bytes 10 to 12; the next pixel is past the width.
    colour.picture->readRow(1, 1, 2, row);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 6),
              (std::vector<std::uint8_t>{10, 11, 12, 0, 0, 0}));
    // Row 2 lies below a picture two rows high.
    colour.picture->readRow(0, 2, 1, row);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 3), (std::vector<std::uint8_t>{0, 0, 0}));
    // The picture accepts no writes.
    EXPECT_FALSE(colour.picture->writeRow(0, 0, 1, row));
}

TEST(PnmPicture, NamesFilesThatCannotBeRead) {
    TempFolder folder;
    // Each failure leaves picture empty and explains itself in error: a missing file, a folder,
    // and a file shorter than its header requires, named in the message.
    const auto missing = PnmPicture::open((folder / "missing.ppm").string());
    EXPECT_FALSE(missing.picture);
    EXPECT_NE(missing.error.find("no se puede abrir"), std::string::npos) << missing.error;
    const auto dir = PnmPicture::open(folder.path().string());
    EXPECT_FALSE(dir.picture);
    EXPECT_NE(dir.error.find("es una carpeta"), std::string::npos) << dir.error;
    testing::writeBytes(folder / "short.ppm", bytesOf("P6\n2 2\n255\n", 5));
    const auto cut = PnmPicture::open((folder / "short.ppm").string());
    EXPECT_FALSE(cut.picture);
    EXPECT_NE(cut.error.find("short.ppm: faltan datos de los píxeles"), std::string::npos)
        << cut.error;
}

// The tool's path comes from the CORWIN_QNS_JPEG macro and is run directly as the program path.
const std::string kQnsJpeg = CORWIN_QNS_JPEG;

TEST(QnsJpegInput, BadFilesEndWithStatusOneAndLeaveNoOutput) {
    TempFolder folder;
    const struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"text.ppm", bytesOf("hello, world\n"), "no es un archivo PPM"},
        {"cut.ppm", bytesOf("P6\n# cut\n4 4\n255\n", 47), "hay 47 de 48 bytes"},
        {"flat.pgm", bytesOf("P5\n4 0\n255\n", 4), "el alto debe"},
        {"huge.ppm", bytesOf("P6\n70000 2\n255\n", 30), "el ancho debe"},
        {"deep.ppm", bytesOf("P6\n1 1\n1023\n", 6), "más de 8 bits"},
        {"missing.ppm", {}, "no se puede abrir"},
    };
    // Every case writes its file except missing.ppm, which must not exist. All cases share
    // out.jpg, which must never be created.
    for (const auto& c : cases) {
        const auto input = folder / c.name;
        if (std::string(c.name) != "missing.ppm") {
            testing::writeBytes(input, c.bytes);
        }
        const auto output = folder / "out.jpg";
        const auto result =
            testing::run({kQnsJpeg, input.string(), output.string()}, folder.path());
        EXPECT_EQ(result.status, 1) << c.name;
        // The tool's standard error is captured in the folder, and its message must start with the
        // tool's name.
        EXPECT_EQ(result.err.rfind("qns-jpeg: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.name << ": " << result.err;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
}

// The tool writes exactly what the encoder makes of the same pixels.
TEST(QnsJpegInput, WritesTheEncodersBytesForEveryKindOfFile) {
    TempFolder folder;
    const auto pic = testing::photoLike(203, 117);
    const auto greyPic = testing::photoLike(77, 31, true);
    const auto wide = testing::photoLike(208, 64);  // whole blocks across: read in place
    // Maximum 100, the header with comments: the tool scales to 0-255.
    std::vector<std::uint8_t> levels = bytesOf("P6\n# scaled\n203 117 # size\n100\n");
    testing::Rgb scaled = pic;
    // Each sample is mapped to 0-100 by truncation, and the tool is expected to map it back with
    // rounding: 200 becomes 78, then (78 * 255 + 50) / 100 = 199.
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
        const unsigned v = pic.pixels[i] * 100u / 255u;
        levels.push_back(static_cast<std::uint8_t>(v));
        scaled.pixels[i] = static_cast<std::uint8_t>((v * 255u + 50u) / 100u);
    }
    // pixels is what the encoder should see once the tool has read file; options go to the tool
    // before the two paths.
    const struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const testing::Rgb* pixels;
        std::vector<std::string> options;
        bool grey;
    } cases[] = {
        {"photo.ppm", testing::toPnm(pic, false), &pic, {}, false},
        {"photo444.ppm",
         testing::toPnm(pic, false),
         &pic,
         {"-q", "90", "-s", "1x1,1x1,1x1"},
         false},
        {"grey.pgm", testing::toPnm(greyPic, true), &greyPic, {"-g"}, true},
        {"wide.ppm", testing::toPnm(wide, false), &wide, {}, false},
        {"levels.ppm", levels, &scaled, {"-q", "60"}, false},
    };
    for (const auto& c : cases) {
        const auto input = folder / c.name;
        const auto output = folder / (std::string(c.name) + ".jpg");
        testing::writeBytes(input, c.file);
        std::vector<std::string> args{kQnsJpeg};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input.string());
        args.push_back(output.string());
        const auto result = testing::run(args, folder.path());
        // A nonzero status stops the case at once and shows the tool's message.
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;

        cJpeg jpeg;
        // The same settings on a fresh encoder: -g means grey sampling, the -s option (the only
        // case with more than two options) means 1x1 for every component, and -q sets the quality.
        if (c.grey) {
            jpeg.SetSamplingFrequencies(1, 1, 0, 0, 0, 0);
        } else if (!c.options.empty() && c.options.size() > 2) {
            jpeg.SetSamplingFrequencies(1, 1, 1, 1, 1, 1);
        }
        if (c.options.size() >= 2 && c.options[0] == "-q") {
            jpeg.Quality(std::stoi(c.options[1]));
        }
        const PixelSourceContext source(c.pixels->pixels.data(), c.pixels->width, c.pixels->height);
        ASSERT_EQ(jpeg.SampleHDC(source, c.pixels->width, c.pixels->height, 0, 0), 0);
        // The tool's file must match Encode byte for byte.
        EXPECT_EQ(testing::readBytes(output), jpeg.Encode()) << c.name;
    }
}

}  // namespace
}  // namespace corwin::media
