// The JPEG encoder against the system's libjpeg-turbo on the same photo-like
// 3840 x 2160 picture at quality 75 with 4:2:0 sampling (optimised Huffman
// tables, float DCT):
// - in process, from pixels in memory to a complete file in memory;
// - as whole processes, qns-jpeg against `cjpeg -optimize -dct float`, from
//   the same PPM file to a JPEG file, the median of several runs each;
// - the peak memory of the qns-jpeg process against the PPM file's size.
// The three ratios are printed at the end beside their goals.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/jpeg/cjpeg.h"

// The process environment, handed on to every spawned program.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kQuality = 75;
// 3840 x 2160 / 1e6 = 8.2944 megapixels per encode.
constexpr double kMegapixels = kWidth * kHeight / 1e6;
// An odd count gives a single middle value: after sorting 11 samples, the median is the one at
// index 5.
constexpr int kProcessRuns = 11;

// The two speed ratios must reach at least their goal; the memory ratio must stay at or below its
// goal.
constexpr double kProcessGoal = 1.5;
constexpr double kInProcessGoal = 1.5;
constexpr double kMemoryGoal = 2.5;

// Filled in by the benchmarks, printed at the end; 0 when not measured.
double gProcessRatio = 0, gInProcessRatio = 0, gMemoryRatio = 0;

// Gradients, a few hard-edged shapes, stripes and fine texture.
const std::vector<std::uint8_t>& picture() {
    // Built once on first call and kept for the life of the process: 3840 x 2160 x 3 = 24,883,200
    // bytes of interleaved RGB.
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(kWidth) * kHeight * 3);
        std::uint32_t seed = 2024;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // A linear congruential generator with a fixed seed, so every run draws the same
                // noise.
                seed = seed * 1664525u + 1013904223u;
                // The state's top four bits give 0 to 15, centred to -7.5 to 7.5.
                const double noise = static_cast<double>((seed >> 24) & 15) - 7.5;
                const double fx = static_cast<double>(x) / kWidth,
                             fy = static_cast<double>(y) / kHeight;
                double r = 50 + 160 * fx + 25 * std::sin(fy * 11.0);
                double g = 40 + 130 * fy + 35 * std::cos(fx * 8.0 + fy * 2.0);
                double b = 190 - 110 * fx * fy;
                const double dx = fx - 0.3, dy = fy - 0.45;
                // A flat-coloured ellipse: a circle of radius about 0.17 (the square root of 0.03)
                // in normalised coordinates, centred at (0.3, 0.45).
                if (dx * dx + dy * dy < 0.03) {
                    r = 235, g = 205, b = 110;
                }
                // Vertical stripes 6 pixels wide in the lower right: each column whose x / 6 is
                // odd is darkened by 70.
                if (fx > 0.65 && fy > 0.55 && (x / 6) % 2) {
                    r -= 70, g -= 70, b -= 70;
                }
                const double texture = noise + 6 * std::sin(x * 0.7) * std::sin(y * 0.9);
                const double v[3] = {r + texture, g + texture, b + texture};
                for (int ch = 0; ch < 3; ++ch) {
                    p[(static_cast<std::size_t>(y) * kWidth + x) * 3 + ch] =
                        static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v[ch]))));
                }
            }
        }
        return p;
    }();
    return pixels;
}

std::size_t encodeOurs(const std::vector<std::uint8_t>& pixels) {
    corwin::media::PixelSourceContext source(pixels.data(), kWidth, kHeight);
    corwin::media::cJpeg jpeg;  // quality 75, 4:2:0
    jpeg.SampleHDC(source, kWidth, kHeight, 0, 0);
    // Only the size is returned; the benchmarks report it and keep it from being optimised away.
    return jpeg.Encode().size();
}

std::size_t encodeReference(const std::vector<std::uint8_t>& pixels) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // With libjpeg's standard error manager, an encoding error ends the process instead of
    // returning.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the output buffer itself, so it is released with std::free once
    // compression is done.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults first, then the overrides. Passing TRUE to jpeg_set_quality limits the quantisation
    // tables to baseline values.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_FLOAT;
    // Luma sampled 2x2 against chroma at 1x1 gives 4:2:0.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Feeds one scanline at a time straight from the shared picture. The const_cast is needed
        // only because JSAMPROW is a non-const pointer.
        JSAMPROW row = const_cast<JSAMPROW>(
            pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // `size` has its final value only after jpeg_finish_compress.
    std::free(out);
    return size;
}

// MPps is megapixels per encode times iterations, as a rate over elapsed time. "bytes" is the size
// of the last encode.
void setRate(benchmark::State& state, std::size_t bytes) {
    state.counters["MPps"] = benchmark::Counter(
        kMegapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_JpegCorvana(benchmark::State& state) {
    const auto& pixels = picture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = encodeOurs(pixels);
        benchmark::DoNotOptimize(bytes);
    }
    setRate(state, bytes);
}
BENCHMARK(BM_JpegCorvana)->Unit(benchmark::kMillisecond);

void BM_JpegLibjpegTurbo(benchmark::State& state) {
    const auto& pixels = picture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = encodeReference(pixels);
        benchmark::DoNotOptimize(bytes);
    }
    setRate(state, bytes);
}
BENCHMARK(BM_JpegLibjpegTurbo)->Unit(benchmark::kMillisecond);

