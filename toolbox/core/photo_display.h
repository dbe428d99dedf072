#pragma once
// Photos of people kept as files named after their key, shown in a picture
// control of a client's window (Picture set to the file, Stretch true).
//
// The search for a key's photo works on one folder only: the key is a literal
// name, so '*' and '?' in it match themselves, and a key holding '/' or '\'
// (or nothing but blanks) finds no photo. Folders, hidden files (names
// beginning with '.') and names that differ beyond case from key + "." + any
// extension are skipped; of several matches the first in name order wins.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/window.h"

namespace corwin::toolbox {

// Tells whether a file holds a picture the window system can show. The Qt
// side registers the real one; without it no file counts as a picture.
class PictureReader {
  public:
    virtual ~PictureReader() = default;
    virtual bool readable(const std::filesystem::path& file) const = 0;
};

// Replaces the reader for the whole process and returns the previous one.
std::shared_ptr<PictureReader> setPictureReader(std::shared_ptr<PictureReader> reader);

// The first file of `folder` named `name` + ".*" as described above, or
// nullopt. `folder` may be one of the suite's Windows paths; a folder path
// not ending in a separator contributes its last part to the name, as joining
// the two texts would.
std::optional<std::filesystem::path> findPhoto(std::string_view folder, std::string_view name);

// True when the name's last three characters are JPG or BMP, whatever their case.
bool isAcceptedPhotoName(std::string_view fileName);

// The folder the older library looks in: <install root>/Bascula/Fotos/.
std::string fixedPhotoFolder();

// Shows `file` in the control (Picture, then Stretch true); error 481 when it
// is not a readable picture, or not a regular file at all (a FIFO is refused
// without being opened).
void showPhoto(const std::filesystem::path& file, ui::Control& image);

// Fotografia_Esp: the file at `path` (found without regard to case) shown in
// `image` when it is an accepted photo; otherwise nothing changes.
void showPhotoFile(std::string_view path, ui::Control& image);

// Fotografia: the photo of `key` in `folder` shown in the window's Image1;
// Image1 cleared when there is none, the folder itself missing included;
// nothing changes for another extension.
void showPhotoOf(std::string_view folder, std::string_view key, ui::Window& form);

// NOFoto: Image1 of the window cleared. Error 438 when it has no Image1.
void clearPhoto(ui::Window& form);

// PhotoWay: the capture window opened for the key and folder; the path of
// the photo it leaves behind, or empty.
std::string takePhoto(std::string_view name, std::string_view folder);

}  // namespace corwin::toolbox
