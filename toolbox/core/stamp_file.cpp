#include "toolbox/core/stamp_file.h"

#include <filesystem>
#include <system_error>

#include "runtime/append_file.h"
#include "runtime/file_system.h"
#include "runtime/vb_error.h"
#include "toolbox/core/banner.h"
#include "toolbox/core/date_text.h"

namespace corwin::toolbox {

namespace fs = std::filesystem;

namespace {

// Only the stamp file names the country; the rest of the box is the shared one.
constexpr std::string_view kCountry = "M  É  X  I  C  O";
// Where the country and its empty line go: after the district's empty line.
constexpr std::ptrdiff_t kCountryAt = 8;

std::vector<std::string> stampBox() {
    std::vector<std::string> box = stampBanner();
    box.insert(box.begin() + kCountryAt, {bannerTextLine(kCountry), bannerEmptyLine()});
    return box;
}

}  // namespace

std::vector<std::string> stampFileLines(std::string_view productName, std::string_view version) {
    std::vector<std::string> lines{""};
    for (std::string& line : stampBox()) lines.push_back(std::move(line));
    lines.push_back("");
    lines.push_back("*** Sistema: «{" + std::string(productName) + "}», " + std::string(version) +
                    " ***");
    // Today in Spanish, no city, long form, with the time.
    lines.push_back("*** Fecha..: " + Fechador(Variant(), Variant("E"), Variant(""), true, true) +
                    " ***");
    lines.push_back("");
    lines.push_back("");
    return lines;
}

void ArchStay(const std::string& folderName, const std::string& fileName,
              const std::string& version, std::string_view productName) {
    // Every step is best-effort: whatever fails, the next one still runs.
    const std::string stampName = folderName + fileName + ".Dir";
    ignoreFailure([&] {
        const fs::path existing = resolveNoCase(translatePath(stampName));
        // A link in the stamp's place, dangling or not, counts as a stamp:
        // only the link goes, whatever it points to stays.
        std::error_code ec;
        const fs::file_status entry = fs::symlink_status(existing, ec);
        if (!ec && fs::exists(entry) && !fs::is_directory(entry)) {
            fs::remove(existing);
        } else {
            const fs::path folder = translatePath(folderName);
            if (!folderExists(resolveNoCase(folder))) makeFolder(folder);
        }
    });
    ignoreFailure([&] {
        // Into a file of its own: a link or FIFO put back in its place since
        // the removal leaves no stamp.
        AppendFile(resolveNoCase(translatePath(stampName)))
            .writeLines(stampFileLines(productName, version));
    });
}

}  // namespace corwin::toolbox
