/*
 * Builds and sends the mail that carries the record file, and plans splitting that file over
 * several mails when the server limits message size. buildRecordMail gathers sender, recipients,
 * subject, the fixed Spanish body and the attachment; sendRecordBytes stamps it with a Message-ID
 * derived from the attachment bytes and the install root, can reuse or keep the composed bytes in
 * a file, and sendComposed hands them to the transport and enlarges the result texts.
 * planRecordParts packs whole lines of the file into parts whose composed mails fit the limit, and
 * sendRecordPart rereads the file to send one of them. sendNoticeMail sends plain text with no
 * attachment or kept copy.
 */
#include "exporter/mail/record_mail.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "exporter/mail/sha256.h"
#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/date_text.h"

namespace corwin::exporter::mail {

// Splits on both ';' and ',', trimming each piece and dropping empty ones: "a@x; ,b@y" gives
// {"a@x", "b@y"}, and an empty text gives none.
std::vector<std::string> splitRecipients(std::string_view mailTo) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The "<=" visits the piece after the last separator; once it is taken, start becomes size+1
    // and the loop ends.
    while (start <= mailTo.size()) {
        std::size_t end = mailTo.find_first_of(";,", start);
        if (end == std::string_view::npos) end = mailTo.size();
        std::string address = Trim(mailTo.substr(start, end - start));
        if (!address.empty()) out.push_back(std::move(address));
        start = end + 1;
    }
    return out;
}

bool isPlainMailAddress(std::string_view address) {
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    // The local part as a dot-atom: letters, digits and the few signs mail
    // allows unquoted, in dot-separated pieces that are never empty.
    constexpr std::string_view kLocalSigns = "!#$%&'*+-/=?^_`{|}~";
    const auto localChar = [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               kLocalSigns.find(c) != std::string_view::npos;
    };
    // The domain: dot-separated labels of letters, digits and inner hyphens.
    const auto domainChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    };
    const auto dotted = [](std::string_view text, const auto& allowed, bool hyphenEnds) {
        if (text.empty()) return false;
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = text.find('.', start);
            const std::string_view piece =
                text.substr(start, dot == std::string_view::npos ? dot : dot - start);
            if (piece.empty() || !std::all_of(piece.begin(), piece.end(), allowed)) return false;
            if (!hyphenEnds && (piece.front() == '-' || piece.back() == '-')) return false;
            if (dot == std::string_view::npos) return true;
            start = dot + 1;
        }
    };
    // Local pieces may begin or end with '-', domain labels may not.
    return dotted(local, localChar, true) && dotted(domain, domainChar, false);
}

std::string senderLine(std::string_view account, std::string_view host) {
    return "Enviado por " + envelopeAddress(account) + " desde el equipo " + std::string(host) +
           ".";
}

std::string localHostName() {
    char name[256] = {};
    // Passing one byte less keeps the last byte zero, so a truncated name still ends; on error or
    // an empty name the text is "?".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "?";
    return name;
}

std::vector<std::string> recordMailBodyLines(std::string_view senderName,
                                             std::string_view clientName, std::string_view dateText,
                                             int year, const std::vector<std::string>& contact) {
    const std::string sender(senderName);
    const std::string client(clientName);
    const std::string date(dateText);
    // Lines 15 to 20 take the office's contact lines (or who sent the mail);
    // 21 and 22 stay empty, so the closing texts keep their places.
    static_assert(kMostContactLines == 6);
    // Only the first six contact lines are used; missing ones become empty lines, so the closing
    // texts keep their places.
    const auto contactLine = [&](std::size_t i) {
        return i < contact.size() ? contact[i] : std::string();
    };
    return {
        "Sistema automatizado de envío de Archivos vía eMail.",
        "",
        "Remitente: " + sender,
        "Cliente: " + client,
        "Envío del Archivo: DIVerivi.Zkm",
        "Creado el: " + date,
        "",
        "Instrucciones:",
        "     Por favor guarde este archivo (DIVerivi.Zkm), en",
        "la computadora donde tiene instalado el sistema Corvana, en el",
        "Disco C: en la carpeta CorWin y dentro de ella en la carpeta ZKM",
        "(C:\\CorWin\\ZKM) para que Corvana pueda tener acceso y así poder utilizarlo.",
        "",
        "Corvana Sistemas " + std::to_string(year) +
            ", sistemas de nómina y control de asistencia.",
        contactLine(0),
        contactLine(1),
        contactLine(2),
        contactLine(3),
        contactLine(4),
        contactLine(5),
        "",
        "",
        "NO es necesario que usted responda o re envíe el correo, Gracias.",
        "",
        "La información de  este correo es de carácter CONFIDENCIAL y PRIVADO ",
        "y es propiedad del remitente: " + sender + ".",
        "La privacidad  de esta comunicación goza de protección legal. ",
        "Cualquier revisión, retransmisión, difusión o cualquier otro uso de este correo, ",
        "por personas o entidades distintas a las del destinatario legítimo, queda ",
        "expresamente prohibida. Si usted ha recibido este mensaje por error, por favor ",
        "avise inmediatamente al remitente contestando y eliminando este correo.",
    };
}

