#pragma once
// What frmSplashSys shows, computed without a display: the 14-row grid, the
// used share of the current disk, the three memory bars and lblInfo. Its
// controls are described as a table, like FrmPCInfo's.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/currency.h"
#include "toolbox/core/pc_info_model.h"
#include "toolbox/core/system_figures.h"
#include "ui/window.h"

namespace corwin::toolbox::splash {

inline constexpr int kClosedHeight = 405;
inline constexpr int kOpenHeight = 5040;
inline constexpr int kWidthTwips = 6075;
inline constexpr int kRows = 14;
inline constexpr std::array<int, 2> kColumnWidths{2020, 3595};
inline constexpr double kDiskBarTwips = 1170;
// The full width of each memory frame bar.
inline constexpr double kMemoryBarTwips = 2400;
// The window would refresh back to back; ten times a second keeps the
// memory figures current and leaves the client's thread free for its own work.
inline constexpr std::chrono::milliseconds kRefreshInterval{100};

using Grid = std::array<std::array<std::string, 2>, kRows>;

// The first column of row 0: by major version and platform id.
std::string versionLabel(const VersionRecord& version);

struct DiskBar {
    std::string percent;  // "30%"
    double widthTwips = 0;
};
// The used share from a drive's total and free bytes; "0%" and an empty bar
// for a total of 0.
DiskBar diskBar(Currency total, Currency free);

// The fill bar's width for `available` of `total` in a frame bar of
// `frameTwips`, as a 16-bit whole number; 0 for a total of 0.
std::int16_t fillTwips(std::uint64_t available, std::uint64_t total, double frameTwips);

struct SplashSys {
    Grid grid;
    DiskBar disk;
    std::string info;                   // lblInfo
    std::array<std::int16_t, 3> fills;  // physical, virtual, page file
};

// Reads rows 0 to 10, the first column of rows 11 to 13 and the disk bar,
// then runs one refresh.
SplashSys readSplashSys();
// Each tick: rows 11 to 13, lblInfo and the three fill bars.
void refreshSplashSys(SplashSys& splash);

const std::vector<ControlSpec>& layout();
// Writes the figures into a window built from layout(); `everything` also
// writes rows 0 to 10 and the disk bar.
void show(const SplashSys& splash, ui::Window& window, bool everything);

}  // namespace corwin::toolbox::splash
