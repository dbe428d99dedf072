/*
 * Drives one download run over the terminals listed in the main window. Each terminal is connected
 * and asked for its number, model and record count. Its records are written to the backup and
 * record files or set aside in the rejected-records file, and the terminal is cleared only when
 * its visit went right. Device and file calls go through step, which turns exceptions into logged
 * or pending failures so the run goes on; Records failures are kept on the current Visit. After
 * the last terminal, endRun winds the gauge down, mails the record file when records were counted
 * and writes the sent marker.
 */
#include "exporter/download_run.h"

#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "exporter/run_log.h"
#include "exporter/terminal_connection.h"
#include "exporter/terminal_list.h"
#include "exporter/terminal_register.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/format.h"
#include "runtime/regional.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/text_utils.h"
#include "ui/message_box.h"

namespace corwin::exporter {

namespace {

std::string decimal(std::int64_t n) {
    return std::to_string(n);
}

// The enrolment text of a full-form record as a 32-bit number, 0 when it is
// no number or out of range.
std::int32_t enrolmentValue(const std::string& text) {
    double value = 0;
    if (readNumber(text, value) != NumberReading::Number) return 0;
    // The half-unit margins let values that round into range pass: 2147483647.4 is taken and
    // 2147483647.5 gives 0. NaN fails both comparisons and also gives 0.
    if (!(value >= std::numeric_limits<std::int32_t>::min() - 0.5 &&
          value < std::numeric_limits<std::int32_t>::max() + 0.5)) {
        return 0;
    }
    return roundToLong(value);
}

}  // namespace

RunHooks defaultRunHooks() {
    // Yield lets the UI process events and pause does nothing, so the bar and gauge countdowns run
    // as fast as events allow.
    return RunHooks{[] { ui::processEvents(); }, [] {}};
}

DownloadRun::DownloadRun(RunServices services, MainWindowState& window, Settings settings,
                         RunFiles files)
    : services_(std::move(services)),
      window_(window),
      settings_(std::move(settings)),
      files_(std::move(files)) {}

template <class F>
bool DownloadRun::step(F&& action, Guard guard) {
    // Returns true only when the action finished. VbError, std::bad_alloc and other std::exception
    // types go to trapped; any other exception type passes through.
    try {
        action();
        return true;
    } catch (const VbError& e) {
        trapped(e.number(), e.description(), guard);
    } catch (const std::bad_alloc&) {
        trapped(err::OutOfMemory, errorDescription(err::OutOfMemory), guard);
    } catch (const std::exception& e) {
        trapped(err::InvalidProcedureCall, e.what(), guard);
    }
    return false;
}

void DownloadRun::trapped(int number, std::string description, Guard guard) {
    // Only the first Records failure of a visit is kept, and only while visit_ points at a Visit;
    // Harmless failures never mark it.
    if (guard == Guard::Records && visit_ && !visit_->failure) {
        visit_->failure = Failure{number, description};
    }
    // In silent mode nothing is logged, and each failure overwrites the pending one, so only the
    // latest reaches endRun.
    if (silent_) {
        pending_ = Failure{number, std::move(description)};
        return;
    }
    try {
        WriteLog(LogEntry, failureLogText(number, description));
    } catch (...) {
        // A log that cannot be written is reported to diagnostics once per run, not once per
        // failure.
        if (!logFailureReported_) {
            services_.diagnostics << "Pakto_eMail: no se puede escribir el LOG " << logFilePath()
                                  << "; ERROR: " << number << " - " << description << "\n";
            logFailureReported_ = true;
        }
    }
}

void DownloadRun::setLogging() {
    // Both modes drop any pending failure, so a failure held in one terminal's full-form loop is
    // discarded when the next loaded terminal calls setLogging.
    silent_ = false;
    pending_.reset();
}

void DownloadRun::setSilent() {
    silent_ = true;
    pending_.reset();
}

void DownloadRun::logLine(const std::string& text) {
    step([&] { WriteLog(LogEntry, text); }, Guard::Harmless);
}

void DownloadRun::yield() {
    if (services_.hooks.yield) services_.hooks.yield();
}

void DownloadRun::pause() {
    if (services_.hooks.pause) services_.hooks.pause();
}

void DownloadRun::setBar(std::int32_t value) {
    window_.BarraVista1.setValue(value);
    services_.observer.barChanged(window_.BarraVista1);
}

void DownloadRun::setGauge(float value) {
    window_.QNSGauge1.setValue(value);
    services_.observer.gaugeChanged(window_.QNSGauge1);
}

void DownloadRun::drainBar() {
    // Counts from the bar's current value down to 0 inclusive, with yield, pause, yield at each
    // step: a bar at 100 takes 101 steps.
    for (std::int32_t v = window_.BarraVista1.Value(); v >= 0; --v) {
        setBar(v);
        yield();
        pause();
        yield();
    }
}

ExitStatus DownloadRun::ProcessTerminals() {
    total_ = 0;
    setLogging();
    const int n = static_cast<int>(window_.List1.size());
    if (n < 1) {
        ui::messageBox(
            "NO se puede continuar, ya que no hay Relojes Declarados, favor de checar su "
            "información, Gracias ...",
            ui::Buttons::OK, ui::Icon::Critical, "ERROR, NO HAY RELOJES DECLARADOS");
        return ExitStatus::NoTerminals;
    }
    Gauge& gauge = window_.QNSGauge1;
    gauge.setMin(0);
    // Terminals are numbered 1 to n, so the gauge spans 0 to the list size and each visit sets it
    // to its own number.
    gauge.setMax(static_cast<float>(n));
    setGauge(0);
    yield();

    for (int i = 1; i <= n; ++i) visitTerminal(i, n);
    return endRun();
}

void DownloadRun::visitTerminal(int i, int n) {
    setGauge(static_cast<float>(i));
    yield();
    // List entries are zero-based while i counts from 1.
    const std::string address = Extrae_IP(window_.List1[static_cast<std::size_t>(i - 1)]);
    services_.observer.terminalStarted(i, n, address);

    TerminalDevice& device = services_.device;
    step([&] { device.LinkSetting(1); });
    bool connected = false;
    // A connect that throws leaves connected false, so no records are read and no disconnect is
    // attempted.
    step([&] { connected = ConnectTerminal(device, address); });
    if (connected) {
        Visit visit;
        // visit_ is set only around readConnected and cleared before the local Visit ends.
        visit_ = &visit;
        readConnected(visit);
        visit_ = nullptr;
    }
    // The bar is drained even when the connection failed, so the next terminal starts from 0.
    if (window_.BarraVista1.Value() > 0) drainBar();
    if (connected) step([&] { DisconnectTerminal(device); });
}

void DownloadRun::readConnected(Visit& visit) {
    TerminalDevice& device = services_.device;
    yield();
    // The terminal number is read first because the identity, load and clear calls all address the
    // terminal by it.
    step([&] { device.QueryInfo(1, 2, visit.number); });
    yield();
    step([&] { device.QueryIdentity(visit.number, visit.identification); });
    // A register that cannot be read leaves the type at 0: no record is read
    // and the terminal is not cleared.
    step([&] { visit.type = TerminalTypeOf(visit.identification); });
    logLine("Número de Reloj: " + decimal(visit.number));
    logLine("Reloj tipo: " + decimal(visit.type) + " - " +
            (Trim(visit.identification).empty() ? std::string("Firmware Sin Modelo de Reloj ...")
                                                : visit.identification));
    // twoDigit starts every written and rejected line: terminal 7 gives "07".
    visit.twoDigit = toolbox::StrZero(decimal(visit.number), 2);
    yield();
    step([&] { device.PreReadSetting(100); });
    step([&] { device.PreReadSwitch(1, true); });
    step([&] { device.QueryInfo(1, 1, visit.count); });
    step([&] { device.QueryStatus(1, 6, visit.count); });
    logLine("Cantidad de Registros a leer: " + decimal(visit.count));
    step(
        [&] {
            // Summed in 64 bits so that an overflowing run total raises Overflow instead of
            // wrapping. The step is Harmless, so it does not keep the terminal from being cleared.
            const std::int64_t sum = static_cast<std::int64_t>(total_) + visit.count;
            if (sum > std::numeric_limits<std::int32_t>::max() ||
                sum < std::numeric_limits<std::int32_t>::min()) {
                raise(err::Overflow);
            }
            total_ = static_cast<std::int32_t>(sum);
        },
        Guard::Harmless);

    step([&] { visit.loaded = device.LoadRecords(visit.number); });
    if (visit.loaded) {
        step([&] { device.AfterLoadCall(visit.number); });
        visit.counter = 0;
        // The record file is reset at most once per run, on the first terminal whose records load,
        // so later terminals append to it.
        if (!recordFileReset_) {
            resetRecordFile();
            recordFileReset_ = true;
        }
        // Every loaded terminal starts in logging mode, because an earlier full-form loop leaves
        // the run silent.
        setLogging();
        openFiles();
        // Types other than 1 and 2 read no records, and clearOrKeep then keeps those records on
        // the terminal.
        if (visit.type == 1) {
            shortFormLoop(visit);
        } else if (visit.type == 2) {
            fullFormLoop(visit);
        }
        closeFiles();
    }
    clearOrKeep(visit);
    drainBar();
}

void DownloadRun::resetRecordFile() {
    // The old record file goes only when its lines were mailed; otherwise this
    // run's lines join it and go out with the next mail. Failures here are
    // ignored: at worst a mailed file is kept and its lines are sent again.
    try {
        // Record file and marker both present: both are deleted. Record file without marker: it is
        // kept and logged. Marker alone: the marker is deleted. Neither: nothing happens.
        const bool sent = lookupFinds(files_.sentMarkerPath, kSentMarkerName);
        if (lookupFinds(files_.recordFilePath, kRecordFileName)) {
            if (sent) {
                deleteFiles(files_.recordFilePath.string());
                deleteFiles(files_.sentMarkerPath.string());
            } else {
                WriteLog(LogEntry, "El Archivo " + std::string(kRecordFileName) +
                                       " anterior NO se envió: se conserva y se le agregan los "
                                       "registros de esta lectura ...");
            }
        } else if (sent) {
            deleteFiles(files_.sentMarkerPath.string());
        }
    } catch (...) {
    }
}

void DownloadRun::openFiles() {
    step([&] { backup_.open(files_.backupFilePath); });
    step([&] { record_.open(files_.recordFilePath); });
}

void DownloadRun::closeFiles() {
    step([&] { backup_.close(); });
    step([&] { record_.close(); });
    // rejectRecord opens the rejected-records file only when needed, so it is closed only if
    // something was rejected in this visit.
    if (rejected_.isOpen()) step([&] { rejected_.close(); });
}

void DownloadRun::shortFormLoop(Visit& visit) {
    TerminalDevice& device = services_.device;
    for (;;) {
        bool more = false;
        std::int32_t enrolment = 0, firstCode = 0, state = 0;
        std::string text;
        // The loop stops when the read throws or reports no further record.
        if (!step([&] {
                more = device.NextRecordShort(visit.number, enrolment, firstCode, state, text);
            }) ||
            !more) {
            break;
        }
        RawRecord raw{decimal(enrolment), state, text};
        const std::string enrolmentSix = enrolmentSixDigits(decimal(enrolment));
        // A text that is no date cannot make a line; the record is set aside whole.
        std::optional<std::string> dateTime;
        // A conversion failure is Harmless and leaves dateTime empty; writeRecord treats that
        // record as a reject, and the failure does not stop the terminal being cleared.
        step([&] { dateTime = Format(CDate(Variant(text)), "dd/mm/yyyy hh:nn:ss"); },
             Guard::Harmless);
        logLine("Bajando Registro Tipo: " + decimal(visit.type) +
                ", Enrrolado = " + decimal(enrolment));
        writeRecord(visit, raw, enrolmentSix, dateTime);
    }
}

void DownloadRun::fullFormLoop(Visit& visit) {
    TerminalDevice& device = services_.device;
    // Failures here, and in the closing and clearing after this loop, are held rather than logged
    // until setLogging runs again.
    setSilent();
    for (;;) {
        bool more = false;
        std::string enrolment;
        std::int32_t firstCode = 0, state = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0,
                     second = 0, lastCode = 0;
        if (!step([&] {
                more = device.NextRecordFull(visit.number, enrolment, firstCode, state, year, month,
                                             day, hour, minute, second, lastCode);
            }) ||
            !more) {
            break;
        }
        yield();
        // Day, month, hour, minute and second are padded to two digits, so hour 7 gives "07". The
        // year is written as given, so a four-digit year yields the 19 characters writeRecord
        // requires.
        const auto two = [](std::int32_t v) { return toolbox::StrZero(decimal(v), 2); };
        const std::string dateTime = two(day) + "/" + two(month) + "/" + decimal(year) + " " +
                                     two(hour) + ":" + two(minute) + ":" + two(second);
        const RawRecord raw{enrolment, state, dateTime};
        // The enrolment is normalised through its number, so "00123" goes to enrolmentSixDigits as
        // "123". Anything that is not a positive 32-bit number is rejected below.
        const std::int32_t value = enrolmentValue(enrolment);
        if (value <= 0) {
            // Not counted and not logged; kept in the rejected-records file.
            rejectRecord(visit, raw);
            continue;
        }
        logLine("Bajando Registro Tipo: " + decimal(visit.type) + ", Enrrolado = " + enrolment);
        writeRecord(visit, raw, enrolmentSixDigits(decimal(value)), dateTime);
    }
}

void DownloadRun::writeRecord(Visit& visit, const RawRecord& raw, const std::string& enrolmentSix,
                              const std::optional<std::string>& dateTime) {
    // When no date could be made, the log shows the raw date text instead.
    const std::string shown = dateTime.value_or(raw.dateTime);
    logLine("Registro con " + shown + " = (" + decimal(Len(shown)) + " = 19) Caracteres.");
    const std::string letter = stateLetter(raw.state);
    // A line is written only for a date text of exactly 19 characters and a state that stateLetter
    // can name; every other record goes to the rejected-records file.
    if (dateTime && Len(*dateTime) == 19 && !letter.empty()) {
        const std::string line = recordLine(visit.twoDigit, enrolmentSix, *dateTime, letter);
        step([&] { backup_.writeLine(line); });
        // The backup gets the plain line, and the record file gets its sealed form.
        step([&] { record_.writeLine(sealedRecordLine(line)); });
        logLine("Registro: " + line);
    } else {
        rejectRecord(visit, raw);
    }
    // Records rejected here still count toward the bar; those rejected in fullFormLoop for their
    // enrolment do not.
    ++visit.counter;
    yield();
    step(
        [&] {
            if (visit.count == 0) raise(err::DivisionByZero);
            // The bar shows the floored percentage handled: 3 of 8 gives 37. A count of 0 raises
            // DivisionByZero inside this Harmless step and leaves the bar unchanged.
            const double share = std::floor(static_cast<double>(visit.counter) /
                                            static_cast<double>(visit.count) * 100.0);
            if (share > std::numeric_limits<std::int32_t>::max() ||
                share < std::numeric_limits<std::int32_t>::min()) {
                raise(err::Overflow);
            }
            setBar(static_cast<std::int32_t>(share));
        },
        Guard::Harmless);
    yield();
}

void DownloadRun::rejectRecord(const Visit& visit, const RawRecord& raw) {
    const std::string line = "Reloj=" + visit.twoDigit + ";Tipo=" + decimal(visit.type) +
                             ";Enrrolado=" + raw.enrolment + ";Estado=" + decimal(raw.state) +
                             ";FechaHora=" + raw.dateTime;
    step([&] {
        // Opened at the first reject after closeFiles, so each visit reopens it and appends.
        if (!rejected_.isOpen()) rejected_.open(files_.rejectedFilePath);
        rejected_.writeLine(line);
    });
}

void DownloadRun::clearOrKeep(Visit& visit) {
    std::string reason;
    // The first reason found wins: a recorded failure, then records not loaded, then a type that
    // is not read. Any of these keeps the records on the terminal.
    if (visit.failure) {
        reason = "ERROR: " + decimal(visit.failure->number) + " - " + visit.failure->description;
    } else if (!visit.loaded) {
        reason = "sus registros no se cargaron";
    } else if (visit.type != 1 && visit.type != 2) {
        reason = "su tipo " + decimal(visit.type) + " no se lee";
    }
    if (!reason.empty()) {
        logLine("Reloj " + decimal(visit.number) + " NO se borra: " + reason);
        return;
    }
    bool cleared = false;
    // A false result is logged as MAL but does not mark the visit.
    step([&] { cleared = services_.device.ClearRecords(visit.number); });
    logLine("Clear registros del Reloj " + decimal(visit.number) + ": " + (cleared ? "OK" : "MAL"));
}

ExitStatus DownloadRun::endRun() {
    services_.observer.terminalsDone();
    Gauge& gauge = window_.QNSGauge1;
    gauge.setMin(0);
    gauge.setMax(100);
    setGauge(0);
    setGauge(100);
    // The gauge is reset to 0-100, set full and counted down through 101 steps, then left at 0
    // with an empty range.
    for (int v = 100; v >= 0; --v) {
        setGauge(static_cast<float>(v));
        yield();
        pause();
        yield();
    }
    gauge.setMin(0);
    gauge.setMax(0);
    setGauge(0);
    yield();

    ExitStatus status = ExitStatus::Finished;
    // Mail goes only when the terminals reported records; total_ sums the reported counts, not the
    // lines written. pending_ is cleared first, so the closing line carries no failure from the
    // loops.
    if (total_ > 0) {
        pending_.reset();
        const MailOutcome mail =
            dispatchRecordMail(services_.mailer, settings_, files_.recordFilePath);
        if (mail.sent) {
            try {
                writeTextLines(files_.sentMarkerPath, {"Enviado el " + shortDateText(Now()) +
                                                       " @ " + longTimeText(Now())});
            } catch (...) {
                // Without the marker the next run keeps the file and mails its lines again.
            }
            services_.observer.mailSent();
        } else {
            status = ExitStatus::MailFailed;
        }
    }

    // With no pending failure, the closing line is logged from a default Failure.
    const Failure closing = pending_.value_or(Failure{});
    setLogging();
    logLine(failureLogText(closing.number, closing.description));
    // CanClose is set before the observer closes the window; a throw from closeWindow is reported
    // to diagnostics at most once.
    window_.CanClose = true;
    try {
        services_.observer.closeWindow(window_);
    } catch (...) {
        if (!logFailureReported_) {
            services_.diagnostics << "Pakto_eMail: no se puede escribir el LOG " << logFilePath()
                                  << "\n";
            logFailureReported_ = true;
        }
    }
    return status;
}

}  // namespace corwin::exporter
