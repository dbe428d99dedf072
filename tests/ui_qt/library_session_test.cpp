// The session a library makes for a desktop program that runs no Qt of its
// own: its message boxes wait for the person unless the environment asks for
// a countdown. The session is made once per process, before any application
// object, so each setting is tried in a fresh copy of this program on the X
// server the test run provides.

#include "ui/qt/library_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/program_start.h"
#include "tests/support/test_support.h"
#include "ui/qt/qt_platform.h"

namespace corwin::ui::qt::testing {
namespace {

// Set in the copy that makes the session: the timeout it must end up with,
// in seconds, or "wait".
constexpr const char* kChildVariable = "CORWIN_LIBRARY_SESSION_CHILD";

TEST(LibrarySessionChild, TheSessionsBoxesHaveTheTimeoutAskedFor) {
    const char* expected = std::getenv(kChildVariable);
    if (!expected) GTEST_SKIP() << "run by LibrarySession in a fresh process";
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ASSERT_TRUE(ensureWindowSession());
    auto* session = dynamic_cast<QtPlatform*>(&platform());
    ASSERT_NE(session, nullptr);
    const DialogTimeout timeout = session->timeout();
    EXPECT_EQ(timeout ? std::to_string(timeout->count()) : "wait", expected);
}

TEST(LibrarySession, ItsBoxesWaitForThePersonUnlessTheEnvironmentSetsATimeout) {
    const char* display = std::getenv("CORWIN_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X server for the session (CORWIN_TEST_DISPLAY)";
    const test_support::TempFolder folder("library_session");
    struct Case {
        const char* setting;  // CORWIN_DIALOG_TIMEOUT
        const char* timeout;
    };
    for (const Case& c : {Case{"", "wait"}, Case{"0", "wait"}, Case{"45", "45"}}) {
        SCOPED_TRACE(c.setting);
        const auto output = folder.path() / (std::string("setting_") + c.setting + ".txt");
        const pid_t pid = test_support::startProgram(
            {"/proc/self/exe", "--gtest_filter=LibrarySessionChild.*"}, output,
            {std::string(kChildVariable) + "=" + c.timeout, std::string("DISPLAY=") + display,
             "QT_QPA_PLATFORM=xcb", std::string(kDialogTimeoutVariable) + "=" + c.setting});
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string out = test_support::bytesOf(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace corwin::ui::qt::testing
