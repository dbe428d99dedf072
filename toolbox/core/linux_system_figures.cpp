/*
 * Gathers Linux system figures (kernel version, processor, memory, disk, screen, pointer and
 * folders) into the records LinuxSystemFigures returns. Texts under /proc and /etc are read whole
 * by fileText and split into key-value lines by forEachField, whose callback returns false to stop
 * the scan. The parsers take text, not files, and the class methods feed them. The pointer
 * position comes from a reader installed by setPointerReader and shared under gPointerMutex. The
 * folders are looked up below the install root without regard to case.
 */
#include "toolbox/core/linux_system_figures.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "runtime/file_system.h"
#include "runtime/text.h"
#include "ui/headless.h"
#include "ui/message_box.h"

namespace corwin::toolbox {

namespace fs = std::filesystem;

namespace {

// servicePack is cut to this many characters.
constexpr std::size_t kServicePackLength = 128;

// The whole text of a file; empty when it cannot be read. /proc files report
// no size, so the text is read to its end.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Including '\r' lets lines with CRLF endings parse the same as plain ones.
constexpr std::string_view kLineBlanks = " \t\r";

// Calls f(key, value) for every "key<sep>value" line, both trimmed.
template <typename F>
void forEachField(std::string_view text, char separator, F&& f) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line needs no final newline: when none is found, the rest of the text is the
        // line and the loop ends after it.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto at = line.find(separator);
        if (at == std::string_view::npos) {
            // A line without the separator reaches f with an empty value and false; an empty line
            // therefore gives an empty key, which parseLevelAndRevision uses to find a block's
            // end.
            if (!f(trimAny(line, kLineBlanks), std::string_view{}, false)) return;
            continue;
        }
        if (!f(trimAny(line.substr(0, at), kLineBlanks), trimAny(line.substr(at + 1), kLineBlanks),
               true))
            return;
    }
}

// The leading decimal digits of a text; nothing without any or beyond 64 bits.
std::optional<std::uint64_t> leadingNumber(std::string_view s) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars accepts no leading blank or sign, so " 5" and "-5" give nothing, while "4096 kB"
    // gives 4096.
    if (ec != std::errc() || end == s.data()) return std::nullopt;
    return value;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) {
    // Saturates at UINT64_MAX instead of wrapping, so a huge kilobyte or block count never comes
    // out small.
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

std::int32_t loadPercent(std::uint64_t total, std::uint64_t available) {
    if (total == 0 || available >= total) return 0;
    // Example: total 8000 and available 2000 give 6000 * 100 / 8000 = 75.
    const double used = static_cast<double>(total - available) * 100.0 / static_cast<double>(total);
    return static_cast<std::int32_t>(std::nearbyint(used));
}

// The user address space of the architecture, when the process has no limit.
std::uint64_t architectureAddressSpace() {
#if defined(__x86_64__) || defined(__aarch64__)
    // 2^47 bytes (128 TiB) on these 64-bit architectures, 3 GiB on others.
    return std::uint64_t{1} << 47;
#else
    return std::uint64_t{3} << 30;
#endif
}

bool isWindowSession() {
    // Every platform except the headless one counts as a window session; mousePresent and pointer
    // both depend on it.
    return dynamic_cast<ui::headless::HeadlessPlatform*>(&ui::platform()) == nullptr;
}

std::mutex gPointerMutex;
PointerReader& pointerReader() {
    // A function-local static; setPointerReader and pointer reach it only while holding
    // gPointerMutex.
    static PointerReader reader;
    return reader;
}

// A folder below `parent` found whatever its case; the name as written when
// no entry matches.
fs::path childNoCase(const fs::path& parent, std::string_view name) {
    if (auto found = findNoCase(parent, name)) return *found;
    return parent / std::string(name);
}

fs::path windowsFolderPath() {
    const fs::path root = installRoot();
    if (root.empty()) return {};
    return childNoCase(root, "WINDOWS");
}

}  // namespace

