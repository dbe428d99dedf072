#include "exporter/mail/mail_dispatch.h"

#include "exporter/base/run_messages.h"
#include "runtime/vb_error.h"
#include "ui/message_box.h"

namespace corwin::exporter {

MailOutcome RecordMailer::SendNotice(const std::string&, const std::string&, const std::string&) {
    return MailOutcome::failure(err::CantCreateObject, kMailNotConfigured);
}

MailOutcome UnconfiguredMailer::SendRecordMail(const Settings&, const std::filesystem::path&,
                                               const std::string&, const MailAccepted&) {
    return MailOutcome::failure(err::CantCreateObject, kMailNotConfigured);
}

MailOutcome dispatchRecordMail(RecordMailer& mailer, const Settings& settings,
                               const std::filesystem::path& recordFile,
                               const std::string& summary, const MailAccepted& accepted) {
    bool done = false;
    const auto once = [&] {
        if (done) return;
        done = true;
        if (accepted) accepted();
    };
    MailOutcome outcome = mailer.SendRecordMail(settings, recordFile, summary, once);
    if (outcome.sent) {
        once();
    } else {
        showRunMessage(
            "ERROR: " + std::to_string(outcome.number) + " - " + outcome.description,
            ui::Buttons::OK, ui::Icon::Critical, " Error al enviar el eMail ");
    }
    return outcome;
}

}  // namespace corwin::exporter