std::string recordMailBody(std::string_view senderName, std::string_view clientName,
                           const std::vector<std::string>& contact) {
    const Date now = Now();
    // An empty city text means no city before the date.
    const std::string dateText = toolbox::Fechador(now, "E", "", true, true);
    const std::vector<std::string> lines =
        recordMailBodyLines(senderName, clientName, dateText, Year(now), contact);
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are joined with CR LF.
        if (i > 0) body += "\r\n";  // no line end after the last line
        body += lines[i];
    }
    return body;
}

MailMessage buildRecordMail(const MailSettings& settings, const RecordMailFields& fields,
                            const std::filesystem::path& recordFile) {
    MailMessage message;
    message.from = settings.user;
    message.to = splitRecipients(fields.mailTo);
    message.subject = std::string(kRecordMailSubject) + fields.period;
    // Without the office's own contact lines the mail says who sent it.
    const std::vector<std::string> contact =
        fields.contact.empty()
            ? std::vector<std::string>{senderLine(settings.user, localHostName())}
            : fields.contact;
    message.textBody = recordMailBody(fields.senderName, fields.clientName, contact);
    // The summary follows the body after one empty line.
    if (!fields.summary.empty()) message.textBody += "\r\n\r\n" + fields.summary;
    // An empty path adds no attachment; partMail relies on this to add its own slice.
    // readFileBytes refusing a link or failing raises, which sendRecordMail turns into a failed
    // result.
    if (!recordFile.empty()) {
        message.attachments.push_back(
            {std::string(kRecordAttachmentName), readFileBytes(recordFile, Links::Refuse)});
    }
    return message;
}

std::string recordMessageId(std::string_view attachment, const std::filesystem::path& installRoot) {
    // The same attachment bytes from the same install root always give the same Message-ID, 32 hex
    // digits of one digest and 16 of the other; lexically_normal makes "/opt/./corwin" and
    // "/opt/corwin" give the same root part.
    return "zkm." + sha256Hex(attachment).substr(0, 32) + "." +
           sha256Hex(installRoot.lexically_normal().string()).substr(0, 16) + "@corvana.invalid";
}

std::string acceptedMailText(const std::vector<std::string>& recipients,
                             std::string_view messageId, std::string_view reply) {
    std::string text = "Correo aceptado por el servidor: para ";
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (i > 0) text += ", ";
        text += envelopeAddress(recipients[i]);
    }
    text += "; Message-ID <" + std::string(messageId) + ">; respuesta: ";
    text += reply.empty() ? std::string("sin respuesta registrada") : std::string(reply);
    return text;
}

std::string recordPartSubject(int index, int count, std::string_view period) {
    return std::string(kRecordMailSubject) + std::string(period) + " (parte " +
           std::to_string(index) + " de " + std::to_string(count) + ")";
}