KernelRelease parseKernelRelease(std::string_view release) {
    // "6.1.0-13-amd64": the numbers before the first character that is
    // neither a digit nor a point.
    KernelRelease k;
    // Parts not read keep KernelRelease's defaults: "6.1.0-13-amd64" gives 6, 1 and 0, and "5.15"
    // gives 5 and 15 only.
    std::int32_t* parts[] = {&k.major, &k.minor, &k.build};
    std::size_t at = 0;
    for (std::int32_t* part : parts) {
        std::int32_t value = 0;
        const auto [end, ec] =
            std::from_chars(release.data() + at, release.data() + release.size(), value);
        // A negative or out-of-range number ends the parse without storing that part.
        if (ec != std::errc() || value < 0) break;
        *part = value;
        at = static_cast<std::size_t>(end - release.data());
        if (at >= release.size() || release[at] != '.') break;
        ++at;
    }
    return k;
}

std::string parsePrettyName(std::string_view osRelease) {
    std::string name;
    forEachField(osRelease, '=', [&](std::string_view key, std::string_view value, bool) {
        if (key != "PRETTY_NAME") return true;
        // One pair of matching quotes, single or double, is stripped; a value quoted on one side
        // only is kept as it stands.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        name = std::string(value);
        // Returning false stops at the first PRETTY_NAME line; with none, the name stays empty.
        return false;
    });
    return Left(name, kServicePackLength);
}

std::int32_t parseLevelAndRevision(std::string_view cpuinfo) {
    std::optional<std::uint64_t> family, model, stepping;
    forEachField(cpuinfo, ':', [&](std::string_view key, std::string_view value, bool) {
        // The first processor's block ends at its first empty line.
        if (key.empty()) return !(family || model || stepping);
        if (key == "cpu family" && !family) family = leadingNumber(value);
        if (key == "model" && !model) model = leadingNumber(value);
        if (key == "stepping" && !stepping) stepping = leadingNumber(value);
        return true;
    });
    const std::uint32_t level = family.value_or(0) & 0xFFFF;
    const std::uint32_t revision =
        ((model.value_or(0) & 0xFF) << 8 | (stepping.value_or(0) & 0xFF));
    // One 32-bit value read as signed, as clients have always read it.
    return static_cast<std::int32_t>(revision << 16 | level);
}

std::optional<std::uint64_t> parseKilobytes(std::string_view text, std::string_view wanted) {
    std::optional<std::uint64_t> bytes;
    forEachField(text, ':', [&](std::string_view key, std::string_view value, bool hasValue) {
        if (!hasValue || key != wanted) return true;
        // The first line with the wanted key ends the search even when its value has no leading
        // digits, which leaves nothing found.
        if (auto kb = leadingNumber(value)) bytes = saturatingMultiply(*kb, 1024);
        return false;
    });
    return bytes;
}

MemoryStatus memoryFromMeminfo(std::string_view meminfo) {
    MemoryStatus m;
    m.totalPhysical = parseKilobytes(meminfo, "MemTotal").value_or(0);
    // value_or reads MemFree every time, but it is used only when MemAvailable gives no number.
    m.availablePhysical = parseKilobytes(meminfo, "MemAvailable")
                              .value_or(parseKilobytes(meminfo, "MemFree").value_or(0));
    // Capping available at total keeps the load from coming from a negative used amount.
    if (m.availablePhysical > m.totalPhysical) m.availablePhysical = m.totalPhysical;
    m.load = loadPercent(m.totalPhysical, m.availablePhysical);
    m.totalPageFile = parseKilobytes(meminfo, "SwapTotal").value_or(0);
    // Free swap is capped at total swap in the same way.
    m.availablePageFile =
        std::min(parseKilobytes(meminfo, "SwapFree").value_or(0), m.totalPageFile);
    return m;
}

std::optional<DiskFigures> diskOf(const fs::path& folder) {
    std::error_code ec;
    fs::path at = fs::absolute(folder, ec);
    if (ec) return std::nullopt;
    // A root not made yet lives on the file system of its nearest existing parent.
    while (!fs::exists(at, ec)) {
        if (!at.has_relative_path()) return std::nullopt;
        at = at.parent_path();
    }
    struct statvfs s {};
    if (::statvfs(at.c_str(), &s) != 0) return std::nullopt;
    // The block counts are in f_frsize units; f_bsize is used when f_frsize is 0.
    const std::uint64_t unit = s.f_frsize != 0 ? s.f_frsize : s.f_bsize;
    DiskFigures d;
    d.total = saturatingMultiply(unit, s.f_blocks);
    d.free = saturatingMultiply(unit, s.f_bfree);
    // available is what an unprivileged process may use, while free also counts blocks reserved
    // for the superuser.
    d.available = saturatingMultiply(unit, s.f_bavail);
    return d;
}

