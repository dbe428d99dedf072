// Reading one key of a 1,000-key configuration file, the way the exporter
// reads its terminal register: one whole read and parse of the file per call.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "runtime/profile.h"
#include "runtime/text_file.h"
#include "toolbox/nilva.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 1000;

// A temporary folder holding the 1,000-key file, made once and removed at exit.
class BenchFile {
  public:
    BenchFile() {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ =
            fs::temp_directory_path() /
            ("corwin_profile_bench_" + std::to_string(::getpid()) + "_" + std::to_string(tick));
        fs::create_directories(folder_);
        file_ = folder_ / "Bench.Ini";
        std::string bytes =
            "; generated for bench_profile\r\n[SetUp.System]\r\nModo=1\r\n\r\n[Relojes]\r\n";
        for (int i = 0; i < kKeys; ++i) {
            bytes += "Reloj_" + std::to_string(i) + "=01 XYZ-TERMINAL-" + std::to_string(i) +
                     " 192.168.0." + std::to_string(i % 250) + "\r\n";
        }
        corwin::replaceFileAtomically(file_, bytes);
    }
    ~BenchFile() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    const fs::path& file() const { return file_; }

  private:
    fs::path folder_;
    fs::path file_;
};

const BenchFile& benchFile() {
    static const BenchFile file;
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

}  // namespace

BENCHMARK_MAIN();
