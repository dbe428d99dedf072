#pragma once
// Mailing the record file at the end of a run with records. The message and
// its transport live behind RecordMailer; the run only asks for the send and
// reacts to its outcome.

#include <filesystem>
#include <string>

#include "exporter/settings.h"

namespace corwin::exporter {

class RecordMailer {
  public:
    virtual ~RecordMailer() = default;
    // Builds the message for `settings` with `recordFile` attached and sends
    // it. A failure raises corwin::VbError with its number and description.
    virtual void SendRecordMail(const Settings& settings,
                                const std::filesystem::path& recordFile) = 0;
};

inline constexpr const char* kMailNotConfigured = "El envío de correo no está configurado";

// The mailer of a build without a mail transport: every send fails with
// "Can't create object" (429) and kMailNotConfigured.
class UnconfiguredMailer : public RecordMailer {
  public:
    void SendRecordMail(const Settings& settings, const std::filesystem::path& recordFile) override;
};

struct MailOutcome {
    bool sent = false;
    int number = 0;
    std::string description;
};

// Sends through `mailer`. A failure is shown in the message " Error al enviar
// el eMail " ("ERROR: " + number + " - " + description) and returned.
MailOutcome dispatchRecordMail(RecordMailer& mailer, const Settings& settings,
                               const std::filesystem::path& recordFile);

}  // namespace corwin::exporter
