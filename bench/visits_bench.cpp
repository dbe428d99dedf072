// Terminals visited at the same time: a whole headless run over ten emulated
// terminals of 20,000 records each (their replies paced 2 ms) and three that
// answer the record transfer too late, eight at a time, against the slowest
// of those terminals alone. The summary prints the ratio (goal: 1.5 at most)
// and the peak memory of the real program over 20 terminals of 20,000
// records (goal: under 150 MB).
//
// The writing against the disk's floor: the real program over five terminals
// of 20,000 records (100,000 in all), one at a time. Counted are the calls
// of the file system the program makes (strace -f -c, when strace is there:
// opens, stats, reads, writes, closes, truncations, syncs, renames and the
// like; the terminals' socket calls are not among them), divided by the
// records; timed is a run without strace, against the floor: the bytes that
// run left in the log, backup and record files written in blocks of 1 MiB,
// one fsync per file, in this process right after. Goals: 2 calls per record
// at most, a ratio of 10 at most.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

constexpr std::size_t kRecordsEach = 20'000;

using corwin::bench::SentMailer;

// The scenario's terminals: `good` paced ones, then `late` ones.
std::vector<terminal::TerminalConfig> scenario(int good, int late, const std::string& first) {
    auto terminals = terminal::numberedTerminals(static_cast<std::size_t>(good + late),
                                                 kRecordsEach, "ABC123", first);
    for (int i = 0; i < good + late; ++i) {
        auto& t = terminals[static_cast<std::size_t>(i)];
        t.pace = std::chrono::milliseconds(2);
        if (i >= good) {
            // Past the driver's reply limit: the transfer fails and the
            // terminal is not cleared.
            t.fault = terminal::Fault::Slow;
            t.delay = std::chrono::milliseconds(8000);
        }
    }
    return terminals;
}

fs::path prepareRoot(const std::vector<terminal::TerminalConfig>& terminals, int width,
                     const std::string& name) {
    const fs::path root = fs::temp_directory_path() /
                          ("corwin_bench_visits_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "CorSetUp.Ini", std::ios::binary)
        << "[SetUp.System]\r\nOpcion 0=nomina@example.com\r\n[Relojes]\r\nReloj_01=01-ABC123\r\n"
        << "[Exportador]\r\nSimultaneos=" << width << "\r\n";
    std::ofstream list(root / "IPs.txt", std::ios::binary);
    for (const auto& t : terminals) list << t.address << " Reloj\r\n";
    return root;
}

// One whole run in process; its time in seconds.
double timedRun(const std::vector<terminal::TerminalConfig>& terminals, int width) {
    terminal::Emulator emulator(terminals, 0);
    const fs::path root = prepareRoot(terminals, width, "run");
    setInstallRoot(root);
    NetworkTerminal device;
    SentMailer mailer;
    RunObserver observer;
    std::ostringstream diagnostics;
    const LinkMaker connection = [] { return std::make_unique<NetworkTerminal>(); };
    RunServices services{device, mailer, observer, diagnostics, connection};
    services.port = emulator.port();
    const auto start = std::chrono::steady_clock::now();
    Main(std::move(services));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(root);
    return seconds;
}

double g_ratio = 0;
double g_peakMegabytes = 0;

void BM_VisitsAtTheSameTime(benchmark::State& state) {
    ui::headless::install(false);
    setFixedNow(DateSerial(2014, 3, 21));
    for (auto _ : state) {
        state.PauseTiming();
        // Each terminal kind alone, one after another: the slowest sets the bar.
        const double goodAlone = timedRun(scenario(1, 0, "127.0.6.11"), 1);
        const double lateAlone = timedRun(scenario(0, 1, "127.0.6.21"), 1);
        const double slowest = std::max(goodAlone, lateAlone);
        state.ResumeTiming();
        const double whole = timedRun(scenario(10, 3, "127.0.6.31"), 8);
        state.counters["good_alone_s"] = goodAlone;
        state.counters["late_alone_s"] = lateAlone;
        state.counters["whole_run_s"] = whole;
        g_ratio = whole / slowest;
        state.counters["ratio_to_slowest"] = g_ratio;
    }
    setFixedNow(std::nullopt);
}

// The real program over 20 terminals of 20,000 records, state.range(0) at a
// time: its peak resident memory.
void BM_PeakMemoryOfTwentyTerminals(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The program asks for the terminals' own port.
        const auto terminals =
            terminal::numberedTerminals(20, kRecordsEach, "ABC123", "127.0.7.11");
        terminal::Emulator emulator(terminals, terminal::kDefaultPort);
        const fs::path root = prepareRoot(terminals, width, "memory");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execl(CORWIN_EXPORTER_PATH, CORWIN_EXPORTER_PATH, "--root", root.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        const double megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
        if (width == 8) g_peakMegabytes = megabytes;
        state.counters["peak_MB"] = megabytes;
        fs::remove_all(root);
    }
}

// The run's files as the program leaves them (the backup's name has the day).
std::vector<fs::path> writtenFiles(const fs::path& root) {
    std::vector<fs::path> files = {root / "Log" / "e-Mail_LOG.Log", root / "ZKM" / "DIVerivi.Zkm"};
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(root / "Respaldos", ec)) {
        if (item.path().extension() == ".Txt") files.push_back(item.path());
    }
    return files;
}

