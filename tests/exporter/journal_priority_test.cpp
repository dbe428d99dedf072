// Lines written to the system journal carry their priority ("<3>" error,
// "<4>" warning, "<6>" info) and lines written anywhere else carry none: the
// buffer that prefixes them, then the program itself with its output taken
// for the journal stream.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <sstream>

#include "exporter_program.h"
#include "runtime/journal_stream.h"
#include "runtime/scope_guard.h"
#include "runtime/text_file.h"
#include "tests/mail/smtp_test_server.h"
#include "tests/support/test_support.h"
#include "toolbox/core/cipher.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin {
namespace {

// The text without the priorities at its line starts.
std::string withoutPrefixes(const std::string& text) {
    return std::regex_replace(text, std::regex("(^|\n)<[0-9]>"), "$1");
}

TEST(JournalLineBufferTest, EveryLineStartsWithItsPriorityOnlyOnTheJournal) {
    using W = std::function<void(std::ostream&)>;
    const struct {
        const char* name;
        W write;
        const char* journal;
    } cases[] = {
        {"a line with no priority given is info", [](std::ostream& o) { o << "Reloj 1 de 2\n"; },
         "<6>Reloj 1 de 2\n"},
        {"a line in pieces, flushed between them, gets one prefix",
         [](std::ostream& o) {
             o << logPriority(LogPriority::Error) << "Pakto_eMail: Reloj " << 2 << std::flush;
             o << " (127.0.0.2)" << std::flush;
             o.put(':');
             o.flush();
             o << " Conexión FALLIDA\n" << std::flush;
         },
         "<3>Pakto_eMail: Reloj 2 (127.0.0.2): Conexión FALLIDA\n"},
        {"a priority holds for its line only",
         [](std::ostream& o) {
             o << logPriority(LogPriority::Warning) << "apartados\n"
               << "Resumen\n"
               << logPriority(LogPriority::Error) << "ERROR\n";
         },
         "<4>apartados\n<6>Resumen\n<3>ERROR\n"},
        {"several lines in one write are each prefixed",
         [](std::ostream& o) { o << logPriority(LogPriority::Error) << "uno\ndos\n"; },
         "<3>uno\n<6>dos\n"},
        {"a priority given in the middle of a line is the next line's",
         [](std::ostream& o) { o << "a" << logPriority(LogPriority::Error) << "b\nc\nd\n"; },
         "<6>ab\n<3>c\n<6>d\n"},
        {"writeLines gives every line the priority, an empty one too",
         [](std::ostream& o) {
             writeLines(o, LogPriority::Error,
                        "[ Error al enviar el eMail ] (critical) a\n\n-> OK\n");
             o << "después\n";
         },
         "<3>[ Error al enviar el eMail ] (critical) a\n<3>\n<3>-> OK\n<6>después\n"},
        {"a line left open has its prefix and nothing more",
         [](std::ostream& o) { o << "a\n"
                                 << logPriority(LogPriority::Warning) << "b"; },
         "<6>a\n<4>b"},
        {"nothing written, nothing prefixed",
         [](std::ostream& o) { o << logPriority(LogPriority::Error) << "" << std::flush; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream target;
        JournalLineBuffer buffer(*target.rdbuf());
        std::ostream journal(&buffer);
        c.write(journal);
        EXPECT_TRUE(journal.good());
        EXPECT_EQ(target.str(), c.journal);

        // Anywhere else the very same text, untouched.
        std::ostringstream plain;
        c.write(plain);
        EXPECT_EQ(plain.str(), withoutPrefixes(c.journal));
    }
}

TEST(JournalLineBufferTest, OnlyTheDeviceAndInodeOfTheDescriptorNameItsStream) {
    test_support::TempFolder folder{"journal_stream"};
    const std::filesystem::path file = folder.file("out", "");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto closed = onScopeExit([&] { ::close(fd); });
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    const std::string device = std::to_string(st.st_dev), inode = std::to_string(st.st_ino);

    EXPECT_TRUE(namesStream(device + ":" + inode, fd));
    for (const std::string& other :
         {device + ":" + std::to_string(st.st_ino + 1), std::to_string(st.st_dev + 1) + ":" + inode,
          device + ":" + inode + "x", device + inode, ":" + inode, device + ":", std::string(),
          "-" + device + ":" + inode}) {
        EXPECT_FALSE(namesStream(other, fd)) << other;
    }
    // A descriptor that is not open names nothing.
    EXPECT_FALSE(namesStream(device + ":" + inode, -1));
}

}  // namespace

namespace exporter::mail {
namespace {

// One run of the program against a terminal that answers and one that
// refuses, the mail server's port closed: its standard output and standard
// error (one file) with JOURNAL_STREAM as given.
class JournalPriorityProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<terminal::TerminalConfig> terminals(2);
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            terminals[i].address = addresses_[i];
            terminals[i].number = static_cast<std::int32_t>(i + 1);
            terminals[i].model = "ABC123";
            terminals[i].records = terminal::generateRecords(3);
        }
        terminals[1].fault = terminal::Fault::Refuse;
        emulator_ = std::make_unique<terminal::Emulator>(terminals, 4370);
        writeTextLines(
            root_ / "CorSetUp.Ini",
            {"[SetUp.System]", "Opción 0=nomina@example.com", "[SetUp.Mail]", "Servidor=127.0.0.1",
             "Puerto=" + std::to_string(closedPort()), "Usuario=" + std::string(kUser),
             "Clave=" + toolbox::Encripta(kPassword), "[Relojes]", "Reloj_01=01-ABC123"});
        test_support::putBytes(root_ / "IPs.txt",
                               addresses_[0] + " Entrada\n" + addresses_[1] + " Oficinas\n");
    }

    // The output's lines; `journalStream` of the output file's own device and
    // inode when `named`, else of another file's.
    std::vector<std::string> run(bool named) {
        const std::filesystem::path output = output_.file("out.txt", "");
        const std::filesystem::path other = output_.file("other.txt", "");
        struct stat st {};
        EXPECT_EQ(::stat((named ? output : other).c_str(), &st), 0);
        const pid_t pid = test_support::startExporter(
            root_.path(), output, {},
            {"JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)});
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The mail could not go: the run ends with status 5.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;
        std::vector<std::string> lines;
        std::istringstream text(test_support::bytesOf(output));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // Each test of the suite has terminals of its own, so that ctest may run
    // them at the same time.
    const std::string host_ =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .rfind("AnotherStream", 0) == 0
            ? "127.0.4.6"
            : "127.0.4.8";
    const std::vector<std::string> addresses_{host_ + "1", host_ + "2"};
    test_support::TempFolder root_{"journal_priority"};
    test_support::TempFolder output_{"journal_priority_output"};
    std::unique_ptr<terminal::Emulator> emulator_;
};

// The priority at the start of the line that holds `piece`, or "" when no
// line holds it.
std::string priorityOf(const std::vector<std::string>& lines, const std::string& piece) {
    for (const std::string& line : lines) {
        if (line.find(piece) != std::string::npos) return line.substr(0, 3);
    }
    return "";
}

TEST_F(JournalPriorityProgramTest, OnTheJournalStreamEachLineCarriesItsPriority) {
    const std::vector<std::string> lines = run(true);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_search(line, std::regex("^<[346]>"))) << line << "\n" << all;
    }
    const struct {
        std::string piece;
        const char* priority;
    } expected[] = {
        {"Relojes declarados: 2", "<6>"},
        {"  1. 127.0.4.81 Entrada", "<6>"},
        {"  2. 127.0.4.82 Oficinas", "<6>"},
        {"Reloj 1 de 2 (127.0.4.81 «Entrada», número ", "<6>"},
        {"): leído y borrado", "<6>"},
        // The terminal that was not read: its failed connection and its outcome.
        {"Pakto_eMail: Reloj 2 (127.0.4.82 «Oficinas»): Conexión FALLIDA", "<3>"},
        {"Reloj 2 de 2 (127.0.4.82 «Oficinas»): falló la conexión", "<3>"},
        // The failed mail's message, its answer line too.
        {"[ Error al enviar el eMail ] (critical) ERROR: ", "<3>"},
        {"-> OK", "<3>"},
        // A summary that names a failed terminal.
        {"Resumen: 2 relojes, 1 leídos, 1 con falla (127.0.4.82)", "<4>"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(priorityOf(lines, e.piece), e.priority) << e.piece << "\n" << all;
}

TEST_F(JournalPriorityProgramTest, AnotherStreamNamedGetsNoPrefix) {
    const std::vector<std::string> lines = run(false);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(all.find("Pakto_eMail: Reloj 2 (" + addresses_[1] + " «Oficinas»): Conexión FALLIDA"),
              std::string::npos)
        << all;
    for (const std::string& line : lines) {
        EXPECT_FALSE(std::regex_search(line, std::regex("^<[0-9]>"))) << line;
    }
}

}  // namespace
}  // namespace exporter::mail
}  // namespace corwin
