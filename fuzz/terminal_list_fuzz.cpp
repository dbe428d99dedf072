// The terminal list reader on any file: it gives the file's lines without
// the comments and without line ends, and for every line either the name its
// terminal is known by or why it gives none; that name, read as a line of
// its own, names the same terminal.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "exporter/base/paths.h"
#include "exporter/config/terminal_list.h"
#include "scratch_folder.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "terminal list: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The list is read from the install root.
    ::setenv("CORWIN_ROOT", corwin::fuzz::scratchFolder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(corwin::exporter::terminalListPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::vector<std::string> lines = corwin::exporter::readTerminalList();
    for (const std::string& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) broken("a line keeps its line end");
        if (!line.empty() && line.front() == '#') broken("a comment line is listed");
    }
    const auto entries = corwin::exporter::terminalEntries(lines);
    if (entries.size() != lines.size()) broken("an entry lost or added");
    for (const corwin::exporter::TerminalEntry& entry : entries) {
        const bool refused = entry.problem.has_value() || entry.unreadable.has_value();
        if (refused != entry.address.empty()) broken("an address and a problem together, or neither");
        if (refused) continue;
        if (entry.host.empty()) broken("an address with no host");
        if (entry.port && (*entry.port < 1 || *entry.port > 65535)) broken("a port out of range");
        // The name a terminal is known by reads back as the same terminal.
        const auto again = corwin::exporter::terminalEntries({entry.address});
        if (again.front().problem || again.front().unreadable) broken("a good address normalised badly");
        if (again.front().address != entry.address || again.front().host != entry.host)
            broken("a normalised address read back differently");
    }
    return 0;
}
