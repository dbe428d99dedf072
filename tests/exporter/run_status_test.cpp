// --status: the table and the JSON document over a fixed history and a fixed
// "now", and the program itself on an install root holding a history.

#include "exporter/report/run_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "exporter/program/run_lock.h"
#include "exporter/report/run_history.h"
#include "exporter_program.h"
#include "runtime/scope_guard.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace corwin::exporter {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using std::chrono::seconds;

// Parses a hand-written ISO moment that carries its own offset, so the result is the same whatever
// the machine's zone; value() is taken without a check because each text here is fixed.
WallClock::time_point at(const char* iso) {
    return parseIsoMoment(iso).value();
}

// Local times in the texts are those of a fixed zone six hours behind UTC,
// whatever zone the machine is in.
class FixedZone {
  public:
    // Keeps any TZ already set, so the destructor can put it back, then sets the POSIX zone
    // string. tzset() must follow, or the C library's local-time calls go on using the zone they
    // loaded before.
    FixedZone() {
        if (const char* tz = std::getenv("TZ")) before_ = tz;
        ::setenv("TZ", "CST6", 1);
        ::tzset();
    }
    // Restores TZ, or removes it when none was set before, and calls tzset() again so later tests
    // see the machine's own zone.
    ~FixedZone() {
        if (before_) {
            ::setenv("TZ", before_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // Not copyable, so only one object restores TZ; a copy would restore it a second time, and
    // possibly out of order.
    FixedZone(const FixedZone&) = delete;
    FixedZone& operator=(const FixedZone&) = delete;

  private:
    // Empty when TZ was unset, which is different from TZ set to an empty text; the destructor
    // treats the two cases differently.
    std::optional<std::string> before_;
};

// Builds one terminal's entry. When the address is empty, the name is the line's first word:
// "almacen Patio" gives "almacen". A line with no space gives the whole line, since find returns
// npos and substr then takes everything.
TerminalReport terminal(int position, const std::string& line, const std::string& address,
                        std::optional<std::int32_t> number, TerminalOutcome outcome,
                        const std::string& reason = "", std::int64_t records = 0,
                        std::int64_t setAside = 0) {
    TerminalReport t;
    t.position = position;
    t.line = line;
    t.name = address.empty() ? line.substr(0, line.find(' ')) : address;
    t.address = address;
    t.number = number;
    t.outcome = outcome;
    t.reason = reason;
    t.records = records;
    t.setAside = setAside;
    return t;
}

// The run's end is its start plus lengthSeconds; for example, "2026-12-13T10:00:00-06:00" with 42
// ends at 10:00:42, which the JSON test expects. Every terminal passed in counts as declared.
RunReport entry(RunKind kind, const char* start, std::optional<int> status, int lengthSeconds,
                MailResult mail, std::vector<TerminalReport> terminals) {
    RunReport r;
    r.kind = kind;
    r.start = at(start);
    r.end = r.start + seconds(lengthSeconds);
    r.status = status;
    r.declared = static_cast<int>(terminals.size());
    r.mail = mail;
    r.terminals = std::move(terminals);
    return r;
}

// The terminals' reasons, kept verbatim because the expected texts and the JSON test compare them
// character for character.
const std::string kRefusal = "el reloj rechazó la conexión (nadie escucha en el puerto 4370)";
const std::string kNoAddress = "la línea no tiene una dirección IPv4 válida";

// Three terminals over three days: the first read every time, the second
// read on the first day only and refusing since, the third with no address
// in its list line, never read.
const std::vector<RunReport>& week() {
    // Built once, on the first call, in the order the history file keeps: oldest first. The newest
    // entry, 2026-12-13 10:00, is the run the terminal section of the status text describes.
    static const std::vector<RunReport> history = [] {
        using O = TerminalOutcome;
        // Only the second terminal's outcome varies. It gets the refusal reason only when it was
        // refused, and 4 records only when it was read. The first terminal is always read, with
        // the given record counts, and the third always has an invalid address.
        const auto terminals = [](O second, int records, int setAside) {
            return std::vector<TerminalReport>{
                terminal(1, "127.0.0.5 Entrada", "127.0.0.5", 5, O::Read, "", records, setAside),
                terminal(2, "127.0.0.73 Bodega", "127.0.0.73", 73, second,
                         second == O::Refused ? kRefusal : "", second == O::Read ? 4 : 0),
                terminal(3, "almacen Patio", "", std::nullopt, O::InvalidAddress, kNoAddress)};
        };
        // Five entries: a finished run, a --check, a run that never ended, a run whose mail
        // failed, and an incomplete run.
        std::vector<RunReport> h;
        // The third line came later.
        h.push_back(entry(RunKind::Run, "2026-12-10T08:30:00-06:00", 0, 40, MailResult::Sent,
                          {terminal(1, "127.0.0.5 Entrada", "127.0.0.5", 5, O::Read, "", 3),
                           terminal(2, "127.0.0.73 Bodega", "127.0.0.73", 73, O::Read, "", 4)}));
        // A check with status 6. The first terminal is read here, so the table shows 1/3 for it
        // even though the second terminal gave no answer.
        h.push_back(entry(RunKind::Check, "2026-12-12T10:00:00-06:00", 6, 5, MailResult::Nothing,
                          terminals(O::NoAnswer, 0, 0)));
        // No status means the run never ended, and the text shows "no terminó" with "—" as its
        // duration.
        h.push_back(entry(RunKind::Run, "2026-12-13T09:00:00-06:00", std::nullopt, 0,
                          MailResult::Nothing, terminals(O::NotVisited, 0, 0)));
        // Overrides the read and invalid outcomes the helper gave, so all three terminals are
        // unvisited and the table row shows 0/3.
        for (TerminalReport& t : h.back().terminals) t.outcome = O::NotVisited;
        // Status 5 and 65 seconds, which durationText renders as "1 min 5 s" in the table.
        h.push_back(entry(RunKind::Run, "2026-12-13T09:30:00-06:00", 5, 65, MailResult::NotSent,
                          terminals(O::Refused, 2, 0)));
        // The status text shows this failure only when this run is the last one: the "a refused
        // terminal" case expects no "Correo NO enviado" line once a later run exists.
        h.back().mailFailure = "ERROR: 5 - el servidor de correo no contesta";
        // The latest run: 5 records with 2 set aside, and the second terminal still refused. Its
        // start makes the second terminal's last read the one on the 10th.
        h.push_back(entry(RunKind::Run, "2026-12-13T10:00:00-06:00", 6, 42, MailResult::Sent,
                          terminals(O::Refused, 5, 2)));
        // The first terminal's clock runs fast and its storage fills up.
        TerminalHealth& health = h.back().terminals[0].health;
        // The table renders this reading as "hora +312 s". The counts 850 of 1000 give "memoria 85
        // %", and both warnings add the "AVISO:" prefix.
        health.clock = ClockReading{{2026, 12, 13, 10, 5, 12}, 312};
        health.stored = 850;
        health.capacity = 1000;
        health.clockWarning = health.storageWarning = true;
        return h;
    }();
    return history;
}

// Two hours after the last run started. That run ended at 10:00:42, so its terminals were read
// 7158 s earlier, which agoText shows as "hace 1 h 59 min".
const WallClock::time_point kNow = at("2026-12-13T12:00:00-06:00");

// The history as the program reads it: written with historyLine, read back.
std::vector<RunReport> throughTheFile(const std::vector<RunReport>& history) {
    // Round-trips the reports through historyLine and readHistory, so each test checks what the
    // program reads rather than the structs built here. For example, the JSON test expects no end
    // for the run with no status, even though entry set one.
    test_support::TempFolder folder("run_status");
    std::string bytes;
    for (const RunReport& r : history) bytes += historyLine(r) + "\n";
    return readHistory(folder.file("Historial.jsonl", bytes));
}

// The oldest n entries of the week, read back through the file. n must not exceed the five entries
// week() holds.
std::vector<RunReport> firstOf(std::size_t n) {
    return throughTheFile(std::vector<RunReport>(week().begin(), week().begin() + n));
}

// Worked numbers behind the table: the 12-10 run read 3 + 4 = 7 records from 2 of 2 terminals. The
// second terminal's last read ended 2026-12-10 08:30:40, which is 3 days, 3 h, 29 min and 20 s
// before kNow, hence "hace 3 días" and the "!" mark. The third terminal was never read, so it is
// marked too.
TEST(RunStatus, TheWholeTextOfAWeek) {
    FixedZone zone;
    const std::string expected = R"(Última corrida: 2026-12-13 10:00, 6 incompleta.

Las últimas 5 entradas del historial /raiz/Diario/Historial.jsonl (la más reciente primero):
  Inicio            Duración   Tipo      Estado             Relojes  Registros  Apartados  Correo
  2026-12-13 10:00  42 s       corrida   6 incompleta       1/3      5          2          enviado
  2026-12-13 09:30  1 min 5 s  corrida   5 falló el correo  1/3      2          0          NO enviado
  2026-12-13 09:00  —          corrida   no terminó         0/3      0          0          sin correo
  2026-12-12 10:00  5 s        revisión  6 con fallas       1/3      0          0          sin correo
  2026-12-10 08:30  40 s       corrida   0 terminada        2/2      7          0          enviado
  (Relojes: leídos/declarados.)

Relojes de la corrida del 2026-12-13 10:00 (! = sin leer hace más de un día, o nunca en el historial):
  !  Reloj  Línea              Número  Última lectura    Hace             Hora; memoria                                   Resultado
     1      127.0.0.5 Entrada  5       2026-12-13 10:00  hace 1 h 59 min  AVISO: hora +312 s; memoria 85 % (850 de 1000)  leído y borrado
  !  2      127.0.0.73 Bodega  73      2026-12-10 08:30  hace 3 días      —                                               rechazó la conexión: el reloj rechazó la conexión (nadie escucha en el puerto 4370)
  !  3      almacen Patio      —       nunca             —                —                                               dirección no válida: la línea no tiene una dirección IPv4 válida

ATENCIÓN: 2 relojes no se leyeron en más de un día, o nunca en el historial: Reloj 2 (127.0.0.73, número 73); Reloj 3 (almacen).
)";
    // Asking for 10 runs when the history holds 5 shows all five, and the text says "Las últimas 5
    // entradas".
    EXPECT_EQ(statusText(throughTheFile(week()), "/raiz/Diario/Historial.jsonl", 10, kNow),
              expected);
}

// A list that names sites shows its terminals site by site, in the order the
// list first names each (the lines under no site as one more group), each
// site with its terminals' zones; the JSON document keeps the list's order
// and tells each terminal's site and zone, as the history file keeps them.
TEST(RunStatus, TerminalsAreShownSiteBySite) {
    // Terminals 1 and 3 go under site Norte, and terminal 2 under none. Only terminal 1 gets a
    // zone. The description is the line after its first space, for example "Entrada".
    FixedZone zone;
    std::vector<RunReport> history = week();
    for (RunReport& r : history) {
        for (TerminalReport& t : r.terminals) {
            t.site = t.position == 2 ? "" : "Norte";
            t.zone = t.position == 1 ? "America/Tijuana" : "";
            t.description = t.line.substr(t.line.find(' ') + 1);
        }
    }
    // The history is changed before the round trip, so the site, zone and description also pass
    // through historyLine and readHistory.
    const std::string text =
        statusText(throughTheFile(history), "/raiz/Diario/Historial.jsonl", 10, kNow);
    const std::string expected = R"(
Relojes de la corrida del 2026-12-13 10:00 (! = sin leer hace más de un día, o nunca en el historial):
  !  Reloj  Línea              Número  Última lectura    Hace             Hora; memoria                                   Resultado
  Sitio Norte (2 relojes), zonas America/Tijuana, del equipo:
     1      127.0.0.5 Entrada  5       2026-12-13 10:00  hace 1 h 59 min  AVISO: hora +312 s; memoria 85 % (850 de 1000)  leído y borrado
  !  3      almacen Patio      —       nunca             —                —                                               dirección no válida: la línea no tiene una dirección IPv4 válida
  Sin sitio (1 reloj), zona del equipo:
  !  2      127.0.0.73 Bodega  73      2026-12-10 08:30  hace 3 días      —                                               rechazó la conexión: el reloj rechazó la conexión (nadie escucha en el puerto 4370)

ATENCIÓN: 2 relojes no se leyeron en más de un día, o nunca en el historial: Reloj 3 (almacen «Patio»), sitio Norte; Reloj 2 (127.0.0.73 «Bodega», número 73).
)";
    // Only the terminal section onward is compared; the runs table above it does not change with
    // sites.
    const std::size_t from = text.find("\nRelojes de la corrida");
    ASSERT_NE(from, std::string::npos) << text;
    EXPECT_EQ(text.substr(from), expected);

    // --runs of 3 limits the runs but not the terminals, which are still the last run's three.
    const Json json =
        Json::parse(statusJson(throughTheFile(history), "/raiz/Diario/Historial.jsonl", 3, kNow));
    const Json& terminals = json["terminals"];
    ASSERT_EQ(terminals.size(), 3u);
    // In JSON the terminals stay in position order, 1, 2, 3, unlike the text, which groups 1 and 3
    // under Norte ahead of 2.
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        EXPECT_EQ(terminals[i]["position"], i + 1);
        EXPECT_EQ(terminals[i]["site"], i == 1 ? "" : "Norte");
        EXPECT_EQ(terminals[i]["zone"], i == 0 ? "America/Tijuana" : "");
    }
    EXPECT_EQ(terminals[0]["description"], "Entrada");
}

