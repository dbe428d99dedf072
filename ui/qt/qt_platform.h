#pragma once
// The window model's platform for a Qt session: message boxes as QMessageBox
// dialogs, pending events through QApplication, the screen of the primary
// display. Needs a QApplication.
//
// Every call may come from a worker thread beside the windows (a run on a
// thread of its own): it is then made on the windows' thread while the
// worker waits, and pending events are only processed there.
//
// Nobody may be watching the exporter's windowed run: there every message box
// closes itself with the message's unattended answer once its timeout has
// passed, counting the seconds down below the message; a person can still
// answer earlier. The windows a library opens for a desktop program have a
// person at them: their boxes wait for the answer (a platform without a
// timeout), and so does every box shown while a window a person works in
// (markAttended) is open, whatever the platform's timeout.

#include <QMessageBox>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

// How long a box waits before it answers for nobody; nothing: it waits for
// the person however long they take.
using DialogTimeout = std::optional<std::chrono::seconds>;
inline constexpr DialogTimeout kWaitForPerson{};

// The timeout of the boxes of a library's windows: kWaitForPerson unless the
// setting of kDialogTimeoutVariable gives whole seconds above 0.
DialogTimeout libraryDialogTimeout(const char* setting);

// Marks a top-level window as one a person works in: while it is visible, a
// box waits for the person even on a platform that counts down.
void markAttended(QWidget* window);
// Whether a visible top-level window carries that mark.
bool attendedWindowShown();

// The line below a message while it waits: "Esta ventana se cierra sola en
// 60 segundos ...".
std::string countdownText(std::chrono::seconds left);

class QtPlatform : public Platform {
  public:
    explicit QtPlatform(DialogTimeout timeout = dialogTimeout()) : timeout_(timeout) {}

    // Shows a modal box and waits for the answer, at most the timeout; then
    // the box closes and the answer is unattendedAnswer(message). Without a
    // timeout, or while an attended window is shown, it waits for the answer.
    Answer showMessage(const Message& message) override;
    void processEvents() override;
    ScreenMetrics screen() override;
    // Runs the event loop while any top-level window is visible.
    void waitForWindows() override;

    DialogTimeout timeout() const { return timeout_; }

    // Boxes open beside `window` (right of it, else left, else below), not
    // over it, while it is visible; null: centred as the window system places them.
    void setAnchorWindow(QWidget* window) { anchor_ = window; }
    // A box closes with its message's unattended answer as soon as `stop`
    // says so, checked a few times a second; one asked for after that
    // answers so at once. A program that ends on a stop request gives it.
    void setStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

  private:
    DialogTimeout timeout_;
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
std::shared_ptr<QtPlatform> install(DialogTimeout timeout = dialogTimeout());

}  // namespace corwin::ui::qt
