#pragma once
// Pictures, files and the reference tools for the encoder's tests. Compiled
// once, in the corwin_test_support library.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corwin::media::testing {

namespace fs = std::filesystem;

struct Rgb {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // top-down red, green, blue
};

// A deterministic photo-like picture: smooth gradients, a bright disc and
// hard edges, a striped patch and fine noise-like texture.
Rgb photoLike(std::int32_t w, std::int32_t h, bool grey = false);

Rgb uniform(std::int32_t w, std::int32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A folder of its own for one test, removed afterwards.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

std::vector<std::uint8_t> readBytes(const fs::path& p);
void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes);

struct RunResult {
    int status = -1;
    std::vector<std::uint8_t> out;
    std::string err;
};

// Runs a program with standard output and error captured in files.
RunResult run(const std::vector<std::string>& args, const fs::path& folder);

// A decoded binary PPM or PGM picture.
struct Decoded {
    std::string magic;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int components = 0;
    std::vector<std::uint8_t> samples;
};

Decoded parsePnm(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> toPnm(const Rgb& pic, bool grey);

// Peak signal-to-noise ratio in decibels.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace corwin::media::testing
