// A whole run of the program under the restrictions of its service that can
// be applied without the service manager: no new privileges, no capability
// (bounding, inheritable and ambient sets empty), not the superuser (run as
// root, the test hands the install root to nobody and runs as nobody), and,
// where the kernel allows it, new mount, IPC, hostname and process
// namespaces in which every file system but the install root is read-only,
// as ProtectSystem=strict leaves it. A normal user gets the namespaces
// inside a user namespace of its own, as PrivateUsers= gives the service.
//
// The system-call filter, the address-family list and MemoryDenyWriteExecute=
// are seccomp filters the service manager installs; util-linux has no tool to
// apply them to a command, so this run goes without them. What the program
// calls was checked against @system-service by tracing whole runs.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "exporter_program.h"
#include "runtime/text_file.h"
#include "tests/mail/smtp_test_server.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::exporter::mail {
namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs `args` (argv[0] a whole path) with `environment`; its output goes to `outputFile`.
Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const fs::path& outputFile) {
    std::vector<std::string> argStore = args;
    std::vector<std::string> envStore = test_support::environmentWith(environment);
    std::vector<char*> argv, envp;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int file = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::bytesOf(outputFile)};
}

// The whole path of a program found in PATH (or the usual folders), or "".
std::string programPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(std::string(path ? path : "") + ":/usr/bin:/bin:/usr/sbin:/sbin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Run by unshare in the new namespaces: the install root ($1) stays
// writable, every other mount but /proc becomes read-only, then the rest of
// the arguments is executed. A mount that refuses (some kernel file systems
// do) stays as it was; the probe below shows whether the system is
// read-only. For a normal user this runs as root of a user namespace (mount
// needs that), so the command goes on in a nested one as the user's own
// uid ($2) and gid ($3), the only ids it sees, through unshare ($4); the
// capabilities kept there let setpriv empty the bounding set.
constexpr const char* kReadOnlyScript = R"(root=$1 uid=$2 gid=$3 unshare=$4; shift 4
mount --bind "$root" "$root" || exit 90
while point=; read -r _ _ _ _ point _ || [ -n "$point" ]; do
  point=$(printf '%b' "$point")
  case $point in "$root"|/proc) ;; *) mount -o remount,bind,ro "$point" 2>/dev/null ;; esac
done </proc/self/mountinfo
[ -z "$uid" ] || exec "$unshare" --user --map-user="$uid" --map-group="$gid" --keep-caps -- "$@"
exec "$@")";

// One line of /proc/self/status ("CapBnd:\t0000000000000000" -> that value).
std::string statusField(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "<no " + name + ">";
}

class SandboxedRunTest : public SmtpServerTest {
  protected:
    void SetUp() override {
        setpriv_ = programPath("setpriv");
        if (setpriv_.empty()) GTEST_SKIP() << "setpriv (util-linux) is missing";
        unshare_ = programPath("unshare");
        asRoot_ = ::geteuid() == 0;
    }

    // setpriv as the service's restrictions have it. Emptying the bounding
    // set takes a capability a normal user only has in a user namespace;
    // without one its process keeps the set, which no-new-privileges makes
    // useless to it anyway.
    std::vector<std::string> privileges(bool bounding) const {
        std::vector<std::string> args{setpriv_, "--no-new-privs", "--inh-caps=-all",
                                      "--ambient-caps=-all"};
        if (bounding) args.emplace_back("--bounding-set=-all");
        if (asRoot_) {
            for (const char* a : {"--reuid=65534", "--regid=65534", "--clear-groups"})
                args.emplace_back(a);
        }
        args.emplace_back("--");
        return args;
    }

