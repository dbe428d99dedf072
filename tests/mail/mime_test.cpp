/*
 * Checks the mail MIME encoders against worked expectations: base64 wrapped at 76 characters,
 * quoted-printable with soft breaks, encoded-word headers, RFC 5322 dates and whole composed
 * messages. The two local helpers decode the way a receiving agent does. That lets the round-trip
 * tests compare the decoded bytes with the input instead of matching only encoded text. The last
 * test writes a composed message to a temporary file and has Python's email package parse it. It
 * then checks that display names and the subject come back intact and that no header defects are
 * reported.
 */
#include "exporter/mail/mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/text.h"
#include "tests/support/test_support.h"
#include "tests/tools/program_runs.h"

namespace corwin::exporter::mail {
namespace {

using test_support::splitCrLf;

// Decodes quoted-printable as a receiving agent does: soft breaks removed,
// =XX resolved, hard breaks kept as CR LF.
std::string decodeQuotedPrintable(const std::string& encoded) {
    // Maps only digits and uppercase A–F, the form the expected encoder output uses (=C3, =AD,
    // =3D).
    auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    std::string out;
    // Each element is one encoded line without its CR LF, so soft and hard breaks are judged line
    // by line.
    const std::vector<std::string> lines = splitCrLf(encoded);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        // A trailing '=' is a soft break: the line continues on the next one and no line end is
        // written.
        const bool soft = !line.empty() && line.back() == '=';
        // The trailing '=' is left out of the scan so it is not read as the start of an =XX
        // escape.
        const std::size_t length = soft ? line.size() - 1 : line.size();
        for (std::size_t i = 0; i < length; ++i) {
            if (line[i] == '=') {
                // Expects every '=' inside the line to be followed by two hex digits; i += 2 plus
                // the loop's ++i steps past all three characters.
                out += static_cast<char>(hex(line[i + 1]) * 16 + hex(line[i + 2]));
                i += 2;
            } else {
                out += line[i];
            }
        }
        // A hard break is restored between elements but not after the last one, so "a=\r\nb"
        // decodes to "ab" and "a\r\nb" to "a\r\nb".
        if (!soft && n + 1 < lines.size()) out += "\r\n";
    }
    return out;
}

// Adds 6 bits per alphabet character and emits a byte whenever 8 are pending; '=' padding and CR
// LF are not in the alphabet and are skipped. For "Zg==", Z=25 and g=32 give bits 1632 with 12
// pending; 1632 >> 4 is 102, the byte 'f'; the 4 leftover bits are dropped.
std::string decodeBase64(const std::string& encoded) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : encoded) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos) continue;
        // Old high bits are never cleared; they shift out of the unsigned value or are masked by
        // 0xFF, since only the low count+8 bits are read.
        bits = bits << 6 | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return out;
}

// The growing prefixes cover each padding case: one leftover byte gives "==", two give "=", three
// give none.
TEST(Base64, EncodesTheStandardVectors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE", 3), "AP/+"},
    };
    // The expected text is streamed as the failure message so a failing case can be identified.
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(encodeBase64(bytes), expected) << expected;

    std::string every;
    // 37 is odd and therefore coprime to 256, so i*37%256 runs through every byte value, each
    // three times in 768 steps.
    for (int i = 0; i < 256 * 3; ++i) every += static_cast<char>(i * 37 % 256);
    EXPECT_EQ(decodeBase64(encodeBase64(every)), every);
}

