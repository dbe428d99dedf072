/*
 * Tests the record mail the exporter builds and sends: how the recipient list is split, the fixed
 * 31-line body with its contact block and build-time date, the assembled message and its
 * attachment, failure on an unreadable record file, reading the [SetUp.Mail] settings, the SHA-256
 * helper and the Message-ID. Most tests call the pure builders directly. The send tests give
 * sendRecordMail a fake MailTransport that counts or captures what it is handed. Tests that fix
 * the clock or the install root put them back in TearDown or a scope guard, so later tests see the
 * real clock and root again.
 */
#include "exporter/mail/record_mail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "exporter/mail/mail_settings.h"
#include "exporter/mail/sha256.h"
#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/date_text.h"

namespace corwin::exporter::mail {
namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

using test_support::splitCrLf;

TEST(Recipients, SplitOnSemicolonsAndCommas) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a@example.com; b@example.com", {"a@example.com", "b@example.com"}},
        {"  solo@example.com  ", {"solo@example.com"}},
        {"a@example.com,b@example.com ;c@example.com",
         {"a@example.com", "b@example.com", "c@example.com"}},
        {";; a@example.com , ,", {"a@example.com"}},
        {"", {}},
        {" ; , ", {}},
    };
    for (const auto& [mailTo, expected] : cases)
        EXPECT_EQ(splitRecipients(mailTo), expected) << mailTo;
}

// Comparing the whole vector pins each of the 31 lines, including the trailing spaces on the
// notice lines and the seven empty lines after the sender line, so any change of wording or
// spacing fails here.
TEST(RecordMailBody, KeepsTheFixedTextsExactly) {
    const std::vector<std::string> expected = {
        "Sistema automatizado de envío de Archivos vía eMail.",
        "",
        "Remitente: Oficina Norte",
        "Cliente: Industrias Ejemplo",
        "Envío del Archivo: DIVerivi.Zkm",
        "Creado el: FECHA",
        "",
        "Instrucciones:",
        "     Por favor guarde este archivo (DIVerivi.Zkm), en",
        "la computadora donde tiene instalado el sistema Corvana, en el",
        "Disco C: en la carpeta CorWin y dentro de ella en la carpeta ZKM",
        "(C:\\CorWin\\ZKM) para que Corvana pueda tener acceso y así poder utilizarlo.",
        "",
        "Corvana Sistemas 2031, sistemas de nómina y control de asistencia.",
        "Enviado por nomina@example.com desde el equipo vm.",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "NO es necesario que usted responda o re envíe el correo, Gracias.",
        "",
        "La información de  este correo es de carácter CONFIDENCIAL y PRIVADO ",
        "y es propiedad del remitente: Oficina Norte.",
        "La privacidad  de esta comunicación goza de protección legal. ",
        "Cualquier revisión, retransmisión, difusión o cualquier otro uso de este correo, ",
        "por personas o entidades distintas a las del destinatario legítimo, queda ",
        "expresamente prohibida. Si usted ha recibido este mensaje por error, por favor ",
        "avise inmediatamente al remitente contestando y eliminando este correo.",
    };
    // The date text and the year are arguments, so "FECHA" and 2031 show up verbatim; the year
    // lands in the maker's line. The contact block here is the one line senderLine makes, taking
    // the address from inside the angle brackets and naming the given host "vm".
    EXPECT_EQ(recordMailBodyLines("Oficina Norte", "Industrias Ejemplo", "FECHA", 2031,
                                  {senderLine("Nómina <nomina@example.com>", "vm")}),
              expected);
}

