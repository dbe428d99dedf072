#pragma once
// Mailing the record file at the end of a run with records. The message and
// its transport live behind RecordMailer; the run only asks for the send and
// reacts to its outcome.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "exporter/base/record_part.h"
#include "exporter/base/settings.h"
#include "exporter/mail/send_result.h"

namespace corwin::exporter {

// Whether the mail went out, or its failure's number and description.
using MailOutcome = mail::SendResult;

// Called the moment the server accepted the mail, before the mailer takes its
// leave of the server (see mail::OnAccepted).
using MailAccepted = mail::OnAccepted;

// What the record mail tells of the file beyond the fixed texts, and where
// its message is kept while the send's outcome may stay unknown.
struct RecordMailNotes {
    // Lines after the body's text and a blank line, joined by CR LF; none when empty.
    std::string summary;
    // After the subject's words (" — del 13/12/2026 al 14/12/2026"); none when empty.
    std::string period;
    // The composed message is written here before it goes; empty: not kept.
    std::filesystem::path keptMessage;
    // A copy of a send whose outcome was unknown: the message kept there
    // goes again unchanged when it carries the same file.
    bool copy = false;
};

class RecordMailer {
  public:
    virtual ~RecordMailer() = default;
    // Builds the message for `settings` with `recordFile` attached and sends
    // it, calling `accepted` once the server accepted it; `notes` as above.
    // A mail that does not go out is the returned failure, not an error
    // raised.
    virtual MailOutcome SendRecordMail(const Settings& settings,
                                       const std::filesystem::path& recordFile,
                                       const RecordMailNotes& notes,
                                       const MailAccepted& accepted) = 0;
    // The record file in parts whose mails each stay under `limit` bytes (see
    // mail::planRecordParts); empty, with the reason in `problem`, when it
    // cannot be split so. The base mailer has no account and splits nothing.
    virtual std::vector<mail::RecordPart> PlanRecordParts(const Settings& settings,
                                                          const std::filesystem::path& recordFile,
                                                          const RecordMailNotes& notes,
                                                          std::uint64_t limit,
                                                          std::string& problem);
    // Sends one part of the record file as SendRecordMail sends the whole.
    // The base mailer has no account and fails.
    virtual MailOutcome SendRecordPart(const Settings& settings,
                                       const std::filesystem::path& recordFile,
                                       const mail::RecordPart& part, const RecordMailNotes& notes,
                                       const MailAccepted& accepted);
    // Sends a short plain-text mail, without attachment, to `to` (one
    // address or a list) over the same account: the alert of a run that
    // needs attention. The base mailer has no account and fails.
    virtual MailOutcome SendNotice(const std::string& to, const std::string& subject,
                                   const std::string& body);
    // The server the mail goes to, as the progress names it; empty when
    // unknown. The base mailer has no account and knows none.
    virtual std::string ServerName() { return {}; }
};

inline constexpr const char* kMailNotConfigured = "El envío de correo no está configurado";

// The mailer of a build without a mail transport: every send fails with
// "Can't create object" (429) and kMailNotConfigured.
class UnconfiguredMailer : public RecordMailer {
  public:
    MailOutcome SendRecordMail(const Settings& settings, const std::filesystem::path& recordFile,
                               const RecordMailNotes& notes, const MailAccepted& accepted) override;
};

// Sends through `mailer`. `accepted` runs exactly once for a mail that went
// out: when the server accepted it, or, for a mailer that reports the send
// without that moment, when the send returns. A failure is shown in the
// message " Error al enviar el eMail " ("ERROR: " + number + " - " +
// description) and returned; not one refused for its size by a server that
// announced the size it takes (SendResult::tooLarge, sizeLimit): the caller
// sends the file in parts, or says why it cannot.
[[nodiscard]] MailOutcome dispatchRecordMail(RecordMailer& mailer, const Settings& settings,
                                             const std::filesystem::path& recordFile,
                                             const RecordMailNotes& notes,
                                             const MailAccepted& accepted);

// The same for one part of the record file.
[[nodiscard]] MailOutcome dispatchRecordPart(RecordMailer& mailer, const Settings& settings,
                                             const std::filesystem::path& recordFile,
                                             const mail::RecordPart& part,
                                             const RecordMailNotes& notes,
                                             const MailAccepted& accepted);

}  // namespace corwin::exporter
