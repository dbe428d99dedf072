/*
 * Turns run reports into one-line JSON entries and back, keeps them in a history file bounded per
 * kind, and keeps a separate note for the run under way. appendHistory reads the existing file
 * through readIfPresent and lineViews and tells runs from other kinds by each line's leading
 * bytes. It then either appends the new entry or rewrites the file with the newest entries of each
 * kind. readHistory reads the entries back, and terminalStates folds every run into per-terminal
 * dates keyed by address or list line. noteRunStarted writes the note with the process id,
 * noteRunEnded removes it, and unfinishedRun and runUnderWay read it back as a report that did not
 * end.
 */
#include "exporter/report/run_history.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <stdexcept>

#include "exporter/base/paths.h"
#include "exporter/base/system_error_text.h"
#include "exporter/report/health_json.h"
#include "runtime/file_system.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace fs = std::filesystem;
// Objects keep the order their fields are written in.
using Json = nlohmann::ordered_json;

namespace {

// Texts from the terminal list or the log may hold bytes that are not UTF-8:
// they are replaced rather than failing the entry.
std::string dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Every field is always written; a missing number or left becomes null rather than being left out,
// and terminalFrom reads these same names back.
Json terminalJson(const TerminalReport& t) {
    return Json{{"position", t.position},
                {"line", t.line},
                {"name", t.name},
                {"address", t.address},
                {"site", t.site},
                {"zone", t.zone},
                {"description", t.description},
                {"number", t.number ? Json(*t.number) : Json(nullptr)},
                {"outcome", outcomeCode(t.outcome)},
                {"reason", t.reason},
                {"records", t.records},
                {"set_aside", t.setAside},
                {"left", t.left ? Json(*t.left) : Json(nullptr)},
                {"health", healthJson(t.health)}};
}

// A login never tried, one that worked and one that failed map to three distinct codes; reportFrom
// maps them back.
const char* mailLoginCode(const std::optional<bool>& login) {
    if (!login) return "not_tried";
    return *login ? "ok" : "failed";
}

// Whether a run ended is taken from status alone: without one, end and status are written as null
// and ended as false, whatever r.end holds. "kind" must stay the first field, since appendHistory
// tells runs from the rest by the line's start. The read, failed, records and set_aside totals are
// written out, but reportFrom does not read them back.
Json reportJson(const RunReport& r) {
    Json terminals = Json::array();
    for (const TerminalReport& t : r.terminals) terminals.push_back(terminalJson(t));
    const bool ended = r.status.has_value();
    Json json{{"kind", kindCode(r.kind)},
                {"start", isoMoment(r.start)},
                {"end", ended ? Json(isoMoment(r.end)) : Json(nullptr)},
                {"ended", ended},
                {"status", ended ? Json(*r.status) : Json(nullptr)},
                {"declared", r.declared},
                {"read", r.read()},
                {"failed", r.failedNames().size()},
                {"records", r.records()},
                {"set_aside", r.setAside()},
                {"mail", mailCode(r.mail)},
                {"mail_error", r.mailFailure},
                {"mail_at", r.mailAt},
                {"mail_overdue", r.mailOverdue},
                {"problems", r.problems},
                {"unclaimed_journal", r.unclaimed},
                {"terminals", std::move(terminals)}};
    // Findings are added only when the report carries them, so run entries have no answering,
    // registered or mail_login fields.
    if (r.check) {
        json["answering"] = r.check->answering;
        json["registered"] = r.check->registered;
        json["mail_login"] = mailLoginCode(r.check->mailLogin);
    }
    return json;
}

// A missing or null field gives the fallback, while a field of another type makes get throw, which
// reportFromHistoryLine turns into "not an entry". T is deduced from the fallback, so field(json,
// "position", 0) reads an int.
template <class T>
T field(const Json& json, const char* name, T fallback) {
    const auto it = json.find(name);
    if (it == json.end() || it->is_null()) return fallback;
    return it->get<T>();
}

// Only a string counts as a moment; a missing, null or non-string field gives nullopt without
// throwing here.
std::optional<WallClock::time_point> momentField(const Json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return parseIsoMoment(it->get<std::string>());
}

TerminalReport terminalFrom(const Json& json) {
    TerminalReport t;
    t.position = field(json, "position", 0);
    t.line = field(json, "line", std::string());
    t.name = field(json, "name", std::string());
    t.address = field(json, "address", std::string());
    // Entries written before sites, zones and descriptions were kept have none.
    t.site = field(json, "site", std::string());
    t.zone = field(json, "zone", std::string());
    t.description = field(json, "description", std::string());
    // number and left are taken only when they are integers, so a null written by terminalJson
    // leaves them as the default TerminalReport holds them.
    if (const auto it = json.find("number"); it != json.end() && it->is_number_integer()) {
        t.number = it->get<std::int32_t>();
    }
    // An outcome code that outcomeFromCode does not know reads as NotVisited instead of rejecting
    // the entry.
    t.outcome = outcomeFromCode(field(json, "outcome", std::string()))
                    .value_or(TerminalOutcome::NotVisited);
    t.reason = field(json, "reason", std::string());
    t.records = field<std::int64_t>(json, "records", 0);
    t.setAside = field<std::int64_t>(json, "set_aside", 0);
    if (const auto it = json.find("left"); it != json.end() && it->is_number_integer()) {
        t.left = it->get<std::int64_t>();
    }
    if (const auto it = json.find("health"); it != json.end()) t.health = healthFrom(*it);
    return t;
}

RunReport reportFrom(const Json& json) {
    RunReport r;
    r.kind = kindFromCode(field(json, "kind", std::string("run")));
    const auto start = momentField(json, "start");
    // A missing or unreadable start throws, so the whole line counts as not an entry.
    if (!start) throw std::invalid_argument("an entry without its start");
    r.start = *start;
    // Status and end are set only for an entry that says it ended. An ended entry without a status
    // reads as status 1, and one without an end takes its start as end, which gives a duration of
    // zero.
    if (field(json, "ended", false)) {
        r.status = field(json, "status", 1);
        r.end = momentField(json, "end").value_or(r.start);
    }
    r.declared = field(json, "declared", 0);
    r.mail = mailFromCode(field(json, "mail", std::string())).value_or(MailResult::Nothing);
    r.mailFailure = field(json, "mail_error", std::string());
    r.mailAt = field(json, "mail_at", std::string());
    r.mailOverdue = field(json, "mail_overdue", false);
    r.problems = field(json, "problems", std::vector<std::string>());
    r.unclaimed = field(json, "unclaimed_journal", std::vector<std::string>());
    if (const auto it = json.find("terminals"); it != json.end() && it->is_array()) {
        for (const Json& t : *it) {
            if (t.is_object()) r.terminals.push_back(terminalFrom(t));
        }
    }
    // Findings are rebuilt only for a check entry that has answering. Any mail_login other than
    // not_tried sets the flag, and only "ok" makes it true, so an unknown code reads as a failed
    // login.
    if (r.kind == RunKind::Check && json.contains("answering")) {
        CheckFindings check;
        check.answering = field(json, "answering", 0);
        check.registered = field(json, "registered", 0);
        const std::string login = field(json, "mail_login", std::string("not_tried"));
        if (login != "not_tried") check.mailLogin = login == "ok";
        r.check = check;
    }
    return r;
}

// Splits on line feeds into views of `bytes`, which must outlive them. A final line feed adds no
// empty line and an empty input gives no lines, while "a\n\nb" gives "a", "" and "b". Any
// non-empty input gives at least one view.
std::vector<std::string_view> lineViews(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < bytes.size()) {
        const std::size_t end = bytes.find('\n', from);
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(from));
            break;
        }
        lines.push_back(bytes.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// A file that is not there is empty; one that may not be looked at (a
// folder above it the user may not enter) is an error, never "no entries".
std::string readIfPresent(const fs::path& file) {
    struct stat st {};
    // lstat does not follow a link, so a link at the path counts as present and goes on to
    // readFileBytes with Links::Refuse instead of reading as absent. errno is saved before any
    // other call can change it.
    if (::lstat(file.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT) return {};
        raiseFileError(err::PathFileAccessError, systemErrorText(error), file);
    }
    return readFileBytes(file, Links::Refuse);
}

}  // namespace