// 57 bytes make 19 groups of four, exactly 76 characters.
TEST(Base64, WrapsAt76CharactersWithCrLf) {
    // 57 bytes fill one line exactly; one more byte starts a second line.
    EXPECT_EQ(encodeBase64(std::string(57, 'a')).find("\r\n"), std::string::npos);
    const std::vector<std::string> lines = splitCrLf(encodeBase64(std::string(58, 'a')));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 76u);
    EXPECT_EQ(lines[1], "YQ==");
    // With a second argument of 0, 58 bytes are expected as all 20 groups (80 characters) on one
    // line.
    EXPECT_EQ(encodeBase64(std::string(58, 'a'), 0).size(), 80u);
    // Every line full but the last, whatever the length: a whole number of
    // lines, one more character, a bare three.
    for (const std::size_t size : {3u, 114u, 115u, 171u, 3000u}) {
        SCOPED_TRACE(size);
        const std::string bytes(size, 'b');
        const std::vector<std::string> all = splitCrLf(encodeBase64(bytes));
        // Ceiling division by 57: 115 gives 171/57 = 3 lines.
        ASSERT_EQ(all.size(), (size + 56) / 57);
        for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i].size(), 76u);
        // The leftover bytes round up to whole groups of four: for 115, 115 − 2*57 = 1 and
        // (1+2)/3*4 = 4.
        EXPECT_EQ(all.back().size(), (size - (all.size() - 1) * 57 + 2) / 3 * 4);
        EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
    }
}

// Blanks or tabs before a line end or at the very end are escaped; inner blanks stay. '=' is
// always escaped and each UTF-8 byte is escaped alone. A lone LF or CR is escaped so that only CR
// LF breaks a line.
TEST(QuotedPrintable, EncodesWhatCouldBeLostOrMisread) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"blank at end \r\nnext", "blank at end=20\r\nnext"},
        {"tab at end\t", "tab at end=09"},
        {"two  blanks  inside", "two  blanks  inside"},
        {"a=b", "a=3Db"},
        {"Envío", "Env=C3=ADo"},
        {"lone\nfeed and\rreturn", "lone=0Afeed and=0Dreturn"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(encodeQuotedPrintable(text), expected) << expected;
}

TEST(QuotedPrintable, BreaksLongLinesSoftlyWithoutSplittingAnEscape) {
    // 76 characters fit one line; at 77, 75 characters plus the soft-break '=' fill column 76 and
    // "xx" carries over.
    EXPECT_EQ(encodeQuotedPrintable(std::string(76, 'x')), std::string(76, 'x'));
    EXPECT_EQ(encodeQuotedPrintable(std::string(77, 'x')), std::string(75, 'x') + "=\r\n" + "xx");
    // The escape that would cross column 76 moves whole to the next line.
    EXPECT_EQ(encodeQuotedPrintable(std::string(74, 'x') + "óy"),
              std::string(74, 'x') + "=\r\n=C3=B3y");

    // Accented words, lines ending in three blanks before CR LF, a 300-character run and a final
    // blank together exercise every rule at once.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Revisión, retransmisión y difusión   \r\n";
    text += std::string(300, 'z') + " ";
    const std::string encoded = encodeQuotedPrintable(text);
    for (const std::string& line : splitCrLf(encoded)) {
        EXPECT_LE(line.size(), 76u);
        if (!line.empty()) {
            // A blank or tab at a line end could be stripped in transit, which is why each one
            // must be escaped.
            EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << line;
        }
    }
    // The round trip through the local decoder shows that soft breaks and escapes lose no bytes.
    EXPECT_EQ(decodeQuotedPrintable(encoded), text);
}

// ASCII text passes unchanged; anything else becomes one B-encoded UTF-8 word.
TEST(HeaderText, AsciiStaysAndOtherTextBecomesEncodedWords) {
    EXPECT_EQ(encodeHeaderText("Plain subject"), "Plain subject");
    EXPECT_EQ(encodeHeaderText("Envío de Archivo de Pre Nómina"),
              "=?UTF-8?B?RW52w61vIGRlIEFyY2hpdm8gZGUgUHJlIE7Ds21pbmE=?=");
    // Text that looks like an encoded word is encoded, so it is not decoded by mistake.
    EXPECT_EQ(encodeHeaderText("=?x?="), "=?UTF-8?B?PT94Pz0=?=");
}

