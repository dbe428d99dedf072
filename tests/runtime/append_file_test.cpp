#include "runtime/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/test_support.h"

namespace corwin {
namespace {

namespace fs = std::filesystem;

using test_support::bytesOf;
using test_support::TempFolder;

// Whatever stands in the file's place and is not a file of its own is
// refused with 75, naming the file and why; nothing is written anywhere and
// nothing is made at a link's end.
TEST(AppendFile, OnlyAFileOfItsOwnIsOpened) {
    TempFolder dir;
    TempFolder outside;
    const fs::path other = outside.file("otro.txt", "ajeno\r\n");
    const fs::path file = dir / "archivo.log";
    const struct {
        const char* what;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"a symbolic link", [&] { fs::create_symlink(other, file); }, "enlace simbólico"},
        {"a dangling link", [&] { fs::create_symlink(outside / "nuevo.txt", file); },
         "enlace simbólico"},
        {"a hard link", [&] { fs::create_hard_link(other, file); }, "otro nombre"},
        {"a FIFO", [] {}, "no es un archivo común"},
        {"a folder", [&] { fs::create_directory(file); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        std::optional<test_support::FifoGuard> fifo;
        if (std::string(c.what) == "a FIFO") fifo.emplace(file);
        try {
            AppendFile(file).writeLine("x");
            ADD_FAILURE() << "no failure";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), err::PathFileAccessError);
            EXPECT_NE(e.description().find(file.string()), std::string::npos) << e.description();
            EXPECT_NE(e.description().find(c.why), std::string::npos) << e.description();
        }
        fifo.reset();
        EXPECT_EQ(bytesOf(other), "ajeno\r\n");
        EXPECT_FALSE(fs::exists(outside / "nuevo.txt"));
        fs::remove(file);
    }
    EXPECT_EQ(test_support::errorOf([&] { AppendFile(dir / "falta" / "a.log"); }),
              err::PathNotFound);
}

// Lines go in Windows-1252 with CR LF, appended to what is there; a line
// break inside a line is a blank, so no text passed in starts a line.
TEST(AppendFile, LinesAreAppendedWithLineBreaksAsBlanks) {
    TempFolder dir;
    const fs::path file = dir.file("archivo.log", "previo\r\n");
    AppendFile log(file);
    log.writeLine("Versión\r\nfalsa");
    log.writeLines({"uno\n", "", "dos\rtres"});
    EXPECT_EQ(bytesOf(file), "previo\r\nVersi\xF3n  falsa\r\nuno \r\n\r\ndos tres\r\n");
}

}  // namespace
}  // namespace corwin
