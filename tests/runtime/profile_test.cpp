/*
 * Tests the profile reader and writer for sectioned key=value settings files. readString and
 * readInt look a key up in the first section with the asked name, matching names without regard to
 * case or surrounding blanks, and fall back to the default when the key is absent. writeString
 * replaces one line or adds one, leaving every other byte alone and keeping the file's encoding.
 * Writers wait for each other on a lock file beside the settings file and leave no temporary file
 * behind. Writes are refused, with an error number and a Spanish description in WriteOutcome, for
 * names that would not read back, other users' links, FIFOs and oversized files.
 */
#include "runtime/profile.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "runtime/posix_file.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/other_users_links.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace corwin::profile {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using test_support::OtherUsersFolders;
using test_support::TempFolder;

using test_support::bytesOf;
using test_support::putBytes;
// Builds long values for the length tests, reserving room first so the string grows only once.
std::string repeat(std::string_view piece, int times) {
    std::string s;
    s.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// The names in a folder: after writes, the file and the lock file its writers
// share, no temporary file.
std::set<std::string> namesIn(const fs::path& folder) {
    // The directory iterator skips "." and "..", and a set makes the comparison independent of
    // listing order.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// The listing a folder should show after writes: only the settings file and its lock file, as
// named by lockFileOf.
std::set<std::string> fileAndLock(const fs::path& file) {
    return {file.filename().string(), lockFileOf(file).filename().string()};
}

// ---------------------------------------------------------------- reading

constexpr std::string_view kSample =
    "; comment=not a key\r\n"
    "key=before any section\r\n"
    "[ Blanks ]  \r\n"
    "  Key One  =  value one  \r\n"
    "Tabs=\t\tx y\t\r\n"
    "Quoted=\"  keep inner  \"\r\n"
    "Single='single'\r\n"
    "Mismatch=\"abc'\r\n"
    "OneQuote=\"\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "garbage\r\n"
    "; Hidden=1\r\n"
    "Eq=a=b\r\n"
    "\r\n"
    "[Other]\r\n"
    "Dup=other\n"
    "Lf=lf only\n"
    "Cr=lone cr\r"
    "[blanks]\r\n"
    "Late=second section ignored\r\n"
    "[Sec\r\n"
    "Broken=under a heading without its bracket\r\n"
    "[Trail] ; text after the heading\r\n"
    "T=1";  // no final line end

// Traced from kSample: blanks and tabs around keys and values are dropped. A matching pair of
// quotes of either kind is removed and keeps the blanks inside, while a mismatched or lone quote
// is kept. The first of two keys differing only in case wins. A value is split at its first "=".
// Lines without "=" and comment lines hold no key. "[Sec" still opens a section named Sec, and
// text after "]" is ignored.
TEST(ProfileRead, NamesValuesAndDefaults) {
    TempFolder dir;
    const fs::path file = dir / "Sample.Ini";
    putBytes(file, kSample);
    struct Case {
        std::string section, key, def;
        std::size_t buffer;
        std::string value;
    };
    // The buffer size counts room for a terminator, so 4 yields three characters, and 1 or 0 yield
    // nothing. The count is in characters, not bytes: "año" is four UTF-8 bytes but three
    // characters. Defaults are cut in the same way.
    const Case cases[] = {
        {"Blanks", "Key One", "-", 255, "value one"},
        {"  BLANKS", "KEY ONE  ", "-", 255, "value one"},
        {"blanks", "key one", "-", 255, "value one"},
        {"Blanks", "Tabs", "-", 255, "x y"},
        {"Blanks", "Quoted", "-", 255, "  keep inner  "},
        {"Blanks", "Single", "-", 255, "single"},
        {"Blanks", "Mismatch", "-", 255, "\"abc'"},
        {"Blanks", "OneQuote", "-", 255, "\""},
        {"Blanks", "Empty", "-", 255, ""},
        {"Blanks", "DUP", "-", 255, "first"},
        {"Blanks", "Eq", "-", 255, "a=b"},
        {"Blanks", "garbage", "-", 255, "-"},
        {"Blanks", "; Hidden", "-", 255, "-"},
        {"Blanks", "Hidden", "-", 255, "-"},
        {"Blanks", "Late", "-", 255, "-"},  // only the first [Blanks] counts
        {"Blanks", "Broken", "-", 255, "-"},
        {"Blanks", "key", "-", 255, "-"},  // lines before any heading belong to none
        {"Other", "Dup", "-", 255, "other"},
        {"Other", "Lf", "-", 255, "lf only"},
        {"Other", "Cr", "-", 255, "lone cr"},
        {"Sec", "Broken", "-", 255, "under a heading without its bracket"},
        {"Trail", "T", "-", 255, "1"},
        {"Missing", "x", "def", 255, "def"},
        {"Other", "missing", "", 255, ""},
        {"Blanks", "Key One", "-", 4, "val"},
        {"Blanks", "Key One", "-", 1, ""},
        {"Blanks", "Key One", "-", 0, ""},
        {"Missing", "x", "long default", 5, "long"},
        {"Missing", "x", "añoñuevo", 4, "año"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readString(file, c.section, c.key, c.def, c.buffer), c.value)
            << "[" << c.section << "] " << c.key << " buffer " << c.buffer;
    }
    // A missing file, a missing folder and a path naming a folder all give the default instead of
    // an error.
    EXPECT_EQ(readString(dir / "none.ini", "Blanks", "Key One", "def"), "def");
    EXPECT_EQ(readString(dir / "nodir" / "x.ini", "S", "k", "def"), "def");
    EXPECT_EQ(readString(dir.path(), "S", "k", "def"), "def");  // a folder
}

// A CR LF pair, a lone LF and a lone CR each end one line, so "\n\r" is two line ends with an
// empty line between them. A file with no line end at all still yields its last line.
TEST(ProfileRead, LinesEndAtCrLfLoneLfOrLoneCr) {
    TempFolder dir;
    const fs::path file = dir / "ends.ini";
    struct Case {
        std::string bytes;
        std::string a, b;  // values of keys a and b of section S ("-" when missing)
    };
    const Case cases[] = {
        {"[S]\r\na=1\r\nb=2\r\n", "1", "2"},
        {"[S]\na=1\nb=2\n", "1", "2"},
        {"[S]\ra=1\rb=2\r", "1", "2"},
        {"[S]\ra=1\nb=2", "1", "2"},
        {"[S]\n\ra=1\r\rb=2\n\n", "1", "2"},
        {"[S]\r\na=1\r", "1", "-"},
        {"[S]\r\na=1\n\r\n", "1", "-"},
        {"[S]", "-", "-"},
        {"\r\n\n\r", "-", "-"},
        {"", "-", "-"},
    };
    for (const auto& c : cases) {
        putBytes(file, c.bytes);
        EXPECT_EQ(readString(file, "S", "a", "-"), c.a) << c.bytes;
        EXPECT_EQ(readString(file, "S", "b", "-"), c.b) << c.bytes;
    }
}

TEST(ProfileRead, LongValuesAreCutTo254Characters) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // The cut is 254 characters whatever the encoding. A two-byte UTF-8 "ñ" counts once, and a
    // single Windows-1252 byte comes back as the UTF-8 "ñ".
    const Case cases[] = {
        {"ASCII", "[S]\r\nk=" + repeat("a", 300) + "\r\n", repeat("a", 254)},
        {"UTF-8", "[S]\r\nk=" + repeat("ñ", 300) + "\r\n", repeat("ñ", 254)},
        {"Windows-1252", "[S]\r\nk=" + repeat("\xF1", 300) + "\r\n", repeat("ñ", 254)},
        {"exactly 254", "[S]\r\nk=" + repeat("b", 254) + "\r\n", repeat("b", 254)},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "long.ini";
        putBytes(file, c.bytes);
        EXPECT_EQ(readString(file, "S", "k", "", kDefaultBuffer), c.expected) << c.what;
    }
    // The default is cut to the same 254 characters as a value from the file.
    EXPECT_EQ(readString(dir / "none.ini", "S", "k", repeat("d", 300)), repeat("d", 254));
}

TEST(ProfileRead, Encodings) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string bytes;
        std::string section, key, value;
    };
    // The file is read either as UTF-8 or as Windows-1252, and the result is always UTF-8, with
    // "\x80" coming back as "€". Names are compared case-insensitively even for accented letters.
    // A leading UTF-8 byte order mark is skipped so that it does not join the first heading.
    const Case cases[] = {
        {"Windows-1252", "[Opciones]\r\nopci\xF3n 0=Espa\xF1ol \x80\r\n", "OPCIONES", "Opción 0  ",
         "Español €"},
        {"Windows-1252 blanks", "[Opciones]\r\nOpci\xF3n 0 = x\r\n", "Opciones", "opción 0", "x"},
        {"UTF-8", "[Opciones]\r\nopción 0=Español ✓\r\n", "opciones", "OPCIÓN 0  ", "Español ✓"},
        {"UTF-8 section", "[Sección]\r\nk=v\r\n", "SECCIÓN", "K", "v"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[S]\r\nk=ñ\r\n", "S", "k", "ñ"},
        {"ASCII", "[S]\r\nk=plain\r\n", "s", "K", "plain"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "enc.ini";
        putBytes(file, c.bytes);
        EXPECT_EQ(readString(file, c.section, c.key, "-"), c.value) << c.what;
    }
}

TEST(ProfileReadInt, LeadingIntegerClampedTo32Bits) {
    TempFolder dir;
    const fs::path file = dir / "n.ini";
    // Every line is one way a value can fail to be a plain integer. The last key holds a run of
    // 100000 nines to test clamping far past any integer width.
    putBytes(file,
             "[N]\r\na=12abc\r\nb=abc\r\nc= 7 \r\nd=-15\r\ne=+3\r\nf=99999999999\r\n"
             "g=-99999999999\r\nh=\r\ni=\"42\"\r\nj=2147483647\r\nk=-2147483648\r\n"
             "l=2147483648\r\nm=0x10\r\nn=- 5\r\no=\t8\t\r\np=" +
                 repeat("9", 100000) + "\r\n");
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::string section, key;
        std::int32_t def, value;
    };
    // readInt takes an optional sign and decimal digits after leading blanks or tabs and stops at
    // the first other character, so "12abc" gives 12 and "0x10" gives 0. No digits ("abc", "- 5",
    // an empty value) give 0, not the default, which is only for a missing key. Quotes are removed
    // first. Results are clamped to the 32-bit range.
    const Case cases[] = {
        {"N", "a", -1, 12},     {"N", "b", -1, 0},      {"N", "c", -1, 7},
        {"N", "d", -1, -15},    {"N", "e", -1, 3},      {"N", "f", -1, kMax},
        {"N", "g", -1, kMin},   {"N", "h", -1, 0},      {"N", "i", -1, 42},
        {"N", "j", -1, kMax},   {"N", "k", -1, kMin},   {"N", "l", -1, kMax},
        {"N", "m", -1, 0},      {"N", "n", -1, 0},      {"N", "o", -1, 8},
        {"N", "p", -1, kMax},   {"n", " A ", -1, 12},   {"N", "missing", 77, 77},
        {"Missing", "a", 5, 5}, {"N", "missing", 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(readInt(file, c.section, c.key, c.def), c.value) << c.key;
    EXPECT_EQ(readInt(dir / "none.ini", "N", "a", 9), 9);
}

// ---------------------------------------------------------------- writing

constexpr std::string_view kEdited =
    "; Configuraci\xF3n\r\n"
    "[SetUp.System]\r\n"
    "Modo=1\n"
    "  Ruta = C:\\CorWin\\ \r\n"
    "garbage line without equals\r\n"
    "\r\n"
    "[Relojes]\r"
    "Reloj_01=01 MODELA\r\n"
    "\r\n"
    "  \t\r\n"
    "[setup.system]\r\n"
    "Modo=2\r\n"
    "; last comment without line end";

// Traced through kEdited: a replaced line keeps the key's spelling from the file and its own LF or
// CR end, but loses the blanks around the key. A new key goes after the section's last non-blank
// line. Text goes in Windows-1252 like the rest of the file, one "?" per character it lacks. A
// missing final line end is added before a new section. Only the first "[setup.system]" is ever
// touched.
TEST(ProfileWrite, EveryOtherByteStays) {
    TempFolder dir;
    const fs::path file = dir / "CorSetUp.Ini";
    putBytes(file, kEdited);
    struct Step {
        std::string section, key, value;
        std::string expected;  // the whole file after the write
    };
    const std::string original(kEdited);
    const Step steps[] = {
        // Replace: the key keeps its spelling, the line its LF end.
        {"SETUP.SYSTEM", "modo", "5",
         "; Configuraci\xF3n\r\n[SetUp.System]\r\nModo=5\n  Ruta = C:\\CorWin\\ \r\n"
         "garbage line without equals\r\n\r\n[Relojes]\rReloj_01=01 MODELA\r\n\r\n  \t\r\n"
         "[setup.system]\r\nModo=2\r\n; last comment without line end"},
        // Replace a line with blanks around the key.
        {" setup.system ", "RUTA", "D:\\Datos",
         "; Configuraci\xF3n\r\n[SetUp.System]\r\nModo=5\nRuta=D:\\Datos\r\n"
         "garbage line without equals\r\n\r\n[Relojes]\rReloj_01=01 MODELA\r\n\r\n  \t\r\n"
         "[setup.system]\r\nModo=2\r\n; last comment without line end"},
        // New key: after the last non-blank line, before the trailing blank lines.
        {"Relojes", "Reloj_02", "02 MODELB",
         "; Configuraci\xF3n\r\n[SetUp.System]\r\nModo=5\nRuta=D:\\Datos\r\n"
         "garbage line without equals\r\n\r\n[Relojes]\rReloj_01=01 MODELA\r\nReloj_02=02 MODELB\r\n"
         "\r\n  \t\r\n[setup.system]\r\nModo=2\r\n; last comment without line end"},
        {"SetUp.System", "Nuevo", "sí",
         "; Configuraci\xF3n\r\n[SetUp.System]\r\nModo=5\nRuta=D:\\Datos\r\n"
         "garbage line without equals\r\nNuevo=s\xED\r\n\r\n[Relojes]\rReloj_01=01 MODELA\r\n"
         "Reloj_02=02 MODELB\r\n\r\n  \t\r\n[setup.system]\r\nModo=2\r\n"
         "; last comment without line end"},
        // New section at the end: the missing final line end comes first.
        {"Nueva", "k", "日本",
         "; Configuraci\xF3n\r\n[SetUp.System]\r\nModo=5\nRuta=D:\\Datos\r\n"
         "garbage line without equals\r\nNuevo=s\xED\r\n\r\n[Relojes]\rReloj_01=01 MODELA\r\n"
         "Reloj_02=02 MODELB\r\n\r\n  \t\r\n[setup.system]\r\nModo=2\r\n"
         "; last comment without line end\r\n[Nueva]\r\nk=??\r\n"},
        // The value keeps its blanks on disk; the second [setup.system] is never touched.
        {"SetUp.System", "Modo", "  abc  ",
         "; Configuraci\xF3n\r\n[SetUp.System]\r\nModo=  abc  \nRuta=D:\\Datos\r\n"
         "garbage line without equals\r\nNuevo=s\xED\r\n\r\n[Relojes]\rReloj_01=01 MODELA\r\n"
         "Reloj_02=02 MODELB\r\n\r\n  \t\r\n[setup.system]\r\nModo=2\r\n"
         "; last comment without line end\r\n[Nueva]\r\nk=??\r\n"},
    };
    // The steps run in order on the same file, each one starting from the bytes the previous step
    // left.
    for (const auto& s : steps) {
        ASSERT_TRUE(writeString(file, s.section, s.key, s.value)) << s.key;
        EXPECT_EQ(bytesOf(file), s.expected) << "after [" << s.section << "] " << s.key;
    }
    // "  abc  " went to disk with its blanks but reads back trimmed.
    EXPECT_EQ(readString(file, "SetUp.System", "Modo", ""), "abc");
    EXPECT_EQ(readString(file, "SetUp.System", "Nuevo", ""), "sí");
    EXPECT_EQ(readString(file, "Relojes", "Reloj_02", ""), "02 MODELB");
    EXPECT_EQ(namesIn(dir.path()), fileAndLock(file));  // no temporary file left behind
}

TEST(ProfileWrite, PlacesNewLines) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string before;
        std::string section, key, value;
        std::string after;
    };
    // New lines always end in CR LF, whatever ends the file's other lines use, while existing ends
    // are never changed. A last line without an end gets one before a line is added after it, but
    // keeps its lack when it is only replaced. A new key follows the section's last non-blank
    // line, comments included. Keys and sections are trimmed and values are not. Each CR or LF in
    // a value becomes a blank, so "a\r\n[X]" cannot start a new section. NUL bytes and a byte
    // order mark survive.
    const Case cases[] = {
        {"new file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"empty section before a blank line", "[A]\r\n\r\n[B]\r\nx=1\r\n", "a", "k", "v",
         "[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n"},
        {"LF-only file", "[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\r\n"},
        {"lone-CR file", "[A]\rx=1\r", "A", "y", "2", "[A]\rx=1\ry=2\r\n"},
        {"last line without end", "[S]\r\nk=v", "S", "k2", "x", "[S]\r\nk=v\r\nk2=x\r\n"},
        {"replace last line without end", "[S]\r\nk=v", "S", "K", "w", "[S]\r\nk=w"},
        {"heading without end", "[S]", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"new section after LF", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n[B]\r\nk=v\r\n"},
        {"comment closes the section", "[A]\r\nx=1\r\n; end of A\r\n\r\n", "A", "y", "2",
         "[A]\r\nx=1\r\n; end of A\r\ny=2\r\n\r\n"},
        {"broken heading", "[A]\r\nx=1\r\n[Sec\r\ny=2\r\n", "sec", "z", "3",
         "[A]\r\nx=1\r\n[Sec\r\ny=2\r\nz=3\r\n"},
        {"names trimmed", "", "  S  ", "  k  ", " v ", "[S]\r\nk= v \r\n"},
        {"line breaks in a value become blanks", "[S]\r\n", "S", "k", "a\r\n[X]",
         "[S]\r\nk=a  [X]\r\n"},
        {"NUL kept", "[S]\r\nk=a\0b\r\nj=1\r\n"s, "S", "j", "2", "[S]\r\nk=a\0b\r\nj=2\r\n"s},
        {"byte order mark kept", "\xEF\xBB\xBF[S]\r\nk=ñ\r\n", "S", "k", "é",
         "\xEF\xBB\xBF[S]\r\nk=é\r\n"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "p.ini";
        fs::remove(file);
        // Every case begins with no file, and every case except the first then writes its starting
        // bytes.
        if (std::string_view(c.what) != "new file") putBytes(file, c.before);
        ASSERT_TRUE(writeString(file, c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(bytesOf(file), c.after) << c.what;
    }
}

TEST(ProfileWrite, KeepsTheEncodingOfTheFile) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::string before;  // "-" for no file
        std::string key, value;
        std::string after;
    };
    // A file holding Windows-1252 bytes stays Windows-1252, and characters that encoding lacks
    // become "?". A UTF-8 file stays UTF-8. A file of plain ASCII is treated as Windows-1252. A
    // new file is Windows-1252 unless the text needs a character Windows-1252 lacks, or unless its
    // bytes would read back as different UTF-8 text.
    const Case cases[] = {
        {"Windows-1252 stays", "[O]\r\nOpci\xF3n 0=x\r\n", "Opción 1", "Año",
         "[O]\r\nOpci\xF3n 0=x\r\nOpci\xF3n 1=A\xF1o\r\n"},
        {"Windows-1252 unmappable", "[O]\r\nOpci\xF3n 0=x\r\n", "OPCIÓN 0", "日本 €",
         "[O]\r\nOpci\xF3n 0=?? \x80\r\n"},
        {"UTF-8 stays", "[O]\r\nopción 0=x\r\n", "Opción 1", "Año",
         "[O]\r\nopción 0=x\r\nOpción 1=Año\r\n"},
        {"UTF-8 any character", "[O]\r\nopción 0=x\r\n", "OPCIÓN 0  ", "日本",
         "[O]\r\nopción 0=日本\r\n"},
        {"ASCII file gets Windows-1252", "[O]\r\na=1\r\n", "b", "ñ", "[O]\r\na=1\r\nb=\xF1\r\n"},
        {"new file Windows-1252", "-", "k", "Año €", "[O]\r\nk=A\xF1o \x80\r\n"},
        {"new file UTF-8 when Windows-1252 lacks a character", "-", "k", "Año 日本",
         "[O]\r\nk=Año 日本\r\n"},
        // C3 B1 would read back as UTF-8 "ñ": such text is written as UTF-8.
        {"new file UTF-8 when Windows-1252 would read as UTF-8", "-", "k", "Ã±", "[O]\r\nk=Ã±\r\n"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "e.ini";
        fs::remove(file);
        if (c.before != "-") putBytes(file, c.before);
        ASSERT_TRUE(writeString(file, "O", c.key, c.value)) << c.what;
        EXPECT_EQ(bytesOf(file), c.after) << c.what;
        // The unmappable case cannot read back its value, since "?" replaced it on disk.
        const bool lossy = std::string_view(c.what) == "Windows-1252 unmappable";
        if (!lossy) {
            // Reads trim, so the expectation is the trimmed value.
            EXPECT_EQ(readString(file, "o", c.key, "-"), Trim(c.value)) << c.what;
        }
    }
}

// A name the file format cannot hold would be written as a line that reads
// back as another section, key or comment: such a write is refused with
// error 5 and leaves the file alone.
TEST(ProfileWrite, NamesThatCannotReadBackAreRefused) {
    TempFolder dir;
    const fs::path file = dir / "names.ini";
    const std::string before = "[S]\r\nk=1\r\n";
    struct Case {
        std::string section, key;
        bool refused;
    };
    // Refused: a key holding "=" or starting, after blanks, with "[" or ";", and a section holding
    // "]" or starting with "[". Accepted: the same characters in places where they do not change
    // how the line reads, such as "[" at the start of a section name. An empty key is also
    // accepted.
    const Case cases[] = {
        {"S", "a=b", true},
        {"S", "=x", true},
        {"S", "x=", true},
        {"S", "[k", true},
        {"S", "[k]", true},
        {"S", "  [k", true},
        {"S", ";k", true},
        {"S", "\t;k", true},
        {"S", "\r;k", true},  // the line break is written as a blank
        {"S]", "k2", true},
        {"a]b", "k", true},
        {"]", "k", true},
        {"[S]", "k", true},
        // Names that are fine.
        {"Dos palabras", "con  blancos dentro", false},
        {"Sección", "Año ñandú", false},
        {"S", "a]b", false},
        {"S", "k[", false},
        {"S", "k;", false},
        {"S", "a ; b", false},
        {"[S", "k", false},
        {";S", "k", false},
        {"a=b", "k", false},
        {"S", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.section + "] " + c.key);
        putBytes(file, before);
        const WriteOutcome outcome = writeString(file, c.section, c.key, "v");
        if (!c.refused) {
            EXPECT_TRUE(outcome);
            EXPECT_EQ(readString(file, c.section, c.key, "<none>"), "v");
            continue;
        }
        // A refused write leaves an existing file byte for byte as it was, and creates no file
        // when there was none.
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.error, err::InvalidProcedureCall);
        EXPECT_EQ(bytesOf(file), before);
        fs::remove(file);
        EXPECT_EQ(writeString(file, c.section, c.key, "v").error, err::InvalidProcedureCall);
        EXPECT_FALSE(fs::exists(file));
        // Had the line been written, it would have read back as something else.
        std::string key = c.key;
        // Applies the same CR-to-blank change the writer makes to values, so the line written by
        // hand is the one writeString would have produced.
        for (char& ch : key) ch = ch == '\r' ? ' ' : ch;
        putBytes(file, before + "[" + c.section + "]\r\n" + key + "=v\r\n");
        EXPECT_NE(readString(file, c.section, c.key, "<none>"), "v");
    }
}

// A missing folder gives PathNotFound, and the folder is not created. A folder standing where the
// file should be gives PathFileAccessError and is left as it was.
TEST(ProfileWrite, FailsWithoutTheFolder) {
    TempFolder dir;
    const WriteOutcome noFolder = writeString(dir / "nodir" / "x.ini", "S", "k", "v");
    EXPECT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error, err::PathNotFound);
    EXPECT_FALSE(fs::exists(dir / "nodir"));
    fs::create_directory(dir / "folder.ini");
    const WriteOutcome aFolder = writeString(dir / "folder.ini", "S", "k", "v");
    EXPECT_FALSE(aFolder);
    EXPECT_EQ(aFolder.error, err::PathFileAccessError);
    EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
}

TEST(ProfileWrite, WrittenValuesReadBackTrimmed) {
    TempFolder dir;
    const fs::path file = dir / "QNS.INI";
    struct Case {
        std::string section, key, value, read;
    };
    // Each write goes to the same file. Reads drop blanks and a matching pair of quotes, and the
    // second write to "k" replaces the first.
    const Case cases[] = {
        {"S", "k", "  abc  ", "abc"},
        {"S", "k", "otro", "otro"},
        {"S", "Reloj_01", "01 ABC123", "01 ABC123"},
        {"Dos palabras", "Con blancos", "a  b", "a  b"},
        {"S", "empty", "", ""},
        {"S", "quoted", "\"q\"", "q"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeString(file, c.section, c.key, c.value));
        EXPECT_EQ(readString(file, c.section, c.key, "-"), c.read) << c.key;
    }
    EXPECT_EQ(readString(file, "S", "k", "-"), "otro");
}

// Four forked processes and four threads each add 20 new keys to one section. Every key surviving
// shows that each read-modify-write is serialized across threads and across processes. The forks
// happen before any thread starts, because a child of fork gets only the thread that called it.
TEST(ProfileWrite, ConcurrentWritersLoseNoKey) {
    TempFolder dir;
    const fs::path file = dir / "components.ini";
    constexpr int kWriters = 4;
    constexpr int kKeys = 20;
    const auto writeKeys = [&](const std::string& who) {
        for (int i = 0; i < kKeys; ++i)
            if (!writeString(file, "S", who + "_" + std::to_string(i), "v")) return false;
        return true;
    };
    // Other processes.
    std::vector<pid_t> children;
    for (int p = 0; p < kWriters; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // _exit skips the exit handlers and static destructors the child copied from the parent,
        // so the child reports only through its status.
        if (pid == 0) ::_exit(writeKeys("process" + std::to_string(p)) ? 0 : 1);
        children.push_back(pid);
    }
    // Threads of this process.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            if (!writeKeys("thread" + std::to_string(t))) ++failures;
        });
    for (auto& t : threads) t.join();
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failures, 0);
    for (const char* who : {"process", "thread"})
        for (int w = 0; w < kWriters; ++w)
            for (int i = 0; i < kKeys; ++i) {
                const std::string key = who + std::to_string(w) + "_" + std::to_string(i);
                EXPECT_EQ(readString(file, "S", key, "lost"), "v") << key;
            }
    // Beyond keeping every key, no writer left a temporary file.
    EXPECT_EQ(namesIn(dir.path()), fileAndLock(file));
}

