#pragma once
// The two progress windows of a client thread, FrmProgressBar and
// FrmProgShow, as the window model shows them. In a window session they are
// Qt windows made by the views the Qt module registers; otherwise the same
// controls are built in memory (the gauge and the bar keep the rules of their
// controls) so every value can be read back.

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/window.h"

namespace corwin::hours {

enum class ProgressWindowKind { Bar, Show };

// The fixed heights the operations give the windows at every update.
inline constexpr std::int16_t kProgressBarHeightTwips = 3135;
inline constexpr std::int16_t kProgShowHeightTwips = 2085;
// Widths: the layout is ours.
inline constexpr std::int16_t kProgressBarWidthTwips = 5700;
inline constexpr std::int16_t kProgShowWidthTwips = 5700;

const char* windowName(ProgressWindowKind kind);

// gauge1 shows a percentage: its designed range is 0 to 100, not the 0 to 1
// a dial placed new opens with. Both the Qt and the headless window set it.
inline constexpr float kGaugeMin = 0;
inline constexpr float kGaugeMax = 100;

// One control of a window's layout, in twips relative to its container
// (the window when container is empty). Containers come before their children.
struct ProgressControlSpec {
    const char* name;
    const char* kind;  // "Frame", "Label", "PictureBox", kGaugeKind, kBarKind
    const char* container;
    int left;
    int top;
    int width;
    int height;
};

const std::vector<ProgressControlSpec>& progressLayout(ProgressWindowKind kind);

// The windows of a window session.
class ProgressWindowViews {
  public:
    virtual ~ProgressWindowViews() = default;
    // A new, hidden window of that kind; null when no window session can be had.
    virtual ui::WindowRef create(ProgressWindowKind kind) = 0;
    // Unloads a window this view created.
    virtual void destroy(ui::Window& window) = 0;
    // Called after each step of a count-down: a short sleep so a person sees
    // it run. Never called on the update path.
    virtual void pause() = 0;
};

// Replaces the views for the whole process and returns the previous ones;
// null views make every window headless.
std::shared_ptr<ProgressWindowViews> setProgressWindowViews(
    std::shared_ptr<ProgressWindowViews> views);

// The calling thread's window of that kind; null while it is not loaded.
ui::WindowRef loadedProgressWindow(ProgressWindowKind kind);
// The thread's window, created hidden when it is not loaded.
ui::WindowRef progressWindow(ProgressWindowKind kind);
// Unloads the thread's window of that kind, if any; the next use creates it afresh.
void unloadProgressWindow(ProgressWindowKind kind);
// The count-down pause of the view that made the thread's window; nothing headless.
void countDownPause(ProgressWindowKind kind);

// The headless window of that kind, hidden, with all its controls.
ui::WindowRef makeHeadlessProgressWindow(ProgressWindowKind kind);

}  // namespace corwin::hours
