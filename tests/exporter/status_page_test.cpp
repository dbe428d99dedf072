// The status page of Pagina=: its text over a fixed history and a fixed
// "now", the escaping of every text that comes from a file, the chart, the
// atomic writer (also when the writer is killed), and the page a run writes.

#include "exporter/report/status_page.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exporter/report/run_history.h"
#include "exporter/report/run_records.h"
#include "exporter_test_support.h"
#include "runtime/scope_guard.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::exporter::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using O = TerminalOutcome;

WallClock::time_point at(const char* iso) {
    return parseIsoMoment(iso).value();
}

// Days and times on the page are those of a fixed zone six hours behind UTC.
class FixedZone {
  public:
    FixedZone() {
        if (const char* tz = std::getenv("TZ")) before_ = tz;
        ::setenv("TZ", "CST6", 1);
        ::tzset();
    }
    ~FixedZone() {
        if (before_) {
            ::setenv("TZ", before_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    FixedZone(const FixedZone&) = delete;
    FixedZone& operator=(const FixedZone&) = delete;

  private:
    std::optional<std::string> before_;
};

TerminalReport terminal(int position, const std::string& address, const std::string& description,
                        O outcome, std::int64_t records, const std::string& site = "") {
    TerminalReport t;
    t.position = position;
    t.line = address + " " + description;
    t.name = address;
    t.address = address;
    t.description = description;
    t.site = site;
    t.outcome = outcome;
    t.records = records;
    if (outcome == O::Read) t.left = 0;
    if (outcome == O::Refused) t.reason = "el reloj rechazó la conexión";
    return t;
}

RunReport run(const char* start, std::optional<int> status, std::vector<TerminalReport> terminals,
              MailResult mail = MailResult::Sent) {
    RunReport r;
    r.start = at(start);
    r.end = r.start + seconds(40);
    r.status = status;
    r.declared = static_cast<int>(terminals.size());
    r.mail = mail;
    r.terminals = std::move(terminals);
    return r;
}

const std::string kHostile = "<script>alert(\"x\")</script> & 'Caja'";
const WallClock::time_point kNow = at("2026-12-13T12:00:00-06:00");

// Two sites; the second terminal's description is hostile, the third
// refuses since yesterday and its clock runs fast.
std::vector<RunReport> twoSites() {
    std::vector<RunReport> h;
    h.push_back(run("2026-11-01T08:00:00-06:00", 0,
                    {terminal(1, "127.0.0.71", "Entrada", O::Read, 99, "Matriz")}));
    h.push_back(run("2026-12-12T08:00:00-06:00", 0,
                    {terminal(1, "127.0.0.71", "Entrada", O::Read, 7, "Matriz"),
                     terminal(2, "127.0.0.72", kHostile, O::Read, 3, "Matriz"),
                     terminal(3, "127.0.0.73", "Oficinas", O::Read, 2, "Sucursal")}));
    h.push_back(run("2026-12-13T08:00:00-06:00", 6,
                    {terminal(1, "127.0.0.71", "Entrada", O::Read, 5, "Matriz"),
                     terminal(2, "127.0.0.72", kHostile, O::Read, 0, "Matriz"),
                     terminal(3, "127.0.0.73", "Oficinas", O::Refused, 0, "Sucursal")},
                    MailResult::NotSent));
    h.back().problems = {"ERROR: 1000 - Reloj 127.0.0.73: el reloj rechazó la conexión"};
    h.back().mailFailure = "ERROR: 5 - el servidor <mx> no contesta";
    TerminalHealth& health = h.back().terminals[0].health;
    health.clock = ClockReading{{2026, 12, 13, 8, 5, 12}, 312};
    health.clockWarning = true;
    health.stored = 850;
    health.capacity = 1000;
    return h;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(StatusPage, EscapesEveryTextFromAFile) {
    const struct {
        std::string text;
        std::string html;
    } cases[] = {
        {"Entrada norte", "Entrada norte"},
        {"Almacén ñ", "Almacén ñ"},
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {"a \"b\" & 'c'", "a &quot;b&quot; &amp; &#39;c&#39;"},
        {"&amp;", "&amp;amp;"},
        {std::string("Caja\x01\xE9"), "Caja \xEF\xBF\xBD"},  // a control byte, a byte not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(htmlEscaped(c.text), c.html) << c.text;
}

// An alert of a run with `status` and `terminals`, sent at `when`.
AlertState alertOf(int status, std::vector<AlertedTerminal> terminals,
                   WallClock::time_point when) {
    AlertState state;
    state.status = status;
    state.terminals = std::move(terminals);
    state.alerted = state.reminded = when;
    return state;
}

TEST(StatusPage, TellsTheLastRunEachTerminalBySiteTheMailsAndTheAlert) {
    const FixedZone zone;
    ExporterSettings settings;
    settings.alertAddress = "sistemas@example.com";
    AlertStateReading alert;
    alert.state = alertOf(6, {{3, "127.0.0.73", O::Refused, false, false}},
                          at("2026-12-13T08:01:00-06:00"));
    const std::string page = statusPageHtml(twoSites(), alert, settings, kNow, "nomina-srv");

    // Its own time of writing, and the last run.
    EXPECT_NE(page.find("Página escrita el <time datetime=\"2026-12-13T12:00:00-06:00\">"
                        "2026-12-13 12:00:00 (UTC-0600)</time> en nomina-srv"),
              std::string::npos);
    EXPECT_NE(page.find("estado 6: "), std::string::npos);
    EXPECT_NE(page.find("<dt>Inicio</dt><dd>2026-12-13 08:00</dd>"), std::string::npos);
    // Site by site, each terminal a row; problems in words as well as colour.
    const std::size_t matriz = page.find("<h3>Sitio Matriz (2 relojes)");
    const std::size_t sucursal = page.find("<h3>Sitio Sucursal (1 reloj)");
    ASSERT_NE(matriz, std::string::npos);
    ASSERT_NE(sucursal, std::string::npos);
    EXPECT_LT(matriz, sucursal);
    EXPECT_EQ(count(page, "<tr class=\""), 3u);
    EXPECT_NE(page.find("<tr class=\"falla\"><td><span class=\"marca falla\">Falla</span><br/>"
                        "no se leyó<br/>sin leer hace más de un día</td><td>3</td><td "
                        "class=\"texto\">Oficinas</td><td>127.0.0.73</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<tr class=\"atencion\"><td><span class=\"marca atencion\">Atención</span>"
                        "<br/>hora fuera del límite</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"atencion\">+312 s</td><td>85 % (850 de 1000)</td>"),
              std::string::npos);
    // The refusing terminal was last read yesterday.
    EXPECT_NE(page.find("2026-12-12 08:00<br/>hace 1 día"), std::string::npos);
    // The mails and the alert.
    EXPECT_NE(page.find("NO enviado</span></td><td class=\"texto\">ERROR: 5 - el servidor "
                        "&lt;mx&gt; no contesta"),
              std::string::npos);
    EXPECT_NE(page.find("Aviso pendiente"), std::string::npos);
    EXPECT_NE(page.find("<li>Reloj 3 (127.0.0.73): "), std::string::npos);
    // The hostile description is text wherever it shows, and the page runs nothing.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;Caja&#39;"),
              std::string::npos);
    // Self-contained: nothing is fetched from anywhere.
    for (const char* outside : {"src=", "href=", "@import", "url("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
}

TEST(StatusPage, SaysWhatItDoesNotKnow) {
    const FixedZone zone;
    const std::string empty = statusPageHtml({}, {}, ExporterSettings{}, kNow, "h");
    EXPECT_NE(empty.find("El historial no tiene ninguna corrida todavía."), std::string::npos);
    EXPECT_NE(empty.find("Ninguna corrida del historial llegó a visitar relojes."),
              std::string::npos);
    EXPECT_NE(empty.find("No se envían avisos por correo"), std::string::npos);
    AlertStateReading unreadable;
    unreadable.problem = "no es JSON <roto>";
    const std::string page = statusPageHtml(twoSites(), unreadable, ExporterSettings{}, kNow, "h");
    EXPECT_NE(page.find("El estado de los avisos no se pudo leer: no es JSON &lt;roto&gt;"),
              std::string::npos);

    // An alert no channel could tell is not shown as sent; one a channel
    // missed says which.
    ExporterSettings both;
    both.alertAddress = "sistemas@example.com";
    both.alertCommand = {"/usr/local/bin/avisar", "--sala", "relojes"};
    AlertStateReading untold;
    untold.state = alertOf(6, {}, at("2026-12-13T08:01:00-06:00"));
    untold.state->told = false;
    untold.state->missed = at("2026-12-13T08:01:00-06:00");
    untold.state->missedBy = {AlertChannel::Mail, AlertChannel::Command};
    const std::string missed = statusPageHtml(twoSites(), untold, both, kNow, "h");
    EXPECT_NE(missed.find("También se dan a la orden /usr/local/bin/avisar"), std::string::npos);
    EXPECT_NE(missed.find("NO se pudo enviar el 2026-12-13 08:01; lo envía la próxima corrida"),
              std::string::npos);
    EXPECT_EQ(missed.find("enviado el"), std::string::npos);
    untold.state->told = true;
    untold.state->missedBy = {AlertChannel::Mail};
    const std::string halfTold = statusPageHtml(twoSites(), untold, both, kNow, "h");
    EXPECT_NE(halfTold.find("No lo recibió el correo de Aviso= (falló el 2026-12-13 08:01)"),
              std::string::npos);
}

// One bar per terminal and local day with records, within the last 30 days:
// the entry of November is out, a day's runs add up, and the day is the
// local one (a run at 23:30 local time is 05:30 UTC of the next day).
TEST(StatusPage, TheChartHasABarPerTerminalAndDayWithRecords) {
    const FixedZone zone;
    std::vector<RunReport> h = twoSites();
    h.insert(h.end() - 1, run("2026-12-12T23:30:00-06:00", 0,
                              {terminal(1, "127.0.0.71", "Entrada", O::Read, 4, "Matriz")}));
    const std::string svg = recordsChartSvg(h, terminalStates(h), kNow);
    EXPECT_EQ(count(svg, "<rect class=\"barra\""), 4u);
    EXPECT_NE(svg.find("<title>Reloj 1 · Entrada, 2026-12-12: 11 registros</title>"),
              std::string::npos);
    EXPECT_NE(svg.find("<title>Reloj 1 · Entrada, 2026-12-13: 5 registros</title>"),
              std::string::npos);
    EXPECT_NE(svg.find("máx. 11 · total 16"), std::string::npos);
    EXPECT_NE(svg.find(">2026-11-14</text>"), std::string::npos);
    EXPECT_EQ(svg.find("2026-11-01"), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_NE(svg.find("Reloj 2 · &lt;script&gt;"), std::string::npos);
}

class StatusPageFile : public ::testing::Test {
  protected:
    test_support::TempFolder folder_{"status_page"};
    fs::path file_ = folder_.path() / "estado.html";

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            if (entry.path() != file_) names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(StatusPageFile, IsReadableByAllWhateverTheUmaskAndRefusesALink) {
    const mode_t before = ::umask(077);
    const auto restore = onScopeExit([before] { ::umask(before); });
    writeStatusPageFile(file_, "uno");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(readFileBytes(file_), "uno");

    const fs::path target = folder_.file("otro.txt", "no tocar");
    fs::remove(file_);
    fs::create_symlink(target, file_);
    EXPECT_THROW(writeStatusPageFile(file_, "dos"), VbError);
    EXPECT_EQ(readFileBytes(target), "no tocar");
    EXPECT_TRUE(fs::is_symlink(file_));
}

// A writer killed at any moment leaves the old page or the new one, never
// part of one; the temporary file it may leave goes with the next write.
TEST_F(StatusPageFile, AWriterKilledAtAnyMomentLeavesOneWholePage) {
    // Pages of some size, so a kill falls inside a write as well as between.
    const std::string first = "<p>primera</p>\n" + std::string(256 * 1024, 'a');
    const std::string second = "<p>segunda</p>\n" + std::string(300 * 1024, 'b');
    writeStatusPageFile(file_, first);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = 0;; ++n) {
                try {
                    writeStatusPageFile(file_, n % 2 ? first : second);
                } catch (const std::exception&) {
                    ::_exit(3);
                }
            }
        }
        // Killed after a different number of writes each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * round + 1));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
        const std::string read = readFileBytes(file_);
        EXPECT_TRUE(read == first || read == second) << read.substr(0, 20) << " " << read.size();
    }
    writeStatusPageFile(file_, first);
    EXPECT_EQ(readFileBytes(file_), first);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Another's temporary file, or one of a writer still there, stays.
TEST_F(StatusPageFile, LeavesTheTemporaryFilesOfALiveWriter) {
    const std::string live = ".estado.html.tmp" + std::to_string(::getppid()) + "_0_1_0";
    const std::string other = ".otro.html.tmp999999999_0_1_0";
    folder_.file(live, "x");
    folder_.file(other, "x");
    writeStatusPageFile(file_, "uno");
    std::vector<std::string> left = leftovers();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{live, other}));
}

class StatusPageRun : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        writeConfig();
    }
    FakeLink device_;
    RecordingMailer mailer_;
};

// A run, a check and a test mail each write the page; one that cannot be
// written is logged and changes nothing else.
TEST_F(StatusPageRun, EveryRunCheckAndTestMailWritesThePage) {
    writeExporterSetting("Pagina", "web/estado.html");
    fs::create_directories(at("web"));
    writeList({"127.0.0.5 Entrada <b>"});
    device_.terminals.push_back(
        fakeTerminal("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")}));
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Finished);
    const std::string page = readFileBytes(at("web/estado.html"));
    EXPECT_NE(page.find("<td class=\"texto\">Entrada &lt;b&gt;</td><td>127.0.0.5</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<rect class=\"barra\""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(at("web/estado.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    for (const RunKind kind : {RunKind::Check, RunKind::TestMail}) {
        SCOPED_TRACE(std::string(kindText(kind)));
        fs::remove(at("web/estado.html"));
        RunReport report;
        report.kind = kind;
        report.start = report.end = WallClock::now();
        report.status = 0;
        const ExporterSettings settings = readExporterSettings(at("CorSetUp.Ini"));
        keepRunRecords(report, settings, mailer_, diagnostics_);
        EXPECT_NE(readFileBytes(at("web/estado.html"))
                      .find("al terminar la " + std::string(kindText(kind)) + " que empezó"),
                  std::string::npos);
    }

    writeExporterSetting("Pagina", "sin_carpeta/estado.html");
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Finished);
    const auto log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.find("La página de estado " + at("sin_carpeta/estado.html").string() +
                         " (Pagina= de [Exportador]) NO se pudo escribir; ") != std::string::npos;
    }));
}

}  // namespace
}  // namespace corwin::exporter::testing