// ------------------------------------------------ links, locks, other files

// As the superuser: a link nobody made, in nobody's own folder or in a sticky
// folder everyone may write to, to a root-only file or to nothing in a
// root-only folder, is refused (75, naming the link); nothing changes or
// appears at its end. So is a chain that reaches such a link through the
// writer's own link. The writer's own links are still written through.
TEST(ProfileWriteLinks, AnotherUsersLinkIsRefusedTheWritersOwnFollowed) {
    // A non-empty reason means the setup cannot run in this environment, and the test is skipped
    // instead of failing.
    if (const auto why = OtherUsersFolders::cannotRun(); !why.empty()) GTEST_SKIP() << why;
    const OtherUsersFolders folders;
    const fs::path missing = folders.secret() / "nuevo.ini";
    const struct {
        const char* what;
        fs::path link;
        fs::path target;
    } cases[] = {
        {"own folder, to a file", folders.own() / "a.ini", folders.secretFile()},
        {"own folder, dangling", folders.own() / "b.ini", missing},
        {"sticky folder, to a file", folders.shared() / "c.ini", folders.secretFile()},
        {"sticky folder, dangling", folders.shared() / "d.ini", missing},
    };
    std::vector<std::pair<fs::path, fs::path>> links;
    // Each pair lists the target first and the link second.
    for (const auto& c : cases) links.emplace_back(c.target, c.link);
    if (const auto why = folders.linksAsNobody(links); !why.empty()) GTEST_SKIP() << why;
    const fs::path chain = folders.shared() / "cadena.ini";
    // This link belongs to the test user and points at a link owned by nobody, so following it
    // reaches a refused link one step along the chain.
    fs::create_symlink(cases[0].link, chain);

    // A refused write reports the access error, names the link that was to blame (the inner link,
    // for the chain), says it belongs to another user, and leaves the name as a link instead of
    // replacing it with a file.
    const auto refused = [&](const fs::path& name, const fs::path& blamed) {
        const WriteOutcome o = writeString(name, "S", "K", "V");
        EXPECT_EQ(o.error, err::PathFileAccessError);
        EXPECT_NE(o.description.find(blamed.string()), std::string::npos) << o.description;
        EXPECT_NE(o.description.find("de otro usuario"), std::string::npos) << o.description;
        EXPECT_TRUE(fs::is_symlink(name));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refused(c.link, c.link);
    }
    {
        SCOPED_TRACE("the writer's link to nobody's");
        refused(chain, cases[0].link);
    }
    // The root-only file keeps its text, and no file appeared beside it for the dangling links.
    EXPECT_EQ(bytesOf(folders.secretFile()), OtherUsersFolders::kSecretText);
    EXPECT_EQ(namesIn(folders.secret()), std::set<std::string>{"secreto.ini"});

    // The same targets are reached through links the writer made itself, and those are followed.
    // Each writes a key named after its folder, which the reads below look up.
    for (const fs::path& folder : {folders.own(), folders.shared()}) {
        const fs::path mine = folder / "mio.ini";
        fs::create_symlink(folders.secretFile(), mine);
        const WriteOutcome o = writeString(mine, "S", folder.filename().string(), "V");
        EXPECT_TRUE(o) << o.description;
    }
    EXPECT_EQ(readString(folders.secretFile(), "S", "usuario", ""), "V");
    EXPECT_EQ(readString(folders.secretFile(), "S", "compartida", ""), "V");
    struct stat st {};
    ASSERT_EQ(::stat(folders.secretFile().c_str(), &st), 0);
    // Writing through the link kept the target's 0600 mode and root ownership.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
}

