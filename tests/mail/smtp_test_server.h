#pragma once
// A loopback SMTP server with implicit TLS and login (smtp_server.py) for the
// mail tests, started once per test suite with a fresh self-signed
// certificate for 127.0.0.1, and the messages it received.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
inline bool runQuietly(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A port on 127.0.0.1 nothing listens on: bound by the system, then released.
inline int closedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// One stored message: its fields by name, in order.
using Fields = std::multimap<std::string, std::string>;

inline Fields readFields(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    Fields fields;
    std::string name;
    std::size_t length = 0;
    while (in >> name >> length) {
        in.get();  // the line end after the length
        std::string value(length, '\0');
        in.read(value.data(), static_cast<std::streamsize>(length));
        in.get();  // the line end after the value
        fields.emplace(name, value);
    }
    return fields;
}

inline std::vector<std::string> values(const Fields& fields, const std::string& name) {
    std::vector<std::string> out;
    const auto [first, last] = fields.equal_range(name);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    return out;
}

inline std::string value(const Fields& fields, const std::string& name) {
    const std::vector<std::string> all = values(fields, name);
    return all.size() == 1 ? all[0] : "<" + std::to_string(all.size()) + " fields " + name + ">";
}

// The lines of a file whose lines end in CR LF; a torn last line is marked.
inline std::vector<std::string> crLfLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back("<torn line: " + bytes.substr(start) + ">");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class SmtpServerTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { startServer(kPassword); }

    // Starts the server for the account kUser with `password`, on `host`
    // with implicit TLS ("tls") or requiring STARTTLS ("starttls").
    static void startServer(const std::string& password, const std::string& mode = "tls",
                            const std::string& host = "127.0.0.1") {
        host_ = host;
        char pattern[] = "/tmp/corwin_mail_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        fs::create_directories(folder_ / "received");
        ASSERT_TRUE(runQuietly(
            {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             "/CN=" + host, "-addext", "subjectAltName=IP:" + host, "-keyout",
             (folder_ / "key.pem").string(), "-out", (folder_ / "cert.pem").string()}))
            << "openssl could not make the test certificate";

        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const std::vector<std::string> args = {"/usr/bin/python3",
                                               CORWIN_SMTP_SERVER_SCRIPT,
                                               (folder_ / "cert.pem").string(),
                                               (folder_ / "key.pem").string(),
                                               kUser,
                                               password,
                                               (folder_ / "received").string(),
                                               "0",
                                               mode,
                                               host};
        server_ = fork();
        if (server_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test program
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        // The server prints "ready PORT" once it listens, or exits (end of file).
        FILE* reader = fdopen(out[0], "r");
        char line[128] = {};
        const bool gotLine = std::fgets(line, sizeof line, reader) != nullptr;
        std::fclose(reader);
        ASSERT_TRUE(gotLine) << "the test SMTP server did not start";
        ASSERT_EQ(std::sscanf(line, "ready %d", &port_), 1) << line;
    }

    static void TearDownTestSuite() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
            server_ = 0;
        }
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    void TearDown() override { setFixedNow(std::nullopt); }

    static MailSettings settings() {
        MailSettings s;
        s.server = host_;
        s.port = port_;
        s.user = kUser;
        s.sealedPassword = toolbox::Encripta(kPassword);
        s.caFile = (folder_ / "cert.pem").string();
        return s;
    }

    // While held, the server accepts messages but never answers QUIT.
    static void holdQuit(bool held) {
        fs::remove(folder_ / "quit-held");
        if (held) {
            std::ofstream(folder_ / "hold-quit").flush();
        } else {
            fs::remove(folder_ / "hold-quit");
        }
    }
    // Whether a QUIT arrived while held (since holdQuit was last called).
    static bool quitHeld() { return fs::exists(folder_ / "quit-held"); }

    // While held, the server stores each message at the end of its data and
    // never answers it, as when its reply is lost.
    static void holdDot(bool held) { hold("hold-dot", "dot-held", held); }
    // Whether a message was stored while held (since holdDot was last called).
    static bool dotHeld() { return fs::exists(folder_ / "dot-held"); }
    // While set, the server refuses the end of the data with 554.
    static void refuseDot(bool refused) { hold("refuse-dot", "", refused); }

    static void hold(const char* flag, const char* seen, bool on) {
        if (*seen) fs::remove(folder_ / seen);
        if (on) {
            std::ofstream(folder_ / flag).flush();
        } else {
            fs::remove(folder_ / flag);
        }
    }

    // The Message-ID header's value of a stored message, brackets included.
    static std::string messageId(const Fields& fields) {
        const std::string raw = value(fields, "raw");
        const std::string name = "Message-ID: ";
        const std::size_t at = raw.find("\r\n" + name);
        if (at == std::string::npos) return {};
        const std::size_t from = at + 2 + name.size();
        return raw.substr(from, raw.find("\r\n", from) - from);
    }

    static std::vector<fs::path> received() {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder_ / "received")) {
            if (entry.path().extension() == ".msg") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    static inline fs::path folder_;
    static inline pid_t server_ = 0;
    static inline int port_ = 0;
    static inline std::string host_ = "127.0.0.1";
};

}  // namespace corwin::exporter::mail