// Which run counts, what each shows, and how far --runs reaches.
// The first run, its record file left unsent past its schedule.
std::vector<RunReport> overdueFile() {
    // Only the first run: its status stays 0, and the case below expects exit 0 even with the
    // overdue warning.
    std::vector<RunReport> history(week().begin(), week().begin() + 1);
    history.back().mailOverdue = true;
    history.back().problems.push_back(
        "AVISO: el Archivo DIVerivi.Zkm junta registros sin enviarse desde "
        "2026-12-07T07:30:00-06:00");
    return throughTheFile(history);
}

TEST(RunStatus, EachKindOfHistory) {
    FixedZone zone;
    // For each history: the exit status expected from both statusExitCode and the JSON document,
    // and pieces the text must contain or must not contain.
    const struct {
        const char* name;
        std::vector<RunReport> history;
        std::size_t runs;
        int exit;
        std::vector<std::string> shown;  // pieces of the text
        std::vector<std::string> absent;
    } cases[] = {
        {"a finished run",
         firstOf(1),
         10,
         0,
         {"Última corrida: 2026-12-10 08:30, 0 terminada.", "La última entrada del historial",
          "0 terminada"},
         {"no terminó"}},
        {"a --check after it does not count",
         firstOf(2),
         10,
         0,
         {"Última corrida: 2026-12-10 08:30, 0 terminada.", "revisión  6 con fallas"},
         {}},
        {"a run that did not end",
         firstOf(3),
         10,
         1,
         {"Última corrida: 2026-12-13 09:00, no terminó.", "0/3"},
         {}},
        {"the mail failed",
         firstOf(4),
         10,
         1,
         {"Última corrida: 2026-12-13 09:30, 5 falló el correo.", "NO enviado",
          "Correo NO enviado: ERROR: 5 - el servidor de correo no contesta"},
         {}},
        {"a refused terminal",
         firstOf(5),
         10,
         1,
         {"6 incompleta", "rechazó la conexión: " + kRefusal, "hace 3 días"},
         {"Correo NO enviado"}},
        {"--runs keeps the newest",
         firstOf(5),
         2,
         1,
         {"Las últimas 2 entradas", "2026-12-13 10:00", "2026-12-13 09:30"},
         {"2026-12-13 09:00", "revisión"}},
        {"the record file overdue",
         overdueFile(),
         10,
         0,
         {"AVISO: el Archivo DIVerivi.Zkm junta registros sin enviarse desde",
          "ATENCIÓN: el Archivo DIVerivi.Zkm lleva sin enviarse más de lo que permite Envio="},
         {}},
        {"checks only",
         throughTheFile({week()[1]}),
         10,
         1,
         {"Última corrida: ninguna en el historial (solo revisiones con --check).",
          "Ninguna corrida del historial llegó a visitar relojes."},
         {}},
        {"empty",
         {},
         10,
         1,
         {"El historial de corridas /raiz/Historial.jsonl no tiene ninguna entrada",
          "Última corrida: ninguna; estado de salida 1."},
         {"Inicio"}},
    };
    // Each case checks the text, the exit code and the JSON over the same history and the same
    // runs limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusExitCode(c.history), c.exit);
        const std::string text = statusText(c.history, "/raiz/Historial.jsonl", c.runs, kNow);
        for (const std::string& piece : c.shown)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        for (const std::string& piece : c.absent)
            EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;

        const Json json = Json::parse(statusJson(c.history, "/raiz/Historial.jsonl", c.runs, kNow));
        EXPECT_EQ(json["exit_status"], c.exit);
        // The JSON lists at most `runs` entries, fewer when the history is shorter; the empty case
        // gives 0.
        EXPECT_EQ(json["runs"].size(), std::min(c.runs, c.history.size()));
        if (!c.history.empty()) {
            // The JSON runs are newest first, so the first is the history's last entry.
            EXPECT_EQ(json["runs"][0]["start"], isoMoment(c.history.back().start));
        }
        const bool anyRun = std::any_of(c.history.begin(), c.history.end(),
                                        [](const RunReport& r) { return r.kind == RunKind::Run; });
        // last_run is null exactly when the history holds no entry of kind Run; checks alone leave
        // it null.
        EXPECT_EQ(json["last_run"].is_null(), !anyRun);
    }
}

