// The activity log and the folder stamp file, read back byte for byte.

#include "hours/core/activity_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hours/core/thread_state.h"
#include "hours/vantor_dll.h"
#include "runtime/clock.h"
#include "runtime/date.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"
#include "toolbox/core/banner.h"
#include "toolbox/core/stamp_file.h"

namespace corwin::hours {
namespace {

namespace fs = std::filesystem;
using test_support::bytesOf;
using test_support::errorOf;
using test_support::splitCrLf;
using test_support::TempFolder;

// The text that ends every log line for the clock fixed in SetUp, and kDateText the banner's form
// of the same instant; every expected line below is built from these two.
constexpr const char* kStamp = "21/03/2014 10:00:00 a. m.";
constexpr const char* kDateText = "viernes, 21 de marzo de 2014 @ 10:00:00 a. m..";

// Each test gets its own install root and a clock fixed at 21 March 2014 10:00:00, and TearDown
// clears both so no later test inherits the fixed time or the temporary root.
class ActivityLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setInstallRoot(root_.path());
        setFixedNow(makeDate({2014, 3, 21, 10, 0, 0}));
        // The log's date texts come from the thread's utility instance (without one the lines that
        // need them are lost), so each test starts with a new instance.
        renewUtilityInstance();
    }
    void TearDown() override {
        setFixedNow(std::nullopt);
        setInstallRoot({});
    }

    // With no stamp file in the way, the log is Corvana.Log directly in the install root.
    fs::path rootLog() const { return root_.path() / "Corvana.Log"; }
    std::vector<std::string> linesOf(const fs::path& file) const {
        // The file is single-byte text, so it is decoded to UTF-8 before comparing with the
        // accented expectations; the final CRLF leaves one empty piece after the split, dropped
        // here, e.g. "a\r\nb\r\n" gives {"a", "b"}.
        std::vector<std::string> lines = splitCrLf(cp1252ToUtf8(bytesOf(file)));
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }
    // Starts a log, writes one activity line with these items, ends it; the
    // activity line as written.
    std::string activityLineFor(Variant employee, Variant from, Variant to, Variant comment,
                                const std::string& module = "Nomina") {
        ActivityLog log;
        Variant none;
        // Mode 1 starts the session; on the new file of each test it also writes the banner.
        log.Log(1, "", none, none, none, none, "", "ana", "1.0");
        log.Log(2, module, employee, from, to, comment, "", "ana", "1.0");
        // Read before mode 3, which appends the end line and the closing banner, so the last line
        // here is the activity line itself.
        const std::vector<std::string> lines = linesOf(log.path());
        log.Log(3, "", none, none, none, none, "", "ana", "1.0");
        return lines.back();
    }

    TempFolder root_{"hours_log"};
    // A default Variant is the omitted item (isEmpty), not a Null; the tests use it for every
    // argument a caller leaves out.
    Variant none_;
};

