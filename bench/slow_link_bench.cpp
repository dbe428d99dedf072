// Terminals at distant branches: every terminal of a whole headless run
// reached through a loopback relay that holds each direction 50 ms (a
// 100 ms round trip, the short end of what offices see to their branches).
// The relay counts the request/reply exchanges of a visit, for a terminal
// with no record and one with 20,000; then twenty terminals of 20,000
// records, all talked to at once (Simultaneos=20), against one of them
// alone. Goal: the whole run within 1.5 times the one visit.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/delay_proxy.h"
#include "bench/sent_mailer.h"
#include "exporter/program/startup.h"
#include "exporter/run/download_run.h"
#include "exporter/terminal/network_terminal.h"
#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "tools/terminal_emulator/emulator.h"
#include "ui/headless.h"

namespace {

namespace fs = std::filesystem;
using namespace corwin;
using namespace corwin::exporter;

constexpr auto kOneWay = std::chrono::milliseconds(50);
constexpr std::size_t kRecordsEach = 20'000;
constexpr int kTerminals = 20;

struct Outcome {
    double seconds = 0;
    std::uint64_t exchanges = 0;
};

// One whole run over `count` terminals of `records` records each, every one
// behind its own relay, `width` at a time: its time, and the exchanges of all
// its links (each request was answered before the run went on, so every one
// has been counted when the run ends).
Outcome countedRun(int count, std::size_t records, int width) {
    // The terminals on 127.0.246.x, a free port; their relays on 127.0.245.x,
    // the terminals' own port, where the list sends the run.
    const auto terminals = terminal::numberedTerminals(static_cast<std::size_t>(count), records,
                                                       "ABC123", "127.0.246.11");
    terminal::Emulator emulator(terminals, 0);
    std::vector<std::unique_ptr<bench::DelayProxy>> relays;
    std::vector<std::string> listed;
    for (int i = 0; i < count; ++i) {
        listed.push_back("127.0.245." + std::to_string(11 + i));
        relays.push_back(std::make_unique<bench::DelayProxy>(
            listed.back(), terminal::kDefaultPort, emulator.address(static_cast<std::size_t>(i)),
            emulator.port(), kOneWay));
    }

    const fs::path root =
        fs::temp_directory_path() / ("corwin_bench_slow_links_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "CorSetUp.Ini", std::ios::binary)
        << "[SetUp.System]\r\nOpcion 0=nomina@example.com\r\n[Relojes]\r\nReloj_01=01-ABC123\r\n"
        << "[Exportador]\r\nSimultaneos=" << width << "\r\n";
    {
        std::ofstream list(root / "IPs.txt", std::ios::binary);
        for (const std::string& address : listed) list << address << " Sucursal\r\n";
    }
    setInstallRoot(root);
    NetworkTerminal device;
    bench::SentMailer mailer;
    RunObserver observer;
    std::ostringstream diagnostics;
    const LinkMaker connection = [] { return std::make_unique<NetworkTerminal>(); };
    RunServices services{device, mailer, observer, diagnostics, connection};
    const auto start = std::chrono::steady_clock::now();
    Main(std::move(services));
    Outcome outcome;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& relay : relays) outcome.exchanges += relay->exchanges();
    relays.clear();
    fs::remove_all(root);
    return outcome;
}

double g_emptyExchanges = -1;
double g_fullExchanges = -1;
double g_ratio = 0;

void BM_RoundTripsOfOneVisit(benchmark::State& state) {
    const auto records = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const Outcome one = countedRun(1, records, 1);
        state.counters["round_trips"] = static_cast<double>(one.exchanges);
        state.counters["visit_s"] = one.seconds;
        (records == 0 ? g_emptyExchanges : g_fullExchanges) = static_cast<double>(one.exchanges);
    }
}

void BM_TwentyBranchesAtOnce(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const double alone = countedRun(1, kRecordsEach, kTerminals).seconds;
        state.ResumeTiming();
        const double whole = countedRun(kTerminals, kRecordsEach, kTerminals).seconds;
        state.counters["one_visit_s"] = alone;
        state.counters["whole_run_s"] = whole;
        g_ratio = whole / alone;
        state.counters["ratio_to_one_visit"] = g_ratio;
    }
}

BENCHMARK(BM_RoundTripsOfOneVisit)
    ->Arg(0)
    ->Arg(static_cast<std::int64_t>(kRecordsEach))
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_TwentyBranchesAtOnce)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ui::headless::install(false);
    setFixedNow(DateSerial(2014, 3, 21));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setFixedNow(std::nullopt);
    std::printf("\nTerminals behind links of %lld ms each way:\n",
                static_cast<long long>(kOneWay.count()));
    std::printf("  round trips of one visit, no record: %.0f\n", g_emptyExchanges);
    std::printf("  round trips of one visit, %zu records: %.0f\n", kRecordsEach, g_fullExchanges);
    std::printf("  %d terminals at once (Simultaneos=%d) / one visit: %.2f (goal 1.5 at most: %s)\n",
                kTerminals, kTerminals, g_ratio, g_ratio > 0 && g_ratio <= 1.5 ? "met" : "NOT MET");
    return 0;
}
