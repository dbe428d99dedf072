#pragma once
// What the system-information members and windows learn about the computer,
// behind one interface: a real implementation that asks Linux and the window
// system, and fakes in the tests. Every figure reads what it can; a figure
// that cannot be read comes back empty or 0, never as an error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corwin::toolbox {

// The version record: major, minor and build from the running kernel's
// release ("6.1.0-13-amd64" gives 6, 1, 0), platform id 2 (the NT family),
// and the operating system's pretty name as the service-pack text.
struct VersionRecord {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::int32_t platformId = 2;
    std::string servicePack;
};

// The processor record: processors online, the processor type that the
// record has always given for this architecture (586 for x86 and x86-64), and the
// processor level in the low 16 bits and revision in the high 16 bits of one
// signed 32-bit value.
struct ProcessorRecord {
    std::int32_t count = 0;
    std::int32_t type = 0;
    std::int32_t levelAndRevision = 0;
};

// The memory status, in bytes; load in percent (0-100).
struct MemoryStatus {
    std::int32_t load = 0;
    std::uint64_t totalPhysical = 0;
    std::uint64_t availablePhysical = 0;
    std::uint64_t totalPageFile = 0;  // swap
    std::uint64_t availablePageFile = 0;
    std::uint64_t totalVirtual = 0;  // the process's address space
    std::uint64_t availableVirtual = 0;
};

// A drive's figures, in bytes.
struct DiskFigures {
    std::uint64_t total = 0;
    std::uint64_t free = 0;       // all free bytes
    std::uint64_t available = 0;  // free bytes the caller may use
};

struct ScreenFigures {
    std::int32_t widthPixels = 0;
    std::int32_t heightPixels = 0;
    std::int32_t colourPlanes = 1;
    std::int32_t bitsPerPixel = 0;
};

class SystemFigures {
  public:
    virtual ~SystemFigures() = default;
    virtual std::optional<VersionRecord> version() = 0;
    virtual ProcessorRecord processor() = 0;
    virtual MemoryStatus memory() = 0;
    // The figures of a drive ('C', 'D' ...; 0: the current disk, the one
    // holding the install root). Nothing when the drive maps to nothing or
    // cannot be read.
    virtual std::optional<DiskFigures> disk(char drive) = 0;
    virtual ScreenFigures screen() = 0;
    virtual bool mousePresent() = 0;
    // The pointer in screen pixels; nothing without a window system.
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> pointer() = 0;
    // The Windows folder and the system folder as the suite maps them below
    // the install root, without a trailing separator; empty on failure.
    virtual std::string windowsFolder() = 0;
    virtual std::string systemFolder() = 0;
    // Asks the system to restart; true when the request was accepted.
    virtual bool requestRestart() = 0;
};

// The figures the calling thread uses: the real ones unless a test set its own.
SystemFigures& systemFigures();
// Replaces the calling thread's figures (null: back to the real ones).
void setSystemFigures(std::shared_ptr<SystemFigures> figures);

}  // namespace corwin::toolbox
