#pragma once
// A loopback SMTP server with implicit TLS and login (smtp_server.py) for the
// mail tests, started once per test suite with a fresh self-signed
// certificate for 127.0.0.1, and the messages it received. Compiled once, in
// the corwin_exporter_test_support library.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exporter/mail/mail_settings.h"
#include "runtime/clock.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::mail {

namespace fs = std::filesystem;

inline constexpr const char* kUser = "nomina@example.com";
inline constexpr const char* kPassword = "Clave#Prueba-2031";

// Runs a program (no shell) with its output discarded; true when it exits 0.
bool runQuietly(const std::vector<std::string>& args);

// A port on 127.0.0.1 nothing listens on: bound by the system, then released.
int closedPort();

// One stored message: its fields by name, in order.
using Fields = std::multimap<std::string, std::string>;

Fields readFields(const fs::path& file);
std::vector<std::string> values(const Fields& fields, const std::string& name);
std::string value(const Fields& fields, const std::string& name);

// The lines of a file whose lines end in CR LF; a torn last line is marked.
std::vector<std::string> crLfLines(const std::string& bytes);

class SmtpServerTest : public testing::Test {
  protected:
    static void SetUpTestSuite();

    // Starts the server for the account kUser with `password`, on `host`
    // with implicit TLS ("tls") or requiring STARTTLS ("starttls").
    static void startServer(const std::string& password, const std::string& mode = "tls",
                            const std::string& host = "127.0.0.1");

    static void TearDownTestSuite();

    void TearDown() override;

    static MailSettings settings();

    // While held, the server accepts messages but never answers QUIT.
    static void holdQuit(bool held);
    // Whether a QUIT arrived while held (since holdQuit was last called).
    static bool quitHeld();

    // While held, the server stores each message at the end of its data and
    // never answers it, as when its reply is lost.
    static void holdDot(bool held);
    // Whether a message was stored while held (since holdDot was last called).
    static bool dotHeld();
    // While set, the server refuses the end of the data with 554.
    static void refuseDot(bool refused);

    // Connections made from now on take messages of at most `bytes`, refusing
    // larger ones with 552: announced as SIZE in the answer to EHLO, or not
    // announced at all. 0: the server's default again (SIZE 32 MiB).
    static void limitSize(std::uint64_t bytes, bool announced = true);
    // Takes `count` more messages, then refuses the end of the data with 452;
    // none: every message again.
    static void takeOnly(std::optional<int> count);

    static void hold(const char* flag, const char* seen, bool on);

    // The Message-ID header's value of a stored message, brackets included.
    static std::string messageId(const Fields& fields);

    static std::vector<fs::path> received();

    static fs::path folder_;
    static pid_t server_;
    static int port_;
    static std::string host_;
};

}  // namespace corwin::exporter::mail