// Asks for 3 runs: the entries from 10:00, 09:30 and 09:00 on the 13th, newest first.
TEST(RunStatus, TheJsonDocumentOfAWeek) {
    FixedZone zone;
    const Json json =
        Json::parse(statusJson(throughTheFile(week()), "/raiz/Diario/Historial.jsonl", 3, kNow));
    EXPECT_EQ(json["history"], "/raiz/Diario/Historial.jsonl");
    EXPECT_EQ(json["now"], "2026-12-13T12:00:00-06:00");
    EXPECT_EQ(json["exit_status"], 1);
    // The newest entry is a run, so last_run is the same object as runs[0].
    EXPECT_EQ(json["last_run"], json["runs"][0]);

    ASSERT_EQ(json["runs"].size(), 3u);
    EXPECT_EQ(json["runs"][0], Json::parse(R"({"kind":"run","start":"2026-12-13T10:00:00-06:00",
                  "end":"2026-12-13T10:00:42-06:00","ended":true,"status":6,
                  "meaning":"incompleta","duration_seconds":42,"declared":3,"read":1,
                  "failed":2,"records":5,"set_aside":2,"mail":"sent","mail_error":"",
                  "mail_overdue":false,"problems":[]})"));
    // runs[2] is the 09:00 run that has no status. The JSON gives null for its end, status and
    // duration rather than values.
    const Json& killed = json["runs"][2];
    EXPECT_EQ(killed["ended"], false);
    EXPECT_TRUE(killed["end"].is_null());
    EXPECT_TRUE(killed["status"].is_null());
    EXPECT_TRUE(killed["duration_seconds"].is_null());
    EXPECT_EQ(killed["meaning"], "no terminó");

    // Each terminal's last read is the end of the latest run that read it. 12:00:00 - 10:00:42 =
    // 7158 s. For the second terminal, the last read ended 2026-12-10T08:30:40, giving 3 days, 3
    // h, 29 min and 20 s.
    const Json& terminals = json["terminals"];
    ASSERT_EQ(terminals.size(), 3u);
    const struct {
        const char* outcome;
        Json lastRead;
        Json secondsSince;
        bool overADay;
    } expected[] = {
        {"read", "2026-12-13T10:00:42-06:00", 7158, false},  // 1 h 59 min 18 s
        {"refused", "2026-12-10T08:30:40-06:00", 3 * 86400 + 3 * 3600 + 29 * 60 + 20, true},
        {"invalid_address", nullptr, nullptr, true},
    };
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(terminals[i]["position"], i + 1);
        EXPECT_EQ(terminals[i]["outcome"], expected[i].outcome);
        EXPECT_EQ(terminals[i]["last_read"], expected[i].lastRead);
        EXPECT_EQ(terminals[i]["seconds_since_read"], expected[i].secondsSince);
        EXPECT_EQ(terminals[i]["unread_over_a_day"], expected[i].overADay);
    }
    EXPECT_EQ(terminals[1]["reason"], kRefusal);
    EXPECT_EQ(terminals[1]["outcome_text"], "rechazó la conexión");
    // The third terminal's line has no address and was given no number, so its number is null.
    EXPECT_TRUE(terminals[2]["number"].is_null());
}

