/*
 * Sends one alert through the mail of Aviso= and then the command of AvisoComando=, and gathers
 * what each channel answered into an AlertTelling. The mail is tried first so that, when it fails,
 * its failure becomes a line at the top of the command's input. The command's input is the body
 * with CR LF pairs made into LF, and its environment carries the notice's facts. The answers are
 * then summed up by anyTook, allTook and missedBy, or printed through ChannelAnswer::text.
 */
#include "exporter/report/alert_channels.h"

#include <unistd.h>

#include <algorithm>

#include "exporter/base/failure.h"
#include "exporter/base/paths.h"
#include "exporter/report/alert_command.h"
#include "runtime/file_system.h"

namespace corwin::exporter {

namespace {

// The answer starts as not taken; `took` comes from the mailer's outcome, and `detail` holds the
// server's reply on success or the failure's text otherwise.
ChannelAnswer mailAnswer(const AlertNotice& notice, const std::string& address,
                         RecordMailer& mailer) {
    ChannelAnswer answer{ChannelAnswer::Kind::Mail, address, false, ""};
    const MailOutcome sent = mailer.SendNotice(address, notice.subject, notice.body);
    answer.took = sent.sent();
    answer.detail = answer.took ? sent.reply : failureText(*sent.failure);
    return answer;
}

// The text on the command's input: the body with the line ends of the
// computer it runs on, ending with one.
std::string commandInput(const std::string& body) {
    std::string text;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Only the CR of a CR LF pair is dropped, so a lone CR stays: "a\r\nb" becomes "a\nb", and
        // then "a\nb\n" after the final line end is added.
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        text += body[i];
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

ChannelAnswer commandAnswer(const AlertNotice& notice, const ExporterSettings& settings,
                            const std::string& firstLine) {
    ChannelAnswer answer{ChannelAnswer::Kind::Command, commandText(settings.alertCommand), false,
                         ""};
    AlertCommand command;
    command.words = settings.alertCommand;
    // A non-empty `firstLine` is the mail's failure note, set one blank line above the body.
    command.text = commandInput(firstLine.empty() ? notice.body : firstLine + "\n\n" + notice.body);
    command.environment = {
        {"CORVANA_ESTADO", std::to_string(notice.status)},
        {"CORVANA_ASUNTO", notice.subject},
        {"CORVANA_RESUMEN", notice.summary},
        {"CORVANA_CLASE", notice.kind},
        {"CORVANA_RAIZ", installRoot().string()},
        {"CORVANA_EQUIPO", alertHostName()},
    };
    command.limit = settings.alertCommandLimit;
    const AlertCommandResult result = runAlertCommand(command);
    answer.took = result.tookIt();
    answer.detail = result.text(command.limit);
    // The command's first line of output is added only when it took the alert.
    if (answer.took && !result.firstOutput.empty())
        answer.detail += "; dijo: " + result.firstOutput;
    return answer;
}

}  // namespace

bool AlertTelling::anyTook() const {
    return std::any_of(answers.begin(), answers.end(),
                       [](const ChannelAnswer& a) { return a.took; });
}

std::vector<AlertChannel> AlertTelling::missedBy() const {
    std::vector<AlertChannel> channels;
    for (const ChannelAnswer& a : answers) {
        if (!a.took) channels.push_back(a.kind);
    }
    return channels;
}

bool AlertTelling::allTook() const {
    // With no answers this is false, as anyTook is, so an alert that no channel tried never counts
    // as fully told.
    return !answers.empty() && std::all_of(answers.begin(), answers.end(),
                                           [](const ChannelAnswer& a) { return a.took; });
}

std::string ChannelAnswer::channel() const {
    return (kind == Kind::Mail ? "Aviso= (" : "AvisoComando= (") + target + ")";
}

std::string ChannelAnswer::text() const {
    if (kind == Kind::Command) return channel() + (took ? ": " : ": NO lo tomó: ") + detail;
    if (!took) return channel() + ": NO se envió; " + detail;
    return channel() + ": el servidor aceptó el correo" +
           (detail.empty() ? "" : "; respuesta: " + detail);
}

AlertTelling tellAlert(const AlertNotice& notice, const ExporterSettings& settings,
                       RecordMailer& mailer, const std::vector<AlertChannel>* only) {
    const auto wanted = [&](AlertChannel channel) {
        return !only || std::find(only->begin(), only->end(), channel) != only->end();
    };
    AlertTelling telling;
    std::string mailFailed;
    // The mail is tried only when an address is set and `only` allows it; `mailFailed` stays empty
    // otherwise, so the command's text is the body alone.
    if (settings.alertAddress && wanted(AlertChannel::Mail)) {
        const ChannelAnswer& mail =
            telling.answers.emplace_back(mailAnswer(notice, *settings.alertAddress, mailer));
        if (!mail.took) {
            mailFailed = "(Este aviso NO se pudo enviar por correo a " + mail.target +
                         " (Aviso= de [Exportador]); " + mail.detail + ")";
        }
    }
    if (!settings.alertCommand.empty() && wanted(AlertChannel::Command)) {
        telling.answers.push_back(commandAnswer(notice, settings, mailFailed));
    }
    return telling;
}

std::string alertHostName() {
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even when the name is
    // cut short.
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

}  // namespace corwin::exporter
