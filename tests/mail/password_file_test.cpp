// The mail password from a file: the file's rules, which source wins, and the
// password reaching the loopback SMTP server's login byte for byte.

#include "exporter/mail/password_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "exporter/mail/record_mail.h"
#include "exporter/mail/smtp_transport.h"
#include "runtime/file_system.h"
#include "smtp_test_server.h"
#include "tests/support/test_support.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::mail {
namespace {

// Not the password of any account the tests use, and not ASCII.
constexpr const char* kFilePassword = "Contraseña€ñ";
// The uid that the ownership cases chown to; chown is tried only under root, so those cases are
// skipped otherwise.
constexpr uid_t kOtherUser = 65534;

// Defaults to owner-only read/write; a failed chmod ends only this helper, and the calling test
// goes on.
void putSecret(const fs::path& file, std::string_view bytes, mode_t mode = 0600) {
    test_support::putBytes(file, bytes);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

// Sets the install root for a test and puts the previous one back.
class RootAt {
  public:
    // Saves the current root before replacing it, so the destructor restores it; copying is
    // deleted so the restore runs once.
    explicit RootAt(const fs::path& root) : previous_(installRoot()) { setInstallRoot(root); }
    ~RootAt() { setInstallRoot(previous_); }
    RootAt(const RootAt&) = delete;
    RootAt& operator=(const RootAt&) = delete;

  private:
    fs::path previous_;
};

TEST(PasswordFile, FirstLineUnderTheOwnerAndPermissionRules) {
    test_support::TempFolder folder("password_file");
    const fs::path file = folder.path() / "clave del correo";
    // Each case builds what stands at the path, then states either the password read back or a
    // phrase the refusal must contain.
    const struct {
        const char* name;
        PasswordFileKind kind;
        // Makes the file (or what stands at its place); false: the case cannot be
        // set up by this user and is skipped.
        std::function<bool()> make;
        const char* password;  // expected when read, or nullptr when refused
        const char* rule;      // part of the refusal
    } cases[] = {
        {"non-ASCII, LF", PasswordFileKind::Configured,
         [&] { return putSecret(file, "Contraseña€ñ\nresto\n"), true; }, kFilePassword, ""},
        {"CR LF", PasswordFileKind::Configured,
         [&] { return putSecret(file, "Contraseña€ñ\r\nresto"), true; }, kFilePassword, ""},
        {"CR only, read-only file", PasswordFileKind::Configured,
         [&] { return putSecret(file, "a b\rc", 0400), true; }, "a b", ""},
        {"no line end, byte order mark", PasswordFileKind::Configured,
         [&] { return putSecret(file, "\xEF\xBB\xBF" "x\t y "), true; }, "x\t y ", ""},
        {"missing", PasswordFileKind::Configured, [] { return true; }, nullptr, ") no existe"},
        {"empty", PasswordFileKind::Configured, [&] { return putSecret(file, ""), true; },
         nullptr, "está vacío"},
        {"empty first line", PasswordFileKind::Configured,
         [&] { return putSecret(file, "\r\nsegunda"), true; }, nullptr, "vacía su primera línea"},
        {"group-readable", PasswordFileKind::Configured,
         [&] { return putSecret(file, "secreto\n", 0640), true; }, nullptr, "permisos 0640"},
        {"other-readable", PasswordFileKind::Configured,
         [&] { return putSecret(file, "secreto\n", 0604), true; }, nullptr, "permisos 0604"},
        {"group-writable", PasswordFileKind::Configured,
         [&] { return putSecret(file, "secreto\n", 0620), true; }, nullptr, "permisos 0620"},
        {"owned by another user", PasswordFileKind::Configured,
         [&] {
             // Chown needs root; under any other user the case reports false and is skipped.
             putSecret(file, "secreto\n");
             return ::getuid() == 0 && ::chown(file.c_str(), kOtherUser, kOtherUser) == 0;
         },
         nullptr, "pertenece al usuario"},
        {"a link to a good file", PasswordFileKind::Configured,
         [&] {
             // The link points at a well-formed file and is still refused, so the check applies to
             // the path itself, not to its target.
             putSecret(folder.path() / "real", "secreto\n");
             fs::create_symlink(folder.path() / "real", file);
             return true;
         },
         nullptr, "enlace simbólico"},
        {"a folder", PasswordFileKind::Configured,
         [&] { return fs::create_directory(file); }, nullptr, "no es un archivo común"},
        {"not UTF-8", PasswordFileKind::Configured,
         [&] { return putSecret(file, "Contrase\xF1" "a\n"), true; }, nullptr, "UTF-8"},
        {"first line too long", PasswordFileKind::Configured,
         [&] { return putSecret(file, std::string(5000, 'x')), true; }, nullptr, "más de 4096"},
        // The service manager's credential may show an access list's mask in
        // its group bits; others still must have none.
        {"credential with group bits", PasswordFileKind::Credential,
         [&] { return putSecret(file, "secreto\n", 0440), true; }, "secreto", ""},
        {"credential readable by others", PasswordFileKind::Credential,
         [&] { return putSecret(file, "secreto\n", 0404), true; }, nullptr, "permisos 0404"},
        {"credential of another user", PasswordFileKind::Credential,
         [&] {
             putSecret(file, "secreto\n", 0400);
             return ::getuid() == 0 && ::chown(file.c_str(), kOtherUser, kOtherUser) == 0;
         },
         nullptr, "65534"},
    };
    // remove_all clears whatever the previous case left, whether a file, a folder or a link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file);
        // A case that needs root is reported and skipped rather than failed.
        if (!c.make()) {
            std::cout << "skipped (needs root): " << c.name << "\n";
            continue;
        }
        const PasswordFileRead read = readPasswordFile(file, c.kind);
        if (c.password) {
            EXPECT_TRUE(read.ok) << read.problem;
            EXPECT_EQ(read.password, c.password);
            continue;
        }
        // A refusal carries an empty password and a problem text. That text names the path, the
        // broken rule, and the setting by kind: mail-password for a credential, ClaveArchivo
        // otherwise.
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.password, "");
        EXPECT_NE(read.problem.find(file.string()), std::string::npos) << read.problem;
        EXPECT_NE(read.problem.find(c.rule), std::string::npos) << read.problem;
        EXPECT_NE(read.problem.find(c.kind == PasswordFileKind::Credential ? "mail-password"
                                                                           : "ClaveArchivo"),
                  std::string::npos)
            << read.problem;
        // The file's content must never appear in the problem text.
        EXPECT_EQ(read.problem.find("secreto"), std::string::npos) << read.problem;
    }
}