// Writers wait for each other on the lock file beside the file, which only
// they may open. Holding the folder, as any reader could, stops no write;
// holding the lock file past the bound makes the write give up, saying so,
// with nothing written.
TEST(ProfileWriteLock, AHeldLockEndsTheWriteWithinItsBound) {
    TempFolder dir;
    const fs::path file = dir / "CorSetUp.Ini";
    putBytes(file, "[S]\r\nK=antes\r\n");
    // The file is set to owner-only, and the lock file made beside it must be owner-only as well.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeString(file, "S", "K", "uno"));
    const fs::path lock = lockFileOf(file);
    EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The first case locks the folder, which does not stop the write, so "dos" is stored. The
    // second locks the lock file, so the write fails, and the value is still the "dos" from the
    // first case, showing nothing was written.
    const struct {
        fs::path held;
        std::string value;  // what the file holds after the write
        int error;
    } cases[] = {{dir.path(), "dos", 0}, {lock, "dos", err::PathFileAccessError}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held.string());
        // ready tells the parent that the child holds its lock. release stays open until the
        // parent's write is done, and its closing ends the child's blocking read.
        int ready[2];
        int release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int fd = ::open(c.held.c_str(), O_RDONLY);
            char byte = 'x';
            // The lock is taken on a read-only open, which is all a reader of the folder would
            // need.
            const bool held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
            if (!held || ::write(ready[1], &byte, 1) != 1) ::_exit(1);
            ::close(release[1]);
            ::_exit(::read(release[0], &byte, 1) < 0 ? 1 : 0);  // until the writer is done
        }
        posix::FileDescriptor readyEnd(ready[0]), releaseEnd(release[1]);
        ::close(ready[1]);
        ::close(release[0]);
        char byte = 0;
        ASSERT_EQ(::read(readyEnd.get(), &byte, 1), 1) << "the holder took no lock";
        const WriteOutcome o = writeString(file, "S", "K", "dos");
        (void)releaseEnd.close();
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(o.error, c.error) << o.description;
        if (c.error != 0) {
            // The description names the lock file's path and says another process holds it.
            EXPECT_NE(o.description.find(lock.string() + " lo tiene otro proceso"),
                      std::string::npos)
                << o.description;
        }
        EXPECT_EQ(readString(file, "S", "K", ""), c.value);
    }

    // Nobody else may open the lock file, so nobody else can hold it; and a
    // writer who may not make it (a read-only folder) writes nothing.
    if (::geteuid() != 0) return;
    const fs::path own = dir / "propia";
    fs::create_directory(own);
    test_support::runUnprivileged({own}, [&] {
        // The lock file is owner-only and owned by the test's user, so another user's open is
        // refused with EACCES and that user can never hold the lock.
        EXPECT_LT(::open(lock.c_str(), O_RDONLY), 0);
        EXPECT_EQ(errno, EACCES);
        const fs::path mine = own / "mio.ini";
        putBytes(mine, "[S]\r\nK=1\r\n");
        // A read-and-enter-only folder stops the writer from making its lock file, so the write is
        // refused and the file keeps its bytes.
        fs::permissions(own, fs::perms::owner_read | fs::perms::owner_exec);
        const WriteOutcome o = writeString(mine, "S", "K", "2");
        EXPECT_EQ(o.error, err::PathFileAccessError);
        EXPECT_NE(o.description.find("no se puede abrir ni crear"), std::string::npos)
            << o.description;
        EXPECT_EQ(bytesOf(mine), "[S]\r\nK=1\r\n");
        // Write permission is restored so the temporary folder can be removed afterwards.
        fs::permissions(own, fs::perms::owner_all);
    });
}