// Both encoders in turn; "ratio" is our speed over libjpeg-turbo's.
void BM_JpegSpeedRatio(benchmark::State& state) {
    const auto& pixels = picture();
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, reference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(encodeOurs(pixels));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(encodeReference(pixels));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        reference += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double oursSeconds = std::chrono::duration<double>(ours).count();
    const double referenceSeconds = std::chrono::duration<double>(reference).count();
    state.counters["ours_MPps"] = kMegapixels * n / oursSeconds;
    state.counters["libjpeg_turbo_MPps"] = kMegapixels * n / referenceSeconds;
    // libjpeg-turbo's seconds over ours, so above 1 means ours is faster: 2.0 s against 1.0 s
    // gives 2.0.
    state.counters["ratio"] = referenceSeconds / oursSeconds;
    state.counters["goal"] = kInProcessGoal;
    // Kept for the goal summary that main prints.
    gInProcessRatio = referenceSeconds / oursSeconds;
}
BENCHMARK(BM_JpegSpeedRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A folder holding the picture as a PPM file, removed at exit.
class Workspace {
  public:
    Workspace() {
        // mkdtemp replaces the trailing Xs in place, hence name.data(). On failure folder_ stays
        // empty and ready() reports false.
        std::string name = (fs::temp_directory_path() / "corwin_jpeg_bench_XXXXXX").string();
        if (::mkdtemp(name.data())) {
            folder_ = name;
            std::ofstream out(ppm(), std::ios::binary);
            // Binary PPM header (width, height, maximum value 255), followed by the raw RGB bytes.
            out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
            const auto& pixels = picture();
            out.write(reinterpret_cast<const char*>(pixels.data()),
                      static_cast<std::streamsize>(pixels.size()));
        }
    }
    ~Workspace() {
        std::error_code ec;
        if (!folder_.empty()) {
            fs::remove_all(folder_, ec);
        }
    }
    bool ready() const { return !folder_.empty() && fs::exists(ppm()); }
    fs::path ppm() const { return folder_ / "picture.ppm"; }
    fs::path output(const char* name) const { return folder_ / name; }

  private:
    fs::path folder_;
};

const Workspace& workspace() {
    static const Workspace w;
    return w;
}

// `ok` holds only for a program that exited with status 0. `seconds` is wall time from spawn to
// reaping. `peakKilobytes` is the child's ru_maxrss.
struct ProcessRun {
    bool ok = false;
    double seconds = 0;
    long peakKilobytes = 0;
};

// Runs a program to its end, timing it from start to exit; its standard
// output goes to `output` when one is named.
ProcessRun runProcess(const std::vector<std::string>& args, const fs::path& output = {}) {
    // The pointers point into `args`, which outlives the spawn. The array ends with a null
    // pointer, as exec requires.
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        // Opens the file as descriptor 1 in the child only.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a usable path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    // wait4 returns this child's status together with its resource usage.
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    // The time includes the spawn and the wait as well as the program itself.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

std::vector<std::string> oursCommand() {
    const fs::path out = workspace().output("ours.jpg");
    std::error_code ec;
    fs::remove(out, ec);  // qns-jpeg never replaces a file
    // The PPM file is the input and the JPEG file the output, both in the workspace.
    return {CORWIN_QNS_JPEG_PATH, workspace().ppm().string(), out.string()};
}

std::vector<std::string> referenceCommand() {
    // The same settings as encodeReference: optimised tables, float DCT, quality 75 and 2x2 luma
    // sampling.
    return {CORWIN_CJPEG_PATH,
            "-optimize",
            "-dct",
            "float",
            "-quality",
            std::to_string(kQuality),
            "-sample",
            "2x2",
            "-outfile",
            workspace().output("reference.jpg").string(),
            workspace().ppm().string()};
}

ProcessRun runOurs() {
    return runProcess(oursCommand());
}

ProcessRun runReference() {
    return runProcess(referenceCommand());
}

constexpr const char* kPeakOption = "--peak-kilobytes-of";

// Linux carries a process's peak resident size over an exec, so a program
// started straight from this large process would report this one's peak.
// This program is started again, small, to start the measured one and
// report its peak (see reportPeakOf).
ProcessRun runMeasuringPeak(std::vector<std::string> command) {
    // /proc/self/exe starts this binary again. main sees the option and passes the original
    // command to reportPeakOf.
    command.insert(command.begin(), {"/proc/self/exe", kPeakOption});
    const fs::path report = workspace().output("peak.txt");
    // The helper's standard output goes to peak.txt, where it prints the number.
    ProcessRun run = runProcess(command, report);
    std::ifstream in(report);
    // If no number can be read, the run is failed.
    if (!(in >> run.peakKilobytes)) {
        run.ok = false;
    }
    return run;
}

// `bench_jpeg --peak-kilobytes-of PROGRAM ARGS...`: runs the program and
// prints its peak resident size in kilobytes; fails when it does.
int reportPeakOf(char** argv) {
    pid_t pid = 0;
    // argv is the tail of main's argv, which is already null-terminated.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        return 1;
    }
    int status = 0;
    rusage usage{};
    // A failed or non-zero exit prints nothing, so runMeasuringPeak finds no number and fails the
    // run.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return 1;
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper middle: of 4 sorted values, index 2. The vector must
    // not be empty.
    return v[v.size() / 2];
}

bool processesAvailable(benchmark::State& state) {
    // An empty configured cjpeg path skips both process benchmarks.
    if (std::string(CORWIN_CJPEG_PATH).empty()) {
        state.SkipWithError("cjpeg is not installed");
        return false;
    }
    if (!workspace().ready()) {
        state.SkipWithError("cannot write the PPM file");
        return false;
    }
    return true;
}

// Whole processes, file to file, taking turns; "ratio" is the median time
// of cjpeg over the median time of qns-jpeg.
void BM_JpegProcessSpeedRatio(benchmark::State& state) {
    if (!processesAvailable(state)) {
        return;
    }
    std::vector<double> ours, reference;
    for (auto _ : state) {
        // One untimed run of each brings the programs and the file into memory.
        if (!runOurs().ok || !runReference().ok) {
            state.SkipWithError("a program failed");
            return;
        }
        // The two programs alternate run by run, so changes in machine load fall on both alike.
        for (int i = 0; i < kProcessRuns; ++i) {
            const ProcessRun a = runOurs();
            const ProcessRun b = runReference();
            if (!a.ok || !b.ok) {
                state.SkipWithError("a program failed");
                return;
            }
            ours.push_back(a.seconds);
            reference.push_back(b.seconds);
        }
    }
    const double oursMedian = median(ours), referenceMedian = median(reference);
    state.counters["qns_jpeg_ms"] = oursMedian * 1e3;
    state.counters["cjpeg_ms"] = referenceMedian * 1e3;
    // cjpeg's median over ours: 300 ms against 200 ms gives 1.5, which meets the goal.
    state.counters["ratio"] = referenceMedian / oursMedian;
    state.counters["goal"] = kProcessGoal;
    gProcessRatio = referenceMedian / oursMedian;
}
BENCHMARK(BM_JpegProcessSpeedRatio)->Unit(benchmark::kMillisecond)->Iterations(1);

// Peak resident memory of each process; "ratio" is qns-jpeg's over the size
// of the PPM file.
void BM_JpegProcessMemory(benchmark::State& state) {
    if (!processesAvailable(state)) {
        return;
    }
    // Each peak is the largest of three measured runs of that program.
    long ours = 0, reference = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const ProcessRun a = runMeasuringPeak(oursCommand());
            const ProcessRun b = runMeasuringPeak(referenceCommand());
            if (!a.ok || !b.ok) {
                state.SkipWithError("a program failed");
                return;
            }
            ours = std::max(ours, a.peakKilobytes);
            reference = std::max(reference, b.peakKilobytes);
        }
    }
    // The file size includes the short PPM header as well as the 24,883,200 pixel bytes.
    const double fileBytes = static_cast<double>(fs::file_size(workspace().ppm()));
    state.counters["qns_jpeg_MB"] = ours / 1024.0;
    state.counters["cjpeg_MB"] = reference / 1024.0;
    state.counters["ppm_MB"] = fileBytes / (1024.0 * 1024.0);
    // Kilobytes times 1024 give bytes. A 50,000 KB peak against a file of about 24.9 MB gives
    // roughly 2.06.
    state.counters["ratio"] = ours * 1024.0 / fileBytes;
    state.counters["goal"] = kMemoryGoal;
    gMemoryRatio = ours * 1024.0 / fileBytes;
}
BENCHMARK(BM_JpegProcessMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void printGoal(const char* what, double value, const char* relation, double goal, bool atLeast) {
    // A value of 0 or less means the benchmark was skipped or not run, so the global keeps its
    // initial 0.
    if (value <= 0) {
        std::printf("  %-72s not measured (goal: %s %.1f)\n", what, relation, goal);
        return;
    }
    const bool met = atLeast ? value >= goal : value <= goal;
    std::printf("  %-72s %5.2f  (goal: %s %.1f)  %s\n", what, value, relation, goal,
                met ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before benchmark::Initialize so the helper mode never parses benchmark flags. argv +
    // 2 is PROGRAM ARGS.
    if (argc >= 3 && std::string(argv[1]) == kPeakOption) {
        return reportPeakOf(argv + 2);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed after every benchmark has run, from the globals they filled in.
    std::printf("\nJPEG encoder goals, %d x %d picture, quality %d, 4:2:0:\n", kWidth, kHeight,
                kQuality);
    printGoal("whole qns-jpeg process, times as fast as cjpeg -optimize -dct float", gProcessRatio,
              "at least", kProcessGoal, true);
    printGoal("in-process encoder, times as fast as libjpeg-turbo (float, optimised)",
              gInProcessRatio, "at least", kInProcessGoal, true);
    printGoal("peak memory of the qns-jpeg process / PPM file size", gMemoryRatio, "at most",
              kMemoryGoal, false);
    return 0;
}
