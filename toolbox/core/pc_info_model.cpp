/*
 * Turns the figures of systemFigures() into the captions of the PC information window and
 * describes that window's controls. readPcInfo fills a PcInfo once: the concept grid, the memory
 * group, the C: and D: drive groups and the pointer text. refreshPcInfo reads everything again
 * except the grid and the three totals, which it carries over from the earlier PcInfo. show then
 * writes a PcInfo into any window built from layout(). It finds each control by the name that
 * makeLayout or addGroup gave it, so the names used in both places must stay in step.
 */
#include "toolbox/core/pc_info_model.h"

#include <cmath>
#include <limits>

#include "runtime/convert.h"
#include "runtime/currency.h"
#include "runtime/format.h"
#include "runtime/text.h"
#include "runtime/variant.h"
#include "toolbox/core/system_queries.h"

namespace corwin::toolbox {

// The same name is used when makeLayout creates a cell and when show writes it, so both must come
// from here; row 3, column 1 gives "grdInfo(3,1)".
std::string gridCellName(int row, int column) {
    return "grdInfo(" + std::to_string(row) + "," + std::to_string(column) + ")";
}

namespace pcinfo {

namespace {

// Design offsets in twips. Each grid row is kRowTwips tall, and the group texts sit at kTextLeft,
// 90 twips inside the group frames that start at kGroupLeft.
constexpr int kRowTwips = 255;
constexpr int kGridLeft = 150;
constexpr int kGridTop = 330;
constexpr int kGroupLeft = 4200;
constexpr int kBarLeft = 4245;
constexpr int kTextLeft = 4290;

// Byte counts far beyond any machine's still fit the currency range.
Currency bytes(std::uint64_t n) {
    // kMax is the largest whole count whose scaled value still fits an int64, INT64_MAX divided by
    // Currency::kScale, so Currency::fromWhole cannot overflow; larger counts are clamped to it.
    constexpr std::uint64_t kMax =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / Currency::kScale);
    return Currency::fromWhole(static_cast<std::int64_t>(std::min(n, kMax)));
}

std::string sizeText(std::uint64_t n) {
    return ByteSizeText(bytes(n));
}

// Adds one usage group with prefix p ("Mem", "C" or "D") whose top is y. It holds a Total row, a
// row of used and free percentages, a row of used and free sizes, then the full-width Fondo bar,
// the Barra bar on the same spot (width 0 until show sets it) and the scale below. Barra is added
// after Fondo, so it lies in front of it.
void addGroup(std::vector<ControlSpec>& specs, const std::string& p, int y) {
    // Every label is 225 twips tall; bold marks the title captions.
    const auto label = [&](std::string name, std::string caption, int left, int top, int width,
                           bool bold = false) {
        specs.push_back(
            {std::move(name), "Label", std::move(caption), left, top, width, 225, bold});
    };
    label("lbl" + p + "TotalTit", "Total:", kTextLeft, y, 800, true);
    label("lbl" + p + "Total", "", 5100, y, 2350);
    const int y2 = y + 255;
    label("lbl" + p + "OcupadaTit", "Ocupada:", kTextLeft, y2, 900, true);
    label("lbl" + p + "OcupadaPct", "", 5190, y2, 700);
    label("lbl" + p + "LibreTit", "Libre:", 6000, y2, 700, true);
    label("lbl" + p + "LibrePct", "", 6700, y2, 750);
    const int y3 = y2 + 240;
    label("lbl" + p + "Ocupada", "", kTextLeft, y3, 1650);
    label("lbl" + p + "Libre", "", 6000, y3, 1500);
    const int y4 = y3 + 270;
    specs.push_back(
        {"shp" + p + "Fondo", "PictureBox", "", kBarLeft, y4, static_cast<int>(kBarTwips), 195});
    specs.push_back({"shp" + p + "Barra", "PictureBox", "", kBarLeft, y4, 0, 195});
    label("lbl" + p + "Escala", kScale, kBarLeft, y4 + 210, static_cast<int>(kBarTwips));
}

std::vector<ControlSpec> makeLayout() {
    std::vector<ControlSpec> s;
    // Frames first: everything placed on them is drawn above.
    s.push_back({"fraGeneral", "Frame", "Información General: ", 90, 90, 4040, 3645});
    s.push_back({"fraMouse", "Frame", "Mouse: ", 90, 3825, 4040, 645});
    s.push_back({"fraMemoria", "Frame", "Memoria: ", kGroupLeft, 90, 3345, 1530});
    s.push_back({"fraAlmacenaje", "Frame", "Almacenaje: ", kGroupLeft, 1710, 3345, 3270});
    // There are kRows rows of two cells each. The header row and the concept column are bold; the
    // header is centred (2), the concept column right-aligned (1) and the values left-aligned (0).
    // Cell (2,1) sits at left 150+1499=1649 and top 330+2*255=840.
    for (int r = 0; r < kRows; ++r) {
        int left = kGridLeft;
        for (int c = 0; c < 2; ++c) {
            ControlSpec cell{gridCellName(r, c),       "Label",          "",       left,
                             kGridTop + r * kRowTwips, kColumnWidths[c], kRowTwips};
            cell.bold = r == 0 || c == 0;
            cell.alignment = r == 0 ? 2 : (c == 0 ? 1 : 0);
            s.push_back(cell);
            left += kColumnWidths[c];
        }
    }
    // Each group spans 255+240+270+210+225=1200 twips from its top to the bottom of its scale. Mem
    // ends at 1530, inside its frame; C: ends at 3390, before the "Unidad D:" title at 3450; D:
    // ends at 4890, inside the storage frame, which ends at 4980.
    addGroup(s, "Mem", 330);
    s.push_back({"lblUnidadC", "Label", "Unidad C:", kTextLeft, 1950, 1500, 225, true});
    addGroup(s, "C", 2190);
    s.push_back({"lblUnidadD", "Label", "Unidad D:", kTextLeft, 3450, 1500, 225, true});
    addGroup(s, "D", 3690);
    s.push_back({"lblPosicionTit", "Label", "Posición:", 240, 4110, 900, 225, true});
    s.push_back({"lblPosicion", "Label", "", 1140, 4110, 2900, 225});
    s.push_back({"txtFabricante", "TextBox",
                 "Corvana: sistemas de control de personal y utilerías de oficina.", 90, 4590, 4040,
                 1020});
    s.push_back({"CmdSalir", "CommandButton", "&Finalizar", 6045, 5130, 1500, 420});
    s.push_back({"Timer1", "Timer", "", 0, 0, 0, 0});
    return s;
}

// A control the window lacks is skipped, so show also works on a window that holds only some of
// the named controls.
void setCaption(ui::Window& window, const std::string& name, const std::string& text) {
    if (const auto c = window.control(name)) c->setProperty("Caption", Variant(text));
}

// The total is written only when everything is set, so a refresh tick leaves the total shown on
// opening; the bar's Width is set in twips from Usage::barTwips.
void showGroup(const Usage& u, const std::string& p, ui::Window& window, bool everything) {
    if (everything) setCaption(window, "lbl" + p + "Total", u.total);
    setCaption(window, "lbl" + p + "OcupadaPct", u.usedPercent);
    setCaption(window, "lbl" + p + "Ocupada", u.used);
    setCaption(window, "lbl" + p + "LibrePct", u.freePercent);
    setCaption(window, "lbl" + p + "Libre", u.free);
    if (const auto bar = window.control("shp" + p + "Barra"))
        bar->setProperty("Width", Variant(u.barTwips));
}

}  // namespace

// The percentage passes through Currency, which rounds it to four decimals, before it is scaled to
// the bar: 1 of 3 gives 33.3333 percent, and 3255*33.3333/100 is about 1085 twips.
double barTwips(std::uint64_t used, std::uint64_t total) {
    if (total == 0) return 0;
    const double percent =
        Currency::fromDouble(static_cast<double>(used) * 100.0 / static_cast<double>(total))
            .toDouble();
    return kBarTwips * percent / 100.0;
}

// std::nearbyint follows the current rounding mode, by default to nearest with halves to even: 1
// of 8 is 12.5 and gives "12 %", 3 of 8 is 37.5 and gives "38 %".
std::string percentText(std::uint64_t part, std::uint64_t total) {
    if (total == 0) return "0 %";
    const double p = std::nearbyint(static_cast<double>(part) * 100.0 / static_cast<double>(total));
    return std::to_string(static_cast<long long>(p)) + " %";
}

// Available memory above the total is clamped to the total, so the unsigned used figure cannot
// wrap below zero. The percentage texts come from the reported load and the bar from the bytes, so
// the two can differ slightly.
Usage memoryUsage(const MemoryStatus& m) {
    const std::uint64_t free = std::min(m.availablePhysical, m.totalPhysical);
    const std::uint64_t used = m.totalPhysical - free;
    Usage u;
    u.total = sizeText(m.totalPhysical);
    u.usedPercent = std::to_string(m.load) + " %";
    u.used = sizeText(used);
    u.freePercent = std::to_string(100 - m.load) + " %";
    u.free = sizeText(free);
    u.barTwips = barTwips(used, m.totalPhysical);
    return u;
}

// Without figures all five texts read kUnavailable and the bar is 0 twips wide. Otherwise free is
// clamped to the total, as in memoryUsage, and each percentage is rounded on its own.
Usage driveUsage(const std::optional<DiskFigures>& disk) {
    if (!disk) return {kUnavailable, kUnavailable, kUnavailable, kUnavailable, kUnavailable, 0};
    const std::uint64_t free = std::min(disk->available, disk->total);
    const std::uint64_t used = disk->total - free;
    return {sizeText(disk->total), percentText(used, disk->total),
            sizeText(used),        percentText(free, disk->total),
            sizeText(free),        barTwips(used, disk->total)};
}

std::string pointerText(const std::optional<std::pair<std::int32_t, std::int32_t>>& pointer) {
    if (!pointer) return "";
    return "     X = " + std::to_string(pointer->first) +
           ",  Y = " + std::to_string(pointer->second);
}

std::string sizeWithBytes(std::uint64_t n) {
    return sizeText(n) + " (" + Format(Variant(static_cast<double>(n)), "###,###,##0") + " Bytes)";
}

// Grid rows are fixed by index. Row 1 always reads "Windows"; row 2 is chosen by platformId; row 4
// is the trimmed service-pack text. Without a version record, or with an unknown platformId, row 2
// stays empty, and row 4 is empty without a version record.
PcInfo readPcInfo() {
    SystemFigures& figures = systemFigures();
    PcInfo info;
    Grid& g = info.grid;
    const std::array<const char*, kRows> concepts{
        "Concepto:",   "Sistema Op.:", "Plataforma:",     "Versión:",      "Actualización:",
        "Núm. CPU's:", "Tipo de CPU:", "Código del CPU:", "Res. Gráfica:", "Núm. Colores:",
        "Memoria:",    "Disco C:",     "Disco D:"};
    for (int r = 0; r < kRows; ++r) g[r][0] = concepts[r];
    g[0][1] = "Información:";
    g[1][1] = "Windows";
    const auto version = figures.version();
    if (version) {
        switch (version->platformId) {
            case 0:
                g[2][1] = "Windows";
                break;
            case 1:
                g[2][1] = "Windows 32";
                break;
            case 2:
                g[2][1] = "Windows XP ó NT";
                break;
            default:
                break;
        }
        g[4][1] = Trim(version->servicePack);
    }
    g[3][1] = WinVer();
    // Cut by position, as the figures have always been read back.
    const std::string proc = ProcVer();
    // Row 5 takes the first character, row 6 the three characters from position 2 (Mid counts from
    // 1), and row 7 the last eight. A text shorter than two characters leaves row 6 empty.
    g[5][1] = Left(proc, 1);
    g[6][1] = Len(proc) >= 2 ? Mid(proc, 2, 3) : "";
    g[7][1] = Right(proc, 8);
    const ScreenFigures screen = figures.screen();
    g[8][1] = std::to_string(screen.widthPixels) + " x " + std::to_string(screen.heightPixels) +
              " Pixeles.";
    g[9][1] = Format(Variant(ColorCount()), "###,###,###,##0");
    const MemoryStatus memory = figures.memory();
    g[10][1] = sizeWithBytes(memory.totalPhysical);
    // Each drive is read once and feeds both its grid total row and its usage group, so the two
    // agree.
    const auto c = figures.disk('C');
    const auto d = figures.disk('D');
    g[11][1] = c ? sizeWithBytes(c->total) : kUnavailable;
    g[12][1] = d ? sizeWithBytes(d->total) : kUnavailable;

    info.memory = memoryUsage(memory);
    info.driveC = driveUsage(c);
    info.driveD = driveUsage(d);
    info.pointer = pointerText(figures.pointer());
    return info;
}

// keepTotal moves the total text of the earlier read into the fresh Usage and takes everything
// else from the fresh read, so a total that changes after opening is never shown.
void refreshPcInfo(PcInfo& info) {
    SystemFigures& figures = systemFigures();
    info.pointer = pointerText(figures.pointer());
    const auto keepTotal = [](Usage& kept, Usage fresh) {
        fresh.total = std::move(kept.total);
        kept = std::move(fresh);
    };
    keepTotal(info.driveC, driveUsage(figures.disk('C')));
    keepTotal(info.driveD, driveUsage(figures.disk('D')));
    keepTotal(info.memory, memoryUsage(figures.memory()));
}

// The table is built on first use; C++ initialises a function-local static once, even when the
// first calls come at the same time, and every window shares it.
const std::vector<ControlSpec>& layout() {
    static const std::vector<ControlSpec> specs = makeLayout();
    return specs;
}

// With everything set, all 26 grid cells are written too; on ticks only the groups' changing
// texts, their bars and the pointer are written.
void show(const PcInfo& info, ui::Window& window, bool everything) {
    if (everything) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < 2; ++c) setCaption(window, gridCellName(r, c), info.grid[r][c]);
    }
    showGroup(info.memory, "Mem", window, everything);
    showGroup(info.driveC, "C", window, everything);
    showGroup(info.driveD, "D", window, everything);
    setCaption(window, "lblPosicion", info.pointer);
}

}  // namespace pcinfo
}  // namespace corwin::toolbox
