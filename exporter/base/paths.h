#pragma once
// The exporter's fixed locations below the install root (the folder the
// product knows as "C:\CorWin\"), its fixed file names and its version.
// Existing names are found whatever their case on disk.

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/date.h"

namespace corwin::exporter {

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 0;

inline constexpr std::string_view kConfigFileName = "CorSetUp.Ini";
inline constexpr std::string_view kTerminalListName = "IPs.txt";
inline constexpr std::string_view kLogFolderName = "Log";
inline constexpr std::string_view kLogFileName = "e-Mail_LOG.Log";
inline constexpr std::string_view kBackupFolderName = "Respaldos";
inline constexpr std::string_view kToolsFolderName = "Utiles";
inline constexpr std::string_view kRecordFolderName = "ZKM";
inline constexpr std::string_view kRecordFileName = "DIVerivi.Zkm";
// Written beside the record file once its lines have been mailed; only then
// may the next run delete the record file.
inline constexpr std::string_view kSentMarkerName = "DIVerivi.Zkm.Enviado";
// Below the install root: the delivery journal, one file per terminal whose
// records are in the files but not yet cleared from it.
inline constexpr std::string_view kJournalFolderName = "Diario";
// The rejected-records file is named after the day's backup file with this
// before its extension: "Rendal_20140321.Rechazados.Txt".
inline constexpr std::string_view kRejectedInfix = ".Rechazados";

// "1.0.0": major.minor.revision.
std::string versionText();

// BaseFolder: the install root.
std::filesystem::path BaseFolder();
// BaseFolder + name, the existing entry whatever its case, else the name as written.
std::filesystem::path underBase(std::string_view name);
std::filesystem::path underFolder(const std::filesystem::path& folder, std::string_view name);

std::filesystem::path configFilePath();
std::filesystem::path terminalListPath();
std::filesystem::path logFolder();
std::filesystem::path recordFolder();
std::filesystem::path backupFolder();
std::filesystem::path journalFolder();

// "Rendal_" + yyyymmdd + ".Txt" for the day of `moment`.
std::string datedFileName(Date moment);
// "Rendal_yyyymmdd.Rechazados.Txt" for a dated file name.
std::string rejectedFileName(std::string_view datedName);

// The files of one run, fixed when the main window loads.
struct RunFiles {
    std::string datedFileName;
    std::filesystem::path recordFilePath;
    std::filesystem::path sentMarkerPath;
    std::filesystem::path backupFilePath;
    std::filesystem::path rejectedFilePath;
};
RunFiles runFilesFor(Date moment);

// True when a directory lookup of `path` returns a name equal to `name`
// without regard to case; `found` then receives the name on disk.
bool lookupFinds(const std::filesystem::path& path, std::string_view name,
                 std::string* found = nullptr);

}  // namespace corwin::exporter