// agoText drops the seconds from one minute up and switches to days at 86400. durationText keeps
// the seconds below an hour and never uses days: 3 days and 2 h shows as 74 h. Negative spans show
// as 0 s.
TEST(RunStatus, HowLongAgoAndHowLong) {
    const struct {
        long long s;
        const char* ago;
        const char* length;
    } cases[] = {
        {-30, "hace 0 s", "0 s"},  // a clock set back
        {59, "hace 59 s", "59 s"},
        {60, "hace 1 min", "1 min"},
        {3599, "hace 59 min", "59 min 59 s"},
        {3600, "hace 1 h", "1 h"},
        {2 * 3600 + 5 * 60 + 9, "hace 2 h 5 min", "2 h 5 min"},
        {86399, "hace 23 h 59 min", "23 h 59 min"},
        {86400, "hace 1 día", "24 h"},
        {3 * 86400 + 7200, "hace 3 días", "74 h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(agoText(seconds(c.s)), c.ago);
        EXPECT_EQ(durationText(seconds(c.s)), c.length);
    }
}

// The program itself.

struct Outcome {
    // Stays -1 when the child did not exit normally, for example when a signal killed it.
    int status = -1;
    std::string output;  // standard output and standard error
};

// Every entry below a folder: its name, kind, size and modification time.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        tree[fs::relative(e.path(), folder).string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return tree;
}

