#pragma once
// The three settings of section "SetUp.System", read once at start-up.

#include <string>

namespace corwin::exporter {

struct Settings {
    std::string MailTo;      // "Opción 0": the address (or list) the record file goes to
    std::string ClientName;  // "Opción 1": the client's name, in the mail body
    std::string SenderName;  // "Opción 2": the sender's name, in the mail body
};

}  // namespace corwin::exporter
