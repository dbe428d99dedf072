// The cancellation shared between the owner of a fetch and its link's waits.

#include "exporter/base/cancel_token.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <thread>

#include "exporter/base/stop_request.h"
#include "runtime/scope_guard.h"

using corwin::exporter::CancelToken;

namespace {

// Whether a wait on the token's descriptor would end now.
bool wakes(const CancelToken& token) {
    pollfd p{token.wakeDescriptor(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace

TEST(CancelToken, ARequestReachesEveryCopyAndWakesTheirWaitsButNoOtherToken) {
    const CancelToken owner;
    const CancelToken link = owner;  // as a link holds it
    const CancelToken other;
    ASSERT_GE(owner.wakeDescriptor(), 0);
    EXPECT_FALSE(link.requested());
    EXPECT_FALSE(wakes(link));

    // A wait already under way on another thread ends with the request.
    std::thread waiter([&] {
        pollfd p{link.wakeDescriptor(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 60'000), 1);
    });
    owner.request();
    waiter.join();
    owner.request();  // a second request changes nothing

    EXPECT_TRUE(link.cancelled());
    EXPECT_TRUE(link.requested());
    EXPECT_EQ(link.stopSignal(), 0);
    EXPECT_TRUE(wakes(link)) << "the descriptor stays readable for later waits";
    EXPECT_FALSE(other.requested());
    EXPECT_FALSE(wakes(other));
}

TEST(CancelToken, EveryTokenFollowsTheProcessStopRequestWithoutBeingCancelled) {
    const CancelToken token;
    corwin::exporter::requestStop(SIGTERM);
    const auto withdrawn = corwin::onScopeExit([] { corwin::exporter::withdrawStopRequest(); });
    EXPECT_TRUE(token.requested());
    EXPECT_EQ(token.stopSignal(), SIGTERM);
    EXPECT_FALSE(token.cancelled()) << "a fetch tells the owner's request from a stop";
}