    // unshare and the read-only script.
    std::vector<std::string> namespaces() const {
        std::vector<std::string> args{unshare_};
        if (!asRoot_) {
            args.emplace_back("--user");
            args.emplace_back("--map-root-user");
        }
        for (const char* a :
             {"--mount", "--propagation", "private", "--ipc", "--uts", "--pid", "--fork",
              "--kill-child", "--mount-proc", "--", "/bin/sh", "-c", kReadOnlyScript, "sandbox"})
            args.emplace_back(a);
        args.push_back(root_.path().string());
        args.push_back(asRoot_ ? "" : std::to_string(::getuid()));
        args.push_back(asRoot_ ? "" : std::to_string(::getgid()));
        args.push_back(unshare_);
        return args;
    }

    // The restrictions in force for `command`; the namespaces first when
    // `withNamespaces`.
    std::vector<std::string> sandboxed(const std::vector<std::string>& command,
                                       bool withNamespaces) const {
        std::vector<std::string> args;
        if (withNamespaces) args = namespaces();
        for (const std::string& a : privileges(asRoot_ || withNamespaces)) args.push_back(a);
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }

    std::vector<std::string> log() const {
        return readTextLines(root_ / "Log" / "e-Mail_LOG.Log", FileEncoding::Windows1252);
    }
    bool logHas(const std::string& piece) const {
        for (const std::string& line : log())
            if (line.find(piece) != std::string::npos) return true;
        return false;
    }

    std::string setpriv_;
    std::string unshare_;
    bool asRoot_ = false;
    test_support::TempFolder root_{"sandboxed_root"};
    test_support::TempFolder credentials_{"sandboxed_credentials"};
    test_support::TempFolder output_{"sandboxed_output"};
};

TEST_F(SandboxedRunTest, AWholeRunWorksWithoutPrivilegesAndWithTheSystemReadOnly) {
    const std::string address = "127.0.53.1";
    terminal::TerminalConfig terminal;
    terminal.address = address;
    terminal.number = 1;
    terminal.model = "ABC123";
    terminal.records = terminal::generateRecords(3);
    terminal::Emulator emulator({terminal}, 4370);

    // The install root as the service finds it: the settings without a
    // password, which comes as the service's credential, and the mail
    // server's certificate where the run's user can read it.
    const fs::path ca = root_ / "ca.pem";
    fs::copy_file(settings().caFile, ca);
    writeTextLines(
        root_ / "CorSetUp.Ini",
        {"[SetUp.System]", "Opción 0=nomina@example.com", "[SetUp.Mail]", "Servidor=127.0.0.1",
         "Puerto=" + std::to_string(port_), std::string("Usuario=") + kUser, "CA=" + ca.string(),
         "[Relojes]", "Reloj_01=01-ABC123"});
    writeTextLines(root_ / "IPs.txt", {address + " Entrada"});
    const fs::path credential = credentials_ / "mail-password";
    test_support::putBytes(credential, std::string(kPassword) + "\n");
    ASSERT_EQ(::chmod(credential.c_str(), 0400), 0);
    if (asRoot_) {
        std::string why;
        ASSERT_TRUE(test_support::unprivileged_detail::handOver(root_.path(), why)) << why;
        ASSERT_TRUE(test_support::unprivileged_detail::handOver(credentials_.path(), why)) << why;
    }

    // The probe: the same restrictions around a shell that shows the
    // process's privileges and tries to write outside the install root.
    const std::vector<std::string> probe{
        "/bin/sh", "-c",
        "cat /proc/self/status; "
        "if (printf '' >\"$0/probe\") 2>/dev/null; then echo outside-writable; rm -f \"$0/probe\"; "
        "fi; "
        "printf '' >\"$1/probe\" && echo root-writable && rm -f \"$1/probe\"",
        credentials_.path().string(), root_.path().string()};
    bool withNamespaces = !unshare_.empty();
    Outcome probed = run(sandboxed(probe, withNamespaces), {}, output_ / "probe.txt");
    if (withNamespaces && probed.status != 0) {
        std::cout << "The kernel gives this user no new namespaces; the run goes without them:\n"
                  << probed.output;
        withNamespaces = false;
        probed = run(sandboxed(probe, false), {}, output_ / "probe.txt");
    }
    ASSERT_EQ(probed.status, 0) << probed.output;
    EXPECT_EQ(statusField(probed.output, "NoNewPrivs"), "1");
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(statusField(probed.output, set), "0000000000000000") << set;
    if (asRoot_ || withNamespaces) {
        EXPECT_EQ(statusField(probed.output, "CapBnd"), "0000000000000000");
    }
    const std::string uid = std::to_string(asRoot_ ? 65534 : ::getuid()) + "\t";
    EXPECT_EQ(statusField(probed.output, "Uid").substr(0, uid.size()), uid);
    EXPECT_NE(probed.output.find("root-writable"), std::string::npos) << probed.output;
    if (withNamespaces) {
        EXPECT_EQ(probed.output.find("outside-writable"), std::string::npos) << probed.output;
    }

    const std::size_t mailsBefore = received().size();
    const Outcome outcome =
        run(sandboxed({CORWIN_EXPORTER_PATH, "--root", root_.path().string()}, withNamespaces),
            {"CREDENTIALS_DIRECTORY=" + credentials_.path().string()}, output_ / "run.txt");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(logHas("Clave del correo: se usa la credencial mail-password del servicio"))
        << outcome.output;
    EXPECT_TRUE(logHas("Clear registros del Reloj 1: OK")) << outcome.output;
    EXPECT_TRUE(emulator.records(0).empty());
    std::size_t kept = 0;
    for (const std::string& line :
         readTextLines(root_ / "ZKM" / "DIVerivi.Zkm", FileEncoding::Windows1252))
        if (!line.empty()) ++kept;
    EXPECT_EQ(kept, 3u);
    EXPECT_EQ(received().size(), mailsBefore + 1);
}

