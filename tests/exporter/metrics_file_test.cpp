// The metrics file: its text for a few runs, as the monitoring system's own
// checker reads it, the file on disk, and a real node exporter serving it.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exporter/report/run_history.h"
#include "exporter/report/run_metrics.h"
#include "exporter/report/run_report.h"
#include "runtime/scope_guard.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace corwin::exporter {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;
using namespace std::chrono_literals;

// 2026-12-13 14:30:00 UTC.
const WallClock::time_point kStart = WallClock::time_point(1797172200s);

// Builds a visit for the fixtures. An empty address stands for a line without one, named "Bodega".
// Only a Read or NotCleared visit gets a terminal number (its position); any other outcome gets a
// reason and no number. That is why a refused or silent terminal shows number="" unless an earlier
// run in the history read it.
TerminalReport terminal(int position, std::string address, TerminalOutcome outcome,
                        std::int64_t records = 0) {
    TerminalReport t;
    t.position = position;
    t.address = address;
    t.line = address.empty() ? "Bodega" : address + " Entrada";
    t.name = address.empty() ? "Bodega" : address;
    t.outcome = outcome;
    t.records = records;
    // The number doubles as what the terminal tells about itself, so outcomes that never reached
    // it must leave it unset.
    if (outcome == TerminalOutcome::Read || outcome == TerminalOutcome::NotCleared) {
        t.number = position;
    } else {
        t.reason = "no contesta";
    }
    return t;
}

// Every run starts at kStart and ends 12.5 s later. This gives the expected end 1797172212.5 and
// duration 12.5. The declared count always equals the number of visits passed in.
RunReport run(int status, std::vector<TerminalReport> terminals,
              MailResult mail = MailResult::Sent) {
    RunReport r;
    r.start = kStart;
    r.end = kStart + 12s + 500ms;
    r.status = status;
    r.declared = static_cast<int>(terminals.size());
    r.mail = mail;
    r.terminals = std::move(terminals);
    return r;
}

// The history of one earlier run followed by `latest`, as the caller builds it.
std::vector<TerminalState> statesAfter(const RunReport& earlier, const RunReport& latest) {
    // When a case passes the same run as earlier and latest, the history holds that run twice, as
    // if it had happened two times.
    return terminalStates({earlier, latest});
}

// Splits PATH on ':' and returns the first entry where `name` is executable (access with X_OK). An
// empty entry means the current folder. An unset PATH falls back to "/usr/bin:/bin".
std::optional<fs::path> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The program, or a failure that says how to get it.
fs::path requiredProgram(const std::string& name, const std::string& package) {
    const std::optional<fs::path> program = programOnPath(name);
    if (!program) {
        // ADD_FAILURE does not stop the test. The empty path returned is what the callers'
        // ASSERT_FALSE(empty()) checks to stop there.
        ADD_FAILURE() << name << " is not installed: the Debian package " << package
                      << " provides it (./run test installs it)";
        return {};
    }
    return *program;
}

// status stays -1 when the fork failed, the wait failed, or the child ended by a signal rather
// than an exit.
struct Checked {
    int status = -1;
    std::string output;
};

// `promtool check metrics` on the text, fed through its standard input.
Checked promtoolCheck(const fs::path& promtool, const std::string& text) {
    // The checker reads the text from a file on its standard input. Both its standard output and
    // standard error go to one output file, so an empty output means no warnings either.
    TempFolder dir("metrics_promtool");
    const fs::path input = dir.file("input.prom", text);
    const fs::path output = dir / "output.txt";
    const pid_t pid = ::fork();
    // In the child: if execl returns, the program could not be started. _exit(127) then ends the
    // child without running the parent test's exit handlers.
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execl(promtool.c_str(), promtool.c_str(), "check", "metrics",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Checked checked;
    int status = 0;
    // Only a normal exit of this very child sets the status; anything else leaves -1, which fails
    // the status check.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        checked.status = WEXITSTATUS(status);
    }
    // Read only after waitpid, so the child has finished writing.
    checked.output = test_support::bytesOf(output);
    return checked;
}

// Whole-line match. Prefixing "\n" lets the first line match, and the trailing "\n" stops a prefix
// from matching a longer line. For example, "corvana_exporter_last_run_terminals 2" does not match
// "..._terminals_read 2". The text's last line must end in a newline to be found.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// lines are compared as whole lines; absent entries only as line beginnings, so a whole family or
// one label prefix can be ruled out.
struct MetricsCase {
    const char* name;
    RunReport earlier;  // the run before the latest, for the terminals' history
    RunReport latest;
    std::vector<std::string> lines;   // lines the text holds
    std::vector<std::string> absent;  // line beginnings it must not hold
};

