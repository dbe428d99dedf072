/*
 * Stamps the working folders with a marker file named after each folder plus ".Dir", holding a
 * banner and the version with the current date. PrepareFolders runs StampFolder over
 * kWorkingFolders under the base folder. Each call deletes an existing marker, or recreates a
 * folder that holds no files, and then writes a fresh marker.
 */
#include "exporter/folders.h"

#include "exporter/paths.h"
#include "runtime/file_system.h"
#include "runtime/text_file.h"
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
    const std::string markerName = std::string(name) + ".Dir";
    std::string onDisk = markerName;
    bool hasMarker = false;
    try {
        // lookupFinds puts the marker's name as found on disk into onDisk, and that is the name
        // deleted.
        hasMarker = lookupFinds(folder / markerName, markerName, &onDisk);
    } catch (...) {
    }
    if (hasMarker) {
        try {
            deleteFiles((folder / onDisk).string());
        } catch (...) {
        }
    } else {
        // Starts true, so a folder that cannot be listed is left as it is.
        bool holdsFiles = true;
        try {
            holdsFiles = !dirLookup((folder / "*.*").string(), DirKind::Files).empty();
        } catch (...) {
        }
        // An empty or missing folder is made afresh; a missing one only gets created.
        if (!holdsFiles) {
            try {
                removeFolder(folder);
            } catch (...) {
            }
            try {
                makeFolder(folder);
            } catch (...) {
            }
        }
    }
    try {
        // The old marker was deleted above, so appending writes a fresh one. Each file step
        // swallows its own errors, so one failure does not stop the steps after it.
        appendTextLines(folder / markerName, markerLines(version));
    } catch (...) {
    }
}

}  // namespace corwin::exporter
