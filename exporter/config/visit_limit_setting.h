#pragma once
// "LimiteReloj" of [Exportador]: how many minutes the talk with one terminal
// may last in a visit (see NetworkTerminal), read alike for the run and for
// --check.

#include <chrono>
#include <filesystem>
#include <string>

#include "exporter/base/settings.h"

namespace corwin::exporter {

struct VisitLimitSetting {
    std::chrono::minutes limit{kDefaultVisitLimitMinutes};
    // Why the value written was not taken and the default is used; empty
    // when it was taken or the key is absent.
    std::string problem;
};

// A whole number of minutes from 1 up; anything else gives the default with
// its problem.
VisitLimitSetting readVisitLimit(const std::filesystem::path& config);

}  // namespace corwin::exporter
