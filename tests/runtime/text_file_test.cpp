/*
 * Tests the runtime's text file layer against real files in temporary folders. Line splitting,
 * byte decoding and wide-text detection are checked as pure functions. Writing, appending, reading
 * and atomic replacement are checked on disk, along with the error number and description each
 * failure carries and how Links::Refuse treats symbolic and hard links. Writers put out
 * Windows-1252 bytes with CR LF after every line, and readers turn bytes back into UTF-8 text.
 * Most tests therefore check both the raw bytes and what reads back. The permission checks run
 * inside runUnprivileged, given the folder they may use.
 */
#include "runtime/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "runtime/file_system.h"
#include "runtime/posix_file.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace corwin {
namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

using test_support::bytesOf;
using test_support::errorOf;
using test_support::putBytes;
using test_support::runUnprivileged;

// CR LF, a lone CR and a lone LF each end a line, and CR LF counts as one terminator. So "\r\r\n"
// is two empty lines, not three. A terminator at the very end adds no empty last line: "a\r\n" is
// one line, while "\r\n\r\n" is two empty ones.
TEST(TextFileLines, SplitAtCrLfAndLoneCrButNotLoneLf) {
    // Each case pairs an input text with the exact lines splitLines must return.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // The last case is built with an explicit length so that its NUL byte is kept, showing that
    // splitting does not stop at a NUL.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\r\nc", {"a", "b", "c"}},
        {"a\nb\r\n", {"a", "b"}},
        {"a\n", {"a"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\r\r\n", {"", ""}},
        {"\n\r\n", {"", ""}},
        {std::string("x\0y\r\n", 5), {std::string("x\0y", 3)}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
}

// The whole input is kept as UTF-8 only if all of it is valid UTF-8, and a leading UTF-8 byte
// order mark is dropped. Otherwise every byte is read as Windows-1252. In "\xC3\xB3 \xF3" the
// first two bytes alone would be "ó", but the lone F3 makes the whole invalid, so all three bytes
// become "Ã³ ó".
TEST(TextFileDecoding, Utf8WhenValidAndNotAsciiElseWindows1252) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "plain"},        {"Opci\xF3n", "Opción"},  {"Opci\xC3\xB3n", "Opción"},
        {"\x80 \xE9", "€ é"},      {"\xEF\xBB\xBFsi", "si"},  // byte order mark of a UTF-8 file
        {"\xC3\xB3 \xF3", "Ã³ ó"},  // not valid UTF-8 as a whole: every byte is Windows-1252
    };
    for (const auto& c : cases) EXPECT_EQ(decodeFileText(c.bytes), c.text) << c.bytes;
}

