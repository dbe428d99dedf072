#include "exporter/base/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <vector>

#include "exporter/base/paths.h"
#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/posix_file.h"
#include "runtime/regional.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

std::filesystem::path logFilePath() {
    return underFolder(logFolder(), kLogFileName);
}

namespace {

// The moment a line is written, cut to its whole second: a line written at
// 09:10:55.95 carries 09:10:55, never the second that had not begun.
Date stampMoment() {
    const Date now = Now();
    // The day's fraction as it is stored (the date type itself rounds to the
    // nearest second), in whole milliseconds first, so that a moment stored a
    // hair below a whole second is not cut to the one before.
    const double day = std::floor(now.serial);
    const auto ms = std::llround((now.serial - day) * 86'400'000.0);
    return fromLinearSeconds(day * 86400.0 + static_cast<double>(ms / 1000));
}

}  // namespace

const std::string& logStamp() {
    // A run writes thousands of lines a second: the stamp is made once a
    // second, and again whenever the regional settings it is made from change.
    struct Made {
        std::int64_t second = 0;
        double serial = -1;
        std::uint64_t revision = 0;
        std::string text;
    };
    thread_local Made made;
    const std::int64_t second = nowSecondMark();
    const std::uint64_t revision = regionalRevision();
    if (made.second == second && made.revision == revision && made.serial >= 0) return made.text;
    const Date now = stampMoment();
    if (made.serial != now.serial || made.revision != revision) {
        made.text = shortDateText(now) + " @ " + longTimeText(now) + " ";
        made.serial = now.serial;
        made.revision = revision;
    }
    made.second = second;
    return made.text;
}

std::string logVersionText() {
    return "DLL Version: " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
           "." + std::to_string(kVersionRevision) + ".";
}

std::string logBannerLine() {
    const Date now = stampMoment();
    return std::string(5, '-') + "| " + logVersionText() + " | " + shortDateText(now) + " @ " +
           longTimeText(now) + " |" + std::string(52, '-');
}

std::string failureLogText(int number, std::string_view description) {
    return "Finaliza Lectura de Relojes ...  " + failureText({number, std::string(description)});
}

namespace {

// Each kind's head, as the log has always written it.
std::string_view recordLineHead(RecordLogLine kind) {
    switch (kind) {
        case RecordLogLine::Record:
            return "Registro: ";
        case RecordLogLine::Loading:
            return "Bajando Registro Tipo: ";
        case RecordLogLine::Length:
            return "Registro con ";
        case RecordLogLine::SetAside:
            return "Registro apartado: ";
    }
    return "Registro";
}

constexpr RecordLogLine kRecordLineKinds[] = {RecordLogLine::Record, RecordLogLine::Loading,
                                              RecordLogLine::Length, RecordLogLine::SetAside};

std::mutex startNotesMutex;
std::vector<std::string>& startNotes() {
    static std::vector<std::string> notes;
    return notes;
}

}  // namespace

std::string recordLogLine(RecordLogLine kind, std::string_view rest) {
    return recordLogLine(kind, {rest});
}

std::string recordLogLine(RecordLogLine kind, std::initializer_list<std::string_view> rest) {
    const std::string_view head = recordLineHead(kind);
    std::size_t size = head.size();
    for (const std::string_view piece : rest) size += piece.size();
    std::string line;
    line.reserve(size);
    line += head;
    for (const std::string_view piece : rest) line += piece;
    // A text the terminal gave may hold a line break; the line stays one
    // line, so no part of it goes on without its head.
    const std::string_view added = std::string_view(line).substr(head.size());
    if (added.find('\r') != std::string_view::npos || added.find('\n') != std::string_view::npos) {
        for (char& c : line) {
            if (c == '\r' || c == '\n') c = ' ';
        }
    }
    return line;
}

bool carriesRecord(std::string_view line) {
    // The head is looked for anywhere in the line, not only after the stamp:
    // a stamp of another regional form, or none, must not let a record by.
    for (const RecordLogLine kind : kRecordLineKinds) {
        if (line.find(recordLineHead(kind)) != std::string_view::npos) return true;
    }
    return false;
}

void logAfterNextStart(std::string text) {
    const std::lock_guard lock(startNotesMutex);
    startNotes().push_back(std::move(text));
}