std::vector<MetricsCase> metricsCases() {
    using O = TerminalOutcome;
    std::vector<MetricsCase> cases;
    {
        // Five plus four records make records_written 9. The same run serves as the earlier one
        // too.
        const RunReport all =
            run(0, {terminal(1, "127.0.0.5", O::Read, 5), terminal(2, "127.0.0.6", O::Read, 4)});
        cases.push_back(
            {"all read",
             all,
             all,
             {"corvana_exporter_last_run_status 0",
              "corvana_exporter_last_run_start_timestamp_seconds 1797172200",
              "corvana_exporter_last_run_end_timestamp_seconds 1797172212.5",
              "corvana_exporter_last_run_duration_seconds 12.5",
              "corvana_exporter_last_run_terminals 2", "corvana_exporter_last_run_terminals_read 2",
              "corvana_exporter_last_run_records_written 9",
              "corvana_exporter_last_run_mail_sent 1",
              "corvana_exporter_last_run_mail_result{result=\"sent\"} 1",
              "corvana_exporter_last_run_mail_result{result=\"none\"} 0",
              "# TYPE corvana_exporter_last_run_status gauge",
              "corvana_exporter_terminal_last_read_timestamp_seconds"
              "{position=\"\",address=\"127.0.0.5\",number=\"1\",site=\"\",description=\"\"} "
              "1797172212.5",
              "corvana_exporter_terminal_outcome"
              "{position=\"\",address=\"127.0.0.6\",number=\"2\",site=\"\",description=\"\","
              "outcome=\"read\"} 1",
              "corvana_exporter_terminal_outcome"
              "{position=\"\",address=\"127.0.0.6\",number=\"2\",site=\"\",description=\"\","
              "outcome=\"refused\"} 0",
              "corvana_exporter_terminal_records_written"
              "{position=\"\",address=\"127.0.0.5\",number=\"1\",site=\"\",description=\"\"} 5"},
             {}});
    }
    {
        // Read in the earlier run, refused now: it keeps its number and its
        // last read is the earlier run's end.
        RunReport earlier =
            run(0, {terminal(1, "127.0.0.5", O::Read, 3), terminal(2, "127.0.0.73", O::Read, 2)});
        earlier.start -= 30min;
        earlier.end -= 30min;
        RunReport latest =
            run(6, {terminal(1, "127.0.0.5", O::Read, 5), terminal(2, "127.0.0.73", O::Refused)},
                MailResult::NotSent);
        // Gives the expected records_set_aside 2.
        latest.terminals[0].setAside = 2;
        // One problem gives last_run_problems 1.
        latest.problems = {"El reloj 127.0.0.73 rechazó la conexión"};
        cases.push_back(
            {"a terminal refused",
             earlier,
             latest,
             {"corvana_exporter_last_run_status 6", "corvana_exporter_last_run_terminals_read 1",
              "corvana_exporter_last_run_records_set_aside 2",
              "corvana_exporter_last_run_mail_sent 0",
              "corvana_exporter_last_run_mail_result{result=\"not_sent\"} 1",
              "corvana_exporter_last_run_problems 1",
              "corvana_exporter_terminal_last_read_timestamp_seconds"
              "{position=\"\",address=\"127.0.0.73\",number=\"2\",site=\"\",description=\"\"} "
              "1797170412.5",
              "corvana_exporter_terminal_outcome"
              "{position=\"\",address=\"127.0.0.73\",number=\"2\",site=\"\",description=\"\","
              "outcome=\"refused\"} 1",
              "corvana_exporter_terminal_outcome"
              "{position=\"\",address=\"127.0.0.73\",number=\"2\",site=\"\",description=\"\","
              "outcome=\"read\"} 0",
              "corvana_exporter_terminal_records_written"
              "{position=\"\",address=\"127.0.0.73\",number=\"2\",site=\"\",description=\"\"} 0"},
             {}});
    }
    {
        // A line without an address and an address listed twice take their
        // position; a terminal never read has no last read; nothing to mail.
        const RunReport latest =
            run(6,
                {terminal(1, "", O::InvalidAddress), terminal(2, "127.0.0.8", O::NoAnswer),
                 terminal(3, "127.0.0.9", O::Read, 1), terminal(4, "127.0.0.9", O::NotVisited)},
                MailResult::Nothing);
        cases.push_back(
            {"no address, never read, listed twice",
             latest,
             latest,
             {"corvana_exporter_terminal_outcome"
              "{position=\"1\",address=\"\",number=\"\",site=\"\",description=\"\",outcome="
              "\"invalid_address\"} 1",
              "corvana_exporter_terminal_outcome"
              "{position=\"\",address=\"127.0.0.8\",number=\"\",site=\"\",description=\"\",outcome="
              "\"no_answer\"} 1",
              "corvana_exporter_terminal_outcome"
              "{position=\"4\",address=\"127.0.0.9\",number=\"3\",site=\"\",description=\"\","
              "outcome=\"not_visited\"} 1",
              "corvana_exporter_terminal_records_written"
              "{position=\"3\",address=\"127.0.0.9\",number=\"3\",site=\"\",description=\"\"} 1",
              "corvana_exporter_last_run_mail_sent 0",
              "corvana_exporter_last_run_mail_result{result=\"none\"} 1"},
             {"corvana_exporter_terminal_last_read_timestamp_seconds{position=\"1\"",
              "corvana_exporter_terminal_last_read_timestamp_seconds{position=\"\","
              "address=\"127.0.0.8\""}});
    }
    {
        const RunReport latest = run(0, {terminal(1, "a\"b\\c\nd", O::Read, 1)});
        cases.push_back({"label escaping",
                         latest,
                         latest,
                         {"corvana_exporter_terminal_records_written"
                          "{position=\"\",address=\"a\\\"b\\\\c\\nd\",number=\"1\",site=\"\","
                          "description=\"\"} 1"},
                         {}});
    }
    {
        // Health: a clock 5 minutes fast that was set (the offset after the
        // set is what the terminal keeps), a storage without a capacity, and
        // a terminal without a clock; nothing known of one not reached.
        RunReport latest =
            run(0, {terminal(1, "127.0.0.5", O::Read, 1), terminal(2, "127.0.0.6", O::Read, 1),
                    terminal(3, "127.0.0.7", O::NoAnswer)});
        // The first terminal has a clock 300 s fast that was set, stored 850 of 1000, and a clock
        // warning. Its clock_offset is expected as 0, the offset after the set.
        TerminalHealth& fast = latest.terminals[0].health;
        fast.clock = ClockReading{{2026, 12, 13, 8, 35, 0}, 300};
        fast.clockWarning = fast.clockSet = true;
        fast.offsetAfter = 0;
        fast.stored = 850;
        fast.capacity = 1000;
        // The second terminal has only a stored count, so it gets no capacity or clock-offset
        // sample. The unanswered third one gets no health samples at all.
        latest.terminals[1].health.stored = 12;
        cases.push_back(
            {"terminal health",
             latest,
             latest,
             {"# TYPE corvana_exporter_terminal_clock_offset_seconds gauge",
              "corvana_exporter_terminal_clock_offset_seconds"
              "{position=\"\",address=\"127.0.0.5\",number=\"1\",site=\"\",description=\"\"} 0",
              "corvana_exporter_terminal_records_stored"
              "{position=\"\",address=\"127.0.0.5\",number=\"1\",site=\"\",description=\"\"} 850",
              "corvana_exporter_terminal_records_capacity"
              "{position=\"\",address=\"127.0.0.5\",number=\"1\",site=\"\",description=\"\"} 1000",
              "corvana_exporter_terminal_records_stored"
              "{position=\"\",address=\"127.0.0.6\",number=\"2\",site=\"\",description=\"\"} 12"},
             {"corvana_exporter_terminal_clock_offset_seconds{position=\"\",address=\"127.0.0.6\"",
              "corvana_exporter_terminal_records_capacity{position=\"\",address=\"127.0.0.6\"",
              "corvana_exporter_terminal_clock_offset_seconds{position=\"\",address=\"127.0.0.7\"",
              "corvana_exporter_terminal_records_stored{position=\"\",address=\"127.0.0.7\""}});
    }
    {
        // Sites and descriptions: escaped, held to their limit without
        // splitting a character, and valid UTF-8 whatever the list held.
        RunReport latest =
            run(0, {terminal(1, "127.0.0.5", O::Read, 1), terminal(2, "127.0.0.6", O::Read, 1),
                    terminal(3, "127.0.0.7", O::Read, 1)});
        latest.terminals[0].site = "Norte";
        latest.terminals[0].description = "Taller \"A\" \\ 2";
        latest.terminals[1].site = "Sur";
        // 140 NUL bytes whose pairs are each replaced by the two-byte UTF-8 "ñ", giving 70 of
        // them. The expected label is cut to 63 "ñ" followed by "…", so no character is split.
        latest.terminals[1].description = std::string(70 * 2, '\0');
        for (std::size_t i = 0; i < 70; ++i) latest.terminals[1].description.replace(2 * i, 2, "ñ");
        // A newline and the byte 0xff, which is not valid UTF-8. The expected site "Nor?te?" shows
        // each turned into '?'.
        latest.terminals[2].site = "Nor\nte\xff";
        std::string cut;
        for (int i = 0; i < 63; ++i) cut += "ñ";
        cases.push_back(
            {"sites and descriptions",
             latest,
             latest,
             {"corvana_exporter_terminal_records_written{position=\"\",address=\"127.0.0.5\","
              "number=\"1\",site=\"Norte\",description=\"Taller \\\"A\\\" \\\\ 2\"} 1",
              "corvana_exporter_terminal_outcome{position=\"\",address=\"127.0.0.5\","
              "number=\"1\",site=\"Norte\",description=\"Taller \\\"A\\\" \\\\ 2\","
              "outcome=\"read\"} 1",
              "corvana_exporter_terminal_records_written{position=\"\",address=\"127.0.0.6\","
              "number=\"2\",site=\"Sur\",description=\"" +
                  cut + "…\"} 1",
              "corvana_exporter_terminal_records_written{position=\"\",address=\"127.0.0.7\","
              "number=\"3\",site=\"Nor?te?\",description=\"\"} 1"},
             {}});
    }
    {
        // A run without terminals (its list could not be read).
        RunReport latest = run(3, {}, MailResult::Nothing);
        // With no visits the text must hold no line beginning "corvana_exporter_terminal_", while
        // the run-level lines stay.
        latest.problems = {"No se pudo leer la lista de relojes"};
        cases.push_back(
            {"no terminals",
             latest,
             latest,
             {"corvana_exporter_last_run_status 3", "corvana_exporter_last_run_terminals 0"},
             {"corvana_exporter_terminal_"}});
    }
    return cases;
}

