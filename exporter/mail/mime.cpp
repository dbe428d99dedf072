#include "exporter/mail/mime.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <random>
#include <utility>

#include "runtime/clock.h"
#include "runtime/text.h"

namespace corwin::exporter::mail {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Quoted-printable and base64 lines may be at most 76 characters long.
constexpr std::size_t kMaxEncodedLine = 76;
// An encoded word may not exceed 75 characters; 42 bytes of text (56 base64
// characters plus 12 of frame) also keep "Subject: " and the first word
// within 78 characters.
constexpr std::size_t kMaxEncodedWordBytes = 42;

std::string randomHex(std::size_t digits) {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    const std::lock_guard lock(mutex);
    std::uniform_int_distribution<int> digit(0, 15);
    std::string out;
    for (std::size_t i = 0; i < digits; ++i) out += kHexDigits[digit(generator)];
    return out;
}

int localUtcOffsetMinutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

bool isPrintableAscii(std::string_view text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The encoded words (UTF-8, B encoding) that carry `text`, each at most
// kMaxEncodedWordBytes of it and never splitting a character.
std::vector<std::string> encodedWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size()) {
            const std::size_t length =
                std::min(sequenceLength(static_cast<unsigned char>(text[end])), text.size() - end);
            if (end + length - start > kMaxEncodedWordBytes) break;
            end += length;
        }
        words.push_back("=?UTF-8?B?" + encodeBase64(text.substr(start, end - start), 0) + "?=");
        start = end;
    }
    return words;
}

// The characters of an atom (RFC 5322 atext).
bool isAtomChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// A display name as it goes in an address header, in pieces a fold may go
// between (RFC 2047, section 5): ASCII names as atoms, or as one quoted
// string when they hold other signs; in other names each run of words that
// are not atoms becomes encoded words, and the atoms between stay plain.
// Readers ignore the blanks between two encoded words but some keep them in
// a name: a blank is only ever inside an encoded word or between a plain
// word and another word, so both read the same name.
std::vector<std::string> phraseTokens(std::string_view name) {
    const auto isAtom = [](std::string_view word) {
        return !word.empty() && word.find("=?") == std::string_view::npos &&
               std::all_of(word.begin(), word.end(), isAtomChar);
    };
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t blank = std::min(name.find(' ', at), name.size());
        if (blank > at) words.push_back(name.substr(at, blank - at));
        at = blank + 1;
    }
    if (isPrintableAscii(name) && !std::all_of(words.begin(), words.end(), isAtom)) {
        std::string quoted = "\"";
        for (const char c : name) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return {quoted + "\""};
    }
    std::vector<std::string> tokens;
    std::string run;  // words to encode, with the blanks between them
    const auto endRun = [&] {
        if (run.empty()) return;
        for (std::string& word : encodedWords(run)) tokens.push_back(std::move(word));
        run.clear();
    };
    for (const std::string_view word : words) {
        if (isAtom(word)) {
            endRun();
            tokens.emplace_back(word);
        } else {
            if (!run.empty()) run += ' ';
            run += word;
        }
    }
    endRun();
    return tokens;
}

// One mailbox as written in the settings ("a@b", "Name <a@b>" or
// "\"Name\" <a@b>") in the pieces of its header: the display name's, then
// the address in angle brackets; a bare address as it is.
std::vector<std::string> mailboxTokens(std::string_view mailbox) {
    const std::size_t open = mailbox.rfind('<');
    const std::size_t close = mailbox.rfind('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return {Trim(mailbox)};
    std::string name = Trim(mailbox.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        // A quoted name is taken back to its text before it is written again.
        std::string plain;
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            if (name[i] == '\\' && i + 2 < name.size()) ++i;
            plain += name[i];
        }
        name = Trim(plain);
    }
    std::vector<std::string> tokens =
        name.empty() ? std::vector<std::string>{} : phraseTokens(name);
    tokens.push_back("<" + Trim(mailbox.substr(open + 1, close - open - 1)) + ">");
    return tokens;
}

// An address list, folded before a piece that would pass 78 characters.
std::string addressHeader(std::string_view name, const std::vector<std::string>& addresses) {
    std::string out(name);
    out += ":";
    std::size_t lineLength = out.size();
    bool first = true;  // the header's name is never left alone on its line
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::vector<std::string> tokens = mailboxTokens(addresses[i]);
        if (i + 1 < addresses.size()) tokens.back() += ",";
        for (const std::string& token : tokens) {
            const std::size_t needed = 1 + token.size();
            if (!std::exchange(first, false) && lineLength + needed > 78) {
                out += kCrLf;
                lineLength = 0;
            }
            out += " " + token;
            lineLength += needed;
        }
    }
    return out + std::string(kCrLf);
}

// A parameter value: quoted ASCII, or RFC 2231 percent-encoded UTF-8.
std::string fileParameter(std::string_view name, std::string_view value) {
    std::string out(name);
    if (isPrintableAscii(value)) {
        out += "=\"";
        for (const char c : value) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    out += "*=UTF-8''";
    for (const unsigned char c : value) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
        }
    }
    return out;
}

std::string senderDomain(std::string_view from) {
    const std::size_t at = from.rfind('@');
    std::string domain = at == std::string_view::npos ? "" : std::string(from.substr(at + 1));
    if (!domain.empty() && domain.back() == '>') domain.pop_back();
    return domain.empty() || !isPrintableAscii(domain) ? "corvana.invalid" : domain;
}

}  // namespace

