#pragma once
// Small pieces many test programs share: the error number a call raises, and a
// temporary folder that is removed with everything in it. Compiled once, in
// the corwin_test_support library.

#include <gtest/gtest.h>
#include <unistd.h>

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
int errorOf(const std::function<void()>& call);

std::string bytesOf(const std::filesystem::path& p);
void putBytes(const std::filesystem::path& p, std::string_view bytes);

// The description of the error a call raises ("" when none), with its number
// checked against `number`.
std::string descriptionOf(const std::function<void()>& call, int number);

// Cuts a text at every CR LF; a text without one is one line.
std::vector<std::string> splitCrLf(const std::string& text);

class TempFolder {
  public:
    explicit TempFolder(std::string_view tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes a file of these bytes in the folder and gives its path.
    std::filesystem::path file(const std::string& name, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace corwin::test_support