void setPointerReader(PointerReader reader) {
    const std::lock_guard lock(gPointerMutex);
    pointerReader() = std::move(reader);
}

std::optional<VersionRecord> LinuxSystemFigures::version() {
    struct utsname u {};
    if (::uname(&u) != 0) return std::nullopt;
    const KernelRelease k = parseKernelRelease(u.release);
    VersionRecord v;
    v.major = k.major;
    v.minor = k.minor;
    v.build = k.build;
    v.platformId = 2;
    v.servicePack = parsePrettyName(fileText("/etc/os-release"));
    return v;
}

ProcessorRecord LinuxSystemFigures::processor() {
    ProcessorRecord p;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // A failed or zero sysconf answer counts as one processor.
    p.count = online > 0 ? static_cast<std::int32_t>(online) : 1;
#if defined(__x86_64__) || defined(__i386__)
    p.type = 586;
    p.levelAndRevision = parseLevelAndRevision(fileText("/proc/cpuinfo"));
#else
    p.type = 0;
    p.levelAndRevision = 0;
#endif
    return p;
}

MemoryStatus LinuxSystemFigures::memory() {
    MemoryStatus m = memoryFromMeminfo(fileText("/proc/meminfo"));
    struct rlimit limit {};
    // Without an address-space limit (RLIM_INFINITY) or when getrlimit fails, the architecture's
    // whole user address space is the total.
    m.totalVirtual = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<std::uint64_t>(limit.rlim_cur)
                         : architectureAddressSpace();
    const std::uint64_t mapped =
        parseKilobytes(fileText("/proc/self/status"), "VmSize").value_or(0);
    // A mapped size at or above the total gives 0 available rather than wrapping.
    m.availableVirtual = mapped < m.totalVirtual ? m.totalVirtual - mapped : 0;
    return m;
}

std::optional<DiskFigures> LinuxSystemFigures::disk(char drive) {
    // Only drive C, or 0 for the default, has an answer: the file system that holds the install
    // root.
    if (drive != 0 && drive != 'C' && drive != 'c') return std::nullopt;
    const fs::path root = installRoot();
    if (root.empty()) return std::nullopt;
    return diskOf(root);
}

ScreenFigures LinuxSystemFigures::screen() {
    const ui::ScreenMetrics metrics = ui::screen();
    ScreenFigures s;
    // The resolution a person knows: the display's pixels, at any scale.
    s.widthPixels = metrics.deviceWidthPixels;
    s.heightPixels = metrics.deviceHeightPixels;
    s.colourPlanes = 1;
    s.bitsPerPixel = 32;
    return s;
}

bool LinuxSystemFigures::mousePresent() {
    return isWindowSession();
}

std::optional<std::pair<std::int32_t, std::int32_t>> LinuxSystemFigures::pointer() {
    if (!isWindowSession()) return std::nullopt;
    // The reader is copied under the lock and called after it is released, so a slow reader never
    // holds gPointerMutex against setPointerReader.
    PointerReader reader;
    {
        const std::lock_guard lock(gPointerMutex);
        reader = pointerReader();
    }
    if (!reader) return std::nullopt;
    return reader();
}

std::string LinuxSystemFigures::windowsFolder() {
    return windowsFolderPath().string();
}

std::string LinuxSystemFigures::systemFolder() {
    const fs::path windows = windowsFolderPath();
    if (windows.empty()) return {};
    // An empty install root gives an empty result; otherwise SYSTEM32 is found below the WINDOWS
    // folder whatever its case.
    return childNoCase(windows, "SYSTEM32").string();
}

bool LinuxSystemFigures::requestRestart() {
    return requestRestartFromLoginManager();
}

}  // namespace corwin::toolbox