// For each case, the checker must exit 0 with no output at all, every listed line must be present
// whole, and no absent beginning may start a line.
TEST(MetricsText, ReadsCleanInTheCheckerAndHoldsTheRunsValues) {
    const fs::path promtool = requiredProgram("promtool", "prometheus");
    ASSERT_FALSE(promtool.empty());
    for (const MetricsCase& c : metricsCases()) {
        SCOPED_TRACE(c.name);
        const std::string text = metricsText(c.latest, statesAfter(c.earlier, c.latest));
        const Checked checked = promtoolCheck(promtool, text);
        EXPECT_EQ(checked.status, 0) << checked.output << "\n" << text;
        EXPECT_EQ(checked.output, "") << text;
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(hasLine(text, line)) << line << "\n--- in ---\n" << text;
        }
        for (const std::string& start : c.absent) {
            // Same "\n" prefix as hasLine, but without the trailing newline, so any line starting
            // with `start` counts as a hit.
            EXPECT_EQ(("\n" + text).find("\n" + start), std::string::npos)
                << start << "\n--- in ---\n"
                << text;
        }
    }
}

// Per terminal, the outcome family holds one sample for each value of allOutcomes(), and exactly
// one of them ends in " 1": the visit's own outcome.
TEST(MetricsText, EachTerminalShowsEveryOutcomeOnce) {
    const RunReport latest = run(6, {terminal(1, "127.0.0.5", TerminalOutcome::Read, 1),
                                     terminal(2, "127.0.0.6", TerminalOutcome::LinkFailed)});
    const std::string text = metricsText(latest, terminalStates({latest}));
    for (const char* address : {"127.0.0.5", "127.0.0.6"}) {
        int ones = 0;
        int samples = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // Only samples of the outcome family for this address are counted; TYPE and HELP lines
            // and other families are skipped.
            if (line.rfind("corvana_exporter_terminal_outcome{", 0) != 0) continue;
            if (line.find("address=\"" + std::string(address) + "\"") == std::string::npos) {
                continue;
            }
            ++samples;
            if (line.ends_with(" 1")) ++ones;
        }
        EXPECT_EQ(samples, static_cast<int>(allOutcomes().size())) << address;
        EXPECT_EQ(ones, 1) << address;
    }
}

