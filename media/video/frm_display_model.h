#pragma once
// The rules of video playback, free of any window system: the thread's video
// output and player (created by class id, called by interface position), the
// open video's handle and picture size, and the window FrmDisplay, seen
// through the window model. The Qt form and the headless window only show
// what these rules set and pass their events here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/component.h"
#include "ui/window.h"

namespace corwin::media::video {

// The components, as the build registers them.
inline constexpr const char* kOutputClassId = "{7DC5E921-FB13-476D-A72F-D57D3641CD77}";
inline constexpr const char* kPlayerClassId = "{B0AF866B-28DA-4FD2-AE0C-D5EE806DA433}";

// Positions in the output's interface.
namespace output {
inline constexpr std::size_t kPrepare = 1;
inline constexpr std::size_t kRelease = 3;
}  // namespace output

// Positions in the player's interface.
namespace player {
inline constexpr std::size_t kAttach = 1;
inline constexpr std::size_t kShutDown = 2;
inline constexpr std::size_t kOpen = 4;
inline constexpr std::size_t kPlay = 5;
inline constexpr std::size_t kLabelValue = 11;
inline constexpr std::size_t kPosition = 12;
inline constexpr std::size_t kLength = 13;
inline constexpr std::size_t kSetting = 15;
inline constexpr std::size_t kSeek = 17;
inline constexpr std::size_t kClose = 18;
inline constexpr std::size_t kFrameSize = 19;
}  // namespace player

// The picture size before a video is opened.
inline constexpr std::int32_t kDefaultWidth = 320;
inline constexpr std::int32_t kDefaultHeight = 240;

// FrmDisplay's sizes in twips for a picture of width x height pixels.
struct Layout {
    std::int32_t windowWidth;
    std::int32_t windowHeight;
    std::int32_t frameTop;  // Frame1; its left is 0
    std::int32_t frameWidth;
    std::int32_t slider1Width;
    std::int32_t buttonLeft;  // CmdFinalizar
};
Layout layoutFor(std::int32_t width, std::int32_t height, std::int32_t buttonWidth);

// FrmDisplay's controls as designed (twips), so the Qt form and the headless
// window have the same ones. Frame1 holds the others but the timers.
struct ControlDesign {
    const char* name;
    const char* kind;  // "Frame", "Slider", "CommandButton", "Label", "Timer"
    const char* caption;
    std::int32_t left, top, width, height;
};
const std::vector<ControlDesign>& design();
inline constexpr std::int32_t kTimerInterval = 500;
// Slider2's range: the player's volume.
inline constexpr std::int32_t kSettingMax = 100;

// Creates a component by class id; com::createObject unless a test puts
// fakes in its place.
using ComponentFactory = std::function<std::shared_ptr<com::Dispatch>(std::string_view classId)>;

class Display;

// A loaded FrmDisplay: the window, and how to close it the way its close box
// does (which ends in Display::windowClosed). Headless windows have no closer.
struct LoadedWindow {
    ui::WindowRef window;
    std::function<void()> close;
};
// Makes and loads FrmDisplay for a display, wiring the window's events to it.
using WindowMaker = std::function<LoadedWindow(Display&)>;

// FrmDisplay's controls in memory, with the designed values.
LoadedWindow makeHeadlessWindow(Display& display);

// The calling thread's video state and FrmDisplay's rules.
class Display {
  public:
    Display(ComponentFactory factory, WindowMaker maker);

    // Video(Ruta, Nombre): opens Ruta + Nombre and plays it in the window.
    void play(const std::string& ruta, const std::string& nombre);
    // Video_Close: what exists is released (the output, then the video and
    // the player, which is dropped); the window stays as it is.
    void close();

    // The window's events.
    void slider1Click();
    void slider2Click();
    void finalizar();
    void windowClosed();

    // The loaded window, null when FrmDisplay is not loaded.
    ui::Window* window() const { return window_.window.get(); }
    std::int32_t handle() const { return handle_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    bool hasPlayer() const { return player_ != nullptr; }

    void setFactory(ComponentFactory factory) { factory_ = std::move(factory); }
    void setWindowMaker(WindowMaker maker) { maker_ = std::move(maker); }

  private:
    void load();
    com::Dispatch& output();
    com::Dispatch& player();
    void release();
    // A fresh reference each time: a Qt window makes its controls on demand.
    ui::ControlRef control(std::string_view name) const;

    ComponentFactory factory_;
    WindowMaker maker_;
    std::shared_ptr<com::Dispatch> output_;
    std::shared_ptr<com::Dispatch> player_;
    std::int32_t handle_ = 0;
    std::int32_t width_ = kDefaultWidth;
    std::int32_t height_ = kDefaultHeight;
    LoadedWindow window_;
};

}  // namespace corwin::media::video
