#pragma once
// The message that carries the record file to the payroll office: fixed
// Spanish texts, the client's and sender's names, the moment it was built.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/base/record_part.h"
#include "exporter/base/settings.h"
#include "exporter/mail/mail_settings.h"
#include "exporter/mail/mime.h"
#include "exporter/mail/smtp_transport.h"

namespace corwin::exporter::mail {

inline constexpr std::string_view kRecordMailSubject = "Envío de Archivo de Pre Nómina";
inline constexpr std::string_view kRecordAttachmentName = "DIVerivi.Zkm";

// The settings of section "SetUp.System" the message uses, and what the
// run tells of the file it carries.
struct RecordMailFields {
    std::string mailTo;  // one address or a list separated by ';' or ','
    std::string clientName;
    std::string senderName;
    // The summary, after the body's text and a blank line: lines joined by
    // CR LF; none when empty.
    std::string summary = {};
    // After the subject's words: " — del 13/12/2026 al 14/12/2026"; none
    // when empty.
    std::string period = {};
    // The office's contact lines (Contacto= of [Exportador]); empty: the
    // line of senderLine() for the account and this host.
    std::vector<std::string> contact = {};
};

// The contact line of a mail without the office's own: who sent it.
// "Enviado por nomina@example.com desde el equipo vm."
std::string senderLine(std::string_view account, std::string_view host);
// This computer's name ("?" when the system does not tell it).
std::string localHostName();

// The addresses of a list separated by ';' or ',', trimmed, empties dropped.
std::vector<std::string> splitRecipients(std::string_view mailTo);

// Whether `address` is a plain local@domain mail address: a dot-atom local
// part (letters, digits and !#$%&'*+-/=?^_`{|}~) and a domain of letters,
// digits and inner hyphens, in dot-separated pieces. --check warns about
// every configured address that is not (the part in angle brackets of
// "Name <a@b>", as the mailer takes it).
bool isPlainMailAddress(std::string_view address);

// The 31 body lines for the names, the date text and the year of the maker's
// line. The contact lines (at most kMostContactLines; more are cut) begin at
// line 15, and empty lines fill the rest up to line 22, so the closing texts
// keep their places.
std::vector<std::string> recordMailBodyLines(std::string_view senderName,
                                             std::string_view clientName, std::string_view dateText,
                                             int year, const std::vector<std::string>& contact);

// The body lines joined by CR LF, dated with the clock's present moment.
std::string recordMailBody(std::string_view senderName, std::string_view clientName,
                           const std::vector<std::string>& contact);

// The whole message: recipients from MailTo, sender = the account user, the
// fixed subject and the period after it, the body, and the record file
// attached as "DIVerivi.Zkm" unless `recordFile` is empty. A record file that cannot be read raises
// corwin::VbError (53, 75 or 76).
MailMessage buildRecordMail(const MailSettings& settings, const RecordMailFields& fields,
                            const std::filesystem::path& recordFile);

// The Message-ID (without angle brackets) of the record mail that carries
// `attachment` from the installation at `installRoot`:
// "zkm.<32 hex digits of the attachment's SHA-256>.<16 of the root's>@corvana.invalid".
// The same file mailed again from the same installation carries the same id,
// so a receiver can tell the copy from a new file.
std::string recordMessageId(std::string_view attachment, const std::filesystem::path& installRoot);

// The run log's line on a mail the server accepted: "Correo aceptado por el
// servidor: para a@b, c@d; Message-ID <id>; respuesta: 250 ...". The reply
// part says "sin respuesta registrada" when the transport saw none.
std::string acceptedMailText(const std::vector<std::string>& recipients,
                             std::string_view messageId, std::string_view reply);

// Builds, composes and sends the message, with the Message-ID of its record
// file under the install root. Every failure comes back in the result: those
// of the send, and a record file that cannot be read (its error's number and
// description). `accepted` as for MailTransport::send. A sent result carries
// its acceptedMailText in `acceptance`. A mail refused for its size names its
// size and the file's, and the server's limit or that it announced none.
//
// With `kept.file`, the composed message is written there (0640, replaced
// whole) before it goes, and a message that cannot be kept does not go: a
// send whose outcome stays unknown must go again byte for byte. With
// `kept.reuse` (the copy of such a send) the bytes found there go unchanged
// when they carry this record file (its Message-ID); otherwise the message
// is composed afresh and kept.
struct KeptMessage {
    std::filesystem::path file;  // empty: not kept
    bool reuse = false;
};
SendResult sendRecordMail(MailTransport& transport, const MailSettings& settings,
                          const RecordMailFields& fields, const std::filesystem::path& recordFile,
                          const OnAccepted& accepted, const KeptMessage& kept = {});

// The subject of part `index` of `count`: the record mail's own words, the
// period, then " (parte 1 de 3)".
std::string recordPartSubject(int index, int count, std::string_view period = {});

// The record file's bytes in parts whose mails each stay under `limit`
// bytes as composed (the attachment base64-encoded, with the headers and the
// body), each of whole lines (the last may lack its line end, as the file
// does), in the file's order and covering every byte once. Room is left for
// a mail of the same part composed again later (another date, another
// summary). Empty, with `problem` saying why, when a single line would not
// fit.
struct RecordPartsPlan {
    std::vector<RecordPart> parts;
    std::string problem;
};
RecordPartsPlan planRecordParts(const MailSettings& settings, const RecordMailFields& fields,
                                std::string_view fileBytes, std::uint64_t limit);

// Sends `part` of the record file as sendRecordMail sends the whole file:
// the part's subject, its bytes attached as "DIVerivi.Zkm", its own
// Message-ID (that of its bytes, so the same part sent again carries the
// same one). A record file shorter than the part fails as unreadable (53).
SendResult sendRecordPart(MailTransport& transport, const MailSettings& settings,
                          const RecordMailFields& fields, const std::filesystem::path& recordFile,
                          const RecordPart& part, const OnAccepted& accepted);

// A plain-text mail without attachment from the account's user to `to` (one
// address or a list separated by ';' or ','); every failure comes back in
// the result; a sent one carries its acceptedMailText in `acceptance`.
SendResult sendNoticeMail(MailTransport& transport, const MailSettings& settings,
                          std::string_view to, std::string_view subject, std::string_view body);

}  // namespace corwin::exporter::mail