// The series that name a terminal: each terminal_outcome sample's labels
// without the outcome, in the order written.
std::vector<std::string> terminalSeries(const std::string& text) {
    // Cuts each outcome sample between "{" and ",outcome=", leaving the labels that name the
    // terminal. std::unique only removes adjacent repeats. The expected count of 4 thus also holds
    // each terminal's outcome samples together.
    std::vector<std::string> series;
    std::istringstream lines(text);
    const std::string family = "corvana_exporter_terminal_outcome{";
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(family)) continue;
        const std::size_t outcome = line.find(",outcome=");
        series.push_back(line.substr(family.size(), outcome - family.size()));
    }
    series.erase(std::unique(series.begin(), series.end()), series.end());
    return series;
}

// While the list stays as it is, a terminal keeps its series whatever its
// visits give (read, refused, not reached, an address listed twice), also as
// the metrics read it back from the history file.
TEST(MetricsText, ATerminalKeepsItsSeriesFromRunToRunWhileItsLineStays) {
    using O = TerminalOutcome;
    const auto listed = [](std::vector<O> outcomes) {
        const char* addresses[] = {"127.0.0.5", "127.0.0.6", "", "127.0.0.6"};
        const char* sites[] = {"Norte", "Norte", "Sur", ""};
        std::vector<TerminalReport> terminals;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            TerminalReport t = terminal(static_cast<int>(i) + 1, addresses[i], outcomes[i], 1);
            // The same terminal tells the same number from either line.
            if (t.number) t.number = addresses[i][8] - '0';
            t.site = sites[i];
            t.description = "Caseta " + std::to_string(i + 1);
            terminals.push_back(std::move(t));
        }
        return terminals;
    };
    std::vector<RunReport> history;
    std::vector<std::string> first;
    // The same terminal passes through read, refused, no answer, not visited, not cleared and link
    // failure across the four runs; the third run visits none.
    const std::vector<std::vector<O>> runs = {
        {O::Read, O::Read, O::InvalidAddress, O::Read},
        {O::NoAnswer, O::Refused, O::InvalidAddress, O::NotVisited},
        {O::NotVisited, O::NotVisited, O::NotVisited, O::NotVisited},
        {O::Read, O::NotCleared, O::InvalidAddress, O::LinkFailed},
    };
    for (std::size_t n = 0; n < runs.size(); ++n) {
        RunReport latest = run(6, listed(runs[n]));
        // Each run is one hour after the previous one.
        latest.start += std::chrono::hours(n);
        latest.end += std::chrono::hours(n);
        // Round trip through historyLine and back. The metrics then see the run as the history
        // file keeps it, not the in-memory report.
        const auto entry = reportFromHistoryLine(historyLine(latest));
        ASSERT_TRUE(entry);
        history.push_back(*entry);
        const std::vector<std::string> series =
            terminalSeries(metricsText(latest, terminalStates(history)));
        // Every run must yield the same four label sets, in the same order as the first run.
        ASSERT_EQ(series.size(), 4u) << n;
        EXPECT_NE(series[0].find("site=\"Norte\",description=\"Caseta 1\""), std::string::npos)
            << series[0];
        if (n == 0) {
            first = series;
        } else {
            EXPECT_EQ(series, first) << "run " << n;
        }
    }
}

