#pragma once
// What FrmPCInfo shows, computed without a display: the grid of the computer's
// characteristics, the memory and drive groups with their percentages and
// usage bars, and the pointer position. The controls are described once as a
// table (names, kinds, captions, twips) from which both the Qt window and the
// headless window are built, so both expose the same named controls.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolbox/core/system_figures.h"
#include "ui/window.h"

namespace corwin::toolbox {

// One control of a window's design: kind as ui::Control reports it ("Frame",
// "Label", "CommandButton", "PictureBox" for bars, "TextBox", "Timer"),
// geometry in twips from the window's top left corner.
struct ControlSpec {
    std::string name;
    std::string kind;
    std::string caption;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool bold = false;
    // Text alignment of labels: 0 left, 1 right, 2 centre (as a label's Alignment).
    int alignment = 0;
};

// The grid's cells are labels named like this, e.g. "grdInfo(3,1)".
std::string gridCellName(int row, int column);

namespace pcinfo {

inline constexpr int kWidthTwips = 7635;
inline constexpr int kHeightTwips = 6075;
inline constexpr int kRows = 13;
inline constexpr std::array<int, 2> kColumnWidths{1499, 2415};
inline constexpr double kBarTwips = 3255;
inline constexpr std::chrono::milliseconds kRefreshInterval{150};
inline constexpr const char* kScale =
    "0                               50%                         100";
// What a drive whose figures cannot be read shows instead of its figures.
inline constexpr const char* kUnavailable = "No disponible";

using Grid = std::array<std::array<std::string, 2>, kRows>;

// One usage group: memory, drive C: or drive D:.
struct Usage {
    std::string total;
    std::string usedPercent;  // "40 %"
    std::string used;
    std::string freePercent;
    std::string free;
    double barTwips = 0;  // of kBarTwips
};

struct PcInfo {
    Grid grid;
    Usage memory;
    Usage driveC;
    Usage driveD;
    std::string pointer;
};

// The share of the bar that `used` of `total` fills: kBarTwips times the
// fraction, taken as a percentage rounded to four decimals; 0 for a total of 0.
double barTwips(std::uint64_t used, std::uint64_t total);
// A whole percentage (halves to even) followed by " %"; "0 %" for a total of 0.
std::string percentText(std::uint64_t part, std::uint64_t total);
// The memory group: percentages from the load, sizes and bar from the bytes.
Usage memoryUsage(const MemoryStatus& memory);
// A drive's group; every text reads kUnavailable when the drive gave nothing.
Usage driveUsage(const std::optional<DiskFigures>& disk);
// "     X = 10,  Y = 20"; empty without a pointer.
std::string pointerText(const std::optional<std::pair<std::int32_t, std::int32_t>>& pointer);
// ByteSizeText of the bytes, " (", the count with "###,###,##0", " Bytes)".
std::string sizeWithBytes(std::uint64_t bytes);

// Reads everything the window shows when it opens, from the thread's figures.
PcInfo readPcInfo();
// What each timer tick reads again: the pointer, the used and free figures
// and bars of the three groups. The grid and the totals keep their values.
void refreshPcInfo(PcInfo& info);

// The window's controls, back to front (frames before what they hold).
const std::vector<ControlSpec>& layout();
// Writes the figures into a window built from layout(); `everything` also
// writes the grid and the totals (on opening).
void show(const PcInfo& info, ui::Window& window, bool everything);

}  // namespace pcinfo
}  // namespace corwin::toolbox
