// qns-jpeg: writes a binary PPM or PGM picture as a JPEG file with the
// multimedia library's own encoder, with screen capture's defaults. The file
// is mapped into memory and the encoder samples its pixels in place through
// a drawing surface over the mapping. Only a regular file is read, and of it
// only the header and the samples the header's sizes call for.
//
//   qns-jpeg [-q QUALITY] [-s H1xV1,H2xV2,H3xV3 | -g] [-c COMMENT] INPUT OUTPUT
//
// Exit status: 0 written, 1 error, 2 the output file already exists or a
// mistake on the command line.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image/pnm_file.h"
#include "imaging/jpeg/cjpeg.h"
#include "runtime/command_line.h"
#include "runtime/vb_error.h"

namespace {

using corwin::media::cJpeg;
using corwin::media::PnmPicture;

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "qns-jpeg",
        "usage: qns-jpeg [-q QUALITY] [-s H1xV1,H2xV2,H3xV3 | -g] [-c COMMENT] INPUT OUTPUT\n"
        "       qns-jpeg --help | --version\n",
        "Writes a binary PPM or PGM picture (8-bit samples) as a JPEG file with the\n"
        "multimedia library's own encoder, the way screen capture does. INPUT must be\n"
        "a regular file (a pipe, FIFO or device is refused); its header must end\n"
        "within its first 64 KiB, and nothing after the samples it calls for is read.\n"
        "An existing OUTPUT is never replaced.\n"
        "\n"
        "  -q QUALITY   1 to 100 (default 75)\n"
        "  -s FACTORS   the sampling factors (1 to 4) of the three components\n"
        "               (default 2x2,1x1,1x1)\n"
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
        usage(names.empty()       ? "missing INPUT and OUTPUT"
              : names.size() == 1 ? "missing OUTPUT"
                                  : "too many names");
    }
    if (grey && factors) {
        usage("-s and -g exclude each other");
    }
    try {
        PnmPicture::Opened input = PnmPicture::open(names[0]);
        if (!input.picture) {
            fail(input.error);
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
        const PnmPicture& picture = *input.picture;
        if (encoder.SampleHDC(picture, picture.width(), picture.height(), 0, 0) != 0) {
            fail("cannot sample the picture");
        }
        // The coefficients hold the picture now: its pages go before coding
        // needs memory of its own.
        input.picture.reset();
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
    } catch (const std::bad_alloc&) {
        // A picture larger than the memory the process may take.
        fail("not enough memory to encode the picture");
    }
}
