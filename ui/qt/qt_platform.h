#pragma once
// The window model's platform for a Qt session: message boxes as QMessageBox
// dialogs, pending events through QApplication, the screen of the primary
// display. Needs a QApplication.

#include <QMessageBox>
#include <memory>

#include "ui/message_box.h"

namespace corwin::ui::qt {

class QtPlatform : public Platform {
  public:
    // Shows a modal box and waits for the answer.
    Answer showMessage(const Message& message) override;
    void processEvents() override;
    ScreenMetrics screen() override;
};

// The dialog of a message, not yet shown: title, text with CR LF line breaks
// as line breaks (shown as plain text), icon, buttons, the first button the
// default one.
std::unique_ptr<QMessageBox> makeMessageBox(const Message& message, QWidget* parent = nullptr);
// The answer of a clicked standard button; a box closed without a click
// answers what its Cancel (or No, or the only button) would.
Answer answerFor(QMessageBox::StandardButton clicked, Buttons offered);

// Installs a fresh QtPlatform as the session's platform and returns it.
std::shared_ptr<QtPlatform> install();

}  // namespace corwin::ui::qt