class StatusProgramTest : public ::testing::Test {
  protected:
    // Each call writes to a new numbered file in the output folder, outside the install root. The
    // tests expect the root to stay unchanged, or empty.
    Outcome run(const std::vector<std::string>& args) {
        const fs::path out = output_ / ("out" + std::to_string(++runs_) + ".txt");
        const pid_t pid = test_support::startExporter(root_.path(), out, args);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::bytesOf(out)};
    }
    // Runs ending a moment ago, the latest with `lastStatus`.
    void writeHistory(int lastStatus) {
        const auto now = WallClock::now();
        std::vector<RunReport> h = week();
        for (std::size_t i = 0; i < h.size(); ++i) {
            const auto length = h[i].end - h[i].start;
            h[i].start = now - std::chrono::minutes(30 * (h.size() - i));
            h[i].end = h[i].start + length;
        }
        // Only the latest entry's status changes, and the program's exit status follows it.
        h.back().status = lastStatus;
        fs::create_directories(root_ / "Diario");
        std::string bytes;
        for (const RunReport& r : h) bytes += historyLine(r) + "\n";
        test_support::putBytes(root_ / "Diario" / "Historial.jsonl", bytes);
    }

    test_support::TempFolder root_{"status_program"};
    test_support::TempFolder output_{"status_program_output"};
    int runs_ = 0;
};

