#include "exporter/run/terminal_visit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "exporter/base/stop_request.h"
#include "exporter/config/terminal_register.h"
#include "exporter/records/record_step.h"
#include "exporter/run/terminal_calls.h"
#include "exporter/run/terminal_health.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/text_utils.h"

namespace corwin::exporter {

namespace {

std::string decimal(std::int64_t n) {
    return std::to_string(n);
}

// The journal keys of the records `fetch` returned in the form of `type`.
std::vector<std::string> returnedKeys(const TerminalFetch& fetch, std::int16_t type) {
    std::vector<std::string> keys;
    const auto keep = [&](const auto& records) {
        keys.reserve(records.size());
        for (const auto& record : records) keys.push_back(recordKey(record));
    };
    if (type == 1) keep(fetch.shortRecords);
    if (type == 2) keep(fetch.fullRecords);
    return keys;
}

class Visit {
  public:
    Visit(const TerminalFetch& fetch, const std::string& address, VisitParts& parts)
        : fetch_(fetch), link_(fetch), address_(address), parts_(parts), trap_(parts.trap) {}

    VisitResult run();

  private:
    void readAnswers();
    void noteNumber();
    void countRecords();
    // The terminal's clock and storage: a line, and a warning for each limit
    // passed.
    void readHealth();
    // AjustarHora=: a terminal read and cleared, whose clock is beyond the
    // tolerance, is set to the host's time and read back.
    void adjustClock();
    // A warning line to the run log and standard error.
    void warn(const std::string& text);
    std::string name() const { return "Reloj " + decimal(number_); }
    void writeRecords();
    void shortFormLoop();
    void fullFormLoop();
    void takeRecord(RecordStep record);
    void advanceBar();
    void logTally();
    void clearOrKeep();
    // False, with a log line, when the terminal holds more records than were
    // read from it: the clear would wipe those unread.
    bool holdsOnlyWhatWasRead();
    std::string outcome() const;
    std::optional<std::int32_t> recordsLeft() const;

    const TerminalFetch& fetch_;
    KeptLink link_;
    const std::string& address_;
    VisitParts& parts_;
    StepTrap& trap_;

