/*
 * Finds and shows people's photos by key. The given text is translated to a host path and split
 * into folder and name, and firstMatch scans that one folder without regard to case. showPhoto
 * then checks that the match is a regular file the installed PictureReader accepts before setting
 * Picture and Stretch. The reader sits in one process-wide slot guarded by a mutex.
 */
#include "toolbox/core/photo_display.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/photo_capture.h"

namespace corwin::toolbox {

namespace fs = std::filesystem;

namespace {

constexpr int kInvalidPicture = 481;

std::mutex readerMutex;
std::shared_ptr<PictureReader>& currentReader() {
    static std::shared_ptr<PictureReader> reader;
    return reader;
}

bool readable(const fs::path& file) {
    // The pointer is copied under the lock and used after it, so a concurrent setPictureReader
    // cannot free the reader during the check; with no reader set, nothing counts as readable.
    std::shared_ptr<PictureReader> reader;
    {
        std::lock_guard lock(readerMutex);
        reader = currentReader();
    }
    return reader && reader->readable(file);
}

bool hasSeparator(std::string_view text) {
    return text.find_first_of("/\\") != std::string_view::npos;
}

// Splits "<folder>/<start of name>" the way the joined texts read; the folder
// is found without regard to case.
std::pair<fs::path, std::string> folderAndPrefix(std::string_view folder) {
    const std::string host = translatePath(folder).string();
    const size_t slash = host.rfind('/');
    if (slash == std::string::npos) return {fs::path("."), host};
    // The trailing '/' stays in dir: a translated text "/data/fotos/EMP" gives the resolved
    // "/data/fotos/" and the prefix "EMP".
    const std::string dir = host.substr(0, slash + 1);
    return {resolveNoCase(fs::path(dir)), host.substr(slash + 1)};
}

// The first visible file of `dir` (in name order) whose name is `stem`, or
// `stem` followed by an extension when `anyExtension`, without regard to case.
std::optional<fs::path> firstMatch(const fs::path& dir, const std::string& stem,
                                   bool anyExtension) {
    if (stem.empty() || hasSeparator(stem)) return std::nullopt;
    const std::string wanted = UCase(stem);
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    // A read error partway through ends the scan but keeps the names gathered so far; an entry
    // whose type cannot be read is not taken for a folder.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code typeEc;
        if (it->is_directory(typeEc)) continue;
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        const std::string upper = UCase(name);
        const bool same = upper == wanted;
        // With stem "ANA", "ana.jpg" matches because its fourth character is '.', while "ANAS.jpg"
        // does not.
        const bool withExtension = anyExtension && upper.size() > wanted.size() &&
                                   upper.compare(0, wanted.size(), wanted) == 0 &&
                                   upper[wanted.size()] == '.';
        if (same || withExtension) names.push_back(std::move(name));
    }
    if (names.empty()) return std::nullopt;
    // An exact spelling wins over one that differs in case.
    const auto exact = std::find(names.begin(), names.end(), stem);
    if (exact != names.end() && !anyExtension) return dir / *exact;
    // Directory order is unspecified, so the smallest name in byte order is taken: of "Ana.jpg"
    // and "ANA.bmp", "ANA.bmp" wins because 'N' sorts before 'n'.
    return dir / *std::min_element(names.begin(), names.end());
}

ui::Control& image1(ui::Window& form) {
    const ui::ControlRef image = form.control("Image1");
    if (!image) raise(err::ObjectDoesntSupportMember);
    return *image;
}

}  // namespace

std::shared_ptr<PictureReader> setPictureReader(std::shared_ptr<PictureReader> reader) {
    std::lock_guard lock(readerMutex);
    std::swap(currentReader(), reader);
    return reader;
}

std::optional<fs::path> findPhoto(std::string_view folder, std::string_view name) {
    if (hasSeparator(name)) return std::nullopt;
    const auto [dir, prefix] = folderAndPrefix(folder);
    return firstMatch(dir, prefix + std::string(name), true);
}

bool isAcceptedPhotoName(std::string_view fileName) {
    const std::string last = UCase(Right(fileName, 3));
    return last == "JPG" || last == "BMP";
}

std::string fixedPhotoFolder() {
    return (installRoot() / "Bascula" / "Fotos").string() + "/";
}

void showPhoto(const fs::path& file, ui::Control& image) {
    // Looked at, never opened: a FIFO in a photo's place would hold the
    // reader until something writes into it.
    std::error_code ec;
    // is_regular_file follows links, so a link to a regular file is shown; an error while looking
    // counts as not regular.
    if (!fs::is_regular_file(file, ec))
        raise(kInvalidPicture,
              "El archivo " + file.string() + " no es un archivo común; no se lee como imagen");
    if (!readable(file)) raise(kInvalidPicture, "Invalid picture");
    image.setProperty("Picture", Variant(file.string()));
    image.setProperty("Stretch", Variant(true));
}

void showPhotoFile(std::string_view path, ui::Control& image) {
    const std::string host = translatePath(path).string();
    // An empty path, or one naming a folder, shows nothing and raises nothing.
    if (host.empty() || host.back() == '/') return;
    const size_t slash = host.rfind('/');
    const fs::path dir =
        slash == std::string::npos ? fs::path(".") : resolveNoCase(host.substr(0, slash + 1));
    const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    // No extension is added here: the name must match as a whole, apart from case.
    const auto found = firstMatch(dir, name, false);
    if (!found || !isAcceptedPhotoName(found->filename().string())) return;
    showPhoto(*found, image);
}

void showPhotoOf(std::string_view folder, std::string_view key, ui::Window& form) {
    // A folder that is not there finds no photo either: the window must not
    // go on showing the previous person's picture.
    const auto found = findPhoto(folder, key);
    if (!found) {
        clearPhoto(form);
        return;
    }
    if (!isAcceptedPhotoName(found->filename().string())) return;
    showPhoto(*found, image1(form));
}

void clearPhoto(ui::Window& form) {
    image1(form).setProperty("Picture", Variant(""));
}

std::string takePhoto(std::string_view name, std::string_view folder) {
    PhotoState& state = photoState();
    // The key and folder are stored trimmed and upper-cased, and the result is cleared, before the
    // capture window opens. The window reads them from the shared photo state, and its result is
    // what this returns.
    state.name = UCase(Trim(name));
    state.folder = UCase(Trim(folder));
    state.result.clear();
    openPhotoCapture();
    return photoState().result;
}

}  // namespace corwin::toolbox