TEST_F(StatusProgramTest, ShowsTheHistoryWhileARunHoldsTheLockAndWritesNothing) {
    writeHistory(6);
    std::optional<RunLock> running;
    // The lock is held by this process for the whole test, and the two status runs that follow
    // still work.
    ASSERT_EQ(RunLock::acquire(root_.path(), running), RunLock::Outcome::Held);
    // The snapshot is taken after acquiring the lock, so the comparison at the end shows that
    // --status wrote nothing, the lock included.
    const auto before = treeOf(root_.path());

    const Outcome text = run({"--status"});
    EXPECT_EQ(text.status, 1) << text.output;
    for (const char* piece :
         {"6 incompleta", "no terminó", "revisión", "rechazó la conexión", "127.0.0.5 Entrada",
          "ATENCIÓN: 1 reloj no se leyó en más de un día, o nunca en el historial: Reloj 3 (almacen)."}) {
        EXPECT_NE(text.output.find(piece), std::string::npos) << piece << "\n" << text.output;
    }

    // The "--runs=2" form. The terminals are still all three of the last run, whatever the runs
    // limit.
    const Outcome json = run({"--status", "--json", "--runs=2"});
    EXPECT_EQ(json.status, 1);
    const Json document = Json::parse(json.output);
    EXPECT_EQ(document["exit_status"], 1);
    EXPECT_EQ(document["history"], (root_ / "Diario" / "Historial.jsonl").string());
    EXPECT_EQ(document["runs"].size(), 2u);
    EXPECT_EQ(document["terminals"].size(), 3u);
    // Terminal 1 was read in the run that started 30 minutes ago.
    EXPECT_EQ(document["terminals"][0]["unread_over_a_day"], false);

    EXPECT_EQ(treeOf(root_.path()), before);
}

