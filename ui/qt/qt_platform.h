#pragma once
// The window model's platform for a Qt session: message boxes as QMessageBox
// dialogs, pending events through QApplication, the screen of the primary
// display. Needs a QApplication.
//
// Every call may come from a worker thread beside the windows (a run on a
// thread of its own): it is then made on the windows' thread while the
// worker waits, and pending events are only processed there.
//
// Nobody may be watching a windowed run: every message box closes itself with
// the message's unattended answer once its timeout has passed, counting the
// seconds down below the message. A person can still answer earlier.

#include <QMessageBox>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ui/message_box.h"

namespace corwin::ui::qt {

// How long a message box waits for a person when nothing else is set.
inline constexpr std::chrono::seconds kDefaultDialogTimeout{60};
// The environment variable that replaces it: whole seconds, more than 0.
inline constexpr const char* kDialogTimeoutVariable = "CORWIN_DIALOG_TIMEOUT";

// The timeout a setting of kDialogTimeoutVariable asks for; unset (null),
// empty or anything but a whole number of seconds above 0: the default.
std::chrono::seconds dialogTimeout(const char* setting);
// The timeout of this process's environment.
std::chrono::seconds dialogTimeout();

// The line below a message while it waits: "Esta ventana se cierra sola en
// 60 segundos ...".
std::string countdownText(std::chrono::seconds left);

class QtPlatform : public Platform {
  public:
    explicit QtPlatform(std::chrono::seconds timeout = dialogTimeout()) : timeout_(timeout) {}

    // Shows a modal box and waits for the answer, at most the timeout; then
    // the box closes and the answer is unattendedAnswer(message).
    Answer showMessage(const Message& message) override;
    void processEvents() override;
    ScreenMetrics screen() override;
    // Runs the event loop while any top-level window is visible.
    void waitForWindows() override;

    std::chrono::seconds timeout() const { return timeout_; }

    // Boxes open beside `window` (right of it, else left, else below), not
    // over it, while it is visible; null: centred as the window system places them.
    void setAnchorWindow(QWidget* window) { anchor_ = window; }
    // A box closes with its message's unattended answer as soon as `stop`
    // says so, checked a few times a second; one asked for after that
    // answers so at once. A program that ends on a stop request gives it.
    void setStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

  private:
    std::chrono::seconds timeout_;
    QPointer<QWidget> anchor_;
    std::function<bool()> stop_;
};

// Moves `box`, not yet shown, beside `anchor` on the anchor's screen: to its
// right when it fits there, else to its left, else below it, else above it.
void placeBeside(QWidget& box, const QWidget& anchor);

// The dialog of a message, not yet shown: title, text with CR LF line breaks
// as line breaks (shown as plain text, which a person can select and copy),
// icon, buttons, the first button the default one.
std::unique_ptr<QMessageBox> makeMessageBox(const Message& message, QWidget* parent = nullptr);
// The answer of a clicked standard button; a box closed without a click
// answers what its Cancel (or No, or the only button) would.
Answer answerFor(QMessageBox::StandardButton clicked, Buttons offered);

// Installs a fresh QtPlatform as the session's platform and returns it; Qt's
// own texts turn Spanish (installSpanishQtTexts).
std::shared_ptr<QtPlatform> install(std::chrono::seconds timeout = dialogTimeout());

}  // namespace corwin::ui::qt