// Wide text is named from its mark, or without one from where its NUL bytes
// stand; a first character beyond Latin-1 does not mislead it, and 8-bit
// text, UTF-8 and a stray NUL byte are left to the readers, as ever.
TEST(TextFileDecoding, WideTextIsNamedWithOrWithoutItsMark) {
    using namespace std::string_literals;
    const std::string ascii = "[SetUp.System]\r\nOpcion 0=a@example.com\r\n";
    // Widens each character of the sample into width bytes, putting the character in the first
    // byte for little endian and in the last for big endian. For example, '[' at width 2, big
    // endian, becomes "\0[".
    const auto wide = [&](std::size_t width, bool bigEndian) {
        std::string bytes;
        for (const char c : ascii) {
            std::string unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            bytes += unit;
        }
        return bytes;
    };
    // The s suffix makes each literal a std::string that keeps its embedded NUL bytes. A plain
    // char literal would end at the first NUL. An empty optional means the bytes are not wide
    // text, and other readers handle them.
    const struct {
        std::string bytes;
        std::optional<std::string> encoding;
    } cases[] = {
        {"\xFF\xFE[\0S\0]\0"s, "UTF-16 LE"},
        {"\xFE\xFF\0[\0S\0]"s, "UTF-16 BE"},
        {"\xFF\xFE\0\0[\0\0\0"s, "UTF-32 LE"},
        {"\0\0\xFE\xFF\0\0\0["s, "UTF-32 BE"},
        {"\xFF\xFE" + wide(2, false), "UTF-16 LE"},
        {"\xFF\xFE\0\0"s + wide(4, false), "UTF-32 LE"},
        {"[\0S\0e\0t\0]\0\r\0\n\0"s, "UTF-16 LE sin BOM"},
        {"\0[\0S\0e\0t\0]\0\r\0\n"s, "UTF-16 BE sin BOM"},
        {"\xAC\x20;\0 \0\r\0\n\0"s, "UTF-16 LE sin BOM"},  // the euro sign first
        {"[\0\0\0S\0\0\0]\0\0\0"s, "UTF-32 LE sin BOM"},
        {"\0\0\0[\0\0\0S\0\0\0]"s, "UTF-32 BE sin BOM"},
        {wide(2, true), "UTF-16 BE sin BOM"},
        {wide(4, true), "UTF-32 BE sin BOM"},
        {"[\0"s, "UTF-16 LE sin BOM"},  // one character
        {"[SetUp]\r\n", std::nullopt},
        {ascii, std::nullopt},
        {"Opci\xF3n \x80", std::nullopt},
        {"\xEF\xBB\xBFOpci\xC3\xB3n", std::nullopt},
        {"\xEF\xBB\xBF" + ascii, std::nullopt},
        {ascii + "\0"s + ascii, std::nullopt},  // a stray NUL byte
        {"", std::nullopt},
    };
    // Cases without a mark are still named from where the NULs stand. The euro sign case starts
    // with a unit that has no NUL byte, and a single "[\0" is enough for UTF-16 LE. ASCII holding
    // one stray NUL, and the empty string, are not wide.
    for (const auto& c : cases) EXPECT_EQ(wideTextEncoding(c.bytes), c.encoding) << c.bytes;
}

TEST(TextFileWrite, Windows1252WithCrLf) {
    TempFolder dir;
    const fs::path file = dir / "out.txt";
    writeTextLines(file, {"Opción", "€uro", "日本", ""});
    EXPECT_EQ(bytesOf(file), "Opci\xF3n\r\n\x80uro\r\n??\r\n\r\n");
    EXPECT_EQ(readTextLines(file), (std::vector<std::string>{"Opción", "€uro", "??", ""}));

    // Writing replaces the whole contents rather than appending, and an empty list leaves an empty
    // file.
    writeTextLines(file, {"replaced"});
    EXPECT_EQ(bytesOf(file), "replaced\r\n");
    writeTextLines(file, {});
    EXPECT_EQ(bytesOf(file), "");
}

// Builds all 256 byte values, converts them to UTF-8 text, writes that as one line and expects the
// same bytes back.
TEST(TextFileWrite, Every256ByteRoundTrips) {
    TempFolder dir;
    const fs::path file = dir / "all.txt";
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string text = cp1252ToUtf8(all);

    writeTextLines(file, {text});
    EXPECT_EQ(bytesOf(file), all + "\r\n");
    // readTextFile returns the decoded text with its terminators kept, unlike readTextLines.
    EXPECT_EQ(readTextFile(file), text + "\r\n");
    // The LF at code 10 ends a line, and so does the CR at code 13.
    const auto lines = readTextLines(file);
    // Byte 10 (LF) and byte 13 (CR) split the written line. Bytes 0–9 form the first line, bytes
    // 11–12 the second, and bytes 14–255 the third, which ends at the trailing CR LF.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], cp1252ToUtf8(all.substr(0, 10)));
    EXPECT_EQ(lines[1], cp1252ToUtf8(all.substr(11, 2)));
    EXPECT_EQ(lines[2], cp1252ToUtf8(all.substr(14)));

    // Every byte except CR and LF written one per line reads back one per line.
    std::vector<std::string> each;
    // Chr(b) gives the UTF-8 text of Windows-1252 byte b. CR and LF are skipped because each would
    // split its line in two.
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n') each.push_back(Chr(b));
    writeTextLines(file, each);
    EXPECT_EQ(readTextLines(file), each);
}

