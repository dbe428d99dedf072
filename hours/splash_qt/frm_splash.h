#pragma once
// Frm_Splash as a Qt window: borderless, above the other windows, centred,
// the panel with its artwork over a canvas that holds the desktop copy and
// the drop shadow.

#include <QDialog>
#include <QImage>

#include "hours/core/splash.h"

class QTimer;

namespace corwin::hours::qt {

class SplashForm : public QDialog {
  public:
    SplashForm();

    // Opens the window: places it, builds the shadow in its margin, starts
    // the timer and shows the texts.
    void start(const SplashTexts& texts);
    // Closes it for good; false when it was closed already.
    bool finish();
    bool isOpen() const { return open_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildShadow();
    // The desktop where the window stands, or a plain background when the
    // window system hands out no copy of the screen.
    QImage desktopCopy(const QPoint& origin);

    QWidget* canvas_ = nullptr;
    QTimer* timer_ = nullptr;
    bool open_ = false;
};

}  // namespace corwin::hours::qt