// The office's contact lines (Contacto=) take the place after the maker's
// line; without them the mail says who sent it, and names no phone, fax or
// made-up address. The closing texts keep their places whatever the count.
TEST(RecordMailBody, TheOfficesContactLinesOrTheSenderFollowTheMakersLine) {
    // Without contact lines the sender line names this machine, so its expected text is built from
    // localHostName rather than written out.
    const std::string host = localHostName();
    const struct {
        std::vector<std::string> contact;
        // The block is always eight lines: the contact lines first, then empty lines to fill it,
        // so six contact lines leave two empties.
        std::vector<std::string> block;  // lines 15 to 22
    } cases[] = {
        {{},
         {"Enviado por envios@example.com desde el equipo " + host + ".", "", "", "", "", "", "",
          ""}},
        {{"Nómina Central: 55 1234 5678"},
         {"Nómina Central: 55 1234 5678", "", "", "", "", "", "", ""}},
        {{"Oficina de Nómina", "Tel. 55 1234 5678", "nomina@empresa.mx"},
         {"Oficina de Nómina", "Tel. 55 1234 5678", "nomina@empresa.mx", "", "", "", "", ""}},
        {{"1", "2", "3", "4", "5", "6"}, {"1", "2", "3", "4", "5", "6", "", ""}},
    };
    MailSettings settings;
    settings.user = "envios@example.com";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contact.size());
        // The client is the second field, as the "Cliente: Cliente" line checked further down
        // shows.
        RecordMailFields fields{"a@example.com", "Cliente", "Remitente"};
        fields.contact = c.contact;
        const std::vector<std::string> lines =
            splitCrLf(buildRecordMail(settings, fields, {}).textBody);
        // Whatever the contact count, the body stays 31 lines, so the fixed texts keep their
        // indexes: 13 for the maker's line and 22 for the closing request.
        ASSERT_EQ(lines.size(), 31u);
        EXPECT_EQ(lines[13].rfind("Corvana Sistemas ", 0), 0u) << lines[13];
        // Indexes 14 to 21 are the eight lines of the block.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 14, lines.begin() + 22), c.block);
        EXPECT_EQ(lines[22], "NO es necesario que usted responda o re envíe el correo, Gracias.");
        // No line anywhere may carry a phone label or a support address.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("Teléfono"), std::string::npos);
            EXPECT_EQ(line.find("soporte@"), std::string::npos);
        }
    }
}

TEST(RecordMailBody, EmptyNamesLeaveTheLabelsBare) {
    // Empty names still give 31 lines; each label keeps its trailing space or point with nothing
    // before it.
    const std::vector<std::string> lines = recordMailBodyLines("", "", "FECHA", 2031, {});
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[2], "Remitente: ");
    EXPECT_EQ(lines[3], "Cliente: ");
    EXPECT_EQ(lines[25], "y es propiedad del remitente: .");
}

class RecordMailClock : public testing::Test {
  protected:
    // Clearing the fixed clock in TearDown still happens when an assertion fails, so no later test
    // inherits a frozen time.
    void TearDown() override { setFixedNow(std::nullopt); }
};

TEST_F(RecordMailClock, BodyIsDatedWhenBuiltAndJoinedByCrLf) {
    // The fields run year, month, day, hour, minute, second; 15:04:05 shows as 03:04:05 p. m.
    // below.
    const Date first = makeDate({2031, 3, 21, 15, 4, 5});
    setFixedNow(first);
    // recordMailBody reads the fixed moment at the call and joins the lines with CR LF, with none
    // after the last one.
    const std::string body = recordMailBody("S", "C", {"Contacto"});
    const std::vector<std::string> lines = splitCrLf(body);
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_NE(body.substr(body.size() - 2), "\r\n");
    // The body equals the line builder fed with Fechador's text for the same moment and that
    // moment's year, 2031.
    EXPECT_EQ(lines, recordMailBodyLines("S", "C", toolbox::Fechador(first, "E", "", true, true),
                                         2031, {"Contacto"}));
    // Long Spanish date, no city, the time with its marker, a closing point.
    EXPECT_EQ(lines[5], "Creado el: viernes, 21 de marzo de 2031 @ 03:04:05 p. m..");

    // A second moment shows that the date and the maker's year follow the clock at each call.
    setFixedNow(makeDate({2032, 1, 2, 9, 0, 1}));
    const std::vector<std::string> later = splitCrLf(recordMailBody("S", "C", {}));
    EXPECT_EQ(later[5], "Creado el: viernes, 2 de enero de 2032 @ 09:00:01 a. m..");
    EXPECT_NE(later[13].find("2032"), std::string::npos);
}

