// The terminal list reader on any file: it gives the file's lines without
// the comments and without line ends, and an address for every line (or,
// for a part whose number is too large for a Double, Val's overflow error).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "exporter/base/paths.h"
#include "exporter/config/terminal_list.h"
#include "runtime/vb_error.h"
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
    for (const std::string& line : corwin::exporter::readTerminalList()) {
        if (line.find_first_of("\r\n") != std::string::npos) broken("a line keeps its line end");
        if (!line.empty() && line.front() == '#') broken("a comment line is listed");
        try {
            if (corwin::exporter::terminalAddress(line).empty())
                broken("a line without an address");
        } catch (const corwin::VbError& e) {
            if (e.number() != corwin::err::Overflow) broken("an error other than overflow");
        }
        // A line that is connected to has an address that reads back whole.
        if (!corwin::exporter::addressProblem(line)) {
            const std::string address = corwin::exporter::terminalAddress(line);
            if (corwin::exporter::addressProblem(address))
                broken("a good address normalised badly");
        }
    }
    return 0;
}
