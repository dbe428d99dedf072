#pragma once
// What FrmTomaFoto does, without a display: its controls as a table, the
// camera and the open-file dialog behind small interfaces, and the rules of
// its buttons acting on the window model (headless or Qt alike). The live and
// captured frames are kept here; a Qt view paints them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/window.h"

namespace corwin::toolbox::photo {

// One camera frame: top-down rows of red, green, blue bytes.
struct Frame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width <= 0 || height <= 0; }
};

// A camera. start() false: no camera, or it could not be opened.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    virtual bool start() = 0;
    // The newest frame; nothing when none arrived yet or the camera is gone.
    virtual std::optional<Frame> latest() = 0;
    // False once the camera disappeared or failed after starting.
    virtual bool active() const = 0;
    virtual void stop() = 0;
};

// The open-file dialog: the chosen path, empty when cancelled. It starts in
// startFolder when that is not empty.
class FileDialog {
  public:
    virtual ~FileDialog() = default;
    virtual std::string open(const std::string& title, const std::string& filterName,
                             const std::vector<std::string>& patterns,
                             const std::string& startFolder) = 0;
};

// What a window gets its camera and dialog from. Tests install fakes.
struct Devices {
    std::function<std::unique_ptr<FrameSource>()> camera;
    std::shared_ptr<FileDialog> dialog;
};
// Replaces the process-wide devices and returns the previous ones.
Devices setDevices(Devices devices);
Devices devices();

// The window's texts, as the operator sees them.
inline constexpr const char* kCaption = "Cámara Fotográfica";
inline constexpr const char* kSaved = "Foto Guardada ...";
inline constexpr const char* kNoCamera = "No se encontró ninguna cámara";
inline constexpr const char* kCameraLost = "Se perdió la conexión con la cámara";
inline constexpr const char* kReplaceQuestion =
    "Ya se ha tomado una foto para este Usuario, ¿Desea remplazarla?.";
inline constexpr const char* kReplaceTitle = "Precaución";
inline constexpr const char* kSelectionError =
    "Indique el modo de obtener la Fotografía, por favor, Gracias...";
inline constexpr const char* kSelectionTitle = "ERROR DE SELECCIÓN";
inline constexpr const char* kDialogTitle = "Busca la Fotografía del Usuario";
inline constexpr const char* kFilterName = "Fotografías";
inline constexpr int kWidthTwips = 7200;
inline constexpr int kHeightTwips = 5400;

// One control of the design; geometry in twips.
struct PhotoControl {
    std::string name;
    std::string
        kind;  // "TextBox", "Label", "Image", "Frame", "OptionButton", "CommandButton", "Timer"
    std::string caption;
    std::string hint;    // tooltip
    std::string parent;  // the frame holding it, empty for the window
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
const std::vector<PhotoControl>& layout();
// The file patterns of the dialog's filter: *.Jpg and *.Bmp in any case.
const std::vector<std::string>& filterPatterns();
bool matchesFilter(const std::string& path);

// The save path: the folder, a separator when it lacks one, the key, ".jpg".
std::string joinFolder(const std::string& folder, const std::string& name);

// Writes the frame as a baseline JPEG (4:2:0, quality 90), replacing the file;
// false when it cannot be written.
[[nodiscard]] bool writeJpeg(const Frame& frame, const std::string& path);

// The window's behaviour over a window built from layout().
class PhotoCapture {
  public:
    // The window and camera outlive nothing here: the camera may be null.
    PhotoCapture(ui::Window& window, std::unique_ptr<FrameSource> camera,
                 std::shared_ptr<FileDialog> dialog);
    ~PhotoCapture();

    // Fills the controls from the photo state and connects the camera.
    // Without a camera (none found, or lost later) "Click" and the camera
    // choice are disabled; "Guardar" is enabled only with a captured frame.
    void open();
    // Timer1: refresh the live image.
    void tick();
    void click();            // Command1
    void guardar();          // Command2
    void limpiar();          // Command3
    void tomarFotografia();  // CmdFoto
    // The close box, and the end of every other way out: the camera is released.
    void close();

    // Whether the window's rules closed it (save, choice, cancel).
    bool finished() const { return finished_; }
    bool cameraActive() const { return camera_ != nullptr; }
    const Frame& live() const { return live_; }
    // Counts the live frames received, so a view repaints only new ones.
    std::uint64_t liveCount() const { return liveCount_; }
    const Frame& captured() const { return captured_; }

  private:
    void set(const char* control, const char* property, const Variant& value);
    Variant get(const char* control, const char* property) const;
    void cameraGone(const char* why);

    ui::Window& window_;
    std::unique_ptr<FrameSource> camera_;
    std::shared_ptr<FileDialog> dialog_;
    Frame live_;
    Frame captured_;
    std::uint64_t liveCount_ = 0;
    bool finished_ = false;
    bool closed_ = false;
};

}  // namespace corwin::toolbox::photo