TEST_F(ActivityLogTest, AWholeSessionOnANewFile) {
    ActivityLog log;
    Variant employee("  0042 "), from(makeDate({2014, 3, 1})), to("15/03/2014"),
        comment("Cierre  de quincena ");
    // A blank user is written as "Usuario", as is the empty user of the mode 3 call below.
    log.Log(1, "", none_, none_, none_, none_, "", "  ", "2.5");
    EXPECT_TRUE(log.isOpen());
    // The module is trimmed, each item becomes its text plus ", ", and a line with items ends in
    // two blanks before the stamp: "Usuario, Nomina, 0042, …, Cierre  de quincena,  " then kStamp;
    // inner double blanks are kept.
    log.Log(2, " Nomina ", employee, from, to, comment, "", "  ", "2.5");
    // Without items the module is followed by a single blank and the stamp: "pepe, Reportes
    // 21/03/2014 …".
    log.Log(2, "Reportes", none_, none_, none_, none_, "", "pepe", "2.5");
    log.Log(3, "", none_, none_, none_, none_, "", "", "2.5");
    EXPECT_FALSE(log.isOpen());

    std::vector<std::string> expected = toolbox::logBanner();
    // On a new file the start writes these 12 banner lines, then a blank, the version header, a
    // blank and the start line; the activity and end lines follow, then the closing header between
    // blanks.
    ASSERT_EQ(expected.size(), 12u);
    for (const std::string& line :
         {std::string(""), "***** Corvana 2, Versión: 2.5 " + std::string(kDateText) + " *****",
          std::string(""), "Usuario: Inicia el Uso de Corvana. " + std::string(kStamp),
          "Usuario, Nomina, 0042, 01/03/2014, 15/03/2014, Cierre  de quincena,  " +
              std::string(kStamp),
          "pepe, Reportes " + std::string(kStamp),
          "Usuario, Finaliza el Uso de Corvana. " + std::string(kStamp), std::string(""),
          "***** «Corvana 2», Versión: 2.5 " + std::string(kDateText) + " *****",
          std::string("")}) {
        expected.push_back(line);
    }
    const std::string bytes = bytesOf(rootLog());
    // The last line also ends with CRLF, so the split yields one more empty piece, added to the
    // expectation here.
    EXPECT_EQ(splitCrLf(cp1252ToUtf8(bytes)), [&] {
        auto withEnd = expected;
        withEnd.push_back("");
        return withEnd;
    }());
    // Single-byte text: the accent is one byte.
    EXPECT_NE(bytes.find("Versi\xF3n"), std::string::npos);

    // The items were normalised in the caller's variables.
    EXPECT_EQ(employee, Variant("0042, "));
    // A date item becomes its dd/mm/yyyy text, then ", " like any other item.
    EXPECT_EQ(from, Variant("01/03/2014, "));
    EXPECT_EQ(comment, Variant("Cierre  de quincena, "));
}

TEST_F(ActivityLogTest, StartOnAnExistingFileWritesOnlyTheStartLine) {
    // On an existing file the start appends only its own line: no banner and no header, and the
    // earlier content stays first.
    test_support::putBytes(rootLog(), "previo\r\n");
    ActivityLog log;
    log.Log(1, "", none_, none_, none_, none_, "", "ana", "1");
    EXPECT_EQ(linesOf(rootLog()),
              (std::vector<std::string>{"previo",
                                        "ana: Inicia el Uso de Corvana. " + std::string(kStamp)}));
}

TEST_F(ActivityLogTest, ActivityLinesWithAndWithoutEachItem) {
    // A Null item is left out of the line just like an omitted one, as the case with only "fin"
    // shows.
    const Variant null{NullValue{}};
    const std::string ts = kStamp;
    struct Case {
        Variant employee, from, to, comment;
        std::string module, line;
    };
    // A blank module drops its ", module" part; an item that is "" still adds ", "; a date with a
    // time keeps the time in the stamp's form; with items the stamp follows two blanks, without
    // them one.
    const std::vector<Case> cases{
        {{}, {}, {}, {}, "Nomina", "ana, Nomina " + ts},
        {{}, {}, {}, {}, "  ", "ana " + ts},
        {Variant(""), {}, {}, {}, "Nomina", "ana, Nomina, ,  " + ts},
        {{}, Variant("01/03/2014"), {}, {}, "Nomina", "ana, Nomina, 01/03/2014,  " + ts},
        {{}, {}, {}, Variant("nota"), "", "ana, nota,  " + ts},
        {Variant(7), {}, Variant("x"), {}, "M", "ana, M, 7, x,  " + ts},
        {null, null, Variant("fin"), null, "M", "ana, M, fin,  " + ts},
        {Variant(makeDate({2014, 3, 1, 8, 30, 0})),
         {},
         {},
         {},
         "M",
         "ana, M, 01/03/2014 08:30:00 a. m.,  " + ts},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(activityLineFor(c.employee, c.from, c.to, c.comment, c.module), c.line)
            << c.module;
    }
}

TEST_F(ActivityLogTest, NullItemsStayNullAndOmittedStayOmitted) {
    // Only text is normalised: blank text trims to "" and gains ", ", while Null and omitted items
    // keep their kind so the line can still leave them out.
    Variant null{NullValue{}}, omitted, blank("   ");
    normaliseItem(null);
    normaliseItem(omitted);
    normaliseItem(blank);
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(omitted.isEmpty());
    EXPECT_EQ(blank, Variant(", "));
}