TEST_F(StatusProgramTest, ItsStatusSaysWhetherTheLastRunEndedZero) {
    // With no history, the root stays empty afterwards: --status creates neither the folder nor
    // the file.
    const Outcome empty = run({"--status"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.output.find("no tiene ninguna entrada"), std::string::npos) << empty.output;
    EXPECT_TRUE(fs::is_empty(root_.path()));

    writeHistory(0);
    // The "--runs 1" form, with the value as a separate argument.
    EXPECT_EQ(run({"--status", "--runs", "1"}).status, 0);
    EXPECT_EQ(run({"--status", "--json"}).status, 0);
    writeHistory(5);
    EXPECT_EQ(run({"--status"}).status, 1);

    // A history that cannot be read is named with its error, not taken for an empty one.
    const fs::path history = root_ / "Diario" / "Historial.jsonl";
    // Replaces the history with a symlink to a file that does not exist, so reading fails. The
    // output must name the error rather than report no entries.
    fs::remove(history);
    fs::create_symlink(output_ / "elsewhere.jsonl", history);
    const Outcome unread = run({"--status"});
    EXPECT_EQ(unread.status, 1);
    EXPECT_NE(unread.output.find("no se puede leer el historial de corridas " + history.string() +
                                 "; ERROR: 75"),
              std::string::npos)
        << unread.output;
}

// A run's note names the run under way while its process is there, and a
// run that did not end once it is gone; the exit status stays the last
// ended run's.
TEST_F(StatusProgramTest, NamesARunUnderWayFromItsNote) {
    // The note is written by this test process, whose pid is alive, so the program sees a run in
    // progress.
    const fs::path folder = root_ / "Diario";
    fs::create_directories(folder);
    RunReport underWay;
    underWay.start = WallClock::now();
    underWay.declared = 3;
    underWay.terminals.resize(3);
    // Only the first terminal has an outcome set, and the output counts 1 of 3 terminals visited.
    underWay.terminals[0].outcome = TerminalOutcome::Read;
    // The note as this process writes it: this process is there.
    noteRunStarted(folder, underWay);
    const std::string mine = "proceso " + std::to_string(::getpid());

    const Outcome first = run({"--status"});
    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.output.find("Corrida en curso: empezó el "), std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("(" + mine + "); 1 de 3 relojes visitados"), std::string::npos)
        << first.output;
    // With a note but no history yet, the text does not say there are no runs.
    EXPECT_EQ(first.output.find("todavía no hay corridas"), std::string::npos) << first.output;

    // A history whose last run ended with 0 gives exit 0 even while a run is in progress.
    writeHistory(0);
    const Outcome text = run({"--status"});
    EXPECT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Corrida en curso"), std::string::npos) << text.output;
    Json document = Json::parse(run({"--status", "--json"}).output);
    EXPECT_EQ(document["under_way"]["running"], true);
    EXPECT_EQ(document["under_way"]["pid"], ::getpid());
    EXPECT_EQ(document["under_way"]["start"], isoMoment(underWay.start));

    // The same note from a process that has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const fs::path note = folder / std::string(kRunUnderWayName);
    std::string bytes = test_support::bytesOf(note);
    const std::string pid = "\"pid\":" + std::to_string(::getpid());
    ASSERT_NE(bytes.find(pid), std::string::npos) << bytes;
    // Puts the ended child's pid in the note. The program then reports an unfinished run, both in
    // the text and with running false in JSON.
    bytes.replace(bytes.find(pid), pid.size(), "\"pid\":" + std::to_string(gone));
    test_support::putBytes(note, bytes);
    const Outcome dead = run({"--status"});
    EXPECT_EQ(dead.output.find("Corrida en curso"), std::string::npos) << dead.output;
    EXPECT_NE(dead.output.find("Corrida sin terminar: la que empezó el "), std::string::npos)
        << dead.output;
    EXPECT_NE(dead.output.find("no terminó"), std::string::npos) << dead.output;
    document = Json::parse(run({"--status", "--json"}).output);
    EXPECT_EQ(document["under_way"]["running"], false);

    // Without the note, under_way is null in JSON.
    fs::remove(note);
    document = Json::parse(run({"--status", "--json"}).output);
    EXPECT_TRUE(document["under_way"].is_null());
}

