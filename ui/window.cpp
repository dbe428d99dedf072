#include "ui/window.h"

#include "runtime/text.h"

namespace corwin::ui {

ControlRef Window::control(std::string_view name) const {
    for (const ControlRef& c : controls())
        if (equalsNoCase(c->name(), name)) return c;
    return nullptr;
}

}  // namespace corwin::ui