TEST_F(ActivityLogTest, LogFileOpNoExactlySwitchesLoggingOff) {
    ActivityLog log;
    // Only the exact text "No" switches logging off, and then no file is created at all.
    log.Log(1, "", none_, none_, none_, none_, "No", "ana", "1");
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(fs::exists(rootLog()));
    // Any other case or a trailing blank leaves logging on.
    for (const char* op : {"no", "NO", "No "}) {
        ActivityLog other;
        other.Log(1, "", none_, none_, none_, none_, op, "ana", "1");
        EXPECT_TRUE(other.isOpen()) << op;
    }
}

TEST_F(ActivityLogTest, OtherModesAndAClosedLogDoNothing) {
    ActivityLog log;
    Variant employee("e");
    // No mode 1 was ever given, so every mode, 2 and 3 included, is ignored.
    for (int mode : {0, 2, 3, 4, 255}) {
        log.Log(mode, "M", employee, none_, none_, none_, "", "ana", "1");
    }
    EXPECT_FALSE(fs::exists(rootLog()));
    EXPECT_EQ(employee, Variant("e")) << "a closed log leaves the items alone";
}

TEST_F(ActivityLogTest, TheStampFileSendsTheLogIntoTheLogFolder) {
    // The component's own log: it follows the folder named by the component's stamp file.
    VantorDLL dll;
    dll.Log(1, "", none_, none_, none_, none_, "", "ana", "1");
    EXPECT_EQ(dll.activityLog().path(), rootLog());
    // The session is ended before the stamp is written, so the next start opens the log afresh and
    // picks up the new folder.
    dll.Log(3, "", none_, none_, none_, none_, "", "ana", "1");

    // The Windows-style path ends up as the folder Log under the install root, where the stamp
    // file Log.Dir is written.
    dll.ArchStay("C:\\CorWin\\Log\\", "Log", "4.0");
    ASSERT_TRUE(fs::exists(root_.path() / "Log" / "Log.Dir"));
    dll.Log(1, "", none_, none_, none_, none_, "", "ana", "1");
    EXPECT_EQ(dll.activityLog().path(), root_.path() / "Log" / "Corvana.Log");
    EXPECT_TRUE(fs::exists(root_.path() / "Log" / "Corvana.Log"));
}

TEST_F(ActivityLogTest, ArchStayRewritesTheWholeStamp) {
    const std::string folder = (root_.path() / "Nueva").string() + "/";
    // Two stamps in a row on a folder that does not exist yet: the first makes the folder, the
    // second replaces the whole file rather than appending.
    ArchStay(folder, "Sistema", "1.0");
    ArchStay(folder, "Sistema", "2.0");
    std::vector<std::string> expected{""};
    for (const std::string& line : toolbox::stampBanner()) expected.push_back(line);
    expected.push_back("");
    expected.push_back("***** «Corvana 2», Versión: 2.0 " + std::string(kDateText) + " *****");
    expected.push_back("");
    // Expected 20 lines: a blank, the 16 stamp banner lines, a blank, the header carrying only the
    // second version, and a final blank.
    EXPECT_EQ(linesOf(root_.path() / "Nueva" / "Sistema.Dir"), expected);
    EXPECT_EQ(expected.size(), 20u);
    // Indices 1 to 16 are the stamp banner lines, each 60 characters long by Len.
    for (size_t i = 1; i <= 16; ++i) EXPECT_EQ(Len(expected[i]), 60) << i;
}

TEST_F(ActivityLogTest, ArchStayReportsAFolderThatCannotBeMade) {
    // A file stands where a folder of the path should be.
    test_support::putBytes(root_.path() / "archivo", "x");
    // The folder under a plain file cannot be made, and ArchStay raises PathNotFound rather than
    // staying silent like the log.
    EXPECT_EQ(
        errorOf([&] { ArchStay((root_.path() / "archivo" / "sub").string() + "/", "L", "1"); }),
        err::PathNotFound);
}

