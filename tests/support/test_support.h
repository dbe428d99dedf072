#pragma once
// Small pieces many test programs share: the error number a call raises, and a
// temporary folder that is removed with everything in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/vb_error.h"

namespace corwin::test_support {

// The error number a call raises, or 0 when it returns normally.
inline int errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VbError& e) {
        return e.number();
    }
    return 0;
}

inline std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void putBytes(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The description of the error a call raises ("" when none), with its number
// checked against `number`.
inline std::string descriptionOf(const std::function<void()>& call, int number) {
    try {
        call();
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), number);
        return e.description();
    }
    return "";
}

// Cuts a text at every CR LF; a text without one is one line.
inline std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

class TempFolder {
  public:
    explicit TempFolder(std::string_view tag = "test") {
        static std::atomic<int> serial{0};
        path_ = std::filesystem::temp_directory_path() /
                ("corwin_" + std::string(tag) + "_" + std::to_string(::getpid()) + "_" +
                 std::to_string(++serial));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes a file of these bytes in the folder and gives its path.
    std::filesystem::path file(const std::string& name, std::string_view bytes) const {
        putBytes(path_ / name, bytes);
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace corwin::test_support
