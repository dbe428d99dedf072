// The configuration reader and writer on any file: reading never fails, and a
// write changes only the written line (or adds the key, and its section when
// missing), leaves every other line byte for byte, and reads back; a name
// the file cannot hold is refused with error 5 and the file left alone.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/profile.h"
#include "runtime/text_file.h"
#include "scratch_folder.h"

namespace {

namespace profile = corwin::profile;

// A line with its ending as split by the reader: CR LF, a lone CR or a lone LF.
struct Line {
    std::string text;
    std::string end;
    bool operator==(const Line&) const = default;
};

std::vector<Line> splitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back({std::string(bytes.substr(pos)), ""});
            break;
        }
        const std::size_t width = bytes.substr(end, 2) == "\r\n" ? 2 : 1;
        lines.push_back({std::string(bytes.substr(pos, end - pos)),
                         std::string(bytes.substr(end, width))});
        pos = end + width;
    }
    return lines;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The value as the reader gives it back: blanks around dropped, then one pair
// of matching quotes.
std::string_view cleanValue(std::string_view v) {
    v = trimBlanks(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Printable ASCII and tabs, so that the text is the same in every encoding a
// file may be read in.
std::string plainText(FuzzedDataProvider& input, std::size_t longest) {
    std::string text = input.ConsumeRandomLengthString(longest);
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u > 0x7E)) c = static_cast<char>(0x20 + u % 0x5F);
    }
    return text;
}

// Names the file format cannot hold: they would be written as a line that
// reads back as something else, so the write refuses them.
bool roundTrips(std::string_view section, std::string_view key) {
    section = trimBlanks(section);
    key = trimBlanks(key);
    return section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos &&
           (key.empty() || (key.front() != '[' && key.front() != ';'));
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "profile: %s\n", what);
    std::abort();
}

bool isSettingLine(const Line& line) {
    return line.end == "\r\n" && (line.text.find('=') != std::string::npos ||
                                  (!line.text.empty() && line.text.front() == '['));
}

// Old and new files differ only by the written line: one key line replaced,
// or up to two new lines (heading and key) inserted, a last line without an
// end getting CR LF before them.
void checkOnlyTheSettingChanged(const std::string& before, const std::string& after) {
    const std::vector<Line> old = splitLines(before);
    const std::vector<Line> now = splitLines(after);
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const std::vector<Line> removed(old.begin() + prefix, old.end() - suffix);
    std::vector<Line> added(now.begin() + prefix, now.end() - suffix);
    if (removed.size() > 1) broken("more than one line changed");
    if (removed.size() == 1) {
        const Line& gone = removed.front();
        // The key line rewritten in place, with its own line end.
        if (added.size() == 1 && added.front().end == gone.end &&
            added.front().text.find('=') != std::string::npos)
            return;
        // Or a last line without an end that got CR LF before the new lines.
        if (!gone.end.empty() || added.empty() || added.front() != Line{gone.text, "\r\n"})
            broken("a line other than the setting changed");
        added.erase(added.begin());
    }
    if (added.size() > 2) broken("more lines added than a heading and a key");
    for (const Line& line : added)
        if (!isSettingLine(line)) broken("an added line is neither heading nor key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = plainText(input, 24);
    const std::string key = plainText(input, 24);
    const std::string value = plainText(input, 48);
    const std::string file = input.ConsumeRemainingBytesAsString();

    const auto path = corwin::fuzz::scratchFolder() / "Fuzz.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file;
    }

    // Reading takes any bytes.
    (void)profile::readString(path, section, key, "default", 64);
    (void)profile::readInt(path, section, key, -7);

    const profile::WriteOutcome written = profile::writeString(path, section, key, value);
    if (!roundTrips(section, key)) {
        if (written.error != 5) broken("a name the file cannot hold is not refused with 5");
        if (corwin::readFileBytes(path) != file) broken("a refused write changed the file");
        return 0;
    }
    if (!written) broken("write refused");
    const std::string after = corwin::readFileBytes(path);
    checkOnlyTheSettingChanged(file, after);

    const std::string_view expected = cleanValue(value);
    const std::string back = profile::readString(path, section, key, "", expected.size() + 2);
    if (back != expected) broken("the written value does not read back");
    return 0;
}
