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

std::mutex startNotesMutex;
std::vector<std::string>& startNotes() {
    static std::vector<std::string> notes;
    return notes;
}

}  // namespace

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
