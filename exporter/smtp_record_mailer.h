#pragma once
// The exporter's mailer: the record mail of the run, sent over SMTP with the
// account of section "SetUp.Mail" of the configuration file.

#include <memory>

#include "exporter/mail/smtp_transport.h"
#include "exporter/mail_dispatch.h"

namespace corwin::exporter {

class SmtpRecordMailer : public RecordMailer {
  public:
    // Sends through libcurl.
    SmtpRecordMailer();
    // Sends through the given transport (tests).
    explicit SmtpRecordMailer(std::unique_ptr<mail::MailTransport> transport);

    // The transport's number and description when the mail does not go out;
    // the description never holds the password.
    MailOutcome SendRecordMail(const Settings& settings, const std::filesystem::path& recordFile,
                               const MailAccepted& accepted) override;

  private:
    std::unique_ptr<mail::MailTransport> transport_;
};

}  // namespace corwin::exporter