namespace {

// What a HeldRunLog keeps: the open file and the lines gathered for it.
struct HeldLogFile {
    std::mutex mutex;
    posix::FileDescriptor fd;
    std::filesystem::path path;
    std::string gathered;
};

HeldLogFile& heldLog() {
    static HeldLogFile held;
    return held;
}

// The first failed write since the run's start, written to from any thread.
struct LogFailures {
    std::mutex mutex;
    std::optional<Failure> first;
};

LogFailures& logFailures() {
    static LogFailures failures;
    return failures;
}

// Runs a write that raises; its failure is kept when it is the first.
template <class Write>
LogWrite remembered(Write&& write) {
    LogWrite failure = failureIn(std::forward<Write>(write));
    if (failure) {
        LogFailures& failures = logFailures();
        const std::lock_guard lock(failures.mutex);
        if (!failures.first) failures.first = failure;
    }
    return failure;
}

// The gathered lines go out at this size; the bound keeps the memory small.
constexpr std::size_t kGatherLimit = 64 * 1024;

// Writes the gathered lines; the caller holds the mutex. A failure lets the
// file go.
void writeGathered(HeldLogFile& held) {
    if (held.gathered.empty() || !held.fd.valid()) return;
    // Written or not, the lines are let go (their buffer is kept for the next).
    const auto letGo = onScopeExit([&] { held.gathered.clear(); });
    struct stat st {};
    if (::fstat(held.fd.get(), &st) != 0) raiseFileError(err::PathFileAccessError, held.path);
    std::size_t kept = 0;
    if (const int e = appendWholeLines(held.fd.get(), static_cast<std::uint64_t>(st.st_size),
                                       held.gathered, kept);
        e != 0) {
        // After a failed write the log goes on line by line, each line's
        // failure told as it comes, as without a holder.
        [[maybe_unused]] const int closed = held.fd.close();
        if (e == ENOSPC || e == EDQUOT) raiseFileError(err::DiskFull, held.path);
        raiseFileError(err::PathFileAccessError, held.path);
    }
}

// Opens the log for a holder, checking its name once; raises when it cannot.
posix::FileDescriptor openHeldLog(const std::filesystem::path& path) {
    posix::FileDescriptor fd =
        posix::FileDescriptor::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW);
    if (!fd.valid()) {
        if (errno == ELOOP) raiseLinkRefused(path);
        raiseFileError(err::PathFileAccessError, path);
    }
    refuseOtherNames(fd.get(), path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        raiseFileError(err::PathFileAccessError, path);
    return fd;
}

// How far back from its end the log is searched for the end of its last
// whole line: well beyond the longest single write the log gets (one
// gathered block and the lines that filled it). A log without a line end in
// that much is left as it is: no write of this program tore it.
constexpr off_t kTornLineSearch = 1 << 20;

// Cuts a log that ends in part of a line (a write cut short by a kill) back
// to its last whole line, so the next line starts at a line start. The bytes
// cut; 0 when the log ends whole, is missing, or is anything the writes that
// follow refuse anyway (a link, a second name, not a regular file).
std::uint64_t cutTornLastLine(const std::filesystem::path& path) {
    const posix::FileDescriptor fd =
        posix::FileDescriptor::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_size == 0) {
        return 0;
    }
    char last = '\n';
    if (::pread(fd.get(), &last, 1, st.st_size - 1) != 1 || last == '\n') return 0;
    const off_t from = std::max<off_t>(0, st.st_size - kTornLineSearch);
    std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
    std::size_t got = 0;
    while (got < tail.size()) {
        const ssize_t n =
            ::pread(fd.get(), tail.data() + got, tail.size() - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        got += static_cast<std::size_t>(n);
    }
    const std::size_t end = tail.rfind('\n');
    if (end == std::string::npos && from > 0) return 0;
    const off_t keep = end == std::string::npos ? 0 : from + static_cast<off_t>(end) + 1;
    // A line another process appended since the look above is whole: then
    // the log is left as it is.
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0 || now.st_size != st.st_size) return 0;
    if (::ftruncate(fd.get(), keep) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size - keep);
}

}  // namespace

HeldRunLog::HeldRunLog() {
    HeldLogFile& held = heldLog();
    const std::lock_guard lock(held.mutex);
    if (held.fd.valid()) return;
    // A log that cannot be held open now is written line by line, whose
    // failures the run reports as they come.
    ignoreFailure([&] {
        const std::filesystem::path path = logFilePath();
        held.fd = openHeldLog(path);
        held.path = path;
        holds_ = true;
    });
}

