#include "exporter/run_log.h"

#include <mutex>
#include <vector>

#include "exporter/paths.h"
#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/regional.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

std::filesystem::path logFilePath() {
    return underFolder(logFolder(), kLogFileName);
}

std::string logStamp() {
    const Date now = Now();
    return shortDateText(now) + " @ " + longTimeText(now) + " ";
}

std::string logVersionText() {
    return "DLL Version: " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
           "." + std::to_string(kVersionRevision) + ".";
}

std::string logBannerLine() {
    const Date now = Now();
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