namespace {

// Sends `composed`, the message as composed under `stamp`, and names it in
// a sent result.
SendResult sendComposed(MailTransport& transport, const MailSettings& settings,
                        const MailMessage& message, const MessageStamp& stamp,
                        const std::string& composed, const OnAccepted& accepted) {
    // The transport receives the composed bytes as they are, so a kept copy is sent byte for byte.
    SendResult result = transport.send(settings, message.to, message.from, composed, accepted);
    if (result.sent())
        result.acceptance = acceptedMailText(message.to, stamp.messageId, result.reply);
    // Figures are added only when the server refused the size and a failure text exists to extend.
    if (result.tooLarge && result.failure) {
        // The administrator needs the figures to choose: a larger limit on
        // the server, or the file's lines mailed in parts.
        std::string& description = result.failure->description;
        description += "; el mensaje mide " + std::to_string(composed.size()) + " bytes";
        if (!message.attachments.empty()) {
            description += " (el Archivo " + std::string(kRecordAttachmentName) + ", " +
                           std::to_string(message.attachments[0].data.size()) + " bytes)";
        }
        description +=
            result.sizeLimit > 0
                ? "; el servidor acepta hasta " + std::to_string(result.sizeLimit) + " bytes (SIZE)"
                : std::string("; el servidor no anuncia su tamaño máximo (SIZE)");
    }
    return result;
}

SendResult sendComposed(MailTransport& transport, const MailSettings& settings,
                        const MailMessage& message, const MessageStamp& stamp,
                        const OnAccepted& accepted) {
    return sendComposed(transport, settings, message, stamp, composeMessage(message, stamp),
                        accepted);
}

// The record mail with its attachment's Message-ID; see KeptMessage.
SendResult sendRecordBytes(MailTransport& transport, const MailSettings& settings,
                           MailMessage message, const OnAccepted& accepted,
                           const KeptMessage& kept = {}) {
    MessageStamp stamp = currentStamp(message.from);
    // The stamp's own Message-ID is replaced by the one derived from the content, with an empty
    // attachment when there is none.
    stamp.messageId = recordMessageId(
        message.attachments.empty() ? std::string_view() : message.attachments[0].data,
        installRoot());
    std::string composed;
    // Kept bytes are reused only when they hold exactly this Message-ID header line, which means
    // the same attachment and install root; a missing or unreadable file leaves composed empty.
    if (kept.reuse && !kept.file.empty()) {
        // Kept bytes of another file (an older note, a file changed since)
        // are not this mail's: it is composed afresh.
        const std::string idLine = "\r\nMessage-ID: <" + stamp.messageId + ">\r\n";
        ignoreFailure([&] {
            if (!fileExists(kept.file)) return;
            std::string bytes = readFileBytes(kept.file, Links::Refuse);
            if (bytes.find(idLine) != std::string::npos) composed = std::move(bytes);
        });
    }
    if (composed.empty()) {
        composed = composeMessage(message, stamp);
        // The freshly composed bytes are kept before sending; if keeping them fails, nothing is
        // sent and that failure is the result.
        if (!kept.file.empty()) {
            if (const auto unkept = failureOf([&] {
                    replaceFileAtomically(kept.file, composed, Links::Refuse,
                                          std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read);
                })) {
                return SendResult::failed(unkept->number(), unkept->description());
            }
        }
    }
    return sendComposed(transport, settings, message, stamp, composed, accepted);
}

// The record mail of `part`, its bytes taken from `fileBytes`.
MailMessage partMail(const MailSettings& settings, const RecordMailFields& fields,
                     std::string_view fileBytes, const RecordPart& part) {
    // Built without a file, then given only this part's slice of the bytes and its numbered
    // subject.
    MailMessage message = buildRecordMail(settings, fields, {});
    message.subject = recordPartSubject(part.index, part.count, fields.period);
    message.attachments.push_back(
        {std::string(kRecordAttachmentName),
         std::string(fileBytes.substr(static_cast<std::size_t>(part.offset),
                                      static_cast<std::size_t>(part.length)))});
    return message;
}

// The ends of the file's lines: the offset just past each line.
std::vector<std::size_t> lineEnds(std::string_view bytes) {
    std::vector<std::size_t> ends;
    // Each end is the offset past a LF, or the size for a last line without one: "a\nbc" gives {2,
    // 4}.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t lf = bytes.find('\n', at);
        at = lf == std::string_view::npos ? bytes.size() : lf + 1;
        ends.push_back(at);
    }
    return ends;
}

// Whole lines from the start of `ends`, at most `budget` bytes each part.
std::vector<RecordPart> packLines(const std::vector<std::size_t>& ends, std::uint64_t budget) {
    std::vector<RecordPart> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < ends.size();) {
        std::size_t last = i;
        while (last + 1 < ends.size() && ends[last + 1] - start <= budget) ++last;
        // An empty list tells the caller that some single line is larger than the budget.
        if (ends[last] - start > budget) return {};  // one line alone does not fit
        // Index and count are set once the number of parts is known.
        parts.push_back({0, 0, start, ends[last] - start});
        start = ends[last];
        i = last + 1;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i].index = static_cast<int>(i + 1);
        parts[i].count = static_cast<int>(parts.size());
    }
    return parts;
}

}  // namespace