// Folded words must each stay within 75 characters and start continuation lines with a blank. Each
// word's payload must decode to valid UTF-8 on its own, so no multi-byte character is split
// between words.
TEST(HeaderText, LongTextIsFoldedIntoWordsOfWholeCharacters) {
    const std::string text = "Año nuevo: señales ñandú — Año nuevo: señales ñandú — Año nuevo";
    const std::vector<std::string> words = splitCrLf(encodeHeaderText(text));
    ASSERT_GT(words.size(), 1u);
    std::string decoded;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (i > 0) {
            ASSERT_EQ(word.front(), ' ') << "folded line must start with a blank";
            word.erase(0, 1);
        }
        EXPECT_LE(word.size(), 75u);
        ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
        ASSERT_EQ(word.substr(word.size() - 2), "?=") << word;
        // Strips the 10-character "=?UTF-8?B?" prefix and the 2-character "?=" suffix.
        const std::string chunk = decodeBase64(word.substr(10, word.size() - 12));
        EXPECT_TRUE(isValidUtf8(chunk)) << "a character was cut in " << word;
        decoded += chunk;
    }
    EXPECT_EQ(decoded, text);
}

// The offset is in minutes: −360 gives −0600 and 330 gives +0530. −30 checks that the sign
// survives a zero hour. The day of month is not zero-padded ("7 Dec").
TEST(MessageDate, FollowsRfc5322) {
    const Date date = makeDate({2014, 3, 21, 15, 4, 5});
    EXPECT_EQ(rfc5322Date(date, -360), "Fri, 21 Mar 2014 15:04:05 -0600");
    EXPECT_EQ(rfc5322Date(date, 330), "Fri, 21 Mar 2014 15:04:05 +0530");
    EXPECT_EQ(rfc5322Date(makeDate({2031, 12, 7, 0, 0, 0}), 0), "Sun, 7 Dec 2031 00:00:00 +0000");
    EXPECT_EQ(rfc5322Date(date, -30), "Fri, 21 Mar 2014 15:04:05 -0030");
}

// A fixed stamp makes the output deterministic. The body's trailing blank comes out as "fin=20",
// and the closing delimiter is the boundary with "--" on both sides.
TEST(ComposeMessage, LaysOutHeadersTextPartAndAttachment) {
    MailMessage message;
    message.from = "nomina@example.com";
    message.to = {"a@example.com", "b@example.com"};
    message.subject = "Envío";
    message.textBody = "Hola\r\nfin ";
    message.attachments.push_back({"DIVerivi.Zkm", "abc\r\n"});
    // From the expected text, the stamp supplies the Date line, its offset in minutes, the
    // Message-ID without brackets, and the boundary.
    const MessageStamp stamp{makeDate({2014, 3, 21, 15, 4, 5}), -360, "id1@example.com", "=_b"};

    EXPECT_EQ(composeMessage(message, stamp),
              "Date: Fri, 21 Mar 2014 15:04:05 -0600\r\n"
              "From: nomina@example.com\r\n"
              "To: a@example.com, b@example.com\r\n"
              "Subject: =?UTF-8?B?RW52w61v?=\r\n"
              "Message-ID: <id1@example.com>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n"
              "\r\n"
              "This is a multi-part message in MIME format.\r\n"
              "--=_b\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n"
              "\r\n"
              "Hola\r\n"
              "fin=20\r\n"
              "--=_b\r\n"
              "Content-Type: application/octet-stream; name=\"DIVerivi.Zkm\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"DIVerivi.Zkm\"\r\n"
              "\r\n"
              "YWJjDQo=\r\n"
              "--=_b--\r\n");
}