TEST_F(ActivityLogTest, FailuresAreSilent) {
    // No install root folder: the start fails and leaves the log closed.
    setInstallRoot(root_.path() / "falta");
    // The start fails because the root folder is missing; errorOf returning 0 shows nothing is
    // raised.
    ActivityLog log;
    EXPECT_EQ(errorOf([&] { log.Log(1, "", none_, none_, none_, none_, "", "ana", "1"); }), 0);
    EXPECT_FALSE(log.isOpen());

    // A log file that cannot be opened for writing.
    setInstallRoot(root_.path());
    // A folder at the log's path makes the open for writing fail.
    fs::create_directory(rootLog());
    EXPECT_EQ(errorOf([&] { log.Log(1, "", none_, none_, none_, none_, "", "ana", "1"); }), 0);
    EXPECT_FALSE(log.isOpen());
}

// Both instances append to the same root log at the same time; each activity line must come out as
// one whole line of a single writer.
TEST_F(ActivityLogTest, TwoInstancesAppendingAtOnceKeepTheirLinesWhole) {
    ActivityLog a, b;
    a.Log(1, "", none_, none_, none_, none_, "", "uno", "1");
    b.Log(1, "", none_, none_, none_, none_, "", "dos", "1");
    // A 300-character comment per line leaves the two writers plenty of room to interleave within
    // a line.
    const std::string comment(300, 'c');
    auto writer = [&](ActivityLog& log, const char* user) {
        for (int i = 0; i < 200; ++i) {
            Variant item(comment), none;
            log.Log(2, "M", none, none, none, item, "", user, "1");
        }
    };
    std::thread first(writer, std::ref(a), "uno");
    std::thread second(writer, std::ref(b), "dos");
    first.join();
    second.join();
    int activity = 0;
    for (const std::string& line : linesOf(rootLog())) {
        // Only activity lines contain ", M, "; the banner and the start lines are skipped.
        if (line.find(", M, ") == std::string::npos) continue;
        ++activity;
        EXPECT_TRUE(line == "uno, M, " + comment + ",  " + kStamp ||
                    line == "dos, M, " + comment + ",  " + kStamp);
    }
    // 2 writers × 200 lines: none lost and none split into pieces.
    EXPECT_EQ(activity, 400);
}

// Caller-supplied text never starts a line of its own: a CR or LF in any
// item, the module or the user is written as a blank.
TEST_F(ActivityLogTest, LineBreaksInTheCallersTextsAreWrittenAsBlanks) {
    // The log is started first, so its file holds the banner and start line before the activity
    // line under test.
    ActivityLog log;
    log.Log(1, "", none_, none_, none_, none_, "", "ana", "1");
    Variant comment("Cierre\r\npepe: Inicia el Uso de Corvana."), employee("00\n42");
    log.Log(2, "Nom\rina", employee, none_, none_, comment, "", "ana\r\n", "1");
    EXPECT_EQ(
        linesOf(rootLog()).back(),
        "ana  , Nom ina, 00 42, Cierre  pepe: Inicia el Uso de Corvana.,  " + std::string(kStamp));
    // 12 banner lines, a blank, the header, a blank, the start line and the activity line make 17:
    // the breaks added no line.
    EXPECT_EQ(linesOf(rootLog()).size(), 17u);
}

