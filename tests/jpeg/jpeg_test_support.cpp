/*
 * Helpers for the JPEG tests. photoLike and uniform build pictures as top-down RGB bytes.
 * TempFolder gives each test a folder of its own, deleted along with it. readBytes and writeBytes
 * move whole files, and run starts a program with its standard output and error written into files
 * in such a folder. parsePnm, toPnm and psnr turn pictures into PNM bytes and compare sample
 * arrays. photoLike restarts its generator at the same seed on every call, so equal arguments
 * always give equal pixels; TempFolder's serial count is the only state kept between calls.
 */
#include "tests/jpeg/jpeg_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

// The calling process's environment, passed unchanged to the spawned program.
extern char** environ;

namespace corwin::media::testing {

Rgb photoLike(std::int32_t w, std::int32_t h, bool grey) {
    Rgb pic{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    // The seed is reset on each call, so pictures repeat exactly between calls and between runs.
    std::uint32_t seed = 12345;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top five bits of the generator give 0 to 31, centred to -15.5 to 15.5.
            const double noise = static_cast<double>((seed >> 24) & 31) - 15.5;
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            double r = 60 + 150 * fx + 20 * std::sin(fy * 9.0);
            double g = 40 + 120 * fy + 40 * std::cos(fx * 7.0 + fy * 3.0);
            double b = 200 - 120 * fx * fy;
            const double dx = fx - 0.3, dy = fy - 0.4;
            // Radius 0.2 (0.2 squared is 0.04) around (0.3, 0.4), in fractions of the width and
            // height.
            if (dx * dx + dy * dy < 0.04) {  // a disc with a hard rim
                r = 230, g = 210, b = 120;
            }
            if (fx > 0.6 && fy > 0.5) {  // stripes
                // Bands three pixels wide, alternately 60 brighter and 60 darker.
                const double s = ((x / 3) % 2) ? 60 : -60;
                r += s, g += s, b += s;
            }
            const double texture = 0.6 * noise + 10 * std::sin(x * 0.9) * std::sin(y * 1.3);
            double v[3] = {r + texture, g + texture, b + texture};
            if (grey) {
                // The weighted mean goes to all three channels, so a grey picture has equal red,
                // green and blue.
                v[0] = v[1] = v[2] = 0.3 * v[0] + 0.6 * v[1] + 0.1 * v[2];
            }
            for (int ch = 0; ch < 3; ++ch) {
                // Values are clamped to 0-255, then rounded: 262.3 becomes 255 and 99.5 becomes
                // 100.
                pic.pixels[(static_cast<std::size_t>(y) * w + x) * 3 + ch] =
                    static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v[ch]))));
            }
        }
    }
    return pic;
}

Rgb uniform(std::int32_t w, std::int32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Rgb pic{w, h, {}};
    for (std::int32_t i = 0; i < w * h; ++i) {
        pic.pixels.insert(pic.pixels.end(), {r, g, b});
    }
    return pic;
}

TempFolder::TempFolder() {
    // One count for the whole test program, as the folders' names must differ.
    static int serial = 0;
    // The process id and the serial keep folders distinct between concurrent test programs and
    // within one program.
    path_ = fs::temp_directory_path() /
            ("corwin_jpeg_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error_code form lets the destructor finish without throwing when removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> readBytes(const fs::path& p) {
    // A file that cannot be opened reads as no bytes.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

RunResult run(const std::vector<std::string>& args, const fs::path& folder) {
    const fs::path outFile = folder / "stdout.bin", errFile = folder / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptors 1 and 2 are opened on files in folder and truncated each time, so a
    // later run in the same folder replaces the earlier output.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // posix_spawn takes non-const char pointers; the strings in args outlive the call.
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    RunResult result;
    pid_t pid = 0;
    // argv[0] is taken as the program's path as given; posix_spawn does no PATH search.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Status is the exit code, or -1 when spawning failed or the program did not exit
        // normally.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readBytes(outFile);
    const auto err = readBytes(errFile);
    result.err.assign(err.begin(), err.end());
    return result;
}

Decoded parsePnm(const std::vector<std::uint8_t>& bytes) {
    Decoded d;
    std::size_t pos = 0;
    std::string fields[4];
    // Reads the magic, width, height and maximum value as four blank-separated fields.
    for (auto& f : fields) {
        while (pos < bytes.size() && std::isspace(bytes[pos])) {
            ++pos;
        }
        while (pos < bytes.size() && !std::isspace(bytes[pos])) {
            f += static_cast<char>(bytes[pos++]);
        }
    }
    // Skips the single blank after the maximum value; the samples start right after it.
    ++pos;
    d.magic = fields[0];
    d.width = std::atoi(fields[1].c_str());
    d.height = std::atoi(fields[2].c_str());
    // Any magic other than P6 counts as one sample per pixel.
    d.components = d.magic == "P6" ? 3 : 1;
    if (pos <= bytes.size()) {
        d.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
    }
    return d;
}

std::vector<std::uint8_t> toPnm(const Rgb& pic, bool grey) {
    const std::string header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(pic.width) +
                               " " + std::to_string(pic.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    for (std::size_t i = 0; i < pic.pixels.size(); i += 3) {
        // A grey file keeps only the red sample, which equals the other two for pictures made grey
        // by photoLike.
        if (grey) {
            bytes.push_back(pic.pixels[i]);
        } else {
            bytes.insert(bytes.end(), pic.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                         pic.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
        }
    }
    return bytes;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    // Only the common length is compared, while the final division uses a.size().
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Identical samples return 99 instead of dividing by zero.
    if (sum == 0) {
        return 99.0;
    }
    // 10 log10(255^2 / mean squared error); a mean squared error of 1 gives about 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

}  // namespace corwin::media::testing
