/*
 * Makes sure each working folder below a base path exists and holds a freshly dated marker file.
 * PrepareFolders walks kWorkingFolders in order and hands each one to StampFolder. If a marker is
 * found, StampFolder deletes it; otherwise it recreates the folder when the folder holds no files.
 * It then appends the lines that markerLines builds from the version and the current date.
 */
#include "exporter/config/folders.h"

#include "exporter/base/paths.h"
#include "runtime/file_system.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/banner.h"
#include "toolbox/core/date_text.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

std::vector<std::string> markerLines(std::string_view version) {
    std::vector<std::string> lines{""};
    for (std::string& line : toolbox::stampBanner()) lines.push_back(std::move(line));
    lines.push_back("");
    const std::string dateText =
        toolbox::Fechador(Variant{}, Variant("E"), Variant(std::string{}), true, true);
    lines.push_back("***** «Corvana», Versión: " + std::string(version) + " al " + dateText +
                    " *****");
    lines.push_back("");
    return lines;
}

void PrepareFolders(const fs::path& base, std::string_view version) {
    for (std::string_view name : kWorkingFolders)
        StampFolder(underFolder(base, name), name, version);
}

void StampFolder(const fs::path& folder, std::string_view name, std::string_view version) {
    // Every step's failure is ignored: the step is skipped and the next one runs.
    const std::string markerName = std::string(name) + ".Dir";
    // Starts as the expected name. lookupFinds may replace it with the name the marker has on
    // disk, and that name is the one deleted.
    std::string onDisk = markerName;
    bool hasMarker = false;
    ignoreFailure([&] { hasMarker = lookupFinds(folder / markerName, markerName, &onDisk); });
    if (hasMarker) {
        ignoreFailure([&] { deleteFiles((folder / onDisk).string()); });
    } else {
        // Starts true so that a failed listing leaves the folder and its contents alone; only a
        // listing that succeeds and finds nothing leads to the remove and make below.
        bool holdsFiles = true;
        ignoreFailure(
            [&] { holdsFiles = !dirLookup((folder / "*.*").string(), DirKind::Files).empty(); });
        // An empty or missing folder is made afresh; a missing one only gets created.
        if (!holdsFiles) {
            ignoreFailure([&] { removeFolder(folder); });
            ignoreFailure([&] { makeFolder(folder); });
        }
    }
    // The lines are appended, so the marker holds only this run's lines only when there was no
    // marker or its deletion above succeeded.
    ignoreFailure(
        [&] { appendTextLines(folder / markerName, markerLines(version), Links::Refuse); });
}

}  // namespace corwin::exporter
