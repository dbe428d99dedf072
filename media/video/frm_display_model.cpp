/*
 * Holds FrmDisplay's layout arithmetic, its control design, the in-memory window and the Display
 * rules that drive either window. Display creates the output and the player on first use through
 * its factory and calls them by interface position. play loads the window and prepares the output
 * on the window's handle. It then opens the file in the player, reads back the frame size, lays
 * the window out for it and starts playback. Closing ends in windowClosed, which unloads the
 * window before release releases the output, closes the video and shuts down and drops the player.
 */
#include "media/video/frm_display_model.h"

#include <algorithm>

#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/vb_error.h"
#include "ui/headless.h"

namespace corwin::media::video {

namespace {

constexpr std::int32_t kButtonWidth = 975;
constexpr std::int32_t kFrameHeight = 1095;
// A slider's step on a click in its groove until a video's length is known.
constexpr std::int32_t kInitialLargeChange = 10;

Variant twips(std::int32_t value) {
    return Variant(static_cast<double>(value));
}

std::int32_t longOf(const Variant& v) {
    return CLng(v);
}

Variant call(com::Dispatch& object, std::size_t position, std::vector<Variant> args = {}) {
    return com::invokeAt(object, position, args);
}

}  // namespace

Layout layoutFor(std::int32_t width, std::int32_t height, std::int32_t buttonWidth) {
    Layout l{};
    // For the default 320 x 240 with a 975-wide button, this gives a window of 4830 x 3940, a
    // frameTop of 4100, a frameWidth of 4590, a slider1Width of 3360 and a buttonLeft of 3530.
    // Frame1's top lies below the window height, which is why the Qt form grows to hold it.
    l.windowWidth = width * 15 + 30;
    l.windowHeight = height * 16 + 100;
    l.frameTop = height * 15 + 500;
    l.frameWidth = width * 15 - 210;
    l.slider1Width = l.frameWidth - 255 - buttonWidth;
    l.buttonLeft = l.slider1Width + 170;
    return l;
}

const std::vector<ControlDesign>& design() {
    // The design is built once from the default picture size, so a played video's size never
    // changes it.
    static const Layout first = layoutFor(kDefaultWidth, kDefaultHeight, kButtonWidth);
    static const std::vector<ControlDesign> controls{
        {"Frame1", "Frame", "", 0, first.frameTop, first.frameWidth, kFrameHeight},
        {"Slider1", "Slider", "", 60, 180, first.slider1Width, 375},
        {"CmdFinalizar", "CommandButton", "Fin.", first.buttonLeft, 180, kButtonWidth, 375},
        {"Label2", "Label", "", 60, 660, 1200, 255},
        {"Slider2", "Slider", "", 1320, 600, 1800, 375},
        {"Label3", "Label", "", 3240, 660, 1200, 255},
        {"Timer1", "Timer", "", 0, 0, 0, 0},
        {"Timer2", "Timer", "", 0, 0, 0, 0},
        {"Timer3", "Timer", "", 0, 0, 0, 0},
    };
    return controls;
}

LoadedWindow makeHeadlessWindow(Display&) {
    auto window = std::make_shared<ui::headless::HeadlessWindow>("FrmDisplay");
    for (const ControlDesign& d : design()) {
        auto control = window->add(d.name, d.kind);
        // Timers get only an interval and are enabled; they have no position or size.
        if (std::string_view(d.kind) == "Timer") {
            control->setProperty("Interval", Variant(kTimerInterval));
            control->setProperty("Enabled", Variant(true));
            continue;
        }
        // Sliders need these properties added before use. They start at 0..10 with value 0.
        if (std::string_view(d.kind) == "Slider") {
            control->addProperty("Min", Variant(std::int32_t{0}));
            control->addProperty("Max", Variant(std::int32_t{10}));
            control->addProperty("Value", Variant(std::int32_t{0}));
            control->addProperty("LargeChange", Variant(kInitialLargeChange));
        }
        // Only kinds that carry a Caption property receive the designed caption.
        if (control->hasProperty("Caption")) control->setProperty("Caption", Variant(d.caption));
        control->setProperty("Left", twips(d.left));
        control->setProperty("Top", twips(d.top));
        control->setProperty("Width", twips(d.width));
        control->setProperty("Height", twips(d.height));
    }
    // Slider2 sets the player's volume.
    window->control("Slider2")->setProperty("Max", Variant(kSettingMax));
    window->control("Slider2")->setProperty("Value", Variant(kSettingMax));
    const Layout first = layoutFor(kDefaultWidth, kDefaultHeight, kButtonWidth);
    window->setProperty("Caption", Variant("Videos"));
    window->setProperty("Width", twips(first.windowWidth));
    window->setProperty("Height", twips(first.windowHeight));
    // The window stays hidden until play sets Visible.
    window->setProperty("Visible", Variant(false));
    // There is no closer, so finalizar falls through to windowClosed directly.
    return {window, nullptr};
}

Display::Display(ComponentFactory factory, WindowMaker maker)
    : factory_(std::move(factory)), maker_(std::move(maker)) {}

com::Dispatch& Display::output() {
    // Created on first use. release never resets output_, so the same output serves later calls.
    if (!output_) output_ = factory_(kOutputClassId);
    return *output_;
}

com::Dispatch& Display::player() {
    // Made again on the first use after it was dropped.
    if (!player_) player_ = factory_(kPlayerClassId);
    return *player_;
}

ui::ControlRef Display::control(std::string_view name) const {
    ui::ControlRef c = window_.window->control(name);
    if (!c)
        raise(err::ObjectDoesntSupportMember,
              "FrmDisplay no tiene el control " + std::string(name));
    return c;
}

void Display::load() {
    // Loading is skipped while a window is already loaded, so repeated plays reuse it.
    if (window_.window) return;
    window_ = maker_(*this);
    // Both window kinds start their timers, and loading switches all three off.
    for (const char* timer : {"Timer1", "Timer2", "Timer3"})
        control(timer)->setProperty("Enabled", Variant(false));
    // Label3 first shows the player's length for the argument -1. This also creates the player if
    // none exists.
    control("Label3")->setProperty(
        "Caption", Variant(CStr(call(player(), player::kLength, {Variant(std::int32_t{-1})}))));
}

void Display::play(const std::string& ruta, const std::string& nombre) {
    // Reset before each play, so a failure before the frame size is read leaves the defaults.
    width_ = kDefaultWidth;
    height_ = kDefaultHeight;
    // Names are found whatever their case, as the audio files are.
    const std::string path = resolveNoCase(translatePath(ruta + nombre)).string();

    load();
    ui::Window& window = *window_.window;
    // The window handle is given both to the output's prepare and to the player's attach.
    const Variant hWnd(window.handle());

    std::vector<Variant> prepare{hWnd,
                                 Variant(width_),
                                 Variant(height_),
                                 Variant(std::int32_t{32}),
                                 Variant(std::int32_t{-1}),
                                 Variant(std::int32_t{-1}),
                                 Variant(std::int32_t{0}),
                                 Variant(std::int32_t{60}),
                                 Variant(std::int32_t{0})};
    com::invokeAt(output(), output::kPrepare, prepare);

    control("Slider1")->setProperty("Min", Variant(std::int32_t{0}));

    call(player(), player::kAttach, {hWnd});
    // The player's open result is kept as the handle for the size, play and close calls.
    handle_ = longOf(call(player(), player::kOpen, {Variant(path)}));
    // size is passed as an lvalue and read back after the call, so the player writes the frame
    // width and height into places 1 and 2.
    std::vector<Variant> size{Variant(handle_), Variant(std::int32_t{0}), Variant(std::int32_t{0})};
    com::invokeAt(player(), player::kFrameSize, size);
    width_ = longOf(size[1]);
    height_ = longOf(size[2]);

    // Uses the button's current width rather than the designed one.
    const Layout l = layoutFor(width_, height_, longOf(control("CmdFinalizar")->property("Width")));
    window.setProperty("Width", twips(l.windowWidth));
    window.setProperty("Height", twips(l.windowHeight));
    const ui::ControlRef frame = control("Frame1");
    frame->setProperty("Left", twips(0));
    frame->setProperty("Top", twips(l.frameTop));
    frame->setProperty("Width", twips(l.frameWidth));
    control("Slider1")->setProperty("Width", twips(l.slider1Width));

    window.setProperty("Caption", Variant(nombre));
    control("Label3")->setProperty("Caption", Variant(CStr(call(player(), player::kLabelValue))));

    call(player(), player::kPlay,
         {Variant(handle_), Variant(std::int32_t{0}), Variant(std::int32_t{0}),
          Variant(std::int32_t{0}), Variant(std::int32_t{0}), Variant(std::int32_t{-1})});
    const std::int32_t length =
        longOf(call(player(), player::kLength, {Variant(std::int32_t{-1})}));
    control("Slider1")->setProperty("Max", Variant(length));
    // A click in the groove moves a tenth of the video.
    control("Slider1")->setProperty("LargeChange", Variant(std::max(length / 10, std::int32_t{1})));

    window.setProperty("Visible", Variant(true));
    // Matches layoutFor's buttonLeft: Slider1's width + 170.
    control("CmdFinalizar")
        ->setProperty("Left", twips(longOf(control("Slider1")->property("Width")) + 170));
}

void Display::release() {
    // The output is released only if it was created, and it is kept. The player, if present, is
    // closed with its handle, shut down and dropped, and the handle returns to 0.
    if (output_) call(*output_, output::kRelease);
    if (!player_) return;
    call(*player_, player::kClose, {Variant(handle_)});
    call(*player_, player::kShutDown);
    player_.reset();
    handle_ = 0;
}

void Display::close() {
    release();
}

void Display::slider1Click() {
    // After a release, player() creates a new player, which has no video open.
    call(player(), player::kSeek, {control("Slider1")->property("Value")});
}

void Display::slider2Click() {
    call(player(), player::kSetting, {control("Slider2")->property("Value")});
}

void Display::finalizar() {
    if (window_.close) {
        // The close box's way: it ends in windowClosed.
        const auto close = window_.close;
        close();
    }
    // This covers a headless window, or a closer that did not reach windowClosed.
    if (window_.window) windowClosed();
}

void Display::windowClosed() {
    // The window is unloaded whatever the components answer.
    window_ = {};
    release();
}

}  // namespace corwin::media::video
