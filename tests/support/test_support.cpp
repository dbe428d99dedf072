/*
 * Helpers shared by the tests. errorOf and descriptionOf run a call and read the VbError it
 * throws. bytesOf and putBytes read and write whole files without newline conversion. splitCrLf
 * cuts text at CR LF. TempFolder makes a folder whose name is unique to the process and the
 * instance, and removes it with its contents when destroyed.
 */
#include "tests/support/test_support.h"

#include <atomic>
#include <fstream>
#include <iterator>

namespace corwin::test_support {

// Only a VbError is caught; any other exception passes through to the caller.
int errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VbError& e) {
        return e.number();
    }
    return 0;
}

std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putBytes(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string descriptionOf(const std::function<void()>& call, int number) {
    try {
        call();
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), number);
        return e.description();
    }
    // When the call returns normally, `number` is not checked.
    return "";
}

// The text after the last CR LF is always a line, even when empty: "a\r\nb\r\n" gives {"a", "b",
// ""} and "" gives {""}.
std::vector<std::string> splitCrLf(const std::string& text) {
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

TempFolder::TempFolder(std::string_view tag) {
    // One count for the whole test program, as the folders' names must differ.
    static std::atomic<int> serial{0};
    // E.g. the third folder made in process 4321, tagged "test", is corwin_test_4321_3 in the
    // temporary directory.
    path_ = std::filesystem::temp_directory_path() /
            ("corwin_" + std::string(tag) + "_" + std::to_string(::getpid()) + "_" +
             std::to_string(++serial));
    // Removing first clears any folder left by an earlier process that had the same id.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempFolder::file(const std::string& name, std::string_view bytes) const {
    putBytes(path_ / name, bytes);
    return path_ / name;
}

}  // namespace corwin::test_support
