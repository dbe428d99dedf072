// The programs that read a file named on their command line read no more of it
// than they need: a device, a FIFO, a huge sparse file or a header that asks
// for more memory than the process may take ends with status 1 and one line
// on standard error, never an abort, a hang or the machine's memory. Each run
// is a child with its address space bounded, killed if it outlives a minute
// so that a hang fails the test instead of blocking it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/program_runs.h"

namespace {

namespace fs = std::filesystem;

using corwin::test::Outcome;
using corwin::test::shellQuote;

// 256 MiB of address space: far more than a small picture or record file
// needs, far less than what reading the inputs whole would take.
constexpr const char* kMemoryLimitKiB = "262144";

Outcome runBounded(const std::string& program, const std::vector<std::string>& args) {
    const std::string cap = corwin::test::kAddressSpaceCanBeCapped
                                ? "ulimit -v " + std::string(kMemoryLimitKiB) + " && "
                                : std::string();
    std::string command =
        "timeout -s KILL 60 sh -c '" + cap + "exec \"$@\"' sh " + shellQuote(program);
    for (const auto& a : args) command += " " + shellQuote(a);
    return corwin::test::runCaptured(command + " </dev/null", "corwin_bounded");
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// `bytes` at the start of a file `size` bytes long whose rest is a hole.
void writeSparse(const fs::path& p, const std::string& bytes, std::uintmax_t size) {
    writeFile(p, bytes);
    fs::resize_file(p, size);
}

class BoundedInput : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder_);
        // Sparse: the files take next to no disk, whatever their size says.
        writeSparse(folder_ / "huge.bin", "", kHuge);
        writeSparse(folder_ / "huge.ppm", "P6\n65535 65535\n255\n", kHuge);
        writeSparse(folder_ / "large.ppm", "P6\n20000 20000\n255\n", 1'300'000'000);
        ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
        // 4 x 4 of mid grey.
        writeFile(folder_ / "small.ppm", "P6\n4 4\n255\n" + std::string(48, '\x80'));
        // "Clave2026" sealed, three times, each line ended another way.
        const std::string sealed = "\x8E\xB0\xAC\xBA\xB0\x76\x7B\x76\x81";
        writeFile(folder_ / "records.zkm", sealed + "\r\n" + sealed + "\n" + sealed);
        writeFile(folder_ / "plain.zkm", sealed + "\r\n12:00\r\n" + sealed + "\r\n");
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string at(const std::string& name) const { return (folder_ / name).string(); }

    static constexpr std::uintmax_t kHuge = 20ull << 30;
    const fs::path folder_ =
        fs::temp_directory_path() / ("corwin_bounded_input_" + std::to_string(::getpid()));
};

struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string err;       // found in the one line on standard error; "" for none
    std::string out = {};  // the whole standard output; unchecked for a success given none
};

void check(const Case& c) {
    const Outcome o = runBounded(c.program, c.args);
    EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err;
    if (c.err.empty()) {
        EXPECT_EQ(o.err, "") << c.what;
    } else {
        EXPECT_NE(o.err.find(c.err), std::string::npos) << c.what << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.what << ": " << o.err;
    }
    if (c.status != 0 || !c.out.empty()) {
        EXPECT_EQ(o.out, c.out) << c.what;
    }
}

TEST_F(BoundedInput, CorwinUnsealRefusesWhatNoRecordFileIs) {
    const std::string unseal = CORWIN_UNSEAL_PATH;
    const Case cases[] = {
        {"a device that never ends",
         unseal,
         {"/dev/zero"},
         1,
         "Error 75: Error de acceso a la ruta o al archivo: /dev/zero (no es un archivo común)"},
        {"a FIFO nobody writes to", unseal, {at("fifo")}, 1, "(no es un archivo común)"},
        {"20 GiB of hole", unseal, {at("huge.bin")}, 1, "(pasa de 256 MiB"},
        {"a record file", unseal, {at("records.zkm")}, 0, "", "Clave2026\nClave2026\nClave2026\n"},
        // Digits lie below the cipher's shift: a plain line cannot be unsealed.
        {"a line never sealed",
         unseal,
         {at("plain.zkm")},
         1,
         "Error 5: Llamada a procedimiento o argumento no válido: la línea 2 de " +
             at("plain.zkm") + " no está sellada",
         "Clave2026\n"},
    };
    for (const Case& c : cases) check(c);
}

#ifdef CORWIN_EMULATOR_PATH
TEST_F(BoundedInput, TerminalEmulatorRefusesWhatNoTerminalFileIs) {
    const std::string emulator = CORWIN_EMULATOR_PATH;
    const Case cases[] = {
        {"a device that never ends",
         emulator,
         {"/dev/zero"},
         1,
         "corwin-terminal-emulator: no se puede leer /dev/zero: no es un archivo común"},
        {"a FIFO nobody writes to", emulator, {at("fifo")}, 1, "no es un archivo común"},
        {"20 GiB of hole", emulator, {at("huge.bin")}, 1, "pasa de 64 MiB"},
    };
    for (const Case& c : cases) check(c);
}
#endif

#ifdef CORWIN_QNS_JPEG_PATH
TEST_F(BoundedInput, QnsJpegReadsNoMoreThanTheHeaderCallsFor) {
    const std::string qnsJpeg = CORWIN_QNS_JPEG_PATH;
    const std::string output = at("out.jpg");
    const Case cases[] = {
        {"a device that never ends",
         qnsJpeg,
         {"/dev/zero", output},
         1,
         "qns-jpeg: /dev/zero no es un archivo común"},
        {"a FIFO nobody writes to", qnsJpeg, {at("fifo"), output}, 1, "no es un archivo común"},
        {"20 GiB of hole", qnsJpeg, {at("huge.bin"), output}, 1, "no es un archivo PPM"},
        // The header's sizes are within bounds, the samples there (as a hole):
        // the picture is more than the process may take.
        {"a picture of 12.9 GB", qnsJpeg, {at("huge.ppm"), output}, 1, "no hay memoria suficiente"},
        {"a picture of 1.2 GB", qnsJpeg, {at("large.ppm"), output}, 1, "no hay memoria suficiente"},
    };
    for (const Case& c : cases) {
        // A picture larger than the cap needs the cap to show it.
        if (!corwin::test::kAddressSpaceCanBeCapped && c.err == "no hay memoria suficiente")
            continue;
        check(c);
        EXPECT_FALSE(fs::exists(output)) << c.what;
    }
    check({"a small picture", qnsJpeg, {at("small.ppm"), output}, 0, ""});
    EXPECT_GT(fs::file_size(output), 0u);
}
#endif

}  // namespace
