/*
 * Renders the latest run and the per-terminal states from terminalStates in the Prometheus text
 * format, with every family a gauge, and writes that text to a file. metricsText appends
 * everything to one string. Each Family constructor writes its HELP and TYPE lines and each sample
 * call writes a line after them, so all samples of a family must come before the next Family is
 * built. Run-wide families come first, and per-terminal families follow only when there are
 * terminals, using one label string per terminal from terminalLabels, indexed in step with the
 * terminals.
 */
#include "exporter/report/run_metrics.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <system_error>

#include "runtime/quoted_text.h"
#include "runtime/text_file.h"

namespace corwin::exporter {

namespace {

// A label value in the text format: backslash, double quote and line feed
// escaped.
std::string labelValue(std::string_view value) {
    // For example, the value a"b becomes a\"b and a line feed becomes the two characters \n, so
    // the value cannot close its quotes or split the sample line.
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A HELP text: backslash and line feed escaped.
std::string helpText(std::string_view text) {
    // Unlike labelValue, a double quote is left as it is, since HELP text is not quoted.
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string number(std::int64_t value) {
    return std::to_string(value);
}

// Seconds as the shortest decimal that reads back the same (a whole number
// without a point).
std::string seconds(std::chrono::duration<double> value) {
    // to_chars without a format gives the shortest text that reads back to the same double, in
    // fixed or exponent form, whichever is shorter: 2.5 gives "2.5" and 3.0 gives "3". A failed
    // conversion yields "NaN".
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.count());
    if (ec != std::errc{}) return "NaN";
    return std::string(buffer.data(), end);
}

std::string timestamp(WallClock::time_point moment) {
    // The count is taken as a double, so fractions of a second are kept.
    return seconds(moment.time_since_epoch());
}

// One family: its HELP and TYPE lines, then its samples.
class Family {
  public:
    // The header is written at once. name_ holds only a view, so the name must outlive the family,
    // as the string literals passed here do.
    Family(std::string& out, std::string_view name, std::string_view help)
        : out_(out), name_(name) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += helpText(help);
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += " gauge\n";
    }

    // `labels` is already rendered ("a=\"x\",b=\"y\""), or empty.
    void sample(std::string_view labels, std::string_view value) {
        // Without labels the line is the bare name and value, as in name 3; with labels it is
        // name{a="x"} 3.
        out_ += name_;
        if (!labels.empty()) {
            out_ += '{';
            out_ += labels;
            out_ += '}';
        }
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }

  private:
    std::string& out_;
    std::string_view name_;
};

std::string label(std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + labelValue(value) + "\"";
}

// A label of text from the terminal list, held to kListTextLabelLimit
// characters of valid UTF-8 whatever the list held.
std::string listTextLabel(std::string_view name, std::string_view value) {
    return label(name, quotedText(value, kListTextLabelLimit));
}

// The labels of each terminal, in the order given.
std::vector<std::string> terminalLabels(const std::vector<TerminalState>& terminals) {
    // Counts how many terminals of the list share each non-empty address.
    std::map<std::string, int> listed;
    for (const TerminalState& t : terminals) {
        if (!t.last.address.empty()) ++listed[t.last.address];
    }
    std::vector<std::string> labels;
    labels.reserve(terminals.size());
    for (const TerminalState& t : terminals) {
        const std::string& address = t.last.address;
        // A position value is given only where the address alone does not tell terminals apart: a
        // terminal without an address, or one of two or more sharing one. Any other terminal gets
        // position="". Every label is present, empty when unknown, so each series of a family has
        // the same label names.
        const bool needsPosition = address.empty() || listed[address] > 1;
        labels.push_back(label("position", needsPosition ? std::to_string(t.last.position) : "") +
                         "," + label("address", address) + "," +
                         label("number", t.number ? std::to_string(*t.number) : "") + "," +
                         listTextLabel("site", t.last.site) + "," +
                         listTextLabel("description", t.last.description));
    }
    return labels;
}

}  // namespace

std::string metricsText(const RunReport& run, const std::vector<TerminalState>& terminals) {
    std::string out;
    const bool ended = run.status.has_value();
    // The status, the end and the duration are written only for a run that ended, since a run
    // under way has no end.
    if (ended) {
        Family(out, "corvana_exporter_last_run_status",
               "Exit status of the last run of the exporter (0 = all went well).")
            .sample("", number(*run.status));
    }
    Family(out, "corvana_exporter_last_run_start_timestamp_seconds",
           "When the last run of the exporter started, in Unix time.")
        .sample("", timestamp(run.start));
    if (ended) {
        Family(out, "corvana_exporter_last_run_end_timestamp_seconds",
               "When the last run of the exporter ended, in Unix time.")
            .sample("", timestamp(run.end));
        Family(out, "corvana_exporter_last_run_duration_seconds",
               "How long the last run of the exporter took.")
            .sample("", seconds(run.end - run.start));
    }
    Family(out, "corvana_exporter_last_run_terminals",
           "Terminals in the terminal list of the last run.")
        .sample("", number(run.declared));
    Family(out, "corvana_exporter_last_run_terminals_read",
           "Terminals read and cleared in the last run.")
        .sample("", number(run.read()));
    Family(out, "corvana_exporter_last_run_records_written",
           "Records written from the terminals in the last run.")
        .sample("", number(run.records()));
    Family(out, "corvana_exporter_last_run_records_set_aside", "Records set aside in the last run.")
        .sample("", number(run.setAside()));
    Family(out, "corvana_exporter_last_run_mail_sent", "1 when the last run sent its mail, else 0.")
        .sample("", run.mail == MailResult::Sent ? "1" : "0");
    {
        Family family(out, "corvana_exporter_last_run_mail_result",
                      "Result of the mail of the last run: 1 for the result it had, 0 for the "
                      "others (none = nothing to mail; unknown = the server may hold it, it "
                      "is sent again unchanged).");
        // One sample per mail result, with 1 only on the run's own: for a sent mail, result="sent"
        // is 1 and every other result is 0.
        for (const MailResult mail : allMailResults()) {
            family.sample(label("result", mailCode(mail)), run.mail == mail ? "1" : "0");
        }
    }
    Family(out, "corvana_exporter_last_run_problems",
           "Problems that stopped the last run or kept it from its work.")
        .sample("", number(static_cast<std::int64_t>(run.problems.size())));

    // With no terminals only the run-wide families are written.
    if (terminals.empty()) return out;
    // Labels are built once and reused by every per-terminal family below, indexed in step with
    // terminals.
    const std::vector<std::string> labels = terminalLabels(terminals);
    {
        Family family(out, "corvana_exporter_terminal_last_read_timestamp_seconds",
                      "When the terminal was last read and cleared, in Unix time.");
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            // A terminal the history never saw read gets no sample rather than a zero timestamp.
            if (terminals[i].lastRead) family.sample(labels[i], timestamp(*terminals[i].lastRead));
        }
    }
    {
        Family family(out, "corvana_exporter_terminal_listed_since_timestamp_seconds",
                      "Since when the terminal is in the terminal list: the end of the oldest "
                      "run the run history holds that listed it, in Unix time. With "
                      "last_read_timestamp_seconds it tells how long a terminal never read has "
                      "gone unread.");
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            // Every terminal has a listedSince, so each one gets a sample.
            family.sample(labels[i], timestamp(terminals[i].listedSince));
        }
    }
    {
        Family family(out, "corvana_exporter_terminal_outcome",
                      "How the last visit to the terminal ended: 1 for its outcome, 0 for the "
                      "others.");
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            // Each terminal gets one sample per outcome, 1 only for its last one, so three
            // terminals and five outcomes would give fifteen lines.
            for (const TerminalOutcome outcome : allOutcomes()) {
                family.sample(labels[i] + "," + label("outcome", outcomeCode(outcome)),
                              terminals[i].last.outcome == outcome ? "1" : "0");
            }
        }
    }
    // A pointer to an int64 field of TerminalReport lets records and set_aside share one loop;
    // each terminal gets a sample, zero included.
    const auto perTerminal = [&](std::string_view name, std::string_view help,
                                 std::int64_t TerminalReport::*field) {
        Family family(out, name, help);
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            family.sample(labels[i], number(terminals[i].last.*field));
        }
    };
    perTerminal("corvana_exporter_terminal_records_written",
                "Records written from the terminal in the last run.", &TerminalReport::records);
    perTerminal("corvana_exporter_terminal_records_set_aside",
                "Records of the terminal set aside in the last run.", &TerminalReport::setAside);
    {
        Family family(out, "corvana_exporter_terminal_records_left",
                      "Records left on the terminal for the next run.");
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            // A terminal whose left is null, with none of its records read, gets no sample.
            if (const auto& left = terminals[i].last.left) family.sample(labels[i], number(*left));
        }
    }
    // The terminal's health, as its last visit learned it: no sample where
    // the visit did not learn it (no clock, no answer, not visited).
    const auto healthFigure = [&](std::string_view name, std::string_view help,
                                  auto figureOf) {
        // figureOf returns an optional; an empty one leaves the terminal without a sample, and any
        // value is cast to int64 for printing.
        Family family(out, name, help);
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            if (const auto figure = figureOf(terminals[i].last.health)) {
                family.sample(labels[i], number(static_cast<std::int64_t>(*figure)));
            }
        }
    };
    healthFigure("corvana_exporter_terminal_clock_offset_seconds",
                 "The terminal's clock less the host's local time at its last visit, in "
                 "seconds (after a clock set, as read back after it).",
                 [](const TerminalHealth& h) -> std::optional<std::int64_t> {
                     // The offset read back after a clock set takes the place of the one found
                     // before it; without a clock reading there is no sample.
                     if (!h.clock) return std::nullopt;
                     return h.offsetAfter.value_or(h.clock->offset);
                 });
    healthFigure("corvana_exporter_terminal_records_stored",
                 "Attendance records the terminal held at its last visit, before its clear.",
                 [](const TerminalHealth& h) { return h.stored; });
    healthFigure("corvana_exporter_terminal_records_capacity",
                 "Attendance records the terminal can hold.",
                 [](const TerminalHealth& h) { return h.capacity; });
    // The warnings of the run log, held to the limits the run was given.
    healthFigure("corvana_exporter_terminal_clock_warning",
                 "1 when the terminal's clock differed from the host's by more than "
                 "DiferenciaMaxima= at its last visit (before any clock set), else 0.",
                 [](const TerminalHealth& h) -> std::optional<int> {
                     if (!h.clock) return std::nullopt;
                     return h.clockWarning ? 1 : 0;
                 });
    healthFigure("corvana_exporter_terminal_storage_warning",
                 "1 when the terminal's record storage was filled to LlenadoMaximo= or beyond "
                 "at its last visit, else 0.",
                 [](const TerminalHealth& h) -> std::optional<int> {
                     // The warning is written only where fillPercent gives a value, and
                     // storageWarning alone decides between 1 and 0.
                     if (!h.fillPercent()) return std::nullopt;
                     return h.storageWarning ? 1 : 0;
                 });
    return out;
}

void writeMetricsFile(const std::filesystem::path& file, std::string_view text) {
    namespace fs = std::filesystem;
    // rw-r--r--: the owner reads and writes, while group and others can only read.
    constexpr fs::perms kReadableByAll = fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read;
    replaceFileAtomically(file, text, Links::Refuse, kReadableByAll);
}

}  // namespace corwin::exporter