// Two stamps taken back to back must differ in ID and boundary, and the ID must take the sender's
// domain. Eight recipients exceed one 78-character line, so To must fold.
TEST(ComposeMessage, FoldsLongRecipientListsAndStampsAreUnique) {
    MailMessage message;
    message.from = "nomina@example.com";
    for (int i = 0; i < 8; ++i)
        message.to.push_back("destinatario" + std::to_string(i) + "@example.com");
    const MessageStamp first = currentStamp(message.from);
    const MessageStamp second = currentStamp(message.from);
    EXPECT_NE(first.messageId, second.messageId);
    EXPECT_NE(first.boundary, second.boundary);
    EXPECT_NE(first.messageId.find("@example.com"), std::string::npos);

    const std::string composed = composeMessage(message, first);
    for (const std::string& line : splitCrLf(composed)) {
        EXPECT_LE(line.size(), 78u) << line;
        // Any CR or LF left inside an element after the CR LF split is a stray line end.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in: " << line;
    }
    EXPECT_NE(composed.find("destinatario7@example.com"), std::string::npos);
}

// Display names go out as a standard mail reader takes them back: plain
// atoms as they are, other ASCII quoted, anything else as encoded words; the
// subject with its period likewise; every line within 78 characters.
TEST(ComposeMessage, DisplayNamesAndTheSubjectReadBackThroughAMailParser) {
    MailMessage message;
    message.from = "Envíos Nómina Peña <envios@example.com>";
    message.to = {"\"Pérez Núñez, María José\" <a@example.com>",
                  "Ana Smith <b@example.com>",
                  "Smith, J. (Nómina) <c@example.com>",
                  "d@example.com",
                  "\"Lopez, Ana\" <f@example.com>",
                  "Oficina de Recursos Humanos y Nóminas de la Sucursal Centro Histórico "
                  "<e@example.com>"};
    message.subject = "Envío de Archivo de Pre Nómina — Norte, del 13/12/2026 al 14/12/2026";
    message.textBody = "Hola";
    const std::string composed = composeMessage(message, currentStamp(message.from));
    // The headers end at the first empty line.
    const std::string headers = composed.substr(0, composed.find("\r\n\r\n"));
    for (const std::string& line : splitCrLf(headers)) {
        EXPECT_LE(line.size(), 78u) << line;
        EXPECT_TRUE(isAscii(line)) << line;
    }

    test_support::TempFolder folder;
    const std::string file = folder.file("mensaje.eml", composed).string();
    const std::string script =
        "import sys\n"
        "from email import message_from_binary_file, policy\n"
        "m = message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
        "for name in ('From', 'To'):\n"
        "    for a in m[name].addresses:\n"
        "        print(name + '|' + a.display_name + '|' + a.addr_spec)\n"
        "print('Subject|' + m['Subject'])\n"
        "print('defects|%d' % sum(len(m[h].defects) for h in ('From', 'To', 'Subject')))\n";
    // PYTHONIOENCODING makes Python print UTF-8, so its output compares byte for byte with the
    // UTF-8 literals below.
    const test::Outcome parsed = test::runCaptured(
        "PYTHONIOENCODING=utf-8 /usr/bin/python3 -c " + test::shellQuote(script) + " " +
            test::shellQuote(file),
        "corwin_mime_parse");
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    std::vector<std::string> lines;
    // Splits the output on LF; a final newline leaves no empty last element, because at reaches
    // the end.
    for (std::size_t at = 0; at < parsed.out.size();) {
        const std::size_t end = parsed.out.find('\n', at);
        lines.push_back(parsed.out.substr(at, end - at));
        at = end == std::string::npos ? parsed.out.size() : end + 1;
    }
    // A bare address parses with an empty display name. "defects|0" requires that From, To and
    // Subject parsed without defects.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "From|Envíos Nómina Peña|envios@example.com",
                         "To|Pérez Núñez, María José|a@example.com",
                         "To|Ana Smith|b@example.com",
                         "To|Smith, J. (Nómina)|c@example.com",
                         "To||d@example.com",
                         "To|Lopez, Ana|f@example.com",
                         "To|Oficina de Recursos Humanos y Nóminas de la Sucursal Centro "
                         "Histórico|e@example.com",
                         "Subject|Envío de Archivo de Pre Nómina — Norte, del 13/12/2026 al "
                         "14/12/2026",
                         "defects|0",
                     }));
}

}  // namespace
}  // namespace corwin::exporter::mail
