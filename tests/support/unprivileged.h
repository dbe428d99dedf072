#pragma once
// Runs part of a test as an ordinary user, so that file permissions bind even
// when the tests run as the superuser (as they do in CI).
//
// Not the superuser: the body simply runs here. The superuser: the folders in
// `handOver` (with everything in them) are given to the user nobody, and the
// body runs in a forked child that drops its groups, group and user to nobody.
// The child's GoogleTest failures and skips travel back through a pipe and are
// reported by this process at their own file and line; a child that dies or
// throws is a failure. The test is skipped, saying why, only when the child
// cannot become nobody or cannot reach the folders as nobody.
//
// Call it as the last statement of a test: a skip returns from this function
// only, and a fatal failure inside the body ends the body, not the test. What
// the body changes in memory stays in the child: check it inside the body.
// Compiled once, in the corwin_test_support library.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corwin::test_support {

namespace unprivileged_detail {

// Gives `folder` and everything in it to nobody; false with the reason when it
// cannot.
bool handOver(const std::filesystem::path& folder, std::string& why);

}  // namespace unprivileged_detail

void runUnprivileged(const std::vector<std::filesystem::path>& handOver,
                     const std::function<void()>& body);

}  // namespace corwin::test_support
