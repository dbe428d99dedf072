// Scope guards and the helper that ignores a failure on purpose.

#include "runtime/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/vb_error.h"

namespace corwin {
namespace {

TEST(ScopeGuard, RunsOnceHoweverTheScopeIsLeft) {
    int runs = 0;
    { const auto guard = onScopeExit([&] { ++runs; }); }
    EXPECT_EQ(runs, 1);

    try {
        const auto guard = onScopeExit([&] { ++runs; });
        raise(err::Overflow);
    } catch (const VbError&) {
    }
    EXPECT_EQ(runs, 2);

    {
        auto guard = onScopeExit([&] { ++runs; });
        guard.dismiss();
    }
    EXPECT_EQ(runs, 2);

    {
        auto guard = onScopeExit([&] { ++runs; });
        guard.runNow();
        guard.runNow();
    }
    EXPECT_EQ(runs, 3);
}

TEST(ScopeGuard, ACleanupFailureIsReportedByRunNowAndDroppedWhileAnErrorUnwinds) {
    // The normal path: the cleanup's failure reaches the caller.
    int number = 0;
    try {
        auto guard = onScopeExit([] { raise(err::PathFileAccessError); });
        guard.runNow();
    } catch (const VbError& e) {
        number = e.number();
    }
    EXPECT_EQ(number, err::PathFileAccessError);

    // Unwinding: the process goes on and the first error is the one that arrives.
    try {
        const auto guard = onScopeExit([] { throw std::runtime_error("cleanup"); });
        raise(err::Overflow);
    } catch (const VbError& e) {
        number = e.number();
    }
    EXPECT_EQ(number, err::Overflow);
}

TEST(ScopeGuard, TemporarilySetsAValueAndPutsTheEarlierOneBack) {
    int* current = nullptr;
    int value = 0;
    try {
        const auto set = temporarily(current, &value);
        EXPECT_EQ(current, &value);
        raise(err::Overflow);
    } catch (const VbError&) {
    }
    EXPECT_EQ(current, nullptr);

    std::string text = "before";
    { const auto set = temporarily(text, "during"); EXPECT_EQ(text, "during"); }
    EXPECT_EQ(text, "before");
}

TEST(IgnoreFailure, IgnoresTheSuitesErrorsAndStandardExceptionsOnly) {
    EXPECT_TRUE(ignoreFailure([] {}));
    EXPECT_FALSE(ignoreFailure([] { raise(err::FileNotFound); }));
    EXPECT_FALSE(ignoreFailure([] { throw std::bad_alloc(); }));
    EXPECT_FALSE(ignoreFailure([] { throw std::logic_error("x"); }));
    // Anything else is no failure of a step: it goes on to the caller.
    EXPECT_THROW(ignoreFailure([] { throw 42; }), int);
}

}  // namespace
}  // namespace corwin
