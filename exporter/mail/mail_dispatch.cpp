#include "exporter/mail/mail_dispatch.h"

#include "exporter/base/run_messages.h"
#include "runtime/vb_error.h"
#include "ui/message_box.h"

namespace corwin::exporter {

MailOutcome RecordMailer::SendNotice(const std::string&, const std::string&, const std::string&) {
    return MailOutcome::failure(err::CantCreateObject, kMailNotConfigured);
}

std::vector<mail::RecordPart> RecordMailer::PlanRecordParts(const Settings&,
                                                            const std::filesystem::path&,
                                                            const std::string&, std::uint64_t,
                                                            std::string& problem) {
    problem = kMailNotConfigured;
    return {};
}

MailOutcome RecordMailer::SendRecordPart(const Settings&, const std::filesystem::path&,
                                         const mail::RecordPart&, const std::string&,
                                         const MailAccepted&) {
    return MailOutcome::failure(err::CantCreateObject, kMailNotConfigured);
}

MailOutcome UnconfiguredMailer::SendRecordMail(const Settings&, const std::filesystem::path&,
                                               const std::string&, const MailAccepted&) {
    return MailOutcome::failure(err::CantCreateObject, kMailNotConfigured);
}

namespace {

// `send` given a callback that calls `accepted` once: at the server's
// acceptance, or when the send returns sent.
template <class Send>
MailOutcome dispatch(const MailAccepted& accepted, Send&& send) {
    bool done = false;
    const auto once = [&] {
        if (done) return;
        done = true;
        if (accepted) accepted();
    };
    MailOutcome outcome = send(MailAccepted(once));
    if (outcome.sent) {
        once();
    } else {
        showRunMessage(
            "ERROR: " + std::to_string(outcome.number) + " - " + outcome.description,
            ui::Buttons::OK, ui::Icon::Critical, " Error al enviar el eMail ");
    }
    return outcome;
}

}  // namespace

MailOutcome dispatchRecordMail(RecordMailer& mailer, const Settings& settings,
                               const std::filesystem::path& recordFile, const std::string& summary,
                               const MailAccepted& accepted) {
    return dispatch(accepted, [&](const MailAccepted& once) {
        return mailer.SendRecordMail(settings, recordFile, summary, once);
    });
}

MailOutcome dispatchRecordPart(RecordMailer& mailer, const Settings& settings,
                               const std::filesystem::path& recordFile,
                               const mail::RecordPart& part, const std::string& summary,
                               const MailAccepted& accepted) {
    return dispatch(accepted, [&](const MailAccepted& once) {
        return mailer.SendRecordPart(settings, recordFile, part, summary, once);
    });
}

}  // namespace corwin::exporter
