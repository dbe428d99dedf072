#pragma once
// The mailer of the exporter's benchmarks: every mail is accepted at once, so
// a run's time is its terminals' and its files'.

#include <filesystem>
#include <string>

#include "exporter/mail/mail_dispatch.h"

namespace corwin::bench {

class SentMailer : public exporter::RecordMailer {
  public:
    exporter::MailOutcome SendRecordMail(const exporter::Settings&, const std::filesystem::path&,
                                         const std::string&,
                                         const exporter::MailAccepted& accepted) override {
        accepted();
        return exporter::MailOutcome::success();
    }
};

}  // namespace corwin::bench
