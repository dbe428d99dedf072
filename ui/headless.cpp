/*
 * Windows and controls are kept in memory as property maps keyed by upper-case names, so reads and
 * writes ignore case, and an unknown property raises ObjectDoesntSupportMember instead of being
 * created. A control starts with the properties defaultsFor gives its kind, and addProperty is the
 * only way to add another. The platform records every message shown and answers it with the next
 * queued answer, or else the message's unattended answer. When echo is on, it also writes the
 * message and the answer to standard error, at a priority taken from the icon.
 */
#include "ui/headless.h"

#include <iostream>

#include "runtime/journal_stream.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::ui::headless {

namespace {

using Properties = std::map<std::string, Variant>;

// Properties every control has, and those its kind adds.
Properties defaultsFor(std::string_view kind) {
    // Every kind starts with these seven; the checks below add to them or remove from them. The
    // kind is compared after UCase, so "TextBox" and "TEXTBOX" get the same set, and an
    // unrecognised kind keeps only these seven.
    Properties p{{"TAG", Variant("")},    {"VISIBLE", Variant(true)}, {"ENABLED", Variant(true)},
                 {"LEFT", Variant(0.0)},  {"TOP", Variant(0.0)},      {"WIDTH", Variant(0.0)},
                 {"HEIGHT", Variant(0.0)}};
    const std::string k = UCase(kind);
    if (k == "TEXTBOX" || k == "MASKEDBOX" || k == "COMBOBOX") p["TEXT"] = Variant("");
    if (k == "MASKEDBOX") p["MASK"] = Variant("");
    if (k == "LABEL" || k == "COMMANDBUTTON" || k == "FRAME" || k == "CHECKBOX" ||
        k == "OPTIONBUTTON")
        p["CAPTION"] = Variant("");
    if (k == "CHECKBOX" || k == "OPTIONBUTTON") p["VALUE"] = Variant(std::int16_t{0});
    if (k == "LISTBOX" || k == "COMBOBOX") {
        p["LISTCOUNT"] = Variant(std::int16_t{0});
        p["LISTINDEX"] = Variant(std::int16_t{-1});
    }
    if (k == "TIMER") {
        // A timer has no Visible, so reading or setting it raises ObjectDoesntSupportMember.
        p.erase("VISIBLE");
        p["INTERVAL"] = Variant(std::int32_t{0});
    }
    if (k == "PICTUREBOX" || k == "IMAGE") p["PICTURE"] = Variant(ObjectRef{});
    return p;
}

// Icon::None, and any value outside the listed enumerators, falls through to "none".
const char* iconName(Icon icon) {
    switch (icon) {
        case Icon::Critical:
            return "critical";
        case Icon::Question:
            return "question";
        case Icon::Exclamation:
            return "exclamation";
        case Icon::Information:
            return "information";
        case Icon::None:
            break;
    }
    return "none";
}

// A critical message tells of a failure, an exclamation of a warning.
LogPriority priorityOf(Icon icon) {
    // Question, Information and None, and any value not listed, log at Info.
    switch (icon) {
        case Icon::Critical:
            return LogPriority::Error;
        case Icon::Exclamation:
            return LogPriority::Warning;
        case Icon::Question:
        case Icon::Information:
        case Icon::None:
            break;
    }
    return LogPriority::Info;
}

const char* answerName(Answer a) {
    switch (a) {
        case Answer::OK:
            return "OK";
        case Answer::Cancel:
            return "Cancel";
        case Answer::Abort:
            return "Abort";
        case Answer::Retry:
            return "Retry";
        case Answer::Ignore:
            return "Ignore";
        case Answer::Yes:
            return "Yes";
        case Answer::No:
            return "No";
    }
    // Only a value outside the seven enumerators reaches this.
    return "?";
}

// The name is upper-cased to match the map's keys; a missing property raises rather than yielding
// an empty Variant.
Variant lookUp(const Properties& p, std::string_view property) {
    const auto it = p.find(UCase(property));
    if (it == p.end()) raise(err::ObjectDoesntSupportMember);
    return it->second;
}

// Never inserts: setting a property the object lacks raises, unlike addProperty, which creates or
// overwrites.
void store(Properties& p, std::string_view property, const Variant& value) {
    const auto it = p.find(UCase(property));
    if (it == p.end()) raise(err::ObjectDoesntSupportMember);
    it->second = value;
}

}  // namespace