// Without a status the run is taken as unfinished. End and duration vanish with the status, while
// the start timestamp stays.
TEST(MetricsText, ARunWithoutStatusHasNoStatusEndOrDuration) {
    RunReport latest = run(0, {terminal(1, "127.0.0.5", TerminalOutcome::Read, 1)});
    latest.status.reset();
    const std::string text = metricsText(latest, terminalStates({latest}));
    EXPECT_EQ(text.find("corvana_exporter_last_run_status"), std::string::npos) << text;
    EXPECT_EQ(text.find("corvana_exporter_last_run_end_"), std::string::npos) << text;
    EXPECT_EQ(text.find("corvana_exporter_last_run_duration"), std::string::npos) << text;
    EXPECT_TRUE(hasLine(text, "corvana_exporter_last_run_start_timestamp_seconds 1797172200"));
}

// A terminal never read is listed from the first run that lists it, so that
// an alert on how long it has gone unread fires for it too; the health
// warnings follow the visit's, where the visit learned the figure.
TEST(MetricsText, ATerminalNeverReadIsListedSinceItsFirstRunAndWarningsFollowTheVisit) {
    using O = TerminalOutcome;
    std::vector<RunReport> history;
    // Three runs an hour apart, read back from the history (whole seconds);
    // 127.0.0.6 joins the list at the second and never answers.
    for (int n = 0; n < 3; ++n) {
        std::vector<TerminalReport> terminals{terminal(1, "127.0.0.5", O::Read, 1)};
        if (n >= 1) terminals.push_back(terminal(2, "127.0.0.6", O::NoAnswer));
        RunReport r = run(6, terminals);
        r.start += std::chrono::hours(n);
        r.end += std::chrono::hours(n);
        // The history keeps whole seconds, so the .5 of each end is lost. This is why the expected
        // timestamps below end in 12, not 12.5.
        const auto entry = reportFromHistoryLine(historyLine(r));
        ASSERT_TRUE(entry);
        history.push_back(*entry);
    }
    // Health is put on the last run's first terminal after the round trip: a clock warning and 790
    // of 1000 stored with no storage warning. The expected warnings are therefore 1 and 0.
    TerminalHealth& h = history.back().terminals[0].health;
    h.clock = ClockReading{{2026, 12, 13, 8, 35, 0}, 300};
    h.clockWarning = true;
    h.stored = 790;
    h.capacity = 1000;
    const std::string text = metricsText(history.back(), terminalStates(history));
    const std::string fast = "{position=\"\",address=\"127.0.0.5\",number=\"1\",site=\"\","
                             "description=\"\"} ";
    const std::string silent = "{position=\"\",address=\"127.0.0.6\",number=\"\",site=\"\","
                               "description=\"\"} ";
    for (const std::string& line : {
             "corvana_exporter_terminal_listed_since_timestamp_seconds" + fast + "1797172212",
             "corvana_exporter_terminal_listed_since_timestamp_seconds" + silent + "1797175812",
             "corvana_exporter_terminal_last_read_timestamp_seconds" + fast + "1797179412",
             "corvana_exporter_terminal_clock_warning" + fast + "1",
             "corvana_exporter_terminal_storage_warning" + fast + "0",
         }) {
        EXPECT_TRUE(hasLine(text, line)) << line << "\n--- in ---\n" << text;
    }
    // The never-read terminal has a listed-since sample but no last read and no warning samples,
    // since its visits learned nothing.
    for (const std::string& start : {
             "corvana_exporter_terminal_last_read_timestamp_seconds" + silent,
             "corvana_exporter_terminal_clock_warning" + silent,
             "corvana_exporter_terminal_storage_warning" + silent,
         }) {
        EXPECT_EQ(("\n" + text).find("\n" + start), std::string::npos) << start << "\n" << text;
    }
}

// An empty text is a non-fatal failure naming the path, so the following checks still run and
// report what they find.
std::string sourceText(const char* path) {
    const std::string text = test_support::bytesOf(path);
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

// The label names of a series written as name{a="x",b="y"}, sorted.
std::set<std::string> labelNames(const std::string& labels) {
    // Matches name="value", where the value may hold backslash escapes such as \" or \\. Group 1
    // is the label name.
    static const std::regex label(R"(([a-zA-Z_][a-zA-Z0-9_]*)=\"(?:[^"\\]|\\.)*\")");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(labels.begin(), labels.end(), label);
         it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

