/*
 * Builds frmSplashSys's content without a window. makeLayout lays out the controls once, and
 * readSplashSys gathers every row from the system figures before calling refreshSplashSys. The
 * caller repeats refreshSplashSys each tick for the memory rows and bars. show copies a SplashSys
 * into a window built from that layout, either all of it or only the changing part.
 */
#include "toolbox/core/splash_sys_model.h"

#include <algorithm>
#include <cmath>

#include "runtime/convert.h"
#include "runtime/format.h"
#include "runtime/variant.h"
#include "toolbox/core/system_queries.h"

namespace corwin::toolbox::splash {

namespace {

constexpr int kRowTwips = 210;
constexpr int kGridLeft = 150;
constexpr int kGridTop = 270;
constexpr int kMemoryLeft = 1080;

// Bytes shown as kilobytes: 2097152 bytes become 2048, formatted by the "##,###,##0" pattern with
// " Kb." appended.
std::string kiloText(std::uint64_t n) {
    return Format(Variant(static_cast<double>(n) / 1024.0), "##,###,##0") + " Kb.";
}

std::vector<ControlSpec> makeLayout() {
    std::vector<ControlSpec> s;
    s.push_back({"fraMain", "Frame", "Información del Sistema ...", 60, 60, 5955, 3870});
    s.push_back({"fraMemoria", "Frame", "", 60, 3990, 5955, 990});
    for (int r = 0; r < kRows; ++r) {
        int left = kGridLeft;
        for (int c = 0; c < 2; ++c) {
            // Row r sits at 270 + 210·r, so row 13 ends at 3210, just above txtFabricante; column
            // 1 starts at 150 + 2020 = 2170.
            ControlSpec cell{gridCellName(r, c),       "Label",          "",       left,
                             kGridTop + r * kRowTwips, kColumnWidths[c], kRowTwips};
            cell.alignment = c == 0 ? 1 : 0;
            s.push_back(cell);
            left += kColumnWidths[c];
        }
    }
    s.push_back(
        {"txtFabricante", "TextBox", "Corvana: utilerías de oficina.", 150, 3300, 2400, 540});
    s.push_back({"lblDiscoTit", "Label", "Space Used on  this Hard Disk.", 2700, 3240, 3000, 225});
    s.push_back(
        {"shpDiscoFondo", "PictureBox", "", 2700, 3480, static_cast<int>(kDiskBarTwips), 195});
    // Drawn over its background at width 0; show widens it to the disk's used share.
    s.push_back({"shpDiscoBarra", "PictureBox", "", 2700, 3480, 0, 195});
    s.push_back({"lblDiscoPct", "Label", "100%", 3960, 3480, 600, 225});
    s.push_back({"lblDiscoEscala", "Label", "0        50%  100", 2700, 3690, 1500, 225});
    s.push_back({"Cmd01", "CommandButton", "&Salir", 4680, 3480, 1200, 420});
    // Rows as high as the 8-point font: the caption above them moves up into
    // the frame's empty title band to make room.
    s.push_back({"lblInfo", "Label", "Memory Free", 150, 4110, 5000, 210});
    const std::array<std::pair<const char*, const char*>, 3> captions{
        {{"Physical", "physical"}, {"Virtual", "virtual"}, {"PageFile", "pagefile"}}};
    for (int i = 1; i <= 3; ++i) {
        const int y = 4320 + (i - 1) * kRowTwips;
        // Centres the 165-twip bar in its 210-twip row: (210 − 165) / 2 is 22 in integer division,
        // so row 1's bar starts at 4342.
        const int bar = y + (kRowTwips - 165) / 2;
        const std::string n = std::to_string(i);
        const auto& [beside, inside] = captions[i - 1];
        s.push_back({"lblMemoria" + n, "Label", beside, 150, y, 900, kRowTwips});
        s.push_back({"shpMarco" + n, "PictureBox", "", kMemoryLeft, bar,
                     static_cast<int>(kMemoryBarTwips), 165});
        s.push_back({"shpBarra" + n, "PictureBox", "", kMemoryLeft, bar, 0, 165});
        // The inner caption lies over the bars, 60 twips inside their left edge.
        s.push_back({"lblDentro" + n, "Label", inside, kMemoryLeft + 60, y, 1200, kRowTwips});
    }
    s.push_back({"Timer1", "Timer", "", 0, 0, 0, 0});
    return s;
}

void setCaption(ui::Window& window, const std::string& name, const std::string& text) {
    // A missing control is skipped, so show still works on a window that lacks some of these.
    if (const auto c = window.control(name)) c->setProperty("Caption", Variant(text));
}

}  // namespace

std::string versionLabel(const VersionRecord& v) {
    // A major version below 4 is tested first and wins whatever the platform id; any other
    // platform gives an empty label.
    if (v.major < 4) return "Versión de Windows : ";
    if (v.platformId == 2) return "Windows NT version : ";
    if (v.platformId == 1) return "Versión de Windows 98 : ";
    return "";
}

DiskBar diskBar(Currency total, Currency free) {
    if (total.scaled == 0) return {"0%", 0};
    // The used share is rounded to a whole percent: total 100 and free 70 give 30, "30%", and 30 ×
    // 1170 / 100 = 351 twips.
    const double p = std::nearbyint(100.0 - free.toDouble() * 100.0 / total.toDouble());
    return {std::to_string(static_cast<long long>(p)) + "%", p * kDiskBarTwips / 100.0};
}

std::int16_t fillTwips(std::uint64_t available, std::uint64_t total, double frameTwips) {
    if (total == 0) return 0;
    // available is capped at total, so the bar never passes frameTwips: 1 of 4 gives 0.25 × 2400 =
    // 600.
    const double share =
        static_cast<double>(std::min(available, total)) / static_cast<double>(total);
    return roundToInteger(share * frameTwips);
}

SplashSys readSplashSys() {
    SystemFigures& figures = systemFigures();
    SplashSys s;
    Grid& g = s.grid;
    // A missing version record is labelled as a default-constructed one.
    g[0][0] = versionLabel(figures.version().value_or(VersionRecord{}));
    g[0][1] = WinVer();
    const ProcessorRecord proc = figures.processor();
    g[1] = {"Tipo de CPU: ", std::to_string(proc.type)};
    g[2] = {"Número del CPU: ", std::to_string(proc.levelAndRevision)};
    const ScreenFigures screen = figures.screen();
    g[3] = {"Resolución Gráfica: ", std::to_string(screen.widthPixels) + " x " +
                                        std::to_string(screen.heightPixels) + " Pixeles."};
    g[4] = {"Colores: ", Format(Variant(ColorCount()), "##,###,###,##0")};
    if (figures.mousePresent())
        g[5] = {"Mouse :", SystemIniValue("boot.description", "mouse.drv")};
    else
        g[5] = {"Sin Mouse", ""};
    g[6] = {"Network: ", SystemIniValue("boot.description", "network.drv")};
    g[7] = {"Languaje: ", SystemIniValue("boot.description", "language.dll")};
    g[8] = {"Teclado: ", SystemIniValue("boot.description", "keyboard.typ")};
    g[9] = {"Cap. de Almacenamiento:", DiskTotalText()};
    g[10] = {"Espacio en Disco Duro :", DiskFreeText()};
    // The bar reads what the free-space text left behind for the same disk.
    const LastDriveFigures last = lastDriveFigures();
    s.disk = diskBar(last.total, last.free);
    // Only the labels of rows 11 to 13 are set here; their values come from each refresh.
    g[11][0] = "Total Memoria RAM";
    g[12][0] = "Memoria RAM Ocupada";
    g[13][0] = "Memoria RAM Disponible";
    refreshSplashSys(s);
    return s;
}

void refreshSplashSys(SplashSys& s) {
    const MemoryStatus m = systemFigures().memory();
    // Capped so that the used figure, total minus available, cannot wrap below zero in unsigned
    // arithmetic.
    const std::uint64_t available = std::min(m.availablePhysical, m.totalPhysical);
    s.info = "Memoria Física Disponible: " + kiloText(available);
    s.grid[11][1] = kiloText(m.totalPhysical);
    s.grid[12][1] = kiloText(m.totalPhysical - available);
    s.grid[13][1] = kiloText(available);
    // The physical bar passes the uncapped figure, since fillTwips caps it itself; the order
    // matches shpBarra1 to shpBarra3 in show.
    s.fills = {fillTwips(m.availablePhysical, m.totalPhysical, kMemoryBarTwips),
               fillTwips(m.availableVirtual, m.totalVirtual, kMemoryBarTwips),
               fillTwips(m.availablePageFile, m.totalPageFile, kMemoryBarTwips)};
}

const std::vector<ControlSpec>& layout() {
    // Built on the first call only and shared afterwards.
    static const std::vector<ControlSpec> specs = makeLayout();
    return specs;
}

void show(const SplashSys& s, ui::Window& window, bool everything) {
    // Without everything, only rows 11 to 13 are rewritten, the rows that refreshSplashSys
    // changes.
    for (int r = everything ? 0 : 11; r < kRows; ++r)
        for (int c = 0; c < 2; ++c) setCaption(window, gridCellName(r, c), s.grid[r][c]);
    if (everything) {
        setCaption(window, "lblDiscoPct", s.disk.percent);
        if (const auto bar = window.control("shpDiscoBarra"))
            bar->setProperty("Width", Variant(s.disk.widthTwips));
    }
    setCaption(window, "lblInfo", s.info);
    for (int i = 1; i <= 3; ++i) {
        if (const auto bar = window.control("shpBarra" + std::to_string(i)))
            bar->setProperty("Width", Variant(static_cast<double>(s.fills[i - 1])));
    }
}

}  // namespace corwin::toolbox::splash
