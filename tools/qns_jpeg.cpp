// qns-jpeg: writes a binary PPM or PGM picture as a JPEG file with the
// multimedia library's own encoder, the way screen capture does: the picture
// goes into an image buffer and is sampled from the buffer's own context.
//
//   qns-jpeg [-q QUALITY] [-s H1xV1,H2xV2,H3xV3 | -g] [-c COMMENT] INPUT OUTPUT
//
// Exit status: 0 written, 1 error, 2 the output file already exists or a
// mistake on the command line.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "media/image/cimage.h"
#include "media/jpeg/cjpeg.h"
#include "runtime/command_line.h"
#include "runtime/vb_error.h"

namespace {

using corwin::media::cImage;
using corwin::media::cJpeg;
using corwin::media::PixelSourceContext;

struct Netpbm {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;  // top-down, red, green, blue
};

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "qns-jpeg",
        "usage: qns-jpeg [-q QUALITY] [-s H1xV1,H2xV2,H3xV3 | -g] [-c COMMENT] INPUT OUTPUT\n"
        "       qns-jpeg --help | --version\n",
        "Writes a binary PPM or PGM picture (8-bit samples) as a JPEG file with the\n"
        "multimedia library's own encoder, the way screen capture does. An existing\n"
        "OUTPUT is never replaced.\n"
        "\n"
        "  -q QUALITY   1 to 100 (the encoder's default otherwise)\n"
        "  -s FACTORS   the sampling factors of the three components, as 2x2,1x1,1x1\n"
        "  -g           one grey component\n"
        "  -c COMMENT   a comment written into the file\n"
        "\n"
        "Exit status: 0 written, 1 error, 2 the output file already exists or a\n"
        "mistake on the command line.\n"};
    return p;
}

[[noreturn]] void usage(const std::string& why) {
    std::exit(corwin::cli::usageError(program(), why));
}

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "qns-jpeg: " << message << "\n";
    std::exit(1);
}

// Reads a binary PPM (P6) or PGM (P5) file with at most 255 levels per sample.
Netpbm readNetpbm(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        fail("cannot open " + name);
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t pos = 0;
    // The header's fields, skipping blanks and comments.
    const auto field = [&]() -> std::string {
        for (;;) {
            while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) {
                ++pos;
            }
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') {
                    ++pos;
                }
                continue;
            }
            break;
        }
        const std::size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) {
            ++pos;
        }
        return data.substr(start, pos - start);
    };
    const auto number = [&](const char* what) {
        const std::string text = field();
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || value < 1 || value > 65535) {
            fail(name + ": bad " + what);
        }
        return static_cast<std::int32_t>(value);
    };
    const std::string magic = field();
    if (magic != "P6" && magic != "P5") {
        fail(name + ": not a binary PPM or PGM file");
    }
    Netpbm pic;
    pic.width = number("width");
    pic.height = number("height");
    const std::int32_t maxval = number("maximum value");
    if (maxval > 255) {
        fail(name + ": only 8-bit samples are supported");
    }
    ++pos;  // the single blank after the header
    const std::size_t channels = magic == "P6" ? 3 : 1;
    const std::size_t count = static_cast<std::size_t>(pic.width) * pic.height;
    if (data.size() < pos + count * channels) {
        fail(name + ": file is truncated");
    }
    pic.rgb.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const unsigned v =
                static_cast<unsigned char>(data[pos + i * channels + (channels == 3 ? ch : 0)]);
            pic.rgb[3 * i + ch] = static_cast<std::uint8_t>(
                maxval == 255 ? v : std::min(255u, (v * 255u + maxval / 2) / maxval));
        }
    }
    return pic;
}

// "H1xV1,H2xV2,H3xV3" into six factors.
std::optional<std::vector<int>> parseFactors(const std::string& text) {
    std::vector<int> factors;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d,%dx%d,%dx%d%c", &a, &b, &c, &d, &e, &f, &tail) != 6) {
        return std::nullopt;
    }
    return std::vector<int>{a, b, c, d, e, f};
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<int> quality;
    std::optional<std::vector<int>> factors;
    bool grey = false;
    std::optional<std::string> comment;
    std::vector<std::string> names;
    const std::vector<std::string> args = corwin::cli::argumentsOf(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                usage("missing value after " + arg);
            }
            return args[++i];
        };
        if (arg == "-q") {
            const std::string text = value();
            char* end = nullptr;
            const long q = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || q < 1 || q > 100) {
                usage("quality must be a whole number from 1 to 100");
            }
            quality = static_cast<int>(q);
        } else if (arg == "-s") {
            factors = parseFactors(value());
            if (!factors) {
                usage("sampling factors must look like 2x2,1x1,1x1");
            }
        } else if (arg == "-g") {
            grey = true;
        } else if (arg == "-c") {
            comment = value();
        } else if (const auto answered = corwin::cli::answerStandardOption(program(), arg)) {
            return *answered;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option " + arg);
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 2) {
        usage(names.empty() ? "missing INPUT and OUTPUT" : names.size() == 1 ? "missing OUTPUT" : "too many names");
    }
    if (grey && factors) {
        usage("-s and -g exclude each other");
    }
    try {
        const Netpbm pic = readNetpbm(names[0]);
        const PixelSourceContext source(pic.rgb.data(), pic.width, pic.height);
        cImage image;
        std::int16_t bitCount = 0;
        if (!image.CopyHDC(source, pic.width, pic.height, bitCount, 0, 0)) {
            fail("cannot make an image buffer of " + std::to_string(pic.width) + " x " +
                 std::to_string(pic.height) + " pixels");
        }
        cJpeg encoder;
        if (quality) {
            encoder.Quality(*quality);
        }
        if (grey) {
            encoder.SetSamplingFrequencies(1, 1, 0, 0, 0, 0);
        } else if (factors) {
            const auto& f = *factors;
            encoder.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
        }
        if (comment) {
            encoder.Comment(*comment);
        }
        if (encoder.SampleHDC(*image.hDC(), pic.width, pic.height, 0, 0) != 0) {
            fail("cannot sample the picture");
        }
        switch (encoder.SaveFile(names[1])) {
            case 0:
                return 0;
            case 2:
                std::cerr << "qns-jpeg: " << names[1] << " already exists\n";
                return 2;
            default:
                fail("no output file name");
        }
    } catch (const corwin::VbError& e) {
        fail(e.description() + " (error " + std::to_string(e.number()) + ")");
    }
}