// The shipped alert rules and their unit test name only families and labels
// that the metrics file holds, so that a renamed metric or label breaks here
// rather than in a monitoring system that no longer alerts. The rules' times
// follow the packaged timer.
TEST(MetricsRules, NameOnlyFamiliesAndLabelsTheFileHolds) {
    using O = TerminalOutcome;
    // A read terminal with health figures and a silent one without an address. This makes families
    // such as listed_since and the health gauges appear for the rules to match.
    RunReport latest = run(6, {terminal(1, "127.0.0.5", O::Read, 2), terminal(2, "", O::NoAnswer)});
    latest.terminals[0].left = 0;
    TerminalHealth& h = latest.terminals[0].health;
    h.clock = ClockReading{{2026, 12, 13, 8, 35, 0}, 300};
    h.stored = 850;
    h.capacity = 1000;
    const std::string text = metricsText(latest, terminalStates({latest}));
    // Each family with the label names of its samples.
    std::map<std::string, std::set<std::set<std::string>>> written;
    // Labels the rules may use: those written in the file plus the two the scrape adds.
    std::set<std::string> allLabels{"instance", "job"};  // the scrape adds these
    {
        // A sample line is a family name, optional braces of labels, one space and a value. TYPE
        // and HELP lines do not match and are skipped.
        static const std::regex sample(R"(^(corvana_exporter_\w+)(?:\{(.*)\})? \S+$)");
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_match(line, m, sample)) continue;
            const std::set<std::string> names = labelNames(m[2]);
            // A family may be written with several label sets, so each distinct set is kept.
            written[m[1]].insert(names);
            allLabels.insert(names.begin(), names.end());
        }
    }
    ASSERT_TRUE(written.count("corvana_exporter_terminal_listed_since_timestamp_seconds")) << text;
    // The codes a mail result can take, as written into the result label.
    std::set<std::string> mailCodes;
    for (const MailResult mail : allMailResults()) mailCodes.emplace(mailCode(mail));

    const std::string rules = sourceText(CORWIN_METRICS_RULES);
    static const std::regex family(R"(corvana_exporter_\w+)");
    int families = 0;
    // Every corvana_exporter_ name in the rules must be a family the file writes. The count must
    // be above 0, so a rules file with no such names fails.
    for (auto it = std::sregex_iterator(rules.begin(), rules.end(), family);
         it != std::sregex_iterator(); ++it, ++families) {
        EXPECT_TRUE(written.count(it->str())) << it->str() << " is not in the metrics file";
    }
    EXPECT_GT(families, 0);
    // Every $labels.x used in an alert's text must be a label the scraped series can carry.
    static const std::regex labelUse(R"(\$labels\.(\w+))");
    for (auto it = std::sregex_iterator(rules.begin(), rules.end(), labelUse);
         it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(allLabels.count((*it)[1])) << it->str() << " is no label of the metrics file";
    }
    // Each alternative of a result=~"a|b" matcher, split on '|', must be one of the mail codes.
    static const std::regex results(R"re(result=~"([^"]*)")re");
    for (auto it = std::sregex_iterator(rules.begin(), rules.end(), results);
         it != std::sregex_iterator(); ++it) {
        std::stringstream codes((*it)[1]);
        for (std::string code; std::getline(codes, code, '|');) {
            EXPECT_TRUE(mailCodes.count(code)) << code << " is no mail result";
        }
    }

    // Every input series of the unit test has a family's name and exactly
    // the label names the file gives that family, besides the scrape's.
    const std::string unitTest = sourceText(CORWIN_METRICS_RULES_TEST);
    // Input series in the unit test are written as series: 'name{labels}'.
    static const std::regex series(R"(series: '(\w+)\{(.*)\}')");
    int inputs = 0;
    for (auto it = std::sregex_iterator(unitTest.begin(), unitTest.end(), series);
         it != std::sregex_iterator(); ++it, ++inputs) {
        const std::string name = (*it)[1];
        std::set<std::string> names = labelNames((*it)[2]);
        // erase returns 1 for each label found, so the sum of 2 demands both instance and job.
        // Only then are the rest compared.
        EXPECT_EQ(names.erase("instance") + names.erase("job"), 2u) << it->str();
        ASSERT_TRUE(written.count(name)) << name << " is not in the metrics file";
        // The remaining names must equal, as a whole set, one label set the file writes for that
        // family.
        EXPECT_TRUE(written.at(name).count(names)) << it->str() << ": not the file's labels";
        std::smatch result;
        const std::string labels = (*it)[2];
        // A result label given as an exact value must also be a real mail code.
        if (std::regex_search(labels, result, std::regex(R"re(result="([^"]*)")re"))) {
            EXPECT_TRUE(mailCodes.count(result[1])) << it->str();
        }
    }
    EXPECT_GT(inputs, 0);

    // "for: 45m" is two runs in a row and an hour twice the interval of a
    // timer that starts a run every 30 minutes.
    EXPECT_NE(sourceText(CORWIN_EXPORTER_TIMER).find("\nOnCalendar=*:00,30\n"), std::string::npos)
        << "the timer's interval changed: change the times of " << CORWIN_METRICS_RULES;
    // Only checks that the rules still hold a threshold written "> 3600".
    EXPECT_NE(rules.find("> 3600"), std::string::npos);
}

// The names created in `folder` while `step` runs (a watch on the folder).
std::vector<std::string> namesCreatedDuring(const fs::path& folder,
                                            const std::function<void()>& step) {
    // Non-blocking, so the read loop below ends with -1 once the queued events are drained instead
    // of waiting for more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    const auto closeWatch = onScopeExit([&] { ::close(watch); });
    EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    // The watch is in place before the step runs, so every creation made during the step is
    // queued.
    step();
    std::vector<std::string> names;
    // inotify_event has a variable length: a fixed header followed by len bytes of name.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len > 0) names.emplace_back(event->name);
            // Advances past the header and its name to the next event in the same read.
            p += sizeof(inotify_event) + event->len;
        }
    }
    return names;
}

TEST(MetricsFile, NewFileIsReadableByAllAndNoPromFileIsEverHalfWritten) {
    TempFolder dir("metrics_file");
    const fs::path file = dir / "corvana.prom";
    // Umask 027 would deny others any access to a plain new file. The expected 0644 below shows a
    // new file gets others_read regardless.
    const mode_t umask = ::umask(027);
    const auto restoreUmask = onScopeExit([&] { ::umask(umask); });

    const std::vector<std::string> created =
        namesCreatedDuring(dir.path(), [&] { writeMetricsFile(file, "first\n"); });
    EXPECT_EQ(test_support::bytesOf(file), "first\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // The text goes through a temporary file that the collector passes over.
    ASSERT_FALSE(created.empty());
    // A create under the final name would fail here. The file thus reaches its name without an
    // IN_CREATE event, as a rename gives IN_MOVED_TO.
    for (const std::string& name : created) EXPECT_FALSE(name.ends_with(".prom")) << name;

    // An existing file keeps the bits its administrator gave it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeMetricsFile(file, "second\n");
    EXPECT_EQ(test_support::bytesOf(file), "second\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Only corvana.prom remains; no temporary file is left behind after either write.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(MetricsFile, FailedWriteNamesTheFileAndLeavesTheOldOneWhole) {
    TempFolder dir("metrics_fail");
    const fs::path missing = dir / "nowhere" / "corvana.prom";
    // The parent folder does not exist: the error is PathNotFound and its text must name that
    // folder.
    const std::string description =
        test_support::descriptionOf([&] { writeMetricsFile(missing, "x\n"); }, err::PathNotFound);
    EXPECT_NE(description.find(missing.parent_path().string()), std::string::npos) << description;

    // A link in the file's place is refused; what it points to stays.
    const fs::path elsewhere = dir.file("elsewhere.txt", "keep\n");
    const fs::path link = dir / "link.prom";
    fs::create_symlink(elsewhere, link);
    // The symlink is refused with PathFileAccessError and the file it points to keeps its bytes.
    EXPECT_EQ(test_support::errorOf([&] { writeMetricsFile(link, "x\n"); }),
              err::PathFileAccessError);
    EXPECT_EQ(test_support::bytesOf(elsewhere), "keep\n");

    // A folder the exporter's user may not write to: the old file stays whole.
    const fs::path folder = dir / "node-exporter";
    fs::create_directory(folder);
    const fs::path file = folder / "corvana.prom";
    const std::string old = "corvana_exporter_last_run_status 0\n";
    test_support::putBytes(file, old);
    // Gives the owner full rights back on exit so TempFolder can remove the folder.
    const auto writable = onScopeExit([&] { fs::permissions(folder, fs::perms::owner_all); });
    // 0555 removes write for everyone, owner included. Mode bits do not bind a root process, so
    // the write is tried inside runUnprivileged.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    test_support::runUnprivileged({dir.path()}, [&] {
        const std::string text = test_support::descriptionOf(
            [&] { writeMetricsFile(file, "corvana_exporter_last_run_status 6\n"); },
            err::PathFileAccessError);
        EXPECT_NE(text.find(file.string()), std::string::npos) << text;
        EXPECT_EQ(test_support::bytesOf(file), old);
    });
}

// A free port on the loopback address: one the system gives to a socket bound
// to port 0, released for the server to take.
int freeLoopbackPort() {
    // Returns 0 on any failure, which the caller asserts against. The guard closes the socket on
    // return, releasing the port before the server binds.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    const auto closeSocket = onScopeExit([&] { ::close(s); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// libcurl write callback appending to the std::string passed as WRITEDATA. Returning size*count
// tells curl every byte was taken; any other count aborts the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// GET http://127.0.0.1:PORT/metrics; nullopt when nothing answers (yet).
std::optional<std::string> scrape(int port) {
    // A null handle or any transfer error is treated like no answer, so the caller keeps polling.
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    const auto cleanup = onScopeExit([&] { curl_easy_cleanup(curl); });
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // "*" bypasses any proxy set in the environment for this loopback request.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // No signals from curl; the 10 s timeout bounds a request that connects but never answers.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long code = 0;
    if (curl_easy_perform(curl) != CURLE_OK) return std::nullopt;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // A response other than 200 also counts as not served yet.
    if (code != 200) return std::nullopt;
    return body;
}

// The value of the sample whose series is exactly `series` in scraped text.
std::optional<double> sampleValue(const std::string& text, const std::string& series) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The series must be followed by a space, so a longer series sharing the prefix does not
        // match. strtod reads the value after that space.
        if (line.size() > series.size() && line.rfind(series + " ", 0) == 0) {
            return std::strtod(line.c_str() + series.size() + 1, nullptr);
        }
    }
    return std::nullopt;
}

// The served text lists labels in alphabetical order (address, description, number, outcome,
// position, site), not the file's order. The series looked up below are written that way.
TEST(MetricsFile, NodeExporterServesTheFileWithoutError) {
    const fs::path nodeExporter =
        requiredProgram("prometheus-node-exporter", "prometheus-node-exporter");
    ASSERT_FALSE(nodeExporter.empty());
    TempFolder dir("metrics_node");
    const fs::path folder = dir / "textfile";
    fs::create_directory(folder);

    RunReport latest = run(6, {terminal(1, "127.0.0.5", TerminalOutcome::Read, 5),
                               terminal(2, "127.0.0.73", TerminalOutcome::Refused),
                               terminal(3, "", TerminalOutcome::InvalidAddress)});
    latest.terminals[0].setAside = 2;
    for (const int i : {0, 1}) latest.terminals[i].site = "Norte";
    latest.terminals[0].description = "Entrada";
    latest.terminals[1].description = "Bodega \"B\"";
    // The same writer the exporter uses puts the file in the folder the textfile collector reads.
    writeMetricsFile(folder / "corvana.prom", metricsText(latest, terminalStates({latest})));

    // Ports are taken between our look and the server's bind now and then: a
    // server that quits at once is started again on another.
    pid_t pid = -1;
    int port = 0;
    std::optional<std::string> text;
    const fs::path log = dir / "node-exporter.log";
    // Kills and reaps whichever server is still running when the test ends, including after a
    // failed ASSERT.
    const auto stop = onScopeExit([&] {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    });
    // At most five servers; each needs a fresh port.
    for (int attempt = 0; attempt < 5 && !text; ++attempt) {
        port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        const std::vector<std::string> args{
            nodeExporter.string(), "--collector.disable-defaults", "--collector.textfile",
            "--collector.textfile.directory=" + folder.string(),
            "--web.listen-address=127.0.0.1:" + std::to_string(port)};
        pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child appends its output to one log, so the log shown on failure holds every
        // attempt.
        if (pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Ready once it answers; a ceiling keeps a server that never does
        // from hanging the test.
        const auto ceiling = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < ceiling) {
            // The server has exited and is reaped here. pid is set to -1 so the stop guard does
            // not signal a pid that may be reused.
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;  // it quit: the port was taken
                break;
            }
            if ((text = scrape(port))) break;
            std::this_thread::sleep_for(50ms);
        }
        // A server still running after 30 s without answering is not retried; the guard stops it.
        if (!text && pid > 0) break;  // it runs but never answered
    }
    ASSERT_TRUE(text) << "the node exporter did not serve /metrics on 127.0.0.1:" << port << "\n"
                      << test_support::bytesOf(log);

    // 0 means the collector parsed the file without error.
    EXPECT_EQ(sampleValue(*text, "node_textfile_scrape_error"), 0.0) << *text;
    EXPECT_EQ(sampleValue(*text, "corvana_exporter_last_run_status"), 6.0) << *text;
    EXPECT_EQ(sampleValue(*text, "corvana_exporter_last_run_records_written"), 5.0) << *text;
    EXPECT_EQ(sampleValue(*text, "corvana_exporter_last_run_records_set_aside"), 2.0) << *text;
    // kStart plus 12.5 s, passed unchanged through the file and the server.
    EXPECT_EQ(sampleValue(*text, "corvana_exporter_last_run_end_timestamp_seconds"), 1797172212.5)
        << *text;
    EXPECT_EQ(sampleValue(*text,
                          "corvana_exporter_terminal_outcome{address=\"127.0.0.73\","
                          "description=\"Bodega \\\"B\\\"\",number=\"\",outcome=\"refused\","
                          "position=\"\",site=\"Norte\"}"),
              1.0)
        << *text;
    EXPECT_EQ(sampleValue(*text,
                          "corvana_exporter_terminal_outcome{address=\"\",description=\"\","
                          "number=\"\",outcome=\"invalid_address\",position=\"3\",site=\"\"}"),
              1.0)
        << *text;
    EXPECT_EQ(sampleValue(*text,
                          "corvana_exporter_terminal_last_read_timestamp_seconds{"
                          "address=\"127.0.0.5\",description=\"Entrada\",number=\"1\","
                          "position=\"\",site=\"Norte\"}"),
              1797172212.5)
        << *text;
}

}  // namespace
}  // namespace corwin::exporter
