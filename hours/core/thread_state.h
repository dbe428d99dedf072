#pragma once
// What the hours library keeps once per client thread and shares between
// every VantorDLL instance of that thread. The windows keep their own
// per-thread instances in their modules.

#include <memory>

#include "runtime/component.h"

namespace corwin::hours {

// The class id of QuendaSys's Nilva, the utility instance's class.
inline constexpr const char* kUtilityClassId = "{57A4ACD9-4758-4829-A4A8-91F5309DA956}";

// The thread's utility instance: a Nilva of QuendaSys, created by class id
// through the component runtime; null when it could not be created.
std::shared_ptr<com::Dispatch> utilityInstance();
void setUtilityInstance(std::shared_ptr<com::Dispatch> instance);

// Creates a new utility instance and makes it the thread's, releasing the one
// that was there; a failure leaves none and is not reported.
void renewUtilityInstance();

// The utility instance, or error 91 ("Object variable or With block variable
// not set") when there is none: for the operations that need it.
com::Dispatch& requireUtilityInstance();

}  // namespace corwin::hours
