#include "runtime/profile.h"


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/posix_file.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

// Parsing rules of the configuration files:
//  - Lines end at CR LF, a lone LF or a lone CR (unlike the suite's own text
//    files, where a lone LF stays inside the line): people edit these on Linux.
//  - A line whose first non-blank character is '[' is a section heading. The
//    name runs to the first ']'; text after it is ignored. A heading without
//    the closing bracket ("[Sec") is still a heading, named by the rest of the
//    line ("Sec"), so the keys under it never leak into the section before.
//  - A line whose first non-blank character is ';' is a comment. Any other
//    line with '=' is a key line: the key is the text before the first '=',
//    the value the text after it. Lines with no '=' and key lines before the
//    first heading are no setting; they are skipped on reading and kept on
//    writing.
//  - Names are compared without regard to case and to surrounding blanks and
//    tabs. Only the FIRST section with the name is looked at, and in it the
//    first key with the name, for reading and for writing alike.
//  - Values lose surrounding blanks and tabs, then one pair of matching single
//    or double quotes around the whole value.
//  - NUL is an ordinary character. A UTF-8 byte order mark at the start of a
//    UTF-8 file is skipped (and kept on writing).

namespace corwin::profile {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// What the reader trims around names and values.
constexpr std::string_view kBlanks = " \t";

// One line of the file: its text is bytes [begin, end), its line end [end, next).
struct Line {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
};

// Plain ASCII, checked eight bytes at a time (files may be large).
bool allAscii(std::string_view s) {
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// The file's bytes and how they are read.
struct File {
    std::string bytes;
    bool utf8 = false;  // valid UTF-8 with non-ASCII bytes
    bool ascii = true;  // plain ASCII (a new or empty file too)
    size_t start = 0;   // first byte of the first line (after a UTF-8 byte order mark)
};

File makeFile(std::string bytes) {
    File f;
    f.ascii = allAscii(bytes);
    f.utf8 = !f.ascii && isValidUtf8(bytes);
    if (f.utf8 && std::string_view(bytes).substr(0, kUtf8Bom.size()) == kUtf8Bom)
        f.start = kUtf8Bom.size();
    f.bytes = std::move(bytes);
    return f;
}

// Splits bytes into lines at CR LF, lone LF or lone CR, finding line ends
// with memchr (the next CR and the next LF are remembered between lines).
class LineReader {
  public:
    LineReader(std::string_view bytes, size_t start) : bytes_(bytes), pos_(start) {}

    bool next(Line& line) {
        if (pos_ >= bytes_.size()) return false;
        const size_t cr = nextOf('\r', nextCr_);
        const size_t lf = nextOf('\n', nextLf_);
        const size_t end = std::min(cr, lf);
        line.begin = pos_;
        line.end = end;
        if (end == bytes_.size()) {
            line.next = end;
        } else {
            const bool crLf =
                bytes_[end] == '\r' && end + 1 < bytes_.size() && bytes_[end + 1] == '\n';
            line.next = end + (crLf ? 2 : 1);
        }
        pos_ = line.next;
        return true;
    }

  private:
    // The position of the next `c` at or after pos_ (bytes_.size() when none).
    size_t nextOf(char c, size_t& cached) {
        if (cached == kUnknown || cached < pos_) {
            const void* hit = std::memchr(bytes_.data() + pos_, c, bytes_.size() - pos_);
            cached = hit ? static_cast<size_t>(static_cast<const char*>(hit) - bytes_.data())
                         : bytes_.size();
        }
        return cached;
    }

    static constexpr size_t kUnknown = static_cast<size_t>(-1);
    std::string_view bytes_;
    size_t pos_;
    size_t nextCr_ = kUnknown;
    size_t nextLf_ = kUnknown;
};

enum class Kind { Other, Heading, Key };

// What a line is, with its (trimmed, raw) section or key name and raw value.
struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

Parsed parseLine(std::string_view text) {
    Parsed p;
    const std::string_view t = trimAny(text, kBlanks);
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        if (const size_t close = inner.find(']'); close != std::string_view::npos)
            inner = inner.substr(0, close);
        p.kind = Kind::Heading;
        p.name = trimAny(inner, kBlanks);
        return p;
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return p;
    p.kind = Kind::Key;
    p.name = trimAny(t.substr(0, eq), kBlanks);
    p.value = t.substr(eq + 1);
    return p;
}

// Compares raw names of the file with one wanted name (UTF-8).
class NameMatcher {
  public:
    explicit NameMatcher(std::string_view wanted)
        : wanted_(trimAny(wanted, kBlanks)), ascii_(allAscii(wanted_)), upper_(UCase(wanted_)) {}

    bool matches(std::string_view raw, bool utf8) const {
        // No character outside ASCII has an ASCII upper case, so an ASCII name
        // equals only a name of the same bytes apart from case.
        if (ascii_) return raw.size() == wanted_.size() && equalsNoCaseAscii(raw, wanted_);
        if (utf8 || allAscii(raw)) return UCase(raw) == upper_;
        return UCase(cp1252ToUtf8(raw)) == upper_;
    }

  private:
    std::string wanted_;
    bool ascii_;
    std::string upper_;
};

// Where a key is in the file: the line index of its section heading, of the
// key line, and of the section's last non-blank line.
struct Location {
    std::optional<size_t> section;
    std::optional<size_t> key;
    size_t lastOfSection = 0;
    std::string_view keyName;  // raw, as spelled in the file
    std::string_view value;    // raw, untrimmed
};

// Finds section and key in one pass; `lines` (optional) receives every line
// read so far, for the writer.
Location locate(const File& f, std::string_view section, std::string_view key,
                std::vector<Line>* lines) {
    const std::string_view bytes = f.bytes;
    const NameMatcher sectionName(section);
    const NameMatcher keyName(key);
    Location loc;
    Line line;
    LineReader reader(bytes, f.start);
    for (size_t index = 0; reader.next(line); ++index) {
        if (lines) lines->push_back(line);
        const std::string_view text = bytes.substr(line.begin, line.end - line.begin);
        const Parsed p = parseLine(text);
        if (!loc.section) {
            if (p.kind == Kind::Heading && sectionName.matches(p.name, f.utf8)) {
                loc.section = index;
                loc.lastOfSection = index;
            }
            continue;
        }
        if (p.kind == Kind::Heading) break;  // end of the first matching section
        if (!trimAny(text, kBlanks).empty()) loc.lastOfSection = index;
        if (p.kind == Kind::Key && keyName.matches(p.name, f.utf8)) {
            loc.key = index;
            loc.keyName = p.name;
            loc.value = p.value;
            break;
        }
    }
    return loc;
}

std::optional<File> load(const fs::path& file) {
    try {
        return makeFile(readFileBytes(file, Links::Follow, kMostFileBytes));
    } catch (const VbError&) {
        return std::nullopt;
    }
}

// The value as read: blanks and tabs around it dropped, then matching quotes.
std::string_view cleanValue(std::string_view raw) {
    std::string_view v = trimAny(raw, kBlanks);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// The first `count` characters of UTF-8 text.
std::string leftChars(std::string_view text, std::size_t count) {
    if (count >= text.size()) return std::string(text);  // never more characters than bytes
    return Left(text, static_cast<long>(count));
}

// The found value, or nullopt when the file, section or key is missing.
std::optional<std::string> findValue(const fs::path& file, std::string_view section,
                                     std::string_view key, std::size_t maxChars) {
    const std::optional<File> f = load(file);
    if (!f) return std::nullopt;
    const Location loc = locate(*f, section, key, nullptr);
    if (!loc.key) return std::nullopt;
    const std::string_view v = cleanValue(loc.value);
    if (f->utf8) return leftChars(v, maxChars);
    // Windows-1252: one byte per character, so cut before decoding.
    return cp1252ToUtf8(v.substr(0, std::min(maxChars, v.size())));
}

bool representableInCp1252(std::string_view text) {
    for (char32_t c : toU32(text))
        if (charToCp1252(c) < 0) return false;
    return true;
}

// A line break inside a name or value would split the line and change the
// file's structure; it is written as a blank.
std::string oneLine(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// A section or key name that would read back as something else: "]" ends a
// heading's name; "=" ends a key; a line beginning with "[" is a heading and
// one beginning with ";" a comment. Names are checked as they are written
// (trimmed, line breaks as blanks) and as the reader trims them.
bool roundTrips(std::string_view sectionText, std::string_view keyText) {
    const std::string_view key = trimAny(keyText, kBlanks);
    if (sectionText.find(']') != std::string_view::npos) return false;
    if (key.find('=') != std::string_view::npos) return false;
    return key.empty() || (key.front() != '[' && key.front() != ';');
}

// Builds the new file content with the given encoding for the new text.
std::string rewrite(const File& f, const Location& loc, const std::vector<Line>& lines,
                    std::string_view section, std::string_view key, std::string_view value,
                    bool utf8) {
    const auto encode = [utf8](std::string_view text) {
        // In a UTF-8 file invalid bytes would turn the whole file into
        // Windows-1252 on the next read; they become U+FFFD instead.
        return utf8 ? (isValidUtf8(text) ? std::string(text) : toUtf8(toU32(text)))
                    : utf8ToCp1252(text);
    };
    const std::string_view bytes = f.bytes;
    std::string out;
    out.reserve(bytes.size() + section.size() + key.size() + value.size() + 16);

    if (loc.key) {
        // Rewrite the key line as key=value, the key spelled as in the file.
        const Line& line = lines[*loc.key];
        out.append(bytes.substr(0, line.begin));
        out.append(loc.keyName);
        out += '=';
        out += encode(value);
        out.append(bytes.substr(line.end));
    } else if (loc.section) {
        // A new last key line of the section, before its trailing blank lines.
        const Line& last = lines[loc.lastOfSection];
        out.append(bytes.substr(0, last.next));
        if (last.next == last.end) out += "\r\n";  // the last line of the file had no end
        out += encode(key);
        out += '=';
        out += encode(value);
        out += "\r\n";
        out.append(bytes.substr(last.next));
    } else {
        // A new section at the end of the file.
        out.append(bytes);
        if (!bytes.empty() && bytes.back() != '\r' && bytes.back() != '\n') out += "\r\n";
        out += '[';
        out += encode(section);
        out += "]\r\n";
        out += encode(key);
        out += '=';
        out += encode(value);
        out += "\r\n";
    }
    return out;
}

}  // namespace

fs::path lockFileOf(const fs::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".lock");
}

std::string readString(const fs::path& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::size_t bufferSize) {
    const std::size_t maxChars = bufferSize == 0 ? 0 : bufferSize - 1;
    if (auto value = findValue(file, section, key, maxChars)) return std::move(*value);
    return leftChars(defaultValue, maxChars);
}

std::int32_t readInt(const fs::path& file, std::string_view section, std::string_view key,
                     std::int32_t defaultValue) {
    const std::optional<File> f = load(file);
    if (!f) return defaultValue;
    const Location loc = locate(*f, section, key, nullptr);
    if (!loc.key) return defaultValue;
    const std::string_view v = cleanValue(loc.value);
    size_t i = 0;
    bool negative = false;
    if (!v.empty() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    // Decimal digits only. A value beyond the 32-bit range is clamped to
    // INT32_MIN / INT32_MAX (the platform service would wrap; clamping never
    // turns a large positive setting into a negative one).
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        if (n > kLimit) n = kLimit;
    }
    if (negative) return static_cast<std::int32_t>(-n);  // -kLimit is INT32_MIN
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, kLimit - 1));
}