HeldRunLog::~HeldRunLog() {
    if (!holds_) return;
    HeldLogFile& held = heldLog();
    const std::lock_guard lock(held.mutex);
    // Lost as a failed line is, and kept for firstLogFailure; the run
    // flushes first where it reports it.
    [[maybe_unused]] const LogWrite failure = remembered([&] { writeGathered(held); });
    held.gathered.clear();
    [[maybe_unused]] const int closed = held.fd.close();
}

LogWrite HeldRunLog::flush() {
    if (!holds_) return std::nullopt;
    HeldLogFile& held = heldLog();
    const std::lock_guard lock(held.mutex);
    return remembered([&] { writeGathered(held); });
}

namespace {

// Gathers entry lines into the held log, writing the block when it is full;
// false when no holder holds the log. A failed write raises.
bool gatherHeldLines(const std::vector<std::string_view>& lines) {
    HeldLogFile& held = heldLog();
    const std::lock_guard lock(held.mutex);
    if (!held.fd.valid()) return false;
    const std::string& stamp = logStamp();
    for (const std::string_view text : lines) {
        appendCp1252(held.gathered, stamp);
        appendCp1252(held.gathered, text);
        held.gathered += "\r\n";
    }
    if (held.gathered.size() >= kGatherLimit) writeGathered(held);
    return true;
}

// writeLog's lines; a failure raises.
void writeLines(LogMode mode, std::string_view text) {
    // A line of the run goes straight into the held log's gathered bytes
    // while it is held.
    if (mode == LogMode::Entry && gatherHeldLines({text})) return;
    const std::string line = logStamp() + std::string(text);
    std::vector<std::string> lines;
    switch (mode) {
        case LogMode::Start: {
            lines = {"", logBannerLine(), "", line};
            std::vector<std::string> notes;
            {
                const std::lock_guard lock(startNotesMutex);
                notes.swap(startNotes());
            }
            for (const std::string& note : notes) lines.push_back(logStamp() + note);
            break;
        }
        case LogMode::Entry:
            lines = {line};
            break;
        case LogMode::End:
            lines = {line, std::string(107, '-')};
            break;
        default:
            return;
    }
    HeldLogFile& held = heldLog();
    {
        const std::lock_guard lock(held.mutex);
        if (held.fd.valid()) {
            for (const std::string& l : lines) {
                held.gathered += utf8ToCp1252(l);
                held.gathered += "\r\n";
            }
            if (held.gathered.size() >= kGatherLimit) writeGathered(held);
            return;
        }
    }
    // The folder's name is found whatever its case already; one look at it
    // will do (a directory listing per line would cost more than the line).
    const std::filesystem::path folder = logFolder();
    if (!folderExists(folder)) {
        // A second run that finds the lock taken logs that it stops, and may
        // make the folder at the same moment: a folder that is there now will do.
        if (const auto failure = failureOf([&] { makeFolder(folder); });
            failure && !folderExists(folder)) {
            throw *failure;
        }
    }
    // A run's first line follows the whole lines of the runs before it: the
    // part of a line that a killed run left at the end goes first. Only a
    // process that holds the run lock writes a start; another run writes at
    // most its one line saying it stops, which the cut never takes.
    if (mode == LogMode::Start) {
        if (const std::uint64_t cut = cutTornLastLine(logFilePath())) {
            lines.insert(lines.begin() + 4,
                         logStamp() + "Se quitaron " + std::to_string(cut) +
                             " bytes del final del LOG: una línea incompleta que dejó una "
                             "corrida interrumpida mientras escribía ...");
        }
    }
    appendTextLines(logFilePath(), lines, Links::Refuse);
}

}  // namespace

HeldLogWrite writeHeldLogLines(const std::vector<std::string_view>& lines) {
    HeldLogWrite write;
    write.failure = remembered([&] { write.held = gatherHeldLines(lines); });
    // A failure comes from the held log's own write: the lines were taken.
    if (write.failure) write.held = true;
    return write;
}

LogWrite writeLog(LogMode mode, std::string_view text) {
    return remembered([&] { writeLines(mode, text); });
}

void logEntry(std::string_view text) {
    [[maybe_unused]] const LogWrite ignored = writeLog(LogMode::Entry, text);
}

std::optional<Failure> firstLogFailure() {
    LogFailures& failures = logFailures();
    const std::lock_guard lock(failures.mutex);
    return failures.first;
}

void forgetLogFailures() {
    LogFailures& failures = logFailures();
    const std::lock_guard lock(failures.mutex);
    failures.first.reset();
}

}  // namespace corwin::exporter