// Each mistake exits with 2, names its reason and prints the usage. Out-of-range, fractional, word
// and overflowing --runs values are all rejected, each quoted back.
TEST_F(StatusProgramTest, MistakesOnItsCommandLineAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--json"}, "--json va solo con --status"},
        {{"--runs", "3"}, "--runs va solo con --status"},
        {{"--status", "--check"}, "--status y --check no van juntos"},
        {{"--gui", "--status"}, "--status y --gui no van juntos"},
        {{"--status", "--runs"}, "falta el valor de --runs"},
        {{"--status", "--runs", "0"}, "--runs pide un número entero de 1 en adelante, no «0»"},
        {{"--status", "--runs=-2"}, "no «-2»"},
        {{"--status", "--runs", "1.5"}, "no «1.5»"},
        {{"--status", "--runs", "diez"}, "no «diez»"},
        {{"--status", "--runs", "99999999999999999999999"}, "no «99999999999999999999999»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.output.find(c.reason), std::string::npos) << o.output;
        EXPECT_NE(o.output.find("Uso: Pakto_eMail"), std::string::npos);
    }
    // None of these runs created anything in the root.
    EXPECT_TRUE(fs::is_empty(root_.path()));
}

// A user who may not enter the install root (a monitoring check under its
// own user, where the package makes the root 0750) is told that it may not
// read the history, with the error, never that there are no runs.
TEST_F(StatusProgramTest, AUserWhoMayNotReadTheHistoryIsToldSo) {
    writeHistory(0);
    const bool superuser = ::geteuid() == 0;
    // Run as root, the test asks as nobody, whom the root's mode keeps out;
    // run as its owner, the folder of the history keeps the owner out.
    fs::permissions(root_.path(), fs::perms(0750));
    // Removes every permission on the history's folder, so even its owner cannot reach the file.
    fs::permissions(root_ / "Diario", fs::perms::none);
    // Restores the folder's mode on scope exit, however the test ends.
    const auto restore = onScopeExit([&] { fs::permissions(root_ / "Diario", fs::perms(0750)); });
    const std::string history = (root_ / "Diario" / "Historial.jsonl").string();
    test_support::runUnprivileged({output_.path()}, [&] {
        const Outcome o = run({"--status"});
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_NE(o.output.find("no se puede leer el historial de corridas " + history +
                                "; ERROR: 75 - permiso denegado (EACCES)"),
                  std::string::npos)
            << o.output;
        EXPECT_EQ(o.output.find("no tiene ninguna entrada"), std::string::npos) << o.output;
        // Only when the test ran as root does the program run as nobody, and only then is the
        // extra hint about the user and the owner of the root checked.
        if (superuser) {
            EXPECT_NE(o.output.find("--status corre como el usuario nobody y la raíz " +
                                    root_.path().string() +
                                    " es de root:root: corra la "
                                    "revisión como root"),
                      std::string::npos)
                << o.output;
        }
    });
}

}  // namespace
}  // namespace corwin::exporter