WriteOutcome writeString(const fs::path& file, std::string_view section, std::string_view key,
                         std::string_view value, Links links, fs::perms newFileMode) {
    const std::string sectionText = oneLine(trimAny(section, kBlanks));
    const std::string keyText = oneLine(trimAny(key, kBlanks));
    const std::string valueText = oneLine(value);
    if (!roundTrips(sectionText, keyText)) {
        return WriteOutcome{err::InvalidProcedureCall, errorDescription(err::InvalidProcedureCall)};
    }

    // One writer at a time, so two writers of the same file do not lose each
    // other's change between reading and renaming: a mutex for the threads of
    // this process, the file's lock file for other processes. Both are taken
    // for the file at the end of its links, whatever name each writer uses.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    fs::path target;
    posix::FileDescriptor fileLock;
    File f;
    try {
        target = writeTarget(file, links);
        fileLock = lockForWriting(lockFileOf(target), target);
        try {
            f = makeFile(readFileBytes(target, links, kMostFileBytes));
        } catch (const VbError& e) {
            // A missing file is made; a missing folder or no access fails.
            if (e.number() != err::FileNotFound) throw;
        }
    } catch (const VbError& e) {
        return WriteOutcome{e.number(), e.description()};
    }

    std::vector<Line> lines;
    const Location loc = locate(f, sectionText, keyText, &lines);

    // Encoding of the new text: a UTF-8 file stays UTF-8; a Windows-1252 file
    // gets Windows-1252 ('?' for what it lacks). A new or plain-ASCII file
    // becomes Windows-1252, unless the new text has characters Windows-1252
    // lacks, or its Windows-1252 bytes would happen to read back as UTF-8:
    // then the new text is written as UTF-8, so it reads back as written.
    bool utf8 = f.utf8;
    std::string out;
    if (!utf8 && f.ascii) {
        const std::string added = sectionText + keyText + valueText;
        utf8 = !representableInCp1252(added);
        if (!utf8) {
            out = rewrite(f, loc, lines, sectionText, keyText, valueText, false);
            if (!allAscii(out) && isValidUtf8(out)) out.clear(), utf8 = true;
        }
    }
    if (out.empty()) out = rewrite(f, loc, lines, sectionText, keyText, valueText, utf8);

    try {
        replaceFileAtomically(target, out, links, newFileMode);
    } catch (const VbError& e) {
        return WriteOutcome{e.number(), e.description()};
    }
    return WriteOutcome{};
}

}  // namespace corwin::profile
