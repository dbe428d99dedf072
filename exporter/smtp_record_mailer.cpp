#include "exporter/smtp_record_mailer.h"

#include "exporter/mail/mail_settings.h"
#include "exporter/mail/record_mail.h"
#include "exporter/paths.h"

namespace corwin::exporter {

SmtpRecordMailer::SmtpRecordMailer() : transport_(std::make_unique<mail::CurlMailTransport>()) {}

SmtpRecordMailer::SmtpRecordMailer(std::unique_ptr<mail::MailTransport> transport)
    : transport_(std::move(transport)) {}

MailOutcome SmtpRecordMailer::SendRecordMail(const Settings& settings,
                                             const std::filesystem::path& recordFile,
                                             const MailAccepted& accepted) {
    // The account is read for every mail, so a changed password takes effect
    // with the next run.
    const mail::MailSettings account = mail::readMailSettings(configFilePath());
    return mail::sendRecordMail(*transport_, account,
                                {settings.MailTo, settings.ClientName, settings.SenderName},
                                recordFile, accepted);
}

}  // namespace corwin::exporter
