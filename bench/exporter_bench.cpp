// A whole headless run over 20 emulated terminals of 5,000 records each,
// against the floor of the same run: the same log lines and file writes alone,
// without terminals. Both report records per second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/sent_mailer.h"
#include "exporter/base/run_log.h"
#include "exporter/program/startup.h"
#include "exporter/records/record_files.h"
#include "exporter/run/download_run.h"
#include "exporter/terminal/network_terminal.h"
#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "toolbox/core/text_utils.h"
#include "tools/terminal_emulator/emulator.h"
#include "ui/headless.h"

namespace {

namespace fs = std::filesystem;
using namespace corwin;
using namespace corwin::exporter;

// 20 terminals of 5,000 records each, so every iteration adds 100,000 records to the rate.
constexpr int kTerminals = 20;
constexpr int kRecordsEach = 5000;

using corwin::bench::SentMailer;

// A fresh install root with the register and the terminal list.
fs::path prepareRoot(const std::vector<terminal::TerminalConfig>& terminals) {
    // The path depends only on the process id, so every iteration reuses it and removes the old
    // tree first.
    const fs::path root =
        fs::temp_directory_path() / ("corwin_bench_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // The register is written with CRLF line ends, and binary mode writes them unchanged.
    std::ofstream(root / "CorSetUp.Ini", std::ios::binary)
        << "[SetUp.System]\r\nOpcion 0=nomina@example.com\r\n[Relojes]\r\nReloj_01=01-ABC123\r\n";
    std::ofstream list(root / "IPs.txt", std::ios::binary);
    // One line per terminal, in the order of `terminals`.
    for (const auto& t : terminals) list << t.address << " Reloj\r\n";
    setInstallRoot(root);
    return root;
}

void BM_WholeRun(benchmark::State& state) {
    ui::headless::install(false);
    // Pins the date for the whole benchmark; it is cleared with std::nullopt at the end.
    setFixedNow(DateSerial(2014, 3, 21));
    fs::path root;
    for (auto _ : state) {
        // Building the emulator, the install root and the services is kept out of the timing, so
        // only Main is measured.
        state.PauseTiming();
        const auto terminals =
            terminal::numberedTerminals(kTerminals, kRecordsEach, "ABC123", "127.0.1.11");
        terminal::Emulator emulator(terminals, 0);
        root = prepareRoot(terminals);
        NetworkTerminal device;
        SentMailer mailer;
        RunObserver observer;
        std::ostringstream diagnostics;
        RunServices services{device, mailer, observer, diagnostics};
        // Points the run at the emulator's listening port.
        services.port = emulator.port();
        state.ResumeTiming();

        const ExitStatus status = Main(std::move(services));
        // A run that does not finish marks the benchmark as errored.
        if (status != ExitStatus::Finished) state.SkipWithError("the run did not finish");
    }
    // Records per iteration times the iteration count, reported as a rate over the measured time.
    // Three iterations of 100,000 records in 6 s report 50,000 per second.
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTerminals * kRecordsEach,
                           benchmark::Counter::kIsRate);
    // Only the last root is left to remove, because each earlier one was removed by the next
    // prepareRoot on the same path.
    fs::remove_all(root);
    setFixedNow(std::nullopt);
}

// The floor: every line the run writes for its records, to the same files.
void BM_FileAndLogFloor(benchmark::State& state) {
    setFixedNow(DateSerial(2014, 3, 21));
    fs::path root;
    for (auto _ : state) {
        state.PauseTiming();
        // Terminals with no records: only the register and the list are needed, because this loop
        // writes the log and record files itself.
        root = prepareRoot(terminal::numberedTerminals(kTerminals, 0, "ABC123", "127.0.1.11"));
        // Created here because OutputFile opens files inside these folders.
        for (const char* folder : {"Log", "Respaldos", "ZKM"})
            fs::create_directories(root / folder);
        state.ResumeTiming();

        // Writes, per terminal, the same sequence of log lines as the run: connection, number,
        // type, count, three lines per record, then clear and disconnect.
        for (int t = 1; t <= kTerminals; ++t) {
            const std::string number = std::to_string(t);
            logEntry("Va a conectar el Reloj a la dirección URL: 127.0.1.1 ...");
            logEntry("Conecta con el Reloj en URL: 127.0.1.1 Conexión: SATISFACTORIA");
            logEntry("Número de Reloj: " + number);
            logEntry("Reloj tipo: 1 - ABC123");
            logEntry("Cantidad de Registros a leer: " + std::to_string(kRecordsEach));
            OutputFile backup;
            OutputFile records;
            backup.open(root / "Respaldos" / "Rendal_20140321.Txt");
            records.open(root / "ZKM" / "DIVerivi.Zkm");
            for (int r = 1; r <= kRecordsEach; ++r) {
                // Enrolment numbers cycle through 1 to 500: r = 1 gives 2, r = 499 gives 500 and r
                // = 500 gives 1.
                const std::string enrolment = std::to_string(r % 500 + 1);
                const std::string dateTime = "01/01/2024 06:00:00";
                logEntry("Bajando Registro Tipo: 1, Enrrolado = " + enrolment);
                logEntry("Registro con " + dateTime + " = (19 = 19) Caracteres.");
                const std::string line = recordLine(toolbox::StrZero(number, 2),
                                                    enrolmentSixDigits(enrolment), dateTime, "B");
                backup.writeLine(line);
                // Each record goes plain to the backup and through sealedRecordLine to the record
                // file.
                records.writeLine(sealedRecordLine(line));
                logEntry("Registro: " + line);
            }
            backup.close();
            records.close();
            logEntry("Clear registros del Reloj " + number + ": OK");
            logEntry("DesConectando el Reloj ...");
        }
    }
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTerminals * kRecordsEach,
                           benchmark::Counter::kIsRate);
    fs::remove_all(root);
    setFixedNow(std::nullopt);
}

// Three fixed iterations in real time, because the run also spends time waiting on the emulator's
// sockets, which this thread's CPU time would not show.
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FileAndLogFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