TEST(BuildRecordMail, AddressesTheMessageAndAttachesTheRecordFile) {
    TempFolder folder;
    std::string bytes;
    // All 256 byte values plus CR LF, so the attachment must carry the file's bytes with no text
    // conversion.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    const fs::path record = folder.file("DIVerivi.Zkm", bytes + "\r\nlinea 2\r\n");
    MailSettings settings;
    settings.user = "nomina@example.com";

    // The recipient string is split as splitRecipients does, and the sender is the settings' user.
    const MailMessage message =
        buildRecordMail(settings, {"a@example.com; b@example.com", "Cliente", "Remitente"}, record);
    EXPECT_EQ(message.from, "nomina@example.com");
    EXPECT_EQ(message.to, (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_EQ(message.subject, "Envío de Archivo de Pre Nómina");
    // The period follows the subject's own words.
    RecordMailFields dated{"a@example.com", "Cliente", "Remitente"};
    // The period is appended to the subject as is, so it carries its own leading space and dash.
    dated.period = " — del 13/12/2026 al 14/12/2026";
    EXPECT_EQ(buildRecordMail(settings, dated, {}).subject,
              "Envío de Archivo de Pre Nómina — del 13/12/2026 al 14/12/2026");
    EXPECT_EQ(splitCrLf(message.textBody)[3], "Cliente: Cliente");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "DIVerivi.Zkm");
    EXPECT_EQ(message.attachments[0].data, bytes + "\r\nlinea 2\r\n");

    // An empty path means no attachment, while a path to a missing file throws VbError with
    // FileNotFound.
    EXPECT_TRUE(buildRecordMail(settings, {}, fs::path()).attachments.empty());

    // number stays 0 if nothing is thrown, so the check below fails in that case too.
    int number = 0;
    try {
        buildRecordMail(settings, {}, folder.path() / "ausente.Txt");
    } catch (const VbError& e) {
        number = e.number();
    }
    EXPECT_EQ(number, err::FileNotFound);
}

TEST(SendRecordMail, ARecordFileThatCannotBeReadIsTheMailsFailureAndNothingIsSent) {
    // Login always succeeds, so the only thing that can fail is reading the record file, and sends
    // counts whether a message went out anyway.
    struct CountingTransport : MailTransport {
        int sends = 0;
        SendResult send(const MailSettings&, const std::vector<std::string>&, const std::string&,
                        const std::string&, const OnAccepted&) override {
            ++sends;
            return SendResult::success();
        }
        SendResult login(const MailSettings&) override { return SendResult::success(); }
    } transport;
    TempFolder folder;
    MailSettings settings;
    settings.user = "nomina@example.com";

    // sendRecordMail turns the read error into a failure inside the SendResult instead of
    // throwing; its description is the error's text, ": " and the path.
    const SendResult result = sendRecordMail(transport, settings, {"a@example.com", "C", "O"},
                                             folder.path() / "ausente.Txt", nullptr);
    EXPECT_FALSE(result.sent());
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->number, err::FileNotFound);
    EXPECT_EQ(result.failure->description, errorDescription(err::FileNotFound) + ": " +
                                               (folder.path() / "ausente.Txt").string());
    EXPECT_EQ(transport.sends, 0);
}

