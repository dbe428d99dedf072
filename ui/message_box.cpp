/*
 * One process-wide Platform is held behind a mutex, and message boxes, event processing, screen
 * metrics and window waiting are all routed to it. platform() creates a headless platform on first
 * use when none has been set, so these calls work without any setup. setPlatform swaps it for
 * another.
 */
#include "ui/message_box.h"

#include <mutex>

#include "ui/headless.h"

namespace corwin::ui {

namespace {
std::mutex gMutex;
std::shared_ptr<Platform> gPlatform;
}  // namespace

Platform& platform() {
    std::lock_guard lock(gMutex);
    if (!gPlatform) gPlatform = std::make_shared<headless::HeadlessPlatform>();
    return *gPlatform;
}

void setPlatform(std::shared_ptr<Platform> p) {
    std::lock_guard lock(gMutex);
    gPlatform = std::move(p);
}

Answer messageBox(std::string_view text, Buttons buttons, Icon icon, std::string_view title) {
    // No unattended answer is given, so the fallback follows the buttons.
    return platform().showMessage(
        Message{std::string(text), std::string(title), buttons, icon, std::nullopt, {}});
}

Answer messageBox(std::string_view text, Buttons buttons, Icon icon, std::string_view title,
                  Answer unattended) {
    return platform().showMessage(
        Message{std::string(text), std::string(title), buttons, icon, unattended, {}});
}

Answer unattendedAnswer(const Message& message) {
    // An explicit unattended answer wins. Otherwise, for example, YesNo gives No and YesNoCancel
    // gives Cancel.
    return message.unattended.value_or(unattendedAnswer(message.buttons));
}

void processEvents() {
    platform().processEvents();
}

ScreenMetrics screen() {
    return platform().screen();
}

void waitForWindows() {
    platform().waitForWindows();
}

Answer unattendedAnswer(Buttons buttons) {
    switch (buttons) {
        case Buttons::YesNo:
            return Answer::No;
        case Buttons::YesNoCancel:
            return Answer::Cancel;
        case Buttons::OK:
        case Buttons::OKCancel:
            return Answer::OK;
        case Buttons::AbortRetryIgnore:
            return Answer::Abort;
        case Buttons::RetryCancel:
            return Answer::Retry;
    }
    // Only a value outside the listed Buttons reaches this, and it gets OK.
    return Answer::OK;
}

}  // namespace corwin::ui
