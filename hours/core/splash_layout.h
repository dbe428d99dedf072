#pragma once
// Where the splash window's panel holds its labels and buttons, shared by
// the Qt window and the headless one. Positions in pixels of the panel.

#include <string>
#include <vector>

namespace corwin::hours::splash {

inline constexpr int kPanelWidth = 480;
inline constexpr int kPanelHeight = 300;
inline constexpr int kMargin = 32;
inline constexpr int kCanvasWidth = kPanelWidth + 2 * kMargin;
inline constexpr int kCanvasHeight = kPanelHeight + 2 * kMargin;

struct PanelControl {
    std::string name;
    std::string kind;  // "Label", "CommandButton"
    std::string caption;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int pointSize = 9;
    bool bold = false;
};

// The panel's labels and buttons; lblAppName, lblVersion, lblCopyright and
// Label2 carry empty captions, filled from the splash texts.
const std::vector<PanelControl>& panelControls();

}  // namespace corwin::hours::splash