// The account settings, from a file saved as Windows-1252 or as UTF-8: the
// sealed password holds characters above 127, which both must give back.
TEST(MailSettingsFile, ReadsSectionSetUpMail) {
    TempFolder folder;
    const std::string sealed = toolbox::Encripta("clave-Secreta9");
    // The sealed form must hold bytes above 127, or the Windows-1252 and UTF-8 copies below would
    // be the same bytes and prove nothing.
    ASSERT_FALSE(isAscii(sealed));
    // The Servidor under [SetUp.System] must be ignored, and the spaces around the key and value
    // of "Servidor = correo.example.com " are trimmed.
    const std::string body =
        "[SetUp.System]\r\nServidor=otro\r\n[SetUp.Mail]\r\n"
        "Servidor = correo.example.com \r\nPuerto=2465\r\n"
        "Usuario=nomina@example.com\r\nClave=" +
        sealed + "\r\nCA=/etc/corwin/ca.pem\r\n";
    // The same text saved once as Windows-1252 bytes and once as UTF-8 must give back the same
    // sealed string.
    for (const std::string& bytes : {utf8ToCp1252(body), body}) {
        const MailSettings s = readMailSettings(folder.file("CorSetUp.Ini", bytes));
        EXPECT_EQ(s.server, "correo.example.com");
        EXPECT_EQ(s.port, 2465);
        EXPECT_EQ(s.user, "nomina@example.com");
        EXPECT_EQ(s.sealedPassword, sealed);
        EXPECT_EQ(toolbox::DesEncripta(s.sealedPassword), "clave-Secreta9");
        EXPECT_EQ(s.caFile, "/etc/corwin/ca.pem");
    }
}

TEST(MailSettingsFile, MissingKeysAndBadPorts) {
    TempFolder folder;
    // A file that does not exist gives empty strings and port 465.
    const MailSettings missing = readMailSettings(folder.path() / "none.ini");
    EXPECT_EQ(missing.server, "");
    EXPECT_EQ(missing.port, 465);
    EXPECT_EQ(missing.sealedPassword, "");
    EXPECT_EQ(missing.caFile, "");

    // An empty Puerto falls back to 465; a value outside 0..65535 or not a whole number, such as
    // "65536", "46x" or "-1", reads as 0.
    const std::vector<std::pair<std::string, int>> ports = {
        {"", 465}, {"25", 25}, {"65535", 65535}, {"0", 0}, {"65536", 0}, {"46x", 0}, {"-1", 0}};
    for (const auto& [text, port] : ports) {
        const fs::path ini = folder.file("p.ini", "[SetUp.Mail]\r\nPuerto=" + text + "\r\n");
        EXPECT_EQ(readMailSettings(ini).port, port) << text;
    }
}

// Cifrado picks the way in and, only where Puerto is not set, the port; a
// value that is neither TLS nor STARTTLS is named and the mail goes with TLS.
TEST(MailSettingsFile, CifradoAndItsPortDefault) {
    TempFolder folder;
    const struct {
        std::string keys;
        MailEncryption encryption;
        int port;
        std::string bad;
    } cases[] = {
        {"", MailEncryption::Tls, 465, ""},
        {"Cifrado=TLS\r\n", MailEncryption::Tls, 465, ""},
        {"Cifrado= starttls \r\n", MailEncryption::StartTls, 587, ""},
        {"Cifrado=STARTTLS\r\nPuerto=2525\r\n", MailEncryption::StartTls, 2525, ""},
        {"Cifrado=TLS\r\nPuerto=587\r\n", MailEncryption::Tls, 587, ""},
        {"Cifrado=SSL\r\n", MailEncryption::Tls, 465, "SSL"},
    };
    // Cifrado is trimmed and read without regard to case; STARTTLS moves the default port to 587
    // only when Puerto is absent, and an unknown value such as "SSL" is kept in badEncryption
    // while TLS is used.
    for (const auto& c : cases) {
        const MailSettings s =
            readMailSettings(folder.file("c.ini", "[SetUp.Mail]\r\n" + c.keys));
        EXPECT_EQ(s.encryption, c.encryption) << c.keys;
        EXPECT_EQ(s.port, c.port) << c.keys;
        EXPECT_EQ(s.badEncryption, c.bad) << c.keys;
        // badEncryptionText is empty for a known value; otherwise it names the bad setting and
        // both accepted ones.
        const std::string text = badEncryptionText(s);
        if (c.bad.empty()) {
            EXPECT_EQ(text, "") << c.keys;
        } else {
            EXPECT_NE(text.find("Cifrado=SSL"), std::string::npos) << text;
            EXPECT_NE(text.find("Cifrado=TLS o Cifrado=STARTTLS"), std::string::npos) << text;
        }
    }
}