fs::path historyFilePath() {
    return journalFolder() / std::string(kHistoryFileName);
}

std::string historyLine(const RunReport& report) {
    return dump(reportJson(report));
}

std::optional<RunReport> reportFromHistoryLine(std::string_view line) {
    // Parsing without exceptions marks bad JSON as discarded; a valid value that is not an object,
    // such as an array, is not an entry either.
    const Json json = Json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    try {
        return reportFrom(json);
    } catch (const std::exception&) {
        // A field of the wrong type or a missing start: not an entry.
        return std::nullopt;
    }
}

void appendHistory(const fs::path& file, const RunReport& report, std::size_t keepRuns,
                   std::size_t keepChecks) {
    const std::string entry = historyLine(report) + "\n";
    // The whole file is read on each append; a missing file reads as empty, so the first entry
    // takes the plain append path.
    const std::string before = readIfPresent(file);
    std::vector<std::string_view> lines = lineViews(before);
    // Every entry is written kind first; checks and test mails are kept
    // apart from the runs (a line that is not an entry counts with them
    // until the rewrite drops it).
    const auto isCheck = [](std::string_view line) {
        // Only the prefix is looked at, so an empty or unreadable line counts as a check until a
        // rewrite drops it.
        return !line.starts_with(R"({"kind":"run")");
    };
    // The new entry joins the count of its kind. With keepRuns 1000 and keepChecks 100, a file of
    // 1000 runs and 100 checks plus a new check gives 101 checks and 1000 runs, which takes the
    // rewrite.
    const std::size_t checks =
        static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), isCheck)) +
        (report.kind != RunKind::Run ? 1 : 0);
    const std::size_t runs = lines.size() + 1 - checks;
    if (runs <= keepRuns && checks <= keepChecks) {
        // A line an earlier writer left torn gets its end, so the new entry
        // starts a line of its own.
        const bool torn = !before.empty() && before.back() != '\n';
        appendFileBytes(file, torn ? "\n" + entry : entry, Links::Refuse);
        return;
    }
    // Over the bound: the newest entries are kept, in a file made afresh and
    // renamed over the old one; a torn line goes with the rewrite.
    std::erase_if(lines, [](std::string_view line) { return !reportFromHistoryLine(line); });
    // Counted from the newest: each kind keeps its newest entries.
    const auto roomBeside = [](std::size_t keep, bool taken) {
        return taken && keep > 0 ? keep - 1 : keep;
    };
    std::size_t runsLeft = roomBeside(keepRuns, report.kind == RunKind::Run);
    std::size_t checksLeft = roomBeside(keepChecks, report.kind != RunKind::Run);
    std::vector<bool> keep(lines.size(), false);
    // i-- > 0 visits lines.size()-1 down to 0 without wrapping below zero, so the newest entries
    // of each kind take the slots first.
    for (std::size_t i = lines.size(); i-- > 0;) {
        std::size_t& left = isCheck(lines[i]) ? checksLeft : runsLeft;
        if (left > 0) {
            keep[i] = true;
            --left;
        }
    }
    std::string kept;
    // Kept lines go back in file order, each with its line end, and the new entry goes last, so
    // the history stays oldest first.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!keep[i]) continue;
        kept.append(lines[i]);
        kept.push_back('\n');
    }
    kept += entry;
    // The whole text replaces the file rather than being appended to it, which is how the dropped
    // entries leave.
    replaceFileAtomically(file, kept, Links::Refuse);
}