// What another user may put in the place of the log or of a stamp file, in a
// folder of theirs, as the superuser's programs meet it. Nothing is ever
// written or made at the far end of a link: the log stays closed; a stamp
// takes the place of the link with a file of its own.
class PlacesOfOtherUsers : public ActivityLogTest {
  protected:
    void SetUp() override {
        ActivityLogTest::SetUp();
        // The other user's file: only its owner may read or write it, in a
        // folder only its owner may open.
        fs::permissions(victim_.path(), fs::perms::owner_all);
        // The secret's bytes are checked after every attempt to show that no write reached it.
        test_support::putBytes(secret(), "Clave=raiz\r\n");
        fs::permissions(secret(), fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directory(root_.path() / "Horas");
        fs::create_directory(root_.path() / "Utiles");
    }
    fs::path secret() const { return victim_.path() / "clave.ini"; }
    // Target of the dangling link; it must never come into existence.
    fs::path nowhere() const { return victim_.path() / "nuevo.txt"; }

    test_support::TempFolder victim_{"hours_victim"};
};

// Each of the three places is tried with each of the four kinds of entry, one at a time.
TEST_F(PlacesOfOtherUsers, NoLinkOrFifoCarriesTheLogOrAStamp) {
    enum class Kind { SymbolicLink, DanglingLink, HardLink, Fifo };
    const struct {
        const char* what;
        Kind kind;
    } kinds[] = {{"a symbolic link", Kind::SymbolicLink},
                 {"a dangling link", Kind::DanglingLink},
                 {"a hard link", Kind::HardLink},
                 {"a FIFO", Kind::Fifo}};
    const struct {
        const char* what;
        fs::path file;
        bool stamp;
        std::function<void()> write;
    } files[] = {
        {"the activity log", root_.path() / "Corvana.Log", false,
         [&] {
             ActivityLog log;
             log.Log(1, "", none_, none_, none_, none_, "", "ana", "1");
             // A link or FIFO at the log's path keeps the log closed; the mode 2 call then checks
             // that a closed log writes nothing there either.
             EXPECT_FALSE(log.isOpen());
             Variant comment("escrito");
             log.Log(2, "M", none_, none_, none_, comment, "", "ana", "1");
         }},
        {"the hours library's stamp", root_.path() / "Horas" / "Horas.Dir", true,
         [&] { ArchStay("C:\\CorWin\\Horas\\", "Horas", "1.0"); }},
        {"the utility library's stamp", root_.path() / "Utiles" / "Utiles.Dir", true,
         [&] { toolbox::ArchStay("C:\\CorWin\\Utiles\\", "Utiles", "1.0", "QNS"); }},
    };
    for (const auto& file : files) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(file.what) + " as " + kind.what);
            // Made by another user in a folder of theirs.
            test_support::runUnprivileged({root_.path()}, [&] {
                switch (kind.kind) {
                    case Kind::SymbolicLink:
                        fs::create_symlink(secret(), file.file);
                        break;
                    case Kind::DanglingLink:
                        fs::create_symlink(nowhere(), file.file);
                        break;
                    case Kind::HardLink:
                        // Where the kernel lets another user link to it at all.
                        (void)::link(secret().c_str(), file.file.c_str());
                        break;
                    case Kind::Fifo:
                        ASSERT_EQ(::mkfifo(file.file.c_str(), 0666), 0);
                        break;
                }
            });
            // A skip or a failed FIFO creation ends the whole test, not just this case.
            if (IsSkipped() || HasFatalFailure()) return;
            // Where it did not, the hard link is made here, as a laxer system
            // would let it be made.
            if (kind.kind == Kind::HardLink && !fs::exists(fs::symlink_status(file.file)))
                fs::create_hard_link(secret(), file.file);
            std::optional<test_support::FifoGuard> fifo;
            // Held only while the write runs and released before the files are checked.
            if (kind.kind == Kind::Fifo) fifo.emplace(file.file);

            // Whatever stands at the path, the write raises no error.
            EXPECT_EQ(errorOf(file.write), 0);

            fifo.reset();
            EXPECT_EQ(bytesOf(secret()), "Clave=raiz\r\n");
            EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere())));
            // For a stamp the link itself is replaced: a regular file with a link count of 1, so
            // it shares nothing with the secret, and it holds the new version text.
            if (file.stamp) {
                // The link, and only the link, went: a stamp of its own stands there.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file.file)));
                EXPECT_EQ(fs::hard_link_count(file.file), 1u);
                EXPECT_NE(cp1252ToUtf8(bytesOf(file.file)).find("1.0"), std::string::npos);
            }
            // Cleared so the next kind starts with nothing at the path.
            fs::remove(file.file);
        }
    }
}

}  // namespace
}  // namespace corwin::hours
