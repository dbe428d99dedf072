/*
 * Sends the record file by mail through a RecordMailer and reports failures to the user. The
 * RecordMailer defaults and UnconfiguredMailer fail every send with CantCreateObject and the
 * not-configured text, and planning yields no parts. dispatchRecordMail and dispatchRecordPart
 * both go through dispatch. dispatch makes the caller's acceptance callback fire at most once and
 * shows a failure message, except when the whole file was refused for its size.
 */
#include "exporter/mail/mail_dispatch.h"

#include "exporter/base/failure.h"
#include "exporter/base/paths.h"
#include "exporter/base/run_messages.h"
#include "runtime/vb_error.h"
#include "ui/message_box.h"

namespace corwin::exporter {

MailOutcome RecordMailer::SendNotice(const std::string&, const std::string&, const std::string&) {
    return MailOutcome::failed(err::CantCreateObject, kMailNotConfigured);
}

std::vector<mail::RecordPart> RecordMailer::PlanRecordParts(const Settings&,
                                                            const std::filesystem::path&,
                                                            const RecordMailNotes&, std::uint64_t,
                                                            std::string& problem) {
    // With no parts planned, the reason goes back through problem.
    problem = kMailNotConfigured;
    return {};
}

MailOutcome RecordMailer::SendRecordPart(const Settings&, const std::filesystem::path&,
                                         const mail::RecordPart&, const RecordMailNotes&,
                                         const MailAccepted&) {
    return MailOutcome::failed(err::CantCreateObject, kMailNotConfigured);
}

MailOutcome UnconfiguredMailer::SendRecordMail(const Settings&, const std::filesystem::path&,
                                               const RecordMailNotes&, const MailAccepted&) {
    return MailOutcome::failed(err::CantCreateObject, kMailNotConfigured);
}

namespace {

// Whatever stopped the mail, the record file stays and goes again.
std::string mailKeptAdvice() {
    return "El Archivo " + std::string(kRecordFileName) +
           " se conserva con sus registros y se envía en la siguiente corrida. Si el error se "
           "repite, revise la sección [SetUp.Mail] de CorSetUp.Ini o consulte al encargado del "
           "correo.";
}

// `send` given a callback that calls `accepted` once: at the server's
// acceptance, or when the send returns sent. `whole`: the whole record file,
// which its caller sends in parts when the server refused it for its size
// and said how much it takes.
template <class Send>
MailOutcome dispatch(const MailAccepted& accepted, bool whole, Send&& send) {
    bool done = false;
    // The guard lets the mailer signal acceptance as soon as the server takes the mail, and still
    // fires only once when the send then returns sent.
    const auto once = [&] {
        if (done) return;
        done = true;
        if (accepted) accepted();
    };
    MailOutcome outcome = send(MailAccepted(once));
    if (outcome.sent()) {
        // Covers mailers that return sent without having called the callback.
        once();
    } else if (!(whole && outcome.tooLarge && outcome.sizeLimit > 0)) {
        showRunMessage(failureText(*outcome.failure), mailKeptAdvice(), ui::Buttons::OK,
                       ui::Icon::Critical, " Error al enviar el eMail ");
    }
    return outcome;
}

}  // namespace

MailOutcome dispatchRecordMail(RecordMailer& mailer, const Settings& settings,
                               const std::filesystem::path& recordFile,
                               const RecordMailNotes& notes, const MailAccepted& accepted) {
    return dispatch(accepted, true, [&](const MailAccepted& once) {
        return mailer.SendRecordMail(settings, recordFile, notes, once);
    });
}

MailOutcome dispatchRecordPart(RecordMailer& mailer, const Settings& settings,
                               const std::filesystem::path& recordFile,
                               const mail::RecordPart& part, const RecordMailNotes& notes,
                               const MailAccepted& accepted) {
    // Parts pass whole as false, so a part that is too large is reported like any other failure.
    return dispatch(accepted, false, [&](const MailAccepted& once) {
        return mailer.SendRecordPart(settings, recordFile, part, notes, once);
    });
}

}  // namespace corwin::exporter
