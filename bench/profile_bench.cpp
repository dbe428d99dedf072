// Reading one key of a 1,000-key configuration file, the way the exporter
// reads its terminal register: one whole read and parse of the file per call
// (the goal: well under a millisecond a key). Reading and writing beside a
// 10 MB value: the work stays linear in the size of the file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/profile.h"
#include "runtime/text_file.h"
#include "toolbox/nilva.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 1000;

// A file of given bytes in a temporary folder of its own, removed at exit.
class ScratchFile {
  public:
    ScratchFile(const std::string& name, const std::string& bytes) {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ =
            fs::temp_directory_path() /
            ("corwin_profile_bench_" + std::to_string(::getpid()) + "_" + std::to_string(tick));
        fs::create_directories(folder_);
        file_ = folder_ / name;
        corwin::replaceFileAtomically(file_, bytes);
    }
    ~ScratchFile() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const fs::path& file() const { return file_; }

  private:
    fs::path folder_;
    fs::path file_;
};

// The 1,000-key file, made once.
const ScratchFile& benchFile() {
    static const ScratchFile file("Bench.Ini", [] {
        std::string bytes =
            "; generated for bench_profile\r\n[SetUp.System]\r\nModo=1\r\n\r\n[Relojes]\r\n";
        for (int i = 0; i < kKeys; ++i) {
            bytes += "Reloj_" + std::to_string(i) + "=01 XYZ-TERMINAL-" + std::to_string(i) +
                     " 192.168.0." + std::to_string(i % 250) + "\r\n";
        }
        return bytes;
    }());
    return file;
}

void BM_ReadStringLastOf1000Keys(benchmark::State& state) {
    const fs::path& file = benchFile().file();
    const std::string key = "reloj_" + std::to_string(kKeys - 1);  // worst case: the last key
    for (auto _ : state) {
        std::string value = corwin::profile::readString(file, "RELOJES", key, "");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadStringLastOf1000Keys)->Unit(benchmark::kMicrosecond);

void BM_ReadStringMissingKeyOf1000Keys(benchmark::State& state) {
    const fs::path& file = benchFile().file();
    for (auto _ : state) {
        std::string value = corwin::profile::readString(file, "Relojes", "Reloj_X", "none");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadStringMissingKeyOf1000Keys)->Unit(benchmark::kMicrosecond);

// The whole ReadINIStr of a client, through the toolbox class.
void BM_ReadINIStrOf1000Keys(benchmark::State& state) {
    corwin::qns::Nilva nilva;
    std::string file = benchFile().file().string();
    const std::string key = "Reloj_" + std::to_string(kKeys / 2);
    for (auto _ : state) {
        std::string value = nilva.ReadINIStr("Relojes", key, file);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadINIStrOf1000Keys)->Unit(benchmark::kMicrosecond);

// A file of one 10 MB value and a key after it, made once.
const ScratchFile& bigValueFile() {
    static const ScratchFile file(
        "Big.Ini", "[S]\r\nbig=" + std::string(10 * 1024 * 1024, 'x') + "\r\nafter=1\r\n");
    return file;
}

void BM_ReadAroundATenMegabyteValue(benchmark::State& state) {
    const fs::path& file = bigValueFile().file();
    for (auto _ : state) {
        std::string big = corwin::profile::readString(file, "S", "big", "");
        std::string after = corwin::profile::readString(file, "S", "after", "");
        std::int32_t number = corwin::profile::readInt(file, "S", "big", 3);
        benchmark::DoNotOptimize(big);
        benchmark::DoNotOptimize(after);
        benchmark::DoNotOptimize(number);
    }
}
BENCHMARK(BM_ReadAroundATenMegabyteValue)->Unit(benchmark::kMillisecond);

// Every write rewrites the whole file beside it and renames it over the old one.
void BM_WriteAfterATenMegabyteValue(benchmark::State& state) {
    const fs::path& file = bigValueFile().file();
    int round = 0;
    for (auto _ : state) {
        if (!corwin::profile::writeString(file, "S", "after", std::to_string(++round % 10)))
            state.SkipWithError("the file could not be written");
    }
}
BENCHMARK(BM_WriteAfterATenMegabyteValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
