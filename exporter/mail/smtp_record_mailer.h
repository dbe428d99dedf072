#pragma once
// The exporter's mailer: the record mail of the run, sent over SMTP with the
// account of section "SetUp.Mail" of the configuration file.

#include <memory>
#include <string>

#include "exporter/mail/mail_dispatch.h"
#include "exporter/mail/mail_settings.h"
#include "exporter/mail/smtp_transport.h"

namespace corwin::exporter {

class SmtpRecordMailer : public RecordMailer {
  public:
    // Sends through libcurl.
    SmtpRecordMailer();
    // Sends through the given transport (tests).
    explicit SmtpRecordMailer(std::unique_ptr<mail::MailTransport> transport);

    // The transport's number and description when the mail does not go out;
    // the description never holds the password. The run log is told where
    // the password comes from (never the password), once per run unless the
    // source changes between two mails of the run; likewise a Cifrado that
    // is not valid. Each mail the server accepted is named in the run log
    // (mail::acceptedMailText).
    MailOutcome SendRecordMail(const Settings& settings, const std::filesystem::path& recordFile,
                               const RecordMailNotes& notes, const MailAccepted& accepted) override;
    // The record file's bytes split for mails of at most `limit` bytes.
    std::vector<mail::RecordPart> PlanRecordParts(const Settings& settings,
                                                  const std::filesystem::path& recordFile,
                                                  const RecordMailNotes& notes, std::uint64_t limit,
                                                  std::string& problem) override;
    MailOutcome SendRecordPart(const Settings& settings, const std::filesystem::path& recordFile,
                               const mail::RecordPart& part, const RecordMailNotes& notes,
                               const MailAccepted& accepted) override;
    // The notice goes from the account's user, like the record mail.
    MailOutcome SendNotice(const std::string& to, const std::string& subject,
                           const std::string& body) override;
    // Servidor= of the account; empty when it cannot be read.
    std::string ServerName() override;

  private:
    // The account, read for every mail, with the password's source logged.
    mail::MailSettings account();

    std::unique_ptr<mail::MailTransport> transport_;
    std::string loggedSource_;
    std::string loggedEncryption_;
};

}  // namespace corwin::exporter
