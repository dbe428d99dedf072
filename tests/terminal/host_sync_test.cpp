// Whether the host's clock is synchronised, asked under a system-call filter
// like the one the service unit puts the exporter in (the clock calls
// refused with EPERM): a flag file answers it; where nothing can, the answer
// is "unknown, and why", never "not synchronised".

#include <seccomp.h>
#include <sys/timex.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

class HostSyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("corwin-host-sync-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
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

}  // namespace
}  // namespace corwin::exporter
