#include "exporter/mail/smtp_record_mailer.h"

#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/mail/mail_settings.h"
#include "exporter/mail/record_mail.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

SmtpRecordMailer::SmtpRecordMailer() : transport_(std::make_unique<mail::CurlMailTransport>()) {}

SmtpRecordMailer::SmtpRecordMailer(std::unique_ptr<mail::MailTransport> transport)
    : transport_(std::move(transport)) {}

mail::MailSettings SmtpRecordMailer::account() {
    // The account is read for every mail, so a changed password takes effect
    // with the next run.
    mail::MailSettings account = mail::readMailSettings(configFilePath());
    if (std::string source = mail::passwordSourceText(account); source != loggedSource_) {
        // The mail goes out whether or not the log takes the line.
        [[maybe_unused]] const auto logged = failureOf([&] { writeLog(LogMode::Entry, source); });
        loggedSource_ = std::move(source);
    }
    return account;
}

MailOutcome SmtpRecordMailer::SendRecordMail(const Settings& settings,
                                             const std::filesystem::path& recordFile,
                                             const std::string& summary,
                                             const MailAccepted& accepted) {
    return mail::sendRecordMail(
        *transport_, account(),
        {settings.MailTo, settings.ClientName, settings.SenderName, summary}, recordFile,
        accepted);
}

MailOutcome SmtpRecordMailer::SendNotice(const std::string& to, const std::string& subject,
                                         const std::string& body) {
    return mail::sendNoticeMail(*transport_, account(), to, subject, body);
}

}  // namespace corwin::exporter
