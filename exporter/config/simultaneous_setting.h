#pragma once
// "Simultaneos" of [Exportador]: how many terminals a run visits at the same
// time, read alike for the run and for --check.

#include <filesystem>
#include <string>

#include "exporter/base/settings.h"

namespace corwin::exporter {

struct SimultaneousSetting {
    int visits = kDefaultSimultaneousVisits;
    // Why the value written was not taken and the default is used; empty
    // when it was taken or the key is absent or empty.
    std::string problem;
};

// A whole number from 1 to kMostSimultaneousVisits; anything else gives the
// default with its problem.
SimultaneousSetting readSimultaneous(const std::filesystem::path& config);

}  // namespace corwin::exporter
