#pragma once
// The window model library operations act on: a window with named controls,
// each with named properties ("Text", "Caption", "Height", "Value" ...), as a
// client's form shows them. Implemented headless (in memory) for tests and the
// unattended exporter, and over Qt widgets for desktop sessions.

#include <cstdint>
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

// Every window has a handle number, which clients read from its "hWnd"
// property and hand to components that tie themselves to the window or draw
// into it. Numbers start at 1 and are not reused within a process.
class Window : public Object {
  public:
    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::int32_t handle() const { return handle_; }
    virtual std::string name() const = 0;
    // Every control, in the order the window holds them.
    virtual std::vector<ControlRef> controls() const = 0;
    // The control of that name, without regard to case; null when missing.
    ControlRef control(std::string_view name) const;
    // Window properties: "Caption", "Height", "Width", "Left", "Top", "Visible" ...
    virtual bool hasProperty(std::string_view property) const = 0;
    virtual Variant property(std::string_view property) const = 0;
    virtual void setProperty(std::string_view property, const Variant& value) = 0;

  private:
    std::int32_t handle_;
};

using WindowRef = std::shared_ptr<Window>;

// The live window with that handle, or null. The pointer is good while the
// window lives; use it on the thread that owns the window.
Window* windowByHandle(std::int32_t handle);

// Whether a window property name is the read-only handle ("hWnd").
bool isHandleProperty(std::string_view property);

}  // namespace corwin::ui
