/*
 * Gives the photo capture window its behaviour over any window that holds the controls of
 * layout(). PhotoCapture reads and writes those controls by name, takes frames from an optional
 * FrameSource and asks an optional FileDialog for files. open fills the window from the thread's
 * PhotoState and starts the camera; tick pulls the latest frame; click copies it as the captured
 * frame. guardar saves that frame as JPEG and tomarFotografia picks an existing photo; both record
 * PhotoState::result and can set finished_. Devices are kept process-wide under devicesMutex, and
 * close stops the camera once.
 */
#include "toolbox/core/photo_capture_model.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "imaging/image/device_context.h"
#include "imaging/jpeg/cjpeg.h"
#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "toolbox/core/photo_capture.h"
#include "ui/message_box.h"

namespace corwin::toolbox::photo {

namespace {

std::mutex devicesMutex;
// The slot is read or replaced only under devicesMutex; devices() returns a copy, so callers use
// it without holding the lock.
Devices& deviceSlot() {
    static Devices d;
    return d;
}

// A path as the operator wrote it, found on disk without regard to case.
std::filesystem::path onDisk(const std::string& path) {
    return resolveNoCase(translatePath(path));
}

}  // namespace

Devices setDevices(Devices devices) {
    std::lock_guard lock(devicesMutex);
    std::swap(deviceSlot(), devices);
    return devices;
}

Devices devices() {
    std::lock_guard lock(devicesMutex);
    return deviceSlot();
}

// Each row gives name, kind, caption, tooltip, then an empty field or the name of a frame of the
// table, then left, top, width and height in twips.
const std::vector<PhotoControl>& layout() {
    static const std::vector<PhotoControl> controls{
        {"Label3", "Label", "Imagen en Vivo", "", "", 120, 120, 2400, 255},
        {"ImageTake", "Image", "", "", "", 120, 400, 2400, 1800},
        {"Label4", "Label", "Imagen Capturada", "", "", 2640, 120, 2400, 255},
        {"Image1", "Image", "", "", "", 2640, 400, 2400, 1800},
        {"Frame2", "Frame", "Comandos ", "", "", 5160, 120, 1920, 2080},
        {"Command1", "CommandButton", "Click", "Toma la Fotografía", "Frame2", 120, 300, 1680, 450},
        {"Command2", "CommandButton", "Guardar", "Guarda la Fotografía", "Frame2", 120, 850, 1680,
         450},
        {"Command3", "CommandButton", "Limpiar", "Limpia la Ventana", "Frame2", 120, 1400, 1680,
         450},
        {"Text1", "TextBox", "", "", "", 120, 2400, 2400, 315},
        {"Label1", "Label", "", "", "", 2640, 2430, 4440, 255},
        {"Label2", "Label", "", "", "", 120, 2850, 6960, 255},
        {"Frame3", "Frame", "", "", "", 120, 3240, 6960, 1920},
        {"Option1", "OptionButton", "Desde la Web Cam",
         "Indica que se tomará la Fotografía al Usuario", "Frame3", 240, 400, 3000, 300},
        {"Option2", "OptionButton", "Desde un Archivo",
         "Indica que se utilizará una Fotografía existente del Usuario", "Frame3", 240, 900, 3000,
         300},
        {"CmdFoto", "CommandButton", "Tomar Fotografía ...",
         "Click para adquirir la Fotografía del Usuario", "Frame3", 3600, 500, 3000, 600},
        {"Timer1", "Timer", "", "", "", 0, 0, 0, 0},
    };
    return controls;
}

const std::vector<std::string>& filterPatterns() {
    static const std::vector<std::string> patterns{"*.Jpg", "*.Bmp"};
    return patterns;
}

// Only the last four characters are compared, in capitals, so "a.jpg" and "B.BMP" match while
// "c.jpeg" does not.
bool matchesFilter(const std::string& path) {
    const std::string ext = UCase(Right(path, 4));
    return ext == ".JPG" || ext == ".BMP";
}

// A separator is added only when the folder lacks one at its end. "FOTOS" and "A1" give
// "FOTOS/A1", "FOTOS\" gives "FOTOS\A1", and an empty folder gives "A1".
std::string joinFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

// Nothing is written for an empty frame or for one whose rgb buffer holds fewer than
// width*height*3 bytes; a 640x480 frame needs 921600.
bool writeJpeg(const Frame& frame, const std::string& path) {
    if (frame.empty() ||
        frame.rgb.size() < static_cast<std::size_t>(frame.width) * frame.height * 3)
        return false;
    media::cJpeg encoder;
    encoder.Quality(90);
    encoder.SetSamplingFrequencies(2, 2, 1, 1, 1, 1);
    const media::PixelSourceContext source(frame.rgb.data(), frame.width, frame.height);
    if (encoder.SampleHDC(source, frame.width, frame.height) != 0) return false;
    const std::vector<std::uint8_t> bytes = encoder.Encode();
    // Written beside the target and renamed, so a failed write keeps the old photo.
    const std::filesystem::path target(path);
    std::filesystem::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // The stream is closed before the check, so errors that appear only when buffered bytes
        // are flushed are caught as well.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing target, so the old photo is swapped out only
    // once the new file is complete.
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

PhotoCapture::PhotoCapture(ui::Window& window, std::unique_ptr<FrameSource> camera,
                           std::shared_ptr<FileDialog> dialog)
    : window_(window), camera_(std::move(camera)), dialog_(std::move(dialog)) {}

// The camera is stopped however the capture ends, even when close() was never called.
PhotoCapture::~PhotoCapture() {
    if (camera_) camera_->stop();
}

// set and get dereference the looked-up control without a check, so every name passed to them must
// exist in the window.
void PhotoCapture::set(const char* control, const char* property, const Variant& value) {
    window_.control(control)->setProperty(property, value);
}

Variant PhotoCapture::get(const char* control, const char* property) const {
    return window_.control(control)->property(property);
}

// limpiar hides the captured image and the save and clear buttons. processEvents lets the window
// show that state before the camera starts; a missing camera, or one that fails to start, leaves
// only the file choice.
void PhotoCapture::open() {
    const PhotoState& state = photoState();
    window_.setProperty("Caption", Variant(kCaption));
    set("Text1", "Text", Variant(state.name));
    set("Label1", "Caption", Variant(state.folder));
    set("Frame3", "Visible", Variant(true));
    limpiar();
    set("Label2", "Caption", Variant(""));
    ui::processEvents();
    if (!camera_ || !camera_->start()) cameraGone(kNoCamera);
}

void PhotoCapture::cameraGone(const char* why) {
    if (camera_) camera_->stop();
    camera_.reset();
    live_ = Frame{};
    ++liveCount_;
    set("Label2", "Caption", Variant(why));
    // Without a camera only an existing file can be chosen.
    set("Command1", "Enabled", Variant(false));
    set("Option1", "Enabled", Variant(false));
}

// A camera that stops being active is dropped with kCameraLost; a tick without a new frame keeps
// the previous live frame.
void PhotoCapture::tick() {
    if (!camera_) return;
    if (!camera_->active()) {
        cameraGone(kCameraLost);
        return;
    }
    if (std::optional<Frame> frame = camera_->latest()) {
        live_ = std::move(*frame);
        ++liveCount_;
    }
}

// The frame is refreshed first, so the capture is the camera's newest; without a camera or a
// frame, captured_ is empty and Command2 stays disabled.
void PhotoCapture::click() {
    set("Image1", "Visible", Variant(true));
    tick();
    captured_ = live_;
    set("Label2", "Visible", Variant(true));
    set("Command2", "Visible", Variant(true));
    // Nothing to save until a frame was captured.
    set("Command2", "Enabled", Variant(!captured_.empty()));
    set("Command3", "Visible", Variant(true));
}

void PhotoCapture::guardar() {
    // The target comes from the window's captions, so it follows what was typed into Text1. An
    // existing file is replaced only after a Yes, and No is the default answer.
    const std::string path =
        joinFolder(CStr(get("Label1", "Caption")), CStr(get("Text1", "Text"))) + ".jpg";
    const std::filesystem::path target = onDisk(path);
    bool save = true;
    if (fileExists(target)) {
        // Nobody there: the stored photo stays (see ui/message_box.h).
        save = ui::messageBox(kReplaceQuestion, ui::Buttons::YesNo, ui::Icon::Information,
                              kReplaceTitle, ui::Answer::No) == ui::Answer::Yes;
    }
    // Declining the replacement still records the existing path as the result and sets finished_.
    // An empty capture or a failed write returns with the result and finished_ unchanged.
    if (save) {
        if (captured_.empty()) {
            ui::messageBox("No hay una fotografía capturada que guardar.", ui::Buttons::OK,
                           ui::Icon::Exclamation, kReplaceTitle);
            return;
        }
        if (!writeJpeg(captured_, target.string())) {
            ui::messageBox("No se pudo guardar la fotografía en " + target.string() + ".",
                           ui::Buttons::OK, ui::Icon::Critical, kReplaceTitle);
            return;
        }
        set("Label2", "Caption", Variant(kSaved));
    }
    photoState().result = target.string();
    finished_ = true;
}

void PhotoCapture::limpiar() {
    set("Image1", "Visible", Variant(false));
    set("Command2", "Visible", Variant(false));
    set("Command3", "Visible", Variant(false));
}

void PhotoCapture::tomarFotografia() {
    // A camera lost after its choice was made leaves that choice unusable.
    const bool webcam = CBool(get("Option1", "Value")) && CBool(get("Option1", "Enabled"));
    const bool file = CBool(get("Option2", "Value"));
    // The webcam choice hides the choice frame. It records an existing photo of the person,
    // matched without regard to case, as the result, and does not set finished_.
    if (webcam) {
        set("Frame3", "Visible", Variant(false));
        const PhotoState& state = photoState();
        const std::filesystem::path existing =
            onDisk(joinFolder(state.folder, state.name) + ".Jpg");
        if (fileExists(existing)) photoState().result = existing.string();
        return;
    }
    if (!file) {
        ui::messageBox(kSelectionError, ui::Buttons::OK, ui::Icon::Information, kSelectionTitle);
        return;
    }
    // The dialog starts in the photo folder when there is one.
    const std::filesystem::path folder = onDisk(photoState().folder);
    const std::string start = folderExists(folder) ? folder.string() : std::string();
    const std::string chosen =
        dialog_ ? Trim(dialog_->open(kDialogTitle, kFilterName, filterPatterns(), start))
                : std::string();
    // An empty answer, or the lack of a dialog, clears the result and finishes. A chosen path that
    // does not exist changes nothing, and finished_ stays unset.
    if (chosen.empty()) {
        photoState().result.clear();
        finished_ = true;
        return;
    }
    const std::filesystem::path found = onDisk(chosen);
    if (fileExists(found)) {
        // Stored as an absolute path, so the result does not depend on the current folder.
        photoState().result = std::filesystem::absolute(found).string();
        finished_ = true;
    }
}

// closed_ turns a second close into a no-op; pending events are processed before the camera is
// stopped and released.
void PhotoCapture::close() {
    if (closed_) return;
    closed_ = true;
    ui::processEvents();
    if (camera_) camera_->stop();
    camera_.reset();
}

}  // namespace corwin::toolbox::photo
