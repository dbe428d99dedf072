#include "hours/core/thread_state.h"

#include "runtime/vb_error.h"

namespace corwin::hours {

namespace {

constexpr int kObjectNotSet = 91;

// Every VantorDLL instance of a thread shares this one.
thread_local std::shared_ptr<com::Dispatch> tUtilityInstance;

}  // namespace

std::shared_ptr<com::Dispatch> utilityInstance() {
    return tUtilityInstance;
}

void setUtilityInstance(std::shared_ptr<com::Dispatch> instance) {
    tUtilityInstance = std::move(instance);
}

void renewUtilityInstance() {
    // The old instance goes first, so a failed creation leaves none.
    tUtilityInstance.reset();
    std::shared_ptr<com::Dispatch> created;
    // A missing or broken QuendaSys is no reason to refuse the new instance:
    // the operations that need the utility instance report it themselves.
    if (failureOf([&] { created = com::createObject(kUtilityClassId); })) return;
    tUtilityInstance = std::move(created);
}

com::Dispatch& requireUtilityInstance() {
    if (!tUtilityInstance) raise(kObjectNotSet, "Object variable or With block variable not set");
    return *tUtilityInstance;
}

}  // namespace corwin::hours
