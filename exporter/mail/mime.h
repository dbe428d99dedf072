#pragma once
// Internet message composition (RFC 5322 with MIME): a UTF-8 text part and
// attachments in one multipart/mixed message. Every line ends with CR LF.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/date.h"

namespace corwin::exporter::mail {

struct Attachment {
    std::string fileName;
    std::string data;  // the file's bytes
    std::string contentType = "application/octet-stream";
};

struct MailMessage {
    std::string from;
    std::vector<std::string> to;
    std::string subject;   // UTF-8
    std::string textBody;  // UTF-8, lines separated by CR LF
    std::vector<Attachment> attachments;
};

// What makes one composition unique. Fixed by tests; currentStamp() for a send.
struct MessageStamp {
    Date date;
    int utcOffsetMinutes = 0;  // local time minus UTC
    std::string messageId;     // without angle brackets
    std::string boundary;      // must not occur in any encoded part (see currentStamp)
};

// Now(), the local zone's offset, a random message id in the sender's domain
// and a random boundary that base64 and quoted-printable output cannot contain.
MessageStamp currentStamp(std::string_view from);

std::string composeMessage(const MailMessage& message, const MessageStamp& stamp);

// "Fri, 21 Mar 2014 15:04:05 -0600".
std::string rfc5322Date(Date date, int utcOffsetMinutes);

// The text itself when it is printable ASCII, otherwise RFC 2047 encoded words
// (UTF-8, B encoding), folded with CR LF and a blank between words.
std::string encodeHeaderText(std::string_view text);

// Base64, wrapped into lines of `lineLength` characters joined by CR LF (no
// line end after the last); lineLength 0 means one line.
std::string encodeBase64(std::string_view bytes, std::size_t lineLength = 76);
// The same, added to the end of `out`.
void appendBase64(std::string& out, std::string_view bytes, std::size_t lineLength = 76);

// Quoted-printable of text whose lines are separated by CR LF: those line
// ends are kept as hard breaks, blanks before them are encoded, lines longer
// than 76 characters get soft breaks, a lone CR or LF is encoded. No line end
// after the last line.
std::string encodeQuotedPrintable(std::string_view text);

}  // namespace corwin::exporter::mail
