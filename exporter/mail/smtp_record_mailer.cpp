#include "exporter/mail/smtp_record_mailer.h"

#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/mail/mail_settings.h"
#include "exporter/mail/record_mail.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

SmtpRecordMailer::SmtpRecordMailer() : transport_(std::make_unique<mail::CurlMailTransport>()) {}

SmtpRecordMailer::SmtpRecordMailer(std::unique_ptr<mail::MailTransport> transport)
    : transport_(std::move(transport)) {}

namespace {

// Names a mail the server accepted in the run log. The mail went out, or
// counts as sent, whether or not the log takes the line.
MailOutcome logged(MailOutcome outcome) {
    if (outcome.sent() && !outcome.acceptance.empty()) logEntry(outcome.acceptance);
    return outcome;
}

// The message's fields for the run's settings and notes.
mail::RecordMailFields recordFields(const Settings& settings, const RecordMailNotes& notes) {
    return {settings.MailTo, settings.ClientName, settings.SenderName,
            notes.summary,   notes.period,        settings.contact};
}

}  // namespace

mail::MailSettings SmtpRecordMailer::account() {
    // The account is read for every mail, so a changed password takes effect
    // with the next run.
    mail::MailSettings account = mail::readMailSettings(configFilePath());
    if (std::string source = mail::passwordSourceText(account); source != loggedSource_) {
        logEntry(source);
        loggedSource_ = std::move(source);
    }
    if (std::string bad = mail::badEncryptionText(account); !bad.empty() && bad != loggedEncryption_) {
        logEntry("ERROR: " + bad);
        loggedEncryption_ = std::move(bad);
    }
    return account;
}

std::string SmtpRecordMailer::ServerName() {
    // Only named on the progress display: an account that cannot be read
    // fails the send itself, which says why.
    std::string server;
    ignoreFailure([&] { server = mail::readMailSettings(configFilePath()).server; });
    return server;
}

MailOutcome SmtpRecordMailer::SendRecordMail(const Settings& settings,
                                             const std::filesystem::path& recordFile,
                                             const RecordMailNotes& notes,
                                             const MailAccepted& accepted) {
    return logged(mail::sendRecordMail(*transport_, account(), recordFields(settings, notes),
                                       recordFile, accepted, {notes.keptMessage, notes.copy}));
}

std::vector<mail::RecordPart> SmtpRecordMailer::PlanRecordParts(
    const Settings& settings, const std::filesystem::path& recordFile, const RecordMailNotes& notes,
    std::uint64_t limit, std::string& problem) {
    std::string bytes;
    if (const auto failure = failureOf([&] { bytes = readFileBytes(recordFile, Links::Refuse); })) {
        problem = failure->description();
        return {};
    }
    mail::RecordPartsPlan plan =
        mail::planRecordParts(account(), recordFields(settings, notes), bytes, limit);
    problem = std::move(plan.problem);
    return std::move(plan.parts);
}

MailOutcome SmtpRecordMailer::SendRecordPart(const Settings& settings,
                                             const std::filesystem::path& recordFile,
                                             const mail::RecordPart& part,
                                             const RecordMailNotes& notes,
                                             const MailAccepted& accepted) {
    return logged(mail::sendRecordPart(*transport_, account(), recordFields(settings, notes),
                                       recordFile, part, accepted));
}

MailOutcome SmtpRecordMailer::SendNotice(const std::string& to, const std::string& subject,
                                         const std::string& body) {
    return logged(mail::sendNoticeMail(*transport_, account(), to, subject, body));
}

}  // namespace corwin::exporter
