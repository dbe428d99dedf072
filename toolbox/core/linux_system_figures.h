#pragma once
// The system figures of a Linux computer.
//
// Where the figures come from:
//  - version: uname's kernel release gives major, minor and build ("6.1.0-13-amd64"
//    gives 6, 1, 0); the platform id is always 2; the service-pack text is
//    PRETTY_NAME of /etc/os-release (at most 128 characters, empty without it).
//  - processor: the processors online; type 586 on x86 and x86-64 and 0 on every
//    other architecture (no type of the older platform fits them); on x86 the
//    level is /proc/cpuinfo's "cpu family" and the revision is model << 8 |
//    stepping, 0 elsewhere.
//  - memory: /proc/meminfo's MemTotal and MemAvailable (MemFree without it), the
//    load as the used share in percent; swap stands for the page file; the
//    virtual figures are the process's address space (its RLIMIT_AS, else the
//    architecture's user address space) and what its mappings leave of it
//    (VmSize of /proc/self/status).
//  - drives: C: and the current disk are the file system that holds the install
//    root (the nearest existing folder when the root does not exist yet); every
//    other letter maps to nothing and reads as a failed read. Free is what the
//    caller may use (statvfs's f_bavail), as a user counts free space.
//  - screen: the session's screen (ui::screen()) in the display's own pixels,
//    whatever the desktop's scale, colour depth 32 bits in one plane; a mouse
//    and a pointer only in a window session, the pointer as the window session
//    reports it through setPointerReader.
//  - folders: the Windows folder is "WINDOWS" below the install root, the system
//    folder its "SYSTEM32", each found whatever its case on disk.
//  - restart: systemd-logind over the system bus, only when it allows a reboot
//    without asking anybody (CanReboot answers "yes").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolbox/core/system_figures.h"

namespace corwin::toolbox {

class LinuxSystemFigures : public SystemFigures {
  public:
    std::optional<VersionRecord> version() override;
    ProcessorRecord processor() override;
    MemoryStatus memory() override;
    std::optional<DiskFigures> disk(char drive) override;
    ScreenFigures screen() override;
    bool mousePresent() override;
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer() override;
    std::string windowsFolder() override;
    std::string systemFolder() override;
    bool requestRestart() override;
};

// Where a window session reads the pointer from (the window system lives
// above this library); an empty reader: no pointer.
using PointerReader = std::function<std::optional<std::pair<std::int32_t, std::int32_t>>()>;
void setPointerReader(PointerReader reader);

// The readers behind the figures, on the text of the files they read, so odd
// contents can be tried without the files.
struct KernelRelease {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
};
KernelRelease parseKernelRelease(std::string_view release);
std::string parsePrettyName(std::string_view osRelease);
// Level (low 16 bits) and revision (high 16 bits) of the first processor of an
// x86 /proc/cpuinfo; 0 where its fields are missing or odd.
std::int32_t parseLevelAndRevision(std::string_view cpuinfo);
// A "Key:   1234 kB" line of /proc/meminfo or /proc/self/status, in bytes.
std::optional<std::uint64_t> parseKilobytes(std::string_view text, std::string_view key);
MemoryStatus memoryFromMeminfo(std::string_view meminfo);

// The figures of the file system holding `folder` (or its nearest existing
// parent); nothing when none can be read.
std::optional<DiskFigures> diskOf(const std::filesystem::path& folder);

// Asks systemd-logind to reboot; true when the request was accepted.
bool requestRestartFromLoginManager();

}  // namespace corwin::toolbox