// A rewrite never shows the file's content to others: while a 0600 file is
// rewritten a few hundred times (under umask 0, the widest), a watcher sees
// no file in the folder that others may read.
TEST(ProfileWrite, NoFileInTheFolderIsEverReadableByOthers) {
    TempFolder dir;
    const fs::path file = dir / "CorSetUp.Ini";
    putBytes(file, "[Correo]\r\nClave=secreto\r\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // Under umask 0 every file is created with exactly the mode asked for, so any widening would
    // show. The guard restores the mask even if the test stops early.
    const mode_t previous = ::umask(0);
    const auto restore = onScopeExit([&] { ::umask(previous); });

    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    std::vector<std::string> exposed;  // the watcher's own until it is joined
    std::thread watcher([&] {
        while (!done) {
            std::error_code ec;
            for (fs::directory_iterator it(dir.path(), ec), end; !ec && it != end;
                 it.increment(ec)) {
                struct stat st {};
                // lstat does not follow links, and only regular files with a group or other read
                // bit count as exposed.
                if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
                    exposed.push_back(it->path().filename().string());
                }
            }
            ++looks;
        }
    });
    for (int i = 0; i < 300; ++i) {
        // A failed write stops the loop. The read that follows then fails its check instead of the
        // loop spinning on.
        if (!writeString(file, "Correo", "Clave", "secreto" + std::to_string(i))) break;
    }
    done = true;
    watcher.join();
    EXPECT_EQ(readString(file, "Correo", "Clave", ""), "secreto299");
    // front() is only evaluated when the expectation fails, which is exactly when the vector is
    // not empty.
    EXPECT_TRUE(exposed.empty()) << exposed.size() << " times, first " << exposed.front();
    // At least one pass of the watcher has to finish, or an empty list would prove nothing.
    EXPECT_GT(looks, 0);
}

