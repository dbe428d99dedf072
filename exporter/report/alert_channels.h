#pragma once
// The channels an alert is told through: the mail of Aviso= and the command
// of AvisoComando= (alert_command.h), both tried whenever both are set. An
// alert counts as told when either took it.

#include <string>
#include <vector>

#include "exporter/config/exporter_settings.h"
#include "exporter/mail/mail_dispatch.h"
#include "exporter/report/alert_state.h"

namespace corwin::exporter {

// One alert as every channel gets it.
struct AlertNotice {
    std::string kind;  // "aviso", "recordatorio", "normal" or "prueba"
    int status = 0;    // the status of the run it tells of
    std::string summary;
    std::string subject;
    std::string body;  // lines separated by CR LF
};

// What one channel made of an alert.
struct ChannelAnswer {
    using Kind = AlertChannel;
    Kind kind = Kind::Mail;
    std::string target;  // the address of Aviso=, or the command as the log shows it
    bool took = false;
    // The mail: the server's reply, or why it was not sent ("ERROR: 1001 -
    // servidor inalcanzable"). The command: how it ended ("terminó con 0",
    // "terminó con 3: <its first line of errors>", "no existe" ...).
    std::string detail;

    // "Aviso= (sistemas@example.com)", "AvisoComando= (/usr/bin/x a)"
    std::string channel() const;
    // The answer as --prueba-aviso prints it.
    std::string text() const;
};

struct AlertTelling {
    std::vector<ChannelAnswer> answers;  // mail first, then the command
    bool anyTook() const;
    bool allTook() const;
    // The channels that did not take it.
    std::vector<AlertChannel> missedBy() const;
};

// Tells `notice` through every channel of `settings` (none: no answer), or
// only through those of `only` among them. A channel that cannot take it is
// an answer, never an error raised. The mail goes first: when it fails, the
// command's text begins with a line saying so, so that an outage of the
// mail account reaches whoever reads the other channel.
AlertTelling tellAlert(const AlertNotice& notice, const ExporterSettings& settings,
                       RecordMailer& mailer, const std::vector<AlertChannel>* only = nullptr);

// The computer's name as the alert gives it ("?" when it cannot be had).
std::string alertHostName();

}  // namespace corwin::exporter