std::vector<RunReport> readHistory(const fs::path& file) {
    // Lines that reportFromHistoryLine rejects are passed over, and the file's order is kept.
    const std::string bytes = readIfPresent(file);
    std::vector<RunReport> history;
    for (const std::string_view line : lineViews(bytes)) {
        if (auto report = reportFromHistoryLine(line)) history.push_back(std::move(*report));
    }
    return history;
}

std::vector<TerminalState> terminalStates(const std::vector<RunReport>& history) {
    const auto keyOf = [](const TerminalReport& t) {
        // The prefixes keep an address and a list line of the same text apart; a terminal without
        // an address is matched by its whole list line.
        return t.address.empty() ? "line:" + t.line : "address:" + t.address;
    };
    // The latest run that reached its terminal list gives the terminals.
    const RunReport* latest = nullptr;
    // Stops at the first match from the end; with none, no states are returned.
    for (auto it = history.rbegin(); it != history.rend() && !latest; ++it) {
        if (it->kind == RunKind::Run && !it->terminals.empty()) latest = &*it;
    }
    if (!latest) return {};
    std::map<std::string, WallClock::time_point> lastRead;
    std::map<std::string, WallClock::time_point> listedSince;
    std::map<std::string, std::int32_t> lastNumber;  // oldest first: the latest stays
    for (const RunReport& run : history) {
        if (run.kind != RunKind::Run) continue;
        // Only runs feed the maps, and each counts at its end, or at its start when it did not
        // end.
        const WallClock::time_point when = run.status ? run.end : run.start;
        for (const TerminalReport& t : run.terminals) {
            // listedSince keeps the earliest moment, and lastNumber is overwritten in file order
            // so the newest reported number stays. lastRead keeps the latest moment among visits
            // whose outcome was Read.
            auto [since, first] = listedSince.emplace(keyOf(t), when);
            if (!first && when < since->second) since->second = when;
            if (t.number) lastNumber[keyOf(t)] = *t.number;
            if (t.outcome != TerminalOutcome::Read) continue;
            auto [it, fresh] = lastRead.emplace(keyOf(t), when);
            if (!fresh && it->second < when) it->second = when;
        }
    }
    std::vector<TerminalState> states;
    for (const TerminalReport& t : latest->terminals) {
        // at cannot throw, because latest is a run in history and the loop above put each of its
        // keys into listedSince. The fields are last, lastRead, listedSince and number in declared
        // order. Terminals sharing a key share all dates and the number.
        TerminalState state{t, std::nullopt, listedSince.at(keyOf(t)), std::nullopt};
        if (const auto it = lastRead.find(keyOf(t)); it != lastRead.end()) {
            state.lastRead = it->second;
        }
        if (const auto it = lastNumber.find(keyOf(t)); it != lastNumber.end()) {
            state.number = it->second;
        }
        states.push_back(std::move(state));
    }
    return states;
}