std::string rfc5322Date(Date date, int utcOffsetMinutes) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateParts p = splitDate(date);
    const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    std::string out = std::string(kDays[Weekday(date) - 1]) + ", " + std::to_string(p.day) + " " +
                      kMonths[p.month - 1] + " " + std::to_string(p.year) + " " +
                      twoDigits(p.hour) + ":" + twoDigits(p.minute) + ":" + twoDigits(p.second) +
                      " " + (utcOffsetMinutes < 0 ? "-" : "+") + twoDigits(offset / 60) +
                      twoDigits(offset % 60);
    return out;
}

std::string encodeBase64(std::string_view bytes, std::size_t lineLength) {
    std::string out;
    appendBase64(out, bytes, lineLength);
    return out;
}

void appendBase64(std::string& out, std::string_view bytes, std::size_t lineLength) {
    // The text is sized first and filled in place: a record file of megabytes
    // goes through here at every mailing.
    const std::size_t chars = (bytes.size() + 2) / 3 * 4;
    const std::size_t breaks = lineLength > 0 && chars > 0 ? (chars - 1) / lineLength : 0;
    const std::size_t start = out.size();
    out.resize(start + chars + breaks * kCrLf.size());
    char* at = out.data() + start;
    std::size_t column = 0;
    auto put = [&](char c) {
        if (lineLength > 0 && column == lineLength) {
            *at++ = '\r';
            *at++ = '\n';
            column = 0;
        }
        *at++ = c;
        ++column;
    };
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        put(kBase64Alphabet[n >> 18 & 0x3F]);
        put(kBase64Alphabet[n >> 12 & 0x3F]);
        put(kBase64Alphabet[n >> 6 & 0x3F]);
        put(kBase64Alphabet[n & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        put(kBase64Alphabet[n >> 18 & 0x3F]);
        put(kBase64Alphabet[n >> 12 & 0x3F]);
        put(rest == 2 ? kBase64Alphabet[n >> 6 & 0x3F] : '=');
        put('=');
    }
}

std::string encodeQuotedPrintable(std::string_view text) {
    std::string out;
    std::size_t lineStart = 0;
    while (true) {
        const std::size_t lineEnd = text.find(kCrLf, lineStart);
        const std::string_view line =
            text.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                     : lineEnd - lineStart);
        std::string current;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            const bool last = i + 1 == line.size();
            // A blank before a line end would be lost by transports that trim lines.
            const bool literal =
                (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
            std::string token;
            if (literal) {
                token = static_cast<char>(c);
            } else {
                token = {'=', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
            }
            // A soft break takes one character ('='), except after the last token.
            const std::size_t limit = last ? kMaxEncodedLine : kMaxEncodedLine - 1;
            if (current.size() + token.size() > limit) {
                out += current;
                out += "=\r\n";
                current.clear();
            }
            current += token;
        }
        out += current;
        if (lineEnd == std::string_view::npos) break;
        out += kCrLf;
        lineStart = lineEnd + kCrLf.size();
    }
    return out;
}

std::string encodeHeaderText(std::string_view text) {
    if (isPrintableAscii(text) && text.find("=?") == std::string_view::npos)
        return std::string(text);
    // Words end on character boundaries: a character is never split across words.
    std::string out;
    for (const std::string& word : encodedWords(text)) {
        if (!out.empty()) out += "\r\n ";
        out += word;
    }
    return out;
}

MessageStamp currentStamp(std::string_view from) {
    MessageStamp stamp;
    stamp.date = Now();
    stamp.utcOffsetMinutes = localUtcOffsetMinutes();
    stamp.messageId =
        randomHex(16) + "." + std::to_string(std::time(nullptr)) + "@" + senderDomain(from);
    // "=_" never occurs in base64 or quoted-printable output.
    stamp.boundary = "=_corvana_" + randomHex(24);
    return stamp;
}

std::string composeMessage(const MailMessage& message, const MessageStamp& stamp) {
    const std::string delimiter = "--" + stamp.boundary;
    std::string out;
    // Room for the attachments in base64 at the start: a record file of
    // megabytes is then never held twice while the message grows.
    std::size_t room = 4096 + message.textBody.size() * 3;
    for (const Attachment& attachment : message.attachments)
        room += attachment.data.size() / 57 * 78 + 1024;
    out.reserve(room);
    out += "Date: " + rfc5322Date(stamp.date, stamp.utcOffsetMinutes) + "\r\n";
    out += addressHeader("From", {message.from});
    // The header is optional; an empty list is refused before sending anyway.
    if (!message.to.empty()) out += addressHeader("To", message.to);
    out += "Subject: " + encodeHeaderText(message.subject) + "\r\n";
    out += "Message-ID: <" + stamp.messageId + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + stamp.boundary + "\"\r\n";
    out += "\r\n";
    out += "This is a multi-part message in MIME format.\r\n";

    out += delimiter + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n";
    out += "\r\n";
    out += encodeQuotedPrintable(message.textBody) + "\r\n";

    for (const Attachment& attachment : message.attachments) {
        out += delimiter + "\r\n";
        out += "Content-Type: " + attachment.contentType + "; " +
               fileParameter("name", attachment.fileName) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; " +
               fileParameter("filename", attachment.fileName) + "\r\n";
        out += "\r\n";
        appendBase64(out, attachment.data);
        out += "\r\n";
    }
    out += delimiter + "--\r\n";
    return out;
}

}  // namespace corwin::exporter::mail