// Appending creates a missing file and ends each line with CR LF, writing "ñ" as the byte F1. An
// empty list adds nothing but still creates the file.
TEST(TextFileAppend, CreatesTheFileAndAppends) {
    TempFolder dir;
    const fs::path file = dir / "log.txt";
    appendTextLine(file, "uno");
    appendTextLines(file, {"dos", "tres ñ"});
    EXPECT_EQ(bytesOf(file), "uno\r\ndos\r\ntres \xF1\r\n");
    appendTextLines(file, {});
    EXPECT_EQ(bytesOf(file), "uno\r\ndos\r\ntres \xF1\r\n");

    const fs::path empty = dir / "empty.txt";
    appendTextLines(empty, {});
    EXPECT_TRUE(fs::exists(empty));
}

// Every failure names the file it concerns after the number's description,
// so a log line tells an administrator which file to look at.
TEST(TextFileErrors, NumbersTheSuiteGivesAndTheFileNamed) {
    TempFolder dir;
    putBytes(dir / "present.txt", "x");
    fs::create_directory(dir / "folder");
    // For each case: a label for the trace, the failing call, the error number it must raise, and
    // the path its description must name.
    struct Case {
        const char* what;
        std::function<void()> call;
        int number;
        fs::path named;
    };
    // A path that goes through a regular file counts as a missing path, not a missing file.
    // Reading, writing or appending to a folder is an access error. deleteFiles with a pattern
    // that matches nothing is FileNotFound and names the pattern itself.
    const Case cases[] = {
        {"read missing file", [&] { readTextLines(dir / "none.txt"); }, err::FileNotFound,
         dir / "none.txt"},
        {"read missing folder", [&] { readTextFile(dir / "nodir" / "x.txt"); }, err::PathNotFound,
         dir / "nodir" / "x.txt"},
        {"read through a file", [&] { readTextFile(dir / "present.txt" / "x"); }, err::PathNotFound,
         dir / "present.txt" / "x"},
        {"read a folder", [&] { readTextFile(dir / "folder"); }, err::PathFileAccessError,
         dir / "folder"},
        {"write missing folder", [&] { writeTextLines(dir / "nodir" / "x.txt", {"a"}); },
         err::PathNotFound, dir / "nodir" / "x.txt"},
        {"write over a folder", [&] { writeTextLines(dir / "folder", {"a"}); },
         err::PathFileAccessError, dir / "folder"},
        {"append missing folder", [&] { appendTextLine(dir / "nodir" / "x.txt", "a"); },
         err::PathNotFound, dir / "nodir" / "x.txt"},
        {"append to a folder", [&] { appendTextLine(dir / "folder", "a"); },
         err::PathFileAccessError, dir / "folder"},
        {"atomic missing folder", [&] { replaceFileAtomically(dir / "nodir" / "x", "a"); },
         err::PathNotFound, dir / "nodir" / "x"},
        {"make a folder that is there", [&] { makeFolder(dir / "folder"); },
         err::PathFileAccessError, dir / "folder"},
        {"remove a missing folder", [&] { removeFolder(dir / "nodir"); }, err::PathNotFound,
         dir / "nodir"},
        {"remove a folder that holds files", [&] { removeFolder(dir.path()); },
         err::PathFileAccessError, dir.path()},
        {"delete what is not there", [&] { deleteFiles((dir / "*.zkm").string()); },
         err::FileNotFound, dir / "*.zkm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string description = test_support::descriptionOf(c.call, c.number);
        // The description must be exactly the number's standard text, then ": ", then the path.
        EXPECT_EQ(description, errorDescription(c.number) + ": " + c.named.string());
    }
    // None of the failing calls created the missing folder on the way.
    EXPECT_FALSE(fs::exists(dir / "nodir"));
}

TEST(TextFileErrors, PermissionProblemsAre75) {
    TempFolder dir;
    runUnprivileged({dir.path()}, [&] {
        const fs::path locked = dir / "locked.txt";
        putBytes(locked, "secret\r\n");
        // With no permissions at all, reading, appending and rewriting the file each raise
        // PathFileAccessError.
        fs::permissions(locked, fs::perms::none);
        EXPECT_EQ(
            test_support::descriptionOf([&] { readTextFile(locked); }, err::PathFileAccessError),
            errorDescription(err::PathFileAccessError) + ": " + locked.string());
        EXPECT_EQ(errorOf([&] { appendTextLine(locked, "x"); }), err::PathFileAccessError);
        EXPECT_EQ(errorOf([&] { writeTextLines(locked, {"x"}); }), err::PathFileAccessError);

        const fs::path sealed = dir / "sealed";
        fs::create_directory(sealed);
        // Without write permission on the folder, creating a file in it fails as an access error,
        // both by writing and by appending.
        fs::permissions(sealed, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(errorOf([&] { writeTextLines(sealed / "new.txt", {"x"}); }),
                  err::PathFileAccessError);
        EXPECT_EQ(errorOf([&] { appendTextLine(sealed / "new.txt", "x"); }),
                  err::PathFileAccessError);
        // Gives the folder back its owner permissions before leaving, so it does not stay
        // unwritable.
        fs::permissions(sealed, fs::perms::owner_all);
    });
}

// The first replacement creates the file, and its NUL byte survives because the content has an
// explicit length of 7.
TEST(TextFileAtomic, ReplacesKeepsModeAndLeavesNoTemporaryFile) {
    TempFolder dir;
    const fs::path file = dir / "data.bin";
    replaceFileAtomically(file, std::string("one\0two", 7));
    EXPECT_EQ(bytesOf(file), std::string("one\0two", 7));

    // Sets the mode to owner read-write plus group read before replacing, then expects that same
    // mode on the new contents.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    replaceFileAtomically(file, "second");
    EXPECT_EQ(bytesOf(file), "second");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Through a symbolic link the link stays and its target changes.
    const fs::path link = dir / "link.bin";
    // Replacing through a symbolic link leaves the link in place and changes what is stored in
    // data.bin.
    fs::create_symlink(file, link);
    replaceFileAtomically(link, "third");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(bytesOf(file), "third");

    // Exactly data.bin and link.bin remain in the folder, so no temporary file is left beside
    // them.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

// What no rewrite replaces: a FIFO (or a device) in the file's place, and a
// chain of links without end. 75 saying why; the entry stays as it was.
TEST(TextFileAtomic, NoRegularFileAndEndlessLinksAreRefused) {
    TempFolder dir;
    const fs::path fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path loop = dir / "bucle.txt";
    // The link's target is its own relative name, so resolving it never ends.
    fs::create_symlink(loop.filename(), loop);
    const struct {
        fs::path path;
        std::string why;
    } cases[] = {{fifo, "no es un archivo común"}, {loop, "por más de 40 enlaces"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The entry's type is read without following links before and after the call, so a refusal
        // must leave the FIFO or the link in place.
        const fs::file_type before = fs::symlink_status(c.path).type();
        const std::string description = test_support::descriptionOf(
            [&] { replaceFileAtomically(c.path, "x"); }, err::PathFileAccessError);
        EXPECT_NE(description.find(c.why), std::string::npos) << description;
        EXPECT_EQ(fs::symlink_status(c.path).type(), before);
    }
}

// Links::Refuse: a symbolic link in the file's own place, to a file elsewhere
// or to nothing, is 75 naming the file; nothing is read, written or made at
// the link's end. A folder above that is a link is followed.
TEST(TextFileLinks, ALinkInTheFilesPlaceIsRefused) {
    TempFolder dir;
    TempFolder outside;
    putBytes(outside / "afuera.txt", "texto de afuera\r\n");
    fs::create_directory(outside / "carpeta");
    // dir/carpeta is a link to a folder outside. It stands above the file rather than in the
    // file's place, so Refuse still follows it.
    fs::create_symlink(outside / "carpeta", dir / "carpeta");
    const struct {
        const char* what;
        std::function<void(const fs::path&)> call;
    } calls[] = {
        {"read", [](const fs::path& p) { readFileBytes(p, Links::Refuse); }},
        {"append", [](const fs::path& p) { appendTextLine(p, "x", Links::Refuse); }},
        {"replace", [](const fs::path& p) { replaceFileAtomically(p, "x", Links::Refuse); }},
    };
    for (const auto& c : calls) {
        for (const char* target : {"afuera.txt", "nada.txt"}) {
            SCOPED_TRACE(std::string(c.what) + " " + target);
            const fs::path link = dir / "archivo.txt";
            // Removes the link left by the previous round before making a new one.
            fs::remove(link);
            fs::create_symlink(outside / target, link);
            try {
                c.call(link);
                ADD_FAILURE() << "no failure";
            } catch (const VbError& e) {
                EXPECT_EQ(e.number(), err::PathFileAccessError);
                EXPECT_NE(e.description().find(link.string()), std::string::npos)
                    << e.description();
            }
            // After each refusal the link is still there, the outside file is unchanged, and the
            // dangling target was not created.
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(bytesOf(outside / "afuera.txt"), "texto de afuera\r\n");
            EXPECT_FALSE(fs::exists(outside / "nada.txt"));
        }
        // Through the linked folder, reading the absent propio.txt gives FileNotFound, while
        // appending and replacing succeed with 0.
        EXPECT_EQ(errorOf([&] { c.call(dir / "carpeta" / "propio.txt"); }),
                  std::string(c.what) == "read" ? err::FileNotFound : 0);
    }
    // Append created propio.txt with "x\r\n" and replace then wrote "x" over it, so "x" reads
    // back.
    EXPECT_EQ(readFileBytes(dir / "carpeta" / "propio.txt", Links::Refuse), "x");
}

// Links::Refuse also refuses a file with a second name (a hard link): 75
// naming the file, nothing read or added. The one second name a caller
// allows passes, and only while the file has no third.
TEST(TextFileLinks, AFileWithASecondNameIsRefusedUnlessItIsTheAllowedOne) {
    TempFolder dir;
    TempFolder outside;
    putBytes(outside / "afuera.txt", "texto de afuera\r\n");
    const fs::path file = dir / "archivo.txt";
    // The file in dir is a hard link to the outside file, so it has a second name from the start.
    fs::create_hard_link(outside / "afuera.txt", file);
    // The check itself, on the file opened as its callers open it.
    const auto refuseAllowing = [&](const fs::path& secondName) {
        const posix::FileDescriptor fd = posix::FileDescriptor::open(file, O_RDONLY);
        refuseOtherNames(fd.get(), file, secondName);
    };
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { readFileBytes(file, Links::Refuse); },
                                            [&] { appendTextLine(file, "x", Links::Refuse); },
                                            [&] { refuseAllowing(dir / "marca"); }}) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), err::PathFileAccessError);
            EXPECT_NE(e.description().find(file.string() + " tiene otro nombre"), std::string::npos)
                << e.description();
        }
    }
    EXPECT_EQ(bytesOf(outside / "afuera.txt"), "texto de afuera\r\n");
    EXPECT_EQ(readFileBytes(file), "texto de afuera\r\n");  // Links::Follow reads it

    // After this the file has exactly two names, file and dir/marca. The allowed name passes, but
    // readFileBytes with Refuse allows no second name and still refuses.
    fs::remove(outside / "afuera.txt");
    fs::create_hard_link(file, dir / "marca");
    EXPECT_EQ(errorOf([&] { refuseAllowing(dir / "marca"); }), 0);
    EXPECT_EQ(errorOf([&] { readFileBytes(file, Links::Refuse); }), err::PathFileAccessError);
    // A third name makes even the allowed second name fail.
    fs::create_hard_link(file, outside / "tercero");
    EXPECT_EQ(errorOf([&] { refuseAllowing(dir / "marca"); }), err::PathFileAccessError);
}

}  // namespace
}  // namespace corwin