    std::int32_t number_ = 0;
    std::string twoDigit_;
    std::string identification_;
    std::int16_t type_ = 0;
    std::int32_t count_ = 0;
    std::int32_t counter_ = 0;
    std::int32_t fetched_ = 0;  // records the terminal returned in this visit
    // The count the terminal reported last (the one before the clear, if it
    // was asked), when it told one.
    std::optional<std::int32_t> told_;
    bool loaded_ = false;
    bool unregistered_ = false;
    std::optional<RunFailure> failure_;
    WriterBlock block_;
    bool cleared_ = false;
    std::string keptBecause_;  // why it was not cleared, for the report
    TerminalHealth health_;
};

VisitResult Visit::run() {
    {
        const auto collecting = trap_.collectingInto(failure_);
        readAnswers();
        if (loaded_) writeRecords();
        if (!unregistered_) clearOrKeep();
        // Only a visit that kept every record safe touches the clock; a
        // stop request leaves it as it is.
        if (cleared_ && !block_.stopped && stopRequested() == 0) {
            trap_.step([&] { adjustClock(); }, Guard::Harmless);
        }
    }
    parts_.progress.drainBar();
    VisitResult result;
    result.number = number_;
    result.lines = block_.linesNow;
    result.setAside = block_.writtenNow - block_.linesNow;
    result.left = recordsLeft();
    result.read = cleared_ && !block_.stopped;
    result.unregistered = unregistered_;
    if (!result.read) result.keptBecause = keptBecause_;
    result.outcome = outcome();
    result.health = health_;
    return result;
}

void Visit::readAnswers() {
    // The fetch's answers, in the order the calls were made: each failure is
    // trapped at its place, as if the run had made the call itself.
    trap_.replay(fetch_.identity.failure);
    number_ = fetch_.identity.value.number;
    noteNumber();
    identification_ = fetch_.identity.value.model;
    // A register that cannot be read leaves the type at 0: no record is read
    // and the terminal is not cleared.
    trap_.step([&] {
        const auto type = TerminalTypeOf(identification_);
        unregistered_ = !type;
        type_ = type.value_or(0);
    });
    trap_.logLine("Número de Reloj: " + decimal(number_));
    if (unregistered_) {
        // Its records stay on it, uncounted, until its model is registered;
        // the run goes on with the other terminals.
        trap_.logLine("Reloj " + decimal(number_) +
                      " NO se lee ni se borra: su modelo no está registrado en [Relojes]; la "
                      "corrida sigue con los demás relojes ...");
        return;
    }
    trap_.logLine("Reloj tipo: " + decimal(type_) + " - " +
                  (Trim(identification_).empty() ? std::string("Firmware Sin Modelo de Reloj ...")
                                                 : identification_));
    twoDigit_ = toolbox::StrZero(decimal(number_), 2);
    countRecords();
    readHealth();
    trap_.replay(fetch_.load.failure);
    // Records read for another form than the run's (the register changed
    // between the fetch and now) are none: nothing is written from them.
    loaded_ = fetch_.load.value && fetch_.type == type_;
}

void Visit::noteNumber() {
    const auto first = parts_.numbers.note(number_, address_);
    if (!first) return;
    const std::string text =
        "Reloj " + decimal(number_) + " en " + address_ + ": el reloj en " + *first +
        " tiene el mismo número; en el archivo de registros no se distingue qué registro viene "
        "de cuál (asigne a cada reloj un número propio) ...";
    trap_.logLine(text);
    trap_.noteProblem(text);
    trap_.tellOperator(LogPriority::Warning, text);
}

void Visit::countRecords() {
    trap_.replay(fetch_.count.failure);
    count_ = fetch_.count.value;
    if (!fetch_.count.failure) told_ = count_;
    trap_.logLine("Cantidad de Registros a leer: " + decimal(count_));
    trap_.step(
        [&] {
            const std::int64_t sum = static_cast<std::int64_t>(parts_.total) + count_;
            if (sum > std::numeric_limits<std::int32_t>::max() ||
                sum < std::numeric_limits<std::int32_t>::min()) {
                raise(err::Overflow);
            }
            parts_.total = static_cast<std::int32_t>(sum);
        },
        Guard::Harmless);
}

void Visit::readHealth() {
    health_ = healthOf(fetch_, parts_.health);
    if (const auto line = healthLine(name(), health_)) trap_.logLine(*line);
    for (const std::string& warning : healthWarnings(name(), health_, parts_.health)) warn(warning);
    if (fetch_.reopened) {
        trap_.logLine(name() +
                      ": el enlace se abrió de nuevo y contestó el mismo reloj; sus registros se "
                      "leen como siempre ...");
    }
}

void Visit::adjustClock() {
    const HealthLimits& limits = parts_.health;
    if (!health_.clockWarning || limits.adjustment == ClockAdjustment::Never) return;
    const bool synchronised =
        limits.adjustment == ClockAdjustment::WhenSynchronised && parts_.hostClock.synchronised();
    const ClockSetChoice choice = clockSetChoice(health_, limits.adjustment, synchronised);
    if (choice == ClockSetChoice::HostUnsynchronised) {
        trap_.logLine(name() +
                      ": su hora NO se ajusta: la hora del equipo no está sincronizada "
                      "(AjustarHora=si) ...");
        return;
    }
    if (choice != ClockSetChoice::Set) return;
    const std::int64_t before = health_.clock->offset;
    const auto set = link_.setClock(parts_.hostClock.localNow());
    if (const auto failure = set.failure()) {
        warn("AVISO: " + name() +
             ": su hora NO se pudo ajustar (ERROR: " + decimal(failure->number) + " - " +
             failure->description + "); la diferencia sigue en " + offsetText(before));
        return;
    }
    if (!set.value()) {
        warn("AVISO: " + name() + ": rechazó el ajuste de su hora; la diferencia sigue en " +
             offsetText(before));
        return;
    }
    health_.clockSet = true;
    const auto back = link_.readClock();
    const TerminalTime host = parts_.hostClock.localNow();
    std::string after;
    if (const auto failure = back.failure()) {
        after = "no se pudo leer (ERROR: " + decimal(failure->number) + " - " +
                failure->description + ")";
    } else if (!back.value() || !isPossibleTime(*back.value())) {
        after = "sin reloj legible";
    } else {
        health_.offsetAfter = clockOffset(*back.value(), host);
        after = offsetText(*health_.offsetAfter);
    }
    trap_.logLine(name() + ": hora ajustada, diferencia antes " + offsetText(before) +
                  ", después " + after);
}

void Visit::warn(const std::string& text) {
    trap_.logLine(text);
    trap_.tellOperator(LogPriority::Warning, text);
}

void Visit::writeRecords() {
    counter_ = 0;
    if (parts_.beforeWriting) parts_.beforeWriting();
    trap_.setLogging();
    // The journal entries the terminal left under another address or number
    // are recognised by the records it returned.
    block_ = parts_.writer.open(address_, number_, type_ == 1 || type_ == 2,
                                returnedKeys(fetch_, type_));
    if (type_ == 1) {
        shortFormLoop();
    } else if (type_ == 2) {
        fullFormLoop();
    }
    parts_.writer.close(block_);
    logTally();
}

void Visit::shortFormLoop() {
    for (const ShortFormRecord& record : fetch_.shortRecords) {
        ++fetched_;
        takeRecord(shortFormStep(record, {twoDigit_, type_}));
    }
    parts_.writer.writeTaken(block_);
    trap_.replay(fetch_.recordFailure);
}

void Visit::fullFormLoop() {
    trap_.setSilent();
    for (const FullFormRecord& record : fetch_.fullRecords) {
        ++fetched_;
        takeRecord(fullFormStep(record, {twoDigit_, type_}));
    }
    parts_.writer.writeTaken(block_);
    trap_.replay(fetch_.recordFailure);
}

void Visit::takeRecord(RecordStep record) {
    // The bar counts the records the terminal counts, written or not.
    const bool counted = record.counted;
    parts_.writer.take(block_, std::move(record));
    if (counted) advanceBar();
}

void Visit::advanceBar() {
    ++counter_;
    trap_.step(
        [&] {
            if (count_ == 0) raise(err::DivisionByZero);
            const double share =
                std::floor(static_cast<double>(counter_) / static_cast<double>(count_) * 100.0);
            if (share > std::numeric_limits<std::int32_t>::max() ||
                share < std::numeric_limits<std::int32_t>::min()) {
                raise(err::Overflow);
            }
            parts_.progress.setBar(static_cast<std::int32_t>(share));
        },
        Guard::Harmless);
}

void Visit::logTally() {
    if (block_.writtenBefore > 0) {
        trap_.logLine("Reloj " + decimal(number_) + ": " + decimal(block_.writtenBefore) +
                      " registro(s) ya se habían escrito en una lectura anterior; no se escriben "
                      "de nuevo ...");
    }
    if (block_.left > 0) {
        trap_.logLine("Reloj " + decimal(number_) + ": " + decimal(block_.left) +
                      " registro(s) se quedan en el reloj para la siguiente lectura ...");
    }
    if (const std::int32_t setAside = block_.writtenNow - block_.linesNow; setAside > 0) {
        trap_.logLine("Reloj " + decimal(number_) + ": " + decimal(setAside) +
                      " registro(s) apartado(s) en " +
                      parts_.writer.files().rejectedFilePath.string() + " ...");
    }
}

void Visit::clearOrKeep() {
    std::string reason;
    if (failure_) {
        reason = failureText(*failure_);
    } else if (!loaded_) {
        reason = "sus registros no se cargaron";
    } else if (type_ != 1 && type_ != 2) {
        reason = "su tipo " + decimal(type_) + " no se lee";
    } else if (const int signal = stopRequested()) {
        reason = "la corrida se detiene por la señal " + signalName(signal);
    }
    if (!reason.empty()) {
        trap_.logLine("Reloj " + decimal(number_) + " NO se borra: " + reason);
        keptBecause_ = reason;
        return;
    }
    if (!holdsOnlyWhatWasRead()) {
        keptBecause_ = "tiene más registros de los que se leyeron";
        return;
    }
    bool cleared = false;
    const auto clear = link_.clear();
    if (trap_.replay(clear.failure())) cleared = clear.value();
    trap_.logLine("Clear registros del Reloj " + decimal(number_) + ": " +
                  (cleared ? "OK" : "MAL"));
    cleared_ = cleared;
    if (!cleared) {
        keptBecause_ = failure_ ? failureText(*failure_) : "el borrado no se confirmó";
    } else if (block_.stopped) {
        keptBecause_ = failure_ ? failureText(*failure_) : "no se escribieron todos sus registros";
    }
    if (cleared) parts_.writer.forget(block_);
}

bool Visit::holdsOnlyWhatWasRead() {
    // The terminal has been disabled since its read, so it cannot have taken
    // a punch; one that did anyway (or a record the read did not return)
    // would be wiped unread by the clear. The next run reads it, and the
    // journal keeps the records already written from being written again.
    const auto now = link_.recordCount();
    if (!trap_.replay(now.failure())) return false;
    const std::optional<std::int32_t> told = now.value();
    if (told) told_ = *told;
    if (!told) {
        trap_.logLine("Reloj " + decimal(number_) +
                      " NO se borra: no informa cuántos registros tiene ahora, y los que no se "
                      "leyeron se perderían ...");
        return false;
    }
    if (*told > fetched_) {
        trap_.logLine("Reloj " + decimal(number_) + " NO se borra: tiene " + decimal(*told) +
                      " registro(s) y se leyeron " + decimal(fetched_) +
                      "; los que llegaron después de la lectura se leen en la siguiente "
                      "corrida ...");
        return false;
    }
    return true;
}

std::optional<std::int32_t> Visit::recordsLeft() const {
    if (!loaded_) return std::nullopt;
    std::int64_t left = block_.left;
    // A terminal that was cleared holds nothing more; one that was not still
    // holds what it reported beyond the records read.
    if (!cleared_ && told_ && *told_ > fetched_) left += *told_ - fetched_;
    return static_cast<std::int32_t>(std::min<std::int64_t>(left, std::numeric_limits<std::int32_t>::max()));
}

std::string Visit::outcome() const {
    if (unregistered_) return "NO registrado, no se lee ni se borra";
    std::string text;
    if (cleared_ && !block_.stopped) {
        text = "leído y borrado";
    } else if (failure_) {
        text = "NO se borra: " + failureText(*failure_);
    } else {
        text = "NO se borra";
    }
    text += ", " + decimal(block_.linesNow) + " registros";
    if (block_.writtenNow > block_.linesNow)
        text += ", " + decimal(block_.writtenNow - block_.linesNow) + " apartados";
    if (block_.left > 0) text += ", " + decimal(block_.left) + " quedan en el reloj";
    return text;
}

}  // namespace

std::optional<std::string> TerminalNumbers::note(std::int32_t number, const std::string& address) {
    const auto [first, fresh] = first_.emplace(number, address);
    if (fresh || first->second == address) return std::nullopt;
    shared_ = true;
    return first->second;
}

VisitResult visitTerminal(const TerminalFetch& fetch, const std::string& address,
                          VisitParts& parts) {
    return Visit(fetch, address, parts).run();
}

}  // namespace corwin::exporter
