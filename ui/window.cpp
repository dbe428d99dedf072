/*
 * Gives every window a process-wide handle number, kept in a mutex-guarded table from construction
 * until destruction so that windowByHandle finds only live windows; also looks up controls by name
 * regardless of case.
 */
#include "ui/window.h"

#include <map>
#include <mutex>

#include "runtime/text.h"

namespace corwin::ui {

namespace {

struct HandleTable {
    std::mutex lock;
    std::int32_t last = 0;
    std::map<std::int32_t, Window*> live;
};

HandleTable& handles() {
    // A function-local static is built on first use, so windows constructed during static
    // initialization still find the table.
    static HandleTable table;
    return table;
}

}  // namespace

Window::Window() {
    HandleTable& t = handles();
    const std::lock_guard<std::mutex> hold(t.lock);
    // Pre-incrementing makes the first handle 1, and because last never decreases, erased handles
    // are never reissued.
    handle_ = ++t.last;
    t.live.emplace(handle_, this);
}

Window::~Window() {
    HandleTable& t = handles();
    const std::lock_guard<std::mutex> hold(t.lock);
    t.live.erase(handle_);
}

Window* windowByHandle(std::int32_t handle) {
    HandleTable& t = handles();
    const std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.live.find(handle);
    return it == t.live.end() ? nullptr : it->second;
}

bool isHandleProperty(std::string_view property) {
    return equalsNoCase(property, "hWnd");
}

ControlRef Window::control(std::string_view name) const {
    // The first match wins, so of two names differing only in case, the earlier control is
    // returned.
    for (const ControlRef& c : controls())
        if (equalsNoCase(c->name(), name)) return c;
    return nullptr;
}

}  // namespace corwin::ui