void noteRunStarted(const fs::path& folder, const RunReport& report) {
    // The status is cleared so the note always reads as not ended. reportFrom ignores the pid
    // added after it, and runUnderWay reads that pid.
    RunReport underWay = report;
    underWay.status.reset();
    Json note = reportJson(underWay);
    note["pid"] = static_cast<long>(::getpid());
    // Replacing rather than appending lets the note be rewritten as the run goes, leaving one line
    // each time.
    replaceFileAtomically(folder / std::string(kRunUnderWayName), dump(note) + "\n",
                          Links::Refuse);
}

void noteRunEnded(const fs::path& folder) {
    const fs::path note = folder / std::string(kRunUnderWayName);
    // A note already gone is not an error, so a second call or a call without a note raises
    // nothing; errno is read only when unlink failed.
    if (::unlink(note.c_str()) != 0 && errno != ENOENT) {
        raiseFileError(err::PathFileAccessError, note);
    }
}

std::optional<RunReport> unfinishedRun(const fs::path& folder) {
    // A missing note gives nullopt, but a note that cannot be looked at raises.
    const std::string bytes = readIfPresent(folder / std::string(kRunUnderWayName));
    if (bytes.empty()) return std::nullopt;
    // bytes is non-empty, so front is defined. Only the first line is read, and the status is
    // cleared even if the note says the run ended.
    auto report = reportFromHistoryLine(lineViews(bytes).front());
    if (report) report->status.reset();
    return report;
}

std::optional<RunUnderWay> runUnderWay(const fs::path& folder) {
    std::string bytes;
    // Unlike unfinishedRun, a note that cannot be read gives nothing instead of raising.
    if (failureOf([&] { bytes = readIfPresent(folder / std::string(kRunUnderWayName)); })) {
        return std::nullopt;
    }
    if (bytes.empty()) return std::nullopt;
    const std::string_view line = lineViews(bytes).front();
    auto report = reportFromHistoryLine(line);
    if (!report) return std::nullopt;
    report->status.reset();
    RunUnderWay underWay{std::move(*report), 0, false};
    // The line is parsed a second time because the pid is not part of RunReport; an absent or
    // non-integer pid leaves 0.
    const Json json = Json::parse(line, nullptr, false);
    if (const auto it = json.find("pid"); it != json.end() && it->is_number_integer()) {
        underWay.pid = it->get<long>();
    }
    // The process is there when a signal could be sent to it (EPERM: it is,
    // under another user).
    if (underWay.pid > 0 && underWay.pid <= std::numeric_limits<pid_t>::max()) {
        underWay.alive =
            ::kill(static_cast<pid_t>(underWay.pid), 0) == 0 || errno == EPERM;
    }
    return underWay;
}

}  // namespace corwin::exporter