// Precedence: a service credential found in the folder, then ClaveArchivo, then the sealed Clave;
// a folder without the credential sets credentialMissing.
TEST(PasswordFile, TheCredentialWinsThenClaveArchivoThenClave) {
    test_support::TempFolder root("password_root");
    test_support::TempFolder credentials("password_credentials");
    // The install root becomes the temporary folder, so relative and Windows-style ClaveArchivo
    // paths resolve under it.
    const RootAt rootAt(root.path());
    fs::create_directories(root.path() / "Claves");
    const fs::path config = root.path() / "CorSetUp.Ini";
    // An empty path means no credentials folder was given.
    const fs::path noFolder;
    const fs::path emptyFolder = credentials.path() / "vacía";
    const fs::path givenFolder = credentials.path() / "dada";
    fs::create_directories(emptyFolder);
    fs::create_directories(givenFolder);
    // Only givenFolder holds mail-password; emptyFolder exists without it, which counts as the
    // credential missing.
    test_support::putBytes(givenFolder / "mail-password", "x");

    // Encripta produces a Clave that unseals, unlike the "no-sellada" case below.
    const std::string sealed = "Clave=" + toolbox::Encripta("sellada");
    const struct {
        const char* name;
        std::vector<std::string> keys;
        fs::path credentialsFolder;
        PasswordSource source;
        fs::path file;
        bool credentialMissing;
        const char* logText;  // what the run log and --check say of the source
    } cases[] = {
        {"Clave only", {sealed}, noFolder, PasswordSource::Sealed, {}, false,
         "Clave del correo: se usa la sellada en Clave de [SetUp.Mail]"},
        {"ClaveArchivo wins over Clave, relative", {sealed, "ClaveArchivo=Claves/correo"},
         noFolder, PasswordSource::File, root.path() / "Claves" / "correo", false,
         "Clave del correo: se usa el archivo "},
        {"ClaveArchivo the Windows way, any case", {"ClaveArchivo=c:\\corwin\\CLAVES\\correo"},
         noFolder, PasswordSource::File, root.path() / "Claves" / "correo", false, "(ClaveArchivo)"},
        {"ClaveArchivo absolute", {"ClaveArchivo=/etc/corwin/mail-password"}, noFolder,
         PasswordSource::File, "/etc/corwin/mail-password", false, "/etc/corwin/mail-password"},
        {"the credential wins over both", {sealed, "ClaveArchivo=Claves/correo"}, givenFolder,
         PasswordSource::Credential, givenFolder / "mail-password", false,
         "se usa la credencial mail-password del servicio"},
        {"credential missing: ClaveArchivo", {sealed, "ClaveArchivo=Claves/correo"}, emptyFolder,
         PasswordSource::File, root.path() / "Claves" / "correo", true,
         "el servicio se inició sin la credencial mail-password; se usa el archivo"},
        {"credential missing: Clave", {sealed}, emptyFolder, PasswordSource::Sealed, {}, true,
         "el servicio se inició sin la credencial mail-password; se usa la sellada"},
        {"credential missing: nothing else", {}, emptyFolder, PasswordSource::NoCredential, {},
         true, "no hay ClaveArchivo ni Clave"},
        {"nothing at all", {"Clave="}, noFolder, PasswordSource::Sealed, {}, false,
         "Clave del correo: no hay credencial mail-password del servicio; no hay ClaveArchivo ni "
         "Clave en [SetUp.Mail]: el acceso al correo se intenta con una clave vacía"},
        {"a Clave that does not unseal", {"Clave=no-sellada"}, noFolder, PasswordSource::Sealed,
         {}, false, "Clave de [SetUp.Mail] no es una clave sellada válida"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The config is rewritten for each case, so keys from earlier cases never linger.
        std::string text = "[SetUp.Mail]\r\nServidor=127.0.0.1\r\n";
        for (const std::string& key : c.keys) text += key + "\r\n";
        test_support::putBytes(config, text);
        // The ClaveArchivo target exists in every case, so choosing it never fails on a missing
        // file.
        test_support::putBytes(root.path() / "Claves" / "correo", "x");

        const MailSettings s = readMailSettings(config, c.credentialsFolder);
        EXPECT_EQ(s.passwordSource, c.source);
        EXPECT_EQ(s.passwordFile, c.file);
        EXPECT_EQ(s.credentialMissing, c.credentialMissing);
        const std::string said = passwordSourceText(s);
        EXPECT_NE(said.find(c.logText), std::string::npos) << said;
        // The sealed Clave is named as the source only where the case has one that unseals.
        const std::string_view sealedUsed = "se usa la sellada";
        // "se usa la sellada" may appear only where the case expects it, so "Clave=" and a Clave
        // that does not unseal must not claim the sealed password.
        EXPECT_EQ(said.find(sealedUsed) != std::string::npos,
                  std::string_view(c.logText).find(sealedUsed) != std::string_view::npos)
            << said;
    }
}

// A server whose account password is not ASCII, which the sealed Clave cannot hold.
class PasswordFileMail : public SmtpServerTest {
  protected:
    // The server starts once for the suite with the non-ASCII account password.
    static void SetUpTestSuite() { startServer(kFilePassword); }

    void SetUp() override {
        fs::create_directories(credentials_.path());
        // Each test gets a fresh owner-only password file ending in CR LF, which the reader
        // strips.
        putSecret(configured_, std::string(kFilePassword) + "\r\n");
    }

    // The account with ClaveArchivo and a wrong sealed Clave beside it.
    static MailSettings fileAccount(const fs::path& file) {
        // The sealed Clave beside it is wrong, so a login succeeds only if the file is the source
        // actually used.
        MailSettings s = settings();
        s.sealedPassword = toolbox::Encripta("otra");
        s.passwordSource = PasswordSource::File;
        s.passwordFile = file;
        return s;
    }

    test_support::TempFolder files_{"password_mail"};
    test_support::TempFolder credentials_{"password_mail_credentials"};
    fs::path configured_ = files_.path() / "clave";
};

TEST_F(PasswordFileMail, ANonAsciiPasswordFromTheFileLogsInAndTheMailGoesOut) {
    const fs::path recordFile = files_.path() / "DIVerivi.Zkm";
    test_support::putBytes(recordFile, "linea\r\n");
    const std::size_t before = received().size();
    CurlMailTransport transport;
    // Sends the record file as an attachment through the loopback server using the file's
    // password.
    const SendResult result = sendRecordMail(transport, fileAccount(configured_),
                                             {"a@example.com", "Cliente", "Oficina"}, recordFile,
                                             nullptr);
    ASSERT_TRUE(result.sent()) << failureText(*result.failure);
    ASSERT_EQ(received().size(), before + 1);
    // The attachment arrives byte for byte, CR LF included.
    EXPECT_EQ(value(readFields(received().back()), "attachment_data"), "linea\r\n");
}

TEST_F(PasswordFileMail, TheSourceChosenIsTheOneThatLogsIn) {
    // A refused login and a password never read tell the sources apart: only
    // the right password logs in.
    putSecret(credentials_.path() / "mail-password", std::string(kFilePassword) + "\n", 0400);
    const fs::path wrongFile = files_.path() / "vieja";
    putSecret(wrongFile, "vieja\n");
    // Clave here is wrong, so it can never be what logs in.
    std::string config = "[SetUp.Mail]\r\nServidor=127.0.0.1\r\nPuerto=" +
                         std::to_string(port_) + "\r\nUsuario=" + kUser +
                         "\r\nClave=" + toolbox::Encripta("otra") + "\r\nCA=" +
                         settings().caFile + "\r\n";
    const fs::path withWrongFile = files_.path() / "con_vieja.ini";
    const fs::path withGoodFile = files_.path() / "con_buena.ini";
    test_support::putBytes(withWrongFile, config + "ClaveArchivo=" + wrongFile.string() + "\r\n");
    test_support::putBytes(withGoodFile, config + "ClaveArchivo=" + configured_.string() + "\r\n");
    const fs::path noCredential = files_.path() / "sin_credencial";
    fs::create_directories(noCredential);

    const struct {
        const char* name;
        fs::path config;
        fs::path credentialsFolder;
        int number;  // 0: logged in
    } cases[] = {
        {"the credential over a wrong ClaveArchivo", withWrongFile, credentials_.path(), 0},
        {"no credential folder: ClaveArchivo", withGoodFile, {}, 0},
        {"credential missing: falls back to ClaveArchivo", withGoodFile, noCredential, 0},
        {"credential missing: the wrong ClaveArchivo is tried", withWrongFile, noCredential,
         67},  // the server's refusal
    };
    CurlMailTransport transport;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SendResult login = transport.login(readMailSettings(c.config, c.credentialsFolder));
        // A default Failure has number 0, which stands for a successful login.
        const Failure failure = login.failure.value_or(Failure{});  // number 0: logged in
        EXPECT_EQ(failure.number, c.number) << failure.description;
    }
}

