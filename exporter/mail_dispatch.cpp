/*
 * Implements the mailer that always fails and the dispatch that turns a send failure into a
 * MailOutcome: a VbError keeps its number and description, any other std::exception gets
 * err::InvalidProcedureCall with its what() text, and either is shown in a critical message box
 * before being returned.
 */
#include "exporter/mail_dispatch.h"

#include <exception>

#include "exporter/run_messages.h"
#include "runtime/vb_error.h"
#include "ui/message_box.h"

namespace corwin::exporter {

void UnconfiguredMailer::SendRecordMail(const Settings&, const std::filesystem::path&) {
    raise(err::CantCreateObject, kMailNotConfigured);
}

MailOutcome dispatchRecordMail(RecordMailer& mailer, const Settings& settings,
                               const std::filesystem::path& recordFile) {
    MailOutcome outcome;
    try {
        mailer.SendRecordMail(settings, recordFile);
        // Set only when SendRecordMail returned without throwing; a successful send shows no
        // message.
        outcome.sent = true;
        return outcome;
    } catch (const VbError& e) {
        outcome.number = e.number();
        outcome.description = e.description();
    } catch (const std::exception& e) {
        outcome.number = err::InvalidProcedureCall;
        outcome.description = e.what();
    }
    showRunMessage("ERROR: " + std::to_string(outcome.number) + " - " + outcome.description,
                   ui::Buttons::OK, ui::Icon::Critical, " Error al enviar el eMail ");
    return outcome;
}

}  // namespace corwin::exporter
