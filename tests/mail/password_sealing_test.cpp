// Sealing the mail password into the configuration file: the line written
// unseals to the password through the exporter's own reader, every other byte
// of the file stays, and a password that would not come back is refused with
// the file untouched.

#include "exporter/mail/password_sealing.h"

#include <sys/stat.h>

#include <string>

#include "exporter/mail/mail_settings.h"
#include "runtime/text.h"
#include "tests/support/test_support.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::mail {
namespace {

namespace fs = std::filesystem;

// What the exporter unseals from the file's Clave.
std::string unsealedFrom(const fs::path& file) {
    return toolbox::DesEncripta(readMailSettings(file, {}).sealedPassword);
}

// The bytes of Clave's value as a Windows-1252 file holds them.
std::string sealedBytes(std::string_view password) {
    return utf8ToCp1252(toolbox::Encripta(password));
}

// Windows-1252 bytes outside the mail section ("Peña", "€"), CR LF lines and a
// comment, so any rewrite of the other lines shows.
const std::string kHead =
    "; Configuraci\xF3n\r\n[SetUp]\r\nNombre=Pe\xF1" "a \x80 \r\n\r\n[SetUp.Mail]\r\n"
    "Servidor=127.0.0.1\r\n";
const std::string kTail = "Usuario=ana@example.com\r\n\r\n[Otro]\r\nClave=no se toca\r\n";

TEST(PasswordSealing, EveryPasswordOfTheTableUnsealsBackThroughTheReader) {
    test_support::TempFolder folder("seal");
    // Clave2026 and "b" seal to text with a soft hyphen, C1 controls or DEL,
    // which a copy from a terminal drops; the file holds them as they are.
    for (const char* password : {"Clave2026", "b", "con espacios dentro", " al borde ",
                                 "\xC2\xB0" "C\xC2\xB1" "5 \xC2\xB5", "\"entre comillas\"",
                                 "'x'", "~~~~", "a;b=c[d]", "\xE2\x82\xAC" "uro"}) {
        const fs::path file = folder.file("CorSetUp.Ini", kHead + "Clave=viejo\r\n" + kTail);
        const SealOutcome outcome = sealPasswordInto(file, password);
        ASSERT_TRUE(outcome) << password << ": " << outcome.refusal;
        EXPECT_EQ(unsealedFrom(file), password);
        EXPECT_EQ(test_support::bytesOf(file),
                  kHead + "Clave=" + sealedBytes(password) + "\r\n" + kTail)
            << password;
    }
}

TEST(PasswordSealing, TheSectionAndTheKeyAreMadeWhenMissingAndTheModeStays) {
    test_support::TempFolder folder("seal");
    const struct {
        const char* name;
        std::string before;
    } cases[] = {
        {"no [SetUp.Mail]", "[SetUp]\r\nNombre=Pe\xF1" "a\r\n"},
        {"[SetUp.Mail] without Clave", "[SetUp]\r\nNombre=Pe\xF1" "a\r\n[SetUp.Mail]\r\nUsuario=x\r\n"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        const fs::path file = folder.file("CorSetUp.Ini", c.before);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        ASSERT_TRUE(sealPasswordInto(file, "Clave2026")) << c.name;
        const std::string after = test_support::bytesOf(file);
        EXPECT_EQ(after.substr(0, c.before.size()), c.before) << c.name;
        EXPECT_NE(after.find("Clave=" + sealedBytes("Clave2026") + "\r\n"), std::string::npos)
            << c.name;
        EXPECT_EQ(unsealedFrom(file), "Clave2026") << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
        // The original's other byte in Windows-1252 stays a single byte.
        if (!c.before.empty()) {
            EXPECT_NE(after.find("Pe\xF1" "a"), std::string::npos) << c.name;
        }
    }
}

TEST(PasswordSealing, APasswordThatWouldNotComeBackIsRefusedAndTheFileStays) {
    test_support::TempFolder folder("seal");
    const std::string before = kHead + "Clave=viejo\r\n" + kTail;
    const struct {
        std::string password;
        const char* reason;  // part of the refusal
    } cases[] = {
        // Accented small letters go beyond the cipher's set.
        {"Contrase\xC3\xB1" "a", "U+00F1 '\xC3\xB1' en la posición 9"},
        {"\xC3\xA1rbol", "U+00E1"},
        {"caf\xC3\xA9", "U+00E9"},
        {"\xE4\xB8\xAD", "sin código en Windows-1252"},
        {"", "vacía"},
        {"dos\nlineas", "salto de línea"},
        {std::string("con\0nul", 7), "NUL"},
        {"\xFF\xFE", "no es texto UTF-8"},
        {std::string(255, 'a'), "254 caracteres"},
    };
    for (const auto& c : cases) {
        const fs::path file = folder.file("CorSetUp.Ini", before);
        const SealOutcome outcome = sealPasswordInto(file, c.password);
        EXPECT_FALSE(outcome) << c.password;
        EXPECT_NE(outcome.refusal.find(c.reason), std::string::npos) << outcome.refusal;
        EXPECT_EQ(test_support::bytesOf(file), before) << c.password;
    }
    EXPECT_FALSE(sealPasswordInto(folder / "Falta.Ini", "Clave2026"));
    EXPECT_FALSE(fs::exists(folder / "Falta.Ini"));
}

TEST(PasswordSealing, ClaveArchivoIsNamedAsWinningOverTheSealedPassword) {
    test_support::TempFolder folder("seal");
    const fs::path file =
        folder.file("CorSetUp.Ini", "[SetUp.Mail]\r\nClaveArchivo=/etc/corwin/clave\r\n");
    const SealOutcome outcome = sealPasswordInto(file, "Clave2026");
    ASSERT_TRUE(outcome) << outcome.refusal;
    EXPECT_NE(outcome.overriddenBy.find("ClaveArchivo"), std::string::npos);
    EXPECT_EQ(unsealedFrom(file), "Clave2026");
}

}  // namespace
}  // namespace corwin::exporter::mail