// An install root on a read-only file system (a remount, in a mount
// namespace of its own): the lock cannot be made, and the run names the file
// and the reason on standard error and ends 1 without visiting a terminal.
TEST_F(SandboxedRunTest, AReadOnlyRootStopsTheRunAtTheLock) {
    if (unshare_.empty()) GTEST_SKIP() << "unshare (util-linux) is missing";
    const std::string address = "127.0.53.2";
    terminal::TerminalConfig terminal;
    terminal.address = address;
    terminal.number = 2;
    terminal.model = "ABC123";
    terminal.records = terminal::generateRecords(2);
    terminal::Emulator emulator({terminal}, 4370);
    writeTextLines(root_ / "CorSetUp.Ini", {"[SetUp.System]", "Opción 0=nomina@example.com",
                                            "[Relojes]", "Reloj_01=01-ABC123"});
    writeTextLines(root_ / "IPs.txt", {address});

    std::vector<std::string> args{unshare_};
    if (!asRoot_) {
        args.emplace_back("--user");
        args.emplace_back("--map-root-user");
    }
    for (const char* a : {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                          "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit "
                          "90; shift; exec \"$@\"",
                          "sandbox"}) {
        args.emplace_back(a);
    }
    for (const std::string& a : {root_.path().string(), std::string(CORWIN_EXPORTER_PATH),
                                 std::string("--root"), root_.path().string()}) {
        args.push_back(a);
    }
    const Outcome outcome = run(args, {}, output_ / "read_only.txt");
    if (outcome.status == 90 || (outcome.status == 1 && outcome.output.starts_with("unshare"))) {
        GTEST_SKIP() << "no mount namespace for this user: " << outcome.output;
    }
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(
        outcome.output.find((root_ / "Pakto_eMail.lock").string() +
                            " no se puede tomar: sistema de archivos de solo lectura (EROFS)"),
        std::string::npos)
        << outcome.output;
    EXPECT_TRUE(emulator.commands(0).empty());
    EXPECT_EQ(emulator.records(0).size(), 2u);
}

}  // namespace
}  // namespace corwin::exporter::mail
