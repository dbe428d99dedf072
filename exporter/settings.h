#pragma once
// The three settings of section "SetUp.System" and the exporter's own of
// section "Exportador", read once at start-up.

#include <string>

namespace corwin::exporter {

inline constexpr int kDefaultSimultaneousVisits = 8;
inline constexpr int kMostSimultaneousVisits = 64;

struct Settings {
    std::string MailTo;      // "Opción 0": the address (or list) the record file goes to
    std::string ClientName;  // "Opción 1": the client's name, in the mail body
    std::string SenderName;  // "Opción 2": the sender's name, in the mail body
    // "Simultaneos" of [Exportador]: how many terminals are visited at the
    // same time (1: one after another).
    int simultaneous = kDefaultSimultaneousVisits;
};

}  // namespace corwin::exporter
