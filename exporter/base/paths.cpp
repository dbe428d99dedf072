/*
 * Builds the exporter's paths below the install root, reusing an existing entry's spelling on disk
 * where one matches without regard to case. runFilesFor resolves the record and backup folders
 * once and derives every run file from them and the run's date, so the dated backup and rejected
 * names always agree.
 */
#include "exporter/base/paths.h"

#include "runtime/file_system.h"
#include "runtime/format.h"
#include "runtime/text.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

std::string versionText() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

fs::path BaseFolder() {
    return installRoot();
}

// When no entry matches, the name as written is joined, so a file yet to be created gets that
// exact spelling.
fs::path underFolder(const fs::path& folder, std::string_view name) {
    if (auto found = findNoCase(folder, name)) return *found;
    return folder / fs::path(std::string(name));
}

fs::path underBase(std::string_view name) {
    return underFolder(BaseFolder(), name);
}

fs::path configFilePath() {
    return underBase(kConfigFileName);
}
fs::path terminalListPath() {
    return underBase(kTerminalListName);
}
fs::path logFolder() {
    return underBase(kLogFolderName);
}
fs::path recordFolder() {
    return underBase(kRecordFolderName);
}
fs::path backupFolder() {
    return underBase(kBackupFolderName);
}
fs::path journalFolder() {
    return underBase(kJournalFolderName);
}

std::string datedFileName(Date moment) {
    return "Rendal_" + Format(moment, "yyyymmdd") + ".Txt";
}

// Example: "Rendal_20140321.Txt" splits into stem "Rendal_20140321" and extension ".Txt", giving
// "Rendal_20140321.Rechazados.Txt".
std::string rejectedFileName(std::string_view datedName) {
    const fs::path p{std::string(datedName)};
    return p.stem().string() + std::string(kRejectedInfix) + p.extension().string();
}

RunFiles runFilesFor(Date moment) {
    RunFiles files;
    files.datedFileName = datedFileName(moment);
    const fs::path records = recordFolder();
    files.recordFilePath = underFolder(records, kRecordFileName);
    files.sentMarkerPath = underFolder(records, kSentMarkerName);
    const fs::path backups = backupFolder();
    files.backupFilePath = underFolder(backups, files.datedFileName);
    files.rejectedFilePath = underFolder(backups, rejectedFileName(files.datedFileName));
    return files;
}

// Returns at the first matching entry in the order the listing gives, writing found only then.
bool lookupFinds(const fs::path& path, std::string_view name, std::string* found) {
    for (const std::string& entry : dirLookup(path.string(), DirKind::Files)) {
        if (equalsNoCase(entry, name)) {
            if (found) *found = entry;
            return true;
        }
    }
    return false;
}

}  // namespace corwin::exporter
