#pragma once
// A headless window whose controls note what the caller's iteration field
// (the class's Control field) held when they were set: the control-walking
// operations must point it at each control they visit.

#include <memory>
#include <string>
#include <vector>

#include "ui/headless.h"

namespace corwin::test_support {

class WatchingControl : public ui::headless::HeadlessControl {
  public:
    WatchingControl(std::string name, const ObjectRef& field)
        : HeadlessControl(std::move(name), "TextBox"), field_(field) {
        addProperty("Value", Variant(std::int16_t{0}));
    }
    void setProperty(std::string_view property, const Variant& value) override {
        sawItself = field_.get() == this;
        HeadlessControl::setProperty(property, value);
    }
    bool sawItself = false;

  private:
    const ObjectRef& field_;
};

// A window that holds exactly the controls put in `list`.
class WatchedWindow : public ui::headless::HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;
    std::vector<ui::ControlRef> controls() const override { return list; }
    std::vector<ui::ControlRef> list;
};

}  // namespace corwin::test_support
