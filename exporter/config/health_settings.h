#pragma once
// "DiferenciaMaxima", "LlenadoMaximo" and "AjustarHora" of [Exportador]: what
// a visit holds a terminal's clock and record storage to, and whether it may
// set the clock. Read alike for the run and for --check; a value that is not
// taken gives that setting's default, with its problem.

#include <filesystem>
#include <string>
#include <vector>

#include "exporter/base/settings.h"

namespace corwin::exporter {

struct HealthSettings {
    HealthLimits limits;
    // Why each value written was not taken, one line each; empty when every
    // value was taken or absent.
    std::vector<std::string> problems;
};

// DiferenciaMaxima: whole seconds from 0 up; LlenadoMaximo: a whole percent
// from 1 to 100; AjustarHora: "no", "si" (or "sí") or "siempre", whatever
// its case.
HealthSettings readHealthSettings(const std::filesystem::path& config);

}  // namespace corwin::exporter
