// Whether the host's clock is synchronised, asked under a system-call filter
// like the one the service unit puts the exporter in (the clock calls
// refused with EPERM): a flag file answers it; where nothing can, the answer
// is "unknown, and why", never "not synchronised"; where no flag file is
// kept, the time service answers over the bus (a bus of the test's own, with
// a time service that says what the test tells it).

#include <seccomp.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <sys/timex.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exporter/terminal/host_clock.h"

namespace corwin::exporter {
namespace {

namespace fs = std::filesystem;

// The filter: everything allowed but the calls that read or change the
// kernel's clock state, as ProtectClock=yes leaves a service.
bool refuseClockCalls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return false;
    bool ok = true;
    for (const char* call : {"adjtimex", "clock_adjtime", "clock_adjtime64", "clock_settime",
                             "clock_settime64", "settimeofday", "stime"}) {
        const int number = seccomp_syscall_resolve_name(call);
        if (number == __NR_SCMP_ERROR) continue;  // not a call of this machine
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), number, 0) == 0;
    }
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

struct FilteredAnswer {
    bool filtered = false;       // the filter was in force, and refused ntp_adjtime
    HostSync::State state = HostSync::State::Unknown;
    std::string reason;
};

// synchronisationOf(sources) in a child process under the filter.
FilteredAnswer askUnderFilter(const SyncSources& sources) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string out = "0";
        if (refuseClockCalls()) {
            timex state{};
            const bool refused = ::ntp_adjtime(&state) == -1 && errno == EPERM;
            const HostSync sync = synchronisationOf(sources);
            out = std::string(refused ? "1" : "0") +
                  std::to_string(static_cast<int>(sync.state)) + sync.reason;
        }
        const ssize_t written = ::write(pipeEnds[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string in;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    FilteredAnswer answer;
    if (in.size() < 2) return answer;
    answer.filtered = in[0] == '1';
    answer.state = static_cast<HostSync::State>(in[1] - '0');
    answer.reason = in.substr(2);
    return answer;
}

// A child process that runs `program`; its standard output comes through
// `output` when one is asked for.
pid_t spawn(const std::vector<std::string>& program, int* output) {
    int ends[2] = {-1, -1};
    if (output && ::pipe(ends) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (output) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
        }
        std::vector<char*> argv;
        for (const std::string& word : program) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (output) {
        ::close(ends[1]);
        *output = ends[0];
    }
    return child;
}

void stop(pid_t& child) {
    if (child <= 0) return;
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    child = -1;
}

// The first line a descriptor gives, which it then closes.
std::string firstLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(fd);
    return line;
}

// The time service's one property, as the test sets it.
int ntpSynchronised(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                    void* answer, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", *static_cast<int*>(answer));
}

// A process that owns the time service's name on the bus at `address` and
// says `synchronised` when asked; it writes a line once it is ready.
pid_t serveTimeService(const std::string& address, bool synchronised) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    pid_t child = ::fork();
    if (child != 0) {
        ::close(ends[1]);
        if (firstLine(ends[0]) != "ready") stop(child);
        return child;
    }
    ::close(ends[0]);
    static int answer = synchronised ? 1 : 0;
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("NTPSynchronized", "b", ntpSynchronised, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END};
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/timedate1",
                                 "org.freedesktop.timedate1", vtable, &answer) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.timedate1", 0) < 0) {
        ::_exit(1);
    }
    if (::write(ends[1], "ready\n", 6) != 6) ::_exit(1);
    ::close(ends[1]);
    for (;;) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) ::_exit(1);
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) ::_exit(1);
    }
}

class HostSyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("corwin-host-sync-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        stop(service_);
        stop(bus_);
        fs::remove_all(folder_);
    }
    // A message bus of the test's own; its address.
    std::string startBus() {
        const fs::path config = folder_ / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                 "Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>custom</type>"
                                 "<listen>unix:path="
                              << (folder_ / "bus").string()
                              << "</listen><auth>EXTERNAL</auth>"
                                 "<policy context=\"default\"><allow own=\"*\"/><allow receive_sender=\"*\"/>"
                                 "<allow send_destination=\"*\"/></policy></busconfig>\n";
        int output = -1;
        bus_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                      "--print-address"},
                     &output);
        return bus_ > 0 ? firstLine(output) : std::string();
    }
    fs::path folder_;
    pid_t bus_ = -1;
    pid_t service_ = -1;
};

TEST_F(HostSyncTest, UnderTheServicesFilterTheFlagFileAnswersAndNothingElseIsUnknown) {
    const fs::path flag = folder_ / "synchronized";
    // No bus listens here: the time service cannot be asked.
    const std::string noBus = "unix:path=" + (folder_ / "no-bus").string();

    std::ofstream(flag).put('\n');
    const FilteredAnswer flagged = askUnderFilter({flag, noBus, true});
    ASSERT_TRUE(flagged.filtered) << "the filter did not refuse ntp_adjtime";
    EXPECT_EQ(flagged.state, HostSync::State::Synchronised);

    fs::remove(flag);
    const FilteredAnswer unknown = askUnderFilter({flag, noBus, true});
    ASSERT_TRUE(unknown.filtered);
    EXPECT_EQ(unknown.state, HostSync::State::Unknown);
    EXPECT_NE(unknown.reason.find("no existe " + flag.string()), std::string::npos)
        << unknown.reason;
    EXPECT_NE(unknown.reason.find("el bus del sistema"), std::string::npos) << unknown.reason;
    EXPECT_NE(unknown.reason.find("ntp_adjtime: "), std::string::npos) << unknown.reason;
}

// No flag file (a host whose clock is kept by another service): the time
// service's answer over the bus is taken, synchronised or not, under the
// filter; the kernel is not needed.
TEST_F(HostSyncTest, WithoutTheFlagFileTheTimeServiceAnswersOverTheBus) {
    const std::string address = startBus();
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    const fs::path noFlag = folder_ / "synchronized";
    for (const bool synchronised : {true, false}) {
        stop(service_);
        service_ = serveTimeService(address, synchronised);
        ASSERT_GT(service_, 0) << "the time service did not start";
        const FilteredAnswer answer = askUnderFilter({noFlag, address, true});
        ASSERT_TRUE(answer.filtered);
        EXPECT_EQ(answer.state, synchronised ? HostSync::State::Synchronised
                                             : HostSync::State::Unsynchronised)
            << answer.reason;
    }
    // A bus on which nobody serves the time is no answer either.
    stop(service_);
    const FilteredAnswer nobody = askUnderFilter({noFlag, address, true});
    ASSERT_TRUE(nobody.filtered);
    EXPECT_EQ(nobody.state, HostSync::State::Unknown);
    EXPECT_NE(nobody.reason.find("el servicio de la hora no contestó"), std::string::npos)
        << nobody.reason;
}

}  // namespace
}  // namespace corwin::exporter
