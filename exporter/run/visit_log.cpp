/*
 * Writes a visit's run-log lines, most of them through the outlet and prefixed with the terminal's
 * name. failuresAt puts a decision's failures at their own stage, so identified, typed and the
 * visit's later calls together show them in visit order. logConnection writes straight to the log
 * and stops at the first line the log refuses, returning that failure. nameFailures rewrites the
 * link's failure texts to begin with the terminal's name. keepText turns a KeepReason into the
 * text shared by the log line and the report's reason.
 */
#include "exporter/run/visit_log.h"

#include <vector>

#include "exporter/base/run_log.h"
#include "exporter/base/stop_request.h"
#include "exporter/run/terminal_health.h"
#include "runtime/quoted_text.h"
#include "runtime/text.h"

namespace corwin::exporter {

namespace {

// Only the run's sum is logged as harmless; a failure at every other stage is logged as guarding
// records.
Guard guardOf(VisitStage stage) {
    return stage == VisitStage::Total ? Guard::Harmless : Guard::Records;
}

}  // namespace

std::optional<Failure> VisitLog::connection(const FetchedTerminal& fetch) {
    return logConnection(fetch, name());
}

std::optional<Failure> logConnection(const FetchedTerminal& fetch, const std::string& name) {
    const std::string& address = fetch.address;
    std::vector<std::string> lines{"Va a conectar el Reloj a la dirección URL: " + address + " ..."};
    // A terminal reached by name: the address the name gave, beside it.
    if (!fetch.hostName.empty() && !fetch.resolvedTo.empty()) {
        lines.push_back(name + ": " + fetch.hostName + " es " + fetch.resolvedTo + " ...");
    }
    if (fetch.connected) {
        lines.push_back("Conecta con el Reloj en URL: " + address + " Conexión: SATISFACTORIA");
    } else {
        lines.push_back("Conecta con el Reloj en URL: " + address + " Conexión: FALLIDA ...");
        lines.push_back("Conexión FALLIDA con el Reloj en URL: " + address +
                        ", causa: " + fetch.linkFailure.reason + " ...");
    }
    // The first line the log does not take ends them.
    for (const std::string& line : lines) {
        // A refused line ends the connection lines: the ones after it are not tried, and the
        // caller gets the failure.
        if (LogWrite failure = writeLog(LogMode::Entry, line)) return failure;
    }
    return std::nullopt;
}

void nameFailures(FetchedTerminal& fetch, const std::string& name) {
    const std::string linkName = "Reloj " + fetch.address + ": ";
    for (StageFailure& f : fetch.failures) {
        std::string& text = f.failure.description;
        if (text.rfind(linkName, 0) == 0) text = name + ": " + text.substr(linkName.size());
    }
}

void VisitLog::failuresAt(const VisitDecision& decision, VisitStage stage) {
    for (const StageFailure& f : decision.failures) {
        // Every failure at the stage is logged in order, not only the first one that failureAt
        // would return.
        if (f.stage == stage) outlet_.failure(f.failure, guardOf(stage));
    }
}

void VisitLog::identified(const VisitDecision& decision) {
    failuresAt(decision, VisitStage::Identity);
    // sameNumberAs holds the earlier terminal's name, or its address when it was noted without
    // one.
    if (decision.sameNumberAs) {
        outlet_.problem(name() + ": el " +
                        *decision.sameNumberAs +
                        " tiene el mismo número; en el archivo de registros no se distingue qué "
                        "registro viene de cuál (asigne a cada reloj un número propio) ...");
    }
}

void VisitLog::typed(const FetchedTerminal& fetch, const VisitDecision& decision) {
    failuresAt(decision, VisitStage::Register);
    const std::string name = this->name();
    outlet_.logLine("Número de Reloj: " + std::to_string(decision.number));
    // A terminal passed over has said so beside the register's message.
    if (decision.unregistered) return;
    outlet_.logLine("Reloj tipo: " + std::to_string(decision.type) + " - " +
                    (Trim(decision.model).empty() ? std::string("Firmware Sin Modelo de Reloj ...")
                                                  : decision.model));
    failuresAt(decision, VisitStage::Count);
    outlet_.logLine("Cantidad de Registros a leer: " + std::to_string(decision.count));
    failuresAt(decision, VisitStage::Total);
    // There is no health line when the terminal said nothing beyond its count, but its warnings
    // are still logged.
    if (const auto line = healthLine(name, decision.health)) outlet_.logLine(*line);
    for (const std::string& warning : healthWarnings(name, decision.health, limits_)) {
        outlet_.warn(warning);
    }
    if (fetch.reopened) {
        outlet_.logLine(name +
                        ": el enlace se abrió de nuevo y contestó el mismo reloj; sus registros se "
                        "leen como siempre ...");
    }
    failuresAt(decision, VisitStage::Load);
}

void VisitLog::passedOver() {
    outlet_.warn(name() +
                 " NO se lee ni se borra: su modelo no está registrado en [Relojes]; la "
                 "corrida sigue con los demás relojes ...");
}

void VisitLog::tally(const WriterBlock& block, const std::string& rejectedFile) {
    const std::string name = this->name();
    // Each tally line appears only when its count is positive.
    if (block.writtenBefore > 0) {
        outlet_.logLine(name + ": " + std::to_string(block.writtenBefore) +
                        " registro(s) ya se habían escrito en una lectura anterior; no se "
                        "escriben de nuevo ...");
    }
    if (block.left > 0) {
        outlet_.logLine(name + ": " + std::to_string(block.left) +
                        " registro(s) se quedan en el reloj para la siguiente lectura ...");
    }
    // Written minus taken as lines: 12 written and 10 lines leave 2 set aside in the rejected
    // file, the same figure the visit puts in the report.
    if (const std::int32_t setAside = block.writtenNow - block.linesNow; setAside > 0) {
        outlet_.logLine(name + ": " + std::to_string(setAside) + " registro(s) apartado(s) en " +
                        rejectedFile + " ...");
    }
}

void VisitLog::kept(const std::string& reason) {
    outlet_.logLine(name() + " NO se borra: " + reason);
}

void VisitLog::countUnknown() {
    outlet_.logLine(name() +
                    " NO se borra: no informa cuántos registros tiene ahora, y los que no se "
                    "leyeron se perderían ...");
}

void VisitLog::moreOnTerminal(std::int32_t told, std::int32_t read) {
    outlet_.logLine(name() + " NO se borra: tiene " + std::to_string(told) +
                    " registro(s) y se leyeron " + std::to_string(read) +
                    "; los que llegaron después de la lectura se leen en la siguiente "
                    "corrida ...");
}

void VisitLog::cleared(std::int32_t number, bool ok) {
    outlet_.logLine("Clear registros del Reloj " + std::to_string(number) + ": " +
                    (ok ? "OK" : "MAL"));
}

void VisitLog::clockLeftUnsynchronised() {
    outlet_.logLine(name() +
                    ": su hora NO se ajusta: la hora del equipo no está sincronizada "
                    "(AjustarHora=si) ...");
}

void VisitLog::clockLeft(ClockSetChoice choice, const ClockSetting& setting,
                         std::int64_t offset, const std::string& zone) {
    const std::string head = "AVISO: " + name() + ": su hora NO se ajusta: ";
    switch (choice) {
        case ClockSetChoice::HostSyncUnknown:
            outlet_.warn(head + "no se pudo saber si la hora del equipo está sincronizada: " +
                         setting.hostSync.reason + " (AjustarHora=si)");
            return;
        case ClockSetChoice::ZoneMismatchSuspected: {
            // Rounds to the nearest hour, halves away from zero: +10,740 s gives (10740+1800)/3600
            // = 3 h, and -5,340 s gives (-5340-1800)/3600 = -1 h, since division truncates toward
            // zero.
            const std::int64_t hours = (offset < 0 ? offset - 1800 : offset + 1800) / 3600;
            // Only non-negative hours get a "+"; negative ones carry their own sign.
            outlet_.warn(head + "la diferencia de " + (hours < 0 ? "" : "+") +
                         std::to_string(hours) + " h (" + offsetText(offset) +
                         ") parece de zona horaria, no de reloj: el equipo está en la zona " +
                         setting.hostZone +
                         " y no se indicó la del reloj; indíquela con «# Zona: "
                         "<zona IANA>» sobre sus líneas de la lista de relojes, o con "
                         "ZonaHoraria= en [Exportador]");
            return;
        }
        case ClockSetChoice::ZoneUnknown:
            outlet_.warn(head + "su zona horaria «" + quotedText(zone) + "» no se conoce");
            return;
        // Leave and Set write nothing here; HostUnsynchronised has its own line in
        // clockLeftUnsynchronised.
        default:
            return;
    }
}

void VisitLog::clockNotSet(const Failure& failure, std::int64_t offset) {
    outlet_.warn("AVISO: " + name() + ": su hora NO se pudo ajustar (" +
                 failureText(failure) + "); la diferencia sigue en " + offsetText(offset));
}

void VisitLog::clockRefused(std::int64_t offset) {
    outlet_.warn("AVISO: " + name() +
                 ": rechazó el ajuste de su hora; la diferencia sigue en " + offsetText(offset));
}

void VisitLog::clockSet(std::int64_t before, const std::string& after) {
    outlet_.logLine(name() + ": hora ajustada, diferencia antes " +
                    offsetText(before) + ", después " + after);
}

void VisitLog::disconnected() {
    outlet_.logLine(kDisconnectedLine);
}

// Returns an empty string for None, and for Failure or LogUnwritable when no failure is given.
std::string keepText(KeepReason reason, const std::optional<Failure>& failure, std::int16_t type,
                     int signal) {
    switch (reason) {
        case KeepReason::None:
            break;
        case KeepReason::Failure:
            if (failure) return failureText(*failure);
            break;
        case KeepReason::NotLoaded:
            return "sus registros no se cargaron";
        case KeepReason::TypeNotRead:
            return "su tipo " + std::to_string(type) + " no se lee";
        case KeepReason::Stopped:
            // The signal number comes from the caller's stop request.
            return "la corrida se detiene por la señal " + signalName(signal);
        case KeepReason::CountUnknown:
        // A count that is not known shares the text of a count beyond what was read.
        case KeepReason::MoreOnTerminal:
            return "tiene más registros de los que se leyeron";
        case KeepReason::ClearUnconfirmed:
            // ClearUnconfirmed and NotAllWritten show the failure's text when one is given, and a
            // fixed text otherwise.
            return failure ? failureText(*failure) : "el borrado no se confirmó";
        case KeepReason::NotAllWritten:
            return failure ? failureText(*failure) : "no se escribieron todos sus registros";
        case KeepReason::LogUnwritable:
            if (failure) {
                return "el LOG no se pudo escribir (" + failureText(*failure) +
                       "); sus registros se quedan en el reloj";
            }
            break;
    }
    return {};
}

}  // namespace corwin::exporter