HeadlessControl::HeadlessControl(std::string name, std::string kind)
    : name_(std::move(name)), kind_(std::move(kind)), properties_(defaultsFor(kind_)) {}

bool HeadlessControl::hasProperty(std::string_view property) const {
    // "Name" is answered from name_ and not from the map, so every control has it, yet
    // setProperty("Name") raises because store finds no "NAME" key.
    return equalsNoCase(property, "Name") || properties_.count(UCase(property)) != 0;
}

Variant HeadlessControl::property(std::string_view property) const {
    if (equalsNoCase(property, "Name")) return Variant(name_);
    return lookUp(properties_, property);
}

void HeadlessControl::setProperty(std::string_view property, const Variant& value) {
    store(properties_, property, value);
}

void HeadlessControl::addProperty(std::string_view property, const Variant& value) {
    properties_[UCase(property)] = value;
}

// A window starts hidden, with window state 0 and zero size and position.
HeadlessWindow::HeadlessWindow(std::string name)
    : name_(std::move(name)),
      properties_{{"CAPTION", Variant("")},
                  {"HEIGHT", Variant(0.0)},
                  {"WIDTH", Variant(0.0)},
                  {"LEFT", Variant(0.0)},
                  {"TOP", Variant(0.0)},
                  {"VISIBLE", Variant(false)},
                  {"WINDOWSTATE", Variant(std::int16_t{0})}} {}

bool HeadlessWindow::hasProperty(std::string_view property) const {
    return equalsNoCase(property, "Name") || isHandleProperty(property) ||
           properties_.count(UCase(property)) != 0;
}

Variant HeadlessWindow::property(std::string_view property) const {
    if (equalsNoCase(property, "Name")) return Variant(name_);
    if (isHandleProperty(property)) return Variant(handle());
    return lookUp(properties_, property);
}

void HeadlessWindow::setProperty(std::string_view property, const Variant& value) {
    // Handle properties are answered from handle() and cannot be written.
    if (isHandleProperty(property)) raise(err::ReadOnlyProperty);
    store(properties_, property, value);
}

// The window keeps one reference in controls_ and returns another, so the caller can set the new
// control's properties.
std::shared_ptr<HeadlessControl> HeadlessWindow::add(std::string name, std::string kind) {
    auto c = std::make_shared<HeadlessControl>(std::move(name), std::move(kind));
    controls_.push_back(c);
    return c;
}

Answer HeadlessPlatform::showMessage(const Message& message) {
    shown_.push_back(message);
    // The fallback is chosen before the queue is checked. For example, with the queue [Yes], a
    // first YesNo box gets Yes and a second gets No. Every message is recorded either way.
    Answer answer = unattendedAnswer(message);
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    if (echo_) {
        // Every line of the message, the answer's too, carries its priority.
        writeLines(std::cerr, priorityOf(message.icon),
                   "[" + message.title + "] (" + iconName(message.icon) + ") " +
                       Replace(message.text, "\r\n", "\n") + "\n-> " + answerName(answer) + "\n");
    }
    return answer;
}

// Replaces whatever platform was set before; every later message box goes to the returned one.
std::shared_ptr<HeadlessPlatform> install(bool echo) {
    auto p = std::make_shared<HeadlessPlatform>();
    p->setEcho(echo);
    setPlatform(p);
    return p;
}

}  // namespace corwin::ui::headless