RecordPartsPlan planRecordParts(const MailSettings& settings, const RecordMailFields& fields,
                                std::string_view fileBytes, std::uint64_t limit) {
    RecordPartsPlan plan;
    // Room for the same part composed again: the date, the summary line and
    // the part's figures may differ in length.
    const std::uint64_t room = 2048 + limit / 50;
    const std::vector<std::size_t> ends = lineEnds(fileBytes);
    const MessageStamp stamp = currentStamp(settings.user);
    const auto composedSize = [&](const RecordPart& part) {
        return composeMessage(partMail(settings, fields, fileBytes, part), stamp).size();
    };
    // The mail without attachment bytes, and what base64 makes of a byte
    // (4 characters for 3, and a line end after every 76).
    const std::uint64_t bare = composedSize({99, 99, 0, 0});
    if (bare + room >= limit) {
        plan.problem = "el servidor acepta hasta " + std::to_string(limit) +
                       " bytes, menos de lo que ocupa un correo sin registros";
        return plan;
    }
    // Base64 carries 57 bytes in each 78-byte line (76 characters plus CR LF), so 1,000,000 free
    // bytes give a budget of 730,769.
    std::uint64_t budget = (limit - room - bare) * 3 * 76 / (4 * 78);
    // The estimate is checked against each part as composed; while one is too
    // large, every part is made a little smaller.
    while (budget > 0) {
        plan.parts = packLines(ends, budget);
        if (plan.parts.empty()) break;
        const bool fits =
            std::all_of(plan.parts.begin(), plan.parts.end(),
                        [&](const RecordPart& p) { return composedSize(p) + room <= limit; });
        if (fits) return plan;
        // Shrinking by a tenth plus one always lowers the budget, so the loop reaches zero and
        // ends with the problem below.
        budget -= budget / 10 + 1;
    }
    plan.parts.clear();
    plan.problem = "una línea del Archivo " + std::string(kRecordAttachmentName) +
                   " no cabe sola en un correo de " + std::to_string(limit) + " bytes";
    return plan;
}

SendResult sendRecordMail(MailTransport& transport, const MailSettings& settings,
                          const RecordMailFields& fields, const std::filesystem::path& recordFile,
                          const OnAccepted& accepted, const KeptMessage& kept) {
    MailMessage message;
    // The file reading below raises, as the runtime does; from here on the
    // failure is the mail's outcome.
    if (const auto failure =
            failureOf([&] { message = buildRecordMail(settings, fields, recordFile); })) {
        return SendResult::failed(failure->number(), failure->description());
    }
    return sendRecordBytes(transport, settings, std::move(message), accepted, kept);
}

SendResult sendRecordPart(MailTransport& transport, const MailSettings& settings,
                          const RecordMailFields& fields, const std::filesystem::path& recordFile,
                          const RecordPart& part, const OnAccepted& accepted) {
    MailMessage message;
    if (const auto failure = failureOf([&] {
            const std::string bytes = readFileBytes(recordFile, Links::Refuse);
            // A file now shorter than the planned part is reported as a file-not-found error, not
            // sent cut short.
            if (part.offset + part.length > bytes.size()) {
                raiseFileError(err::FileNotFound, recordFile);
            }
            message = partMail(settings, fields, bytes, part);
        })) {
        return SendResult::failed(failure->number(), failure->description());
    }
    // A part is never kept, so its bytes are always composed afresh.
    return sendRecordBytes(transport, settings, std::move(message), accepted);
}

SendResult sendNoticeMail(MailTransport& transport, const MailSettings& settings,
                          std::string_view to, std::string_view subject, std::string_view body) {
    MailMessage message;
    message.from = settings.user;
    message.to = splitRecipients(to);
    message.subject = std::string(subject);
    message.textBody = std::string(body);
    // A notice keeps the Message-ID from currentStamp and passes no acceptance callback.
    return sendComposed(transport, settings, message, currentStamp(message.from), {});
}

}  // namespace corwin::exporter::mail