TEST_F(PasswordFileMail, ABadPasswordFileStopsTheSendBeforeAnyConnection) {
    const std::size_t before = received().size();
    const fs::path recordFile = files_.path() / "DIVerivi.Zkm";
    test_support::putBytes(recordFile, "linea\r\n");
    // Group-readable, so the file is refused before any connection is attempted.
    ASSERT_EQ(::chmod(configured_.c_str(), 0640), 0);
    MailSettings noCredential = settings();
    noCredential.passwordSource = PasswordSource::NoCredential;
    // A closed port: a send that tried to connect would fail otherwise.
    MailSettings closed = fileAccount(configured_);
    // A closed port would make any connection attempt fail, so a send stopped by the password
    // check shows no connection was made.
    closed.port = closedPort();

    const struct {
        const char* name;
        MailSettings account;
        std::string text;
    } cases[] = {
        {"group-readable file", fileAccount(configured_),
         "(ClaveArchivo, " + configured_.string() + ") tiene permisos 0640"},
        {"group-readable file, closed port", closed, "tiene permisos 0640"},
        {"started without the credential", noCredential, kNoCredentialText},
    };
    CurlMailTransport transport;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SendResult result =
            sendRecordMail(transport, c.account, {"a@example.com", "C", "O"}, recordFile, nullptr);
        EXPECT_FALSE(result.sent());
        ASSERT_TRUE(result.failure);
        // Every case fails with kBadPasswordError, including a service started without the
        // credential.
        EXPECT_EQ(result.failure->number, kBadPasswordError);
        EXPECT_NE(result.failure->description.find(c.text), std::string::npos)
            << result.failure->description;
        // The password must not leak into the failure text.
        EXPECT_EQ(result.failure->description.find(kFilePassword), std::string::npos);
        // A direct login is refused the same way as the full send.
        const SendResult login = transport.login(c.account);
        ASSERT_TRUE(login.failure);
        EXPECT_EQ(login.failure->number, kBadPasswordError) << login.failure->description;
    }
    // Nothing reached the server in any case.
    EXPECT_EQ(received().size(), before);
}

}  // namespace
}  // namespace corwin::exporter::mail
