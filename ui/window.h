#pragma once
// The window model library operations act on: a window with named controls,
// each with named properties ("Text", "Caption", "Height", "Value" ...), as a
// client's form shows them. Implemented headless (in memory) for tests and the
// unattended exporter, and over Qt widgets for desktop sessions.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object.h"
#include "runtime/variant.h"

namespace corwin::ui {

class Control : public Object {
  public:
    virtual std::string name() const = 0;
    // The control's kind as clients test it: "TextBox", "Label", "CommandButton",
    // "MaskEdBox", "ListBox", "PictureBox", "Timer" ...
    virtual std::string kind() const = 0;
    virtual bool hasProperty(std::string_view property) const = 0;
    // Error 438 when the control has no such property.
    virtual Variant property(std::string_view property) const = 0;
    virtual void setProperty(std::string_view property, const Variant& value) = 0;
};

using ControlRef = std::shared_ptr<Control>;

class Window : public Object {
  public:
    virtual std::string name() const = 0;
    // Every control, in the order the window holds them.
    virtual std::vector<ControlRef> controls() const = 0;
    // The control of that name, without regard to case; null when missing.
    ControlRef control(std::string_view name) const;
    // Window properties: "Caption", "Height", "Width", "Left", "Top", "Visible" ...
    virtual bool hasProperty(std::string_view property) const = 0;
    virtual Variant property(std::string_view property) const = 0;
    virtual void setProperty(std::string_view property, const Variant& value) = 0;
};

using WindowRef = std::shared_ptr<Window>;

}  // namespace corwin::ui
