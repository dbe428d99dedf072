#include "toolbox/core/system_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/format.h"
#include "runtime/regional.h"
#include "runtime/text.h"
#include "toolbox/core/config_access.h"
#include "toolbox/core/system_figures.h"

namespace corwin::toolbox {

namespace {

// The figures of the last drive read, per client thread.
thread_local LastDriveFigures tLastDrive{};

constexpr double kKilo = 1024.0;
constexpr double kMega = 1048576.0;
constexpr double kGiga = 1073741824.0;
constexpr double kTera = 1099511627776.0;
constexpr double kPeta = 1125899906842624.0;

// One decimal, halves to the even neighbour, in its shortest form with the
// regional decimal sign.
std::string oneDecimal(double value) {
    const double rounded = std::nearbyint(value * 10.0) / 10.0;
    return Replace(numberText(rounded), ".", regional().decimalSeparator);
}

// A byte count as a Currency; counts beyond its range stay at its largest value.
Currency asCurrency(std::uint64_t bytes) {
    constexpr std::uint64_t kLargest =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / Currency::kScale);
    return Currency::fromWhole(static_cast<std::int64_t>(std::min(bytes, kLargest)));
}

// Whole bytes with thousands separators, exact within the range of a Currency.
std::string wholeBytesText(std::uint64_t bytes) {
    constexpr std::string_view kPattern = "#,###,###,###,###,###,##0";
    const Currency c = asCurrency(bytes);
    if (static_cast<std::uint64_t>(c.scaled / Currency::kScale) == bytes)
        return formatCurrency(c, kPattern);
    return formatNumber(static_cast<double>(bytes), kPattern);
}

// The drive as the texts write it: the letter given, or C for the current disk.
std::string driveRoot(char drive) {
    return std::string(1, drive == 0 ? 'C' : drive) + ":";
}

enum class DiskFigure { Total, Free };

std::string diskText(char drive, DiskFigure which) {
    const auto figures = systemFigures().disk(drive);
    if (!figures) {
        tLastDrive = {};
        // The root already ends with its colon, and the text adds another.
        return "Disco: " + driveRoot(drive) +
               (which == DiskFigure::Total ? ":, Falló." : ":, Fallo.");
    }
    const std::uint64_t total = figures->total;
    const std::uint64_t free = std::min(figures->available, total);
    tLastDrive.total = asCurrency(total);
    tLastDrive.free = asCurrency(free);
    tLastDrive.third = asCurrency(which == DiskFigure::Total ? total : total - free);

    const std::uint64_t x = which == DiskFigure::Total ? total : free;
    // Decimal thresholds, power-of-two divisors.
    const char* unit = "Gb";
    double divisor = kGiga;
    if (x < 1000000) {
        unit = "Kb";
        divisor = kKilo;
    } else if (x < 1000000000) {
        unit = "Mb";
        divisor = kMega;
    }
    return formatNumber(static_cast<double>(x) / divisor, "#,###,###,##0.#0") + " " + unit +
           (which == DiskFigure::Total ? ".   (" : ". Libres  (") + wholeBytesText(x) + " Bytes).";
}

std::string withTrailingSeparator(std::string folder) {
    folder = RTrim(folder);
    if (folder.empty()) return folder;
    if (folder.back() != '\\' && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

bool RebootSystem() {
    return systemFigures().requestRestart();
}

std::string WinDir() {
    return withTrailingSeparator(systemFigures().windowsFolder());
}

std::string Sys32Dir() {
    return withTrailingSeparator(systemFigures().systemFolder());
}

// Joined with the host's separator, so the text can be used as a path as it is.
std::string SysDir() {
    return WinDir() + "SYSTEM/";
}

std::string TempDir() {
    return WinDir() + "TEMP/";
}

std::string WinVer() {
    // A record that cannot be read reads as zeros.
    const VersionRecord v = systemFigures().version().value_or(VersionRecord{});
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

std::string ProcVer() {
    const ProcessorRecord p = systemFigures().processor();
    return std::to_string(p.count) + std::to_string(p.type) + std::to_string(p.levelAndRevision);
}

std::string SysDirectory() {
    return systemFigures().systemFolder();
}

std::string WinDirectory() {
    return systemFigures().windowsFolder();
}

std::string ByteSizeText(Currency bytes) {
    return ByteSizeText(bytes.toDouble());
}

std::string ByteSizeText(double x) {
    // Exactly 2^20, 2^30 and 2^40 bytes take the larger unit: "1 Mb." reads
    // better than "1024 Kb.".
    if (x >= kPeta) return oneDecimal(x / kPeta) + " Pb.";
    if (x >= kTera) return oneDecimal(x / kTera) + " Tb.";
    if (x >= kGiga) return oneDecimal(x / kGiga) + " Gb.";
    if (x >= kMega) return oneDecimal(x / kMega) + " Mb.";
    if (x > kKilo) return oneDecimal(x / kKilo) + " Kb.";
    return oneDecimal(x) + " Bytes";
}

std::string DiskTotalText(char drive) {
    return diskText(drive, DiskFigure::Total);
}

std::string DiskFreeText(char drive) {
    return diskText(drive, DiskFigure::Free);
}

std::string SystemIniValue(const std::string& section, const std::string& key) {
    constexpr const char* kMissing = "Activo";
    const std::string folder = systemFigures().windowsFolder();
    if (folder.empty()) return kMissing;
    const auto file = findNoCase(folder, "System.ini");
    if (!file) return kMissing;
    const std::string value = readIniStr(*file, section, key, "");
    return value.empty() ? kMissing : value;
}

double ColorCount() {
    const ScreenFigures s = systemFigures().screen();
    return std::pow(2.0, static_cast<double>(s.colourPlanes) * s.bitsPerPixel);
}

LastDriveFigures lastDriveFigures() {
    return tLastDrive;
}

}  // namespace corwin::toolbox
