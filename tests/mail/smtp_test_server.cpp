/*
 * Helpers and a gtest fixture that run a local SMTP test server for the mail tests. startServer
 * makes a temporary folder, has openssl create a self-signed certificate for the host, forks
 * python3 running the server script with certificate, key, user, password, received folder, mode
 * and host, then reads the listening port from the script's "ready PORT" line. The fixture's
 * static folder, pid, port and host are shared by every test of a suite: SetUpTestSuite starts the
 * server and TearDownTestSuite kills it and deletes the folder. Tests steer the server through
 * flag files in that folder and list the messages it saved as .msg files.
 */
#include "tests/mail/smtp_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace corwin::exporter::mail {

// Output and errors go to /dev/null; true only when the command exits with status 0, and a command
// that cannot start exits 127, which counts as false.
bool runQuietly(const std::vector<std::string>& args) {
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

// Binding to port 0 lets the kernel pick a free loopback port; closing the socket right away
// leaves that port with no listener.
int closedPort() {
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

// Each record is a name, a decimal length, one line-end byte, exactly that many raw bytes and one
// more line-end byte; reading the value by count lets it hold newlines. The loop ends when a name
// or length can no longer be read.
Fields readFields(const fs::path& file) {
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

std::vector<std::string> values(const Fields& fields, const std::string& name) {
    std::vector<std::string> out;
    const auto [first, last] = fields.equal_range(name);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    return out;
}

// Zero or several matches give a marker such as "<2 fields raw>", so a comparison fails and shows
// the count.
std::string value(const Fields& fields, const std::string& name) {
    const std::vector<std::string> all = values(fields, name);
    return all.size() == 1 ? all[0] : "<" + std::to_string(all.size()) + " fields " + name + ">";
}

// A trailing piece without CR LF comes back wrapped in a "<torn line: ...>" marker; input ending
// in CR LF gives no empty last line.
std::vector<std::string> crLfLines(const std::string& bytes) {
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

fs::path SmtpServerTest::folder_;
pid_t SmtpServerTest::server_ = 0;
int SmtpServerTest::port_ = 0;
std::string SmtpServerTest::host_ = "127.0.0.1";

void SmtpServerTest::SetUpTestSuite() {
    startServer(kPassword);
}

void SmtpServerTest::startServer(const std::string& password, const std::string& mode,
                                 const std::string& host) {
    host_ = host;
    char pattern[] = "/tmp/corwin_mail_XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then holds the new folder's
    // name.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "received");
    // The certificate's common name and IP alternative name are the host, so a client that trusts
    // cert.pem as its CA accepts the server at that address.
    ASSERT_TRUE(
        runQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + host, "-addext", "subjectAltName=IP:" + host, "-keyout",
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
        // Only the child's stdout keeps the pipe's write end; both original descriptors are
        // closed.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its write end so that fgets sees end of file if the server exits without
    // printing.
    close(out[1]);
    // The server prints "ready PORT" once it listens, or exits (end of file).
    FILE* reader = fdopen(out[0], "r");
    char line[128] = {};
    const bool gotLine = std::fgets(line, sizeof line, reader) != nullptr;
    std::fclose(reader);
    ASSERT_TRUE(gotLine) << "the test SMTP server did not start";
    ASSERT_EQ(std::sscanf(line, "ready %d", &port_), 1) << line;
}

void SmtpServerTest::TearDownTestSuite() {
    // Only a started server is signalled, and waitpid reaps it before the folder is removed.
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
        server_ = 0;
    }
    if (!folder_.empty()) fs::remove_all(folder_);
}

void SmtpServerTest::TearDown() {
    setFixedNow(std::nullopt);
}

// Settings aimed at the test server, with the password sealed as the exporter expects and the
// self-signed certificate as the CA.
MailSettings SmtpServerTest::settings() {
    MailSettings s;
    s.server = host_;
    s.port = port_;
    s.user = kUser;
    s.sealedPassword = toolbox::Encripta(kPassword);
    s.caFile = (folder_ / "cert.pem").string();
    return s;
}

void SmtpServerTest::holdQuit(bool held) {
    // quit-held is removed first so quitHeld reports only what happened after this call.
    fs::remove(folder_ / "quit-held");
    if (held) {
        std::ofstream(folder_ / "hold-quit").flush();
    } else {
        fs::remove(folder_ / "hold-quit");
    }
}
bool SmtpServerTest::quitHeld() {
    return fs::exists(folder_ / "quit-held");
}

void SmtpServerTest::holdDot(bool held) {
    hold("hold-dot", "dot-held", held);
}
bool SmtpServerTest::dotHeld() {
    return fs::exists(folder_ / "dot-held");
}
void SmtpServerTest::refuseDot(bool refused) {
    // refuse-dot has no seen file; the empty name makes hold skip the removal.
    hold("refuse-dot", "", refused);
}

void SmtpServerTest::limitSize(std::uint64_t bytes, bool announced) {
    // Both limit files are removed first so at most one is active; 0 bytes leaves none.
    fs::remove(folder_ / "size-limit");
    fs::remove(folder_ / "refuse-larger");
    if (bytes > 0) {
        std::ofstream(folder_ / (announced ? "size-limit" : "refuse-larger")) << bytes;
    }
}

void SmtpServerTest::takeOnly(std::optional<int> count) {
    fs::remove(folder_ / "take");
    // An empty count removes the file and sets no limit.
    if (count) std::ofstream(folder_ / "take") << *count;
}

void SmtpServerTest::hold(const char* flag, const char* seen, bool on) {
    if (*seen) fs::remove(folder_ / seen);
    if (on) {
        std::ofstream(folder_ / flag).flush();
    } else {
        fs::remove(folder_ / flag);
    }
}

std::string SmtpServerTest::messageId(const Fields& fields) {
    const std::string raw = value(fields, "raw");
    const std::string name = "Message-ID: ";
    // The header is found after a CR LF and returned up to the next CR LF, angle brackets
    // included; an empty string means no Message-ID.
    const std::size_t at = raw.find("\r\n" + name);
    if (at == std::string::npos) return {};
    const std::size_t from = at + 2 + name.size();
    return raw.substr(from, raw.find("\r\n", from) - from);
}

std::vector<fs::path> SmtpServerTest::received() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder_ / "received")) {
        if (entry.path().extension() == ".msg") files.push_back(entry.path());
    }
    // Sorting gives a stable order, since directory_iterator's order is unspecified.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace corwin::exporter::mail