// A FIFO or a file past the size bound in the settings file's place reads as
// missing and is not written (75, saying why), at once: the open never waits
// for a writer at the FIFO's other end (should it, the guard lets it go and
// the test fails on the result instead of hanging).
TEST(ProfileFiles, AFifoOrAnOversizedFileIsRefusedAtOnce) {
    TempFolder dir;
    const test_support::FifoGuard fifo(dir / "fifo.ini");
    const fs::path big = dir / "grande.ini";
    putBytes(big, "[S]\r\nK=1\r\n");
    fs::resize_file(big, kMostFileBytes + 1);  // sparse: nothing is really written
    const struct {
        fs::path file;
        std::string why;
    } cases[] = {
        {fifo.path(), "no es un archivo común"},
        {big, "pasa de " + std::to_string(kMostFileBytes) + " bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Either file reads as missing, so the default comes back.
        EXPECT_EQ(readString(c.file, "S", "K", "def"), "def");
        const WriteOutcome o = writeString(c.file, "S", "K", "2");
        EXPECT_EQ(o.error, err::PathFileAccessError);
        EXPECT_NE(o.description.find(c.why), std::string::npos) << o.description;
    }
    // Neither refused write replaced the FIFO or changed the oversized file.
    EXPECT_EQ(fs::status(fifo.path()).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::file_size(big), kMostFileBytes + 1);
    // /dev/null is not a regular file, so reading its bytes raises the access error instead of
    // returning nothing.
    EXPECT_EQ(test_support::errorOf([] { readFileBytes("/dev/null"); }),
              err::PathFileAccessError);
}

// ---------------------------------------------------------------- robustness

TEST(ProfileRobustness, GarbageBytesNeitherCrashNorGetLost) {
    TempFolder dir;
    const fs::path file = dir / "garbage.ini";
    // A fixed seed makes the random bytes, and any failure, repeat from run to run.
    std::mt19937 random(20140321);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
    putBytes(file, garbage);

    EXPECT_EQ(readString(file, "Zq9Section", "k", "def"), "def");
    EXPECT_EQ(readInt(file, "Zq9Section", "k", 4), 4);
    // The section does not exist in the garbage, so the write appends it and the original bytes
    // stay as a prefix of the new file.
    ASSERT_TRUE(writeString(file, "Zq9Section", "k", "v"));
    const std::string after = bytesOf(file);
    ASSERT_GE(after.size(), garbage.size());
    EXPECT_EQ(after.substr(0, garbage.size()), garbage);
    EXPECT_EQ(readString(file, "Zq9Section", "k", "def"), "v");

    // Lines of blanks, brackets, equals signs and NULs only.
    putBytes(file, "[\r\n]\r\n=\r\n==\r\n[]]\r\n\0\0\r\n[=]\r\n ; \r\n"s);
    // "[" is a heading named "" (no closing bracket), "=" its key named "".
    EXPECT_EQ(readString(file, "", "", "def"), "");
    EXPECT_EQ(readString(file, "", "x", "def"), "def");
    // "[=]" opens a section named "=", but it holds only a comment line, so its empty key is
    // absent.
    EXPECT_EQ(readString(file, "=", "", "def"), "def");
    EXPECT_EQ(readString(file, "S", "k", "def"), "def");
    ASSERT_TRUE(writeString(file, "S", "k", "v"));
    // No section "S" exists, so it is appended after the last line, which already ends in CR LF.
    EXPECT_EQ(bytesOf(file), "[\r\n]\r\n=\r\n==\r\n[]]\r\n\0\0\r\n[=]\r\n ; \r\n[S]\r\nk=v\r\n"s);
}

TEST(ProfileRobustness, RandomFilesKeepEveryOtherValue) {
    TempFolder dir;
    const fs::path file = dir / "random.ini";
    // Tokens cover headings well-formed, padded and broken, keys, a commented key, blanks, every
    // line end and NUL, so random files mix all of them.
    const std::string tokens[] = {"[S]", "[T]",  "[s", " [ S ] ", "k=1", "K = 2", "j=3",  "=",
                                  "x",   ";k=9", " ",  "\t",      "\r",  "\n",    "\r\n", "\0"s};
    const std::string sections[] = {"S", "T", "X"};
    const std::string keys[] = {"k", "j", "m"};
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        const int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) bytes += tokens[random() % std::size(tokens)];
        putBytes(file, bytes);

        // Every section and key pair is read before the write. Afterwards only the pair that was
        // written may differ, and it must read "new".
        std::map<std::pair<std::string, std::string>, std::string> before;
        for (const auto& s : sections)
            for (const auto& k : keys) before[{s, k}] = readString(file, s, k, "<none>");

        const std::string& section = sections[random() % std::size(sections)];
        const std::string& key = keys[random() % std::size(keys)];
        ASSERT_TRUE(writeString(file, section, key, "new"));
        for (const auto& [name, value] : before) {
            const std::string now = readString(file, name.first, name.second, "<none>");
            if (name == std::make_pair(section, key)) {
                EXPECT_EQ(now, "new") << testing::PrintToString(bytes);
            } else {
                EXPECT_EQ(now, value)
                    << testing::PrintToString(bytes) << " [" << section << "] " << key;
            }
        }
        // Stops after the first failing round, so one bad file is reported instead of hundreds.
        if (testing::Test::HasFailure()) break;
    }
}

