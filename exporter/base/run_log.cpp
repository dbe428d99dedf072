#include "exporter/base/run_log.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "exporter/base/paths.h"
#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/regional.h"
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

std::string logStamp() {
    const Date now = stampMoment();
    return shortDateText(now) + " @ " + longTimeText(now) + " ";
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
    return "Finaliza Lectura de Relojes ...  ERROR: " + std::to_string(number) + " - " +
           std::string(description);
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
    // A text the terminal gave may hold a line break; the line stays one
    // line, so no part of it goes on without its head.
    std::string line = std::string(recordLineHead(kind)) + std::string(rest);
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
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

void writeLog(LogMode mode, std::string_view text) {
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
    appendTextLines(logFilePath(), lines, Links::Refuse);
}

}  // namespace corwin::exporter