// Runs the program over the install root `root`, under `tracer` when given;
// its time in seconds and peak memory in MB.
std::pair<double, double> runProgram(const fs::path& root, const std::vector<std::string>& tracer) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        std::vector<std::string> args = tracer;
        for (const char* a : {CORWIN_EXPORTER_PATH, "--root"}) args.emplace_back(a);
        args.push_back(root.string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The calls strace -c counted, summed over its table.
double countedCalls(const fs::path& table) {
    std::ifstream in(table);
    std::string line;
    double calls = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double percent = 0, seconds = 0, usecs = 0, count = 0;
        std::string name;
        // "% time seconds usecs/call calls [errors] syscall"
        if (!(fields >> percent >> seconds >> usecs >> count)) continue;
        calls += count;
    }
    return calls;
}

constexpr int kWriteTerminals = 5;
double g_callsPerRecord = -1;
double g_floorRatio = 0;
double g_writePeakMegabytes = 0;

void BM_WritingAgainstTheFloor(benchmark::State& state) {
    const double records = static_cast<double>(kWriteTerminals) * kRecordsEach;
    for (auto _ : state) {
        const auto terminals =
            terminal::numberedTerminals(kWriteTerminals, kRecordsEach, "ABC123", "127.0.80.11");
        // The count, when strace is there: the tracing slows the run, so it is not timed.
        const char* strace = "/usr/bin/strace";
        if (::access(strace, X_OK) == 0) {
            terminal::Emulator emulator(terminals, terminal::kDefaultPort);
            const fs::path root = prepareRoot(terminals, 1, "calls");
            const fs::path table = root.string() + ".strace";
            runProgram(root, {strace, "-f", "-c", "-o", table.string(), "-e",
                              "trace=%file,read,write,pread64,pwrite64,readv,writev,close,"
                              "fstat,lseek,ftruncate,fsync,fdatasync,getdents64,dup2"});
            g_callsPerRecord = countedCalls(table) / records;
            state.counters["calls_per_record"] = g_callsPerRecord;
            fs::remove(table);
            fs::remove_all(root);
        }
        terminal::Emulator emulator(terminals, terminal::kDefaultPort);
        const fs::path root = prepareRoot(terminals, 1, "write");
        const auto [seconds, megabytes] = runProgram(root, {});
        // The floor: the same bytes in large blocks, one fsync per file.
        const std::string block(1 << 20, 'x');
        const auto start = std::chrono::steady_clock::now();
        int n = 0;
        for (const fs::path& file : writtenFiles(root)) {
            std::error_code ec;
            auto left = static_cast<std::size_t>(fs::file_size(file, ec));
            if (ec) continue;
            const int fd = ::open((root / ("floor" + std::to_string(n++))).c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
            while (left > 0) {
                const std::size_t size = std::min(left, block.size());
                if (::write(fd, block.data(), size) <= 0) break;
                left -= size;
            }
            ::fsync(fd);
            ::close(fd);
        }
        const double floor =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_floorRatio = floor > 0 ? seconds / floor : 0;
        g_writePeakMegabytes = megabytes;
        state.counters["run_s"] = seconds;
        state.counters["floor_s"] = floor;
        state.counters["ratio_to_floor"] = g_floorRatio;
        state.counters["peak_MB"] = megabytes;
        fs::remove_all(root);
    }
}

BENCHMARK(BM_WritingAgainstTheFloor)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_VisitsAtTheSameTime)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// One at a time for the comparison, then eight (the goal's case).
BENCHMARK(BM_PeakMemoryOfTwentyTerminals)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nTerminals visited at the same time:\n");
    std::printf("  whole run / slowest terminal alone: %.2f (goal 1.5 at most: %s)\n", g_ratio,
                g_ratio > 0 && g_ratio <= 1.5 ? "met" : "NOT MET");
    std::printf("  peak memory, 20 terminals of 20,000 records: %.1f MB (goal under 150: %s)\n",
                g_peakMegabytes, g_peakMegabytes > 0 && g_peakMegabytes < 150 ? "met" : "NOT MET");
    std::printf("\nWriting 100,000 records against the disk's floor:\n");
    if (g_callsPerRecord >= 0) {
        std::printf("  file system calls per record: %.3f (goal 2 at most: %s)\n",
                    g_callsPerRecord, g_callsPerRecord <= 2 ? "met" : "NOT MET");
    } else {
        std::printf("  file system calls per record: not counted (no strace)\n");
    }
    std::printf("  run / same bytes in large blocks: %.1f (goal 10 at most: %s)\n", g_floorRatio,
                g_floorRatio > 0 && g_floorRatio <= 10 ? "met" : "NOT MET");
    std::printf("  peak memory of that run: %.1f MB\n", g_writePeakMegabytes);
    return 0;
}