TEST(ProfileRobustness, NulIsAnOrdinaryCharacter) {
    TempFolder dir;
    const fs::path file = dir / "nul.ini";
    // NUL appears inside a value and inside a key. The lines that follow must still be found.
    putBytes(file, "[S]\r\nk=a\0b\r\nk\0=x\r\nlast=v\r\n"s);
    EXPECT_EQ(readString(file, "S", "k", "-"), "a\0b"s);
    EXPECT_EQ(readString(file, "S", "k\0"s, "-"), "x");
    EXPECT_EQ(readString(file, "S", "last", "-"), "v");
    // A buffer of 3 leaves room for two characters, and NUL counts as one of them.
    EXPECT_EQ(readString(file, "S", "k", "-", 3), "a\0"s);
}

TEST(ProfileRobustness, TenMegabyteValue) {
    TempFolder dir;
    const fs::path file = dir / "big.ini";
    const std::string big(10 * 1024 * 1024, 'x');
    const std::string before = "[S]\r\nbig=" + big + "\r\nafter=1\r\n";
    putBytes(file, before);

    // Even a 10 MiB value reads as its first 254 characters, and the key after it is still found.
    EXPECT_EQ(readString(file, "S", "big", ""), repeat("x", 254));
    EXPECT_EQ(readString(file, "S", "after", ""), "1");
    // "x…" has no leading digit, so readInt gives 0 rather than the default.
    EXPECT_EQ(readInt(file, "S", "big", 3), 0);
    ASSERT_TRUE(writeString(file, "S", "after", "2"));
    // Replacing another key copies the huge line through unchanged.
    EXPECT_EQ(bytesOf(file), "[S]\r\nbig=" + big + "\r\nafter=2\r\n");
    ASSERT_TRUE(writeString(file, "S", "big", "small"));
    EXPECT_EQ(bytesOf(file), "[S]\r\nbig=small\r\nafter=2\r\n");

    // Five mebi-characters of two-byte "ñ" fill the same 10 MiB. The cut still falls on a
    // character boundary at 254.
    const std::string wide = "[S]\r\nbig=" + repeat("ñ", 5 * 1024 * 1024) + "\r\n";
    putBytes(file, wide);
    EXPECT_EQ(readString(file, "S", "big", ""), repeat("ñ", 254));
}

// How long this takes is measured by bench_profile.
TEST(ProfileRead, TheLastKeyOfAThousand) {
    TempFolder dir;
    const fs::path file = dir / "many.ini";
    // A first section comes before the one searched, so the lookup has to pass over it.
    std::string bytes = "[Otra]\r\nx=1\r\n[Relojes]\r\n";
    for (int i = 0; i < 1000; ++i)
        bytes += "Reloj_" + std::to_string(i) + "=01 XYZ-" + std::to_string(i) + "\r\n";
    putBytes(file, bytes);
    EXPECT_EQ(readString(file, "RELOJES", "reloj_999", ""), "01 XYZ-999");
    EXPECT_EQ(readString(file, "relojes", "Reloj_0", ""), "01 XYZ-0");
    // Keys run from 0 to 999, so Reloj_1000 is absent and the default comes back.
    EXPECT_EQ(readString(file, "Relojes", "Reloj_1000", "none"), "none");
}

}  // namespace
}  // namespace corwin::profile