TEST(Sha256, MatchesTheStandardsExamplesAcrossBlockBoundaries) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the last block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The message shows only the input's size, since the million-byte case would flood the output.
    for (const auto& [bytes, digest] : cases) EXPECT_EQ(sha256Hex(bytes), digest) << bytes.size();
}

// The Message-ID of every message the record mail sends.
struct CapturingTransport : MailTransport {
    // One entry per send call, in call order.
    std::vector<std::string> messageIds;
    SendResult send(const MailSettings&, const std::vector<std::string>&, const std::string&,
                    const std::string& message, const OnAccepted& accepted) override {
        // The header is looked for after a CR LF, so it must follow another header line.
        const std::size_t at = message.find("\r\nMessage-ID: <");
        const std::size_t end = message.find(">\r\n", at);
        // Offset 15 is the length of "\r\nMessage-ID: <", so the stored id has no angle brackets;
        // a message without the header still adds an entry, keeping the count equal to the sends.
        messageIds.push_back(at == std::string::npos || end == std::string::npos
                                 ? "<no Message-ID>"
                                 : message.substr(at + 15, end - at - 15));
        // Acceptance is reported only when a callback was given.
        if (accepted) accepted();
        return SendResult::success();
    }
    SendResult login(const MailSettings&) override { return SendResult::success(); }
};

// The id depends on the file's bytes and the install root, not on the moment of sending: the first
// two sends differ only in time and must match.
TEST(RecordMessageId, TheSameFileFromTheSameInstallationIsTheSameMessage) {
    TempFolder folder;
    const fs::path rootA = folder.path() / "a";
    const fs::path rootB = folder.path() / "b";
    const fs::path file = folder.path() / "DIVerivi.Zkm";
    const fs::path other = folder.path() / "Otro.Zkm";
    test_support::putBytes(file, "linea uno\r\nlinea dos\r\n");
    test_support::putBytes(other, "linea uno\r\nlinea tres\r\n");
    MailSettings settings;
    settings.user = "nomina@example.com";
    const RecordMailFields fields{"a@example.com", "C", "O"};

    // Built at different moments, as a run and the run after it would.
    const auto restore = onScopeExit([previous = installRoot()] {
        setInstallRoot(previous);
        setFixedNow(std::nullopt);
    });
    CapturingTransport transport;
    // Root and moment are set before each send because the id is made inside sendRecordMail.
    const auto send = [&](const fs::path& root, const fs::path& recordFile, Date moment) {
        setInstallRoot(root);
        setFixedNow(moment);
        EXPECT_TRUE(sendRecordMail(transport, settings, fields, recordFile, nullptr).sent());
    };
    send(rootA, file, makeDate({2031, 3, 21, 8, 0, 0}));
    send(rootA, file, makeDate({2031, 3, 22, 9, 30, 0}));
    send(rootA, other, makeDate({2031, 3, 22, 9, 30, 0}));
    send(rootB, file, makeDate({2031, 3, 22, 9, 30, 0}));

    ASSERT_EQ(transport.messageIds.size(), 4u);
    const std::vector<std::string>& ids = transport.messageIds;
    EXPECT_EQ(ids[0], ids[1]);
    // recordMessageId from the file's bytes and the root gives the very id that was sent.
    EXPECT_EQ(ids[0], recordMessageId("linea uno\r\nlinea dos\r\n", rootA));
    EXPECT_NE(ids[0], ids[2]) << "another file";
    EXPECT_NE(ids[0], ids[3]) << "another installation";
    // RFC 5322 msg-id: dot-atom-text "@" dot-atom-text.
    const std::regex dotAtom(
        R"([A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*)");
    // Each id is split at its first '@' into a left and a right part, and both must match the
    // pattern.
    for (const std::string& id : ids) {
        const std::size_t at = id.find('@');
        ASSERT_NE(at, std::string::npos) << id;
        EXPECT_TRUE(std::regex_match(id.substr(0, at), dotAtom)) << id;
        EXPECT_TRUE(std::regex_match(id.substr(at + 1), dotAtom)) << id;
    }
}

}  // namespace
}  // namespace corwin::exporter::mail
