#pragma once
// The headless window system: windows and controls held in memory, message
// boxes written to standard error with the unattended answer. Tests read the
// messages shown and can queue the answers a user would give.

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "ui/message_box.h"
#include "ui/window.h"

namespace corwin::ui::headless {

class HeadlessControl : public Control {
  public:
    // A control with the properties its kind has ("TextBox" has Text ...).
    HeadlessControl(std::string name, std::string kind);

    std::string name() const override { return name_; }
    std::string kind() const override { return kind_; }
    bool hasProperty(std::string_view property) const override;
    Variant property(std::string_view property) const override;
    void setProperty(std::string_view property, const Variant& value) override;
    // Adds a property a kind does not have by default.
    void addProperty(std::string_view property, const Variant& value);

  private:
    std::string name_;
    std::string kind_;
    std::map<std::string, Variant> properties_;  // keyed by upper-case name
};

class HeadlessWindow : public Window {
  public:
    explicit HeadlessWindow(std::string name);

    std::string name() const override { return name_; }
    std::vector<ControlRef> controls() const override { return controls_; }
    bool hasProperty(std::string_view property) const override;
    Variant property(std::string_view property) const override;
    void setProperty(std::string_view property, const Variant& value) override;

    std::shared_ptr<HeadlessControl> add(std::string name, std::string kind);

  private:
    std::string name_;
    std::vector<ControlRef> controls_;
    std::map<std::string, Variant> properties_;
};

class HeadlessPlatform : public Platform {
  public:
    Answer showMessage(const Message& message) override;
    void processEvents() override {}

    const std::vector<Message>& shown() const { return shown_; }
    void clear() { shown_.clear(); }
    // Answers to give, in order, before falling back to the unattended answer.
    void queueAnswer(Answer a) { answers_.push_back(a); }
    // Whether shown messages are also written to standard error (default on).
    void setEcho(bool on) { echo_ = on; }

  private:
    std::vector<Message> shown_;
    std::deque<Answer> answers_;
    bool echo_ = true;
};

// Installs a fresh headless platform (quiet) and returns it, for tests.
std::shared_ptr<HeadlessPlatform> install(bool echo = false);

}  // namespace corwin::ui::headless
